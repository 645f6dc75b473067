// Cartridge bank controllers: writes to 0x0000-0x7FFF select banks.
#include "mem/mem.h"

namespace
{

// Only a low nibble of 0x0A opens the cartridge RAM.
void enable_test(int v)
{
	mbc.enableram = (v & 0x0F) == 0x0A;
}

// A register that a loaded state did not hold.
constexpr int32_t UNSET = -1;

constexpr int nonzero_or_1(int x)
{
	return x ? x : 1;
}

// MBC1 and HuC1. The 5-bit register (0 counts as 1 before the bank is
// reduced to the ROM's size) gives the low bank bits; the 2-bit register
// gives bits 5-6 of the bank at 0x4000 and, in mode 1, the bank at 0x0000
// and the RAM bank. The multi-game wiring leaves out bit 4 of the first
// register and moves the second one down to bits 4-5.
void mbc1_banks()
{
	int low = mbc.bank1 & (mbc.multicart ? 0x0F : 0x1F);
	int high = (mbc.bank2 & 0x03) << (mbc.multicart ? 4 : 5);
	mbc.rombank = high | low;
	mbc.rom0bank = mbc.mode ? high : 0;
	mbc.rambank = mbc.mode ? mbc.bank2 & 0x03 : 0;
}

void mbc1_write(int a, int v)
{
	switch ((a >> 12) & 0xE) {
	case 0x0:
		enable_test(v);
		return;
	case 0x2:
		mbc.bank1 = nonzero_or_1(v & 0x1F);
		break;
	case 0x4:
		mbc.bank2 = v & 0x03;
		break;
	default:
		mbc.mode = v & 0x01;
		break;
	}
	mbc1_banks();
}

// MBC2 has its two registers in 0x0000-0x3FFF only and tells them apart by
// address bit 8.
void mbc2_write(int a, int v)
{
	if (a & 0x4000)
		return;
	if (a & 0x0100)
		mbc.rombank = nonzero_or_1(v & 0x0F);
	else
		enable_test(v);
}

// MBC3 and HuC3; bank register values 0x08-0x0C select a clock register.
void mbc3_write(int a, int v)
{
	switch ((a >> 12) & 0xE) {
	case 0x0:
		enable_test(v);
		break;
	case 0x2:
		mbc.rombank = nonzero_or_1(v & 0x7F);
		break;
	case 0x4:
		mbc.rambank = v & 0x03;
		rtc.sel = v & 0x0F;
		break;
	default:
		rtc_latch(v);
		break;
	}
}

// MBC5 with and without rumble: a 9-bit ROM bank in which 0 is bank 0; the
// rumble motor bit is not a bank bit.
void mbc5_write(int a, int v, bool rumble)
{
	switch ((a >> 12) & 0xF) {
	case 0x0:
	case 0x1:
		enable_test(v);
		break;
	case 0x2:
		mbc.rombank = (mbc.rombank & 0x100) | v;
		break;
	case 0x3:
		mbc.rombank = (mbc.rombank & 0xFF) | ((v & 0x01) << 8);
		break;
	case 0x4:
	case 0x5:
		mbc.rambank = v & (rumble ? 0x07 : 0x0F);
		if (rumble) {
			mbc.rumble = (v & 0x08) != 0;
			mbc.rumble_writes++;
			mbc.rumble_on += mbc.rumble;
		}
		break;
	default:
		break;
	}
}

// The cartridge has only as many address lines as its sizes need.
void reduce_banks()
{
	mbc.rombank &= mbc.romsize - 1;
	mbc.rom0bank &= mbc.romsize - 1;
	mbc.rambank &= mbc.ramsize - 1;
}

// What the page maps take from the controller.
std::array<int32_t, 5> mapped_banks()
{
	return {mbc.rom0bank, mbc.rombank, mbc.rambank, mbc.enableram, rtc.sel};
}

} // namespace

void mbc_write(int a, int v)
{
	const std::array<int32_t, 5> was = mapped_banks();
	a &= 0xFFFF;
	v &= 0xFF;
	switch (mbc.type) {
	case MBC_1:
	case MBC_HUC1:
		mbc1_write(a, v);
		break;
	case MBC_2:
		mbc2_write(a, v);
		break;
	case MBC_3:
	case MBC_HUC3:
		mbc3_write(a, v);
		break;
	case MBC_5:
	case MBC_5_RUMBLE:
		mbc5_write(a, v, mbc.type == MBC_5_RUMBLE);
		break;
	default:
		break;
	}
	reduce_banks();
	// Games write their bank registers often with the banks they hold, and
	// switch the bank at 0x4000 more often than any other.
	std::array<int32_t, 5> now = mapped_banks();
	if (now == was)
		return;
	now[1] = was[1];
	if (now == was)
		mem_update_rom_bank();
	else
		mem_updatemap();
}

void mbc_reset()
{
	mbc.rombank = 1;
	mbc.rom0bank = 0;
	mbc.rambank = 0;
	mbc.bank1 = 1;
	mbc.bank2 = 0;
	mbc.enableram = 0;
	mbc.rumble = mbc.rumble_writes = mbc.rumble_on = 0;
	reduce_banks();
	mem_updatemap();
}

void mbc_before_load()
{
	mbc.rom0bank = 0;
	mbc.bank1 = UNSET;
	mbc.bank2 = UNSET;
}

// A state without the MBC1 registers keeps the banks it holds until the
// next controller write.
void mbc_after_load()
{
	if (mbc.bank1 == UNSET)
		mbc.bank1 = nonzero_or_1(mbc.rombank & 0x1F);
	if (mbc.bank2 == UNSET)
		mbc.bank2 =
		        (mbc.mode ? mbc.rambank : mbc.rombank >> (mbc.multicart ? 4 : 5)) & 0x03;
}
