/*
 * Keeps perceivable entities in step with the game and recycles free-standing ones through a fixed
 * pool. The world calls an entity's SyncWithGame, which hands the exchange to its game entity, and
 * Update, which carries the place and facing into the stimulus records and may take a pool node
 * for a trail marker. A source that disappears marks its records dropped; the Update of a pooled
 * entity sees the mark and queues its node, and ReleaseQueued later parks it again. Entities reach
 * the pool through their world's host pointer, so Build must run before trails can be laid.
 */
#include "game/ai/entities/ai_entities.h"

#include <strings.h>
#include <cmath>
#include <cstdio>
#include <memory>
#include <new>

#include "engine/ai/services.h"
#include "engine/ai/world.h"
#include "engine/ai/world_definition.h"
#include "game/ai/brains/ai_brains.h"
#include "game/ai/kinds/ai_kinds.h"
#include "game/ai/queries/ai_queries.h"
#include "game/ai/requests/ai_object_list.h"
#include "game/ai/services/ai_services.h"
#include "game/objects/entities/entity.h"
#include "game/objects/registry/object_host.h"

namespace {

// An entity whose destruction is in progress takes part in no exchange.
constexpr uint32_t kGameEntityBeingDestroyed = 0x80;

// Row: own side, column: the other's; 0 friendly.
constexpr uint8_t kHostility[4][4] = {{0, 1, 1, 0}, {1, 0, 1, 0}, {1, 1, 0, 0}, {0, 0, 1, 0}};

// The entity owns the attribute through the unique_ptr; the pointer returned is only borrowed and
// lives as long as the attribute does. Null when the allocation fails, so users of the stored
// pointers test them first.
template <class T>
T* AddOwn(Kaim::CEntity& entity) {
    T* made = new (std::nothrow) T();
    if (!made) return nullptr;
    entity.AddAttribute(std::unique_ptr<Kaim::CEntityAttribute>(made));
    return made;
}

template <class T>
T* AddGame(Kaim::CEntity& entity) {
    // A factory on the metaclass takes precedence over plain construction. It returns an untyped
    // pointer, and the cast back to T further down is unchecked, so a registered factory must make
    // a T or a class derived from it.
    auto* made = static_cast<Kaim::CEntityAttribute*>(
        T::MetaClass() && T::MetaClass()->factory ? T::MetaClass()->factory({}) : new (std::nothrow) T());
    if (!made) return nullptr;
    entity.AddAttribute(std::unique_ptr<Kaim::CEntityAttribute>(made));
    return static_cast<T*>(made);
}

// Matches on the pointer alone: a null source would match every record without an entity and drop
// it, so callers rule out null first.
void DetachSource(CAiStimulusSet& set, const ::CEntity* source) {
    for (CAiGoal* record : set.records)
        if (record && record->entity == source) {
            // Clearing the pointer keeps the record from naming an entity that is gone; the flag
            // is what Update looks for to send a pooled entity back.
            record->entity = nullptr;
            record->flags |= CAiGoal::kDropped;
        }
}

}  // namespace

// The order of the arguments matters because the table is not symmetric: own 3 against other 2
// reads 1, hostile, while own 2 against other 3 reads 0, friendly. An unknown side of -1 fails the
// range test and is friendly to no one, not even to another -1.
bool AiSidesFriendly(int32_t own, int32_t other) {
    if (own < 0 || own > 3 || other < 0 || other > 3) return false;
    return kHostility[own][other] == 0;
}

// ---- CZorvaAiStimEntity

CZorvaAiStimEntity::CZorvaAiStimEntity(::CEntity* game) : gameEntity(game) {
    stimuli.CreateAll();
    width = AddOwn<Kaim::CEntityWidth>(*this);
    height = AddOwn<Kaim::CEntityHeight>(*this);
    length = AddOwn<Kaim::CEntityLength>(*this);
}

CZorvaAiStimEntity::~CZorvaAiStimEntity() {
    stimuli.Free();
}

bool CZorvaAiStimEntity::ReadParameter(const Kaim::CWorldDefinition& leaf) {
    if (strcasecmp(leaf.Tag().c_str(), "ForceRaycast") == 0) {
        // Any text other than "true" turns the flag off, "1" included.
        forceRaycast = strcasecmp(leaf.Text().c_str(), "true") == 0 ? 1 : 0;
        return true;
    }
    return Kaim::CEntity::ReadParameter(leaf);
}

