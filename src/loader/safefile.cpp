// Replacing a save file without ever losing the previous one: the new
// contents go to a temporary file in the same folder, which takes the old
// name only after it has fully reached the disk.
#include "loader/loader.h"

#include <fcntl.h>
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
	int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
	if (fd >= 0) {
		fsync(fd);
		close(fd);
	}
}

} // namespace

int safe_replace(const std::string &path, void (*write)(FILE *file))
{
	// A file that may not be written keeps its contents, as it would when
	// opened for writing in place.
	struct stat old;
	bool exists = stat(path.c_str(), &old) == 0;
	if (exists && access(path.c_str(), W_OK) != 0)
		return -1;

	std::string temp = path + ".XXXXXX";
	int fd = mkstemp(temp.data());
	if (fd < 0)
		return -1;
	mode_t mode = exists ? old.st_mode & 07777 : new_file_mode();
	FILE *f = fchmod(fd, mode) == 0 ? fdopen(fd, "wb") : nullptr;
	if (!f) {
		close(fd);
		unlink(temp.c_str());
		return -1;
	}
	write(f);
	bool ok = fflush(f) == 0 && !ferror(f) && fsync(fileno(f)) == 0;
	ok = fclose(f) == 0 && ok;
	if (!ok || rename(temp.c_str(), path.c_str()) != 0) {
		unlink(temp.c_str());
		return -1;
	}
	sync_folder(path);
	return 0;
}
