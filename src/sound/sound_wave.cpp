// The wave channel's fetches from wave RAM on the processor's clock, and
// what the processor reaches of wave RAM while the channel plays.
#include "sound/sound.h"
#include "sound/sound_internal.h"

#include "cpu/cpu.h"
#include "mem/mem.h"

namespace
{

// Units from the trigger to the first fetch, beyond one period.
constexpr int32_t START_DELAY = 3;

// Units per 4-bit sample.
int32_t period()
{
	return 2048 - (((ram.hi[reg::NR34] & 7) << 8) | ram.hi[reg::NR33]);
}

// Times wrap around: a - b and t + d taken modulo 2^32.
int32_t since(int32_t a, int32_t b)
{
	return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

int32_t later(int32_t t, int64_t d)
{
	return static_cast<int32_t>(static_cast<uint32_t>(t) + static_cast<uint32_t>(d));
}

// Whether the channel fetches at this very unit of time.
bool fetching_now()
{
	return since(sound_now(), snd.wlast) == 0;
}

void store(int i, int v)
{
	snd.wave[i] = static_cast<uint8_t>(v);
	ram.hi[reg::WAVE + i] = static_cast<uint8_t>(v);
}

} // namespace

// Time in units, wrapping: what the mixer consumed plus the backlog.
int32_t sound_now()
{
	return static_cast<int32_t>(static_cast<uint32_t>(snd.used) +
	                            static_cast<uint32_t>(cpu.snd));
}

// The fetches due by now, each one period after the one before.
void sound_wave_sync()
{
	if (!s3.on)
		return;
	int32_t late = since(sound_now(), snd.wnext);
	if (late < 0)
		return;
	int32_t p = period();
	int32_t k = late / p;
	snd.wpos = (snd.wpos + 1 + (k & 31)) & 31;
	snd.wlast = later(snd.wnext, int64_t{k} * p);
	snd.wnext = later(snd.wlast, p);
}

// The monochrome console's channel, re-triggered one unit before a fetch,
// leaves the bytes it was about to read at the start of
// wave RAM: the one byte, or the aligned four it lies in.
void sound_wave_trigger()
{
	sound_wave_sync();
	int32_t now = sound_now();
	if (!cgb_console() && s3.on && since(snd.wnext, now) == 1) {
		int b = ((snd.wpos + 1) & 31) >> 1;
		if (b < 4)
			store(0, snd.wave[b]);
		else
			for (int i = 0; i < 4; i++)
				store(i, snd.wave[(b & ~3) + i]);
	}
	snd.wpos = 0;
	snd.wnext = later(now, period() + START_DELAY);
	snd.wlast = later(now, -0x10000); // long before: no fetch now
}

// While the channel plays the processor reaches only the byte being played:
// always on the colour console, only at the unit of its fetch on the
// monochrome one (0xFF otherwise).
int sound_wave_read(int i)
{
	sound_wave_sync();
	if (!s3.on)
		return snd.wave[i];
	if (cgb_console() || fetching_now())
		return snd.wave[snd.wpos >> 1];
	return 0xFF;
}

void sound_wave_write(int i, int v)
{
	sound_wave_sync();
	if (!s3.on) {
		store(i, v);
		return;
	}
	if (cgb_console() || fetching_now())
		store(snd.wpos >> 1, v);
}
