// The sound folder's own shorthands: the channels by number and the
// register page. Nothing outside src/sound includes this.
#pragma once

#include "mem/mem.h"
#include "sound/sound.h"

inline constexpr snd_channel &s1 = snd.ch[0];
inline constexpr snd_channel &s2 = snd.ch[1];
inline constexpr snd_channel &s3 = snd.ch[2];
inline constexpr snd_channel &s4 = snd.ch[3];

// A register's value, r its page offset.
inline int hi(int r)
{
	return ram.hi[r];
}
