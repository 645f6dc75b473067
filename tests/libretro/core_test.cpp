// The libretro core under the test frontend: what it tells the frontend,
// the same pictures and sound as vespar-headless, save states in memory,
// a second load, and content it must refuse.
#include "libretro/retro_driver.h"
#include "support/gzip_writer.h"
#include "support/rom_builder.h"
#include "support/scratch_dir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <malloc.h>
#include <map>
#include <png.h>
#include <string>
#include <tuple>
#include <vector>

namespace
{

constexpr unsigned A_BUTTON = 1u << RETRO_DEVICE_ID_JOYPAD_A;

std::vector<uint8_t> read_bytes(const std::string &path)
{
	std::ifstream f(path, std::ios::binary);
	return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

std::vector<uint8_t> demo()
{
	return read_bytes(VESPAR_DEMO);
}

// The picture as 0xRRGGBB, empty when the file is not a PNG.
std::vector<uint32_t> read_png(const std::string &path, unsigned &w, unsigned &h)
{
	png_image image{};
	image.version = PNG_IMAGE_VERSION;
	if (!png_image_begin_read_from_file(&image, path.c_str()))
		return {};
	image.format = PNG_FORMAT_RGB;
	std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
	if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr))
		return {};
	w = image.width;
	h = image.height;
	std::vector<uint32_t> pixels(w * h);
	for (size_t i = 0; i < pixels.size(); i++)
		pixels[i] = rgb[3 * i] << 16 | rgb[3 * i + 1] << 8 | rgb[3 * i + 2];
	return pixels;
}

std::vector<uint32_t> rgb_only(const std::vector<uint32_t> &frame)
{
	std::vector<uint32_t> out(frame.size());
	for (size_t i = 0; i < frame.size(); i++)
		out[i] = frame[i] & 0xFFFFFF;
	return out;
}

class core : public ::testing::Test
{
      protected:
	retro_driver driver{VESPAR_LIBRETRO_CORE};
};

TEST_F(core, TellsTheFrontendWhatItIs)
{
	EXPECT_EQ(driver.core.api_version(), 1u);
	retro_system_info info{};
	driver.core.get_system_info(&info);
	EXPECT_STREQ(info.library_name, "vespar");
	EXPECT_STREQ(info.library_version, VESPAR_VERSION);
	EXPECT_STREQ(info.valid_extensions, "gb|gbc|cgb|gz");
	EXPECT_FALSE(info.need_fullpath);
	for (const char *key :
	     {"vespar_model", "vespar_colorfilter", "vespar_dmg_bgp", "vespar_dmg_wndp",
	      "vespar_dmg_obp0", "vespar_dmg_obp1", "vespar_sprsort", "vespar_memfill",
	      "vespar_cgbpal", "vespar_blend"})
		EXPECT_EQ(driver.declared.count(key), 1u) << key;
	EXPECT_EQ(driver.declared["vespar_dmg_bgp"],
	          "Background palette; default|grey|green|pocket");

	ASSERT_TRUE(driver.load(demo()));
	EXPECT_EQ(driver.pixel_format, RETRO_PIXEL_FORMAT_XRGB8888);
	EXPECT_EQ(driver.descriptors, 8);
	retro_system_av_info av{};
	driver.core.get_system_av_info(&av);
	EXPECT_EQ(av.geometry.base_width, 160u);
	EXPECT_EQ(av.geometry.base_height, 144u);
	EXPECT_FLOAT_EQ(av.geometry.aspect_ratio, 10.0f / 9.0f);
	EXPECT_NEAR(av.timing.fps, 59.7275, 0.0001);
	EXPECT_EQ(av.timing.sample_rate, 44100.0);
	// The demo keeps a byte in battery RAM: the frontend's file holds it.
	EXPECT_NE(driver.core.get_memory_data(RETRO_MEMORY_SAVE_RAM), nullptr);
	EXPECT_EQ(driver.core.get_memory_size(RETRO_MEMORY_SAVE_RAM), 8192u);
	EXPECT_EQ(driver.core.get_memory_size(RETRO_MEMORY_RTC), 0u);
}

// The old form's "Description; first|second|..." split into its choices.
std::vector<std::string> old_form_choices(const std::string &label)
{
	std::vector<std::string> choices;
	size_t at = label.find("; ");
	if (at == std::string::npos)
		return choices;
	for (at += 2;; at++) {
		size_t bar = label.find('|', at);
		choices.push_back(label.substr(at, bar - at));
		if (bar == std::string::npos)
			return choices;
		at = bar;
	}
}

