/*
 * Turns a JSON description of rigid-body physics into one binary block and turns such a block back
 * into a description. Building has two phases. The first reads shapes, bodies, constraints,
 * primitives and systems in that order, since later sections name members of earlier ones, and
 * checks them as it goes. The second writes header, entries, the areas B, A and C, and then the
 * arrays that belong to B's and A's elements. Dumping finds the areas from the sizes in the header
 * and walks the arrays in the same order, so a change to the layout must be made in both
 * directions. No state outlives a call; failures come back as false with a text.
 */
#include "tools/content/physics/physics_tool.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include "game/objects/hashes.h"
#include "game/physics/data/physics_data_format.h"

namespace {
namespace phystool {

namespace pd = zorva::physdata;
using Kind = JsonValue::Kind;

// The result is false in every case, so callers can write "return Fail(...)" or "condition ||
// Fail(...)". A null error pointer drops the text and keeps the result.
bool Fail(std::string* error, const std::string& why) {
    if (error) *error = why;
    return false;
}

// The lower-case "0x" prefix matters: NameHash recognises it and takes the digits as the hash
// itself, so 255 becomes 0x00000000000000FF and reads back as 255. The text is 18 characters and
// its terminator, which fits the buffer.
std::string Hex(uint64_t v) {
    char text[24];
    std::snprintf(text, sizeof(text), "0x%016llX", static_cast<unsigned long long>(v));
    return text;
}

// Nine significant digits are enough for strtof to find the same float again, so a finite value
// survives dump and build bit for bit; 0.1f is written as 0.100000001.
JsonValue Float(float v) {
    char text[32];
    std::snprintf(text, sizeof(text), "%.9g", static_cast<double>(v));
    return JsonValue::Number(text);
}

// The number is handed over as decimal text, so a large 64-bit value keeps all its digits instead
// of being rounded through a double.
JsonValue Unsigned(uint64_t v) {
    return JsonValue::Number(std::to_string(v));
}

JsonValue Floats(const float* v, int n) {
    JsonValue a = JsonValue::Array();
    for (int i = 0; i < n; ++i)
        a.items.push_back(Float(v[i]));
    return a;
}

// A name that starts with "0x" is parsed as a hexadecimal hash and not hashed as text: "0x10"
// gives 16. This lets a dumped description, which holds many names only as hashes, refer to the
// same objects when it is built again. Parsing stops at the first character that is no hex digit.
uint64_t NameHash(const std::string& name) {
    if (name.rfind("0x", 0) == 0) return std::strtoull(name.c_str() + 2, nullptr, 16);
    return HashStringUpper64(name.c_str(), static_cast<int32_t>(name.size()));
}

// Readers of one description object; each failure names the member.
class Fields {
  public:
    // The reader keeps a reference to the object, so the object must outlive it; the place text is
    // the reader's own copy. The error pointer may be null, as Fail allows that.
    Fields(const JsonValue& object, std::string where, std::string* error)
        : o_(object), where_(std::move(where)), error_(error) {}

    // An absent optional member returns true and leaves *out as it was, so the caller's initial
    // value serves as the default. A member that is present with the wrong type fails even when it
    // is optional.
    bool Float(const char* key, float* out, bool required = false) {
        const JsonValue* v = o_.Find(key);
        if (!v) return !required || Fail(error_, where_ + ": \"" + key + "\" is missing");
        if (!v->Is(Kind::kNumber)) return Fail(error_, where_ + ": \"" + key + "\" must be a number");
        *out = std::strtof(v->text.c_str(), nullptr);
        // The check also catches overflow: "1e50" is a valid JSON number, but strtof turns it into
        // infinity for a float, so it is refused here. By then *out has already been overwritten.
        return std::isfinite(*out) || Fail(error_, where_ + ": \"" + key + "\" is not finite");
    }
    // The array must hold exactly n numbers; a shorter one is not padded. Values are stored as
    // they are read, so a failure at the third element leaves the first two already replaced. An
    // absent optional array leaves the whole of out alone.
    bool Floats(const char* key, float* out, size_t n, bool required = false) {
        const JsonValue* v = o_.Find(key);
        if (!v) return !required || Fail(error_, where_ + ": \"" + key + "\" is missing");
        if (!v->Is(Kind::kArray) || v->items.size() != n)
            return Fail(error_, where_ + ": \"" + key + "\" must hold " + std::to_string(n) + " numbers");
        for (size_t i = 0; i < n; ++i) {
            if (!v->items[i].Is(Kind::kNumber))
                return Fail(error_, where_ + ": \"" + key + "\" must hold numbers");
            out[i] = std::strtof(v->items[i].text.c_str(), nullptr);
            if (!std::isfinite(out[i]))
                return Fail(error_, where_ + ": \"" + key + "\" holds a number not finite");
        }
        return true;
    }
    // Three spellings are taken: a boolean as 1 or 0, a string with a "0x" prefix, and a decimal
    // number. An absent member succeeds and keeps the caller's default; there is no required form.
    bool U32(const char* key, uint32_t* out) {
        const JsonValue* v = o_.Find(key);
        if (!v) return true;
        if (v->Is(Kind::kBool)) {
            *out = v->boolean ? 1 : 0;
            return true;
        }
        // JSON has no hexadecimal numbers, so masks are given as strings: "0x1F" yields 31. A
        // string without the prefix falls through to the number check below and fails there.
        if (v->Is(Kind::kString) && v->text.rfind("0x", 0) == 0) {
            *out = static_cast<uint32_t>(std::strtoul(v->text.c_str() + 2, nullptr, 16));
            return true;
        }
        if (!v->Is(Kind::kNumber)) return Fail(error_, where_ + ": \"" + key + "\" must be a whole number");
        *out = static_cast<uint32_t>(std::strtoul(v->text.c_str(), nullptr, 10));
        return true;
    }
    // An explicit null counts as absent here, unlike in the numeric readers, where it is a value
    // of the wrong type.
    bool String(const char* key, std::string* out, bool required = false) {
        const JsonValue* v = o_.Find(key);
        if (!v || v->Is(Kind::kNull))
            return !required || Fail(error_, where_ + ": \"" + key + "\" is missing");
        if (!v->Is(Kind::kString)) return Fail(error_, where_ + ": \"" + key + "\" must be a text");
        *out = v->text;
        return true;
    }
    // Absent and "not an array" both give a null pointer, so the caller decides what that means:
    // Build skips an optional section such as "bodies" but reports a hull without points.
    const JsonValue* Array(const char* key) const {
        const JsonValue* v = o_.Find(key);
        return v && v->Is(Kind::kArray) ? v : nullptr;
    }

