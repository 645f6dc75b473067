// The command language: variables, commands, key bindings, rc files.
#pragma once

#include "rc/rcvar.h"

#include <cstdint>

// vars.cpp
// String variables own their text: a set stores a strdup() copy and frees
// the previous one with free(). A module that gives one of its own string
// variables a value must store a malloc'd copy too, never a literal.
// Integers and vectors are read with my_atoi (0x hex, 0 octal, -decimal,
// 32-bit wrap-around). Booleans take a non-zero number or y/t as true, 0/n/f
// as false, anything else is rejected; no value at all means true.
void init_exports();
int rc_exportvars(const rcvar *table);
void show_exports();
int rc_setvar(const char *name, int count, char **values);
int rc_setvar_n(int index, int count, char **values);
// The same with the values as one text, commas separating vector elements
// (as vespar-headless's --set and the libretro core's options give them).
int rc_setvar_list(const char *name, const char *list);
int rc_getint(const char *name);
const char *rc_getstr(const char *name);
int32_t *rc_getvec(const char *name);
int32_t my_atoi(const char *text);

// command.cpp
// One built-in command: the handler gets the word count and the words, the
// command word first and a null entry after the last.
struct rccmd {
	const char *name;
	int (*func)(int argc, char **argv);
};

extern const rccmd rccmds[];
// "quit" ends the program with status 0, unless a runner that decides its
// own status sets this: it is called instead and should not return.
extern void (*rc_quit_hook)();
int rc_command(const char *line);
int splitline(char **words, int limit, char *text);

// keys.cpp: key names and bindings (key codes as in sys/events.h).
struct keytable_entry {
	const char *name;
	int32_t code;
};

extern const keytable_entry keytable[];
int k_keycode(const char *name);
int rc_bindkey(const char *keyname, const char *command);
int rc_unbindkey(const char *keyname);
void rc_unbindall();
void rc_dokey(int code, int pressed);

// source.cpp
// rc files nest at most 32 deep; a deeper "source" fails quietly, as does
// one of a file that is already being read. Reading stops at a NUL byte.
// A line is read whole; one longer than 4096 characters is not run, and
// standard error names its file and line. A FIFO without a writer reads as
// empty. The text path_search returns stays valid until its next call.
extern rcvar rcfile_exports[];
int rc_sourcefile(const char *name);
const char *path_search(const char *name, const char *mode, const char *path);

// record.cpp: from rc_record_open on, every joypad change the commands make
// goes to the file as a script line. The file must be new (or a pipe or a
// terminal): -1 with errno, EEXIST for an existing file. A line that cannot
// be written ends the program.
int rc_record_open(const char *path);
void rc_record_pad(const char *word);
