#include "cpu_fixture.h"

#include "cpu/cpu_time.h"

#include <array>
#include <string>

namespace
{

class CpuTimers : public CpuFixture
{
      protected:
	static void nops(int n)
	{
		for (int i = 0; i < n; i++)
			step();
	}
};
using CpuIdle = CpuFixture;

// A program that ends in a HALT with nothing enabled, which idles for the
// rest of any budget.
std::string then_halt(int nop_count, const char *text)
{
	return "ds " + std::to_string(nop_count) + "\n" + text + "\nhalt";
}

struct idle_case {
	const char *what;
	int halt, ime, ie, iflag, tac, div, tima, lcdc, spd, max;
	int skipped, halt_after;
};

// clang-format off
const idle_case idle_cases[] = {
//        what                      halt ime ie    if    tac   div  tima  lcdc     spd max   skip  halt after
        {"lcd bounds the skip",     1,   1,  0x01, 0x00, 0x00, 0,   0x00, 500,     0,  2000, 500,  1},
        {"joypad does not bound",   1,   1,  0x10, 0x00, 0x00, 0,   0x00, 500,     0,  2000, 2000, 1},
        {"timer bounds the skip",   1,   1,  0x04, 0x00, 0x04, 100, 0xFE, 1 << 20, 0,  9999, 978,  0},
        {"timer at double speed",   1,   1,  0x04, 0x00, 0x04, 100, 0xFE, 1 << 20, 1,  9999, 488,  0},
        {"nearer of lcd and timer", 1,   1,  0x05, 0x00, 0x04, 100, 0xFE, 300,     0,  9999, 300,  1},
        {"timer stopped",           1,   1,  0x04, 0x00, 0x00, 100, 0xFE, 1 << 20, 0,  3000, 3000, 1},
        {"halted with IME 0",       1,   0,  0x10, 0x00, 0x00, 0,   0x00, 500,     0,  2000, 2000, 1},
        {"request already pending", 1,   1,  0x02, 0x03, 0x00, 0,   0x00, 500,     0,  2000, 0,    0},
        {"not halted",              0,   1,  0x10, 0x00, 0x00, 0,   0x00, 500,     0,  2000, 0,    0},
        {"overdue lcd event",       1,   1,  0x01, 0x00, 0x00, 0,   0x00, -5,      0,  2000, 2,    1},
        {"skip ends on a cycle",    1,   1,  0x01, 0x00, 0x00, 0,   0x00, 301,     0,  2000, 302,  1},
};
// clang-format on

} // namespace

TEST_F(CpuTimers, TimaCountsOverflowsAndReloads)
{
	ram.hi[reg::TAC] = 0x05;
	ram.hi[reg::TIMA] = 0xFE;
	ram.hi[reg::TMA] = 0xF0;
	load("ds 16");
	nops(3);
	EXPECT_EQ(io(reg::TIMA), 0xFE);
	nops(1);
	EXPECT_EQ(io(reg::TIMA), 0xFF);
	nops(4);
	EXPECT_EQ(io(reg::TIMA), 0x00); // for one cycle after the overflow
	EXPECT_EQ(io(reg::IF) & IF_TIMER, 0);
	nops(1);
	EXPECT_EQ(io(reg::TIMA), 0xF0);
	EXPECT_EQ(io(reg::IF) & IF_TIMER, IF_TIMER);
}

TEST_F(CpuTimers, OverflowInsideOneCall)
{
	for (int n : {8, 9}) {
		SetUp();
		ram.hi[reg::TAC] = 0x05;
		ram.hi[reg::TIMA] = 0xFE;
		ram.hi[reg::TMA] = 0xF0;
		load("ds 16");
		EXPECT_EQ(cpu_emulate(2 * n), 2 * n);
		EXPECT_EQ(io(reg::TIMA), n == 9 ? 0xF0 : 0x00) << n;
		EXPECT_EQ(io(reg::IF) & IF_TIMER, n == 9 ? IF_TIMER : 0) << n;
	}
}

