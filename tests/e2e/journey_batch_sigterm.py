#!/usr/bin/python3
"""SIGTERM while a batch writes beside the originals: the program cancels it, lets the items in progress finish,
exits with 0 and leaves no temporary file, no half-written output and every original untouched.

Usage: journey_batch_sigterm.py VESK_GUI
"""

import hashlib
import os
import shutil
import subprocess

import vesk_e2e as e2e

SOURCE = "photo-fox-1204x800.jpg"
COPIES = 16
STATUS_COL = 3


def digest(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def journey():
    binary = e2e.binary_from_args()
    cli = os.path.join(os.path.dirname(binary), "vesk")
    with e2e.Session(binary) as s:
        folder = s.path("images")
        e2e.copy_corpus(folder, (SOURCE,))
        stem = os.path.splitext(SOURCE)[0]
        names = [f"{stem}-{i:02d}.jpg" for i in range(COPIES)]
        for name in names:
            shutil.copyfile(os.path.join(folder, SOURCE), os.path.join(folder, name))
        os.remove(os.path.join(folder, SOURCE))
        want = digest(os.path.join(folder, names[0]))

        s.launch("--folder", folder)
        table = s.wait_find("ROLE_TABLE")
        s.wait_listing(table)
        e2e.wait_for(lambda: e2e.table_size(table)[0] == COPIES, 20, "every image listed")
        e2e.press(s.wait_find("ROLE_RADIO_BUTTON", "Original folder"))
        s.press_when_enabled("ROLE_PUSH_BUTTON", "Optimize")
        e2e.wait_for(lambda: "Done" in {row[STATUS_COL] for row in e2e.table_rows(table)}, 40, "a first row Done")
        statuses = [row[STATUS_COL] for row in e2e.table_rows(table)]
        s.quit_with_sigterm(timeout=30)
        print(f"signalled with {statuses.count('Done')} of {COPIES} rows Done")

        left = sorted(os.listdir(folder))
        leftovers = [n for n in left if ".vesk-tmp-" in n]
        if leftovers:
            raise e2e.Failure(f"temporary files left behind: {leftovers}")
        for name in names:
            if name not in left or digest(os.path.join(folder, name)) != want:
                raise e2e.Failure(f"original {name} missing or changed")
        outputs = [n for n in left if n not in names]
        if not outputs:
            raise e2e.Failure("no output at all: the items in progress did not finish")
        if len(outputs) >= COPIES:
            print("every item finished before the signal was handled")
        for out in outputs:
            source = next((n for n in names if out.startswith(os.path.splitext(n)[0])), None)
            if source is None:
                raise e2e.Failure(f"output {out} belongs to no original")
            done = subprocess.run(
                [cli, "score", os.path.join(folder, source), os.path.join(folder, out)],
                capture_output=True, text=True, timeout=60, check=False,
            )
            if done.returncode != 0:
                raise e2e.Failure(f"{out} is not a whole image: {done.stderr.strip()}")


if __name__ == "__main__":
    e2e.run(journey)
