// The DirectFB platform's shared state: the main interface and the keyboard.
#pragma once

#include <directfb.h>

// video.cpp
extern IDirectFB *dfb;

// keyboard.cpp: key events of DirectFB's input devices as key codes.
extern IDirectFBEventBuffer *kbd_events; // null while no buffer is open
int kbd_keycode(const DFBInputEvent &ev);
void kbd_open();
void kbd_poll();
void kbd_close();
