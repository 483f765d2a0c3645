/*
 * Moves door leaves about their hinges, latches them and links them to a physics controller and to
 * noises. A step has three parts in a fixed order: mode restore and motion, then the latch, then a
 * requested velocity reset. CPhysDoorSet runs them from the controller's phases 0, 1 and 2 when it
 * could hook the controller; otherwise the leaf's own Update does. The parts share the angle, the
 * latch flag and the side the leaf was last seen on, which decides when an armed latch catches.
 * Listeners turn physics breakage into lost latches and pass effect events on to one shared
 * listener.
 */
#include "game/objects/doors/phys_door.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "engine/physics/kit/phys_events.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/objects/doors/stimulus_fx.h"
#include "game/objects/entities/entity.h"
#include "game/objects/hashes.h"
#include "game/objects/registry/object_host.h"

namespace {

// Same order as the `noises` array in CPhysDoor::Load, which pairs the two by index.
const char* const kDoorNoiseKeys[] = {"NoiseOnMove", "NoiseOnOpen", "NoiseOnClose", "NoiseOnSlam"};

// A constraint's name by its hash; an empty or missing name is none (0).
uint64_t ReadDoorNameHash(const oxXMBNode& node, const char* key) {
    const oxXMBNode child = node.GetChildByName(key);
    if (child.GetType() != kXmbString || child.IsArray()) return 0;
    const char* text = reinterpret_cast<const char*>(child.GetData());
    return text && *text ? HashString(text) : 0;
}

// Shared by the effect listeners of all door sets and not owned here.
oxPhysControllerListener* g_effectListener = nullptr;

// About 0.57 degrees, or 1 cm at the edge of a leaf 1 m wide.
constexpr float kClosedTolerance = 0.01f;  // radians
constexpr float kHandleStandOff = 0.06f;   // a handle stands this far out from its face

CDoorPoint Add(const CDoorPoint& a, const CDoorPoint& b, float scale) {
    return {a.x + b.x * scale, a.y + b.y * scale, a.z + b.z * scale};
}

}  // namespace

float CPhysDoor::AngleToOpening(float angle) const {
    if (angle >= 0) return upperLimit > 0 ? std::min(angle / upperLimit, 1.0f) : 0.0f;
    // With a lower limit of -1.57, an angle of -0.785 gives a quotient of 0.5 and so an opening of
    // -0.5. The sign test on the limit also keeps a zero limit out of the division.
    return lowerLimit < 0 ? std::max(-(angle / lowerLimit), -1.0f) : 0.0f;
}

float CPhysDoor::RatioToAngle(float ratio) const {
    ratio = std::clamp(ratio, -1.0f, 1.0f);
    return ratio >= 0 ? ratio * upperLimit : -ratio * lowerLimit;
}

float CPhysDoor::GetAngle() const {
    return latched_ ? closedAngle : angle_;
}

float CPhysDoor::GetOpening() const {
    return AngleToOpening(GetAngle());
}

bool CPhysDoor::IsClosed() const {
    return latched_ || std::fabs(angle_ - closedAngle) < kClosedTolerance;
}

bool CPhysDoor::CanLatch() const {
    return enabled && latchArmed && hasHinge;
}

// The latch stays armed. SetLatch left the side at 0, so the next StepAutoLatch just records a
// side; if the leaf is still within 0.01 rad at the step after that, it latches again. Move the
// leaf or disarm the latch before then.
void CPhysDoor::ReleaseLatch() {
    latched_ = false;
}

void CPhysDoor::SetLatch(bool engage, bool playNoise) {
    // Engaging needs a working latch, while releasing is accepted in any state.
    if (!HasLatch() && engage) return;
    if (!engage) {
        latched_ = false;
        return;
    }
    // Cleared even when already latched, so that a later release starts with no known side.
    openSide_ = 0;
    if (latched_) return;
    angle_ = closedAngle;
    latched_ = true;
    Stop();
    ObjectLog().Message("Door %s.%d: latched at %.3f rad (locked %d)\n", name.c_str(), 0,
                        static_cast<double>(closedAngle), isLocked ? 1 : 0);
    // Reached just on the change from free to latched, so repeated calls do not repeat the noise.
    if (playNoise && closeNoise && noiseEntity) closeNoise->Start(*noiseEntity);
}

