#!/usr/bin/env python3
"""Fails when an #include goes against the folder order of tools/layers.txt.

    tools/check_layers.py [SOURCE_ROOT]

Reads every .h and .cpp under the folders the table names and prints one
line per include that the table does not allow; exits 1 if there is any.
"""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def read_table(path):
    table = {}
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.split("#", 1)[0].strip()
            if not line:
                continue
            folder, colon, lower = line.partition(":")
            if not colon or not folder.strip():
                sys.exit(f"{path}:{number}: want 'FOLDER: FOLDERS IT MAY INCLUDE'")
            table[folder.strip()] = set(lower.split())
    return table


def is_test(path):
    return "tests" in path.split("/")[:-1]


def folder_of(path, table):
    """The longest folder of the table that holds path; a folder's tests
    belong to the folder (app/tests/x.cpp to app, tests/support to itself)."""
    parts = [p for p in path.split("/")[:-1]]
    if parts[:2] != ["tests", "support"]:
        parts = [p for p in parts if p != "tests"]
    for end in range(len(parts), 0, -1):
        folder = "/".join(parts[:end])
        if folder in table:
            return folder
    return None


def allowed(source, target, source_is_test, table):
    if target == source or "*" in table[source] or target in table[source]:
        return True
    return source_is_test and target == "tests/support"


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    table_path = os.path.join(root, "tools", "layers.txt")
    table = read_table(table_path)
    for folder, lower in table.items():
        for name in lower - {"*"}:
            if name not in table:
                sys.exit(f"{table_path}: {folder} names {name}, which has no line of its own")

    wrong = []
    checked = 0
    tops = sorted({folder.split("/")[0] for folder in table})
    for top in tops:
        for directory, subdirectories, files in os.walk(os.path.join(root, top)):
            subdirectories.sort()
            for name in sorted(files):
                if not name.endswith((".h", ".cpp")):
                    continue
                path = os.path.relpath(os.path.join(directory, name), root).replace(os.sep, "/")
                source = folder_of(path, table)
                if source is None:
                    wrong.append(f"{path}: in no folder of tools/layers.txt")
                    continue
                with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
                    for number, line in enumerate(f, 1):
                        match = INCLUDE.match(line)
                        if not match:
                            continue
                        included = match.group(1)
                        # Only files of the tree count; a name beside the file
                        # (same folder) or a generated one does not.
                        if not os.path.isfile(os.path.join(root, included)):
                            continue
                        checked += 1
                        target = folder_of(included, table)
                        if target is None:
                            wrong.append(f"{path}:{number}: includes {included}, in no folder of tools/layers.txt")
                        elif is_test(included) and not is_test(path) and "*" not in table[source]:
                            wrong.append(f"{path}:{number}: includes {included}: only tests include tests")
                        elif not allowed(source, target, is_test(path), table):
                            may = " ".join(sorted(table[source])) or "nothing else"
                            wrong.append(f"{path}:{number}: includes {included}: {source} may include {may}")
    for line in wrong:
        print(line)
    if wrong:
        print(f"layers: {len(wrong)} include(s) against tools/layers.txt")
        return 1
    print(f"layers: {checked} includes follow tools/layers.txt")
    return 0


if __name__ == "__main__":
    sys.exit(main())
