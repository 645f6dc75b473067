#include "mem_fixture.h"

#include "rc/rcvar.h"
#include "sys/file_ptr.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

namespace
{

struct clock_value {
	int d, h, m, s, t;
};

void set_clock(clock_value v)
{
	rtc.d = v.d;
	rtc.h = v.h;
	rtc.m = v.m;
	rtc.s = v.s;
	rtc.t = v.t;
}

long long clock_ticks()
{
	return (((static_cast<long long>(rtc.d) * 24 + rtc.h) * 60 + rtc.m) * 60 + rtc.s) * 60 +
	       rtc.t;
}

void load_text(const std::string &text)
{
	file_ptr f(std::tmpfile());
	ASSERT_TRUE(f);
	std::fputs(text.c_str(), f.get());
	std::rewind(f.get());
	rtc_load_internal(f.get());
}

std::string stamp_text(const char *first_line, long long stamp)
{
	return std::string(first_line) + "\n" + std::to_string(stamp) + "\n";
}

class MemRtc : public ::testing::Test
{
      protected:
	void SetUp() override
	{
		mem_machine(3, 8, 4, false);
		rtc_syncrtc = 1;
		mem_write(0x0000, 0x0A);
	}
	void TearDown() override { rtc_syncrtc = 1; }

	// Select clock register r (0x08-0x0C) and write v to it.
	static void write_reg(int r, int v)
	{
		mem_write(0x4000, r);
		mem_write(0xA000, v);
	}
	static int read_reg(int r)
	{
		mem_write(0x4000, r);
		return mem_read(0xA000);
	}
	static void latch()
	{
		mem_write(0x6000, 0);
		mem_write(0x6000, 1);
	}
};

} // namespace

TEST_F(MemRtc, LatchCopiesOnRisingEdgeOnly)
{
	set_clock({300, 13, 14, 15, 16});
	rtc.stop = 1;
	rtc.carry = 1;
	latch();
	EXPECT_EQ(rtc.regs[0], 15);
	EXPECT_EQ(rtc.regs[1], 14);
	EXPECT_EQ(rtc.regs[2], 13);
	EXPECT_EQ(rtc.regs[3], 44);
	EXPECT_EQ(rtc.regs[4], 0xC1);
	EXPECT_EQ(rtc.regs[5], 0xFF);
	EXPECT_EQ(rtc.regs[7], 0xFF);

	rtc.s = 20;
	mem_write(0x6000, 1);
	EXPECT_EQ(rtc.regs[0], 15);
	mem_write(0x6000, 3); // still bit 0 set: no edge
	EXPECT_EQ(rtc.regs[0], 15);
	latch();
	EXPECT_EQ(rtc.regs[0], 20);
}

TEST_F(MemRtc, RegisterWrites)
{
	struct {
		int reg, value;
		clock_value before, after;
		int stop, carry;
	} cases[] = {
	        {0x08, 75, {0, 0, 0, 0, 9}, {0, 0, 0, 15, 9}, 0, 0},
	        {0x08, 255, {0, 0, 0, 0, 0}, {0, 0, 0, 15, 0}, 0, 0},
	        {0x09, 61, {0, 0, 0, 0, 0}, {0, 0, 1, 0, 0}, 0, 0},
	        {0x0A, 50, {0, 0, 0, 0, 0}, {0, 2, 0, 0, 0}, 0, 0},
	        {0x0B, 0x05, {0x1FF, 0, 0, 0, 0}, {0x105, 0, 0, 0, 0}, 0, 0},
	        {0x0C, 0x81, {0x22, 0, 0, 0, 0}, {0x122, 0, 0, 0, 0}, 0, 1},
	        {0x0C, 0x40, {0x122, 0, 0, 0, 0}, {0x22, 0, 0, 0, 0}, 1, 0},
	        {0x0D, 0x12, {1, 2, 3, 4, 5}, {1, 2, 3, 4, 5}, 0, 0},
	};
	for (auto c : cases) {
		SCOPED_TRACE(c.reg);
		set_clock(c.before);
		rtc.stop = 0;
		rtc.carry = 0;
		write_reg(c.reg, c.value);
		EXPECT_EQ(rtc.d, c.after.d);
		EXPECT_EQ(rtc.h, c.after.h);
		EXPECT_EQ(rtc.m, c.after.m);
		EXPECT_EQ(rtc.s, c.after.s);
		EXPECT_EQ(rtc.t, c.after.t);
		EXPECT_EQ(rtc.stop, c.stop);
		EXPECT_EQ(rtc.carry, c.carry);
		if (c.reg <= 0x0C) {
			EXPECT_EQ(read_reg(c.reg), c.value);
		}
	}
}

