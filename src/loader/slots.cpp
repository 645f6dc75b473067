// Numbered save-state slots next to the battery file.
#include "loader/loader.h"

#include "diag/diag.h"
#include "mem/mem.h"
#include "sound/sound.h"
#include "sys/file_ptr.h"
#include "video/video.h"

std::string state_slotname(int n)
{
	n = state_slot(n);
	std::string name(saveprefix.size() + 16, '\0');
	int len = snprintf(name.data(), name.size(), "%s.%03d", saveprefix.c_str(), n);
	name.resize(static_cast<size_t>(len));
	return name;
}

// The previous save of the slot stays until the new one is complete.
// Before the cartridge is loaded (a command in an rc file) there is no
// name to save under, and nothing to save.
int state_save(int n)
{
	if (saveprefix.empty())
		return -1;
	if (make_save_folder() != 0)
		return -1;
	return safe_replace(state_slotname(n), savestate);
}

int state_load_file(const std::string &path)
{
	file_ptr f(fopen(path.c_str(), "rb"));
	if (!f)
		return -1;
	state_load_stream(f.get());
	return 0;
}

void state_load_stream(FILE *file)
{
	loadstate(file);
	vram_dirty();
	pal_dirty();
	sound_dirty();
	diag_all_written(); // a state holds no record of what was written
	mem_updatemap();
}

int state_load(int n)
{
	if (saveprefix.empty())
		return -1;
	return state_load_file(state_slotname(n));
}

int state_slot(int n)
{
	return n >= 0 ? n : saveslot >= 0 ? saveslot : 0;
}
