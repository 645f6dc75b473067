// --wav FILE: keeps everything the mixer produced as a WAV file.
#include "headless_tool.h"

#include "sys/headless/headless.h"

bool set_wav(const char *path)
{
	if (!*path)
		return false;
	pcm_record(path);
	return true;
}
