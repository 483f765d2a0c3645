// Trigger conditions: what a scenario trigger watches. Each condition kind (type 0 to 13 in the data)
// answers Evaluate; the base adds the timing every kind shares (a minimum delay between activations, a
// delayed pulse, a maximum count) and leaves the frame's answer in `fired`, which the trigger reads. The
// zone kinds also collect the entities that made them fire, for the trigger to send its message to.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/physics/controllers/phys_controller.h"
#include "engine/physics/queries/phys_query.h"
#include "engine/platform/math/mathlib.h"
#include "game/camera/camera_context.h"

class CEntity;
class CResourceBank;
class CTriggerScenaric;
class CZone;
struct ZoneVolume;
class oxXMBNode;

enum ETriggerConditionType : int32_t {
    kConditionAlways = 0,
    kConditionNever = 1,
    kConditionActorInCameraView = 2,
    kConditionActorViewing = 3,
    kConditionMessage = 4,
    kConditionActorInZone = 5,
    kConditionZoneFire = 6,
    kConditionCamera = 7,
    kConditionZone = 8,
    kConditionInnerZone = 9,
    kConditionBreak = 10,
    kConditionShape = 11,
    kConditionCharactersDead = 12,
    kConditionHeroContext = 13,
    kConditionTypeCount = 14,
};

// What the conditions ask of the rest of the game. The defaults stand for subsystems not built yet: no
// hero, a fire system that takes box queries and never answers them, no shape-intersection resources.
class CTriggerWorld {
  public:
    virtual ~CTriggerWorld() = default;
    virtual CEntity* Hero() { return nullptr; }
    // A ticket for a box query of the fire system, -1 when refused.
    virtual int32_t SubmitFireBoxQuery(const Vec4& min, const Vec4& max) {
        (void)min, (void)max;
        return 0;
    }
    // True once the query's answer arrived; the hit flag goes to hit.
    virtual bool FetchFireBoxQuery(int32_t ticket, bool& hit) {
        (void)ticket, (void)hit;
        return false;
    }
    // The intersection flag of a shape-intersection resource, null when the id names none.
    virtual const void* FindShapeIntersection(CResourceBank* bank, uint64_t id) {
        (void)bank, (void)id;
        return nullptr;
    }
    virtual bool ShapeIntersects(const void* shape) {
        (void)shape;
        return false;
    }
};
void SetTriggerWorld(CTriggerWorld* world);  // null: the defaults
CTriggerWorld& TriggerWorld();

class CTriggerCondition {
  public:
    static constexpr uint32_t kTimers = 16;

    virtual ~CTriggerCondition() = default;
    // The base keys ("DelayTime", "ActivationDelayTime", "MaxNumActivations"), then the kind's own.
    virtual void Read(CResourceBank* bank, const oxXMBNode& node);
    virtual void ClearRuntime() {}
    virtual void Resolve(CResourceBank* bank) { (void)bank; }
    virtual void Arm() {}
    virtual void Unresolve() {}
    virtual void Term() {}
    virtual void Reset();
    // The frame's pulse: the delayed pulses that fall due, then (armed, past the delay) Evaluate.
    virtual void Update();
    virtual bool CollectsReceivers() const { return false; }
    virtual void SetArmed(bool armed);
    virtual bool Evaluate() = 0;
    // The entities that made the condition fire this frame (only the zone kinds collect).
    virtual const std::vector<CEntity*>* Receivers() const { return nullptr; }

    CTriggerScenaric* owner = nullptr;
    uint32_t maxActivations = 0;
    uint32_t count = 0;
    uint8_t fired = 0;
    uint8_t armed = 1;
    float delayTime = 0.0f;
    float lastActivationTime = 0.0f;
    float activationDelayTime = 0.0f;
    float timers[kTimers] = {};
};

// The condition of a type, constructed empty; null for an unknown type.
std::unique_ptr<CTriggerCondition> MakeTriggerCondition(int32_t type);

// Type 4: fires once for each frame in which its MessageId arrived.
class CTriggerConditionMessage final : public CTriggerCondition {
  public:
    void Read(CResourceBank* bank, const oxXMBNode& node) override;
    void Reset() override;
    bool Evaluate() override;
    void OnMessageId(int32_t number);

    int32_t messageId = -1;
    uint8_t pending = 0;
};

// An element of "ForbiddenEntities" / "ForcedEntities".
struct CTriggerEntityRef {
    uint64_t entityId = 0;
    uint64_t bodyRef = 0;
    CEntity* entity = nullptr;
    // The entity's position, or its named body's (while the entity's physics controller is valid and
    // holds a body of that name); false when the body cannot be had.
    bool Position(Vec4& out) const;
};

// Types 8 and 9: entities (or the current camera) entering, leaving or inside a zone.
class CTriggerConditionZone : public CTriggerCondition {
  public:
    CTriggerConditionZone() = default;
    ~CTriggerConditionZone() override { ReleaseVolumeCast(); }
    void Read(CResourceBank* bank, const oxXMBNode& node) override;
    void ClearRuntime() override;
    void Resolve(CResourceBank* bank) override;
    void Unresolve() override;
    void Term() override;
    void Update() override;
    bool CollectsReceivers() const override { return true; }
    void SetArmed(bool armed) override;
    bool Evaluate() override;
    const std::vector<CEntity*>* Receivers() const override { return &receivers; }

