// Host services and the platform interface (video, audio, input).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <sys/time.h>

struct rcvar;

// timer.cpp
struct sys_time {
	timeval tv;
};
sys_time sys_timer();
int sys_elapsed(sys_time *timer);
void sys_sleep(int us);
int64_t sys_usecs(); // microseconds of the monotonic clock

// paths.cpp
int sys_checkdir(char *path, int writable);
// Makes the folder dir and the missing ones above it, quietly: 0, or -1
// with errno. An existing name is left for its user to judge.
int sys_makedirs(const std::string &dir);
void sys_initpath(char *progpath);
void sys_sanitize(char *path);

// The frame buffer the video core draws into, filled by the platform.
struct fb_channel {
	int32_t l; // left shift after the right shift
	int32_t r; // right shift of the 8-bit component
};

struct fb_state {
	uint8_t *ptr;
	int32_t w;
	int32_t h;
	int32_t pixbytes;
	int32_t pitch;
	int32_t paletted;
	std::array<fb_channel, 4> chan; // red, green, blue, fourth
	int32_t yuvmode;
	int32_t active;
	int32_t needclear;
	// Set by the platform when the buffer at ptr still holds all the video
	// core last drew into it: lines that have not changed need not be
	// written again.
	int32_t kept;
};

extern fb_state fb;

// fb_memory.cpp: fb describes pixels, a whole screen of 32-bit XRGB pixels
// (the in-memory platforms' frame).
void fb_use_memory(uint8_t *pixels);

// The audio buffer shared by the mixer and the audio output.
struct pcm_state {
	int32_t hz;
	int32_t len;
	int32_t stereo;
	uint8_t *buf;
	int32_t pos;
};

extern pcm_state pcm;

// pcm_vars.cpp: the audio settings, the same for every output.
struct pcm_settings {
	int32_t sound; // 0: no output, the mixer runs into a buffer of its own
	int32_t stereo;
	int32_t samplerate;
	char *server;   // PulseAudio server name; none: the library's default
	int32_t volume; // percent, applied to the mixer's output
	int32_t buffer; // milliseconds of sound the server holds ahead of the speaker
};

extern pcm_settings pcm_config;
extern rcvar pcm_exports[];
constexpr int PCM_BUFFER_BYTES = 4096;
void pcm_apply_volume(uint8_t *samples, int32_t count);
// pcm_config.buffer in microseconds, within 5 ms and 2 s.
int32_t pcm_target_us();

// pcm_pace.cpp: the factor by which the frame loop stretches its frames so
// that the sound the server holds stays near the target: above it the
// game runs slower, below it faster, by at most PCM_TRIM_MAX (too little
// to hear or see). The samples themselves are never changed.
constexpr double PCM_TRIM_MAX = 0.005;
double pcm_trim(int32_t delay_us, int32_t target_us);
// pcm_trim of the stream's delay and pcm_target_us(); 1 with no delay to go by.
double pcm_pace_ratio();

// Implemented by each platform (DirectFB, headless).
extern rcvar vid_exports[];
void vid_preinit();
void vid_init();
void vid_close();
void vid_begin();
void vid_end();
void vid_settitle(const char *title);
void vid_setpal(int index, int red, int green, int blue);
void ev_poll();
void pcm_init();
int pcm_submit();
void pcm_close();
// Microseconds from now until the last sample submitted is heard; -1 when
// the output has no such measure (or holds nothing to measure it by).
int32_t pcm_delay_us();

// joystick.cpp
extern rcvar joy_exports[];
void joy_init();
void joy_poll();
void joy_close();
