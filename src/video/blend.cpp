// Frame blending: each shown frame keeps some of the one before, as the
// LCD's slow response does, so that sprites a game flickers on alternate
// frames show half-bright instead of blinking.
#include "video/video.h"

#include <algorithm>
#include <array>
#include <cstring>

int32_t blend;

namespace
{

// Of 128 parts, how many the previous frame keeps; at most 127, so that
// even the slowest fade reaches the new picture.
uint32_t kept_parts()
{
	return std::min(static_cast<uint32_t>(std::clamp(blend, 0, 100)) * 128 / 100, 127u);
}

// Both pixels 0xXXRRGGBB; red and blue mixed in one product, green in
// another.
uint32_t mix(uint32_t now, uint32_t before, uint32_t k)
{
	uint32_t n = 128 - k;
	uint32_t rb = ((now & 0xFF00FF) * n + (before & 0xFF00FF) * k) >> 7 & 0xFF00FF;
	uint32_t g = ((now & 0x00FF00) * n + (before & 0x00FF00) * k) >> 7 & 0x00FF00;
	return rb | g;
}

// A row that changed mostly changed in a few places (sprites): it is
// looked at eight pixels at a time, and only a group that differs is mixed,
// four pixels to a vector: each channel's product fits a 16-bit lane.
using u32x4 [[gnu::vector_size(16)]] = uint32_t;
using u16x8 [[gnu::vector_size(16)]] = uint16_t;
constexpr int GROUP = 8;

u32x4 load(const void *p)
{
	u32x4 v;
	std::memcpy(&v, p, sizeof v);
	return v;
}

// Four pixels as mix makes them, each that no longer moves on the new
// colour; apart collects where they still differ from it.
[[gnu::always_inline]] inline u32x4 mix4(u32x4 now, u32x4 before, uint16_t n, uint16_t k,
                                         u32x4 &apart)
{
	u16x8 a = reinterpret_cast<u16x8>(now), b = reinterpret_cast<u16x8>(before);
	// One lane holds blue and green, the other red and the top byte.
	u16x8 low = ((a & 0xFF) * n + (b & 0xFF) * k) >> 7;
	u16x8 high = ((a >> 8) * n + (b >> 8) * k) >> 7;
	u32x4 m = reinterpret_cast<u32x4>(low | high << 8) & 0xFFFFFF;
	u32x4 still = m == before;
	u32x4 out = (now & still) | (m & ~still);
	apart |= out ^ now;
	return out;
}

// The drawn row mixed into before; true when before ends equal to it.
[[gnu::noinline]] bool blend_row(uint32_t *before, const uint8_t *row, int w, uint32_t k)
{
	auto n = static_cast<uint16_t>(128 - k), kk = static_cast<uint16_t>(k);
	u32x4 apart = {};
	int x = 0;
	for (; x + GROUP <= w; x += GROUP) {
		u32x4 now0 = load(row + 4 * x), now1 = load(row + 4 * x + 16);
		u32x4 was0 = load(before + x), was1 = load(before + x + 4);
		u32x4 differ = (now0 ^ was0) | (now1 ^ was1);
		std::array<uint64_t, 2> halves;
		std::memcpy(halves.data(), &differ, sizeof differ);
		if (!(halves[0] | halves[1]))
			continue;
		u32x4 out0 = mix4(now0, was0, n, kk, apart), out1 = mix4(now1, was1, n, kk, apart);
		std::memcpy(before + x, &out0, sizeof out0);
		std::memcpy(before + x + 4, &out1, sizeof out1);
	}
	uint32_t rest = 0;
	for (; x < w; x++) {
		uint32_t now;
		std::memcpy(&now, row + 4 * x, 4);
		// A mix that no longer moves is as near as it gets: it ends on the
		// new colour, so that a still picture settles exactly.
		uint32_t m = mix(now, before[x], k);
		before[x] = m == before[x] ? now : m;
		rest |= before[x] ^ now;
	}
	std::array<uint64_t, 2> halves;
	std::memcpy(halves.data(), &apart, sizeof apart);
	return !(rest | halves[0] | halves[1]);
}

} // namespace

const uint32_t *blend_frame(blend_history &history, const uint8_t *drawn, int pitch, int w, int h,
                            const bool *rewritten)
{
	size_t n = static_cast<size_t>(std::max(w, 0)) * static_cast<size_t>(std::max(h, 0));
	size_t rows = static_cast<size_t>(std::max(h, 0));
	uint32_t k = kept_parts();
	bool fresh = history.w != w || history.h != h || history.before.size() != n;
	if (fresh) {
		history.before.resize(n);
		history.w = w;
		history.h = h;
	}
	// The marks speak of the pixels read last time: those of another
	// buffer may all differ.
	if (history.drawn != drawn || history.pitch != pitch || fresh) {
		rewritten = nullptr;
		history.drawn = drawn;
		history.pitch = pitch;
	}
	if (!rewritten)
		history.moving.assign(rows, 1);
	uint8_t *moving = history.moving.data();
	const auto *marks = rewritten ? reinterpret_cast<const uint8_t *>(rewritten) : moving;
	size_t bytes = static_cast<size_t>(std::max(w, 0)) * 4;
	for (int y = 0; y < h; y++) {
		// Eight rows at a time passed over while none needs a look.
		if (!(y & 7) && y + 8 <= h) {
			uint64_t a, b;
			std::memcpy(&a, marks + y, 8);
			std::memcpy(&b, moving + y, 8);
			if (!(a | b)) {
				y += 7;
				continue;
			}
		}
		if (!marks[y] && !moving[y])
			continue;
		const uint8_t *row = drawn + static_cast<std::ptrdiff_t>(y) * pitch;
		uint32_t *before =
		        history.before.data() + static_cast<size_t>(y) * static_cast<size_t>(w);
		if (fresh || !k) {
			std::memcpy(before, row, bytes);
			moving[y] = 0;
		} else {
			moving[y] = !blend_row(before, row, w, k);
		}
	}
	return history.before.data();
}
