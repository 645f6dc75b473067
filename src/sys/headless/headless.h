// The in-memory platform's own state, for tests and the headless runner.
#pragma once

#include <cstdint>
#include <vector>

struct headless_state {
	std::vector<uint8_t> frame; // LCD_W x LCD_H pixels of 4 bytes
	const uint8_t *shown;       // the picture shown: frame, or blended (blend)
	long frames;                // frames presented
	void (*poll)();             // when set, called for input once per frame
};

extern headless_state headless;

// pcm.cpp: from the next pcm_init on, keep every submitted sample in a WAV
// file at PATH (null or empty: none). A file that cannot be opened or
// written is a warning, and nothing more goes to it.
void pcm_record(const char *path);
