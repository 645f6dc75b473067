// The joypad register P1.
#include "mem/mem.h"

// A selected input falling from 1 to 0 pulses the line.
void pad_refresh()
{
	int old = ram.hi[reg::P1];
	int p1 = pad_p1(old);
	ram.hi[reg::P1] = static_cast<uint8_t>(p1);
	if (old & ~p1 & 0x0F) {
		hw_interrupt(IF_PAD, IF_PAD);
		hw_interrupt(0, IF_PAD);
	}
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
