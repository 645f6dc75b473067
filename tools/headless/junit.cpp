// --junit FILE: the run as a JUnit XML report, one test case for the
// cartridge with its verdict, the reason and the warnings, as CI services
// show test results.
#include "headless_tool.h"

#include "sys/die.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace
{

std::string report_path;
std::string cartridge;
std::string died; // the message of a fatal error
std::chrono::steady_clock::time_point started;

// Text for XML: markup characters as entities; control characters and
// bytes outside ASCII, which need not be valid UTF-8, as '?'.
std::string xml(const std::string &text)
{
	std::string out;
	for (char ch : text) {
		unsigned char u = static_cast<unsigned char>(ch);
		switch (ch) {
		case '&':
			out += "&amp;";
			break;
		case '<':
			out += "&lt;";
			break;
		case '>':
			out += "&gt;";
			break;
		case '"':
			out += "&quot;";
			break;
		case '\n':
		case '\t':
			out += ch;
			break;
		default:
			out += u < 0x20 || u >= 0x7F ? '?' : ch;
			break;
		}
	}
	return out;
}

void on_die(const char *message)
{
	died = message;
	while (!died.empty() && died.back() == '\n')
		died.pop_back();
}

void write_report()
{
	int verdict = run.verdict;
	std::string reason = run.reason;
	if (verdict < 0) {
		verdict = VERDICT_FAILED;
		reason = died.empty() ? "stopped" : died;
	}
	double seconds =
	        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
	std::string warnings;
	for (const std::string &line : warn_lines())
		warnings += line + "\n";
	std::string name = cartridge.substr(cartridge.find_last_of('/') + 1);
	int failures = verdict == VERDICT_FAILED, errors = verdict == VERDICT_UNDECIDED;

	FILE *f = std::fopen(report_path.c_str(), "w");
	if (!f) {
		std::perror(("vespar-headless: cannot write " + report_path).c_str());
		return;
	}
	std::fprintf(f, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
	std::fprintf(f,
	             "<testsuites name=\"vespar-headless\" tests=\"1\" failures=\"%d\" "
	             "errors=\"%d\" time=\"%.3f\">\n",
	             failures, errors, seconds);
	std::fprintf(f,
	             "  <testsuite name=\"vespar-headless\" tests=\"1\" failures=\"%d\" "
	             "errors=\"%d\" skipped=\"0\" time=\"%.3f\">\n",
	             failures, errors, seconds);
	std::fprintf(f, "    <testcase classname=\"vespar-headless\" name=\"%s\" time=\"%.3f\">\n",
	             xml(name).c_str(), seconds);
	static const char *const elements[] = {nullptr, "failure", "error"};
	static const char *const types[] = {nullptr, "failed", "undecided"};
	if (verdict != VERDICT_PASSED)
		std::fprintf(f, "      <%s message=\"%s\" type=\"%s\">%s</%s>\n", elements[verdict],
		             xml(reason).c_str(), types[verdict],
		             xml(reason + "\n" + warnings).c_str(), elements[verdict]);
	std::fprintf(f, "      <system-out>%s after %ld frames: %s</system-out>\n",
	             verdict == VERDICT_PASSED ? "passed" : types[verdict], run.frame,
	             xml(reason).c_str());
	if (!warnings.empty())
		std::fprintf(f, "      <system-err>%s</system-err>\n", xml(warnings).c_str());
	std::fprintf(f, "    </testcase>\n  </testsuite>\n</testsuites>\n");
	if (std::fclose(f) != 0)
		std::perror(("vespar-headless: cannot write " + report_path).c_str());
}

} // namespace

bool set_junit(const char *path)
{
	report_path = path;
	return !report_path.empty();
}

// The report is written on the way out, whichever way that is: the verdict
// is final by then, and a fatal error is a failure with its message.
void junit_begin(const char *rom)
{
	if (report_path.empty())
		return;
	cartridge = rom;
	started = std::chrono::steady_clock::now();
	die_hook = on_die;
	std::atexit(write_report);
}
