// The link port and its partner: the link clock, the partner's transfers
// and the end of our own.
#include "mem/mem.h"

#include "cpu/cpu.h"
#include "cpu/cpu_time.h"

#include <algorithm>

constexpr serial_state SERIAL_FRESH = {nullptr, 0, 0, SERIAL_NEVER, -1, 0, 0, 0, SERIAL_NEVER, 0,
                                       0,       0, 0};

serial_state serial = SERIAL_FRESH;

namespace
{

// Longest wait for a partner's transfer to end: a second.
constexpr int64_t RX_LONGEST = 1 << 21;

// How far short of a wait for the partner the machine stops: more than an
// instruction, an interrupt's entry and a halt's last step run past where
// the run loop looks.
constexpr int STOP_SHORT = 64;

// SC set up for a transfer on the partner's clock.
bool waits_for_clock()
{
	return (ram.hi[reg::SC] & 0x81) == 0x80;
}

// Units until our transfer ends, with `bits` still to shift.
int units_to_our_end(int bits)
{
	bool fast = hw.cgb && (ram.hi[reg::SC] & 0x02);
	int shift = fast ? 4 : 9;
	int c = sm83::divider();
	int clocks = (((c >> shift) + bits) << shift) - c;
	return sm83::units_of_counts(clocks / sm83::CLOCKS_PER_COUNT);
}

// Units until the machine must hear from the partner: the end of our
// transfer whose answer has not come, or its promise while SC waits for
// its clock.
int64_t room()
{
	int64_t r = SERIAL_NEVER;
	if (hw.serial && !serial.partner->ready())
		r = units_to_our_end(hw.serial);
	if (waits_for_clock())
		r = std::min(r, serial.horizon - 1 - serial.now);
	return r;
}

void serial_interrupt()
{
	ram.hi[reg::SC] &= 0x7F;
	hw_interrupt(IF_SERIAL, IF_SERIAL);
	hw_interrupt(0, IF_SERIAL);
}

// The partner's clock has shifted its byte in and ours out, if SC was set
// up for it since `since`.
void exchange(int64_t since)
{
	int out = -1;
	if (waits_for_clock() && serial.passive_from >= 0 && serial.passive_from <= since) {
		out = ram.hi[reg::SB];
		ram.hi[reg::SB] = static_cast<uint8_t>(serial.rx_byte);
		serial.passive_from = -1;
		serial_interrupt();
	}
	if (serial.partner)
		serial.partner->replied(out);
}

// The link clock moves on by n units, none of them past a due transfer.
void step(int64_t n)
{
	serial.now += n;
	if (serial.rx_left) {
		serial.rx_left -= static_cast<int32_t>(n);
		if (serial.rx_left == 0) {
			serial_refresh();
			exchange(serial.now);
		}
	}
	if (serial.now == serial.rx_end - SERIAL_AHEAD) {
		serial.rx_left = SERIAL_AHEAD;
		serial.rx_byte = serial.rx_next;
		serial.rx_end = SERIAL_NEVER;
	}
	if (serial.partner && serial.now >= serial.next_poll) {
		serial.next_poll = serial.now + SERIAL_POLL;
		serial.partner->poll();
	}
}

} // namespace

void serial_refresh()
{
	serial.on = serial.partner || serial.rx_left || serial.rx_end != SERIAL_NEVER;
}

void serial_plug(const serial_partner *partner, bool yields)
{
	serial.partner = partner;
	serial.yields = yields;
	serial.now = 0;
	serial.horizon = 0;
	serial.next_poll = 0;
	serial.rx_end = SERIAL_NEVER;
	serial.passive_from = waits_for_clock() ? 0 : -1;
	serial_refresh();
}

void serial_unplug(int64_t until)
{
	serial.partner = nullptr;
	serial.yields = 0;
	serial.horizon = SERIAL_NEVER;
	if (serial.now + serial.rx_left >= until)
		serial.rx_left = 0;
	if (serial.rx_end >= until)
		serial.rx_end = SERIAL_NEVER;
	serial_refresh();
}

