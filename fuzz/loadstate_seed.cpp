// Writes save states of a mono and a colour machine as fuzzing seeds.
#include "fuzz_machine.h"

#include "cpu/cpu.h"
#include "loader/loader.h"
#include "mem/mem.h"

#include <cstdio>
#include <string>

int main(int argc, char **argv)
{
	if (argc != 2) {
		fprintf(stderr, "usage: loadstate_seed FOLDER\n");
		return 2;
	}
	for (int cgb : {0, 1}) {
		fuzz_machine_setup(cgb);
		cpu.PC = 0x0150;
		cpu.SP = 0xFFFE;
		mbc.rombank = 1;
		for (size_t i = 0; i < ram.sbank.size(); i++)
			ram.sbank[i] = static_cast<uint8_t>(i);
		std::string name = std::string(argv[1]) + (cgb ? "/colour.state" : "/mono.state");
		FILE *f = fopen(name.c_str(), "wb");
		if (!f)
			return 1;
		savestate(f);
		fclose(f);
	}
	return 0;
}
