#!/usr/bin/python3
"""Corvel measured from outside, as a user feels it.

Drives the real corvel executable on the X display in $DISPLAY (bench/outsidein.sh
provides one): keys go in through XTest, "visible" and "repainted" are read from
DAMAGE events on the root window, memory from /proc/PID/smaps_rollup, CPU time and
wake-ups from /proc/PID/task/*/schedstat and status. For each history size it prints
the median and the worst over several runs of

  - the hot key pressed -> the overlay on screen,
  - `corvel --toggle` started -> the overlay on screen (and the client's own exit),
  - the hot key pressed the moment a fresh corvel says it is ready -> the overlay,
    and the same 0.25 s after it is ready,
  - a keystroke in the overlay -> its character repainted in the search field, and
    -> the filtered list repainted,
  - the longest wait of a key (one every 10 ms) for its repaint while a 10 MiB text,
    a 4K image and a list of 10,000 files (that exist) are recorded with the overlay
    open, and the hot key -> the overlay on screen with that list as the newest card,
  - resident and proportional memory idle, after opening and searching, and closed,
  - CPU time and wake-ups (context switches of all threads) per idle minute, right
    after start-up and once more after all of the above, with the overlay hidden.

"Visible" is the moment the damage reported inside the newly mapped overlay window
covers 90 % of it. A keystroke's repaint is the first damage after the key that paints at
least 20x8 pixels (more than a caret) of the search row (the top of the overlay) or of
the card row (the rest).

Usage: outsidein.py --corvel PATH --fill PATH --owner PATH --work DIR
                    [--items 10000,100000] [--runs 5] [--idle-seconds 60]
                    [--only first,idle,open,type,stall,idle-after]
Set OUTSIDEIN_VERBOSE=1 to see every damage rectangle after each keystroke.
"""

import argparse
import bisect
import os
import random
import select
import signal
import sqlite3
import statistics
import struct
import subprocess
import sys
import threading
import time
import zlib

from Xlib import X, XK, display as xdisplay
from Xlib.ext import damage, xtest

# The search row: the top of the overlay, above the cards.
SEARCH_ROW_HEIGHT = 64
GRID = 16
VERBOSE = bool(os.environ.get("OUTSIDEIN_VERBOSE"))


def now_ms():
    return time.monotonic_ns() / 1e6


