// The Fissure's path-finder modules. The Fissure crawls over floors, walls and ceilings: its AI entity's
// CEntityNormal holds the normal N of the surface it stands on, so these modules measure distances in and
// across the plane through the entity with that normal instead of the horizontal plane, find the surface
// near a point with physics sphere casts and closest-point contacts, aim first at the edge where the
// current surface meets the target's, and drive the body with an orientation action and a speed rather
// than through a steering module.
//
// Threads: the AI thread inside the AI step, under the AI lock.
#pragma once

#include <cstdint>

#include "game/ai/modules/npc_modules.h"
#include "game/ai/pathfinding/hierarchical_path_finder.h"

struct CAiQueryContext;

// The layer and filter value of the Fissure's surface casts.
inline constexpr uint32_t kFissureSurfaceLayer = 7;
inline constexpr uint32_t kFissureSurfaceFilter = 0x2001;

// A sphere of radius R swept from S toward T: on a hit, T = the contact point + the contact normal x
// offset and `normal` = the contact normal; otherwise T is kept. `normal` is (0, 0, 0) without a hit.
bool CastSphereToSurface(const CAiQueryContext& queries, const Vec4& start, Vec4& target, Vec4& normal,
                         float offset, float radius);
// The closest points between a sphere of radius R at P and the world; a ray from P toward each, of length
// 1.5 R, scores the distance to its hit, or 1e10 for a contact whose normal is not parallel to the
// reference (|n . Nr| below 0.999). The lowest score wins (the first of equal ones); its contact's point
// and normal come out. False when no ray hits.
bool FindSurfaceContact(const CAiQueryContext& queries, const Vec4& centre, float radius,
                        const Vec4& referenceNormal, Vec4& point, Vec4& normal);
// The point nearest `query` on the line where the plane through `firstPoint` with `firstNormal` meets the
// plane through `secondPoint` with `secondNormal`; false (out unwritten) for parallel planes.
bool ClosestPointOnPlaneIntersection(const Vec4& firstNormal, const Vec4& firstPoint, Vec4& out,
                                     const Vec4& query, const Vec4& secondPoint, const Vec4& secondNormal);

// The step duration the goto and the accident test measure by; null: the AI manager's.
void SetFissureStepDuration(float (*source)());

class CAiFissureCanGoModifier final : public Kaim::ICanGo {
  public:
    using ICanGo::ICanGo;
    bool CanGo(const Kaim::CPointWrapper& from, const Kaim::CPointWrapper& to,
               const Kaim::CEntity* entity) override;
    bool CanGo(const Kaim::CPointWrapper& from, const Kaim::CPointWrapper& to, float radius) override;
    void TraceLine(const Kaim::CPointWrapper& from, const Kaim::CPointWrapper& to,
                   const Kaim::CEntity* entity, Kaim::CPointWrapper& out) override;
    void TraceLine(const Kaim::CPointWrapper& from, const Kaim::CPointWrapper& to, float radius,
                   Kaim::CPointWrapper& out) override;
};

// Compares the distance travelled with the distance the speed should have given over each check period,
// and the expected travel toward the current node with the straight distance to it.
class CAiFissureDetectAccidentModififer final : public Kaim::IDetectAccident {
  public:
    using IDetectAccident::IDetectAccident;
    bool ReadParameter(const Kaim::CWorldDefinition& leaf) override;
    bool Initialize(const Kaim::CWorldDefinition* parameters) override;
    void Reset() override;
    bool DetectAccident() override;
    void OnMoveComputed() override;

    float ratio = 0.3f;
    uint8_t latch = 0;
    float travelled = 0.0f;
    float expected = 0.0f;
    float lastStep = 0.0f;
    float targetDistance = 0.0f;
    float totalExpected = 0.0f;
    Kaim::CVec3 watched{3.4028235e38f, 3.4028235e38f, 3.4028235e38f};
    Kaim::CVec3 lastPos{3.4028235e38f, 3.4028235e38f, 3.4028235e38f};

  protected:
    void SetDefaults() override { ratio = 0.3f; }
};

