/*
 * Converts area C between its bytes and the AreaC structures, in both directions. ReadAreaC checks
 * the header and the four table ranges, then decodes shapes, bodies, constraints and primitives
 * through a Reader that also remembers whether a float was not finite. WriteAreaC reserves the
 * header and the fixed-size tables, appends the variable-length data behind them and fills in the
 * records by offset. Both sides spell out the same byte offsets by hand, so a layout change has to
 * be made in both.
 */
#include "game/physics/data/physics_data_format.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace zorva::physdata {
namespace {

// Reads little-endian values at checked offsets; the first failure sticks.
class Reader {
  public:
    Reader(const uint8_t* data, uint32_t size) : data_(data), size_(size) {}

    // The size is compared by subtraction, so no sum can overflow. With a size of 100, 4 bytes at
    // offset 96 fit because 4 <= 100 - 96, and offset 101 fails before the subtraction could wrap.
    bool Fits(uint64_t offset, uint64_t bytes) const { return offset <= size_ && bytes <= size_ - offset; }
    // A value that does not fit reads as 0 and leaves no mark, so callers have to test the range
    // themselves before they rely on the result.
    uint32_t U32(uint64_t at) {
        uint32_t v = 0;
        // Copying works at any alignment, which matters because the offsets come from the data.
        if (Fits(at, 4)) std::memcpy(&v, data_ + at, 4);
        return v;
    }
    uint16_t U16(uint64_t at) {
        uint16_t v = 0;
        if (Fits(at, 2)) std::memcpy(&v, data_ + at, 2);
        return v;
    }
    // The low word comes first: the bytes 01 00 00 00 02 00 00 00 give 0x0000000200000001.
    uint64_t U64(uint64_t at) { return U32(at) | uint64_t{U32(at + 4)} << 32; }
    float F32(uint64_t at) {
        float v = 0;
        if (Fits(at, 4)) std::memcpy(&v, data_ + at, 4);
        // A NaN or infinity is only noted here and decoding goes on; ReadAreaC asks for the flag
        // at its end.
        if (!std::isfinite(v)) finite_ = false;
        return v;
    }
    void Floats(uint64_t at, float* out, int n) {
        for (int i = 0; i < n; ++i)
            out[i] = F32(at + 4 * static_cast<uint64_t>(i));
    }
    // No range check here: use it only for bytes inside a table that has already passed TableFits.
    const uint8_t* Bytes(uint64_t at) const { return data_ + at; }
    bool AllFinite() const { return finite_; }

  private:
    const uint8_t* data_;
    uint32_t size_;
    bool finite_ = true;
};

// Returns false so that a check can report and leave in one statement. A null error pointer just
// drops the text.
bool Fail(std::string* error, const std::string& why) {
    if (error) *error = why;
    return false;
}

// A table of count records of `size` bytes at offset, wholly inside the area.
bool TableFits(const Reader& r, uint32_t offset, uint32_t count, uint32_t size) {
    // The product is taken in 64 bits. 0x04000000 records of 64 bytes make 0x100000000 bytes,
    // which 32 bits would cut to 0 and let pass.
    return r.Fits(offset, uint64_t{count} * size);
}

class Writer {
  public:
    uint32_t Size() const { return static_cast<uint32_t>(bytes.size()); }
    void U32(uint32_t v) { Append(&v, 4); }
    void U16(uint16_t v) { Append(&v, 2); }
    void U64(uint64_t v) { Append(&v, 8); }
    void F32(float v) { Append(&v, 4); }
    void Floats(const float* v, int n) {
        for (int i = 0; i < n; ++i)
            F32(v[i]);
    }
    void Zeros(uint32_t n) { bytes.insert(bytes.end(), n, 0); }
    // Overwrites bytes that exist already and never grows the buffer, so the place must have been
    // reserved with Zeros first.
    void Put32(uint32_t at, uint32_t v) { std::memcpy(bytes.data() + at, &v, 4); }
    // Growing may move the buffer, so positions in it are kept as offsets and not as pointers.
    void Append(const void* p, size_t n) {
        const auto* b = static_cast<const uint8_t*>(p);
        bytes.insert(bytes.end(), b, b + n);
    }
    std::vector<uint8_t> bytes;
};

}  // namespace

