#include "cpu_fixture.h"

namespace
{

using CpuReset = CpuFixture;
using CpuInterrupt = CpuFixture;
using CpuHalt = CpuFixture;
using CpuStop = CpuFixture;

struct reset_case {
	const char *what;
	int cgb, gba, checksum;
	uint16_t af, bc, de, hl;
	int counter; // the divider counter
};

// The registers the start-up program of each console leaves.
const reset_case reset_cases[] = {
        {"monochrome", 0, 0, 0x3C, 0x01B0, 0x0013, 0x00D8, 0x014D, 0xABCC},
        {"monochrome, header checksum 0", 0, 0, 0x00, 0x0180, 0x0013, 0x00D8, 0x014D, 0xABCC},
        {"colour", 1, 0, 0x3C, 0x1180, 0x0000, 0xFF56, 0x000D, 0},
        {"colour, header checksum 0", 1, 0, 0x00, 0x1180, 0x0000, 0xFF56, 0x000D, 0},
        {"later handheld", 1, 1, 0x3C, 0x1100, 0x0100, 0xFF56, 0x000D, 0},
};

} // namespace

TEST_F(CpuReset, PowerOnValuesByMode)
{
	for (const reset_case &c : reset_cases) {
		SCOPED_TRACE(c.what);
		cpu = {};
		cpu.snd = 77;
		cpu.IME = cpu.ima = cpu.halt = cpu.spd = 1;
		hw.cgb = c.cgb;
		hw.gba = c.gba;
		rom.bank.assign(0x8000, 0);
		rom.bank[0x14D] = static_cast<uint8_t>(c.checksum);
		cpu_reset();
		EXPECT_EQ(cpu.AF, c.af);
		EXPECT_EQ(cpu.BC, c.bc);
		EXPECT_EQ(cpu.DE, c.de);
		EXPECT_EQ(cpu.HL, c.hl);
		EXPECT_EQ(cpu.PC, 0x0100);
		EXPECT_EQ(cpu.SP, 0xFFFE);
		EXPECT_EQ(cpu.IME | cpu.ima | cpu.spd | cpu.halt | cpu.reload, 0);
		EXPECT_EQ(io(reg::DIV) << 8 | cpu.div, c.counter);
		EXPECT_EQ(cpu.snd, 77);
	}
	rom.bank.clear();
	hw.cgb = hw.gba = 0;
	cpu_reset();
	EXPECT_EQ(cpu.AF, 0x01B0) << "no cartridge image";
}

TEST_F(CpuInterrupt, LowestRequestIsTakenAndItsFirstInstructionRuns)
{
	load("nop");
	memory[0x48] = 0x06; // ld b,$42
	memory[0x49] = 0x42;
	cpu.SP = 0xD000;
	cpu.IME = cpu.ima = 1;
	ram.hi[reg::IF] = 0x06;
	ram.hi[reg::IE] = 0x1F;
	EXPECT_EQ(step(), 14); // the entry's 5 cycles, then the handler's instruction
	EXPECT_EQ(cpu.PC, 0x004A);
	EXPECT_EQ(cpu.BC >> 8, 0x42);
	EXPECT_EQ(io(reg::IF), 0x04);
	EXPECT_EQ(cpu.IME, 0);
	EXPECT_EQ(cpu.SP, 0xCFFE);
	EXPECT_EQ(memory[0xCFFE], 0x50);
	EXPECT_EQ(memory[0xCFFF], 0x01);
}

TEST_F(CpuInterrupt, EnableTakesEffectAfterTheNextInstruction)
{
	load("ei; nop; nop");
	cpu.SP = 0xD000;
	ram.hi[reg::IF] = 0x01;
	ram.hi[reg::IE] = 0x01;
	step();
	step();
	EXPECT_EQ(cpu.PC, 0x0152);
	EXPECT_EQ(io(reg::IF), 0x01);
	step();
	EXPECT_EQ(cpu.PC, 0x0041);
	EXPECT_EQ(io(reg::IF), 0x00);
}

