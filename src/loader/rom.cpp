// Reading the cartridge image and setting up the machine from its header.
#include "loader/loader.h"

#include "mem/mem.h"
#include "sys/die.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <initializer_list>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace
{

struct byte_entry {
	uint8_t index;
	uint16_t value;
};

// A table indexed by a header byte; bytes not listed map to 0.
constexpr std::array<uint16_t, 256> by_header_byte(std::initializer_list<byte_entry> entries)
{
	std::array<uint16_t, 256> t{};
	for (const byte_entry &e : entries)
		t[e.index] = e.value;
	return t;
}

// Cartridge type (0x147) to bank controller code.
constexpr auto cart_mbc = by_header_byte({
        {0x00, MBC_NONE},     // ROM only
        {0x01, MBC_1},        // MBC1
        {0x02, MBC_1},        // MBC1 + RAM
        {0x03, MBC_1},        // MBC1 + RAM + battery
        {0x05, MBC_2},        // MBC2
        {0x06, MBC_2},        // MBC2 + battery
        {0x09, MBC_NONE},     // ROM + RAM + battery
        {0x0D, MBC_NONE},     // MMM01 + RAM + battery, run as plain ROM
        {0x0F, MBC_3},        // MBC3 + timer + battery
        {0x10, MBC_3},        // MBC3 + timer + RAM + battery
        {0x11, MBC_3},        // MBC3
        {0x12, MBC_3},        // MBC3 + RAM
        {0x13, MBC_3},        // MBC3 + RAM + battery
        {0x19, MBC_5},        // MBC5
        {0x1A, MBC_5},        // MBC5 + RAM
        {0x1B, MBC_5},        // MBC5 + RAM + battery
        {0x1C, MBC_5_RUMBLE}, // MBC5 + rumble
        {0x1D, MBC_5_RUMBLE}, // MBC5 + rumble + RAM
        {0x1E, MBC_5_RUMBLE}, // MBC5 + rumble + RAM + battery
        {0xFE, MBC_HUC3},     // HuC3
        {0xFF, MBC_HUC1},     // HuC1
});

// Cartridge type to battery-backed RAM.
constexpr auto cart_battery = by_header_byte({
        {0x03, 1}, // MBC1 + RAM + battery
        {0x06, 1}, // MBC2 + battery
        {0x09, 1}, // ROM + RAM + battery
        {0x0D, 1}, // MMM01 + RAM + battery
        {0x10, 1}, // MBC3 + timer + RAM + battery
        {0x12, 1}, // MBC3 + RAM: flagged as well
        {0x13, 1}, // MBC3 + RAM + battery
        {0x1B, 1}, // MBC5 + RAM + battery
        {0x1E, 1}, // MBC5 + rumble + RAM + battery
});

// Cartridge type to clock chip.
constexpr auto cart_clock = by_header_byte({
        {0x0F, 1}, // MBC3 + timer + battery
        {0x10, 1}, // MBC3 + timer + RAM + battery
});

// ROM size code (0x148) to 16 KB banks; 0 = unknown.
constexpr auto rom_banks = by_header_byte({
        {0x00, 2},   // 32 KB
        {0x01, 4},   // 64 KB
        {0x02, 8},   // 128 KB
        {0x03, 16},  // 256 KB
        {0x04, 32},  // 512 KB
        {0x05, 64},  // 1 MB
        {0x06, 128}, // 2 MB
        {0x07, 256}, // 4 MB
        {0x08, 512}, // 8 MB
        {0x53, 128}, // 1.2 MB, rounded up
        {0x54, 128}, // 1.5 MB, rounded up
        {0x55, 128}, // 1.1 MB, rounded up
});

// RAM size code (0x149) to 8 KB banks; 0 = unknown. No RAM still gets one.
constexpr auto ram_banks = by_header_byte({
        {0x00, 1},  // none
        {0x01, 1},  // 2 KB
        {0x02, 1},  // 8 KB
        {0x03, 4},  // 32 KB
        {0x04, 16}, // 128 KB
        {0x05, 4},  // 64 KB, run as 32 KB
});

static_assert(rom_banks[0x52] == 0 && rom_banks[0x08] == 512 && ram_banks[0x06] == 0);

// Header offsets.
constexpr size_t HDR_LOGO = 0x104, HDR_TITLE = 0x134, HDR_CGB = 0x143, HDR_TYPE = 0x147,
                 HDR_ROMSIZE = 0x148, HDR_RAMSIZE = 0x149, HDR_END = 0x150;

// The picture every cartridge header carries and the console checks.
constexpr std::array<uint8_t, 48> logo = {
        0xCE, 0xED, 0x66, 0x66, 0xCC, 0x0D, 0x00, 0x0B, 0x03, 0x73, 0x00, 0x83,
        0x00, 0x0C, 0x00, 0x0D, 0x00, 0x08, 0x11, 0x1F, 0x88, 0x89, 0x00, 0x0E,
        0xDC, 0xCC, 0x6E, 0xE6, 0xDD, 0xDD, 0xD9, 0x99, 0xBB, 0xBB, 0x67, 0x63,
        0x6E, 0x0E, 0xEC, 0xCC, 0xDD, 0xDC, 0x99, 0x9F, 0xBB, 0xB9, 0x33, 0x3E,
};

// The 1 MB multi-game cartridges wire MBC1 so that each game is a 256 KB
// quarter, and nothing in the header says so: every game starts with a
// header of its own, so the second quarter (bank 0x10) does too.
bool multicart_wiring(const std::vector<uint8_t> &image)
{
	constexpr size_t second = 0x10 * 16384 + HDR_LOGO;
	if (mbc.type != MBC_1 || mbc.romsize != 64 || image.size() < second + logo.size())
		return false;
	return std::equal(logo.begin(), logo.end(), image.begin() + second);
}

std::vector<uint8_t> inflate_buf;
size_t inflate_len;
size_t inflate_cap;

// Standard input stays open for whoever reads on.
struct input_closer {
	void operator()(FILE *f) const
	{
		if (f != stdin)
			fclose(f);
	}
};

// Nothing past the largest cartridge (512 banks) is ever mapped; twice that
// leaves room for a gzip file of one, and an endless source such as a
// device or a pipe ends here.
constexpr size_t MAX_FILE = 2 * 512 * 16384;

std::vector<uint8_t> read_image(FILE *f)
{
	std::vector<uint8_t> data;
	std::array<uint8_t, 512> chunk;
	try {
		size_t n;
		while (data.size() < MAX_FILE && (n = fread(chunk.data(), 1, chunk.size(), f)) > 0)
			data.insert(data.end(), chunk.begin(), chunk.begin() + n);
	} catch (const std::bad_alloc &) {
		die("out of memory reading rom file @ %zu bytes\n", data.size());
	}
	// A folder or a failing disk: not an empty cartridge.
	if (ferror(f))
		die("cannot read rom file: %s\n", romfile);
	return data;
}

// Cartridge and work RAM start-up contents: pseudo-random, a fill byte, or
// as they are.
void fill_memory()
{
	uint8_t *areas[] = {ram.sbank.data(), reinterpret_cast<uint8_t *>(&ram.ibank)};
	size_t sizes[] = {ram.sbank.size(), sizeof ram.ibank};
	if (memrand >= 0) {
		unsigned seed = memrand ? static_cast<unsigned>(memrand)
		                        : static_cast<unsigned>(time(nullptr));
		for (int a = 0; a < 2; a++) {
			srand(seed);
			for (size_t i = 0; i < sizes[a]; i++)
				areas[a][i] = static_cast<uint8_t>(rand());
		}
	} else if (memfill >= 0) {
		for (int a = 0; a < 2; a++)
			memset(areas[a], memfill & 0xFF, sizes[a]);
	}
}

void rom_inflate_byte(int c)
{
	if (inflate_len == inflate_cap) {
		try {
			inflate_cap += 512;
			inflate_buf.resize(inflate_cap);
		} catch (const std::bad_alloc &) {
			die("out of memory inflating file @ %d bytes\n",
			    static_cast<int>(inflate_len));
		}
	}
	inflate_buf[inflate_len++] = static_cast<uint8_t>(c);
}
} // namespace

