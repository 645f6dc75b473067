// Sprites: the ten found on a line, and drawing them over the line.
#include "video/lcd_defs.h"
#include "video/video_internal.h"

#include "mem/mem.h"

#include <bit>
#include <cstring>

spr_line_state spr_lines;

namespace
{
constexpr int MAX_SPRITES = 10;
constexpr uint8_t SPRDEBUG_DOT = 36;

std::array<uint8_t, 256> bgcopy;

// Which OAM entries cover each line, as bit masks, rebuilt whenever sprite
// memory or the sprite height differs from what they were built from
// (spr_lines holds the height and the count of writes they were checked
// at). Sprite memory is compared only after it was written to.
struct line_cover {
	std::array<uint8_t, 160> oam;
	std::array<uint64_t, 256> on;
};

line_cover cover;

// The lines an entry at OAM Y y covers: Y - 16 to Y - 17 + height, those
// below 0 dropped.
void mark_changed(int y)
{
	int top = y - 16;
	for (int ly = top < 0 ? 0 : top; ly < top + static_cast<int>(spr_lines.height); ly++)
		spr_lines.changes[ly]++;
}

// The cover compared with OAM, and built again if OAM or the height differ.
[[gnu::noinline]] const line_cover &check_cover(unsigned height)
{
	spr_lines.writes = oam_writes;
	if (spr_lines.height == height) {
		if (std::memcmp(cover.oam.data(), lcd.oam.data(), 160) == 0)
			return cover;
		// An entry changed: the lines it left and those it covers now.
		for (int i = 0; i < 160; i += 4)
			if (std::memcmp(&cover.oam[i], &lcd.oam[i], 4) != 0) {
				mark_changed(cover.oam[i]);
				mark_changed(lcd.oam[i]);
			}
	} else {
		for (uint32_t &c : spr_lines.changes)
			c++;
	}
	std::memcpy(cover.oam.data(), lcd.oam.data(), 160);
	spr_lines.height = height;
	cover.on.fill(0);
	for (int i = 0; i < 40; i++) {
		int top = cover.oam[4 * i] - 16;
		for (int ly = top < 0 ? 0 : top; ly < top + static_cast<int>(height); ly++)
			cover.on[ly] |= uint64_t{1} << i;
	}
	return cover;
}

const line_cover &covering(unsigned height)
{
	if (spr_lines.height == height && spr_lines.writes == oam_writes)
		return cover;
	return check_cover(height);
}

// Stable by x: the leftmost is first and so ends on top.
void sort_by_x()
{
	auto &s = scan.sprites;
	for (int i = 1; i < scan.nsprites; i++) {
		linesprite e = s[i];
		int j = i;
		for (; j > 0 && s[j - 1].x > e.x; j--)
			s[j] = s[j - 1];
		s[j] = e;
	}
}
} // namespace

uint32_t spr_checked_changes(int ly, unsigned height)
{
	check_cover(height);
	return spr_lines.changes[ly & 0xFF];
}

void spr_enum()
{
	scan.nsprites = 0;
	int lcdc = ram.hi[reg::LCDC];
	if (!(lcdc & LCDC_OBJ_ON) || ppu.scan_dma)
		return;
	unsigned height = (lcdc & LCDC_OBJ_TALL) ? 16 : 8;
	int ly = scan.ly;
	uint64_t on = covering(height).on[ly & 0xFF];
	int n = 0;
	for (; on && n < MAX_SPRITES; on &= on - 1) {
		const uint8_t *oam = &lcd.oam[4 * std::countr_zero(on)];
		unsigned v = static_cast<unsigned>(ly + 16 - oam[0]);
		int a = oam[3];
		int pattern = oam[2] | (a & 0x20) << 5 | (a & 0x40) << 5;
		linesprite &s = scan.sprites[n++];
		if (hw.cgb) {
			pattern |= (a & 0x08) << 6;
			s.pal = static_cast<uint8_t>(32 + 4 * (a & 7));
		} else {
			s.pal = static_cast<uint8_t>(32 + ((a & 0x10) >> 2));
		}
		if (height == 16) {
			pattern &= ~1;
			if (v >= 8) {
				v -= 8;
				pattern |= 1;
			}
			if (a & 0x40)
				pattern ^= 1;
		}
		s.x = oam[1] - 8;
		s.behind = static_cast<uint8_t>(a >> 7);
		s.pixels = &patpix[(pattern * 8 + v) * 8];
	}
	scan.nsprites = n;
	if (lcdcfg.sprsort && !hw.cgb)
		sort_by_x();
}

