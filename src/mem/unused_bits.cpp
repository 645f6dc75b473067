// Register bits that a program always reads as 1: unused bits, write-only
// bits and registers that do not exist.
#include "mem/mem.h"

#include <initializer_list>

namespace
{

struct reg_bits {
	uint8_t reg;
	uint8_t bits;
};

// Registers 0x00-0x7F on the monochrome console; unlisted ones read as
// stored.
constexpr std::array<uint8_t, 0x80> table(std::initializer_list<reg_bits> entries)
{
	std::array<uint8_t, 0x80> t{};
	for (const reg_bits &e : entries)
		t[e.reg] = e.bits;
	for (int r = 0x4C; r < 0x80; r++)
		t[r] = 0xFF;
	for (int r : {0x03, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x15, 0x1F, 0x27, 0x28, 0x29,
	              0x2A, 0x2B, 0x2C, 0x2D, 0x2E, 0x2F})
		t[r] = 0xFF;
	return t;
}

constexpr auto dmg_bits = table({
        {reg::P1, 0xC0},   {reg::SC, 0x7E},   {reg::TAC, 0xF8},  {reg::IF, 0xE0},
        {reg::NR10, 0x80}, {reg::NR11, 0x3F}, {reg::NR13, 0xFF}, {reg::NR14, 0xBF},
        {reg::NR21, 0x3F}, {reg::NR23, 0xFF}, {reg::NR24, 0xBF}, {reg::NR30, 0x7F},
        {reg::NR31, 0xFF}, {reg::NR32, 0x9F}, {reg::NR33, 0xFF}, {reg::NR34, 0xBF},
        {reg::NR41, 0xFF}, {reg::NR44, 0xBF}, {reg::NR52, 0x70}, {reg::STAT, 0x80},
});

// In colour mode the colour console's own registers, and its serial speed
// bit.
constexpr auto cgb_bits = [] {
	std::array<uint8_t, 0x80> t = dmg_bits;
	for (const reg_bits &e : {
	             reg_bits{reg::SC, 0x7C},   reg_bits{reg::KEY1, 0x7E},
	             reg_bits{reg::VBK, 0xFE},  reg_bits{reg::DMA1, 0xFF},
	             reg_bits{reg::DMA2, 0xFF}, reg_bits{reg::DMA3, 0xFF},
	             reg_bits{reg::DMA4, 0xFF}, reg_bits{reg::DMA5, 0x00},
	             reg_bits{reg::BCPS, 0x40}, reg_bits{reg::BCPD, 0x00},
	             reg_bits{reg::OCPS, 0x40}, reg_bits{reg::OCPD, 0x00},
	             reg_bits{reg::SVBK, 0xF8}, reg_bits{reg::FF72, 0x00},
	             reg_bits{reg::FF73, 0x00}, reg_bits{reg::FF74, 0x00},
	             reg_bits{reg::FF75, 0x8F}, reg_bits{0x76, 0x00},
	             reg_bits{0x77, 0x00},
	     })
		t[e.reg] = e.bits;
	return t;
}();

// A monochrome cartridge on the colour console: the monochrome registers,
// and what the locked colour registers show.
constexpr auto compat_bits = [] {
	std::array<uint8_t, 0x80> t = dmg_bits;
	t[reg::VBK] = 0xFE;
	t[reg::BCPS] = 0x40;
	t[reg::OCPS] = 0x40;
	t[reg::FF72] = 0x00;
	t[reg::FF73] = 0x00;
	t[reg::FF75] = 0x8F;
	t[0x76] = 0x00;
	t[0x77] = 0x00;
	return t;
}();

} // namespace

int ioreg_unused(int r)
{
	return (hw.cgb ? cgb_bits : hw.compat ? compat_bits : dmg_bits)[r & 0x7F];
}
