// The decoded tile cache: video RAM writes mark tiles stale, and stale
// tiles are decoded in all four mirror variants before a line is drawn.
#include "video/video_internal.h"

#include "mem/mem.h"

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
// first in memory (and in the mirrored table, last).
struct spread_table {
	std::array<std::array<uint8_t, 8>, 256> plain;
	std::array<std::array<uint8_t, 8>, 256> mirrored;
};

constexpr spread_table make_spread()
{
	spread_table t{};
	for (int b = 0; b < 256; b++)
		for (int c = 0; c < 8; c++) {
			t.plain[b][c] = (b >> (7 - c)) & 1;
			t.mirrored[b][c] = (b >> c) & 1;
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
		for (int c = 0; c < 8; c++) {
			uint8_t a = static_cast<uint8_t>(spread.plain[lo][c] | spread.plain[hi][c]
			                                                               << 1);
			uint8_t m = static_cast<uint8_t>(spread.mirrored[lo][c] |
			                                 spread.mirrored[hi][c] << 1);
			v0[8 * r + c] = a;
			v1[8 * r + c] = m;
			v2[8 * (7 - r) + c] = a;
			v3[8 * (7 - r) + c] = m;
		}
	}
	bool flat = true;
	for (int r = 1; r < 8; r++)
		flat = flat && src[2 * r] == src[0] && src[2 * r + 1] == src[1];
	patflat[t] = flat;
}
} // namespace

void vram_write(int addr, int value)
{
	addr &= 0x1FFF;
	int bank = ram.hi[reg::VBK] & 1;
	lcd.vram[8192 * bank + addr] = static_cast<uint8_t>(value);
	if (addr < 0x1800) {
		patdirty[512 * bank + addr / 16] = 1;
		anydirty = 1;
	} else {
		mapgen++;
		maprowgen[(addr - 0x1800) >> 5]++;
	}
}

void vram_dirty()
{
	patdirty.fill(1);
	anydirty = 1;
	mapgen++;
	for (uint32_t &g : maprowgen)
		g++;
	oam_writes++;
}

void pat_refresh()
{
	for (int bank = 0; bank < 2; bank++)
		for (int t = 512 * bank; t < 512 * bank + 384; t++)
			if (patdirty[t]) {
				patdirty[t] = 0;
				decode_tile(t);
			}
	anydirty = 0;
	patgen++;
}
