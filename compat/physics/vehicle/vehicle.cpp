/*
 * Steps a raycast-style vehicle whose wheels are not bodies: a sphere cast per wheel finds the
 * ground, and all forces reach the single chassis body as impulses. StepVehicle runs the
 * components in a fixed order, from driver input through steering, engine, transmission, brakes,
 * wheel casts, suspension and aerodynamics to friction, damping and tyre marks. They pass results
 * through the output structs and wheelsInfo held by VehicleInstance, so a component reads this
 * step's values from those before it and last step's from those after it. VehicleInstance::Init
 * must succeed before a step does anything, since it checks the components, normalises the chassis
 * axes and builds the wheel spheres.
 */
#include "compat/physics/vehicle/vehicle.h"

#include <algorithm>
#include <cmath>

#include "compat/physics/internal.h"

namespace kit {
namespace {

// Add, Sub and Scale work on x, y and z and return w as 0, so a point built with them needs its w
// set back to 1 by the caller.
Vector4 Add(const Vector4& a, const Vector4& b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z, 0};
}
Vector4 Sub(const Vector4& a, const Vector4& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z, 0};
}
Vector4 Scale(const Vector4& a, float s) {
    return {a.x * s, a.y * s, a.z * s, 0};
}
float Dot(const Vector4& a, const Vector4& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
Vector4 Cross(const Vector4& a, const Vector4& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, 0};
}
float Length(const Vector4& a) {
    return std::sqrt(Dot(a, a));
}
// Returns the fallback for a vector too short to have a direction, and for one whose length is NaN
// or infinite: NaN fails the comparison, infinity fails isfinite. The fallback comes back as
// given, so callers pass a unit vector.
Vector4 Normalized(const Vector4& a, const Vector4& fallback) {
    const float l = Length(a);
    return l > 1e-6f && std::isfinite(l) ? Scale(a, 1.0f / l) : fallback;
}
// A chassis-space direction in world space.
Vector4 Rotate(const Transform& t, const Vector4& v) {
    // Vectors are rows here: rows[0..2] are the world directions of the local x, y and z axes, so
    // a local (0, 0, 1) comes out as rows[2]. The translation in rows[3] is left out.
    return {v.x * t.rows[0].x + v.y * t.rows[1].x + v.z * t.rows[2].x,
            v.x * t.rows[0].y + v.y * t.rows[1].y + v.z * t.rows[2].y,
            v.x * t.rows[0].z + v.y * t.rows[1].z + v.z * t.rows[2].z, 0};
}
// Turns a chassis-space point into world space: rotation first, then the offset in rows[3], with w
// set to 1 to mark a point.
Vector4 Place(const Transform& t, const Vector4& p) {
    Vector4 r = Rotate(t, p);
    r.x += t.rows[3].x;
    r.y += t.rows[3].y;
    r.z += t.rows[3].z;
    r.w = 1;
    return r;
}
// Takes the dot product with each row, where Rotate sums over the rows. For a symmetric matrix
// such as an inverse inertia both give the same result.
Vector4 MulRows(const Vector4 rows[3], const Vector4& v) {
    return {Dot(rows[0], v), Dot(rows[1], v), Dot(rows[2], v), 0};
}

// The row-vector matrix that turns a vector about a unit axis by an angle.
void AxisAngle(const Vector4& k, float angle, Vector4 out[3]) {
    // The axis must be of unit length, or the result scales as well as turns. With k = (0, 1, 0)
    // and a quarter turn, c = 0 and s = 1, so out[2] is (1, 0, 0): local z goes to x.
    const float c = std::cos(angle), s = std::sin(angle), t = 1 - c;
    out[0] = {c + t * k.x * k.x, t * k.x * k.y + s * k.z, t * k.x * k.z - s * k.y, 0};
    out[1] = {t * k.y * k.x - s * k.z, c + t * k.y * k.y, t * k.y * k.z + s * k.x, 0};
    out[2] = {t * k.z * k.x + s * k.y, t * k.z * k.y - s * k.x, c + t * k.z * k.z, 0};
}
// With row vectors the product applies a first and b second. CalcWheelTransform depends on that
// order.
void Mul3(const Vector4 a[3], const Vector4 b[3], Vector4 out[3]) {
    for (int i = 0; i < 3; ++i) {
        const Vector4& r = a[i];
        out[i] = {r.x * b[0].x + r.y * b[1].x + r.z * b[2].x, r.x * b[0].y + r.y * b[1].y + r.z * b[2].y,
                  r.x * b[0].z + r.y * b[1].z + r.z * b[2].z, 0};
    }
}

// The inverse of the mass that a unit impulse along `dir` at `point` meets on a body (0 for none or
// one that does not move).
float InverseMassAlong(const Body* body, const Vector4& point, const Vector4& dir) {
    // A missing or immovable body adds nothing to the sum, so the caller can add up both sides of
    // a contact without special cases.
    if (!body || body->GetInverseMass() <= 0) return 0;
    Vector4 inv[3];
    body->GetInverseInertiaWorld(inv);
    // The arm is zero when the line of the impulse passes through the centre of mass, and only the
    // linear part remains: 0.001 for a body of 1000 kg. Off-centre impulses also turn the body,
    // which raises the value and so lowers the impulse needed for a given velocity change.
    const Vector4 arm = Cross(Sub(point, body->GetCenterOfMassWorld()), dir);
    return body->GetInverseMass() + Dot(arm, MulRows(inv, arm));
}

// Guards the reaction impulses, and tells SolveFriction whether the ground under a wheel falls
// with gravity as the chassis does.
bool Moves(const Body* body) {
    return body && body->GetInverseMass() > 0;
}

}  // namespace

// ---- Data ----------------------------------------------------------------------------------------------