void CPhysDoor::SetAutoLatch(bool armed) {
    latchArmed = armed;
    // Disarming does not release a latch that is already engaged.
    if (!armed || !HasLatch()) return;
    const float d = angle_ - closedAngle;
    // With a closed angle of 0, a leaf at 0.005 rad latches now; one at -0.3 rad stays free with
    // side -1 and latches when it returns.
    if (std::fabs(d) < kClosedTolerance)
        SetLatch(true, true);
    else
        openSide_ = d < 0 ? -1 : 1;
}

void CPhysDoor::DriveToOpening(float opening, float dt) {
    if (latched_ || !hasHinge) return;
    // A paused frame gives no time to reach the opening in: the leaf keeps its motion rather than taking
    // an infinite one.
    if (!(dt > 0) || !std::isfinite(dt) || !std::isfinite(opening)) return;
    driveTarget_ = RatioToAngle(opening);
    driveTime_ = dt;
    driving_ = true;
    // StepPreUpdate prefers a timed move to a drive, so one left active would hide this drive.
    timedMove.active = false;
}

void CPhysDoor::ScheduleMotionModeRestore(float time, int32_t mode) {
    // A later call replaces a pending one. The mode returns on the first step whose game time is
    // greater than `time`, not equal to it; a negative mode restores nothing.
    restoreTime = time;
    savedControllerMode = mode;
}

void CPhysDoor::BreakHinge() {
    if (enabled) ObjectLog().Message("Door %s.%d: latch lost (hinge broken)\n", name.c_str(), 0);
    hasHinge = false;
    latched_ = false;
    latchArmed = false;
    // Reset brings back neither this flag nor the hinge, so the loss outlasts it.
    enabled = false;
}

void CPhysDoor::CaptureClosedState() {
    closedAngle = angle_;
    // Kept from the first capture alone, so that Reset can return to it after later captures.
    if (!captured_) loadedClosedAngle_ = angle_;
    captured_ = true;
    // The hinge, width and handle measures must be set by now, since CheckLatchDisplaced compares
    // against this pose.
    ClosedHandlePose(capturedHandleAxes_, capturedHandlePos_);
    ObjectLog().Message("Door %s.%d: closed pose at %.3f rad\n", name.c_str(), 0,
                        static_cast<double>(closedAngle));
    if (std::fabs(relativeOpeningAngle) >= 0.001f) {
        // Freed first, because GetAngle would go on reporting the closed angle of a latched leaf.
        latched_ = false;
        // Degrees to radians: 30 becomes 0.524. SetAngle clamps the sum to the leaf's limits.
        SetAngle(closedAngle + relativeOpeningAngle * 0.017453292f);
        Stop();
        ObjectLog().Message("Door %s.%d: placed at %.3f rad\n", name.c_str(), 0, static_cast<double>(angle_));
        if (latchArmed) openSide_ = angle_ - closedAngle < 0 ? -1 : 1;
        return;
    }
    if (HasLatch()) SetLatch(true, false);
}

