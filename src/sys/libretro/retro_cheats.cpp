// The frontend's cheats: it resets them, then sets each enabled one under
// its index. All enabled cheats are applied again from the ROM as it was
// whenever one changes, so that a cheat switched off leaves no patch.
#include "mem/mem.h"
#include "sys/libretro/retro.h"

#include <map>
#include <string>

namespace
{

std::map<unsigned, std::string> cheats;

void apply_all()
{
	cheat_clear();
	for (const auto &[index, text] : cheats)
		cheat_add(text, nullptr);
}

} // namespace

void retro_cheats_reset()
{
	cheats.clear();
	cheat_clear();
}

// A bad cheat is left out, with one line in the log.
void retro_cheats_set(unsigned index, bool enabled, const char *code)
{
	cheats.erase(index);
	if (enabled && code) {
		std::string why;
		if (!machine.loaded) {
			retro_logf(RETRO_LOG_WARN, "cheat %u: no cartridge is loaded\n", index);
		} else if (cheat_add(code, &why)) {
			cheats[index] = code;
		} else {
			retro_logf(RETRO_LOG_WARN, "cheat %u: %s\n", index, why.c_str());
		}
	}
	apply_all();
}
