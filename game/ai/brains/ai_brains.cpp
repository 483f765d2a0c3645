/*
 * Runs the step-by-step thinking of AI entities: what they see, hear and smell is gathered into
 * lists of records, then a movement mode fills the action with speed, heading and torso. The base
 * brain does the perception; the hierarchical brain adds path following, crowd pushes and a
 * recovery for entities that have left the navigation mesh; the human brain adds two move records.
 * The brains reach the path finder through a planner interface, which is either supplied by a
 * resolver or bound to a planner the brain holds itself. Initialize must succeed before Think,
 * because it finds the planner and the four agents. Off-mesh state carries over between steps: the
 * end of one Think detects it and gathers candidates, and the next Think chooses one and steers to
 * it.
 */
#include "game/ai/brains/ai_brains.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "engine/ai/ai_log.h"
#include "engine/ai/services.h"
#include "engine/ai/world.h"
#include "engine/ai/world_definition.h"
#include "engine/platform/oxlib.h"
#include "game/ai/actions/ai_actions.h"
#include "game/ai/agents/ai_agents.h"
#include "game/ai/entities/ai_entities.h"
#include "game/ai/pathfinding/zorva_pathfinder.h"
#include "game/ai/perception/ai_perception.h"
#include "game/ai/queries/ai_queries.h"

namespace {

constexpr float kPi = 3.14159265358979f;
// Multiplying radians by this gives degrees, the unit of the headings and pitches handed to the
// action.
constexpr float kDegrees = 180.0f / kPi;
// The grid radius beyond a sense's far distance.
constexpr float kSightMargin = 10.0f;
constexpr float kHearingMargin = 30.0f;
constexpr float kSmellMargin = 10.0f;
// Compared with summed step durations, so it is in the unit of Think's duration. It limits the
// wait for a recovery point and, separately, the walk to it.
constexpr float kRecoveryGiveUp = 2.0f;
constexpr float kRepathPeriod = 4.0f;
// The bits of the entity's obstacle mask that count when asking whether it can stand somewhere.
// The go mask below does the same for the segment tests of the recovery.
constexpr uint32_t kStandFlagsMask = 0xf4900;
constexpr uint32_t kGoFlagsMask = 0x400600;
constexpr uint32_t kMeshQueryBit = 0x1000;

// While this is null, AiPathPlannerOf binds the planner held by the brain itself.
CAiPathPlannerResolver g_resolver = nullptr;

// The fourth component is 1 because the vector stands for a point; BrainVec3 drops it again.
Vec4 BrainVec4(const Kaim::CVec3& v) {
    return {v.x, v.y, v.z, 1.0f};
}
Kaim::CVec3 BrainVec3(const Vec4& v) {
    return {v.x, v.y, v.z};
}
// Left squared to spare the root. It serves for ordering distances and for a near-zero test, so
// any threshold compared with it must be squared too.
float DistanceSquared(const Kaim::CVec3& a, const Kaim::CVec3& b) {
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz;
}

// Smell is the default case, so a value outside the three senses would be taken for smell.
// PerceptionPass rejects such values before it gets here.
const Kaim::CMetaClass* SenseInfoClass(int32_t sense) {
    switch (sense) {
        case CZorvaAiBaseBrain::kSight:
            return CZorvaAiSightEntityInfo::MetaClass();
        case CZorvaAiBaseBrain::kHearing:
            return CZorvaAiHearEntityInfo::MetaClass();
        default:
            return CZorvaAiSmellEntityInfo::MetaClass();
    }
}

// The sense attribute's switch, far distance and minimum value.
struct SenseReading {
    bool present = false;
    bool enabled = false;
    // Already includes the margin of the sense, so it can go straight to the grid query.
    float far = 0.0f;
    float minimum = 0.0f;
};

// An entity without the attribute gives a reading with present false, which PerceptionPass treats
// like a disabled sense. A hearing attribute with a far distance of 50 gives a reading of 50 + 30
// = 80.
SenseReading ReadSense(const Kaim::CEntity& entity, int32_t sense) {
    SenseReading r;
    if (sense == CZorvaAiBaseBrain::kSight) {
        if (const auto* a = entity.Find<CNpcVisionAttribute>()) {
            r = {true, a->enabled != 0, a->farDistance + kSightMargin, a->carried};
        }
    } else if (sense == CZorvaAiBaseBrain::kHearing) {
        if (const auto* a = entity.Find<CNpcHearingAttribute>())
            r = {true, a->enabled != 0, a->farDistance + kHearingMargin, a->carried};
    } else if (const auto* a = entity.Find<CNpcSmellingAttribute>()) {
        r = {true, a->enabled != 0, a->farDistance + kSmellMargin, a->carried};
    }
    return r;
}

// Returns the first attribute that passes the class test, or null. The cast relies on the caller
// passing the meta class that belongs to T. A null action is accepted, so callers can pass
// action.get() unchecked.
template <class T>
T* FindActionAttribute(const Kaim::CAction* action, const Kaim::CMetaClass* meta) {
    if (!action || !meta) return nullptr;
    for (int32_t i = 0; i < action->AttributeCount(); ++i)
        if (Kaim::IsAiClassOf(action->Attribute(i), meta)) return static_cast<T*>(action->Attribute(i));
    return nullptr;
}

// Installed as the ignore callback of the gap avoidance. The class test must come before the cast,
// since the asking entity may have another kind of brain; in that case no obstacle is ignored.
bool AvoidanceFilter(const Kaim::CEntity* asking, const Kaim::CEntity* obstacle) {
    if (!asking) return false;
    const Kaim::CBrain* brain = asking->Brain();
    if (!Kaim::IsAiClassOf(brain, CZorvaAiHierarchicalBrain::MetaClass())) return false;
    return static_cast<const CZorvaAiHierarchicalBrain*>(brain)->IgnoresObstacle(obstacle);
}

// With several agents of the class, the order of the brain's list decides. The result is a
// borrowed pointer, as the list keeps the agent.
template <class T>
T* FirstAgentOf(const Kaim::CBrain& brain) {
    for (const auto& agent : brain.agents)
        if (Kaim::IsAiClassOf(agent.get(), T::MetaClass())) return static_cast<T*>(agent.get());
    return nullptr;
}

}  // namespace

