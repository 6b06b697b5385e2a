#!/usr/bin/python3
"""Compare a corpus photo: the optimized side arrives with its size in the info bar, and choosing another
format makes a new preview whose size replaces it.

Usage: journey_compare.py VESK_GUI
"""

import re

import vesk_e2e as e2e

IMAGE = "photo-fox-1204x800.jpg"
SIZE = re.compile(r"^\d+(\.\d+)? (B|KB|MB)$")


def showing(node):
    try:
        return node.getState().contains(e2e._role("STATE_SHOWING"))
    except Exception:
        return False


def optimized_size(s):
    """The size badge after the "Optimized" label in the compare bar, or None while none shows."""
    labels = [n for n in e2e.find_all(s.frame, "ROLE_LABEL") if showing(n)]
    names = [n.name for n in labels]
    if "Optimized" not in names:
        return None
    after = names[names.index("Optimized") + 1 :]
    return next((n for n in after if SIZE.match(n or "")), None)


def open_compare(s, image):
    """Starts the program on a folder holding a copy of the corpus image, compares it and waits for the
    optimized side's size; returns that size and the image's folder."""
    folder = s.path("images")
    e2e.copy_corpus(folder, (image,))
    s.launch("--folder", folder)
    table = s.wait_find("ROLE_TABLE")
    s.wait_listing(table)
    e2e.wait_for(lambda: e2e.table_size(table)[0] == 1, 20, "the image listed")
    e2e.select_row(table, 0)
    s.press_when_enabled("ROLE_PUSH_BUTTON", "Compare & Preview")
    return e2e.wait_for(lambda: optimized_size(s), 90, "the optimized side's size"), folder


def journey():
    with e2e.Session(e2e.binary_from_args()) as s:
        first, _ = open_compare(s, IMAGE)
        if not e2e.find(s.frame, "ROLE_LABEL", "JPEG"):
            raise e2e.Failure("the original's format badge does not say JPEG")
        print(f"optimized as Optimal: {first}")

        fmt = e2e.labelled_combo(s, "Format")
        e2e.choose(s, fmt, "PNG")
        second = e2e.wait_for(
            lambda: (lambda now: now if now and now != first else None)(optimized_size(s)), 90, "a new size for PNG"
        )
        print(f"optimized as PNG: {second}")
        e2e.press(s.wait_find("ROLE_PUSH_BUTTON", "Back"))
        e2e.wait_for(lambda: optimized_size(s) is None, 10, "the list back in place of the compare view")
        s.quit_with_sigterm()


if __name__ == "__main__":
    e2e.run(journey)
