// The list of the machine's records: a save state keeps nothing outside
// it, and the fresh walk leaves nothing of the last game's play behind.
#include "emu_fixture.h"

#include "loader/loader.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

class EmuRecords : public EmuFixture
{
      protected:
	void TearDown() override
	{
		play = {};
		set("rewindlen", "20");
		EmuFixture::TearDown();
	}
};

const machine_record *holding(const void *p)
{
	auto *byte = static_cast<const char *>(p);
	for (const machine_record *r = machine_records; r->name; r++) {
		auto *at = static_cast<const char *>(r->at);
		if (at && byte >= at && byte < at + r->size)
			return r;
	}
	return nullptr;
}

// The tags that tell the file's own layout are no part of the machine.
TEST_F(EmuRecords, EverySavedValueLiesInAListedRecord)
{
	const std::string layout = "GbSs sram iram vram hi   pal  oam  wav  ";
	for (const svar *v = svars; v->type > 0; v++) {
		std::string key(v->key.data(), 4);
		if (layout.find(key + ' ') != std::string::npos)
			continue;
		EXPECT_NE(holding(v->ptr), nullptr) << key;
	}
}

TEST_F(EmuRecords, FreshWalkForgetsPauseFastAndRewind)
{
	set("rewindlen", "1");
	set("fastspeed", "3");
	emu_start();
	for (int i = 0; i < 20; i++)
		emu_frame();
	ASSERT_GT(rewind_bytes(), 0u);
	play.paused = play.step = play.fast = play.rewinding = 1;
	emu_fresh();
	EXPECT_EQ(play.paused, 0);
	EXPECT_EQ(play.step, 0);
	EXPECT_EQ(play.fast, 0);
	EXPECT_EQ(play.rewinding, 0);
	EXPECT_EQ(play.fastspeed, 3); // a setting, not play
	EXPECT_EQ(rewind_bytes(), 0u);
	EXPECT_FALSE(rewind_back());
}

} // namespace
