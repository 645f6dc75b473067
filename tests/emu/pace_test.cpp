// Frame pacing on a simulated clock, and the trim that keeps a sound
// server's buffer at its target.
#include "emu/emu.h"
#include "sys/sys.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

namespace
{

constexpr int64_t FRAME_US = 16743;

// A sleep that overran comes off the next wait, so the frames keep their
// average rate whatever the sleeps really took.
TEST(PaceClock, OversleptFramesAreMadeUp)
{
	pace_clock c{};
	int64_t now = 1000000;
	pace_start(c, now);
	const int64_t overrun[] = {0, 3000, 0, 12000, 500, 0, 0, 7000};
	int64_t first = now;
	for (int i = 0; i < 800; i++) {
		now += 4000; // the frame's work
		int64_t wait = pace_wait(c, now, FRAME_US);
		EXPECT_GE(wait, 0);
		now += wait + overrun[i % std::size(overrun)];
	}
	// 800 frames due, the last overrun not yet made up.
	EXPECT_EQ(now - first, 800 * FRAME_US + overrun[799 % std::size(overrun)]);
}

TEST(PaceClock, LateFramesAndChangedLengths)
{
	struct late_case {
		const char *what;
		int64_t took;  // the frame's work, from its due time
		int64_t len;   // the length asked for this frame
		int64_t wait;  // the sleep
		int64_t later; // the next frame's sleep, after work of 1000 us
	};
	const late_case cases[] = {
	        // Made up within the next frames, no more than the lateness.
	        {"a frame 10 ms late", FRAME_US + 10000, FRAME_US, 0, FRAME_US - 11000},
	        // Further behind, the clock starts again from now: no rush.
	        {"stopped for a second", 1000000, FRAME_US, 0, FRAME_US - 1000},
	        // Never a wait longer than the frame.
	        {"the clock went back", -50000, FRAME_US, FRAME_US, FRAME_US - 1000},
	        {"no pacing", 1000, 0, 0, FRAME_US - 1000},
	        {"a negative length", 1000, -5, 0, FRAME_US - 1000},
	};
	for (const auto &c : cases) {
		pace_clock clock{};
		int64_t now = 5000000;
		pace_start(clock, now);
		now += 1000;
		now += pace_wait(clock, now, FRAME_US); // now on the next frame's due time
		now += c.took;
		int64_t wait = pace_wait(clock, now, c.len);
		EXPECT_EQ(wait, c.wait) << c.what;
		now += wait + 1000;
		EXPECT_EQ(pace_wait(clock, now, FRAME_US), c.later) << c.what;
	}
}

TEST(PaceTrim, FollowsTheBufferWithinItsBound)
{
	struct trim_case {
		int32_t delay, target;
		double ratio;
	};
	const trim_case cases[] = {
	        {40000, 40000, 1.0},     {60000, 40000, 1.005}, {30000, 40000, 0.9975},
	        {1000000, 40000, 1.005}, {0, 40000, 0.995},     {-1, 40000, 1.0},
	        {50000, 40000, 1.0025},  {40000, 0, 1.0},
	};
	for (const auto &c : cases)
		EXPECT_DOUBLE_EQ(pcm_trim(c.delay, c.target), c.ratio)
		        << c.delay << " us against " << c.target;
}

// A sound server playing 0.3 % off the nominal rate, either way, with the
// frame loop paced by its buffer and sleeps that overrun at random: the
// buffer settles near its target, never runs dry (no silence put in) and
// never grows past the point where samples would be cut.
TEST(PaceTrim, ServerOffTheNominalRateKeepsItsBuffer)
{
	constexpr int64_t HZ = 44100;
	constexpr int64_t TARGET_US = 40000;
	constexpr int64_t FRAME_UNITS = 35112; // of 2^21 a second
	for (double speed : {1.003, 0.997, 1.0}) {
		pace_clock clock{};
		int64_t now = 0;
		pace_start(clock, now);
		// What the server holds, in samples (and played fractions of one).
		double held = TARGET_US * HZ / 1e6;
		int64_t made = 0; // samples produced so far, exactly 2^21 units' worth a second
		uint32_t x = 12345;
		double lowest = held, highest = held;
		auto play = [&](int64_t us) {
			held -= us * 1e-6 * HZ * speed;
			EXPECT_GT(held, 0) << "ran dry at " << now << " us, speed " << speed;
		};
		for (int64_t frame = 1; frame <= 60 * 300; frame++) {
			int64_t total = frame * FRAME_UNITS * HZ >> 21;
			held += static_cast<double>(total - made);
			made = total;
			int64_t delay_us = std::llround(held * 1e6 / HZ);
			ASSERT_LT(delay_us, 2 * TARGET_US + 100000) << "cut at frame " << frame;
			if (frame > 60 * 60) {
				lowest = std::min(lowest, held);
				highest = std::max(highest, held);
			}
			double len = FRAME_US * pcm_trim(static_cast<int32_t>(delay_us), TARGET_US);
			x = x * 1664525 + 1013904223;
			int64_t work = 2000 + (x >> 20) % 3000, overrun = (x >> 8) % 2000;
			play(work);
			now += work;
			int64_t wait = pace_wait(clock, now, std::llround(len));
			play(wait + overrun);
			now += wait + overrun;
		}
		// Within half the target either way after the first minute.
		EXPECT_GT(lowest, TARGET_US * HZ / 2e6) << speed;
		EXPECT_LT(highest, 3 * TARGET_US * HZ / 2e6) << speed;
	}
}

} // namespace
