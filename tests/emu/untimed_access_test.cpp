// Reads of P1, LY and STAT, and P1 writes that pulse no joypad line, skip
// bringing the clocks up to date: they must read and do exactly what they
// would after it.
#include "emu_fixture.h"

#include "cpu/cpu.h"
#include "cpu/cpu_time.h"
#include "mem/mem.h"
#include "video/lcd_defs.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

using sm83::slice;
using UntimedAccess = EmuFixture;

constexpr int FRAME_UNITS = 154 * 228;

// The access `at` counts into its instruction, `pending` counts after the
// clocks were last brought up to date, through the bus as the run loop
// makes it; the clocks then brought up to the access.
int read_as_run(int addr, int pending, int at)
{
	slice.limit = pending;
	slice.count = 0;
	int v = sm83::bus_read(addr, at);
	slice.count -= at;
	sm83::flush();
	slice.count += at;
	return v;
}

// What the processor reads at the same time with the clocks up to date.
int read_exact(int addr)
{
	return mem_read(addr);
}

struct lcd_case {
	const char *what;
	int stat, lyc;
	bool double_speed;
	int off_at, on_at; // frame units at which the LCD goes off and on again, or -1
};

// clang-format off
const lcd_case lcd_cases[] = {
//        what                          stat  lyc  double off_at on_at
        {"lyc on a visible line",       0x40, 70,  false, -1,    -1},
        {"lyc 153",                     0x40, 153, false, -1,    -1},
        {"lyc 0",                       0x48, 0,   false, -1,    -1},
        {"double speed, lyc 153",       0x60, 153, true,  -1,    -1},
        {"double speed, lyc 0",         0x40, 0,   true,  -1,    -1},
        {"lcd off mid-frame",           0x40, 1,   false, 9000,  20011},
        {"lcd off in vblank",           0x20, 0,   false, 33000, 34001},
        {"double speed, lcd off",       0x40, 153, true,  17000, 30003},
};
// clang-format on

// Three frames in steps of 0 to 24 counts, reading LY, STAT and P1 at each
// step, with the buttons and P1's select bits moving on.
TEST_F(UntimedAccess, ReadsMatchTheClocksBroughtUpToDate)
{
	for (const lcd_case &c : lcd_cases) {
		emu_reset();
		cpu.spd = c.double_speed;
		mem_write(0xFF41, c.stat);
		mem_write(0xFF45, c.lyc);
		slice.left = 1 << 30;
		bool off = false, on = false;
		int units = 0, mismatches = 0;
		for (int i = 0; units < 3 * FRAME_UNITS; i++) {
			if (!off && c.off_at >= 0 && units >= c.off_at) {
				mem_write(0xFF40, ram.hi[reg::LCDC] & 0x7F);
				off = true;
			}
			if (!on && c.on_at >= 0 && units >= c.on_at) {
				mem_write(0xFF40, ram.hi[reg::LCDC] | 0x80);
				on = true;
			}
			hw.pad = static_cast<uint8_t>(i * 37);
			mem_write(0xFF00, (i & 3) << 4);
			int addr = 0xFF00 + (i % 3 == 0   ? reg::LY
			                     : i % 3 == 1 ? reg::STAT
			                                  : reg::P1);
			int pending = 2 * (i % 13), at = 2 * (i % 4);
			int v = read_as_run(addr, pending, at);
			units += sm83::units_of_counts(pending + at);
			if (v != read_exact(addr) && mismatches++ < 5)
				ADD_FAILURE() << c.what << ": 0x" << std::hex << addr << " read 0x"
				              << v << ", up to date 0x" << read_exact(addr)
				              << std::dec << " at LY " << int{ram.hi[reg::LY]};
		}
	}
}

// Every select byte under every set of buttons, written through the bus
// with the clocks behind, against the write with them up to date: the same
// P1, requests and clocks, and the run goes on unless the joypad line
// pulsed.
TEST_F(UntimedAccess, JoypadWritesMatchTheClocksBroughtUpToDate)
{
	for (int pad = 0; pad < 256; pad += 17) {
		for (int v = 0; v < 256; v++) {
			auto write = [&](bool exact) {
				emu_reset();
				hw.pad = static_cast<uint8_t>(pad);
				slice.left = 1 << 30;
				slice.limit = 100;
				slice.count = 60;
				bool run_ended = false;
				if (exact) {
					slice.count -= 4;
					sm83::flush();
					slice.count += 4;
					mem_write(0xFF00, v);
				} else {
					sm83::bus_write(0xFF00, v, 4);
					run_ended = slice.limit == 0;
				}
				// The clocks up to the access, then on by 40 counts.
				slice.count -= 4;
				sm83::flush();
				slice.limit = slice.count + 40;
				sm83::flush();
				return std::vector<int>{ram.hi[reg::P1],  ram.hi[reg::IF], hw.ints,
				                        ram.hi[reg::DIV], cpu.div,         cpu.lcdc,
				                        run_ended};
			};
			std::vector<int> exact = write(true);
			std::vector<int> shortcut = write(false);
			// A pulse ends the run, so that its request is seen.
			exact[6] = (exact[1] & IF_PAD) != 0;
			ASSERT_EQ(shortcut, exact)
			        << "pad 0x" << std::hex << pad << ", write 0x" << v;
		}
	}
}

} // namespace
