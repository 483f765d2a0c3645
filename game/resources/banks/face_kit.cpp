/*
 * Fills facial-animation objects from a parsed data tree, tolerating missing or mistyped fields by
 * falling back to defaults. Small readers turn tree nodes into text, floats, vectors and
 * rotations, and the larger ones build animations, nodes and bones from them. An actor is
 * assembled in a fixed order: name, nodes, bones, bound links, then groups with bound animations,
 * and it is registered last. An animation set only records the names of its actor and group beside
 * its animations, and nothing is bound or registered for it here.
 */
#include "game/resources/banks/face_kit.h"

#include <cstdio>

#include "engine/platform/file/container.h"
#include "engine/platform/xmb/xmb_node.h"

namespace facekit {

namespace {

// A node of another type, an array of strings or a null value all read as the empty string, so
// callers need no check for a missing child.
std::string Text(const oxXMBNode& node) {
    const uint8_t* text = node.GetType() == kXmbString && !node.IsArray() ? node.GetValue() : nullptr;
    return text ? reinterpret_cast<const char*>(text) : "";
}

// The array test sits in the loop condition, so a missing or scalar node gives an empty vector.
std::vector<float> Floats(const oxXMBNode& array) {
    std::vector<float> values;
    for (int32_t i = 0; array.IsArray() && i < array.GetArraySize(); ++i)
        values.push_back(array.GetArrayItem(i).GetFloat());
    return values;
}

// All three components are needed: two floats give the whole fallback, while a fourth is ignored.
FxVec3 Vec3(const oxXMBNode& node, FxVec3 fallback) {
    const std::vector<float> v = Floats(node);
    return v.size() >= 3 ? FxVec3{v[0], v[1], v[2]} : fallback;
}

FxQuat Rotation(const oxXMBNode& node) {
    const std::vector<float> v = Floats(node);
    return v.size() >= 4 ? FxQuat{v[0], v[1], v[2], v[3]} : FxQuat{};
}

// A child that is absent or is an array counts as not given.
float FloatOr(const oxXMBNode& record, const char* key, float fallback) {
    const oxXMBNode node = record.GetChildByName(key);
    return node.HasValue() && !node.IsArray() ? node.GetFloat() : fallback;
}

void Fault(const std::string& owner, const char* what, const std::string& name) {
    g_oxBank.Error("Face actor %s: %s \"%s\" is left out\n", owner.c_str(), what, name.c_str());
}

// An animation: a name alone, or a record with its duration and curves.
bool ReadAnimation(const oxXMBNode& item, const std::string& owner, FxAnim& out) {
    // The short form sets only the name, so duration and curves keep the defaults of FxAnim.
    if (item.GetType() == kXmbString) {
        out.name = Text(item);
        return true;
    }
    out.name = Text(item.GetChildByName("Name"));
    out.duration = FloatOr(item, "Duration", 0.0f);
    const oxXMBNode curves = item.GetChildByName("Curves");
    for (int32_t i = 0; curves.IsArray() && i < curves.GetArraySize(); ++i) {
        const oxXMBNode c = curves.GetArrayItem(i);
        FxCurve curve;
        curve.node = Text(c.GetChildByName("Node"));
        const std::vector<float> keys = Floats(c.GetChildByName("Keys"));
        // Keys are flat (time, value) pairs. An odd count fails here, before the loop reads a
        // pair.
        bool ordered = keys.size() % 2 == 0;
        for (size_t k = 0; ordered && k + 1 < keys.size(); k += 2) {
            // Equal neighbouring times are accepted and only a step back fails: times 0, 0.5, 0.5
            // pass, while 0, 0.5, 0.4 stop at the third pair.
            if (!curve.keys.empty() && keys[k] < curve.keys.back().time) ordered = false;
            curve.keys.push_back({keys[k], keys[k + 1]});
        }
        if (!ordered) {
            // Only this curve is dropped; the animation stays with its other curves.
            Fault(owner, "curve of", out.name + ":" + curve.node);
            continue;
        }
        out.curves.push_back(std::move(curve));
    }
    return true;
}

std::vector<FxAnim> ReadAnimations(const oxXMBNode& array, const std::string& owner) {
    std::vector<FxAnim> animations;
    for (int32_t i = 0; array.IsArray() && i < array.GetArraySize(); ++i) {
        FxAnim animation;
        if (ReadAnimation(array.GetArrayItem(i), owner, animation))
            animations.push_back(std::move(animation));
    }
    return animations;
}

void ReadNodes(FxActor& actor, const oxXMBNode& array) {
    for (int32_t i = 0; array.IsArray() && i < array.GetArraySize(); ++i) {
        const oxXMBNode n = array.GetArrayItem(i);
        FxNode node;
        node.name = Text(n.GetChildByName("Name"));
        node.min = FloatOr(n, "Min", 0.0f);
        node.max = FloatOr(n, "Max", 1.0f);
        if (node.max < node.min) {
            Fault(actor.name, "range of node", node.name);
            // Collapses a reversed range to its lower end: Min 2 with Max 1 becomes 2 to 2, so max
            // is not below min in a stored node.
            node.max = node.min;
        }
        const oxXMBNode inputs = n.GetChildByName("Inputs");
        for (int32_t k = 0; inputs.IsArray() && k < inputs.GetArraySize(); ++k) {
            const oxXMBNode in = inputs.GetArrayItem(k);
            const std::string from = Text(in.GetChildByName("Node"));
            // Only earlier nodes: the graph is evaluated in order, so it can hold no cycle.
            const int32_t index = actor.FindNode(from);
            if (index < 0) {
                Fault(actor.name, "input of an unknown or later node", node.name + " <- " + from);
                continue;
            }
            // The input is kept as an index, which stays valid because nodes are only appended
            // here.
            node.inputs.push_back({index, FloatOr(in, "Weight", 0.0f)});
        }
        // Added after its inputs are resolved, so a node cannot find itself as an input.
        actor.nodes.push_back(std::move(node));
    }
}

void ReadBones(FxActor& actor, const oxXMBNode& array) {
    for (int32_t i = 0; array.IsArray() && i < array.GetArraySize(); ++i) {
        const oxXMBNode b = array.GetArrayItem(i);
        FxBone bone;
        bone.name = Text(b.GetChildByName("Name"));
        bone.translation = Vec3(b.GetChildByName("T"), {});
        bone.rotation = Rotation(b.GetChildByName("R"));
        // A bone without a scale gets 1 on each axis, whereas a link's scale below falls back to a
        // default FxVec3.
        bone.scale = Vec3(b.GetChildByName("S"), {1, 1, 1});
        const oxXMBNode links = b.GetChildByName("Links");
        for (int32_t k = 0; links.IsArray() && k < links.GetArraySize(); ++k) {
            const oxXMBNode l = links.GetArrayItem(k);
            FxBoneLink link;
            link.node = Text(l.GetChildByName("Node"));
            link.translation = Vec3(l.GetChildByName("T"), {});
            link.rotation = Rotation(l.GetChildByName("R"));
            link.scale = Vec3(l.GetChildByName("S"), {});
            bone.links.push_back(std::move(link));
        }
        actor.bones.push_back(std::move(bone));
    }
}

// The texts of an array of STRING.
std::vector<std::string> Texts(const oxXMBNode& array) {
    std::vector<std::string> texts;
    // Unlike Text on a single item, this refuses the whole array when its element type is not a
    // string.
    if (!array.IsArray() || array.GetType() != kXmbString) return texts;
    for (int32_t i = 0; i < array.GetArraySize(); ++i)
        texts.push_back(Text(array.GetArrayItem(i)));
    return texts;
}

}  // namespace

bool LoadFromMemory(FxActor& actor, uint8_t* data, uint32_t size) {
    oxXMBNode root = oxXMBNode::InitFromBuffer(data, size);
    // Returns before the actor is touched, which keeps the header's promise of an empty object.
    if (!root.HasValue()) return false;
    actor.name = Text(root.GetChildByName("Name"));
    ReadNodes(actor, root.GetChildByName("Nodes"));
    ReadBones(actor, root.GetChildByName("Bones"));
    // Links carry node names, so binding has to wait until both nodes and bones are read.
    actor.BindLinks();
    oxXMBNode groups = root.GetChildByName("Groups");
    for (int32_t i = 0; groups.IsArray() && i < groups.GetArraySize(); ++i) {
        oxXMBNode group = groups.GetArrayItem(i);
        actor.groups.push_back({Text(group.GetChildByName("Name")), {}, {}});
        FxAnimGroup& added = actor.groups.back();
        added.own = ReadAnimations(group.GetChildByName("Animations"), actor.name);
        for (FxAnim& animation : added.own) {
            actor.BindAnimation(animation);
            // These pointers refer to elements of added.own, which is complete by now; adding to
            // it later could move the elements and leave the pointers dangling.
            added.animations.push_back(&animation);
        }
    }
    actor.elementNames = Texts(root.GetChildByName("Elements"));
    // Done last, so the actor is entered with its name and contents in place. The registry is
    // handed its address, not a copy.
    RegisterActor(&actor);
    return true;
}

bool LoadFromMemory(FxAnimSet& set, uint8_t* data, uint32_t size) {
    oxXMBNode root = oxXMBNode::InitFromBuffer(data, size);
    if (!root.HasValue()) return false;
    set.actor = Text(root.GetChildByName("Actor"));
    set.group = Text(root.GetChildByName("Group"));
    set.animations = ReadAnimations(root.GetChildByName("Animations"), set.actor);
    return true;
}

}  // namespace facekit
