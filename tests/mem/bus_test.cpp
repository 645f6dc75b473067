#include "mem_fixture.h"

using MemBus = MemTest;

TEST_F(MemBus, EchoAreaIsWorkRam)
{
	struct {
		int svbk, write, read;
	} cases[] = {
	        {1, 0xE123, 0xC123}, {1, 0xC456, 0xE456}, {1, 0xF123, 0xD123},
	        {3, 0xD9AB, 0xF9AB}, {5, 0xFDFF, 0xDDFF},
	};
	for (auto c : cases) {
		SCOPED_TRACE(c.write);
		mem_write(0xFF70, c.svbk);
		mem_write(c.write, 0x5A);
		EXPECT_EQ(mem_read(c.read), 0x5A);
		EXPECT_EQ(mem_fetch(c.read), 0x5A);
		mem_store(c.read, 0xA5);
		EXPECT_EQ(mem_read(c.write), 0xA5);
	}
	EXPECT_EQ(ram.ibank[0][0x123], 0xA5);
	EXPECT_EQ(ram.ibank[1][0x123], 0xA5);
	EXPECT_EQ(ram.ibank[3][0x9AB], 0xA5);
	EXPECT_EQ(ram.ibank[5][0xDFF], 0xA5);
}

TEST_F(MemBus, SvbkSelectsBankAtD000)
{
	struct {
		int svbk, bank;
	} cases[] = {{0, 1}, {1, 1}, {5, 5}, {7, 7}, {0x0A, 2}};
	for (int b = 0; b < 8; b++)
		ram.ibank[b][0x10] = static_cast<uint8_t>(0xB0 + b);
	for (auto c : cases) {
		SCOPED_TRACE(c.svbk);
		mem_write(0xFF70, c.svbk);
		EXPECT_EQ(mem_read(0xD010), 0xB0 + c.bank);
		EXPECT_EQ(mem_fetch(0xD010), 0xB0 + c.bank);
		EXPECT_EQ(mem_read(0xC010), 0xB0);
	}
}

TEST(MemBusCart, DisabledRamReadsFixedValueAndDropsWrites)
{
	struct {
		int type, value;
	} cases[] = {{1, 0xFF}, {3, 0xFF}, {5, 0xFF}, {0xC3, 0x01}};
	for (auto c : cases) {
		SCOPED_TRACE(c.type);
		mem_machine(c.type, 4, 1, false);
		EXPECT_EQ(mbc.rmap[0xA], nullptr);
		EXPECT_EQ(mbc.wmap[0xB], nullptr);
		EXPECT_EQ(mem_fetch(0xA000), c.value);
		EXPECT_EQ(mem_read(0xBFFF), c.value);
		mem_store(0xA001, 0x77);
		EXPECT_EQ(ram.sbank[1], 0);

		mem_write(0x0000, 0x0A);
		EXPECT_EQ(mem_fetch(0xA000), 0x50);
		mem_store(0xA001, 0x77);
		EXPECT_EQ(ram.sbank[1], 0x77);
	}
}

TEST(MemBusCart, ClockRegisterReplacesRamWindow)
{
	mem_machine(3, 4, 4, false);
	mem_write(0x0000, 0x0A);
	rtc.regs = {10, 20, 3, 44, 0x41, 0xFF, 0xFF, 0xFF};
	struct {
		int sel, value;
	} cases[] = {{0x08, 10}, {0x09, 20}, {0x0A, 3}, {0x0B, 44}, {0x0C, 0x41}};
	for (auto c : cases) {
		SCOPED_TRACE(c.sel);
		mem_write(0x4000, c.sel);
		EXPECT_EQ(rtc.sel, c.sel);
		EXPECT_EQ(mbc.rmap[0xA], nullptr);
		EXPECT_EQ(mbc.wmap[0xA], nullptr);
		EXPECT_EQ(mem_fetch(0xA000), c.value);
		EXPECT_EQ(mem_read(0xB123), c.value);
	}
	mem_write(0x4000, 0x08);
	mem_store(0xA000, 75);
	EXPECT_EQ(rtc.s, 15);
	EXPECT_EQ(ram.sbank[0], 0x50);

	mem_write(0x4000, 0x00);
	EXPECT_NE(mbc.rmap[0xA], nullptr);
	EXPECT_EQ(mem_fetch(0xA000), 0x50);
}

