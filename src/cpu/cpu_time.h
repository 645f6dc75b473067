// The time advance run after every instruction and every idle skip.
#pragma once

#include "cpu/cpu.h"
#include "mem/mem.h"
#include "video/video.h"

namespace sm83
{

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

// Accounts c machine cycles; returns the time units they took.
inline int advance_cycles(int c)
{
	int k = 2 * c;
	int u = k >> cpu.spd;
	advance(k, u);
	return u;
}

} // namespace sm83
