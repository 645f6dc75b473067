#include "fuzz_carts.h"

#include "support/rom_builder.h"

#include <string>

namespace
{

constexpr const char *ram_program = R"(
	ld a,$0a
	ld ($0000),a
	ld a,($a000)
	inc a
	ld ($a001),a
spin:
	jr spin
)";

// Background, window and sprites with a VBlank handler that scrolls.
constexpr const char *video_program = R"(
	org $40
	push af
	ldh a,($43)
	inc a
	ldh ($43),a
	pop af
	reti
	org $150
	xor a
	ldh ($40),a
	ld hl,$8000
	ld bc,$1800
tiles:
	ld a,l
	xor h
	ld (hl+),a
	dec bc
	ld a,b
	or c
	jr nz,tiles
	ld hl,$9800
	ld bc,$800
maps:
	ld a,l
	ld (hl+),a
	dec bc
	ld a,b
	or c
	jr nz,maps
	ld hl,$fe00
	ld b,160
sprites:
	ld a,l
	add a,a
	ld (hl+),a
	dec b
	jr nz,sprites
	ld a,$e4
	ldh ($47),a
	ldh ($48),a
	ld a,$1b
	ldh ($49),a
	ld a,40
	ldh ($4a),a
	ld a,60
	ldh ($4b),a
	ld a,$40
	ldh ($41),a
	ld a,70
	ldh ($45),a
	ld a,$03
	ldh ($ff),a
	ld a,$f7
	ldh ($40),a
	ei
idle:
	halt
	nop
	jr idle
)";

// All four channels started, then the sweep and the wave changed in a loop.
constexpr const char *sound_program = R"(
	ld a,$80
	ldh ($26),a
	ld a,$77
	ldh ($24),a
	ld a,$ff
	ldh ($25),a
	ld a,$27
	ldh ($10),a
	ld a,$bf
	ldh ($11),a
	ld a,$f3
	ldh ($12),a
	ld a,$40
	ldh ($13),a
	ld a,$87
	ldh ($14),a
	ld a,$3f
	ldh ($16),a
	ld a,$a5
	ldh ($17),a
	ld a,$c7
	ldh ($19),a
	ld hl,$ff30
	ld b,16
wave:
	ld a,l
	swap a
	ld (hl+),a
	dec b
	jr nz,wave
	ld a,$80
	ldh ($1a),a
	ld a,$20
	ldh ($1c),a
	ld a,$c3
	ldh ($1e),a
	ld a,$f1
	ldh ($21),a
	ld a,$5b
	ldh ($22),a
	ld a,$c0
	ldh ($23),a
again:
	ldh a,($26)
	ldh ($13),a
	ldh a,($30)
	inc a
	ldh ($30),a
	jr again
)";

// Bank switching of an MBC1 and its RAM banks.
constexpr const char *bank_program = R"(
	ld a,$0a
	ld ($0000),a
	ld b,0
next:
	ld a,b
	ld ($2000),a
	ld ($4000),a
	ld a,($4000)
	ld ($a000),a
	ld a,b
	and 1
	ld ($6000),a
	inc b
	jr next
)";

// Timer interrupts while halted, and the divider reset.
constexpr const char *timer_program = R"(
	org $50
	ldh ($04),a
	reti
	org $150
	ld a,$f0
	ldh ($06),a
	ld a,$05
	ldh ($07),a
	ld a,$04
	ldh ($ff),a
	ei
wait:
	halt
	jr wait
)";

// Colour registers: speed switch, banks of work and video RAM, palettes and
// general and HBlank DMA.
constexpr const char *colour_program = R"(
	ld a,$01
	ldh ($4d),a
	stop
	ld a,$80
	ldh ($68),a
	ld b,64
pal:
	ld a,b
	ldh ($69),a
	ldh ($6b),a
	dec b
	jr nz,pal
	ld a,3
	ldh ($70),a
	ld a,$55
	ld ($d000),a
	ld a,1
	ldh ($4f),a
	ld a,$c0
	ldh ($51),a
	xor a
	ldh ($52),a
	ld a,$80
	ldh ($53),a
	xor a
	ldh ($54),a
	ld a,$07
	ldh ($55),a
	ld a,$87
	ldh ($55),a
	ld a,$91
	ldh ($40),a
loop:
	ldh a,($44)
	ldh ($4f),a
	jr loop
)";

} // namespace

const std::vector<std::vector<uint8_t>> &battery_carts()
{
	static const std::vector<std::vector<uint8_t>> carts = [] {
		struct kind {
			int type, ram;
		};
		const kind kinds[] = {
		        {0x03, 2}, // MBC1 + RAM + battery, 8 KB
		        {0x03, 3}, // 32 KB
		        {0x06, 0}, // MBC2 + battery
		        {0x10, 3}, // MBC3 + timer + RAM + battery
		        {0x1B, 4}, // MBC5 + RAM + battery, 128 KB
		        {0x09, 2}, // ROM + RAM + battery
		        {0x01, 2}, // MBC1 without a battery
		};
		std::vector<std::vector<uint8_t>> out;
		for (const kind &k : kinds)
			out.push_back(rom_builder()
			                      .title("BATTERY")
			                      .type(k.type)
			                      .ram_size(k.ram)
			                      .code(ram_program)
			                      .build());
		return out;
	}();
	return carts;
}

std::vector<std::vector<uint8_t>> busy_carts()
{
	return {
	        rom_builder().title("VIDEO").code(video_program).build(),
	        rom_builder().title("VIDEO CGB").cgb(0x80).code(video_program).build(),
	        rom_builder().title("SOUND").code(sound_program).build(),
	        rom_builder()
	                .title("BANKS")
	                .type(0x03)
	                .rom_size(2)
	                .ram_size(3)
	                .code(bank_program)
	                .bank(3, "db 3")
	                .build(),
	        rom_builder().title("TIMER").code(timer_program).build(),
	        rom_builder().title("COLOUR").cgb(0xC0).code(colour_program).build(),
	        rom_builder()
	                .title("CLOCK")
	                .type(0x10)
	                .ram_size(2)
	                .code("ld a,$0a; ld ($0000),a; ld a,$08; ld ($4000),a; "
	                      "ld a,1; ld ($6000),a; ld a,($a000); ld ($a000),a; "
	                      "x: jr x")
	                .build(),
	};
}
