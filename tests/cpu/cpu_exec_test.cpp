#include "cpu_fixture.h"

#include "video/video.h"

#include <array>
#include <string>
#include <vector>

namespace
{

using CpuExecDeathTest = CpuFixture;

// Registers before and after one instruction.
struct flag_case {
	const char *text;
	uint16_t af, bc, hl, sp;
	uint16_t af_out, bc_out, hl_out, sp_out;
};

// clang-format off
const flag_case flag_cases[] = {
//       text            AF      BC      HL      SP        AF out  BC out  HL out  SP out
        {"add a,b",      0x3A00, 0xC600, 0x0000, 0xD000,   0x00B0, 0xC600, 0x0000, 0xD000},
        {"add a,b",      0x0F00, 0x0100, 0x0000, 0xD000,   0x1020, 0x0100, 0x0000, 0xD000},
        {"add a,b",      0x8000, 0x8000, 0x0000, 0xD000,   0x0090, 0x8000, 0x0000, 0xD000},
        {"adc a,b",      0xFF10, 0x0000, 0x0000, 0xD000,   0x00B0, 0x0000, 0x0000, 0xD000},
        {"adc a,b",      0x0E10, 0x0100, 0x0000, 0xD000,   0x1020, 0x0100, 0x0000, 0xD000},
        {"adc a,b",      0x7F00, 0x0100, 0x0000, 0xD000,   0x8020, 0x0100, 0x0000, 0xD000},
        {"sub b",        0x3E00, 0x3E00, 0x0000, 0xD000,   0x00C0, 0x3E00, 0x0000, 0xD000},
        {"sub b",        0x3E00, 0x0F00, 0x0000, 0xD000,   0x2F60, 0x0F00, 0x0000, 0xD000},
        {"sub b",        0x3E00, 0x4000, 0x0000, 0xD000,   0xFE50, 0x4000, 0x0000, 0xD000},
        {"sbc a,b",      0x3B10, 0x2A00, 0x0000, 0xD000,   0x1040, 0x2A00, 0x0000, 0xD000},
        {"sbc a,b",      0x3B10, 0x4F00, 0x0000, 0xD000,   0xEB70, 0x4F00, 0x0000, 0xD000},
        {"sbc a,b",      0x0010, 0xFF00, 0x0000, 0xD000,   0x00F0, 0xFF00, 0x0000, 0xD000},
        {"cp b",         0x3C00, 0x2F00, 0x0000, 0xD000,   0x3C60, 0x2F00, 0x0000, 0xD000},
        {"cp b",         0x3C00, 0x3C00, 0x0000, 0xD000,   0x3CC0, 0x3C00, 0x0000, 0xD000},
        {"cp b",         0x3C00, 0x4000, 0x0000, 0xD000,   0x3C50, 0x4000, 0x0000, 0xD000},
        {"and b",        0x5A00, 0x3F00, 0x0000, 0xD000,   0x1A20, 0x3F00, 0x0000, 0xD000},
        {"and b",        0x5A00, 0xA500, 0x0000, 0xD000,   0x00A0, 0xA500, 0x0000, 0xD000},
        {"xor a",        0x5A70, 0x0000, 0x0000, 0xD000,   0x0080, 0x0000, 0x0000, 0xD000},
        {"or b",         0x0070, 0x0100, 0x0000, 0xD000,   0x0100, 0x0100, 0x0000, 0xD000},
        // DAA after an addition: the high digit follows C or A > 0x99 alone.
        {"daa",          0x9A00, 0x0000, 0x0000, 0xD000,   0x0090, 0x0000, 0x0000, 0xD000},
        {"daa",          0x9A20, 0x0000, 0x0000, 0xD000,   0x0090, 0x0000, 0x0000, 0xD000},
        {"daa",          0x0F00, 0x0000, 0x0000, 0xD000,   0x1500, 0x0000, 0x0000, 0xD000},
        {"daa",          0x4510, 0x0000, 0x0000, 0xD000,   0xA510, 0x0000, 0x0000, 0xD000},
        {"daa",          0x0030, 0x0000, 0x0000, 0xD000,   0x6610, 0x0000, 0x0000, 0xD000},
        {"daa",          0x0000, 0x0000, 0x0000, 0xD000,   0x0080, 0x0000, 0x0000, 0xD000},
        // DAA after a subtraction: H and C alone decide, N stays.
        {"daa",          0x1F60, 0x0000, 0x0000, 0xD000,   0x1940, 0x0000, 0x0000, 0xD000},
        {"daa",          0xE050, 0x0000, 0x0000, 0xD000,   0x8050, 0x0000, 0x0000, 0xD000},
        {"daa",          0x9A40, 0x0000, 0x0000, 0xD000,   0x9A40, 0x0000, 0x0000, 0xD000},
        // SP plus an offset: H and C from the low byte, Z and N clear.
        {"add sp,-16",   0x00F0, 0x0000, 0x0000, 0x0010,   0x0010, 0x0000, 0x0000, 0x0000},
        {"add sp,32",    0x0000, 0x0000, 0x0000, 0xFFF0,   0x0010, 0x0000, 0x0000, 0x0010},
        {"add sp,1",     0x0000, 0x0000, 0x0000, 0x00FF,   0x0030, 0x0000, 0x0000, 0x0100},
        {"add sp,1",     0x0000, 0x0000, 0x0000, 0x000F,   0x0020, 0x0000, 0x0000, 0x0010},
        {"ld hl,sp-1",   0x00F0, 0x0000, 0x0000, 0x0000,   0x0000, 0x0000, 0xFFFF, 0x0000},
        {"ld hl,sp-1",   0x0000, 0x0000, 0x0000, 0x0001,   0x0030, 0x0000, 0x0000, 0x0001},
        {"ld hl,sp+2",   0x0000, 0x0000, 0x0000, 0xFFFE,   0x0030, 0x0000, 0x0000, 0xFFFE},
        {"add hl,bc",    0x0080, 0x0001, 0x0FFF, 0xD000,   0x00A0, 0x0001, 0x1000, 0xD000},
        {"add hl,bc",    0x0000, 0x0001, 0xFFFF, 0xD000,   0x0030, 0x0001, 0x0000, 0xD000},
        {"add hl,hl",    0x0040, 0x0000, 0x8000, 0xD000,   0x0010, 0x0000, 0x0000, 0xD000},
        {"inc b",        0x0010, 0xFF00, 0x0000, 0xD000,   0x00B0, 0x0000, 0x0000, 0xD000},
        {"inc b",        0x0000, 0x0F00, 0x0000, 0xD000,   0x0020, 0x1000, 0x0000, 0xD000},
        {"dec b",        0x0010, 0x1000, 0x0000, 0xD000,   0x0070, 0x0F00, 0x0000, 0xD000},
        {"dec c",        0x0000, 0x0001, 0x0000, 0xD000,   0x00C0, 0x0000, 0x0000, 0xD000},
        {"inc bc",       0x00F0, 0xFFFF, 0x0000, 0xD000,   0x00F0, 0x0000, 0x0000, 0xD000},
        {"dec sp",       0x0000, 0x0000, 0x0000, 0x0000,   0x0000, 0x0000, 0x0000, 0xFFFF},
        {"rlca",         0x8080, 0x0000, 0x0000, 0xD000,   0x0110, 0x0000, 0x0000, 0xD000},
        {"rla",          0x8000, 0x0000, 0x0000, 0xD000,   0x0010, 0x0000, 0x0000, 0xD000},
        {"rrca",         0x0100, 0x0000, 0x0000, 0xD000,   0x8010, 0x0000, 0x0000, 0xD000},
        {"rra",          0x0110, 0x0000, 0x0000, 0xD000,   0x8010, 0x0000, 0x0000, 0xD000},
        {"rlc b",        0x0000, 0x0000, 0x0000, 0xD000,   0x0080, 0x0000, 0x0000, 0xD000},
        {"rl b",         0x0000, 0x8000, 0x0000, 0xD000,   0x0090, 0x0000, 0x0000, 0xD000},
        {"rr b",         0x0010, 0x0100, 0x0000, 0xD000,   0x0010, 0x8000, 0x0000, 0xD000},
        {"sla b",        0x0000, 0x8000, 0x0000, 0xD000,   0x0090, 0x0000, 0x0000, 0xD000},
        {"sra b",        0x0000, 0x8100, 0x0000, 0xD000,   0x0010, 0xC000, 0x0000, 0xD000},
        {"srl b",        0x0000, 0x0100, 0x0000, 0xD000,   0x0090, 0x0000, 0x0000, 0xD000},
        {"swap a",       0xF070, 0x0000, 0x0000, 0xD000,   0x0F00, 0x0000, 0x0000, 0xD000},
        {"swap b",       0x0070, 0x0000, 0x0000, 0xD000,   0x0080, 0x0000, 0x0000, 0xD000},
        {"bit 7,h",      0x0010, 0x0000, 0x7F00, 0xD000,   0x00B0, 0x0000, 0x7F00, 0xD000},
        {"bit 0,l",      0x0040, 0x0000, 0x0001, 0xD000,   0x0020, 0x0000, 0x0001, 0xD000},
        {"res 7,h",      0x00F0, 0x0000, 0xFF00, 0xD000,   0x00F0, 0x0000, 0x7F00, 0xD000},
        {"set 0,l",      0x0000, 0x0000, 0x0000, 0xD000,   0x0000, 0x0000, 0x0001, 0xD000},
        {"cpl",          0x3590, 0x0000, 0x0000, 0xD000,   0xCAF0, 0x0000, 0x0000, 0xD000},
        {"scf",          0x00E0, 0x0000, 0x0000, 0xD000,   0x0090, 0x0000, 0x0000, 0xD000},
        {"ccf",          0x0090, 0x0000, 0x0000, 0xD000,   0x0080, 0x0000, 0x0000, 0xD000},
        {"ccf",          0x00E0, 0x0000, 0x0000, 0xD000,   0x0090, 0x0000, 0x0000, 0xD000},
};
// clang-format on

// H is the carry (or borrow) into bit 4, into bit 12 for ADD HL: each
// operation once with only that carry and once with only the one below it.
// clang-format off
const flag_case half_carry_cases[] = {
//       text            AF      BC      HL      SP        AF out  BC out  HL out  SP out
        {"add a,b",      0x0800, 0x0800, 0x0000, 0xD000,   0x1020, 0x0800, 0x0000, 0xD000},
        {"add a,b",      0x0400, 0x0400, 0x0000, 0xD000,   0x0800, 0x0400, 0x0000, 0xD000},
        {"add a,$08",    0x0800, 0x0000, 0x0000, 0xD000,   0x1020, 0x0000, 0x0000, 0xD000},
        {"adc a,b",      0x0810, 0x0800, 0x0000, 0xD000,   0x1120, 0x0800, 0x0000, 0xD000},
        {"adc a,b",      0x0410, 0x0300, 0x0000, 0xD000,   0x0800, 0x0300, 0x0000, 0xD000},
        {"sub b",        0x1000, 0x0800, 0x0000, 0xD000,   0x0860, 0x0800, 0x0000, 0xD000},
        {"sub b",        0x0800, 0x0100, 0x0000, 0xD000,   0x0740, 0x0100, 0x0000, 0xD000},
        {"sub $08",      0x1000, 0x0000, 0x0000, 0xD000,   0x0860, 0x0000, 0x0000, 0xD000},
        {"sbc a,b",      0x1110, 0x0800, 0x0000, 0xD000,   0x0860, 0x0800, 0x0000, 0xD000},
        {"sbc a,b",      0x0810, 0x0000, 0x0000, 0xD000,   0x0740, 0x0000, 0x0000, 0xD000},
        {"cp b",         0x1000, 0x0800, 0x0000, 0xD000,   0x1060, 0x0800, 0x0000, 0xD000},
        {"cp b",         0x0800, 0x0100, 0x0000, 0xD000,   0x0840, 0x0100, 0x0000, 0xD000},
        {"inc b",        0x0000, 0x0700, 0x0000, 0xD000,   0x0000, 0x0800, 0x0000, 0xD000},
        {"inc c",        0x0000, 0x0007, 0x0000, 0xD000,   0x0000, 0x0008, 0x0000, 0xD000},
        {"inc c",        0x0000, 0x000F, 0x0000, 0xD000,   0x0020, 0x0010, 0x0000, 0xD000},
        {"inc h",        0x0000, 0x0000, 0x0700, 0xD000,   0x0000, 0x0000, 0x0800, 0xD000},
        {"inc a",        0x0700, 0x0000, 0x0000, 0xD000,   0x0800, 0x0000, 0x0000, 0xD000},
        {"dec b",        0x0000, 0x0800, 0x0000, 0xD000,   0x0040, 0x0700, 0x0000, 0xD000},
        {"dec c",        0x0000, 0x0008, 0x0000, 0xD000,   0x0040, 0x0007, 0x0000, 0xD000},
        {"dec c",        0x0000, 0x0010, 0x0000, 0xD000,   0x0060, 0x000F, 0x0000, 0xD000},
        {"add hl,bc",    0x0000, 0x0800, 0x0800, 0xD000,   0x0020, 0x0800, 0x1000, 0xD000},
        {"add hl,bc",    0x0000, 0x0400, 0x0400, 0xD000,   0x0000, 0x0400, 0x0800, 0xD000},
        {"add sp,8",     0x0000, 0x0000, 0x0000, 0x0008,   0x0020, 0x0000, 0x0000, 0x0010},
        {"add sp,4",     0x0000, 0x0000, 0x0000, 0x0004,   0x0000, 0x0000, 0x0000, 0x0008},
        {"ld hl,sp+8",   0x0000, 0x0000, 0x0000, 0x0008,   0x0020, 0x0000, 0x0010, 0x0008},
};
// clang-format on

struct cycle_case {
	const char *text;
	int f;
	int cycles;
};

const cycle_case cycle_cases[] = {
        {"nop", 0, 1},
        {"jp $0200", 0, 4},
        {"inc (hl)", 0, 3},
        {"scf", 0, 1},
        {"jr nz,$0160", 0x80, 2},
        {"jr nz,$0160", 0, 3},
        {"jp z,$0200", 0, 3},
        {"jp z,$0200", 0x80, 4},
        {"call z,$0200", 0, 3},
        {"call z,$0200", 0x80, 6},
        {"ret nz", 0x80, 2},
        {"ret nz", 0, 5},
        {"ret", 0, 4},
        {"reti", 0, 4},
        {"rst $38", 0, 4},
        {"push bc", 0, 4},
        {"pop bc", 0, 3},
        {"ld ($C000),sp", 0, 5},
        {"add sp,4", 0, 4},
        {"ld hl,sp+4", 0, 3},
        {"ld sp,hl", 0, 2},
        {"jp hl", 0, 1},
        {"ldh ($80),a", 0, 3},
        {"ld a,(c)", 0, 2},
        {"rlc b", 0, 2},
        {"rlc (hl)", 0, 4},
        {"bit 3,(hl)", 0, 3},
        {"res 3,(hl)", 0, 4},
        {"set 0,a", 0, 2},
        {"ld a,($C000)", 0, 4},
        {"ld (hl),5", 0, 3},
        {"halt", 0, 1},
        {"ei", 0, 1},
        {"ld bc,$1234", 0, 3},
        {"inc bc", 0, 2},
        {"add hl,bc", 0, 2},
        {"ld (hl+),a", 0, 2},
        {"stop", 0, 1},
};

constexpr std::array<int, 11> invalid_opcodes = {0xD3, 0xDB, 0xDD, 0xE3, 0xE4, 0xEB,
                                                 0xEC, 0xED, 0xF4, 0xFC, 0xFD};

} // namespace