  private:
    // Held by reference, so a Fields made on a temporary must not outlive that temporary.
    const JsonValue& o_;
    std::string where_;
    std::string* error_;
};

// The position in this table is the shape's kind number. Build searches it to turn a type into a
// kind and Dump indexes it the other way, so its order has to match the kind constants, and
// Build's loop bound has to match its length.
const char* const kShapeKinds[] = {"sphere", "capsule", "box", "hull", "list", "mesh", "convexList"};

// The rotation of `degrees` about a unit axis, as the rows of a row-vector matrix.
void AxisRotation(const float axis[3], float degrees, float* m) {
    // The axis must already have unit length; ReadTransform normalises it first. Nine elements of
    // m are written, the first three of each of the first three rows, so the fourth column and the
    // translation row stay as they were.
    const double a = degrees * 3.14159265358979323846 / 180.0;
    const double c = std::cos(a), s = std::sin(a), t = 1 - c;
    const double x = axis[0], y = axis[1], z = axis[2];
    // Worked case: axis (0, 0, 1) and 90 degrees give c = 0, s = 1, t = 1, so the first row is (0,
    // 1, 0) and the second (-1, 0, 0). The row vector (1, 0, 0) is therefore turned into (0, 1,
    // 0).
    const double rows[3][3] = {{t * x * x + c, t * x * y + s * z, t * x * z - s * y},
                               {t * x * y - s * z, t * y * y + c, t * y * z + s * x},
                               {t * x * z + s * y, t * y * z - s * x, t * z * z + c}};
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 3; ++k)
            m[4 * r + k] = static_cast<float>(rows[r][k]);
}

// A full "transform" takes precedence, and "position" and "rotation" are then not looked at.
// Without it the matrix is put together from the two, and m must come in with usable values: if
// there is no "rotation", its upper 3x3 part is left as the caller passed it.
bool ReadTransform(Fields& f, const JsonValue& o, float* m, const std::string& where, std::string* error) {
    if (o.Find("transform")) return f.Floats("transform", m, 16);
    float position[3] = {};
    if (!f.Floats("position", position, 3)) return false;
    if (const JsonValue* r = o.Find("rotation")) {
        Fields rf(*r, where + ": rotation", error);
        float axis[3], degrees = 0;
        if (!rf.Floats("axis", axis, 3, true) || !rf.Float("degrees", &degrees, true)) return false;
        // Normalising lets the description give any nonzero axis: [0, 0, 2] has length 2 and
        // becomes [0, 0, 1]. A zero axis has no direction and would lead to a division by zero, so
        // it is refused first.
        const float length = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
        if (length <= 0) return Fail(error, where + ": the rotation axis is zero");
        for (float& a : axis)
            a /= length;
        AxisRotation(axis, degrees, m);
    }
    // With row vectors the translation sits in the fourth row, elements 12 to 14. It is written
    // even when "position" is absent, in which case the body is placed at the origin.
    m[12] = position[0];
    m[13] = position[1];
    m[14] = position[2];
    m[15] = 1;
    return true;
}

// Principal inertia of a solid box or sphere of the mass; a unit inertia for other shapes.
void DefaultInertia(const pd::ShapeDesc& shape, float mass, float* inertia) {
    // The parameters are half extents and the radius is added to each as a shell around the box.
    // With half sizes x, y, z a solid box has m(y² + z²)/3 about x: mass 3, half extents 1, 2, 3
    // and radius 0 give 13, 10 and 5.
    if (shape.kind == pd::kBox) {
        const float x = shape.params[0] + shape.radius, y = shape.params[1] + shape.radius,
                    z = shape.params[2] + shape.radius;
        inertia[0] = mass * (y * y + z * z) / 3.0f;
        inertia[1] = mass * (x * x + z * z) / 3.0f;
        inertia[2] = mass * (x * x + y * y) / 3.0f;
    } else if (shape.kind == pd::kSphere) {
        // Two fifths of m r²: mass 10 and radius 0.5 give 1 on each axis.
        inertia[0] = inertia[1] = inertia[2] = 0.4f * mass * shape.radius * shape.radius;
    } else {
        // The value stored is the mass itself, that is, one unit of inertia per unit of mass: a
        // hull of mass 5 gets 5, 5, 5.
        inertia[0] = inertia[1] = inertia[2] = mass;
    }
}

// There is no bounds check, so the caller must have grown the buffer to at least at + 4 bytes.
// Copying by memcpy lets the offset be unaligned; the bytes go out in the host's order.
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    std::memcpy(b.data() + at, &v, 4);
}
void Put64(std::vector<uint8_t>& b, size_t at, uint64_t v) {
    std::memcpy(b.data() + at, &v, 8);
}
// A read that would cross the end of the block yields 0 instead of touching memory outside it.
// Zero can also be a real value, so Dump checks ranges itself where the difference matters.
uint32_t Get32(const std::vector<uint8_t>& b, size_t at) {
    uint32_t v = 0;
    if (at + 4 <= b.size()) std::memcpy(&v, b.data() + at, 4);
    return v;
}
// The word at the lower offset is the low half, which matches what Put64 stores on a little-endian
// host. Each half is checked on its own by Get32.
uint64_t Get64(const std::vector<uint8_t>& b, size_t at) {
    return Get32(b, at) | uint64_t{Get32(b, at + 4)} << 32;
}

// One parsed system, kept until the block is written. The numbers in bodies and constraints index
// area.bodies and area.constraints, while a position within these two lists is a record number.
// Pieces, parents and links speak of record numbers, so reordering a list without them would
// attach them to other members.
struct System {
    uint64_t hash = 0;
    std::vector<uint32_t> bodies;       // body numbers
    std::vector<uint32_t> constraints;  // constraint numbers
    struct Piece {
        uint64_t hash;
        // Position in the system's bodies list, not a body number. It shares one 32-bit word with
        // sub in the index, so both must fit 16 bits.
        uint32_t record;
        uint32_t sub;
    };
    std::vector<Piece> pieces;
    std::vector<uint32_t> parents;  // per body record: the record it hangs from + 1, 0 for none
    std::vector<uint8_t> links;     // per constraint: a counted link of a breakable object
    // Whether the system also gets an element in area B, with its table of body states and, if it
    // has constraints, their table of parameters.
    bool extra = true;
};

