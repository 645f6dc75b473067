// Builds a cartridge that writes LCD registers in mode 3 of every visible
// line, the load that sends each line through the dot model: BGP twice,
// OBP0 and SCX from the mode 2 interrupt, over a lattice background with
// ten sprites on two bands of lines and the window on the lowest part.
//
//   vespar-make-raster OUT.gb
#include "support/rom_builder.h"

#include <string>

namespace
{

constexpr const char *program = R"(
start:
	di
	ld sp,$fffe
wait_vblank:
	ldh a,($44)
	cp 144
	jr c,wait_vblank
	xor a
	ldh ($40),a		// LCD off while video memory is filled
	ld hl,$8010		// tile 1: checkers, tile 2: stripes of every colour
	ld b,8
checker:
	ld a,$f0
	ld (hl+),a
	ld a,$0f
	ld (hl+),a
	dec b
	jr nz,checker
	ld b,8
stripes:
	ld a,$cc
	ld (hl+),a
	ld a,$aa
	ld (hl+),a
	dec b
	jr nz,stripes
	ld hl,$9800		// background and window maps: a lattice of both
	ld d,0
map_row:
	ld e,0
map_col:
	ld a,d
	xor e
	and 3
	ld (hl+),a
	inc e
	ld a,e
	cp 32
	jr nz,map_col
	inc d
	ld a,d
	cp 64
	jr nz,map_row
	ld hl,$fe00		// ten sprites on lines 40-47, ten on 80-87
	ld a,56
	call band
	ld a,96
	call band
	ld b,80			// the other twenty off screen
	xor a
sprite_off:
	ld (hl+),a
	dec b
	jr nz,sprite_off
	ld a,$e4
	ldh ($47),a		// BGP
	ldh ($48),a		// OBP0
	ld a,$d2
	ldh ($49),a		// OBP1
	ld a,112
	ldh ($4a),a		// WY
	ld a,87
	ldh ($4b),a		// WX
	ld a,$20
	ldh ($41),a		// STAT: the mode 2 interrupt
	xor a
	ldh ($0f),a
	ld a,$03
	ldh ($ff),a		// VBlank and STAT
	ld a,$f3
	ldh ($40),a		// LCD on: window map $9c00, tiles $8000, sprites
	ei
idle:
	halt
	nop
	jr idle

stat:				// mode 2: the writes land in mode 3
	push af
	nop
	nop
	nop
	nop
	nop
	nop
	nop
	nop
	ld a,$1b
	ldh ($47),a
	nop
	nop
	nop
	nop
	ld a,$e4
	ldh ($47),a
	ld a,$d2
	ldh ($48),a
	ldh a,($43)
	xor 4
	ldh ($43),a
	ld a,$e4
	ldh ($48),a
	pop af
	reti

band:				// ten sprites at line a-16, X 8 to 125
	ld d,a
	ld b,10
	ld c,16
band_sprite:
	ld a,d
	ld (hl+),a
	ld a,c
	ld (hl+),a
	add a,13
	ld c,a
	ld a,2
	ld (hl+),a
	ld a,b
	and 3
	swap a
	ld (hl+),a		// flips and OBP1 on some
	dec b
	jr nz,band_sprite
	ret

vblank:				// the scroll moves on a pixel a frame
	push af
	ldh a,($43)
	inc a
	ldh ($43),a
	pop af
	reti
)";

} // namespace

int main(int argc, char **argv)
{
	return rom_tool_main(
	        argc, argv, "vespar-make-raster", "OUT.gb", [](const std::string &out) {
		        rom_builder rb;
		        rb.title("RASTER").type(0x00);
		        rb.code(std::string(program) + "org $40\n jp vblank\norg $48\n jp stat\n");
		        write_rom_file(out, rb.build());
	        });
}
