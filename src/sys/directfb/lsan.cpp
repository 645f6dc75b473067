// Sanitized builds: DirectFB keeps parts of its core and its module lists
// until the process ends, which the leak checker is not to count against us.
// Unused in other builds.
extern "C" const char *__lsan_default_suppressions()
{
	return "leak:libdirectfb-1.7.so\nleak:libfusion-1.7.so\nleak:libdirect-1.7.so\n";
}
