// Frame blending: each shown frame keeps some of the one before, as the
// LCD's slow response does, so that sprites a game flickers on alternate
// frames show half-bright instead of blinking.
#include "video/video.h"

#include <algorithm>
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

} // namespace

const uint32_t *blend_frame(blend_history &history, const uint8_t *drawn, int pitch, int w, int h)
{
	size_t n = static_cast<size_t>(std::max(w, 0)) * static_cast<size_t>(std::max(h, 0));
	uint32_t k = kept_parts();
	bool fresh = history.w != w || history.h != h || history.before.size() != n;
	if (fresh) {
		history.before.resize(n);
		history.w = w;
		history.h = h;
	}
	size_t bytes = static_cast<size_t>(std::max(w, 0)) * 4;
	for (int y = 0; y < h; y++) {
		const uint8_t *row = drawn + static_cast<std::ptrdiff_t>(y) * pitch;
		uint32_t *before =
		        history.before.data() + static_cast<size_t>(y) * static_cast<size_t>(w);
		if (fresh || !k) {
			std::memcpy(before, row, bytes);
			continue;
		}
		// Most rows of most frames are as they were: nothing to mix.
		if (!std::memcmp(before, row, bytes))
			continue;
		for (int x = 0; x < w; x++) {
			uint32_t now;
			std::memcpy(&now, row + 4 * x, 4);
			if (now == before[x])
				continue;
			// A mix that no longer moves is as near as it gets: it ends on
			// the new colour, so that a still picture settles exactly.
			uint32_t m = mix(now, before[x], k);
			before[x] = m == before[x] ? now : m;
		}
	}
	return history.before.data();
}
