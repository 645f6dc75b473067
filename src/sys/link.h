// The link cable as the player sets it up: its variables and commands, and
// the network side a program plugs in (src/sys/link/). Without one, as in
// the libretro core, the commands fail.
#pragma once

#include <cstdint>

struct rcvar;

struct link_driver {
	int (*listen)(const char *where);  // "[ADDRESS:]PORT"
	int (*connect)(const char *where); // "HOST:PORT"
	void (*close)();
	void (*frame)(); // once a frame, paused or not
	// Waits up to ms for a connection under way and the partner's version.
	void (*settle)(int ms);
	// The frame waits for the partner (see serial.yields): listens up to
	// ms; after linktimeout without a word from it, the link ends.
	void (*wait)(int ms);
};

extern const link_driver *link_net;

// link_control.cpp: the variables "linklisten", "linkconnect" (no link
// when empty), "linkjoypad" (the partner may press our buttons) and
// "linktimeout" (milliseconds without a word from the partner).
extern char *link_listen_at;
extern char *link_connect_to;
extern int32_t link_joypad;
extern int32_t link_timeout;
extern rcvar link_exports[];

int link_listen(const char *where);
int link_connect(const char *where);
void link_close();
void link_frame();
void link_wait(int ms);
// At start-up: listens or connects as the variables say; a connection is
// made (or given up after linktimeout) before the first frame.
void link_start();
