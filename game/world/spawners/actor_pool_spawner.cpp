/*
 * Keeps a pool of loaded actors in two lists, available and in use, and moves them to spawn points
 * around the hero. Load reads ids, Init turns them into pointers, and Enable or Reset refills the
 * lists and requests an initial placement, which the next MidUpdate carries out. After that Manage
 * follows up a waiting spawn and regularly runs SpawnPass, which chooses an actor, then a point,
 * and either puts the actor in play or lets it wait while the phantom pushes objects away. Cluster
 * bank callbacks hide and show actors in use as their ground goes and comes. The subclasses set
 * the wanted number of actors through CanSpawnMore.
 */
#include "game/world/spawners/actor_pool_spawner.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "engine/platform/math/gameplay_math.h"
#include "engine/platform/oxlib.h"
#include "engine/platform/xmb/xmb_node.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/characters/body/constraints/external_constraint.h"
#include "game/objects/actors/actor_entity.h"
#include "game/objects/behaviors/behavior_services.h"
#include "game/objects/entities/entity_parts.h"
#include "game/objects/hashes.h"
#include "game/objects/registry/object_banks.h"
#include "game/objects/registry/object_host.h"
#include "game/objects/registry/object_managers.h"
#include "game/resources/banks/resource_bank.h"
#include "game/resources/banks/type_table.h"
#include "game/world/scene/position.h"

namespace {

// The fallback while no world is installed, so that SpawnerWorld() can return a reference without
// a null check.
CSpawnerWorld s_emptyWorld;
CSpawnerWorld* s_world = &s_emptyWorld;

constexpr float kFloatMax = 3.4028235e38f;
constexpr uint32_t kSpawnerKind = 0x400;

// Gives raw storage from the bank's arena, with alignof(T) spare bytes so that the start can be
// rounded up: with alignment 8, address 0x1003 becomes 0x1008. No constructor runs, so the caller
// must construct each element in place. Returns null for a count of zero or when the arena gives
// no memory.
template <class T>
T* ArenaArray(CResourceBank* bank, uint32_t count) {
    if (count == 0) return nullptr;
    void* block = ObjectBanks().ArenaAlloc(bank, sizeof(T) * count + alignof(T));
    if (!block) return nullptr;
    auto address = reinterpret_cast<uintptr_t>(block);
    address = (address + alignof(T) - 1) & ~uintptr_t(alignof(T) - 1);
    return reinterpret_cast<T*>(address);
}

// Leaves out w and the square root; limits compared with the result must be squared too.
float DistanceSq(const Vec4& a, const Vec4& b) {
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz;
}

Vec4 BoxCentre(const Aabb& box) {
    return {(box.min.x + box.max.x) * 0.5f, (box.min.y + box.max.y) * 0.5f, (box.min.z + box.max.z) * 0.5f,
            1};
}

// The radius of the sphere around the box: sides of 6, 8 and 0 give 5.
float HalfDiagonal(const Aabb& box) {
    return 0.5f * std::sqrt(DistanceSq(box.min, box.max));
}

// Touching faces count as inside.
bool BoxInside(const Aabb& inner, const Aabb& outer) {
    return inner.min.x >= outer.min.x && inner.min.y >= outer.min.y && inner.min.z >= outer.min.z &&
           inner.max.x <= outer.max.x && inner.max.y <= outer.max.y && inner.max.z <= outer.max.z;
}

void Erase(std::vector<CEntity*>& list, const CEntity* actor) {
    auto it = std::find(list.begin(), list.end(), actor);
    if (it != list.end()) list.erase(it);
}

bool Contains(const std::vector<CEntity*>& list, const CEntity* actor) {
    return std::find(list.begin(), list.end(), actor) != list.end();
}

const char* NameOf(const CEntity* entity) {
    return entity && entity->name ? entity->name : "?";
}

}  // namespace

// The world is not owned and must stay alive while installed; null brings the fallback back.
void SetSpawnerWorld(CSpawnerWorld* world) {
    s_world = world ? world : &s_emptyWorld;
}

CSpawnerWorld& SpawnerWorld() {
    return *s_world;
}

// The kind has to be tested before the cast, since a pool may name entities of other kinds. For
// those out stays untouched and WorldBoxAt uses a box without size.
bool CSpawnerWorld::ActorLocalBox(CEntity& actor, Aabb& out) {
    if (!(actor.KindMask() & kEntityKindActor)) return false;
    out = static_cast<CActorEntity&>(actor).boundingBox;
    return true;
}

bool CSpawnerWorld::AnyInstanceVisible(CEntity& actor) {
    if (!(actor.KindMask() & kEntityKindActor)) return false;
    return static_cast<CActorEntity&>(actor).IsAnyCellInstanceVisible();
}

