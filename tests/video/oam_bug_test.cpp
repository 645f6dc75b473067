// The monochrome console's OAM corruption: what an access in the OAM scan
// does to the row being read, and when it does nothing.
#include "cpu/cpu.h"
#include "mem/mem.h"
#include "sys/sys.h"
#include "video/video.h"

#include <gtest/gtest.h>

#include <array>

namespace
{
constexpr int LINE = 228; // time units

class OamBug : public ::testing::Test
{
      protected:
	void SetUp() override
	{
		ram.hi.fill(0);
		hw = {};
		cpu = {};
		fb.active = 0;
		for (int i = 0; i < 160; i++)
			lcd.oam[i] = static_cast<uint8_t>(i * 37 + 11);
		oam_writes++;
		// The LCD switched on at time 0.
		ram.hi[reg::LCDC] = 0x11;
		cpu.lcdc = LINE;
		lcdc_change(0x91);
	}

	static void run_to(long at)
	{
		long t = 0;
		while (t + cpu.lcdc <= at) {
			t += cpu.lcdc;
			cpu.lcdc = 0;
			lcdc_trans();
		}
		cpu.lcdc -= static_cast<int32_t>(at - t);
	}

	// The clocks at the machine cycle the scan of line 5 reads `row` in:
	// the scan begins 4 dots (2 units) before the line, a row a cycle.
	static void at_row(int row) { run_to(5 * LINE - 2 + 2 * row); }

	static int word(const std::array<uint8_t, 256> &oam, int row, int w)
	{
		return oam[row * 8 + 2 * w] | oam[row * 8 + 2 * w + 1] << 8;
	}
};

TEST_F(OamBug, GarblesTheRowBeingRead)
{
	struct {
		oam_bug_kind kind;
		int row;
	} const table[] = {
	        {OAM_BUG_WRITE, 3}, {OAM_BUG_READ, 3}, {OAM_BUG_WRITE, 19}, {OAM_BUG_READ, 1}};
	for (const auto &c : table) {
		SetUp();
		at_row(c.row);
		const std::array<uint8_t, 256> was = lcd.oam;
		lcd_oam_bug(c.kind);
		int a = word(was, c.row, 0), b = word(was, c.row - 1, 0),
		    d = word(was, c.row - 1, 2);
		int first = c.kind == OAM_BUG_READ ? b | (a & d) : ((a ^ d) & (b ^ d)) ^ d;
		EXPECT_EQ(word(lcd.oam, c.row, 0), first) << c.kind << " row " << c.row;
		for (int i = 2; i < 8; i++) // the rest from the row before
			EXPECT_EQ(lcd.oam[c.row * 8 + i], was[(c.row - 1) * 8 + i]) << i;
		for (int i = 0; i < 160; i++) {
			if (i / 8 != c.row) {
				ASSERT_EQ(lcd.oam[i], was[i]) << "byte " << i;
			}
		}
	}
}

// A read with an increment in one cycle (LD A,(HL+), POP) first merges the
// row before into the rows around it; the read garbles the row itself.
TEST_F(OamBug, ReadWithIncrementSpreadsThePrecedingRow)
{
	at_row(6);
	const std::array<uint8_t, 256> was = lcd.oam;
	lcd_oam_bug(OAM_BUG_READ_INC);
	int a = word(was, 4, 0), b = word(was, 5, 0), c = word(was, 6, 0), d = word(was, 5, 2);
	int merged = (b & (a | c | d)) | (a & c & d);
	for (int row : {4, 5, 6}) {
		EXPECT_EQ(word(lcd.oam, row, 0), merged) << row;
		for (int i = 2; i < 8; i++)
			EXPECT_EQ(lcd.oam[row * 8 + i], was[5 * 8 + i]) << row << " " << i;
	}
	// Near the ends only the read's part is left.
	for (int row : {2, 19}) {
		SetUp();
		at_row(row);
		const std::array<uint8_t, 256> before = lcd.oam;
		lcd_oam_bug(OAM_BUG_READ_INC);
		EXPECT_EQ(lcd.oam, before) << row;
	}
}

TEST_F(OamBug, NothingOutsideTheScan)
{
	struct {
		const char *what;
		long at;
		bool cgb;
	} const table[] = {
	        {"the scan's first row", 5 * LINE - 2, false},
	        {"after the scan", 5 * LINE + 40, false},
	        {"mode 0", 5 * LINE + 150, false},
	        {"VBlank", 150 * LINE + 10, false},
	        {"the line the LCD went on in", 10, false},
	        {"the colour console", 5 * LINE + 10, true},
	};
	for (const auto &c : table) {
		SetUp();
		hw.cgb = c.cgb;
		run_to(c.at);
		const std::array<uint8_t, 256> was = lcd.oam;
		lcd_oam_bug(OAM_BUG_WRITE);
		lcd_oam_bug(OAM_BUG_READ);
		EXPECT_EQ(lcd.oam, was) << c.what;
	}
}
} // namespace
