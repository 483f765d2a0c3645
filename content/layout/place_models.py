#!/usr/bin/env python3
"""Places the demo's imported models into its banks, as the layout table says.

    place_models.py LAYOUT MODELS_DIR MAIN_IN GFX_IN MAIN_OUT GFX_OUT

MAIN_IN and GFX_IN are the hand-written manifests of the main bank and its graphics file; MODELS_DIR holds the
manifests `zorva-content model import` wrote (NAME.json). The graphics file gains every record of the placed
models but their clips; a static entity's model has its hierarchy's root moved to the entity's place (and
scaled) and an entry in the main bank's static-object table that shows it where its bounds stand; an actor
gains an entry in the main bank's actor table at its feet, with its model, skeleton, its clip and an
animation graph that loops the clip. Both bank tables of contents (FILEINFO) list the new records.
The layout is checked first (check_demo_layout.py): a table with overlapping bounds places nothing.
"""
import copy
import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_demo_layout  # noqa: E402

SUBTYPE_GFX, SUBTYPE_MODEL, SUBTYPE_SKELETON, SUBTYPE_CLIP, SUBTYPE_GRAPH = 1670, 1667, 1672, 1673, 1674
# Actor entity ids, animation graph ids and static-object ids of the placed entities count from these.
FIRST_ACTOR_ID, FIRST_GRAPH_ID, FIRST_STATIC_ID = 0x454E540000000100, 0x4752415000000100, 0x53544F4200000100


def fail(message):
    sys.stderr.write("place_models.py: " + message + "\n")
    sys.exit(2)


def child(node, name):
    for c in node.get("children", []):
        if c.get("name") == name:
            return c
    fail("a record lacks its " + name)


def record_name(entry):
    if "texture" in entry:
        return entry["texture"]["name"]
    if "clip" in entry:
        return entry["clip"]["id"]
    return child(entry["tree"], "Name")["value"]


def add_file_info(manifest, subtype, index, name):
    records = file_info_records(manifest)
    for r in records:
        if child(r, "SubType")["value"] == subtype:
            break
    else:
        r = {"children": [{"name": "SubType", "type": "SINT32", "value": subtype},
                          {"name": "FileIndices", "type": "UINT32", "array": True, "values": []},
                          {"name": "FileReferences", "type": "UINT64", "array": True, "values": []}]}
        records.append(r)
    child(r, "FileIndices")["values"].append(index)
    child(r, "FileReferences")["values"].append(name)


def file_info_records(manifest):
    info = next((e for e in manifest["entries"] if e["name"] == "Bank/FILEINFO"), None)
    if info is None:
        fail("the manifest has no Bank/FILEINFO")
    return child(info["tree"], "___CmdSaveFileInfoArray")["values"]


def append(manifest, entry, subtype, name=None):
    """Queues a record for the bank; insert_pending puts them in."""
    manifest.setdefault("_pending", []).append((entry, subtype, name or record_name(entry)))


def insert_pending(manifest):
    """The queued records go in just before the bank's trailer (its version record, main tree and table of
    contents: the game looks for the version among the last three entries), and the table of contents
    follows: entries after the place move on."""
    pending = manifest.pop("_pending", [])
    if not pending:
        return
    names = [e["name"] for e in manifest["entries"]]
    if "Bank/VERSION" not in names:
        fail("the manifest has no Bank/VERSION")
    at = names.index("Bank/VERSION")
    for record in file_info_records(manifest):
        indices = child(record, "FileIndices")["values"]
        indices[:] = [i + len(pending) if i >= at else i for i in indices]
    for k, (entry, subtype, name) in enumerate(pending):
        manifest["entries"].insert(at + k, entry)
        add_file_info(manifest, subtype, at + k, name)


def place_root(collection, position, scale):
    """Moves (and scales) the root node of a model's hierarchy to the entity's place."""
    for element in child(collection["tree"], "Collection")["values"]:
        value = child(element, "Value")["value"]
        if value.get("type") != "oxGfxHierarchy":
            continue
        root = child(value, "Root")["value"]
        m = child(child(root, "LTM"), "Value")["values"]
        for row in range(3):
            for col in range(3):
                m[row * 4 + col] *= scale
        for col in range(3):
            m[12 + col] += position[col]
        return
    fail("the model has no hierarchy")


