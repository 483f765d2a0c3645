/*
 * Ties doors, animated passages and scenaric passages to directed links of the navigation graph,
 * then prices those links and steers creatures over them. The manager owns the objects in three
 * pools: Create fills one from its game-side record, Update attaches it to the graph and checks
 * its user, and Destroy frees its slot for reuse. Exchange carries settings in from the record and
 * results back out. During a step the path finder asks LinkCost, LetsThrough and Traverse, and
 * where several objects hold one link the one with the highest priority answers. A door or passage
 * tightens its user's arrival settings and must restore them when the use ends.
 */
#include "game/ai/pathobjects/ai_path_objects.h"

#include <cmath>
#include <cstring>
#include <new>

#include "engine/ai/nav/hierarchical_graph.h"
#include "game/ai/actions/ai_actions.h"
#include "game/ai/brains/ai_brains.h"
#include "game/ai/entities/ai_entities.h"
#include "game/ai/pathfinding/zorva_pathfinder.h"
#include "game/objects/entities/entity.h"
#include "game/objects/hashes.h"
#include "game/objects/registry/object_host.h"

namespace {

// Bit of a game entity's state flags; while it is set, SyncWithGame no longer calls the entity.
constexpr uint32_t kGameEntityBeingDestroyed = 0x80;

Kaim::CVec3 PoToVec3(const Vec4& v) {
    return {v.x, v.y, v.z};
}

// Height is ignored, so a point straight above or below counts as distance 0.
float PoFlatDistance(const Kaim::CVec3& a, const Kaim::CVec3& b) {
    const float dx = a.x - b.x, dz = a.z - b.z;
    return std::sqrt(dx * dx + dz * dz);
}

// A turn on the spot from `from` toward `to` (a passage's entry asks its user to face the way on); none
// when the two stand at one place.
Kaim::CHpfMove PoTurnInPlace(const Kaim::CVec3& from, const Kaim::CVec3& to) {
    Kaim::CHpfMove turn;
    const float wx = to.x - from.x, wz = to.z - from.z;
    const float wl = std::sqrt(wx * wx + wz * wz);
    if (wl > 0.0f) {
        turn.computed = 1;
        turn.direction = {wx / wl, 0.0f, wz / wl};
        turn.speed = 0.0f;
        // The heading is in degrees measured from +z toward +x: facing (0, 0, 1) gives 0 and (1,
        // 0, 0) gives 90.
        turn.heading = std::atan2(wx, wz) * 57.29578f;
    }
    return turn;
}

// Checks the class before the static cast and gives null for a null entity or one of another
// class, so callers test only the result.
const CZorvaAiBaseEntity* PoAsBase(const Kaim::CEntity* entity) {
    return entity && Kaim::IsAiClassOf(const_cast<Kaim::CEntity*>(entity), CZorvaAiBaseEntity::MetaClass())
               ? static_cast<const CZorvaAiBaseEntity*>(entity)
               : nullptr;
}

// Null covers three cases: no entity, no brain, or a brain of another class.
const CZorvaAiHierarchicalBrain* PoBrainOf(const Kaim::CEntity* entity) {
    const Kaim::CBrain* brain = entity ? entity->Brain() : nullptr;
    return brain && Kaim::IsAiClassOf(brain, CZorvaAiHierarchicalBrain::MetaClass())
               ? static_cast<const CZorvaAiHierarchicalBrain*>(brain)
               : nullptr;
}

// Walks up the parent chain, so a class derived from the named one also counts. A null class gives
// false.
bool PoClassIs(const Kaim::CMetaClass* meta, const char* name) {
    for (; meta; meta = meta->parent)
        if (std::strcmp(meta->name, name) == 0) return true;
    return false;
}

// The open attribute of the action the entity's brain fills this step; null for none.
CAiActionOpen* PoOpenAttribute(const Kaim::CHierarchicalPathFinder& finder) {
    Kaim::CBrain* brain = finder.OwnerBrain();
    Kaim::CAction* action = brain ? brain->action.get() : nullptr;
    // The action is tested in the loop condition, so a missing brain or action falls through to
    // null.
    for (int32_t i = 0; action && i < action->AttributeCount(); ++i)
        if (auto* open = dynamic_cast<CAiActionOpen*>(action->Attribute(i))) return open;
    return nullptr;
}

// The edge query's answer, one query at a time on the AI thread: every path object's attachment writes
// into this one array.
const Kaim::CPathEdge* g_attachEdges[CZorvaAiPathObject::kMaxAttachedEdges];

// Compares squares to spare the root: with a match distance of 0.3 the squared distance must stay
// below 0.09. A point exactly at the limit does not match.
bool PoNear(const Vec4& p, const Kaim::CPathNode& n) {
    const float dx = p.x - n.x, dy = p.y - n.y, dz = p.z - n.z;
    return dx * dx + dy * dy + dz * dz <
           CAiPathObjectSeed::kMatchDistance * CAiPathObjectSeed::kMatchDistance;
}

}  // namespace

// ---- CZorvaAiPathObject ----------------------------------------------------------------------------------

void CZorvaAiPathObject::SyncWithGame() {
    // The owner leaves its record without an owner when it goes.
    ::CEntity* game = record ? record->owner : nullptr;
    // The record itself may be gone too, since Destroy clears it, so both pointers are tested
    // before the flags are read.
    if (game && !(game->stateFlags & kGameEntityBeingDestroyed)) game->SyncWithAi(this);
}

// The hook runs only when links were really dropped, and after the list is emptied, so that an
// override asking for the attachment sees the new state.
void CZorvaAiPathObject::Detach() {
    if (attached_.empty()) return;
    attached_.clear();
    OnAttachmentChanged();
}

// Links are directed: holding A to B says nothing about B to A, which needs its own pair in the
// list.
bool CZorvaAiPathObject::Holds(uint32_t fromId, uint32_t toId) const {
    for (const auto& [from, to] : attached_)
        if (from == fromId && to == toId) return true;
    return false;
}

