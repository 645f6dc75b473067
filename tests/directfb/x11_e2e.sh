#!/bin/bash
# Runs the full-screen program on DirectFB's X11 system under a private Xvfb
# server: the set-up message, the picture's place and scale against the
# headless picture, a bound key, Escape ending with status 0 and the battery
# file written, messages on screen and pause, and the end of the X server
# ending vespar with status 1 and the battery file written. Exit 77 (skipped) without Xvfb, the X tools, netpbm
# or DirectFB's X11 system.
#   x11_e2e.sh VESPAR VESPAR_HEADLESS E2E_CART_TOOL DEMO_CARTRIDGE
set -u
vespar=$(realpath "$1") headless=$(realpath "$2") cart_tool=$(realpath "$3") demo=$(realpath "$4")
W=640 H=480            # the X screen, and so the DirectFB screen
PX=80 PY=24 PW=480 PH=432 # scale 3, centred

for prog in Xvfb xdotool xwd xwdtopnm pamcut pamenlarge pamtopnm anytopnm; do
	if ! command -v "$prog" >/dev/null; then
		echo "skipped: $prog is not installed"
		exit 77
	fi
done
if ! ls /usr/lib/*/directfb-*/systems/libdirectfb_x11.so >/dev/null 2>&1; then
	echo "skipped: DirectFB's X11 system is not installed (libdirectfb-extra)"
	exit 77
fi

dir=$(mktemp -d -t vx11.XXXXXX) || exit 1
xvfb_pid=
vespar_pid=

. "$(dirname "$0")/../support/x11_session.sh"

cleanup() {
	[ -n "$vespar_pid" ] && stop "$vespar_pid"
	[ -n "$xvfb_pid" ] && stop "$xvfb_pid"
	rm -rf "$dir"
}
trap cleanup EXIT

# Private: no user configuration or rc files, no sound, no joystick.
export HOME=$dir/home
mkdir -p "$HOME"
cd "$dir" || exit 1
export DFBARGS=system=x11,mode=${W}x$H
# DirectFB's X11 system crashes in its GLX surface pool on servers whose GLX
# offers configurations without a visual, as Xvfb's does: no GLX.
start_xvfb ${W}x$H -extension GLX

