#!/usr/bin/env python3
"""Resident and proportional memory of a process, grouped by what is mapped.

Usage: bench/smapsbreakdown.py PID

Reads /proc/PID/smaps_rollup for the totals and /proc/PID/smaps for the groups:
the heap and other anonymous memory, the history database, fonts, Qt, the other
shared libraries, and the rest. Figures in MiB.
"""
import collections
import re
import sys


def group_of(path):
    if path in ("[heap]", ""):
        return "heap and anonymous"
    if path.startswith("["):
        return "other " + path
    if path.endswith((".sqlite3", ".sqlite3-shm", ".sqlite3-wal")):
        return "history database"
    if "/fonts/" in path or path.endswith((".ttf", ".otf", ".ttc", ".pcf.gz")):
        return "fonts"
    if "/fontconfig/" in path:
        return "font caches"
    if "libQt6" in path or "/qt6/plugins/" in path:
        return "Qt libraries and plugins"
    if ".so" in path:
        return "other libraries"
    if path.startswith("/memfd:") or path.startswith("/dev/shm") or path.startswith("/SYSV"):
        return "shared memory (X, IPC)"
    return "other files"


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    pid = sys.argv[1]
    totals = {}
    with open(f"/proc/{pid}/smaps_rollup") as rollup:
        for line in rollup:
            match = re.match(r"(\w+):\s+(\d+) kB", line)
            if match:
                totals[match.group(1)] = int(match.group(2))
    groups = collections.defaultdict(lambda: [0, 0])
    files = collections.defaultdict(lambda: [0, 0])
    path = ""
    with open(f"/proc/{pid}/smaps") as smaps:
        for line in smaps:
            header = re.match(r"[0-9a-f]+-[0-9a-f]+ \S+ \S+ \S+ \S+\s*(.*)$", line)
            if header:
                path = header.group(1).strip()
                continue
            match = re.match(r"(Rss|Pss):\s+(\d+) kB", line)
            if match:
                column = 0 if match.group(1) == "Rss" else 1
                groups[group_of(path)][column] += int(match.group(2))
                files[path or "[anonymous]"][column] += int(match.group(2))
    mib = lambda kib: kib / 1024
    print(f"RSS {mib(totals.get('Rss', 0)):.1f} MiB  PSS {mib(totals.get('Pss', 0)):.1f} MiB"
          f"  (anonymous {mib(totals.get('Anonymous', 0)):.1f}, file-backed PSS"
          f" {mib(totals.get('Pss_File', 0)):.1f}, shared memory PSS"
          f" {mib(totals.get('Pss_Shmem', 0)):.1f})")
    print(f"{'':34}{'RSS':>8}{'PSS':>8}")
    for name, (rss, pss) in sorted(groups.items(), key=lambda entry: -entry[1][0]):
        print(f"  {name:32}{mib(rss):8.1f}{mib(pss):8.1f}")
    print("largest mappings:")
    for name, (rss, pss) in sorted(files.items(), key=lambda entry: -entry[1][0])[:12]:
        print(f"  {name[-60:]:60}{mib(rss):8.1f}{mib(pss):8.1f}")


if __name__ == "__main__":
    main()
