// The LCD controller's clock: modes and LY to the dot, the coincidence
// flag, and the VBlank and STAT interrupt lines.
#include "video/lcd_defs.h"
#include "video/video_internal.h"

#include "cpu/cpu.h"
#include "mem/mem.h"

#include <algorithm>

ppu_state ppu;

namespace
{
// On line 153 LY reads 153 only for its first 4 dots, the comparison sees
// nothing for the next 4 and then 0; its last 4 read mode 0 with OAM shut.
constexpr int LY0_DOT = 4, LY0_COMPARE = 8, VBLANK_END = LINE_DOTS - 4;
constexpr int VBLANK_LAST = 153;
constexpr int LY_EARLY = 4; // LY reads the next line's number this many dots before it
// A line's LY, coincidence and VBlank requests rise this many dots before
// it, which only a halted processor can tell at normal speed: it wakes at a
// machine cycle's start for a request 2 dots old, and a cycle later for one
// rising there. At double speed a cycle is 2 dots: they rise with the line.
constexpr int LINE_EARLY = 2;
// In the OAM scan's last dots video RAM reads are shut out and OAM writes
// let through again.
constexpr int SCAN_END = 4;
constexpr int SCAN_OFF = 4;

// STAT bits whose condition raises the one STAT line: modes 0 and 1 for as
// long as they last, the OAM scan's for one machine cycle (ppu.oam_pulse),
// the coincidence flag while set.
constexpr uint8_t mode_enable[4] = {0x08, 0x10, 0x00, 0x00};
constexpr uint8_t OAM_ENABLE = 0x20, LYC_ENABLE = 0x40, LYC_FLAG = 0x04;
constexpr uint8_t ANY_ENABLE = mode_enable[0] | mode_enable[1] | OAM_ENABLE | LYC_ENABLE;
// The OAM scan's condition rises this many dots before the line (line 0
// after VBlank: at its start) and lasts as long.
constexpr int OAM_PULSE_DOTS = 4;
// On the colour console the pulse before line 144 comes a machine cycle
// sooner, ahead of the VBlank request it shares a cycle with on the
// monochrome one.
constexpr int CGB_VBLANK_PULSE_EARLY = 4;

// The line dot of the pulse before the line after ly (lines 1-144).
int pulse_dot(int ly)
{
	constexpr int pulse = LINE_DOTS - OAM_PULSE_DOTS;
	return ly == LCD_H - 1 && cgb_console() ? pulse - CGB_VBLANK_PULSE_EARLY : pulse;
}

int stat_mode()
{
	return ram.hi[reg::STAT] & 3;
}

void set_mode(int m)
{
	ram.hi[reg::STAT] = static_cast<uint8_t>((ram.hi[reg::STAT] & ~3) | m);
}

void set_line(int level, int mask)
{
	if ((hw.ints & mask) != level)
		hw_interrupt(level, mask);
}

bool lcd_on()
{
	return ram.hi[reg::LCDC] & LCDC_ON;
}

// The line dot the next line begins at.
int line_end()
{
	return cpu.spd ? LINE_DOTS : LINE_DOTS - LINE_EARLY;
}

// The STAT line from the conditions enabled in `enable`.
[[gnu::always_inline]] inline int stat_level(int enable)
{
	int stat = ram.hi[reg::STAT];
	// The line the LCD was switched on in reads mode 0 until mode 3 without
	// being HBlank.
	int mode = ppu.first_line && ppu.step == MODE3 ? 0 : mode_enable[stat & 3];
	bool up = (enable & mode) || ((enable & LYC_ENABLE) && (stat & LYC_FLAG)) ||
	          ((enable & OAM_ENABLE) && ppu.oam_pulse);
	return up && lcd_on() ? IF_STAT : 0;
}

// The coincidence flag from LY and LYC.
void compare_ly()
{
	uint8_t &stat = ram.hi[reg::STAT];
	if (ram.hi[reg::LY] == ram.hi[reg::LYC])
		stat |= LYC_FLAG;
	else
		stat &= ~LYC_FLAG;
}

// The coincidence flag and the STAT line brought up to date.
[[gnu::always_inline]] inline void trigger()
{
	uint8_t &stat = ram.hi[reg::STAT];
	// With the LCD off nothing compares: the flag keeps its last result
	// and the line its level.
	if (!lcd_on())
		return;
	compare_ly();
	// With no condition enabled the line is down.
	set_line((stat & ANY_ENABLE) ? stat_level(stat) : 0, IF_STAT);
}

// The next line has begun for the processor: LY reads its number, the
// comparison has no result yet, and a visible line's OAM scan holds OAM.
bool next_line_early()
{
	int ly = ram.hi[reg::LY];
	if (!lcd_on() || ppu.step != NEXT_LINE || ly >= VBLANK_LAST)
		return false;
	return lcd_dot_now() >= LINE_DOTS - LY_EARLY;
}

// The next event at line dot `to`, the one due now having been at ppu.dot.
// Events fall on the time unit holding their dot (never below -1).
void schedule(int to, int32_t what)
{
	cpu.lcdc += dot_unit(to) - dot_unit(ppu.dot);
	ppu.dot = to;
	ppu.step = what;
}

void start_vblank()
{
	shot_frame_end();
	hw_interrupt(IF_VBLANK, IF_VBLANK);
	set_mode(1);
	ppu.wintrig = 0;
	trigger();
	schedule(line_end(), NEXT_LINE);
}

[[gnu::always_inline]] inline void begin_line(bool after_vblank)
{
	uint8_t &ly = ram.hi[reg::LY];
	if (ly < LCD_H) {
		set_line(0, IF_VBLANK);
		set_mode(2);
		// The scan reads OAM as 0xFF while OAM DMA copies.
		ppu.scan_dma = hw.dmaleft != 0;
		if (ly == ram.hi[reg::WY])
			ppu.wintrig = 1;
		trigger();
		if (after_vblank)
			schedule(0, LINE0_PULSE);
		else
			schedule(MODE3_DOT, MODE3);
		return;
	}
	if (ly == LCD_H) {
		start_vblank();
		return;
	}
	trigger();
	if (ly == VBLANK_LAST)
		schedule(LY0_DOT, LY_ZERO);
	else
		schedule(line_end(), NEXT_LINE);
}

// A mode change within the line. LY has not changed since the line's
// comparison, and LYC writes compare at once, so the flag stands; the STAT
// line can only move when the mode left or the one entered has its
// condition enabled.
[[gnu::always_inline]] inline void enter_mode(int m)
{
	int was = stat_mode();
	set_mode(m);
	if (ram.hi[reg::STAT] & (mode_enable[was] | mode_enable[m]))
		trigger();
}

void step_on()
{
	uint8_t &ly = ram.hi[reg::LY];
	switch (ppu.step) {
	case MODE3:
		if (hw.dmaleft && !ppu.first_line)
			ppu.scan_dma = 1;
		enter_mode(3);
		schedule(MODE3_DOT + lcd_mode3_begin(), MODE0);
		ppu.m3end = ppu.dot;
		break;
	case MODE0:
		enter_mode(0);
		if (hw.hdma & 0x80)
			hw_hdma();
		// The pulse is an event of its own only while its condition is
		// enabled (see stat_write).
		if (ram.hi[reg::STAT] & OAM_ENABLE)
			schedule(pulse_dot(ly), OAM_PULSE);
		else
			schedule(line_end(), NEXT_LINE);
		break;
	case OAM_PULSE:
		ppu.oam_pulse = 1;
		trigger();
		schedule(line_end(), NEXT_LINE);
		break;
	case LINE0_PULSE:
		ppu.oam_pulse = 1;
		trigger();
		schedule(OAM_PULSE_DOTS, LINE0_SCAN);
		break;
	case LINE0_SCAN:
		ppu.oam_pulse = 0;
		trigger();
		schedule(MODE3_DOT, MODE3);
		break;
	case LY_ZERO:
		ly = 0;
		ram.hi[reg::STAT] &= ~LYC_FLAG;
		set_line(stat_level(ram.hi[reg::STAT]), IF_STAT);
		schedule(LY0_COMPARE, LY0_MATCH);
		break;
	case LY0_MATCH:
		trigger();
		schedule(VBLANK_END, VBLANK_LAST_DOTS);
		break;
	case VBLANK_LAST_DOTS:
		enter_mode(0);
		schedule(line_end(), FRAME_END);
		break;
	case FRAME_END:
		ppu.dot -= LINE_DOTS;
		lcd_begin();
		begin_line(true);
		break;
	case OLD_VBLANK_START:
		start_vblank();
		break;
	default:
		lcd_mode3_end();
		ppu.oam_pulse = ppu.first_line = ppu.scan_dma = 0;
		ppu.dot -= LINE_DOTS;
		ly++;
		begin_line(false);
		break;
	}
}
} // namespace

