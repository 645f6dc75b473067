// The colours the colour console's start-up program gives a monochrome
// cartridge: picked by the cartridge's title for the publisher's own games,
// or by the direction and button the player holds during the logo.
#include "video/video_internal.h"

#include "mem/mem.h"

#include <algorithm>
#include <cstring>

int32_t cgbpal;

namespace
{

constexpr size_t TITLE = 0x134, TITLE_BYTES = 16, OLD_LICENSEE = 0x14B, NEW_LICENSEE = 0x144;

// A colour as published, 0xRRGGBB, in the console's 15 bits.
constexpr uint16_t rgb(uint32_t c)
{
	return static_cast<uint16_t>((c >> 19 & 0x1F) | (c >> 11 & 0x1F) << 5 |
	                             (c >> 3 & 0x1F) << 10);
}

constexpr std::array<uint16_t, 4> shades(uint32_t a, uint32_t b, uint32_t c, uint32_t d)
{
	return {rgb(a), rgb(b), rgb(c), rgb(d)};
}

constexpr auto BROWN = shades(0xFFFFFF, 0xFFAD63, 0x843100, 0x000000);
constexpr auto RED = shades(0xFFFFFF, 0xFF8484, 0x943A3A, 0x000000);
constexpr auto GREEN = shades(0xFFFFFF, 0x7BFF31, 0x008400, 0x000000);
constexpr auto BLUE = shades(0xFFFFFF, 0x63A5FF, 0x0000FF, 0x000000);

// The twelve palettes of the key combinations, in the order of compat_keys.
constexpr std::array<compat_palette, 12> by_keys = {{
        {BROWN, BROWN, BROWN},
        {RED, GREEN, BLUE},
        {shades(0xFFE6C5, 0xCE9C84, 0x846B29, 0x5A3108), BROWN, BROWN},
        {BLUE, RED, GREEN},
        {shades(0xFFFFFF, 0x8C8CDE, 0x52528C, 0x000000), RED, BROWN},
        {shades(0xFFFFFF, 0xA5A5A5, 0x525252, 0x000000),
         shades(0xFFFFFF, 0xA5A5A5, 0x525252, 0x000000),
         shades(0xFFFFFF, 0xA5A5A5, 0x525252, 0x000000)},
        {shades(0xFFFFA5, 0xFF9494, 0x9494FF, 0x000000),
         shades(0xFFFFA5, 0xFF9494, 0x9494FF, 0x000000),
         shades(0xFFFFA5, 0xFF9494, 0x9494FF, 0x000000)},
        {shades(0xFFFFFF, 0xFFFF00, 0xFF0000, 0x000000),
         shades(0xFFFFFF, 0xFFFF00, 0xFF0000, 0x000000),
         shades(0xFFFFFF, 0xFFFF00, 0xFF0000, 0x000000)},
        {shades(0xFFFFFF, 0xFFFF00, 0x7B4A00, 0x000000), BLUE, GREEN},
        {shades(0xFFFFFF, 0x52FF00, 0xFF4200, 0x000000),
         shades(0xFFFFFF, 0x52FF00, 0xFF4200, 0x000000),
         shades(0xFFFFFF, 0x52FF00, 0xFF4200, 0x000000)},
        {shades(0xFFFFFF, 0x7BFF31, 0x0063C5, 0x000000), RED, RED},
        {shades(0x000000, 0x008484, 0xFFDE00, 0xFFFFFF),
         shades(0x000000, 0x008484, 0xFFDE00, 0xFFFFFF),
         shades(0x000000, 0x008484, 0xFFDE00, 0xFFFFFF)},
}};

// What every cartridge gets that the title does not pick for: the same
// as Right with A.
constexpr int DEFAULT_KEYS = 11;

// Title sums the start-up program knows, in its order: a sum among the
// first 65 is the palette's number itself; one of the last 14 is shared
// by several titles, told apart by the fourth letter (see FOURTH).
constexpr std::array<uint8_t, 79> SUMS = {
        0x00, 0x88, 0x16, 0x36, 0xD1, 0xDB, 0xF2, 0x3C, 0x8C, 0x92, 0x3D, 0x5C, 0x58, 0xC9,
        0x3E, 0x70, 0x1D, 0x59, 0x69, 0x19, 0x35, 0xA8, 0x14, 0xAA, 0x75, 0x95, 0x99, 0x34,
        0x6F, 0x15, 0xFF, 0x97, 0x4B, 0x90, 0x17, 0x10, 0x39, 0xF7, 0xF6, 0xA2, 0x49, 0x4E,
        0x43, 0x68, 0xE0, 0x8B, 0xF0, 0xCE, 0x0C, 0x29, 0xE8, 0xB7, 0x86, 0x9A, 0x52, 0x01,
        0x9D, 0x71, 0x9C, 0xBD, 0x5D, 0x6D, 0x67, 0x3F, 0x6B, 0xB3, 0x46, 0x28, 0xA5, 0xC6,
        0xD3, 0x27, 0x61, 0x18, 0x66, 0x6A, 0xBF, 0x0D, 0xF4,
};
constexpr int PLAIN_SUMS = 65, SHARED_SUMS = 14;

// The fourth letters of the shared sums: row r, column c belongs to the
// shared sum c and gives palette number 65 + c + 14 r. A NUL ends row 2.
constexpr std::array<const char *, 3> FOURTH = {"BEFAARBEKEK R-", "URAR INAILICE ", "R"};

} // namespace

bool compat_licensed(const std::vector<uint8_t> &image)
{
	if (image.size() <= OLD_LICENSEE)
		return false;
	if (image[OLD_LICENSEE] == 0x33)
		return image[NEW_LICENSEE] == '0' && image[NEW_LICENSEE + 1] == '1';
	return image[OLD_LICENSEE] == 0x01;
}

int compat_title_sum(const std::vector<uint8_t> &image)
{
	if (image.size() < TITLE + TITLE_BYTES)
		return 0;
	int sum = 0;
	for (size_t i = TITLE; i < TITLE + TITLE_BYTES; i++)
		sum += image[i];
	return sum & 0xFF;
}

int compat_title_id(const std::vector<uint8_t> &image)
{
	if (!compat_licensed(image))
		return 0;
	int sum = compat_title_sum(image);
	auto at = std::find(SUMS.begin(), SUMS.end(), sum);
	if (at == SUMS.end())
		return 0;
	int index = static_cast<int>(at - SUMS.begin());
	if (index < PLAIN_SUMS)
		return index;
	int column = index - PLAIN_SUMS;
	char letter = static_cast<char>(image[TITLE + 3]);
	for (int row = 0; row < static_cast<int>(FOURTH.size()); row++) {
		const char *r = FOURTH[static_cast<size_t>(row)];
		if (static_cast<int>(std::strlen(r)) > column && r[column] == letter)
			return index + SHARED_SUMS * row;
	}
	return 0;
}

compat_palette compat_keys(int keys)
{
	return by_keys[static_cast<size_t>(std::clamp(keys, 1, 12) - 1)];
}

// The title's own palettes are not among these tables yet: every title
// gets the default.
compat_palette compat_choice(int keys)
{
	return compat_keys(keys >= 1 && keys <= 12 ? keys : DEFAULT_KEYS);
}

bool compat_logo_kept()
{
	int sum = compat_licensed(rom.bank) ? compat_title_sum(rom.bank) : 0;
	return sum == 0x43 || sum == 0x58;
}
