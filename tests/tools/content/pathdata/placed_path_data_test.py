"""The main bank's path data added while placing the models (place_models.py --path-data, as the game-run
tests build their banks) gives the manifests the two steps of the content build give (place_models.py, then
add_path_data.py on its output): a test's rebuilt bank then holds what the shipped one holds.

usage: placed_path_data_test.py LAYOUT MODELS_DIR MAIN_IN GFX_IN FRAGMENT"""
import json
import os
import subprocess
import sys
import tempfile
import unittest

ARGS = None
HERE = os.path.dirname(os.path.abspath(__file__))
LAYOUT_DIR = os.path.join(HERE, "..", "..", "..", "..", "content", "layout")


def run(script, *args):
    done = subprocess.run([sys.executable, os.path.join(LAYOUT_DIR, script), *args], capture_output=True,
                          text=True)
    return done.returncode, done.stderr


def read(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


class PlacedPathData(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        layout, models, main_in, gfx_in, cls.fragment = ARGS
        cls.dir = tempfile.TemporaryDirectory()
        # Both ways write into one folder: the placing writes files beside the main manifest (the pools'
        # liquid descriptions) and names them there.
        out = cls.dir.name
        cls.two = os.path.join(out, "two_main.json")
        cls.one = os.path.join(out, "one_main.json")
        cls.results = [
            run("place_models.py", layout, models, main_in, gfx_in, os.path.join(out, "placed.json"),
                os.path.join(out, "two_gfx.json")),
            run("add_path_data.py", os.path.join(out, "placed.json"), cls.fragment, cls.two),
            run("place_models.py", layout, models, main_in, gfx_in, cls.one, os.path.join(out, "one_gfx.json"),
                "--path-data", cls.fragment),
        ]

    @classmethod
    def tearDownClass(cls):
        cls.dir.cleanup()

    def test_every_step_succeeds(self):
        for code, err in self.results:
            self.assertEqual(code, 0, err)

    def test_one_run_writes_the_two_steps_manifests(self):
        self.assertEqual(read(self.one), read(self.two), "main bank")
        self.assertEqual(read(self.one.replace("main", "gfx")), read(self.two.replace("main", "gfx")),
                         "graphics file")

    def test_the_blocks_are_in_the_bank(self):
        # A placing that dropped the path data on both ways would still compare equal.
        with open(self.fragment, encoding="utf-8") as f:
            blocks = json.load(f)["blocks"]
        self.assertTrue(blocks)
        with open(self.one, encoding="utf-8") as f:
            bank = json.load(f)
        ids = {e.get("name") for e in bank["entries"]}
        for block in blocks:
            self.assertIn(block["name"], ids)
        text = read(self.one)
        self.assertEqual(text.count('"PathDataFamily"'), len(blocks))

    def test_a_missing_fragment_is_refused(self):
        out = self.dir.name
        code, err = run("place_models.py", *ARGS[:4], os.path.join(out, "x_main.json"),
                        os.path.join(out, "x_gfx.json"), "--path-data", os.path.join(out, "none.json"))
        self.assertEqual(code, 2)
        self.assertIn("no path-data fragment", err)
        self.assertFalse(os.path.exists(os.path.join(out, "x_main.json")))

    def test_a_stray_argument_is_refused_with_the_usage(self):
        out = self.dir.name
        code, err = run("place_models.py", *ARGS[:4], os.path.join(out, "y_main.json"),
                        os.path.join(out, "y_gfx.json"), "--path", self.fragment)
        self.assertEqual(code, 2)
        self.assertIn("usage", err)


if __name__ == "__main__":
    ARGS = sys.argv[1:6]
    unittest.main(argv=sys.argv[:1])
