// A frame that waits for a late link partner out of lockstep: the loop
// keeps returning, with the input read, and once the answer comes the
// machine goes on as it would have with a prompt partner.
#include "emu_fixture.h"

#include "loader/loader.h"
#include "mem/mem.h"
#include "rc/rc.h"
#include "sys/events.h"
#include "sys/headless/headless.h"
#include "sys/sys.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

struct late_partner {
	bool answered; // the answer to our transfer has come
	int asked;     // transfers of ours begun
	int answers;   // answers taken
} late;

constexpr serial_partner partner = {
        [](int, int, int64_t) { late.asked++; },
        [] {
	        late.answers++;
	        return 0xA7;
        },
        [](int) {},
        [] {},
        [] {},
        [] { return late.answered; },
};

class LinkWait : public EmuFixture
{
      protected:
	void SetUp() override
	{
		EmuFixture::SetUp();
		vid_init();
		play = {};
		late = {};
		rtc = {}; // a reset keeps the clock
		headless.frames = 0;
		serial_plug(&partner, true);
		serial.horizon = SERIAL_NEVER;
		emu_start();
		// A transfer on our clock from the frame's start: 1024 cycles, in the
		// frame's first lines.
		mem_write(0xFF01, 0x55);
		mem_write(0xFF02, 0x81);
	}
	void TearDown() override
	{
		serial_unplug(serial.now);
		play = {};
		rc_unbindall();
		EmuFixture::TearDown();
	}
	// Passes of the loop until `frames` frames are out.
	static void frames_out(long frames)
	{
		while (headless.frames < frames)
			emu_frame();
	}
};

TEST_F(LinkWait, LoopReturnsWhileThePartnerIsLate)
{
	ASSERT_EQ(rc_bindkey("f1", "pause"), 0);
	emu_frame();
	// Stopped short of the transfer's end: no picture, no answer taken.
	EXPECT_EQ(headless.frames, 0);
	EXPECT_EQ(late.asked, 1);
	EXPECT_EQ(late.answers, 0);
	EXPECT_EQ(ram.hi[reg::IF] & IF_SERIAL, 0);
	EXPECT_TRUE(ram.hi[reg::SC] & 0x80);
	for (int i = 0; i < 50; i++)
		emu_frame();
	EXPECT_EQ(headless.frames, 0);
	EXPECT_EQ(late.answers, 0);
	// The input is read meanwhile: a pause holds the frame even once the
	// answer has come.
	event press{EV_PRESS, k_keycode("f1"), {}};
	ev_postevent(&press);
	emu_frame();
	EXPECT_TRUE(play.paused);
	late.answered = true;
	emu_frame();
	EXPECT_EQ(late.answers, 0);
	rc_command("pause");
	emu_frame();
	EXPECT_EQ(headless.frames, 1);
	EXPECT_EQ(late.answers, 1);
	EXPECT_EQ(ram.hi[reg::SB], 0xA7);
}

// The machine a few frames on is the same, byte for byte, whether the
// answer came late or at once.
TEST_F(LinkWait, LateAnswerGivesThePromptMachine)
{
	std::vector<uint8_t> images[2];
	for (int prompt = 0; prompt < 2; prompt++) {
		SCOPED_TRACE(prompt ? "prompt" : "late");
		if (prompt) {
			TearDown();
			SetUp();
		}
		late.answered = prompt;
		for (int i = 0; i < 20 && !prompt; i++)
			emu_frame();
		EXPECT_EQ(headless.frames, 0);
		late.answered = true;
		frames_out(3);
		EXPECT_EQ(late.answers, 1);
		EXPECT_EQ(ram.hi[reg::SB], 0xA7);
		state_image(images[prompt]);
	}
	EXPECT_EQ(images[0], images[1]);
}

} // namespace
