// A frame buffer in the program's own memory: the whole screen as 32-bit
// pixels, red in bits 16-23, green in 8-15, blue in 0-7.
#include "sys/sys.h"

#include "video/lcd_defs.h"

void fb_use_memory(uint8_t *pixels)
{
	fb.w = LCD_W;
	fb.h = LCD_H;
	fb.pixbytes = 4;
	fb.pitch = LCD_W * 4;
	fb.paletted = 0;
	fb.chan = {{{16, 0}, {8, 0}, {0, 0}, {0, 0}}};
	fb.yuvmode = 0;
	fb.active = 1;
	fb.needclear = 0;
	fb.kept = 1;
	fb.ptr = pixels;
}
