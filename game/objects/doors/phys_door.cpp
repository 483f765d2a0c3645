#include "game/objects/doors/phys_door.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kClosedTolerance = 0.01f;  // radians
constexpr float kHandleStandOff = 0.06f;   // a handle stands this far out from its face

CDoorPoint Add(const CDoorPoint& a, const CDoorPoint& b, float scale) {
    return {a.x + b.x * scale, a.y + b.y * scale, a.z + b.z * scale};
}

}  // namespace

float CPhysDoor::AngleToRatio(float angle) const {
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

float CPhysDoor::GetOpenRatio() const {
    return AngleToRatio(GetAngle());
}

bool CPhysDoor::IsClosed() const {
    return latched_ || std::fabs(angle_ - closedAngle) < kClosedTolerance;
}

bool CPhysDoor::CanOpen() const {
    return enabled && latchArmed && hasHinge;
}

void CPhysDoor::Unlatch() {
    latched_ = false;
}

void CPhysDoor::SetLatchArmed(bool armed) {
    latchArmed = armed;
    if (!armed) return;
    if (enabled && std::fabs(angle_ - closedAngle) < kClosedTolerance) {
        angle_ = closedAngle;
        latched_ = true;
        openSide_ = 0;
        Stop();
    } else {
        openSide_ = angle_ > closedAngle ? 1 : -1;
    }
}

void CPhysDoor::DriveToRatio(float ratio, float time) {
    if (latched_ || !hasHinge) return;
    driveTarget_ = RatioToAngle(ratio);
    driveTime_ = std::max(time, 0.0f);
    driving_ = true;
    timedMove.active = false;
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
    // An armed latch catches the leaf as it comes back to (or through) its closed angle from the side it
    // stood open on.
    const float fromClosed = angle_ - closedAngle;
    if (latchArmed && !latched_ && openSide_ != 0 && enabled &&
        (std::fabs(fromClosed) < kClosedTolerance || (fromClosed > 0 ? 1 : -1) != openSide_)) {
        angle_ = closedAngle;
        latched_ = true;
        openSide_ = 0;
        Stop();
    } else if (!latched_ && std::fabs(fromClosed) >= kClosedTolerance) {
        openSide_ = fromClosed > 0 ? 1 : -1;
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
