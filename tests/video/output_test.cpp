// Picture placement and the scaled line writers, for several frame
// buffer sizes and pixel sizes.
#include "video_fixture.h"

#include <cstring>
#include <string>
#include <vector>

namespace
{
constexpr uint8_t BORDER = 0xCD;

class LineOutput : public VideoTest
{
      protected:
	void TearDown() override { vid_init(); }

	std::vector<uint8_t> buffer;

	// A frame buffer of w x h pixels with some slack at the row ends.
	void frame(int w, int h, int pixbytes)
	{
		fb.w = w;
		fb.h = h;
		fb.pixbytes = pixbytes;
		fb.pitch = w * pixbytes + 12;
		buffer.assign(static_cast<size_t>(fb.pitch) * h, BORDER);
		fb.ptr = buffer.data();
		static const std::array<fb_channel, 4> chans[] = {
		        {{{0, 5}, {3, 5}, {6, 6}, {0, 0}}},
		        {{{11, 3}, {5, 2}, {0, 3}, {0, 0}}},
		        {{{16, 0}, {8, 0}, {0, 0}, {0, 0}}},
		        {{{16, 0}, {8, 0}, {0, 0}, {0, 0}}},
		};
		fb.chan = chans[pixbytes - 1];
		pal_dirty();
	}

	// Background columns in the four shades, so every pixel position shows.
	static void stripes()
	{
		set_tile(0, [](int r, int c) { return (c + r / 2) & 3; });
		mem_write(0xFF47, 0xE4);
	}

	uint32_t host(int x, int y) const
	{
		const uint8_t *p = &buffer[static_cast<size_t>(y) * fb.pitch + x * fb.pixbytes];
		uint32_t v = 0;
		for (int i = 0; i < fb.pixbytes; i++)
			v |= static_cast<uint32_t>(p[i]) << (8 * i);
		return v;
	}