bool CPhysDoor::CheckLatchDisplaced(const float capturedAxes[3][3], const float capturedPos[3],
                                    const float nowAxes[3][3], const float nowPos[3]) {
    constexpr float kMaxSquaredMove = 0.01f;
    constexpr float kMinAxisDot = 0.99863f;  // cos 3 degrees
    float squared = 0;
    for (int i = 0; i < 3; ++i) {
        const float d = nowPos[i] - capturedPos[i];
        squared += d * d;
    }
    // Compares squared lengths: 0.06 m along two axes gives 0.0072 and holds, 0.08 m along two
    // gives 0.0128 and loses the latch.
    bool intact = squared <= kMaxSquaredMove;
    for (int a = 0; a < 3 && intact; ++a) {
        // The dot product equals the cosine of the turn just for unit axes, so both poses must
        // hold unit rows.
        const float dot = capturedAxes[a][0] * nowAxes[a][0] + capturedAxes[a][1] * nowAxes[a][1] +
                          capturedAxes[a][2] * nowAxes[a][2];
        intact = dot >= kMinAxisDot;
    }
    if (!intact) {
        if (enabled) ObjectLog().Message("Door %s.%d: latch lost (handle displaced)\n", name.c_str(), 0);
        latched_ = false;
        latchArmed = false;
        enabled = false;
    }
    return intact;
}

void CPhysDoor::ClosedHandlePose(float axes[3][3], float pos[3]) const {
    // Uses the closed angle, not the current one, so a leaf that is merely open does not count as
    // displaced. With default measures, the hinge at the origin and closed along x, the handle is
    // at (0.9, 1, 0.085).
    const CDoorPoint d = DirectionAt(closedAngle);
    const CDoorPoint n = DoorCross(d, hingeAxis);
    const CDoorPoint along = Add(Add(hingePivot, d, width - handleInset), hingeAxis, handleHeight);
    const CDoorPoint h = Add(along, n, thickness * 0.5f + kHandleStandOff);
    const CDoorPoint rows[3] = {d, hingeAxis, n};
    for (int i = 0; i < 3; ++i) {
        axes[i][0] = rows[i].x;
        axes[i][1] = rows[i].y;
        axes[i][2] = rows[i].z;
    }
    pos[0] = h.x;
    pos[1] = h.y;
    pos[2] = h.z;
}

bool CPhysDoor::CheckLatchDisplaced() {
    // Without a captured pose there is nothing to compare, and the latch counts as intact.
    if (!captured_) return true;
    float axes[3][3], pos[3];
    ClosedHandlePose(axes, pos);
    return CheckLatchDisplaced(capturedHandleAxes_, capturedHandlePos_, axes, pos);
}

void CPhysDoor::PlayOpenNoises() {
    if (!noiseEntity) return;
    if (moveNoise) moveNoise->Start(*noiseEntity);
    if (openNoise) openNoise->Start(*noiseEntity);
}

void CPhysDoor::StartTimedMove(float targetRatio, float duration) {
    timedMove.active = true;
    timedMove.targetRatio = std::clamp(targetRatio, -1.0f, 1.0f);
    timedMove.startRatio = GetOpenRatio();
    timedMove.duration = duration;
    // From 0.2 to 1 in 2 seconds the rate is 0.4 per second. A duration of zero or less gives rate
    // 0, and the next step with time in it goes straight to the target.
    timedMove.rate = duration > 0 ? (timedMove.targetRatio - timedMove.startRatio) / duration : 0.0f;
    timedMove.elapsed = 0;
    timedMove.second = false;
    driving_ = false;
}

void CPhysDoor::SetAngle(float angle) {
    angle_ = std::clamp(angle, lowerLimit, upperLimit);
    // Within the tolerance the earlier side is kept, so the latch still knows where the leaf came
    // from.
    if (std::fabs(angle_ - closedAngle) >= kClosedTolerance) openSide_ = angle_ > closedAngle ? 1 : -1;
}

void CPhysDoor::Stop() {
    angularVelocity_ = 0;
    // A timed move stays active through this; DriveToOpening, Reset or its own end clears it.
    driving_ = false;
}

void CPhysDoor::Update(float dt, float gameTime) {
    // The controller already runs the three steps for such a leaf, and running them here too would
    // move it twice.
    if (steppedByBody) return;
    StepPreUpdate(dt, gameTime);
    // A paused frame still restores a due controller mode, but a requested velocity reset stays
    // pending.
    if (dt <= 0) return;
    StepAutoLatch();
    StepPostUpdate();
}

