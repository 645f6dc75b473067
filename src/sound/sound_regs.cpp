// Sound registers: writes, reads, triggers, power and reset.
#include "sound/sound.h"
#include "sound/sound_internal.h"

#include "mem/mem.h"
#include "rc/rcvar.h"
#include "sys/sys.h"

snd_state snd;

rcvar sound_exports[] = {RCV_END_ENTRY};

namespace
{

constexpr std::array<uint8_t, 16> wave_dmg = {0xAC, 0xDD, 0xDA, 0x48, 0x36, 0x02, 0xCF, 0x16,
                                              0x2C, 0x04, 0xE5, 0x2C, 0xAC, 0xDD, 0xDA, 0x48};
constexpr std::array<uint8_t, 16> wave_cgb = {0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF,
                                              0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF};

struct reg_value {
	int reg;
	uint8_t value;
};

// Register contents as the start-up program leaves them; NRx3 are not set.
constexpr std::array<reg_value, 18> reset_regs = {{
        {reg::NR10, 0x80},
        {reg::NR11, 0xBF},
        {reg::NR12, 0xF3},
        {reg::NR14, 0xBF},
        {reg::NR21, 0x3F},
        {reg::NR22, 0x00},
        {reg::NR24, 0xBF},
        {reg::NR30, 0x7F},
        {reg::NR31, 0xFF},
        {reg::NR32, 0x9F},
        {reg::NR34, 0xBF},
        {reg::NR41, 0xFF},
        {reg::NR42, 0x00},
        {reg::NR43, 0x00},
        {reg::NR44, 0xBF},
        {reg::NR50, 0x77},
        {reg::NR51, 0xF3},
        {reg::NR52, 0xF1},
}};

// The noise channel's divisors: the shift register steps every divisor
// << shift processor clocks (NR43 bits 0-2 pick the divisor).
constexpr std::array<int32_t, 8> noise_divisor = {8, 16, 32, 48, 64, 80, 96, 112};

// 11-bit frequency value of NRx3 (low) and NRx4 (high).
int freq_value(int lo)
{
	return ((hi(lo + 1) & 7) << 8) | hi(lo);
}

// A wave sample (2^21 phase units) lasts 2048 - f time units.
int32_t wave_freq(int f)
{
	int64_t c = (2048 - f) * int64_t{snd.hz};
	return c * 8 < SOUND_UNITS_PER_SECOND ? 0 : static_cast<int32_t>((int64_t{1} << 42) / c);
}

// A shift-register step is 2^17 phase units; 2^22 processor clocks make
// a second.
int32_t noise_step(int nr43)
{
	if (snd.hz == 0)
		return 0;
	int64_t clocks = (int64_t{noise_divisor[nr43 & 7]} << (nr43 >> 4)) * snd.hz;
	int64_t v = (int64_t{1} << 39) / clocks;
	return (v >> 18) != 0 ? 0x40000 : static_cast<int32_t>(v);
}

// A channel's registers NRx2 (NR30 for the wave channel) and NRx4, and
// its length's full count.
struct channel_regs {
	int nrx2, nrx4;
	int full;
};

constexpr std::array<channel_regs, 4> regs_of = {{
        {reg::NR12, reg::NR14, 64},
        {reg::NR22, reg::NR24, 64},
        {reg::NR30, reg::NR34, 256},
        {reg::NR42, reg::NR44, 64},
}};

bool dac_on(int n)
{
	int v = hi(regs_of[static_cast<size_t>(n)].nrx2);
	return n == 2 ? (v & 0x80) != 0 : (v & 0xF8) != 0;
}

// The sequencer's next step does not clock the lengths.
bool length_quiet()
{
	return snd.seq & 1;
}

// NRx4: enabling the length in the first half of a length period clocks
// it once more; a trigger with the counter at 0 loads the full count (one
// less under the same condition). Says whether v triggers the channel.
bool length_write_nrx4(int n, int v)
{
	const channel_regs &r = regs_of[static_cast<size_t>(n)];
	snd_channel &c = snd.ch[static_cast<size_t>(n)];
	bool was = hi(r.nrx4) & 0x40;
	ram.hi[r.nrx4] = static_cast<uint8_t>(v);
	bool now = v & 0x40;
	if (!was && now && length_quiet() && c.length && !--c.length && !(v & 0x80))
		c.on = 0;
	if (!(v & 0x80))
		return false;
	if (!c.length)
		c.length = r.full - (now && length_quiet());
	return true;
}

void envelope_start(snd_channel &c, int nrx2)
{
	int v = hi(nrx2);
	c.envol = v >> 4;
	c.entimer = (v & 7) ? v & 7 : 8;
}

// A trigger starts the channel if its DAC is on; a square channel that
// runs keeps its phase, the noise channel always restarts.
void trigger(int n)
{
	snd_channel &c = snd.ch[static_cast<size_t>(n)];
	if (n == 2)
		sound_wave_trigger();
	if (!c.on || n >= 2)
		c.pos = 0;
	c.on = c.dac;
	if (n != 2)
		envelope_start(c, regs_of[static_cast<size_t>(n)].nrx2);
	if (n != 0)
		return;
	int nr10 = hi(reg::NR10);
	int period = (nr10 >> 4) & 7;
	snd.swfreq = freq_value(reg::NR13);
	snd.swtimer = period ? period : 8;
	snd.swon = period || (nr10 & 7);
	snd.swneg = 0;
	if (nr10 & 7)
		sound_sweep_calc();
}

void set_dac(int n)
{
	snd_channel &c = snd.ch[static_cast<size_t>(n)];
	c.dac = dac_on(n);
	if (!c.dac)
		c.on = 0;
}

// Power off clears every register but NR52 and stops the channels; the
// monochrome console keeps the length counters. Power on restarts the
// sequencer.
void power(int v)
{
	bool was = hi(reg::NR52) & 0x80;
	ram.hi[reg::NR52] = static_cast<uint8_t>(v & 0x80);
	if (was && !(v & 0x80)) {
		for (int r = reg::NR10; r < reg::NR52; r++)
			ram.hi[r] = 0;
		for (snd_channel &c : snd.ch) {
			c.on = c.dac = 0;
			c.envol = c.entimer = 0;
			if (cgb_console())
				c.length = 0;
		}
		snd.swon = snd.swneg = 0;
		sound_dirty();
	} else if (!was && (v & 0x80)) {
		snd.seq = 0;
		s1.pos = s2.pos = 0;
	}
}

// Writes while the power is off: only the lengths, on the monochrome
// console.
void length_write(int n, int v)
{
	const channel_regs &r = regs_of[static_cast<size_t>(n)];
	snd.ch[static_cast<size_t>(n)].length = r.full - (v & (r.full - 1));
}

} // namespace

