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

// Where the frame stopped to wait for the link partner (serial.stalled):
// the loop's next pass goes on from there once the partner is heard. The
// picture and the sound stand still meanwhile.
enum class frame_stop { none, first_slice, to_vblank };
frame_stop visible_stop = frame_stop::none;
int first_owed;   // units of the first slice not run yet
bool blank_begun; // the VBlank lines stopped (vblank_pending stays)
int off_owed;     // units of the slice with the LCD off not run yet

// Longest pass while the frame waits for the partner: the input is read
// between passes.
constexpr int WAIT_PASS_MS = 4;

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

// The VBlank lines; false when they stopped for the link partner, to go on
// at the next pass.
static bool finish_frame()
{
	vblank_pending = true;
	if (!blank_begun) {
		blank_begun = true;
		off_owed = ram.hi[reg::LCDC] & LCDC_ON ? 0 : LCD_OFF_SLICE;
	}
	if (off_owed > 0) {
		off_owed -= cpu_emulate(off_owed);
		if (serial.stalled)
			return false;
	}
	while (ram.hi[reg::LY] != 0) {
		cpu_emulate(cpu.lcdc);
		if (serial.stalled)
			return false;
	}
	vblank_pending = blank_begun = false;
	sound_out();
	return true;
}

void emu_resume_frame()
{
	emu_fresh_frame();
	vblank_pending = true;
}

void emu_fresh_frame()
{
	vblank_pending = blank_begun = false;
	visible_stop = frame_stop::none;
}

static bool frame_stopped()
{
	return visible_stop != frame_stop::none || blank_begun;
}

// A pass of the loop while the frame waits for the link partner: the
// partner is listened to a while, the input read. True when the frame
// goes on.
static bool partner_heard()
{
	link_wait(WAIT_PASS_MS);
	doevents();
	if (emu_frame_hook)
		emu_frame_hook();
	if (play.paused && !play.step)
		return false;
	return !serial_stops();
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

// The visible lines up to VBlank; false when they stopped for the link
// partner, to go on at the next pass.
static bool visible_lines()
{
	if (visible_stop == frame_stop::none) {
		emu_frames++;
		diag_refresh();
		first_owed = FIRST_SLICE;
	}
	if (visible_stop != frame_stop::to_vblank && first_owed > 0) {
		first_owed -= cpu_emulate(first_owed);
		if (serial.stalled) {
			visible_stop = frame_stop::first_slice;
			return false;
		}
	}
	// The wait for VBlank: LY is all it looks at.
	while (lcd_mid_frame()) {
		cpu_emulate(lcd_run_reach(), true);
		if (serial.stalled) {
			visible_stop = frame_stop::to_vblank;
			return false;
		}
	}
	visible_stop = frame_stop::none;
	return true;
}

// The visible lines and the frame's output; false when they stopped.
static bool visible_part()
{
	if (!visible_lines())
		return false;
	vid_end();
	rtc_tick();
	autosave_frame();
	sound_out();
	pace_frame(!play.fast && !play.rewinding);
	return true;
}

void emu_frame()
{
	bool stopped = frame_stopped();
	if (stopped && !partner_heard())
		return;
	if (!stopped && play.paused && !play.step) {
		idle_frame();
		return;
	}
	if (vblank_pending && !finish_frame())
		return;
	if (visible_stop == frame_stop::none) {
		if (play.rewinding) {
			if (!rewind_back()) {
				idle_frame();
				return;
			}
		} else if (rewindlen != 0 || rewind_in_use) {
			rewind_keep();
		}
	}
	play.step = 0;
	if (!visible_part())
		return;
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
	visible_part();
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