// The result is cleared first and filled as decoding goes, so after a failure it can hold part of
// the area; use it only when true is returned.
bool ReadAreaC(const uint8_t* data, uint32_t size, AreaC* out, std::string* error) {
    *out = AreaC();
    Reader r(data, size);
    if (!data || size < kHeaderSize) return Fail(error, "area C is shorter than its header");
    if (r.U32(0) != kMagic) return Fail(error, "area C does not start with ZPHC");
    if (r.U16(4) != kVersion)
        return Fail(error,
                    "area C has version " + std::to_string(r.U16(4)) + ", not " + std::to_string(kVersion));
    const uint32_t shapeCount = r.U32(8), shapesAt = r.U32(12);
    const uint32_t bodyCount = r.U32(16), bodiesAt = r.U32(20);
    const uint32_t constraintCount = r.U32(24), constraintsAt = r.U32(28);
    const uint32_t primitiveCount = r.U32(32), primitivesAt = r.U32(36);
    // Once these ranges hold, the fixed-size records below can be read without further range
    // checks, and only offsets found inside them need their own. The test also bounds the resizes,
    // since a count that passes is at most the area's size divided by the record size. An empty
    // table still needs an offset within the area.
    if (!TableFits(r, shapesAt, shapeCount, kShapeSize) || !TableFits(r, bodiesAt, bodyCount, kBodySize) ||
        !TableFits(r, constraintsAt, constraintCount, kConstraintSize) ||
        !TableFits(r, primitivesAt, primitiveCount, kPrimitiveSize))
        return Fail(error, "a table of area C runs past its " + std::to_string(size) + " bytes");

    out->shapes.resize(shapeCount);
    for (uint32_t i = 0; i < shapeCount; ++i) {
        const uint64_t at = shapesAt + uint64_t{i} * kShapeSize;
        ShapeDesc& s = out->shapes[i];
        s.kind = r.U32(at);
        s.userData = r.U32(at + 4);
        s.radius = r.F32(at + 8);
        const uint32_t count = r.U32(at + 12), offset = r.U32(at + 16);
        const uint32_t count2 = r.U32(at + 20), offset2 = r.U32(at + 24);
        r.Floats(at + 32, s.params, 8);
        const std::string which = "shape " + std::to_string(i);
        switch (s.kind) {
            // These kinds are complete in the record itself, by radius and params; their counts
            // and offsets are ignored.
            case kSphere:
            case kCapsule:
            case kBox:
                break;
            case kHull:
            case kMesh:
                if (!TableFits(r, offset, count, kPointSize))
                    return Fail(error, which + ": points run past area C");
                s.points.resize(uint64_t{count} * 3);
                r.Floats(offset, s.points.data(), static_cast<int>(s.points.size()));
                if (s.kind == kMesh) {
                    if (!TableFits(r, offset2, count2, kTriangleSize))
                        return Fail(error, which + ": triangles run past area C");
                    s.triangles.resize(uint64_t{count2} * 3);
                    for (size_t t = 0; t < s.triangles.size(); ++t) {
                        s.triangles[t] = r.U32(offset2 + 4 * t);
                        // Indices count vertices, not floats. With 4 points, 0 to 3 pass, and
                        // index 3 means points[9] to points[11].
                        if (s.triangles[t] >= count)
                            return Fail(error, which + ": a triangle names no vertex");
                    }
                }
                break;
            case kList:
            case kConvexList:
                if (!TableFits(r, offset, count, kListChildSize))
                    return Fail(error, which + ": children run past area C");
                s.children.resize(count);
                for (uint32_t c = 0; c < count; ++c) {
                    const uint64_t cat = offset + uint64_t{c} * kListChildSize;
                    ListChild& child = s.children[c];
                    // Shape 3 may name shapes 0, 1 or 2, and shape 0 can have no children at all.
                    // Shapes can therefore be built in table order with each child ready before
                    // its list.
                    child.shape = r.U32(cat);
                    child.filter = r.U32(cat + 4);
                    r.Floats(cat + 8, child.transform, 16);
                    // Only earlier shapes: a list cannot hold itself.
                    if (child.shape >= i) return Fail(error, which + ": a child is not an earlier shape");
                }
                break;
            default:
                return Fail(error, which + ": unknown kind " + std::to_string(s.kind));
        }
    }

    out->bodies.resize(bodyCount);
    for (uint32_t i = 0; i < bodyCount; ++i) {
        const uint64_t at = bodiesAt + uint64_t{i} * kBodySize;
        BodyDesc& b = out->bodies[i];
        b.entry = r.U32(at);
        b.shape = r.U32(at + 4);
        b.nameHash = r.U64(at + 8);
        const uint8_t* name = r.Bytes(at + 16);
        // The terminator must lie within the 32 name bytes, so a name has at most 31 characters
        // and the search stays inside the record.
        const void* end = std::memchr(name, 0, kNameSize);
        if (!end) return Fail(error, "body " + std::to_string(i) + ": its name is not terminated");
        b.name.assign(reinterpret_cast<const char*>(name), static_cast<const uint8_t*>(end) - name);
        r.Floats(at + 48, b.transform, 16);
        b.motionType = r.U32(at + 112);
        b.mass = r.F32(at + 116);
        r.Floats(at + 120, b.inertia, 3);
        r.Floats(at + 132, b.centerOfMass, 3);
        b.quality = r.U32(at + 144);
        b.linearDamping = r.F32(at + 148);
        b.angularDamping = r.F32(at + 152);
        b.maxLinearSpeed = r.F32(at + 156);
        b.maxAngularSpeed = r.F32(at + 160);
        b.filter = r.U32(at + 164);
        b.friction = r.F32(at + 168);
        b.restitution = r.F32(at + 172);
        const uint32_t propertyCount = r.U32(at + 176), propertiesAt = r.U32(at + 180);
        if (b.shape == kNoShape && b.motionType != kMotionTypeFixed)
            return Fail(error, "body " + b.name + ": it has no shape but is not fixed");
        // kNoShape would fail the comparison with the count, so it is let through by name; the
        // check above has already made sure that such a body is fixed.
        if (b.shape >= shapeCount && b.shape != kNoShape)
            return Fail(error, "body " + b.name + ": its shape is missing");
        if (!TableFits(r, propertiesAt, propertyCount, kPropertySize))
            return Fail(error, "body " + b.name + ": its properties run past area C");
        // A property has its key at byte 0 and its value at byte 8; the four bytes between are
        // skipped. Pairs keep their order, and repeated keys are kept too.
        for (uint32_t p = 0; p < propertyCount; ++p) {
            const uint64_t pat = propertiesAt + uint64_t{p} * kPropertySize;
            b.properties.emplace_back(r.U32(pat), r.U64(pat + 8));
        }
    }

    out->constraints.resize(constraintCount);
    for (uint32_t i = 0; i < constraintCount; ++i) {
        const uint64_t at = constraintsAt + uint64_t{i} * kConstraintSize;
        ConstraintDesc& c = out->constraints[i];
        c.entry = r.U32(at);
        c.bodyA = r.U32(at + 4);
        c.bodyB = r.U32(at + 8);
        c.joint.kind = r.U32(at + 12);
        c.joint.threshold = r.F32(at + 16);
        c.joint.linearFriction = r.F32(at + 20);
        c.joint.angularFriction = r.F32(at + 24);
        c.joint.flags = r.U32(at + 28);
        // The 22 parameters fill bytes 32 to 119, right up to the break threshold.
        r.Floats(at + 32, c.joint.params, 22);
        c.breakThreshold = r.F32(at + 120);
        c.breakable = r.U32(at + 124);
        c.systemIndex = r.U32(at + 128);
        const uint8_t* name = r.Bytes(at + 136);
        const void* end = std::memchr(name, 0, kNameSize);
        if (!end) return Fail(error, "constraint " + std::to_string(i) + ": its name is not terminated");
        c.name.assign(reinterpret_cast<const char*>(name), static_cast<const uint8_t*>(end) - name);
        // With 3 bodies the indices 0 to 2 pass, and kNoBody passes on either side as the world.
        if ((c.bodyA != kNoBody && c.bodyA >= bodyCount) || (c.bodyB != kNoBody && c.bodyB >= bodyCount))
            return Fail(error, "constraint " + std::to_string(i) + ": a body is missing");
    }

    out->primitives.resize(primitiveCount);
    // Primitives refer to nothing else in the area, so the table's range check is enough for them.
    for (uint32_t i = 0; i < primitiveCount; ++i) {
        const uint64_t at = primitivesAt + uint64_t{i} * kPrimitiveSize;
        PrimitiveDesc& p = out->primitives[i];
        p.id = r.U64(at);
        p.type = r.U32(at + 8);
        p.mass = r.F32(at + 12);
        p.setUserData = r.U32(at + 16);
        p.userData = r.U32(at + 20);
        r.Floats(at + 24, p.capsuleA, 3);
        r.Floats(at + 36, p.capsuleB, 3);
        r.Floats(at + 48, p.halfExtents, 3);
        p.radius = r.F32(at + 60);
    }
    // Asked once after all tables, so it covers every float read above; the message therefore
    // cannot say which record held the bad number.
    if (!r.AllFinite()) return Fail(error, "area C holds a number that is not finite");
    return true;
}

