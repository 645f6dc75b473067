#!/bin/bash
# The libretro core in the real RetroArch under a private Xvfb server (with
# GLX): the picture enlarged three times against vespar-headless's, a held
# key reaching the game, a state saved and loaded through RetroArch's own
# keys, and RetroArch ending on its quit key; a Game Genie code from a cheat
# file; run-ahead showing the pictures of the run without it. Exit 77
# (skipped) without RetroArch, D-Bus, Xvfb, the X tools or netpbm.
#   retroarch_e2e.sh CORE VESPAR_HEADLESS E2E_CART_TOOL DEMO_CARTRIDGE
set -u
core=$(realpath "$1") headless=$(realpath "$2") cart_tool=$(realpath "$3") demo=$(realpath "$4")
W=640 H=480           # the X screen
PW=480 PH=432         # the window: 160 x 144 at scale 3, placed at 0,0
PICTURE=${PW}x$PH+0+0

for prog in retroarch dbus-run-session Xvfb xdotool xwd xwdtopnm pamdepth pamcut pamenlarge pamtopnm \
	anytopnm; do
	if ! command -v "$prog" >/dev/null; then
		echo "skipped: $prog is not installed"
		exit 77
	fi
done

dir=$(mktemp -d -t vretro.XXXXXX) || exit 1
xvfb_pid=
session_pid=

. "$(dirname "$0")/../support/x11_session.sh"

# RetroArch and the session's bus daemon run under dbus-run-session: each of
# them by its own PID, then the session.
stop_session() {
	local child
	for child in $(ps -o pid= --ppid "$session_pid"); do
		stop "$child"
	done
	stop "$session_pid"
	session_pid=
}

cleanup() {
	[ -n "$session_pid" ] && stop_session
	[ -n "$xvfb_pid" ] && stop "$xvfb_pid"
	rm -rf "$dir"
}
trap cleanup EXIT

