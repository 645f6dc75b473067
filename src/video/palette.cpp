// Palette memory, the DMG colour tables, the colour filter and the host
// value of each colour index.
#include "video/video_internal.h"

#include "mem/mem.h"
#include "sys/sys.h"

#include <algorithm>
#include <cstring>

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

struct rgb {
	int r, g, b;
};

// A colour's 8-bit components as shown, through the colour filter.
rgb shown_rgb(int c)
{
	int r = expand5(c & 0x1F), g = expand5((c >> 5) & 0x1F), b = expand5((c >> 10) & 0x1F);
	if (!lcdcfg.colorfilter || !(cgb_console() || lcdcfg.filterdmg))
		return {r, g, b};
	return {filter_row(lcdcfg.red, r, g, b), filter_row(lcdcfg.green, r, g, b),
	        filter_row(lcdcfg.blue, r, g, b)};
}

// The host value of a colour on a frame buffer that is not paletted.
uint32_t host_colour(int c)
{
	auto [r, g, b] = shown_rgb(c);
	if (fb.yuvmode) {
		uint32_t y = clamp8(((263 * r + 516 * g + 100 * b) >> 10) + 16);
		uint32_t v = clamp8(((450 * r - 377 * g - 73 * b) >> 10) + 128);
		uint32_t u = clamp8(((450 * b - 152 * r - 298 * g) >> 10) + 128);
		return y << (fb.chan[0].l & 31) | v << (fb.chan[1].l & 31) |
		       u << (fb.chan[2].l & 31) | y << (fb.chan[3].l & 31);
	}
	return static_cast<uint32_t>(place(r, fb.chan[0]) | place(g, fb.chan[1]) |
	                             place(b, fb.chan[2]));
}

void put_host(int i, uint32_t v)
{
	if (fb.yuvmode) {
		scan.pal32[i] = v;
		return;
	}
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

// Host entries of a paletted frame buffer are shared and counted, so each
// colour takes its own.
bool shared_entries()
{
	return fb.paletted && !fb.yuvmode;
}

void pal_update(int i)
{
	pal_changes++;
	int c = lcd.pal[2 * i] | lcd.pal[2 * i + 1] << 8;
	if (shared_entries()) {
		pal_release(scan.pal8[i]);
		auto [r, g, b] = shown_rgb(c);
		uint32_t n = pal_getcolor(c & 0x7FFF, r, g, b);
		scan.pal8[i] = static_cast<uint8_t>(n);
		scan.pal16[i] = static_cast<uint16_t>(n * 0x0101);
		scan.pal32[i] = n * 0x01010101;
		return;
	}
	put_host(i, host_colour(c));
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

// What a colour's host value depends on besides the colour: the colour
// filter and the frame buffer's layout.
struct host_settings {
	bool filtered;
	std::array<int32_t, 4> red, green, blue; // when filtered
	int32_t yuvmode, pixbytes;
	std::array<fb_channel, 4> chan;
};

bool filter_on()
{
	return lcdcfg.colorfilter && (cgb_console() || lcdcfg.filterdmg);
}

bool same_chan(const std::array<fb_channel, 4> &a, const std::array<fb_channel, 4> &b)
{
	return std::memcmp(a.data(), b.data(), sizeof a) == 0;
}

bool settings_hold(const host_settings &s)
{
	bool filtered = filter_on();
	return s.filtered == filtered && s.yuvmode == fb.yuvmode && s.pixbytes == fb.pixbytes &&
	       same_chan(s.chan, fb.chan) &&
	       (!filtered ||
	        (s.red == lcdcfg.red && s.green == lcdcfg.green && s.blue == lcdcfg.blue));
}

host_settings settings_now()
{
	return {filter_on(), lcdcfg.red,  lcdcfg.green, lcdcfg.blue,
	        fb.yuvmode,  fb.pixbytes, fb.chan};
}

// A monochrome table's four shades as colours and host values, for the
// table's configured colours they were found from: fades and raster
// effects write the same few values over and over.
struct shade_table {
	bool known;
	bool compat;                   // source holds compatibility colours
	std::array<int32_t, 4> source; // else the configured ones
	std::array<int, 4> colour;
	std::array<uint32_t, 4> value;
};

bool shades_known;
host_settings shade_settings;
std::array<shade_table, 4> shade_tables;

std::array<int32_t, 4> shade_source(int which)
{
	if (!hw.compat)
		return dmg_table(which);
	static constexpr std::array<int, 4> first = {0, 0, 4, 8};
	std::array<int32_t, 4> s;
	for (size_t n = 0; n < 4; n++)
		s[n] = lcd.compat[static_cast<size_t>(first[static_cast<size_t>(which & 3)]) + n];
	return s;
}

// The table's shades, found again when their source or the host settings
// have changed since.
const shade_table &shades(int which)
{
	if (!shades_known || !settings_hold(shade_settings)) {
		shades_known = true;
		shade_settings = settings_now();
		for (shade_table &t : shade_tables)
			t.known = false;
	}
	shade_table &t = shade_tables[static_cast<size_t>(which & 3)];
	std::array<int32_t, 4> source = shade_source(which);
	if (!t.known || t.compat != (hw.compat != 0) || source != t.source) {
		t.known = true;
		t.compat = hw.compat != 0;
		t.source = source;
		for (int n = 0; n < 4; n++) {
			int c = shade_colour(which, n);
			t.colour[static_cast<size_t>(n)] = c;
			t.value[static_cast<size_t>(n)] = host_colour(c);
		}
	}
	return t;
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
	if (shared_entries()) {
		for (int k = 0; k < 4; k++) {
			int c15 = shade_colour(which, (value >> (2 * k)) & 3);
			store(offset + 2 * k, c15 & 0xFF);
			store(offset + 2 * k + 1, c15 >> 8);
		}
		return;
	}
	const shade_table &t = shades(which);
	bool wide = fb.yuvmode || fb.pixbytes == 3 || fb.pixbytes == 4; // the 32-bit values alone
	bool changed = false;
	for (int k = 0; k < 4; k++) {
		auto n = static_cast<size_t>((value >> (2 * k)) & 3);
		int c15 = t.colour[n];
		int pos = offset + 2 * k;
		if ((lcd.pal[pos] | lcd.pal[pos + 1] << 8) == c15)
			continue;
		lcd.pal[pos] = static_cast<uint8_t>(c15 & 0xFF);
		lcd.pal[pos + 1] = static_cast<uint8_t>(c15 >> 8);
		if (wide)
			scan.pal32[static_cast<size_t>(pos / 2)] = t.value[n];
		else
			put_host(pos / 2, t.value[n]);
		changed = true;
	}
	if (changed)
		pal_changes++;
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
