// LCD controller timing: mode lengths to the dot, LY and the coincidence
// flag on every line, the one STAT line, LCD off and on, access blocking.
#include "cpu/cpu.h"
#include "mem/mem.h"
#include "sys/sys.h"
#include "video/lcd_defs.h"
#include "video/video.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
struct transition {
	long time; // units from the LCD's switching on
	int ly;
	int mode;
	int irq; // IF after the step
};

constexpr long LINE = 228, FRAME = 154 * LINE;

class LcdTiming : public ::testing::Test
{
      protected:
	void SetUp() override
	{
		ram.hi.fill(0);
		hw = {};
		cpu = {};
		ppu = {};
		lcd.oam.fill(0);
		oam_writes++;
		fb.active = 0; // nothing is drawn
		clock = 0;
	}

	static inline long clock;

	// Switches the LCD on with LCDC = lcdc; time 0 is the switch.
	static void switch_on(int lcdc = 0x91)
	{
		ram.hi[reg::LCDC] = static_cast<uint8_t>(lcdc & 0x7F);
		cpu.lcdc = LINE;
		lcdc_change(lcdc);
		clock = 0;
	}

	// Runs to the time until, spending each countdown exactly so that
	// every call makes one step.
	static std::vector<transition> run(long until)
	{
		std::vector<transition> out;
		long &t = clock;
		while (t + cpu.lcdc <= until) {
			t += cpu.lcdc;
			cpu.lcdc = 0;
			lcdc_trans();
			out.push_back({t, ram.hi[reg::LY], ram.hi[reg::STAT] & 3, ram.hi[reg::IF]});
		}
		return out;
	}

	// Runs to the time at, which may fall between two steps.
	static void run_to(long at)
	{
		run(at);
		cpu.lcdc -= static_cast<int32_t>(at - clock);
		clock = at;
	}

	// The time of the first step to (ly, mode) at or after from, or -1.
	static long when(const std::vector<transition> &steps, int ly, int mode, long from = 0)
	{
		for (const auto &s : steps)
			if (s.time >= from && s.ly == ly && s.mode == mode)
				return s.time;
		return -1;
	}

	static int stat() { return ram.hi[reg::STAT]; }
};

TEST_F(LcdTiming, FrameHasTheConsolesModeLengths)
{
	switch_on();
	EXPECT_EQ(stat() & 3, 0); // the first line has no mode 2
	auto steps = run(2 * FRAME);
	EXPECT_EQ(when(steps, 0, 3), 40);
	EXPECT_EQ(when(steps, 0, 0), 126); // 172 dots of mode 3 on the first line
	// A line's start comes 2 dots early, in the unit before it: at normal
	// speed only a halted processor can tell.
	for (int ly = 1; ly < LCD_H; ly++) {
		long base = LINE * ly;
		ASSERT_EQ(when(steps, ly, 2), base - 1) << ly;
		ASSERT_EQ(when(steps, ly, 3), base + 40) << ly;
		ASSERT_EQ(when(steps, ly, 0), base + 125) << ly; // 170 on the others
	}
	EXPECT_EQ(when(steps, LCD_H, 1), LINE * LCD_H - 1); // VBlank with line 144
	EXPECT_EQ(when(steps, 153, 1), LINE * 153 - 1);
	EXPECT_EQ(when(steps, 0, 1), LINE * 153 + 2);        // LY reads 0 after 4 dots
	EXPECT_EQ(when(steps, 0, 0, LINE * 153), FRAME - 2); // mode 0 for its last 4
	EXPECT_EQ(when(steps, 0, 2), FRAME - 1);             // and the next frame has mode 2
	EXPECT_EQ(when(steps, 0, 3, FRAME), FRAME + 40);
}

