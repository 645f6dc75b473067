// The link protocol's packets as its document gives them, and what a
// partner's packets do to our serial port; bad ones end the session with
// a reason.
#include "mem/mem_fixture.h"
#include "sys/link/link_net.h"

#include <string>
#include <vector>

namespace
{

using bytes = std::vector<uint8_t>;

bytes packet(uint8_t cmd, uint8_t b2, uint8_t b3, uint8_t b4, uint32_t i1)
{
	auto a = link_encode({cmd, b2, b3, b4, i1});
	return {a.begin(), a.end()};
}

class LinkSession : public MemTest
{
      protected:
	link_session s;
	void SetUp() override
	{
		MemTest::SetUp();
		serial_unplug(0);
		serial.now = 0;
		link_session_begin(s, true, false, LINK_RUNNING);
	}
	void take(const bytes &b) { link_take(s, b.data(), b.size()); }
};

} // namespace

TEST_F(LinkSession, PacketsAreTheDocumentsBytes)
{
	// A session opens with the version 1.4.0, our status and our time 0.
	bytes opening = {1, 1, 4, 0, 0,   0, 0, 0, 108, 1, 0, 0,
	                 0, 0, 0, 0, 106, 0, 0, 0, 0,   0, 0, 0};
	EXPECT_EQ(s.out, opening);
	struct {
		const char *what;
		link_packet p;
		bytes wire;
	} cases[] = {
	        {"sync1: byte, control 0x81, timestamp",
	         {104, 0x42, 0x81, 0, 0x12345678},
	         {104, 0x42, 0x81, 0, 0x78, 0x56, 0x34, 0x12}},
	        {"sync2: the answer with control 0x80",
	         {105, 0x99, 0x80, 0, 0},
	         {105, 0x99, 0x80, 0, 0, 0, 0, 0}},
	        {"sync3: not waiting", {106, 1, 0, 0, 0}, {106, 1, 0, 0, 0, 0, 0, 0}},
	        {"sync3: a time",
	         {106, 0, 0, 0, 0x7FFFFFFF},
	         {106, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F}},
	        {"status: running and paused", {108, 3, 0, 0, 0}, {108, 3, 0, 0, 0, 0, 0, 0}},
	        {"joypad: A pressed", {101, 0x0C, 0, 0, 0}, {101, 0x0C, 0, 0, 0, 0, 0, 0}},
	};
	for (auto c : cases) {
		SCOPED_TRACE(c.what);
		EXPECT_EQ(packet(c.p.cmd, c.p.b2, c.p.b3, c.p.b4, c.p.i1), c.wire);
		link_packet back = link_decode(c.wire.data());
		EXPECT_EQ(back.cmd, c.p.cmd);
		EXPECT_EQ(back.i1, c.p.i1);
	}
}

// A partner's transfer ends 8 bits of its clock after the timestamp: 2048
// units at 8192 Hz, half that at double speed, 1/32 with the fast bit.
TEST_F(LinkSession, PartnersTransferEndsByItsControlByte)
{
	struct {
		int control, length;
	} cases[] = {{0x81, 2048}, {0x85, 1024}, {0x83, 64}, {0x87, 32}};
	for (auto c : cases) {
		SCOPED_TRACE(c.control);
		SetUp();
		take(packet(1, 1, 4, 0, 0));
		take(packet(106, 0, 0, 0, 1000)); // its clock at 1000 is our 0
		take(packet(104, 0x5A, static_cast<uint8_t>(c.control), 0, 1500));
		EXPECT_TRUE(s.error.empty()) << s.error;
		EXPECT_TRUE(s.owes);
		EXPECT_EQ(serial.rx_end, 500 + c.length);
		EXPECT_EQ(serial.rx_next, 0x5A);
	}
}

TEST_F(LinkSession, TimestampsWrapAt31Bits)
{
	take(packet(1, 1, 4, 0, 0));
	take(packet(106, 0, 0, 0, 0x7FFFFF00));
	take(packet(106, 0, 0, 0, 0x00000100));
	EXPECT_EQ(s.promise, 0x200);
	EXPECT_EQ(serial.horizon, 0x200);
}

TEST_F(LinkSession, PacketsSplitAnywhere)
{
	bytes all = packet(1, 1, 4, 0, 0);
	bytes more = packet(106, 0, 0, 0, 0);
	bytes more2 = packet(106, 0, 0, 0, 77);
	all.insert(all.end(), more.begin(), more.end());
	all.insert(all.end(), more2.begin(), more2.end());
	for (size_t cut = 1; cut < all.size(); cut += 3) {
		SetUp();
		link_take(s, all.data(), cut);
		link_take(s, all.data() + cut, all.size() - cut);
		EXPECT_EQ(s.promise, 77) << cut;
	}
}

TEST_F(LinkSession, JoypadOnlyWhenAllowed)
{
	for (bool allowed : {false, true}) {
		SetUp();
		s.joypad = allowed;
		take(packet(1, 1, 4, 0, 0));
		take(packet(101, 0x0C, 0, 0, 0)); // button 4 (A) pressed
		EXPECT_EQ(hw.pad, allowed ? PAD_A : 0);
		take(packet(101, 0x04, 0, 0, 0));
		EXPECT_EQ(hw.pad, 0);
	}
}

TEST_F(LinkSession, PausedPartnerIsNotWaitedFor)
{
	take(packet(1, 1, 4, 0, 0));
	take(packet(106, 0, 0, 0, 500));
	EXPECT_EQ(serial.horizon, 0);
	take(packet(108, LINK_RUNNING | LINK_PAUSED, 0, 0, 0));
	EXPECT_EQ(serial.horizon, SERIAL_NEVER);
	EXPECT_EQ(s.notes, std::vector<std::string>{"partner paused"});
	take(packet(108, LINK_RUNNING, 0, 0, 0));
	EXPECT_EQ(serial.horizon, 0);
}

TEST_F(LinkSession, BadPacketsEndIt)
{
	struct {
		const char *what;
		bytes in;
		const char *error;
	} cases[] = {
	        {"wrong version", packet(1, 1, 3, 0, 0), "protocol version 1.3.0, not 1.4.0"},
	        {"no version first", packet(106, 0, 0, 0, 0), "packet 106 before the version"},
	        {"garbage", packet(0xEE, 0xEE, 0xEE, 0xEE, 0xEEEEEEEE),
	         "packet 238 before the version"},
	        {"unknown command",
	         [] {
		         bytes b = packet(1, 1, 4, 0, 0), g = packet(200, 0, 0, 0, 0);
		         b.insert(b.end(), g.begin(), g.end());
		         return b;
	         }(),
	         "unknown packet 200"},
	};
	for (auto c : cases) {
		SCOPED_TRACE(c.what);
		SetUp();
		take(c.in);
		EXPECT_EQ(s.error, c.error);
	}
	SetUp();
	take(packet(1, 1, 4, 0, 0));
	bytes flood;
	for (int i = 0; i < LINK_FLOOD; i++) {
		bytes p = packet(106, 0, 0, 0, 0);
		flood.insert(flood.end(), p.begin(), p.end());
	}
	take(flood);
	EXPECT_EQ(s.error, "a flood of packets");
	// One frame's worth is no flood.
	SetUp();
	take(packet(1, 1, 4, 0, 0));
	link_new_frame(s);
	flood.resize(flood.size() - 8);
	take(flood);
	EXPECT_TRUE(s.error.empty());
}
