// The trace line printed before each instruction while trace is set.
#include "cpu/cpu.h"
#include "cpu/cpu_ops.h"
#include "diag/diag.h"
#include "mem/mem.h"
#include "rc/rcvar.h"

#include <array>
#include <cstdio>
#include <string>

int debug_trace;

rcvar trace_exports[] = {RCV_BOOL_ENTRY("trace", &debug_trace), RCV_END_ENTRY};

namespace
{

// "%b" is the next byte in hex, "%o" the next byte as a signed offset, "%w"
// the next two bytes as a word; null marks an opcode without a text.
// clang-format off
constexpr std::array<const char *, 64> low_patterns = {
/*00*/ "NOP",        "LD BC,%w",  "LD (BC),A",  "INC BC", "INC B",    "DEC B",    "LD B,%b",    "RLCA",
/*08*/ "LD (%w),SP", "ADD HL,BC", "LD A,(BC)",  "DEC BC", "INC C",    "DEC C",    "LD C,%b",    "RRCA",
/*10*/ "STOP",       "LD DE,%w",  "LD (DE),A",  "INC DE", "INC D",    "DEC D",    "LD D,%b",    "RLA",
/*18*/ "JR %o",      "ADD HL,DE", "LD A,(DE)",  "DEC DE", "INC E",    "DEC E",    "LD E,%b",    "RRA",
/*20*/ "JR NZ,%o",   "LD HL,%w",  "LD (HLI),A", "INC HL", "INC H",    "DEC H",    "LD H,%b",    "DAA",
/*28*/ "JR Z,%o",    "ADD HL,HL", "LD A,(HLI)", "DEC HL", "INC L",    "DEC L",    "LD L,%b",    "CPL",
/*30*/ "JR NC,%o",   "LD SP,%w",  "LD (HLD),A", "INC SP", "INC (HL)", "DEC (HL)", "LD (HL),%b", "SCF",
/*38*/ "JR C,%o",    "ADD HL,SP", "LD A,(HLD)", "DEC SP", "INC A",    "DEC A",    "LD A,%b",    "CCF",
};

constexpr std::array<const char *, 64> high_patterns = {
/*C0*/ "RET NZ",          "POP BC", "JP NZ,%w",        "JP %w",   "CALL NZ,%w", "PUSH BC", "ADD A,%b", "RST 0h",
/*C8*/ "RET Z",           "RET",    "JP Z,%w",         nullptr,   "CALL Z,%w",  "CALL %w", "ADC A,%b", "RST 8h",
/*D0*/ "RET NC",          "POP DE", "JP NC,%w",        nullptr,   "CALL NC,%w", "PUSH DE", "SUB %b",   "RST 10h",
/*D8*/ "RET C",           "RETI",   "JP C,%w",         nullptr,   "CALL C,%w",  nullptr,   "SBC A,%b", "RST 18h",
/*E0*/ "LD (FF00+%b),A",  "POP HL", "LD (FF00+C),A",   nullptr,   nullptr,      "PUSH HL", "AND %b",   "RST 20h",
/*E8*/ "ADD SP,%o",       "JP HL",  "LD (%w),A",       nullptr,   nullptr,      nullptr,   "XOR %b",   "RST 28h",
/*F0*/ "LD A,(FF00+%b)",  "POP AF", "LD A,(FF00+C)",   "DI",      nullptr,      "PUSH AF", "OR %b",    "RST 30h",
/*F8*/ "LD HL,SP%o",      "LD SP,HL", "LD A,(%w)",     "EI",      nullptr,      nullptr,   "CP %b",    "RST 38h",
};
// clang-format on

constexpr std::array<const char *, 8> reg_names = {"B", "C", "D", "E", "H", "L", "(HL)", "A"};
constexpr std::array<const char *, 8> alu_names = {"ADD A,", "ADC A,", "SUB ", "SBC A,",
                                                   "AND ",   "XOR ",   "OR ",  "CP "};
constexpr std::array<const char *, 8> shift_names = {"RLC", "RRC", "RL",   "RR",
                                                     "SLA", "SRA", "SWAP", "SRL"};
constexpr std::array<const char *, 4> bit_names = {nullptr, "BIT ", "RES ", "SET "};

using pattern = std::array<char, 16>; // empty: no text

constexpr void append(pattern &p, const char *text)
{
	std::size_t n = 0;
	while (p[n])
		n++;
	for (; *text; text++)
		p[n++] = *text;
}

constexpr pattern make(const char *a, const char *b = "", const char *c = "", const char *d = "")
{
	pattern p{};
	if (a) {
		append(p, a);
		append(p, b);
		append(p, c);
		append(p, d);
	}
	return p;
}

constexpr std::array<pattern, 256> op_patterns = [] {
	std::array<pattern, 256> t{};
	for (int op = 0; op < 256; op++) {
		int y = (op >> 3) & 7, z = op & 7;
		if (op < 0x40)
			t[op] = make(low_patterns[op]);
		else if (op == 0x76)
			t[op] = make("HALT");
		else if (op < 0x80)
			t[op] = make("LD ", reg_names[y], ",", reg_names[z]);
		else if (op < 0xC0)
			t[op] = make(alu_names[y], reg_names[z]);
		else
			t[op] = make(high_patterns[op - 0xC0]);
	}
	return t;
}();

constexpr std::array<pattern, 256> cb_patterns = [] {
	std::array<pattern, 256> t{};
	constexpr std::array<const char *, 8> digits = {"0", "1", "2", "3", "4", "5", "6", "7"};
	for (int op = 0; op < 256; op++) {
		int x = op >> 6, y = (op >> 3) & 7, z = op & 7;
		if (x == 0)
			t[op] = make(shift_names[y], " ", reg_names[z]);
		else
			t[op] = make(bit_names[x], digits[y], ",", reg_names[z]);
	}
	return t;
}();

// Instruction length by the first byte, from the operands in its text.
constexpr std::array<uint8_t, 256> op_lengths = [] {
	std::array<uint8_t, 256> t{};
	for (int op = 0; op < 256; op++) {
		int n = 1;
		const pattern &p = op_patterns[op];
		for (std::size_t i = 0; i + 1 < p.size() && p[i]; i++)
			if (p[i] == '%')
				n += p[i + 1] == 'w' ? 2 : 1;
		t[op] = static_cast<uint8_t>(op == 0xCB ? 2 : n);
	}
	return t;
}();

// The processor reads instructions by the same lengths.
static_assert(op_lengths == sm83::op_lengths);

struct reader {
	int addr;
	std::array<int, 3> bytes{};
	int count = 0;