// A frontend that knows the newer interfaces receives the same options,
// the same choices and defaults, with a description for each; version 2
// puts each in a menu group. Version 0 takes the old form alone.
TEST(core_options, EveryInterfaceVersionReceivesTheSameOptions)
{
	std::map<std::string, std::string> old_form;
	{
		retro_driver v0(VESPAR_LIBRETRO_CORE, 0);
		old_form = v0.declared;
		EXPECT_TRUE(v0.definitions.empty());
	}
	ASSERT_EQ(old_form.size(), 11u);
	for (unsigned version : {1u, 2u}) {
		retro_driver driver(VESPAR_LIBRETRO_CORE, version);
		EXPECT_TRUE(driver.declared.empty()) << version;
		ASSERT_EQ(driver.definitions.size(), old_form.size()) << version;
		for (const auto &[key, label] : old_form) {
			const retro_driver::option_definition &d = driver.definitions[key];
			std::vector<std::string> choices = old_form_choices(label);
			ASSERT_FALSE(choices.empty()) << label;
			EXPECT_EQ(d.values, choices) << key;
			EXPECT_EQ(d.default_value, choices[0]) << key;
			EXPECT_EQ(label.substr(0, label.find(';')), d.desc) << key;
			EXPECT_FALSE(d.info.empty()) << key;
			if (version == 1)
				EXPECT_TRUE(d.category.empty()) << key;
			else
				EXPECT_EQ(driver.categories.count(d.category), 1u) << key;
		}
	}
	retro_driver driver(VESPAR_LIBRETRO_CORE, 2);
	EXPECT_EQ(driver.categories,
	          (std::map<std::string, std::string>{{"system", "System"},
	                                              {"video", "Video"},
	                                              {"diagnostics", "Diagnostics"}}));
	const std::pair<const char *, const char *> groups[] = {
	        {"vespar_model", "system"},    {"vespar_memfill", "system"},
	        {"vespar_cgbpal", "video"},    {"vespar_dmg_bgp", "video"},
	        {"vespar_dmg_wndp", "video"},  {"vespar_dmg_obp0", "video"},
	        {"vespar_dmg_obp1", "video"},  {"vespar_colorfilter", "video"},
	        {"vespar_blend", "video"},     {"vespar_sprsort", "video"},
	        {"vespar_warn", "diagnostics"}};
	for (const auto &[key, group] : groups)
		EXPECT_EQ(driver.definitions[key].category, group) << key;
}

// The sound comes at the rate the core declares, so that a frontend pacing
// by it runs the game at the console's 4194304 / 70224 frames a second:
// 600 frames of the LCD on are 600 * 44100 / 59.7275 samples, to one.
TEST_F(core, SoundAtTheDeclaredRate)
{
	ASSERT_TRUE(driver.load(rom_builder().code("spin: jr spin").build()));
	retro_system_av_info av{};
	driver.core.get_system_av_info(&av);
	driver.run(60);
	size_t before = driver.audio.size() / 2;
	driver.run(600);
	double produced = static_cast<double>(driver.audio.size() / 2 - before);
	EXPECT_NEAR(produced, 600 * av.timing.sample_rate / av.timing.fps, 1.0);
	EXPECT_NEAR(produced, 600.0 * 44100 * 70224 / 4194304, 1.0);
}

// The clock of an MBC3 cartridge as the text of our clock files: the
// frontend fills it from its file after the load and writes it back.
TEST_F(core, ClockTravelsThroughTheFrontendsBytes)
{
	std::vector<uint8_t> image =
	        rom_builder().type(0x10).ram_size(2).code("spin: jr spin").build();
	ASSERT_TRUE(driver.load(image));
	ASSERT_EQ(driver.core.get_memory_size(RETRO_MEMORY_RTC), 64u);
	char *clock = static_cast<char *>(driver.core.get_memory_data(RETRO_MEMORY_RTC));
	ASSERT_NE(clock, nullptr);
	std::memset(clock, 0, 64);
	std::strcpy(clock, "0 0 5 06 07 08 09\n0\n");
	// A second is 60 frames of the clock's own count.
	driver.run(60);
	EXPECT_EQ(std::string(clock).substr(0, 18), "0 0 5 06 07 09 09\n");
}

// Frame 600 and every sample up to it, against the program. The core's
// frame ends where VBlank begins: the program's last 10 lines of sound
// (some 48 sample pairs at 44100 Hz) come with the core's next frame.
TEST_F(core, SamePictureAndSoundAsTheHeadlessRunner)
{
	scratch_dir dir;
	std::string png = dir.file("600.png"), wav = dir.file("600.wav");
	std::string command = std::string("'") + VESPAR_HEADLESS + "' --frames 600 --screenshot '" +
	                      png + "' --wav '" + wav + "' '" + VESPAR_DEMO + "' 2>/dev/null";
	ASSERT_EQ(std::system(command.c_str()), 0);
	unsigned w = 0, h = 0;
	std::vector<uint32_t> expected = read_png(png, w, h);
	ASSERT_EQ(w, 160u);
	ASSERT_EQ(h, 144u);

	ASSERT_TRUE(driver.load(demo()));
	driver.run(600);
	ASSERT_EQ(driver.width, 160u);
	ASSERT_EQ(driver.height, 144u);
	EXPECT_EQ(rgb_only(driver.frame), expected);

	// Unsigned 8-bit stereo after a 44-byte header, widened to 16 bits.
	std::vector<uint8_t> bytes = read_bytes(wav);
	ASSERT_GT(bytes.size(), 44u);
	std::vector<int16_t> widened;
	for (size_t i = 44; i < bytes.size(); i++)
		widened.push_back(static_cast<int16_t>((bytes[i] - 128) * 256));
	EXPECT_GT(widened.size(), 600u * 700u);
	ASSERT_LE(driver.audio.size(), widened.size());
	EXPECT_GE(driver.audio.size() + 2 * 60, widened.size());
	widened.resize(driver.audio.size());
	EXPECT_TRUE(driver.audio == widened);
}