// ---- The path finder's seam

void SetAiPathPlannerResolver(CAiPathPlannerResolver resolver) {
    g_resolver = resolver;
}

CAiPathPlannerResolver AiPathPlannerResolver() {
    return g_resolver;
}

// Gives null unless the brain's service is a CZorvaPathfinder. An installed resolver then has the
// last word, even when it answers null; without one the brain must be hierarchical, because that
// class holds the fallback planner.
CAiPathPlanner* AiPathPlannerOf(const Kaim::CBrain* brain) {
    if (!brain || !brain->service) return nullptr;
    const Kaim::CMetaClass* pathFinderClass =
        GameAiClass(Kaim::EClassKind::kBrainService, "CZorvaPathfinder");
    if (!Kaim::IsAiClassOf(brain->service.get(), pathFinderClass)) return nullptr;
    if (g_resolver) return g_resolver(brain->service.get());
    if (!Kaim::IsAiClassOf(brain, CZorvaAiHierarchicalBrain::MetaClass())) return nullptr;
    // The lookup takes a const brain but has to bind its planner member, hence the cast.
    auto* owner =
        const_cast<CZorvaAiHierarchicalBrain*>(static_cast<const CZorvaAiHierarchicalBrain*>(brain));
    // Bound anew on each lookup, so the planner follows the service the brain has at that moment.
    owner->ownPlanner.Bind(static_cast<CZorvaPathfinder*>(brain->service.get()));
    return &owner->ownPlanner;
}

// ---- CZorvaPathfinderPlanner

CZorvaPathfinderPlanner::CZorvaPathfinderPlanner() : action_(new (std::nothrow) CZorvaAiAction()) {}

// Deletes the action alone. The path finder belongs to the brain's service pointer and is merely
// borrowed here.
CZorvaPathfinderPlanner::~CZorvaPathfinderPlanner() {
    delete action_;
}

void CZorvaPathfinderPlanner::Reset() {
    if (pathFinder_) pathFinder_->Reset();
    if (action_) action_->Reset();
}

void CZorvaPathfinderPlanner::Replan() {
    if (pathFinder_) pathFinder_->ForceReplan();
}

void CZorvaPathfinderPlanner::SetSingleValue(float value) {
    if (pathFinder_) pathFinder_->SetSingleValue(value);
}

void CZorvaPathfinderPlanner::SetConstraint(CMetaConstraint* constraint) {
    if (pathFinder_) pathFinder_->SetConstraint(constraint);
}

// The avoidance settings hang on the active goto, so there are none while no goto is active, and
// callers must accept null.
CAiGapAvoidance* CZorvaPathfinderPlanner::GapAvoidance() {
    Kaim::IGoto* move = pathFinder_ ? pathFinder_->ActiveGoto() : nullptr;
    return move ? move->GapAvoidance() : nullptr;
}

// The action is reset first, so a move that was not computed leaves no speed or heading from the
// step before. Both callers have checked pathFinder_, which is used here without a test.
bool CZorvaPathfinderPlanner::TakeMove() {
    if (action_) action_->Reset();
    const Kaim::CHpfMove& move = pathFinder_->Move();
    if (!move.computed) return false;
    if (auto* own = static_cast<CZorvaAiAction*>(action_)) {
        own->speed->Set(move.speed);
        own->rotate->Set(move.heading);
    }
    return true;
}

bool CZorvaPathfinderPlanner::Update(const Kaim::CVec3& goal) {
    if (!pathFinder_) return false;
    pathFinder_->Update(goal);
    return TakeMove();
}

// Feeds the finder its own raw goal again, which advances the move without the caller having to
// know the goal.
bool CZorvaPathfinderPlanner::UpdateCurrentGoal() {
    if (!pathFinder_) return false;
    pathFinder_->Update(BrainVec3(pathFinder_->RawGoal().position));
    return TakeMove();
}

const Kaim::CAction* CZorvaPathfinderPlanner::Action() const {
    return action_;
}

// Without a path finder the answer is "not found", which makes the on-track test fail in the goto
// and follow modes.
int32_t CZorvaPathfinderPlanner::PathState() const {
    return pathFinder_ ? pathFinder_->PathState() : kPathNotFound;
}

// Translates the finder's state into the planner's numbering. A found path becomes
// kSearchResolvingOriginalPath, the one value OnTrackTest accepts; a cancelled search becomes 0,
// the same as having no finder; other states pass through by number.
int32_t CZorvaPathfinderPlanner::SearchState() const {
    if (!pathFinder_) return 0;
    switch (pathFinder_->SearchState()) {
        case Kaim::ESearchState::kFound:
            return kSearchResolvingOriginalPath;
        case Kaim::ESearchState::kCancelled:
            return 0;
        default:
            return static_cast<int32_t>(pathFinder_->SearchState());
    }
}

int32_t CZorvaPathfinderPlanner::Error() const {
    return pathFinder_ ? static_cast<int32_t>(pathFinder_->SearchError()) : kErrorNone;
}

Kaim::CVec3 CZorvaPathfinderPlanner::TargetPoint() const {
    return pathFinder_ ? pathFinder_->targetPoint : Kaim::CVec3{};
}

const Kaim::CHierarchicalGraph* CZorvaPathfinderPlanner::Graph() const {
    return pathFinder_ ? pathFinder_->EntityGraph() : nullptr;
}

float CZorvaPathfinderPlanner::SearchRadius() const {
    return pathFinder_ ? pathFinder_->SearchContext().searchRadius : 0.0f;
}

// The arguments are x then z, so heading 0 points along +z and 90 along +x: (1, 0, 0) gives
// atan2(1, 0) = 90 degrees. Height plays no part.
float AiHeadingDegrees(const Kaim::CVec3& d) {
    return std::atan2(d.x, d.z) * kDegrees;
}

