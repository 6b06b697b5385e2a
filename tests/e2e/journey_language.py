#!/usr/bin/python3
"""German chosen in the settings dialog renames the window's controls at once (the Optimize button's
accessible name among them), keeping the file list and its selection.

Usage: journey_language.py VESK_GUI
"""

import vesk_e2e as e2e

IMAGES = (
    "photo-progressive-cat-320x240.jpg",
    "webp-lossy-photo-128x128.webp",
    "graphic-gif-cramps-159x203.gif",
)
NAME_COL = 0


def journey():
    with e2e.Session(e2e.binary_from_args()) as s:
        folder = s.path("images")
        e2e.copy_corpus(folder, IMAGES)
        s.launch("--folder", folder)
        table = s.wait_find("ROLE_TABLE")
        s.wait_listing(table, 10)
        e2e.wait_for(lambda: e2e.table_size(table)[0] == len(IMAGES), 20, "every image listed")
        names = [r[NAME_COL] for r in e2e.table_rows(table)]
        e2e.select_row(table, 1)
        s.wait_find("ROLE_PUSH_BUTTON", "Optimize")

        main = e2e.wait_for(s.visible_windows, 10, "the main window on the display")
        e2e.press(s.wait_find("ROLE_PUSH_BUTTON", "Settings"), opens_modal=True)
        e2e.wait_for(lambda: s.visible_windows() - main, 10, "the settings dialog")
        e2e.choose(s, e2e.labelled_combo(s, "Language:", root=s.app), "Deutsch")
        # At once, with the dialog still open.
        s.wait_find("ROLE_PUSH_BUTTON", "Optimieren")
        e2e.press(s.wait_find("ROLE_PUSH_BUTTON", "Schließen", root=s.app))
        e2e.wait_for(lambda: s.visible_windows() == main, 10, "the dialog to close")

        kept = [r[NAME_COL] for r in e2e.table_rows(table)]
        if kept != names:
            raise e2e.Failure(f"the file list changed with the language: {names} -> {kept}")
        selected = list(table.queryTable().getSelectedRows())
        if selected != [1]:
            raise e2e.Failure(f"the selection changed with the language: rows {selected}, expected [1]")
        if s.find("ROLE_PUSH_BUTTON", "Optimize"):
            raise e2e.Failure("an English Optimize button is still there")
        s.quit_with_sigterm()


if __name__ == "__main__":
    e2e.run(journey)
