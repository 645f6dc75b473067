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
	if (!slice.frame_wait || serial.stalled || !lcd_mid_frame())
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
	start_run(c, slice.count);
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
// sharing one jump back to a loop. NEXT is that ending; `self`, the
// handler's own opcode, makes its count a constant.
#define NEXT                                                                                       \
	do {                                                                                       \
		c.count -= op_counts[self];                                                        \
		if (c.count < 0)                                                                   \
			goto stretch_end;                                                          \
		op = fetch8(c);                                                                    \
		goto *handlers[op];                                                                \
	} while (0)
// Every opcode's handler, in opcode order: the run loop's labels, its jump
// table and the check of their order are all made from this one list.
// Each handler ends with NEXT, or does not return.
// clang-format off
#define SM83_OPCODES(X)                                                   \
	X(00, NEXT)                                                       \
	X(01, c.bc = static_cast<uint16_t>(fetch16(c)); NEXT)             \
	X(02, write8<2>(c, c.bc, c.a); NEXT)                              \
	X(03, step_on_bus<2>(c, c.bc); inc16(c.bc); NEXT)                 \
	X(04, inc8<B>(c); NEXT)                                           \
	X(05, dec8<B>(c); NEXT)                                           \
	X(06, set8<B>(c, fetch8(c)); NEXT)                                \
	X(07, rotate_a<0>(c); NEXT)                                       \
	X(08, write16<4, 0>(c, fetch16(c), static_cast<int>(c.sp)); NEXT) \
	X(09, add_hl(c, c.bc); NEXT)                                      \
	X(0A, set8<A>(c, read8<2>(c, c.bc)); NEXT)                        \
	X(0B, step_on_bus<2>(c, c.bc); dec16(c.bc); NEXT)                 \
	X(0C, inc8<C>(c); NEXT)                                           \
	X(0D, dec8<C>(c); NEXT)                                           \
	X(0E, set8<C>(c, fetch8(c)); NEXT)                                \
	X(0F, rotate_a<1>(c); NEXT)                                       \
	X(10, stop(c); NEXT)                                              \
	X(11, c.de = static_cast<uint16_t>(fetch16(c)); NEXT)             \
	X(12, write8<2>(c, c.de, c.a); NEXT)                              \
	X(13, step_on_bus<2>(c, c.de); inc16(c.de); NEXT)                 \
	X(14, inc8<D>(c); NEXT)                                           \
	X(15, dec8<D>(c); NEXT)                                           \
	X(16, set8<D>(c, fetch8(c)); NEXT)                                \
	X(17, rotate_a<2>(c); NEXT)                                       \
	X(18, jr_if(c, true); NEXT)                                       \
	X(19, add_hl(c, c.de); NEXT)                                      \
	X(1A, set8<A>(c, read8<2>(c, c.de)); NEXT)                        \
	X(1B, step_on_bus<2>(c, c.de); dec16(c.de); NEXT)                 \
	X(1C, inc8<E>(c); NEXT)                                           \
	X(1D, dec8<E>(c); NEXT)                                           \
	X(1E, set8<E>(c, fetch8(c)); NEXT)                                \
	X(1F, rotate_a<3>(c); NEXT)                                       \
	X(20, jr_if(c, cond<0>(c)); NEXT)                                 \
	X(21, c.hl = static_cast<uint16_t>(fetch16(c)); NEXT)             \
	X(22, write8<2>(c, hli(c), c.a); NEXT)                            \
	X(23, step_on_bus<2>(c, c.hl); inc16(c.hl); NEXT)                 \
	X(24, inc8<H>(c); NEXT)                                           \
	X(25, dec8<H>(c); NEXT)                                           \
	X(26, set8<H>(c, fetch8(c)); NEXT)                                \
	X(27, daa(c); NEXT)                                               \
	X(28, jr_if(c, cond<1>(c)); NEXT)                                 \
	X(29, add_hl(c, c.hl); NEXT)                                      \
	X(2A, set8<A>(c, read8_stepping<2>(c, hli(c))); NEXT)             \
	X(2B, step_on_bus<2>(c, c.hl); dec16(c.hl); NEXT)                 \
	X(2C, inc8<L>(c); NEXT)                                           \
	X(2D, dec8<L>(c); NEXT)                                           \
	X(2E, set8<L>(c, fetch8(c)); NEXT)                                \
	X(2F, set8<A>(c, ~c.a); set_f(c, c.f | NF | HF); NEXT)            \
	X(30, jr_if(c, cond<2>(c)); NEXT)                                 \
	X(31, c.sp = static_cast<uint16_t>(fetch16(c)); NEXT)             \
	X(32, write8<2>(c, hld(c), c.a); NEXT)                            \
	X(33, step_on_bus<2>(c, c.sp); inc16(c.sp); NEXT)                 \
	X(34, inc8<M>(c); NEXT)                                           \
	X(35, dec8<M>(c); NEXT)                                           \
	X(36, set8<M, 3>(c, fetch8(c)); NEXT)                             \
	X(37, set_f(c, (c.f & ZF) | CF); NEXT)                            \
	X(38, jr_if(c, cond<3>(c)); NEXT)                                 \
	X(39, add_hl(c, c.sp); NEXT)                                      \
	X(3A, set8<A>(c, read8_stepping<2>(c, hld(c))); NEXT)             \
	X(3B, step_on_bus<2>(c, c.sp); dec16(c.sp); NEXT)                 \
	X(3C, inc8<A>(c); NEXT)                                           \
	X(3D, dec8<A>(c); NEXT)                                           \
	X(3E, set8<A>(c, fetch8(c)); NEXT)                                \
	X(3F, set_f(c, (c.f & ZF) | ((c.f & CF) ^ CF)); NEXT)             \
	X(40, ld_b_b(c); NEXT)                                            \
	X(41, ld8<B, C>(c); NEXT)                                         \
	X(42, ld8<B, D>(c); NEXT)                                         \
	X(43, ld8<B, E>(c); NEXT)                                         \
	X(44, ld8<B, H>(c); NEXT)                                         \
	X(45, ld8<B, L>(c); NEXT)                                         \
	X(46, ld8<B, M>(c); NEXT)                                         \
	X(47, ld8<B, A>(c); NEXT)                                         \
	X(48, ld8<C, B>(c); NEXT)                                         \
	X(49, ld8<C, C>(c); NEXT)                                         \
	X(4A, ld8<C, D>(c); NEXT)                                         \
	X(4B, ld8<C, E>(c); NEXT)                                         \
	X(4C, ld8<C, H>(c); NEXT)                                         \
	X(4D, ld8<C, L>(c); NEXT)                                         \
	X(4E, ld8<C, M>(c); NEXT)                                         \
	X(4F, ld8<C, A>(c); NEXT)                                         \
	X(50, ld8<D, B>(c); NEXT)                                         \
	X(51, ld8<D, C>(c); NEXT)                                         \
	X(52, ld8<D, D>(c); NEXT)                                         \
	X(53, ld8<D, E>(c); NEXT)                                         \
	X(54, ld8<D, H>(c); NEXT)                                         \
	X(55, ld8<D, L>(c); NEXT)                                         \
	X(56, ld8<D, M>(c); NEXT)                                         \
	X(57, ld8<D, A>(c); NEXT)                                         \
	X(58, ld8<E, B>(c); NEXT)                                         \
	X(59, ld8<E, C>(c); NEXT)                                         \
	X(5A, ld8<E, D>(c); NEXT)                                         \
	X(5B, ld8<E, E>(c); NEXT)                                         \
	X(5C, ld8<E, H>(c); NEXT)                                         \
	X(5D, ld8<E, L>(c); NEXT)                                         \
	X(5E, ld8<E, M>(c); NEXT)                                         \
	X(5F, ld8<E, A>(c); NEXT)                                         \
	X(60, ld8<H, B>(c); NEXT)                                         \
	X(61, ld8<H, C>(c); NEXT)                                         \
	X(62, ld8<H, D>(c); NEXT)                                         \
	X(63, ld8<H, E>(c); NEXT)                                         \
	X(64, ld8<H, H>(c); NEXT)                                         \
	X(65, ld8<H, L>(c); NEXT)                                         \
	X(66, ld8<H, M>(c); NEXT)                                         \
	X(67, ld8<H, A>(c); NEXT)                                         \
	X(68, ld8<L, B>(c); NEXT)                                         \
	X(69, ld8<L, C>(c); NEXT)                                         \
	X(6A, ld8<L, D>(c); NEXT)                                         \
	X(6B, ld8<L, E>(c); NEXT)                                         \
	X(6C, ld8<L, H>(c); NEXT)                                         \
	X(6D, ld8<L, L>(c); NEXT)                                         \
	X(6E, ld8<L, M>(c); NEXT)                                         \
	X(6F, ld8<L, A>(c); NEXT)                                         \
	X(70, ld8<M, B>(c); NEXT)                                         \
	X(71, ld8<M, C>(c); NEXT)                                         \
	X(72, ld8<M, D>(c); NEXT)                                         \
	X(73, ld8<M, E>(c); NEXT)                                         \
	X(74, ld8<M, H>(c); NEXT)                                         \
	X(75, ld8<M, L>(c); NEXT)                                         \
	X(76, halt(c); NEXT)                                              \
	X(77, ld8<M, A>(c); NEXT)                                         \
	X(78, ld8<A, B>(c); NEXT)                                         \
	X(79, ld8<A, C>(c); NEXT)                                         \
	X(7A, ld8<A, D>(c); NEXT)                                         \
	X(7B, ld8<A, E>(c); NEXT)                                         \
	X(7C, ld8<A, H>(c); NEXT)                                         \
	X(7D, ld8<A, L>(c); NEXT)                                         \
	X(7E, ld8<A, M>(c); NEXT)                                         \
	X(7F, ld8<A, A>(c); NEXT)                                         \
	X(80, alu<0>(c, get8<B>(c)); NEXT)                                \
	X(81, alu<0>(c, get8<C>(c)); NEXT)                                \
	X(82, alu<0>(c, get8<D>(c)); NEXT)                                \
	X(83, alu<0>(c, get8<E>(c)); NEXT)                                \
	X(84, alu<0>(c, get8<H>(c)); NEXT)                                \
	X(85, alu<0>(c, get8<L>(c)); NEXT)                                \
	X(86, alu<0>(c, get8<M>(c)); NEXT)                                \
	X(87, alu<0>(c, get8<A>(c)); NEXT)                                \
	X(88, alu<1>(c, get8<B>(c)); NEXT)                                \
	X(89, alu<1>(c, get8<C>(c)); NEXT)                                \
	X(8A, alu<1>(c, get8<D>(c)); NEXT)                                \
	X(8B, alu<1>(c, get8<E>(c)); NEXT)                                \
	X(8C, alu<1>(c, get8<H>(c)); NEXT)                                \
	X(8D, alu<1>(c, get8<L>(c)); NEXT)                                \
	X(8E, alu<1>(c, get8<M>(c)); NEXT)                                \
	X(8F, alu<1>(c, get8<A>(c)); NEXT)                                \
	X(90, alu<2>(c, get8<B>(c)); NEXT)                                \
	X(91, alu<2>(c, get8<C>(c)); NEXT)                                \
	X(92, alu<2>(c, get8<D>(c)); NEXT)                                \
	X(93, alu<2>(c, get8<E>(c)); NEXT)                                \
	X(94, alu<2>(c, get8<H>(c)); NEXT)                                \
	X(95, alu<2>(c, get8<L>(c)); NEXT)                                \
	X(96, alu<2>(c, get8<M>(c)); NEXT)                                \
	X(97, alu<2>(c, get8<A>(c)); NEXT)                                \
	X(98, alu<3>(c, get8<B>(c)); NEXT)                                \
	X(99, alu<3>(c, get8<C>(c)); NEXT)                                \
	X(9A, alu<3>(c, get8<D>(c)); NEXT)                                \
	X(9B, alu<3>(c, get8<E>(c)); NEXT)                                \
	X(9C, alu<3>(c, get8<H>(c)); NEXT)                                \
	X(9D, alu<3>(c, get8<L>(c)); NEXT)                                \
	X(9E, alu<3>(c, get8<M>(c)); NEXT)                                \
	X(9F, alu<3>(c, get8<A>(c)); NEXT)                                \
	X(A0, alu<4>(c, get8<B>(c)); NEXT)                                \
	X(A1, alu<4>(c, get8<C>(c)); NEXT)                                \
	X(A2, alu<4>(c, get8<D>(c)); NEXT)                                \
	X(A3, alu<4>(c, get8<E>(c)); NEXT)                                \
	X(A4, alu<4>(c, get8<H>(c)); NEXT)                                \
	X(A5, alu<4>(c, get8<L>(c)); NEXT)                                \
	X(A6, alu<4>(c, get8<M>(c)); NEXT)                                \
	X(A7, alu<4>(c, get8<A>(c)); NEXT)                                \
	X(A8, alu<5>(c, get8<B>(c)); NEXT)                                \
	X(A9, alu<5>(c, get8<C>(c)); NEXT)                                \
	X(AA, alu<5>(c, get8<D>(c)); NEXT)                                \
	X(AB, alu<5>(c, get8<E>(c)); NEXT)                                \
	X(AC, alu<5>(c, get8<H>(c)); NEXT)                                \
	X(AD, alu<5>(c, get8<L>(c)); NEXT)                                \
	X(AE, alu<5>(c, get8<M>(c)); NEXT)                                \
	X(AF, alu<5>(c, get8<A>(c)); NEXT)                                \
	X(B0, alu<6>(c, get8<B>(c)); NEXT)                                \
	X(B1, alu<6>(c, get8<C>(c)); NEXT)                                \
	X(B2, alu<6>(c, get8<D>(c)); NEXT)                                \
	X(B3, alu<6>(c, get8<E>(c)); NEXT)                                \
	X(B4, alu<6>(c, get8<H>(c)); NEXT)                                \
	X(B5, alu<6>(c, get8<L>(c)); NEXT)                                \
	X(B6, alu<6>(c, get8<M>(c)); NEXT)                                \
	X(B7, alu<6>(c, get8<A>(c)); NEXT)                                \
	X(B8, alu<7>(c, get8<B>(c)); NEXT)                                \
	X(B9, alu<7>(c, get8<C>(c)); NEXT)                                \
	X(BA, alu<7>(c, get8<D>(c)); NEXT)                                \
	X(BB, alu<7>(c, get8<E>(c)); NEXT)                                \
	X(BC, alu<7>(c, get8<H>(c)); NEXT)                                \
	X(BD, alu<7>(c, get8<L>(c)); NEXT)                                \
	X(BE, alu<7>(c, get8<M>(c)); NEXT)                                \
	X(BF, alu<7>(c, get8<A>(c)); NEXT)                                \
	X(C0, ret_if(c, cond<0>(c)); NEXT)                                \
	X(C1, c.bc = static_cast<uint16_t>(pop<2>(c)); NEXT)              \
	X(C2, jp_if(c, cond<0>(c)); NEXT)                                 \
	X(C3, jp_if(c, true); NEXT)                                       \
	X(C4, call_if(c, cond<0>(c)); NEXT)                               \
	X(C5, push<3>(c, c.bc); NEXT)                                     \
	X(C6, alu<0>(c, fetch8(c)); NEXT)                                 \
	X(C7, rst(c, 0x00); NEXT)                                         \
	X(C8, ret_if(c, cond<1>(c)); NEXT)                                \
	X(C9, ret(c); NEXT)                                               \
	X(CA, jp_if(c, cond<1>(c)); NEXT)                                 \
	X(CB, cb_exec(c, fetch8(c)); NEXT)                                \
	X(CC, call_if(c, cond<1>(c)); NEXT)                               \
	X(CD, call_if(c, true); NEXT)                                     \
	X(CE, alu<1>(c, fetch8(c)); NEXT)                                 \
	X(CF, rst(c, 0x08); NEXT)                                         \
	X(D0, ret_if(c, cond<2>(c)); NEXT)                                \
	X(D1, c.de = static_cast<uint16_t>(pop<2>(c)); NEXT)              \
	X(D2, jp_if(c, cond<2>(c)); NEXT)                                 \
	X(D3, invalid_opcode(c, 0xD3))                                    \
	X(D4, call_if(c, cond<2>(c)); NEXT)                               \
	X(D5, push<3>(c, c.de); NEXT)                                     \
	X(D6, alu<2>(c, fetch8(c)); NEXT)                                 \
	X(D7, rst(c, 0x10); NEXT)                                         \
	X(D8, ret_if(c, cond<3>(c)); NEXT)                                \
	X(D9, ret(c); cpu.IME = cpu.ima = 1; recheck(c); NEXT)            \
	X(DA, jp_if(c, cond<3>(c)); NEXT)                                 \
	X(DB, invalid_opcode(c, 0xDB))                                    \
	X(DC, call_if(c, cond<3>(c)); NEXT)                               \
	X(DD, invalid_opcode(c, 0xDD))                                    \
	X(DE, alu<3>(c, fetch8(c)); NEXT)                                 \
	X(DF, rst(c, 0x18); NEXT)                                         \
	X(E0, write_high<3>(c, fetch8(c), c.a); NEXT)                     \
	X(E1, c.hl = static_cast<uint16_t>(pop<2>(c)); NEXT)              \
	X(E2, write_high<2>(c, lo(c.bc), c.a); NEXT)                      \
	X(E3, invalid_opcode(c, 0xE3))                                    \
	X(E4, invalid_opcode(c, 0xE4))                                    \
	X(E5, push<3>(c, c.hl); NEXT)                                     \
	X(E6, alu<4>(c, fetch8(c)); NEXT)                                 \
	X(E7, rst(c, 0x20); NEXT)                                         \
	X(E8, c.sp = static_cast<uint16_t>(sp_plus(c, fetch8(c))); NEXT)  \
	X(E9, jump(c, c.hl); NEXT)                                        \
	X(EA, write8<4>(c, fetch16(c), c.a); NEXT)                        \
	X(EB, invalid_opcode(c, 0xEB))                                    \
	X(EC, invalid_opcode(c, 0xEC))                                    \
	X(ED, invalid_opcode(c, 0xED))                                    \
	X(EE, alu<5>(c, fetch8(c)); NEXT)                                 \
	X(EF, rst(c, 0x28); NEXT)                                         \
	X(F0, set8<A>(c, read_high<3>(c, fetch8(c))); NEXT)               \
	X(F1, pop_af(c); NEXT)                                            \
	X(F2, set8<A>(c, read_high<2>(c, lo(c.bc))); NEXT)                \
	X(F3, cpu.IME = cpu.ima = cpu.halt = 0; NEXT)                     \
	X(F4, invalid_opcode(c, 0xF4))                                    \
	X(F5, push<3>(c, c.a << 8 | c.f); NEXT)                           \
	X(F6, alu<6>(c, fetch8(c)); NEXT)                                 \
	X(F7, rst(c, 0x30); NEXT)                                         \
	X(F8, c.hl = static_cast<uint16_t>(sp_plus(c, fetch8(c))); NEXT)  \
	X(F9, c.sp = c.hl; NEXT)                                          \
	X(FA, set8<A>(c, read8<4>(c, fetch16(c))); NEXT)                  \
	X(FB, cpu.ima = 1; recheck(c); NEXT)                              \
	X(FC, invalid_opcode(c, 0xFC))                                    \
	X(FD, invalid_opcode(c, 0xFD))                                    \
	X(FE, alu<7>(c, fetch8(c)); NEXT)                                 \
	X(FF, rst(c, 0x38); NEXT)
