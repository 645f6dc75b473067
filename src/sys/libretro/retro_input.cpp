// The first joypad's eight buttons, pressed and released through the
// program's own pad commands, and its rumble, driven by a rumble
// cartridge's motor.
#include "mem/mem.h"
#include "rc/rc.h"
#include "sys/libretro/retro.h"

#include <array>

namespace
{

struct button {
	unsigned id; // RETRO_DEVICE_ID_JOYPAD_*
	const char *name;
	const char *press, *release;
};

constexpr std::array<button, 8> buttons = {{
        {RETRO_DEVICE_ID_JOYPAD_UP, "Up", "+up", "-up"},
        {RETRO_DEVICE_ID_JOYPAD_DOWN, "Down", "+down", "-down"},
        {RETRO_DEVICE_ID_JOYPAD_LEFT, "Left", "+left", "-left"},
        {RETRO_DEVICE_ID_JOYPAD_RIGHT, "Right", "+right", "-right"},
        {RETRO_DEVICE_ID_JOYPAD_A, "A", "+a", "-a"},
        {RETRO_DEVICE_ID_JOYPAD_B, "B", "+b", "-b"},
        {RETRO_DEVICE_ID_JOYPAD_SELECT, "Select", "+select", "-select"},
        {RETRO_DEVICE_ID_JOYPAD_START, "Start", "+start", "-start"},
}};

std::array<bool, buttons.size()> held;

retro_rumble_interface rumble;
uint16_t rumble_strength;

} // namespace

void retro_input_declare()
{
	static std::array<retro_input_descriptor, buttons.size() + 1> descriptors;
	for (size_t i = 0; i < buttons.size(); i++)
		descriptors[i] = {0, RETRO_DEVICE_JOYPAD, 0, buttons[i].id, buttons[i].name};
	descriptors.back() = {};
	retro.environment(RETRO_ENVIRONMENT_SET_INPUT_DESCRIPTORS, descriptors.data());
	held = {};
}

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

void retro_input_poll()
{
	if (!retro.input_poll || !retro.input_state)
		return;
	retro.input_poll();
	for (size_t i = 0; i < buttons.size(); i++) {
		bool down = retro.input_state(0, RETRO_DEVICE_JOYPAD, 0, buttons[i].id) != 0;
		if (down != held[i])
			rc_command(down ? buttons[i].press : buttons[i].release);
		held[i] = down;
	}
}
