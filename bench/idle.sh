#!/usr/bin/env bash
# Idle CPU and resident memory of corvel with an empty history and with 10,000 items.
# Usage: bench/idle.sh [build dir]   (default build/bench, configured and built here
# without sanitizers). Uses $DISPLAY, or starts its own Xvfb and openbox.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$root/build/bench}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCORVEL_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target corvel fillhistory >/dev/null

work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

if [ -z "${DISPLAY:-}" ]; then
    Xvfb -displayfd 5 -screen 0 1920x1080x24 -nolisten tcp 5>"$work/display" 2>/dev/null &
    pids+=($!)
    for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
    export DISPLAY=":$(tr -d '[:space:]' <"$work/display")"
    openbox --sm-disable >/dev/null 2>&1 &
    pids+=($!)
    sleep 1
fi

ticks=$(getconf CLK_TCK)
measure() {
    local label=$1 items=$2 home="$work/$1"
    mkdir -p "$home/runtime" && chmod 700 "$home/runtime"
    export HOME=$home XDG_CONFIG_HOME=$home/config XDG_DATA_HOME=$home/data XDG_RUNTIME_DIR=$home/runtime
    [ "$items" -gt 0 ] && "$build/bench/fillhistory" "$XDG_DATA_HOME/Corvel" "$items"
    "$build/src/corvel" 2>/dev/null &
    local pid=$!
    pids+=($pid)
    sleep 5
    local before after
    before=$(awk '{print $14 + $15}' "/proc/$pid/stat")
    sleep 60
    after=$(awk '{print $14 + $15}' "/proc/$pid/stat")
    local rss hwm
    rss=$(awk '/VmRSS/ {print $2}' "/proc/$pid/status")
    hwm=$(awk '/VmHWM/ {print $2}' "/proc/$pid/status")
    awk -v label="$label" -v t=$((after - before)) -v hz="$ticks" -v rss="$rss" -v hwm="$hwm" 'BEGIN {
        printf "%-22s idle CPU %.3f %% over 60 s   resident %.1f MB (peak %.1f MB)\n",
               label, 100 * t / hz / 60, rss / 1024, hwm / 1024 }'
    kill "$pid"
    wait "$pid" 2>/dev/null || true
}

measure "empty history" 0
measure "10,000 items" 10000
