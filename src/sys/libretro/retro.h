// The libretro platform's shared state: the frontend's callbacks, the
// picture and sound of the frame, and the machine's load state.
#pragma once

#include <libretro.h>

#include <cstdint>
#include <vector>

struct retro_callbacks {
	retro_environment_t environment;
	retro_video_refresh_t video;
	retro_audio_sample_batch_t audio_batch;
	retro_input_poll_t input_poll;
	retro_input_state_t input_state;
	retro_log_printf_t log; // the frontend's, or one to standard error
};

struct retro_machine {
	std::vector<uint32_t> frame;  // LCD_W x LCD_H pixels, XRGB8888
	std::vector<int16_t> samples; // the frame's sound, left and right
	bool loaded;                  // a cartridge is in
	bool stopped;                 // a fatal error ended the run
	bool rtc_pending;             // the frontend's clock data waits to be read
	long frames;                  // since the load
};

extern retro_callbacks retro;
extern retro_machine machine;

// retro_log.cpp: one line to the frontend's log.
void retro_logf(retro_log_level level, const char *format, ...)
        __attribute__((format(printf, 2, 3)));
void retro_log_init();

// retro_fatal.cpp: runs a step of the machine; a fatal error inside (a
// damaged cartridge, an invalid opcode) ends it with a log line instead of
// the frontend. False when it did.
bool retro_guard(void (*step)());
void retro_guard_init();
void retro_guard_close();

// retro_options.cpp: the core options and the variables they set.
void retro_options_declare();
void retro_options_apply();
// Once a frame: the options changed while running take effect.
void retro_options_update();

// retro_input.cpp: after a load, the buttons; once a frame.
void retro_input_declare();
void retro_input_poll();

// retro_rumble.cpp: after a load, whether the cartridge and the frontend
// have rumble; once a frame; when the cartridge goes.
void retro_rumble_init();
void retro_rumble_frame();
void retro_rumble_stop();

// retro_memory.cpp: after a load, the state size and the clock bytes; the
// clock as bytes for the frontend's file.
void retro_memory_init();
void retro_rtc_refresh();
void retro_rtc_take();

// retro_cheats.cpp: the frontend's cheats, each a text of one or more
// codes under its index.
void retro_cheats_reset();
void retro_cheats_set(unsigned index, bool enabled, const char *code);
