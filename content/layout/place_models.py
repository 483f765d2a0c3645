#!/usr/bin/env python3
"""Places the demo's imported models into its banks, as the layout table says.

    place_models.py LAYOUT MODELS_DIR MAIN_IN GFX_IN MAIN_OUT GFX_OUT

MAIN_IN and GFX_IN are the hand-written manifests of the main bank and its graphics file; MODELS_DIR holds the
manifests `zorva-content model import` wrote (NAME.json). The graphics file gains every record of the placed
models but their clips; a static entity's model has its hierarchy's root moved to the entity's place (and
scaled) and an entry in the main bank's static-object table that shows it where its bounds stand; an actor
gains an entry in the main bank's actor table at its feet, with its model, skeleton, its clip and an
animation graph that loops the clip (or, with "graph": {"switch": VARIABLE}, plays it whatever the variable
holds, and with "byRequest" as well, plays his behaviours' clips once, a gait's cycles looping, when the
variable asks for their animation ids; an animation id given a list of {"clip", "var"} plays those clips
blended, each weighted by its variable), its further "clips", its "script" class and its "collision" (a walking character's
controller on a primitive of the physics description), the array fields it copies from a hand-written
entity ("copyFields"), the hand-written entities he carries ("carries"), the hand-written behaviours he
owns ("behaviors") and the tracks of his clips
("tracks"); the bodies placed with a model give the actor that owns them (its
"owner") one model with a copy of the mesh for each body, put first among its "Model" references; a walker
placed with a model ("kind": "walker", an actor that moves itself, or a copy of one) gets a model of its own with
one copy of the mesh sized to its bounds and standing on its feet (or as its "meshBox" says: a cupboard's leaf
turns about its hinge), so that it is drawn wherever the walker goes. Both bank
tables of contents (FILEINFO) list the new records.
A grass patch ("kind": "grass") gains a vegetation zone in the main bank and its tufts in the graphics file,
copies of the demo's (place_grass). The hero's inventory gains a model of its pockets' bones as the layout's
"inventoryModel" says (inventory_model). The layout is checked first (check_demo_layout.py): a table with
overlapping bounds places nothing.
"""
import copy
import json
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_demo_layout  # noqa: E402

SUBTYPE_GFX, SUBTYPE_MODEL, SUBTYPE_SKELETON, SUBTYPE_CLIP, SUBTYPE_GRAPH = 1670, 1667, 1672, 1673, 1674
SUBTYPE_TRACK = 1684
SUBTYPE_MATERIAL = 1669
# Actor entity ids, animation graph ids and static-object ids of the placed entities count from these.
FIRST_ACTOR_ID, FIRST_GRAPH_ID, FIRST_STATIC_ID = 0x454E540000000100, 0x4752415000000100, 0x53544F4200000100
FIRST_OWN_GRAPH_ID = 0x4752415000000800  # the graphs of behaviours that play through their own
# The models of bodies, one for each owner: the records of owner n are named from this id plus n << 8.
FIRST_BODY_MODEL_ID = 0x424F444D00000000
# The models of walkers, one each: the records of walker n are named from this id plus n << 8.
FIRST_WALKER_MODEL_ID = 0x57414C4B00000000
ACTOR_CLASS = 0x5F414354  # "_ACT"
INVENTORY_CLASS = 0x41484956  # "AHIV"
# Classes of actors whose bodies may move a model: the actor and the inventory objects ("AOBJ", an actor;
# the firearm "AODE", the hand lamp "ALMP", the lighter "ALIG", the ammunition clip "AOAC" and the spray can
# "AOSP"); and the
# AI's demo walker ("AIDW"), which moves its own model; the door entity ("ADOR"), a cupboard's box; and the
# glass pane ("AGLS"), whose pieces its model shows; the liquid spring ("ALQS"), a tank of the level.
MODEL_OWNER_CLASSES = (ACTOR_CLASS, 0x414F424A, 0x414F4445, 0x414C4D50, 0x414C4947, 0x414F4143, 0x41494457,
                       0x41444F52, 0x41474C53, 0x414F5350, 0x414C5153)
KIND_SCRIPT = 1677
COLLISION_CHARACTER = 2
MAIN_LAYER = 0  # the animation layer an actor's own graph plays on
IDENTITY = [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1]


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


# The file-table kinds whose entries a manifest builds from a description of their own, and the key that
# names it: the game reads an entry as the kind its table row says, so a row pointing at another kind's
# entry (an index left behind when entries were added or reordered) gives it a file it cannot read.
FILE_INFO_KEYS = {5666: "physics", 5668: "liquid", 1666: "container", 1681: "effect", 1682: "particles"}


def check_file_info(manifest):
    """Every row of the file table names an entry of the manifest, and a row of a described kind an entry
    of that kind."""
    entries = manifest["entries"]
    info = next((e for e in entries if e["name"] == "Bank/FILEINFO"), None)
    if info is None:
        return
    for record in file_info_records(manifest):
        subtype = child(record, "SubType")["value"]
        key = FILE_INFO_KEYS.get(subtype)
        for i in child(record, "FileIndices")["values"]:
            if not 0 <= i < len(entries):
                fail("the file table's kind %d names entry %d of %d" % (subtype, i, len(entries)))
            described = [k for k in FILE_KEYS if k in entries[i]]
            if key and described and key not in described:
                fail("the file table's kind %d names entry %d, %s, which is a %s entry" %
                     (subtype, i, entries[i]["name"], described[0]))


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
        # An index that names no entry stays as it is: the bank refuses it as it would have.
        indices[:] = [i + len(pending) if at <= i < len(names) else i for i in indices]
    for k, (entry, subtype, name) in enumerate(pending):
        manifest["entries"].insert(at + k, entry)
        add_file_info(manifest, subtype, at + k, name)
        if entry.pop("_alsoMaterial", False):
            add_file_info(manifest, SUBTYPE_MATERIAL, at + k, name)


# The shaders a placed model's materials may be given instead of the imported one, by their 64-bit names.
SHADER_NAMES = {"VEXO_Sky": 0xB9E99BA4984C09D6}


def restyle_material(record, style):
    """Gives an imported material the layout's "material": its "shader", its "diffuse" colour and its
    "cullMode" (0 draws both sides: the sky dome is seen from inside)."""
    fields = {f["name"]: f for f in record["tree"]["children"]}
    if "shader" in style:
        if style["shader"] not in SHADER_NAMES:
            fail("no shader named " + style["shader"])
        fields["ShaderName"]["value"] = "0x%016X" % SHADER_NAMES[style["shader"]]
    if "diffuse" in style:
        child(fields["Diffuse"], "Value")["values"] = list(style["diffuse"])
    if "cullMode" in style:
        fields["CullMode"]["value"] = style["cullMode"]


# A copy of a hand-written entity or zone ("kind": "clone") takes the id of its original with this bit set;
# further copies of the same original also carry their copy number in the four bits below it, so that no
# two items of the bank share an id. A copy number from 16 on keeps its low four bits there and puts the rest
# in the four bits below those (the first 16 copies' ids are as they were).
CLONE_ID_BIT = 0x0000000010000000
COPY_NUMBER_SHIFT = 24
COPY_NUMBER_MASK = 0xF << COPY_NUMBER_SHIFT
COPY_NUMBER_HIGH_SHIFT = 20
COPY_NUMBER_HIGH_MASK = 0xF << COPY_NUMBER_HIGH_SHIFT
MAX_COPY_NUMBER = 0xFF


def copy_number_bits(number):
    return ((number & 0xF) << COPY_NUMBER_SHIFT) | ((number >> 4) << COPY_NUMBER_HIGH_SHIFT)


def bank_tree(bank):
    main = next((e for e in bank["entries"] if e["name"] == "Bank/MAIN"), None)
    if main is None:
        fail("the main bank has no Bank/MAIN entry")
    return main["tree"]


def find_item(bank, table, name):
    """The array and the item of the main bank's table `table` whose __Name is the name, or (None, None)."""
    for node in bank_tree(bank).get("children", []):
        if node.get("name") != table:
            continue
        for array in node.get("children", []):
            for item in array.get("values", []):
                if any(f["name"] == "__Name" and f.get("value") == name for f in item.get("children", [])):
                    return array, item
    return None, None


def check_unique_ids(bank):
    """Fails when two items of the main bank's tables share an id: the game finds objects by their ids, so
    one of the two would never be found."""
    seen = {}
    for table in bank_tree(bank).get("children", []):
        for array in table.get("children", []):
            for item in array.get("values", []):
                if not isinstance(item, dict):
                    continue
                hc = next((f for f in item.get("children", []) if f.get("name") == "__Hc"), None)
                if hc is None or not isinstance(hc.get("value"), str):
                    continue
                name = next((f.get("value") for f in item["children"] if f.get("name") == "__Name"), "?")
                key = int(hc["value"], 16)
                if key in seen:
                    fail("%s and %s share the id 0x%016X" % (seen[key], name, key))
                seen[key] = name


def item_field(item, name):
    return next((f for f in item["children"] if f["name"] == name), None)


LIQUID_SUBTYPE = 5668


def liquid_file(bank, rsc):
    """The manifest entry of the liquid surface object named rsc (its table of contents gives its index)."""
    for record in file_info_records(bank):
        if child(record, "SubType")["value"] != LIQUID_SUBTYPE:
            continue
        names = [int(v, 16) for v in child(record, "FileReferences")["values"]]
        if rsc in names:
            entry = bank["entries"][child(record, "FileIndices")["values"][names.index(rsc)]]
            if "liquid" not in entry:
                fail("the liquid surface object 0x%016X is no liquid description" % rsc)
            return entry
    fail("no liquid surface object 0x%016X in the bank" % rsc)


def liquid_rsc_field(item):
    field = item_field(item, "liquidRsc")
    return child(field["values"][0], "rsc") if field and field.get("values") else None


def liquid_centre(bank, item):
    """A liquid surface's place: the centre of its first cluster, at its rest height."""
    with open(liquid_file(bank, int(liquid_rsc_field(item)["value"], 16))["liquid"], encoding="utf-8") as f:
        cluster = json.load(f)["clusters"][0]
    o, sp = cluster["origin"], cluster["spacing"]
    return [o[0] + (cluster["nx"] - 1) * sp / 2, o[1], o[2] + (cluster["nz"] - 1) * sp / 2]


