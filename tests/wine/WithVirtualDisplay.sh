#!/bin/sh
# Runs a command on a virtual X display of its own (Xvfb), so that Windows
# programs under Wine can show real windows such as message boxes. The
# display server is stopped afterwards, however the command ends (after the
# Wine session of WINEPREFIX, when one is set, has ended).
#
# Usage: WithVirtualDisplay.sh COMMAND [ARGUMENT...]
set -u
number_file=$(mktemp)
Xvfb -displayfd 5 -nolisten tcp 5>"$number_file" 2>/dev/null &
server=$!
stop_server() {
    kill "$server" 2>/dev/null
    wait "$server" 2>/dev/null
    rm -f "$number_file"
}
trap stop_server EXIT
trap 'exit 130' INT TERM

# Xvfb writes its display number once it accepts clients.
tries=0
while [ ! -s "$number_file" ] && [ "$tries" -lt 100 ]; do
    sleep 0.1
    tries=$((tries + 1))
done
if [ ! -s "$number_file" ]; then
    echo "Xvfb did not start" >&2
    exit 1
fi
DISPLAY=":$(cat "$number_file")"
export DISPLAY
"$@"
status=$?
# A Wine session lives on for a moment after its last program; it ends
# before its display goes away.
if [ -n "${WINEPREFIX:-}" ] && command -v wineserver >/dev/null 2>&1; then
    wineserver -w
fi
exit $status
