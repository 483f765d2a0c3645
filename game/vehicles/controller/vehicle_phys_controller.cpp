/*
 * Drives one vehicle's chassis body and its CVehicleInstance through a phased update. Init reads
 * the tuning and SetUpVehicle then needs it to set the mass and build the instance; InitSound also
 * reads the node that Init kept. Update feeds driver input in phase 0, publishes wheel matrices in
 * phase 1, and refreshes mass and the cleaner zone in phase 2. When the split constraint breaks,
 * the listener rewrites wheels and drive at once but leaves the new mass to phase 2 through a
 * flag. FeelGround turns a falling car towards the ground below it, and the stuck state watches a
 * car that stays in place.
 */
#include "game/vehicles/controller/vehicle_phys_controller.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "engine/physics/kit/phys_events.h"
#include "engine/physics/liquid/liquid_surface.h"
#include "engine/physics/queries/phys_query.h"
#include "engine/platform/contract.h"
#include "engine/platform/oxlib.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/audio/audio_manager_services.h"
#include "game/objects/hashes.h"
#include "game/objects/registry/object_banks.h"
#include "game/objects/registry/object_host.h"
#include "game/physics/data/surface_materials.h"
#include "game/physics/manager/collision_filter.h"
#include "game/resources/banks/resource_bank.h"

namespace {

// The resource kind of a car sound configuration.
constexpr uint32_t kCarSoundConfigKind = 1666;

// The inverse of a rigid transform.
kit::Transform InverseRigid(const kit::Transform& t) {
    kit::Transform out;
    for (int i = 0; i < 3; ++i) {
        // Row i of the inverse rotation is column i of the rotation.
        out.rows[i].x = (&t.rows[0].x)[i];
        out.rows[i].y = (&t.rows[1].x)[i];
        out.rows[i].z = (&t.rows[2].x)[i];
        out.rows[i].w = 0;
    }
    // The inverse origin is minus the old origin seen along each of the old axes. This holds only
    // for unit, perpendicular rows, since the transpose stands in for a real inverse. With rows
    // (0,0,-1), (0,1,0), (1,0,0) and origin (5,0,0), the inverse origin comes out as (0,0,-5).
    const kit::Vector4& p = t.rows[3];
    out.rows[3] = {-(p.x * out.rows[0].x + p.y * out.rows[1].x + p.z * out.rows[2].x),
                   -(p.x * out.rows[0].y + p.y * out.rows[1].y + p.z * out.rows[2].y),
                   -(p.x * out.rows[0].z + p.y * out.rows[1].z + p.z * out.rows[2].z), 1};
    return out;
}

// Lays the rows out one after another, so the origin lands in out[12] to out[14].
void Store(const kit::Transform& t, float out[16]) {
    for (int i = 0; i < 4; ++i) {
        out[i * 4 + 0] = t.rows[i].x;
        out[i * 4 + 1] = t.rows[i].y;
        out[i * 4 + 2] = t.rows[i].z;
        out[i * 4 + 3] = t.rows[i].w;
    }
}

}  // namespace

// Points are row vectors here, so the product applies a first and b second: a wheel's world
// transform times the inverse of the chassis gives the wheel in chassis space. The w column
// matters: b's origin is added only to a row whose w is 1, so rotation rows must carry 0 and the
// origin row 1.
kit::Transform TransformProduct(const kit::Transform& a, const kit::Transform& b) {
    kit::Transform out;
    for (int i = 0; i < 4; ++i) {
        const kit::Vector4& r = a.rows[i];
        out.rows[i] = {r.x * b.rows[0].x + r.y * b.rows[1].x + r.z * b.rows[2].x + r.w * b.rows[3].x,
                       r.x * b.rows[0].y + r.y * b.rows[1].y + r.z * b.rows[2].y + r.w * b.rows[3].y,
                       r.x * b.rows[0].z + r.y * b.rows[1].z + r.z * b.rows[2].z + r.w * b.rows[3].z,
                       r.x * b.rows[0].w + r.y * b.rows[1].w + r.z * b.rows[2].w + r.w * b.rows[3].w};
    }
    return out;
}

// Only the back pointer is set here; the listener is registered in Init.
CVehiclePhysController::CVehiclePhysController(CVehicleControllerHost* vehicleHost) : host(vehicleHost) {
    splitListener.controller = this;
}

CVehiclePhysController::~CVehiclePhysController() {
    // The listeners die with this object, before the base tells its listeners it is going.
    if (HasListener(&splitListener)) RemoveListener(&splitListener);
    TearDownCleanerZone();
    // The action leaves its world before this object's reference is given up, so the world is not
    // left calling an instance that may be gone. After a Detach instance_ is already null and this
    // block does nothing.
    if (instance_) {
        if (actionWorld_) actionWorld_->RemoveAction(instance_);
        instance_->RemoveReference();
        instance_ = nullptr;
    }
    // A controller that goes without its detach gives its voices and its group back all the same.
    for (int32_t slot = 0; slot < CCarSoundConfig::kSlotCount; ++slot)
        StopCarSoundSample(carSoundConfig, slot);
    // Detach nulls carSoundBank after releasing it, so the pipeline goes back once whichever path
    // runs.
    if (carSoundBank)
        if (IAudioManagerServices* audio = AudioManagerServices()) audio->ReleasePipeline(carSoundBank);
}

// Keeps the node in data_, from which the mass, the instance, the sound and the friction overloads
// are read later, so it has to run before SetUpVehicle and InitSound. A missing value falls back
// to the default given beside its name.
void CVehiclePhysController::Init(const oxXMBNode& data) {
    ZORVA_ASSERT_MAIN_THREAD();
    data_ = data;
    const oxXMBNode chassis = data.GetChildByName("Chassis");
    const oxXMBNode com = chassis.GetChildByName("CenterOfMass");
    centerOfMass = {XmbReadFloat(com, "fX", 0.0f), XmbReadFloat(com, "fY", -0.5f),
                    XmbReadFloat(com, "fZ", 0.0f), 0};
    const oxXMBNode tunning = data.GetChildByName("Tunning");
    gripToSceneForced = XmbReadInt(tunning, "ForceGripToSceneDefault", 0);
    // Init may run again on the same object; the check keeps the listener registered once.
    if (!HasListener(&splitListener)) AddListener(&splitListener);
    verticalSpeedClamping = XmbReadFloat(data, "fVerticalSpeedClamping", 300.0f);
    steerScale = XmbReadFloat(tunning, "fControlsStearScale", 1.0f);
    safeLanding = XmbReadInt(data, "SafeLandingEnabledAtBeginning", 1) != 0 ? 1 : 0;
    feelGroundRayLength = XmbReadFloat(data, "FeelGroundRayLength", 20.0f);
    feelGroundRayLengthForWheels = XmbReadFloat(data, "FeelGroundRayLengthForWheels", 3.0f);
    correctionFullAtThisHeight = XmbReadFloat(data, "CorrectionFullAtThisHeight", 0.3f);
    underThisVelocityIgnoreInertia = XmbReadFloat(data, "UnderThisVelocityIgnoreInertia", 1.25f);
    underThisVelocityCastVertically = XmbReadFloat(data, "UnderThisVelocityCastVertically", 2.5f);
    maxRatioForEnforcingInertia = XmbReadFloat(data, "_MaxRatioForEnforcingInertia", 0.9f);
    smoothStartDuration = XmbReadFloat(data, "_SmoothStartDuration", 1.0f);
    safeHeightForEnforcingInertia = XmbReadFloat(data, "_SafeHeightForEnforcingInertia", 12.0f);
    // A probe of no length finds no ground, and a fade of no length is immediate.
    if (!(feelGroundRayLength > 0) || !std::isfinite(feelGroundRayLength)) feelGroundRayLength = 0;
    // Written as a negated comparison so that NaN also ends up as 0. FeelGround then takes the
    // fade as complete instead of dividing by this value.
    if (!(smoothStartDuration > 0)) smoothStartDuration = 0;
}

