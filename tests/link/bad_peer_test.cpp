// Partners that break the protocol, played by the test over a socket: each
// ends the link with one line naming the peer and the reason, and the run
// goes on to its verdict.
#include "link/link_carts.h"
#include "link/link_runs.h"
#include "support/rom_builder.h"
#include "support/scratch_dir.h"
#include "sys/link/link_net.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{

using bytes = std::vector<uint8_t>;

bytes packet(uint8_t cmd, uint8_t b2, uint32_t i1 = 0)
{
	auto a = link_encode({cmd, b2, 0, 0, i1});
	return {a.begin(), a.end()};
}

bytes operator+(bytes a, const bytes &b)
{
	a.insert(a.end(), b.begin(), b.end());
	return a;
}

const bytes hello =
        link_encode(link_version_packet()).size() == 8
                ? bytes{1, 1, 4, 0, 0, 0, 0, 0} + packet(108, LINK_RUNNING) + packet(106, 0, 0)
                : bytes{};

// Listens on a free loopback port; accept() waits for one partner.
class fake_peer
{
      public:
	fake_peer()
	{
		listener_ = socket(AF_INET, SOCK_STREAM, 0);
		sockaddr_in a = {};
		a.sin_family = AF_INET;
		a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
		socklen_t len = sizeof a;
		bind(listener_, reinterpret_cast<sockaddr *>(&a), len);
		getsockname(listener_, reinterpret_cast<sockaddr *>(&a), &len);
		port_ = ntohs(a.sin_port);
		listen(listener_, 1);
	}
	~fake_peer()
	{
		if (fd_ >= 0)
			close(fd_);
		close(listener_);
	}
	int port() const { return port_; }
	bool accept_one()
	{
		pollfd p = {listener_, POLLIN, 0};
		if (poll(&p, 1, 20000) <= 0)
			return false;
		fd_ = accept(listener_, nullptr, nullptr);
		return fd_ >= 0;
	}
	// False once the other side has gone.
	bool send_bytes(const bytes &b)
	{
		return send(fd_, b.data(), b.size(), MSG_NOSIGNAL) ==
		       static_cast<ssize_t>(b.size());
	}
	void hang_up()
	{
		close(fd_);
		fd_ = -1;
	}

      private:
	int listener_ = -1, fd_ = -1, port_ = 0;
};

size_t count(const std::string &text, const std::string &what)
{
	size_t n = 0;
	for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
		n++;
	return n;
}

} // namespace

TEST(BadPeer, EachEndsTheLinkCleanly)
{
	enum { silent, flood, leave };
	struct {
		const char *what;
		bool sender; // the cartridge that sends, else the one that answers
		bytes says;
		int then;
		const char *line; // after "link: 127.0.0.1:PORT"
		int status;
	} cases[] = {
	        {"wrong version", false, packet(1, 1) + packet(0, 0), silent,
	         ": protocol version 1.0.0, not 1.4.0\n", 2},
	        {"garbage", false, hello + bytes(8, 0xEE), silent, ": unknown packet 238\n", 0},
	        {"half a packet, then silence", false, hello + bytes{106, 0, 0}, silent,
	         ": no answer for 200 ms\n", 0},
	        {"never answers a sync", true, hello + packet(106, 0, 1 << 20), silent,
	         ": no answer for 200 ms\n", 1},
	        {"a flood", false, hello, flood, ": a flood of packets\n", 0},
	        {"leaves at once", false, hello, leave, " left\n", 0},
	};
	for (auto &c : cases) {
		SCOPED_TRACE(c.what);
		scratch_dir dir;
		write_rom_file(dir.file("cart.gb"), c.sender
		                                            ? link_sender({false, false, false})
		                                            : link_answerer({false, false, false}));
		fake_peer peer;
		std::string where = "127.0.0.1:" + std::to_string(peer.port());
		std::vector<std::string> args = {"--frames",       "30", "--set", "linktimeout=200",
		                                 "--link-connect", where};
		if (c.sender)
			args.push_back("--mooneye");
		args.push_back(dir.file("cart.gb"));
		headless_child run(args, dir.file("err"));
		ASSERT_TRUE(peer.accept_one());
		peer.send_bytes(c.says);
		if (c.then == flood) {
			bytes many;
			for (int i = 0; i < 1024; i++)
				many = many + packet(106, 0, 0);
			while (peer.send_bytes(many)) {
			}
		} else if (c.then == leave) {
			peer.hang_up();
		}
		headless_result r = run.finish();
		EXPECT_EQ(r.status, c.status) << r.err;
		EXPECT_EQ(count(r.err, "link: " + where + c.line), 1u) << r.err;
		EXPECT_EQ(count(r.err, "link: "), 2u) << r.err; // "linked to" and the end
	}
}
