/*
 * Drives the animation side of behaviours: it loads their animation lists, graphs and transition
 * tables from a bank, and turns state and sub-behaviour changes into requests on one layer of the
 * owner's animation driver. State changes funnel into SetStateWithAnim, which plays through
 * PlayAnimById; there the driver's graph, if it holds one, takes the id, and otherwise FindAnim
 * resolves it to a reference. Begin and End keep the driver's graph record in step with the
 * behaviour in charge of layer 0. Init must follow Load, and Term must run before ClearRuntime
 * drops the list. A few vector, matrix and effect-handle helpers close the file.
 */
#include "game/objects/behaviors/actor_behavior.h"

#include <new>

#include "engine/physics/controllers/phys_controller.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/objects/actors/actor_anim_driver.h"
#include "game/objects/actors/actor_entity.h"
#include "game/objects/actors/actor_world.h"
#include "game/objects/hashes.h"
#include "game/objects/registry/object_banks.h"
#include "game/objects/registry/object_host.h"

CActorEntity* g_Hero = nullptr;

// Has no factory, size or state table, so it serves as a parent for other descriptors. With a
// default start state of -1, a subclass that wants to start in a state has to name one.
CBehaviorClassDesc CActorBehavior::s_ClassDesc = {
    .stateRecordSize = sizeof(CActorBehaviorStateRecord),
    .code = MakeClassCode("_ACT"),
    .defaultStartState = -1,
    .parent = &CEntityBehavior::s_ClassDesc,
    .entityClass = &CActorEntity::s_ClassDesc,
};

namespace {

// "ADYN"'s one state plays animation 0.
constexpr CActorBehaviorStateRecord kGraphComponentStates[1] = {{{0, 0}, 0}};

constexpr float kVec3Tolerance = 0.00001f;

// Packs ids[0] as the low word and ids[1] as the high word. The step through uint32_t keeps a
// negative low word from spreading its sign into the high one: {-1, 0} gives 0x00000000FFFFFFFF,
// not -1.
uint64_t RefId(const CAnimRef& ref) {
    return static_cast<uint64_t>(static_cast<uint32_t>(ref.ids[0])) |
           static_cast<uint64_t>(static_cast<uint32_t>(ref.ids[1])) << 32;
}

// The first reference of the list whose id is the id.
const CAnimRef* FindById(const CAnimRef* refs, uint32_t count, int64_t id) {
    for (uint32_t i = 0; refs && i < count; ++i)
        if (RefId(refs[i]) == static_cast<uint64_t>(id)) return &refs[i];
    return nullptr;
}

CActorBehavior* AsActorBehavior(CBehavior* behavior) {
    return IsActorBehavior(behavior) ? static_cast<CActorBehavior*>(behavior) : nullptr;
}

// Builds count objects in place in arena memory. Null means either a count of 0 or no room, so
// callers that report an error test the count as well. Whoever drops such objects calls their
// destructors by hand and never deletes them.
template <class T>
T* ArenaObjects(CResourceBank* bank, uint32_t count) {
    if (count == 0) return nullptr;
    void* memory = ArenaAllocAligned(bank, sizeof(T) * count, alignof(T));
    if (!memory) return nullptr;
    T* objects = static_cast<T*>(memory);
    for (uint32_t i = 0; i < count; ++i)
        new (&objects[i]) T();
    return objects;
}

}  // namespace

// Start state 0 is the one entry of the state table, so a switch to this class with state -1
// enters state 0 and, if no other id is given, plays animation 0.
CBehaviorClassDesc CAnimGraphComponent::s_ClassDesc = {
    .stateRecordSize = sizeof(CActorBehaviorStateRecord),
    .code = MakeClassCode("ADYN"),
    .defaultStartState = 0,
    .parent = &CActorBehavior::s_ClassDesc,
    .entityClass = &CActorEntity::s_ClassDesc,
    .stateCount = 1,
    .size = sizeof(CAnimGraphComponent),
    .factory = &ConstructIn<CBehavior, CAnimGraphComponent>,
    .destroy = &DestroyIn<CBehavior>,
    .stateTable = kGraphComponentStates,
};

