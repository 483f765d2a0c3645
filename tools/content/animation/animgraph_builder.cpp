/*
 * Turns a JSON description of an animation graph into the binary item that oxAnmGraphResource
 * binds, and lists such an item back as JSON. Building walks the "root" node recursively,
 * appending records to one growing buffer and filling in sizes and links once they are known; the
 * rules go to a second buffer, and both are then framed as tagged chunks. Links are byte offsets
 * from the start of the node buffer, which opens with a header, so 0 can mean "no link" or
 * "failed". Bind runs last in building, as a check, and first in dumping. The dump is a flat list
 * of nodes by offset, not the nested form that building takes.
 */
#include "tools/content/animation/animgraph_builder.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>

#include "engine/anim/graph/anm_graph_resource.h"
#include "tools/content/tool_files.h"

namespace {

// A byte buffer that grows at the end as values are put, in the machine's own byte order and with
// no padding between them. Places to fill in later are remembered as offsets, because growing can
// move the bytes and would leave a pointer dangling.
class GraphBytes {
  public:
    size_t Size() const { return data.size(); }
    void Put32(uint32_t v) { Append(&v, 4); }
    void PutF(float v) { Append(&v, 4); }
    void Put64(uint64_t v) { Append(&v, 8); }
    // Writes exactly width bytes: a longer name is cut and a shorter one filled with zeros. A name
    // that fills the field has no closing zero, so readers must stop at the width, as GraphName32
    // does.
    void PutName(const std::string& name, size_t width) {
        std::string field = name.substr(0, width);
        field.resize(width, '\0');
        Append(field.data(), width);
    }
    // Overwrites bytes that are already there and never grows the buffer, so the slot must have
    // been put earlier, usually as a zero.
    void Set32(size_t at, uint32_t v) { std::memcpy(data.data() + at, &v, 4); }
    void Set64(size_t at, uint64_t v) { std::memcpy(data.data() + at, &v, 8); }
    void Append(const void* p, size_t n) {
        if (n == 0) return;  // an empty source may be null
        const size_t at = data.size();
        data.resize(at + n);
        std::memcpy(data.data() + at, p, n);
    }
    std::vector<uint8_t> data;
};

// Takes only a JSON number whose whole text converts to a finite value; 1e999 becomes infinity and
// is refused. A missing value is refused too, so callers with a default test for presence first
// and leave the default standing.
bool GraphNumber(const JsonValue* v, double* out) {
    if (!v || !v->Is(JsonValue::Kind::kNumber)) return false;
    char* end = nullptr;
    *out = std::strtod(v->text.c_str(), &end);
    return end && !*end && std::isfinite(*out);
}

// Reads an id from a number or a string, through integer conversion rather than a double, so all
// 64 bits survive. Base 0 lets a string hold hex, which is how GraphHex prints clip ids.
bool GraphId(const JsonValue* v, uint64_t* out) {
    if (!v || !(v->Is(JsonValue::Kind::kNumber) || v->Is(JsonValue::Kind::kString)) || v->text.empty())
        return false;
    char* end = nullptr;
    *out = std::strtoull(v->text.c_str(), &end, 0);
    // The whole text must be used up, so "1.5" fails at the point. strtoull takes a leading minus
    // and wraps: "-1" gives all 64 bits set, which Put32 later cuts to 0xFFFFFFFF.
    if (end && !*end) return true;
    // A negative number (a key of -1) as its 32-bit pattern.
    const long long s = std::strtoll(v->text.c_str(), &end, 0);
    *out = static_cast<uint64_t>(s);
    return end && !*end;
}

bool GraphText(const JsonValue* v, std::string* out) {
    if (!v || !v->Is(JsonValue::Kind::kString)) return false;
    *out = v->text;
    return true;
}

// Variable type names and codes.
bool GraphVarType(const JsonValue* v, uint32_t* type) {
    // The position in this list is the code stored in the item, and GraphPutValue switches on the
    // same numbers, so the order is part of the format.
    static const char* const kNames[] = {"text", "int1", "int2", "float", "int64"};
    std::string name;
    if (!GraphText(v, &name)) return false;
    for (uint32_t i = 0; i < 5; ++i)
        if (name == kNames[i]) {
            *type = i;
            return true;
        }
    return false;
}

// A value of the type: text (width bytes), one word (int1, int2, float) or two words (int64).
bool GraphPutValue(GraphBytes& b, uint32_t type, const JsonValue* value, size_t textWidth,
                   bool oneWordForInt1) {
    double d = 0;
    // Returns false before writing when the value is missing or of the wrong kind; the caller adds
    // the message. The number of bytes written must match what readers expect for the type, since
    // values follow one another without a length.
    switch (type) {
        case 0: {
            std::string text;
            if (!GraphText(value, &text)) return false;
            b.PutName(text, textWidth);
            return true;
        }
        case 1:
            if (!GraphNumber(value, &d)) return false;
            // Going through int64_t keeps negative numbers defined: -1 is stored as 0xFFFFFFFF. A
            // fraction is dropped, so 2.9 is stored as 2.
            b.Put32(static_cast<uint32_t>(static_cast<int64_t>(d)));
            // Assignments give int1 a second, zero word, making it as wide as an int64 value.
            if (!oneWordForInt1) b.Put32(0);
            return true;
        case 2:
            if (!GraphNumber(value, &d)) return false;
            b.Put32(static_cast<uint32_t>(static_cast<int64_t>(d)));
            return true;
        case 3:
            if (!GraphNumber(value, &d)) return false;
            b.PutF(static_cast<float>(d));
            return true;
        case 4: {
            double low = 0, high = 0;
            if (!value || !value->Is(JsonValue::Kind::kArray) || value->items.size() != 2 ||
                !GraphNumber(&value->items[0], &low) || !GraphNumber(&value->items[1], &high))
                return false;
            // The pair is [low, high], low word first: [1, 2] reads back as 0x0000000200000001 on
            // a little-endian machine.
            b.Put32(static_cast<uint32_t>(low));
            b.Put32(static_cast<uint32_t>(high));
            return true;
        }
        default:
            return false;
    }
}

// Writes the node records depth first into b. The first failure stops the whole walk and leaves
// its reason in error; b then holds a partial graph that must not be used.
class GraphWriter {
  public:
    GraphBytes b;
    std::string error;

