// LCD controller timing: mode lengths, LY, the coincidence flag, LCD off.
#include "cpu/cpu.h"
#include "mem/mem.h"
#include "sys/sys.h"
#include "video/video.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
struct transition {
	long time; // units from the start of the run
	int ly;
	int mode;
};

class LcdTiming : public ::testing::Test
{
      protected:
	void SetUp() override
	{
		ram.hi.fill(0);
		hw = {};
		cpu = {};
		fb.active = 0; // nothing is drawn
	}

	// Line 0, mode 2, 40 units to go: where switching the LCD on leaves it.
	static void start_frame(int lcdc = 0x91)
	{
		ram.hi[reg::LCDC] = static_cast<uint8_t>(lcdc);
		ram.hi[reg::LY] = 0;
		ram.hi[reg::STAT] = 2;
		cpu.lcdc = 40;
	}

	// Spends each countdown exactly, so every call makes one step.
	static std::vector<transition> run(long units)
	{
		std::vector<transition> out;
		long t = 0;
		while (t + cpu.lcdc <= units) {
			t += cpu.lcdc;
			cpu.lcdc = 0;
			lcdc_trans();
			out.push_back({t, ram.hi[reg::LY], ram.hi[reg::STAT] & 3});
		}
		return out;
	}

	static int stat() { return ram.hi[reg::STAT]; }
};

TEST_F(LcdTiming, ResetValuesStartWithTheEndOfAnHBlank)
{
	ram.hi[reg::LCDC] = 0x91;
	cpu.lcdc = 40;
	auto steps = run(40);
	ASSERT_EQ(steps.size(), 1u);
	EXPECT_EQ(steps[0].ly, 1);
	EXPECT_EQ(steps[0].mode, 2);
	EXPECT_EQ(cpu.lcdc, 40);
}

TEST_F(LcdTiming, OvershootIsCarriedAndStepsRepeat)
{
	start_frame();
	cpu.lcdc = -130; // 170 units late: modes 2 and 3 end, then 126 - 170 + 228 left
	lcdc_trans();
	EXPECT_EQ(ram.hi[reg::LY], 0);
	EXPECT_EQ(stat() & 3, 0);
	EXPECT_EQ(cpu.lcdc, 40 + 86 + 102 - 170);
}

TEST_F(LcdTiming, LcdOffCyclesModesOnLineZero)
{
	ram.hi[reg::LCDC] = 0x11;
	ram.hi[reg::STAT] = 0;
	cpu.lcdc = 0;
	const int modes[] = {2, 3, 0, 2, 3, 0};
	const int adds[] = {40, 86, 102, 40, 86, 102};
	for (int i = 0; i < 6; i++) {
		cpu.lcdc = 0;
		lcdc_trans();
		EXPECT_EQ(stat() & 3, modes[i]);
		EXPECT_EQ(cpu.lcdc, adds[i]);
		EXPECT_EQ(ram.hi[reg::LY], 0);
	}
	// One step per call even with time still owed.
	cpu.lcdc = -500;
	lcdc_trans();
	EXPECT_EQ(cpu.lcdc, -460);
	EXPECT_EQ(hw.ints, 0);
}

TEST_F(LcdTiming, LcdOffHdmaBlockMakesHBlankFree)
{
	ram.hi[reg::LCDC] = 0x11;
	ram.hi[reg::STAT] = 3;
	hw.hdma = 0x80;
	cpu.lcdc = 0;
	lcdc_trans();
	EXPECT_EQ(stat() & 3, 0);
	EXPECT_EQ(cpu.lcdc, 0);
}

TEST_F(LcdTiming, SwitchingTheLcdRestartsTheFrame)
{
	for (int value : {0x11, 0x91}) {
		start_frame(value ^ 0x80);
		run(228L * 100 + 50);
		lcdc_change(value);
		EXPECT_EQ(ram.hi[reg::LCDC], value);
		EXPECT_EQ(ram.hi[reg::LY], 0);
		EXPECT_EQ(stat() & 3, 2);
		EXPECT_EQ(cpu.lcdc, 40);
	}
	// Other bits change nothing else.
	start_frame();
	run(228L * 3 + 50);
	lcdc_change(0x93);
	EXPECT_EQ(ram.hi[reg::LY], 3);
	EXPECT_EQ(stat() & 3, 3);
}

TEST_F(LcdTiming, StatWriteKeepsModeAndFlag)
{
	ram.hi[reg::LCDC] = 0x91;
	ram.hi[reg::STAT] = 0x05;
	ram.hi[reg::LYC] = 0;
	stat_write(0xFF);
	EXPECT_EQ(stat(), 0x7D);
	stat_write(0x00);
	EXPECT_EQ(stat(), 0x05);
}
} // namespace