fail() {
	echo "FAILED: $*"
	for f in "$dir"/*.log; do
		[ -s "$f" ] && { echo "--- $f"; grep -v '^\[INFO\] \[Playlist' "$f" | tail -40; }
	done
	exit 1
}

# Everything RetroArch reads or writes stays in the folder.
export HOME=$dir/home
mkdir -p "$HOME" "$dir"/{saves,states,system,shots,cache,logs,info,cores}
cd "$dir" || exit 1
# RetroArch offers save states only to a core beside its information file.
cp "$core" "$dir/cores/"
cp "$(dirname "$core")/vespar_libretro.info" "$dir/info/" 2>/dev/null ||
	fail "no vespar_libretro.info beside the core"
cat >"$dir/retroarch.cfg" <<CFG
audio_driver = "null"
video_driver = "gl"
menu_driver = "rgui"
config_save_on_exit = "false"
video_fullscreen = "false"
video_scale = "3"
video_smooth = "false"
video_font_enable = "false"
menu_enable_widgets = "false"
pause_nonactive = "false"
quit_press_twice = "false"
savestate_file_compression = "false"
rewind_enable = "true"
libretro_directory = "$dir/cores"
libretro_info_path = "$dir/info"
savefile_directory = "$dir/saves"
savestate_directory = "$dir/states"
system_directory = "$dir/system"
screenshot_directory = "$dir/shots"
cache_directory = "$dir/cache"
log_dir = "$dir/logs"
core_options_path = "$dir/retroarch-core-options.cfg"
content_history_path = "$dir/history.lpl"
playlist_directory = "$dir"
CFG

start_xvfb ${W}x$H

# The raw RGB bytes of a WIDTHxHEIGHT+X+Y part of the screen.
shot() { # OUT PART
	xwd -root -silent | xwdtopnm 2>/dev/null | pamdepth 255 >"$dir/screen.ppm" || return 1
	local g=$2 size=${2%%+*} w h x y
	w=${size%x*} h=${size#*x} g=${g#*+} x=${g%+*} y=${g#*+}
	pamcut -left "$x" -top "$y" -width "$w" -height "$h" "$dir/screen.ppm" |
		pamtopnm | tail -c $((w * h * 3)) >"$1"
}

# The headless picture after FRAMES frames, rows FIRST on, three times larger.
expected() { # OUT CARTRIDGE FRAMES FIRST
	"$headless" --frames "$3" --screenshot "$dir/headless.png" "$2" >/dev/null \
		2>"$dir/headless.log" || fail "vespar-headless found no picture"
	anytopnm "$dir/headless.png" 2>/dev/null | pamcut -top "$4" | pamenlarge 3 | pamtopnm |
		tail -c $((PW * (144 - $4) * 3 * 3)) >"$1"
}

# Whether PART of the screen equals (or, with "differs", differs from)
# REFERENCE.
part_is() { # REFERENCE PART same|differs
	running "$session_pid" || fail "RetroArch ended early"
	shot "$dir/now.rgb" "$2" || fail "no screenshot"
	if cmp -s "$dir/now.rgb" "$1"; then
		[ "$3" = same ]
	else
		[ "$3" = differs ]
	fi
}

# Waits until PART of the screen equals (or, with "differs", differs from)
# REFERENCE.
await() { # REFERENCE PART same|differs
	wait_until "$DEADLINE" part_is "$@"
}

# Settings over retroarch.cfg for the next start (none when empty).
: >"$dir/more.cfg"

start() { # NAME CARTRIDGE
	dbus-run-session -- retroarch --verbose --config "$dir/retroarch.cfg" \
		--appendconfig "$dir/more.cfg" \
		-L "$dir/cores/vespar_libretro.so" "$2" >"$dir/$1.log" 2>&1 &
	session_pid=$!
	xdotool mousemove $((PW / 2)) $((PH / 2)) # keys go to the window under the pointer
}

# RetroArch reads its keys once a frame, and on a loaded machine frames come
# late: a key is held until its effect shows (COMMAND succeeds), or up to
# the deadline.
press_until() { # KEY COMMAND...
	local key=$1
	shift
	xdotool keydown "$key"
	wait_until "$DEADLINE" "$@"
	local status=$?
	xdotool keyup "$key"
	return $status
}

in_log() { grep -q "$1" "$dir/demo.log"; }

# Whether the state file has the size the log gives for it, and is ours.
state_written() {
	local file=$dir/states/demo.state size
	size=$(sed -n 's/.*Saving state ".*demo\.state", \([0-9]*\) bytes.*/\1/p' "$dir/demo.log" |
		tail -n 1)
	[ -n "$size" ] && [ "$(stat -c %s "$file" 2>/dev/null)" = "$size" ] && grep -q "GbSs" "$file"
}

finish() { # NAME: the quit key, then status 0
	press_until Escape ended "$session_pid"
	await_end "$session_pid"
	local status=$ended_status
	[ -n "$status" ] || fail "$1: Escape did not end RetroArch"
	session_pid=
	[ "$status" -eq 0 ] || fail "$1: Escape ended RetroArch with status $status"
}

# The still cartridge: every row of the window against the headless picture.
"$cart_tool" "$dir/e2e.gb" || fail "cannot build the cartridge"
expected "$dir/still.rgb" "$dir/e2e.gb" 30 0
start still "$dir/e2e.gb"
await "$dir/still.rgb" "$PICTURE" same ||
	fail "still: the window is not the headless picture enlarged three times"
finish still

# The demo: its window across the bottom 24 rows keeps still while the
# background scrolls; holding A (RetroArch's x key) hides it.
BAND=${PW}x$((24 * 3))+0+$((120 * 3))
expected "$dir/band.rgb" "$demo" 600 120
start demo "$demo"
await "$dir/band.rgb" "$BAND" same || fail "demo: the window's rows are not the headless ones"
xdotool keydown x
await "$dir/band.rgb" "$BAND" differs || fail "demo: holding x changed nothing"
xdotool keyup x
await "$dir/band.rgb" "$BAND" same || fail "demo: releasing x did not bring the window back"