void CPhysDoor::StepPreUpdate(float dt, float gameTime) {
    // Two timers can bring back the same saved mode. Whichever fires first clears it to -1, so the
    // other cannot apply it again.
    if (delayedRestoreTime >= 0 && gameTime >= delayedRestoreTime) {
        if (savedControllerMode >= 0) controllerMode = savedControllerMode;
        savedControllerMode = -1;
        delayedRestoreTime = -1.0f;
        restoreTime = kNoRestore;
    }
    // The idle value is the largest float, so this test stays false while nothing is pending.
    if (restoreTime < gameTime) {
        if (savedControllerMode >= 0) controllerMode = savedControllerMode;
        savedControllerMode = -1;
        restoreTime = kNoRestore;
    }
    if (!(dt > 0)) return;
    const float before = angle_;
    // A latched leaf pauses its timed move, since the elapsed time does not grow; the move goes on
    // once the leaf is free.
    if (!latched_ && timedMove.active) {
        timedMove.elapsed += dt;
        const bool done = timedMove.elapsed >= timedMove.duration;
        // Computed from the start and the elapsed time rather than summed up, and the last step
        // takes the exact target.
        const float ratio =
            done ? timedMove.targetRatio : timedMove.startRatio + timedMove.rate * timedMove.elapsed;
        angle_ = std::clamp(RatioToAngle(ratio), lowerLimit, upperLimit);
        if (done) timedMove.active = false;
    } else if (!latched_ && driving_) {
        if (driveTime_ <= dt) {
            angle_ = driveTarget_;
            driving_ = false;
        } else {
            // Covers the share of the remaining way that this step is of the remaining time, which
            // gives an even speed. For a target of 1 with 0.3 s left and steps of 0.1 s, the angle
            // goes 0.333, 0.667, 1.
            angle_ += (driveTarget_ - angle_) * (dt / driveTime_);
            driveTime_ -= dt;
        }
        angle_ = std::clamp(angle_, lowerLimit, upperLimit);
    }
    // Measured from the angle actually reached after clamping, so a leaf held at its limit has
    // velocity 0.
    angularVelocity_ = (angle_ - before) / dt;
}

void CPhysDoor::StepAutoLatch() {
    // An armed latch catches the leaf as it comes back within reach of its closed angle, or swings through
    // it, from the side it was last seen on. A leaf just freed first has its side recorded.
    const float fromClosed = angle_ - closedAngle;
    const int8_t side = fromClosed < 0 ? -1 : 1;
    if (latchArmed && HasLatch() && !latched_) {
        // Comparing sides catches a fast leaf: going from 0.3 to -0.05 rad in one step it is at no
        // step within 0.01 rad, yet the changed side latches it.
        const bool stillAway = side == openSide_ && std::fabs(fromClosed) >= kClosedTolerance;
        if (!stillAway && openSide_ != 0)
            SetLatch(true, true);
        else if (!stillAway)
            openSide_ = side;
    } else if (!latched_ && std::fabs(fromClosed) >= kClosedTolerance) {
        // A free leaf whose latch is disarmed or lost still has its side tracked, for LatchSide
        // and for a later arming.
        openSide_ = side;
    }
}

void CPhysDoor::StepPostUpdate() {
    // Runs last, so it also cancels the velocity and drive left by this step's motion.
    if (velocityResetPending_) {
        velocityResetPending_ = false;
        Stop();
    }
}

// ---- Life

