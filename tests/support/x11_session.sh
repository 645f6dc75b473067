# shellcheck shell=bash
# Sourced by the end-to-end scripts that run a program under a private X
# server. They set a scratch folder in $dir first.

. "${BASH_SOURCE[0]%/*}/waits.sh"

# fail MESSAGE: says so with the programs' error files ($dir/*.err) and
# Xvfb's log, DirectFB's own notes left out, and ends the test. A script
# whose programs log elsewhere defines its own after sourcing this.
fail() {
	echo "FAILED: $*"
	for f in "$dir"/*.err "$dir/xvfb.log"; do
		[ -s "$f" ] && { echo "--- $f"; grep -v '^(\*)' "$f" | head -40; }
	done
	exit 1
}

# Whether Xvfb has written its display number, which it does once it takes
# connections, or has ended without.
xvfb_ready_or_gone() { [ -s "$dir/display" ] || ended "$xvfb_pid"; }

# Starts Xvfb on a free display of WxH (further Xvfb options after it),
# sets xvfb_pid and exports DISPLAY; its messages go to $dir/xvfb.log.
# -noreset: by default the server resets when its last client leaves, and
# refuses connections while it does, so that a program or X tool starting
# just after another one ended would at times find no display.
start_xvfb() { # WxH [OPTION...]
	local size=$1
	shift
	Xvfb -displayfd 3 -noreset -screen 0 "${size}x24" -nolisten tcp "$@" \
		3>"$dir/display" >"$dir/xvfb.log" 2>&1 &
	xvfb_pid=$!
	wait_until "$DEADLINE" xvfb_ready_or_gone && [ -s "$dir/display" ] ||
		fail "Xvfb did not start: $(tail -n 5 "$dir/xvfb.log")"
	export DISPLAY=:$(head -n 1 "$dir/display")
}

# Waits for the child PID to end; sets ended_status to its exit status, or
# to nothing when it is still running at the deadline.
await_end() { # PID
	ended_status=
	wait_until "$DEADLINE" ended "$1" || return 0
	wait "$1"
	ended_status=$?
}
