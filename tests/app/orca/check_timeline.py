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
    heard_app = [l for l in speaking if kind(l)[0] == "HEARD<app"]
    if not heard_app:
        faults.append("the program said nothing for the key 0")
    elif not all("[CUT" in l for l in heard_app):
        faults.append("the program's sentence was not stopped by the next key: " + heard_app[0])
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

    if not any("program ended, rc=0" in l for l in lines):
        faults.append("the program did not end with code 0")

    for f in faults:
        print("FAULT: " + f)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
