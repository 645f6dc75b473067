// The messages on screen for the slots: saved, loaded, missing, chosen.
#include "loader_fixture.h"

#include "rc/rc.h"
#include "sys/osd.h"

namespace
{

class SlotMessages : public LoaderFixture
{
      protected:
	void SetUp() override
	{
		LoaderFixture::SetUp();
		init_exports();
		rom.bank.assign(2 * 16384, 0);
		mbc.romsize = 2;
		mem_updatemap();
		saveprefix = path("quest");
	}
	void TearDown() override
	{
		osd_on = 1;
		saveprefix.clear();
		LoaderFixture::TearDown();
	}
};

TEST_F(SlotMessages, EachSlotCommandSaysWhatHappened)
{
	const struct {
		const char *line, *message;
	} cases[] = {
	        {"savestate 3", "state 3 saved"},      {"loadstate 3", "state 3 loaded"},
	        {"loadstate 7", "no state in slot 7"}, {"set saveslot 4", "slot 4"},
	        {"savestate", "state 4 saved"},        {"loadstate", "state 4 loaded"},
	};
	for (const auto &c : cases) {
		osd_show("-");
		rc_command(c.line);
		EXPECT_EQ(osd_visible(), c.message) << c.line;
	}
	EXPECT_TRUE(std::filesystem::exists(path("quest.003")));
	osd_on = 0;
	rc_command("savestate 3");
	EXPECT_EQ(osd_visible(), "");
}

// A save that fails says why, on screen and on standard error.
TEST_F(SlotMessages, FailedSaveSaysWhy)
{
	write_file(path("file"), {1});
	saveprefix = path("file/quest");
	child_result r = in_child([] {
		rc_command("savestate 2");
		_exit(osd_visible() == "cannot save state 2: Not a directory" ? 0 : 3);
	});
	EXPECT_EQ(r.status, 0) << "not on screen";
	EXPECT_EQ(r.err, "cannot save state 2: Not a directory\n");
}

} // namespace