namespace
{
constexpr uint64_t LOW_BITS = 0x0101010101010101; // bit 0 of each byte

uint64_t load8(const uint8_t *p)
{
	uint64_t v;
	std::memcpy(&v, p, 8);
	return v;
}

// Bit 0 of each byte: the byte's colour (bits 0-1) is not 0.
uint64_t coloured(uint64_t v)
{
	return (v | v >> 1) & LOW_BITS;
}

// A sprite whole on the line, its eight pixels at once: each byte of the
// masks stands for one pixel, as in the pixel by pixel loop below.
void draw_eight(const linesprite &s, bool on_top)
{
	uint8_t *line = scan.line.data() + s.x;
	uint64_t pixels = load8(s.pixels);
	uint64_t show = coloured(pixels);
	if (!on_top && s.behind)
		show &= ~coloured(load8(&bgcopy[s.x]));
	else if (!on_top && hw.cgb)
		show &= ~(load8(&scan.prio[s.x]) >> 7 & LOW_BITS) | ~coloured(load8(&bgcopy[s.x]));
	uint64_t mask = show * 0xFF;
	uint64_t v = (load8(line) & ~mask) | ((pixels + LOW_BITS * s.pal) & mask);
	std::memcpy(line, &v, 8);
}
} // namespace

void spr_scan()
{
	if (scan.nsprites == 0)
		return;
	std::memcpy(bgcopy.data(), scan.line.data(), LCD_W);
	// CGB with LCDC bit 0 clear: sprites are on top of everything.
	bool on_top = hw.cgb && !(ram.hi[reg::LCDC] & LCDC_BGWIN);
	for (int i = scan.nsprites - 1; i >= 0; i--) {
		const linesprite &s = scan.sprites[i];
		if (s.x >= LCD_W || s.x < -7)
			continue;
		if (s.x >= 0 && s.x <= LCD_W - 8) {
			draw_eight(s, on_top);
			continue;
		}
		int c0 = s.x < 0 ? -s.x : 0;
		int c1 = s.x > LCD_W - 8 ? LCD_W - s.x : 8;
		for (int c = c0; c < c1; c++) {
			int q = s.x + c;
			int p = s.pixels[c];
			if (!p)
				continue;
			bool show;
			if (on_top)
				show = true;
			else if (s.behind)
				show = !(bgcopy[q] & 3);
			else if (hw.cgb)
				show = !scan.prio[q] || !(bgcopy[q] & 3);
			else
				show = true;
			if (show)
				scan.line[q] = static_cast<uint8_t>(s.pal + p);
		}
	}
	if (lcdcfg.sprdebug)
		for (int k = 0; k < scan.nsprites; k++)
			scan.line[2 * k] = SPRDEBUG_DOT;
}

int spr_line_entries(int ly, std::array<uint8_t, 10> &entries)
{
	if (ppu.scan_dma)
		return 0;
	unsigned height = (ram.hi[reg::LCDC] & LCDC_OBJ_TALL) ? 16 : 8;
	uint64_t on = covering(height).on[ly & 0xFF];
	int n = 0;
	for (; on && n < MAX_SPRITES; on &= on - 1)
		entries[n++] = static_cast<uint8_t>(std::countr_zero(on));
	return n;
}

int spr_line_x(int ly, std::array<uint8_t, 10> &xs)
{
	int n = spr_line_entries(ly, xs);
	for (int k = 0; k < n; k++)
		xs[k] = lcd.oam[4 * xs[k] + 1];
	return n;
}
