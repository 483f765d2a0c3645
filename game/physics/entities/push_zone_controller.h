// A push zone: a physics controller that owns a box-shaped phantom and, every physics step, pushes the
// free-moving bodies inside it, along a fixed direction or radially away from its vertical axis, as an
// impulse (heavy bodies move less) or as a velocity change (all alike). Fixed and key-framed bodies are
// never pushed; bodies may be stopped as they leave the box. A spawner uses one to clear a spawn spot.
#pragma once

#include <cstdint>
#include <vector>

#include "compat/physics/kit.h"
#include "engine/physics/controllers/phys_controller.h"

class CPushZoneController final : public oxPhysController, private kit::PhantomOverlapListener {
  public:
    static constexpr float kConvexRadius = 0.05f;

    CPushZoneController() = default;
    ~CPushZoneController() override;

    // Builds the unit box (convex radius 0.05) and its phantom at the identity transform.
    bool Activate() override;
    void Deactivate() override { Release(); }
    // Takes the phantom out of its world and lets the phantom and the box go.
    void Release();
    void Detach() override { RemoveFromWorld(nullptr); }
    void Reset(const Mat44& transform) override { SetTransform(transform); }
    // Phase 0 of each step with a positive duration pushes the bodies inside.
    void Update(uint32_t phase, const oxPhysStepInfo& step, uint32_t extra) override;
    void AddToWorld(kit::World* world) override;
    void RemoveFromWorld(kit::World* world) override;
    bool IsInWorld(const kit::World* world) const override;
    void SetLinearVelocity(const Vec4&) override {}
    void GetLinearVelocity(Vec4& out) const override { out = {0, 0, 0, 0}; }
    void SetAngularVelocity(const Vec4&) override {}
    void GetAngularVelocity(Vec4& out) const override { out = {0, 0, 0, 0}; }
    void SetPosition(const Vec4& position) override;
    void GetPosition(Vec4& out) const override;
    void SetTransform(const Mat44& transform) override;
    void GetTransform(Mat44& out) const override;
    uint32_t GetType() const override { return kPhysKindEffector; }
    void SetCollisionLayer(uint32_t layer) override;
    uint32_t GetCollisionLayer() const override;
    void UpdateCollisionFilter() override;
    void WakeUp() override {}
    void Sleep() override {}
    bool IsStaticKind() const override { return false; }
    bool IsDynamic() const override { return false; }

    // The box's half extents become size x 0.5.
    void SetHalfExtents(const Vec4& size);
    // The bodies inside that it pushes (neither fixed nor key-framed).
    int32_t OverlapCount() const { return static_cast<int32_t>(accepted_.size()); }
    kit::Phantom* Phantom() const { return phantom_; }

    bool clearVelocityOnRemove = false;
    float force = 0.0f;
    Vec4 pushDirection{0, 0, 0, 0};  // unit, or zero
    bool radial = false;
    bool massDependent = true;
    // A level entity's name: each step that finds another count of bodies to push logs it under that name.
    const char* logName = nullptr;

  private:
    void CollidableAdded(kit::Phantom& phantom, kit::WorldObject& object) override;
    void CollidableRemoved(kit::Phantom& phantom, kit::WorldObject& object) override;
    // A new phantom on the current box, with the old one's transform, filter word and world.
    void RebuildPhantom();

    kit::Shape* shape_ = nullptr;
    kit::Phantom* phantom_ = nullptr;
    Vec4 halfExtents_{0.5f, 0.5f, 0.5f, 0};
    std::vector<kit::Body*> accepted_;
    int32_t loggedCount_ = 0;
};
