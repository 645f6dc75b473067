# shellcheck shell=bash
# Sourced by the end-to-end scripts that run a program under a private X
# server. They define fail MESSAGE and a scratch folder in $dir first.
#
# Every wait is for the condition itself, polled, with a deadline far beyond
# what an idle machine needs: on a loaded one a step may take many times its
# usual time, and only a deadline that is really missed means a fault.

DEADLINE=${E2E_DEADLINE:-60} # seconds

# A TERM or an interrupt still stops every started process.
trap 'exit 1' TERM INT HUP

# Runs COMMAND every 0.1 s until it succeeds (status 0) or SECONDS have
# passed (status 1).
wait_until() { # SECONDS COMMAND...
	local end=$((SECONDS + $1))
	shift
	until "$@"; do
		[ "$SECONDS" -lt "$end" ] || return 1
		sleep 0.1
	done
}

running() { kill -0 "$1" 2>/dev/null; }
ended() { ! running "$1"; }

stop() { # PID: end it and wait until it is gone
	kill "$1" 2>/dev/null
	wait_until 10 ended "$1" || kill -9 "$1" 2>/dev/null
	wait "$1" 2>/dev/null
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
