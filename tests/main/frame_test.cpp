// The frame loop's pacing with any frame length the setting may hold.
#include "main/main.h"

#include "mem/mem.h"
#include "rc/rc.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

class MainFrame : public testing::Test
{
      protected:
	void SetUp() override
	{
		init_exports();
		rom.bank.assign(2 * 16384, 0x00); // NOPs
		ram.sbank.assign(8192, 0);
		mbc = {};
		mbc.romsize = 2;
		mbc.ramsize = 1;
		emu_reset();
	}
	void TearDown() override
	{
		set_framelen("16743");
		rom = {};
		ram = {};
	}
	static void set_framelen(std::string value)
	{
		char *values[] = {value.data(), nullptr};
		ASSERT_EQ(rc_setvar("framelen", 1, values), 0);
	}
};

// framelen minus the time taken once overflowed into a half-hour sleep.
TEST_F(MainFrame, NegativeFrameLengthNeverSleeps)
{
	for (const char *len : {"-1", "-2147483648"}) {
		set_framelen(len);
		emu_start();
		for (int i = 0; i < 3; i++)
			emu_frame();
	}
}

} // namespace