    bool Accepts(CEntity& entity) const;
    // With UseVolumeCast, the cast shapes of the zone's volumes (Resolve calls it).
    void BuildVolumeCast();
    void ReleaseVolumeCast();

    int32_t userType = 1;
    std::vector<CTriggerEntityRef> forbidden, forced;
    uint32_t userFlags = 0;
    uint64_t zoneId = 0;
    int32_t activationType = 0;
    uint8_t useVolumeCast = 0;
    uint8_t forceOwnerOffAtTerm = 0;
    CZone* zone = nullptr;
    std::vector<CEntity*> receivers, inside, exited;
    uint8_t cameraWasInside = 0;
    // The volume cast (UseVolumeCast): each volume of the zone, inclusive ones first, made a shape at
    // Resolve (null for one without a size) and cast in place through the query.
    CPhysicsCastQuery volumeCast;
    std::vector<kit::Shape*> volumeShapes;

  private:
    void ForceOwnerOff();
    // Adds the accepted entities owning a body the shape meets at the volume (to found, once each), or
    // removes every such entity from found.
    void CastVolume(const ZoneVolume& volume, kit::Shape* shape, bool add, std::vector<CEntity*>& found);

    std::vector<CEntity*> found_;  // the frame's entities in the zone, kept to reuse its storage
};

class CTriggerConditionInnerZone final : public CTriggerConditionZone {
  public:
    void Read(CResourceBank* bank, const oxXMBNode& node) override;
    void Resolve(CResourceBank* bank) override;
    void Unresolve() override;

    uint64_t innerZoneId = 0;
    CZone* innerZone = nullptr;
};

// Type 10: a named constraint of an entity's physics breaks.
class CTriggerConditionBreak final : public CTriggerCondition {
  public:
    void Read(CResourceBank* bank, const oxXMBNode& node) override;
    void Resolve(CResourceBank* bank) override;
    void Arm() override;
    void Unresolve() override;
    void Reset() override;
    bool Evaluate() override;
    void ClearBreakState();
    // The listener's report: a constraint of the listened controller broke.
    void OnConstraintBroken(const oxPhysConstraintBreakInfo& info);

    // Registered with the entity's physics controller while armed; hands on constraint breaks only.
    class Listener final : public oxPhysControllerListener {
      public:
        explicit Listener(CTriggerConditionBreak& condition) : condition_(condition) {}
        void OnConstraintBroken(const oxPhysConstraintBreakInfo& info) override {
            condition_.OnConstraintBroken(info);
        }
        uint32_t GetEventMask() const override { return kPhysEventConstraintBroken; }

      private:
        CTriggerConditionBreak& condition_;
    };

    CTriggerConditionBreak() = default;
    CTriggerConditionBreak(const CTriggerConditionBreak&) = delete;
    CTriggerConditionBreak& operator=(const CTriggerConditionBreak&) = delete;
    ~CTriggerConditionBreak() override { StopListening(); }

    uint64_t entityId = 0;
    CEntity* entity = nullptr;
    uint64_t constraintHash = 0;
    uint8_t onlyAtBreak = 1;
    float minMagnitude = 0.0f;
    oxPhysController* controller = nullptr;  // the listened controller, null when none
    Listener listener{*this};
    uint8_t broken = 0, previousBroken = 0;
    float magnitude = 0.0f;

  private:
    void StopListening();
};

// Type 6: the fire system's box query over the zone, through two ticket slots.
class CTriggerConditionZoneFire final : public CTriggerCondition {
  public:
    static constexpr int32_t kMaxTicketAge = 2;

    void Read(CResourceBank* bank, const oxXMBNode& node) override;
    void Resolve(CResourceBank* bank) override;
    void Unresolve() override;
    void Reset() override;
    bool Evaluate() override;

    struct Slot {
        int32_t ticket = -1;
        int32_t age = 0;
    };
    uint64_t zoneId = 0;
    CZone* zone = nullptr;
    Vec4 boxMin = {0, 0, 0, 1}, boxMax = {0, 0, 0, 1};
    Slot slots[2];
};

// Type 13: the hero entering (or leaving) a context.
class CTriggerConditionHeroContext final : public CTriggerCondition {
  public:
    void Read(CResourceBank* bank, const oxXMBNode& node) override;
    void Resolve(CResourceBank* bank) override;
    void Reset() override;
    bool Evaluate() override;

    CCameraContextCondition context;
    uint8_t whenInvalid = 0;
    uint8_t previousValid = 0;
    uint8_t first = 1;
};

// One element of a trigger's condition list: the type read from "if" and the condition it made.
struct CTriggerConditionItem {
    int32_t type = -1;
    std::unique_ptr<CTriggerCondition> condition;

    // Reads the element's "Trigger" node: the type, then the condition from "then".
    void Read(CResourceBank* bank, const oxXMBNode& element);
    bool Fired() const { return condition && condition->fired; }
};