TEST_F(core, SerializedStateRunsTheSameFramesAgain)
{
	ASSERT_TRUE(driver.load(demo()));
	driver.run(300);
	std::vector<uint8_t> state = driver.serialize();
	ASSERT_FALSE(state.empty());
	EXPECT_EQ(state.size(), driver.core.serialize_size());
	size_t at = driver.audio.size();
	// A held button on the way makes the run differ from a plain one.
	driver.run(100);
	driver.run(100, A_BUTTON);
	driver.run(100);
	std::vector<uint32_t> first = driver.frame;
	std::vector<int16_t> first_sound(driver.audio.begin() + at, driver.audio.end());
	std::vector<uint8_t> first_end = driver.serialize();

	ASSERT_TRUE(driver.unserialize(state));
	at = driver.audio.size();
	driver.run(100);
	driver.run(100, A_BUTTON);
	driver.run(100);
	EXPECT_EQ(driver.frame, first);
	std::vector<int16_t> second_sound(driver.audio.begin() + at, driver.audio.end());
	EXPECT_EQ(second_sound.size(), first_sound.size());
	for (size_t i = 0; i < second_sound.size() && i < first_sound.size(); i++)
		if (second_sound[i] != first_sound[i]) {
			ADD_FAILURE() << "sound differs at " << i;
			break;
		}
	EXPECT_EQ(driver.serialize(), first_end);

	// Not a state: refused, and the machine runs on.
	EXPECT_FALSE(driver.unserialize(std::vector<uint8_t>(state.size(), 0)));
	EXPECT_FALSE(driver.unserialize({}));
	driver.run(1);
}

TEST_F(core, HeldButtonReachesTheGame)
{
	ASSERT_TRUE(driver.load(demo()));
	driver.run(100);
	std::vector<uint32_t> plain = driver.frame;
	driver.core.reset();
	driver.run(100, A_BUTTON);
	EXPECT_NE(driver.frame, plain);
	driver.core.reset();
	driver.run(100);
	EXPECT_EQ(driver.frame, plain);
}

TEST_F(core, LoadsAgainAfterAnUnload)
{
	ASSERT_TRUE(driver.load(demo()));
	driver.run(600);
	std::vector<uint32_t> first = driver.frame;
	driver.unload();
	EXPECT_EQ(driver.core.serialize_size(), 0u);
	EXPECT_EQ(driver.core.get_memory_data(RETRO_MEMORY_SAVE_RAM), nullptr);
	ASSERT_TRUE(driver.load(demo()));
	driver.run(600);
	EXPECT_EQ(driver.frame, first);
	// And a gzip image of the same cartridge.
	ASSERT_TRUE(driver.load(gzip_bytes(demo())));
	driver.run(600);
	EXPECT_EQ(driver.frame, first);
	EXPECT_TRUE(driver.errors.empty());
}

// A cartridge stopped in the middle of a frame, inside mode 3 with the
// window on, after the frontend went back to an earlier state: the next
// cartridge still starts as in a fresh process, from its first state on.
TEST_F(core, NextCartridgeStartsAsInAFreshProcess)
{
	auto run_demo = [this](std::vector<uint8_t> &first_state) {
		EXPECT_TRUE(driver.load(demo()));
		first_state = driver.serialize();
		size_t at = driver.audio.size();
		driver.run(100);
		driver.run(100, A_BUTTON);
		driver.run(100);
		return std::tuple{
		        driver.frame,
		        std::vector<int16_t>(driver.audio.begin() + at, driver.audio.end()),
		        driver.serialize()};
	};
	std::vector<uint8_t> fresh_start, start;
	auto fresh = run_demo(fresh_start);
	driver.unload();

	std::vector<uint8_t> stops = rom_builder()
	                                     .code(R"(
		ld a,$E3
		ldh ($40),a
		ld a,60
		ldh ($4A),a
		ld a,7
		ldh ($4B),a
		ld a,$1F
		ldh ($43),a
	line:
		ldh a,($44)
		cp 70
		jr nz,line
	mode3:
		ldh a,($41)
		and 3
		cp 3
		jr nz,mode3
		db $D3
	)")
	                                     .build();
	ASSERT_TRUE(driver.load(stops));
	std::vector<uint8_t> earlier = driver.serialize();
	driver.run(1);
	ASSERT_TRUE(driver.unserialize(earlier));
	driver.run(2);
	ASSERT_FALSE(driver.errors.empty()); // the invalid opcode
	driver.errors.clear();
	driver.unload();

	auto again = run_demo(start);
	EXPECT_EQ(start, fresh_start);
	EXPECT_EQ(std::get<0>(again), std::get<0>(fresh));
	EXPECT_EQ(std::get<1>(again), std::get<1>(fresh));
	EXPECT_EQ(std::get<2>(again), std::get<2>(fresh));
	EXPECT_TRUE(driver.errors.empty());
}

