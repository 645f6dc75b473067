// Where a warning happened: banks, and the start of the instruction
// making an access, found from its bytes.
#include "diag/diag.h"

#include "cpu/cpu.h"
#include "cpu/cpu_tables.h"
#include "mem/mem.h"
#include "video/video.h"

namespace
{

int wram_bank()
{
	int n = ram.hi[reg::SVBK] & 7;
	return n ? n : 1;
}

int rom_byte(int bank, int addr)
{
	size_t off = static_cast<size_t>(bank) * 0x4000 + (addr & 0x3FFF);
	return bank >= 0 && off < rom.bank.size() ? rom.bank[off] : 0xFF;
}

// RET cc, POP, CALL cc, PUSH, RST, RET, RETI and CALL.
bool uses_stack(int op)
{
	if (op < 0xC0)
		return false;
	switch (op & 7) {
	case 0:
	case 4:
		return op < 0xE0;
	case 1:
		return !(op & 8) || op == 0xC9 || op == 0xD9;
	case 5:
		return !(op & 8) || op == 0xCD;
	case 7:
		return true;
	default:
		return false;
	}
}

// Whether the instruction op, b1, b2 accesses addr, with the registers as
// the processor holds them during that access (HL already stepped by
// (HL+) and (HL-), SP already lowered by a push).
bool accesses(int op, int b1, int b2, int addr)
{
	const int hl = cpu.HL, sp = cpu.SP;
	const bool stack = addr == sp || addr == ((sp + 1) & 0xFFFF);
	switch (op) {
	case 0x02:
	case 0x0A:
		return addr == cpu.BC;
	case 0x12:
	case 0x1A:
		return addr == cpu.DE;
	case 0x22:
	case 0x2A:
		return addr == ((hl - 1) & 0xFFFF);
	case 0x32:
	case 0x3A:
		return addr == ((hl + 1) & 0xFFFF);
	case 0x34:
	case 0x35:
	case 0x36:
		return addr == hl;
	case 0x08:
		return addr == (b1 | b2 << 8) || addr == (((b1 | b2 << 8) + 1) & 0xFFFF);
	case 0xEA:
	case 0xFA:
		return addr == (b1 | b2 << 8);
	case 0xE0:
	case 0xF0:
		return addr == (0xFF00 | b1);
	case 0xE2:
	case 0xF2:
		return addr == (0xFF00 | (cpu.BC & 0xFF));
	case 0xCB:
		return (b1 & 7) == 6 && addr == hl;
	default:
		break;
	}
	if (uses_stack(op))
		return stack;
	// LD r,(HL), LD (HL),r and the arithmetic on (HL).
	bool on_hl = (op >= 0x40 && op < 0xC0 && op != 0x76) &&
	             ((op & 7) == 6 || (op >= 0x70 && op < 0x78));
	return on_hl && addr == hl;
}

} // namespace

int diag_bank(int addr)
{
	addr &= 0xFFFF;
	if (addr < 0x4000)
		return mbc.rom0bank;
	if (addr < 0x8000)
		return mbc.rombank;
	if (addr < 0xA000)
		return ram.hi[reg::VBK] & 1;
	if (addr < 0xC000)
		return mbc.rambank;
	if (addr >= 0xD000 && addr < 0xE000)
		return wram_bank();
	return 0;
}

int diag_peek(int addr)
{
	addr &= 0xFFFF;
	if (addr < 0x8000)
		return rom_byte(diag_bank(addr), addr);
	if (addr < 0xA000)
		return lcd.vram[(ram.hi[reg::VBK] & 1) * 0x2000 + (addr & 0x1FFF)];
	if (addr < 0xC000) {
		size_t off = static_cast<size_t>(mbc.rambank) * 0x2000 + (addr & 0x1FFF);
		return mbc.rambank >= 0 && off < ram.sbank.size() ? ram.sbank[off] : 0xFF;
	}
	if (addr < 0xFE00) {
		int a = addr & 0x1FFF;
		return ram.ibank[a < 0x1000 ? 0 : wram_bank()][a & 0xFFF];
	}
	if (addr < 0xFEA0)
		return lcd.oam[addr & 0xFF];
	if (addr >= 0xFF80)
		return ram.hi[addr & 0xFF];
	return 0xFF;
}

// PC has moved past every byte the instruction fetched when it makes its
// accesses; of the starts one to three bytes back, the one whose
// instruction is that long and accesses addr is it. An access that is none
// of these is the fetch of code at addr itself.
int diag_instruction_start(int addr)
{
	const int after = cpu.PC;
	for (int n = 1; n <= 3; n++) {
		int start = (after - n) & 0xFFFF;
		int op = diag_peek(start);
		if (sm83::op_lengths[op] == n &&
		    accesses(op, diag_peek(start + 1), diag_peek(start + 2), addr & 0xFFFF))
			return start;
	}
	if (addr >= 0 && ((after - addr) & 0xFFFF) <= 3)
		return addr;
	return after;
}