// Uses centerOfMass as Init left it. A mass that is zero, negative or not finite stays in
// chassisMass but is not given to the body, which keeps the mass it had; the centre of mass is
// moved in either case.
void CVehiclePhysController::ReadMassAndInertia() {
    const oxXMBNode chassis = data_.GetChildByName("Chassis");
    chassisMass = XmbReadFloat(chassis, "fMass", 1800.0f);
    const oxXMBNode tensor = chassis.GetChildByName("InertiaTensor");
    kit::Vector4 diagonal{XmbReadFloat(tensor, "fTensorX", 1.0f), XmbReadFloat(tensor, "fTensorY", 1.0f),
                          XmbReadFloat(tensor, "fTensorZ", 1.0f), 0};
    kit::Body* body = GetChassis();
    if (!body) return;
    if (chassisMass > 0 && std::isfinite(chassisMass)) body->SetMassProperties(chassisMass, diagonal);
    // The centre of mass moves with the shape kept where it is.
    if (kit::Shape* shape = body->GetShape()) body->SetShape(shape, centerOfMass);
}

// Safe to repeat: an existing instance is kept and reported as success. On failure nothing is left
// behind, so instance_ is either fully initialised or null, and the other methods test just that
// pointer.
bool CVehiclePhysController::CreateVehicleInstance() {
    kit::Body* chassis = GetChassis();
    if (!chassis) {
        ObjectLog().Error("Vehicle %s: no chassis body: it is not simulated\n",
                          host ? host->GetVehicleName() : "");
        return false;
    }
    if (instance_) return true;
    instance_ = new CVehicleInstance(chassis, this, data_);
    // Init runs only if ReadTuning succeeded. When either fails, the reference from new is dropped
    // and no world has seen the instance yet.
    if (!instance_->ReadTuning() || !instance_->Init()) {
        ObjectLog().Error("Vehicle %s: its vehicle instance cannot be made: it is not simulated\n",
                          host ? host->GetVehicleName() : "");
        instance_->RemoveReference();
        instance_ = nullptr;
        return false;
    }
    // Read back from the body so that ApplyMassProperties can later set a mass with the tensor the
    // body already had. A split replaces this value.
    inertia = chassis->GetInertiaLocal();
    // A chassis that is in no world yet leaves actionWorld_ null, and AddToWorld adds the action
    // when the vehicle gets its world.
    if (chassis->GetWorld()) {
        actionWorld_ = chassis->GetWorld();
        actionWorld_->AddAction(instance_);
    }
    return true;
}

// The mass goes first because CreateVehicleInstance builds on the chassis and copies its inertia
// into the inertia field.
bool CVehiclePhysController::SetUpVehicle() {
    ZORVA_ASSERT_MAIN_THREAD();
    ReadMassAndInertia();
    return CreateVehicleInstance();
}

// The base class handles the phase before the vehicle's own work. Input and the fall limit belong
// to phase 0, wheel matrices and stuck detection to phase 1, mass and the cleaner zone to phase 2;
// other phases do nothing more here.
void CVehiclePhysController::Update(uint32_t phase, const oxPhysStepInfo& step, uint32_t extra) {
    CEntityPhysController::Update(phase, step, extra);
    kit::Body* chassis = GetChassis();
    if (phase == 0) {
        if (chassis) {
            kit::Vector4 v = chassis->GetLinearVelocity();
            // Only falling is limited, and the sideways speed is kept: with the default 300, a
            // velocity of (20, -350, 0) becomes (20, -300, 0), while a climb at 350 passes
            // unchanged.
            if (v.y < -verticalSpeedClamping) {
                v.y = -verticalSpeedClamping;
                chassis->SetLinearVelocity(v);
                chassis->Activate();
            }
        }
        // The brake counts as braking only while the car is not reversing. It is worked out before
        // UpdateCarSound, which receives the whole controller.
        brakingForward = brake > 0 && !IsVehicleReversing() ? 1 : 0;
        UpdateCarSound(*this, step.stepTime);
        if (instance_) instance_->inputStatus.SetInput(steerScale * steering, accelerator, brake, handbrake);
    } else if (phase == 2) {
        // ApplySplitTuning raises this flag and nothing in this file lowers it, so after a split
        // the mass is set again in each phase 2.
        if (flags & kVehicleApplyMassProperties) ApplyMassProperties();
        UpdateCleanerZone(step.stepTime);
    } else if (phase == 1 && instance_ && chassis && instance_->wheelCount == 4) {
        // One inverse serves the four wheels: world times this inverse is the wheel relative to
        // the chassis as it stands in this phase.
        const kit::Transform inverse = InverseRigid(chassis->GetTransform());
        for (int i = 0; i < 4; ++i) {
            kit::Transform world;
            instance_->CalcWheelTransform(i, world);
            Store(world, instance_->wheelStates[i].worldMatrix);
            Store(TransformProduct(world, inverse), instance_->wheelStates[i].localMatrix);
        }
        if (stuckDetectionEnabled) UpdateStuckState(step.stepTime);
    }
}

// The call always goes on to the base class; the finite test decides only whether
// kVehicleImpulseApplied is raised. A null point is accepted, and w is not looked at in either
// vector.
void CVehiclePhysController::ApplyImpulse(const Vec4& impulse, const Vec4* point, uint64_t hash,
                                          uint32_t mode) {
    // Stand-in: no vehicle glass owns a body, so no impulse goes to a window's pane, until CVehicleGlass.
    const bool usable =
        std::isfinite(impulse.x) && std::isfinite(impulse.y) && std::isfinite(impulse.z) &&
        (!point || (std::isfinite(point->x) && std::isfinite(point->y) && std::isfinite(point->z)));
    CEntityPhysController::ApplyImpulse(impulse, point, hash, mode);
    if (usable) flags |= kVehicleImpulseApplied;
}