TEST_F(MemRtc, WrittenValueReadsBackUntilLatch)
{
	write_reg(0x08, 75);
	EXPECT_EQ(rtc.s, 15);
	EXPECT_EQ(read_reg(0x08), 75);
	latch();
	EXPECT_EQ(read_reg(0x08), 15);
}

TEST_F(MemRtc, DayRegistersCombine)
{
	write_reg(0x0C, 0x81);
	write_reg(0x0B, 0x05);
	EXPECT_EQ(rtc.d, 0x105);
	EXPECT_EQ(rtc.carry, 1);
	EXPECT_EQ(rtc.stop, 0);
}

TEST_F(MemRtc, HaltStopsTicks)
{
	set_clock({1, 2, 3, 4, 5});
	write_reg(0x0C, 0x40);
	for (int i = 0; i < 100; i++)
		rtc_tick();
	EXPECT_EQ(clock_ticks(), (((1LL * 24 + 2) * 60 + 3) * 60 + 4) * 60 + 5);
	write_reg(0x0C, 0x00);
	rtc_tick();
	EXPECT_EQ(rtc.t, 6);
}

TEST_F(MemRtc, TickCarries)
{
	struct {
		clock_value before, after;
		int carry;
	} cases[] = {
	        {{0, 0, 0, 0, 0}, {0, 0, 0, 0, 1}, 0},
	        {{0, 0, 0, 0, 59}, {0, 0, 0, 1, 0}, 0},
	        {{0, 0, 0, 59, 59}, {0, 0, 1, 0, 0}, 0},
	        {{0, 0, 59, 59, 59}, {0, 1, 0, 0, 0}, 0},
	        {{7, 23, 59, 59, 59}, {8, 0, 0, 0, 0}, 0},
	        {{364, 23, 59, 59, 59}, {0, 0, 0, 0, 0}, 1},
	        {{400, 23, 59, 59, 59}, {401, 0, 0, 0, 0}, 0},
	};
	for (auto c : cases) {
		set_clock(c.before);
		rtc.carry = 0;
		rtc_tick();
		EXPECT_EQ(rtc.d, c.after.d) << c.before.d;
		EXPECT_EQ(rtc.h, c.after.h) << c.before.d;
		EXPECT_EQ(rtc.m, c.after.m) << c.before.d;
		EXPECT_EQ(rtc.s, c.after.s) << c.before.d;
		EXPECT_EQ(rtc.t, c.after.t) << c.before.d;
		EXPECT_EQ(rtc.carry, c.carry) << c.before.d;
	}
}

TEST_F(MemRtc, SaveWritesClockFile)
{
	set_clock({300, 5, 7, 9, 3});
	rtc.carry = 1;
	char *text = nullptr;
	size_t len = 0;
	long long before = std::time(nullptr);
	{
		file_ptr f(open_memstream(&text, &len));
		ASSERT_TRUE(f);
		rtc_save_internal(f.get());
	}
	long long after = std::time(nullptr);
	std::string s(text, len);
	std::free(text);
	std::string first = "1 0 300 05 07 09 03\n";
	ASSERT_EQ(s.substr(0, first.size()), first);
	ASSERT_EQ(s.back(), '\n');
	long long stamp = std::stoll(s.substr(first.size()));
	EXPECT_GE(stamp, before);
	EXPECT_LE(stamp, after);
}

