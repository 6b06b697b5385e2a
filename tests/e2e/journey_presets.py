#!/usr/bin/python3
"""Settings chosen in the panels are kept as Last Used: WebP and Auto - Eco 1 survive a restart.

Usage: journey_presets.py VESK_GUI
"""

import vesk_e2e as e2e


def combo_text(combo):
    """The entry a combo box shows: Qt gives it as the combo box's name."""
    return combo.name


def labelled(s, label):
    """The combo box a label names (its buddy): found by the labelled-by relation."""

    def look():
        for node in e2e.find_all(s.frame, "ROLE_COMBO_BOX"):
            for relation in node.getRelationSet():
                if relation.getRelationType() != e2e._atspi().RELATION_LABELLED_BY:
                    continue
                if any(relation.getTarget(i).name == label for i in range(relation.getNTargets())):
                    return node
        return None

    return e2e.wait_for(look, 10, f"the combo box labelled {label!r}")


def choose(s, combo, text):
    """Opens the combo box's list through its accessibility action, then types the entry (Qt's keyboard
    search) and confirms it, as a keyboard user would."""
    main = e2e.wait_for(s.visible_windows, 10, "the main window on the display")
    action = combo.queryAction()
    names = [action.getName(i) for i in range(action.nActions)]
    if "ShowMenu" not in names:
        raise e2e.Failure(f"the combo box showing {combo.name!r} cannot open its list (actions {names})")
    action.doAction(names.index("ShowMenu"))
    popup = sorted(e2e.wait_for(lambda: s.visible_windows() - main, 10, "the combo box's list"))[0]
    s.type_text(text, window=popup)
    s.key("Return", window=popup)
    e2e.wait_for(lambda: combo_text(combo) == text, 10, f"the combo box to show {text!r}")


def journey():
    with e2e.Session(e2e.binary_from_args()) as s:
        s.launch()
        fmt, mode = labelled(s, "Format"), labelled(s, "Mode")
        if combo_text(fmt) != "Optimal" or combo_text(mode) != "Auto - Standard":
            raise e2e.Failure(f"the first start shows {combo_text(fmt)!r} / {combo_text(mode)!r}")
        choose(s, fmt, "WebP")
        choose(s, mode, "Auto - Eco 1")
        e2e.wait_for(lambda: s.find("ROLE_PUSH_BUTTON", "Preset: Last Used"), 10, "the preset button to say Last Used")
        s.quit_with_sigterm()

        # The same preferences, a new process.
        s.launch()
        fmt, mode = labelled(s, "Format"), labelled(s, "Mode")
        kept = (combo_text(fmt), combo_text(mode))
        if kept != ("WebP", "Auto - Eco 1"):
            raise e2e.Failure(f"after a restart the panels show {kept}, expected ('WebP', 'Auto - Eco 1')")
        s.wait_find("ROLE_PUSH_BUTTON", "Preset: Last Used")
        s.quit_with_sigterm()


if __name__ == "__main__":
    e2e.run(journey)
