// The entity's world matrix and its physics body kept in step, and the out-of-world check.
#include <cstring>

#include "engine/platform/math/gameplay_math.h"
#include "game/objects/entities/entity.h"
#include "game/objects/entities/entity_world.h"
#include "game/objects/messages/entity_messages.h"
#include "game/objects/motions/path_motion.h"
#include "game/objects/registry/object_host.h"
#include "game/objects/shared_records.h"

namespace {

constexpr float kBodyChangeDelay = 10.0f;   // seconds
constexpr float kFallingSpeed = -1.0f;      // vertical speed below which the entity falls
constexpr float kFallingTimeToDie = 15.0f;  // seconds
constexpr int32_t kOverlapValue = 5;        // what MoveBodyTo asks the overlap query
constexpr uint32_t kOverlapFilterWord = 7;
constexpr int32_t kDeathOutOfWorld = 9;

bool IsRigid(const oxPhysController* body) {
    return body && body->IsType(kPhysKindRigid);
}

bool IsCharacter(const oxPhysController* body) {
    return body && body->IsType(kPhysKindCharacter);
}

// The frame turned upright: the X and Z axes lose their Y components, the Y axis becomes Y.
Mat44 Upright(const Mat44& m) {
    // Starting from a copy keeps the position row and the W components. The Y parts have to go
    // before normalizing: an X axis of (0.8, 0.6, 0) becomes (0.8, 0, 0) and then (1, 0, 0).
    Mat44 out = m;
    out.r[0].y = 0.0f;
    out.r[2].y = 0.0f;
    out.r[1] = {0.0f, 1.0f, 0.0f, m.r[1].w};
    out.r[0] = Vec4NormalizedCopy(out.r[0]);
    out.r[2] = Vec4NormalizedCopy(out.r[2]);
    return out;
}

}  // namespace

// Puts the entity and its body back at the placement kept in rotation and position, then sets a
// rigid body's quality again from its motion type.
void CEntity::ResetBodyQuality() {
    Mat44 start;
    GetStartMatrix(start, collisionMode == kCollisionModeCharacter);
    SetMatrix(start, true);
    if (IsRigid(body)) body->SetQuality(LookupModeTable(body->GetMotionType(), false));
}

void CEntity::GetStartMatrix(Mat44& out, bool align) {
    out = MatrixFromQuatPos(rotation, position);
    if (!align) return;
    Vec4 forward;
    QuatNormalizeCopy(out.r[2], {0, 0, 1, 0}, forward);
    out = BuildFrameFromAxesRobust(out.r[1], forward, out.r[3], true);
}

// Pass withBody false when the matrix was just read from the body, as SyncMatrixFromBody does, so
// that it is not written straight back.
void CEntity::SetMatrix(const Mat44& matrix, bool withBody) {
    worldMatrix = matrix;
    // What it carries follows at its next update.
    stateFlags |= kEntityAttachmentsDue;
    if (withBody && body) body->SetTransform(matrix);
}

void CEntity::SetMatrixWithBody(const Mat44& matrix) {
    // A character takes only the position from the target and keeps its own heading, made upright.
    // Sent to (5, 0, 2) with a matrix turned by 90 degrees, it arrives there facing as before.
    // While frozen by a cinematic it takes the whole matrix.
    if (IsCharacter(body) && !(stateFlags & kEntityCinematicFrozen)) {
        Mat44 moved = Upright(worldMatrix);
        moved.r[3] = matrix.r[3];
        SetMatrix(moved, true);
    } else {
        SetMatrix(matrix, true);
    }
    EntityWorld().RestartCamerasTargeting(*this);
}

void CEntity::SetPosition(const Vec4& point, bool withBody) {
    Mat44 m = worldMatrix;
    m.r[3] = point;
    SetMatrix(m, withBody);
}

void CEntity::SetFrontDirection(const Vec4& direction) {
    SetMatrix(BuildFrameFromAxes(worldMatrix.r[1], direction, worldMatrix.r[3], false), true);
}

bool CEntity::MoveBodyTo(const Mat44& matrix) {
    IPhysicsWorld* world = PhysicsWorld();
    // The query must answer true for the move to happen. On false, or without a physics world,
    // neither the entity nor its body has changed.
    if (!world || !world->PrimitiveOverlapQuery(body, matrix, matrix, kOverlapValue, kOverlapFilterWord))
        return false;
    SetMatrixWithBody(matrix);
    return true;
}

bool CEntity::PlaceSafely(const Mat44* matrix) {
    return matrix && MoveBodyTo(*matrix);
}

