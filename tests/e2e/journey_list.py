#!/usr/bin/python3
"""A folder named at launch fills the file list with its images, and only its images.

Usage: journey_list.py VESK_GUI
"""

import os

import vesk_e2e as e2e

# Small files of five formats, so listing them is quick.
IMAGES = (
    "alpha-semi-plum-blossom-128x128.png",
    "photo-progressive-cat-320x240.jpg",
    "webp-lossy-photo-128x128.webp",
    "avif-alpha-plum-blossom-128x128.avif",
    "graphic-gif-cramps-159x203.gif",
)
NAME_COL, SIZE_COL = 0, 2
FIRST_ROW_S = 10


def journey():
    with e2e.Session(e2e.binary_from_args()) as s:
        folder = s.path("images")
        e2e.copy_corpus(folder, IMAGES)
        # Image names on things that are not regular files: opening the FIFO would block.
        os.mkfifo(os.path.join(folder, "pipe.jpg"))
        os.mkdir(os.path.join(folder, "folder.png"))
        s.launch("--folder", folder)
        table = s.wait_find("ROLE_TABLE")
        s.wait_listing(table, FIRST_ROW_S)

        # Rows may arrive one by one, and sizes after their rows.
        e2e.wait_stable(lambda: e2e.table_size(table)[0], 1.0, 20, "the row count to settle")

        def sized_rows():
            rows = e2e.table_rows(table)
            return rows if all(r[SIZE_COL].strip() for r in rows) else None

        rows = e2e.wait_for(sized_rows, 10, "a size in every row")
        names = [r[NAME_COL] for r in rows]
        extra = sorted(set(names) - set(IMAGES))
        missing = sorted(set(IMAGES) - set(names))
        if extra or missing or len(names) != len(IMAGES):
            raise e2e.Failure(f"listed {sorted(names)}; not expected: {extra}; missing: {missing}")


if __name__ == "__main__":
    e2e.run(journey)