void CZorvaAiStimEntity::Reset() {
    side = -1;
    position = previousPosition = Kaim::CVec3{};
    SetAngles(0.0f, 0.0f);
    speed = 0.0f;
    stimuli.ResetRecords();
    // With positionSet back at 0, the next SetPosition counts as a first placing and does not keep
    // the origin as the previous position.
    synced = positionSet = 0;
}

Vec4 CZorvaAiStimEntity::FrontVector() const {
    const Kaim::CVec3 f = Front();
    return {f.x, f.y, f.z, 0.0f};
}

void CZorvaAiStimEntity::SetPosition(const Vec4& point) {
    const Kaim::CVec3 at{point.x, point.y, point.z};
    // The first placing shows no movement: a first call at x 3 sets both positions to 3, and a
    // second at x 5 leaves 3 as the previous one.
    previousPosition = positionSet ? position : at;
    position = at;
    positionSet = 1;
}

void CZorvaAiStimEntity::SetFacing(const Vec4& direction) {
    // Yaw is measured from the z axis towards x: (0, 0, 1) gives 0 degrees and (1, 0, 0) gives 90.
    // The y part is ignored.
    SetAngles(std::atan2(direction.x, direction.z) * 57.29578f, 0.0f);
}

void CZorvaAiStimEntity::SetSizes(float w, float h, float l) {
    if (width) width->value = w;
    if (height) height->value = h;
    if (length) length->value = l;
}

// Place and facing are read once, so the records and a marker laid in the same step agree. The
// release test comes last and applies only to entities with a pool node.
void CZorvaAiStimEntity::Update(float duration) {
    const Vec4 at = PositionVector();
    const Vec4 front = FrontVector();
    for (CAiGoal* record : stimuli.records)
        if (record) record->Follow(at, front, speed, duration);

    // A frequency of 0 or less lays no trail, which also keeps the division below from dividing by
    // 0.
    if (stimuli.trailFrequency > 0.0f) {
        const float period = 1.0f / stimuli.trailFrequency;
        stimuli.trailClock += duration;
        if (stimuli.trailClock > period) {
            // Takes off the whole periods and keeps the remainder. At frequency 2 the period is
            // 0.5; a clock of 1.3 holds two whole periods and falls to 0.3. Still only one marker
            // is laid, since the markers of one step would all stand at the same place.
            stimuli.trailClock -= std::trunc(stimuli.trailClock / period) * period;
            CAiStimEntityPool* pool = AiStimEntityPoolOf(*this);
            if (CAiStimNode* node = pool ? pool->Take() : nullptr) {
                CZorvaAiStimEntity& marker = *node->entity;
                marker.SetPosition(at);
                marker.SetFacing(front);
                marker.SetSizes(0.0f, 0.0f, 0.0f);
                marker.stimuli.ResetRecords();
                // Only the smell record is filled after the reset. It names the game entity that
                // left the trail, not the marker, whose own gameEntity is not set here.
                if (CAiGoal* smell = marker.stimuli.records[2]) {
                    smell->flags = CAiGoal::kTrailFlags;
                    smell->radius = AiGoalRadius(stimuli.trailRadius);
                    smell->intensity = AiGoalIntensity(stimuli.trailIntensity);
                    smell->duration = stimuli.trailDuration;
                    smell->entity = gameEntity;
                }
                // A marker answers GetSide from its own field, so the side is copied when it is
                // laid. A plain stimulus entity leaves markers of unknown side, whatever its own
                // field says.
                marker.side = Kaim::IsAiClassOf(this, CZorvaAiBaseEntity::MetaClass()) ? GetSide() : -1;
            }
        }
    }

    if (!releaseNode) return;
    for (const CAiGoal* record : stimuli.records)
        if (record && (record->flags & CAiGoal::kDropped)) {
            // Queued, not released on the spot: Release would take this entity out of the world in
            // the middle of its own Update. One dropped record is enough to send back the whole
            // entity. If the queue is full, the flag stays set and the next Update tries again.
            if (CAiStimEntityPool* pool = AiStimEntityPoolOf(*this)) pool->QueueRelease(releaseNode);
            return;
        }
}

void CZorvaAiStimEntity::SyncWithGame() {
    // The AI entity arrives at the game side as an untyped pointer, so the receiver must cast it
    // to CZorvaAiStimEntity before going on to a derived class.
    if (gameEntity && !(gameEntity->stateFlags & kGameEntityBeingDestroyed)) gameEntity->SyncWithAi(this);
}