// Finds the graph edges that coincide with the seed for this graph's family and keeps them as
// directed links. Candidate items are picked by sphere, their edges by box, and the matches
// counted; only when the whole seed is covered are links stored. Any early return after the detach
// leaves the object without links.
void CZorvaAiPathObject::UpdateAttachment(const Kaim::CHierarchicalGraph& graph) {
    // An attached object is left alone until the graph or its revision changes. One without links
    // tries again on each call, which also lets a reused slot attach to a graph it had seen
    // before.
    if (graph_ == &graph && graphRevision_ == graph.Revision() && !attached_.empty()) return;
    // Node ids kept from another graph or revision may no longer name the same nodes, so the links
    // go first. The hook still sees the old graph here, as graph_ is set only afterwards.
    if (graph_ != &graph || graphRevision_ != graph.Revision()) Detach();
    graph_ = &graph;
    graphRevision_ = graph.Revision();
    if (!seeds || seeds->seeds.empty()) return;
    const int32_t family = static_cast<int32_t>(graph.Header().familyId);
    const CAiPathObjectSeed* seed = CAiPathObject::FindEdgeByFlag(seeds, family);
    if (!seed) return;
    // The loaded items of path data whose bounds meet the object's sphere, at most eight.
    uint32_t items[kMaxAttachedItems];
    int32_t itemCount = 0;
    for (int32_t i = 0; i < graph.LoadedKeyCount() && itemCount < kMaxAttachedItems; ++i) {
        const uint32_t key = graph.LoadedKey(i);
        const Kaim::CHpdEntry* entry = graph.FindEntry(key);
        if (!entry) continue;
        // Two spheres meet when the distance of their centres is at most the sum of their radii.
        // With radii 10 and 2 and a distance of 11, 121 <= 144 takes the item.
        const float dx = entry->sphere[0] - sphereCentre.x, dy = entry->sphere[1] - sphereCentre.y,
                    dz = entry->sphere[2] - sphereCentre.z, reach = entry->sphere[3] + sphereRadius;
        if (dx * dx + dy * dy + dz * dz <= reach * reach) items[itemCount++] = key;
    }
    // Each item's graph edges whose two ends lie in the seed's box, widened by the precision.
    const Kaim::CMeshVec lo{seed->centre.x - seed->radius - kAttachPrecision,
                            seed->centre.y - seed->radius - kAttachPrecision,
                            seed->centre.z - seed->radius - kAttachPrecision};
    const Kaim::CMeshVec hi{seed->centre.x + seed->radius + kAttachPrecision,
                            seed->centre.y + seed->radius + kAttachPrecision,
                            seed->centre.z + seed->radius + kAttachPrecision};
    // A graph edge carries a seed edge one way when its start lies by the seed edge's first point and its
    // end by the second; the first pass counts (direction, graph edge) pairs, the second attaches.
    auto carries = [&graph](const Kaim::CPathEdge& edge, const CAiSeedEdge& e, bool forward) {
        const Kaim::CPathNode* a = graph.FindNode(edge.from);
        const Kaim::CPathNode* b = graph.FindNode(edge.to);
        // An edge whose end node cannot be found in the graph carries nothing, in either
        // direction.
        if (!a || !b) return false;
        return forward ? PoNear(e.a, *a) && PoNear(e.b, *b) : PoNear(e.b, *a) && PoNear(e.a, *b);
    };
    // The count runs over all the chosen items together, so a seed's edges may be spread over
    // several of them. A seed of two edges needs at least 4.
    int32_t matches = 0;
    for (int32_t k = 0; k < itemCount; ++k) {
        const int32_t n = graph.KeyEdgesInBox(items[k], lo, hi, g_attachEdges, kMaxAttachedEdges);
        for (const CAiSeedEdge& e : seed->edges)
            for (int32_t i = 0; i < n; ++i)
                matches += (carries(*g_attachEdges[i], e, true) ? 1 : 0) +
                           (carries(*g_attachEdges[i], e, false) ? 1 : 0);
    }
    // Without an item the count is 0, and a seed without edges would pass the match test with
    // that, so the item count is tested as well.
    if (itemCount == 0 || !seed->EnoughMatches(matches)) return;
    // The edges must be queried again: the shared array now holds only the last item's answer from
    // the counting pass.
    for (int32_t k = 0; k < itemCount; ++k) {
        const int32_t n = graph.KeyEdgesInBox(items[k], lo, hi, g_attachEdges, kMaxAttachedEdges);
        for (int32_t i = 0; i < n; ++i)
            for (const CAiSeedEdge& e : seed->edges)
                if (carries(*g_attachEdges[i], e, true) || carries(*g_attachEdges[i], e, false)) {
                    // Stored in the graph edge's own direction, whichever way round the seed edge
                    // matched. The break keeps an edge that meets several seed edges from being
                    // stored once for each of them.
                    attached_.push_back({g_attachEdges[i]->from, g_attachEdges[i]->to});
                    break;
                }
    }
    // Called once after the whole list is built, with graph_ already set, so an override can look
    // up the seed of the new graph's family.
    OnAttachmentChanged();
}

// Goes by the class taken from the record, derived classes included. Doors and animated passages
// share the top rank, so neither displaces the other on a common link.
int32_t CZorvaAiPathObject::Priority() const {
    if (PoClassIs(metaClass, "CAiDoorPathObject") || PoClassIs(metaClass, "CAiPlayAnimPathObject")) return 3;
    if (PoClassIs(metaClass, "CAiScenaricPathObject")) return 2;
    return 0;
}

// Returns null when this object should answer for the link itself, and otherwise the one that
// outranks it. Callers hand their question on to the result. As the result's priority is strictly
// higher, such a chain cannot come back to an object it has passed.
CZorvaAiPathObject* CZorvaAiPathObject::FindPreferredPathObject(uint32_t fromId, uint32_t toId,
                                                                const Kaim::CEntity* entity) const {
    // The link lies in the graph of the entity's family: the one the object is attached on.
    (void)entity;
    if (fromId == Kaim::CHpfPathNode::kNoId || toId == Kaim::CHpfPathNode::kNoId || !manager) return nullptr;
    CZorvaAiPathObject* on[kMaxLinkObjects];
    const int32_t n = manager->ObjectsOn(fromId, toId, graph_, on, kMaxLinkObjects);
    const CZorvaAiPathObject* best = this;
    int32_t bestPriority = Priority();
    // Strictly greater, so a tie leaves the link with the object that was asked: a scenaric object
    // (2) yields to a door (3), but a door does not yield to an animated passage (3).
    for (int32_t i = 0; i < n; ++i)
        if (on[i] != this && on[i]->Priority() > bestPriority) {
            best = on[i];
            bestPriority = on[i]->Priority();
        }
    return best == this ? nullptr : const_cast<CZorvaAiPathObject*>(best);
}

