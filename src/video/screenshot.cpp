// Screenshots: the last frame's lines kept with the host colours they were
// drawn in, written as PNG and compared with a reference picture.
#include "video/lcd_defs.h"
#include "video/video_internal.h"

#include "mem/mem.h"
#include "sys/die.h"
#include "sys/file_ptr.h"
#include "sys/osd.h"
#include "sys/sys.h"

#include <png.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

int shot_keep;

namespace
{
// The grey level of each shade, white to black, by its top five bits.
constexpr std::array<uint8_t, 4> grey5 = {0xFF >> 3, 0xAA >> 3, 0x55 >> 3, 0x00 >> 3};

// A line as drawn: its colour indexes and what they meant at the time.
struct kept_line {
	std::array<uint8_t, LCD_W> index;
	std::array<uint32_t, 64> host; // host pixel values
	std::array<uint8_t, 128> pal;  // palette memory (15-bit colours)
	uint8_t bgp, obp0, obp1;       // DMG palette registers
	bool drawn;
};

std::array<kept_line, LCD_H> kept;
bool kept_cgb;

// Per pixel: a key that decides equality (shade 0-3, or a 15-bit colour)
// and the RGB shown.
struct picture {
	bool cgb;
	std::vector<uint32_t> key;
	std::vector<uint8_t> rgb;
};

// One 8-bit component of a direct-colour host value.
uint8_t component(uint32_t v, const fb_channel &ch)
{
	int r = ch.r & 7;
	return static_cast<uint8_t>(((v >> (ch.l & 31)) & (0xFFu >> r)) << r);
}

// The RGB a kept colour index was shown in. Host values that are palette
// entries or YUV pairs are not decoded: those show the colour asked for.
void set_rgb(picture &p, int i, const kept_line &l, int n)
{
	uint8_t *out = &p.rgb[3 * i];
	if (!fb.paletted && !fb.yuvmode) {
		for (int c = 0; c < 3; c++)
			out[c] = component(l.host[n], fb.chan[c]);
		return;
	}
	int c15 = l.pal[2 * n] | l.pal[2 * n + 1] << 8;
	for (int c = 0; c < 3; c++)
		out[c] = static_cast<uint8_t>(expand5((c15 >> (5 * c)) & 0x1F));
}

// Lines not drawn in the frame (LCD off) show as white.
picture current_picture()
{
	picture p{kept_cgb, std::vector<uint32_t>(LCD_W * LCD_H),
	          std::vector<uint8_t>(3 * LCD_W * LCD_H)};
	for (int y = 0; y < LCD_H; y++) {
		const kept_line &l = kept[y];
		for (int x = 0; x < LCD_W; x++) {
			int i = y * LCD_W + x;
			int n = l.index[x] & 63;
			if (!l.drawn) {
				p.key[i] = p.cgb ? 0x7FFF : 0;
				std::fill_n(&p.rgb[3 * i], 3, 0xFF);
				continue;
			}
			if (p.cgb) {
				p.key[i] = (l.pal[2 * n] | l.pal[2 * n + 1] << 8) & 0x7FFF;
			} else if (n >= FROZEN_BG && n < FROZEN_OBP1 + 4) {
				p.key[i] = n & 3; // kept through a palette write: the shade itself
			} else {
				int reg = n < 32 ? l.bgp : n < 36 ? l.obp0 : l.obp1;
				p.key[i] = (reg >> (2 * (n & 3))) & 3;
			}
			set_rgb(p, i, l, n);
		}
	}
	return p;
}

int write_png(FILE *f, const std::vector<uint8_t> &rgb)
{
	png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
	png_infop info = png ? png_create_info_struct(png) : nullptr;
	if (!info) {
		png_destroy_write_struct(&png, nullptr);
		return -1;
	}
	if (setjmp(png_jmpbuf(png))) {
		png_destroy_write_struct(&png, &info);
		return -1;
	}
	png_init_io(png, f);
	png_set_IHDR(png, info, LCD_W, LCD_H, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
	             PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
	png_write_info(png, info);
	for (int y = 0; y < LCD_H; y++)
		png_write_row(png, &rgb[3 * LCD_W * y]);
	png_write_end(png, nullptr);
	png_destroy_write_struct(&png, &info);
	return std::fflush(f) == 0 && !std::ferror(f) ? 0 : -1;
}

int write_png(const char *path, const std::vector<uint8_t> &rgb)
{
	file_ptr f(std::fopen(path, "wb"));
	return f ? write_png(f.get(), rgb) : -1;
}

// A screenshot asked for by command: armed, then capturing from the next
// frame start, then written when that frame's last line is drawn.
enum order_stage { NONE, ARMED, CAPTURING };

struct shot_order {
	order_stage stage;
	std::string prefix;
	int keep; // shot_keep before the order
};

shot_order order;

// Writes the picture into the first free <prefix>-NNN.png. The file is
// created exclusively, so an existing one is never replaced, and removed
// again when the picture cannot be written whole.
void write_numbered(const std::string &prefix, const std::vector<uint8_t> &rgb)
{
	// The save folder may have been removed while playing.
	size_t slash = prefix.rfind('/');
	if (slash != std::string::npos && sys_makedirs(prefix.substr(0, slash)) != 0) {
		warn("cannot write %s-000.png: %s\n", prefix.c_str(), std::strerror(errno));
		return;
	}
	for (int n = 0; n < 100000; n++) {
		char suffix[16];
		std::snprintf(suffix, sizeof suffix, "-%03d.png", n);
		std::string path = prefix + suffix;
		file_ptr f(std::fopen(path.c_str(), "wbx"));
		if (!f) {
			if (errno == EEXIST)
				continue;
			warn("cannot write %s: %s\n", path.c_str(), std::strerror(errno));
			return;
		}
		bool whole = write_png(f.get(), rgb) == 0;
		whole = std::fclose(f.release()) == 0 && whole;
		if (!whole) {
			std::remove(path.c_str());
			warn("cannot write %s\n", path.c_str());
			return;
		}
		osd_show("screenshot %s", path.substr(path.rfind('/') + 1).c_str());
		return;
	}
}

// A PNG of any colour type as 8-bit RGB; false when unreadable.
bool read_png(const char *path, int &w, int &h, std::vector<uint8_t> &rgb)
{
	file_ptr f(std::fopen(path, "rb"));
	if (!f)
		return false;
	// Everything with a destructor exists before the error return point.
	std::vector<png_bytep> rows;
	png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
	png_infop info = png ? png_create_info_struct(png) : nullptr;
	if (!info) {
		png_destroy_read_struct(&png, nullptr, nullptr);
		return false;
	}
	if (setjmp(png_jmpbuf(png))) {
		png_destroy_read_struct(&png, &info, nullptr);
		return false;
	}
	png_init_io(png, f.get());
	png_read_info(png, info);
	png_set_expand(png);
	png_set_strip_16(png);
	png_set_strip_alpha(png);
	png_set_gray_to_rgb(png);
	png_set_interlace_handling(png);
	png_read_update_info(png, info);
	w = static_cast<int>(png_get_image_width(png, info));
	h = static_cast<int>(png_get_image_height(png, info));
	if (png_get_rowbytes(png, info) != static_cast<size_t>(w) * 3) {
		png_destroy_read_struct(&png, &info, nullptr);
		return false;
	}
	rgb.assign(static_cast<size_t>(w) * h * 3, 0);
	rows.resize(h);
	for (int y = 0; y < h; y++)
		rows[y] = &rgb[static_cast<size_t>(3) * w * y];
	png_read_image(png, rows.data());
	png_read_end(png, nullptr);
	png_destroy_read_struct(&png, &info, nullptr);
	return true;
}

// The shade of a grey pixel, judged by the five bits a colour keeps; any
// other pixel matches no shade.
constexpr uint32_t NO_SHADE = 4;

uint32_t shade_of(const uint8_t *px)
{
	int level = px[0] >> 3;
	if ((px[1] >> 3) != level || (px[2] >> 3) != level)
		return NO_SHADE;
	for (uint32_t s = 0; s < 4; s++)
		if (level == grey5[s])
			return s;
	return NO_SHADE;
}

uint32_t colour_of(const uint8_t *px)
{
	return (px[0] >> 3) | (px[1] >> 3) << 5 | (px[2] >> 3) << 10;
}

uint32_t rgb_of(const uint8_t *px)
{
	return static_cast<uint32_t>(px[0] << 16 | px[1] << 8 | px[2]);
}

// Above every 24-bit colour: a colour of ours that names none of theirs.
constexpr uint32_t NO_NAME = 1u << 24;

// Pairs our colours with the reference's, one to one, taking the pairs that
// cover the most pixels first; a colour left without a partner matches
// nothing. Pictures that agree up to a renaming thus differ in no pixel.
std::map<uint32_t, uint32_t> best_renaming(const std::vector<uint32_t> &ours,
                                           const std::vector<uint32_t> &theirs)
{
	std::map<std::pair<uint32_t, uint32_t>, long> together;
	for (size_t i = 0; i < ours.size(); i++)
		together[{ours[i], theirs[i]}]++;
	std::vector<std::pair<long, std::pair<uint32_t, uint32_t>>> by_count;
	for (const auto &[pair, n] : together)
		by_count.push_back({n, pair});
	std::stable_sort(by_count.begin(), by_count.end(),
	                 [](const auto &a, const auto &b) { return a.first > b.first; });
	std::map<uint32_t, uint32_t> names;
	std::set<uint32_t> taken;
	for (const auto &[n, pair] : by_count)
		if (!names.count(pair.first) && !taken.count(pair.second)) {
			names[pair.first] = pair.second;
			taken.insert(pair.second);
		}
	return names;
}
} // namespace

void shot_begin()
{
	if (order.stage == ARMED)
		order.stage = CAPTURING;
	for (auto &l : kept)
		l.drawn = false;
	kept_cgb = cgb_console();
}

void shot_line()
{
	if (scan.ly < 0 || scan.ly >= LCD_H)
		return;
	kept_line &l = kept[scan.ly];
	std::copy_n(scan.pixels, LCD_W, l.index.begin());
	l.host = scan.pal32;
	l.pal = lcd.pal;
	l.bgp = ram.hi[reg::BGP];
	l.obp0 = ram.hi[reg::OBP0];
	l.obp1 = ram.hi[reg::OBP1];
	l.drawn = true;
}

int shot_save(const char *path)
{
	return write_png(path, current_picture().rgb);
}

int shot_save_shown(const char *path, const uint8_t *pixels, int pitch)
{
	std::vector<uint8_t> rgb(3 * LCD_W * LCD_H);
	for (int y = 0; y < LCD_H; y++)
		for (int x = 0; x < LCD_W; x++) {
			uint32_t v;
			std::memcpy(&v, pixels + static_cast<std::ptrdiff_t>(y) * pitch + 4 * x, 4);
			for (int c = 0; c < 3; c++)
				rgb[3 * (y * LCD_W + x) + c] = component(v, fb.chan[c]);
		}
	return write_png(path, rgb);
}

int shot_request(const char *prefix)
{
	if (!prefix || !*prefix)
		return -1;
	order.prefix = prefix;
	if (order.stage == NONE) {
		order.keep = shot_keep;
		shot_keep = 1;
		order.stage = ARMED;
	}
	return 0;
}

void shot_frame_end()
{
	if (order.stage != CAPTURING)
		return;
	write_numbered(order.prefix, current_picture().rgb);
	order.stage = NONE;
	shot_keep = order.keep;
}

int shot_compare(const char *reference, const char *diff_path, shot_result *result,
                 shot_match match)
{
	int w = 0, h = 0;
	std::vector<uint8_t> ref;
	if (!read_png(reference, w, h, ref) || w != LCD_W || h != LCD_H)
		return -1;
	picture p = current_picture();
	std::vector<uint32_t> theirs(LCD_W * LCD_H);
	for (int i = 0; i < LCD_W * LCD_H; i++) {
		const uint8_t *px = &ref[3 * i];
		theirs[i] = match == SHOT_RENAMED ? rgb_of(px)
		            : p.cgb               ? colour_of(px)
		                                  : shade_of(px);
	}
	std::map<uint32_t, uint32_t> names;
	if (match == SHOT_RENAMED)
		names = best_renaming(p.key, theirs);
	*result = {0, -1, -1};
	// The difference: our picture dimmed, differing pixels in red.
	std::vector<uint8_t> diff(3 * LCD_W * LCD_H);
	for (int i = 0; i < LCD_W * LCD_H; i++) {
		uint32_t ours = p.key[i];
		if (match == SHOT_RENAMED) {
			auto named = names.find(ours);
			ours = named == names.end() ? NO_NAME : named->second;
		}
		bool same = ours == theirs[i];
		for (int c = 0; c < 3; c++)
			diff[3 * i + c] =
			        static_cast<uint8_t>(same ? 0x80 + p.rgb[3 * i + c] / 4 : 0);
		if (same)
			continue;
		diff[3 * i] = 0xFF;
		if (result->differ++ == 0) {
			result->x = i % LCD_W;
			result->y = i / LCD_W;
		}
	}
	if (diff_path && result->differ && write_png(diff_path, diff) != 0)
		return -1;
	return 0;
}

shot_digest shot_digest_now()
{
	picture p = current_picture();
	// FNV-1a over the keys, which decide equality.
	uint64_t hash = 0xCBF29CE484222325u;
	std::set<uint32_t> seen;
	for (uint32_t k : p.key) {
		for (int b = 0; b < 4; b++) {
			hash ^= (k >> (8 * b)) & 0xFF;
			hash *= 0x100000001B3u;
		}
		seen.insert(k);
	}
	return {hash, static_cast<int>(seen.size())};
}
