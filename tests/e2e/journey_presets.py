#!/usr/bin/python3
"""Settings chosen in the panels are kept as Last Used: WebP and Auto - Eco 1 survive a restart.

Usage: journey_presets.py VESK_GUI
"""

import vesk_e2e as e2e


def journey():
    with e2e.Session(e2e.binary_from_args()) as s:
        s.launch()
        fmt, mode = e2e.labelled_combo(s, "Format"), e2e.labelled_combo(s, "Mode")
        if e2e.combo_text(fmt) != "Optimal" or e2e.combo_text(mode) != "Auto - Standard":
            raise e2e.Failure(f"the first start shows {e2e.combo_text(fmt)!r} / {e2e.combo_text(mode)!r}")
        e2e.choose(s, fmt, "WebP")
        e2e.choose(s, mode, "Auto - Eco 1")
        e2e.wait_for(lambda: s.find("ROLE_PUSH_BUTTON", "Preset: Last Used"), 10, "the preset button to say Last Used")
        s.quit_with_sigterm()

        # The same preferences, a new process.
        s.launch()
        fmt, mode = e2e.labelled_combo(s, "Format"), e2e.labelled_combo(s, "Mode")
        kept = (e2e.combo_text(fmt), e2e.combo_text(mode))
        if kept != ("WebP", "Auto - Eco 1"):
            raise e2e.Failure(f"after a restart the panels show {kept}, expected ('WebP', 'Auto - Eco 1')")
        s.wait_find("ROLE_PUSH_BUTTON", "Preset: Last Used")
        s.quit_with_sigterm()


if __name__ == "__main__":
    e2e.run(journey)
