// Sprites: the line's list, edges, order, tall and mirrored sprites, priority.
#include "video_fixture.h"

#include <vector>

namespace
{
class RenderSprites : public VideoTest
{
      protected:
	void SetUp() override
	{
		VideoTest::SetUp();
		prepare(false);
	}

	// Background tile 0 colour 0; tiles 1-3 solid colours 1-3.
	static void prepare(bool cgb)
	{
		set_cgb(cgb);
		for (int t = 1; t < 4; t++)
			solid_tile(t, t);
		ram.hi[reg::LCDC] = 0x93; // sprites on
	}

	// Positions of the line holding index v.
	static std::vector<int> where(const std::array<uint8_t, LCD_W> &line, int v)
	{
		std::vector<int> out;
		for (int x = 0; x < LCD_W; x++)
			if (line[x] == v)
				out.push_back(x);
		return out;
	}

	static std::vector<int> range(int from, int to)
	{
		std::vector<int> out;
		for (int x = from; x <= to; x++)
			out.push_back(x);
		return out;
	}
};

TEST_F(RenderSprites, ClippedAtBothEdges)
{
	struct {
		int x;
		std::vector<int> shown;
	} const table[] = {
	        {0, {}},      {1, {0}},  {5, range(0, 4)}, {8, range(0, 7)}, {160, range(152, 159)},
	        {167, {159}}, {168, {}}, {255, {}},
	};
	for (const auto &row : table) {
		lcd.oam.fill(0);
		sprite(0, 16, row.x, 1, 0);
		auto line = draw(0);
		EXPECT_EQ(where(line, 33), row.shown) << "x " << row.x;
		EXPECT_EQ(scan.nsprites, 1);
	}
}

TEST_F(RenderSprites, RowsSelectTheLine)
{
	struct {
		int y, ly;
		bool tall, on;
	} const table[] = {
	        {16, 0, false, true},    {16, 7, false, true},     {16, 8, false, false},
	        {9, 0, false, true},     {8, 0, false, false},     {16, 15, true, true},
	        {16, 16, true, false},   {1, 0, true, true},       {0, 0, true, false},
	        {159, 143, false, true}, {160, 143, false, false}, {151, 143, false, false},
	        {144, 143, true, true},  {143, 143, true, false},
	};
	for (const auto &row : table) {
		lcd.oam.fill(0);
		sprite(0, row.y, 50, 1, 0);
		ram.hi[reg::LCDC] = row.tall ? 0x97 : 0x93;
		draw(row.ly);
		EXPECT_EQ(scan.nsprites, row.on ? 1 : 0) << "y " << row.y << " ly " << row.ly;
	}
}

TEST_F(RenderSprites, TenPerLineInOamOrder)
{
	for (int i = 0; i < 10; i++)
		sprite(i, 16, i % 2 ? 0 : 200, 1, 0); // off screen, but listed
	sprite(10, 16, 50, 2, 0);
	sprite(11, 40, 60, 2, 0); // another line
	auto line = draw(0);
	EXPECT_EQ(scan.nsprites, 10);
	EXPECT_TRUE(where(line, 34).empty());
	lcd.oam[0] = 0; // one place frees up
	line = draw(0);
	EXPECT_EQ(where(line, 34), range(42, 49));
}

TEST_F(RenderSprites, OverlapOrder)
{
	struct {
		bool cgb;
		int sort;
		int x0, x1; // OAM 0 colour 1, OAM 1 colour 2
		int top;    // colour shown at position 12
	} const table[] = {
	        {false, 1, 20, 16, 2}, // smaller X on top
	        {false, 1, 16, 20, 1}, //
	        {false, 1, 20, 20, 1}, // equal X: earlier in OAM
	        {false, 0, 20, 16, 1}, // OAM order
	        {true, 1, 20, 16, 1},  // CGB: always OAM order
	};
	for (const auto &row : table) {
		prepare(row.cgb);
		lcdcfg.sprsort = row.sort;
		sprite(0, 16, row.x0, 1, 0);
		sprite(1, 16, row.x1, 2, 0);
		auto line = draw(0);
		EXPECT_EQ(line[12], 32 + row.top) << row.cgb << row.sort << " " << row.x0;
	}
}

TEST_F(RenderSprites, TallAndMirrored)
{
	set_tile(4, [](int, int c) { return c == 0 ? 1 : 0; }); // left column, colour 1
	set_tile(5, [](int r, int) { return r == 7 ? 3 : 2; }); // last row colour 3
	ram.hi[reg::LCDC] = 0x97;
	struct {
		int tile, attr, ly;
		int pos, index; // index at position pos
	} const table[] = {
	        {5, 0x00, 0, 10, 33},  // upper half is the even tile
	        {4, 0x00, 8, 10, 34},  // lower half the odd one
	        {4, 0x00, 15, 10, 35}, //
	        {4, 0x40, 0, 10, 35},  // mirrored: odd tile's last row on top
	        {4, 0x40, 7, 11, 34},  //
	        {4, 0x40, 15, 10, 33}, // and the even tile below
	        {4, 0x40, 15, 11, 0},  //
	        {4, 0x60, 15, 17, 33}, // both ways: the column moves right
	        {4, 0x70, 15, 17, 37}, // OBP1
	};
	for (const auto &row : table) {
		lcd.oam.fill(0);
		sprite(0, 16, 18, row.tile, row.attr);
		auto line = draw(row.ly);
		EXPECT_EQ(line[row.pos], row.index)
		        << "tile " << row.tile << " attr " << row.attr << " ly " << row.ly;
	}
}

TEST_F(RenderSprites, PriorityAgainstTheBackground)
{
	struct {
		bool cgb;
		int lcdc;
		int bgcolour; // colour number under the sprite
		int mapattr;  // CGB map attribute of the tile under it
		int sprattr;  // sprite attribute
		bool shown;
	} const table[] = {
	        {false, 0x93, 0, 0, 0x80, true},   {false, 0x93, 2, 0, 0x80, false},
	        {false, 0x93, 2, 0, 0x00, true},   {false, 0x92, 2, 0, 0x80, true}, // blank
	        {true, 0x93, 2, 0x00, 0x00, true}, {true, 0x93, 2, 0x80, 0x00, false},
	        {true, 0x93, 0, 0x80, 0x00, true}, {true, 0x93, 2, 0x00, 0x80, false},
	        {true, 0x93, 0, 0x00, 0x80, true}, {true, 0x92, 2, 0x80, 0x80, true}, // on top
	        {true, 0x92, 2, 0x80, 0x00, true},
	};
	for (const auto &row : table) {
		prepare(row.cgb);
		solid_tile(8, row.bgcolour);
		lcd.vram[0x1800] = 8; // the tile at the left of map row 0
		lcd.vram[0x3800] = static_cast<uint8_t>(row.mapattr);
		ram.hi[reg::LCDC] = static_cast<uint8_t>(row.lcdc);
		sprite(0, 16, 10, 1, row.sprattr);
		auto line = draw(0);
		EXPECT_EQ(line[3] >= 32, row.shown)
		        << row.cgb << " lcdc " << row.lcdc << " bg " << row.bgcolour << " map "
		        << row.mapattr << " spr " << row.sprattr;
		EXPECT_EQ(line[9] >= 32, true); // beyond the tile: colour 0, attribute 0
	}
}

TEST_F(RenderSprites, PriorityAgainstTheWindow)
{
	prepare(true);
	solid_tile(8, 1);
	lcd.vram[0x1C00] = 8;
	lcd.vram[0x3C00] = 0x80;
	ram.hi[reg::LCDC] = 0xF3;
	ram.hi[reg::WX] = 7 + 4;
	lcd_begin();
	sprite(0, 16, 8, 1, 0);
	auto line = draw(0);
	EXPECT_EQ(where(line, 33), range(0, 3)); // hidden from the window's edge on
}

TEST_F(RenderSprites, SpritesNeverHideEachOther)
{
	sprite(0, 16, 20, 1, 0x80); // behind, on top of the other
	sprite(1, 16, 20, 2, 0x00);
	auto line = draw(0);
	EXPECT_EQ(line[12], 33);
}

TEST_F(RenderSprites, PaletteAndBank)
{
	prepare(true);
	solid_tile(512 + 1, 2); // tile 1 of bank 1
	struct {
		int attr, index;
	} const table[] = {{0x00, 33}, {0x05, 32 + 20 + 1}, {0x0F, 32 + 28 + 2}, {0x10, 33}};
	for (const auto &row : table) {
		lcd.oam.fill(0);
		sprite(0, 16, 20, 1, row.attr);
		EXPECT_EQ(draw(0)[12], row.index) << row.attr;
	}
}

TEST_F(RenderSprites, DebugDotsCountSprites)
{
	lcdcfg.sprdebug = 1;
	for (int i = 0; i < 3; i++)
		sprite(i, 16, 200, 1, 0);
	auto line = draw(0);
	EXPECT_EQ(where(line, 36), (std::vector<int>{0, 2, 4}));
	lcdcfg.sprdebug = 0;
}

TEST_F(RenderSprites, OffWhenLcdcBit1Clear)
{
	sprite(0, 16, 20, 1, 0);
	ram.hi[reg::LCDC] = 0x91;
	auto line = draw(0);
	EXPECT_EQ(scan.nsprites, 0);
	EXPECT_TRUE(where(line, 33).empty());
}
TEST_F(RenderSprites, ChangesBetweenLinesAreSeen)
{
	sprite(0, 16, 20, 1, 0);
	EXPECT_EQ(draw(0)[12], 33);
	lcd.oam[0] = 30; // moved down
	EXPECT_EQ(draw(0)[12], 0);
	EXPECT_EQ(draw(14)[12], 33);
	ram.hi[reg::LCDC] = 0x97; // 8 x 16: now it reaches line 25 too
	EXPECT_EQ(draw(25)[12], 33);
	ram.hi[reg::LCDC] = 0x93;
	EXPECT_EQ(draw(25)[12], 0);
}
// Sprite memory written by the processor and by OAM DMA is seen on the
// next line drawn, with no word from whoever wrote it.
TEST_F(RenderSprites, ProcessorAndDmaWritesAreSeen)
{
	auto line = [](int ly) {
		ram.hi[reg::LY] = static_cast<uint8_t>(ly);
		lcd_refreshline();
		return scan.pixels[12];
	};
	lcd.oam.fill(0);
	vram_dirty();
	EXPECT_EQ(line(0), 0);
	mem_write(0xFE00, 16);
	mem_write(0xFE01, 20);
	mem_write(0xFE02, 1);
	EXPECT_EQ(line(0), 33);
	for (int i = 0; i < 160; i++)
		mem_write(0xC100 + i, 0);
	mem_write(0xC100, 30); // the same sprite, lower down
	mem_write(0xC101, 20);
	mem_write(0xC102, 2);
	mem_write(0xFF46, 0xC1);
	hw_dma_run(200);
	EXPECT_EQ(line(0), 0);
	EXPECT_EQ(line(14), 34);
}
// Sprites whole on the line are drawn eight pixels at once, those over
// an edge pixel by pixel: at every position and for every kind of
// priority, each pixel is what the rules give for it alone.
TEST_F(RenderSprites, EachPixelFollowsThePriorityRules)
{
	enum kind { PLAIN, BEHIND, CGB_PLAIN, CGB_BEHIND, CGB_ON_TOP };
	for (int k = PLAIN; k <= CGB_ON_TOP; k++) {
		bool cgb = k >= CGB_PLAIN;
		prepare(cgb);
		set_tile(0, [](int, int c) { return (c * 3 / 2) & 3; });   // the background
		set_tile(5, [](int r, int c) { return (c + r + 1) % 4; }); // the sprite
		if (cgb)
			for (int col = 0; col < 32; col++)
				lcd.vram[8192 + 0x1800 + col] = col % 3 == 0 ? 0x80 : 0x00;
		vram_dirty();
		ram.hi[reg::LCDC] = k == CGB_ON_TOP ? 0x92 : 0x93;
		bool behind = k == BEHIND || k == CGB_BEHIND;
		lcd.oam.fill(0);
		const std::array<uint8_t, LCD_W> bg = draw(0);
		for (int x = 0; x < 176; x++) {
			lcd.oam.fill(0);
			sprite(0, 16, x, 5, (behind ? 0x80 : 0x00) | (cgb ? 0x03 : 0x10));
			std::array<uint8_t, LCD_W> got = draw(0);
			int pal = cgb ? 32 + 4 * 3 : 36;
			int bad = 0;
			for (int q = 0; q < LCD_W; q++) {
				int c = q - (x - 8);
				int p = c >= 0 && c < 8 ? (c + 1) % 4 : 0;
				bool show = p != 0;
				if (show && k != CGB_ON_TOP) {
					bool bg0 = !(bg[q] & 3);
					if (behind)
						show = bg0;
					else if (cgb)
						show = (q / 8) % 3 != 0 || bg0;
				}
				bad += got[q] != (show ? pal + p : bg[q]);
			}
			EXPECT_EQ(bad, 0) << "kind " << k << ", x " << x;
		}
	}
}
} // namespace
