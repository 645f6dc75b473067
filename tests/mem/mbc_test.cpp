#include "mem_fixture.h"

#include <array>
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
        {"mbc1 mode 1 ram bank", 1, 32, 4, {{0x4000, 0x02}, {0x6000, 0x01}}, 1, 2, 0, 1},
        {"mbc1 mode 0 ram bank 0",
         1,
         32,
         4,
         {{0x6000, 0x01}, {0x4000, 0x02}, {0x6000, 0x00}},
         1,
         0,
         0,
         0},
        {"mbc1 ram bank masked", 1, 64, 2, {{0x6000, 0x01}, {0x4000, 0x03}}, 0x21, 1, 0, 1},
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
        {"mbc2 bit 8 set selects bank", 2, 16, 1, {{0x0100, 0x0A}}, 10, 0, 0, 0},
        {"mbc2 rom bank", 2, 16, 1, {{0x2100, 0x03}}, 3, 0, 0, 0},
        {"mbc2 0x2000 enables", 2, 16, 1, {{0x2100, 0x03}, {0x2000, 0x0A}}, 3, 0, 1, 0},
        {"mbc2 zero selects 1", 2, 16, 1, {{0x2100, 0x03}, {0x0100, 0x00}}, 1, 0, 0, 0},
        {"mbc2 bank masked", 2, 8, 1, {{0x3F00, 0x0F}}, 7, 0, 0, 0},
        {"mbc2 bank from 0x0000 region", 2, 16, 1, {{0x1100, 0x05}}, 5, 0, 0, 0},
        {"mbc2 nothing above 0x3FFF",
         2,
         16,
         1,
         {{0x4000, 0x0A}, {0x4100, 0x03}, {0x6100, 0x03}, {0x7E00, 0x0A}},
         1,
         0,
         0,
         0},
        {"mbc3 rom bank", 3, 128, 4, {{0x2000, 0x7F}}, 0x7F, 0, 0, 0},
        {"mbc3 zero selects 1", 3, 128, 4, {{0x2000, 0x80}}, 1, 0, 0, 0},
        {"mbc3 ram bank", 3, 128, 4, {{0x4000, 0x03}}, 1, 3, 0, 0},
        {"mbc3 clock select ram bank", 3, 128, 4, {{0x4000, 0x0B}}, 1, 3, 0, 0},
        {"huc3 as mbc3", 0xC3, 128, 4, {{0x0000, 0x0A}, {0x2000, 0x12}}, 0x12, 0, 1, 0},
        {"mbc5 bank 0", 5, 512, 16, {{0x2000, 0x00}}, 0, 0, 0, 0},
        {"mbc5 last of 8 MB", 5, 512, 16, {{0x2000, 0xFF}, {0x3000, 0xFF}}, 0x1FF, 0, 0, 0},
        {"mbc5 bit 8", 5, 512, 16, {{0x3000, 0x01}, {0x2000, 0x00}}, 0x100, 0, 0, 0},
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
		// The maps the writes left, the DMA's included, are those a full
		// rebuild makes.
		std::array<uint8_t, 2> dma{};
		mem_copy(dma.data(), 0x4000, 2);
		EXPECT_EQ(dma[0] | dma[1] << 8, c.rombank);
		const auto rmap = mbc.rmap;
		const auto wmap = mbc.wmap;
		mem_updatemap();
		EXPECT_EQ(mbc.rmap, rmap);
		EXPECT_EQ(mbc.wmap, wmap);
	}
}

