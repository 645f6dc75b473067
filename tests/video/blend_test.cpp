// Frame blending: the part of the previous shown frame that stays.
#include "video/video.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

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

// Rows passed over by their marks, and rows looked at a few pixels at a
// time, show what blending each pixel on its own gives: over frames where
// rows change and settle, stay, are written again unchanged, flicker, or
// come from another buffer.
TEST(BlendingMarks, MarkedRowsShowWhatEachPixelBlendedAloneShows)
{
	constexpr int W = 43, H = 6; // groups of pixels and a few left over
	for (int percent : {0, 25, 50, 100}) {
		blend = percent;
		blend_history marked, unmarked;
		std::vector<blend_history> alone(W * H);
		std::array<std::vector<uint32_t>, 2> buffers;
		buffers.fill(std::vector<uint32_t>(W * H, 0x808080));
		for (int f = 0; f < 120; f++) {
			std::vector<uint32_t> &frame = buffers[f >= 90];
			std::array<bool, H> marks{};
			auto put = [&](int x, int y, uint32_t v) {
				frame[static_cast<size_t>(y * W + x)] = v;
				marks[static_cast<size_t>(y)] = true;
			};
			if (f == 5)
				put(3, 1, 0xFFFFFF); // one change, then settling
			for (int x = 28; x < 36; x++)
				put(x, 2, f & 1 ? 0x101010 : 0xE0C0A0); // a flickering sprite
			put(40, 3, 0x808080);                           // written again as it was
			if (f % 7 == 0)
				put(f % W, 4, 0x0000FF * (f % 3) + 0x00FF00 * (f % 2));
			put(42, 5, f < 60 ? 0xFFFFFF : 0x000000); // in the pixels left over
			if (f == 90)
				marks.fill(false); // the other buffer: the marks say nothing
			const auto *pixels = reinterpret_cast<const uint8_t *>(frame.data());
			const uint32_t *a = blend_frame(marked, pixels, W * 4, W, H, marks.data());
			const uint32_t *b = blend_frame(unmarked, pixels, W * 4, W, H);
			int bad = 0;
			for (int i = 0; i < W * H; i++) {
				const uint32_t *one = blend_frame(alone[static_cast<size_t>(i)],
				                                  pixels + 4 * i, 4, 1, 1);
				bad += a[i] != *one || b[i] != *one;
			}
			ASSERT_EQ(bad, 0) << "blend " << percent << ", frame " << f;
		}
	}
	blend = 0;
}

} // namespace
