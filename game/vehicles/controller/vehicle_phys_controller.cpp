#include "game/vehicles/controller/vehicle_phys_controller.h"

#include <cmath>

#include "engine/platform/contract.h"
#include "engine/platform/oxlib.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/objects/registry/object_host.h"

namespace {

// Row-vector 4x4 product a x b, and the inverse of a rigid transform.
kit::Transform Multiply(const kit::Transform& a, const kit::Transform& b) {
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

kit::Transform InverseRigid(const kit::Transform& t) {
    kit::Transform out;
    for (int i = 0; i < 3; ++i) {
        // Row i of the inverse rotation is column i of the rotation.
        out.rows[i].x = (&t.rows[0].x)[i];
        out.rows[i].y = (&t.rows[1].x)[i];
        out.rows[i].z = (&t.rows[2].x)[i];
        out.rows[i].w = 0;
    }
    const kit::Vector4& p = t.rows[3];
    out.rows[3] = {-(p.x * out.rows[0].x + p.y * out.rows[1].x + p.z * out.rows[2].x),
                   -(p.x * out.rows[0].y + p.y * out.rows[1].y + p.z * out.rows[2].y),
                   -(p.x * out.rows[0].z + p.y * out.rows[1].z + p.z * out.rows[2].z), 1};
    return out;
}

void Store(const kit::Transform& t, float out[16]) {
    for (int i = 0; i < 4; ++i) {
        out[i * 4 + 0] = t.rows[i].x;
        out[i * 4 + 1] = t.rows[i].y;
        out[i * 4 + 2] = t.rows[i].z;
        out[i * 4 + 3] = t.rows[i].w;
    }
}

}  // namespace

CVehiclePhysController::CVehiclePhysController(CVehicleControllerHost* vehicleHost) : host(vehicleHost) {}

CVehiclePhysController::~CVehiclePhysController() {
    if (instance_) {
        if (actionWorld_) actionWorld_->RemoveAction(instance_);
        instance_->RemoveReference();
        instance_ = nullptr;
    }
}

void CVehiclePhysController::Init(const oxXMBNode& data) {
    ZORVA_ASSERT_MAIN_THREAD();
    data_ = data;
    const oxXMBNode chassis = data.GetChildByName("Chassis");
    const oxXMBNode com = chassis.GetChildByName("CenterOfMass");
    centerOfMass = {XmbReadFloat(com, "fX", 0.0f), XmbReadFloat(com, "fY", -0.5f),
                    XmbReadFloat(com, "fZ", 0.0f), 0};
    const oxXMBNode tunning = data.GetChildByName("Tunning");
    gripToSceneForced = XmbReadInt(tunning, "ForceGripToSceneDefault", 0);
    verticalSpeedClamping = XmbReadFloat(data, "fVerticalSpeedClamping", 300.0f);
    steerScale = XmbReadFloat(tunning, "fControlsStearScale", 1.0f);
}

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

bool CVehiclePhysController::CreateVehicleInstance() {
    kit::Body* chassis = GetChassis();
    if (!chassis) {
        ObjectLog().Error("Vehicle %s: no chassis body: it is not simulated\n",
                          host ? host->GetVehicleName() : "");
        return false;
    }
    if (instance_) return true;
    instance_ = new CVehicleInstance(chassis, this, data_);
    if (!instance_->ReadTuning() || !instance_->Init()) {
        ObjectLog().Error("Vehicle %s: its vehicle instance cannot be made: it is not simulated\n",
                          host ? host->GetVehicleName() : "");
        instance_->RemoveReference();
        instance_ = nullptr;
        return false;
    }
    inertia = chassis->GetInertiaLocal();
    if (chassis->GetWorld()) {
        actionWorld_ = chassis->GetWorld();
        actionWorld_->AddAction(instance_);
    }
    return true;
}

bool CVehiclePhysController::SetUpVehicle() {
    ZORVA_ASSERT_MAIN_THREAD();
    ReadMassAndInertia();
    return CreateVehicleInstance();
}

void CVehiclePhysController::Update(uint32_t phase, const oxPhysStepInfo& step, uint32_t extra) {
    CEntityPhysController::Update(phase, step, extra);
    kit::Body* chassis = GetChassis();
    if (phase == 0) {
        if (chassis) {
            kit::Vector4 v = chassis->GetLinearVelocity();
            if (v.y < -verticalSpeedClamping) {
                v.y = -verticalSpeedClamping;
                chassis->SetLinearVelocity(v);
                chassis->Activate();
            }
        }
        brakingForward = brake > 0 && !IsVehicleReversing() ? 1 : 0;
        if (instance_) instance_->inputStatus.SetInput(steerScale * steering, accelerator, brake, handbrake);
    } else if (phase == 1 && instance_ && chassis && instance_->wheelCount == 4) {
        if (stuckDetectionEnabled) UpdateStuckState(step.stepTime);
        const kit::Transform inverse = InverseRigid(chassis->GetTransform());
        for (int i = 0; i < 4; ++i) {
            kit::Transform world;
            instance_->CalcWheelTransform(i, world);
            Store(world, instance_->wheelStates[i].worldMatrix);
            Store(Multiply(world, inverse), instance_->wheelStates[i].localMatrix);
        }
    }
}

void CVehiclePhysController::AddToWorld(kit::World* world) {
    CEntityPhysController::AddToWorld(world);
    if (!instance_ || !world || actionWorld_ == world) return;
    if (actionWorld_) actionWorld_->RemoveAction(instance_);
    actionWorld_ = world->AddAction(instance_) ? world : nullptr;
}

void CVehiclePhysController::RemoveFromWorld(kit::World* world) {
    if (instance_ && actionWorld_ && (actionWorld_ == world || !world)) {
        actionWorld_->RemoveAction(instance_);
        actionWorld_ = nullptr;
    }
    CEntityPhysController::RemoveFromWorld(world);
}

void CVehiclePhysController::Deactivate() {
    CEntityPhysController::Deactivate();
}

void CVehiclePhysController::Detach() {
    if (instance_) {
        if (actionWorld_) actionWorld_->RemoveAction(instance_);
        actionWorld_ = nullptr;
        instance_->RemoveReference();
        instance_ = nullptr;
    }
    CEntityPhysController::Detach();
}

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

// Stand-in: no ground feel or safe landing yet, until CVehiclePhysController::TurnProbeDirection.
void CVehiclePhysController::FeelGround(const kit::StepInfo& step) {
    (void)step;
}

// ---- Stuck detection -----------------------------------------------------------------------------------

namespace {

float Dot3(const kit::Vector4& a, const kit::Vector4& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

}  // namespace

void CVehicleStuckState::Arm(const kit::Transform& transform) {
    state = 0;
    for (int i = 0; i < 4; ++i)
        timers[i] = 0;
    reference = transform;
}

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
    const bool moving = Dot3(sample.linearVelocity, sample.linearVelocity) >= 0.0001f ||
                        Dot3(sample.angularVelocity, sample.angularVelocity) >= 0.0003046f;
    if (moving) {
        put(2, false);
        put(3, false);
        put(4, false);
    } else {
        const float up = sample.transform.rows[1].y;  // the up axis against world up (0, 1, 0)
        put(2, sample.wheelsWithoutContact >= 3);
        put(3, up < 0);
        put(4, up < 0.6427877f);
    }
    // Full throttle where it stands: kept until the word clears, whatever the pedal does next.
    if (sample.pedalDifference > 0.95f) put(sample.reversing ? 1 : 0, true);
}

bool CVehicleStuckState::IsStuck() const {
    for (int bit : {2, 3, 0, 1, 4})
        if ((state & (1u << bit)) && timers[bit] > 1.0f) return true;
    return false;
}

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
