// The joypad register P1.
#include "mem/mem.h"

namespace
{

// P1 bits 4 and 5 select directions and buttons (active low); a pressed
// button reads 0. The inputs of P1 holding `was`, read anew.
int p1_from(int was)
{
	int p1 = (was & 0x30) | 0xC0;
	if (!(p1 & 0x10))
		p1 |= hw.pad & 0x0F;
	if (!(p1 & 0x20))
		p1 |= hw.pad >> 4;
	return p1 ^ 0x0F;
}

} // namespace

// A selected input falling from 1 to 0 pulses the line.
void pad_refresh()
{
	int old = ram.hi[reg::P1];
	int p1 = p1_from(old);
	ram.hi[reg::P1] = static_cast<uint8_t>(p1);
	if (old & ~p1 & 0x0F) {
		hw_interrupt(IF_PAD, IF_PAD);
		hw_interrupt(0, IF_PAD);
	}
}

bool pad_write_quiet(int v)
{
	// The write stores v before the inputs are read anew (ioreg_write).
	if (v & ~p1_from(v) & 0x0F)
		return false;
	ram.hi[reg::P1] = static_cast<uint8_t>(p1_from(v));
	return true;
}

void pad_set(int button, int pressed)
{
	int b = button & 0xFF;
	int pad = pressed ? hw.pad | b : hw.pad & ~b;
	if (pad == hw.pad)
		return;
	hw.pad = static_cast<uint8_t>(pad);
	pad_refresh();
}
