// Time marks for frame pacing.
#include "sys/sys.h"

#include <gtest/gtest.h>

#include <climits>
#include <ctime>

namespace
{

// A mark an hour old (a program stopped and resumed) or an hour ahead
// gives the farthest value of its sign, never a wrapped one.
TEST(SysTimer, ElapsedSaturates)
{
	const struct {
		long age; // seconds
		int want;
	} cases[] = {{3600, INT_MAX}, {-3600, INT_MIN}};
	for (const auto &c : cases) {
		sys_time mark = sys_timer();
		mark.tv.tv_sec -= c.age;
		EXPECT_EQ(sys_elapsed(&mark), c.want) << c.age;
		EXPECT_GE(sys_elapsed(&mark), 0) << "the mark moved to now";
	}
}

// Setting the wall clock does not move the marks.
TEST(SysTimer, MarksFollowTheMonotonicClock)
{
	timespec mono{};
	clock_gettime(CLOCK_MONOTONIC, &mono);
	sys_time mark = sys_timer();
	EXPECT_LE(mark.tv.tv_sec - mono.tv_sec, 1);
	EXPECT_GE(mark.tv.tv_sec - mono.tv_sec, 0);
}

} // namespace
