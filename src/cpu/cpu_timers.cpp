// The clocks between instructions: flushes, the timer, and idle skipping
// while halted.
#include "cpu/cpu.h"
#include "cpu/cpu_time.h"
#include "diag/diag.h"
#include "mem/mem.h"
#include "sound/sound.h"

#include <algorithm>

sm83::slice_state sm83::slice;

void cpu_fresh_slice()
{
	sm83::slice = {};
}

namespace
{

constexpr int RELOAD_DELAY = 4; // clocks from an overflow to the reload

// Clocks from the counter at c to the n-th next falling edge of the bit
// below shift s.
int edge_distance(int c, int s, int n)
{
	return (((c >> s) + n) << s) - c;
}

void timer_reload()
{
	ram.hi[reg::TIMA] = ram.hi[reg::TMA];
	hw_interrupt(IF_TIMER, IF_TIMER);
	hw_interrupt(0, IF_TIMER);
}

// One count of TIMA now, from an edge or a glitch.
void timer_step()
{
	uint8_t &tima = ram.hi[reg::TIMA];
	if (tima == 0xFF) {
		tima = 0;
		cpu.reload = RELOAD_DELAY;
	} else {
		tima++;
	}
}

// TIMA over n clocks from the counter at `from`: its edges, the overflow to
// 0x00 and the reload with TMA one machine cycle later.
void timer_run(int from, int n)
{
	int t = 0;
	if (cpu.reload < 0) {
		cpu.reload = 0;
	} else if (cpu.reload > n) {
		cpu.reload -= n;
		return;
	} else if (cpu.reload > 0) {
		t = cpu.reload;
		cpu.reload = t == n ? -1 : 0;
		timer_reload();
	}
	int tac = ram.hi[reg::TAC];
	if (!(tac & 4))
		return;
	int s = sm83::timer_shift(tac);
	while (t < n) {
		int tima = ram.hi[reg::TIMA];
		int edges = ((from + n) >> s) - ((from + t) >> s);
		if (tima + edges < 256) {
			ram.hi[reg::TIMA] = static_cast<uint8_t>(tima + edges);
			return;
		}
		int over = t + edge_distance(from + t, s, 256 - tima);
		ram.hi[reg::TIMA] = 0;
		if (over + RELOAD_DELAY > n) {
			cpu.reload = over + RELOAD_DELAY - n;
			return;
		}
		t = over + RELOAD_DELAY;
		timer_reload();
		if (t == n)
			cpu.reload = -1;
	}
}

// The serial clock: the falling edges of counter bit 8, or bit 3 with the
// colour console's fast bit.
int serial_shift()
{
	return hw.cgb && (ram.hi[reg::SC] & 2) ? 4 : 9;
}

// Clocks until the timer next requests its interrupt, 0 for never.
[[gnu::always_inline]] inline int timer_distance()
{
	if (cpu.reload > 0)
		return cpu.reload;
	int tac = ram.hi[reg::TAC];
	if (!(tac & 4))
		return 0;
	return edge_distance(sm83::divider(), sm83::timer_shift(tac), 256 - ram.hi[reg::TIMA]) +
	       RELOAD_DELAY;
}

// Clocks until a serial transfer ends, 0 for none running.
int serial_distance()
{
	return hw.serial ? edge_distance(sm83::divider(), serial_shift(), hw.serial) : 0;
}

// Counts (clock pairs) until the next request of the timer or the serial
// port that IE enables, or `max` when sooner. Others need no bound: IF is
// only read through a flush.
[[gnu::always_inline]] inline int request_distance(int max)
{
	int ie = ram.hi[reg::IE];
	if (ie & IF_TIMER) {
		int d = timer_distance();
		if (d && d < 2 * max)
			max = (d + 1) >> 1;
	}
	if ((ie & IF_SERIAL) && hw.serial)
		max = std::min(max, (serial_distance() + 1) >> 1);
	if ((ie & IF_SERIAL) && serial.on)
		if (int d = serial_remote_distance())
			max = std::min(max, d);
	return max;
}

// Whether a write of the I/O registers or IE can change what the run loop
// checks: all but the sound unit's, the colour palettes' and the serial
// data byte, which touch no request, limit or memory map.
bool ends_run(int addr)
{
	int r = addr & 0xFF;
	bool sound = r >= reg::NR10 && r < reg::WAVE + 16;
	bool palette = r >= reg::BCPS && r <= reg::OCPD;
	return addr >= 0xFF00 && !sound && !palette && r != reg::SB;
}

// Whether a read or write of addr must see the clocks of its own cycle:
// the LCD can hold video RAM.
bool timed(int addr)
{
	return addr >= 0xFE00 || (addr & 0xE000) == 0x8000 || hw.dmaleft || hw.dmawait;
}

} // namespace

