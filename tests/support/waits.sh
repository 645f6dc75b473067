# shellcheck shell=bash
# Sourced by the end-to-end scripts: waits on conditions, and stopping the
# processes they start.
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
