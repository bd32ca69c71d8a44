#!/usr/bin/env python3
"""The floors of the house (docs/design.md, Layout): a file may include headers of its own
folder and of the floors below it, never of a floor above nor of another folder on its own
floor. Includes are by bare file name, so every header name must also be unique."""
import pathlib
import re
import sys

FLOORS = [
    ["common"],
    ["os"],
    ["number"],
    ["reader"],
    ["analysis"],
    ["signal", "dialect", "law"],
    ["front"],
    ["app", "tools"],
]


def main(root: pathlib.Path) -> int:
    floor_of = {folder: k for k, floors in enumerate(FLOORS) for folder in floors}
    home = {}
    faults = []
    for folder in floor_of:
        for header in sorted((root / folder).glob("*.hpp")):
            if header.name in home:
                faults.append(f"{folder}/{header.name}: the name is taken by "
                              f"{home[header.name]}/{header.name}")
            home[header.name] = folder
    include = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)
    for folder, floor in floor_of.items():
        for source in sorted((root / folder).glob("*.[ch]pp")):
            for name in include.findall(source.read_text(encoding="utf-8")):
                there = home.get(name)
                if there is None:
                    faults.append(f"{folder}/{source.name}: includes {name}, found in no folder")
                elif there != folder and floor_of[there] >= floor:
                    faults.append(f"{folder}/{source.name}: includes {there}/{name}, "
                                  f"{'above it' if floor_of[there] > floor else 'beside it'}")
    for fault in faults:
        print(fault)
    print(f"{len(faults)} includes against the floors")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(pathlib.Path(sys.argv[1])))
