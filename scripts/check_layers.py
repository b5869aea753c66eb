#!/usr/bin/env python3
"""Checks that every folder of the program includes only what the README's layout table says it
may use: the folders named in its "may use" column (`platform/` standing for both of its
folders), its own, and Qt only where the column names Qt. Prints each include that is not
allowed and exits with 1 when there is one."""

import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
FOLDERS = ["app", "ui", "rename", "util", "platform/gui", "platform/sys"]


def allowed_uses():
    """The folders (and "Qt") each folder of FOLDERS may use, from the README's table."""
    uses = {}
    for line in (ROOT / "README.md").read_text(encoding="utf-8").splitlines():
        cells = [cell.strip() for cell in line.strip().strip("|").split("|")]
        if len(cells) != 3:
            continue
        folder = cells[0].strip("`").rstrip("/")
        if folder in FOLDERS:
            named = re.findall(r"`([a-z/]+)/`", cells[2])
            uses[folder] = {name for name in named} | ({"Qt"} if "Qt" in cells[2] else set())
    return uses


def used_by(path):
    """What a source file includes: the project's folders it reaches into, and Qt."""
    for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
        project = re.match(r'\s*#\s*include\s+"([a-z_]+)/([a-z_]+/)?', line)
        if project:
            top, sub = project.group(1), (project.group(2) or "").rstrip("/")
            yield number, f"{top}/{sub}" if top == "platform" and sub else top
        elif re.match(r"\s*#\s*include\s+<Q", line):
            yield number, "Qt"


def main():
    uses = allowed_uses()
    missing = [folder for folder in FOLDERS if folder not in uses]
    if missing:
        print("the README's layout table has no row for " + ", ".join(missing))
        return 1
    faults = []
    for folder in FOLDERS:
        may = uses[folder] | {folder}
        for path in sorted((ROOT / folder).rglob("*")):
            if path.suffix not in (".h", ".cpp"):
                continue
            for number, used in used_by(path):
                if used == "Qt" and "Qt" in may:
                    continue
                if used != "Qt" and any(used == m or used.startswith(m + "/") for m in may):
                    continue
                faults.append(f"{path.relative_to(ROOT)}:{number}: {folder}/ uses {used}")
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