// Lets one other object on the same link have its say. Its refusal closes the link whatever its
// rank, while its price replaces this one only if a higher-ranked object exists. A door asked
// beside a scenaric object can thus be closed by it but keeps its own cost; asked the other way
// round, the door's cost wins. A link already refused is left as it is.
void CZorvaAiPathObject::EvaluateLink(const Kaim::CEntity* entity, uint32_t fromId, uint32_t toId,
                                      float plainCost, float& cost, bool& ok) const {
    if (fromId == Kaim::CHpfPathNode::kNoId || toId == Kaim::CHpfPathNode::kNoId || !ok || !manager) return;
    CZorvaAiPathObject* on[kMaxLinkObjects];
    const int32_t n = manager->ObjectsOn(fromId, toId, graph_, on, kMaxLinkObjects);
    const CZorvaAiPathObject* other = nullptr;
    for (int32_t i = 0; i < n && !other; ++i)
        if (on[i] != this) other = on[i];
    // Two objects on one link would ask each other for ever: the one asking is not asked back.
    if (!other || other->evaluating_) return;
    // The other object starts from the plain cost, not from this object's result, so that the two
    // prices do not add up.
    float otherCost = plainCost;
    // Stays set only for the duration of the nested call, where the other object's own
    // EvaluateLink finds it and returns at once.
    evaluating_ = true;
    if (!other->LinkCost(entity, fromId, toId, otherCost)) ok = false;
    evaluating_ = false;
    if (FindPreferredPathObject(fromId, toId, entity)) cost = otherCost;
}

// The tests common to all path objects: a null entity, a brain that does not move it, a position
// outside the seed's zone, or an object without links or seeds. An entity without a hierarchical
// brain skips the movement test. The zone is looked up through the graph's family, so it can only
// be applied once a graph is known.
bool CZorvaAiPathObject::RefusesEntity(const Kaim::CEntity* entity) const {
    if (!entity) return true;
    // A creature whose brain does not move it is served by no path object.
    if (const CZorvaAiHierarchicalBrain* brain = PoBrainOf(entity))
        if (brain->moveMode == CZorvaAiHierarchicalBrain::kModeNone || brain->moveMode == -1) return true;
    if (seeds && graph_) {
        const CAiPathObjectSeed* seed =
            CAiPathObject::FindEdgeByFlag(seeds, static_cast<int32_t>(graph_->Header().familyId));
        if (seed && seed->validityZone &&
            !seed->validityZone->ContainsPoint(
                {entity->position.x, entity->position.y, entity->position.z, 1.0f}))
            return true;
    }
    return !(Attached() && seeds);
}

void CZorvaAiPathObject::OnGameEntityRemoved(void* gameEntity) {
    // Compares addresses only, so the removed entity is not read.
    if (gameEntity && gameEntity == owner) owner = nullptr;
}

// ---- CZorvaAiDoorPathObject -----------------------------------------------------------------------------

void CZorvaAiDoorPathObject::Setup(const CAiDoorPathObjectProxy& proxy) {
    // A slot may have served another door before, so its state starts afresh and none of the old
    // user or settings carries over.
    door = CAiDoorPathObject();
    // The first edge of the first seed gives the door's two ends. Without one, both ends fall back
    // to the door's position, so the calls below do not index an empty list.
    door.SetGeometry(proxy.position, proxy.radius,
                     PoToVec3(proxy.seeds.seeds.empty() || proxy.seeds.seeds[0].edges.empty()
                                  ? Vec4{proxy.position.x, proxy.position.y, proxy.position.z, 1.0f}
                                  : proxy.seeds.seeds[0].edges[0].a),
                     PoToVec3(proxy.seeds.seeds.empty() || proxy.seeds.seeds[0].edges.empty()
                                  ? Vec4{proxy.position.x, proxy.position.y, proxy.position.z, 1.0f}
                                  : proxy.seeds.seeds[0].edges[0].b),
                     proxy.sideA, proxy.sideAFacing, proxy.sideB, proxy.sideBFacing);
    // Only a door actor's door is asked to open by its user; any other owner opens on its own terms.
    door.SetOwner(proxy.owner, proxy.owner && proxy.owner->IsKindOf(MakeClassCode("ADOR")));
    // The sphere used to pick path data comes from the record here, whereas the other two kinds
    // take it from their placed seeds.
    sphereCentre = proxy.position;
    sphereRadius = proxy.radius;
    attached_.reserve(static_cast<size_t>(CAiPathObjectManager::kPools[0].edgeCapacity));
    // The object works on its own copy, and the pointer is set to that copy, so later lookups do
    // not reach into the record.
    ownSeeds = proxy.seeds;
    seeds = &ownSeeds;
    orientAsked = false;
    tunedFinder = nullptr;
}

// The settings go into the door before its state is read back, so the record receives the state,
// user and attachment as they stand at this call.
void CZorvaAiDoorPathObject::Exchange(CAiDoorPathObjectProxy& proxy) {
    door.openForUser = proxy.openForUser;
    door.userAllowed = proxy.userAllowed;
    door.forceThrough = proxy.forceThrough;
    door.restrictedTo = proxy.restrictedTo;
    proxy.state = door.State();
    proxy.userGameEntity = door.UserGameEntity();
    proxy.attached = Attached() ? 1 : 0;
}

// Gathers what the door needs to know of a creature. A null entity gives a view with only that
// null in it. The game entity and permissions are filled only for the game's own entity class, and
// the permissions only while it has an opening.
CAiDoorEntityView CZorvaAiDoorPathObject::ViewOf(const Kaim::CEntity* entity, float arrivalRadius) {
    CAiDoorEntityView view;
    view.entity = entity;
    if (!entity) return view;
    view.position = entity->position;
    view.arrivalRadius = arrivalRadius;
    if (const CZorvaAiBaseEntity* base = PoAsBase(entity)) {
        view.gameEntity = base->gameEntity;
        if (base->opening) {
            view.hasOpening = true;
            view.permission1 = base->opening->permission1;
            view.permission2 = base->opening->permission2;
        }
    }
    return view;
}

