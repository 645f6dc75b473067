// Replacing a save file without ever losing the previous one: the new
// contents go to a temporary file in the same folder, which takes the old
// name only after it has fully reached the disk. A symbolic link keeps
// pointing at the new copy: the copy goes beside the file it names.
#include "loader/loader.h"

#include "sys/write_all.h"

#include <array>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

mode_t new_file_mode()
{
	mode_t mask = umask(0);
	umask(mask);
	return 0666 & ~mask;
}

// Makes the rename itself durable.
void sync_folder(const std::string &path)
{
	size_t slash = path.rfind('/');
	std::string dir = slash == std::string::npos ? "." : slash ? path.substr(0, slash) : "/";
	int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
	if (fd >= 0) {
		fsync(fd);
		close(fd);
	}
}

struct free_deleter {
	void operator()(char *p) const { free(p); }
};

// What write produces, gathered in memory first so that every failure of
// the real file is one system call whose errno tells why.
struct contents {
	std::unique_ptr<char, free_deleter> data;
	size_t size = 0;
};

bool gather(void (*write)(FILE *file), contents &out)
{
	char *data = nullptr;
	FILE *mem = open_memstream(&data, &out.size);
	if (!mem)
		return false;
	write(mem);
	// The size reported is that of the position: seeks may have gone back.
	bool ok = fseek(mem, 0, SEEK_END) == 0 && !ferror(mem);
	ok = fclose(mem) == 0 && ok;
	out.data.reset(data);
	if (!ok)
		errno = ENOMEM; // the only way a stream in memory fails
	return ok;
}

// Fills the fresh file; with lock, takes its lock before it has the name.
bool fill(int fd, mode_t mode, const contents &c, bool lock)
{
	return fchmod(fd, mode) == 0 && sys_write_all(fd, c.data.get(), c.size) && fsync(fd) == 0 &&
	       (!lock || flock(fd, LOCK_EX | LOCK_NB) == 0);
}

} // namespace

int follow_links(std::string &path)
{
	// As many links as the kernel follows in one name.
	for (int hops = 0; hops < 40; hops++) {
		std::array<char, 4096> target;
		ssize_t n = readlink(path.c_str(), target.data(), target.size());
		if (n < 0)
			return errno == EINVAL || errno == ENOENT ? 0 : -1;
		if (static_cast<size_t>(n) == target.size()) {
			errno = ENAMETOOLONG;
			return -1;
		}
		std::string next(target.data(), static_cast<size_t>(n));
		size_t slash = path.rfind('/');
		if (next[0] != '/' && slash != std::string::npos)
			next = path.substr(0, slash + 1) + next;
		path = next;
	}
	errno = ELOOP;
	return -1;
}

int safe_replace(const std::string &name, void (*write)(FILE *file), int *lock_fd)
{
	std::string path = name;
	if (follow_links(path) != 0)
		return -1;
	// A folder, a device or a pipe is no save file to replace.
	struct stat old;
	bool exists = lstat(path.c_str(), &old) == 0;
	if (exists && !S_ISREG(old.st_mode)) {
		errno = S_ISDIR(old.st_mode) ? EISDIR : EPERM;
		return -1;
	}
	// A file that may not be written keeps its contents, as it would when
	// opened for writing in place.
	if (exists && access(path.c_str(), W_OK) != 0)
		return -1;

	contents c;
	if (!gather(write, c))
		return -1;

	std::string temp = path + ".XXXXXX";
	int fd = mkostemp(temp.data(), O_CLOEXEC);
	if (fd < 0)
		return -1;
	mode_t mode = exists ? old.st_mode & 07777 : new_file_mode();
	bool ok = fill(fd, mode, c, lock_fd != nullptr);
	ok = ok && rename(temp.c_str(), path.c_str()) == 0;
	if (!ok) {
		int err = errno;
		close(fd);
		unlink(temp.c_str());
		errno = err;
		return -1;
	}
	if (lock_fd) {
		// The lock of the old file goes with it; the new one holds it now.
		if (*lock_fd >= 0)
			close(*lock_fd);
		*lock_fd = fd;
	} else {
		close(fd);
	}
	sync_folder(path);
	return 0;
}
