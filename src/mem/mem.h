// The memory bus, I/O registers, bank controllers, clock, interrupts, DMA
// and joypad.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

struct rcvar;

// Indexes of the register page ram.hi (address 0xFF00 + index).
namespace reg
{
constexpr int P1 = 0x00, SB = 0x01, SC = 0x02, DIV = 0x04, TIMA = 0x05, TMA = 0x06, TAC = 0x07,
              IF = 0x0F;
constexpr int NR10 = 0x10, NR11 = 0x11, NR12 = 0x12, NR13 = 0x13, NR14 = 0x14;
constexpr int NR21 = 0x16, NR22 = 0x17, NR23 = 0x18, NR24 = 0x19;
constexpr int NR30 = 0x1A, NR31 = 0x1B, NR32 = 0x1C, NR33 = 0x1D, NR34 = 0x1E;
constexpr int NR41 = 0x20, NR42 = 0x21, NR43 = 0x22, NR44 = 0x23;
constexpr int NR50 = 0x24, NR51 = 0x25, NR52 = 0x26, WAVE = 0x30;
constexpr int LCDC = 0x40, STAT = 0x41, SCY = 0x42, SCX = 0x43, LY = 0x44, LYC = 0x45, DMA = 0x46,
              BGP = 0x47, OBP0 = 0x48, OBP1 = 0x49, WY = 0x4A, WX = 0x4B;
constexpr int KEY0 = 0x4C, OPRI = 0x6C, FF72 = 0x72, FF73 = 0x73, FF74 = 0x74, FF75 = 0x75;
constexpr int KEY1 = 0x4D, VBK = 0x4F, DMA1 = 0x51, DMA2 = 0x52, DMA3 = 0x53, DMA4 = 0x54,
              DMA5 = 0x55;
constexpr int BCPS = 0x68, BCPD = 0x69, OCPS = 0x6A, OCPD = 0x6B, SVBK = 0x70, IE = 0xFF;
} // namespace reg

// Interrupt request bits of IF, IE and hw.ints; IF_ALL: all five.
constexpr int IF_VBLANK = 0x01, IF_STAT = 0x02, IF_TIMER = 0x04, IF_SERIAL = 0x08, IF_PAD = 0x10;
constexpr int IF_ALL = 0x1F;

struct ram_state {
	std::array<uint8_t, 256> hi;                    // 0xFF00-0xFFFF: I/O, high RAM, IE
	std::array<std::array<uint8_t, 4096>, 8> ibank; // work RAM banks 0-7
	std::vector<uint8_t> sbank;                     // cartridge RAM, mbc.ramsize x 8192
	int32_t loaded;                                 // tied to a battery RAM file
};

struct rom_state {
	std::vector<uint8_t> bank; // whole image, mbc.romsize x 16384
	char name[20];             // cartridge title, NUL-terminated
};

// Bank controller codes in mbc.type, as the loader derives them from the
// cartridge type byte.
enum mbc_code : int32_t {
	MBC_NONE = 0,
	MBC_1 = 1,
	MBC_2 = 2,
	MBC_3 = 3,
	MBC_5 = 5,
	MBC_5_RUMBLE = 15,
	MBC_HUC1 = 0xC1, // wired as MBC1
	MBC_HUC3 = 0xC3, // wired as MBC3, with its infrared port at 0xA000
};

// Page maps hold the base address of each 4 KB page (null: go through the
// bus functions); the byte at a is map[a >> 12][a & 0xFFF].
struct mbc_state {
	int32_t type; // an mbc_code
	int32_t mode;
	int32_t rombank;
	int32_t rambank;
	int32_t romsize; // 16 KB banks, a power of two
	int32_t ramsize; // 8 KB banks, at least 1
	int32_t enableram;
	int32_t batt;
	std::array<uint8_t *, 16> rmap;
	std::array<uint8_t *, 16> wmap;
	int32_t rom0bank;  // ROM bank seen at 0x0000-0x3FFF
	int32_t bank1;     // MBC1's 5-bit register at 0x2000, as written
	int32_t bank2;     // MBC1's 2-bit register at 0x4000
	int32_t multicart; // MBC1 wired for a multi-game cartridge (1 MB)
	// MBC5 rumble: the motor (bit 3 of the RAM bank register), and the
	// register's writes, and those with the motor on, since the platform
	// last looked; games set the motor's strength by how often it is on.
	int32_t rumble;
	int32_t rumble_writes;
	int32_t rumble_on;
	uint32_t map_changes; // rebuilds of the maps (mem_updatemap), wrapping
};

