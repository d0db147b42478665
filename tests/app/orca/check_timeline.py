# Reads the harness's timeline of scenario.sh and checks what Orca and the
# program said, step by step. Exit 0 when everything holds.
import re
import sys


def steps(lines):
    out = {}
    name = None
    for line in lines:
        m = re.match(r"\S+ STEP\s+==== (.*)$", line)
        if m:
            name = m.group(1)
            out[name] = []
        elif name is not None:
            out[name].append(line)
    return out


def kind(line):
    parts = line.split(None, 2)
    return (parts[1], parts[2] if len(parts) > 2 else "") if len(parts) >= 2 else ("", "")


def after(lines, predicate):
    """The lines after the first one for which predicate holds."""
    for i, line in enumerate(lines):
        if predicate(line):
            return lines[i + 1:]
    return []


def presses(lines):
    """(key, what the scenario expected of it, the lines until the next
    expectation) for each key of a step."""
    out = []
    expected = ""
    for line in lines:
        k, text = kind(line)
        if k == "EXPECT":
            expected = text
        elif k == "KEY":
            out.append((text, expected, []))
        elif out:
            out[-1][2].append(line)
    return out


# Orca's echo of the key itself, said before what the key brings.
ECHOES = ("tab", "left shift", "left control", "escape")


def fields_read_by_label(lines, where):
    """After each Tab, the first thing Orca says of the new control is its
    label: a field read as its bare value ("1000 selected") is the fault."""
    faults = []
    for key, expected, after_key in presses(lines):
        if key not in ("Tab", "shift+Tab"):
            continue
        words = [kind(l)[1].strip() for l in after_key if kind(l)[0] == "ORCA"]
        words = [w for w in words if w and w not in ECHOES]
        if not words or not any(a in words[0] for a in expected.split("\\|")):
            faults.append("%s: '%s' was not what Orca said first after %s: %s" % (where, expected, key, words[:2]))
    return faults


