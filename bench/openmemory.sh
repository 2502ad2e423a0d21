#!/usr/bin/env bash
# Resident memory of the running corvel with a full history (10,000 items unless
# told): idle, after opening the overlay and searching, and once it is closed again.
# The search is typed into the real window with xdotool, as a user would. With 0
# items it shows what the program and its libraries and fonts take by themselves.
# Usage: bench/openmemory.sh [build dir] [items]   (default build/bench, configured and built
# here without sanitizers). Uses $DISPLAY, or starts its own Xvfb and openbox.
set -euo pipefail
# A session bus, as a desktop has: the tray icon speaks over it.
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
    exec dbus-run-session -- "$0" "$@"
fi
source "$(dirname "${BASH_SOURCE[0]}")/session.sh"

home="$work/home"
mkdir -p "$home/runtime" "$home/config/Corvel" && chmod 700 "$home/runtime"
export HOME=$home XDG_CONFIG_HOME=$home/config XDG_DATA_HOME=$home/data XDG_RUNTIME_DIR=$home/runtime
# The welcome window would draw more text than the overlay; it has been seen.
printf '[General]\nCorvel.OnboardingAcknowledged.v1=true\n' >"$XDG_CONFIG_HOME/Corvel/Corvel.conf"
count=${2:-10000}
"$build/bench/fillhistory" "$XDG_DATA_HOME/Corvel" "$count"
"$build/src/corvel" 2>/dev/null &
pid=$!
pids+=($pid)

report() {
    awk -v label="$1" '/^Rss:/ { rss = $2 } /^Pss:/ { pss = $2 } END {
        printf "%-28s resident %.1f MiB   proportional %.1f MiB\n", label, rss / 1024, pss / 1024 }' \
        "/proc/$pid/smaps_rollup"
}

sleep 6
report "idle, $count items"
"$build/src/corvel" --toggle
sleep 1.5
xdotool type --delay 60 'return value'
sleep 0.5
for _ in $(seq 12); do
    xdotool key BackSpace
    sleep 0.06
done
sleep 1
report "opened and searched"
python3 "$root/bench/smapsbreakdown.py" "$pid" | sed -n '2,9p'
xdotool key Escape
sleep 2
report "closed again"