# The raw RGB bytes of the whole screen, or of a WIDTHxHEIGHT+X+Y part of it.
shot() { # OUT [PART]
	xwd -root -silent | xwdtopnm 2>/dev/null >"$dir/screen.ppm" || return 1
	if [ $# -gt 1 ]; then
		local g=$2 size=${2%%+*} w h x y
		w=${size%x*} h=${size#*x} g=${g#*+} x=${g%+*} y=${g#*+}
		pamcut -left "$x" -top "$y" -width "$w" -height "$h" "$dir/screen.ppm" |
			pamtopnm | tail -c $((w * h * 3)) >"$1"
	else
		pamtopnm "$dir/screen.ppm" | tail -c $((W * H * 3)) >"$1"
	fi
}

all_zero() { [ "$(tr -d '\0' <"$1" | wc -c)" -eq 0 ]; }

PICTURE=${PW}x${PH}+$PX+$PY

# Whether the picture is not black and the same as in the last call
# (still cartridges) or just not black (moving ones); leaves it in OUT.
settled() { # OUT still|moving
	running "$vespar_pid" || fail "vespar ended early"
	shot "$1" "$PICTURE" || fail "no screenshot"
	local prev=$dir/settle.prev
	if ! all_zero "$1"; then
		[ "$2" = moving ] && return 0
		cmp -s "$1" "$prev" && return 0
	fi
	cp "$1" "$prev"
	return 1
}

settle() { # OUT still|moving
	: >"$dir/settle.prev"
	wait_until "$DEADLINE" settled "$@" || fail "the picture did not settle"
}

# Whether the picture differs from (or, with "same", equals) REFERENCE.
picture_is() { # REFERENCE differs|same
	shot "$dir/now.rgb" "$PICTURE" || fail "no screenshot"
	if cmp -s "$dir/now.rgb" "$1"; then
		[ "$2" = same ]
	else
		[ "$2" = differs ]
	fi
}

# Waits until the picture differs from (or, with "same", equals) REFERENCE.
await() { # REFERENCE differs|same
	wait_until "$DEADLINE" picture_is "$@"
}

borders_black() {
	shot "$dir/top.rgb" ${W}x$PY+0+0 && shot "$dir/left.rgb" ${PX}x$PH+0+$PY &&
		shot "$dir/right.rgb" $((W - PX - PW))x$PH+$((PX + PW))+$PY &&
		shot "$dir/bottom.rgb" ${W}x$((H - PY - PH))+0+$((PY + PH)) || return 1
	for part in top left right bottom; do
		all_zero "$dir/$part.rgb" || return 1
	done
}

start() { # NAME CARTRIDGE OPTIONS...
	local name=$1 cart=$2
	shift 2
	"$vespar" --no-sound --no-joy "$@" "$cart" >"$dir/$name.out" 2>"$dir/$name.err" &
	vespar_pid=$!
	xdotool mousemove $((W / 2)) $((H / 2)) # keys go to the window under the pointer
}

finish() { # NAME: Escape, then status 0
	xdotool key Escape
	await_end "$vespar_pid"
	local status=$ended_status
	[ -n "$status" ] || fail "$1: Escape did not end vespar"
	vespar_pid=
	[ "$status" -eq 0 ] || fail "$1: Escape ended vespar with status $status"
	grep -q "^DirectFB setup succeeded. Got Screen $W x $H\$" "$dir/$1.err" ||
		fail "$1: no set-up message for $W x $H"
}

# The still cartridge: every row drawn, compared pixel for pixel with the
# headless picture enlarged three times.
"$cart_tool" "$dir/e2e.gb" || fail "cannot build the cartridge"
start still "$dir/e2e.gb" --density=3
settle "$dir/still.rgb" still
borders_black || fail "still: something drawn outside the ${PW}x$PH picture at $PX,$PY"
if "$headless" --help | grep -q -- '--screenshot'; then
	"$headless" --frames 30 --screenshot "$dir/headless.img" "$dir/e2e.gb" \
		>/dev/null 2>"$dir/headless.err" || fail "vespar-headless found no picture"
	anytopnm "$dir/headless.img" 2>/dev/null | pamenlarge 3 | pamtopnm |
		tail -c $((PW * PH * 3)) >"$dir/expected.rgb"
	cmp -s "$dir/expected.rgb" "$dir/still.rgb" ||
		fail "still: the picture is not the headless picture enlarged three times"
else
	echo "note: vespar-headless has no --screenshot; picture not compared with it"
fi
xdotool keydown d # bound to +a
await "$dir/still.rgb" differs || fail "still: holding d changed nothing"
borders_black || fail "still: holding d drew outside the picture"
xdotool keyup d
await "$dir/still.rgb" same || fail "still: releasing d did not bring the picture back"
finish still
sav=$HOME/.vespar/saves/e2e.sav
[ -s "$sav" ] || fail "still: no battery file $sav"
[ "$(head -c 1 "$sav")" = V ] || fail "still: the battery file lacks the marker"

# The demo: it moves, and holding A hides its window across the bottom rows.
start demo "$demo"
settle "$dir/demo.rgb" moving
borders_black || fail "demo: something drawn outside the picture"
band=${PW}x$((24 * 3))+$PX+$((PY + 120 * 3))
# Shown, the window's blank colour covers most of its band; hidden, the
# checkered background splits it between two colours and the undrawn rows.
window_shown() {
	shot "$dir/band.rgb" "$band" || fail "no screenshot"
	local most
	most=$(od -An -v -tx1 -w3 "$dir/band.rgb" | sort | uniq -c | sort -rn |
		awk 'NR == 1 { print $1 }')
	[ $((most * 2)) -gt $((PW * 24 * 3)) ]
}
window_shown || fail "demo: no window across the bottom rows"
window_hidden() { ! window_shown; }
xdotool keydown d
hidden=
wait_until "$DEADLINE" window_hidden && hidden=1
xdotool keyup d
[ -n "$hidden" ] || fail "demo: holding d did not hide the window"
finish demo
[ -s "$HOME/.vespar/saves/demo.sav" ] || fail "demo: no battery file"

# Messages on screen: a saved state shows one over the picture for about two
# seconds, and a screenshot taken meanwhile is the headless picture without
# it. Paused, the message comes and goes over the kept picture, holding d
# changes nothing until the game goes on.
start osd "$dir/e2e.gb" --density=3 --bind k screenshot
settle "$dir/plain.rgb" still
xdotool key Insert
await "$dir/plain.rgb" differs || fail "osd: saving a state showed no message"
xdotool key k
# The message's time runs by the clock and the key waits for vespar's next
# frame: on a loaded machine the message can be gone before the key is
# read. The file is written in place, its end chunk last.
shotfile=$HOME/.vespar/saves/e2e-000.png
png_whole() { [ "$(tail -c 8 "$1" 2>/dev/null | head -c 4)" = IEND ]; }
wait_until "$DEADLINE" png_whole "$shotfile" || fail "osd: no screenshot $shotfile"
await "$dir/plain.rgb" same || fail "osd: the message did not go away"
if [ -s "$dir/headless.img" ]; then
	cmp -s <(anytopnm "$shotfile" 2>/dev/null) <(anytopnm "$dir/headless.img" 2>/dev/null) ||
		fail "osd: the screenshot is not the headless picture"
fi
xdotool key p
await "$dir/plain.rgb" differs || fail "osd: pausing showed no message"
await "$dir/plain.rgb" same || fail "osd: the pause message did not go away"
xdotool keydown d
sleep 0.5
shot "$dir/now.rgb" "$PICTURE" && cmp -s "$dir/now.rgb" "$dir/plain.rgb" ||
	fail "osd: holding d changed the picture while paused"
xdotool key p
await "$dir/plain.rgb" differs || fail "osd: going on did not let d act"
xdotool keyup d
finish osd

# Last, as it ends the X server: the still cartridge again, and the server
# goes away under it. vespar ends by itself, with status 1 and its battery
# file written.
rm -f "$sav"
start lost "$dir/e2e.gb"
settle "$dir/lost.rgb" still
stop "$xvfb_pid"
xvfb_pid=
await_end "$vespar_pid"
status=$ended_status
[ -n "$status" ] || fail "lost: vespar did not end when the X server went away"
vespar_pid=
[ "$status" -eq 1 ] || fail "lost: the end of the X server gave status $status"
grep -qx "lost the display" "$dir/lost.err" || fail "lost: no message"
[ "$(head -c 1 "$sav" 2>/dev/null)" = V ] || fail "lost: the battery file was not written"

echo "passed: set-up message, picture at $PX,$PY scaled 3, keys, Escape, battery files," \
	"messages, pause, the X server going away"
