#include "sys/write_all.h"

#include <cerrno>
#include <unistd.h>

bool sys_write_all(int fd, const char *data, size_t size)
{
	while (size > 0) {
		ssize_t n = write(fd, data, size);
		if (n < 0 && errno == EINTR)
			continue;
		if (n <= 0) {
			if (n == 0)
				errno = EIO;
			return false;
		}
		data += n;
		size -= static_cast<size_t>(n);
	}
	return true;
}
