// The NPCs' path-finder modules: the straight-move tests and the detections (goal reached, goal changed,
// node reached, accident), the node search and the skippable candidates; the goal refinement, which keeps
// the goal on the reference entity's side, on the ground and on a reachable node; the target points
// (smoothed along the path, queued behind other entities, or the node itself); the trivial goto and the
// human steering, which brakes for turns, obstacles and the goal, keeps a stop flag with hysteresis and
// sidesteps a blocked line.
//
// Each module belongs to one path finder (normally the game's `CZorvaPathfinder`) and reads its brain's
// fields when the brain is a hierarchical one; the straight-line tests go to the AI world's queries with
// the entity's obstacle mask (0 for an entity that is not a game base entity).
//
// Threads: the AI thread inside the AI step, under the AI lock.
#pragma once

#include <cstdint>

#include "game/ai/pathfinding/hierarchical_path_finder.h"

class CZorvaPathfinder;
class CZorvaAiHierarchicalBrain;

// The distance covered while the speed changes from one value to the other at a constant rate; 0 for a
// rate that is not positive (a record that leaves its deceleration at 0), never infinite.
float SpeedChangeDistance(float from, float to, float rate);

class CAiCanGo_Npc final : public Kaim::ICanGo {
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

// Once the way to the target node is blocked, the accident stays reported until the path finder aims at
// another node.
class CAiDetectAccident_Npc final : public Kaim::IDetectAccident {
  public:
    using IDetectAccident::IDetectAccident;
    bool Initialize(const Kaim::CWorldDefinition* parameters) override;
    void Reset() override;
    bool DetectAccident() override;
    void OnMoveComputed() override;

    Kaim::CVec3 watched{3.4028235e38f, 3.4028235e38f, 3.4028235e38f};
    uint8_t latch = 0;
};

class CAiDetectGoalChanged_Distance3D final : public Kaim::IDetectGoalChanged {
  public:
    using IDetectGoalChanged::IDetectGoalChanged;
    bool ReadParameter(const Kaim::CWorldDefinition& leaf) override;
    // At least the arrival radius apart in 3-D.
    bool DetectGoalChanged(const Kaim::CPointWrapper& oldGoal, const Kaim::CPointWrapper& newGoal) override;

    float maxNewGoalDist = 1.0f;  // read and kept

  protected:
    void SetDefaults() override { maxNewGoalDist = 1.0f; }
};

class CAiDetectPathNodeReached_Distance3D final : public Kaim::IDetectPathNodeReached {
  public:
    using IDetectPathNodeReached::IDetectPathNodeReached;
    bool ReadParameter(const Kaim::CWorldDefinition& leaf) override;
    bool DetectPathNodeReached(const Kaim::CPointWrapper& entity, const Kaim::CPointWrapper& node) override;

    float maxDist = 1.0f;  // read and kept

  protected:
    void SetDefaults() override { maxDist = 1.0f; }
};

// The swept segment from the previous position catches an overshoot between two steps; once reached, the
// outer radius keeps the answer while the entity stands near the edge.
class CAiDetectGoalReached_Distance2D final : public Kaim::IDetectGoalReached {
  public:
    using IDetectGoalReached::IDetectGoalReached;
    bool Initialize(const Kaim::CWorldDefinition* parameters) override;
    void Reset() override { reached = 0; }
    bool DetectGoalReached(const Kaim::CPointWrapper& position, const Kaim::CPointWrapper& goal) override;