void VehicleData::Init(VehicleInstance& vehicle, Body& chassis) {
    (void)vehicle;
    // The later code treats these three axes as unit vectors, in AxisAngle and in the inertia
    // below, so they are normalised before anything else uses them.
    chassisUp = Normalized(chassisUp, {0, 1, 0, 0});
    chassisForward = Normalized(chassisForward, {0, 0, 1, 0});
    chassisRight = Normalized(chassisRight, {-1, 0, 0, 0});
    for (int8_t& count : numWheelsPerAxle)
        count = 0;
    for (int i = 0; i < numWheels; ++i) {
        // An axle number outside the arrays falls back to axle 0 and is written back, because
        // SolveFriction indexes axleLoad and numWheelsPerAxle with it unchecked.
        const uint8_t axle = wheelParams[i].axle < kMaxVehicleWheels ? wheelParams[i].axle : 0;
        wheelParams[i].axle = axle;
        ++numWheelsPerAxle[axle];
    }
    // The chassis turns as a body of its mass with the unit inertias about its own axes.
    const float m = chassis.GetMass();
    // Each component blends the pitch, yaw and roll values by how far the right, up and forward
    // axes lie along it. With up along y and the others along x and z, inertia.y is just the mass
    // times the yaw value.
    Vector4 inertia;
    inertia.x = m * (std::fabs(chassisRight.x) * chassisUnitInertiaPitch +
                     std::fabs(chassisUp.x) * chassisUnitInertiaYaw +
                     std::fabs(chassisForward.x) * chassisUnitInertiaRoll);
    inertia.y = m * (std::fabs(chassisRight.y) * chassisUnitInertiaPitch +
                     std::fabs(chassisUp.y) * chassisUnitInertiaYaw +
                     std::fabs(chassisForward.y) * chassisUnitInertiaRoll);
    inertia.z = m * (std::fabs(chassisRight.z) * chassisUnitInertiaPitch +
                     std::fabs(chassisUp.z) * chassisUnitInertiaYaw +
                     std::fabs(chassisForward.z) * chassisUnitInertiaRoll);
    // A zero or negative component would not describe a body that can turn, so the chassis then
    // keeps the inertia it already has.
    if (inertia.x > 0 && inertia.y > 0 && inertia.z > 0) chassis.SetInertiaLocal(inertia);
    initialised = true;
}

// ---- Driver input --------------------------------------------------------------------------------------

void VehicleDriverInput::CalcDriverInput(float deltaTime, const VehicleInstance& vehicle,
                                         const VehicleInputStatus& status, FilteredDriverInput& out) {
    // One stick axis feeds both pedals: positive values press the accelerator, negative ones the
    // brake, so before the swap below at most one is non-zero.
    out.acceleratorPedal = std::clamp(status.positionY, 0.0f, 1.0f);
    out.brakePedal = std::clamp(-status.positionY, 0.0f, 1.0f);
    out.steeringWheel = std::clamp(status.positionX, -1.0f, 1.0f);
    out.handbrakeOn = status.handbrakeButtonPressed;
    out.tryingToReverse = CalcTryingToReverse(deltaTime, vehicle, status) ? 1 : 0;
    // In reverse the pedals trade places, so pulling back drives the car backwards and pushing
    // forward brakes it. A positionY of -0.6 gives brake 0.6, which becomes accelerator 0.6. The
    // isReversing read here was set by the transmission in the previous step.
    if (vehicle.isReversing) std::swap(out.acceleratorPedal, out.brakePedal);
}

bool VehicleDriverInput::CalcTryingToReverse(float deltaTime, const VehicleInstance& vehicle,
                                             const VehicleInputStatus& status) {
    (void)deltaTime;
    // Without autoReverse the button alone decides. With it, the two thresholds form a hysteresis:
    // reverse starts below -0.1 at a speed under 1, then lasts until the stick passes 0.1. Letting
    // go of the stick (0) therefore keeps reverse engaged, and small movements around the centre
    // do not toggle it.
    if (!autoReverse) return status.reverseButtonPressed != 0;
    const bool brakeHeld = status.positionY < -0.1f;
    if (vehicle.isReversing) return status.positionY <= 0.1f;
    return brakeHeld && vehicle.GetSpeed() < 1.0f;
}

// ---- Steering ------------------------------------------------------------------------------------------

void VehicleSteering::CalcSteering(float deltaTime, const VehicleInstance& vehicle,
                                   const FilteredDriverInput& input, SteeringOutput& out) {
    (void)deltaTime;
    // The full-angle speed is in metres per second, as the vehicle tuning that sets it gives it: read as
    // km/h, a car's steering is cut to (26.75 / 40)^2 of its angle at 40 km/h, where its tuning gives it all.
    const float speed = vehicle.GetSpeed();
    // Above the full-angle speed the angle falls with the square of the speed: at twice that speed
    // q is 0.5 and a quarter of the angle is left. At or below it the factor stays 1.
    float factor = 1;
    if (speed > maxSpeedFullSteeringAngle && speed > 0) {
        const float q = maxSpeedFullSteeringAngle / speed;
        factor = q * q;
    }
    out.mainSteeringAngle = input.steeringWheel * maxSteeringAngle * factor;
    for (int i = 0; i < kMaxVehicleWheels; ++i)
        out.wheelsSteeringAngle[i] = doesWheelSteer[i] ? out.mainSteeringAngle : 0.0f;
}

// ---- Engine --------------------------------------------------------------------------------------------

