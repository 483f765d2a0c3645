/*
 * Builds a reference-counted kit shape from plain primitive parameters, and holds a few
 * independent helpers over pools, grids, pair lists and frames. CreateShape validates first and
 * then drops the shape it held through ReleaseShape, so a primitive keeps at most one reference.
 * The helpers share no state; each works on the container or matrix it is given.
 */
#include "engine/physics/kit/phys_primitive.h"

#include <cmath>
#include <cstring>

#include "engine/physics/kit/kit_convert.h"

bool oxPhysPrimitive::CreateShape() {
    // NaN passes the sign tests, so finiteness is tested separately. All of this comes before
    // ReleaseShape, so a refused call changes nothing.
    if (type >= 5 || radius < 0 || mass < 0 || !std::isfinite(radius) || !std::isfinite(mass)) return false;
    ReleaseShape();
    const bool withMass = mass > 0;
    switch (type) {
        case kSphere:
            shape = kit::CreateSphere(radius);
            if (withMass) massProperties = kit::ComputeSphereMassProperties(radius, mass);
            break;
        case kCapsule:
            shape = kit::CreateCapsule(PhysToKit(capsuleA), PhysToKit(capsuleB), radius);
            if (withMass)
                massProperties =
                    kit::ComputeCapsuleMassProperties(PhysToKit(capsuleA), PhysToKit(capsuleB), radius, mass);
            break;
        case kBox:
            // Its surface lies at the half extents plus the convex radius.
            shape = kit::CreateBox(PhysToKit(halfExtents), radius);
            if (withMass) massProperties = kit::ComputeBoxMassProperties(PhysToKit(halfExtents), mass);
            break;
        default:
            shape = nullptr;
            break;
    }
    if (shape && setUserData) shape->userData = userData;
    return true;
}

void oxPhysPrimitive::ReleaseShape() {
    if (!shape) return;
    // Gives up the primitive's own reference; the null below keeps a second call from dropping it
    // twice.
    shape->RemoveReference();
    shape = nullptr;
}

int32_t PhysGroupBuilderNewGroup(oxPhysGroupBuilder& builder) {
    int32_t slot = -1;
    for (size_t i = 0; i < builder.groups.size(); ++i) {
        if (!builder.groups[i].used) {
            slot = static_cast<int32_t>(i);
            break;
        }
    }
    if (slot < 0) {
        slot = static_cast<int32_t>(builder.groups.size());
        builder.groups.emplace_back();
    }
    // Overwriting the whole record clears words left by an earlier user of the slot.
    builder.groups[static_cast<size_t>(slot)] = oxPhysGroupBuilder::Group{{0, 0}, true};
    ++builder.live;
    return slot;
}

void PhysInitRecord64(void* record) {
    std::memset(record, 0, 64);
}

void PhysInitRecord96(void* record) {
    // The payload head and the two list links.
    auto* words = static_cast<uint64_t*>(record);
    // Writes 24 bytes; the rest of the record keeps what it held.
    words[0] = words[1] = words[2] = 0;
}

bool PhysGridIsCellFixed(const oxPhysGrid& grid, uint32_t x, uint32_t z) {
    if (x >= grid.width || z >= grid.height) return false;
    // Taken in 64 bits so that large grids cannot wrap. With width 40, cell (5, 2) is bit 85: word
    // 2, bit 21.
    const uint64_t bit = uint64_t{x} + uint64_t{z} * grid.width;
    const size_t word = static_cast<size_t>(bit / 32);
    // Cells past the end of a short bit set count as not fixed.
    return word < grid.fixedCells.size() && ((grid.fixedCells[word] >> (bit % 32)) & 1u);
}

bool PhysFindPairInGroups(const std::vector<oxPhysPairGroup>& groups, uint32_t keyLow, uint32_t keyHigh) {
    for (const oxPhysPairGroup& group : groups) {
        for (const oxPhysPairEntry& e : group.entries) {
            if (e.words[2] == keyLow && e.words[3] == keyHigh) return true;
        }
    }
    return false;
}

float PhysSetPathLength(float& length, const Mat44& frame, const Vec4& first, const Vec4& second) {
    // The fourth component is forced to 1 so the frame's translation applies, whatever w the
    // caller passed.
    const Vec4 a = MatrixTransformPoint({first.x, first.y, first.z, 1}, frame);
    const Vec4 b = MatrixTransformPoint({second.x, second.y, second.z, 1}, frame);
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    length = std::sqrt(dx * dx + dy * dy + dz * dz);
    return length;
}

void PhysClearPathFrame(Mat44& frame) {
    for (Vec4& row : frame.r)
        row = {0, 0, 0, -0.0f};
}