def ref(name, subtype, kind=0):
    return {"children": [{"name": "rsc", "type": "UINT64", "value": name},
                         {"name": "rscType", "type": "UINT32", "value": kind},
                         {"name": "rscSubType", "type": "UINT32", "value": subtype}]}


def empty_array(field):
    """Empties an array of objects; its element layout stays, as the fields of an element."""
    if field["values"]:
        field["fields"] = copy.deepcopy(field["values"][0]["children"])
    field["values"] = []


def actor_item(template, entity, actor_id, graph_id, model, skeleton, clip):
    """An actor entry laid out as the table's first one (every entry of a table has one layout), with no
    script, no damage and no detail curve of its own."""
    item = copy.deepcopy(template)
    have = {field["name"] for field in item["children"]}
    for needed in ("__Hc", "__Name", "ActorName", "Pos", "Model", "AnimGraph", "AnimTracks"):
        if needed not in have:
            fail(entity["name"] + ": the actor table's first entry has no " + needed + " field, and a placed "
                 "actor takes its layout")
    pos = entity["position"]
    values = {
        "__Hc": "0x%016X" % actor_id, "__Name": entity["name"], "ActorName": entity["name"],
        "AnimGraph": "0x%016X" % graph_id, "ProgressiveMeshDetailCurve": 0,
    }
    for field in item["children"]:
        name = field["name"]
        if name in values:
            field["value"] = values[name]
        elif name == "Pos":
            field["values"] = [pos[0], pos[1], pos[2], 1.0]
        elif name == "Model":
            field["values"] = [ref(model, SUBTYPE_MODEL), ref(skeleton, SUBTYPE_SKELETON)]
        elif name == "AnimTracks":
            field["values"] = [{"children": [{"name": "Anim", "type": "ResourceRef", "array": True,
                                              "values": [ref(clip, 0, SUBTYPE_CLIP)]}]}]
        elif name == "FallBackScript":
            empty_array(child(field, "luaRsc"))
            child(field, "luaHandler")["value"] = ""
        elif name == "DynDamage":
            empty_array(field)
    return item


def static_item(template, entity, static_id, model):
    """A static-object entry laid out as the table's first one: its model already stands at the entity's place
    (place_root), so its own transform is the identity; its box is the entity's bounds, and the portal world
    puts it in whatever cell or container holds its centre."""
    item = copy.deepcopy(template)
    pos, half = entity["position"], entity["halfExtents"]
    for field in item["children"]:
        name = field["name"]
        if name == "__Hc":
            field["value"] = "0x%016X" % static_id
        elif name == "__Name":
            field["value"] = entity["name"]
        elif name == "Transform":
            child(field, "Rot")["values"] = [0, 0, 0, 1]
            child(field, "Pos")["values"] = [0, 0, 0, 1]
            child(field, "Scale")["values"] = [1, 1, 1, 0]
        elif name == "DisplayProps":
            field["values"] = [0]
        elif name == "AABBox":
            child(field, "min")["values"] = [pos[k] - half[k] for k in range(3)] + [1.0]
            child(field, "max")["values"] = [pos[k] + half[k] for k in range(3)] + [1.0]
        elif name == "ConstraintPortalCell":
            field["value"] = 0
        elif name == "Model":
            field["values"] = [ref(model, SUBTYPE_MODEL)]
    return item


def main_table(main, table, items):
    bank_main = next((e for e in main["entries"] if e["name"] == "Bank/MAIN"), None)
    if bank_main is None:
        fail("the main bank has no Bank/MAIN")
    return child(child(bank_main["tree"], table), items)["values"]


def actor_table(main):
    return main_table(main, "Entity", "Actors")


FILE_KEYS = ("file", "physics", "wave", "particles", "effect", "liquid", "cinematic")


