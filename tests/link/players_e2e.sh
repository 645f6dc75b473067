#!/bin/bash
# Two players linked through the loopback address under a private Xvfb
# server: the sender gets every answer, and keeps sending at full speed
# until 1024 more have come right; its battery RAM, written while playing,
# says so. Exit 77 (skipped) without Xvfb or DirectFB's X11 system.
#   players_e2e.sh VESPAR LINK_CART_TOOL
set -u
vespar=$(realpath "$1") cart_tool=$(realpath "$2")

if ! command -v Xvfb >/dev/null; then
	echo "skipped: Xvfb is not installed"
	exit 77
fi
if ! ls /usr/lib/*/directfb-*/systems/libdirectfb_x11.so >/dev/null 2>&1; then
	echo "skipped: DirectFB's X11 system is not installed (libdirectfb-extra)"
	exit 77
fi

dir=$(mktemp -d -t vlink.XXXXXX) || exit 1
xvfb_pid= answerer_pid= sender_pid=
. "$(dirname "$0")/../support/x11_session.sh"

cleanup() {
	[ -n "$sender_pid" ] && stop "$sender_pid"
	[ -n "$answerer_pid" ] && stop "$answerer_pid"
	[ -n "$xvfb_pid" ] && stop "$xvfb_pid"
	rm -rf "$dir"
}
trap cleanup EXIT

export HOME=$dir/home
mkdir -p "$HOME" "$dir/saves"
cd "$dir" || exit 1
export DFBARGS=system=x11,mode=640x480
start_xvfb 640x480 -extension GLX
"$cart_tool" "$dir" || fail "cannot build the cartridges"

# A free port: the first of a few that nobody listens on.
port= base=$((20000 + RANDOM % 20000))
for p in $(seq $base $((base + 20))); do
	if ! (exec 3<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null; then
		port=$p
		break
	fi
done
[ -n "$port" ] || fail "no free port"

"$vespar" --no-sound --no-joy --savedir="$dir/saves" --linklisten=$port "$dir/answerer.gb" \
	>/dev/null 2>"$dir/answerer.err" &
answerer_pid=$!
listening() { grep -q "^link: listening on 127.0.0.1:$port\$" "$dir/answerer.err"; }
wait_until "$DEADLINE" listening || fail "the answerer does not listen"
"$vespar" --no-sound --no-joy --savedir="$dir/saves" --linkconnect=127.0.0.1:$port \
	"$dir/sender-ram.gb" >/dev/null 2>"$dir/sender.err" &
sender_pid=$!

linked() { grep -q "^link: linked to " "$dir/answerer.err" && grep -q "^link: linked to " "$dir/sender.err"; }
wait_until "$DEADLINE" linked || fail "the players did not link"

# Verdict 1 and 1024 answers (0x0400) at 0xA000.
sav=$dir/saves/sender-ram.sav
all_answered() { [ -s "$sav" ] && [ "$(head -c 3 "$sav" | od -An -tx1 | tr -d ' ')" = 010004 ]; }
wait_until "$DEADLINE" all_answered ||
	fail "the sender's battery RAM holds $(head -c 3 "$sav" 2>/dev/null | od -An -tx1)"
running "$answerer_pid" && running "$sender_pid" || fail "a player ended"
echo "passed"
