// The physics controller of a drivable vehicle: the entity controller of its chassis and other bodies,
// plus the vehicle instance it creates from the vehicle's data and puts into the world as an action. It
// hands the driver's commands to the instance before each step and keeps the wheel matrices after it.
// Main thread only (the physics phases and entity updates).
#pragma once

#include <cstdint>

#include "engine/platform/memory/arena.h"
#include "engine/platform/xmb/xmb_node.h"
#include "game/physics/entities/entity_phys_controller.h"
#include "game/vehicles/controller/vehicle_cleaner.h"
#include "game/vehicles/simulation/vehicle_instance.h"
#include "game/vehicles/sound/car_sound_config.h"
#include "game/vehicles/sound/car_sound_player.h"

class CResourceBank;
class oxAudioModule;

// The row-vector product a x b of two 4x4 transforms (a applied first).
kit::Transform TransformProduct(const kit::Transform& a, const kit::Transform& b);

// What the controller asks of its vehicle (the vehicle entity).
class CVehicleControllerHost {
  public:
    virtual ~CVehicleControllerHost() = default;
    // Suspension top point of wheel i in chassis space.
    virtual kit::Vector4 GetWheelHardpoint(int wheel) const = 0;
    // Turns the stored driver input into the controller's driver commands.
    virtual void FilterDriverInput(float deltaTime) { (void)deltaTime; }
    virtual float GetMinSpeedToConsiderMoving() const { return 1.0f * 0.2777778f; }
    virtual float GetTimeToBrakeAtStopBeforeReverse() const { return 0.2f; }
    virtual const char* GetVehicleName() const { return ""; }
    // The vehicle has split: its split flag set, its rear wheels hidden.
    virtual void OnSplit() {}
    // Whether a controller moves a character (its entity is of the character class): the cleaner zone
    // pushes those.
    virtual bool IsCharacterController(const oxPhysController& controller) const {
        return (void)controller, false;
    }
};

// Bits of the controller's entity-side flag word.
constexpr uint32_t kVehicleImpulseApplied = 0x200;
// Phase 2 sets the chassis's mass, centre of mass and inertia from the controller's stored values.
constexpr uint32_t kVehicleApplyMassProperties = 0x1000;

class CVehiclePhysController;

// The controller's ear for broken constraints: the break of the one the tuning names
// ("VehicleSplitConstraint", "Default" when none; any case) splits the vehicle, and its front drives on.
class CVehicleSplitListener : public oxPhysControllerListener {
  public:
    static constexpr uint32_t kKind = 34;
    uint32_t GetEventMask() const override { return kPhysEventConstraintBroken; }
    void OnConstraintBroken(const oxPhysConstraintBreakInfo& info) override;
    uint32_t GetKind() const { return kKind; }

    uint32_t spare = 0;
    CVehiclePhysController* controller = nullptr;
};

// The front part's tuning after a split: the rear suspensions at the rear wheels' hardpoints with z times
// `stretch`, the
// rear wheels of `rearRadius`, front-wheel drive (torque ratios 0.5, 0.5, 0, 0), and as stored mass
// properties an inertia of diag(350), the centre of mass at the origin and half the mass.
void ApplySplitTuning(CVehiclePhysController& controller, float stretch, float rearRadius);

// The stuck detection's word of state bits, a timer per bit and the place it measures moves from: the car
// on its roof, tilted, with its wheels in the air, or held on full throttle where it stands.
struct CVehicleStuckState {
    static constexpr uint32_t kFullThrottle = 0x01;
    static constexpr uint32_t kReverseFullThrottle = 0x02;
    static constexpr uint32_t kAirborne = 0x04;
    static constexpr uint32_t kUpsideDown = 0x08;
    static constexpr uint32_t kTilted = 0x10;

    // What one update looks at: the chassis's transform (row 3 its place, row 1 its up axis), speeds, how
    // many wheels touch nothing, the driver's smoothed pedal difference and whether it reverses.
    struct Sample {
        kit::Transform transform;
        kit::Vector4 linearVelocity;
        kit::Vector4 angularVelocity;
        int wheelsWithoutContact = 0;
        float pedalDifference = 0;
        bool reversing = false;
    };

    // One update of dt seconds.
    void Update(const Sample& sample, float dt);
    // True when bit 2, 3, 0, 1 or 4 is set and has been for more than a second.
    bool IsStuck() const;
    // The word and the four first timers cleared, the reference put at the transform.
    void Arm(const kit::Transform& transform);

    uint32_t state = 0;
    kit::Transform reference;
    float timers[5] = {0, 0, 0, 0, 0};
};

// A vehicle's own wheel friction on some surfaces ("WheelsFrictionOverloads" of its tuning), in place of
// the surface-material manager's. The entries come from the arena of the bank that sets the vehicle up
// and live as long as it.
struct CWheelFrictionOverloads {
    struct Entry {
        uint32_t surfaceId = 0;
        float friction = 0.7f;
    };
    // More items than this are no vehicle's tuning: the table stays empty (logged).
    static constexpr int32_t kMaxEntries = 1024;
    int32_t capacity = 0;
    int32_t count = 0;
    Entry* entries = nullptr;

