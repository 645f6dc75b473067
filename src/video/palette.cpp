// Palette memory, the DMG colour tables, the colour filter and the host
// value of each colour index.
#include "video/video_internal.h"

#include "mem/mem.h"
#include "sys/sys.h"

#include <algorithm>

uint32_t pal_changes;

namespace
{
int clamp8(int v)
{
	return std::clamp(v, 0, 255);
}

int filter_row(const std::array<int32_t, 4> &w, int r, int g, int b)
{
	return ((w[0] * r + w[1] * g + w[2] * b) >> 8) + w[3];
}

int place(int v, const fb_channel &ch)
{
	return (v >> (ch.r & 31)) << (ch.l & 31);
}

void pal_update(int i)
{
	pal_changes++;
	int c = lcd.pal[2 * i] | lcd.pal[2 * i + 1] << 8;
	int r = expand5(c & 0x1F), g = expand5((c >> 5) & 0x1F), b = expand5((c >> 10) & 0x1F);
	if (lcdcfg.colorfilter && (cgb_console() || lcdcfg.filterdmg)) {
		int fr = filter_row(lcdcfg.red, r, g, b);
		int fg = filter_row(lcdcfg.green, r, g, b);
		int fbl = filter_row(lcdcfg.blue, r, g, b);
		r = fr, g = fg, b = fbl;
	}
	if (fb.yuvmode) {
		uint32_t y = clamp8(((263 * r + 516 * g + 100 * b) >> 10) + 16);
		uint32_t v = clamp8(((450 * r - 377 * g - 73 * b) >> 10) + 128);
		uint32_t u = clamp8(((450 * b - 152 * r - 298 * g) >> 10) + 128);
		scan.pal32[i] = y << (fb.chan[0].l & 31) | v << (fb.chan[1].l & 31) |
		                u << (fb.chan[2].l & 31) | y << (fb.chan[3].l & 31);
		return;
	}
	if (fb.paletted) {
		pal_release(scan.pal8[i]);
		uint32_t n = pal_getcolor(c & 0x7FFF, r, g, b);
		scan.pal8[i] = static_cast<uint8_t>(n);
		scan.pal16[i] = static_cast<uint16_t>(n * 0x0101);
		scan.pal32[i] = n * 0x01010101;
		return;
	}
	uint32_t v = place(r, fb.chan[0]) | place(g, fb.chan[1]) | place(b, fb.chan[2]);
	switch (fb.pixbytes) {
	case 1:
		scan.pal8[i] = static_cast<uint8_t>(v);
		scan.pal16[i] = static_cast<uint16_t>((v & 0xFF) * 0x0101);
		scan.pal32[i] = (v & 0xFF) * 0x01010101;
		break;
	case 2:
		scan.pal16[i] = static_cast<uint16_t>(v);
		scan.pal32[i] = (v & 0xFFFF) | (v & 0xFFFF) << 16;
		break;
	case 3:
	case 4:
		scan.pal32[i] = v;
		break;
	default:
		break;
	}
}

const std::array<int32_t, 4> &dmg_table(int which)
{
	switch (which) {
	case 0:
		return lcdcfg.dmg_bgp;
	case 1:
		return lcdcfg.dmg_wndp;
	case 2:
		return lcdcfg.dmg_obp0;
	default:
		return lcdcfg.dmg_obp1;
	}
}

// The colour of shade n for a table: on the colour console, from the
// palette its start-up program loaded (the window shares the background's).
int shade_colour(int which, int n)
{
	if (hw.compat) {
		static constexpr std::array<int, 4> first = {0, 0, 4, 8};
		return lcd.compat[static_cast<size_t>(first[static_cast<size_t>(which & 3)] + n)];
	}
	int c = dmg_table(which)[static_cast<size_t>(n)];
	return ((c & 0xF8) >> 3) | ((c & 0xF800) >> 6) | ((c >> 9) & 0x7C00);
}

void store(int pos, int value)
{
	if (lcd.pal[pos] == value)
		return;
	lcd.pal[pos] = static_cast<uint8_t>(value);
	pal_update(pos / 2);
}
} // namespace

void pal_write(int pos, int value)
{
	store(pos & 0x7F, value & 0xFF);
}

void pal_write_dmg(int offset, int which, int value)
{
	if (hw.cgb)
		return;
	for (int k = 0; k < 4; k++) {
		int c15 = shade_colour(which, (value >> (2 * k)) & 3);
		store(offset + 2 * k, c15 & 0xFF);
		store(offset + 2 * k + 1, c15 >> 8);
	}
}

void pal_compat_load()
{
	compat_palette p = compat_choice(cgbpal);
	std::copy(p.bg.begin(), p.bg.end(), lcd.compat.begin());
	std::copy(p.obj0.begin(), p.obj0.end(), lcd.compat.begin() + 4);
	std::copy(p.obj1.begin(), p.obj1.end(), lcd.compat.begin() + 8);
}

void pal_dirty()
{
	if (!hw.cgb) {
		pal_write_dmg(0, 0, ram.hi[reg::BGP]);
		pal_write_dmg(8, 1, ram.hi[reg::BGP]);
		pal_write_dmg(64, 2, ram.hi[reg::OBP0]);
		pal_write_dmg(72, 3, ram.hi[reg::OBP1]);
		constexpr int SHADES = 0xE4; // shade k is colour k
		pal_write_dmg(2 * FROZEN_BG, 0, SHADES);
		pal_write_dmg(2 * FROZEN_WIN, 1, SHADES);
		pal_write_dmg(2 * FROZEN_OBP0, 2, SHADES);
		pal_write_dmg(2 * FROZEN_OBP1, 3, SHADES);
	}
	for (int i = 0; i < 64; i++)
		pal_update(i);
}
