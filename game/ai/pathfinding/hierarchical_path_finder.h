// The AI middleware's hierarchical path finder, as the game's path-finder service builds on it: the sliced
// A* over a family's hierarchical graph, the path it keeps, and the step that runs the eleven kinds of
// path-following modules in a fixed order. Each kind holds the instances that the service's
// "Modifiers_<interface>" list makes by class, and one active instance; a kind without a list, and a
// list entry whose class has no factory, runs the middleware's own default class of that kind.
//
// One step, in order: restart on new path data; refine the goal; goal reached? (true ends the step);
// accident test (every accident period); re-plan when the goal moved, an accident or a forced re-plan;
// the A* slice; then, with a path, the current node, the skippable candidates, the target point, the
// goto with its steering, and the accident module's move notice.
//
// Threads: made and initialised with its brain; stepped by the thread that steps the world (the AI thread
// inside its step, under the AI lock).
#pragma once

#include <cstdint>

#include "engine/ai/class_registry.h"
#include "engine/ai/memory.h"
#include "engine/ai/objects.h"
#include "game/ai/queries/ai_queries.h"

namespace Kaim {

class CHierarchicalGraph;
class CHierarchicalPathFinder;
struct CHpfMove;
struct CPathEdge;
struct CPathNode;
class CTimeManager;
class CWorld;
class CWorldDefinition;

// The path state as the game reads it.
enum EPathState : int32_t {
    PATH_IN_CONSTRUCTION = 0,  // a search is running; a partial path may exist
    PATH_FOUND = 1,
    PATH_NOT_FOUND = 2,
};
const char* PathStateName(int32_t state);

// Where the search is.
enum class ESearchState : int32_t {
    kIdle = 0,       // no search asked for
    kFindNodes = 1,  // mapping start and goal to graph nodes
    kStart = 2,      // the open list is being seeded
    kExpanding = 3,  // expanding nodes
    kSuspended = 4,  // the time slice ran out; resumes in a later step
    kBuildPath = 5,  // the goal node was closed; the path is being laid out
    kFound = 6,      // the path ends at the search goal
    kFailed = 7,     // see ESearchError
    kCancelled = 8,  // the path data changed under the search
};
// Why a search failed.
enum class ESearchError : int32_t {
    kNone = 0,
    kNoGraph = 1,      // the entity has no loaded path data
    kNoStartNode = 2,  // no node reachable from the start
    kNoGoalNode = 3,   // no node reachable from the goal
    kNoPath = 4,       // the open list ran dry before the goal node
};

// An object on a graph edge that may refuse passage (a door, a ladder): the path finder asks it whether
// the entity may go from one node to the next, and where to enter it.
class CHierarchicalPathObject : public CEntity {
  public:
    // What Traverse tells the path finder: the crossing is over (go on to the next node), go to the
    // target it gives, or make no move this step.
    enum ETraverse : int32_t { kTraverseDone = 0, kTraverseGoto = 1, kTraverseStay = 2 };

