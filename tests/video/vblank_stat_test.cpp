// The OAM scan's STAT request before line 144 against the VBlank request,
// as a halted processor sees them: the same machine cycle on the
// monochrome console, one cycle apart on the colour one.
#include "../emu/emu_fixture.h"

#include "cpu/cpu.h"
#include "mem/mem.h"
#include "support/sm83_asm.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

class VBlankStat : public EmuFixture
{
      protected:
	void TearDown() override
	{
		hw.cgb = hw.compat = 0;
		EmuFixture::TearDown();
	}

	// DIV just after the processor, halted in line 143 with the STAT OAM
	// condition enabled and IE = ie, wakes, DIV having been cleared `nops`
	// machine cycles after LY read 143.
	static int div_at_wake(int ie, int nops)
	{
		emu_reset();
		std::string program = "di\n"
		                      "ld a,$20\n ldh ($41),a\n"
		                      "ld a," +
		                      std::to_string(ie) +
		                      "\nldh ($FF),a\n"
		                      "wait: ldh a,($44)\n cp 143\n jr nz,wait\n"
		                      "ds " +
		                      std::to_string(nops) +
		                      "\n"
		                      "ldh ($04),a\n"
		                      "xor a\n ldh ($0F),a\n"
		                      "halt\n"
		                      "ldh a,($04)\n ldh ($80),a\n"
		                      "done: jr done\n";
		sm83_code code = sm83_assemble(program, 0x100);
		for (std::size_t i = 0; i < code.bytes.size(); i++)
			rom.bank[0x100 + i] = code.bytes[i];
		mem_updatemap();
		ram.hi[0x80] = 0xFF;
		cpu_emulate(2 * 35112);
		EXPECT_EQ(cpu.PC, code.label("done"));
		return ram.hi[0x80];
	}

	// The fewest NOPs that leave DIV at 0 at the wake: the later the wake,
	// the more.
	static int first_zero(int ie)
	{
		for (int n = 0; n < 150; n++)
			if (div_at_wake(ie, n) == 0)
				return n;
		return -1;
	}
};

TEST_F(VBlankStat, OamRequestBeforeLine144)
{
	struct console_case {
		const char *what;
		int cgb, compat;
		int stat_ahead; // machine cycles the STAT wake comes before the VBlank one
	};
	const console_case cases[] = {
	        {"monochrome console", 0, 0, 0},
	        {"colour console, compatibility mode", 0, 1, 1},
	        {"colour console, colour mode", 1, 0, 1},
	};
	for (const console_case &c : cases) {
		SCOPED_TRACE(c.what);
		hw.cgb = c.cgb;
		hw.compat = c.compat;
		int vblank = first_zero(IF_VBLANK);
		ASSERT_GT(vblank, 0);
		EXPECT_EQ(vblank - first_zero(IF_STAT), c.stat_ahead);
	}
}

} // namespace
