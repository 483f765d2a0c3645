#!/usr/bin/env python3
"""Checks the demo's layout table.

    check_demo_layout.py LAYOUT [PHYSICS.json...]  the table (and that its bodies stand where the physics
                                                   descriptions put them); exit 1 with one line a problem
    check_demo_layout.py --self-test             the check itself, on tables made for it

Every entity has a name, a position and half extents. No two bounds overlap (bounds that only touch, as the
crate's quarters and the dummy's limbs do, are fine). Every entity stands over the terrain; one that "rests"
on the "ground" has the bottom of its bounds on the terrain's height (within 0.1 m); one that "drops",
"hangs", is "hinged", "slides" (held on a path) or flies ("airborne") starts above it. One that "surrounds" the others (the sky
dome, drawn only where nothing else is) has its centre over the terrain and takes part in no overlap.
"""
import json
import os
import sys
import tempfile

GROUND_TOLERANCE = 0.1
TOUCH = 1e-4
RESTS = ("ground", "drops", "hangs", "hinged", "slides", "surrounds", "airborne")


def bounds(entity):
    """An actor's position is its feet, the bottom of its bounds (so is an entity's marked "feet"); any other
    entity's the centre."""
    p, h = list(entity["position"]), entity["halfExtents"]
    if entity.get("kind") == "actor" or entity.get("feet"):
        p[1] += h[1]
    return [p[i] - h[i] for i in range(3)], [p[i] + h[i] for i in range(3)]


def check(layout):
    problems = []
    terrain = layout.get("terrain")
    if not terrain:
        return ["the table has no terrain"]
    entities = layout.get("entities", [])
    names = set()
    for e in entities:
        name = e.get("name", "?")
        if name in names:
            problems.append(name + ": named twice")
        names.add(name)
        if len(e.get("position", [])) != 3 or len(e.get("halfExtents", [])) != 3:
            problems.append(name + ": needs a position and half extents of three numbers")
            continue
        if min(e["halfExtents"]) <= 0:
            problems.append(name + ": half extents must be positive")
        if e.get("rests") not in RESTS:
            problems.append(name + ": \"rests\" must be one of " + ", ".join(RESTS))
            continue
        lo, hi = bounds(e)
        if e["rests"] == "surrounds":
            p = e["position"]
            if not (terrain["min"][0] <= p[0] <= terrain["max"][0] and terrain["min"][1] <= p[2] <= terrain["max"][1]):
                problems.append(name + ": surrounds a place off the terrain (%.2f, %.2f)" % (p[0], p[2]))
            continue
        if lo[0] < terrain["min"][0] or hi[0] > terrain["max"][0] or \
                lo[2] < terrain["min"][1] or hi[2] > terrain["max"][1]:
            problems.append(name + ": stands off the terrain (x %.2f..%.2f, z %.2f..%.2f)" % (lo[0], hi[0], lo[2], hi[2]))
        elif e["rests"] == "ground" and abs(lo[1] - terrain["height"]) > GROUND_TOLERANCE:
            problems.append(name + ": rests on the ground but its bottom is at %.2f, the terrain at %.2f" %
                            (lo[1], terrain["height"]))
        elif e["rests"] != "ground" and lo[1] < terrain["height"] - GROUND_TOLERANCE:
            problems.append(name + ": its bottom %.2f is under the terrain" % lo[1])
    placed = [e for e in entities if len(e.get("position", [])) == 3 and len(e.get("halfExtents", [])) == 3 and
              e.get("rests") != "surrounds"]
    for i, a in enumerate(placed):
        alo, ahi = bounds(a)
        for b in placed[i + 1:]:
            # A body lies inside the entity that owns it (a copy of the crate and its pieces).
            if a.get("owner") == b["name"] or b.get("owner") == a["name"]:
                continue
            blo, bhi = bounds(b)
            if all(alo[k] < bhi[k] - TOUCH and blo[k] < ahi[k] - TOUCH for k in range(3)):
                problems.append(a["name"] + " and " + b["name"] + ": their bounds overlap")
    return problems