void stat_trigger()
{
	if (!lcd_on())
		return;
	// In a line's last 4 dots the comparison has no result.
	compare_ly();
	if (next_line_early())
		ram.hi[reg::STAT] &= ~LYC_FLAG;
	set_line(stat_level(ram.hi[reg::STAT]), IF_STAT);
}

void lcdc_trans()
{
	if (cpu.lcdc > 0)
		return;
	if (!lcd_on()) {
		// Nothing counts; an HBlank DMA goes on a block at a time.
		if (hw.hdma & 0x80) {
			hw_hdma();
			cpu.lcdc = 1;
		} else {
			cpu.lcdc = LINE_DOTS / 2;
		}
		return;
	}
	while (cpu.lcdc <= 0)
		step_on();
}

void lcdc_change(int value)
{
	int old = ram.hi[reg::LCDC];
	if (((old ^ value) & ~LCDC_ON) && lcd_on())
		lcd_reg_writing(reg::LCDC, value);
	ram.hi[reg::LCDC] = static_cast<uint8_t>(value);
	// The colour console's window condition ends with the window bit.
	if (cgb_console() && !(value & LCDC_WIN_ON))
		ppu.wintrig = 0;
	if (!((old ^ value) & LCDC_ON))
		return;
	ram.hi[reg::LY] = 0;
	set_mode(0);
	ppu.wintrig = 0;
	ppu.drawn = 0;
	ppu.oam_pulse = ppu.scan_dma = 0;
	ppu.first_line = (value & LCDC_ON) != 0;
	if (value & LCDC_ON) {
		// The first line has no mode 2: mode 0 reads until mode 3.
		ppu.dot = 0;
		cpu.lcdc = 0;
		schedule(MODE3_DOT, MODE3);
	} else {
		set_line(0, IF_VBLANK);
		cpu.lcdc = LINE_DOTS / 2;
	}
	stat_trigger();
	lcd_begin();
	if ((value & LCDC_ON) && ram.hi[reg::WY] == 0)
		ppu.wintrig = 1;
}

