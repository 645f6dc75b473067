// A partner's bytes on the link: whatever comes, the session either goes
// on or ends with a reason, and the machine's serial port keeps to its
// ranges. The first byte picks lockstep, the joypad and SC's setting; the
// rest comes in pieces of the sizes the next bytes give, with time run in
// between.
#include "fuzz_env.h"
#include "fuzz_machine.h"

#include "cpu/cpu_time.h"
#include "emu/emu.h"
#include "mem/mem.h"
#include "sys/link/link_net.h"

#include <cstdio>
#include <cstdlib>

namespace
{

link_session session;

void answered(int byte)
{
	if (!session.owes) {
		fprintf(stderr, "answer %d to no transfer\n", byte);
		abort();
	}
	session.owes = false;
}

// Waiting adds nothing here: the partner has said all it will.
void wait_ends()
{
	serial.horizon = SERIAL_NEVER;
}

constexpr serial_partner partner = {[](int, int, int64_t) { session.asked = true; },
                                    [] { return -1; }, answered, wait_ends, [] {}};

void check_ranges()
{
	bool ok = serial.rx_left >= 0 && serial.rx_left <= (1 << 21) && serial.rx_byte >= 0 &&
	          serial.rx_byte <= 0xFF && serial.rx_next >= 0 && serial.rx_next <= 0xFF &&
	          (serial.rx_end == SERIAL_NEVER || serial.rx_end - serial.now <= (1 << 21));
	if (!ok) {
		fprintf(stderr, "serial out of range: %d %d %lld\n", serial.rx_left, serial.rx_byte,
		        static_cast<long long>(serial.rx_end - serial.now));
		abort();
	}
}

void run_partner(const uint8_t *data, size_t size)
{
	if (size < 2)
		return;
	fuzz_machine_setup(data[0] >> 7);
	emu_reset();
	int options = data[0];
	link_session_begin(session, options & 1, options & 2, LINK_RUNNING);
	serial_plug(&partner);
	ram.hi[reg::SC] = options & 4 ? 0x80 : 0x00;
	serial_sc_written();
	size_t at = 1;
	while (at < size && session.error.empty() && !session.left) {
		size_t piece = data[at++] % 24 + 1;
		if (piece > size - at)
			piece = size - at;
		link_take(session, data + at, piece);
		at += piece;
		check_ranges();
		sm83::tick(64);
		check_ranges();
	}
	serial_unplug(serial.now);
	if (serial.partner || serial.horizon != SERIAL_NEVER)
		abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	fuzz_env_init();
	fuzz_run(run_partner, data, size);
	return 0;
}