// All checks that can fail come before the first write to *out, so a failed build leaves the
// caller's buffer as it was. Anything new that can fail belongs before the block is started.
bool Build(const JsonValue& d, std::vector<uint8_t>* out, std::string* error) {
    if (!d.Is(Kind::kObject)) return Fail(error, "the physics description must be a JSON object");
    // Used when the description has no "version". Dump writes the pair back from the first two
    // bytes of the header.
    uint32_t major = 2, minor = 2;
    if (const JsonValue* v = d.Find("version")) {
        if (!v->Is(Kind::kArray) || v->items.size() != 2)
            return Fail(error, "\"version\" must be [major, minor]");
        major = static_cast<uint32_t>(std::strtoul(v->items[0].text.c_str(), nullptr, 10));
        minor = static_cast<uint32_t>(std::strtoul(v->items[1].text.c_str(), nullptr, 10));
    }
    pd::AreaC area;
    // Filled while the shapes are read, so a name resolves only to a shape already seen. That
    // keeps list shapes free of cycles and their child numbers smaller than their own.
    std::map<std::string, uint32_t> shapeByName;
    Fields top(d, "physics", error);
    if (const JsonValue* shapes = top.Array("shapes")) {
        for (const JsonValue& s : shapes->items) {
            const std::string where = "shape " + std::to_string(area.shapes.size());
            Fields f(s, where, error);
            pd::ShapeDesc shape;
            std::string name, type;
            uint32_t material = 0, flags = 0;
            // The readers are chained with ||, so the first failure ends the chain and its message
            // is the one the caller sees. The same pattern is used for the other sections.
            if (!f.String("name", &name, true) || !f.String("type", &type, true) ||
                !f.U32("material", &material) || !f.U32("flags", &flags) || !f.Float("radius", &shape.radius))
                return false;
            // The material takes the low byte and the flags the bits above it: material 5 and
            // flags 3 give 5 + 3 * 256 = 773. Dump splits the word at the same place.
            shape.userData = (material & 0xFF) | flags << 8;
            // A number outside the table marks "not found"; if no name matches, the switch ends in
            // its default branch and reports the type.
            shape.kind = 99;
            for (uint32_t k = 0; k < 7; ++k)
                if (type == kShapeKinds[k]) shape.kind = k;
            switch (shape.kind) {
                case pd::kSphere:
                    break;
                case pd::kCapsule:
                    if (!f.Floats("a", shape.params, 3, true) || !f.Floats("b", shape.params + 3, 3, true))
                        return false;
                    break;
                case pd::kBox:
                    if (!f.Floats("halfExtents", shape.params, 3, true)) return false;
                    break;
                case pd::kHull:
                case pd::kMesh: {
                    const JsonValue* points = f.Array(shape.kind == pd::kHull ? "points" : "vertices");
                    if (!points) return Fail(error, where + ": its points are missing");
                    // A point is a bare array, whereas Fields looks values up by key. Each point
                    // is therefore wrapped in a small object under "p", which reuses the checks
                    // for count, type and finiteness. The holder is declared before its reader
                    // because the reader refers to it.
                    for (const JsonValue& p : points->items) {
                        float xyz[3];
                        JsonValue holder = JsonValue::Object();
                        holder.Add("p", p);
                        Fields pf(holder, where, error);
                        if (!pf.Floats("p", xyz, 3, true)) return false;
                        shape.points.insert(shape.points.end(), xyz, xyz + 3);
                    }
                    if (shape.kind == pd::kMesh) {
                        const JsonValue* triangles = f.Array("triangles");
                        if (!triangles) return Fail(error, where + ": its triangles are missing");
                        // Triangles are flattened to three numbers each, just as points are to
                        // three floats each. Dump steps through both lists in threes, so a partial
                        // triple must not get in.
                        for (const JsonValue& t : triangles->items) {
                            if (!t.Is(Kind::kArray) || t.items.size() != 3)
                                return Fail(error, where + ": a triangle must be three vertex numbers");
                            for (const JsonValue& i : t.items)
                                shape.triangles.push_back(
                                    static_cast<uint32_t>(std::strtoul(i.text.c_str(), nullptr, 10)));
                        }
                    }
                    break;
                }
                case pd::kList:
                case pd::kConvexList: {
                    const JsonValue* children = f.Array("children");
                    if (!children) return Fail(error, where + ": its children are missing");
                    for (const JsonValue& c : children->items) {
                        Fields cf(c, where + ": child", error);
                        pd::ListChild child;
                        std::string childShape;
                        // The transform may be left out, in which case the child keeps the one a
                        // fresh ListChild has.
                        if (!cf.String("shape", &childShape, true) || !cf.U32("filter", &child.filter) ||
                            !cf.Floats("transform", child.transform, 16))
                            return false;
                        // The list itself is not yet in the map at this point, so it cannot name
                        // itself as a child.
                        auto it = shapeByName.find(childShape);
                        if (it == shapeByName.end())
                            return Fail(error, where + ": no earlier shape " + childShape);
                        child.shape = it->second;
                        shape.children.push_back(child);
                    }
                    break;
                }
                default:
                    return Fail(error, where + ": unknown type \"" + type + "\"");
            }
            // Registered after its own children are resolved. If two shapes share a name, both
            // stay in the area, but later references find the second; references made earlier keep
            // the number they got.
            shapeByName[name] = static_cast<uint32_t>(area.shapes.size());
            area.shapes.push_back(std::move(shape));
        }
    }

    // Keyed by hash and not by text, so constraints and systems can name a body either by its name
    // or by the "0x" form of its hash.
    std::map<uint64_t, uint32_t> bodyByHash;
    if (const JsonValue* bodies = top.Array("bodies")) {
        for (const JsonValue& b : bodies->items) {
            const std::string where = "body " + std::to_string(area.bodies.size());
            Fields f(b, where, error);
            pd::BodyDesc body;
            std::string shapeName;
            if (!f.String("name", &body.name, true) || !f.String("shape", &shapeName)) return false;
            // The limit leaves one character of the kNameSize field free for a terminator.
            if (body.name.size() >= pd::kNameSize)
                return Fail(error, where + ": the name is longer than " + std::to_string(pd::kNameSize - 1));
            // A body without a shape is the fixed anchor of a breakable object.
            const bool shapeless = !b.Find("shape");
            auto it = shapeByName.find(shapeName);
            // The presence of the key decides, not its value: with "shape": null the body does not
            // count as shapeless, and the empty name is looked up like any other. The iterator is
            // used below only when the body has a shape, because a shapeless one may leave it at
            // the end of the map.
            if (!shapeless && it == shapeByName.end()) return Fail(error, where + ": no shape " + shapeName);
            body.shape = shapeless ? pd::kNoShape : it->second;
            // Bodies take the entries from 0 up in the order they are described, so a body's
            // number is also its entry number. The systems, the entry table and Dump's checks all
            // rely on this.
            body.entry = static_cast<uint32_t>(area.bodies.size());
            body.nameHash = NameHash(body.name);
            // Noted separately because the inertia array holds default values when the member is
            // absent, and those cannot be told from given ones afterwards.
            bool hasInertia = b.Find("inertia") != nullptr;
            if (!ReadTransform(f, b, body.transform, where, error) || !f.U32("motion", &body.motionType) ||
                !f.Float("mass", &body.mass) || !f.Floats("inertia", body.inertia, 3) ||
                !f.Floats("centerOfMass", body.centerOfMass, 3) || !f.U32("quality", &body.quality) ||
                !f.Float("linearDamping", &body.linearDamping) ||
                !f.Float("angularDamping", &body.angularDamping) ||
                !f.Float("maxLinearSpeed", &body.maxLinearSpeed) ||
                !f.Float("maxAngularSpeed", &body.maxAngularSpeed) || !f.U32("filter", &body.filter) ||
                !f.Float("friction", &body.friction) || !f.Float("restitution", &body.restitution))
                return false;
            if (shapeless && body.motionType != pd::kMotionTypeFixed)
                return Fail(error, where + ": a body without a shape must be fixed (motion 7)");
            // A shapeless body has no shape to derive an inertia from, and its shape number would
            // not be a valid index, so it gets zeros here and is kept away from DefaultInertia. An
            // inertia given in the description is left alone in both cases.
            if (shapeless && !hasInertia) body.inertia[0] = body.inertia[1] = body.inertia[2] = 0;
            if (!shapeless && !hasInertia) DefaultInertia(area.shapes[body.shape], body.mass, body.inertia);
            if (const JsonValue* properties = f.Array("properties")) {
                for (const JsonValue& p : properties->items) {
                    if (!p.Is(Kind::kArray) || p.items.size() != 2)
                        return Fail(error, where + ": a property must be [key, value]");
                    // Works on the value's text, so a key or value may be a decimal number or a
                    // string with a "0x" prefix. The value keeps 64 bits; the key is cut to 32.
                    auto number = [](const JsonValue& v) {
                        return v.text.rfind("0x", 0) == 0 ? std::strtoull(v.text.c_str() + 2, nullptr, 16)
                                                          : std::strtoull(v.text.c_str(), nullptr, 10);
                    };
                    body.properties.emplace_back(static_cast<uint32_t>(number(p.items[0])),
                                                 number(p.items[1]));
                }
            }
            // Bodies are found by hash everywhere, so the hash must be unique. Two spellings of
            // the same hash, a name and its "0x" form, also count as a duplicate.
            if (!bodyByHash.emplace(body.nameHash, body.entry).second)
                return Fail(error, where + ": a second body named " + body.name);
            area.bodies.push_back(std::move(body));
        }
    }
    // Taken once the body list is complete, because constraint entries are numbered from here on.
    const uint32_t bodyCount = static_cast<uint32_t>(area.bodies.size());

    // This list, constraintIds and area.constraints run in parallel: the same index means the same
    // constraint in all three, so each constraint must add to every one.
    std::vector<uint64_t> constraintHashes;
    // The id each constraint's entry carries: its name's, or the path's it is held on.
    std::vector<uint64_t> constraintIds;
    if (const JsonValue* constraints = top.Array("constraints")) {
        for (const JsonValue& c : constraints->items) {
            const std::string where = "constraint " + std::to_string(area.constraints.size());
            Fields f(c, where, error);
            pd::ConstraintDesc constraint;
            std::string name, a, b, path;
            uint32_t removeWhenBroken = 0;
            if (!f.String("name", &name, true) || !f.String("bodyA", &a) || !f.String("bodyB", &b) ||
                !f.String("path", &path) || !f.U32("kind", &constraint.joint.kind) ||
                !f.Float("jointThreshold", &constraint.joint.threshold) ||
                !f.Float("linearFriction", &constraint.joint.linearFriction) ||
                !f.Float("angularFriction", &constraint.joint.angularFriction) ||
                !f.U32("flags", &constraint.joint.flags) ||
                !f.Floats("params", constraint.joint.params, 22) ||
                !f.Float("threshold", &constraint.breakThreshold) ||
                !f.U32("breakable", &constraint.breakable) || !f.U32("removeWhenBroken", &removeWhenBroken) ||
                !f.U32("systemIndex", &constraint.systemIndex))
                return false;
            if (name.size() >= pd::kNameSize)
                return Fail(error, where + ": the name is longer than " + std::to_string(pd::kNameSize - 1));
            constraint.name = name;
            // Two yes/no members are packed into one word: bit 0 is breakable, bit 1 is
            // removeWhenBroken. Both set give 3, and any nonzero removeWhenBroken sets bit 1. Dump
            // takes the bits apart again.
            constraint.breakable = (constraint.breakable & 1) | (removeWhenBroken ? 2 : 0);
            // Handles both sides with the same code. Inside the loop, out is the pointer to the
            // constraint's body field and hides the function's parameter of that name.
            for (auto [side, out] : {std::pair{&a, &constraint.bodyA}, std::pair{&b, &constraint.bodyB}}) {
                // An omitted side keeps the value a fresh ConstraintDesc starts with.
                if (side->empty()) continue;
                auto it = bodyByHash.find(NameHash(*side));
                if (it == bodyByHash.end()) return Fail(error, where + ": no body " + *side);
                *out = it->second;
            }
            // Constraint entries follow the body entries: with 4 bodies the second constraint gets
            // 4 + 1 = 5.
            constraint.entry = bodyCount + static_cast<uint32_t>(area.constraints.size());
            constraintHashes.push_back(NameHash(name));
            constraintIds.push_back(path.empty() ? NameHash(name) : NameHash(path));
            area.constraints.push_back(constraint);
        }
    }

    if (const JsonValue* primitives = top.Array("primitives")) {
        for (const JsonValue& p : primitives->items) {
            Fields f(p, "primitive " + std::to_string(area.primitives.size()), error);
            pd::PrimitiveDesc primitive;
            std::string name;
            if (!f.String("name", &name, true) || !f.U32("type", &primitive.type) ||
                !f.Float("mass", &primitive.mass) || !f.U32("setUserData", &primitive.setUserData) ||
                !f.U32("userData", &primitive.userData) || !f.Floats("a", primitive.capsuleA, 3) ||
                !f.Floats("b", primitive.capsuleB, 3) || !f.Floats("halfExtents", primitive.halfExtents, 3) ||
                !f.Float("radius", &primitive.radius))
                return false;
            // The name is reduced to its hash, so Dump can give back only the "0x" form, which
            // NameHash reads as the same id.
            primitive.id = NameHash(name);
            area.primitives.push_back(primitive);
        }
    }

    std::vector<System> systems;
    // Gathered over all systems and compared with the full body list once the last system has been
    // read.
    std::vector<uint32_t> anchored;  // the shapeless bodies a breakable system holds
    if (const JsonValue* list = top.Array("systems")) {
        for (const JsonValue& s : list->items) {
            const std::string where = "system " + std::to_string(systems.size());
            Fields f(s, where, error);
            System system;
            std::string name;
            // A system gets its area B element unless the description says "extra": false or 0.
            uint32_t extra = 1;
            if (!f.String("name", &name, true) || !f.U32("extra", &extra)) return false;
            system.hash = NameHash(name);
            system.extra = extra != 0;
            if (const JsonValue* bodies = f.Array("bodies")) {
                for (const JsonValue& b : bodies->items) {
                    auto it = bodyByHash.find(NameHash(b.text));
                    if (!b.Is(Kind::kString) || it == bodyByHash.end())
                        return Fail(error, where + ": no body " + b.text);
                    system.bodies.push_back(it->second);
                }
            }
            if (const JsonValue* constraints = f.Array("constraints")) {
                for (const JsonValue& c : constraints->items) {
                    // UINT32_MAX means "not found yet" and also ends the search at the first hit.
                    // A constraint matches by its name or by the id of its entry; Dump lists a
                    // system's constraints by that id, so both must be accepted. When several
                    // constraints share a path, the path finds the first of them.
                    uint32_t found = UINT32_MAX;
                    for (uint32_t k = 0; k < constraintHashes.size() && found == UINT32_MAX; ++k)
                        if (constraintHashes[k] == NameHash(c.text) || constraintIds[k] == NameHash(c.text))
                            found = k;
                    if (!c.Is(Kind::kString) || found == UINT32_MAX)
                        return Fail(error, where + ": no constraint " + c.text);
                    system.constraints.push_back(found);
                }
            }
            // The links of a breakable object: breakable constraints of the system the breakable controller
            // counts (record bit 1).
            system.links.assign(system.constraints.size(), 0);
            if (const JsonValue* links = f.Array("links")) {
                for (const JsonValue& l : links->items) {
                    uint32_t found = UINT32_MAX;
                    // This search covers the system's own constraints, so found is a record
                    // number, ready to index system.links.
                    for (uint32_t k = 0; k < system.constraints.size() && found == UINT32_MAX; ++k)
                        if (l.Is(Kind::kString) &&
                            (constraintHashes[system.constraints[k]] == NameHash(l.text) ||
                             constraintIds[system.constraints[k]] == NameHash(l.text)))
                            found = k;
                    // The test for "not found" must come first, since the second half uses found
                    // as an index.
                    if (found == UINT32_MAX || !(area.constraints[system.constraints[found]].breakable & 1))
                        return Fail(error,
                                    where + ": the link " + l.text + " is no breakable constraint of it");
                    system.links[found] = 1;
                }
            }
            if (const JsonValue* pieces = f.Array("pieces")) {
                for (const JsonValue& p : pieces->items) {
                    Fields pf(p, where + ": piece", error);
                    std::string pieceName, body;
                    uint32_t sub = 0;
                    if (!pf.String("name", &pieceName, true) || !pf.String("body", &body, true) ||
                        !pf.U32("sub", &sub))
                        return false;
                    uint32_t record = UINT32_MAX;
                    // The body has to belong to this system, because the piece stores its position
                    // in the system's list. The loop runs to the end, so if a body is listed twice
                    // the last record is taken.
                    for (uint32_t k = 0; k < system.bodies.size(); ++k)
                        if (area.bodies[system.bodies[k]].nameHash == NameHash(body)) record = k;
                    if (record == UINT32_MAX || sub > 0xFFFF)
                        return Fail(error,
                                    where + ": the piece " + pieceName + " names no body of the system");
                    system.pieces.push_back({NameHash(pieceName), record, sub});
                }
            }
            // A body record may hang from another record of the system (a ragdoll looks a bone up through
            // the records above a body whose own record names none).
            system.parents.assign(system.bodies.size(), 0);
            if (const JsonValue* parents = f.Array("parents")) {
                for (const JsonValue& p : parents->items) {
                    Fields pf(p, where + ": parent", error);
                    std::string body, parent;
                    if (!pf.String("body", &body, true) || !pf.String("parent", &parent, true)) return false;
                    uint32_t child = UINT32_MAX, above = UINT32_MAX;
                    // One pass finds both records. A body that is its own parent is refused below,
                    // together with names that are not in the system.
                    for (uint32_t k = 0; k < system.bodies.size(); ++k) {
                        if (area.bodies[system.bodies[k]].nameHash == NameHash(body)) child = k;
                        if (area.bodies[system.bodies[k]].nameHash == NameHash(parent)) above = k;
                    }
                    if (child == UINT32_MAX || above == UINT32_MAX || child == above)
                        return Fail(error, where + ": the parent " + parent + " of " + body +
                                               " is no other body of the system");
                    // Stored plus one so that 0 can mean "no parent": hanging from record 0 is
                    // written as 1. A second "parents" item for the same body replaces the first.
                    system.parents[child] = above + 1;
                }
            }
            // Record numbers and sub-indices are 16 bits in the index.
            if (system.bodies.size() > 0xFFFF || system.constraints.size() > 0xFFFF)
                return Fail(error, where + ": more records than 16-bit record numbers reach");
            // Counts each constraint once if it is breakable, whether or not it is listed under
            // "links". The limits below therefore also hold for a system that has breakable
            // constraints but no listed links, while a system without breakable ones may have 257
            // bodies or more.
            uint32_t links = 0;
            for (uint32_t k = 0; k < system.constraints.size(); ++k)
                links += (area.constraints[system.constraints[k]].breakable & 1) | system.links[k];
            if (links && (system.bodies.size() > 256 || links > 512))
                return Fail(error, where + ": a breakable object holds at most 256 bodies and 512 links");
            // A breakable object (a system with counted links) may hold ordinary joints too: each joins
            // two of its pieces with shapes, or one and the world, and has frames that can follow its
            // pieces from body to body (no path joint).
            bool counted = false;
            for (uint8_t link : system.links)
                counted = counted || link;
            // With counted in the loop condition the checks are skipped for systems without listed
            // links. Inside, "ordinary" means "not listed": a breakable constraint left out of
            // "links" has to pass these checks too.
            for (uint32_t k = 0; counted && k < system.constraints.size(); ++k) {
                if (system.links[k]) continue;
                const pd::ConstraintDesc& joint = area.constraints[system.constraints[k]];
                const std::string what =
                    where + ": the ordinary joint " + joint.name + " of a breakable object";
                if (joint.joint.kind == 7 || joint.joint.kind > 8)
                    return Fail(error, what + " must be of joint kind 0 to 6 or 8");
                // The two sides are checked alike. A side without a body stands for the world and
                // is accepted; any other must be a member of this system and have a shape.
                for (uint32_t side : {joint.bodyA, joint.bodyB}) {
                    if (side == pd::kNoBody) continue;
                    if (std::find(system.bodies.begin(), system.bodies.end(), side) == system.bodies.end())
                        return Fail(error, what + " holds a body that is no piece of it");
                    if (area.bodies[side].shape == pd::kNoShape)
                        return Fail(error, what + " holds its anchor, which has no shape");
                }
            }
            // A shapeless body anchors a breakable object: one per system with counted links.
            uint32_t anchors = 0;
            // The short circuit matters: without links the first shapeless body already fails;
            // with links the counter goes to 1 for the first, which passes, and to 2 for the
            // second, which fails.
            for (uint32_t body : system.bodies) {
                if (area.bodies[body].shape != pd::kNoShape) continue;
                if (!counted || ++anchors > 1)
                    return Fail(error, where + ": the body " + area.bodies[body].name +
                                           " has no shape: only the one anchor of a breakable object (a "
                                           "system with links) may have none");
                anchored.push_back(body);
            }
            systems.push_back(std::move(system));
        }
    }

    // Has to wait until all systems are read, since any of them may hold the body. Comparing entry
    // with the gathered numbers works because a body's entry equals its number.
    for (const pd::BodyDesc& body : area.bodies)
        if (body.shape == pd::kNoShape &&
            std::find(anchored.begin(), anchored.end(), body.entry) == anchored.end())
            return Fail(error, "body " + body.name + " has no shape and anchors no breakable object");

    // ---- The block ----
    const std::vector<uint8_t> areaC = pd::WriteAreaC(area);
    // Each system adds 0 or 1, giving the number of area B elements, which the header needs before
    // they are written.
    uint32_t extras = 0;
    for (const System& s : systems)
        extras += s.extra;
    const uint32_t entryCount = bodyCount + static_cast<uint32_t>(area.constraints.size());
    // The header holds this count in two bytes, so 65535 is the most it can express. This is the
    // last check that can fail.
    if (entryCount > 0xFFFF) return Fail(error, "more entries than a block counts");
    std::vector<uint8_t>& b = *out;
    // Drops whatever the buffer held and fills it with zeros, so header and entry fields that are
    // not set below are zero. The remaining parts are appended, each growing the buffer first.
    b.assign(pd::kBlockHeaderSize + size_t{entryCount} * pd::kEntrySize, 0);
    b[0] = static_cast<uint8_t>(major);
    b[1] = static_cast<uint8_t>(minor);
    // The count is stored low byte first: 300 is 0x012C, so byte 2 gets 0x2C and byte 3 gets 0x01.
    b[2] = static_cast<uint8_t>(entryCount);
    b[3] = static_cast<uint8_t>(entryCount >> 8);
    // The sizes of areas A, B and C go to offsets 4, 8 and 24. Dump has nothing else to locate the
    // areas with, so these must equal the bytes appended below.
    Put32(b, 4, static_cast<uint32_t>(systems.size()) * pd::kElementSizeA);
    Put32(b, 8, extras * pd::kElementSizeB);
    Put32(b, 24, static_cast<uint32_t>(areaC.size()));
    // Bodies come first, then constraints, matching the entry numbers given earlier. The word at
    // offset 12 tells the two apart, and offset 24 holds the hash; for a constraint that is the
    // path's hash if it has a path.
    for (uint32_t e = 0; e < entryCount; ++e) {
        const size_t at = pd::kBlockHeaderSize + size_t{e} * pd::kEntrySize;
        const bool isBody = e < bodyCount;
        Put32(b, at + 12, isBody ? 3 : 2);
        Put64(b, at + 24, isBody ? area.bodies[e].nameHash : constraintIds[e - bodyCount]);
    }
    uint32_t extraNumber = 0;
    // Area B lies before area A in the block, though its size comes second in the header.
    for (const System& s : systems) {
        if (!s.extra) continue;
        const size_t at = b.size();
        b.resize(at + pd::kElementSizeB, 0);
        // Bit 0 tells a reader that a constraint table follows the body table for this element. It
        // must agree with the loops that write the arrays, or everything after the first mismatch
        // is read from the wrong place.
        Put32(b, at, s.constraints.empty() ? 0 : 1);
    }
    for (const System& s : systems) {
        const size_t at = b.size();
        b.resize(at + pd::kElementSizeA, 0);
        Put32(b, at, s.constraints.empty() ? 0 : 1);
        // Links the system to its area B element, counted from 1, with 0 for none: three systems
        // with extra on, off, on get 1, 0, 2. The count is right only because both loops visit the
        // systems in the same order.
        Put32(b, at + 4, s.extra ? ++extraNumber : 0);
        Put64(b, at + 8, s.hash);
    }
    b.insert(b.end(), areaC.begin(), areaC.end());
    // The element arrays, in the order the bank's binder places them: area B's, then area A's.
    for (const System& s : systems) {
        // No offsets to these arrays are stored anywhere. A reader finds each by adding up the
        // counts before it, so systems must be visited in element order and bodies written before
        // constraints.
        if (!s.extra) continue;
        // An offset is kept and not a pointer, since resize may move the buffer.
        size_t at = b.size();
        b.resize(at + pd::kTableHeaderSize + s.bodies.size() * pd::kBodyStateSize, 0);
        Put32(b, at, static_cast<uint32_t>(s.bodies.size()));
        at += pd::kTableHeaderSize;
        for (uint32_t body : s.bodies) {
            const pd::BodyDesc& d = area.bodies[body];
            // The 16 floats of the transform fill the first 64 bytes of the record.
            std::memcpy(b.data() + at, d.transform, 64);
            // The three inertia values form the diagonal of a matrix with rows of 16 bytes. One
            // row down and one column right is 20 bytes, so they land at 64, 84 and 104; the other
            // bytes up to 112 remain zero.
            for (int k = 0; k < 3; ++k)
                std::memcpy(b.data() + at + 64 + 20 * k, &d.inertia[k], 4);
            std::memcpy(b.data() + at + 112, &d.mass, 4);
            Put32(b, at + 116, d.motionType);
            at += pd::kBodyStateSize;
        }
        // Skips the table exactly when bit 0 of the element is clear.
        if (s.constraints.empty()) continue;
        at = b.size();
        b.resize(at + pd::kTableHeaderSize + s.constraints.size() * pd::kConstraintParamsSize, 0);
        Put32(b, at, static_cast<uint32_t>(s.constraints.size()));
        at += pd::kTableHeaderSize;
        for (uint32_t c : s.constraints) {
            const pd::ConstraintDesc& d = area.constraints[c];
            // The threshold at which the constraint breaks goes to offset 0 and the joint kind to
            // offset 12; the rest of the record stays zero.
            std::memcpy(b.data() + at, &d.breakThreshold, 4);
            Put32(b, at + 12, d.joint.kind);
            at += pd::kConstraintParamsSize;
        }
    }
    for (const System& s : systems) {
        // The body table is written even for a system without bodies, because a reader expects it
        // for each element; the constraint table depends on the flag.
        const size_t tables = s.constraints.empty() ? 1 : 2;
        for (size_t t = 0; t < tables; ++t) {
            const std::vector<uint32_t>& members = t == 0 ? s.bodies : s.constraints;
            // Each member has one index entry, and pieces add more to the body table only. With 3
            // bodies and 2 pieces there are 3 records and 5 index entries, 8 * 16 = 128 bytes
            // after the table header.
            const size_t indexCount = members.size() + (t == 0 ? s.pieces.size() : 0);
            size_t at = b.size();
            b.resize(at + pd::kTableHeaderSize + (members.size() + indexCount) * 16, 0);
            Put32(b, at, static_cast<uint32_t>(members.size()));
            Put32(b, at + 4, static_cast<uint32_t>(indexCount));
            at += pd::kTableHeaderSize;
            auto hashOf = [&](uint32_t m) { return t == 0 ? area.bodies[m].nameHash : constraintIds[m]; };
            for (uint32_t r = 0; r < members.size(); ++r) {
                const uint32_t m = members[r];
                Put64(b, at, hashOf(m));
                // The entry number plus one: body 0 is written as 1, and with 4 bodies constraint
                // 1 is written as 4 + 1 + 1 = 6. Dump subtracts the one again.
                Put32(b, at + 8, (t == 0 ? m : bodyCount + m) + 1);
                // Offset 12 means different things in the two tables: flags in a constraint
                // record, where bit 1 marks a counted link, and the parent's record number plus
                // one in a body record.
                if (t == 1 && s.links[r]) Put32(b, at + 12, 0x2);
                if (t == 0) Put32(b, at + 12, s.parents[r]);
                at += 16;
            }
            // One index entry per record, in record order, then the pieces.
            for (uint32_t r = 0; r < members.size(); ++r) {
                Put64(b, at, hashOf(members[r]));
                Put32(b, at + 8, r);
                at += 16;
            }
            if (t == 0)
                for (const System::Piece& p : s.pieces) {
                    Put64(b, at, p.hash);
                    // The record number is in the low half and sub in the high half: record 3 with
                    // sub 2 is 0x20003. The limits checked earlier keep the halves from running
                    // into each other.
                    Put32(b, at + 8, p.record | p.sub << 16);
                    at += 16;
                }
        }
    }
    return true;
}