void VehicleEngine::CalcEngineInfo(float deltaTime, const VehicleInstance& vehicle,
                                   const FilteredDriverInput& input, const TransmissionOutput& transmission,
                                   EngineOutput& out) {
    (void)deltaTime;
    (void)vehicle;
    // The rpm comes from the transmission output of the previous step, since the engine runs
    // before the transmission. std::clamp requires minRpm not to exceed maxRpm.
    const float rpm = std::clamp(transmission.transmissionRpm, minRpm, maxRpm);
    // The share places the rpm between the limits, 0 at minRpm and 1 at maxRpm, and blends the two
    // resistance factors. With limits of 1000 and 5000, 3000 rpm gives 0.5. Equal limits give 0
    // instead of a division by zero.
    const float share = maxRpm > minRpm ? (rpm - minRpm) / (maxRpm - minRpm) : 0.0f;
    const float resistance =
        (resistanceFactorAtMinRpm + (resistanceFactorAtMaxRpm - resistanceFactorAtMinRpm) * share) *
        maxTorque;
    out.rpm = rpm;
    // The cut-off tests the unclamped wheel-side rpm, so drive torque stops at maxRpm while the
    // resistance stays. With no pedal the result is just the negative resistance, which slows the
    // driven wheels as engine braking.
    out.torque =
        (transmission.transmissionRpm >= maxRpm ? 0.0f : maxTorque * input.acceleratorPedal) - resistance;
}

// ---- Transmission --------------------------------------------------------------------------------------

VehicleTransmission::~VehicleTransmission() {
    KitFree(gearsRatio);
}

// Replaces the ratio table with one of count entries, each set to 1, so the ratios must be filled
// in after this call. The transmission owns the table and its destructor frees it.
bool VehicleTransmission::SetGearCount(int count) {
    if (count < 1) return false;
    auto* table = static_cast<float*>(KitAlloc(sizeof(float) * static_cast<size_t>(count)));
    // The new table is allocated before the old one is freed, so a failure leaves the old ratios
    // and count usable.
    if (!table) return false;
    for (int i = 0; i < count; ++i)
        table[i] = 1;
    KitFree(gearsRatio);
    gearsRatio = table;
    gearCount_ = count;
    return true;
}

void VehicleTransmission::CalcTransmission(float deltaTime, const VehicleInstance& vehicle,
                                           TransmissionOutput& out) {
    // The reverse flag has to be settled first, because the torque and the rpm below both go
    // through GetCurrentRatio, which reads it.
    out.isReversing = IsReversing(vehicle, out) ? 1 : 0;
    out.mainTransmittedTorque = CalcTransmittedTorque(vehicle, out);
    out.transmissionRpm = CalcTransmissionRpm(vehicle, out);
    for (int i = 0; i < vehicle.data->numWheels; ++i)
        if (out.wheelsTransmittedTorque)
            out.wheelsTransmittedTorque[i] = wheelsTorqueRatio[i] * out.mainTransmittedTorque;
    // Shifting comes last because it tests the rpm just computed. The new gear and its clutch
    // delay therefore take effect on torque in the next step.
    UpdateCurrentGear(deltaTime, vehicle, out);
}

float VehicleTransmission::CalcTransmittedTorque(const VehicleInstance& vehicle,
                                                 const TransmissionOutput& out) const {
    // While the clutch is open after a shift the wheels get neither drive nor engine resistance.
    if (out.delayed) return 0;
    return GetCurrentRatio(vehicle, out) * vehicle.engineOutput.torque;
}

float VehicleTransmission::CalcTransmissionRpm(const VehicleInstance& vehicle,
                                               const TransmissionOutput& out) const {
    // Runs the drivetrain backwards, from wheel spin to engine side, with each wheel weighted by
    // its torque ratio, so undriven wheels with ratio 0 do not count. Spin is in radians per
    // second; a wheel at 10 with ratio 0.5 adds about 47.7 to the sum before the gear ratio is
    // applied.
    float sum = 0;
    for (int i = 0; i < vehicle.data->numWheels; ++i)
        sum += vehicle.wheelsInfo[i].spinVelocity * 9.5493f * wheelsTorqueRatio[i];
    return GetCurrentRatio(vehicle, out) * sum;
}

bool VehicleTransmission::IsReversing(const VehicleInstance& vehicle, const TransmissionOutput& out) const {
    // Reverse engages only from gear 0, so a car in a higher gear has to shift down first.
    return vehicle.filteredInput.tryingToReverse && out.currentGear < 1;
}

float VehicleTransmission::GetCurrentRatio(const VehicleInstance& vehicle,
                                           const TransmissionOutput& out) const {
    (void)vehicle;
    // The negative ratio turns engine torque into backward drive. It also makes the rpm positive
    // for wheels spinning backwards, so the rpm limits work the same in both directions.
    if (out.isReversing) return primaryTransmissionRatio * -reverseGearRatio;
    // Clamping keeps the index inside the table, also when gearCount_ is 0. Without a table the
    // gear counts as 1 and only the primary ratio applies.
    const int gear = std::clamp<int>(out.currentGear, 0, std::max(gearCount_ - 1, 0));
    return primaryTransmissionRatio * (gearsRatio ? gearsRatio[gear] : 1.0f);
}

void VehicleTransmission::UpdateCurrentGear(float deltaTime, const VehicleInstance& vehicle,
                                            TransmissionOutput& out) {
    (void)vehicle;
    // The countdown runs in every call, but matters only while delayed is set. Since
    // CalcTransmittedTorque reads the flag before this clears it, even a clutchDelayTime of 0
    // costs one step without torque.
    out.clutchDelayCountdown -= deltaTime;
    if (out.delayed && out.clutchDelayCountdown <= 0) out.delayed = 0;
    // No shift starts in reverse or while the clutch is open, so a shift finishes before the next
    // begins.
    if (out.isReversing || out.delayed) return;
    // Gears move one at a time, within 0 to gearCount_ - 1. If the rpm satisfied both thresholds,
    // the downshift would win.
    if (out.transmissionRpm < downshiftRpm && out.currentGear >= 1) {
        --out.currentGear;
        out.clutchDelayCountdown = clutchDelayTime;
        out.delayed = 1;
    } else if (out.transmissionRpm > upshiftRpm && out.currentGear + 1 < gearCount_) {
        ++out.currentGear;
        out.clutchDelayCountdown = clutchDelayTime;
        out.delayed = 1;
    }
}

