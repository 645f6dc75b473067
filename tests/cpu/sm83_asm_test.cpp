#include "support/rom_builder.h"
#include "support/sm83_asm.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <stdexcept>

namespace
{

struct asm_case {
	const char *text;
	std::vector<uint8_t> bytes;
};

const asm_case asm_cases[] = {
        {"nop", {0x00}},
        {"ld bc,$1234", {0x01, 0x34, 0x12}},
        {"ld (bc),a", {0x02}},
        {"ld a,(de)", {0x1A}},
        {"ld (hl+),a", {0x22}},
        {"ld a,(hli)", {0x2A}},
        {"ld (hld),a", {0x32}},
        {"ld a,(hl-)", {0x3A}},
        {"ldi a,(hl)", {0x2A}},
        {"ldd (hl),a", {0x32}},
        {"ld ($C000),sp", {0x08, 0x00, 0xC0}},
        {"ld b,$3F", {0x06, 0x3F}},
        {"ld (hl),0x12", {0x36, 0x12}},
        {"ld a,(hl)", {0x7E}},
        {"ld (hl),e", {0x73}},
        {"LD A , B", {0x78}},
        {"ld a,($FF44)", {0xFA, 0x44, 0xFF}},
        {"ld ($D000),a", {0xEA, 0x00, 0xD0}},
        {"ldh ($FF00+$44),a", {0xE0, 0x44}},
        {"ldh a,($41)", {0xF0, 0x41}},
        {"ldh (c),a", {0xE2}},
        {"ld a,($ff00+c)", {0xF2}},
        {"ld hl,sp+4", {0xF8, 0x04}},
        {"ld hl,sp-1", {0xF8, 0xFF}},
        {"ldhl sp,-2", {0xF8, 0xFE}},
        {"ld sp,hl", {0xF9}},
        {"ld sp,65534", {0x31, 0xFE, 0xFF}},
        {"inc bc; dec sp", {0x03, 0x3B}},
        {"inc (hl); dec a", {0x34, 0x3D}},
        {"add hl,sp", {0x39}},
        {"add sp,-16", {0xE8, 0xF0}},
        {"add a,c", {0x81}},
        {"adc a,$10", {0xCE, 0x10}},
        {"sub (hl)", {0x96}},
        {"sbc a,a", {0x9F}},
        {"and 0fh", {0xE6, 0x0F}},
        {"xor a", {0xAF}},
        {"or %1010", {0xF6, 0x0A}},
        {"cp 0b11", {0xFE, 0x03}},
        {"rlca; rrca; rla; rra; daa; cpl; scf; ccf",
         {0x07, 0x0F, 0x17, 0x1F, 0x27, 0x2F, 0x37, 0x3F}},
        {"halt; stop; di; ei", {0x76, 0x10, 0x00, 0xF3, 0xFB}},
        {"ret; reti; ret nz; ret c", {0xC9, 0xD9, 0xC0, 0xD8}},
        {"jp $0150; jp z,$1234; jp hl", {0xC3, 0x50, 0x01, 0xCA, 0x34, 0x12, 0xE9}},
        {"call $4000; call nc,$10", {0xCD, 0x00, 0x40, 0xD4, 0x10, 0x00}},
        {"push af; pop bc; push hl; pop de", {0xF5, 0xC1, 0xE5, 0xD1}},
        {"rst $38; rst 0; rst $28", {0xFF, 0xC7, 0xEF}},
        {"rlc b; rrc c; rl d; rr e; sla h; sra l; swap (hl); srl a",
         {0xCB, 0x00, 0xCB, 0x09, 0xCB, 0x12, 0xCB, 0x1B, 0xCB, 0x24, 0xCB, 0x2D, 0xCB, 0x36, 0xCB,
          0x3F}},
        {"bit 7,h; res 0,(hl); set 3,a", {0xCB, 0x7C, 0xCB, 0x86, 0xCB, 0xDF}},
        {"db 1,$FF,-1,\"A;B\"", {0x01, 0xFF, 0xFF, 'A', ';', 'B'}},
        {"dw $1234,-2", {0x34, 0x12, 0xFE, 0xFF}},
        {"ds 3,$AA // three bytes", {0xAA, 0xAA, 0xAA}},
        {"start: jr start", {0x18, 0xFE}},
        {"jr nz,next; nop; next: nop", {0x20, 0x01, 0x00, 0x00}},
        {"loop:\n dec b\n jr nz,loop", {0x05, 0x20, 0xFD}},
        {"ld hl,data+1; data: db 7", {0x21, 0x04, 0x00, 0x07}},
        {"org 4; db 9", {0, 0, 0, 0, 9}},
};

} // namespace

