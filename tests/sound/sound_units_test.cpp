// The frame sequencer and what it clocks: lengths, sweep, envelopes; and a
// program polling NR52 on the processor's clock.
#include "sound_fixture.h"

#include "cpu/cpu_fixture.h"

namespace
{

using SoundUnits = SoundFixture;

// Runs the sequencer steps until the one numbered `step` has been taken.
void steps_through(int step)
{
	do
		sound_frame_step();
	while (snd.seq != ((step + 1) & 7));
}

TEST_F(SoundUnits, SequencerStepsOnFallingEdgesOfDividerBit12)
{
	struct edge_case {
		int spd;
		int from;
		int n;
		int steps;
	};
	const edge_case cases[] = {
	        {0, 0x0000, 0x1FFF, 0}, {0, 0x0000, 0x2000, 1},  {0, 0x1FFE, 2, 1},
	        {0, 0x1000, 0x1000, 1}, {0, 0x0FFF, 0x6001, 3},  {1, 0x2000, 0x1FFF, 0},
	        {1, 0x3FFE, 2, 1},      {1, 0x0000, 0x10000, 4},
	};
	for (const auto &c : cases) {
		reset(44100, 1, 0);
		cpu.spd = c.spd;
		snd.seq = 0;
		const int32_t now = sound_now();
		sound_sequencer(c.from, c.n);
		EXPECT_EQ(snd.seq, c.steps) << "spd " << c.spd << std::hex << " from " << c.from;
		EXPECT_EQ(sound_now(), now) << "the time advance adds the time";
	}
	cpu.spd = 0;
}

TEST_F(SoundUnits, DivWriteClocksWhenTheBitFalls)
{
	for (int counter : {0x0FFF, 0x1000, 0x1FFF, 0x2FFF}) {
		snd.seq = 0;
		sound_div_write(counter);
		EXPECT_EQ(snd.seq, (counter >> 12) & 1) << std::hex << counter;
	}
	write(reg::NR52, 0x00);
	snd.seq = 0;
	sound_div_write(0x1000);
	EXPECT_EQ(snd.seq, 0) << "no steps while the power is off";
}

// Lengths step on the even steps while enabled. Enabling one when the next
// step is odd clocks it once (off at 0 unless triggered); a trigger at 0
// loads the full count, one less under the same condition.
TEST_F(SoundUnits, LengthEnableAndTriggerInEitherHalf)
{
	struct length_case {
		int seq; // the sequencer's next step
		int before;
		int nr24; // written with length off before
		int length;
		int on;
	};
	const length_case cases[] = {
	        {0, 2, 0x40, 2, 1},  {1, 2, 0x40, 1, 1},  {1, 1, 0x40, 0, 0},  {1, 1, 0xC0, 63, 1},
	        {1, 0, 0xC0, 63, 1}, {0, 0, 0xC0, 64, 1}, {1, 0, 0x80, 64, 1}, {3, 5, 0x40, 4, 1},
	};
	for (const auto &c : cases) {
		reset(44100, 1, 0);
		write(reg::NR22, 0xF0);
		write(reg::NR24, 0x80);
		ch(2).length = c.before;
		snd.seq = c.seq;
		write(reg::NR24, c.nr24);
		EXPECT_EQ(ch(2).length, c.length) << "seq " << c.seq << " length " << c.before
		                                  << std::hex << " NR24 " << c.nr24;
		EXPECT_EQ(ch(2).on, c.on) << "seq " << c.seq << " length " << c.before << std::hex
		                          << " NR24 " << c.nr24;
	}
}

TEST_F(SoundUnits, LengthRunsOutOnTheEvenSteps)
{
	write(reg::NR31, 0xFE); // 2 steps
	write(reg::NR30, 0x80);
	snd.seq = 0;
	write(reg::NR34, 0xC0);
	steps_through(1);
	EXPECT_EQ(ch(3).on, 1);
	EXPECT_EQ(ch(3).length, 1);
	steps_through(2);
	EXPECT_EQ(ch(3).on, 0);
	EXPECT_EQ(sound_read(reg::NR52), 0x81);
}

// The sweep calculates on steps 2 and 6 every NR10 period; period 0 counts
// as 8 but calculates nothing. The overflow check runs at the trigger (with
// a shift) and after each calculation; clearing negate after a calculation
// that used it turns the channel off.
TEST_F(SoundUnits, Sweep)
{
	struct sweep_case {
		const char *what;
		int nr10;
		int f;
		int steps; // sweep clocks
		int then_nr10;
		int freq; // the shadow frequency after them
		int on;
	};
	const sweep_case cases[] = {
	        {"up once", 0x11, 0x200, 1, -1, 0x300, 1},
	        {"period 2 waits", 0x21, 0x200, 1, -1, 0x200, 1},
	        {"period 2", 0x21, 0x200, 2, -1, 0x300, 1},
	        {"down", 0x19, 0x400, 1, -1, 0x200, 1},
	        {"overflow at the trigger", 0x01, 0x7FF, 0, -1, 0x7FF, 0},
	        {"overflow by the second check", 0x11, 0x500, 1, -1, 0x780, 0},
	        {"period 0 calculates nothing", 0x01, 0x400, 16, -1, 0x400, 1},
	        {"shift 0 writes nothing back", 0x10, 0x300, 1, -1, 0x300, 1},
	        {"negate cleared after use", 0x19, 0x400, 1, 0x11, 0x200, 0},
	        {"negate cleared unused", 0x28, 0x400, 1, 0x20, 0x400, 1},
	};
	for (const auto &c : cases) {
		reset(44100, 1, 0);
		start_square(c.f, c.nr10);
		for (int i = 0; i < c.steps; i++) {
			snd.seq = 2;
			sound_frame_step();
		}
		if (c.then_nr10 >= 0)
			write(reg::NR10, c.then_nr10);
		EXPECT_EQ(snd.swfreq, c.freq) << c.what;
		EXPECT_EQ(ch(1).on, c.on) << c.what;
		if (c.on && c.freq != c.f) {
			EXPECT_EQ(ram.hi[reg::NR13], c.freq & 0xFF) << c.what;
			EXPECT_EQ(ram.hi[reg::NR14] & 7, c.freq >> 8) << c.what;
			EXPECT_EQ(ch(1).freq, sound_square_freq(44100, c.freq)) << c.what;
		}
	}
}

TEST_F(SoundUnits, EnvelopeStepsOnStep7AndStopsAtTheEnds)
{
	struct env_case {
		int nr12;
		int sevens; // step-7 clocks
		int envol;
	};
	const env_case cases[] = {
	        {0xF1, 1, 14},  {0xF2, 1, 15}, {0xF2, 2, 14}, {0xF9, 4, 15},
	        {0x19, 20, 15}, {0x21, 5, 0},  {0x80, 20, 8}, {0x38, 9, 3},
	};
	for (const auto &c : cases) {
		reset(44100, 1, 0);
		start_square(1024, 0x00, c.nr12);
		for (int i = 0; i < c.sevens; i++)
			steps_through(7);
		EXPECT_EQ(ch(1).envol, c.envol)
		        << std::hex << c.nr12 << std::dec << " " << c.sevens;
	}
}

// The mixer is brought up to the edge before the step, so a channel the
// step turns off is heard up to the sample of its edge.
TEST_F(SoundUnits, AStepLandsAtTheSampleOfItsEdge)
{
	reset(32768, 1, 0); // 64 units a sample
	write(reg::NR51, 0x11);
	snd.seq = 0;
	start_square(2046); // frozen phase, every sample high
	write(reg::NR11, 0xBF);
	write(reg::NR14, 0x47); // length 1, enabled: the next step ends it
	ASSERT_EQ(ch(1).on, 1);
	const int before = 10, after = 20;
	sound_sequencer(0x2000 - 2 * 64 * before, 2 * 64 * (before + after));
	cpu.snd += 64 * (before + after); // as the time advance adds it
	sound_mix();
	std::vector<uint8_t> got = produced();
	ASSERT_EQ(got.size(), 2u * (before + after));
	for (int i = 0; i < before + after; i++)
		EXPECT_EQ(got[2 * i], i < before ? 154 : 128) << "sample " << i;
}

// A program that starts channel 2 with a length of 4 and counts until
// NR52 shows it off: the same count at any output rate and with no sound.
class SoundClock : public CpuFixture
{
      protected:
	int count_until_off(int hz)
	{
		std::vector<uint8_t> buffer(1024);
		pcm = {hz, static_cast<int32_t>(buffer.size()), 1, buffer.data(), 0};
		sound_reset();
		load(R"(
			ld a,$F0
			ldh ($17),a
			ld a,$3C
			ldh ($16),a
			ld a,$C0
			ldh ($19),a
			ld bc,0
		wait:	inc bc
			ldh a,($26)
			and 2
			jr nz,wait
			halt
		)");
		for (int i = 0; i < 20000 && !cpu.halt; i++)
			cpu_emulate(64);
		pcm = {};
		return cpu.halt ? cpu.BC : -1;
	}
};

TEST_F(SoundClock, PollingNR52CountsTheSameAtAnyRate)
{
	const int at44100 = count_until_off(44100);
	// 3 to 4 length clocks of 16384 processor clocks, 40 clocks a loop.
	EXPECT_GT(at44100, 3 * 16384 / 40);
	EXPECT_LT(at44100, 4 * 16384 / 40);
	for (int hz : {22050, 8000, 0}) {
		SetUp();
		EXPECT_EQ(count_until_off(hz), at44100) << hz << " Hz";
	}
}

} // namespace
