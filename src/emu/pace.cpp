// Frame pacing on the monotonic clock: each frame is due one frame length
// after the one before, however long the sleeps really took, so a sleep
// that ran over comes off the next wait and the average rate is exact.
#include "emu/emu.h"

namespace
{

// Lateness made up by running frames without a wait; a machine further
// behind (too slow, or stopped for a while) starts again from now rather
// than rushing through the frames it missed.
constexpr int64_t CATCH_UP_US = 100000;

} // namespace

void pace_start(pace_clock &c, int64_t now)
{
	c.due = now;
}

int64_t pace_wait(pace_clock &c, int64_t now, int64_t len)
{
	if (len <= 0) {
		c.due = now;
		return 0;
	}
	c.due += len;
	int64_t wait = c.due - now;
	if (wait < -CATCH_UP_US) {
		c.due = now;
		return 0;
	}
	// Never longer than one frame: the length was just made shorter, or
	// the clock went back.
	if (wait > len) {
		c.due = now + len;
		return len;
	}
	return wait > 0 ? wait : 0;
}
