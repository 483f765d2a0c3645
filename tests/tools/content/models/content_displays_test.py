"""A body's "contentDisplays" in the layout table (place_models.py): the stored-state behaviours it names get a
model of their own for a range of their contents' units, every entry of their table the same layout, and a
malformed element is refused with a message.

usage: content_displays_test.py LAYOUT MODELS_DIR MAIN_IN GFX_IN"""
import copy
import json
import os
import subprocess
import sys
import tempfile
import unittest

ARGS = None
HERE = os.path.dirname(os.path.abspath(__file__))
PLACE = os.path.join(HERE, "..", "..", "..", "..", "content", "layout", "place_models.py")
CONTENT_MODEL_ID = 0x434F4E4D00000000


def child(node, name):
    return next((c for c in node.get("children", []) if c.get("name") == name), None)


def behaviour(bank, name):
    main = next(e for e in bank["entries"] if e["name"] == "Bank/MAIN")
    for table in child(main["tree"], "behavior")["children"]:
        for item in table.get("values", []):
            if any(f["name"] == "__Name" and f.get("value") == name for f in item["children"]):
                return table, item
    return None, None


def names(node, out):
    """Every record "Name" below a node."""
    if isinstance(node, dict):
        if node.get("name") == "Name" and node.get("type") == "UINT64":
            out.append(int(str(node["value"]), 16) if str(node["value"]).startswith("0x") else int(node["value"]))
        for v in node.values():
            names(v, out)
    elif isinstance(node, list):
        for v in node:
            names(v, out)
    return out


class ContentDisplays(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.TemporaryDirectory()
        with open(ARGS[0], encoding="utf-8") as f:
            cls.layout = json.load(f)

    @classmethod
    def tearDownClass(cls):
        cls.dir.cleanup()

    def place(self, layout, tag):
        path = os.path.join(self.dir.name, tag + "_layout.json")
        with open(path, "w", encoding="utf-8") as f:
            json.dump(layout, f)
        main_out = os.path.join(self.dir.name, tag + "_main.json")
        gfx_out = os.path.join(self.dir.name, tag + "_gfx.json")
        done = subprocess.run([sys.executable, PLACE, path, ARGS[1], ARGS[2], ARGS[3], main_out, gfx_out],
                              capture_output=True, text=True)
        return done.returncode, done.stderr, main_out, gfx_out

    def test_the_bottle_gets_its_less_than_full_model_and_its_table_one_layout(self):
        code, err, main_out, gfx_out = self.place(self.layout, "demo")
        self.assertEqual(code, 0, err)
        with open(main_out, encoding="utf-8") as f:
            bank = json.load(f)
        with open(gfx_out, encoding="utf-8") as f:
            gfx = json.load(f)
        table, item = behaviour(bank, "BottleStored")
        self.assertIsNotNone(item)
        alternatives = child(item, "ContentAlternativeModels")["values"]
        self.assertEqual(len(alternatives), 1)
        condition = child(child(alternatives[0], "ContentType"), "AdvancedType")
        self.assertEqual(child(child(condition, "if"), "Type")["value"], 0, "water is content type 0")
        self.assertEqual(child(child(condition, "then"), "SubTypeIs")["value"], 0)
        desc = child(alternatives[0], "ContentModelDescs")["values"][0]
        self.assertEqual((child(desc, "MinUnits")["value"], child(desc, "MaxUnits")["value"]), (0, 10))
        model = int(child(child(desc, "InventoryModel")["values"][0], "rsc")["value"], 16)
        self.assertEqual(model & 0xFFFFFFFF00000000, CONTENT_MODEL_ID)
        # The full bottle's modifiers go with it, so the marks show on either model.
        modifiers = child(desc, "MaterialsModifier")["values"]
        self.assertEqual([child(m, "Name")["value"] for m in modifiers],
                         ["HIGHLIGHT_HIGH", "HAND_OBJECT_HIGH", "DISABLE_OBJECT"])
        # Every entry of the table has the array (the others empty), or the bank refuses the table.
        for other in table["values"]:
            self.assertIsNotNone(child(other, "ContentAlternativeModels"), child(other, "__Name")["value"])
        # The model is in the graphics file, half as tall, and no record of it shares a name with another
        # record of the file (the graphics records share one name space: a shared one leaves it unmade).
        entry = next(e for e in gfx["entries"] if e.get("tree") and child(e["tree"], "Name")
                     and int(child(e["tree"], "Name")["value"], 16) == model)
        own = names(entry["tree"], [])
        others = [n for e in gfx["entries"] if e is not entry and e.get("tree") for n in names(e["tree"], [])]
        self.assertFalse(set(own) & set(others), "a content model's record names another's")

    def test_a_malformed_element_is_refused(self):
        cases = [
            ("no behaviours", {"behaviors": []}, "a list of \"behaviors\""),
            ("an empty range", {"minUnits": 5, "maxUnits": 5}, "0 <= \"minUnits\" < \"maxUnits\""),
            ("a negative floor", {"minUnits": -1}, "0 <= \"minUnits\" < \"maxUnits\""),
            ("no content type", {"contentType": 9}, "a content type from 0 to 8"),
            ("a fractional bound", {"maxUnits": 2.5}, "whole number \"maxUnits\""),
            ("flat bounds", {"halfExtents": [0.04, 0, 0.04]}, "three positive numbers"),
            ("an unknown behaviour", {"behaviors": ["NoSuchStored"]}, "no behaviour NoSuchStored"),
        ]
        for what, change, message in cases:
            with self.subTest(what):
                layout = copy.deepcopy(self.layout)
                bottle = next(e for e in layout["entities"] if e["name"] == "DemoBottle")
                bottle["contentDisplays"][0].update(change)
                code, err, main_out, _ = self.place(layout, "bad")
                self.assertNotEqual(code, 0, what)
                self.assertIn(message, err)


if __name__ == "__main__":
    ARGS = sys.argv[1:5]
    unittest.main(argv=sys.argv[:1] + sys.argv[5:])