// ---- Brake ---------------------------------------------------------------------------------------------

void VehicleBrake::CalcBreakingInfo(float deltaTime, const VehicleInstance& vehicle,
                                    const FilteredDriverInput& input, BrakeOutput& out) {
    (void)deltaTime;
    for (int i = 0; i < vehicle.data->numWheels; ++i) {
        out.wheelsBrakingTorque[i] = input.brakePedal * maxBreakingTorque[i];
        const bool byHandbrake = input.handbrakeOn && isConnectedToHandbrake[i];
        // The test for a pressed pedal keeps a threshold of 0 from locking the wheel when the
        // brake is not touched.
        const bool byPedal = input.brakePedal > 0 && input.brakePedal >= minPedalInputToBlock[i];
        out.wheelsIsBlocked[i] = byHandbrake || byPedal ? 1 : 0;
    }
}

// ---- Suspension ----------------------------------------------------------------------------------------

void VehicleSuspension::CalcSuspension(float deltaTime, const VehicleInstance& vehicle,
                                       SuspensionOutput& out) {
    (void)deltaTime;
    // Strength and damping are tuned per unit of chassis mass, so a heavier chassis gets
    // proportionally stronger springs. With strength 50, a compression of 0.1 and a mass of 1000,
    // the spring part is 5000.
    const float mass = vehicle.GetChassis()->GetMass();
    for (int i = 0; i < vehicle.data->numWheels; ++i) {
        const WheelInfo& w = vehicle.wheelsInfo[i];
        if (!w.inContact) {
            out.wheelsSuspensionForce[i] = 0;
            continue;
        }
        const Wheel& p = wheelParams[i];
        const float compression = p.length - w.currentSuspensionLength;
        // A positive closing speed means the chassis is moving towards the ground. The damping
        // then adds to the spring force; when the suspension extends, the speed is negative and
        // the damping reduces the force.
        const float damping = w.suspensionClosingSpeed > 0 ? p.dampingCompression : p.dampingRelaxation;
        const float force = (p.strength * compression + damping * w.suspensionClosingSpeed) * mass;
        // The suspension can only push. Without the floor, strong relaxation damping would pull
        // the chassis to the ground.
        out.wheelsSuspensionForce[i] = std::max(force, 0.0f);
    }
}

// ---- Aerodynamics --------------------------------------------------------------------------------------

void VehicleAerodynamics::CalcAerodynamics(float deltaTime, const VehicleInstance& vehicle,
                                           AerodynamicsOutput& out) {
    (void)deltaTime;
    const Body* chassis = vehicle.GetChassis();
    const Vector4 v = chassis->GetLinearVelocity();
    const float speed = Length(v);
    const float q = 0.5f * airDensity * frontalArea * speed * speed;
    const Vector4 up = Rotate(chassis->GetTransform(), vehicle.data->chassisUp);
    // Dividing by speed makes v a unit direction, so drag opposes the motion and grows with the
    // square of the speed. At rest there is no direction, and the branch avoids the division by
    // zero.
    Vector4 force = speed > 0 ? Scale(v, -q * dragCoefficient / speed) : Vector4{};
    force = Add(force, Scale(up, q * liftCoefficient));
    // extraGravity is an acceleration in world space, and the mass turns it into a force. It
    // applies at rest too, unlike drag and lift.
    force = Add(force, Scale(extraGravity, chassis->GetMass()));
    out.aerodynamicsForce = force;
    out.aerodynamicsTorque = {};
}

// ---- Wheel collide -------------------------------------------------------------------------------------

void VehicleWheelCollide::CollideWheels(float deltaTime, VehicleInstance& vehicle) {
    (void)deltaTime;
    Body* chassis = vehicle.GetChassis();
    const Transform t = chassis->GetTransform();
    for (int i = 0; i < vehicle.data->numWheels; ++i) {
        WheelInfo& w = vehicle.wheelsInfo[i];
        const VehicleSuspension::Wheel& s = vehicle.suspension->wheelParams[i];
        w.hardPointWs = Place(t, s.hardpointCs);
        // A suspension direction of no usable length falls back to straight down in the chassis's
        // own frame.
        w.suspensionDirectionWs =
            Normalized(Rotate(t, s.directionCs), Scale(Rotate(t, vehicle.data->chassisUp), -1));
        w.rayEndPointWs = Add(w.hardPointWs, Scale(w.suspensionDirectionWs, s.length));
        w.rayEndPointWs.w = 1;
        WheelCastOutput out;
        CastSingleWheel(w, vehicle, out);
        // Without a hit the fraction is 1, so the suspension length below becomes the full length.
        // A hit at 0.75 of a length of 0.4 gives 0.3.
        w.hitFraction = out.hit ? std::clamp(out.hitFraction, 0.0f, 1.0f) : 1.0f;
        w.inContact = out.hit;
        w.contactObject = out.hit ? out.contactObject : nullptr;
        // Only objects of body kind may be cast to Body. For other kinds contactBody stays null,
        // and SolveFriction then treats the ground as immovable.
        w.contactBody =
            out.hit && out.contactObject && out.contactObject->GetKind() == WorldObject::Kind::kBody
                ? static_cast<Body*>(out.contactObject)
                : nullptr;
        w.contactShapeKey = out.contactShapeKey;
        w.currentSuspensionLength = s.length * w.hitFraction;
        // A wheel in the air still gets a contact point and normal, at the end of the cast and
        // pointing back along the suspension, so readers of these fields do not find values from
        // an older contact.
        if (!out.hit) {
            w.suspensionClosingSpeed = 0;
            w.contactPoint = w.rayEndPointWs;
            w.contactNormal = Scale(w.suspensionDirectionWs, -1);
            w.friction = 0;
            continue;
        }
        w.contactPoint = out.contactPoint;
        w.contactNormal = Normalized(out.contactNormal, Scale(w.suspensionDirectionWs, -1));
        Vector4 rel = chassis->GetPointVelocity(w.contactPoint);
        // Subtracting the ground body's velocity keeps a car riding on a moving platform from
        // being damped against the platform's own motion.
        if (w.contactBody) rel = Sub(rel, w.contactBody->GetPointVelocity(w.contactPoint));
        w.suspensionClosingSpeed = -Dot(rel, w.contactNormal);
        w.friction = GetWheelFriction(vehicle, i, out);
    }
}

