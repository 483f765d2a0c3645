// The game's agents: small behaviours a hierarchical brain runs to fill in its action for one AI step.
// The goto and follow agents drive the brain's path finder towards a point or after an entity, the
// orient agent turns the torso towards a point, and the traversal agent runs a generic traversal of the
// path graph around a centre for the game, one step at a time.
//
// Threads: the AI thread inside its step; the game side touches an agent only inside the hand-shake's
// exchange, with the AI thread idle and the AI lock held.
#pragma once

#include <cstdint>

#include "engine/ai/objects.h"
#include "game/ai/attributes/ai_attributes.h"
#include "game/ai/traversals/ai_traversals.h"

namespace Kaim {
class CHierarchicalGraph;
class CHierarchicalGraphManager;
}  // namespace Kaim

class CAiPathPlanner;
class CZorvaAiHierarchicalBrain;

class CZorvaAiAgent : public Kaim::CAgent {
  public:
    ZORVA_AI_CLASS(kAgent, CZorvaAiAgent)
    // Keys beginning with '_'.
    bool ReadParameter(const Kaim::CWorldDefinition& leaf) override;
    void Reset() override { inactive = 1; }
    // The own action reset; true while active.
    bool Think(float duration) override;

    CZorvaAiHierarchicalBrain* HierarchicalBrain() const;

    uint8_t inactive = 1;
};

class CAgentOrient : public CZorvaAiAgent {
  public:
    ZORVA_AI_CLASS(kAgent, CAgentOrient)
    static constexpr float kDefaultTolerance = 0.1745329f;  // 10 degrees

    bool Initialize(const Kaim::CWorldDefinition& definition) override;
    void Reset() override;
    // The torso rotation towards the target: heading always, pitch only when the action carries an
    // orientation attribute.
    bool Think(float duration) override;
    // The entity's torso (or front) faces the target within the tolerance; without an orientation
    // attribute in the action, heights are ignored and a target straight above or below counts as faced.
    virtual bool IsOriented() const;

    Kaim::CVec3 target;
    float defaultTolerance = kDefaultTolerance;
    float tolerance = kDefaultTolerance;
};

class CAgentOrientFissure final : public CAgentOrient {
  public:
    ZORVA_AI_CLASS(kAgent, CAgentOrientFissure)
    bool IsOriented() const override { return true; }
};

class CHierarchicalGotoAgent : public CZorvaAiAgent {
  public:
    ZORVA_AI_CLASS(kAgent, CHierarchicalGotoAgent)
    static constexpr float kSteerDistanceMin = 1.0f;
    static constexpr float kSteerDistanceMax = 8.0f;

    // The brain's path finder (none: false), then Reset.
    bool Initialize(const Kaim::CWorldDefinition& definition) override;
    void Reset() override;
    bool IsRunnable() const override { return pathFinder != nullptr; }
    bool Think(float duration) override;

    CAiPathPlanner* pathFinder = nullptr;
    Kaim::CVec3 goal;
    Kaim::CVec3 steerVector;
    float pathParameter = 0.0f;
    Kaim::CEntity* goalEntity = nullptr;
};

class CHierarchicalFollowAgent : public CZorvaAiAgent {
  public:
    ZORVA_AI_CLASS(kAgent, CHierarchicalFollowAgent)

    bool Initialize(const Kaim::CWorldDefinition& definition) override;
    void Reset() override;
    bool IsRunnable() const override { return pathFinder != nullptr && !(followDistance < 0.0f); }
    bool Think(float duration) override;
    // The goal for the target position: beside the target at followDistance and followAngle around its
    // heading (a random side from 360), or the target position itself.
    void ComputeGoal();

    CAiPathPlanner* pathFinder = nullptr;
    Kaim::CEntity* targetEntity = nullptr;
    Kaim::CVec3 targetPosition;
    Kaim::CVec3 targetHeading;
    Kaim::CVec3 goal;
    Kaim::CVec3 lastTargetPosition;
    float followDistance = 0.0f;
    float followAngle = 0.0f;
    float replanDistance = 0.0f;
    float pathParameter = 0.0f;
};

class CAgentTraversal final : public CZorvaAiAgent {
  public:
    ZORVA_AI_CLASS(kAgent, CAgentTraversal)
    static constexpr int32_t kMaxNodes = 500;
    static constexpr int32_t kSearchBufferBytes = 8192;
    static constexpr float kDefaultMaxDistance = 200.0f;
    static constexpr int32_t kVisitsPerGrant = 32;
    using Evaluator = decltype(CTraversalEvaluator::evaluate);
    using InitialProbe = decltype(CTraversalInitialProbe::probe);

    ~CAgentTraversal() override;
    // "TraversalConfig" (any case): the index of the named traversal configuration; needs the world's
    // hierarchical graph manager.
    bool ReadParameter(const Kaim::CWorldDefinition& leaf) override;
    // The path finder, the graph manager, the path finder's graph and a traversal of traversalConfig; any
    // missing: false. Then Reset.
    bool Initialize(const Kaim::CWorldDefinition& definition) override;
    void Reset() override;
    bool IsRunnable() const override { return pathFinder != nullptr; }
    // Requests, then one step of the search; always true while active.
    bool Think(float duration) override;
    // Ends the search: the node search closed, the traversal stopped, startNode -1, newSearch set.
    void Release() override;

    uint8_t startRequested = 0;
    uint8_t cancelRequested = 0;
    Kaim::CVec3 center;
    int32_t maxNodeCount = kMaxNodes;
    float maxDistance = kDefaultMaxDistance;
    float threshold = -1.0f;
    Evaluator evaluator = nullptr;
    void* evaluatorUser = nullptr;  // handed to the evaluator in its record
    InitialProbe initialProbe = nullptr;
    void* initialProbeUser = nullptr;
    uint8_t running = 0;
    uint8_t done = 0;
    uint8_t found = 0;
    Kaim::CVec3 result;
    int32_t traversalConfig = -1;
    CHierarchicalGenericTraversal* traversal = nullptr;
    Kaim::CHierarchicalGraphManager* graphManager = nullptr;
    const Kaim::CHierarchicalGraph* graph = nullptr;
    CAiPathPlanner* pathFinder = nullptr;
    const Kaim::CHierarchicalGraph* search = nullptr;  // the open node search: its graph
    uint8_t newSearch = 1;
    alignas(4) uint8_t searchBuffer[kSearchBufferBytes] = {};
    int32_t startNode = -1;
    uint32_t nodeBuffers[3][kMaxNodes] = {};

  private:
    void Fail();
    void Search();
    // The node under the centre through the node search, else the nearest node the mesh reaches within
    // maxDistance, into the search buffer; false for none.
    bool RequestStartNode();

    CTraversalEvaluator evaluatorRecord_;
    CTraversalInitialProbe probeRecord_;
    Kaim::CHierarchicalTraversalPool* pool_ = nullptr;
    bool started_ = false;  // the traversal was started for this search
};

void* NewZorvaAiAgent(const Kaim::CFactoryArgs& args);
void* NewAgentOrient(const Kaim::CFactoryArgs& args);
void* NewAgentOrientFissure(const Kaim::CFactoryArgs& args);
void* NewHierarchicalGotoAgent(const Kaim::CFactoryArgs& args);
void* NewHierarchicalFollowAgent(const Kaim::CFactoryArgs& args);
void* NewAgentTraversal(const Kaim::CFactoryArgs& args);
