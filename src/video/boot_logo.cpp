// Video memory as the monochrome console's start-up program leaves it: the
// cartridge's logo drawn twice as wide and tall in tiles 1-24, the
// registered mark in tile 25, and the three in the background map. Some
// cartridges show those tiles without loading any of their own.
#include "video/video_internal.h"

#include "mem/mem.h"

#include <algorithm>
#include <array>

namespace
{
constexpr int LOGO = 0x104, LOGO_BYTES = 48;
constexpr int FIRST_TILE = 1, MARK_TILE = 25;
constexpr std::array<uint8_t, 8> MARK = {0x3C, 0x42, 0xB9, 0xA5, 0xB9, 0xA5, 0x42, 0x3C};
// Map rows: the logo's top half from 0x9904, its bottom half from 0x9924,
// the mark right of the top half.
constexpr int TOP_ROW = 0x1904, BOTTOM_ROW = 0x1924, MARK_AT = 0x1910;
constexpr int TILES_A_ROW = 12;

// A nibble with each bit doubled.
constexpr uint8_t widened(int nibble)
{
	int out = 0;
	for (int b = 0; b < 4; b++)
		if (nibble >> b & 1)
			out |= 3 << (2 * b);
	return static_cast<uint8_t>(out);
}
} // namespace

void lcd_boot_logo()
{
	// A cartridge without a logo would not get past the start-up program:
	// its video memory is left clear.
	if (rom.bank.size() < LOGO + LOGO_BYTES ||
	    std::all_of(rom.bank.begin() + LOGO, rom.bank.begin() + LOGO + LOGO_BYTES,
	                [](uint8_t b) { return b == 0; }))
		return;
	// Each nibble gives two rows of plane 0, each logo byte half a tile.
	int at = 16 * FIRST_TILE;
	for (int i = 0; i < LOGO_BYTES; i++) {
		int byte = rom.bank[LOGO + i];
		for (int nibble : {byte >> 4, byte & 15}) {
			lcd.vram[at] = lcd.vram[at + 2] = widened(nibble);
			at += 4;
		}
	}
	for (int r = 0; r < 8; r++)
		lcd.vram[16 * MARK_TILE + 2 * r] = MARK[r];
	for (int k = 0; k < TILES_A_ROW; k++) {
		lcd.vram[TOP_ROW + k] = static_cast<uint8_t>(FIRST_TILE + k);
		lcd.vram[BOTTOM_ROW + k] = static_cast<uint8_t>(FIRST_TILE + TILES_A_ROW + k);
	}
	lcd.vram[MARK_AT] = MARK_TILE;
}
