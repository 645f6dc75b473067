// Frame blending: the part of the previous shown frame that stays.
#include "video/video.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

namespace
{

class Blending : public ::testing::Test
{
      protected:
	void TearDown() override { blend = 0; }

	// One 2 x 1 frame through the history; returns what is shown.
	std::array<uint32_t, 2> show(uint32_t left, uint32_t right)
	{
		std::array<uint32_t, 2> drawn = {left, right};
		const uint32_t *shown = blend_frame(
		        history, reinterpret_cast<const uint8_t *>(drawn.data()), 8, 2, 1);
		return {shown[0], shown[1]};
	}

	blend_history history;
};

TEST_F(Blending, OffShowsEachFrameAsDrawn)
{
	show(0xFFFFFF, 0x000000);
	EXPECT_EQ(show(0x000000, 0xFFFFFF), (std::array<uint32_t, 2>{0x000000, 0xFFFFFF}));
}

TEST_F(Blending, HalfOfTheLastFrameStays)
{
	blend = 50;
	// The first frame has nothing before it.
	EXPECT_EQ(show(0xFFFFFF, 0x204080), (std::array<uint32_t, 2>{0xFFFFFF, 0x204080}));
	// Each channel halfway, red, green and blue apart.
	EXPECT_EQ(show(0x000000, 0x204080), (std::array<uint32_t, 2>{0x7F7F7F, 0x204080}));
	// What stays is the blended frame: a quarter of the white now.
	EXPECT_EQ(show(0x000000, 0x000000), (std::array<uint32_t, 2>{0x3F3F3F, 0x102040}));
}

// A still picture settles on its own colours, even at the slowest fade.
TEST_F(Blending, StillPictureSettlesExactly)
{
	blend = 100;
	show(0xFFFFFF, 0x000000);
	std::array<uint32_t, 2> shown{};
	for (int frame = 0; frame < 2000 && shown != std::array<uint32_t, 2>{0x000000, 0xFFFFFF};
	     frame++)
		shown = show(0x000000, 0xFFFFFF);
	EXPECT_EQ(shown, (std::array<uint32_t, 2>{0x000000, 0xFFFFFF}));
}

TEST_F(Blending, OutOfRangeCountsAsTheNearestEnd)
{
	blend = 250;
	show(0xFFFFFF, 0xFFFFFF);
	EXPECT_EQ(show(0x000000, 0x000000), (std::array<uint32_t, 2>{0xFDFDFD, 0xFDFDFD}));
	blend = -5;
	EXPECT_EQ(show(0x000000, 0x000000), (std::array<uint32_t, 2>{0x000000, 0x000000}));
}

} // namespace
