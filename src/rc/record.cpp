// Recording joypad changes as a script: one "N +a" or "N -a" line for
// each, N being the frame they first act on, counted from power-on.
#include "rc/rc.h"

#include "emu/emu.h"
#include "sys/die.h"
#include "sys/write_all.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

int record_fd = -1;
std::string record_path;

// An existing file is never written over: it may be the cartridge, a save
// or anything else named by mistake. A pipe or a terminal is written to as
// it stands (opened without waiting for a reader).
int open_new(const char *path)
{
	int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
	if (fd >= 0 || errno != EEXIST)
		return fd;
	fd = open(path, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
	if (fd < 0)
		return -1;
	struct stat st;
	if (fstat(fd, &st) != 0 || !(S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode))) {
		close(fd);
		errno = EEXIST;
		return -1;
	}
	fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
	return fd;
}

} // namespace

int rc_record_open(const char *path)
{
	int fd = open_new(path);
	if (fd < 0)
		return -1;
	if (record_fd >= 0)
		close(record_fd);
	record_fd = fd;
	record_path = path;
	return 0;
}

void rc_record_pad(const char *word)
{
	if (record_fd < 0)
		return;
	// A line at a time, so that a session ended by a signal keeps its input.
	char line[64];
	int len = snprintf(line, sizeof line, "%ld %s\n", emu_frames + 1, word);
	if (!sys_write_all(record_fd, line, static_cast<size_t>(len)))
		die("cannot write recording %s: %s\n", record_path.c_str(), strerror(errno));
}
