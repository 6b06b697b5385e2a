#!/usr/bin/python3
"""Optimize a folder from the window: every row finishes, the summary counts them, and each output on disk
decodes and looks like its original.

Usage: journey_batch.py VESK_GUI
"""

import os
import subprocess

import vesk_e2e as e2e

IMAGES = (
    "alpha-semi-plum-blossom-128x128.png",
    "photo-progressive-cat-320x240.jpg",
    "webp-lossy-photo-128x128.webp",
)
STATUS_COL = 3
# The Standard preset's band starts far above this; a broken output scores far below.
LOOKS_ALIKE = 50.0


def journey():
    binary = e2e.binary_from_args()
    cli = os.path.join(os.path.dirname(binary), "vesk")
    with e2e.Session(binary) as s:
        folder = s.path("images")
        e2e.copy_corpus(folder, IMAGES)
        s.launch("--folder", folder)
        table = s.wait_find("ROLE_TABLE")
        s.wait_listing(table)
        e2e.wait_for(lambda: e2e.table_size(table)[0] == len(IMAGES), 20, "every image listed")
        main = e2e.wait_for(s.visible_windows, 10, "the main window on the display")

        e2e.press(s.wait_find("ROLE_RADIO_BUTTON", "Original folder"))
        s.press_when_enabled("ROLE_PUSH_BUTTON", "Optimize", opens_modal=True)
        summary = sorted(e2e.wait_for(lambda: s.visible_windows() - main, 90, "the summary dialog"))[0]
        counts = f"{len(IMAGES)} / {len(IMAGES)}"
        e2e.wait_for(lambda: e2e.find(s.app, "ROLE_LABEL", counts), 10, f"the summary to count {counts}")
        s.key("Return", window=summary)
        e2e.wait_for(lambda: s.visible_windows() == main, 10, "the summary to close")

        statuses = sorted({row[STATUS_COL] for row in e2e.table_rows(table)})
        if statuses != ["Done"]:
            raise e2e.Failure(f"rows ended as {statuses}, expected all Done")

        originals = {os.path.splitext(n)[0]: n for n in IMAGES}
        outputs = sorted(set(os.listdir(folder)) - set(IMAGES))
        if len(outputs) != len(IMAGES):
            raise e2e.Failure(f"the folder holds {sorted(os.listdir(folder))}: expected one output per image")
        for out in outputs:
            stem = next((k for k in originals if out.startswith(k)), None)
            if stem is None:
                raise e2e.Failure(f"output {out} belongs to no original")
            done = subprocess.run(
                [cli, "score", os.path.join(folder, originals[stem]), os.path.join(folder, out)],
                capture_output=True, text=True, timeout=60, check=False,
            )
            if done.returncode != 0:
                raise e2e.Failure(f"{out} does not decode: {done.stderr.strip()}")
            score = float(done.stdout.split()[0])
            if score < LOOKS_ALIKE:
                raise e2e.Failure(f"{out} scores {score} against its original")
        s.quit_with_sigterm()


if __name__ == "__main__":
    e2e.run(journey)
