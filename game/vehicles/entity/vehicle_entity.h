// The vehicle as an actor ("AVHC"): its physics controller (the vehicle controller, for the driven
// vehicle types), its wheel and suspension points, the driver's input and the two reverse keys of its
// descriptor. Main thread only.
#pragma once

#include <cstdint>

#include "game/characters/behaviors/drive/drive_vehicle.h"
#include "game/objects/actors/actor_entity.h"
#include "game/objects/entities/entity_script_views.h"
#include "game/vehicles/controller/vehicle_phys_controller.h"
#include "game/vehicles/holdpositions/hold_position.h"

// One of the model's nodes the vehicle moves: where the model puts it (its bind matrix, as loaded) and the
// node itself (null when the model has none of that name).
struct CVehicleNodeRecord {
    Mat44 bind = kMat44Identity;
    uint32_t index = oxGfxNodeLink::kNoSlot;
    oxGfxNode* node = nullptr;
    oxGfxNode* second = nullptr;
    int32_t value = 0;
    uint8_t flag = 0;  // a wheel node
    uint8_t broken = 0;
};

// The fixed nodes, in their order.
enum VehicleNode : int {
    kNodeBody,
    kNodeWheelFL,
    kNodeWheelFR,
    kNodeWheelRL,
    kNodeWheelRR,
    kNodeCockpit,
    kNodeSteeringWheel,
    kVehicleNodeCount
};

// The steering wheel: it follows the driver's steering at a limited rate, between its two end angles.
struct CSteeringWheelIK {
    float minAngle = 0;  // at full left (-1), radians
    float maxAngle = 0;  // at full right (+1)
    float angle = 0;
    class CVehicleEntity* owner = nullptr;
    float smoothedSteering = 0;

    void Read(const oxXMBNode& vehicleData);
    // The smoothed steering moves towards the command by at most 2 per second; the angle follows it.
    float Advance(float steeringCommand, float dt);
};

// A wheel node's local matrix: the wheel's matrix in chassis space, after the node's own scale (the size a
// model gives a part by its node, kept as the wheel turns).
Mat44 WheelNodeMatrix(const Mat44& bind, const float wheelInChassis[16]);
// The hubs (the translations of the four wheel nodes' bind matrices: front left, front right, rear left,
// rear right) and the suspension tops above them, raised along Y by the front length for the front wheels
// and the back length for the rear ones.
void WheelHubsAndSuspensionTops(const Mat44 (&wheelBinds)[4], float frontLength, float backLength,
                                kit::Vector4 (&hubs)[4], kit::Vector4 (&tops)[4]);
// The steering wheel node's local matrix: its bind matrix turned about its own Z axis by the angle.
Mat44 SteeringWheelNodeMatrix(const Mat44& bind, float angle);

