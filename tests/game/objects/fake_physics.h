// Recording stand-ins for the physics kit: a controller that keeps what it is told, and a world whose
// ray casts hit flat rectangles (walls) and which records pair exceptions.
#pragma once

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/physics/controllers/phys_controller.h"

namespace zorva::test {

// Setters store their value where the matching getter reads it, and driving calls are written to a
// list as text, so a test can check both the final state and the order of calls. No motion is
// simulated: a velocity never changes the matrix.
class FakeController : public oxPhysController {
  public:
    explicit FakeController(int32_t kind = kPhysKindRigid) : kind_(kind) {}
    // A rigid body with parts of these motion types, at rest.
    FakeController(int32_t kind, std::vector<int32_t> partTypes)
        : partTypes(std::move(partTypes)), kind_(kind) {
        // The member is named through this-> because the parameter of the same name has been moved
        // from, and its size can no longer be relied on.
        partLinear.resize(this->partTypes.size(), {0, 0, 0, 0});
        partAngular.resize(this->partTypes.size(), {0, 0, 0, 0});
    }

    uint32_t GetType() const override { return static_cast<uint32_t>(kind_); }
    // A ragdoll also answers for the rigid type it derives from.
    bool IsType(uint32_t type) const override {
        // GetType still reports a ragdoll as a ragdoll; only this question is answered with yes
        // for both types.
        return type == GetType() || (type == kPhysKindRigid && GetType() == kPhysKindRagdoll);
    }
    bool IsActive() const override { return active; }
    bool IsInWorld(const kit::World*) const override { return inWorld; }
    void AddToWorld(kit::World*) override {
        inWorld = true;
        // The flag and inWorld change together here and in RemoveFromWorld, so code that reads
        // either one gets the same answer.
        flags &= ~kPhysOutOfWorld;
    }
    void RemoveFromWorld(kit::World*) override {
        inWorld = false;
        flags |= kPhysOutOfWorld;
    }
    void Detach() override {}
    void Reset(const Mat44& m) override { matrix = m; }
    uintptr_t GetOwner() const override { return owner; }
    void GetTransform(Mat44& out) const override { out = matrix; }
    // Only this call is counted. Reset, SetPosition, MoveTo and Teleport also change the matrix
    // but leave matrixSets alone.
    void SetTransform(const Mat44& m) override {
        matrix = m;
        ++matrixSets;
    }
    void SetPosition(const Vec4& p) override { matrix.r[3] = p; }
    void GetPosition(Vec4& out) const override { out = matrix.r[3]; }
    void GetLinearVelocity(Vec4& out) const override { out = linear; }
    void SetLinearVelocity(const Vec4& v) override {
        linear = v;
        // Every value is kept in order, so a test can see a velocity that was set and then
        // overwritten.
        linearSets.push_back(v);
    }
    void SetAngularVelocity(const Vec4& v) override {
        angular = v;
        angularSets.push_back(v);
    }
    void GetAngularVelocity(Vec4& out) const override { out = angular; }
    int32_t GetQuality() const override { return quality; }
    void SetQuality(int32_t q) override { quality = q; }
    uint32_t GetMotionType() const override { return static_cast<uint32_t>(motionType); }
    void SetMotionType(uint32_t t) override { motionType = static_cast<int32_t>(t); }
    void SetCollisionLayer(uint32_t l) override { layer = l; }
    uint32_t GetCollisionLayer() const override { return layer; }
    void UpdateCollisionFilter() override {}
    void WakeUp() override {}
    void Sleep() override {}
    int32_t GetCharacterValue() const override { return characterValue; }
    void SetCharacterValue(int32_t v) override { characterValue = v; }
    void SetDrivenMode(int32_t mode) override { calls.push_back("mode " + std::to_string(mode)); }
    Mat44 GetPartMatrix(uint64_t) const override { return partMatrix; }
    void DrivePart(int32_t mode, uint64_t id, int32_t) override {
        calls.push_back("drive " + std::to_string(mode) + " " + std::to_string(id));
    }
    void ReleasePart(uint64_t id, int32_t) override { calls.push_back("release " + std::to_string(id)); }
    void Stop() override { calls.push_back("stop"); }
    void MoveTo(const Mat44& m, float dt) override {
        matrix = m;
        // std::to_string writes a float with six decimals, so a step of 0.5 is recorded as "move
        // 0.500000".
        calls.push_back("move " + std::to_string(dt));
    }
    void Teleport(const Mat44& m) override {
        matrix = m;
        calls.push_back("teleport");
    }
    uint32_t GetPartCount() const override { return static_cast<uint32_t>(partTypes.size()); }
    // The part is used as an index without a range check; it must be below GetPartCount().
    int32_t GetPartMotionType(uint32_t part) const override { return partTypes[part]; }
    void SetPartMotionType(uint32_t part, int32_t type) override { partTypes[part] = type; }
    // Records the request only; the entries of partTypes keep their own types. The initial -1
    // shows that no such call was made.
    void SetAllPartsMotionType(int32_t type) override { allPartsType = type; }
    Vec4 GetPartLinearVelocity(uint32_t part) const override { return partLinear[part]; }
    Vec4 GetPartAngularVelocity(uint32_t part) const override { return partAngular[part]; }
    // Treats the id as the part's index: with three parts, id 2 gives 2 and id 3 gives -1.
    int32_t FindContactPart(uint64_t partId, uint32_t) const override {
        return partId < partTypes.size() ? static_cast<int32_t>(partId) : -1;
    }
    void RegisterFxSet(const void* set) override { fxSets.insert(set); }
    // Leaves the armed list untouched, so a test can still see that a set was armed after it has
    // been unregistered.
    void UnregisterFxSet(const void* set) override { fxSets.erase(set); }
    bool HasFxSet(const void* set) const override { return fxSets.count(set) != 0; }
    void ArmFxSet(const void* set) override { armed.insert(set); }

