#include "game/ai/pathobjects/ai_path_objects.h"

#include <cmath>
#include <cstring>
#include <new>

#include "engine/ai/nav/hierarchical_graph.h"
#include "game/ai/entities/ai_entities.h"
#include "game/ai/pathfinding/zorva_pathfinder.h"
#include "game/objects/entities/entity.h"
#include "game/objects/registry/object_host.h"

namespace {

constexpr uint32_t kGameEntityBeingDestroyed = 0x80;

Kaim::CVec3 PoToVec3(const Vec4& v) {
    return {v.x, v.y, v.z};
}

float PoFlatDistance(const Kaim::CVec3& a, const Kaim::CVec3& b) {
    const float dx = a.x - b.x, dz = a.z - b.z;
    return std::sqrt(dx * dx + dz * dz);
}

const CZorvaAiBaseEntity* PoAsBase(const Kaim::CEntity* entity) {
    return entity && Kaim::IsAiClassOf(const_cast<Kaim::CEntity*>(entity), CZorvaAiBaseEntity::MetaClass())
               ? static_cast<const CZorvaAiBaseEntity*>(entity)
               : nullptr;
}

}  // namespace

// ---- CZorvaAiPathObject ----------------------------------------------------------------------------------

void CZorvaAiPathObject::SyncWithGame() {
    // The owner leaves its record without an owner when it goes.
    ::CEntity* game = record ? record->owner : nullptr;
    if (game && !(game->stateFlags & kGameEntityBeingDestroyed)) game->SyncWithAi(this);
}

void CZorvaAiPathObject::Detach() {
    if (attached_.empty()) return;
    attached_.clear();
    OnAttachmentChanged();
}

bool CZorvaAiPathObject::Holds(uint32_t fromId, uint32_t toId) const {
    for (const auto& [from, to] : attached_)
        if (from == fromId && to == toId) return true;
    return false;
}

void CZorvaAiPathObject::UpdateAttachment(const Kaim::CHierarchicalGraph& graph) {
    if (graph_ == &graph && graphRevision_ == graph.Revision() && !attached_.empty()) return;
    if (graph_ != &graph || graphRevision_ != graph.Revision()) Detach();
    graph_ = &graph;
    graphRevision_ = graph.Revision();
    if (!seeds || seeds->seeds.empty()) return;
    const int32_t family = static_cast<int32_t>(graph.Header().familyId);
    const CAiPathObjectSeed* seed = CAiPathObject::FindEdgeByFlag(seeds, family);
    if (!seed) return;
    // The graph edges whose two ends lie in the seed's box, widened by the precision.
    Kaim::CMeshVec lo{seed->centre.x - seed->radius - kAttachPrecision,
                      seed->centre.y - seed->radius - kAttachPrecision,
                      seed->centre.z - seed->radius - kAttachPrecision};
    Kaim::CMeshVec hi{seed->centre.x + seed->radius + kAttachPrecision,
                      seed->centre.y + seed->radius + kAttachPrecision,
                      seed->centre.z + seed->radius + kAttachPrecision};
    const Kaim::CPathEdge* edges[kMaxAttachedEdges];
    const int32_t count = graph.EdgesInBox(lo, hi, edges, kMaxAttachedEdges);
    std::vector<CAiGraphEdge> found;
    std::vector<std::pair<uint32_t, uint32_t>> ids;
    found.reserve(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        const Kaim::CPathNode* a = graph.FindNode(edges[i]->from);
        const Kaim::CPathNode* b = graph.FindNode(edges[i]->to);
        if (!a || !b) continue;
        found.push_back({{a->x, a->y, a->z, 1.0f}, {b->x, b->y, b->z, 1.0f}});
        ids.push_back({a->id, b->id});
    }
    if (!seed->EnoughMatches(seed->CountMatches(found.data(), static_cast<int32_t>(found.size())))) return;
    // Every graph edge that carries a seed edge, either way.
    const float reach = CAiPathObjectSeed::kMatchDistance;
    auto near = [reach](const Vec4& p, const Vec4& q) {
        const float dx = p.x - q.x, dy = p.y - q.y, dz = p.z - q.z;
        return dx * dx + dy * dy + dz * dz <= reach * reach;
    };
    for (size_t i = 0; i < found.size(); ++i)
        for (const CAiSeedEdge& e : seed->edges)
            if ((near(found[i].start, e.a) && near(found[i].end, e.b)) ||
                (near(found[i].start, e.b) && near(found[i].end, e.a))) {
                attached_.push_back(ids[i]);
                break;
            }
    OnAttachmentChanged();
}

void CZorvaAiPathObject::OnGameEntityRemoved(void* gameEntity) {
    if (gameEntity && gameEntity == owner) owner = nullptr;
}

// ---- CZorvaAiDoorPathObject -----------------------------------------------------------------------------

