// The platform under a libretro frontend: the video core draws into a
// frame of the LCD's size in the frontend's XRGB8888, and the mixer's
// samples are kept for the frame's batch, as signed 16-bit stereo.
#include "mem/mem.h"
#include "rc/rcvar.h"
#include "sys/libretro/retro.h"
#include "sys/sys.h"
#include "video/lcd_defs.h"
#include "video/video.h"

#include <algorithm>
#include <array>

fb_state fb;

retro_callbacks retro;
retro_machine machine;

namespace
{

std::array<uint8_t, PCM_BUFFER_BYTES> pcm_buffer;

// Accepted as the other platforms accept it, so that settings carry over.
int32_t vmode[3] = {0, 0, 32};

constexpr uint32_t WHITE = 0xFFFFFF;

int16_t widen(uint8_t sample)
{
	return static_cast<int16_t>((sample - 128) * 256);
}

} // namespace

rcvar vid_exports[] = {RCV_VECTOR_ENTRY("vmode", vmode, 3), RCV_END_ENTRY};

void vid_preinit() {}

void vid_init()
{
	machine.frame.assign(LCD_W * LCD_H, 0);
	fb_use_memory(reinterpret_cast<uint8_t *>(machine.frame.data()));
	lcd_mark_rewritten();
}

void vid_close()
{
	fb.active = 0;
	fb.ptr = nullptr;
	machine.frame = {};
}

void vid_begin()
{
	fb.ptr = reinterpret_cast<uint8_t *>(machine.frame.data());
}

// The console shows white while the LCD is off. The lines kept in the
// buffer are then no longer the video core's: they are all written again
// when the LCD comes on.
void vid_end()
{
	if (ram.hi[reg::LCDC] & LCDC_ON) {
		fb.kept = 1;
		return;
	}
	std::fill(machine.frame.begin(), machine.frame.end(), WHITE);
	lcd_mark_rewritten();
	fb.kept = 0;
}

void vid_settitle(const char *) {}

void vid_setpal(int, int, int, int) {}

// Input comes from the frontend's poll in retro_run.
void ev_poll() {}

void pcm_init()
{
	pcm = {};
	machine.samples.clear();
	pcm_buffer.fill(128);
	pcm.hz = pcm_config.samplerate;
	pcm.len = PCM_BUFFER_BYTES;
	pcm.stereo = pcm_config.stereo ? 1 : 0;
	pcm.buf = pcm_buffer.data();
}

int pcm_submit()
{
	size_t at = machine.samples.size(), pairs = pcm.stereo ? pcm.pos / 2 : pcm.pos;
	machine.samples.resize(at + 2 * pairs);
	int16_t *out = machine.samples.data() + at;
	const uint8_t *in = pcm.buf;
	if (pcm.stereo)
		for (size_t i = 0; i < 2 * pairs; i++)
			out[i] = widen(in[i]);
	else
		for (size_t i = 0; i < pairs; i++)
			out[2 * i] = out[2 * i + 1] = widen(in[i]);
	pcm.pos = 0;
	return 0;
}

void pcm_close()
{
	pcm = {};
	machine.samples = {};
}

// The frontend paces the core and controls its own sound's rate.
int32_t pcm_delay_us()
{
	return -1;
}