void RegisterActorBehaviorClasses() {
    RegisterBehaviorClass(CActorBehavior::s_ClassDesc);
    RegisterBehaviorClass(CAnimGraphComponent::s_ClassDesc);
}

bool IsActorBehavior(const CBehavior* behavior) {
    return behavior && behavior->classDesc && behavior->classDesc->IsKindOf(MakeClassCode("_ACT"));
}

// ---- Transition table ---------------------------------------------------------------------------------

void CAnimTransitionRecord::Read(const oxXMBNode& node) {
    // The cast to 32 bits comes before the widening, so an absent key is stored as
    // 0x00000000FFFFFFFF. That differs from the 64-bit kNoAnim, which has all 64 bits set.
    from = static_cast<uint32_t>(XmbReadInt(node, "AnimFrom", -1));
    to = static_cast<uint32_t>(XmbReadInt(node, "AnimTo", -1));
    duration = XmbReadFloat(node, "AnimTransition", 0.0f);
}

bool CAnimTransitionTable::Read(CResourceBank* bank, const oxXMBNode& node) {
    Clear();
    const oxXMBNode list = node.GetArrayItem(0).GetChildByName("TransitionsAnims");
    const int32_t n = list.GetArraySize();
    if (n <= 0) return true;
    records = ArenaObjects<CAnimTransitionRecord>(bank, static_cast<uint32_t>(n));
    if (!records) return false;
    // Set only once the records exist, so a failed allocation leaves a count of 0 and Clear has
    // nothing to walk.
    count = static_cast<uint32_t>(n);
    for (uint32_t i = 0; i < count; ++i)
        records[i].Read(list.GetArrayItem(static_cast<int32_t>(i)));
    return true;
}

void CAnimTransitionTable::Clear() {
    // Runs the destructors from last to first; the memory itself stays with the arena. Calling it
    // again is harmless, as the count is then 0.
    for (uint32_t i = count; i-- > 0;)
        records[i].~CAnimTransitionRecord();
    records = nullptr;
    count = 0;
}

// ---- Loading and lifecycle ----------------------------------------------------------------------------

void CActorBehavior::Load(CResourceBank* owner, const oxXMBNode& node) {
    CEntityBehavior::Load(owner, node);
    baseFlags = static_cast<uint32_t>(XmbReadInt(node, "BaseFlags", 0));
    layerId = XmbReadInt(node, "LayerId", 0);

    const oxXMBNode list = node.GetChildByName("Anims");
    const int32_t n = list.GetArraySize();
    anims.refs = ArenaObjects<CAnimRef>(owner, n > 0 ? static_cast<uint32_t>(n) : 0);
    // The count follows the allocation: without memory the list is empty, and the loops here, in
    // Init and in Term do nothing.
    anims.count = anims.refs ? static_cast<uint32_t>(n) : 0;
    if (n > 0 && !anims.refs)
        ObjectLog().Error("Actor behaviour %s: no bank memory for its %d animations\n", name ? name : "?", n);
    for (uint32_t i = 0; i < anims.count; ++i)
        ActorWorld().ReadAnimRef(anims.refs[i], list.GetArrayItem(static_cast<int32_t>(i)));

    animGraphId = ReadPropertyU64(node, "AnimGraph");

    const oxXMBNode table = node.GetChildByName("CompTransitionsAnims");
    if (table.GetArraySize() >= 1) {
        transitions = ArenaObjects<CAnimTransitionTable>(owner, 1);
        if (transitions && !transitions->Read(owner, table)) {
            ObjectLog().Error("Actor behaviour %s: no bank memory for its animation transitions\n",
                              name ? name : "?");
            // The table was constructed in arena memory, so it is destroyed explicitly. The null
            // pointer then makes Init, Term and ClearRuntime treat it as absent.
            transitions->~CAnimTransitionTable();
            transitions = nullptr;
        }
    }
}