void CZorvaAiDoorPathObject::Setup(const CAiDoorPathObjectProxy& proxy) {
    door = CAiDoorPathObject();
    door.SetGeometry(proxy.position, proxy.radius,
                     PoToVec3(proxy.seeds.seeds.empty() || proxy.seeds.seeds[0].edges.empty()
                                  ? Vec4{proxy.position.x, proxy.position.y, proxy.position.z, 1.0f}
                                  : proxy.seeds.seeds[0].edges[0].a),
                     PoToVec3(proxy.seeds.seeds.empty() || proxy.seeds.seeds[0].edges.empty()
                                  ? Vec4{proxy.position.x, proxy.position.y, proxy.position.z, 1.0f}
                                  : proxy.seeds.seeds[0].edges[0].b),
                     proxy.sideA, proxy.sideAFacing, proxy.sideB, proxy.sideBFacing);
    door.SetOwner(proxy.owner, proxy.ownerIsDoorActor != 0);
    ownSeeds = proxy.seeds;
    seeds = &ownSeeds;
    orientAsked = false;
    tunedFinder = nullptr;
}

void CZorvaAiDoorPathObject::Exchange(CAiDoorPathObjectProxy& proxy) {
    door.openForUser = proxy.openForUser;
    door.userAllowed = proxy.userAllowed;
    door.forceThrough = proxy.forceThrough;
    door.restrictedTo = proxy.restrictedTo;
    proxy.state = door.State();
    proxy.userGameEntity = door.UserGameEntity();
    proxy.attached = Attached() ? 1 : 0;
}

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

bool CZorvaAiDoorPathObject::LinkQueryA(const Kaim::CEntity* entity, uint32_t fromId, uint32_t toId) const {
    (void)entity;
    (void)fromId;
    (void)toId;
    // Closed to the path finder's skipping: the door's own crossing moves its user.
    return !MovesEntities();
}

bool CZorvaAiDoorPathObject::GetEntryPoint(const Kaim::CEntity* entity, Kaim::CVec3& position,
                                           bool& hasRadius, float& radius) const {
    if (!entity || !MovesEntities()) return false;
    return door.GetEntryPoint(ViewOf(entity, 0.0f), position, hasRadius, radius);
}

bool CZorvaAiDoorPathObject::LinkCost(const Kaim::CEntity* entity, uint32_t fromId, uint32_t toId,
                                      float& cost) const {
    if (!MovesEntities() || !Holds(fromId, toId)) return true;
    return door.LinkCost(ViewOf(entity, 0.0f), cost);
}

bool CZorvaAiDoorPathObject::Reaches(const Kaim::CEntity* entity) const {
    return entity && door.Reaches(entity->position);
}

bool CZorvaAiDoorPathObject::LetsThrough(Kaim::CHierarchicalPathFinder& finder, bool& replan) {
    replan = false;
    const CAiDoorEntityView view = ViewOf(finder.Entity(), finder.ArrivalRadius());
    // Only the door's user is told to plan again when it loses the door; the others wait at the near end.
    if (door.User() && door.User() != view.entity) return true;
    bool accident = false;
    if (!door.LetsThrough(view, accident)) return false;
    replan = accident;
    return true;
}

int32_t CZorvaAiDoorPathObject::Traverse(Kaim::CHierarchicalPathFinder& finder, const Kaim::CVec3& nextPoint,
                                         Kaim::CVec3& target, Kaim::CHpfMove& turn) {
    const Kaim::CEntity* entity = finder.Entity();
    CAiDoorEntityView view = ViewOf(entity, finder.ArrivalRadius());
    // The orientation asked last step, answered by where the creature faces now.
    if (orientAsked && door.User() == entity) {
        const Kaim::CVec3 front = entity->Front();
        const float wx = orientTarget.x - entity->position.x, wz = orientTarget.z - entity->position.z;
        const float fl = std::sqrt(front.x * front.x + front.z * front.z), wl = std::sqrt(wx * wx + wz * wz);
        if (fl > 0.0f && wl > 0.0f) {
            float c = (front.x * wx + front.z * wz) / (fl * wl);
            c = c > 1.0f ? 1.0f : (c < -1.0f ? -1.0f : c);
            view.oriented = std::acos(c) <= orientTolerance + 1.0e-4f;
        } else {
            view.oriented = wl <= 0.0f;
        }
    }
    CAiDoorStepOut out;
    const bool stay = door.Traverse(view, nextPoint, out);
    orientAsked = out.orientRequested;
    if (out.orientRequested) {
        orientTarget = out.orientTarget;
        orientTolerance = out.orientTolerance;
    }
    if (door.User() == entity && !tunedFinder) {
        // Its user walks to the door's sides exactly; the others are told by the door where to wait.
        if (auto* own = dynamic_cast<CZorvaPathfinder*>(&finder)) {
            tunedFinder = own;
            savedArrival = own->ArrivalRadius();
            savedExact = own->exactArrival;
            own->SetArrivalParameters(1, 0.05f, 0);
        }
    }
    if (out.replan) finder.ForceReplan();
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
    turn = Kaim::CHpfMove();
    if (out.orientRequested) {
        const float wx = out.orientTarget.x - view.position.x, wz = out.orientTarget.z - view.position.z;
        const float wl = std::sqrt(wx * wx + wz * wz);
        // At the entry: turn in place toward the door.
        if (wl > 0.0f) {
            turn.computed = 1;
            turn.direction = {wx / wl, 0.0f, wz / wl};
            turn.speed = 0.0f;
            turn.heading = std::atan2(wx, wz) * 57.29578f;
        }
    }
    return kTraverseStay;
}

