#!/usr/bin/python3
"""Add images opens Qt's own file dialog; cancelling it changes nothing.

Usage: journey_add_cancel.py VESK_GUI
"""

import vesk_e2e as e2e

# GTK's dialog starts slowly on a busy machine.
FIRST_DIALOG_S = 30


def cancel_once(env):
    with e2e.Session(e2e.binary_from_args(), env=env) as s:
        s.launch()
        table = s.wait_find("ROLE_TABLE")
        main = e2e.wait_for(s.visible_windows, 10, "the main window on the display")

        s.press_when_enabled("ROLE_PUSH_BUTTON", "Add images", opens_modal=True)
        try:
            dialogs = e2e.wait_for(lambda: s.visible_windows() - main, FIRST_DIALOG_S, "a file dialog")
        except e2e.Failure:
            if not s.app_proc.alive():
                raise e2e.Failure(f"vesk-gui exited with {s.app_proc.popen.returncode} on Add images") from None
            raise

        s.key("Escape", window=sorted(dialogs)[0])
        e2e.wait_for(lambda: s.visible_windows() == main, 10, "the file dialog to close on Escape")
        if not s.responsive():
            raise e2e.Failure("the program stopped answering after the dialog closed")
        rows, _ = e2e.table_size(table)
        if rows:
            raise e2e.Failure(f"the list has {rows} rows after a cancelled dialog")

        s.quit_with_sigterm()


def journey():
    cancel_once({})


if __name__ == "__main__":
    e2e.run(journey)