    virtual bool LinkQueryA(const CEntity* entity, uint32_t fromId, uint32_t toId) const;
    // `position` comes in as the node's position and goes out as the entry point; false when the object
    // gives none.
    virtual bool GetEntryPoint(const CEntity* entity, CVec3& position, bool& hasRadius, float& radius) const;
    // The cost of the link for the entity while planning (it comes in as the plain cost); false: the
    // entity cannot take the link.
    virtual bool LinkCost(const CEntity* entity, uint32_t fromId, uint32_t toId, float& cost) const;
    // True when the object itself moves an entity along its link (LetsThrough and Traverse are asked
    // every step on it); false for an object the path finder walks past.
    virtual bool MovesEntities() const { return false; }
    // True when an entity heading for the link's near end is close enough for the object to take it over.
    virtual bool Reaches(const CEntity* entity) const {
        (void)entity;
        return false;
    }
    // True when the entity cannot go on through the object now; `replan` asks for a new path.
    virtual bool LetsThrough(CHierarchicalPathFinder& finder, bool& replan);
    // One step of the entity on the object's link toward `nextPoint`; `target` is where to go (Goto) and
    // `turn` a move in place the object asks for (its computed flag set) while the entity stays.
    virtual int32_t Traverse(CHierarchicalPathFinder& finder, const CVec3& nextPoint, CVec3& target,
                             CHpfMove& turn);
    // The entity left the object's link (a new path, a reset, its removal).
    virtual void ReleaseEntity(const CEntity* entity) { (void)entity; }
};
// The path object on the edge between two nodes; null for none.
using PathObjectLookup = CHierarchicalPathObject* (*)(uint32_t fromId, uint32_t toId, void* user);

// One node of a path: the graph node, its position, and the path object on the edge leading into it.
struct CHpfPathNode {
    static constexpr uint32_t kNoId = 0xFFFFFFFFu;
    uint32_t id = kNoId;
    CVec3 position;
    CHierarchicalPathObject* pathObject = nullptr;
};
using CHpfPath = TVector<CHpfPathNode>;

// What the path search asks the cost of a step: the cost comes in and goes out (a modifier multiplies
// it); false when the step cannot be taken or its cost not computed.
class CConstraint : public CAllocated {
  public:
    virtual ~CConstraint() = default;
    virtual const CMetaClass* GetMetaClass() const { return nullptr; }
    // The step between two graph nodes: the segment between their positions.
    virtual bool GetVertexCost(const CEntity* entity, const CPathNode& from, const CPathNode& to,
                               float& cost) const;
    virtual bool GetSegmentCost(const CEntity* entity, const CVec3& from, const CVec3& to,
                                float& cost) const = 0;
    // The edge of the graph from its start node to its end node.
    virtual bool GetEdgeCost(const CEntity* entity, const CPathEdge& edge, const CHierarchicalGraph& graph,
                             float& cost) const;
    virtual void SetEntity(CEntity* owner) { entity = owner; }
    // The cost of the step starting from 1; what the path search reads.
    bool GetCost(const CEntity* asking, const CVec3& from, const CVec3& to, float& cost) const {
        cost = 1.0f;
        return GetSegmentCost(asking, from, to, cost);
    }

    CEntity* entity = nullptr;
};

// The cost of going straight between two points: the cost times their 3-D distance.
class CConstraintShortestPath : public CConstraint {
  public:
    bool GetSegmentCost(const CEntity* asking, const CVec3& from, const CVec3& to,
                        float& cost) const override;
};

// The gap-avoiding goto's settings, which the brain tunes: whether it avoids at all, the weight of the
// pull toward the desired velocity and that of the side bias, and a filter of the neighbours it avoids
// (true: the neighbour is ignored for the asking entity).
struct CGapAvoidanceSettings {
    uint8_t enabled = 1;
    float firstWeight = 1.0f;
    float secondWeight = 0.5f;
    bool (*ignore)(const CEntity* asking, const CEntity* obstacle) = nullptr;
};

// The move a step computes: what the steering hands to the entity's action.
struct CHpfMove {
    uint8_t computed = 0;
    CVec3 direction;       // unit, along the ground
    float speed = 0.0f;    // metres per second
    float heading = 0.0f;  // degrees, atan2(x, z)
};

// What the node search works in.
struct CHpfSearchContext {
    const CHierarchicalGraph* graph = nullptr;
    float searchRadius = 500.0f;  // "FlatDataModeSearchRadius"
};

// The eleven module kinds, in the order of the middleware's table of defaults.
enum class EHpfModuleKind : int32_t {
    kRefineGoal = 0,
    kDetectGoalReached,
    kDetectGoalChanged,
    kDetectAccident,
    kSelectPathNodeCandidate,
    kDetectPathNodeReached,
    kCanGo,
    kSteering,
    kGoto,
    kComputeTargetPoint,
    kFindNodesFromPositions,
};
inline constexpr int32_t kHpfModuleKindCount = 11;
// "IRefineGoal" ...; the list of a kind is "Modifiers_" + this name.
const char* HpfInterfaceName(EHpfModuleKind kind);
// The class registry a kind's classes are entered in.
EClassKind HpfClassKind(EHpfModuleKind kind);
// The middleware's default class of the kind ("CRefineGoal_Trivial" ...).
const char* HpfDefaultClassName(EHpfModuleKind kind);

// The base of every path-finder module: its owner and its instance name (its own copy, in the
// middleware's memory). A module's factory takes CFactoryArgs {owner = the path finder, name}.
class CHpfModifier : public CObject {
  public:
    CHpfModifier(CHierarchicalPathFinder* owner, const char* name);
    ~CHpfModifier() override;
    CHpfModifier(const CHpfModifier&) = delete;
    CHpfModifier& operator=(const CHpfModifier&) = delete;

