#!/usr/bin/env python3
"""Adds a family's baked path data to a placed main-bank manifest: one kind-1666 record per tile block of
the baker's fragment (its file found by the container build in the generated folder), listed in the table
of contents, and a "PathDataEntries" row each in the bank's main tree (the family, the tile's key as
"ObjId", the block as "ObjBinaryFile").

usage: add_path_data.py MAIN_IN FRAGMENT MAIN_OUT"""
import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import place_models  # noqa: E402

KIND_PATH_DATA = 1666


def main():
    if len(sys.argv) != 4:
        place_models.fail("usage: add_path_data.py MAIN_IN FRAGMENT MAIN_OUT")
    with open(sys.argv[1]) as f:
        bank = json.load(f)
    with open(sys.argv[2]) as f:
        fragment = json.load(f)
    main_tree = place_models.bank_tree(bank)
    rows = next((c for c in main_tree["children"] if c["name"] == "PathDataEntries"), None)
    if rows is None:
        rows = {"name": "PathDataEntries", "type": "PathDataEntry", "array": True, "values": []}
        main_tree["children"].append(rows)
    for block in fragment["blocks"]:
        entry = {"name": block["name"], "file": block["file"], "codes": [0, 0]}
        place_models.append(bank, entry, KIND_PATH_DATA, block["id"])
        rows["values"].append({"children": [
            {"name": "PathDataFamily", "type": "SINT32", "value": fragment["family"]},
            {"name": "ObjId", "type": "UINT32", "value": block["key"]},
            {"name": "ObjBinaryFile", "type": "ResourceRef", "array": True, "values": [{"children": [
                {"name": "rsc", "type": "UINT64", "value": block["id"]},
                {"name": "rscType", "type": "UINT32", "value": 0},
                {"name": "rscSubType", "type": "UINT32", "value": KIND_PATH_DATA}]}]}]})
    place_models.insert_pending(bank)
    with open(sys.argv[3], "w") as f:
        json.dump(bank, f, indent=1)
        f.write("\n")


if __name__ == "__main__":
    main()