class CpuExec : public CpuFixture
{
      protected:
	template <std::size_t N> void expect_cases(const flag_case (&cases)[N])
	{
		for (const flag_case &c : cases) {
			cpu_reset();
			load(c.text);
			cpu.AF = c.af;
			cpu.BC = c.bc;
			cpu.HL = c.hl;
			cpu.SP = c.sp;
			step();
			EXPECT_EQ(cpu.AF, c.af_out) << c.text << " AF in " << std::hex << c.af;
			EXPECT_EQ(cpu.BC, c.bc_out) << c.text << " BC in " << std::hex << c.bc;
			EXPECT_EQ(cpu.HL, c.hl_out) << c.text;
			EXPECT_EQ(cpu.SP, c.sp_out) << c.text;
		}
	}
};

TEST_F(CpuExec, FlagsAndResults)
{
	expect_cases(flag_cases);
}

TEST_F(CpuExec, HalfCarryIsTheCarryIntoBitFour)
{
	expect_cases(half_carry_cases);
}

TEST_F(CpuExec, CycleCosts)
{
	for (const cycle_case &c : cycle_cases) {
		cpu_reset();
		cpu.lcdc = 1 << 30;
		load(c.text);
		set_af(0, c.f);
		cpu.HL = 0xC000;
		cpu.BC = 0x0080;
		cpu.SP = 0xD000;
		EXPECT_EQ(step(), 2 * c.cycles) << c.text << " F " << c.f;
	}
}

