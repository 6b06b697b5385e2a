#!/usr/bin/python3
"""The dark theme chosen in the settings dialog darkens the window at once and is kept after a restart.

Usage: journey_theme.py VESK_GUI
"""

import re
import subprocess

import vesk_e2e as e2e


def mean_grey(s):
    """The main window's average grey level (0-255), from a screenshot of it."""
    done = subprocess.run(
        ["import", "-window", s.window_id(), "-colorspace", "Gray", "-resize", "1x1!", "-depth", "8", "txt:-"],
        env=s.env,
        capture_output=True,
        text=True,
        timeout=20,
        check=False,
    )
    match = re.search(r"^0,0:\s*\((\d+(?:\.\d+)?)", done.stdout, re.M)
    if not match:
        raise e2e.Failure(f"no screenshot of the window: {done.stderr.strip() or done.stdout.strip()}")
    return float(match.group(1))


def journey():
    with e2e.Session(e2e.binary_from_args()) as s:
        s.launch()
        main = e2e.wait_for(s.visible_windows, 10, "the main window on the display")
        light = e2e.wait_stable(lambda: round(mean_grey(s)), 1.0, 15, "the window to settle")
        if light < 150:
            raise e2e.Failure(f"the first start is not light: mean grey {light}")

        e2e.press(s.wait_find("ROLE_PUSH_BUTTON", "Settings"), opens_modal=True)
        e2e.wait_for(lambda: s.visible_windows() - main, 10, "the settings dialog")
        theme = e2e.labelled_combo(s, "Theme:", root=s.app)
        e2e.choose(s, theme, "Fusion Dark")
        e2e.wait_for(lambda: mean_grey(s) < 110, 10, "the window to turn dark")
        e2e.press(s.wait_find("ROLE_PUSH_BUTTON", "Close", root=s.app))
        e2e.wait_for(lambda: s.visible_windows() == main, 10, "the dialog to close")
        s.quit_with_sigterm()

        # The same preferences, a new process.
        s.launch()
        e2e.wait_for(s.visible_windows, 10, "the main window on the display")
        dark = e2e.wait_stable(lambda: round(mean_grey(s)), 1.0, 15, "the window to settle")
        if dark >= 110:
            raise e2e.Failure(f"after a restart the window is not dark: mean grey {dark}")
        s.quit_with_sigterm()


if __name__ == "__main__":
    e2e.run(journey)
