// The LCD controller, tile cache, renderer, palettes and line output.
#pragma once

#include <array>
#include <cstdint>

struct rcvar;

struct lcd_state {
	std::array<uint8_t, 16384> vram; // bank 0 then bank 1
	std::array<uint8_t, 256> oam;    // 40 sprites of 4 bytes in the first 160
	std::array<uint8_t, 128> pal;    // 64 colours of 15 bits, low byte first
};

extern lcd_state lcd;

// Variables of the video core (renderer, palettes, allocator, output).
extern rcvar lcd_exports[];

// lcdc.cpp
void lcdc_trans();
void lcdc_change(int value);
void stat_write(int value);
void stat_trigger();

// render.cpp
void lcd_refreshline();
void lcd_begin();
void lcd_reset();

// patcache.cpp
void vram_write(int addr, int value);
void vram_dirty();

// palette.cpp
void pal_write(int pos, int value);
void pal_write_dmg(int offset, int which, int value);
void pal_dirty();
