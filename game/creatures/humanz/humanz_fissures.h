// The HumanZ's body fissures: cracks along a path of points on its body that fire, a fire hit, a fire
// bullet or an explosion ignites. A fissure is intact (0), burning (1) while two flames run from the
// ignition point towards both ends of the path, then burnt (2) while its glow ramps up. The HumanZ dies
// once none is intact. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/platform/math/mathlib.h"
#include "engine/platform/xmb/xmb_node.h"

class CEntity;
class CMsgEntHit;

class CHumanZFissures;

// One crack. Its points are given in the owner's frame ("Position"), each with the crack's outward axis
// there ("Up", +z when absent).
class CHumanZFissure {
  public:
    enum EState : int32_t { kIntact = 0, kBurning = 1, kBurnt = 2 };
    struct Point {
        Vec4 position = {0, 0, 0, 1};
        Vec4 up = {0, 0, 1, 0};
    };

    void Read(const oxXMBNode& node);
    void Reset();

    // Path measures over points in one frame (the owner's, or the world's once transformed).
    static float PathLength(const std::vector<Point>& points);
    // The fraction along the path of the point nearest to p (0 with fewer than two points or a path of
    // length 0).
    static float FractionOf(const std::vector<Point>& points, const Vec4& p);
    // The smallest distance from p to a segment; -1 with fewer than two points.
    static float DistanceTo(const std::vector<Point>& points, const Vec4& p);
    // The normalised sum of the points' outward axes.
    static Vec4 Outward(const std::vector<Point>& points);

    // The points in the world, through the owner's matrix.
    std::vector<Point> WorldPoints(const Mat44& owner) const;

    bool AcceptsBlow(const Mat44& owner, const Vec4& direction) const;
    void Ignite(const Mat44& owner, const Vec4& at);
    void Update(float dt);

    std::vector<Point> points;
    float pathRadius = 0.05f;
    float blowCone = 120.0f * 0.0174533f;
    float timeToFire = 1.0f;
    float timeToBurn = 3.0f;
    uint32_t placement = 0;

    int32_t state = kIntact;
    float timeInState = 0.0f;
    float ignitionFraction = -1.0f;
    float burnValue = 0.0f;
    // Where the flame running to point 0 (head) and the one running to the last point (queue) are; -1 once
    // ended.
    float headFlame = -1.0f;
    float queueFlame = -1.0f;
    CHumanZFissures* owner = nullptr;

  private:
    void MoveFlames(float distance);
};

class CHumanZFissures {
  public:
    // A HumanZ's fissures are drawn through four material slots.
    static constexpr int32_t kMaxFissures = 4;

    // "FissuresDescription"; more than four are read as four (logged under `name`).
    void Read(const oxXMBNode& node, const char* name);
    void Reset();
    int32_t Count() const { return static_cast<int32_t>(fissures.size()); }
    int32_t IntactCount() const { return intact; }
    bool IntactDropped() const { return intact < intactAtLastUpdate; }
    void CountIntact();

    void Update(float dt);
    void IgniteAll(const Mat44& owner, const Vec4& at);
    // The first intact fissure that accepts a blow along `direction`, -1 when none.
    int32_t FindByBlow(const Mat44& owner, const Vec4& direction) const;
    // The first intact fissure whose path lies within its radius + tolerance of `at`, -1 when none.
    int32_t FindNear(const Mat44& owner, const Vec4& at, float tolerance) const;

    // What a hit does to the fissures: `ownerMatrix` places them, `senderPosition` (w 0: no sender) is
    // where the hit came from, `burnAllDistance` is the explosion distance that burns them all and
    // `thrownFor` how long the owner has been thrown (condition 25). The hit may be emptied.
    void ApplyHit(const Mat44& ownerMatrix, const Vec4& senderPosition, float burnAllDistance,
                  float thrownFor, CMsgEntHit& hit);

    std::vector<CHumanZFissure> fissures;
    int32_t intact = 0;
    int32_t intactAtLastUpdate = 0;
    int32_t current = -1;
    // Impact effects played (bullet, fire bullet), for what shows them.
    int32_t bulletImpacts = 0;
    int32_t fireBulletImpacts = 0;
};