def clone_liquid(bank, copy_item, offset, out_dir, name, copy_bits=CLONE_ID_BIT):
    """A copy of a liquid surface gets a liquid object of its own: its original's clusters moved by the
    offset, under ids with the copy's bits (its entity id's: a shared object would draw its water where the
    original's is, and a second copy of one liquid would take the first copy's)."""
    rsc = liquid_rsc_field(copy_item)
    old = int(rsc["value"], 16)
    if old & (CLONE_ID_BIT | COPY_NUMBER_MASK):
        fail(name + ": its liquid's id already has the copies' bits")
    entry = liquid_file(bank, old)
    with open(entry["liquid"], encoding="utf-8") as f:
        liquid = json.load(f)
    for cluster in liquid["clusters"]:
        cluster["origin"] = [v + offset[k] for k, v in enumerate(cluster["origin"])]
        cluster["key"] = "0x%016X" % (int(cluster["key"], 16) | copy_bits)
    path = os.path.join(out_dir, name + ".LIQ.json")
    with open(path, "w", encoding="utf-8") as f:
        json.dump(liquid, f)
    append(bank, {"name": entry["name"].rsplit("\\", 1)[0] + "\\" + name.upper() + ".LIQ", "codes": [0, 0],
                  "liquid": path}, LIQUID_SUBTYPE, "0x%016X" % (old | copy_bits))
    rsc["value"] = "0x%016X" % (old | copy_bits)


def item_place(table, item, bank=None):
    """Where the item stands: an entity's "Pos" (a liquid surface's: its first cluster's centre; None for an
    entity with none, whose bodies stand where its physics description puts them), a zone's bounding
    sphere's centre, an element's transform's position."""
    if table == "Entity" and item_field(item, "Pos") is None and liquid_rsc_field(item) is not None:
        return liquid_centre(bank, item)
    if table == "ShapeIntersection":
        # A laser stands where its beam starts.
        field = absolute_pos(item_field(item, "StartTransform"))
        if field is None:
            fail(child(item, "__Name")["value"] + ": the original of a clone has no absolute start")
        return field["values"][:3]
    if table == "Entity":
        field = item_field(item, "Pos")
    elif table == "Zone":
        field = child(item_field(item, "BSphere"), "Center")
    else:  # a placed element: its transform's position
        holder = item_field(item, "Mat") or item_field(item, "Transform")
        field = child(holder, "Pos") if holder else None
    if field is None and table == "Entity":
        return None  # no place of its own: its bodies stand where its physics description puts them
    if field is None or len(field.get("values", [])) < 3:
        fail(child(item, "__Name")["value"] + ": the original of a clone has no place")
    return field["values"][:3]


def absolute_pos(node):
    """The "Pos" of the first absolute position (a "then" of type PositionAbsolute) in the node, or None."""
    if node is None:
        return None
    if node.get("name") == "then" and node.get("type") == "PositionAbsolute":
        found = []

        def find(n):
            if n.get("name") == "Pos" and n.get("array"):
                found.append(n)
            for c in n.get("children", []):
                find(c)
        find(node)
        return found[0] if found else None
    for c in node.get("children", []):
        found = absolute_pos(c)
        if found is not None:
            return found
    return None


def shift_places(node, offset, table):
    """Moves what stands in the world by the offset: an entity's "Pos", the absolute positions in it (an arc's
    waypoints), a zone's bounds and volumes. Relative positions (an effect link's "Pos") stay."""
    def walk(n, absolute):
        name = n.get("name")
        if name == "then" and n.get("type") == "PositionAbsolute":
            absolute = True
        if absolute and name == "Pos" and n.get("array"):
            n["values"] = [v + offset[k] if k < 3 else v for k, v in enumerate(n["values"])]
        if table == "Zone" and name in ("Center", "min", "max") and n.get("array"):
            n["values"] = [v + offset[k] if k < 3 else v for k, v in enumerate(n["values"])]
        if table == "Zone" and name == "MatrixInv" and n.get("array"):
            n["values"][12:15] = [n["values"][12 + k] - offset[k] for k in range(3)]
        for c in n.get("children", []):
            walk(c, absolute)
        for v in n.get("values", []):
            if isinstance(v, dict):
                walk(v, absolute)
    if table not in ("Entity", "Zone", "ShapeIntersection"):  # a placed element (a ShaderZ patch)
        for key in ("Mat", "Transform"):
            if item_field(node, key) is not None:
                at = child(item_field(node, key), "Pos")
                at["values"] = [v + offset[k] if k < 3 else v for k, v in enumerate(at["values"])]
        # A patch's points are world points (the game reads its cells and its box from them): they move
        # with it, or the copy would lie on its original.
        points = item_field(node, "Vertices_")
        if points is not None:
            points["values"] = [v + offset[i % 4] if i % 4 < 3 else v for i, v in enumerate(points["values"])]
        return
    pos = item_field(node, "Pos")
    if table == "Entity" and pos is not None:
        pos["values"] = [v + offset[k] if k < 3 else v for k, v in enumerate(pos["values"])]
    for c in node["children"]:
        if c is not pos:
            walk(c, False)


def remap_ids(node, ids):
    """Points the copies' references to cloned originals at their copies."""
    if isinstance(node, dict):
        if isinstance(node.get("value"), str) and node.get("type") == "UINT64":
            key = int(node["value"], 16)
            if key in ids:
                node["value"] = "0x%016X" % ids[key]
        if node.get("type") == "UINT64" and node.get("array"):
            node["values"] = ["0x%016X" % ids.get(int(v, 16), int(v, 16)) if isinstance(v, str) else v
                              for v in node["values"]]
        for key in ("children", "values"):
            for c in node.get(key, []):
                remap_ids(c, ids)


def set_fields(item, fields, name):
    """Gives a copy the layout's own values for some of its fields ("fields": a field's name and its values,
    its value, or a whole node of the manifest that takes the field's place or, for a field the copy has not,
    is added), after it has been moved: an orientation of its own, a condition of its own."""
    for key, value in fields.items():
        field = item_field(item, key)
        if isinstance(value, dict):
            node = dict(value, name=key)
            if field is None:
                item["children"].append(node)
            else:
                item["children"][item["children"].index(field)] = node
        elif field is None:
            fail(name + ": the copy has no field " + key + " to set")
        elif isinstance(value, list):
            if len(value) != len(field.get("values", [])):
                fail(name + ": " + key + " takes %d values" % len(field.get("values", [])))
            field["values"] = list(value)
        else:
            field["value"] = value


def set_primitive(item, primitive):
    def walk(n):
        if n.get("type") == "PhysBodyDesc":
            child(n, "primitive")["value"] = primitive
            return True
        return any(walk(c) for c in n.get("children", []))
    if not walk(item):
        fail(child(item, "__Name")["value"] + ": a copy given a body has no body of a primitive to change")


def set_script(bank, item, script, source_dir, name):
    """Gives a copy a script class of its own ("script": its "file" beside the main bank, the "resource" id
    the file takes and the "handler", the class the file defines), or none ("script": {}): a script file
    defines one class, so a copy whose original's class shares a file with others needs a file of its own."""
    field = item_field(item, "FallBackScript")
    if field is None and not script:
        return  # none wanted, none there
    if field is None:
        fail(name + ": the copy has no FallBackScript to give a script")
    if not script:
        empty_array(child(field, "luaRsc"))
        child(field, "luaHandler")["value"] = ""
        return
    for key in ("file", "resource", "handler"):
        if key not in script:
            fail(name + ": a copy's script names its " + key)
    path = os.path.join(source_dir, script["file"])
    if not os.path.isfile(path):
        fail(name + ": no script file " + path)
    append(bank, {"name": "Data/Scripts/" + script["file"], "file": path, "codes": [0, 0]}, KIND_SCRIPT,
           script["resource"])
    child(field, "luaRsc")["values"] = [ref(script["resource"], 0, KIND_SCRIPT)]
    child(field, "luaHandler")["value"] = script["handler"]


# A grass patch ("kind": "grass") is a copy of the demo's vegetation zone and its tufts: its multiple instances
# are named from this id on, and its zone records from GRASS_ZONE_ID on. The zone's own grass type is a copy
# of the first type of the grass-type table on the next colour channel none uses: a grass type's instancing
# resource is the multiple instance its model names, so tufts of their own need a type of their own.
FIRST_PATCH_INSTANCE_ID = 0x4D554C4900000002
FIRST_PATCH_ZONE_ID = 0x5645474500000002
SUBTYPE_VEGETATION = 1688
GRASS_CHANNELS = ("red", "blue", "green", "yellow", "cyan", "magenta")
GRASS_ZONE, GRASS_INSTANCE = "Data\\Build\\Vegetation\\DEMO.VEG", "Data\\Build\\Vegetation\\DEMO.MULI"
TUFT_SPACING = 0.5  # metres between neighbouring tufts of a patch


def half_bits(value):
    return struct.unpack("<H", struct.pack("<e", value))[0]


