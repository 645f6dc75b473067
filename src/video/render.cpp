// The scanline renderer: background and window tiles into the line
// buffer, CGB tile priorities, then the sprites and the line output.
#include "video/lcd_defs.h"
#include "video/video_internal.h"

#include "mem/mem.h"
#include "sys/sys.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

lcd_state lcd;
scan_state scan;

namespace
{
constexpr int BANK1 = 8192;
constexpr uint64_t EACH_BYTE = 0x0101010101010101;

int map_base(int lcdc, int bit)
{
	return (lcdc & bit) ? 0x1C00 : 0x1800;
}

// One tile list from the map row at base, starting at column col0: entry k
// is map column (col0 + k) mod 32. All 32 entries are filled in straight
// runs (more than a line needs) so that the loops vectorise. Tile numbers
// become pattern numbers as (n ^ flip) + offset: unchanged with LCDC bit 4
// set, else read as signed and added to 256. In CGB mode the attribute adds
// the bank and mirror variants, and its palette number gives the second word.
void fill_tiles(std::array<int32_t, 64> &list, int base, int col0)
{
	bool signed_tiles = !(ram.hi[reg::LCDC] & LCDC_TILES_LOW);
	int flip = signed_tiles ? 0x80 : 0, offset = signed_tiles ? 128 : 0;
	std::array<uint8_t, 64> map, attr;
	std::memcpy(map.data(), &lcd.vram[base], 32);
	std::memcpy(map.data() + 32, &lcd.vram[base], 32);
	const uint8_t *m = map.data() + col0;
	int32_t *out = list.data();
	if (!hw.cgb) {
		for (int k = 0; k < 32; k++)
			out[k] = (m[k] ^ flip) + offset;
		return;
	}
	std::memcpy(attr.data(), &lcd.vram[BANK1 + base], 32);
	std::memcpy(attr.data() + 32, &lcd.vram[BANK1 + base], 32);
	const uint8_t *a = attr.data() + col0;
	for (int k = 0; k < 32; k++) {
		out[2 * k] = ((m[k] ^ flip) + offset) + ((a[k] & 0x08) << 6) + ((a[k] & 0x60) << 5);
		out[2 * k + 1] = (a[k] & 7) << 2;
	}
}

// What a tile list was filled from: a list whose map row, first column,
// tile numbering and map contents are unchanged is used again.
struct list_source {
	uint64_t key;   // from list_key; 0 for none yet
	uint32_t fills; // lists filled so far
};

list_source bgsource, wndsource;

// Map row, first column, tile numbering, model and map contents in one word.
uint64_t list_key(int base, int col0)
{
	uint32_t what = static_cast<uint32_t>(base) | static_cast<uint32_t>(col0) << 13 |
	                static_cast<uint32_t>(ram.hi[reg::LCDC] & LCDC_TILES_LOW) << 14 |
	                static_cast<uint32_t>(hw.cgb != 0) << 19 | 1u << 20;
	return static_cast<uint64_t>(mapgen) << 32 | what;
}

void reuse_or_fill(std::array<int32_t, 64> &list, list_source &from, int base, int col0)
{
	uint64_t key = list_key(base, col0);
	if (from.key == key)
		return;
	fill_tiles(list, base, col0);
	from = {key, from.fills + 1};
}

uint64_t load8(const uint8_t *p)
{
	uint64_t v;
	std::memcpy(&v, p, 8);
	return v;
}

// Drops the first n pixels of a row of eight held in host order.
uint64_t drop_front(uint64_t v, int n)
{
	if constexpr (std::endian::native == std::endian::little)
		return v >> (8 * n);
	else
		return v << (8 * n);
}

// Row row of tile k of a list, with its palette bits (CGB) or add_all.
template <bool CGB>
uint64_t tile_row(const int32_t *list, const uint8_t *rows, int k, uint64_t add_all)
{
	if constexpr (CGB)
		return load8(rows + 64 * static_cast<uint32_t>(list[2 * k])) +
		       EACH_BYTE * static_cast<uint32_t>(list[2 * k + 1]);
	else
		return load8(rows + 64 * static_cast<uint32_t>(list[k])) + add_all;
}

// Tiles 0 to sizeof...(K) - 1 of a list, unrolled.
template <bool CGB, std::size_t... K>
void copy_tiles(uint8_t *out, const int32_t *list, const uint8_t *rows, uint64_t add_all,
                std::index_sequence<K...>)
{
	(
	        [&] {
		        uint64_t v = tile_row<CGB>(list, rows, K, add_all);
		        std::memcpy(out + 8 * K, &v, 8);
	        }(),
	        ...);
}

// Copies pattern rows of a tile list into the line from position start
// (down to -7: the columns left of the screen are dropped). Whole tiles
// are written, up to 8 bytes past the last position wanted; the buffer
// has room for that. The runs of a whole line (20 or 21 tiles after a
// partial first one) are unrolled.
template <bool CGB>
void draw_tiles(const std::array<int32_t, 64> &list, int row, int start, int count,
                uint64_t add_all)
{
	uint8_t *line = scan.line.data();
	const uint8_t *rows = patpix.data() + 8 * row;
	const int32_t *l = list.data();
	int k = 0;
	if (start < 0) {
		uint64_t v = drop_front(tile_row<CGB>(l, rows, 0, add_all), -start);
		std::memcpy(line, &v, 8);
		k = 1;
	}
	uint8_t *out = line + (start + 8 * k);
	const int32_t *rest = l + (CGB ? 2 : 1) * k;
	switch (count - k) {
	case 20:
		copy_tiles<CGB>(out, rest, rows, add_all, std::make_index_sequence<20>{});
		return;
	case 21:
		copy_tiles<CGB>(out, rest, rows, add_all, std::make_index_sequence<21>{});
		return;
	default:
		break;
	}
	for (; k < count; k++) {
		uint64_t v = tile_row<CGB>(l, rows, k, add_all);
		std::memcpy(line + (start + 8 * k), &v, 8);
	}
}

void draw_tiles(const std::array<int32_t, 64> &list, int row, int start, int count,
                uint64_t add_all)
{
	if (hw.cgb)
		draw_tiles<true>(list, row, start, count, add_all);
	else
		draw_tiles<false>(list, row, start, count, add_all);
}

// A background of tiles whose eight rows are all alike looks the same on
// every line of its tile row: while the line buffer still holds the last
// line's background alone, drawn from the same list, tiles and fine
// scroll, it is left as it is.
struct bg_drawn {
	uint32_t fills, patgen;
	int count, finex;
	bool flat;  // every tile drawn has rows all alike
	bool holds; // the line buffer holds this and nothing over it
};

bg_drawn lastbg;

bool all_flat(const std::array<int32_t, 64> &list, int count)
{
	int step = hw.cgb ? 2 : 1;
	for (int k = 0; k < count; k++)
		if (!patflat[list[step * k] & 1023])
			return false;
	return true;
}

// True when the line buffer was left as it was.
bool draw_background()
{
	int count = (scan.winx + 7) / 8 + 1;
	bool same =
	        lastbg.fills == bgsource.fills && lastbg.patgen == patgen && lastbg.count == count;
	if (same && lastbg.flat && lastbg.holds && lastbg.finex == scan.finex)
		return true;
	draw_tiles(scan.bgtiles, scan.finey, -scan.finex, count, 0);
	if (!same)
		lastbg = {bgsource.fills, patgen, count, 0, all_flat(scan.bgtiles, count), false};
	lastbg.finex = scan.finex;
	return false;
}

// The window's share of the CGB priorities.
void window_pri()
{
	int lcdc = ram.hi[reg::LCDC];
	const uint8_t *attr = &lcd.vram[BANK1 + map_base(lcdc, LCDC_WIN_MAP) + 32 * scan.wintile];
	int from = scan.winx > 0 ? scan.winx : 0;
	for (int x = from; x < LCD_W; x++)
		scan.prio[x] = attr[(x - scan.winx) >> 3] & 0x80;
}

// Where the window starts on the line (LCD_W: not shown).
int window_start(int lcdc)
{
	// A DMG with LCDC bit 0 clear shows neither background nor window.
	if (!hw.cgb && !(lcdc & LCDC_BGWIN))
		return LCD_W;
	int wx = ram.hi[reg::WX];
	if ((lcdc & LCDC_WIN_ON) && ppu.wintrig && wx <= WX_LAST)
		return wx - 7;
	return LCD_W;
}

// The window's map row and pixel row.
void place_window()
{
	// A window started twice on a line takes two rows: the count can pass
	// the map's last row and wraps.
	scan.wintile = (scan.winline >> 3) & 31;
	scan.winfine = scan.winline & 7;
}

void tilebuf()
{
	int lcdc = ram.hi[reg::LCDC];
	if (scan.winx > 0)
		reuse_or_fill(scan.bgtiles, bgsource, map_base(lcdc, LCDC_BG_MAP) + 32 * scan.tiley,
		              scan.tilex);
	if (scan.winx < LCD_W)
		reuse_or_fill(scan.wndtiles, wndsource,
		              map_base(lcdc, LCDC_WIN_MAP) + 32 * scan.wintile, 0);
}

void bg_scan_pri()
{
	if (scan.winx <= 0)
		return;
	int lcdc = ram.hi[reg::LCDC];
	const uint8_t *attr = &lcd.vram[BANK1 + map_base(lcdc, LCDC_BG_MAP) + 32 * scan.tiley];
	uint8_t any = 0;
	for (int i = 0; i < 32; i++)
		any |= attr[i];
	if (!(any & 0x80)) {
		std::memset(scan.prio.data(), 0, scan.winx);
		return;
	}
	for (int x = 0; x < scan.winx; x++)
		scan.prio[x] = attr[(scan.tilex + ((scan.finex + x) >> 3)) & 31] & 0x80;
}
// What a line is drawn from, besides LY: the registers, and the map rows,
// patterns and sprites by their write counts.
struct line_source {
	uint32_t patgen;
	uint32_t sprites;       // spr_line_changes()
	uint32_t bgrow, winrow; // write counts of the map rows used (winrow: 0 without window)
	uint32_t regs;          // LCDC, SCX, SCY, the model, sprite settings, OAM DMA
	uint32_t window;        // where it starts (LCD_W: none) and its row
	bool operator==(const line_source &) const = default;
};

line_source source_now(int lcdc, int ly)
{
	uint32_t sprites = spr_line_changes(ly, lcdc);
	int scx = ram.hi[reg::SCX], scy = ram.hi[reg::SCY];
	int bgrow = (map_base(lcdc, LCDC_BG_MAP) - 0x1800) / 32 + (((scy + ly) & 0xFF) >> 3);
	int winx = window_start(lcdc);
	bool window = winx < LCD_W;
	uint32_t winrow = window ? maprowgen[(map_base(lcdc, LCDC_WIN_MAP) - 0x1800) / 32 +
	                                     ((scan.winline >> 3) & 31)]
	                         : 0;
	return {patgen,
	        sprites,
	        maprowgen[bgrow],
	        winrow,
	        static_cast<uint32_t>(lcdc | scx << 8 | scy << 16 | (hw.cgb != 0) << 24 |
	                              (lcdcfg.sprdebug != 0) << 25 | (lcdcfg.sprsort != 0) << 26 |
	                              (ppu.scan_dma != 0) << 27),
	        static_cast<uint32_t>((winx + 8) | (window ? scan.winline : 0) << 16)};
}

// The line last drawn for each LY and what it was drawn from: a line drawn
// from the same again is copied from here.
struct kept_line {
	line_source from;
	int32_t nsprites;
	std::array<uint8_t, LCD_W> pixels;
	uint32_t id;          // 0 for none
	int32_t mode3_length; // on a line after the LCD's first, -1 until counted
};

std::array<kept_line, LCD_H> kept_lines;
uint32_t kept_ids;

bool take_kept(const line_source &from)
{
	const kept_line &k = kept_lines[scan.ly];
	if (!k.id || !(k.from == from))
		return false;
	scan.pixels = k.pixels.data();
	scan.winx = static_cast<int>(from.window & 0xFFFF) - 8;
	if (scan.winx < LCD_W)
		scan.winline++;
	lastbg.holds = false;
	scan.repeat = 0;
	scan.lineid = k.id;
	// The sprites are listed again only for mode 3 to count their dots:
	// for a length not known yet, or on the LCD's first line.
	scan.nsprites = k.nsprites;
	scan.mode3_length = k.mode3_length;
	if (k.mode3_length < 0 || ppu.first_line)
		spr_enum();
	return true;
}

void keep_line(const line_source &from)
{
	kept_line &k = kept_lines[scan.ly];
	k.from = from;
	k.nsprites = scan.nsprites;
	std::memcpy(k.pixels.data(), scan.line.data(), LCD_W);
	k.mode3_length = -1;
	k.id = ++kept_ids;
	if (k.id == 0) { // after the count wraps, no line is known
		for (kept_line &l : kept_lines)
			l.id = 0;
		k.id = kept_ids = 1;
	}
	scan.lineid = k.id;
}

} // namespace