    // Takes the keys the class knows and every key beginning with "_"; refuses any other.
    virtual bool ReadParameter(const CWorldDefinition& leaf);
    // The class's defaults, then every child of the node but "Class" through ReadParameter; false at the
    // first refused key. A null node sets the defaults only.
    virtual bool Initialize(const CWorldDefinition* parameters);
    virtual void Reset() {}
    const CMetaClass* GetMetaClass() const override { return metaClass; }

    CHierarchicalPathFinder* Owner() const { return owner_; }
    const char* Name() const { return name_ ? name_ : ""; }
    const CMetaClass* metaClass = nullptr;

  protected:
    virtual void SetDefaults() {}
    // A length parameter in metres, in world units (x OneMeter).
    float Meters(float metres) const;
    // The leaf's text as a number; false when it is none.
    static bool ReadFloat(const CWorldDefinition& leaf, float* out);
    static bool ReadInt(const CWorldDefinition& leaf, int32_t* out);

  private:
    CHierarchicalPathFinder* owner_ = nullptr;
    char* name_ = nullptr;
};

class IRefineGoal : public CHpfModifier {
  public:
    using CHpfModifier::CHpfModifier;
    virtual bool RefineGoal(const CPointWrapper& goal, CPointWrapper& refined) = 0;
};
class IDetectGoalReached : public CHpfModifier {
  public:
    using CHpfModifier::CHpfModifier;
    virtual bool DetectGoalReached(const CPointWrapper& position, const CPointWrapper& goal) = 0;
};
class IDetectGoalChanged : public CHpfModifier {
  public:
    using CHpfModifier::CHpfModifier;
    virtual bool DetectGoalChanged(const CPointWrapper& oldGoal, const CPointWrapper& newGoal) = 0;
};
class IDetectAccident : public CHpfModifier {
  public:
    using CHpfModifier::CHpfModifier;
    virtual bool DetectAccident() = 0;
    virtual void OnMoveComputed() = 0;
};
class ISelectPathNodeCandidate : public CHpfModifier {
  public:
    using CHpfModifier::CHpfModifier;
    // The node after `node` that may be aimed at directly, or null.
    virtual const CHpfPathNode* NextCandidate(const CHpfPath& path, const CHpfPathNode* node) = 0;
    virtual bool AcceptByCost(const CPointWrapper& entity, const CPointWrapper& current,
                              const CPointWrapper& candidate) = 0;
    virtual bool AcceptByMove(const CPointWrapper& entity, const CPointWrapper& current,
                              const CPointWrapper& candidate) = 0;
};
class IDetectPathNodeReached : public CHpfModifier {
  public:
    using CHpfModifier::CHpfModifier;
    virtual bool DetectPathNodeReached(const CPointWrapper& entity, const CPointWrapper& node) = 0;
};
class ICanGo : public CHpfModifier {
  public:
    using CHpfModifier::CHpfModifier;
    virtual bool CanGo(const CPointWrapper& from, const CPointWrapper& to, const CEntity* entity) = 0;
    virtual bool CanGo(const CPointWrapper& from, const CPointWrapper& to, float radius) = 0;
    virtual void TraceLine(const CPointWrapper& from, const CPointWrapper& to, const CEntity* entity,
                           CPointWrapper& out) = 0;
    virtual void TraceLine(const CPointWrapper& from, const CPointWrapper& to, float radius,
                           CPointWrapper& out) = 0;
};
class ISteering : public CHpfModifier {
  public:
    using CHpfModifier::CHpfModifier;
    virtual bool Steer(const CEntity* entity, float maxSpeed, const CPointWrapper& target, float desiredSpeed,
                       uint32_t ignored, CHpfMove& move) = 0;
};
class IGoto : public CHpfModifier {
  public:
    using CHpfModifier::CHpfModifier;
    virtual bool Goto(const CPointWrapper& target, CHpfMove& move) = 0;
    // The gap-avoidance settings of a goto that avoids its neighbours; null for the others.
    virtual CGapAvoidanceSettings* GapAvoidance() { return nullptr; }
};
class IComputeTargetPoint : public CHpfModifier {
  public:
    using CHpfModifier::CHpfModifier;
    virtual bool ComputeTargetPoint(const CPointWrapper& in, CPointWrapper& out) = 0;
};
class IFindNodesFromPositions : public CHpfModifier {
  public:
    using CHpfModifier::CHpfModifier;
    // `startNode` in/out (kNoId until found), `goalNode` out; false when a search fails.
    virtual bool FindNodes(const CPointWrapper& start, const CPointWrapper& goal,
                           const CHpfSearchContext& context, int32_t option, uint32_t& startNode,
                           uint32_t& goalNode) = 0;
};

class CHierarchicalPathFinder : public CBrainService {
  public:
    static constexpr float kDefaultAccidentPeriod = 1.0f;  // seconds
    static constexpr float kCandidatePeriod = 0.1f;        // seconds
    static constexpr int32_t kDefaultMaxExpansions = 500;  // between two budget checks
    static constexpr int32_t kMinExpansions = 10;
    static constexpr const char* kAStarTask = "CHierarchicalPathFinder::AStar";
    static constexpr const char* kFollowPathTask = "CHierarchicalPathFinder::FollowPath";

