#!/usr/bin/python3
"""Add images under the GTK theme opens the native file dialog; cancelling it changes nothing.

The native dialog brings the system's GLib into the process beside the
imaging library's own: the program must survive opening and closing it.

Usage: journey_add_cancel_gtk.py VESK_GUI
"""

import vesk_e2e as e2e
from journey_add_cancel import cancel_once


def journey():
    cancel_once({"QT_QPA_PLATFORMTHEME": "gtk3"})


if __name__ == "__main__":
    e2e.run(journey)