void VehicleWheelCollide::CastSingleWheel(const WheelInfo& wheel, const VehicleInstance& vehicle,
                                          WheelCastOutput& out) {
    out = WheelCastOutput();
    const Body* chassis = vehicle.GetChassis();
    const World* world = chassis->GetWorld();
    // The wheel's index comes from its address, so the argument must be an element of this
    // vehicle's wheelsInfo, not a copy.
    const int index = static_cast<int>(&wheel - vehicle.wheelsInfo);
    const Shape* shape = vehicle.GetWheelShape(index);
    if (!world || !shape) return;
    ClosestCdPointCollector start;
    ClosestCdPointCollector cast;
    const Transform from =
        Transform::Translation(wheel.hardPointWs.x, wheel.hardPointWs.y, wheel.hardPointWs.z);
    world->LinearCast(*shape, from, wheel.rayEndPointWs, wheelCollisionFilterInfo, &start, cast, chassis);
    // A hit from the cast itself is preferred. A hit found only in the start collector gets
    // fraction 0 below, which CollideWheels turns into a fully compressed suspension.
    const CdPoint* point = cast.HasHit() ? &cast.point : start.HasHit() ? &start.point : nullptr;
    if (!point) return;
    out.hit = true;
    out.contactPoint = point->position;
    out.contactNormal = point->normal;
    out.contactObject = point->object;
    out.contactShapeKey = point->shapeKey;
    out.hitFraction = cast.HasHit() ? point->distance : 0.0f;
}

float VehicleWheelCollide::GetWheelFriction(const VehicleInstance& vehicle, int wheel,
                                            const WheelCastOutput& contact) {
    (void)contact;
    // The ground has no say in the friction here. The value comes from the wheel's tuning, and
    // SolveFriction later caps it with maxFriction when that is positive.
    return vehicle.data->wheelParams[wheel].friction;
}

// ---- Tyre marks ----------------------------------------------------------------------------------------

void VehicleTyreMarks::UpdateTyreMarks(float deltaTime, const VehicleInstance& vehicle) {
    (void)deltaTime;
    for (int i = 0; i < vehicle.data->numWheels; ++i) {
        const WheelInfo& w = vehicle.wheelsInfo[i];
        Point& p = wheelPoints[i];
        // skidEnergyDensity is the share of the wanted tyre impulse that friction could not
        // supply, written by SolveFriction, so this has to run after it. The position is stored
        // for invalid points as well, so readers should check valid.
        p.valid = w.inContact && w.skidEnergyDensity > minTyreMarkStrength;
        p.position = w.contactPoint;
        p.strength = w.skidEnergyDensity;
    }
}

// ---- Velocity damper -----------------------------------------------------------------------------------

void VehicleVelocityDamper::ApplyVelocityDamping(float deltaTime, VehicleInstance& vehicle) {
    Body* chassis = vehicle.GetChassis();
    const Vector4 spin = chassis->GetAngularVelocity();
    // Fast spins, such as those after a crash, take a separate damping value, so they can be tuned
    // without changing normal cornering.
    const float damping = Length(spin) > collisionThreshold ? collisionSpinDamping : normalSpinDamping;
    if (damping <= 0) return;
    // The floor of 0 keeps a large damping times step from reversing the spin. With damping 2 and
    // a step of 0.02 the spin keeps 96 percent.
    chassis->SetAngularVelocity(Scale(spin, std::max(0.0f, 1 - damping * deltaTime)));
}

// ---- Instance ------------------------------------------------------------------------------------------

VehicleInstance::VehicleInstance(Body* chassis) : Action(chassis) {
    // This reference keeps the chassis alive as long as the vehicle, and the destructor gives it
    // back.
    if (chassis) chassis->AddReference();
    // The output struct only points at the torque array, which belongs to this object. ResetState
    // has to preserve the pointer for the same reason.
    transmissionOutput.wheelsTransmittedTorque = wheelsTransmittedTorque;
}

VehicleInstance::~VehicleInstance() {
    for (Shape*& shape : wheelShapes_) {
        if (shape) shape->RemoveReference();
        shape = nullptr;
    }
    if (Body* chassis = GetChassis()) chassis->RemoveReference();
}

// Validates the components, then prepares data, wheel shapes and state. On false from an early
// check nothing has changed. It can be called again, since the old wheel spheres are released
// before being replaced.
bool VehicleInstance::Init() {
    Body* chassis = GetChassis();
    if (!chassis || !data || !driverInput || !steering || !engine || !transmission || !brake || !suspension ||
        !aerodynamics || !wheelCollide || !tyreMarks || !velocityDamper || !deviceStatus)
        return false;
    // The per-wheel arrays are indexed up to numWheels without further checks, so the limit is
    // enforced here, before data->Init uses it.
    if (data->numWheels < 1 || data->numWheels > kMaxVehicleWheels) return false;
    if (transmission->GetGearCount() < 1) return false;
    data->Init(*this, *chassis);
    for (int i = 0; i < data->numWheels; ++i) {
        if (wheelShapes_[i]) wheelShapes_[i]->RemoveReference();
        const float radius = data->wheelParams[i].radius;
        // A radius that is not positive and finite still gets a tiny sphere, so the wheel has a
        // shape to cast. The parameter itself is left as it is.
        wheelShapes_[i] = CreateSphere(radius > 0 && std::isfinite(radius) ? radius : 0.01f);
        if (!wheelShapes_[i]) return false;
    }
    ResetState();
    initialised = true;
    return true;
}

