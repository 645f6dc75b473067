// The machine at the first instruction, as the console's start-up program
// leaves it, seen by a program at 0x0100.
#include "cpu/cpu.h"
#include "mem/mem.h"
#include "sound/sound.h"
#include "support/rom_builder.h"
#include "video/video.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

// The resets in the order of a machine reset.
void power_on(const std::vector<uint8_t> &image)
{
	ram = {};
	rom = {};
	mbc = {};
	hw = {};
	rom.bank = image;
	ram.sbank.assign(8192, 0xFF);
	mbc.romsize = static_cast<int32_t>(image.size() / 16384);
	mbc.ramsize = 1;
	hw_reset();
	lcd_reset();
	cpu_reset();
	mbc_reset();
	sound_reset();
}

} // namespace

// The LCD is in the last line of a frame, where LY already reads 0: line
// 0 begins 15 machine cycles after the first instruction (the nop at
// 0x0100) begins, line 1 one line (114 cycles) later.
TEST(CpuStartup, LcdInTheLastLineOfAFrame)
{
	struct {
		int cycle; // of the read, from the nop at 0x0100
		int reg;
		int value;
	} const table[] = {
	        {13, 0x41, 0x85}, // VBlank, LY = LYC
	        {15, 0x41, 0x86}, // line 0's OAM scan
	        {34, 0x41, 0x86}, //
	        {35, 0x41, 0x87}, // mode 3, 80 dots into the line
	        {127, 0x44, 0},   //
	        {128, 0x44, 1},   // LY reads 1 4 dots before line 1
	        {129, 0x41, 0x82},
	};
	for (const auto &row : table) {
		// "nop; jp $0150" takes 5 cycles, the read is the 4th of ld a,(nn).
		int nops = row.cycle - 8;
		std::vector<uint8_t> image =
		        rom_builder()
		                .code("ds " + std::to_string(nops) + "\nld a,($FF" +
		                      (row.reg == 0x41 ? "41" : "44") + ")\nstop: jr stop")
		                .build();
		power_on(image);
		cpu_emulate(1000);
		EXPECT_EQ(cpu.AF >> 8, row.value)
		        << "register " << row.reg << " at cycle " << row.cycle;
	}
	EXPECT_EQ(ram.hi[reg::IF] & IF_VBLANK, IF_VBLANK) << "the VBlank request is pending";
}
