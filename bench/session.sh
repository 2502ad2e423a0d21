# Sourced by the benchmark scripts that run corvel itself: a Release build without
# sanitizers or tests in the build directory given (default build/bench), a scratch
# folder $work removed on exit with every process listed in $pids, and an X display:
# $DISPLAY, or an Xvfb with openbox of our own.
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
