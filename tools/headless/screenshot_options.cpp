// --screenshot, --screenshot-at and --compare: pictures of the run as PNG,
// and a verdict from comparing the last one with a reference.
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
std::string compare_ref; // --compare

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
		std::fprintf(stderr, "vespar-headless: cannot write %s\n", path.c_str());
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
	if (shot_compare(compare_ref.c_str(), diff.c_str(), &r) != 0) {
		run.verdict = VERDICT_UNDECIDED;
		run.reason = "cannot read a 160 x 144 picture from " + compare_ref + " (or write " +
		             diff + ")";
		return;
	}
	if (r.differ == 0) {
		std::fprintf(stderr, "vespar-headless: picture matches %s\n", compare_ref.c_str());
		if (run.verdict < 0) {
			run.verdict = VERDICT_PASSED;
			run.reason = "picture matches " + compare_ref;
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
	return *path != '\0';
}

void shot_after_frame()
{
	if (shot_at.count(run.frame))
		save(with_suffix(path_or_default(), "-" + std::to_string(run.frame)));
}

void shot_at_end()
{
	if (!shot_path.empty() && shot_at.empty())
		save(shot_path);
	if (!compare_ref.empty())
		compare();
}
