#include "fuzz_pace.h"

#include "cpu/cpu.h"
#include "cpu/cpu_time.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

// The wrapped functions by their linker names: int cpu_emulate(int, bool) and
// int sm83::next_limit().
extern "C" int __real__Z11cpu_emulateib(int budget, bool to_vblank);
extern "C" int __real__ZN4sm8310next_limitEv();
extern "C" int __wrap__Z11cpu_emulateib(int budget, bool to_vblank);
extern "C" int __wrap__ZN4sm8310next_limitEv();

namespace
{

constexpr long FRAME = 154 * 228; // time units

bool bounded;
long units_left; // of emulated time
long runs_left;  // of instructions

[[noreturn]] void too_slow(const char *what)
{
	std::fprintf(stderr, "fuzz: the frames %s\n", what);
	std::abort();
}

} // namespace

// A program that switches the LCD at the worst moments stretches a frame to
// almost three frames' worth; a stall goes on without end.
void fuzz_pace_frames(int count)
{
	bounded = count > 0;
	units_left = runs_left = 4L * (count + 1) * FRAME;
}

extern "C" int __wrap__Z11cpu_emulateib(int budget, bool to_vblank)
{
	int units = __real__Z11cpu_emulateib(budget, to_vblank);
	if (bounded && (units_left -= units) < 0)
		too_slow("emulated more time than they hold");
	return units;
}

extern "C" int __wrap__ZN4sm8310next_limitEv()
{
	int limit = __real__ZN4sm8310next_limitEv();
	if (!bounded)
		return limit;
	if (--runs_left < 0)
		too_slow("ran more runs of instructions than time units");
	if (limit > 2 * std::max(sm83::slice.left, 0))
		too_slow("gave a run more processor counts than its time allows");
	return limit;
}
