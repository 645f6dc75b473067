// Screenshots: saved pictures, comparison by shade or colour, the
// difference image.
#include "video_fixture.h"

#include <png.h>

#include <cstdio>
#include <string>
#include <vector>

namespace
{
class Screenshot : public VideoTest
{
      protected:
	void SetUp() override
	{
		VideoTest::SetUp();
		shot_keep = 1;
	}

	void TearDown() override
	{
		shot_keep = 0;
		for (const auto &f : files)
			std::remove(f.c_str());
	}

	std::vector<std::string> files;

	std::string temp(const char *name)
	{
		files.push_back(::testing::TempDir() + "vespar_shot_" + name);
		return files.back();
	}

	// A frame of four bands: shades 0-3 top to bottom through BGP 0xE4.
	static void draw_bands()
	{
		for (int t = 0; t < 4; t++)
			solid_tile(t, t);
		for (int row = 0; row < 18; row++)
			for (int col = 0; col < 32; col++)
				lcd.vram[0x1800 + 32 * row + col] =
				        static_cast<uint8_t>(row * 4 / 18);
		mem_write(0xFF47, 0xE4);
		frame();
	}

	static void frame()
	{
		lcd_begin();
		for (int ly = 0; ly < 144; ly++)
			draw(ly);
	}

	// Writes an RGB reference whose pixel i is f(x, y).
	template <typename F>
	static void write_reference(const std::string &path, int w, int h, F f)
	{
		FILE *file = std::fopen(path.c_str(), "wb");
		ASSERT_NE(file, nullptr);
		png_structp png =
		        png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
		png_infop info = png_create_info_struct(png);
		png_init_io(png, file);
		png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
		             PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
		png_write_info(png, info);
		std::vector<uint8_t> row(3 * w);
		for (int y = 0; y < h; y++) {
			for (int x = 0; x < w; x++) {
				uint32_t c = f(x, y);
				row[3 * x] = static_cast<uint8_t>(c >> 16);
				row[3 * x + 1] = static_cast<uint8_t>(c >> 8);
				row[3 * x + 2] = static_cast<uint8_t>(c);
			}
			png_write_row(png, row.data());
		}
		png_write_end(png, nullptr);
		png_destroy_write_struct(&png, &info);
		std::fclose(file);
	}

	static uint32_t band_grey(int y)
	{
		static const uint32_t grey[4] = {0xFFFFFF, 0xAAAAAA, 0x555555, 0x000000};
		return grey[(y / 8) * 4 / 18];
	}
};

TEST_F(Screenshot, SavedPictureComparesEqualToItself)
{
	draw_bands();
	std::string shot = temp("self.png"), diff = temp("self_diff.png");
	ASSERT_EQ(shot_save(shot.c_str()), 0);
	shot_result r{};
	ASSERT_EQ(shot_compare(shot.c_str(), diff.c_str(), &r), 0);
	EXPECT_EQ(r.differ, 0);
	EXPECT_EQ(r.x, -1);
	EXPECT_EQ(std::fopen(diff.c_str(), "rb"), nullptr); // nothing to show
}

TEST_F(Screenshot, MonochromeComparesByShade)
{
	draw_bands();
	std::string ref = temp("grey.png"), diff = temp("grey_diff.png");
	// Near greys still count as their shade; one wrong pixel, one wrong band row.
	write_reference(ref, 160, 144, [](int x, int y) -> uint32_t {
		if (x == 17 && y == 3)
			return 0x000000;
		if (y == 100)
			return 0xFFFFFF;
		return band_grey(y) == 0xAAAAAA ? 0xA0A8A4 : band_grey(y);
	});
	shot_result r{};
	ASSERT_EQ(shot_compare(ref.c_str(), diff.c_str(), &r), 0);
	EXPECT_EQ(r.differ, 1 + 160);
	EXPECT_EQ(r.x, 17);
	EXPECT_EQ(r.y, 3);
	shot_result again{};
	ASSERT_EQ(shot_compare(diff.c_str(), nullptr, &again), 0); // a readable picture
	EXPECT_GT(again.differ, 0);
}

TEST_F(Screenshot, ColourComparesByFifteenBitColour)
{
	set_cgb(true);
	solid_tile(0, 1);
	pal_write(2, 0x1F); // colour 1 of palette 0: red
	pal_write(3, 0x00);
	frame();
	std::string ref = temp("colour.png");
	write_reference(ref, 160, 144, [](int x, int) -> uint32_t {
		return x < 80 ? 0xFF0707 : 0xF80000; // the same 15-bit colour both ways
	});
	shot_result r{};
	ASSERT_EQ(shot_compare(ref.c_str(), nullptr, &r), 0);
	EXPECT_EQ(r.differ, 0);
	write_reference(ref, 160, 144, [](int x, int) -> uint32_t {
		return x < 80 ? 0xFF0000 : 0xFF0800; // green 0 -> 1 from x = 80
	});
	ASSERT_EQ(shot_compare(ref.c_str(), nullptr, &r), 0);
	EXPECT_EQ(r.differ, 80 * 144);
	EXPECT_EQ(r.x, 80);
	EXPECT_EQ(r.y, 0);
}

TEST_F(Screenshot, UndrawnLinesAreWhite)
{
	draw_bands();
	ram.hi[reg::LCDC] = 0x11; // LCD off for the next frame
	frame();
	std::string ref = temp("white.png");
	write_reference(ref, 160, 144, [](int, int) -> uint32_t { return 0xFFFFFF; });
	shot_result r{};
	ASSERT_EQ(shot_compare(ref.c_str(), nullptr, &r), 0);
	EXPECT_EQ(r.differ, 0);
}

TEST_F(Screenshot, UnusableReferences)
{
	draw_bands();
	std::string ref = temp("small.png");
	write_reference(ref, 80, 72, [](int, int) -> uint32_t { return 0; });
	shot_result r{};
	EXPECT_EQ(shot_compare(ref.c_str(), nullptr, &r), -1);
	EXPECT_EQ(shot_compare(temp("missing.png").c_str(), nullptr, &r), -1);
	EXPECT_EQ(shot_save("/nonexistent-dir/x.png"), -1);
}
} // namespace