void CZorvaAiStimEntity::OnAiEntityRemoved(Kaim::CEntity* removed, void* argument) {
    if (Kaim::IsAiClassOf(brain.get(), CZorvaAiBaseBrain::MetaClass()))
        static_cast<CZorvaAiBaseBrain*>(brain.get())->OnAiEntityRemoved(removed, argument);
    if (!Kaim::IsAiClassOf(removed, CZorvaAiStimEntity::MetaClass())) return;
    const auto* stim = static_cast<const CZorvaAiStimEntity*>(removed);
    // Records name game entities, not AI ones, so the removed AI entity is translated first. One
    // without a game entity, such as a trail marker, must not reach DetachSource with null.
    if (stim->gameEntity) DetachSource(stimuli, stim->gameEntity);
}

void CZorvaAiStimEntity::OnGameEntityRemoved(void* removed) {
    if (!removed) return;
    if (Kaim::IsAiClassOf(brain.get(), CZorvaAiBaseBrain::MetaClass()))
        static_cast<CZorvaAiBaseBrain*>(brain.get())->OnGameEntityRemoved(removed);
    // Losing its own game entity ends the exchange, as SyncWithGame then finds null. The records
    // are reset as a whole here; other sources only lose the records that name them.
    if (removed == gameEntity) {
        gameEntity = nullptr;
        stimuli.ResetRecords();
        return;
    }
    DetachSource(stimuli, static_cast<const ::CEntity*>(removed));
}

// ---- CZorvaAiBaseEntity

CZorvaAiBaseEntity::CZorvaAiBaseEntity(::CEntity* game) : CZorvaAiStimEntity(game) {
    maxSpeed = AddOwn<Kaim::CEntityMaxSpeed>(*this);
    eyePosition = AddOwn<Kaim::CEntityEyePosition>(*this);
    headDirection = AddOwn<Kaim::CEntityHeadDirection>(*this);
    torsoOrientation = AddOwn<Kaim::CEntityTorsoOrientation>(*this);
    vision = AddGame<CNpcVisionAttribute>(*this);
    hearing = AddGame<CNpcHearingAttribute>(*this);
    smelling = AddGame<CNpcSmellingAttribute>(*this);
    opening = AddGame<COpeningAttribute>(*this);
    usingPapo = AddGame<CUsingPAPOAttribute>(*this);
    breaking = AddGame<CBreakAttribute>(*this);
    // The AI allocator is tried first and its block is cleared by hand; the heap array is cleared
    // by its initializer. If both fail, the capacity is 0 and Track refuses everything.
    void* block = AiAlloc(sizeof(Kaim::CEntity*) * kTrackedCapacity);
    if (block) {
        tracked = static_cast<Kaim::CEntity**>(block);
        for (int32_t i = 0; i < kTrackedCapacity; ++i)
            tracked[i] = nullptr;
        trackedCapacity = kTrackedCapacity;
    } else {
        tracked = new (std::nothrow) Kaim::CEntity*[kTrackedCapacity]();
        trackedCapacity = tracked ? kTrackedCapacity : 0;
        ownTrackedArray_ = tracked != nullptr;
    }
}

CZorvaAiBaseEntity::~CZorvaAiBaseEntity() {
    // The array must go back to the allocator it came from, which the flag records.
    if (ownTrackedArray_)
        delete[] tracked;
    else
        AiFree(tracked);
    tracked = nullptr;
    trackedCapacity = trackedCount = 0;
}

void CZorvaAiBaseEntity::Reset() {
    CZorvaAiStimEntity::Reset();
    trackedCount = 0;
    hint = 0.0f;
}

void CZorvaAiBaseEntity::OnAiEntityRemoved(Kaim::CEntity* removed, void* argument) {
    CZorvaAiStimEntity::OnAiEntityRemoved(removed, argument);
    // The slot is emptied but not closed up, so the other entries keep their indices and readers
    // must expect null. The count stays as it was, so Track does not reuse the slot before a
    // Reset.
    for (int32_t i = 0; i < trackedCount; ++i)
        if (tracked[i] == removed) tracked[i] = nullptr;
}

void CZorvaAiBaseEntity::OnGameEntityRemoved(void* removed) {
    // The break target's entity is found through its attached objects once entities expose them.
    CZorvaAiStimEntity::OnGameEntityRemoved(removed);
}

int32_t CZorvaAiBaseEntity::GetSide() const {
    // The side of the first team once teams carry their alignment.
    return -1;
}

bool CZorvaAiBaseEntity::IsFriendOf(const Kaim::CEntity* other) const {
    if (!Kaim::IsAiClassOf(other, CZorvaAiStimEntity::MetaClass())) return false;
    const int32_t theirs = static_cast<const CZorvaAiStimEntity*>(other)->GetSide();
    // Own side first: the answer is how this entity regards the other, which can differ from how
    // the other regards it.
    return AiSidesFriendly(GetSide(), theirs);
}

