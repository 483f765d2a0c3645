// The game's brains. CZorvaAiBaseBrain perceives: once per AI step, in three passes sliced by the time
// manager's task "TaskBrainPerception", it scans the entities around its own for sight, hearing and smell
// and keeps one record list per sense. CZorvaAiHierarchicalBrain adds movement: it plans with the brain's
// path finder, runs the goto or follow agent of its move mode, turns the body with the orient agent, runs
// the traversal agent, steers its entity back onto the AI mesh when it left it, pushes a standing entity
// out of the way of moving neighbours and filters dynamic avoidance.
//
// The path finder is reached through CAiPathPlanner: the brain service of class "CZorvaPathfinder" is
// turned into a planner by the resolver the path finder's code installs at start-up.
//
// Threads: the AI thread inside its step; the game side touches a brain only inside the hand-shake's
// exchange, with the AI thread idle and the AI lock held.
#pragma once

#include <cstdint>

#include "engine/ai/memory.h"
#include "engine/ai/objects.h"
#include "game/ai/attributes/ai_attributes.h"
#include "game/ai/constraints/ai_constraints.h"
#include "game/ai/stimuli/ai_goal.h"

namespace Kaim {
class CHierarchicalGraph;
class CEntityInfoManager;
}  // namespace Kaim

class CZorvaAiBaseEntity;
class CZorvaPathfinder;
class CHierarchicalGotoAgent;
class CHierarchicalFollowAgent;
class CAgentOrient;
class CAgentTraversal;

// The settings of the gap-avoiding move module: its enable flag, two weights and the obstacle filter it
// asks (true: the obstacle is ignored for the asking entity).
using CAiGapAvoidance = Kaim::CGapAvoidanceSettings;

// What the brains and agents ask of the path finder.
class CAiPathPlanner {
  public:
    enum EPathState : int32_t { kPathInConstruction = 0, kPathFound = 1, kPathNotFound = 2 };
    static constexpr int32_t kSearchResolvingOriginalPath = 8;
    static constexpr int32_t kErrorNone = 0;

    virtual ~CAiPathPlanner() = default;
    virtual void Reset() = 0;
    // The next update plans again from where the entity stands.
    virtual void Replan() = 0;
    // The entity's position for this step.
    virtual void SetPosition(const Kaim::CVec3& position) = 0;
    // The single value the move agents hand over each step.
    virtual void SetSingleValue(float value) = 0;
    // One step towards the goal; true when it produced a move (its action).
    virtual bool Update(const Kaim::CVec3& goal) = 0;
    // One step towards the goal the path finder already holds.
    virtual bool UpdateCurrentGoal() = 0;
    virtual const Kaim::CAction* Action() const = 0;
    virtual int32_t PathState() const = 0;
    virtual int32_t SearchState() const = 0;
    virtual int32_t Error() const = 0;
    virtual Kaim::CVec3 TargetPoint() const = 0;
    // The hierarchical graph it plans on; null without one.
    virtual const Kaim::CHierarchicalGraph* Graph() const = 0;
    virtual float SearchRadius() const = 0;
    // The path constraint the search costs its steps with, owned by the brain.
    virtual void SetConstraint(CMetaConstraint* constraint) = 0;
    // The gap-avoiding move module's settings when its move module is one; null otherwise.
    virtual CAiGapAvoidance* GapAvoidance() = 0;
};

// The game's path finder as a planner: its update, states, graph and target point; its move (speed and
// heading) becomes the planner's action.
class CZorvaPathfinderPlanner final : public CAiPathPlanner {
  public:
    CZorvaPathfinderPlanner();
    ~CZorvaPathfinderPlanner() override;
    void Bind(CZorvaPathfinder* pathFinder) { pathFinder_ = pathFinder; }
    CZorvaPathfinder* PathFinder() const { return pathFinder_; }

    void Reset() override;
    void Replan() override;
    // The path finder reads the entity's position itself.
    void SetPosition(const Kaim::CVec3& position) override { (void)position; }
    void SetSingleValue(float value) override;
    bool Update(const Kaim::CVec3& goal) override;
    bool UpdateCurrentGoal() override;
    const Kaim::CAction* Action() const override;
    int32_t PathState() const override;
    // Following a found path reads as resolving the original path (8); a cancelled search as idle.
    int32_t SearchState() const override;
    int32_t Error() const override;
    Kaim::CVec3 TargetPoint() const override;
    const Kaim::CHierarchicalGraph* Graph() const override;
    float SearchRadius() const override;
    // The path finder's search costs its steps with the brain's constraint.
    void SetConstraint(CMetaConstraint* constraint) override;
    // The active goto's settings when it avoids its neighbours.
    CAiGapAvoidance* GapAvoidance() override;