    explicit CHierarchicalPathFinder(CBrain* owner);
    ~CHierarchicalPathFinder() override;
    CHierarchicalPathFinder(const CHierarchicalPathFinder&) = delete;
    CHierarchicalPathFinder& operator=(const CHierarchicalPathFinder&) = delete;

    // The service's own keys (as the world hands them one by one): its base settings and its
    // "Modifiers_" lists are taken, read for good by Initialize.
    bool ReadParameter(const CWorldDefinition& leaf) override;
    // Reads the service's parameter node and makes every kind's modules, each initialised with its node;
    // false, with the reason logged, for a bad setting, an unknown module class or a module that refuses
    // its parameters. A second call begins clean.
    bool Initialize(const CWorldDefinition& parameters) override;
    // Every module of every kind is reset, the path and the search dropped.
    virtual void Reset();
    // One step toward the goal: true when the goal is reached or a move was computed.
    virtual bool Step(const CPointWrapper& goal);
    // Wraps the position into a point and runs Step.
    virtual bool Update(const CVec3& goal);
    // The base's own remaining length: -1 without a found path.
    virtual float GetRemainingPathLength() const;

    // ---- What the modules and agents read ----
    CBrain* OwnerBrain() const { return brain; }
    CEntity* Entity() const;
    CWorld* World() const;
    float OneMeter() const;
    double Now() const;  // world seconds
    // The path data the entity searches on; null while it has none.
    virtual const CHierarchicalGraph* EntityGraph() const { return graph_; }
    void SetPathData(const CHierarchicalGraph* graph) { graph_ = graph; }

    int32_t PathState() const { return pathState_; }
    void SetPathState(int32_t state) { pathState_ = state; }
    ESearchState SearchState() const { return searchState_; }
    ESearchError SearchError() const { return searchError_; }
    const CHpfPath& Path() const { return path_; }
    // The node being moved to; -1 for none.
    int32_t CurrentNodeIndex() const { return current_; }
    const CHpfPathNode* CurrentNode() const;
    bool HasTargetNode() const { return current_ >= 0 && current_ < static_cast<int32_t>(path_.size()); }
    CVec3 TargetNodePosition() const;
    const CPointWrapper& RawGoal() const { return rawGoal_; }
    const CPointWrapper& RefinedGoal() const { return refinedGoal_; }
    CPointWrapper& MutableRefinedGoal() { return refinedGoal_; }
    const CPointWrapper& SearchGoal() const { return searchGoal_; }
    const CPointWrapper& MoveTargetPoint() const { return moveTarget_; }
    CPointWrapper& MutableMoveTargetPoint() { return moveTarget_; }
    const CHpfMove& Move() const { return move_; }
    bool GoalReached() const { return goalReached_ != 0; }
    bool AccidentFlag() const { return accident_ != 0; }
    void RaiseAccident() { accident_ = 1; }
    bool NewPathThisStep() const { return newPath_ != 0; }
    bool FollowPathOverBudget() const { return overBudget_ != 0; }
    // The last step's move target came from a path object on the path.
    bool TargetFromPathObject() const { return objectTarget_ != 0; }
    // The next step searches again from scratch.
    void ForceReplan() { replanForced_ = 1; }
    bool ReplanForced() const { return replanForced_ != 0; }

