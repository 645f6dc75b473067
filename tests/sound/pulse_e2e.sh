#!/bin/bash
# Plays the tone cartridge through a private PulseAudio server and checks
# that the sink's monitor heard, in one piece, exactly the bytes that
# vespar-headless records for the same frames: nothing dropped, nothing
# added, the last frames played out before the end. Also checks the
# messages without a server, and that losing the server mid-run does not
# stop the program. Exit 77 (skipped) without the PulseAudio programs.
#   pulse_e2e.sh VESPAR VESPAR_HEADLESS TONE_TOOL
set -u
vespar=$(realpath "$1") headless=$(realpath "$2") tool=$(realpath "$3")
FRAMES=240          # about four seconds
# The player stops in the frame's vertical blank: its last 10 lines (48
# samples, 96 bytes) are not mixed. A loaded machine may hold the program
# back for a while: a buffer of 200 ms keeps that from being heard.
UNMIXED=96
BUFFER=200
SINK=vespar_test

for prog in pulseaudio pactl parec; do
	if ! command -v "$prog" >/dev/null; then
		echo "skipped: $prog is not installed"
		exit 77
	fi
done

dir=$(mktemp -d /tmp/vsnd.XXXXXX) || exit 1
daemon_pid=
recorder_pid=

. "$(dirname "$0")/../support/waits.sh"

stop_daemon() {
	if [ -n "$daemon_pid" ]; then
		stop "$daemon_pid"
		daemon_pid=
	fi
}

cleanup() {
	[ -n "$recorder_pid" ] && kill "$recorder_pid" 2>/dev/null && wait "$recorder_pid" 2>/dev/null
	stop_daemon
	rm -rf "$dir"
}
trap cleanup EXIT

fail() {
	echo "FAILED: $*"
	for f in "$dir"/*.err; do
		[ -s "$f" ] && { echo "--- $f"; cat "$f"; }
	done
	exit 1
}

# Whether the sink lists a stream named "vespar" (the inputs noted in
# $dir/inputs.txt), or process PID has ended.
stream_listed_or_gone() {
	pactl list sink-inputs >"$dir/inputs.txt" 2>>"$dir/pactl.err"
	grep -q 'media.name = "vespar"' "$dir/inputs.txt" || ended "$1"
}

# Whether the monitor has its recorder attached, or the recorder has ended.
recording_or_gone() {
	pactl list short source-outputs 2>>"$dir/pactl.err" | grep -q . || ended "$recorder_pid"
}

# Everything private: no session bus, no user configuration, no rc files.
export HOME=$dir XDG_RUNTIME_DIR=$dir XDG_CONFIG_HOME=$dir
export PULSE_RUNTIME_PATH=$dir PULSE_STATE_PATH=$dir PULSE_COOKIE=$dir/cookie
export PULSE_SERVER=unix:$dir/native
unset DBUS_SESSION_BUS_ADDRESS DISPLAY
export DFBARGS=system=dummy,mode=640x480
cd "$dir" || exit 1

"$tool" rom "$dir/tone.gb" || fail "cannot build the cartridge"
"$headless" --frames $FRAMES --wav "$dir/ref.wav" "$dir/tone.gb" 2>"$dir/headless.err" ||
	fail "vespar-headless did not run the cartridge"

# No server: the message, then the program runs its frames without sound.
"$vespar" --framecount=30 "$dir/tone.gb" >/dev/null 2>"$dir/noserver.err"
grep -q "^cannot open sound server, error " "$dir/noserver.err" ||
	fail "no message without a server"
grep -q "^finished" "$dir/noserver.err" || fail "no finished run without a server"

pulseaudio --daemonize=yes -n --exit-idle-time=-1 --realtime=no --high-priority=no \
	--log-target=file:"$dir/pulse.log" \
	--load="module-null-sink sink_name=$SINK format=u8 rate=44100 channels=2 norewinds=1" \
	--load="module-native-protocol-unix socket=$dir/native auth-anonymous=1 auth-cookie-enabled=0" \
	2>"$dir/daemon.err" || fail "pulseaudio did not start"
wait_until "$DEADLINE" test -s "$dir/pid"
daemon_pid=$(cat "$dir/pid" 2>/dev/null)
[ -n "$daemon_pid" ] || fail "pulseaudio left no pid file"
pactl list short sinks 2>"$dir/pactl.err" | grep -q "$SINK" || fail "no null sink"

# The output on its own: one stream named "vespar", 8-bit stereo.
"$tool" stream 60 >"$dir/stream.out" 2>"$dir/stream.err" &
streamer=$!
wait_until "$DEADLINE" stream_listed_or_gone "$streamer"
wait "$streamer" || fail "the output lost its stream: $(cat "$dir/stream.out")"
grep -q 'media.name = "vespar"' "$dir/inputs.txt" || fail "no stream named vespar"
grep -q 'u8 2ch 44100Hz' "$dir/inputs.txt" || fail "the stream is not u8 2ch 44100Hz"

parec --device="$SINK.monitor" --format=u8 --channels=2 --rate=44100 >"$dir/rec.raw" \
	2>"$dir/parec.err" &
recorder_pid=$!
wait_until "$DEADLINE" recording_or_gone || fail "parec did not start recording"
"$vespar" --framecount=$FRAMES --soundbuffer=$BUFFER "$dir/tone.gb" >/dev/null 2>"$dir/vespar.err"
sleep 0.3
kill "$recorder_pid"
wait "$recorder_pid" 2>/dev/null
recorder_pid=
grep -q "cannot open" "$dir/vespar.err" && fail "vespar found no server"
grep -q "^finished" "$dir/vespar.err" || fail "vespar did not finish its frames"
whole=$(($(wc -c <"$dir/ref.wav") - 44 - UNMIXED))
"$tool" match "$dir/rec.raw" "$dir/ref.wav" $whole || fail "the recording differs"

# The server goes away while the program plays: it must still finish.
"$vespar" --framecount=$FRAMES "$dir/tone.gb" >/dev/null 2>"$dir/lost.err" &
player=$!
wait_until "$DEADLINE" stream_listed_or_gone "$player"
stop_daemon
wait "$player"
grep -q "^finished" "$dir/lost.err" || fail "vespar stopped when the server went away"

echo "1 passed, 0 failed"
