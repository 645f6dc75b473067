// The machine: reset and the frame loop.
#pragma once

#include <cstddef>
#include <cstdint>

struct rcvar;

extern rcvar emu_exports[];

// records.cpp: every record of the machine, with how a fresh process holds
// it and what a reset does to it (null: a reset keeps it, or the reset of a
// record before it sets it). A new record is one more line there.
struct machine_record {
	const char *name;   // null ends the list
	const void *at;     // the record, when its type is public (null: private)
	size_t size;        // its bytes
	void (*fresh)();    // as a fresh process holds it
	void (*power_on)(); // what a reset does, or null
};
extern const machine_record machine_records[];
// The console's power-on, the cartridge kept.
void emu_reset();
// Every record as a fresh process has it, so that the next cartridge
// starts as the first did.
void emu_fresh();
// Steps of emu_run, for runners that count frames themselves: emu_start
// once, then emu_frame for each frame.
void emu_start();
void emu_frame();
// The two halves of emu_frame's emulation, for a runner whose frame ends
// where VBlank begins (blank, then visible): the visible lines up to VBlank
// with the frame's output, then the input and the blank lines. Neither
// pauses nor rewinds.
void emu_frame_visible();
void emu_frame_blank();
[[noreturn]] void emu_run();
void doevents();
// Called once per frame, after the frame's input events and before the
// next frame begins, and at each pass while a frame waits for the link
// partner, when set: the program stops there on a stop request.
extern void (*emu_frame_hook)();
// Frames emulated since power-on (a reset does not restart the count).
extern long emu_frames;
// A state taken where the frame hook runs stands before its frame's VBlank
// lines; after loading one outside the loop, this has the next emu_frame
// run them first.
void emu_resume_frame();
// The frame loop at a frame's start (records.cpp: fresh and at a reset).
void emu_fresh_frame();

// play.cpp: pause, frame advance and fast-forward. While paused a frame of
// the loop emulates nothing: it waits a frame's time and takes the input,
// unless a step was asked for. While fast, frames are paced by
// framelen / fastspeed (0: not at all) and their sound is dropped.
struct play_state {
	int32_t paused;
	int32_t step; // emulate one frame though paused
	int32_t fast;
	int32_t fastspeed;
	int32_t rewinding; // +rewind is held
};

extern play_state play;
extern rcvar play_exports[];
void play_pause();
void play_step();
void play_fast(int held);
int play_frame_length(int framelen);

// pace.cpp: the time each frame is due, in microseconds of the monotonic
// clock. pace_wait, after a frame, moves it on by len (the frame's length;
// 0 or less: no pacing) and says how long to sleep until then.
struct pace_clock {
	int64_t due;
};
void pace_start(pace_clock &c, int64_t now);
int64_t pace_wait(pace_clock &c, int64_t now, int64_t len);

// rewind.cpp: the last rewindlen seconds (0: none, and no cost) as machine
// states in memory. rewind_keep runs before each frame played forwards;
// while rewinding, rewind_back loads the next older state on the passes
// that show one (then true: that pass emulates a frame from it).
extern int32_t rewindlen;
extern bool rewind_in_use; // states are kept: rewind_keep frees them at rewindlen 0
void rewind_keep();
bool rewind_back();
void rewind_hold(int held);
size_t rewind_bytes(); // memory the kept states take
void rewind_forget();  // no state kept
