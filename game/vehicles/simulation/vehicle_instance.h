// The game's vehicle instance: the kit's vehicle with the game's own driver input, engine, gearbox,
// wheel casts and friction, read from a vehicle's tuning node. It runs on the main thread inside the
// physics step (the world's actions), and reaches its vehicle through its owner.
#pragma once

#include <cstdint>

#include "compat/physics/vehicle/vehicle.h"
#include "engine/platform/xmb/xmb_node.h"

class CVehicleInstance;

// What the instance asks of the vehicle that owns it (its physics controller).
class CVehicleInstanceOwner {
  public:
    virtual ~CVehicleInstanceOwner() = default;
    // The suspension top point of wheel i in chassis space (w = 0).
    virtual kit::Vector4 GetWheelHardpoint(int wheel) const = 0;
    // "ForceGripToSceneDefault" of the tuning: 1 forces a fixed wheel friction.
    virtual int32_t GetGripToSceneForced() const { return 0; }
    // The friction of a surface id (an overload of the vehicle, else the surface's own).
    virtual float GetSurfaceFriction(int32_t surfaceId) const;
    // False when the engine cannot drive (no fuel, destroyed engine, no vehicle).
    virtual bool CanEngineDrive() const { return true; }
    // The descriptor's "MinSpeedToConsideringMoving" (m/s) and "TimeToBrakeAtStopBeforeReverse" (s).
    virtual float GetMinSpeedToConsiderMoving() const { return 1.0f; }
    virtual float GetTimeToBrakeAtStopBeforeReverse() const { return 0.2f; }
    // After the two half steps: the driver's input for the next step, then the ground feel.
    virtual void FilterDriverInput(float deltaTime) { (void)deltaTime; }
    virtual void FeelGround(const kit::StepInfo& step) { (void)step; }
    // Casts drop a body the vehicle's cleaner zone has timed out, and what the hero handles.
    virtual bool IsCleanedBody(const kit::WorldObject& object) const { return (void)object, false; }
    virtual bool IsHandledByHero(const kit::WorldObject& object) const { return (void)object, false; }
    // The liquid surface an object belongs to (its buoyancy strength out), or false.
    virtual bool GetLiquidOf(const kit::WorldObject& object, void*& liquid, float& strength) const;
    // Applies a liquid's buoyancy at a point (the physics layer's service).
    virtual void ApplyLiquidBuoyancy(void* liquid, const kit::Vector4& position, float factor, float size,
                                     int32_t mode) {
        (void)liquid, (void)position, (void)factor, (void)size, (void)mode;
    }
    // The surface id of a hit (-1 when none).
    virtual int32_t GetSurfaceId(const kit::WorldObject& object, uint32_t shapeKey) const;
};

class CVehicleData : public kit::VehicleData {
  public:
    void Init(kit::VehicleInstance& vehicle, kit::Body& chassis) override;
};

class CVehicleDriverInput : public kit::VehicleDriverInput {
  public:
    void CalcDriverInput(float deltaTime, const kit::VehicleInstance& vehicle,
                         const kit::VehicleInputStatus& status, kit::FilteredDriverInput& out) override;
    bool CalcTryingToReverse(float deltaTime, const kit::VehicleInstance& vehicle,
                             const kit::VehicleInputStatus& status) override;

    float directLatency = 0;
    float backwardLatency = 0;
    float previousSteering = 0;
    float reverseTimer = 0;  // how long the car has stood still
    uint8_t brakeWasPressed = 0;
    uint8_t brakeIsPressed = 0;
    float pedalDifference = 0;
    float previousPedalDifference = 0;
};

class CVehicleEngine : public kit::VehicleEngine {
  public:
    void CalcEngineInfo(float deltaTime, const kit::VehicleInstance& vehicle,
                        const kit::FilteredDriverInput& input, const kit::TransmissionOutput& transmission,
                        kit::EngineOutput& out) override;
    // The curve alone: engine RPM and torque for a transmission RPM and an accelerator, the engine able
    // to drive or not.
    void Evaluate(float transmissionRpm, float accelerator, bool canDrive, kit::EngineOutput& out) const;
};

class CVehicleTransmission : public kit::VehicleTransmission {
  public:
    ~CVehicleTransmission() override = default;
    void CalcTransmission(float deltaTime, const kit::VehicleInstance& vehicle,
                          kit::TransmissionOutput& out) override;
    float CalcTransmittedTorque(const kit::VehicleInstance& vehicle,
                                const kit::TransmissionOutput& out) const override;
    float CalcTransmissionRpm(const kit::VehicleInstance& vehicle,
                              const kit::TransmissionOutput& out) const override;
    bool IsReversing(const kit::VehicleInstance& vehicle, const kit::TransmissionOutput& out) const override;
    void UpdateCurrentGear(float deltaTime, const kit::VehicleInstance& vehicle,
                           kit::TransmissionOutput& out) override;
    float GetCurrentRatio(const kit::VehicleInstance& vehicle,
                          const kit::TransmissionOutput& out) const override;

    // The gear table from the tuning held here and the primary ratio; false when no table can be made.
    bool SetupGears(float primaryRatio);