void CActorBehavior::ClearRuntime() {
    // Forgets the list without releasing its references. Term does that and needs the list intact,
    // so it has to run earlier.
    anims = CActorAnimList();
    if (transitions) {
        transitions->Clear();
        transitions->~CAnimTransitionTable();
        transitions = nullptr;
    }
    CEntityBehavior::ClearRuntime();
}

void CActorBehavior::Init() {
    CEntityBehavior::Init();
    if (CActorEntity* actor = OwnerActor())
        for (uint32_t i = 0; i < anims.count; ++i)
            ActorWorld().BindAnimRef(*actor, anims.refs[i]);
    // An id of 0 means no graph of its own and skips the lookup; GetAnimGraph then falls back to
    // the parent or the owner.
    animGraph = animGraphId ? ObjectBanks().FindKindObject(bank, kKindAnimGraph, animGraphId) : nullptr;
    if (transitions) transitions->Bind(bank);
}

void CActorBehavior::Term() {
    animGraph = nullptr;
    for (uint32_t i = anims.count; i-- > 0;)
        anims.refs[i].Release();
    if (transitions) transitions->Unbind();
    CEntityBehavior::Term();
}

void CActorBehavior::Begin(CBehavior* previous, int32_t& startState, int32_t (&arguments)[2]) {
    // The graph is set before the state is entered, because PlayAnimById asks the driver whether
    // it has a graph to decide how the state's animation plays. GetAnimGraph climbs through the
    // parent, so the parent link must already be set when Begin is called.
    CActorAnimDriver* driver = OwnerDriver();
    if (driver && layerId == 0 && classDesc && !(classDesc->categoryMask & kClassKeepsGraph))
        driver->SetGraphRecord(GetAnimGraph());
    CEntityBehavior::Begin(previous, startState, arguments);
    if ((baseFlags & kStopBodyOnBegin) && owner && owner->body &&
        owner->body->IsInWorld(oxPhysController::ManagerWorld())) {
        owner->body->SetLinearVelocity(kVec4Zero);
        owner->body->SetAngularVelocity(kVec4Zero);
    }
}

void CActorBehavior::End(CBehavior* next) {
    CEntityBehavior::End(next);
    CActorAnimDriver* driver = OwnerDriver();
    if (!driver || layerId != 0) return;
    // With a successor, the record is cleared only if that is an actor behaviour which finds no
    // graph anywhere. One that does find a graph installs it in its own Begin, unless its class
    // keeps the graph.
    if (next) {
        if (const CActorBehavior* following = AsActorBehavior(next); following && !following->GetAnimGraph())
            driver->SetGraphRecord(nullptr);
        return;
    }
    // Without a successor, control falls back to the owner's running behaviour. It gets its graph
    // back only if this class hands over; otherwise the driver is left with none.
    const CActorBehavior* running = AsActorBehavior(owner ? owner->runningBehavior : nullptr);
    if (!running) return;
    const bool handsOver =
        classDesc && classDesc->graphHandOver && !(classDesc->categoryMask & kClassKeepsGraph);
    driver->SetGraphRecord(handsOver ? running->GetAnimGraph() : nullptr);
}

// ---- Animations ---------------------------------------------------------------------------------------

CActorEntity* CActorBehavior::OwnerActor() const {
    return owner && owner->IsKindOf(CActorEntity::s_ClassDesc.code) ? static_cast<CActorEntity*>(owner)
                                                                    : nullptr;
}

CActorAnimDriver* CActorBehavior::OwnerDriver() const {
    const CActorEntity* actor = OwnerActor();
    return actor ? actor->AnimDriver() : nullptr;
}

const CAnimRef* CActorBehavior::GetAnim(uint32_t index) const {
    return index < anims.count ? &anims.refs[index] : nullptr;
}

