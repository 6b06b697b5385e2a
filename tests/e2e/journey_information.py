#!/usr/bin/python3
"""The information dialog of a compared photo reads a visual similarity between 0 and 100, the differences view
turns on, and Save writes the optimized result under a new name.

Usage: journey_information.py VESK_GUI
"""

import os
import re

import journey_compare
import vesk_e2e as e2e

IMAGE = "photo-fox-1204x800.jpg"
SCORE = re.compile(r"^(100|\d{1,2}\.\d / 100)$")
VISUAL_ROW, OPTIMIZED_COL = 2, 2


def journey():
    with e2e.Session(e2e.binary_from_args()) as s:
        _, folder = journey_compare.open_compare(s, IMAGE)
        main = e2e.wait_for(s.visible_windows, 10, "the main window on the display")

        e2e.press(s.wait_find("ROLE_PUSH_BUTTON", "Image information"), opens_modal=True)
        dialog = sorted(e2e.wait_for(lambda: s.visible_windows() - main, 10, "the information dialog"))[0]
        info = e2e.wait_for(
            lambda: next((t for t in e2e.find_all(s.app, "ROLE_TABLE") if e2e.table_size(t)[0] == 13), None),
            10,
            "the information table",
        )
        similarity = e2e.wait_for(
            lambda: (lambda v: v if SCORE.match(v or "") else None)(e2e.table_rows(info)[VISUAL_ROW][OPTIMIZED_COL]),
            60,
            "a visual similarity",
        )
        value = 100.0 if similarity == "100" else float(similarity.split()[0])
        if not 0 < value <= 100:
            raise e2e.Failure(f"similarity {similarity!r} is out of range")
        print(f"visual similarity: {similarity}")
        s.key("Escape", window=dialog)
        e2e.wait_for(lambda: s.visible_windows() == main, 10, "the dialog to close")

        toggle = s.wait_find("ROLE_CHECK_BOX", "Differences")
        e2e.press(toggle)
        e2e.wait_for(lambda: toggle.getState().contains(e2e._role("STATE_CHECKED")), 10, "the differences view on")
        e2e.press(toggle)
        e2e.wait_for(lambda: not toggle.getState().contains(e2e._role("STATE_CHECKED")), 10, "the sides back")

        before = set(os.listdir(folder))
        e2e.press(s.wait_find("ROLE_PUSH_BUTTON", "Save"), opens_modal=True)
        save = sorted(e2e.wait_for(lambda: s.visible_windows() - main, 10, "the save dialog"))[0]
        target = os.path.join(folder, "saved-by-journey.webp")
        s.key("ctrl+a", window=save)
        s.type_text(target, window=save)
        s.key("Return", window=save)
        e2e.wait_for(lambda: os.path.exists(target), 10, f"{target} to be written")
        added = set(os.listdir(folder)) - before
        if added != {"saved-by-journey.webp"}:
            raise e2e.Failure(f"the folder gained {sorted(added)}")
        if os.path.getsize(target) == 0:
            raise e2e.Failure("the saved file is empty")
        s.quit_with_sigterm()


if __name__ == "__main__":
    e2e.run(journey)
