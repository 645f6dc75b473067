// Audio output: one non-blocking PulseAudio playback stream, driven from the
// emulation thread by a main loop that is only ever polled. Every sample
// goes to the server: the frame loop paces itself by the delay reported
// here (pcm_pace_ratio), so the server's buffer stays near its target with
// nothing dropped or added. Silence fills it up to the target only where
// it ran dry: at the start, after a pause, fast-forward or rewind, or on a
// machine too slow to keep up, which so hears gaps, never a growing delay.
#include "sys/sys.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace
{

// Beyond twice the target and this much, samples are cut.
constexpr int32_t MAX_OVER_US = 100000;
// How long start-up waits for the server before going on without sound.
constexpr auto CONNECT_TIMEOUT = std::chrono::seconds(5);
// Bound on the events handled per submit, so a busy socket cannot hold us.
constexpr int MAX_ITERATIONS = 16;

std::vector<uint8_t> buffer;
pa_mainloop *loop = nullptr;
pa_context *context = nullptr;
pa_stream *stream = nullptr;
pa_sample_spec format;
bool starved;      // the server's buffer ran dry, or was never filled
bool timing_asked; // a measure of the delay is on its way

bool context_failed(pa_context_state_t s)
{
	return s == PA_CONTEXT_FAILED || s == PA_CONTEXT_TERMINATED;
}

bool stream_failed(pa_stream_state_t s)
{
	return s == PA_STREAM_FAILED || s == PA_STREAM_TERMINATED;
}

// Runs the main loop until the context (and the stream, when there is one)
// is ready; false on failure or when the server does not answer in time.
bool wait_ready(int *error)
{
	auto deadline = std::chrono::steady_clock::now() + CONNECT_TIMEOUT;
	for (;;) {
		pa_context_state_t cs = pa_context_get_state(context);
		if (context_failed(cs)) {
			*error = pa_context_errno(context);
			return false;
		}
		if (stream) {
			pa_stream_state_t ss = pa_stream_get_state(stream);
			if (stream_failed(ss)) {
				*error = pa_context_errno(context);
				return false;
			}
			if (ss == PA_STREAM_READY)
				return true;
		} else if (cs == PA_CONTEXT_READY) {
			return true;
		}
		auto left = deadline - std::chrono::steady_clock::now();
		if (left <= left.zero()) {
			*error = PA_ERR_TIMEOUT;
			return false;
		}
		auto us = std::chrono::duration_cast<std::chrono::microseconds>(left).count();
		if (pa_mainloop_prepare(loop, static_cast<int>(std::min<long long>(us, 100000))) <
		            0 ||
		    pa_mainloop_poll(loop) < 0 || pa_mainloop_dispatch(loop) < 0) {
			*error = PA_ERR_CONNECTIONTERMINATED;
			return false;
		}
	}
}

void close_stream()
{
	if (!stream)
		return;
	pa_stream_disconnect(stream);
	pa_stream_unref(stream);
	stream = nullptr;
}

void close_server()
{
	close_stream();
	if (context) {
		pa_context_disconnect(context);
		pa_context_unref(context);
		context = nullptr;
	}
	if (loop) {
		pa_mainloop_free(loop);
		loop = nullptr;
	}
}

bool open_server()
{
	loop = pa_mainloop_new();
	context = loop ? pa_context_new(pa_mainloop_get_api(loop), "vespar") : nullptr;
	int error = PA_ERR_INTERNAL;
	const char *server = pcm_config.server && *pcm_config.server ? pcm_config.server : nullptr;
	if (context && pa_context_connect(context, server, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0 &&
	    wait_ready(&error))
		return true;
	if (context && pa_context_errno(context))
		error = pa_context_errno(context);
	std::fprintf(stderr, "cannot open sound server, error %s\n", pa_strerror(error));
	close_server();
	return false;
}

void on_underflow(pa_stream *, void *)
{
	starved = true;
}

bool open_stream()
{
	format = {PA_SAMPLE_U8, static_cast<uint32_t>(pcm_config.samplerate),
	          static_cast<uint8_t>(pcm_config.stereo ? 2 : 1)};
	int error = PA_ERR_INVALID;
	if (pcm_config.samplerate > 0 && pa_sample_spec_valid(&format)) {
		pa_buffer_attr attr;
		attr.maxlength = static_cast<uint32_t>(-1);
		attr.tlength = static_cast<uint32_t>(
		        pa_usec_to_bytes(static_cast<pa_usec_t>(pcm_target_us()), &format));
		attr.prebuf = static_cast<uint32_t>(-1);
		attr.minreq = static_cast<uint32_t>(-1);
		attr.fragsize = static_cast<uint32_t>(-1);
		stream = pa_stream_new(context, "vespar", &format, nullptr);
		if (stream)
			pa_stream_set_underflow_callback(stream, on_underflow, nullptr);
		if (stream &&
		    pa_stream_connect_playback(stream, nullptr, &attr, PA_STREAM_ADJUST_LATENCY,
		                               nullptr, nullptr) >= 0 &&
		    wait_ready(&error)) {
			starved = true;
			timing_asked = false;
			return true;
		}
		if (!stream)
			error = pa_context_errno(context);
	}
	std::fprintf(stderr, "cannot open stream to sound server, error %s\n", pa_strerror(error));
	close_stream();
	return false;
}

// Handles what the server sent since the last call, without waiting.
void poll_server()
{
	for (int i = 0; i < MAX_ITERATIONS; i++)
		if (pa_mainloop_iterate(loop, 0, nullptr) <= 0)
			break;
}

bool stream_usable()
{
	return pa_context_get_state(context) == PA_CONTEXT_READY &&
	       pa_stream_get_state(stream) == PA_STREAM_READY;
}

void on_timing(pa_stream *, int, void *)
{
	timing_asked = false;
}

// A fresh measure every frame: the library's own estimate between its
// occasional updates strays by tens of milliseconds.
void ask_timing()
{
	if (timing_asked)
		return;
	if (pa_operation *o = pa_stream_update_timing_info(stream, on_timing, nullptr)) {
		timing_asked = true;
		pa_operation_unref(o);
	}
}

// The bytes written and not yet played, at the last measure less what was
// played since, and the sink's own latency.
int32_t stream_delay_us()
{
	const pa_timing_info *t = stream ? pa_stream_get_timing_info(stream) : nullptr;
	if (!t || t->write_index_corrupt || t->read_index_corrupt)
		return -1;
	double us = static_cast<double>(t->write_index - t->read_index) * 1e6 /
	                    static_cast<double>(pa_bytes_per_second(&format)) +
	            static_cast<double>(t->sink_usec);
	if (t->playing)
		us -= static_cast<double>(pa_timeval_age(&t->timestamp));
	return static_cast<int32_t>(std::clamp(us, 0.0, 1e9));
}

void write_bytes(const uint8_t *data, size_t count)
{
	size_t frame = pa_frame_size(&format);
	count = count / frame * frame;
	if (count)
		pa_stream_write(stream, data, count, nullptr, 0, PA_SEEK_RELATIVE);
}

// Silence ahead of the next samples after a dry buffer, so that with
// them the server holds the target.
void refill(size_t next)
{
	int32_t missing = pcm_target_us() - std::max(stream_delay_us(), 0);
	size_t want = missing > 0 ? pa_usec_to_bytes(static_cast<pa_usec_t>(missing), &format) : 0;
	size_t bytes = want > next ? want - next : 0;
	// The server plays again once it holds its start-up amount.
	if (const pa_buffer_attr *a = pa_stream_get_buffer_attr(stream))
		if (bytes + next < a->prebuf)
			bytes = a->prebuf - next;
	std::vector<uint8_t> silence(bytes, 128);
	write_bytes(silence.data(), silence.size());
}

} // namespace

void pcm_init()
{
	pcm = {};
	if (!pcm_config.sound) {
		buffer.assign(PCM_BUFFER_BYTES, 128);
		pcm.hz = 11025;
		pcm.len = PCM_BUFFER_BYTES;
		pcm.buf = buffer.data();
		return;
	}
	if (!open_server() || !open_stream())
		return;
	buffer.assign(PCM_BUFFER_BYTES, 128);
	pcm.len = PCM_BUFFER_BYTES;
	pcm.stereo = pcm_config.stereo ? 1 : 0;
	pcm.hz = pcm_config.samplerate;
	pcm.buf = buffer.data();
}

// Never waits. A delay far past the target, that the pacing could not
// bring back, loses the buffer's samples rather than grow. A server that
// went away closes the stream for the rest of the run.
int pcm_submit()
{
	int filled = pcm.pos;
	pcm.pos = 0;
	if (!stream)
		return 0;
	poll_server();
	if (!stream_usable()) {
		close_server();
		return 0;
	}
	if (!pcm.buf || filled <= 0)
		return 1;
	if (starved) {
		refill(static_cast<size_t>(filled));
		starved = false;
	} else if (stream_delay_us() > 2 * pcm_target_us() + MAX_OVER_US) {
		return 1;
	}
	write_bytes(pcm.buf, static_cast<size_t>(filled));
	ask_timing();
	poll_server();
	return 1;
}

int32_t pcm_delay_us()
{
	return stream && !starved ? stream_delay_us() : -1;
}

// At the end the sound still held is played out, for as long as it lasts
// and a little more, so that the last frames are heard too.
void drain()
{
	if (!stream || !stream_usable())
		return;
	pa_operation *o = pa_stream_drain(stream, nullptr, nullptr);
	if (!o)
		return;
	auto deadline = std::chrono::steady_clock::now() +
	                std::chrono::microseconds(2 * pcm_target_us() + MAX_OVER_US);
	while (pa_operation_get_state(o) == PA_OPERATION_RUNNING && stream_usable() &&
	       std::chrono::steady_clock::now() < deadline)
		if (pa_mainloop_prepare(loop, 10000) < 0 || pa_mainloop_poll(loop) < 0 ||
		    pa_mainloop_dispatch(loop) < 0)
			break;
	pa_operation_unref(o);
}

void pcm_close()
{
	drain();
	pcm = {};
	buffer = {};
	close_server();
}
