// The game's path-finder service: one instance serves one brain and moves its entity toward a goal. On
// top of the middleware's hierarchical path finder it keeps the queue module for the other modules to
// chain into, halves the A* expansions between budget checks (250) and checks for accidents every 0.3 s,
// computes after every step the remaining path length and the distance to the current target, and
// probes ahead for breakable bodies when the entity may break through them.
//
// Threads: the AI thread inside its step (the brain's think); nothing here is shared with the game thread.
#pragma once

#include <cstdint>

#include "game/ai/pathfinding/hierarchical_path_finder.h"

// The kind of target computed in a step, by its display name.
enum class TargetKind : int32_t {
    None = 0,
    Goal = 1,        // the refined goal
    Smooth = 2,      // a point along the path chosen by the smoothing
    Queue = 3,       // a stop point behind another entity
    Pathobject = 4,  // the entry point of a path object on the path
    GapDA = 5,
};
// "None", "Goal", "Smooth", "Queue", "Pathobject", "GapDA"; "?" for any other value.
const char* TargetKindName(TargetKind kind);

class CZorvaPathfinder : public Kaim::CHierarchicalPathFinder {
  public:
    static constexpr const char* kQueueModuleName = "AiComputeTargetPoint_Queue_Npc";
    static constexpr int32_t kMaxExpansions = 250;
    static constexpr float kAccidentPeriod = 0.3f;
    static constexpr uint32_t kBreakProbeMask = 0x800;
    static constexpr uint32_t kBreakProbeFlags = 0x101800;
    static constexpr float kBreakProbeReach = 3.0f;  // times the front vector

    static const Kaim::CMetaClass* MetaClass();
    const Kaim::CMetaClass* GetMetaClass() const override;

    explicit CZorvaPathfinder(Kaim::CBrain* owner);

    // Clears the game's fields (and the path state), runs the base's initialisation, finds the queue
    // module by its exact instance name, then 250 expansions and 0.3 s.
    bool Initialize(const Kaim::CWorldDefinition& parameters) override;
    void Reset() override;
    bool Step(const Kaim::CPointWrapper& goal) override;
    // The break probe, the step's fields cleared, the base's update, then the two lengths.
    bool Update(const Kaim::CVec3& goal) override;
    float GetRemainingPathLength() const override { return remainingLength; }
    // The path data of a game entity: its path-data family, the family's graph (`CHierarchicalGraph`) that
    // the brain sets from the graph manager; otherwise the one given to SetPathData.
    const Kaim::CHierarchicalGraph* EntityGraph() const override;

    virtual void UpdateRemainingPathLength();
    virtual void UpdateTargetDistance();
    // The path length up to the first path object that refuses the entity; kept in lastTargetDistance.
    virtual float ComputeLengthToClosedPathObject();
    virtual float GetTargetDistance() const { return targetDistance; }

    // Arrival radius pair (radius, 2 x radius) and the two flags.
    void SetArrivalParameters(uint8_t exact, float radius, uint8_t flag);
    // For Goal and Smooth targets on a found path: targetPoint := the entry point of the first path object
    // ahead that refuses the entity.
    void ClipTargetAtClosedPathObject();
    // The look-ahead probe for breakable bodies (entities with obstacle-mask bit 0x800).
    void ProbeBreakableAhead();
    // exactArrival, arrivalFlag2, targetKind, replanPending := 0, targetPoint := 0, the four lengths -1.
    void ClearOwnFields();

    // The game's own fields, in order.
    uint8_t exactArrival = 0;
    uint8_t arrivalFlag2 = 0;
    Kaim::IComputeTargetPoint* queueModule = nullptr;
    int32_t targetKind = static_cast<int32_t>(TargetKind::None);
    Kaim::CVec3 targetPoint;
    float remainingLength = -1.0f;
    float targetDistance = -1.0f;
    float lastRemainingLength = -1.0f;
    float lastTargetDistance = -1.0f;
    uint8_t replanPending = 0;

    // The queries the break probe asks; null: the AI manager's.
    const CAiQueryContext* queryContext = nullptr;

    // The target the previous step ended with (kind and own point), as the step's start clears them.
    int32_t previousTargetKind = static_cast<int32_t>(TargetKind::None);
    Kaim::CVec3 previousTargetPoint;
    // A step whose smoothing gets no time keeps the previous step's target point; its kind and the own
    // point go with it, so the steering goes on treating it as what it was (a queue point stays one).
    void KeepPreviousTarget();
};

// The factory: CFactoryArgs {owner = the brain}.
void* NewZorvaPathfinder(const Kaim::CFactoryArgs& args);
