// The first joypad's rumble, driven by a rumble cartridge's motor.
#include "mem/mem.h"
#include "sys/libretro/retro.h"

namespace
{

retro_rumble_interface rumble;
uint16_t rumble_strength;

} // namespace

void retro_rumble_init()
{
	rumble = {};
	rumble_strength = 0;
	if (mbc.type == MBC_5_RUMBLE &&
	    !retro.environment(RETRO_ENVIRONMENT_GET_RUMBLE_INTERFACE, &rumble))
		rumble = {};
}

void retro_rumble_stop()
{
	if (rumble.set_rumble_state && rumble_strength != 0)
		rumble.set_rumble_state(0, RETRO_RUMBLE_STRONG, 0);
	rumble = {};
	rumble_strength = 0;
}

// The share of the frame's motor writes that switched it on; a frame
// without any keeps the motor as it was.
void retro_rumble_frame()
{
	if (!rumble.set_rumble_state)
		return;
	uint16_t strength = mbc.rumble ? 0xFFFF : 0;
	if (mbc.rumble_writes > 0)
		strength = static_cast<uint16_t>(0xFFFFll * mbc.rumble_on / mbc.rumble_writes);
	mbc.rumble_writes = mbc.rumble_on = 0;
	if (strength != rumble_strength)
		rumble.set_rumble_state(0, RETRO_RUMBLE_STRONG, strength);
	rumble_strength = strength;
}