// Positive is upwards: (0, 3, 4) has length 5 and gives asin(0.6), about 36.9 degrees.
float AiPitchDegrees(const Kaim::CVec3& d) {
    const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    // Written as a negated comparison so that a NaN length also ends here, as well as the zero
    // vector that would divide by zero.
    if (!(length > 0.0f)) return 0.0f;
    // Rounding can push the quotient slightly past 1, where asin would return NaN; the clamp
    // prevents that.
    return std::asin(std::clamp(d.y / length, -1.0f, 1.0f)) * kDegrees;
}

// ---- CZorvaAiBaseBrain

CZorvaAiBaseBrain::~CZorvaAiBaseBrain() {
    sightList.Clear();
    hearingList.Clear();
    smellList.Clear();
}

// Kept apart from Initialize so that the hierarchical brain can run this part and then follow its
// own order of steps.
bool CZorvaAiBaseBrain::InitializeBase(const Kaim::CWorldDefinition& definition) {
    if (!Kaim::CBrain::Initialize(definition)) return false;
    // The task is looked up by name once; each perception pass then uses the stored index to ask
    // for its turn.
    if (entity && entity->world)
        perceptionTask = entity->world->TimeManager().FindTaskIndex("TaskBrainPerception");
    return true;
}

bool CZorvaAiBaseBrain::Initialize(const Kaim::CWorldDefinition& definition) {
    if (!InitializeBase(definition)) return false;
    // The qualified name runs this class's Reset even when the object is of a derived class.
    CZorvaAiBaseBrain::Reset();
    return true;
}

// Accepts, without storing anything, tags that begin with an underscore and three names that are
// not parameters of this brain. The empty test guards the access to the first character.
bool CZorvaAiBaseBrain::ReadParameter(const Kaim::CWorldDefinition& leaf) {
    const std::string& tag = leaf.Tag();
    if (!tag.empty() && tag[0] == '_') return true;
    return tag == "Class" || tag == "Service" || tag == "Agent";
}

void CZorvaAiBaseBrain::Reset() {
    Kaim::CBrain::Reset();
    // A reset turns perception back on, even if it had been switched off before.
    perceptionEnabled = 1;
    sightList.Clear();
    hearingList.Clear();
    smellList.Clear();
}

bool CZorvaAiBaseBrain::Think(float duration) {
    (void)duration;
    Perceive();
    return true;
}

// Each sense asks the time manager for itself, so one may be refused while another runs in the
// same step. The results are ignored, since a refused pass just leaves its list as it was.
void CZorvaAiBaseBrain::Perceive() {
    if (!entity || !entity->world || !perceptionEnabled) return;
    for (int32_t sense = kSight; sense <= kSmell; ++sense)
        PerceptionPass(sense);
}

// The records are matched by the game's own entity type, not by Kaim::CEntity, so the pointer is
// cast to the global class.
void CZorvaAiBaseBrain::OnGameEntityRemoved(void* gameEntity) {
    if (!gameEntity) return;
    const auto* source = static_cast<const ::CEntity*>(gameEntity);
    sightList.RemoveEntity(source);
    hearingList.RemoveEntity(source);
    smellList.RemoveEntity(source);
}

// Refreshes one sense list by mark and sweep: mark all records, unmark those perceived again,
// remove the rest. False means the pass did not run and the list is untouched. A disabled or
// absent sense still returns true, and its list ends up empty because nothing is confirmed.
bool CZorvaAiBaseBrain::PerceptionPass(int32_t sense) {
    if (!entity || !entity->world || sense < kSight || sense > kSmell) return false;
    Kaim::CWorld& world = *entity->world;
    // 1. The entity information of the sense among those of the entity's profile.
    auto* manager = static_cast<Kaim::CEntityInfoManager*>(world.FindService("CEntityInfoManager"));
    if (!manager) return false;
    manager->Build();
    const Kaim::CEntityInfoManager::CProfile* profile = manager->Profile(entity->profile.c_str());
    if (!profile) return false;
    const char* infoName = nullptr;
    // The profile may name several entity informations; the first one whose class fits the sense
    // is used for all requests below.
    for (const auto& own : profile->infos) {
        const Kaim::CEntityInfoManager::CInfo* info = manager->Info(own.info);
        if (info && Kaim::IsAiClassOf(info->info, SenseInfoClass(sense))) {
            infoName = info->name.c_str();
            break;
        }
    }
    if (!infoName) return false;
    // 2. The time manager's grant.
    Kaim::CTimeManager& time = world.TimeManager();
    Kaim::CTimeManager::CTask* task = time.Task(perceptionTask);
    if (!task || !time.CanRun(task, entity)) return false;
    // Start and End must stay paired, so no return may be placed between here and the End call at
    // the bottom.
    time.Start(task);
    // 3. Every record waits for its confirmation.
    CAiGoalList& list = List(sense);
    list.MarkAll();
    // 4. The entities within reach of an enabled sense.
    const SenseReading reading = ReadSense(*entity, sense);
    if (reading.present && reading.enabled) {
        const auto capacity = static_cast<int32_t>(world.Entities().size());
        // The buffer is a member that only grows, which avoids an allocation per pass. Its size is
        // the number of entities in the world, so the query has room for all of them.
        if (static_cast<int32_t>(found_.size()) < capacity) found_.resize(static_cast<size_t>(capacity));
        const int32_t count = manager->QueryGrid(entity->position, reading.far, found_.data(), capacity);
        const auto* self = Kaim::IsAiClassOf(entity, CZorvaAiBaseEntity::MetaClass())
                               ? static_cast<const CZorvaAiBaseEntity*>(entity)
                               : nullptr;
        for (int32_t i = 0; i < count; ++i) {
            Kaim::CEntity* other = found_[static_cast<size_t>(i)];
            // The class test is what permits the cast to CZorvaAiStimEntity further down.
            if (other == entity || !Kaim::IsAiClassOf(other, CZorvaAiStimEntity::MetaClass())) continue;
            const Kaim::CEntityInfoManager::CAnswer answer = manager->Request(infoName, *entity, *other);
            // A value that is zero, negative, NaN or below the minimum confirms nothing. With a
            // minimum of 0.3, an answer of 0.2 leaves a known record marked, and the sweep removes
            // it.
            if (!(answer.value > 0.0f) || answer.value < reading.minimum) continue;
            const CAiGoal* record = static_cast<CZorvaAiStimEntity*>(other)->stimuli.records[sense];
            if (!record || record->IsSilent()) continue;
            CAiGoalNode* node = list.FindMatching(*record);
            if (node) {
                // Status 0 keeps a known record alive with its old content; another status
                // overwrites it with the current stimulus. The intensity is renewed in both cases.
                if (answer.status != 0) node->goal.Assign(*record);
            } else {
                // Status 0 can prolong a record but not create one.
                if (answer.status == 0) continue;
                node = list.Add(*record);
                if (!node) continue;  // the pool is exhausted: the record is not kept this pass
            }
            CAiGoal& kept = node->goal;
            // Must come after Assign and Add, so that the record is unmarked whatever flags it has
            // by then; otherwise the sweep would drop it.
            kept.flags &= ~CAiGoal::kMarked;
            // If this brain's entity is not a base entity there is no one to ask about friendship,
            // and the source counts as hostile.
            if (!self || !self->IsFriendOf(other)) kept.flags |= CAiGoal::kHostile;
            // Tiny values are flattened to exactly 0, so an answer of 0.00005 keeps its record but
            // with intensity 0.
            kept.intensity = (answer.value > -0.0001f && answer.value < 0.0001f) ? 0.0f : answer.value;
        }
    }
    // 5. What was not confirmed leaves the list.
    list.RemoveMarked();
    time.End(task);
    return true;
}

