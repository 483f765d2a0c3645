#!/usr/bin/env python3
"""Draws the demo's layout table seen from above: the terrain, every entity's bounds and its name.

    draw_top_view.py LAYOUT OUT.png
    draw_top_view.py --check LAYOUT PICTURE.png   exit 1 unless PICTURE.png is the table's top view as this
                                                  script draws it now (the picture in docs/ follows the table)

x runs to the right and z downwards, as the table gives them; the picture frames the entities (with a
margin) rather than the whole terrain, whose edges are drawn where they fall inside. Colours: the hero's
kind (actors) orange, static models blue, physics bodies grey, the playground's copies of hand-written
entities purple, grass patches light green; a body that starts above the ground is drawn with an outline only. A station's marker (where
the hero stands to see it) is a white cross named "@ station", the markers of each walk joined in order by
the path the hero walks. What surrounds the others (the sky dome) is not drawn.
"""
import json
import sys

from PIL import Image, ImageChops, ImageDraw

COLOURS = {"actor": (230, 140, 40), "static": (60, 120, 220), "body": (150, 150, 150), "clone": (190, 90, 210),
           "grass": (150, 220, 90)}
SCALE = 24  # pixels a metre
MARGIN = 2.0  # metres round the entities
LABEL_ROOM = 110  # pixels right of a group for the names of the entities at its edge


def markers(layout):
    """The stations' markers, in the table's order, as small boxes named after their stations."""
    return [{"name": "@ " + e["station"]["name"], "kind": "marker", "rests": "ground", "walk": e["station"].get("walk"),
             "position": [e["station"]["marker"][0], 0, e["station"]["marker"][1]], "halfExtents": [0.2, 0.2, 0.2]}
            for e in layout["entities"] if "station" in e]


def draw_top_view(layout):
    stops = markers(layout)
    entities = [e for e in layout["entities"] if e.get("rests") != "surrounds"] + stops
    xs = [e["position"][0] + s * e["halfExtents"][0] for e in entities for s in (-1, 1)]
    zs = [e["position"][2] + s * e["halfExtents"][2] for e in entities for s in (-1, 1)]
    x0, x1 = min(xs) - MARGIN, max(xs) + MARGIN
    z0, z1 = min(zs) - MARGIN, max(zs) + MARGIN
    # Two groups far apart (the start area and the physics lane) would leave the picture empty between
    # them: the picture is one strip per group, side by side, split where the entities leave a gap.
    groups = []
    for e in sorted(entities, key=lambda e: e["position"][0]):
        lo = e["position"][0] - e["halfExtents"][0]
        if groups and lo - groups[-1]["x1"] < 20:
            groups[-1]["items"].append(e)
            groups[-1]["x1"] = max(groups[-1]["x1"], e["position"][0] + e["halfExtents"][0])
        else:
            groups.append({"items": [e], "x1": e["position"][0] + e["halfExtents"][0]})
    panels = []
    for g in groups:
        gx0 = min(e["position"][0] - e["halfExtents"][0] for e in g["items"]) - MARGIN
        gx1 = max(e["position"][0] + e["halfExtents"][0] for e in g["items"]) + MARGIN
        gz0 = min(e["position"][2] - e["halfExtents"][2] for e in g["items"]) - MARGIN
        gz1 = max(e["position"][2] + e["halfExtents"][2] for e in g["items"]) + MARGIN
        panels.append((g["items"], gx0, gx1, gz0, gz1))
    height = int(max(p[4] - p[3] for p in panels) * SCALE) + 40
    widths = [int((p[2] - p[1]) * SCALE) + LABEL_ROOM for p in panels]
    image = Image.new("RGB", (sum(widths) + 10 * (len(panels) - 1), height), (20, 20, 20))
    draw = ImageDraw.Draw(image)
    terrain = layout["terrain"]
    left = 0
    for (items, gx0, gx1, gz0, gz1), width in zip(panels, widths):
        def at(x, z):
            return left + (x - gx0) * SCALE, 30 + (z - gz0) * SCALE

        tx0, tz0 = at(max(terrain["min"][0], gx0), max(terrain["min"][1], gz0))
        tx1, tz1 = at(min(terrain["max"][0], gx1), min(terrain["max"][1], gz1))
        if tx1 > tx0 and tz1 > tz0:
            draw.rectangle([tx0, tz0, tx1, tz1], fill=(50, 80, 40))
        draw.text((left + 4, 4), "x %.0f..%.0f, z %.0f..%.0f m" % (gx0, gx1, gz0, gz1), fill=(220, 220, 220))
        # One path a walk, its markers in the table's order.
        for walk in dict.fromkeys(e["walk"] for e in stops if e in items):
            path = [at(e["position"][0], e["position"][2]) for e in stops if e in items and e["walk"] == walk]
            if len(path) > 1:
                draw.line(path, fill=(240, 240, 160), width=2)
        for e in items:
            p, h = e["position"], e["halfExtents"]
            a, b = at(p[0] - h[0], p[2] - h[2]), at(p[0] + h[0], p[2] + h[2])
            if e.get("kind") == "marker":
                c = at(p[0], p[2])
                draw.line([(c[0] - 5, c[1] - 5), (c[0] + 5, c[1] + 5)], fill=(255, 255, 255), width=2)
                draw.line([(c[0] - 5, c[1] + 5), (c[0] + 5, c[1] - 5)], fill=(255, 255, 255), width=2)
                continue
            colour = COLOURS.get(e.get("kind"), (200, 200, 200))
            if e.get("rests") == "ground":
                draw.rectangle([a, b], fill=colour, outline=(255, 255, 255))
            else:
                draw.rectangle([a, b], outline=colour, width=2)
        # The names after every box, so that no box covers the name of its neighbour.
        labels = []
        for e in items:
            p, h = e["position"], e["halfExtents"]
            a, b = at(p[0] - h[0], p[2] - h[2]), at(p[0] + h[0], p[2] + h[2])
            # Names of entities stacked over one another go one under the other.
            label = [b[0] + 2, a[1]]
            while any(abs(label[0] - u[0]) < 90 and abs(label[1] - u[1]) < 11 for u in labels):
                label[1] += 11
            labels.append(label)
            draw.text(tuple(label), e["name"], fill=(230, 230, 230))
        left += width + 10
    return image


def main(argv):
    check = argv[1:2] == ["--check"]
    if check:
        argv = argv[:1] + argv[2:]
    if len(argv) != 3:
        print("usage: draw_top_view.py [--check] LAYOUT PICTURE.png")
        return 2
    with open(argv[1], encoding="utf-8") as f:
        image = draw_top_view(json.load(f))
    if not check:
        image.save(argv[2])
        return 0
    try:
        with Image.open(argv[2]) as f:
            picture = f.convert("RGB")
    except OSError as e:
        print("%s: not a picture: %s" % (argv[2], e))
        return 1
    if picture.size != image.size or ImageChops.difference(picture, image).getbbox() is not None:
        print("%s is not the top view of %s: re-draw it with draw_top_view.py %s %s" %
              (argv[2], argv[1], argv[1], argv[2]))
        return 1
    print("%s is the top view of %s" % (argv[2], argv[1]))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
