// The game side of a creature's AI: small objects the NPC code writes its requests into and reads the
// brain's last results from, each exchanged once per frame with its AI-side counterpart (brain, agent or
// action) during the AI manager's hand-shake. The game thread never touches a brain between hand-shakes.
//
// Threads: main thread; Exchange only inside the hand-shake (the AI thread idle, the AI lock held).
#pragma once

#include <cstdint>

#include "engine/platform/math/mathlib.h"
#include "game/ai/proxies/ai_proxy.h"
#include "game/ai/stimuli/ai_goal.h"
#include "game/ai/traversals/ai_traversals.h"

namespace Kaim {
class CEntity;
class CAction;
}  // namespace Kaim

class CEntity;
class CZorvaAiBaseBrain;
class CHierarchicalGotoAgent;
class CHierarchicalFollowAgent;
class CAgentOrient;
class CAgentTraversal;

// Copies of the brain's three perception lists, in the game-side record pool.
class CAiPerceptionMirror : public CAiExchange {
  public:
    ~CAiPerceptionMirror() override { Clear(); }
    // The argument is a CZorvaAiBaseBrain (or null: nothing).
    void Exchange(void* brain) override;
    void Reset() override { Clear(); }
    virtual void Clear();
    virtual void OnGameEntityRemoved(CEntity* gameEntity);

    CAiGoalList sightCopy{1};
    CAiGoalList hearingCopy{1};
    CAiGoalList smellCopy{1};
};

// The mirror of a hierarchical brain: in fields the exchange brings from the brain and its path finder,
// out fields the NPC writes for the brain.
class CAiAgent : public CAiPerceptionMirror {
  public:
    static constexpr int32_t kIgnoreCapacity = 16;
    static constexpr uint32_t kDefaultConstraintFlags = 0x41;

    CAiAgent();
    ~CAiAgent() override;
    CAiAgent(const CAiAgent&) = delete;
    CAiAgent& operator=(const CAiAgent&) = delete;

    // The argument is a CZorvaAiHierarchicalBrain; any other brain (or null) is left untouched.
    void Exchange(void* brain) override;
    void Reset() override;
    virtual void SetOrientRequested(uint8_t value) { orientRequestedOut = value; }
    // The game entity's AI entity (GetAiEntity(0)), when it has one.
    virtual void IgnoreEntityOf(const CEntity* gameEntity);
    // Dropped once 16 are listed.
    virtual void IgnoreEntity(Kaim::CEntity* aiEntity);

    // In (brain -> game).
    int32_t moveMode = -1;
    float pathParameter = 0.0f;
    uint8_t orientRequested = 0;
    int32_t pathState = 0;
    int32_t searchState = 0;
    int32_t pathError = 0;
    int32_t targetKind = 0;
    float remainingPathLength = 0.0f;
    float targetDistance = 0.0f;
    Vec4 goal = {0, 0, 0, 0};
    Vec4 refinedGoal = {0, 0, 0, 0};
    Vec4 moveTargetPoint = {0, 0, 0, 0};
    Vec4 targetNodePosition = {0, 0, 0, 0};
    Vec4 targetPoint = {0, 0, 0, 0};
    uint8_t onTrack = 0;
    float offTrackTime = 0.0f;
    float arrivalRadius = 0.2f;
    uint8_t exactArrival = 0;
    uint8_t arrivalFlag2 = 0;
    uint8_t resultsValid = 0;
    float crowdPushTime = -1.0f;
    Vec4 crowdPushDirection = {0, 0, 0, 0};
    // Out (game -> brain).
    int32_t requestedMode = -1;
    float pathParameterOut = 0.0f;
    uint8_t orientRequestedOut = 0;
    uint32_t constraintFlags = kDefaultConstraintFlags;
    int32_t ignoreCapacity = 0;
    int32_t ignoreCount = 0;
    Kaim::CEntity** ignoreList = nullptr;
    int32_t avoidanceMode = 0;
    float arrivalRadiusOut = 0.2f;
    uint8_t exactArrivalOut = 0;
    uint8_t arrivalFlag2Out = 0;
    uint8_t steerSwitchOut = 0;
    uint8_t crowdPushEnabledOut = 0;
    float steerScale = 0.0f;
    float steerDistanceMinOut = 1.0f;
    float steerDistanceMaxOut = 8.0f;
    uint8_t holdPositionOut = 0;
    uint8_t modeChangeRequested = 0;
    uint8_t avoidanceModeChangeRequested = 0;
    uint8_t fresh = 1;
    uint8_t freshAcknowledged = 0;
    // The move as the NPC's locomotion reads it: whether there is a move target, whether the move stops on
    // it, the point, the stop radius and the distance still to go (-1: not known). Written on the game side
    // by the creature that walks by it; the exchange leaves it alone.
    struct MoveData {
        uint8_t hasTarget = 0;
        uint8_t stop = 0;
        Vec4 point = {0, 0, 0, 1};
        float stopRadius = 0.5f;
        float distance = -1.0f;
    };
    MoveData moveData;
};