TEST_F(MemRtc, LoadNormalisesAndKeepsUnscannedFields)
{
	struct {
		const char *text;
		int carry, stop;
		clock_value after;
	} cases[] = {
	        {"0 0 10 30 00 00 00\n0\n", 0, 0, {10, 6, 0, 0, 0}},
	        {"1 0 400 23 59 58 57\n0\n", 1, 0, {35, 23, 59, 58, 57}},
	        {"3 2 5 01 75 61 99\n0\n", 1, 0, {5, 1, 15, 1, 39}},
	        {"0 1 1094 47 00 00 00\n", 0, 1, {364, 23, 0, 0, 0}},
	        {"0 1 100 123 4 5 6\n", 0, 1, {100, 12, 3, 4, 5}}, // two-digit fields
	        {"1 1 20\n", 1, 1, {20, 2, 3, 4, 5}},
	        {"0 0 x 9 9 9 9\n", 0, 0, {11, 2, 3, 4, 5}},
	        {"", 1, 1, {11, 2, 3, 4, 5}},
	        {"garbage", 1, 1, {11, 2, 3, 4, 5}},
	        {"0 1 -5 -1 00 00 -6\n", 0, 1, {360, 23, 0, 0, 54}},
	};
	for (auto c : cases) {
		SCOPED_TRACE(c.text);
		set_clock({11, 2, 3, 4, 5});
		rtc.carry = 1;
		rtc.stop = 1;
		rtc.regs = {1, 2, 3, 4, 5, 6, 7, 8};
		load_text(c.text);
		EXPECT_EQ(rtc.carry, c.carry);
		EXPECT_EQ(rtc.stop, c.stop);
		EXPECT_EQ(rtc.d, c.after.d);
		EXPECT_EQ(rtc.h, c.after.h);
		EXPECT_EQ(rtc.m, c.after.m);
		EXPECT_EQ(rtc.s, c.after.s);
		EXPECT_EQ(rtc.t, c.after.t);
		EXPECT_EQ(rtc.regs[0], 1);
	}
}

// The stamp is taken ten seconds before the load; a second may pass while
// the test runs, so the advance is checked against the clock read after.
TEST_F(MemRtc, LoadCatchesUpElapsedTime)
{
	struct {
		int sync, stop;
		bool advances;
	} cases[] = {{1, 0, true}, {0, 0, false}, {1, 1, false}};
	for (auto c : cases) {
		SCOPED_TRACE(c.sync * 2 + c.stop);
		rtc_syncrtc = c.sync;
		long long stamp = std::time(nullptr) - 10;
		std::string line = std::string("0 ") + std::to_string(c.stop) + " 3 04 05 06 07";
		load_text(stamp_text(line.c_str(), stamp));
		long long now = std::time(nullptr);
		long long written = (((3LL * 24 + 4) * 60 + 5) * 60 + 6) * 60 + 7;
		long long moved = clock_ticks() - written;
		if (!c.advances) {
			EXPECT_EQ(moved, 0);
			continue;
		}
		EXPECT_EQ(moved % 60, 0);
		EXPECT_GE(moved, 600);
		EXPECT_LE(moved, (now - stamp) * 60);
		EXPECT_EQ(rtc.carry, 0);
	}
}

TEST_F(MemRtc, LoadIgnoresStampInFuture)
{
	load_text(stamp_text("0 0 3 04 05 06 07", std::time(nullptr) + 1000));
	EXPECT_EQ(rtc.s, 6);
	EXPECT_EQ(rtc.t, 7);
}

// The arithmetic catch-up must agree with ticking frame by frame,
// wrapping the day counter and setting the carry on the way.
TEST_F(MemRtc, CatchUpEqualsSingleTicks)
{
	const clock_value start{363, 22, 58, 30, 17};
	long long stamp = std::time(nullptr) - 3 * 24 * 3600;
	load_text(stamp_text("0 0 363 22 58 30 17", stamp));
	long long now = std::time(nullptr);
	rtc_state caught = rtc;
	EXPECT_EQ(caught.carry, 1);

	set_clock(start);
	rtc.carry = 0;
	rtc.stop = 0;
	long long done = 0;
	bool matched = false;
	for (long long secs = 3 * 24 * 3600; !matched && secs <= now - stamp; secs++) {
		for (; done < secs * 60; done++)
			rtc_tick();
		matched = rtc.d == caught.d && rtc.h == caught.h && rtc.m == caught.m &&
		          rtc.s == caught.s && rtc.t == caught.t && rtc.carry == caught.carry;
	}
	EXPECT_TRUE(matched);
}

TEST_F(MemRtc, CatchUpOverAYearSetsCarry)
{
	long long stamp = std::time(nullptr) - 400LL * 24 * 3600;
	load_text(stamp_text("0 0 10 00 00 00 00", stamp));
	EXPECT_EQ(rtc.carry, 1);
	EXPECT_EQ(rtc.d, 45);
}

TEST(MemRtcVars, SyncrtcExported)
{
	ASSERT_NE(rtc_exports[0].name, nullptr);
	EXPECT_STREQ(rtc_exports[0].name, "syncrtc");
	EXPECT_EQ(rtc_exports[0].type, RCV_BOOL);
	EXPECT_EQ(rtc_exports[0].mem, &rtc_syncrtc);
	EXPECT_EQ(rtc_exports[1].name, nullptr);
}
