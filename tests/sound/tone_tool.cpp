// Helper of the sound tests: writes the tone cartridges, plays frames of
// silence through the audio output, finds the longest stretch of a raw
// recording that the headless WAV holds as well, and measures the pitch of
// a steady tone in a WAV file.
#include "support/rom_builder.h"
#include "sys/sys.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace
{

// Square wave with a pitch that climbs every millisecond, over noise, so
// that no stretch of the output repeats within the run.
constexpr const char *tone_program = R"(
	ld a,$80; ldh ($26),a  // NR52: unit on
	ld a,$77; ldh ($24),a  // NR50: full volume
	ld a,$FF; ldh ($25),a  // NR51: everything on both sides
	ld a,$80; ldh ($11),a  // NR11: duty 2
	ld a,$F0; ldh ($12),a  // NR12: volume 15, no envelope
	ld a,$00; ldh ($13),a
	ld a,$86; ldh ($14),a  // start at f = $600
	ld a,$A0; ldh ($21),a  // NR42: volume 10
	ld a,$22; ldh ($22),a  // NR43: 15-bit noise
	ld a,$80; ldh ($23),a  // start
loop:
	ld b,$FF
wait:
	dec b
	jr nz,wait
	ldh a,($13)
	inc a
	ldh ($13),a
	jr loop
)";

// Channel 1 alone, steady at f = 1750: 131072 / (2048 - 1750) = 439.83 Hz.
constexpr const char *steady_program = R"(
	ld a,$80; ldh ($26),a  // NR52: unit on
	ld a,$77; ldh ($24),a  // NR50: full volume
	ld a,$11; ldh ($25),a  // NR51: channel 1 on both sides
	ld a,$80; ldh ($11),a  // NR11: duty 2
	ld a,$F0; ldh ($12),a  // NR12: volume 15, no envelope
	ld a,$D6; ldh ($13),a
	ld a,$86; ldh ($14),a  // start at f = $6D6
loop:
	jr loop
)";

constexpr size_t KEY = 32;
constexpr size_t WAV_HEADER = 44;

std::vector<uint8_t> read_file(const char *path)
{
	std::ifstream in(path, std::ios::binary);
	return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)),
	                            std::istreambuf_iterator<char>());
}

uint64_t key_hash(const uint8_t *p)
{
	uint64_t h = 1469598103934665603ull;
	for (size_t i = 0; i < KEY; i++)
		h = (h ^ p[i]) * 1099511628211ull;
	return h;
}

bool flat(const uint8_t *p)
{
	return std::all_of(p, p + KEY, [p](uint8_t b) { return b == p[0]; });
}

int write_rom(const char *path, const char *program)
{
	try {
		write_rom_file(path, rom_builder().title("TONE").code(program).build());
	} catch (const std::exception &) {
		return 1;
	}
	return 0;
}

// Longest run of bytes that the recording and the WAV data share.
size_t longest_run(const std::vector<uint8_t> &rec, const std::vector<uint8_t> &ref)
{
	std::unordered_map<uint64_t, std::vector<size_t>> where;
	for (size_t j = 0; j + KEY <= ref.size(); j++)
		if (!flat(&ref[j]))
			where[key_hash(&ref[j])].push_back(j);
	size_t best = 0;
	size_t i = 0;
	while (i + KEY <= rec.size()) {
		size_t next = i + 1;
		auto found = where.find(key_hash(&rec[i]));
		if (!flat(&rec[i]) && found != where.end()) {
			for (size_t j : found->second) {
				size_t a = i, b = j;
				while (a > 0 && b > 0 && rec[a - 1] == ref[b - 1])
					a--, b--;
				size_t n = 0;
				while (a + n < rec.size() && b + n < ref.size() &&
				       rec[a + n] == ref[b + n])
					n++;
				best = std::max(best, n);
				next = std::max(next, a + n);
			}
		}
		i = next;
	}
	return best;
}