// Decides which side leads. A pending kEntityMoved pushes the entity's matrix to the body once;
// otherwise the body's transform is copied to the entity.
void CEntity::SyncMatrixFromBody() {
    // Tested before the cinematic freeze, so a pending move still reaches the body of a frozen
    // entity.
    if (stateFlags & kEntityMoved) {
        SetMatrix(worldMatrix, true);
        stateFlags &= ~kEntityMoved;
        return;
    }
    if ((stateFlags & kEntityCinematicFrozen) || !body) return;
    Mat44 bodyMatrix;
    body->GetTransform(bodyMatrix);
    // A bytewise comparison has no tolerance: the smallest drift counts as moved, and so does 0.0
    // against -0.0.
    const bool moved = std::memcmp(&bodyMatrix, &worldMatrix, sizeof(Mat44)) != 0;
    if (IsRigid(body)) {
        // An active rigid body is copied even when its matrix is unchanged, which also marks the
        // attachments due on each sync; an inactive one only after it moved.
        if (body->IsActive() || moved) SetMatrix(bodyMatrix, false);
    } else if (IsCharacter(body) && moved) {
        SetMatrix(Upright(bodyMatrix), false);
    }
}

void CEntity::SetImpactThreshold(float threshold) {
    // The threshold is stored squared, so 3 is kept as 9. Zero turns impact listening off.
    bodyParameter = threshold * threshold;
    if (body) EntityWorld().ListenForImpacts(*this, *body, bodyParameter > 0.0f);
}

void CEntity::ScheduleBodyChange(int32_t argument) {
    if (!IsRigid(body)) return;
    // A second call replaces the pending change and starts the delay afresh: called at time 42,
    // the change is due at 52.
    scheduledBodyChangeTime = GameAbsoluteTime() + kBodyChangeDelay;
    scheduledBodyChangeArgument = argument;
}

void CEntity::AddBodyToWorld() {
    // The flag is set even without a body, so it records that the entity wants its body in the
    // world.
    stateFlags |= kEntityBodyInWorld;
    if (!body || !(body->flags & kPhysOutOfWorld)) return;
    body->flags &= ~kPhysOutOfWorld;
    if (!body->IsInWorld(oxPhysController::ManagerWorld()))
        body->AddToWorld(oxPhysController::ManagerWorld());
    // The entity may have been moved while its body was out, so the body is placed again after it
    // has been added.
    SyncBodyFromEntity();
}

void CEntity::RemoveBodyFromWorld() {
    // Dropping kEntityMoved as well cancels a matrix push that was still waiting for the next
    // sync.
    stateFlags &= ~(kEntityBodyInWorld | kEntityMoved);
    if (!body) return;
    if (body->IsInWorld(oxPhysController::ManagerWorld()))
        body->RemoveFromWorld(oxPhysController::ManagerWorld());
    // AddBodyToWorld acts only on a body with this mark, so it is set even if the body had already
    // left the world.
    body->flags |= kPhysOutOfWorld;
}

void CEntity::SyncBodyFromEntity() {
    if (IsRigid(body)) {
        // A rigid body with an owner is left alone, both its transform and its velocities.
        if (body->GetOwner()) return;
        body->SetTransform(worldMatrix);
        // Clearing the velocities keeps motion from before the placement from carrying the body on
        // from its new position.
        body->SetLinearVelocity(kVec4Zero);
        body->SetAngularVelocity(kVec4Zero);
    } else if (IsCharacter(body)) {
        body->SetTransform(worldMatrix.r[0].x != 0.0f ? Upright(worldMatrix) : worldMatrix);
    }
}

namespace {

bool CollisionsEnabled(const oxPhysController* body) {
    return body && !(body->flags & kPhysCollisionsDisabled);
}

}  // namespace

// Returns false, and notifies neither entity, when a body is missing or has collisions disabled,
// or when the two layers do not collide anyway. On success both entities are told, each about the
// other.
bool CEntity::IgnoreCollisionWith(CEntity& other, uint32_t flags) {
    (void)flags;
    IPhysicsWorld* world = PhysicsWorld();
    if (!world || !CollisionsEnabled(body) || !CollisionsEnabled(other.body) ||
        !world->LayersCollide(body->GetCollisionLayer(), other.body->GetCollisionLayer()))
        return false;
    world->AddPairException(*body, *other.body);
    OnCollisionIgnored(other);
    other.OnCollisionIgnored(*this);
    return true;
}

bool CEntity::RestoreCollisionWith(CEntity& other, uint32_t flags) {
    (void)flags;
    IPhysicsWorld* world = PhysicsWorld();
    if (!world || !CollisionsEnabled(body) || !CollisionsEnabled(other.body) ||
        world->LayersCollide(body->GetCollisionLayer(), other.body->GetCollisionLayer()))
        return false;
    world->RemovePairException(*body, *other.body);
    OnCollisionRestored(other);
    other.OnCollisionRestored(*this);
    return true;
}

Vec4 CEntity::GetLinearVelocity() const {
    if (!body) return kVec4Zero;
    Vec4 velocity;
    body->GetLinearVelocity(velocity);
    return velocity;
}

// Leaving the world bounds reports at once; a long fall inside them has to last before it reports.
void CEntity::OutOfWorldCheck() {
    IPhysicsWorld* world = PhysicsWorld();
    if (world && !PointInAabb(worldMatrix.r[3], world->WorldBounds())) {
        OnOutOfWorld();
        return;
    }
    // A fall counts only while view 0 is inactive and the body is in the world without an owner.
    // The limit is strict: a vertical speed of exactly -1 is not falling.
    const bool falling = !IsViewActive(0) && body && body->IsInWorld(oxPhysController::ManagerWorld()) &&
                         !body->GetOwner() && GetLinearVelocity().y < kFallingSpeed;
    if (!falling) {
        // The fall has to be unbroken: after 14 seconds, one check that finds no fall starts the
        // count from zero.
        fallingTimer = 0.0f;
        return;
    }
    fallingTimer += GameFrameTime();
    if (fallingTimer > kFallingTimeToDie) OnOutOfWorld();
}

