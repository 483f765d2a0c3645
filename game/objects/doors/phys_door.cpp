#include "game/objects/doors/phys_door.h"

#include <algorithm>
#include <cmath>

#include "game/objects/doors/stimulus_fx.h"
#include "game/objects/registry/object_host.h"

namespace {

constexpr float kClosedTolerance = 0.01f;  // radians
constexpr float kHandleStandOff = 0.06f;   // a handle stands this far out from its face

CDoorPoint Add(const CDoorPoint& a, const CDoorPoint& b, float scale) {
    return {a.x + b.x * scale, a.y + b.y * scale, a.z + b.z * scale};
}

}  // namespace

float CPhysDoor::AngleToOpening(float angle) const {
    if (angle >= 0) return upperLimit > 0 ? std::min(angle / upperLimit, 1.0f) : 0.0f;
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

void CPhysDoor::ReleaseLatch() {
    latched_ = false;
}

void CPhysDoor::SetLatch(bool engage, bool playNoise) {
    if (!HasLatch() && engage) return;
    if (!engage) {
        latched_ = false;
        return;
    }
    openSide_ = 0;
    if (latched_) return;
    angle_ = closedAngle;
    latched_ = true;
    Stop();
    ObjectLog().Message("Door %s.%d: latched at %.3f rad (locked %d)\n", name.c_str(), 0,
                        static_cast<double>(closedAngle), isLocked ? 1 : 0);
    if (playNoise && closeNoise && noiseEntity) closeNoise->Start(*noiseEntity);
}

void CPhysDoor::SetAutoLatch(bool armed) {
    latchArmed = armed;
    if (!armed || !HasLatch()) return;
    const float d = angle_ - closedAngle;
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
    timedMove.active = false;
}

void CPhysDoor::ScheduleMotionModeRestore(float time, int32_t mode) {
    restoreTime = time;
    savedControllerMode = mode;
}

void CPhysDoor::BreakHinge() {
    if (enabled) ObjectLog().Message("Door %s.%d: latch lost (hinge broken)\n", name.c_str(), 0);
    hasHinge = false;
    latched_ = false;
    latchArmed = false;
    enabled = false;
}

void CPhysDoor::CaptureClosedState() {
    closedAngle = angle_;
    ObjectLog().Message("Door %s.%d: closed pose at %.3f rad\n", name.c_str(), 0,
                        static_cast<double>(closedAngle));
    if (std::fabs(relativeOpeningAngle) >= 0.001f) {
        latched_ = false;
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
    bool intact = squared <= kMaxSquaredMove;
    for (int a = 0; a < 3 && intact; ++a) {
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
    timedMove.rate = duration > 0 ? (timedMove.targetRatio - timedMove.startRatio) / duration : 0.0f;
    timedMove.elapsed = 0;
    timedMove.second = false;
    driving_ = false;
}

void CPhysDoor::SetAngle(float angle) {
    angle_ = std::clamp(angle, lowerLimit, upperLimit);
    if (std::fabs(angle_ - closedAngle) >= kClosedTolerance) openSide_ = angle_ > closedAngle ? 1 : -1;
}

void CPhysDoor::Stop() {
    angularVelocity_ = 0;
    driving_ = false;
}

void CPhysDoor::Update(float dt, float gameTime) {
    if (delayedRestoreTime >= 0 && gameTime >= delayedRestoreTime) {
        if (savedControllerMode >= 0) controllerMode = savedControllerMode;
        savedControllerMode = -1;
        delayedRestoreTime = -1.0f;
        restoreTime = kNoRestore;
    }
    if (restoreTime < gameTime) {
        if (savedControllerMode >= 0) controllerMode = savedControllerMode;
        savedControllerMode = -1;
        restoreTime = kNoRestore;
    }
    if (dt <= 0) return;
    const float before = angle_;
    if (!latched_ && timedMove.active) {
        timedMove.elapsed += dt;
        const bool done = timedMove.elapsed >= timedMove.duration;
        const float ratio =
            done ? timedMove.targetRatio : timedMove.startRatio + timedMove.rate * timedMove.elapsed;
        angle_ = std::clamp(RatioToAngle(ratio), lowerLimit, upperLimit);
        if (done) timedMove.active = false;
    } else if (!latched_ && driving_) {
        if (driveTime_ <= dt) {
            angle_ = driveTarget_;
            driving_ = false;
        } else {
            angle_ += (driveTarget_ - angle_) * (dt / driveTime_);
            driveTime_ -= dt;
        }
        angle_ = std::clamp(angle_, lowerLimit, upperLimit);
    }
    angularVelocity_ = (angle_ - before) / dt;
    // An armed latch catches the leaf as it comes back within reach of its closed angle, or swings through
    // it, from the side it was last seen on. A leaf just freed first has its side recorded.
    const float fromClosed = angle_ - closedAngle;
    const int8_t side = fromClosed < 0 ? -1 : 1;
    if (latchArmed && HasLatch() && !latched_) {
        const bool stillAway = side == openSide_ && std::fabs(fromClosed) >= kClosedTolerance;
        if (!stillAway && openSide_ != 0)
            SetLatch(true, true);
        else if (!stillAway)
            openSide_ = side;
    } else if (!latched_ && std::fabs(fromClosed) >= kClosedTolerance) {
        openSide_ = side;
    }
    if (velocityResetPending_) {
        velocityResetPending_ = false;
        Stop();
    }
}

CDoorPoint CPhysDoor::DirectionAt(float angle) const {
    // Turned about the vertical hinge axis; a tilted axis is not needed by any leaf the game builds.
    const float c = std::cos(angle), s = std::sin(angle);
    return {closedDirection.x * c + closedDirection.z * s, 0.0f,
            -closedDirection.x * s + closedDirection.z * c};
}

CDoorPoint CPhysDoor::Normal() const {
    return DoorCross(DirectionAt(GetAngle()), hingeAxis);
}

CDoorPoint CPhysDoor::HandleAt(float side) const {
    const CDoorPoint along = Add(hingePivot, DirectionAt(GetAngle()), width - handleInset);
    const CDoorPoint up = Add(along, hingeAxis, handleHeight);
    return Add(up, Normal(), side * (thickness * 0.5f + kHandleStandOff));
}

CDoorPoint CPhysDoor::HandleFront() const {
    return HandleAt(1.0f);
}

CDoorPoint CPhysDoor::HandleRear() const {
    return HandleAt(-1.0f);
}

CDoorPoint CPhysDoor::LeafCentre() const {
    return Add(Add(hingePivot, DirectionAt(GetAngle()), width * 0.5f), hingeAxis, handleHeight);
}
