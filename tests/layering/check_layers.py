#!/usr/bin/env python3
"""Checks the floors of the source tree: check_layers.py [root] [floors-file].

Fails (exit 1, one line per fault) when a file includes a folder on a higher
floor or another folder of its own floor, when a file outside the windows
(not *_ui.*) includes <wx/...> or a *_ui.h header, when a folder's
tb_folder(... DEPENDS ...) names a folder that is not below it or leaves out
one it includes, or when a folder with sources has no floor."""

import os
import re
import sys

SOURCE = re.compile(r"\.(h|hpp|cpp|c|inc)$")
QUOTED = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
ANGLED = re.compile(r"^\s*#\s*include\s+<([^>]+)>", re.M)
DEPENDS = re.compile(r"tb_folder\(\s*(\S+)((?:\s+[^)\s]+)*)\s*\)", re.S)
# Folders that are not floors of the program.
NOT_FLOORS = {"tests", "bench", "build", "docs", "cmake", "scripts", "dist"}


def read_floors(path):
    floors = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            if not line:
                continue
            floor, folder = line.split()
            floors[folder] = int(floor)
    return floors


def top(path):
    """The floor folder of a path relative to the root: "player/x.h" -> "player"."""
    return path.split("/", 1)[0]


def unit(path):
    """The library folder: platform layers are folders of their own."""
    parts = path.split("/")
    if parts[0] == "platform" and len(parts) > 2:
        return "platform/" + parts[1]
    return parts[0]


def is_ui(path):
    return re.search(r"_ui\.(h|hpp|cpp|c)$", path) is not None


def may_use_windows(path):
    # The program's entry starts the toolkit; it is built into the executable,
    # not into a logic library.
    return is_ui(path) or path.endswith("/main.cpp")


def check(root, floors):
    faults = []
    used = {}  # library folder -> library folders its files include
    for dirpath, dirnames, filenames in os.walk(root):
        rel_dir = os.path.relpath(dirpath, root).replace(os.sep, "/")
        if rel_dir == ".":
            dirnames[:] = [d for d in dirnames if not d.startswith(".") and d not in NOT_FLOORS
                           and not d.startswith("build")]
            continue
        for name in sorted(filenames):
            if not SOURCE.search(name):
                continue
            rel = rel_dir + "/" + name
            here = top(rel)
            if here not in floors:
                faults.append(f"{rel}: folder {here}/ has no floor in the floor table")
                continue
            with open(os.path.join(dirpath, name), encoding="utf-8", errors="replace") as f:
                text = f.read()
            if not may_use_windows(rel):
                for inc in QUOTED.findall(text):
                    if is_ui(inc):
                        faults.append(f"{rel}: a logic file includes the window header {inc}")
                for inc in ANGLED.findall(text):
                    if inc.startswith("wx/"):
                        faults.append(f"{rel}: a logic file includes <{inc}>")
            for inc in QUOTED.findall(text):
                if "/" not in inc:
                    continue  # beside the file
                there = top(inc)
                if there == here:
                    if unit(inc) != unit(rel):
                        used.setdefault(unit(rel), set()).add(unit(inc))
                    continue
                if there not in floors:
                    faults.append(f"{rel}: includes {inc}, which is outside the floors")
                    continue
                if floors[there] > floors[here]:
                    faults.append(f"{rel}: includes {inc} from a higher floor ({there} {floors[there]} > {here} {floors[here]})")
                elif floors[there] == floors[here]:
                    faults.append(f"{rel}: includes {inc} from its own floor ({there} beside {here})")
                else:
                    used.setdefault(unit(rel), set()).add(unit(inc))
    faults += check_depends(root, floors, used)
    return faults


def check_depends(root, floors, used):
    faults = []
    declared = {}
    for folder in used.keys() | {u for deps in used.values() for u in deps}:
        lists = os.path.join(root, folder, "CMakeLists.txt")
        if not os.path.exists(lists):
            continue
        with open(lists, encoding="utf-8") as f:
            m = DEPENDS.search(f.read())
        if not m:
            continue
        words = m.group(2).split()
        declared[folder] = set(words[1:]) if words[:1] == ["DEPENDS"] else set()
    for folder, deps in sorted(declared.items()):
        for dep in sorted(deps):
            if top(dep) not in floors:
                faults.append(f"{folder}/CMakeLists.txt: DEPENDS {dep}, which has no floor")
            elif top(dep) != top(folder) and floors[top(dep)] >= floors[top(folder)]:
                faults.append(f"{folder}/CMakeLists.txt: DEPENDS {dep}, which is not on a lower floor")
        for dep in sorted(used.get(folder, set()) - deps):
            faults.append(f"{folder}/CMakeLists.txt: its files include {dep}/ but DEPENDS does not name it")
    return faults


def main(argv):
    here = os.path.dirname(os.path.abspath(__file__))
    root = argv[1] if len(argv) > 1 else os.path.join(here, "..", "..")
    floors_file = argv[2] if len(argv) > 2 else os.path.join(here, "floors.txt")
    faults = check(root, read_floors(floors_file))
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