void lcdc_move_mode0(int end)
{
	if (ppu.step != MODE0 || end == ppu.m3end)
		return;
	// To the time unit of the new end, or to now when that has passed
	// (the next line still starting on time).
	int now = lcd_dot_now();
	int at = std::max(end, now);
	cpu.lcdc = dot_unit(at) - now / 2;
	ppu.dot = at;
	ppu.m3end = end;
}

void stat_write(int value)
{
	uint8_t &stat = ram.hi[reg::STAT];
	// The monochrome console's STAT acts for a moment as if every
	// condition were enabled, the OAM scan's pulse left out.
	if (!cgb_console() && lcd_on())
		set_line(stat_level(0x78 & ~OAM_ENABLE), IF_STAT);
	int was = stat;
	stat = static_cast<uint8_t>((stat & 0x07) | (value & 0x78));
	stat_trigger();
	// Enabled before a visible line's pulse, the pulse gets its event.
	int pulse = pulse_dot(ram.hi[reg::LY]);
	if ((stat & ~was & OAM_ENABLE) && ppu.step == NEXT_LINE && ram.hi[reg::LY] < LCD_H &&
	    lcd_dot_now() <= pulse) {
		cpu.lcdc -= dot_unit(ppu.dot) - dot_unit(pulse);
		ppu.dot = pulse;
		ppu.step = OAM_PULSE;
	}
}

bool lcd_mid_frame()
{
	return ram.hi[reg::LY] > 0 && ram.hi[reg::LY] < LCD_H;
}

namespace
{
// Units to the next OAM scan pulse on lines 1-144.
int oam_pulse_reach()
{
	int ly = ram.hi[reg::LY];
	int pulse = pulse_dot(ly);
	int next = ppu.dot <= pulse ? pulse : pulse_dot(ly + 1) + LINE_DOTS;
	return cpu.lcdc + dot_unit(next) - dot_unit(ppu.dot);
}
} // namespace

int lcd_idle_reach(int ie)
{
	int ly = ram.hi[reg::LY];
	if (!lcd_on() || !lcd_mid_frame())
		return 0;
	// The first line start that can raise the STAT line, VBlank's at the
	// latest. With a mode-0 condition every line can; with LY at LYC the
	// line may already be up.
	int to = LCD_H;
	bool pulse = false;
	if (ie & IF_STAT) {
		int stat = ram.hi[reg::STAT];
		int lyc = ram.hi[reg::LYC];
		if ((stat & mode_enable[0]) || ((stat & LYC_ENABLE) && lyc == ly))
			return 0;
		if ((stat & LYC_ENABLE) && lyc > ly && lyc < to)
			to = lyc;
		pulse = stat & OAM_ENABLE;
	}
	// The next line begins at line_end(), and each after it lasts
	// LINE_DOTS / 2 units.
	int reach = (line_end() - lcd_dot_now()) / 2 + (to - ly - 1) * (LINE_DOTS / 2);
	return pulse ? std::min(reach, oam_pulse_reach()) : reach;
}

