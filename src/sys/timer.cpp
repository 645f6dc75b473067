// Wall-clock time marks and sleeping, for frame pacing.
#include "sys/sys.h"

#include <cerrno>
#include <ctime>

sys_time sys_timer()
{
	sys_time t{};
	gettimeofday(&t.tv, nullptr);
	return t;
}

int sys_elapsed(sys_time *timer)
{
	timeval now{};
	gettimeofday(&now, nullptr);
	long long us =
	        (now.tv_sec - timer->tv.tv_sec) * 1000000LL + (now.tv_usec - timer->tv.tv_usec);
	timer->tv = now;
	return static_cast<int>(us);
}

void sys_sleep(int us)
{
	if (us <= 0)
		return;
	timespec left{us / 1000000, (us % 1000000) * 1000L};
	while (nanosleep(&left, &left) != 0 && errno == EINTR) {
	}
}
