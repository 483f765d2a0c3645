// The kit's vehicle toolkit: a four-wheeled (or fewer) chassis stepped as an action of its world. The
// vehicle instance points to one object per role (data, driver input, steering, engine, transmission,
// brake, suspension, aerodynamics, wheel collide, tyre marks, velocity damper, input status); each role
// has a default here, and a game replaces the roles it wants by subclassing them.
//
// One step of the instance, in this order: driver input, steering, engine (reading the transmission
// output of the previous step), transmission, brake, suspension (after the wheel casts), aerodynamics,
// the friction solve, which integrates each wheel's spin from its drive, brake and friction torque, and
// the velocity damper. Wheels are shapes cast along their suspensions, so that they can ride over steps,
// and their contact body takes the reaction of each friction impulse.
//
// Frames: the data names the chassis's up, forward and right axes in chassis space; hardpoints and
// suspension directions are in chassis space too. Speeds the roles see are in m/s unless said otherwise.
#pragma once

#include <cstdint>

#include "compat/physics/kit.h"

namespace kit {

class VehicleInstance;

constexpr int kMaxVehicleWheels = 4;

// ---- Records exchanged between the roles ---------------------------------------------------------------

struct VehicleWheelParams {
    float radius = 0.4f;
    float mass = 15;
    float width = 0.25f;
    float friction = 1.5f;
    float viscosityFriction = 0;
    float maxFriction = 2;
    float slipAngle = 0;
    float forceFeedbackMultiplier = 1;
    float maxContactBodyAcceleration = 0;
    uint8_t axle = 0;
};

struct FilteredDriverInput {
    float acceleratorPedal = 0;  // 0..1
    float brakePedal = 0;        // 0..1
    float steeringWheel = 0;     // -1..1
    uint8_t handbrakeOn = 0;
    uint8_t tryingToReverse = 0;
};

struct TransmissionOutput {
    float transmissionRpm = 0;
    float mainTransmittedTorque = 0;
    float* wheelsTransmittedTorque = nullptr;  // one per wheel, owned by the instance
    uint8_t spare = 0;
    uint8_t isReversing = 0;
    int8_t currentGear = 0;  // 0 is the first gear
    uint8_t delayed = 0;     // a gear change is in progress
    float clutchDelayCountdown = 0;
};

struct EngineOutput {
    float torque = 0;
    float rpm = 0;
};

struct SteeringOutput {
    float mainSteeringAngle = 0;
    float wheelsSteeringAngle[kMaxVehicleWheels] = {};
};

struct BrakeOutput {
    float wheelsBrakingTorque[kMaxVehicleWheels] = {};
    uint8_t wheelsIsBlocked[kMaxVehicleWheels] = {};
};

struct SuspensionOutput {
    float wheelsSuspensionForce[kMaxVehicleWheels] = {};
};

struct AerodynamicsOutput {
    Vector4 aerodynamicsForce;
    Vector4 aerodynamicsTorque;
};

// What one wheel's cast found.
struct WheelCastOutput {
    bool hit = false;
    Vector4 contactPoint;
    Vector4 contactNormal{0, 1, 0, 0};
    WorldObject* contactObject = nullptr;
    uint32_t contactShapeKey = 0;
    float hitFraction = 1;  // along the suspension, 0 at the hardpoint
};

// The state of one wheel that the step keeps.
struct WheelInfo {
    // Contact: the object and its body (null when fixed or no body), point and normal in world space.
    bool inContact = false;
    WorldObject* contactObject = nullptr;
    Body* contactBody = nullptr;
    Vector4 contactPoint;
    Vector4 contactNormal{0, 1, 0, 0};
    uint32_t contactShapeKey = 0;
    float hitFraction = 1;
    // The suspension in world space this step.
    Vector4 hardPointWs;
    Vector4 rayEndPointWs;
    Vector4 suspensionDirectionWs;
    float currentSuspensionLength = 0;
    float suspensionClosingSpeed = 0;
    float suspensionForce = 0;  // newtons along the contact normal
    // Spin (rad/s; positive rolls forward), its angle, and the slip the friction solve saw (m/s).
    float spinVelocity = 0;
    float spinAngle = 0;
    float forwardSlipVelocity = 0;
    float sideSlipVelocity = 0;
    float skidEnergyDensity = 0;
    float steeringAngle = 0;
    float friction = 0;  // the coefficient the wheel collide gave this step
    // Where a blocked wheel is held while the chassis is nearly still (world), and whether it is set.
    Vector4 holdPoint;
    bool holding = false;
};

// ---- Roles ---------------------------------------------------------------------------------------------

class VehicleData {
  public:
    virtual ~VehicleData() = default;
    // Fills what the step derives from the parameters (wheels per axle, the normalised chassis frame)
    // and gives the chassis its inertia from the unit inertias; called by VehicleInstance::Init.
    virtual void Init(VehicleInstance& vehicle, Body& chassis);

