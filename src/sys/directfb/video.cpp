// Full-screen output: a flipping 32-bit primary surface described in fb.
#include "sys/directfb/dfb.h"

#include "rc/rc.h"
#include "sys/die.h"
#include "sys/osd.h"
#include "sys/sys.h"
#include "video/lcd_defs.h"
#include "video/video.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

fb_state fb;
IDirectFB *dfb;

namespace
{

IDirectFBSurface *primary;
bool locked;

// Accepted for the rc files' sake; the surface always takes the whole screen.
int32_t vmode[3] = {0, 0, 32};

void lock()
{
	void *ptr = nullptr;
	dfb_check(primary->Lock(primary, DSLF_WRITE, &ptr, &fb.pitch),
	          "primary->Lock (primary, DSLF_WRITE, (void**) &fb.ptr, &fb.pitch)");
	fb.ptr = static_cast<uint8_t *>(ptr);
	locked = true;
}

void unlock()
{
	dfb_check(primary->Unlock(primary), "primary->Unlock (primary)");
	locked = false;
}

void flip()
{
	dfb_check(primary->Flip(primary, nullptr, static_cast<DFBSurfaceFlipFlags>(DSFLIP_ONSYNC)),
	          "primary->Flip (primary, NULL, (DFBSurfaceFlipFlags) (DSFLIP_ONSYNC))");
}

// The message goes over the picture, which the video core draws whole into
// every frame; the picture without it is kept for the passes of a pause,
// when no frame comes and the message still comes and goes.
struct picture_place {
	int x, y, w, h, scale;
};

std::vector<uint8_t> clean; // the last picture presented, without the message
// Where messages were drawn lately: the rows between the drawn rows of a
// picture shown with gaps (density) are not drawn again, so these are made
// black in each buffer before the video core draws into it.
osd_box drawn_box;
int erase_count;
std::string drawn;   // the message on the screen
bool presented;      // a frame was presented since the last poll
blend_history shown; // the frames shown, when they are blended
// Surfaces locked since a message was last drawn into or erased from one:
// until every surface has been drawn whole again, the video core is told
// a surface may not hold what it drew there.
int since_message = 0;
constexpr int SURFACES_REDRAWN = 4; // more than the surfaces flipped between

void message_written()
{
	since_message = 0;
	fb.kept = 0;
}

// Where the video core placed the picture, as it works it out.
bool place_picture(picture_place *p)
{
	int s = rc_getint("scale");
	if (s < 1 || s > 4 || LCD_W * s > fb.w || LCD_H * s > fb.h)
		return false;
	*p = {(fb.w - LCD_W * s) / 2, (fb.h - LCD_H * s) / 2, LCD_W * s, LCD_H * s, s};
	return true;
}

uint8_t *picture_at(const picture_place &p)
{
	return fb.ptr + static_cast<std::ptrdiff_t>(p.y) * fb.pitch + p.x * 4;
}

void copy_rows(uint8_t *dst, int dst_pitch, const uint8_t *src, int src_pitch,
               const picture_place &p)
{
	for (int r = 0; r < p.h; r++)
		std::memcpy(dst + static_cast<std::ptrdiff_t>(r) * dst_pitch,
		            src + static_cast<std::ptrdiff_t>(r) * src_pitch,
		            static_cast<size_t>(p.w) * 4);
}

void draw_message(const picture_place &p)
{
	drawn = osd_visible();
	osd_box box = osd_draw(drawn, picture_at(p), fb.pitch, p.w, p.h, p.scale);
	if (box.w > 0) {
		message_written();
		drawn_box = {std::max(drawn_box.w, box.w), std::max(drawn_box.h, box.h)};
		erase_count = 3;
	}
}

// On a freshly locked surface, before the video core draws into it.
void erase_old_messages()
{
	picture_place p;
	if (erase_count == 0 || !fb.ptr || !place_picture(&p))
		return;
	message_written();
	for (int r = 0; r < std::min(drawn_box.h, p.h); r++)
		std::memset(picture_at(p) + static_cast<std::ptrdiff_t>(r) * fb.pitch, 0,
		            static_cast<size_t>(std::min(drawn_box.w, p.w)) * 4);
	if (--erase_count == 0)
		drawn_box = {0, 0};
}

// On the locked surface of a frame the video core has drawn.
void overlay_message()
{
	picture_place p;
	drawn.clear();
	if (!osd_on || !fb.ptr || !place_picture(&p)) {
		clean.clear();
		return;
	}
	clean.resize(static_cast<size_t>(p.w) * 4 * p.h);
	copy_rows(clean.data(), p.w * 4, picture_at(p), fb.pitch, p);
	draw_message(p);
}

// A pass of the loop without a frame: shows the picture again when the
// message changed.
void present_message_again()
{
	picture_place p;
	if (presented || clean.empty() || osd_visible() == drawn || !place_picture(&p) ||
	    clean.size() != static_cast<size_t>(p.w) * 4 * p.h)
		return;
	// A pause begins at the end of a frame, with the next one's surface
	// locked and nothing drawn into it yet: it is shown and a fresh one
	// locked and placed for the video core.
	bool was_locked = locked;
	if (!locked)
		lock();
	message_written();
	copy_rows(picture_at(p), fb.pitch, clean.data(), p.w * 4, p);
	draw_message(p);
	unlock();
	flip();
	if (was_locked) {
		lock();
		erase_old_messages();
		lcd_begin();
	}
}

// The value of the last NAME= option in DFBARGS; empty when there is none.
std::string dfbargs_option(std::string_view name)
{
	const char *args = std::getenv("DFBARGS");
	std::string value;
	for (std::string_view rest = args ? args : ""; !rest.empty();) {
		const size_t comma = rest.find(',');
		const std::string_view option = rest.substr(0, comma);
		if (option.size() > name.size() && option.starts_with(name) &&
		    option[name.size()] == '=')
			value = option.substr(name.size() + 1);
		rest.remove_prefix(comma == std::string_view::npos ? rest.size() : comma + 1);
	}
	return value;
}

// What the user can do about a display that would not open.
std::string display_hint()
{
	const char *display = std::getenv("DISPLAY");
	const bool has_display = display && *display;
	std::string system = dfbargs_option("system");
	for (char &c : system)
		c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
	if (system == "fbdev") {
		std::string device = dfbargs_option("fbdev");
		const char *framebuffer = std::getenv("FRAMEBUFFER");
		if (device.empty())
			device = framebuffer && *framebuffer ? framebuffer : "/dev/fb0";
		return "cannot use the framebuffer device " + device;
	}
	if (!system.empty() && system != "x11")
		return "DirectFB's " + system + " system cannot be used";
	if (has_display)
		return std::string("no X server answers at DISPLAY=") + display;
	if (system == "x11")
		return "DFBARGS chooses X but DISPLAY is not set";
	return "no X display and no framebuffer: set DISPLAY or DFBARGS";
}

void open_directfb()
{
	dfb_exit_watch();
	DFBResult result = DirectFBInit(nullptr, nullptr);
	if (result == DFB_OK) {
		// The program's own fatal-signal handler ends it, through the exit
		// handlers; DirectFB's would tear itself down first and leave them
		// a crash.
		DirectFBSetOption("no-sighandler", nullptr);
		dfb_hold_teardown(true);
		result = DirectFBCreate(&dfb);
		dfb_hold_teardown(false);
	}
	if (result != DFB_OK) {
		dfb = nullptr;
		dfb_give_up();
		die("cannot open the display (%s): %s, see vespar(6)\n",
		    DirectFBErrorString(result), display_hint().c_str());
	}
}

} // namespace

