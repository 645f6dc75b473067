// The video folder's own parts: the renderer's scratch, the pattern cache,
// the palette allocator and the line writers. Nothing outside src/video
// (its tests aside) includes this.
#pragma once

#include "cpu/cpu.h"
#include "video/lcd_defs.h"
#include "video/video.h"

#include <array>
#include <cstdint>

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
	const uint8_t *pixels; // the line's colour indexes: line, or a kept line taken again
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
	int32_t winx; // LCD_W: no window on this line
	int32_t wintile;
	int32_t winfine;
	int32_t winline;      // window rows shown so far in this frame
	int32_t repeat;       // the line is the one drawn before it, left in place
	uint32_t lineid;      // the line as kept under this number (render.cpp), or 0
	int32_t mode3_length; // of the line drawn, after the LCD's first line; -1 until counted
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

// Mode 3's dots beyond MODE3_BASE: each sprite's own pattern fetch. Mode
// 0 begins MODE0_EARLY dots before the last pixel is out, but for the line
// the LCD was switched on in; on a line with sprites SPRITE_LINE_EARLY more.
constexpr int SPRITE_FETCH = 6, MODE0_EARLY = 2, SPRITE_LINE_EARLY = 1;

// The time unit (two dots) that holds line dot d, counted like cpu.lcdc:
// events fall on the unit of their dot.
constexpr int dot_unit(int d)
{
	return (d + 1) >> 1;
}

// The line dot the clocks stand at: the later of their time unit's two.
inline int lcd_dot_now()
{
	return 2 * (dot_unit(ppu.dot) - cpu.lcdc);
}

// lcdc.cpp: what happens at ppu.dot (ppu.step); 5, VBlank's start 4 dots
// into line 144, is in older states only.
enum lcd_step : int32_t {
	NEXT_LINE,
	MODE3,
	MODE0,
	LY_ZERO,
	LINE0_SCAN,
	OLD_VBLANK_START,
	LINE0_PULSE,
	OAM_PULSE,
	LY0_MATCH,
	VBLANK_LAST_DOTS,
	FRAME_END,
};

// lcdc.cpp: the OAM row the scan reads in this machine cycle, or -1
// outside the scan.
int lcd_scan_row();

// render.cpp: lcd_drawline draws the line LY from the registers as they
// are (into scan.line, or found kept: scan.pixels tells), lcd_putline
// writes it out, lcd_refreshline does both (with the window's line
// condition checked first).
void lcd_refreshline();
bool lcd_drawline();
void lcd_putline();
void lcd_line_mixed(); // the line is made of parts: no reuse of the last one
// Mode 3's length on the line drawn (not the LCD's first), kept with the
// line: it is drawn from the same sprites, scroll and window again.
void lcd_keep_mode3_length(int dots);

// DMG colour indexes of finished pixels on a line whose palettes change
// in mode 3: the shade of each table, held through later palette writes.
constexpr int FROZEN_BG = 40, FROZEN_WIN = 44, FROZEN_OBP0 = 48, FROZEN_OBP1 = 52;

// pixel_fifo.cpp: mode 3 dot by dot from its start with the registers as
// they are at each dot: fifo_run runs it up to line dot `to`, fifo_finish
// to the line's end (its colour indexes into line; DMG: FROZEN_* shades),
// the window rows it took; fifo_length is mode 3's length in dots
// from here on as the registers stand; fifo_blend ORs a BGP value into the
// next pixel's.
void fifo_begin();
bool fifo_active();
void fifo_run(int to);
int fifo_pixels();
void fifo_blend(int old_bgp);
int fifo_finish(uint8_t *line);
int fifo_length();
int fifo_length_alone(); // mode 3's length, the model left as it was not begun
void fifo_stop();        // a line not finished (a reset, a state loaded) is left
// Runs of pixels where nothing but the fetcher and the output moves are
// taken at once; off, every dot goes through the whole model (tests).
extern bool fifo_plain_runs;

// boot_logo.cpp: video memory as the monochrome start-up leaves it.
void lcd_boot_logo();

// mode3.cpp: the line's mode 3 begins (its length in dots, the line drawn)
// and ends (the line written out); lcd_mode3_resume draws the line again
// after a state taken inside mode 3 is loaded.
int lcd_mode3_begin();
void lcd_mode3_end();
void lcd_mode3_resume();
// Dots mode 0 begins before the line's last pixel is out, on a line with
// sprites or without.
int lcd_mode0_early(bool sprites);

// sprites.cpp: the X (OAM byte 1) of the sprites selected for line ly, in
// OAM order.
int spr_line_x(int ly, std::array<uint8_t, 10> &xs);
// The same sprites' OAM indexes.
int spr_line_entries(int ly, std::array<uint8_t, 10> &entries);

// sprites.cpp: by line, the changes of the OAM entries on it and of the
// sprite height, counted when OAM is compared after writes.
struct spr_line_state {
	uint32_t writes; // oam_writes when OAM was last compared
	unsigned height; // the sprite height then, 0 before the first time
	std::array<uint32_t, 256> changes;
};
extern spr_line_state spr_lines;
uint32_t spr_checked_changes(int ly, unsigned height); // OAM compared first

// The changes of the sprites on line ly, 0 while none are found.
inline uint32_t spr_line_changes(int ly, int lcdc)
{
	if (!(lcdc & LCDC_OBJ_ON) || ppu.scan_dma)
		return 0;
	unsigned height = (lcdc & LCDC_OBJ_TALL) ? 16 : 8;
	if (spr_lines.height == height && spr_lines.writes == oam_writes)
		return spr_lines.changes[ly & 0xFF];
	return spr_checked_changes(ly, height);
}

// sprites.cpp: the line's sprites listed.
void spr_enum();
void spr_scan();

// patcache.cpp: every tile decoded to one byte per pixel in four mirror
// variants; pattern p, row r, column c is at (p * 8 + r) * 8 + c.
extern std::array<uint8_t, 4096 * 64> patpix;
extern std::array<uint8_t, 1024> patdirty;
extern uint8_t anydirty;
extern uint32_t mapgen;                    // counts writes to the tile maps and their attributes
extern std::array<uint32_t, 64> maprowgen; // the same by map row of 32 tiles, from 0x9800
extern uint32_t patgen;                    // counts refreshes of patpix
extern std::array<uint8_t, 1024> patflat;  // by tile: 1 where its eight rows are alike
void pat_refresh();

// palette.cpp
extern uint32_t pal_changes; // counts host value updates

// A 5-bit colour component as 8 bits, its top bits repeated below.
constexpr int expand5(int x)
{
	return x * 8 + x / 4;
}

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

// output.cpp: picture placement and scaled line output; lcd_forget_shown
// forgets what the frame buffers were left showing (a machine reset: the
// platform may have given new buffers).
void lcd_place();
void lcd_outline();
void lcd_forget_shown();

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

// screenshot.cpp: shot_begin (frame start) and shot_line (each line drawn)
// keep the frame's lines; shot_frame_end (VBlank) writes a requested picture.
void shot_begin();
void shot_line();
void shot_frame_end();