TEST_F(core, OptionsChangeThePicture)
{
	driver.set_option("vespar_model", "monochrome");
	driver.set_option("vespar_dmg_bgp", "grey");
	driver.set_option("vespar_dmg_wndp", "grey");
	driver.set_option("vespar_dmg_obp0", "grey");
	driver.set_option("vespar_dmg_obp1", "grey");
	ASSERT_TRUE(driver.load(demo()));
	driver.run(60);
	for (uint32_t p : rgb_only(driver.frame))
		ASSERT_TRUE(p == 0xFFFFFF || p == 0xADADAD || p == 0x525252 || p == 0)
		        << std::hex << p;
	// While running, and an unknown name counts as the default.
	driver.set_option("vespar_dmg_bgp", "no such palette");
	driver.set_option("vespar_dmg_wndp", "default");
	driver.set_option("vespar_dmg_obp0", "default");
	driver.set_option("vespar_dmg_obp1", "default");
	driver.run(2);
	bool grey = true;
	for (uint32_t p : rgb_only(driver.frame))
		grey = grey && (p == 0xFFFFFF || p == 0xADADAD || p == 0x525252 || p == 0);
	EXPECT_FALSE(grey);
}

struct refused_case {
	const char *name;
	std::vector<uint8_t> image;
};

std::vector<refused_case> refused_cases()
{
	std::vector<uint8_t> gz = gzip_bytes(demo());
	gz.resize(gz.size() / 2);
	std::vector<uint8_t> bad_size = demo();
	bad_size[0x148] = 0x52;
	std::vector<uint8_t> bad_ram = demo();
	bad_ram[0x149] = 0x06;
	return {{"empty", {}},
	        {"cut gzip stream", gz},
	        {"gzip header only", {0x1F, 0x8B, 8, 0, 0, 0, 0, 0, 0, 3}},
	        {"unknown ROM size", bad_size},
	        {"unknown RAM size", bad_ram}};
}

TEST_F(core, DamagedContentIsRefusedWithALogLine)
{
	for (const refused_case &c : refused_cases()) {
		driver.errors.clear();
		EXPECT_FALSE(driver.load(c.image)) << c.name;
		EXPECT_EQ(driver.errors.size(), 1u) << c.name;
		EXPECT_EQ(driver.core.serialize_size(), 0u) << c.name;
		driver.run(1);
	}
	retro_game_info no_data{"cart.gb", nullptr, 0, nullptr};
	driver.errors.clear();
	EXPECT_FALSE(driver.load_info(&no_data));
	EXPECT_EQ(driver.errors.size(), 1u);
	// The core is still whole afterwards.
	ASSERT_TRUE(driver.load(demo()));
	driver.run(10);
}

// Spins until A is held, then runs into an invalid opcode.
std::vector<uint8_t> crash_on_a()
{
	return rom_builder()
	        .code("loop: ld a,$10; ldh ($00),a; ldh a,($00); ldh a,($00)\n"
	              "bit 0,a; jr nz,loop; db $D3")
	        .build();
}

TEST_F(core, InvalidOpcodeStopsTheMachineNotTheFrontend)
{
	ASSERT_TRUE(driver.load(crash_on_a()));
	driver.run(3);
	EXPECT_TRUE(driver.errors.empty());
	driver.run(3, A_BUTTON);
	ASSERT_EQ(driver.errors.size(), 1u);
	EXPECT_NE(driver.errors[0].find("invalid opcode 0xD3"), std::string::npos)
	        << driver.errors[0];
}

// A stopped machine stays as it is; a state load or a reset starts it
// again, and it runs on from there.
TEST_F(core, StateLoadOrResetStartsAStoppedMachineAgain)
{
	for (const char *way : {"state load", "reset"}) {
		ASSERT_TRUE(driver.load(crash_on_a())) << way;
		driver.run(10);
		std::vector<uint8_t> before = driver.serialize();
		driver.run(3, A_BUTTON);
		std::vector<uint8_t> stopped = driver.serialize();
		driver.run(3, A_BUTTON);
		ASSERT_TRUE(driver.serialize() == stopped) << way;
		if (way[0] == 's')
			ASSERT_TRUE(driver.unserialize(before)) << way;
		else
			driver.core.reset();
		std::vector<uint8_t> started = driver.serialize();
		driver.run(3);
		EXPECT_TRUE(driver.serialize() != started) << way;
		EXPECT_EQ(driver.errors.size(), 1u) << way;
		driver.errors.clear();
	}
}

// BGP 0xFF shows every pixel black while the LCD is on; A held switches
// the LCD off at the start of VBlank, released on again.
std::vector<uint8_t> lcd_off_on_a()
{
	return rom_builder()
	        .code("ld a,$FF; ldh ($47),a\n"
	              "frame: ldh a,($40); bit 7,a; jr z,vblank\n"
	              "ldh a,($44); cp 144; jr nz,frame\n"
	              "vblank: ld a,$10; ldh ($00),a; ldh a,($00); ldh a,($00)\n"
	              "bit 0,a; ld a,$91; jr nz,set; ld a,$11\n"
	              "set: ldh ($40),a\n"
	              "leave: ldh a,($40); bit 7,a; jr z,frame\n"
	              "ldh a,($44); cp 144; jr z,leave; jr frame")
	        .build();
}

bool all_of(const std::vector<uint32_t> &frame, uint32_t rgb)
{
	for (uint32_t p : frame)
		if ((p & 0xFFFFFF) != rgb)
			return false;
	return !frame.empty();
}

