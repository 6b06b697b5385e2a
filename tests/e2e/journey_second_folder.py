#!/usr/bin/python3
"""A second folder joins the list through "Add folder…" (from the keyboard) and its folder dialog.

Usage: journey_second_folder.py VESK_GUI
"""

import vesk_e2e as e2e

FIRST = ("alpha-semi-plum-blossom-128x128.png", "photo-progressive-cat-320x240.jpg")
SECOND = ("webp-lossy-photo-128x128.webp", "anim-gif-cogs-85x77.gif")
NAME_COL = 0


def names(table):
    return sorted(r[NAME_COL] for r in e2e.table_rows(table))


def journey():
    with e2e.Session(e2e.binary_from_args()) as s:
        first, second = s.path("first"), s.path("second")
        e2e.copy_corpus(first, FIRST)
        e2e.copy_corpus(second, SECOND)
        s.launch("--folder", first)
        table = s.wait_find("ROLE_TABLE")
        s.wait_listing(table)
        e2e.wait_for(lambda: names(table) == sorted(FIRST), 20, f"the list to show {sorted(FIRST)}")
        main = e2e.wait_for(s.visible_windows, 10, "the main window on the display")

        # Add folder…, from the keyboard (the tool bar's buttons take no focus).
        s.key("ctrl+shift+o")
        dialogs = e2e.wait_for(lambda: s.visible_windows() - main, 10, "the folder dialog")
        dialog = sorted(dialogs)[0]
        s.key("ctrl+a", window=dialog)
        s.type_text(second, window=dialog)
        s.key("Return", window=dialog)
        e2e.wait_for(lambda: s.visible_windows() == main, 10, "the folder dialog to close")

        both = sorted(FIRST + SECOND)
        e2e.wait_for(lambda: names(table) == both, 20, f"the list to show {both}")
        s.quit_with_sigterm()


if __name__ == "__main__":
    e2e.run(journey)
