// --sym and --expect: the program's own names for addresses, and what
// memory and registers hold after the last frame.
#include "headless_tool.h"

#include "cpu/cpu.h"
#include "diag/diag.h"
#include "mem/mem.h"
#include "video/video.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{

// One --expect: a register (width 1 or 2 bytes) or a byte of memory
// (bank -1: as mapped at the end).
struct expectation {
	std::string what; // as given
	std::string reg;  // empty for memory
	int bank = -1;
	int addr = 0;
	long value = 0;
	bool label = false;
};

std::vector<expectation> expectations;

[[noreturn]] void bad_input(const std::string &text)
{
	std::fprintf(stderr, "vespar-headless: %s\n", text.c_str());
	std::exit(VERDICT_UNDECIDED);
}

// 0x1F, $1F or 31; `hex` reads bare digits as hexadecimal.
bool parse_number(std::string text, bool hex, long *out)
{
	int base = hex ? 16 : 10;
	if (text.starts_with("$")) {
		text.erase(0, 1);
		base = 16;
	} else if (text.starts_with("0x") || text.starts_with("0X")) {
		text.erase(0, 2);
		base = 16;
	}
	if (text.empty() || text[0] == '-' || text[0] == '+' || text[0] == ' ')
		return false;
	char *end = nullptr;
	long v = std::strtol(text.c_str(), &end, base);
	if (*end || v < 0 || v > 0xFFFF)
		return false;
	*out = v;
	return true;
}

// The registers by name: the pair holding each, its bytes, and where.
struct register_name {
	const char *name;
	uint16_t cpu_state::*pair;
	int width;
	int shift;
};
constexpr register_name registers[] = {
        {"a", &cpu_state::AF, 1, 8},  {"f", &cpu_state::AF, 1, 0},  {"b", &cpu_state::BC, 1, 8},
        {"c", &cpu_state::BC, 1, 0},  {"d", &cpu_state::DE, 1, 8},  {"e", &cpu_state::DE, 1, 0},
        {"h", &cpu_state::HL, 1, 8},  {"l", &cpu_state::HL, 1, 0},  {"af", &cpu_state::AF, 2, 0},
        {"bc", &cpu_state::BC, 2, 0}, {"de", &cpu_state::DE, 2, 0}, {"hl", &cpu_state::HL, 2, 0},
        {"sp", &cpu_state::SP, 2, 0}, {"pc", &cpu_state::PC, 2, 0}, {nullptr, nullptr, 0, 0},
};

const register_name *find_register(const std::string &name)
{
	for (const register_name *r = registers; r->name; r++)
		if (name == r->name)
			return r;
	return nullptr;
}

int register_width(const std::string &name)
{
	const register_name *r = find_register(name);
	return r ? r->width : 0;
}

long register_value(const std::string &name)
{
	const register_name *r = find_register(name);
	int v = cpu.*(r->pair) >> r->shift;
	return r->width == 1 ? v & 0xFF : v;
}

// The size of the banked memory at addr in banks, 0 where there are none.
long banks_at(int addr)
{
	if (addr < 0x4000)
		return 1;
	if (addr < 0x8000)
		return mbc.romsize;
	if (addr < 0xA000)
		return 2;
	if (addr < 0xC000)
		return static_cast<long>(ram.sbank.size() / 0x2000);
	if (addr < 0xD000)
		return 1;
	if (addr < 0xE000)
		return 8;
	return 0;
}

int memory_byte(int bank, int addr)
{
	if (bank < 0) {
		diag_quiet quiet;
		return addr >= 0xFF00 && addr < 0xFF80 ? mem_read(addr) : diag_peek(addr);
	}
	size_t b = static_cast<size_t>(bank);
	if (addr < 0x8000)
		return rom.bank[b * 0x4000 + (addr & 0x3FFF)];
	if (addr < 0xA000)
		return lcd.vram[b * 0x2000 + (addr & 0x1FFF)];
	if (addr < 0xC000)
		return ram.sbank[b * 0x2000 + (addr & 0x1FFF)];
	return ram.ibank[addr < 0xD000 ? 0 : b][addr & 0xFFF];
}

// Labels name where their byte is, so they wait until every --sym is read.
void resolve(expectation &e)
{
	if (!e.label)
		return;
	const sym_entry *s = sym_find(e.what);
	if (!s)
		bad_input("--expect: no register or label called \"" + e.what + "\"");
	e.addr = s->addr;
	e.bank = banks_at(s->addr) ? s->bank : -1;
	if (e.addr < 0x4000 || (e.addr >= 0xC000 && e.addr < 0xD000))
		e.bank = -1;
}

void check_bank(const expectation &e)
{
	if (e.bank >= 0 && e.bank >= banks_at(e.addr))
		bad_input("--expect: " + e.what + ": the cartridge has no such bank");
}

std::string hex(long v, int width)
{
	char buf[16];
	std::snprintf(buf, sizeof buf, "0x%0*lX", 2 * width, v);
	return buf;
}

} // namespace

bool set_sym(const char *path)
{
	std::string error;
	if (sym_load(path, &error) != 0)
		bad_input("--sym: " + error);
	return true;
}

bool set_expect(const char *arg)
{
	std::string text = arg;
	size_t eq = text.find('=');
	if (eq == std::string::npos || eq == 0)
		return false;
	expectation e;
	e.what = text.substr(0, eq);
	int width = register_width(e.what);
	if (!parse_number(text.substr(eq + 1), false, &e.value))
		bad_input("--expect: " + e.what + ": not a value: " + text.substr(eq + 1));
	size_t colon = e.what.find(':');
	long n;
	if (width) {
		e.reg = e.what;
	} else if (colon != std::string::npos) {
		long bank;
		if (!parse_number(e.what.substr(0, colon), true, &bank) ||
		    !parse_number(e.what.substr(colon + 1), true, &n))
			bad_input("--expect: not BANK:ADDR in hexadecimal: " + e.what);
		e.bank = static_cast<int>(bank);
		e.addr = static_cast<int>(n);
		if (!banks_at(e.addr))
			e.bank = -1;
	} else if (parse_number(e.what, false, &n)) {
		e.addr = static_cast<int>(n);
	} else {
		e.label = true; // found once every --sym is read
	}
	if (e.value > (width == 2 ? 0xFFFF : 0xFF))
		bad_input("--expect: " + e.what + ": " + text.substr(eq + 1) + " does not fit");
	expectations.push_back(e);
	return true;
}

void expect_before_start()
{
	for (expectation &e : expectations) {
		resolve(e);
		check_bank(e);
	}
}

void expect_at_end()
{
	std::string failed;
	for (const expectation &e : expectations) {
		int width = e.reg.empty() ? 1 : register_width(e.reg);
		long found = e.reg.empty() ? memory_byte(e.bank, e.addr) : register_value(e.reg);
		if (found == e.value)
			continue;
		std::string where = e.what;
		if (e.label)
			where += " (" + hex(e.addr, 2) + ")";
		failed += (failed.empty() ? "" : "; ") + where + " holds " + hex(found, width) +
		          ", expected " + hex(e.value, width);
	}
	if (!failed.empty())
		run_fail(failed);
}