void CVehiclePhysController::AddToWorld(kit::World* world) {
    CEntityPhysController::AddToWorld(world);
    // Being added again to the same world changes nothing. On a change of world the action leaves
    // the old one first, and if the new world does not take it actionWorld_ becomes null, so a
    // later call tries again.
    if (instance_ && world && actionWorld_ != world) {
        if (actionWorld_) actionWorld_->RemoveAction(instance_);
        actionWorld_ = world->AddAction(instance_) ? world : nullptr;
    }
    // The phantom is placed before it joins the new world, so it does not start there at the
    // position it had in the old one.
    if (cleaner.phantom && world && cleaner.phantom->GetWorld() != world) {
        if (kit::World* old = cleaner.phantom->GetWorld()) old->RemovePhantom(cleaner.phantom);
        cleaner.phantom->SetTransform(CleanerZoneTransform());
        world->AddPhantom(cleaner.phantom);
    }
}

// A null world means whichever world the parts are in. The phantom and the action go before the
// base class removes its own share, and clearing actionWorld_ lets AddToWorld add the action
// again.
void CVehiclePhysController::RemoveFromWorld(kit::World* world) {
    if (cleaner.phantom && cleaner.phantom->GetWorld() && (cleaner.phantom->GetWorld() == world || !world))
        cleaner.phantom->GetWorld()->RemovePhantom(cleaner.phantom);
    if (instance_ && actionWorld_ && (actionWorld_ == world || !world)) {
        actionWorld_->RemoveAction(instance_);
        actionWorld_ = nullptr;
    }
    CEntityPhysController::RemoveFromWorld(world);
}

void CVehiclePhysController::Deactivate() {
    CEntityPhysController::Deactivate();
}

// The base class resets first, so the zone's transform and the chassis transform read below are
// those after the reset.
void CVehiclePhysController::Reset(const Mat44& transform) {
    CEntityPhysController::Reset(transform);
    if (cleaner.phantom) {
        cleaner.phantom->SetTransform(CleanerZoneTransform());
        // Bodies seen at the old place mean nothing at the new one; without this, a body timed out
        // there would stay in the list for a while after the move.
        cleaner.ownBodies.Clear();
        cleaner.otherObjects.Clear();
    }
    // Detection stays off after a reset until EnableStuckDetection turns it on again.
    stuckDetectionEnabled = 0;
    stuck.Arm(GetChassis() ? GetChassis()->GetTransform() : kit::Transform());
    // Arm clears the timers 0 to 3 only, so the fifth is cleared here.
    stuck.timers[4] = 0;
    if (instance_) instance_->ResetState();
}

// Gives back what the vehicle holds and nulls each pointer, so that the destructor, which repeats
// these releases, finds nothing left to release twice. The base class detaches last, while the
// parts that hang on its bodies are already gone.
void CVehiclePhysController::Detach() {
    if (HasListener(&splitListener)) RemoveListener(&splitListener);
    TearDownCleanerZone();
    if (instance_) {
        if (actionWorld_) actionWorld_->RemoveAction(instance_);
        actionWorld_ = nullptr;
        instance_->RemoveReference();
        instance_ = nullptr;
    }
    for (int32_t slot = 0; slot < CCarSoundConfig::kSlotCount; ++slot)
        StopCarSoundSample(carSoundConfig, slot);
    // Dropped only after the slots were stopped. A null player is also what lets InitSound open
    // the sound package again.
    carSoundConfig.player = nullptr;
    carSoundConfig.block = nullptr;
    if (carSoundBank)
        if (IAudioManagerServices* audio = AudioManagerServices()) audio->ReleasePipeline(carSoundBank);
    carSoundBank = nullptr;
    CEntityPhysController::Detach();
}

// Puts the controller's mass, inertia and centre of mass on the chassis. After a split these are
// the values ApplySplitTuning left, for example 900 with a tensor of 350 on each axis for a car
// that weighed 1800.
void CVehiclePhysController::ApplyMassProperties() {
    kit::Body* body = GetChassis();
    if (!body) return;
    if (chassisMass > 0 && std::isfinite(chassisMass)) body->SetMassProperties(chassisMass, inertia);
    // The shape stays where it is; only the centre of mass moves (once: the next steps find it there).
    const kit::Vector4 now = body->GetCenterOfMassLocal();
    if (now.x != centerOfMass.x || now.y != centerOfMass.y || now.z != centerOfMass.z) {
        if (kit::Shape* shape = body->GetShape()) body->SetShape(shape, centerOfMass);
    }
}

// Finds the broken constraint by pointer among those of the vehicle's own physics system, then
// compares its name hash with the one the data names as the split constraint. Other breaks are
// ignored. An event without a controller is still accepted, since the pointer search alone shows
// whether the constraint belongs here.
void CVehicleSplitListener::OnConstraintBroken(const oxPhysConstraintBreakInfo& info) {
    CVehiclePhysController* vehicle = controller;
    if (!vehicle || !info.constraint) return;
    // Only a break in this vehicle's own physics data.
    if (info.controller && info.controller != vehicle) return;
    if (!vehicle->host || !vehicle->system) return;
    int32_t index = -1;
    bool found = false;
    for (int32_t i = 0; i < vehicle->system->GetConstraintCount(); ++i) {
        if (vehicle->system->GetConstraint(i) == info.constraint) {
            index = i;
            found = true;
            break;
        }
    }
    if (!found) return;
    const oxXMBNode tunning = vehicle->DataNode().GetChildByName("Tunning");
    // The name is taken only from a single string that has a value; anything else, a missing node
    // included, falls back to "Default".
    const oxXMBNode nameNode = tunning.GetChildByName("VehicleSplitConstraint");
    const char* name = nameNode.GetType() == kXmbString && !nameNode.IsArray() && nameNode.HasValue()
                           ? reinterpret_cast<const char*>(nameNode.GetValue())
                           : "Default";
    if (vehicle->system->GetConstraintHash(index) == HashString(name)) {
        const float stretch = XmbReadFloat(tunning, "fCarSplitStrechFactor", 1.0f);
        const float rearRadius = XmbReadFloat(tunning, "fCarSplitRearWheelRadius", 0.4f);
        // The host hears of the split first, and ApplySplitTuning then asks it for the rear
        // hardpoints.
        vehicle->host->OnSplit();
        ApplySplitTuning(*vehicle, stretch, rearRadius);
        // The log shows what is in force and not what was asked for: SetWheelRadius can refuse the
        // radius, so it is read back from wheel 2.
        float radius = rearRadius;
        float ratios[4] = {};
        if (const CVehicleInstance* car = vehicle->GetInstance()) {
            radius = car->data->wheelParams[2].radius;
            for (int i = 0; i < 4; ++i)
                ratios[i] = car->transmission->wheelsTorqueRatio[i];
        }
        ObjectLog().Message("Vehicle %s: split, rear radius %.2f, mass %.1f, drive %.2f %.2f %.2f %.2f\n",
                            vehicle->host->GetVehicleName(), static_cast<double>(radius),
                            static_cast<double>(vehicle->chassisMass), static_cast<double>(ratios[0]),
                            static_cast<double>(ratios[1]), static_cast<double>(ratios[2]),
                            static_cast<double>(ratios[3]));
    }
    // Stand-in: no vehicle glass owns a body, so a piece that came off breaks no window, until CVehicleGlass.
}