    // Writes the node and, after it, everything it links to; its offset, or 0 on failure.
    uint64_t Node(const JsonValue& n, const std::string& where) {
        // The path in where grows with each level and goes into the messages, so a fault deep in
        // the graph can be found.
        if (!n.Is(JsonValue::Kind::kObject)) return Bad(where + " must be an object");
        std::string kindName;
        if (!GraphText(n.Find("kind"), &kindName)) return Bad(where + ": \"kind\" must name the node's kind");
        static const std::pair<const char*, uint32_t> kKinds[] = {{"play", kAnmNodePlay},
                                                                  {"playWeighted", kAnmNodePlayWeighted},
                                                                  {"group", kAnmNodeGroup},
                                                                  {"layers", kAnmNodeLayers},
                                                                  {"setVar", kAnmNodeSetVar},
                                                                  {"switch", kAnmNodeSwitch},
                                                                  {"weightsFromVar", kAnmNodeWeightsFromVar},
                                                                  {"boneWeights", kAnmNodeBoneWeights}};
        // 99 stands for "no match" and must stay different from each kind code in the table.
        uint32_t kind = 99;
        for (const auto& k : kKinds)
            if (kindName == k.first) kind = k.second;
        if (kind == 99) return Bad(where + ": unknown kind \"" + kindName + "\"");
        // A node without a key stores 0xFFFFFFFF, which the dump shows as -1; one without an id
        // stores 0.
        uint64_t id = 0, key = static_cast<uint32_t>(-1);
        if (n.Find("id") && !GraphId(n.Find("id"), &id)) return Bad(where + ": \"id\" must be a number");
        if (n.Find("key") && !GraphId(n.Find("key"), &key)) return Bad(where + ": \"key\" must be a number");
        // Every node opens with the same 28 bytes: a zero word, then kind, size, id and key as
        // words, then the 8-byte next link. The body of its kind starts at offset 28, where
        // DumpAnimGraph looks for it.
        const size_t at = b.Size();
        b.Put32(0);
        b.Put32(kind);
        b.Put32(0);  // the size, once known
        b.Put32(static_cast<uint32_t>(id));
        b.Put32(static_cast<uint32_t>(key));
        b.Put64(0);  // next
        // Links to write after the node: (slot, node).
        std::vector<std::pair<size_t, const JsonValue*>> links;
        // Bone lists also wait until the node is complete, because the record holds only their
        // offset and the list itself must lie outside it.
        std::vector<std::pair<size_t, std::vector<std::pair<uint32_t, float>>>> boneLists;
        // The next link sits at offset 20 of the head. It is queued first, so when present it is
        // written before the children and takes index 0 in the error path: the first child of
        // "root" is then "root.1".
        if (const JsonValue* next = n.Find("next")) links.push_back({at + 20, next});
        switch (kind) {
            case kAnmNodePlay:
            case kAnmNodePlayWeighted:
                if (!PlayRecord(n, where)) return 0;
                if (kind == kAnmNodePlay) {
                    if (!ClipEntry(n, where)) return 0;
                } else if (!WeightedEntries(n, where)) {
                    return 0;
                }
                break;
            case kAnmNodeGroup:
            case kAnmNodeLayers: {
                // A group entry is the child node itself, stored as one 8-byte link. A layer entry
                // is an object around its child, stored in 16 bytes: flags, weight, link.
                const bool group = kind == kAnmNodeGroup;
                const JsonValue* list = n.Find(group ? "children" : "layers");
                if (!list || !list->Is(JsonValue::Kind::kArray))
                    return Bad(where +
                               (group ? ": \"children\" must be a list" : ": \"layers\" must be a list"));
                b.Put32(static_cast<uint32_t>(list->items.size()));
                for (const JsonValue& entry : list->items) {
                    const JsonValue* child = &entry;
                    if (!group) {
                        double weight = 1;
                        if (entry.Find("weight") && !GraphNumber(entry.Find("weight"), &weight))
                            return Bad(where + ": a layer's \"weight\" must be a number");
                        const JsonValue* additive = entry.Find("additive");
                        const JsonValue* drives = entry.Find("drivesPhase");
                        // Bit 1 is additive and bit 2 drivesPhase, so a layer with both true
                        // stores 3. Either one left out counts as false.
                        b.Put32((additive && additive->boolean ? 1u : 0u) |
                                (drives && drives->boolean ? 2u : 0u));
                        b.PutF(static_cast<float>(weight));
                        child = entry.Find("child");
                    }
                    // The slot's offset has to be taken before the zero is put, as it is the
                    // buffer's present end. A layer without a child queues nothing and keeps its
                    // zero link.
                    if (child) links.push_back({b.Size(), child});
                    b.Put64(0);
                }
                break;
            }
            case kAnmNodeSetVar: {
                const JsonValue* list = n.Find("assign");
                if (!list || !list->Is(JsonValue::Kind::kArray))
                    return Bad(where + ": \"assign\" must be a list");
                b.Put32(static_cast<uint32_t>(list->items.size()));
                for (const JsonValue& a : list->items) {
                    uint32_t type;
                    std::string name;
                    if (!GraphVarType(a.Find("type"), &type) || !GraphText(a.Find("name"), &name))
                        return Bad(where + ": an assignment needs a \"name\" and a \"type\"");
                    // Each assignment is type, a zero word, a 32-byte name and the value, so its
                    // length depends on the type: 44 bytes for int2, 48 for int1 or int64, 72 for
                    // text. The dump steps over them with oxAnmAssignmentSize, which has to agree.
                    b.Put32(type);
                    b.Put32(0);
                    b.PutName(name, 32);
                    if (!GraphPutValue(b, type, a.Find("value"), 32, false))
                        return Bad(where + ": assignment " + name + ": a \"value\" of its type");
                }
                break;
            }
            case kAnmNodeSwitch: {
                const JsonValue* conditions = n.Find("conditions");
                const JsonValue* cases = n.Find("cases");
                if (!conditions || !conditions->Is(JsonValue::Kind::kArray) || !cases ||
                    !cases->Is(JsonValue::Kind::kArray))
                    return Bad(where + ": a switch needs \"conditions\" and \"cases\" lists");
                std::vector<uint32_t> types;
                uint32_t values = 0;
                for (const JsonValue& c : conditions->items) {
                    uint32_t type;
                    if (!GraphVarType(c.Find("type"), &type) || !c.Find("name"))
                        return Bad(where + ": a condition needs a \"name\" and a \"type\"");
                    types.push_back(type);
                    // Adds up the room each case needs for its values. The loop that writes the
                    // cases must put exactly this many bytes, or every case after the first would
                    // be read from the wrong place.
                    values += oxAnmSwitchValueSize(type);
                }
                // The 8 is the child link in front of the values. With an int2 and a text
                // condition the writer puts 8 + 4 + 64 = 76 bytes per case.
                const uint32_t caseSize = 8 + values;
                b.Put32(static_cast<uint32_t>(types.size()));
                b.Put32(static_cast<uint32_t>(cases->items.size()));
                b.Put32(caseSize);
                for (size_t i = 0; i < types.size(); ++i) {
                    b.Put32(types[i]);
                    b.PutName(conditions->items[i].Find("name")->text, 32);
                }
                for (const JsonValue& c : cases->items) {
                    const JsonValue* vals = c.Find("values");
                    // Values pair with conditions by position, so a case must list one for each
                    // condition, even for int1 and float, whose values are not stored.
                    if (!vals || !vals->Is(JsonValue::Kind::kArray) || vals->items.size() != types.size())
                        return Bad(where + ": a case needs one value per condition");
                    if (const JsonValue* child = c.Find("child")) links.push_back({b.Size(), child});
                    b.Put64(0);
                    for (size_t i = 0; i < types.size(); ++i) {
                        if (types[i] == 1 || types[i] == 3) continue;  // no room: always matches
                        if (!GraphPutValue(b, types[i], &vals->items[i], 64, true))
                            return Bad(where + ": a case value does not fit its condition's type");
                    }
                }
                break;
            }
            case kAnmNodeWeightsFromVar: {
                const JsonValue* inputs = n.Find("inputs");
                const JsonValue* outputs = n.Find("outputs");
                if (!inputs || !inputs->Is(JsonValue::Kind::kArray) || !outputs ||
                    !outputs->Is(JsonValue::Kind::kArray))
                    return Bad(where + ": \"inputs\" and \"outputs\" must be lists");
                // Inputs and outputs share one 40-byte entry: type word, 32-byte name, float. That
                // lets the dump reach an output by counting past the inputs.
                b.Put32(static_cast<uint32_t>(inputs->items.size()));
                b.Put32(static_cast<uint32_t>(outputs->items.size()));
                for (const JsonValue& in : inputs->items) {
                    std::string var;
                    double value = 0;
                    if (GraphText(in.Find("var"), &var)) {
                        // Type 5 marks a value taken from a variable and 3 a plain number;
                        // WeightedEntries uses the same two codes. The field that does not apply
                        // is still written, to keep the entry at 40 bytes.
                        b.Put32(5);
                        b.PutName(var, 32);
                        b.PutF(0);
                    } else if (GraphNumber(in.Find("value"), &value)) {
                        b.Put32(3);
                        b.PutName("", 32);
                        b.PutF(static_cast<float>(value));
                    } else {
                        return Bad(where + ": an input is {\"var\": name} or {\"value\": number}");
                    }
                }
                for (const JsonValue& out : outputs->items) {
                    if (!out.Is(JsonValue::Kind::kString))
                        return Bad(where + ": an output is a variable name");
                    b.Put32(3);
                    b.PutName(out.text, 32);
                    b.PutF(0);
                }
                for (int i = 0; i < 10; ++i)
                    b.Put32(0);  // the method entry: linear spread
                break;
            }
            case kAnmNodeBoneWeights: {
                const JsonValue* bones = n.Find("bones");
                if (!bones || !bones->Is(JsonValue::Kind::kArray))
                    return Bad(where + ": \"bones\" must be a list");
                std::vector<std::pair<uint32_t, float>> list;
                for (const JsonValue& pair : bones->items) {
                    double id = 0, w = 0;
                    if (!pair.Is(JsonValue::Kind::kArray) || pair.items.size() != 2 ||
                        !GraphNumber(&pair.items[0], &id) || !GraphNumber(&pair.items[1], &w))
                        return Bad(where + ": a bone is [id, weight]");
                    list.push_back({static_cast<uint32_t>(id), static_cast<float>(w)});
                }
                // Remembers where the list's offset goes; the 8-byte slot stays zero until the
                // list is written after the node.
                boneLists.push_back({b.Size(), list});
                b.Put64(0);
                break;
            }
            default:
                break;
        }
        // The size counts from its own word at offset 8 to the end of the record. A group with two
        // children takes 28 + 4 + 16 = 48 bytes and stores 40. It has to be set here, before bone
        // lists and linked nodes are appended, or it would take them in.
        b.Set32(at + 8, static_cast<uint32_t>(b.Size() - at - 8));
        for (auto& [slot, list] : boneLists) {
            // The list starts at the present end of the buffer, so its offset is stored just
            // before its count is put. An empty list still gets an offset and a count of 0.
            b.Set64(slot, b.Size());
            b.Put32(static_cast<uint32_t>(list.size()));
            for (const auto& [id, weight] : list) {
                b.Put32(id);
                b.PutF(weight);
            }
        }
        for (size_t i = 0; i < links.size(); ++i) {
            // Each call appends a whole subtree, so siblings do not lie next to each other and
            // only the links tell where they are. Nothing is shared: the same JSON node given in
            // two places is written twice.
            const uint64_t child = Node(*links[i].second, where + "." + std::to_string(i));
            if (!child) return 0;
            b.Set64(links[i].first, child);
        }
        return at;
    }