const CAnimRef* CActorBehavior::FindAnim(int64_t id) const {
    if (id == kNoAnim) return nullptr;
    // Only the sub-behaviour's own list is searched, not its overrides or a sub-behaviour below
    // it.
    if (const CActorBehavior* sub = AsActorBehavior(subBehavior))
        if (const CAnimRef* ref = FindById(sub->anims.refs, sub->anims.count, id)) return ref;
    const CActorEntity* actor = OwnerActor();
    if (actor) {
        // The owner files its overrides under the address of this behaviour, and takes the id as
        // two words: 0x0000000200000005 is passed as 5 and 2.
        const uint64_t key = reinterpret_cast<uintptr_t>(this);
        if (const CAnimRef* ref = actor->FindSetAnimRef(
                key, static_cast<int32_t>(id), static_cast<int32_t>(static_cast<uint64_t>(id) >> 32)))
            return ref;
    }
    if (const CAnimRef* ref = FindById(anims.refs, anims.count, id)) return ref;
    return layerId == 0 && actor ? FindById(actor->anims, actor->animCount, id) : nullptr;
}

const void* CActorBehavior::GetAnimGraph() const {
    if (animGraph) return animGraph;
    // Recursion climbs parent by parent and stops at the first one that is not an actor behaviour;
    // then the owner's graph is the last resort.
    if (const CActorBehavior* up = AsActorBehavior(parent))
        if (const void* graph = up->GetAnimGraph()) return graph;
    const CActorEntity* actor = OwnerActor();
    return actor ? actor->animGraph : nullptr;
}

void CActorBehavior::PlayAnim(const CAnimRef* ref, int32_t layer) {
    CActorAnimDriver* driver = OwnerDriver();
    if (!driver) return;
    // PlayAnim and PlayAnimById call each other, and HasGraph keeps that from looping: with a
    // graph the id version goes to the driver, without one this version does.
    if (driver->HasGraph()) {
        PlayAnimById(ref ? static_cast<int64_t>(RefId(*ref)) : kNoAnim, layer);
        return;
    }
    driver->PlayLayerRef(ref, layer == -1 ? layerId : layer);
}

void CActorBehavior::PlayAnimById(int64_t id, int32_t layer) {
    CActorAnimDriver* driver = OwnerDriver();
    if (!driver || id == kKeepAnim) return;
    if (driver->HasGraph()) {
        driver->PlayLayerId(layer == -1 ? layerId : layer, static_cast<uint64_t>(id));
        return;
    }
    // An id that FindAnim cannot resolve, -1 included, arrives in PlayAnim as a null reference and
    // is passed on to the driver as such.
    PlayAnim(FindAnim(id), layer);
    // This request goes to LayerId even if the caller named another layer.
    if (layerId != -1 && g_Hero && owner == g_Hero && !driver->IsLayerDirect(layerId))
        driver->QueueLayerId(layerId, static_cast<uint64_t>(id));
}

int64_t CActorBehavior::GetStateAnimId() const {
    // A class may use a smaller state record that has no animation value; the size test prevents a
    // read past its end.
    if (state == -1 || !classDesc || classDesc->stateRecordSize < sizeof(CActorBehaviorStateRecord))
        return kNoAnim;
    const auto* record = static_cast<const CActorBehaviorStateRecord*>(classDesc->GetStateRecord(state));
    return record ? record->value : kNoAnim;
}