// Mode 3 lasts 170 dots and grows with the discarded scroll pixels, the
// window's start and each sprite: 6 dots, and the wait for the background
// fetch under way once per tile (11 dots at X 0, 5 - X more left of the
// screen); on a line with sprites mode 0 then comes a dot earlier.
TEST_F(LcdTiming, ModeThreeLength)
{
	struct {
		int scx, wx;         // WX 255: no window
		std::vector<int> xs; // sprites on line 1
		int dots;            // mode 3
	} const table[] = {
	        {0, 255, {}, 170},        {3, 255, {}, 173},     {7, 255, {}, 177},
	        {0, 7, {}, 176},          {5, 50, {}, 181},      {0, 255, {8}, 180},
	        {0, 255, {0}, 180},       {0, 255, {8, 9}, 186}, {0, 255, {8, 16}, 191},
	        {0, 255, {13}, 175},      {2, 255, {8}, 180},    {0, 255, {170}, 170},
	        {0, 255, {8, 8, 8}, 192}, {0, 255, {3}, 177},    {0, 255, {0, 0}, 186},
	};
	for (const auto &row : table) {
		SetUp();
		for (size_t i = 0; i < row.xs.size(); i++) {
			lcd.oam[4 * i] = 16; // lines 0-7
			lcd.oam[4 * i + 1] = static_cast<uint8_t>(row.xs[i]);
		}
		oam_writes++;
		ram.hi[reg::SCX] = static_cast<uint8_t>(row.scx);
		ram.hi[reg::WX] = static_cast<uint8_t>(row.wx);
		switch_on(0xB3);
		auto steps = run(3 * LINE);
		long start = when(steps, 1, 3), end = when(steps, 1, 0);
		// Events fall on the unit holding their dot.
		EXPECT_EQ(end - start, (80 + row.dots + 1) / 2 - 40)
		        << "scx " << row.scx << " wx " << row.wx << " sprites " << row.xs.size();
	}
}

// The OAM scan reads OAM as 0xFF while OAM DMA copies: a line whose scan
// meets it finds no sprites, and its mode 3 has no sprite's dots.
TEST_F(LcdTiming, ScanDuringOamDmaFindsNoSprites)
{
	for (bool dma : {false, true}) {
		SetUp();
		lcd.oam[0] = 16; // a sprite on lines 0-7 at X 0
		lcd.oam[1] = 8;
		oam_writes++;
		switch_on(0x93);
		run(LINE * 2 - 10);
		hw.dmaleft = dma ? 100 : 0; // copying through line 2's scan
		auto steps = run(LINE * 3);
		int dots = dma ? 170 : 180;
		EXPECT_EQ(when(steps, 2, 0) - when(steps, 2, 3), (80 + dots + 1) / 2 - 40) << dma;
	}
}

TEST_F(LcdTiming, CoincidenceOnEveryLine)
{
	struct {
		int lyc;
		long at;  // time of the check
		bool set; // STAT bit 2 there
	} const table[] = {
	        {0, 1, true},                // compared at once when switched on
	        {5, LINE * 5 + 1, true},     //
	        {5, LINE * 6 + 1, false},    //
	        {150, LINE * 150 + 1, true}, // VBlank lines match too
	        {153, LINE * 153 + 1, true}, // for the first 4 dots of line 153
	        {153, LINE * 153 + 3, false},
	        {0, LINE * 153 + 3, false}, // then nothing for 4 dots
	        {0, LINE * 153 + 4, true},  // then LY 0 matches through line 0
	        {0, FRAME + 100, true},
	        {0, FRAME + LINE, false},
	};
	for (const auto &row : table) {
		SetUp();
		ram.hi[reg::LYC] = static_cast<uint8_t>(row.lyc);
		switch_on();
		run(row.at);
		EXPECT_EQ((stat() & 4) != 0, row.set) << "LYC " << row.lyc << " at " << row.at;
	}
}

TEST_F(LcdTiming, LcdOffHoldsLyAndModeZero)
{
	ram.hi[reg::LCDC] = 0x91;
	ram.hi[reg::STAT] = 0x78;
	switch_on();
	run(LINE * 50 + 60);
	lcdc_change(0x11);
	EXPECT_EQ(ram.hi[reg::LY], 0);
	EXPECT_EQ(stat() & 7, 0);
	EXPECT_EQ(hw.ints, 0);
	ram.hi[reg::IF] = 0;
	for (int i = 0; i < 400; i++) {
		cpu.lcdc = 0;
		lcdc_trans();
		ASSERT_EQ(stat() & 3, 0);
		ASSERT_EQ(ram.hi[reg::LY], 0);
		ASSERT_GT(cpu.lcdc, 0);
		ASSERT_LE(cpu.lcdc, LINE);
	}
	EXPECT_EQ(ram.hi[reg::IF], 0);
	// An HBlank DMA goes on a block a unit.
	hw.hdma = 0x81;
	cpu.lcdc = 0;
	lcdc_trans();
	EXPECT_EQ(hw.hdma, 0x80);
	EXPECT_EQ(cpu.lcdc, 1);
}

