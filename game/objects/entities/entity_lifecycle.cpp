// The life of an entity from Init to Term: linking to its bank, enabling and disabling, the permission
// masks that decide which of its manager's five lists it joins, switching its running behaviour, and
// what it does in each update pass. List changes during a pass go through the manager's queues.
#include <initializer_list>

#include "engine/physics/controllers/phys_puredyn.h"
#include "engine/platform/oxlib.h"
#include "game/core/config/game_config.h"
#include "game/objects/behaviors/behavior.h"
#include "game/objects/entities/entity.h"
#include "game/objects/entities/entity_hot_points.h"
#include "game/objects/entities/entity_world.h"
#include "game/objects/registry/object_host.h"

namespace {

// Ragdoll auto-tuning runs with the entities' scripts silenced.
bool EntityScriptsSilenced() {
    // The flag is read anew on each call, so a change to the config counts from the next event on.
    return g_GameConfig.Physics.EnableDebugAutoTuneRagdolls;
}

// Overwrites the object beside each id with whatever the finder returns, null included, so readers
// of these arrays must test the object first. An empty array does nothing.
template <class T>
void ResolveIds(TIdArray<T>& array, T* (*find)(CResourceBank*, uint64_t), CResourceBank* bank) {
    for (uint32_t i = 0; i < array.count; ++i)
        array.items[i].object = find(bank, array.items[i].id);
}

CEntity* FindEntity(CResourceBank* bank, uint64_t id) {
    return BehaviorWorld().FindEntity(bank, id);
}

CBehavior* FindBehavior(CResourceBank* bank, uint64_t id) {
    return EntityWorld().FindBehavior(bank, id);
}

// An empty list, or one whose chapters all resolved to null, gives false. ValidityPasses relies on
// this for exceptIn, but tests the count of validIn itself, because an empty validIn means no
// restriction.
bool AnyChapterActive(const TIdArray<CEntity>& chapters) {
    for (uint32_t i = 0; i < chapters.count; ++i)
        if (const CEntity* chapter = chapters.items[i].object;
            chapter && EntityWorld().IsChapterActive(*chapter))
            return true;
    return false;
}

}  // namespace

// ---- Script events ---------------------------------------------------------------------------------------

// In to the primary handler first, out ("Term", "End") to the secondary first.
void CEntity::SendScriptEvent(EScriptEvent event) {
    if (EntityScriptsSilenced()) return;
    const bool outwards = event == kScriptTerm || event == kScriptEnd;
    for (CScriptHandler* handler :
         {outwards ? &secondaryScript : &primaryScript, outwards ? &primaryScript : &secondaryScript})
        if (handler->IsBound()) ScriptHandlers().CallEvent(*handler, event);
}

// ---- Init and Term
// -----------------------------------------------------------------------------------------

void CEntity::ResolveReferences() {
    // The lookups run once; a further call keeps the pointers until ForgetReferences clears the
    // flag.
    if (resolved_) return;
    ResolveIds(validity.validIn, FindEntity, bank);
    ResolveIds(validity.exceptIn, FindEntity, bank);
    validity.onlyWhenRestored.object = FindEntity(bank, validity.onlyWhenRestored.id);
    parentGroup = FindEntity(bank, parentGroupId);
    beginBehavior = FindBehavior(bank, beginBehaviorId);
    if (physicsDesc) physicsDesc->ResolvePrimitive(bank);
    if (characterDesc) ResolvePrimitiveList(*characterDesc, bank);
    ResolveIds(systemBehaviors, FindBehavior, bank);
    ResolveIds(instanciatedBehaviors, FindBehavior, bank);
    resolved_ = true;
}