void CActorBehavior::SetStateWithAnim(int32_t next, int64_t id, int64_t overrideId) {
    // Only -1 is replaced by the record's id. -2 passes through, so a caller can change state
    // while the layer keeps its animation.
    if (next != -1 && id == kNoAnim && classDesc &&
        classDesc->stateRecordSize >= sizeof(CActorBehaviorStateRecord))
        if (const auto* record =
                static_cast<const CActorBehaviorStateRecord*>(classDesc->GetStateRecord(next)))
            id = record->value;
    // If the record says 70 and the override is 90, 90 is played, and the driver is told below
    // that it stands for 70.
    const int64_t played = overrideId != kNoAnim ? overrideId : id;
    if (next == state) {
        PlayAnimById(played, layerId);
    } else {
        const int32_t old = state;
        // LeaveState still sees the old state, while OnStateChanged and EnterState see the new
        // one. EnterState runs after the play request, so an animation it requests itself comes
        // later and is not overwritten by the state's. Going to -1 calls LeaveState alone.
        if (old != -1) LeaveState(old, next);
        previousState = old;
        state = next;
        if (next != -1) OnStateChanged(old, next);
        stateTime = 0.0f;
        PlayAnimById(played, -1);
        if (next != -1) EnterState(next, previousState);
    }
    CActorAnimDriver* driver = OwnerDriver();
    if (driver && overrideId != kNoAnim) driver->SetLayerStateAnim(layerId, static_cast<uint64_t>(id));
    if (driver && next != -1 && !stateAnimLogged) {
        // Set before the log call and not cleared here, so each behaviour object logs one state at
        // most.
        stateAnimLogged = true;
        LogFirstStateAnim(*driver, next);
    }
}

void CActorBehavior::LogFirstStateAnim(const CActorAnimDriver& driver, int32_t entered) const {
    const CActorEntity* actor = OwnerActor();
    const void* graph = driver.GraphRecord();
    // Stays 0 if the driver has no graph or holds one that is neither this behaviour's nor the
    // actor's, such as a parent's. If both match, the actor's id is reported.
    uint64_t graphId = 0;
    if (graph && graph == animGraph) graphId = animGraphId;
    if (graph && actor && graph == actor->animGraph) graphId = actor->animGraphId;
    ObjectLog().Message(
        "Actor behaviour %s of %s: state %d, layer %d requests animation %lld (%s), graph %016llX\n", name,
        actor && actor->actorName ? actor->actorName : "?", entered, layerId,
        static_cast<long long>(GetLayerRequestedAnimId()),
        driver.IsLayerDirect(layerId) ? "direct" : "through the graph",
        static_cast<unsigned long long>(graphId));
}

const CAnimRef* CActorBehavior::GetLayerAnim() const {
    const CActorAnimDriver* driver = OwnerDriver();
    return driver ? driver->LayerAnimRef(layerId) : nullptr;
}

int64_t CActorBehavior::GetLayerRequestedAnimId() const {
    const CActorAnimDriver* driver = OwnerDriver();
    return driver ? static_cast<int64_t>(driver->LayerAnimId(layerId)) : kNoAnim;
}

// ---- Sub-behaviours -----------------------------------------------------------------------------------

bool CActorBehavior::SetSubBehaviorWithAnim(uint32_t classCode, int32_t next_state, int64_t id) {
    CBehavior* next = nullptr;
    if (classCode != kNoClassCode) {
        // Looked up before anything is changed, so a false return leaves the current sub-behaviour
        // running.
        next = BehaviorWorld().FindSystemBehavior(owner, classCode);
        if (!next) return false;
    }
    CBehavior* old = subBehavior;
    // The same sub-behaviour is not ended and begun again; only a different state is applied. If
    // the state is -1 or already current, the id is ignored and nothing replays.
    if (next == old) {
        if (next && next_state != -1 && next_state != next->state) {
            if (CActorBehavior* actorNext = AsActorBehavior(next))
                actorNext->SetStateWithAnim(next_state, id, kNoAnim);
            else
                next->SetState(next_state);
        }
        return true;
    }
    // Linked before the old one ends, because both End and Begin may ask the new one for its
    // graph, which can come from this parent.
    if (next) next->parent = this;
    if (old) {
        if (CActorBehavior* actorOld = AsActorBehavior(old))
            actorOld->SetStateWithAnim(-1, OwnerDriver() ? kKeepAnim : kNoAnim, kNoAnim);
        else
            old->SetState(-1);
        // The old one closes its own sub-behaviour first, so nested ones end from the inside out.
        old->SetSubBehavior(kNoClassCode, -1);
        old->End(next);
        old->parent = nullptr;
    }
    previousSubBehavior = old;
    subBehavior = next;
    subBehaviorTime = 0.0f;
    OnSubBehaviorChanged(old, next);
    if (!next) return true;
    if (next_state == -1 && next->classDesc) next_state = next->classDesc->defaultStartState;
    // Begin receives the state and both halves of the id by reference and may change them, so the
    // id is put together again afterwards. An untouched -1 travels as -1 and -1 and comes back as
    // -1.
    int32_t arguments[2] = {static_cast<int32_t>(id), static_cast<int32_t>(static_cast<uint64_t>(id) >> 32)};
    next->Begin(old, next_state, arguments);
    id = static_cast<int64_t>(static_cast<uint64_t>(static_cast<uint32_t>(arguments[0])) |
                              static_cast<uint64_t>(static_cast<uint32_t>(arguments[1])) << 32);
    if (CActorBehavior* actorNext = AsActorBehavior(next))
        actorNext->SetStateWithAnim(next_state, id, kNoAnim);
    else
        next->SetState(next_state);
    return true;
}

