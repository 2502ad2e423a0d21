#!/usr/bin/env bash
# Keystroke delays while corvel records a 10 MiB text, a 4K image and a 10,000-file
# list with the overlay open, and the opening right after start-up, at each history
# size given (default 10000 100000), measured from outside (bench/recordstall.py).
# Usage: bench/recordstall.sh [build dir] [runs] [items...]   (default build/bench, 3)
set -euo pipefail
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
    exec dbus-run-session -- "$0" "$@"
fi
source "$(dirname "${BASH_SOURCE[0]}")/session.sh"
runs=${2:-3}
shift $(($# > 2 ? 2 : $#))
counts=("${@:-10000 100000}")

payloads="$work/payloads"
mkdir -p "$payloads/tree"
/usr/bin/python3 - "$payloads" <<'PY'
import os, random, struct, sys, zlib
folder = sys.argv[1]
random.seed(7)
words = ["clipboard", "history", "return", "value", "世界", "naïve", "overlay", "1920"]
with open(f"{folder}/text", "w") as f:
    size = 0
    while size < 10 * 1024 * 1024:
        line = " ".join(random.choice(words) for _ in range(12)) + "\n"
        f.write(line)
        size += len(line.encode())
# A 3840x2160 picture that compresses as a screenshot with a photo in half of it does.
width, height = 3840, 2160
flat = bytes([0]) + bytes([236, 238, 240]) * width
photo = bytes(b & 0x3f for b in os.urandom(width * 3 * height // 2))
rows = bytearray()
for y in range(height):
    if y < height // 2:
        rows += flat
    else:
        start = (y - height // 2) * width * 3
        rows += b"\0" + photo[start:start + width * 3]
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
with open(f"{folder}/image.png", "wb") as f:
    f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(bytes(rows), 6)) + chunk(b"IEND", b""))
with open(f"{folder}/files", "w") as f:
    for i in range(10000):
        path = f"{folder}/tree/file{i:05d}.txt"
        open(path, "w").close()
        f.write(f"file://{path}\r\n")
PY
ls -l "$payloads" | sed 1d

for count in ${counts[@]}; do
    home="$work/home$count"
    mkdir -p "$home/runtime" "$home/config/Corvel" && chmod 700 "$home/runtime"
    export HOME=$home XDG_CONFIG_HOME=$home/config XDG_DATA_HOME=$home/data XDG_RUNTIME_DIR=$home/runtime
    printf '[General]\nCorvel.OnboardingAcknowledged.v1=true\n' >"$XDG_CONFIG_HOME/Corvel/Corvel.conf"
    "$build/bench/fillhistory" "$XDG_DATA_HOME/Corvel" "$count"
    echo "== $count items"
    /usr/bin/python3 "$root/bench/recordstall.py" "$build/src/corvel" "$home" "$payloads" "$runs"
done