class CVehicleEntity : public CActorEntity,
                       public CVehicleControllerHost,
                       public IScriptVehicleInput,
                       public IScriptHoldPositions,
                       public IDriveVehicle {
  public:
    static CEntityClassDesc s_ClassDesc;

    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    // The actor's set-up (which makes the body through CreatePhysicsController), then the vehicle's.
    void Init() override;
    void Term() override;
    // The actor's, then the hold positions' clear.
    void ClearRuntime() override;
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

    // The hold positions by name, as scripts use them (logged with LogVehicles).
    bool ScriptOccupyHoldPosition(const char* place, CEntity* character) override;
    bool ScriptSeatAtHoldPosition(const char* place, CEntity* character) override;
    bool ScriptFreeHoldPosition(const char* place, CEntity* character) override;

    // The hero took a seat's entry: he is seated at the place it leads to (the nearest whose entry allows
    // him); 0 when none does.
    int32_t OnMsgAHPA(CEntity* sender, CMsgAHPA& message) override;
    // The entries offered to the hero; while he holds a place, his change key (button 2, a fresh press
    // after he sat down) tried on the place's possible links, and his leave key on its stand exit: when
    // it passes he stands where that exit places him.
    void ManageHoldPositions();
    // The hero's change key on the possible links of the place he holds; true when he changed seats.
    bool ChangeHeroSeat(CEntity& hero, CHoldPosition& from, const CHoldInput& input);

    // IDriveVehicle: what a driver at the wheel reads and sets.
    // The driver's inputs; the body is woken when one moves it or the hand brake changes.
    void SetDriveInput(float steering, float throttle, float brake, bool handBrake,
                       bool driverNotHero) override;
    // The steering wheel's smoothed steering.
    float DriveSteering() const override { return steeringWheel.smoothedSteering; }
    float DriveBodySpeedSquared() const override;
    // The steering wheel's two hand points: the left (0) and the right (1) edge of its rim, half the
    // node's width either side of its centre along its own X axis, turning with it; each with the wheel's
    // orientation (its scale taken out).
    bool SteeringWheelHandPoint(int32_t which, Mat44& world) const override;
    // No vehicle of the game has a driver graph table yet.
    const void* DriverAnimGraph(int32_t vehicleGraphKey) const override {
        (void)vehicleGraphKey;
        return nullptr;
    }

    // CVehicleControllerHost
    kit::Vector4 GetWheelHardpoint(int wheel) const override;
    void FilterDriverInput(float deltaTime) override;
    float GetMinSpeedToConsiderMoving() const override { return minSpeedToConsiderMoving; }
    float GetTimeToBrakeAtStopBeforeReverse() const override { return timeToBrakeAtStopBeforeReverse; }
    const char* GetVehicleName() const override { return name; }
    // The split flag set, then the rear-right and the rear-left wheel hidden.
    void OnSplit() override;
    // A controller whose entity is of the character class ("ACHR").
    bool IsCharacterController(const oxPhysController& controller) const override;

    CVehiclePhysController* GetVehicleController() const;
    // The vehicle can no longer drive where it is: its stuck detection has held a state for over a second.
    bool IsOutOfOrder() const;
    // Finds the seven fixed nodes in the model and takes the hubs and suspension tops from the wheels.
    void FindModelNodes();
    // Each wheel node placed from its wheel (travel, roll, steer), then the steering wheel turned.
    void UpdateModelNodes(float dt);
    // The car's own copy of its model's tree (a model made as one group) placed at the car and brought up
    // to date; nothing for a model without a tree of its own.
    void PlaceOwnModelTree();
    // The drawn matrix (set 1 world) of a fixed node; false when the node is not in the model.
    bool NodeWorldMatrix(int which, Mat44& out) const;

    oxXMBNode dataNode;
    // The seats and standing places ("HoldPositions"), read at Load, bound at Init and let go at Term; null
    // for a car that offers none.
    std::unique_ptr<CHoldPositionSet> holdPositions;
    // The change key has been let go since the hero took his place: the press that seated him does not
    // also move him on.
    bool seatChangeArmed = false;
    // The bank that loaded the vehicle: its arena holds the vehicle's friction overloads.
    CResourceBank* ownerBank = nullptr;
    int32_t vehicleType = 0;
    uint8_t enableTrapHelper = 1;
    uint32_t loggedStuckState = 0;
    uint32_t loggedLandingHelpSteps = 0;
    int32_t loggedWheelsTouching = -1;
    uint8_t loggedOutOfOrder = 0;
    float minSpeedToConsiderMoving = 0.2777778f;  // m/s
    float timeToBrakeAtStopBeforeReverse = 0.2f;
    CVehicleNodeRecord nodes[kVehicleNodeCount];
    int32_t wheelNodeCount = 0;
    uint8_t split = 0;  // set when the vehicle splits, never cleared
    CSteeringWheelIK steeringWheel;
    float frontSuspensionLength = 0.4f;
    float backSuspensionLength = 0.4f;
    // Wheel hubs and suspension tops in chassis space: front left, front right, rear left, rear right.
    kit::Vector4 hubPoints[4];
    kit::Vector4 suspensionTops[4];
    // The driver's input as set, and its mode.
    float inputSteering = 0;
    float inputAccelerator = 0;
    float inputBrake = 0;
    uint8_t inputHandbrake = 0;
    int32_t inputMode = 0;
    // Set by a driver's inputs while the hero is at the wheel.
    uint8_t heroDrives = 0;
    // LogVehicles: the time since the last logged point.
    float logTimer = 0;
    float logTime = 0;
};

// Registers "AVHC" (once per process).
void RegisterVehicleClasses();
// The LogVehicles switch of the debug configuration.
void SetVehicleLogging(bool on);