    bool active = false;
    bool inWorld = false;
    uintptr_t owner = 0;
    Mat44 matrix = kMat44Identity;
    int matrixSets = 0;
    Vec4 linear = {};
    Vec4 angular = {};
    std::vector<Vec4> linearSets;
    std::vector<Vec4> angularSets;
    int32_t quality = 0;
    int32_t motionType = 0;
    int32_t characterValue = 0;
    uint32_t layer = 0;
    std::set<const void*> fxSets;
    std::set<const void*> armed;
    Mat44 partMatrix = kMat44Identity;
    std::vector<std::string> calls;
    std::vector<int32_t> partTypes;
    std::vector<Vec4> partLinear, partAngular;
    int32_t allPartsType = -1;

  private:
    int32_t kind_;
};

// A rectangle of the plane n.P + d = 0, bounded by an axis-aligned box; one-sided walls are hit only
// from the front.
struct FakeWall {
    Vec4 normal;
    // Offset in the plane equation, not the height itself: with normal {0, 1, 0}, d = -2 is the
    // plane y = 2.
    float d;
    // The default box is so large that a wall is in effect unbounded unless a test narrows it.
    Vec4 min = {-1e9f, -1e9f, -1e9f, 0};
    Vec4 max = {1e9f, 1e9f, 1e9f, 0};
    bool oneSided = false;
};

class FakeWorld : public IPhysicsWorld {
  public:
    FakeWorld() { SetPhysicsWorld(this); }
    ~FakeWorld() override { SetPhysicsWorld(nullptr); }

    // Finds the nearest wall, with t as the fraction of the ray's length. From y = 10 straight
    // down over length 20 onto the floor y = 0, facing is -1 and t is -(10) / (-1 * 20) = 0.5. The
    // walls are tested whatever the filter says; it is only recorded. On a miss the result is not
    // written.
    bool CastRay(const CPhysicsRay& ray, CQueryResult* out, const CPhysicsHitFilter* filter) override {
        ++casts;
        const auto* flags = dynamic_cast<const CPhysicsFlagFilter*>(filter);
        // One entry for each cast, in order; -1 stands for no filter or one of another class,
        // since the dynamic_cast gives null in both cases.
        filters.push_back(flags ? static_cast<int>(flags->flags) : -1);
        CQueryResult scratch;
        CQueryResult& result = out ? *out : scratch;
        // Above the largest accepted t of 1, so a wall exactly at the ray's end still counts, and
        // an unchanged value means a miss.
        float best = 2.0f;
        for (const FakeWall& wall : walls) {
            const float facing = Vec4DotXYZ(ray.direction, wall.normal);
            // Zero means the ray runs parallel to the plane and would divide by zero below. A
            // positive value means it travels along the normal and meets the wall from behind.
            if (facing == 0.0f || (wall.oneSided && facing > 0.0f)) continue;
            const float t = -(Vec4DotXYZ(ray.origin, wall.normal) + wall.d) / (facing * ray.length);
            // Equal distances keep the wall listed first.
            if (t < 0.0f || t > 1.0f || t >= best) continue;
            const Vec4 p = Vec4Add(ray.origin, Vec4Scale(ray.direction, t * ray.length));
            // Checked before best is updated, so a near plane missed outside its rectangle does
            // not hide a wall farther away.
            if (p.x < wall.min.x || p.x > wall.max.x || p.y < wall.min.y || p.y > wall.max.y ||
                p.z < wall.min.z || p.z > wall.max.z)
                continue;
            best = t;
            result.position = {p.x, p.y, p.z, 1.0f};
            result.normal = wall.normal;
            result.value = t;
        }
        return best <= 1.0f;
    }
    Aabb WorldBounds() const override { return bounds; }
    bool LayersCollide(uint32_t a, uint32_t b) const override {
        // The pair is looked up with the smaller layer first, so entries must be stored that way:
        // layers 5 and 2 are found as {2, 5}, never as {5, 2}.
        return !blocked.count({std::min(a, b), std::max(a, b)});
    }
    void AddPairException(oxPhysController& a, oxPhysController& b) override {
        // Keeps the arguments in the order given. A removal goes to its own list and does not
        // shorten this one, so both lists are full histories.
        exceptions.push_back({&a, &b});
    }
    void RemovePairException(oxPhysController& a, oxPhysController& b) override {
        removed.push_back({&a, &b});
    }
    bool PrimitiveOverlapQuery(const oxPhysController*, const Mat44& start, const Mat44&, int32_t value,
                               uint32_t filterWord) override {
        // Records where the query started and gives the answer the test chose through fits; the
        // end matrix is not recorded.
        overlapQueries.push_back({start.r[3], value, filterWord});
        return fits;
    }

    struct OverlapQuery {
        Vec4 position;
        int32_t value;
        uint32_t filterWord;
    };
    std::vector<OverlapQuery> overlapQueries;
    bool fits = true;

    std::vector<FakeWall> walls;
    int casts = 0;
    std::vector<int> filters;
    Aabb bounds = {{-100, -100, -100, 0}, {100, 100, 100, 0}};
    std::set<std::pair<uint32_t, uint32_t>> blocked;
    std::vector<std::pair<oxPhysController*, oxPhysController*>> exceptions;
    std::vector<std::pair<oxPhysController*, oxPhysController*>> removed;
};

}  // namespace zorva::test
