// Loads arbitrary bytes as a save state, rebuilds what a slot load rebuilds,
// and touches the banked areas the state selects.
#include "fuzz_machine.h"

#include "loader/loader.h"
#include "mem/mem.h"
#include "sound/sound.h"
#include "video/video.h"

#include <cstdint>
#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (size == 0)
		return 0;
	fuzz_machine_setup(static_cast<int>(size & 1));
	FILE *f = fmemopen(const_cast<uint8_t *>(data), size, "rb");
	if (!f)
		return 0;
	loadstate(f);
	fclose(f);
	vram_dirty();
	pal_dirty();
	sound_dirty();
	mem_updatemap();
	for (int addr : {0x4000, 0x7FFF, 0x8000, 0xA000, 0xBFFF, 0xD000, 0xFF69})
		mem_read(addr);
	mem_write(0xA000, 0x55);
	return 0;
}
