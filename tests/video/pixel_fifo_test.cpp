// The dot model of mode 3 and the line renderer with its mode-3 length
// must agree on every line without writes in the middle: the same pixels,
// the same length.
#include "video_fixture.h"

#include "cpu/cpu.h"

#include <random>
#include <vector>

namespace
{
class PixelFifo : public VideoTest
{
      protected:
	std::mt19937 rng{14};

	int pick(int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); }

	// Random tiles, maps, sprites (several on the line), scroll, window
	// and palettes for line ly, LY set to it. The sprites share their priority flag: the
	// renderer lets a sprite behind the background uncover one below it,
	// which the console does not.
	void random_line(int ly)
	{
		for (auto &b : lcd.vram)
			b = static_cast<uint8_t>(rng());
		vram_dirty();
		int behind = pick(2) << 7;
		for (int i = 0; i < 40; i++)
			sprite(i, pick(3) ? ly + 16 - pick(16) : pick(256),
			       pick(4) ? pick(176) : pick(9), pick(256),
			       (pick(256) & 0x7F) | behind);
		ram.hi[reg::LCDC] = static_cast<uint8_t>(0x80 | pick(128));
		ram.hi[reg::SCX] = static_cast<uint8_t>(pick(256));
		ram.hi[reg::SCY] = static_cast<uint8_t>(pick(256));
		ram.hi[reg::WX] = static_cast<uint8_t>(pick(4) ? pick(168) : pick(256));
		ram.hi[reg::BGP] = static_cast<uint8_t>(pick(256));
		ram.hi[reg::OBP0] = static_cast<uint8_t>(pick(256));
		ram.hi[reg::OBP1] = static_cast<uint8_t>(pick(256));
		ppu.wintrig = pick(2);
		scan.winline = pick(LCD_H);
		ram.hi[reg::LY] = static_cast<uint8_t>(ly);
		pal_dirty();
	}

	// The renderer's colour index as the dot model gives it.
	static int as_model(int c)
	{
		if (hw.cgb)
			return c;
		auto shade = [](int r, int k) { return ram.hi[r] >> 2 * (k & 3) & 3; };
		if (c < 4)
			return FROZEN_BG + shade(reg::BGP, c);
		if (c < 8)
			return FROZEN_WIN + shade(reg::BGP, c);
		return (c < 36 ? FROZEN_OBP0 + shade(reg::OBP0, c)
		               : FROZEN_OBP1 + shade(reg::OBP1, c));
	}

	// Mode 3 of line ly from its start, the window's row count at winline:
	// its length.
	static int mode3_of(int ly, int winline)
	{
		scan.winline = winline;
		cpu = {};
		ram.hi[reg::LY] = static_cast<uint8_t>(ly);
		ram.hi[reg::STAT] = 2;
		ppu.dot = 80;
		ppu.step = MODE3;
		lcdc_trans();
		return ppu.m3end - 80;
	}

	// A line drawn again from the same keeps the length the model gives,
	// after other lines were drawn and as the LCD's first line too.
	void compare_kept_lengths(bool cgb)
	{
		set_cgb(cgb);
		for (int trial = 0; trial < 200; trial++) {
			int ly = pick(LCD_H - 1);
			random_line(ly);
			int winline = scan.winline;
			mode3_of(ly, winline);
			mode3_of(ly + 1, winline); // other sprites found
			ppu.first_line = pick(2);
			int length = mode3_of(ly, winline);
			SCOPED_TRACE(::testing::Message()
			             << "trial " << trial << " first line " << ppu.first_line);
			scan.winline = winline;
			fifo_begin();
			EXPECT_EQ(fifo_length(), length);
			fifo_stop();
			ppu.first_line = 0;
		}
	}

	void compare_lines(bool cgb)
	{
		set_cgb(cgb);
		lcdcfg.sprsort = 1; // the monochrome console's order: leftmost on top
		for (int trial = 0; trial < 400; trial++) {
			int ly = pick(LCD_H);
			random_line(ly);
			SCOPED_TRACE(::testing::Message()
			             << "trial " << trial << " lcdc " << std::hex
			             << int(ram.hi[reg::LCDC]) << std::dec << " scx "
			             << int(ram.hi[reg::SCX]) << " wx " << int(ram.hi[reg::WX]));
			int winline = scan.winline;
			cpu = {};
			ram.hi[reg::STAT] = 2;
			ppu.dot = 80;
			ppu.step = MODE3;
			lcdc_trans();
			std::array<uint8_t, LCD_W> fast;
			std::memcpy(fast.data(), scan.line.data(), LCD_W);
			int length = ppu.m3end - 80;

			scan.winline = winline;
			fifo_begin();
			EXPECT_EQ(fifo_length(), length);
			std::array<uint8_t, 256> dots{};
			fifo_finish(dots.data());
			for (int x = 0; x < LCD_W; x++)
				ASSERT_EQ(dots[x], as_model(fast[x])) << "x " << x;
		}
	}