CAiDoorEntityView CZorvaAiDoorPathObject::View(const Kaim::CEntity* entity, float arrivalRadius,
                                               const Kaim::CHierarchicalPathFinder* finder) const {
    CAiDoorEntityView view = ViewOf(entity, arrivalRadius);
    // Names the base version explicitly, so the view carries the common refusal alone and the door
    // combines it with its own rules.
    view.baseRefuses = CZorvaAiPathObject::RefusesEntity(entity);
    if (finder && entity) {
        // A fire area between the creature and where it is going: the door does not take it there.
        const Kaim::CEntityWidth* width = entity->Find<Kaim::CEntityWidth>();
        const Vec4 from{entity->position.x, entity->position.y, entity->position.z, 1.0f};
        // Tests a corridor of half the creature's width on each side: a width of 0.8 gives 0.4,
        // and no known width tests a bare line. Without a finder there is no goal, and the view
        // keeps its default.
        view.fireFreeToGoal = CanGoSegment(AiQueryContext(), from, finder->RawGoal().position,
                                           width ? width->value * 0.5f : 0.0f, entity, kAiQueryFire);
    }
    return view;
}

// A higher-ranked object on the same link answers instead; otherwise the answer depends on whether
// this door moves entities.
bool CZorvaAiDoorPathObject::LinkQueryA(const Kaim::CEntity* entity, uint32_t fromId, uint32_t toId) const {
    if (const CZorvaAiPathObject* preferred = FindPreferredPathObject(fromId, toId, entity))
        return preferred->LinkQueryA(entity, fromId, toId);
    // Closed to the path finder's skipping: the door's own crossing moves its user.
    return !MovesEntities();
}

bool CZorvaAiDoorPathObject::GetEntryPoint(const Kaim::CEntity* entity, Kaim::CVec3& position,
                                           bool& hasRadius, float& radius) const {
    if (!entity || !MovesEntities()) return false;
    return door.GetEntryPoint(ViewOf(entity, 0.0f), position, hasRadius, radius);
}

// Returning true with the cost untouched means the object has nothing to say about this link,
// which is the case for links it does not hold.
bool CZorvaAiDoorPathObject::LinkCost(const Kaim::CEntity* entity, uint32_t fromId, uint32_t toId,
                                      float& cost) const {
    if (!MovesEntities() || !Holds(fromId, toId)) return true;
    // Kept before the door changes the cost, because EvaluateLink needs the unaltered price to ask
    // another object.
    const float plain = cost;
    bool passable = door.LinkCost(View(entity, 0.0f), cost);
    EvaluateLink(entity, fromId, toId, plain, cost, passable);
    return passable;
}

bool CZorvaAiDoorPathObject::Reaches(const Kaim::CEntity* entity) const {
    return entity && door.Reaches(entity->position);
}

// True holds the creature back at the near end and false lets it go on. The replan flag separates
// waiting for the door from giving it up, and is cleared first so that each early return leaves it
// defined.
bool CZorvaAiDoorPathObject::LetsThrough(Kaim::CHierarchicalPathFinder& finder, bool& replan) {
    replan = false;
    const CAiDoorEntityView view = View(finder.Entity(), finder.ArrivalRadius(), &finder);
    // Only the door's user is told to plan again when it loses the door; the others wait at the near end.
    if (door.User() && door.User() != view.entity) return true;
    bool accident = false;
    if (!door.LetsThrough(view, accident)) return false;
    replan = accident;
    return true;
}

// One step of a creature over the door's link: answer last step's turn request, let the door
// decide, adjust the finder's arrival settings, then translate the decision. Done ends the
// crossing, Goto walks to the target and Stay holds the place, perhaps with a turn. On Done the
// target and turn are left untouched.
int32_t CZorvaAiDoorPathObject::Traverse(Kaim::CHierarchicalPathFinder& finder, const Kaim::CVec3& nextPoint,
                                         Kaim::CVec3& target, Kaim::CHpfMove& turn) {
    const Kaim::CEntity* entity = finder.Entity();
    // Another object that claims the link moves the creature there.
    const Kaim::CHpfPath& path = finder.Path();
    const int32_t at = finder.CurrentNodeIndex();
    // A link needs a previous node, so at the first node, or past the end of the path, no other
    // object is looked for.
    if (at > 0 && at < static_cast<int32_t>(path.size()))
        if (CZorvaAiPathObject* preferred = FindPreferredPathObject(path[static_cast<size_t>(at) - 1].id,
                                                                    path[static_cast<size_t>(at)].id, entity))
            return preferred->Traverse(finder, nextPoint, target, turn);
    CAiDoorEntityView view = View(entity, finder.ArrivalRadius(), &finder);
    CAiActionOpen* open = PoOpenAttribute(finder);
    // The door learns whether the action can carry an opening request before it decides on this
    // step.
    view.actionHasOpen = open != nullptr;
    // The orientation asked last step, answered by where the creature faces now.
    if (orientAsked && door.User() == entity) {
        const Kaim::CVec3 front = entity->Front();
        const float wx = orientTarget.x - entity->position.x, wz = orientTarget.z - entity->position.z;
        const float fl = std::sqrt(front.x * front.x + front.z * front.z), wl = std::sqrt(wx * wx + wz * wz);
        if (fl > 0.0f && wl > 0.0f) {
            // The cosine of the flat angle between facing and target. Rounding can push it
            // slightly past 1, where acos would give no number, hence the clamp. A target 45
            // degrees to the side gives about 0.707 and an angle of 0.785, which is compared with
            // the tolerance in radians.
            float c = (front.x * wx + front.z * wz) / (fl * wl);
            c = c > 1.0f ? 1.0f : (c < -1.0f ? -1.0f : c);
            view.oriented = std::acos(c) <= orientTolerance + 1.0e-4f;
        } else {
            // Without a usable direction the creature counts as oriented only when it stands on
            // the point it was to face.
            view.oriented = wl <= 0.0f;
        }
    }
    CAiDoorStepOut out;
    const bool stay = door.Traverse(view, nextPoint, out);
    // Remembered across steps, since a turn asked for now can only be judged from where the
    // creature faces in the next one.
    orientAsked = out.orientRequested;
    if (out.orientRequested) {
        orientTarget = out.orientTarget;
        orientTolerance = out.orientTolerance;
    }
    // Tuned once per use: without the second test a later step would save the tightened values as
    // if they were the creature's own.
    if (door.User() == entity && !tunedFinder) {
        // Its user walks to the door's sides exactly; the others are told by the door where to wait.
        if (auto* own = dynamic_cast<CZorvaPathfinder*>(&finder)) {
            // The own settings must be saved before the call that overwrites them with an exact
            // arrival within 0.05.
            tunedFinder = own;
            savedArrival = own->ArrivalRadius();
            savedExact = own->exactArrival;
            own->SetArrivalParameters(1, 0.05f, 0);
        }
    }
    if (out.openRequested && open) {
        // The user asks its action to open the door actor that owns this door.
        open->target = const_cast<void*>(door.Owner());
        open->set = 1;
    }
    if (out.replan) finder.ForceReplan();
    // The settings go back as soon as the crossing ends or the door is lost. The finder is
    // compared so that a step by another, waiting creature does not undo the user's tuning.
    if (out.done || door.User() != entity) {
        if (tunedFinder == &finder) Untune();
    }
    if (out.done) return kTraverseDone;
    target = out.target;
    if (!stay && !out.orientRequested) {
        // Standing on the waiting point is staying.
        if (PoFlatDistance(view.position, target) < finder.ArrivalRadius()) return kTraverseStay;
        return kTraverseGoto;
    }
    // At the entry: turn in place toward the door.
    turn = out.orientRequested ? PoTurnInPlace(view.position, out.orientTarget) : Kaim::CHpfMove();
    return kTraverseStay;
}

