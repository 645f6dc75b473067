// Headless audio: the mixer runs into a buffer that is discarded, or kept
// in a WAV file when one was asked for.
#include "sys/headless/headless.h"

#include "sys/die.h"
#include "sys/file_ptr.h"
#include "sys/sys.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace
{

constexpr long WAV_HEADER_BYTES = 44;

std::vector<uint8_t> buffer;

struct wav_recorder {
	std::string path; // empty: not recording
	file_ptr file;
	int32_t rate;
	int32_t channels;
	uint32_t bytes; // sample bytes written so far
};

wav_recorder wav;

void put_le(std::vector<uint8_t> &out, uint32_t v, int size)
{
	for (int i = 0; i < size; i++)
		out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// A file that cannot be written is said once and left.
void wav_failed()
{
	warn("cannot write %s: %s\n", wav.path.c_str(), std::strerror(errno));
	wav.file.reset();
}

// The header carries the sizes so far, so the file is whole at every frame
// even when the program ends without closing the output; the seeks write
// out what is buffered.
void wav_header()
{
	std::vector<uint8_t> h;
	auto tag = [&h](const char *t) { h.insert(h.end(), t, t + 4); };
	tag("RIFF");
	put_le(h, 36 + wav.bytes, 4);
	tag("WAVE");
	tag("fmt ");
	put_le(h, 16, 4);
	put_le(h, 1, 2); // integer samples
	put_le(h, wav.channels, 2);
	put_le(h, wav.rate, 4);
	put_le(h, wav.rate * wav.channels, 4);
	put_le(h, wav.channels, 2);
	put_le(h, 8, 2);
	tag("data");
	put_le(h, wav.bytes, 4);
	FILE *f = wav.file.get();
	if (std::fseek(f, 0, SEEK_SET) != 0 || std::fwrite(h.data(), 1, h.size(), f) != h.size() ||
	    std::fseek(f, WAV_HEADER_BYTES + wav.bytes, SEEK_SET) != 0)
		wav_failed();
}

void wav_open()
{
	if (wav.path.empty())
		return;
	wav.file.reset(std::fopen(wav.path.c_str(), "wb"));
	if (!wav.file) {
		wav_failed();
		return;
	}
	wav.rate = pcm_config.samplerate;
	wav.channels = pcm_config.stereo ? 2 : 1;
	wav.bytes = 0;
	wav_header();
}

void wav_append(const uint8_t *data, int count)
{
	if (!wav.file || count <= 0)
		return;
	if (std::fwrite(data, 1, static_cast<size_t>(count), wav.file.get()) !=
	    static_cast<size_t>(count)) {
		wav_failed();
		return;
	}
	wav.bytes += static_cast<uint32_t>(count);
	wav_header();
}

} // namespace

void pcm_record(const char *path)
{
	wav.path = path ? path : "";
}

void pcm_init()
{
	pcm = {};
	if (pcm_config.sound && pcm_config.samplerate > 0) {
		buffer.assign(PCM_BUFFER_BYTES, 128);
		pcm.hz = pcm_config.samplerate;
		pcm.len = PCM_BUFFER_BYTES;
		pcm.stereo = pcm_config.stereo ? 1 : 0;
		pcm.buf = buffer.data();
	}
	wav_open();
}

int pcm_submit()
{
	if (pcm.buf)
		wav_append(pcm.buf, pcm.pos);
	pcm.pos = 0;
	return 0;
}

void pcm_close()
{
	pcm = {};
	buffer = {};
	if (wav.file && std::fclose(wav.file.release()) != 0)
		wav_failed();
}

// Nothing is played out here: the frames keep their length.
int32_t pcm_delay_us()
{
	return -1;
}
