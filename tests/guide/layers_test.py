#!/usr/bin/env python3
"""The floors of the house (docs/design.md, Layout): a file may include headers of its own
folder and of the floors below it, never of a floor above nor of another folder on its own
floor. Every include of the house names its folder ("reader/samples.hpp"), so that the line
says where the header comes from."""
import pathlib
import re
import sys

FLOORS = [
    ["common"],
    ["os"],
    ["number"],
    ["reader"],
    ["analysis"],
    ["signal", "converter", "law"],
    ["front"],
    ["app", "tools"],
]


def main(root: pathlib.Path) -> int:
    floor_of = {folder: k for k, floors in enumerate(FLOORS) for folder in floors}
    faults = []
    include = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)
    for folder, floor in floor_of.items():
        for source in sorted((root / folder).glob("*.[ch]pp")):
            for name in include.findall(source.read_text(encoding="utf-8")):
                there, _, header = name.rpartition("/")
                if there not in floor_of:
                    faults.append(f"{folder}/{source.name}: includes \"{name}\", which names "
                                  f"no folder of the house")
                elif not (root / there / header).is_file():
                    faults.append(f"{folder}/{source.name}: includes {name}, which is not there")
                elif there != folder and floor_of[there] >= floor:
                    faults.append(f"{folder}/{source.name}: includes {name}, "
                                  f"{'above it' if floor_of[there] > floor else 'beside it'}")
    for fault in faults:
        print(fault)
    print(f"{len(faults)} includes against the floors")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(pathlib.Path(sys.argv[1])))
