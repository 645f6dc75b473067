// The exported variable list: every module's rcvar table gathered in one
// place, set by name from commands, rc files and options.
#include "rc/rc.h"

#include "cpu/cpu.h"
#include "diag/diag.h"
#include "emu/emu.h"
#include "loader/loader.h"
#include "mem/mem.h"
#include "sound/sound.h"
#include "sys/die.h"
#include "sys/link.h"
#include "sys/sys.h"
#include "video/video.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace
{

// Module tables in the order they are exported and listed.
const rcvar *const sources[] = {rcfile_exports, emu_exports,   loader_exports, lcd_exports,
                                rtc_exports,    trace_exports, sound_exports,  vid_exports,
                                joy_exports,    pcm_exports,   play_exports,   diag_exports,
                                link_exports,   nullptr};

// Copies of the exported entries, closed by an all-zero entry once non-empty.
std::vector<rcvar> rcvars;
bool exported;

int nrcvars()
{
	return rcvars.empty() ? 0 : static_cast<int>(rcvars.size()) - 1;
}

void rc_exportvar(const rcvar *entry)
{
	if (!entry)
		return;
	try {
		if (rcvars.empty())
			rcvars.push_back(RCV_END_ENTRY);
		rcvars.back() = *entry;
		rcvars.push_back(RCV_END_ENTRY);
	} catch (const std::bad_alloc &) {
		die("out of memory adding rcvar %s\n", entry->name);
	}
}

int rc_findvar(const char *name)
{
	for (int i = 0; i < nrcvars(); i++)
		if (!strcmp(rcvars[i].name, name))
			return i;
	return -1;
}

int rc_getint_n(int i)
{
	if (i < 0)
		return 0;
	const rcvar &v = rcvars[i];
	if (v.type == RCV_INT || v.type == RCV_BOOL)
		return *static_cast<int32_t *>(v.mem);
	return 0;
}

int32_t *rc_getvec_n(int i)
{
	if (i < 0)
		return nullptr;
	const rcvar &v = rcvars[i];
	if (v.type == RCV_INT || v.type == RCV_VECTOR || v.type == RCV_BOOL)
		return static_cast<int32_t *>(v.mem);
	return nullptr;
}

const char *rc_getstr_n(int i)
{
	if (i < 0)
		return nullptr;
	const rcvar &v = rcvars[i];
	if (v.type == RCV_STRING)
		return *static_cast<char **>(v.mem);
	return nullptr;
}

// -1 when the text reads as neither true nor false.
int parse_bool(const char *text)
{
	if (!*text || strtol(text, nullptr, 10) != 0)
		return 1;
	if (strchr("yYtT", *text))
		return 1;
	if (strchr("0nNfF", *text))
		return 0;
	return -1;
}

int digit_value(char c)
{
	if (c >= '0' && c <= '9')
		return c - '0';
	if (c >= 'a' && c <= 'f')
		return c - 'a' + 10;
	if (c >= 'A' && c <= 'F')
		return c - 'A' + 10;
	return 99;
}

// The value of the digits, or limit when it is larger.
uint32_t read_digits(const char *s, uint32_t base, uint32_t limit)
{
	uint64_t n = 0;
	for (; *s; s++) {
		uint32_t d = static_cast<uint32_t>(digit_value(*s));
		if (d >= base)
			break;
		n = n * base + d;
		if (n > limit)
			return limit;
	}
	return static_cast<uint32_t>(n);
}

} // namespace

// A number out of range counts as the nearest end: a decimal one of the
// signed 32-bit range, a hexadecimal or octal one (a pattern of bits, as a
// colour is written) of 0 to 0xFFFFFFFF.
int32_t my_atoi(const char *text)
{
	constexpr uint32_t max = INT32_MAX;
	uint32_t n;
	if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
		n = read_digits(text + 2, 16, UINT32_MAX);
	else if (text[0] == '0')
		n = read_digits(text + 1, 8, UINT32_MAX);
	else if (text[0] == '-')
		n = 0u - read_digits(text + 1, 10, max + 1);
	else
		n = read_digits(text, 10, max);
	return static_cast<int32_t>(n);
}

int rc_exportvars(const rcvar *table)
{
	for (; table->type != RCV_END; table++)
		rc_exportvar(table);
	return 0;
}

void init_exports()
{
	if (exported)
		return;
	exported = true;
	for (const rcvar *const *t = sources; *t; t++)
		rc_exportvars(*t);
}

void show_exports()
{
	for (const rcvar *const *t = sources; *t; t++)
		for (const rcvar *v = *t; v->name; v++)
			printf("%s\n", v->name);
}

int rc_setvar_n(int index, int count, char **values)
{
	if (index < 0 || index >= nrcvars())
		return -1;
	const rcvar &v = rcvars[index];
	switch (v.type) {
	case RCV_INT:
		if (count <= 0)
			return -1;
		*static_cast<int32_t *>(v.mem) = my_atoi(values[0]);
		return 0;
	case RCV_STRING: {
		if (count <= 0)
			return -1;
		// Copy before releasing: the new text may be the old one.
		char *copy = strdup(values[0]);
		if (!copy)
			die("out of memory setting rcvar %s\n", v.name);
		char **mem = static_cast<char **>(v.mem);
		free(*mem);
		*mem = copy;
		return 0;
	}
	case RCV_VECTOR: {
		int32_t *mem = static_cast<int32_t *>(v.mem);
		for (int k = 0; k < v.len && k < count; k++)
			mem[k] = my_atoi(values[k]);
		return 0;
	}
	case RCV_BOOL: {
		int b = count <= 0 ? 1 : parse_bool(values[0]);
		if (b < 0)
			return -1;
		*static_cast<int32_t *>(v.mem) = b;
		return 0;
	}
	default:
		return -1;
	}
}

int rc_setvar(const char *name, int count, char **values)
{
	int i = rc_findvar(name);
	if (i < 0)
		return -1;
	return rc_setvar_n(i, count, values);
}

int rc_setvar_list(const char *name, const char *list)
{
	std::vector<std::string> parts;
	for (const char *start = list;;) {
		const char *comma = std::strchr(start, ',');
		parts.emplace_back(start, comma ? comma : start + std::strlen(start));
		if (!comma)
			break;
		start = comma + 1;
	}
	std::vector<char *> values;
	for (std::string &part : parts)
		values.push_back(part.data());
	return rc_setvar(name, static_cast<int>(values.size()), values.data());
}

int rc_getint(const char *name)
{
	return rc_getint_n(rc_findvar(name));
}

const char *rc_getstr(const char *name)
{
	return rc_getstr_n(rc_findvar(name));
}

int32_t *rc_getvec(const char *name)
{
	return rc_getvec_n(rc_findvar(name));
}
