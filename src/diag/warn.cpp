// The warnings: their kinds, the variables that choose them, and the
// report of each kind's first occurrence and its count.
#include "diag/diag.h"

#include "cpu/cpu.h"
#include "emu/emu.h"
#include "mem/mem.h"
#include "rc/rcvar.h"
#include "video/video.h"

#include <cstdio>
#include <cstring>

diag_state diag;
int32_t diag_warn;
char *diag_warnkinds;
void (*diag_hook)(const diag_event &e);

rcvar diag_exports[] = {
        RCV_BOOL_ENTRY("warn", &diag_warn),
        RCV_STRING_ENTRY("warnkinds", &diag_warnkinds),
        RCV_END_ENTRY,
};

const diag_kind_info diag_kinds[] = {
        {"vram", "video RAM %s during mode 3", true},
        {"oam", "OAM %s during modes 2-3", true},
        {"palette", "colour palette data %s during mode 3", true},
        {"lcdoff", "LCD switched off outside VBlank", true},
        {"dmabus", "memory %s on the bus OAM DMA holds", true},
        {"dmasource", "OAM DMA source out of range", true},
        {"uninit", "RAM %s that nothing wrote since power-on", true},
        {"romwrite", "ROM %s on a cartridge without a bank controller", true},
        {"echo", "echo RAM %s", true},
        {"unusable", "unusable area 0xFEA0-0xFEFF %s", true},
        {"sramoff", "cartridge RAM %s while disabled", true},
        {"stack", "stack pointer outside RAM: stack %s", true},
        {"haltforever", "HALT with no interrupt enabled: it never wakes", true},
        {"haltbug", "HALT bug: HALT with IME off and a request waiting", true},
        {"stop", "STOP without a speed switch armed", true},
        {"ldbb", "LD B,B executed", false},
        {nullptr, nullptr, false},
};
static_assert(sizeof diag_kinds / sizeof diag_kinds[0] == DIAG_KINDS + 1);

namespace
{

uint32_t usual_kinds()
{
	uint32_t mask = 0;
	for (int k = 0; diag_kinds[k].name; k++)
		if (diag_kinds[k].usual)
			mask |= 1u << k;
	return mask;
}

// What warn and warnkinds held when last taken up.
int32_t seen_warn = -1;
std::string seen_kinds;

// The line dot now, as of the last time the clocks were brought up to date
// (every access that the LCD can hold does that first).
int line_dot()
{
	if (!(ram.hi[reg::LCDC] & 0x80))
		return 0;
	int dot = ppu.dot - 2 * cpu.lcdc;
	return dot < 0 ? 0 : dot;
}

void record(int kind, int access, int addr, int pc)
{
	if (!(diag.kinds >> kind & 1) || diag.quiet)
		return;
	if (diag.count[kind]++)
		return;
	diag_event &e = diag.first[kind];
	e = {kind,        access,
	     addr,        addr < 0 ? 0 : diag_bank(addr),
	     pc & 0xFFFF, diag_bank(pc & 0xFFFF),
	     emu_frames,  ram.hi[reg::LY],
	     line_dot()};
	if (diag_hook)
		diag_hook(e);
}

} // namespace

bool diag_parse_kinds(const char *text, uint32_t *mask, std::string *bad)
{
	std::string list = text ? text : "";
	uint32_t m = list.empty() || list[0] == '-' ? usual_kinds() : 0;
	size_t start = 0;
	while (start <= list.size()) {
		size_t end = list.find_first_of("+, ", start);
		if (end == std::string::npos)
			end = list.size();
		std::string name = list.substr(start, end - start);
		start = end + 1;
		if (name.empty())
			continue;
		bool drop = name[0] == '-';
		if (drop)
			name.erase(0, 1);
		uint32_t bits = 0;
		if (name == "all")
			bits = (1u << DIAG_KINDS) - 1;
		for (int k = 0; diag_kinds[k].name; k++)
			if (name == diag_kinds[k].name)
				bits = 1u << k;
		if (!bits) {
			if (bad)
				*bad = name;
			return false;
		}
		m = drop ? m & ~bits : m | bits;
	}
	*mask = m;
	return true;
}

void diag_refresh()
{
	const char *kinds = diag_warnkinds ? diag_warnkinds : "";
	if (diag_warn == seen_warn && seen_kinds == kinds)
		return;
	seen_warn = diag_warn;
	seen_kinds = kinds;
	uint32_t mask;
	std::string bad;
	if (!diag_parse_kinds(kinds, &mask, &bad)) {
		std::fprintf(stderr, "warnkinds: no warning is called \"%s\"\n", bad.c_str());
		mask = usual_kinds();
	}
	diag.kinds = mask;
	diag.on = diag_warn != 0;
	mem_updatemap(); // pages watched or no longer
}

void diag_reset()
{
	diag.count.fill(0);
	diag.first = {};
	diag_written_reset();
	seen_warn = -1;
	diag_refresh();
}

void diag_report(int kind, int access, int addr)
{
	if (!(diag.kinds >> kind & 1) || diag.quiet)
		return;
	record(kind, access, addr, diag.count[kind] ? 0 : diag_instruction_start(addr));
}

void diag_report_at(int kind, int access, int addr, int pc)
{
	record(kind, access, addr, pc);
}

std::string diag_message(const diag_event &e)
{
	static const char *const verbs[] = {"", "read", "written"};
	char what[128];
	std::snprintf(what, sizeof what, diag_kinds[e.kind].what, verbs[e.access]);
	std::string text = what;
	char buf[160];
	if (e.addr >= 0) {
		std::snprintf(buf, sizeof buf, " at 0x%04X", e.addr);
		text += buf;
		std::string name = sym_nearest(e.addr_bank, e.addr);
		if (!name.empty())
			text += " (" + name + ")";
	}
	std::snprintf(buf, sizeof buf, " (PC %02X:%04X", e.bank, e.pc);
	text += buf;
	std::string name = sym_nearest(e.bank, e.pc);
	if (!name.empty())
		text += " " + name;
	std::snprintf(buf, sizeof buf, ", frame %ld, LY %d, dot %d)", e.frame, e.ly, e.dot);
	return text + buf;
}

long diag_total()
{
	long n = 0;
	for (long c : diag.count)
		n += c;
	return n;
}

std::vector<std::string> diag_summary()
{
	std::vector<std::string> lines;
	for (int k = 0; k < DIAG_KINDS; k++) {
		if (!diag.count[k])
			continue;
		char buf[32];
		std::snprintf(buf, sizeof buf, "%ld x ", diag.count[k]);
		lines.push_back(buf + diag_message(diag.first[k]));
	}
	return lines;
}
