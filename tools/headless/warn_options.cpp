// --warn and --warn-fail: the core's hardware-misuse warnings on standard
// error, and any of them failing the run.
#include "headless_tool.h"

#include "diag/diag.h"
#include "rc/rc.h"

#include <cstdio>
#include <string>

namespace
{

bool print_warnings;
bool warnings_fail;
std::string first_warning; // the message of the earliest warning

void on_warning(const diag_event &e)
{
	std::string text = diag_message(e);
	if (first_warning.empty())
		first_warning = text;
	if (print_warnings)
		std::fprintf(stderr, "vespar-headless: warning: %s\n", text.c_str());
}

bool warnings_on()
{
	char one[] = "1";
	char *values[] = {one};
	return rc_setvar("warn", 1, values) == 0;
}

} // namespace

bool set_warn(const char *)
{
	print_warnings = true;
	return warnings_on();
}

bool set_warn_fail(const char *)
{
	warnings_fail = true;
	return warnings_on();
}

void warn_before_start()
{
	uint32_t mask;
	std::string bad;
	if (!diag_parse_kinds(diag_warnkinds, &mask, &bad)) {
		std::fprintf(stderr, "vespar-headless: warnkinds: no warning is called \"%s\"\n",
		             bad.c_str());
		std::exit(VERDICT_UNDECIDED);
	}
	diag_hook = on_warning;
	diag_refresh();
}

void warn_after_frame()
{
	if (warnings_fail && !first_warning.empty())
		run_fail("warning: " + first_warning);
}

void warn_at_end()
{
	warn_after_frame();
	if (print_warnings)
		for (const std::string &line : diag_summary())
			std::fprintf(stderr, "vespar-headless: %s\n", line.c_str());
}

std::vector<std::string> warn_lines()
{
	return diag_summary();
}