// The resolved arrays are emptied: the ids they held are gone.
void CEntity::ForgetReferences() {
    // Clearing the flag lets ResolveReferences run again and makes ValidityPasses answer true
    // meanwhile. parentGroupId and beginBehaviorId are kept, so those two can be looked up again,
    // while the validity ids and behaviour arrays have to be filled anew.
    resolved_ = false;
    systemBehaviors = {};
    instanciatedBehaviors = {};
    beginBehavior = nullptr;
    parentGroup = nullptr;
    validity = {};
    if (physicsDesc) physicsDesc->primitive.record = nullptr;
    if (characterDesc) {
        characterDesc->defaultPrimitive.record = nullptr;
        for (CPhysCharacterPrimitive& entry : characterDesc->primitives)
            entry.primitive.record = nullptr;
    }
}

void CEntity::Init() {
    ResolveReferences();
    // SendScriptEvent skips unbound handlers, so both are bound before the Init event further
    // down.
    ScriptHandlers().Bind(primaryScript, bank, this);
    ScriptHandlers().Bind(secondaryScript, bank, this);
    Mat44 start;
    // The entity is placed before CreateBodyFromData, so it already stands at its start when the
    // controller is made.
    GetStartMatrix(start, collisionMode == 2);
    SetMatrix(start, false);
    CreateBodyFromData();
    ResolveCarriedObjects();
    if (options & kEntityOptionSaved)
        stateFlags |= kEntitySaved;
    else
        stateFlags &= ~kEntitySaved;
    // The three permission masks are ANDed, so a zero here bars all lists whatever the other two
    // allow. AllowDefaultLists below touches only permissionsC and cannot undo it.
    if (options & kEntityOptionNoLists) permissionsB = 0;
    OnInitDone();
    if (hotPoints) EntityHotPoints().Init(*this, *hotPoints);
    AllowDefaultLists();
    SendScriptEvent(kScriptInit);
    fallingTimer = 0.0f;
    // A time of -1 means no change is waiting; ApplyScheduledBodyChange writes the same value when
    // it ends a schedule.
    scheduledBodyChangeTime = -1.0f;
    scheduledBodyChangeArgument = 1;
}

void CEntity::Term() {
    ReleaseWeatherFx();
    OnTermStart();
    // The scripts hear Term while their handlers are still bound and before the steps below drop
    // the carried objects, the body and the references.
    SendScriptEvent(kScriptTerm);
    if (hotPoints) EntityHotPoints().Term(*this, *hotPoints);
    ForgetCarriedObjects();
    ScriptHandlers().Release(primaryScript);
    ScriptHandlers().Release(secondaryScript);
    ReleaseBodyFromData();
    ForgetReferences();
}

void CEntity::CreateBodyFromData() {
    // A body is made only for the two body collision modes, with a primitive id other than 0 and
    // no body present; a body already set is kept.
    if ((collisionMode != kCollisionModeBody && collisionMode != kCollisionModeBreakableBody) ||
        !physicsDesc || !physicsDesc->primitive.id || body)
        return;
    oxPhysController* controller = EntityWorld().CreateBodyController(*this);
    if (!controller) return;
    // Marks the controller as the entity's to delete. ReleaseBodyFromData leaves a body alone
    // while this is false.
    ownsBody_ = true;
    SetBody(controller);
    SetDebrisOptimThreshold(physicsDesc->debrisOptimThreshold);
    // Its contacts and broken links play the impact effects.
    EntityWorld().ListenForImpacts(*this, *controller, true);
}

void CEntity::SetDebrisOptimThreshold(float threshold) {
    // The threshold is stored even without a body. Listening is on only above 0, so 0 or a
    // negative value turns it off for the present body.
    debrisOptimThreshold = threshold;
    if (body) EntityWorld().ListenForDebris(*this, *body, threshold > 0);
}

void CEntity::ReleaseBodyFromData() {
    if (!ownsBody_) return;
    // Cleared first, so a second call returns at once. The pointer is then taken before
    // SetBody(nullptr), and the controller is deleted last, after both the entity and the world
    // have let go of it.
    ownsBody_ = false;
    oxPhysController* controller = body;
    SetBody(nullptr);
    if (!controller) return;
    EntityWorld().DetachPhysicsController(*this, *controller);
    delete controller;
}

