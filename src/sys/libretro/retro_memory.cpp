// What the frontend keeps for the core: save states in memory, the
// battery RAM and the clock for its own files; the memory it reads.
#include "loader/loader.h"
#include "mem/mem.h"
#include "sys/file_ptr.h"
#include "sys/libretro/retro.h"
#include "video/video.h"

#include <array>
#include <cstring>
#include <vector>

namespace
{

constexpr size_t STATE_BLOCK = 4096;

// The clock as the clock file's text, zero-padded.
std::array<char, 64> rtc_bytes;

size_t state_size;

// Every part of a state lies at a fixed place for the cartridge, so the
// size of one written now is the size of all of them.
size_t measure_state()
{
	std::vector<uint8_t> scratch(16 * STATE_BLOCK + ram.sbank.size());
	file_ptr f(fmemopen(scratch.data(), scratch.size(), "w"));
	if (!f)
		return 0;
	savestate(f.get());
	long end = std::ftell(f.get());
	return end > 0 ? static_cast<size_t>(end) : 0;
}

constexpr size_t WRAM_BANK = 4096;
constexpr size_t HEADER_RAM_SIZE = 0x149;

// The address space as achievements and cheat finders read it, each area
// fixed to the bank it shows after a reset: ROM bank 1 at 0x4000, cartridge
// RAM bank 0 and work RAM bank 1 at 0xD000; the colour console's work RAM
// banks 2-7 follow the address space at 0x10000. The areas that the echo
// of work RAM overlaps come before it: the first to claim a byte holds it.
void declare_memory_map()
{
	static std::vector<retro_memory_descriptor> areas;
	auto area = [](uint64_t flags, void *ptr, size_t start, size_t len) {
		retro_memory_descriptor d{};
		d.flags = flags;
		d.ptr = ptr;
		d.start = start;
		d.len = len;
		areas.push_back(d);
	};
	areas.clear();
	uint8_t *wram = ram.ibank[0].data();
	area(RETRO_MEMDESC_CONST, rom.bank.data(), 0x0000, 0x4000);
	if (rom.bank.size() >= 0x8000)
		area(RETRO_MEMDESC_CONST, rom.bank.data() + 0x4000, 0x4000, 0x4000);
	area(RETRO_MEMDESC_VIDEO_RAM, lcd.vram.data(), 0x8000, 0x2000);
	// Cartridge RAM only where the header gives some (MBC2 has its own).
	bool cart_ram = rom.bank.size() > HEADER_RAM_SIZE && rom.bank[HEADER_RAM_SIZE] != 0;
	if ((cart_ram || mbc.type == MBC_2) && ram.sbank.size() >= 0x2000)
		area(RETRO_MEMDESC_SAVE_RAM, ram.sbank.data(), 0xA000, 0x2000);
	area(RETRO_MEMDESC_SYSTEM_RAM, wram, 0xC000, 2 * WRAM_BANK);
	area(0, lcd.oam.data(), 0xFE00, 0x100);
	area(0, ram.hi.data(), 0xFF00, 0x100);
	area(RETRO_MEMDESC_SYSTEM_RAM, wram, 0xE000, 2 * WRAM_BANK);
	if (hw.cgb) {
		area(RETRO_MEMDESC_SYSTEM_RAM, ram.ibank[2].data(), 0x10000, 4 * WRAM_BANK);
		area(RETRO_MEMDESC_SYSTEM_RAM, ram.ibank[6].data(), 0x14000, 2 * WRAM_BANK);
	}
	retro_memory_map map{areas.data(), static_cast<unsigned>(areas.size())};
	retro.environment(RETRO_ENVIRONMENT_SET_MEMORY_MAPS, &map);
}

} // namespace

void retro_memory_init()
{
	declare_memory_map();
	state_size = measure_state();
	rtc_bytes = {};
	retro_rtc_refresh();
	machine.rtc_pending = rtc.batt != 0;
}

void retro_rtc_refresh()
{
	if (!rtc.batt)
		return;
	rtc_bytes = {};
	file_ptr f(fmemopen(rtc_bytes.data(), rtc_bytes.size() - 1, "w"));
	if (f)
		rtc_save_internal(f.get());
}

// The frontend fills the clock's bytes from its file after the load.
void retro_rtc_take()
{
	machine.rtc_pending = false;
	size_t len = strnlen(rtc_bytes.data(), rtc_bytes.size());
	if (len == 0)
		return;
	file_ptr f(fmemopen(rtc_bytes.data(), len, "r"));
	if (f)
		rtc_load_internal(f.get());
}

extern "C" {

RETRO_API size_t retro_serialize_size()
{
	return machine.loaded ? state_size : 0;
}

RETRO_API bool retro_serialize(void *data, size_t size)
{
	if (!machine.loaded || !data || size < state_size || state_size == 0)
		return false;
	std::memset(data, 0, size);
	file_ptr f(fmemopen(data, size, "w"));
	if (!f)
		return false;
	savestate(f.get());
	return !std::ferror(f.get());
}

// A state begins with its version tag; anything else is not one.
RETRO_API bool retro_unserialize(const void *data, size_t size)
{
	if (!machine.loaded || !data || size < STATE_BLOCK || std::memcmp(data, "GbSs", 4))
		return false;
	file_ptr f(fmemopen(const_cast<void *>(data), size, "r"));
	if (!f)
		return false;
	state_load_stream(f.get());
	// A machine a fatal error stopped runs again from the state.
	machine.stopped = false;
	return true;
}

RETRO_API void *retro_get_memory_data(unsigned id)
{
	if (!machine.loaded)
		return nullptr;
	if (id == RETRO_MEMORY_SAVE_RAM && mbc.batt && !ram.sbank.empty())
		return ram.sbank.data();
	if (id == RETRO_MEMORY_RTC && rtc.batt)
		return rtc_bytes.data();
	if (id == RETRO_MEMORY_SYSTEM_RAM)
		return ram.ibank[0].data();
	if (id == RETRO_MEMORY_VIDEO_RAM)
		return lcd.vram.data();
	return nullptr;
}

// Work RAM and video RAM: all the banks the console has.
RETRO_API size_t retro_get_memory_size(unsigned id)
{
	if (!retro_get_memory_data(id))
		return 0;
	switch (id) {
	case RETRO_MEMORY_SAVE_RAM:
		return ram.sbank.size();
	case RETRO_MEMORY_SYSTEM_RAM:
		return (hw.cgb ? 8 : 2) * WRAM_BANK;
	case RETRO_MEMORY_VIDEO_RAM:
		return hw.cgb ? lcd.vram.size() : lcd.vram.size() / 2;
	default:
		return rtc_bytes.size();
	}
}

} // extern "C"