// ---- CZorvaAiHierarchicalBrain

CZorvaAiHierarchicalBrain::CZorvaAiHierarchicalBrain() {
    // If the allocation fails the capacity is not set here. Loops over the ignore list therefore
    // test the capacity as well as the count.
    void* block = Kaim::Allocate(sizeof(Kaim::CEntity*) * kAvoidanceCapacity);
    if (block) {
        avoidanceIgnore = static_cast<Kaim::CEntity**>(block);
        for (int32_t i = 0; i < kAvoidanceCapacity; ++i)
            avoidanceIgnore[i] = nullptr;
        avoidanceCapacity = kAvoidanceCapacity;
    }
}

CZorvaAiHierarchicalBrain::~CZorvaAiHierarchicalBrain() {
    // The block came from Kaim::Allocate and has to go back through Kaim::Free, not delete.
    Kaim::Free(avoidanceIgnore);
    avoidanceIgnore = nullptr;
    avoidanceCapacity = avoidanceCount = 0;
}

CZorvaAiBaseEntity* CZorvaAiHierarchicalBrain::BaseEntity() const {
    return Kaim::IsAiClassOf(entity, CZorvaAiBaseEntity::MetaClass())
               ? static_cast<CZorvaAiBaseEntity*>(entity)
               : nullptr;
}

// Takes the path data family itself, comparing tag and graph names without regard to case, and
// leaves other tags to the base brain.
bool CZorvaAiHierarchicalBrain::ReadParameter(const Kaim::CWorldDefinition& leaf) {
    if (strcasecmp(leaf.Tag().c_str(), "PathDataFamily") == 0) {
        pathDataFamily = Kaim::MakeString(leaf.Text());
        // Stays -1 when no graph bears the name; the entity's graph is then not set here.
        pathDataFamilyIndex = -1;
        if (entity && entity->world) {
            auto* graphs = static_cast<Kaim::CHierarchicalGraphManager*>(
                entity->world->FindService("CHierarchicalGraphManager"));
            for (int32_t i = 0; graphs && i < graphs->GraphCount(); ++i)
                if (strcasecmp(graphs->Graph(i)->Name().c_str(), leaf.Text().c_str()) == 0) {
                    pathDataFamilyIndex = i;
                    break;
                }
            // The agents, initialised before the path finder is taken, find its graph through the entity.
            if (CZorvaAiBaseEntity* base = BaseEntity(); base && graphs && pathDataFamilyIndex >= 0)
                base->pathDataFamily = graphs->Graph(pathDataFamilyIndex);
        }
        return true;
    }
    return CZorvaAiBaseBrain::ReadParameter(leaf);
}

// The order matters. The planner and the agents must be known before the full Reset, which resets
// them too. The avoidance filter comes after that, and the constraint is handed over last, when
// pathFinder is known to be valid. Any missing piece makes the initialisation fail.
bool CZorvaAiHierarchicalBrain::Initialize(const Kaim::CWorldDefinition& definition) {
    if (!InitializeBase(definition)) return false;
    CZorvaAiBaseBrain::Reset();
    if (!CreatePathFinder(definition)) return false;
    if (!FindAgents()) return false;
    Reset();
    InstallAvoidance();
    pathFinder->SetConstraint(&constraint);
    return true;
}

bool CZorvaAiHierarchicalBrain::CreatePathFinder(const Kaim::CWorldDefinition& definition) {
    (void)definition;
    pathFinder = AiPathPlannerOf(this);
    if (!pathFinder) return false;
    if (entity && entity->world) {
        auto* graphs = static_cast<Kaim::CHierarchicalGraphManager*>(
            entity->world->FindService("CHierarchicalGraphManager"));
        CZorvaAiBaseEntity* base = BaseEntity();
        if (graphs && base) base->pathDataFamily = graphs->Graph(pathDataFamilyIndex);
    }
    return true;
}