void dfb_check(DFBResult result, const char *call, const char *file, unsigned line)
{
	if (result == DFB_OK)
		return;
	std::string_view name = file;
	name.remove_prefix(name.rfind('/') + 1);
	die("%.*s <%u>: %s: %s\n", static_cast<int>(name.size()), name.data(), line, call,
	    DirectFBErrorString(result));
}

void dfb_release()
{
	if (dfb && dfb_usable())
		dfb->Release(dfb);
	dfb = nullptr;
}

rcvar vid_exports[] = {RCV_VECTOR_ENTRY("vmode", vmode, 3), RCV_END_ENTRY};

void vid_preinit()
{
	dfb_exit_prepare();
}

void vid_init()
{
	// For callers that did not start with vid_preinit.
	dfb_exit_prepare();
	const dfb_call call;
	if (!dfb)
		open_directfb();
	dfb_check(dfb->SetCooperativeLevel(dfb, DFSCL_FULLSCREEN),
	          "dfb->SetCooperativeLevel (dfb, DFSCL_FULLSCREEN)");
	DFBSurfaceDescription dsc{};
	dsc.flags = static_cast<DFBSurfaceDescriptionFlags>(DSDESC_CAPS | DSDESC_PIXELFORMAT);
	dsc.caps = static_cast<DFBSurfaceCapabilities>(DSCAPS_PRIMARY | DSCAPS_FLIPPING);
	dsc.pixelformat = DSPF_RGB32;
	dfb_check(dfb->CreateSurface(dfb, &dsc, &primary),
	          "dfb->CreateSurface( dfb, &dsc, &primary )");
	dfb_check(primary->GetSize(primary, &fb.w, &fb.h),
	          "primary->GetSize (primary, &fb.w, &fb.h)");
	std::fprintf(stderr, "DirectFB setup succeeded. Got Screen %d x %d\n", fb.w, fb.h);

	lock();
	fb.pixbytes = 4;
	fb.chan = {{{16, 0}, {8, 0}, {0, 0}, {0, 0}}};
	fb.paletted = 0;
	fb.yuvmode = 0;
	unlock();
	fb.active = 1;
	fb.needclear = 0;
	// New surfaces: nothing is known to be in them.
	since_message = 0;
	fb.kept = 0;

	kbd_open();
	joy_init();
}