  private:
    uint64_t Bad(const std::string& why) {
        // Keeps the first reason. The 0 it returns is Node's failure value; the bool helpers
        // follow the call with ", false" to return their own.
        if (error.empty()) error = why;
        return 0;
    }

    // Writes the 56 bytes both play kinds begin with: mode, a 32-byte variable name, flags, start,
    // speed and two zero words. The clip data follows directly, so the dump finds it at body
    // offset 56.
    bool PlayRecord(const JsonValue& n, const std::string& where) {
        uint32_t mode = 0;
        std::string var;
        if (const JsonValue* m = n.Find("mode")) {
            if (m->Is(JsonValue::Kind::kString)) {
                if (m->text == "LOOP")
                    mode = 0;
                else if (m->text == "ONCE")
                    mode = 1;
                else if (m->text == "SYNCHRONIZED")
                    mode = 2;
                else
                    return Bad(where + ": \"mode\" is LOOP, ONCE, SYNCHRONIZED or {\"var\": name}"), false;
            } else if (GraphText(m->Find("var"), &var)) {
                // Mode 3 means the mode is read from the named variable. For the fixed modes the
                // name field is all zeros but still takes its 32 bytes.
                mode = 3;
            } else {
                return Bad(where + ": \"mode\" is LOOP, ONCE, SYNCHRONIZED or {\"var\": name}"), false;
            }
        }
        double start = 0, speed = 1;
        // The flags tell a given value from a default: bit 1 for start, bit 2 for speed. A node
        // with only "speed": 1.5 stores flags 2 and start 0, while an explicit "start": 0 sets bit
        // 1 although the number is the same.
        uint32_t flags = 0;
        if (n.Find("start")) {
            if (!GraphNumber(n.Find("start"), &start))
                return Bad(where + ": \"start\" must be seconds"), false;
            flags |= 1;
        }
        if (n.Find("speed")) {
            if (!GraphNumber(n.Find("speed"), &speed))
                return Bad(where + ": \"speed\" must be a number"), false;
            flags |= 2;
        }
        b.Put32(mode);
        b.PutName(var, 32);
        b.Put32(flags);
        b.PutF(static_cast<float>(start));
        b.PutF(static_cast<float>(speed));
        b.Put32(0);
        b.Put32(0);
        return true;
    }