void CPhysDoor::Load(CResourceBank* bank, const oxXMBNode& node) {
    (void)bank;
    linkedHinge = ReadDoorNameHash(node, "LinkedHinge");
    linkedLatch = ReadDoorNameHash(node, "LinkedLatch");
    enabled = linkedLatch != 0;  // a leaf without a latch name never latches
    latchArmed = enabled;
    isLockedInitial = ReadPropertyBool(node, "IsLocked", 0) != 0;
    isLocked = isLockedInitial;
    relativeOpeningAngle = XmbReadFloat(node, "RelativeOpeningAngle", 0.0f);
    // Listed in the order of kDoorNoiseKeys.
    CStimulusFx** noises[] = {&moveNoise, &openNoise, &closeNoise, &slamNoise};
    for (int i = 0; i < 4; ++i) {
        *noises[i] = nullptr;
        const oxXMBNode noise = node.GetChildByName(kDoorNoiseKeys[i]);
        // The owner must be set before Load, as it makes the records; without one the leaf stays
        // silent. Of several noises under a key, the first is used.
        if (noise.GetArraySize() < 1 || !owner) continue;
        CStimulusFx* record = owner->NewNoiseRecord();
        if (!record) continue;
        record->Load(noise.GetArrayItem(0));
        *noises[i] = record;
    }
}

void CPhysDoor::Clear() {
    // Just the pointers are dropped, since the set owns the records.
    moveNoise = openNoise = closeNoise = slamNoise = nullptr;
    noiseEntity = nullptr;
}

void CPhysDoor::Init(CEntity& entity, CResourceBank* bank) {
    noiseEntity = &entity;
    for (CStimulusFx* noise : {moveNoise, openNoise, closeNoise, slamNoise})
        if (noise) noise->Resolve(entity, bank);
}

void CPhysDoor::Term() {
    if (!noiseEntity) return;
    for (CStimulusFx* noise : {moveNoise, openNoise, closeNoise, slamNoise})
        if (noise && noise->IsActive()) noise->Stop(*noiseEntity);
}

void CPhysDoor::Reset() {
    if (noiseEntity)
        for (CStimulusFx* noise : {slamNoise, closeNoise, openNoise, moveNoise})
            if (noise) noise->Restart(*noiseEntity);
    timedMove.active = false;
    velocityResetPending_ = false;
    isLocked = isLockedInitial;
    restoreTime = kNoRestore;
    delayedRestoreTime = -1.0f;
    // A leaf that was not captured has no closed pose to return to and keeps its angle.
    if (!captured_) return;
    // The closed state is captured again from where the leaf stood closed when it was loaded.
    latched_ = false;
    openSide_ = 0;
    closedAngle = loadedClosedAngle_;
    angle_ = loadedClosedAngle_;
    Stop();
    // Also takes the handle's pose afresh, so later displacement is measured from where the hinge
    // stands now. The latch engages again if it still works, unless the leaf starts partly open.
    CaptureClosedState();
}

void CPhysDoor::OnConstraintBroken(const void* constraint) {
    // A leaf without body constraints has a null hinge constraint, which a null argument would
    // otherwise match.
    if (!HasLatch() || !constraint) return;
    if (constraint == hingeConstraint) BreakHinge();
}

CDoorPoint CPhysDoor::DirectionAt(float angle) const {
    // Turned about the vertical hinge axis; a tilted axis is not needed by any leaf the game builds.
    const float c = std::cos(angle), s = std::sin(angle);
    // A positive angle turns x towards -z: closed along (1, 0, 0), the leaf points to (0, 0, -1)
    // at +90 degrees.
    return {closedDirection.x * c + closedDirection.z * s, 0.0f,
            -closedDirection.x * s + closedDirection.z * c};
}

CDoorPoint CPhysDoor::Normal() const {
    return DoorCross(DirectionAt(GetAngle()), hingeAxis);
}

CDoorPoint CPhysDoor::HandleAt(float side) const {
    const CDoorPoint along = Add(hingePivot, DirectionAt(GetAngle()), width - handleInset);
    const CDoorPoint up = Add(along, hingeAxis, handleHeight);
    // `side` is +1 for the front and -1 for the rear; the default thickness puts the handle 0.085
    // m from the leaf's middle plane.
    return Add(up, Normal(), side * (thickness * 0.5f + kHandleStandOff));
}