// Checks the user from the manager's update, independently of its Traverse steps. If the door
// answers that the use is over, the pending turn is dropped and the finder plans again with its
// old settings.
void CZorvaAiDoorPathObject::UpdateUser() {
    const auto* user = static_cast<const Kaim::CEntity*>(door.User());
    if (!user) return;
    // The remembered finder is handed on only if it still belongs to this user; without it the
    // view is built with no fire test toward the goal.
    const bool own = tunedFinder && tunedFinder->Entity() == user;
    const CAiDoorEntityView view = View(user, 0.0f, own ? tunedFinder : nullptr);
    if (!door.Update(&view)) return;
    orientAsked = false;
    if (tunedFinder && tunedFinder->Entity() == user) {
        tunedFinder->ForceReplan();
        Untune();
    }
}

// Puts the saved arrival settings back and forgets the finder, which makes room for the next
// user's tuning. With nothing tuned, the cast of a null pointer gives null and only the reset
// remains.
void CZorvaAiDoorPathObject::Untune() {
    if (auto* own = dynamic_cast<CZorvaPathfinder*>(tunedFinder))
        own->SetArrivalParameters(savedExact, savedArrival, own->arrivalFlag2);
    tunedFinder = nullptr;
}

void CZorvaAiDoorPathObject::ReleaseEntity(const Kaim::CEntity* entity) {
    // Must be read before the door releases the creature, as afterwards the door may no longer
    // name it as user.
    const bool wasUser = entity && door.User() == entity;
    door.ReleaseEntity(entity);
    if (wasUser) {
        orientAsked = false;
        if (tunedFinder && tunedFinder->Entity() == entity) Untune();
    }
}

void CZorvaAiDoorPathObject::OnGameEntityRemoved(void* gameEntity) {
    // The door was given the owner's address separately in Setup, so it has to be told as well as
    // the base class.
    door.OnGameEntityRemoved(gameEntity);
    CZorvaAiPathObject::OnGameEntityRemoved(gameEntity);
}

// ---- CAiPathObjectManager -------------------------------------------------------------------------------

CAiPathObjectManager::~CAiPathObjectManager() {
    Clear();
}

// Picks a pool by the exact class name, takes a freed slot or makes a new object, binds it to the
// record and marks it live last. Null is returned for an unknown or missing class, a full pool or
// failed memory. The manager keeps ownership, and the record must outlive the use because the
// object keeps its address.
Kaim::CHierarchicalPathObject* CAiPathObjectManager::Create(CAiPathObjectProxy& record) {
    const char* name = record.pathObjectClass ? record.pathObjectClass->name : nullptr;
    int32_t pool = -1;
    for (int32_t i = 0; name && i < 3; ++i)
        if (std::strcmp(name, kPools[i].className) == 0) pool = i;
    if (pool < 0) {
        ObjectLog().Error("AI path objects: no pool for the class \"%s\", the path object is not made\n",
                          name ? name : "");
        return nullptr;
    }
    // A slot of the pool freed earlier is taken again; the pool never holds more than its capacity.
    CZorvaAiPathObject* object = nullptr;
    // Counts live and freed objects alike. Freed ones stay in the list, so a new object is made
    // only when no freed slot exists, and the total is what the capacity limits.
    int32_t inPool = 0;
    for (const auto& [o, p] : objects_)
        if (p == pool) {
            ++inPool;
            if (!o->live && !object) object = o;
        }
    if (!object) {
        if (inPool >= kPools[pool].capacity) {
            ObjectLog().Error("AI path objects: the pool of %s is full (%d), the path object is not made\n",
                              kPools[pool].className, kPools[pool].capacity);
            return nullptr;
        }
        if (pool == 0)
            object = new (std::nothrow) CZorvaAiDoorPathObject();
        else if (pool == 2)
            object = new (std::nothrow) CZorvaAiPlayAnimPathObject();
        else
            object = new (std::nothrow) CZorvaAiScenaricPathObject();
        if (!object) return nullptr;
        objects_.push_back({object, pool});
    }
    // Priority reads this class, so it has to be set for each new use of the slot.
    object->metaClass = record.pathObjectClass;
    object->manager = this;
    object->owner = record.owner;
    object->record = &record;
    // No links may remain when Setup brings in new seeds; on a slot that holds none this returns
    // at once.
    object->Detach();
    // The casts rely on the class name alone: a record naming the door pool must be a door proxy,
    // and one naming either of the others a seed graph proxy.
    if (pool == 0)
        static_cast<CZorvaAiDoorPathObject*>(object)->Setup(static_cast<CAiDoorPathObjectProxy&>(record));
    else if (pool == 2)
        static_cast<CZorvaAiPlayAnimPathObject*>(object)->Setup(static_cast<CAiSeedGraphProxy&>(record));
    else
        static_cast<CZorvaAiScenaricPathObject*>(object)->Setup(static_cast<CAiSeedGraphProxy&>(record));
    // Set only after Setup, because the manager's loops and link queries pass over objects that
    // are not live.
    object->live = true;
    return object;
}