TEST_F(CpuTimers, DividerStepsEvery64CyclesAtEitherSpeed)
{
	for (int spd : {0, 1}) {
		SetUp();
		cpu.spd = spd;
		load("ds 80");
		nops(63);
		EXPECT_EQ(io(reg::DIV), 0) << spd;
		nops(1);
		EXPECT_EQ(io(reg::DIV), 1) << spd;
		EXPECT_EQ(cpu.div, 0);
	}
}

TEST_F(CpuTimers, StoppedTimerNeverMoves)
{
	ram.hi[reg::TAC] = 0x03;
	ram.hi[reg::TIMA] = 0x42;
	load("ds 2000");
	cpu_emulate(4000);
	EXPECT_EQ(io(reg::TIMA), 0x42);
	EXPECT_GT(io(reg::DIV), 0);
}

TEST_F(CpuTimers, ManyOverflowsInOneSkipGiveOnePulse)
{
	ram.hi[reg::TAC] = 0x05;
	ram.hi[reg::TIMA] = 0xF0;
	ram.hi[reg::TMA] = 0xF0;
	ram.hi[reg::IE] = IF_PAD;
	cpu.halt = 1;
	EXPECT_EQ(cpu_idle(1000), 1000); // 125 steps, a period of 16
	EXPECT_EQ(io(reg::TIMA), 0xFD);
	EXPECT_EQ(io(reg::IF), IF_TIMER);
}

// A program reading DIV or TIMA in the middle of a long run sees them as
// of the machine cycle of its read.
TEST_F(CpuTimers, ReadsSeeExactClocks)
{
	struct read_case {
		int nops, tac;
		const char *text;
		int expect;
	};
	const read_case cases[] = {
	        {61, 0x00, "ldh a,($04)", 0},     {62, 0x00, "ldh a,($04)", 1},
	        {1, 0x05, "ldh a,($05)", 0},      {2, 0x05, "ldh a,($05)", 1},
	        {4, 0x05, "ld c,5; ld a,(c)", 1}, {5, 0x05, "ld c,5; ld a,(c)", 2},
	};
	for (const read_case &c : cases) {
		SetUp();
		ram.hi[reg::TAC] = static_cast<uint8_t>(c.tac);
		load(then_halt(c.nops, c.text));
		cpu_emulate(2000);
		EXPECT_EQ(reg_a(), c.expect) << c.nops << " " << c.text;
	}
}

// Writing DIV clears the whole counter: the write in cycle 3 of its LDH,
// the read 63 or 64 cycles later.
TEST_F(CpuTimers, DividerWriteClearsTheCounter)
{
	for (int n : {60, 61}) {
		SetUp();
		load(then_halt(32,
		               ("ldh ($04),a\nds " + std::to_string(n) + "\nldh a,($04)").c_str()));
		cpu_emulate(2000);
		EXPECT_EQ(reg_a(), n == 61 ? 1 : 0) << n;
	}
}

TEST_F(CpuIdle, SkipAmounts)
{
	for (const idle_case &c : idle_cases) {
		SetUp();
		cpu.halt = c.halt;
		cpu.IME = cpu.ima = c.ime;
		ram.hi[reg::IE] = static_cast<uint8_t>(c.ie);
		ram.hi[reg::IF] = static_cast<uint8_t>(c.iflag);
		ram.hi[reg::TAC] = static_cast<uint8_t>(c.tac);
		ram.hi[reg::TIMA] = static_cast<uint8_t>(c.tima);
		cpu.div = c.div;
		cpu.lcdc = c.lcdc;
		cpu.spd = c.spd;
		EXPECT_EQ(cpu_idle(c.max), c.skipped) << c.what;
		EXPECT_EQ(cpu.halt, c.halt_after) << c.what;
	}
}

