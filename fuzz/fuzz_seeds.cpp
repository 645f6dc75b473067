// Writes starting inputs (corpora) for every hardening target, one folder per target:
//   fuzz_seeds OUTDIR        (OUTDIR/rom, OUTDIR/unzip, ...)
#include "fuzz_carts.h"

#include "cpu/cpu.h"
#include "emu/emu.h"
#include "loader/loader.h"
#include "mem/mem.h"
#include "rc/rc.h"
#include "sound/sound.h"
#include "sys/sys.h"
#include "video/video.h"

#include "support/gzip_writer.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <linux/joystick.h>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace
{

fs::path out;

// Every optional header field: extra bytes, a name, a comment and a header
// checksum.
std::vector<uint8_t> gzip_with_fields(const std::vector<uint8_t> &data, int level)
{
	return gzip_bytes(data, {.level = level,
	                         .name = "game.gb",
	                         .comment = "made for the fuzzer",
	                         .extra = std::string("vs\2\0", 4),
	                         .hcrc = true});
}

void seed(const char *target, const std::string &name, const std::vector<uint8_t> &bytes)
{
	fs::create_directories(out / target);
	std::ofstream f(out / target / name, std::ios::binary);
	f.write(reinterpret_cast<const char *>(bytes.data()),
	        static_cast<std::streamsize>(bytes.size()));
}

void seed_text(const char *target, const std::string &name, const std::string &text)
{
	seed(target, name, std::vector<uint8_t>(text.begin(), text.end()));
}

std::vector<uint8_t> with_prefix(uint8_t first, const std::vector<uint8_t> &rest)
{
	std::vector<uint8_t> v = {first};
	v.insert(v.end(), rest.begin(), rest.end());
	return v;
}

// Images lose their zero tail (a short image is padded as the cartridge
// would be), so the fuzzer starts from small inputs.
void rom_seeds()
{
	std::vector<std::vector<uint8_t>> carts = busy_carts();
	for (auto &c : carts)
		while (c.size() > 0x150 && c.back() == 0)
			c.pop_back();
	for (size_t i = 0; i < carts.size(); i++) {
		std::string n = std::to_string(i);
		seed("rom", "plain" + n, with_prefix(0, carts[i]));
		seed("rom", "wrapped" + n, with_prefix(1, carts[i]));
		seed("rom", "gzip" + n, with_prefix(0, gzip_bytes(carts[i], {.level = 9})));
	}
	seed("rom", "fields", with_prefix(0x88, gzip_with_fields(carts[0], 1)));
	seed("rom", "short", {0, 0x3C, 0x18, 0xFD});
}

void unzip_seeds()
{
	std::vector<uint8_t> text;
	for (int i = 0; i < 3000; i++)
		text.push_back(static_cast<uint8_t>("vespar gzip seed "[i % 17] ^ (i / 700)));
	std::vector<uint8_t> noise;
	for (uint32_t i = 0, x = 1; i < 2000; i++) {
		x = x * 1103515245 + 12345;
		noise.push_back(static_cast<uint8_t>(x >> 16));
	}
	seed("unzip", "stored", gzip_bytes(text, {.level = 0}));
	seed("unzip", "fixed",
	     gzip_bytes(std::vector<uint8_t>(text.begin(), text.begin() + 40), {.level = 1}));
	seed("unzip", "dynamic", gzip_bytes(text, {.level = 9}));
	seed("unzip", "noise", gzip_bytes(noise, {.level = 6}));
	seed("unzip", "fields", gzip_with_fields(text, 6));
	seed("unzip", "empty", gzip_bytes({}, {.level = 6}));
	seed("unzip", "cart", gzip_bytes(busy_carts()[2], {.level = 9}));
}

void rc_seeds()
{
	const char *lines[] = {
	        "set scale 2\nset density 2\nset colorfilter 1\nset red 100 -20 5 3\n",
	        "bind joy1 +a\nbind 1 \"set saveslot 1\"\nunbind 1\nunbindall\nbind x +start\n",
	        "set saveslot 3\nsavestate\nloadstate\nsavestate 7\nloadstate 7\nreset\n",
	        "set dmg_bgp 0xe0f8d0 0x88c070 0x346856 0x081820\nset sprsort 0\nset sprdebug 1\n",
	        "set rgb332 1\nset filterdmg 1\nset syncrtc n\nset \"sound\" 0\n+a\n-a\n+up\n",
	        "bind f1 \"source fuzz.rc\"\nsource fuzz.rc\nset rcpath .:/nonexistent\n",
	        "set trace y\nset framecount 2\nset memfill 0x55\nset vmode 320 288 16\n",
	        "bind \\\" \"bind q \\\"set scale 3\\\"\"\nset savename a\\ b\n\"\"\n\\\n",
	};
	int n = 0;
	for (const char *text : lines) {
		seed_text("rc_command", "lines" + std::to_string(n), text);
		seed_text("rc_source", "file" + std::to_string(n), text);
		n++;
	}
	seed_text("rc_source", "comments", "# a comment\r\nset scale 3 # trailing\r\n\n\n");
	seed_text("rc_source", "long", std::string(300, 'x') + "\nset scale 1\n");
}

void rtc_seeds()
{
	const char *files[] = {
	        "0 0 0 00 00 00 00\n0\n",
	        "1 0 100 05 06 07 08\n1000000000\n",
	        "0 1 364 23 59 59 59\n1700000000\n",
	        "0 0 -5 -1 99 61 -60\n",
	        "1 1 2147483647 2147483647 2147483647 2147483647 "
	        "2147483647\n-9223372036854775808\n",
	        "0 0 12\n",
	};
	int n = 0;
	for (const char *text : files) {
		seed_text("rtc", "clock" + std::to_string(n) + "a", std::string(text) + "\x01");
		seed_text("rtc", "clock" + std::to_string(n) + "b",
		          std::string(text) + std::string(1, '\0'));
		n++;
	}
}

void sram_seeds()
{
	for (int kind = 0; kind < 7; kind++) {
		std::vector<uint8_t> file(kind * 1000 + 100);
		for (size_t i = 0; i < file.size(); i++)
			file[i] = static_cast<uint8_t>(i * 7 + kind);
		seed("sram", "kind" + std::to_string(kind),
		     with_prefix(static_cast<uint8_t>(kind), file));
	}
	seed("sram", "nobatt", with_prefix(0x10, std::vector<uint8_t>(64, 0xAA)));
	seed("sram", "forcebatt", with_prefix(0x26, std::vector<uint8_t>(64, 0x55)));
	seed("sram", "empty", {0x03});
}

// The words of the command language for the rc targets: commands,
// variables and key names, from their own tables.
void rc_dictionary()
{
	std::ofstream f(out / "rc.dict");
	auto word = [&f](const char *w) { f << '"' << w << "\"\n"; };
	for (const rccmd *c = rccmds; c->name; c++)
		word(c->name);
	for (const rcvar *t :
	     {rcfile_exports, emu_exports, loader_exports, lcd_exports, rtc_exports, trace_exports,
	      sound_exports, vid_exports, joy_exports, pcm_exports})
		for (const rcvar *v = t; v->name; v++)
			word(v->name);
	for (const keytable_entry *k = keytable; k->name; k++)
		if (strchr(k->name, '"') == nullptr && strchr(k->name, '\\') == nullptr)
			word(k->name);
	for (const char *w : {"2147483647", "-2147483648", "0x", "\\\"", "\\\\", "\\x09"})
		word(w);
}

std::vector<uint8_t> js(std::initializer_list<js_event> events)
{
	std::vector<uint8_t> v;
	for (const js_event &e : events) {
		const uint8_t *p = reinterpret_cast<const uint8_t *>(&e);
		v.insert(v.end(), p, p + sizeof e);
	}
	return v;
}

void joystick_seeds()
{
	seed("joystick", "buttons",
	     with_prefix(7, js({{0, 1, JS_EVENT_BUTTON, 1},
	                        {1, 0, JS_EVENT_BUTTON, 1},
	                        {2, 1, JS_EVENT_BUTTON, 4},
	                        {3, 0, JS_EVENT_BUTTON, 4},
	                        {4, 1, JS_EVENT_BUTTON | JS_EVENT_INIT, 2}})));
	seed("joystick", "axes",
	     with_prefix(15, js({{0, -32767, JS_EVENT_AXIS, 0},
	                         {1, 0, JS_EVENT_AXIS, 0},
	                         {2, 32767, JS_EVENT_AXIS, 1},
	                         {3, -100, JS_EVENT_AXIS, 1},
	                         {4, 30000, JS_EVENT_AXIS, 2}})));
	seed("joystick", "states",
	     with_prefix(63, js({{0, 1, JS_EVENT_BUTTON, 4},
	                         {1, 1, JS_EVENT_BUTTON, 5},
	                         {2, 0, JS_EVENT_BUTTON, 4},
	                         {3, 1, JS_EVENT_BUTTON, 255}})));
}

std::vector<uint8_t> packets(std::initializer_list<std::array<uint8_t, 8>> list)
{
	std::vector<uint8_t> v;
	for (const auto &p : list)
		v.insert(v.end(), p.begin(), p.end());
	return v;
}

// A partner's side of a session (first byte: options, then piece sizes
// and packets as link_packet_fuzz reads them).
void link_seeds()
{
	std::vector<uint8_t> talk = packets({{1, 1, 4, 0, 0, 0, 0, 0},
	                                     {108, 1, 0, 0, 0, 0, 0, 0},
	                                     {106, 0, 0, 0, 0, 0, 0, 0},
	                                     {104, 0x42, 0x81, 0, 0x10, 0, 0, 0},
	                                     {106, 0, 0, 0, 0, 0x10, 0, 0},
	                                     {105, 0x99, 0x80, 0, 0, 0, 0, 0},
	                                     {106, 1, 0, 0, 0, 0, 0, 0},
	                                     {101, 0x0C, 0, 0, 0, 0, 0, 0},
	                                     {108, 3, 0, 0, 0, 0, 0, 0},
	                                     {109, 0, 0, 0, 0, 0, 0, 0}});
	for (uint8_t options : {0x00, 0x07, 0x85}) {
		std::vector<uint8_t> v = {options};
		for (size_t at = 0; at < talk.size(); at += 7) {
			v.push_back(6);
			v.insert(v.end(), talk.begin() + static_cast<long>(at),
			         talk.begin() + static_cast<long>(std::min(at + 7, talk.size())));
		}
		seed("link_packet", "session-" + std::to_string(options), v);
	}
}

} // namespace

int main(int argc, char **argv)
{
	if (argc != 2) {
		fprintf(stderr, "usage: fuzz_seeds OUTDIR\n");
		return 2;
	}
	out = argv[1];
	try {
		rom_seeds();
		unzip_seeds();
		rc_seeds();
		rc_dictionary();
		rtc_seeds();
		sram_seeds();
		joystick_seeds();
		link_seeds();
	} catch (const std::exception &e) {
		fprintf(stderr, "fuzz_seeds: %s\n", e.what());
		return 1;
	}
	return 0;
}
