// One program per save file: an advisory lock on the file, held while the
// program runs. Each new copy is locked before it takes the name (see
// safe_replace), so the lock is never off the name between two copies.
#include "loader/loader.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// The file, created empty when there is none yet so that there is
// something to lock; an empty battery file reads as no file at all.
int open_or_create(const std::string &path)
{
	int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
	if (fd < 0 && errno == ENOENT)
		fd = open(path.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
	return fd;
}

bool still_named(int fd, const std::string &path)
{
	struct stat held, named;
	return fstat(fd, &held) == 0 && stat(path.c_str(), &named) == 0 &&
	       held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

} // namespace

int save_lock(const std::string &name)
{
	// A link that names no file yet has its file made where it points.
	std::string path = name;
	if (follow_links(path) != 0)
		return -1;
	// A copy may take the name between the open and the lock: then the
	// lock is on a file that is gone, and the new one is tried.
	for (int tries = 0; tries < 16; tries++) {
		int fd = open_or_create(path);
		if (fd < 0) {
			if (errno == EEXIST)
				continue;
			return -1;
		}
		if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
			int err = errno;
			close(fd);
			errno = err;
			return -1;
		}
		if (still_named(fd, path))
			return fd;
		close(fd);
	}
	errno = EWOULDBLOCK;
	return -1;
}