	static uint32_t value(int index)
	{
		switch (fb.pixbytes) {
		case 1:
			return scan.pal8[index];
		case 2:
			return scan.pal16[index];
		case 3:
			return scan.pal32[index] & 0xFFFFFF;
		default:
			return scan.pal32[index];
		}
	}
};

TEST_F(LineOutput, PlacementWritersAndDensity)
{
	struct {
		int w, h, pixbytes, scale, density;
		int want_scale, want_density, x0, y0;
	} const table[] = {
	        {640, 480, 4, 3, 0, 3, 0, 80, 24}, // centred
	        {640, 480, 4, 4, 1, 3, 1, 80, 24}, // too big: lowered
	        {320, 240, 4, 3, 0, 1, 1, 80, 48}, //
	        {160, 144, 4, 1, 3, 1, 1, 0, 0},   // scale 1: density 1
	        {641, 289, 4, 2, 1, 2, 1, 160, 0}, // upper row of each line only
	        {480, 432, 4, 3, 5, 3, 3, 0, 0},   // every row
	        {645, 580, 4, 4, 0, 4, 0, 2, 2},   //
	        {645, 580, 4, 4, 2, 4, 2, 2, 2},   //
	        {160, 144, 1, 1, 0, 1, 1, 0, 0},   // every pixel size and factor
	        {320, 288, 1, 2, 2, 2, 2, 0, 0},   //
	        {480, 432, 1, 3, 3, 3, 3, 0, 0},   //
	        {640, 576, 1, 4, 4, 4, 4, 0, 0},   //
	        {161, 145, 2, 1, 1, 1, 1, 0, 0},   //
	        {320, 288, 2, 2, 0, 2, 0, 0, 0},   //
	        {481, 433, 2, 3, 3, 3, 3, 0, 0},   //
	        {640, 576, 2, 4, 4, 4, 4, 0, 0},   //
	        {160, 144, 3, 1, 1, 1, 1, 0, 0},   //
	        {330, 290, 3, 2, 2, 2, 2, 5, 1},   //
	        {480, 432, 3, 3, 0, 3, 0, 0, 0},   //
	        {640, 576, 3, 4, 4, 4, 4, 0, 0},   //
	        {159, 144, 4, 1, 1, 0, 0, 0, 0},   // too small: nothing drawn
	        {640, 480, 4, 5, 1, 3, 1, 80, 24}, //
	};
	stripes();
	for (const auto &row : table) {
		frame(row.w, row.h, row.pixbytes);
		lcdcfg.scale = row.scale;
		lcdcfg.density = row.density;
		lcd_begin();
		const int lines = 5; // a few lines, with SCY moving the stripes
		std::vector<std::array<uint8_t, LCD_W>> drawn;
		for (int ly = 0; ly < lines; ly++)
			drawn.push_back(draw(ly));
		std::string name = std::to_string(row.w) + "x" + std::to_string(row.h) + "x" +
		                   std::to_string(row.pixbytes) + " scale " +
		                   std::to_string(row.scale) + " density " +
		                   std::to_string(row.density);
		EXPECT_EQ(lcdcfg.scale, row.want_scale) << name;
		EXPECT_EQ(lcdcfg.density, row.want_density) << name;
		int s = row.want_scale;
		int bad = 0;
		for (int y = 0; y < row.h && !bad; y++)
			for (int x = 0; x < row.w; x++) {
				int px = x - row.x0, py = y - row.y0;
				uint32_t want = 0;
				bool inside = s > 0 && px >= 0 && py >= 0 && px < LCD_W * s &&
				              py < lines * s;
				int r = inside ? py % s : 0;
				int d = row.want_density;
				if (inside && (r < d || (d <= 0 && !(r & 1))))
					want = value(drawn[py / s][px / s]);
				else
					want = BORDER * 0x01010101u >> (32 - 8 * row.pixbytes);
				if (host(x, y) != want) {
					ADD_FAILURE() << name << " at " << x << "," << y;
					bad = 1;
					break;
				}
			}
	}
}

TEST_F(LineOutput, ClearOnRequest)
{
	frame(200, 150, 4);
	fb.needclear = 1;
	lcd_begin();
	draw(0);
	EXPECT_EQ(fb.needclear, 0);
	EXPECT_EQ(host(0, 0), 0u);
	EXPECT_EQ(host(199, 149), 0u);
}

TEST_F(LineOutput, NoMoreLinesThanThePictureHolds)
{
	frame(LCD_W, LCD_H, 4);
	lcd_begin();
	for (int ly = 0; ly < LCD_H; ly++)
		draw(ly);
	auto copy = buffer;
	scan.line.fill(0);
	mem_write(0xFF47, 0x1B); // new colours, but no room left
	for (int ly = 0; ly < 20; ly++)
		draw(ly);
	EXPECT_EQ(buffer, copy);
}

// The setting may hold any number; none overflows or takes long to lower.
TEST_F(LineOutput, AnyFactorIsLoweredToOneThatFits)
{
	frame(640, 480, 4);
	for (int scale : {5, 1000, 2147483647}) {
		lcdcfg.scale = scale;
		lcd_begin();
		EXPECT_EQ(lcdcfg.scale, 3) << scale;
	}
	for (int scale : {0, -7}) {
		lcdcfg.scale = scale;
		lcd_begin();
		EXPECT_EQ(lcdcfg.scale, scale);
	}
}

TEST_F(LineOutput, RepeatedLinesFollowPaletteChanges)
{
	for (int scale : {1, 2}) {
		frame(LCD_W * scale, LCD_H * scale, 4);
		lcdcfg.scale = scale;
		lcdcfg.density = scale; // every row, straight and through the copy
		lcd_begin();
		solid_tile(0, 1);
		mem_write(0xFF47, 0xE4);
		draw(0);
		draw(1); // the same line again
		mem_write(0xFF47, 0xE0);
		draw(2); // the same indexes in a new colour
		const uint32_t old_colour = 0xB5A56B, new_colour = scan.pal32[1];
		for (int y = 0; y < 3 * scale; y++)
			EXPECT_EQ(host(5, y), y / scale == 2 ? new_colour : old_colour)
			        << "scale " << scale << " row " << y;
		fb.needclear = 1;
		draw(3); // not copied from the cleared line above
		EXPECT_EQ(host(5, 3 * scale - 1), 0u);
		EXPECT_EQ(host(5, 3 * scale), new_colour);
	}
}
// The writer of pixel pairs gives what the plain writer gives, odd counts
// included, and writes nothing past the last pixel.
TEST_F(LineOutput, PairWriterMatchesThePlainOne)
{
	std::array<uint32_t, 64> pal;
	for (int i = 0; i < 64; i++)
		pal[i] = 0x01000000u * (i + 1) + 0x00010203u * i;
	std::vector<uint64_t> pairs(64 * 256);
	for (int a = 0; a < 64; a++)
		for (int b = 0; b < 64; b++) {
			const uint8_t bytes[2] = {static_cast<uint8_t>(a), static_cast<uint8_t>(b)};
			uint16_t key;
			std::memcpy(&key, bytes, 2);
			const uint32_t both[2] = {pal[a], pal[b]};
			std::memcpy(&pairs[key], both, 8);
		}
	std::array<uint8_t, LCD_W> src;
	for (int i = 0; i < LCD_W; i++)
		src[i] = static_cast<uint8_t>((i * 37 + i / 3) & 63);
	for (int count : {0, 1, 2, 5, 33, 64, LCD_W - 1, LCD_W}) {
		std::vector<uint8_t> plain(4 * LCD_W + 8, BORDER), paired(4 * LCD_W + 8, BORDER);
		refresh_4(plain.data(), src.data(), pal.data(), count);
		refresh_4_pairs(paired.data(), src.data(), pairs.data(), count);
		EXPECT_EQ(paired, plain) << count;
		EXPECT_EQ(paired[4 * count], BORDER) << count;
	}
}

// Colours that change in VBlank, between lines, or after the frame start
// show from the right line on, whichever way the lines are written.
TEST_F(LineOutput, ColoursChangingBetweenLinesAndFrames)
{
	struct change {
		int frame;
		int line; // -1: before the frame starts
		int bgp;
	} const changes[] = {
	        {1, -1, 0x1B}, {2, 70, 0xE4}, {5, 0, 0x4E}, {6, 143, 0x93}, {8, -1, 0xE4},
	};
	frame(LCD_W, LCD_H, 4);
	stripes();
	for (int cgb = 0; cgb < 2; cgb++) {
		if (cgb) {
			set_cgb(true);
			stripes();
			for (int b = 0; b < 8; b++)
				pal_write(b, 0x21 * b + 5);
		}
		for (int f = 0; f < 10; f++) {
			auto apply = [&](int line) {
				for (const auto &c : changes) {
					if (c.frame != f || c.line != line)
						continue;
					if (cgb) {
						pal_write(2, c.bgp);
						pal_write(5, c.bgp ^ 0x5A);
					} else {
						mem_write(0xFF47, c.bgp);
					}
				}
			};
			apply(-1);
			lcd_begin();
			for (int ly = 0; ly < LCD_H; ly++) {
				apply(ly);
				ram.hi[reg::SCY] = static_cast<uint8_t>(f + ly / 16);
				auto drawn = draw(ly);
				int bad = 0;
				for (int x = 0; x < LCD_W; x++)
					bad += host(x, ly) != value(drawn[x]);
				ASSERT_EQ(bad, 0)
				        << "cgb " << cgb << " frame " << f << " line " << ly;
			}
		}
	}
}
} // namespace

