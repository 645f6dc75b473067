// The colour console's palettes for monochrome cartridges: the palette
// number its start-up program finds from the header, the default, the
// twelve key combinations, and BGP/OBP0/OBP1 picking from them.
#include "video_fixture.h"

#include <cstring>
#include <string>
#include <vector>

namespace
{

// A header with the title's bytes and the licensee codes.
std::vector<uint8_t> header(const std::string &title, int old_licensee, const char *new_licensee)
{
	std::vector<uint8_t> rom(0x150, 0);
	std::memcpy(&rom[0x134], title.data(), std::min<size_t>(title.size(), 16));
	rom[0x14B] = static_cast<uint8_t>(old_licensee);
	rom[0x144] = static_cast<uint8_t>(new_licensee[0]);
	rom[0x145] = static_cast<uint8_t>(new_licensee[1]);
	return rom;
}

TEST(CompatTitle, PaletteNumberFromTheHeader)
{
	const struct {
		const char *what;
		std::string title;
		int old_licensee;
		const char *new_licensee;
		int id;
	} cases[] = {
	        // A sum among the first 65 of the table is the number itself.
	        {"old licensee 01", "TETRIS", 0x01, "\0\0", 5},
	        {"new licensee 01", "TETRIS", 0x33, "01", 5},
	        {"another publisher", "TETRIS", 0x33, "00", 0},
	        {"no licensee", "TETRIS", 0x00, "01", 0},
	        {"sum not in the table", "WARIO LAND", 0x01, "\0\0", 0},
	        // Shared sums: the fourth letter's row adds 14 for each row down.
	        {"shared sum, first row", "SUPER MARIOLAND", 0x01, "\0\0", 66},
	        {"shared sum, second row", "METROID2", 0x01, "\0\0", 80},
	        {"shared sum, its own column", "POKEMON BLUE", 0x01, "\0\0", 72},
	        {"shared sum, unknown letter", std::string("\xF5\0\0Q", 4), 0x01, "\0\0", 0},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		EXPECT_EQ(compat_title_id(header(c.title, c.old_licensee, c.new_licensee)), c.id);
	}
	EXPECT_EQ(compat_title_sum(header("TETRIS", 0x01, "\0\0")), 0xDB);
}

// A published 0xRRGGBB colour in 15 bits.
uint16_t c15(uint32_t c)
{
	return static_cast<uint16_t>((c >> 19 & 31) | (c >> 11 & 31) << 5 | (c >> 3 & 31) << 10);
}

std::array<uint16_t, 4> four(uint32_t a, uint32_t b, uint32_t c, uint32_t d)
{
	return {c15(a), c15(b), c15(c), c15(d)};
}

TEST(CompatKeys, TwelveCombinationsAndTheDefault)
{
	const auto brown = four(0xFFFFFF, 0xFFAD63, 0x843100, 0);
	const auto red = four(0xFFFFFF, 0xFF8484, 0x943A3A, 0);
	const auto green = four(0xFFFFFF, 0x7BFF31, 0x008400, 0);
	const auto blue = four(0xFFFFFF, 0x63A5FF, 0x0000FF, 0);
	const auto grey = four(0xFFFFFF, 0xA5A5A5, 0x525252, 0);
	const auto pastel = four(0xFFFFA5, 0xFF9494, 0x9494FF, 0);
	const auto orange = four(0xFFFFFF, 0xFFFF00, 0xFF0000, 0);
	const auto lime = four(0xFFFFFF, 0x52FF00, 0xFF4200, 0);
	const auto inverted = four(0, 0x008484, 0xFFDE00, 0xFFFFFF);
	const struct {
		const char *keys;
		std::array<uint16_t, 4> bg, obj0, obj1;
	} cases[] = {
	        {"Up", brown, brown, brown},
	        {"Up+A", red, green, blue},
	        {"Up+B", four(0xFFE6C5, 0xCE9C84, 0x846B29, 0x5A3108), brown, brown},
	        {"Left", blue, red, green},
	        {"Left+A", four(0xFFFFFF, 0x8C8CDE, 0x52528C, 0), red, brown},
	        {"Left+B", grey, grey, grey},
	        {"Down", pastel, pastel, pastel},
	        {"Down+A", orange, orange, orange},
	        {"Down+B", four(0xFFFFFF, 0xFFFF00, 0x7B4A00, 0), blue, green},
	        {"Right", lime, lime, lime},
	        {"Right+A", four(0xFFFFFF, 0x7BFF31, 0x0063C5, 0), red, red},
	        {"Right+B", inverted, inverted, inverted},
	};
	int keys = 1;
	for (const auto &c : cases) {
		SCOPED_TRACE(c.keys);
		compat_palette p = compat_choice(keys++);
		EXPECT_EQ(p.bg, c.bg);
		EXPECT_EQ(p.obj0, c.obj0);
		EXPECT_EQ(p.obj1, c.obj1);
	}
	// No key held: the dark green of Right+A; so for a value out of range.
	for (int none : {0, 13, -1}) {
		compat_palette p = compat_choice(none);
		EXPECT_EQ(p.bg, (four(0xFFFFFF, 0x7BFF31, 0x0063C5, 0))) << none;
		EXPECT_EQ(p.obj0, red) << none;
		EXPECT_EQ(p.obj1, red) << none;
	}
}

class CompatMode : public VideoTest
{
      protected:
	void TearDown() override
	{
		cgbpal = 0;
		hw.compat = 0;
	}
};

// The shades pick colours of the loaded palettes, not of the dmg_* tables;
// the window shares the background's.
TEST_F(CompatMode, RegistersPickFromTheLoadedPalettes)
{
	lcdcfg.dmg_bgp = {0x0000F8, 0x0000F8, 0x0000F8, 0x0000F8};
	cgbpal = 2; // Up+A: red background, green and blue objects
	hw.compat = 1;
	set_cgb(false);
	mem_write(0xFF47, 0xE4);
	mem_write(0xFF48, 0xE4);
	mem_write(0xFF49, 0x1B);
	EXPECT_EQ(scan.pal32[1], 0xFF8484u);
	EXPECT_EQ(scan.pal32[4 + 2], 0x943939u);
	EXPECT_EQ(scan.pal32[32 + 1], 0x7BFF31u);
	EXPECT_EQ(scan.pal32[36 + 1], 0x0000FFu); // shade 2 of OBP1 0x1B
}

} // namespace
