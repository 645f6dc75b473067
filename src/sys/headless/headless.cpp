// In-memory platform: a frame buffer of the LCD's size, and input only from
// a test's poll function (audio: pcm.cpp).
#include "sys/headless/headless.h"

#include "rc/rcvar.h"
#include "sys/sys.h"
#include "video/lcd_defs.h"
#include "video/video.h"

#include <array>

fb_state fb;

headless_state headless;

// Accepted like the full-screen output's, so rc files and options work alike.
static int32_t vmode[3] = {0, 0, 32};
rcvar vid_exports[] = {RCV_VECTOR_ENTRY("vmode", vmode, 3), RCV_END_ENTRY};

void vid_preinit() {}

void vid_init()
{
	headless.frame.assign(LCD_W * LCD_H * 4, 0);
	fb_use_memory(headless.frame.data());
	lcd_mark_rewritten();
}

void vid_close()
{
	fb.active = 0;
}

namespace
{
blend_history blended;
} // namespace

void vid_begin()
{
	fb.ptr = headless.frame.data();
}

// The frame as drawn stays in headless.frame; the one shown is blended
// apart from it.
void vid_end()
{
	headless.frames++;
	headless.shown = headless.frame.data();
	if (blend > 0 && fb.pixbytes == 4) {
		std::array<bool, LCD_H> lines = lcd_take_rewritten();
		headless.shown = reinterpret_cast<const uint8_t *>(blend_frame(
		        blended, headless.frame.data(), fb.pitch, LCD_W, LCD_H, lines.data()));
	}
}

void vid_settitle(const char *) {}

void vid_setpal(int, int, int, int) {}

void ev_poll()
{
	if (headless.poll)
		headless.poll();
}
