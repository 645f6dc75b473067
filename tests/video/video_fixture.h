// A machine with the headless frame buffer, the video core reset and the
// registers cleared; helpers to put tiles and sprites in place.
#pragma once

#include "mem/mem.h"
#include "sys/headless/headless.h"
#include "sys/sys.h"
#include "video/lcd_defs.h"
#include "video/video_internal.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

class VideoTest : public ::testing::Test
{
      protected:
	void SetUp() override
	{
		static const lcd_config defaults = lcdcfg;
		lcdcfg = defaults;
		lcdcfg.scale = 1;
		ram.hi.fill(0);
		hw = {};
		vid_init();
		set_cgb(false);
	}

	// Switches the model and starts again from cleared video memory.
	static void set_cgb(bool cgb)
	{
		hw.cgb = cgb;
		ram.hi[reg::LCDC] = 0x91;
		lcd_reset();
	}

	// A tile filled with one colour number; tiles 512 and up are in bank 1.
	static void solid_tile(int pattern, int colour)
	{
		set_tile(pattern, [colour](int, int) { return colour; });
	}

	// A tile whose pixel at (row, column) has colour number f(row, column).
	template <typename F> static void set_tile(int pattern, F f)
	{
		for (int r = 0; r < 8; r++) {
			int lo = 0, hi = 0;
			for (int c = 0; c < 8; c++) {
				int v = f(r, c);
				lo |= (v & 1) << (7 - c);
				hi |= (v >> 1 & 1) << (7 - c);
			}
			lcd.vram[16 * pattern + 2 * r] = static_cast<uint8_t>(lo);
			lcd.vram[16 * pattern + 2 * r + 1] = static_cast<uint8_t>(hi);
		}
		vram_dirty();
	}

	static void sprite(int index, int y, int x, int tile, int attr)
	{
		lcd.oam[4 * index] = static_cast<uint8_t>(y);
		lcd.oam[4 * index + 1] = static_cast<uint8_t>(x);
		lcd.oam[4 * index + 2] = static_cast<uint8_t>(tile);
		lcd.oam[4 * index + 3] = static_cast<uint8_t>(attr);
	}

	// Draws line ly and returns its colour indexes. Tests write OAM
	// directly: it counts as written.
	static std::array<uint8_t, LCD_W> draw(int ly)
	{
		oam_writes++;
		ram.hi[reg::LY] = static_cast<uint8_t>(ly);
		lcd_refreshline();
		std::array<uint8_t, LCD_W> out;
		std::memcpy(out.data(), scan.pixels, LCD_W);
		return out;
	}

	// The host pixel at (x, y) of the headless frame.
	static uint32_t pixel(int x, int y)
	{
		uint32_t v;
		std::memcpy(&v, &headless.frame[4 * (y * LCD_W + x)], 4);
		return v;
	}
};