// Turns the car into its front half: wheels 2 and 3 are moved and resized, and the drive goes to
// wheels 0 and 1. The wheel part needs a four-wheeled instance, the mass part does not. The body
// itself is untouched here; it receives the new mass in phase 2.
void ApplySplitTuning(CVehiclePhysController& controller, float stretch, float rearRadius) {
    if (!std::isfinite(stretch)) stretch = 1.0f;
    if (CVehicleInstance* car = controller.GetInstance(); car && car->wheelCount == 4) {
        for (int wheel = 2; wheel < 4; ++wheel) {
            kit::Vector4 top = controller.host ? controller.host->GetWheelHardpoint(wheel)
                                               : car->suspension->wheelParams[wheel].hardpointCs;
            // Only the distance along the car is scaled: a hardpoint at z -1.5 with stretch 0.8
            // moves to -1.2. With a host, the point comes from the host and not from the
            // suspension value written below.
            top.z *= stretch;
            top.w = 0;
            car->suspension->wheelParams[wheel].hardpointCs = top;
            // A radius that is no size keeps the wheel as it was (logged).
            if (!car->SetWheelRadius(wheel, rearRadius))
                ObjectLog().Error("Vehicle %s: split rear wheel radius %g is no size: kept %g\n",
                                  controller.host ? controller.host->GetVehicleName() : "", rearRadius,
                                  car->data->wheelParams[wheel].radius);
        }
        const float ratios[4] = {0.5f, 0.5f, 0, 0};
        for (int wheel = 0; wheel < 4; ++wheel)
            car->transmission->wheelsTorqueRatio[wheel] = ratios[wheel];
    }
    controller.inertia = {350, 350, 350, 0};
    controller.centerOfMass = {0, 0, 0, 0};
    // Halves whatever is there, so 1800 becomes 900 and a second call would give 450. It must run
    // once per split.
    controller.chassisMass *= 0.5f;
    controller.flags |= kVehicleApplyMassProperties;
}

// Zero without a chassis. The w is cleared so that the result is a plain direction with length.
kit::Vector4 CVehiclePhysController::GetChassisVelocity() const {
    const kit::Body* chassis = GetChassis();
    if (!chassis) return {};
    kit::Vector4 v = chassis->GetLinearVelocity();
    v.w = 0;
    return v;
}