int match(const char *raw, const char *wav, long min)
{
	std::vector<uint8_t> rec = read_file(raw);
	std::vector<uint8_t> ref = read_file(wav);
	if (ref.size() < 44 || std::memcmp(ref.data(), "RIFF", 4) != 0) {
		std::fprintf(stderr, "%s is not a WAV file\n", wav);
		return 1;
	}
	ref.erase(ref.begin(), ref.begin() + 44);
	size_t n = longest_run(rec, ref);
	std::printf("recorded %zu bytes, reference %zu bytes, longest shared run %zu bytes\n",
	            rec.size(), ref.size(), n);
	return n >= static_cast<size_t>(min) ? 0 : 1;
}

uint32_t le(const std::vector<uint8_t> &b, size_t at, int size)
{
	uint32_t v = 0;
	for (int i = size - 1; i >= 0; i--)
		v = v << 8 | b[at + i];
	return v;
}

// The tone's frequency by the rate the header states: whole periods
// between the first and the last rise of the first channel through the
// middle, the first tenth of a second left out. Passes when it is within
// tolerance (a fraction) of the expected frequency.
int pitch(const char *path, double expected, double tolerance)
{
	std::vector<uint8_t> w = read_file(path);
	if (w.size() < WAV_HEADER || std::memcmp(w.data(), "RIFF", 4) != 0) {
		std::fprintf(stderr, "%s is not a WAV file\n", path);
		return 1;
	}
	const uint32_t channels = le(w, 22, 2), rate = le(w, 24, 4);
	const size_t count = (w.size() - WAV_HEADER) / channels;
	long first = -1, last = -1, rises = 0;
	uint8_t before = 128;
	for (size_t i = rate / 10; i < count; i++) {
		uint8_t s = w[WAV_HEADER + i * channels];
		if (before <= 128 && s > 128) {
			if (first < 0)
				first = static_cast<long>(i);
			else
				rises++;
			last = static_cast<long>(i);
		}
		before = s;
	}
	if (rises < 10) {
		std::fprintf(stderr, "%s holds no tone\n", path);
		return 1;
	}
	double hz = rises * static_cast<double>(rate) / static_cast<double>(last - first);
	std::printf("%s: %u Hz, %zu samples, tone %.3f Hz (%+.3f %%)\n", path, rate, count, hz,
	            100 * (hz / expected - 1));
	return std::abs(hz / expected - 1) <= tolerance ? 0 : 1;
}

// A frame of silence at a time, paced like the emulation loop; then the
// output is closed twice, which must find nothing left the second time.
int stream(int frames)
{
	pcm_init();
	if (!pcm.buf)
		return 1;
	int open = 0;
	for (int i = 0; i < frames; i++) {
		pcm.pos = std::min(pcm.len, 1494);
		std::memset(pcm.buf, 128, static_cast<size_t>(pcm.pos));
		open += pcm_submit();
		usleep(16743);
	}
	pcm_close();
	pcm_close();
	std::printf("%d of %d submits had a stream\n", open, frames);
	return open == frames && !pcm.buf && pcm_submit() == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
	if (argc == 3 && std::strcmp(argv[1], "rom") == 0)
		return write_rom(argv[2], tone_program);
	if (argc == 3 && std::strcmp(argv[1], "steady") == 0)
		return write_rom(argv[2], steady_program);
	if (argc == 5 && std::strcmp(argv[1], "pitch") == 0)
		return pitch(argv[2], std::atof(argv[3]), std::atof(argv[4]));
	if (argc == 3 && std::strcmp(argv[1], "stream") == 0)
		return stream(std::atoi(argv[2]));
	if (argc == 5 && std::strcmp(argv[1], "match") == 0)
		return match(argv[2], argv[3], std::atol(argv[4]));
	std::fprintf(stderr,
	             "usage: %s rom FILE | steady FILE | stream FRAMES | match RAW WAV MIN_BYTES | "
	             "pitch WAV HZ TOLERANCE\n",
	             argv[0]);
	return 2;
}
