// The run loop: idle skipping, interrupt entry, fetch and dispatch.
#include "cpu/cpu.h"
#include "cpu/cpu_cb.h"
#include "cpu/cpu_ops.h"
#include "cpu/cpu_time.h"
#include "diag/diag.h"
#include "mem/mem.h"
#include "sys/die.h"

#include <bit>
#include <iterator>

namespace sm83
{
namespace
{

// STOP skips its second byte, clears the divider counter and, when KEY1
// is armed, switches the speed.
void stop(core &c)
{
	if (diag.on && !(ram.hi[reg::KEY1] & 1))
		diag_report_at(DIAG_STOP, DIAG_NONE, -1, static_cast<int>(get_pc(c)) - 1);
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

// LD B,B does nothing: programs use it as a breakpoint.
void ld_b_b(const core &c)
{
	if (diag.on)
		diag_report_at(DIAG_LD_B_B, DIAG_NONE, -1, static_cast<int>(get_pc(c)) - 1);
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
	if (uint8_t *p = mbc.wmap[addr >> 12]) {
		p[addr & 0xFFF] = static_cast<uint8_t>(v);
		return;
	}
	if (diag.on)
		diag_stack(static_cast<int>(addr), cpu.PC);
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
		if (diag.on && !(ram.hi[reg::IE] & IF_ALL))
			diag_report_at(DIAG_HALT_FOREVER, DIAG_NONE, -1, cpu.PC - 1);
		cpu.halt = 1;
		recheck(c);
		return;
	}
	if (cpu.IME) {
		recheck(c);
		return;
	}
	unsigned pc = get_pc(c);
	if (diag.on)
		diag_report_at(DIAG_HALT_BUG, DIAG_NONE, -1, static_cast<int>(pc) - 1);
	auto b0 = static_cast<uint8_t>(mem_fetch(static_cast<int>(pc)));
	code_copy = {b0, b0, static_cast<uint8_t>(mem_fetch(static_cast<int>(pc + 1)))};
	window.page = c.ip = c.stop = code_copy.data();
	window.lo = (pc - 1) & 0xFFFF;
	c.held += c.count - op_counts[0x76];
	c.count = op_counts[0x76];
}

// A fresh budget of time units.
void start_budget(int budget)
{
	slice.left = budget;
	slice.limit = slice.count = 0;
}

// Whether another budget follows the one that ended: in the frame loop's
// wait for VBlank, while LY shows lines 1-143, one to the LCD controller's
// next event that a run stops at, just as further calls from the frame loop
// would.
bool renew()
{
	if (!slice.frame_wait || !lcd_mid_frame())
		return false;
	int next = lcd_run_reach();
	slice.added += next - slice.left;
	start_budget(next);
	return true;
}

// The checks before a run of instructions that come after idle skipping,
// with every clock up to date: the interrupt entry, the trace, and the
// length of the run.
void before_run(core &c)
{
	if (cpu.IME && (ram.hi[reg::IF] & ram.hi[reg::IE] & IF_ALL)) {
		sync_out(c);
		interrupt_entry();
		c = core_load();
	}
	cpu.IME = cpu.ima;
	if (debug_trace) {
		sync_out(c);
		debug_disassemble(cpu.PC, 1);
		c = core_load(); // the trace reads through a window of its own
	}
	bool check_next = debug_trace || (cpu.IME && (ram.hi[reg::IF] & ram.hi[reg::IE] & IF_ALL));
	slice.limit = slice.count = check_next ? 0 : next_limit();
	c.count = -1;
	c.held = slice.count + 1;
}

// Executes runs of instructions until HALT (true) or the end of the budget
// when no other follows (false; see emulate), keeping the registers in the
// core from one run to the next. A run goes up to the next event, in
// stretches that need no look at the window (see core); in between, IME
// equals ima, nothing is pending for the interrupt entry and no HALT ran.
// The count of an instruction comes off after it; an access that reaches
// anything with timing brings the clocks up to its own cycle first (see
// cycle_at). Everything the dispatch calls in this file is inlined into it,
// which GCC left to itself does not do for many handlers (CONTRIBUTING.md,
// the run loop).
//
// The dispatch is threaded: each handler ends with its own count, test and
// jump to the next handler through the table, instead of all of them
// sharing one jump back to a loop. NEXT is that ending.
#define NEXT                                                                                       \
	do {                                                                                       \
		c.count -= op_counts[op];                                                          \
		if (c.count < 0)                                                                   \
			goto stretch_end;                                                          \
		op = fetch8(c);                                                                    \
		goto *handlers[op];                                                                \
	} while (0)
[[gnu::flatten]] bool run()
{
	// clang-format off
	static const void *const handlers[] = {
	        &&op_00, &&op_01, &&op_02, &&op_03, &&op_04, &&op_05, &&op_06, &&op_07,
	        &&op_08, &&op_09, &&op_0A, &&op_0B, &&op_0C, &&op_0D, &&op_0E, &&op_0F,
	        &&op_10, &&op_11, &&op_12, &&op_13, &&op_14, &&op_15, &&op_16, &&op_17,
	        &&op_18, &&op_19, &&op_1A, &&op_1B, &&op_1C, &&op_1D, &&op_1E, &&op_1F,
	        &&op_20, &&op_21, &&op_22, &&op_23, &&op_24, &&op_25, &&op_26, &&op_27,
	        &&op_28, &&op_29, &&op_2A, &&op_2B, &&op_2C, &&op_2D, &&op_2E, &&op_2F,
	        &&op_30, &&op_31, &&op_32, &&op_33, &&op_34, &&op_35, &&op_36, &&op_37,
	        &&op_38, &&op_39, &&op_3A, &&op_3B, &&op_3C, &&op_3D, &&op_3E, &&op_3F,
	        &&op_40, &&op_41, &&op_42, &&op_43, &&op_44, &&op_45, &&op_46, &&op_47,
	        &&op_48, &&op_49, &&op_4A, &&op_4B, &&op_4C, &&op_4D, &&op_4E, &&op_4F,
	        &&op_50, &&op_51, &&op_52, &&op_53, &&op_54, &&op_55, &&op_56, &&op_57,
	        &&op_58, &&op_59, &&op_5A, &&op_5B, &&op_5C, &&op_5D, &&op_5E, &&op_5F,
	        &&op_60, &&op_61, &&op_62, &&op_63, &&op_64, &&op_65, &&op_66, &&op_67,
	        &&op_68, &&op_69, &&op_6A, &&op_6B, &&op_6C, &&op_6D, &&op_6E, &&op_6F,
	        &&op_70, &&op_71, &&op_72, &&op_73, &&op_74, &&op_75, &&op_76, &&op_77,
	        &&op_78, &&op_79, &&op_7A, &&op_7B, &&op_7C, &&op_7D, &&op_7E, &&op_7F,
	        &&op_80, &&op_81, &&op_82, &&op_83, &&op_84, &&op_85, &&op_86, &&op_87,
	        &&op_88, &&op_89, &&op_8A, &&op_8B, &&op_8C, &&op_8D, &&op_8E, &&op_8F,
	        &&op_90, &&op_91, &&op_92, &&op_93, &&op_94, &&op_95, &&op_96, &&op_97,
	        &&op_98, &&op_99, &&op_9A, &&op_9B, &&op_9C, &&op_9D, &&op_9E, &&op_9F,
	        &&op_A0, &&op_A1, &&op_A2, &&op_A3, &&op_A4, &&op_A5, &&op_A6, &&op_A7,
	        &&op_A8, &&op_A9, &&op_AA, &&op_AB, &&op_AC, &&op_AD, &&op_AE, &&op_AF,
	        &&op_B0, &&op_B1, &&op_B2, &&op_B3, &&op_B4, &&op_B5, &&op_B6, &&op_B7,
	        &&op_B8, &&op_B9, &&op_BA, &&op_BB, &&op_BC, &&op_BD, &&op_BE, &&op_BF,
	        &&op_C0, &&op_C1, &&op_C2, &&op_C3, &&op_C4, &&op_C5, &&op_C6, &&op_C7,
	        &&op_C8, &&op_C9, &&op_CA, &&op_CB, &&op_CC, &&op_CD, &&op_CE, &&op_CF,
	        &&op_D0, &&op_D1, &&op_D2, &&op_D3, &&op_D4, &&op_D5, &&op_D6, &&op_D7,
	        &&op_D8, &&op_D9, &&op_DA, &&op_DB, &&op_DC, &&op_DD, &&op_DE, &&op_DF,
	        &&op_E0, &&op_E1, &&op_E2, &&op_E3, &&op_E4, &&op_E5, &&op_E6, &&op_E7,
	        &&op_E8, &&op_E9, &&op_EA, &&op_EB, &&op_EC, &&op_ED, &&op_EE, &&op_EF,
	        &&op_F0, &&op_F1, &&op_F2, &&op_F3, &&op_F4, &&op_F5, &&op_F6, &&op_F7,
	        &&op_F8, &&op_F9, &&op_FA, &&op_FB, &&op_FC, &&op_FD, &&op_FE, &&op_FF,
	};
	// clang-format on
	static_assert(std::size(handlers) == 256);
	core c = core_load();
	unsigned op;
	for (;;) {
		before_run(c);
		{
		stretch:
			prefetch(c);
			op = fetch8(c);
			goto *handlers[op];
			// clang-format off
	op_00: NEXT;
	op_01: c.bc = static_cast<uint16_t>(fetch16(c)); NEXT;
	op_02: write8<2>(c, c.bc, c.a); NEXT;
	op_03: step_on_bus<2>(c, c.bc); inc16(c.bc); NEXT;
	op_04: inc8<B>(c); NEXT;
	op_05: dec8<B>(c); NEXT;
	op_06: set8<B>(c, fetch8(c)); NEXT;
	op_07: rotate_a<0>(c); NEXT;
	op_08: write16<4, 0>(c, fetch16(c), static_cast<int>(c.sp)); NEXT;
	op_09: add_hl(c, c.bc); NEXT;
	op_0A: set8<A>(c, read8<2>(c, c.bc)); NEXT;
	op_0B: step_on_bus<2>(c, c.bc); dec16(c.bc); NEXT;
	op_0C: inc8<C>(c); NEXT;
	op_0D: dec8<C>(c); NEXT;
	op_0E: set8<C>(c, fetch8(c)); NEXT;
	op_0F: rotate_a<1>(c); NEXT;
	op_10: stop(c); NEXT;
	op_11: c.de = static_cast<uint16_t>(fetch16(c)); NEXT;
	op_12: write8<2>(c, c.de, c.a); NEXT;
	op_13: step_on_bus<2>(c, c.de); inc16(c.de); NEXT;
	op_14: inc8<D>(c); NEXT;
	op_15: dec8<D>(c); NEXT;
	op_16: set8<D>(c, fetch8(c)); NEXT;
	op_17: rotate_a<2>(c); NEXT;
	op_18: jr_if(c, true); NEXT;
	op_19: add_hl(c, c.de); NEXT;
	op_1A: set8<A>(c, read8<2>(c, c.de)); NEXT;
	op_1B: step_on_bus<2>(c, c.de); dec16(c.de); NEXT;
	op_1C: inc8<E>(c); NEXT;
	op_1D: dec8<E>(c); NEXT;
	op_1E: set8<E>(c, fetch8(c)); NEXT;
	op_1F: rotate_a<3>(c); NEXT;
	op_20: jr_if(c, cond<0>(c)); NEXT;
	op_21: c.hl = static_cast<uint16_t>(fetch16(c)); NEXT;
	op_22: write8<2>(c, hli(c), c.a); NEXT;
	op_23: step_on_bus<2>(c, c.hl); inc16(c.hl); NEXT;
	op_24: inc8<H>(c); NEXT;
	op_25: dec8<H>(c); NEXT;
	op_26: set8<H>(c, fetch8(c)); NEXT;
	op_27: daa(c); NEXT;
	op_28: jr_if(c, cond<1>(c)); NEXT;
	op_29: add_hl(c, c.hl); NEXT;
	op_2A: step_on_bus<2>(c, c.hl, OAM_BUG_READ_INC); set8<A>(c, read8<2>(c, hli(c))); NEXT;
	op_2B: step_on_bus<2>(c, c.hl); dec16(c.hl); NEXT;
	op_2C: inc8<L>(c); NEXT;
	op_2D: dec8<L>(c); NEXT;
	op_2E: set8<L>(c, fetch8(c)); NEXT;
	op_2F: set8<A>(c, ~c.a); set_f(c, c.f | NF | HF); NEXT;
	op_30: jr_if(c, cond<2>(c)); NEXT;
	op_31: c.sp = static_cast<uint16_t>(fetch16(c)); NEXT;
	op_32: write8<2>(c, hld(c), c.a); NEXT;
	op_33: step_on_bus<2>(c, c.sp); inc16(c.sp); NEXT;
	op_34: inc8<M>(c); NEXT;
	op_35: dec8<M>(c); NEXT;
	op_36: set8<M, 3>(c, fetch8(c)); NEXT;
	op_37: set_f(c, (c.f & ZF) | CF); NEXT;
	op_38: jr_if(c, cond<3>(c)); NEXT;
	op_39: add_hl(c, c.sp); NEXT;
	op_3A: step_on_bus<2>(c, c.hl, OAM_BUG_READ_INC); set8<A>(c, read8<2>(c, hld(c))); NEXT;
	op_3B: step_on_bus<2>(c, c.sp); dec16(c.sp); NEXT;
	op_3C: inc8<A>(c); NEXT;
	op_3D: dec8<A>(c); NEXT;
	op_3E: set8<A>(c, fetch8(c)); NEXT;
	op_3F: set_f(c, (c.f & ZF) | ((c.f & CF) ^ CF)); NEXT;
	op_40: ld_b_b(c); NEXT;
	op_41: ld8<B, C>(c); NEXT;
	op_42: ld8<B, D>(c); NEXT;
	op_43: ld8<B, E>(c); NEXT;
	op_44: ld8<B, H>(c); NEXT;
	op_45: ld8<B, L>(c); NEXT;
	op_46: ld8<B, M>(c); NEXT;
	op_47: ld8<B, A>(c); NEXT;
	op_48: ld8<C, B>(c); NEXT;
	op_49: ld8<C, C>(c); NEXT;
	op_4A: ld8<C, D>(c); NEXT;
	op_4B: ld8<C, E>(c); NEXT;
	op_4C: ld8<C, H>(c); NEXT;
	op_4D: ld8<C, L>(c); NEXT;
	op_4E: ld8<C, M>(c); NEXT;
	op_4F: ld8<C, A>(c); NEXT;
	op_50: ld8<D, B>(c); NEXT;
	op_51: ld8<D, C>(c); NEXT;
	op_52: ld8<D, D>(c); NEXT;
	op_53: ld8<D, E>(c); NEXT;
	op_54: ld8<D, H>(c); NEXT;
	op_55: ld8<D, L>(c); NEXT;
	op_56: ld8<D, M>(c); NEXT;
	op_57: ld8<D, A>(c); NEXT;
	op_58: ld8<E, B>(c); NEXT;
	op_59: ld8<E, C>(c); NEXT;
	op_5A: ld8<E, D>(c); NEXT;
	op_5B: ld8<E, E>(c); NEXT;
	op_5C: ld8<E, H>(c); NEXT;
	op_5D: ld8<E, L>(c); NEXT;
	op_5E: ld8<E, M>(c); NEXT;
	op_5F: ld8<E, A>(c); NEXT;
	op_60: ld8<H, B>(c); NEXT;
	op_61: ld8<H, C>(c); NEXT;
	op_62: ld8<H, D>(c); NEXT;
	op_63: ld8<H, E>(c); NEXT;
	op_64: ld8<H, H>(c); NEXT;
	op_65: ld8<H, L>(c); NEXT;
	op_66: ld8<H, M>(c); NEXT;
	op_67: ld8<H, A>(c); NEXT;
	op_68: ld8<L, B>(c); NEXT;
	op_69: ld8<L, C>(c); NEXT;
	op_6A: ld8<L, D>(c); NEXT;
	op_6B: ld8<L, E>(c); NEXT;
	op_6C: ld8<L, H>(c); NEXT;
	op_6D: ld8<L, L>(c); NEXT;
	op_6E: ld8<L, M>(c); NEXT;
	op_6F: ld8<L, A>(c); NEXT;
	op_70: ld8<M, B>(c); NEXT;
	op_71: ld8<M, C>(c); NEXT;
	op_72: ld8<M, D>(c); NEXT;
	op_73: ld8<M, E>(c); NEXT;
	op_74: ld8<M, H>(c); NEXT;
	op_75: ld8<M, L>(c); NEXT;
	op_76: halt(c); NEXT;
	op_77: ld8<M, A>(c); NEXT;
	op_78: ld8<A, B>(c); NEXT;
	op_79: ld8<A, C>(c); NEXT;
	op_7A: ld8<A, D>(c); NEXT;
	op_7B: ld8<A, E>(c); NEXT;
	op_7C: ld8<A, H>(c); NEXT;
	op_7D: ld8<A, L>(c); NEXT;
	op_7E: ld8<A, M>(c); NEXT;
	op_7F: ld8<A, A>(c); NEXT;
	op_80: alu<0>(c, get8<B>(c)); NEXT;
	op_81: alu<0>(c, get8<C>(c)); NEXT;
	op_82: alu<0>(c, get8<D>(c)); NEXT;
	op_83: alu<0>(c, get8<E>(c)); NEXT;
	op_84: alu<0>(c, get8<H>(c)); NEXT;
	op_85: alu<0>(c, get8<L>(c)); NEXT;
	op_86: alu<0>(c, get8<M>(c)); NEXT;
	op_87: alu<0>(c, get8<A>(c)); NEXT;
	op_88: alu<1>(c, get8<B>(c)); NEXT;
	op_89: alu<1>(c, get8<C>(c)); NEXT;
	op_8A: alu<1>(c, get8<D>(c)); NEXT;
	op_8B: alu<1>(c, get8<E>(c)); NEXT;
	op_8C: alu<1>(c, get8<H>(c)); NEXT;
	op_8D: alu<1>(c, get8<L>(c)); NEXT;
	op_8E: alu<1>(c, get8<M>(c)); NEXT;
	op_8F: alu<1>(c, get8<A>(c)); NEXT;
	op_90: alu<2>(c, get8<B>(c)); NEXT;
	op_91: alu<2>(c, get8<C>(c)); NEXT;
	op_92: alu<2>(c, get8<D>(c)); NEXT;
	op_93: alu<2>(c, get8<E>(c)); NEXT;
	op_94: alu<2>(c, get8<H>(c)); NEXT;
	op_95: alu<2>(c, get8<L>(c)); NEXT;
	op_96: alu<2>(c, get8<M>(c)); NEXT;
	op_97: alu<2>(c, get8<A>(c)); NEXT;
	op_98: alu<3>(c, get8<B>(c)); NEXT;
	op_99: alu<3>(c, get8<C>(c)); NEXT;
	op_9A: alu<3>(c, get8<D>(c)); NEXT;
	op_9B: alu<3>(c, get8<E>(c)); NEXT;
	op_9C: alu<3>(c, get8<H>(c)); NEXT;
	op_9D: alu<3>(c, get8<L>(c)); NEXT;
	op_9E: alu<3>(c, get8<M>(c)); NEXT;
	op_9F: alu<3>(c, get8<A>(c)); NEXT;
	op_A0: alu<4>(c, get8<B>(c)); NEXT;
	op_A1: alu<4>(c, get8<C>(c)); NEXT;
	op_A2: alu<4>(c, get8<D>(c)); NEXT;
	op_A3: alu<4>(c, get8<E>(c)); NEXT;
	op_A4: alu<4>(c, get8<H>(c)); NEXT;
	op_A5: alu<4>(c, get8<L>(c)); NEXT;
	op_A6: alu<4>(c, get8<M>(c)); NEXT;
	op_A7: alu<4>(c, get8<A>(c)); NEXT;
	op_A8: alu<5>(c, get8<B>(c)); NEXT;
	op_A9: alu<5>(c, get8<C>(c)); NEXT;
	op_AA: alu<5>(c, get8<D>(c)); NEXT;
	op_AB: alu<5>(c, get8<E>(c)); NEXT;
	op_AC: alu<5>(c, get8<H>(c)); NEXT;
	op_AD: alu<5>(c, get8<L>(c)); NEXT;
	op_AE: alu<5>(c, get8<M>(c)); NEXT;
	op_AF: alu<5>(c, get8<A>(c)); NEXT;
	op_B0: alu<6>(c, get8<B>(c)); NEXT;
	op_B1: alu<6>(c, get8<C>(c)); NEXT;
	op_B2: alu<6>(c, get8<D>(c)); NEXT;
	op_B3: alu<6>(c, get8<E>(c)); NEXT;
	op_B4: alu<6>(c, get8<H>(c)); NEXT;
	op_B5: alu<6>(c, get8<L>(c)); NEXT;
	op_B6: alu<6>(c, get8<M>(c)); NEXT;
	op_B7: alu<6>(c, get8<A>(c)); NEXT;
	op_B8: alu<7>(c, get8<B>(c)); NEXT;
	op_B9: alu<7>(c, get8<C>(c)); NEXT;
	op_BA: alu<7>(c, get8<D>(c)); NEXT;
	op_BB: alu<7>(c, get8<E>(c)); NEXT;
	op_BC: alu<7>(c, get8<H>(c)); NEXT;
	op_BD: alu<7>(c, get8<L>(c)); NEXT;
	op_BE: alu<7>(c, get8<M>(c)); NEXT;
	op_BF: alu<7>(c, get8<A>(c)); NEXT;
	op_C0: ret_if(c, cond<0>(c)); NEXT;
	op_C1: c.bc = static_cast<uint16_t>(pop<2>(c)); NEXT;
	op_C2: jp_if(c, cond<0>(c)); NEXT;
	op_C3: jp_if(c, true); NEXT;
	op_C4: call_if(c, cond<0>(c)); NEXT;
	op_C5: push<3>(c, c.bc); NEXT;
	op_C6: alu<0>(c, fetch8(c)); NEXT;
	op_C7: rst(c, 0x00); NEXT;
	op_C8: ret_if(c, cond<1>(c)); NEXT;
	op_C9: ret(c); NEXT;
	op_CA: jp_if(c, cond<1>(c)); NEXT;
	op_CB: cb_exec(c, fetch8(c)); NEXT;
	op_CC: call_if(c, cond<1>(c)); NEXT;
	op_CD: call_if(c, true); NEXT;
	op_CE: alu<1>(c, fetch8(c)); NEXT;
	op_CF: rst(c, 0x08); NEXT;
	op_D0: ret_if(c, cond<2>(c)); NEXT;
	op_D1: c.de = static_cast<uint16_t>(pop<2>(c)); NEXT;
	op_D2: jp_if(c, cond<2>(c)); NEXT;
	op_D3: invalid_opcode(c, 0xD3);
	op_D4: call_if(c, cond<2>(c)); NEXT;
	op_D5: push<3>(c, c.de); NEXT;
	op_D6: alu<2>(c, fetch8(c)); NEXT;
	op_D7: rst(c, 0x10); NEXT;
	op_D8: ret_if(c, cond<3>(c)); NEXT;
	op_D9: ret(c); cpu.IME = cpu.ima = 1; recheck(c); NEXT;
	op_DA: jp_if(c, cond<3>(c)); NEXT;
	op_DB: invalid_opcode(c, 0xDB);
	op_DC: call_if(c, cond<3>(c)); NEXT;
	op_DD: invalid_opcode(c, 0xDD);
	op_DE: alu<3>(c, fetch8(c)); NEXT;
	op_DF: rst(c, 0x18); NEXT;
	op_E0: write_high<3>(c, fetch8(c), c.a); NEXT;
	op_E1: c.hl = static_cast<uint16_t>(pop<2>(c)); NEXT;
	op_E2: write_high<2>(c, lo(c.bc), c.a); NEXT;
	op_E3: invalid_opcode(c, 0xE3);
	op_E4: invalid_opcode(c, 0xE4);
	op_E5: push<3>(c, c.hl); NEXT;
	op_E6: alu<4>(c, fetch8(c)); NEXT;
	op_E7: rst(c, 0x20); NEXT;
	op_E8: c.sp = static_cast<uint16_t>(sp_plus(c, fetch8(c))); NEXT;
	op_E9: jump(c, c.hl); NEXT;
	op_EA: write8<4>(c, fetch16(c), c.a); NEXT;
	op_EB: invalid_opcode(c, 0xEB);
	op_EC: invalid_opcode(c, 0xEC);
	op_ED: invalid_opcode(c, 0xED);
	op_EE: alu<5>(c, fetch8(c)); NEXT;
	op_EF: rst(c, 0x28); NEXT;
	op_F0: set8<A>(c, read_high<3>(c, fetch8(c))); NEXT;
	op_F1: pop_af(c); NEXT;
	op_F2: set8<A>(c, read_high<2>(c, lo(c.bc))); NEXT;
	op_F3: cpu.IME = cpu.ima = cpu.halt = 0; NEXT;
	op_F4: invalid_opcode(c, 0xF4);
	op_F5: push<3>(c, c.a << 8 | c.f); NEXT;
	op_F6: alu<6>(c, fetch8(c)); NEXT;
	op_F7: rst(c, 0x30); NEXT;
	op_F8: c.hl = static_cast<uint16_t>(sp_plus(c, fetch8(c))); NEXT;
	op_F9: c.sp = c.hl; NEXT;
	op_FA: set8<A>(c, read8<4>(c, fetch16(c))); NEXT;
	op_FB: cpu.ima = 1; recheck(c); NEXT;
	op_FC: invalid_opcode(c, 0xFC);
	op_FD: invalid_opcode(c, 0xFD);
	op_FE: alu<7>(c, fetch8(c)); NEXT;
	op_FF: rst(c, 0x38); NEXT;
			// clang-format on
		stretch_end:
			if (c.count + c.held > 0)
				goto stretch;
		}
		slice.count = c.count + c.held;
		flush();
		if (slice.left <= 0) {
			if (!renew()) {
				sync_out(c);
				return false;
			}
			c.count = -1; // the core's count agrees with the slice's 0
			c.held = 1;
		}
		if (cpu.halt) {
			sync_out(c);
			return true;
		}
	}
}
#undef NEXT

// Executes instructions for `budget` time units, and on in the frame
// loop's wait for VBlank (see renew). Idle skipping while halted stays out
// of run, so that a halted processor costs little.
void emulate(int budget)
{
	start_budget(budget);
	slice.added = 0;
	for (;;) {
		if (cpu.halt) {
			int n = cpu_idle(slice.left, slice.frame_wait);
			if (n) {
				slice.left -= n;
				if (slice.left <= 0 && !renew())
					return;
				continue;
			}
		}
		if (!run())
			return;
	}
}

} // namespace
} // namespace sm83

int cpu_emulate(int budget, bool to_vblank)
{
	using sm83::slice;
	slice.frame_wait = to_vblank;
	sm83::emulate(budget);
	return budget + slice.added - slice.left;
}
