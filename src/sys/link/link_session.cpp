// One partner's conversation: what its packets mean for our serial port.
#include "sys/link/link_net.h"

#include "mem/mem.h"

#include <algorithm>

namespace
{

// Its 31-bit timestamp on our clock. Without lockstep the first one it
// sends, and the first after it runs again, stands for our now.
int64_t on_our_clock(link_session &s, uint32_t ts)
{
	ts &= 0x7FFFFFFF;
	if (!s.based) {
		s.based = true;
		s.last_ts = ts;
		s.remote = s.exact ? 0 : serial.now;
		return s.remote;
	}
	int32_t d = static_cast<int32_t>((ts - s.last_ts) << 1) >> 1;
	s.last_ts = ts;
	s.remote += d;
	return s.remote;
}

void update_horizon(const link_session &s)
{
	if (!link_partner_runs(s))
		serial.horizon = SERIAL_NEVER;
	else
		serial.horizon = s.promise + (s.exact ? 0 : LINK_SLACK);
}

void take_status(link_session &s, int flags)
{
	bool ran = link_partner_runs(s);
	bool was_paused = s.flags >= 0 && (s.flags & LINK_PAUSED);
	s.flags = flags & (LINK_RUNNING | LINK_PAUSED | LINK_RECONNECTS);
	bool paused = s.flags & LINK_PAUSED;
	if (paused != was_paused)
		s.notes.push_back(paused ? "partner paused" : "partner resumed");
	if (!ran && link_partner_runs(s) && !s.exact)
		s.based = false;
	update_horizon(s);
}

void take_packet(link_session &s, const link_packet &p)
{
	if (++s.packets > LINK_FLOOD) {
		s.error = "a flood of packets";
		return;
	}
	if (!s.versioned && p.cmd != LINK_VERSION) {
		s.error = "packet " + std::to_string(p.cmd) + " before the version";
		return;
	}
	switch (p.cmd) {
	case LINK_VERSION:
		if (p.b2 != 1 || p.b3 != 4 || p.b4 != 0)
			s.error = "protocol version " + std::to_string(p.b2) + "." +
			          std::to_string(p.b3) + "." + std::to_string(p.b4) + ", not 1.4.0";
		else
			s.versioned = true;
		break;
	case LINK_JOYPAD:
		if (s.joypad)
			pad_set(1 << (p.b2 & 7), p.b2 & 8 ? 1 : 0);
		break;
	case LINK_SYNC1: {
		int64_t end = on_our_clock(s, p.i1) + serial_length(p.b3);
		s.owes = true;
		// Out of lockstep a transfer that comes late ends now, if SC waits
		// for it now.
		serial_remote(p.b2, s.exact ? end : std::max(end, serial.now));
		break;
	}
	case LINK_SYNC2:
		if (s.asked && s.answer == -2)
			s.answer = p.b2;
		break;
	case LINK_SYNC3:
		if (p.b2 == 1 && s.asked && s.answer == -2) {
			s.answer = -1;
		} else if (p.b2 == 0) {
			int64_t t = on_our_clock(s, p.i1);
			if (t > s.promise)
				s.promise = t;
			update_horizon(s);
		}
		break;
	case LINK_STATUS:
		take_status(s, p.b2);
		break;
	case LINK_WANT_DISCONNECT:
		s.left = true;
		break;
	default:
		s.error = "unknown packet " + std::to_string(p.cmd);
		break;
	}
}

} // namespace

bool link_partner_runs(const link_session &s)
{
	return s.flags < 0 || ((s.flags & LINK_RUNNING) && !(s.flags & LINK_PAUSED));
}

void link_send(link_session &s, const link_packet &p)
{
	std::array<uint8_t, 8> b = link_encode(p);
	s.out.insert(s.out.end(), b.begin(), b.end());
}

void link_send_status(link_session &s, int flags)
{
	link_send(s, {LINK_STATUS, static_cast<uint8_t>(flags), 0, 0, 0});
}

void link_send_time(link_session &s, int64_t when)
{
	link_send(s, {LINK_SYNC3, 0, 0, 0, static_cast<uint32_t>(when) & 0x7FFFFFFF});
}

void link_session_begin(link_session &s, bool exact, bool joypad, int flags)
{
	s = {};
	s.exact = exact;
	s.joypad = joypad;
	s.flags = -1;
	s.answer = -2;
	link_send(s, link_version_packet());
	link_send_status(s, flags);
	link_send_time(s, 0);
}

void link_take(link_session &s, const uint8_t *bytes, size_t n)
{
	for (size_t i = 0; i < n && s.error.empty() && !s.left; i++) {
		s.part[s.partlen++] = bytes[i];
		if (s.partlen == 8) {
			s.partlen = 0;
			take_packet(s, link_decode(s.part.data()));
		}
	}
}

void link_new_frame(link_session &s)
{
	s.packets = 0;
}