    Vector4 gravity{0, -9.8f, 0, 0};
    int8_t numWheels = 4;
    // Chassis frame (chassis space): up, forward, right.
    Vector4 chassisUp{0, 1, 0, 0};
    Vector4 chassisForward{0, 0, 1, 0};
    Vector4 chassisRight{-1, 0, 0, 0};
    float torqueRollFactor = 0.25f;
    float torquePitchFactor = 0.5f;
    float torqueYawFactor = 0.35f;
    float extraTorqueFactor = 0;
    float maxVelocityForPositionalFriction = 1;
    float chassisUnitInertiaYaw = 1;
    float chassisUnitInertiaRoll = 0.4f;
    float chassisUnitInertiaPitch = 1;
    float frictionEqualizer = 0.5f;
    float normalClippingAngleCos = 0.1f;
    VehicleWheelParams wheelParams[kMaxVehicleWheels];
    int8_t numWheelsPerAxle[kMaxVehicleWheels] = {};
    bool initialised = false;
};

class VehicleInputStatus {
  public:
    virtual ~VehicleInputStatus() = default;
    // Analog status: steering (-1..1), pedal position (-1 brake .. 1 accelerator), the buttons.
    float positionX = 0;
    float positionY = 0;
    uint8_t handbrakeButtonPressed = 0;
    uint8_t reverseButtonPressed = 0;
};

class VehicleDriverInput {
  public:
    virtual ~VehicleDriverInput() = default;
    // The pedals and steering the step uses. Default: the status's position split into accelerator
    // (positive) and brake (negative), its buttons, and the trying-to-reverse test below.
    virtual void CalcDriverInput(float deltaTime, const VehicleInstance& vehicle,
                                 const VehicleInputStatus& status, FilteredDriverInput& out);
    // Default: the reverse button, when auto-reverse is off; otherwise a brake held while the chassis is
    // nearly still.
    virtual bool CalcTryingToReverse(float deltaTime, const VehicleInstance& vehicle,
                                     const VehicleInputStatus& status);
    uint8_t autoReverse = 1;
};

class VehicleSteering {
  public:
    virtual ~VehicleSteering() = default;
    // Default: input x max angle x min(1, (full-angle speed / speed)^2), speeds in m/s, on the steering
    // wheels only.
    virtual void CalcSteering(float deltaTime, const VehicleInstance& vehicle,
                              const FilteredDriverInput& input, SteeringOutput& out);
    float maxSteeringAngle = 0.6f;
    float maxSpeedFullSteeringAngle = 30;  // m/s
    uint8_t doesWheelSteer[kMaxVehicleWheels] = {1, 1, 0, 0};
};

class VehicleEngine {
  public:
    virtual ~VehicleEngine() = default;
    // Default: a torque curve through the three RPMs, less a resistance that grows with RPM.
    virtual void CalcEngineInfo(float deltaTime, const VehicleInstance& vehicle,
                                const FilteredDriverInput& input, const TransmissionOutput& transmission,
                                EngineOutput& out);
    float maxTorque = 450;
    float minRpm = 950;
    float optRpm = 5500;
    float maxRpm = 7500;
    float torqueFactorAtMinRpm = 0.8f;
    float torqueFactorAtMaxRpm = 0.8f;
    float resistanceFactorAtMinRpm = 0.05f;
    float resistanceFactorAtOptRpm = 0.1f;
    float resistanceFactorAtMaxRpm = 0.3f;
    float clutchSlipRpm = 2000;
};

class VehicleTransmission {
  public:
    virtual ~VehicleTransmission();
    // The step: reversing, the transmitted torque, the RPM, each wheel's share, then the gear update.
    virtual void CalcTransmission(float deltaTime, const VehicleInstance& vehicle, TransmissionOutput& out);
    virtual float CalcTransmittedTorque(const VehicleInstance& vehicle, const TransmissionOutput& out) const;
    virtual float CalcTransmissionRpm(const VehicleInstance& vehicle, const TransmissionOutput& out) const;
    virtual bool IsReversing(const VehicleInstance& vehicle, const TransmissionOutput& out) const;
    // Default: up and down by the RPM thresholds, each change starting the clutch delay.
    virtual void UpdateCurrentGear(float deltaTime, const VehicleInstance& vehicle, TransmissionOutput& out);
    virtual float GetCurrentRatio(const VehicleInstance& vehicle, const TransmissionOutput& out) const;