// All four agents are required. The search stops at the first one missing, leaving the later
// pointers unassigned.
bool CZorvaAiHierarchicalBrain::FindAgents() {
    gotoAgent = FirstAgentOf<CHierarchicalGotoAgent>(*this);
    if (!gotoAgent) return false;
    followAgent = FirstAgentOf<CHierarchicalFollowAgent>(*this);
    if (!followAgent) return false;
    orientAgent = FirstAgentOf<CAgentOrient>(*this);
    if (!orientAgent) return false;
    traversalAgent = FirstAgentOf<CAgentTraversal>(*this);
    return traversalAgent != nullptr;
}

void CZorvaAiHierarchicalBrain::InstallAvoidance() {
    if (!pathFinder) return;
    if (CAiGapAvoidance* gap = pathFinder->GapAvoidance()) {
        // Set before the mode, because SetAvoidanceMode rewrites the whole structure and carries
        // this callback over.
        gap->ignore = &AvoidanceFilter;
        SetAvoidanceMode(0);
    }
}

// Overwrites all the avoidance settings with one of three presets, keeping the ignore callback.
// Unknown modes fall to the default preset, which is also what Reset selects with 0.
void CZorvaAiHierarchicalBrain::SetAvoidanceMode(int32_t mode) {
    CAiGapAvoidance* gap = pathFinder ? pathFinder->GapAvoidance() : nullptr;
    if (!gap) return;
    switch (mode) {
        case 1:
            *gap = {1, 0.0f, 1.0f, gap->ignore};
            break;
        case 2:
            *gap = {0, 1.0f, 0.0f, gap->ignore};
            break;
        default:
            *gap = {1, 1.0f, 0.5f, gap->ignore};
            break;
    }
}

bool CZorvaAiHierarchicalBrain::IgnoresObstacle(const Kaim::CEntity* obstacle) const {
    // Removed entities leave null slots in the list, so without this test a null obstacle would
    // match one of them.
    if (!obstacle) return false;
    for (int32_t i = 0; i < avoidanceCount && i < avoidanceCapacity; ++i)
        if (avoidanceIgnore[i] == obstacle) return true;
    return false;
}

void CZorvaAiHierarchicalBrain::Reset() {
    CZorvaAiBaseBrain::Reset();
    for (Kaim::CAgent* agent :
         {static_cast<Kaim::CAgent*>(gotoAgent), static_cast<Kaim::CAgent*>(followAgent),
          static_cast<Kaim::CAgent*>(orientAgent), static_cast<Kaim::CAgent*>(traversalAgent)})
        if (agent) agent->Reset();
    if (pathFinder) {
        // The planner is emptied first and then told to plan anew, so the request is not lost in
        // the reset.
        pathFinder->Reset();
        pathFinder->Replan();
    }
    if (action) action->Reset();
    if (moveMode != kModeNone) {
        // The old mode is reported before the field changes and the new one after it, so each hook
        // sees moveMode agreeing with its argument.
        OnModeLeft(moveMode);
        moveMode = kModeNone;
        OnModeEntered(kModeNone);
    }
    pathParameter = 0.0f;
    holdPosition = 0;
    ClearRecovery();
    goalEntity = nullptr;
    steerVector = {};
    // Setting the count to zero is enough to empty the list; the old pointers stay in their slots
    // but are no longer read.
    avoidanceCount = 0;
    stopFlag = 0;
    steerSwitch = 0;
    onTrack = 0;
    offTrackTime = 0.0f;
    repathTimer = 0.0f;
    crowdPushing = 0;
    crowdPushTime = 0.0f;
    crowdPushDirection = {};
    SetAvoidanceMode(0);
}

// Ends a recovery at any stage, whether it is still waiting for a point or already walking.
// Setting the candidate count to 0 discards the gathered points.
void CZorvaAiHierarchicalBrain::ClearRecovery() {
    offMesh = 0;
    recoveryChosen = 0;
    recoveryDirection = {};
    recoveryPoint = {};
    recoveryTime = 0.0f;
    recoveryCandidateCount = 0;
}

// Resets the agent about to take over, so that it does not continue from its previous run.
void CZorvaAiHierarchicalBrain::OnModeEntered(int32_t mode) {
    stopFlag = 0;
    if (mode == kModeGoto && gotoAgent) gotoAgent->Reset();
    if (mode == kModeFollow && followAgent) followAgent->Reset();
}

// Drops the brain's and its agents' pointers to an entity that is going away, as they would dangle
// otherwise.
void CZorvaAiHierarchicalBrain::OnAiEntityRemoved(Kaim::CEntity* removed, void* other) {
    (void)other;
    if (!removed) return;
    if (followAgent && followAgent->targetEntity == removed) {
        // It keeps going to the last position it held.
        followAgent->targetEntity = nullptr;
        followAgent->inactive = 0;
    }
    if (gotoAgent && gotoAgent->goalEntity == removed) gotoAgent->goalEntity = nullptr;
    if (goalEntity == removed) goalEntity = nullptr;
    // Slots are set to null in place instead of being closed up, so the count and the other
    // entries keep their positions.
    for (int32_t i = 0; i < avoidanceCount && i < avoidanceCapacity; ++i)
        if (avoidanceIgnore[i] == removed) avoidanceIgnore[i] = nullptr;
}

// Replans when the navigation data changed around the point being headed for. It acts only while
// off track, by the result of the last Think. The box includes its borders: with x from 0 to 10, a
// target at x = 10 still counts.
void CZorvaAiHierarchicalBrain::OnPathDataFamilyEventA(void* family, const CAiPathDataChange& change) {
    (void)family;
    if (!pathFinder || onTrack) return;
    const Kaim::CVec3 t = pathFinder->TargetPoint();
    if (t.x >= change.min.x && t.x <= change.max.x && t.y >= change.min.y && t.y <= change.max.y &&
        t.z >= change.min.z && t.z <= change.max.z)
        pathFinder->Replan();
}

