#include "mem_fixture.h"

#include <initializer_list>
#include <utility>

namespace
{

struct mbc_case {
	const char *what;
	int type, romsize, ramsize;
	std::initializer_list<std::pair<int, int>> writes; // address, value
	int rombank, rambank, enableram, mode;
};

const mbc_case mbc_cases[] = {
        {"mbc1 zero selects 1", 1, 64, 4, {{0x2000, 0x00}}, 1, 0, 0, 0},
        {"mbc1 low bits zero", 1, 64, 4, {{0x2000, 0x20}}, 1, 0, 0, 0},
        {"mbc1 upper bits mode 0", 1, 64, 4, {{0x2000, 0x20}, {0x4000, 0x01}}, 0x21, 0, 0, 0},
        {"mbc1 mode 1 ram bank",
         1,
         64,
         4,
         {{0x2000, 0x01}, {0x4000, 0x01}, {0x6000, 0x01}, {0x4000, 0x02}},
         0x21,
         2,
         0,
         1},
        {"mbc1 ram bank masked", 1, 64, 2, {{0x6000, 0x01}, {0x4000, 0x03}}, 1, 1, 0, 1},
        {"mbc1 32 banks masks bit 5", 1, 32, 1, {{0x2000, 0x01}, {0x4000, 0x01}}, 0x01, 0, 0, 0},
        {"mbc1 mode change moves nothing",
         1,
         64,
         4,
         {{0x4000, 0x01}, {0x6000, 0x01}, {0x6000, 0x00}},
         0x21,
         0,
         0,
         0},
        {"huc1 as mbc1", 0xC1, 64, 4, {{0x0000, 0x0A}, {0x2000, 0x05}}, 5, 0, 1, 0},
        {"mbc1 enable nibble", 1, 4, 1, {{0x1FFF, 0xFA}}, 1, 0, 1, 0},
        {"mbc1 enable then 0x0B", 1, 4, 1, {{0x0000, 0x0A}, {0x0000, 0x0B}}, 1, 0, 0, 0},
        {"mbc2 enable bit 8 clear", 2, 16, 1, {{0x0000, 0x0A}}, 1, 0, 1, 0},
        {"mbc2 bit 8 set no enable", 2, 16, 1, {{0x0100, 0x0A}}, 1, 0, 0, 0},
        {"mbc2 rom bank", 2, 16, 1, {{0x2100, 0x03}}, 3, 0, 0, 0},
        {"mbc2 0x2000 enables", 2, 16, 1, {{0x2100, 0x03}, {0x2000, 0x0A}}, 3, 0, 1, 0},
        {"mbc2 bank 0", 2, 16, 1, {{0x2100, 0x00}}, 0, 0, 0, 0},
        {"mbc2 bank masked", 2, 8, 1, {{0x3F00, 0x0F}}, 7, 0, 0, 0},
        {"mbc2 other bit 8 addresses", 2, 16, 1, {{0x4100, 0x0A}, {0x6100, 0x03}}, 1, 0, 0, 0},
        {"mbc3 rom bank", 3, 128, 4, {{0x2000, 0x7F}}, 0x7F, 0, 0, 0},
        {"mbc3 zero selects 1", 3, 128, 4, {{0x2000, 0x80}}, 1, 0, 0, 0},
        {"mbc3 ram bank", 3, 128, 4, {{0x4000, 0x03}}, 1, 3, 0, 0},
        {"mbc3 clock select ram bank", 3, 128, 4, {{0x4000, 0x0B}}, 1, 3, 0, 0},
        {"huc3 as mbc3", 0xC3, 128, 4, {{0x0000, 0x0A}, {0x2000, 0x12}}, 0x12, 0, 1, 0},
        {"mbc5 zero selects 1", 5, 512, 16, {{0x2000, 0x00}}, 1, 0, 0, 0},
        {"mbc5 bit 8", 5, 512, 16, {{0x3000, 0x01}, {0x2000, 0x00}}, 0x101, 0, 0, 0},
        {"mbc5 bit 8 masked", 5, 256, 16, {{0x3000, 0x01}, {0x2000, 0x07}}, 0x07, 0, 0, 0},
        {"mbc5 low byte kept", 5, 512, 16, {{0x2FFF, 0x42}, {0x3000, 0x01}}, 0x142, 0, 0, 0},
        {"mbc5 ram bank", 5, 512, 16, {{0x4000, 0x0F}}, 1, 15, 0, 0},
        {"mbc5 0x6000 nothing", 5, 512, 16, {{0x6000, 0x0F}}, 1, 0, 0, 0},
        {"rumble drops motor bit", 15, 512, 16, {{0x4000, 0x0F}}, 1, 7, 0, 0},
        {"rumble then masked", 15, 512, 4, {{0x4000, 0x0F}}, 1, 3, 0, 0},
        {"no controller", 0, 2, 1, {{0x0000, 0x0A}, {0x2000, 0x05}}, 1, 0, 0, 0},
};

} // namespace