    // The gear table, in the kit's memory; false (nothing changed) for a count below 1 or no memory.
    bool SetGearCount(int count);
    int GetGearCount() const { return gearCount_; }

    float downshiftRpm = 3500;
    float upshiftRpm = 6500;
    float primaryTransmissionRatio = 4;
    float clutchDelayTime = 0;
    float reverseGearRatio = 1;
    float* gearsRatio = nullptr;  // gearCount_ entries
    float wheelsTorqueRatio[kMaxVehicleWheels] = {};

  private:
    int gearCount_ = 0;
};

class VehicleBrake {
  public:
    virtual ~VehicleBrake() = default;
    // Default: the brake pedal times each wheel's maximum torque; a wheel is blocked by the handbrake
    // (when connected) or by a pedal at its blocking input.
    virtual void CalcBreakingInfo(float deltaTime, const VehicleInstance& vehicle,
                                  const FilteredDriverInput& input, BrakeOutput& out);
    float maxBreakingTorque[kMaxVehicleWheels] = {1500, 1500, 1500, 1500};
    float minPedalInputToBlock[kMaxVehicleWheels] = {0.9f, 0.9f, 0.9f, 0.9f};
    uint8_t isConnectedToHandbrake[kMaxVehicleWheels] = {};
    float wheelsMinTimeToBlock = 0;
};

class VehicleSuspension {
  public:
    virtual ~VehicleSuspension() = default;
    // Default: a spring-damper per wheel in contact, per unit of chassis mass: (strength x compression
    // - damping x closing speed) x mass, never pulling.
    virtual void CalcSuspension(float deltaTime, const VehicleInstance& vehicle, SuspensionOutput& out);
    struct Wheel {
        Vector4 hardpointCs;               // chassis space
        Vector4 directionCs{0, -1, 0, 0};  // chassis space
        float length = 0.4f;               // rest length
        float strength = 20;
        float dampingCompression = 1;
        float dampingRelaxation = 1;
    };
    Wheel wheelParams[kMaxVehicleWheels];
};

class VehicleAerodynamics {
  public:
    virtual ~VehicleAerodynamics() = default;
    // Default: drag 1/2 rho A Cd v^2 against the velocity, lift 1/2 rho A Cl v^2 along the chassis's up,
    // plus the extra gravity times the chassis mass.
    virtual void CalcAerodynamics(float deltaTime, const VehicleInstance& vehicle, AerodynamicsOutput& out);
    float airDensity = 1.3f;
    float frontalArea = 1;
    float dragCoefficient = 0.7f;
    float liftCoefficient = -0.3f;
    Vector4 extraGravity;
};

class VehicleWheelCollide {
  public:
    virtual ~VehicleWheelCollide() = default;
    // Casts every wheel and fills its contact.
    virtual void CollideWheels(float deltaTime, VehicleInstance& vehicle);
    // One wheel's cast, a sphere of the wheel's radius from the hardpoint to the ray end point, judged
    // by the world's filter as the chassis; the nearest hit.
    virtual void CastSingleWheel(const WheelInfo& wheel, const VehicleInstance& vehicle,
                                 WheelCastOutput& out);
    // The friction coefficient of a wheel in contact. Default: the wheel's friction parameter.
    virtual float GetWheelFriction(const VehicleInstance& vehicle, int wheel, const WheelCastOutput& contact);
    uint32_t wheelCollisionFilterInfo = 0;
};

class VehicleTyreMarks {
  public:
    virtual ~VehicleTyreMarks() = default;
    // Default: the last contact point and skid of each wheel in contact.
    virtual void UpdateTyreMarks(float deltaTime, const VehicleInstance& vehicle);
    struct Point {
        Vector4 position;
        float strength = 0;
        bool valid = false;
    };
    Point wheelPoints[kMaxVehicleWheels];
    float minTyreMarkStrength = 0;
};

class VehicleVelocityDamper {
  public:
    virtual ~VehicleVelocityDamper() = default;
    // Default: the chassis's spin loses normalSpinDamping (or, above the threshold, collisionSpinDamping)
    // per second.
    virtual void ApplyVelocityDamping(float deltaTime, VehicleInstance& vehicle);
    float normalSpinDamping = 0;
    float collisionSpinDamping = 0;
    float collisionThreshold = 1;
};

// ---- The instance --------------------------------------------------------------------------------------

class VehicleInstance : public Action {
  public:
    explicit VehicleInstance(Body* chassis);
    ~VehicleInstance() override;

