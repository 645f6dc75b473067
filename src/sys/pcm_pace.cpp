// Pacing by the sound server's buffer: the frame clock follows the speed
// at which the sound is really played out, without resampling anything.
#include "sys/sys.h"

#include <algorithm>

// Linear in the distance from the target, the whole trim at half the
// target away: a server a little off the nominal rate settles a little
// off the target, and the buffer can neither run dry nor grow without end
// while the difference is within the trim.
double pcm_trim(int32_t delay_us, int32_t target_us)
{
	if (delay_us < 0 || target_us <= 0)
		return 1.0;
	double off = (static_cast<double>(delay_us) - target_us) / (target_us / 2.0);
	return 1.0 + PCM_TRIM_MAX * std::clamp(off, -1.0, 1.0);
}

double pcm_pace_ratio()
{
	return pcm_trim(pcm_delay_us(), pcm_target_us());
}