CDoorPoint CPhysDoor::HandleFront() const {
    return HandleAt(1.0f);
}

CDoorPoint CPhysDoor::HandleRear() const {
    return HandleAt(-1.0f);
}

CDoorPoint CPhysDoor::LeafCentre() const {
    // Halfway along the width but at handle height, so (0.5, 1, 0) for a default leaf hinged at
    // the origin.
    return Add(Add(hingePivot, DirectionAt(GetAngle()), width * 0.5f), hingeAxis, handleHeight);
}

// ---- The set

CPhysDoorSet::~CPhysDoorSet() {
    // Unhooks the controller so that it keeps no pointer to the dying set; unless Term ran before,
    // the controller must still be alive.
    Term();
}

CStimulusFx* CPhysDoorSet::NewNoiseRecord() {
    // Records are allocated one by one, so the leaves' pointers stay valid as this list grows.
    noiseRecords_.push_back(std::make_unique<CStimulusFx>());
    return noiseRecords_.back().get();
}

void CPhysDoorSet::Load(CResourceBank* bank, const oxXMBNode& node) {
    bank_ = bank;
    const oxXMBNode parts = node.GetChildByName("Parts");
    const int32_t count = parts.IsArray() ? parts.GetArraySize() : 0;
    leaves.clear();
    // Sized once before loading, so leaf addresses hold while the leaves load.
    leaves.resize(static_cast<size_t>(count > 0 ? count : 0));
    for (int32_t i = 0; i < count; ++i) {
        CPhysDoor& leaf = leaves[static_cast<size_t>(i)];
        leaf.owner = this;
        leaf.Load(bank, parts.GetArrayItem(i));
    }
}

void CPhysDoorSet::Clear() {
    for (size_t i = leaves.size(); i-- > 0;)
        leaves[i].Clear();
    leaves.clear();
    // Freed after the leaves, which point into these records.
    noiseRecords_.clear();
}

void CPhysDoorSet::Init(CEntity& entity) {
    entity_ = &entity;
    // Calling Init again reuses the existing objects. A failed allocation leaves null, which the
    // code below tests for.
    if (!stepCallback_) stepCallback_ = new (std::nothrow) COpenableStepCallback(this);
    if (!listener_) listener_ = new (std::nothrow) COpenableListener(this);
    if (!fxListener_) fxListener_ = new (std::nothrow) COpenableFxListener(this);
    // A controller already stepped by someone else keeps its hook: the leaves then step themselves.
    oxPhysController* body = entity.body;
    if (body && stepCallback_ && !body->updateHook) {
        body->updateHook = stepCallback_;
        controller_ = body;
        if (listener_ && !body->HasListener(listener_)) static_cast<void>(body->AddListener(listener_));
    }
    for (CPhysDoor& leaf : leaves) {
        leaf.owner = this;
        // Set from the stored controller, so it stays true when a second Init finds this set's own
        // hook in place.
        leaf.steppedByBody = controller_ != nullptr;
        leaf.Init(entity, bank_);
    }
}

void CPhysDoorSet::Term() {
    for (size_t i = leaves.size(); i-- > 0;) {
        leaves[i].Term();
        // Hands the leaf back to its own Update, since no controller will step it after this.
        leaves[i].steppedByBody = false;
    }
    if (controller_) {
        if (listener_) controller_->RemoveListener(listener_);
        // Cleared just while it is still this set's hook, so one installed later by others stays.
        if (controller_->updateHook == stepCallback_) controller_->updateHook = nullptr;
        if (fxListener_ && controller_->HasListener(fxListener_)) controller_->RemoveListener(fxListener_);
        controller_ = nullptr;
    }
    // Deleted after unhooking, or the controller would call freed objects.
    delete listener_;
    listener_ = nullptr;
    delete stepCallback_;
    stepCallback_ = nullptr;
    delete fxListener_;
    fxListener_ = nullptr;
}

