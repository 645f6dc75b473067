// What the frontend keeps for the core: save states in memory, the
// battery RAM and the clock for its own files.
#include "loader/loader.h"
#include "mem/mem.h"
#include "sys/libretro/retro.h"

#include <array>
#include <cstring>
#include <memory>

namespace
{

struct file_closer {
	void operator()(FILE *f) const { std::fclose(f); }
};
using file_ptr = std::unique_ptr<FILE, file_closer>;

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

} // namespace

void retro_memory_init()
{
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
	return nullptr;
}

RETRO_API size_t retro_get_memory_size(unsigned id)
{
	if (!retro_get_memory_data(id))
		return 0;
	return id == RETRO_MEMORY_SAVE_RAM ? ram.sbank.size() : rtc_bytes.size();
}

} // extern "C"