// Being off the mesh or without a planner is always off track. Otherwise a brain with no path of
// its own to follow, or one held in place, is on track by definition; the other modes need a path,
// a finished search and no error.
bool CZorvaAiHierarchicalBrain::OnTrackTest() const {
    if (!pathFinder || offMesh) return false;
    if (moveMode == kModeNone || moveMode == kModePathFinder || holdPosition) return true;
    return pathFinder->PathState() != CAiPathPlanner::kPathNotFound &&
           pathFinder->SearchState() == CAiPathPlanner::kSearchResolvingOriginalPath &&
           pathFinder->Error() == CAiPathPlanner::kErrorNone;
}

// The mesh bit is added whatever the mask says. A mask of 0x400900 keeps 0x900 and becomes 0x1900.
uint32_t CZorvaAiHierarchicalBrain::StandFlags() const {
    const CZorvaAiBaseEntity* base = BaseEntity();
    return base ? (base->GetObstacleMask() & kStandFlagsMask) | kMeshQueryBit : kMeshQueryBit;
}

// Detects whether moving neighbours press on an entity that is nearly standing still. Each
// neighbour adds a unit vector pointing away from it, scaled by its speed, and the sum gives the
// direction. The result is kept in the crowdPush fields; the action is not touched here.
void CZorvaAiHierarchicalBrain::CrowdPush() {
    CZorvaAiBaseEntity* self = BaseEntity();
    bool pushed = false;
    float sx = 0.0f, sz = 0.0f;
    if (crowdPushEnabled && self && entity->world && std::fabs(self->speed) < 1.0f) {
        // Half the width, enlarged by half. Two entities of width 1 have 0.75 each, so they press
        // on each other at a horizontal distance below 1.5.
        const float ownRadius = self->Width() * 0.5f * 1.5f;
        for (Kaim::CEntity* e : entity->world->Entities()) {
            if (e == entity || !Kaim::IsAiClassOf(e, CZorvaAiBaseEntity::MetaClass())) continue;
            const auto* other = static_cast<const CZorvaAiBaseEntity*>(e);
            if (!(other->speed > 0.0f)) continue;
            if (!(std::fabs(other->position.y - entity->position.y) < self->Height() * 0.5f)) continue;
            const float dx = entity->position.x - other->position.x;
            const float dz = entity->position.z - other->position.z;
            const float distance = std::sqrt(dx * dx + dz * dz);
            // Entities at exactly the same spot are skipped, as the division below would have no
            // direction to give.
            if (!(distance < ownRadius + other->Width() * 0.5f * 1.5f) || !(distance > 0.0f)) continue;
            sx += dx / distance * other->speed;
            sz += dz / distance * other->speed;
            pushed = true;
        }
    }
    // Opposite pushes can cancel out: equal neighbours to the left and right sum to zero, and the
    // push then counts as ended.
    const float length = std::sqrt(sx * sx + sz * sz);
    if (pushed && length > 0.0f) {
        // The direction is fixed when the push begins. Later steps add time but do not turn it,
        // until a step without a push clears everything.
        if (!crowdPushing) {
            crowdPushing = 1;
            crowdPushTime = 0.0f;
            crowdPushDirection = {sx / length, 0.0f, sz / length};
        } else {
            crowdPushTime += stepTime_;
        }
        return;
    }
    crowdPushing = 0;
    crowdPushTime = 0.0f;
    crowdPushDirection = {};
}

// Collects points near the entity from which it could be reached in a straight line, nearest
// first. ChooseRecoveryPoint tries them in the next Think.
void CZorvaAiHierarchicalBrain::GatherRecoveryCandidates() {
    if (!offMesh || recoveryChosen || !pathFinder) return;
    const Kaim::CHierarchicalGraph* graph = pathFinder->Graph();
    if (!graph) return;
    recoveryCandidateCount = 0;
    CZorvaAiBaseEntity* self = BaseEntity();
    const float halfWidth = self ? self->Width() * 0.5f : 0.0f;
    const uint32_t goFlags = self ? self->GetObstacleMask() & kGoFlagsMask : 0;
    // Half the edge of the search box, a tenth more than the search radius: a radius of 10 looks
    // 11 units each way, including up and down.
    const float half = 1.1f * pathFinder->SearchRadius();
    const Kaim::CVec3& p = entity->position;
    // The same size as the kept array below, which gains at most one entry per node and so cannot
    // overflow.
    const Kaim::CPathNode* nodes[256];
    const int32_t count = graph->NodesInBox({p.x - half, p.y - half, p.z - half},
                                            {p.x + half, p.y + half, p.z + half}, nodes, 256);
    struct Kept {
        Kaim::CVec3 point;
        float distance;
    };
    Kept kept[256];
    int32_t keptCount = 0;
    const CAiQueryContext& context = AiQueryContext();
    const Vec4 from = BrainVec4(p);
    for (int32_t i = 0; i < count; ++i) {
        const Vec4 node = {nodes[i]->x, nodes[i]->y, nodes[i]->z, 1.0f};
        Vec4 reach = from, normal = {0, 0, 0, 0};
        const bool clear = TraceSegment(context, from, node, halfWidth, entity, goFlags, reach, normal);
        Vec4 candidate = reach;
        // When the trace is blocked right at the start it yields no new point, so the node itself
        // is tried. Otherwise the candidate is the place the trace reached.
        if (!clear && AiEqual(reach, from)) candidate = node;
        // Tested from the candidate back to the entity, first at body width and then as a thin
        // line; passing either one is enough.
        if (!CanGoSegment(context, candidate, from, halfWidth, entity, goFlags) &&
            !CanGoSegment(context, candidate, from, 0.0f, entity, goFlags))
            continue;
        kept[keptCount++] = {BrainVec3(candidate), DistanceSquared(BrainVec3(candidate), p)};
    }
    // The stable sort keeps nodes of equal distance in the order the graph gave them. Only the
    // nearest, up to kRecoveryCapacity, are then stored.
    std::stable_sort(kept, kept + keptCount,
                     [](const Kept& a, const Kept& b) { return a.distance < b.distance; });
    for (int32_t i = 0; i < keptCount && i < kRecoveryCapacity; ++i)
        recoveryCandidates[recoveryCandidateCount++] = kept[i].point;
}