    // The arrival radius and the outer one (r, 2r).
    float ArrivalRadius() const { return arrival_[0]; }
    float OuterArrivalRadius() const { return arrival_[1]; }
    void SetArrivalRadius(float radius);
    // The speed the goto asks of the steering (metres per second).
    float Speed() const { return speed_; }
    void SetSpeed(float speed) { speed_ = speed; }

    int32_t MaxExpansions() const { return maxExpansions_; }
    void SetMaxExpansions(int32_t count);
    float AccidentPeriod() const { return accidentPeriod_; }
    void SetAccidentPeriod(float seconds) { accidentPeriod_ = seconds; }
    // Nodes expanded by the current (or last) search, and by the last step.
    int32_t SearchExpansions() const { return searchExpansions_; }
    int32_t StepExpansions() const { return stepExpansions_; }
    // The most nodes expanded between two reads of the budget clock, over the path finder's life.
    int32_t MostExpansionsPerCheck() const { return mostPerCheck_; }

    int32_t ModuleCount(EHpfModuleKind kind) const;
    CHpfModifier* Module(EHpfModuleKind kind, int32_t index) const;
    CHpfModifier* ActiveModule(EHpfModuleKind kind) const;
    IRefineGoal* ActiveRefineGoal() const;
    IDetectGoalReached* ActiveDetectGoalReached() const;
    IDetectGoalChanged* ActiveDetectGoalChanged() const;
    IDetectAccident* ActiveDetectAccident() const;
    ISelectPathNodeCandidate* ActiveSelectPathNodeCandidate() const;
    IDetectPathNodeReached* ActiveDetectPathNodeReached() const;
    ICanGo* ActiveCanGo() const;
    ISteering* ActiveSteering() const;
    IGoto* ActiveGoto() const;
    IComputeTargetPoint* ActiveComputeTargetPoint() const;
    IFindNodesFromPositions* ActiveFindNodesFromPositions() const;

    const CConstraint& CostEvaluator() const { return constraint_ ? *constraint_ : ownConstraint_; }
    // The brain's own cost evaluator; null gives back the 3-D length.
    void SetConstraint(const CConstraint* constraint) { constraint_ = constraint; }
    // The longest graph edge ("MaxEdgeLength", metres; 10 by default), in world units.
    float MaxEdgeLength() const { return maxEdgeLength_; }
    // The value the move agents hand over each step; kept for the modules.
    void SetSingleValue(float value) { singleValue_ = value; }
    float SingleValue() const { return singleValue_; }
    void SetPathObjectLookup(PathObjectLookup lookup, void* user) {
        pathObjects_ = lookup;
        pathObjectsUser_ = user;
    }
    // The path object refuses the entity on the edge into node `index` of the path (false for none).
    bool EdgeRefuses(int32_t index) const;
    const CHpfSearchContext& SearchContext() const { return context_; }

  protected:
    // Clears the path, the search and the step's flags (the modules are not touched).
    void ClearPathAndSearch();

  private:
    struct CModuleList {
        TVector<CHpfModifier*> instances;
        int32_t active = -1;
    };
    struct CSearchRecord {
        uint32_t node = 0;
        uint32_t from = 0xFFFFFFFFu;
        float g = 0.0f, f = 0.0f;
        CVec3 position;
        uint8_t seen = 0;
        uint8_t closed = 0;
    };

