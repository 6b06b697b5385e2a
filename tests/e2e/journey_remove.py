#!/usr/bin/python3
"""Remove takes the selected row off the list and Clear empties it; neither touches the files.

Usage: journey_remove.py VESK_GUI
"""

import os

import vesk_e2e as e2e

IMAGES = (
    "alpha-semi-plum-blossom-128x128.png",
    "photo-progressive-cat-320x240.jpg",
    "webp-lossy-photo-128x128.webp",
)
NAME_COL = 0


def names(table):
    return sorted(r[NAME_COL] for r in e2e.table_rows(table))


def journey():
    with e2e.Session(e2e.binary_from_args()) as s:
        folder = s.path("images")
        e2e.copy_corpus(folder, IMAGES)
        s.launch("--folder", folder)
        table = s.wait_find("ROLE_TABLE")
        s.wait_listing(table)
        e2e.wait_for(lambda: names(table) == sorted(IMAGES), 20, f"the list to show {sorted(IMAGES)}")

        gone = IMAGES[1]
        e2e.select_row(table, [r[NAME_COL] for r in e2e.table_rows(table)].index(gone))
        s.press_when_enabled("ROLE_PUSH_BUTTON", "Remove")
        left = sorted(n for n in IMAGES if n != gone)
        e2e.wait_for(lambda: names(table) == left, 10, f"the list to show {left} after Remove")

        s.press_when_enabled("ROLE_PUSH_BUTTON", "Clear")
        e2e.wait_for(lambda: e2e.table_size(table)[0] == 0, 10, "an empty list after Clear")

        kept = sorted(os.listdir(folder))
        if kept != sorted(IMAGES):
            raise e2e.Failure(f"the folder holds {kept} after Remove and Clear, expected {sorted(IMAGES)}")


if __name__ == "__main__":
    e2e.run(journey)