// Only kind 0 yields a controller; any other kind gives null. The object is a plain new, so the
// caller has to see to its deletion.
oxPhysController* CEntity::CreatePhysicsController(uint32_t kind) {
    return kind == 0 ? new oxPhysControllerPureDyn : nullptr;
}

void CEntity::ClearRuntime() {
    ReleaseScriptObject();
    cameraAimOffsets = nullptr;
    // The arrays live in the bank's arena, which keeps the memory until the bank goes.
    carriedEntities = nullptr;
    // Each count is zeroed with its pointer, so code that checks an index against the count never
    // reaches a null array.
    carriedEntityCount = 0;
    carriedZones = nullptr;
    carriedZoneCount = 0;
    carriedPaths = nullptr;
    carriedPathCount = 0;
    fxLinks = nullptr;
    fxLinkCount = 0;
    // Release needs the component, so it runs before the pointer is dropped.
    if (hotPoints) EntityHotPoints().Release(*this, *hotPoints);
    hotPoints = nullptr;
    ForgetReferences();
}

// ---- Enable, disable, respawn, reset -------------------------------------------------------------------

void CEntity::Enable() {
    UpdateCarriedLinks();
    AttachAll();
    // Joining the group has to come before UpdateActivation: IsValidInChapter climbs to the parent
    // only while kEntityGrouped is set, so otherwise the group's own validity would not count. The
    // flag also keeps the entity from being added twice.
    if (parentGroup && !(stateFlags & (kEntityGrouped | kEntityBankDisabled))) {
        stateFlags |= kEntityGrouped;
        EntityWorld().AddToGroup(*parentGroup, *this);
    }
    // The forced form restarts the begin behaviour and the placement even when the entity is
    // already enabled.
    UpdateActivation(true);
    // If links are still marked as due after activation, they are brought up to date now instead
    // of at the next Manage.
    if (stateFlags & kEntityAttachmentsDue) UpdateCarriedLinks();
}

void CEntity::Disable() {
    // The behaviour is ended before the script End event that Deactivate sends and before the
    // entity leaves its group.
    SetBehaviorByCode(kNoClassCode, -1);
    if (stateFlags & kEntityEnabled) Deactivate();
    if ((stateFlags & kEntityGrouped) && parentGroup) {
        EntityWorld().RemoveFromGroup(*parentGroup, *this, false);
        stateFlags &= ~kEntityGrouped;
    }
    DetachAll();
    // AiNoticeQuery as defined below answers 0, so with that version the state flag alone decides.
    if (AiNoticeQuery(0) != 0 || (stateFlags & kEntityTellAiOnDisable))
        EntityWorld().RegisterCrossingLink(*this);
    OnDisableDone();
}

// Returns the entity to its starting permissions and flags but leaves it disabled;
// UpdateActivation, reached through Enable or Reset, has to run before it can join lists again.
void CEntity::Respawn() {
    SetBehavior(nullptr, -1);
    if (stateFlags & kEntityEnabled) Deactivate();
    // Rebuilds mask B for all lists, which also undoes the bits a dormant chapter entry took away
    // in UpdateActivation. kEntityEnabled is clear by now, so AllowListB(0) queues no check.
    for (uint32_t k = 0; k < kClientLists; ++k)
        (options & kEntityOptionNoLists) ? DisallowListB(k) : AllowListB(k);
    if (options & kEntityOptionSaved)
        stateFlags |= kEntitySaved;
    else
        stateFlags &= ~kEntitySaved;
    if ((stateFlags & kEntityGrouped) && parentGroup) {
        EntityWorld().RemoveFromGroup(*parentGroup, *this, true);
        // Mask A is opened to all lists only when the entity leaves a group here; an ungrouped
        // entity keeps the mask it had.
        permissionsA = kAllClientLists;
        stateFlags &= ~kEntityGrouped;
    }
    DetachAll();
    ResetBodyQuality();
    AllowDefaultLists();
    stateFlags &= ~(kEntityDead | kEntityCinematicFrozen);
}

