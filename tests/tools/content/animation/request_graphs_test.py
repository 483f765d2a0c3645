"""The hero's request graphs in the placed demo bank, walked as the player's switch nodes choose: the clip a
main-layer request plays in his own graph and in the graph his keypad use hands over while it runs. The
keypad's key 0 asks for the id his standing asks for (0): in one shared switch the press would take the
standing's place, or a press of 0 would stand instead of pressing."""
import json
import sys
import unittest

PLACED = None


def entry_named(bank, suffix):
    found = [e for e in bank["entries"] if e.get("name", "").endswith(suffix)]
    return found[0] if len(found) == 1 else None


def played_clip(node, variable, value):
    """The clip (id) a main-layer request of the value plays; None when no node plays one."""
    kind = node.get("kind")
    if kind == "layers":
        return played_clip(node["layers"][0]["child"], variable, value)
    if kind == "switch":
        names = [c["name"] for c in node["conditions"]]
        for case in node["cases"]:
            if case["values"] == [None] or (names == [variable] and value in case["values"]):
                return played_clip(case["child"], variable, value)
        return played_clip(node["next"], variable, value) if "next" in node else None
    if kind == "play":
        return node["clip"]
    if kind == "playWeighted":
        return node["clips"][0]["clip"]
    return None


def clip_id(bank, name):
    entry = entry_named(bank, "_" + name.upper() + ".ANM")
    return entry["clip"]["id"] if entry else None


class HeroRequestGraphs(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        with open(PLACED, encoding="utf-8") as f:
            cls.bank = json.load(f)
        cls.hero = entry_named(cls.bank, "\\HERO.GRAPH")
        cls.keypad = entry_named(cls.bank, "\\HERO_HERODIGICODE.GRAPH")

    def test_both_graphs_are_placed(self):
        self.assertIsNotNone(self.hero, "the hero's graph")
        self.assertIsNotNone(self.keypad, "the keypad use's graph")

    def test_each_request_plays_its_clip_in_the_graph_that_runs(self):
        stand, press = clip_id(self.bank, "Stand"), clip_id(self.bank, "Take1600A")
        walk = clip_id(self.bank, "Move1101")
        self.assertTrue(stand and press and walk and len({stand, press, walk}) == 3)
        hero = self.hero["animgraph"]["root"]
        # Without its own graph the keypad use plays through his (test_both_graphs_are_placed fails then).
        keypad = self.keypad["animgraph"]["root"] if self.keypad else hero
        cases = [
            # (graph, request, clip): the standing's 0 stands in his own graph, presses in the keypad's.
            ("hero", hero, 0, stand),
            ("hero", hero, 1101, walk),
            ("keypad", keypad, 0, press),
            ("keypad", keypad, 5, press),
            ("keypad", keypad, 9, press),
            # The keypad's graph goes on to his own for everything else (his walk to the keypad's point).
            ("keypad", keypad, 1101, walk),
            ("keypad", keypad, 123456, stand),
        ]
        for name, graph, request, clip in cases:
            with self.subTest(graph=name, request=request):
                self.assertEqual(played_clip(graph, "$Main", request), clip)
        # No key press leaks into his own graph.
        for key in range(1, 10):
            self.assertNotEqual(played_clip(hero, "$Main", key), press, key)

    def test_the_keypad_use_names_its_graph(self):
        def items(node):
            if isinstance(node, dict):
                if any(c.get("name") == "__Name" and c.get("value") == "HeroDigicode"
                       for c in node.get("children", []) if isinstance(c, dict)):
                    yield node
                for v in node.values():
                    yield from items(v)
            elif isinstance(node, list):
                for v in node:
                    yield from items(v)

        found = list(items(self.bank))
        self.assertEqual(len(found), 1, "one HeroDigicode behaviour")
        graph = [c.get("value") for c in found[0]["children"] if c.get("name") == "AnimGraph"]
        self.assertEqual(graph, ["0x4752415000000800"])


if __name__ == "__main__":
    PLACED = sys.argv[1]
    unittest.main(argv=sys.argv[:1])