TEST_F(CpuExec, BudgetIsMetByWholeInstructions)
{
	load("nop");
	EXPECT_EQ(cpu_emulate(1), 2);
	cpu.spd = 1;
	load("nop");
	EXPECT_EQ(cpu_emulate(1), 1);
	cpu.spd = 0;
	load("jp $0200");
	EXPECT_EQ(cpu_emulate(1), 8);
	EXPECT_EQ(cpu.PC, 0x0200);
	load("nop; nop; nop; nop; nop; nop");
	EXPECT_EQ(cpu_emulate(10), 10);
	EXPECT_EQ(cpu.PC, 0x0155);
	load("ld a,($C000)");
	EXPECT_EQ(cpu_emulate(3), 8);
}

TEST_F(CpuExec, ConditionFailsStepsOverOperand)
{
	load("jr nz,$0100; call z,$0100; jp c,$0100; ld a,7");
	set_af(0, 0x80);
	step();
	EXPECT_EQ(cpu.PC, 0x0152);
	set_af(0, 0);
	step();
	step();
	step();
	EXPECT_EQ(cpu.PC, 0x015A);
	EXPECT_EQ(reg_a(), 7);
}

TEST_F(CpuExec, PopAfKeepsOnlyFlagBits)
{
	load("pop af; inc b");
	cpu.SP = 0xD000;
	memory[0xD000] = 0xFF;
	memory[0xD001] = 0x12;
	step();
	EXPECT_EQ(cpu.AF, 0x12F0);
	EXPECT_EQ(cpu.SP, 0xD002);
	step();
	EXPECT_EQ(reg_f(), 0x10);
}

