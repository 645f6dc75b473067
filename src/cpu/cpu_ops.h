// Register views, memory access and the arithmetic of the instructions.
#pragma once

#include "cpu/cpu.h"
#include "cpu/cpu_tables.h"
#include "cpu/cpu_time.h"
#include "diag/diag.h"
#include "mem/mem.h"

#include <array>
#include <cstdio>
#include <cstdlib>

namespace sm83
{

// 8-bit operand numbers as in the opcode fields; M is the byte at (HL).
enum r8 : int { B, C, D, E, H, L, M, A };

// The registers while instructions run, kept in a local the compiler holds
// in host registers. Code is read from a window: the page map entry of the
// page PC is in, or a copy of the one instruction at PC when it does not lie
// inside a mapped page. Around any call out of the processor, sync_out gives
// `cpu` and slice.count their exact values and sync_in takes the count back;
// a write that rebuilds the page maps or ends the run also drops the window.
//
// The run's count is split in two: `count` for the stretch of instructions
// that surely start inside the window, `held` for the rest. No instruction
// takes more bytes than machine cycles, so a stretch of 2 * n counts (2 per
// cycle) reads at most n bytes, and the loop checks only `count`. `count`
// is kept one low and `held` one high, so that the check is on the sign of
// `count` alone; their sum is the run's count.
struct core {
	const uint8_t *ip;   // the byte at PC
	const uint8_t *stop; // an instruction starting before it lies in the window
	unsigned sp;         // pairs below 0x10000
	unsigned bc;         // B high, C low
	unsigned de;
	unsigned hl;
	unsigned a; // below 0x100
	unsigned f;
	int count; // counts left in the stretch, less one
	int held;  // counts of the run after the stretch, plus one
};

// Where the window starts: needed by jumps and calls out only, so it lives
// in memory and leaves the host registers to the registers.
struct window_start {
	const uint8_t *page; // null when there is no window
	unsigned lo;         // address of page[0], or PC when there is no window
};
inline window_start window;

// The split's rules, checked in debug and sanitizer builds (VESPAR_CHECKS):
// moving counts between `count` and `held` keeps the run's count, and a
// stretch of more than one instruction stays inside its window.
[[noreturn, gnu::cold]] inline void split_broken(int count, int held, int run)
{
	std::fprintf(stderr, "run loop: count %d held %d, run of %d counts\n", count, held, run);
	std::abort();
}

inline void check_split([[maybe_unused]] const core &c, [[maybe_unused]] int run)
{
#ifdef VESPAR_CHECKS
	bool fits = c.count <= 0 || c.count <= 2 * (c.stop - c.ip) - 1;
	if (c.count + c.held != run || !fits)
		split_broken(c.count, c.held, run);
#endif
}

inline unsigned get_pc(const core &c)
{
	return window.lo + static_cast<unsigned>(c.ip - window.page);
}

// A run of `counts` counts, all of it held: the next prefetch makes its
// first stretch.
inline void start_run(core &c, int counts)
{
	c.count = -1;
	c.held = counts + 1;
}

// Ends the stretch after the current instruction.
inline void end_stretch(core &c)
{
	int run = c.count + c.held;
	c.held += c.count + 1;
	c.count = -1;
	check_split(c, run);
}

// A stretch of one instruction, the first of a run included: a run of no
// counts still takes one.
inline void one_instruction(core &c)
{
	int run = c.count + c.held;
	c.held += c.count;
	c.count = 0;
	check_split(c, run);
}

// Drops the window and ends the stretch; the next instruction sets a window
// up again.
inline void set_pc(core &c, unsigned pc)
{
	c.ip = c.stop = window.page = nullptr;
	window.lo = pc & 0xFFFF;
	end_stretch(c);
}

// A stretch from ip may take 2 counts for each byte before stop.
inline void fit_stretch(core &c)
{
	int run = c.count + c.held;
	int room = 2 * static_cast<int>(c.stop - c.ip) - 1;
	if (c.count > room) {
		c.held += c.count - room;
		c.count = room;
	}
	check_split(c, run);
}

inline core core_load()
{
	const cpu_state &in = cpu;
	core c{};
	set_pc(c, in.PC);
	c.sp = in.SP;
	c.bc = in.BC;
	c.de = in.DE;
	c.hl = in.HL;
	c.a = static_cast<uint8_t>(in.AF >> 8);
	c.f = static_cast<uint8_t>(in.AF);
	start_run(c, slice.count);
	return c;
}

inline void sync_out(const core &c)
{
	cpu_state &out = cpu;
	out.PC = static_cast<uint16_t>(get_pc(c));
	out.SP = static_cast<uint16_t>(c.sp);
	out.BC = static_cast<uint16_t>(c.bc);
	out.DE = static_cast<uint16_t>(c.de);
	out.HL = static_cast<uint16_t>(c.hl);
	out.AF = static_cast<uint16_t>(c.a << 8 | c.f);
	slice.count = c.count + c.held;
}

inline void sync_in(core &c)
{
	c.held = slice.count - c.count;
}

inline int hi(unsigned pair)
{
	return static_cast<int>(pair >> 8);
}
inline int lo(unsigned pair)
{
	return static_cast<int>(pair & 0xFF);
}
inline void set_hi(unsigned &pair, int v)
{
	pair = (pair & 0x00FF) | (v & 0xFF) << 8;
}
inline void set_lo(unsigned &pair, int v)
{
	pair = (pair & 0xFF00) | (v & 0xFF);
}

inline void inc16(unsigned &pair)
{
	pair = (pair + 1) & 0xFFFF;
}
inline void dec16(unsigned &pair)
{
	pair = (pair - 1) & 0xFFFF;
}

// A 16-bit step of an address in 0xFE00-0xFEFF puts it on the bus in
// machine cycle m, which the monochrome console's OAM scan feels (kind: an
// oam_bug_kind).
template <int m> inline void step_on_bus(core &c, unsigned v, int kind = OAM_BUG_WRITE)
{
	if ((v & 0xFF00) == 0xFE00) [[unlikely]] {
		sync_out(c);
		oam_bug_at(kind, cycle_at(m));
		sync_in(c);
	}
}

// (HLI) and (HLD): HL before the step.
inline unsigned hli(core &c)
{
	unsigned hl = c.hl;
	inc16(c.hl);
	return hl;
}
inline unsigned hld(core &c)
{
	unsigned hl = c.hl;
	dec16(c.hl);
	return hl;
}

// Bytes without a map entry, `at` counts after the instruction's start.
// High RAM is plain memory; the rest goes through the bus.
inline unsigned read_slow(core &c, unsigned addr, int at)
{
	if (addr >= 0xFF80 && addr < 0xFFFF)
		return ram.hi[addr & 0xFF];
	sync_out(c);
	int v = bus_read(static_cast<int>(addr), at);
	sync_in(c);
	return static_cast<uint8_t>(v);
}

template <bool stack = false> inline void write_slow(core &c, unsigned addr, int v, int at)
{
	if (addr >= 0xFF80 && addr < 0xFFFF) {
		ram.hi[addr & 0xFF] = static_cast<uint8_t>(v);
		return;
	}
	sync_out(c);
	if (stack && diag.on)
		diag_stack(static_cast<int>(addr), -1);
	// A P1 write that pulses no joypad line keeps the run going, and so
	// does one that leaves the run's length and the maps alone (video RAM,
	// OAM, the sound's and the palettes' registers): the stretch goes on in
	// its window.
	if (bus_write_quiet(static_cast<int>(addr), v & 0xFF) ||
	    bus_write(static_cast<int>(addr), v & 0xFF, at))
		return;
	start_run(c, slice.count);
	set_pc(c, get_pc(c));
}

// The accessors below take the machine cycle m of the instruction the
// access happens in (1 is the opcode fetch).

// P1, LY and STAT, as LDH and LD (C) reach them in polling loops, need no
// clocks (see read_untimed and pad_write_quiet), unless OAM DMA runs, when
// every access takes the bus.
inline bool dma_off()
{
	return !hw.dmaleft && !hw.dmawait;
}

inline bool pad_untimed(unsigned low)
{
	return low == reg::P1 && dma_off();
}

// LDH and LD (C): page 0xF (I/O, high RAM, IE) never has a map entry.
template <int m> inline unsigned read_high(core &c, unsigned low)
{
	if (low >= 0x80 && low < 0xFF)
		return ram.hi[low];
	if (pad_untimed(low))
		return pad_read();
	if ((low == reg::LY || low == reg::STAT) && dma_off()) {
		int k = slice.limit - (c.count + c.held) + cycle_at(m);
		if (int v = lcd_read_untimed(static_cast<int>(0xFF00 | low), k); v >= 0)
			return static_cast<uint8_t>(v);
	}
	return read_slow(c, 0xFF00 | low, cycle_at(m));
}

template <int m> inline void write_high(core &c, unsigned low, int v)
{
	if (low >= 0x80 && low < 0xFF)
		ram.hi[low] = static_cast<uint8_t>(v);
	else if (!pad_untimed(low) || !pad_write_quiet(v))
		write_slow(c, 0xFF00 | low, v, cycle_at(m));
}

// Bytes through the page maps, or through the bus when the page has none.
template <int m> inline int read8(core &c, unsigned addr)
{
	const uint8_t *p = mbc.rmap[addr >> 12];
	return p ? p[addr & 0xFFF] : read_slow(c, addr, cycle_at(m));
}

template <int m> inline void write8(core &c, unsigned addr, int v)
{
	uint8_t *p = mbc.wmap[addr >> 12];
	if (p)
		p[addr & 0xFFF] = static_cast<uint8_t>(v);
	else
		write_slow(c, addr, v, cycle_at(m));
}

// Both bytes at addr through one map entry, when one page holds them.
inline const uint8_t *mapped16_read(unsigned addr)
{
	const uint8_t *p = mbc.rmap[addr >> 12];
	unsigned off = addr & 0xFFF;
	return p && off != 0xFFF ? p + off : nullptr;
}

inline bool mapped16_write(unsigned addr, int v)
{
	uint8_t *p = mbc.wmap[addr >> 12];
	unsigned off = addr & 0xFFF;
	if (p && off != 0xFFF) {
		uint8_t *q = p + off;
		q[0] = static_cast<uint8_t>(v);
		q[1] = static_cast<uint8_t>(v >> 8);
		return true;
	}
	return false;
}

// Two-byte values go through one map entry only when both bytes share a
// page; otherwise through the bus, the low byte in cycle m, the high byte
// in the next.
template <int m> inline int read16(core &c, unsigned addr)
{
	if (const uint8_t *q = mapped16_read(addr))
		return q[0] | q[1] << 8;
	int low = read_slow(c, addr, cycle_at(m));
	return low | read_slow(c, (addr + 1) & 0xFFFF, cycle_at(m + 1)) << 8;
}

// Writes the two bytes of v at addr, the byte at `first` (addr or
// addr + 1) in cycle m, the other in the next; `stack` for a push.
template <int m, int first, bool stack = false> inline void write16(core &c, unsigned addr, int v)
{
	if (mapped16_write(addr, v))
		return;
	unsigned second = 1 - first;
	write_slow<stack>(c, (addr + first) & 0xFFFF, (v >> (8 * first)) & 0xFF, cycle_at(m));
	write_slow<stack>(c, (addr + second) & 0xFFFF, (v >> (8 * second)) & 0xFF, cycle_at(m + 1));
}

// The copy of an instruction that crosses a page or lies outside the maps.
inline std::array<uint8_t, 3> code_copy;

inline unsigned code_byte(core &c, unsigned addr, int at)
{
	const uint8_t *p = mbc.rmap[addr >> 12];
	if (p)
		return p[addr & 0xFFF];
	set_pc(c, addr + 1);
	return read_slow(c, addr, at);
}

// Copies the instruction at pc, its bytes read in order and in their cycles
// as the instruction would read them, a two-byte operand as one value.
inline void copy_instruction(core &c, unsigned pc)
{
	unsigned op = code_byte(c, pc, cycle_at(1));
	unsigned operand = (pc + 1) & 0xFFFF;
	int v = 0;
	if (op_lengths[op] == 2) {
		v = static_cast<int>(code_byte(c, operand, cycle_at(2)));
	} else if (op_lengths[op] == 3) {
		set_pc(c, operand);
		v = read16<2>(c, operand);
	}
	code_copy = {static_cast<uint8_t>(op), static_cast<uint8_t>(v),
	             static_cast<uint8_t>(v >> 8)};
	window.page = c.ip = c.stop = code_copy.data();
	window.lo = pc;
	one_instruction(c);
}

// A window of memory from lo at page[0]; instructions start before stop.
inline void open_window(core &c, const uint8_t *page, unsigned lo, const uint8_t *ip,
                        const uint8_t *stop)
{
	window.page = page;
	window.lo = lo;
	c.ip = ip;
	c.stop = stop;
	if (c.count >= 0)
		fit_stretch(c);
	else
		one_instruction(c);
}

// Puts the whole instruction at PC inside the window. High RAM has no map
// entry, but its reads have no timing: code there (the usual wait for OAM
// DMA) gets a window of its own, short of IE.
inline void prefetch(core &c)
{
	// An instruction in IE leaves PC at 0x10000: it wraps to 0.
	unsigned pc = get_pc(c) & 0xFFFF;
	unsigned off = pc & 0xFFF;
	const uint8_t *p = mbc.rmap[pc >> 12];
	[[maybe_unused]] int run = c.count + c.held;
	c.count += c.held - 1;
	c.held = 1;
	if (p && off < 0xFFE)
		open_window(c, p, pc & 0xF000, p + off, p + 0xFFE);
	else if (pc >= 0xFF80 && pc < 0xFFFD)
		open_window(c, &ram.hi[0x80], 0xFF80, &ram.hi[pc & 0xFF], &ram.hi[0xFD]);
	else
		copy_instruction(c, pc);
#ifdef VESPAR_CHECKS
	// A copy may read through the bus, which can end the run early.
	if (c.stop != code_copy.data())
		check_split(c, run);
#endif
}

inline unsigned fetch8(core &c)
{
	return *c.ip++;
}

inline int fetch16(core &c)
{
	int v = c.ip[0] | c.ip[1] << 8;
	c.ip += 2;
	return v;
}

// Moves PC over bytes it does not read.
inline void skip(core &c, int n)
{
	c.ip += n;
}

// Jumps inside the window keep it.
inline void jump(core &c, unsigned to)
{
	unsigned off = to - window.lo;
	if (off < static_cast<unsigned>(c.stop - window.page)) {
		c.ip = window.page + off;
		fit_stretch(c);
	} else {
		set_pc(c, to);
	}
}

// A push writes the high byte in cycle m, the low byte in the next. The
// step of SP is felt only when the stack lies in page 0xF, which never has
// a map entry: a push through the map skips its test.
template <int m> inline void push(core &c, int v)
{
	unsigned sp = (c.sp - 2) & 0xFFFF;
	if (mapped16_write(sp, v)) {
		c.sp = sp;
		return;
	}
	step_on_bus<m - 1>(c, c.sp);
	c.sp = sp;
	write16<m, 1, true>(c, sp, v);
}

// The first read of a pop comes with an increment of SP in its cycle; a
// pop through the map skips its test, as a push does.
template <int m> inline int pop(core &c)
{
	unsigned sp = c.sp;
	int v;
	if (const uint8_t *q = mapped16_read(sp)) {
		v = q[0] | q[1] << 8;
	} else {
		step_on_bus<m>(c, sp, OAM_BUG_READ_INC);
		v = read16<m>(c, sp);
	}
	c.sp = (sp + 2) & 0xFFFF;
	return v;
}

// LD A,(HLI) and LD A,(HLD): the step of HL comes with the read; a read
// through the map skips its test, as a pop does.
template <int m> inline int read8_stepping(core &c, unsigned addr)
{
	if (const uint8_t *p = mbc.rmap[addr >> 12])
		return p[addr & 0xFFF];
	step_on_bus<m>(c, addr, OAM_BUG_READ_INC);
	return read8<m>(c, addr);
}

// Operand r; (HL) is read or written in cycle m.
template <int r, int m = 2> inline int get8(core &c)
{
	if constexpr (r == B)
		return hi(c.bc);
	else if constexpr (r == C)
		return lo(c.bc);
	else if constexpr (r == D)
		return hi(c.de);
	else if constexpr (r == E)
		return lo(c.de);
	else if constexpr (r == H)
		return hi(c.hl);
	else if constexpr (r == L)
		return lo(c.hl);
	else if constexpr (r == M)
		return read8<m>(c, c.hl);
	else
		return c.a;
}

template <int r, int m = 2> inline void set8(core &c, int v)
{
	if constexpr (r == B)
		set_hi(c.bc, v);
	else if constexpr (r == C)
		set_lo(c.bc, v);
	else if constexpr (r == D)
		set_hi(c.de, v);
	else if constexpr (r == E)
		set_lo(c.de, v);
	else if constexpr (r == H)
		set_hi(c.hl, v);
	else if constexpr (r == L)
		set_lo(c.hl, v);
	else if constexpr (r == M)
		write8<m>(c, c.hl, v);
	else
		c.a = static_cast<uint8_t>(v);
}

template <int d, int s> inline void ld8(core &c)
{
	set8<d>(c, get8<s>(c));
}

// Z of a byte result: the table of sums has it for the carry-less ones.
inline unsigned zero(unsigned r)
{
	return add_flags[r];
}

inline void set_f(core &c, int v)
{
	c.f = static_cast<uint8_t>(v);
}

// H of an 8-bit addition or subtraction: the carry into bit 4.
inline int half(int a, int v, int r)
{
	return ((a ^ v ^ r) & 0x10) << 1;
}

// ALU group by the opcode's bits 3-5: ADD ADC SUB SBC AND XOR OR CP.
// The logical ones compute their byte once, for A and for Z.
template <int op> inline void alu(core &c, int v)
{
	int a = c.a;
	if constexpr (op == 0 || op == 1) {
		int s = a + v + (op == 1 ? (c.f >> 4) & 1 : 0);
		c.a = static_cast<uint8_t>(s);
		set_f(c, add_flags[s & 0x1FF] | half(a, v, s));
	} else if constexpr (op == 2 || op == 3 || op == 7) {
		int d = a - v - (op == 3 ? (c.f >> 4) & 1 : 0);
		if constexpr (op != 7)
			c.a = static_cast<uint8_t>(d);
		set_f(c, sub_flags[d & 0x1FF] | half(a, v, d));
	} else {
		unsigned u = static_cast<unsigned>(v);
		unsigned r = (op == 4 ? c.a & u : op == 5 ? c.a ^ u : c.a | u) & 0xFF;
		c.a = r;
		set_f(c, static_cast<int>(zero(r) | (op == 4 ? HF : 0)));
	}
}

// INC and DEC: a high half steps in place in its pair. Returns the result.
template <int r> inline unsigned step8(core &c, int d)
{
	if constexpr (r == B || r == D || r == H) {
		unsigned &pair = r == B ? c.bc : r == D ? c.de : c.hl;
		pair = (pair + static_cast<unsigned>(d) * 0x100) & 0xFFFF;
		return pair >> 8;
	} else {
		unsigned v = static_cast<unsigned>(get8<r>(c) + d) & 0xFF;
		set8<r, 3>(c, static_cast<int>(v));
		return v;
	}
}

template <int r> inline void inc8(core &c)
{
	unsigned v = step8<r>(c, 1);
	set_f(c, static_cast<int>((c.f & CF) | inc_flags[v]));
}

template <int r> inline void dec8(core &c)
{
	unsigned v = step8<r>(c, -1);
	set_f(c, static_cast<int>((c.f & CF) | dec_flags[v]));
}

inline void add_hl(core &c, int v)
{
	int hl = c.hl;
	int s = hl + v;
	c.hl = static_cast<uint16_t>(s);
	set_f(c, (c.f & ZF) | ((hl ^ v ^ s) & 0x1000) >> 7 | (s >> 12 & CF));
}

// SP plus a signed offset byte, for ADD SP,e and LD HL,SP+e. H and C come
// from the unsigned addition of the offset byte to SP's low byte.
inline int sp_plus(core &c, int e)
{
	int sp = c.sp;
	int off = static_cast<int8_t>(e);
	int s = sp + off;
	// The carries into bits 4 and 8 of the 16-bit sum are those of the
	// low byte's nibble and of the low byte.
	int carries = sp ^ off ^ s;
	set_f(c, (carries & 0x10) << 1 | (carries & 0x100) >> 4);
	return s & 0xFFFF;
}

inline void daa(core &c)
{
	int f = c.f;
	int corr = daa_table[(f & 0x70) << 4 | c.a];
	int a = (c.a + corr) & 0xFF;
	c.a = static_cast<uint8_t>(a);
	set_f(c, (f & NF) | zero(a) | (daa_carries(corr) ? CF : 0));
}

// Rotates and shifts by the 0xCB opcode's bits 3-5: RLC RRC RL RR SLA SRA
// SWAP SRL. Returns the result with the carry out in bit 8.
template <int op> inline int shift(const core &c, int v)
{
	int cy = (c.f >> 4) & 1;
	if constexpr (op == 0)
		return (v << 1 | v >> 7) | (v & 0x80) << 1;
	else if constexpr (op == 1)
		return (v >> 1 | (v & 1) << 7) | (v & 1) << 8;
	else if constexpr (op == 2)
		return (v << 1 | cy) | (v & 0x80) << 1;
	else if constexpr (op == 3)
		return (v >> 1 | (c.f & CF) << 3) | (v & 1) << 8;
	else if constexpr (op == 4)
		return v << 1;
	else if constexpr (op == 5)
		return (v >> 1 | (v & 0x80)) | (v & 1) << 8;
	else if constexpr (op == 6)
		return swap_table[v];
	else
		return v >> 1 | (v & 1) << 8;
}

// RLCA RRCA RLA RRA: the same rotates on A with Z always clear.
template <int op> inline void rotate_a(core &c)
{
	int r = shift<op>(c, c.a);
	c.a = static_cast<uint8_t>(r);
	set_f(c, r >> 4 & CF);
}

template <int op, int r> inline void cb_shift(core &c)
{
	int v = shift<op>(c, get8<r, 3>(c));
	set8<r, 4>(c, v);
	set_f(c, add_flags[v & 0x1FF]); // Z of the byte, C from bit 8
}

template <int n, int r> inline void cb_bit(core &c)
{
	set_f(c, (c.f & CF) | HF | ((get8<r, 3>(c) >> n) & 1 ? 0 : ZF));
}

template <int n, int r> inline void cb_res(core &c)
{
	set8<r, 4>(c, get8<r, 3>(c) & ~(1 << n));
}

template <int n, int r> inline void cb_set(core &c)
{
	set8<r, 4>(c, get8<r, 3>(c) | 1 << n);
}

// Conditions by the opcode's bits 3-4: NZ Z NC C.
template <int cc> inline bool cond(const core &c)
{
	if constexpr (cc == 0)
		return !(c.f & ZF);
	else if constexpr (cc == 1)
		return c.f & ZF;
	else if constexpr (cc == 2)
		return !(c.f & CF);
	else
		return c.f & CF;
}

// Conditional control flow; a failed condition saves cycles.
inline void jr_if(core &c, bool taken)
{
	if (!taken) [[unlikely]] {
		skip(c, 1);
		c.count += 2 * JR_SKIP;
		return;
	}
	int e = static_cast<int8_t>(fetch8(c));
	// Back by two bytes or more the target lies before the instruction,
	// forward or back by one after its start: only one end of the window
	// needs a test. (In a copy's window, page = stop, a jump to the copy
	// itself goes on there, where get_pc gives the same address as set_pc.)
	// Jumps back close loops: their test comes first in the host code.
	auto to = reinterpret_cast<uintptr_t>(c.ip) + static_cast<uintptr_t>(e);
	if (e < -1) [[likely]] {
		if (to >= reinterpret_cast<uintptr_t>(window.page))
			c.ip = reinterpret_cast<const uint8_t *>(to);
		else
			set_pc(c, get_pc(c) + e);
	} else if (to < reinterpret_cast<uintptr_t>(c.stop)) {
		c.ip = reinterpret_cast<const uint8_t *>(to);
		fit_stretch(c); // a stretch that fits also fits from an earlier byte
	} else {
		set_pc(c, get_pc(c) + e);
	}
}

inline void jp_if(core &c, bool taken)
{
	if (!taken) {
		skip(c, 2);
		c.count += 2 * JP_SKIP;
		return;
	}
	jump(c, fetch16(c));
}

inline void call_if(core &c, bool taken)
{
	if (!taken) {
		skip(c, 2);
		c.count += 2 * CALL_SKIP;
		return;
	}
	unsigned to = fetch16(c);
	push<5>(c, static_cast<int>(get_pc(c)));
	jump(c, to);
}

inline void ret(core &c)
{
	jump(c, pop<2>(c));
}

// The condition takes a cycle of its own before the reads.
inline void ret_if(core &c, bool taken)
{
	if (!taken) {
		c.count += 2 * RET_SKIP;
		return;
	}
	jump(c, pop<3>(c));
}

// Ends the current run of instructions after this one, so that the checks
// before the next instruction see a changed IME, halt or speed.
inline void recheck(core &c)
{
	slice.limit -= c.count + c.held;
	start_run(c, 0);
}

inline void rst(core &c, int vector)
{
	push<3>(c, static_cast<int>(get_pc(c)));
	jump(c, vector);
}

} // namespace sm83
