#!/bin/bash
# The full-screen program without a usable display: each failing set-up ends
# with status 1, never a signal, on one line that says what failed and what to
# do, with the battery file written; and a bad cartridge is reported before
# any display is opened. Each set-up runs a few times: a failing DirectFB
# start-up does not always fail the same way.
#   no_display.sh VESPAR E2E_CART_TOOL
set -u
vespar=$(realpath "$1") cart_tool=$(realpath "$2")
dir=$(mktemp -d "${TMPDIR:-/tmp}/vnodisp.XXXXXX") || exit 1
trap 'rm -rf "$dir"' EXIT

# Private: no user configuration or rc files.
export HOME=$dir/home
mkdir -p "$HOME"
cd "$dir" || exit 1
"$cart_tool" "$dir/game.gb" || {
	echo "FAILED: cannot build the cartridge"
	exit 1
}
sav=$HOME/.vespar/saves/game.sav
failed=0
ran=0

fail() {
	echo "FAILED: $*"
	[ -s "$dir/err" ] && grep -v '^(\*)' "$dir/err" | tail -n 5
	failed=1
}

# WHAT HINT ENV-ARGUMENTS...: the run ends with status 1 and, as its last
# line, "cannot open the display (DirectFB's reason): HINT, see vespar(6)".
check() {
	local what=$1 hint=$2
	shift 2
	ran=$((ran + 1))
	for round in 1 2 3 4; do
		rm -rf "$HOME/.vespar"
		env "$@" "$vespar" --no-sound --no-joy game.gb >"$dir/out" 2>"$dir/err"
		local status=$? last
		last=$(tail -n 1 "$dir/err")
		if [ "$status" -ne 1 ]; then
			fail "$what (round $round): status $status"
		elif [[ $last != "cannot open the display ("*"): $hint, see vespar(6)" ]]; then
			fail "$what (round $round): last line \"$last\""
		elif [ "$(grep -c '^cannot open the display' "$dir/err")" -ne 1 ]; then
			fail "$what (round $round): the message is not there once"
		elif [ ! -s "$sav" ] || compgen -G "$sav.*" >/dev/null; then
			fail "$what (round $round): the battery file was not written whole"
		else
			continue
		fi
		return
	done
}

# DirectFB picks a framebuffer or its own configuration files when there are any.
if [ -e /dev/fb0 ] || [ -e /etc/directfbrc ]; then
	echo "note: /dev/fb0 or /etc/directfbrc is there; the run without DISPLAY is left out"
else
	check "no DISPLAY" "no X display and no framebuffer: set DISPLAY or DFBARGS" \
		-u DISPLAY -u DFBARGS
fi
if ls /usr/lib/*/directfb-*/systems/libdirectfb_x11.so >/dev/null 2>&1; then
	check "x11 without DISPLAY" "DFBARGS chooses X but DISPLAY is not set" \
		-u DISPLAY DFBARGS=system=x11
	free=
	for n in $(seq 4321 4400); do
		[ -e "/tmp/.X11-unix/X$n" ] || {
			free=$n
			break
		}
	done
	check "x11 without a server" "no X server answers at DISPLAY=:$free" \
		DISPLAY=":$free" DFBARGS=system=x11
else
	echo "note: DirectFB's X11 system is not installed; the X runs are left out"
fi
check "fbdev with a missing device" "cannot use the framebuffer device $dir/fb-missing" \
	-u DISPLAY DFBARGS="system=fbdev,fbdev=$dir/fb-missing"

# A missing cartridge is the only line: the display was never opened.
env -u DISPLAY -u DFBARGS "$vespar" --no-sound "$dir/missing.gb" >"$dir/out" 2>"$dir/err"
status=$?
[ "$status" -eq 1 ] || fail "missing cartridge: status $status"
[ "$(cat "$dir/err")" = "cannot open rom file: $dir/missing.gb" ] ||
	fail "missing cartridge: standard error is not the one line"

[ "$failed" -eq 0 ] || exit 1
echo "passed: $ran failing set-ups, four runs each, and a missing cartridge"
