// The time advance: divider, timer, serial clock, OAM DMA, LCD countdown
// and sound backlog.
#pragma once

#include "cpu/cpu.h"
#include "mem/mem.h"
#include "video/video.h"

namespace sm83
{

// The processor's time, each unit named once here with its conversions:
//   machine cycle: four processor clocks;
//   count: half a machine cycle, what the run loop counts (slice_state);
//   processor clock: the divider counter's step, two a count;
//   time unit: two periods of the 4,194,304 Hz master clock (cpu.h), what
//     cpu.lcdc, cpu.snd and budgets count: a count at normal speed, two at
//     double speed;
//   dot: one master clock period, what the LCD counts (video: dot_unit);
//   sound unit: the mixer's fraction of a second (sound.h).
constexpr int COUNTS_PER_CYCLE = 2, CLOCKS_PER_COUNT = 2;

constexpr int counts_of_cycles(int m)
{
	return COUNTS_PER_CYCLE * m;
}

constexpr int clocks_of_counts(int k)
{
	return CLOCKS_PER_COUNT * k;
}

inline int units_of_counts(int k)
{
	return k >> cpu.spd;
}

inline int counts_of_units(int u)
{
	return u << cpu.spd;
}

// Bookkeeping of the running cpu_emulate call. Instructions only count
// down `count`; flush() applies the counts run so far (limit - count) to
// the clocks. A run of instructions ends when count reaches 0, and its
// length is never beyond the end of the budget, the LCD controller's next
// event or the next interrupt request of the timer or the serial port, so
// every request is seen after the instruction it happens in. An access that
// reaches anything with timing first brings the clocks up to its own
// machine cycle of the instruction (counts `at` after the instruction's
// start).
struct slice_state {
	int limit;      // counts from the last flush to the end of the run
	int count;      // counts still to go in the run
	int left;       // time units left in the budget, as of the last flush
	int frame_wait; // the frame loop's wait for VBlank (see cpu_emulate)
	int added;      // time units its budget grew by in that wait
	int owed;       // time units of the budget left where it stopped for the link partner
};
extern slice_state slice;

// Counts from an instruction's start to its machine cycle m (1 = the
// opcode fetch).
constexpr int cycle_at(int m)
{
	return counts_of_cycles(m - 1);
}

// TIMA counts the falling edges of divider counter bit 9, 3, 5 or 7 by TAC
// bits 0-1: one edge every 1 << timer_shift clocks.
inline int timer_shift(int tac)
{
	return 4 + 2 * ((tac + 3) & 3); // 10, 4, 6, 8
}

// The divider counter: 16 bits counting processor clocks.
inline int divider()
{
	return ram.hi[reg::DIV] << 8 | cpu.div;
}

// cpu_timers.cpp: what the timer, the serial port, OAM DMA and the sound
// frame sequencer do in the n clocks after the divider counter stood at
// `from`.
void clocks_run(int from, int n);

// Moves every clock forward by k counts and u time units.
inline void advance(int k, int u)
{
	int from = divider();
	int to = from + clocks_of_counts(k);
	ram.hi[reg::DIV] = static_cast<uint8_t>(to >> 8);
	cpu.div = to & 0xFF;
	// One test: a TIMA edge (bits above the selected one change, the timer
	// is on), a sound frame sequencer edge (bits above 12, or 13 at double
	// speed, change), a timer, serial or DMA process under way or the link
	// clock running.
	int tac = ram.hi[reg::TAC];
	int edge = ((to ^ from) >> timer_shift(tac)) & -(tac >> 2 & 1);
	int seq = (to ^ from) >> (13 + cpu.spd);
	if (edge | seq | cpu.reload | hw.serial | serial.on | hw.dmaleft | hw.dmawait)
		clocks_run(from, clocks_of_counts(k));
	cpu.lcdc -= u;
	if (cpu.lcdc <= 0)
		lcdc_trans();
	cpu.snd += u;
}

// cpu_timers.cpp; the bus functions serve every address but high RAM.
void flush();
void tick(int cycles);
int next_limit();
int bus_read(int addr, int at);
// LY or STAT as read k counts after the last flush without the catch-up
// (see read_untimed), or -1.
int lcd_read_untimed(int addr, int k);

// Registers that polling loops read, which need no catch-up of the clocks:
// P1 (the joypad's inputs change between runs only), and LY and STAT while
// the LCD controller's next event lies beyond the access (they follow from
// its state and the time); -1 for a read that needs the catch-up. While OAM
// DMA runs, every access takes the bus.
inline int read_untimed(int addr, int at)
{
	if (hw.dmaleft || hw.dmawait)
		return -1;
	if (addr == 0xFF00 + reg::P1)
		return pad_read();
	if (addr == 0xFF00 + reg::LY || addr == 0xFF00 + reg::STAT)
		return lcd_read_untimed(addr, slice.limit - slice.count + at);
	return -1;
}
// The OAM corruption of a 16-bit step (an oam_bug_kind) at counts `at`.
void oam_bug_at(int kind, int at);
// False when the write ends the run of instructions after this one or
// rebuilds the page maps.
bool bus_write(int addr, int value, int at);
// A write of P1 that pulses no joypad line, done without the clocks (see
// pad_write_quiet); false, and nothing done, for any other.
bool bus_write_quiet(int addr, int value);

} // namespace sm83
