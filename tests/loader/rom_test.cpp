#include "loader_fixture.h"

#include "support/gzip_writer.h"
#include "support/rom_builder.h"

#include <cstdio>
#include <cstdlib>

namespace
{

// A 32 KB image with the given header bytes and a recognisable body.
std::vector<uint8_t> cart(int type = 0, int rom_code = 0, int ram_code = 0, int cgb = 0)
{
	std::vector<uint8_t> image = rom_builder()
	                                     .title("LOADER")
	                                     .type(type)
	                                     .ram_size(ram_code)
	                                     .cgb(cgb)
	                                     .rom_size(0)
	                                     .build();
	for (size_t i = 0x150; i < image.size(); i++)
		image[i] = static_cast<uint8_t>(i * 7);
	image[0x148] = static_cast<uint8_t>(rom_code);
	return image;
}

using RomLoad = LoaderFixture;

TEST_F(RomLoad, PlainCartridge)
{
	std::vector<uint8_t> image = cart();
	rom_file(image);
	mbc.rombank = 5;
	mbc.rambank = 3;
	EXPECT_EQ(rom_load(), 0);
	EXPECT_EQ(mbc.type, 0);
	EXPECT_EQ(mbc.romsize, 2);
	EXPECT_EQ(mbc.ramsize, 1);
	EXPECT_EQ(mbc.batt, 0);
	EXPECT_EQ(rtc.batt, 0);
	EXPECT_EQ(mbc.rombank, 1);
	EXPECT_EQ(mbc.rambank, 0);
	EXPECT_EQ(rom.bank, image);
	EXPECT_EQ(ram.sbank.size(), 8192u);
	EXPECT_STREQ(rom.name, "LOADER");
	EXPECT_EQ(hw.cgb, 0);
}

TEST_F(RomLoad, ImageIsSizedFromTheHeaderOrItsLength)
{
	std::vector<uint8_t> image = cart();
	std::vector<uint8_t> shorter(image.begin(), image.begin() + 20000);
	rom_file(shorter);
	rom_load();
	ASSERT_EQ(rom.bank.size(), 32768u);
	EXPECT_TRUE(std::equal(shorter.begin(), shorter.end(), rom.bank.begin()));
	for (size_t i = 20000; i < 32768; i++)
		ASSERT_EQ(rom.bank[i], 0xFF) << i;

	// A larger image keeps its banks, as a power of two of them.
	std::vector<uint8_t> longer = image;
	longer.resize(5 * 16384, 0x77);
	rom_file(longer);
	rom_load();
	EXPECT_EQ(mbc.romsize, 8);
	ASSERT_EQ(rom.bank.size(), 8 * 16384u);
	EXPECT_TRUE(std::equal(longer.begin(), longer.end(), rom.bank.begin()));
	EXPECT_EQ(rom.bank[5 * 16384], 0xFF);
}

TEST_F(RomLoad, HeaderTables)
{
	struct {
		int type, rom_code, ram_code;
		int code, romsize, ramsize, batt, clock;
	} cases[] = {
	        {0x01, 0x01, 0x00, 1, 4, 1, 0, 0},    {0x03, 0x02, 0x03, 1, 8, 4, 1, 0},
	        {0x06, 0x00, 0x00, 2, 2, 1, 1, 0},    {0x0F, 0x00, 0x00, 3, 2, 1, 0, 1},
	        {0x10, 0x00, 0x04, 3, 2, 16, 1, 1},   {0x12, 0x00, 0x05, 3, 2, 4, 1, 0},
	        {0x11, 0x00, 0x01, 3, 2, 1, 0, 0},    {0x1B, 0x00, 0x02, 5, 2, 1, 1, 0},
	        {0x1E, 0x00, 0x00, 15, 2, 1, 1, 0},   {0x0D, 0x00, 0x00, 0, 2, 1, 1, 0},
	        {0xFE, 0x00, 0x00, 0xC3, 2, 1, 0, 0}, {0xFF, 0x00, 0x00, 0xC1, 2, 1, 0, 0},
	        {0x22, 0x00, 0x00, 0, 2, 1, 0, 0},    {0x00, 0x53, 0x00, 0, 128, 1, 0, 0},
	        {0x00, 0x06, 0x00, 0, 128, 1, 0, 0},
	};
	for (auto c : cases) {
		SCOPED_TRACE(testing::Message() << "type " << c.type << " rom " << c.rom_code);
		rom_file(cart(c.type, c.rom_code, c.ram_code));
		rom_load();
		EXPECT_EQ(mbc.type, c.code);
		EXPECT_EQ(mbc.romsize, c.romsize);
		EXPECT_EQ(mbc.ramsize, c.ramsize);
		EXPECT_EQ(mbc.batt, c.batt);
		EXPECT_EQ(rtc.batt, c.clock);
		EXPECT_EQ(rom.bank.size(), c.romsize * 16384u);
		EXPECT_EQ(ram.sbank.size(), c.ramsize * 8192u);
	}
}

TEST_F(RomLoad, BatteryOverrides)
{
	struct {
		int type, nobatt, forcebatt, batt;
	} cases[] = {
	        {0x03, 1, 0, 0},
	        {0x01, 0, 1, 1},
	        {0x03, 1, 1, 1},
	        {0x00, 1, 1, 1},
	};
	for (auto c : cases) {
		nobatt = c.nobatt;
		forcebatt = c.forcebatt;
		rom_file(cart(c.type));
		rom_load();
		EXPECT_EQ(mbc.batt, c.batt) << c.type << " " << c.nobatt << c.forcebatt;
	}
}

TEST_F(RomLoad, ColourMode)
{
	struct {
		int flag, forcedmg, gbamode, cgb, gba;
	} cases[] = {
	        {0xC0, 1, 0, 0, 0}, {0xC0, 0, 0, 1, 0}, {0x80, 0, 1, 1, 1},
	        {0x00, 0, 1, 0, 0}, {0x40, 0, 0, 0, 0}, {0x80, 1, 1, 0, 0},
	};
	for (auto c : cases) {
		forcedmg = c.forcedmg;
		gbamode = c.gbamode;
		rom_file(cart(0, 0, 0, c.flag));
		rom_load();
		EXPECT_EQ(hw.cgb, c.cgb) << c.flag;
		EXPECT_EQ(hw.gba, c.gba) << c.flag;
	}
}

TEST_F(RomLoad, TitleDropsFlagBytes)
{
	std::vector<uint8_t> image = cart();
	memcpy(&image[0x134], "ABCDEFGHIJKLMNO\x80", 16);
	rom_file(image);
	rom_load();
	EXPECT_STREQ(rom.name, "ABCDEFGHIJKLMNO");

	memcpy(&image[0x134], "ABCDEFGHIJKLMN\xC0P", 16);
	rom_file(image);
	rom_load();
	EXPECT_STREQ(rom.name, "ABCDEFGHIJKLMN");
	EXPECT_EQ(rom.name[15], 'P');

	memcpy(&image[0x134], "SIXTEEN CHARS OK", 16);
	rom_file(image);
	rom_load();
	EXPECT_STREQ(rom.name, "SIXTEEN CHARS OK");
}

TEST_F(RomLoad, MemoryFill)
{
	auto all = [](const uint8_t *p, size_t n, uint8_t v) {
		return std::all_of(p, p + n, [v](uint8_t b) { return b == v; });
	};
	rom_file(cart(0x03, 0, 0x03));

	memfill = 0x1FF;
	rom_load();
	EXPECT_TRUE(all(ram.sbank.data(), ram.sbank.size(), 0xFF));
	EXPECT_TRUE(all(ram.ibank[0].data(), sizeof ram.ibank, 0xFF));

	memfill = 0;
	rom_load();
	EXPECT_TRUE(all(ram.sbank.data(), ram.sbank.size(), 0));
	EXPECT_TRUE(all(ram.ibank[0].data(), sizeof ram.ibank, 0));

	memfill = -1;
	ram.ibank[3][5] = 0x5A;
	rom_load();
	EXPECT_EQ(ram.ibank[3][5], 0x5A) << "work RAM left alone";
	EXPECT_TRUE(all(ram.sbank.data(), ram.sbank.size(), 0xFF)) << "blank cartridge RAM";

	// A seed: both areas start with the same sequence, the same every run,
	// and it wins over a fill byte.
	memfill = 0;
	memrand = 3;
	rom_load();
	srand(3);
	for (size_t i = 0; i < 32768; i++) {
		uint8_t r = static_cast<uint8_t>(rand());
		if (i < ram.sbank.size()) {
			ASSERT_EQ(ram.sbank[i], r) << i;
		}
		ASSERT_EQ(ram.ibank[i / 4096][i % 4096], r) << i;
	}
	std::vector<uint8_t> first = ram.sbank;
	memrand = 7;
	rom_load();
	EXPECT_NE(ram.sbank, first);
	first = ram.sbank;
	rom_load();
	EXPECT_EQ(ram.sbank, first);
	EXPECT_TRUE(std::equal(first.begin(), first.begin() + 4096, ram.ibank[0].begin()));
}

// The 1 MB multi-game MBC1 cartridges are known by the header of the game
// in their second quarter; nothing else is taken for one.
TEST_F(RomLoad, MulticartWiring)
{
	const std::vector<uint8_t> logo = {
	        0xCE, 0xED, 0x66, 0x66, 0xCC, 0x0D, 0x00, 0x0B, 0x03, 0x73, 0x00, 0x83,
	        0x00, 0x0C, 0x00, 0x0D, 0x00, 0x08, 0x11, 0x1F, 0x88, 0x89, 0x00, 0x0E,
	        0xDC, 0xCC, 0x6E, 0xE6, 0xDD, 0xDD, 0xD9, 0x99, 0xBB, 0xBB, 0x67, 0x63,
	        0x6E, 0x0E, 0xEC, 0xCC, 0xDD, 0xDC, 0x99, 0x9F, 0xBB, 0xB9, 0x33, 0x3E,
	};
	struct {
		const char *what;
		int type, rom_code, logo_bank;
		bool multicart;
	} cases[] = {
	        {"1 MB MBC1, header in bank 0x10", 0x01, 0x05, 0x10, true},
	        {"1 MB MBC1 without", 0x01, 0x05, -1, false},
	        {"header elsewhere", 0x01, 0x05, 0x20, false},
	        {"2 MB MBC1", 0x01, 0x06, 0x10, false},
	        {"1 MB MBC5", 0x19, 0x05, 0x10, false},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		rom_builder rb;
		rb.type(c.type).rom_size(c.rom_code).place(0x104, logo);
		if (c.logo_bank >= 0)
			rb.place(c.logo_bank * 0x4000 + 0x104, logo);
		rom_file(rb.build());
		rom_load();
		EXPECT_EQ(mbc.multicart, c.multicart);
	}
}

TEST_F(RomLoad, GzipImageLoadsAsItsContents)
{
	std::vector<uint8_t> image = cart(0x1B, 0x01, 0x02, 0x80);
	image.resize(65536);
	for (size_t i = 32768; i < image.size(); i++)
		image[i] = static_cast<uint8_t>(i >> 5);
	rom_file(gzip_bytes(image, {.level = 9}), "cart.gb.gz");
	rom_load();
	EXPECT_EQ(rom.bank, image);
	EXPECT_EQ(mbc.type, 5);
	EXPECT_EQ(hw.cgb, 1);
}

TEST_F(RomLoad, BadGzipIsUsedRaw)
{
	std::vector<uint8_t> image = cart();
	image[0] = 0x1F;
	image[1] = 0x8B;
	image[2] = 7; // not deflate
	rom_file(image);
	rom_load();
	EXPECT_EQ(rom.bank, image);
}

// An endless source (a device, a pipe that never closes) is read only as
// far as any cartridge could reach.
TEST_F(RomLoad, EndlessSourceEnds)
{
	romfile = "/dev/zero";
	EXPECT_EQ(rom_load(), 0);
	EXPECT_EQ(mbc.romsize, 2);
	EXPECT_EQ(rom.bank, std::vector<uint8_t>(32768, 0));
}

TEST_F(RomLoad, StandardInput)
{
	std::vector<uint8_t> image = cart(0x13, 0x01, 0x03);
	image.resize(65536, 0x21);
	rom_file(image);
	std::string p = rom_path;
	EXPECT_EXIT(
	        {
		        if (!freopen(p.c_str(), "rb", stdin))
			        exit(2);
		        romfile = "-";
		        rom_load();
		        bool same = rom.bank == image && mbc.ramsize == 4 && mbc.batt == 1;
		        release_images();
		        exit(same ? 0 : 3);
	        },
	        testing::ExitedWithCode(0), "");
}

using RomLoadDeath = LoaderFixture;

TEST_F(RomLoadDeath, BadHeadersEndTheProgram)
{
	std::vector<uint8_t> image = cart();
	struct {
		std::vector<uint8_t> file;
		const char *message;
	} cases[] = {
	        {cart(0, 0x52), "^unknown ROM size 52\n$"},
	        {cart(0, 0x09), "^unknown ROM size 09\n$"},
	        {cart(0, 0, 0x06), "^unknown SRAM size 06\n$"},
	        {{}, "^unknown ROM size FF\n$"},
	        {std::vector<uint8_t>(image.begin(), image.begin() + 0x148),
	         "^unknown ROM size FF\n$"},
	        {std::vector<uint8_t>(image.begin(), image.begin() + 0x149),
	         "^unknown SRAM size FF\n$"},
	};
	for (auto &c : cases) {
		rom_file(c.file);
		EXPECT_EXIT(rom_load(), testing::ExitedWithCode(1), c.message);
	}
}

TEST_F(RomLoadDeath, MissingFile)
{
	std::string missing = path("none.gb");
	romfile = missing.c_str();
	EXPECT_EXIT(rom_load(), testing::ExitedWithCode(1),
	            "^cannot open rom file: " + missing + "\n$");
}

TEST_F(RomLoadDeath, UnreadableFile)
{
	std::string folder = dir.string();
	romfile = folder.c_str();
	EXPECT_EXIT(rom_load(), testing::ExitedWithCode(1),
	            "^cannot read rom file: " + folder + "\n$");
}

} // namespace