// The console shows white with the LCD off, also just after a state load
// or when the LCD comes on again.
TEST_F(core, LcdOffShowsWhite)
{
	ASSERT_TRUE(driver.load(lcd_off_on_a()));
	driver.run(5);
	ASSERT_FALSE(driver.frame.empty());
	const uint32_t black = driver.frame[0] & 0xFFFFFF;
	ASSERT_TRUE(all_of(driver.frame, black));
	ASSERT_NE(black, 0xFFFFFFu);
	driver.run(3, A_BUTTON);
	EXPECT_TRUE(all_of(driver.frame, 0xFFFFFF));
	std::vector<uint8_t> off = driver.serialize();
	driver.run(3);
	EXPECT_TRUE(all_of(driver.frame, black));
	ASSERT_TRUE(driver.unserialize(off));
	driver.run(1);
	EXPECT_TRUE(all_of(driver.frame, 0xFFFFFF));
}

// Shows white (BGP 0x00) until it reads A held at line `line`, then black
// (BGP 0xFF) from there on, for as long as A is held.
std::vector<uint8_t> answers_a_at_line(int line)
{
	return rom_builder()
	        .code("xor a; ldh ($47),a\n"
	              "frame: ldh a,($44); cp " +
	              std::to_string(line) +
	              "; jr nz,frame\n"
	              "ld a,$10; ldh ($00),a; ldh a,($00); ldh a,($00)\n"
	              "bit 0,a; ld a,$00; jr nz,set; ld a,$FF\n"
	              "set: ldh ($47),a\n"
	              "leave: ldh a,($44); cp " +
	              std::to_string(line) + "; jr z,leave; jr frame")
	        .build();
}

constexpr int PRESS_FRAME = 30; // the first frame that takes A held

// The first of frames PRESS_FRAME - 1 on whose picture is not the first's.
int first_changed(const std::vector<std::vector<uint32_t>> &pictures)
{
	for (size_t i = 1; i < pictures.size(); i++)
		if (pictures[i] != pictures[0])
			return PRESS_FRAME - 1 + static_cast<int>(i);
	return -1;
}

// Input polled at the start of a frame reaches a read of the joypad in
// that frame's VBlank, as in the console's frame, which ends where VBlank
// begins: the picture the frame shows answers it, as in vespar-headless.
// So does a read in the middle of the visible lines.
TEST_F(core, PressIsAnsweredInTheFrameThatTakesIt)
{
	for (int line : {144, 72}) {
		std::vector<uint8_t> image = answers_a_at_line(line);
		ASSERT_TRUE(driver.load(image));
		driver.run(PRESS_FRAME - 1);
		std::vector<std::vector<uint32_t>> core_pictures{driver.frame};
		for (int i = 0; i < 3; i++) {
			driver.run(1, A_BUTTON);
			core_pictures.push_back(driver.frame);
		}
		EXPECT_EQ(first_changed(core_pictures), PRESS_FRAME) << "core, line " << line;

		scratch_dir dir;
		temp_rom_file rom(image);
		std::string prefix = dir.file("shot"), at;
		// FILE-N.png for each N of --screenshot-at.
		for (int i = 0; i < 4; i++)
			at += (i ? "," : "") + std::to_string(PRESS_FRAME - 1 + i);
		std::string command = std::string("'") + VESPAR_HEADLESS + "' --frames " +
		                      std::to_string(PRESS_FRAME + 3) + " --press " +
		                      std::to_string(PRESS_FRAME) + ":a --screenshot-at " + at +
		                      " --screenshot '" + prefix + ".png' '" + rom.path() +
		                      "' >/dev/null 2>&1";
		ASSERT_EQ(std::system(command.c_str()), 0);
		std::vector<std::vector<uint32_t>> headless_pictures;
		for (int i = 0; i < 4; i++) {
			unsigned w = 0, h = 0;
			headless_pictures.push_back(read_png(
			        prefix + "-" + std::to_string(PRESS_FRAME - 1 + i) + ".png", w, h));
			ASSERT_EQ(w * h, 160u * 144u) << i;
		}
		EXPECT_EQ(first_changed(headless_pictures), PRESS_FRAME)
		        << "vespar-headless, line " << line;
	}
}

// Writes 0x5A at 0xC123 and 0xA5 at 0xFF90; in colour mode also 0x3C at
// 0xD456 of work RAM bank 3.
std::vector<uint8_t> writes_ram(bool colour)
{
	return rom_builder()
	        .cgb(colour ? 0x80 : 0)
	        .code("ld a,$5A; ld ($C123),a; ld a,$A5; ldh ($90),a\n"
	              "ld a,3; ldh ($70),a; ld a,$3C; ld ($D456),a\n"
	              "spin: jr spin")
	        .build();
}

