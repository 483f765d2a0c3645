// The vehicle as an actor ("AVHC"): its physics controller (the vehicle controller, for the driven
// vehicle types), its wheel and suspension points, the driver's input and the two reverse keys of its
// descriptor. Main thread only.
#pragma once

#include <cstdint>

#include "game/objects/actors/actor_entity.h"
#include "game/objects/entities/entity_script_views.h"
#include "game/vehicles/controller/vehicle_phys_controller.h"

class CVehicleEntity : public CActorEntity, public CVehicleControllerHost, public IScriptVehicleInput {
  public:
    static CEntityClassDesc s_ClassDesc;

    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    // The actor's set-up (which makes the body through CreatePhysicsController), then the vehicle's.
    void Init() override;
    void Term() override;
    // The entity's Enable, then the stuck detection as "EnableTrapHelper" says.
    void Enable() override;
    void ActorPass3() override;
    // Kind 1 for the driven vehicle types ("VehiculeType" 0, 1 or 2): the vehicle controller.
    oxPhysController* CreatePhysicsController(uint32_t kind) override;

    // The driver's commands, kept until the next driver-input filter.
    void SetDriverInput(float steering, float accelerator, float brake, uint8_t handbrake, int32_t mode);

    void ScriptSetDriverInput(float steering, float accelerator, float brake, bool handbrake) override {
        SetDriverInput(steering, accelerator, brake, handbrake ? 1 : 0, 0);
    }

    // CVehicleControllerHost
    kit::Vector4 GetWheelHardpoint(int wheel) const override;
    void FilterDriverInput(float deltaTime) override;
    float GetMinSpeedToConsiderMoving() const override { return minSpeedToConsiderMoving; }
    float GetTimeToBrakeAtStopBeforeReverse() const override { return timeToBrakeAtStopBeforeReverse; }
    const char* GetVehicleName() const override { return name; }

    CVehiclePhysController* GetVehicleController() const;

    oxXMBNode dataNode;
    int32_t vehicleType = 0;
    uint8_t enableTrapHelper = 1;
    uint32_t loggedStuckState = 0;
    uint32_t loggedLandingHelpSteps = 0;
    float minSpeedToConsiderMoving = 0.2777778f;  // m/s
    float timeToBrakeAtStopBeforeReverse = 0.2f;
    // Wheel hubs and suspension tops in chassis space: front left, front right, rear left, rear right.
    kit::Vector4 hubPoints[4];
    kit::Vector4 suspensionTops[4];
    // The driver's input as set, and its mode.
    float inputSteering = 0;
    float inputAccelerator = 0;
    float inputBrake = 0;
    uint8_t inputHandbrake = 0;
    int32_t inputMode = 0;
    // LogVehicles: the time since the last logged point.
    float logTimer = 0;
    float logTime = 0;
};

// Registers "AVHC" (once per process).
void RegisterVehicleClasses();
// The LogVehicles switch of the debug configuration.
void SetVehicleLogging(bool on);