// Requests to the goto agent.
class CAiGotoCommand : public CAiExchange {
  public:
    CAiGotoCommand() { Reset(); }
    void Exchange(void* gotoAgent) override;
    void Reset() override;

    uint8_t arrived = 0;
    Vec4 currentGoal = {0, 0, 0, 1};
    Vec4 goalOut = {0, 0, 0, 0};
    Vec4 steerVectorOut = {0, 0, 0, 0};
    Kaim::CEntity* goalEntityOut = nullptr;
    uint8_t newGoal = 0;
    uint8_t waiting = 1;
};

// Requests to the follow agent; it is activated at every exchange.
class CAiFollowCommand : public CAiExchange {
  public:
    CAiFollowCommand() { Reset(); }
    void Exchange(void* followAgent) override;
    void Reset() override;

    uint8_t arrived = 0;
    Kaim::CEntity* targetEntityOut = nullptr;
    float followDistanceOut = 2.0f;
    float replanDistanceOut = 1.0f;  // a negative value is not sent
    float followAngleOut = 360.0f;   // degrees; 360: a random side
    float targetPositionOut[3] = {};
    float targetHeadingOut[3] = {};
    uint8_t waiting = 1;
};

// Requests to the orient agent (tolerances in radians).
class CAiOrientCommand : public CAiExchange {
  public:
    CAiOrientCommand() { Reset(); }
    void Exchange(void* orientAgent) override;
    void Reset() override;

    uint8_t oriented = 0;
    Vec4 currentTarget = {0, 0, 0, 1};
    Vec4 targetOut = {0, 0, 0, 0};
    float defaultToleranceOut = 0.0f;
    float toleranceOut = 0.0f;
    uint8_t newTarget = 0;
    uint8_t setDefaultTolerance = 0;
    uint8_t setTolerance = 0;
    uint8_t restoreTolerance = 1;  // applied after setTolerance, so it wins
    uint8_t waiting = 1;
};

// Requests to the traversal agent (a search for a node around a centre).
class CAiTraversalCommand : public CAiExchange {
  public:
    static constexpr int32_t kMaxNodeCount = 500;

    CAiTraversalCommand() { Reset(); }
    void Exchange(void* traversalAgent) override;
    void Reset() override;

    uint8_t running = 0;
    uint8_t done = 0;
    uint8_t found = 0;
    Vec4 result = {0, 0, 0, 1};
    uint8_t startRequested = 0;
    uint8_t cancelRequested = 0;
    Vec4 centerOut = {0, 0, 0, 0};
    int32_t maxNodeCountOut = 200;
    float maxDistanceOut = 200.0f;
    float thresholdOut = -1.0f;
    // The asker's candidate test and its first offer: functions with their callers' records, copied to the
    // agent when a search starts (no function: none).
    CTraversalEvaluator evaluatorOut;
    CTraversalInitialProbe initialProbeOut;
};

// The values of the brain's action that the NPC moves by.
class CAiActionResult : public CAiExchange {
  public:
    // The argument is the brain's action (Kaim::CAction).
    void Exchange(void* action) override;

    uint8_t speedSet = 0;
    uint8_t headingSet = 0;
    uint8_t torsoSet = 0;
    uint8_t openSet = 0;
    float speed = 0.0f;
    Vec4 headingDirection = {0, 0, 1, 0};
    Vec4 torsoDirection = {0, 0, 1, 0};
    void* openTarget = nullptr;
};

// The creatures that also turn to face a direction and a point.
class CAiOrientingActionResult : public CAiActionResult {
  public:
    void Exchange(void* action) override;

    uint8_t orientationSet = 0;
    Vec4 orientationDirection = {0, 0, 0, 0};
    Vec4 orientationPoint = {0, 0, 0, 0};
};

class CVampireZAiActionResult final : public CAiOrientingActionResult {
  public:
    void Reset() override;
};

class CFissureAiActionResult final : public CAiOrientingActionResult {};

// The unit direction of angles in degrees (pitch, heading): heading 0 along +z, 90 along +x.
Vec4 AiAnglesToDirection(float pitchDegrees, float headingDegrees);