class Screen:
    """The X display seen through DAMAGE on the root window and its map events."""

    def __init__(self):
        self.display = xdisplay.Display()
        if not self.display.has_extension("DAMAGE"):
            sys.exit("the X server has no DAMAGE extension")
        if not self.display.has_extension("XTEST"):
            sys.exit("the X server has no XTEST extension")
        self.display.damage_query_version()
        self.root = self.display.screen().root
        self.root.change_attributes(event_mask=X.SubstructureNotifyMask)
        self.damage = self.root.damage_create(damage.DamageReportRawRectangles)
        self.damage_event = self.display.extension_event.DamageNotify
        self.display.sync()
        # (time, x, y, width, height) of damage, and (time, kind, window) of maps.
        self.rects = []
        self.maps = []

    def pump(self, timeout):
        """Reads every event that arrives within timeout seconds (0: only queued ones)."""
        deadline = time.monotonic() + timeout
        while True:
            while self.display.pending_events():
                self._take(self.display.next_event())
            left = deadline - time.monotonic()
            if left <= 0:
                return
            readable, _, _ = select.select([self.display.fileno()], [], [], left)
            if not readable:
                return
            # Reads what the socket holds into the queue.
            self.display.pending_events()

    def _take(self, event):
        stamp = now_ms()
        if event.type == self.damage_event:
            area = event.area
            self.rects.append((stamp, area.x, area.y, area.width, area.height))
        elif event.type == X.MapNotify:
            self.maps.append((stamp, "map", event.window))
        elif event.type == X.UnmapNotify:
            self.maps.append((stamp, "unmap", event.window))

    def forget(self):
        # Events already sent are read first: their time is taken as they are read.
        self.pump(0)
        self.rects.clear()
        self.maps.clear()

    def geometry(self, window):
        try:
            g = window.get_geometry()
            origin = window.translate_coords(self.root, 0, 0)
            return (-origin.x, -origin.y, g.width, g.height)
        except Exception:
            return None

    def keycode(self, name):
        return self.display.keysym_to_keycode(XK.string_to_keysym(name))

    def press(self, names):
        """Presses the keys in order and releases them in reverse; the time it was sent."""
        codes = [self.keycode(n) for n in names]
        sent = now_ms()
        for code in codes:
            xtest.fake_input(self.display, X.KeyPress, code)
        for code in reversed(codes):
            xtest.fake_input(self.display, X.KeyRelease, code)
        self.display.flush()
        return sent

    def wait_shown(self, since, timeout=20.0):
        """The time a window mapped after `since` was 90 % painted, and its geometry."""
        deadline = time.monotonic() + timeout
        window = None
        cells = set()
        wanted = 0
        seen = 0
        while time.monotonic() < deadline:
            self.pump(0.005)
            if window is None:
                for stamp, kind, w in self.maps:
                    if kind != "map" or stamp < since:
                        continue
                    g = self.geometry(w)
                    # Tooltips and the tray are small; the overlay is a wide strip.
                    if g and g[2] >= 600 and g[3] >= 150:
                        window, geometry = w, g
                        wanted = (g[2] // GRID) * (g[3] // GRID)
                        break
            if window is None:
                continue
            x0, y0, w0, h0 = geometry
            for stamp, x, y, w, h in self.rects[seen:]:
                seen += 1
                if stamp < since:
                    continue
                for gy in range(max(y, y0) // GRID, min(y + h, y0 + h0) // GRID):
                    for gx in range(max(x, x0) // GRID, min(x + w, x0 + w0) // GRID):
                        cells.add((gx, gy))
                if len(cells) >= 0.9 * wanted:
                    return stamp, geometry, window
        return None, None, None

    def wait_hidden(self, window, timeout=10.0):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            self.pump(0.01)
            if any(kind == "unmap" and w.id == window.id for _, kind, w in self.maps):
                return True
        return False

    def settle(self, quiet=0.15, timeout=5.0):
        """Waits until no damage arrived for `quiet` seconds."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            count = len(self.rects)
            self.pump(quiet)
            if len(self.rects) == count:
                return


def covers(rect, region):
    """Whether a damage rectangle paints a visible part of the region, not a caret."""
    _, x, y, w, h = rect
    x0, y0, x1, y1 = region
    return min(x + w, x1) - max(x, x0) >= 20 and min(y + h, y1) - max(y, y0) >= 8


def first_after(rects, since, region):
    for rect in rects:
        if rect[0] >= since and covers(rect, region):
            return rect[0]
    return None


def spread(values):
    values = [v for v in values if v is not None]
    if not values:
        return "no value"
    return "median %7.1f  worst %7.1f  (n=%d)" % (statistics.median(values), max(values), len(values))


def report(label, values, unit="ms"):
    print("  %-48s %s %s" % (label, spread(values), unit), flush=True)


def memory(pid):
    values = {}
    with open("/proc/%d/smaps_rollup" % pid) as rollup:
        for line in rollup:
            parts = line.split()
            if parts[0] in ("Rss:", "Pss:"):
                values[parts[0][:-1]] = int(parts[1]) / 1024
    return values["Rss"], values["Pss"]


def cpu_and_switches(pid):
    """Nanoseconds on a CPU and context switches, summed over every thread, by thread."""
    threads = {}
    for tid in os.listdir("/proc/%d/task" % pid):
        base = "/proc/%d/task/%s/" % (pid, tid)
        try:
            with open(base + "schedstat") as f:
                ns = int(f.read().split()[0])
            switches = 0
            with open(base + "status") as f:
                for line in f:
                    if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                        switches += int(line.split()[1])
            with open(base + "comm") as f:
                name = f.read().strip()
        except OSError:
            continue
        threads[tid] = (name, ns, switches)
    return threads


class Corvel:
    def __init__(self, executable, home):
        self.executable = executable
        self.home = home
        self.environment = dict(os.environ)
        self.environment.update(
            HOME=home,
            XDG_CONFIG_HOME=home + "/config",
            XDG_DATA_HOME=home + "/data",
            XDG_CACHE_HOME=home + "/cache",
            XDG_RUNTIME_DIR=home + "/runtime",
            QT_LOGGING_RULES="corvel.app.debug=true",
        )
        self.process = None
        self.log = None

    def start(self):
        self.log = self.home + "/corvel.log"
        with open(self.log, "wb") as out:
            self.process = subprocess.Popen(
                [self.executable], env=self.environment, stdout=subprocess.DEVNULL, stderr=out
            )

    def wait_ready(self, timeout=60.0):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            with open(self.log, "rb") as f:
                if b"Ready: the clipboard is watched" in f.read():
                    return True
            if self.process.poll() is not None:
                return False
            time.sleep(0.0005)
        return False

    def later(self, arguments):
        """Runs a later `corvel ARGUMENTS`; the time it was started and the time it ended."""
        started = now_ms()
        client = subprocess.Popen(
            [self.executable] + arguments,
            env=self.environment,
            stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL,
        )
        return started, client

    def stop(self):
        if self.process and self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(20)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.process = None

    @property
    def pid(self):
        return self.process.pid

    def rows(self):
        database = sqlite3.connect(
            "file:%s/data/Corvel/history.sqlite3?mode=ro" % self.home, uri=True, timeout=5
        )
        try:
            return database.execute("SELECT count(*) FROM HistoryRecord").fetchone()[0]
        finally:
            database.close()


HOT_KEY = ["Super_L", "Shift_L", "v"]


def close_overlay(screen, window):
    screen.forget()
    screen.press(["Escape"])
    screen.wait_hidden(window)
    screen.settle()


def open_with_hot_key(screen):
    screen.settle()
    screen.forget()
    sent = screen.press(HOT_KEY)
    shown, geometry, window = screen.wait_shown(sent)
    return (shown - sent if shown else None), geometry, window


def open_for_keys(screen):
    """Opens the overlay and waits until it is drawn; its geometry, window and the
    milliseconds it took to be visible."""
    took, geometry, window = open_with_hot_key(screen)
    if not window:
        print("  the overlay did not open", flush=True)
        return None, None, None
    screen.settle()
    return geometry, window, took


def measure_openings(screen, corvel, runs):
    hot, toggle, client = [], [], []
    for _ in range(runs):
        took, _, window = open_with_hot_key(screen)
        hot.append(took)
        if window:
            screen.settle()
            close_overlay(screen, window)
        time.sleep(0.3)
    for _ in range(runs):
        screen.settle()
        screen.forget()
        started, process = corvel.later(["--toggle"])
        shown, _, window = screen.wait_shown(started)
        process.wait(10)
        client.append(now_ms() - started)
        toggle.append(shown - started if shown else None)
        if window:
            screen.settle()
            close_overlay(screen, window)
        time.sleep(0.3)
    report("hot key -> overlay visible", hot)
    report("corvel --toggle exec -> overlay visible", toggle)
    report("corvel --toggle exec -> client exited", client)


def measure_first_opening(screen, corvel, runs):
    # The first opening, the moment corvel is ready and a moment later, once what it
    # does after start-up is done.
    for delay, label in ((0, "hot key at ready"), (0.25, "hot key 0.25 s after ready")):
        firsts = []
        for _ in range(runs):
            corvel.start()
            if not corvel.wait_ready():
                sys.exit("corvel never became ready")
            time.sleep(delay)
            screen.forget()
            sent = screen.press(HOT_KEY)
            shown, _, window = screen.wait_shown(sent, timeout=30)
            firsts.append(shown - sent if shown else None)
            if window:
                screen.settle()
                close_overlay(screen, window)
            corvel.stop()
            time.sleep(0.5)
        report(label + " -> overlay visible", firsts)


def type_keys(screen, geometry, keys):
    """Per key: (character repainted, list repainted) in ms after the key."""
    x, y, w, h = geometry
    search = (x, y, x + w, y + SEARCH_ROW_HEIGHT)
    cards = (x, y + SEARCH_ROW_HEIGHT, x + w, y + h)
    results = []
    for key in keys:
        screen.settle(quiet=0.12)
        screen.forget()
        sent = screen.press([key])
        screen.settle(quiet=0.12)
        field = first_after(screen.rects, sent, search)
        listed = first_after(screen.rects, sent, cards)
        results.append(
            (field - sent if field else None, listed - sent if listed else None)
        )
        if VERBOSE:
            print("    %s: %s" % (key, ", ".join("%.1f ms %dx%d+%d+%d" % (stamp - sent, w, h, x, y - geometry[1])
                                             for stamp, x, y, w, h in screen.rects if stamp >= sent)))
    return results


SEARCH = list("return") + ["space"] + list("value") + ["BackSpace"] * 12


def measure_typing(screen, corvel, runs):
    field, listed = [], []
    opened_memory = None
    for _ in range(runs):
        geometry, window, _ = open_for_keys(screen)
        if not window:
            continue
        for f, l in type_keys(screen, geometry, SEARCH):
            field.append(f)
            listed.append(l)
        opened_memory = memory(corvel.pid)
        close_overlay(screen, window)
        time.sleep(0.3)
    report("keystroke -> character repainted", field)
    report("keystroke -> filtered list repainted", listed)
    return opened_memory


def screenshot_rows(width, height, seed):
    """A screenshot-like picture: flat panels, with detail in a quarter of them."""
    rng = random.Random(seed)
    blocks = [[(rng.randrange(256), rng.randrange(256), rng.randrange(256), rng.random() < 0.25)
               for _ in range(width // 64 + 1)] for _ in range(height // 64 + 1)]
    raw = bytearray()
    for row in range(height):
        raw.append(0)
        line = bytearray(width * 3)
        for column in range(0, width, 64):
            r, g, b, busy = blocks[row // 64][column // 64]
            span = min(64, width - column)
            if busy:
                line[column * 3:(column + span) * 3] = rng.randbytes(span * 3)
            else:
                line[column * 3:(column + span) * 3] = bytes((r, g, b)) * span
        raw += line
    return raw


def write_png(path, width, height, raw):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(bytes(raw), 6)))
        f.write(chunk(b"IEND", b""))


def make_payloads(folder, runs):
    """Per run, a payload of each kind that the history does not hold yet (the same one
    again would only refresh its item)."""
    os.makedirs(folder, exist_ok=True)
    rng = random.Random(27)
    words = ["clipboard", "history", "return", "value", "配置", "文件", "error", "SELECT", "{", "}", "\n"]
    body = []
    size = 0
    while size < 10 * 1024 * 1024:
        line = " ".join(rng.choice(words) for _ in range(1000)) + "\n"
        body.append(line)
        size += len(line.encode())
    body = "".join(body)
    raw = screenshot_rows(3840, 2160, 4)
    payloads = []
    for run in range(runs):
        marker = "%d-%d" % (run, time.time_ns())
        text = "%s/text-%d" % (folder, run)
        with open(text, "w") as f:
            f.write(marker + " " + body)
        png = "%s/image-%d.png" % (folder, run)
        raw[1:len(marker) + 1] = marker.encode()
        write_png(png, 3840, 2160, raw)
        # Files that exist, as a file manager copies them: every check of them is real.
        files = "%s/files-%d" % (folder, run)
        tree = "%s/%s" % (folder, marker)
        os.makedirs(tree)
        with open(files, "w") as f:
            for i in range(10000):
                path = "%s/report-%05d.pdf" % (tree, i)
                open(path, "w").close()
                f.write("file://%s\r\n" % path)
        payloads.append([
            ("a 10 MiB text", ["UTF8_STRING=" + text]),
            ("a 4K image (%.1f MiB PNG)" % (os.path.getsize(png) / 2**20), ["image/png=" + png]),
            ("a list of 10,000 files", ["text/uri-list=" + files]),
        ])
    return payloads


def key_stream(screen, geometry, until, interval=0.010):
    """Sends Left and Right alternately every interval until until() says so; per key,
    the milliseconds to the next damage inside the overlay."""
    x, y, w, h = geometry
    region = (x, y, x + w, y + h)
    sent = []
    keys = ["Left", "Right"]
    next_key = time.monotonic()
    while not until():
        wait = next_key - time.monotonic()
        if wait > 0:
            screen.pump(wait)
        sent.append(screen.press([keys[len(sent) % 2]]))
        next_key += interval
    screen.settle(quiet=0.2)
    inside = [rect[0] for rect in screen.rects if covers(rect, region)]
    delays = []
    for stamp in sent:
        at = bisect.bisect_left(inside, stamp)
        delays.append(inside[at] - stamp if at < len(inside) else None)
    return delays


def measure_stalls(screen, corvel, owner, payloads, runs):
    baseline = []
    stalls = {label: [] for label, _ in payloads[0]}
    owners = []
    # From the second run on, the newest card is the list of files the run before copied.
    after_files = []
    try:
        for run in range(runs):
            geometry, window, took = open_for_keys(screen)
            if not window:
                continue
            if run > 0:
                after_files.append(took)
            # The second card is selected, so that both keys move the selection.
            screen.press(["Right"])
            screen.settle()
            screen.forget()
            stop = time.monotonic() + 1.0
            delays = key_stream(screen, geometry, lambda: time.monotonic() > stop)
            baseline.append(max(d for d in delays if d is not None))
            for label, targets in payloads[run]:
                before = corvel.rows()
                screen.forget()
                state = {"started": None, "recorded": None}
                start_at = time.monotonic() + 0.2

                # Asked on a thread of its own, so that reading the events is never late.
                def watch():
                    while state["started"] is None:
                        time.sleep(0.01)
                    while state["recorded"] is None and time.monotonic() < state["started"] + 30:
                        try:
                            if corvel.rows() > before:
                                state["recorded"] = time.monotonic()
                        except sqlite3.Error as error:
                            print("  reading the history: %s" % error, flush=True)
                        time.sleep(0.05)

                watcher = threading.Thread(target=watch)
                watcher.start()

                def until():
                    moment = time.monotonic()
                    if state["started"] is None and moment >= start_at:
                        owners.append(subprocess.Popen([owner] + targets, stdout=subprocess.DEVNULL))
                        state["started"] = moment
                    if state["recorded"] is not None:
                        return moment > state["recorded"] + 0.5
                    return state["started"] is not None and moment > state["started"] + 30

                delays = key_stream(screen, geometry, until)
                watcher.join()
                if state["recorded"] is None:
                    print("  %s was not recorded within 30 s" % label, flush=True)
                stalls[label].append(max(d for d in delays if d is not None))
            close_overlay(screen, window)
            time.sleep(0.3)
    finally:
        for process in owners:
            if process.poll() is None:
                process.kill()
            process.wait()
    report("keys every 10 ms, no copy: worst key -> repaint", baseline)
    for label, values in stalls.items():
        report("while %s is recorded: worst key -> repaint" % label, values)
    report("hot key -> visible, 10,000 files the newest card", after_files)


def measure_idle(corvel, seconds):
    windows = 3
    cpu, wakeups = [], []
    totals = {}
    for _ in range(windows):
        before = cpu_and_switches(corvel.pid)
        time.sleep(seconds / windows)
        after = cpu_and_switches(corvel.pid)
        scale = 60.0 / (seconds / windows)
        cpu.append(scale * sum(after[t][1] - before[t][1] for t in after if t in before) / 1e6)
        wakeups.append(scale * sum(after[t][2] - before[t][2] for t in after if t in before))
        for t in after:
            if t in before:
                name, ns, switches = totals.get(t, (after[t][0], 0, 0))
                totals[t] = (name, ns + after[t][1] - before[t][1], switches + after[t][2] - before[t][2])
    report("idle CPU per minute", cpu, "ms")
    report("idle wake-ups (context switches) per minute", wakeups, "")
    busy = sorted(totals.values(), key=lambda v: -v[2])
    print("    by thread over %d s: %s" % (seconds, ", ".join(
        "%s %.1f ms/%d" % (name, ns / 1e6, switches) for name, ns, switches in busy if switches)), flush=True)


def print_memory(label, values):
    if values:
        print("  %-48s resident %6.1f MiB   proportional %6.1f MiB" % (label, values[0], values[1]), flush=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--corvel", required=True)
    parser.add_argument("--fill", required=True)
    parser.add_argument("--owner", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--items", default="10000,100000")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--idle-seconds", type=int, default=60)
    parser.add_argument("--only", default="first,idle,open,type,stall,idle-after",
                        help="comma-separated parts to run")
    arguments = parser.parse_args()
    parts = set(arguments.only.split(","))

    screen = Screen()
    payloads = []
    for items in [int(n) for n in arguments.items.split(",")]:
        home = "%s/home-%d" % (arguments.work, items)
        os.makedirs(home + "/runtime", mode=0o700, exist_ok=True)
        os.makedirs(home + "/config/Corvel", exist_ok=True)
        with open(home + "/config/Corvel/Corvel.conf", "w") as f:
            f.write("[General]\nCorvel.OnboardingAcknowledged.v1=true\n")
        started = time.monotonic()
        subprocess.run([arguments.fill, home + "/data/Corvel", str(items)], check=True)
        print("%d items (filled in %.0f s), %d runs" % (items, time.monotonic() - started, arguments.runs), flush=True)

        if "stall" in parts:
            payloads = make_payloads("%s/payloads-%d" % (arguments.work, items), arguments.runs)
        corvel = Corvel(arguments.corvel, home)
        try:
            if "first" in parts:
                measure_first_opening(screen, corvel, arguments.runs)
            corvel.start()
            if not corvel.wait_ready():
                sys.exit("corvel never became ready")
            # What start-up reads in the background is done by then.
            time.sleep(8)
            if "idle" in parts:
                print_memory("memory idle", memory(corvel.pid))
                measure_idle(corvel, arguments.idle_seconds)
                print_memory("memory after the idle minute", memory(corvel.pid))
            if "open" in parts:
                measure_openings(screen, corvel, arguments.runs)
            if "type" in parts:
                opened = measure_typing(screen, corvel, arguments.runs)
                print_memory("memory after opening and searching", opened)
                time.sleep(2)
                print_memory("memory closed again", memory(corvel.pid))
            if "stall" in parts:
                measure_stalls(screen, corvel, arguments.owner, payloads, arguments.runs)
            if "idle-after" in parts:
                # Once used, the overlay is hidden but kept: it must not wake Corvel either.
                time.sleep(5)
                print("  after use:", flush=True)
                print_memory("memory closed after use", memory(corvel.pid))
                measure_idle(corvel, arguments.idle_seconds)
                print_memory("memory after the idle minute", memory(corvel.pid))
        finally:
            corvel.stop()


if __name__ == "__main__":
    main()
