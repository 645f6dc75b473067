// The mixer: sample counts, channel levels, routing, sweep, buffer hand-off.
#include "sound_fixture.h"

#include "support/scratch_dir.h"
#include "sys/headless/headless.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

namespace
{

using SoundMix = SoundFixture;

TEST(SoundTables, Noise7IsTheShortRegisterSequence)
{
	const std::array<uint8_t, 16> listed = {0xFD, 0xF3, 0xD7, 0x0D, 0xD3, 0x15, 0x82, 0xF1,
	                                        0xDB, 0x25, 0x21, 0x39, 0x68, 0x8C, 0xD5, 0x00};
	EXPECT_EQ(noise7, listed);
}

TEST(SoundTables, Noise15StartsAndEndsAsListed)
{
	const std::array<uint8_t, 16> first = {0xFF, 0xFD, 0xFF, 0xF3, 0xFF, 0xD7, 0xFF, 0x0F,
	                                       0xFD, 0xDF, 0xF3, 0x3F, 0xD5, 0x7F, 0x00, 0xFD};
	EXPECT_TRUE(std::equal(first.begin(), first.end(), noise15.begin()));
	EXPECT_EQ(noise15.back(), 0x00);
}

// A sample lasts 2^21 / hz time units: exactly 64 at 32768 Hz, 47.55 at
// 44100 Hz. The whole units consumed go to the wave channel's clock.
TEST_F(SoundMix, SamplesOwedAndTheRemainder)
{
	struct owed_case {
		int hz;
		int32_t units;
		int32_t samples;
		int32_t kept; // units left for the next call
	};
	const owed_case cases[] = {
	        {32768, 63, 0, 63}, {32768, 100, 1, 36}, {44100, 47, 0, 47},
	        {44100, 48, 1, 0},  {44100, 95, 1, 47},  {44100, 96, 2, 0},
	};
	for (const auto &c : cases) {
		reset(c.hz, 1, 0);
		cpu.snd = c.units;
		sound_mix();
		EXPECT_EQ(pcm.pos, 2 * c.samples) << c.hz << " Hz, " << c.units << " units";
		EXPECT_EQ(cpu.snd, c.kept) << c.hz << " Hz, " << c.units << " units";
		EXPECT_EQ(snd.used, c.units - c.kept) << c.hz << " Hz, " << c.units << " units";
	}
}

// Each emulated second (2^21 time units, here in pieces as uneven as
// register accesses make them) gives exactly samplerate samples, and a
// square wave at 131072 / (2048 - 1920) = 1024 Hz goes round 1024 times in
// them, whatever the rate.
TEST_F(SoundMix, EverySecondHasExactlyItsRateAndTheTonesPitch)
{
	const int32_t pieces[] = {35112, 1, 4567, 228, 17, 20000, 9999};
	for (int hz : {8000, 11025, 22050, 32768, 44100, 48000, 96000}) {
		reset(hz, 1, 0);
		write(reg::NR51, 0x11);
		start_square(1920);
		for (int second = 0; second < 2; second++) {
			int32_t units = 0;
			int samples = 0, rises = 0;
			uint8_t last = 0;
			for (size_t i = 0; units < SOUND_UNITS_PER_SECOND; i++) {
				int32_t n = std::min(pieces[i % std::size(pieces)],
				                     SOUND_UNITS_PER_SECOND - units);
				units += n;
				cpu.snd += n;
				sound_mix();
				for (int32_t b = 0; b < pcm.pos; b += 2) {
					rises += out[b] > last && samples > 0;
					last = out[b];
					samples++;
				}
				pcm.pos = 0;
			}
			EXPECT_EQ(samples, hz) << hz << " Hz, second " << second;
			EXPECT_NEAR(rises, 1024, 1) << hz << " Hz, second " << second;
		}
	}
}

// Without an output rate nothing is produced and the backlog goes straight
// to the clock, so it never piles up.
TEST_F(SoundMix, NothingRunsWithoutAnOutputRate)
{
	reset(0, 1, 0);
	start_square(1024);
	cpu.snd = 5000;
	sound_mix();
	EXPECT_EQ(cpu.snd, 0);
	EXPECT_EQ(snd.used, 5000);
	EXPECT_EQ(ch(1).pos, 0);
	EXPECT_EQ(pcm.pos, 0);
}

TEST_F(SoundMix, StoppedUnitIsSilence)
{
	for (int stereo : {1, 0}) {
		reset(44100, stereo, 0);
		mix(20);
		ASSERT_EQ(pcm.pos, stereo ? 40 : 20);
		for (uint8_t b : produced())
			EXPECT_EQ(b, 128) << "stereo " << stereo;
	}
}

TEST_F(SoundMix, SquareDuty2IsHighForHalfThePeriod)
{
	for (int stereo : {1, 0}) {
		reset(44100, stereo, 0);
		write(reg::NR51, 0x11);
		start_square(1024);
		const uint32_t freq = static_cast<uint32_t>(ch(1).freq);
		const int n = 2 * (1 << 21) / static_cast<int>(freq) + 1; // two periods
		mix(n);
		std::vector<uint8_t> got = produced();
		ASSERT_EQ(got.size(), static_cast<size_t>(stereo ? 2 * n : n));
		int high = 0;
		for (int i = 0; i < n; i++) {
			uint32_t step = (i * freq >> 18) & 7;
			int want = step < 4 ? 128 + ((60 * 7) >> 4) : 128;
			high += want != 128;
			for (int side = 0; side <= stereo; side++)
				ASSERT_EQ(got[i * (stereo + 1) + side], want) << "sample " << i;
		}
		EXPECT_NEAR(high, n / 2, 2);
	}
}

// Squares are mixed from edge to edge; each sample is still the duty step
// its own phase falls in, for any phase increment (steps of a whole number
// of samples, of about one, of less) and duty, from any phase (the wrap of
// the counter included), across passes.
TEST_F(SoundMix, SquareRunsMatchThePhaseOfEachSample)
{
	const std::array<std::array<int, 8>, 4> duties = {{{0, 0, 1, 0, 0, 0, 0, 0},
	                                                   {0, 1, 1, 0, 0, 0, 0, 0},
	                                                   {1, 1, 1, 1, 0, 0, 0, 0},
	                                                   {1, 0, 0, 1, 1, 1, 1, 1}}};
	const int n = 1500;
	for (uint32_t freq : {0u, 1u, 0x1000u, 0x1001u, 0x5A5Au, 0x10000u, 0x10001u, 0x3FFFFu,
	                      0x40000u, 0x40001u, 0xC0000u, 0x7FFFFFFFu})
		for (int duty = 0; duty < 4; duty++)
			for (uint32_t phase : {0u, 0x2A5F3u, 0xFFFC1234u}) {
				out.assign(2 * n, 0);
				reset(44100, 1, 0);
				write(reg::NR51, 0x11);
				start_square(1024);
				write(reg::NR11, duty << 6);
				ch(1).pos = static_cast<int32_t>(phase);
				ch(1).freq = static_cast<int32_t>(freq);
				mix(n);
				std::vector<uint8_t> got = produced();
				ASSERT_EQ(got.size(), static_cast<size_t>(2 * n));
				int bad = 0;
				for (uint32_t i = 0; i < n; i++) {
					uint32_t step = ((phase + i * freq) >> 18) & 7;
					int want = duties[duty][step] ? 128 + ((60 * 7) >> 4) : 128;
					bad += got[2 * i] != want || got[2 * i + 1] != want;
				}
				EXPECT_EQ(bad, 0) << "increment " << freq << ", duty " << duty
				                  << ", phase " << phase;
				EXPECT_EQ(static_cast<uint32_t>(ch(1).pos), phase + n * freq);
			}
}

// The wave channel too goes from one of its 32 samples to the next.
TEST_F(SoundMix, WaveRunsMatchThePhaseOfEachSample)
{
	const int n = 1500;
	for (uint32_t freq : {0u, 1u, 0x8000u, 0x8001u, 0x2D2D2u, 0x80000u, 0x80001u, 0x200000u,
	                      0x200001u, 0x3FFFFFu, 0x7FFFFFFFu})
		for (uint32_t phase : {0u, 0x2A5F3u, 0xFFE01234u}) {
			out.assign(2 * n, 0);
			reset(44100, 1, 0);
			for (int i = 0; i < 16; i++)
				write(reg::WAVE + i, (i * 0x37 + 0x19) & 0xFF);
			write(reg::NR51, 0x44);
			write(reg::NR32, 0x20);
			write(reg::NR30, 0x80);
			write(reg::NR34, 0x80);
			ch(3).pos = static_cast<int32_t>(phase);
			ch(3).freq = static_cast<int32_t>(freq);
			mix(n);
			std::vector<uint8_t> got = produced();
			ASSERT_EQ(got.size(), static_cast<size_t>(2 * n));
			int bad = 0;
			for (uint32_t i = 0; i < n; i++) {
				uint32_t at = ((phase + i * freq) >> 21) & 31;
				int b = ((at / 2) * 0x37 + 0x19) & 0xFF;
				int nibble = (at & 1) ? b & 15 : b >> 4;
				int want = 128 + ((4 * (nibble - 8) * 7) >> 4);
				bad += got[2 * i] != want || got[2 * i + 1] != want;
			}
			EXPECT_EQ(bad, 0) << "increment " << freq << ", phase " << phase;
			EXPECT_EQ(static_cast<uint32_t>(ch(3).pos), phase + n * freq);
		}
}

// Between two mixes of the wave channel, new wave RAM, a new level and a
// new routing are each heard at once.
TEST_F(SoundMix, WaveChangesAreHeardAtOnce)
{
	auto play = [this](int fill, int nr32, int nr51) {
		out.assign(64, 0);
		pcm.pos = 0;
		write(reg::NR30, 0x00); // wave RAM is written with the channel off
		for (int i = 0; i < 16; i++)
			write(reg::WAVE + i, fill);
		write(reg::NR51, nr51);
		write(reg::NR32, nr32);
		write(reg::NR30, 0x80);
		write(reg::NR34, 0x80);
		mix(4);
		return produced();
	};
	const int f = 0xFF; // nibbles of 15 (+7) at level 1, through NR50 = 0x77
	const uint8_t high = 128 + ((4 * 7 * 7) >> 4), low = 128 + ((-4 * 8 * 7) >> 4);
	const uint8_t half = 128 + ((2 * 7 * 7) >> 4);
	const struct {
		int fill, nr32, nr51;
		uint8_t left, right;
	} steps[] = {
	        {f, 0x20, 0x44, high, high}, {0x00, 0x20, 0x44, low, low},
	        {f, 0x20, 0x44, high, high}, {f, 0x40, 0x44, half, half},
	        {f, 0x40, 0x40, half, 128},  {f, 0x40, 0x04, 128, half},
	        {f, 0x40, 0x44, half, half},
	};
	for (const auto &st : steps) {
		std::vector<uint8_t> got = play(st.fill, st.nr32, st.nr51);
		ASSERT_EQ(got.size(), 8u);
		for (size_t i = 0; i < got.size(); i += 2) {
			EXPECT_EQ(got[i], st.left)
			        << std::hex << st.fill << " " << st.nr32 << " " << st.nr51;
			EXPECT_EQ(got[i + 1], st.right)
			        << std::hex << st.fill << " " << st.nr32 << " " << st.nr51;
		}
	}
}

TEST_F(SoundMix, WaveLevels)
{
	struct level_case {
		int nr32;
		int byte; // a nibble of 0 (-8) at that level, through NR50 = 0x77
	};
	const level_case cases[] = {
	        {0x00, 128},
	        {0x20, 128 + ((-32 * 7) >> 4)},
	        {0x40, 128 + ((-16 * 7) >> 4)},
	        {0x60, 128 + ((-8 * 7) >> 4)},
	};
	for (const auto &c : cases) {
		reset(44100, 1, 0);
		for (int i = 0; i < 16; i++)
			write(reg::WAVE + i, 0x00);
		write(reg::NR51, 0x44);
		write(reg::NR32, c.nr32);
		write(reg::NR30, 0x80);
		write(reg::NR34, 0x80);
		mix(8);
		ASSERT_EQ(ch(3).on, 1);
		for (uint8_t b : produced())
			EXPECT_EQ(b, c.byte) << "NR32 " << std::hex << c.nr32;
	}
}

TEST_F(SoundMix, NR50ScalesEachSideByItsOwnBits)
{
	struct route_case {
		int nr50;
		int left;
		int right;
	};
	const route_case cases[] = {
	        {0x07, 154, 128},
	        {0x70, 128, 154},
	        {0x00, 128, 128},
	        {0x31, 128 + ((60 * 1) >> 4), 128 + ((60 * 3) >> 4)},
	};
	for (const auto &c : cases) {
		reset(44100, 1, 0);
		write(reg::NR51, 0x11);
		write(reg::NR50, c.nr50);
		start_square(2047); // frozen at step 0, the high part
		mix(4);
		std::vector<uint8_t> got = produced();
		for (size_t i = 0; i < got.size(); i += 2) {
			EXPECT_EQ(got[i], c.left) << "NR50 " << std::hex << c.nr50;
			EXPECT_EQ(got[i + 1], c.right) << "NR50 " << std::hex << c.nr50;
		}
	}
}

TEST_F(SoundMix, NoiseReadsItsSequenceTwoStepsPerSample)
{
	struct noise_case {
		int nr43;
		std::array<int, 8> bits; // every other bit of the sequence
	};
	const noise_case cases[] = {
	        {0x08, {1, 1, 1, 0, 1, 1, 0, 1}}, // FD F3
	        {0x00, {1, 1, 1, 1, 1, 1, 1, 0}}, // FF FD
	};
	for (const auto &c : cases) {
		reset(44100, 1, 0);
		write(reg::NR51, 0x88);
		write(reg::NR42, 0xF0);
		write(reg::NR43, c.nr43);
		write(reg::NR44, 0x80);
		mix(8);
		std::vector<uint8_t> got = produced();
		for (int i = 0; i < 8; i++)
			EXPECT_EQ(got[2 * i], c.bits[i] ? 128 + ((45 * 7) >> 4) : 128)
			        << "NR43 " << std::hex << c.nr43 << " sample " << i;
	}
}

// Long calls mix a channel from edge to edge of its waveform; one sample
// per call takes every step one at a time. Both must give the same bytes and
// leave the same channel state, and so must a long call in which NR51
// routes every channel nowhere (its bytes all silence).
TEST_F(SoundMix, OneLongCallMatchesOneCallPerSample)
{
	struct run_case {
		const char *what;
		int hz;
		int stereo;
		std::vector<int> writes; // register, value, register, value, ...
	};
	const run_case cases[] = {
	        {"envelopes up from silence and down",
	         44100,
	         1,
	         {reg::NR51, 0xFF, reg::NR11, 0x80, reg::NR12, 0x09, reg::NR14, 0x86, reg::NR21,
	          0x40, reg::NR22, 0xF3, reg::NR23, 0x50, reg::NR24, 0x87}},
	        {"sweep up to overflow, length on",
	         44100,
	         1,
	         {reg::NR51, 0x11, reg::NR10, 0x12, reg::NR11, 0x10, reg::NR12, 0xF0, reg::NR13,
	          0x20, reg::NR14, 0xC3}},
	        {"sweep down, mono",
	         22050,
	         0,
	         {reg::NR51, 0x11, reg::NR10, 0x2B, reg::NR12, 0xC7, reg::NR13, 0x00, reg::NR14,
	          0x87}},
	        {"wave on the left with length",
	         44100,
	         1,
	         {reg::NR51, 0x40, reg::NR30, 0x80, reg::NR31, 0xF8, reg::NR32, 0x40, reg::NR33,
	          0x90, reg::NR34, 0xC6}},
	        {"noise on the right, left volume 0",
	         44100,
	         1,
	         {reg::NR50, 0x70, reg::NR51, 0x88, reg::NR42, 0xA2, reg::NR43, 0x45, reg::NR44,
	          0x80}},
	        {"slow noise, many samples a step",
	         44100,
	         1,
	         {reg::NR51, 0x88, reg::NR42, 0xF0, reg::NR43, 0x72, reg::NR44, 0x80}},
	        {"short noise a few samples a step, mono",
	         48000,
	         0,
	         {reg::NR51, 0x80, reg::NR42, 0xF0, reg::NR43, 0x3A, reg::NR44, 0x80}},
	        {"short noise and a square, mono",
	         22050,
	         0,
	         {reg::NR51, 0xF3, reg::NR42, 0x1D, reg::NR43, 0x2C, reg::NR44, 0x80, reg::NR12,
	          0xF1, reg::NR14, 0x85}},
	        {"a sample longer than an envelope step",
	         32,
	         1,
	         {reg::NR51, 0xFF, reg::NR12, 0x0F, reg::NR14, 0x80, reg::NR22, 0xF1, reg::NR24,
	          0xC0}},
	};
	enum { LONG, PER_SAMPLE, UNHEARD };
	const int n = 3000;
	for (const auto &c : cases) {
		std::vector<uint8_t> bytes[3];
		std::array<snd_channel, 4> channels[3];
		std::array<int, 3> regs[3];
		for (int run : {LONG, PER_SAMPLE, UNHEARD}) {
			out.assign(2 * n, 0);
			reset(c.hz, c.stereo, 0);
			for (size_t i = 0; i < c.writes.size(); i += 2)
				write(c.writes[i], c.writes[i + 1]);
			if (run == UNHEARD)
				write(reg::NR51, 0x00);
			if (run == PER_SAMPLE)
				for (int i = 0; i < n; i++)
					mix(1);
			else
				mix(n);
			bytes[run] = produced();
			channels[run] = snd.ch;
			regs[run] = {ram.hi[reg::NR13], ram.hi[reg::NR14], ram.hi[reg::NR52]};
		}
		EXPECT_EQ(bytes[LONG], bytes[PER_SAMPLE]) << c.what;
		EXPECT_EQ(bytes[UNHEARD], std::vector<uint8_t>(bytes[LONG].size(), 128)) << c.what;
		for (int run : {PER_SAMPLE, UNHEARD}) {
			EXPECT_EQ(regs[LONG], regs[run]) << c.what << ", run " << run;
			for (int i = 0; i < 4; i++)
				EXPECT_EQ(std::memcmp(&channels[LONG][i], &channels[run][i],
				                      sizeof(snd_channel)),
				          0)
				        << c.what << ", run " << run << ", channel " << i + 1;
		}
	}
}

std::vector<uint8_t> wav_data(const std::string &path)
{
	std::ifstream in(path, std::ios::binary);
	std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
	                           std::istreambuf_iterator<char>());
	return bytes.size() < 44 ? std::vector<uint8_t>{}
	                         : std::vector<uint8_t>(bytes.begin() + 44, bytes.end());
}

