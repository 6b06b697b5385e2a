#!/usr/bin/python3
"""The window opens whole and works with a screen reader, and SIGTERM ends the program cleanly.

Usage: journey_window.py VESK_GUI
"""

import vesk_e2e as e2e

TOOLBAR_BUTTONS = ("Add images", "Remove", "Clear")
FILE_COLUMNS = 6


def journey():
    with e2e.Session(e2e.binary_from_args()) as s:
        s.launch()
        unnamed = e2e.unnamed_controls(s.frame)
        if unnamed:
            raise e2e.Failure(f"{len(unnamed)} controls have no accessible name:\n  " + "\n  ".join(unnamed))

        for name in TOOLBAR_BUTTONS:
            if s.find("ROLE_PUSH_BUTTON", name) is None:
                raise e2e.Failure(f"no tool bar button {name!r}")

        tables = e2e.find_all(s.frame, "ROLE_TABLE")
        if len(tables) != 1:
            raise e2e.Failure(f"expected one file table, found {len(tables)}")
        rows, cols = e2e.table_size(tables[0])
        if cols != FILE_COLUMNS:
            raise e2e.Failure(f"the file table has {cols} columns, expected {FILE_COLUMNS}: {e2e.headers(tables[0])}")
        if rows != 0:
            raise e2e.Failure(f"the file table starts with {rows} rows, expected none")

        s.quit_with_sigterm()


if __name__ == "__main__":
    e2e.run(journey)
