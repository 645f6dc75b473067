// The mixer: the channels' waveforms at the output rate, from the state the
// sound unit's registers and frame sequencer give them, written out mixed.
#include "sound/sound.h"
#include "sound/sound_internal.h"

#include "cpu/cpu.h"
#include "mem/mem.h"
#include "sys/sys.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstring>

namespace
{

// Where each duty's high part starts in a square's period, and how long it
// lasts, in eighths: 12.5%, 25%, 50% and 75%.
struct duty_shape {
	uint32_t rise;
	uint32_t length;
};
constexpr std::array<duty_shape, 4> duty_shapes = {{{2, 1}, {1, 2}, {0, 4}, {3, 6}}};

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

// A pass is mixed as differences: each channel adds its level at the first
// sample and then, at each sample where the level moves, by how much, so a
// tone costs its edges rather than its samples. One running sum over the
// pass gives the samples again; the sums wrap as the plain ones would.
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

// A stretch of a waveform at one level, of q freq + r phase units.
struct segment {
	uint32_t change; // from the level before it
	uint32_t q;
	uint32_t r;
};

segment segment_of(uint32_t length, uint32_t freq, uint32_t change)
{
	return {change, length / freq, length % freq};
}

// Adds to d the change at each edge of a waveform from sample i on, the
// first edge e phase units short of that sample's phase, next() giving the
// segments in turn.
// A segment entered e units in (e below freq) holds q samples, one more
// while e is below r, and the next one is entered e - r units in (plus freq
// for the extra one). A segment may hold no sample at all: its change and
// the next one's then land on the same sample.
template <typename Next>
void walk_edges(uint32_t *d, int32_t n, int32_t i, uint32_t e, uint32_t freq, Next next)
{
	while (i < n) {
		const segment s = next();
		d[i] += s.change;
		const bool extra = e < s.r;
		i += static_cast<int32_t>(s.q + extra);
		e = e - s.r + (extra ? freq : 0);
	}
}

// The edge left phase units ahead, for walk_edges: the first sample at or
// past it and by how much.
struct first_edge {
	int32_t i;
	uint32_t e;
};

first_edge edge_ahead(uint32_t left, uint32_t freq)
{
	const uint32_t i = (left + freq - 1) / freq;
	return {static_cast<int32_t>(i), i * freq - left};
}

// The differences over n samples of a waveform of steps of 2^shift phase
// units, level(i) the mixed value of step i (taken modulo mask + 1): edge
// to edge while a sample crosses at most one, else sample by sample.
template <typename Level>
void step_edges(snd_channel &c, int shift, uint32_t mask, Level level, uint32_t *d, int32_t n)
{
	const uint32_t step = 1u << shift;
	const uint32_t freq = static_cast<uint32_t>(c.freq);
	const uint32_t pos = static_cast<uint32_t>(c.pos);
	uint32_t at = pos >> shift;
	uint32_t was = level(at & mask);
	d[0] += was;
	if (freq > step) {
		uint32_t p = pos;
		for (int32_t i = 1; i < n; i++) {
			p += freq;
			const uint32_t v = level((p >> shift) & mask);
			d[i] += v - was;
			was = v;
		}
	} else if (freq != 0) {
		const segment each = segment_of(step, freq, 0);
		const first_edge f = edge_ahead(step - (pos & (step - 1)), freq);
		walk_edges(d, n, f.i, f.e, freq, [&] {
			const uint32_t v = level(++at & mask);
			segment s = each;
			s.change = v - was;
			was = v;
			return s;
		});
	}
	skip(c, n);
}

// A square's two edges a period, walked from one to the other; a tone
// whose eighths last under a sample goes through step_edges.
bool square_pass(snd_channel &c, int n, int nrx1, uint32_t *mix, int32_t count)
{
	const uint32_t high = packed(4 * c.envol, channel_route(n));
	if (!high) {
		skip(c, count);
		return false;
	}
	const duty_shape duty = duty_shapes[hi(nrx1) >> 6];
	const uint32_t freq = static_cast<uint32_t>(c.freq);
	constexpr uint32_t PERIOD = 1u << 21, EIGHTH = PERIOD / 8;
	if (freq == 0 || freq > EIGHTH) {
		auto level = [duty, high](uint32_t s) {
			return ((s - duty.rise) & 7) < duty.length ? high : 0;
		};
		step_edges(c, 18, 7, level, mix, count);
		return true;
	}
	const uint32_t up_length = duty.length * EIGHTH;
	const uint32_t t = (static_cast<uint32_t>(c.pos) - duty.rise * EIGHTH) & (PERIOD - 1);
	bool up = t < up_length;
	mix[0] += up ? high : 0;
	const first_edge f = edge_ahead((up ? up_length : PERIOD) - t, freq);
	const std::array<segment, 2> parts = {segment_of(PERIOD - up_length, freq, 0u - high),
	                                      segment_of(up_length, freq, high)};
	walk_edges(mix, count, f.i, f.e, freq, [&] {
		up = !up;
		return parts[up];
	});
	skip(c, count);
	return true;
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
	auto level = [&w](uint32_t s) { return w.tab[s]; };
	step_edges(s3, 21, 31, level, mix, count);
	return true;
}

bool noise_pass(uint32_t *mix, int32_t count)
{
	const uint32_t high = packed(3 * s4.envol, channel_route(3));
	if (!high) {
		skip(s4, count);
		return false;
	}
	const bool short_seq = hi(reg::NR43) & 8;
	const uint8_t *bits = short_seq ? noise7.data() : noise15.data();
	const uint32_t last = short_seq ? noise7.size() * 8 - 1 : noise15.size() * 8 - 1;
	auto level = [bits, high](uint32_t at) {
		return high & (0u - ((bits[at >> 3] >> (~at & 7)) & 1));
	};
	step_edges(s4, 17, last, level, mix, count);
	return true;
}

// The running sum four differences at a time, from sum on; sum becomes
// the last of them in every lane.
using u32x4 [[gnu::vector_size(16)]] = uint32_t;
using u16x8 [[gnu::vector_size(16)]] = uint16_t;
using u8x4 [[gnu::vector_size(4)]] = uint8_t;
using u8x8 [[gnu::vector_size(8)]] = uint8_t;
static_assert(std::endian::native == std::endian::little);

u32x4 running(const uint32_t *d, u32x4 &sum)
{
	u32x4 v;
	std::memcpy(&v, d, sizeof v);
	v += __builtin_shufflevector(u32x4{}, v, 0, 4, 5, 6);
	v += __builtin_shufflevector(u32x4{}, v, 0, 1, 4, 5);
	v += sum;
	sum = __builtin_shufflevector(v, v, 3, 3, 3, 3);
	return v;
}

// The output bytes of n samples from their differences d, the running sum
// (offset by SILENCE) starting at sum; the sum at the end.
uint32_t stereo_bytes(uint8_t *out, const uint32_t *d, int32_t n, uint32_t sum)
{
	int32_t i = 0;
	u32x4 s = {sum, sum, sum, sum};
	for (; i + 4 <= n; i += 4) {
		u32x4 m = (running(d + i, s) >> 4) & 0x00FF00FF;
		u8x8 b = __builtin_convertvector(reinterpret_cast<u16x8>(m), u8x8);
		std::memcpy(out + 2 * i, &b, sizeof b);
	}
	for (sum = s[0]; i < n; i++) {
		sum += d[i];
		out[2 * i] = static_cast<uint8_t>(sum >> 4);
		out[2 * i + 1] = static_cast<uint8_t>(sum >> 20);
	}
	return sum;
}

uint32_t mono_bytes(uint8_t *out, const uint32_t *d, int32_t n, uint32_t sum)
{
	int32_t i = 0;
	u32x4 s = {sum, sum, sum, sum};
	for (; i + 4 <= n; i += 4) {
		u32x4 m = running(d + i, s);
		u8x4 b = __builtin_convertvector((((m >> 4) & 0xFF) + (m >> 20)) >> 1, u8x4);
		std::memcpy(out + i, &b, sizeof b);
	}
	for (sum = s[0]; i < n; i++) {
		sum += d[i];
		out[i] = static_cast<uint8_t>((((sum >> 4) & 0xFF) + (sum >> 20)) >> 1);
	}
	return sum;
}

// Appends n samples, mixed as differences, to the buffer, handing it to the
// output when the next sample does not fit (so an odd-sized buffer is never
// overrun).
void emit(const uint32_t *mix, int32_t n, bool heard)
{
	int32_t i = 0;
	uint32_t sum = SILENCE;
	while (i < n && pcm.buf) {
		int32_t size = pcm.stereo ? 2 : 1;
		if (pcm.pos + size > pcm.len)
			pcm_submit();
		if (pcm.pos < 0 || pcm.pos + size > pcm.len) {
			sum += mix[i++];
			continue;
		}
		int32_t room = pcm.len - pcm.pos;
		int32_t run = std::min(size == 2 ? room >> 1 : room, n - i);
		uint8_t *out = pcm.buf + pcm.pos;
		if (!heard)
			std::memset(out, 128, static_cast<size_t>(run * size));
		else if (size == 2)
			sum = stereo_bytes(out, mix + i, run, sum);
		else
			sum = mono_bytes(out, mix + i, run, sum);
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
