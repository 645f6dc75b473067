// Sound registers: derived lengths and periods, triggers, power-off, reset.
#include "sound_fixture.h"

#include <array>

namespace
{

using SoundRegs = SoundFixture;

TEST_F(SoundRegs, RateFollowsTheOutputRate)
{
	struct rate_case {
		int hz;
		int rate;
	};
	// Rates that cannot be produced leave the unit silent.
	const rate_case cases[] = {{44100, 44100}, {11025, 11025}, {2097152, 2097152},
	                           {0, 0},         {-8000, 0},     {4194304, 0}};
	for (const auto &c : cases) {
		reset(c.hz, 1, 0);
		EXPECT_EQ(snd.hz, c.rate) << c.hz << " Hz";
	}
}

TEST_F(SoundRegs, LengthsFromTheirRegisters)
{
	struct len_case {
		int reg;
		int value;
		int channel;
		int length;
	};
	const len_case cases[] = {
	        {reg::NR11, 0xBF, 1, 1},  {reg::NR11, 0x00, 1, 64}, {reg::NR21, 0x7F, 2, 1},
	        {reg::NR21, 0x20, 2, 32}, {reg::NR31, 0xFF, 3, 1},  {reg::NR31, 0x00, 3, 256},
	        {reg::NR41, 0x3F, 4, 1},  {reg::NR41, 0xC0, 4, 64},
	};
	for (const auto &c : cases) {
		write(c.reg, c.value);
		EXPECT_EQ(ch(c.channel).length, c.length) << std::hex << c.reg << " = " << c.value;
	}
}

// At 44100 Hz. A square's period (2^21 phase units) is 16 (2048 - f) time
// units of 2^-21 s, a wave sample's (2^21 as well) 2048 - f: a tone that
// steps faster than a few times a sample is not carried at all.
TEST_F(SoundRegs, FrequencyFormulasAtTheirLimits)
{
	struct freq_case {
		int lo; // NRx3; NRx4 follows it
		int f;
		int channel;
		int64_t freq;
	};
	constexpr int64_t hz = 44100;
	const freq_case cases[] = {
	        {reg::NR13, 2047, 1, 0},                             // 16 units a period
	        {reg::NR13, 2046, 1, 0},                             // 32: under 47.55
	        {reg::NR13, 2045, 1, (int64_t{1} << 38) / (3 * hz)}, // 48: carried
	        {reg::NR13, 1024, 1, (int64_t{128} << 21) / hz},     // 128 Hz
	        {reg::NR23, 0, 2, (int64_t{64} << 21) / hz},         // lowest tone, 64 Hz
	        {reg::NR33, 2043, 3, 0},                             // 5 units a sample
	        {reg::NR33, 2042, 3, (int64_t{1} << 42) / (6 * hz)}, // 6 units
	        {reg::NR33, 0, 3, (int64_t{1024} << 21) / hz},       // 1024 samples a second
	};
	for (const auto &c : cases) {
		write(c.lo, c.f & 0xFF);
		write(c.lo + 1, c.f >> 8);
		EXPECT_EQ(ch(c.channel).freq, c.freq) << "channel " << c.channel << " f " << c.f;
	}
}

// The shift register steps every divisor << shift processor clocks (2^22
// a second), 2^17 phase units a step, at most two steps a sample.
TEST_F(SoundRegs, NoiseStepIsCappedAtTwoRegisterSteps)
{
	struct noise_case {
		int nr43;
		int64_t freq;
	};
	constexpr int64_t hz = 44100;
	const noise_case cases[] = {
	        {0x00, 0x40000},                               // 524288 steps a second
	        {0x77, (int64_t{1} << 39) / (112 * 128 * hz)}, // 292.6
	        {0x10, 0x40000},                               // 262144, still past the cap
	        {0x57, (int64_t{1} << 39) / (112 * 32 * hz)},  //
	        {0xF0, (int64_t{1} << 39) / (8 * 32768 * hz)}, // the slowest shift
	};
	for (const auto &c : cases) {
		write(reg::NR43, c.nr43);
		EXPECT_EQ(ch(4).freq, c.freq) << std::hex << c.nr43;
	}
}

// The envelope and the sweep take their registers at the trigger; NRx2
// written later only switches the DAC.
TEST_F(SoundRegs, TriggerLoadsEnvelopeAndSweep)
{
	write(reg::NR12, 0xA5);
	write(reg::NR42, 0x3F);
	write(reg::NR13, 0x34);
	write(reg::NR10, 0x72);
	write(reg::NR14, 0x85);
	write(reg::NR44, 0x80);
	EXPECT_EQ(ch(1).envol, 10);
	EXPECT_EQ(ch(1).entimer, 5);
	EXPECT_EQ(ch(4).envol, 3);
	EXPECT_EQ(ch(4).entimer, 7);
	EXPECT_EQ(snd.swfreq, 0x534);
	EXPECT_EQ(snd.swtimer, 7);
	EXPECT_EQ(snd.swon, 1);

	write(reg::NR12, 0x18);
	EXPECT_EQ(ch(1).envol, 10);
	EXPECT_EQ(ch(1).on, 1);
	write(reg::NR12, 0x07); // volume 0, decreasing: the DAC is off
	EXPECT_EQ(ch(1).on, 0);
	write(reg::NR14, 0x80);
	EXPECT_EQ(ch(1).on, 0) << "no trigger starts a channel whose DAC is off";
}

// Power off clears NR10-NR51 and stops everything until power returns;
// only the monochrome console still takes length writes. Wave RAM stays.
TEST_F(SoundRegs, PowerOffClearsTheRegisters)
{
	for (int cgb : {0, 1}) {
		reset(44100, 1, cgb);
		start_square(1000);
		write(reg::NR50, 0x12);
		write(reg::NR51, 0x34);
		write(reg::NR30, 0x80);
		write(reg::NR34, 0x80);
		ASSERT_TRUE(ch(1).on && ch(3).on);
		write(reg::NR30, 0x00);
		write(reg::WAVE + 2, 0x5A);
		write(reg::NR52, 0x00);
		for (int r = reg::NR10; r < reg::NR52; r++)
			EXPECT_EQ(ram.hi[r], 0) << "cgb " << cgb << " " << std::hex << r;
		EXPECT_EQ(sound_read(reg::NR52), 0x00);
		for (int n = 1; n <= 4; n++)
			EXPECT_EQ(ch(n).on, 0) << "channel " << n;
		EXPECT_EQ(sound_read(reg::WAVE + 2), 0x5A);

		write(reg::NR50, 0x77);
		write(reg::NR12, 0xF0);
		write(reg::NR21, 0xC8);
		EXPECT_EQ(ram.hi[reg::NR50], 0);
		EXPECT_EQ(ram.hi[reg::NR12], 0);
		EXPECT_EQ(ram.hi[reg::NR21], 0) << "the duty bits are not taken";
		EXPECT_EQ(ch(2).length, cgb ? 0 : 64 - 8);
		write(reg::WAVE + 2, 0xA5);
		EXPECT_EQ(sound_read(reg::WAVE + 2), 0xA5);

		write(reg::NR52, 0x8F);
		EXPECT_EQ(sound_read(reg::NR52), 0x80) << "the channel bits are read only";
		write(reg::NR50, 0x77);
		EXPECT_EQ(ram.hi[reg::NR50], 0x77);
	}
}

// The monochrome console's length counters run on their own through a
// power-off (and back on); the colour console clears them.
TEST_F(SoundRegs, PowerOffKeepsLengthsOnlyOnTheMonochromeConsole)
{
	struct length_reg {
		int reg, value, left; // left: the counter NRx1's value loads
	};
	const length_reg lengths[] = {{reg::NR11, 0x3A, 6},
	                              {reg::NR21, 0x05, 59},
	                              {reg::NR31, 0xF0, 16},
	                              {reg::NR41, 0x20, 32}};
	for (int cgb : {0, 1}) {
		reset(44100, 1, cgb);
		for (const length_reg &l : lengths)
			write(l.reg, l.value);
		write(reg::NR52, 0x00);
		write(reg::NR52, 0x80);
		for (int n = 1; n <= 4; n++)
			EXPECT_EQ(ch(n).length, cgb ? 0 : lengths[n - 1].left)
			        << "cgb " << cgb << " channel " << n;
	}
}

TEST_F(SoundRegs, AddressesWithoutARegisterHoldNothing)
{
	for (int r : {0x15, 0x1F, 0x27, 0x2F}) {
		write(r, 0x5A);
		EXPECT_EQ(ram.hi[r], 0) << std::hex << r;
	}
}

TEST_F(SoundRegs, RetriggerKeepsTheSquarePhase)
{
	start_square(1024, 0x00, 0xF1);
	mix(400);
	snd_channel before = ch(1);
	ASSERT_NE(before.pos, 0);
	ch(1).envol = 3;
	write(reg::NR14, 0x80 | 4);
	EXPECT_EQ(ch(1).pos, before.pos);
	EXPECT_EQ(ch(1).envol, 15);

	write(reg::NR42, 0xF0);
	write(reg::NR44, 0x80);
	mix(10);
	write(reg::NR44, 0x80);
	EXPECT_EQ(ch(4).pos, 0) << "the noise channel always restarts";
}

// The wave channel fetches a sample every period (2048 - f units), the
// first one period and three units after its trigger. The colour console
// reaches the byte being played at any time, the monochrome one only at a
// fetch (0xFF otherwise); writes likewise.
TEST_F(SoundRegs, WaveRamWhileChannel3Plays)
{
	for (int cgb : {0, 1}) {
		reset(44100, 1, cgb);
		for (int i = 0; i < 16; i++)
			write(reg::WAVE + i, i * 0x11);
		write(reg::NR30, 0x80);
		write(reg::NR33, 0xFC); // period 4
		write(reg::NR34, 0x87);
		ASSERT_EQ(ch(3).on, 1);
		cpu.snd += 4 + 3 + 4 * 4; // the fifth fetch: sample 5, byte 2
		EXPECT_EQ(sound_read(reg::WAVE + 9), 0x22) << "cgb " << cgb;
		cpu.snd += 1;
		EXPECT_EQ(sound_read(reg::WAVE + 9), cgb ? 0x22 : 0xFF) << "cgb " << cgb;
		write(reg::WAVE + 9, 0x99);
		EXPECT_EQ(snd.wave[2], cgb ? 0x99 : 0x22) << "cgb " << cgb;
		cpu.snd += 3;
		write(reg::WAVE + 9, 0x77); // at the sixth fetch: byte 3
		EXPECT_EQ(snd.wave[3], 0x77) << "cgb " << cgb;
		EXPECT_EQ(snd.wave[9], 0x99) << "cgb " << cgb;
		write(reg::NR30, 0x00);
		EXPECT_EQ(sound_read(reg::WAVE + 9), 0x99) << "cgb " << cgb;
	}
}

// Re-triggered as it is about to fetch, the monochrome console's channel copies
// the bytes it was about to read to the start of wave RAM: the byte itself
// below byte 4, else the aligned four holding it.
TEST_F(SoundRegs, Channel3RetriggerCorruptsWaveRamOnTheMonochromeConsole)
{
	struct corrupt_case {
		int cgb;
		int fetches; // before the re-trigger, a unit before the next one
		std::array<uint8_t, 4> first;
	};
	const corrupt_case cases[] = {
	        {0, 2, {0x11, 0x11, 0x22, 0x33}},
	        {0, 9, {0x44, 0x55, 0x66, 0x77}},
	        {1, 9, {0x00, 0x11, 0x22, 0x33}},
	};
	for (const auto &c : cases) {
		reset(44100, 1, c.cgb);
		for (int i = 0; i < 16; i++)
			write(reg::WAVE + i, i * 0x11);
		write(reg::NR30, 0x80);
		write(reg::NR33, 0xFC);
		write(reg::NR34, 0x87);
		cpu.snd += 4 + 3 + 4 * (c.fetches - 1) + 3;
		write(reg::NR34, 0x87);
		write(reg::NR30, 0x00);
		for (int i = 0; i < 4; i++)
			EXPECT_EQ(sound_read(reg::WAVE + i), c.first[static_cast<size_t>(i)])
			        << "cgb " << c.cgb << " after " << c.fetches << " byte " << i;
	}
}

TEST_F(SoundRegs, Channel3StartWithTheDacOffDoesNothing)
{
	write(reg::NR30, 0x00);
	write(reg::NR34, 0x80);
	EXPECT_EQ(ch(3).on, 0);
	for (int i = 0; i < 16; i++)
		EXPECT_EQ(ram.hi[reg::WAVE + i], snd.wave[i]) << i;
}

TEST_F(SoundRegs, ResetLoadsTheModelsWavePattern)
{
	struct model_case {
		int cgb;
		std::array<uint8_t, 16> wave;
	};
	const model_case cases[] = {
	        {0,
	         {0xAC, 0xDD, 0xDA, 0x48, 0x36, 0x02, 0xCF, 0x16, 0x2C, 0x04, 0xE5, 0x2C, 0xAC,
	          0xDD, 0xDA, 0x48}},
	        {1,
	         {0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00,
	          0xFF, 0x00, 0xFF}},
	};
	for (const auto &c : cases) {
		reset(44100, 1, c.cgb);
		EXPECT_EQ(snd.wave, c.wave) << "cgb " << c.cgb;
		for (int i = 0; i < 16; i++)
			EXPECT_EQ(sound_read(reg::WAVE + i), c.wave[i])
			        << "cgb " << c.cgb << " " << i;
	}
}

TEST_F(SoundRegs, ResetRegisterValues)
{
	// What the console reads at FF10-FF26 when the boot program hands over
	// to the cartridge (Color models alike). NR13, NR23, NR33 and the
	// addresses without a register are not set.
	struct boot_value {
		int address;
		int value;
	};
	const boot_value values[] = {
	        {0xFF10, 0x80}, {0xFF11, 0xBF}, {0xFF12, 0xF3}, {0xFF14, 0xBF}, {0xFF16, 0x3F},
	        {0xFF17, 0x00}, {0xFF19, 0xBF}, {0xFF1A, 0x7F}, {0xFF1B, 0xFF}, {0xFF1C, 0x9F},
	        {0xFF1E, 0xBF}, {0xFF20, 0xFF}, {0xFF21, 0x00}, {0xFF22, 0x00}, {0xFF23, 0xBF},
	        {0xFF24, 0x77}, {0xFF25, 0xF3}, {0xFF26, 0xF1},
	};
	for (int cgb : {0, 1}) {
		reset(44100, 1, cgb);
		for (const auto &v : values)
			EXPECT_EQ(ram.hi[v.address & 0xFF], v.value)
			        << "cgb " << cgb << " " << std::hex << v.address;
		// Channel 1 is still on from the start-up chime, its volume run
		// down to 0.
		EXPECT_EQ(sound_read(reg::NR52), 0x81) << "cgb " << cgb;
		EXPECT_EQ(ch(1).envol, 0);
		EXPECT_EQ(ch(1).dac, 1);
	}
}

TEST_F(SoundRegs, DirtyRebuildsDerivedFieldsOnly)
{
	start_square(1024);
	mix(50);
	snd_channel kept = ch(1);
	ram.hi[reg::NR12] = 0x00;
	ram.hi[reg::NR13] = 0x00;
	ram.hi[reg::NR14] = 0x07;
	ram.hi[reg::NR43] = 0x77;
	sound_dirty();
	// A square of 512 Hz, 2^21 phase units a period; the noise register
	// stepping at 2^22 / (112 << 7) Hz, 2^17 phase units a step.
	EXPECT_EQ(ch(1).freq, (int64_t{512} << 21) / 44100);
	EXPECT_EQ(ch(4).freq, (int64_t{1} << 39) / (112 * 128 * 44100));
	EXPECT_EQ(ch(1).dac, 0);
	EXPECT_EQ(ch(1).on, kept.on);
	EXPECT_EQ(ch(1).pos, kept.pos);
	EXPECT_EQ(ch(1).envol, kept.envol);
	EXPECT_EQ(ch(1).length, kept.length);
}

// NR52 shows the channels as they are now, whatever the mixer has done.
TEST_F(SoundRegs, NR52ReadsTheChannelsLive)
{
	start_square(1024);
	write(reg::NR52, 0x80);
	cpu.snd = 3 * 48 + 5;
	EXPECT_EQ(sound_read(reg::NR52), 0x81);
	EXPECT_EQ(pcm.pos, 0);
	write(reg::NR12, 0x00);
	EXPECT_EQ(sound_read(reg::NR52), 0x80);
}

} // namespace
