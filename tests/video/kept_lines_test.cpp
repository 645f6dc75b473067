// Lines copied from the last frame's instead of drawn again: after any one
// thing a line is drawn from changes, every line is what a line drawn
// afresh gives.
#include "video_fixture.h"

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace
{
using Frame = std::vector<std::array<uint8_t, LCD_W>>;

class KeptLines : public VideoTest
{
      protected:
	// Tiles of rows unlike each other, a map of several of them, a window
	// over the lower right and sprites crossing it.
	static void scene(bool cgb)
	{
		set_cgb(cgb);
		for (int t = 1; t < 5; t++)
			set_tile(t, [t](int r, int c) { return (r * t + c / 2) & 3; });
		for (int i = 0; i < 0x800; i++)
			lcd.vram[0x1800 + i] = static_cast<uint8_t>(1 + (i * 7 + i / 32) % 4);
		if (cgb)
			for (int i = 0; i < 0x800; i++)
				lcd.vram[8192 + 0x1800 + i] =
				        static_cast<uint8_t>((i % 3) | (i % 5 == 0) << 7);
		vram_dirty();
		for (int i = 0; i < 12; i++)
			sprite(i, 20 + 11 * i, 10 + 13 * i, 1 + i % 4, (i % 3) << 5 | (i & 1) << 7);
		ram.hi[reg::LCDC] = 0xF3; // window map 0x9C00, window, tiles 0x8000, sprites
		ram.hi[reg::SCX] = 5;
		ram.hi[reg::SCY] = 3;
		ram.hi[reg::WX] = 87;
		ram.hi[reg::WY] = 60;
		ram.hi[reg::VBK] = 0;
		lcdcfg.sprdebug = 0;
	}

	static Frame frame(std::vector<uint32_t> *ids = nullptr)
	{
		lcd_begin();
		Frame f;
		for (int ly = 0; ly < LCD_H; ly++) {
			f.push_back(draw(ly));
			if (ids)
				ids->push_back(scan.lineid);
		}
		return f;
	}
};

TEST_F(KeptLines, EachChangeShowsAsADrawnLineWould)
{
	struct change {
		const char *what;
		std::function<void()> apply;
	};
	auto hi = [](int r, int v) { return [r, v] { ram.hi[r] = static_cast<uint8_t>(v); }; };
	const change changes[] = {
	        {"nothing", [] {}},
	        {"SCX", hi(reg::SCX, 9)},
	        {"SCY", hi(reg::SCY, 4)},
	        {"tile numbering", hi(reg::LCDC, 0xE3)},
	        {"background map", hi(reg::LCDC, 0xFB)},
	        {"window off", hi(reg::LCDC, 0xD3)},
	        {"window map", hi(reg::LCDC, 0xB3)},
	        {"WX", hi(reg::WX, 100)},
	        {"WY", hi(reg::WY, 90)},
	        {"sprites off", hi(reg::LCDC, 0xF1)},
	        {"tall sprites", hi(reg::LCDC, 0xF7)},
	        {"background off", hi(reg::LCDC, 0xF2)},
	        {"background map byte", [] { vram_write(0x9800 + 32 * 2 + 5, 3); }},
	        {"window map byte", [] { vram_write(0x9C00 + 32 * 1 + 2, 2); }},
	        {"pattern byte", [] { vram_write(0x8000 + 16 * 2 + 7, 0x5A); }},
	        {"sprite moved across", [] { lcd.oam[4 * 3 + 1] = 77; }},
	        {"sprite moved down", [] { lcd.oam[4 * 5] = 71; }},
	        {"sprite pattern", [] { lcd.oam[4 * 4 + 2] = 3; }},
	        {"sprite behind", [] { lcd.oam[4 * 2 + 3] ^= 0x80; }},
	        {"sprite mirrored", [] { lcd.oam[4 * 6 + 3] ^= 0x20; }},
	        {"sprite palette", [] { lcd.oam[4 * 7 + 3] ^= 0x17; }},
	        {"sprite marks", [] { lcdcfg.sprdebug = 1; }},
	        {"sprites hidden by OAM DMA", [] { ppu.scan_dma = 1; }},
	        {"sprites swapped in OAM",
	         [] { std::swap_ranges(&lcd.oam[0], &lcd.oam[4], &lcd.oam[4]); }},
	        {"attribute byte",
	         [] {
		         ram.hi[reg::VBK] = 1;
		         vram_write(0x9800 + 32 * 4 + 6, 0xA9);
		         ram.hi[reg::VBK] = 0;
	         }},
	};
	for (bool cgb : {false, true})
		for (const change &c : changes) {
			std::string name = std::string(c.what) + (cgb ? ", CGB" : ", DMG");
			scene(cgb);
			std::vector<uint32_t> first_ids, ids;
			Frame first = frame(&first_ids);
			c.apply();
			Frame kept = frame(&ids);
			int winline = scan.winline;
			vram_dirty(); // no line is drawn as before
			Frame drawn = frame();
			EXPECT_EQ(winline, scan.winline) << name;
			for (int ly = 0; ly < LCD_H; ly++)
				ASSERT_EQ(kept[ly], drawn[ly]) << name << ", line " << ly;
			if (std::string(c.what) == "nothing") {
				EXPECT_EQ(ids, first_ids) << name << ": every line copied";
				EXPECT_EQ(kept, first) << name;
			}
		}
}

// A line finished in parts (mode 3 writes) is not taken for the line kept.
TEST_F(KeptLines, MixedLineIsNotTakenForTheKeptOne)
{
	scene(false);
	frame();
	ram.hi[reg::LY] = 10;
	lcd_refreshline();
	EXPECT_NE(scan.lineid, 0u);
	lcd_line_mixed();
	EXPECT_EQ(scan.lineid, 0u);
}
} // namespace