// The countdown moves to the access for the moment: a read that would run
// the next event (the catch-up would) needs the catch-up.
int sm83::lcd_read_untimed(int addr, int k)
{
	int u = units_of_counts(k);
	if (cpu.lcdc - u <= 0)
		return -1;
	cpu.lcdc -= u;
	int v = addr == 0xFF00 + reg::LY ? lcd_ly() : lcd_stat() | ioreg_unused(reg::STAT);
	cpu.lcdc += u;
	return v;
}

void sm83::clocks_run(int from, int n)
{
	if (serial.on)
		serial_run(units_of_counts(n / CLOCKS_PER_COUNT));
	if (cpu.reload || (ram.hi[reg::TAC] & 4))
		timer_run(from, n);
	if (hw.serial) {
		int s = serial_shift();
		serial_clock(((from + n) >> s) - (from >> s));
	}
	if (hw.dmaleft || hw.dmawait)
		hw_dma_run(n >> 2);
	if (((from + n) ^ from) >> (13 + cpu.spd))
		sound_sequencer(from, n);
}

void sm83::flush()
{
	int k = slice.limit - slice.count;
	if (!k)
		return;
	slice.limit = slice.count;
	int u = units_of_counts(k);
	advance(k, u);
	slice.left -= u;
}

// Machine cycles outside any run of instructions.
void sm83::tick(int cycles)
{
	int k = counts_of_cycles(cycles);
	int u = units_of_counts(k);
	advance(k, u);
	slice.left -= u;
}

// Out of lockstep a run stops short of a wait for the link partner: the
// budget left is owed, for the frame loop to run once the partner is heard.
[[gnu::noinline]] static int link_reach(int units)
{
	int n = serial_reach(units);
	if (n == 0) {
		serial.stalled = 1;
		sm83::slice.owed += sm83::slice.left;
		sm83::slice.left = 0;
	}
	return n;
}

int sm83::next_limit()
{
	int units = std::min(slice.left, lcd_run_reach());
	if (serial.yields) [[unlikely]]
		units = link_reach(units);
	return request_distance(counts_of_units(units));
}

void sm83::oam_bug_at(int kind, int at)
{
	slice.count -= at;
	flush();
	slice.count += at;
	lcd_oam_bug(static_cast<oam_bug_kind>(kind));
}

int sm83::bus_read(int addr, int at)
{
	if (timed(addr)) {
		if (int v = read_untimed(addr, at); v >= 0)
			return v;
		slice.count -= at;
		flush();
		slice.count += at;
		int v = hw.dmaleft ? hw_dma_conflict(addr) : -1;
		if (v >= 0) {
			diag_note(DIAG_DMA_BUS, DIAG_READ, addr);
			return v;
		}
	}
	return mem_read(addr);
}

namespace
{

// Video RAM and the colour palettes take writes by the LCD controller's
// mode, which holds until its next event: while that lies beyond the
// access, a write needs no catch-up, with the countdown moved to the access
// for the moment (as the reads of LY and STAT). While OAM DMA runs, every
// access takes the bus.
bool lcd_write_untimed(int addr, int value, int at)
{
	using namespace sm83;
	bool palette = addr >= 0xFF00 + reg::BCPS && addr <= 0xFF00 + reg::OCPD;
	if (((addr & 0xE000) != 0x8000 && !palette) || hw.dmaleft || hw.dmawait)
		return false;
	int u = units_of_counts(slice.limit - slice.count + at);
	if (cpu.lcdc - u <= 0)
		return false;
	cpu.lcdc -= u;
	mem_write(addr, value);
	cpu.lcdc += u;
	return true;
}

// A write that can change what the run loop checks ends the run after the
// instruction (false).
bool write_at(int addr, int value, int at)
{
	using sm83::slice;
	bool goes_on = true;
	if (lcd_write_untimed(addr, value, at))
		return true;
	if (timed(addr)) {
		slice.count -= at;
		sm83::flush();
		if (ends_run(addr)) {
			slice.limit = slice.count = 0;
			goes_on = false;
		}
		slice.count += at;
		if (hw.dmaleft && hw_dma_conflict(addr) >= 0) {
			diag_note(DIAG_DMA_BUS, DIAG_WRITE, addr);
			return goes_on;
		}
	}
	mem_write(addr, value);
	return goes_on;
}

// In the frame loop's wait for VBlank, switching the LCD off ends the wait
// where calls that each end at the LCD controller's next event would: at
// the first event after the start of the instruction that writes.
void lcdc_write_in_wait(int value, int at)
{
	using sm83::slice;
	sm83::flush(); // to the instruction's start
	int to_event = cpu.lcdc;
	bool was_on = ram.hi[reg::LCDC] & 0x80;
	write_at(0xFF00 + reg::LCDC, value, at);
	if (was_on && !(ram.hi[reg::LCDC] & 0x80))
		slice.left = to_event - sm83::units_of_counts(at);
}

} // namespace

