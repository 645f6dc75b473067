// Mode 3 one dot at a time: the background fetcher, the two pixel queues
// and the pixel output, reading each register at the step that uses it.
// Lines with register writes in mode 3 are drawn with this, run up to each
// write before it lands.
#include "video/lcd_defs.h"
#include "video/video_internal.h"

#include "mem/mem.h"

#include <algorithm>
#include <bit>
#include <utility>

namespace
{
constexpr int BANK1 = 8192;
constexpr int MAX_SPRITES = 10;
// Fetcher steps: tile map entry, pattern low byte, pattern high byte,
// each two dots; then it waits to push its eight pixels.
constexpr int MAP_STEP = 0, LOW_STEP = 2, HIGH_STEP = 4, PUSH_STEP = 6;
// A sprite fetch reads plane 0 this many dots before its end, plane 1 at
// its end.
constexpr int SPRITE_LOW_LEFT = 2;
// The line's first fetch is under way as mode 3 begins: its pixels go out
// from the fourth dot on.
constexpr int JUNK_STEP = 2;
// A sprite fetch starts once the background fetch under way has reached
// its high byte's second dot.
constexpr int SPRITE_JOINS = HIGH_STEP + 1;

// Background queue entries: colour in bits 0-1, window in bit 2, CGB
// palette in bits 3-5, CGB tile priority in bit 7.
constexpr uint8_t FROM_WINDOW = 0x04, TILE_PRIORITY = 0x80;

struct sprite_pixel {
	uint8_t colour; // 0: none
	uint8_t pal;    // first colour index of its palette
	uint8_t behind;
	uint8_t oam; // OAM index (the colour console's priority)
};

// The colours of two queue entries as they lie in a 64-bit word.
constexpr uint64_t COLOURS =
        std::bit_cast<uint64_t>(std::array<sprite_pixel, 2>{{{0xFF, 0, 0, 0}, {0xFF, 0, 0, 0}}});

struct line_sprite {
	uint8_t oam; // OAM index
	uint8_t x;   // OAM byte 1
};

struct fifo_model {
	bool active;
	int dot;
	// Fetcher
	int step;
	int tile;   // tiles fetched on this line (since the window started)
	bool first; // the line's first fetch, thrown away
	bool window;
	uint8_t tileno, attr, low, high;
	// Background queue
	std::array<uint8_t, 8> bg;
	int bgpos, bgcount;
	// Sprites: the queue's pixel for X x at obj[x & 7]
	std::array<sprite_pixel, 8> obj;
	std::array<line_sprite, MAX_SPRITES> sprites;
	int nsprites;
	int next_sprite;    // those before it are fetched or passed
	int stall;          // dots left of the sprite fetch under way
	int stall_sprite;   // which sprite
	bool any_sprite;    // a sprite was fetched on this line
	int window_wait;    // dots the window left of the screen waits before its first pixel
	uint8_t sprite_low; // its pattern's plane 0, read before plane 1
	// Output
	int x; // next pixel; negative while the fine scroll's pixels are dropped
	int fine;
	int window_drop;            // window pixels left of the screen still to drop
	int junk;                   // pixels of the line's first tile still to go out unseen
	int mix_lcdc;               // LCDC as the pixel mixing sees it: a dot behind the fetcher
	std::array<int, 2> wx_seen; // WX as the comparator sees it, one and two dots late
	int window_x;               // where the window started
	int winrow;
	int win_starts; // times the window started on this line: each takes a row
	int blend_bgp;  // -1, or the BGP value ORed into that of a pixel out at blend_dot
	int blend_dot;
	int end_dot;      // where the last pixel went out, or 0
	bool timing_only; // a run for the line's length: no pixels drawn
};

fifo_model m;
std::array<uint8_t, 256> shown; // the line's pixels out

// A WX write reaches the window's comparator two dots after the fetcher.
int window_wx()
{
	return m.wx_seen[1];
}

int lcdc()
{
	return ram.hi[reg::LCDC];
}

int map_base(int bit)
{
	return (lcdc() & bit) ? 0x1C00 : 0x1800;
}

// Which sprites the OAM scan found on line ly, stable by X.
void find_sprites(int ly)
{
	std::array<uint8_t, MAX_SPRITES> entries;
	m.nsprites = spr_line_entries(ly, entries);
	for (int k = 0; k < m.nsprites; k++)
		m.sprites[static_cast<size_t>(k)] = {
		        entries[static_cast<size_t>(k)],
		        lcd.oam[4 * entries[static_cast<size_t>(k)] + 1]};
	// Stable by X, by insertion: ten at most.
	for (int i = 1; i < m.nsprites; i++) {
		line_sprite e = m.sprites[static_cast<size_t>(i)];
		int j = i;
		for (; j > 0 && m.sprites[static_cast<size_t>(j - 1)].x > e.x; j--)
			m.sprites[static_cast<size_t>(j)] = m.sprites[static_cast<size_t>(j - 1)];
		m.sprites[static_cast<size_t>(j)] = e;
	}
}

// Where the pattern row of the tile being fetched lies (plane 0; plane 1
// follows).
inline int pattern_row()
{
	int row = m.window ? m.winrow & 7 : (ram.hi[reg::LY] + ram.hi[reg::SCY]) & 7;
	if (m.attr & 0x40)
		row = 7 - row;
	int addr = (lcdc() & LCDC_TILES_LOW) ? m.tileno * 16
	                                     : 0x1000 + static_cast<int8_t>(m.tileno) * 16;
	if (m.attr & 0x08)
		addr += BANK1;
	return addr + 2 * row;
}

// The pattern byte (plane 0 or 1) of the tile being fetched.
int pattern_byte(int plane)
{
	return lcd.vram[pattern_row() + plane];
}

inline void read_map()
{
	int addr;
	if (m.window) {
		addr = map_base(LCDC_WIN_MAP) + 32 * ((m.winrow >> 3) & 31) + (m.tile & 31);
	} else {
		int y = (ram.hi[reg::LY] + ram.hi[reg::SCY]) & 0xFF;
		addr = map_base(LCDC_BG_MAP) + 32 * (y >> 3) +
		       (((ram.hi[reg::SCX] >> 3) + m.tile) & 31);
	}
	m.tileno = lcd.vram[addr];
	m.attr = hw.cgb ? lcd.vram[BANK1 + addr] : 0;
}

// Each pattern byte's eight pixels, leftmost first, a byte each; then
// the same mirrored.
constexpr auto spread = [] {
	std::array<std::array<uint64_t, 256>, 2> t{};
	for (int flip = 0; flip < 2; flip++)
		for (int v = 0; v < 256; v++) {
			std::array<uint8_t, 8> pixels{};
			for (int c = 0; c < 8; c++)
				pixels[c] = static_cast<uint8_t>(v >> (flip ? c : 7 - c) & 1);
			t[flip][v] = std::bit_cast<uint64_t>(pixels);
		}
	return t;
}();

inline void push_tile()
{
	uint64_t extra =
	        (m.window ? FROM_WINDOW : 0) | (m.attr & 7) << 3 | (m.attr & TILE_PRIORITY);
	const auto &bits = spread[(m.attr & 0x20) ? 1 : 0];
	m.bg = std::bit_cast<std::array<uint8_t, 8>>(bits[m.low] | bits[m.high] << 1 |
	                                             extra * 0x0101010101010101);
	m.bgpos = 0;
	m.bgcount = 8;
}

// The fetcher's work at a step before its push, and on to the next.
void fetch_step()
{
	// Clearing the window bit ends a window under way at its next tile;
	// the fetcher goes on with the background.
	if (m.step == MAP_STEP && m.window && !(lcdc() & LCDC_WIN_ON))
		m.window = false;
	switch (m.step) {
	case MAP_STEP:
		read_map();
		break;
	case LOW_STEP:
		m.low = static_cast<uint8_t>(pattern_byte(0));
		break;
	case HIGH_STEP:
		m.high = static_cast<uint8_t>(pattern_byte(1));
		break;
	default:
		break;
	}
	m.step++;
}

// One dot of the background fetcher.
void fetcher_dot()
{
	if (m.step >= PUSH_STEP) {
		if (m.bgcount > 0)
			return;
		if (m.first) {
			// The line's first tile goes out unseen, in the counts of
			// pixels left of the screen.
			m.first = false;
			m.bgpos = 0;
			m.bgcount = 8;
			m.junk = 8;
			// The fine scroll is taken now.
			m.fine = ram.hi[reg::SCX] & 7;
			m.x = -m.fine;
		} else {
			push_tile();
			m.tile++;
		}
		m.step = 0;
	}
	fetch_step();
}

// A pattern byte (plane 0 or 1) of sprite s, with the sprite height as it
// is when the byte is read.
uint8_t sprite_byte(const line_sprite &s, int plane)
{
	const uint8_t *oam = &lcd.oam[4 * s.oam];
	int height = (lcdc() & LCDC_OBJ_TALL) ? 16 : 8;
	int a = oam[3];
	int v = (ram.hi[reg::LY] + 16 - oam[0]) & (height - 1);
	if (a & 0x40)
		v = height - 1 - v;
	int tileno = height == 16 ? (oam[2] & 0xFE) : oam[2];
	int addr = tileno * 16 + 2 * v + plane;
	if (hw.cgb && (a & 0x08))
		addr += BANK1;
	return lcd.vram[addr];
}

// The sprite fetched: its pixels go where the queue has none yet (the
// colour console: or where its OAM index comes first).
void merge_sprite(const line_sprite &s)
{
	int a = lcd.oam[4 * s.oam + 3];
	int low = m.sprite_low, high = sprite_byte(s, 1);
	uint8_t pal = static_cast<uint8_t>(hw.cgb ? 32 + 4 * (a & 7) : 32 + ((a & 0x10) >> 2));
	for (int c = 0; c < 8; c++) {
		int px = s.x - 8 + c;
		if (px < m.x || px >= m.x + 8)
			continue;
		int bit = (a & 0x20) ? c : 7 - c;
		int colour = (low >> bit & 1) | (high >> bit & 1) << 1;
		sprite_pixel &p = m.obj[px & 7];
		if (!colour)
			continue;
		if (p.colour && !(hw.cgb && s.oam < p.oam))
			continue;
		p = {static_cast<uint8_t>(colour), pal, static_cast<uint8_t>(a >> 7), s.oam};
	}
}

// The sprite whose fetch starts before pixel m.x: the first not fetched
// yet at this X or left of it. With sprites off those passed are left out.
int due_sprite()
{
	bool on = lcdc() & LCDC_OBJ_ON;
	int at = m.junk > 0 ? -m.junk : m.x;
	for (; m.next_sprite < m.nsprites; m.next_sprite++) {
		const line_sprite &s = m.sprites[m.next_sprite];
		if (s.x >= LCD_W + 8 || s.x - 8 > at || (m.junk > 0 && s.x - 8 >= -m.fine))
			return -1;
		if (on)
			return m.next_sprite;
	}
	return -1;
}

bool window_starts()
{
	if (m.window || !ppu.wintrig || !(lcdc() & LCDC_WIN_ON))
		return false;
	if (!hw.cgb && !(lcdc() & LCDC_BGWIN))
		return false;
	int wx = window_wx();
	// Left of the screen's edge WX is met among the unseen pixels.
	if (m.junk > 0)
		return wx - 7 == -m.junk;
	return m.bgcount > 0 && wx - 7 == m.x;
}

// The colour index of a background or window pixel shown: DMG shades
// are taken from the palette bgp now, CGB indexes from the tile's
// attributes. Without LCDC bit 0 the monochrome console shows colour 0.
static_assert(FROZEN_WIN == FROZEN_BG + FROM_WINDOW);

constexpr uint8_t bg_colour(uint8_t b, int bgp, bool cgb, bool bgwin)
{
	if (cgb)
		return static_cast<uint8_t>((b >> 1 & 0x1C) | (b & 3));
	if (!bgwin)
		b = 0;
	return static_cast<uint8_t>(FROZEN_BG + (b & FROM_WINDOW) + (bgp >> 2 * (b & 3) & 3));
}

// The colour index of the pixel out, the sprite's or the background's.
uint8_t mix(uint8_t b, const sprite_pixel &s, int bgp)
{
	if (!s.colour || !(m.mix_lcdc & LCDC_OBJ_ON))
		return bg_colour(b, bgp, hw.cgb, m.mix_lcdc & LCDC_BGWIN);
	// Background colour 0 never hides a sprite, nor does anything with
	// LCDC bit 0 clear (the monochrome console shows colour 0, the colour
	// console puts sprites on top); otherwise the sprite's own flag and,
	// on the colour console, the tile's.
	bool cgb = hw.cgb;
	if ((b & 3) && (m.mix_lcdc & LCDC_BGWIN) && (s.behind || (cgb && (b & TILE_PRIORITY))))
		return bg_colour(b, bgp, hw.cgb, m.mix_lcdc & LCDC_BGWIN);
	if (cgb)
		return static_cast<uint8_t>(s.pal + s.colour);
	int obp = ram.hi[s.pal == 32 ? reg::OBP0 : reg::OBP1];
	return static_cast<uint8_t>((s.pal == 32 ? FROZEN_OBP0 : FROZEN_OBP1) +
	                            (obp >> 2 * s.colour & 3));
}

// BGP as the pixel out at this dot sees it.
int dot_bgp()
{
	int bgp = ram.hi[reg::BGP];
	if (m.blend_bgp >= 0 && m.dot == m.blend_dot)
		bgp |= m.blend_bgp;
	return bgp;
}

// The pixel at m.x leaves the sprite queue; its slot takes m.x + 8's.
void shift_sprites()
{
	m.obj[m.x & 7] = {};
}

// One dot of a sprite fetch under way: its low byte, then its pixels
// merged into the queue at its end.
void sprite_fetch_dot()
{
	--m.stall;
	if (m.timing_only)
		return;
	if (m.stall == SPRITE_LOW_LEFT)
		m.sprite_low = sprite_byte(m.sprites[m.stall_sprite], 0);
	if (m.stall == 0)
		merge_sprite(m.sprites[m.stall_sprite]);
}

// One dot of the pixel output.
void output_dot()
{
	// Sprites switched off end a sprite fetch under way at once.
	if (m.stall > 0 && !(lcdc() & LCDC_OBJ_ON))
		m.stall = 0;
	if (m.stall > 0) {
		sprite_fetch_dot();
		return;
	}
	// The window starts where WX meets the output, left of the screen's
	// edge among the unseen pixels.
	if (window_starts()) {
		m.window = true;
		// Started again, it goes on with its next row.
		if (m.win_starts++ > 0)
			m.winrow++;
		m.window_x = m.x;
		m.tile = 0;
		m.bgcount = 0;
		m.junk = 0;
		m.step = MAP_STEP;
		// Left of the screen's edge it takes the place of the
		// background's dropped pixels, though not of their time: with a
		// fine scroll it waits as long and a dot more.
		m.window_drop = std::max(7 - window_wx(), 0);
		if (m.window_drop && m.x < 0)
			m.window_wait = -m.x + 1;
		for (; m.window_drop && m.x < 0; m.x++)
			shift_sprites();
		fetcher_dot();
		return;
	}
	if (m.bgcount == 0)
		return;
	if (m.window_wait > 0) {
		m.window_wait--;
		return;
	}
	int i = due_sprite();
	// WX met again inside the window as a tile comes into the queue: a
	// pixel of colour 0 slips in.
	if (i < 0 && !cgb_console() && m.window && m.bgcount == 8 && m.x > m.window_x &&
	    window_wx() - 7 == m.x && (lcdc() & LCDC_WIN_ON)) {
		if (!m.timing_only)
			shown[m.x] = mix(FROM_WINDOW, m.obj[m.x & 7], dot_bgp());
		shift_sprites();
		if (++m.x == LCD_W)
			m.end_dot = m.dot + 1;
		return;
	}
	if (i >= 0) {
		m.next_sprite++;
		m.any_sprite = true;
		m.stall_sprite = i;
		m.stall = std::max(SPRITE_JOINS + 1 - m.step, 0) + SPRITE_FETCH - 1;
		if (m.stall == 0 && !m.timing_only)
			merge_sprite(m.sprites[i]);
		return;
	}
	uint8_t b = m.bg[m.bgpos++];
	m.bgcount--;
	if (m.junk > 0) {
		m.junk--;
		return;
	}
	// The window's pixels left of the screen's edge are not shown.
	if (m.window_drop > 0) {
		m.window_drop--;
		return;
	}
	if (m.x >= 0 && !m.timing_only)
		shown[m.x] = mix(b, m.obj[m.x & 7], dot_bgp());
	shift_sprites();
	if (++m.x == LCD_W)
		m.end_dot = m.dot + 1;
}

void dot()
{
	fetcher_dot();
	output_dot();
	m.mix_lcdc = lcdc();
	m.wx_seen = {ram.hi[reg::WX], m.wx_seen[0]};
	m.dot++;
}

// Pixels taken from the queue from here on are at X -junk up (the
// unseen first tile's), then at m.x up. How many are taken before the
// window's comparator meets X `at`, or LINE_DOTS.
int pops_to_window(int at)
{
	if (m.junk > 0 && at + m.junk >= 0 && at < 0)
		return at + m.junk;
	return at >= m.x ? m.junk + at - m.x : LINE_DOTS;
}

// How many are taken before sprite `due` (its X - 8) is: among the unseen
// first tile's pixels only one left of the fine scroll's.
int pops_to_sprite(int due)
{
	if (m.junk > 0 && due < -m.fine)
		return std::max(due + m.junk, 0);
	return m.junk + std::max(due - m.x, 0);
}

// How many pixels from here are taken from the queue plainly, one a dot
// while the fetcher goes on: no sprite due, no window starting or met
// again, no register still on its way to the mixing or the window's
// comparator, no blended palette. 0: the next dot is not plain.
int plain_pops()
{
	if (m.first || m.stall > 0 || m.window_wait > 0 || m.window_drop > 0)
		return 0;
	int on = lcdc(), wx = ram.hi[reg::WX];
	if (m.mix_lcdc != on || m.wx_seen[0] != wx || m.wx_seen[1] != wx)
		return 0;
	// A blended pixel is the first of a run.
	if (m.blend_bgp >= 0 && m.blend_dot == m.dot)
		return 0;
	int pops = m.junk + LCD_W - m.x;
	if (m.next_sprite < m.nsprites && m.sprites[m.next_sprite].x < LCD_W + 8)
		pops = std::min(pops, pops_to_sprite(m.sprites[m.next_sprite].x - 8));
	// A window under way goes on (unless switched off, when it cannot
	// start again on this run).
	bool window = m.window && (on & LCDC_WIN_ON);
	bool starts =
	        !m.window && ppu.wintrig && (on & LCDC_WIN_ON) && (hw.cgb || (on & LCDC_BGWIN));
	if (starts || (window && !cgb_console()))
		pops = std::min(pops, pops_to_window(wx - 7));
	return std::max(pops, 0);
}

// The colour index of each background queue entry shown, on a run
// where the palette and LCDC hold still: the colour console's by the
// entry's palette and colour, the monochrome one's by window and colour.
struct run_shades {
	int key; // what they were worked out from, or -1
	int bgp;
	int mask;
	const uint8_t *of;
	std::array<uint8_t, FROM_WINDOW * 2> dmg;
};

run_shades shades{-1, 0, 0, nullptr, {}};

constexpr auto cgb_shades = [] {
	std::array<uint8_t, 64> t{};
	for (int b = 0; b < 64; b++)
		t[b] = bg_colour(static_cast<uint8_t>(b), 0, true, true);
	return t;
}();

const run_shades &shades_now()
{
	run_shades &r = shades;
	bool bgwin = m.mix_lcdc & LCDC_BGWIN;
	int key = ram.hi[reg::BGP] | (bgwin ? 0x100 : 0) | (hw.cgb ? 0x200 : 0);
	if (r.key == key)
		return r;
	r.key = key;
	r.bgp = ram.hi[reg::BGP];
	if (hw.cgb) {
		r.mask = 0x3F;
		r.of = cgb_shades.data();
		return r;
	}
	for (int b = 0; b < FROM_WINDOW * 2; b++)
		r.dmg[b] = bg_colour(static_cast<uint8_t>(b), r.bgp, false, bgwin);
	r.mask = FROM_WINDOW * 2 - 1;
	r.of = r.dmg.data();
	return r;
}

// Whether any sprite pixel waits in the queue (mostly none does).
bool sprite_pixels()
{
	auto words = std::bit_cast<std::array<uint64_t, 4>>(m.obj);
	return (words[0] | words[1] | words[2] | words[3]) & COLOURS;
}

// The queue's next n pixels out, a dot each: the unseen first tile's,
// those left of the screen's edge, then those shown.
void put_pixels(int n, const run_shades &r)
{
	const uint8_t *bg = m.bg.data() + m.bgpos;
	m.bgpos += n;
	m.bgcount -= n;
	int junk = std::min(n, m.junk);
	m.junk -= junk;
	bg += junk;
	n -= junk;
	int x = m.x;
	if (m.timing_only) {
		m.x = x + n;
		return;
	}
	for (; n > 0 && x < 0; n--, x++, bg++)
		m.obj[x & 7] = {};
	m.x = x + n;
	if (!sprite_pixels()) {
		const uint8_t *of = r.of;
		uint8_t *out = shown.data() + x;
		for (int c = 0, mask = r.mask; c < n; c++)
			out[c] = of[bg[c] & mask];
		return;
	}
	for (int c = 0; c < n; c++, x++) {
		sprite_pixel &s = m.obj[x & 7];
		shown[x] = s.colour ? mix(bg[c], s, r.bgp) : r.of[bg[c] & r.mask];
		s = {};
	}
}

// A tile's eight pixels shaded, none under a sprite: unrolled, as in a
// loop each pixel's store could alias the table and force reloads.
template <size_t... C>
void shade_tile(uint8_t *out, std::array<uint8_t, 8> bg, const run_shades &r,
                std::index_sequence<C...>)
{
	const uint8_t *of = r.of;
	int mask = r.mask;
	((out[C] = of[bg[C] & mask]), ...);
}

// A plain tile's eight dots at once: the fetcher pushes its tile, fetches
// the next and waits; the queue's eight pixels go out.
void plain_tile(const run_shades &r)
{
	push_tile();
	m.tile++;
	if (m.window && !(lcdc() & LCDC_WIN_ON))
		m.window = false;
	read_map();
	int row = pattern_row();
	m.low = lcd.vram[row];
	m.high = lcd.vram[row + 1];
	m.step = PUSH_STEP;
	m.dot += 8;
	if (m.x < 0 || m.timing_only || sprite_pixels()) {
		put_pixels(8, r);
		return;
	}
	shade_tile(shown.data() + m.x, m.bg, r, std::make_index_sequence<8>{});
	m.x += 8;
	m.bgpos = 8;
	m.bgcount = 0;
}

// A sprite fetch's dots up to `to`, the background fetcher going on beside
// it (its queue has pixels: it does not push).
void sprite_fetch(int to)
{
	int n = std::min(m.stall, to - m.dot);
	for (int c = 0; c < n; c++) {
		if (m.step < PUSH_STEP || m.bgcount == 0)
			fetcher_dot();
		sprite_fetch_dot();
	}
	m.mix_lcdc = lcdc();
	m.wx_seen = {ram.hi[reg::WX], n > 1 ? ram.hi[reg::WX] : m.wx_seen[0]};
	m.dot += n;
}

// The fetcher's steps up to its push while its queue is empty: the output
// has nothing to do.
void fetch_alone(int to)
{
	for (int n = std::min(PUSH_STEP - m.step, to - m.dot); n > 0; n--) {
		fetch_step();
		m.mix_lcdc = lcdc();
		m.wx_seen = {ram.hi[reg::WX], m.wx_seen[0]};
		m.dot++;
	}
}

// Plain tiles for the line's length alone: their time and their pixels'
// count.
void timing_tiles(int n)
{
	m.tile += n;
	if (m.window && !(lcdc() & LCDC_WIN_ON))
		m.window = false;
	m.step = PUSH_STEP;
	m.bgpos = 8;
	m.bgcount = 0;
	m.x += 8 * n;
	m.dot += 8 * n;
}

// Plain pixels and the dots they take, up to `to`.
void plain_run(int pixels, int to)
{
	const run_shades &r = shades_now();
	while (pixels > 0 && m.dot < to) {
		if (m.step >= PUSH_STEP && m.bgcount == 0) {
			if (pixels >= 8 && m.dot + 8 <= to && m.timing_only) {
				int tiles = std::min(pixels, to - m.dot) / 8;
				timing_tiles(tiles);
				pixels -= 8 * tiles;
				continue;
			}
			if (pixels >= 8 && m.dot + 8 <= to) {
				plain_tile(r);
				pixels -= 8;
				continue;
			}
			fetcher_dot();
			put_pixels(1, r);
			pixels--;
			m.dot++;
			continue;
		}
		// Dots without a push: the fetcher's steps or its wait while the
		// queue has pixels; or its steps alone while it has none.
		int n = to - m.dot;
		if (m.bgcount > 0)
			n = std::min({n, pixels, m.bgcount});
		if (m.step < PUSH_STEP) {
			n = std::min(n, PUSH_STEP - m.step);
			for (int c = 0; c < n; c++)
				fetch_step();
		}
		if (m.bgcount > 0) {
			put_pixels(n, r);
			pixels -= n;
		}
		m.dot += n;
	}
	if (m.x == LCD_W)
		m.end_dot = m.dot;
}
} // namespace

