// The program driver: fatal errors and the emulation loop.
#pragma once

struct rcvar;

// die.cpp
[[noreturn]] void die(const char *format, ...);

// emu.cpp
extern rcvar emu_exports[];
void emu_reset();
void emu_frame();
[[noreturn]] void emu_run();
void doevents();