bool VehicleInstance::SetWheelRadius(int wheel, float radius) {
    // Writing the test as !(radius > 0) also rejects NaN, for which every ordered comparison is
    // false.
    if (!data || wheel < 0 || wheel >= data->numWheels || !(radius > 0) || !std::isfinite(radius))
        return false;
    // The new sphere is made before the old one is released, so a failure leaves the wheel
    // unchanged. Shape and parameter change together because the cast uses the sphere, while
    // SolveFriction uses the radius to relate spin to ground speed.
    Shape* sphere = CreateSphere(radius);
    if (!sphere) return false;
    if (wheelShapes_[wheel]) wheelShapes_[wheel]->RemoveReference();
    wheelShapes_[wheel] = sphere;
    data->wheelParams[wheel].radius = radius;
    return true;
}

void VehicleInstance::ResetState() {
    for (WheelInfo& w : wheelsInfo)
        w = WheelInfo();
    filteredInput = FilteredDriverInput();
    // Assigning a fresh TransmissionOutput would lose the pointer to the torque array, so it is
    // saved and put back.
    float* torques = transmissionOutput.wheelsTransmittedTorque;
    transmissionOutput = TransmissionOutput();
    transmissionOutput.wheelsTransmittedTorque = torques;
    for (float& t : wheelsTransmittedTorque)
        t = 0;
    engineOutput = EngineOutput();
    currentGear = 0;
    isReversing = false;
    torque = 0;
    rpm = 0;
}

// This is the length of the whole velocity, so it is never negative, does not tell forward from
// backward and includes sideways and vertical motion.
float VehicleInstance::GetSpeed() const {
    const Body* chassis = GetChassis();
    return chassis ? Length(chassis->GetLinearVelocity()) : 0.0f;
}

Vector4 VehicleInstance::GetForwardWs() const {
    const Body* chassis = GetChassis();
    if (!chassis || !data) return {0, 0, 1, 0};
    return Normalized(Rotate(chassis->GetTransform(), data->chassisForward), {0, 0, 1, 0});
}

void VehicleInstance::ApplyAction(const StepInfo& step) {
    StepVehicle(step);
}

void VehicleInstance::StepVehicle(const StepInfo& step) {
    Body* chassis = GetChassis();
    if (!initialised || !chassis || !chassis->GetWorld() || chassis->IsFixedOrKeyframed()) return;
    const float dt = step.deltaTime;
    // The step must be positive and finite, since SolveFriction divides by it. The negated
    // comparison also catches NaN.
    if (!(dt > 0) || !std::isfinite(dt)) return;
    const int n = data->numWheels;

    // Input is read even for a sleeping chassis, because it decides whether to wake it. It must
    // therefore come before the activity check.
    driverInput->CalcDriverInput(dt, *this, *deviceStatus, filteredInput);
    // A driver at the controls wakes the car; a still car with no input may sleep.
    if (filteredInput.acceleratorPedal > 0 || filteredInput.brakePedal > 0 ||
        filteredInput.steeringWheel != 0)
        chassis->Activate();
    if (!chassis->IsActive()) return;
    steering->CalcSteering(dt, *this, filteredInput, steeringOutput);
    // The engine takes the wheel rpm from last step's transmission output, and the transmission
    // then passes on this step's torque. That one-step lag breaks the loop between the two.
    engine->CalcEngineInfo(dt, *this, filteredInput, transmissionOutput, engineOutput);
    torque = engineOutput.torque;
    rpm = engineOutput.rpm;
    transmission->CalcTransmission(dt, *this, transmissionOutput);
    currentGear = transmissionOutput.currentGear;
    isReversing = transmissionOutput.isReversing != 0;
    brake->CalcBreakingInfo(dt, *this, filteredInput, brakeOutput);
    // The casts fill in contact, suspension length and closing speed, which the suspension needs
    // next.
    wheelCollide->CollideWheels(dt, *this);
    suspension->CalcSuspension(dt, *this, suspensionOutput);
    aerodynamics->CalcAerodynamics(dt, *this, aerodynamicsOutput);
    // Steering angle and suspension force are copied into wheelsInfo because the suspension
    // impulses, SolveFriction and CalcWheelTransform read them there.
    for (int i = 0; i < n; ++i) {
        WheelInfo& w = wheelsInfo[i];
        w.steeringAngle = steeringOutput.wheelsSteeringAngle[i];
        w.suspensionForce = suspensionOutput.wheelsSuspensionForce[i];
    }

    // Suspension: along the contact normal, or along the chassis's up where the normal leans beyond the
    // clipping angle (a wall beside a wheel holds no weight).
    const Transform t = chassis->GetTransform();
    const Vector4 up = Normalized(Rotate(t, data->chassisUp), {0, 1, 0, 0});
    for (int i = 0; i < n; ++i) {
        WheelInfo& w = wheelsInfo[i];
        if (!w.inContact || w.suspensionForce <= 0) continue;
        // The dot product of two unit vectors is the cosine of the angle between them, so a
        // smaller value means a steeper lean. With a limit of 0.5, normals up to 60 degrees from
        // the chassis's up are used as they are.
        const Vector4 dir = Dot(w.contactNormal, up) >= data->normalClippingAngleCos ? w.contactNormal : up;
        const Vector4 impulse = Scale(dir, w.suspensionForce * dt);
        chassis->ApplyPointImpulse(impulse, w.contactPoint);
        // The ground gets the opposite impulse, so a car weighs down a movable body it stands on.
        if (Moves(w.contactBody)) w.contactBody->ApplyPointImpulse(Scale(impulse, -1), w.contactPoint);
    }
    chassis->ApplyLinearImpulse(Scale(aerodynamicsOutput.aerodynamicsForce, dt));
    chassis->ApplyAngularImpulse(Scale(aerodynamicsOutput.aerodynamicsTorque, dt));

    // Friction comes after the suspension and aerodynamic impulses so that it can work against the
    // motion they cause.
    SolveFriction(dt);
    velocityDamper->ApplyVelocityDamping(dt, *this);
    tyreMarks->UpdateTyreMarks(dt, *this);
}

