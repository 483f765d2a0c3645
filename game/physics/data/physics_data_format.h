// The project's encoding of the kit objects in a physics data block's area C ("ZPHC", version 2,
// little-endian, offsets from the start of the area): shapes, rigid bodies, constraints and primitive
// records. The reader checks every count, offset and reference against the area before anything is built;
// the content tool writes the same layout (tools/content/physics/physics_tool.cpp).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zorva::physdata {

constexpr uint32_t kMagic = 0x4348505A;  // "ZPHC" in file order
constexpr uint16_t kVersion = 2;
constexpr uint32_t kHeaderSize = 48;
constexpr uint32_t kShapeSize = 64;
constexpr uint32_t kListChildSize = 72;
constexpr uint32_t kPointSize = 12;
constexpr uint32_t kTriangleSize = 12;
constexpr uint32_t kBodySize = 192;
constexpr uint32_t kPropertySize = 16;
constexpr uint32_t kConstraintSize = 168;  // the last 32 bytes: the name
constexpr uint32_t kPrimitiveSize = 64;
constexpr uint32_t kNameSize = 32;
constexpr uint32_t kNoBody = 0xFFFFFFFF;  // a constraint side attached to the world
// The shape of a body that has none: the fixed anchor of a breakable object, which the bank makes no kit
// body for. Only a fixed body (motion type 7) may be shapeless.
constexpr uint32_t kNoShape = 0xFFFFFFFF;
constexpr uint32_t kMotionTypeFixed = 7;

// Sizes of the other areas of a data block, as the bank binds them.
constexpr uint32_t kBlockHeaderSize = 32;
constexpr uint32_t kEntrySize = 32;
constexpr uint32_t kElementSizeA = 48;
constexpr uint32_t kElementSizeB = 16;
constexpr uint32_t kTableHeaderSize = 16;
constexpr uint32_t kBodyStateSize = 128;
constexpr uint32_t kConstraintParamsSize = 80;

// A convex list holds convex children (boxes, spheres, capsules, hulls, other convex lists) in the layout
// of a list.
enum ShapeKind : uint32_t {
    kSphere = 0,
    kCapsule = 1,
    kBox = 2,
    kHull = 3,
    kList = 4,
    kMesh = 5,
    kConvexList = 6
};
// Joint kinds (the builder's numbers).
enum JointKind : uint32_t {
    kJointFixed = 0,
    kJointSlider = 1,
    kJointHinge = 2,
    kJointCylindrical = 3,
    kJointBall = 4,
    kJointStiffSpring = 6
};

struct ListChild {
    uint32_t shape = 0;  // an earlier shape of the area
    uint32_t filter = 0;
    float transform[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
};

struct ShapeDesc {
    uint32_t kind = kSphere;
    uint32_t userData = 0;      // material | flags << 8
    float radius = 0;           // sphere and capsule radius, convex radius of boxes and hulls
    float params[8] = {};       // box: half extents; capsule: the two points
    std::vector<float> points;  // hull points, mesh vertices (x, y, z each)
    std::vector<uint32_t> triangles;
    std::vector<ListChild> children;
};

struct BodyDesc {
    uint32_t entry = 0;
    uint32_t shape = 0;  // kNoShape: a shapeless anchor
    uint64_t nameHash = 0;
    std::string name;
    float transform[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    uint32_t motionType = 1;
    float mass = 1;
    float inertia[3] = {1, 1, 1};
    float centerOfMass[3] = {};
    uint32_t quality = 4;
    float linearDamping = 0;
    float angularDamping = 0.05f;
    float maxLinearSpeed = 200;
    float maxAngularSpeed = 200;
    uint32_t filter = 0;
    float friction = 0.5f;
    float restitution = 0.4f;
    std::vector<std::pair<uint32_t, uint64_t>> properties;
};

struct JointDesc {
    uint32_t kind = 10;  // none
    float threshold = 5.0f;
    float linearFriction = 0;
    float angularFriction = 0;
    uint32_t flags = 0;
    float params[22] = {};
};

struct ConstraintDesc {
    uint32_t entry = 0;
    std::string name;          // below kNameSize bytes, the logs' name of the joint
    uint32_t bodyA = kNoBody;  // index into the bodies
    uint32_t bodyB = kNoBody;
    JointDesc joint;
    float breakThreshold = 0;
    uint32_t breakable = 0;  // bit 0: breakable, bit 1: removed from the world when broken
    uint32_t systemIndex = 0;
};

struct PrimitiveDesc {
    uint64_t id = 0;
    uint32_t type = 0;
    float mass = 0;
    uint32_t setUserData = 0;
    uint32_t userData = 0;
    float capsuleA[3] = {};
    float capsuleB[3] = {};
    float halfExtents[3] = {};
    float radius = 0;
};

struct AreaC {
    std::vector<ShapeDesc> shapes;
    std::vector<BodyDesc> bodies;
    std::vector<ConstraintDesc> constraints;
    std::vector<PrimitiveDesc> primitives;
};

// Reads an area C. False with the reason in *error when a table runs past the area, a reference points
// nowhere (a list child to a later shape, a body to a missing shape, a constraint to a missing body), a
// shapeless body is not fixed, a name is not terminated or a number is not finite.
bool ReadAreaC(const uint8_t* data, uint32_t size, AreaC* out, std::string* error);
// Writes one in the same layout.
std::vector<uint8_t> WriteAreaC(const AreaC& area);

}  // namespace zorva::physdata