    void DestroyModules();
    bool MakeModules(const CWorldDefinition& parameters);
    CHpfModifier* MakeModule(EHpfModuleKind kind, const char* className, const char* instanceName,
                             const CWorldDefinition* node);
    void UpdatePath();
    void RunSearch();
    bool BeginSearch();
    bool ExpandSome(int32_t count);
    // False when the leg from `from` to the goal can be walked; else true, with `end` the nearest point
    // of it the entity can reach (see LayOutPath).
    bool ShortenLastLeg(const CVec3& from, const CVec3& goal, CVec3* end);
    void LayOutPath(uint32_t goalRecord);
    uint32_t RecordOf(uint32_t node, bool create);
    void ComputeMove();
    bool CurrentEdgeLetsThrough() const;
    // The path object that moves the entity on the edge into the current node, or on the next edge when
    // the object reaches the entity; `far` is the path index of that edge's far node. Null for none.
    CHierarchicalPathObject* CurrentMovingObject(int32_t* far = nullptr) const;
    // Hands the step to that object; true when it gave the move (or asked for none).
    bool TraverseCurrentObject(const CPointWrapper& here);
    void ReleaseTraversed();

    TVector<CModuleList> modules_;
    CConstraintShortestPath ownConstraint_;
    const CConstraint* constraint_ = nullptr;
    float maxEdgeLength_ = 10.0f;
    float singleValue_ = 0.0f;
    PathObjectLookup pathObjects_ = nullptr;
    void* pathObjectsUser_ = nullptr;
    CHpfSearchContext context_;
    const CHierarchicalGraph* graph_ = nullptr;
    const CHierarchicalGraph* searchedGraph_ = nullptr;
    uint32_t searchedRevision_ = 0;

    int32_t pathState_ = PATH_NOT_FOUND;
    ESearchState searchState_ = ESearchState::kIdle;
    ESearchError searchError_ = ESearchError::kNone;
    CHpfPath path_;
    int32_t current_ = -1;
    CPointWrapper rawGoal_, refinedGoal_, searchGoal_, moveTarget_;
    uint8_t hasSearchGoal_ = 0;
    CHpfMove move_;
    float arrival_[2] = {0.5f, 1.0f};
    float speed_ = 1.0f;
    uint8_t goalReached_ = 0;
    uint8_t accident_ = 0;
    uint8_t newPath_ = 0;
    // The path ends short of the search goal, at the nearest point the entity can reach toward it (the
    // goal itself stands where nobody can go, e.g. inside an obstacle someone holds there).
    uint8_t endShortOfGoal_ = 0;
    uint8_t overBudget_ = 0;
    uint8_t replanForced_ = 0;
    uint8_t objectTarget_ = 0;
    uint8_t edgeLetThrough_ = 1;
    // The object whose link the entity is on, told when it leaves it.
    CHierarchicalPathObject* traversed_ = nullptr;
    double lastAccidentCheck_ = -1.0e30;
    double lastShortCheck_ = -1.0e30;
    double lastCandidates_ = -1.0e30;
    float accidentPeriod_ = kDefaultAccidentPeriod;
    int32_t maxExpansions_ = kDefaultMaxExpansions;
    int32_t batch_ = kMinExpansions;

    // The search.
    uint32_t startNode_ = CHpfPathNode::kNoId;
    uint32_t goalNode_ = CHpfPathNode::kNoId;
    CVec3 goalPosition_;
    TVector<CSearchRecord> records_;
    TVector<uint32_t> open_;   // record indices, a heap on f
    TVector<uint32_t> slots_;  // node id -> record, open addressing
    int32_t searchExpansions_ = 0;
    int32_t stepExpansions_ = 0;
    int32_t sinceCheck_ = 0;
    int32_t mostPerCheck_ = 0;
};

// The middleware's node search: the node nearest the point among those it can walk to straight (on the
// graph's mesh when it has one), else the nearest within the radius, else the node under the point.
bool FindNearestReachableNode(const CHierarchicalGraph& graph, const Vec4& point, float radius, uint32_t* id);

// The middleware's default modules' factories, entered into the registries by
// RegisterHpfDefaultModules (start-up, with the game's classes).
void RegisterHpfDefaultModules();

}  // namespace Kaim
