// The mixer: the channels' waveforms at the output rate, from the state the
// sound unit's registers and frame sequencer give them, written out mixed.
#include "sound/sound.h"
#include "sound/sound_internal.h"

#include "cpu/cpu.h"
#include "mem/mem.h"
#include "sys/sys.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace
{
constexpr std::array<std::array<uint8_t, 8>, 4> duty_table = {{
        {0x00, 0x00, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00},
        {0x00, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00},
        {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00},
        {0xFF, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
}};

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

// Samples mixed in one pass; a pass's worth of time units, even at the
// slowest rate of 2^21 units a sample, fits a counter.
constexpr int32_t PASS = 512;
static_assert(int64_t{PASS} << 21 <= INT32_MAX);

// A mixed sample carries both sides at once: the left sum, times its NR50
// volume, in the low 16 bits and the right one in the high 16 bits. A
// negative left half borrows from the right one until SILENCE, which
// offsets both by 128 << 4, is added; then both halves are positive and the
// output bytes are bits 4-11 and bits 20-27.
constexpr uint32_t SILENCE = (128u << 4) | (128u << 20);

// The extremes of one side: both squares at 60, the wave at 28 (or -32)
// and the noise at 45, at volume 7. They stay within the offset's room and
// within the byte range, so no sum needs clamping.
constexpr int MAX_SUM = (60 + 60 + 28 + 45) * 7;
constexpr int MIN_SUM = -32 * 7;
static_assert(MAX_SUM < 2048 && MIN_SUM >= -2048);
static_assert((MAX_SUM >> 4) <= 127 && (MIN_SUM >> 4) >= -128);

using mix_pass = std::array<uint32_t, PASS>;

// The NR50 volume of each side a channel is routed to by NR51, else 0.
struct route {
	int32_t left;
	int32_t right;
};

route channel_route(int n)
{
	int nr50 = hi(reg::NR50);
	int nr51 = hi(reg::NR51);
	return {(nr51 >> (4 + n)) & 1 ? nr50 & 7 : 0, (nr51 >> n) & 1 ? (nr50 >> 4) & 7 : 0};
}

uint32_t packed(int v, route r)
{
	return static_cast<uint32_t>(v * r.left) + (static_cast<uint32_t>(v * r.right) << 16);
}

void skip(snd_channel &c, int32_t n)
{
	c.pos = static_cast<int32_t>(static_cast<uint32_t>(c.pos) +
	                             static_cast<uint32_t>(n) * static_cast<uint32_t>(c.freq));
}

// Adds n samples of a waveform picked from tab by bits shift and up of the
// phase to out.
template <size_t N>
void table_run(snd_channel &c, const std::array<uint32_t, N> &tab, int shift, uint32_t *out,
               int32_t n)
{
	uint32_t pos = static_cast<uint32_t>(c.pos);
	const uint32_t freq = static_cast<uint32_t>(c.freq);
	for (int32_t i = 0; i < n; i++) {
		out[i] += tab[(pos >> shift) & (N - 1)];
		pos += freq;
	}
	c.pos = static_cast<int32_t>(pos);
}

// The same for a waveform of steps of 2^shift phase units: a run of
// samples within one step adds one value (none for a step at 0), so the
// samples are counted in runs up to the next step. Waveforms whose steps
// last under four samples go sample by sample.
template <size_t N>
[[gnu::noinline]] void step_runs(snd_channel &c, const std::array<uint32_t, N> &tab, int shift,
                                 uint32_t *out, int32_t n)
{
	const uint32_t step = 1u << shift;
	const uint32_t freq = static_cast<uint32_t>(c.freq);
	if (freq > step / 4) {
		table_run(c, tab, shift, out, n);
		return;
	}
	uint32_t pos = static_cast<uint32_t>(c.pos);
	for (int32_t i = 0; i < n;) {
		// Samples left in this step: those whose phase is short of its end.
		const uint32_t left = step - (pos & (step - 1));
		int32_t k = n - i;
		if (freq != 0)
			k = static_cast<int32_t>(std::min<uint32_t>((left + freq - 1) / freq, k));
		if (const uint32_t v = tab[(pos >> shift) & (N - 1)])
			for (int32_t j = i; j < i + k; j++)
				out[j] += v;
		pos += static_cast<uint32_t>(k) * freq;
		i += k;
	}
	c.pos = static_cast<int32_t>(pos);
}

bool square_pass(snd_channel &c, int n, int nrx1, uint32_t *mix, int32_t count)
{
	const route r = channel_route(n);
	const std::array<uint8_t, 8> &duty = duty_table[hi(nrx1) >> 6];
	auto out = [&c, r, &duty](uint32_t *m, int32_t run) {
		uint32_t high = packed(4 * c.envol, r);
		if (!high) {
			skip(c, run);
			return false;
		}
		std::array<uint32_t, 8> tab;
		for (size_t s = 0; s < tab.size(); s++)
			tab[s] = duty[s] ? high : 0;
		step_runs(c, tab, 18, m, run);
		return true;
	};
	return out(mix, count);
}

// The wave channel's table of mixed values, made again only when the wave
// RAM, the level or the routing differs from what it was made from.
struct wave_table {
	std::array<uint8_t, 16> wave;
	int level;
	route r;
	bool made;
	std::array<uint32_t, 32> tab; // one entry per 4-bit sample, high nibble of each byte first
	uint32_t any;                 // some entry is not 0
};

wave_table wavetab;

const wave_table &wave_values(route r, int level)
{
	wave_table &w = wavetab;
	if (w.made && w.level == level && w.r.left == r.left && w.r.right == r.right &&
	    w.wave == snd.wave)
		return w;
	w = {snd.wave, level, r, true, {}, 0};
	for (size_t j = 0; level && j < w.tab.size(); j++) {
		int b = snd.wave[j >> 1];
		int s = ((j & 1) ? b & 15 : b >> 4) - 8;
		w.tab[j] = packed((4 * s) >> (level - 1), r);
		w.any |= w.tab[j];
	}
	return w;
}

bool wave_pass(uint32_t *mix, int32_t count)
{
	const wave_table &w = wave_values(channel_route(2), (hi(reg::NR32) >> 5) & 3);
	if (!w.any) {
		skip(s3, count);
		return false;
	}
	step_runs(s3, w.tab, 21, mix, count);
	return true;
}

bool noise_pass(uint32_t *mix, int32_t count)
{
	const route r = channel_route(3);
	const bool short_seq = hi(reg::NR43) & 8;
	const uint8_t *bits = short_seq ? noise7.data() : noise15.data();
	const uint32_t last = short_seq ? noise7.size() * 8 - 1 : noise15.size() * 8 - 1;
	auto out = [r, bits, last](uint32_t *m, int32_t run) {
		const uint32_t high = packed(3 * s4.envol, r);
		if (!high) {
			skip(s4, run);
			return false;
		}
		uint32_t pos = static_cast<uint32_t>(s4.pos);
		const uint32_t freq = static_cast<uint32_t>(s4.freq);
		for (int32_t i = 0; i < run; i++) {
			uint32_t at = (pos >> 17) & last;
			uint32_t bit = (bits[at >> 3] >> (~at & 7)) & 1;
			m[i] += high & (0u - bit);
			pos += freq;
		}
		s4.pos = static_cast<int32_t>(pos);
		return true;
	};
	return out(mix, count);
}

void stereo_bytes(uint8_t *out, const uint32_t *mix, int32_t n)
{
	for (int32_t i = 0; i < n; i++) {
		uint32_t m = mix[i] + SILENCE;
		out[2 * i] = static_cast<uint8_t>(m >> 4);
		out[2 * i + 1] = static_cast<uint8_t>(m >> 20);
	}
}

void mono_bytes(uint8_t *out, const uint32_t *mix, int32_t n)
{
	for (int32_t i = 0; i < n; i++) {
		uint32_t m = mix[i] + SILENCE;
		out[i] = static_cast<uint8_t>((((m >> 4) & 0xFF) + (m >> 20)) >> 1);
	}
}

// Appends n mixed samples to the buffer, handing it to the output when the
// next sample does not fit (so an odd-sized buffer is never overrun).
void emit(const uint32_t *mix, int32_t n, bool heard)
{
	int32_t i = 0;
	while (i < n && pcm.buf) {
		int32_t size = pcm.stereo ? 2 : 1;
		if (pcm.pos + size > pcm.len)
			pcm_submit();
		if (pcm.pos < 0 || pcm.pos + size > pcm.len) {
			i++;
			continue;
		}
		int32_t room = pcm.len - pcm.pos;
		int32_t run = std::min(size == 2 ? room >> 1 : room, n - i);
		uint8_t *out = pcm.buf + pcm.pos;
		if (!heard)
			std::memset(out, 128, static_cast<size_t>(run * size));
		else if (size == 2)
			stereo_bytes(out, mix + i, run);
		else
			mono_bytes(out, mix + i, run);
		pcm_apply_volume(out, run * size);
		pcm.pos += run * size;
		i += run;
	}
}

} // namespace

// Time is counted here in 1/hz of a unit, so that a sample is exactly 2^21
// of them and hz samples come from every second. The whole units consumed
// go to snd.used, the wave channel's clock, and the rest of a unit to
// snd.frac; without an output rate the whole backlog goes to the clock.
void sound_mix()
{
	if (snd.hz <= 0) {
		snd.used = sound_now();
		cpu.snd = 0;
		return;
	}
	const int64_t have = int64_t{cpu.snd} * snd.hz + snd.frac;
	if (have < SOUND_UNITS_PER_SECOND)
		return;
	int32_t owed = static_cast<int32_t>(have >> 21);
	const int32_t left = static_cast<int32_t>(have & (SOUND_UNITS_PER_SECOND - 1));
	const int32_t kept = left / snd.hz;
	snd.frac = left - kept * snd.hz;
	snd.used = static_cast<int32_t>(static_cast<uint32_t>(snd.used) +
	                                static_cast<uint32_t>(cpu.snd - kept));
	cpu.snd = kept;
	mix_pass mix;
	while (owed > 0) {
		int32_t n = std::min(owed, PASS);
		std::fill_n(mix.begin(), n, 0);
		bool heard = false;
		if (s1.on)
			heard |= square_pass(s1, 0, reg::NR11, mix.data(), n);
		if (s2.on)
			heard |= square_pass(s2, 1, reg::NR21, mix.data(), n);
		if (s3.on)
			heard |= wave_pass(mix.data(), n);
		if (s4.on)
			heard |= noise_pass(mix.data(), n);
		emit(mix.data(), n, heard);
		owed -= n;
	}
}
