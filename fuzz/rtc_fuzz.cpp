// The clock file: whatever it holds, the clock comes out with every field
// in range, and it runs, latches and is written back as usual.
#include "fuzz_env.h"

#include "mem/mem.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{

void run_clock(const uint8_t *data, size_t size)
{
	rtc = {};
	rtc.batt = 1;
	// The last byte chooses whether elapsed time is caught up.
	fuzz_set("syncrtc", data[size - 1] & 1 ? "1" : "0");
	FILE *f = fmemopen(const_cast<uint8_t *>(data), size, "r");
	if (!f)
		return;
	rtc_load_internal(f);
	fclose(f);
	bool in_range = rtc.t >= 0 && rtc.t < 60 && rtc.s >= 0 && rtc.s < 60 && rtc.m >= 0 &&
	                rtc.m < 60 && rtc.h >= 0 && rtc.h < 24 && rtc.d >= 0 && rtc.d < 365 &&
	                (rtc.carry & ~1) == 0 && (rtc.stop & ~1) == 0;
	if (!in_range) {
		fprintf(stderr, "clock out of range: %d %d %d %d %d %d %d\n", rtc.carry, rtc.stop,
		        rtc.d, rtc.h, rtc.m, rtc.s, rtc.t);
		abort();
	}
	for (int i = 0; i < 3600; i++)
		rtc_tick();
	rtc_latch(0);
	rtc_latch(1);

	// What is written reads back as the same clock.
	char text[128] = {};
	FILE *out = fmemopen(text, sizeof text - 1, "w");
	if (!out)
		return;
	rtc_save_internal(out);
	fclose(out);
	rtc_state before = rtc;
	fuzz_set("syncrtc", "0");
	FILE *in = fmemopen(text, strlen(text), "r");
	if (!in)
		return;
	rtc_load_internal(in);
	fclose(in);
	if (rtc.d != before.d || rtc.h != before.h || rtc.m != before.m || rtc.s != before.s ||
	    rtc.t != before.t || rtc.carry != before.carry || rtc.stop != before.stop) {
		fprintf(stderr, "clock file \"%s\" reads back differently\n", text);
		abort();
	}
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	fuzz_env_init();
	if (size < 1)
		return 0;
	fuzz_run(run_clock, data, size);
	return 0;
}
