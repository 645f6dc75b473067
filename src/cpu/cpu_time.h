// The time advance: divider, timer, LCD countdown and sound backlog.
#pragma once

#include "cpu/cpu.h"
#include "mem/mem.h"
#include "video/video.h"

namespace sm83
{

// Bookkeeping of the running cpu_emulate call. Instructions only count
// down `count`; flush() applies the counts run so far (limit - count) to
// the clocks. A run of instructions ends when count reaches 0, and its
// length is never beyond the end of the budget, the LCD controller's next
// event or the timer's next overflow, so every event still happens after
// the instruction it belongs to. Bus accesses that see the clocks (reads of
// DIV, TIMA and the sound registers, every I/O write) flush first. Counts
// are processor-clock counts, 2 per machine cycle.
struct slice_state {
	int limit; // counts from the last flush to the end of the run
	int count; // counts still to go in the run
	int left;  // time units left in the budget, as of the last flush
};
extern slice_state slice;

// cpu_timers.cpp: TIMA went past 0xFF; pulses the timer request and returns
// the reloaded value for a raw count t >= 256.
int timer_overflow(int t);

// Timer shift by TAC bits 0-1: TIMA steps every 512 >> s counts.
inline int timer_shift(int tac)
{
	return 2 * ((0 - tac) & 3);
}

// Moves every clock forward by k processor-clock counts (2 per machine
// cycle) and u time units.
inline void advance(int k, int u)
{
	cpu.div += 2 * k;
	if (cpu.div >= 256) {
		ram.hi[reg::DIV] = static_cast<uint8_t>(ram.hi[reg::DIV] + (cpu.div >> 8));
		cpu.div &= 0xFF;
	}
	int tac = ram.hi[reg::TAC];
	if (tac & 4) {
		cpu.tim += k << timer_shift(tac);
		if (cpu.tim >= 512) {
			int t = ram.hi[reg::TIMA] + (cpu.tim >> 9);
			cpu.tim &= 0x1FF;
			if (t >= 256)
				t = timer_overflow(t);
			ram.hi[reg::TIMA] = static_cast<uint8_t>(t);
		}
	}
	cpu.lcdc -= u;
	if (cpu.lcdc <= 0)
		lcdc_trans();
	cpu.snd += u;
}

// cpu_timers.cpp; the bus functions serve every address but high RAM.
void flush();
int next_limit();
int bus_read(int addr);
void bus_write(int addr, int value);

} // namespace sm83