// What achievements read: the address space through the memory map, work
// RAM (every bank) and video RAM as blocks of their own.
TEST_F(core, MemoryMapReadsWhatTheGameWrote)
{
	for (bool colour : {false, true}) {
		ASSERT_TRUE(driver.load(writes_ram(colour))) << colour;
		driver.run(2);
		EXPECT_EQ(driver.read_mapped(0xC123), 0x5A) << colour;
		EXPECT_EQ(driver.read_mapped(0xE123), 0x5A) << colour; // the echo
		EXPECT_EQ(driver.read_mapped(0xFF90), 0xA5) << colour;
		EXPECT_EQ(driver.read_mapped(0x0147), 0) << colour; // the header's type
		EXPECT_EQ(driver.read_mapped(0x0143), colour ? 0x80 : 0) << colour;
		const auto *wram = static_cast<const uint8_t *>(
		        driver.core.get_memory_data(RETRO_MEMORY_SYSTEM_RAM));
		ASSERT_NE(wram, nullptr);
		EXPECT_EQ(wram[0x123], 0x5A) << colour;
		EXPECT_EQ(driver.core.get_memory_size(RETRO_MEMORY_SYSTEM_RAM),
		          colour ? 32768u : 8192u);
		EXPECT_EQ(driver.core.get_memory_size(RETRO_MEMORY_VIDEO_RAM),
		          colour ? 16384u : 8192u);
		EXPECT_NE(driver.core.get_memory_data(RETRO_MEMORY_VIDEO_RAM), nullptr);
		if (colour) {
			// Bank 3, the second of those after the address space.
			EXPECT_EQ(wram[3 * 0x1000 + 0x456], 0x3C);
			EXPECT_EQ(driver.read_mapped(0x11456), 0x3C);
			EXPECT_EQ(driver.read_mapped(0x15FFF), wram[0x7FFF]);
		}
		EXPECT_EQ(driver.read_mapped(colour ? 0x16000 : 0x10000), -1) << colour;
		EXPECT_EQ(driver.read_mapped(0xA000), -1) << colour; // the header gives no RAM
	}
}

// The frontend has its own rewind: the core keeps no states of its own,
// which would grow by every few frames (under the sanitizers the heap
// reports nothing, and the test holds trivially).
TEST_F(core, KeepsNoRewindStates)
{
	ASSERT_TRUE(driver.load(demo()));
	driver.run(60);
	driver.audio = {};
	size_t before = mallinfo2().uordblks;
	for (int i = 0; i < 1200; i++) {
		driver.run(1, i % 20 < 10 ? A_BUTTON : 0);
		driver.audio.clear();
	}
	EXPECT_LT(mallinfo2().uordblks, before + 16 * 1024);
}

// Every frame from line 145 on: BGP = the ROM byte at 0x4100 (bank 1: 0x00;
// bank 2 holds 0x11 there) OR the RAM byte at 0xC100, which it then
// clears. White, unless a code puts 0xFF in one of them.
std::vector<uint8_t> shade_from_rom_and_ram()
{
	return rom_builder()
	        .type(0x01)
	        .rom_size(1)
	        .code("xor a; ld ($C100),a\n"
	              "frame: ldh a,($44); cp 145; jr nz,frame\n"
	              "ld a,($4100); ld b,a; ld a,($C100); or b; ldh ($47),a\n"
	              "xor a; ld ($C100),a\n"
	              "leave: ldh a,($44); cp 145; jr z,leave; jr frame")
	        .bank(1, "db $00", 0x4100)
	        .bank(2, "db $11", 0x4100)
	        .build();
}

// Game Genie ABC-DEF-GHI: AB the byte, FCDE the address with F inverted,
// GI the compare byte XOR 0xBA rotated left by two. 0xFF at 0x4100 is
// FF1-00B; compare 0x00 (rotated 0xBA: 0xEA) is FF1-00B-E?A, compare 0x11
// (0xAB: 0xAE) FF1-00B-A?E. GameShark 01VVLLHH: 0xFF at 0xC100 is 01FF00C1.
struct cheat_case {
	const char *code;
	bool black;
};

TEST_F(core, CheatsChangeWhatTheGameReads)
{
	const cheat_case cases[] = {
	        {"", false},
	        {"FF1-00B", true},
	        {"ff1-00b-e6a", true},
	        {"FF1-00B-A6E", false}, // bank 2's byte: bank 1 keeps its own
	        {"01FF00C1", true},
	        {"FF1-00B-A6E+01FF00C1", true},
	        {"01FF00C1 FF1-00B-A6E", true},
	};
	ASSERT_TRUE(driver.load(shade_from_rom_and_ram()));
	driver.run(3);
	ASSERT_TRUE(all_of(driver.frame, driver.frame[0] & 0xFFFFFF));
	const uint32_t white = driver.frame[0] & 0xFFFFFF;
	for (const cheat_case &c : cases) {
		driver.core.cheat_reset();
		if (*c.code)
			driver.core.cheat_set(0, true, c.code);
		driver.run(3);
		EXPECT_EQ(!all_of(driver.frame, white), c.black) << c.code;
	}
	EXPECT_TRUE(driver.log.empty()); // good codes say nothing

	// Several cheats under their indexes; one switched off leaves no patch.
	driver.core.cheat_reset();
	driver.core.cheat_set(0, true, "FF1-00B-E6A");
	driver.core.cheat_set(1, true, "01FF00C1");
	driver.core.cheat_set(0, false, "FF1-00B-E6A");
	driver.run(3);
	EXPECT_FALSE(all_of(driver.frame, white));
	driver.core.cheat_set(1, false, "01FF00C1");
	driver.run(3);
	EXPECT_TRUE(all_of(driver.frame, white));
	driver.core.reset();
	driver.run(3);
	EXPECT_TRUE(all_of(driver.frame, white));
}

