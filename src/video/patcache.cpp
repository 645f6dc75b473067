// The decoded tile cache: video RAM writes mark tiles stale, and stale
// tiles are decoded in all four mirror variants before a line is drawn.
#include "video/video_internal.h"

#include "mem/mem.h"

#include <bit>
#include <cstring>

alignas(64) std::array<uint8_t, 4096 * 64> patpix;
std::array<uint8_t, 1024> patdirty;
uint8_t anydirty;
uint32_t mapgen;
uint32_t oam_writes;
std::array<uint32_t, 64> maprowgen;
uint32_t patgen;
std::array<uint8_t, 1024> patflat;

namespace
{
// Each bit of a plane byte spread to one pixel byte, most significant bit
// first in memory (and in the mirrored table, last), as the eight bytes of
// a word in host order.
struct spread_table {
	std::array<uint64_t, 256> plain;
	std::array<uint64_t, 256> mirrored;
};

// The word whose bytes in memory are bytes[0] to bytes[7].
constexpr uint64_t in_memory_order(const std::array<uint8_t, 8> &bytes)
{
	uint64_t v = 0;
	for (int c = 0; c < 8; c++) {
		int shift = std::endian::native == std::endian::little ? 8 * c : 8 * (7 - c);
		v |= static_cast<uint64_t>(bytes[c]) << shift;
	}
	return v;
}

constexpr spread_table make_spread()
{
	spread_table t{};
	for (int b = 0; b < 256; b++) {
		std::array<uint8_t, 8> plain{}, mirrored{};
		for (int c = 0; c < 8; c++) {
			plain[c] = (b >> (7 - c)) & 1;
			mirrored[c] = (b >> c) & 1;
		}
		t.plain[b] = in_memory_order(plain);
		t.mirrored[b] = in_memory_order(mirrored);
	}
	return t;
}

constexpr spread_table spread = make_spread();

void decode_tile(int t)
{
	const uint8_t *src = &lcd.vram[16 * t];
	uint8_t *v0 = &patpix[(t + 0 * 1024) * 64];
	uint8_t *v1 = &patpix[(t + 1 * 1024) * 64];
	uint8_t *v2 = &patpix[(t + 2 * 1024) * 64];
	uint8_t *v3 = &patpix[(t + 3 * 1024) * 64];
	for (int r = 0; r < 8; r++) {
		int lo = src[2 * r], hi = src[2 * r + 1];
		// Pixel values are 0 to 3: the high plane's bits move up one
		// within each byte.
		uint64_t a = spread.plain[lo] | spread.plain[hi] << 1;
		uint64_t m = spread.mirrored[lo] | spread.mirrored[hi] << 1;
		std::memcpy(v0 + 8 * r, &a, 8);
		std::memcpy(v1 + 8 * r, &m, 8);
		std::memcpy(v2 + 8 * (7 - r), &a, 8);
		std::memcpy(v3 + 8 * (7 - r), &m, 8);
	}
	bool flat = true;
	for (int r = 1; r < 8; r++)
		flat = flat && src[2 * r] == src[0] && src[2 * r + 1] == src[1];
	patflat[t] = flat;
}
} // namespace

namespace
{
// The tiles marked stale one by one since the last refresh, unless all are.
std::array<uint16_t, 768> stale;
int nstale;
bool all_stale;
} // namespace

void vram_write(int addr, int value)
{
	addr &= 0x1FFF;
	int bank = ram.hi[reg::VBK] & 1;
	lcd.vram[8192 * bank + addr] = static_cast<uint8_t>(value);
	if (addr < 0x1800) {
		int t = 512 * bank + addr / 16;
		if (!patdirty[t]) {
			patdirty[t] = 1;
			stale[nstale++] = static_cast<uint16_t>(t);
		}
		anydirty = 1;
	} else {
		mapgen++;
		maprowgen[(addr - 0x1800) >> 5]++;
	}
}

void vram_dirty()
{
	patdirty.fill(1);
	all_stale = true;
	anydirty = 1;
	mapgen++;
	for (uint32_t &g : maprowgen)
		g++;
	oam_writes++;
}

void pat_refresh()
{
	if (all_stale) {
		for (int bank = 0; bank < 2; bank++)
			for (int t = 512 * bank; t < 512 * bank + 384; t++)
				if (patdirty[t]) {
					patdirty[t] = 0;
					decode_tile(t);
				}
	} else {
		for (int i = 0; i < nstale; i++) {
			patdirty[stale[i]] = 0;
			decode_tile(stale[i]);
		}
	}
	nstale = 0;
	all_stale = false;
	anydirty = 0;
	patgen++;
}
