// Wall-clock time marks and sleeping, for frame pacing.
#include "sys/sys.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <ctime>

// Marks come from the monotonic clock: setting the wall clock must neither
// stall nor rush the frames.
sys_time sys_timer()
{
	timespec now{};
	clock_gettime(CLOCK_MONOTONIC, &now);
	sys_time t{};
	t.tv.tv_sec = now.tv_sec;
	t.tv.tv_usec = static_cast<suseconds_t>(now.tv_nsec / 1000);
	return t;
}

// A pause longer than an int holds (a stopped program resumed after 36
// minutes) saturates instead of wrapping round to a long sleep.
int sys_elapsed(sys_time *timer)
{
	sys_time now = sys_timer();
	long long us = (now.tv.tv_sec - timer->tv.tv_sec) * 1000000LL +
	               (now.tv.tv_usec - timer->tv.tv_usec);
	timer->tv = now.tv;
	return static_cast<int>(std::clamp<long long>(us, INT_MIN, INT_MAX));
}

int64_t sys_usecs()
{
	sys_time t = sys_timer();
	return t.tv.tv_sec * int64_t{1000000} + t.tv.tv_usec;
}

void sys_sleep(int us)
{
	if (us <= 0)
		return;
	timespec left{us / 1000000, (us % 1000000) * 1000L};
	while (nanosleep(&left, &left) != 0 && errno == EINTR) {
	}
}
