// --screenshot, --screenshot-at, --compare, --compare-renamed and
// --steady-picture: pictures of the run as PNG, and verdicts from comparing
// the last one with a reference or from how the last second looked.
#include "headless_tool.h"

#include "video/video.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

namespace
{

std::string shot_path;   // --screenshot
std::set<long> shot_at;  // --screenshot-at
std::string compare_ref; // --compare, --compare-renamed
shot_match compare_match = SHOT_EXACT;

// --steady-picture: over the last STEADY_FRAMES frames, whether one picture
// stayed for two frames in a row and showed more than one colour.
constexpr long STEADY_FRAMES = 60;
bool steady_check = false;
bool steady_seen = false;
bool colours_seen = false;
shot_digest last_digest{};

std::string path_or_default()
{
	return shot_path.empty() ? std::string("screenshot.png") : shot_path;
}

// FILE.png for frame N becomes FILE-N.png.
std::string with_suffix(const std::string &path, const std::string &suffix)
{
	std::filesystem::path p(path);
	std::filesystem::path name = p.stem();
	name += suffix;
	name += p.extension();
	return (p.parent_path() / name).string();
}

void save(const std::string &path)
{
	if (shot_save(path.c_str()) != 0)
		tool_cannot_write(path);
}

void compare()
{
	// The difference goes beside the screenshot, or into the current folder.
	std::string diff =
	        shot_path.empty()
	                ? with_suffix(std::filesystem::path(compare_ref).filename().string(),
	                              "-diff")
	                : with_suffix(shot_path, "-diff");
	shot_result r{};
	if (shot_compare(compare_ref.c_str(), diff.c_str(), &r, compare_match) != 0) {
		run.verdict = VERDICT_UNDECIDED;
		run.reason = "cannot read a 160 x 144 picture from " + compare_ref + " (or write " +
		             diff + ")";
		return;
	}
	if (r.differ == 0) {
		std::string matches = std::string("picture matches ") + compare_ref +
		                      (compare_match == SHOT_RENAMED ? " up to its colours" : "");
		std::fprintf(stderr, "vespar-headless: %s\n", matches.c_str());
		if (run.verdict < 0) {
			run.verdict = VERDICT_PASSED;
			run.reason = matches;
		}
		return;
	}
	std::fprintf(stderr,
	             "vespar-headless: %ld pixels differ from %s, the first at (%d, %d); "
	             "difference in %s\n",
	             r.differ, compare_ref.c_str(), r.x, r.y, diff.c_str());
	if (run.verdict != VERDICT_FAILED) {
		run.verdict = VERDICT_FAILED;
		run.reason = std::to_string(r.differ) + " pixels differ from " + compare_ref;
	}
}

} // namespace

bool set_screenshot(const char *path)
{
	shot_path = path;
	shot_keep = 1;
	return *path != '\0';
}

bool set_screenshot_at(const char *list)
{
	const char *p = list;
	while (*p) {
		char *end = nullptr;
		long n = std::strtol(p, &end, 10);
		if (end == p || n <= 0 || (*end != ',' && *end != '\0'))
			return false;
		shot_at.insert(n);
		p = *end ? end + 1 : end;
	}
	shot_keep = 1;
	return !shot_at.empty();
}

bool set_compare(const char *path)
{
	compare_ref = path;
	shot_keep = 1;
	run.criterion = true;
	return *path != '\0';
}

bool set_compare_renamed(const char *path)
{
	compare_match = SHOT_RENAMED;
	return set_compare(path);
}

bool set_steady_picture(const char *)
{
	steady_check = true;
	shot_keep = 1;
	run.criterion = true;
	return true;
}

void shot_after_frame()
{
	if (shot_at.count(run.frame))
		save(with_suffix(path_or_default(), "-" + std::to_string(run.frame)));
	if (steady_check && run.frame >= run.frames - STEADY_FRAMES) {
		shot_digest d = shot_digest_now();
		if (run.frame > run.frames - STEADY_FRAMES && d.colours > 1) {
			colours_seen = true;
			steady_seen = steady_seen || d.hash == last_digest.hash;
		}
		last_digest = d;
	}
}

void shot_at_end()
{
	if (!shot_path.empty() && shot_at.empty())
		save(shot_path);
	if (!compare_ref.empty())
		compare();
	// The last second of a run cut short by "quit" was not seen.
	if (steady_check && run.verdict < 0 && run.frame >= run.frames) {
		run.verdict = steady_seen ? VERDICT_PASSED : VERDICT_FAILED;
		run.reason = steady_seen    ? "a picture of several colours held still"
		             : colours_seen ? "the picture changed with every frame"
		                            : "blank picture";
	}
}
