// Interrupt request lines, OAM DMA, HBlank and general DMA, reset values.
#include "mem/mem.h"

#include "cpu/cpu.h"
#include "diag/diag.h"
#include "video/video.h"

#include <algorithm>

hw_state hw;

namespace
{

constexpr int OAM_BYTES = 160;
constexpr int DMA_DELAY = 2; // machine cycles from the write until DMA holds OAM

int dma_read(int a)
{
	return mem_fetch(a & 0xFFFF);
}

// OAM DMA's source; on the monochrome console 0xE000-0xFFFF lies on work
// RAM.
int dma_source(int b)
{
	int a = b << 8;
	return !cgb_console() && a >= 0xE000 ? a - 0x2000 : a;
}

// Copy n bytes from the DMA1/DMA2 source to the DMA3/DMA4 destination in
// video RAM and leave the registers just past both ranges. The destination
// is not wrapped at 0x9FFF: the copy goes on up the normal write path.
void hdma_copy(int n)
{
	auto &hi = ram.hi;
	int src = (hi[reg::DMA1] << 8) | (hi[reg::DMA2] & 0xF0);
	int dst = 0x8000 | ((hi[reg::DMA3] & 0x1F) << 8) | (hi[reg::DMA4] & 0xF0);
	for (int i = 0; i < n; i++) {
		int b = dma_read(src);
		src = (src + 1) & 0xFFFF;
		mem_store(dst, b);
		dst++;
	}
	hi[reg::DMA1] = static_cast<uint8_t>(src >> 8);
	hi[reg::DMA2] = static_cast<uint8_t>(src & 0xF0);
	hi[reg::DMA3] = static_cast<uint8_t>((dst >> 8) & 0x1F);
	hi[reg::DMA4] = static_cast<uint8_t>(dst & 0xF0);
}

} // namespace

// Only a rising line sets its IF bit. A new request enabled in IE ends a
// HALT whatever IME is, as on the console.
void hw_interrupt(int levels, int mask)
{
	int m = mask & 0xFF;
	int now = levels & m & IF_ALL;
	int rise = now & ~hw.ints;
	int old = ram.hi[reg::IF];
	ram.hi[reg::IF] = static_cast<uint8_t>(old | rise);
	if (rise & ~old & ram.hi[reg::IE])
		cpu.halt = 0;
	hw.ints = static_cast<uint8_t>(now | (hw.ints & ~m));
}

// A write of 0xFF46 starts a copy of 160 bytes to OAM after a cycle of
// start-up, one byte per cycle; a running copy goes on until then.
void hw_dma(int b)
{
	ram.hi[reg::DMA] = static_cast<uint8_t>(b);
	if (b > 0xDF)
		diag_note(DIAG_DMA_SOURCE, DIAG_WRITE, 0xFF00 + reg::DMA);
	hw.dmawait = DMA_DELAY;
	mem_updatemap();
}

void hw_dma_run(int cycles)
{
	while (cycles > 0 && (hw.dmaleft || hw.dmawait)) {
		int step = hw.dmawait ? std::min(cycles, hw.dmawait) : cycles;
		if (hw.dmaleft) {
			int done = OAM_BYTES - hw.dmaleft;
			int n = std::min(step, hw.dmaleft);
			mem_copy(lcd.oam.data() + done, hw.dmasrc + done, n);
			oam_writes++;
			hw.dmaleft -= n;
		}
		if (hw.dmawait && !(hw.dmawait -= step)) {
			hw.dmasrc = dma_source(ram.hi[reg::DMA]);
			hw.dmaleft = OAM_BYTES;
		}
		cycles -= step;
		if (!hw.dmaleft && !hw.dmawait)
			mem_updatemap();
	}
}

int hw_dma_conflict(int addr)
{
	if (!hw.dmaleft)
		return -1;
	if (addr >= 0xFE00)
		return addr < 0xFF00 ? 0xFF : -1;
	if (dma_bus(addr) != dma_bus(hw.dmasrc))
		return -1;
	uint8_t b;
	mem_copy(&b, hw.dmasrc + OAM_BYTES - hw.dmaleft, 1);
	return b;
}

void hw_hdma_cmd(int v)
{
	v &= 0xFF;
	if ((v | hw.hdma) & 0x80) {
		hw.hdma = v;
		ram.hi[reg::DMA5] = static_cast<uint8_t>(v & 0x7F);
		return;
	}
	hdma_copy((v + 1) * 16);
	ram.hi[reg::DMA5] = 0xFF;
}

void hw_hdma()
{
	if (!(hw.hdma & 0x80))
		return;
	hdma_copy(16);
	ram.hi[reg::DMA5]--;
	hw.hdma--;
}

// The registers as the console's start-up program leaves them: the LCD on
// in the last line of a frame (LY already reads 0 there) with the VBlank
// request still pending, both joypad groups selected.
void hw_reset()
{
	hw.ints = IF_VBLANK;
	hw.serial = 0;
	hw.dmasrc = 0;
	hw.dmaleft = 0;
	hw.dmawait = 0;
	hw.pad = 0;
	ram.hi.fill(0);
	auto &hi = ram.hi;
	hi[reg::P1] = 0xCF;
	hi[reg::DIV] = hw.cgb ? 0x00 : hw.compat ? 0x26 : 0xAB;
	hi[reg::IF] = IF_VBLANK;
	hi[reg::LCDC] = 0x91;
	hi[reg::STAT] = 0x05;
	hi[reg::DMA] = cgb_console() ? 0x00 : 0xFF;
	hi[reg::BGP] = 0xFC;
	hi[reg::OBP0] = 0xFF;
	hi[reg::OBP1] = 0xFF;
	hi[reg::VBK] = 0xFE;
	hi[reg::DMA5] = 0xFF;
	// A monochrome cartridge on the colour console: KEY0 set to the
	// compatibility mode, objects ordered by position (OPRI).
	if (hw.compat) {
		hi[reg::P1] = 0xFF; // the key check leaves no group selected
		hi[reg::KEY0] = 0x04;
		// Past the palettes the program wrote with auto-increment: one
		// background palette, two object palettes.
		hi[reg::BCPS] = 0x88;
		hi[reg::OCPS] = 0x90;
		hi[reg::OPRI] = 0x01;
		hi[reg::OBP0] = 0x00;
		hi[reg::OBP1] = 0x00;
	}
}