void CEntity::OnOutOfWorld() {
    CMsgEntDie death(kDeathOutOfWorld);
    death.Send(this, this);
}

// ---- Path driving -----------------------------------------------------------------------------------

namespace {

constexpr uint32_t kKindLight = 0x40;
constexpr int32_t kDrivenMode = 2;
constexpr float kQuarterTurn = 1.5707964f;

// The path's matrix, turned about Y by the angle and, for lights, a quarter turn about Z.
Mat44 PathMatrix(const CEntity& entity, const IPathMotion& motion, float angle) {
    Mat44 m = motion.CurrentMatrix();
    // The turn about Y comes before the light's quarter turn; rotations do not commute, so
    // swapping them would give lights another orientation.
    if (angle != 0.0f) MatrixPreRotateY(m, angle);
    if (entity.classDesc && (entity.classDesc->kindMask & kKindLight)) MatrixPreRotateZ(m, kQuarterTurn);
    return m;
}

void StopKitBody(IPhysicsKitBody& body) {
    body.SetLinearVelocity(kVec4Zero);
    body.SetAngularVelocity(kVec4Zero);
}

}  // namespace

void CEntity::SetBodyMotion(const IPathMotion& motion, uint64_t draggedBodyId) {
    // Asks for the exact type, where the other methods here use IsType.
    if (!body || body->GetType() != kPhysKindRigid) return;
    body->SetDrivenMode(kDrivenMode);
    if (!draggedBodyId) return;
    const Mat44 part = body->GetPartMatrix(draggedBodyId);
    // Solves for the entity matrix from the part's matrix and the path's. With no rotation, a part
    // matrix shifted by 2 along X and a path at X = 10 put the entity at X = 8.
    SetMatrix(Mat44Mul(Mat44InverseRigid(part), motion.CurrentMatrix()), true);
    body->Stop();
    body->DrivePart(kDrivenMode, draggedBodyId, 0);
}

// Takes no velocity: it releases the dragged part that SetBodyMotion drives or, without an id,
// stops the whole body.
void CEntity::SetBodyVelocity(uint64_t draggedBodyId) {
    if (!IsRigid(body)) return;
    if (draggedBodyId)
        body->ReleasePart(draggedBodyId, 0);
    else
        body->Stop();
}

// A body that is not rigid is set on the path directly. A rigid one is moved by the physics over
// the frame, and worldMatrix is not written here; SyncMatrixFromBody picks up the result later.
void CEntity::PlaceBody(const IPathMotion& motion, float angle, IPhysicsKitBody* dragged) {
    const Mat44 m = PathMatrix(*this, motion, angle);
    if (!IsRigid(body)) {
        SetMatrix(m, false);
        if (body) body->SetTransform(m);
        return;
    }
    const float dt = GameFrameTime();
    // With a frame time of zero there is no interval to move over, so a rigid body gets no new
    // command.
    if (dt != 0.0f) {
        if (dragged) {
            Vec4 linear, angular;
            PhysComputeVelocityToTarget(kVec4Zero, m, dragged->GetTransform(), dt, &linear, &angular);
            dragged->SetLinearVelocity(linear);
            dragged->SetAngularVelocity(angular);
        } else {
            body->MoveTo(m, dt);
        }
    }
    stateFlags |= kEntityAttachmentsDue;
}

// Jumps to the path instead of travelling there, so a rigid body's velocities are cleared before
// it is placed. With a dragged body given, that one is placed and the entity's own body is not
// touched.
void CEntity::SnapBodyToPath(const IPathMotion& motion, IPhysicsKitBody* dragged) {
    const Mat44 m = PathMatrix(*this, motion, 0.0f);
    if (!IsRigid(body)) {
        SetMatrix(m, true);
        return;
    }
    if (dragged) {
        StopKitBody(*dragged);
        dragged->SetTransform(m);
    } else {
        body->SetLinearVelocity(kVec4Zero);
        body->SetAngularVelocity(kVec4Zero);
        body->Teleport(m);
    }
    stateFlags |= kEntityAttachmentsDue;
}

void CEntity::FollowPathOrStop(const IPathMotion& motion, IPhysicsKitBody* dragged) {
    if (motion.HasPathData()) {
        // Without path data a rigid body is halted where it is, and any other kind keeps its
        // matrix.
        PlaceBody(motion, 0.0f, dragged);
    } else if (IsRigid(body)) {
        if (dragged) {
            StopKitBody(*dragged);
        } else {
            body->SetLinearVelocity(kVec4Zero);
            body->SetAngularVelocity(kVec4Zero);
        }
    }
    stateFlags |= kEntityAttachmentsDue;
}