def anchor_files(manifest, folder):
    """Names the files a manifest's entries read by their full path, so that it reads them from elsewhere."""
    for e in manifest["entries"]:
        for key in FILE_KEYS:
            if isinstance(e.get(key), str) and os.path.exists(os.path.join(folder, e[key])):
                e[key] = os.path.abspath(os.path.join(folder, e[key]))
        picture = e.get("texture", {}).get("png")
        if picture and os.path.exists(os.path.join(folder, picture)):
            e["texture"]["png"] = os.path.abspath(os.path.join(folder, picture))


def main(argv):
    if len(argv) != 7:
        fail("usage: place_models.py LAYOUT MODELS_DIR MAIN_IN GFX_IN MAIN_OUT GFX_OUT")
    layout_path, models_dir, main_in, gfx_in, main_out, gfx_out = argv[1:]
    with open(layout_path, encoding="utf-8") as f:
        layout = json.load(f)
    problems = check_demo_layout.check(layout)
    if problems:
        fail(layout_path + ": " + "; ".join(problems))
    with open(main_in, encoding="utf-8") as f:
        bank = json.load(f)
    with open(gfx_in, encoding="utf-8") as f:
        gfx = json.load(f)
    anchor_files(bank, os.path.dirname(os.path.abspath(main_in)))
    anchor_files(gfx, os.path.dirname(os.path.abspath(gfx_in)))
    models = {}
    actors = statics = 0
    for entity in layout["entities"]:
        name = entity.get("model")
        if not name:
            continue
        if name in models:
            fail(entity["name"] + ": model " + name + " is placed twice; each model places one entity")
        with open(os.path.join(models_dir, name + ".json"), encoding="utf-8") as f:
            models[name] = json.load(f)
        anchor_files(models[name], models_dir)
        found = {}
        for e in models[name]["entries"]:
            if "clip" in e:
                found.setdefault("clips", []).append(e)
                continue
            kind = e["tree"]["type"] if "tree" in e else "texture"
            if kind == "oxGfxCollection":
                found["model"] = e
                if entity["kind"] == "static":
                    place_root(e, entity["position"], entity.get("scale", 1.0))
            elif kind == "oxGfxSkeleton":
                found["skeleton"] = e
            subtype = {"oxGfxCollection": SUBTYPE_MODEL, "oxGfxSkeleton": SUBTYPE_SKELETON}.get(kind, SUBTYPE_GFX)
            append(gfx, e, subtype)
        if entity["kind"] == "static":
            if "model" not in found:
                fail(entity["name"] + ": model " + name + " has no collection")
            table = main_table(bank, "StaticObject", "Items")
            if not table:
                fail("the main bank's static-object table is empty: an entry takes the layout of its first one")
            table.append(static_item(table[0], entity, FIRST_STATIC_ID + statics, record_name(found["model"])))
            statics += 1
        if entity["kind"] != "actor":
            continue
        clips = [c for c in found.get("clips", []) if c["name"].endswith("_" + entity["clip"].upper() + ".ANM")]
        if not clips or "skeleton" not in found or "model" not in found:
            fail(entity["name"] + ": model " + name + " lacks its skeleton or clip " + entity["clip"])
        clip = clips[0]
        append(bank, clip, SUBTYPE_CLIP)
        clip_id = clip["clip"]["id"]
        graph_id = FIRST_GRAPH_ID + actors
        graph = {"name": "Data\\Build\\Anims\\" + name + ".GRAPH", "codes": [0, 0], "animgraph": {
            "root": {"kind": "play", "id": 1, "key": 1, "mode": "LOOP", "clip": clip_id}}}
        append(bank, graph, SUBTYPE_GRAPH, "0x%016X" % graph_id)
        table = actor_table(bank)
        if not table:
            fail("the main bank's actor table is empty: an actor entry takes the layout of its first one")
        table.append(actor_item(table[0], entity, FIRST_ACTOR_ID + actors, graph_id, record_name(found["model"]),
                                            record_name(found["skeleton"]), clip_id))
        actors += 1
    for path, manifest in ((main_out, bank), (gfx_out, gfx)):
        insert_pending(manifest)
        os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
        with open(path + ".part", "w", encoding="utf-8") as f:
            json.dump(manifest, f)
        os.replace(path + ".part", path)


if __name__ == "__main__":
    main(sys.argv)
