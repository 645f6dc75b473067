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

#include <string>
#include <vector>

namespace
{

struct late_partner {
	bool answered; // the answer to our transfer has come
	int asked;     // transfers of ours begun
	int answers;   // answers taken
	int blocked;   // waits the machine ran into instead of stopping short
} late;

constexpr serial_partner partner = {
        [](int, int, int64_t) { late.asked++; },
        [] {
	        late.answers++;
	        late.blocked += !late.answered;
	        return 0xA7;
        },
        [](int) {},
        [] {
	        late.blocked++;
	        serial.horizon = SERIAL_NEVER;
        },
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
		mem_write(0xFF01, 0x55);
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
	// A transfer on our clock from the frame's start: 1024 cycles, in the
	// frame's first lines.
	mem_write(0xFF02, 0x81);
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
// partner was heard late or at once: its answer to our transfer (running
// or halted), or its promise while SC waits for its clock.
TEST_F(LinkWait, LateAnswerGivesThePromptMachine)
{
	struct {
		const char *what;
		int sc;
		bool halted;
	} cases[] = {
	        {"our transfer", 0x81, false},
	        {"our transfer, halted", 0x81, true},
	        {"its promise", 0x80, false},
	        {"its promise, halted", 0x80, true},
	};
	for (auto c : cases) {
		std::vector<uint8_t> images[2];
		for (int prompt = 0; prompt < 2; prompt++) {
			SCOPED_TRACE(std::string(c.what) + (prompt ? ", prompt" : ", late"));
			TearDown();
			SetUp();
			if (c.halted)
				rom.bank[0x100] = 0x76; // HALT with IE 0: for good
			mem_write(0xFF02, c.sc);
			if (c.sc == 0x80 && !prompt)
				serial.horizon = serial.now + 1000;
			late.answered = prompt;
			for (int i = 0; i < 20 && !prompt; i++)
				emu_frame();
			EXPECT_EQ(headless.frames, 0);
			late.answered = true;
			serial.horizon = SERIAL_NEVER;
			frames_out(3);
			EXPECT_EQ(late.blocked, 0);
			EXPECT_EQ(ram.hi[reg::SB], c.sc == 0x81 ? 0xA7 : 0x55);
			state_image(images[prompt]);
		}
		EXPECT_EQ(images[0], images[1]) << c.what;
	}
}

} // namespace