void CPhysDoorSet::UpdateNoises() {
    if (!entity_) return;
    const float now = GameAbsoluteTime();
    for (CPhysDoor& leaf : leaves)
        for (CStimulusFx* noise : {leaf.slamNoise, leaf.closeNoise, leaf.openNoise, leaf.moveNoise})
            if (noise) noise->Update(*entity_, now);
}

void CPhysDoorSet::ResetDoors() {
    for (CPhysDoor& leaf : leaves)
        leaf.Reset();
}

void CPhysDoorSet::StepPhase0(const oxPhysStepInfo& frame) {
    // Motion uses the physics step's time, while mode restores are due by the game clock.
    const float now = GameAbsoluteTime();
    for (CPhysDoor& leaf : leaves)
        leaf.StepPreUpdate(frame.stepTime, now);
}

void CPhysDoorSet::StepPhase1() {
    for (CPhysDoor& leaf : leaves)
        leaf.StepAutoLatch();
}

void CPhysDoorSet::StepPhase2() {
    for (CPhysDoor& leaf : leaves)
        leaf.StepPostUpdate();
}

void COpenableStepCallback::OnPhase(uint32_t phase, const oxPhysStepInfo& frame, uint32_t extra) {
    (void)extra;
    if (!set_) return;
    switch (phase) {
        case 0:
            set_->StepPhase0(frame);
            break;
        case 1:
            set_->StepPhase1();
            break;
        case 2:
            set_->StepPhase2();
            break;
        default:
            break;
    }
}

void COpenableListener::OnLinkBrokenByImpact(const oxPhysLinkEvent& event) {
    (void)event;
    // The event is not used to pick out a leaf, so those with a working latch compare their own
    // poses.
    for (CPhysDoor& leaf : set_->leaves)
        if (leaf.HasLatch()) static_cast<void>(leaf.CheckLatchDisplaced());
}

void COpenableListener::OnConstraintBroken(const oxPhysConstraintBreakInfo& info) {
    for (CPhysDoor& leaf : set_->leaves)
        leaf.OnConstraintBroken(info.constraint);
}

void COpenableFxListener::SetEffectListener(oxPhysControllerListener* listener) {
    g_effectListener = listener;
}

oxPhysControllerListener* COpenableFxListener::EffectListener() {
    return g_effectListener;
}

bool COpenableFxListener::IsLatchOfDoor(const void* constraint) const {
    // Leaves without a body latch hold null here, so a null constraint must be turned away before
    // the search.
    if (!constraint || !set_) return false;
    for (const CPhysDoor& leaf : set_->leaves)
        if (leaf.latchConstraint == constraint) return true;
    return false;
}

void COpenableFxListener::OnContactPointAccepted(oxPhysCollisionInfo& info) {
    if (g_effectListener) g_effectListener->OnContactPointAccepted(info);
}

void COpenableFxListener::OnContactPointRemoved(oxPhysCollisionInfo& info) {
    if (g_effectListener) g_effectListener->OnContactPointRemoved(info);
}

void COpenableFxListener::OnContact(oxPhysCollisionInfo& info) {
    if (g_effectListener) g_effectListener->OnContact(info);
}

void COpenableFxListener::OnLinkBroken(const oxPhysLinkEvent& event) {
    // The latch may be named by either pointer of the event, so both are checked before the effect
    // is passed on.
    if (IsLatchOfDoor(event.constraint) || IsLatchOfDoor(event.wrapper)) return;
    if (g_effectListener) g_effectListener->OnLinkBroken(event);
}

void COpenableFxListener::OnConstraintBroken(const oxPhysConstraintBreakInfo& info) {
    // The same filter as for broken links, so unlatching stays without effect whichever event
    // reports it.
    if (IsLatchOfDoor(info.constraint)) return;
    if (g_effectListener) g_effectListener->OnConstraintBroken(info);
}
