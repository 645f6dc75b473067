// Builds the cartridge of the end-to-end test: a still colour picture of
// four tiles that shows a misplaced or misscaled line, or mixed-up colour
// channels, at once; battery RAM with a marker byte; and the picture moved
// four pixels while A is held.
//
//   vespar-e2e-cart OUT.gb
#include "support/rom_builder.h"

namespace
{

constexpr const char *program = R"(
	di
	ld sp,$fffe
wait_vblank:
	ldh a,($44)
	cp 144
	jr c,wait_vblank
	xor a
	ldh ($40),a		// LCD off while video memory is filled
	ld a,$0a
	ld ($0000),a		// cartridge RAM on
	ld a,$56
	ld ($a000),a		// the marker the battery file must hold
	ld hl,tiles
	ld de,$8000
	ld bc,tiles_end-tiles
copy:
	ld a,(hl+)
	ld (de),a
	inc de
	dec bc
	ld a,b
	or c
	jr nz,copy
	ld hl,$9800		// map: tile (row + 2 x column) AND 3
	ld d,0
map_row:
	ld e,0
map_col:
	ld a,e
	add a,a
	add a,d
	and 3
	ld (hl+),a
	inc e
	ld a,e
	cp 32
	jr nz,map_col
	inc d
	ld a,d
	cp 32
	jr nz,map_row
	ld a,$80
	ldh ($68),a		// BCPS: palette 0 from colour 0 on
	ld hl,palette
	ld b,8
palette_copy:
	ld a,(hl+)
	ldh ($69),a
	dec b
	jr nz,palette_copy
	ld a,$91
	ldh ($40),a		// LCD and background on, tiles at $8000
pad:
	ld a,$10
	ldh ($00),a		// select the buttons
	ldh a,($00)
	ldh a,($00)
	bit 0,a			// A, 0 while held
	ld a,0
	jr nz,set_scroll
	ld a,4
set_scroll:
	ldh ($43),a		// SCX
	jr pad

palette:			// no two channels alike
	db $9f,$53,$19,$11,$44,$61,$82,$04

tiles:
	db $81,$01,$42,$02,$24,$04,$18,$08,$18,$10,$24,$20,$42,$40,$81,$80
	db $ff,$00,$ff,$00,$ff,$00,$ff,$00,$ff,$00,$ff,$00,$ff,$00,$ff,$00
	db $00,$ff,$00,$ff,$00,$ff,$00,$ff,$00,$ff,$00,$ff,$00,$ff,$00,$ff
	db $f0,$ff,$f0,$ff,$0f,$00,$0f,$00,$f0,$ff,$f0,$ff,$0f,$00,$0f,$00
tiles_end:
)";

} // namespace

int main(int argc, char **argv)
{
	return rom_tool_main(argc, argv, "vespar-e2e-cart", "OUT.gb", [](const std::string &out) {
		rom_builder rb;
		rb.title("E2E").cgb(0x80).type(0x03).ram_size(0x02).code(program);
		write_rom_file(out, rb.build());
	});
}
