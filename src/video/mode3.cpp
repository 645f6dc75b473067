// Mode 3: how long it lasts, and lines with register writes in the middle
// of it drawn dot by dot.
#include "video/lcd_defs.h"
#include "video/video_internal.h"

#include "cpu/cpu.h"
#include "mem/mem.h"

#include <algorithm>

namespace
{
constexpr int WINDOW_STALL = 6;  // the fetcher's restart for the window
constexpr int FETCH_WAIT = 5;    // a fetch's dots before a sprite fetch can join it
constexpr int WINDOW_TILES = 64; // window tiles counted apart from the background's
// The dot model takes a write from this many dots after lcd_dot_now() on.
constexpr int WRITE_DOT = 1;
// The dot model may be under way: it was begun here and not finished or
// stopped here since (lcdc_settle stops it too).
bool model_begun;

// The window's first pixel on the line (negative: left of the screen, its
// first 7 - WX pixels dropped), or LCD_W.
int window_x()
{
	int lcdc = ram.hi[reg::LCDC];
	int wx = ram.hi[reg::WX];
	if (!(lcdc & LCDC_WIN_ON) || !ppu.wintrig || wx > WX_LAST)
		return LCD_W;
	if (!hw.cgb && !(lcdc & LCDC_BGWIN))
		return LCD_W;
	return wx - 7;
}

// Each sprite's pause: its fetch, after the background fetch under way
// when it is due has gone far enough. The fetch under way is told by the
// pixels taken from the queue since the fetcher's last start (the line's,
// the window's): eight a tile. A sprite left of the fine scroll's dropped
// pixels is due among the pixels of the line's unseen first tile, while
// the first tile of the screen is fetched. A line drawn has its sprites
// found already.
int sprite_dots(int fine, int winx)
{
	std::array<uint8_t, 10> xs;
	int n = 0;
	if (ppu.drawn_now) {
		for (; n < scan.nsprites; n++)
			xs[n] = static_cast<uint8_t>(scan.sprites[n].x + 8);
	} else if (ram.hi[reg::LCDC] & LCDC_OBJ_ON) {
		n = spr_line_x(ram.hi[reg::LY], xs);
	}
	std::sort(xs.begin(), xs.begin() + n);
	constexpr int UNSEEN = -1;
	int dots = 0, last_tile = UNSEEN - 1;
	for (int i = 0; i < n && xs[i] < LCD_W + 8; i++) {
		int due = xs[i] - 8, tile, taken;
		if (due < -fine) {
			tile = UNSEEN;
			taken = xs[i];
		} else if (due >= winx) {
			taken = due - winx;
			tile = WINDOW_TILES + (taken >> 3);
		} else {
			taken = due + fine;
			tile = taken >> 3;
		}
		if (tile != last_tile)
			dots += std::max(FETCH_WAIT - (taken & 7), 0);
		last_tile = tile;
		dots += SPRITE_FETCH;
	}
	return dots;
}
// A write that starts or stops the window moves mode 3's end.
void move_mode0(int r, int value)
{
	uint8_t was = ram.hi[r];
	ram.hi[r] = static_cast<uint8_t>(value);
	int end = MODE3_DOT + fifo_length();
	ram.hi[r] = was;
	lcdc_move_mode0(end);
}
} // namespace

int lcd_mode0_early(bool sprites)
{
	return (ppu.first_line ? 0 : MODE0_EARLY) + (sprites ? SPRITE_LINE_EARLY : 0);
}

namespace
{
int mode3_length(int fine, int sprites, int winx)
{
	return MODE3_BASE + fine + sprites - lcd_mode0_early(sprites) +
	       (winx < LCD_W ? WINDOW_STALL : 0);
}

// Mode 3's length with the sprites' dots counted (and kept with a line
// drawn).
[[gnu::noinline]] int count_mode3()
{
	int fine = ram.hi[reg::SCX] & 7;
	int winx = window_x();
	// A window left of the screen's edge starts among the unseen pixels:
	// rare enough to be timed by the dot model.
	if (winx < 0)
		return fifo_length_alone();
	int length = mode3_length(fine, sprite_dots(fine, winx), winx);
	if (ppu.drawn_now && !ppu.first_line)
		lcd_keep_mode3_length(length);
	return length;
}
} // namespace

int lcd_mode3_begin()
{
	if (model_begun) {
		fifo_stop();
		model_begun = false;
	}
	ppu.drawn = 0;
	ppu.winline_start = scan.winline;
	ppu.drawn_now = lcd_drawline();
	// A line drawn before from the same has its length kept (never one
	// with the window left of the edge).
	if (ppu.drawn_now && !ppu.first_line && scan.mode3_length >= 0)
		return scan.mode3_length;
	return count_mode3();
}

void lcd_mode3_end()
{
	if (!ppu.drawn_now)
		return;
	ppu.drawn_now = false;
	if (model_begun && fifo_active()) {
		model_begun = false;
		int rows = fifo_finish(scan.line.data());
		scan.pixels = scan.line.data();
		lcd_line_mixed();
		scan.winline = ppu.winline_start + rows;
		ppu.drawn = 0;
	}
	lcd_putline();
}

// A state holds the line's registers, not its pixels.
void lcd_mode3_resume()
{
	if (!ppu.drawn_now)
		return;
	scan.winline = ppu.winline_start;
	ppu.drawn_now = lcd_drawline();
}

void lcd_reg_writing(int r, int value)
{
	if (!ppu.drawn_now || !(ram.hi[reg::LCDC] & LCDC_ON))
		return;
	int d = lcd_dot_now() + WRITE_DOT;
	if (!model_begun || !fifo_active()) {
		// After the line's last pixel the line is done.
		if ((ram.hi[reg::STAT] & 3) != 3 &&
		    d >= ppu.m3end + MODE0_EARLY + SPRITE_LINE_EARLY) {
			lcd_mode3_end();
			return;
		}
		scan.winline = ppu.winline_start;
		fifo_begin();
		model_begun = true;
	}
	fifo_run(d);
	// The monochrome console shows both palettes ORed for a dot.
	if (r == reg::BGP && !cgb_console() && value != ram.hi[reg::BGP])
		fifo_blend(ram.hi[reg::BGP]);
	ppu.drawn = fifo_pixels();
	if (r == reg::WX || r == reg::LCDC)
		move_mode0(r, value);
}
