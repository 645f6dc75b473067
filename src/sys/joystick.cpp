// Linux joystick device: buttons and stick directions as key events.
#include "rc/rcvar.h"
#include "sys/events.h"
#include "sys/sys.h"

#include <array>
#include <bitset>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/joystick.h>
#include <unistd.h>

namespace
{

int32_t joy_enabled = 1;
char *joy_device;
int joy_fd = -1;

constexpr int joy_button0 = 0x1b0;
constexpr int ncodes = 512;

// A poll reads at most what the driver keeps for a reader (64 events) and
// posts at most half of the 32-entry input queue, which the keyboard fills
// after it: a device that never stops sending (a joy_device such as
// /dev/zero) leaves the game running and the keys working.
constexpr int max_reads = 64;
constexpr int max_posts = 16;
int posted; // by the poll under way

// The codes the device has pressed and not released: released for it when
// it goes (unplugged, a pipe closed), so that no key stays down.
std::bitset<ncodes> held;

// Per axis slot (0 horizontal, 1 vertical): the furthest deflections seen on
// either side, which set the thresholds, and the last value.
struct joy_axis {
	int lowest;
	int highest;
	int last;
	int negative; // key code of the direction below the centre
	int positive;
};

std::array<joy_axis, 2> joy_axes = {{
        {0, 0, 0, 0x1cd, 0x1cc}, // left, right
        {0, 0, 0, 0x1ca, 0x1cb}, // up, down
}};

void post(int type, int code)
{
	event ev{};
	ev.type = type;
	ev.code = code;
	if (ev_postevent(&ev))
		held[static_cast<size_t>(code)] = type == EV_PRESS;
	posted++;
}

// Within the poll's share of the queue; the rest in the next polls.
void release_held()
{
	for (int code = 0; code < ncodes && held.any() && posted < max_posts; code++)
		if (held[static_cast<size_t>(code)])
			post(EV_RELEASE, code);
}

// The end of the file, or an error other than having nothing to read.
bool gone(ssize_t n)
{
	return n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR);
}

// A direction counts as pressed beyond a quarter of the furthest deflection
// seen on its side; every move outwards past it presses again, every move
// back releases.
void joy_move(joy_axis &a, int v)
{
	if (v < a.lowest)
		a.lowest = v;
	else if (v > a.highest)
		a.highest = v;
	if (v < (a.lowest >> 2) && v < a.last)
		post(EV_PRESS, a.negative);
	else if (v > a.last)
		post(EV_RELEASE, a.negative);
	if (v > (a.highest >> 2) && v > a.last)
		post(EV_PRESS, a.positive);
	else if (v < a.last)
		post(EV_RELEASE, a.positive);
	a.last = v;
}

} // namespace

rcvar joy_exports[] = {
        RCV_BOOL_ENTRY("joy", &joy_enabled),
        RCV_STRING_ENTRY("joy_device", &joy_device),
        RCV_END_ENTRY,
};

// A missing or unreadable device leaves the joystick absent, silently.
void joy_init()
{
	joy_close();
	if (!joy_enabled)
		return;
	if (!joy_device)
		joy_device = strdup("/dev/input/js0");
	if (joy_device)
		joy_fd = open(joy_device, O_RDONLY | O_NONBLOCK);
}

void joy_poll()
{
	posted = 0;
	if (joy_fd < 0) {
		release_held();
		return;
	}
	js_event e;
	// Another event may post two more key events.
	for (int n = 0; n < max_reads && posted + 2 <= max_posts; n++) {
		ssize_t got = read(joy_fd, &e, sizeof e);
		if (got != sizeof e) {
			if (gone(got)) {
				close(joy_fd);
				joy_fd = -1;
				release_held();
			}
			break;
		}
		// Initial-state events carry JS_EVENT_INIT as well and are skipped.
		if (e.type == JS_EVENT_BUTTON) {
			const int code = joy_button0 + e.number;
			if (code < ncodes)
				post(e.value ? EV_PRESS : EV_RELEASE, code);
		} else if (e.type == JS_EVENT_AXIS) {
			joy_move(joy_axes[e.number & 1], e.value);
		}
	}
}

void joy_close()
{
	if (joy_fd >= 0)
		close(joy_fd);
	joy_fd = -1;
	held.reset();
}