TEST_F(CpuExec, CallAndReturnThroughStack)
{
	sm83_code code = load("call sub; ld b,1; halt; sub: ld c,2; ret");
	cpu.SP = 0xD000;
	step();
	EXPECT_EQ(cpu.PC, code.label("sub"));
	EXPECT_EQ(cpu.SP, 0xCFFE);
	EXPECT_EQ(memory[0xCFFE], 0x53);
	EXPECT_EQ(memory[0xCFFF], 0x01);
	step();
	step();
	EXPECT_EQ(cpu.PC, 0x0153);
	EXPECT_EQ(cpu.SP, 0xD000);
}

// Two-byte operands split over two pages are read through the bus, which
// here answers from the ROM image rather than the test memory.
TEST_F(CpuExec, ImmediateAcrossPagesGoesThroughBus)
{
	rom.bank.assign(0x8000, 0);
	rom.bank[0x3FFF] = 0xCD;
	rom.bank[0x4000] = 0xAB; // bank 1, offset 0
	load("ld bc,$1234", 0x3FFE);
	step();
	EXPECT_EQ(cpu.BC, 0xABCD);
	load("ld bc,$1234", 0x3FF0);
	step();
	EXPECT_EQ(cpu.BC, 0x1234);
}

// A forward relative jump, into the last bytes of its page or over the
// page's end, goes on from the page the maps name next. In the host array
// the bytes after a page belong elsewhere: with bank 5 switched in, bank 1
// follows bank 0 and bank 6 follows bank 5.
TEST_F(CpuExec, ForwardJumpNearPageEndContinuesInTheMappedPage)
{
	struct jump_case {
		int from, to;
		long code;  // image offset of the jump
		long stray; // image offset of the bytes after its page
	};
	const jump_case cases[] = {
	        {0x3FF0, 0x3FFC, 0x3FF0, 0x4000},
	        {0x3FF0, 0x4000, 0x3FF0, 0x4000},
	        {0x7FF0, 0x7FFC, 5 * 0x4000 + 0x3FF0, 6 * 0x4000},
	        {0x7FF0, 0x8000, 5 * 0x4000 + 0x3FF0, 6 * 0x4000},
	};
	const std::vector<uint8_t> mapped = sm83_bytes("ld b,$22; halt");
	const std::vector<uint8_t> stray = sm83_bytes("ld b,$EE; halt");
	for (const jump_case &c : cases) {
		cpu_reset();
		cpu.lcdc = 1 << 30;
		rom.bank.assign(8 * 0x4000, 0); // NOPs up to the page's end
		std::vector<uint8_t> jump = sm83_bytes("jr " + std::to_string(c.to), c.from);
		std::copy(jump.begin(), jump.end(), rom.bank.begin() + c.code);
		std::copy(stray.begin(), stray.end(), rom.bank.begin() + c.stray);
		mbc.romsize = 8;
		mbc.rombank = 5;
		mem_updatemap();
		// Video RAM has no read map entry (the LCD can hold it).
		int next = (c.from >> 12) + 1;
		uint8_t *page = next == 8 ? lcd.vram.data() : mbc.rmap[next];
		std::copy(mapped.begin(), mapped.end(), page);
		cpu.PC = static_cast<uint16_t>(c.from);
		cpu_emulate(200); // one run: the jump and what follows in one stretch
		EXPECT_EQ(cpu.BC >> 8, 0x22) << std::hex << "jr from " << c.from << " to " << c.to;
		EXPECT_TRUE(cpu.halt) << std::hex << "jr from " << c.from << " to " << c.to;
	}
}