namespace
{
// The line drawn from the registers as they are, away from the copy of a
// kept line so that the copy stays short.
[[gnu::noinline]] void draw_line(int lcdc, bool blank)
{
	bool kept = false;
	if (blank) {
		std::memset(scan.line.data(), 0, LCD_W);
	} else {
		tilebuf();
		if (scan.winx > 0)
			kept = draw_background();
		if (scan.winx < LCD_W) {
			draw_tiles(scan.wndtiles, scan.winfine, scan.winx,
			           (LCD_W - scan.winx) / 8 + 1, hw.cgb ? 0 : 4 * EACH_BYTE);
			scan.winline++;
		}
		if (hw.cgb && scan.nsprites > 0 && (lcdc & LCDC_BGWIN)) {
			bg_scan_pri();
			if (scan.winx < LCD_W)
				window_pri();
		}
	}
	lastbg.holds = !blank && scan.winx == LCD_W && scan.nsprites == 0;
	scan.repeat = kept && lastbg.holds;
	spr_scan();
}
} // namespace

namespace
{
// The line drawn afresh.
[[gnu::noinline]] void draw_fresh(int lcdc)
{
	scan.scx = ram.hi[reg::SCX];
	scan.bgy = (ram.hi[reg::SCY] + scan.ly) & 0xFF;
	scan.tilex = scan.scx >> 3;
	scan.tiley = scan.bgy >> 3;
	// The fine scroll is taken once, at the start of the line.
	scan.finex = scan.scx & 7;
	scan.finey = scan.bgy & 7;
	scan.winx = window_start(lcdc);
	place_window();
	spr_enum();
	scan.lineid = 0;
	scan.mode3_length = -1;
	scan.pixels = scan.line.data();
	draw_line(lcdc, !hw.cgb && !(lcdc & LCDC_BGWIN));
}
} // namespace