float CVehiclePhysController::GetChassisSpeed() const {
    const kit::Vector4 v = GetChassisVelocity();
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

// Null unless there is an instance with exactly four wheels and the index is 0 to 3. The pointer
// leads into the instance, so it must not be kept past Detach.
const CVehicleWheelState* CVehiclePhysController::GetWheelState(int wheel) const {
    if (!instance_ || instance_->wheelCount != 4 || wheel < 0 || wheel >= 4) return nullptr;
    return &instance_->wheelStates[wheel];
}

kit::Vector4 CVehiclePhysController::GetWheelHardpoint(int wheel) const {
    return host ? host->GetWheelHardpoint(wheel) : kit::Vector4{};
}

float CVehiclePhysController::GetMinSpeedToConsiderMoving() const {
    return host ? host->GetMinSpeedToConsiderMoving() : 0.2777778f;
}

float CVehiclePhysController::GetTimeToBrakeAtStopBeforeReverse() const {
    return host ? host->GetTimeToBrakeAtStopBeforeReverse() : 0.2f;
}

void CVehiclePhysController::FilterDriverInput(float deltaTime) {
    if (host) host->FilterDriverInput(deltaTime);
}

// The shape's user data yields the material, and the material table yields the surface. The whole
// object therefore has one surface, whatever part of it was hit, and an object without a shape
// gives -1.
int32_t CVehiclePhysController::GetSurfaceId(const kit::WorldObject& object, uint32_t shapeKey) const {
    (void)shapeKey;
    const kit::Shape* shape = object.GetShape();
    if (!shape) return -1;
    const int32_t material = CPhysicsMaterialTable::GetMaterialId(static_cast<uint32_t>(shape->userData));
    return SurfaceMaterials().GetSurfaceId(material);
}

// The answer comes from a hook that may not be set, in which case no object counts as handled. The
// hook judges an owner, so the object is resolved to one first.
bool CVehiclePhysController::IsHandledByHero(const kit::WorldObject& object) const {
    bool (*handled)(const CPhysicsHitOwner&) = PhysQueryHooks().isHandledByHero;
    if (!handled) return false;
    CPhysicsHitOwner owner;
    ResolveCollidableOwner(&object, 0, Vec4{0, 0, 0, 1}, owner);
    return handled(owner);
}

// The vehicle's own overloads win over the common surface table.
float CVehiclePhysController::GetSurfaceFriction(int32_t surfaceId) const {
    if (const float* overload = frictionOverloads.Find(surfaceId)) return *overload;
    return SurfaceMaterials().GetFriction(surfaceId);
}

// ---- Wheel friction overloads ----------------------------------------------------------------------------

const float* CWheelFrictionOverloads::Find(int32_t surfaceId) const {
    // The surface id -1 (no surface) is an id like any other: it matches an entry of 0xFFFFFFFF.
    const uint32_t id = static_cast<uint32_t>(surfaceId);
    // The first match wins, so of two entries for the same surface the later one is never used.
    for (int32_t i = 0; i < count; ++i)
        if (entries[i].surfaceId == id) return &entries[i].friction;
    return nullptr;
}

// The table is emptied first and filled only at the end, so each early return leaves it with no
// overloads rather than with some of them. The entries live in the arena and are not freed here;
// the table must not be used after the arena's memory is gone.
void ReadFrictionOverloads(CWheelFrictionOverloads& table, const oxXMBNode& node, CArena& arena,
                           const char* who) {
    table = CWheelFrictionOverloads{};
    const int32_t items = node.IsArray() ? node.GetArraySize() : 0;
    if (items <= 0) return;
    if (items > CWheelFrictionOverloads::kMaxEntries) {
        ObjectLog().Error("Vehicle %s: %d wheel friction overloads, more than %d: none is used\n", who, items,
                          CWheelFrictionOverloads::kMaxEntries);
        return;
    }
    void* memory = arena.Parent()
                       ? arena.Alloc(static_cast<uint32_t>(items * sizeof(CWheelFrictionOverloads::Entry)))
                       : nullptr;
    if (!memory) {
        ObjectLog().Error("Vehicle %s: no memory for its %d wheel friction overloads: none is used\n", who,
                          items);
        return;
    }
    auto* entries = static_cast<CWheelFrictionOverloads::Entry*>(memory);
    for (int32_t i = 0; i < items; ++i) {
        const oxXMBNode item = node.GetArrayItem(i);
        // Arena memory is raw, so each entry is constructed in place. That also gives it the
        // default friction, which remains when the value read is negative or not finite.
        CWheelFrictionOverloads::Entry& entry = *new (&entries[i]) CWheelFrictionOverloads::Entry{};
        entry.surfaceId = static_cast<uint32_t>(XmbReadInt(item, "overloadedMaterial", 0));
        const float friction = XmbReadFloat(item, "overloadedFriction", 0.7f);
        if (std::isfinite(friction) && friction >= 0) {
            entry.friction = friction;
        } else {
            ObjectLog().Error("Vehicle %s: wheel friction overload %d has no usable friction: it keeps 0.7\n",
                              who, i);
        }
    }
    table.capacity = items;
    table.count = items;
    table.entries = entries;
}

// Needs the data node from Init. The player pointer doubles as the mark of a loaded configuration:
// it is set only when the configuration was read, and while it is set the package is not opened
// again. The friction overloads are read even when the sound fails, as long as there is a bank.
void CVehiclePhysController::InitSound(CResourceBank* bank) {
    ZORVA_ASSERT_MAIN_THREAD();
    frictionOverloads = CWheelFrictionOverloads{};
    const uint64_t id = FirstReferenceOfKind(data_.GetChildByName("VstConfigBankPC"), kCarSoundConfigKind);
    carSoundConfig.who = host ? host->GetVehicleName() : "";
    CPackageEntry entry;
    if (id != 0 && bank && !carSoundConfig.player) {
        if (CResourceBank::OpenPackageEntryById(id, bank, entry)) {
            // Taken only when none is held, so that one release in Detach or the destructor
            // balances it.
            if (IAudioManagerServices* audio = AudioManagerServices(); audio && !carSoundBank)
                carSoundBank = audio->GetSpatialPipeline("SFX_VEHICLE");
            if (ReadCarSoundConfig(entry, id, carSoundConfig)) carSoundConfig.player = &carSoundPlayer;
        } else {
            ObjectLog().Message("Car sound %s: no package 0x%016llx in its bank: the car is silent\n",
                                carSoundConfig.who, static_cast<unsigned long long>(id));
        }
    }
    if (bank) InitFrictionOverloads(bank->Arena());
}

void CVehiclePhysController::InitFrictionOverloads(CArena& arena) {
    frictionOverloads = CWheelFrictionOverloads{};
    // A vehicle whose data refers to no car sound configuration gets no friction overloads either,
    // even if its tuning lists some.
    if (FirstReferenceOfKind(data_.GetChildByName("VstConfigBankPC"), kCarSoundConfigKind) == 0) return;
    ReadFrictionOverloads(frictionOverloads,
                          data_.GetChildByName("Tunning").GetChildByName("WheelsFrictionOverloads"), arena,
                          host ? host->GetVehicleName() : "");
}

// ---- Ground feel -----------------------------------------------------------------------------------------

namespace {

kit::Vector4 Cross3(const kit::Vector4& a, const kit::Vector4& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, 0};
}
float Dot3v(const kit::Vector4& a, const kit::Vector4& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
float Length3(const kit::Vector4& a) {
    return std::sqrt(Dot3v(a, a));
}
// Like the other vector helpers here, this returns w 0, so a caller that builds a transform's
// origin with them has to put the 1 back.
kit::Vector4 Scale(const kit::Vector4& a, float k) {
    return {a.x * k, a.y * k, a.z * k, 0};
}
kit::Vector4 Add(const kit::Vector4& a, const kit::Vector4& b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z, 0};
}
kit::Vector4 Sub(const kit::Vector4& a, const kit::Vector4& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z, 0};
}
// Rounding can push the cosine of two equal unit vectors slightly past 1, such as 1.0000001, for
// which std::acos returns NaN. The ends are therefore answered directly.
float SafeAcos(float c) {
    if (c >= 1) return 0;
    if (c <= -1) return 3.14159265f;
    return std::acos(c);
}
// v turned about the unit axis by angle (Rodrigues).
kit::Vector4 Rotate(const kit::Vector4& v, const kit::Vector4& axis, float angle) {
    const float c = std::cos(angle), s = std::sin(angle);
    const kit::Vector4 k = Cross3(axis, v);
    const float d = Dot3v(axis, v);
    return {v.x * c + k.x * s + axis.x * d * (1 - c), v.y * c + k.y * s + axis.y * d * (1 - c),
            v.z * c + k.z * s + axis.z * d * (1 - c), v.w};
}
// The smallest rotation taking `from` onto `to` applied to the transform's rotation rows.
void RotateRows(kit::Transform& t, const kit::Vector4& from, const kit::Vector4& to) {
    // The cross product gives the axis and the arc cosine the angle: from (0,1,0) to (0,0,1) it is
    // a quarter turn about (1,0,0). Vectors that are nearly parallel or exactly opposite give an
    // axis too short to use, and the transform stays as it is. The origin row is not turned.
    const kit::Vector4 axis = Cross3(from, to);
    const float length = Length3(axis);
    if (length < 0.0001f) return;
    const float lf = Length3(from), lt = Length3(to);
    const float angle = SafeAcos(Dot3v(from, to) / (lf * lt));
    const kit::Vector4 unit = Scale(axis, 1 / length);
    for (int i = 0; i < 3; ++i)
        t.rows[i] = Rotate(t.rows[i], unit, angle);
}
// Row-vector form: the point's coordinates weigh the three axes and the origin is added. The w of
// p is ignored and the result has w 0.
kit::Vector4 ToWorld(const kit::Transform& t, const kit::Vector4& p) {
    return Add(Add(Add(Scale(t.rows[0], p.x), Scale(t.rows[1], p.y)), Scale(t.rows[2], p.z)), t.rows[3]);
}
// The angular velocity that turns the rotation rows of `from` onto those of `to` in time t: the rotation
// A with A from_i = to_i is the sum of to_i from_i^T; its axis and angle give the velocity.
}  // namespace

