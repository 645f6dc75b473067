// Cartridge bank controllers: writes to 0x0000-0x7FFF select banks.
#include "mem/mem.h"

namespace
{

// Only a low nibble of 0x0A opens the cartridge RAM.
void enable_test(int v)
{
	mbc.enableram = (v & 0x0F) == 0x0A;
}

constexpr int nonzero_or_1(int x)
{
	return x ? x : 1;
}

// MBC1 and HuC1.
void mbc1_write(int a, int v)
{
	switch ((a >> 12) & 0xE) {
	case 0x0:
		enable_test(v);
		break;
	case 0x2:
		mbc.rombank = (mbc.rombank & 0x60) | nonzero_or_1(v & 0x1F);
		break;
	case 0x4:
		if (mbc.mode)
			mbc.rambank = v & 0x03;
		else
			mbc.rombank = (mbc.rombank & 0x1F) | ((v & 0x03) << 5);
		break;
	default:
		mbc.mode = v & 0x01;
		break;
	}
}

// MBC2 decodes address bit 8 rather than the region.
void mbc2_write(int a, int v)
{
	if (!(a & 0x0100))
		enable_test(v);
	else if ((a & 0xE100) == 0x2100)
		mbc.rombank = v & 0x0F;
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

// MBC5 with and without rumble; the rumble motor bit is not a bank bit.
void mbc5_write(int a, int v, bool rumble)
{
	switch ((a >> 12) & 0xF) {
	case 0x0:
	case 0x1:
		enable_test(v);
		break;
	case 0x2:
		mbc.rombank = (mbc.rombank & 0x100) | nonzero_or_1(v);
		break;
	case 0x3:
		mbc.rombank = (mbc.rombank & 0xFF) | ((v & 0x01) << 8);
		break;
	case 0x4:
	case 0x5:
		mbc.rambank = v & (rumble ? 0x07 : 0x0F);
		break;
	default:
		break;
	}
}

} // namespace

void mbc_write(int a, int v)
{
	a &= 0xFFFF;
	v &= 0xFF;
	switch (mbc.type) {
	case 1:
	case 0xC1:
		mbc1_write(a, v);
		break;
	case 2:
		mbc2_write(a, v);
		break;
	case 3:
	case 0xC3:
		mbc3_write(a, v);
		break;
	case 5:
	case 15:
		mbc5_write(a, v, mbc.type == 15);
		break;
	default:
		break;
	}
	mbc.rombank &= mbc.romsize - 1;
	mbc.rambank &= mbc.ramsize - 1;
	mem_updatemap();
}

void mbc_reset()
{
	mbc.rombank = 1;
	mbc.rambank = 0;
	mbc.enableram = 0;
	mem_updatemap();
}
