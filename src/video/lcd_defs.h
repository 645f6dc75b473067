// The LCD's size, its line in dots and the bits of its control register: a
// leaf header for every folder that draws, reads, saves or tests the picture.
#pragma once

// Pixels across and visible lines; LY counts on past LCD_H through VBlank.
constexpr int LCD_W = 160, LCD_H = 144;

// Line dots: mode 3 starts after the 80 of mode 2 (the OAM scan), a line
// has 456. Without scroll, window or sprites mode 3's last pixel is out
// after 172 dots (mode 0 begins a little before it, video_internal.h).
constexpr int MODE3_DOT = 80, LINE_DOTS = 456, MODE3_BASE = 172;
// The window starts at pixel WX - 7: WX_LAST is the last on the screen.
constexpr int WX_LAST = LCD_W + 6;

// LCDC bits.
constexpr int LCDC_BGWIN = 0x01; // DMG: background and window shown; CGB: their priority
constexpr int LCDC_OBJ_ON = 0x02, LCDC_OBJ_TALL = 0x04; // sprites shown, 8 x 16 sprites
constexpr int LCDC_BG_MAP = 0x08, LCDC_WIN_MAP = 0x40;  // map at 0x9C00, else 0x9800
constexpr int LCDC_TILES_LOW = 0x10;                    // tile data at 0x8000, numbered unsigned
constexpr int LCDC_WIN_ON = 0x20, LCDC_ON = 0x80;
