// A machine with a cartridge image built in memory, for the bus tests.
#pragma once

#include "cpu/cpu.h"
#include "mem/mem.h"
#include "video/video.h"

#include <gtest/gtest.h>

// Every ROM bank starts with its number (low byte, high byte); every RAM
// bank with 0x50 + its number.
inline void mem_machine(int type, int romsize, int ramsize, bool cgb)
{
	ram = {};
	rom = {};
	mbc = {};
	hw = {};
	rtc = {};
	cpu = {};
	lcd = {};
	rom.bank.assign(static_cast<size_t>(romsize) * 0x4000, 0);
	for (int b = 0; b < romsize; b++) {
		rom.bank[b * 0x4000] = static_cast<uint8_t>(b);
		rom.bank[b * 0x4000 + 1] = static_cast<uint8_t>(b >> 8);
	}
	ram.sbank.assign(static_cast<size_t>(ramsize) * 0x2000, 0);
	for (int b = 0; b < ramsize; b++)
		ram.sbank[b * 0x2000] = static_cast<uint8_t>(0x50 + b);
	mbc.type = type;
	mbc.romsize = romsize;
	mbc.ramsize = ramsize;
	hw.cgb = cgb;
	hw_reset();
	mbc_reset();
}

// A colour machine with MBC5, 8 ROM banks and 4 RAM banks.
class MemTest : public ::testing::Test
{
      protected:
	void SetUp() override { mem_machine(5, 8, 4, true); }
};