    // The friction of the first entry of that surface id, or null when none names it.
    const float* Find(int32_t surfaceId) const;
};

// Reads the "WheelsFrictionOverloads" array (items {"overloadedMaterial" 0, "overloadedFriction" 0.7}) into
// the table, in order, from the arena; absent, empty or not an array: an empty table. A friction that is
// no finite number of 0 or more keeps 0.7 (logged); with too many items or no memory the table stays
// empty (logged). `who` names the vehicle in the log.
void ReadFrictionOverloads(CWheelFrictionOverloads& table, const oxXMBNode& node, CArena& arena,
                           const char* who);

// The angular velocity that turns the rotation rows of `from` onto those of `to` in t seconds (zero for no
// turn or no time).
kit::Vector4 AngularVelocityToTarget(const kit::Transform& from, const kit::Transform& to, float t);

class CVehiclePhysController : public CEntityPhysController, public CVehicleInstanceOwner {
  public:
    explicit CVehiclePhysController(CVehicleControllerHost* host);
    ~CVehiclePhysController() override;

    // Reads the centre of mass, the grip, the speed clamp and the steering scale from the vehicle's data
    // node ("Chassis", "Tunning", and the node's own keys).
    void Init(const oxXMBNode& data);
    // The chassis's mass and inertia, then the centre of mass read by Init.
    void ReadMassAndInertia();
    // The vehicle instance over the chassis (the root body), its tuning read and the kit's
    // initialisation run; false (logged) when there is no chassis or the instance cannot be made.
    bool CreateVehicleInstance();
    // Both of the above, in order (the vehicle's sound is not built yet).
    bool SetUpVehicle();
    // The car sound's set-up: only for a vehicle whose data names a car sound package (a kind-1666
    // reference in "VstConfigBankPC"): the package is looked up in the bank; when found, the "SFX_VEHICLE"
    // group is held and the package read into the car sound configuration, which then plays through the
    // embedded player; found or not, the wheel friction overloads of its tuning are read from the bank's
    // arena. Any other vehicle is silent and keeps an empty table.
    void InitSound(CResourceBank* bank);
    // The overloads' part of it, from the given arena.
    void InitFrictionOverloads(CArena& arena);

    void Update(uint32_t phase, const oxPhysStepInfo& step, uint32_t extra) override;
    void AddToWorld(kit::World* world) override;
    void RemoveFromWorld(kit::World* world) override;
    void Deactivate() override;
    void Detach() override;
    // An impulse on the vehicle: the base's, then the controller's impulse flag (kVehicleImpulseApplied).
    // A window's pane would take it first as a hit on the glass; no vehicle glass owns a body yet.
    void ApplyImpulse(const Vec4& impulse, const Vec4* point, uint64_t hash, uint32_t mode) override;
    // The base's reset, then the cleaner zone back on its carrier with empty lists, the stuck detection
    // off and measured from here, and the vehicle at rest in neutral (engine, gear, shift, wheels).
    void Reset(const Mat44& transform) override;

    // The stored mass, centre of mass and inertia onto the chassis (phase 2, while
    // kVehicleApplyMassProperties is set).
    void ApplyMassProperties();
    CVehicleSplitListener splitListener;

    kit::Body* GetChassis() const { return rootBody; }
    CVehicleInstance* GetInstance() const { return instance_; }
    const oxXMBNode& DataNode() const { return data_; }
    kit::Vector4 GetChassisVelocity() const;
    float GetChassisSpeed() const;
    bool IsVehicleReversing() const { return instance_ && instance_->isReversing; }
    const CVehicleWheelState* GetWheelState(int wheel) const;

    // CVehicleInstanceOwner
    kit::Vector4 GetWheelHardpoint(int wheel) const override;
    int32_t GetGripToSceneForced() const override { return gripToSceneForced; }
    float GetMinSpeedToConsiderMoving() const override;
    float GetTimeToBrakeAtStopBeforeReverse() const override;
    void FilterDriverInput(float deltaTime) override;
    void FeelGround(const kit::StepInfo& step) override;
    // A hit's surface id through the surface-material manager (its shape's material; -1 when none), and
    // that surface's wheel friction.
    int32_t GetSurfaceId(const kit::WorldObject& object, uint32_t shapeKey) const override;
    // The first friction overload of that surface id (-1 included), else the manager's friction.
    float GetSurfaceFriction(int32_t surfaceId) const override;
    // What the hero handles (the physics queries' hook, which the hero installs), so the wheels never stand
    // on it.
    bool IsHandledByHero(const kit::WorldObject& object) const override;
    // A liquid surface's objects (its clusters' phantoms): the liquid, and as its strength the share of a
    // body's speed its own surface takes from what dips into it (its penetration ratio).
    bool GetLiquidOf(const kit::WorldObject& object, void*& liquid, float& strength) const override;
    // A wheel pushing through a liquid dents its surface there (the physics layer's buoyancy service).
    void ApplyLiquidBuoyancy(void* liquid, const kit::Vector4& position, float factor, float size,
                             int32_t mode) override;
    // A body that stayed in the cleaner zone past its time-out, waiting for its safe restore: the wheel
    // casts skip it.
    bool IsCleanedBody(const kit::WorldObject& object) const override;

