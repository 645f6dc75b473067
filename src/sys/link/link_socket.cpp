// The link cable over TCP: listening on or connecting to one partner, and
// the serial port's partner calls answered over the connection.
#include "sys/link/link_net.h"

#include "emu/emu.h"
#include "mem/mem.h"
#include "sys/link.h"
#include "sys/osd.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace
{

// Bytes waiting to go out beyond which the partner reads nothing.
constexpr size_t OUT_LIMIT = 1 << 20;

struct link_connection {
	bool exact = false;
	int listener = -1;
	int fd = -1;
	bool connecting = false;
	std::string peer; // "ADDRESS:PORT" as it was named or accepted
	link_session s;
	int sent_flags = -1;
	int64_t sent_promise = -1;
	// Last word from the partner, or the machine running without a wait.
	std::chrono::steady_clock::time_point heard;
};

link_connection conn;

// One line on standard error, the same on screen.
[[gnu::format(printf, 1, 2)]] void say(const char *format, ...)
{
	char text[256];
	va_list ap;
	va_start(ap, format);
	std::vsnprintf(text, sizeof text, format, ap);
	va_end(ap);
	std::fprintf(stderr, "link: %s\n", text);
	osd_show("link: %s", text);
}

int our_flags()
{
	if (play.paused)
		return LINK_PAUSED;
	return play.fast ? 0 : LINK_RUNNING;
}

void hang_up(int64_t until)
{
	if (conn.fd >= 0)
		close(conn.fd);
	conn.fd = -1;
	conn.connecting = false;
	serial_unplug(until);
}

// The link ends: the game goes on as with the cable pulled out.
void drop(const std::string &why)
{
	say("%s: %s", conn.peer.c_str(), why.c_str());
	hang_up(serial.now);
}

// It closed the connection: the cable is out. In lockstep its clock ran to
// its last promise.
void partner_left()
{
	say("%s left", conn.peer.c_str());
	hang_up(conn.exact ? conn.s.promise : serial.now);
}

// A partner that closes with our packets unread resets the connection: it
// left all the same.
bool closed_by_partner(int err)
{
	return err == ECONNRESET || err == EPIPE;
}

void flush_out()
{
	std::vector<uint8_t> &out = conn.s.out;
	size_t sent = 0;
	while (conn.fd >= 0 && sent < out.size()) {
		ssize_t n = send(conn.fd, out.data() + sent, out.size() - sent,
		                 MSG_NOSIGNAL | MSG_DONTWAIT);
		if (n > 0) {
			sent += static_cast<size_t>(n);
			continue;
		}
		if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
			break;
		out.clear();
		if (n < 0 && !closed_by_partner(errno))
			drop(std::strerror(errno));
		else
			partner_left();
		return;
	}
	out.erase(out.begin(), out.begin() + static_cast<long>(sent));
	if (out.size() > OUT_LIMIT) {
		out.clear();
		drop("reads nothing");
	}
}

void show_notes()
{
	for (const std::string &n : conn.s.notes)
		osd_show("link: %s", n.c_str());
	conn.s.notes.clear();
}

// Everything that has come, without waiting.
void read_some()
{
	uint8_t buf[4096];
	while (conn.fd >= 0) {
		ssize_t n = recv(conn.fd, buf, sizeof buf, MSG_DONTWAIT);
		if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
			break;
		if (n < 0 && !closed_by_partner(errno)) {
			drop(std::strerror(errno));
			return;
		}
		conn.heard = std::chrono::steady_clock::now();
		if (n <= 0)
			conn.s.left = true;
		else
			link_take(conn.s, buf, static_cast<size_t>(n));
		show_notes();
		if (!conn.s.error.empty()) {
			drop(conn.s.error);
			return;
		}
		if (conn.s.left) {
			partner_left();
			return;
		}
	}
}

// What we can promise: no transfer of ours ends sooner.
void promise()
{
	int64_t t = serial.now + serial_lead();
	if (t > conn.sent_promise) {
		link_send_time(conn.s, t);
		conn.sent_promise = t;
	}
	flush_out();
}

void wait_for_partner()
{
	promise();
	if (conn.fd < 0)
		return;
	pollfd p = {conn.fd, POLLIN, 0};
	int r = poll(&p, 1, link_timeout > 0 ? link_timeout : 1);
	if (r == 0) {
		drop("no answer for " + std::to_string(link_timeout) + " ms");
		return;
	}
	read_some();
}

void partner_started(int byte, int control, int64_t end)
{
	conn.s.asked = true;
	conn.s.answer = -2;
	uint32_t start = static_cast<uint32_t>(end - serial_length(control)) & 0x7FFFFFFF;
	link_send(conn.s, {LINK_SYNC1, static_cast<uint8_t>(byte), static_cast<uint8_t>(control), 0,
	                   start});
	flush_out();
}

int partner_answer()
{
	if (!conn.s.asked)
		return -1;
	while (conn.fd >= 0 && conn.s.answer == -2 && link_partner_runs(conn.s))
		wait_for_partner();
	conn.s.asked = false;
	return conn.s.answer < 0 ? -1 : conn.s.answer;
}

void partner_replied(int byte)
{
	if (!conn.s.owes)
		return;
	conn.s.owes = false;
	if (byte >= 0)
		link_send(conn.s, {LINK_SYNC2, static_cast<uint8_t>(byte), 0x80, 0, 0});
	else
		link_send(conn.s, {LINK_SYNC3, 1, 0, 0, 0});
	flush_out();
}

void partner_poll()
{
	conn.heard = std::chrono::steady_clock::now();
	promise();
	read_some();
}

bool partner_ready()
{
	return !conn.s.asked || conn.fd < 0 || conn.s.answer != -2 || !link_partner_runs(conn.s);
}

constexpr serial_partner partner = {partner_started,  partner_answer, partner_replied,
                                    wait_for_partner, partner_poll,   partner_ready};

void begin_session(int fd, const std::string &peer)
{
	int one = 1;
	setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
	conn.fd = fd;
	conn.connecting = false;
	conn.peer = peer;
	conn.sent_flags = our_flags();
	conn.sent_promise = 0;
	conn.heard = std::chrono::steady_clock::now();
	link_session_begin(conn.s, conn.exact, link_joypad, conn.sent_flags);
	// Out of lockstep the player's window and sound never wait: the frame
	// loop waits for the partner between passes (net_wait).
	serial_plug(&partner, !conn.exact);
	flush_out();
	if (conn.fd >= 0)
		say("linked to %s", peer.c_str());
}

std::string address_text(const sockaddr *a, socklen_t len)
{
	char host[NI_MAXHOST], port[NI_MAXSERV];
	if (getnameinfo(a, len, host, sizeof host, port, sizeof port,
	                NI_NUMERICHOST | NI_NUMERICSERV) != 0)
		return "?";
	return std::string(host) + ":" + port;
}

// "[ADDRESS:]PORT" or "HOST:PORT"; no address: the loopback one.
addrinfo *resolve(const char *where, bool passive)
{
	std::string w = where;
	size_t colon = w.rfind(':');
	std::string host = colon == std::string::npos ? "127.0.0.1" : w.substr(0, colon);
	std::string port = colon == std::string::npos ? w : w.substr(colon + 1);
	if (host.size() > 1 && host.front() == '[' && host.back() == ']')
		host = host.substr(1, host.size() - 2);
	addrinfo hints = {};
	hints.ai_family = AF_UNSPEC;
	hints.ai_socktype = SOCK_STREAM;
	hints.ai_flags = passive ? AI_PASSIVE : 0;
	addrinfo *res = nullptr;
	if (port.empty() || getaddrinfo(host.c_str(), port.c_str(), &hints, &res) != 0)
		return nullptr;
	return res;
}

void accept_partner()
{
	if (conn.listener < 0)
		return;
	sockaddr_storage a;
	socklen_t len = sizeof a;
	int fd = accept(conn.listener, reinterpret_cast<sockaddr *>(&a), &len);
	if (fd < 0)
		return;
	std::string who = address_text(reinterpret_cast<sockaddr *>(&a), len);
	if (conn.fd >= 0 || conn.connecting) {
		std::fprintf(stderr, "link: %s refused: a partner is linked\n", who.c_str());
		close(fd);
		return;
	}
	begin_session(fd, who);
}

void finish_connecting()
{
	pollfd p = {conn.fd, POLLOUT, 0};
	if (poll(&p, 1, 0) <= 0)
		return;
	int err = 0;
	socklen_t len = sizeof err;
	getsockopt(conn.fd, SOL_SOCKET, SO_ERROR, &err, &len);
	if (err != 0) {
		say("%s: %s", conn.peer.c_str(), std::strerror(err));
		close(conn.fd);
		conn.fd = -1;
		conn.connecting = false;
		return;
	}
	begin_session(conn.fd, conn.peer);
}

int net_listen(const char *where)
{
	addrinfo *res = resolve(where, true);
	if (!res) {
		say("cannot listen on %s", where);
		return -1;
	}
	if (conn.listener >= 0)
		close(conn.listener);
	conn.listener = socket(res->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
	int one = 1;
	setsockopt(conn.listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
	std::string at = address_text(res->ai_addr, res->ai_addrlen);
	bool ok = conn.listener >= 0 && bind(conn.listener, res->ai_addr, res->ai_addrlen) == 0 &&
	          listen(conn.listener, 1) == 0;
	freeaddrinfo(res);
	if (!ok) {
		say("cannot listen on %s: %s", at.c_str(), std::strerror(errno));
		if (conn.listener >= 0)
			close(conn.listener);
		conn.listener = -1;
		return -1;
	}
	say("listening on %s", at.c_str());
	return 0;
}

int net_connect(const char *where)
{
	if (conn.fd >= 0) {
		say("a partner is linked");
		return -1;
	}
	addrinfo *res = resolve(where, false);
	if (!res) {
		say("cannot find %s", where);
		return -1;
	}
	int fd = socket(res->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
	conn.peer = address_text(res->ai_addr, res->ai_addrlen);
	int r = fd < 0 ? -1 : connect(fd, res->ai_addr, res->ai_addrlen);
	freeaddrinfo(res);
	if (r != 0 && errno != EINPROGRESS) {
		say("%s: %s", conn.peer.c_str(), std::strerror(errno));
		if (fd >= 0)
			close(fd);
		return -1;
	}
	conn.fd = fd;
	conn.connecting = true;
	finish_connecting();
	return 0;
}

void net_close()
{
	if (conn.listener >= 0)
		close(conn.listener);
	conn.listener = -1;
	if (conn.fd < 0)
		return;
	if (!conn.connecting && conn.s.flags >= 0 && (conn.s.flags & LINK_RECONNECTS)) {
		link_send(conn.s, {LINK_WANT_DISCONNECT, 0, 0, 0, 0});
		flush_out();
	}
	say("%s unlinked", conn.peer.c_str());
	hang_up(serial.now);
}

void net_frame()
{
	accept_partner();
	if (conn.connecting)
		finish_connecting();
	if (conn.fd < 0 || conn.connecting)
		return;
	link_new_frame(conn.s);
	conn.s.joypad = link_joypad;
	int flags = our_flags();
	if (flags != conn.sent_flags) {
		link_send_status(conn.s, flags);
		conn.sent_flags = flags;
	}
	if (serial.loaded) {
		serial.loaded = 0;
		osd_show("link: state loaded while linked");
	}
	promise();
	read_some();
}

void net_settle(int ms)
{
	auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
	while (conn.fd >= 0 && !conn.s.versioned && std::chrono::steady_clock::now() < deadline) {
		pollfd p = {conn.fd, static_cast<short>(conn.connecting ? POLLOUT : POLLIN), 0};
		poll(&p, 1, 10);
		if (conn.connecting)
			finish_connecting();
		else
			read_some();
	}
}

void net_wait(int ms)
{
	promise();
	if (conn.fd < 0)
		return;
	pollfd p = {conn.fd, POLLIN, 0};
	if (poll(&p, 1, ms) > 0) {
		read_some();
		return;
	}
	auto quiet = std::chrono::steady_clock::now() - conn.heard;
	if (quiet >= std::chrono::milliseconds(link_timeout > 0 ? link_timeout : 1))
		drop("no answer for " + std::to_string(link_timeout) + " ms");
}

constexpr link_driver driver = {net_listen, net_connect, net_close,
                                net_frame,  net_settle,  net_wait};

} // namespace

void link_install(bool exact)
{
	conn.exact = exact;
	link_net = &driver;
}

bool link_open_now(const char *listen_at, const char *connect_to, int seconds)
{
	using clock = std::chrono::steady_clock;
	auto deadline = clock::now() + std::chrono::seconds(seconds);
	auto ms_left = [&] {
		auto d = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
		                                                               clock::now());
		return static_cast<int>(std::max<long>(0, d.count()));
	};
	if (listen_at) {
		if (net_listen(listen_at) != 0)
			return false;
		pollfd p = {conn.listener, POLLIN, 0};
		if (poll(&p, 1, ms_left()) > 0)
			accept_partner();
		close(conn.listener);
		conn.listener = -1;
	} else {
		// The other run may not listen yet: try again until it does.
		addrinfo *res = resolve(connect_to, false);
		if (!res) {
			say("cannot find %s", connect_to);
			return false;
		}
		std::string peer = address_text(res->ai_addr, res->ai_addrlen);
		while (conn.fd < 0 && ms_left() > 0) {
			int fd = socket(res->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
			if (fd >= 0 && connect(fd, res->ai_addr, res->ai_addrlen) == 0) {
				begin_session(fd, peer);
				break;
			}
			if (fd >= 0)
				close(fd);
			std::this_thread::sleep_for(std::chrono::milliseconds(50));
		}
		freeaddrinfo(res);
	}
	while (conn.fd >= 0 && !conn.s.versioned && ms_left() > 0) {
		pollfd p = {conn.fd, POLLIN, 0};
		if (poll(&p, 1, ms_left()) > 0)
			read_some();
	}
	// A partner that spoke the protocol: the run goes on whatever it does next.
	if (conn.s.versioned)
		return true;
	if (conn.fd >= 0)
		drop("no version packet");
	else if (conn.peer.empty())
		std::fprintf(stderr, "link: no partner within %d s\n", seconds);
	return false;
}