bool sm83::bus_write_quiet(int addr, int value)
{
	return addr == 0xFF00 + reg::P1 && !hw.dmaleft && !hw.dmawait && pad_write_quiet(value);
}

bool sm83::bus_write(int addr, int value, int at)
{
	if (addr == 0xFF00 + reg::LCDC && slice.frame_wait) {
		lcdc_write_in_wait(value, at);
		return false;
	}
	uint32_t maps = mbc.map_changes;
	return write_at(addr, value, at) && mbc.map_changes == maps;
}

void timer_write(int r, int v)
{
	uint8_t &b = ram.hi[r];
	int c = sm83::divider();
	int tac = ram.hi[reg::TAC];
	switch (r) {
	case reg::DIV: {
		// The counter drops to 0: a set bit falls.
		if ((tac & 4) && (c >> (sm83::timer_shift(tac) - 1) & 1))
			timer_step();
		if (hw.serial && (c >> (serial_shift() - 1) & 1))
			serial_clock(1);
		sound_div_write(c);
		ram.hi[reg::DIV] = 0;
		cpu.div = 0;
		break;
	}
	case reg::TIMA:
		if (cpu.reload < 0)
			break; // TMA goes in during this cycle
		cpu.reload = 0;
		b = static_cast<uint8_t>(v);
		break;
	case reg::TMA:
		b = static_cast<uint8_t>(v);
		if (cpu.reload < 0)
			ram.hi[reg::TIMA] = static_cast<uint8_t>(v);
		break;
	default: {
		// The counting signal is the selected bit AND the enable bit; the
		// colour console counts only a change of the selected bit.
		bool was = (tac & 4) && (c >> (sm83::timer_shift(tac) - 1) & 1);
		bool now = (v & 4) && (c >> (sm83::timer_shift(v) - 1) & 1);
		if (was && !now && (!cgb_console() || (v & 4)))
			timer_step();
		b = static_cast<uint8_t>(v);
		break;
	}
	}
}

// A halted processor waits for IF & IE, whatever IME says. The skip ends at
// the next event that can raise an enabled request: the LCD controller's
// next transition, the timer's next request or the end of a serial
// transfer; it ends on a machine cycle. Joypad requests come from outside
// the processor's time and do not bound it. When no DMA copies between them,
// the skip crosses the LCD controller's events up to the first that can end
// the halt or begin VBlank, in the budget or, with `to_vblank`, beyond it:
// in between, the events go in one go just as one at a time.
int cpu_idle(int max, bool to_vblank)
{
	if (!cpu.halt || max <= 0)
		return 0;
	int ie = ram.hi[reg::IE];
	if (ram.hi[reg::IF] & ie & IF_ALL) {
		cpu.halt = 0;
		return 0;
	}
	int n = max;
	// An overdue LCD event (the LCD controller takes one step per call while
	// the LCD is off) bounds the skip to one unit, whose advance calls it.
	if (ie & (IF_VBLANK | IF_STAT))
		n = std::min(n, std::max(cpu.lcdc, 1));
	if (!hw.dmaleft && !hw.dmawait && !(hw.hdma & 0x80)) {
		int reach = lcd_idle_reach(ie);
		n = std::max(n, to_vblank ? reach : std::min(reach, max));
	}
	if (ie & (IF_TIMER | IF_SERIAL))
		n = sm83::units_of_counts(request_distance(sm83::counts_of_units(n)) + cpu.spd);
	// Short of a wait for the link partner; the run loop saw room for a unit.
	if (serial.yields)
		n = std::max(1, serial_reach(n));
	int odd = 1 - cpu.spd; // at normal speed a machine cycle is 2 units
	int exact = n;
	n = (n + odd) & ~odd;
	sm83::advance(sm83::counts_of_units(n), n);
	// The request came from the event the skip ends at; one that rose just
	// as a machine cycle began wakes the processor only a cycle later.
	if (odd && n == exact && (ram.hi[reg::IF] & ie & IF_ALL)) {
		sm83::advance(2, 2);
		n += 2;
	}
	return n;
}
