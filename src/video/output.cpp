// Placing the picture in the frame buffer and writing each line there,
// enlarged by the scale factor.
#include "video/lcd_defs.h"
#include "video/video_internal.h"

#include "sys/sys.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>

namespace
{
uint8_t *outptr;        // where the next line goes
std::ptrdiff_t outstep; // from one line to the next
int outscale;           // the factor the picture was placed with
int outlines;           // lines written since the placement (LCD_H: no room)
alignas(16) std::array<uint8_t, LCD_W * 4 * 4> templine;

// What a run of host rows shows: the line's colour indexes, the number the
// renderer kept it under (0 for none) and the palette state they were
// converted with.
struct shown_line {
	std::array<uint8_t, LCD_W> index;
	uint32_t id;
	uint32_t changes; // pal_changes then
	bool valid;
};

bool stamped(const shown_line &l)
{
	return l.valid && l.changes == pal_changes;
}

bool same_index(const shown_line &l)
{
	return (scan.lineid != 0 && l.id == scan.lineid) ||
	       std::memcmp(l.index.data(), scan.pixels, LCD_W) == 0;
}

// known: the line is the one l was taken from.
bool shows(const shown_line &l, bool known = false)
{
	return stamped(l) && (known || same_index(l));
}

void show(shown_line &l)
{
	std::memcpy(l.index.data(), scan.pixels, LCD_W);
	l.id = scan.lineid;
	l.changes = pal_changes;
	l.valid = true;
}

// The lines a frame buffer shows, for the few buffers a platform flips
// between, told apart by address: a line already there is not written
// again, and a line equal to the one above is copied from there instead
// of converted again.
struct shown_frame {
	const uint8_t *ptr;
	uint8_t *out; // where the picture starts
	int pitch, pixbytes, scale, density;
	uint32_t used; // placements counted when it was last in use
	std::array<shown_line, LCD_H> lines;
};

std::array<shown_frame, 3> frames;
shown_frame *current = frames.data();
uint32_t placements;
shown_line templine_shows;         // what templine holds
std::array<bool, LCD_H> rewritten; // lines written since lcd_take_rewritten

void forget(shown_frame &f)
{
	for (shown_line &l : f.lines)
		l.valid = false;
}

// The record of the buffer the picture was just placed in, as it was left
// if the platform kept it and the picture lies in the same place.
void choose_frame()
{
	shown_frame *f = frames.data();
	for (shown_frame &g : frames)
		if (g.ptr == fb.ptr || (f->ptr != fb.ptr && g.used < f->used))
			f = &g;
	bool same = fb.kept && f->ptr == fb.ptr && f->out == outptr && f->pitch == fb.pitch &&
	            f->pixbytes == fb.pixbytes && f->scale == outscale;
	if (!same) {
		forget(*f);
		f->ptr = fb.ptr;
		f->out = outptr;
		f->pitch = fb.pitch;
		f->pixbytes = fb.pixbytes;
		f->scale = outscale;
	}
	f->used = ++placements;
	current = f;
	templine_shows.valid = false;
}

// Two 4-byte pixels per entry for the writers of 4 bytes per index: the
// entry for two neighbouring line bytes read as one 16-bit word. Entries
// are brought up to date only at a frame start, for the colours that
// changed, and only when the last frame's lines all saw the same colours;
// until then, and for pictures whose colours change between lines, lines
// are written one pixel at a time.
struct pair_table {
	std::array<uint64_t, 64 * 256> entry;
	std::array<uint32_t, 64> built; // the host values the entries hold
	bool valid;
	uint32_t changes;     // pal_changes when they were brought up to date
	uint32_t first, last; // pal_changes at the frame start and at its latest line
	int written;          // lines written since the frame start
};

pair_table pairs;

constexpr int pair_key(int first, int second)
{
	if constexpr (std::endian::native == std::endian::little)
		return first | second << 8;
	else
		return first << 8 | second;
}

void set_pair(int first, int second)
{
	const std::array<uint32_t, 2> both = {scan.pal32[first], scan.pal32[second]};
	std::memcpy(&pairs.entry[pair_key(first, second)], both.data(), 8);
}

// Entries for a colour cost about three lines written through the table
// would save: while the colours change from frame to frame and few lines
// are written, lines are written one pixel at a time instead.
void update_pairs()
{
	bool steady = pairs.first == pairs.last;
	int written = pairs.written;
	pairs.first = pairs.last = pal_changes;
	pairs.written = 0;
	if ((pairs.valid && pairs.changes == pal_changes) || !steady)
		return;
	if (pairs.valid) {
		int changed = 0;
		for (int a = 0; a < 64; a++)
			changed += pairs.built[a] != scan.pal32[a];
		if (3 * changed > written)
			return;
	}
	for (int a = 0; a < 64; a++) {
		if (pairs.valid && pairs.built[a] == scan.pal32[a])
			continue;
		for (int b = 0; b < 64; b++) {
			set_pair(a, b);
			set_pair(b, a);
		}
	}
	pairs.built = scan.pal32;
	pairs.valid = true;
	pairs.changes = pal_changes;
}

void write_line(uint8_t *dst, int scale)
{
	const uint8_t *src = scan.pixels;
	pairs.written++;
	switch (fb.pixbytes * 8 + scale) {
	case 1 * 8 + 1:
		refresh_1(dst, src, scan.pal8.data(), LCD_W);
		break;
	case 1 * 8 + 2:
	case 2 * 8 + 1:
		refresh_2(dst, src, scan.pal16.data(), LCD_W);
		break;
	case 1 * 8 + 3:
	case 3 * 8 + 1:
		refresh_3(dst, src, scan.pal32.data(), LCD_W);
		break;
	case 1 * 8 + 4:
	case 2 * 8 + 2:
	case 4 * 8 + 1:
		if (pairs.valid && pairs.changes == pal_changes)
			refresh_4_pairs(dst, src, pairs.entry.data(), LCD_W);
		else
			refresh_4(dst, src, scan.pal32.data(), LCD_W);
		break;
	case 2 * 8 + 3:
		refresh_2_3x(dst, src, scan.pal16.data(), LCD_W);
		break;
	case 2 * 8 + 4:
	case 4 * 8 + 2:
		refresh_4_2x(dst, src, scan.pal32.data(), LCD_W);
		break;
	case 3 * 8 + 2:
		refresh_3_2x(dst, src, scan.pal32.data(), LCD_W);
		break;
	case 3 * 8 + 3:
		refresh_3_3x(dst, src, scan.pal32.data(), LCD_W);
		break;
	case 3 * 8 + 4:
		refresh_3_4x(dst, src, scan.pal32.data(), LCD_W);
		break;
	case 4 * 8 + 3:
		refresh_4_3x(dst, src, scan.pal32.data(), LCD_W);
		break;
	case 4 * 8 + 4:
		refresh_4_4x(dst, src, scan.pal32.data(), LCD_W);
		break;
	default:
		break;
	}
}
// Row row of the picture written out, away from the check that it is there
// already so that the check stays short.
[[gnu::noinline]] void write_row(int row, int scale, int density)
{
	shown_line &here = current->lines[row];
	rewritten[row] = true;
	std::ptrdiff_t step = static_cast<std::ptrdiff_t>(scale) * fb.pitch;
	size_t bytes = static_cast<size_t>(LCD_W) * scale * fb.pixbytes;
	if (density == 1) {
		if (row > 0 && shows(current->lines[row - 1], scan.repeat))
			std::memcpy(outptr, outptr - step, bytes);
		else
			write_line(outptr, scale);
		show(here);
		return;
	}
	if (!shows(templine_shows)) {
		write_line(templine.data(), scale);
		show(templine_shows);
	}
	uint8_t *out = outptr;
	for (int r = 0; r < scale; r++) {
		if (r < density || (density <= 0 && !(r & 1)))
			std::memcpy(out, templine.data(), bytes);
		out += fb.pitch;
	}
	show(here);
}
} // namespace