uint32_t CSpawnerWorld::ActorLayer(CEntity& actor) {
    return actor.body ? actor.body->GetCollisionLayer() : 3u;
}

// ---- Reading ------------------------------------------------------------------------------------------

CActorPoolSpawner::~CActorPoolSpawner() {
    if (phantom) SpawnerWorld().DestroyPhantom(phantom);
    // Enable registers this object as a listener, so it has to be taken out before the object
    // goes, even if Disable never ran.
    g_PhysicsManager.RemoveClusterBankListener(*this);
}

void CActorPoolSpawner::Load(CResourceBank* owner, const oxXMBNode& node) {
    CPoolEntity::Load(owner, node);
    // Arrays and counts start empty, and a count is set only once its array has memory. A failed
    // allocation therefore leaves a count of 0, and the loops over the pool and the points do
    // nothing.
    pool = nullptr;
    poolSize = 0;
    spawnPoints = nullptr;
    spawnPointCount = 0;
    const oxXMBNode actors = node.GetChildByName("ActorsPool");
    const int32_t actorCount = actors.IsArray() ? actors.GetArraySize() : 0;
    if (actorCount > 0) {
        pool = ArenaArray<PoolEntry>(owner, uint32_t(actorCount));
        if (!pool) {
            ObjectLog().Error("Spawner %s: no memory in the bank for %d pool actors\n", name, actorCount);
        } else {
            poolSize = uint32_t(actorCount);
            for (int32_t i = 0; i < actorCount; ++i) {
                const oxXMBNode entry = actors.GetArrayItem(i);
                new (&pool[i]) PoolEntry();
                pool[i].id = ReadPropertyU64(entry, "Actor");
                pool[i].enabled = ReadPropertyBool(entry, "Enabled", 0) != 0;
            }
        }
    }
    const oxXMBNode points = node.GetChildByName("SpawnPoints");
    const int32_t pointCount = points.IsArray() ? points.GetArraySize() : 0;
    if (pointCount > 0) {
        spawnPoints = ArenaArray<SpawnPoint>(owner, uint32_t(pointCount));
        if (!spawnPoints) {
            ObjectLog().Error("Spawner %s: no memory in the bank for %d spawn points\n", name, pointCount);
        } else {
            spawnPointCount = uint32_t(pointCount);
            for (int32_t i = 0; i < pointCount; ++i) {
                new (&spawnPoints[i]) SpawnPoint();
                spawnPoints[i].id = ReadPropertyU64(points.GetArrayItem(i), "Position");
            }
        }
    }
    // Distances are read in plain units and kept squared: the default 100 becomes 10000. The outer
    // limit is fixed at 40000, which is 200 units, unless a subclass's Load replaces it
    // afterwards.
    const float minDistance = XmbReadFloat(node, "SpawnMinDistance", 100.0f);
    minSpawnDistanceSq = minDistance * minDistance;
    maxSpawnDistanceSq = 40000.0f;
    const float unspawn = XmbReadFloat(node, "UnSpawnMinDistance", 10.0f);
    unspawnDistanceSq = unspawn * unspawn;
    // The option bits are the first item of an array; an empty array turns every option off.
    const oxXMBNode bits = node.GetChildByName("config");
    config = bits.GetArraySize() > 0 ? bits.GetArrayItem(0).GetUInt32() : 0;
    const float pushable = XmbReadFloat(node, "PushableObjectMaxSize", 1.0f);
    pushableMaxSizeSq = pushable * pushable;
    // A repeated Load keeps the phantom it already has; ClearRuntime and the destructor destroy
    // it.
    if (!phantom) phantom = SpawnerWorld().CreatePhantom(*this);
}

void CActorPoolSpawner::ClearRuntime() {
    if (phantom) {
        SpawnerWorld().DestroyPhantom(phantom);
        phantom = nullptr;
    }
    CPoolEntity::ClearRuntime();
}

