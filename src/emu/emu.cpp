// The machine reset and the frame loop.
#include "emu/emu.h"

#include "cpu/cpu.h"
#include "diag/diag.h"
#include "loader/loader.h"
#include "mem/mem.h"
#include "rc/rc.h"
#include "sound/sound.h"
#include "sys/die.h"
#include "sys/events.h"
#include "sys/link.h"
#include "sys/sys.h"
#include "video/lcd_defs.h"
#include "video/video.h"

#include <cmath>

namespace
{

int framelen = 16743;
int framecount = 0;

// Slices of a frame, in time units (228 make one LCD line).
constexpr int FIRST_SLICE = 2280;    // 10 lines, so that LY has left 0
constexpr int LCD_OFF_SLICE = 32832; // the other 144 lines with the LCD off

pace_clock frame_clock;

// The VBlank lines of a frame whose picture is out run after the frame
// hook, or at the start of the next frame when the frame stopped there.
bool vblank_pending;

} // namespace

void (*emu_frame_hook)();
long emu_frames;

rcvar emu_exports[] = {
        RCV_INT_ENTRY("framelen", &framelen),
        RCV_INT_ENTRY("framecount", &framecount),
        RCV_END_ENTRY,
};

void doevents()
{
	link_frame();
	ev_poll();
	event ev;
	while (ev_getevent(&ev)) {
		if (ev.type == EV_PRESS)
			rc_dokey(ev.code, 1);
		else if (ev.type == EV_RELEASE)
			rc_dokey(ev.code, 0);
	}
}

void emu_start()
{
	pace_start(frame_clock, sys_usecs());
	vid_begin();
	lcd_begin();
}

// Pace by framelen whether or not an audio stream is open: many displays
// flip without waiting for the retrace, and the stream alone does not block.
// While the sound plays, the stream's buffer trims the frames' length, so
// that the game runs at the speed the sound is really played out. The
// setting may hold any number: a negative one never sleeps.
static void pace_frame(bool heard)
{
	double len = play_frame_length(framelen);
	if (heard)
		len *= pcm_pace_ratio();
	int64_t wait = pace_wait(frame_clock, sys_usecs(), std::llround(len));
	sys_sleep(static_cast<int>(wait));
}

// The sound mixed so far goes out, before the frame hook and again at the
// frame's end: a state may be taken at either, and samples still held in
// the buffer there are in no state, so loading it would lose them.
static void sound_out()
{
	sound_mix();
	if (play.fast || play.rewinding)
		pcm.pos = 0; // dropped, so that nothing is behind on release
	else
		pcm_submit();
}

// A paused frame: the picture stays, nothing is heard, the input is read.
static void idle_frame()
{
	pace_frame(false);
	doevents();
	if (emu_frame_hook)
		emu_frame_hook();
	if (framecount != 0 && --framecount == 0)
		die("finished\n");
}

static void finish_frame()
{
	vblank_pending = false;
	if (!(ram.hi[reg::LCDC] & LCDC_ON))
		cpu_emulate(LCD_OFF_SLICE);
	while (ram.hi[reg::LY] != 0)
		cpu_emulate(cpu.lcdc);
	sound_out();
}

void emu_resume_frame()
{
	vblank_pending = true;
}

void emu_fresh_frame()
{
	vblank_pending = false;
}

// The frame's input and hook, where the picture is out and the blank lines
// are still to come.
static void frame_input()
{
	doevents();
	if (emu_frame_hook)
		emu_frame_hook();
	cheat_frame();
	vid_begin();
	if (framecount != 0 && --framecount == 0)
		die("finished\n");
}

void emu_frame()
{
	if (play.paused && !play.step) {
		idle_frame();
		return;
	}
	if (vblank_pending)
		finish_frame();
	if (play.rewinding) {
		if (!rewind_back()) {
			idle_frame();
			return;
		}
	} else if (rewindlen != 0 || rewind_in_use) {
		rewind_keep();
	}
	play.step = 0;
	emu_frame_visible();
	frame_input();
	// A pause stops the frame where its input is read, so that a change
	// made while paused acts where one made while playing does.
	if (play.paused)
		vblank_pending = true;
	else
		finish_frame();
}

void emu_frame_visible()
{
	emu_frames++;
	diag_refresh();
	cpu_emulate(FIRST_SLICE);
	// The wait for VBlank: LY is all it looks at.
	while (lcd_mid_frame())
		cpu_emulate(lcd_run_reach(), true);
	vid_end();
	rtc_tick();
	autosave_frame();
	sound_out();
	pace_frame(!play.fast && !play.rewinding);
}

void emu_frame_blank()
{
	frame_input();
	finish_frame();
}

void emu_run()
{
	emu_start();
	for (;;)
		emu_frame();
}