// Lines left in place from an earlier frame: with one buffer, two or three
// flipped in turn, buffers the platform drew over (not kept), and every
// way of writing a line, each frame shows its own lines whole.
TEST_F(LineOutput, LinesLeftFromEarlierFramesAreRight)
{
	struct {
		int buffers, scale, density;
		bool kept;
	} const table[] = {
	        {1, 1, 1, true}, {2, 1, 1, true}, {3, 1, 1, true},  {1, 1, 1, false},
	        {2, 2, 1, true}, {1, 2, 2, true}, {3, 2, 0, false},
	};
	// By frame: SCY, BGP; some frames repeat the one before or the one
	// two before, some change only the colours.
	const int frames[][2] = {{0, 0xE4}, {0, 0xE4}, {3, 0xE4}, {3, 0x1B},
	                         {3, 0x1B}, {0, 0xE4}, {3, 0xE4}, {0, 0xE4}};
	stripes();
	for (const auto &row : table) {
		std::vector<std::vector<uint8_t>> buffers;
		for (int b = 0; b < row.buffers; b++) {
			frame(LCD_W * row.scale, LCD_H * row.scale, 4);
			buffers.push_back(buffer);
		}
		lcdcfg.scale = row.scale;
		lcdcfg.density = row.density;
		int f = 0;
		for (const auto &fr : frames) {
			std::vector<uint8_t> &b = buffers[f % row.buffers];
			if (!row.kept)
				std::fill(b.begin(), b.end(), BORDER);
			fb.ptr = b.data();
			fb.kept = row.kept;
			mem_write(0xFF47, fr[1]);
			lcd_begin();
			int bad = 0;
			for (int ly = 0; ly < LCD_H; ly++) {
				ram.hi[reg::SCY] = static_cast<uint8_t>(fr[0] + ly / 8);
				auto drawn = draw(ly);
				for (int y = ly * row.scale; y < (ly + 1) * row.scale; y++) {
					int r = y % row.scale, d = row.density;
					bool shown = r < d || (d <= 0 && !(r & 1));
					for (int x = 0; x < LCD_W * row.scale; x++) {
						uint32_t v;
						std::memcpy(&v,
						            &b[static_cast<size_t>(y) * fb.pitch +
						               4 * x],
						            4);
						if (shown)
							bad += v !=
							       scan.pal32[drawn[x / row.scale]];
					}
				}
			}
			EXPECT_EQ(bad, 0)
			        << row.buffers << " buffers, scale " << row.scale << ", density "
			        << row.density << ", kept " << row.kept << ", frame " << f;
			f++;
		}
	}
}

