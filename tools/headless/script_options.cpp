// --do, --press and --script: command lines run at chosen frames, at the
// point of the frame loop where the player's key presses take effect.
#include "headless_tool.h"

#include "emu/emu.h"
#include "rc/rc.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace
{

struct scripted {
	long frame; // runs just before this frame is emulated (from 1)
	std::string line;
};

std::vector<scripted> script;
size_t next_line; // into script, once sorted

// Longer lines are refused, so that a file without line ends (a device)
// cannot fill the memory.
constexpr size_t MOST_LINE_BYTES = 4096;

constexpr const char *buttons[] = {"a",    "b",    "start", "select", "up",
                                   "down", "left", "right", nullptr};

// A whole positive number, nothing else.
bool parse_frame(std::string_view text, long *out)
{
	std::string copy(text);
	char *end = nullptr;
	errno = 0;
	long n = std::strtol(copy.c_str(), &end, 10);
	if (copy.empty() || *end || errno || n <= 0 || copy[0] == '+' || copy[0] == '-')
		return false;
	*out = n;
	return true;
}

// A line the command language knows: its first word names a command.
bool known_command(const std::string &line)
{
	std::string copy = line;
	char *words[128];
	if (splitline(words, 127, copy.data()) == 0)
		return false;
	for (const rccmd *c = rccmds; c->name; c++)
		if (!std::strcmp(c->name, words[0]))
			return true;
	return false;
}

bool add(long frame, const std::string &line)
{
	if (!known_command(line))
		return false;
	script.push_back({frame, line});
	return true;
}

void run_due(long frame)
{
	while (next_line < script.size() && script[next_line].frame <= frame)
		rc_command(script[next_line++].line.c_str());
}

[[noreturn]] void bad_line(const char *path, long number, const std::string &what)
{
	std::fprintf(stderr, "vespar-headless: %s:%ld: %s\n", path, number, what.c_str());
	std::exit(VERDICT_UNDECIDED);
}

// One line without its end; false at the end of the file.
bool read_line(std::istream &in, std::string &line, const char *path, long number)
{
	line.clear();
	for (int c; (c = in.get()) != std::char_traits<char>::eof();) {
		if (c == '\n')
			return true;
		if (line.size() == MOST_LINE_BYTES)
			bad_line(path, number,
			         "longer than " + std::to_string(MOST_LINE_BYTES) + " bytes");
		line.push_back(static_cast<char>(c));
	}
	return !line.empty();
}

} // namespace

bool set_do(const char *arg)
{
	const char *colon = std::strchr(arg, ':');
	long frame;
	return colon && parse_frame(std::string_view(arg, colon), &frame) && add(frame, colon + 1);
}

bool set_press(const char *arg)
{
	std::string text = arg;
	size_t first = text.find(':');
	if (first == std::string::npos)
		return false;
	size_t second = text.find(':', first + 1);
	long frame, len = 5;
	if (!parse_frame(text.substr(0, first), &frame))
		return false;
	if (second != std::string::npos && !parse_frame(text.substr(second + 1), &len))
		return false;
	std::string names = text.substr(
	        first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
	std::vector<std::string> held;
	size_t start = 0;
	for (;;) {
		size_t plus = names.find('+', start);
		std::string name = names.substr(start, plus - start);
		const char *const *b = buttons;
		while (*b && name != *b)
			b++;
		if (!*b)
			return false;
		held.push_back(name);
		if (plus == std::string::npos)
			break;
		start = plus + 1;
	}
	for (const std::string &name : held)
		add(frame, "+" + name);
	// Held past any frame the count can reach: never released.
	if (len > LONG_MAX - frame)
		return true;
	for (const std::string &name : held)
		add(frame + len, "-" + name);
	return true;
}

bool set_script(const char *path)
{
	std::ifstream in(path);
	if (!in) {
		std::fprintf(stderr, "vespar-headless: cannot read script %s: %s\n", path,
		             std::strerror(errno));
		std::exit(VERDICT_UNDECIDED);
	}
	std::string line;
	for (long number = 1; read_line(in, line, path, number); number++) {
		line.resize(std::min(line.find_first_of("#\r"), line.size()));
		size_t start = line.find_first_not_of(" \t");
		if (start == std::string::npos)
			continue;
		size_t blank = line.find_first_of(" \t", start);
		size_t command =
		        blank == std::string::npos ? blank : line.find_first_not_of(" \t", blank);
		long frame;
		if (command == std::string::npos ||
		    !parse_frame(std::string_view(line).substr(start, blank - start), &frame) ||
		    !add(frame, line.substr(command)))
			bad_line(path, number, "not \"FRAME COMMAND\": " + line);
	}
	if (in.bad()) {
		std::fprintf(stderr, "vespar-headless: cannot read script %s\n", path);
		std::exit(VERDICT_UNDECIDED);
	}
	return true;
}

void script_before_start()
{
	if (script.empty())
		return;
	std::stable_sort(script.begin(), script.end(),
	                 [](const scripted &x, const scripted &y) { return x.frame < y.frame; });
	run_due(1);
}

// Each pass of the frame loop, N counted, runs what comes before N + 1.
void script_at_input()
{
	run_due(run.frame + 1);
}