  private:
    bool TakeMove();
    CZorvaPathfinder* pathFinder_ = nullptr;
    Kaim::CAction* action_ = nullptr;  // a creature action: rotate, speed, torso rotation, open
};

// Turns a brain service of class "CZorvaPathfinder" into a planner; tests install their own. Without one
// the brain's own CZorvaPathfinderPlanner serves.
using CAiPathPlannerResolver = CAiPathPlanner* (*)(Kaim::CBrainService* service);
// One resolver for the process; null removes it.
void SetAiPathPlannerResolver(CAiPathPlannerResolver resolver);
CAiPathPlannerResolver AiPathPlannerResolver();
// The brain's service as a planner: the service must be a "CZorvaPathfinder"; the installed resolver's
// answer, else (for a hierarchical brain) the brain's own planner over it.
CAiPathPlanner* AiPathPlannerOf(const Kaim::CBrain* brain);

// The box of a change of path data.
struct CAiPathDataChange {
    Kaim::CVec3 min;
    Kaim::CVec3 max;
};

class CZorvaAiBaseBrain : public Kaim::CBrain {
  public:
    ZORVA_AI_CLASS(kBrain, CZorvaAiBaseBrain)
    enum ESense : int32_t { kSight = 0, kHearing = 1, kSmell = 2 };

    CZorvaAiBaseBrain() = default;
    ~CZorvaAiBaseBrain() override;

    // The agents' initialisation, then the task "TaskBrainPerception" is found and the brain reset.
    bool Initialize(const Kaim::CWorldDefinition& definition) override;
    // Keys beginning with '_'; the world's own "Class", "Service" and "Agent".
    bool ReadParameter(const Kaim::CWorldDefinition& leaf) override;
    void Reset() override;
    // The three perception passes.
    bool Think(float duration) override;

    virtual void OnAiEntityRemoved(Kaim::CEntity* removed, void* other) {
        (void)removed;
        (void)other;
    }
    // The records of that source leave the three lists.
    virtual void OnGameEntityRemoved(void* gameEntity);
    virtual void OnPathDataFamilyEventA(void* family, const CAiPathDataChange& change) {
        (void)family;
        (void)change;
    }
    virtual void OnPathDataFamilyEventB(void* family, const CAiPathDataChange& change) {
        (void)family;
        (void)change;
    }

    // One sense's pass; false when it did not run (no entity info of the sense, no grant of the task).
    bool PerceptionPass(int32_t sense);
    // The three passes when the entity is in a world and perception is enabled.
    void Perceive();
    CAiGoalList& List(int32_t sense) {
        return sense == kSight ? sightList : sense == kHearing ? hearingList : smellList;
    }

    CAiGoalList sightList{0};
    CAiGoalList hearingList{0};
    CAiGoalList smellList{0};
    uint8_t perceptionEnabled = 0;
    int32_t perceptionTask = -1;

  protected:
    bool InitializeBase(const Kaim::CWorldDefinition& definition);

  private:
    Kaim::TVector<Kaim::CEntity*> found_;  // the grid's answer, kept between passes
};

class CZorvaAiHierarchicalBrain : public CZorvaAiBaseBrain {
  public:
    ZORVA_AI_CLASS(kBrain, CZorvaAiHierarchicalBrain)
    static constexpr int32_t kRecoveryCapacity = 32;
    static constexpr int32_t kAvoidanceCapacity = 16;
    static constexpr uint32_t kConstraintDefault = CMetaConstraint::kDefaultFlags;
    enum EMoveMode : int32_t { kModeNone = 0, kModePathFinder = 1, kModeGoto = 2, kModeFollow = 3 };

    CZorvaAiHierarchicalBrain();
    ~CZorvaAiHierarchicalBrain() override;

    bool Initialize(const Kaim::CWorldDefinition& definition) override;
    // Also "PathDataFamily" (any case).
    bool ReadParameter(const Kaim::CWorldDefinition& leaf) override;
    void Reset() override;
    bool Think(float duration) override;

    void OnAiEntityRemoved(Kaim::CEntity* removed, void* other) override;
    void OnPathDataFamilyEventA(void* family, const CAiPathDataChange& change) override;
    virtual void OnModeEntered(int32_t mode);
    virtual void OnModeLeft(int32_t mode) { (void)mode; }
    // The creature brains' move records; none here.
    virtual uint32_t* GetMoveRecord() { return nullptr; }
    virtual uint32_t* GetSecondMoveRecord() { return nullptr; }
    virtual bool CreatePathFinder(const Kaim::CWorldDefinition& definition);
    virtual bool FindAgents();

