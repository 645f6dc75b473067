// The audio buffer and the settings every audio output reads.
#include "rc/rcvar.h"
#include "sys/sys.h"

#include <algorithm>

pcm_state pcm;

pcm_settings pcm_config = {1, 1, 44100, nullptr, 100, 40};

rcvar pcm_exports[] = {
        RCV_BOOL_ENTRY("sound", &pcm_config.sound),
        RCV_INT_ENTRY("stereo", &pcm_config.stereo),
        RCV_INT_ENTRY("samplerate", &pcm_config.samplerate),
        RCV_STRING_ENTRY("esd_server", &pcm_config.server),
        RCV_INT_ENTRY("soundbuffer", &pcm_config.buffer),
        RCV_END_ENTRY,
};

// Unsigned 8-bit samples around 128, scaled towards it.
void pcm_apply_volume(uint8_t *samples, int32_t count)
{
	int32_t v = pcm_config.volume;
	if (v >= 100)
		return;
	if (v < 0)
		v = 0;
	for (int32_t i = 0; i < count; i++)
		samples[i] = static_cast<uint8_t>(128 + (samples[i] - 128) * v / 100);
}

int32_t pcm_target_us()
{
	return std::clamp(pcm_config.buffer, 5, 2000) * 1000;
}
