// The single way out for unrecoverable errors.
#include "sys/die.h"

#include "sys/osd.h"

#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

void (*die_hook)(const char *message);
void (*warn_hook)(const char *message);

namespace
{

// Set once exit has begun, so that a crash inside an exit handler does not
// run the handlers a second time.
volatile sig_atomic_t dying;

} // namespace

void die(const char *format, ...)
{
	va_list ap;
	va_start(ap, format);
	if (die_hook) {
		char message[512];
		va_list copy;
		va_copy(copy, ap);
		vsnprintf(message, sizeof message, format, copy);
		va_end(copy);
		die_hook(message);
	}
	vfprintf(stderr, format, ap);
	va_end(ap);
	if (dying)
		_exit(1);
	dying = 1;
	exit(1);
}

bool die_begun()
{
	return dying;
}

void warn(const char *format, ...)
{
	char message[512];
	va_list ap;
	va_start(ap, format);
	vsnprintf(message, sizeof message, format, ap);
	va_end(ap);
	if (warn_hook)
		warn_hook(message);
	else
		fputs(message, stderr);
	message[strcspn(message, "\n")] = 0;
	osd_show("%s", message);
}
