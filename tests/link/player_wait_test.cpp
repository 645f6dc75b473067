// The player's link out of lockstep, with the test playing the partner over
// a socket: while the partner is late the frame loop keeps returning, and
// after linktimeout without a word the cable is out and the game goes on.
#include "emu/emu_fixture.h"

#include "mem/mem.h"
#include "sys/headless/headless.h"
#include "sys/link.h"
#include "sys/link/link_net.h"
#include "sys/sys.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace
{

class PlayerWait : public EmuFixture
{
      protected:
	void SetUp() override
	{
		EmuFixture::SetUp();
		vid_init();
		play = {};
		headless.frames = 0;
		link_install(false);
		listener = socket(AF_INET, SOCK_STREAM, 0);
		sockaddr_in a = {};
		a.sin_family = AF_INET;
		a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
		socklen_t len = sizeof a;
		ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr *>(&a), len), 0);
		getsockname(listener, reinterpret_cast<sockaddr *>(&a), &len);
		ASSERT_EQ(listen(listener, 1), 0);
		// The partner says hello while the player waits for its version.
		std::thread partner([this] {
			peer = accept(listener, nullptr, nullptr);
			std::vector<uint8_t> hello;
			for (link_packet p : {link_version_packet(),
			                      link_packet{LINK_STATUS, LINK_RUNNING, 0, 0, 0},
			                      link_packet{LINK_SYNC3, 0, 0, 0, 0}}) {
				auto b = link_encode(p);
				hello.insert(hello.end(), b.begin(), b.end());
			}
			send(peer, hello.data(), hello.size(), MSG_NOSIGNAL);
		});
		std::string where = "127.0.0.1:" + std::to_string(ntohs(a.sin_port));
		bool linked = link_open_now(nullptr, where.c_str(), 10);
		partner.join();
		ASSERT_TRUE(linked);
		ASSERT_TRUE(serial.yields);
		emu_start();
		// A transfer on our clock: the partner is asked at once.
		mem_write(0xFF01, 0x55);
		mem_write(0xFF02, 0x81);
	}
	void TearDown() override
	{
		link_close();
		close(peer);
		close(listener);
		link_timeout = 5000;
		play = {};
		EmuFixture::TearDown();
	}
	// The packets the player sent that came by now, up to the first with cmd.
	bool came(uint8_t cmd)
	{
		uint8_t b[8];
		while (recv(peer, b, 8, MSG_DONTWAIT | MSG_WAITALL) == 8)
			if (link_decode(b).cmd == cmd)
				return true;
		return false;
	}
	int listener = -1, peer = -1;
};

TEST_F(PlayerWait, LateAnswerComesInAndTheLoopKeepsReturning)
{
	int passes = 0;
	while (!came(LINK_SYNC1) && passes < 1000) {
		emu_frame();
		passes++;
	}
	for (int i = 0; i < 25; i++, passes++)
		emu_frame(); // the partner is late
	EXPECT_EQ(headless.frames, 0);
	EXPECT_EQ(ram.hi[reg::IF] & IF_SERIAL, 0);
	auto answer = link_encode({LINK_SYNC2, 0xA7, 0x80, 0, 0});
	send(peer, answer.data(), answer.size(), MSG_NOSIGNAL);
	while (headless.frames < 2)
		emu_frame();
	EXPECT_EQ(ram.hi[reg::SB], 0xA7);
	EXPECT_NE(serial.partner, nullptr);
}

TEST_F(PlayerWait, SilentPartnerEndsTheLinkAfterTheTimeout)
{
	link_timeout = 200;
	int passes = 0;
	while (serial.partner && passes < 1000) {
		emu_frame();
		passes++;
	}
	// The passes returned while it lasted; the last went on with the frame.
	EXPECT_EQ(serial.partner, nullptr);
	EXPECT_GT(passes, 1);
	EXPECT_EQ(headless.frames, 1);
	// The cable is out: 1s came in and the game goes on.
	while (headless.frames < 2)
		emu_frame();
	EXPECT_EQ(ram.hi[reg::SB], 0xFF);
	EXPECT_EQ(ram.hi[reg::IF] & IF_SERIAL, IF_SERIAL);
}

} // namespace
