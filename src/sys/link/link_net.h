// The link cable over TCP, in the packets of the 1.4 link protocol that
// other emulators speak: 8 bytes each, a command and three bytes, then a
// 32-bit little-endian field, mostly a timestamp of the sender's clock in
// units of 2^21 Hz (31 bits, wrapping). No sockets in the core: the serial
// port sees this through its serial_partner.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// link_wire.cpp: the packets.
enum link_command : uint8_t {
	LINK_VERSION = 1,
	LINK_JOYPAD = 101,
	LINK_SYNC1 = 104, // a transfer on the sender's clock: byte, control, time
	LINK_SYNC2 = 105, // the answer of a side that waited with the external clock
	LINK_SYNC3 = 106, // b2 1: the answer of a side that did not; 0: the time
	LINK_STATUS = 108,
	LINK_WANT_DISCONNECT = 109,
};

constexpr int LINK_RUNNING = 0x01, LINK_PAUSED = 0x02, LINK_RECONNECTS = 0x04;

struct link_packet {
	uint8_t cmd, b2, b3, b4;
	uint32_t i1;
};

std::array<uint8_t, 8> link_encode(const link_packet &p);
link_packet link_decode(const uint8_t *bytes);
link_packet link_version_packet();

// link_session.cpp: one partner's conversation, without the socket: bytes
// in, packets out, the machine's serial port told what the partner does.
struct link_session {
	bool exact;     // lockstep: each side waits for the other's promises
	bool joypad;    // the partner may press our buttons
	bool versioned; // its version packet came
	bool left;      // it said goodbye
	int flags;      // its last status, -1 before one
	bool based;     // its clock is tied to ours
	uint32_t last_ts;
	int64_t remote;  // its clock at last_ts, on ours
	int64_t promise; // on our clock: it starts no transfer that ends sooner
	bool asked;      // our transfer waits for its answer
	int answer;      // that answer once it came (-2: not yet; -1: none)
	bool owes;       // its transfer waits for our answer
	int packets;     // taken since link_new_frame
	std::array<uint8_t, 8> part;
	int partlen;
	std::vector<uint8_t> out;       // to send
	std::string error;              // why it must end, empty while it may go on
	std::vector<std::string> notes; // for the screen
};

// Units of our clock the passive side may run past the partner's promise
// when not in lockstep: two frames.
constexpr int64_t LINK_SLACK = 2 * 35112;
// Packets in one frame beyond which the partner floods.
constexpr int LINK_FLOOD = 8192;

void link_session_begin(link_session &s, bool exact, bool joypad, int flags);
// Takes bytes from the partner; stops at the first bad packet (s.error).
void link_take(link_session &s, const uint8_t *bytes, size_t n);
void link_send(link_session &s, const link_packet &p);
void link_send_status(link_session &s, int flags);
void link_send_time(link_session &s, int64_t when);
// Whether the partner runs: while it does not, nobody waits for it.
bool link_partner_runs(const link_session &s);
void link_new_frame(link_session &s);

// link_socket.cpp: the connection, as the player and vespar-headless use it.
// With `exact` the two machines run in lockstep (vespar-headless): the
// same run gives the same result every time.
void link_install(bool exact);
// Waits (up to `seconds`) for a partner to connect or to be reached, then
// for its version: false, with a line on standard error, when none came.
bool link_open_now(const char *listen_at, const char *connect_to, int seconds);