    // Writes one 16-byte clip entry: the 64-bit id, then the two pair words, which are 0 when no
    // pair is given. The ids are only checked for form here, not against existing clips.
    bool Clip(const JsonValue& entry, const std::string& where) {
        uint64_t clip = 0;
        if (!GraphId(entry.Find("clip"), &clip)) return Bad(where + ": \"clip\" must be a clip id"), false;
        uint64_t pair[2] = {0, 0};
        if (const JsonValue* p = entry.Find("pair")) {
            if (!p->Is(JsonValue::Kind::kArray) || p->items.size() != 2 || !GraphId(&p->items[0], &pair[0]) ||
                !GraphId(&p->items[1], &pair[1]))
                return Bad(where + ": \"pair\" must be [a, b]"), false;
        }
        b.Put64(clip);
        b.Put32(static_cast<uint32_t>(pair[0]));
        b.Put32(static_cast<uint32_t>(pair[1]));
        return true;
    }

    bool ClipEntry(const JsonValue& n, const std::string& where) { return Clip(n, where); }

    // Two passes over the list: all clip entries first, then all weights in the same order.
    // Weights differ in length, 36 bytes with a variable name and 8 with a number, so mixing them
    // in would break the fixed 16-byte step by which the dump reads the clips.
    bool WeightedEntries(const JsonValue& n, const std::string& where) {
        const JsonValue* clips = n.Find("clips");
        if (!clips || !clips->Is(JsonValue::Kind::kArray))
            return Bad(where + ": \"clips\" must be a list"), false;
        b.Put32(static_cast<uint32_t>(clips->items.size()));
        for (const JsonValue& c : clips->items)
            if (!Clip(c, where)) return false;
        for (const JsonValue& c : clips->items) {
            const JsonValue* w = c.Find("weight");
            double value = 0;
            std::string var;
            if (w && GraphText(w->Find("var"), &var)) {
                b.Put32(5);
                // Unlike an input of weightsFromVar, this entry has no float after the name, so a
                // reader must look at the type word to know its length.
                b.PutName(var, 32);
            } else if (!w || GraphNumber(w, &value)) {
                // A clip without a weight is written as the number 0, not 1.
                b.Put32(3);
                b.PutF(static_cast<float>(value));
            } else {
                return Bad(where + ": a clip's \"weight\" is a number or {\"var\": name}"), false;
            }
        }
        return true;
    }
};

// Writes a count, then each rule as a sized block. The count is written even when the form has no
// rules, so the payload is at least 4 bytes long.
bool GraphRules(const JsonValue* rules, GraphBytes& out, std::string* error) {
    out.Put32(rules ? static_cast<uint32_t>(rules->items.size()) : 0);
    if (!rules) return true;
    for (const JsonValue& rule : rules->items) {
        // Conditions go to a buffer of their own because the rule's size and counts come before
        // them and are not known until all are read.
        GraphBytes conditions;
        uint32_t counts[2] = {0, 0};
        const char* const sides[2] = {"before", "after"};
        // All "before" conditions come first, then all "after" ones, with no mark between them;
        // the two counts are what tells a reader where the second group starts.
        for (int side = 0; side < 2; ++side) {
            const JsonValue* list = rule.Find(sides[side]);
            if (!list) continue;
            if (!list->Is(JsonValue::Kind::kArray))
                return Fail(error, std::string("rule: \"") + sides[side] + "\" must be a list");
            for (const JsonValue& c : list->items) {
                uint32_t type;
                std::string name;
                if (!GraphVarType(c.Find("type"), &type) || !GraphText(c.Find("name"), &name))
                    return Fail(error, "rule: a condition needs a \"name\" and a \"type\"");
                // Refused here rather than skipped as in a switch case, so no int1 value reaches
                // the call below.
                if (type == 1) return Fail(error, "rule: int1 conditions have no layout in a rule");
                // The name comes before the type here, the reverse of the order used in the nodes.
                conditions.PutName(name, 32);
                conditions.Put32(type);
                if (!GraphPutValue(conditions, type, c.Find("value"), 64, true))
                    return Fail(error, "rule: condition " + name + ": a \"value\" of its type");
                ++counts[side];
            }
        }
        // The values used when a rule gives no "record": duration 0.2, source mode 0, target mode
        // 1, start ratio 0. A given record replaces all four.
        float record[4] = {0.2f, 0, 1, 0};
        if (const JsonValue* r = rule.Find("record")) {
            if (!r->Is(JsonValue::Kind::kArray) || r->items.size() != 4)
                return Fail(error, "rule: \"record\" is [duration, source mode, target mode, start ratio]");
            for (int i = 0; i < 4; ++i) {
                double d;
                if (!GraphNumber(&r->items[i], &d)) return Fail(error, "rule: \"record\" holds numbers");
                record[i] = static_cast<float>(d);
            }
        }
        // The block is the two counts and the conditions. One int2 condition takes 32 + 4 + 4 = 40
        // bytes, so block is 48, the size word is 4 + 4 + 48 + 20 = 76 and the whole rule is 80
        // bytes.
        const uint32_t block = 8 + static_cast<uint32_t>(conditions.Size());
        out.Put32(4 + 4 + block + 20);  // size after this word
        out.Put32(0);
        // Counted from offset 12, where the counts begin: with a block of 48 the record starts at
        // rule + 60.
        out.Put32(block);  // the record, from rule + 12
        out.Put32(counts[0]);
        out.Put32(counts[1]);
        out.Append(conditions.data.data(), conditions.Size());
        out.PutF(record[0]);
        // The two modes are stored as whole words, between the two floats of the record.
        out.Put32(static_cast<uint32_t>(record[1]));
        out.Put32(static_cast<uint32_t>(record[2]));
        out.PutF(record[3]);
        out.Put32(0);
    }
    return true;
}

// Appends a four-letter tag, the payload's size and the payload. The size leaves out the 8 bytes
// of tag and size, so the empty end chunk takes 8 bytes and stores 0.
void GraphChunk(std::vector<uint8_t>& item, const char* tag, const std::vector<uint8_t>& payload) {
    item.insert(item.end(), tag, tag + 4);
    const auto size = static_cast<uint32_t>(payload.size());
    const auto* p = reinterpret_cast<const uint8_t*>(&size);
    item.insert(item.end(), p, p + 4);
    item.insert(item.end(), payload.begin(), payload.end());
}

// Answers every clip id with the address of the same static byte, so Bind gets a non-null clip for
// each one and a graph can be checked here without its clips being loaded.
const uint8_t* AnyClip(void*, uint64_t) {
    static const uint8_t kStandIn = 0;
    return &kStandIn;
}

// Copies the bytes instead of casting the pointer, since fields follow one another without padding
// and need not be aligned for their type.
uint32_t GraphWord32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

uint64_t GraphWord64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

std::string GraphName32(const uint8_t* p) {
    return std::string(reinterpret_cast<const char*>(p), strnlen(reinterpret_cast<const char*>(p), 32));
}

// Nine significant digits are enough to bring back any float exactly; whole numbers stay exact up
// to nine digits. Clip ids need more and go through GraphHex.
JsonValue GraphNum(double v) {
    char text[40];
    std::snprintf(text, sizeof(text), "%.9g", v);
    return JsonValue::Number(text);
}

// A string, because a JSON number read as a double cannot hold all 64 bits. GraphId accepts this
// text as it stands.
JsonValue GraphHex(uint64_t v) {
    char text[24];
    std::snprintf(text, sizeof(text), "0x%016llX", static_cast<unsigned long long>(v));
    return JsonValue::String(text);
}

}  // namespace