// A relative jump onto itself whose offset lies in the next page runs from
// a copy of the instruction, again and again: three machine cycles each.
TEST_F(CpuExec, JumpOntoItselfAcrossThePageEnd)
{
	load("jr $3FFF", 0x3FFF);
	EXPECT_EQ(cpu_emulate(60), 60);
	EXPECT_EQ(cpu.PC, 0x3FFF);
	EXPECT_EQ(cpu_emulate(1), 6);
	EXPECT_EQ(cpu.PC, 0x3FFF);
}

// A write goes on in the same stretch of instructions unless it changes the
// maps: after a bank switch by code in the switched area the next opcode
// comes from the new bank, after a write to video RAM from the same one.
TEST_F(CpuExec, BankSwitchFromTheSwitchedAreaGoesOnInTheNewBank)
{
	const std::vector<uint8_t> old_bank = sm83_bytes("ld b,$11; halt");
	const std::vector<uint8_t> new_bank = sm83_bytes("ld b,$22; halt");
	struct write_case {
		const char *write;
		int b; // the byte LD B,n loads after the write
	};
	for (const write_case &w :
	     {write_case{"ld ($2000),a", 0x22}, write_case{"ld ($8000),a", 0x11}}) {
		cpu_reset();
		cpu.lcdc = 1 << 30;
		rom.bank.assign(4 * 0x4000, 0);
		std::vector<uint8_t> code = sm83_bytes(std::string("ld a,2; ") + w.write, 0x4100);
		std::copy(code.begin(), code.end(), rom.bank.begin() + 0x4100);
		std::copy(old_bank.begin(), old_bank.end(), rom.bank.begin() + 0x4105);
		std::copy(new_bank.begin(), new_bank.end(), rom.bank.begin() + 2 * 0x4000 + 0x105);
		mbc.type = MBC_1;
		mbc.romsize = 4;
		mbc_reset();
		cpu.PC = 0x4100;
		cpu_emulate(200); // one run as far as the HALT
		EXPECT_TRUE(cpu.halt) << w.write;
		EXPECT_EQ(cpu.BC >> 8, w.b) << w.write;
	}
}

