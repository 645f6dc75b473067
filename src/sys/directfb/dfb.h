// The DirectFB platform's shared state: the main interface and the keyboard.
#pragma once

#include <directfb.h>
#include <source_location>

// video.cpp
extern IDirectFB *dfb;

// On an error result: names where the failing call stands, then lets
// DirectFB describe the error and end the program.
void dfb_check(DFBResult result, const char *call,
               std::source_location where = std::source_location::current());

// keyboard.cpp: key events of DirectFB's input devices as key codes.
extern IDirectFBEventBuffer *kbd_events; // null while no buffer is open
int kbd_keycode(const DFBInputEvent &ev);
void kbd_open();
void kbd_poll();
void kbd_close();