TEST_F(CpuIdle, SkipEndsWithTheEvent)
{
	cpu.halt = 1;
	cpu.IME = 1;
	ram.hi[reg::IE] = IF_VBLANK;
	cpu.lcdc = 500;
	int snd = cpu.snd;
	EXPECT_EQ(cpu_idle(2000), 500);
	EXPECT_GT(cpu.lcdc, 0); // the LCD controller ran and set its next period
	EXPECT_EQ(cpu.snd - snd, 500);

	SetUp();
	cpu.halt = 1;
	cpu.IME = 1;
	ram.hi[reg::IE] = IF_TIMER;
	ram.hi[reg::TAC] = 0x04;
	ram.hi[reg::TIMA] = 0xFE;
	ram.hi[reg::TMA] = 0x80;
	cpu.div = 100;
	// Two edges of bit 9, then the reload as a machine cycle begins: the
	// processor wakes a cycle later.
	EXPECT_EQ(cpu_idle(9999), 978);
	EXPECT_EQ(io(reg::TIMA), 0x80);
	EXPECT_EQ(io(reg::DIV) << 8 | cpu.div, 2056);
	EXPECT_EQ(io(reg::IF), IF_TIMER);
}

TEST_F(CpuIdle, RunLoopCountsSkippedTime)
{
	load("halt");
	cpu.IME = cpu.ima = 1;
	ram.hi[reg::IE] = IF_PAD;
	EXPECT_EQ(cpu_emulate(2000), 2000);
	EXPECT_EQ(cpu.halt, 1);
	EXPECT_EQ(cpu.PC, 0x0151);
}

namespace
{

// One write at a chosen cycle, with the counter, TAC and TIMA set up.
struct edge_case {
	const char *what;
	int cgb, counter, tac, tima;
	int before;     // machine cycles before the write
	int reg, value; // -1: no write
	int after;      // machine cycles after it
	int tima_after, if_after;
};

// TMA is 0x80; with TAC 5 the counter's bit 3 falls every 4 cycles, and a
// counter at 0x0C overflows a TIMA of 0xFF in the first cycle.
// clang-format off
const edge_case edge_cases[] = {
//        what                                   cgb counter tac   tima  before reg        value after tima  IF
        {"DIV write with the bit set counts",     0,  0x0008, 0x05, 0x10, 0,     reg::DIV,  0,    0,    0x11, 0},
        {"DIV write with the bit clear does not", 0,  0x0004, 0x05, 0x10, 0,     reg::DIV,  0,    0,    0x10, 0},
        {"DIV write with the timer off",          0,  0x0008, 0x01, 0x10, 0,     reg::DIV,  0,    0,    0x10, 0},
        {"turning off with the bit set counts",   0,  0x0008, 0x05, 0x10, 0,     reg::TAC,  0x01, 0,    0x11, 0},
        {"but not on the colour console",         1,  0x0008, 0x05, 0x10, 0,     reg::TAC,  0x01, 0,    0x10, 0},
        {"select from a set bit to a clear one",  0,  0x0008, 0x05, 0x10, 0,     reg::TAC,  0x04, 0,    0x11, 0},
        {"the same on the colour console",        1,  0x0008, 0x05, 0x10, 0,     reg::TAC,  0x04, 0,    0x11, 0},
        {"turning on never counts",               0,  0x0008, 0x01, 0x10, 0,     reg::TAC,  0x05, 0,    0x10, 0},
        {"0x00 for a cycle after the overflow",   0,  0x000C, 0x05, 0xFF, 1,     -1,        0,    0,    0x00, 0},
        {"then TMA and the request",              0,  0x000C, 0x05, 0xFF, 2,     -1,        0,    0,    0x80, IF_TIMER},
        {"TIMA write in that cycle cancels both", 0,  0x000C, 0x05, 0xFF, 1,     reg::TIMA, 0x42, 1,    0x42, 0},
        {"TIMA write in the reload cycle is lost",0,  0x000C, 0x05, 0xFF, 2,     reg::TIMA, 0x42, 1,    0x80, IF_TIMER},
        {"TMA write before the reload is used",   0,  0x000C, 0x05, 0xFF, 1,     reg::TMA,  0x33, 1,    0x33, IF_TIMER},
        {"TMA write in the reload cycle reaches TIMA",
                                                  0,  0x000C, 0x05, 0xFF, 2,     reg::TMA,  0x33, 1,    0x33, IF_TIMER},
        {"overflow by a DIV write",               0,  0x0008, 0x05, 0xFF, 0,     reg::DIV,  0,    1,    0x80, IF_TIMER},
};
// clang-format on

} // namespace