void CZorvaAiHierarchicalBrain::ChooseRecoveryPoint() {
    if (!offMesh || recoveryChosen) return;
    CZorvaAiBaseEntity* self = BaseEntity();
    // Slightly slimmer than the body and never negative: a width of 0.6 gives 0.28, a width of
    // 0.02 gives 0.
    const float radius = std::max(0.0f, (self ? self->Width() * 0.5f : 0.0f) - 0.02f);
    const uint32_t flags = (self ? self->GetObstacleMask() & kGoFlagsMask : 0) | kMeshQueryBit;
    const CAiQueryContext& context = AiQueryContext();
    const Vec4 from = BrainVec4(entity->position);
    int32_t chosen = -1;
    // All candidates are tried at body width before any is tried as a thin line. A farther point
    // with room to pass therefore wins over a nearer one that only the line reaches.
    for (float r : {radius, 0.0f}) {
        for (uint32_t i = 0; i < recoveryCandidateCount && chosen < 0; ++i) {
            // Skips points practically at the entity's position, within 0.00001 units. This also
            // guarantees a length above zero for the division below.
            if (!(DistanceSquared(recoveryCandidates[i], entity->position) > 1e-10f)) continue;
            if (CanGoSegment(context, from, BrainVec4(recoveryCandidates[i]), r, entity, flags))
                chosen = static_cast<int32_t>(i);
        }
        if (chosen >= 0) break;
    }
    if (chosen < 0) return;
    const Kaim::CVec3& c = recoveryCandidates[chosen];
    const Kaim::CVec3 d = {c.x - entity->position.x, c.y - entity->position.y, c.z - entity->position.z};
    const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    recoveryDirection = {d.x / length, d.y / length, d.z / length};
    recoveryPoint = c;
    // The clock starts again here, so time spent waiting for a choice does not shorten the walk.
    recoveryTime = 0.0f;
    recoveryChosen = 1;
}

// True means the recovery has claimed this step and Think must not run the movement mode. False
// means there is none, it timed out or it has just succeeded, and the mode may move in the same
// step.
bool CZorvaAiHierarchicalBrain::RecoverySteering(float duration) {
    if (!offMesh) return false;
    recoveryTime += duration;
    if (recoveryTime > kRecoveryGiveUp) {
        ClearRecovery();
        return false;
    }
    // No point is chosen yet. The action was reset at the start of Think, so the entity is given
    // no movement while it waits.
    if (!recoveryChosen) return true;
    CZorvaAiBaseEntity* self = BaseEntity();
    if (auto* speed =
            FindActionAttribute<Kaim::CActionSpeed>(action.get(), Kaim::CActionSpeed::MetaClass())) {
        float value = self && self->maxSpeed ? self->maxSpeed->value : 0.0f;
        const CAiQueryContext& context = AiQueryContext();
        // Looks half a unit ahead with a sphere of a quarter of the width. A hit sets the speed to
        // 0, but the heading is still given, so the entity turns to the recovery point without
        // advancing.
        if (self && self->usePoints && context.physics.sphere) {
            const Vec4 from = BrainVec4(entity->position);
            const Vec4 to = {from.x + recoveryDirection.x * 0.5f, from.y + recoveryDirection.y * 0.5f,
                             from.z + recoveryDirection.z * 0.5f, 1.0f};
            float distance = 0.0f;
            Vec4 normal = {0, 0, 0, 0};
            if (context.physics.sphere(from, to, self->Width() * 0.25f, 0,
                                       QueryFlagsToPhysicsFilter(StandFlags()), &distance, &normal))
                value = 0.0f;
        }
        speed->Set(value);
    }
    if (auto* rotate =
            FindActionAttribute<Kaim::CActionRotate>(action.get(), Kaim::CActionRotate::MetaClass()))
        rotate->Set(AiHeadingDegrees(recoveryDirection));
    const Kaim::CMetaClass* orientationClass =
        GameAiClass(Kaim::EClassKind::kActionAttribute, "CAiActionOrientation");
    if (auto* orientation = FindActionAttribute<CAiActionOrientation>(action.get(), orientationClass)) {
        orientation->direction = recoveryDirection;
        orientation->point = recoveryPoint;
        orientation->set = 1;
    }
    const float halfWidth = self ? self->Width() * 0.5f : 0.0f;
    // Success is judged by whether the entity can stand where it is now, not by arrival at the
    // point. The path is then planned anew from there.
    if (CanStandAt(AiQueryContext(), BrainVec4(entity->position), halfWidth, entity, StandFlags())) {
        ClearRecovery();
        if (pathFinder) pathFinder->Replan();
        return false;
    }
    return true;
}