	int next()
	{
		int v = mem_fetch(addr);
		addr = (addr + 1) & 0xFFFF;
		if (count < 3)
			bytes[count++] = v;
		return v;
	}
};

// Expands the operands of a text, consuming their bytes.
std::string expand(const char *p, reader &in)
{
	std::string out;
	char buf[16];
	for (; *p; p++) {
		if (*p != '%') {
			out += *p;
			continue;
		}
		if (!p[1])
			break;
		char kind = *++p;
		if (kind == 'b' || kind == 'B') {
			std::snprintf(buf, sizeof buf, "%02Xh", in.next());
			out += buf;
		} else if (kind == 'o' || kind == 'O') {
			std::snprintf(buf, sizeof buf, "%+d", static_cast<int8_t>(in.next()));
			out += buf;
		} else if (kind == 'w' || kind == 'W') {
			int low = in.next();
			std::snprintf(buf, sizeof buf, "%04Xh", low | in.next() << 8);
			out += buf;
		}
	}
	return out;
}

// Prints the line of the instruction at addr; returns the address after it.
int print_one(int addr)
{
	reader in{addr};
	int op = in.next();
	std::string text;
	if (op == 0xCB)
		text = expand(cb_patterns[in.next()].data(), in);
	else if (op_patterns[op][0])
		text = expand(op_patterns[op].data(), in);
	else
		text = "***INVALID***";

	std::printf("%04X ", addr);
	switch (op_lengths[op]) {
	case 1:
		std::printf("%02X       ", in.bytes[0]);
		break;
	case 2:
		std::printf("%02X %02X    ", in.bytes[0], in.bytes[1]);
		break;
	default:
		std::printf("%02X %02X %02X ", in.bytes[0], in.bytes[1], in.bytes[2]);
		break;
	}
	std::printf("%-16.16s", text.c_str());

	// Read in a fixed order: some of these reads have effects.
	sm83::core c = sm83::core_load();
	int at_sp = sm83::read16<1>(c, cpu.SP);
	int at_bc = mem_fetch(cpu.BC);
	int at_c = mem_fetch(0xFF00 | sm83::lo(cpu.BC));
	int at_de = mem_fetch(cpu.DE);
	int at_hl = mem_fetch(cpu.HL);
	int f = sm83::lo(cpu.AF);
	std::printf(" SP=%04X.%04X BC=%04X.%02X.%02X DE=%04X.%02X HL=%04X.%02X A=%02X F=%02X "
	            "%c%c%c%c%c",
	            cpu.SP, at_sp, cpu.BC, at_bc, at_c, cpu.DE, at_de, cpu.HL, at_hl,
	            sm83::hi(cpu.AF), f, cpu.IME ? 'I' : '-', f & sm83::ZF ? 'Z' : '-',
	            f & sm83::NF ? 'N' : '-', f & sm83::HF ? 'H' : '-', f & sm83::CF ? 'C' : '-');
	std::printf(" IE=%02X IF=%02X LCDC=%02X STAT=%02X LY=%02X LYC=%02X", ram.hi[reg::IE],
	            ram.hi[reg::IF], ram.hi[reg::LCDC], ram.hi[reg::STAT], ram.hi[reg::LY],
	            ram.hi[reg::LYC]);
	std::string label = sym_nearest(diag_bank(addr), addr);
	if (!label.empty())
		std::printf(" %s", label.c_str());
	std::printf("\n");
	std::fflush(stdout);
	return in.addr;
}

} // namespace

void debug_disassemble(int addr, int count)
{
	if (!debug_trace)
		return;
	diag_quiet quiet; // the trace's own reads are nobody's misuse
	addr &= 0xFFFF;
	for (; count > 0; count--)
		addr = print_one(addr);
}
