// vespar-headless: options and per-frame hooks shared by the runner's files.
#pragma once

#include <string>
#include <vector>

// Verdicts, also the exit statuses.
enum tool_verdict { VERDICT_PASSED = 0, VERDICT_FAILED = 1, VERDICT_UNDECIDED = 2 };

struct tool_run {
	long frames = 3600;   // upper bound
	long frame = 0;       // frames run so far
	bool serial = false;  // copy serial bytes to standard output
	bool mooneye = false; // register signature after each frame
	bool blargg_mem = false;
	bool result_byte = false; // 0xFF82: 0x01 passed, 0xFF failed
	bool fps = false;
	bool colour = false; // a monochrome cartridge in the colour console's compatibility mode
	bool monochrome = false; // a colour-compatible cartridge on the monochrome console
	std::string until_text;
	std::string fail_text;
	std::string serial_out; // every byte sent so far
	bool criterion = false; // some option decides pass or fail
	int verdict = -1;       // set once decided
	std::string reason;
};

extern tool_run run;

// The run ends at once, undecided, for `reason` (printed): an output asked
// for that cannot be written (errno says why), a set-up error.
[[noreturn]] void tool_undecided(const std::string &reason);
[[noreturn]] void tool_cannot_write(const std::string &what);

// main.cpp: the run fails for `reason`, whatever was decided before,
// unless it failed already.
void run_fail(const std::string &reason);

// One command-line option: `arg` names its arguments (null: none); `set`
// takes one argument, `set_pair` two, and either returns false when they
// are unusable.
struct tool_option {
	const char *name;
	const char *arg;
	const char *help;
	bool (*set)(const char *arg);
	bool (*set_pair)(const char *first, const char *second) = nullptr;
};

// Hooks run at fixed points of every run, in table order; each may be null.
struct tool_hooks {
	void (*before_start)(); // machine reset, before the first frame
	// Each pass of the frame loop, where the player's input is read (its
	// picture out, run.frame already counting it), which is also where
	// the player's commands save states.
	void (*at_input)();
	void (*after_frame)(); // after every frame
	void (*at_end)();      // after the last frame, before the verdict
};

// wav.cpp: the --wav option.
bool set_wav(const char *path);

// shown_option.cpp: the --shown option.
bool set_shown(const char *path);
void shown_at_end();

// ascii.cpp: the --ascii option.
bool set_ascii(const char *);
void ascii_at_end();

// state_options.cpp: --savestate-at and --loadstate.
bool set_savestate_at(const char *frame, const char *path);
bool set_loadstate(const char *path);
void state_before_start();
void state_at_input();

// screenshot_options.cpp: --screenshot, --screenshot-at, --compare,
// --compare-renamed and --steady-picture.
bool set_screenshot(const char *path);
bool set_screenshot_at(const char *list);
bool set_compare(const char *path);
bool set_compare_renamed(const char *path);
bool set_steady_picture(const char *);
void shot_after_frame();
void shot_at_end();

// script_options.cpp: --do, --press and --script.
bool set_do(const char *arg);
bool set_press(const char *arg);
bool set_script(const char *path);
void script_before_start();
void script_at_input();

// warn_options.cpp: --warn and --warn-fail; the summary of the warnings.
bool set_warn(const char *);
bool set_warn_fail(const char *);
void warn_before_start();
void warn_after_frame();
void warn_at_end();
std::vector<std::string> warn_lines();

// expect_options.cpp: --sym and --expect.
bool set_sym(const char *path);
bool set_expect(const char *arg);
void expect_before_start();
void expect_at_end();

// junit.cpp: --junit, written at exit once the verdict is final.
bool set_junit(const char *path);
void junit_begin(const char *cartridge);

// link_options.cpp: --link-listen and --link-connect.
bool set_link_listen(const char *where);
bool set_link_connect(const char *where);
void link_before_start();
