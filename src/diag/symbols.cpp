// The names a symbol file gives addresses: "BANK:ADDR name" lines as the
// RGBDS linker writes them.
#include "diag/diag.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace
{

std::vector<sym_entry> symbols; // in file order

// The part of the map an address lies in: a name covers its own part
// only, so that a name in ROM never names work RAM after it.
int area(int addr)
{
	static constexpr int starts[] = {0x4000, 0x8000, 0xA000, 0xC000, 0xD000,
	                                 0xE000, 0xFE00, 0xFF00, 0xFF80, 0xFFFF};
	int n = 0;
	for (int s : starts)
		n += addr >= s;
	return n;
}

bool parse_hex(const std::string &text, size_t max_digits, int *out)
{
	if (text.empty() || text.size() > max_digits)
		return false;
	int v = 0;
	for (char ch : text) {
		int d = std::isxdigit(static_cast<unsigned char>(ch))
		                ? (std::isdigit(static_cast<unsigned char>(ch))
		                           ? ch - '0'
		                           : (ch | 0x20) - 'a' + 10)
		                : -1;
		if (d < 0)
			return false;
		v = v * 16 + d;
	}
	*out = v;
	return true;
}

// One line without its comment: nothing, or "BANK:ADDR name".
bool parse_line(const std::string &line, std::vector<sym_entry> &out)
{
	std::istringstream words(line);
	std::string where, name, more;
	if (!(words >> where))
		return true;
	if (!(words >> name) || (words >> more))
		return false;
	size_t colon = where.find(':');
	sym_entry e{0, 0, name};
	if (colon == std::string::npos || !parse_hex(where.substr(0, colon), 4, &e.bank) ||
	    !parse_hex(where.substr(colon + 1), 4, &e.addr))
		return false;
	out.push_back(e);
	return true;
}

} // namespace

int sym_load(const char *path, std::string *error)
{
	std::ifstream in(path);
	if (!in) {
		*error = std::string(path) + ": " + std::strerror(errno);
		return -1;
	}
	std::vector<sym_entry> loaded;
	std::string line;
	for (long number = 1; std::getline(in, line); number++) {
		line.resize(std::min(line.find_first_of(";\r"), line.size()));
		if (!parse_line(line, loaded)) {
			*error = std::string(path) + ":" + std::to_string(number) +
			         ": not \"BANK:ADDR name\": " + line;
			return -1;
		}
	}
	if (in.bad()) {
		*error = std::string(path) + ": read error";
		return -1;
	}
	symbols.insert(symbols.end(), loaded.begin(), loaded.end());
	return 0;
}

void sym_clear()
{
	symbols.clear();
}

bool sym_loaded()
{
	return !symbols.empty();
}

const sym_entry *sym_find(const std::string &name)
{
	for (const sym_entry &e : symbols)
		if (e.name == name)
			return &e;
	return nullptr;
}

// Banks that are fixed (the whole of an area without banks, or bank 0 of
// ROM) are written as 0 in the file whatever the controller says.
std::string sym_nearest(int bank, int addr)
{
	const sym_entry *best = nullptr;
	const int a = area(addr);
	const bool banked = addr >= 0x4000 && addr < 0xE000 && !(addr >= 0xC000 && addr < 0xD000);
	for (const sym_entry &e : symbols) {
		if (area(e.addr) != a || e.addr > addr || (banked && e.bank != bank))
			continue;
		if (!best || e.addr > best->addr)
			best = &e;
	}
	if (!best)
		return "";
	return addr == best->addr ? best->name
	                          : best->name + "+" + std::to_string(addr - best->addr);
}
