// The sound unit: registers, channels, the frame sequencer and the mixer.
#pragma once

#include <array>
#include <cstdint>

struct rcvar;

// What the mixer reads of a channel, and the counters the frame sequencer
// steps on the processor's clock.
struct snd_channel {
	int32_t on;
	int32_t pos;     // waveform phase at the output rate
	int32_t freq;    // phase increment per output sample
	int32_t envol;   // current volume, 0 to 15
	int32_t length;  // length steps left before the channel stops
	int32_t entimer; // envelope steps left to the next volume change
	int32_t dac;     // the channel's DAC is on
};

// Time units a second: the processor's clock at normal speed over 2.
constexpr int32_t SOUND_UNITS_PER_SECOND = 1 << 21;

struct snd_state {
	int32_t hz; // output samples a second, 0 = no sound generated
	// The part of a time unit the mixer has not yet turned into samples,
	// in 1/hz of a unit, below hz: a sample lasts 2^21 / hz units, which
	// is seldom a whole number.
	int32_t frac;
	std::array<snd_channel, 4> ch;
	std::array<uint8_t, 16> wave;
	int32_t seq;     // the frame sequencer's next step, 0 to 7
	int32_t swfreq;  // channel 1's shadow frequency, what the sweep works on
	int32_t swtimer; // sweep steps left to the next calculation
	int32_t swon;    // the sweep runs since the last trigger
	int32_t swneg;   // a calculation subtracted since the last trigger
	// The wave channel on the processor's clock: units consumed by the
	// mixer (with cpu.snd, the time now), the time of its next and of its
	// last wave RAM fetch, and the sample it fetched last (0 to 31).
	int32_t used;
	int32_t wnext;
	int32_t wlast;
	int32_t wpos;
};

extern snd_state snd;
extern rcvar sound_exports[];

// sound_regs.cpp
void sound_write(int reg, int value);
int sound_read(int reg);
void sound_dirty();
void sound_reset();

// sound_units.cpp: the frame sequencer's steps in the n processor clocks
// after the divider counter stood at `from`, and the one a DIV write gives
// when the counter stood at `counter`; one step; the sweep's calculation
// with its overflow check (the new frequency, which may be above 2047).
void sound_sequencer(int from, int n);
void sound_div_write(int counter);
void sound_frame_step();
int sound_sweep_calc();

// sound_wave.cpp: wave RAM as the processor reaches it while the channel
// plays, and the channel's fetches on the processor's clock.
int32_t sound_now();
void sound_wave_sync();
void sound_wave_trigger();
int sound_wave_read(int i);
void sound_wave_write(int i, int v);

// Phase increment per output sample at hz samples a second of a square
// channel for the 11-bit frequency value f, whose period of 2^21 phase
// units lasts 16 (2048 - f) time units; 0 when the tone is beyond what
// the output rate carries.
constexpr int32_t sound_square_freq(int32_t hz, int32_t f)
{
	int64_t c = (2048 - f) * int64_t{hz};
	return c * 16 < SOUND_UNITS_PER_SECOND ? 0 : static_cast<int32_t>((int64_t{1} << 38) / c);
}

// sound_mix.cpp
extern const std::array<uint8_t, 16> noise7;
extern const std::array<uint8_t, 4096> noise15;
void sound_mix();
