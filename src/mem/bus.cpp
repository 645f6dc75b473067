// The 16-bit address space: page maps and the slow-path bus functions.
#include "mem/mem.h"

#include "diag/diag.h"
#include "sound/sound.h"
#include "video/video.h"

#include <algorithm>
#include <cstddef>

ram_state ram;
rom_state rom;
mbc_state mbc;

namespace
{

constexpr int PAGE = 0x1000;

std::array<uint8_t *, 16> dma_map;
constexpr int ROM_BANK = 0x4000;
constexpr int RAM_BANK = 0x2000;

// Work RAM bank at 0xD000: SVBK 0 means bank 1.
int wram_bank()
{
	int n = ram.hi[reg::SVBK] & 7;
	return n ? n : 1;
}

// Offset of a ROM bank in rom.bank, or -1 when the bank is outside the
// controller's range (a save state can put it there).
long rom_bank_offset(int bank)
{
	if (bank < 0 || bank >= mbc.romsize)
		return -1;
	return static_cast<long>(bank) * ROM_BANK;
}

// Offset of the selected cartridge RAM bank in ram.sbank, or -1.
long ram_bank_offset()
{
	if (mbc.rambank < 0 || mbc.rambank >= mbc.ramsize)
		return -1;
	return static_cast<long>(mbc.rambank) * RAM_BANK;
}

// Address of byte off of v, or null when v is too short to hold it.
template <typename V> auto *byte_at(V &v, long off)
{
	return off >= 0 && static_cast<size_t>(off) < v.size() ? v.data() + off : nullptr;
}

// Base of a whole 4 KB page of v at off, or null when it does not fit.
template <typename V> auto *page_at(V &v, long off)
{
	return off >= 0 && static_cast<size_t>(off) + PAGE <= v.size() ? v.data() + off : nullptr;
}

int rom_read(long off)
{
	const uint8_t *p = byte_at(rom.bank, off);
	return p ? *p : 0xFF;
}

// MBC2's own RAM: 512 half-bytes, repeated through the whole area.
bool nibble_ram()
{
	return mbc.type == MBC_2;
}

uint8_t *cart_ram_byte(int a)
{
	if (nibble_ram())
		return byte_at(ram.sbank, a & 0x1FF);
	long base = ram_bank_offset();
	return base < 0 ? nullptr : byte_at(ram.sbank, base + (a & 0x1FFF));
}

int cart_read(int a)
{
	if (!mbc.enableram) {
		diag_note(DIAG_SRAM_OFF, DIAG_READ, a);
		return mbc.type == MBC_HUC3 ? 0x01 : 0xFF;
	}
	if (rtc.sel & 8)
		return rtc.regs[rtc.sel & 7];
	const uint8_t *p = cart_ram_byte(a);
	if (!p)
		return 0xFF;
	if (diag.on)
		diag_read(p, a);
	return nibble_ram() ? *p | 0xF0 : *p;
}

void cart_write(int a, int v)
{
	if (!mbc.enableram) {
		diag_note(DIAG_SRAM_OFF, DIAG_WRITE, a);
		return;
	}
	if (rtc.sel & 8) {
		rtc_write(v);
		return;
	}
	if (uint8_t *p = cart_ram_byte(a)) {
		*p = static_cast<uint8_t>(nibble_ram() ? v & 0x0F : v);
		if (diag.on)
			diag_wrote(p);
	}
}

// Work RAM through the bus: bank 0 at 0xC000, the SVBK bank at 0xD000.
uint8_t &wram_byte(int a)
{
	return ram.ibank[(a & 0x1000) ? wram_bank() : 0][a & 0xFFF];
}

} // namespace

int mem_read(int a)
{
	a &= 0xFFFF;
	switch (a >> 12) {
	case 0x0:
	case 0x1:
	case 0x2:
	case 0x3: {
		long base = rom_bank_offset(mbc.rom0bank);
		return base < 0 ? 0xFF : rom_read(base + a);
	}
	case 0x4:
	case 0x5:
	case 0x6:
	case 0x7: {
		long base = rom_bank_offset(mbc.rombank);
		return base < 0 ? 0xFF : rom_read(base + (a & 0x3FFF));
	}
	case 0x8:
	case 0x9:
		if (!lcd_vram_open()) {
			diag_note(DIAG_VRAM, DIAG_READ, a);
			return 0xFF;
		}
		return lcd.vram[(ram.hi[reg::VBK] & 1) * 0x2000 + (a & 0x1FFF)];
	case 0xA:
	case 0xB:
		return cart_read(a);
	case 0xC:
	case 0xD:
		if (diag.on)
			diag_read(&wram_byte(a), a);
		return wram_byte(a);
	default:
		break;
	}
	if (a < 0xFE00) {
		diag_note(DIAG_ECHO, DIAG_READ, a);
		return mem_read(a & 0xDFFF);
	}
	if (a < 0xFF00) {
		lcd_oam_bug(OAM_BUG_READ);
		if (a >= 0xFEA0) {
			diag_note(DIAG_UNUSABLE, DIAG_READ, a);
			return 0xFF;
		}
		if (!lcd_oam_open()) {
			diag_note(DIAG_OAM, DIAG_READ, a);
			return 0xFF;
		}
		return lcd.oam[a & 0xFF];
	}
	if (a == 0xFFFF)
		return ram.hi[reg::IE];
	int r = a & 0xFF;
	if (r >= 0x10 && r < 0x40)
		return (sound_read(r) | ioreg_unused(r)) & 0xFF;
	if (r >= 0x80)
		return ram.hi[r];
	return ioreg_read(r) | ioreg_unused(r);
}