bool CActorBehavior::RequestSubBehavior(uint32_t classCode, const int32_t* arguments) {
    if (classCode == kNoClassCode) return SetSubBehaviorWithAnim(kNoClassCode, -1, kNoAnim);
    CBehavior* next = BehaviorWorld().FindSystemBehavior(owner, classCode);
    if (!next) return false;
    // Stored before the animation and start state are asked for, so both virtual calls can read
    // it. A null request block counts as state -1.
    next->requestedState = arguments ? arguments[0] : -1;
    const CActorBehavior* actorNext = AsActorBehavior(next);
    const int64_t id = actorNext ? actorNext->GetAnimForRequest(arguments) : kNoAnim;
    return SetSubBehaviorWithAnim(classCode, next->GetStartState(arguments), id);
}

// ---- Shared helpers -----------------------------------------------------------------------------------

int32_t CompareVec3Tolerant(const Vec4& a, const Vec4& b) {
    // The first component that differs decides: for a = (1, 2, 3) and b = (1, 2.5, 0), x agrees, y
    // gives 0.5, and the result is 1 whatever z holds. Equality is not transitive, as small
    // differences can add up beyond the tolerance.
    float d = b.x - a.x;
    if (FabsF(d) < kVec3Tolerance) {
        d = b.y - a.y;
        if (FabsF(d) < kVec3Tolerance) {
            d = b.z - a.z;
            if (FabsF(d) < kVec3Tolerance) return 0;
        }
    }
    return d >= 0.0f ? 1 : -1;
}

bool PointInSphere(const Vec4& point, const Sphere& sphere) {
    const Vec4 d = Vec4Sub(point, sphere.centre);
    // Compares squares to avoid a square root; a point exactly on the surface counts as inside.
    return d.x * d.x + d.y * d.y + d.z * d.z <= sphere.radius * sphere.radius;
}

Mat44& CopyMatrixAndMultiply(const Mat44& source, const Mat44& factor, Mat44& out) {
    out = Mat44Mul(factor, source);
    return out;
}

Mat44& GetRootMotionMatrix(const CActorAnimDriver& player, Mat44& out) {
    // The result is the identity when the root has not moved. The rigid inverse is valid only for
    // rotation and translation, so the previous root must carry no scale.
    out = Mat44Mul(Mat44InverseRigid(player.PreviousRootMatrix()), player.CurrentRootMatrix());
    return out;
}

oxFxFx* IsWeakHandleValid(const oxFxHandle& handle) {
    if (!handle.serial || !handle.instance) return nullptr;
    // A handle serial of 0x80000005 matches a slot serial of 5. Once the slot carries another
    // serial, the handle no longer matches and yields null.
    return FxSlotSerial(handle.instance) == (handle.serial & 0x7FFFFFFFu) ? handle.instance : nullptr;
}

uint32_t CallIfWeakHandleValid(const oxFxHandle& handle) {
    const oxFxFx* node = IsWeakHandleValid(handle);
    return node ? node->GetTypeId() : 0u;
}