// The pool's ids become entities and the spawn points' ids position records; what is not found is logged
// and left out (a pool entry without actor, a spawn point that is never used).
void CActorPoolSpawner::Init() {
    CPoolEntity::Init();
    for (uint32_t i = 0; i < poolSize; ++i) {
        const uint64_t id = pool[i].id;
        CEntity* actor = id ? BehaviorWorld().FindEntity(bank, id) : nullptr;
        if (id && !actor)
            ObjectLog().Error("Spawner %s: pool actor %llx not found\n", name, (unsigned long long)id);
        // An entry naming the spawner would make it move itself and take itself out of play.
        if (actor == this) {
            ObjectLog().Error("Spawner %s: the spawner is not an actor of its own pool\n", name);
            actor = nullptr;
        }
        // Entries without an actor stay in the pool as null, so code that walks the pool has to
        // test for them.
        pool[i].actor = actor;
    }
    for (uint32_t i = 0; i < spawnPointCount; ++i) {
        const uint64_t id = spawnPoints[i].id;
        CPositionResource* found = id ? FindPositionResource(bank, id) : nullptr;
        if (!found)
            ObjectLog().Error("Spawner %s: spawn point %u names no position (%llx)\n", name, i,
                              (unsigned long long)id);
        // Points into the position resource found in the bank; the spawner does not own it.
        spawnPoints[i].position = found ? &found->choice : nullptr;
    }
    candidates_.reserve(spawnPointCount);
    availableActors.reserve(poolSize);
    inUseActors.reserve(poolSize);
}

// Drops the pointers that Init resolved but keeps the ids, so a later Init can resolve them again.
void CActorPoolSpawner::Term() {
    candidates_.clear();
    candidates_.shrink_to_fit();
    availableActors.clear();
    inUseActors.clear();
    hiddenForGround.clear();
    ClearPending();
    for (uint32_t i = 0; i < poolSize; ++i)
        pool[i].actor = nullptr;
    for (uint32_t i = 0; i < spawnPointCount; ++i)
        spawnPoints[i].position = nullptr;
    CPoolEntity::Term();
}

// Forgets the waiting spawn only. The phantom and the point's pending mark are left to the caller;
// after Enable or Reset, PlaceInitialActors clears the marks.
void CActorPoolSpawner::ClearPending() {
    pendingActor = nullptr;
    pendingPoint = -1;
    pendingStart = kUnsetTime;
}

void CActorPoolSpawner::Enable() {
    FillAvailable();
    CPoolEntity::Enable();
    ClearPending();
    frameCounter = 0;
    g_PhysicsManager.AddClusterBankListener(*this);
    // Only a request: the actors are placed in the next MidUpdate, not during Enable.
    initialPlacementDue = true;
}

void CActorPoolSpawner::Reset() {
    FillAvailable();
    CPoolEntity::Reset();
    ClearPending();
    // ClearPending has just forgotten the actor the phantom was making room for, so the phantom
    // must stop pushing.
    if (phantom) phantom->Disable();
    initialPlacementDue = true;
}

void CActorPoolSpawner::Disable() {
    g_PhysicsManager.RemoveClusterBankListener(*this);
    CPoolEntity::Disable();
}

// ---- Lists --------------------------------------------------------------------------------------------

bool CActorPoolSpawner::IsInUse(const CEntity* actor) const {
    return Contains(inUseActors, actor);
}

bool CActorPoolSpawner::IsHiddenForGround(const CEntity* actor) const {
    return Contains(hiddenForGround, actor);
}

// The way from available to in use; ReleaseActor is the way back. It fails for null and for an
// actor that is not available, so no actor enters the in-use list twice.
bool CActorPoolSpawner::TakeAvailable(CEntity* actor) {
    auto it = std::find(availableActors.begin(), availableActors.end(), actor);
    if (!actor || it == availableActors.end()) return false;
    availableActors.erase(it);
    inUseActors.push_back(actor);
    SetActorInPlay(*actor, true);
    return true;
}

// Takes from the front while ReleaseActor appends at the back, so actors take turns: with A, B, C
// available, taking and releasing A leaves B, C, A.
CEntity* CActorPoolSpawner::TakeFirstAvailable() {
    if (availableActors.empty()) return nullptr;
    CEntity* actor = availableActors.front();
    return TakeAvailable(actor) ? actor : nullptr;
}

void CActorPoolSpawner::ReleaseActor(CEntity* actor) {
    // Without the in-use test a second release would put the actor into the available list twice.
    if (!actor || !IsInUse(actor)) return;
    Erase(inUseActors, actor);
    Erase(hiddenForGround, actor);
    availableActors.push_back(actor);
    SetActorInPlay(*actor, false);
    ObjectLog().Message("Spawner %s: %s released\n", name, NameOf(actor));
}