void CEntity::Reset() {
    // Reset reaches the scripts before Enable, so ahead of any Begin event. An entity that is
    // already enabled gets its behaviour restarted by Enable but no new Begin, since Activate is
    // then not called.
    if (!EntityScriptsSilenced()) {
        for (CScriptHandler* handler : {&primaryScript, &secondaryScript})
            if (handler->IsBound()) ScriptHandlers().CallEvent(*handler, kScriptReset);
    }
    Enable();
    if (hotPoints) EntityHotPoints().Reset(*this, *hotPoints);
    fallingTimer = 0.0f;
    scheduledBodyChangeTime = -1.0f;
    scheduledBodyChangeArgument = 1;
}

// ---- Activation ----------------------------------------------------------------------------------------

// The entity's validity: one of its chapters active (or none listed), none of its exceptions active, and
// its restored-only chapter active in a restored game.
bool CEntity::ValidityPasses() {
    // Before the ids are resolved there is nothing to judge by, so the entity passes.
    if (!resolved_) return true;
    CEntityWorld& world = EntityWorld();
    // One active chapter is enough: with A and B listed and only B active the entity passes, but
    // with both inactive or unresolved it fails.
    if (validity.validIn.count > 0 && !AnyChapterActive(validity.validIn)) return false;
    if (AnyChapterActive(validity.exceptIn)) return false;
    if (validity.onlyWhenRestored.id != 0) {
        const CEntity* chapter = validity.onlyWhenRestored.object;
        // A chapter that was named but not found fails the test, whereas an exception that was not
        // found is simply ignored above.
        if (!chapter || !world.IsChapterActive(*chapter) || !world.IsChapterRestored()) return false;
    }
    return true;
}

// Climbs from the entity through each group it is currently in, and one failure on the way is
// enough: a member that passes its own test is still invalid while its group's chapter is
// inactive. The parent links must not form a loop.
bool CEntity::IsValidInChapter() {
    for (CEntity* member = this; member;
         member = (member->stateFlags & kEntityGrouped) ? member->parentGroup : nullptr)
        if (!member->ValidityPasses()) return false;
    return true;
}

// Brings the entity in line with its validity. Without force, an entity that is already enabled
// keeps its behaviour and placement unless a chapter entry marked kWithoutForce overrides them;
// with force both start afresh.
void CEntity::UpdateActivation(bool force) {
    const bool allowed = IsValidInChapter();
    // Taken once at the start: the later choices depend on whether the entity was enabled on
    // entry.
    const bool enabled = (stateFlags & kEntityEnabled) != 0;
    if (!allowed) {
        SetBehavior(nullptr, -1);
        if (enabled) Deactivate();
        StopEffectsWithEntity();
        return;
    }
    if (!enabled) StartEffectsWithEntity();

    CEntityWorld& world = EntityWorld();
    const CChapterEntry* entry = world.FindChapterEntry(*this);
    // An entry without kWithoutForce counts only in a forced update; otherwise it is dropped here
    // and none of its settings apply, even if the entity is just being enabled.
    if (entry && !(entry->flags & CChapterEntry::kWithoutForce) && !force) entry = nullptr;

    CBehavior* start = nullptr;
    int32_t argument = -1;
    if (force || !enabled) {
        SetBehavior(nullptr, -1);
        // When this branch is not taken, start stays null and the running behaviour is left alone
        // unless the entry names one. The entry's behaviour wins over beginBehavior.
        start = beginBehavior;
    }
    if (entry && entry->behavior) start = entry->behavior;
    // A carried entity takes its place from its carrier, so neither the entry's transform nor the
    // start matrix is applied to it.
    if (!carrier.value) {
        if (entry && entry->transform) {
            SetMatrixWithBody(*entry->transform);
        } else if (force) {
            // Only a forced update returns the entity to its start; one enabled without force and
            // without an entry transform stays where it is.
            Mat44 matrix;
            GetStartMatrix(matrix, collisionMode == 2);
            SetMatrixWithBody(matrix);
        }
    }
    if (entry && entry->startState) ApplyStartState(*entry->startState);
    // Both start and argument are passed by reference, so the entity may replace either one.
    if (entry && entry->arguments) ReadBehaviorArgs(start, argument, entry->arguments);
    if (start) {
        // An argument still at -1 means none was read, and SetBehavior then falls back to the
        // class's default start state. Any other value is turned into a start state by the
        // behaviour itself.
        if (argument == -1)
            SetBehavior(start, -1);
        else
            SetBehaviorWithArgs(start, &argument);
    }
    // Activation follows placement and behaviour start, so the script Begin event finds the entity
    // in position with its behaviour set.
    if (!enabled) Activate();

    if (entry && (entry->flags & CChapterEntry::kDormant) && world.IsChapterRestored()) {
        // In a restored game a dormant group or light gets its own step. Any other entity loses
        // mask B for each list but 0, so the next PreUpdate takes it out of those lists.
        const uint32_t kind = KindMask();
        if (kind & kEntityKindGroup)
            world.RunGroupDormantStep(*this);
        else if (kind & kEntityKindLight)
            world.ReleaseLightCells(*this);
        else
            for (uint32_t k = 1; k < kClientLists; ++k)
                DisallowListB(k);
    }
}

