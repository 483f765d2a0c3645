/*
 * Keeps a box phantom in a physics world and pushes the bodies that overlap it. Activate builds
 * the shape and phantom, AddToWorld places it, the overlap callbacks maintain accepted_, and
 * Update walks that list to add an impulse or a velocity. The position, transform and layer
 * setters need the phantom and do nothing before Activate, while SetHalfExtents stores the size
 * either way and swaps in a new phantom when one exists.
 */
#include "game/physics/entities/push_zone_controller.h"

#include <algorithm>
#include <cmath>

#include "engine/physics/kit/kit_convert.h"
#include "engine/physics/oxphys.h"

namespace {

bool Finite(const kit::Vector4& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// The push factor of the body's own controller; 1 without one.
float PushFactorOf(const kit::Body& body) {
    const oxPhysController* controller = GetPhysControllerOfObject(&body);
    return controller ? controller->GetPushFactor() : 1.0f;
}

}  // namespace

CPushZoneController::~CPushZoneController() {
    Release();
}

bool CPushZoneController::Activate() {
    if (phantom_) return true;
    shape_ = kit::CreateBox(PhysToKit(halfExtents_), kConvexRadius);
    if (!shape_) return false;
    phantom_ = kit::Phantom::CreateShape(shape_, kit::Transform{}, 0);
    if (!phantom_) {
        shape_->RemoveReference();
        shape_ = nullptr;
        return false;
    }
    phantom_->AddOverlapListener(this);
    // Reset by each successful build, so a caller that wants bodies stopped on leaving must set it
    // after Activate.
    clearVelocityOnRemove = false;
    // The class has two bases, so the pointer becomes an oxPhysController* before it becomes an
    // integer; casting the integer back applies no base adjustment.
    phantom_->SetProperty(kPhysPropertyController,
                          reinterpret_cast<uintptr_t>(static_cast<oxPhysController*>(this)));
    return true;
}

void CPushZoneController::Release() {
    if (phantom_) {
        if (kit::World* world = phantom_->GetWorld()) world->RemovePhantom(phantom_);
        phantom_->RemoveOverlapListener(this);
        phantom_->RemoveReference();
        phantom_ = nullptr;
    }
    if (shape_) shape_->RemoveReference();
    shape_ = nullptr;
    accepted_.clear();
}

void CPushZoneController::RebuildPhantom() {
    if (!phantom_) return;
    const kit::Transform at = phantom_->GetTransform();
    const uint32_t filterInfo = phantom_->GetFilterInfo();
    kit::World* world = phantom_->GetWorld();
    // Release clears the list and lets the old phantom go, and Activate resets the flag, so
    // everything worth keeping is read before either runs.
    const bool keepClear = clearVelocityOnRemove;
    Release();
    halfExtents_.w = 0;
    if (!Activate()) return;
    clearVelocityOnRemove = keepClear;
    phantom_->SetTransform(at);
    phantom_->SetFilterInfo(filterInfo);
    if (world) world->AddPhantom(phantom_);
}

void CPushZoneController::SetHalfExtents(const Vec4& size) {
    halfExtents_ = {size.x * 0.5f, size.y * 0.5f, size.z * 0.5f, 0};
    RebuildPhantom();
}

void CPushZoneController::AddToWorld(kit::World* world) {
    if (world && phantom_ && !phantom_->GetWorld()) world->AddPhantom(phantom_);
}

void CPushZoneController::RemoveFromWorld(kit::World*) {
    // The argument is ignored in favour of the phantom's own world, which is why Detach can pass
    // null. The phantom itself is kept, ready for another AddToWorld.
    if (!phantom_ || !phantom_->GetWorld()) return;
    phantom_->GetWorld()->RemovePhantom(phantom_);
    // Out of the world it overlaps nothing.
    accepted_.clear();
}

bool CPushZoneController::IsInWorld(const kit::World* world) const {
    (void)world;
    return phantom_ && phantom_->GetWorld() != nullptr;
}

void CPushZoneController::SetPosition(const Vec4& position) {
    if (!phantom_) return;
    kit::Transform at = phantom_->GetTransform();
    at.rows[3] = {position.x, position.y, position.z, 1};
    phantom_->SetTransform(at);
}

void CPushZoneController::GetPosition(Vec4& out) const {
    if (!phantom_) {
        out = {0, 0, 0, 1};
        return;
    }
    out = PhysFromKit(phantom_->GetTransform().rows[3], 1.0f);
}

void CPushZoneController::SetTransform(const Mat44& transform) {
    if (phantom_) phantom_->SetTransform(PhysToKit(transform));
}

void CPushZoneController::GetTransform(Mat44& out) const {
    out = phantom_ ? PhysFromKit(phantom_->GetTransform()) : kMat44Identity;
}

void CPushZoneController::SetCollisionLayer(uint32_t layer) {
    if (!phantom_) return;
    // The layer is the low five bits of the filter word and the rest must survive: 0x1234 with
    // layer 10 becomes 0x122A.
    phantom_->SetFilterInfo((phantom_->GetFilterInfo() & ~0x1Fu) | (layer & 0x1Fu));
    UpdateCollisionFilter();
}

uint32_t CPushZoneController::GetCollisionLayer() const {
    return phantom_ ? phantom_->GetFilterInfo() & 0x1Fu : 0u;
}

void CPushZoneController::UpdateCollisionFilter() {
    if (phantom_ && phantom_->GetWorld())
        phantom_->GetWorld()->UpdateCollisionFilter(phantom_, kit::FilterUpdateMode::kFull);
}

void CPushZoneController::CollidableAdded(kit::Phantom&, kit::WorldObject& object) {
    if (object.GetKind() != kit::WorldObject::Kind::kBody) return;
    auto& body = static_cast<kit::Body&>(object);
    if (body.IsFixedOrKeyframed()) return;
    // A body reported twice is listed once, so it gets one push per step and one removal takes it
    // out.
    if (std::find(accepted_.begin(), accepted_.end(), &body) == accepted_.end()) accepted_.push_back(&body);
}

void CPushZoneController::CollidableRemoved(kit::Phantom&, kit::WorldObject& object) {
    const auto found = std::find(accepted_.begin(), accepted_.end(), &object);
    if (found == accepted_.end()) return;
    accepted_.erase(found);
    // Only bodies enter the list, so a found object can be cast. Its spin is left as it is.
    if (clearVelocityOnRemove) static_cast<kit::Body&>(object).SetLinearVelocity({0, 0, 0, 0});
}

void CPushZoneController::Update(uint32_t phase, const oxPhysStepInfo& step, uint32_t extra) {
    oxPhysController::Update(phase, step, extra);
    const float dt = step.stepTime;
    if (!(dt > 0.0f) || phase != 0 || !phantom_) return;
    if (logName && OverlapCount() != loggedCount_) {
        loggedCount_ = OverlapCount();
        g_oxPhys.Message("Push zone %s: %d bodies\n", logName, loggedCount_);
    }
    const float push = force * dt;
    const kit::Vector4 centre = phantom_->GetTransform().rows[3];
    // Walks a copy, so a callback that changes accepted_ while a body is woken or pushed cannot
    // invalidate the loop.
    for (kit::Body* body : std::vector<kit::Body*>(accepted_)) {
        kit::Vector4 v = {pushDirection.x * push, pushDirection.y * push, pushDirection.z * push, 0};
        if (radial) {
            const kit::Vector4 c = body->GetCenterOfMassWorld();
            const float rx = c.x - centre.x, rz = c.z - centre.z;
            // The position's fourth coordinate (1) against the centre of mass's (0): the push fades to
            // nothing on the vertical axis through the centre.
            const float d = std::sqrt(rx * rx + rz * rz + 1.0f);
            // With rx = 3 and rz = 0, d is about 3.16 and the body gets 95% of the push; at rx =
            // 0.5 it gets 45%. The controller's push factor counts only in this radial case.
            const float scaled = push * PushFactorOf(*body);
            v = {rx / d * scaled, 0, rz / d * scaled, 0};
        }
        // With force 600 and a step of 1/60 s the push is 10: as an impulse it gives a 5 kg body 2
        // m/s and a 50 kg body 0.2 m/s, while the other branch adds 10 m/s to both.
        if (massDependent) {
            if (!Finite(v)) continue;
            body->Activate();
            body->ApplyLinearImpulse(v);
        } else {
            body->Activate();
            const kit::Vector4 now = body->GetLinearVelocity();
            body->SetLinearVelocity({now.x + v.x, now.y + v.y, now.z + v.z, 0});
        }
    }
}
