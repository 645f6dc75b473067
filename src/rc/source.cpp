// rc files: command lines read from files found along the search path.
#include "rc/rc.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <sys/stat.h>

namespace
{

char *rcpath;

// A file that sources itself, directly or not, is not read again inside
// itself: two such lines would otherwise double the work at every level.
// Chains of distinct files stop at max_depth instead of running out of file
// descriptors.
constexpr size_t max_depth = 32;

struct file_id {
	dev_t dev;
	ino_t ino;
	bool operator==(const file_id &) const = default;
};

// The files being read, outermost first.
std::array<file_id, max_depth> reading;
size_t depth;

struct reading_entry {
	explicit reading_entry(const file_id &id) { reading[depth++] = id; }
	~reading_entry() { depth--; }
	reading_entry(const reading_entry &) = delete;
	reading_entry &operator=(const reading_entry &) = delete;
};

struct file_closer {
	void operator()(FILE *f) const { fclose(f); }
};
using file_ptr = std::unique_ptr<FILE, file_closer>;

// Cuts a line read from an rc file at its comment or line end.
void cut_line(char *line)
{
	line[strcspn(line, "#\r\n")] = 0;
}

// A piece that fgets filled with less than its room, without a line end,
// before the end of the file held a NUL byte: the file is no text (perhaps
// /dev/zero, which would never end).
bool holds_nul(const char *line, size_t room, FILE *f)
{
	size_t n = strlen(line);
	return n + 1 < room && (n == 0 || line[n - 1] != '\n') && !feof(f);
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
	struct stat st;
	if (fstat(fileno(f.get()), &st) != 0)
		return -1;
	const file_id id{st.st_dev, st.st_ino};
	for (size_t i = 0; i < depth; i++)
		if (reading[i] == id)
			return -1;
	reading_entry entry(id);
	char line[256];
	while (fgets(line, sizeof line, f.get()) && !holds_nul(line, sizeof line, f.get())) {
		cut_line(line);
		rc_command(line);
	}
	return 0;
}