// Does not look for duplicates: an entity tracked twice takes two slots, and its removal empties
// both.
bool CZorvaAiBaseEntity::Track(Kaim::CEntity* entity) {
    if (trackedCount >= trackedCapacity) return false;
    tracked[trackedCount++] = entity;
    return true;
}

// ---- CVoskarAiEntity

void CVoskarAiEntity::Update(float duration) {
    // The search repeats on each update until the graph turns up, so a service or graph that comes
    // later is still found. After that the pointer is kept and not looked up again.
    if (world && !pathDataFamily) {
        auto* graphs =
            static_cast<Kaim::CHierarchicalGraphManager*>(world->FindService("CHierarchicalGraphManager"));
        for (int32_t i = 0; graphs && i < graphs->GraphCount(); ++i)
            if (strcasecmp(graphs->Graph(i)->Name().c_str(), "EPDFHUMAN") == 0) {
                pathDataFamily = graphs->Graph(i);
                break;
            }
    }
    if (fireCheckTask < 0 && world) fireCheckTask = world->TimeManager().FindTaskIndex("TaskBrainFireCheck");
    if (world) {
        // The check runs only when its task's budget allows it this step; otherwise it waits for a later one.
        Kaim::CTimeManager& time = world->TimeManager();
        if (Kaim::CTimeManager::CTask* task = time.Task(fireCheckTask)) {
            if (time.CanRun(task, this)) {
                // Start and End bracket the check, so both must stay around it; a step that may
                // not run calls Postpone instead.
                time.Start(task);
                HeroFireCheck(*this, AiQueryContext(), nullptr);
                time.End(task);
            } else {
                time.Postpone(task);
            }
        }
    }
    CZorvaAiStimEntity::Update(duration);
}

// ---- Factories

namespace {

template <class T>
void* MakeEntity(const Kaim::CFactoryArgs& args) {
    T* made = new (std::nothrow) T(static_cast<::CEntity*>(args.user));
    // Converted to Kaim::CEntity before it becomes untyped, because the receiver must cast back to
    // exactly the type that was put in.
    return static_cast<Kaim::CEntity*>(made);
}

}  // namespace

void* NewZorvaAiStimEntity(const Kaim::CFactoryArgs& args) {
    return MakeEntity<CZorvaAiStimEntity>(args);
}
void* NewZorvaAiBaseEntity(const Kaim::CFactoryArgs& args) {
    return MakeEntity<CZorvaAiBaseEntity>(args);
}
void* NewVoskarAiEntity(const Kaim::CFactoryArgs& args) {
    return MakeEntity<CVoskarAiEntity>(args);
}

void* NewNPCHumanAiEntity(const Kaim::CFactoryArgs& args) {
    return MakeEntity<CNPCHumanAiEntity>(args);
}

// ---- World helpers

bool AiWorldHolds(const Kaim::CWorld& world, const Kaim::CEntity* entity) {
    // The lookup is by name, so names must be unique within a world: a different entity of the
    // same name would also count as held.
    return entity && world.FindEntity(entity->Name()) != nullptr;
}

void ActivateAiEntityNow(Kaim::CWorld& world, CAiObjectList& parked, Kaim::CEntity* entity) {
    if (!entity || AiWorldHolds(world, entity)) return;
    // An entity that belongs to another world is left alone and stays on its parked list.
    if (entity->world && entity->world != &world) return;
    world.AddEntity(entity);
    parked.Remove(entity);
}

// Both the world and the parked list let go of the entity before it is destroyed, so neither keeps
// a pointer to freed memory.
void DestroyAiEntity(Kaim::CWorld& world, CAiObjectList& parked, Kaim::CEntity* entity) {
    if (!entity) return;
    if (AiWorldHolds(world, entity)) world.RemoveEntity(entity);
    parked.Remove(entity);
    world.DestroyEntity(entity);
}

// ---- The pool

CAiStimEntityPool* AiStimEntityPoolOf(const Kaim::CEntity& entity) {
    // The host pointer is cast unchecked, so nothing but a pool may be stored there.
    return entity.world ? static_cast<CAiStimEntityPool*>(entity.world->host) : nullptr;
}