void sound_dirty()
{
	s1.freq = sound_square_freq(snd.hz, freq_value(reg::NR13));
	s2.freq = sound_square_freq(snd.hz, freq_value(reg::NR23));
	s3.freq = wave_freq(freq_value(reg::NR33));
	s4.freq = noise_step(hi(reg::NR43));
	for (int n = 0; n < 4; n++)
		snd.ch[static_cast<size_t>(n)].dac = dac_on(n);
}

// The state the start-up program leaves: channel 1 still on after its
// chime, its envelope run down to 0.
void sound_reset()
{
	snd = {};
	// A rate above 2^21 Hz (or a negative one) cannot be produced.
	snd.hz = pcm.hz > 0 && pcm.hz <= SOUND_UNITS_PER_SECOND ? pcm.hz : 0;
	snd.wave = cgb_console() ? wave_cgb : wave_dmg;
	for (int i = 0; i < 16; i++)
		ram.hi[reg::WAVE + i] = snd.wave[i];
	for (const reg_value &r : reset_regs)
		ram.hi[r.reg] = r.value;
	sound_dirty();
	s1.length = 64 - (hi(reg::NR11) & 0x3F);
	s1.on = 1;
	s1.entimer = 3;
}

int sound_read(int r)
{
	r &= 0xFF;
	if (r >= reg::WAVE)
		return sound_wave_read(r & 0x0F);
	if (r == reg::NR52)
		return (hi(r) & 0x80) | s1.on | s2.on << 1 | s3.on << 2 | s4.on << 3;
	return ram.hi[r];
}

void sound_write(int r, int value)
{
	r &= 0xFF;
	uint8_t v = static_cast<uint8_t>(value);
	if (r >= reg::WAVE) {
		sound_mix();
		sound_wave_write(r & 0x0F, v);
		return;
	}
	bool powered = hi(reg::NR52) & 0x80;
	if (!powered && r != reg::NR52) {
		if (!cgb_console() &&
		    (r == reg::NR11 || r == reg::NR21 || r == reg::NR31 || r == reg::NR41))
			length_write((r - reg::NR11) / 5, v);
		return;
	}
	sound_mix();
	switch (r) {
	case reg::NR10:
		ram.hi[r] = v;
		if (snd.swneg && !(v & 8))
			s1.on = 0;
		break;
	case reg::NR11:
	case reg::NR21:
	case reg::NR31:
	case reg::NR41:
		ram.hi[r] = v;
		length_write((r - reg::NR11) / 5, v);
		break;
	case reg::NR12:
	case reg::NR22:
	case reg::NR30:
	case reg::NR42:
		ram.hi[r] = v;
		set_dac(r == reg::NR30 ? 2 : (r - reg::NR12) / 5);
		break;
	case reg::NR13:
	case reg::NR23:
		ram.hi[r] = v;
		snd.ch[r == reg::NR23].freq = sound_square_freq(snd.hz, freq_value(r));
		break;
	case reg::NR14:
	case reg::NR24:
		if (length_write_nrx4(r == reg::NR24, v))
			trigger(r == reg::NR24);
		snd.ch[r == reg::NR24].freq = sound_square_freq(snd.hz, freq_value(r - 1));
		break;
	case reg::NR33:
		sound_wave_sync();
		ram.hi[r] = v;
		s3.freq = wave_freq(freq_value(reg::NR33));
		break;
	case reg::NR34:
		sound_wave_sync();
		if (length_write_nrx4(2, v))
			trigger(2);
		s3.freq = wave_freq(freq_value(reg::NR33));
		break;
	case reg::NR43:
		ram.hi[r] = v;
		s4.freq = noise_step(v);
		break;
	case reg::NR44:
		if (length_write_nrx4(3, v))
			trigger(3);
		break;
	case reg::NR32:
	case reg::NR50:
	case reg::NR51:
		ram.hi[r] = v;
		break;
	case reg::NR52:
		power(v);
		break;
	default: // FF15, FF1F, FF27-FF2F hold nothing
		break;
	}
}