void lcd_forget_shown()
{
	for (shown_frame &f : frames)
		forget(f);
	templine_shows.valid = false;
}

void lcd_mark_rewritten()
{
	rewritten.fill(true);
}

std::array<bool, LCD_H> lcd_take_rewritten()
{
	std::array<bool, LCD_H> lines = rewritten;
	rewritten.fill(false);
	return lines;
}

void lcd_place()
{
	// Lowered to the largest factor that fits, worked out at once: the
	// setting may hold any number.
	int &scale = lcdcfg.scale;
	int fits = std::min(fb.w / LCD_W, fb.h / LCD_H);
	if (scale > 0 && scale > fits)
		scale = std::max(fits, 0);
	outscale = scale;
	outlines = 0;
	outptr = nullptr;
	if (fb.ptr && scale >= 1 && scale <= 4 && fb.pixbytes >= 1 && fb.pixbytes <= 4)
		outptr = fb.ptr +
		         static_cast<std::ptrdiff_t>((fb.h - LCD_H * scale) / 2) * fb.pitch +
		         static_cast<std::ptrdiff_t>((fb.w - LCD_W * scale) / 2) * fb.pixbytes;
	outstep = static_cast<std::ptrdiff_t>(scale) * fb.pitch;
	if (!outptr)
		outlines = LCD_H;
	if (outptr && fb.pixbytes * scale == 4)
		update_pairs();
	choose_frame();
}

namespace
{
[[gnu::noinline]] void clear_buffer()
{
	if (fb.ptr)
		std::memset(fb.ptr, 0, static_cast<size_t>(fb.pitch) * fb.h);
	fb.needclear = 0;
	lcd_mark_rewritten();
	forget(*current);
}

// Row row, unless found equal to what it shows: then only the number to
// know it by next time is taken.
[[gnu::noinline]] void output_row(int row, int scale, int density)
{
	if (current->density != density) {
		forget(*current);
		current->density = density;
	}
	shown_line &here = current->lines[row];
	if (stamped(here) && same_index(here))
		here.id = scan.lineid;
	else
		write_row(row, scale, density);
}
} // namespace

void lcd_outline()
{
	if (fb.needclear)
		clear_buffer();
	int scale = outscale;
	int &density = lcdcfg.density;
	if (density > scale)
		density = scale;
	if (scale == 1)
		density = 1;
	// Only what the placement made room for is written.
	if (outlines >= LCD_H)
		return;
	int row = outlines++;
	pairs.last = pal_changes;
	// Most lines are the kept line the row shows already.
	const shown_line &here = current->lines[row];
	if (!(scan.lineid != 0 && here.id == scan.lineid && stamped(here) &&
	      current->density == density))
		output_row(row, scale, density);
	outptr += outstep;
}
