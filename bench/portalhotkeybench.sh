#!/usr/bin/env bash
# The hot key through Plasma's real GlobalShortcuts portal under a headless KWin, timed
# from outside: kglobalaccel's invokeShortcut (what the desktop does on the key press)
# to the strip mapped in KWin's window list, and the same to it gone. The figures
# include starting gdbus for each invocation, which the last line measures alone.
#
# Usage: bench/portalhotkeybench.sh [BUILD_DIR] [ROUNDS]   (a Release build; default
# build/bench, 20 rounds; as root give CORVEL_WAYLAND_USER, a user KWin may run as)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$root/build/bench}
rounds=${2:-20}
[ -x "$build/src/corvel" ] || { echo "no corvel in $build/src (build it first)"; exit 1; }
exec bash "$root/tests/wayland/plasmaportalhotkey.sh" "$build/src/corvel" "$rounds"