TEST_F(LcdTiming, OtherLcdcBitsKeepThePlace)
{
	switch_on();
	run(LINE * 3 + 50);
	lcdc_change(0x93);
	EXPECT_EQ(ram.hi[reg::LY], 3);
	EXPECT_EQ(stat() & 3, 3);
}

TEST_F(LcdTiming, VBlankRequestOncePerFrame)
{
	switch_on();
	auto steps = run(2 * FRAME + 1);
	int requests = 0;
	long first = -1;
	for (size_t i = 1; i < steps.size(); i++)
		if ((steps[i].irq & IF_VBLANK) && !(steps[i - 1].irq & IF_VBLANK)) {
			requests++;
			if (first < 0)
				first = steps[i].time;
			ram.hi[reg::IF] = 0;
		}
	EXPECT_EQ(first, LINE * LCD_H - 1);
	EXPECT_GE(requests, 1);
}

// The enabled conditions make one line; only its rising edge requests.
TEST_F(LcdTiming, StatLine)
{
	struct {
		int stat;  // enable bits
		int lyc;   //
		long from; // IF cleared here
		long to;   // and looked at here
		bool raised;
	} const table[] = {
	        {0x08, 255, LINE * 5 + 100, LINE * 5 + 130, true},   // mode 0
	        {0x20, 255, LINE * 5 + 130, LINE * 6 - 3, false},    // mode 2: a pulse
	        {0x20, 255, LINE * 5 + 130, LINE * 6 - 2, true},     // 4 dots before the line
	        {0x20, 255, LINE * 6 + 1, LINE * 6 + 39, false},     // and no level
	        {0x10, 255, LINE * 143 + 130, LINE * 144 + 3, true}, // mode 1
	        {0x20, 255, LINE * 143 + 130, LINE * 144 - 2, true}, // line 144 has one too
	        {0x20, 255, LINE * 153 + 130, FRAME - 1, false},     // line 0's at its start
	        {0x20, 255, LINE * 153 + 130, FRAME, true},          //
	        {0x00, 255, 0, FRAME, false},                        //
	        {0x40, 150, LINE * 149 + 1, LINE * 150 + 1, true},   // LYC in VBlank
	        {0x40, 153, LINE * 152 + 1, LINE * 153 + 1, true},   //
	        {0x48, 6, LINE * 5 + 130, LINE * 6 + 10, false},     // HBlank blocks LYC
	        {0x48, 6, LINE * 6 + 100, LINE * 6 + 130, false},    // and LYC blocks HBlank
	        {0x08, 6, LINE * 6 + 100, LINE * 6 + 130, true},     //
	        {0x50, 0, LINE * 144 + 3, FRAME - 1, false},         // high through VBlank
	};
	for (const auto &row : table) {
		SetUp();
		ram.hi[reg::STAT] = static_cast<uint8_t>(row.stat);
		ram.hi[reg::LYC] = static_cast<uint8_t>(row.lyc);
		switch_on();
		run(row.from);
		ram.hi[reg::IF] = 0;
		run(row.to);
		EXPECT_EQ((ram.hi[reg::IF] & IF_STAT) != 0, row.raised)
		        << "stat " << row.stat << " lyc " << row.lyc << " from " << row.from;
	}
}

// After every step the coincidence flag and the STAT line stand as a full
// comparison leaves them, whichever conditions are enabled.
TEST_F(LcdTiming, FlagAndLineAfterEveryStep)
{
	for (int enable = 0; enable <= 0x78; enable += 8) {
		for (int lyc : {0, 7, 144, 153, 200}) {
			SetUp();
			ram.hi[reg::STAT] = static_cast<uint8_t>(enable);
			ram.hi[reg::LYC] = static_cast<uint8_t>(lyc);
			switch_on();
			for (long t = cpu.lcdc; t < 3 * FRAME; t += cpu.lcdc) {
				cpu.lcdc = 0;
				lcdc_trans();
				int mode = stat() & 3;
				long unit = t % FRAME % LINE, line = t % FRAME / LINE;
				// Line 153 compares nothing from its dot 4 to its dot 8.
				bool flag = ram.hi[reg::LY] == lyc &&
				            !(line == 153 && unit >= 2 && unit < 4);
				// The OAM scan's pulse: the last 4 dots of lines 0-143 and
				// the first 4 of line 0 after VBlank.
				bool pulse = (line < LCD_H && unit == LINE - 2) ||
				             (line == 0 && unit == 0 && t >= FRAME);
				bool up = (mode < 2 && (enable & (0x08 << mode))) ||
				          ((enable & 0x20) && pulse) || ((enable & 0x40) && flag);
				ASSERT_EQ((stat() & 0x04) != 0, flag)
				        << "enable " << enable << " lyc " << lyc << " at " << t;
				ASSERT_EQ((hw.ints & IF_STAT) != 0, up)
				        << "enable " << enable << " lyc " << lyc << " at " << t;
			}
		}
	}
}

