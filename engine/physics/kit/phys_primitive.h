// The game's description of a simple collision shape (sphere, capsule, box) with its mass, turned into a
// kit shape on demand, and small helpers the physics layer shares.
#pragma once

#include <cstdint>
#include <vector>

#include "compat/physics/kit.h"
#include "engine/platform/math/mathlib.h"

struct oxPhysPrimitive {
    enum Type : uint32_t { kSphere = 0, kCapsule = 1, kBox = 2, kNone3 = 3, kNone4 = 4 };

    // False for a type of 5 or more, a negative radius or mass (the cached shape is then kept). Otherwise
    // releases the cached shape and makes the new one (none for types 3 and 4), with mass properties when
    // the mass is greater than 0.
    bool CreateShape();
    void ReleaseShape();

    uint32_t type = kSphere;
    float mass = 0;
    uint8_t setUserData = 0;
    uint32_t userData = 0;
    Vec4 capsuleA{0, 0, 0, 0};
    Vec4 capsuleB{0, 0, 0, 0};
    Vec4 halfExtents{0.7f, 0.7f, 0.4f, 0};
    float radius = 1.0f;  // sphere and capsule radius, or the box's convex radius
    kit::MassProperties massProperties;
    kit::Shape* shape = nullptr;
};

// The shared group builder of the group refresh: a table of 8-byte group records with used flags.
struct oxPhysGroupBuilder {
    struct Group {
        uint32_t words[2] = {};
        bool used = false;
    };
    std::vector<Group> groups;
    int32_t live = 0;
    void Reset() {
        groups.clear();
        live = 0;
    }
};
// The first unused slot (or a new one), cleared, marked used and counted.
int32_t PhysGroupBuilderNewGroup(oxPhysGroupBuilder& builder);

// Element initialisers of two record pools.
void PhysInitRecord64(void* record);
void PhysInitRecord96(void* record);

// A grid's fixed-cell bit set: bit x + z x width.
struct oxPhysGrid {
    uint32_t width = 0;   // the grid's x resolution
    uint32_t height = 0;  // z resolution
    std::vector<uint32_t> fixedCells;
};
bool PhysGridIsCellFixed(const oxPhysGrid& grid, uint32_t x, uint32_t z);

// Groups of 16-byte entries: whether one holds an entry whose last two words are the two keys.
struct oxPhysPairEntry {
    uint32_t words[4] = {};
};
struct oxPhysPairGroup {
    std::vector<oxPhysPairEntry> entries;
};
bool PhysFindPairInGroups(const std::vector<oxPhysPairGroup>& groups, uint32_t keyLow, uint32_t keyHigh);

// The point-to-path builder's helpers: the distance of two points moved by a frame, and a cleared frame
// (rows zero with -0.0 in their fourth components).
float PhysSetPathLength(float& length, const Mat44& frame, const Vec4& first, const Vec4& second);
void PhysClearPathFrame(Mat44& frame);
