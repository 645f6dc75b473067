// Register writes during mode 3: the line up to where a write takes effect
// keeps the old value, the rest shows the new one.
#include "video_fixture.h"

#include "cpu/cpu.h"

namespace
{
class Midline : public VideoTest
{
      protected:
	// Line ly in mode 2, its mode 3 then begun: the line drawn so far.
	static void enter_mode3(int ly)
	{
		cpu = {};
		ram.hi[reg::LY] = static_cast<uint8_t>(ly);
		ram.hi[reg::STAT] = 2;
		ppu.dot = 80;
		ppu.step = MODE3;
		cpu.lcdc = 0;
		lcdc_trans();
		ASSERT_EQ(ram.hi[reg::STAT] & 3, 3);
	}

	// The clocks at line dot d.
	static void at_dot(int d) { cpu.lcdc = (ppu.dot - d) / 2; }

	// Runs on to the next line's start, where the line is written out;
	// scan.line holds it until that line's mode 3.
	static void to_next_line()
	{
		for (int ly = ram.hi[reg::LY]; ram.hi[reg::LY] == ly;) {
			cpu.lcdc = 0;
			lcdc_trans();
		}
	}

	void SetUp() override
	{
		VideoTest::SetUp();
		shot_keep = 0;
	}
};

// The monochrome console shows a BGP write at line dot d from pixel d - 91
// on, without scroll or sprites: both palettes ORed at that pixel, the new
// one after it.
TEST_F(Midline, MonochromePaletteChangesAtTheOutputPixel)
{
	solid_tile(0, 1);
	struct write_case {
		int dot, first_pixel;
	};
	for (write_case c : {write_case{150, 59}, write_case{180, 89}, write_case{220, 129}}) {
		SCOPED_TRACE(c.dot);
		ram.hi[reg::BGP] = 0xE4;
		pal_dirty();
		enter_mode3(5);
		at_dot(c.dot);
		mem_write(0xFF47, 0x1B); // colour 1: shade 1, then 2
		to_next_line();
		for (int x = 0; x < c.first_pixel; x++)
			ASSERT_EQ(scan.line[x], FROZEN_BG + 1) << x;
		EXPECT_EQ(scan.line[c.first_pixel], FROZEN_BG + 3);
		for (int x = c.first_pixel + 1; x < LCD_W; x++)
			ASSERT_EQ(scan.line[x], FROZEN_BG + 2) << x;
	}
}

TEST_F(Midline, ScrollTakesEffectAtATileFetch)
{
	solid_tile(0, 1);
	solid_tile(1, 2);
	for (int c = 0; c < 32; c++)
		for (int r = 0; r < 32; r++)
			lcd.vram[0x1800 + 32 * r + c] = static_cast<uint8_t>(c & 1);
	ram.hi[reg::SCX] = 0;
	enter_mode3(5);
	at_dot(180);
	mem_write(0xFF43, 8); // one tile on: the columns swap
	EXPECT_EQ(ram.hi[reg::SCX], 8);
	to_next_line();
	// Drawn dot by dot, the line holds monochrome shades.
	auto shade = [](int colour) { return FROZEN_BG + (ram.hi[reg::BGP] >> 2 * colour & 3); };
	int x = 0;
	while (x < LCD_W && scan.line[x] == shade(1 + ((x >> 3) & 1)))
		x++;
	EXPECT_EQ(x % 8, 0);
	EXPECT_GT(x, 180 - 92); // not before the pixel being output
	for (int k = x; k < LCD_W; k++)
		ASSERT_EQ(scan.line[k], shade(1 + (((k >> 3) + 1) & 1))) << k;
}

// A window whose map at 0x9C00 is all tile 1, from the line's start;
// the background is tile 0, colour 0.
static void window_from_start(int winline)
{
	for (int i = 0; i < 1024; i++)
		lcd.vram[0x1C00 + i] = 1;
	ram.hi[reg::LCDC] = 0xF1;
	ram.hi[reg::BGP] = 0xE4;
	ram.hi[reg::WX] = 7;
	ram.hi[reg::WY] = 0;
	ppu.wintrig = 1;
	scan.winline = winline;
	pal_dirty();
}

TEST_F(Midline, WindowStartedAgainTakesItsNextRow)
{
	set_tile(1, [](int r, int) { return r & 3; }); // colour by row
	window_from_start(1);
	enter_mode3(5);
	at_dot(150);
	mem_write(0xFF40, 0xD1); // window off: the background goes on
	at_dot(170);
	mem_write(0xFF4B, 7 + 120);
	at_dot(174);
	mem_write(0xFF40, 0xF1); // on again, met at 120
	to_next_line();
	EXPECT_EQ(scan.line[0], FROZEN_WIN + 1); // row 1
	EXPECT_EQ(scan.line[100], FROZEN_BG + 0);
	EXPECT_EQ(scan.line[130], FROZEN_WIN + 2); // row 2
	EXPECT_EQ(scan.winline, 3);
}

TEST_F(Midline, WxMetAgainAtAWindowTileSlipsAPixelIn)
{
	set_tile(1, [](int, int c) { return c & 3; }); // colour by column
	window_from_start(0);
	enter_mode3(5);
	at_dot(110);
	mem_write(0xFF4B, 7 + 40); // met again where the sixth tile comes in
	to_next_line();
	EXPECT_EQ(scan.line[39], FROZEN_WIN + 3);
	EXPECT_EQ(scan.line[40], FROZEN_WIN + 0); // the pixel slipped in
	EXPECT_EQ(scan.line[41], FROZEN_WIN + 0); // and the tile from its start
	EXPECT_EQ(scan.line[42], FROZEN_WIN + 1);
}

TEST_F(Midline, WindowSwitchedOnInModeThreeMovesItsEnd)
{
	window_from_start(0);
	ram.hi[reg::LCDC] = 0xD1; // window off
	ram.hi[reg::WX] = 7 + 100;
	enter_mode3(5);
	EXPECT_EQ(ppu.m3end, 80 + 170);
	at_dot(120);
	mem_write(0xFF40, 0xF1); // on before the output reaches 100
	EXPECT_EQ(ppu.m3end, 80 + 170 + 6);
	cpu.lcdc = (ppu.m3end - 1 - 120) / 2;
	lcdc_trans();
	EXPECT_EQ(ram.hi[reg::STAT] & 3, 3); // a dot before the new end
	cpu.lcdc = 0;
	lcdc_trans();
	EXPECT_EQ(ram.hi[reg::STAT] & 3, 0);
}

TEST_F(Midline, WritesOutsideModeThreeChangeWholeLines)
{
	solid_tile(0, 1);
	ram.hi[reg::BGP] = 0xE4;
	pal_dirty();
	enter_mode3(5);
	cpu.lcdc = 0;
	lcdc_trans(); // mode 0
	at_dot(400);
	mem_write(0xFF47, 0x1B);
	cpu.lcdc = 0;
	lcdc_trans();
	for (int k = 0; k < LCD_W; k++)
		ASSERT_EQ(scan.line[k], 1) << k;
}
} // namespace