// References are not checked here: a list child that names a later shape is written as it stands
// and refused by ReadAreaC. The result is padded to a multiple of 16 bytes, so 200 bytes become
// 208 and 208 stay as they are.
std::vector<uint8_t> WriteAreaC(const AreaC& area) {
    Writer w;
    // Reserved bytes that nothing fills in later stay 0, including the gaps in the records and the
    // rest of each name.
    w.Zeros(kHeaderSize);
    w.Put32(0, kMagic);
    w.bytes[4] = kVersion & 0xFF;
    w.bytes[5] = kVersion >> 8;
    // Tables first, then the variable-length data they point to.
    const uint32_t shapesAt = w.Size();
    // With 2 shapes, 1 body and no constraints, the shapes start at 48, the bodies at 48 + 2 * 64
    // = 176, and the constraints and primitives both at 176 + 192 = 368.
    w.Zeros(static_cast<uint32_t>(area.shapes.size()) * kShapeSize);
    const uint32_t bodiesAt = w.Size();
    w.Zeros(static_cast<uint32_t>(area.bodies.size()) * kBodySize);
    const uint32_t constraintsAt = w.Size();
    w.Zeros(static_cast<uint32_t>(area.constraints.size()) * kConstraintSize);
    const uint32_t primitivesAt = w.Size();
    w.Zeros(static_cast<uint32_t>(area.primitives.size()) * kPrimitiveSize);
    const uint32_t counts[4] = {
        static_cast<uint32_t>(area.shapes.size()), static_cast<uint32_t>(area.bodies.size()),
        static_cast<uint32_t>(area.constraints.size()), static_cast<uint32_t>(area.primitives.size())};
    const uint32_t offsets[4] = {shapesAt, bodiesAt, constraintsAt, primitivesAt};
    for (int t = 0; t < 4; ++t) {
        // Each table has a count and offset pair of 8 bytes: t = 1 puts the body count at 16 and
        // the body offset at 20.
        w.Put32(8 + 8 * t, counts[t]);
        w.Put32(12 + 8 * t, offsets[t]);
    }

    // Asks for the buffer's address on each call, because the appends between calls may have moved
    // it.
    auto putFloat = [&](uint32_t at, float v) { std::memcpy(w.bytes.data() + at, &v, 4); };
    for (size_t i = 0; i < area.shapes.size(); ++i) {
        const ShapeDesc& s = area.shapes[i];
        const uint32_t at = shapesAt + static_cast<uint32_t>(i) * kShapeSize;
        // Kinds without extra data keep these zeros.
        uint32_t count = 0, offset = 0, count2 = 0, offset2 = 0;
        if (s.kind == kHull || s.kind == kMesh) {
            // Only whole points are written: 7 floats give a count of 2, and the seventh is left
            // out.
            count = static_cast<uint32_t>(s.points.size() / 3);
            offset = w.Size();
            w.Floats(s.points.data(), static_cast<int>(count * 3));
            if (s.kind == kMesh) {
                count2 = static_cast<uint32_t>(s.triangles.size() / 3);
                offset2 = w.Size();
                for (uint32_t t = 0; t < count2 * 3; ++t)
                    w.U32(s.triangles[t]);
            }
        } else if (s.kind == kList || s.kind == kConvexList) {
            count = static_cast<uint32_t>(s.children.size());
            offset = w.Size();
            for (const ListChild& c : s.children) {
                w.U32(c.shape);
                w.U32(c.filter);
                w.Floats(c.transform, 16);
            }
        }
        // The record is filled in after its data is appended, when the offsets are known.
        w.Put32(at, s.kind);
        w.Put32(at + 4, s.userData);
        putFloat(at + 8, s.radius);
        w.Put32(at + 12, count);
        w.Put32(at + 16, offset);
        w.Put32(at + 20, count2);
        w.Put32(at + 24, offset2);
        for (int p = 0; p < 8; ++p)
            putFloat(at + 32 + 4 * p, s.params[p]);
    }
    for (size_t i = 0; i < area.bodies.size(); ++i) {
        const BodyDesc& b = area.bodies[i];
        const uint32_t at = bodiesAt + static_cast<uint32_t>(i) * kBodySize;
        // Taken before the pairs are appended, so it marks where they start. A body without
        // properties stores 0, which passes the reader's range check with a count of 0.
        const uint32_t propertiesAt = b.properties.empty() ? 0 : w.Size();
        for (const auto& [key, value] : b.properties) {
            w.U32(key);
            // Fills bytes 4 to 7 so that the value lands at byte 8, where the reader takes it.
            w.U32(0);
            w.U64(value);
        }
        w.Put32(at, b.entry);
        w.Put32(at + 4, b.shape);
        w.Put32(at + 8, static_cast<uint32_t>(b.nameHash));
        w.Put32(at + 12, static_cast<uint32_t>(b.nameHash >> 32));
        // At most 31 bytes are copied into the zeroed field, so the last byte stays 0 and ends the
        // name. A name of 40 bytes loses its last 9.
        std::memcpy(w.bytes.data() + at + 16, b.name.data(), std::min<size_t>(b.name.size(), kNameSize - 1));
        for (int k = 0; k < 16; ++k)
            putFloat(at + 48 + 4 * k, b.transform[k]);
        w.Put32(at + 112, b.motionType);
        putFloat(at + 116, b.mass);
        for (int k = 0; k < 3; ++k) {
            putFloat(at + 120 + 4 * k, b.inertia[k]);
            putFloat(at + 132 + 4 * k, b.centerOfMass[k]);
        }
        w.Put32(at + 144, b.quality);
        putFloat(at + 148, b.linearDamping);
        putFloat(at + 152, b.angularDamping);
        putFloat(at + 156, b.maxLinearSpeed);
        putFloat(at + 160, b.maxAngularSpeed);
        w.Put32(at + 164, b.filter);
        putFloat(at + 168, b.friction);
        putFloat(at + 172, b.restitution);
        w.Put32(at + 176, static_cast<uint32_t>(b.properties.size()));
        w.Put32(at + 180, propertiesAt);
    }
    for (size_t i = 0; i < area.constraints.size(); ++i) {
        const ConstraintDesc& c = area.constraints[i];
        const uint32_t at = constraintsAt + static_cast<uint32_t>(i) * kConstraintSize;
        w.Put32(at, c.entry);
        w.Put32(at + 4, c.bodyA);
        w.Put32(at + 8, c.bodyB);
        w.Put32(at + 12, c.joint.kind);
        putFloat(at + 16, c.joint.threshold);
        putFloat(at + 20, c.joint.linearFriction);
        putFloat(at + 24, c.joint.angularFriction);
        w.Put32(at + 28, c.joint.flags);
        for (int k = 0; k < 22; ++k)
            putFloat(at + 32 + 4 * k, c.joint.params[k]);
        putFloat(at + 120, c.breakThreshold);
        w.Put32(at + 124, c.breakable);
        w.Put32(at + 128, c.systemIndex);
        // Cut to 31 bytes like a body's name, which keeps the terminator the reader insists on.
        std::memcpy(w.bytes.data() + at + 136, c.name.data(), std::min<size_t>(c.name.size(), kNameSize - 1));
    }
    for (size_t i = 0; i < area.primitives.size(); ++i) {
        const PrimitiveDesc& p = area.primitives[i];
        const uint32_t at = primitivesAt + static_cast<uint32_t>(i) * kPrimitiveSize;
        w.Put32(at, static_cast<uint32_t>(p.id));
        w.Put32(at + 4, static_cast<uint32_t>(p.id >> 32));
        w.Put32(at + 8, p.type);
        putFloat(at + 12, p.mass);
        w.Put32(at + 16, p.setUserData);
        w.Put32(at + 20, p.userData);
        for (int k = 0; k < 3; ++k) {
            putFloat(at + 24 + 4 * k, p.capsuleA[k]);
            putFloat(at + 36 + 4 * k, p.capsuleB[k]);
            putFloat(at + 48 + 4 * k, p.halfExtents[k]);
        }
        putFloat(at + 60, p.radius);
    }
    // The block's element arrays follow area C: keep them 16-byte aligned.
    w.Zeros((16 - w.Size() % 16) % 16);
    // A member is not moved out implicitly on return; without the move the whole buffer would be
    // copied.
    return std::move(w.bytes);
}

}  // namespace zorva::physdata