// A new transfer of the partner's replaces one still under way.
void serial_remote(int byte, int64_t end)
{
	serial.rx_left = 0;
	serial.rx_end = SERIAL_NEVER;
	end = std::min(end, serial.now + RX_LONGEST);
	if (end <= serial.now) {
		serial.rx_byte = byte & 0xFF;
		exchange(end); // late: the partner ran ahead of what it promised
	} else if (end - SERIAL_AHEAD <= serial.now) {
		serial.rx_byte = byte & 0xFF;
		serial.rx_left = static_cast<int32_t>(end - serial.now);
	} else {
		serial.rx_next = byte & 0xFF;
		serial.rx_end = end;
	}
	serial_refresh();
}

int serial_length(int control)
{
	int bit = control & 0x02 ? 8 : 256; // units at normal speed
	return 8 * bit >> (control >> 2 & 1);
}

// A transfer lasts more than seven bit times of the fastest clock the
// machine has.
int serial_lead()
{
	return (hw.cgb ? 7 * 4 : 7 * 256) - SERIAL_AHEAD;
}

void serial_clock(int edges)
{
	if (!hw.serial)
		return;
	uint8_t &sb = ram.hi[reg::SB];
	for (; edges > 0 && hw.serial; edges--, hw.serial--)
		sb = static_cast<uint8_t>(sb << 1 | 1);
	if (hw.serial)
		return;
	if (serial.partner) {
		int in = serial.partner->answer();
		if (in >= 0)
			sb = static_cast<uint8_t>(in);
	}
	serial_interrupt();
}

void serial_run(int units)
{
	int64_t to = serial.now + units;
	while (serial.now < to) {
		int64_t stop = to;
		if (serial.rx_left)
			stop = std::min(stop, serial.now + serial.rx_left);
		if (serial.rx_end != SERIAL_NEVER)
			stop = std::min(stop, serial.rx_end - SERIAL_AHEAD);
		if (serial.partner && waits_for_clock() && stop >= serial.horizon) {
			if (serial.horizon - 1 <= serial.now) {
				serial.partner->wait();
				continue;
			}
			stop = serial.horizon - 1;
		}
		step(stop - serial.now);
	}
}

int serial_reach(int units)
{
	if (!serial.yields)
		return units;
	return static_cast<int>(
	        std::max<int64_t>(0, std::min<int64_t>(units, room() - STOP_SHORT)));
}

bool serial_stops()
{
	return serial.yields && serial_reach(1) == 0;
}

// A new value of SC: a transfer on the partner's clock is set up from now
// on, or one on ours begins.
void serial_sc_written()
{
	serial.passive_from = waits_for_clock() ? serial.now : -1;
	if (!serial.partner || hw.serial != 8)
		return;
	bool fast = hw.cgb && (ram.hi[reg::SC] & 0x02);
	int control = 0x81 | (fast ? 0x02 : 0) | (cpu.spd ? 0x04 : 0);
	serial.partner->started(ram.hi[reg::SB], control, serial.now + units_to_our_end(8));
}

int serial_remote_distance()
{
	if (serial.rx_left)
		return sm83::counts_of_units(serial.rx_left);
	if (serial.rx_end != SERIAL_NEVER)
		return sm83::counts_of_units(static_cast<int>(
		        std::min<int64_t>(serial.rx_end - serial.now, RX_LONGEST)));
	return 0;
}

void serial_after_load()
{
	serial.passive_from = waits_for_clock() ? serial.now : -1;
	if (serial.partner)
		serial.loaded = 1;
	serial_refresh();
}

void serial_reset()
{
	serial.rx_left = 0;
	serial.passive_from = -1;
	serial_refresh();
}

void serial_fresh()
{
	serial = SERIAL_FRESH;
}
