#!/usr/bin/env python3
"""Adds a family's baked path data to a placed main-bank manifest: one kind-1666 record per tile block of
the baker's fragment (its file found by the container build in the generated folder), listed in the table
of contents, and a "PathDataEntries" row each in the bank's main tree (the family, the tile's key as
"ObjId", the block as "ObjBinaryFile"). place_models.py --path-data does the same in its own run.

usage: add_path_data.py MAIN_IN FRAGMENT MAIN_OUT"""
import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import place_models  # noqa: E402


def main():
    if len(sys.argv) != 4:
        place_models.fail("usage: add_path_data.py MAIN_IN FRAGMENT MAIN_OUT")
    with open(sys.argv[1]) as f:
        bank = json.load(f)
    with open(sys.argv[2]) as f:
        fragment = json.load(f)
    place_models.add_path_data(bank, fragment)
    # One string from the C encoder, without indentation: an indented dump goes through the pure-Python
    # encoder, several times slower, and only the container build reads this file.
    with open(sys.argv[3] + ".part", "w", encoding="utf-8") as f:
        f.write(json.dumps(bank))
    os.replace(sys.argv[3] + ".part", sys.argv[3])


if __name__ == "__main__":
    main()
