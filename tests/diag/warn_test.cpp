// Hardware-misuse warnings: each kind from a small cartridge that makes
// that mistake, none from one that makes none, and where the first
// happened.
#include "diag/diag.h"

#include "emu/emu.h"
#include "loader/loader.h"
#include "mem/mem.h"
#include "rc/rc.h"
#include "support/rom_builder.h"
#include "support/sm83_asm.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

class Warnings : public testing::Test
{
      protected:
	void SetUp() override
	{
		init_exports();
		set("framelen", "0");
		set("warn", "1");
		set("warnkinds", "all");
	}
	void TearDown() override
	{
		set("warn", "0");
		set("warnkinds", "");
		set("framelen", "16743");
		diag_hook = nullptr;
		rom = {};
		ram = {};
	}
	static void set(const char *name, std::string value)
	{
		char *values[] = {value.data()};
		ASSERT_EQ(rc_setvar(name, 1, values), 0);
	}
	// Runs the program at 0x150 for a few frames, then halts it from one
	// VBlank to the next (IME off, so the request is cleared by hand).
	void run(const std::string &program, int type = 0x00, int cgb = 0x00)
	{
		rom_builder rb;
		rb.type(type).cgb(cgb).ram_size(type ? 0x02 : 0x00);
		rb.code(program + "\nld a,1; ldh ($ff),a; di\n"
		                  "idle: xor a; ldh ($0f),a; halt; jr idle");
		ASSERT_EQ(rom_load_image(rb.build()), 0);
		emu_reset();
		first_frame = emu_frames + 1;
		emu_start();
		for (int i = 0; i < 3; i++)
			emu_frame();
	}
	long first_frame = 0;
};

constexpr const char *wait_mode3 = "wait: ldh a,($41); and 3; cp 3; jr nz,wait\n";
constexpr const char *wait_mode2 = "wait: ldh a,($41); and 3; cp 2; jr nz,wait\n";

struct misuse {
	int kind;
	const char *program; // `bad:` marks the instruction that does it, when one does
	int type;            // cartridge type byte
	int cgb;             // colour flag
};

const misuse misuses[] = {
        {DIAG_VRAM, "ld a,1\n bad: ld ($8000),a", 0, 0},
        {DIAG_OAM, "ld hl,$fe00\n bad: ld (hl),a", 0, 0},
        {DIAG_PALETTE, "ld a,$80; ldh ($68),a\n bad: ldh ($69),a", 0, 0x80},
        {DIAG_LCD_OFF, "xor a\n bad: ldh ($40),a", 0, 0},
        {DIAG_DMA_BUS, "ld a,$c0; ldh ($46),a; nop; nop; nop", 0, 0},
        {DIAG_DMA_SOURCE, "ld a,$e0\n bad: ldh ($46),a", 0, 0},
        {DIAG_UNINIT, "bad: ld a,($c123)", 0, 0},
        {DIAG_ROM_WRITE, "bad: ld ($2000),a", 0, 0},
        {DIAG_ECHO, "bad: ld ($e000),a", 0, 0},
        {DIAG_UNUSABLE, "ld de,$fea0\n bad: ld a,(de)", 0, 0},
        {DIAG_SRAM_OFF, "bad: ld a,($a000)", 0x03, 0},
        {DIAG_STACK, "ld sp,$8000\n bad: push bc", 0x01, 0},
        {DIAG_HALT_FOREVER, "xor a; ldh ($ff),a\n bad: halt", 0, 0},
        {DIAG_HALT_BUG, "di; ld a,4; ldh ($ff),a; ldh ($0f),a\n bad: halt; nop", 0, 0},
        {DIAG_STOP, "bad: stop", 0, 0},
        {DIAG_LD_B_B, "bad: ld b,b", 0, 0},
};

