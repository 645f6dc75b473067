// Constant tables of the processor: cycle costs, flag results, SWAP, DAA.
#pragma once

#include <array>
#include <cstdint>

namespace sm83
{

// Flag bits of F.
constexpr int ZF = 0x80, NF = 0x40, HF = 0x20, CF = 0x10;

// Machine cycles of each one-byte opcode; conditional ones as taken, 0 for
// the invalid opcodes. The 0xCB entry is the prefix alone.
// clang-format off
constexpr std::array<uint8_t, 256> op_cycles = {
//      x0 x1 x2 x3 x4 x5 x6 x7 x8 x9 xA xB xC xD xE xF
/*0x*/  1, 3, 2, 2, 1, 1, 2, 1, 5, 2, 2, 2, 1, 1, 2, 1,
/*1x*/  1, 3, 2, 2, 1, 1, 2, 1, 3, 2, 2, 2, 1, 1, 2, 1,
/*2x*/  3, 3, 2, 2, 1, 1, 2, 1, 3, 2, 2, 2, 1, 1, 2, 1,
/*3x*/  3, 3, 2, 2, 3, 3, 3, 1, 3, 2, 2, 2, 1, 1, 2, 1,
/*4x*/  1, 1, 1, 1, 1, 1, 2, 1, 1, 1, 1, 1, 1, 1, 2, 1,
/*5x*/  1, 1, 1, 1, 1, 1, 2, 1, 1, 1, 1, 1, 1, 1, 2, 1,
/*6x*/  1, 1, 1, 1, 1, 1, 2, 1, 1, 1, 1, 1, 1, 1, 2, 1,
/*7x*/  2, 2, 2, 2, 2, 2, 1, 2, 1, 1, 1, 1, 1, 1, 2, 1,
/*8x*/  1, 1, 1, 1, 1, 1, 2, 1, 1, 1, 1, 1, 1, 1, 2, 1,
/*9x*/  1, 1, 1, 1, 1, 1, 2, 1, 1, 1, 1, 1, 1, 1, 2, 1,
/*Ax*/  1, 1, 1, 1, 1, 1, 2, 1, 1, 1, 1, 1, 1, 1, 2, 1,
/*Bx*/  1, 1, 1, 1, 1, 1, 2, 1, 1, 1, 1, 1, 1, 1, 2, 1,
/*Cx*/  5, 3, 4, 4, 6, 4, 2, 4, 5, 4, 4, 1, 6, 6, 2, 4,
/*Dx*/  5, 3, 4, 0, 6, 4, 2, 4, 5, 4, 4, 0, 6, 0, 2, 4,
/*Ex*/  3, 3, 2, 0, 0, 4, 2, 4, 4, 1, 4, 0, 0, 0, 2, 4,
/*Fx*/  3, 3, 2, 1, 0, 4, 2, 4, 3, 2, 4, 1, 0, 0, 2, 4,
};
// clang-format on

// Bytes of each instruction by its first byte: 0xCB and its second byte
// count as one instruction; STOP's second byte is skipped, not read.
// clang-format off
constexpr std::array<uint8_t, 256> op_lengths = {
//      x0 x1 x2 x3 x4 x5 x6 x7 x8 x9 xA xB xC xD xE xF
/*0x*/  1, 3, 1, 1, 1, 1, 2, 1, 3, 1, 1, 1, 1, 1, 2, 1,
/*1x*/  1, 3, 1, 1, 1, 1, 2, 1, 2, 1, 1, 1, 1, 1, 2, 1,
/*2x*/  2, 3, 1, 1, 1, 1, 2, 1, 2, 1, 1, 1, 1, 1, 2, 1,
/*3x*/  2, 3, 1, 1, 1, 1, 2, 1, 2, 1, 1, 1, 1, 1, 2, 1,
/*4x*/  1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
/*5x*/  1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
/*6x*/  1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
/*7x*/  1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
/*8x*/  1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
/*9x*/  1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
/*Ax*/  1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
/*Bx*/  1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
/*Cx*/  1, 1, 3, 3, 3, 1, 2, 1, 1, 1, 3, 2, 3, 3, 2, 1,
/*Dx*/  1, 1, 3, 1, 3, 1, 2, 1, 1, 1, 3, 1, 3, 1, 2, 1,
/*Ex*/  2, 1, 1, 1, 1, 1, 2, 1, 2, 1, 3, 1, 1, 1, 2, 1,
/*Fx*/  2, 1, 1, 1, 1, 1, 2, 1, 2, 1, 3, 1, 1, 1, 2, 1,
};
// clang-format on

// Processor-clock counts of each one-byte opcode, 2 per machine cycle.
constexpr std::array<int32_t, 256> op_counts = [] {
	std::array<int32_t, 256> t{};
	for (int op = 0; op < 256; op++)
		t[op] = 2 * op_cycles[op];
	return t;
}();

// Cycles saved when a condition fails.
constexpr int JR_SKIP = 1, JP_SKIP = 1, CALL_SKIP = 3, RET_SKIP = 3;

// Counts of a 0xCB-prefixed opcode beyond the prefix's. Machine cycles with
// both bytes: registers 2; (HL) 4 for read-modify-write, 3 for BIT, which
// only reads.
constexpr std::array<int32_t, 256> cb_counts = [] {
	std::array<int32_t, 256> t{};
	for (int op = 0; op < 256; op++) {
		int cycles = (op & 7) != 6 ? 2 : (op & 0xC0) == 0x40 ? 3 : 4;
		t[op] = 2 * cycles - op_counts[0xCB];
	}
	return t;
}();

// Z and C after an 8-bit addition by its 9-bit sum; H comes from the
// operands.
constexpr std::array<uint8_t, 512> add_flags = [] {
	std::array<uint8_t, 512> t{};
	for (int s = 0; s < 512; s++)
		t[s] = ((s & 0xFF) == 0 ? ZF : 0) | (s & 0x100 ? CF : 0);
	return t;
}();

// N, Z and C after an 8-bit subtraction by its difference & 0x1FF, where
// bit 8 is the borrow.
constexpr std::array<uint8_t, 512> sub_flags = [] {
	std::array<uint8_t, 512> t{};
	for (int d = 0; d < 512; d++)
		t[d] = NF | ((d & 0xFF) == 0 ? ZF : 0) | (d & 0x100 ? CF : 0);
	return t;
}();

// Flags after INC r by the result (C is kept by the caller).
constexpr std::array<uint8_t, 256> inc_flags = [] {
	std::array<uint8_t, 256> t{};
	for (int r = 0; r < 256; r++)
		t[r] = (r == 0 ? ZF : 0) | ((r & 0x0F) == 0 ? HF : 0);
	return t;
}();

// Flags after DEC r by the result (C is kept by the caller).
constexpr std::array<uint8_t, 256> dec_flags = [] {
	std::array<uint8_t, 256> t{};
	for (int r = 0; r < 256; r++)
		t[r] = NF | (r == 0 ? ZF : 0) | ((r & 0x0F) == 0x0F ? HF : 0);
	return t;
}();

constexpr std::array<uint8_t, 256> swap_table = [] {
	std::array<uint8_t, 256> t{};
	for (int v = 0; v < 256; v++)
		t[v] = static_cast<uint8_t>((v & 0x0F) << 4 | v >> 4);
	return t;
}();

// The byte DAA adds to A, by ((F & 0x70) << 4) | A. After an addition the
// high digit is corrected whenever C is set or A is above 0x99, whatever H
// says; after a subtraction the correction follows H and C only.
constexpr std::array<uint8_t, 2048> daa_table = [] {
	std::array<uint8_t, 2048> t{};
	for (int i = 0; i < 2048; i++) {
		int a = i & 0xFF, n = i & 0x400, h = i & 0x200, c = i & 0x100;
		int corr;
		if (n)
			corr = -((h ? 0x06 : 0) + (c ? 0x60 : 0));
		else
			corr = (h || (a & 0x0F) > 9 ? 0x06 : 0) | (c || a > 0x99 ? 0x60 : 0);
		t[i] = static_cast<uint8_t>(corr & 0xFF);
	}
	return t;
}();

// Whether a DAA correction byte leaves the carry set.
constexpr bool daa_carries(int corr)
{
	return corr == 0x60 || corr == 0x66 || corr == 0xA0 || corr == 0x9A;
}

} // namespace sm83
