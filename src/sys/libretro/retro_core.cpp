// The libretro entry points: the frontend loads a cartridge from memory
// and calls for one frame at a time.
#include "diag/diag.h"
#include "emu/emu.h"
#include "loader/loader.h"
#include "rc/rc.h"
#include "sys/die.h"
#include "sys/libretro/retro.h"
#include "sys/sys.h"
#include "video/lcd_defs.h"
#include "video/video.h"

#include <array>
#include <cstring>
#include <vector>

namespace
{

// The console's frame: 70224 clocks of 4194304 a second.
constexpr double FRAMES_PER_SECOND = 4194304.0 / 70224.0;

std::vector<uint8_t> content;
std::vector<uint8_t> inflated;

void keep_inflated(int byte)
{
	inflated.push_back(static_cast<uint8_t>(byte));
}

// A gzip image that does not inflate is damaged, not a cartridge.
void load_content()
{
	if (content.size() >= 2 && content[0] == 0x1F && content[1] == 0x8B) {
		inflated.clear();
		long pos = 0;
		if (unzip(content.data(), static_cast<long>(content.size()), &pos, keep_inflated) <
		    0)
			die("damaged gzip image\n");
		content = std::move(inflated);
		inflated = {};
	}
	rom_load_image(std::move(content));
	content = {};
	emu_reset();
	emu_start();
}

void set(const char *name, const char *value)
{
	char *values[] = {const_cast<char *>(value)};
	rc_setvar(name, 1, values);
}

void send_audio()
{
	const int16_t *p = machine.samples.data();
	size_t left = machine.samples.size() / 2;
	while (left > 0 && retro.audio_batch) {
		size_t took = retro.audio_batch(p, left);
		if (took == 0 || took > left)
			break;
		p += 2 * took;
		left -= took;
	}
	machine.samples.clear();
}

// Hardware misuse, when the option asks: the first of each kind as it
// happens, the counts when the cartridge goes.
void log_warning(const diag_event &e)
{
	retro_logf(RETRO_LOG_WARN, "warning: %s\n", diag_message(e).c_str());
}

// The frame ends where VBlank begins, so that the input taken before it
// reaches a game reading the joypad in VBlank in the same frame. Just after
// a load or a reset LY is 0 and the blank lines are already behind.
void run_frame()
{
	emu_frame_blank();
	emu_frame_visible();
}

void release_machine()
{
	for (const std::string &line : diag_summary())
		retro_logf(RETRO_LOG_WARN, "%s\n", line.c_str());
	retro_cheats_reset();
	retro_rumble_stop();
	pcm_close();
	vid_close();
	emu_fresh();
	content = {};
	machine.loaded = machine.stopped = machine.rtc_pending = false;
	machine.frames = 0;
}

} // namespace

extern "C" {

RETRO_API unsigned retro_api_version()
{
	return RETRO_API_VERSION;
}

RETRO_API void retro_set_environment(retro_environment_t cb)
{
	retro.environment = cb;
	retro_log_init();
	retro_options_declare();
}

RETRO_API void retro_set_video_refresh(retro_video_refresh_t cb)
{
	retro.video = cb;
}

RETRO_API void retro_set_audio_sample(retro_audio_sample_t) {}

RETRO_API void retro_set_audio_sample_batch(retro_audio_sample_batch_t cb)
{
	retro.audio_batch = cb;
}

RETRO_API void retro_set_input_poll(retro_input_poll_t cb)
{
	retro.input_poll = cb;
}

RETRO_API void retro_set_input_state(retro_input_state_t cb)
{
	retro.input_state = cb;
}

RETRO_API void retro_init()
{
	retro_guard_init();
	init_exports();
	diag_hook = log_warning;
	// The frontend paces the frames.
	set("framelen", "0");
}

RETRO_API void retro_deinit()
{
	if (machine.loaded)
		release_machine();
	retro_guard_close();
}

RETRO_API void retro_get_system_info(retro_system_info *info)
{
	*info = {};
	info->library_name = "vespar";
	info->library_version = VESPAR_VERSION;
	info->valid_extensions = "gb|gbc|cgb|gz";
	info->need_fullpath = false;
	info->block_extract = false;
}

RETRO_API void retro_get_system_av_info(retro_system_av_info *info)
{
	*info = {};
	info->geometry = {LCD_W, LCD_H, LCD_W, LCD_H, 10.0f / 9.0f};
	info->timing = {FRAMES_PER_SECOND, static_cast<double>(pcm_config.samplerate)};
}

RETRO_API void retro_set_controller_port_device(unsigned, unsigned) {}

RETRO_API bool retro_load_game(const retro_game_info *game)
{
	if (machine.loaded)
		release_machine();
	if (!game || !game->data || game->size == 0) {
		retro_logf(RETRO_LOG_ERROR, "no cartridge data given\n");
		return false;
	}
	retro_pixel_format format = RETRO_PIXEL_FORMAT_XRGB8888;
	if (!retro.environment(RETRO_ENVIRONMENT_SET_PIXEL_FORMAT, &format)) {
		retro_logf(RETRO_LOG_ERROR, "the frontend has no XRGB8888 pictures\n");
		return false;
	}
	retro_options_apply();
	retro_input_declare();
	const auto *bytes = static_cast<const uint8_t *>(game->data);
	content.assign(bytes, bytes + game->size);
	vid_init();
	pcm_init();
	if (!retro_guard(load_content)) {
		release_machine();
		return false;
	}
	machine.loaded = true;
	retro_memory_init();
	retro_rumble_init();
	return true;
}

RETRO_API bool retro_load_game_special(unsigned, const retro_game_info *, size_t)
{
	return false;
}

RETRO_API void retro_unload_game()
{
	if (machine.loaded)
		release_machine();
}

RETRO_API unsigned retro_get_region()
{
	return RETRO_REGION_NTSC;
}

RETRO_API void retro_reset()
{
	if (machine.loaded)
		machine.stopped = !retro_guard(emu_reset);
}

namespace
{

// The frame as the frontend gets it: blended, when asked, apart from the
// frame buffer, whose lines the video core keeps as it drew them.
const void *shown_picture()
{
	static blend_history history;
	if (machine.frame.empty())
		return nullptr;
	if (blend <= 0)
		return machine.frame.data();
	std::array<bool, LCD_H> lines = lcd_take_rewritten();
	return blend_frame(history, reinterpret_cast<const uint8_t *>(machine.frame.data()),
	                   LCD_W * 4, LCD_W, LCD_H, lines.data());
}

} // namespace

RETRO_API void retro_run()
{
	retro_options_update();
	retro_input_poll();
	if (machine.loaded && !machine.stopped) {
		if (machine.rtc_pending)
			retro_rtc_take();
		machine.stopped = !retro_guard(run_frame);
		retro_rumble_frame();
		machine.frames++;
		// Once a second: the frontend may write its file at any time.
		if (machine.frames % 60 == 0)
			retro_rtc_refresh();
	}
	if (retro.video)
		retro.video(shown_picture(), LCD_W, LCD_H, LCD_W * 4);
	send_audio();
}

RETRO_API void retro_cheat_reset()
{
	retro_cheats_reset();
}

RETRO_API void retro_cheat_set(unsigned index, bool enabled, const char *code)
{
	retro_cheats_set(index, enabled, code);
}

} // extern "C"