// A bad code: one line in the log, nothing of the cheat applied, the
// others kept.
TEST_F(core, BadCheatIsLoggedAndLeftOut)
{
	ASSERT_TRUE(driver.load(shade_from_rom_and_ram()));
	driver.run(3);
	const uint32_t white = driver.frame[0] & 0xFFFFFF;
	for (const char *bad :
	     {"FF1-00B+01FF00", "FF1-007", "02FF00C1", "01FF0040", "hello", "FF1-00B-E6", "+"}) {
		driver.core.cheat_reset();
		driver.log.clear();
		driver.core.cheat_set(0, true, bad);
		driver.run(3);
		EXPECT_TRUE(all_of(driver.frame, white)) << bad;
		EXPECT_EQ(driver.log.size(), 1u) << bad;
	}
	driver.core.cheat_set(1, true, "01FF00C1");
	driver.core.cheat_set(2, true, "nonsense");
	driver.run(3);
	EXPECT_FALSE(all_of(driver.frame, white));
}

// The same codes in the command language, as vespar-headless --do runs them.
TEST_F(core, CheatCommandInTheHeadlessRunner)
{
	temp_rom_file rom(shade_from_rom_and_ram());
	scratch_dir dir;
	const char *runs[][2] = {
	        {"", "white"},
	        {"--do '1:cheat FF1-00B-E6A'", "black"},
	        {"--do '1:cheat 01FF00C1'", "black"},
	        {"--do '1:cheat 01FF00C1' --do 5:uncheatall", "white"},
	        {"--do '1:cheat FF1-00B-A6E+01FF00C1' --do 5:uncheatall", "white"}};
	std::vector<uint32_t> white;
	for (const auto &run : runs) {
		std::string png = dir.file("shot.png");
		std::string command = std::string("'") + VESPAR_HEADLESS + "' --frames 10 " +
		                      run[0] + " --screenshot '" + png + "' '" + rom.path() +
		                      "' >/dev/null 2>&1";
		ASSERT_EQ(std::system(command.c_str()), 0) << run[0];
		unsigned w = 0, h = 0;
		std::vector<uint32_t> picture = read_png(png, w, h);
		ASSERT_EQ(w * h, 160u * 144u) << run[0];
		if (white.empty())
			white = picture;
		EXPECT_EQ(picture == white, std::string(run[1]) == "white") << run[0];
	}
}

// Once a frame at line 145: the motor (bit 3 written to 0x4000) on while
// A is held, else off; B held adds three writes, two of the four on.
std::vector<uint8_t> motor_on_a(int type)
{
	return rom_builder()
	        .type(type)
	        .code("frame: ldh a,($44); cp 145; jr nz,frame\n"
	              "ld a,$10; ldh ($00),a; ldh a,($00); ldh a,($00); ld c,a\n"
	              "xor a; bit 0,c; jr nz,write; ld a,$08\n"
	              "write: ld ($4000),a; bit 1,c; jr nz,leave; ld a,$08; ld ($4000),a\n"
	              "xor a; ld ($4000),a; ld a,$08; ld ($4000),a\n"
	              "leave: ldh a,($44); cp 145; jr z,leave; jr frame")
	        .build();
}

// An MBC5 rumble cartridge's motor drives the pad's strong rumble: full
// while on, off again, and half as strong when on for half the writes.
TEST_F(core, RumbleCartridgeDrivesTheRumble)
{
	ASSERT_TRUE(driver.load(motor_on_a(0x1C)));
	driver.run(5);
	EXPECT_TRUE(driver.rumble.empty());
	driver.run(5, A_BUTTON);
	driver.run(5);
	driver.run(5, 1u << RETRO_DEVICE_ID_JOYPAD_B);
	driver.run(5);
	EXPECT_EQ(driver.rumble, (std::vector<uint16_t>{0xFFFF, 0, 0x7FFF, 0}));
	EXPECT_EQ(driver.rumble_other, 0);

	// MBC5 without a motor: its bit 3 is a RAM bank bit.
	driver.rumble.clear();
	ASSERT_TRUE(driver.load(motor_on_a(0x19)));
	driver.run(5, A_BUTTON);
	EXPECT_TRUE(driver.rumble.empty());
}

// Inverts the background palette at every VBlank: each picture the
// opposite of the last.
std::vector<uint8_t> flicker_game()
{
	return rom_builder()
	        .code(R"(
	loop:
		ldh a,($44)
		cp 144
		jr nz,loop
		ldh a,($47)
		cpl
		ldh ($47),a
	away:
		ldh a,($44)
		cp 144
		jr z,away
		jr loop
	)")
	        .build();
}

// Two solid sprites overlapping on a blank background: the first in sprite
// memory at x 20 in the darkest shade, the second further left at x 16 in
// the lightest (colour 3 through OBP1 = $1B is shade 0). The monochrome
// console puts the leftmost in front.
std::vector<uint8_t> overlap_game()
{
	return rom_builder()
	        .code(R"(
	vblank:
		ldh a,($44)
		cp 144
		jr nz,vblank
		xor a
		ldh ($40),a
		ld hl,$8000
		ld b,16
		ld a,$FF
	tile:
		ld (hl+),a
		dec b
		jr nz,tile
		ld hl,$FE00
		ld b,160
		xor a
	clear:
		ld (hl+),a
		dec b
		jr nz,clear
		ld hl,$FE00
		ld a,24
		ld (hl+),a
		ld a,28
		ld (hl+),a
		xor a
		ld (hl+),a
		ld (hl+),a
		ld a,24
		ld (hl+),a
		ld a,24
		ld (hl+),a
		xor a
		ld (hl+),a
		ld a,$10
		ld (hl+),a
		ld a,$E4
		ldh ($48),a
		ld a,$1B
		ldh ($49),a
		ld a,$82
		ldh ($40),a
	spin:
		jr spin
	)")
	        .build();
}