TEST(MemMbc, ControllerWrites)
{
	for (const auto &c : mbc_cases) {
		SCOPED_TRACE(c.what);
		mem_machine(c.type, c.romsize, c.ramsize, false);
		for (auto [a, v] : c.writes)
			mem_write(a, v);
		EXPECT_EQ(mbc.rombank, c.rombank);
		EXPECT_EQ(mbc.rambank, c.rambank);
		EXPECT_EQ(mbc.enableram, c.enableram);
		EXPECT_EQ(mbc.mode, c.mode);
		EXPECT_EQ(mem_fetch(0x4000) | mem_fetch(0x4001) << 8, c.rombank);
	}
}

TEST(MemMbc, Mbc2BankZeroMapsBankZero)
{
	mem_machine(2, 16, 1, false);
	rom.bank[0x2000] = 0x99;
	mem_write(0x2100, 0x00);
	EXPECT_EQ(mem_fetch(0x6000), 0x99);
}

TEST(MemMbc, Mbc3ClockSelection)
{
	mem_machine(3, 8, 4, false);
	mem_write(0x0000, 0x0A);
	mem_write(0x4000, 0x08);
	EXPECT_EQ(rtc.sel, 0x08);
	EXPECT_EQ(mbc.rmap[0xA], nullptr);
	mem_write(0x4000, 0x00);
	EXPECT_EQ(rtc.sel, 0x00);
	EXPECT_EQ(mbc.rambank, 0);
	EXPECT_EQ(mem_fetch(0xA000), 0x50);
}

TEST(MemMbc, Mbc3LatchRegister)
{
	mem_machine(3, 8, 4, false);
	rtc.s = 33;
	mem_write(0x6000, 0x00);
	mem_write(0x7FFF, 0x01);
	EXPECT_EQ(rtc.latch, 0x01);
	EXPECT_EQ(rtc.regs[0], 33);
}

TEST(MemMbc, ResetKeepsModeAndSizes)
{
	mem_machine(1, 64, 4, false);
	mem_write(0x0000, 0x0A);
	mem_write(0x2000, 0x07);
	mem_write(0x6000, 0x01);
	mem_write(0x4000, 0x02);
	mbc.batt = 1;
	mbc_reset();
	EXPECT_EQ(mbc.rombank, 1);
	EXPECT_EQ(mbc.rambank, 0);
	EXPECT_EQ(mbc.enableram, 0);
	EXPECT_EQ(mbc.mode, 1);
	EXPECT_EQ(mbc.type, 1);
	EXPECT_EQ(mbc.romsize, 64);
	EXPECT_EQ(mbc.ramsize, 4);
	EXPECT_EQ(mbc.batt, 1);
	EXPECT_EQ(mem_fetch(0x4000), 1);
	EXPECT_EQ(mbc.rmap[0xA], nullptr);
}
