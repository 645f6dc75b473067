// Power-on values of the processor: what the console's start-up program
// leaves at 0x0100.
#include "cpu/cpu.h"
#include "mem/mem.h"
#include "video/video.h"

cpu_state cpu;

namespace
{

constexpr size_t HEADER_CHECKSUM = 0x14D;
constexpr int FLAG_Z = 0x80, FLAG_H = 0x20, FLAG_C = 0x10;

// The monochrome program ends with the header check: H and C stay set
// from its last subtraction unless the checksum byte is 0.
uint16_t dmg_af()
{
	bool zero = rom.bank.size() > HEADER_CHECKSUM && rom.bank[HEADER_CHECKSUM] == 0;
	return static_cast<uint16_t>(0x0100 | FLAG_Z | (zero ? 0 : FLAG_H | FLAG_C));
}

} // namespace

void cpu_reset()
{
	cpu.PC = 0x0100;
	cpu.SP = 0xFFFE;
	if (hw.cgb) {
		cpu.AF = 0x1100 | FLAG_Z;
		cpu.BC = 0x0000;
		cpu.DE = 0xFF56;
		cpu.HL = 0x000D;
	} else if (hw.compat) {
		// B holds the title's sum when the program colours by title; HL
		// where it left off drawing the logo's map.
		int b = compat_licensed(rom.bank) ? compat_title_sum(rom.bank) : 0;
		cpu.AF = 0x1100 | FLAG_Z;
		cpu.BC = static_cast<uint16_t>(b << 8);
		cpu.DE = 0x0008;
		cpu.HL = compat_logo_kept() ? 0x991A : 0x007C;
	} else {
		cpu.AF = dmg_af();
		cpu.BC = 0x0013;
		cpu.DE = 0x00D8;
		cpu.HL = 0x014D;
	}
	// The later handheld's program ends with INC B: B one higher, Z, N and
	// H clear, C kept.
	if (hw.gba) {
		cpu.BC = static_cast<uint16_t>(cpu.BC + 0x0100);
		cpu.AF = static_cast<uint16_t>(cpu.AF & 0xFF10);
	}
	cpu.IME = 0;
	cpu.ima = 0;
	cpu.spd = 0;
	cpu.halt = 0;
	// The divider counter as the start-up program leaves it: the monochrome
	// console's, and the colour console's on its way to the compatibility
	// mode with no key held (mooneye's boot_div-cgbABCDE has it to the
	// cycle).
	int counter = hw.cgb ? 0 : hw.compat ? 0x2678 : 0xABCC;
	ram.hi[reg::DIV] = static_cast<uint8_t>(counter >> 8);
	cpu.div = counter & 0xFF;
	cpu.reload = 0;
	// 100 machine cycles into line 153, LY reading 0: line 0 begins 15
	// cycles on, the line's last 4 dots a cycle before.
	cpu.lcdc = 28;
}
