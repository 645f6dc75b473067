// The machine a fuzzed save state is loaded into: a small MBC3 cartridge
// with one RAM bank.
#pragma once

void fuzz_machine_setup(int cgb);
