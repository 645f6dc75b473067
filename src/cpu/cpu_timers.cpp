// Timer overflow and idle skipping while halted.
#include "cpu/cpu.h"
#include "cpu/cpu_time.h"
#include "mem/mem.h"

#include <algorithm>

int sm83::timer_overflow(int t)
{
	hw_interrupt(IF_TIMER, IF_TIMER);
	hw_interrupt(0, IF_TIMER);
	int tma = ram.hi[reg::TMA];
	return tma + (t - 256) % (256 - tma);
}

// A halted processor waits for IF & IE, whatever IME says. The skip ends at
// the next event that can raise an enabled request: the LCD controller's
// next transition or the timer's next overflow. Serial and joypad requests
// come from outside the processor's time and do not bound it.
int cpu_idle(int max)
{
	if (!cpu.halt || max <= 0)
		return 0;
	int ie = ram.hi[reg::IE];
	if (ram.hi[reg::IF] & ie & 0x1F) {
		cpu.halt = 0;
		return 0;
	}
	int n = max;
	// An overdue LCD event (the LCD controller takes one step per call while
	// the LCD is off) bounds the skip to one unit, whose advance calls it.
	if (ie & (IF_VBLANK | IF_STAT))
		n = std::min(n, std::max(cpu.lcdc, 1));
	int tac = ram.hi[reg::TAC];
	if ((ie & IF_TIMER) && (tac & 4)) {
		int s = sm83::timer_shift(tac);
		int d = (((1 << s) - cpu.tim + 511) >> s) + ((255 - ram.hi[reg::TIMA]) << (9 - s));
		d = (d + cpu.spd) >> cpu.spd;
		n = std::min(n, std::max(d, 1));
	}
	sm83::advance(n << cpu.spd, n);
	return n;
}
