// The joystick reader fed from a FIFO standing in for the device.
#include "rc/rcvar.h"
#include "sys/events.h"
#include "sys/sys.h"

#include "support/take_events.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <linux/joystick.h>
#include <stdexcept>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace
{

constexpr int P = EV_PRESS, R = EV_RELEASE;

rcvar &joy_var(const char *name)
{
	for (rcvar *v = joy_exports; v->name; v++)
		if (std::strcmp(v->name, name) == 0)
			return *v;
	throw std::runtime_error(std::string("no variable ") + name);
}

void set_joy(int enabled)
{
	*static_cast<int32_t *>(joy_var("joy").mem) = enabled;
}

char *&joy_device()
{
	return *static_cast<char **>(joy_var("joy_device").mem);
}

void set_device(const char *path)
{
	free(joy_device());
	joy_device() = path ? strdup(path) : nullptr;
}

// The keyboard is polled after the joystick: 15 of the input queue's 31
// places are left for it.
bool room_for_keys()
{
	event ev{};
	ev.type = EV_PRESS;
	ev.code = 'a';
	for (int i = 0; i < 15; i++)
		if (!ev_postevent(&ev))
			return false;
	return true;
}

js_event record(int type, int number, int value)
{
	js_event e{};
	e.type = static_cast<uint8_t>(type);
	e.number = static_cast<uint8_t>(number);
	e.value = static_cast<int16_t>(value);
	return e;
}

class JoyPoll : public ::testing::Test
{
      protected:
	void SetUp() override
	{
		take_events();
		char pattern[] = "/tmp/vespar-joy-XXXXXX";
		ASSERT_NE(mkdtemp(pattern), nullptr);
		dir = pattern;
		fifo = (dir / "js").string();
		ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
		set_joy(1);
		set_device(fifo.c_str());
		joy_init();
		// Opening the writing end without blocking needs a reader.
		writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
		ASSERT_GE(writer, 0) << "the joystick did not open " << fifo;
	}

	void TearDown() override
	{
		if (writer >= 0)
			close(writer);
		joy_close();
		set_device(nullptr);
		set_joy(1);
		std::filesystem::remove_all(dir);
		take_events();
	}

	void send(const void *bytes, size_t n)
	{
		ASSERT_EQ(write(writer, bytes, n), static_cast<ssize_t>(n));
	}

	posted poll(const js_event &e)
	{
		send(&e, sizeof e);
		joy_poll();
		return take_events();
	}

	std::filesystem::path dir;
	std::string fifo;
	int writer = -1;
};

TEST_F(JoyPoll, ButtonsPressAndReleaseTheirCodes)
{
	struct row {
		int button, value;
		posted expected;
	};
	const row rows[] = {
	        {0, 1, {{P, 0x1b0}}},  {0, 0, {{R, 0x1b0}}},  {1, -5, {{P, 0x1b1}}},
	        {15, 1, {{P, 0x1bf}}}, {79, 0, {{R, 0x1ff}}}, // the last that fits
	        {80, 1, {}},           {255, 0, {}},
	};
	for (const row &r : rows) {
		SCOPED_TRACE("button " + std::to_string(r.button));
		EXPECT_EQ(poll(record(JS_EVENT_BUTTON, r.button, r.value)), r.expected);
	}
}

// One sequence: the thresholds depend on every value seen before.
TEST_F(JoyPoll, AxisThresholdsFollowTheFurthestDeflection)
{
	constexpr int left = 0x1cd, right = 0x1cc, up = 0x1ca, down = 0x1cb;
	struct row {
		int axis, value;
		posted expected;
	};
	const row rows[] = {
	        {0, -32767, {{P, left}, {R, right}}}, // threshold -8192
	        {0, 0, {{R, left}}},                  // 0 is not past highest / 4 = 0
	        {0, -4000, {{R, right}}},             // inside the threshold
	        {0, -9000, {{P, left}, {R, right}}},
	        {0, -20000, {{P, left}, {R, right}}}, // further out presses again
	        {2, 1000, {{R, left}, {P, right}}},   // axis 2 shares the horizontal slot
	        {0, 200, {{R, right}}},               // threshold now 250
	        {1, 32767, {{R, up}, {P, down}}},
	        {3, 8000, {{R, down}}}, // below 32767 / 4 = 8191
	        {3, 9000, {{R, up}, {P, down}}},
	};
	for (const row &r : rows) {
		SCOPED_TRACE("axis " + std::to_string(r.axis) + " value " +
		             std::to_string(r.value));
		EXPECT_EQ(poll(record(JS_EVENT_AXIS, r.axis, r.value)), r.expected);
	}
}

TEST_F(JoyPoll, InitialStateAndOtherTypesPostNothing)
{
	EXPECT_EQ(poll(record(JS_EVENT_INIT | JS_EVENT_BUTTON, 0, 1)), posted{});
	EXPECT_EQ(poll(record(JS_EVENT_INIT | JS_EVENT_AXIS, 1, -32767)), posted{});
	EXPECT_EQ(poll(record(4, 0, 1)), posted{});
}

TEST_F(JoyPoll, ShortReadEndsThePoll)
{
	const js_event e[2] = {record(JS_EVENT_BUTTON, 3, 1), record(JS_EVENT_BUTTON, 4, 1)};
	send(e, sizeof e[0] + 4);
	joy_poll();
	EXPECT_EQ(take_events(), (posted{{P, 0x1b3}}));
}

// A flood arrives over several polls, whole and in order, each leaving
// the keyboard its room; events that post nothing count towards the bound
// as well.
TEST_F(JoyPoll, FloodIsReadInBoundedShares)
{
	std::vector<js_event> flood;
	for (int b = 0; b < 40; b++)
		flood.push_back(record(JS_EVENT_BUTTON, b, 1));
	send(flood.data(), flood.size() * sizeof flood[0]);
	posted got;
	for (int poll = 0; poll < 40 && got.size() < flood.size(); poll++) {
		joy_poll();
		posted now = take_events();
		EXPECT_FALSE(now.empty());
		got.insert(got.end(), now.begin(), now.end());
		EXPECT_TRUE(room_for_keys()) << "after poll " << poll;
		take_events();
	}
	posted want;
	for (int b = 0; b < 40; b++)
		want.emplace_back(P, 0x1b0 + b);
	EXPECT_EQ(got, want);

	const std::vector<js_event> silent(100, record(JS_EVENT_INIT | JS_EVENT_BUTTON, 0, 1));
	send(silent.data(), silent.size() * sizeof silent[0]);
	joy_poll();
	int left = 0;
	ASSERT_EQ(ioctl(writer, FIONREAD, &left), 0);
	EXPECT_GT(left, 0) << "one poll read all of 100 events";
	EXPECT_EQ(left % sizeof(js_event), 0u);
}

// A device that goes (unplugged; here the pipe's writer closes) releases
// every button and direction it held, once, and is read no more.
TEST_F(JoyPoll, DeviceThatGoesReleasesWhatItHeld)
{
	constexpr int left = 0x1cd, right = 0x1cc;
	EXPECT_EQ(poll(record(JS_EVENT_BUTTON, 3, 1)), (posted{{P, 0x1b3}}));
	EXPECT_EQ(poll(record(JS_EVENT_BUTTON, 5, 1)), (posted{{P, 0x1b5}}));
	EXPECT_EQ(poll(record(JS_EVENT_BUTTON, 5, 0)), (posted{{R, 0x1b5}}));
	EXPECT_EQ(poll(record(JS_EVENT_AXIS, 0, -32767)), (posted{{P, left}, {R, right}}));
	const js_event last = record(JS_EVENT_BUTTON, 7, 1);
	send(&last, sizeof last);
	close(writer);
	writer = -1;
	joy_poll();
	EXPECT_EQ(take_events(), (posted{{P, 0x1b7}, {R, 0x1b3}, {R, 0x1b7}, {R, left}}));
	joy_poll();
	EXPECT_EQ(take_events(), posted{});
	EXPECT_LT(open(fifo.c_str(), O_WRONLY | O_NONBLOCK), 0) << "the device is still open";
}

// More held buttons than a poll may post are released over the next polls,
// each leaving the keyboard its room.
TEST_F(JoyPoll, ManyHeldButtonsAreReleasedOverSeveralPolls)
{
	std::vector<js_event> presses;
	for (int b = 0; b < 40; b++)
		presses.push_back(record(JS_EVENT_BUTTON, b, 1));
	send(presses.data(), presses.size() * sizeof presses[0]);
	posted pressed;
	for (int poll = 0; poll < 10; poll++) {
		joy_poll();
		posted now = take_events();
		pressed.insert(pressed.end(), now.begin(), now.end());
	}
	ASSERT_EQ(pressed.size(), presses.size());
	close(writer);
	writer = -1;
	posted got;
	for (int poll = 0; poll < 10; poll++) {
		joy_poll();
		posted now = take_events();
		got.insert(got.end(), now.begin(), now.end());
		EXPECT_TRUE(room_for_keys()) << "after poll " << poll;
		take_events();
	}
	posted want;
	for (int b = 0; b < 40; b++)
		want.emplace_back(R, 0x1b0 + b);
	EXPECT_EQ(got, want);
}

TEST_F(JoyPoll, OffOpensNoDevice)
{
	joy_close();
	close(writer);
	writer = -1;
	set_joy(0);
	joy_init();
	EXPECT_LT(open(fifo.c_str(), O_WRONLY | O_NONBLOCK), 0);
	EXPECT_EQ(errno, ENXIO) << "something holds the FIFO open for reading";
	joy_poll();
	EXPECT_EQ(take_events(), posted{});
}

// A wrong joy_device that never runs dry: every poll ends, and keys work.
TEST(JoyFlood, EndlessDevicesLeaveRoomForKeys)
{
	for (const char *device : {"/dev/zero", "/dev/urandom"}) {
		SCOPED_TRACE(device);
		take_events();
		set_joy(1);
		set_device(device);
		joy_init();
		for (int frame = 0; frame < 60; frame++) {
			joy_poll();
			EXPECT_TRUE(room_for_keys()) << "frame " << frame;
			take_events();
		}
		joy_close();
	}
	set_device(nullptr);
}

TEST(JoyInit, StoresTheDefaultDevice)
{
	set_joy(1);
	set_device(nullptr);
	joy_init();
	ASSERT_NE(joy_device(), nullptr);
	EXPECT_STREQ(joy_device(), "/dev/input/js0");
	joy_close();
	set_device(nullptr);
}

} // namespace