    // The cleaner zone ("CleanerZone": a capsule primitive in the bank chain, "CarriedBy" a body of the
    // vehicle); false (logged when named but unusable) when there is none.
    bool InitCleanerZone(CResourceBank* bank);
    // The zone from its record (the id for the log), in the carrier's world when it is in one.
    bool CreateCleanerZone(const oxPhysPrimitive* record, uint64_t id);
    // Phase 2: the zone follows its carrier, its lists advance and it pushes what it admits.
    void UpdateCleanerZone(float deltaTime);
    void TearDownCleanerZone();
    kit::Transform CleanerZoneTransform() const;
    bool AdmitsToCleanerZone(const kit::WorldObject& object, const kit::Transform& zone) const;
    // The hash of one of the vehicle's own bodies in its physics data (0 when it has none).
    uint64_t OwnBodyHash(const kit::Body& body) const;
    CVehicleCleanerZone cleaner;

    // Ground feel: while the car falls with fewer than two wheels touching, its spin is blended towards the
    // one that lands it on its wheels on the ground its probe finds ahead.
    bool IsFeelGroundActive() const;
    // Turns the probe towards `target` by their angle, at most pi x dt.
    void TurnProbeDirection(float deltaTime, const kit::Vector4& target);
    // The smallest rotation of the transform's rotation rows that takes its up row onto `direction`.
    static void AlignUpAxis(kit::Transform& transform, const kit::Vector4& direction);
    // The wheel probes of a landing orientation L: from half `length` above each wheel's point in L (along
    // the ground normal), a ray of `length` along minus the normal; a hit on ground whose normal points up
    // more than 0.35 counts. With more than two such hits, the upward normal of the plane through the three
    // nearest to their wheel points goes to `out`, and true; otherwise false.
    static bool ProbeWheelGround(kit::World& world, const kit::WorldObject* self, const kit::Transform& L,
                                 const kit::Vector4* wheelPoints, int wheels, const kit::Vector4& normal,
                                 float length, kit::Vector4& out);
    uint8_t safeLanding = 1;
    float feelGroundRayLength = 20;
    float feelGroundRayLengthForWheels = 3;
    float correctionFullAtThisHeight = 0.3f;
    float underThisVelocityIgnoreInertia = 1.25f;
    float underThisVelocityCastVertically = 2.5f;
    float maxRatioForEnforcingInertia = 0.9f;
    float smoothStartDuration = 1;
    float safeHeightForEnforcingInertia = 12;
    kit::Vector4 fallStartAngularVelocity;
    float fallStartHeight = 0;
    kit::Vector4 probeDirection{0, -1, 0, 0};
    float fallTimer = 0;
    // The last step's blend weight (0 when no help was given) and the count of steps helped, for the log.
    float landingHelp = 0;
    uint32_t landingHelpSteps = 0;

    // Stuck detection (run after each step while enabled): EnableStuckDetection arms it from the chassis's
    // place; IsVehicleStuck answers it.
    void EnableStuckDetection(bool on);
    void UpdateStuckState(float deltaTime);
    bool IsVehicleStuck() const { return stuck.IsStuck(); }
    uint8_t stuckDetectionEnabled = 0;
    CVehicleStuckState stuck;

    int32_t gripToSceneForced = 0;
    CWheelFrictionOverloads frictionOverloads;
    kit::Vector4 centerOfMass{0, -0.5f, 0, 0};
    float chassisMass = 1800;
    kit::Vector4 inertia{1, 1, 1, 0};  // the chassis's local inertia once the instance is made
    CVehicleControllerHost* host = nullptr;
    // Driver commands, written by the vehicle's driver-input filter.
    float steering = 0;     // -1..1
    float accelerator = 0;  // 0..1
    float brake = 0;        // 0..1
    uint8_t handbrake = 0;
    uint8_t brakingForward = 0;
    float verticalSpeedClamping = 300;
    float steerScale = 1;
    // The car sound (updated before each step; its 43 slots stopped and the group let go on Detach).
    CCarSoundConfig carSoundConfig;
    CCarSoundPlayer carSoundPlayer;
    oxAudioModule* carSoundBank = nullptr;

  private:
    oxXMBNode data_;
    CVehicleInstance* instance_ = nullptr;
    kit::World* actionWorld_ = nullptr;
};
