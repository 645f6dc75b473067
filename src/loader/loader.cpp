// The loader's entry and exit: ROM, save names, battery RAM and clock files.
#include "loader/loader.h"

#include "mem/mem.h"
#include "rc/rcvar.h"
#include "sys/die.h"
#include "sys/file_ptr.h"
#include "sys/sys.h"

#include <array>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

char *savedir;
char *savename;
int32_t saveslot;
int32_t forcebatt;
int32_t nobatt;
int32_t forcedmg;
int32_t gbamode;
int32_t forcecgb;
int32_t memfill = -1;
int32_t memrand = -1;

rcvar loader_exports[] = {
        RCV_STRING_ENTRY("savedir", &savedir),
        RCV_STRING_ENTRY("savename", &savename),
        RCV_INT_ENTRY("saveslot", &saveslot),
        RCV_BOOL_ENTRY("forcebatt", &forcebatt),
        RCV_BOOL_ENTRY("nobatt", &nobatt),
        RCV_BOOL_ENTRY("forcedmg", &forcedmg),
        RCV_BOOL_ENTRY("gbamode", &gbamode),
        RCV_INT_ENTRY("memfill", &memfill),
        RCV_INT_ENTRY("memrand", &memrand),
        RCV_BOOL_ENTRY("forcecgb", &forcecgb),
        RCV_END_ENTRY,
};

const char *romfile;
std::string saveprefix;
std::string sramfile;
std::string rtcfile;

namespace
{

int lock_fd = -1;      // holds the lock of lock_path while the program runs
std::string lock_path; // the first file this session writes at exit
bool in_use;           // another vespar holds it: this session saves nothing
bool started;          // loader_init went through: there is a session to save

// Letters and digits of the title, in lower case.
std::string title_name()
{
	std::string name;
	for (const char *p = rom.name; *p; p++)
		if (isalnum(static_cast<unsigned char>(*p)))
			name += static_cast<char>(tolower(static_cast<unsigned char>(*p)));
	return name;
}

std::string base_name()
{
	if (savename && *savename)
		return strcmp(savename, "-") ? std::string(savename) : title_name();
	if (romfile && strcmp(romfile, "-")) {
		const char *slash = strrchr(romfile, '/');
		std::string part = slash ? slash + 1 : romfile;
		if (!part.empty())
			return part.substr(0, part.find('.'));
	}
	return title_name();
}

// A file that is there but cannot be read would be replaced at exit by a
// blank one: better not to start.
[[noreturn]] void unreadable(const std::string &path, int err)
{
	die("cannot read %s: %s\n", path.c_str(), strerror(err));
}

void sram_load()
{
	file_ptr f(fopen(sramfile.c_str(), "rb"));
	if (!f) {
		if (errno != ENOENT)
			unreadable(sramfile, errno);
		return;
	}
	fread(ram.sbank.data(), 1, ram.sbank.size(), f.get());
	if (ferror(f.get()))
		unreadable(sramfile, errno);
}

// A file longer than the cartridge RAM (another program's clock data after
// it, or the save of another cartridge by the same name) keeps what lies
// past the RAM.
void sram_write(FILE *f)
{
	fwrite(ram.sbank.data(), 1, ram.sbank.size(), f);
	file_ptr old(fopen(sramfile.c_str(), "rb"));
	if (!old || fseek(old.get(), static_cast<long>(ram.sbank.size()), SEEK_SET) != 0)
		return;
	std::array<uint8_t, 4096> chunk;
	size_t n;
	while ((n = fread(chunk.data(), 1, chunk.size(), old.get())) > 0)
		fwrite(chunk.data(), 1, n, f);
}

void rtc_load()
{
	file_ptr f(fopen(rtcfile.c_str(), "r"));
	if (!f) {
		if (errno != ENOENT)
			unreadable(rtcfile, errno);
		return;
	}
	rtc_load_internal(f.get());
	if (ferror(f.get()))
		unreadable(rtcfile, errno);
}

bool sram_kept()
{
	return mbc.batt && !sramfile.empty() && ram.loaded == 1 && mbc.ramsize &&
	       !ram.sbank.empty();
}

// The file whose lock this session holds takes the lock along to its copy.
int save_file(const std::string &path, void (*write)(FILE *file))
{
	if (make_save_folder() != 0)
		return -1;
	return safe_replace(path, write, path == lock_path ? &lock_fd : nullptr);
}

void warn_unsaved(const std::string &path)
{
	warn("cannot save %s: %s\n", path.c_str(), strerror(errno));
}

// Without a lock (a folder that may not be written) the session goes on as
// the only one; saving reports what goes wrong then.
void take_lock(const std::string &path)
{
	if (lock_fd >= 0)
		close(lock_fd);
	lock_fd = -1;
	lock_path = path;
	if (path.empty())
		return;
	lock_fd = save_lock(path);
	in_use = lock_fd < 0 && errno == EWOULDBLOCK;
	if (!in_use)
		return;
	const char *what = path == rtcfile ? "clock"
	                   : rtc.batt      ? "battery RAM and clock"
	                                   : "battery RAM";
	warn("%s is in use by another vespar: this session's %s will not be saved\n", path.c_str(),
	     what);
}

} // namespace

void loader_init(const char *name)
{
	static bool registered;
	started = false;
	if (!savedir)
		savedir = strdup(".");
	sys_checkdir(savedir, 1);
	romfile = name;
	rom_load();
	vid_settitle(rom.name);

	saveprefix = std::string(savedir) + "/" + base_name();
	sramfile = saveprefix + ".sav";
	rtcfile = saveprefix + ".rtc";

	bool batt = mbc.batt && !sramfile.empty();
	if (batt)
		ram.loaded = 1;
	in_use = false;
	take_lock(sram_kept() ? sramfile : rtc.batt ? rtcfile : "");
	if (batt)
		sram_load();
	if (rtc.batt)
		rtc_load();
	autosave_reset();
	started = true;
	if (!registered) {
		registered = true;
		atexit(loader_exit);
	}
}

int make_save_folder()
{
	size_t slash = saveprefix.rfind('/');
	return slash == std::string::npos ? 0 : sys_makedirs(saveprefix.substr(0, slash));
}

bool sram_saved_here()
{
	return started && !in_use && sram_kept();
}

int sram_save()
{
	return save_file(sramfile, sram_write);
}

void loader_exit()
{
	if (sram_saved_here() && sram_save() != 0)
		warn_unsaved(sramfile);
	if (started && rtc.batt && !in_use && save_file(rtcfile, rtc_save_internal) != 0)
		warn_unsaved(rtcfile);
}
