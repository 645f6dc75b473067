// The run loop: idle skipping, interrupt entry, fetch and dispatch.
#include "cpu/cpu.h"
#include "cpu/cpu_cb.h"
#include "cpu/cpu_ops.h"
#include "cpu/cpu_time.h"
#include "mem/mem.h"
#include "sys/die.h"

#include <bit>

namespace sm83
{
namespace
{

// STOP skips its second byte, clears the divider counter and, when KEY1
// is armed, switches the speed.
void stop(core &c)
{
	set_pc(c, get_pc(c) + 1); // more bytes than cycles: the stretch ends
	sync_out(c);
	flush(); // time so far counts at the old speed
	sync_in(c);
	timer_write(reg::DIV, 0);
	int key1 = ram.hi[reg::KEY1];
	if (key1 & 1) {
		recheck(c);
		cpu.spd = !cpu.spd;
		ram.hi[reg::KEY1] = static_cast<uint8_t>((key1 & 0x7E) | cpu.spd << 7);
	}
}

// POP AF: the low four bits of F do not exist.
void pop_af(core &c)
{
	int v = pop<2>(c);
	c.a = static_cast<uint8_t>(v >> 8);
	c.f = static_cast<uint8_t>(v & 0xF0);
}

[[noreturn]] void invalid_opcode(const core &c, int op)
{
	sync_out(c);
	die("invalid opcode 0x%02X at address 0x%04X, rombank = %d\n", op, (cpu.PC - 1) & 0xFFFF,
	    mbc.rombank);
}

// A byte of the interrupt entry's push, in a machine cycle of its own.
void entry_write(unsigned addr, int v)
{
	if (uint8_t *p = mbc.wmap[addr >> 12])
		p[addr & 0xFFF] = static_cast<uint8_t>(v);
	else
		bus_write(static_cast<int>(addr), v, 0);
}

// Five machine cycles: two idle, the high byte of PC pushed, then the low
// byte, then the jump. The request is chosen between the two pushes, so a
// push that clears its IE bit sends PC to 0x0000. Kept apart, so that the
// checks before a run stay light.
[[gnu::noinline]] void interrupt_entry()
{
	cpu.ima = 0;
	cpu.halt = 0;
	tick(2);
	unsigned pc = cpu.PC;
	cpu.SP = static_cast<uint16_t>(cpu.SP - 1);
	entry_write(cpu.SP, static_cast<int>(pc >> 8));
	int pending = ram.hi[reg::IF] & ram.hi[reg::IE] & IF_ALL;
	tick(1);
	cpu.SP = static_cast<uint16_t>(cpu.SP - 1);
	entry_write(cpu.SP, static_cast<int>(pc & 0xFF));
	tick(2);
	if (!pending) {
		cpu.PC = 0;
		return;
	}
	int bit = std::countr_zero(static_cast<unsigned>(pending));
	ram.hi[reg::IF] = static_cast<uint8_t>(ram.hi[reg::IF] & ~(1 << bit));
	cpu.PC = static_cast<uint16_t>(0x40 + 8 * bit);
}

// HALT with a request already waiting does not stop the processor; with
// IME off, the byte after it is then read twice: the next instruction runs
// from a copy whose operand starts at its opcode's own address, at once in
// this stretch.
void halt(core &c)
{
	sync_out(c);
	flush();
	sync_in(c);
	if (!(ram.hi[reg::IF] & ram.hi[reg::IE] & IF_ALL)) {
		cpu.halt = 1;
		recheck(c);
		return;
	}
	if (cpu.IME) {
		recheck(c);
		return;
	}
	unsigned pc = get_pc(c);
	auto b0 = static_cast<uint8_t>(mem_fetch(static_cast<int>(pc)));
	code_copy = {b0, b0, static_cast<uint8_t>(mem_fetch(static_cast<int>(pc + 1)))};
	window.page = c.ip = c.stop = code_copy.data();
	window.lo = (pc - 1) & 0xFFFF;
	c.held += c.count - op_counts[0x76];
	c.count = op_counts[0x76];
}

// Executes instructions until the slice's count runs out, in stretches that
// need no look at the window (see core). The count of an instruction comes
// off after it; an access that reaches anything with timing brings the
// clocks up to its own cycle first (see cycle_at). Everything the dispatch
// calls in this file is inlined into it: left to its own judgement, GCC 12
// keeps many handlers out of line, and cpu_instrs.gb takes 593,380 host
// instructions per frame instead of 463,466 (tobu.gb 310,672 instead of
// 289,848; bench/callgrind-per-frame).
[[gnu::flatten]] void run()
{
	core c = core_load();
	do {
		prefetch(c);
		while (c.count >= 0) {
			unsigned op = fetch8(c);
			switch (op) {
				// clang-format off
	case 0x00: break;
	case 0x01: c.bc = static_cast<uint16_t>(fetch16(c)); break;
	case 0x02: write8<2>(c, c.bc, c.a); break;
	case 0x03: inc16(c.bc); break;
	case 0x04: inc8<B>(c); break;
	case 0x05: dec8<B>(c); break;
	case 0x06: set8<B>(c, fetch8(c)); break;
	case 0x07: rotate_a<0>(c); break;
	case 0x08: write16<4, 0>(c, fetch16(c), static_cast<int>(c.sp)); break;
	case 0x09: add_hl(c, c.bc); break;
	case 0x0A: set8<A>(c, read8<2>(c, c.bc)); break;
	case 0x0B: dec16(c.bc); break;
	case 0x0C: inc8<C>(c); break;
	case 0x0D: dec8<C>(c); break;
	case 0x0E: set8<C>(c, fetch8(c)); break;
	case 0x0F: rotate_a<1>(c); break;
	case 0x10: stop(c); break;
	case 0x11: c.de = static_cast<uint16_t>(fetch16(c)); break;
	case 0x12: write8<2>(c, c.de, c.a); break;
	case 0x13: inc16(c.de); break;
	case 0x14: inc8<D>(c); break;
	case 0x15: dec8<D>(c); break;
	case 0x16: set8<D>(c, fetch8(c)); break;
	case 0x17: rotate_a<2>(c); break;
	case 0x18: jr_if(c, true); break;
	case 0x19: add_hl(c, c.de); break;
	case 0x1A: set8<A>(c, read8<2>(c, c.de)); break;
	case 0x1B: dec16(c.de); break;
	case 0x1C: inc8<E>(c); break;
	case 0x1D: dec8<E>(c); break;
	case 0x1E: set8<E>(c, fetch8(c)); break;
	case 0x1F: rotate_a<3>(c); break;
	case 0x20: jr_if(c, cond<0>(c)); break;
	case 0x21: c.hl = static_cast<uint16_t>(fetch16(c)); break;
	case 0x22: write8<2>(c, hli(c), c.a); break;
	case 0x23: inc16(c.hl); break;
	case 0x24: inc8<H>(c); break;
	case 0x25: dec8<H>(c); break;
	case 0x26: set8<H>(c, fetch8(c)); break;
	case 0x27: daa(c); break;
	case 0x28: jr_if(c, cond<1>(c)); break;
	case 0x29: add_hl(c, c.hl); break;
	case 0x2A: set8<A>(c, read8<2>(c, hli(c))); break;
	case 0x2B: dec16(c.hl); break;
	case 0x2C: inc8<L>(c); break;
	case 0x2D: dec8<L>(c); break;
	case 0x2E: set8<L>(c, fetch8(c)); break;
	case 0x2F: set8<A>(c, ~c.a); set_f(c, c.f | NF | HF); break;
	case 0x30: jr_if(c, cond<2>(c)); break;
	case 0x31: c.sp = static_cast<uint16_t>(fetch16(c)); break;
	case 0x32: write8<2>(c, hld(c), c.a); break;
	case 0x33: inc16(c.sp); break;
	case 0x34: inc8<M>(c); break;
	case 0x35: dec8<M>(c); break;
	case 0x36: set8<M, 3>(c, fetch8(c)); break;
	case 0x37: set_f(c, (c.f & ZF) | CF); break;
	case 0x38: jr_if(c, cond<3>(c)); break;
	case 0x39: add_hl(c, c.sp); break;
	case 0x3A: set8<A>(c, read8<2>(c, hld(c))); break;
	case 0x3B: dec16(c.sp); break;
	case 0x3C: inc8<A>(c); break;
	case 0x3D: dec8<A>(c); break;
	case 0x3E: set8<A>(c, fetch8(c)); break;
	case 0x3F: set_f(c, (c.f & ZF) | ((c.f & CF) ^ CF)); break;
	case 0x40: ld8<B, B>(c); break;
	case 0x41: ld8<B, C>(c); break;
	case 0x42: ld8<B, D>(c); break;
	case 0x43: ld8<B, E>(c); break;
	case 0x44: ld8<B, H>(c); break;
	case 0x45: ld8<B, L>(c); break;
	case 0x46: ld8<B, M>(c); break;
	case 0x47: ld8<B, A>(c); break;
	case 0x48: ld8<C, B>(c); break;
	case 0x49: ld8<C, C>(c); break;
	case 0x4A: ld8<C, D>(c); break;
	case 0x4B: ld8<C, E>(c); break;
	case 0x4C: ld8<C, H>(c); break;
	case 0x4D: ld8<C, L>(c); break;
	case 0x4E: ld8<C, M>(c); break;
	case 0x4F: ld8<C, A>(c); break;
	case 0x50: ld8<D, B>(c); break;
	case 0x51: ld8<D, C>(c); break;
	case 0x52: ld8<D, D>(c); break;
	case 0x53: ld8<D, E>(c); break;
	case 0x54: ld8<D, H>(c); break;
	case 0x55: ld8<D, L>(c); break;
	case 0x56: ld8<D, M>(c); break;
	case 0x57: ld8<D, A>(c); break;
	case 0x58: ld8<E, B>(c); break;
	case 0x59: ld8<E, C>(c); break;
	case 0x5A: ld8<E, D>(c); break;
	case 0x5B: ld8<E, E>(c); break;
	case 0x5C: ld8<E, H>(c); break;
	case 0x5D: ld8<E, L>(c); break;
	case 0x5E: ld8<E, M>(c); break;
	case 0x5F: ld8<E, A>(c); break;
	case 0x60: ld8<H, B>(c); break;
	case 0x61: ld8<H, C>(c); break;
	case 0x62: ld8<H, D>(c); break;
	case 0x63: ld8<H, E>(c); break;
	case 0x64: ld8<H, H>(c); break;
	case 0x65: ld8<H, L>(c); break;
	case 0x66: ld8<H, M>(c); break;
	case 0x67: ld8<H, A>(c); break;
	case 0x68: ld8<L, B>(c); break;
	case 0x69: ld8<L, C>(c); break;
	case 0x6A: ld8<L, D>(c); break;
	case 0x6B: ld8<L, E>(c); break;
	case 0x6C: ld8<L, H>(c); break;
	case 0x6D: ld8<L, L>(c); break;
	case 0x6E: ld8<L, M>(c); break;
	case 0x6F: ld8<L, A>(c); break;
	case 0x70: ld8<M, B>(c); break;
	case 0x71: ld8<M, C>(c); break;
	case 0x72: ld8<M, D>(c); break;
	case 0x73: ld8<M, E>(c); break;
	case 0x74: ld8<M, H>(c); break;
	case 0x75: ld8<M, L>(c); break;
	case 0x76: halt(c); break;
	case 0x77: ld8<M, A>(c); break;
	case 0x78: ld8<A, B>(c); break;
	case 0x79: ld8<A, C>(c); break;
	case 0x7A: ld8<A, D>(c); break;
	case 0x7B: ld8<A, E>(c); break;
	case 0x7C: ld8<A, H>(c); break;
	case 0x7D: ld8<A, L>(c); break;
	case 0x7E: ld8<A, M>(c); break;
	case 0x7F: ld8<A, A>(c); break;
	case 0x80: alu<0>(c, get8<B>(c)); break;
	case 0x81: alu<0>(c, get8<C>(c)); break;
	case 0x82: alu<0>(c, get8<D>(c)); break;
	case 0x83: alu<0>(c, get8<E>(c)); break;
	case 0x84: alu<0>(c, get8<H>(c)); break;
	case 0x85: alu<0>(c, get8<L>(c)); break;
	case 0x86: alu<0>(c, get8<M>(c)); break;
	case 0x87: alu<0>(c, get8<A>(c)); break;
	case 0x88: alu<1>(c, get8<B>(c)); break;
	case 0x89: alu<1>(c, get8<C>(c)); break;
	case 0x8A: alu<1>(c, get8<D>(c)); break;
	case 0x8B: alu<1>(c, get8<E>(c)); break;
	case 0x8C: alu<1>(c, get8<H>(c)); break;
	case 0x8D: alu<1>(c, get8<L>(c)); break;
	case 0x8E: alu<1>(c, get8<M>(c)); break;
	case 0x8F: alu<1>(c, get8<A>(c)); break;
	case 0x90: alu<2>(c, get8<B>(c)); break;
	case 0x91: alu<2>(c, get8<C>(c)); break;
	case 0x92: alu<2>(c, get8<D>(c)); break;
	case 0x93: alu<2>(c, get8<E>(c)); break;
	case 0x94: alu<2>(c, get8<H>(c)); break;
	case 0x95: alu<2>(c, get8<L>(c)); break;
	case 0x96: alu<2>(c, get8<M>(c)); break;
	case 0x97: alu<2>(c, get8<A>(c)); break;
	case 0x98: alu<3>(c, get8<B>(c)); break;
	case 0x99: alu<3>(c, get8<C>(c)); break;
	case 0x9A: alu<3>(c, get8<D>(c)); break;
	case 0x9B: alu<3>(c, get8<E>(c)); break;
	case 0x9C: alu<3>(c, get8<H>(c)); break;
	case 0x9D: alu<3>(c, get8<L>(c)); break;
	case 0x9E: alu<3>(c, get8<M>(c)); break;
	case 0x9F: alu<3>(c, get8<A>(c)); break;
	case 0xA0: alu<4>(c, get8<B>(c)); break;
	case 0xA1: alu<4>(c, get8<C>(c)); break;
	case 0xA2: alu<4>(c, get8<D>(c)); break;
	case 0xA3: alu<4>(c, get8<E>(c)); break;
	case 0xA4: alu<4>(c, get8<H>(c)); break;
	case 0xA5: alu<4>(c, get8<L>(c)); break;
	case 0xA6: alu<4>(c, get8<M>(c)); break;
	case 0xA7: alu<4>(c, get8<A>(c)); break;
	case 0xA8: alu<5>(c, get8<B>(c)); break;
	case 0xA9: alu<5>(c, get8<C>(c)); break;
	case 0xAA: alu<5>(c, get8<D>(c)); break;
	case 0xAB: alu<5>(c, get8<E>(c)); break;
	case 0xAC: alu<5>(c, get8<H>(c)); break;
	case 0xAD: alu<5>(c, get8<L>(c)); break;
	case 0xAE: alu<5>(c, get8<M>(c)); break;
	case 0xAF: alu<5>(c, get8<A>(c)); break;
	case 0xB0: alu<6>(c, get8<B>(c)); break;
	case 0xB1: alu<6>(c, get8<C>(c)); break;
	case 0xB2: alu<6>(c, get8<D>(c)); break;
	case 0xB3: alu<6>(c, get8<E>(c)); break;
	case 0xB4: alu<6>(c, get8<H>(c)); break;
	case 0xB5: alu<6>(c, get8<L>(c)); break;
	case 0xB6: alu<6>(c, get8<M>(c)); break;
	case 0xB7: alu<6>(c, get8<A>(c)); break;
	case 0xB8: alu<7>(c, get8<B>(c)); break;
	case 0xB9: alu<7>(c, get8<C>(c)); break;
	case 0xBA: alu<7>(c, get8<D>(c)); break;
	case 0xBB: alu<7>(c, get8<E>(c)); break;
	case 0xBC: alu<7>(c, get8<H>(c)); break;
	case 0xBD: alu<7>(c, get8<L>(c)); break;
	case 0xBE: alu<7>(c, get8<M>(c)); break;
	case 0xBF: alu<7>(c, get8<A>(c)); break;
	case 0xC0: ret_if(c, cond<0>(c)); break;
	case 0xC1: c.bc = static_cast<uint16_t>(pop<2>(c)); break;
	case 0xC2: jp_if(c, cond<0>(c)); break;
	case 0xC3: jp_if(c, true); break;
	case 0xC4: call_if(c, cond<0>(c)); break;
	case 0xC5: push<3>(c, c.bc); break;
	case 0xC6: alu<0>(c, fetch8(c)); break;
	case 0xC7: rst(c, 0x00); break;
	case 0xC8: ret_if(c, cond<1>(c)); break;
	case 0xC9: ret(c); break;
	case 0xCA: jp_if(c, cond<1>(c)); break;
	case 0xCB: cb_exec(c, fetch8(c)); break;
	case 0xCC: call_if(c, cond<1>(c)); break;
	case 0xCD: call_if(c, true); break;
	case 0xCE: alu<1>(c, fetch8(c)); break;
	case 0xCF: rst(c, 0x08); break;
	case 0xD0: ret_if(c, cond<2>(c)); break;
	case 0xD1: c.de = static_cast<uint16_t>(pop<2>(c)); break;
	case 0xD2: jp_if(c, cond<2>(c)); break;
	case 0xD3: invalid_opcode(c, 0xD3);
	case 0xD4: call_if(c, cond<2>(c)); break;
	case 0xD5: push<3>(c, c.de); break;
	case 0xD6: alu<2>(c, fetch8(c)); break;
	case 0xD7: rst(c, 0x10); break;
	case 0xD8: ret_if(c, cond<3>(c)); break;
	case 0xD9: ret(c); cpu.IME = cpu.ima = 1; recheck(c); break;
	case 0xDA: jp_if(c, cond<3>(c)); break;
	case 0xDB: invalid_opcode(c, 0xDB);
	case 0xDC: call_if(c, cond<3>(c)); break;
	case 0xDD: invalid_opcode(c, 0xDD);
	case 0xDE: alu<3>(c, fetch8(c)); break;
	case 0xDF: rst(c, 0x18); break;
	case 0xE0: write_high<3>(c, fetch8(c), c.a); break;
	case 0xE1: c.hl = static_cast<uint16_t>(pop<2>(c)); break;
	case 0xE2: write_high<2>(c, lo(c.bc), c.a); break;
	case 0xE3: invalid_opcode(c, 0xE3);
	case 0xE4: invalid_opcode(c, 0xE4);
	case 0xE5: push<3>(c, c.hl); break;
	case 0xE6: alu<4>(c, fetch8(c)); break;
	case 0xE7: rst(c, 0x20); break;
	case 0xE8: c.sp = static_cast<uint16_t>(sp_plus(c, fetch8(c))); break;
	case 0xE9: jump(c, c.hl); break;
	case 0xEA: write8<4>(c, fetch16(c), c.a); break;
	case 0xEB: invalid_opcode(c, 0xEB);
	case 0xEC: invalid_opcode(c, 0xEC);
	case 0xED: invalid_opcode(c, 0xED);
	case 0xEE: alu<5>(c, fetch8(c)); break;
	case 0xEF: rst(c, 0x28); break;
	case 0xF0: set8<A>(c, read_high<3>(c, fetch8(c))); break;
	case 0xF1: pop_af(c); break;
	case 0xF2: set8<A>(c, read_high<2>(c, lo(c.bc))); break;
	case 0xF3: cpu.IME = cpu.ima = cpu.halt = 0; break;
	case 0xF4: invalid_opcode(c, 0xF4);
	case 0xF5: push<3>(c, c.a << 8 | c.f); break;
	case 0xF6: alu<6>(c, fetch8(c)); break;
	case 0xF7: rst(c, 0x30); break;
	case 0xF8: c.hl = static_cast<uint16_t>(sp_plus(c, fetch8(c))); break;
	case 0xF9: c.sp = c.hl; break;
	case 0xFA: set8<A>(c, read8<4>(c, fetch16(c))); break;
	case 0xFB: cpu.ima = 1; recheck(c); break;
	case 0xFC: invalid_opcode(c, 0xFC);
	case 0xFD: invalid_opcode(c, 0xFD);
	case 0xFE: alu<7>(c, fetch8(c)); break;
	case 0xFF: rst(c, 0x38); break;
				// clang-format on
			}
			c.count -= op_counts[op];
		}
	} while (c.count + c.held > 0);
	sync_out(c);
}

} // namespace
} // namespace sm83