// Each option that changes the picture: another choice changes it, the
// default leaves it as the frontend's giving no value does. Some need
// another option first (palettes show on the monochrome model only).
TEST_F(core, EachPictureOptionChangesThePictureAndItsDefaultDoesNot)
{
	struct picture_case {
		const char *key, *other;
		std::vector<uint8_t> game;
		const char *model;
	};
	const picture_case cases[] = {
	        {"vespar_model", "monochrome", demo(), nullptr},
	        {"vespar_cgbpal", "Right+B", flicker_game(), "colour console for monochrome games"},
	        {"vespar_dmg_bgp", "green", demo(), "monochrome"},
	        {"vespar_dmg_wndp", "green", demo(), "monochrome"},
	        {"vespar_dmg_obp0", "green", overlap_game(), "monochrome"},
	        {"vespar_dmg_obp1", "green", overlap_game(), "monochrome"},
	        {"vespar_colorfilter", "on", demo(), nullptr},
	        {"vespar_blend", "50%", flicker_game(), "monochrome"},
	        {"vespar_sprsort", "off", overlap_game(), "monochrome"},
	};
	const std::map<std::string, std::string> declared = driver.declared;
	for (const picture_case &c : cases) {
		const std::string default_value = old_form_choices(declared.at(c.key)).at(0);
		std::vector<uint32_t> picture[3];
		const char *values[] = {nullptr, "", c.other};
		for (int i = 0; i < 3; i++) {
			driver.unset_options();
			if (c.model)
				driver.set_option("vespar_model", c.model);
			if (values[i])
				driver.set_option(c.key, *values[i] ? values[i] : default_value);
			ASSERT_TRUE(driver.load(c.game)) << c.key;
			driver.run(120);
			picture[i] = driver.frame;
		}
		EXPECT_TRUE(picture[1] == picture[0]) << c.key << " default";
		EXPECT_FALSE(picture[2] == picture[0]) << c.key << " " << c.other;
	}
}

// The colour filter changes the colours of colour games, and with
// "always" those of monochrome ones too; while running as well.
TEST_F(core, ColourFilterChangesThePicture)
{
	struct filter_case {
		const char *model, *filter;
		bool changed;
	};
	const filter_case cases[] = {{"auto", "on", true},
	                             {"auto", "always", true},
	                             {"monochrome", "on", false},
	                             {"monochrome", "always", true}};
	for (const filter_case &c : cases) {
		driver.set_option("vespar_model", c.model);
		driver.set_option("vespar_colorfilter", "off");
		ASSERT_TRUE(driver.load(demo()));
		driver.run(60);
		std::vector<uint32_t> plain = driver.frame;
		driver.set_option("vespar_colorfilter", c.filter);
		driver.core.reset();
		driver.run(60);
		EXPECT_EQ(driver.frame != plain, c.changed) << c.model << " " << c.filter;
		driver.set_option("vespar_colorfilter", "off");
		driver.core.reset();
		driver.run(60);
		EXPECT_TRUE(driver.frame == plain) << c.model << " " << c.filter;
	}
}

// A monochrome game on the colour console takes the start-up program's
// colours: white for shade 0 by default, black under Right+B's inverted
// palette; the monochrome model keeps its own shades.
TEST_F(core, ColourConsoleForMonochromeGames)
{
	const std::vector<uint8_t> game =
	        rom_builder().code("ld a,$e4; ldh ($47),a; spin: jr spin").build();
	const struct {
		const char *model, *palette;
		uint32_t shade0;
	} cases[] = {{"colour console for monochrome games", "by title", 0xFFFFFF},
	             {"colour console for monochrome games", "Right+B", 0x000000},
	             {"auto", "Right+B", 0xE7D69C}};
	for (const auto &c : cases) {
		driver.set_option("vespar_model", c.model);
		driver.set_option("vespar_cgbpal", c.palette);
		ASSERT_TRUE(driver.load(game));
		driver.run(10);
		EXPECT_EQ(driver.frame[0] & 0xFFFFFF, c.shade0) << c.model << " " << c.palette;
	}
}

// Blending mixes each frame with the last, while running: a picture that
// alternates shows neither of its two frames.
TEST_F(core, BlendingMixesTheFrames)
{
	driver.set_option("vespar_model", "monochrome");
	ASSERT_TRUE(driver.load(flicker_game()));
	driver.run(10);
	uint32_t a = driver.frame[0] & 0xFFFFFF;
	driver.run(1);
	uint32_t b = driver.frame[0] & 0xFFFFFF;
	ASSERT_NE(a, b);
	driver.set_option("vespar_blend", "50%");
	driver.run(20);
	uint32_t blended = driver.frame[0] & 0xFFFFFF;
	EXPECT_NE(blended, a);
	EXPECT_NE(blended, b);
}

} // namespace
