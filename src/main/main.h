// The program driver: fatal errors and the emulation loop.
#pragma once

struct rcvar;

// die.cpp
[[noreturn]] void die(const char *format, ...);

// emu.cpp
extern rcvar emu_exports[];
void emu_reset();
// Steps of emu_run, for runners that count frames themselves: emu_start
// once, then emu_frame for each frame.
void emu_start();
void emu_frame();
[[noreturn]] void emu_run();
void doevents();

// startup.cpp: the whole program behind main(), so that tests can link it
// with the headless platform.
int vespar_main(int argc, char **argv);

// signals.cpp: ends the program at a safe point when a deferred signal arrived.
void signal_checkpoint();
