// What every fuzz target shares: a private scratch folder that is also HOME
// and holds every file written, fatal errors and "quit" that end only the
// current input, and the variables put back as they were after each input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Thrown by die (through die_hook) and by exit while an input runs.
struct fuzz_stop {
	int status;
};

// Once per process: makes the scratch folder, sets HOME, the hooks and the
// search and save paths into it, and records the variables' values.
void fuzz_env_init();

// The scratch folder (absolute, no trailing slash) and a path inside it.
const std::string &fuzz_scratch();
std::string fuzz_path(const char *name);

// Runs body for one input: a die or exit inside it ends the input quietly.
// Afterwards the variables hold their recorded values again and the scratch
// folder is empty.
void fuzz_run(void (*body)(const uint8_t *data, size_t size), const uint8_t *data, size_t size);

// Writes data as a file in the scratch folder; returns its path.
std::string fuzz_write(const char *name, const uint8_t *data, size_t size);

// Sets a variable from one text value, as "set NAME VALUE" would.
void fuzz_set(const char *name, const char *value);

// The machine a target emulates: the headless frame buffer and audio opened
// once.
void fuzz_platform_init();

// Runs frames of the machine as the frame loop does, with a positive
// framelen taken as 0 so that frames do not sleep.
void fuzz_frames(int count);