TEST_F(SoundMix, FullBufferGoesToSubmitAndRefillsFromTheStart)
{
	struct wrap_case {
		int len;
		int stereo;
		int samples;
		size_t submitted;
		int pos;
	};
	const wrap_case cases[] = {
	        {6, 1, 5, 6, 4},
	        {5, 1, 3, 4, 2}, // an odd size never takes half a frame
	        {4, 0, 6, 4, 2},
	        {4, 0, 4, 0, 4}, // full, but nothing more to write yet
	};
	scratch_dir scratch;
	const std::string path = scratch.file("wrap.wav");
	for (const auto &c : cases) {
		reset(44100, 1, 0);
		pcm_record(path.c_str());
		pcm_init();
		pcm.len = c.len;
		pcm.stereo = c.stereo;
		write(reg::NR51, 0x11);
		start_square(1024);
		mix(c.samples);
		EXPECT_EQ(pcm.pos, c.pos) << "len " << c.len;
		std::vector<uint8_t> kept(pcm.buf, pcm.buf + pcm.pos);
		pcm_close();
		std::vector<uint8_t> data = wav_data(path);
		EXPECT_EQ(data.size(), c.submitted) << "len " << c.len;
		if (c.submitted && c.stereo) {
			EXPECT_EQ(data[0], 154);
			EXPECT_EQ(data[1], 154);
		}
	}
	pcm_record(nullptr);
}

} // namespace