struct hw_state {
	uint8_t ints; // interrupt line levels
	uint8_t pad;  // buttons held: Right 0x01 ... Start 0x80
	int32_t cgb;
	int32_t gba;
	int32_t hdma;    // bit 7 active, bits 0-6 blocks left minus one
	int32_t serial;  // bits left in a transfer with the internal clock
	int32_t dmasrc;  // source address of the running OAM DMA
	int32_t dmaleft; // bytes the running OAM DMA has still to copy
	int32_t dmawait; // machine cycles until a requested OAM DMA starts
	int32_t compat;  // the colour console running a monochrome cartridge
};

struct rtc_state {
	int32_t batt;
	int32_t sel;
	int32_t latch;
	int32_t d, h, m, s, t;
	int32_t stop;
	int32_t carry;
	std::array<uint8_t, 8> regs;
};

// Joypad buttons as in hw.pad.
constexpr int PAD_RIGHT = 0x01, PAD_LEFT = 0x02, PAD_UP = 0x04, PAD_DOWN = 0x08, PAD_A = 0x10,
              PAD_B = 0x20, PAD_SELECT = 0x40, PAD_START = 0x80;

extern ram_state ram;
extern rom_state rom;
extern mbc_state mbc;
extern hw_state hw;
extern rtc_state rtc;

// The console is the colour one, in either of its modes.
inline bool cgb_console()
{
	return hw.cgb || hw.compat;
}

// The bus an address lies on as OAM DMA sees it: video RAM (1) has its
// own; work RAM shares the cartridge bus (0) on the monochrome console and
// has its own (2) on the colour console.
inline int dma_bus(int addr)
{
	if (addr >= 0x8000 && addr < 0xA000)
		return 1;
	return cgb_console() && addr >= 0xC000 ? 2 : 0;
}

// bus.cpp
int mem_read(int addr);
void mem_write(int addr, int value);
void mem_updatemap();
// The same after a change of the ROM bank at 0x4000 alone.
void mem_update_rom_bank();
// n bytes from `from` on, read as a DMA controller reads them, to `to`.
void mem_copy(uint8_t *to, int from, int n);

// Processor-style access through the page maps, falling back to the bus.
inline int mem_fetch(int addr)
{
	const uint8_t *p = mbc.rmap[(addr >> 12) & 0xF];
	return p ? p[addr & 0xFFF] : mem_read(addr & 0xFFFF);
}

inline void mem_store(int addr, int value)
{
	uint8_t *p = mbc.wmap[(addr >> 12) & 0xF];
	if (p)
		p[addr & 0xFFF] = static_cast<uint8_t>(value);
	else
		mem_write(addr & 0xFFFF, value);
}

// ioregs.cpp
void ioreg_write(int r, int v);
int ioreg_read(int r);

// unused_bits.cpp: the bits of register r (0x00-0x7F) that read as 1.
int ioreg_unused(int r);

// mbc.cpp
void mbc_write(int addr, int value);
void mbc_reset();
// Around loading a save state: registers that older states do not hold
// follow from the banks they do.
void mbc_before_load();
void mbc_after_load();

// rtc.cpp
extern int rtc_syncrtc;
extern rcvar rtc_exports[];
void rtc_latch(int v);
void rtc_write(int v);
void rtc_tick();
void rtc_save_internal(FILE *file);
void rtc_load_internal(FILE *file);

// hw.cpp; hw_dma_conflict gives what the processor sees at addr while OAM
// DMA holds its bus (-1: no conflict; a write there is lost).
void hw_interrupt(int levels, int mask);
void hw_dma(int b);
void hw_dma_run(int cycles);
int hw_dma_conflict(int addr);
void hw_hdma_cmd(int v);
void hw_hdma();
void hw_reset();

// pad.cpp
void pad_set(int button, int pressed);
void pad_refresh();

// The buttons pressed, as P1's low bits, on the lines that P1 bits 4
// (directions) and 5 (buttons) select with a 0.
inline int pad_selected(int p1)
{
	int pad = hw.pad;
	return (p1 & 0x10 ? 0 : pad & 0x0F) | (p1 & 0x20 ? 0 : pad >> 4);
}

// P1 holding the select bits of `was` with its inputs read anew: a pressed
// button reads 0, bits 6 and 7 read 1.
inline int pad_p1(int was)
{
	return (was & 0x30) | 0xC0 | (pad_selected(was) ^ 0x0F);
}

// A program write of v to P1 that pulses no joypad line, done: it needs
// no clocks and changes nothing the processor's run of instructions
// checks. False, and nothing done, for one that pulses (an input falls
// from the 1 written to 0: the write stores v before the inputs are read
// anew, see ioreg_write).
inline bool pad_write_quiet(int v)
{
	if (v & pad_selected(v))
		return false;
	ram.hi[reg::P1] = static_cast<uint8_t>(pad_p1(v));
	return true;
}
// P1 as a program reads it: its bits 6 and 7 do not exist.
inline int pad_read()
{
	return ram.hi[reg::P1] | 0xC0;
}

