// Start-up: the command line, the built-in bindings, rc files, and the
// order in which the machine is opened before the frame loop takes over.
#include "main/main.h"

#include "diag/diag.h"
#include "emu/emu.h"
#include "loader/loader.h"
#include "rc/rc.h"
#include "sys/die.h"
#include "sys/link.h"
#include "sys/osd.h"
#include "sys/sys.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace
{

constexpr const char *banner = "\nvespar " VESPAR_VERSION;

constexpr const char *copying = "Copyright (C) the vespar developers.\n"
                                "\n"
                                "vespar is free software under the MIT license: permission is "
                                "granted to use,\n"
                                "copy, modify, merge, publish, distribute, sublicense and/or sell "
                                "copies of it,\n"
                                "provided that the copyright notice and this permission notice "
                                "are included in\n"
                                "all copies or substantial portions of it. It comes with "
                                "ABSOLUTELY NO WARRANTY,\n"
                                "express or implied.\n";

constexpr const char *help = "\n"
                             "      --source FILE             read rc commands from FILE\n"
                             "      --bind KEY COMMAND        bind KEY to perform COMMAND\n"
                             "      --record FILE             write the joypad input to a new "
                             "FILE as a script\n"
                             "      --VAR=VALUE               set rc variable VAR to VALUE\n"
                             "      --VAR                     set VAR to 1 (turn on boolean "
                             "options)\n"
                             "      --no-VAR                  set VAR to 0 (turn off boolean "
                             "options)\n"
                             "      --showvars                list all available rc variables\n"
                             "      --help                    display this help and exit\n"
                             "      --version                 output version information and "
                             "exit\n"
                             "      --copying                 show copying permissions";

// Built-in bindings; anything the user's rc files or options say comes later.
constexpr const char *default_commands[] = {
        "bind esc quit",
        "bind up +up",
        "bind down +down",
        "bind left +left",
        "bind right +right",
        "bind d +a",
        "bind s +b",
        "bind enter +start",
        "bind space +select",
        "bind tab +select",
        "bind joyup +up",
        "bind joydown +down",
        "bind joyleft +left",
        "bind joyright +right",
        "bind joy0 +b",
        "bind joy1 +a",
        "bind joy2 +select",
        "bind joy3 +start",
        "bind 1 \"set saveslot 1\"",
        "bind 2 \"set saveslot 2\"",
        "bind 3 \"set saveslot 3\"",
        "bind 4 \"set saveslot 4\"",
        "bind 5 \"set saveslot 5\"",
        "bind 6 \"set saveslot 6\"",
        "bind 7 \"set saveslot 7\"",
        "bind 8 \"set saveslot 8\"",
        "bind 9 \"set saveslot 9\"",
        "bind 0 \"set saveslot 0\"",
        "bind ins savestate",
        "bind del loadstate",
        "bind p pause",
        "bind pause pause",
        "bind n step",
        "bind f +fast",
        "bind ` +fast",
        "bind backspace +rewind",
        "source vespar.rc",
        nullptr,
};

const char *base_name(const char *argv0)
{
	if (!argv0)
		return "vespar";
	const char *slash = strrchr(argv0, '/');
	return slash ? slash + 1 : argv0;
}

[[noreturn]] void usage(const char *name)
{
	puts(banner);
	puts(copying);
	printf("Type %s --help for detailed help.\n\n", name);
	exit(1);
}

[[noreturn]] void show_help(const char *name)
{
	puts(banner);
	printf("Usage: %s [options] romfile\n", name);
	puts(help);
	exit(0);
}

// One word of the command language however many blanks, quotes or
// backslashes the text holds; plain text comes out unchanged.
std::string quote_word(std::string_view text)
{
	std::string out;
	for (char c : text) {
		if (c == ' ' || c == '\t' || c == '"' || c == '\\')
			out += '\\';
		out += c;
	}
	return out;
}

// The inside of a double-quoted word.
std::string quote_inner(std::string_view text)
{
	std::string out;
	for (char c : text) {
		if (c == '"' || c == '\\')
			out += '\\';
		out += c;
	}
	return out;
}

std::string replace_all(std::string text, char from, char to)
{
	for (char &c : text)
		if (c == from)
			c = to;
	return text;
}

// Finds the cartridge; answers the informational options where they stand.
const char *first_pass(int argc, char **argv, const char *name)
{
	const char *romfile = nullptr;
	for (int i = 1; i < argc; i++) {
		const char *arg = argv[i];
		if (!strcmp(arg, "--help")) {
			show_help(name);
		} else if (!strcmp(arg, "--version")) {
			printf("%s-" VESPAR_VERSION "\n", name);
			exit(0);
		} else if (!strcmp(arg, "--copying")) {
			puts(banner);
			puts(copying);
			exit(0);
		} else if (!strcmp(arg, "--bind")) {
			i += 2;
		} else if (!strcmp(arg, "--source") || !strcmp(arg, "--record")) {
			i += 1;
		} else if (!strcmp(arg, "--showvars")) {
			show_exports();
			exit(0);
		} else if (arg[0] != '-' || !arg[1]) {
			romfile = arg;
		}
	}
	return romfile;
}

// The rc line for the cartridge's own file: the cartridge's name without
// its extension (and without ".gz" first), in the cartridge's folder. A dot
// in a folder's name, or at the start of the file's, starts no extension.
std::string cartridge_rc_line(std::string_view romfile)
{
	size_t slash = romfile.rfind('/');
	size_t name = slash == std::string_view::npos ? 0 : slash + 1;
	std::string_view stem = romfile;
	for (;;) {
		size_t dot = stem.rfind('.');
		if (dot == std::string_view::npos || dot <= name)
			break;
		bool packed = stem.substr(dot) == ".gz";
		stem = stem.substr(0, dot);
		if (!packed)
			break;
	}
	return "source " + quote_word(stem) + ".rc";
}

// The file --record names (the last one given), opened once the cartridge
// has loaded, so that a bad cartridge or option leaves it untouched.
const char *recording;

// Every option as a command line, in order.
void second_pass(int argc, char **argv)
{
	for (int i = 1; i < argc; i++) {
		std::string_view arg = argv[i];
		std::string line;
		if (arg == "--bind") {
			if (i + 2 >= argc)
				die("missing arguments to bind\n");
			line = std::string("bind ") + argv[i + 1] + " \"" +
			       quote_inner(argv[i + 2]) + "\"";
			i += 2;
		} else if (arg == "--source") {
			if (i + 1 >= argc)
				die("missing argument to source\n");
			line = "source " + quote_word(argv[i + 1]);
			i += 1;
		} else if (arg == "--record") {
			if (i + 1 >= argc)
				die("missing argument to record\n");
			recording = argv[i + 1];
			i += 1;
			continue;
		} else if (arg.starts_with("--no-")) {
			line = "set " + replace_all(std::string(arg.substr(5)), '-', '_') + " 0";
		} else if (arg.starts_with("--")) {
			std::string_view rest = arg.substr(2);
			size_t eq = rest.find('=');
			std::string var(rest.substr(0, eq));
			std::string value = eq == std::string_view::npos
			                            ? std::string("1")
			                            : std::string(rest.substr(eq + 1));
			line = "set " + replace_all(var, '-', '_') + " " +
			       replace_all(value, ',', ' ');
		} else {
			continue;
		}
		rc_command(line.c_str());
	}
}

// Both stay allocated for the whole run, as the loader keeps the name.
std::string progpath;
std::string romcopy;

// Hardware misuse, with warn set: the first of each kind on standard error
// and on screen, the counts at the end.
void show_warning(const diag_event &e)
{
	std::string text = diag_message(e);
	std::fprintf(stderr, "vespar: warning: %s\n", text.c_str());
	osd_show("warning: %s", text.c_str());
}

void exit_cleanup()
{
	for (const std::string &line : diag_summary())
		std::fprintf(stderr, "vespar: %s\n", line.c_str());
	vid_close();
	pcm_close();
}

} // namespace

int vespar_main(int argc, char **argv)
{
	const char *name = base_name(argc > 0 ? argv[0] : nullptr);
	const char *cartridge = argc < 2 ? nullptr : first_pass(argc, argv, name);
	if (!cartridge)
		usage(name);

	vid_preinit();
	init_exports();
	progpath = argc > 0 && argv[0] ? argv[0] : "vespar";
	sys_sanitize(progpath.data());
	sys_initpath(progpath.data());

	for (const char *const *c = default_commands; *c; c++)
		rc_command(*c);
	rc_command(cartridge_rc_line(cartridge).c_str());
	second_pass(argc, argv);

	atexit(exit_cleanup);
	signal_install();
	// The cartridge first: a bad one is reported without opening a window.
	// Its exit handler, registered now, runs before exit_cleanup, so the
	// battery and clock are written before the display closes.
	romcopy = cartridge;
	sys_sanitize(romcopy.data());
	loader_init(romcopy.c_str());
	if (recording && rc_record_open(recording) != 0)
		die("cannot write recording %s: %s\n", recording, strerror(errno));
	vid_init();
	pcm_init();
	diag_hook = show_warning;
	emu_reset();
	link_start();
	signal_enter_loop();
	emu_run();
}