// The monochrome console's STAT write acts as if every condition were
// enabled for a moment.
TEST_F(LcdTiming, StatWriteGlitch)
{
	struct {
		bool cgb;
		long at; // in line 5: mode 2, 3, 0
		int lyc;
		bool raised;
	} const table[] = {
	        {false, LINE * 5 + 10, 255, false}, // mode 2 is no level
	        {false, LINE * 5 + 60, 255, false}, {false, LINE * 5 + 60, 5, true},
	        {false, LINE * 5 + 150, 255, true}, {false, LINE * 150, 255, true},
	        {true, LINE * 5 + 150, 255, false}, {true, LINE * 5 + 60, 5, false},
	};
	for (const auto &row : table) {
		SetUp();
		hw.cgb = row.cgb;
		ram.hi[reg::LYC] = static_cast<uint8_t>(row.lyc);
		switch_on();
		run(row.at);
		ram.hi[reg::IF] = 0;
		stat_write(0);
		EXPECT_EQ((ram.hi[reg::IF] & IF_STAT) != 0, row.raised)
		        << row.cgb << " at " << row.at;
		EXPECT_EQ(hw.ints & IF_STAT, 0);
	}
	SetUp();
	ram.hi[reg::LCDC] = 0x11;
	stat_write(0);
	EXPECT_EQ(ram.hi[reg::IF], 0); // nothing with the LCD off
}

