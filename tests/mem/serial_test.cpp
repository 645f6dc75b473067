// The link port with a partner: our transfers keep their single-console
// time and take the partner's byte; the partner's transfers end, with the
// interrupt, at the time it gives; the machine never runs past a promise
// while it waits with the external clock.
#include "cpu/cpu_time.h"
#include "loader/loader.h"
#include "mem/mem_fixture.h"

#include <cstdio>
#include <vector>

namespace
{

struct fake_partner {
	int answer = -1;
	std::vector<int64_t> ends;     // of our transfers, as started() told
	std::vector<int> replies;      // what we answered the partner's transfers
	std::vector<int64_t> waits_at; // serial.now at each wait()
	int64_t grant = 0;             // each wait() moves the horizon on so far
} fake;

constexpr serial_partner partner = {
        [](int, int, int64_t end) { fake.ends.push_back(end); },
        [] { return fake.answer; },
        [](int byte) { fake.replies.push_back(byte); },
        [] {
	        fake.waits_at.push_back(serial.now);
	        serial.horizon += fake.grant;
        },
        [] {},
        [] { return true; },
};

class SerialLink : public MemTest
{
      protected:
	void SetUp() override
	{
		MemTest::SetUp();
		cpu = {};
		fake = {};
		serial_plug(&partner);
		serial.horizon = SERIAL_NEVER;
	}
	void TearDown() override { serial_unplug(serial.now); }
};

} // namespace

// The single-console times of CpuTimers.SerialClockFromTheDivider, linked.
TEST_F(SerialLink, OurTransferKeepsItsTimeAndTakesTheAnswer)
{
	struct {
		const char *what;
		int cgb, spd, sc, counter, cycles;
	} cases[] = {
	        {"8192 Hz", 0, 0, 0x81, 0x0000, 1024},
	        {"first edge near", 0, 0, 0x81, 0x01FC, 1 + 7 * 128},
	        {"fast bit on colour", 1, 0, 0x83, 0x0000, 32},
	        {"double speed", 1, 1, 0x81, 0x0000, 1024},
	};
	for (auto c : cases) {
		SCOPED_TRACE(c.what);
		SetUp();
		hw.cgb = c.cgb;
		cpu.spd = c.spd;
		fake.answer = 0xA7;
		ram.hi[reg::DIV] = static_cast<uint8_t>(c.counter >> 8);
		cpu.div = c.counter & 0xFF;
		mem_write(0xFF01, 0x55);
		int64_t start = serial.now;
		mem_write(0xFF02, c.sc);
		ASSERT_EQ(fake.ends.size(), 1u);
		EXPECT_EQ(fake.ends[0] - start, (2 * c.cycles) >> c.spd);
		sm83::tick(c.cycles - 1);
		EXPECT_EQ(ram.hi[reg::IF] & IF_SERIAL, 0);
		sm83::tick(1);
		EXPECT_EQ(ram.hi[reg::SB], 0xA7);
		EXPECT_EQ(ram.hi[reg::IF] & IF_SERIAL, IF_SERIAL);
		EXPECT_EQ(serial.now, fake.ends[0]);
		TearDown();
	}
}

TEST_F(SerialLink, PartnersTransferEndsAtItsTime)
{
	struct {
		const char *what;
		int sc;
		bool exchanged;
	} cases[] = {
	        {"waiting with the external clock", 0x80, true},
	        {"not waiting", 0x00, false},
	        {"busy with our own clock", 0x81, false},
	};
	for (auto c : cases) {
		SCOPED_TRACE(c.what);
		SetUp();
		mem_write(0xFF01, 0x11);
		mem_write(0xFF02, c.sc);
		ram.hi[reg::IF] = 0;
		serial_remote(0x3C, serial.now + 2048);
		sm83::tick(1023);
		EXPECT_EQ(ram.hi[reg::IF] & IF_SERIAL, 0);
		EXPECT_TRUE(fake.replies.empty());
		sm83::tick(1);
		EXPECT_EQ(ram.hi[reg::SB], c.exchanged ? 0x3C : (c.sc == 0x81 ? 0xFF : 0x11));
		// Our own transfer of 8192 Hz ends then too.
		EXPECT_EQ(ram.hi[reg::IF] & IF_SERIAL, c.sc & 0x80 ? IF_SERIAL : 0);
		EXPECT_EQ(fake.replies, std::vector<int>{c.exchanged ? 0x11 : -1});
		TearDown();
	}
}

TEST_F(SerialLink, WaitingSideStopsShortOfThePromise)
{
	mem_write(0xFF02, 0x80);
	serial.horizon = 100;
	fake.grant = 50;
	sm83::tick(200);
	EXPECT_EQ(serial.now, 400);
	EXPECT_EQ(fake.waits_at, (std::vector<int64_t>{99, 149, 199, 249, 299, 349, 399}));
	// With its own clock it runs on whatever the partner promised.
	mem_write(0xFF02, 0x00);
	fake.waits_at.clear();
	sm83::tick(200);
	EXPECT_TRUE(fake.waits_at.empty());
}

TEST_F(SerialLink, LateTransferEndsAtOnceAndPulledCableStopsIt)
{
	mem_write(0xFF01, 0x22);
	mem_write(0xFF02, 0x80);
	sm83::tick(100);
	serial_remote(0x44, serial.now - 10);
	EXPECT_EQ(ram.hi[reg::SB], 0x44);
	EXPECT_EQ(fake.replies, std::vector<int>{0x22});
	// A cable pulled out in the middle of a transfer: it never ends.
	mem_write(0xFF02, 0x80);
	ram.hi[reg::IF] = 0;
	serial_remote(0x55, serial.now + 2048);
	sm83::tick(10);
	serial_unplug(serial.now);
	sm83::tick(2048);
	EXPECT_EQ(ram.hi[reg::SB], 0x44);
	EXPECT_EQ(ram.hi[reg::IF] & IF_SERIAL, 0);
}

// A state taken in the last units of the partner's transfer holds it: once
// loaded, the transfer ends after the units it had left.
TEST_F(SerialLink, StateKeepsTheTransferUnderWay)
{
	mem_write(0xFF01, 0x11);
	mem_write(0xFF02, 0x80);
	serial_remote(0x6B, serial.now + 20);
	sm83::tick(5); // 10 units: under way for the machine, 10 to go
	ASSERT_EQ(serial.rx_left, 10);
	std::vector<uint8_t> image;
	state_image(image);
	serial_unplug(serial.now);
	FILE *f = fmemopen(image.data(), image.size(), "rb");
	ASSERT_NE(f, nullptr);
	loadstate(f);
	fclose(f);
	EXPECT_EQ(serial.rx_left, 10);
	EXPECT_EQ(serial.rx_byte, 0x6B);
	ram.hi[reg::IF] = 0;
	sm83::tick(4);
	EXPECT_EQ(ram.hi[reg::SB], 0x11);
	sm83::tick(1);
	EXPECT_EQ(ram.hi[reg::SB], 0x6B);
	EXPECT_EQ(ram.hi[reg::IF] & IF_SERIAL, IF_SERIAL);
}
