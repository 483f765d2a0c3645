// The entity side of cinematics: per-view properties, entering, playing and leaving a cinematic.
#include "engine/platform/math/gameplay_math.h"
#include "game/objects/entities/entity.h"
#include "game/objects/entities/entity_world.h"
#include "game/objects/messages/entity_messages.h"
#include "game/objects/motions/cinematic_props.h"
#include "game/objects/registry/object_host.h"

namespace {

constexpr int32_t kCinematicQuality = 1;
constexpr int32_t kCinematicMotionType = 2;  // keyframed by the cinematic
constexpr int32_t kCinematicCharacterValue = 0xA8;
constexpr float kGroundProbeHeight = 0.2f;
constexpr float kGroundProbeLength = 10.0f;

// A new properties record for the view, begun for the cinematic; null when the pool is empty.
CCinEntityState* OpenView(CEntity& entity, CCinematicView& cinematic, uint32_t view) {
    CCinEntityState* state = TakeCinEntityState();
    if (!state) return nullptr;
    state->Begin(&cinematic, entity);
    state->active = 1;
    entity.cinViews[view] = state;
    return state;
}

// The view must hold a record. Term runs while the record is still the entity's, and the slot is
// emptied so that later calls for this view find nothing.
void CloseView(CEntity& entity, uint32_t view) {
    CCinEntityState* state = entity.cinViews[view];
    state->Term(entity);
    ReturnCinEntityState(state);
    entity.cinViews[view] = nullptr;
}

// The rigid body keyed, a character body held, both at the lowest quality, velocities zero.
void FreezeBody(CEntity& entity) {
    // Set even without a body, so the flag alone does not prove that a body was frozen.
    entity.stateFlags |= kEntityCinematicFrozen;
    oxPhysController* body = entity.body;
    if (!body) return;
    body->SetLinearVelocity(kVec4Zero);
    body->SetAngularVelocity(kVec4Zero);
    if (!entity.keepCollisionInCinematic) body->SetQuality(kCinematicQuality);
    if (body->GetType() == kPhysKindRigid)
        body->SetMotionType(kCinematicMotionType);
    else if (body->GetType() == kPhysKindCharacter)
        body->SetCharacterValue(kCinematicCharacterValue);
}

// Writes back the values saved in the record, so it relies on Capture having run before FreezeBody
// changed the body.
void RestoreBody(CEntity& entity, const CCinEntityState& state) {
    if (oxPhysController* body = entity.body) {
        body->SetQuality(state.savedQuality);
        if (body->GetType() == kPhysKindRigid)
            body->SetMotionType(state.savedMotionType);
        else if (body->GetType() == kPhysKindCharacter)
            body->SetCharacterValue(state.savedCharacterValue);
    }
    if (!(state.flags & kCinKeepFrozen)) entity.stateFlags &= ~kEntityCinematicFrozen;
}

CEntity* Carrier(const CEntity& entity) {
    return static_cast<CEntity*>(entity.carrier.value);
}

}  // namespace

bool CEntity::IsViewInactive(const CCinEntityState* view) const {
    return !view || !view->active;
}

// Only view 0 counts: an entity that plays in layer views alone is not held.
bool CEntity::IsHeldByCinematic() const {
    const CCinEntityState* view = cinViews[0];
    return view && view->active && (view->flags & kCinInCinematic);
}

// View 0 is the main cinematic and the views above it are layers. The range test here protects
// cinViews, since the layer methods index it unchecked; a view out of range is ignored.
void CEntity::OnCinematicEnter(CCinematicView& cinematic, uint32_t view) {
    if (view == 0)
        EnterMainCinematic(cinematic);
    else if (view < kCinematicViews)
        EnterLayerCinematic(cinematic, view);
}

void CEntity::OnCinematicLeave(CCinematicView& cinematic, uint32_t view) {
    if (view == 0)
        LeaveMainCinematic(cinematic);
    else if (view < kCinematicViews)
        LeaveLayerCinematic(cinematic, view);
}

void CEntity::OnCinematicUpdate(CCinematicView& cinematic, const CCinActorData& data, uint32_t view) {
    if (view == 0)
        UpdateMainCinematic(cinematic, data);
    else if (view < kCinematicViews)
        UpdateLayerCinematic(cinematic, data, view);
}

void CEntity::EnterMainCinematic(CCinematicView& cinematic) {
    CCinEntityState* state = OpenView(*this, cinematic, 0);
    if (!state) return;
    // The record's flags are merged before anything below tests kCinNoPhysics, so a record can
    // keep the body from being frozen.
    if (const CCinEntityRecord* record = cinematic.FindRecord(*this))
        state->flags |= CinStateFlagsFromRecord(record->flags);
    OnEnterCinematicHook(cinematic);
    CMsgEntEnterCinematic message;
    message.Send(this, this);
    // Captured after the hook and the message, so their changes count as the entity's own state,
    // but before the group, list and body changes below, which leaving has to undo.
    state->Capture(*this);
    if (stateFlags & kEntityGrouped) {
        // Only the membership ends here. parentGroup stays set, because leaving uses it to find
        // the group again.
        if (parentGroup) EntityWorld().RemoveFromGroup(*parentGroup, *this, false);
        stateFlags &= ~kEntityGrouped;
    }
    // The lists the cinematic needs; leaving keeps only those the entity had (the captured mask).
    AllowListC(0);
    AllowListC(2);
    AllowListC(3);
    if (!(state->flags & kCinNoPhysics)) FreezeBody(*this);
    if (CEntity* carrier = Carrier(*this)) carrier->SuspendCarry(*this);
}