// Until both buffers are complete, a failure leaves item as it was. If the final Bind fails, item
// already holds the rejected bytes, so the caller must go by the result and not by whether item is
// empty.
bool BuildAnimGraph(const JsonValue& form, std::vector<uint8_t>* item, std::string* error) {
    const JsonValue* root = form.Find("root");
    if (!root) return Fail(error, "the graph needs a \"root\" node");
    GraphWriter writer;
    // Reserves the zeroed header before any node is written. This puts the root exactly at
    // kAnmGraphHeaderSize, where the dump starts, and keeps every node offset above 0.
    writer.b.data.assign(kAnmGraphHeaderSize, 0);
    if (!writer.Node(*root, "root")) return Fail(error, writer.error);
    GraphBytes rules;
    const JsonValue* ruleList = form.Find("rules");
    if (ruleList && !ruleList->Is(JsonValue::Kind::kArray)) return Fail(error, "\"rules\" must be a list");
    if (!GraphRules(ruleList, rules, error)) return false;
    item->clear();
    GraphChunk(*item, "TNDB", writer.b.data);
    GraphChunk(*item, "DATA", rules.data);
    GraphChunk(*item, "EOF!", {});
    // What the tool writes, the game reads.
    oxAnmGraphResource check;
    // Bind returns null when it accepts the item, otherwise the reason as text.
    if (const char* why = check.Bind(item->data(), item->size(), &AnyClip, nullptr))
        return Fail(error, std::string("the graph written does not bind: ") + why);
    return true;
}