// Releases the slot but not the memory: the object stays in the list for Create, and its address
// stays valid until Clear. An address the manager does not know changes nothing.
void CAiPathObjectManager::Destroy(void* object) {
    for (const auto& [o, pool] : objects_)
        if (o == object) {
            o->live = false;
            // Detached while the seeds are still there, because an animated passage looks up its
            // seed in the hook this calls.
            o->Detach();
            if (pool == 0) static_cast<CZorvaAiDoorPathObject*>(o)->door.Activate();
            if (pool == 2) static_cast<CZorvaAiPlayAnimPathObject*>(o)->passage.EndUse();
            o->owner = nullptr;
            o->record = nullptr;
            // The pointer usually refers to the copy cleared on the next line, so it is dropped
            // first.
            o->seeds = nullptr;
            o->ownSeeds.Clear();
        }
}

void CAiPathObjectManager::SyncWithGame() {
    for (const auto& [o, pool] : objects_)
        if (o->live) o->SyncWithGame();
}

// Brings all live objects up to date with one graph; with no graph, links and users stay as they
// are.
void CAiPathObjectManager::Update(const Kaim::CHierarchicalGraph* graph) {
    if (!graph) return;
    for (const auto& [o, pool] : objects_)
        if (o->live) {
            // Comes before the user check, since an object that has just lost its links refuses
            // its user, and UpdateUser should see that in the same update.
            o->UpdateAttachment(*graph);
            if (pool == 0) static_cast<CZorvaAiDoorPathObject*>(o)->UpdateUser();
            if (pool == 2) static_cast<CZorvaAiPlayAnimPathObject*>(o)->UpdateUser();
        }
}

void CAiPathObjectManager::OnGameEntityRemoved(void* gameEntity) {
    for (const auto& [o, pool] : objects_)
        if (o->live) o->OnGameEntityRemoved(gameEntity);
}

void CAiPathObjectManager::Clear() {
    // This ends the objects themselves, so addresses handed out by Create are invalid from here
    // on.
    for (const auto& [o, pool] : objects_)
        delete o;
    objects_.clear();
}

int32_t CAiPathObjectManager::LiveCount(const char* className) const {
    int32_t n = 0;
    // Counts by pool, where each object sits under its pool's class name; a null name gives 0.
    for (const auto& [o, pool] : objects_)
        n += className && o->live && std::strcmp(className, kPools[pool].className) == 0 ? 1 : 0;
    return n;
}

// Writes the live objects on a directed link in the order they were created and returns how many.
// Objects attached to another graph are left out, since equal ids there may name other nodes.
// Those beyond the capacity are dropped without notice.
int32_t CAiPathObjectManager::ObjectsOn(uint32_t fromId, uint32_t toId, const Kaim::CHierarchicalGraph* graph,
                                        CZorvaAiPathObject** out, int32_t capacity) const {
    if (!out) return 0;
    int32_t n = 0;
    for (const auto& [o, pool] : objects_)
        if (n < capacity && o->live && o->Graph() == graph && o->Holds(fromId, toId)) out[n++] = o;
    return n;
}

// Callback form for the path finder, with the manager passed as an untyped pointer. The first live
// object holding the link is found, then exchanged for a higher-ranked one: with a scenaric object
// created before a door on the same link, the door is returned.
Kaim::CHierarchicalPathObject* CAiPathObjectManager::Lookup(uint32_t fromId, uint32_t toId, void* self) {
    auto* manager = static_cast<CAiPathObjectManager*>(self);
    if (!manager) return nullptr;
    for (const auto& [o, pool] : manager->objects_)
        if (o->live && o->Holds(fromId, toId)) {
            CZorvaAiPathObject* preferred = o->FindPreferredPathObject(fromId, toId, nullptr);
            return preferred ? preferred : o;
        }
    return nullptr;
}

// ---- CZorvaAiScenaricPathObject -------------------------------------------------------------------------

bool CZorvaAiScenaricPathObject::Open() const {
    if (!live || !edgesEnabled || !graph_) return false;
    const uint32_t family = graph_->Header().familyId;
    // The range test comes first because a shift by 32 or more is undefined. With allowedFamilies
    // 5 (binary 101), families 0 and 2 are open and family 1 is closed.
    return family < 32 && (allowedFamilies >> family) & 1u;
}

bool CZorvaAiScenaricPathObject::LinkCost(const Kaim::CEntity* entity, uint32_t fromId, uint32_t toId,
                                          float& cost) const {
    if (!live || !Holds(fromId, toId)) return true;
    const float plain = cost;
    // A closed passage makes EvaluateLink return at once, so no other object can open the link
    // again. An open one leaves the price alone, and a higher-ranked object may still replace it.
    bool passable = Open();
    EvaluateLink(entity, fromId, toId, plain, cost, passable);
    return passable;
}

void CZorvaAiScenaricPathObject::Setup(const CAiSeedGraphProxy& proxy) {
    ownSeeds = proxy.seeds;
    seeds = &ownSeeds;
    // The sphere is read from the set, so the seeds must already be placed when the record arrives
    // here.
    sphereCentre = {ownSeeds.centre.x, ownSeeds.centre.y, ownSeeds.centre.z};
    sphereRadius = ownSeeds.radius;
    allowedFamilies = proxy.allowedFamilies;
    edgesEnabled = proxy.edgesEnabled;
}

void CZorvaAiScenaricPathObject::Exchange(CAiSeedGraphProxy& proxy) {
    allowedFamilies = proxy.allowedFamilies;
    edgesEnabled = proxy.edgesEnabled;
    proxy.attachedEdges = static_cast<int32_t>(attached_.size());
    // The family is reported only while links are held; a graph that was merely tried gives -1.
    proxy.attachedFamily = graph_ && Attached() ? static_cast<int32_t>(graph_->Header().familyId) : -1;
    // No creature is sent over an open passage's link by the passage itself.
    proxy.user = nullptr;
    proxy.userFamily = -1;
}

// ---- CZorvaAiPlayAnimPathObject -------------------------------------------------------------------------

bool CZorvaAiPlayAnimPathObject::Open() const {
    if (!live || !edgesEnabled || !graph_) return false;
    const uint32_t family = graph_->Header().familyId;
    return family < 32 && (allowedFamilies >> family) & 1u;
}