// ioregs.cpp: called with the byte in SB when a transfer with the internal
// clock starts (null: nobody listens).
extern void (*serial_hook)(int byte);

// serial.cpp: the link port. Without a partner a transfer with the internal
// clock shifts in 1s and one with the external clock never ends. With one,
// the machines exchange their bytes at the end of the transfer of the side
// whose clock runs it; times are on the link clock, in time units since
// the partner was plugged in. The partner's calls may wait for the other
// machine; they never touch the machine but through the functions below.
struct serial_partner {
	// A transfer with the internal clock began; it ends at `end`. Control
	// bits: 0x02 the colour console's fast clock, 0x04 double speed.
	void (*started)(int byte, int control, int64_t end);
	// The partner's byte for our transfer ending now, -1 for none (1s come
	// in). Waits for the partner's answer.
	int (*answer)();
	// Our answer to the partner's transfer that ended now: the byte we sent,
	// -1 when we were not waiting with the external clock.
	void (*replied)(int byte);
	// The machine waits with the external clock and has reached
	// serial.horizon: returns when something came from the partner (or it
	// left).
	void (*wait)();
	// Reads what came from the partner; called every SERIAL_POLL units.
	void (*poll)();
	// Whether answer() would return at once: the answer came, or none will.
	bool (*ready)();
};

constexpr int SERIAL_POLL = 1024;
// The partner's transfer reaches the machine this many units before its
// end: late enough that in lockstep it never comes after that time, since
// a side promises to start no transfer whose end is sooner than this after
// its promise (serial_lead).
constexpr int SERIAL_AHEAD = 14;
constexpr int64_t SERIAL_NEVER = INT64_MAX;

struct serial_state {
	const serial_partner *partner; // null: no cable
	int32_t on;                    // the link clock runs (see serial_refresh)
	int64_t now;                   // link clock
	int64_t horizon;      // with the external clock the machine runs while now < horizon
	int64_t passive_from; // since when SC waits with the external clock, -1: it does not
	int64_t next_poll;
	// The partner's transfer under way: units until it ends (0: none) and
	// the byte it brings. It is under way for the machine from
	// SERIAL_AHEAD units before its end; until then it waits here.
	int32_t rx_left;
	int32_t rx_byte;
	int64_t rx_end; // SERIAL_NEVER: none waits
	int32_t rx_next;
	int32_t loaded; // a state was loaded while a partner was plugged in
	// Out of lockstep the machine stops short of a wait for the partner
	// instead of waiting (yields), and the frame loop goes on later: the
	// last cpu_emulate stopped there (stalled).
	int32_t yields;
	int32_t stalled;
};

extern serial_state serial;
// With `yields` the machine never waits for the partner: it stops short.
void serial_plug(const serial_partner *partner, bool yields = false);
// The partner's clock runs on until `until`: its transfer ends if it ends
// sooner, else never.
void serial_unplug(int64_t until);
// The partner's transfer that ends at `end` with `byte` (at once when `end`
// has passed).
void serial_remote(int byte, int64_t end);
// The units a transfer of 8 bits takes by the control bits.
int serial_length(int control);
// What the machine can promise the partner: it starts no transfer that
// ends sooner than SERIAL_AHEAD units after now plus this.
int serial_lead();
void serial_clock(int edges);
void serial_run(int units);
// The units the machine may run, at most `units`, before it stops short of
// a wait for the partner (serial.yields); 0: it stops now.
int serial_reach(int units);
// Whether the machine stops for the partner now.
bool serial_stops();
void serial_sc_written();
// Counts (clock pairs) until the partner's transfer ends, 0 for none.
int serial_remote_distance();
void serial_refresh();
void serial_after_load();
// A reset ends the machine's side of a transfer; the cable stays.
void serial_reset();
// As a fresh process holds it: no cable.
void serial_fresh();

// cheat.cpp: Game Genie codes (ABC-DEF-GHI or ABC-DEF: ROM patches) and
// GameShark codes (01VVAAAA: RAM writes each frame). cheat_add takes the
// codes of text, separated by '+', ',', ';' or blanks: all of them, or
// none when one is bad (false, the reason in why). cheat_clear undoes
// every patch and drops the writes; cheat_frame makes the writes, at the
// start of VBlank.
bool cheat_add(const std::string &text, std::string *why);
void cheat_clear();
void cheat_frame();
