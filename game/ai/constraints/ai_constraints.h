// The game's path constraints: five cost modifiers, each multiplying a step's cost by a factor computed
// around the step from the AI world's enemies of the asking entity or from world sweeps, and the meta
// constraint, which multiplies the plain distance cost by the modifiers its flags choose. The hierarchical
// brains carry a meta constraint (flags 0x41) and hand it to their path finder.
//
// Enemies of an asking entity are the other game base entities of its world whose own IsFriendOf(asking)
// is false: the other's view, which the hostility table need not make symmetric.
//
// Threads: asked by the path search on the AI thread inside the AI step. The static instances the meta
// constraint's edge form uses are shared by every brain; they keep no per-call state.
#pragma once

#include <cstdint>

#include "game/ai/pathfinding/hierarchical_path_finder.h"

struct CAiQueryContext;

class CAvoidEntityConstraint : public Kaim::CConstraint {
  public:
    const Kaim::CMetaClass* GetMetaClass() const override;
    bool GetSegmentCost(const Kaim::CEntity* asking, const Kaim::CVec3& from, const Kaim::CVec3& to,
                        float& cost) const override;
    // 1 + the sum of (10 - d) over the enemies within 5 of the step's midpoint.
    static float Factor(const Kaim::CEntity* asking, const Kaim::CVec3& from, const Kaim::CVec3& to);
};

class CHideConstraint : public Kaim::CConstraint {
  public:
    const Kaim::CMetaClass* GetMetaClass() const override;
    bool GetSegmentCost(const Kaim::CEntity* asking, const Kaim::CVec3& from, const Kaim::CVec3& to,
                        float& cost) const override;
    // 2 + the sum of d / r x 20 over the enemies within their half width + r of the midpoint, r the
    // asking entity's vision far distance. Without a positive far distance nothing is seen: 2.
    static float Factor(const Kaim::CEntity* asking, const Kaim::CVec3& from, const Kaim::CVec3& to);
};

class CNoObstaclesConstraint : public Kaim::CConstraint {
  public:
    const Kaim::CMetaClass* GetMetaClass() const override;
    // False when the product is negative.
    bool GetSegmentCost(const Kaim::CEntity* asking, const Kaim::CVec3& from, const Kaim::CVec3& to,
                        float& cost) const override;
    // 1, or -1 for a step near the asking entity (within 25 of it) that a sphere of its half width cannot
    // take under its dynamic-obstacle and fire bits.
    static float Factor(const Kaim::CEntity* asking, const Kaim::CVec3& from, const Kaim::CVec3& to);
};

class CVampirzConstraint : public Kaim::CConstraint {
  public:
    const Kaim::CMetaClass* GetMetaClass() const override;
    bool GetSegmentCost(const Kaim::CEntity* asking, const Kaim::CVec3& from, const Kaim::CVec3& to,
                        float& cost) const override;
    // f(from) x f(to), f of the distance a sphere of radius 0.5 falls below the point within the flier's
    // height offset H: 0.01 on the ground, 10 with nothing within H.
    static float Factor(const Kaim::CEntity* asking, const Kaim::CVec3& from, const Kaim::CVec3& to);
    // The flier's height offset; false for an entity that has none (its factor is then 1). The class
    // registration installs the VampireZ entity's.
    using HeightOffsetOf = bool (*)(const Kaim::CEntity* entity, float* heightOffset);
    static void SetHeightOffsetOf(HeightOffsetOf hook);
};

class CVampirzLinkConstraint : public Kaim::CConstraint {
  public:
    const Kaim::CMetaClass* GetMetaClass() const override;
    bool GetSegmentCost(const Kaim::CEntity* asking, const Kaim::CVec3& from, const Kaim::CVec3& to,
                        float& cost) const override;
    // 1 when a sphere of radius 1.5 passes 1.5 below the step, else the largest finite float.
    static float Factor(const Kaim::CEntity* asking, const Kaim::CVec3& from, const Kaim::CVec3& to);
};

class CMetaConstraint : public Kaim::CConstraint {
  public:
    static constexpr uint32_t kShortestPath = 0x1;
    static constexpr uint32_t kVampirz = 0x4;
    static constexpr uint32_t kHide = 0x8;
    static constexpr uint32_t kVampirzLink = 0x10;
    static constexpr uint32_t kAvoidEntity = 0x20;
    static constexpr uint32_t kNoObstacles = 0x40;
    static constexpr uint32_t kDefaultFlags = kShortestPath | kNoObstacles;
    // The product never exceeds the largest finite float, so a blocked link's cost times another factor
    // stays finite.
    static constexpr float kMaxCost = 3.4028235e38f;

    const Kaim::CMetaClass* GetMetaClass() const override;
    // The distance (flag 0x1, the base of the product) times the factors of the set flags, in the order
    // 0x4, 0x10, 0x8, 0x20, 0x40; false when the distance refuses or the obstacle factor is negative.
    bool GetSegmentCost(const Kaim::CEntity* asking, const Kaim::CVec3& from, const Kaim::CVec3& to,
                        float& cost) const override;
    // The same order through the static instances' edge costs; the first refusal ends it.
    bool GetEdgeCost(const Kaim::CEntity* asking, const Kaim::CPathEdge& edge,
                     const Kaim::CHierarchicalGraph& graph, float& cost) const override;

    uint32_t flags = kDefaultFlags;

    // The parts the edge form asks, in product order (flag, instance); for tests that record the order.
    struct CPart {
        uint32_t flag;
        const Kaim::CConstraint* instance;
    };
    static const CPart* Parts(int32_t* count);
    // Replaces the instance of one flag (null restores the static one).
    static void SetPartForTest(uint32_t flag, const Kaim::CConstraint* instance);
};

// The queries the constraints ask; null: the AI manager's.
void SetConstraintQueryContext(const CAiQueryContext* context);

void* NewAvoidEntityConstraint(const Kaim::CFactoryArgs& args);
void* NewHideConstraint(const Kaim::CFactoryArgs& args);
void* NewMetaConstraint(const Kaim::CFactoryArgs& args);
void* NewNoObstaclesConstraint(const Kaim::CFactoryArgs& args);
void* NewVampirzConstraint(const Kaim::CFactoryArgs& args);
void* NewVampirzLinkConstraint(const Kaim::CFactoryArgs& args);