bool DumpAnimGraph(const std::vector<uint8_t>& item, JsonValue* form, std::string* error) {
    oxAnmGraphResource graph;
    // Has to come first: the loop below follows the counts and offsets in the item without
    // checking them itself.
    if (const char* why = graph.Bind(item.data(), item.size(), &AnyClip, nullptr)) return Fail(error, why);
    static const char* const kKindNames[] = {
        "play",   "playWeighted",   "",           "", "", "", "", "group", "layers", "setVar",
        "switch", "weightsFromVar", "boneWeights"};
    // All links are offsets from this address, the same base the writer counts from.
    const uint8_t* base = graph.Nodes();
    JsonValue nodes = JsonValue::Array();
    // Offsets already listed. Several links may lead to one node, or back to an earlier one; this
    // lists each node once and lets the loop end.
    std::set<uint32_t> done;
    std::vector<uint32_t> pending = {kAnmGraphHeaderSize};
    auto link = [&](const uint8_t* slot) -> JsonValue {
        // Shows a link as the target's offset, which matches that node's "at", and queues the
        // target. A zero link is shown as 0 and queues nothing.
        const uint64_t v = GraphWord64(slot);
        if (v) pending.push_back(static_cast<uint32_t>(v));
        return GraphNum(static_cast<double>(v));
    };
    while (!pending.empty()) {
        // Taken from the front and added at the back, so nodes are listed breadth first from the
        // root, not in the order they lie in the item.
        const uint32_t at = pending.front();
        pending.erase(pending.begin());
        if (!done.insert(at).second) continue;
        const uint8_t* n = base + at;
        const uint32_t kind = GraphWord32(n + 4);
        JsonValue node = JsonValue::Object();
        node.Add("at", GraphNum(at));
        // The kind code indexes the 13 names directly; codes 2 to 6 have no name and show as an
        // empty string.
        node.Add("kind", JsonValue::String(kind <= 12 ? kKindNames[kind] : "?"));
        // Read as signed, so a stored 0xFFFFFFFF shows as -1, the way a form would give it.
        node.Add("id", GraphNum(static_cast<int32_t>(GraphWord32(n + 12))));
        node.Add("key", GraphNum(static_cast<int32_t>(GraphWord32(n + 16))));
        node.Add("next", link(n + 20));
        const uint8_t* d = n + 28;
        if (kind == kAnmNodePlay || kind == kAnmNodePlayWeighted) {
            node.Add("mode", GraphNum(GraphWord32(d)));
            if (GraphWord32(d) == 3) node.Add("modeVar", JsonValue::String(GraphName32(d + 4)));
            node.Add("flags", GraphNum(GraphWord32(d + 36)));
            float f;
            std::memcpy(&f, d + 40, 4);
            node.Add("start", GraphNum(f));
            std::memcpy(&f, d + 44, 4);
            node.Add("speed", GraphNum(f));
            JsonValue clips = JsonValue::Array();
            // A plain play node has no count: its single clip entry sits where playWeighted keeps
            // the count, and the list of the latter starts 4 bytes further on. Only clip ids are
            // shown, not pairs or weights.
            const uint32_t count = kind == kAnmNodePlay ? 1 : GraphWord32(d + 56);
            const uint8_t* entries = kind == kAnmNodePlay ? d + 56 : d + 60;
            for (uint32_t i = 0; i < count; ++i)
                clips.items.push_back(GraphHex(GraphWord64(entries + 16 * i)));
            node.Add("clips", clips);
        } else if (kind == kAnmNodeGroup || kind == kAnmNodeLayers) {
            const uint32_t m = GraphWord32(d);
            const uint32_t entry = kind == kAnmNodeGroup ? 8 : 16;
            JsonValue children = JsonValue::Array();
            for (uint32_t i = 0; i < m; ++i) {
                // The link is the last 8 bytes of an entry: entry - 8 is 0 for a group and 8 for a
                // layer, past its flags and weight.
                JsonValue child = link(d + 4 + entry * i + (entry - 8));
                if (kind == kAnmNodeLayers) {
                    JsonValue layer = JsonValue::Object();
                    float w;
                    std::memcpy(&w, d + 4 + 16 * i + 4, 4);
                    layer.Add("flags", GraphNum(GraphWord32(d + 4 + 16 * i)));
                    layer.Add("weight", GraphNum(w));
                    layer.Add("child", child);
                    children.items.push_back(layer);
                } else {
                    children.items.push_back(child);
                }
            }
            node.Add(kind == kAnmNodeGroup ? "children" : "layers", children);
        } else if (kind == kAnmNodeSetVar) {
            JsonValue names = JsonValue::Array();
            uint32_t p = 4;
            // Assignments differ in length, so p moves on by the size of each one's type; the name
            // lies after the type and zero words, hence the 8.
            for (uint32_t i = 0; i < GraphWord32(d); ++i) {
                names.items.push_back(JsonValue::String(GraphName32(d + p + 8)));
                p += oxAnmAssignmentSize(GraphWord32(d + p));
            }
            node.Add("assigns", names);
        } else if (kind == kAnmNodeSwitch) {
            // The numbers of conditions and cases, and the bytes per case. With c = 2 and s = 76,
            // case 1 is at 12 + 36 * 2 + 76 = 160 from the body's start, and its first 8 bytes are
            // the child link.
            const uint32_t c = GraphWord32(d), k = GraphWord32(d + 4), s = GraphWord32(d + 8);
            JsonValue names = JsonValue::Array();
            for (uint32_t i = 0; i < c; ++i)
                names.items.push_back(JsonValue::String(GraphName32(d + 12 + 36 * i + 4)));
            node.Add("conditions", names);
            JsonValue cases = JsonValue::Array();
            for (uint32_t j = 0; j < k; ++j)
                cases.items.push_back(link(d + 12 + 36 * c + static_cast<size_t>(s) * j));
            node.Add("cases", cases);
        } else if (kind == kAnmNodeWeightsFromVar) {
            // Outputs follow the inputs in entries of the same 40 bytes. With two inputs the first
            // output's name is at 8 + 40 * 2 + 4 = 92.
            const uint32_t in = GraphWord32(d), out = GraphWord32(d + 4);
            JsonValue outputs = JsonValue::Array();
            for (uint32_t o = 0; o < out; ++o)
                outputs.items.push_back(JsonValue::String(GraphName32(d + 8 + 40 * (in + o) + 4)));
            node.Add("inputs", GraphNum(in));
            node.Add("outputs", outputs);
        } else if (kind == kAnmNodeBoneWeights) {
            // The slot holds an offset from base to the list outside the node. Only the number of
            // bones is shown, 0 when there is no list.
            const uint64_t list = GraphWord64(d);
            node.Add("bones", GraphNum(list ? GraphWord32(base + list) : 0));
        }
        nodes.items.push_back(node);
    }
    *form = JsonValue::Object();
    form->Add("nodes", nodes);
    // Only the number of rules is given. The size test covers an item whose rule data is too short
    // to hold the count.
    form->Add("rules", GraphNum(graph.RulesSize() >= 4 ? GraphWord32(graph.Rules()) : 0));
    return true;
}