void VehicleInstance::SolveFriction(float dt) {
    Body* chassis = GetChassis();
    const int n = data->numWheels;
    const Transform t = chassis->GetTransform();
    const Vector4 up = Normalized(Rotate(t, data->chassisUp), {0, 1, 0, 0});
    const Vector4 forward = Normalized(Rotate(t, data->chassisForward), {0, 0, 1, 0});
    const Vector4 right = Normalized(Rotate(t, data->chassisRight), {-1, 0, 0, 0});
    const Vector4 gravity = chassis->GetWorld()->GetGravity();
    // Taken once before the loop, so the wheels agree on whether the car is nearly at rest,
    // whatever their own impulses change.
    const bool slow = Length(chassis->GetLinearVelocity()) < data->maxVelocityForPositionalFriction;

    // The equalizer moves each wheel's load towards its axle's mean.
    float axleLoad[kMaxVehicleWheels] = {};
    for (int i = 0; i < n; ++i)
        axleLoad[data->wheelParams[i].axle] += wheelsInfo[i].suspensionForce;
    // At 0 each wheel keeps its own load, at 1 it gets the axle's mean. With loads of 3000 and
    // 1000 and a value of 0.5, the wheels count as 2500 and 1500.
    const float eq = std::clamp(data->frictionEqualizer, 0.0f, 1.0f);

    bool anyContact = false;
    for (int i = 0; i < n; ++i) {
        WheelInfo& w = wheelsInfo[i];
        const VehicleWheelParams& p = data->wheelParams[i];
        const float r = p.radius;
        // The wheel counts as a solid disc, half the mass times the radius squared. A wheel
        // without mass or radius gets an inverse inertia of 0, so torques do not change its spin.
        const float inertia = 0.5f * p.mass * r * r;
        const float invInertia = inertia > 0 ? 1.0f / inertia : 0.0f;
        const bool blocked = brakeOutput.wheelsIsBlocked[i] != 0;

        // Drive and brake torque on the spin; a brake stops it, never turns it back.
        if (blocked) {
            w.spinVelocity = 0;
        } else {
            w.spinVelocity += wheelsTransmittedTorque[i] * dt * invInertia;
            const float braking = brakeOutput.wheelsBrakingTorque[i] * dt * invInertia;
            // If the brake could remove more spin than is left, the wheel stops: a spin of 5 with
            // braking of 8 gives 0, not -3.
            if (std::fabs(w.spinVelocity) <= braking)
                w.spinVelocity = 0;
            else
                w.spinVelocity -= std::copysign(braking, w.spinVelocity);
        }

        // A wheel in the air keeps turning under drive and brake, but gives up its slip, skid and
        // hold point, so a later landing takes a new hold point.
        if (!w.inContact) {
            w.forwardSlipVelocity = w.sideSlipVelocity = 0;
            w.skidEnergyDensity = 0;
            w.holding = false;
            w.spinAngle += w.spinVelocity * dt;
            continue;
        }
        anyContact = true;
        const Vector4 n0 = w.contactNormal;
        const Vector4 wheelForward =
            Add(Scale(forward, std::cos(w.steeringAngle)), Scale(right, std::sin(w.steeringAngle)));
        // The steered direction is flattened into the contact plane so that friction has no part
        // along the normal, which belongs to the suspension.
        const Vector4 fwd = Normalized(Sub(wheelForward, Scale(n0, Dot(n0, wheelForward))), forward);
        // Which way side points does not matter, since the impulse is computed along the same
        // vector and a flipped sign cancels out.
        const Vector4 side = Normalized(Cross(n0, fwd), right);
        const Vector4& point = w.contactPoint;

        // The relative velocity at the contact, with the pull the world's gravity will add in this step
        // to a car on ground that does not fall with it.
        Vector4 rel = chassis->GetPointVelocity(point);
        if (w.contactBody) rel = Sub(rel, w.contactBody->GetPointVelocity(point));
        if (!Moves(w.contactBody)) rel = Add(rel, Scale(gravity, dt));

        // A blocked wheel of a car nearly at rest holds its place on the ground.
        Vector4 drift;
        if (blocked && slow) {
            if (!w.holding) {
                w.holdPoint = point;
                w.holding = true;
            }
            // A fifth of the distance from the hold point is asked back per step, expressed as a
            // velocity. At a step of 0.02, a drift of 0.01 adds 0.1. This stops a parked car from
            // creeping down a slope, which velocity friction alone would allow.
            drift = Scale(Sub(point, w.holdPoint), 0.2f / dt);
        } else {
            w.holding = false;
        }

        const Body* other = w.contactBody;
        // Both bodies give way at the contact, so their inverse masses add up. Wheels are solved
        // one after another, and each starts from the velocities left by the earlier ones.
        const float kSide = InverseMassAlong(chassis, point, side) + InverseMassAlong(other, point, side);
        const float kFwd = InverseMassAlong(chassis, point, fwd) + InverseMassAlong(other, point, fwd);
        const float vSide = Dot(rel, side) + Dot(drift, side);
        const float vFwd = Dot(rel, fwd) + Dot(drift, fwd);
        // Slip is the ground speed along the wheel minus the speed of its tread; a wheel rolling
        // freely has none. It is negative when the wheel spins too fast, and the impulse then
        // drives the car forward.
        const float slip = vFwd - w.spinVelocity * r;
        float sideImpulse = kSide > 0 ? -vSide / kSide : 0.0f;
        // A free wheel gives way through its spin as well, so less impulse is needed to end the
        // slip. A blocked wheel cannot turn, and the car's motion alone must absorb it.
        const float kRoll = kFwd + (blocked ? 0.0f : r * r * invInertia);
        float fwdImpulse = kRoll > 0 ? -slip / kRoll : 0.0f;

        // The friction circle on the load the equalizer gives the wheel.
        const int axleCount = std::max<int>(data->numWheelsPerAxle[p.axle], 1);
        const float load =
            (1 - eq) * w.suspensionForce + eq * axleLoad[p.axle] / static_cast<float>(axleCount);
        const float mu = std::min(std::max(w.friction, 0.0f), p.maxFriction > 0 ? p.maxFriction : w.friction);
        // Friction times load is a force, and dt turns it into an impulse comparable with those
        // above.
        const float limit = mu * std::max(load, 0.0f) * dt;
        const float total = std::sqrt(sideImpulse * sideImpulse + fwdImpulse * fwdImpulse);
        w.skidEnergyDensity = 0;
        if (total > limit) {
            // Both parts shrink by one factor, which keeps the direction while sharing the grip
            // between cornering and driving. With a limit of 300, impulses of 300 and 400 total
            // 500, so k is 0.6, they become 180 and 240, and the skid value is 0.4.
            const float k = total > 0 ? limit / total : 0.0f;
            sideImpulse *= k;
            fwdImpulse *= k;
            w.skidEnergyDensity = total > 0 ? 1 - k : 0.0f;
        }
        w.forwardSlipVelocity = slip;
        w.sideSlipVelocity = vSide;
        // The reaction to the forward impulse changes the wheel's spin: pushing the car forward
        // slows the wheel, braking the car speeds it up. It uses the impulse after the limit, so a
        // wheel without enough grip keeps its slip.
        if (!blocked) w.spinVelocity -= fwdImpulse * r * invInertia;
        w.spinAngle += w.spinVelocity * dt;

        // The impulse reaches the chassis with its turning scaled by the torque factors of each axis.
        const Vector4 impulse = Add(Scale(side, sideImpulse), Scale(fwd, fwdImpulse));
        const Vector4 angular = Cross(Sub(point, chassis->GetCenterOfMassWorld()), impulse);
        // The turning part is split along the chassis axes so that each can be weakened
        // separately, for example roll to keep the car from tipping over in bends. With all
        // factors 1 and perpendicular axes, the result equals a plain impulse at the point.
        const Vector4 scaled = Add(Add(Scale(up, Dot(angular, up) * data->torqueYawFactor),
                                       Scale(forward, Dot(angular, forward) * data->torqueRollFactor)),
                                   Scale(right, Dot(angular, right) * data->torquePitchFactor));
        chassis->ApplyLinearImpulse(impulse);
        chassis->ApplyAngularImpulse(scaled);
        if (Moves(w.contactBody)) w.contactBody->ApplyPointImpulse(Scale(impulse, -1), point);
    }

    // The extra torque turns the chassis into the steering (its sign set by the caller per direction).
    if (anyContact && data->extraTorqueFactor != 0 && filteredInput.steeringWheel != 0) {
        const Vector4 moments = chassis->GetInertiaLocal();
        // Scaling by the yaw inertia makes extraTorqueFactor an angular acceleration at full
        // steering, so the same value turns light and heavy cars alike.
        const float yawInertia = std::fabs(data->chassisUp.x) * moments.x +
                                 std::fabs(data->chassisUp.y) * moments.y +
                                 std::fabs(data->chassisUp.z) * moments.z;
        chassis->ApplyAngularImpulse(
            Scale(up, -data->extraTorqueFactor * filteredInput.steeringWheel * yawInertia * dt));
    }
}

