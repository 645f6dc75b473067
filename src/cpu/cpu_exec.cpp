// The run loop: idle skipping, interrupt entry, fetch and dispatch.
#include "cpu/cpu.h"
#include "cpu/cpu_ops.h"
#include "cpu/cpu_time.h"
#include "main/main.h"
#include "mem/mem.h"

#include <bit>

namespace sm83
{
namespace
{

// STOP skips its second byte and, when KEY1 is armed, switches the speed.
void stop()
{
	cpu.PC++;
	int key1 = ram.hi[reg::KEY1];
	if (key1 & 1) {
		flush(); // time so far counts at the old speed
		recheck();
		cpu.spd = !cpu.spd;
		ram.hi[reg::KEY1] = static_cast<uint8_t>((key1 & 0x7E) | cpu.spd << 7);
	}
}

[[noreturn]] void invalid_opcode(int op)
{
	die("invalid opcode 0x%02X at address 0x%04X, rombank = %d\n", op, (cpu.PC - 1) & 0xFFFF,
	    mbc.rombank);
}

// Pushes PC and jumps to the vector of the lowest pending request. The
// push may itself change IF or IE, so they are read again after it.
void interrupt_entry()
{
	cpu.ima = 0;
	cpu.halt = 0;
	push(cpu.PC);
	int pending = ram.hi[reg::IF] & ram.hi[reg::IE] & 0x1F;
	if (!pending)
		return;
	int bit = std::countr_zero(static_cast<unsigned>(pending));
	ram.hi[reg::IF] = static_cast<uint8_t>(ram.hi[reg::IF] & ~(1 << bit));
	cpu.PC = static_cast<uint16_t>(0x40 + 8 * bit);
}

// Executes instructions until the slice's count runs out.
// Everything the dispatch calls in this file is inlined into it.
[[gnu::flatten]] void run()
{
	do {
		unsigned op = static_cast<uint8_t>(fetch8());
		int c = op_cycles[op];
		switch (op) {
			// clang-format off
	case 0x00: break;
	case 0x01: cpu.BC = static_cast<uint16_t>(fetch16()); break;
	case 0x02: write8(cpu.BC, reg_a()); break;
	case 0x03: cpu.BC++; break;
	case 0x04: inc8<B>(); break;
	case 0x05: dec8<B>(); break;
	case 0x06: set8<B>(fetch8()); break;
	case 0x07: rotate_a<0>(); break;
	case 0x08: write16(fetch16(), cpu.SP); break;
	case 0x09: add_hl(cpu.BC); break;
	case 0x0A: set_a(read8(cpu.BC)); break;
	case 0x0B: cpu.BC--; break;
	case 0x0C: inc8<C>(); break;
	case 0x0D: dec8<C>(); break;
	case 0x0E: set8<C>(fetch8()); break;
	case 0x0F: rotate_a<1>(); break;
	case 0x10: stop(); break;
	case 0x11: cpu.DE = static_cast<uint16_t>(fetch16()); break;
	case 0x12: write8(cpu.DE, reg_a()); break;
	case 0x13: cpu.DE++; break;
	case 0x14: inc8<D>(); break;
	case 0x15: dec8<D>(); break;
	case 0x16: set8<D>(fetch8()); break;
	case 0x17: rotate_a<2>(); break;
	case 0x18: jr_if(true); break;
	case 0x19: add_hl(cpu.DE); break;
	case 0x1A: set_a(read8(cpu.DE)); break;
	case 0x1B: cpu.DE--; break;
	case 0x1C: inc8<E>(); break;
	case 0x1D: dec8<E>(); break;
	case 0x1E: set8<E>(fetch8()); break;
	case 0x1F: rotate_a<3>(); break;
	case 0x20: c -= jr_if(cond<0>()); break;
	case 0x21: cpu.HL = static_cast<uint16_t>(fetch16()); break;
	case 0x22: write8(cpu.HL++, reg_a()); break;
	case 0x23: cpu.HL++; break;
	case 0x24: inc8<H>(); break;
	case 0x25: dec8<H>(); break;
	case 0x26: set8<H>(fetch8()); break;
	case 0x27: daa(); break;
	case 0x28: c -= jr_if(cond<1>()); break;
	case 0x29: add_hl(cpu.HL); break;
	case 0x2A: set_a(read8(cpu.HL++)); break;
	case 0x2B: cpu.HL--; break;
	case 0x2C: inc8<L>(); break;
	case 0x2D: dec8<L>(); break;
	case 0x2E: set8<L>(fetch8()); break;
	case 0x2F: set_a(~reg_a()); set_f(reg_f() | NF | HF); break;
	case 0x30: c -= jr_if(cond<2>()); break;
	case 0x31: cpu.SP = static_cast<uint16_t>(fetch16()); break;
	case 0x32: write8(cpu.HL--, reg_a()); break;
	case 0x33: cpu.SP++; break;
	case 0x34: inc8<M>(); break;
	case 0x35: dec8<M>(); break;
	case 0x36: set8<M>(fetch8()); break;
	case 0x37: set_f((reg_f() & ZF) | CF); break;
	case 0x38: c -= jr_if(cond<3>()); break;
	case 0x39: add_hl(cpu.SP); break;
	case 0x3A: set_a(read8(cpu.HL--)); break;
	case 0x3B: cpu.SP--; break;
	case 0x3C: inc8<A>(); break;
	case 0x3D: dec8<A>(); break;
	case 0x3E: set8<A>(fetch8()); break;
	case 0x3F: set_f((reg_f() & ZF) | ((reg_f() & CF) ^ CF)); break;
	case 0x40: ld8<B, B>(); break;
	case 0x41: ld8<B, C>(); break;
	case 0x42: ld8<B, D>(); break;
	case 0x43: ld8<B, E>(); break;
	case 0x44: ld8<B, H>(); break;
	case 0x45: ld8<B, L>(); break;
	case 0x46: ld8<B, M>(); break;
	case 0x47: ld8<B, A>(); break;
	case 0x48: ld8<C, B>(); break;
	case 0x49: ld8<C, C>(); break;
	case 0x4A: ld8<C, D>(); break;
	case 0x4B: ld8<C, E>(); break;
	case 0x4C: ld8<C, H>(); break;
	case 0x4D: ld8<C, L>(); break;
	case 0x4E: ld8<C, M>(); break;
	case 0x4F: ld8<C, A>(); break;
	case 0x50: ld8<D, B>(); break;
	case 0x51: ld8<D, C>(); break;
	case 0x52: ld8<D, D>(); break;
	case 0x53: ld8<D, E>(); break;
	case 0x54: ld8<D, H>(); break;
	case 0x55: ld8<D, L>(); break;
	case 0x56: ld8<D, M>(); break;
	case 0x57: ld8<D, A>(); break;
	case 0x58: ld8<E, B>(); break;
	case 0x59: ld8<E, C>(); break;
	case 0x5A: ld8<E, D>(); break;
	case 0x5B: ld8<E, E>(); break;
	case 0x5C: ld8<E, H>(); break;
	case 0x5D: ld8<E, L>(); break;
	case 0x5E: ld8<E, M>(); break;
	case 0x5F: ld8<E, A>(); break;
	case 0x60: ld8<H, B>(); break;
	case 0x61: ld8<H, C>(); break;
	case 0x62: ld8<H, D>(); break;
	case 0x63: ld8<H, E>(); break;
	case 0x64: ld8<H, H>(); break;
	case 0x65: ld8<H, L>(); break;
	case 0x66: ld8<H, M>(); break;
	case 0x67: ld8<H, A>(); break;
	case 0x68: ld8<L, B>(); break;
	case 0x69: ld8<L, C>(); break;
	case 0x6A: ld8<L, D>(); break;
	case 0x6B: ld8<L, E>(); break;
	case 0x6C: ld8<L, H>(); break;
	case 0x6D: ld8<L, L>(); break;
	case 0x6E: ld8<L, M>(); break;
	case 0x6F: ld8<L, A>(); break;
	case 0x70: ld8<M, B>(); break;
	case 0x71: ld8<M, C>(); break;
	case 0x72: ld8<M, D>(); break;
	case 0x73: ld8<M, E>(); break;
	case 0x74: ld8<M, H>(); break;
	case 0x75: ld8<M, L>(); break;
	case 0x76: cpu.halt = 1; recheck(); break;
	case 0x77: ld8<M, A>(); break;
	case 0x78: ld8<A, B>(); break;
	case 0x79: ld8<A, C>(); break;
	case 0x7A: ld8<A, D>(); break;
	case 0x7B: ld8<A, E>(); break;
	case 0x7C: ld8<A, H>(); break;
	case 0x7D: ld8<A, L>(); break;
	case 0x7E: ld8<A, M>(); break;
	case 0x7F: ld8<A, A>(); break;
	case 0x80: alu<0>(get8<B>()); break;
	case 0x81: alu<0>(get8<C>()); break;
	case 0x82: alu<0>(get8<D>()); break;
	case 0x83: alu<0>(get8<E>()); break;
	case 0x84: alu<0>(get8<H>()); break;
	case 0x85: alu<0>(get8<L>()); break;
	case 0x86: alu<0>(get8<M>()); break;
	case 0x87: alu<0>(get8<A>()); break;
	case 0x88: alu<1>(get8<B>()); break;
	case 0x89: alu<1>(get8<C>()); break;
	case 0x8A: alu<1>(get8<D>()); break;
	case 0x8B: alu<1>(get8<E>()); break;
	case 0x8C: alu<1>(get8<H>()); break;
	case 0x8D: alu<1>(get8<L>()); break;
	case 0x8E: alu<1>(get8<M>()); break;
	case 0x8F: alu<1>(get8<A>()); break;
	case 0x90: alu<2>(get8<B>()); break;
	case 0x91: alu<2>(get8<C>()); break;
	case 0x92: alu<2>(get8<D>()); break;
	case 0x93: alu<2>(get8<E>()); break;
	case 0x94: alu<2>(get8<H>()); break;
	case 0x95: alu<2>(get8<L>()); break;
	case 0x96: alu<2>(get8<M>()); break;
	case 0x97: alu<2>(get8<A>()); break;
	case 0x98: alu<3>(get8<B>()); break;
	case 0x99: alu<3>(get8<C>()); break;
	case 0x9A: alu<3>(get8<D>()); break;
	case 0x9B: alu<3>(get8<E>()); break;
	case 0x9C: alu<3>(get8<H>()); break;
	case 0x9D: alu<3>(get8<L>()); break;
	case 0x9E: alu<3>(get8<M>()); break;
	case 0x9F: alu<3>(get8<A>()); break;
	case 0xA0: alu<4>(get8<B>()); break;
	case 0xA1: alu<4>(get8<C>()); break;
	case 0xA2: alu<4>(get8<D>()); break;
	case 0xA3: alu<4>(get8<E>()); break;
	case 0xA4: alu<4>(get8<H>()); break;
	case 0xA5: alu<4>(get8<L>()); break;
	case 0xA6: alu<4>(get8<M>()); break;
	case 0xA7: alu<4>(get8<A>()); break;
	case 0xA8: alu<5>(get8<B>()); break;
	case 0xA9: alu<5>(get8<C>()); break;
	case 0xAA: alu<5>(get8<D>()); break;
	case 0xAB: alu<5>(get8<E>()); break;
	case 0xAC: alu<5>(get8<H>()); break;
	case 0xAD: alu<5>(get8<L>()); break;
	case 0xAE: alu<5>(get8<M>()); break;
	case 0xAF: alu<5>(get8<A>()); break;
	case 0xB0: alu<6>(get8<B>()); break;
	case 0xB1: alu<6>(get8<C>()); break;
	case 0xB2: alu<6>(get8<D>()); break;
	case 0xB3: alu<6>(get8<E>()); break;
	case 0xB4: alu<6>(get8<H>()); break;
	case 0xB5: alu<6>(get8<L>()); break;
	case 0xB6: alu<6>(get8<M>()); break;
	case 0xB7: alu<6>(get8<A>()); break;
	case 0xB8: alu<7>(get8<B>()); break;
	case 0xB9: alu<7>(get8<C>()); break;
	case 0xBA: alu<7>(get8<D>()); break;
	case 0xBB: alu<7>(get8<E>()); break;
	case 0xBC: alu<7>(get8<H>()); break;
	case 0xBD: alu<7>(get8<L>()); break;
	case 0xBE: alu<7>(get8<M>()); break;
	case 0xBF: alu<7>(get8<A>()); break;
	case 0xC0: c -= ret_if(cond<0>()); break;
	case 0xC1: cpu.BC = static_cast<uint16_t>(pop()); break;
	case 0xC2: c -= jp_if(cond<0>()); break;
	case 0xC3: jp_if(true); break;
	case 0xC4: c -= call_if(cond<0>()); break;
	case 0xC5: push(cpu.BC); break;
	case 0xC6: alu<0>(fetch8()); break;
	case 0xC7: rst(0x00); break;
	case 0xC8: c -= ret_if(cond<1>()); break;
	case 0xC9: ret_if(true); break;
	case 0xCA: c -= jp_if(cond<1>()); break;
	case 0xCB: c = cb_exec(fetch8()); break;
	case 0xCC: c -= call_if(cond<1>()); break;
	case 0xCD: call_if(true); break;
	case 0xCE: alu<1>(fetch8()); break;
	case 0xCF: rst(0x08); break;
	case 0xD0: c -= ret_if(cond<2>()); break;
	case 0xD1: cpu.DE = static_cast<uint16_t>(pop()); break;
	case 0xD2: c -= jp_if(cond<2>()); break;
	case 0xD4: c -= call_if(cond<2>()); break;
	case 0xD5: push(cpu.DE); break;
	case 0xD6: alu<2>(fetch8()); break;
	case 0xD7: rst(0x10); break;
	case 0xD8: c -= ret_if(cond<3>()); break;
	case 0xD9: ret_if(true); cpu.IME = cpu.ima = 1; recheck(); break;
	case 0xDA: c -= jp_if(cond<3>()); break;
	case 0xDC: c -= call_if(cond<3>()); break;
	case 0xDE: alu<3>(fetch8()); break;
	case 0xDF: rst(0x18); break;
	case 0xE0: write8(0xFF00 | fetch8(), reg_a()); break;
	case 0xE1: cpu.HL = static_cast<uint16_t>(pop()); break;
	case 0xE2: write8(0xFF00 | lo(cpu.BC), reg_a()); break;
	case 0xE5: push(cpu.HL); break;
	case 0xE6: alu<4>(fetch8()); break;
	case 0xE7: rst(0x20); break;
	case 0xE8: cpu.SP = static_cast<uint16_t>(sp_plus(fetch8())); break;
	case 0xE9: cpu.PC = cpu.HL; break;
	case 0xEA: write8(fetch16(), reg_a()); break;
	case 0xEE: alu<5>(fetch8()); break;
	case 0xEF: rst(0x28); break;
	case 0xF0: set_a(read8(0xFF00 | fetch8())); break;
	case 0xF1: cpu.AF = static_cast<uint16_t>(pop() & 0xFFF0); break;
	case 0xF2: set_a(read8(0xFF00 | lo(cpu.BC))); break;
	case 0xF3: cpu.IME = cpu.ima = cpu.halt = 0; break;
	case 0xF5: push(cpu.AF); break;
	case 0xF6: alu<6>(fetch8()); break;
	case 0xF7: rst(0x30); break;
	case 0xF8: cpu.HL = static_cast<uint16_t>(sp_plus(fetch8())); break;
	case 0xF9: cpu.SP = cpu.HL; break;
	case 0xFA: set_a(read8(fetch16())); break;
	case 0xFB: cpu.ima = 1; recheck(); break;
	case 0xFE: alu<7>(fetch8()); break;
	case 0xFF: rst(0x38); break;
	default: invalid_opcode(op);
			// clang-format on
		}
		slice.count -= 2 * c;
	} while (slice.count > 0);
}

} // namespace
} // namespace sm83

int cpu_emulate(int budget)
{
	using sm83::slice;
	slice.left = budget;
	slice.limit = slice.count = 0;
	for (;;) {
		// The checks before an instruction, with every clock up to date.
		if (cpu.halt) {
			int n = cpu_idle(slice.left);
			if (n) {
				slice.left -= n;
				if (slice.left <= 0)
					return budget - slice.left;
				continue;
			}
		}
		if (cpu.IME && (ram.hi[reg::IF] & ram.hi[reg::IE] & 0x1F))
			sm83::interrupt_entry();
		cpu.IME = cpu.ima;
		if (debug_trace)
			debug_disassemble(cpu.PC, 1);
		bool check_next =
		        debug_trace || (cpu.IME && (ram.hi[reg::IF] & ram.hi[reg::IE] & 0x1F));
		slice.limit = slice.count = check_next ? 0 : sm83::next_limit();

		// Instructions up to the next event; in between, IME equals ima,
		// nothing is pending for the interrupt entry and no HALT ran.
		sm83::run();
		sm83::flush();
		if (slice.left <= 0)
			return budget - slice.left;
	}
}