bool CZorvaAiHierarchicalBrain::Think(float duration) {
    // Kept for CrowdPush, which takes no duration of its own.
    stepTime_ = duration;
    // 1.
    if (action) action->Reset();
    // 2. The on-track test.
    onTrack = OnTrackTest() ? 1 : 0;
    if (onTrack) {
        offTrackTime = 0.0f;
        repathTimer = 0.0f;
    } else {
        offTrackTime += duration;
        repathTimer += duration;
        // Asks for a new path again and again while off track. With steps of 0.5 the sum passes 4
        // at the ninth step, with 4.5, and starts over; offTrackTime keeps running.
        if (repathTimer > kRepathPeriod) {
            if (pathFinder) pathFinder->Replan();
            repathTimer = 0.0f;
        }
    }
    // 3.
    if (!entity || !entity->world) return false;
    // Comes before the mode test, so an entity without a movement mode still perceives.
    Perceive();
    // 4.
    if (moveMode == kModeNone) return true;
    CZorvaAiBaseEntity* self = BaseEntity();
    const float halfWidth = self ? self->Width() * 0.5f : 0.0f;
    // An entity without a width cannot be tested against the mesh, so it gets no movement; the
    // step still counts as done.
    if (!(halfWidth > 0.0f)) return true;
    // 5. Crowd push and the way back onto the mesh; the game's hold ends a recovery at once.
    CrowdPush();
    if (holdPosition && offMesh) ClearRecovery();
    ChooseRecoveryPoint();
    if (RecoverySteering(duration)) return true;
    if (!pathFinder) return false;
    // 6.
    pathFinder->SetPosition(entity->position);
    goalEntity = nullptr;
    // 7. The move of the mode.
    bool result = false;
    if (moveMode == kModePathFinder) {
        const bool papo = self && self->usingPapo && self->usingPapo->state != 0;
        const bool breaking = self && self->breaking && self->breaking->abilities[3] != 0;
        // In this mode the planner is advanced only under one of these two states. Otherwise the
        // action stays reset, and the step succeeds all the same.
        if (papo || breaking) {
            pathFinder->UpdateCurrentGoal();
            if (action && pathFinder->Action()) action->CopyFrom(*pathFinder->Action());
        }
        result = true;
    } else if (moveMode == kModeGoto) {
        if (gotoAgent) {
            gotoAgent->pathParameter = pathParameter;
            // Goto is the one mode that reports failure: if its agent cannot run or its Think
            // fails, the result stays false. Follow returns true either way.
            if (gotoAgent->IsRunnable() && gotoAgent->Think(duration)) {
                if (action && gotoAgent->action) action->CopyFrom(*gotoAgent->action);
                result = true;
            }
        }
    } else if (moveMode == kModeFollow) {
        if (followAgent) {
            followAgent->pathParameter = pathParameter;
            if (followAgent->IsRunnable() && followAgent->Think(duration) && action && followAgent->action)
                action->CopyFrom(*followAgent->action);
        }
        result = true;
    }
    // 8. The torso towards the orient agent's target.
    if (orientRequested && orientAgent && orientAgent->IsRunnable() && orientAgent->Think(duration)) {
        // Copies just the torso attribute, and does so after the mode has filled the action, since
        // a full copy would overwrite the move.
        auto* from = FindActionAttribute<Kaim::CActionTorsoRotate>(orientAgent->action.get(),
                                                                   Kaim::CActionTorsoRotate::MetaClass());
        auto* to = FindActionAttribute<Kaim::CActionTorsoRotate>(action.get(),
                                                                 Kaim::CActionTorsoRotate::MetaClass());
        if (from && to) to->Set(from->pitch, from->heading);
    }
    // 9.
    if (traversalAgent && traversalAgent->IsRunnable()) traversalAgent->Think(duration);
    // 10. Still on the mesh?
    if (!holdPosition &&
        !CanStandAt(AiQueryContext(), BrainVec4(entity->position), halfWidth, entity, StandFlags())) {
        // Takes effect in the next Think: the candidates are gathered now, and choosing and
        // steering follow then. A held entity is not tested, so a hold does not start a recovery.
        offMesh = 1;
        GatherRecoveryCandidates();
    }
    return result;
}

// ---- CNPCHumanAiBrain

float AiMoveRecordFloat(const uint32_t* record, int32_t word) {
    // The record holds raw 32-bit words, so the bits are copied instead of converted; memcpy does
    // this without breaking the aliasing rules. A null record or a word out of range reads as 0.
    float value = 0.0f;
    if (record && word >= 0 && word < CNPCHumanAiBrain::kMoveRecordWords)
        std::memcpy(&value, &record[word], 4);
    return value;
}

// The counterpart of the read: a null record or a word out of range is ignored without notice.
void SetAiMoveRecordFloat(uint32_t* record, int32_t word, float value) {
    if (record && word >= 0 && word < CNPCHumanAiBrain::kMoveRecordWords)
        std::memcpy(&record[word], &value, 4);
}

// Writes words 0, 4 and 12 to 19; the others keep what they held. Word 15 receives the bits of
// 1.0f, 0x3f800000, not the integer 1.
void CNPCHumanAiBrain::InitializeMoveRecord(uint32_t* record) {
    record[0] = 0;
    SetAiMoveRecordFloat(record, 4, 0.0f);
    for (int32_t i = 12; i < 15; ++i)
        SetAiMoveRecordFloat(record, i, 0.0f);
    SetAiMoveRecordFloat(record, 15, 1.0f);
    for (int32_t i = 16; i < 20; ++i)
        record[i] = 0;
}

CNPCHumanAiBrain::CNPCHumanAiBrain() {
    InitializeMoveRecord(moveRecord);
    InitializeMoveRecord(secondMoveRecord);
}

void CNPCHumanAiBrain::Reset() {
    // The base Reset comes first and handles movement and perception; the two records are then set
    // back to their starting values.
    CZorvaAiHierarchicalBrain::Reset();
    InitializeMoveRecord(moveRecord);
    InitializeMoveRecord(secondMoveRecord);
}

// ---- Factories

namespace {

// Creates a brain and gives it its entity, which the Initialize methods read to reach the world.
// The brain is not initialised here. A failed allocation returns null instead of throwing.
template <class T>
void* MakeBrain(const Kaim::CFactoryArgs& args) {
    T* made = new (std::nothrow) T();
    if (made) made->entity = static_cast<Kaim::CEntity*>(args.owner);
    // Converted to CBrain* before it becomes void*, so the receiver can cast back to CBrain*
    // whatever the concrete class is.
    return static_cast<Kaim::CBrain*>(made);
}

}  // namespace

void* NewZorvaAiBaseBrain(const Kaim::CFactoryArgs& args) {
    return MakeBrain<CZorvaAiBaseBrain>(args);
}

void* NewZorvaAiHierarchicalBrain(const Kaim::CFactoryArgs& args) {
    return MakeBrain<CZorvaAiHierarchicalBrain>(args);
}

void* NewNPCHumanAiBrain(const Kaim::CFactoryArgs& args) {
    return MakeBrain<CNPCHumanAiBrain>(args);
}