TEST_F(CpuExec, HighPageAccesses)
{
	load("ld a,$5A; ldh ($90),a; ld c,$91; ld a,$A5; ld (c),a; ldh a,($90); ld b,a; ld "
	     "a,($FF91)");
	for (int i = 0; i < 8; i++)
		step();
	EXPECT_EQ(io(0x90), 0x5A);
	EXPECT_EQ(io(0x91), 0xA5);
	EXPECT_EQ(cpu.BC >> 8, 0x5A);
	EXPECT_EQ(reg_a(), 0xA5);
}

// Code in high RAM reads through a window of its own, for instructions
// that start below 0xFFFD; the last two bytes go through copies. At the top
// of high RAM (the last jump at 0xFFFD, a three-byte operand up to 0xFFFC),
// at its start or in work RAM, the same code (a loop with calls, a patch of
// its own next instruction) takes the same time and leaves the same
// registers, step by step or in one run.
TEST_F(CpuExec, CodeInHighRamRunsAsInWorkRam)
{
	const std::string text = R"(
		ld bc,$0400
	loop:
		call double
		dec b
		jr nz,loop
		ld hl,patch
		ld (hl),$0C
	patch:
		inc b
		jr last
	double:
		add a,a
		inc a
		ret
	done:
		halt
	last:
		ld de,$1234
		jr done
	)";
	auto run = [&](int origin, bool by_steps) {
		cpu_reset();
		cpu.lcdc = 1 << 30;
		sm83_code code = sm83_assemble(text, origin);
		for (std::size_t i = 0; i < code.bytes.size(); i++) {
			int addr = origin + static_cast<int>(i);
			if (addr >= 0xFF00)
				ram.hi[addr & 0xFF] = code.bytes[i];
			else
				memory.at(addr) = code.bytes[i];
		}
		cpu.PC = static_cast<uint16_t>(origin);
		cpu.SP = 0xD000;
		ram.hi[reg::IE] = 0;
		int units = 0;
		if (by_steps) {
			while (!cpu.halt)
				units += step();
		} else {
			cpu_emulate(1000); // one run as far as the HALT
		}
		EXPECT_TRUE(cpu.halt) << std::hex << origin;
		return std::vector<int>{units, cpu.AF, cpu.BC, cpu.DE, cpu.SP, cpu.PC - origin};
	};
	int top = 0xFFFF - static_cast<int>(sm83_assemble(text, 0).bytes.size());
	for (bool by_steps : {true, false}) {
		std::vector<int> in_work_ram = run(0xC100, by_steps);
		EXPECT_EQ(in_work_ram[2] & 0xFF, 1); // the patched INC C ran
		EXPECT_EQ(run(top, by_steps), in_work_ram) << by_steps;
		EXPECT_EQ(run(0xFF80, by_steps), in_work_ram) << by_steps;
	}
}

