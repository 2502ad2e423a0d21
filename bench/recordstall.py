#!/usr/bin/python3
"""Outside-in: how long a keystroke waits while corvel records something big, and how
long the hot key takes to show the overlay right after corvel says it is ready.

Drives the real executable as a user does: the hot key (Super+Shift+V) and arrow keys
through XTest, the time until corvel's windows change on screen through DAMAGE.
Run by bench/recordstall.sh, which prepares the display, the build and the history.

Usage: recordstall.py <corvel> <home> <payload folder> <runs>
"""
import os
import sqlite3
import statistics
import subprocess
import sys
import time

import Xlib.error
from Xlib import X, XK, display
from Xlib.ext import damage, xtest

corvel, home, payloads, runs = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
d = display.Display()
root = d.screen().root
d.damage_query_version()
# New windows are announced, so that they are watched before they are first drawn.
root.change_attributes(event_mask=X.SubstructureNotifyMask)
watched = set()


def windows(window):
    yield window
    try:
        children = window.query_tree().children
    except Xlib.error.XError:  # gone while it was looked at
        return
    for child in children:
        yield from windows(child)


def watch_corvel():
    """Watches every window of corvel's connection (its ids share their high bits)."""
    clients = set()
    for w in windows(root):
        try:
            wm_class = w.get_wm_class()
        except Exception:
            continue
        if wm_class and "corvel" in wm_class:
            clients.add(w.id >> 21)
    for w in windows(root):
        if w.id >> 21 in clients and w.id not in watched:
            w.damage_create(damage.DamageReportRawRectangles)
            watched.add(w.id)
    try:
        d.sync()
    except Xlib.error.XError:
        pass


def keycode(name):
    return d.keysym_to_keycode(XK.string_to_keysym(name))


def drain():
    while d.pending_events():
        d.next_event()


def press(*names):
    codes = [keycode(n) for n in names]
    for c in codes:
        xtest.fake_input(d, X.KeyPress, c)
    for c in reversed(codes):
        xtest.fake_input(d, X.KeyRelease, c)
    d.sync()


def until_damage(timeout):
    """The monotonic time of the next damage event, or None."""
    start = time.monotonic()
    while time.monotonic() - start < timeout:
        if d.pending_events():
            event = d.next_event()
            if event.type == d.extension_event.DamageNotify:
                return time.monotonic()
            if event.type in (X.CreateNotify, X.MapNotify, X.ReparentNotify):
                watch_corvel()
        else:
            time.sleep(0.0005)
    return None


def key_delay(*names, timeout=10.0):
    """Milliseconds from the key to the next change on screen, or None."""
    drain()
    start = time.monotonic()
    press(*names)
    seen = until_damage(timeout)
    return None if seen is None else (seen - start) * 1000


def settle(quiet=0.3):
    """Waits until nothing has been drawn for `quiet` seconds."""
    while until_damage(quiet) is not None:
        pass


def start_corvel():
    env = dict(os.environ, QT_LOGGING_RULES="corvel.app.debug=true")
    process = subprocess.Popen([corvel], env=env, stderr=subprocess.PIPE, text=True)
    for line in process.stderr:
        if "Ready: the clipboard is watched" in line:
            break
    watched.clear()
    watch_corvel()
    # Keep reading so that the pipe never fills.
    subprocess.Popen(["cat"], stdin=process.stderr, stdout=subprocess.DEVNULL)
    return process


def report(label, values):
    runs = len(values)
    values = [v for v in values if v is not None]
    if not values:
        print(f"{label:44s} no figure")
        return
    print(f"{label:44s} median {statistics.median(values):7.1f} ms   worst {max(values):7.1f} ms"
          f"   ({len(values)} of {runs} runs)")


def opening_after_ready():
    openings = []
    for _ in range(runs):
        process = start_corvel()
        openings.append(key_delay("Super_L", "Shift_L", "v"))
        settle()
        process.terminate()
        process.wait()
        time.sleep(0.5)
    return openings


def newest_row():
    database = sqlite3.connect(f"file:{home}/data/Corvel/history.sqlite3?mode=ro", uri=True)
    try:
        return database.execute("SELECT max(rowid) FROM HistoryRecord").fetchone()[0]
    finally:
        database.close()


def copy_and_type(owner):
    """The worst keystroke delay while the clipboard owner's content is recorded, or
    None when it was not recorded while the keys were typed."""
    before = newest_row()
    drain()
    press("Super_L", "Shift_L", "v")
    time.sleep(1.5)
    settle()
    # The selection walks one card right and back: each key repaints two cards.
    for name in ("Right", "Left") * 3:
        key_delay(name)
        settle(0.05)
    copier = subprocess.Popen(owner, stdin=subprocess.DEVNULL,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    delays = []
    stop = time.monotonic() + 6
    flip = ("Right", "Left")
    i = 0
    while time.monotonic() < stop:
        delays.append(key_delay(flip[i % 2]))
        i += 1
        settle(0.03)
    recorded = newest_row() != before
    press("Escape")
    settle()
    copier.terminate()
    copier.wait()
    return max(v for v in delays if v is not None) if recorded else None


def xclip(target, path):
    return ["xclip", "-selection", "clipboard", "-t", target, "-i", path]


print(f"opening at ready, then keystrokes while recording; {runs} runs each")
report("hot key -> overlay drawn, right at ready", opening_after_ready())
process = start_corvel()
time.sleep(8)  # the start-up read, whatever it costs, is not what is measured here
for label, owner, extra in (
    ("10 MiB text", xclip("UTF8_STRING", f"{payloads}/text"), "\n{}"),
    ("4K image", xclip("image/png", f"{payloads}/image.png"), "{}"),
    ("10,000-file list", xclip("text/uri-list", f"{payloads}/files"),
     f"\r\nfile://{payloads}/tree/extra{{}}"),
):
    worst = []
    for run in range(runs):
        # Each run's content differs, so that it is recorded as a new item (bytes after
        # the end of a PNG are ignored by its readers).
        with open(owner[-1], "ab") as f:
            f.write(extra.format(run).encode())
        worst.append(copy_and_type(owner))
    report(f"worst keystroke delay, {label}", worst)
process.terminate()
process.wait()