// clang-format on
#define SM83_LABEL(n, ...)                                                                         \
	op_##n:                                                                                    \
	{                                                                                          \
		[[maybe_unused]] constexpr unsigned self = 0x##n;                                  \
		__VA_ARGS__;                                                                       \
	}
#define SM83_ADDRESS(n, ...) &&op_##n,
#define SM83_NUMBER(n, ...) 0x##n,

[[gnu::flatten]] bool run()
{
	static const void *const handlers[] = {SM83_OPCODES(SM83_ADDRESS)};
	static_assert(std::size(handlers) == 256);
	static_assert([] {
		constexpr int numbers[] = {SM83_OPCODES(SM83_NUMBER)};
		for (int i = 0; i < 256; i++)
			if (numbers[i] != i)
				return false;
		return true;
	}());
	core c = core_load();
	unsigned op;
	for (;;) {
		before_run(c);
		{
		stretch:
			prefetch(c);
			op = fetch8(c);
			goto *handlers[op];
			SM83_OPCODES(SM83_LABEL)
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
			start_run(c, 0); // the slice's new run, of 0 counts so far
		}
		if (cpu.halt) {
			sync_out(c);
			return true;
		}
	}
}
#undef NEXT
#undef SM83_LABEL
#undef SM83_ADDRESS
#undef SM83_NUMBER
#undef SM83_OPCODES

// Executes instructions for `budget` time units, and on in the frame
// loop's wait for VBlank (see renew). Idle skipping while halted stays out
// of run, so that a halted processor costs little.
void emulate(int budget)
{
	start_budget(budget);
	slice.added = 0;
	for (;;) {
		if (serial.yields && serial_stops()) {
			serial.stalled = 1;
			return;
		}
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
	serial.stalled = 0;
	sm83::emulate(budget);
	slice.left += slice.owed;
	slice.owed = 0;
	return budget + slice.added - slice.left;
}