TEST_F(CpuTimers, EdgeCases)
{
	for (const edge_case &c : edge_cases) {
		SCOPED_TRACE(c.what);
		SetUp();
		hw.cgb = c.cgb;
		ram.hi[reg::DIV] = static_cast<uint8_t>(c.counter >> 8);
		cpu.div = c.counter & 0xFF;
		ram.hi[reg::TAC] = static_cast<uint8_t>(c.tac);
		ram.hi[reg::TIMA] = static_cast<uint8_t>(c.tima);
		ram.hi[reg::TMA] = 0x80;
		sm83::tick(c.before);
		if (c.reg >= 0)
			mem_write(0xFF00 + c.reg, c.value);
		sm83::tick(c.after);
		EXPECT_EQ(io(reg::TIMA), c.tima_after);
		EXPECT_EQ(io(reg::IF) & IF_TIMER, c.if_after);
	}
}

// The time before a write may reach the timer in one flush or in many: a
// write anywhere in the window of an overflow and its reload leaves the
// same TIMA, TMA and request either way.
TEST_F(CpuTimers, ReloadWindowAlikeInOneStepOrCycleByCycle)
{
	struct write {
		int reg, value; // -1: none
	};
	for (int counter : {0x0008, 0x000C})
		for (write w : {write{-1, 0}, write{reg::TIMA, 0x42}, write{reg::TMA, 0x33}})
			for (int before = 0; before <= 7; before++) {
				SCOPED_TRACE(testing::Message() << "counter " << counter << " reg "
				                                << w.reg << " before " << before);
				auto run = [&](bool by_cycles) {
					SetUp();
					ram.hi[reg::DIV] = static_cast<uint8_t>(counter >> 8);
					cpu.div = counter & 0xFF;
					ram.hi[reg::TAC] = 0x05;
					ram.hi[reg::TIMA] = 0xFF;
					ram.hi[reg::TMA] = 0x80;
					if (by_cycles)
						for (int i = 0; i < before; i++)
							sm83::tick(1);
					else
						sm83::tick(before);
					if (w.reg >= 0)
						mem_write(0xFF00 + w.reg, w.value);
					sm83::tick(1);
					return std::array<int, 3>{io(reg::TIMA), io(reg::TMA),
					                          io(reg::IF) & IF_TIMER};
				};
				EXPECT_EQ(run(true), run(false));
			}
}

// A transfer with the internal clock shifts at the falling edges of the
// divider counter's bit 8, or bit 3 with the colour console's fast bit:
// eight edges after the start it ends with its request.
TEST_F(CpuTimers, SerialClockFromTheDivider)
{
	struct {
		const char *what;
		int cgb, sc, counter, cycles;
	} cases[] = {
	        {"8192 Hz", 0, 0x81, 0x0000, 1024},
	        {"first edge near", 0, 0x81, 0x01FC, 1 + 7 * 128},
	        {"fast bit on colour", 1, 0x83, 0x0000, 32},
	        {"fast bit ignored on monochrome", 0, 0x83, 0x0000, 1024},
	};
	for (auto c : cases) {
		SCOPED_TRACE(c.what);
		SetUp();
		hw.cgb = c.cgb;
		ram.hi[reg::DIV] = static_cast<uint8_t>(c.counter >> 8);
		cpu.div = c.counter & 0xFF;
		mem_write(0xFF01, 0x55);
		mem_write(0xFF02, c.sc);
		sm83::tick(c.cycles - 1);
		EXPECT_EQ(io(reg::SC) & 0x80, 0x80);
		EXPECT_EQ(io(reg::IF) & IF_SERIAL, 0);
		sm83::tick(1);
		EXPECT_EQ(io(reg::SC) & 0x80, 0);
		EXPECT_EQ(io(reg::SB), 0xFF);
		EXPECT_EQ(io(reg::IF) & IF_SERIAL, IF_SERIAL);
	}
}