// Only the rotation rows count, the origins are ignored, and both transforms need unit,
// perpendicular axes. The result is zero when there is next to no turn or no time to make it in.
kit::Vector4 AngularVelocityToTarget(const kit::Transform& from, const kit::Transform& to, float t) {
    float a[3][3] = {};
    for (int i = 0; i < 3; ++i) {
        const float* f = &from.rows[i].x;
        const float* g = &to.rows[i].x;
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                a[r][c] += g[r] * f[c];
    }
    // The trace of a rotation is 1 + 2 cos(angle). A quarter turn has trace 1, which gives a
    // cosine of 0 and so 90 degrees.
    const float angle = SafeAcos((a[0][0] + a[1][1] + a[2][2] - 1) * 0.5f);
    // The differences across the diagonal are the axis times 2 sin(angle), so its length has to be
    // divided out before use. At half a turn the sine is 0 and this axis vanishes, which the
    // branch below covers.
    kit::Vector4 axis{a[2][1] - a[1][2], a[0][2] - a[2][0], a[1][0] - a[0][1], 0};
    const float length = Length3(axis);
    if (angle < 1e-6f || t <= 0) return {};
    if (length < 1e-6f) {
        // Half a turn: the axis is the column of A + I of largest length.
        int best = 0;
        float bestLength = -1;
        kit::Vector4 columns[3];
        for (int c = 0; c < 3; ++c) {
            columns[c] = {a[0][c] + (c == 0), a[1][c] + (c == 1), a[2][c] + (c == 2), 0};
            const float l = Length3(columns[c]);
            if (l > bestLength) bestLength = l, best = c;
        }
        if (bestLength < 1e-6f) return {};
        return Scale(columns[best], angle / (bestLength * t));
    }
    // Dividing by length makes the axis a unit vector and dividing by t turns the angle into a
    // rate: 1.57 radians in 0.5 seconds is 3.14 radians per second.
    return Scale(axis, angle / (length * t));
}
namespace {

// The upward normal of the plane through three points (zero when they lie on a line).
kit::Vector4 UpwardNormal(const kit::Vector4& a, const kit::Vector4& b, const kit::Vector4& c) {
    kit::Vector4 n = Cross3(Sub(b, a), Sub(c, a));
    const float length = Length3(n);
    if (length < 1e-6f) return {};
    n = Scale(n, 1 / length);
    // The flip makes the order of the three points irrelevant, so wheels may be passed in by index
    // without regard to their winding.
    return n.y < 0 ? Scale(n, -1) : n;
}

// The nearest hit of a ray that is not the car's own chassis.
class GroundRayCollector : public kit::RayCollector {
  public:
    explicit GroundRayCollector(const kit::WorldObject* self) : self_(self) {}
    void AddHit(const kit::RayHit& hit) override {
        // The probe starts inside or close to the car, so hits on its own chassis are dropped, and
        // so are hits that name no object.
        if (hit.object == self_ || !hit.object) return;
        // Does not depend on the order in which hits arrive; of two at the same fraction the first
        // is kept.
        if (!found || hit.fraction < nearest.fraction) {
            nearest = hit;
            found = true;
        }
    }
    bool found = false;
    kit::RayHit nearest;

  private:
    const kit::WorldObject* self_;
};

// Shared by the chassis ray and the wheel rays, so both are filtered the same way.
constexpr uint32_t kGroundProbeLayer = 7;

}  // namespace

// The outputs are cleared first, so a false return leaves no old liquid behind. The pointer handed
// out is the surface controller itself, which ApplyLiquidBuoyancy casts back to the same type. A
// ratio that is not finite counts as 0.
bool CVehiclePhysController::GetLiquidOf(const kit::WorldObject& object, void*& liquid,
                                         float& strength) const {
    liquid = nullptr;
    strength = 0;
    oxPhysController* controller = GetPhysControllerOfObject(&object);
    if (!controller || controller->GetType() != kPhysKindLiquid) return false;
    auto* surface = static_cast<oxPhysControllerLiquidSurface*>(controller);
    liquid = surface;
    strength = std::isfinite(surface->penetrationRatio) ? surface->penetrationRatio : 0.0f;
    return true;
}

// The liquid has to be a pointer obtained from GetLiquidOf, since its type is not checked. A null
// liquid or a negative mode applies nothing.
void CVehiclePhysController::ApplyLiquidBuoyancy(void* liquid, const kit::Vector4& position, float factor,
                                                 float size, int32_t mode) {
    if (!liquid || mode < 0) return;
    PhysLiquidApplyBuoyancy(static_cast<oxPhysControllerLiquidSurface*>(liquid),
                            {position.x, position.y, position.z, 1}, factor, size,
                            static_cast<uint32_t>(mode));
}

// Help is given with no wheel or one wheel touching; from the second on the car is left to its
// suspension. The instance is known to exist after a true result, which FeelGround relies on.
bool CVehiclePhysController::IsFeelGroundActive() const {
    if (!safeLanding || !instance_) return false;
    // A wheel on fixed ground has no contact body in the kit: what counts is that it touches something.
    int touching = 0;
    for (int i = 0; i < instance_->wheelCount; ++i)
        if (instance_->wheelsInfo[i].inContact) ++touching;
    return touching < 2;
}

// Turns the probe by at most 180 degrees per second, so at 60 steps a second it moves by up to 3
// degrees a step and does not jump when the velocity changes suddenly. Both directions must have
// unit length. Where they are nearly equal or opposite there is no usable axis and the probe
// stays.
void CVehiclePhysController::TurnProbeDirection(float deltaTime, const kit::Vector4& target) {
    const kit::Vector4 axis = Cross3(probeDirection, target);
    const float length = Length3(axis);
    if (length < 0.0001f) return;
    const float angle = std::min(SafeAcos(Dot3v(probeDirection, target)), 3.14159265f * deltaTime);
    probeDirection = Rotate(probeDirection, Scale(axis, 1 / length), angle);
    probeDirection.w = 0;
}

// The smallest turn is used, so the car's heading changes no more than the slope requires. The
// origin stays where it is.
void CVehiclePhysController::AlignUpAxis(kit::Transform& transform, const kit::Vector4& direction) {
    RotateRows(transform, transform.rows[1], direction);
}

