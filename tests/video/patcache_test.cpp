// The decoded tile cache.
#include "video_fixture.h"

namespace
{
using PatCache = VideoTest;

int pix(int pattern, int row, int col)
{
	return patpix[(pattern * 8 + row) * 8 + col];
}

TEST_F(PatCache, MapWritesMarkNothing)
{
	pat_refresh();
	auto before = patdirty;
	vram_write(0x1800, 0x42);
	vram_write(0x1FFF, 0x43);
	EXPECT_EQ(lcd.vram[0x1800], 0x42);
	EXPECT_EQ(lcd.vram[0x1FFF], 0x43);
	EXPECT_EQ(anydirty, 0);
	EXPECT_EQ(patdirty, before);
}

TEST_F(PatCache, BankOneWriteMarksItsTile)
{
	pat_refresh();
	ram.hi[reg::VBK] = 1;
	vram_write(0x0010, 0xFF);
	EXPECT_EQ(lcd.vram[0x2010], 0xFF);
	EXPECT_EQ(lcd.vram[0x0010], 0);
	EXPECT_EQ(anydirty, 1);
	EXPECT_EQ(patdirty[513], 1);
	EXPECT_EQ(patdirty[1], 0);
	pat_refresh();
	EXPECT_EQ(pix(513, 0, 0), 1);
	EXPECT_EQ(pix(513, 1, 0), 0);
}

TEST_F(PatCache, DecodesAllFourVariants)
{
	for (int i = 0; i < 16; i++)
		vram_write(0x20 + i, 0xFF); // tile 2: colour 3 everywhere
	vram_write(0x30, 0x80);             // tile 3: low plane of row 0 only
	pat_refresh();
	for (int v = 0; v < 4; v++)
		for (int i = 0; i < 64; i++)
			ASSERT_EQ(patpix[(2 + 1024 * v) * 64 + i], 3);
	struct {
		int variant, row, col;
	} const lit[] = {{0, 0, 0}, {1, 0, 7}, {2, 7, 0}, {3, 7, 7}};
	for (const auto &l : lit)
		for (int r = 0; r < 8; r++)
			for (int c = 0; c < 8; c++)
				EXPECT_EQ(pix(3 + 1024 * l.variant, r, c),
				          r == l.row && c == l.col ? 1 : 0)
				        << l.variant << " " << r << " " << c;
}

TEST_F(PatCache, PlanesCombineByColumn)
{
	vram_write(0x40 + 6, 0x35); // tile 4 row 3: low 00110101
	vram_write(0x40 + 7, 0x0F); // high 00001111
	pat_refresh();
	const int want[8] = {0, 0, 1, 1, 2, 3, 2, 3};
	for (int c = 0; c < 8; c++) {
		EXPECT_EQ(pix(4, 3, c), want[c]);
		EXPECT_EQ(pix(4 + 1024, 3, 7 - c), want[c]);
		EXPECT_EQ(pix(4 + 2048, 4, c), want[c]);
	}
}

TEST_F(PatCache, VramDirtyDecodesEveryTile)
{
	for (int i = 0; i < 0x1800; i++) {
		lcd.vram[i] = 0xFF;
		lcd.vram[0x2000 + i] = 0xFF;
	}
	vram_dirty();
	EXPECT_EQ(anydirty, 1);
	pat_refresh();
	EXPECT_EQ(anydirty, 0);
	for (int t : {0, 383, 512, 895})
		EXPECT_EQ(pix(t + 3072, 5, 5), 3) << t;
	EXPECT_EQ(pix(384, 0, 0), 0); // map areas are never decoded
	EXPECT_EQ(pix(896, 0, 0), 0);
}

TEST_F(PatCache, DrawingRefreshesStaleTiles)
{
	solid_tile(0, 2); // map is all zeros: tile 0 everywhere
	ram.hi[reg::LCDC] = 0x91;
	auto line = draw(0);
	EXPECT_EQ(line[0], 2);
	EXPECT_EQ(anydirty, 0);
}
} // namespace
