// A sound unit fresh from reset, mixing into a buffer the test owns.
#pragma once

#include "cpu/cpu.h"
#include "mem/mem.h"
#include "sound/sound.h"
#include "sys/sys.h"

#include <gtest/gtest.h>

#include <vector>

class SoundFixture : public ::testing::Test
{
      protected:
	std::vector<uint8_t> out = std::vector<uint8_t>(4096, 0);

	void SetUp() override { reset(44100, 1, 0); }

	void TearDown() override { pcm = {}; }

	void reset(int hz, int stereo, int cgb)
	{
		ram.hi.fill(0);
		ram.hi[reg::LCDC] = 0x91;
		hw = {};
		hw.cgb = cgb;
		cpu = {};
		pcm = {hz, static_cast<int32_t>(out.size()), stereo, out.data(), 0};
		sound_reset();
	}

	// Owes the mixer exactly n samples (the fewest whole time units that
	// make them) and lets it produce them.
	static void mix(int n)
	{
		int64_t need = int64_t{n} * SOUND_UNITS_PER_SECOND - snd.frac;
		cpu.snd = static_cast<int32_t>((need + snd.hz - 1) / snd.hz);
		sound_mix();
	}

	static void write(int r, int v) { sound_write(r, v); }

	static snd_channel &ch(int n) { return snd.ch[n - 1]; }

	std::vector<uint8_t> produced() const
	{
		return std::vector<uint8_t>(out.begin(), out.begin() + pcm.pos);
	}

	// Channel 1 at duty 2 (full volume, no envelope unless nr12 says so).
	static void start_square(int f, int nr10 = 0x00, int nr12 = 0xF0)
	{
		write(reg::NR10, nr10);
		write(reg::NR11, 0x80);
		write(reg::NR12, nr12);
		write(reg::NR13, f & 0xFF);
		write(reg::NR14, 0x80 | (f >> 8));
	}
};
