// Pause, frame advance, fast-forward and the volume of the output.
#include "emu_fixture.h"

#include "loader/loader.h"
#include "mem/mem.h"
#include "rc/rc.h"
#include "sys/events.h"
#include "sys/headless/headless.h"
#include "sys/sys.h"
#include "video/video.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

namespace
{

class EmuPlay : public EmuFixture
{
      protected:
	void SetUp() override
	{
		EmuFixture::SetUp();
		vid_init();
		play = {};
	}
	void TearDown() override
	{
		play = {};
		rc_unbindall();
		EmuFixture::TearDown();
	}
};

long hook_calls;
void count_hook()
{
	hook_calls++;
}

// Paused passes present nothing and leave the machine alone, but take the
// input and run the hook; a step emulates one frame and stays paused; the
// key bound to pause ends it.
TEST_F(EmuPlay, PauseStepAndResume)
{
	ASSERT_EQ(rc_bindkey("f1", "pause"), 0);
	emu_start();
	emu_frame();
	headless.frames = 0;
	long emulated = emu_frames;
	hook_calls = 0;
	emu_frame_hook = count_hook;
	rc_command("pause");
	for (int i = 0; i < 3; i++)
		emu_frame();
	EXPECT_EQ(headless.frames, 0);
	EXPECT_EQ(emu_frames, emulated);
	EXPECT_EQ(hook_calls, 3);
	rc_command("step");
	emu_frame();
	emu_frame();
	EXPECT_EQ(headless.frames, 1);
	EXPECT_EQ(emu_frames, emulated + 1);
	EXPECT_TRUE(play.paused);
	event press{EV_PRESS, k_keycode("f1"), {}};
	ev_postevent(&press);
	emu_frame(); // takes the press
	emu_frame();
	emu_frame_hook = nullptr;
	EXPECT_FALSE(play.paused);
	EXPECT_EQ(headless.frames, 2);
	EXPECT_EQ(hook_calls, 7);
}

// A step from a running game pauses it; a pause drops a pending step.
TEST_F(EmuPlay, StepWhileRunningPauses)
{
	rc_command("step");
	EXPECT_TRUE(play.paused);
	EXPECT_FALSE(play.step);
	rc_command("step");
	rc_command("pause");
	rc_command("pause");
	EXPECT_TRUE(play.paused);
	EXPECT_FALSE(play.step);
}

struct pace_case {
	const char *command; // "+fast" or "-fast"
	const char *fastspeed;
	int framelen, expected;
};

TEST_F(EmuPlay, FastPacesByFastspeed)
{
	const pace_case cases[] = {
	        {"-fast", "4", 16743, 16743}, {"+fast", "4", 16743, 4185},
	        {"+fast", "0", 16743, 0},     {"+fast", "-3", 16743, 0},
	        {"+fast", "1", 16743, 16743},
	};
	for (const auto &c : cases) {
		rc_command(c.command);
		set("fastspeed", c.fastspeed);
		EXPECT_EQ(play_frame_length(c.framelen), c.expected)
		        << c.command << " fastspeed " << c.fastspeed;
	}
}

// Samples around 128 move towards it; out-of-range settings are clamped.
TEST_F(EmuPlay, VolumeScalesTheOutput)
{
	struct volume_case {
		const char *volume;
		std::array<uint8_t, 4> out;
	};
	const volume_case cases[] = {
	        {"100", {0, 128, 200, 255}}, {"50", {64, 128, 164, 191}},
	        {"0", {128, 128, 128, 128}}, {"-7", {128, 128, 128, 128}},
	        {"250", {0, 128, 200, 255}},
	};
	for (const auto &c : cases) {
		set("volume", c.volume);
		std::array<uint8_t, 4> samples = {0, 128, 200, 255};
		pcm_apply_volume(samples.data(), 4);
		EXPECT_EQ(samples, c.out) << "volume " << c.volume;
	}
	set("volume", "100");
}

} // namespace

