// Rewind: machine states kept in memory every few frames, for the last
// rewindlen seconds, and played back newest first while +rewind is held,
// one every REWIND_EVERY passes so that the game goes back at its own
// speed. Only the newest state is kept whole; each other one is the
// pieces in which it differs from the next newer, so that keeping a state
// costs a copy and a comparison, and the room it takes is what changed.
#include "emu/emu.h"

#include "loader/loader.h"
#include "sys/file_ptr.h"
#include "sys/osd.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <vector>

int32_t rewindlen = 20;
bool rewind_in_use;

namespace
{

constexpr int REWIND_EVERY = 4;
constexpr int FRAMES_PER_SECOND = 60;
constexpr size_t PIECE = 256; // bytes compared and kept as one

// The pieces that turn the next newer state into this one: each is a
// word of its offset in the state (low 24 bits) and its length less one
// (high 8), then its bytes.
struct kept_state {
	std::vector<uint8_t> pieces;
};

// A ring of states: `count` of them end at `newest`, which is `whole`.
std::vector<kept_state> ring;
size_t newest, count;
std::vector<uint8_t> whole;
int since_kept;  // frames since the last state was kept
int since_shown; // passes since the last state was shown while rewinding

// Ten minutes at most.
constexpr int32_t LONGEST = 600;

size_t wanted_states()
{
	int32_t seconds = rewindlen < 0 ? 0 : rewindlen > LONGEST ? LONGEST : rewindlen;
	return static_cast<size_t>(seconds) * FRAMES_PER_SECOND / REWIND_EVERY;
}

void free_all()
{
	ring.clear();
	ring.shrink_to_fit();
	whole.clear();
	whole.shrink_to_fit();
}

// Room stays with its slot, unless it is an eighth more than the slot now
// needs: when every byte changes, the ring is little larger than whole
// states (some 28 MB for 20 seconds of a colour game with 32 KB of
// cartridge RAM).
void fit_room(std::vector<uint8_t> &v)
{
	if (v.capacity() > v.size() + v.size() / 8 + PIECE)
		v.shrink_to_fit();
}

// A new newest state: where the machine differs from `whole`, the old
// pieces go into k and the new ones into `whole`. Most of the state is
// the same as four frames before, so whole blocks are compared first.
void keep_changes(const std::array<state_part, 4> &parts, kept_state &k)
{
	constexpr size_t BLOCK = 4096;
	k.pieces.clear();
	size_t base = 0;
	for (const state_part &p : parts) {
		for (size_t b = 0; b < p.size; b += BLOCK) {
			size_t bn = std::min(BLOCK, p.size - b);
			if (!memcmp(&whole[base + b], p.data + b, bn))
				continue;
			for (size_t at = b; at < b + bn; at += PIECE) {
				size_t n = std::min(PIECE, b + bn - at);
				uint8_t *old = &whole[base + at];
				if (!memcmp(old, p.data + at, n))
					continue;
				uint32_t word = static_cast<uint32_t>((base + at) | (n - 1) << 24);
				const uint8_t *w = reinterpret_cast<const uint8_t *>(&word);
				k.pieces.insert(k.pieces.end(), w, w + sizeof word);
				k.pieces.insert(k.pieces.end(), old, old + n);
				memcpy(old, p.data + at, n);
			}
		}
		base += p.size;
	}
	fit_room(k.pieces);
}

// Turns `whole` into the state older than it.
void apply_pieces(const kept_state &k)
{
	for (size_t at = 0; at + sizeof(uint32_t) <= k.pieces.size();) {
		uint32_t word;
		memcpy(&word, &k.pieces[at], sizeof word);
		at += sizeof word;
		size_t ofs = word & 0xFFFFFF, n = (word >> 24) + 1;
		memcpy(&whole[ofs], &k.pieces[at], n);
		at += n;
	}
}

} // namespace

void rewind_keep()
{
	size_t wanted = wanted_states();
	if (wanted != ring.size()) {
		free_all();
		ring.resize(wanted);
		newest = count = 0;
		since_kept = REWIND_EVERY;
		rewind_in_use = wanted != 0;
	}
	if (wanted == 0 || ++since_kept < REWIND_EVERY)
		return;
	since_kept = 0;
	std::array<state_part, 4> parts = state_parts();
	size_t size = 0;
	for (const state_part &p : parts)
		size += p.size;
	// A machine of another size starts the ring again. (Offsets fit in 24
	// bits: states are some 200 KB at most.)
	if (size != whole.size())
		count = 0;
	size_t at = count == 0 ? 0 : (newest + 1) % ring.size();
	if (count == 0) {
		whole.clear();
		for (const state_part &p : parts)
			whole.insert(whole.end(), p.data, p.data + p.size);
		ring[at].pieces.clear();
	} else {
		keep_changes(parts, ring[at]);
	}
	newest = at;
	if (count < ring.size())
		count++;
}

bool rewind_back()
{
	if (count == 0 || ++since_shown < REWIND_EVERY)
		return false;
	since_shown = 0;
	file_ptr f{fmemopen(whole.data(), whole.size(), "rb")};
	if (!f)
		return false;
	state_load_stream(f.get());
	if (count > 1)
		apply_pieces(ring[newest]);
	newest = (newest + ring.size() - 1) % ring.size();
	count--;
	return true;
}

void rewind_hold(int held)
{
	if (held && wanted_states() == 0)
		return;
	if (held == play.rewinding)
		return;
	if (held)
		osd_show("rewind");
	play.rewinding = held;
	// The first press shows the newest state at once.
	since_shown = REWIND_EVERY;
	since_kept = 0;
}

void rewind_forget()
{
	free_all();
	newest = count = 0;
	since_kept = since_shown = 0;
	rewind_in_use = false;
}

size_t rewind_bytes()
{
	size_t total = whole.capacity();
	for (const kept_state &k : ring)
		total += k.pieces.capacity();
	return total + ring.capacity() * sizeof(kept_state);
}