// Puts each pool actor back into the available list, out of play, whether or not its entry is
// enabled; that flag matters only to the initial placement.
void CActorPoolSpawner::FillAvailable() {
    availableActors.clear();
    inUseActors.clear();
    hiddenForGround.clear();
    struct Keyed {
        CEntity* actor;
        float key;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(poolSize);
    for (uint32_t i = 0; i < poolSize; ++i) {
        CEntity* actor = pool[i].actor;
        // An actor named twice in the pool enters once. keyed grows in step with availableActors,
        // so the two share indices and the sorted order can be written back in place.
        if (!actor || Contains(availableActors, actor)) continue;
        availableActors.push_back(actor);
        const float key = (config & kSpawnShuffle) ? float(Rand15()) * 3.0518509e-05f * 5000.0f : 0.0f;
        keyed.push_back({actor, key});
    }
    if (config & kSpawnShuffle) {
        // Sorting by random keys shuffles the list; equal keys keep pool order.
        std::stable_sort(keyed.begin(), keyed.end(),
                         [](const Keyed& a, const Keyed& b) { return a.key < b.key; });
        for (size_t i = 0; i < keyed.size(); ++i)
            availableActors[i] = keyed[i].actor;
    }
    for (CEntity* actor : availableActors)
        SetActorInPlay(*actor, false);
}

// ---- The actor ----------------------------------------------------------------------------------------

void CActorPoolSpawner::SetActorInPlay(CEntity& actor, bool on) {
    CEntityParts& parts = EntityParts();
    if (on)
        parts.AllowDefaultLists(actor);
    else
        parts.ClearListPermissions(actor);
    // What the actor carries follows it, and what that carries in turn. The carrier test leaves
    // out an entity that is listed here but carried by something else, and the self test stops
    // endless recursion.
    for (uint32_t i = 0; i < parts.CarriedEntityCount(actor); ++i) {
        CEntity* carried = parts.CarriedEntity(actor, i);
        if (carried && carried != &actor && parts.GetCarrier(*carried) == &actor)
            SetActorInPlay(*carried, on);
    }
}

// Switches drawing and collision together. An entity of another kind has only its body switched,
// an actor without a body only its drawing.
void CActorPoolSpawner::SetActorVisible(CEntity& actor, bool on) {
    if (actor.KindMask() & kEntityKindActor) {
        auto& shown = static_cast<CActorEntity&>(actor);
        if (on)
            shown.ShowInCells();
        else
            shown.HideFromCells();
    }
    if (!actor.body) return;
    if (on)
        actor.AddBodyToWorld();
    else
        actor.RemoveBodyFromWorld();
}

void CActorPoolSpawner::SetHiddenForGround(CEntity& actor, bool hidden) {
    // Applied even when the hidden state does not change, so a newly placed actor is surely shown;
    // the list and the log change only when the state does, which keeps the list free of
    // duplicates.
    SetActorVisible(actor, !hidden);
    if (hidden) {
        if (IsHiddenForGround(&actor)) return;
        hiddenForGround.push_back(&actor);
        ObjectLog().Message("Spawner %s: %s hidden for lack of ground\n", name, NameOf(&actor));
    } else if (IsHiddenForGround(&actor)) {
        Erase(hiddenForGround, &actor);
        ObjectLog().Message("Spawner %s: %s has ground again\n", name, NameOf(&actor));
    }
}

void CActorPoolSpawner::PlaceActor(CEntity& actor, const Mat44& matrix) {
    CSpawnerWorld& world = SpawnerWorld();
    world.LockActors();
    // The body leaves the world while the matrix changes and returns only if it was there before,
    // so an actor hidden for lack of ground does not get its collision back by being moved.
    const bool bodyIn = actor.body && (actor.stateFlags & kEntityBodyInWorld);
    if (bodyIn) actor.RemoveBodyFromWorld();
    actor.SetMatrix(matrix, true);
    if (bodyIn) actor.AddBodyToWorld();
    world.UnlockActors();
}

// Transforms the eight corners and bounds the results, so a rotated box grows: a 2 by 2 square
// turned by 45 degrees becomes about 2.83 wide. Bits 0, 1 and 2 of the corner number choose max
// over min for x, y and z, so corner 5 is max x, min y, max z. The inverted start values let the
// first corner set both bounds.
Aabb CActorPoolSpawner::WorldBoxAt(CEntity& actor, const Mat44& matrix) {
    Aabb local;
    if (!SpawnerWorld().ActorLocalBox(actor, local)) local = {{0, 0, 0, 1}, {0, 0, 0, 1}};
    Aabb out = {{kFloatMax, kFloatMax, kFloatMax, 1}, {-kFloatMax, -kFloatMax, -kFloatMax, 1}};
    for (int corner = 0; corner < 8; ++corner) {
        const Vec4 p = {(corner & 1) ? local.max.x : local.min.x, (corner & 2) ? local.max.y : local.min.y,
                        (corner & 4) ? local.max.z : local.min.z, 1};
        const Vec4 w = MatrixTransformPoint(p, matrix);
        out.min = {std::min(out.min.x, w.x), std::min(out.min.y, w.y), std::min(out.min.z, w.z), 1};
        out.max = {std::max(out.max.x, w.x), std::max(out.max.y, w.y), std::max(out.max.z, w.z), 1};
    }
    return out;
}

// Tests for ground only, and passes at once when the config does not ask for it. It reads the
// actor's current matrix, so the actor must be placed first.
bool CActorPoolSpawner::IsPlacementClear(CEntity& actor, const CResourceBank* ignored) {
    if (!(config & kSpawnNeedsGround)) return true;
    const Aabb box = WorldBoxAt(actor, actor.worldMatrix);
    return SpawnerWorld().HitsGroundBelow(actor, BoxCentre(box), HalfDiagonal(box), kGroundCastDepth,
                                          ignored);
}

// Compares the point with a sphere around each in-use actor's box, widened by the margin. The
// exception is needed because the actor being moved is itself in use and would rule out points
// near its old place.
bool CActorPoolSpawner::IsNearOtherActor(const Vec4& point, const CEntity* except) {
    for (CEntity* other : inUseActors) {
        if (other == except) continue;
        const Aabb box = WorldBoxAt(*other, other->worldMatrix);
        const float reach = HalfDiagonal(box) + kNearOtherMargin;
        if (DistanceSq(point, BoxCentre(box)) <= reach * reach) return true;
    }
    return false;
}

// Returns -1 without a hero, which no real squared distance can be; callers must test for it
// before comparing.
float CActorPoolSpawner::HeroDistanceSq(CEntity& actor) {
    Vec4 hero;
    if (!SpawnerWorld().HeroPosition(hero)) return -1.0f;
    return DistanceSq(actor.worldMatrix.r[3], hero);
}

// ---- Passes -------------------------------------------------------------------------------------------

void CActorPoolSpawner::MidUpdate() {
    CPoolEntity::MidUpdate();
    if (!initialPlacementDue) return;
    // Cleared before the work, so each Enable or Reset leads to one placement.
    initialPlacementDue = false;
    PlaceInitialActors();
}

void CActorPoolSpawner::Manage() {
    CPoolEntity::Manage();
    // While game time stands still, neither the waiting spawn nor the frame counter advances.
    if (SpawnerWorld().FrameTime() <= 0.0f) return;
    // Runs before SpawnPass so that a wait ending in this frame frees the phantom for the next
    // spawn.
    UpdatePendingSpawn();
    // Counts 1 to 9 return here; the tenth frame runs the passes and starts again from 0.
    if (++frameCounter <= 9) return;
    SpawnPass(nullptr);
    if (config & kSpawnReleaseSurplus) ReleaseFarActors();
    frameCounter = 0;
}

// Places at most one actor. Without a given actor it is the regular pass. A given actor comes from
// the initial placement: it skips the quota and the view test, never waits for a push, and stays
// where it is when no point suits.
void CActorPoolSpawner::SpawnPass(CEntity* given) {
    CSpawnerWorld& world = SpawnerWorld();
    Vec4 hero;
    if (!world.HeroPosition(hero)) return;  // no hero, no spawn
    if (!given && !CanSpawnMore()) return;

    // 1. The actor.
    CEntity* actor = given;
    // Remembers that the actor left the available list in this call, so that it goes back if no
    // point suits. A reused actor stays in use at its old place instead.
    bool takenNow = false;
    if (!actor) {
        actor = TakeFirstAvailable();
        takenNow = actor != nullptr;
    }
    // With nothing available, the farthest in-use actor that may be released and lies beyond the
    // unspawn distance is moved instead; with kSpawnKeepVisible one that can be seen is passed
    // over.
    if (!actor) {
        std::vector<std::pair<float, CEntity*>> far;
        for (CEntity* candidate : inUseActors) {
            if (!CanRelease(*candidate)) continue;
            const float d = DistanceSq(candidate->worldMatrix.r[3], hero);
            if (d > unspawnDistanceSq) far.push_back({d, candidate});
        }
        std::stable_sort(far.begin(), far.end(),
                         [](const auto& a, const auto& b) { return a.first > b.first; });
        for (const auto& [d, candidate] : far) {
            (void)d;
            if ((config & kSpawnKeepVisible) && world.AnyInstanceVisible(*candidate)) continue;
            actor = candidate;
            break;
        }
        if (!actor) return;
    }

    // 2. The spawn point candidates inside the ring.
    candidates_.clear();
    for (uint32_t i = 0; i < spawnPointCount; ++i) {
        const SpawnPoint& point = spawnPoints[i];
        if (point.blocked || point.pending || !point.position) continue;
        Candidate c;
        point.position->GetMatrix(c.matrix);
        c.distanceSq = DistanceSq(c.matrix.r[3], hero);
        c.index = int32_t(i);
        // Both limits are exclusive. With 100 and 200 units, a point 150 away gives 22500, between
        // 10000 and 40000, and stays; one exactly 100 away is dropped.
        if (!(c.distanceSq > minSpawnDistanceSq && c.distanceSq < maxSpawnDistanceSq)) continue;
        if ((config & kSpawnAvoidOthers) && IsNearOtherActor(c.matrix.r[3], actor)) continue;
        candidates_.push_back(c);
    }
    std::stable_sort(candidates_.begin(), candidates_.end(),
                     [](const Candidate& a, const Candidate& b) { return a.distanceSq < b.distanceSq; });

    // 3. The nearest spot that is out of view and not blocked.
    std::vector<CSpawnSpotHit> hits;
    for (const Candidate& c : candidates_) {
        const Aabb box = WorldBoxAt(*actor, c.matrix);
        // Tests the box the actor would have at the point, not the one it has now.
        if (!given && (config & kSpawnOutOfView) && world.IsBoxInView(box)) continue;
        hits.clear();
        bool staticHit = false;
        world.QuerySpot(*actor, BoxCentre(box), HalfDiagonal(box), world.ActorLayer(*actor), hits, staticHit);
        if (staticHit) continue;
        bool needsPush = false;
        bool blocked = false;
        // Small pushable objects only call for a push, while a single other hit rules the point
        // out. With a limit of 1, a pushable dynamic object of squared diagonal 0.5 can be pushed;
        // one of 2 blocks.
        for (const CSpawnSpotHit& hit : hits) {
            if (!hit.dynamic) {
                blocked = true;
                break;
            }
            needsPush = true;
            if (!hit.pushable || hit.diagonalSquared > pushableMaxSizeSq) {
                blocked = true;
                break;
            }
        }
        if (blocked) continue;
        // There is one phantom and one pending slot, so only one actor can wait at a time; others
        // go on to the next candidate.
        if (needsPush && (!phantom || pendingActor || given)) continue;

        PlaceActor(*actor, c.matrix);
        if (needsPush) {
            // The actor already stands at the point but stays out of play until UpdatePendingSpawn
            // finds the room empty.
            SetActorInPlay(*actor, false);
            const Vec4 half = {(box.max.x - box.min.x) * 0.5f, (box.max.y - box.min.y) * 0.5f,
                               (box.max.z - box.min.z) * 0.5f, 0};
            Mat44 placement = c.matrix;
            placement.r[3] = BoxCentre(box);
            phantom->Enable(world.ActorLayer(*actor), half, placement, kPhantomPushForce);
            pendingActor = actor;
            pendingPoint = c.index;
            pendingStart = world.GameTime();
            // Keeps later passes from choosing this point while the wait lasts.
            spawnPoints[c.index].pending = true;
            ObjectLog().Message("Spawner %s: %s waits at spawn point %d\n", name, NameOf(actor), c.index);
        } else {
            SetActorInPlay(*actor, true);
            // Has to follow PlaceActor, because the ground test reads the matrix just set.
            SetHiddenForGround(*actor, !IsPlacementClear(*actor, nullptr));
            ObjectLog().Message("Spawner %s: %s spawned at spawn point %d\n", name, NameOf(actor), c.index);
        }
        return;
    }
    if (takenNow) ReleaseActor(actor);
}

void CActorPoolSpawner::UpdatePendingSpawn() {
    if (!pendingActor || !phantom) return;
    CEntity* actor = pendingActor;
    // The phantom overlaps nothing any more, so the actor enters play just as in a direct spawn,
    // including the ground test.
    if (phantom->OverlapCount() == 0) {
        SetActorInPlay(*actor, true);
        SetHiddenForGround(*actor, !IsPlacementClear(*actor, nullptr));
        if (pendingPoint >= 0 && uint32_t(pendingPoint) < spawnPointCount)
            spawnPoints[pendingPoint].pending = false;
        ObjectLog().Message("Spawner %s: %s spawned at spawn point %d\n", name, NameOf(actor), pendingPoint);
        ClearPending();
        phantom->Disable();
        return;
    }
    if (SpawnerWorld().GameTime() - pendingStart > kPendingTimeOut) {
        // Copied first because ClearPending resets the index to -1.
        const int32_t point = pendingPoint;
        ClearPending();
        ReleaseActor(actor);
        phantom->Disable();
        if (point >= 0 && uint32_t(point) < spawnPointCount) {
            spawnPoints[point].pending = false;
            // A point that could not be cleared in time is left out of later passes until the next
            // initial placement clears its mark.
            spawnPoints[point].blocked = true;
        }
        ObjectLog().Message("Spawner %s: spawn point %d stays blocked\n", name, point);
    }
}

void CActorPoolSpawner::PlaceInitialActors() {
    for (uint32_t i = 0; i < spawnPointCount; ++i)
        spawnPoints[i].blocked = spawnPoints[i].pending = false;
    initiallyPlaced = 0;
    for (uint32_t i = 0; i < poolSize; ++i) {
        CEntity* actor = pool[i].actor;
        if (!pool[i].enabled || !actor) continue;
        // The count is the quota that CConstraintSpawner::CanSpawnMore later keeps up; an actor
        // named twice raises it once, as the second take fails.
        if (TakeAvailable(actor)) ++initiallyPlaced;
        // Without this option the actor stays where it already stands and only its ground is
        // tested.
        if (!(config & kSpawnPlaceInitially)) {
            SetHiddenForGround(*actor, !IsPlacementClear(*actor, nullptr));
            continue;
        }
        // SpawnPass reads its ring from the members, so they are opened to any distance above 0
        // for this call and then put back for the regular passes.
        const float savedMin = minSpawnDistanceSq, savedMax = maxSpawnDistanceSq;
        minSpawnDistanceSq = 0.0f;
        maxSpawnDistanceSq = kFloatMax;
        SpawnPass(actor);
        minSpawnDistanceSq = savedMin;
        maxSpawnDistanceSq = savedMax;
    }
}

void CActorPoolSpawner::ReleaseFarActors() {
    const int32_t n = CountToRelease();
    if (n <= 0) return;
    Vec4 hero;
    const bool hasHero = SpawnerWorld().HeroPosition(hero);
    // Collected in a list of its own because ReleaseActor erases from inUseActors. Without a hero
    // all distances are 0 and the stable sort keeps the in-use order, so those taken longest ago
    // go first.
    std::vector<std::pair<float, CEntity*>> far;
    for (CEntity* actor : inUseActors)
        if (CanRelease(*actor))
            far.push_back({hasHero ? DistanceSq(actor->worldMatrix.r[3], hero) : 0.0f, actor});
    std::stable_sort(far.begin(), far.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    for (int32_t i = 0; i < n && size_t(i) < far.size(); ++i)
        ReleaseActor(far[size_t(i)].second);
}

// ---- Cluster banks ------------------------------------------------------------------------------------

void CActorPoolSpawner::OnClusterBankAdded(CResourceBank* added) {
    Aabb area;
    if (!(config & kSpawnNeedsGround) || !SpawnerWorld().ClusterBankBox(added, area)) return;
    // A copy, because SetHiddenForGround erases from the member list while the loop runs.
    const std::vector<CEntity*> hidden = hiddenForGround;
    for (CEntity* actor : hidden) {
        // Only actors whose whole box lies in the new bank's area are tested again; one that
        // reaches over its edge stays hidden.
        if (!IsInUse(actor) || !BoxInside(WorldBoxAt(*actor, actor->worldMatrix), area)) continue;
        if (IsPlacementClear(*actor, nullptr)) SetHiddenForGround(*actor, false);
    }
}

void CActorPoolSpawner::OnClusterBankRemoved(CResourceBank* removed) {
    Aabb area;
    if (!(config & kSpawnNeedsGround) || !SpawnerWorld().ClusterBankBox(removed, area)) return;
    CEntity* held = SpawnerWorld().HeldByHero();
    for (CEntity* actor : inUseActors) {
        // A waiting actor gets its ground test when its wait ends, the one the hero holds is left
        // alone, and a hidden one needs no second hiding.
        if (actor == pendingActor || actor == held || IsHiddenForGround(actor)) continue;
        if (!BoxInside(WorldBoxAt(*actor, actor->worldMatrix), area)) continue;
        // The departing bank is handed over as the one to ignore, so that its ground does not
        // count as support.
        if (!IsPlacementClear(*actor, removed)) SetHiddenForGround(*actor, true);
    }
}

// ---- "EHSM" -------------------------------------------------------------------------------------------

CEntityClassDesc CHeroProximitySpawner::s_ClassDesc = EntityClassDescOf<CHeroProximitySpawner>(
    MakeClassCode("EHSM"), &g_EntityPoolManager, kSpawnerKind, &CEntity::s_ClassDesc);

void CHeroProximitySpawner::Load(CResourceBank* owner, const oxXMBNode& node) {
    CActorPoolSpawner::Load(owner, node);
    const float maxDistance = XmbReadFloat(node, "SpawnMaxDistance", 200.0f);
    // Must follow the base Load, which sets the fixed 40000.
    maxSpawnDistanceSq = maxDistance * maxDistance;
    handlersNearHero = XmbReadInt(node, "NbHandlerNearHero", 0);
    if (handlersNearHero < 0) {
        ObjectLog().Error("Spawner %s: NbHandlerNearHero %d is below 0; it wants none\n", name,
                          handlersNearHero);
        handlersNearHero = 0;
    }
}

void CHeroProximitySpawner::Enable() {
    CActorPoolSpawner::Enable();
    // A quota above the pool size could never be met: 8 wanted from a pool of 5 becomes 5.
    handlersNearHero = std::min(handlersNearHero, int32_t(poolSize));
    // The factors apply to squares. With a maximum of 200 units, reuse starts no nearer than about
    // 223.6, so an actor just outside the spawn ring is not moved at once, and the inner limit is
    // at most 100, so the ring keeps some width.
    if (!(unspawnDistanceSq > 1.25f * maxSpawnDistanceSq)) unspawnDistanceSq = 1.25f * maxSpawnDistanceSq;
    if (!(minSpawnDistanceSq < 0.25f * maxSpawnDistanceSq)) minSpawnDistanceSq = 0.25f * maxSpawnDistanceSq;
}

// Actors beyond the maximum distance do not count, so a quota left behind by the hero opens up
// again. The waiting actor always counts, or further ones would be spawned while it waits.
bool CHeroProximitySpawner::CanSpawnMore() {
    Vec4 hero;
    const bool hasHero = SpawnerWorld().HeroPosition(hero);
    int32_t near = 0;
    for (CEntity* actor : inUseActors)
        if (actor == pendingActor ||
            (hasHero && DistanceSq(actor->worldMatrix.r[3], hero) < maxSpawnDistanceSq))
            ++near;
    return near < handlersNearHero;
}

// ---- "EESM" -------------------------------------------------------------------------------------------

CEntityClassDesc CConstraintSpawner::s_ClassDesc = EntityClassDescOf<CConstraintSpawner>(
    MakeClassCode("EESM"), &g_EntityPoolManager, kSpawnerKind, &CEntity::s_ClassDesc);

void CConstraintSpawner::Load(CResourceBank* owner, const oxXMBNode& node) {
    CActorPoolSpawner::Load(owner, node);
    externalConstraintId = ReadPropertyU64(node, "ExternalConstraint");
}

void CConstraintSpawner::Init() {
    CActorPoolSpawner::Init();
    const uint64_t id = externalConstraintId;
    // The index is negative for a type without a table, so it is tested before the cast to size_t.
    const int32_t table = TypeTableIndex("ExternalConstraint");
    CResource* found = id && table >= 0 ? CResourceBank::FindTypeObject(bank, size_t(table), id) : nullptr;
    if (id && !found)
        ObjectLog().Error("Spawner %s: external constraint %llx not found\n", name, (unsigned long long)id);
    externalConstraint = found;
}

// The joint is attached after the move, when the actor is already at its new place.
void CConstraintSpawner::PlaceActor(CEntity& actor, const Mat44& matrix) {
    CActorPoolSpawner::PlaceActor(actor, matrix);
    // A bank whose type table keeps plain records has no joint to attach.
    if (auto* joint = dynamic_cast<CExternalConstraint*>(externalConstraint)) joint->Attach();
}

void CConstraintSpawner::Enable() {
    CActorPoolSpawner::Enable();
    // Removes the distance condition for reuse: an actor in use may be moved at any distance above
    // 0 from the hero, if CanRelease allows it.
    unspawnDistanceSq = 0.0f;
}

bool CConstraintSpawner::IsUsable(const CEntity& actor) const {
    return !(actor.stateFlags & kEntityDead) &&
           !(SpawnerWorld().ActorStateFlags(const_cast<CEntity&>(actor)) & kUnusableState);
}

// Keeps up the number first placed: with 4 placed and one dead, 3 are usable and another may
// spawn. With none placed at the start it never asks for more.
bool CConstraintSpawner::CanSpawnMore() {
    int32_t usable = 0;
    for (CEntity* actor : inUseActors)
        if (IsUsable(*actor)) ++usable;
    return usable < initiallyPlaced;
}

void RegisterSpawnerClasses() {
    // Makes repeated calls harmless, so each class is registered once.
    static bool registered = false;
    if (registered) return;
    registered = true;
    RegisterEntityClass(CHeroProximitySpawner::s_ClassDesc);
    RegisterEntityClass(CConstraintSpawner::s_ClassDesc);
}
