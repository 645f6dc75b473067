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

// One sprite found on the line being drawn.
struct linesprite {
	const uint8_t *pixels; // its row of 8 pattern pixels in patpix
	int32_t x;             // left edge on screen
	uint8_t pal;           // first colour index of its palette
	uint8_t behind;        // drawn only over background colour 0
};

// The renderer's per-line scratch and the host value of each colour index.
struct scan_state {
	std::array<int32_t, 64> bgtiles;  // pattern (and in CGB mode palette bits) per tile
	std::array<int32_t, 64> wndtiles; // the same for the window
	alignas(16) std::array<uint8_t, 256> line; // colour index per pixel, 0-159 used
	std::array<uint8_t, 128> pal8;
	std::array<uint16_t, 64> pal16;
	std::array<uint32_t, 64> pal32;
	std::array<uint8_t, 256> prio; // CGB: 0x80 where the tile has priority
	std::array<linesprite, 16> sprites;
	int32_t nsprites;
	int32_t ly;
	int32_t scx;
	int32_t bgy;
	int32_t tilex;
	int32_t tiley;
	int32_t finex;
	int32_t finey;
	int32_t winx; // 160: no window on this line
	int32_t winy; // WY as latched at the frame start
	int32_t wintile;
	int32_t winfine;
	int32_t winline; // window rows shown so far in this frame
	int32_t repeat;  // the line is the one drawn before it, left in place
};

extern scan_state scan;

// Variables of the video core (renderer, palettes, allocator, output).
struct lcd_config {
	int32_t scale;
	int32_t density;
	int32_t rgb332;
	std::array<int32_t, 4> dmg_bgp; // 0xBBGGRR per shade
	std::array<int32_t, 4> dmg_wndp;
	std::array<int32_t, 4> dmg_obp0;
	std::array<int32_t, 4> dmg_obp1;
	int32_t sprsort;
	int32_t sprdebug;
	int32_t colorfilter;
	int32_t filterdmg;
	std::array<int32_t, 4> red; // filter rows: weights of R, G, B, then an offset
	std::array<int32_t, 4> green;
	std::array<int32_t, 4> blue;
};

extern lcd_config lcdcfg;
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
void tilebuf();
void bg_scan_pri();

// sprites.cpp
void spr_enum();
void spr_scan();

// patcache.cpp: every tile decoded to one byte per pixel in four mirror
// variants; pattern p, row r, column c is at (p * 8 + r) * 8 + c.
extern std::array<uint8_t, 4096 * 64> patpix;
extern std::array<uint8_t, 1024> patdirty;
extern uint8_t anydirty;
extern uint32_t mapgen;                   // counts writes to the tile maps and their attributes
extern uint32_t patgen;                   // counts refreshes of patpix
extern std::array<uint8_t, 1024> patflat; // by tile: 1 where its eight rows are alike
void vram_write(int addr, int value);
void vram_dirty();
void pat_refresh();

// palette.cpp
extern uint32_t pal_changes; // counts host value updates
void pal_write(int pos, int value);
void pal_write_dmg(int offset, int which, int value);
void pal_dirty();

// palalloc.cpp: host palette entries for paletted frame buffers.
struct pal_alloc_state {
	uint8_t last;                                     // index allocated most recently
	std::array<uint8_t, 32768> exact;                 // by colour: index last given to it
	std::array<uint8_t, 256> refs;                    // 0 free, 1-2 ageing, 3+ in use
	std::array<uint32_t, 256> colour;                 // by index: its colour
	std::array<std::array<uint8_t, 32768>, 4> near;   // by level and masked colour
	std::array<std::array<uint32_t, 256>, 4> nearkey; // by level and index
};
extern pal_alloc_state palalloc;
int pal_getcolor(int c, int r, int g, int b);
void pal_release(int n);
void pal_expire();
void pal_set332();

// output.cpp: picture placement and scaled line output.
void lcd_place();
void lcd_outline();

// refresh.cpp: line writers by bytes per pixel and factor.
void refresh_1(uint8_t *dst, const uint8_t *src, const uint8_t *pal, int count);
void refresh_2(uint8_t *dst, const uint8_t *src, const uint16_t *pal, int count);
void refresh_3(uint8_t *dst, const uint8_t *src, const uint32_t *pal, int count);
void refresh_4(uint8_t *dst, const uint8_t *src, const uint32_t *pal, int count);
void refresh_2_3x(uint8_t *dst, const uint8_t *src, const uint16_t *pal, int count);
void refresh_3_2x(uint8_t *dst, const uint8_t *src, const uint32_t *pal, int count);
void refresh_3_3x(uint8_t *dst, const uint8_t *src, const uint32_t *pal, int count);
void refresh_3_4x(uint8_t *dst, const uint8_t *src, const uint32_t *pal, int count);
void refresh_4_2x(uint8_t *dst, const uint8_t *src, const uint32_t *pal, int count);
void refresh_4_3x(uint8_t *dst, const uint8_t *src, const uint32_t *pal, int count);
void refresh_4_4x(uint8_t *dst, const uint8_t *src, const uint32_t *pal, int count);
// pairs: by two line bytes read as one 16-bit word, both 4-byte pixels as
// they lie in memory (64 x 256 entries).
void refresh_4_pairs(uint8_t *dst, const uint8_t *src, const uint64_t *pairs, int count);

// screenshot.cpp: the frame's lines kept with their host colours (while
// shot_keep is set), saved as PNG in those colours and compared with a
// reference PNG: by shade in DMG mode (the reference's from its grey
// level), by 15-bit colour in CGB mode.
struct shot_result {
	long differ; // pixels that differ
	int x, y;    // the first of them, or -1
};
extern int shot_keep;
void shot_begin();
void shot_line();
int shot_save(const char *path);
int shot_compare(const char *reference, const char *diff_path, shot_result *result);
// The screenshot command: keeps the lines of the next whole frame and, when
// its last line is drawn (shot_frame_end, at VBlank), writes the picture as
// the first free <prefix>-000.png, -001, ...; -1 without a prefix.
int shot_request(const char *prefix);
void shot_frame_end();