int lcd_run_reach()
{
	// The steps in between change only what a timed access sees, and every
	// such access brings the clocks, and the steps, up to date first; but a
	// flush applies a DMA over its whole span before the LCD's steps, which
	// read OAM and take the HBlank copies.
	if (hw.dmaleft || hw.dmawait || (hw.hdma & 0x80))
		return cpu.lcdc;
	return std::max(static_cast<int>(cpu.lcdc), lcd_idle_reach(ram.hi[reg::IE]));
}

int lcd_ly()
{
	int ly = ram.hi[reg::LY];
	return next_line_early() ? ly + 1 : ly;
}

int lcd_stat()
{
	int stat = ram.hi[reg::STAT];
	if (next_line_early())
		stat &= ~LYC_FLAG;
	return stat;
}

bool lcd_vram_open()
{
	if (!lcd_on())
		return true;
	// After the OAM scan the fetcher takes video RAM a little before the
	// mode bits show it (the first line after turning on has no scan).
	if (ppu.step == MODE3 && stat_mode() == 2)
		return lcd_dot_now() < MODE3_DOT - SCAN_END;
	return stat_mode() != 3;
}

int lcd_scan_row()
{
	if (!lcd_on())
		return -1;
	int d;
	if (next_line_early() && ram.hi[reg::LY] + 1 < LCD_H) {
		d = lcd_dot_now() - LINE_DOTS;
	} else {
		bool scanning =
		        ppu.step == MODE3 || ppu.step == LINE0_PULSE || ppu.step == LINE0_SCAN;
		if (ram.hi[reg::LY] >= LCD_H || !scanning || stat_mode() != 2)
			return -1;
		d = lcd_dot_now();
	}
	d += SCAN_OFF;
	return d >= 0 && d < MODE3_DOT ? d / 4 : -1;
}

bool lcd_vram_writable()
{
	return !lcd_on() || stat_mode() != 3;
}

bool lcd_oam_open()
{
	if (!lcd_on())
		return true;
	if (next_line_early())
		return ram.hi[reg::LY] + 1 >= LCD_H;
	return stat_mode() < 2 && ppu.step != FRAME_END;
}

bool lcd_oam_writable()
{
	// The scan shuts out writes only once the mode bits show it, and lets
	// them through again in its last dots.
	if (!lcd_on() || stat_mode() < 2)
		return true;
	return ppu.step == MODE3 && lcd_dot_now() >= MODE3_DOT - SCAN_END;
}

void lcdc_settle(bool had_dot)
{
	fifo_stop(); // a line under way is not part of a state
	if (!lcd_on()) {
		ram.hi[reg::LY] = 0;
		set_mode(0);
		ppu.drawn_now = 0;
		return;
	}
	if (had_dot) {
		// Older states end line 153 in one step, with LY at 0 and mode 1.
		if (ppu.step == NEXT_LINE && ram.hi[reg::LY] == 0 && stat_mode() == 1) {
			cpu.lcdc -= (LINE_DOTS - VBLANK_END) / 2;
			ppu.dot = VBLANK_END;
			ppu.step = VBLANK_LAST_DOTS;
		}
		lcd_mode3_resume();
		return;
	}
	// A state without the dot: the next event as the mode bits tell.
	switch (stat_mode()) {
	case 2:
		ppu.dot = MODE3_DOT;
		ppu.step = MODE3;
		break;
	case 3:
		ppu.dot = ppu.m3end = MODE3_DOT + MODE3_BASE;
		ppu.step = MODE0;
		break;
	default:
		if (ram.hi[reg::LY] == 0 && stat_mode() == 1) {
			ppu.dot = VBLANK_END; // line 153 after LY has gone to 0
			ppu.step = VBLANK_LAST_DOTS;
		} else {
			ppu.dot = line_end();
			ppu.step = NEXT_LINE;
		}
		break;
	}
	ppu.wintrig = ram.hi[reg::LY] < LCD_H && ram.hi[reg::WY] <= ram.hi[reg::LY];
	ppu.drawn = 0;
	ppu.oam_pulse = ppu.first_line = ppu.scan_dma = 0;
}