int rom_load()
{
	bool piped = !strcmp(romfile, "-");
	std::unique_ptr<FILE, input_closer> f(piped ? stdin : fopen(romfile, "rb"));
	if (!f)
		die("cannot open rom file: %s\n", romfile);
	return rom_load_image(read_image(f.get()));
}

int rom_load_image(std::vector<uint8_t> image)
{
	if (image.size() >= 2 && image[0] == 0x1F && image[1] == 0x8B) {
		inflate_buf.clear();
		inflate_len = 0;
		inflate_cap = 0;
		long pos = 0;
		if (unzip(image.data(), static_cast<long>(image.size()), &pos, rom_inflate_byte) >=
		    0) {
			inflate_buf.resize(inflate_len);
			image = std::move(inflate_buf);
		}
		inflate_buf = {};
	}

	// A short image reads as 0xFF past its end, as the padded ROM will.
	if (image.size() < HDR_END)
		image.resize(HDR_END, 0xFF);

	memcpy(rom.name, &image[HDR_TITLE], 16);
	rom.name[16] = 0;
	for (int i : {14, 15})
		if (static_cast<uint8_t>(rom.name[i]) >= 0x80)
			rom.name[i] = 0;

	int type = image[HDR_TYPE];
	mbc.type = cart_mbc[type];
	mbc.batt = (cart_battery[type] && !nobatt) || forcebatt ? 1 : 0;
	rtc.batt = cart_clock[type];

	mbc.romsize = rom_banks[image[HDR_ROMSIZE]];
	mbc.ramsize = ram_banks[image[HDR_RAMSIZE]];
	if (!mbc.romsize)
		die("unknown ROM size %02X\n", image[HDR_ROMSIZE]);
	// A header may state less than the image holds: the banks are kept, up
	// to the largest cartridge (a source that never ends is read as its
	// header says).
	constexpr int MAX_BANKS = 512;
	if (image.size() < MAX_FILE)
		while (mbc.romsize < MAX_BANKS &&
		       image.size() > static_cast<size_t>(mbc.romsize) * 16384)
			mbc.romsize *= 2;
	if (!mbc.ramsize)
		die("unknown SRAM size %02X\n", image[HDR_RAMSIZE]);

	int cgbflag = image[HDR_CGB];
	try {
		image.resize(static_cast<size_t>(mbc.romsize) * 16384, 0xFF);
		mbc.multicart = multicart_wiring(image);
		rom.bank = std::move(image);
		// Blank cartridge RAM reads 0xFF in practice, and games check for it.
		ram.sbank.assign(static_cast<size_t>(mbc.ramsize) * 8192, 0xFF);
	} catch (const std::bad_alloc &) {
		die("out of memory loading rom file\n");
	}
	fill_memory();

	mbc.rombank = 1;
	mbc.rambank = 0;
	hw.cgb = (cgbflag == 0x80 || cgbflag == 0xC0) && !forcedmg ? 1 : 0;
	hw.gba = hw.cgb && gbamode ? 1 : 0;
	hw.compat = !hw.cgb && cgbflag != 0x80 && cgbflag != 0xC0 && forcecgb ? 1 : 0;
	return 0;
}