void CEntity::Activate() {
    // Must be set before the queue call, as CanJoinList refuses an entity that is not enabled.
    stateFlags |= kEntityEnabled;
    QueueListZeroCheckIfAllowed();
    SendScriptEvent(kScriptBegin);
}

void CEntity::Deactivate() {
    // Sent while the entity is still enabled and in its lists, so scripts see it in its working
    // state.
    SendScriptEvent(kScriptEnd);
    stateFlags &= ~kEntityEnabled;
    // Counts down from the highest list to 0; the test reads k before the decrement, so the
    // unsigned counter ends the loop after 0.
    for (uint32_t k = kClientLists; k-- > 0;) {
        if (!IsInList(k)) continue;
        // A list whose own pass is running is not left directly, so it does not change while being
        // walked. For list 3 the leave is queued with the manager instead.
        if (!Manager() || Manager()->PassState() != k)
            LeaveList(k);
        else if (k == 3)
            Manager()->QueueLeaveListThree(*this);
    }
}

// Climbs as IsValidInChapter does: an entity in a group counts as saved only if each group above
// it is saved too.
bool CEntity::IsSaved() const {
    for (const CEntity* member = this; member;
         member = (member->stateFlags & kEntityGrouped) ? member->parentGroup : nullptr)
        if (!(member->stateFlags & kEntitySaved)) return false;
    return true;
}

bool CEntity::ForwardedQuery(uint32_t argument) {
    return runningBehavior ? runningBehavior->ForwardedQuery(argument) : false;
}

// Without a running behaviour the answer is true, the opposite of ForwardedQuery.
bool CEntity::ChainQuery(uint32_t argument) {
    return runningBehavior ? runningBehavior->ChainQuery(argument) : true;
}

int32_t CEntity::AiNoticeQuery(int32_t) {
    return 0;
}

// The behaviour is asked first; if it declines, its output is overwritten by the aim offsets, or
// by zero when there are none. The result is true on each path.
bool CEntity::GetCameraTarget(uint32_t argument, Vec4& position) {
    if (runningBehavior && runningBehavior->GetCameraTarget(argument, position)) return true;
    if (const CCameraAimOffsets* aim = cameraAimOffsets)
        position = {aim->targetOffsetLeft, aim->targetOffsetUp, aim->targetOffsetFront, 0.0f};
    else
        position = {0.0f, 0.0f, 0.0f, 0.0f};
    return true;
}

void CEntity::GetCameraRotation(Quat& rotation) {
    rotation = kQuatIdentity;
}

// ---- Behaviour switching ---------------------------------------------------------------------------------