// The program counter has 16 bits: after an instruction in IE (0xFFFF)
// the next one is read at 0x0000, from the page the read map names there.
// The write map's page 0 holds other code, so a fetch that strays past the
// read map's end shows.
TEST_F(CpuExec, ProgramCounterWrapsFromIeToZero)
{
	std::vector<uint8_t> elsewhere(0x1000, 0);
	elsewhere[0] = 0x3E; // ld a,$99
	elsewhere[1] = 0x99;
	mbc.wmap[0] = elsewhere.data();
	load("ld a,$42; halt", 0x0000);
	load("jp $FFFF");
	ram.hi[reg::IE] = 0x00; // NOP
	cpu_emulate(100);       // one run as far as the HALT
	EXPECT_TRUE(cpu.halt);
	EXPECT_EQ(reg_a(), 0x42);
	EXPECT_EQ(cpu.PC, 0x0003);
}

TEST_F(CpuExec, EveryOtherOpcodeIsValid)
{
	for (int op = 0; op < 256; op++) {
		if (std::find(invalid_opcodes.begin(), invalid_opcodes.end(), op) !=
		    invalid_opcodes.end())
			continue;
		cpu_reset();
		cpu.lcdc = 1 << 30;
		cpu.SP = 0xD000;
		cpu.HL = 0xC000;
		memory[0x150] = static_cast<uint8_t>(op);
		memory[0x151] = 0x00;
		memory[0x152] = 0xC0;
		cpu.PC = 0x150;
		EXPECT_GT(step(), 0) << op;
	}
}

TEST_F(CpuExecDeathTest, InvalidOpcodeEndsProgram)
{
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	for (int op : invalid_opcodes) {
		memory[0x1234] = static_cast<uint8_t>(op);
		cpu.PC = 0x1234;
		mbc.rombank = 3;
		char msg[80];
		std::snprintf(msg, sizeof msg,
		              "invalid opcode 0x%02X at address 0x1234, rombank = 3\n", op);
		EXPECT_EXIT(step(), ::testing::ExitedWithCode(1), msg);
	}
}