void CEntity::LeaveMainCinematic(CCinematicView& cinematic) {
    CCinEntityState* state = cinViews[0];
    if (!state) return;
    // From here on IsHeldByCinematic answers false, while the record stays in its slot for the
    // code below and for the message's receivers.
    state->active = 0;
    const CCinEntityRecord* record = cinematic.FindRecord(*this);
    // The entity rejoins only if it was grouped on entry, nothing has grouped it since, its bank
    // has not disabled it and the link to the group still exists.
    if ((state->flags & kCinGrouped) && !(stateFlags & (kEntityGrouped | kEntityBankDisabled)) &&
        parentGroup) {
        stateFlags |= kEntityGrouped;
        EntityWorld().AddToGroup(*parentGroup, *this);
    }
    // The AND can only take lists away, and bits outside the client lists pass unchanged. If the
    // client mask were 0xF and the saved mask 0x1, permissions of 0x1D would become 0x11.
    permissionsC &= state->savedListMask | ~kAllClientLists;
    if (!(state->flags & kCinNoPhysics)) {
        // The body gets its own motion type and quality back before the entity is placed, so the
        // placement below acts on the restored body.
        RestoreBody(*this, *state);
        if (record && record->endTransform) {
            SetMatrixWithBody(*record->endTransform);
        } else if (!record && body && body->GetType() == kPhysKindCharacter) {
            // Without a record there is no end transform to use, so a character stays where it is
            // and its frame is rebuilt from the third row of its matrix.
            SetMatrix(BuildFrameFromVector(worldMatrix.r[2], worldMatrix.r[3]), false);
            stateFlags |= kEntityMoved;
        }
        if (CEntity* carrier = Carrier(*this)) carrier->ResumeCarry(*this);
    }
    // Cleared before the message, so receivers that look at view 0 no longer find the entity in
    // the cinematic.
    state->flags &= ~kCinInCinematic;
    CMsgEntLeaveCinematic message;
    message.Send(this, this);
    CloseView(*this, 0);
}

void CEntity::UpdateMainCinematic(CCinematicView& cinematic, const CCinActorData& data) {
    CCinEntityState* state = cinViews[0];
    if (!state) return;
    state->ApplyProps(*this, &cinematic, data);
    state->UpdateEffects(*this, data);
    // ApplyCinematicTransform reads the matrix from the view and takes none as an argument, so it
    // has to be stored first.
    state->cinematicMatrix = data.matrix;
    ApplyCinematicTransform(0, false);
}

void CEntity::ApplyCinematicTransform(uint32_t view, bool immediately) {
    const CCinEntityState* state = view < kCinematicViews ? cinViews[view] : nullptr;
    if (!state || (state->flags & kCinNoPhysics)) return;
    // A copy, so that the ground correction does not alter the cinematic's own matrix.
    Mat44 matrix = state->cinematicMatrix;
    if (state->flags & (kCinFollowGround | kCinStickToCollisions)) {
        CPhysicsRay ray;
        // The ray starts 0.2 above the position and runs 10 down: at height 5 it covers 5.2 to
        // -4.8, so a floor at 5.1 is still found. A hit replaces the position only, and a miss
        // keeps the cinematic's.
        ray.origin = Vec4Add(matrix.r[3], {0, kGroundProbeHeight, 0, 0});
        ray.direction = {0, -1, 0, 0};
        ray.length = kGroundProbeLength;
        CQueryResult hit;
        if (ray.Cast(&hit, nullptr)) matrix.r[3] = {hit.position.x, hit.position.y, hit.position.z, 1.0f};
    }
    const float dt = GameFrameTime();
    // The velocities are worked out before SetMatrix because they need the old worldMatrix as
    // their starting point. A frame time of zero gives no velocity, so the entity is then only
    // placed.
    if (!immediately && dt != 0.0f && body && body->IsInWorld(oxPhysController::ManagerWorld())) {
        Vec4 linear, angular;
        PhysComputeVelocityToTarget(kVec4Zero, matrix, worldMatrix, dt, &linear, &angular);
        body->SetLinearVelocity(linear);
        body->SetAngularVelocity(angular);
    }
    SetMatrix(matrix, immediately);
    if (!immediately) stateFlags |= kEntityMoved;
}

// A layer leaves the group, lists, body and carrier alone, so leaving it has none of them to
// restore.
void CEntity::EnterLayerCinematic(CCinematicView& cinematic, uint32_t index) {
    CCinEntityState* state = OpenView(*this, cinematic, index);
    if (!state) return;
    CMsgEntEnterLayerCinematic message(static_cast<int32_t>(index));
    message.Send(this, this);
    state->Capture(*this);
}

void CEntity::LeaveLayerCinematic(CCinematicView& cinematic, uint32_t index) {
    (void)cinematic;
    CCinEntityState* state = cinViews[index];
    if (!state) return;
    state->active = 0;
    CMsgEntLeaveLayerCinematic message(static_cast<int32_t>(index));
    message.Send(this, this);
    CloseView(*this, index);
}

// Stores no matrix and moves nothing: placement during updates comes from view 0 alone.
void CEntity::UpdateLayerCinematic(CCinematicView& cinematic, const CCinActorData& data, uint32_t index) {
    CCinEntityState* state = cinViews[index];
    if (!state) return;
    state->ApplyProps(*this, &cinematic, data);
    state->UpdateEffects(*this, data);
}