bool CEntity::SetBehavior(CBehavior* next, int32_t startState) {
    // A disabled bank still accepts null, so a behaviour can be ended there. The cinematic hold
    // refuses null as well, so callers that must stop a behaviour have to check the result.
    if ((next && (stateFlags & kEntityBankDisabled)) || IsHeldByCinematic()) return false;
    if (next == runningBehavior) {
        // Asking for the running behaviour does not restart it; only a state that is given and
        // differs from the present one is applied.
        if (next && startState != -1 && startState != next->state) next->SetState(startState);
        return true;
    }
    if (CBehavior* old = runningBehavior) {
        // The old behaviour is still the running one while its state, its sub-behaviour and then
        // itself are ended. That is what lets the test below notice a nested switch, which wins
        // over this one.
        old->SetState(-1);
        old->SetSubBehavior(kNoClassCode, -1);
        old->End(next);
        if (runningBehavior != old) return false;  // End started another behaviour
    }
    CBehavior* previous = runningBehavior;
    previousBehavior = previous;
    // The pointers and the timer are updated before OnBehaviorChanged and Begin, so code called
    // from there already sees the new behaviour at time 0.
    runningBehavior = next;
    behaviorTime = 0.0f;
    OnBehaviorChanged(previous, next);
    if (!next) return true;
    // With -1 given and a class default of 2, both Begin and SetState below receive 2.
    if (startState == -1 && next->classDesc) startState = next->classDesc->defaultStartState;
    if (previous) {
        // Runs while the previous behaviour still has its sub-behaviour and parent, which are
        // wiped straight after.
        next->TakeOverFrom(previous);
        previous->subBehavior = nullptr;
        previous->previousSubBehavior = nullptr;
        previous->subBehaviorTime = 0.0f;
        previous->parent = nullptr;
    }
    int32_t arguments[2] = {-1, -1};
    next->Begin(previous, startState, arguments);
    // Begin may itself switch behaviours; the state is then not set on one that no longer runs,
    // yet the call still returns true.
    if (runningBehavior == next) next->SetState(startState);
    return true;
}

bool CEntity::SetBehaviorByCode(uint32_t classCode, int32_t startState) {
    if (classCode == kNoClassCode) return SetBehavior(nullptr, startState);
    // A code with no matching component gives false and leaves the running behaviour alone, unlike
    // kNoClassCode, which ends it.
    CBehavior* next = FindComponentByTag(classCode);
    return next && SetBehavior(next, startState);
}

bool CEntity::SetBehaviorWithArgs(CBehavior* next, const int32_t* arguments) {
    if (!next) return SetBehavior(nullptr, -1);
    // The arguments serve only to pick the start state: if GetStartState gives 3, this is
    // SetBehavior(next, 3).
    return SetBehavior(next, next->GetStartState(arguments));
}

bool CEntity::SetBehaviorByCodeWithArgs(uint32_t classCode, const int32_t* arguments) {
    if (classCode == kNoClassCode) return SetBehavior(nullptr, -1);
    CBehavior* next = FindComponentByTag(classCode);
    return next && SetBehaviorWithArgs(next, arguments);
}

void CEntity::OnBehaviorChanged(CBehavior*, CBehavior*) {}

// Leaves both references untouched, so callers get back the null or -1 they put in beforehand.
void CEntity::ReadBehaviorArgs(CBehavior*&, int32_t&, const int32_t*) {}

// ---- Lists -------------------------------------------------------------------------------------------

bool CEntity::CanJoinList(uint32_t k) const {
    // List 3 tests bit 8: with masks A and B full and C at 13 (lists 0, 2 and 3), 13 & 8 lets it
    // in, while list 1 tests 2 and is refused.
    const uint32_t bit = 1u << k;
    return (permissionsA & permissionsB & permissionsC & bit) != 0 && (stateFlags & kEntityEnabled) &&
           !(stateFlags & kEntityBankDisabled);
}

