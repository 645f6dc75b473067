// rc files: command lines read from files found along the search path.
#include "rc/rc.h"

#include "sys/die.h"
#include "sys/file_ptr.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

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

// Lines longer than this are refused whole: no real command needs them.
constexpr size_t max_line = 4096;

enum class line_read { text, too_long, stop };

// One line, whole, without its line end. A NUL byte means the file is no
// text (perhaps /dev/zero, which would never end): reading stops there.
line_read read_line(FILE *f, std::string &line)
{
	line.clear();
	bool any = false, too_long = false;
	int c;
	while ((c = getc(f)) != EOF) {
		any = true;
		if (c == '\n')
			break;
		if (c == 0)
			return line_read::stop;
		if (line.size() < max_line)
			line += static_cast<char>(c);
		else
			too_long = true;
	}
	if (!any)
		return line_read::stop;
	return too_long ? line_read::too_long : line_read::text;
}

// Cuts a line read from an rc file at its comment or line end.
void cut_line(std::string &line)
{
	line.resize(strcspn(line.c_str(), "#\r"));
}

// Without waiting: a FIFO that nobody writes to reads as empty instead of
// holding up the start. Reading then waits as for any pipe.
file_ptr open_rc(const char *path)
{
	int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
	if (fd < 0)
		return nullptr;
	fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
	file_ptr f{fdopen(fd, "r")};
	if (!f)
		close(fd);
	return f;
}

// Whether path opens with mode; a FIFO is tried without waiting for a
// writer.
bool opens(const std::string &path, const char *mode)
{
	if (!strcmp(mode, "r"))
		return open_rc(path.c_str()) != nullptr;
	return file_ptr{fopen(path.c_str(), mode)} != nullptr;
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
		if (opens(found, mode))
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
	const std::string path = path_search(name, "r", rcpath);
	file_ptr f = open_rc(path.c_str());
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
	std::string line;
	line_read got;
	for (long number = 1; (got = read_line(f.get(), line)) != line_read::stop; number++) {
		if (got == line_read::too_long) {
			warn("%s:%ld: line longer than %zu characters, not run\n", path.c_str(),
			     number, max_line);
			continue;
		}
		cut_line(line);
		rc_command(line.c_str());
	}
	return 0;
}
