// Cartridge files: ROM loading, battery RAM and clock files, save states,
// the gzip decoder.
#pragma once

#include <cstdint>
#include <cstdio>

struct rcvar;

extern rcvar loader_exports[];

// rom.cpp
int rom_load();

// gzip.cpp
int unzip(const uint8_t *data, long length, long *pos, void (*out)(int byte));

// loader.cpp
void loader_init(const char *name);
void loader_exit();

// state.cpp
void savestate(FILE *file);
void loadstate(FILE *file);

// slots.cpp
void state_save(int n);
void state_load(int n);