// The line the LCD is switched on in reads mode 0 until mode 3, but it is
// no HBlank: neither the switch nor a STAT write raises the line there.
TEST_F(LcdTiming, FirstLineBeforeModeThreeIsNoHBlank)
{
	ram.hi[reg::STAT] = 0x08;
	ram.hi[reg::LYC] = 255;
	switch_on();
	EXPECT_EQ(stat() & 3, 0);
	EXPECT_EQ(ram.hi[reg::IF] & IF_STAT, 0);
	run_to(30);
	stat_write(0x08);
	EXPECT_EQ(ram.hi[reg::IF] & IF_STAT, 0);
	run(130); // mode 0 after mode 3 is
	EXPECT_EQ(ram.hi[reg::IF] & IF_STAT, IF_STAT);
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

TEST_F(LcdTiming, VideoRamAndOamBlocking)
{
	// Reads are shut out a little before the mode bits change, writes
	// when they do; the OAM scan lets writes through in its last dots.
	struct {
		long at;
		bool vram_read, vram_write, oam_read, oam_write;
	} const table[] = {
	        {10, true, true, true, true},             // line 0 after switching on: no mode 2
	        {39, true, true, true, true},             // ... nor its early hold on video RAM
	        {LINE - 2, true, true, false, true},      // line 1's scan has begun
	        {LINE + 10, true, true, false, false},    // mode 2
	        {LINE + 39, false, true, false, true},    // mode 2's last dots
	        {LINE + 60, false, false, false, false},  // mode 3
	        {LINE + 150, true, true, true, true},     // mode 0
	        {LINE * 144 - 1, true, true, true, true}, // VBlank comes next
	        {LINE * 150, true, true, true, true},     // VBlank
	        {FRAME - 2, true, true, false, true},     // line 153's last 4 dots
	};
	for (const auto &row : table) {
		SetUp();
		switch_on();
		run_to(row.at);
		EXPECT_EQ(lcd_vram_open(), row.vram_read) << row.at;
		EXPECT_EQ(lcd_vram_writable(), row.vram_write) << row.at;
		EXPECT_EQ(lcd_oam_open(), row.oam_read) << row.at;
		EXPECT_EQ(lcd_oam_writable(), row.oam_write) << row.at;
	}
	lcdc_change(0x11);
	EXPECT_TRUE(lcd_vram_open() && lcd_oam_open());
	EXPECT_TRUE(lcd_vram_writable() && lcd_oam_writable());
}

TEST_F(LcdTiming, CoincidenceFlagReadsZeroWhileLyChanges)
{
	struct {
		long at;
		int ly;
		bool flag;
	} const table[] = {
	        {LINE - 3, 0, true},  // line 0, LY = LYC
	        {LINE - 1, 1, false}, // LY reads 1: no result yet
	        {LINE + 3, 1, false}, // line 1
	        {FRAME - 1, 0, true}, // line 153 reads 0 to its end
	        {FRAME + 3, 0, true}, // line 0 again
	};
	for (const auto &row : table) {
		SetUp();
		ram.hi[reg::LYC] = 0;
		switch_on();
		run_to(row.at);
		EXPECT_EQ(lcd_ly(), row.ly) << row.at;
		EXPECT_EQ((lcd_stat() & 4) != 0, row.flag) << row.at;
	}
}

// An LYC write matching the line compares at once, but not in the line's
// last 4 dots, where LY already reads the next line.
TEST_F(LcdTiming, LycWriteComparesButNotInTheLinesLastDots)
{
	for (long at : {LINE * 2 - 4, LINE * 2 - 2}) {
		SetUp();
		ram.hi[reg::STAT] = 0x40;
		ram.hi[reg::LYC] = 255;
		switch_on();
		run_to(at);
		ram.hi[reg::IF] = 0;
		ram.hi[reg::LYC] = 1;
		stat_trigger();
		EXPECT_EQ((ram.hi[reg::IF] & IF_STAT) != 0, at == LINE * 2 - 4) << at;
	}
}

TEST_F(LcdTiming, SwitchingOffLowersVBlankLine)
{
	switch_on();
	run(LINE * 150);
	ASSERT_EQ(hw.ints & IF_VBLANK, IF_VBLANK);
	lcdc_change(0x11);
	EXPECT_EQ(hw.ints, 0);
}

TEST_F(LcdTiming, SwitchedOffLcdKeepsCoincidenceAndStatLine)
{
	ram.hi[reg::LYC] = 0;
	ram.hi[reg::STAT] = 0x40;
	switch_on();
	ASSERT_EQ(stat() & 4, 4);
	ASSERT_EQ(hw.ints & IF_STAT, IF_STAT);
	lcdc_change(0x11);
	ram.hi[reg::LYC] = 5;
	stat_trigger();
	stat_write(0x40);
	EXPECT_EQ(stat() & 4, 4); // nothing compares while off
	EXPECT_EQ(hw.ints & IF_STAT, IF_STAT);
	ram.hi[reg::IF] = 0;
	switch_on();
	EXPECT_EQ(stat() & 4, 0); // compared at once
	EXPECT_EQ(hw.ints & IF_STAT, 0);
	ram.hi[reg::LYC] = 0;
	lcdc_change(0x11);
	switch_on();
	EXPECT_EQ(ram.hi[reg::IF] & IF_STAT, IF_STAT); // the line rose again
}

TEST_F(LcdTiming, WindowConditionFromWyMatch)
{
	ram.hi[reg::WY] = 20;
	switch_on();
	run(LINE * 19 + 10);
	EXPECT_EQ(ppu.wintrig, 0);
	run(LINE * 20 + 10);
	EXPECT_EQ(ppu.wintrig, 1);
	ram.hi[reg::WY] = 0; // stays true to VBlank
	run(LINE * 100);
	EXPECT_EQ(ppu.wintrig, 1);
	run(LINE * 145);
	EXPECT_EQ(ppu.wintrig, 0);
}

// LY as read: the next line's number for the last 4 dots of a line, but
// not from line 153 (it reads 0 there already).
TEST_F(LcdTiming, LyReadsTheNextLineJustBeforeIt)
{
	switch_on();
	run_to(LINE * 6 - 3);
	EXPECT_EQ(lcd_ly(), 5);
	run_to(LINE * 6 - 2); // 4 dots before line 6
	EXPECT_EQ(lcd_ly(), 6);
	EXPECT_EQ(ram.hi[reg::LY], 5);
	run_to(FRAME - 1);
	EXPECT_EQ(lcd_ly(), 0);
	lcdc_change(0x11);
	EXPECT_EQ(lcd_ly(), 0);
}
} // namespace
