// The first joypad's eight buttons, pressed and released through the
// program's own pad commands.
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