def check_physics(layout, physics):
    """The table's bodies stand where the physics description puts them (a body made from a primitive
    stands where its entity does: the description gives it no place), and a box body drawn with a model
    has the box's size (its "shapeHalfExtents" where its bounds are wider, as a turned box's are)."""
    problems = []
    bodies = {b["name"]: b for b in physics.get("bodies", [])}
    shapes = {s["name"]: s for s in physics.get("shapes", [])}
    primitives = {p["name"] for p in physics.get("primitives", [])}
    for e in layout.get("entities", []):
        if e.get("kind") == "clone" and "body" in e:
            if e["body"] not in primitives:
                problems.append(e["name"] + ": its body is no primitive of the physics description")
            continue
        if e.get("kind") != "body":
            continue
        name = e.get("body", e["name"])
        body = bodies.get(name)
        if body is None:
            if name not in primitives:
                problems.append(e["name"] + ": no such body in the physics description")
            continue
        if any(abs(body["position"][k] - e["position"][k]) > 1e-4 for k in range(3)):
            problems.append(e["name"] + ": the physics description puts it at " + str(body["position"]))
        shape = shapes.get(body.get("shape"), {})
        drawn = e.get("shapeHalfExtents", e["halfExtents"])
        if e.get("model") and shape.get("type") == "box" and \
                any(abs(shape["halfExtents"][k] - drawn[k]) > 1e-4 for k in range(3)):
            problems.append(e["name"] + ": its model is sized %s, its box %s" % (drawn, shape["halfExtents"]))
    return problems


