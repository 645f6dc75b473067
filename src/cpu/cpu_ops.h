// Register views, memory access and the arithmetic of the instructions.
#pragma once

#include "cpu/cpu.h"
#include "cpu/cpu_tables.h"
#include "cpu/cpu_time.h"
#include "mem/mem.h"

namespace sm83
{

// 8-bit operand numbers as in the opcode fields; M is the byte at (HL).
enum r8 : int { B, C, D, E, H, L, M, A };

inline int hi(uint16_t pair)
{
	return pair >> 8;
}
inline int lo(uint16_t pair)
{
	return pair & 0xFF;
}
inline void set_hi(uint16_t &pair, int v)
{
	pair = static_cast<uint16_t>((pair & 0x00FF) | (v & 0xFF) << 8);
}
inline void set_lo(uint16_t &pair, int v)
{
	pair = static_cast<uint16_t>((pair & 0xFF00) | (v & 0xFF));
}

inline int reg_a()
{
	return hi(cpu.AF);
}
inline int reg_f()
{
	return lo(cpu.AF);
}
inline void set_a(int v)
{
	set_hi(cpu.AF, v);
}
inline void set_f(int v)
{
	set_lo(cpu.AF, v);
}

// Bytes through the page maps, or through the bus when the page has none.
inline int read8(unsigned addr)
{
	const uint8_t *p = mbc.rmap[addr >> 12];
	return p ? p[addr & 0xFFF] : bus_read(addr);
}

inline void write8(unsigned addr, int v)
{
	uint8_t *p = mbc.wmap[addr >> 12];
	if (p)
		p[addr & 0xFFF] = static_cast<uint8_t>(v);
	else
		bus_write(addr, v & 0xFF);
}

// Two-byte values go through one map entry only when both bytes share a
// page; otherwise through the bus, low byte first.
inline int read16(unsigned addr)
{
	const uint8_t *p = mbc.rmap[addr >> 12];
	int off = addr & 0xFFF;
	if (p && off != 0xFFF)
		return p[off] | p[off + 1] << 8;
	int low = bus_read(addr);
	return low | bus_read((addr + 1) & 0xFFFF) << 8;
}

inline void write16(unsigned addr, int v)
{
	uint8_t *p = mbc.wmap[addr >> 12];
	int off = addr & 0xFFF;
	if (p && off != 0xFFF) {
		p[off] = static_cast<uint8_t>(v);
		p[off + 1] = static_cast<uint8_t>(v >> 8);
		return;
	}
	bus_write(addr, v & 0xFF);
	bus_write((addr + 1) & 0xFFFF, (v >> 8) & 0xFF);
}

inline int fetch8()
{
	return read8(cpu.PC++);
}

inline int fetch16()
{
	int v = read16(cpu.PC);
	cpu.PC += 2;
	return v;
}

inline void push(int v)
{
	cpu.SP -= 2;
	write16(cpu.SP, v);
}

inline int pop()
{
	int v = read16(cpu.SP);
	cpu.SP += 2;
	return v;
}

template <int r> inline int get8()
{
	if constexpr (r == B)
		return hi(cpu.BC);
	else if constexpr (r == C)
		return lo(cpu.BC);
	else if constexpr (r == D)
		return hi(cpu.DE);
	else if constexpr (r == E)
		return lo(cpu.DE);
	else if constexpr (r == H)
		return hi(cpu.HL);
	else if constexpr (r == L)
		return lo(cpu.HL);
	else if constexpr (r == M)
		return read8(cpu.HL);
	else
		return reg_a();
}

template <int r> inline void set8(int v)
{
	if constexpr (r == B)
		set_hi(cpu.BC, v);
	else if constexpr (r == C)
		set_lo(cpu.BC, v);
	else if constexpr (r == D)
		set_hi(cpu.DE, v);
	else if constexpr (r == E)
		set_lo(cpu.DE, v);
	else if constexpr (r == H)
		set_hi(cpu.HL, v);
	else if constexpr (r == L)
		set_lo(cpu.HL, v);
	else if constexpr (r == M)
		write8(cpu.HL, v);
	else
		set_a(v);
}

template <int d, int s> inline void ld8()
{
	set8<d>(get8<s>());
}

inline int zero(int r)
{
	return (r & 0xFF) ? 0 : ZF;
}

// ALU group by the opcode's bits 3-5: ADD ADC SUB SBC AND XOR OR CP.
template <int op> inline void alu(int v)
{
	int a = reg_a();
	if constexpr (op == 0 || op == 1) {
		int s = a + v + (op == 1 ? (reg_f() >> 4) & 1 : 0);
		set_a(s);
		set_f(zero(s) | ((a ^ v ^ s) & 0x10) << 1 | (s >> 4 & CF));
	} else if constexpr (op == 2 || op == 3 || op == 7) {
		int d = a - v - (op == 3 ? (reg_f() >> 4) & 1 : 0);
		if constexpr (op != 7)
			set_a(d);
		set_f(zero(d) | NF | ((a ^ v ^ d) & 0x10) << 1 | (d >> 4 & CF));
	} else if constexpr (op == 4) {
		set_a(a & v);
		set_f(zero(a & v) | HF);
	} else if constexpr (op == 5) {
		set_a(a ^ v);
		set_f(zero(a ^ v));
	} else {
		set_a(a | v);
		set_f(zero(a | v));
	}
}

template <int r> inline void inc8()
{
	int v = (get8<r>() + 1) & 0xFF;
	set8<r>(v);
	set_f((reg_f() & 0x1F) | inc_flags[v]);
}

template <int r> inline void dec8()
{
	int v = (get8<r>() - 1) & 0xFF;
	set8<r>(v);
	set_f((reg_f() & 0x1F) | dec_flags[v]);
}

inline void add_hl(int v)
{
	int hl = cpu.HL;
	int s = hl + v;
	cpu.HL = static_cast<uint16_t>(s);
	set_f((reg_f() & ZF) | ((hl ^ v ^ s) & 0x1000) >> 7 | (s >> 12 & CF));
}

// SP plus a signed offset byte, for ADD SP,e and LD HL,SP+e. H and C come
// from the unsigned addition of the offset byte to SP's low byte.
inline int sp_plus(int e)
{
	int sp = cpu.SP;
	int off = static_cast<int8_t>(e);
	set_f(((sp & 0x0F) + (e & 0x0F) > 0x0F ? HF : 0) |
	      ((sp & 0xFF) + (e & 0xFF) > 0xFF ? CF : 0));
	return (sp + off) & 0xFFFF;
}

inline void daa()
{
	int f = reg_f();
	int corr = daa_table[(f & 0x70) << 4 | reg_a()];
	int a = (reg_a() + corr) & 0xFF;
	set_a(a);
	set_f((f & NF) | zero(a) | (daa_carries(corr) ? CF : 0));
}

// Rotates and shifts by the 0xCB opcode's bits 3-5: RLC RRC RL RR SLA SRA
// SWAP SRL. Returns the result with the carry out in bit 8.
template <int op> inline int shift(int v)
{
	int c = (reg_f() >> 4) & 1;
	if constexpr (op == 0)
		return (v << 1 | v >> 7) | (v & 0x80) << 1;
	else if constexpr (op == 1)
		return (v >> 1 | (v & 1) << 7) | (v & 1) << 8;
	else if constexpr (op == 2)
		return (v << 1 | c) | (v & 0x80) << 1;
	else if constexpr (op == 3)
		return (v >> 1 | c << 7) | (v & 1) << 8;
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
template <int op> inline void rotate_a()
{
	int r = shift<op>(reg_a());
	set_a(r);
	set_f(r >> 4 & CF);
}

template <int op, int r> inline void cb_shift()
{
	int v = shift<op>(get8<r>());
	set8<r>(v);
	set_f(zero(v) | (v >> 4 & CF));
}

template <int n, int r> inline void cb_bit()
{
	set_f((reg_f() & CF) | HF | ((get8<r>() >> n) & 1 ? 0 : ZF));
}

template <int n, int r> inline void cb_res()
{
	set8<r>(get8<r>() & ~(1 << n));
}

template <int n, int r> inline void cb_set()
{
	set8<r>(get8<r>() | 1 << n);
}

// Conditions by the opcode's bits 3-4: NZ Z NC C.
template <int cc> inline bool cond()
{
	int f = reg_f();
	if constexpr (cc == 0)
		return !(f & ZF);
	else if constexpr (cc == 1)
		return f & ZF;
	else if constexpr (cc == 2)
		return !(f & CF);
	else
		return f & CF;
}

// Conditional control flow; each returns the machine cycles saved.
inline int jr_if(bool taken)
{
	if (!taken) {
		cpu.PC++;
		return JR_SKIP;
	}
	int e = static_cast<int8_t>(fetch8());
	cpu.PC = static_cast<uint16_t>(cpu.PC + e);
	return 0;
}

inline int jp_if(bool taken)
{
	if (!taken) {
		cpu.PC += 2;
		return JP_SKIP;
	}
	cpu.PC = static_cast<uint16_t>(fetch16());
	return 0;
}

inline int call_if(bool taken)
{
	if (!taken) {
		cpu.PC += 2;
		return CALL_SKIP;
	}
	int to = fetch16();
	push(cpu.PC);
	cpu.PC = static_cast<uint16_t>(to);
	return 0;
}

inline int ret_if(bool taken)
{
	if (!taken)
		return RET_SKIP;
	cpu.PC = static_cast<uint16_t>(pop());
	return 0;
}

// Ends the current run of instructions after this one, so that the checks
// before the next instruction see a changed IME, halt or speed.
inline void recheck()
{
	slice.limit -= slice.count;
	slice.count = 0;
}

inline void rst(int vector)
{
	push(cpu.PC);
	cpu.PC = static_cast<uint16_t>(vector);
}

// cpu_cb.cpp: executes a 0xCB-prefixed opcode; returns its machine cycles.
int cb_exec(int op);

} // namespace sm83
