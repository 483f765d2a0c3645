// A trigger volume: a phantom whose shape is a volume test that finds the bodies and characters inside
// it and reports each to the game's subclass (wind, push zones, damage zones, trigger zones). The volume
// test answers per collision sphere of the other object (the default: a ball of the first shape
// parameter's radius). With a trigger body, bodies are reported when they enter (a per-step comparison
// of what overlaps the phantom) and characters once per entry; without, everything inside is reported
// at every phase-2 update.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/physics/controllers/phys_controller.h"
#include "engine/physics/queries/phys_phantom_points.h"

class oxPhysControllerEffector;
class oxPhysControllerLiquidSurface;

// One sphere (centre relative to the phantom, radius w) against the volume: out is the normal (x, y, z)
// and the distance (w; 10000 for no contact).
using oxPhysEffectorSphereRoutine = void (*)(oxPhysControllerEffector* effector, const kit::Vector4& sphere,
                                             kit::Vector4& out);

struct oxPhysEffectorAttachInfo {
    uint32_t triggerKind = 0;                       // 0: trigger body and character tracker; 1: none
    oxPhysEffectorSphereRoutine routine = nullptr;  // null: the default ball test
    kit::Phantom* phantom = nullptr;                // used when routine is null and this is not
    Mat44 transform = kMat44Identity;
    uint8_t phantomKind = 0;  // 0 simple, other caching (the kit keeps one kind)
    float shapeParams[4] = {};
    float halfExtents[4] = {};
};

// A sphere outside every volume.
constexpr float kEffectorNoContact = 10000.0f;

class oxPhysControllerEffector : public oxPhysController {
  public:
    class _VirtualShape final : public kit::UserShapeQueries {
      public:
        _VirtualShape(oxPhysControllerEffector* effector, oxPhysEffectorSphereRoutine routine)
            : effector_(effector), routine_(routine) {}
        void GetAabb(kit::Vector4& min, kit::Vector4& max) const override;
        bool CastSegment(const kit::Vector4&, const kit::Vector4&, float, float, float&,
                         kit::Vector4&) const override {
            return false;
        }
        void CollideSpheres(const kit::Vector4* spheres, int count, float tolerance, kit::Vector4* out,
                            void* pairState) const override;

      private:
        oxPhysControllerEffector* effector_;
        oxPhysEffectorSphereRoutine routine_;
    };

    // Keeps the characters that entered the phantom until they are reported.
    class _TriggerCharacter final : public kit::PhantomOverlapListener {
      public:
        _TriggerCharacter() { inside.reserve(16); }
        void CollidableAdded(kit::Phantom& phantom, kit::WorldObject& object) override;
        void CollidableRemoved(kit::Phantom& phantom, kit::WorldObject& object) override;
        std::vector<kit::WorldObject*> inside;
    };

    oxPhysControllerEffector() = default;
    ~oxPhysControllerEffector() override;

    bool Activate() override { return true; }
    void Deactivate() override;
    void Detach() override {}
    void Reset(const Mat44& transform) override;
    void Update(uint32_t phase, const oxPhysStepInfo& step, uint32_t extra) override;
    void AddToWorld(kit::World* world) override;
    void RemoveFromWorld(kit::World* world) override;
    bool IsInWorld(const kit::World* world) const override;
    void SetLinearVelocity(const Vec4&) override {}
    void GetLinearVelocity(Vec4& out) const override { out = kVec4Zero; }
    void SetAngularVelocity(const Vec4&) override {}
    void GetAngularVelocity(Vec4& out) const override { out = kVec4Zero; }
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

    // Builds the kit objects (false, nothing built, when a phantom is already set).
    virtual bool Attach(const oxPhysEffectorAttachInfo& info, kit::World* world, bool addNow);
    virtual void SetOwnerProperty();
    virtual void OnCharacterInside(oxPhysController* character, const Vec4& point, const Vec4& normal,
                                   float distance) = 0;
    virtual void OnBodyInside(oxPhysController* body, uint64_t hash, const Vec4& point, const Vec4& normal,
                              float distance) = 0;
    // A liquid surface inside the volume; game effectors dent it with their own strength and radius.
    virtual void OnLiquidInside(oxPhysControllerLiquidSurface* liquid, const Vec4& point, const Vec4& normal,
                                float distance) {
        (void)liquid, (void)point, (void)normal, (void)distance;
    }

    // The default volume test: a ball of radius shapeParams[0].
    static void DefaultSphereTest(oxPhysControllerEffector* effector, const kit::Vector4& sphere,
                                  kit::Vector4& out);
    // Reports one collidable when the closest-point query finds it inside.
    void ReportCollidable(kit::WorldObject& collidable);

    uint32_t GetPhantomMode() const { return phantomMode_; }
    kit::Phantom* GetPhantom() const { return phantom_; }
    kit::Body* GetTriggerBody() const { return triggerBody_; }
    _TriggerCharacter* GetCharacterTracker() const { return tracker_; }

    float shapeParams[4] = {};
    float initialShapeParams[4] = {};
    float halfExtents[4] = {};

  private:
    // The nearest point of the collidable inside the volume; false for none.
    bool ClosestPoint(kit::WorldObject& collidable, kit::CdPoint& out);

    uint32_t phantomMode_ = 2;
    _VirtualShape* virtualShape_ = nullptr;
    kit::Shape* virtualKitShape_ = nullptr;
    kit::Phantom* phantom_ = nullptr;
    oxPhysSilentShapeQueries* trigger_ = nullptr;
    kit::Shape* triggerKitShape_ = nullptr;
    _TriggerCharacter* tracker_ = nullptr;
    kit::Body* triggerBody_ = nullptr;
    std::vector<kit::WorldObject*> inside_;  // what overlapped the phantom at the last phase 2
    std::vector<kit::WorldObject*> overlapping_;
    oxPhysPhantomPointScratch scratch_;
};

// The user data of a body's shape: the named body's of a pure-dynamics controller, 0 when there is none.
uint64_t GetBodyShapeUserData(const oxPhysController* controller, uint64_t hash);
uint64_t GetRigidBodyShapeUserData(const kit::Body* body);
