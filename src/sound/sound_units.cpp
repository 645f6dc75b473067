// The frame sequencer: 512 steps a second from the divider counter, which
// clock the lengths (even steps), the sweep (steps 2 and 6) and the
// envelopes (step 7).
#include "sound/sound.h"
#include "sound/sound_internal.h"

#include "cpu/cpu.h"
#include "mem/mem.h"

namespace
{

// The channel's volume moves one step every `period` steps while it stays
// within 0 to 15; period 0 stops it.
void envelope_clock(snd_channel &c, int nrx2)
{
	int v = hi(nrx2);
	int period = v & 7;
	if (!period || --c.entimer > 0)
		return;
	c.entimer = period;
	int vol = c.envol + ((v & 8) ? 1 : -1);
	if (vol >= 0 && vol <= 15)
		c.envol = vol;
}

// Period 0 counts as 8 but calculates nothing.
void sweep_clock()
{
	if (--snd.swtimer > 0)
		return;
	int nr10 = hi(reg::NR10);
	int period = (nr10 >> 4) & 7;
	snd.swtimer = period ? period : 8;
	if (!snd.swon || !period)
		return;
	int f = sound_sweep_calc();
	if (f > 2047 || !(nr10 & 7))
		return;
	snd.swfreq = f;
	ram.hi[reg::NR13] = static_cast<uint8_t>(f);
	ram.hi[reg::NR14] = static_cast<uint8_t>((hi(reg::NR14) & 0xF8) | (f >> 8));
	s1.freq = sound_square_freq(snd.hz, f);
	sound_sweep_calc(); // only the overflow check
}

void length_clock(snd_channel &c, int nrx4)
{
	if ((hi(nrx4) & 0x40) && c.length && !--c.length)
		c.on = 0;
}

// Whether the mixer hears the channels alike in both states: it reads only
// whether each plays, its volume and its pitch.
bool heard_alike(const snd_state &a, const snd_state &b)
{
	for (size_t i = 0; i < a.ch.size(); i++) {
		const snd_channel &x = a.ch[i], &y = b.ch[i];
		if (x.on != y.on || x.envol != y.envol || x.freq != y.freq)
			return false;
	}
	return true;
}

// A step at the current time: what it changes is heard from the right
// sample on, the samples before it mixed first. Most steps change nothing
// the mixer reads; their samples are left for a later mix, which makes the
// same ones in one piece. A step that does change it is undone, and done
// again once the samples before it are mixed.
void step_now()
{
	if (!(hi(reg::NR52) & 0x80))
		return;
	const snd_state before = snd;
	const uint8_t nr13 = ram.hi[reg::NR13], nr14 = ram.hi[reg::NR14];
	sound_frame_step();
	if (heard_alike(before, snd))
		return;
	snd = before;
	ram.hi[reg::NR13] = nr13;
	ram.hi[reg::NR14] = nr14;
	sound_mix();
	sound_frame_step();
}

} // namespace

int sound_sweep_calc()
{
	int nr10 = hi(reg::NR10);
	int d = snd.swfreq >> (nr10 & 7);
	int f = snd.swfreq + d;
	if (nr10 & 8) {
		f = snd.swfreq - d;
		snd.swneg = 1;
	}
	if (f > 2047)
		s1.on = 0;
	return f;
}

void sound_frame_step()
{
	int step = snd.seq;
	snd.seq = (step + 1) & 7;
	if (step == 7) {
		envelope_clock(snd.ch[0], reg::NR12);
		envelope_clock(snd.ch[1], reg::NR22);
		envelope_clock(snd.ch[3], reg::NR42);
	}
	if (step & 1)
		return;
	length_clock(snd.ch[0], reg::NR14);
	length_clock(snd.ch[1], reg::NR24);
	length_clock(snd.ch[2], reg::NR34);
	length_clock(snd.ch[3], reg::NR44);
	if (step == 2 || step == 6)
		sweep_clock();
}

// Each falling edge of divider bit 12 (13 at double speed) is one step; the
// backlog is brought to each edge's time for the mixer, then given back for
// the time advance to add in full.
void sound_sequencer(int from, int n)
{
	const int above = 13 + cpu.spd;
	const int edges = ((from + n) >> above) - (from >> above);
	int at = ((from >> above) + 1) << above;
	int added = 0;
	for (int i = 0; i < edges; i++, at += 1 << above) {
		int units = (at - from) >> (1 + cpu.spd);
		cpu.snd += units - added;
		added = units;
		step_now();
	}
	cpu.snd -= added;
}

void sound_div_write(int counter)
{
	if (counter >> (12 + cpu.spd) & 1)
		step_now();
}