bool lcd_drawline()
{
	int lcdc = ram.hi[reg::LCDC];
	if (!fb.active || !(lcdc & LCDC_ON))
		return false;
	if (anydirty)
		pat_refresh();
	scan.ly = ram.hi[reg::LY];
	if (scan.ly >= LCD_H) {
		draw_fresh(lcdc);
		return true;
	}
	const line_source from = source_now(lcdc, scan.ly);
	if (!take_kept(from)) {
		draw_fresh(lcdc);
		keep_line(from);
	}
	return true;
}

void lcd_keep_mode3_length(int dots)
{
	scan.mode3_length = dots;
	if (scan.lineid && kept_lines[scan.ly].id == scan.lineid)
		kept_lines[scan.ly].mode3_length = dots;
}

void lcd_line_mixed()
{
	lastbg.holds = false;
	scan.repeat = 0;
	scan.lineid = 0;
}

void lcd_putline()
{
	if (shot_keep)
		shot_line();
	lcd_outline();
}

void lcd_refreshline()
{
	if (ram.hi[reg::LY] == ram.hi[reg::WY])
		ppu.wintrig = 1;
	if (lcd_drawline())
		lcd_putline();
}

void lcd_begin()
{
	if (fb.paletted) {
		if (lcdcfg.rgb332) {
			pal_set332();
			pal_dirty();
		} else {
			pal_expire();
		}
	}
	lcd_place();
	scan.winline = 0;
	ppu.wintrig = 0;
	if (shot_keep)
		shot_begin();
}

void lcd_fresh_scan()
{
	scan = {};
	scan.pixels = scan.line.data();
}

void lcd_reset()
{
	lcd = {};
	ppu = {};
	scan.pixels = scan.line.data();
	if (hw.compat)
		pal_compat_load();
	if (!hw.cgb && (!hw.compat || compat_logo_kept()))
		lcd_boot_logo();
	lastbg.holds = false;
	for (kept_line &l : kept_lines)
		l.id = 0;
	lcd_forget_shown();
	lcdc_settle(false);
	lcd_begin();
	vram_dirty();
	pal_dirty();
}