TEST_F(CpuInterrupt, EnableWithinOneLongRun)
{
	// The same order when the whole program runs in one call.
	load("ei; ld b,1; ld b,2");
	memory[0x40] = 0x76; // halt (IME is 0 in the handler)
	cpu.SP = 0xD000;
	ram.hi[reg::IF] = 0x01;
	ram.hi[reg::IE] = 0x01;
	cpu_emulate(100);
	EXPECT_EQ(cpu.BC >> 8, 1);
	EXPECT_EQ(cpu.PC, 0x0041);
}

TEST_F(CpuInterrupt, RetiTakesPendingRequestAtOnce)
{
	load("reti");
	cpu.SP = 0xCFFE;
	memory[0xCFFE] = 0x00;
	memory[0xCFFF] = 0x02;
	ram.hi[reg::IF] = 0x10;
	ram.hi[reg::IE] = 0x10;
	step();
	EXPECT_EQ(cpu.PC, 0x0200);
	EXPECT_EQ(cpu.IME, 1);
	step();
	EXPECT_EQ(cpu.PC, 0x0061);
	EXPECT_EQ(memory[0xCFFE], 0x00);
	EXPECT_EQ(memory[0xCFFF], 0x02);
}

TEST_F(CpuInterrupt, DisableClearsEnableAndPending)
{
	load("ei; di; nop");
	ram.hi[reg::IF] = 0x01;
	ram.hi[reg::IE] = 0x01;
	cpu_emulate(6);
	EXPECT_EQ(cpu.PC, 0x0153);
	EXPECT_EQ(cpu.IME | cpu.ima, 0);
}

// The return address straddles the top of memory, both bytes through the
// bus. The request is chosen after the high byte is pushed: a high byte
// into IE that clears the request's bit sends PC to 0x0000; a low byte
// into IE comes too late to matter. The high byte to 0x0000 is a
// cartridge-controller write, which rebuilds the page maps from the ROM.
TEST_F(CpuInterrupt, PushIntoIeCancelsOnlyWithTheHighByte)
{
	struct {
		uint16_t sp;
		int ie_after, pc_after, if_after;
	} cases[] = {
	        {0x0000, 0x0A, 0x0001, 0x01}, // IE = 0x0A: no VBlank bit, PC 0x0000
	        {0x0001, 0x52, 0x0041, 0x00}, // IE = 0x52 after the vector was chosen
	};
	for (auto c : cases) {
		SCOPED_TRACE(c.sp);
		SetUp();
		rom.bank.assign(0x8000, 0x00);
		load("nop", 0x0A52);
		cpu.SP = c.sp;
		cpu.IME = cpu.ima = 1;
		ram.hi[reg::IF] = 0x01;
		ram.hi[reg::IE] = 0x01;
		step(); // the entry and one NOP
		EXPECT_EQ(cpu.SP, static_cast<uint16_t>(c.sp - 2));
		EXPECT_EQ(io(reg::IE), c.ie_after);
		EXPECT_EQ(cpu.PC, c.pc_after);
		EXPECT_EQ(io(reg::IF), c.if_after);
	}
}

TEST_F(CpuInterrupt, TimerRequestIsTakenAfterTheInstructionThatRaisedIt)
{
	// inc b + jr = 4 machine cycles, TIMA steps every 4: overflow at the
	// end of the second jr, the request a cycle later, in the third inc b.
	load("loop: inc b; jr loop");
	memory[0x50] = 0x76; // halt
	cpu.SP = 0xD000;
	cpu.IME = cpu.ima = 1;
	ram.hi[reg::IE] = IF_TIMER;
	ram.hi[reg::TAC] = 0x05;
	ram.hi[reg::TIMA] = 0xFE;
	ram.hi[reg::TMA] = 0x00;
	cpu_emulate(200);
	EXPECT_EQ(cpu.BC >> 8, 3);
	EXPECT_EQ(cpu.PC, 0x0051);
	EXPECT_EQ(memory[0xCFFE], 0x51); // back to the jr
}