bool fifo_plain_runs = true;

void fifo_begin()
{
	m = {};
	m.active = true;
	m.dot = MODE3_DOT;
	m.first = true;
	m.step = JUNK_STEP;
	m.fine = ram.hi[reg::SCX] & 7;
	m.x = -m.fine;
	m.winrow = scan.winline;
	m.blend_bgp = -1;
	m.mix_lcdc = lcdc();
	m.wx_seen.fill(ram.hi[reg::WX]);
	find_sprites(ram.hi[reg::LY]);
}

bool fifo_active()
{
	return m.active;
}

void fifo_run(int to)
{
	while (m.dot < to && m.end_dot == 0) {
		int pops = fifo_plain_runs ? plain_pops() : 0;
		if (pops > 0)
			plain_run(pops, to);
		else if (fifo_plain_runs && m.stall > 0 && (lcdc() & LCDC_OBJ_ON))
			sprite_fetch(to);
		else if (fifo_plain_runs && m.stall == 0 && m.bgcount == 0 && m.step < PUSH_STEP)
			fetch_alone(to);
		else
			dot();
	}
}

int fifo_pixels()
{
	return std::max(m.x, 0);
}

void fifo_blend(int old_bgp)
{
	m.blend_bgp = old_bgp;
	m.blend_dot = m.dot;
}

