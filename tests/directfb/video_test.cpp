// The full-screen output on DirectFB's dummy system.
#include "dfb_test.h"

#include "rc/rcvar.h"
#include "sys/directfb/dfb.h"
#include "sys/sys.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>

namespace
{

class DfbVideo : public ::testing::Test
{
      protected:
	void SetUp() override { use_dummy_system(); }
	void TearDown() override { vid_close(); }
};

int32_t *vmode()
{
	for (rcvar *v = vid_exports; v->name; v++)
		if (std::strcmp(v->name, "vmode") == 0)
			return static_cast<int32_t *>(v->mem);
	return nullptr;
}

TEST_F(DfbVideo, SetUpDescribesTheWholeScreen)
{
	int32_t *mode = vmode();
	ASSERT_NE(mode, nullptr);
	EXPECT_EQ(mode[0], 0);
	EXPECT_EQ(mode[1], 0);
	EXPECT_EQ(mode[2], 32);
	// Any requested mode still gives the whole screen in 32 bits.
	mode[0] = 320;
	mode[1] = 200;
	mode[2] = 8;

	stderr_capture err;
	vid_init();
	EXPECT_NE(err.text().find("DirectFB setup succeeded. Got Screen 640 x 480\n"),
	          std::string::npos);
	EXPECT_EQ(fb.w, 640);
	EXPECT_EQ(fb.h, 480);
	EXPECT_EQ(fb.pixbytes, 4);
	EXPECT_GE(fb.pitch, 640 * 4);
	EXPECT_EQ(fb.paletted, 0);
	EXPECT_EQ(fb.yuvmode, 0);
	const int shifts[4][2] = {{16, 0}, {8, 0}, {0, 0}, {0, 0}};
	for (int i = 0; i < 4; i++) {
		EXPECT_EQ(fb.chan[i].l, shifts[i][0]) << "channel " << i;
		EXPECT_EQ(fb.chan[i].r, shifts[i][1]) << "channel " << i;
	}
	EXPECT_EQ(fb.active, 1);
	EXPECT_EQ(fb.needclear, 0);
	mode[0] = mode[1] = 0;
	mode[2] = 32;
}

// Each lock hands out a whole writable frame; each flip shows it and the
// next lock gets another buffer.
TEST_F(DfbVideo, LockDrawFlipCycle)
{
	vid_init();
	std::set<uint8_t *> buffers;
	uint8_t *previous = nullptr;
	for (int frame = 0; frame < 4; frame++) {
		vid_begin();
		ASSERT_NE(fb.ptr, nullptr);
		EXPECT_NE(fb.ptr, previous) << "frame " << frame << " was not flipped";
		for (int y = 0; y < fb.h; y++)
			std::memset(fb.ptr + y * fb.pitch, frame, fb.w * fb.pixbytes);
		previous = fb.ptr;
		buffers.insert(fb.ptr);
		vid_end();
	}
	EXPECT_GE(buffers.size(), 2u);
}

// A surface said to be kept holds what was last drawn into it, however
// the surfaces are flipped: the video core leaves such rows alone.
TEST_F(DfbVideo, KeptSurfacesHoldWhatWasDrawnThere)
{
	vid_init();
	std::map<uint8_t *, int> last; // by surface, the value last drawn there
	int kept = 0;
	for (int frame = 1; frame <= 12; frame++) {
		vid_begin();
		ASSERT_NE(fb.ptr, nullptr);
		if (fb.kept) {
			kept++;
			ASSERT_EQ(last.count(fb.ptr), 1u) << "frame " << frame;
			int bad = 0;
			for (int y = 0; y < fb.h; y += 7)
				bad += fb.ptr[y * fb.pitch + (y % fb.w) * 4] != last[fb.ptr];
			EXPECT_EQ(bad, 0) << "frame " << frame;
		}
		for (int y = 0; y < fb.h; y++)
			std::memset(fb.ptr + y * fb.pitch, frame, fb.w * fb.pixbytes);
		last[fb.ptr] = frame;
		vid_end();
	}
	EXPECT_GT(kept, 0);
}

TEST_F(DfbVideo, InactiveOutputUnlocksWithoutFlipping)
{
	vid_init();
	vid_begin();
	uint8_t *drawn = fb.ptr;
	fb.active = 0;
	vid_end();
	fb.active = 1;
	vid_begin();
	EXPECT_EQ(fb.ptr, drawn);
	vid_end();
}

// DirectFB itself stays open for the next set-up: it cannot be started a
// second time in one process.
TEST_F(DfbVideo, CloseReleasesTheOutputAndLaterCallsAreHarmless)
{
	vid_init();
	ASSERT_NE(dfb, nullptr);
	vid_close();
	EXPECT_EQ(fb.active, 0);
	EXPECT_EQ(fb.ptr, nullptr);
	EXPECT_NE(dfb, nullptr);
	EXPECT_EQ(kbd_events, nullptr);
	vid_end();
	vid_begin();
	ev_poll();
	vid_close();
	EXPECT_EQ(fb.active, 0);
}

TEST_F(DfbVideo, InitialisesAgainAfterClose)
{
	for (int round = 0; round < 20; round++) {
		SCOPED_TRACE(round);
		vid_init();
		ASSERT_EQ(fb.active, 1);
		vid_begin();
		EXPECT_NE(fb.ptr, nullptr);
		vid_end();
		vid_close();
	}
}

// A failing call: one line with its place in the source, the call and
// DirectFB's description of the error, and status 1.
TEST(DfbCheckDeathTest, FailureReportsItsPlaceAndEnds)
{
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	EXPECT_EXIT(dfb_check(DFB_FAILURE, "primary->Unlock (primary)"),
	            ::testing::ExitedWithCode(1),
	            "^video_test\\.cpp <[0-9]+>: primary->Unlock \\(primary\\): [^\n]+\n$");
}

// The program ends through exit with the output open; DirectFB's own exit
// handler must not tear DirectFB down before the interfaces are released.
TEST(DfbVideoDeathTest, ExitWithTheOutputOpenReleasesItFirst)
{
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	EXPECT_EXIT(
	        {
		        use_dummy_system();
		        vid_init();
		        vid_begin();
		        vid_end();
		        std::exit(0);
	        },
	        ::testing::ExitedWithCode(0),
	        ::testing::AllOf(::testing::HasSubstr("DirectFB setup succeeded"),
	                         ::testing::Not(::testing::HasSubstr("without deinitialization"))));
}

// A fatal signal reaches the program's own handler with DirectFB intact.
TEST(DfbVideoDeathTest, FatalSignalsStayWithTheProgram)
{
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	EXPECT_EXIT(
	        {
		        std::signal(SIGTERM, [](int) {
			        vid_close();
			        std::_Exit(7);
		        });
		        use_dummy_system();
		        vid_init();
		        std::raise(SIGTERM);
		        std::_Exit(0);
	        },
	        ::testing::ExitedWithCode(7), "");
}

TEST(DfbCheck, SuccessIsSilent)
{
	stderr_capture err;
	dfb_check(DFB_OK, "primary->Unlock (primary)");
	EXPECT_EQ(err.text(), "");
}

} // namespace