TEST_F(MemBus, UnusableAreaAfterOam)
{
	mem_write(0xFE9F, 0x12);
	EXPECT_EQ(lcd.oam[0x9F], 0x12);
	EXPECT_EQ(mem_read(0xFE9F), 0x12);
	mem_write(0xFEA0, 0x34);
	mem_write(0xFEFF, 0x34);
	EXPECT_EQ(lcd.oam[0xA0], 0);
	EXPECT_EQ(lcd.oam[0xFF], 0);
	EXPECT_EQ(mem_read(0xFEA0), 0xFF);
	EXPECT_EQ(mem_fetch(0xFEFF), 0xFF);
}

TEST_F(MemBus, HighRamAndInterruptEnable)
{
	mem_write(0xFF80, 0xFF);
	mem_write(0xFFFE, 0xE7);
	mem_write(0xFFFF, 0xFF);
	EXPECT_EQ(mem_read(0xFF80), 0xFF);
	EXPECT_EQ(mem_read(0xFFFE), 0xE7);
	EXPECT_EQ(mem_read(0xFFFF), 0xFF); // IE keeps all eight bits
	EXPECT_EQ(ram.hi[0xFF], 0xFF);
	mem_write(0xFFFF, 0xA0);
	EXPECT_EQ(mem_read(0xFFFF), 0xA0);
}

TEST_F(MemBus, RomBankSwitchMovesPageMap)
{
	EXPECT_EQ(mem_fetch(0x0000), 0);
	EXPECT_EQ(mem_fetch(0x4000), 1);
	mem_write(0x2000, 6);
	EXPECT_EQ(mem_fetch(0x4000), 6);
	EXPECT_EQ(mbc.rmap[7], rom.bank.data() + 6 * 0x4000 + 0x3000);
	EXPECT_EQ(mem_read(0x4000), 6);
	EXPECT_EQ(mbc.wmap[4], nullptr);
}

TEST_F(MemBus, VideoRamPageIsReadOnlyInMap)
{
	lcd.vram[0x0123] = 0x11;
	lcd.vram[0x2123] = 0x22;
	EXPECT_EQ(mem_fetch(0x8123), 0x11);
	mem_write(0xFF4F, 1);
	EXPECT_EQ(mem_fetch(0x8123), 0x22);
	EXPECT_EQ(mem_read(0x8123), 0x22);
	EXPECT_EQ(mbc.wmap[8], nullptr);
	EXPECT_EQ(mbc.wmap[9], nullptr);
	EXPECT_EQ(mbc.rmap[15], nullptr);
}