int fifo_finish(uint8_t *line)
{
	fifo_run(MODE3_DOT + LINE_DOTS);
	// Pixels are drawn left to right; any the line never reached are 0.
	std::fill(shown.begin() + std::clamp(m.x, 0, LCD_W), shown.begin() + LCD_W, 0);
	std::copy(shown.begin(), shown.begin() + LCD_W, line);
	m.active = false;
	return m.win_starts;
}

namespace
{
// How a line run to its end without writes ends: the dot of its last
// pixel and whether it fetched a sprite.
struct line_end {
	int dot;
	bool any_sprite;
};

line_end run_to_end()
{
	fifo_model saved = m;
	m.timing_only = true;
	fifo_run(MODE3_DOT + LINE_DOTS);
	line_end end{m.end_dot, m.any_sprite};
	m = saved;
	return end;
}

int length_of(line_end end)
{
	return end.dot - MODE3_DOT - lcd_mode0_early(end.any_sprite);
}

// Everything a line begun and left alone takes its timing from; tiles,
// maps, palettes and the coarse scroll give only its pixels. A status bar
// with the window left of the screen's edge repeats it line after line.
struct timing_inputs {
	bool cgb, cgb_console, wintrig;
	uint8_t lcdc, fine, wx;
	int nsprites;
	std::array<uint8_t, MAX_SPRITES> xs;
	bool operator==(const timing_inputs &) const = default;
};

timing_inputs inputs_now()
{
	timing_inputs in{hw.cgb != 0,
	                 cgb_console(),
	                 ppu.wintrig != 0,
	                 ram.hi[reg::LCDC],
	                 static_cast<uint8_t>(m.fine),
	                 ram.hi[reg::WX],
	                 m.nsprites,
	                 {}};
	for (int i = 0; i < m.nsprites; i++)
		in.xs[i] = m.sprites[i].x;
	return in;
}

struct {
	bool valid;
	timing_inputs in;
	line_end end;
} last_alone;
} // namespace

int fifo_length()
{
	return length_of(run_to_end());
}

int fifo_length_alone()
{
	fifo_begin();
	timing_inputs in = inputs_now();
	if (!last_alone.valid || !(last_alone.in == in))
		last_alone = {true, in, run_to_end()};
	fifo_stop();
	return length_of(last_alone.end);
}

void fifo_stop()
{
	m.active = false;
}