// Each kind comes from its own mistake, at the instruction that made it;
// the mode-dependent ones wait for their mode first.
TEST_F(Warnings, EachKindFromItsMistake)
{
	for (const misuse &m : misuses) {
		SCOPED_TRACE(diag_kinds[m.kind].name);
		std::string program = m.program;
		if (m.kind == DIAG_VRAM || m.kind == DIAG_PALETTE)
			program = wait_mode3 + program;
		else if (m.kind == DIAG_OAM)
			program = wait_mode2 + program;
		else if (m.kind == DIAG_LCD_OFF)
			program = "wait: ldh a,($44); cp $40; jr nz,wait\n" + program;
		run(program, m.type, m.cgb);
		EXPECT_GE(diag.count[m.kind], 1);
		if (program.find("bad:") != std::string::npos) {
			sm83_code code = sm83_assemble("org $150\n" + program);
			EXPECT_EQ(diag.first[m.kind].pc, code.label("bad"));
			EXPECT_EQ(diag.first[m.kind].frame, first_frame);
		}
	}
}

// A program that keeps to the rules: its stack and variables in work RAM
// written before they are read, video RAM only in VBlank, a VBlank
// handler, and halts that wake.
TEST_F(Warnings, CleanCartridgeRaisesNone)
{
	run("ld sp,$e000; ld hl,$c000; ld (hl),7; ld a,(hl); push af; pop bc\n"
	    "xor a; ldh ($0f),a; inc a; ldh ($ff),a; ei\n"
	    "loop: halt; nop; ld a,(hl); ld ($9800),a; jr loop\n"
	    "org $40\n reti",
	    0x03);
	std::string said;
	for (const std::string &line : diag_summary())
		said += line + "\n";
	EXPECT_EQ(said, "");
}

// The first occurrence: the address, the line and a dot inside mode 3 (80
// dots of OAM scan, then at least 172 of drawing); the count goes on.
TEST_F(Warnings, FirstOccurrenceSaysWhereAndTheCountGoesOn)
{
	run(std::string("ld b,3\n") + wait_mode3 +
	    "ld a,1; ld ($8000),a; ld ($8001),a\n"
	    "next: ldh a,($41); and 3; jr nz,next; dec b; jr nz,wait");
	const diag_event &e = diag.first[DIAG_VRAM];
	EXPECT_EQ(e.addr, 0x8000);
	EXPECT_EQ(e.access, DIAG_WRITE);
	EXPECT_GE(e.dot, 80);
	EXPECT_LT(e.dot, 80 + 289);
	EXPECT_EQ(diag.count[DIAG_VRAM], 6);
	EXPECT_EQ(diag_summary().size(), 1u);
}

// Without warn nothing is counted; warnkinds leaves out what it drops,
// LD B,B is left out unless named, and an unknown name is refused.
TEST_F(Warnings, VariablesChooseTheKinds)
{
	set("warn", "0");
	run("ld ($e000),a; ld b,b");
	EXPECT_EQ(diag_total(), 0);
	set("warn", "1");
	set("warnkinds", "-echo");
	run("ld ($e000),a; ld b,b; ld ($fea0),a");
	EXPECT_EQ(diag.count[DIAG_ECHO], 0);
	EXPECT_EQ(diag.count[DIAG_LD_B_B], 0);
	EXPECT_EQ(diag.count[DIAG_UNUSABLE], 1);
	uint32_t mask;
	std::string bad;
	EXPECT_TRUE(diag_parse_kinds("vram+oam,ldbb", &mask, &bad));
	EXPECT_EQ(mask, 1u << DIAG_VRAM | 1u << DIAG_OAM | 1u << DIAG_LD_B_B);
	EXPECT_FALSE(diag_parse_kinds("vram+vrom", &mask, &bad));
	EXPECT_EQ(bad, "vrom");
}

// A page written through is plain memory again; a state loaded counts as
// written.
TEST_F(Warnings, WrittenWorkRamReadsClean)
{
	run("ld hl,$c000; ld bc,$1000\n"
	    "clear: xor a; ld (hl+),a; dec bc; ld a,b; or c; jr nz,clear\n"
	    "ld a,($c800)");
	EXPECT_EQ(diag.count[DIAG_UNINIT], 0);
	EXPECT_NE(mbc.rmap[0xC], nullptr);
	EXPECT_EQ(mbc.rmap[0xD], nullptr);
}

} // namespace