TEST_F(CpuHalt, WaitsForEnabledRequestThenEntersHandler)
{
	load("halt; ld b,1");
	memory[0x50] = 0x0E; // ld c,$33
	memory[0x51] = 0x33;
	cpu.SP = 0xD000;
	cpu.IME = cpu.ima = 1;
	ram.hi[reg::IE] = IF_TIMER;
	ram.hi[reg::TAC] = 0x05;
	ram.hi[reg::TIMA] = 0xFF;
	step();
	EXPECT_EQ(cpu.halt, 1);
	// The reload comes 5 cycles after the HALT began, as a machine cycle
	// begins: the processor wakes a cycle later.
	EXPECT_EQ(cpu_idle(100), 10);
	EXPECT_EQ(cpu.halt, 0);
	step();
	EXPECT_EQ(cpu.BC, 0x0033);
	EXPECT_EQ(cpu.PC, 0x0052);
}

// With IME 0 the processor still waits, then goes on after the HALT
// without an interrupt entry; the request stays in IF, so a second HALT
// does not wait, and the byte after it is read twice: ld c,2 (0E 02)
// runs as ld c,$0E, then $02 (ld (bc),a).
TEST_F(CpuHalt, WithInterruptsDisabledWaitsAndContinues)
{
	load("halt; ld b,1; halt; ld c,2; stay: jr stay");
	cpu.SP = 0xD000;
	ram.hi[reg::IE] = IF_TIMER;
	ram.hi[reg::TAC] = 0x05;
	ram.hi[reg::TIMA] = 0xF0;
	EXPECT_EQ(cpu_emulate(50), 50);
	EXPECT_EQ(cpu.PC, 0x0151);
	EXPECT_EQ(cpu.halt, 1);
	cpu_emulate(100);
	EXPECT_EQ(cpu.BC, 0x010E);
	EXPECT_EQ(cpu.SP, 0xD000);
	EXPECT_EQ(io(reg::IF) & IF_TIMER, IF_TIMER);
	EXPECT_EQ(cpu.halt, 0);
}

// HALT with IME 0 and a request waiting does not stop; ld b,1 (06 01)
// runs as ld b,6, and the 01 starts the next instruction.
TEST_F(CpuHalt, WaitingRequestSkipsHaltAndRereadsTheNextByte)
{
	load("halt; ld b,1");
	ram.hi[reg::IF] = IF_SERIAL;
	ram.hi[reg::IE] = IF_SERIAL;
	EXPECT_EQ(step(), 6); // the HALT and, at once, the instruction after it
	EXPECT_EQ(cpu.halt, 0);
	EXPECT_EQ(cpu.BC >> 8, 6);
	EXPECT_EQ(cpu.PC, 0x0152);
}

TEST_F(CpuHalt, NothingEnabledIdlesThroughBudget)
{
	load("halt; ld b,1");
	step();
	EXPECT_EQ(cpu_emulate(5000), 5000);
	EXPECT_EQ(cpu.PC, 0x0151);
	EXPECT_EQ(cpu.halt, 1);
}

TEST_F(CpuStop, SwitchesSpeedWhenArmed)
{
	load("stop; stop; stop");
	ram.hi[reg::KEY1] = 0x01;
	EXPECT_EQ(step(), 1); // accounted at the new speed
	EXPECT_EQ(cpu.spd, 1);
	EXPECT_EQ(io(reg::KEY1), 0x80);
	EXPECT_EQ(cpu.PC, 0x0152);
	ram.hi[reg::KEY1] |= 0x01;
	EXPECT_EQ(step(), 2);
	EXPECT_EQ(cpu.spd, 0);
	EXPECT_EQ(io(reg::KEY1), 0x00);
	step();
	EXPECT_EQ(cpu.spd, 0);
	EXPECT_EQ(cpu.PC, 0x0156);
}

// STOP clears the divider counter, armed or not.
TEST_F(CpuStop, ClearsTheDivider)
{
	load("ds 70\nstop");
	for (int i = 0; i < 70; i++)
		step();
	EXPECT_EQ(io(reg::DIV), 1);
	step();
	EXPECT_EQ(io(reg::DIV) << 8 | cpu.div, 4); // the rest of the STOP's cycle
}
