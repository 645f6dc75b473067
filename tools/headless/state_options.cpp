// --savestate-at and --loadstate: machine states for automated runs.
#include "headless_tool.h"

#include "emu/emu.h"
#include "loader/loader.h"
#include "sys/file_ptr.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{

struct pending_save {
	long frame;
	std::string path;
};

std::vector<pending_save> saves;
std::string load_path;

// Every state file begins with its header block, whose first tag is this,
// and holds at most the whole memory of the largest cartridge.
constexpr size_t STATE_HEADER_BYTES = 4096;
constexpr size_t STATE_MOST_BYTES = 4 << 20;
constexpr char STATE_TAG[] = "GbSs";

[[noreturn]] void cannot_load(const std::string &why)
{
	tool_undecided("cannot load state file " + load_path + ": " + why);
}

} // namespace

bool set_savestate_at(const char *frame, const char *path)
{
	char *end = nullptr;
	long n = std::strtol(frame, &end, 10);
	if (*frame == '\0' || *end != '\0' || n <= 0 || *path == '\0')
		return false;
	saves.push_back({n, path});
	return true;
}

bool set_loadstate(const char *path)
{
	load_path = path;
	return *path != '\0';
}

// The file is read whole first, so that a folder, a device or a file of
// anything else is refused before the machine changes.
void state_before_start()
{
	if (load_path.empty())
		return;
	file_ptr in(std::fopen(load_path.c_str(), "rb"));
	if (!in)
		cannot_load(std::strerror(errno));
	std::vector<char> bytes(STATE_MOST_BYTES + 1);
	size_t got = std::fread(bytes.data(), 1, bytes.size(), in.get());
	if (std::ferror(in.get()))
		cannot_load(std::strerror(errno));
	if (got < STATE_HEADER_BYTES || got > STATE_MOST_BYTES ||
	    std::memcmp(bytes.data(), STATE_TAG, 4) != 0)
		cannot_load("not a state file");
	file_ptr f(fmemopen(bytes.data(), got, "rb"));
	if (!f)
		cannot_load(std::strerror(errno));
	state_load_stream(f.get());
	// Taken where input is read, as the runner and the player save them.
	emu_resume_frame();
}

// A state asked for and not written leaves the run without its result.
void state_at_input()
{
	for (const pending_save &s : saves)
		if (s.frame == run.frame && safe_replace(s.path, savestate) != 0)
			tool_cannot_write("state file " + s.path);
}
