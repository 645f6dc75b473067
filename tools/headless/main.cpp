// vespar-headless: runs a cartridge with no display, no sound output and no
// pacing, and decides a verdict from what the cartridge reports.
#include "headless_tool.h"

#include "cpu/cpu.h"
#include "emu/emu.h"
#include "loader/loader.h"
#include "mem/mem.h"
#include "rc/rc.h"
#include "sys/die.h"
#include "sys/sys.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

tool_run run;

namespace
{

std::filesystem::path temp_savedir;

bool set_frames(const char *arg)
{
	char *end = nullptr;
	long n = std::strtol(arg, &end, 10);
	if (*arg == '\0' || *end != '\0' || n <= 0)
		return false;
	run.frames = n;
	return true;
}

bool set_serial(const char *)
{
	run.serial = true;
	return true;
}

bool set_until(const char *arg)
{
	run.until_text = arg;
	run.criterion = true;
	return *arg != '\0';
}

bool set_fail(const char *arg)
{
	run.fail_text = arg;
	run.criterion = true;
	return *arg != '\0';
}

bool set_mooneye(const char *)
{
	run.mooneye = true;
	run.criterion = true;
	return true;
}

bool set_blargg_mem(const char *)
{
	run.blargg_mem = true;
	run.criterion = true;
	return true;
}

bool set_result_byte(const char *)
{
	run.result_byte = true;
	run.criterion = true;
	return true;
}

bool set_colour(const char *)
{
	run.colour = true;
	return true;
}

bool set_monochrome(const char *)
{
	run.monochrome = true;
	return true;
}

bool set_fps(const char *)
{
	run.fps = true;
	return true;
}

// NAME=VALUE through the variables, commas separating vector elements.
bool set_variable(const char *arg)
{
	const char *eq = std::strchr(arg, '=');
	if (!eq || eq == arg)
		return false;
	std::string name(arg, eq);
	return rc_setvar_list(name.c_str(), eq + 1) == 0;
}

bool show_help(const char *);

constexpr tool_option options[] = {
        {"--frames", "N", "run at most N frames (default 3600)", set_frames},
        {"--serial", nullptr, "copy bytes sent through the serial port to standard output",
         set_serial},
        {"--until-text", "TEXT", "pass when the serial output contains TEXT", set_until},
        {"--fail-text", "TEXT", "fail when the serial output contains TEXT", set_fail},
        {"--mooneye", nullptr,
         "pass on 3,5,8,13,21,34 in B-L or from the serial port; fail on 0x42s", set_mooneye},
        {"--blargg-mem", nullptr,
         "pass when cartridge RAM holds DE B0 61 at 0xA001 and 0 at 0xA000; fail on a code",
         set_blargg_mem},
        {"--result-byte", nullptr,
         "pass when 0xFF82 holds 0x01, fail on 0xFF (value read at 0xFF80, expected 0xFF81)",
         set_result_byte},
        {"--colour", nullptr,
         "a monochrome cartridge on the colour console, in its compatibility mode", set_colour},
        {"--monochrome", nullptr, "a colour-compatible cartridge on the monochrome console",
         set_monochrome},
        {"--set", "NAME=VALUE", "set a variable (commas separate vector elements)", set_variable},
        {"--fps", nullptr, "report emulated frames per second on standard error", set_fps},
        {"--wav", "FILE", "write all sound output to FILE as a WAV file", set_wav},
        {"--savestate-at", "N FILE", "save the machine state to FILE after frame N", nullptr,
         set_savestate_at},
        {"--loadstate", "FILE", "start from the machine state in FILE", set_loadstate},
        {"--ascii", nullptr, "print the last picture as text on standard output", set_ascii},
        {"--shown", "FILE", "write the last picture as shown (blended by blend) to FILE as PNG",
         set_shown},
        {"--screenshot", "FILE", "write the last picture to FILE as PNG", set_screenshot},
        {"--screenshot-at", "N,M,...", "write the pictures after frames N, M, ... (FILE-N.png)",
         set_screenshot_at},
        {"--compare", "REF", "pass when the last picture matches REF.png, else fail", set_compare},
        {"--compare-renamed", "REF", "as --compare, up to a renaming of the colours",
         set_compare_renamed},
        {"--steady-picture", nullptr,
         "pass when a picture of 2+ colours holds 2 frames in the last 60", set_steady_picture},
        {"--do", "N:COMMAND", "run the command line COMMAND just before frame N", set_do},
        {"--press", "N:BUTTONS[:LEN]", "hold BUTTONS (a+start...) from frame N for LEN frames (5)",
         set_press},
        {"--script", "FILE", "run the \"N COMMAND\" lines of FILE as --do does", set_script},
        {"--warn", nullptr, "report hardware misuse on standard error (see warnkinds)", set_warn},
        {"--warn-fail", nullptr, "fail the run on any hardware-misuse warning", set_warn_fail},
        {"--sym", "FILE", "name addresses by the labels of an RGBDS-style .sym FILE", set_sym},
        {"--expect", "WHAT=VALUE",
         "fail unless WHAT (address, BANK:ADDR, label, register) holds VALUE at the end",
         set_expect},
        {"--junit", "FILE", "write the verdict as a JUnit XML report to FILE", set_junit},
        {"--link-listen", "[ADDRESS:]PORT",
         "wait for a second run on PORT (loopback by default), linked in lockstep",
         set_link_listen},
        {"--link-connect", "HOST:PORT", "link to a second run listening on HOST:PORT",
         set_link_connect},
        {"--help", nullptr, "display this help and exit", show_help},
        {nullptr, nullptr, nullptr, nullptr},
};

// A state is saved after frame N before the commands of frame N + 1 run.
constexpr tool_hooks hooks[] = {
        {state_before_start, state_at_input, nullptr, nullptr},
        {script_before_start, script_at_input, nullptr, nullptr},
        {nullptr, nullptr, nullptr, ascii_at_end},
        {nullptr, nullptr, nullptr, shown_at_end},
        {nullptr, nullptr, shot_after_frame, shot_at_end},
        {warn_before_start, nullptr, warn_after_frame, warn_at_end},
        {expect_before_start, nullptr, nullptr, expect_at_end},
        {link_before_start, nullptr, nullptr, nullptr},
};

bool show_help(const char *)
{
	std::printf("Usage: vespar-headless [options] ROM\n\n"
	            "Runs ROM without display, sound output or pacing.\n\n");
	for (const tool_option *o = options; o->name; o++) {
		std::string synopsis = o->name;
		if (o->arg)
			synopsis = synopsis + " " + o->arg;
		std::printf("  %-24s %s\n", synopsis.c_str(), o->help);
	}
	std::printf("\nExit status: 0 passed (or ran all frames without a criterion), 1 failed,\n"
	            "2 undecided within the frames, bad arguments, a cartridge or save folder\n"
	            "that cannot be used, or an output that cannot be written.\n");
	std::exit(0);
}

[[noreturn]] void bad_arguments(const char *what, const char *arg)
{
	std::fprintf(stderr, "vespar-headless: %s: %s (try --help)\n", what, arg);
	std::exit(VERDICT_UNDECIDED);
}

void decide(int verdict, const std::string &reason)
{
	if (run.verdict < 0) {
		run.verdict = verdict;
		run.reason = reason;
	}
}

} // namespace

