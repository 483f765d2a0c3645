/*
 * Searches a graph for a path to a goal, follows that path and turns it into a move. Step drives
 * it: it drops a path whose graph has changed, refines the goal, tests for arrival and accidents,
 * then has UpdatePath run the search and ComputeMove pick the node to aim at. Search records, heap
 * and hash slots are members, so the search can pause between batches and go on in a later step.
 * Decisions go to the active module of each kind, and Initialize must have made these before Step
 * does any work.
 */
#include "game/ai/pathfinding/hierarchical_path_finder.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include <DetourObstacleAvoidance.h>

#include "engine/ai/ai_log.h"
#include "engine/ai/nav/ai_mesh.h"
#include "engine/ai/nav/hierarchical_graph.h"
#include "engine/ai/world.h"
#include "engine/ai/world_definition.h"
#include "engine/platform/oxlib.h"

namespace Kaim {

namespace {

// The do/while makes the macro one statement, so it can follow an if without braces. Without a log
// channel the arguments are not evaluated.
#define HPF_ERROR(...)                                                 \
    do {                                                               \
        if (oxLogChannel* log = LogChannel()) log->Error(__VA_ARGS__); \
    } while (0)
#define HPF_MESSAGE(...)                                                 \
    do {                                                                 \
        if (oxLogChannel* log = LogChannel()) log->Message(__VA_ARGS__); \
    } while (0)

struct KindRow {
    // Appended to "Modifiers_" to find the kind's list in the parameters, so "ICanGo" is read from
    // "Modifiers_ICanGo".
    const char* interfaceName;
    EClassKind classKind;
    const char* defaultClass;
};
// Indexed by EHpfModuleKind, as kDefaultFactories and modules_ are. A row moved here must move in
// the factory table too, or a kind would be made by another kind's factory.
const KindRow kKinds[kHpfModuleKindCount] = {
    {"IRefineGoal", EClassKind::kRefineGoal, "CRefineGoal_Trivial"},
    {"IDetectGoalReached", EClassKind::kDetectGoalReached, "CDetectGoalReached_Distance2D5"},
    {"IDetectGoalChanged", EClassKind::kDetectGoalChanged, "CDetectGoalChanged_Distance3D"},
    {"IDetectAccident", EClassKind::kDetectAccident, "CDetectAccident_PredictMove"},
    {"ISelectPathNodeCandidate", EClassKind::kSelectPathNodeCandidate,
     "CSelectPathNodeCandidate_NextPathNode"},
    {"IDetectPathNodeReached", EClassKind::kDetectPathNodeReached, "CDetectPathNodeReached_Distance2D5"},
    {"ICanGo", EClassKind::kCanGo, "CCanGo_AiMesh"},
    {"ISteering", EClassKind::kSteering, "CSteering_SimpleBiped"},
    {"IGoto", EClassKind::kGoto, "CGoto_GapDynamicAvoidance_v2"},
    {"IComputeTargetPoint", EClassKind::kComputeTargetPoint, "CComputeTargetPoint_Queue"},
    {"IFindNodesFromPositions", EClassKind::kFindNodesFromPositions,
     "CFindNodesFromPositions_NearestReachable"},
};

CVec3 ToVec3(const Vec4& v) {
    return {v.x, v.y, v.z};
}
Vec4 ToVec4(const CVec3& v) {
    return {v.x, v.y, v.z, 1.0f};
}
float Distance3(const CVec3& a, const CVec3& b) {
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}
float Distance3(const Vec4& a, const Vec4& b) {
    return Distance3(ToVec3(a), ToVec3(b));
}
// Leaves the height out and the square root off; callers compare it with a squared radius and test
// the height on their own.
float HorizontalSquared(const Vec4& a, const Vec4& b) {
    const float dx = a.x - b.x, dz = a.z - b.z;
    return dx * dx + dz * dz;
}
CMeshVec ToMesh(const Vec4& v) {
    return {v.x, v.y, v.z};
}

bool BeginsWithUnderscore(const CWorldDefinition& leaf) {
    return !leaf.Tag().empty() && leaf.Tag()[0] == '_';
}

// Gives 0 for a missing width, which Avoid then replaces by a radius of half a metre.
float EntityWidthOf(const CEntity* entity) {
    const CEntityWidth* w = entity ? entity->Find<CEntityWidth>() : nullptr;
    return w ? w->value : 0.0f;
}
float EntityHeightOf(const CEntity* entity) {
    const CEntityHeight* h = entity ? entity->Find<CEntityHeight>() : nullptr;
    return h ? h->value : 0.0f;
}

// ---- The middleware's default modules, small versions ---------------------------------------------------

class CRefineGoal_Trivial final : public IRefineGoal {
  public:
    using IRefineGoal::IRefineGoal;
    bool RefineGoal(const CPointWrapper& goal, CPointWrapper& refined) override {
        refined = goal;
        return true;
    }
};

// Reached within the arrival radius across (the outer one once reached) and within the entity's height
// (at least 1.0) up and down.
class CDetectGoalReached_Distance2D5 final : public IDetectGoalReached {
  public:
    using IDetectGoalReached::IDetectGoalReached;
    bool DetectGoalReached(const CPointWrapper& position, const CPointWrapper& goal) override {
        const CHierarchicalPathFinder* pf = Owner();
        // Two radii keep the answer steady at the edge. With 1.0 and 2.0 the entity has arrived
        // below 1.0 and stays arrived until it is 2.0 away; with a single radius a small push
        // would start it moving again.
        const float r = reached_ ? pf->OuterArrivalRadius() : pf->ArrivalRadius();
        const float up = std::max(1.0f, EntityHeightOf(pf->Entity()));
        reached_ = HorizontalSquared(position.position, goal.position) < r * r &&
                   std::fabs(position.position.y - goal.position.y) < up;
        return reached_ != 0;
    }
    void Reset() override { reached_ = 0; }

  private:
    uint8_t reached_ = 0;
};

class CDetectGoalChanged_Distance3D final : public IDetectGoalChanged {
  public:
    using IDetectGoalChanged::IDetectGoalChanged;
    // UpdatePath passes the goal of the last search as the old goal, so small drifts add up. With
    // a radius of 1.0 and a goal that moves 0.4 a step in one line, the third step (1.2) counts as
    // a change.
    bool DetectGoalChanged(const CPointWrapper& oldGoal, const CPointWrapper& newGoal) override {
        return Distance3(oldGoal.position, newGoal.position) >= Owner()->ArrivalRadius();
    }
};

// The predicted move (entity straight to the target node) must stay possible: once it is not, the
// accident stays reported until the path finder aims at another node.
class CDetectAccident_PredictMove final : public IDetectAccident {
  public:
    using IDetectAccident::IDetectAccident;
    bool DetectAccident() override {
        CHierarchicalPathFinder* pf = Owner();
        if (!pf->HasTargetNode()) return false;
        // Once set, the latch answers without testing the move again, until OnMoveComputed sees
        // another target or Reset clears it.
        if (latch_) return true;
        ICanGo* canGo = pf->ActiveCanGo();
        CEntity* entity = pf->Entity();
        // Without a module to ask or an entity to move, nothing is predicted and the latch stays
        // clear.
        if (canGo && entity &&
            !canGo->CanGo(CPointWrapper(ToVec4(entity->position)),
                          CPointWrapper(ToVec4(pf->TargetNodePosition())), entity))
            latch_ = 1;
        return latch_ != 0;
    }
    void OnMoveComputed() override {
        const CHierarchicalPathFinder* pf = Owner();
        if (!pf->HasTargetNode()) return;
        const CVec3 target = pf->TargetNodePosition();
        // An exact comparison is enough: the target is copied from a path node, so it stays bit
        // for bit the same while the path finder aims at that node.
        if (target.x != watched_.x || target.y != watched_.y || target.z != watched_.z) {
            watched_ = target;
            latch_ = 0;
        }
    }
    void Reset() override {
        latch_ = 0;
        watched_ = {3.4028235e38f, 3.4028235e38f, 3.4028235e38f};
    }

  private:
    // The largest float in each part stands for "no target yet", so the first target that is seen
    // counts as a new one.
    CVec3 watched_{3.4028235e38f, 3.4028235e38f, 3.4028235e38f};
    uint8_t latch_ = 0;
};

class CSelectPathNodeCandidate_NextPathNode final : public ISelectPathNodeCandidate {
  public:
    using ISelectPathNodeCandidate::ISelectPathNodeCandidate;
    bool ReadParameter(const CWorldDefinition& leaf) override {
        if (strcasecmp(leaf.Tag().c_str(), "MaxDistPathNode") == 0) {
            float v = 0.0f;
            // A negative or unreadable value is refused, and the refusal makes Initialize fail for
            // the whole module.
            if (!ReadFloat(leaf, &v) || v < 0.0f) return false;
            maxDist_ = Meters(v);
            return true;
        }
        if (strcasecmp(leaf.Tag().c_str(), "MaxCandidatePerFrame") == 0) {
            int32_t v = 0;
            if (!ReadInt(leaf, &v) || v < 0) return false;
            maxPerFrame_ = static_cast<uint32_t>(v);
            return true;
        }
        return CHpfModifier::ReadParameter(leaf);
    }
    // Offers the node that follows the given one, or null to end the caller's search. The node
    // must point into the given path, because its index is worked out from the two addresses.
    const CHpfPathNode* NextCandidate(const CHpfPath& path, const CHpfPathNode* node) override {
        CHierarchicalPathFinder* pf = Owner();
        const double now = pf->Now();
        // The world's time marks the frame: calls at the same time share one allowance, and a new
        // time starts the count again.
        if (now != frame_) {
            frame_ = now;
            given_ = 0;
        }
        if (!node || path.empty() || given_ >= maxPerFrame_) return nullptr;
        const CEntity* entity = pf->Entity();
        if (!entity) return nullptr;
        const float d = Distance3(entity->position, node->position);
        // The distance measured is the one to the current node, not to the candidate, so nodes are
        // skipped only once the entity is near the one it heads for.
        if (d * d > maxDist_ * maxDist_) return nullptr;
        // Counted before the checks below, so a call that ends at the last node or at a closed
        // edge uses up allowance as well.
        ++given_;
        const int32_t index = static_cast<int32_t>(node - path.data());
        if (index < 0 || index + 1 >= static_cast<int32_t>(path.size())) return nullptr;
        // A link closed by its path object ends the look ahead; otherwise the entity would be
        // aimed past it.
        if (pf->EdgeRefuses(index + 1)) return nullptr;
        return &path[static_cast<size_t>(index + 1)];
    }
    bool AcceptByCost(const CPointWrapper& entity, const CPointWrapper& current,
                      const CPointWrapper& candidate) override {
        const CConstraint& cost = Owner()->CostEvaluator();
        const CEntity* e = Owner()->Entity();
        float a = 0, b = 0, direct = 0;
        if (!cost.GetCost(e, ToVec3(entity.position), ToVec3(current.position), a) ||
            !cost.GetCost(e, ToVec3(current.position), ToVec3(candidate.position), b) ||
            !cost.GetCost(e, ToVec3(entity.position), ToVec3(candidate.position), direct))
            return false;
        // Going direct must cost no more than going through the current node. With costs in
        // proportion to length, legs of 3 and 4 at a right angle give 5 against 7 and pass; a
        // constraint that makes the direct ground dearer can refuse.
        return direct <= a + b;
    }
    bool AcceptByMove(const CPointWrapper& entity, const CPointWrapper& current,
                      const CPointWrapper& candidate) override {
        (void)current;
        ICanGo* canGo = Owner()->ActiveCanGo();
        return canGo && canGo->CanGo(entity, candidate, Owner()->Entity());
    }
    void Reset() override {
        // A time no frame is expected to have, so the next call starts a new count.
        frame_ = 3.4028235e38;
        given_ = 0;
    }

