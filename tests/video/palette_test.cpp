// DMG colour tables, CGB palette memory, the colour filter and the host
// values of colour indexes for each kind of frame buffer.
#include "video_fixture.h"

namespace
{
class Palettes : public VideoTest
{
      protected:
	void TearDown() override { vid_init(); }

	// A CGB colour at index i through the palette memory.
	static void cgb_colour(int i, int c)
	{
		pal_write(2 * i, c & 0xFF);
		pal_write(2 * i + 1, c >> 8);
	}

	static void describe(int pixbytes, std::array<fb_channel, 4> chan)
	{
		fb.pixbytes = pixbytes;
		fb.chan = chan;
		fb.paletted = 0;
		fb.yuvmode = 0;
	}
};

constexpr std::array<fb_channel, 4> RGB888 = {{{16, 0}, {8, 0}, {0, 0}, {0, 0}}};

TEST_F(Palettes, DmgDefaultsThroughBgp)
{
	mem_write(0xFF47, 0xE4);
	const uint32_t want[4] = {0xE7D69C, 0xB5A56B, 0x7B7363, 0x393929};
	for (int i = 0; i < 4; i++) {
		EXPECT_EQ(scan.pal32[i], want[i]) << i;
		EXPECT_EQ(scan.pal32[4 + i], want[i]) << i; // window, same table
	}
	// The frame shows it.
	solid_tile(0, 2);
	draw(0);
	EXPECT_EQ(pixel(0, 0), 0x7B7363u);
}

TEST_F(Palettes, EachDmgRegisterHasItsTable)
{
	lcdcfg.dmg_bgp = {0x0000F8, 0, 0, 0};  // red
	lcdcfg.dmg_wndp = {0x00F800, 0, 0, 0}; // green
	lcdcfg.dmg_obp0 = {0xF80000, 0, 0, 0}; // blue
	lcdcfg.dmg_obp1 = {0xF8F8F8, 0, 0, 0}; // white
	mem_write(0xFF47, 0xFC);
	mem_write(0xFF48, 0xFC);
	mem_write(0xFF49, 0xFC);
	EXPECT_EQ(scan.pal32[0], 0xFF0000u);
	EXPECT_EQ(scan.pal32[4], 0x00FF00u);
	EXPECT_EQ(scan.pal32[32], 0x0000FFu);
	EXPECT_EQ(scan.pal32[36], 0xFFFFFFu);
	EXPECT_EQ(scan.pal32[1], 0u); // shade 3 of the table
	EXPECT_EQ(lcd.pal[0], 0x1F);
	EXPECT_EQ(lcd.pal[72 + 1], 0x7F);
}

TEST_F(Palettes, CgbIgnoresDmgRegisters)
{
	set_cgb(true);
	auto before = lcd.pal;
	pal_write_dmg(0, 0, 0x1B);
	mem_write(0xFF48, 0x1B);
	EXPECT_EQ(lcd.pal, before);
}

TEST_F(Palettes, CgbPaletteMemoryAutoIncrements)
{
	set_cgb(true);
	mem_write(0xFF68, 0x80 | 6); // BCPS: colour 3, auto-increment
	for (int v : {0x1F, 0x00, 0xE0, 0x03})
		mem_write(0xFF69, v);
	EXPECT_EQ(mem_read(0xFF68) & 0x3F, 10);
	EXPECT_EQ(scan.pal32[3], 0xFF0000u);
	EXPECT_EQ(scan.pal32[4], 0x00FF00u);
	mem_write(0xFF6A, 0x3E); // OCPS: colour 63 low byte, no increment
	mem_write(0xFF6B, 0x55);
	mem_write(0xFF6B, 0x00);
	EXPECT_EQ(mem_read(0xFF6A) & 0x3F, 0x3E);
	EXPECT_EQ(lcd.pal[126], 0x00);
	mem_write(0xFF6A, 0xBF); // the last byte, then wraps to the first
	mem_write(0xFF6B, 0x7C);
	mem_write(0xFF6B, 0x66);
	EXPECT_EQ(mem_read(0xFF6A) & 0x3F, 1);
	EXPECT_EQ(scan.pal32[63], 0x0000FFu);
	EXPECT_EQ(lcd.pal[64], 0x66);
}

TEST_F(Palettes, ColourFilter)
{
	struct {
		bool cgb;
		int colorfilter, filterdmg;
		uint32_t white, black;
	} const table[] = {
	        {true, 0, 0, 0xFFFFFF, 0x000000},
	        {true, 1, 0, 0xFEFEF9, 0x232328},
	        {false, 1, 0, 0xFFFFFF, 0x000000},
	        {false, 1, 1, 0xFEFEF9, 0x232328},
	};
	for (const auto &row : table) {
		lcdcfg.colorfilter = row.colorfilter;
		lcdcfg.filterdmg = row.filterdmg;
		lcdcfg.dmg_bgp = {0xFFFFFF, 0, 0, 0};
		set_cgb(row.cgb);
		if (row.cgb) {
			cgb_colour(0, 0x7FFF);
		} else {
			mem_write(0xFF47, 0x0C); // shade 0 white, shade 1 black
		}
		EXPECT_EQ(scan.pal32[0], row.white) << row.cgb << row.colorfilter << row.filterdmg;
		EXPECT_EQ(scan.pal32[1], row.black) << row.cgb << row.colorfilter << row.filterdmg;
	}
}

// Fades write the same few values again and again: each write still
// shows the colour filter and the frame buffer layout of its moment.
TEST_F(Palettes, RepeatedDmgValuesFollowTheSettings)
{
	lcdcfg.dmg_bgp = {0xFFFFFF, 0, 0, 0};
	describe(4, RGB888);
	mem_write(0xFF47, 0x0C); // index 1 black
	EXPECT_EQ(scan.pal32[1], 0x000000u);
	mem_write(0xFF47, 0x00); // all white
	lcdcfg.colorfilter = 1;
	lcdcfg.filterdmg = 1;
	mem_write(0xFF47, 0x0C);
	EXPECT_EQ(scan.pal32[1], 0x232328u); // black through the filter
	mem_write(0xFF47, 0x00);
	describe(2, {{{11, 3}, {5, 2}, {0, 3}, {0, 0}}});
	mem_write(0xFF47, 0x0C);
	EXPECT_EQ(scan.pal16[1], 0x2105u); // 0x23, 0x23, 0x28 as 5-6-5
	EXPECT_EQ(scan.pal32[1], 0x21052105u);
}

TEST_F(Palettes, HostValuesByPixelSize)
{
	// Colour index 0: red 31, green 16, blue 8 -> 255, 132, 66.
	struct {
		int pixbytes;
		std::array<fb_channel, 4> chan;
		uint32_t v8, v16, v32;
	} const table[] = {
	        {1, {{{0, 5}, {3, 5}, {6, 6}, {0, 0}}}, 0x67, 0x6767, 0x67676767},
	        {2, {{{11, 3}, {5, 2}, {0, 3}, {0, 0}}}, 0, 0xFC28, 0xFC28FC28},
	        {3, RGB888, 0, 0, 0xFF8442},
	        {4, RGB888, 0, 0, 0xFF8442},
	        {5, RGB888, 0, 0, 0},
	};
	for (const auto &row : table) {
		set_cgb(true);
		describe(row.pixbytes, row.chan);
		scan.pal8[0] = 0, scan.pal16[0] = 0, scan.pal32[0] = 0;
		cgb_colour(0, 31 | 16 << 5 | 8 << 10);
		EXPECT_EQ(scan.pal8[0], row.v8) << row.pixbytes;
		EXPECT_EQ(scan.pal16[0], row.v16) << row.pixbytes;
		EXPECT_EQ(scan.pal32[0], row.v32) << row.pixbytes;
	}
}

TEST_F(Palettes, YuvPairs)
{
	set_cgb(true);
	describe(4, {{{0, 0}, {8, 0}, {24, 0}, {16, 0}}}); // Y0 V Y1 U
	fb.yuvmode = 1;
	struct {
		int colour;
		uint32_t y, u, v;
	} const table[] = {
	        {0x7FFF, 234, 128, 128},
	        {0x0000, 16, 128, 128},
	        {0x001F, 81, 90, 240},
	};
	for (const auto &row : table) {
		cgb_colour(1, row.colour ^ 1); // make sure it changes
		cgb_colour(1, row.colour);
		uint32_t want = row.y | row.v << 8 | row.y << 16 | row.u << 24;
		EXPECT_EQ(scan.pal32[1], want) << row.colour;
	}
}

TEST_F(Palettes, ThreeThreeTwoLayout)
{
	set_cgb(true);
	fb.pixbytes = 1;
	fb.paletted = 1;
	lcdcfg.rgb332 = 1;
	lcd_begin();
	EXPECT_EQ(fb.paletted, 0);
	cgb_colour(2, 0x7FFF);
	cgb_colour(3, 0x001F);
	cgb_colour(4, 0x7C00);
	EXPECT_EQ(scan.pal8[2], 0xFF);
	EXPECT_EQ(scan.pal8[3], 0x07);
	EXPECT_EQ(scan.pal8[4], 0xC0);
	EXPECT_EQ(scan.pal8[0], 0x00); // recomputed at the switch
	lcdcfg.rgb332 = 0;
}
} // namespace
