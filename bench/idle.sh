#!/usr/bin/env bash
# Idle CPU and resident memory of corvel with an empty history and with 10,000 items.
# Usage: bench/idle.sh [build dir]   (default build/bench, configured and built here
# without sanitizers). Uses $DISPLAY, or starts its own Xvfb and openbox.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/session.sh"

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
        printf "%-22s idle CPU %.3f %% over 60 s   resident %.1f MiB (peak %.1f MiB)\n",
               label, 100 * t / hz / 60, rss / 1024, hwm / 1024 }'
    kill "$pid"
    wait "$pid" 2>/dev/null || true
}

measure "empty history" 0
measure "10,000 items" 10000