    // Modes 1 and 2 as named, any other the default (on, 1.0, 0.5).
    void SetAvoidanceMode(int32_t mode);
    // The entity is to ignore the obstacle this step (listed in avoidanceIgnore).
    bool IgnoresObstacle(const Kaim::CEntity* obstacle) const;

    // The parts of Think, open to tests.
    bool OnTrackTest() const;
    void CrowdPush();
    void GatherRecoveryCandidates();
    void ChooseRecoveryPoint();
    bool RecoverySteering(float duration);
    void ClearRecovery();
    uint32_t StandFlags() const;

    CZorvaAiBaseEntity* BaseEntity() const;

    int32_t pathDataFamilyIndex = -1;  // pathDataFamily: the family's index among the graph manager's
    CAiPathPlanner* pathFinder = nullptr;
    CHierarchicalGotoAgent* gotoAgent = nullptr;
    CHierarchicalFollowAgent* followAgent = nullptr;
    CAgentOrient* orientAgent = nullptr;
    CAgentTraversal* traversalAgent = nullptr;
    int32_t moveMode = kModeNone;
    float pathParameter = 0.0f;
    uint8_t orientRequested = 0;
    uint8_t holdPosition = 0;
    uint8_t offMesh = 0;
    uint8_t recoveryChosen = 0;
    Kaim::CVec3 recoveryDirection;
    Kaim::CVec3 recoveryPoint;
    float recoveryTime = 0.0f;
    Kaim::CVec3 recoveryCandidates[kRecoveryCapacity];
    uint32_t recoveryCandidateCount = 0;
    Kaim::CEntity* goalEntity = nullptr;
    Kaim::CVec3 steerVector;
    float steerDistanceMin = 0.0f;
    float steerDistanceMax = 0.0f;
    int32_t avoidanceCapacity = 0;
    int32_t avoidanceCount = 0;
    Kaim::CEntity** avoidanceIgnore = nullptr;
    CMetaConstraint constraint;  // the path constraint (flags 0x41) the path finder costs its steps with
    uint8_t stopFlag = 0;
    uint8_t steerSwitch = 0;
    uint8_t onTrack = 0;
    float offTrackTime = 0.0f;
    float repathTimer = 0.0f;
    uint8_t crowdPushEnabled = 0;
    uint8_t crowdPushing = 0;
    float crowdPushTime = 0.0f;
    Kaim::CVec3 crowdPushDirection;

    CZorvaPathfinderPlanner ownPlanner;  // over the brain's CZorvaPathfinder service

  private:
    void InstallAvoidance();
    float stepTime_ = 0.0f;
};

// The NPC humans' brain: two move records of twenty 32-bit words that the exchange copies whole from the
// NPC; the path finder's smoothing and the human steering read currentSpeed (word 4), slowSpeed (16) and
// deceleration (19) of the first.
class CNPCHumanAiBrain : public CZorvaAiHierarchicalBrain {
  public:
    ZORVA_AI_CLASS(kBrain, CNPCHumanAiBrain)
    static constexpr int32_t kMoveRecordWords = 20;

    CNPCHumanAiBrain();
    void Reset() override;
    uint32_t* GetMoveRecord() override { return moveRecord; }
    uint32_t* GetSecondMoveRecord() override { return secondMoveRecord; }

    // Word 0 = 0, word 4 = 0.0, words 12 to 15 = (0, 0, 0, 1), words 16 to 19 = 0; the others as they are.
    static void InitializeMoveRecord(uint32_t* record);

    uint32_t moveRecord[kMoveRecordWords] = {};
    uint32_t secondMoveRecord[kMoveRecordWords] = {};
};

// A float word of a move record.
float AiMoveRecordFloat(const uint32_t* record, int32_t word);
void SetAiMoveRecordFloat(uint32_t* record, int32_t word, float value);

// Heading in degrees of a direction (atan2(x, z)); pitch in degrees (asin of the unit vector's y).
float AiHeadingDegrees(const Kaim::CVec3& direction);
float AiPitchDegrees(const Kaim::CVec3& direction);

// The brains' factories (the entity is the owner, the action class the metaclass).
void* NewZorvaAiBaseBrain(const Kaim::CFactoryArgs& args);
void* NewZorvaAiHierarchicalBrain(const Kaim::CFactoryArgs& args);
void* NewNPCHumanAiBrain(const Kaim::CFactoryArgs& args);