namespace
{

// Whether the run goes on when its budget is spent: in the wait for VBlank,
// while LY shows lines 1-143, with a budget to the LCD controller's next
// event that a run stops at, just as further calls from the frame loop
// would (mode-0 steps that request nothing are not looked at between).
bool renew(int &budget)
{
	using sm83::slice;
	if (!slice.frame_wait || !lcd_mid_frame())
		return false;
	int next = lcd_run_reach();
	budget += next - slice.left;
	slice.left = next;
	slice.limit = slice.count = 0;
	return true;
}

} // namespace

int cpu_emulate(int budget, bool to_vblank)
{
	using sm83::slice;
	slice.frame_wait = to_vblank;
	slice.left = budget;
	slice.limit = slice.count = 0;
	for (;;) {
		// The checks before an instruction, with every clock up to date.
		if (cpu.halt) {
			int n = cpu_idle(slice.left, to_vblank);
			if (n) {
				slice.left -= n;
				if (slice.left <= 0 && !renew(budget))
					return budget - slice.left;
				continue;
			}
		}
		if (cpu.IME && (ram.hi[reg::IF] & ram.hi[reg::IE] & IF_ALL))
			sm83::interrupt_entry();
		cpu.IME = cpu.ima;
		if (debug_trace)
			debug_disassemble(cpu.PC, 1);
		bool check_next =
		        debug_trace || (cpu.IME && (ram.hi[reg::IF] & ram.hi[reg::IE] & IF_ALL));
		slice.limit = slice.count = check_next ? 0 : sm83::next_limit();

		// Instructions up to the next event; in between, IME equals ima,
		// nothing is pending for the interrupt entry and no HALT ran.
		sm83::run();
		sm83::flush();
		if (slice.left <= 0 && !renew(budget))
			return budget - slice.left;
	}
}
