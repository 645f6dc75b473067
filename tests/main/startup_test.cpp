// The real program on the in-memory platform, run as a child process.
#include "support/child.h"
#include "support/rom_builder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

extern char **environ;

namespace
{

struct result {
	std::string out, err;
	int status; // exit status, or 128 + signal when killed
};

std::string slurp(const fs::path &p)
{
	std::ifstream f(p, std::ios::binary);
	return std::string(std::istreambuf_iterator<char>(f), {});
}

void spit(const fs::path &p, const std::string &text)
{
	fs::create_directories(p.parent_path());
	std::ofstream(p, std::ios::binary) << text;
}

// A scratch directory that is the child's working directory, with "home/"
// as its HOME. The cartridge "game.gb" has battery RAM.
class MainStartup : public ::testing::Test
{
      protected:
	void SetUp() override
	{
		char tmpl[] = "/tmp/vespar-main-XXXXXX";
		ASSERT_NE(mkdtemp(tmpl), nullptr);
		dir_ = tmpl;
		fs::create_directory(dir_ / "home");
		fs::create_directory(dir_ / "io");
		std::vector<uint8_t> image = rom_builder()
		                                     .title("GAME")
		                                     .type(0x03)
		                                     .ram_size(2)
		                                     .code("loop: jr loop")
		                                     .build();
		std::ofstream(dir_ / "game.gb", std::ios::binary)
		        .write(reinterpret_cast<const char *>(image.data()),
		               static_cast<std::streamsize>(image.size()));
	}
	void TearDown() override { fs::remove_all(dir_); }

