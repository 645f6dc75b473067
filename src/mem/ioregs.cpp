// What program reads and writes of the register page do.
#include "mem/mem.h"

#include "cpu/cpu.h"
#include "diag/diag.h"
#include "video/video.h"

void (*serial_hook)(int byte) = nullptr;

namespace
{

// Registers that exist only on the colour model.
constexpr bool cgb_only(int r)
{
	switch (r) {
	case reg::KEY1:
	case reg::VBK:
	case reg::DMA1:
	case reg::DMA2:
	case reg::DMA3:
	case reg::DMA4:
	case reg::DMA5:
	case reg::BCPS:
	case reg::BCPD:
	case reg::OCPS:
	case reg::OCPD:
	case reg::SVBK:
		return true;
	default:
		return false;
	}
}

// A transfer with the internal clock: one bit at each edge of the serial
// clock (see serial_clock).
void serial_start()
{
	if (serial_hook)
		serial_hook(ram.hi[reg::SB]);
	hw.serial = 8;
}

// Monochrome palette registers recompute colours only on a change.
void dmg_palette(int r, int v)
{
	if (ram.hi[r] == v)
		return;
	switch (r) {
	case reg::BGP:
		pal_write_dmg(0, 0, v);
		pal_write_dmg(8, 1, v);
		break;
	case reg::OBP0:
		pal_write_dmg(64, 2, v);
		break;
	default:
		pal_write_dmg(72, 3, v);
		break;
	}
	ram.hi[r] = static_cast<uint8_t>(v);
}

// BCPS/BCPD and OCPS/OCPD: the select register holds the palette byte
// index and, in bit 7, auto-increment after each data write.
void cpal_select(int sel, int base, int v)
{
	ram.hi[sel] = static_cast<uint8_t>(v & 0xBF);
	ram.hi[sel + 1] = lcd.pal[base + (v & 0x3F)];
}

// The palette memory is the LCD's during mode 3: writes are lost, though
// the index still steps on.
void cpal_data(int sel, int base, int v)
{
	if (lcd_vram_writable()) {
		lcd_reg_writing(sel + 1, v);
		ram.hi[sel + 1] = static_cast<uint8_t>(v);
		pal_write(base | (ram.hi[sel] & 0x3F), v);
	} else {
		diag_note(DIAG_PALETTE, DIAG_WRITE, 0xFF01 + sel);
	}
	if (ram.hi[sel] & 0x80)
		ram.hi[sel] = static_cast<uint8_t>((ram.hi[sel] + 1) & 0xBF);
}

// The colour console's registers in its compatibility mode: locked, some
// still reading what the start-up program left.
int compat_read(int r)
{
	switch (r) {
	case reg::VBK:
		return 0;
	case reg::BCPS:
	case reg::OCPS:
		return ram.hi[r];
	default:
		return 0xFF;
	}
}

} // namespace

void ioreg_write(int r, int v)
{
	r &= 0xFF;
	v &= 0xFF;
	if (!hw.cgb && cgb_only(r))
		return;
	uint8_t &b = ram.hi[r];
	switch (r) {
	case reg::P1:
		b = static_cast<uint8_t>(v);
		pad_refresh();
		break;
	case reg::DIV:
	case reg::TIMA:
	case reg::TMA:
	case reg::TAC:
		timer_write(r, v);
		break;
	case reg::SCY:
	case reg::SCX:
	case reg::WY:
	case reg::WX:
		lcd_reg_writing(r, v);
		b = static_cast<uint8_t>(v);
		break;
	case reg::SB:
	case reg::DMA1:
		b = static_cast<uint8_t>(v);
		break;
	case reg::SC:
		b = static_cast<uint8_t>(v);
		hw.serial = 0;
		if ((v & 0x81) == 0x81)
			serial_start();
		serial_sc_written();
		break;
	case reg::IF:
		b = static_cast<uint8_t>(v & IF_ALL);
		break;
	case reg::DMA3:
		b = static_cast<uint8_t>(v & 0x1F);
		break;
	case reg::IE:
		b = static_cast<uint8_t>(v);
		break;
	case reg::LCDC:
		// Off outside VBlank: the monochrome console's LCD can take harm.
		if ((b & ~v & 0x80) && (ram.hi[reg::STAT] & 3) != 1)
			diag_note(DIAG_LCD_OFF, DIAG_WRITE, 0xFF00 + r);
		lcdc_change(v);
		break;
	case reg::STAT:
		stat_write(v);
		break;
	case reg::LYC:
		b = static_cast<uint8_t>(v);
		stat_trigger();
		break;
	case reg::DMA:
		hw_dma(v);
		break;
	case reg::BGP:
	case reg::OBP0:
	case reg::OBP1:
		if (ram.hi[r] != v)
			lcd_reg_writing(r, v);
		dmg_palette(r, v);
		break;
	case reg::KEY1:
		b = static_cast<uint8_t>((b & 0x80) | (v & 0x01));
		break;
	case reg::VBK:
		b = static_cast<uint8_t>(v | 0xFE);
		mem_updatemap();
		break;
	case reg::DMA2:
	case reg::DMA4:
		b = static_cast<uint8_t>(v & 0xF0);
		break;
	case reg::DMA5:
		hw_hdma_cmd(v);
		break;
	case reg::BCPS:
		cpal_select(reg::BCPS, 0, v);
		break;
	case reg::BCPD:
		cpal_data(reg::BCPS, 0, v);
		break;
	case reg::OCPS:
		cpal_select(reg::OCPS, 64, v);
		break;
	case reg::OCPD:
		cpal_data(reg::OCPS, 64, v);
		break;
	case reg::SVBK:
		b = static_cast<uint8_t>(v & 0x07);
		mem_updatemap();
		break;
	// Spare registers of the colour console; the third only in its
	// colour mode.
	case reg::FF72:
	case reg::FF73:
		if (cgb_console())
			b = static_cast<uint8_t>(v);
		break;
	case reg::FF74:
		if (hw.cgb)
			b = static_cast<uint8_t>(v);
		break;
	case reg::FF75:
		if (cgb_console())
			b = static_cast<uint8_t>(v & 0x70);
		break;
	default:
		break;
	}
}

int ioreg_read(int r)
{
	r &= 0xFF;
	if (cgb_only(r)) {
		if ((r == reg::BCPD || r == reg::OCPD) && !lcd_vram_open()) {
			diag_note(DIAG_PALETTE, DIAG_READ, 0xFF00 + r);
			return 0xFF;
		}
		return hw.cgb ? ram.hi[r] : hw.compat ? compat_read(r) : 0xFF;
	}
	switch (r) {
	case reg::P1:
	case reg::SC:
	case reg::DMA:
	case reg::SB:
	case reg::DIV:
	case reg::TIMA:
	case reg::TMA:
	case reg::TAC:
	case reg::IF:
	case reg::LCDC:
	case reg::SCY:
	case reg::SCX:
	case reg::LYC:
	case reg::BGP:
	case reg::OBP0:
	case reg::OBP1:
	case reg::WY:
	case reg::WX:
	case reg::IE:
	case reg::FF72:
	case reg::FF73:
	case reg::FF74:
	case reg::FF75:
		return ram.hi[r];
	// The channels' amplitudes (PCM12, PCM34) are not modelled: silence.
	case 0x76:
	case 0x77:
		return cgb_console() ? 0x00 : 0xFF;
	case reg::LY:
		return lcd_ly();
	case reg::STAT:
		return lcd_stat();
	default:
		return 0xFF;
	}
}
