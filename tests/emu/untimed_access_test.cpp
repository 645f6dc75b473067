// Reads of P1, LY and STAT, P1 writes that pulse no joypad line and writes
// of video RAM skip bringing the clocks up to date, and the P1 accesses do
// not end the run of instructions: they must read and do exactly what they
// would with the clocks up to date.
#include "emu_fixture.h"

#include "cpu/cpu.h"
#include "cpu/cpu_time.h"
#include "mem/mem.h"
#include "sound/sound.h"
#include "support/sm83_asm.h"
#include "video/lcd_defs.h"
#include "video/video.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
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

// Turns the LCD off and on again at the case's points, as the steps pass them.
struct lcd_switch {
	const lcd_case &c;
	bool off = false, on = false;

	void at(int units)
	{
		if (!off && c.off_at >= 0 && units >= c.off_at) {
			mem_write(0xFF40, ram.hi[reg::LCDC] & 0x7F);
			off = true;
		}
		if (!on && c.on_at >= 0 && units >= c.on_at) {
			mem_write(0xFF40, ram.hi[reg::LCDC] | 0x80);
			on = true;
		}
	}
};

// A fresh machine with the case's speed and LCD interrupt settings, on the
// colour console or not.
void start_case(const lcd_case &c, int cgb)
{
	emu_reset();
	hw.cgb = cgb;
	cpu.spd = c.double_speed;
	mem_write(0xFF41, c.stat);
	mem_write(0xFF45, c.lyc);
	slice.left = 1 << 30;
}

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