bool CEntity::JoinList(uint32_t k) {
    // The side effects below run only when the base class reports a real join, and LeaveList
    // mirrors this, so they stay paired.
    if (!CManagerClient::JoinList(k)) return false;
    if (k == 3) {
        if (!(options & kEntityOptionKeepBodyOut)) AddBodyToWorld();
        HoldAttachedFx(false);
        RefadeFxLinks();
        if (scriptObject) ScriptHandlers().OnEntityManaged(scriptObject, true);
        if (hotPoints) EntityHotPoints().JoinedList3(*this, *hotPoints);
    }
    return true;
}

bool CEntity::LeaveList(uint32_t k) {
    if (!CManagerClient::LeaveList(k)) return false;
    if (k == 3) {
        HoldAttachedFx(true);
        // The flag is tested because kEntityOptionKeepBodyOut may have kept the body out of the
        // world on joining.
        if (stateFlags & kEntityBodyInWorld) RemoveBodyFromWorld();
        stateFlags &= ~kEntityMoved;
        if (scriptObject) ScriptHandlers().OnEntityManaged(scriptObject, false);
        if (hotPoints) EntityHotPoints().LeftList3(*this, *hotPoints);
    }
    return true;
}

// Only list 0 needs this queue; a change to the other lists is picked up by PreUpdate when it
// compares the masks.
void CEntity::QueueListZeroCheckIfAllowed() {
    if (Manager() && CanJoinList(0) && !IsInList(0)) Manager()->QueueListZeroCheck(*this);
}

void CEntity::AllowListA(uint32_t k) {
    permissionsA |= 1u << k;
    if (k == 0) QueueListZeroCheckIfAllowed();
}

void CEntity::AllowListB(uint32_t k) {
    permissionsB |= 1u << k;
    if (k == 0) QueueListZeroCheckIfAllowed();
}

void CEntity::AllowListC(uint32_t k) {
    // Such an entity gets just list 0 from AllowDefaultLists unless the main view's cinematic is
    // active.
    if (k > 0 && (options & kEntityOptionCinematicLists) && !IsMainViewCinematicActive()) return;
    permissionsC |= 1u << k;
    if (k == 0) QueueListZeroCheckIfAllowed();
}

void CEntity::SetPermissionsA(uint32_t mask) {
    permissionsA = mask;
    QueueListZeroCheckIfAllowed();
}

// Only takes the permission away; the entity stays in the list until PreUpdate or Deactivate takes
// it out.
void CEntity::DisallowListB(uint32_t k) {
    permissionsB &= ~(1u << k);
}

void CEntity::ClearListPermissions() {
    permissionsC &= ~kAllClientLists;
}

// Sets bits 1, 4 and 8, so mask C gains 13; lists 1 and 4 have to be allowed separately.
void CEntity::AllowDefaultLists() {
    AllowListC(0);
    AllowListC(2);
    AllowListC(3);
}

// ---- Update passes -------------------------------------------------------------------------------------

// List 0 itself is joined and left only by the manager's list-0 checks.
void CEntity::PreUpdate() {
    // With effective 13 and the entity in lists 0 and 2 (5), the loop joins list 3 and leaves the
    // rest alone. If bit 0 is missing, only a check is queued.
    const uint32_t effective = permissionsA & permissionsB & permissionsC & kAllClientLists;
    if (effective == ActiveLists()) return;
    if (!(effective & 1) && Manager()) Manager()->QueueListZeroCheck(*this);
    for (uint32_t k = 1; k < kClientLists; ++k) {
        const bool wanted = (effective >> k & 1) != 0;
        if (wanted && !IsInList(k))
            JoinList(k);
        else if (!wanted && IsInList(k))
            LeaveList(k);
    }
}

// Actors take four steps: pass 1 here, pass 2 in MidUpdate or MidUpdatePaused, pass 3 in Manage
// and pass 4 in PostUpdate.
void CEntity::EarlyUpdate() {
    if (KindMask() & kEntityKindActor) ActorPass1();
}

void CEntity::MidUpdate() {
    if (runningBehavior) runningBehavior->Update();
    UpdateLayers();
    if (KindMask() & kEntityKindActor) ActorPass2();
}

