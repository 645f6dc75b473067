// --shown: the last picture as the platform shows it (blended when the
// blend variable asks), where --screenshot takes the frame as drawn.
#include "headless_tool.h"

#include "sys/headless/headless.h"
#include "video/lcd_defs.h"
#include "video/video.h"

#include <cstdio>
#include <string>

namespace
{

std::string shown_path;

} // namespace

bool set_shown(const char *path)
{
	shown_path = path;
	return true;
}

void shown_at_end()
{
	if (shown_path.empty() || !headless.shown)
		return;
	if (shot_save_shown(shown_path.c_str(), headless.shown, LCD_W * 4) != 0)
		std::fprintf(stderr, "vespar-headless: cannot write %s\n", shown_path.c_str());
}