// The request and state are passed as addresses inside the object being used, so the view is meant
// for the current call and must not be kept. They stay unset when the creature is using nothing.
CAiPlayAnimEntityView CZorvaAiPlayAnimPathObject::ViewOf(const Kaim::CEntity* entity, float arrivalRadius) {
    CAiPlayAnimEntityView view;
    view.entity = entity;
    if (!entity) return view;
    view.position = entity->position;
    view.arrivalRadius = arrivalRadius;
    if (const CZorvaAiBaseEntity* base = PoAsBase(entity)) {
        view.gameEntity = base->gameEntity;
        if (base->usingPapo) {
            view.useRequest = &base->usingPapo->request;
            view.useState = &base->usingPapo->state;
        }
    }
    return view;
}

void CZorvaAiPlayAnimPathObject::Setup(const CAiSeedGraphProxy& proxy) {
    // As with a door, the slot may have had an earlier use, so the passage starts from its default
    // state before the owner is set.
    passage = CAiPlayAnimPathObject();
    ownSeeds = proxy.seeds;
    seeds = &ownSeeds;
    sphereCentre = {ownSeeds.centre.x, ownSeeds.centre.y, ownSeeds.centre.z};
    sphereRadius = ownSeeds.radius;
    allowedFamilies = proxy.allowedFamilies;
    edgesEnabled = proxy.edgesEnabled;
    passage.SetOwner(proxy.owner, proxy.useQuery);
    // Written when a creature becomes the user; until then -1 stands for no family.
    userFamily = -1;
    orientAsked = false;
    tunedFinder = nullptr;
    attached_.reserve(static_cast<size_t>(CAiPathObjectManager::kPools[2].edgeCapacity));
}

void CZorvaAiPlayAnimPathObject::OnAttachmentChanged() {
    // The crossing runs over the first edge of the seed of the graph's family, between its side spots.
    const CAiPathObjectSeed* seed =
        graph_ && seeds
            ? CAiPathObject::FindEdgeByFlag(seeds, static_cast<int32_t>(graph_->Header().familyId))
            : nullptr;
    // Without both side spots there is no geometry to give, and the last line then also keeps the
    // passage unattached even if links are held.
    if (seed && !seed->edges.empty() && seed->hasSides) {
        const Mat44* m[2] = {&seed->sideA, &seed->sideB};
        Kaim::CVec3 side[2], first[2], third[2];
        for (int i = 0; i < 2; ++i) {
            // Row 3 of a side's matrix holds its position, and rows 0 and 2 are two of its axes.
            side[i] = PoToVec3(m[i]->r[3]);
            first[i] = PoToVec3(m[i]->r[0]);
            third[i] = PoToVec3(m[i]->r[2]);
        }
        passage.SetGeometry({seed->centre.x, seed->centre.y, seed->centre.z}, seed->radius,
                            PoToVec3(seed->edges[0].a), PoToVec3(seed->edges[0].b), side, first, third);
    }
    // Runs for both attaching and detaching: after a detach the list is empty and the passage is
    // told so, even though its geometry was set again above.
    passage.SetAttached(Attached() && seed && seed->hasSides);
}

void CZorvaAiPlayAnimPathObject::Exchange(CAiSeedGraphProxy& proxy) {
    allowedFamilies = proxy.allowedFamilies;
    edgesEnabled = proxy.edgesEnabled;
    // Stored in the passage because LinkCost does not work it out again; the new settings must be
    // copied in before Open is asked.
    passage.open = Open() ? 1 : 0;
    proxy.attachedEdges = static_cast<int32_t>(attached_.size());
    proxy.attachedFamily = graph_ && Attached() ? static_cast<int32_t>(graph_->Header().familyId) : -1;
    // The passage keeps its user as an untyped address, so it is checked for the game's class
    // before its game entity is reported. Without such a user the record gets null and -1.
    const CZorvaAiBaseEntity* user = PoAsBase(static_cast<const Kaim::CEntity*>(passage.User()));
    proxy.user = user ? user->gameEntity : nullptr;
    proxy.userFamily = user ? userFamily : -1;
}

bool CZorvaAiPlayAnimPathObject::RefusesEntity(const Kaim::CEntity* entity) const {
    const CAiPlayAnimEntityView view = ViewOf(entity, 0.0f);
    // While the animation plays its user is never refused, wherever it is.
    if (entity && passage.User() == entity && view.useRequest && *view.useRequest == 2) return false;
    return passage.RefusesEntity(view) || CZorvaAiPathObject::RefusesEntity(entity);
}

bool CZorvaAiPlayAnimPathObject::LinkQueryA(const Kaim::CEntity* entity, uint32_t fromId,
                                            uint32_t toId) const {
    if (const CZorvaAiPathObject* preferred = FindPreferredPathObject(fromId, toId, entity))
        return preferred->LinkQueryA(entity, fromId, toId);
    // Closed to the path finder's skipping: the crossing moves its user.
    return !MovesEntities();
}

bool CZorvaAiPlayAnimPathObject::GetEntryPoint(const Kaim::CEntity* entity, Kaim::CVec3& position,
                                               bool& hasRadius, float& radius) const {
    if (!entity || !MovesEntities()) return false;
    return passage.GetEntryPoint(ViewOf(entity, 0.0f), position, hasRadius, radius);
}

bool CZorvaAiPlayAnimPathObject::LinkCost(const Kaim::CEntity* entity, uint32_t fromId, uint32_t toId,
                                          float& cost) const {
    if (!MovesEntities() || !Holds(fromId, toId)) return true;
    const float plain = cost;
    const Kaim::CPathNode* from = graph_ ? graph_->FindNode(fromId) : nullptr;
    // Stays false if the link's start node cannot be found, so the link is refused and not priced
    // from an unknown position.
    bool passable = false;
    // Open or closed as the last hand-shake left it.
    if (from) passable = passage.LinkCost(ViewOf(entity, 0.0f), {from->x, from->y, from->z}, cost);
    EvaluateLink(entity, fromId, toId, plain, cost, passable);
    return passable;
}

bool CZorvaAiPlayAnimPathObject::Reaches(const Kaim::CEntity* entity) const {
    return entity && passage.Reaches(entity->position);
}