def main(path):
    lines = open(path, encoding="utf-8", errors="replace").read().splitlines()
    s = steps(lines)
    faults = []

    menus = s.get("F10 walks the menus", [])
    if not any(kind(l) == ("ORCA", "File menu.") for l in menus):
        faults.append("F10: Orca never said the File menu")
    down = after(menus, lambda l: kind(l) == ("KEY", "Down"))
    if not any(kind(l)[0] == "ORCA" and kind(l)[1].startswith("Open...") for l in down):
        faults.append("F10, Down: Orca never said Open...")
    if any(kind(l)[0] == "APP" and "Volume" in kind(l)[1] for l in menus):
        faults.append("F10: a key in the menus reached the player (volume)")

    speaking = s.get("a key while the program speaks", [])
    heard_app = [l for l in speaking if kind(l)[0] == "HEARD<app" and "Filename" in kind(l)[1]]
    if not heard_app:
        faults.append("the program's answer to the key 0 was never heard")
    elif "[CUT after 0.0 s" in heard_app[0]:
        faults.append("the program's answer was cut as it began: " + heard_app[0])
    menu_keys = after(speaking, lambda l: kind(l) == ("KEY", "alt+f"))
    if not any(kind(l)[0] == "HEARD<orca" for l in menu_keys):
        faults.append("Orca was not heard after Alt+F while the program spoke")
    if not any(kind(l) == ("ORCA", "File menu.") for l in menu_keys):
        faults.append("Alt+F: Orca never said the File menu")

    box = s.get("a message box", [])
    if not any(kind(l)[0] == "ORCA" and re.search(r"(alert|dialog) Loaded Plugins", kind(l)[1]) for l in box):
        faults.append("the message box was not announced by its caption")

    track = s.get("next track", [])
    if not any(kind(l)[0] == "ORCA" and "River Song" in kind(l)[1] for l in track):
        faults.append("the new track's title was not read")
    if any(kind(l)[0] == "APP" and "River Song" in kind(l)[1] for l in track):
        faults.append("the track change was announced twice (the program and the window title)")

    # Both answers heard, the first not cut by the second (the second is cut
    # by the next step's key once heard).
    pair = s.get("two answering keys close together", [])
    for answer in ("Test Artist - ", "Artist: Test Artist"):
        heard = [l for l in pair if kind(l)[0] == "HEARD<app" and answer in kind(l)[1]]
        if not heard:
            faults.append("two keys close together: the answer '%s' was never heard" % answer)
        elif answer == "Test Artist - " and "[CUT after 0.0 s" in heard[0]:
            faults.append("two keys close together: the first answer was cut as it began: " + heard[0])

    faults += fields_read_by_label(s.get("Options Advanced fields", []), "Options Advanced")
    faults += fields_read_by_label(s.get("Options fields of the other pages", []), "Options pages")
    faults += fields_read_by_label(s.get("Add Scheduled Event fields", []), "Add Scheduled Event")
    for line in s.get("Add Scheduled Event fields", []):
        if kind(line)[0] == "ORCA" and kind(line)[1].startswith("Add Scheduled Event dialog") \
                and kind(line)[1].strip() != "Add Scheduled Event dialog.":
            faults.append("a loose note was read as the dialog's description: " + kind(line)[1])
    hints = s.get("hints and the fields they explain", [])
    for key, expected, after_key in presses(hints):
        words = [kind(l)[1].strip() for l in after_key if kind(l)[0] == "ORCA"]
        words = [w for w in words if w and w not in ECHOES]
        if key == "Tab" and expected.endswith("push button") and words and not words[0].startswith(expected):
            faults.append("hints: a hint was read with the button after it: %s" % words[0])
        if key == "Tab" and expected.endswith("push button") and any("=" in w for w in words):
            faults.append("hints: a list's key hint was read with the button after it: %s" % words)
    for hint in ("Enter = play, Delete = remove", "Delete = unsubscribe", "stream.example.com", "Leave blank"):
        if not any(kind(l)[0] == "ORCA" and hint in kind(l)[1] for l in hints):
            faults.append("hints: '%s' was never read with its field" % hint)
    named = s.get("named places", [])
    if not any(kind(l)[0] == "ORCA" and kind(l)[1].startswith("Effect presets menu") for l in named):
        faults.append("the presets popup was not announced by its name")
    if not any(kind(l)[0] == "HEARD<app" and "List is empty" in kind(l)[1] for l in named):
        faults.append("Down in the empty Song History was not answered")
    chooser = after(named, lambda l: kind(l) == ("KEY", "ctrl+o"))
    if not any((kind(l)[0] == "HEARD<app" and kind(l)[1].startswith("Open")) or
               (kind(l)[0] == "ORCA" and kind(l)[1].startswith("Open ")) for l in chooser):
        faults.append("the file chooser's name was never said")
    for where in ("F1 with no HTML program", "F1 with a terminal HTML program"):
        manual = s.get(where, [])
        if not any(kind(l)[0] == "HEARD<app" and "Opening the manual" in kind(l)[1] for l in manual):
            faults.append("%s: 'Opening the manual' was not heard" % where)
        if not any(kind(l)[0] == "ORCA" and "Manual dialog" in kind(l)[1] for l in manual):
            faults.append("%s: the manual did not show in the program's text viewer" % where)
    for where in ("Options pages by Ctrl+Tab", "Options fields of the other pages", "Internet Radio and Podcasts pages"):
        for key, expected, after_key in presses(s.get(where, [])):
            if key not in ("ctrl+Tab", "ctrl+shift+Tab", "ctrl+Next", "ctrl+Prior"):
                continue
            words = [kind(l)[1] for l in after_key if kind(l)[0] == "ORCA"]
            if not any(w.endswith("page tab.") and expected in w for w in words):
                faults.append("%s: %s did not turn to the %s: %s" % (where, key, expected, words))

    if not any("program ended, rc=0" in l for l in lines):
        faults.append("the program did not end with code 0")

    for f in faults:
        print("FAULT: " + f)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
