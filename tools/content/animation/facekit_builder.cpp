/*
 * Turns the JSON form of a face-kit object, an actor or a set, into an XMB image.
 * BuildFaceKitObject picks the builder by "kind"; that builder reads and checks the form,
 * assembles a tree of XmbTree records, and WriteXmbImage turns the finished tree into bytes. The
 * small readers supply defaults for missing keys, and the record functions fix each record's
 * fields and their order. The same record functions also make the prototypes that empty object
 * arrays carry, so a field added to one appears in both. The first failed check stops the build
 * with a message naming the place.
 */
#include "tools/content/animation/facekit_builder.h"

#include <cstdlib>
#include <cstring>

#include "tools/content/data/xmb_tree.h"
#include "tools/content/tool_files.h"

namespace {

XmbTree Float(const std::string& name, float value) {
    XmbTree t;
    t.name = name;
    t.type = kXmbFloat;
    uint32_t bits;
    // Copies the IEEE 754 bit pattern instead of converting the number, so 1.0f is stored as
    // 0x3F800000, not as 1.
    std::memcpy(&bits, &value, 4);
    t.bits = bits;
    return t;
}

XmbTree Floats(const std::string& name, const std::vector<float>& values) {
    // The element type is given to the array itself, so an empty list needs no prototype here,
    // unlike in Objects.
    XmbTree a = XmbTree::Array(name, kXmbFloat);
    for (float v : values)
        a.Add(Float("", v));
    return a;
}

// An OBJECT array; an empty one carries its elements' layout from the prototype.
XmbTree Objects(const std::string& name, const std::string& layout, std::vector<XmbTree> elements,
                XmbTree prototype) {
    XmbTree a = XmbTree::Array(name, kXmbObject, layout);
    for (XmbTree& e : elements) {
        e.layout = layout;
        a.Add(std::move(e));
    }
    // Only an empty array keeps the prototype; otherwise its elements show the layout and the
    // prototype is dropped.
    if (a.children.empty()) {
        prototype.layout = layout;
        a.prototype.push_back(std::move(prototype));
    }
    return a;
}

// A missing key and a value that is not a string both give "", so callers cannot tell them apart
// from an empty text.
std::string Text(const JsonValue& object, const char* key) {
    const JsonValue* v = object.Find(key);
    return v && v->Is(JsonValue::Kind::kString) ? v->text : "";
}

// The fallback covers only a missing key; a present value of another kind is an error. On failure
// *out is not written, so callers must return without reading it.
bool Number(const JsonValue& object, const char* key, float fallback, float* out, std::string* error,
            const std::string& where) {
    const JsonValue* v = object.Find(key);
    if (!v) {
        *out = fallback;
        return true;
    }
    if (!v->Is(JsonValue::Kind::kNumber)) return Fail(error, where + ": \"" + key + "\" must be a number");
    *out = std::strtof(v->text.c_str(), nullptr);
    return true;
}

// A size of 0 accepts any length, while any other size must match exactly. The fallback stands
// only when the key is missing: a given list replaces it whole, so components are not filled in
// one by one.
bool NumberList(const JsonValue& object, const char* key, size_t size, std::vector<float> fallback,
                std::vector<float>* out, std::string* error, const std::string& where) {
    const JsonValue* v = object.Find(key);
    *out = std::move(fallback);
    if (!v) return true;
    if (!v->Is(JsonValue::Kind::kArray) || (size && v->items.size() != size))
        return Fail(error,
                    where + ": \"" + key + "\" must be an array of " + std::to_string(size) + " numbers");
    out->clear();
    for (const JsonValue& item : v->items) {
        if (!item.Is(JsonValue::Kind::kNumber))
            return Fail(error, where + ": \"" + key + "\" holds a non-number");
        out->push_back(std::strtof(item.text.c_str(), nullptr));
    }
    return true;
}

// Returns a reference, either into the object or to the shared empty list, so the object must
// outlive its use. A missing key or a value that is not an array reads as no items, which lets
// callers loop without a check.
const std::vector<JsonValue>& Items(const JsonValue& object, const char* key) {
    static const std::vector<JsonValue> kNone;
    const JsonValue* v = object.Find(key);
    return v && v->Is(JsonValue::Kind::kArray) ? v->items : kNone;
}

XmbTree CurveRecord(const std::string& node, const std::vector<float>& keys) {
    XmbTree c = XmbTree::Object("", "FaceCurve");
    c.Add(XmbTree::String("Node", node));
    c.Add(Floats("Keys", keys));
    return c;
}

XmbTree AnimationRecord(const std::string& name, float duration, std::vector<XmbTree> curves) {
    XmbTree a = XmbTree::Object("", "FaceAnimation");
    a.Add(XmbTree::String("Name", name));
    a.Add(Float("Duration", duration));
    // The prototype curve has an empty node and no keys; it matters only when the animation has no
    // curves.
    a.Add(Objects("Curves", "FaceCurve", std::move(curves), CurveRecord("", {})));
    return a;
}

// Shared by groups and sets; "where" only prefixes the error messages. *out is assigned after
// every animation has passed, so a failure leaves it untouched.
bool Animations(const JsonValue& owner, const std::string& where, XmbTree* out, std::string* error) {
    std::vector<XmbTree> records;
    for (const JsonValue& a : Items(owner, "animations")) {
        const std::string name = Text(a, "name");
        const std::string at = where + " animation \"" + name + "\"";
        float duration;
        if (!Number(a, "duration", 0.0f, &duration, error, at)) return false;
        std::vector<XmbTree> curves;
        for (const JsonValue& c : Items(a, "curves")) {
            std::vector<float> keys;
            if (!NumberList(c, "keys", 0, {}, &keys, error, at)) return false;
            if (keys.size() % 2) return Fail(error, at + ": \"keys\" must hold (time, value) pairs");
            // Times sit at even indexes, values at odd ones. Keys {0, 0, 0.5, 1, 0.5, 0} compare
            // 0.5 with 0, then 0.5 with 0.5, and pass, since equal times are allowed. Starting at
            // 2 keeps k - 2 in range and skips lists of one pair or none.
            for (size_t k = 2; k < keys.size(); k += 2)
                if (keys[k] < keys[k - 2]) return Fail(error, at + ": keys must be in time order");
            curves.push_back(CurveRecord(Text(c, "node"), keys));
        }
        records.push_back(AnimationRecord(name, duration, std::move(curves)));
    }
    *out = Objects("Animations", "FaceAnimation", std::move(records), AnimationRecord("", 0.0f, {}));
    return true;
}

XmbTree Transformed(XmbTree record, const std::vector<float>& t, const std::vector<float>& r,
                    const std::vector<float>& s) {
    record.Add(Floats("T", t));
    record.Add(Floats("R", r));
    record.Add(Floats("S", s));
    return record;
}

XmbTree LinkRecord(const std::string& node, const std::vector<float>& t, const std::vector<float>& r,
                   const std::vector<float>& s) {
    XmbTree l = XmbTree::Object("", "FaceBoneLink");
    l.Add(XmbTree::String("Node", node));
    return Transformed(std::move(l), t, r, s);
}

XmbTree BoneRecord(const std::string& name, const std::vector<float>& t, const std::vector<float>& r,
                   const std::vector<float>& s, std::vector<XmbTree> links) {
    XmbTree b = XmbTree::Object("", "FaceBone");
    b.Add(XmbTree::String("Name", name));
    // Transformed takes its record by value, so b is moved out completely before the result is
    // assigned back to it. Name must already be added and Links come after, giving the field order
    // Name, T, R, S, Links.
    b = Transformed(std::move(b), t, r, s);
    b.Add(Objects("Links", "FaceBoneLink", std::move(links),
                  LinkRecord("", {0, 0, 0}, {0, 0, 0, 1}, {0, 0, 0})));
    return b;
}

XmbTree InputRecord(const std::string& node, float weight) {
    XmbTree i = XmbTree::Object("", "FaceNodeInput");
    i.Add(XmbTree::String("Node", node));
    i.Add(Float("Weight", weight));
    return i;
}

XmbTree NodeRecord(const std::string& name, float min, float max, std::vector<XmbTree> inputs) {
    XmbTree n = XmbTree::Object("", "FaceNode");
    n.Add(XmbTree::String("Name", name));
    n.Add(Float("Min", min));
    n.Add(Float("Max", max));
    n.Add(Objects("Inputs", "FaceNodeInput", std::move(inputs), InputRecord("", 0.0f)));
    return n;
}

// Expects the finished "Animations" array, as Animations or Objects makes it, and adds it as a
// field under the name it already has.
XmbTree GroupRecord(const std::string& name, XmbTree animations) {
    XmbTree g = XmbTree::Object("", "FaceGroup");
    g.Add(XmbTree::String("Name", name));
    g.Add(std::move(animations));
    return g;
}

// Nodes are read first but added last: the root's fields are Name, Groups, Elements, Bones, Nodes,
// whatever the order in the form. On failure *root may hold a partial tree, which the caller must
// drop.
bool BuildActor(const JsonValue& form, XmbTree* root, std::string* error) {
    const std::string name = Text(form, "name");
    if (name.empty()) return Fail(error, "a face actor needs a \"name\"");
    *root = XmbTree::Object("FaceActor", "FaceActor");
    root->Add(XmbTree::String("Name", name));
    std::vector<std::string> nodeNames;
    std::vector<XmbTree> nodes;
    for (const JsonValue& n : Items(form, "nodes")) {
        const std::string node = Text(n, "name");
        const std::string at = "node \"" + node + "\"";
        float min, max;
        if (!Number(n, "min", 0.0f, &min, error, at) || !Number(n, "max", 1.0f, &max, error, at))
            return false;
        // The defaults take part in this check: a node giving only "min": 2 is refused because its
        // max falls back to 1. Equal limits pass.
        if (max < min) return Fail(error, at + ": \"max\" is below \"min\"");
        std::vector<XmbTree> inputs;
        for (const JsonValue& in : Items(n, "inputs")) {
            const std::string from = Text(in, "node");
            bool earlier = false;
            for (const std::string& seen : nodeNames)
                earlier = earlier || seen == from;
            if (!earlier) return Fail(error, at + ": input \"" + from + "\" is not an earlier node");
            float weight;
            if (!Number(in, "weight", 0.0f, &weight, error, at)) return false;
            inputs.push_back(InputRecord(from, weight));
        }
        // Added only after the node's own inputs are checked, so a node cannot name itself. Every
        // input therefore points backwards in the list, which rules out cycles: with A before B, B
        // may read A but A may not read B.
        nodeNames.push_back(node);
        nodes.push_back(NodeRecord(node, min, max, std::move(inputs)));
    }
    std::vector<XmbTree> bones;
    for (const JsonValue& b : Items(form, "bones")) {
        const std::string bone = Text(b, "name");
        const std::string at = "bone \"" + bone + "\"";
        std::vector<float> t, r, s;
        if (!NumberList(b, "t", 3, {0, 0, 0}, &t, error, at) ||
            !NumberList(b, "r", 4, {0, 0, 0, 1}, &r, error, at) ||
            !NumberList(b, "s", 3, {1, 1, 1}, &s, error, at))
            return false;
        std::vector<XmbTree> links;
        for (const JsonValue& l : Items(b, "links")) {
            std::vector<float> lt, lr, ls;
            // A link without "s" gets 0, 0, 0, whereas a bone gets 1, 1, 1. The prototypes repeat
            // these defaults, so change both together.
            if (!NumberList(l, "t", 3, {0, 0, 0}, &lt, error, at) ||
                !NumberList(l, "r", 4, {0, 0, 0, 1}, &lr, error, at) ||
                !NumberList(l, "s", 3, {0, 0, 0}, &ls, error, at))
                return false;
            links.push_back(LinkRecord(Text(l, "node"), lt, lr, ls));
        }
        bones.push_back(BoneRecord(bone, t, r, s, std::move(links)));
    }
    std::vector<XmbTree> groups;
    for (const JsonValue& g : Items(form, "groups")) {
        XmbTree animations;
        if (!Animations(g, "group \"" + Text(g, "name") + "\"", &animations, error)) return false;
        groups.push_back(GroupRecord(Text(g, "name"), std::move(animations)));
    }
    // Prototypes nest: with no groups, the group prototype still holds an empty Animations array,
    // whose own prototype describes an animation and, through it, a curve.
    XmbTree emptyAnimations = Objects("Animations", "FaceAnimation", {}, AnimationRecord("", 0.0f, {}));
    root->Add(Objects("Groups", "FaceGroup", std::move(groups), GroupRecord("", std::move(emptyAnimations))));
    XmbTree elements = XmbTree::Array("Elements", kXmbString);
    // An entry that is not a string becomes "" instead of being skipped, so the entries after it
    // keep their index.
    for (const JsonValue& e : Items(form, "elements"))
        elements.Add(XmbTree::String("", e.Is(JsonValue::Kind::kString) ? e.text : ""));
    root->Add(std::move(elements));
    root->Add(Objects("Bones", "FaceBone", std::move(bones),
                      BoneRecord("", {0, 0, 0}, {0, 0, 0, 1}, {1, 1, 1}, {})));
    root->Add(Objects("Nodes", "FaceNode", std::move(nodes), NodeRecord("", 0.0f, 1.0f, {})));
    return true;
}

// Actor and Group are written as the names given; they are not looked up, since only the set's own
// form is at hand.
bool BuildSet(const JsonValue& form, XmbTree* root, std::string* error) {
    *root = XmbTree::Object("FaceSet", "FaceSet");
    root->Add(XmbTree::String("Actor", Text(form, "actor")));
    root->Add(XmbTree::String("Group", Text(form, "group")));
    XmbTree animations;
    if (!Animations(form, "set", &animations, error)) return false;
    root->Add(std::move(animations));
    return true;
}

}  // namespace

bool BuildFaceKitObject(const JsonValue& form, std::vector<uint8_t>* image, std::string* error) {
    if (!form.Is(JsonValue::Kind::kObject)) return Fail(error, "a face-kit object must be a JSON object");
    const std::string kind = Text(form, "kind");
    XmbTree root;
    if (kind == "actor") {
        if (!BuildActor(form, &root, error)) return false;
    } else if (kind == "set") {
        if (!BuildSet(form, &root, error)) return false;
    } else {
        return Fail(error, "\"kind\" must be \"actor\" or \"set\"");
    }
    // Reached only with a complete tree; every earlier failure returns before image is touched.
    return WriteXmbImage(root, false, image, error);
}