    uint8_t reached = 0;
};

class CAiFindNodesFromPositions_NearestReachable final : public Kaim::IFindNodesFromPositions {
  public:
    using IFindNodesFromPositions::IFindNodesFromPositions;
    bool FindNodes(const Kaim::CPointWrapper& start, const Kaim::CPointWrapper& goal,
                   const Kaim::CHpfSearchContext& context, int32_t option, uint32_t& startNode,
                   uint32_t& goalNode) override;
};

// The Fissure's candidate module keeps this one's node walk and cost test.
class CAiSelectPathNodeCandidate_NextPathNode : public Kaim::ISelectPathNodeCandidate {
  public:
    using ISelectPathNodeCandidate::ISelectPathNodeCandidate;
    bool ReadParameter(const Kaim::CWorldDefinition& leaf) override;
    bool Initialize(const Kaim::CWorldDefinition* parameters) override;
    void Reset() override;
    const Kaim::CHpfPathNode* NextCandidate(const Kaim::CHpfPath& path,
                                            const Kaim::CHpfPathNode* node) override;
    bool AcceptByCost(const Kaim::CPointWrapper& entity, const Kaim::CPointWrapper& current,
                      const Kaim::CPointWrapper& candidate) override;
    bool AcceptByMove(const Kaim::CPointWrapper& entity, const Kaim::CPointWrapper& current,
                      const Kaim::CPointWrapper& candidate) override;

    float maxDistPathNode = 20.0f;
    uint32_t maxCandidatePerFrame = 1;
    double frameTime = 3.4028235e38;
    uint32_t candidatesThisFrame = 0;
};

class CAiRefineGoal_Npc final : public Kaim::IRefineGoal {
  public:
    static constexpr int32_t kVisitedCapacity = 256;
    static constexpr double kSearchBudget = 0.002;  // seconds
    // The clock the candidate search measures its budget with (seconds); null: the world's step clock
    // (the AI step timer, read as `FrameTimerSeconds` reads a timer record).
    using Clock = double (*)();
    static void SetClock(Clock clock);

    using IRefineGoal::IRefineGoal;
    bool ReadParameter(const Kaim::CWorldDefinition& leaf) override;
    bool Initialize(const Kaim::CWorldDefinition* parameters) override;
    void Reset() override;
    bool RefineGoal(const Kaim::CPointWrapper& goal, Kaim::CPointWrapper& refined) override;

    // The fields, in order.
    Kaim::CVec3 lastGoal{3.4028235e38f, 3.4028235e38f, 3.4028235e38f};
    Kaim::CVec3 lastRefined;
    uint32_t attachedNode = 0xFFFFFFFFu;
    int32_t refineTask = -1;
    int32_t refreshTask = -1;
    uint8_t is3D = 0;
    uint8_t useMinDist = 1;
    uint8_t forceNoReferenceEntity = 0;
    Kaim::CVec3 lastReferencePos{3.4028235e38f, 3.4028235e38f, 3.4028235e38f};
    uint32_t visited[kVisitedCapacity] = {};
    uint32_t visitedCount = 0;
    uint32_t testMask = 0;
    float startTime = 0.0f;
    float timedOut = 0.0f;

    // The passes the last full refinement ran (1 to 3) and the traces it counted.
    int32_t lastPasses = 0;
    int32_t lastTraces = 0;
    // How many refinements ran the whole search (re-used answers not counted); lastRefined is the last's.
    uint32_t fullRefinements = 0;

  private:
    bool Pass(float halfExtent, Kaim::CVec3& search, float r, float lift, int32_t& traces, bool& reach);
    bool Ground(const Kaim::CVec3& q, float radius, bool twice, float h, Kaim::CVec3* grounded) const;
    double Now() const;
};

class CAiComputeTargetPointSmooth final : public Kaim::IComputeTargetPoint {
  public:
    using IComputeTargetPoint::IComputeTargetPoint;
    bool ReadParameter(const Kaim::CWorldDefinition& leaf) override;
    bool Initialize(const Kaim::CWorldDefinition* parameters) override;
    bool ComputeTargetPoint(const Kaim::CPointWrapper& in, Kaim::CPointWrapper& out) override;
    // max(minCheckDist, 1.2 x the distance to slow from the current speed to the slow speed).
    float Lookahead() const;

    Kaim::CVec3 lastPoint;
    float minCheckDist = 1.0f;
    int32_t smoothTask = -1;

  protected:
    void SetDefaults() override { minCheckDist = 1.0f; }