// Casts one ray through each wheel's lowest point along the normal and makes a plane from three of
// the hits. It returns false, with out untouched, when fewer than three wheels find ground or the
// hits lie on a line.
bool CVehiclePhysController::ProbeWheelGround(kit::World& world, const kit::WorldObject* self,
                                              const kit::Transform& L, const kit::Vector4* wheelPoints,
                                              int wheels, const kit::Vector4& normal, float length,
                                              kit::Vector4& out) {
    if (!(length > 0) || !wheelPoints) return false;
    // The three hits nearest to their wheels: the first three fill the slots, a later one takes the first
    // slot that is farther from its wheel.
    kit::Vector4 kept[3];
    float keptDistance[3] = {};
    int count = 0;
    for (int i = 0; i < std::min(wheels, 4); ++i) {
        const kit::Vector4 wheel = ToWorld(L, wheelPoints[i]);
        kit::RayInput ray;
        // The ray is centred on the wheel point: with the default length of 3 it runs from 1.5
        // above to 1.5 below, so it finds ground that is higher or lower than the landing pose
        // assumes.
        ray.from = Add(wheel, Scale(normal, length / 2));
        ray.from.w = 0;
        ray.to = Sub(ray.from, Scale(normal, length));
        ray.to.w = 0;
        ray.filterInfo = kGroundProbeLayer;
        GroundRayCollector hit(self);
        world.CastRay(ray, hit);
        // 0.35 is the cosine of about 69.5 degrees; anything steeper is treated as a wall, not
        // ground.
        if (!hit.found || Dot3v(hit.nearest.normal, {0, 1, 0, 0}) <= 0.35f) continue;
        kit::Vector4 at = Add(ray.from, Scale(Sub(ray.to, ray.from), std::max(0.0f, hit.nearest.fraction)));
        at.w = 0;
        const float distance = Length3(Sub(at, wheel));
        if (count < 3) {
            kept[count] = at;
            keptDistance[count] = distance;
            ++count;
            continue;
        }
        for (int k = 0; k < 3; ++k)
            if (keptDistance[k] > distance) {
                kept[k] = at;
                keptDistance[k] = distance;
                break;
            }
    }
    if (count < 3) return false;
    const kit::Vector4 plane = UpwardNormal(kept[0], kept[1], kept[2]);
    if (Length3(plane) <= 0) return false;
    out = plane;
    return true;
}

// Casts a ray along the fall, builds the pose in which the wheels would meet the ground found, and
// blends the chassis's spin towards the one that reaches this pose in time. Only the angular
// velocity is changed; the path of the fall is not.
void CVehiclePhysController::FeelGround(const kit::StepInfo& step) {
    const float dt = step.deltaTime;
    // Cleared at the start so that each early return reports that no help was given.
    landingHelp = 0;
    kit::Body* chassis = GetChassis();
    const kit::Vector4 down{0, -1, 0, 0};
    // Leaving through here ends the fall: the next step that helps records a new start, and
    // meanwhile the probe swings back to straight down.
    auto stop = [&] {
        fallTimer = 0;
        TurnProbeDirection(dt, down);
    };
    if (!chassis || !IsFeelGroundActive() || !(dt > 0) || chassis->GetLinearVelocity().y >= 0) return stop();
    kit::World* world = chassis->GetWorld();
    if (!world || feelGroundRayLength <= 0) return stop();
    const kit::Transform T = chassis->GetTransform();
    kit::Vector4 V = chassis->GetLinearVelocity();
    V.w = 0;
    const float s = Length3(V);
    // At low speed the direction of the velocity says little about where the car will land, so the
    // probe then aims straight down.
    TurnProbeDirection(dt, s > underThisVelocityCastVertically && s > 0 ? Scale(V, 1 / s) : down);

    kit::RayInput ray;
    ray.from = chassis->GetPosition();
    ray.from.w = 0;
    ray.to = Add(ray.from, Scale(probeDirection, feelGroundRayLength));
    ray.filterInfo = kGroundProbeLayer;
    GroundRayCollector ground(chassis);
    world->CastRay(ray, ground);
    kit::Vector4 normal = ground.nearest.normal;
    normal.w = 0;
    if (!ground.found || Dot3v(normal, {0, 1, 0, 0}) <= 0.35f) return stop();
    // Measured along the probe and not vertically, which matches the speed s used for the time
    // below.
    const float distance = feelGroundRayLength * std::max(0.0f, ground.nearest.fraction);
    const kit::Vector4 hitPoint = Add(ray.from, Scale(probeDirection, distance));

    // A timer of 0 marks the first step of a fall. Spin and height are saved now because the steps
    // that follow alter the spin, and the choice of turning direction needs the original one.
    if (fallTimer == 0) {
        fallStartAngularVelocity = chassis->GetAngularVelocity();
        fallStartHeight = distance;
    }
    fallTimer += dt;

    // The wheels' lowest points at full extension, in chassis space.
    kit::Vector4 wheelPoints[4];
    const int wheels = std::min(instance_->wheelCount, 4);
    for (int i = 0; i < wheels; ++i) {
        const kit::VehicleSuspension::Wheel& w = instance_->vehicleSuspension.wheelParams[i];
        // The lowest point lies one suspension length plus one wheel radius from the hardpoint,
        // along the suspension's direction.
        const float reach = w.length + instance_->vehicleData.wheelParams[i].radius;
        wheelPoints[i] = Add(w.hardpointCs, Scale(w.directionCs, reach));
        wheelPoints[i].w = 1;
    }
    // The landing orientation: up along the ground's normal, the wheels' plane made parallel to the ground,
    // and moved so that wheel 0 stands on it.
    kit::Transform L = T;
    AlignUpAxis(L, normal);
    if (wheels >= 3) {
        // Wheels of different size or mounting give a plane that is not square to the car's up
        // axis, so aligning that axis alone would leave one end higher. This second turn puts the
        // wheels themselves parallel to the ground.
        const kit::Vector4 plane =
            UpwardNormal(ToWorld(L, wheelPoints[0]), ToWorld(L, wheelPoints[1]), ToWorld(L, wheelPoints[2]));
        if (Length3(plane) > 0) RotateRows(L, plane, normal);
        // Taken after the turn, since the wheel has moved with it. The lift is negative when the
        // car has to come down.
        const kit::Vector4 p0 = ToWorld(L, wheelPoints[0]);
        const float lift = Dot3v(Sub(hitPoint, p0), normal);
        // The position is needed only to aim the wheel rays, as the angular velocity depends on
        // the rotation rows alone. That is also why the origin is not corrected again after the
        // last turn below.
        L.rows[3] = Add(L.rows[3], Scale(normal, lift));
        L.rows[3].w = 1;
    }
    // Where the wheels themselves will land: the ground under them, when three or more find it, turns the
    // wheels' plane once more.
    kit::Vector4 underWheels;
    if (wheels >= 3 && ProbeWheelGround(*world, chassis, L, wheelPoints, wheels, normal,
                                        feelGroundRayLengthForWheels, underWheels)) {
        const kit::Vector4 plane =
            UpwardNormal(ToWorld(L, wheelPoints[0]), ToWorld(L, wheelPoints[1]), ToWorld(L, wheelPoints[2]));
        if (Length3(plane) > 0) RotateRows(L, plane, underWheels);
    }

    // The time left until the car is at the height where the correction must be complete: 8.3
    // above the ground at speed 10 with the default 0.3 gives h 8 and t 0.8.
    float h = distance - correctionFullAtThisHeight;
    float t = s > 0 ? h / s : 0;
    // With less than one step left, the rest of the turn is done in this step and h 0 gives full
    // weight. The negated test also catches a t that is NaN, and keeps t above 0.
    if (!(t >= dt)) {
        h = 0;
        t = dt;
    }
    kit::Vector4 omega = AngularVelocityToTarget(T, L, t);
    const float m = Length3(omega);
    const float kTime = smoothStartDuration > 0 ? std::min(1.0f, fallTimer / smoothStartDuration) : 1.0f;
    const float kHeight = 1 - h / feelGroundRayLength;
    // m * t is the angle still to turn. Below about 1.8 degrees the car counts as aligned and the
    // timer restarts, so the next step records its spin and height afresh; kTime was worked out
    // before this and still applies now.
    if (m * t < 0.0314159f) fallTimer = 0;
    const kit::Vector4& w0 = fallStartAngularVelocity;
    const float spin0 = Length3(w0);
    // A car already spinning against the shortest turn is sent the long way round, with its spin.
    // For 2 radians left, the factor (2 - 6.28) / 2 is about -2.14, which means 4.28 radians the
    // other way in the same time. This needs a fast spin, or with the defaults more than 0.5 and a
    // fall begun above 12, and enough height left: a kHeight under 0.9 is an h over 2 with a ray
    // of 20.
    if (m > 0 && Dot3v(w0, omega) < 0 &&
        (spin0 > underThisVelocityIgnoreInertia || (spin0 > 0.4f * underThisVelocityIgnoreInertia &&
                                                    fallStartHeight > safeHeightForEnforcingInertia)) &&
        kHeight < maxRatioForEnforcingInertia)
        omega = Scale(omega, (m * t - 2 * 3.14159265f) / (m * t));
    // Help grows as the ground comes nearer and as the fall lasts: h 8 on a ray of 20 gives 0.6,
    // half of the start duration gives 0.5, and so 0.3 of the wanted spin is mixed with 0.7 of the
    // present one.
    const float k = kHeight * kTime;
    const kit::Vector4 current = chassis->GetAngularVelocity();
    kit::Vector4 blended = Add(Scale(omega, k), Scale(current, 1 - k));
    blended.w = 0;
    chassis->SetAngularVelocity(blended);
    landingHelp = k;
    ++landingHelpSteps;
}