  protected:
    void SetDefaults() override {
        maxPerFrame_ = 1;
        maxDist_ = 20.0f;
    }

  private:
    float maxDist_ = 20.0f;
    uint32_t maxPerFrame_ = 1;
    double frame_ = 3.4028235e38;
    uint32_t given_ = 0;
};

class CDetectPathNodeReached_Distance2D5 final : public IDetectPathNodeReached {
  public:
    using IDetectPathNodeReached::IDetectPathNodeReached;
    // Unlike the goal test this one keeps no state: ComputeMove steps past a node as soon as it is
    // reached, so no wider radius for leaving is needed.
    bool DetectPathNodeReached(const CPointWrapper& entity, const CPointWrapper& node) override {
        const float r = Owner()->ArrivalRadius();
        const float up = std::max(1.0f, EntityHeightOf(Owner()->Entity()));
        return HorizontalSquared(entity.position, node.position) < r * r &&
               std::fabs(entity.position.y - node.position.y) < up;
    }
};

// Straight moves on the entity's walkable mesh (already narrowed by the family's radius); without a mesh
// every move goes.
class CCanGo_AiMesh final : public ICanGo {
  public:
    using ICanGo::ICanGo;
    bool CanGo(const CPointWrapper& from, const CPointWrapper& to, const CEntity* entity) override {
        (void)entity;
        return Test(from, to);
    }
    bool CanGo(const CPointWrapper& from, const CPointWrapper& to, float radius) override {
        (void)radius;
        return Test(from, to);
    }
    void TraceLine(const CPointWrapper& from, const CPointWrapper& to, const CEntity* entity,
                   CPointWrapper& out) override {
        Trace(from, to, EntityWidthOf(entity) * 0.5f, out);
    }
    void TraceLine(const CPointWrapper& from, const CPointWrapper& to, float radius,
                   CPointWrapper& out) override {
        Trace(from, to, radius, out);
    }

  private:
    // Null covers an entity without a graph, a graph without a mesh and a mesh not loaded yet.
    // Test and Trace both take null as open ground.
    const CAiMeshData* Mesh() const {
        const CHierarchicalGraph* graph = Owner()->EntityGraph();
        const CAiMeshData* mesh = graph ? graph->MeshData() : nullptr;
        return mesh && mesh->Loaded() ? mesh : nullptr;
    }
    bool Test(const CPointWrapper& from, const CPointWrapper& to) const {
        const CAiMeshData* mesh = Mesh();
        if (!mesh) return true;
        float t = 0.0f;
        return mesh->TestSegment(ToMesh(from.position), ToMesh(to.position), &t);
    }
    void Trace(const CPointWrapper& from, const CPointWrapper& to, float radius, CPointWrapper& out) const {
        const CAiMeshData* mesh = Mesh();
        CMeshVec reach = ToMesh(to.position);
        // A trace that fails leaves the reach where the move began, so the caller sees no progress
        // and not a point beyond the obstacle. Without a mesh the reach is the target itself.
        if (mesh && !mesh->Trace(ToMesh(from.position), ToMesh(to.position), radius, &reach))
            reach = ToMesh(from.position);
        out.position = {reach.x, reach.y, reach.z, 1.0f};
    }
};

// Heads straight for the target along the ground at the desired speed (no more than the maximum), and
// writes speed and heading into the brain's action when it has those attributes.
class CSteering_SimpleBiped final : public ISteering {
  public:
    using ISteering::ISteering;
    bool Steer(const CEntity* entity, float maxSpeed, const CPointWrapper& target, float desiredSpeed,
               uint32_t ignored, CHpfMove& move) override {
        (void)ignored;
        if (!entity) return false;
        const float dx = target.position.x - entity->position.x, dz = target.position.z - entity->position.z;
        const float length = std::sqrt(dx * dx + dz * dz);
        // Written as a negated test so that a NaN length is refused too. A target straight above
        // or below the entity gives no direction and so no move.
        if (!(length > 1.0e-6f)) return false;
        move.direction = {dx / length, 0.0f, dz / length};
        move.speed = std::max(0.0f, std::min(desiredSpeed, maxSpeed));
        // With x first, atan2 gives 0 degrees along +z and 90 along +x; the factor turns radians
        // into degrees.
        move.heading = std::atan2(move.direction.x, move.direction.z) * 57.29578f;
        // Step reads this flag to decide whether the step produced a move.
        move.computed = 1;
        CBrain* brain = Owner()->OwnerBrain();
        if (brain && brain->action)
            for (int32_t i = 0; i < brain->action->AttributeCount(); ++i) {
                CActionAttribute* a = brain->action->Attribute(i);
                if (a->GetMetaClass() == CActionSpeed::MetaClass())
                    static_cast<CActionSpeed*>(a)->Set(move.speed);
                else if (a->GetMetaClass() == CActionRotate::MetaClass())
                    static_cast<CActionRotate*>(a)->Set(move.heading);
            }
        return true;
    }
};

// Avoids the neighbours within EntityDistMax: each becomes a circle of its half width for the navigation
// library's obstacle-avoidance query, which samples the velocity nearest the desired one (toward the
// target at the path finder's speed) that keeps clear of them. The first weight scales the pull to the
// desired velocity, the second the side bias. The chosen velocity becomes the steering's target (the
// same time ahead as the target) and speed. Disabled, or with no neighbour, the target goes straight to
// the steering.
class CGoto_GapDynamicAvoidance_v2 final : public IGoto {
  public:
    // The query is set up for this many circles, so Avoid stops adding neighbours when it has
    // them.
    static constexpr int32_t kMaxCircles = 16;

    using IGoto::IGoto;
    // Detour's free function accepts null, so a module that never met a neighbour needs no test
    // here.
    ~CGoto_GapDynamicAvoidance_v2() override { dtFreeObstacleAvoidanceQuery(query_); }

    bool ReadParameter(const CWorldDefinition& leaf) override {
        struct Key {
            const char* name;
            float* value;
            bool length;
        };
        // The last column marks lengths, given in metres and turned into world units; the other
        // values are stored as written. An "ExtraGap" of 0.2 becomes 20 when a metre is 100 units,
        // while "Courtesy" keeps its number.
        const Key keys[] = {{"Courtesy", &courtesy_, false},
                            {"ContinuousSpeed", &continuousSpeed_, false},
                            {"MinSpeed", &minSpeed_, false},
                            {"MaxAngularSpeed", &maxAngularSpeed_, false},
                            {"QueueingDelay", &queueingDelay_, false},
                            {"PushingDelay", &pushingDelay_, false},
                            {"StuckDelay", &stuckDelay_, false},
                            {"MaxCollisionTestsPerFrame", &maxCollisionTests_, false},
                            {"DiagramHalfWidth", &diagramHalfWidth_, true},
                            {"DiagramMaxLength", &diagramMaxLength_, true},
                            {"DiagramRefreshPeriod", &diagramRefreshPeriod_, false},
                            {"CandidateSpacing", &candidateSpacing_, true},
                            {"ExtraGap", &extraGap_, true},
                            {"EntityDistMax", &entityDistMax_, true}};
        for (const Key& key : keys)
            if (strcasecmp(leaf.Tag().c_str(), key.name) == 0) {
                float v = 0.0f;
                if (!ReadFloat(leaf, &v)) return false;
                *key.value = key.length ? Meters(v) : v;
                return true;
            }
        return CHpfModifier::ReadParameter(leaf);
    }
    CGapAvoidanceSettings* GapAvoidance() override { return &settings_; }
    float EntityDistMax() const { return entityDistMax_; }

    bool Goto(const CPointWrapper& target, CHpfMove& move) override {
        CHierarchicalPathFinder* pf = Owner();
        ISteering* steering = pf->ActiveSteering();
        CEntity* entity = pf->Entity();
        if (!steering || !entity) return false;
        const CEntityMaxSpeed* max = entity->Find<CEntityMaxSpeed>();
        // An entity without a maximum speed is held to the path finder's own speed.
        const float maxSpeed = max ? max->value : pf->Speed();
        CPointWrapper aim = target;
        float speed = pf->Speed();
        // The aim and speed from Avoid count only when it returns true; in the other case the
        // untouched target and speed are used below.
        if (settings_.enabled && Avoid(*entity, target, maxSpeed, &aim, &speed)) {
            const bool steered = steering->Steer(entity, maxSpeed, aim, speed, 0, move);
            // Avoid feeds the kept velocity into the next query as the current one. When the
            // steering makes no move, a stored velocity would describe a motion that does not take
            // place.
            if (!steered) velocity_ = {};
            return steered;
        }
        velocity_ = {};
        return steering->Steer(entity, maxSpeed, target, pf->Speed(), 0, move);
    }
    void Reset() override { velocity_ = {}; }

