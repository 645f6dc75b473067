// Cheat codes as the two cartridge adapters took them: a Game Genie code
// patches what the processor reads from ROM (where the byte there equals
// the code's compare byte, if it has one), a GameShark code writes a byte
// into RAM at the start of every VBlank.
#include "mem/mem.h"

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

namespace
{

constexpr int BANK = 0x4000;

// A ROM byte a code changed, and what it held before.
struct rom_patch {
	size_t offset;
	uint8_t original;
};

struct ram_write {
	int addr;
	uint8_t value;
};

std::vector<rom_patch> patches;
std::vector<ram_write> writes;

struct game_genie {
	int addr, value, compare; // compare -1: none
};

int hex_digit(char c)
{
	if (c >= '0' && c <= '9')
		return c - '0';
	c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
	return c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
}

// The digits of a code, with the Game Genie's dashes (after the third and
// the sixth digit) left out; empty when anything else is in it.
std::vector<int> digits_of(const std::string &code)
{
	std::vector<int> digits;
	for (size_t i = 0; i < code.size(); i++) {
		if (code[i] == '-' && (i == 3 || i == 7))
			continue;
		int d = hex_digit(code[i]);
		if (d < 0)
			return {};
		digits.push_back(d);
	}
	return digits;
}

// ABC-DEF-GHI: AB the new byte, FCDE the address with F inverted, GI the
// compare byte, rotated left by two after an XOR with 0xBA; H is not used.
// The six-digit form has no compare byte.
game_genie decode_genie(const std::vector<int> &d)
{
	game_genie g{(d[5] ^ 0xF) << 12 | d[2] << 8 | d[3] << 4 | d[4], d[0] << 4 | d[1], -1};
	if (d.size() == 9) {
		int c = d[6] << 4 | d[8];
		g.compare = ((c >> 2 | c << 6) & 0xFF) ^ 0xBA;
	}
	return g;
}

// The image offsets the processor reads at addr: bank 0 below 0x4000, any
// bank from 1 on above.
void patch_rom(const game_genie &g)
{
	std::vector<size_t> offsets;
	if (g.addr < BANK)
		offsets.push_back(static_cast<size_t>(g.addr));
	else
		for (size_t at = static_cast<size_t>(g.addr); at < rom.bank.size(); at += BANK)
			offsets.push_back(at);
	for (size_t at : offsets) {
		if (at >= rom.bank.size() || (g.compare >= 0 && rom.bank[at] != g.compare))
			continue;
		patches.push_back({at, rom.bank[at]});
		rom.bank[at] = static_cast<uint8_t>(g.value);
	}
}

// A code taken apart, or the reason it is none.
struct parsed {
	bool genie;
	game_genie rom;
	ram_write ram;
	const char *error;
};

parsed parse(const std::string &code)
{
	parsed p{};
	std::vector<int> d = digits_of(code);
	if (d.size() == 6 || d.size() == 9) {
		p.genie = true;
		p.rom = decode_genie(d);
		if (p.rom.addr >= 2 * BANK)
			p.error = "a Game Genie code patches ROM, 0x0000-0x7FFF";
		return p;
	}
	if (d.size() != 8 || code.find('-') != std::string::npos) {
		p.error = "neither a Game Genie code (ABC-DEF-GHI, ABC-DEF) nor a GameShark code "
		          "(01VVAAAA)";
		return p;
	}
	// 01 VV LL HH: the byte VV at HHLL, in the banks mapped there.
	p.ram = {d[6] << 12 | d[7] << 8 | d[4] << 4 | d[5], static_cast<uint8_t>(d[2] << 4 | d[3])};
	if ((d[0] << 4 | d[1]) != 0x01)
		p.error = "a GameShark code begins with 01";
	else if (p.ram.addr < 2 * BANK)
		p.error = "a GameShark code writes RAM, 0x8000-0xFFFF";
	return p;
}

bool separator(char c)
{
	return c == '+' || c == ',' || c == ';' || std::isspace(static_cast<unsigned char>(c));
}

} // namespace

bool cheat_add(const std::string &text, std::string *why)
{
	std::vector<parsed> codes;
	size_t at = 0;
	while (at < text.size()) {
		if (separator(text[at])) {
			at++;
			continue;
		}
		size_t end = at;
		while (end < text.size() && !separator(text[end]))
			end++;
		std::string code = text.substr(at, end - at);
		parsed p = parse(code);
		if (p.error) {
			if (why)
				*why = code + ": " + p.error;
			return false;
		}
		codes.push_back(p);
		at = end;
	}
	if (codes.empty()) {
		if (why)
			*why = "no code given";
		return false;
	}
	for (const parsed &p : codes)
		if (p.genie)
			patch_rom(p.rom);
		else
			writes.push_back(p.ram);
	return true;
}

void cheat_clear()
{
	for (auto p = patches.rbegin(); p != patches.rend(); ++p)
		if (p->offset < rom.bank.size())
			rom.bank[p->offset] = p->original;
	patches.clear();
	writes.clear();
}

void cheat_frame()
{
	for (const ram_write &w : writes)
		mem_write(w.addr, w.value);
}
