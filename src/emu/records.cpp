// The machine's records, each listed once with what a reset does to it and
// how a fresh process holds it, so that neither walk can miss one. A save
// state's values all lie in records of this list (tests/emu check it).
#include "emu/emu.h"

#include "cpu/cpu.h"
#include "diag/diag.h"
#include "mem/mem.h"
#include "sound/sound.h"
#include "video/video.h"

#include <type_traits>

namespace
{

template <auto &record> void fresh()
{
	record = std::remove_reference_t<decltype(record)>{};
}

// A record this folder can see: its bytes are known to the checks.
template <auto &record> constexpr machine_record listed(const char *name, void (*power_on)())
{
	return {name, &record, sizeof record, fresh<record>, power_on};
}

// The play state's settings stay; only what the player did goes.
void play_fresh()
{
	play.paused = play.step = play.fast = play.rewinding = 0;
}

} // namespace

// In the order a reset takes them: the registers first, the LCD and the
// processor from them, then the banks and the sound unit.
constinit const machine_record machine_records[] = {
        listed<hw>("hw", hw_reset),
        listed<ram>("ram", nullptr), // registers: hw_reset; memory: the loader
        listed<lcd>("lcd", lcd_reset),
        listed<ppu>("ppu", nullptr), // lcd_reset
        {"scan", nullptr, 0, lcd_fresh_scan, nullptr},
        listed<cpu>("cpu", cpu_reset),
        {"slice", nullptr, 0, cpu_fresh_slice, nullptr},
        listed<mbc>("mbc", mbc_reset),
        listed<rom>("rom", nullptr),
        listed<rtc>("rtc", nullptr),
        listed<snd>("snd", sound_reset),
        {"serial", &serial, sizeof serial, serial_fresh, serial_reset},
        {"play", &play, sizeof play, play_fresh, nullptr},
        {"rewind", nullptr, 0, rewind_forget, nullptr},
        {"frame", nullptr, 0, emu_fresh_frame, emu_fresh_frame}, // a reset starts one
        listed<diag>("diag", diag_reset),                        // after the maps it watches
        {nullptr, nullptr, 0, nullptr, nullptr},
};

void emu_reset()
{
	for (const machine_record *r = machine_records; r->name; r++)
		if (r->power_on)
			r->power_on();
}

void emu_fresh()
{
	for (const machine_record *r = machine_records; r->name; r++)
		r->fresh();
}
