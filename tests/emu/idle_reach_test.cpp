// How far the processor goes between looks at the clocks. A halt may idle
// across the LCD controller's events that cannot end it, to the end of the
// budget or, in the frame loop's wait, up to VBlank, and writes that change
// nothing the run loop checks do not end a run; the machine must come out
// exactly as with one call per event or one instruction per run.
#include "emu_fixture.h"

#include "cpu/cpu.h"
#include "mem/mem.h"
#include "sound/sound.h"
#include "support/sm83_asm.h"
#include "video/lcd_defs.h"
#include "video/video.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace
{

struct reach_case {
	const char *what;
	int ie, stat, lyc, tac;
	bool busy;   // waits by reading IF instead of halting
	int lcd_xor; // LCDC bits flipped at each wake
	bool pulse;  // and flipped back at once
	int delay;   // NOPs before a flip with the LCD on
};

// clang-format off
const reach_case reach_cases[] = {
//        what                          ie    stat  lyc  tac   busy   lcd_xor pulse  delay
        {"vblank only",                 0x01, 0x00, 0,   0x00, false, 0x00, false, 0},
        {"vblank and a fast timer",     0x05, 0x00, 0,   0x05, false, 0x00, false, 0},
        {"vblank and a slow timer",     0x05, 0x00, 0,   0x04, false, 0x00, false, 0},
        {"stat on lyc",                 0x03, 0x40, 70,  0x00, false, 0x00, false, 0},
        {"stat on lyc 0 and timer",     0x07, 0x40, 0,   0x06, false, 0x00, false, 0},
        {"stat on mode 2",              0x02, 0x20, 0,   0x00, false, 0x00, false, 0},
        {"stat on mode 0",              0x03, 0x08, 0,   0x00, false, 0x00, false, 0},
        {"stat off, conditions set",    0x01, 0x68, 90,  0x00, false, 0x00, false, 0},
        {"timer only",                  0x04, 0x00, 0,   0x07, false, 0x00, false, 0},
        {"timer, lcd switched",         0x05, 0x00, 0,   0x05, false, 0x80, false, 0},
        {"busy on the timer",           0x04, 0x00, 0,   0x05, true,  0x00, false, 0},
        {"busy, lcd switched",          0x04, 0x00, 0,   0x06, true,  0x80, false, 0},
        {"lcd off and on, vblank",      0x05, 0x00, 0,   0x05, false, 0x80, true, 0},
        {"lcd off and on, lyc",         0x06, 0x40, 20,  0x05, false, 0x80, true, 0},
        {"lcd switched later",          0x04, 0x00, 0,   0x05, false, 0x80, false, 60},
        {"lcd switched later still",    0x04, 0x00, 0,   0x05, false, 0x80, false, 90},
        {"busy, lcd switched later",    0x04, 0x00, 0,   0x05, true,  0x80, false, 60},
};
// clang-format on

// The program waits with IME off; after each wake it clears IF, switches the
// LCD as the case says, after a delay while it is on (halting at once after
// a pulse), notes DIV, LY, STAT
// and TIMA, and waits again. Each pass moves SCX, so that the lines drawn
// differ, and every third one halts in high RAM during an OAM DMA of the
// notes, which sprites show.
std::string waker(const reach_case &c)
{
	std::string nops;
	for (int i = 0; i < c.delay; i++)
		nops += "nop\n";
	std::string wait =
	        c.busy ? "ldh a,($0F)\n and " + std::to_string(c.ie) + "\n jr z,loop\n" : "halt\n";
	return "di\n"
	       "ld a," +
	       std::to_string(c.ie) +
	       "\nldh ($FF),a\n"
	       "ld a," +
	       std::to_string(c.stat) +
	       "\nldh ($41),a\n"
	       "ld a," +
	       std::to_string(c.lyc) +
	       "\nldh ($45),a\n"
	       "ld a," +
	       std::to_string(c.tac) +
	       "\nldh ($07),a\n"
	       "ld a,$93\n ldh ($40),a\n"
	       "ld hl,$C000\n"
	       "ld b,0\n"
	       "loop: " +
	       wait +
	       "nop\n"
	       "xor a\n ldh ($0F),a\n"
	       "ldh a,($40)\n bit 7,a\n jr z,flip\n" +
	       nops + "flip: ldh a,($40)\n xor " + std::to_string(c.lcd_xor) +
	       "\n ldh ($40),a\n"
	       "xor " +
	       std::to_string(c.pulse ? c.lcd_xor : 0) + "\n ldh ($40),a\n" +
	       (c.pulse ? "halt\n nop\n" : "") +
	       "ldh a,($04)\n ld (hl+),a\n"
	       "ldh a,($44)\n ld (hl+),a\n"
	       "ldh a,($41)\n ld (hl+),a\n"
	       "ldh a,($05)\n ld (hl+),a\n"
	       "xor a\n ldh ($0F),a\n"
	       "ld a,h\n and $CF\n ld h,a\n"
	       "ldh a,($43)\n inc a\n ldh ($43),a\n"
	       "inc b\n ld a,b\n cp 3\n jp nz,loop\n"
	       "ld b,0\n ld a,$C0\n call $FF80\n"
	       "xor a\n ldh ($0F),a\n"
	       "jp loop\n";
}

// In high RAM, which the processor reaches during the DMA: the start, a
// halt, and the wait for the copy's end.
constexpr const char *dma_halt = "ldh ($46),a\n halt\n nop\n ld a,40\n"
                                 "wait: dec a\n jr nz,wait\n ret\n";

// A slice of the frame in one call, or in calls that end at each of the
// LCD controller's events.
void slice(int budget, bool skip)
{
	if (skip) {
		cpu_emulate(budget);
		return;
	}
	for (int left = budget; left > 0;)
		left -= cpu_emulate(std::min(left, static_cast<int>(cpu.lcdc)));
}

// The processor's part of a frame, as the frame loop runs it, or with every
// call ending at the LCD controller's next event.
void run_frame(bool skip)
{
	slice(2280, skip);
	while (ram.hi[reg::LY] > 0 && ram.hi[reg::LY] < LCD_H)
		cpu_emulate(cpu.lcdc, skip);
	if (!(ram.hi[reg::LCDC] & LCDC_ON))
		slice(32832, skip);
	while (ram.hi[reg::LY] != 0)
		cpu_emulate(cpu.lcdc);
}

// What a difference in time would show: the clocks, the LCD controller's
// place, the registers and the wakes noted in work RAM.
std::vector<int> machine_digest(int32_t start)
{
	std::vector<int> d = {sound_now() - start, cpu.div,
	                      // With the LCD off its countdown steps do nothing.
	                      ram.hi[reg::LCDC] & LCDC_ON ? cpu.lcdc : -1, cpu.halt, cpu.PC, cpu.AF,
	                      cpu.HL, ppu.dot, ppu.step, ppu.m3end};
	for (int r : {reg::DIV, reg::TIMA, reg::IF, reg::LY, reg::STAT, reg::SCX})
		d.push_back(ram.hi[r]);
	for (int a = 0xC000; a < 0xD000; a++)
		d.push_back(mem_read(a));
	for (int i = 0; i < 160; i++)
		d.push_back(lcd.oam[i]);
	return d;
}

class IdleReach : public EmuFixture
{
      protected:
	// A reset machine with the program at 0x100 and the DMA routine in high
	// RAM; returns the sound unit's clock at the start.
	static int32_t load(const std::string &program)
	{
		emu_reset();
		for (int a = 0xC000; a < 0xE000; a++)
			mem_write(a, 0);
		sm83_code code = sm83_assemble(program, 0x100);
		for (std::size_t i = 0; i < code.bytes.size(); i++)
			rom.bank[0x100 + i] = code.bytes[i];
		mem_updatemap();
		std::vector<uint8_t> hram = sm83_bytes(dma_halt, 0xFF80);
		std::copy(hram.begin(), hram.end(), ram.hi.begin() + 0x80);
		return sound_now();
	}

	static std::vector<int> run(const reach_case &c, bool skip)
	{
		return frames_digest(load(waker(c)), skip);
	}

	// Eight frames, the machine's digest after each.
	static std::vector<int> frames_digest(int32_t start, bool skip)
	{
		std::vector<int> all;
		for (int f = 0; f < 8; f++) {
			run_frame(skip);
			std::vector<int> d = machine_digest(start);
			all.insert(all.end(), d.begin(), d.end());
		}
		return all;
	}
};

TEST_F(IdleReach, SkipToVblankMatchesEventByEvent)
{
	for (const reach_case &c : reach_cases) {
		std::vector<int> by_event = run(c, false);
		EXPECT_EQ(run(c, true), by_event) << c.what;
	}
}

// Writes of the sound unit, the colour palettes and the serial data byte
// between reads of STAT, LY and DIV, and TAC switched between two rates
// under a timer interrupt that notes DIV: the same three frames in runs of
// up to 1000 units and in runs of one instruction.
TEST_F(IdleReach, QuietWritesKeepTheRunGoing)
{
	const std::string program = "ld a,4\n ldh ($FF),a\n ld a,5\n ldh ($07),a\n"
	                            "ld hl,$C000\n ei\n"
	                            "loop: ld a,l\n ldh ($12),a\n ldh ($30),a\n ldh ($01),a\n"
	                            "ldh ($68),a\n ldh ($69),a\n"
	                            "ldh a,($41)\n ld (hl+),a\n ldh a,($44)\n ld (hl+),a\n"
	                            "ldh a,($04)\n ld (hl+),a\n"
	                            "ld a,h\n and $CF\n ld h,a\n"
	                            "ldh a,($07)\n xor 1\n ldh ($07),a\n jr loop\n"
	                            "org $150\n"
	                            "timer: push af\n ldh a,($04)\n ld (hl+),a\n pop af\n reti\n";
	constexpr int UNITS = 3 * 154 * 228;
	auto go = [&](int run) {
		const int32_t start = load(program);
		// The timer's vector jumps to the handler.
		rom.bank[0x50] = 0xC3;
		rom.bank[0x51] = 0x50;
		rom.bank[0x52] = 0x01;
		for (int n = 0; n < UNITS;)
			n += cpu_emulate(std::min(run, UNITS - n));
		return machine_digest(start);
	};
	std::vector<int> by_instruction = go(1);
	EXPECT_EQ(go(1000), by_instruction);
}

// Back-to-back OAM DMAs from two sources, one with ten sprites on lines
// 48-55 and one with none, while the program notes STAT and LY between
// them: mode 3's length on those lines depends on what the copy has reached
// when the line's mode 3 begins.
TEST_F(IdleReach, DmaIntoModeThreeMatchesEventByEvent)
{
	const std::string program = "ld hl,$C000\n ld b,160\n ld a,$40\n"
	                            "fill: ld (hl+),a\n dec b\n jr nz,fill\n"
	                            "ld b,160\n xor a\n"
	                            "zero: ld (hl+),a\n dec b\n jr nz,zero\n"
	                            "ld a,$93\n ldh ($40),a\n ld hl,$C200\n"
	                            "loop: ld a,$C0\n call $FF80\n"
	                            "ldh a,($41)\n ld (hl+),a\n ldh a,($44)\n ld (hl+),a\n"
	                            "ld a,$C1\n call $FF80\n"
	                            "ldh a,($41)\n ld (hl+),a\n ldh a,($44)\n ld (hl+),a\n"
	                            "ld a,h\n and $CF\n or $02\n ld h,a\n jr loop\n";
	// Busy in high RAM until the copy is done.
	const std::vector<uint8_t> dma_wait =
	        sm83_bytes("ldh ($46),a\n ld a,40\nwait: dec a\n jr nz,wait\n ret\n", 0xFF80);
	auto go = [&](bool skip) {
		const int32_t start = load(program);
		std::copy(dma_wait.begin(), dma_wait.end(), ram.hi.begin() + 0x80);
		return frames_digest(start, skip);
	};
	std::vector<int> by_event = go(false);
	EXPECT_EQ(go(true), by_event);
}

// A busy main loop under VBlank and LYC interrupts whose handler notes DIV
// and LY and moves LYC on: runs pass over the LCD's events that raise no
// enabled request, and each request must still be taken after the
// instruction it comes in.
TEST_F(IdleReach, InterruptsInRunsMatchEventByEvent)
{
	const std::string program = "ld a,$03\n ldh ($FF),a\n ld a,$40\n ldh ($41),a\n"
	                            "ld a,20\n ldh ($45),a\n ld hl,$C000\n ei\n"
	                            "main: inc b\n ld a,b\n add a,c\n ld c,a\n jr main\n"
	                            "org $150\n"
	                            "vbl: push af\n ldh a,($04)\n ld (hl+),a\n jr done\n"
	                            "lyc: push af\n ldh a,($04)\n ld (hl+),a\n"
	                            "ldh a,($44)\n ld (hl+),a\n add a,9\n cp 144\n jr c,keep\n"
	                            "sub 140\n keep: ldh ($45),a\n"
	                            "done: ld a,h\n and $CF\n ld h,a\n pop af\n reti\n";
	auto go = [&](bool skip) {
		const int32_t start = load(program);
		// The vectors jump to the handlers.
		const sm83_code code = sm83_assemble(program, 0x100);
		for (auto [vector, handler] : {std::pair{0x40, "vbl"}, std::pair{0x48, "lyc"}}) {
			int to = code.label(handler);
			rom.bank[vector] = 0xC3;
			rom.bank[vector + 1] = static_cast<uint8_t>(to & 0xFF);
			rom.bank[vector + 2] = static_cast<uint8_t>(to >> 8);
		}
		return frames_digest(start, skip);
	};
	std::vector<int> by_event = go(false);
	EXPECT_EQ(go(true), by_event);
}

} // namespace
