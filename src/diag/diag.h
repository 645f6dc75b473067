// Warnings about uses of the hardware that the console punishes, each kind
// reported once with where it first happened and counted to the end; and
// the names a symbol file gives addresses, for the warnings and the trace.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct rcvar;

enum diag_kind : int {
	DIAG_VRAM,         // video RAM during mode 3
	DIAG_OAM,          // OAM during modes 2 and 3, outside OAM DMA
	DIAG_PALETTE,      // colour palette data during mode 3
	DIAG_LCD_OFF,      // the LCD switched off outside VBlank
	DIAG_DMA_BUS,      // the processor on the bus OAM DMA holds
	DIAG_DMA_SOURCE,   // OAM DMA from 0xE000 or above
	DIAG_UNINIT,       // work or cartridge RAM read that nothing wrote since power-on
	DIAG_ROM_WRITE,    // ROM written on a cartridge without a bank controller
	DIAG_ECHO,         // echo RAM, 0xE000-0xFDFF
	DIAG_UNUSABLE,     // 0xFEA0-0xFEFF
	DIAG_SRAM_OFF,     // cartridge RAM while disabled
	DIAG_STACK,        // the stack written outside RAM
	DIAG_HALT_FOREVER, // HALT with no interrupt enabled
	DIAG_HALT_BUG,     // HALT with IME off and a request waiting
	DIAG_STOP,         // STOP without a speed switch armed
	DIAG_LD_B_B,       // the breakpoint convention; only when asked
	DIAG_KINDS
};

// How the address was touched.
enum diag_access : int { DIAG_NONE, DIAG_READ, DIAG_WRITE };

// One kind: its name in the variable warnkinds, what it says, whether it
// is chosen when warnkinds names none. The table ends with an all-zero
// entry.
struct diag_kind_info {
	const char *name;
	const char *what;
	bool usual;
};
extern const diag_kind_info diag_kinds[];

// Where one warning happened: the instruction's start and its bank, the
// frame (from 1), LY and the line dot, and the address touched (-1: none).
struct diag_event {
	int kind;
	int access;
	int addr, addr_bank;
	int pc, bank;
	long frame;
	int ly, dot;
};

struct diag_state {
	int32_t on;     // warnings are collected (warn, as of the last refresh)
	uint32_t kinds; // bit per chosen kind
	int32_t quiet;  // reads on behalf of the trace or a runner: no warning
	std::array<long, DIAG_KINDS> count;
	std::array<diag_event, DIAG_KINDS> first;
};
extern diag_state diag;

// The variables: "warn" (off by default) and "warnkinds" (names joined by
// '+' or ','; "all" for every kind, "-name" to drop one from the usual set).
extern int32_t diag_warn;
extern char *diag_warnkinds;
extern rcvar diag_exports[];

// Called on the first warning of each kind (null: nobody listens).
extern void (*diag_hook)(const diag_event &e);

// warn.cpp
void diag_reset();   // power-on: nothing counted, nothing written
void diag_refresh(); // takes warn and warnkinds up, once a frame
// The kinds a list names; false with the first unknown name in *bad.
bool diag_parse_kinds(const char *text, uint32_t *mask, std::string *bad);
[[gnu::cold]] void diag_report(int kind, int access, int addr);
// The same where the instruction's start is known.
[[gnu::cold]] void diag_report_at(int kind, int access, int addr, int pc);
inline void diag_note(int kind, int access, int addr)
{
	if (diag.on)
		diag_report(kind, access, addr);
}
// "video RAM read during mode 3 at 0x8010 (PC 00:0153 main+3, frame 2,
// LY 0, dot 94)".
std::string diag_message(const diag_event &e);
long diag_total();
// One line per kind that happened: "3 x video RAM ... (first: ...)".
std::vector<std::string> diag_summary();

// Holds warnings back while it lives (reads that are nobody's misuse).
struct diag_quiet {
	diag_quiet() { diag.quiet++; }
	~diag_quiet() { diag.quiet--; }
	diag_quiet(const diag_quiet &) = delete;
	diag_quiet &operator=(const diag_quiet &) = delete;
};

// written.cpp: RAM written since power-on, by the byte's place in ram.ibank
// or ram.sbank. While unwritten bytes are watched their pages have
// no map entry, so that every access comes here; a page written through
// gets its entry back.
void diag_wrote(const uint8_t *p);
void diag_read(const uint8_t *p, int addr);
void diag_maps(std::array<uint8_t *, 16> &rmap, std::array<uint8_t *, 16> &wmap);
void diag_all_written(); // a state loaded: its RAM counts as written (maps to update)
void diag_written_reset();
// The stack written at addr by the instruction at pc (-1: the one whose
// access this is): outside RAM, a warning.
void diag_stack(int addr, int pc);

// where.cpp: the bank an address lies in now, the start of the instruction
// whose access at addr the processor is making (cpu.PC is past its
// operands), and the byte at addr without side effects.
int diag_bank(int addr);
int diag_instruction_start(int addr);
int diag_peek(int addr);

// symbols.cpp: an RGBDS-style symbol file, lines "BANK:ADDR name" in hex,
// ';' starting a comment; several names may share an address.
struct sym_entry {
	int bank;
	int addr;
	std::string name;
};
// 0, or -1 with "FILE:LINE: what" (or "FILE: why") in *error; a failed
// load keeps the names loaded before.
int sym_load(const char *path, std::string *error);
void sym_clear();
bool sym_loaded();
const sym_entry *sym_find(const std::string &name);
// "Main.loop+3": the nearest name at or below addr in its bank and area;
// empty when there is none.
std::string sym_nearest(int bank, int addr);