// Accepts a block only if it follows the layout Build writes, since a description could not
// express anything else and would build a different block. The document is put together locally
// and moved to *out at the end, so a failure leaves *out unchanged.
bool Dump(const std::vector<uint8_t>& b, JsonValue* out, std::string* error) {
    if (b.size() < pd::kBlockHeaderSize) return Fail(error, "the block is shorter than its header");
    const uint32_t entryCount = b[2] | b[3] << 8;
    // Held in 64 bits so that adding up sizes read from the block cannot wrap around and slip past
    // the range check.
    const uint64_t sizeA = Get32(b, 4), sizeB = Get32(b, 8), sizeC = Get32(b, 24);
    const uint64_t entriesAt = pd::kBlockHeaderSize,
                   areaBAt = entriesAt + uint64_t{entryCount} * pd::kEntrySize;
    const uint64_t areaAAt = areaBAt + sizeB, areaCAt = areaAAt + sizeA;
    // The areas lie end to end and C is the last, so checking its end covers the ones before it.
    // The remainders make sure that A and B hold whole elements.
    if (areaCAt + sizeC > b.size() || sizeA % pd::kElementSizeA || sizeB % pd::kElementSizeB)
        return Fail(error, "the block's areas run past its end");
    pd::AreaC area;
    std::string why;
    if (!pd::ReadAreaC(b.data() + areaCAt, static_cast<uint32_t>(sizeC), &area, &why))
        return Fail(error, why);

    JsonValue doc = JsonValue::Object();
    JsonValue version = JsonValue::Array();
    version.items = {Unsigned(b[0]), Unsigned(b[1])};
    doc.Add("version", version);
    JsonValue shapes = JsonValue::Array();
    for (size_t i = 0; i < area.shapes.size(); ++i) {
        const pd::ShapeDesc& s = area.shapes[i];
        JsonValue o = JsonValue::Object();
        // Shapes are named by their position, "shape0", "shape1" and so on. Bodies and list
        // children below form the same names from the stored numbers, so all three places must use
        // the same pattern.
        o.Add("name", JsonValue::String("shape" + std::to_string(i)));
        o.Add("type", JsonValue::String(kShapeKinds[s.kind]));
        o.Add("material", Unsigned(s.userData & 0xFF));
        o.Add("flags", Unsigned(s.userData >> 8));
        o.Add("radius", Float(s.radius));
        if (s.kind == pd::kCapsule) {
            o.Add("a", Floats(s.params, 3));
            o.Add("b", Floats(s.params + 3, 3));
        } else if (s.kind == pd::kBox) {
            o.Add("halfExtents", Floats(s.params, 3));
        } else if (s.kind == pd::kHull || s.kind == pd::kMesh) {
            JsonValue points = JsonValue::Array();
            // Takes complete triples only; the condition p + 2 < size keeps the third coordinate
            // within the list.
            for (size_t p = 0; p + 2 < s.points.size(); p += 3)
                points.items.push_back(Floats(&s.points[p], 3));
            o.Add(s.kind == pd::kHull ? "points" : "vertices", points);
            if (s.kind == pd::kMesh) {
                JsonValue triangles = JsonValue::Array();
                for (size_t t = 0; t + 2 < s.triangles.size(); t += 3) {
                    JsonValue tri = JsonValue::Array();
                    tri.items = {Unsigned(s.triangles[t]), Unsigned(s.triangles[t + 1]),
                                 Unsigned(s.triangles[t + 2])};
                    triangles.items.push_back(tri);
                }
                o.Add("triangles", triangles);
            }
        } else if (s.kind == pd::kList || s.kind == pd::kConvexList) {
            JsonValue children = JsonValue::Array();
            for (const pd::ListChild& c : s.children) {
                JsonValue child = JsonValue::Object();
                child.Add("shape", JsonValue::String("shape" + std::to_string(c.shape)));
                child.Add("filter", Unsigned(c.filter));
                child.Add("transform", Floats(c.transform, 16));
                children.items.push_back(child);
            }
            o.Add("children", children);
        }
        shapes.items.push_back(o);
    }
    doc.Add("shapes", shapes);
    JsonValue bodies = JsonValue::Array();
    for (size_t i = 0; i < area.bodies.size(); ++i) {
        const pd::BodyDesc& d = area.bodies[i];
        // Build derives both values itself, the entry from the position and the hash from the
        // name. If either differs here, a rebuilt block would not match, so the dump stops.
        if (d.entry != i || d.nameHash != NameHash(d.name))
            return Fail(error, "body " + d.name + " is not laid out as the tool writes bodies");
        JsonValue o = JsonValue::Object();
        o.Add("name", JsonValue::String(d.name));
        // Leaving the key out is what makes Build treat the body as an anchor again.
        if (d.shape != pd::kNoShape) o.Add("shape", JsonValue::String("shape" + std::to_string(d.shape)));
        // The whole matrix is written, not a position and rotation, so it is taken over on
        // rebuilding without any recomputation.
        o.Add("transform", Floats(d.transform, 16));
        o.Add("motion", Unsigned(d.motionType));
        o.Add("mass", Float(d.mass));
        o.Add("inertia", Floats(d.inertia, 3));
        o.Add("centerOfMass", Floats(d.centerOfMass, 3));
        o.Add("quality", Unsigned(d.quality));
        o.Add("linearDamping", Float(d.linearDamping));
        o.Add("angularDamping", Float(d.angularDamping));
        o.Add("maxLinearSpeed", Float(d.maxLinearSpeed));
        o.Add("maxAngularSpeed", Float(d.maxAngularSpeed));
        o.Add("filter", Unsigned(d.filter));
        o.Add("friction", Float(d.friction));
        o.Add("restitution", Float(d.restitution));
        if (!d.properties.empty()) {
            JsonValue properties = JsonValue::Array();
            for (const auto& [key, value] : d.properties) {
                JsonValue p = JsonValue::Array();
                p.items = {Unsigned(key), JsonValue::Number(std::to_string(value))};
                properties.items.push_back(p);
            }
            o.Add("properties", properties);
        }
        bodies.items.push_back(o);
    }
    doc.Add("bodies", bodies);
    // Reads the hash from the offset where Build put it, 24 bytes into the entry.
    auto entryHash = [&](uint32_t e) { return Get64(b, entriesAt + uint64_t{e} * pd::kEntrySize + 24); };
    JsonValue constraints = JsonValue::Array();
    for (size_t i = 0; i < area.constraints.size(); ++i) {
        const pd::ConstraintDesc& d = area.constraints[i];
        // The second test keeps entryHash within the entry table, as area C may list more
        // constraints than the header counts entries.
        if (d.entry != area.bodies.size() + i || d.entry >= entryCount)
            return Fail(
                error, "constraint " + std::to_string(i) + " is not laid out as the tool writes constraints");
        JsonValue o = JsonValue::Object();
        // A constraint stored without a name is given the hexadecimal id of its entry, which
        // hashes back to that same id.
        o.Add("name", JsonValue::String(d.name.empty() ? Hex(entryHash(d.entry)) : d.name));
        // An entry whose id is not its name's names the path the constraint is held on.
        if (!d.name.empty() && entryHash(d.entry) != NameHash(d.name))
            o.Add("path", JsonValue::String(Hex(entryHash(d.entry))));
        if (d.bodyA != pd::kNoBody) o.Add("bodyA", JsonValue::String(area.bodies[d.bodyA].name));
        if (d.bodyB != pd::kNoBody) o.Add("bodyB", JsonValue::String(area.bodies[d.bodyB].name));
        o.Add("kind", Unsigned(d.joint.kind));
        o.Add("jointThreshold", Float(d.joint.threshold));
        o.Add("linearFriction", Float(d.joint.linearFriction));
        o.Add("angularFriction", Float(d.joint.angularFriction));
        o.Add("flags", Unsigned(d.joint.flags));
        o.Add("params", Floats(d.joint.params, 22));
        o.Add("threshold", Float(d.breakThreshold));
        o.Add("breakable", Unsigned(d.breakable & 1));
        o.Add("removeWhenBroken", Unsigned((d.breakable >> 1) & 1));
        o.Add("systemIndex", Unsigned(d.systemIndex));
        constraints.items.push_back(o);
    }
    doc.Add("constraints", constraints);
    JsonValue primitives = JsonValue::Array();
    for (const pd::PrimitiveDesc& p : area.primitives) {
        JsonValue o = JsonValue::Object();
        // The hash stands in for the name, which the block's reader does not provide.
        o.Add("name", JsonValue::String(Hex(p.id)));
        o.Add("type", Unsigned(p.type));
        o.Add("mass", Float(p.mass));
        o.Add("setUserData", Unsigned(p.setUserData));
        o.Add("userData", Unsigned(p.userData));
        o.Add("a", Floats(p.capsuleA, 3));
        o.Add("b", Floats(p.capsuleB, 3));
        o.Add("halfExtents", Floats(p.halfExtents, 3));
        o.Add("radius", Float(p.radius));
        primitives.items.push_back(o);
    }
    doc.Add("primitives", primitives);

    // The systems: walk the element arrays as the binder would.
    JsonValue systems = JsonValue::Array();
    // The arrays start right behind area C and are followed by one running position. The helper
    // need must be asked before each table header is read, because Get32 would turn a missing
    // count into 0.
    uint64_t cursor = areaCAt + sizeC;
    auto need = [&](uint64_t bytes) { return cursor + bytes <= b.size(); };
    // Area B's tables are skipped, not dumped, since Build fills them from the bodies and
    // constraints already listed. They still have to be walked, as only their counts tell where
    // area A's arrays begin.
    for (uint64_t e = 0; e < sizeB / pd::kElementSizeB; ++e) {
        const uint32_t flags = Get32(b, areaBAt + e * pd::kElementSizeB);
        for (int h = 0; h < ((flags & 1) ? 2 : 1); ++h) {
            if (!need(pd::kTableHeaderSize)) return Fail(error, "area B's arrays run past the block");
            const uint64_t count = Get32(b, cursor);
            cursor +=
                pd::kTableHeaderSize + count * (h == 0 ? pd::kBodyStateSize : pd::kConstraintParamsSize);
        }
    }
    for (uint64_t e = 0; e < sizeA / pd::kElementSizeA; ++e) {
        const uint64_t element = areaAAt + e * pd::kElementSizeA;
        const uint32_t flags = Get32(b, element);
        JsonValue o = JsonValue::Object();
        o.Add("name", JsonValue::String(Hex(Get64(b, element + 8))));
        // Only whether an area B element is linked is kept; Build numbers them afresh.
        o.Add("extra", Unsigned(Get32(b, element + 4) != 0));
        for (int t = 0; t < ((flags & 1) ? 2 : 1); ++t) {
            if (!need(pd::kTableHeaderSize)) return Fail(error, "area A's arrays run past the block");
            const uint32_t records = Get32(b, cursor), indexCount = Get32(b, cursor + 4);
            cursor += pd::kTableHeaderSize;
            // Both counts are added in 64 bits, so large values cannot wrap. There must be at
            // least one index entry per record, which the index loop below depends on.
            if (!need((uint64_t{records} + indexCount) * 16) || indexCount < records)
                return Fail(error, "area A's arrays run past the block");
            JsonValue members = JsonValue::Array();
            JsonValue links = JsonValue::Array();
            JsonValue parents = JsonValue::Array();
            std::vector<std::string> names;
            for (uint32_t r = 0; r < records; ++r) {
                // Undoes the plus one. A stored 0 wraps to the largest 32-bit value and so fails
                // the range check for bodies.
                const uint32_t entry = Get32(b, cursor + 16 * r + 8) - 1;
                if (t == 0 && entry >= area.bodies.size()) return Fail(error, "a record names no body");
                // Bodies are listed by name, constraints by the hash in their record. That hash is
                // the entry's id and may be a path's, which Build also accepts.
                names.push_back(t == 0 ? area.bodies[entry].name : Hex(Get64(b, cursor + 16 * r)));
                members.items.push_back(JsonValue::String(names.back()));
                if (t == 1 && (Get32(b, cursor + 16 * r + 12) & 0x2))
                    links.items.push_back(JsonValue::String(names.back()));
            }
            // A separate pass, because a record may hang from a later one whose name would not
            // have been collected yet. It is limited to the body table, as the same word holds
            // flags in the constraint table.
            for (uint32_t r = 0; t == 0 && r < records; ++r) {
                const uint32_t parent = Get32(b, cursor + 16 * r + 12);
                if (parent == 0) continue;
                // The stored number counts from 1, so it may equal records, and r + 1 would be the
                // record itself.
                if (parent > records || parent == r + 1)
                    return Fail(error, "a record hangs from no other record");
                JsonValue p = JsonValue::Object();
                p.Add("body", JsonValue::String(names[r]));
                p.Add("parent", JsonValue::String(names[parent - 1]));
                parents.items.push_back(p);
            }
            cursor += uint64_t{records} * 16;
            JsonValue pieces = JsonValue::Array();
            for (uint32_t i = 0; i < indexCount; ++i) {
                const uint64_t at = cursor + 16 * uint64_t{i};
                const uint32_t record = Get32(b, at + 8) & 0xFFFF, sub = Get32(b, at + 8) >> 16;
                if (record >= records) return Fail(error, "an index entry names no record");
                // The first entries must mirror the records one to one. They are checked and left
                // out of the description, since Build makes them again; the ones after them are
                // the pieces.
                if (i < records) {
                    if (record != i || sub != 0 || Get32(b, at + 12) != 0)
                        return Fail(error, "the index does not hold one entry per record in record order");
                    continue;
                }
                JsonValue p = JsonValue::Object();
                p.Add("name", JsonValue::String(Hex(Get64(b, at))));
                p.Add("body", JsonValue::String(names[record]));
                p.Add("sub", Unsigned(sub));
                pieces.items.push_back(p);
            }
            cursor += uint64_t{indexCount} * 16;
            o.Add(t == 0 ? "bodies" : "constraints", members);
            // Optional lists are added only when they hold something, which Build reads the same
            // way as an empty list.
            if (t == 0 && !pieces.items.empty()) o.Add("pieces", pieces);
            if (t == 0 && !parents.items.empty()) o.Add("parents", parents);
            if (t == 1 && !links.items.empty()) o.Add("links", links);
        }
        systems.items.push_back(o);
    }
    doc.Add("systems", systems);
    *out = std::move(doc);
    return true;
}

}  // namespace phystool
}  // namespace

// Makes the builder reachable from outside the unnamed namespace. The error pointer may be null,
// but out must not be.
bool BuildPhysicsBlock(const JsonValue& description, std::vector<uint8_t>* out, std::string* error) {
    return phystool::Build(description, out, error);
}

// The counterpart of BuildPhysicsBlock. Names of shapes, primitives, systems and pieces come back
// in generated or hexadecimal form, not as they were first written.
bool DumpPhysicsBlock(const std::vector<uint8_t>& block, JsonValue* out, std::string* error) {
    return phystool::Dump(block, out, error);
}
