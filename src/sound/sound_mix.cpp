// The mixer: advances the four channels one output sample at a time.
#include "sound/sound.h"

#include "cpu/cpu.h"
#include "mem/mem.h"
#include "sys/sys.h"

#include <algorithm>

constexpr std::array<std::array<uint8_t, 8>, 4> duty_table = {{
        {0x00, 0x00, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00},
        {0x00, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00},
        {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00},
        {0xFF, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
}};

namespace
{

// The noise shift register of the given width run from state s, one output
// bit per step, packed most significant bit first; the bits past the
// register's period are 0.
template <size_t N> constexpr std::array<uint8_t, N> lfsr_bits(int width, uint32_t s)
{
	std::array<uint8_t, N> out{};
	const size_t period = (size_t{1} << width) - 1;
	for (size_t i = 0; i < period && i < N * 8; i++) {
		uint32_t bit = (s & 1) ^ 1;
		out[i >> 3] |= static_cast<uint8_t>(bit << (7 - (i & 7)));
		s = (s >> 1) | (((s ^ (s >> 1)) & 1) << (width - 1));
	}
	return out;
}

} // namespace

constexpr std::array<uint8_t, 16> noise7 = lfsr_bits<16>(7, 0x40);
constexpr std::array<uint8_t, 4096> noise15 = lfsr_bits<4096>(15, 0x4000);

namespace
{

snd_channel &s1 = snd.ch[0];
snd_channel &s2 = snd.ch[1];
snd_channel &s3 = snd.ch[2];
snd_channel &s4 = snd.ch[3];

int hi(int r)
{
	return ram.hi[r];
}

// The phase wraps as an unsigned 32-bit value.
uint32_t advance(snd_channel &c)
{
	uint32_t p = static_cast<uint32_t>(c.pos);
	c.pos = static_cast<int32_t>(p + static_cast<uint32_t>(c.freq));
	return p;
}

void length_step(snd_channel &c, int nrx4)
{
	if (!(hi(nrx4) & 0x40))
		return;
	c.cnt += snd.rate;
	if (c.cnt >= c.len)
		c.on = 0;
}

void envelope_step(snd_channel &c)
{
	if (!c.enlen)
		return;
	c.encnt += snd.rate;
	if (c.encnt < c.enlen)
		return;
	c.encnt -= c.enlen;
	c.envol = std::clamp(c.envol + c.endir, 0, 15);
}

void sweep_step()
{
	if (!s1.swlen)
		return;
	s1.swcnt += snd.rate;
	if (s1.swcnt < s1.swlen)
		return;
	s1.swcnt -= s1.swlen;
	int nr10 = hi(reg::NR10);
	int d = s1.swfreq >> (nr10 & 7);
	int f = (nr10 & 8) ? s1.swfreq - d : s1.swfreq + d;
	if (f >= 2048) {
		s1.on = 0;
		return;
	}
	s1.swfreq = f;
	ram.hi[reg::NR13] = static_cast<uint8_t>(f);
	ram.hi[reg::NR14] = static_cast<uint8_t>((hi(reg::NR14) & 0xF8) | (f >> 8));
	s1.freq = sound_square_freq(snd.rate, f);
}

int square_out(snd_channel &c, int nrx1)
{
	uint32_t p = advance(c);
	return duty_table[hi(nrx1) >> 6][(p >> 18) & 7] & c.envol;
}

int wave_out()
{
	uint32_t p = advance(s3);
	int b = snd.wave[(p >> 22) & 15];
	int n = (p & (1u << 21)) ? b & 15 : b >> 4;
	return n - 8;
}

int noise_out()
{
	uint32_t p = advance(s4);
	int byte = (hi(reg::NR43) & 8) ? noise7[(p >> 20) & 15] : noise15[p >> 20];
	return (byte >> (7 - ((p >> 17) & 7))) & 1 ? s4.envol : 0;
}

struct sums {
	int left;
	int right;
};

void pan(sums &out, int v, int nr51, int left_bit, int right_bit)
{
	if (nr51 & left_bit)
		out.left += v;
	if (nr51 & right_bit)
		out.right += v;
}

sums sample()
{
	sums out{0, 0};
	int nr51 = hi(reg::NR51);
	if (s1.on) {
		int s = square_out(s1, reg::NR11);
		length_step(s1, reg::NR14);
		envelope_step(s1);
		sweep_step();
		pan(out, 4 * s, nr51, 0x10, 0x01);
	}
	if (s2.on) {
		int s = square_out(s2, reg::NR21);
		length_step(s2, reg::NR24);
		envelope_step(s2);
		pan(out, 4 * s, nr51, 0x20, 0x02);
	}
	if (s3.on) {
		int s = wave_out();
		length_step(s3, reg::NR34);
		int level = (hi(reg::NR32) >> 5) & 3;
		int v = level ? (4 * s) >> (level - 1) : 0;
		pan(out, v, nr51, 0x40, 0x04);
	}
	if (s4.on) {
		int s = noise_out();
		length_step(s4, reg::NR44);
		envelope_step(s4);
		pan(out, 3 * s, nr51, 0x80, 0x08);
	}
	return out;
}

void emit(sums s)
{
	int nr50 = hi(reg::NR50);
	int l = std::clamp((s.left * (nr50 & 7)) >> 4, -128, 127);
	int r = std::clamp((s.right * ((nr50 >> 4) & 7)) >> 4, -128, 127);
	if (!pcm.buf)
		return;
	int size = pcm.stereo ? 2 : 1;
	// Room for a whole frame, so an odd-sized buffer is never overrun.
	if (pcm.pos + size > pcm.len)
		pcm_submit();
	if (pcm.pos < 0 || pcm.pos + size > pcm.len)
		return;
	if (pcm.stereo) {
		pcm.buf[pcm.pos] = static_cast<uint8_t>(l + 128);
		pcm.buf[pcm.pos + 1] = static_cast<uint8_t>(r + 128);
	} else {
		pcm.buf[pcm.pos] = static_cast<uint8_t>(((l + r) >> 1) + 128);
	}
	pcm.pos += size;
}

} // namespace

void sound_mix()
{
	if (snd.rate <= 0 || cpu.snd < snd.rate)
		return;
	while (cpu.snd >= snd.rate) {
		emit(sample());
		cpu.snd -= snd.rate;
	}
	ram.hi[reg::NR52] = static_cast<uint8_t>((hi(reg::NR52) & 0xF0) | s1.on | s2.on << 1 |
	                                         s3.on << 2 | s4.on << 3);
}