namespace
{

// The ring holds rewindlen seconds of states, one every 4 frames: played
// back past its oldest, rewinding stands still; rewindlen 0 frees it and
// makes +rewind do nothing.
TEST_F(EmuPlay, RewindKeepsItsLengthAndNoMore)
{
	set("rewindlen", "1"); // 15 states
	emu_start();
	for (int i = 0; i < 200; i++)
		emu_frame();
	// The newest state whole, at most 15 whole ones.
	size_t kept = rewind_bytes();
	EXPECT_GT(kept, 28u * 1024);
	EXPECT_LT(kept, 16u * 30 * 1024);
	rc_command("+rewind");
	headless.frames = 0;
	for (int i = 0; i < 100; i++)
		emu_frame();
	EXPECT_EQ(headless.frames, 15); // one frame from each state, then none
	rc_command("-rewind");
	EXPECT_EQ(rewind_bytes(), kept);
	set("rewindlen", "0");
	emu_frame();
	EXPECT_EQ(rewind_bytes(), 0u);
	rc_command("+rewind");
	EXPECT_FALSE(play.rewinding);
	headless.frames = 0;
	emu_frame();
	EXPECT_EQ(headless.frames, 1);
	set("rewindlen", "20");
}

// A frame's changes to work, video and cartridge RAM, spread so that
// they fall in different pieces of the state.
void scribble(int frame)
{
	auto at = [frame](size_t size, size_t step) {
		return (static_cast<size_t>(frame) * step) % size;
	};
	ram.ibank[0][at(4096, 613)] = static_cast<uint8_t>(frame);
	ram.ibank[1][at(4096, 1021)] ^= 0x5A;
	lcd.vram[at(lcd.vram.size(), 2909)] = static_cast<uint8_t>(frame * 3);
	ram.sbank[at(ram.sbank.size(), 3613)]++;
}

// Index of the latest of history[0..before) equal to the state now, or -1.
long match(const std::vector<std::vector<uint8_t>> &history, long before)
{
	std::vector<uint8_t> now;
	state_image(now);
	for (long i = before - 1; i >= 0; i--)
		if (history[static_cast<size_t>(i)] == now)
			return i;
	return -1;
}

// The machines a state's size depends on: a monochrome one with 8 KB of
// cartridge RAM, colour ones with 32 KB and 128 KB, whose states run past
// 64 KB and 128 KB.
struct machine_size {
	const char *name;
	int cgb;
	int ram_banks; // of 8 KB
};

class EmuRewind : public EmuPlay, public testing::WithParamInterface<machine_size>
{
      protected:
	void SetUp() override
	{
		EmuPlay::SetUp();
		hw.cgb = GetParam().cgb;
		mbc.ramsize = GetParam().ram_banks;
		ram.sbank.assign(static_cast<size_t>(mbc.ramsize) * 8192, 0);
		emu_reset();
	}
	void TearDown() override
	{
		hw.cgb = 0;
		EmuPlay::TearDown();
	}
};

// Each state shown is, byte for byte, one from before a frame played, each
// older than the last by the keeping interval; after a release the game
// goes on from the state shown, and the next rewind goes back through the
// new frames into the old ones. 100 frames fill the ring of 15 states
// several times over.
TEST_P(EmuRewind, ShowsEachKeptStateExactly)
{
	set("rewindlen", "0");
	emu_frame();
	set("rewindlen", "1");
	// jr -2 at the entry: the RAM scribbled on is never run.
	rom.bank[0x100] = 0x18;
	rom.bank[0x101] = 0xFE;
	emu_start();
	std::vector<std::vector<uint8_t>> history;
	auto play_frames = [&history](int n) {
		for (int i = 0; i < n; i++) {
			scribble(static_cast<int>(history.size()));
			history.emplace_back();
			state_image(history.back());
			emu_frame();
		}
	};
	// Shows up to `most` states, checking each; returns the last one's index.
	auto rewind = [&history](int most, int expected_shown) {
		rc_command("+rewind");
		long last = static_cast<long>(history.size());
		int shown = 0;
		for (int pass = 0; pass < 4 * most; pass++) {
			if (!rewind_back())
				continue;
			long i = match(history, last);
			EXPECT_GE(i, last - 8) << "state " << shown;
			if (i < 0)
				break;
			last = i;
			shown++;
		}
		rc_command("-rewind");
		EXPECT_EQ(shown, expected_shown);
		return last;
	};
	play_frames(100);
	long back_to = rewind(5, 5);
	EXPECT_EQ(back_to, 96 - 4 * 4); // kept every 4th frame from the first
	history.resize(static_cast<size_t>(back_to));
	play_frames(40);
	rewind(100, 15);
	set("rewindlen", "20");
}

std::string machine_name(const testing::TestParamInfo<machine_size> &param)
{
	return param.param.name;
}

INSTANTIATE_TEST_SUITE_P(Machines, EmuRewind,
                         testing::Values(machine_size{"dmg8k", 0, 1}, machine_size{"cgb32k", 1, 4},
                                         machine_size{"cgb128k", 1, 16}),
                         machine_name);

// A machine that changes every byte between states: the ring is little
// larger than the whole states would be.
TEST_F(EmuPlay, RewindRoomIsBoundedWhenAllChanges)
{
	set("rewindlen", "0");
	emu_frame();
	set("rewindlen", "1");
	rom.bank[0x100] = 0x18; // jr -2
	rom.bank[0x101] = 0xFE;
	emu_start();
	std::vector<uint8_t> image;
	for (int i = 0; i < 100; i++) {
		for (auto &bank : ram.ibank)
			bank.fill(static_cast<uint8_t>(i));
		lcd.vram.fill(static_cast<uint8_t>(i));
		std::fill(ram.sbank.begin(), ram.sbank.end(), static_cast<uint8_t>(i));
		emu_frame();
	}
	state_image(image);
	size_t kept = rewind_bytes();
	EXPECT_GT(kept, 15 * image.size());
	EXPECT_LT(kept, 15 * image.size() * 5 / 4);
	set("rewindlen", "20");
}

// Any number is taken: past ten minutes the ring stops growing, and only
// the states kept take room.
TEST_F(EmuPlay, HugeRewindLengthIsBounded)
{
	set("rewindlen", "2147483647");
	emu_start();
	emu_frame();
	EXPECT_LT(rewind_bytes(), 1024u * 1024);
	set("rewindlen", "20");
}

} // namespace