  private:
    // False when the task gets no time: out is left as the previous step made it.
    bool Smooth(const Kaim::CPointWrapper& in, Kaim::CPointWrapper& out);
};

class CAiComputeTargetPoint_Queue_Npc final : public Kaim::IComputeTargetPoint {
  public:
    using IComputeTargetPoint::IComputeTargetPoint;
    bool ReadParameter(const Kaim::CWorldDefinition& leaf) override;
    bool ComputeTargetPoint(const Kaim::CPointWrapper& in, Kaim::CPointWrapper& out) override;

    float maxDist = 20.0f;
    bool (*entityFilter)(const Kaim::CEntity*) = nullptr;  // always null

  protected:
    void SetDefaults() override { maxDist = Meters(20.0f); }

  private:
    // The blocker of the way from the entity to `point` other than `excluded`; it moves `point` back.
    const Kaim::CEntity* FindBlocker(const Kaim::CEntity& self, const Kaim::CVec3& target,
                                     const Kaim::CVec3& u, const Kaim::CEntity* excluded,
                                     Kaim::CVec3& point) const;
};

class CAiComputeTargetPoint_Trivial_Npc final : public Kaim::IComputeTargetPoint {
  public:
    using IComputeTargetPoint::IComputeTargetPoint;
    bool ComputeTargetPoint(const Kaim::CPointWrapper& in, Kaim::CPointWrapper& out) override {
        out = in;
        return true;
    }
};

class CAiGoto_Trivial final : public Kaim::IGoto {
  public:
    using IGoto::IGoto;
    bool Goto(const Kaim::CPointWrapper& target, Kaim::CHpfMove& move) override;
};

class CAiSteering_Human final : public Kaim::ISteering {
  public:
    using ISteering::ISteering;
    bool ReadParameter(const Kaim::CWorldDefinition& leaf) override;
    bool Initialize(const Kaim::CWorldDefinition* parameters) override;
    bool Steer(const Kaim::CEntity* entity, float maxSpeed, const Kaim::CPointWrapper& target,
               float desiredSpeed, uint32_t ignored, Kaim::CHpfMove& move) override;
    // The side to step to when the straight line is blocked: the unit side vector, or 0.
    Kaim::CVec3 Sidestep(const Kaim::CEntity& entity, const Kaim::CVec3& target) const;

    // The fields, in order.
    float lastHeading = 0.0f;
    float brakeDistance = 0.0f;
    uint8_t is3D = 0;
    uint8_t canUseTargetVelocity = 0;
    int32_t steeringTask = -1;
    Kaim::CVec3 lastTarget;

    // What the last Steer decided (for the log and tests).
    float lastSpeed = 0.0f;
    float lastStopDistance = -1.0f;
};

// The AI step's duration the stop distance adds two of; null: the AI manager's.
void SetSteeringStepDuration(float (*source)());

// The factories of the game's class rows.
void* NewAiCanGo_Npc(const Kaim::CFactoryArgs& args);
void* NewAiDetectAccident_Npc(const Kaim::CFactoryArgs& args);
void* NewAiDetectGoalChanged_Distance3D(const Kaim::CFactoryArgs& args);
void* NewAiDetectPathNodeReached_Distance3D(const Kaim::CFactoryArgs& args);
void* NewAiDetectGoalReached_Distance2D(const Kaim::CFactoryArgs& args);
void* NewAiFindNodesFromPositions_NearestReachable(const Kaim::CFactoryArgs& args);
void* NewAiSelectPathNodeCandidate_NextPathNode(const Kaim::CFactoryArgs& args);
void* NewAiRefineGoal_Npc(const Kaim::CFactoryArgs& args);
void* NewAiComputeTargetPointSmooth(const Kaim::CFactoryArgs& args);
void* NewAiComputeTargetPoint_Queue_Npc(const Kaim::CFactoryArgs& args);
void* NewAiComputeTargetPoint_Trivial_Npc(const Kaim::CFactoryArgs& args);
void* NewAiGoto_Trivial(const Kaim::CFactoryArgs& args);
void* NewAiSteering_Human(const Kaim::CFactoryArgs& args);