	pid_t start(const std::vector<std::string> &args, const char *stdin_file = nullptr)
	{
		std::vector<std::string> env;
		for (char **e = environ; *e; e++)
			if (std::string(*e).rfind("HOME=", 0) != 0)
				env.push_back(*e);
		env.push_back("HOME=" + (dir_ / "home").string());
		std::vector<std::string> argv = {"/usr/games/vespar"};
		argv.insert(argv.end(), args.begin(), args.end());

		pid_t pid = fork();
		if (pid == 0) {
			std::vector<char *> av, ev;
			for (auto &a : argv)
				av.push_back(a.data());
			av.push_back(nullptr);
			for (auto &e : env)
				ev.push_back(e.data());
			ev.push_back(nullptr);
			if (chdir(dir_.c_str()) != 0)
				_exit(99);
			int in = open(stdin_file ? stdin_file : "/dev/null", O_RDONLY);
			int out =
			        open((dir_ / "io/out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
			int err =
			        open((dir_ / "io/err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
			dup2(in, 0);
			dup2(out, 1);
			dup2(err, 2);
			execve(VESPAR_STARTUP_PROGRAM, av.data(), ev.data());
			_exit(98);
		}
		return pid;
	}

	result finish(pid_t pid)
	{
		int st = 0;
		waitpid(pid, &st, 0);
		int status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
		return {slurp(dir_ / "io/out"), slurp(dir_ / "io/err"), status};
	}

	result run(const std::vector<std::string> &args, const char *stdin_file = nullptr)
	{
		return finish(start(args, stdin_file));
	}

	// Runs the cartridge for one frame; "finished" ends it with status 1.
	result run_frame(std::vector<std::string> args)
	{
		args.insert(args.end(), {"--framelen=0", "--framecount=1"});
		return run(args);
	}

	std::string path(const char *name) const { return (dir_ / name).string(); }

	fs::path dir_;
};

const std::string banner = "\nvespar " VESPAR_VERSION "\n";
const std::string copying = "Copyright (C) the vespar developers.\n"
                            "\n"
                            "vespar is free software under the MIT license: permission is granted "
                            "to use,\n"
                            "copy, modify, merge, publish, distribute, sublicense and/or sell "
                            "copies of it,\n"
                            "provided that the copyright notice and this permission notice are "
                            "included in\n"
                            "all copies or substantial portions of it. It comes with ABSOLUTELY NO "
                            "WARRANTY,\n"
                            "express or implied.\n\n";
const std::string usage = banner + copying + "Type vespar --help for detailed help.\n\n";
const std::string help = banner + "Usage: vespar [options] romfile\n\n"
                                  "      --source FILE             read rc commands from FILE\n"
                                  "      --bind KEY COMMAND        bind KEY to perform COMMAND\n"
                                  "      --record FILE             write the joypad input to a "
                                  "new FILE as a script\n"
                                  "      --VAR=VALUE               set rc variable VAR to VALUE\n"
                                  "      --VAR                     set VAR to 1 (turn on boolean "
                                  "options)\n"
                                  "      --no-VAR                  set VAR to 0 (turn off "
                                  "boolean options)\n"
                                  "      --showvars                list all available rc "
                                  "variables\n"
                                  "      --help                    display this help and exit\n"
                                  "      --version                 output version information "
                                  "and exit\n"
                                  "      --copying                 show copying permissions\n";

struct answer_case {
	std::vector<std::string> args;
	std::string out;
	int status;
};

TEST_F(MainStartup, InformationalAnswers)
{
	const answer_case cases[] = {
	        {{}, usage, 1},
	        {{"-x", "--sound=0"}, usage, 1},
	        {{"--bind", "--help", "game.gb"}, usage, 1},
	        {{"--help"}, help, 0},
	        {{"game.gb", "--help", "--version"}, help, 0},
	        {{"--version", "--help"}, "vespar-" VESPAR_VERSION "\n", 0},
	        {{"--copying"}, banner + copying, 0},
	        {{"--source", "--version", "--copying"}, banner + copying, 0},
	};
	for (const auto &c : cases) {
		result r = run(c.args);
		std::string what = ::testing::PrintToString(c.args);
		EXPECT_EQ(r.out, c.out) << what;
		EXPECT_EQ(r.err, "") << what;
		EXPECT_EQ(r.status, c.status) << what;
	}
	EXPECT_FALSE(fs::exists(dir_ / "home/.vespar"));
}

TEST_F(MainStartup, ShowvarsBeforeAnythingIsOpened)
{
	result r = run({"game.gb", "--showvars", "--help"});
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.out.rfind("rcpath\nframelen\nframecount\nsavedir\n", 0), 0u) << r.out;
	EXPECT_EQ(r.err, "");
	EXPECT_FALSE(fs::exists(dir_ / "home/.vespar"));
}

TEST_F(MainStartup, MissingOptionArgumentsAfterTheRcFiles)
{
	spit(dir_ / "home/.vespar/vespar.rc", "set savedir " + path("seen") + "\n");
	const answer_case cases[] = {
	        {{"game.gb", "--source"}, "missing argument to source\n", 1},
	        {{"game.gb", "--bind", "k"}, "missing arguments to bind\n", 1},
	        {{"--bind", "k", "quit", "game.gb", "--bind"}, "missing arguments to bind\n", 1},
	};
	for (const auto &c : cases) {
		result r = run(c.args);
		std::string what = ::testing::PrintToString(c.args);
		EXPECT_EQ(r.err, c.out) << what;
		EXPECT_EQ(r.out, "") << what;
		EXPECT_EQ(r.status, c.status) << what;
	}
	// The loader never ran, so no save directory was made.
	EXPECT_FALSE(fs::exists(dir_ / "seen"));
}

// The recording is opened once the cartridge has loaded, and only as a new
// file: a mistaken name spoils neither the cartridge, nor a save, nor
// anything else.
TEST_F(MainStartup, RecordingNeverSpoilsAFile)
{
	const std::string cartridge = slurp(dir_ / "game.gb");
	const std::string save(8192, 'S');
	spit(dir_ / "home/.vespar/saves/game.sav", save);
	spit(dir_ / "kept.gb", "kept");
	const struct {
		std::vector<std::string> args;
		std::string err;
	} cases[] = {
	        {{"--record", "game.gb", "game.gb"},
	         "cannot write recording game.gb: File exists\n"},
	        {{"--record", "kept.gb", "missing.gb"}, "cannot open rom file: missing.gb\n"},
	        {{"--record", "new.txt", "missing.gb"}, "cannot open rom file: missing.gb\n"},
	        {{"--record", "home/.vespar/saves/game.sav", "game.gb"},
	         "cannot write recording home/.vespar/saves/game.sav: File exists\n"},
	};
	for (const auto &c : cases) {
		std::vector<std::string> args = c.args;
		args.insert(args.end(), {"--framelen=0", "--framecount=1"});
		result r = run(args);
		std::string what = ::testing::PrintToString(c.args);
		EXPECT_EQ(r.err, c.err) << what;
		EXPECT_EQ(r.status, 1) << what;
	}
	EXPECT_EQ(slurp(dir_ / "game.gb"), cartridge);
	EXPECT_EQ(slurp(dir_ / "home/.vespar/saves/game.sav"), save);
	EXPECT_EQ(slurp(dir_ / "kept.gb"), "kept");
	EXPECT_FALSE(fs::exists(dir_ / "new.txt"));
}

// Every source sets savedir; the loader creates the one that won.
struct order_case {
	const char *what;
	std::vector<std::string> files; // rc files that exist, relative to the scratch dir
	std::vector<std::string> args;
	const char *winner;
};

TEST_F(MainStartup, LaterSourcesWin)
{
	const order_case cases[] = {
	        {"defaults", {}, {}, "home/.vespar/saves"},
	        {"vespar.rc in the home folder",
	         {"home/.vespar/vespar.rc"},
	         {},
	         "home/.vespar/vespar.rc.d"},
	        {"vespar.rc in the working dir", {"vespar.rc"}, {}, "vespar.rc.d"},
	        {"home folder first",
	         {"vespar.rc", "home/.vespar/vespar.rc"},
	         {},
	         "home/.vespar/vespar.rc.d"},
	        {"cartridge rc after vespar.rc",
	         {"home/.vespar/vespar.rc", "game.rc"},
	         {},
	         "game.rc.d"},
	        {"options last",
	         {"home/.vespar/vespar.rc", "game.rc"},
	         {"--savedir=" + path("opt.d")},
	         "opt.d"},
	        {"options in order",
	         {"game.rc", "extra.rc"},
	         {"--savedir=" + path("opt.d"), "--source", "extra.rc"},
	         "extra.rc.d"},
	        {"commas split values",
	         {},
	         {"--savedir=" + path("first.d") + ",second"},
	         "first.d"},
	};
	for (const auto &c : cases) {
		for (const auto &f : c.files)
			spit(dir_ / f,
			     "# sets the save directory\nset savedir " + path(f.c_str()) + ".d\n");
		std::vector<std::string> args = {"game.gb"};
		args.insert(args.end(), c.args.begin(), c.args.end());
		result r = run_frame(args);
		EXPECT_EQ(r.err, "finished\n") << c.what;
		EXPECT_EQ(r.status, 1) << c.what;
		EXPECT_TRUE(fs::is_directory(dir_ / c.winner)) << c.what;
		int made = 0;
		for (const auto &e : fs::recursive_directory_iterator(dir_))
			made += e.is_directory() && e.path().extension() == ".d";
		EXPECT_EQ(made, c.winner == std::string("home/.vespar/saves") ? 0 : 1) << c.what;
		for (const auto &f : c.files)
			fs::remove(dir_ / f);
		fs::remove_all(dir_ / "home/.vespar");
		for (const char *d : {"vespar.rc.d", "game.rc.d", "extra.rc.d", "opt.d", "first.d"})
			fs::remove_all(dir_ / d);
	}
}

// The cartridge's own rc file: its name without the extension, plus ".rc",
// beside it; dots in folder names and a leading dot are no extension.
struct rcname_case {
	std::string cartridge;
	std::string rcfile;
	bool from_stdin;
};

TEST_F(MainStartup, CartridgeRcFileName)
{
	fs::create_directories(dir_ / "my.roms");
	fs::copy_file(dir_ / "game.gb", dir_ / "my.roms/game.gb");
	fs::copy_file(dir_ / "game.gb", dir_ / "game.gb.gz");
	fs::copy_file(dir_ / "game.gb", dir_ / "my.roms/v1.2.gb");
	fs::copy_file(dir_ / "game.gb", dir_ / "my.roms/.gb");
	const rcname_case cases[] = {
	        {"./game.gb", "game.rc", false},
	        {"-", "-.rc", true},
	        {"game.gb.gz", "game.rc", false},
	        {path("my.roms/game.gb"), path("my.roms/game.rc"), false},
	        {"my.roms/v1.2.gb", "my.roms/v1.2.rc", false},
	        {"my.roms/.gb", "my.roms/.gb.rc", false},
	        {"other.gb", "other.rc", false},
	};
	for (const auto &c : cases) {
		spit(fs::path(c.rcfile).is_absolute() ? fs::path(c.rcfile) : dir_ / c.rcfile,
		     "set savedir " + path("rc.d") + "\n");
		std::vector<std::string> args = {"--framelen=0", "--framecount=1"};
		args.push_back(c.cartridge == "other.gb" ? "game.gb" : c.cartridge);
		if (c.cartridge == "other.gb")
			args.push_back("other.gb"); // the last cartridge argument wins
		fs::copy_file(dir_ / "game.gb", dir_ / "other.gb", fs::copy_options::skip_existing);
		result r = run(args, c.from_stdin ? path("game.gb").c_str() : nullptr);
		EXPECT_EQ(r.err, "finished\n") << c.cartridge;
		EXPECT_TRUE(fs::is_directory(dir_ / "rc.d")) << c.cartridge;
		fs::remove_all(dir_ / "rc.d");
		fs::remove(fs::path(c.rcfile).is_absolute() ? fs::path(c.rcfile) : dir_ / c.rcfile);
	}
}

TEST_F(MainStartup, BooleanOptionsAndBindings)
{
	// Battery RAM is written at exit unless nobatt is on.
	const fs::path sav = dir_ / "home/.vespar/saves/game.sav";
	run_frame({"game.gb", "--nobatt"});
	EXPECT_FALSE(fs::exists(sav));
	run_frame({"game.gb", "--nobatt", "--no-nobatt"});
	EXPECT_TRUE(fs::exists(sav));
	fs::remove(sav);
	run_frame({"game.gb", "--nobatt=yes", "--bind", "k", "set nobatt 0", "-x"});
	EXPECT_FALSE(fs::exists(sav));
}

TEST_F(MainStartup, QuotedOptionValueKeepsItsBlank)
{
	// The option becomes "set savedir ..."; the command language's own
	// quotes keep the blank inside the name.
	const fs::path saves = dir_ / "My Games";
	run_frame({"game.gb", "--savedir=\"" + saves.string() + "\""});
	EXPECT_TRUE(fs::exists(saves / "game.sav"));
	fs::remove_all(saves);
	run_frame({"game.gb", "--savedir=" + saves.string()});
	EXPECT_FALSE(fs::exists(saves));
}

struct signal_case {
	int sig;
	std::string message;
};

TEST_F(MainStartup, SignalsEndTheRunThroughTheExitHandlers)
{
	if (!fs::exists("/proc/self/syscall"))
		GTEST_SKIP() << "no /proc/PID/syscall to see the loop";
	const signal_case cases[] = {
	        {SIGTERM, "Signal 15\n"}, {SIGINT, "Signal 2\n"},   {SIGQUIT, "Signal 3\n"},
	        {SIGPIPE, "Signal 13\n"}, {SIGSEGV, "Signal 11\n"}, {SIGABRT, "Signal 6\n"},
	};
	const fs::path sav = dir_ / "home/.vespar/saves/game.sav";
	for (const auto &c : cases) {
		fs::remove(sav);
		pid_t pid = start({"game.gb", "--framelen=100000"});
		for (int i = 0; i < 20000 && !in_frame_sleep(pid); i++)
			usleep(500);
		kill(pid, c.sig);
		result r = finish(pid);
		EXPECT_EQ(r.err, c.message);
		EXPECT_EQ(r.status, 1) << c.message;
		// The loader's exit handler wrote the battery RAM.
		EXPECT_TRUE(fs::exists(sav)) << c.message;
	}
}

} // namespace
