// The link tests' cartridges (see link_carts.h).
#include "link/link_carts.h"

#include "support/rom_builder.h"

#include <string>

namespace
{

// KEY1 armed, then STOP: the colour console switches speed.
constexpr const char *to_double_speed = R"(
	ld a,$01; ldh ($4D),a
	stop
)";

rom_builder cart(link_cart_kind kind, const char *title, const std::string &program)
{
	std::string start = "di; xor a; ldh ($FF),a\n";
	if (kind.double_speed)
		start += to_double_speed;
	rom_builder rb;
	rb.title(title).code(start + program);
	if (kind.colour)
		rb.cgb(0x80);
	return rb;
}

// Sends 1..16 with the internal clock (control byte sc), one byte a
// frame, keeping what comes back at 0xC000; goes on when byte k came back
// from transfer k, to bad otherwise.
std::string send_1_to_16(const std::string &sc)
{
	return R"(
	ld c,1
	ld hl,$C000
next:
vbl:	ldh a,($44); cp 144; jr nz,vbl
	ld a,c; ldh ($01),a
	ld a,)" +
	       sc + R"(; ldh ($02),a
busy:	ldh a,($02); bit 7,a; jr nz,busy
	ldh a,($01); ld (hl+),a
out:	ldh a,($44); cp 144; jr z,out
	inc c
	ld a,c; cp 17; jr nz,next
	ld hl,$C000
	ld c,1
check:	ld a,(hl+); cp c; jr nz,bad
	inc c
	ld a,c; cp 17; jr nz,check
)";
}

} // namespace

std::vector<uint8_t> link_sender(link_cart_kind kind)
{
	std::string program = send_1_to_16(kind.fast_serial ? "$83" : "$81") + R"(
	ld b,3; ld c,5; ld d,8; ld e,13; ld h,21; ld l,34
	jr done
bad:	ld b,$42; ld c,b; ld d,b; ld e,b; ld h,b; ld l,b
done:	jr done
)";
	return cart(kind, "LINK SENDER", program).build();
}

std::vector<uint8_t> link_answerer(link_cart_kind kind)
{
	const char *program = R"(
	ld a,1; ldh ($01),a
again:	ld a,$80; ldh ($02),a
wait:	ldh a,($02); bit 7,a; jr nz,wait
	ldh a,($01); inc a; ldh ($01),a
	jr again
)";
	return cart(kind, "LINK ANSWERER", program).build();
}

std::vector<uint8_t> link_sender_to_ram()
{
	std::string program =
	        "\tld a,$0A; ld ($0000),a // cartridge RAM on\n" + send_1_to_16("$81") + R"(
	ld a,1
	jr verdict
bad:	ld a,$42
verdict: ld ($A000),a
	// On: each answer is one more than the byte sent before it.
	ld hl,0
	ld c,17
more:	ld a,c; ldh ($01),a
	ld a,$81; ldh ($02),a
wait:	ldh a,($02); bit 7,a; jr nz,wait
	ldh a,($01); cp c; jr nz,skip
	inc hl
	ld a,l; ld ($A001),a
	ld a,h; ld ($A002),a
	cp 4; jr z,done // 1024 answers
skip:	inc c
	ldh a,($44); ld b,a
line:	ldh a,($44); sub b; cp 16; jr c,line
	jr more
done:	jr done
)";
	return cart({false, false, false}, "LINK SENDER RAM", program)
	        .type(0x03)
	        .ram_size(2)
	        .build();
}