  protected:
    // Set here and not just in the initialiser because Meters needs the owner's scale.
    void SetDefaults() override { entityDistMax_ = Meters(5.0f); }

  private:
    // Returns true when it has filled the aim and speed, including a speed of 0 for standing
    // still. False means that nothing has to be avoided or the query gave no usable answer, and
    // Goto then heads straight for the target.
    bool Avoid(const CEntity& entity, const CPointWrapper& target, float maxSpeed, CPointWrapper* aim,
               float* speed) {
        const CWorld* world = entity.world;
        if (!world || !(entityDistMax_ > 0.0f)) return false;
        const float dx = target.position.x - entity.position.x, dz = target.position.z - entity.position.z;
        const float distance = std::sqrt(dx * dx + dz * dz);
        const float desired = std::min(Owner()->Speed(), maxSpeed);
        // Distance is a divisor further down, so a target on the spot ends here. NaN fails these
        // tests too.
        if (!(distance > 1.0e-4f) || !(desired > 0.0f)) return false;
        // Made when first needed and then kept. After a failed set-up the pointer goes back to
        // null, so the next call tries again.
        if (!query_) {
            query_ = dtAllocObstacleAvoidanceQuery();
            if (!query_ || !query_->init(kMaxCircles, 0)) {
                dtFreeObstacleAvoidanceQuery(query_);
                query_ = nullptr;
                return false;
            }
        }
        // Drops the circles of the last call; without this they would pile up and the entity would
        // avoid places where others stood before.
        query_->reset();
        // Passed as both velocities of each circle, so neighbours are taken as standing still.
        const float zero[3] = {0.0f, 0.0f, 0.0f};
        int32_t circles = 0;
        for (const CEntity* other : world->Entities()) {
            if (!other || other == &entity || circles >= kMaxCircles) continue;
            if (settings_.ignore && settings_.ignore(&entity, other)) continue;
            const float ox = other->position.x - entity.position.x,
                        oz = other->position.z - entity.position.z;
            if (ox * ox + oz * oz > entityDistMax_ * entityDistMax_) continue;
            const float width = EntityWidthOf(other);
            // The neighbour's height is replaced by the entity's own, which keeps the query flat.
            const float at[3] = {other->position.x, entity.position.y, other->position.z};
            // A width of 1.2 and an extra gap of 0.1 give a radius of 0.7. An entity without a
            // width counts as one metre wide.
            query_->addCircle(at, (width > 0.0f ? width * 0.5f : 0.5f * Owner()->OneMeter()) + extraGap_,
                              zero, zero);
            ++circles;
        }
        if (circles == 0) return false;
        dtObstacleAvoidanceParams params;
        params.velBias = 0.4f;
        params.weightDesVel = 2.0f * settings_.firstWeight;
        params.weightCurVel = 0.75f;
        params.weightSide = 0.75f * settings_.secondWeight;
        params.weightToi = 2.5f;
        params.horizTime = 2.5f;
        params.gridSize = 33;
        params.adaptiveDivs = 7;
        params.adaptiveRings = 2;
        params.adaptiveDepth = 5;
        const float pos[3] = {entity.position.x, entity.position.y, entity.position.z};
        // Full desired speed toward the target: an offset of 3 and 4 is 5 long, so at speed 2 the
        // velocity is 1.2 and 1.6.
        const float dvel[3] = {dx / distance * desired, 0.0f, dz / distance * desired};
        // The velocity chosen last time goes in as the current one, so weightCurVel holds back
        // sudden changes from step to step.
        const float vel[3] = {velocity_.x, 0.0f, velocity_.z};
        float nvel[3] = {0.0f, 0.0f, 0.0f};
        const float width = EntityWidthOf(&entity);
        query_->sampleVelocityAdaptive(pos, width > 0.0f ? width * 0.5f : 0.5f * Owner()->OneMeter(), desired,
                                       vel, dvel, nvel, &params);
        const float chosen = std::sqrt(nvel[0] * nvel[0] + nvel[2] * nvel[2]);
        if (!std::isfinite(chosen)) return false;
        velocity_ = {nvel[0], 0.0f, nvel[2]};
        if (!(chosen > 1.0e-4f)) {
            // Every way is closed for now: stand, facing the target.
            *aim = target;
            *speed = 0.0f;
            return true;
        }
        // The aim lies the chosen way as far off as the target: the chosen speed is handed on as the
        // speed, so a slower way does not also bring the aim nearer. The steering's "on the point" tests
        // then see the distance still to go, not a fraction of it.
        const float ahead = distance / chosen;
        aim->position = {entity.position.x + nvel[0] * ahead, target.position.y,
                         entity.position.z + nvel[2] * ahead, 1.0f};
        *speed = chosen;
        return true;
    }