void run_fail(const std::string &reason)
{
	if (run.verdict != VERDICT_FAILED) {
		run.verdict = VERDICT_FAILED;
		run.reason = reason;
	}
}

namespace
{

void on_serial(int byte)
{
	run.serial_out.push_back(static_cast<char>(byte));
	if (run.serial) {
		std::putchar(byte);
		std::fflush(stdout);
	}
}

void check_serial()
{
	if (!run.fail_text.empty() && run.serial_out.find(run.fail_text) != std::string::npos)
		decide(VERDICT_FAILED, "serial output contains \"" + run.fail_text + "\"");
	else if (!run.until_text.empty() &&
	         run.serial_out.find(run.until_text) != std::string::npos)
		decide(VERDICT_PASSED, "serial output contains \"" + run.until_text + "\"");
}

// The cartridge sends the same six bytes through the serial port just
// before it stops.
void check_mooneye()
{
	const int b = cpu.BC >> 8, c = cpu.BC & 0xFF, d = cpu.DE >> 8, e = cpu.DE & 0xFF;
	const int h = cpu.HL >> 8, l = cpu.HL & 0xFF;
	if (b == 3 && c == 5 && d == 8 && e == 13 && h == 21 && l == 34)
		decide(VERDICT_PASSED, "registers hold the pass signature");
	else if (b == 0x42 && c == 0x42 && d == 0x42 && e == 0x42 && h == 0x42 && l == 0x42)
		decide(VERDICT_FAILED, "registers hold the fail signature");
	else if (run.serial_out.find("\x03\x05\x08\x0D\x15\x22") != std::string::npos)
		decide(VERDICT_PASSED, "serial port sent the pass signature");
	else if (run.serial_out.find(std::string(6, '\x42')) != std::string::npos)
		decide(VERDICT_FAILED, "serial port sent the fail signature");
}

// Result text at 0xA004 on, zero-terminated, as the cartridge left it.
std::string blargg_text()
{
	std::string text;
	for (size_t i = 4; i < ram.sbank.size() && ram.sbank[i]; i++)
		text.push_back(static_cast<char>(ram.sbank[i]));
	return text;
}

void check_blargg_mem()
{
	if (ram.sbank.size() < 4 || ram.sbank[1] != 0xDE || ram.sbank[2] != 0xB0 ||
	    ram.sbank[3] != 0x61)
		return;
	if (ram.sbank[0] == 0)
		decide(VERDICT_PASSED, "result code 0");
	else if (ram.sbank[0] != 0x80)
		decide(VERDICT_FAILED, "result code " + std::to_string(ram.sbank[0]));
}

std::string hex_byte(int v)
{
	char text[8];
	std::snprintf(text, sizeof text, "0x%02X", v & 0xFF);
	return text;
}

// High RAM's first bytes: the value read, the one expected and the result.
void check_result_byte()
{
	const int result = ram.hi[0x82];
	const std::string values =
	        "read " + hex_byte(ram.hi[0x80]) + ", expected " + hex_byte(ram.hi[0x81]);
	if (result == 0x01)
		decide(VERDICT_PASSED, "result byte 0x01, " + values);
	else if (result == 0xFF)
		decide(VERDICT_FAILED, values);
}

void remove_temp_savedir()
{
	std::error_code ec;
	std::filesystem::remove_all(temp_savedir, ec);
}

// Saves go to a private folder that is removed at exit, unless the caller
// names one with --set savedir=DIR.
void use_temp_savedir()
{
	std::string pattern = (std::filesystem::temp_directory_path() / "vespar-XXXXXX").string();
	if (!mkdtemp(pattern.data())) {
		std::perror("vespar-headless: cannot create a temporary save folder");
		std::exit(VERDICT_UNDECIDED);
	}
	temp_savedir = pattern;
	std::atexit(remove_temp_savedir);
	char *values[] = {pattern.data()};
	rc_setvar("savedir", 1, values);
}

const char *parse_arguments(int argc, char **argv)
{
	const char *romfile = nullptr;
	for (int i = 1; i < argc; i++) {
		const char *a = argv[i];
		if (a[0] != '-' || std::strcmp(a, "-") == 0) {
			romfile = a;
			continue;
		}
		const tool_option *o = options;
		while (o->name && std::strcmp(o->name, a) != 0)
			o++;
		if (!o->name)
			bad_arguments("unknown option", a);
		if (o->set_pair) {
			if (i + 2 >= argc)
				bad_arguments("missing arguments to", a);
			i += 2;
			if (!o->set_pair(argv[i - 1], argv[i]))
				bad_arguments(("bad arguments to " + std::string(a)).c_str(),
				              argv[i - 1]);
			continue;
		}
		const char *arg = "";
		if (o->arg) {
			if (i + 1 >= argc)
				bad_arguments("missing argument to", a);
			arg = argv[++i];
		}
		if (!o->set(arg))
			bad_arguments(("bad argument to " + std::string(a)).c_str(), arg);
	}
	if (!romfile)
		bad_arguments("no cartridge given", "ROM");
	return romfile;
}

void run_hooks(void (*tool_hooks::*which)())
{
	for (const tool_hooks &h : hooks)
		if (h.*which)
			(h.*which)();
}

void check_criteria()
{
	check_serial();
	if (run.mooneye)
		check_mooneye();
	if (run.blargg_mem)
		check_blargg_mem();
	if (run.result_byte)
		check_result_byte();
}

void at_input()
{
	run.frame++;
	run_hooks(&tool_hooks::at_input);
}

std::chrono::steady_clock::time_point started;
bool ending; // exit handlers are running: the status is chosen

// Registered after the loader's handler, so it runs before it.
void note_ending()
{
	ending = true;
}

// The end of every run: its frames done, or a "quit" among its commands,
// which can pass only a run without a criterion.
[[noreturn]] void end_run(bool quit)
{
	double seconds =
	        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
	if (quit)
		check_criteria();
	run_hooks(&tool_hooks::at_end);

	if (run.blargg_mem && !blargg_text().empty())
		std::printf("%s\n", blargg_text().c_str());
	if (run.fps)
		std::fprintf(stderr, "%ld frames in %.3f s: %.1f frames per second\n", run.frame,
		             seconds, seconds > 0 ? run.frame / seconds : 0.0);
	if (!run.criterion)
		decide(VERDICT_PASSED, quit ? "quit" : "ran all frames");
	else if (quit)
		decide(VERDICT_FAILED, "quit before a verdict");
	else
		decide(VERDICT_UNDECIDED, "no verdict within the frames");
	static const char *const names[] = {"passed", "failed", "undecided"};
	std::fprintf(stderr, "vespar-headless: %s after %ld frames: %s\n", names[run.verdict],
	             run.frame, run.reason.c_str());
	std::fflush(stdout);
	std::exit(run.verdict);
}

[[noreturn]] void quit_command()
{
	end_run(true);
}

// A message of the core that ends the run undecided. Until the first
// frame that is every fatal error: the run never began.
[[noreturn]] void undecided_by(const char *message)
{
	std::string reason = message;
	while (!reason.empty() && reason.back() == '\n')
		reason.pop_back();
	tool_undecided(reason);
}

// A warning is something asked for that was not done (a save, a picture,
// a sound file): the run cannot pass. In the exit handlers the status is
// chosen already.
void warned(const char *message)
{
	if (!ending)
		undecided_by(message);
	std::fprintf(stderr, "vespar-headless: %s", message);
}

} // namespace