// A save state can hold banks beyond the cartridge, and the cartridge RAM
// may not be allocated yet: nothing may be reached outside the images.
TEST(MemBusSafety, OutOfRangeBanks)
{
	struct {
		const char *what;
		int rombank, rambank;
		size_t romlen, ramlen;
		bool rom_gone, ram_gone;
	} cases[] = {
	        {"rom bank == romsize", 8, 0, 8 * 0x4000, 4 * 0x2000, true, false},
	        {"rom bank negative", -1, 0, 8 * 0x4000, 4 * 0x2000, true, false},
	        {"rom image short", 5, 0, 4 * 0x4000, 4 * 0x2000, true, false},
	        {"ram bank == ramsize", 1, 4, 8 * 0x4000, 4 * 0x2000, false, true},
	        {"ram bank negative", 1, -3, 8 * 0x4000, 4 * 0x2000, false, true},
	        {"ram not allocated", 1, 0, 8 * 0x4000, 0, false, true},
	        {"ram image short", 1, 2, 8 * 0x4000, 0x2000, false, true},
	};
	for (auto c : cases) {
		SCOPED_TRACE(c.what);
		mem_machine(5, 8, 4, false);
		mem_write(0x0000, 0x0A);
		rom.bank.resize(c.romlen);
		ram.sbank.resize(c.ramlen);
		std::vector<uint8_t> before = ram.sbank;
		mbc.rombank = c.rombank;
		mbc.rambank = c.rambank;
		mem_updatemap();
		for (int a : {0x4000, 0x5FFF, 0x6000, 0x7FFF}) {
			EXPECT_EQ(mbc.rmap[a >> 12] == nullptr, c.rom_gone);
			if (c.rom_gone) {
				EXPECT_EQ(mem_fetch(a), 0xFF);
			}
		}
		for (int a : {0xA000, 0xAFFF, 0xB000, 0xBFFF}) {
			EXPECT_EQ(mbc.rmap[a >> 12] == nullptr, c.ram_gone);
			EXPECT_EQ(mbc.wmap[a >> 12] == nullptr, c.ram_gone);
			if (!c.ram_gone)
				continue;
			EXPECT_EQ(mem_fetch(a), 0xFF);
			mem_store(a, 0x33);
		}
		EXPECT_EQ(ram.sbank, before);
	}
}

TEST(MemBusSafety, ImageEndingInsidePage)
{
	mem_machine(5, 2, 1, false);
	mem_write(0x0000, 0x0A);
	rom.bank.resize(0x5800);
	ram.sbank.resize(0x1800);
	mem_updatemap();
	EXPECT_NE(mbc.rmap[4], nullptr);
	EXPECT_EQ(mbc.rmap[5], nullptr);
	EXPECT_EQ(mem_fetch(0x4000), 1);
	EXPECT_EQ(mem_fetch(0x57FF), 0);
	EXPECT_EQ(mem_fetch(0x5800), 0xFF);
	EXPECT_EQ(mem_fetch(0x7FFF), 0xFF);
	EXPECT_NE(mbc.rmap[0xA], nullptr);
	EXPECT_EQ(mbc.wmap[0xB], nullptr);
	mem_store(0xB7FF, 0x44);
	mem_store(0xB800, 0x44);
	EXPECT_EQ(ram.sbank[0x17FF], 0x44);
	EXPECT_EQ(mem_fetch(0xB800), 0xFF);
}

TEST(MemBusSafety, EmptyRomReadsFF)
{
	mem_machine(0, 2, 1, false);
	rom.bank.clear();
	mem_updatemap();
	for (int a : {0x0000, 0x3FFF, 0x4000, 0x7FFF}) {
		EXPECT_EQ(mbc.rmap[a >> 12], nullptr);
		EXPECT_EQ(mem_fetch(a), 0xFF);
	}
}

// A DMA-style copy takes each byte from its own page: work RAM bank 0 then
// the SVBK bank, and past video RAM the disabled cartridge RAM's 0xFF.
TEST_F(MemBus, CopyAcrossPagesReadsEachPage)
{
	mem_write(0xFF70, 3);
	for (int i = 0; i < 8; i++) {
		ram.ibank[0][0xFF8 + i] = static_cast<uint8_t>(0x10 + i);
		ram.ibank[3][i] = static_cast<uint8_t>(0x30 + i);
		lcd.vram[0x1FF8 + i] = static_cast<uint8_t>(0x90 + i);
	}
	std::array<uint8_t, 16> got{};
	mem_copy(got.data(), 0xCFF8, 16);
	EXPECT_EQ(got, (std::array<uint8_t, 16>{0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17,
	                                        0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37}));
	mem_copy(got.data(), 0x9FF8, 16);
	EXPECT_EQ(got, (std::array<uint8_t, 16>{0x90, 0x91, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97,
	                                        0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
}
