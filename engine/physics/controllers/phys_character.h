// The physics controller of walking characters: one character proxy moving the active one of up to eight
// shape phantoms, with requested and resulting velocities, a turn by the angular velocity, a keyframed mode
// and the swap of volumes with a free-space test.
#pragma once

#include <cstdint>
#include <iterator>

#include "compat/physics/kit.h"
#include "engine/physics/controllers/phys_controller.h"
#include "engine/platform/contract.h"

class oxPhysControllerCharacter;

// The proxy of a character controller: it keeps to the contacts its controller's filter lets through and
// turns its controller by its angular velocity.
class oxPhysCharacterProxy : public kit::CharacterProxy {
  public:
    oxPhysCharacterProxy(const kit::CharacterProxyInfo& info, oxPhysControllerCharacter* owner);

    // The kit's own step stays callable beside the controller's.
    using kit::CharacterProxy::Integrate;
    // One step of dt with at most `castIterations` casts; a proxy without owner is not integrated.
    virtual void Integrate(const Vec4& gravity, const oxPhysStepInfo& step, int32_t castIterations);
    void SetAngularVelocity(const Vec4& velocity) { angularVelocity_ = velocity; }
    const Vec4& GetAngularVelocity() const { return angularVelocity_; }
    // The game's own contact test, asked for points the controller's filter lets through.
    virtual bool AcceptContact(const kit::CdPoint& point) const { return (void)point, true; }
    bool FilterContact(const kit::CdPoint& point) const override;

    oxPhysControllerCharacter* owner = nullptr;

  private:
    Vec4 angularVelocity_{0, 0, 0, 0};
};

// The link the proxy's listener list holds to its controller.
class oxPhysCharacterListener : public kit::CharacterProxyListener {
  public:
    explicit oxPhysCharacterListener(oxPhysControllerCharacter* o) : owner(o) {}
    oxPhysControllerCharacter* owner = nullptr;
};

struct oxPhysCharacterShapeSlot {
    kit::Phantom* phantom = nullptr;
    Mat44 offset = kMat44Identity;
};

struct oxPhysCharacterCreateInfo {
    oxPhysCharacterProxy* proxy = nullptr;        // adopted when set
    oxPhysCharacterListener* listener = nullptr;  // adopted when set
    Mat44 transform = kMat44Identity;
    float characterMass = 0;
    float dynamicFriction = 0;
    float staticFriction = 0;
};

class oxPhysControllerCharacter : public oxPhysController {
  public:
    static constexpr int kShapeSlots = 8;
    static constexpr uint32_t kFlagNoGravity = 0x1;
    static constexpr uint32_t kFlagKeyframed = 0x4;

    ~oxPhysControllerCharacter() override;

    // Takes the phantoms (slot i from phantoms[i]), each with the offset that fits its yaw to the entity's
    // frame, and makes (or adopts) the proxy and listener over slot `index`. False on a created controller.
    virtual bool Create(kit::Phantom* const phantoms[kShapeSlots], int32_t index,
                        const oxPhysCharacterCreateInfo& info);
    // Create over one phantom in slot 0: Create's answer (false when a phantom is active already).
    virtual bool CreateWithPhantom(kit::Phantom* phantom, const oxPhysCharacterCreateInfo& info);
    virtual void FillProxyCinfo(kit::CharacterProxyInfo& out, kit::Phantom* phantom,
                                const oxPhysCharacterCreateInfo& info) const;

    void Detach() override;
    void Reset(const Mat44& transform) override;
    void Update(uint32_t phase, const oxPhysStepInfo& step, uint32_t extra) override;
    void AddToWorld(kit::World* world) override;
    void RemoveFromWorld(kit::World* world) override;
    bool IsInWorld(const kit::World* world) const override;
    void SetLinearVelocity(const Vec4& velocity) override { requestedLinear_ = velocity; }
    void GetLinearVelocity(Vec4& out) const override { out = linear_; }
    void SetAngularVelocity(const Vec4& velocity) override { requestedAngular_ = velocity; }
    void GetAngularVelocity(Vec4& out) const override { out = angular_; }
    void SetPosition(const Vec4& position) override;
    void GetPosition(Vec4& out) const override;
    void SetTransform(const Mat44& transform) override;
    void GetTransform(Mat44& out) const override;
    uint32_t GetType() const override { return kPhysKindCharacter; }
    float GetMass() const override;
    void SetCollisionLayer(uint32_t layer) override;
    uint32_t GetCollisionLayer() const override;
    void SetMotionType(uint32_t kind) override;
    uint32_t GetMotionType() const override {
        return (flags_ & kFlagKeyframed) ? uint32_t{kPhysMotionKeyframed} : uint32_t{kPhysMotionDynamic};
    }
    void RestoreMotionType() override { flags_ &= ~kFlagKeyframed; }
    void UpdateCollisionFilter() override;
    void WakeUp() override {}
    void Sleep() override {}

    // Makes slot `index` the active volume in the world; with `test`, a volume that is not free is given
    // back (false, the old volume, position and velocities as they were). False for an empty slot.
    bool SwitchShape(kit::World* world, int32_t index, bool test);
    // False when the phantom comes within 0.01 of another object.
    static bool IsShapeFree(kit::Phantom* phantom);
    // The character controller that owns a body or phantom, null for others.
    static oxPhysControllerCharacter* GetCharacterControllerOfCollidable(const kit::WorldObject* object);

    oxPhysCharacterProxy* GetProxy() const { return proxy_; }
    kit::Phantom* GetActivePhantom() const { return active_; }
    int32_t GetActiveShapeIndex() const { return activeIndex_; }
    int32_t GetInitialShapeIndex() const { return initialIndex_; }
    const oxPhysCharacterShapeSlot& GetShapeSlot(int32_t i) const {
        ZORVA_ASSERT(i >= 0 && size_t(i) < std::size(slots_), "GetShapeSlot(i %u) of %zu", unsigned(i),
                     size_t(std::size(slots_)));
        return slots_[i];
    }
    uint32_t GetFlags() const { return flags_; }
    void SetFlags(uint32_t flags) { flags_ = flags; }
    oxPhysCharacterListener* GetListenerOfBase() const { return listener_; }

  protected:
    // Reads the proxy's velocities back as the controller's resulting ones (w = 0).
    void ReadBackVelocities();

  private:
    uint32_t flags_ = 0;
    oxPhysCharacterProxy* proxy_ = nullptr;
    oxPhysCharacterListener* listener_ = nullptr;
    bool ownsProxy_ = false;
    bool ownsListener_ = false;
    oxPhysCharacterShapeSlot slots_[kShapeSlots];
    int32_t activeIndex_ = 0;
    int32_t initialIndex_ = 0;
    kit::Phantom* active_ = nullptr;
    Vec4 requestedLinear_{0, 0, 0, 0};
    Vec4 linear_{0, 0, 0, 0};
    Vec4 requestedAngular_{0, 0, 0, 0};
    Vec4 angular_{0, 0, 0, 0};
    Mat44 offset_ = kMat44Identity;
    Mat44 orientation_ = kMat44Identity;
};