void CZorvaAiDoorPathObject::Untune() {
    if (auto* own = dynamic_cast<CZorvaPathfinder*>(tunedFinder))
        own->SetArrivalParameters(savedExact, savedArrival, own->arrivalFlag2);
    tunedFinder = nullptr;
}

void CZorvaAiDoorPathObject::ReleaseEntity(const Kaim::CEntity* entity) {
    const bool wasUser = entity && door.User() == entity;
    door.ReleaseEntity(entity);
    if (wasUser) {
        orientAsked = false;
        if (tunedFinder && tunedFinder->Entity() == entity) Untune();
    }
}

void CZorvaAiDoorPathObject::OnGameEntityRemoved(void* gameEntity) {
    door.OnGameEntityRemoved(gameEntity);
    CZorvaAiPathObject::OnGameEntityRemoved(gameEntity);
}

// ---- CAiPathObjectManager -------------------------------------------------------------------------------

CAiPathObjectManager::~CAiPathObjectManager() {
    Clear();
}

Kaim::CHierarchicalPathObject* CAiPathObjectManager::Create(CAiPathObjectProxy& record) {
    const char* name = record.pathObjectClass ? record.pathObjectClass->name : "";
    for (int32_t i = 1; name && i < 3; ++i)
        if (std::strcmp(name, kPools[i].className) == 0) {
            // No owner posts these yet; a record that comes is said and dropped until the class is built.
            ObjectLog().Error("AI path objects: a record of %s is dropped, no object of it is made yet: %s\n",
                              name, kPools[i].className);
            return nullptr;
        }
    if (!name || std::strcmp(name, kPools[0].className) != 0) {
        ObjectLog().Error("AI path objects: no pool for the class \"%s\", the path object is not made\n",
                          name ? name : "");
        return nullptr;
    }
    // A slot freed earlier is taken again; the pool never holds more than its capacity.
    CZorvaAiDoorPathObject* door = nullptr;
    for (CZorvaAiDoorPathObject* d : doors_)
        if (!d->live) {
            door = d;
            break;
        }
    if (!door) {
        if (static_cast<int32_t>(doors_.size()) >= kPools[0].capacity) {
            ObjectLog().Error("AI path objects: the pool of %s is full (%d), the path object is not made\n",
                              kPools[0].className, kPools[0].capacity);
            return nullptr;
        }
        door = new (std::nothrow) CZorvaAiDoorPathObject();
        if (!door) return nullptr;
        doors_.push_back(door);
    }
    door->metaClass = record.pathObjectClass;
    door->owner = record.owner;
    door->record = &record;
    door->Detach();
    door->Setup(static_cast<CAiDoorPathObjectProxy&>(record));
    door->live = true;
    return door;
}

void CAiPathObjectManager::Destroy(void* object) {
    for (CZorvaAiDoorPathObject* d : doors_)
        if (d == object) {
            d->live = false;
            d->Detach();
            d->door.Activate();
            d->owner = nullptr;
            d->record = nullptr;
            d->seeds = nullptr;
            d->ownSeeds.Clear();
        }
}

void CAiPathObjectManager::SyncWithGame() {
    for (CZorvaAiDoorPathObject* d : doors_)
        if (d->live) d->SyncWithGame();
}

void CAiPathObjectManager::Update(const Kaim::CHierarchicalGraph* graph) {
    if (!graph) return;
    for (CZorvaAiDoorPathObject* d : doors_)
        if (d->live) d->UpdateAttachment(*graph);
}

void CAiPathObjectManager::OnGameEntityRemoved(void* gameEntity) {
    for (CZorvaAiDoorPathObject* d : doors_)
        if (d->live) d->OnGameEntityRemoved(gameEntity);
}

void CAiPathObjectManager::Clear() {
    for (CZorvaAiDoorPathObject* d : doors_)
        delete d;
    doors_.clear();
}

int32_t CAiPathObjectManager::LiveCount(const char* className) const {
    if (!className || std::strcmp(className, kPools[0].className) != 0) return 0;
    int32_t n = 0;
    for (const CZorvaAiDoorPathObject* d : doors_)
        n += d->live ? 1 : 0;
    return n;
}

Kaim::CHierarchicalPathObject* CAiPathObjectManager::Lookup(uint32_t fromId, uint32_t toId, void* self) {
    auto* manager = static_cast<CAiPathObjectManager*>(self);
    if (!manager) return nullptr;
    for (CZorvaAiDoorPathObject* d : manager->doors_)
        if (d->live && d->Holds(fromId, toId)) return d;
    return nullptr;
}
