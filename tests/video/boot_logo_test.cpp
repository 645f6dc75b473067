// The monochrome start-up's logo and mark in video memory after a reset.
#include "video_fixture.h"

namespace
{
class BootLogo : public VideoTest
{
      protected:
	void TearDown() override { rom.bank.clear(); }

	// A cartridge whose logo bytes are given, the rest of its header clear.
	static void cartridge(uint8_t first, uint8_t rest)
	{
		rom.bank.assign(0x8000, 0);
		rom.bank[0x104] = first;
		for (int i = 1; i < 48; i++)
			rom.bank[0x104 + i] = rest;
	}
};

TEST_F(BootLogo, MonochromeResetLeavesTheLogoTheMarkAndTheirMap)
{
	cartridge(0xA5, 0x0F); // first nibbles 1010, 0101: 11001100, 00110011
	set_cgb(false);
	const uint8_t *tile1 = &lcd.vram[16];
	EXPECT_EQ(tile1[0], 0xCC);
	EXPECT_EQ(tile1[2], 0xCC); // each nibble twice as tall
	EXPECT_EQ(tile1[4], 0x33);
	EXPECT_EQ(tile1[1], 0); // plane 1 stays clear
	EXPECT_EQ(tile1[8], 0x00);
	EXPECT_EQ(tile1[12], 0xFF);
	EXPECT_EQ(lcd.vram[16 * 25 + 4], 0xB9); // the mark's third row
	EXPECT_EQ(lcd.vram[0x1904], 1);
	EXPECT_EQ(lcd.vram[0x190F], 12);
	EXPECT_EQ(lcd.vram[0x1910], 25);
	EXPECT_EQ(lcd.vram[0x1924], 13);
	EXPECT_EQ(lcd.vram[0x192F], 24);
	EXPECT_EQ(lcd.vram[0x1930], 0);
}

TEST_F(BootLogo, NoLogoOrColourModeLeavesVideoMemoryClear)
{
	for (bool cgb : {false, true}) {
		SCOPED_TRACE(cgb);
		cartridge(cgb ? 0xA5 : 0, cgb ? 0x0F : 0);
		set_cgb(cgb);
		for (int a = 0; a < 0x2000; a++)
			ASSERT_EQ(lcd.vram[a], 0) << a;
	}
}
} // namespace
