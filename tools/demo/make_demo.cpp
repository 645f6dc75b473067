// Builds vespar's demo cartridge: a scrolling background, a window, 8 x 16
// sprites (plain and mirrored), monochrome and colour palettes, a short tune,
// battery RAM and a greeting on the serial port. Holding A (the "d" key by
// default) inverts the picture and hides the window.
//
//   vespar-make-demo OUT.gb
#include "support/rom_builder.h"

#include <cstdio>
#include <stdexcept>
#include <string>

namespace
{

// 1-bit rows of the letters V E S P A R D M O, drawn in colour 3.
constexpr unsigned char font[9][8] = {
        {0x44, 0x44, 0x44, 0x44, 0x44, 0x28, 0x10, 0x00}, // V
        {0x7C, 0x40, 0x40, 0x78, 0x40, 0x40, 0x7C, 0x00}, // E
        {0x3C, 0x40, 0x40, 0x38, 0x04, 0x04, 0x78, 0x00}, // S
        {0x78, 0x44, 0x44, 0x78, 0x40, 0x40, 0x40, 0x00}, // P
        {0x38, 0x44, 0x44, 0x7C, 0x44, 0x44, 0x44, 0x00}, // A
        {0x78, 0x44, 0x44, 0x78, 0x50, 0x48, 0x44, 0x00}, // R
        {0x78, 0x44, 0x44, 0x44, 0x44, 0x44, 0x78, 0x00}, // D
        {0x44, 0x6C, 0x54, 0x54, 0x44, 0x44, 0x44, 0x00}, // M
        {0x38, 0x44, 0x44, 0x44, 0x44, 0x44, 0x38, 0x00}, // O
};

std::string hex(int v)
{
	char text[8];
	std::snprintf(text, sizeof text, "$%02X", v & 0xFF);
	return text;
}

std::string row(int lo, int hi)
{
	return hex(lo) + "," + hex(hi);
}

// Tiles 0-17 as db lines: blank, two checkers, solid, nine letters, three
// unused, then the two halves of the 8 x 16 arrow sprite.
std::string tile_data()
{
	std::string t = "tiles:\n";
	auto tile = [&t](auto rowfn) {
		t += " db ";
		for (int r = 0; r < 8; r++)
			t += (r ? "," : "") + rowfn(r);
		t += "\n";
	};
	tile([](int) { return row(0, 0); });
	tile([](int r) { return r < 4 ? row(0xF0, 0x0F) : row(0x0F, 0xF0); });
	tile([](int r) { return r < 4 ? row(0xF0, 0xF0) : row(0x0F, 0x0F); });
	tile([](int) { return row(0xFF, 0xFF); });
	for (const auto &letter : font)
		tile([&letter](int r) { return row(letter[r], letter[r]); });
	for (int i = 0; i < 3; i++)
		tile([](int) { return row(0, 0); });
	static constexpr unsigned char arrow[8] = {0x10, 0x18, 0x1C, 0xFE, 0xFF, 0xFE, 0x1C, 0x18};
	static constexpr unsigned char tail[8] = {0xC0, 0xC0, 0x60, 0x30, 0x18, 0x0C, 0x06, 0x03};
	tile([](int r) { return row(arrow[r], arrow[r]); });
	tile([](int r) { return row(tail[r] & 0x0F, tail[r]); });
	return t + "tiles_end:\n";
}

// Colour palettes: eight background and eight sprite palettes of four
// 15-bit colours, low byte first.
std::string palette_data(const char *label, int tint)
{
	std::string t = std::string(label) + ":\n";
	for (int p = 0; p < 8; p++) {
		t += " db ";
		for (int c = 0; c < 4; c++) {
			int level = 31 - c * 10;
			int r = (p & 1) ? level : level / 2;
			int g = (p & 2) ? level : level / 3;
			int b = ((p & 4) || tint) ? level : level / 4;
			int rgb = r | (g << 5) | (b << 10);
			t += (c ? "," : "") + hex(rgb) + "," + hex(rgb >> 8);
		}
		t += "\n";
	}
	return t;
}

constexpr const char *program = R"(
start:
	di
	ld sp,$fffe
	ldh ($80),a		// $11 when running on the colour model
	ld a,$0a
	ld ($0000),a		// cartridge RAM on
	ld hl,greeting
send:
	ld a,(hl+)
	or a
	jr z,sent
	ldh ($01),a
	ld a,$81
	ldh ($02),a
sending:			// a byte takes eight ticks of the serial clock
	ldh a,($02)
	bit 7,a
	jr nz,sending
	jr send
sent:
wait_vblank:
	ldh a,($44)
	cp 144
	jr c,wait_vblank
	xor a
	ldh ($40),a		// LCD off while video memory is filled
	ld hl,tiles
	ld de,$8000
	ld bc,tiles_end-tiles
	call copy
	ld hl,$9800		// background: a sparse lattice of checker tiles
	ld d,0
bg_row:
	ld e,0
bg_col:
	ld a,d
	xor e
	and 3
	jr z,bg_tile
	xor a
	jr bg_put
bg_tile:
	ld a,d
	and 1
	inc a
bg_put:
	ld (hl+),a
	inc e
	ld a,e
	cp 32
	jr nz,bg_col
	inc d
	ld a,d
	cp 32
	jr nz,bg_row
	ld hl,$98c7		// VESPAR in the background, row 6
	ld a,4
bg_text:
	ld (hl+),a
	inc a
	cp 10
	jr nz,bg_text
	ld hl,$9c00		// window: blank rows, then VESPAR DEMO
	ld bc,128
	xor a
	call fill
	ld hl,window_text
	ld de,$9c00+32+4
	ld bc,window_text_end-window_text
	call copy
	ld hl,sprites
	ld de,$fe00
	ld bc,sprites_end-sprites
	call copy
	ld hl,$fe00+16		// the other 36 sprites off screen
	ld bc,160-16
	xor a
	call fill
	ldh a,($80)
	cp $11
	call z,colour_setup
	ld a,$e4
	ldh ($47),a		// BGP
	ldh ($48),a		// OBP0
	ld a,$9c
	ldh ($49),a		// OBP1
	ld a,120
	ldh ($4a),a		// WY
	ld a,7
	ldh ($4b),a		// WX
	ld a,$80
	ldh ($26),a		// sound on
	ld a,$77
	ldh ($24),a
	ld a,$ff
	ldh ($25),a
	ld a,$80
	ldh ($11),a		// duty 50%
	ld a,$f3
	ldh ($12),a		// loud, fading
	xor a
	ldh ($81),a
	ldh ($82),a
	ldh ($0f),a
	ld a,$01
	ldh ($ff),a		// VBlank interrupt only
	ld a,$f7
	ldh ($40),a		// LCD on: window map $9c00, tiles $8000, 8x16 sprites
	ei
idle:
	halt
	nop
	jr idle

colour_setup:
	ld a,1
	ldh ($4f),a		// map attributes: a palette per band of rows
	ld hl,$9800
	ld d,0
attr_row:
	ld e,32
	ld a,d
	srl a
	srl a
	and 7
	bit 3,d
	jr z,attr_fill
	or $20			// mirrored tiles in every other band
attr_fill:
	ld (hl+),a
	dec e
	jr nz,attr_fill
	inc d
	ld a,d
	cp 32
	jr nz,attr_row
	ld hl,$9c00
	ld bc,128
	ld a,7
	call fill
	xor a
	ldh ($4f),a
	ld a,$80
	ldh ($68),a
	ld hl,bg_palettes
	ld b,64
bg_pal:
	ld a,(hl+)
	ldh ($69),a
	dec b
	jr nz,bg_pal
	ld a,$80
	ldh ($6a),a
	ld hl,obj_palettes
	ld b,64
obj_pal:
	ld a,(hl+)
	ldh ($6b),a
	dec b
	jr nz,obj_pal
	ret

copy:				// bc bytes from hl to de
	ld a,(hl+)
	ld (de),a
	inc de
	dec bc
	ld a,b
	or c
	jr nz,copy
	ret

fill:				// bc bytes of a from hl
	ld d,a
fill_loop:
	ld a,d
	ld (hl+),a
	dec bc
	ld a,b
	or c
	jr nz,fill_loop
	ret

vblank:
	push af
	push bc
	push hl
	ldh a,($81)
	inc a
	ldh ($81),a
	ldh ($43),a		// SCX follows the frame count
	ld ($fe01),a		// and so does the first sprite
	ld ($a000),a		// kept in battery RAM
	ld a,$10
	ldh ($00),a
	ldh a,($00)
	ldh a,($00)
	bit 0,a
	jr nz,a_released
	ld a,$1b
	ldh ($47),a
	ld a,$d7
	ldh ($40),a
	jr pad_done
a_released:
	ld a,$e4
	ldh ($47),a
	ld a,$f7
	ldh ($40),a
pad_done:
	ld a,$30
	ldh ($00),a
	ldh a,($81)
	and 31
	jr nz,tune_done
	ldh a,($82)
	inc a
	and 7
	ldh ($82),a
	add a,a
	ld c,a
	ld b,0
	ld hl,notes
	add hl,bc
	ld a,(hl+)
	ldh ($13),a
	ld a,(hl)
	or $80
	ldh ($14),a
tune_done:
	pop hl
	pop bc
	pop af
	reti

greeting:
	db "vespar demo",10,0
window_text:
	db 4,5,6,7,8,9,0,10,5,11,12
window_text_end:
sprites:			// y+16, x+8, tile, attributes
	db 56,8,16,$00		// plain, moving
	db 56,68,16,$31		// mirrored left-right, OBP1, colour palette 1
	db 88,68,16,$42		// mirrored top-bottom, colour palette 2
	db 88,108,16,$e3	// both mirrors, behind the background
sprites_end:
notes:				// C D E G A G E D
	dw 1798,1825,1849,1884,1907,1884,1849,1825
)";

// The cartridge, and its labels beside it for the runner's --sym.
void write_demo(const std::string &out)
{
	std::string text = program;
	text += "org $40\n jp vblank\n";
	rom_builder rb;
	rb.title("VESPAR DEMO").cgb(0x80).type(0x03).ram_size(0x02);
	rb.code(text + "org $1000\n" + tile_data() + palette_data("bg_palettes", 0) +
	        palette_data("obj_palettes", 1));
	write_rom_file(out, rb.build());
	std::string sym = out.substr(0, out.rfind('.')) + ".sym";
	std::FILE *f = std::fopen(sym.c_str(), "w");
	if (!f || std::fputs(rb.symbols().c_str(), f) < 0 || std::fclose(f) != 0)
		throw std::runtime_error("cannot write " + sym);
}

} // namespace

int main(int argc, char **argv)
{
	return rom_tool_main(argc, argv, "vespar-make-demo", "OUT.gb (writes OUT.sym too)",
	                     write_demo);
}
