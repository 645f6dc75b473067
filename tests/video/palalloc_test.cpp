// The host palette allocator, seen through a paletted frame buffer.
#include "video_fixture.h"

namespace
{
class PalAlloc : public VideoTest
{
      protected:
	void SetUp() override
	{
		VideoTest::SetUp();
		palalloc = {};
		scan.pal8.fill(0); // no host entries held yet
		fb.pixbytes = 1;
		fb.paletted = 1;
		set_cgb(true); // every index starts black
	}

	void TearDown() override { vid_init(); }

	static int colour(int i, int c)
	{
		pal_write(2 * i, c & 0xFF);
		pal_write(2 * i + 1, c >> 8);
		return scan.pal8[i];
	}
};

TEST_F(PalAlloc, EqualColoursShareAnEntry)
{
	EXPECT_EQ(scan.pal8[0], 1); // black, for all 64 indexes
	EXPECT_EQ(palalloc.refs[1], 3 + 63);
	// One byte changes each time, so no colour passes on the way.
	EXPECT_EQ(colour(0, 0x001F), 2);
	EXPECT_EQ(colour(1, 0x001F), 2);
	EXPECT_EQ(palalloc.refs[2], 4);
	EXPECT_EQ(colour(2, 0x7C00), 3);
	EXPECT_EQ(scan.pal16[2], 0x0303);
	EXPECT_EQ(scan.pal32[2], 0x03030303u);
	EXPECT_EQ(palalloc.refs[1], 3 + 60);
}

TEST_F(PalAlloc, ReleasedEntryAgesOverTwoFrameStarts)
{
	struct {
		int frame_starts;
		bool same;
	} const table[] = {{0, true}, {1, true}, {2, false}};
	for (const auto &row : table) {
		SetUp();
		int n = colour(5, 0x1234);
		colour(5, 0x0000);
		EXPECT_EQ(palalloc.refs[n], 2);
		for (int i = 0; i < row.frame_starts; i++)
			lcd_begin();
		int last = palalloc.last;
		int again = colour(5, 0x1234);
		EXPECT_EQ(again == n, row.same) << row.frame_starts;
		EXPECT_EQ(palalloc.last == last, row.same) << "no new host entry";
	}
}

TEST_F(PalAlloc, ReleaseOfAnUnusedEntryChangesNothing)
{
	palalloc.refs[7] = 2;
	pal_release(7);
	EXPECT_EQ(palalloc.refs[7], 2);
	palalloc.refs[7] = 1;
	pal_release(7);
	EXPECT_EQ(palalloc.refs[7], 1);
	pal_release(1);
	EXPECT_EQ(palalloc.refs[1], 3 + 62);
}

TEST_F(PalAlloc, FullTableFallsBackToNearColours)
{
	// Black holds entry 1; fill 2-254, then 255 with white.
	for (int k = 0; k < 253; k++)
		ASSERT_EQ(pal_getcolor(0x0400 + k, 0, 0, 0), 2 + k);
	EXPECT_EQ(pal_getcolor(0x7FFF, 255, 255, 255), 255);
	EXPECT_EQ(pal_getcolor(0x7BDE, 0, 0, 0), 255); // same key at the first level
	EXPECT_EQ(palalloc.refs[255], 4);
	EXPECT_EQ(pal_getcolor(0x4000, 0, 0, 0), 0); // no key matches
	// Through the palette: a near colour takes a reference too.
	EXPECT_EQ(colour(3, 0x7BDE), 255);
}
} // namespace