// Safe to call again, or after a failed set-up: a fatal error runs the exit
// handlers with whatever was opened so far. The main interface stays.
void vid_close()
{
	joy_close();
	kbd_close();
	if (primary && dfb_usable()) {
		primary->Release(primary);
		// Gives the screen back at once; the next set-up would find it
		// still taken otherwise.
		dfb->SetCooperativeLevel(dfb, DFSCL_NORMAL);
	}
	primary = nullptr;
	locked = false;
	fb.ptr = nullptr;
	fb.active = 0;
}

void vid_begin()
{
	const dfb_call call;
	if (primary && dfb_usable()) {
		lock();
		erase_old_messages();
		// A blended picture is drawn whole: kept lines hold blended colours.
		fb.kept = since_message >= SURFACES_REDRAWN && blend <= 0;
		if (since_message < SURFACES_REDRAWN)
			since_message++;
	}
}

void vid_end()
{
	const dfb_call call;
	if (!primary || !dfb_usable())
		return;
	picture_place p;
	if (fb.active && blend > 0 && place_picture(&p))
		copy_rows(picture_at(p), fb.pitch,
		          reinterpret_cast<const uint8_t *>(
		                  blend_frame(shown, picture_at(p), fb.pitch, p.w, p.h)),
		          p.w * 4, p);
	if (fb.active)
		overlay_message();
	unlock();
	if (fb.active) {
		flip();
		presented = true;
	}
}

void vid_settitle(const char *) {}

void vid_setpal(int, int, int, int) {}

void ev_poll()
{
	const dfb_call call;
	if (primary && dfb_usable() && fb.active)
		present_message_again();
	presented = false;
	joy_poll();
	kbd_poll();
}
