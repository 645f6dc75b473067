// The single way out for unrecoverable errors.
#pragma once

// Prints the message on standard error and exits with status 1. A harness
// that must survive fatal errors (a fuzzer) sets die_hook: it receives the
// formatted message and should not return (longjmp out); if it does, die
// goes on as without it.
extern void (*die_hook)(const char *message);
[[noreturn]] void die(const char *format, ...);
// A one-line error that does not end the program: on standard error, and on
// screen as a message. A runner for which it ends the run (vespar-headless)
// sets warn_hook: it receives the message in place of standard error.
[[gnu::format(printf, 1, 2)]] void warn(const char *format, ...);
extern void (*warn_hook)(const char *message);
// True once die has begun ending the program (for exit handlers that must
// tell its exits from a library's).
bool die_begun();
