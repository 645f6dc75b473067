// The processor: registers, execution, time advance and the trace.
#pragma once

#include <cstdint>

struct rcvar;

// Time unit: two periods of the 4,194,304 Hz master clock. A machine cycle
// is 2 units at normal speed and 1 at double speed.
struct cpu_state {
	uint16_t PC;
	uint16_t SP;
	uint16_t BC; // B high, C low
	uint16_t DE;
	uint16_t HL;
	uint16_t AF;  // A high, F low: Z 0x80, N 0x40, H 0x20, C 0x10
	int32_t IME;  // interrupt master enable, tested before each instruction
	int32_t ima;  // value IME takes at the start of the next instruction
	int32_t spd;  // double speed active
	int32_t halt; // HALT executed and not yet ended
	int32_t div;  // low byte of the divider counter (DIV is its high byte)
	int32_t lcdc; // units until the LCD controller's next event
	int32_t snd;  // units the sound unit has not produced yet
	// Clocks until TIMA, at 0x00 after an overflow, takes TMA; -1 while the
	// machine cycle of that reload lasts.
	int32_t reload;
};

extern cpu_state cpu;

// cpu_reset.cpp
void cpu_reset();
// cpu_timers.cpp: the running call's time slice as a fresh process has it.
void cpu_fresh_slice();

// cpu_exec.cpp: runs for at least `budget` time units and returns the units
// run. With `to_vblank`, for the frame loop's wait for VBlank: while LY
// shows lines 1-143 it goes on as further calls with the budget to the LCD
// controller's next event would, and a halt may idle across the events
// that cannot end it. Out of lockstep with a link partner it may stop
// short of the budget, where it must hear from the partner
// (serial.stalled); the units not run are owed.
int cpu_emulate(int budget, bool to_vblank = false);

// cpu_timers.cpp: the idle step of a halted processor (0 when not halted);
// writes of DIV, TIMA, TMA and TAC, with the clocks up to date.
int cpu_idle(int max, bool to_vblank = false);
void timer_write(int r, int v);

// trace.cpp
extern int debug_trace;
extern rcvar trace_exports[];
void debug_disassemble(int addr, int count);