// Three frames in steps of 0 to 24 counts, reading LY or STAT at each.
TEST_F(UntimedAccess, ReadsMatchTheClocksBroughtUpToDate)
{
	for (const lcd_case &c : lcd_cases) {
		start_case(c, 0);
		lcd_switch lcd_power{c};
		int units = 0, mismatches = 0;
		for (int i = 0; units < 3 * FRAME_UNITS; i++) {
			lcd_power.at(units);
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

// Three frames in steps of 0 to 24 counts, writing video RAM at each, and
// on the colour console every other step a colour palette byte: a write
// lands exactly when video RAM takes writes with the clocks brought up to
// the access.
TEST_F(UntimedAccess, VideoRamWritesLandAsWithTheClocksBroughtUpToDate)
{
	for (int cgb = 0; cgb < 2; cgb++)
		for (const lcd_case &c : lcd_cases) {
			start_case(c, cgb);
			lcd_switch lcd_power{c};
			int units = 0, mismatches = 0;
			for (int i = 0; units < 3 * FRAME_UNITS; i++) {
				lcd_power.at(units);
				bool palette = cgb && i % 2;
				int index = i & 0x3F;
				if (palette)
					mem_write(0xFF00 + reg::BCPS, index);
				int addr = palette ? 0xFF00 + reg::BCPD : 0x8000 + (i & 0x1FFF);
				uint8_t &byte = palette ? lcd.pal[index] : lcd.vram[addr - 0x8000];
				int v = byte ^ 0xFF;
				int pending = 2 * (i % 13), at = 2 * (i % 4);
				slice.limit = pending;
				slice.count = 0;
				sm83::bus_write(addr, v, at);
				slice.count -= at;
				sm83::flush();
				slice.count += at;
				units += sm83::units_of_counts(pending + at);
				bool landed = byte == v;
				if (landed != lcd_vram_writable() && mismatches++ < 5)
					ADD_FAILURE()
					        << c.what << ": write at 0x" << std::hex << addr
					        << (landed ? " landed" : " was lost") << std::dec
					        << " at LY " << int{ram.hi[reg::LY]};
			}
		}
}

// Every select byte under sets of buttons: the shortcut's P1 write against
// the bus's. It is done exactly when the bus's write pulses no joypad line,
// and then leaves P1 as that does; otherwise it leaves everything alone.
TEST_F(UntimedAccess, JoypadWritesMatchTheBus)
{
	for (int pad = 0; pad < 256; pad += 17) {
		for (int v = 0; v < 256; v++) {
			auto start = [&] {
				hw.pad = static_cast<uint8_t>(pad);
				hw.ints = 0;
				ram.hi[reg::P1] = 0xCF;
				ram.hi[reg::IF] = 0;
			};
			start();
			mem_write(0xFF00, v);
			const int p1 = ram.hi[reg::P1];
			const bool pulsed = ram.hi[reg::IF] & IF_PAD;
			start();
			const bool quiet = pad_write_quiet(v);
			EXPECT_EQ(quiet, !pulsed)
			        << "pad 0x" << std::hex << pad << ", write 0x" << v;
			EXPECT_EQ(ram.hi[reg::P1], quiet ? p1 : 0xCF)
			        << "pad 0x" << std::hex << pad << ", write 0x" << v;
			EXPECT_EQ(ram.hi[reg::IF], 0);
		}
	}
}

// The program at 0x100 of the cartridge, with the joypad's vector jumping
// to `pad` when the program has one.
int32_t load(const std::string &program)
{
	emu_reset();
	const sm83_code code = sm83_assemble(program, 0x100);
	std::copy(code.bytes.begin(), code.bytes.end(), rom.bank.begin() + 0x100);
	if (program.find("pad:") != std::string::npos) {
		int to = code.label("pad");
		rom.bank[0x60] = 0xC3;
		rom.bank[0x61] = static_cast<uint8_t>(to & 0xFF);
		rom.bank[0x62] = static_cast<uint8_t>(to >> 8);
	}
	mem_updatemap();
	return sound_now();
}

struct p1_case {
	int buttons, select, reads;
};

// The buttons pressed read 0 in the group selected by a 0 in bit 4
// (directions) or 5 (buttons); bits 6 and 7 read 1.
// clang-format off
const p1_case p1_cases[] = {
        {0x00,                 0x30, 0xFF},
        {PAD_RIGHT | PAD_DOWN, 0x20, 0xE6},
        {PAD_RIGHT | PAD_DOWN, 0x10, 0xDF},
        {PAD_A | PAD_START,    0x10, 0xD6},
        {PAD_A | PAD_START,    0x20, 0xEF},
        {PAD_UP | PAD_B,       0x00, 0xC9},
};
// clang-format on

TEST_F(UntimedAccess, JoypadReadsThroughTheRunLoop)
{
	for (const p1_case &c : p1_cases) {
		load("ld a," + std::to_string(c.select) +
		     "\n ldh ($00),a\n ldh a,($00)\n ld b,a\n"
		     "ld c,0\n ld a,(c)\n ld c,a\n halt\n");
		pad_set(c.buttons, 1);
		cpu_emulate(100);
		EXPECT_EQ(cpu.BC >> 8, c.reads) << "buttons 0x" << std::hex << c.buttons;
		EXPECT_EQ(cpu.BC & 0xFF, c.reads) << "buttons 0x" << std::hex << c.buttons;
	}
}

// The program run in runs of up to 1000 units and in runs of one
// instruction for three frames, while the buttons change between calls:
// the same time, registers and notes in work RAM.
void polls_alike(const std::string &program)
{
	constexpr int UNITS = 3 * FRAME_UNITS, PRESS_UNITS = 2999;
	auto go = [&](int run) {
		const int32_t start = load(program);
		int n = 0;
		for (int i = 0; n < UNITS; i++) {
			pad_set(0xFF, 0);
			pad_set((i * 0x35) & 0xFF, 1);
			for (int end = std::min(n + PRESS_UNITS, UNITS); n < end;)
				n += cpu_emulate(std::min(run, end - n));
		}
		std::vector<int> d = {sound_now() - start, cpu.div, cpu.lcdc, cpu.PC,
		                      ram.hi[reg::IF]};
		for (int a = 0xC000; a < 0xD100; a++)
			d.push_back(mem_read(a));
		return d;
	};
	std::vector<int> by_instruction = go(1);
	EXPECT_EQ(go(1000), by_instruction);
	EXPECT_EQ(by_instruction.back(), 0xEE) << "the joypad interrupt was taken";
}

// Every select byte written and read back, with DIV and LY noted, and
// joypad interrupts noting DIV too (see polls_alike); P1 and LY reached by
// LDH and by (HL).
TEST_F(UntimedAccess, JoypadPollingInRunsMatchesOneInstructionRuns)
{
	const std::string by_ldh = "ld a,$10\n ldh ($FF),a\n ld hl,$C000\n ei\n"
	                           "loop: ld a,b\n ldh ($00),a\n ldh a,($00)\n ld (hl+),a\n"
	                           "ldh a,($04)\n ld (hl+),a\n ldh a,($44)\n ld (hl+),a\n"
	                           "ld a,h\n and $CF\n ld h,a\n inc b\n jr loop\n"
	                           "pad: push af\n ldh a,($04)\n ld (hl+),a\n ld a,$EE\n"
	                           "ld ($D0FF),a\n pop af\n reti\n";
	const std::string by_hl = "ld a,$10\n ldh ($FF),a\n ld de,$C000\n ld hl,$FF00\n ei\n"
	                          "loop: ld a,b\n ld (hl),a\n ld a,(hl)\n ld (de),a\n inc de\n"
	                          "ldh a,($04)\n ld (de),a\n inc de\n ld l,$44\n ld a,(hl)\n"
	                          "ld (de),a\n inc de\n ld l,0\n"
	                          "ld a,d\n and $CF\n ld d,a\n inc b\n jr loop\n"
	                          "pad: push af\n ldh a,($04)\n ld (de),a\n inc de\n ld a,$EE\n"
	                          "ld ($D0FF),a\n pop af\n reti\n";
	for (const std::string &program : {by_ldh, by_hl})
		polls_alike(program);
}

} // namespace
