// The single way out for unrecoverable errors.
#include "main/main.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

void (*die_hook)(const char *message);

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
	exit(1);
}
