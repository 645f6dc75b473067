// The frame loop: slices, counted runs, events between frames, pacing.
#include "emu_fixture.h"

#include "cpu/cpu.h"
#include "mem/mem.h"
#include "rc/rc.h"
#include "sound/sound.h"
#include "support/sm83_asm.h"
#include "sys/die.h"
#include "sys/events.h"
#include "sys/headless/headless.h"
#include "sys/sys.h"
#include "video/video.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>

namespace
{

class EmuFrame : public EmuFixture
{
      protected:
	static void set_framelen(std::string value) { set("framelen", value); }
	// "jr -2" at the entry: every slice of the loop is a multiple of its
	// 6 units, so a frame's length can be read off exactly.
	static void loop_forever()
	{
		rom.bank[0x100] = 0x18;
		rom.bank[0x101] = 0xFE;
		mem_updatemap();
	}
};

void report_frames(const char *)
{
	std::fprintf(stderr, "frames=%ld\n", headless.frames);
}

// A counted run presents exactly its frames, then ends with "finished".
TEST_F(EmuFrame, CountedRunEndsAfterItsFrames)
{
	loop_forever();
	set("framecount", "3");
	vid_init();
	headless.frames = 0;
	die_hook = report_frames;
	EXPECT_EXIT(
	        {
		        emu_start();
		        for (;;)
			        emu_frame();
	        },
	        testing::ExitedWithCode(1), "frames=3\nfinished\n");
	die_hook = nullptr;
	set("framecount", "0");
}

// With the LCD off a frame is still 2280 + 32832 units.
TEST_F(EmuFrame, LcdOffFrameHasTheWholeLength)
{
	loop_forever();
	lcdc_change(0x00);
	const int32_t start = sound_now(); // the sound unit's clock
	emu_start();
	for (int i = 0; i < 4; i++)
		emu_frame();
	EXPECT_EQ(sound_now() - start, 4 * 35112);
	EXPECT_EQ(ram.hi[reg::LY], 0);
}

// A machine halted for good with the LCD off keeps counting past the
// 2^31 time units (about 17 minutes) a signed 32-bit sum of them would hold:
// 21 minutes of frames, every clock where their sum puts it. Enabled LCD
// interrupts bound each idle step by the LCD controller's countdown, and a
// running timer that may not wake the processor is counted on the way.
TEST_F(EmuFrame, LcdOffHaltLastsPastSeventeenMinutes)
{
	struct idle_case {
		int ie, tac;
	};
	constexpr idle_case cases[] = {{0x00, 0x00}, {0x03, 0x00}, {0x00, 0x05}};
	constexpr int64_t FRAME_UNITS = 35112;
	constexpr int64_t FRAMES = int64_t{21} * 60 * 2097152 / FRAME_UNITS;
	for (const idle_case &c : cases) {
		SCOPED_TRACE("IE " + std::to_string(c.ie) + ", TAC " + std::to_string(c.tac));
		emu_reset();
		sm83_code code = sm83_assemble(
		        "di\n xor a\n ldh ($40),a\n ldh ($0F),a\n ld a," + std::to_string(c.ie) +
		                "\n ldh ($FF),a\n ld a," + std::to_string(c.tac) +
		                "\n ldh ($07),a\n wait: halt\n jr wait\n",
		        0x100);
		std::copy(code.bytes.begin(), code.bytes.end(), rom.bank.begin() + 0x100);
		mem_updatemap();
		emu_start();
		emu_frame();
		ASSERT_EQ(cpu.halt, 1);
		ASSERT_EQ(ram.hi[reg::LCDC], 0);
		const auto sound_start = static_cast<uint32_t>(sound_now());
		const int divider_start = ram.hi[reg::DIV] << 8 | cpu.div;
		for (int64_t i = 0; i < FRAMES; i++)
			emu_frame();
		EXPECT_EQ(cpu.halt, 1);
		EXPECT_EQ(ram.hi[reg::LY], 0);
		EXPECT_EQ(static_cast<uint32_t>(sound_now()) - sound_start,
		          static_cast<uint32_t>(FRAMES * FRAME_UNITS));
		EXPECT_EQ(ram.hi[reg::DIV] << 8 | cpu.div,
		          (divider_start + 2 * FRAMES * FRAME_UNITS) & 0xFFFF);
	}
}

// Events queued before a frame boundary all run there, in order: a press
// and a release of the same key leave the button up, after the press was
// seen (the joypad request), and other event types are passed over.
TEST_F(EmuFrame, EventsRunInQueueOrderBetweenFrames)
{
	loop_forever();
	ASSERT_EQ(rc_bindkey("f1", "+a"), 0);
	ram.hi[reg::IF] = 0;
	ioreg_write(reg::P1, 0x10); // buttons selected
	event press{EV_PRESS, k_keycode("f1"), {}};
	event other{EV_NONE, k_keycode("f1"), {}};
	event release{EV_RELEASE, k_keycode("f1"), {}};
	ev_postevent(&press);
	ev_postevent(&other);
	ev_postevent(&release);
	doevents();
	EXPECT_EQ(hw.pad, 0);
	EXPECT_EQ(ram.hi[reg::IF] & IF_PAD, IF_PAD);
	event left{};
	EXPECT_EQ(ev_getevent(&left), 0);
	rc_unbindall();
}

// The hook runs once per frame, after the frame was presented and its input
// handled: a button pressed during the frame is down when the hook runs.
long hook_calls;
long hook_frames;
int hook_pad;

void note_frame()
{
	hook_calls++;
	hook_frames = headless.frames;
	hook_pad = hw.pad;
}

TEST_F(EmuFrame, HookRunsAfterTheFrameAndItsInput)
{
	loop_forever();
	ASSERT_EQ(rc_bindkey("f1", "+a"), 0);
	ioreg_write(reg::P1, 0x10); // buttons selected
	headless.frames = 0;
	hook_calls = 0;
	emu_frame_hook = note_frame;
	emu_start();
	event press{EV_PRESS, k_keycode("f1"), {}};
	ev_postevent(&press);
	emu_frame();
	emu_frame_hook = nullptr;
	EXPECT_EQ(hook_calls, 1);
	EXPECT_EQ(hook_frames, 1);
	EXPECT_NE(hook_pad, 0);
	event release{EV_RELEASE, k_keycode("f1"), {}};
	ev_postevent(&release);
	doevents();
	rc_unbindall();
}

// A state is taken after the hook or between frames; what was mixed by
// then must be out, not in the buffer, or loading the state would lose it.
// The frame sequencer mixes on its steps, some of which fall in the lines
// after the hook.
long held_at_hook;

void note_held()
{
	held_at_hook += pcm.pos;
}

TEST_F(EmuFrame, NoMixedSoundIsHeldWhereStatesAreTaken)
{
	loop_forever();
	pcm_init();
	emu_reset();
	ASSERT_GT(snd.hz, 0);
	held_at_hook = 0;
	emu_frame_hook = note_held;
	emu_start();
	for (int i = 0; i < 16; i++) {
		emu_frame();
		EXPECT_EQ(pcm.pos, 0) << "after frame " << i;
	}
	emu_frame_hook = nullptr;
	EXPECT_EQ(held_at_hook, 0);
	pcm_close();
}

// framelen minus the time taken once overflowed into a half-hour sleep.
TEST_F(EmuFrame, NegativeFrameLengthNeverSleeps)
{
	for (const char *len : {"-1", "-2147483648"}) {
		set_framelen(len);
		emu_start();
		for (int i = 0; i < 3; i++)
			emu_frame();
	}
}

} // namespace
