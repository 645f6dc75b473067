// Cartridge files: ROM loading, battery RAM and clock files, save states,
// the gzip decoder.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

struct rcvar;

extern rcvar loader_exports[];

// loader.cpp: settings (string values are heap text owned by the variable,
// released with free) and the names derived at start-up.
extern char *savedir;
extern char *savename;
extern int32_t saveslot;
extern int32_t forcebatt;
extern int32_t nobatt;
extern int32_t forcedmg;
extern int32_t gbamode;
extern int32_t forcecgb; // a monochrome cartridge on the colour console
extern int32_t memfill;
extern int32_t memrand;
extern const char *romfile;    // "-" = standard input
extern std::string saveprefix; // savedir "/" base name
extern std::string sramfile;
extern std::string rtcfile;

// rom.cpp: rom_load reads romfile; rom_load_image takes an image already
// in memory (plain or gzip), as a frontend hands it over.
int rom_load();
int rom_load_image(std::vector<uint8_t> image);

// gzip.cpp: -1 for a damaged stream, and for one that inflates past the
// largest cartridge image (8 MB).
int unzip(const uint8_t *data, long length, long *pos, void (*out)(int byte));

// loader.cpp: loader_exit writes the battery RAM and clock files and warns
// on standard error about each that could not be written.
void loader_init(const char *name);
void loader_exit();
// True when this session writes the battery RAM file (a battery, and no
// other vespar holding the file).
bool sram_saved_here();
// Writes the battery RAM file now: 0, or -1 with errno telling why not.
int sram_save();
// The save folder, made again when it was removed while playing, so that
// nothing of the session is lost: 0, or -1 with errno.
int make_save_folder();

// autosave.cpp: the battery RAM is also written while playing, once it has
// kept still for a while after a change, so that a crash or a power loss
// costs little. Driven by emulated frames, so a run is reproducible.
// A write waits until the RAM has kept still for QUIET frames and as long
// since the previous write; a game that never keeps still is written every
// LATEST frames or so.
constexpr int AUTOSAVE_CHECK_FRAMES = 60; // the RAM is compared about once a second
constexpr int AUTOSAVE_QUIET_FRAMES = 300;
constexpr int AUTOSAVE_LATEST_FRAMES = 1800;
// The RAM as it is now counts as saved.
void autosave_reset();
// Once per frame.
void autosave_frame();

// safefile.cpp: replaces path with what write puts into a fresh file, only
// when every byte reached the disk; otherwise the old file stays. Returns 0
// on success, -1 with errno set when nothing was replaced. With lock_fd,
// the new file is locked before it takes the name and *lock_fd (closed
// first unless -1) becomes its descriptor.
// A symbolic link is written through: the file it names is replaced, and
// the link stays. Anything but a regular file (a folder, a device, a pipe)
// is refused: EISDIR or EPERM.
int safe_replace(const std::string &path, void (*write)(FILE *file), int *lock_fd = nullptr);
// Turns path into the name a chain of symbolic links ends at (path itself
// for a file that is no link, or is missing); -1 with errno for a loop.
int follow_links(std::string &path);

// savelock.cpp: takes the advisory lock of path, creating an empty file
// when there is none. The descriptor holding it, or -1 with errno:
// EWOULDBLOCK when another process holds the lock.
int save_lock(const std::string &path);

// state.cpp: the save-state key table, closed by an entry of type -1. A
// value loaded from a file is cut to the width and then brought to the
// nearer end of lo..hi, the values the machine can hold, so that no file
// puts it where it never goes.
struct svar {
	int32_t type;            // width in bytes: 1, 2 or 4
	std::array<char, 4> key; // tag, padded with spaces
	void *ptr;
	int32_t lo, hi;
};
extern const svar svars[];
void savestate(FILE *file);
// What savestate writes, in order: the header block, then work, video and
// cartridge RAM where they are (valid until the machine next runs).
struct state_part {
	const uint8_t *data;
	size_t size;
};
std::array<state_part, 4> state_parts();
// The same bytes in one piece.
void state_image(std::vector<uint8_t> &image);
void loadstate(FILE *file);

// slots.cpp
std::string state_slotname(int n);
// Save or load slot N (-1: saveslot); -1 when it cannot be done.
int state_save(int n);
int state_load(int n);
// The slot a save or load of slot N (-1: saveslot) uses.
int state_slot(int n);
// Loads the state in path and rebuilds what the records derive from it;
// -1 when the file cannot be opened (nothing changes then).
int state_load_file(const std::string &path);
// The same from an open file (a state kept in memory).
void state_load_stream(FILE *file);