// MBC1 on cartridges where the 2-bit register reaches the ROM beyond
// 512 KB: the banks at 0x0000 and 0x4000 and the RAM bank, seen through
// the bus.
TEST(MemMbc, Mbc1BankSelection)
{
	struct {
		const char *what;
		int romsize, ramsize;
		bool multicart;
		std::initializer_list<std::pair<int, int>> writes;
		int rom0bank, rombank, rambank;
	} cases[] = {
	        {"2 MB mode 0", 128, 4, false, {{0x2000, 0x12}, {0x4000, 0x03}}, 0, 0x72, 0},
	        {"2 MB mode 1",
	         128,
	         4,
	         false,
	         {{0x2000, 0x12}, {0x4000, 0x03}, {0x6000, 0x01}},
	         0x60,
	         0x72,
	         3},
	        {"2 MB 0x20 reads as 0x21",
	         128,
	         1,
	         false,
	         {{0x4000, 0x01}, {0x2000, 0x20}},
	         0,
	         0x21,
	         0},
	        {"1 MB mode 1 high bits reduced",
	         64,
	         1,
	         false,
	         {{0x6000, 0x01}, {0x4000, 0x03}},
	         0x20,
	         0x21,
	         0},
	        {"512 KB mode 1 bank 0 stays",
	         32,
	         4,
	         false,
	         {{0x6000, 0x01}, {0x4000, 0x01}},
	         0,
	         0x01,
	         1},
	        {"256 KB nonzero bank reduced to 0", 16, 1, false, {{0x2000, 0x10}}, 0, 0, 0},
	        {"256 KB 0x11 reduced to 1", 16, 1, false, {{0x2000, 0x11}}, 0, 1, 0},
	        {"64 KB 0x1E reduced to 2", 4, 1, false, {{0x2000, 0x1E}}, 0, 2, 0},
	        {"1 MB plain wiring", 64, 1, false, {{0x2000, 0x12}, {0x4000, 0x01}}, 0, 0x32, 0},
	        {"multicart bits shifted by 4",
	         64,
	         1,
	         true,
	         {{0x2000, 0x12}, {0x4000, 0x01}},
	         0,
	         0x12,
	         0},
	        {"multicart mode 1", 64, 1, true, {{0x4000, 0x02}, {0x6000, 0x01}}, 0x20, 0x21, 0},
	        {"multicart game's bank 0 at 0x4000",
	         64,
	         1,
	         true,
	         {{0x4000, 0x01}, {0x2000, 0x10}},
	         0,
	         0x10,
	         0},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		mem_machine(1, c.romsize, c.ramsize, false);
		mbc.multicart = c.multicart;
		mem_write(0x0000, 0x0A);
		for (auto [a, v] : c.writes)
			mem_write(a, v);
		EXPECT_EQ(mbc.rom0bank, c.rom0bank);
		EXPECT_EQ(mbc.rombank, c.rombank);
		EXPECT_EQ(mbc.rambank, c.rambank);
		EXPECT_EQ(mem_read(0x0000), c.rom0bank & 0xFF);
		EXPECT_EQ(mem_fetch(0x0000), c.rom0bank & 0xFF);
		EXPECT_EQ(mem_fetch(0x4000), c.rombank);
		EXPECT_EQ(mem_fetch(0xA000), 0x50 + c.rambank);
	}
}

// MBC2's RAM is 512 half-bytes: the upper half reads as 1s, and the 512
// repeat through 0xA000-0xBFFF.
TEST(MemMbc, Mbc2HalfByteRam)
{
	mem_machine(2, 16, 1, false);
	mem_write(0xA000, 0x12);
	EXPECT_EQ(mem_read(0xA000), 0xFF) << "disabled";
	mem_write(0x0000, 0x0A);
	mem_write(0xA000, 0x12);
	mem_write(0xA1FF, 0xC7);
	EXPECT_EQ(mem_read(0xA000), 0xF2);
	EXPECT_EQ(mem_fetch(0xA000), 0xF2);
	EXPECT_EQ(mem_read(0xA200), 0xF2);
	EXPECT_EQ(mem_read(0xBE00), 0xF2);
	EXPECT_EQ(mem_read(0xBFFF), 0xF7);
	mem_write(0xB5FF, 0x03);
	EXPECT_EQ(mem_read(0xA1FF), 0xF3);
	EXPECT_EQ(ram.sbank[0x1FF], 0x03);
	EXPECT_EQ(ram.sbank[0x200], 0x00);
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