def self_test():
    def table(*entities):
        return {"terrain": {"min": [0, 0], "max": [10, 10], "height": 0}, "entities": list(entities)}

    def box(name, position, half=(0.5, 0.5, 0.5), rests="ground"):
        return {"name": name, "position": list(position), "halfExtents": list(half), "rests": rests}

    cases = [
        ("apart", table(box("A", (2, 0.5, 2)), box("B", (5, 0.5, 5))), None),
        ("touching", table(box("A", (2, 0.5, 2)), box("B", (3, 0.5, 2))), None),
        ("overlapping", table(box("A", (2, 0.5, 2)), box("B", (2.9, 0.5, 2))), "their bounds overlap"),
        ("stacked, one inside the other in height", table(box("A", (2, 0.5, 2)), box("B", (2, 0.9, 2.2), rests="drops")),
         "their bounds overlap"),
        ("off the edge", table(box("A", (9.8, 0.5, 2))), "stands off the terrain"),
        ("floating", table(box("A", (2, 0.8, 2))), "rests on the ground but"),
        ("sunk", table(box("A", (2, 0.2, 2))), "rests on the ground but"),
        ("dropping body under ground", table(box("A", (2, 0.2, 2), rests="drops")), "under the terrain"),
        ("body held on a path under ground", table(box("A", (2, 0.2, 2), rests="slides")), "under the terrain"),
        ("no rest given", table(box("A", (2, 0.5, 2), rests="flies")), "\"rests\" must be"),
        ("twice named", table(box("A", (2, 0.5, 2)), box("A", (5, 0.5, 5))), "named twice"),
        ("a body inside the entity that owns it", table(box("A", (2, 0.5, 2)),
                                                        dict(box("P", (2, 0.25, 2), half=(0.25, 0.25, 0.25)),
                                                             owner="A")), None),
        ("a body inside an entity that does not own it", table(box("A", (2, 0.5, 2)),
                                                               dict(box("P", (2, 0.25, 2), half=(0.25, 0.25, 0.25)),
                                                                    owner="B")), "their bounds overlap"),
        ("an actor stands on his feet", table(dict(box("A", (2, 0, 2)), kind="actor")), None),
        ("an actor placed by his centre floats", table(dict(box("A", (2, 0.5, 2)), kind="actor")),
         "rests on the ground but"),
        ("an actor half off the terrain's edge", table(dict(box("A", (0, 0, 2)), kind="actor")),
         "stands off the terrain"),
        ("a dome around the others", table(box("A", (2, 0.5, 2)), box("S", (5, 0, 5), half=(40, 40, 40),
                                                                        rests="surrounds")), None),
        ("a dome around a place off the terrain", table(box("S", (12, 0, 5), half=(4, 4, 4), rests="surrounds")),
         "surrounds a place off the terrain"),
    ]
    failed = 0
    for label, layout, want in cases:
        problems = check(layout)
        ok = (not problems) if want is None else any(want in p for p in problems)
        if not ok:
            failed += 1
            print("self-test %s: expected %s, got %s" % (label, want or "no problem", problems))
    physics = {"bodies": [{"name": "A", "position": [2, 0.5, 2]}]}
    moved = table(dict(box("A", (2, 0.5, 3)), kind="body"))
    if not any("puts it at" in p for p in check_physics(moved, physics)):
        failed += 1
        print("self-test: a body moved away from its physics place passes")
    # Two descriptions, as the bank's several physics records: a body of either is found, with its own shape.
    physics = merge_physics([{"shapes": [{"name": "Cube", "type": "box", "halfExtents": [0.5, 0.5, 0.5]}],
                              "bodies": [{"name": "A", "shape": "Cube", "position": [2, 0.5, 2]}],
                              "primitives": [{"name": "P", "type": 2}]},
                             {"shapes": [{"name": "Slab", "type": "box", "halfExtents": [0.5, 0.05, 0.5]}],
                              "bodies": [{"name": "S", "shape": "Slab", "position": [7, 2, 7]}]}])
    body_cases = [
        ("a box drawn at its size", dict(box("A", (2, 0.5, 2)), kind="body", model="M"), None),
        ("a box drawn at its bounds' size", dict(box("A", (2, 0.5, 2), half=(0.6, 0.6, 0.5)), kind="body",
                                                 model="M"), "its model is sized"),
        ("a turned box drawn at its own size", dict(box("A", (2, 0.5, 2), half=(0.6, 0.6, 0.5)), kind="body",
                                                    model="M", shapeHalfExtents=[0.5, 0.5, 0.5]), None),
        ("a primitive's body", dict(box("B", (5, 0.5, 5)), kind="body", body="P"), None),
        ("no such body", dict(box("B", (5, 0.5, 5)), kind="body", body="Q"), "no such body"),
        ("a copy drawn on a primitive's body", dict(box("C", (5, 0.5, 5)), kind="clone", body="P"), None),
        ("a copy drawn on a body of a system", dict(box("C", (2, 0.5, 2)), kind="clone", body="A"),
         "no primitive"),
        ("a body of the second description", dict(box("S", (7, 2, 7), half=(0.5, 0.05, 0.5), rests="hinged"),
                                                  kind="body", model="M"), None),
        ("a body of the second description drawn at another size",
         dict(box("S", (7, 2, 7), rests="hinged"), kind="body", model="M"), "its model is sized"),
        ("a body of the second description moved", dict(box("S", (7, 3, 7), half=(0.5, 0.05, 0.5), rests="hinged"),
                                                         kind="body", model="M"), "puts it at"),
    ]
    for label, entity, want in body_cases:
        problems = check_physics(table(entity), physics)
        if not ((not problems) if want is None else any(want in p for p in problems)):
            failed += 1
            print("self-test %s: expected %s, got %s" % (label, want or "no problem", problems))
    # The command with the table alone (no physics descriptions) checks the table: 0 when sound, 1 when not.
    command_cases = [("a sound table alone", table(box("A", (2, 0.5, 2))), 0),
                     ("an overlapping table alone", table(box("A", (2, 0.5, 2)), box("B", (2.5, 0.5, 2))), 1)]
    with tempfile.TemporaryDirectory() as folder:
        for label, layout, want in command_cases:
            path = os.path.join(folder, "layout.json")
            with open(path, "w", encoding="utf-8") as f:
                json.dump(layout, f)
            got = main(["check_demo_layout.py", path])
            if got != want:
                failed += 1
                print("self-test %s: expected exit %d, got %d" % (label, want, got))
    print("self-test: %d cases, %d failed" % (len(cases) + 1 + len(body_cases) + len(command_cases), failed))
    return 1 if failed else 0


def merge_physics(descriptions):
    """The shapes, bodies and primitives of several physics descriptions as one (a bank holds several)."""
    merged = {"shapes": [], "bodies": [], "primitives": []}
    for d in descriptions:
        for key in merged:
            merged[key] += d.get(key, [])
    return merged


def main(argv):
    if argv[1:] == ["--self-test"]:
        return self_test()
    if len(argv) < 2:
        print("usage: check_demo_layout.py LAYOUT [PHYSICS.json...] | --self-test")
        return 2
    with open(argv[1], encoding="utf-8") as f:
        layout = json.load(f)
    problems = check(layout)
    if len(argv) > 2:
        descriptions = []
        for path in argv[2:]:
            with open(path, encoding="utf-8") as f:
                descriptions.append(json.load(f))
        problems += check_physics(layout, merge_physics(descriptions))
    for p in problems:
        print(argv[1] + ": " + p)
    if not problems:
        print("%s: %d entities, no overlaps, all on the terrain" % (argv[1], len(layout["entities"])))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
