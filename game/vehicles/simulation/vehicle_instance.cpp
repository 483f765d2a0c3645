/*
 * Simulates a four-wheeled car on the kit's vehicle classes, supplying its own input filter,
 * engine, gearbox and wheel casts. The constructor hangs these components on the kit's pointers,
 * and ReadTuning then fills them from the tuning node; it has to return true before the car is
 * stepped, since the gear table is built there. Each physics step enters at ApplyAction, which
 * runs two half steps and trims wheel spin and handling factors after each. The components share
 * the instance's state: the gearbox and the wheel friction both read topSpeed and the current
 * speed, and the engine's maximum RPM limits the spin. The owner answers questions about the
 * surroundings, such as surfaces, liquids and suspension points, and several places cope with
 * having no owner.
 */
#include "game/vehicles/simulation/vehicle_instance.h"

#include <algorithm>
#include <cmath>

#include "engine/platform/oxlib.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/objects/registry/object_host.h"

namespace {

// Threshold for the cosine between velocity and forward axis in CalcTryingToReverse; a cosine
// below it, zero included, counts as not moving forwards.
constexpr float kEpsilon = 1.19209e-07f;

// Uses x, y and z only, so whatever a vector carries in w does not change its length.
float Len(const kit::Vector4& v) {
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

// An unchecked downcast: the components here work only on a vehicle that really is a
// CVehicleInstance, and must not be attached to a plain kit vehicle.
const CVehicleInstance& Game(const kit::VehicleInstance& vehicle) {
    return static_cast<const CVehicleInstance&>(vehicle);
}

// A flag that is set only when the stored value is exactly 1.
uint8_t TrueWhenOne(const oxXMBNode& node, const char* key, int32_t fallback) {
    return XmbReadInt(node, key, fallback) == 1 ? 1 : 0;
}

}  // namespace

// Turns km/h into m/s, divides by the radius for rad/s, then converts to turns per minute. For 110
// km/h and a radius of 0.4 that is 30.56 m/s, 76.4 rad/s and about 729 RPM. The radius is a
// divisor, so the caller has to pass a positive one, as ReadTuning makes sure of.
float WheelRpmAtTopSpeed(float topSpeedKmh, float radius) {
    return topSpeedKmh * 0.277778f / radius * 60.0f * 0.159155f;
}

// ---- Owner defaults ------------------------------------------------------------------------------------

float CVehicleInstanceOwner::GetSurfaceFriction(int32_t surfaceId) const {
    (void)surfaceId;
    // Neutral grip: GetWheelFriction then returns the tyre part alone.
    return 1.0f;
}

// By default nothing is a liquid. CWheelCastCollector::AddPoint relies on this answer to drop
// phantoms, so an owner that does not override it has wheels that ignore every phantom. The
// outputs are cleared even though the answer is false.
bool CVehicleInstanceOwner::GetLiquidOf(const kit::WorldObject& object, void*& liquid,
                                        float& strength) const {
    (void)object;
    liquid = nullptr;
    strength = 0;
    return false;
}

// -1 means no known surface; GetWheelFriction passes the same value when a contact has no object,
// so GetSurfaceFriction has to accept it.
int32_t CVehicleInstanceOwner::GetSurfaceId(const kit::WorldObject& object, uint32_t shapeKey) const {
    (void)object, (void)shapeKey;
    return -1;
}

// ---- Data ----------------------------------------------------------------------------------------------

void CVehicleData::Init(kit::VehicleInstance& vehicle, kit::Body& chassis) {
    kit::VehicleData::Init(vehicle, chassis);
}

// ---- Driver input --------------------------------------------------------------------------------------

void CVehicleDriverInput::CalcDriverInput(float deltaTime, const kit::VehicleInstance& vehicle,
                                          const kit::VehicleInputStatus& status,
                                          kit::FilteredDriverInput& out) {
    // Unchecked cast: the status handed in must be the game's own type, which the constructor
    // installs as deviceStatus.
    const auto& input = static_cast<const CVehicleInputStatus&>(status);
    const float s = input.steering;
    const float p = previousSteering;
    // Steering across the centre uses backwardLatency, any other move directLatency. Latency is
    // the share of the gap left after one call, so 0 follows the stick at once and 1 would never
    // move. With p = 0.5, s = -1 and a latency of 0.6 the wheel goes to 0.5 - 1.5 * 0.4 = -0.1.
    // The share is per call and not scaled by deltaTime, so changing the number of calls per
    // second changes the feel.
    const float latency = (s > 0 && p < 0) || (s < 0 && p > 0) ? backwardLatency : directLatency;
    out.steeringWheel = p + (s - p) * (1 - latency);
    previousSteering = out.steeringWheel;

    // While reversing the brake drives backwards and the accelerator brakes.
    if (vehicle.isReversing) {
        out.acceleratorPedal = input.brake;
        out.brakePedal = input.accelerator;
    } else {
        out.acceleratorPedal = input.accelerator;
        out.brakePedal = input.brake;
    }
    out.handbrakeOn = input.handbrake;
    // This gets the raw status, not the pedals swapped above: the reverse logic has to see the
    // real brake even while the brake acts as the accelerator.
    out.tryingToReverse = CalcTryingToReverse(deltaTime, vehicle, status) ? 1 : 0;
    // The old value is kept before the new one replaces it, so both can be compared. The
    // difference is a running average of the swapped pedals, taking 5% of the new reading per
    // call: full accelerator from rest gives 0.05, then 0.0975.
    previousPedalDifference = pedalDifference;
    pedalDifference = (out.acceleratorPedal - out.brakePedal) * 0.05f + pedalDifference * 0.95f;
}

// Decides whether the driver wants to go backwards. Without autoReverse the button alone decides
// and the timer and brake history stay untouched. Otherwise the brake doubles as the reverse
// pedal, and the answer depends on speed, on how long the car has stood and on whether the brake
// was newly pressed.
bool CVehicleDriverInput::CalcTryingToReverse(float deltaTime, const kit::VehicleInstance& vehicle,
                                              const kit::VehicleInputStatus& status) {
    const auto& input = static_cast<const CVehicleInputStatus&>(status);
    if (!autoReverse) return input.reverseButtonPressed != 0;
    const CVehicleInstanceOwner* owner = Game(vehicle).GetOwner();
    // Without an owner, moving starts at a speed of 1 and the wait at standstill is 0.2 seconds.
    const float vMin = owner ? owner->GetMinSpeedToConsiderMoving() : 1.0f;
    const float tBrake = owner ? owner->GetTimeToBrakeAtStopBeforeReverse() : 0.2f;
    const kit::Body* chassis = vehicle.GetChassis();
    const kit::Vector4 velocity = chassis ? chassis->GetLinearVelocity() : kit::Vector4{};
    const float v = Len(velocity);

    bool stopped = false;
    if (v < vMin) {
        // The timer counts time spent below the moving speed whether or not the brake is down, so
        // after a long stop a press of the brake reverses at once. Any call at or above that speed
        // starts it again from zero.
        reverseTimer += deltaTime;
        stopped = true;
    } else {
        reverseTimer = 0;
    }
    // The last state has to be saved before the new one is read; the fresh press test at the end
    // compares the two.
    brakeWasPressed = brakeIsPressed;
    brakeIsPressed = input.brake > 0.1f ? 1 : 0;
    const bool accelNow = input.accelerator > 0.1f;

    // The speed test also protects the division by v below. A missing chassis gives zero velocity
    // and skips this test.
    if (brakeIsPressed && v > vMin && chassis) {
        const kit::Vector4 forward = vehicle.GetForwardWs();
        const float along = (forward.x * velocity.x + forward.y * velocity.y + forward.z * velocity.z) / v;
        if (along < kEpsilon) return true;  // already rolling backwards
    }
    // Already in reverse: near standstill it lasts while the brake is held, and when rolling
    // faster until the accelerator is pressed, so letting go of both pedals does not leave reverse
    // by itself.
    if (vehicle.isReversing) return v <= vMin ? brakeIsPressed != 0 : !accelNow;
    // Two ways in from standstill: the brake held until the timer passes tBrake, or a new press
    // while stopped. A driver who brakes to a halt and keeps holding waits 0.2 seconds by default;
    // one who releases and presses again does not wait.
    return (reverseTimer > tBrake && brakeIsPressed) || (stopped && brakeIsPressed && !brakeWasPressed);
}

// ---- Engine --------------------------------------------------------------------------------------------

void CVehicleEngine::CalcEngineInfo(float deltaTime, const kit::VehicleInstance& vehicle,
                                    const kit::FilteredDriverInput& input,
                                    const kit::TransmissionOutput& transmission, kit::EngineOutput& out) {
    (void)deltaTime;
    const CVehicleInstanceOwner* owner = Game(vehicle).GetOwner();
    // Without an owner the engine cannot drive: it still turns and resists but gives no torque.
    Evaluate(transmission.transmissionRpm, input.acceleratorPedal, owner && owner->CanEngineDrive(), out);
}

// Works out the engine's RPM and net torque from the gearbox RPM and the pedal. Torque is a curve
// with its peak, maxTorque, at optRpm, and resistance runs in straight lines between its three
// tuned factors. It changes no member, so it can be called for trial values.
void CVehicleEngine::Evaluate(float transmissionRpm, float accelerator, bool canDrive,
                              kit::EngineOutput& out) const {
    const float T = maxTorque;
    float rpm = transmissionRpm;
    if (rpm < minRpm) {
        // The clutch slips and holds the engine above its minimum.
        const float slip = clutchSlipRpm * accelerator;
        const float half = minRpm * 0.5f;
        rpm = rpm < half ? minRpm + slip : minRpm + (rpm - half) * slip / half;
    }
    float resistance, torque;
    if (rpm < optRpm) {
        // k * x runs from 1 at minRpm to 0 at optRpm. With the default tuning, halfway at 3225
        // RPM, the torque is (-0.2 * 0.25 + 1) * 450 = 427.5, against 360 at minRpm and 450 at
        // optRpm. With the pedal at zero or above, the RPM here is at least minRpm, so this branch
        // needs minRpm below optRpm and the divisor cannot be zero.
        const float k = 1.0f / (minRpm - optRpm);
        const float x = rpm - optRpm;
        resistance =
            ((resistanceFactorAtMinRpm - resistanceFactorAtOptRpm) * k * x + resistanceFactorAtOptRpm) * T;
        torque = ((torqueFactorAtMinRpm - 1) * k * k * x * x + 1) * T;
        if (transmissionRpm < minRpm) resistance = transmissionRpm / minRpm;
    } else if (rpm < maxRpm) {
        // The same curve mirrored: k * x is 0 at optRpm and 1 at maxRpm. Being in this branch
        // means optRpm is below maxRpm, so the division holds.
        const float k = 1.0f / (maxRpm - optRpm);
        const float x = rpm - optRpm;
        resistance =
            ((resistanceFactorAtMaxRpm - resistanceFactorAtOptRpm) * k * x + resistanceFactorAtOptRpm) * T;
        torque = ((torqueFactorAtMaxRpm - 1) * k * k * x * x + 1) * T;
    } else {
        // At the limit the drive torque is cut and only resistance remains, which slows the engine
        // again.
        rpm = maxRpm;
        resistance = resistanceFactorAtMaxRpm * T;
        torque = 0;
    }
    if (!canDrive) torque = 0;
    out.rpm = rpm;
    // The pedal scales only the drive torque. With the pedal up the result is minus the
    // resistance, which is the engine braking.
    out.torque = torque * accelerator - resistance;
}

// ---- Transmission --------------------------------------------------------------------------------------

bool CVehicleTransmission::SetupGears(float primaryRatio) {
    // Spaces the gears geometrically from firstGearRatio down to 1 in the last gear. Six gears
    // from 2.0 give about 2, 1.74, 1.52, 1.32, 1.15 and 1. A single gear keeps the first ratio,
    // and the test on n - 1 avoids dividing by zero.
    const int n = std::max(numberOfGears, 1);
    // Makes room for the table before anything is written to it; on failure the shift points and
    // ratios stay as they were.
    if (!SetGearCount(n)) return false;
    const float r1 = firstGearRatio;
    const float step = n - 1 != 0 ? std::pow(r1, 1.0f / static_cast<float>(n - 1)) : 1.0f;
    const float q = 1.0f / step;
    for (int i = 0; i < n; ++i)
        gearsRatio[i] = r1 * std::pow(q, static_cast<float>(i));
    // The wider the gap between gears, the lower the downshift point, but never below a third or
    // so of the upshift point. With q = 0.871 and 7000 RPM it is 7000 * (1 - 4 * 0.129), about
    // 3375, above the floor of 2310.
    downshiftRpm = std::max(shiftUpRpm * (1 - 4 * (1 - q)), 0.33f * shiftUpRpm);
    upshiftRpm = shiftUpRpm;
    reverseGearRatio = tunedReverseGearRatio;
    primaryTransmissionRatio = primaryRatio;
    return true;
}

void CVehicleTransmission::CalcTransmission(float deltaTime, const kit::VehicleInstance& vehicle,
                                            kit::TransmissionOutput& out) {
    // Has to come first: the torque and RPM below take their ratio from GetCurrentRatio, which
    // reads this flag.
    out.isReversing = IsReversing(vehicle, out) ? 1 : 0;
    out.mainTransmittedTorque = CalcTransmittedTorque(vehicle, out);
    out.transmissionRpm = CalcTransmissionRpm(vehicle, out);
    // The per-wheel array is optional; without it only the main torque is reported.
    if (out.wheelsTransmittedTorque)
        for (int i = 0; i < vehicle.data->numWheels; ++i)
            out.wheelsTransmittedTorque[i] = wheelsTorqueRatio[i] * out.mainTransmittedTorque;
    // Comes last so that the torque and RPM of this call belong to the same gear; a shift made
    // here shows in the next call.
    UpdateCurrentGear(deltaTime, vehicle, out);
}

float CVehicleTransmission::CalcTransmittedTorque(const kit::VehicleInstance& vehicle,
                                                  const kit::TransmissionOutput& out) const {
    // No torque passes while a gear change is under way.
    return out.delayed ? 0.0f : GetCurrentRatio(vehicle, out) * vehicle.engineOutput.torque;
}

float CVehicleTransmission::CalcTransmissionRpm(const kit::VehicleInstance& vehicle,
                                                const kit::TransmissionOutput& out) const {
    // Each wheel's spin in rad/s becomes RPM (9.5493 is 60 / 2π) and counts by its share of the
    // torque, so an undriven wheel with share 0 has no say. Shares that add up to 1 make this an
    // average.
    float sum = 0;
    for (int i = 0; i < vehicle.data->numWheels; ++i)
        sum += vehicle.wheelsInfo[i].spinVelocity * 9.5493f * wheelsTorqueRatio[i];
    return GetCurrentRatio(vehicle, out) * sum;
}

bool CVehicleTransmission::IsReversing(const kit::VehicleInstance& vehicle,
                                       const kit::TransmissionOutput& out) const {
    // Reverse needs the lowest gear: a car in a higher gear has to shift down first, whatever the
    // driver asks.
    return vehicle.filteredInput.tryingToReverse && out.currentGear < 1;
}

float CVehicleTransmission::GetCurrentRatio(const kit::VehicleInstance& vehicle,
                                            const kit::TransmissionOutput& out) const {
    (void)vehicle;
    // The minus sign turns positive engine torque into backward wheel torque, and backward wheel
    // spin into positive RPM.
    if (out.isReversing) return primaryTransmissionRatio * -reverseGearRatio;
    // Keeps the index inside the table for a gear below 0 or past the end; with no table the ratio
    // counts as 1.
    const int gear = std::clamp<int>(out.currentGear, 0, std::max(GetGearCount() - 1, 0));
    return primaryTransmissionRatio * (gearsRatio ? gearsRatio[gear] : 1.0f);
}

// Shifts by road speed, not by engine RPM, so wheelspin alone does not change gear. The RPM
// thresholds are turned into speeds through topSpeed and the gear's ratio.
void CVehicleTransmission::UpdateCurrentGear(float deltaTime, const kit::VehicleInstance& vehicle,
                                             kit::TransmissionOutput& out) {
    const CVehicleInstance& car = Game(vehicle);
    const float speed = car.GetSpeedKmh();
    const int gear = out.currentGear;
    const float g = gear < 0 || !gearsRatio ? 1.0f : gearsRatio[std::min(gear, GetGearCount() - 1)];
    const float maxRpm = vehicle.engine->maxRpm;
    // With a topSpeed of 110 and the default gearbox, gear 0 shifts up above 7000 / 7500 * 110 / 2
    // = 51 km/h, while gear 1 shifts down below about 28 km/h. The gap between the two keeps the
    // gearbox from hunting back and forth.
    const float upSpeed = upshiftRpm / maxRpm * car.topSpeed / g;
    const float downSpeed = downshiftRpm / maxRpm * car.topSpeed / g;
    out.clutchDelayCountdown -= deltaTime;
    // A shift sets the countdown to 0, so the next call with a positive deltaTime ends the delay.
    // Torque is worked out before this point, so one call goes by without drive after a shift.
    if (out.delayed && out.clutchDelayCountdown <= 0) out.delayed = 0;
    // In reverse the gear stays where it is, but the delay above still has to run out.
    if (out.isReversing) return;
    if (downSpeed > speed && out.currentGear >= 1 && !out.delayed) {
        --out.currentGear;
        out.clutchDelayCountdown = 0;
        // Setting delayed also blocks the upshift test below, so one call changes at most one
        // gear.
        out.delayed = 1;
    }
    if (speed > upSpeed && out.currentGear + 1 < GetGearCount() && !out.delayed) {
        ++out.currentGear;
        out.clutchDelayCountdown = 0;
        out.delayed = 1;
    }
}

// ---- Wheel collide -------------------------------------------------------------------------------------

float CVehicleWheelCollide::GetWheelFriction(const kit::VehicleInstance& vehicle, int wheel,
                                             const kit::WheelCastOutput& contact) {
    const CVehicleInstance& car = Game(vehicle);
    const CVehicleInstanceOwner* owner = car.GetOwner();
    float surface = 1.0f;
    // The forced setting replaces the surface lookup altogether.
    if (owner && owner->GetGripToSceneForced() == 1) {
        surface = 0.7f;
    } else if (owner) {
        const int32_t id =
            contact.contactObject ? owner->GetSurfaceId(*contact.contactObject, contact.contactShapeKey) : -1;
        surface = owner->GetSurfaceFriction(id);
    }
    // wheelStates covers four wheels; any other index gets the plain surface value.
    if (wheel < 0 || wheel >= 4) return surface;
    const CVehicleWheelState& state = car.wheelStates[wheel];
    const float base = state.baseFriction;
    // Written as a negation so that NaN is caught along with zero and below; base is a divisor at
    // the end.
    if (!(base > 0)) return surface;
    const float slip = std::fabs(vehicle.wheelsInfo[wheel].forwardSlipVelocity);
    const float top = car.topSpeed > 0 ? car.topSpeed : 1.0f;
    // Slip adds grip below half the top speed and takes it away above. With base 3, viscosity 0.03
    // and slip 10 the factor is 3.3 / 3 = 1.1 at rest, 1 at half speed and 2.7 / 3 = 0.9 at top
    // speed.
    float f = slip * state.viscosityFriction * (1 - 2 * car.GetSpeedKmh() / top) + base;
    // Keeps at least 30% of the base, so strong slip at high speed cannot turn friction negative.
    f = std::max(f, 0.3f * base);
    return surface / base * f;
}

// Takes one hit of a wheel cast, filters it through the owner and files it by distance. Hits
// without an object are dropped, which lets ApplyLiquidBuoyancy use hit.object without a test.
void CWheelCastCollector::AddPoint(const kit::CdPoint& point) {
    const kit::WorldObject* object = point.object;
    if (!object) return;
    if (owner_) {
        void* liquid = nullptr;
        float strength = 0;
        // Of the phantoms only liquids are kept; other trigger volumes would otherwise pass for
        // ground. Without an owner none of these filters apply.
        if (object->GetKind() == kit::WorldObject::Kind::kPhantom &&
            !owner_->GetLiquidOf(*object, liquid, strength))
            return;
        if (owner_->IsHandledByHero(*object)) return;
        if (object->GetKind() == kit::WorldObject::Kind::kBody && owner_->IsCleanedBody(*object)) return;
    }
    // Nearest first; a full list drops the farthest.
    int at = count_;
    // A strict comparison, so hits at equal distance stay in the order they came. Adding 0.3 to
    // 0.2 and 0.5 gives 0.2, 0.3, 0.5.
    while (at > 0 && hits_[at - 1].distance > point.distance)
        --at;
    if (at >= kCapacity) return;
    // In a full list the shift starts at the last slot and overwrites the farthest hit, so it
    // never writes past the array.
    const int last = std::min(count_, kCapacity - 1);
    for (int i = last; i > at; --i)
        hits_[i] = hits_[i - 1];
    hits_[at] = point;
    if (count_ < kCapacity) ++count_;
}

// Casts the wheel shape along its suspension path, pushes on the liquids it passes and reports the
// first solid hit as the wheel's contact. An early return on a missing world or shape leaves the
// output empty, meaning no contact.
void CVehicleWheelCollide::ApplyLiquidBuoyancy(const kit::WheelInfo& wheel,
                                               const kit::VehicleInstance& vehicle,
                                               kit::WheelCastOutput& out) {
    out = kit::WheelCastOutput();
    const CVehicleInstance& car = Game(vehicle);
    CVehicleInstanceOwner* owner = car.GetOwner();
    const kit::Body* chassis = vehicle.GetChassis();
    const kit::World* world = chassis ? chassis->GetWorld() : nullptr;
    // The index comes from the pointer's position, so wheel has to be an element of this vehicle's
    // wheelsInfo, not a copy.
    const int index = static_cast<int>(&wheel - vehicle.wheelsInfo);
    const kit::Shape* shape = vehicle.GetWheelShape(index);
    if (!world || !shape) return;
    CWheelCastCollector hits(owner);
    CWheelCastCollector start(owner);
    const kit::Transform from =
        kit::Transform::Translation(wheel.hardPointWs.x, wheel.hardPointWs.y, wheel.hardPointWs.z);
    // The path meets the liquids' surfaces as well as the ground: the wheel dents the water on its way down
    // to what it stands on.
    world->LinearCast(*shape, from, wheel.rayEndPointWs, wheelCollisionFilterInfo, &start, hits, chassis,
                      kit::World::CastTargets::kBodiesAndPhantoms);
    // Overlaps at the start count only when the cast itself met nothing that was kept; they are
    // then reported at fraction 0.
    const bool fromStart = hits.Count() == 0;
    const CWheelCastCollector& list = fromStart ? start : hits;
    const float speed = Len(chassis->GetLinearVelocity());
    for (int i = 0; i < list.Count(); ++i) {
        const kit::CdPoint& hit = list.Hit(i);
        out.hit = true;
        out.contactPoint = hit.position;
        out.contactNormal = hit.normal;
        out.contactObject = hit.object;
        out.contactShapeKey = hit.shapeKey;
        out.hitFraction = fromStart ? 0.0f : hit.distance;
        void* liquid = nullptr;
        float strength = 0;
        // A liquid never ends the search. The push grows with the car's speed, from nothing at
        // rest to 0.9 of the strength at speed 9, and is left out for a wheel that starts inside
        // the liquid.
        if (owner && owner->GetLiquidOf(*hit.object, liquid, strength)) {
            if (out.hitFraction > 0)
                owner->ApplyLiquidBuoyancy(liquid, hit.position, strength * (1 - 1 / (speed + 1)),
                                           vehicle.data->wheelParams[0].radius, 2);
            continue;
        }
        // The hits are sorted, so the first that is not a liquid is the nearest ground, and its
        // data is already in the output.
        return;
    }
    // Only liquids were met, or nothing: the fields the loop filled in are wiped so that a water
    // surface does not carry the wheel.
    out = kit::WheelCastOutput();
}

// ---- Instance ------------------------------------------------------------------------------------------

CVehicleInstance::CVehicleInstance(kit::Body* chassis, CVehicleInstanceOwner* owner, const oxXMBNode& tuning)
    : kit::VehicleInstance(chassis), owner_(owner), tuning_(tuning) {
    // The kit's pointers lead to members of this same object, so no component is allocated or
    // freed separately. They are set here in the body because the base constructor runs before the
    // members exist.
    data = &vehicleData;
    driverInput = &vehicleDriverInput;
    steering = &defaultSteering;
    engine = &vehicleEngine;
    transmission = &vehicleTransmission;
    brake = &defaultBrake;
    suspension = &vehicleSuspension;
    aerodynamics = &defaultAerodynamics;
    wheelCollide = &collide;
    tyreMarks = &tyreMarkRecord;
    velocityDamper = &damper;
    deviceStatus = &inputStatus;
    wheelCount = 4;
    simulationEnabled = 1;
}

// The components are members: they go in reverse order of construction, the gear table with the
// transmission, back to the kit's memory.
CVehicleInstance::~CVehicleInstance() = default;

bool CVehicleInstance::ReadTuning() {
    const oxXMBNode engineNode = tuning_.GetChildByName("Engine");
    const oxXMBNode gearbox = tuning_.GetChildByName("Gearbox");
    const oxXMBNode tunning = tuning_.GetChildByName("Tunning");
    const oxXMBNode controls = tuning_.GetChildByName("Controls");
    const oxXMBNode wheels = tuning_.GetChildByName("Wheels");
    const oxXMBNode suspensions = tuning_.GetChildByName("Suspensions");
    const oxXMBNode wheelNodes[2] = {wheels.GetChildByName("FrontWheels"),
                                     wheels.GetChildByName("BackWheels")};
    const oxXMBNode suspensionNodes[2] = {suspensions.GetChildByName("FrontSuspensions"),
                                          suspensions.GetChildByName("BackSuspensions")};
    auto wheelNode = [&](int i) -> const oxXMBNode& { return wheelNodes[i < 2 ? 0 : 1]; };

    // 1-2. The drive wheels' radius and the primary ratio that puts the maximum RPM at the top speed. A
    // radius that is not positive would make the ratio infinite: the wheel's own default stands in.
    const bool frontDrive = XmbReadFloat(wheelNodes[0], "fTransmissionRatio", 0.0f) > 0;
    driveWheelRadius = XmbReadFloat(wheelNodes[frontDrive ? 0 : 1], "fRadius", 0.0f);
    if (!(driveWheelRadius > 0) || !std::isfinite(driveWheelRadius)) {
        ObjectLog().Error("Vehicle tuning: drive wheel radius %g is not positive: 0.4 is taken\n",
                          static_cast<double>(driveWheelRadius));
        driveWheelRadius = 0.4f;
    }
    const float maxRpm = XmbReadFloat(engineNode, "fMaxRPM", 7500.0f);
    const float wheelRpm = WheelRpmAtTopSpeed(XmbReadFloat(tunning, "fTopSpeed", 110.0f), driveWheelRadius);
    primaryTransmissionRatio = maxRpm / wheelRpm;

    // 3. Vehicle data.
    vehicleData.gravity = {0, 0, 0, 0};
    vehicleData.numWheels = 4;
    for (int i = 0; i < 4; ++i) {
        const oxXMBNode& node = wheelNode(i);
        kit::VehicleWheelParams& w = vehicleData.wheelParams[i];
        w.radius = XmbReadFloat(node, "fRadius", 0.4f);
        w.mass = XmbReadFloat(node, "fMass", 15.0f);
        w.width = XmbReadFloat(node, "fWidth", 0.25f);
        w.friction = XmbReadFloat(node, "fFriction", 3.0f);
        w.slipAngle = XmbReadFloat(node, "fSlipAngle", 0.0f);
        w.maxFriction = XmbReadFloat(node, "fMaxFriction", 6.0f);
        w.forceFeedbackMultiplier = XmbReadFloat(node, "fForceFeedbackMultiplier", 1.0f);
        w.axle = static_cast<uint8_t>(XmbReadInt(node, "nWheelAxe", 0));
        w.viscosityFriction = 0;
        w.maxContactBodyAcceleration = 0;
        wheelStates[i].viscosityFriction = XmbReadFloat(node, "fViscosityFriction", 0.03f);
        wheelStates[i].baseFriction = w.friction;
    }
    // 4-5. The wheel casts see what the chassis sees; the chassis frame is fixed.
    if (const kit::Body* chassis = GetChassis()) collide.wheelCollisionFilterInfo = chassis->GetFilterInfo();
    vehicleData.chassisUp = {0, 1, 0, 0};
    vehicleData.chassisForward = {0, 0, 1, 0};
    vehicleData.chassisRight = {-1, 0, 0, 0};
    // 6. Steering.
    defaultSteering.maxSteeringAngle = XmbReadFloat(tunning, "fMaxSteeringAngle", 1.04f);
    defaultSteering.maxSpeedFullSteeringAngle = XmbReadFloat(tunning, "fMaxFullSpeedSteeringAngle", 26.75f);
    for (int i = 0; i < 4; ++i)
        defaultSteering.doesWheelSteer[i] = TrueWhenOne(wheelNode(i), "DoesStear", 1);
    // 7. Engine.
    vehicleEngine.maxTorque = XmbReadFloat(engineNode, "fTorque", 450.0f);
    vehicleEngine.minRpm = XmbReadFloat(engineNode, "fMinRPM", 950.0f);
    vehicleEngine.optRpm = XmbReadFloat(engineNode, "fOptRPM", 5500.0f);
    vehicleEngine.maxRpm = maxRpm;
    vehicleEngine.torqueFactorAtMinRpm = XmbReadFloat(engineNode, "fTorqueFactorAtMinRPM", 0.8f);
    vehicleEngine.torqueFactorAtMaxRpm = XmbReadFloat(engineNode, "fTorqueFactorAtMaxRPM", 0.8f);
    vehicleEngine.resistanceFactorAtMinRpm = XmbReadFloat(engineNode, "fResistanceFactorAtMinRPM", 0.05f);
    vehicleEngine.resistanceFactorAtOptRpm = XmbReadFloat(engineNode, "fResistanceFactorAtOptRPM", 0.1f);
    vehicleEngine.resistanceFactorAtMaxRpm = XmbReadFloat(engineNode, "fResistanceFactorAtMaxRPM", 0.3f);
    // 8. Gearbox; a count below one reads as one gear.
    vehicleTransmission.numberOfGears = XmbReadInt(gearbox, "nNumberOfGears", 6);
    if (vehicleTransmission.numberOfGears < 1) {
        ObjectLog().Error("Vehicle tuning: %d gears: one gear is taken\n", vehicleTransmission.numberOfGears);
        vehicleTransmission.numberOfGears = 1;
    }
    if (vehicleTransmission.numberOfGears > 127) {
        ObjectLog().Error("Vehicle tuning: %d gears: 127 are taken\n", vehicleTransmission.numberOfGears);
        vehicleTransmission.numberOfGears = 127;
    }
    vehicleTransmission.firstGearRatio = XmbReadFloat(gearbox, "fFirstGearRatio", 2.0f);
    vehicleTransmission.tunedReverseGearRatio = XmbReadFloat(gearbox, "fReverseGearRatio", 2.0f);
    vehicleTransmission.shiftUpRpm = XmbReadFloat(gearbox, "fShiftUpRPM", 7000.0f);
    if (!vehicleTransmission.SetupGears(primaryTransmissionRatio)) {
        ObjectLog().Error("Vehicle tuning: no room for the gear table\n");
        return false;
    }
    // 9-10. Torque shares and brakes.
    for (int i = 0; i < 4; ++i) {
        const oxXMBNode& node = wheelNode(i);
        vehicleTransmission.wheelsTorqueRatio[i] = XmbReadFloat(node, "fTransmissionRatio", 0.0f);
        defaultBrake.maxBreakingTorque[i] = XmbReadFloat(node, "fMaxBreakingTorque", 1500.0f);
        defaultBrake.isConnectedToHandbrake[i] = TrueWhenOne(node, "IsConnectedToHandBrake", 0);
        defaultBrake.minPedalInputToBlock[i] = XmbReadFloat(node, "fMinPedalInputToBlock", 0.9f);
    }
    // 11. Suspensions from the vehicle's suspension top points.
    for (int i = 0; i < 4; ++i) {
        const oxXMBNode& node = suspensionNodes[i < 2 ? 0 : 1];
        kit::VehicleSuspension::Wheel& s = vehicleSuspension.wheelParams[i];
        kit::Vector4 hardpoint = owner_ ? owner_->GetWheelHardpoint(i) : kit::Vector4{};
        hardpoint.w = 0;
        s.hardpointCs = hardpoint;
        s.directionCs = {0, -1, 0, 0};
        s.length = XmbReadFloat(node, "fLength", 0.4f);
        s.strength = XmbReadFloat(node, "fStrength", 20.0f);
        s.dampingCompression = XmbReadFloat(node, "DampingCompression", 1.0f);
        s.dampingRelaxation = XmbReadFloat(node, "DampingRelaxation", 1.0f);
    }
    // 12-14. Fixed values.
    vehicleEngine.clutchSlipRpm = 2000;
    defaultAerodynamics.airDensity = 1.3f;
    defaultAerodynamics.frontalArea = 1.0f;
    defaultAerodynamics.dragCoefficient = 0.7f;
    defaultAerodynamics.liftCoefficient = -0.3f;
    defaultAerodynamics.extraGravity = {0, 0, 0, 0};
    damper.normalSpinDamping = 1;
    damper.collisionSpinDamping = 1;
    damper.collisionThreshold = 100;
    // 15. Handling.
    frictionEqualizerLowSpeed = XmbReadFloat(tunning, "fFrictionEqualizer", 0.2f);
    vehicleData.frictionEqualizer = frictionEqualizerLowSpeed;
    frictionEqualizerTopSpeed = XmbReadFloat(tunning, "fFrictionEqualizerForVMax", 0.0f);
    vehicleData.torqueRollFactor = XmbReadFloat(tunning, "fTorqueRollFactor", 0.25f);
    vehicleData.torquePitchFactor = XmbReadFloat(tunning, "fTorquePitchFactor", 0.5f);
    vehicleData.torqueYawFactor = XmbReadFloat(tunning, "fTorqueYawFactor", 0.35f);
    extraTorqueFactor = XmbReadFloat(tunning, "fExtraTorqueFactor", -0.5f);
    vehicleData.extraTorqueFactor = extraTorqueFactor;
    vehicleData.maxVelocityForPositionalFriction =
        XmbReadFloat(tunning, "fMaxVelocityForPositionalFriction", 1.0f);
    vehicleData.chassisUnitInertiaYaw = XmbReadFloat(tunning, "fChassisUnitInertiaYaw", 1.0f);
    vehicleData.chassisUnitInertiaRoll = XmbReadFloat(tunning, "fChassisUnitInertiaRoll", 0.4f);
    vehicleData.chassisUnitInertiaPitch = XmbReadFloat(tunning, "fChassisUnitInertiaPitch", 1.0f);
    vehicleData.normalClippingAngleCos = XmbReadFloat(tunning, "fNormalClippingAngle", 0.8f);
    topSpeed = XmbReadFloat(tunning, "fTopSpeed", 100.0f);
    // 16. Controls.
    vehicleDriverInput.autoReverse = TrueWhenOne(controls, "bAutoReverse", 1);
    vehicleDriverInput.directLatency = XmbReadFloat(controls, "fControlsDirectLatency", 0.0f);
    vehicleDriverInput.backwardLatency = XmbReadFloat(controls, "fControlsBackwardLatency", 0.0f);
    return true;
}

float CVehicleInstance::GetMaxSpin() const {
    const int gear = std::clamp<int>(transmissionOutput.currentGear, 0,
                                     std::max(vehicleTransmission.GetGearCount() - 1, 0));
    const float r = isReversing
                        ? vehicleTransmission.reverseGearRatio
                        : (vehicleTransmission.gearsRatio ? vehicleTransmission.gearsRatio[gear] : 1.0f);
    if (!(primaryTransmissionRatio > 0) || !(r > 0)) return 0;
    return (vehicleEngine.maxRpm - 1) * 0.10472f / primaryTransmissionRatio / r;
}

void CVehicleInstance::ApplyAction(const kit::StepInfo& step) {
    if (!simulationEnabled) return;
    const float half = step.deltaTime * 0.5f;
    kit::StepInfo first = step;
    first.endTime = step.startTime + half;
    first.deltaTime = half;
    first.invDeltaTime = 2.0f / step.deltaTime;
    kit::StepInfo second = first;
    second.startTime = first.endTime;
    second.endTime = step.endTime;
    SubStep(first);
    SubStep(second);
    if (owner_) {
        owner_->FilterDriverInput(step.deltaTime);
        owner_->FeelGround(step);
    }
}

void CVehicleInstance::SubStep(const kit::StepInfo& half) {
    StepVehicle(half);
    // No wheel spins faster than the engine's maximum RPM allows in the current gear.
    const float maxSpin = GetMaxSpin();
    for (int i = 0; i < 4; ++i)
        wheelsInfo[i].spinVelocity = std::clamp(wheelsInfo[i].spinVelocity, -maxSpin, maxSpin);
    // The extra torque helps the car into its turn forwards, and the other way backwards.
    vehicleData.extraTorqueFactor = isReversing ? extraTorqueFactor : -extraTorqueFactor;
    // The equalizer fades from its standstill value to its top-speed value.
    const float speed = GetChassis() ? Len(GetChassis()->GetLinearVelocity()) / 1000.0f * 3600.0f : 0.0f;
    const float c = std::cos(topSpeed > 0 ? speed / topSpeed * 1.57f : 0.0f);
    vehicleData.frictionEqualizer =
        (1 - c * c) * frictionEqualizerTopSpeed + c * c * frictionEqualizerLowSpeed;
}