int32_t CAiStimEntityPool::Build(Kaim::CWorld& world, CAiObjectList& parked, int32_t capacity) {
    Destroy();
    if (capacity <= 0) return 0;
    nodes_ = new (std::nothrow) CAiStimNode[static_cast<size_t>(capacity)];
    if (!nodes_) return 0;
    // The world and the parked list are kept by pointer and used again in Destroy, so both must
    // outlive the pool or its last Destroy.
    world_ = &world;
    parked_ = &parked;
    capacity_ = capacity;
    world.host = this;
    int32_t made = 0;
    for (int32_t i = 0; i < capacity; ++i) {
        char name[32];
        std::snprintf(name, sizeof(name), "FreeStimulu_%d", i);
        Kaim::CEntity* entity = world.CreateEntity("FreeStimulu", name, nullptr);
        CAiStimNode& node = nodes_[i];
        if (entity && Kaim::IsAiClassOf(entity, CZorvaAiStimEntity::MetaClass())) {
            node.entity = static_cast<CZorvaAiStimEntity*>(entity);
            node.entity->releaseNode = &node;
            // The new entity is in the world at this point; it is taken out and parked so that a
            // free one is not updated or perceived.
            world.RemoveEntity(entity);
            parked.Add(entity);
            ++made;
        } else if (entity) {
            world.DestroyEntity(entity);
        }
    }
    // Free in index order: the first taken is FreeStimulu_0.
    for (int32_t i = capacity - 1; i >= 0; --i) {
        nodes_[i].next = free_;
        free_ = &nodes_[i];
    }
    return made;
}

void CAiStimEntityPool::Destroy() {
    // Each Release moves head_ on, so the loop ends with an empty list. On a pool that was never
    // built, this and the loop below do nothing.
    while (head_)
        Release(head_);
    for (int32_t i = 0; i < capacity_; ++i) {
        CAiStimNode& node = nodes_[i];
        // An entity the world deleted with a reset of its own is only forgotten.
        if (node.entity && world_ && parked_ && world_->Owns(node.entity))
            DestroyAiEntity(*world_, *parked_, node.entity);
        node = CAiStimNode();
    }
    // Clears the host only while it is still this pool, so that a pool set there since is kept.
    if (world_ && world_->host == this) world_->host = nullptr;
    delete[] nodes_;
    nodes_ = free_ = head_ = tail_ = nullptr;
    // The release count must fall to 0 with the nodes, as queued pointers would lead into the
    // deleted array.
    capacity_ = count_ = releaseCount_ = 0;
    world_ = nullptr;
    parked_ = nullptr;
}

CAiStimNode* CAiStimEntityPool::Take() {
    CAiStimNode* node = free_;
    if (!node) return nullptr;
    free_ = node->next;
    node->next = nullptr;
    // Appended at the tail, so the list in use runs from the oldest node to the newest.
    node->prev = tail_;
    if (tail_)
        tail_->next = node;
    else
        head_ = node;
    tail_ = node;
    ++count_;
    if (node->entity && world_ && parked_) ActivateAiEntityNow(*world_, *parked_, node->entity);
    return node;
}

void CAiStimEntityPool::Release(CAiStimNode* node) {
    // A node in use has a predecessor or is the head; a free one has neither, so a second release
    // is ignored. This relies on prev being cleared below.
    if (!node || !(node->prev || head_ == node)) return;
    // Owns comes before AiWorldHolds because the latter reads the entity's name, which must not
    // happen once the world has deleted it.
    if (node->entity && world_ && world_->Owns(node->entity) && AiWorldHolds(*world_, node->entity)) {
        world_->RemoveEntity(node->entity);
        if (parked_) parked_->Add(node->entity);
    }
    if (node->prev)
        node->prev->next = node->next;
    else
        head_ = node->next;
    if (node->next)
        node->next->prev = node->prev;
    else
        tail_ = node->prev;
    node->prev = nullptr;
    // Goes to the front of the free list, so the node released last is the next one taken.
    node->next = free_;
    free_ = node;
    --count_;
}

bool CAiStimEntityPool::QueueRelease(CAiStimNode* node) {
    // The room test comes before the duplicate test, so a full list answers false even for a node
    // already in it.
    if (!node || releaseCount_ >= kReleaseCapacity) return false;
    for (int32_t i = 0; i < releaseCount_; ++i)
        if (releases_[i] == node) return true;
    releases_[releaseCount_++] = node;
    return true;
}

// Takes entities out of the world, so it belongs after the step's updates, not inside one.
void CAiStimEntityPool::ReleaseQueued() {
    for (int32_t i = 0; i < releaseCount_; ++i) {
        Release(releases_[i]);
        releases_[i] = nullptr;
    }
    releaseCount_ = 0;
}