// Builds a wheel's world transform for display or queries from the current chassis pose, not from
// the points stored by the last cast, so the wheel stays attached after the chassis has moved. An
// invalid wheel or an incomplete vehicle gets a default transform.
void VehicleInstance::CalcWheelTransform(int wheel, Transform& out) const {
    out = Transform();
    const Body* chassis = GetChassis();
    if (!chassis || !data || !suspension || wheel < 0 || wheel >= data->numWheels) return;
    const WheelInfo& w = wheelsInfo[wheel];
    const Transform t = chassis->GetTransform();
    const VehicleSuspension::Wheel& s = suspension->wheelParams[wheel];
    const Vector4 hard = Place(t, s.hardpointCs);
    const Vector4 dir = Normalized(Rotate(t, s.directionCs), {0, -1, 0, 0});
    const float length = w.inContact ? w.currentSuspensionLength : s.length;
    Vector4 steer[3], spin[3], local[3], chassisRows[3], rows[3];
    // The negative angles match SolveFriction: positive steering turns the wheel towards
    // chassisRight, and positive spin rolls its top forward. The axes must be of unit length,
    // which VehicleData::Init ensures.
    AxisAngle(data->chassisUp, -w.steeringAngle, steer);
    AxisAngle(data->chassisRight, -w.spinAngle, spin);
    // Spin is applied first, about the unsteered axle, then steering, then the chassis rotation.
    // In the other order a steered wheel would wobble instead of rolling about its own axle.
    Mul3(spin, steer, local);
    for (int i = 0; i < 3; ++i)
        chassisRows[i] = t.rows[i];
    Mul3(local, chassisRows, rows);
    for (int i = 0; i < 3; ++i)
        out.rows[i] = rows[i];
    const Vector4 centre = Add(hard, Scale(dir, length));
    out.rows[3] = {centre.x, centre.y, centre.z, 1};
}

}  // namespace kit
