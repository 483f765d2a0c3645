#include "game/vehicles/entity/vehicle_entity.h"

#include <algorithm>
#include <cmath>

#include "engine/platform/contract.h"
#include "engine/platform/oxlib.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/objects/registry/class_registry.h"
#include "game/objects/registry/object_host.h"
#include "game/objects/registry/object_managers.h"
#include "game/physics/data/surface_materials.h"

CEntityClassDesc CVehicleEntity::s_ClassDesc = EntityClassDescOf<CVehicleEntity>(
    MakeClassCode("AVHC"), &g_ActorManager, kEntityKindActor, &CActorEntity::s_ClassDesc);

namespace {

bool s_logVehicles = false;

// Stand-in for the model's wheel nodes: the demo car's hubs (front left, front right, rear left, rear right),
// 0.35 m over its model's origin, in the space of a chassis body centred 0.9 m over that origin, until
// CVehicleNodeRecord.
const kit::Vector4 kStandInHubs[4] = {{0.8f, -0.55f, 1.35f, 0},
                                      {-0.8f, -0.55f, 1.35f, 0},
                                      {0.8f, -0.55f, -1.35f, 0},
                                      {-0.8f, -0.55f, -1.35f, 0}};

}  // namespace

void RegisterVehicleClasses() {
    ZORVA_ASSERT_MAIN_THREAD();
    static bool registered = false;
    if (registered) return;
    registered = true;
    RegisterEntityClass(CVehicleEntity::s_ClassDesc);
    // The wheels' grip by surface comes from the game data's surface-material rows.
    InstallSurfaceMaterialReader();
}

void SetVehicleLogging(bool on) {
    s_logVehicles = on;
}

void CVehicleEntity::Load(CResourceBank* owner, const oxXMBNode& node) {
    CActorEntity::Load(owner, node);
    dataNode = node;
    vehicleType = XmbReadInt(node, "VehiculeType", 0);
    enableTrapHelper = XmbReadInt(node, "EnableTrapHelper", 1) != 0 ? 1 : 0;
    minSpeedToConsiderMoving = XmbReadFloat(node, "MinSpeedToConsideringMoving", 1.0f) * 0.2777778f;
    timeToBrakeAtStopBeforeReverse = XmbReadFloat(node, "TimeToBrakeAtStopBeforeReverse", 0.2f);
    // The suspension tops are the hubs raised by each axle's suspension length.
    const oxXMBNode suspensions = node.GetChildByName("Suspensions");
    const float front = XmbReadFloat(suspensions.GetChildByName("FrontSuspensions"), "fLength", 0.4f);
    const float back = XmbReadFloat(suspensions.GetChildByName("BackSuspensions"), "fLength", 0.4f);
    for (int i = 0; i < 4; ++i) {
        hubPoints[i] = kStandInHubs[i];
        suspensionTops[i] = hubPoints[i];
        suspensionTops[i].y += i < 2 ? front : back;
    }
}

oxPhysController* CVehicleEntity::CreatePhysicsController(uint32_t kind) {
    if (kind == 1 && vehicleType >= 0 && vehicleType <= 2) return new CVehiclePhysController(this);
    return CActorEntity::CreatePhysicsController(kind);
}

CVehiclePhysController* CVehicleEntity::GetVehicleController() const {
    return dynamic_cast<CVehiclePhysController*>(body);
}

void CVehicleEntity::Init() {
    CActorEntity::Init();
    CVehiclePhysController* controller = GetVehicleController();
    if (!controller) {
        if (vehicleType >= 0 && vehicleType <= 2)
            ObjectLog().Error("Vehicle %s: no vehicle physics controller (no chassis body in its data)\n",
                              name);
        return;
    }
    controller->Init(dataNode);
    if (!controller->SetUpVehicle()) return;
    logTimer = logTime = 0;
    if (s_logVehicles) {
        const CVehicleInstance* car = controller->GetInstance();
        ObjectLog().Message("Vehicle %s: tuning gears %d ratio %.4f top %.1f\n", name,
                            car->vehicleTransmission.GetGearCount(),
                            static_cast<double>(car->primaryTransmissionRatio),
                            static_cast<double>(car->topSpeed));
    }
}

void CVehicleEntity::Enable() {
    CActorEntity::Enable();
    if (CVehiclePhysController* controller = GetVehicleController())
        controller->EnableStuckDetection(enableTrapHelper != 0);
}

void CVehicleEntity::Term() {
    CActorEntity::Term();
}

void CVehicleEntity::SetDriverInput(float steering, float accelerator, float brake, uint8_t handbrake,
                                    int32_t mode) {
    // Commands out of range are held to it; a value that is no number counts as released.
    auto clean = [](float v, float lo, float hi) { return std::isfinite(v) ? std::clamp(v, lo, hi) : 0.0f; };
    inputSteering = clean(steering, -1, 1);
    inputAccelerator = clean(accelerator, 0, 1);
    inputBrake = clean(brake, 0, 1);
    inputHandbrake = handbrake ? 1 : 0;
    inputMode = mode;
}

// Stand-in: the driver's commands reach the controller unfiltered, until CVehicleEntity::PostEngineStimulus.
void CVehicleEntity::FilterDriverInput(float deltaTime) {
    (void)deltaTime;
    CVehiclePhysController* controller = GetVehicleController();
    if (!controller) return;
    controller->steering = inputSteering;
    controller->accelerator = inputAccelerator;
    controller->brake = inputBrake;
    controller->handbrake = inputHandbrake;
}

kit::Vector4 CVehicleEntity::GetWheelHardpoint(int wheel) const {
    return wheel >= 0 && wheel < 4 ? suspensionTops[wheel] : kit::Vector4{};
}

void CVehicleEntity::ActorPass3() {
    CActorEntity::ActorPass3();
    // The car's model is a tree of parts (body, cockpit, wheels) its display copy does not carry: that tree
    // is drawn wherever the car is, every frame, as it drives.
    PlaceModelTree();
    const CVehiclePhysController* controller = GetVehicleController();
    const CVehicleInstance* car = controller ? controller->GetInstance() : nullptr;
    if (!car || !s_logVehicles) return;
    if (controller->landingHelpSteps != loggedLandingHelpSteps) {
        loggedLandingHelpSteps = controller->landingHelpSteps;
        ObjectLog().Message("Vehicle %s: landing help k %.2f\n", name,
                            static_cast<double>(controller->landingHelp));
    }
    if (controller->stuck.state != loggedStuckState) {
        loggedStuckState = controller->stuck.state;
        ObjectLog().Message("Vehicle %s: stuck 0x%x\n", name, loggedStuckState);
    }
    const float dt = GameFrameTime();
    logTime += dt;
    logTimer += dt;
    if (logTimer < 0.5f) return;
    logTimer -= 0.5f;
    const kit::Vector4 p = controller->GetChassis()->GetPosition();
    ObjectLog().Message("Vehicle %s: t %.2f pos (%.2f, %.2f, %.2f) speed %.2f gear %d rpm %.0f rev %d\n",
                        name, static_cast<double>(logTime), static_cast<double>(p.x),
                        static_cast<double>(p.y), static_cast<double>(p.z),
                        static_cast<double>(car->GetSpeedKmh()),
                        static_cast<int>(car->transmissionOutput.currentGear), static_cast<double>(car->rpm),
                        car->isReversing ? 1 : 0);
}