    CGapAvoidanceSettings settings_;
    dtObstacleAvoidanceQuery* query_ = nullptr;
    CVec3 velocity_;
    float courtesy_ = 0, continuousSpeed_ = 0, minSpeed_ = 0, maxAngularSpeed_ = 0, queueingDelay_ = 0,
          pushingDelay_ = 0, stuckDelay_ = 0, maxCollisionTests_ = 0, diagramHalfWidth_ = 0,
          diagramMaxLength_ = 0, diagramRefreshPeriod_ = 0, candidateSpacing_ = 0, extraGap_ = 0,
          entityDistMax_ = 5.0f;
};

class CComputeTargetPoint_Queue final : public IComputeTargetPoint {
  public:
    using IComputeTargetPoint::IComputeTargetPoint;
    bool ComputeTargetPoint(const CPointWrapper& in, CPointWrapper& out) override {
        out = in;
        return true;
    }
};

}  // namespace

// Tries the near nodes in the order NodesNear gives them and takes the first that can be walked to
// in a straight line. Failing that it takes the first usable near node, then the node under the
// point. On false the id is left as it was, and RunSearch relies on that to tell which end failed.
bool FindNearestReachableNode(const CHierarchicalGraph& graph, const Vec4& point, float radius,
                              uint32_t* id) {
    CHierarchicalGraph::CNodeRef near[8];
    const CMeshVec at = ToMesh(point);
    const int32_t count = graph.NodesNear(at, radius, near, 8);
    const CAiMeshData* mesh = graph.MeshData();
    const bool useMesh = mesh && mesh->Loaded();
    const CPathNode* fallback = nullptr;
    for (int32_t i = 0; i < count; ++i) {
        const CPathNode* node = near[i].node;
        if (!node || PathNodeKey(node->id) == 0) continue;
        // Remembered so that a point cut off from its near nodes, such as one just off the mesh,
        // still gets a node.
        if (!fallback) fallback = node;
        float t = 0.0f;
        // Without a loaded mesh there is nothing to test against, and the first usable node is
        // taken.
        if (!useMesh || mesh->TestSegment(at, CMeshVec{node->x, node->y, node->z}, &t)) {
            *id = node->id;
            return true;
        }
    }
    // Reached without a fallback only when the radius held no usable node.
    if (!fallback) fallback = graph.NodeUnder(at);
    if (!fallback) return false;
    *id = fallback->id;
    return true;
}

namespace {

class CFindNodesFromPositions_NearestReachable final : public IFindNodesFromPositions {
  public:
    using IFindNodesFromPositions::IFindNodesFromPositions;
    bool FindNodes(const CPointWrapper& start, const CPointWrapper& goal, const CHpfSearchContext& context,
                   int32_t option, uint32_t& startNode, uint32_t& goalNode) override {
        (void)option;
        if (!context.graph) return false;
        // A start node already given is kept. The start is settled before the goal, so after a
        // failure an unset start id means that the start was at fault.
        if (startNode == CHpfPathNode::kNoId &&
            !FindNearestReachableNode(*context.graph, start.position, context.searchRadius, &startNode))
            return false;
        return FindNearestReachableNode(*context.graph, goal.position, context.searchRadius, &goalNode);
    }
};

template <class T>
void* NewDefault(const CFactoryArgs& args) {
    // The cast to CHpfModifier comes before the pointer turns into void*, because MakeModule casts
    // it back to that same type; another type here could give a wrong address. The nothrow new
    // returns null when memory is out, which MakeModule reports.
    return static_cast<CHpfModifier*>(new (std::nothrow) T(static_cast<CHierarchicalPathFinder*>(args.owner),
                                                           args.name ? args.name : "default"));
}
// Same order as kKinds, since DefaultClass pairs the two tables by index.
const ClassFactory kDefaultFactories[kHpfModuleKindCount] = {
    &NewDefault<CRefineGoal_Trivial>,
    &NewDefault<CDetectGoalReached_Distance2D5>,
    &NewDefault<CDetectGoalChanged_Distance3D>,
    &NewDefault<CDetectAccident_PredictMove>,
    &NewDefault<CSelectPathNodeCandidate_NextPathNode>,
    &NewDefault<CDetectPathNodeReached_Distance2D5>,
    &NewDefault<CCanGo_AiMesh>,
    &NewDefault<CSteering_SimpleBiped>,
    &NewDefault<CGoto_GapDynamicAvoidance_v2>,
    &NewDefault<CComputeTargetPoint_Queue>,
    &NewDefault<CFindNodesFromPositions_NearestReachable>,
};
CMetaClass s_defaultClasses[kHpfModuleKindCount];
bool s_defaultsMade = false;

// Fills the whole table at the first call, whether that comes from registration or from
// MakeModule. The entries are static, so the pointers stay valid for modules that keep one. The
// kind is not checked and must be in range.
const CMetaClass* DefaultClass(int32_t kind) {
    if (!s_defaultsMade) {
        for (int32_t i = 0; i < kHpfModuleKindCount; ++i)
            s_defaultClasses[i] =
                CMetaClass(kKinds[i].classKind, kKinds[i].defaultClass, kDefaultFactories[i], nullptr);
        s_defaultsMade = true;
    }
    return &s_defaultClasses[kind];
}

}  // namespace

// ---- Names ----------------------------------------------------------------------------------------------

const char* PathStateName(int32_t state) {
    switch (state) {
        case PATH_IN_CONSTRUCTION:
            return "PATH_IN_CONSTRUCTION";
        case PATH_FOUND:
            return "PATH_FOUND";
        case PATH_NOT_FOUND:
            return "PATH_NOT_FOUND";
        default:
            return "?";
    }
}

const char* HpfInterfaceName(EHpfModuleKind kind) {
    const auto i = static_cast<int32_t>(kind);
    return i >= 0 && i < kHpfModuleKindCount ? kKinds[i].interfaceName : "";
}
EClassKind HpfClassKind(EHpfModuleKind kind) {
    const auto i = static_cast<int32_t>(kind);
    // An unknown kind gets kRefineGoal, which a caller cannot tell from the real answer for that
    // kind.
    return i >= 0 && i < kHpfModuleKindCount ? kKinds[i].classKind : EClassKind::kRefineGoal;
}
const char* HpfDefaultClassName(EHpfModuleKind kind) {
    const auto i = static_cast<int32_t>(kind);
    return i >= 0 && i < kHpfModuleKindCount ? kKinds[i].defaultClass : "";
}

void RegisterHpfDefaultModules() {
    // Makes the defaults findable by name in parameters. The cast is allowed because the entries
    // themselves are not const; DefaultClass merely returns them as such.
    for (int32_t i = 0; i < kHpfModuleKindCount; ++i)
        ClassRegistry(kKinds[i].classKind).Register(const_cast<CMetaClass*>(DefaultClass(i)));
}

// ---- Path objects and costs -----------------------------------------------------------------------------

bool CHierarchicalPathObject::LinkQueryA(const CEntity* entity, uint32_t fromId, uint32_t toId) const {
    (void)entity;
    (void)fromId;
    (void)toId;
    // True means the link is open. EdgeRefuses takes false as closed, which stops the choice of
    // later nodes and the accident check.
    return true;
}

bool CHierarchicalPathObject::GetEntryPoint(const CEntity* entity, CVec3& position, bool& hasRadius,
                                            float& radius) const {
    (void)entity;
    (void)position;
    // The radius outputs are set even though the answer is no, so a caller that reads them finds
    // no stale values; the position is left alone.
    hasRadius = false;
    radius = 0.0f;
    return false;
}

bool CHierarchicalPathObject::LinkCost(const CEntity* entity, uint32_t fromId, uint32_t toId,
                                       float& cost) const {
    (void)entity;
    (void)fromId;
    (void)toId;
    (void)cost;
    // The cost stays as the constraint set it. An override may change it, or return false to keep
    // the search off the link.
    return true;
}

bool CHierarchicalPathObject::LetsThrough(CHierarchicalPathFinder& finder, bool& replan) {
    (void)finder;
    // The path finder searches again only when both the return value and this flag are true, so
    // the base object never causes a new search.
    replan = false;
    return false;
}

int32_t CHierarchicalPathObject::Traverse(CHierarchicalPathFinder& finder, const CVec3& nextPoint,
                                          CVec3& target, CHpfMove& turn) {
    (void)finder;
    (void)turn;
    // The base object does not carry anyone: it reports the crossing as over at once, and
    // following goes on after the link.
    target = nextPoint;
    return kTraverseDone;
}

bool CConstraint::GetVertexCost(const CEntity* asking, const CPathNode& from, const CPathNode& to,
                                float& cost) const {
    // Edge cost falls back on vertex cost and that on segment cost, so a constraint that defines
    // the segment cost alone answers all three.
    return GetSegmentCost(asking, CVec3{from.x, from.y, from.z}, CVec3{to.x, to.y, to.z}, cost);
}

bool CConstraint::GetEdgeCost(const CEntity* asking, const CPathEdge& edge, const CHierarchicalGraph& graph,
                              float& cost) const {
    const CPathNode* from = graph.FindNode(edge.from);
    const CPathNode* to = graph.FindNode(edge.to);
    // An edge with an end that is not in this graph is refused and not priced.
    if (!from || !to) return false;
    return GetVertexCost(asking, *from, *to, cost);
}

bool CConstraintShortestPath::GetSegmentCost(const CEntity* asking, const CVec3& from, const CVec3& to,
                                             float& cost) const {
    (void)asking;
    // The cost passed in is a factor and has to be set beforehand: 2 on the way in and a length of
    // 5 give 10.
    cost *= Distance3(from, to);
    // A length or factor that overflows would spoil the sums of the search, so it counts as a
    // refusal.
    return std::isfinite(cost);
}

// ---- Modules --------------------------------------------------------------------------------------------

CHpfModifier::CHpfModifier(CHierarchicalPathFinder* owner, const char* name) : owner_(owner) {
    const char* text = name ? name : "";
    const size_t length = std::strlen(text);
    // The module keeps its own copy, so the caller's string may go away. Null becomes an empty
    // name, and the extra byte holds the terminator.
    name_ = static_cast<char*>(Allocate(length + 1));
    if (name_) std::memcpy(name_, text, length + 1);
}

CHpfModifier::~CHpfModifier() {
    Free(name_);
}

bool CHpfModifier::ReadParameter(const CWorldDefinition& leaf) {
    // Last stop for a tag no derived class knew. Tags that begin with an underscore pass unread;
    // any other makes Initialize fail, so a misspelt parameter shows up and is not silently lost.
    return BeginsWithUnderscore(leaf);
}

bool CHpfModifier::Initialize(const CWorldDefinition* parameters) {
    // Runs before the parameters are read, so that a leaf overrides its default and a module
    // without parameters still has usable values.
    SetDefaults();
    if (!parameters) return true;
    for (size_t i = 0; i < parameters->ChildCount(); ++i) {
        const CWorldDefinition& leaf = *parameters->Child(i);
        // Already used by MakeModules to choose the class; passed on, it would be refused as an
        // unknown parameter.
        if (strcasecmp(leaf.Tag().c_str(), "Class") == 0) continue;
        if (!ReadParameter(leaf)) {
            HPF_ERROR("AI path finder: the module %s refuses the parameter %s\n", Name(), leaf.Tag().c_str());
            return false;
        }
    }
    return true;
}

float CHpfModifier::Meters(float metres) const {
    // With 100 units to the metre, 5 becomes 500. A module without an owner keeps the number.
    return metres * (owner_ ? owner_->OneMeter() : 1.0f);
}

bool CHpfModifier::ReadFloat(const CWorldDefinition& leaf, float* out) {
    const char* text = leaf.Text().c_str();
    char* end = nullptr;
    const float v = std::strtof(text, &end);
    // Refuses text without a number, text after the number such as "5m", and infinity or NaN,
    // which strtof accepts. The output is written on success only.
    if (end == text || *end != '\0' || !std::isfinite(v)) return false;
    *out = v;
    return true;
}

bool CHpfModifier::ReadInt(const CWorldDefinition& leaf, int32_t* out) {
    const char* text = leaf.Text().c_str();
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    // The range is tested before the cast because long is wider than 32 bits on some platforms,
    // where a large number would otherwise be cut silently.
    if (end == text || *end != '\0' || v < INT32_MIN || v > INT32_MAX) return false;
    *out = static_cast<int32_t>(v);
    return true;
}

// ---- The path finder ------------------------------------------------------------------------------------

CHierarchicalPathFinder::CHierarchicalPathFinder(CBrain* owner) {
    brain = owner;
    // One list per module kind; the modules themselves come with Initialize, and Step refuses to
    // run until then.
    modules_.resize(kHpfModuleKindCount);
}

CHierarchicalPathFinder::~CHierarchicalPathFinder() {
    // A path object that moves the entity must not keep it as its user once the entity's path finder is
    // gone (the path objects outlive every path finder).
    ReleaseTraversed();
    DestroyModules();
}

void CHierarchicalPathFinder::DestroyModules() {
    for (CModuleList& list : modules_) {
        for (CHpfModifier* m : list.instances)
            delete m;
        list.instances.clear();
        // An index of -1 makes the Active getters return null until modules are made again.
        list.active = -1;
    }
}

// Just tells known tags from unknown ones and stores nothing; Initialize and MakeModules read the
// values they need themselves.
bool CHierarchicalPathFinder::ReadParameter(const CWorldDefinition& leaf) {
    static const char* const kKnown[] = {"DataMode",
                                         "MaxEdgeLength",
                                         "Database",
                                         "FlatDataModeSearchRadius",
                                         "PathObjectsGetCostCanBlock",
                                         "ConstraintsGetCostCanBlock",
                                         "CpuPrudence",
                                         "AvoidCpuPeaks",
                                         "SearchNodeUIDFromPositionContextSize",
                                         "SearchNodeUIDFromPositionMaxTypeCheckedCandidates",
                                         "SolverBufferLength"};
    const char* tag = leaf.Tag().c_str();
    for (const char* key : kKnown)
        if (strcasecmp(tag, key) == 0) return true;
    // Ten characters are the length of "Modifiers_", so the list of any kind passes whatever
    // follows the prefix.
    if (strncasecmp(tag, "Modifiers_", 10) == 0) return true;
    return BeginsWithUnderscore(leaf);
}

CEntity* CHierarchicalPathFinder::Entity() const {
    return brain ? brain->entity : nullptr;
}

CWorld* CHierarchicalPathFinder::World() const {
    const CEntity* e = Entity();
    return e ? e->world : nullptr;
}

float CHierarchicalPathFinder::OneMeter() const {
    const CWorld* w = World();
    // Without a created world lengths are taken as metres. Initialize multiplies by this once and
    // keeps the results, so a world created later does not rescale them.
    return w && w->Created() ? w->OneMeter() : 1.0f;
}

double CHierarchicalPathFinder::Now() const {
    const CWorld* w = World();
    return w ? w->Time() : 0.0;
}

void CHierarchicalPathFinder::SetArrivalRadius(float radius) {
    arrival_[0] = radius;
    // The wider radius for leaving follows the inner one: 0.5 gives 1.0.
    arrival_[1] = 2.0f * radius;
}

void CHierarchicalPathFinder::SetMaxExpansions(int32_t count) {
    // Requests below the minimum are raised to it. The current batch is then cut to the new limit,
    // as it may have grown past it.
    maxExpansions_ = std::max(kMinExpansions, count);
    batch_ = std::min(batch_, maxExpansions_);
}

// Returns a module the caller owns, or null after a failure. The name is looked up in the registry
// of the module's own kind, so a class of another kind is not taken by mistake.
CHpfModifier* CHierarchicalPathFinder::MakeModule(EHpfModuleKind kind, const char* className,
                                                  const char* instanceName, const CWorldDefinition* node) {
    const int32_t k = static_cast<int32_t>(kind);
    const CMetaClass* meta = ClassRegistry(kKinds[k].classKind).Find(className);
    if (!meta) {
        HPF_ERROR("AI path finder: the %s module %s names the unknown class \"%s\"\n",
                  kKinds[k].interfaceName, instanceName, className ? className : "");
        return nullptr;
    }
    if (!meta->factory) {
        // A class the game has not built yet: its kind runs the middleware's default, said once per class.
        // The parameters are the missing class's, which the default does not know: it runs on its own.
        if (!meta->reportedNoFactory) {
            meta->reportedNoFactory = true;
            HPF_MESSAGE(
                "AI path finder: no factory makes the %s class %s, so its modules run %s without their "
                "parameters\n",
                kKinds[k].interfaceName, meta->name, kKinds[k].defaultClass);
        }
        meta = DefaultClass(k);
        node = nullptr;
    }
    CFactoryArgs args;
    args.owner = this;
    args.name = instanceName;
    auto* module = static_cast<CHpfModifier*>(meta->factory(args));
    if (!module) {
        HPF_ERROR("AI path finder: the %s module %s of class %s could not be made\n", kKinds[k].interfaceName,
                  instanceName, meta->name);
        return nullptr;
    }
    // A factory that has set its own class keeps it; otherwise the class used to make the module
    // is noted.
    if (!module->metaClass) module->metaClass = meta;
    // Initialize names the refused parameter in the log itself, so nothing more is said here.
    if (!module->Initialize(node)) {
        delete module;
        return nullptr;
    }
    return module;
}

bool CHierarchicalPathFinder::MakeModules(const CWorldDefinition& parameters) {
    for (int32_t k = 0; k < kHpfModuleKindCount; ++k) {
        CModuleList& list = modules_[static_cast<size_t>(k)];
        const std::string listName = std::string("Modifiers_") + kKinds[k].interfaceName;
        const CWorldDefinition* node = parameters.FindChild(listName);
        const auto kind = static_cast<EHpfModuleKind>(k);
        // A kind that the parameters leave out gets a single instance of its default class, so
        // each list has an active module when this method succeeds.
        if (!node) {
            CHpfModifier* module = MakeModule(kind, kKinds[k].defaultClass, "default", nullptr);
            if (!module) return false;
            list.instances.push_back(module);
            list.active = 0;
            continue;
        }
        const CWorldDefinition* chosen = nullptr;
        for (size_t i = 0; i < node->ChildCount(); ++i) {
            const CWorldDefinition& child = *node->Child(i);
            if (strcasecmp(child.Tag().c_str(), "default") == 0) {
                // The leaf "default" makes no module: its text names the instance to activate.
                // When there are several, the first one counts.
                if (!chosen) chosen = &child;
                continue;
            }
            const CWorldDefinition* classLeaf = child.FindChild("Class");
            const char* className = classLeaf ? classLeaf->Text().c_str() : "";
            CHpfModifier* module = MakeModule(kind, className, child.Name().c_str(), &child);
            // Modules made so far stay in their lists; Initialize destroys them after a failure.
            if (!module) return false;
            list.instances.push_back(module);
        }
        if (list.instances.empty()) {
            HPF_ERROR("AI path finder: the list %s holds no module\n", listName.c_str());
            return false;
        }
        // The first instance is active unless the default names another. With instances "walk" and
        // "run" and the default "run", the index becomes 1; a name that matches none leaves it at
        // 0.
        list.active = 0;
        if (chosen)
            for (size_t i = 0; i < list.instances.size(); ++i)
                if (strcasecmp(list.instances[i]->Name(), chosen->Text().c_str()) == 0) {
                    list.active = static_cast<int32_t>(i);
                    break;
                }
    }
    return true;
}

bool CHierarchicalPathFinder::Initialize(const CWorldDefinition& parameters) {
    // Allows a second call: old modules and the old path go before new ones are made, and nothing
    // is left of the earlier parameters.
    DestroyModules();
    ClearPathAndSearch();
    context_ = CHpfSearchContext();
    maxEdgeLength_ = 10.0f * OneMeter();
    if (const CWorldDefinition* edge = parameters.FindChild("MaxEdgeLength")) {
        char* end = nullptr;
        const float v = std::strtof(edge->Text().c_str(), &end);
        // The whole text must be one finite number above zero, so "10m", "0" and an empty text all
        // fail the set-up.
        if (end == edge->Text().c_str() || *end != '\0' || !std::isfinite(v) || v <= 0.0f) {
            HPF_ERROR("AI path finder %s: MaxEdgeLength \"%s\" is not a positive number\n",
                      parameters.Name().c_str(), edge->Text().c_str());
            return false;
        }
        maxEdgeLength_ = v * OneMeter();
    }
    if (const CWorldDefinition* radius = parameters.FindChild("FlatDataModeSearchRadius")) {
        char* end = nullptr;
        const float v = std::strtof(radius->Text().c_str(), &end);
        if (end == radius->Text().c_str() || *end != '\0' || !std::isfinite(v) || v <= 0.0f) {
            HPF_ERROR("AI path finder %s: FlatDataModeSearchRadius \"%s\" is not a positive number\n",
                      parameters.Name().c_str(), radius->Text().c_str());
            return false;
        }
        context_.searchRadius = v * OneMeter();
    }
    if (!MakeModules(parameters)) {
        // Ends with a complete set of modules or with none; Step depends on this when it tests for
        // just one of them.
        DestroyModules();
        HPF_ERROR("AI path finder %s: its modules could not be made\n", parameters.Name().c_str());
        return false;
    }
    return true;
}

void CHierarchicalPathFinder::ClearPathAndSearch() {
    path_.clear();
    current_ = -1;
    searchState_ = ESearchState::kIdle;
    searchError_ = ESearchError::kNone;
    records_.clear();
    open_.clear();
    slots_.clear();
    startNode_ = goalNode_ = CHpfPathNode::kNoId;
    // Without a search goal the next UpdatePath starts a search, however near the new goal lies to
    // the old one.
    hasSearchGoal_ = 0;
    move_ = CHpfMove();
    goalReached_ = accident_ = newPath_ = overBudget_ = replanForced_ = endShortOfGoal_ = 0;
    // An edge counts as open until a step has looked at it.
    edgeLetThrough_ = 1;
    objectTarget_ = 0;
    ReleaseTraversed();
    // Times far in the past make the periodic checks due at the first chance.
    lastAccidentCheck_ = lastCandidates_ = lastShortCheck_ = -1.0e30;
    searchExpansions_ = stepExpansions_ = sinceCheck_ = 0;
    batch_ = kMinExpansions;
}

// Keeps the modules but clears what they remember, such as latches and velocities, so the entity
// can begin anew without another Initialize.
void CHierarchicalPathFinder::Reset() {
    for (CModuleList& list : modules_)
        for (CHpfModifier* m : list.instances)
            m->Reset();
    ClearPathAndSearch();
    pathState_ = PATH_NOT_FOUND;
}

int32_t CHierarchicalPathFinder::ModuleCount(EHpfModuleKind kind) const {
    const auto k = static_cast<size_t>(kind);
    return k < modules_.size() ? static_cast<int32_t>(modules_[k].instances.size()) : 0;
}

CHpfModifier* CHierarchicalPathFinder::Module(EHpfModuleKind kind, int32_t index) const {
    const auto k = static_cast<size_t>(kind);
    // Covers the active index -1, on which ActiveModule relies for its null.
    if (k >= modules_.size() || index < 0 || index >= static_cast<int32_t>(modules_[k].instances.size()))
        return nullptr;
    return modules_[k].instances[static_cast<size_t>(index)];
}

CHpfModifier* CHierarchicalPathFinder::ActiveModule(EHpfModuleKind kind) const {
    const auto k = static_cast<size_t>(kind);
    return k < modules_.size() ? Module(kind, modules_[k].active) : nullptr;
}

// This getter and those below cast without a check. That holds because MakeModules fills each list
// from the registry of its own kind; a module put into another list would be called through the
// wrong interface.
IRefineGoal* CHierarchicalPathFinder::ActiveRefineGoal() const {
    return static_cast<IRefineGoal*>(ActiveModule(EHpfModuleKind::kRefineGoal));
}
IDetectGoalReached* CHierarchicalPathFinder::ActiveDetectGoalReached() const {
    return static_cast<IDetectGoalReached*>(ActiveModule(EHpfModuleKind::kDetectGoalReached));
}
IDetectGoalChanged* CHierarchicalPathFinder::ActiveDetectGoalChanged() const {
    return static_cast<IDetectGoalChanged*>(ActiveModule(EHpfModuleKind::kDetectGoalChanged));
}
IDetectAccident* CHierarchicalPathFinder::ActiveDetectAccident() const {
    return static_cast<IDetectAccident*>(ActiveModule(EHpfModuleKind::kDetectAccident));
}
ISelectPathNodeCandidate* CHierarchicalPathFinder::ActiveSelectPathNodeCandidate() const {
    return static_cast<ISelectPathNodeCandidate*>(ActiveModule(EHpfModuleKind::kSelectPathNodeCandidate));
}
IDetectPathNodeReached* CHierarchicalPathFinder::ActiveDetectPathNodeReached() const {
    return static_cast<IDetectPathNodeReached*>(ActiveModule(EHpfModuleKind::kDetectPathNodeReached));
}
ICanGo* CHierarchicalPathFinder::ActiveCanGo() const {
    return static_cast<ICanGo*>(ActiveModule(EHpfModuleKind::kCanGo));
}
ISteering* CHierarchicalPathFinder::ActiveSteering() const {
    return static_cast<ISteering*>(ActiveModule(EHpfModuleKind::kSteering));
}
IGoto* CHierarchicalPathFinder::ActiveGoto() const {
    return static_cast<IGoto*>(ActiveModule(EHpfModuleKind::kGoto));
}
IComputeTargetPoint* CHierarchicalPathFinder::ActiveComputeTargetPoint() const {
    return static_cast<IComputeTargetPoint*>(ActiveModule(EHpfModuleKind::kComputeTargetPoint));
}
IFindNodesFromPositions* CHierarchicalPathFinder::ActiveFindNodesFromPositions() const {
    return static_cast<IFindNodesFromPositions*>(ActiveModule(EHpfModuleKind::kFindNodesFromPositions));
}

const CHpfPathNode* CHierarchicalPathFinder::CurrentNode() const {
    return HasTargetNode() ? &path_[static_cast<size_t>(current_)] : nullptr;
}

CVec3 CHierarchicalPathFinder::TargetNodePosition() const {
    return HasTargetNode() ? path_[static_cast<size_t>(current_)].position : CVec3{};
}

bool CHierarchicalPathFinder::EdgeRefuses(int32_t index) const {
    // An edge is named by the node at its far end: index 2 is the link from node 1 to node 2, and
    // index 0 has no link before it. LayOutPath stores the path object on that same far node.
    if (index <= 0 || index >= static_cast<int32_t>(path_.size())) return false;
    const CHpfPathNode& node = path_[static_cast<size_t>(index)];
    return node.pathObject &&
           !node.pathObject->LinkQueryA(Entity(), path_[static_cast<size_t>(index - 1)].id, node.id);
}

bool CHierarchicalPathFinder::CurrentEdgeLetsThrough() const {
    // With no node to aim at there is no edge that could be closed.
    return !HasTargetNode() || !EdgeRefuses(current_);
}

// Finds the entity-moving object that matters now, on the link leading to the current node or on
// the one after it. The second case has the entity standing at the near end. With such an object
// between nodes 1 and 2, it is found with the current node at 2, or at 1 once the object reaches
// the entity; far is 2 both times.
CHierarchicalPathObject* CHierarchicalPathFinder::CurrentMovingObject(int32_t* far) const {
    const int32_t size = static_cast<int32_t>(path_.size());
    if (current_ < 0 || current_ >= size) return nullptr;
    if (current_ > 0) {
        CHierarchicalPathObject* object = path_[static_cast<size_t>(current_)].pathObject;
        if (object && object->MovesEntities()) {
            if (far) *far = current_;
            return object;
        }
    }
    if (current_ + 1 < size) {
        CHierarchicalPathObject* object = path_[static_cast<size_t>(current_) + 1].pathObject;
        // An object that already has the entity stays the answer even when it no longer reports it
        // within reach; otherwise a crossing could break off halfway.
        if (object && object->MovesEntities() && (object == traversed_ || object->Reaches(Entity()))) {
            if (far) *far = current_ + 1;
            return object;
        }
    }
    return nullptr;
}

void CHierarchicalPathFinder::ReleaseTraversed() {
    if (!traversed_) return;
    CHierarchicalPathObject* left = traversed_;
    // Cleared before the call, so if ReleaseEntity leads back here the object is not released
    // twice.
    traversed_ = nullptr;
    left->ReleaseEntity(Entity());
}

// True means the object has decided this step's move and ordinary following must stay out of it.
// False means there is no object or the crossing has just ended, and ComputeMove goes on.
bool CHierarchicalPathFinder::TraverseCurrentObject(const CPointWrapper& here) {
    (void)here;
    int32_t far = -1;
    CHierarchicalPathObject* object = CurrentMovingObject(&far);
    // Also covers the case where no object is found, so an entity that has left a link does not
    // stay on as its user.
    if (object != traversed_) ReleaseTraversed();
    if (!object) return false;
    traversed_ = object;
    // The object has the entity: it is on the object's link, heading for its far end.
    current_ = far;
    bool replan = false;
    if (object->LetsThrough(*this, replan) && replan) ForceReplan();
    // Beyond the link: the node after its far end (the far end itself when the path ends there).
    const size_t after =
        static_cast<size_t>(far) + 1 < path_.size() ? static_cast<size_t>(far) + 1 : static_cast<size_t>(far);
    const CVec3 nextPoint = path_[after].position;
    CVec3 target;
    CHpfMove turn;
    switch (object->Traverse(*this, nextPoint, target, turn)) {
        // ReleaseEntity is not called here, since the object itself has declared the crossing
        // finished.
        case CHierarchicalPathObject::kTraverseDone:
            // Over: the far end of the link is behind; the path goes on from the next node.
            traversed_ = nullptr;
            current_ = static_cast<int32_t>(after);
            return false;
        // The object supplies a point and the active goto module still works out the move, so
        // avoidance and steering apply as on foot.
        case CHierarchicalPathObject::kTraverseGoto:
            objectTarget_ = 1;
            moveTarget_ = CPointWrapper(ToVec4(target));
            ActiveGoto()->Goto(moveTarget_, move_);
            return true;
        default:
            objectTarget_ = 1;
            // The object's own move is taken whole, its computed flag included, so Step reports a
            // move only if the object set that flag.
            move_ = turn;
            return true;
    }
}

float CHierarchicalPathFinder::GetRemainingPathLength() const {
    // A length of -1 means no complete path; 0 remains a real answer for an entity on its last
    // node.
    if (pathState_ != PATH_FOUND || !HasTargetNode()) return -1.0f;
    const CEntity* e = Entity();
    if (!e) return -1.0f;
    // Starts at the entity and the node it heads for, so nodes already passed do not count: 4 to
    // the current node and 6 on to the last give 10.
    float length = Distance3(e->position, path_[static_cast<size_t>(current_)].position);
    for (size_t i = static_cast<size_t>(current_) + 1; i < path_.size(); ++i)
        length += Distance3(path_[i - 1].position, path_[i].position);
    return length;
}

bool CHierarchicalPathFinder::Update(const CVec3& goal) {
    return Step(CPointWrapper(ToVec4(goal)));
}

bool CHierarchicalPathFinder::Step(const CPointWrapper& goal) {
    // Results of the last step go first, so that an early return cannot leave an old move in
    // place.
    move_ = CHpfMove();
    newPath_ = 0;
    objectTarget_ = 0;
    stepExpansions_ = 0;
    CEntity* entity = Entity();
    // Testing one module is enough, as Initialize makes one of each kind or keeps none. The code
    // below uses the others without a test.
    if (!entity || modules_.empty() || !ActiveRefineGoal()) {
        pathState_ = PATH_NOT_FOUND;
        return false;
    }
    // 1. New path data: whatever was searched on the old one is dropped.
    const CHierarchicalGraph* graph = EntityGraph();
    // The revision catches a graph reloaded in place, where the pointer alone would look
    // unchanged.
    const uint32_t revision = graph ? graph->Revision() : 0;
    if (graph != searchedGraph_ || revision != searchedRevision_) {
        if (searchedGraph_ || !path_.empty() || searchState_ != ESearchState::kIdle) {
            const uint8_t keepReplan = replanForced_;
            path_.clear();
            current_ = -1;
            records_.clear();
            open_.clear();
            slots_.clear();
            searchState_ = hasSearchGoal_ ? ESearchState::kCancelled : ESearchState::kIdle;
            // With a goal set, a new search on the new data is due. UpdatePath starts it in this
            // same step unless the goal turns out to be reached.
            replanForced_ = keepReplan || hasSearchGoal_;
        }
        searchedGraph_ = graph;
        searchedRevision_ = revision;
    }
    // 2. The goal.
    rawGoal_ = goal;
    // A refusal leaves the entity with its raw goal and not without one.
    if (!ActiveRefineGoal()->RefineGoal(rawGoal_, refinedGoal_)) refinedGoal_ = rawGoal_;
    // 3. Reached?
    const CPointWrapper here(ToVec4(entity->position));
    goalReached_ = ActiveDetectGoalReached()->DetectGoalReached(here, refinedGoal_) ? 1 : 0;
    if (goalReached_) {
        // An entity that stops on a path object's link leaves it to the others.
        ReleaseTraversed();
        // Returned without a move: true from Step means that the goal is reached or that a move
        // was computed.
        return true;
    }
    // 4. Accidents, every period (twice as long while following paths is over budget).
    CTimeManager* tm = World() ? &World()->TimeManager() : nullptr;
    CTimeManager::CTask* follow = tm ? tm->FindTask(kFollowPathTask) : nullptr;
    // Without a follow task there is no budget to exceed. Being over it does not stop the
    // following; it only makes the periodic checks rarer.
    overBudget_ = follow && !tm->CanRun(follow, entity) ? 1 : 0;
    if (follow && !overBudget_) tm->Start(follow);
    const double now = Now();
    const double stretch = overBudget_ ? 2.0 : 1.0;
    edgeLetThrough_ = CurrentEdgeLetsThrough() ? 1 : 0;
    // No check while a path object closes the edge ahead, so waiting there does not count as an
    // accident. The small tolerance keeps rounding in the time from putting a due check off by a
    // frame.
    if (edgeLetThrough_ && now - lastAccidentCheck_ >= accidentPeriod_ * stretch - 1.0e-9) {
        lastAccidentCheck_ = now;
        accident_ = ActiveDetectAccident()->DetectAccident() ? 1 : 0;
    }
    // A path that ends short of its goal stands there; every accident period it looks again whether the
    // goal can be walked to from here (whoever stood on it has gone) and then searches again.
    if (endShortOfGoal_ && pathState_ == PATH_FOUND &&
        now - lastShortCheck_ >= accidentPeriod_ * stretch - 1.0e-9) {
        lastShortCheck_ = now;
        ICanGo* canGo = ActiveCanGo();
        // The test goes to the goal of the last search and not to the path's end, which is the
        // shortened point.
        if (canGo && canGo->CanGo(here, searchGoal_, entity)) replanForced_ = 1;
    }
    // 5. The path.
    UpdatePath();
    bool computed = false;
    // 6. The move.
    if (pathState_ != PATH_NOT_FOUND && !path_.empty()) {
        bool go = true;
        // The path of the last search is still followed while the next one is being built. At its
        // end the entity stands and waits for the new one.
        if (pathState_ == PATH_IN_CONSTRUCTION) {
            const CPointWrapper end(ToVec4(path_.back().position));
            go = !ActiveDetectGoalReached()->DetectGoalReached(here, end);
        }
        if (go) {
            ComputeMove();
            computed = move_.computed != 0;
        }
    }
    // Pairs with the Start above, under the same condition.
    if (follow && !overBudget_) tm->End(follow);
    // 7.
    if (computed && edgeLetThrough_) ActiveDetectAccident()->OnMoveComputed();
    return computed;
}

void CHierarchicalPathFinder::UpdatePath() {
    const bool restart = accident_ || replanForced_;
    // Compared before searchGoal_ is overwritten below; afterwards the two goals would be equal
    // and no change could be seen.
    const bool moved = ActiveDetectGoalChanged()->DetectGoalChanged(searchGoal_, refinedGoal_);
    const bool changed = moved || !hasSearchGoal_;
    if (restart || changed) {
        searchGoal_ = refinedGoal_;
        hasSearchGoal_ = 1;
        // Both requests are used up even if the search fails at once. A failed search is therefore
        // not repeated step after step, but waits for a changed goal, new path data or another
        // request.
        accident_ = 0;
        replanForced_ = 0;
        if (!BeginSearch()) {
            pathState_ = PATH_NOT_FOUND;
            return;
        }
    }
    if (searchState_ == ESearchState::kFindNodes || searchState_ == ESearchState::kStart ||
        searchState_ == ESearchState::kExpanding || searchState_ == ESearchState::kSuspended)
        RunSearch();
    if (searchState_ == ESearchState::kFailed || searchState_ == ESearchState::kCancelled) {
        // A search that cannot end at the goal leaves no path to follow.
        path_.clear();
        current_ = -1;
    }
    switch (searchState_) {
        case ESearchState::kFound:
            pathState_ = PATH_FOUND;
            break;
        case ESearchState::kFailed:
        case ESearchState::kCancelled:
            pathState_ = PATH_NOT_FOUND;
            break;
        // No search is running: without a path the answer is "not found", with one the earlier
        // state stands.
        case ESearchState::kIdle:
            pathState_ = path_.empty() ? PATH_NOT_FOUND : pathState_;
            break;
        default:
            pathState_ = PATH_IN_CONSTRUCTION;
            break;
    }
}

// Does no searching, it just clears the old search and marks the first stage. The old path is left
// in place so that the entity can follow it meanwhile; only a missing or empty graph removes it.
bool CHierarchicalPathFinder::BeginSearch() {
    const CHierarchicalGraph* graph = EntityGraph();
    records_.clear();
    open_.clear();
    slots_.clear();
    searchExpansions_ = 0;
    startNode_ = goalNode_ = CHpfPathNode::kNoId;
    if (!graph || graph->NodeCount() == 0) {
        searchState_ = ESearchState::kFailed;
        searchError_ = ESearchError::kNoGraph;
        path_.clear();
        current_ = -1;
        return false;
    }
    searchState_ = ESearchState::kFindNodes;
    searchError_ = ESearchError::kNone;
    return true;
}

// Finds or makes the search record of a node through a hash table with open addressing. The slots
// hold indices into records_, and these indices stay valid when either table grows, while
// references to records do not.
uint32_t CHierarchicalPathFinder::RecordOf(uint32_t node, bool create) {
    if (slots_.empty()) slots_.assign(1024, CHpfPathNode::kNoId);
    // Keeps the table at most half full, so that probing meets an empty slot and ends. With 1024
    // slots the 513th record (1026 against 1024) doubles it to 2048. Sizes stay powers of two,
    // which the masks require.
    if (create && (records_.size() + 1) * 2 > slots_.size()) {
        TVector<uint32_t> grown(slots_.size() * 2, CHpfPathNode::kNoId);
        const size_t mask = grown.size() - 1;
        for (uint32_t r = 0; r < records_.size(); ++r) {
            // Must be the same formula as the look-up below, or records would no longer be found
            // after the table has grown.
            size_t at = (records_[r].node * 2654435761u) & mask;
            while (grown[at] != CHpfPathNode::kNoId)
                at = (at + 1) & mask;
            grown[at] = r;
        }
        slots_.swap(grown);
    }
    const size_t mask = slots_.size() - 1;
    size_t at = (node * 2654435761u) & mask;
    while (slots_[at] != CHpfPathNode::kNoId) {
        if (records_[slots_[at]].node == node) return slots_[at];
        // A taken slot sends the probe on to the next, and the mask wraps it from the last slot to
        // the first.
        at = (at + 1) & mask;
    }
    if (!create) return CHpfPathNode::kNoId;
    CSearchRecord record;
    record.node = node;
    records_.push_back(record);
    slots_[at] = static_cast<uint32_t>(records_.size() - 1);
    return slots_[at];
}

void CHierarchicalPathFinder::RunSearch() {
    const CHierarchicalGraph* graph = EntityGraph();
    CEntity* entity = Entity();
    if (!graph || !entity) {
        searchState_ = ESearchState::kFailed;
        searchError_ = ESearchError::kNoGraph;
        return;
    }
    CTimeManager* tm = World() ? &World()->TimeManager() : nullptr;
    CTimeManager::CTask* task = tm ? tm->FindTask(kAStarTask) : nullptr;
    if (task && !tm->CanRun(task, entity)) {
        searchState_ = ESearchState::kSuspended;
        return;
    }
    if (task) tm->Start(task);
    if (searchState_ == ESearchState::kFindNodes) {
        context_.graph = graph;
        const CPointWrapper start(ToVec4(entity->position));
        IFindNodesFromPositions* find = ActiveFindNodesFromPositions();
        const bool ok = find && find->FindNodes(start, searchGoal_, context_, 0, startNode_, goalNode_);
        if (!ok || startNode_ == CHpfPathNode::kNoId || goalNode_ == CHpfPathNode::kNoId) {
            searchState_ = ESearchState::kFailed;
            searchError_ =
                startNode_ == CHpfPathNode::kNoId ? ESearchError::kNoStartNode : ESearchError::kNoGoalNode;
            // The task has been started above, so each way out from there has to end it.
            if (task) tm->End(task);
            return;
        }
        searchState_ = ESearchState::kStart;
    }
    if (searchState_ == ESearchState::kStart) {
        const CPathNode* start = graph->FindNode(startNode_);
        if (!start) {
            searchState_ = ESearchState::kFailed;
            searchError_ = ESearchError::kNoStartNode;
            if (task) tm->End(task);
            return;
        }
        const uint32_t r = RecordOf(startNode_, true);
        // No record is added while this reference is in use, so it cannot be left pointing at
        // memory that records_ has given up.
        CSearchRecord& rec = records_[r];
        rec.position = {start->x, start->y, start->z};
        rec.g = 0.0f;
        rec.seen = 1;
        const CPathNode* goal = graph->FindNode(goalNode_);
        if (!goal) {
            searchState_ = ESearchState::kFailed;
            searchError_ = ESearchError::kNoGoalNode;
            if (task) tm->End(task);
            return;
        }
        goalPosition_ = {goal->x, goal->y, goal->z};
        // Nothing has been spent yet, so the estimate is the straight distance to the goal node.
        rec.f = Distance3(rec.position, goalPosition_);
        open_.push_back(r);
        searchState_ = ESearchState::kExpanding;
    }
    searchState_ = ESearchState::kExpanding;
    // Expansions in batches that grow from 10 to the maximum while the slice lasts; the budget is read
    // after every batch.
    for (;;) {
        // ExpandSome can stop before it has used its whole batch, so the work done is taken from
        // the counter and not from the batch size.
        const int32_t before = searchExpansions_;
        const bool over = ExpandSome(batch_);
        stepExpansions_ += searchExpansions_ - before;
        sinceCheck_ += searchExpansions_ - before;
        mostPerCheck_ = std::max(mostPerCheck_, sinceCheck_);
        sinceCheck_ = 0;
        if (over) break;
        // Without a task there is no budget: the loop runs until the search ends, all within this
        // step.
        if (!task) continue;
        tm->End(task);
        if (!tm->CanRun(task, entity)) {
            // Out of budget: the next turn begins with a small batch again. Records and heap stay
            // as they are, and the search goes on from them.
            batch_ = kMinExpansions;
            searchState_ = ESearchState::kSuspended;
            return;
        }
        tm->Start(task);
        // 10, 20, 40 and so on up to the limit: few budget reads in a long slice, yet a quick stop
        // in a short one.
        batch_ = std::min(maxExpansions_, batch_ * 2);
    }
    if (task) tm->End(task);
}

// Runs up to the given number of A* expansions. True means that the search is over, with the path
// laid out or the failure noted; false means that the count is used up and there may be more to
// do.
bool CHierarchicalPathFinder::ExpandSome(int32_t count) {
    const CHierarchicalGraph* graph = EntityGraph();
    const CEntity* entity = Entity();
    const CConstraint& cost = CostEvaluator();
    // The standard heap functions put the greatest element first, so ordering by "worse" brings
    // the cheapest to the front.
    auto worse = [this](uint32_t a, uint32_t b) {
        const CSearchRecord &ra = records_[a], &rb = records_[b];
        if (ra.f != rb.f) return ra.f > rb.f;
        return ra.node > rb.node;  // a fixed order among equals: the same search every run
    };
    for (int32_t done = 0; done < count; ++done) {
        // The cheapest open record that is not closed yet.
        uint32_t r = CHpfPathNode::kNoId;
        while (!open_.empty()) {
            std::pop_heap(open_.begin(), open_.end(), worse);
            const uint32_t top = open_.back();
            open_.pop_back();
            // A node is pushed again when a cheaper way to it turns up. The first copy taken out
            // closes it, and the others are dropped here.
            if (!records_[top].closed) {
                r = top;
                break;
            }
        }
        // The heap has run dry, so every node that could be reached from the start has been
        // expanded without meeting the goal.
        if (r == CHpfPathNode::kNoId) {
            searchState_ = ESearchState::kFailed;
            searchError_ = ESearchError::kNoPath;
            return true;
        }
        records_[r].closed = 1;
        ++searchExpansions_;
        // Tested when the node is taken out and not when it is first seen, because until then a
        // cheaper way to it could still appear.
        if (records_[r].node == goalNode_) {
            searchState_ = ESearchState::kBuildPath;
            LayOutPath(r);
            return true;
        }
        const CPathEdge* edges[64];
        const int32_t n = graph->EdgesFrom(records_[r].node, edges, 64);
        for (int32_t i = 0; i < n; ++i) {
            const CPathNode* to = graph->FindNode(edges[i]->to);
            if (!to) continue;
            const CVec3 at{to->x, to->y, to->z};
            float step = 0.0f;
            // A refused edge is left out of the search. Negative costs are left out as well, since
            // closed nodes are not opened again and a later gain would be missed.
            if (!cost.GetCost(entity, records_[r].position, at, step) || step < 0.0f) continue;
            if (pathObjects_) {
                const CHierarchicalPathObject* object =
                    pathObjects_(records_[r].node, to->id, pathObjectsUser_);
                // The object may raise, lower or refuse the cost set by the constraint. The
                // negated comparison also turns away NaN, which would upset the order of the heap.
                if (object && (!object->LinkCost(entity, records_[r].node, to->id, step) || !(step >= 0.0f)))
                    continue;
            }
            const float g = records_[r].g + step;
            const uint32_t t = RecordOf(to->id, true);
            CSearchRecord& rec = records_[t];  // RecordOf may grow records_: take the reference after it
            // Only a cheaper way replaces a known one: for a node seen at 12, a way of 10 is taken
            // and one of 14 or 12 is ignored.
            if (rec.closed || (rec.seen && g >= rec.g)) continue;
            rec.seen = 1;
            // Index of a record, not the id of a node; LayOutPath walks these back to the start.
            rec.from = r;
            rec.g = g;
            rec.position = at;
            // Cost so far plus the straight distance still to go. The path found is sure to be the
            // cheapest as long as no step costs less than its length; a constraint that prices
            // below length gives that up.
            rec.f = g + Distance3(at, goalPosition_);
            open_.push_back(t);
            std::push_heap(open_.begin(), open_.end(), worse);
        }
    }
    return false;
}

// Tests the straight way to the goal. False means that it can be walked or cannot be tested, and
// the end is left alone; true means that it was cut and the end holds the place to stop.
bool CHierarchicalPathFinder::ShortenLastLeg(const CVec3& from, const CVec3& goal, CVec3* end) {
    ICanGo* canGo = ActiveCanGo();
    const CEntity* entity = Entity();
    if (!canGo || !entity) return false;
    const CPointWrapper a(ToVec4(from)), b(ToVec4(goal));
    if (canGo->CanGo(a, b, entity)) return false;
    CPointWrapper reach = a;
    canGo->TraceLine(a, b, entity, reach);
    // The reach is drawn back a little so that the entity standing there still sees its way to it.
    *end = ToVec3(reach.position);
    const float dx = end->x - from.x, dz = end->z - from.z;
    const float length = std::sqrt(dx * dx + dz * dz);
    // A tenth of a metre: with one unit to the metre, a reach 2.0 away becomes 1.9. A reach of 0.1
    // or less falls back to the start of the leg, so the point is never pulled behind it.
    const float back = 0.1f * OneMeter();
    if (length > back) {
        end->x -= dx / length * back;
        end->z -= dz / length * back;
    } else {
        *end = from;
    }
    return true;
}

void CHierarchicalPathFinder::LayOutPath(uint32_t goalRecord) {
    path_.clear();
    uint32_t at = goalRecord;
    size_t guard = 0;
    // The chain of records cannot have more links than there are records, so the guard ends the
    // walk even if the links formed a ring.
    while (at != CHpfPathNode::kNoId && guard++ <= records_.size()) {
        CHpfPathNode node;
        node.id = records_[at].node;
        node.position = records_[at].position;
        path_.push_back(node);
        at = records_[at].from;
    }
    // The walk went from goal to start, while following needs the start first.
    std::reverse(path_.begin(), path_.end());
    // The search goal closes the path. When the last leg cannot be walked (the goal stands off the walkable
    // ground, or inside an obstacle), the path ends at the nearest point of that leg the entity can reach:
    // aiming at the goal itself would have it walk into the obstacle, meet an accident, search again, start
    // over from the first node and turn back, over and over.
    CHpfPathNode last;
    last.position = ToVec3(searchGoal_.position);
    endShortOfGoal_ = 0;
    CVec3 end;
    if (!path_.empty() && ShortenLastLeg(path_.back().position, last.position, &end)) {
        // A path of one node starts where the entity stands: the last leg may as well begin at the
        // entity, whichever way gets nearer the goal.
        bool shortened = true;
        CVec3 fromEntity;
        // If the entity can walk straight to the goal, the leg is not shortened at all. Otherwise
        // the two end points are compared by their flat distance to the goal: one that stops 1.5
        // short replaces one that stops 2.0 short.
        if (path_.size() == 1 && Entity()) {
            const Vec4 goal = ToVec4(last.position);
            if (!ShortenLastLeg(Entity()->position, last.position, &fromEntity))
                shortened = false;
            else if (HorizontalSquared(ToVec4(fromEntity), goal) < HorizontalSquared(ToVec4(end), goal))
                end = fromEntity;
        }
        if (shortened) {
            last.position = end;
            endShortOfGoal_ = 1;
        }
    }
    // A goal that lies on its node would give two nodes at one place, a leg without length, so it
    // is added only when apart from it.
    if (path_.empty() || Distance3(path_.back().position, last.position) > 1.0e-4f) path_.push_back(last);
    // Starts at 1 because the object belongs to the link that leads into the node, and the first
    // node has none.
    for (size_t i = 1; i < path_.size(); ++i)
        if (pathObjects_ && path_[i].id != CHpfPathNode::kNoId)
            path_[i].pathObject = pathObjects_(path_[i - 1].id, path_[i].id, pathObjectsUser_);
    // Together with newPath_ this makes ComputeMove begin at the first node.
    current_ = -1;
    newPath_ = 1;
    searchState_ = ESearchState::kFound;
}

// Needs an entity and a path with at least one node, which Step has tested. It moves the current
// node on, lets a path object take over where there is one, looks ahead for a node to aim at
// directly and hands the target to the goto module.
void CHierarchicalPathFinder::ComputeMove() {
    CEntity* entity = Entity();
    const CPointWrapper here(ToVec4(entity->position));
    if (newPath_ || current_ < 0) current_ = 0;
    // The current node advances while it is reached; past the last node there is no move. A link whose
    // path object moves the entity is left only when the object says the crossing is over.
    IDetectPathNodeReached* reached = ActiveDetectPathNodeReached();
    // A moving object stops the advance even at a node that is reached, so that its link is
    // crossed and not skipped.
    while (current_ < static_cast<int32_t>(path_.size()) && !CurrentMovingObject() &&
           reached->DetectPathNodeReached(
               here, CPointWrapper(ToVec4(path_[static_cast<size_t>(current_)].position))))
        ++current_;
    if (TraverseCurrentObject(here)) return;
    // A crossing that has just ended puts the current node beyond the link, so nodes within reach
    // are passed once more before aiming.
    while (current_ < static_cast<int32_t>(path_.size()) && !CurrentMovingObject() &&
           reached->DetectPathNodeReached(
               here, CPointWrapper(ToVec4(path_[static_cast<size_t>(current_)].position))))
        ++current_;
    if (current_ >= static_cast<int32_t>(path_.size())) {
        // Back to the last node, so that the index stays valid for the methods that read it. No
        // move is made, and Step returns false.
        current_ = static_cast<int32_t>(path_.size()) - 1;
        return;
    }
    // Later nodes that can be aimed at directly.
    const double stretch = overBudget_ ? 2.0 : 1.0;
    const double now = Now();
    // A fresh path is looked at without waiting for the period, since its first node may lie
    // behind the entity.
    if (newPath_ || now - lastCandidates_ >= kCandidatePeriod * stretch - 1.0e-9) {
        lastCandidates_ = now;
        ISelectPathNodeCandidate* select = ActiveSelectPathNodeCandidate();
        for (size_t guard = 0; guard < path_.size(); ++guard) {
            const CHpfPathNode* node = &path_[static_cast<size_t>(current_)];
            const CHpfPathNode* next = select->NextCandidate(path_, node);
            if (!next) break;
            const int32_t index = static_cast<int32_t>(next - path_.data());
            // Whatever the module returns, the index must grow and stay inside the path; this
            // keeps the loop moving forward. The edge is tested again here because another
            // selection module may not do so.
            if (index <= current_ || index >= static_cast<int32_t>(path_.size()) || EdgeRefuses(index)) break;
            const CPointWrapper cur(ToVec4(node->position)), cand(ToVec4(next->position));
            // Cost is asked before the move test, and the first refusal ends the look ahead: nodes
            // beyond a refused one are not tried.
            if (!select->AcceptByCost(here, cur, cand) || !select->AcceptByMove(here, cur, cand)) break;
            current_ = index;
        }
    }
    // The target point and the move.
    if (!ActiveComputeTargetPoint()->ComputeTargetPoint(CPointWrapper(ToVec4(TargetNodePosition())),
                                                        moveTarget_))
        return;
    // If the goto module makes no move, the computed flag stays clear from the start of the step
    // and Step reports none.
    ActiveGoto()->Goto(moveTarget_, move_);
}

}  // namespace Kaim