void CEntity::MidUpdatePaused() {
    if (runningBehavior) runningBehavior->UpdatePaused();
    UpdateLayersPaused();
    if (KindMask() & kEntityKindActor) ActorPass2();
}

// A rigid body driven by an owner keeps its change waiting; any other body, or none, ends the schedule.
// The change gives every body of the controller the scheduled quality word (the one a throw kept).
void CEntity::ApplyScheduledBodyChange() {
    // A change set for 12.0 waits at 11.9 and is applied at 12.0 or the first update after it.
    if (!HasScheduledBodyChange() || GameAbsoluteTime() < scheduledBodyChangeTime) return;
    if (body && body->IsType(kPhysKindRigid)) {
        if (body->GetOwner()) return;
        if (auto* dynamic = dynamic_cast<oxPhysControllerPureDyn*>(body))
            dynamic->SetBodyQuality(static_cast<uint32_t>(scheduledBodyChangeArgument), 0, true);
        else
            body->SetQuality(scheduledBodyChangeArgument);
    }
    scheduledBodyChangeTime = -1.0f;
}

// A trace of where each entity stands when it is first updated: its manager, the lists it is in and its
// carrier. Once per entity, so that a run shows its entities at work without a line per frame.
void CEntity::NoteFirstUpdate() {
    updateNoted_ = true;
    // Five lists need at most five digits and four spaces; the zeroed array of 11 also supplies
    // the terminator. One character per list works only for numbers up to 9.
    char lists[2 * kClientLists + 1] = {};
    char* end = lists;
    for (uint32_t k = 0; k < kClientLists; ++k)
        if (IsInList(k)) {
            if (end != lists) *end++ = ' ';
            *end++ = static_cast<char>('0' + k);
        }
    const auto* carriedBy = static_cast<const CEntity*>(carrier.value);
    ObjectLog().Message("Entity %s: first update by %s in lists %s%s%s\n", name,
                        Manager() ? Manager()->Name() : "no manager", lists, carriedBy ? ", carried by " : "",
                        carriedBy ? carriedBy->name : "");
}

void CEntity::Manage() {
    if (!updateNoted_) NoteFirstUpdate();
    ApplyScheduledBodyChange();
    ManageFrame();
    SendScriptEvent(kScriptOnManage);
    // Read after the entity's own OnManage event, so a switch made there already counts. The local
    // copy keeps the handlers below those of the behaviour just managed, even if it started
    // another one.
    if (CBehavior* behavior = runningBehavior) {
        behavior->Manage();
        for (CScriptHandler* handler : {&behavior->primaryScript, &behavior->secondaryScript})
            if (handler->IsBound()) ScriptHandlers().CallEvent(*handler, kScriptOnManage);
    }
    if ((KindMask() & kEntityKindActor) && classDesc && (classDesc->classOptions & kEntityClassManagesLayers))
        ManageLayers();
    if (KindMask() & kEntityKindActor) ActorPass3();
    // Time is added after the behaviour has run: one started before this pass sees 0 in its first
    // Manage and, at 0.02 a frame, 0.02 in the next.
    const float dt = GameFrameTime();
    behaviorTime += dt;
    genericFxTimer += dt;
    for (float& timer : timers)
        timer += dt;
    if (stateFlags & kEntityAttachmentsDue) UpdateCarriedLinks();
    // Cleared after the work above, which can therefore still see that the entity moved.
    stateFlags &= ~kEntityMoved;
    if (!disableOutOfWorld) OutOfWorldCheck();
}

// Behaviour, scripts and timers stand still while paused, but links marked as due are still
// brought up to date.
void CEntity::ManagePaused() {
    stateFlags &= ~kEntityMoved;
    if (stateFlags & kEntityAttachmentsDue) UpdateCarriedLinks();
}

void CEntity::PostUpdate() {
    if (runningBehavior) runningBehavior->PostUpdate();
    PostUpdateLayers();
    if (KindMask() & kEntityKindActor) ActorPass4();
}
