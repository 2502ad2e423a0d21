#!/usr/bin/env python3
"""The layering check against small source trees, one include per case."""

import pathlib
import subprocess
import sys
import tempfile
import unittest

CHECK = pathlib.Path(__file__).resolve().parents[2] / "scripts" / "check-layers"

# (name, file, include, whether the check must refuse it)
CASES = [
    ("persistence takes a model value", "persistence/a.cpp", "model/error.h", False),
    ("a folder includes itself", "capture/a.cpp", "capture/b.h", False),
    ("the x11 backend uses the shared freedesktop parts", "platform/x11/a.cpp",
     "platform/freedesktop/b.h", False),
    ("the entry wires the views in", "app/main.cpp", "ui/overlay.h", False),
    ("a system header", "model/a.h", "QString", False),
    ("persistence reaches up into capture", "persistence/a.h", "capture/clipboardparser.h", True),
    ("capture reaches up into a backend", "capture/a.cpp", "platform/x11/b.h", True),
    ("siblings on one level", "stores/a.cpp", "shortcuts/b.h", True),
    ("freedesktop reaches up into a backend", "platform/freedesktop/a.cpp",
     "platform/x11/b.h", True),
    ("the application reaches up into the views", "app/trayicon.cpp", "ui/symbolicons.h", True),
    ("the factory makes the x11 backend", "app/platformbackend.cpp", "platform/x11/b.h", False),
    ("the application includes a backend", "app/overlaywindowcontroller.cpp",
     "platform/x11/x11overlaysurface.h", True),
    ("a view includes a backend", "ui/settingsview.cpp", "platform/wayland/b.h", True),
    ("the application includes xcb", "app/trayicon.cpp", "xcb/xcb.h", True),
    ("the entry includes xcb", "app/main.cpp", "xcb/xcb.h", True),
    ("the entry includes a backend", "app/main.cpp", "platform/x11/b.h", True),
]

# (name, file, a line of code, whether the check must refuse it)
LINES = [
    ("an xcb call", "app/overlaycontroller.cpp", "xcb_flush(connection);", True),
    ("an X11 type", "ui/historyoverlayview.cpp", "X11WindowTarget *target = nullptr;", True),
    ("a native window id", "app/overlaywindowcontroller.cpp", "const auto id = panel->winId();",
     True),
    ("the X11 helpers", "app/appmodel.cpp", "x11::requestActivation(c, w);", True),
    ("a native window id in the entry", "app/main.cpp", "const WId id = window.winId();", True),
    ("the factory may", "app/platformbackend.cpp", "xcb_connect(nullptr, nullptr);", False),
    ("a backend may", "platform/x11/a.cpp", "xcb_flush(connection);", False),
    ("the name of Qt's plugin", "app/main.cpp", 'qputenv("QT_QPA_PLATFORM", "xcb");', False),
]


class CheckLayersTest(unittest.TestCase):
    def run_check(self, file: str, include: str) -> subprocess.CompletedProcess:
        with tempfile.TemporaryDirectory() as root:
            path = pathlib.Path(root, file)
            path.parent.mkdir(parents=True)
            quote = f'"{include}"' if "/" in include else f"<{include}>"
            path.write_text(f"#pragma once\n#include {quote}\n")
            return subprocess.run([sys.executable, str(CHECK), root], capture_output=True,
                                  text=True, check=False)

    def test_cases(self):
        for name, file, include, refused in CASES:
            with self.subTest(name):
                result = self.run_check(file, include)
                self.assertEqual(result.returncode, 1 if refused else 0, result.stdout)
                if refused:
                    self.assertIn(f"{file}:2:", result.stdout)

    def test_window_system_names_above_the_backends(self):
        for name, file, line, refused in LINES:
            with self.subTest(name):
                with tempfile.TemporaryDirectory() as root:
                    path = pathlib.Path(root, file)
                    path.parent.mkdir(parents=True)
                    path.write_text(f"void f()\n{{\n    {line}\n}}\n")
                    result = subprocess.run([sys.executable, str(CHECK), root],
                                            capture_output=True, text=True, check=False)
                self.assertEqual(result.returncode, 1 if refused else 0, result.stdout)
                if refused:
                    self.assertIn(f"{file}:3:", result.stdout)

    def test_a_file_outside_every_folder_is_refused(self):
        result = self.run_check("helpers/a.cpp", "model/error.h")
        self.assertEqual(result.returncode, 1)
        self.assertIn("lies in no known folder", result.stdout)

    def test_the_tree_itself_keeps_the_layering(self):
        result = subprocess.run([sys.executable, str(CHECK)], capture_output=True, text=True,
                                check=False)
        self.assertEqual(result.returncode, 0, result.stdout)


if __name__ == "__main__":
    unittest.main()