    int32_t numberOfGears = 6;
    float firstGearRatio = 2;
    float tunedReverseGearRatio = 2;
    float shiftUpRpm = 7000;
};

class CVehicleSuspension : public kit::VehicleSuspension {
  public:
    ~CVehicleSuspension() override = default;
    void CalcSuspension(float deltaTime, const kit::VehicleInstance& vehicle,
                        kit::SuspensionOutput& out) override {
        kit::VehicleSuspension::CalcSuspension(deltaTime, vehicle, out);
    }
};

// Keeps the 8 nearest hits of a wheel's cast, nearest first, dropping phantoms that are no liquid, what
// the hero handles and the bodies the cleaner zone has timed out.
class CWheelCastCollector : public kit::CdPointCollector {
  public:
    static constexpr int kCapacity = 8;
    explicit CWheelCastCollector(const CVehicleInstanceOwner* owner) : owner_(owner) {}
    void AddPoint(const kit::CdPoint& point) override;
    int Count() const { return count_; }
    const kit::CdPoint& Hit(int i) const { return hits_[i]; }

  private:
    const CVehicleInstanceOwner* owner_;
    kit::CdPoint hits_[kCapacity];
    int count_ = 0;
};

class CVehicleWheelCollide : public kit::VehicleWheelCollide {
  public:
    ~CVehicleWheelCollide() override = default;
    float GetWheelFriction(const kit::VehicleInstance& vehicle, int wheel,
                           const kit::WheelCastOutput& contact) override;
    // The single-wheel cast: the liquids it passes push the car, the first other hit is the contact.
    void CastSingleWheel(const kit::WheelInfo& wheel, const kit::VehicleInstance& vehicle,
                         kit::WheelCastOutput& out) override {
        ApplyLiquidBuoyancy(wheel, vehicle, out);
    }
    void ApplyLiquidBuoyancy(const kit::WheelInfo& wheel, const kit::VehicleInstance& vehicle,
                             kit::WheelCastOutput& out);
};

class CVehicleVelocityDamper : public kit::VehicleVelocityDamper {
  public:
    void ApplyVelocityDamping(float deltaTime, kit::VehicleInstance& vehicle) override {
        if (enabled) kit::VehicleVelocityDamper::ApplyVelocityDamping(deltaTime, vehicle);
    }
    uint8_t enabled = 1;
};

class CVehicleInputStatus : public kit::VehicleInputStatus {
  public:
    void SetInput(float steer, float accel, float brakeValue, uint8_t handbrakeValue) {
        steering = steer;
        accelerator = accel;
        brake = brakeValue;
        handbrake = handbrakeValue;
        inputSet = 1;
    }
    float accelerator = 0;
    float brake = 0;
    float steering = 0;
    uint8_t handbrake = 0;
    uint8_t inputSet = 0;
};

struct CVehicleWheelState {
    float localMatrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    float worldMatrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    float viscosityFriction = 0;
    float baseFriction = 3.0f;
};

class CVehicleInstance : public kit::VehicleInstance {
  public:
    CVehicleInstance(kit::Body* chassis, CVehicleInstanceOwner* owner, const oxXMBNode& tuning);
    ~CVehicleInstance() override;

    // Fills the components from the tuning node; false (logged) when the gear table cannot be made.
    bool ReadTuning();
    // Two halves of the step, then the driver's input for the next step and the ground feel.
    void ApplyAction(const kit::StepInfo& step) override;
    void SubStep(const kit::StepInfo& half);

    // The chassis speed in km/h.
    float GetSpeedKmh() const { return GetSpeed() * 3.6f; }
    // The spin limit of the current gear (rad/s).
    float GetMaxSpin() const;
    CVehicleInstanceOwner* GetOwner() const { return owner_; }

    CVehicleData vehicleData;
    CVehicleWheelCollide collide;
    kit::VehicleSteering defaultSteering;
    CVehicleEngine vehicleEngine;
    CVehicleTransmission vehicleTransmission;
    kit::VehicleBrake defaultBrake;
    CVehicleSuspension vehicleSuspension;
    kit::VehicleAerodynamics defaultAerodynamics;
    CVehicleVelocityDamper damper;
    CVehicleDriverInput vehicleDriverInput;
    CVehicleInputStatus inputStatus;
    kit::VehicleTyreMarks tyreMarkRecord;
    CVehicleWheelState wheelStates[4];
    float topSpeed = 100;  // km/h
    float driveWheelRadius = 0.4f;
    float primaryTransmissionRatio = 0;
    int32_t wheelCount = 4;
    float frictionEqualizerLowSpeed = 0.2f;
    float frictionEqualizerTopSpeed = 0;
    float extraTorqueFactor = -0.5f;
    uint8_t simulationEnabled = 1;

  private:
    CVehicleInstanceOwner* owner_;
    oxXMBNode tuning_;
};

// The wheel RPM at a top speed (km/h) for a wheel radius, and the primary ratio that puts the engine's
// maximum RPM there.
float WheelRpmAtTopSpeed(float topSpeedKmh, float radius);