TEST(Sm83Asm, EncodesInstructions)
{
	for (const asm_case &c : asm_cases)
		EXPECT_EQ(sm83_bytes(c.text), c.bytes) << c.text;
}

TEST(Sm83Asm, LabelsFollowOrigin)
{
	sm83_code c = sm83_assemble("nop\nhere: jp here\norg $160\nthere: nop", 0x150);
	EXPECT_EQ(c.label("here"), 0x151);
	EXPECT_EQ(c.label("there"), 0x160);
	ASSERT_EQ(c.bytes.size(), 0x11u);
	EXPECT_EQ(c.bytes[2], 0x51);
	EXPECT_FALSE(c.used[5]);
}

TEST(Sm83Asm, RejectsBadInput)
{
	for (const char *text :
	     {"frob a", "ld (hl),(hl)", "jr far\nds 200\nfar: nop", "ld a,256", "x: nop; x: nop",
	      "jp nowhere", "bit 8,a", "rst 3", "org 2; nop; org 2; nop", "ldh ($1234),a"})
		EXPECT_THROW(sm83_bytes(text), std::runtime_error) << text;
}

TEST(RomBuilder, WritesHeaderEntryAndBanks)
{
	std::vector<uint8_t> rom = rom_builder()
	                                   .title("VESPAR")
	                                   .cgb(0x80)
	                                   .type(0x01)
	                                   .ram_size(2)
	                                   .code("ld a,1\norg $40\nreti")
	                                   .bank(5, "db $55")
	                                   .build();
	ASSERT_EQ(rom.size(), 8u * 0x4000);
	EXPECT_EQ(rom[0x100], 0x00);
	EXPECT_EQ(rom[0x101], 0xC3);
	EXPECT_EQ(rom[0x102], 0x50);
	EXPECT_EQ(rom[0x103], 0x01);
	EXPECT_EQ(rom[0x150], 0x3E);
	EXPECT_EQ(rom[0x40], 0xD9);
	EXPECT_EQ(std::string(rom.begin() + 0x134, rom.begin() + 0x13A), "VESPAR");
	EXPECT_EQ(rom[0x143], 0x80);
	EXPECT_EQ(rom[0x147], 0x01);
	EXPECT_EQ(rom[0x148], 0x02);
	EXPECT_EQ(rom[0x149], 0x02);
	EXPECT_EQ(rom[5 * 0x4000], 0x55);
	uint8_t check = 0;
	for (int a = 0x134; a <= 0x14C; a++)
		check = static_cast<uint8_t>(check - rom[a] - 1);
	EXPECT_EQ(rom[0x14D], check);
	EXPECT_THROW(rom_builder().code("org $120; nop").build(), std::runtime_error);
	EXPECT_THROW(rom_builder().rom_size(0).bank(2, "nop").build(), std::runtime_error);
}

TEST(RomBuilder, TempFileHoldsImage)
{
	std::vector<uint8_t> image = rom_builder().code("halt").build();
	std::string path;
	{
		temp_rom_file file(image);
		path = file.path();
		FILE *f = std::fopen(path.c_str(), "rb");
		ASSERT_NE(f, nullptr);
		std::vector<uint8_t> back(image.size() + 1);
		EXPECT_EQ(std::fread(back.data(), 1, back.size(), f), image.size());
		std::fclose(f);
		back.pop_back();
		EXPECT_EQ(back, image);
	}
	EXPECT_EQ(std::fopen(path.c_str(), "rb"), nullptr);
}
