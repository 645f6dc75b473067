// A cartridge image, plain or gzip, loaded as the program loads one and
// run for a few frames on the headless platform, then saved to a slot,
// loaded back and run for one more.
//
// The first byte chooses: bit 0 wraps the rest in a gzip stream made by
// zlib (so that whole cartridges also arrive compressed), bit 1 forcedmg,
// bit 2 gbamode, bits 3 and 7 together trace (slow: a quarter of the
// inputs), bit 4 random start-up memory.
#include "fuzz_env.h"
#include "gzip_stream.h"

#include "loader/loader.h"
#include "main/main.h"

#include <string>
#include <vector>

namespace
{

void run_cartridge(const uint8_t *data, size_t size)
{
	int flags = data[0];
	std::vector<uint8_t> image(data + 1, data + size);
	if (flags & 1)
		image = gzip_stream(image, 6);
	// The loader keeps the name.
	static std::string path;
	path = fuzz_write("cart.gb", image.data(), image.size());
	fuzz_set("forcedmg", flags & 2 ? "1" : "0");
	fuzz_set("gbamode", flags & 4 ? "1" : "0");
	fuzz_set("trace", (flags & 0x88) == 0x88 ? "1" : "0");
	fuzz_set("memrand", flags & 16 ? "1" : "-1");
	fuzz_set("memfill", "0");
	romfile = path.c_str();
	rom_load();
	emu_reset();
	fuzz_frames(3);
	// The machine as it now stands, through a slot and back.
	state_save(1);
	state_load(1);
	fuzz_frames(1);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	fuzz_env_init();
	fuzz_platform_init();
	if (size < 1)
		return 0;
	fuzz_run(run_cartridge, data, size);
	return 0;
}
