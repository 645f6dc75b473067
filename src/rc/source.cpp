// rc files: command lines read from files found along the search path.
#include "rc/rc.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace
{

char *rcpath;

// A file that sources itself, directly or not, stops here instead of
// running out of file descriptors.
constexpr int max_depth = 32;
int depth;

struct file_closer {
	void operator()(FILE *f) const { fclose(f); }
};
using file_ptr = std::unique_ptr<FILE, file_closer>;

// Cuts a line read from an rc file at its comment or line end.
void cut_line(char *line)
{
	line[strcspn(line, "#\r\n")] = 0;
}

} // namespace

rcvar rcfile_exports[] = {RCV_STRING_ENTRY("rcpath", &rcpath), RCV_END_ENTRY};

const char *path_search(const char *name, const char *mode, const char *path)
{
	// The caller may pass our previous answer back in.
	static std::string found;
	const std::string wanted = name;
	if (!path || !*path || wanted[0] == '/') {
		found = wanted;
		return found.c_str();
	}
	const char *p = path;
	while (*p) {
		if (*p == ':')
			p++;
		size_t len = strcspn(p, ":");
		found.assign(p, len);
		found += '/';
		found += wanted;
		if (file_ptr f{fopen(found.c_str(), mode)})
			return found.c_str();
		p += len;
	}
	found = wanted;
	return found.c_str();
}

int rc_sourcefile(const char *name)
{
	if (depth >= max_depth)
		return -1;
	file_ptr f{fopen(path_search(name, "r", rcpath), "r")};
	if (!f)
		return -1;
	depth++;
	char line[256];
	while (fgets(line, sizeof line, f.get())) {
		cut_line(line);
		rc_command(line);
	}
	depth--;
	return 0;
}