def place_grass(bank, gfx, entity, number):
    """A patch of tufts over the entity's bounds, a grid TUFT_SPACING apart on the ground at its place, each
    turned and swaying out of step with its neighbours."""
    zone = next((e for e in bank["entries"] if e["name"] == GRASS_ZONE), None)
    instance = next((e for e in gfx["entries"] if e["name"] == GRASS_INSTANCE), None)
    _, table = find_item(bank, "GrassData", "DemoGrass")
    if zone is None or table is None:
        fail(entity["name"] + ": a grass patch copies the demo's vegetation zone and DemoGrass")
    if instance is None:
        # A graphics manifest made without the demo's tufts (a test's own) has nothing to copy: the patch is
        # left out of both banks, and said so.
        print(entity["name"] + ": left out: the graphics manifest has no " + GRASS_INSTANCE + " to copy",
              file=sys.stderr)
        return
    types = item_field(table, "GrassList")["values"]
    used = {item_field(t, "Name")["value"] for t in types}
    free = [c for c in GRASS_CHANNELS if c not in used]
    if not free:
        fail(entity["name"] + ": every grass channel has a type already")
    channel = free[0]
    instance_id = "0x%016X" % (FIRST_PATCH_INSTANCE_ID + number)
    grass_type = copy.deepcopy(types[0])
    item_field(grass_type, "Name")["value"] = channel
    for r in item_field(grass_type, "Model")["values"]:
        child(r, "rsc")["value"] = instance_id
    types.append(grass_type)

    (x, y, z), (hx, hy, hz) = entity["position"], entity["halfExtents"]
    y -= hy  # the ground under the patch's bounds
    nx, nz = int(2 * hx / TUFT_SPACING) + 1, int(2 * hz / TUFT_SPACING) + 1
    tufts = copy.deepcopy(instance["tree"])
    item_field(tufts, "Name")["value"] = instance_id
    item_field(tufts, "NbDatas")["value"] = nx * nz
    # The patch's origin, in the place the record's layout gives it (after the tufts' count), also when the
    # demo's record lacks it: the copy is of the current format whatever the demo's is.
    at = tufts["children"].index(item_field(tufts, "NbDatas")) + 1
    for axis, value in (("OriginX", x - hx), ("OriginY", y), ("OriginZ", z - hz)):
        field = item_field(tufts, axis)
        if field is None:
            field = {"name": axis, "type": "FLOAT"}
            tufts["children"].insert(at, field)
        field["value"] = value
        at = tufts["children"].index(field) + 1
    datas = item_field(tufts, "Datas")
    template = datas["values"][0]
    datas["values"] = []
    for k in range(nx * nz):
        tuft = copy.deepcopy(template)
        for name, value in (("posx", half_bits((k % nx) * TUFT_SPACING)), ("posy", 0),
                            ("posz", half_bits((k // nx) * TUFT_SPACING)), ("rotation", round(k * 0.39 % 6.28, 2)),
                            ("animOffset", k % 16)):
            item_field(tuft, name)["value"] = value
        datas["values"].append(tuft)
    name = entity["name"].upper()
    append(gfx, {"name": "Data\\Build\\Vegetation\\" + name + ".MULI", "codes": [0, 0], "tree": tufts},
           SUBTYPE_GFX)

    area = copy.deepcopy(zone["tree"])
    green = next(c for c in area["children"] if c.get("type") == "GrassChannel")
    green["name"] = channel
    child(green, "NbDatas")["value"] = nx * nz
    tree = child(area, "quadTree")
    child(tree, "XMin")["value"], child(tree, "ZMin")["value"] = x - hx, z - hz
    child(tree, "Size")["value"] = 2 * max(hx, hz)
    root = child(tree, "Nodes")["values"][0]
    child(root, "MinY")["value"], child(root, "MaxY")["value"] = y, y + 2
    leaf = child(tree, "Leaves")["values"][0]
    child(leaf, "Instance")["value"] = len(types) - 1
    child(leaf, "PlantCount")["value"] = nx * nz
    append(bank, {"name": "Data\\Build\\Vegetation\\" + name + ".VEG", "codes": [0, 0], "tree": area},
           SUBTYPE_VEGETATION, "0x%016X" % (FIRST_PATCH_ZONE_ID + number))


def clone_entities(bank, layout, out_dir, source_dir):
    """The layout's clones: each a copy of a hand-written entity or zone ("of", in "table", "Entity" by
    default) at the entry's place, with its companions ("with": entities or zones it works with, moved by the
    same offset), valid only in the chapter or chapters the entry names ("chapter"), each with the values the entry
    gives some of its fields ("fields"). The copies go into arrays of their
    own beside their originals' ("Playground" before the array's name): an array's items share one layout,
    and only the copies carry a validity. An entry's "ids" name other references its copies make instead of
    their originals' (a body of its own in place of the original's physics system); its "script" gives the
    copy a script class of its own (set_script)."""
    ids = {}
    given = set()
    made = []
    for entry in (e for e in layout["entities"] if e.get("kind") == "clone"):
        own = {}
        for old, new in entry.get("ids", {}).items():
            ids[int(old, 16)] = int(new, 16)
        table = entry.get("table", "Entity")
        array, item = find_item(bank, table, entry["of"])
        if item is None:
            fail(entry["name"] + ": no hand-written " + table + " item " + entry["of"] + " to copy")
        origin = item_place(table, item, bank)
        if origin is None and not entry.get("ids"):
            # Its copy would stand on the original's bodies: only a copy given a system of its own may
            # have no place.
            fail(entry["name"] + ": the original of a clone has no place, and the copy no bodies of its own")
        offset = [entry["position"][k] - origin[k] for k in range(3)] if origin else [0.0, 0.0, 0.0]
        parts = [(entry["name"], table, entry["of"], entry.get("fields", {}), entry.get("array"))]
        parts += [(w["name"], w.get("table", "Entity"), w["of"], w.get("fields", {}), w.get("array"))
                  for w in entry.get("with", [])]
        for name, part_table, of, fields, own_array in parts:
            part_array, part = find_item(bank, part_table, of)
            if part is None:
                fail(entry["name"] + ": no hand-written " + part_table + " item " + of + " to copy")
            copy_item = copy.deepcopy(part)
            old_id = int(item_field(copy_item, "__Hc")["value"], 16)
            if old_id & (CLONE_ID_BIT | COPY_NUMBER_MASK):
                fail(entry["name"] + ": " + of + "'s id already has the copies' bits")
            number = 0
            new_id = old_id | CLONE_ID_BIT
            while new_id in given:
                number += 1
                if number > MAX_COPY_NUMBER or (number > 0xF and old_id & COPY_NUMBER_HIGH_MASK):
                    fail(entry["name"] + ": too many copies of " + of)
                new_id = old_id | CLONE_ID_BIT | copy_number_bits(number)
            given.add(new_id)
            # The entry's own parts point at each other's copies; other copies' references to the original
            # go to its first copy.
            ids.setdefault(old_id, new_id)
            own[old_id] = new_id
            item_field(copy_item, "__Hc")["value"] = "0x%016X" % new_id
            item_field(copy_item, "__Name")["value"] = name
            actor = item_field(copy_item, "ActorName")
            if actor is not None:
                actor["value"] = name
            shift_places(copy_item, offset, part_table)
            set_fields(copy_item, fields, name)
            if name == entry["name"] and "body" in entry:
                # A copy of a body made from a primitive has a primitive of its own: a model's node follows
                # the body of its name, and two models cannot hold nodes of one name.
                set_primitive(copy_item, entry["body"])
            if name == entry["name"] and "script" in entry:
                set_script(bank, copy_item, entry["script"], source_dir, name)
            if part_table == "Entity" and liquid_rsc_field(copy_item) is not None:
                clone_liquid(bank, copy_item, offset, out_dir, name,
                             new_id & (CLONE_ID_BIT | COPY_NUMBER_MASK | COPY_NUMBER_HIGH_MASK))
            if part_table in ("Entity", "ShapeIntersection") and entry.get("chapter"):
                # One chapter's name, or a list of the chapters the copy plays in.
                names = entry["chapter"] if isinstance(entry["chapter"], list) else [entry["chapter"]]
                chapters = []
                for chapter_name in names:
                    chapter = find_item(bank, "Entity", chapter_name)[1]
                    if chapter is None:
                        fail(entry["name"] + ": no chapter " + chapter_name)
                    chapters.append(item_field(chapter, "__Hc")["value"])
                validity = {"name": "Validity", "type": "EntityValidity", "children": [
                    {"name": "ValidInChapters", "type": "UINT64", "array": True, "values": chapters}]}
                # An original kept out of the copy's chapter (its chapter plays the copy instead) has a
                # validity of its own, which the copy's takes the place of.
                own_validity = item_field(copy_item, "Validity")
                if own_validity is not None:
                    copy_item["children"][copy_item["children"].index(own_validity)] = validity
                else:
                    copy_item["children"].insert(2, validity)
            # A copy whose fields give it a layout of its own goes into an array of its "array" name (the
            # entry's, or a companion's in "with").
            array_name = own_array if own_array else "Playground" + part_array["name"]
            made.append((part_table, part_array, copy_item, own, array_name))
    for part_table, part_array, copy_item, own, name in made:
        remap_ids(copy_item, {**ids, **own})
        parent = next(n for n in bank_tree(bank)["children"] if n.get("name") == part_table)
        array = next((a for a in parent["children"] if a.get("name") == name), None)
        if array is None:
            array = {"name": name, "type": part_array["type"], "array": True, "values": []}
            parent["children"].append(array)
        array["values"].append(copy_item)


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


def actor_item(template, entity, actor_id, graph_id, model, skeleton, clips):
    """An actor entry laid out as the table's first one (every entry of a table has one layout), with no
    damage, no material modifier and no detail curve of its own, and the script class and collision the
    entity names (none when it names none)."""
    item = copy.deepcopy(template)
    have = {field["name"] for field in item["children"]}
    needs = ("__Hc", "__Name", "Pos", "Model") + (("CollisionNew",) if "collision" in entity else ())
    if "script" in entity and "FallBackScript" not in have:
        # A table whose layout keeps no script (a test's bank without the first entry's script) places the
        # actor without his class.
        sys.stderr.write("place_models.py: " + entity["name"] + ": the actor table's layout has no "
                         "FallBackScript field: placed without the script class " + entity["script"]["handler"] +
                         "\n")
    for needed in needs:
        if needed not in have:
            fail(entity["name"] + ": the actor table's first entry has no " + needed + " field, and a placed "
                 "actor takes its layout")
    pos = entity["position"]
    values = {
        "__Hc": "0x%016X" % actor_id, "__Name": entity["name"], "ActorName": entity["name"],
        "AnimGraph": "0x%016X" % graph_id, "ProgressiveMeshDetailCurve": 0,
    }
    if "class" in entity:
        # An actor of another class than the template's (the hero: "AHRO").
        code = entity["class"]
        values["ClassId"] = (ord(code[0]) << 24) | (ord(code[1]) << 16) | (ord(code[2]) << 8) | ord(code[3])
    for field in item["children"]:
        name = field["name"]
        if name in values:
            field["value"] = values[name]
        elif name == "Pos":
            field["values"] = [pos[0], pos[1], pos[2], 1.0]
        elif name == "Model":
            field["values"] = [ref(model, SUBTYPE_MODEL), ref(skeleton, SUBTYPE_SKELETON)]
        elif name == "AnimTracks":
            # The clips, with the template's other fields of the pair (its track) emptied: a placed actor's
            # clip has no track.
            template_pair = copy.deepcopy(field["values"][0]) if field["values"] else {"children": []}
            pairs = []
            for clip in clips:
                pair = copy.deepcopy(template_pair)
                others = [f for f in pair["children"] if f["name"] != "Anim"]
                for other in others:
                    empty_array(other)
                pair["children"] = [{"name": "Anim", "type": "ResourceRef", "array": True,
                                     "values": [ref(clip, 0, SUBTYPE_CLIP)]}] + others
                pairs.append(pair)
            field["values"] = pairs
        elif name == "FallBackScript":
            script = entity.get("script")
            if script:
                child(field, "luaRsc")["values"] = [ref(script["resource"], 0, KIND_SCRIPT)]
                child(field, "luaHandler")["value"] = script["handler"]
            else:
                empty_array(child(field, "luaRsc"))
                child(field, "luaHandler")["value"] = ""
        elif name == "CollisionNew" and "collision" in entity:
            collision = entity["collision"]
            if collision.get("kind") != COLLISION_CHARACTER:
                fail(entity["name"] + ": a placed actor's collision is a walking character's (kind 2)")
            child(child(field, "if"), "Type")["value"] = COLLISION_CHARACTER
            then = child(field, "then")
            child(then, "Primitives")["values"] = [
                {"children": [{"name": "Primitive", "type": "UINT64",
                               "value": "0x%016X" % name_hash(collision["primitive"])}]}]
            child(then, "mass")["value"] = collision.get("mass", 80.0)
        elif name in ("DynDamage", "MaterialsModifier"):
            # The template's damage and material modifiers are its own.
            empty_array(field)
    for key, wanted in entity.get("data", {}).items():
        field = next((f for f in item["children"] if f["name"] == key), None)
        if field is None:
            # A table whose layout keeps no such field (a test's bank) places the actor without the value.
            sys.stderr.write("place_models.py: " + entity["name"] + ": the actor table's layout has no " + key +
                             " field: placed without it\n")
            continue
        if isinstance(wanted, list):
            fill_object_array(field, wanted)
        else:
            field["value"] = wanted
    return item


def fill_object_array(field, wanted):
    """An array of objects: each element laid out as the field's own elements, the values given set; a value
    given as a list fills the element's own array of objects the same way (the hero's audio action table
    inside his audio generator)."""
    layout = field["fields"] if not field["values"] else field["values"][0]["children"]
    elements = []
    for given in wanted:
        children = copy.deepcopy(layout)
        for c in children:
            if c["name"] not in given:
                continue
            if isinstance(given[c["name"]], list):
                fill_object_array(c, given[c["name"]])
            else:
                c["value"] = given[c["name"]]
        elements.append({"children": children})
    field["values"] = elements
    field.pop("fields", None)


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


def table_item(main, tables, name):
    """The hand-written entry of the main bank's tables under the node `tables` whose __Name is the name."""
    bank_main = next((e for e in main["entries"] if e["name"] == "Bank/MAIN"), None)
    for table in child(bank_main["tree"], tables).get("children", []):
        for item in table.get("values", []):
            if any(f["name"] == "__Name" and f.get("value") == name for f in item.get("children", [])):
                return item
    return None


def entity_item(main, name):
    """The hand-written entry of the main bank's entity tables whose __Name is the name."""
    return table_item(main, "Entity", name)


def copy_fields(main, table, item, entity):
    """The entity's "copyFields" ({"from": NAME, "fields": [...]}): those array fields of the hand-written
    entry NAME join the placed actor's entry; every other entry of its table gets them empty, as one table
    keeps one layout."""
    spec = entity.get("copyFields")
    if not spec:
        return
    source = entity_item(main, spec["from"])
    if source is None:
        # A test's bank without that entity places the actor without the fields.
        sys.stderr.write("place_models.py: " + entity["name"] + ": no entity " + spec["from"] +
                         " to copy fields from: placed without them\n")
        return
    for name in spec["fields"]:
        field = next((f for f in source["children"] if f["name"] == name), None)
        if field is None or not field.get("array"):
            fail(entity["name"] + ": " + spec["from"] + " has no array field " + name + " to copy")
        item["children"].append(copy.deepcopy(field))
        for other in table:
            if other is item or any(f["name"] == name for f in other["children"]):
                continue
            emptied = copy.deepcopy(field)
            empty_array(emptied)
            other["children"].append(emptied)


def actor_fields(table, item, entity):
    """The actor's "fields" (a field's name and a whole node of the manifest, as a copy's): each takes the
    field's place on the placed actor's entry or is added to it; an array field added so goes empty to every
    other entry of its table, as one table keeps one layout."""
    for key, node in entity.get("fields", {}).items():
        if not isinstance(node, dict) or not node.get("array"):
            fail(entity["name"] + ": an actor's field " + key + " is a whole array node of the manifest")
        placed = dict(copy.deepcopy(node), name=key)
        field = item_field(item, key)
        if field is None:
            item["children"].append(placed)
        else:
            item["children"][item["children"].index(field)] = placed
        for other in table:
            if other is item or any(f["name"] == key for f in other["children"]):
                continue
            emptied = copy.deepcopy(placed)
            empty_array(emptied)
            other["children"].append(emptied)


def carry_entities(main, table, item, entity):
    """The entity's "carries" (names of hand-written entities): a "CarriedEntities" array on the placed
    actor's entry, one item for each, so that they keep where they stand relative to him when his entity
    is enabled and go with him wherever he moves; every other entry of its table gets the array empty, as
    one table keeps one layout."""
    names = entity.get("carries")
    if not names:
        return
    if any(f["name"] == "CarriedEntities" for f in item["children"]):
        fail(entity["name"] + ": his actor entry already carries entities")
    values = []
    for name in names:
        carried = entity_item(main, name)
        if carried is None:
            # A test's bank without that entity places the actor without carrying it.
            sys.stderr.write("place_models.py: " + entity["name"] + ": no entity " + name +
                             " to carry: placed without it\n")
            continue
        values.append({"children": [{"name": "Entity", "type": "UINT64", "value": child(carried, "__Hc")["value"]},
                                    {"name": "LinkAtValue", "type": "FLOAT", "value": -1.0}]})
    field = {"name": "CarriedEntities", "type": "CarriedEntity", "array": True, "values": values}
    if not values:
        return
    item["children"].append(field)
    for other in table:
        if other is item or any(f["name"] == "CarriedEntities" for f in other["children"]):
            continue
        emptied = copy.deepcopy(field)
        empty_array(emptied)
        other["children"].append(emptied)


def behavior_item(main, name):
    """The hand-written entry of the main bank's behaviour tables whose __Name is the name."""
    return table_item(main, "behavior", name)


def behavior_clips(entity):
    """The (animation id, clip) pairs of the entity's "behaviors", in their order. A clip is a name, or a blend:
    a list of {"clip": NAME, "var": VARIABLE}, the clips played together, each weighted by its variable."""
    return [(int(anim_id), clip) for anims in entity.get("behaviors", {}).values() for anim_id, clip in anims.items()]


def blend_clips(entity, anim_id, clip):
    """The names a behaviour's clip stands for: the name, or each of a blend's clips, checked."""
    if isinstance(clip, str):
        return [clip]
    if not isinstance(clip, list) or not clip or not all(
            isinstance(e, dict) and isinstance(e.get("clip"), str) and isinstance(e.get("var"), str) and e["var"]
            for e in clip):
        fail(entity["name"] + ": animation " + str(anim_id) + " is neither a clip nor a list of "
             '{"clip": NAME, "var": VARIABLE}')
    return [e["clip"] for e in clip]


def hash_string(text):
    """The data-name hash: byte i of the text, upper-cased (a-z only), added modulo 256 to byte lane i mod 8."""
    lanes = [0] * 8
    for i, c in enumerate(text.encode("latin-1")):
        if 97 <= c <= 122:
            c -= 32
        lanes[i & 7] = (lanes[i & 7] + c) & 0xFF
    return sum(lane << (8 * i) for i, lane in enumerate(lanes))


def bone_id(name):
    """The id the game names a bone by: byte i of its name, case kept, added modulo 256 to byte lane i mod 4."""
    lanes = [0] * 4
    for i, c in enumerate(name.encode("latin-1")):
        lanes[i & 3] = (lanes[i & 3] + c) & 0xFF
    return lanes[0] | lanes[1] << 8 | lanes[2] << 16 | lanes[3] << 24


def hand_layers(entity, main_root, hands, hand_clips, by_name, first_id):
    """The actor's graph with hand layers: the main tree on layer 0, and for each hand variable of
    "graph"."hands" ({VARIABLE: {"layer": n, "bones": [NAME, ...]}}) a layer whose switch plays, once, the
    clip of the animation id the variable asks for, on the layer's key and on the hand's bones alone (the
    other bones keep the main layer's pose). A variable that asks for no clip of the hand leaves the body as
    the main layer poses it."""
    layers = [{"weight": 1.0, "drivesPhase": True, "child": main_root}]
    next_id = first_id
    for variable, spec in hands.items():
        layer, bones = spec.get("layer"), spec.get("bones")
        if not isinstance(layer, int) or layer <= MAIN_LAYER or not bones:
            fail(entity["name"] + ": hand variable " + variable + " needs a \"layer\" above 0 and its \"bones\"")
        weights = [[0, 0.0]] + [[bone_id(b), 1.0] for b in bones]
        cases = []
        for anim_id, clip in hand_clips.get(layer, []):
            if not isinstance(clip, str) or clip not in by_name:
                fail(entity["name"] + ": hand animation " + str(anim_id) + " names no clip of his")
            only = {"kind": "boneWeights", "id": next_id + 1, "bones": weights}
            cases.append({"values": [anim_id], "child": {"kind": "play", "id": next_id, "key": layer, "mode": "ONCE",
                                                         "clip": by_name[clip], "next": only}})
            next_id += 2
        # "takes" ({ANIMATION ID: {"var": VARIABLE, "variants": {NAME: CLIP, ...}}}): an animation the hand plays
        # in variants, each the clip whose name's hash (HashString) the variable holds.
        for anim_id, take in spec.get("takes", {}).items():
            variants = []
            for variant, clip in take.get("variants", {}).items():
                if clip not in by_name:
                    fail(entity["name"] + ": take variant " + variant + " names no clip of his")
                h = hash_string(variant)
                only = {"kind": "boneWeights", "id": next_id + 1, "bones": weights}
                variants.append({"values": [[h & 0xFFFFFFFF, h >> 32]],
                                 "child": {"kind": "play", "id": next_id, "key": layer, "mode": "ONCE",
                                           "clip": by_name[clip], "next": only}})
                next_id += 2
            cases.append({"values": [int(anim_id)],
                          "child": {"kind": "switch", "id": next_id,
                                    "conditions": [{"name": take["var"], "type": "int64"}], "cases": variants}})
            next_id += 1
        if len(cases) > 64:
            fail(entity["name"] + ": more than 64 animations on hand layer " + str(layer))
        layers.append({"weight": 1.0, "child": {"kind": "switch", "id": next_id,
                                                 "conditions": [{"name": variable, "type": "int2"}],
                                                 "cases": cases}})
        next_id += 1
    return {"kind": "layers", "id": next_id, "layers": layers}


def give_behaviors(main, table, item, entity, actor_id, clip_ids, folder):
    """The entity's "behaviors" ({NAME: {ANIMATION ID: CLIP, ...}}): each hand-written behaviour NAME gets the
    actor as its master and, in its "Anims", the actor's clips by their animation ids; the actor's
    "InstanciatedBehaviors" lists them (every other entry of its table gets the field empty, as one table
    keeps one layout). The entity's "tracks" ({CLIP: {"file": JSON, "id": ID}}) are the tracks of its clips:
    each a track record of the bank, named in the clip's pair of "AnimTracks"."""
    behaviors = entity.get("behaviors")
    if behaviors:
        ids = []
        for name, anims in behaviors.items():
            behavior = behavior_item(main, name)
            if behavior is None:
                # A test's bank without the behaviour places the actor without it.
                sys.stderr.write("place_models.py: " + entity["name"] + ": no behaviour " + name +
                                 ": placed without it\n")
                continue
            rows = []
            for anim_id, clip in anims.items():
                names = blend_clips(entity, anim_id, clip)
                for n in names:
                    if n not in clip_ids:
                        fail(entity["name"] + ": behaviour " + name + " names the clip " + n + ", not one of his")
                # A blend's row names its first clip: the behaviour reads one clip's length by the id.
                rows.append({"children": [{"name": "Id", "type": "SINT32", "value": int(anim_id)},
                                          {"name": "AnmFlags", "type": "UINT32", "value": 0},
                                          {"name": "File", "type": "UINT64", "value": clip_ids[names[0]]}]})
            child(behavior, "Master")["value"] = "0x%016X" % actor_id
            child(behavior, "Anims")["values"] = rows
            ids.append(child(behavior, "__Hc")["value"])
        field = {"name": "InstanciatedBehaviors", "type": "UINT64", "array": True, "values": ids}
        item["children"].append(field)
        for other in table:
            if other is not item and not any(f["name"] == field["name"] for f in other["children"]):
                other["children"].append(dict(field, values=[]))
    for clip, track in entity.get("tracks", {}).items():
        if clip not in clip_ids:
            fail(entity["name"] + ": a track of the clip " + clip + ", not one of his")
        path = os.path.abspath(os.path.join(folder, track["file"]))
        name = "Data\\Build\\Anims\\" + os.path.basename(track["file"])[:-len(".json")]
        append(main, {"name": name, "codes": [0, 0], "animtrack": path}, SUBTYPE_TRACK, track["id"])
        pairs = child(item, "AnimTracks")["values"]
        pair = next((p for p in pairs if child(child(p, "Anim")["values"][0], "rsc")["value"] == clip_ids[clip]),
                    None)
        slot = next((f for f in pair["children"] if f["name"] == "Anim_trk"), None) if pair else None
        if slot is None:
            fail(entity["name"] + ": the clip " + clip + " has no track field in his AnimTracks")
        slot["values"] = [ref(track["id"], 0, SUBTYPE_TRACK)]
        slot.pop("fields", None)


def main_table(main, table, items):
    bank_main = next((e for e in main["entries"] if e["name"] == "Bank/MAIN"), None)
    if bank_main is None:
        fail("the main bank has no Bank/MAIN")
    return child(child(bank_main["tree"], table), items)["values"]


def actor_table(main):
    return main_table(main, "Entity", "Actors")


FILE_KEYS = ("file", "physics", "wave", "particles", "effect", "liquid", "cinematic", "animtrack", "facekit",
             "container")


def anchor_files(manifest, folder):
    """Names the files a manifest's entries read by their full path, so that it reads them from elsewhere."""
    for e in manifest["entries"]:
        for key in FILE_KEYS:
            if isinstance(e.get(key), str) and os.path.exists(os.path.join(folder, e[key])):
                e[key] = os.path.abspath(os.path.join(folder, e[key]))
        picture = e.get("texture", {}).get("png")
        if picture and os.path.exists(os.path.join(folder, picture)):
            e["texture"]["png"] = os.path.abspath(os.path.join(folder, picture))


def name_hash(name):
    """A body's 64-bit name as the physics data gives it: a "0x…" name as written, else the upper-cased
    bytes summed into eight lanes, the last lane the most significant byte."""
    if name.lower().startswith("0x"):
        return int(name, 16)
    lanes = [0] * 8
    for i, c in enumerate(name.upper().encode("latin-1")):
        lanes[i & 7] = (lanes[i & 7] + c) & 0xFF
    return sum(lane << (8 * i) for i, lane in enumerate(lanes))


def node_record(name, ltm, children):
    return {"name": "", "type": "oxGfxNode", "children": [
        {"name": "FourCC", "type": "UINT32", "value": 1162104654},
        {"name": "Name", "type": "UINT64", "value": "0x%016X" % name},
        {"name": "NodeName", "type": "UINT64", "value": "0x%016X" % name},
        {"name": "LTM", "type": "oxGfxMat4", "children": [{"name": "Value", "type": "FLOAT", "array": True,
                                                           "values": ltm}]},
        {"name": "Childreen", "type": "oxGfxNode::Child", "array": True,
         "values": [{"children": [{"name": "Node", "type": "VIRTUAL", "value": c}]} for c in children]}]}


def body_collection(template, owner_index, bodies, first_id=FIRST_BODY_MODEL_ID):
    """A model of one copy of the template model's mesh for each body: below the root a node named by the
    body (the owner's display nodes of that name follow the body), and below it a node that fits the mesh
    to the body's bounds (the template's own root turn, scaled to twice the half extents: the mesh is a
    unit cube, sized along the body's own axes) and carries the instance."""
    tree = copy.deepcopy(template["tree"])
    entries = child(tree, "Collection")["values"]
    hierarchy = next(child(e, "Value")["value"] for e in entries
                     if child(e, "Value")["value"].get("type") == "oxGfxHierarchy")
    instance = next(child(e, "Value")["value"] for e in entries
                    if child(e, "Value")["value"].get("type") == "oxGfxInstance")
    turn = child(child(child(hierarchy, "Root")["value"], "LTM"), "Value")["values"]
    base = first_id + (owner_index << 8)
    body_nodes, instances = [], []
    for k, body in enumerate(bodies):
        # A turned body's bounds are wider than its own box: the table gives that box's half extents too.
        size = [2 * h for h in body.get("shapeHalfExtents", body["halfExtents"])]
        fit = [turn[r * 4 + c] * (size[c] if r < 3 and c < 3 else 1) for r in range(4) for c in range(4)]
        fit[12:15] = [0, 0, 0]
        fit_name = base + 0x80 + k
        body_nodes.append(node_record(name_hash(body.get("body", body["name"])), IDENTITY,
                                      [node_record(fit_name, fit, [])]))
        copy_of = copy.deepcopy(instance)
        child(copy_of, "Name")["value"] = "0x%016X" % (base + 0x40 + k)
        child(copy_of, "Node")["value"] = "0x%016X" % fit_name
        instances.append(copy_of)
    child(tree, "Name")["value"] = "0x%016X" % base
    child(hierarchy, "Name")["value"] = "0x%016X" % (base + 1)
    child(hierarchy, "NodeCount")["value"] = 1 + 2 * len(bodies)
    child(hierarchy, "Root")["value"] = node_record(base + 2, IDENTITY, body_nodes)
    child(tree, "Collection")["values"] = [{"children": [{"name": "Value", "type": "VIRTUAL", "value": v}]}
                                           for v in [hierarchy] + instances]
    return tree


def walker_collection(template, index, walker):
    """A model of one copy of the template model's mesh for a walker: below the root a node that fits the
    mesh (a unit cube about its centre) to the walker's bounds, in the template's own root turn, and stands
    it on the walker's feet (lifted by its half height when the walker's place is its feet), carrying the
    instance. The walker's display moves the root with the walker."""
    tree = copy.deepcopy(template["tree"])
    entries = child(tree, "Collection")["values"]
    hierarchy = next(child(e, "Value")["value"] for e in entries
                     if child(e, "Value")["value"].get("type") == "oxGfxHierarchy")
    instance = next(child(e, "Value")["value"] for e in entries
                    if child(e, "Value")["value"].get("type") == "oxGfxInstance")
    turn = child(child(child(hierarchy, "Root")["value"], "LTM"), "Value")["values"]
    half = walker["halfExtents"]
    size = [2 * h for h in half]
    centre = [0, half[1] if walker.get("feet") else 0, 0]
    # A hinged leaf turns about its hinge, not its centre: its "meshBox" gives the mesh's size and centre in
    # its own (scaled) frame instead.
    if "meshBox" in walker:
        box = walker["meshBox"]
        if len(box.get("size", [])) != 3 or len(box.get("centre", [])) != 3:
            fail(walker["name"] + ': "meshBox" needs a "size" and a "centre" of three numbers')
        size, centre = list(box["size"]), list(box["centre"])
    fit = [turn[r * 4 + c] * (size[c] if r < 3 and c < 3 else 1) for r in range(4) for c in range(4)]
    fit[12:15] = centre
    base = FIRST_WALKER_MODEL_ID + (index << 8)
    copy_of = copy.deepcopy(instance)
    child(copy_of, "Name")["value"] = "0x%016X" % (base + 0x40)
    child(copy_of, "Node")["value"] = "0x%016X" % (base + 0x80)
    child(tree, "Name")["value"] = "0x%016X" % base
    child(hierarchy, "Name")["value"] = "0x%016X" % (base + 1)
    child(hierarchy, "NodeCount")["value"] = 2
    child(hierarchy, "Root")["value"] = node_record(base + 2, IDENTITY, [node_record(base + 0x80, fit, [])])
    child(tree, "Collection")["values"] = [{"children": [{"name": "Value", "type": "VIRTUAL", "value": v}]}
                                           for v in [hierarchy, copy_of]]
    return tree


def give_model(bank, owner, model):
    """The owner entity's "Model" references name the model first; the owner must be an actor. References
    of other kinds (a ragdoll's skeleton) stay after it."""
    bank_main = next((e for e in bank["entries"] if e["name"] == "Bank/MAIN"), None)
    if bank_main is None:
        fail("the main bank has no Bank/MAIN")
    for table in child(bank_main["tree"], "Entity").get("children", []):
        for item in table.get("values", []):
            fields = item.get("children", [])
            if not any(f["name"] == "__Name" and f.get("value") == owner for f in fields):
                continue
            if not any(f["name"] == "ClassId" and f.get("value") in MODEL_OWNER_CLASSES for f in fields):
                fail(owner + " is no actor: only an actor draws the model its bodies move")
            refs = next((f for f in fields if f["name"] == "Model"), None)
            if refs is None:
                refs = {"name": "Model", "type": "ResourceRef", "array": True, "values": []}
                fields.append(refs)
            kept = [r for r in refs["values"] if child(r, "rscSubType")["value"] != SUBTYPE_MODEL]
            refs["values"] = [ref(model, SUBTYPE_MODEL)] + kept
            return
    fail("no entity " + owner + " owns the bodies placed with a model")


def give_inventory_model(bank, behavior, model, materials=()):
    """A body's "inventoryDisplay" names the stored-state behaviours ("OINV") of its owner that show the body's
    model in the inventory: each one's "AlternativeModel" gets it as its "InventoryModel", and each of its
    "MaterialsModifier" elements whose modifier names no "Model" the model's materials (`materials`, records
    the graphics file lists as materials too), so that the modifier has the material the model draws to
    patch."""
    bank_main = next((e for e in bank["entries"] if e["name"] == "Bank/MAIN"), None)
    table = next((t for t in child(bank_main["tree"], "behavior").get("children", [])
                  if any(f["name"] == "__Name" and f.get("value") == behavior
                         for i in t.get("values", []) for f in i.get("children", []))), None)
    if table is None:
        fail("no behaviour " + behavior + " for the inventory display")
    # One table keeps one layout: its other entries get the display with an empty model list.
    for item in table["values"]:
        fields = item["children"]
        display = next((f for f in fields if f["name"] == "AlternativeModel"), None)
        if display is None:
            display = {"name": "AlternativeModel", "type": "InventoryDisplayData", "children": []}
            fields.append(display)
        mine = any(f["name"] == "__Name" and f.get("value") == behavior for f in fields)
        models = next((f for f in display["children"] if f["name"] == "InventoryModel"), None)
        if models is None:
            models = {"name": "InventoryModel", "type": "ResourceRef", "array": True, "values": [],
                      "fields": ref(model, SUBTYPE_MODEL)["children"]}
            display["children"].insert(0, models)
        if mine:
            models["values"] = [ref(model, SUBTYPE_MODEL)]
            models.pop("fields", None)
            for element in next((f for f in display["children"] if f["name"] == "MaterialsModifier"),
                                {}).get("values", []):
                choice = next((f for f in element.get("children", []) if f["name"] == "MaterialModifier"), None)
                then = next((f for f in (choice or {}).get("children", []) if f["name"] == "then"), None)
                refs = next((f for f in (then or {}).get("children", []) if f["name"] == "Model"), None)
                if refs is not None and not refs.get("values"):
                    refs["values"] = [ref(m, SUBTYPE_MATERIAL) for m in materials]
                    refs.pop("fields", None)


# The models an object's stored state shows for a range of its contents' units, named from this id.
FIRST_CONTENT_MODEL_ID = 0x434F4E4D00000000


def content_type_condition(content_type, sub_type):
    """A "ContentType" condition: the content type and the sub-type it must hold."""
    return {"name": "ContentType", "type": "ObjectTypeAdvanced", "children": [
        {"name": "AdvancedType", "type": "ObjectTypeVariant", "children": [
            {"name": "if", "type": "ObjectTypeIf", "children": [{"name": "Type", "type": "SINT32", "value": content_type}]},
            {"name": "then", "type": "ObjectSubType", "children": [
                {"name": "SubTypeIs", "type": "SINT32", "value": sub_type}]}]}]}


def give_content_model(bank, behavior, model, spec):
    """A body's "contentDisplays" element {"behaviors", "contentType", "subType", "minUnits", "maxUnits",
    "halfExtents"} gives each named stored-state behaviour a "ContentAlternativeModels" entry for that
    content type and sub-type whose one display shows `model` while minUnits <= units < maxUnits. The
    display takes the modifiers of the behaviour's own "AlternativeModel" (their materials are the same
    mesh's), so the marks show on it too."""
    bank_main = next((e for e in bank["entries"] if e["name"] == "Bank/MAIN"), None)
    item = next((i for t in child(bank_main["tree"], "behavior").get("children", []) for i in t.get("values", [])
                 if any(f["name"] == "__Name" and f.get("value") == behavior for f in i.get("children", []))), None)
    if item is None:
        fail("no behaviour " + behavior + " for the content display")
    display = next((f for f in item["children"] if f["name"] == "AlternativeModel"), None)
    desc = [{"name": "InventoryModel", "type": "ResourceRef", "array": True, "values": [ref(model, SUBTYPE_MODEL)]}]
    modifiers = next((f for f in (display or {}).get("children", []) if f["name"] == "MaterialsModifier"), None)
    if modifiers is not None:
        desc.append(copy.deepcopy(modifiers))
    desc += [{"name": "MinUnits", "type": "SINT32", "value": spec["minUnits"]},
             {"name": "MaxUnits", "type": "SINT32", "value": spec["maxUnits"]}]
    alternatives = next((f for f in item["children"] if f["name"] == "ContentAlternativeModels"), None)
    if alternatives is None:
        alternatives = {"name": "ContentAlternativeModels", "type": "ContentAlternativeModel", "array": True,
                        "values": []}
        item["children"].append(alternatives)
    alternatives.pop("fields", None)
    alternatives["values"].append({"children": [
        content_type_condition(spec["contentType"], spec["subType"]),
        {"name": "ContentModelDescs", "type": "ContentModelDesc", "array": True,
         "values": [{"children": desc}]}]})


def content_display_spec(body, spec):
    """The checked "contentDisplays" element of a body."""
    if not isinstance(spec, dict):
        fail(body["name"] + ': a "contentDisplays" element must be an object')
    behaviors = spec.get("behaviors")
    if not isinstance(behaviors, list) or not behaviors or not all(isinstance(b, str) for b in behaviors):
        fail(body["name"] + ': a content display needs a list of "behaviors"')
    for key in ("contentType", "subType", "minUnits", "maxUnits"):
        if not isinstance(spec.get(key), int) or isinstance(spec.get(key), bool):
            fail(body["name"] + ': a content display needs a whole number "' + key + '"')
    if not 0 <= spec["contentType"] <= 8:
        fail(body["name"] + ': a content display\'s "contentType" is a content type from 0 to 8')
    if spec["minUnits"] < 0 or spec["maxUnits"] <= spec["minUnits"]:
        fail(body["name"] + ': a content display needs 0 <= "minUnits" < "maxUnits"')
    half = spec.get("halfExtents", body["halfExtents"])
    if not (isinstance(half, list) and len(half) == 3 and all(
            isinstance(v, (int, float)) and not isinstance(v, bool) and v > 0 for v in half)):
        fail(body["name"] + ': a content display\'s "halfExtents" are three positive numbers')
    return spec, half


def even_content_displays(bank):
    """A behaviour table keeps one layout: where one of its entries has "ContentAlternativeModels", every
    entry gets one, empty, of the same element layout."""
    bank_main = next((e for e in bank["entries"] if e["name"] == "Bank/MAIN"), None)
    for table in child(bank_main["tree"], "behavior").get("children", []):
        items = table.get("values", [])
        found = [next((f for f in i.get("children", []) if f["name"] == "ContentAlternativeModels"), None)
                 for i in items]
        layout = next((f for f in found if f and f.get("values")), None)
        if layout is None:
            continue
        for item, alternatives in zip(items, found):
            if alternatives is None:
                item["children"].append({"name": "ContentAlternativeModels", "type": layout["type"],
                                         "array": True, "values": [],
                                         "fields": copy.deepcopy(layout["values"][0]["children"])})


def even_inventory_displays(bank):
    """A behaviour table keeps one layout: where one of its entries has an "AlternativeModel" (given by the
    layout table or written with its material modifiers), every entry gets one, with an empty
    "InventoryModel" first and an empty "MaterialsModifier" of the same element layout where another has
    modifiers."""
    bank_main = next((e for e in bank["entries"] if e["name"] == "Bank/MAIN"), None)
    for table in child(bank_main["tree"], "behavior").get("children", []):
        items = table.get("values", [])
        displays = [next((f for f in i.get("children", []) if f["name"] == "AlternativeModel"), None)
                    for i in items]
        if not any(displays):
            continue
        layout = next((f for d in displays if d for f in d["children"]
                       if f["name"] == "MaterialsModifier" and f.get("values")), None)
        for item, display in zip(items, displays):
            if display is None:
                display = {"name": "AlternativeModel", "type": "InventoryDisplayData", "children": []}
                item["children"].append(display)
            fields = display["children"]
            if not any(f["name"] == "InventoryModel" for f in fields):
                fields.insert(0, {"name": "InventoryModel", "type": "ResourceRef", "array": True, "values": [],
                                  "fields": ref("0x0", SUBTYPE_MODEL)["children"]})
            if layout is not None and not any(f["name"] == "MaterialsModifier" for f in fields):
                fields.append({"name": "MaterialsModifier", "type": layout["type"], "array": True, "values": [],
                               "fields": copy.deepcopy(layout["values"][0]["children"])})


# The hero inventory's model: its display (a node tree without a mesh: the pockets are not drawn, their
# objects are) and its skeleton of pocket bones, named from these ids.
INVENTORY_MODEL_ID, INVENTORY_SKELETON_ID = 0x494E564D00000000, 0x494E565300000000


def inventory_model(bank, gfx, spec):
    """The layout's "inventoryModel": {"owner": ENTITY, "bones": [{"name", "offset"}]}. The owner (the hero's
    inventory, which stands each frame where the hero's hips are) gains a model whose skeleton has a root at
    the inventory's origin and one bone per pocket below it, placed by its offset from that origin; its
    "Model" references name that model, then the skeleton."""
    owner, bones = spec.get("owner"), spec.get("bones")
    if not isinstance(owner, str) or not isinstance(bones, list) or not bones:
        fail('"inventoryModel" needs an "owner" and a list of "bones"')
    names = ["INVENTORY_ROOT"]
    offsets = [[0.0, 0.0, 0.0]]
    for b in bones:
        offset = b.get("offset") if isinstance(b, dict) else None
        if not isinstance(b.get("name") if isinstance(b, dict) else None, str) or not (
                isinstance(offset, list) and len(offset) == 3 and all(isinstance(v, (int, float)) for v in offset)):
            fail('"inventoryModel": a bone needs a "name" and an "offset" of three numbers')
        names.append(b["name"])
        offsets.append([float(v) for v in offset])
    ids = [bone_id(n) for n in names]
    if len(set(ids)) != len(ids) or 0 in ids:
        fail('"inventoryModel": two bones have one id (or a bone has none)')
    order = sorted(range(len(ids)), key=lambda i: ids[i])
    pose, inverse = [], []
    for offset in offsets:
        # Bones stand unturned and unscaled: a pocket bone's world place is the origin plus its offset.
        for value in ([0, 0, 0, 1], [1, 1, 1, 0], offset + [0]):
            pose.append({"children": [{"name": "Value", "type": "FLOAT", "array": True, "values": value}]})
        back = IDENTITY[:12] + [-v for v in offset] + [1]
        inverse.append({"children": [{"name": "Value", "type": "FLOAT", "array": True, "values": back}]})
    skeleton = {"name": "Data\\Build\\Meshes\\" + owner.upper() + ".SKL", "codes": [0, 0], "tree": {
        "name": "Record", "type": "oxGfxSkeleton", "children": [
            {"name": "FourCC", "type": "UINT32", "value": 1279609683},
            {"name": "Name", "type": "UINT64", "value": "0x%016X" % INVENTORY_SKELETON_ID},
            {"name": "NbBones", "type": "UINT16", "value": len(names)},
            {"name": "Flags", "type": "UINT16", "value": 0},
            {"name": "Parents", "type": "SINT32", "array": True, "values": [-1] + [0] * len(bones)},
            {"name": "SortedIDs", "type": "UINT32", "array": True, "values": [ids[i] for i in order]},
            {"name": "IDRedirs", "type": "UINT32", "array": True, "values": order},
            {"name": "Hashcodes", "type": "UINT64", "array": True,
             "values": ["0x%016X" % name_hash(names[i]) for i in order]},
            {"name": "BindPose", "type": "oxGfxVec4", "array": True, "values": pose},
            {"name": "InvertBindPoseVec4", "type": "oxGfxVec4", "array": True, "values": [],
             "fields": [{"name": "Value", "type": "FLOAT", "array": True, "values": []}]},
            {"name": "InvertBindPoseMat4", "type": "oxGfxMat4", "array": True, "values": inverse}]}}
    hierarchy = {"name": "", "type": "oxGfxHierarchy", "children": [
        {"name": "FourCC", "type": "UINT32", "value": 1380272456},
        {"name": "Name", "type": "UINT64", "value": "0x%016X" % (INVENTORY_MODEL_ID + 1)},
        {"name": "NodeCount", "type": "UINT32", "value": 1},
        {"name": "Root", "type": "VIRTUAL", "value": node_record(INVENTORY_MODEL_ID + 2, IDENTITY, [])}]}
    model = {"name": "Data\\Build\\Meshes\\" + owner.upper() + ".MDL", "codes": [0, 0], "tree": {
        "name": "Record", "type": "oxGfxCollection", "children": [
            {"name": "FourCC", "type": "UINT32", "value": 1280069443},
            {"name": "Name", "type": "UINT64", "value": "0x%016X" % INVENTORY_MODEL_ID},
            {"name": "Collection", "type": "oxGfxCollection::Entry", "array": True,
             "values": [{"children": [{"name": "Value", "type": "VIRTUAL", "value": hierarchy}]}]}]}}
    append(gfx, skeleton, SUBTYPE_SKELETON)
    append(gfx, model, SUBTYPE_MODEL)
    item = entity_item(bank, owner)
    if item is None:
        fail("no entity " + owner + " for the inventory model")
    fields = item["children"]
    if not any(f["name"] == "ClassId" and f.get("value") == INVENTORY_CLASS for f in fields):
        fail(owner + " is no hero inventory")
    if any(f["name"] == "Model" for f in fields):
        fail(owner + " has a model already")
    # An actor without a "Scale" has the scale 0, which would put every pocket bone at the origin.
    if not any(f["name"] == "Scale" for f in fields):
        fields.append({"name": "Scale", "type": "FLOAT", "array": True, "values": [1, 1, 1, 0]})
    fields.append({"name": "Model", "type": "ResourceRef", "array": True,
                   "values": [ref("0x%016X" % INVENTORY_MODEL_ID, SUBTYPE_MODEL),
                              ref("0x%016X" % INVENTORY_SKELETON_ID, SUBTYPE_SKELETON)]})


def check_file_tables(paths):
    """The file tables of the hand-written manifests named (the content test's check: game runs craft banks
    with broken tables on purpose, so the build itself leaves them to the game's own refusals), then one
    crafted row of the wrong kind, which must be refused."""
    for path in paths:
        with open(path, encoding="utf-8") as f:
            check_file_info(json.load(f))
    crafted = {"entries": [
        {"name": "A.PHY", "codes": [0, 0], "physics": "A.json"},
        {"name": "B.PRT", "codes": [0, 0], "particles": "B.json"},
        {"name": "Bank/FILEINFO", "codes": [668, 2666], "tree": {"name": "FileInfo", "children": [
            {"name": "___CmdSaveFileInfoArray", "array": True, "values": [{"children": [
                {"name": "SubType", "type": "SINT32", "value": 5666},
                {"name": "FileIndices", "type": "UINT32", "array": True, "values": [1]},
                {"name": "FileReferences", "type": "UINT64", "array": True, "values": ["0x1"]}]}]}]}}]}
    try:
        check_file_info(crafted)
    except SystemExit:
        return
    fail("a physics row naming a particles entry was not refused")


KIND_PATH_DATA = 1666


def add_path_data(bank, fragment):
    """Adds a family's baked path data (the baker's fragment) to a placed main bank: one kind-1666 record
    per tile block, listed in the table of contents, and a "PathDataEntries" row each in the bank's main
    tree (the family, the tile's key as "ObjId", the block as "ObjBinaryFile")."""
    main_tree = bank_tree(bank)
    rows = next((c for c in main_tree["children"] if c["name"] == "PathDataEntries"), None)
    if rows is None:
        rows = {"name": "PathDataEntries", "type": "PathDataEntry", "array": True, "values": []}
        main_tree["children"].append(rows)
    for block in fragment["blocks"]:
        entry = {"name": block["name"], "file": block["file"], "codes": [0, 0]}
        append(bank, entry, KIND_PATH_DATA, block["id"])
        rows["values"].append({"children": [
            {"name": "PathDataFamily", "type": "SINT32", "value": fragment["family"]},
            {"name": "ObjId", "type": "UINT32", "value": block["key"]},
            {"name": "ObjBinaryFile", "type": "ResourceRef", "array": True, "values": [{"children": [
                {"name": "rsc", "type": "UINT64", "value": block["id"]},
                {"name": "rscType", "type": "UINT32", "value": 0},
                {"name": "rscSubType", "type": "UINT32", "value": KIND_PATH_DATA}]}]}]})
    insert_pending(bank)


def main(argv):
    if len(argv) > 1 and argv[1] == "--check-file-tables":
        check_file_tables(argv[2:])
        return
    path_data = None
    if len(argv) == 9 and argv[7] == "--path-data":
        path_data = argv[8]
    elif len(argv) != 7:
        fail("usage: place_models.py LAYOUT MODELS_DIR MAIN_IN GFX_IN MAIN_OUT GFX_OUT [--path-data FRAGMENT]")
    layout_path, models_dir, main_in, gfx_in, main_out, gfx_out = argv[1:7]
    fragment = None
    if path_data:
        try:
            with open(path_data, encoding="utf-8") as f:
                fragment = json.load(f)
        except (OSError, ValueError) as e:
            fail(path_data + ": no path-data fragment to add (" + str(e) + ")")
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
    clone_entities(bank, layout, os.path.dirname(os.path.abspath(main_out)),
                   os.path.dirname(os.path.abspath(main_in)))
    for number, entity in enumerate(e for e in layout["entities"] if e.get("kind") == "grass"):
        place_grass(bank, gfx, entity, number)
    models = {}
    actors = statics = own_graphs = 0
    owners = {}
    walkers = []
    kinds = {e["name"]: e.get("kind") for e in layout["entities"]}
    for entity in layout["entities"]:
        name = entity.get("model")
        if not name:
            continue
        # A copy of a walker walks as its original does: it gets a model of its own as well.
        if entity["kind"] == "walker" or (entity["kind"] == "clone" and kinds.get(entity.get("of")) == "walker"):
            walkers.append(entity)
            continue
        # A copy of a body (a clone with an owner) is drawn as the original is: with a copy of the mesh.
        if entity["kind"] == "body" or (entity["kind"] == "clone" and "owner" in entity):
            if "owner" not in entity:
                fail(entity["name"] + ": a body placed with a model names the actor that owns it")
            owners.setdefault(entity["owner"], []).append(entity)
            continue
        if entity["kind"] == "clone":
            # A copy drawn with a model: the copy is the actor that owns its body ("body", made from a
            # primitive at the copy's place).
            if "body" not in entity:
                fail(entity["name"] + ": a copy placed with a model names its body")
            owners.setdefault(entity["name"], []).append(entity)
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
            elif kind == "oxGfxMaterial" and "material" in entity:
                restyle_material(e, entity["material"])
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
        if "skeleton" not in found or "model" not in found:
            fail(entity["name"] + ": model " + name + " lacks its skeleton")
        clip_ids = []
        # The locomotion cycles the model's gait made (their forms say "cycle") loop where a request plays them.
        cycles = set()
        for wanted in [entity["clip"]] + entity.get("clips", []):
            clips = [c for c in found.get("clips", []) if c["name"].endswith("_" + wanted.upper() + ".ANM")]
            if not clips:
                fail(entity["name"] + ": model " + name + " lacks its clip " + wanted)
            append(bank, clips[0], SUBTYPE_CLIP)
            clip_ids.append(clips[0]["clip"]["id"])
            if clips[0]["clip"].get("cycle"):
                cycles.add(clips[0]["clip"]["id"])
        clip_id = clip_ids[0]
        graph_id = FIRST_GRAPH_ID + actors
        # A play node's key is the animation layer it plays on: the player finds a layer's commands (its
        # phase, length and end) by it, and a layer change cross-fades them under that key. Every clip here
        # plays on the main layer, 0.
        play = {"kind": "play", "id": 1, "key": MAIN_LAYER, "mode": "LOOP", "clip": clip_id}
        switch = entity.get("graph", {}).get("switch")
        if switch:
            play["id"] = 2
            # Whatever the variable holds (a behaviour's request, or none) the first clip plays: a one-word
            # condition keeps no value in its case, so the case matches any.
            root = {"kind": "switch", "id": 1, "conditions": [{"name": switch, "type": "int1"}],
                    "cases": [{"values": [None], "child": play}]}
            requested = behavior_clips(entity)
            hands = entity["graph"].get("hands", {})
            # The clips of a behaviour on a hand layer play on that layer, not the main one.
            hand_clips = {spec["layer"]: [] for spec in hands.values()}
            if hands:
                on_hand = {}
                for behavior_name, anims in entity.get("behaviors", {}).items():
                    behavior = behavior_item(bank, behavior_name)
                    layer = child(behavior, "LayerId")["value"] if behavior is not None else MAIN_LAYER
                    if layer in hand_clips:
                        hand_clips[layer] += [(int(a), c) for a, c in anims.items()]
                        on_hand.update({int(a): layer for a in anims})
                requested = [(a, c) for a, c in requested if on_hand.get(a) is None]
            # "own" ([BEHAVIOUR, ...]): behaviours whose animation ids clash with another's (a keypad's key 0
            # against the standing request 0) play them through a graph of their own, handed over while they
            # run: their cases first, then the actor's whole tree. They leave the actor's own switch.
            own = entity["graph"].get("own", [])
            own_clips = {name: [(int(a), c) for a, c in entity.get("behaviors", {}).get(name, {}).items()]
                         for name in own}
            if own:
                others = [(int(a), c) for n, anims in entity.get("behaviors", {}).items() if n not in own
                          for a, c in anims.items()]
                requested = [pair for pair in requested if pair in others]
            if requested and entity["graph"].get("byRequest"):
                # The animation ids of his behaviours play their clips once when the variable asks for them
                # (a two-word condition compares its case's value); any other value goes on to the switch
                # above, the switch's next node.
                names = [entity["clip"]] + entity.get("clips", [])
                by_name = dict(zip(names, clip_ids))

                def request_play(node_id, anim_id, clip):
                    for n in blend_clips(entity, anim_id, clip):
                        if n not in by_name:
                            fail(entity["name"] + ": animation " + str(anim_id) + " names the clip " + n +
                                 ", not one of his")
                    if isinstance(clip, str):
                        return {"kind": "play", "id": node_id, "key": MAIN_LAYER,
                                "mode": "LOOP" if by_name[clip] in cycles else "ONCE", "clip": by_name[clip]}
                    # A blend plays its clips at one ratio of their weighted length, so cycles of different
                    # periods keep their feet in phase; it loops when all its clips are cycles.
                    looping = all(by_name[e["clip"]] in cycles for e in clip)
                    return {"kind": "playWeighted", "id": node_id, "key": MAIN_LAYER,
                            "mode": "LOOP" if looping else "ONCE",
                            "clips": [{"clip": by_name[e["clip"]], "weight": {"var": e["var"]}} for e in clip]}

                cases = [{"values": [anim_id], "child": request_play(3 + k, anim_id, clip)}
                         for k, (anim_id, clip) in enumerate(requested)]
                # A switch holds at most 64 cases: longer lists chain switches, each going on to the next.
                chunks = [cases[k:k + 64] for k in range(0, len(cases), 64)]
                for n, chunk in enumerate(reversed(chunks)):
                    root = {"kind": "switch", "id": 3 + len(cases) + n,
                            "conditions": [{"name": switch, "type": "int2"}], "cases": chunk, "next": root}
                main_root = root
                if hands:
                    root = hand_layers(entity, root, hands, hand_clips, by_name, 3 + len(cases) + len(chunks))
                first_id = 3 + len(cases) + len(chunks) + 2 * sum(len(v) for v in hand_clips.values()) + 64
                for own_name in own:
                    behavior = behavior_item(bank, own_name)
                    if behavior is None or not own_clips[own_name]:
                        continue
                    own_cases = [{"values": [a], "child": request_play(first_id + k, a, c)}
                                 for k, (a, c) in enumerate(own_clips[own_name])]
                    first_id += len(own_cases)
                    own_root = {"kind": "switch", "id": first_id, "conditions": [{"name": switch, "type": "int2"}],
                                "cases": own_cases, "next": main_root}
                    first_id += 1
                    if hands:
                        own_root = hand_layers(entity, own_root, hands, hand_clips, by_name, first_id)
                        first_id = own_root["id"] + 1
                    own_id = "0x%016X" % (FIRST_OWN_GRAPH_ID + own_graphs)
                    own_graphs += 1
                    own_graph = "Data\\Build\\Anims\\" + name + "_" + own_name.upper() + ".GRAPH"
                    append(bank, {"name": own_graph, "codes": [0, 0], "animgraph": {"root": own_root}},
                           SUBTYPE_GRAPH, own_id)
                    field = next((f for f in behavior["children"] if f.get("name") == "AnimGraph"), None)
                    if field is None:
                        behavior["children"].append({"name": "AnimGraph", "type": "UINT64", "value": own_id})
                    else:
                        field["value"] = own_id
        else:
            root = play
        graph = {"name": "Data\\Build\\Anims\\" + name + ".GRAPH", "codes": [0, 0], "animgraph": {"root": root}}
        append(bank, graph, SUBTYPE_GRAPH, "0x%016X" % graph_id)
        table = actor_table(bank)
        if not table:
            fail("the main bank's actor table is empty: an actor entry takes the layout of its first one")
        script = entity.get("script")
        if script and "file" in script:
            # The script class's own file, a script resource of the main bank.
            path = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(main_in)), script["file"]))
            append(bank, {"name": "Data/Scripts/" + script["file"], "file": path, "codes": [0, 0]},
                   KIND_SCRIPT, script["resource"])
        table.append(actor_item(table[0], entity, FIRST_ACTOR_ID + actors, graph_id, record_name(found["model"]),
                                            record_name(found["skeleton"]), clip_ids))
        copy_fields(bank, table, table[-1], entity)
        actor_fields(table, table[-1], entity)
        carry_entities(bank, table, table[-1], entity)
        names = [entity["clip"]] + entity.get("clips", [])
        give_behaviors(bank, table, table[-1], entity, FIRST_ACTOR_ID + actors, dict(zip(names, clip_ids)),
                       os.path.dirname(os.path.abspath(main_in)))
        actors += 1
    for index, (owner, bodies) in enumerate(sorted(owners.items())):
        names = {b["model"] for b in bodies}
        if len(names) != 1:
            fail(owner + ": its bodies are placed with more than one model")
        name = names.pop()
        with open(os.path.join(models_dir, name + ".json"), encoding="utf-8") as f:
            source = json.load(f)
        anchor_files(source, models_dir)
        template = next((e for e in source["entries"] if e.get("tree", {}).get("type") == "oxGfxCollection"),
                        None)
        if template is None:
            fail(owner + ": model " + name + " has no collection")
        if name not in models:
            # The mesh's own records, once, when no other entity placed the model.
            models[name] = source
            for e in source["entries"]:
                if "clip" not in e and e is not template:
                    kind = e["tree"]["type"] if "tree" in e else "texture"
                    append(gfx, e, SUBTYPE_SKELETON if kind == "oxGfxSkeleton" else SUBTYPE_GFX)
        tree = body_collection(template, index, bodies)
        entry = {"name": "Data\\Build\\Meshes\\" + owner.upper() + "_BODIES.MDL", "codes": [0, 0], "tree": tree}
        append(gfx, entry, SUBTYPE_MODEL)
        give_model(bank, owner, record_name(entry))
        materials = []
        for body in bodies:
            if body.get("inventoryDisplay") and not materials:
                # The model's materials are listed as materials too, so that a modifier can name them.
                for e in models[name]["entries"]:
                    if e.get("tree", {}).get("type") == "oxGfxMaterial":
                        materials.append(record_name(e))
                        if not e.get("_alsoMaterial"):
                            e["_alsoMaterial"] = True
            for behavior in body.get("inventoryDisplay", []):
                give_inventory_model(bank, behavior, record_name(entry), materials)
    # The models shown for a range of contents: a copy of the owner's mesh at each display's own bounds.
    content_models = 0
    for owner, bodies in sorted(owners.items()):
        for body in bodies:
            for raw in body.get("contentDisplays", []):
                spec, half = content_display_spec(body, raw)
                name = body["model"]
                template = next(e for e in models[name]["entries"] if e.get("tree", {}).get("type") == "oxGfxCollection")
                sized = dict(body, halfExtents=half)
                sized.pop("shapeHalfExtents", None)
                tree = body_collection(template, content_models, [sized], FIRST_CONTENT_MODEL_ID)
                # Its node takes a name of its own: the graphics records of a bank share one name space, and
                # the body's name is its world model's node.
                hierarchy = next(child(e, "Value")["value"] for e in child(tree, "Collection")["values"]
                                 if child(e, "Value")["value"].get("type") == "oxGfxHierarchy")
                node = child(child(child(hierarchy, "Root")["value"], "Childreen")["values"][0], "Node")["value"]
                for key in ("Name", "NodeName"):
                    child(node, key)["value"] = "0x%016X" % (FIRST_CONTENT_MODEL_ID + (content_models << 8) + 3)
                entry = {"name": "Data\\Build\\Meshes\\%s_CONTENT%d.MDL" % (owner.upper(), content_models),
                         "codes": [0, 0], "tree": tree}
                append(gfx, entry, SUBTYPE_MODEL)
                content_models += 1
                for behavior in spec["behaviors"]:
                    give_content_model(bank, behavior, record_name(entry), spec)
    for index, walker in enumerate(walkers):
        name = walker["model"]
        with open(os.path.join(models_dir, name + ".json"), encoding="utf-8") as f:
            source = json.load(f)
        anchor_files(source, models_dir)
        template = next((e for e in source["entries"] if e.get("tree", {}).get("type") == "oxGfxCollection"),
                        None)
        if template is None:
            fail(walker["name"] + ": model " + name + " has no collection")
        if name not in models:
            models[name] = source
            for e in source["entries"]:
                if "clip" not in e and e is not template:
                    kind = e["tree"]["type"] if "tree" in e else "texture"
                    append(gfx, e, SUBTYPE_SKELETON if kind == "oxGfxSkeleton" else SUBTYPE_GFX)
        tree = walker_collection(template, index, walker)
        entry = {"name": "Data\\Build\\Meshes\\" + walker["name"].upper() + ".MDL", "codes": [0, 0], "tree": tree}
        append(gfx, entry, SUBTYPE_MODEL)
        give_model(bank, walker["name"], record_name(entry))
    if "inventoryModel" in layout:
        inventory_model(bank, gfx, layout["inventoryModel"])
    even_inventory_displays(bank)
    even_content_displays(bank)
    check_unique_ids(bank)
    for path, manifest in ((main_out, bank), (gfx_out, gfx)):
        insert_pending(manifest)
        if manifest is bank and fragment is not None:
            # As add_path_data.py would add them to the file written here, without writing and reading
            # the main bank's manifest once more.
            add_path_data(bank, fragment)
        os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
        with open(path + ".part", "w", encoding="utf-8") as f:
            # One string from the C encoder: json.dump streams through the pure-Python one, ten times slower.
            f.write(json.dumps(manifest))
        os.replace(path + ".part", path)


if __name__ == "__main__":
    main(sys.argv)
