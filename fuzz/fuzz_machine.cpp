#include "fuzz_machine.h"

#include "mem/mem.h"

void fuzz_machine_setup(int cgb)
{
	rom.bank.assign(2 * 16384, 0x3C);
	ram.sbank.assign(8192, 0);
	mbc.type = 3;
	mbc.romsize = 2;
	mbc.ramsize = 1;
	hw.cgb = cgb;
	rtc.batt = 1;
}