    // Readies the wheels and the data once every role is in place; false when a role is missing, the
    // wheel count is out of range or the transmission has no gears.
    bool Init();
    // The action: one vehicle step over the whole sub-step.
    void ApplyAction(const StepInfo& step) override;
    // The kit's own step of the vehicle (every role in order), for a subclass's action to call.
    void StepVehicle(const StepInfo& step);
    // Back to rest: spins, contacts, gear, engine and the filtered input cleared.
    void ResetState();

    Body* GetChassis() const { return GetEntity(); }
    float GetSpeed() const;  // chassis speed, m/s
    // A wheel's placement this step: its centre and rotation (steer, then spin), world space.
    void CalcWheelTransform(int wheel, Transform& out) const;
    // The chassis's forward axis in world space (normalised).
    Vector4 GetForwardWs() const;

    VehicleData* data = nullptr;
    VehicleDriverInput* driverInput = nullptr;
    VehicleSteering* steering = nullptr;
    VehicleEngine* engine = nullptr;
    VehicleTransmission* transmission = nullptr;
    VehicleBrake* brake = nullptr;
    VehicleSuspension* suspension = nullptr;
    VehicleAerodynamics* aerodynamics = nullptr;
    VehicleWheelCollide* wheelCollide = nullptr;
    VehicleTyreMarks* tyreMarks = nullptr;
    VehicleVelocityDamper* velocityDamper = nullptr;
    VehicleInputStatus* deviceStatus = nullptr;

    WheelInfo wheelsInfo[kMaxVehicleWheels];
    FilteredDriverInput filteredInput;
    TransmissionOutput transmissionOutput;
    EngineOutput engineOutput;
    SteeringOutput steeringOutput;
    BrakeOutput brakeOutput;
    SuspensionOutput suspensionOutput;
    AerodynamicsOutput aerodynamicsOutput;
    float wheelsTransmittedTorque[kMaxVehicleWheels] = {};
    // What the step last did, for readers: the current gear, reversing, engine torque and RPM.
    int8_t currentGear = 0;
    bool isReversing = false;
    float torque = 0;
    float rpm = 0;
    bool initialised = false;

    // A new radius for one wheel, its cast sphere remade; false (nothing changed) for no such wheel, a
    // radius that is no finite number above 0, or no memory.
    bool SetWheelRadius(int wheel, float radius);

    // The sphere each wheel is cast with (made by Init from the wheel's radius).
    Shape* GetWheelShape(int wheel) const {
        return wheel >= 0 && wheel < kMaxVehicleWheels ? wheelShapes_[wheel] : nullptr;
    }

  private:
    void SolveFriction(float deltaTime);
    Shape* wheelShapes_[kMaxVehicleWheels] = {};
};

}  // namespace kit