// As for the door, true holds the creature back. Someone else's crossing means waiting without a
// new plan, while a refusal always asks for one.
bool CZorvaAiPlayAnimPathObject::LetsThrough(Kaim::CHierarchicalPathFinder& finder, bool& replan) {
    replan = false;
    const Kaim::CEntity* entity = finder.Entity();
    // Another creature's crossing: this one waits at the near end.
    if (passage.User() && passage.User() != entity) return true;
    // A refused walker is only stopped and told to plan again; its use is not ended here but by
    // UpdateUser, which applies the same refusal.
    if (passage.User() == entity && passage.WalkThrough()) {
        // Walking through, as through an open passage: a closed one stops it.
        if (!RefusesEntity(entity)) return false;
        replan = true;
        return true;
    }
    if (!RefusesEntity(entity)) return false;
    // The refused creature held the passage, so the use is ended and its arrival settings are put
    // back before it plans another way.
    if (passage.User() == entity) {
        passage.EndUse();
        if (tunedFinder == &finder) Untune();
    }
    replan = true;
    return true;
}

// Follows the door's step with the passage deciding. It differs in recording the user's family,
// taking the arrival radius from the passage, and having a walk-through case in which the creature
// simply goes on.
int32_t CZorvaAiPlayAnimPathObject::Traverse(Kaim::CHierarchicalPathFinder& finder,
                                             const Kaim::CVec3& nextPoint, Kaim::CVec3& target,
                                             Kaim::CHpfMove& turn) {
    const Kaim::CEntity* entity = finder.Entity();
    const Kaim::CHpfPath& path = finder.Path();
    const int32_t at = finder.CurrentNodeIndex();
    if (at > 0 && at < static_cast<int32_t>(path.size()))
        if (CZorvaAiPathObject* preferred = FindPreferredPathObject(path[static_cast<size_t>(at) - 1].id,
                                                                    path[static_cast<size_t>(at)].id, entity))
            return preferred->Traverse(finder, nextPoint, target, turn);
    CAiPlayAnimEntityView view = ViewOf(entity, finder.ArrivalRadius());
    // The orientation asked last step, answered by where the creature faces now.
    if (orientAsked && passage.User() == entity) {
        const Kaim::CVec3 front = entity->Front();
        const float wx = orientTarget.x - entity->position.x, wz = orientTarget.z - entity->position.z;
        const float fl = std::sqrt(front.x * front.x + front.z * front.z), wl = std::sqrt(wx * wx + wz * wz);
        if (fl > 0.0f && wl > 0.0f) {
            float c = (front.x * wx + front.z * wz) / (fl * wl);
            c = c > 1.0f ? 1.0f : (c < -1.0f ? -1.0f : c);
            // The same clamped angle as at a door, but compared with the passage's fixed
            // tolerance, plus a small slack for rounding.
            view.oriented = std::acos(c) <= CAiPlayAnimPathObject::kFacingTolerance + 1.0e-4f;
        }
    }
    // Worked out again for this step, so a change of graph since the last Exchange already counts.
    passage.open = Open() ? 1 : 0;
    // Read before the step, so that the family is recorded just when the passage goes from no user
    // to this creature.
    const void* before = passage.User();
    CAiPlayAnimStepOut out;
    const bool stay = passage.Traverse(view, nextPoint, out);
    if (!before && passage.User() == entity && graph_)
        userFamily = static_cast<int32_t>(graph_->Header().familyId);
    orientAsked = out.orientRequested;
    if (out.orientRequested) orientTarget = out.orientTarget;
    // Comes after the passage's step, which may have just accepted the creature and which supplies
    // the radius used here.
    if (passage.User() == entity && !tunedFinder) {
        // Its user walks to the entry exactly.
        if (auto* own = dynamic_cast<CZorvaPathfinder*>(&finder)) {
            tunedFinder = own;
            savedArrival = own->ArrivalRadius();
            savedExact = own->exactArrival;
            own->SetArrivalParameters(1, out.arrivalRadius, 0);
        }
    }
    if (out.replan) finder.ForceReplan();
    if (out.done || passage.User() != entity) {
        if (tunedFinder == &finder) Untune();
    }
    if (out.done) return kTraverseDone;
    target = out.target;
    // Answered before the distance test, as a creature walking through must keep moving even when
    // it is already close to the target.
    if (out.walksThrough) return kTraverseGoto;
    if (!stay && !out.orientRequested) {
        if (PoFlatDistance(view.position, target) < finder.ArrivalRadius()) return kTraverseStay;
        return kTraverseGoto;
    }
    // At the entry: turn in place toward the far side.
    turn = out.orientRequested ? PoTurnInPlace(view.position, out.orientTarget) : Kaim::CHpfMove();
    return kTraverseStay;
}

// Ends the use once the user is refused, for example when the links are gone. During the animation
// RefusesEntity answers false, so a crossing that is playing is not cut short.
void CZorvaAiPlayAnimPathObject::UpdateUser() {
    const auto* user = static_cast<const Kaim::CEntity*>(passage.User());
    if (!user) return;
    if (!RefusesEntity(user)) return;
    passage.EndUse();
    orientAsked = false;
    // The finder is touched only if it still belongs to the user read at the top, before the use
    // was ended.
    if (tunedFinder && tunedFinder->Entity() == user) {
        tunedFinder->ForceReplan();
        Untune();
    }
}

void CZorvaAiPlayAnimPathObject::Untune() {
    if (auto* own = dynamic_cast<CZorvaPathfinder*>(tunedFinder))
        own->SetArrivalParameters(savedExact, savedArrival, own->arrivalFlag2);
    tunedFinder = nullptr;
}

// Does nothing for a creature that is not the user. Unlike UpdateUser it asks for no new plan and
// only puts the finder's settings back.
void CZorvaAiPlayAnimPathObject::ReleaseEntity(const Kaim::CEntity* entity) {
    if (!entity || passage.User() != entity) return;
    passage.EndUse();
    orientAsked = false;
    if (tunedFinder && tunedFinder->Entity() == entity) Untune();
}

void CZorvaAiPlayAnimPathObject::OnGameEntityRemoved(void* gameEntity) {
    // The passage got the owner in its own SetOwner call and so must be told separately from the
    // base class.
    passage.OnGameEntityRemoved(gameEntity);
    CZorvaAiPathObject::OnGameEntityRemoved(gameEntity);
}
