#!/usr/bin/env bash
# Corvel measured from outside at 10,000 and 100,000 items: openings, typing, stalls
# while something big is recorded, memory and the idle CPU (see bench/outsidein.py).
# Usage: bench/outsidein.sh [build dir] [outsidein.py options, e.g. --items 10000 --runs 3]
# (default build/bench, configured and built here without sanitizers). Uses $DISPLAY,
# or starts its own Xvfb and openbox.
set -euo pipefail
# A session bus, as a desktop has: the tray icon speaks over it.
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
    exec dbus-run-session -- "$0" "$@"
fi
options=("$@")
if [ $# -gt 0 ] && [[ $1 != --* ]]; then
    options=("${@:2}")
    set -- "$1"
else
    set --
fi
# session.sh reads the build folder from $1.
source "$(dirname "${BASH_SOURCE[0]}")/session.sh"
cmake --build "$build" --target benchclipboardowner >/dev/null
# Debian's python3, which has python3-xlib.
/usr/bin/python3 "$root/bench/outsidein.py" --corvel "$build/src/corvel" \
    --fill "$build/bench/fillhistory" --owner "$build/bench/benchclipboardowner" \
    --work "$work" "${options[@]}"
