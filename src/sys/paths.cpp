// Save-directory creation and the default search and save paths.
#include "sys/sys.h"

#include "rc/rc.h"
#include "sys/die.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// access() alone would let an executable plain file pass for a directory.
bool usable_dir(const char *path, int writable)
{
	struct stat st;
	if (stat(path, &st) != 0)
		return false;
	if (!S_ISDIR(st.st_mode)) {
		errno = ENOTDIR;
		return false;
	}
	return access(path, writable ? X_OK | W_OK : X_OK) == 0;
}

bool exists(const char *path)
{
	struct stat st;
	return stat(path, &st) == 0;
}

void set_string(const char *name, std::string value)
{
	char *values[] = {value.data(), nullptr};
	rc_setvar(name, 1, values);
}

} // namespace

int sys_checkdir(char *path, int writable)
{
	if (usable_dir(path, writable))
		return 0;
	int err = errno;
	if (exists(path))
		die("cannot access %s: %s\n", path, strerror(err));
	char *slash = strrchr(path, '/');
	if (!slash)
		die("descended to root trying to create dirs\n");
	*slash = 0;
	sys_checkdir(path, writable);
	*slash = '/';
	if (mkdir(path, 0777) == 0)
		return 0;
	// A trailing "/" names the parent that was just created.
	err = errno;
	if (err == EEXIST && usable_dir(path, writable))
		return 0;
	die("cannot create %s: %s\n", path, strerror(err));
}

int sys_makedirs(const std::string &dir)
{
	struct stat st;
	if (dir.empty() || stat(dir.c_str(), &st) == 0)
		return 0;
	if (errno != ENOENT)
		return -1;
	size_t slash = dir.rfind('/');
	if (slash != std::string::npos && slash > 0 && sys_makedirs(dir.substr(0, slash)) != 0)
		return -1;
	if (mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST)
		return -1;
	return 0;
}

void sys_initpath(char *)
{
	const char *home = getenv("HOME");
	if (home && *home) {
		set_string("rcpath", std::string(home) + "/.vespar:.");
		set_string("savedir", std::string(home) + "/.vespar/saves");
	} else {
		set_string("rcpath", ".");
		set_string("savedir", ".");
	}
}

void sys_sanitize(char *) {}