	// Lines with the window left of the screen's edge are timed by the dot
	// model; one repeated with only its pixels changed (tiles, maps,
	// palettes, coarse scroll, sprite patterns) or with a timing input
	// changed must take the length the model gives when run anew.
	void compare_repeated_lengths(bool cgb)
	{
		set_cgb(cgb);
		for (int trial = 0; trial < 100; trial++) {
			int ly = pick(LCD_H);
			random_line(ly);
			ram.hi[reg::LCDC] |= LCDC_WIN_ON | LCDC_BGWIN;
			ram.hi[reg::WX] = static_cast<uint8_t>(pick(7));
			ppu.wintrig = 1;
			for (int again = 0; again < 8; again++) {
				for (auto &b : lcd.vram)
					b = static_cast<uint8_t>(rng());
				ram.hi[reg::SCX] = static_cast<uint8_t>((ram.hi[reg::SCX] & 7) |
				                                        pick(32) << 3);
				ram.hi[reg::BGP] = static_cast<uint8_t>(pick(256));
				for (int i = 0; i < 40; i++) {
					lcd.oam[4 * i + 2] = static_cast<uint8_t>(pick(256));
					lcd.oam[4 * i + 3] = static_cast<uint8_t>(pick(256));
				}
				switch (pick(6)) {
				case 0:
					ram.hi[reg::WX] = static_cast<uint8_t>(pick(7));
					break;
				case 1:
					ram.hi[reg::SCX] ^= static_cast<uint8_t>(1 + pick(7));
					break;
				case 2:
					lcd.oam[4 * pick(40) + 1] = static_cast<uint8_t>(pick(176));
					break;
				case 3:
					ram.hi[reg::LCDC] ^= LCDC_OBJ_ON | LCDC_OBJ_TALL;
					break;
				default:
					break;
				}
				ppu.first_line = pick(8) == 0;
				SCOPED_TRACE(::testing::Message()
				             << "trial " << trial << " again " << again << " wx "
				             << int(ram.hi[reg::WX]) << " scx "
				             << int(ram.hi[reg::SCX]));
				fifo_begin();
				int exact = fifo_length();
				fifo_stop();
				ASSERT_EQ(fifo_length_alone(), exact);
			}
		}
	}

	struct write {
		int dot, r, value;
	};

	// Register writes in mode 3 at random dots, close together now and
	// then; WX often near where it was.
	std::vector<write> random_writes()
	{
		static constexpr int regs[] = {reg::BGP, reg::OBP0, reg::OBP1, reg::SCX,
		                               reg::SCY, reg::LCDC, reg::WX};
		std::vector<write> writes(pick(12));
		int dot = MODE3_DOT;
		for (write &w : writes) {
			dot += pick(4) ? pick(40) : pick(3);
			w = {dot, regs[pick(7)], pick(256)};
			if (w.r == reg::LCDC)
				w.value |= LCDC_ON;
			if (w.r == reg::WX && pick(2))
				w.value = (ram.hi[reg::WX] + pick(9) - 4) & 0xFF;
		}
		return writes;
	}

	struct line_seen {
		std::vector<int> pixels, lengths; // at each write
		int rows;
		std::array<uint8_t, 256> line;
		bool operator==(const line_seen &) const = default;
	};

	// The line with the writes landing as the LCD takes them: run up to
	// each, the palettes blended, mode 3's length asked on window and
	// LCDC writes.
	static line_seen run_line(const std::vector<write> &writes, bool plain_runs)
	{
		line_seen seen{};
		fifo_plain_runs = plain_runs;
		fifo_begin();
		for (const write &w : writes) {
			fifo_run(w.dot);
			if (w.r == reg::BGP && !cgb_console() && w.value != ram.hi[reg::BGP])
				fifo_blend(ram.hi[reg::BGP]);
			seen.pixels.push_back(fifo_pixels());
			if (w.r == reg::WX || w.r == reg::LCDC)
				seen.lengths.push_back(fifo_length());
			ram.hi[w.r] = static_cast<uint8_t>(w.value);
		}
		seen.rows = fifo_finish(seen.line.data());
		fifo_plain_runs = true;
		return seen;
	}

	// Runs of plain pixels are taken at once: the same line with every
	// dot through the whole model must come out the same.
	void compare_runs(bool cgb)
	{
		set_cgb(cgb);
		for (int trial = 0; trial < 2000; trial++) {
			int ly = pick(LCD_H);
			random_line(ly);
			std::vector<write> writes = random_writes();
			auto registers = ram.hi;
			int winline = scan.winline;
			line_seen plain = run_line(writes, true);
			ram.hi = registers;
			scan.winline = winline;
			line_seen by_dot = run_line(writes, false);
			ASSERT_TRUE(plain == by_dot) << "trial " << trial;
		}
	}
};

TEST_F(PixelFifo, LinesWithWritesTakePlainRunsAsDotByDot)
{
	compare_runs(false);
	compare_runs(true);
}

TEST_F(PixelFifo, RepeatedLinesLeftOfTheEdgeKeepTheirLength)
{
	compare_repeated_lengths(false);
	compare_repeated_lengths(true);
}

TEST_F(PixelFifo, KeptLinesKeepTheirLength)
{
	compare_kept_lengths(false);
	compare_kept_lengths(true);
}

TEST_F(PixelFifo, MonochromeLinesAgreeWithTheRenderer)
{
	compare_lines(false);
}

TEST_F(PixelFifo, ColourLinesAgreeWithTheRenderer)
{
	compare_lines(true);
}
} // namespace