// Every line whose pixels changed since the marks were last taken is among
// them, and a line drawn as it was is not.
TEST_F(LineOutput, ChangedLinesAreMarkedRewritten)
{
	frame(LCD_W, LCD_H, 4);
	stripes();
	// By frame: SCY over the top 40 lines, BGP; some frames repeat the one
	// before.
	const int frames[][2] = {{0, 0xE4}, {0, 0xE4}, {3, 0xE4}, {3, 0xE4}, {3, 0x1B}, {0, 0x1B}};
	lcd_take_rewritten();
	std::vector<uint8_t> before = buffer;
	int f = 0;
	for (const auto &fr : frames) {
		mem_write(0xFF47, fr[1]);
		lcd_begin();
		for (int ly = 0; ly < LCD_H; ly++) {
			ram.hi[reg::SCY] = static_cast<uint8_t>(ly < 40 ? fr[0] : 0);
			draw(ly);
		}
		std::array<bool, LCD_H> marks = lcd_take_rewritten();
		int unmarked = 0, needless = 0;
		for (int y = 0; y < LCD_H; y++) {
			size_t at = static_cast<size_t>(y) * fb.pitch;
			bool changed = std::memcmp(&before[at], &buffer[at], LCD_W * 4) != 0;
			unmarked += changed && !marks[static_cast<size_t>(y)];
			needless += !changed && marks[static_cast<size_t>(y)] && y >= 40;
		}
		EXPECT_EQ(unmarked, 0) << "frame " << f;
		EXPECT_EQ(needless, 0) << "frame " << f;
		before = buffer;
		f++;
	}
	fb.needclear = 1;
	lcd_begin();
	draw(0);
	std::array<bool, LCD_H> marks = lcd_take_rewritten();
	EXPECT_TRUE(marks[0] && marks[LCD_H - 1]) << "a cleared buffer";
}

// Lines finished in parts carry no number of a kept line: two of them are
// told apart by their pixels.
TEST_F(LineOutput, MixedLinesAreComparedByTheirPixels)
{
	frame(LCD_W, LCD_H, 4);
	stripes();
	for (int scx : {0, 1}) {
		ram.hi[reg::SCX] = static_cast<uint8_t>(scx);
		ram.hi[reg::LY] = 0;
		lcd_begin();
		ASSERT_TRUE(lcd_drawline());
		lcd_line_mixed();
		lcd_putline();
		int bad = 0;
		for (int x = 0; x < LCD_W; x++)
			bad += host(x, 0) != value(scan.line[x]);
		EXPECT_EQ(bad, 0) << "SCX " << scx;
	}
}