// ---- Stuck detection -----------------------------------------------------------------------------------

namespace {

float Dot3(const kit::Vector4& a, const kit::Vector4& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

}  // namespace

// Starts a new watch at this place. The fifth timer keeps its value, which does not count while
// its bit is clear, because setting a bit zeroes its timer.
void CVehicleStuckState::Arm(const kit::Transform& transform) {
    state = 0;
    for (int i = 0; i < 4; ++i)
        timers[i] = 0;
    reference = transform;
}

// Collects reasons for being stuck as bits, each with a timer, for as long as the car stays near
// the reference. Leaving the reference clears every bit and makes the present place the new
// reference.
void CVehicleStuckState::Update(const Sample& sample, float dt) {
    // Moved 0.2 m off the reference, or turned more than 10 degrees about any axis: a fresh start there.
    const kit::Vector4& p = sample.transform.rows[3];
    const kit::Vector4& r = reference.rows[3];
    const float dx = p.x - r.x, dy = p.y - r.y, dz = p.z - r.z, dw = p.w - r.w;
    bool moved = dx * dx + dy * dy + dz * dz + dw * dw > 0.04f;
    for (int axis = 0; axis < 3 && !moved; ++axis)
        moved = Dot3(sample.transform.rows[axis], reference.rows[axis]) < 0.9848078f;
    if (moved) {
        state = 0;
        reference = sample.transform;
        return;
    }
    // The step that sets a bit starts its timer at 0, so time counts from the next step on. A
    // timer grows only in steps that report its condition; for the throttle bits that means only
    // while the pedal is down.
    auto put = [&](int bit, bool on) {
        const uint32_t mask = 1u << bit;
        if (!on) {
            state &= ~mask;
        } else if (state & mask) {
            timers[bit] += dt;
        } else {
            state |= mask;
            timers[bit] = 0;
        }
    };
    // Squared limits: 0.0001 is a speed of 0.01, and 0.0003046 is a turn of about 1 degree per
    // second.
    const bool moving = Dot3(sample.linearVelocity, sample.linearVelocity) >= 0.0001f ||
                        Dot3(sample.angularVelocity, sample.angularVelocity) >= 0.0003046f;
    // Motion clears the three conditions about how the car lies but not the throttle bits 0 and 1,
    // since wheels spinning in place may well shake the car.
    if (moving) {
        put(2, false);
        put(3, false);
        put(4, false);
    } else {
        const float up = sample.transform.rows[1].y;  // the up axis against world up (0, 1, 0)
        put(2, sample.wheelsWithoutContact >= 3);
        put(3, up < 0);
        // 0.6427877 is the cosine of 50 degrees, so bit 4 means a tilt beyond that. A car on its
        // roof sets bit 3 as well.
        put(4, up < 0.6427877f);
    }
    // Full throttle where it stands: kept until the word clears, whatever the pedal does next.
    if (sample.pedalDifference > 0.95f) put(sample.reversing ? 1 : 0, true);
}

// One condition held for more than a second is enough. With steps of 0.25 the timer reads 0, 0.25,
// 0.5, 0.75, 1.0 and 1.25, so the sixth step in a row is the first to report it.
bool CVehicleStuckState::IsStuck() const {
    for (int bit : {2, 3, 0, 1, 4})
        if ((state & (1u << bit)) && timers[bit] > 1.0f) return true;
    return false;
}

// Turning it on while it is already on does nothing, so repeated calls do not restart the timers.
// Turning it off stops the updates but keeps the last state, so IsStuck on that state still gives
// its last answer.
void CVehiclePhysController::EnableStuckDetection(bool on) {
    if (!on) {
        stuckDetectionEnabled = 0;
        return;
    }
    if (stuckDetectionEnabled) return;
    const kit::Body* chassis = GetChassis();
    stuck.state = 0;
    for (float& timer : stuck.timers)
        timer = 0;
    if (chassis) stuck.reference = chassis->GetTransform();
    stuckDetectionEnabled = 1;
}

void CVehiclePhysController::UpdateStuckState(float deltaTime) {
    const kit::Body* chassis = GetChassis();
    // With nothing to sample the bits are cleared, so an old verdict does not outlive the
    // vehicle's parts.
    if (!instance_ || !chassis || !host) {
        stuck.state = 0;
        return;
    }
    CVehicleStuckState::Sample sample;
    sample.transform = chassis->GetTransform();
    sample.linearVelocity = chassis->GetLinearVelocity();
    sample.angularVelocity = chassis->GetAngularVelocity();
    // A wheel on fixed ground has no contact body in the kit: what counts is that it touches nothing.
    for (int i = 0; i < instance_->wheelCount; ++i)
        if (!instance_->wheelsInfo[i].inContact) ++sample.wheelsWithoutContact;
    sample.pedalDifference = instance_->vehicleDriverInput.pedalDifference;
    sample.reversing = IsVehicleReversing();
    stuck.Update(sample, deltaTime);
}