# A state through RetroArch's keys: saved (F2) in our format, and loaded
# (F4) into a machine that goes on showing the same window.
# The file is written after the log line, by a task of its own.
press_until F2 in_log 'Saving state ".*demo.state"'
wait_until "$DEADLINE" state_written || fail "demo: F2 saved no state of ours"
press_until F4 in_log 'Loading state ".*demo.state"' || fail "demo: F4 loaded no state"
await "$dir/band.rgb" "$BAND" same || fail "demo: no window after loading the state"
finish demo
# The load runs as a task of its own: once RetroArch has ended, its log says
# everything it did.
grep -qi "failed to load\|could not load" "$dir/demo.log" && fail "demo: the state did not load"
grep -h "\[State\]" "$dir/demo.log"

# A Game Genie code in the game's cheat file, applied at the load: the still
# cartridge's "ld a,0" after "bit 0,a" (the scroll while A is up) becomes
# "ld a,4", so the picture shows as with A held. Its address, A, is found in
# the image; the code is 04 (the byte), A's low three digits, A's top digit
# inverted, and the compare byte 00 as E?A (00 XOR BA, rotated left by two).
at=$(LC_ALL=C grep -obUaP '\xCB\x47\x3E\x00\x20' "$dir/e2e.gb" | head -n 1 | cut -d: -f1)
[ -n "$at" ] || fail "cheat: no ld a,0 after bit 0,a in the still cartridge"
at=$((at + 3))
code=$(printf '04%X-%X%X%X-E0A' $((at >> 8 & 15)) $((at >> 4 & 15)) $((at & 15)) $((at >> 12 ^ 15)))
mkdir -p "$dir/cheats/vespar"
printf 'cheats = 1\ncheat0_desc = "scrolled"\ncheat0_code = "%s"\ncheat0_enable = true\n' "$code" \
	>"$dir/cheats/vespar/e2e.cht"
printf 'apply_cheats_after_load = "true"\ncheat_database_path = "%s"\n' "$dir/cheats" >"$dir/more.cfg"
"$headless" --frames 30 --press 1:a:40 --screenshot "$dir/headless.png" "$dir/e2e.gb" >/dev/null \
	2>"$dir/headless.log" || fail "vespar-headless found no picture"
anytopnm "$dir/headless.png" 2>/dev/null | pamenlarge 3 | pamtopnm | tail -c $((PW * PH * 3)) \
	>"$dir/scrolled.rgb"
start cheat "$dir/e2e.gb"
await "$dir/scrolled.rgb" "$PICTURE" same || fail "cheat: $code did not scroll the picture"
finish cheat
grep -q "Applying cheat changes" "$dir/cheat.log" || fail "cheat: RetroArch applied no cheat"
: >"$dir/more.cfg"

# Run-ahead of two frames: RetroArch runs the core ahead from a state and
# back every frame; the picture after frame N is the one after frame N + 2
# without it (and in vespar-headless). The core's own pictures, not the
# window's.
raw() { anytopnm "$1" 2>/dev/null | pamtopnm | tail -c $((160 * 144 * 3)); }
picture_after() { # NAME FRAMES RUN_AHEAD
	printf 'video_gpu_screenshot = "false"\nrun_ahead_enabled = "%s"\nrun_ahead_frames = "2"\n' \
		"$3" >"$dir/more.cfg"
	timeout "$DEADLINE" dbus-run-session -- retroarch --verbose --config "$dir/retroarch.cfg" \
		--appendconfig "$dir/more.cfg" --max-frames="$2" --max-frames-ss \
		--max-frames-ss-path="$dir/$1.png" -L "$dir/cores/vespar_libretro.so" "$demo" \
		>"$dir/$1.log" 2>&1 || fail "$1: RetroArch did not end after $2 frames"
	raw "$dir/$1.png" >"$dir/$1.rgb"
	[ "$(stat -c %s "$dir/$1.rgb")" -eq $((160 * 144 * 3)) ] || fail "$1: no picture"
}
picture_after plain 300 false
picture_after ahead 298 true
"$headless" --frames 300 --screenshot "$dir/headless.png" "$demo" >/dev/null 2>&1 ||
	fail "vespar-headless found no picture"
raw "$dir/headless.png" >"$dir/headless.rgb"
cmp -s "$dir/plain.rgb" "$dir/headless.rgb" || fail "run-ahead: frame 300 is not the headless one"
cmp -s "$dir/ahead.rgb" "$dir/plain.rgb" || fail "run-ahead: frame 298 ahead is not frame 300"
echo "passed"