void mem_write(int a, int v)
{
	a &= 0xFFFF;
	v &= 0xFF;
	switch (a >> 12) {
	case 0x0:
	case 0x1:
	case 0x2:
	case 0x3:
	case 0x4:
	case 0x5:
	case 0x6:
	case 0x7:
		if (mbc.type == MBC_NONE)
			diag_note(DIAG_ROM_WRITE, DIAG_WRITE, a);
		mbc_write(a, v);
		return;
	case 0x8:
	case 0x9:
		if (lcd_vram_writable())
			vram_write(a & 0x1FFF, v);
		else
			diag_note(DIAG_VRAM, DIAG_WRITE, a);
		return;
	case 0xA:
	case 0xB:
		cart_write(a, v);
		return;
	case 0xC:
	case 0xD:
		wram_byte(a) = static_cast<uint8_t>(v);
		if (diag.on)
			diag_wrote(&wram_byte(a));
		return;
	default:
		break;
	}
	if (a < 0xFE00) {
		diag_note(DIAG_ECHO, DIAG_WRITE, a);
		mem_write(a & 0xDFFF, v);
		return;
	}
	if (a < 0xFF00) {
		lcd_oam_bug(OAM_BUG_WRITE);
		if (a >= 0xFEA0) {
			diag_note(DIAG_UNUSABLE, DIAG_WRITE, a);
		} else if (lcd_oam_writable()) {
			lcd.oam[a & 0xFF] = static_cast<uint8_t>(v);
			oam_writes++;
		} else {
			diag_note(DIAG_OAM, DIAG_WRITE, a);
		}
		return;
	}
	int r = a & 0xFF;
	if (r >= 0x10 && r < 0x40)
		sound_write(r, v);
	else if (r >= 0x80 && r < 0xFF)
		ram.hi[r] = static_cast<uint8_t>(v);
	else
		ioreg_write(r, v);
}

// The bytes of a mapped page go in one copy: reading them has no effects.
void mem_copy(uint8_t *to, int from, int n)
{
	for (int i = 0; i < n;) {
		int a = (from + i) & 0xFFFF;
		if (const uint8_t *p = dma_map[a >> 12]) {
			int in_page = std::min(n - i, PAGE - (a & 0xFFF));
			std::copy_n(p + (a & 0xFFF), in_page, to + i);
			i += in_page;
		} else {
			to[i++] = static_cast<uint8_t>(mem_read(a));
		}
	}
}

// Outside OAM DMA and the diagnostics, which take entries out, the bank at
// 0x4000 fills its four entries alone: games switch it all the time.
void mem_update_rom_bank()
{
	if (hw.dmaleft || hw.dmawait || diag.on) {
		mem_updatemap();
		return;
	}
	mbc.map_changes++;
	long rb = rom_bank_offset(mbc.rombank);
	for (int i = 4; i < 8; i++)
		mbc.rmap[i] = dma_map[i] =
		        rb < 0 ? nullptr : page_at(rom.bank, rb + (i - 4) * PAGE);
}

void mem_updatemap()
{
	auto &rmap = mbc.rmap;
	auto &wmap = mbc.wmap;
	mbc.map_changes++;

	long r0 = rom_bank_offset(mbc.rom0bank);
	for (int i = 0; i < 4; i++)
		rmap[i] = r0 < 0 ? nullptr : page_at(rom.bank, r0 + i * PAGE);

	long rb = rom_bank_offset(mbc.rombank);
	for (int i = 0; i < 4; i++)
		rmap[4 + i] = rb < 0 ? nullptr : page_at(rom.bank, rb + i * PAGE);

	uint8_t *vram = lcd.vram.data() + (ram.hi[reg::VBK] & 1) * 0x2000;
	// Video RAM: DMA reads it through the map, the processor through
	// mem_read (the entries go below), as the LCD can hold it.
	rmap[8] = vram;
	rmap[9] = vram + PAGE;

	long sb = mbc.enableram && !(rtc.sel & 8) && !nibble_ram() ? ram_bank_offset() : -1;
	for (int i = 0; i < 2; i++)
		rmap[10 + i] = sb < 0 ? nullptr : page_at(ram.sbank, sb + i * PAGE);

	rmap[12] = ram.ibank[0].data();
	rmap[13] = ram.ibank[wram_bank()].data();
	rmap[14] = ram.ibank[0].data();
	rmap[15] = nullptr;

	for (int i = 0; i < 10; i++)
		wmap[i] = nullptr;
	for (int i = 10; i < 15; i++)
		wmap[i] = rmap[i];
	wmap[15] = nullptr;

	// While OAM DMA holds a bus, every access to it takes the slow path;
	// DMA itself still reads through the full map.
	dma_map = rmap;
	if (diag.on)
		diag_maps(rmap, wmap);
	rmap[8] = rmap[9] = nullptr;
	if (hw.dmaleft || hw.dmawait) {
		int running = hw.dmaleft ? dma_bus(hw.dmasrc) : -1;
		int next = hw.dmawait ? dma_bus(ram.hi[reg::DMA] << 8) : -1;
		for (int i = 0; i < 15; i++) {
			int bus = dma_bus(i * PAGE);
			if (bus == running || bus == next)
				rmap[i] = wmap[i] = nullptr;
		}
	}
}