// Once reached, the outer arrival radius holds the answer while the Fissure stands near the edge.
class CAiFissureDectectGoalReachedModifier final : public Kaim::IDetectGoalReached {
  public:
    using IDetectGoalReached::IDetectGoalReached;
    bool Initialize(const Kaim::CWorldDefinition* parameters) override;
    void Reset() override { reached = 0; }
    bool DetectGoalReached(const Kaim::CPointWrapper& position, const Kaim::CPointWrapper& goal) override;

    uint8_t reached = 0;
};

class CAiFissureDetectPathNodeReachedModifier final : public Kaim::IDetectPathNodeReached {
  public:
    using IDetectPathNodeReached::IDetectPathNodeReached;
    bool ReadParameter(const Kaim::CWorldDefinition& leaf) override;
    bool DetectPathNodeReached(const Kaim::CPointWrapper& entity, const Kaim::CPointWrapper& node) override;

    float maxDist = 0.2f;  // read and kept

  protected:
    void SetDefaults() override { maxDist = Meters(0.2f); }
};

class CAiFissureComputeTargetPointModifier final : public Kaim::IComputeTargetPoint {
  public:
    using IComputeTargetPoint::IComputeTargetPoint;
    bool ComputeTargetPoint(const Kaim::CPointWrapper& in, Kaim::CPointWrapper& out) override;
};

class CAiFissureGotoModifier final : public Kaim::IGoto {
  public:
    using IGoto::IGoto;
    bool Goto(const Kaim::CPointWrapper& target, Kaim::CHpfMove& move) override;
};

class CAiFissureFindNodesFromPositions_NearestReachable final : public Kaim::IFindNodesFromPositions {
  public:
    using IFindNodesFromPositions::IFindNodesFromPositions;
    bool FindNodes(const Kaim::CPointWrapper& start, const Kaim::CPointWrapper& goal,
                   const Kaim::CHpfSearchContext& context, int32_t option, uint32_t& startNode,
                   uint32_t& goalNode) override;
};

class CAiFissureRefineGoalModifier final : public Kaim::IRefineGoal {
  public:
    static constexpr int32_t kNodeCapacity = 256;

    using IRefineGoal::IRefineGoal;
    bool Initialize(const Kaim::CWorldDefinition* parameters) override;
    void Reset() override;
    bool RefineGoal(const Kaim::CPointWrapper& goal, Kaim::CPointWrapper& refined) override;

    Kaim::CVec3 lastGoal{3.4028235e38f, 3.4028235e38f, 3.4028235e38f};
    Kaim::CVec3 lastRefined;
    uint32_t attachedNode = 0xFFFFFFFFu;
    int32_t refineTask = -1;

    // The sphere casts and candidate searches the last full refinement ran.
    int32_t lastCasts = 0;
    int32_t lastSearches = 0;

  private:
    bool Search(float halfSize, const Vec4& normal, float f, Kaim::CPointWrapper& out);
};

// The NPC candidate module's node walk and cost test; the move test crosses from one surface to the next.
class CAiFissureSelectPathNodeCandidateModifier final : public CAiSelectPathNodeCandidate_NextPathNode {
  public:
    using CAiSelectPathNodeCandidate_NextPathNode::CAiSelectPathNodeCandidate_NextPathNode;
    bool Initialize(const Kaim::CWorldDefinition* parameters) override;
    bool AcceptByMove(const Kaim::CPointWrapper& entity, const Kaim::CPointWrapper& current,
                      const Kaim::CPointWrapper& candidate) override;
};

// The factories of the game's class rows.
void* NewAiFissureCanGoModifier(const Kaim::CFactoryArgs& args);
void* NewAiFissureDetectAccidentModififer(const Kaim::CFactoryArgs& args);
void* NewAiFissureDectectGoalReachedModifier(const Kaim::CFactoryArgs& args);
void* NewAiFissureDetectPathNodeReachedModifier(const Kaim::CFactoryArgs& args);
void* NewAiFissureComputeTargetPointModifier(const Kaim::CFactoryArgs& args);
void* NewAiFissureGotoModifier(const Kaim::CFactoryArgs& args);
void* NewAiFissureFindNodesFromPositions_NearestReachable(const Kaim::CFactoryArgs& args);
void* NewAiFissureRefineGoalModifier(const Kaim::CFactoryArgs& args);
void* NewAiFissureSelectPathNodeCandidateModifier(const Kaim::CFactoryArgs& args);