void tool_undecided(const std::string &reason)
{
	std::fprintf(stderr, "vespar-headless: %s\n", reason.c_str());
	run.verdict = VERDICT_UNDECIDED;
	run.reason = reason;
	std::exit(VERDICT_UNDECIDED);
}

void tool_cannot_write(const std::string &what)
{
	tool_undecided("cannot write " + what + ": " + std::strerror(errno));
}

int main(int argc, char **argv)
{
	warn_hook = warned;
	vid_preinit();
	init_exports();
	use_temp_savedir();
	char zero[] = "0";
	char *values[] = {zero};
	rc_setvar("framelen", 1, values);
	std::string cartridge = parse_arguments(argc, argv);
	junit_begin(cartridge.c_str());
	void (*running_die_hook)(const char *) = die_hook;
	die_hook = undecided_by;

	vid_init();
	pcm_init();
	char one[] = "1";
	char *on[] = {one};
	if (run.colour)
		rc_setvar("forcecgb", 1, on);
	if (run.monochrome)
		rc_setvar("forcedmg", 1, on);
	loader_init(cartridge.c_str());
	std::atexit(note_ending);
	serial_hook = on_serial;
	rc_quit_hook = quit_command;
	emu_frame_hook = at_input;
	emu_reset();
	run_hooks(&tool_hooks::before_start);

	die_hook = running_die_hook;
	started = std::chrono::steady_clock::now();
	emu_start();
	while (run.frame < run.frames && run.verdict < 0) {
		emu_frame();
		check_criteria();
		run_hooks(&tool_hooks::after_frame);
	}
	end_run(false);
}
