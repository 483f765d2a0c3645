// The carry controllers' contact listeners. `CCarryPhysListener` is the heavy carry's grip listener: it
// finds where the hands can hold the carried body (up to 32 grip points swept along its sides), probes the
// ground under those points, and while armed drops the body's contacts with fixed bodies and the contacts
// near the grip points, so that the hands may sink into the body without the collision pushing them out.
// `CCarryPhysListenerC` is the body-drag controller's: it drops the contacts of other bodies inside the
// dragged body's reference sphere. The accept tests run inside the world's step (on the thread that steps
// it); arming, the grip search and the probe run on the main thread while the world does not step.
#pragma once

#include <cstdint>

#include "engine/physics/controllers/phys_controller.h"
#include "engine/physics/controllers/phys_puredyn.h"
#include "engine/physics/kit/phys_events.h"
#include "engine/physics/queries/phys_query.h"

class CCarryPhysController;

// One rigid body's state as the physics code of the game reads it: the shared reader of the physics layer
// (centre of mass, transform, the mass values, the fixed-or-keyframed byte and the velocities).
using RigidBodyState = oxPhysRigidBodyState;
void ReadRigidBodyState(const kit::Body& body, RigidBodyState& out);

// Each x, y and z component of the unit vector moved towards the target's by at most maxStep, then
// normalised again (the target when that leaves nothing); w 0.
Vec4 ApproachUnitVector(const Vec4& current, const Vec4& target, float maxStep);

class CCarryPhysListener : public oxPhysControllerListener {
  public:
    static constexpr int32_t kMaxGripPoints = 32;

    bool OnContactPointAdded(oxPhysCollisionInfo& info) override { return AcceptContactPoint(info); }
    uint32_t GetEventMask() const override { return kPhysEventContactAdded; }
    // While armed: a contact with a fixed body, or one within 0.15 of a grip point where the gripped part
    // lies now, is dropped (false); everything else is kept.
    virtual bool AcceptContactPoint(const oxPhysCollisionInfo& info) const;
    // The gripped part's current world transform (the identity without one).
    Mat44 GripTransform() const;

    // The grip state, in the gripped part's frame unless said otherwise.
    Vec4 gripPoints[kMaxGripPoints] = {};
    uint8_t gripSides[kMaxGripPoints] = {};
    int32_t gripCount = 0;
    Vec4 probeAxis{0, 1, 0, 0};
    kit::Body* gripBody = nullptr;
    oxPhysController* gripController = nullptr;
    uint64_t gripPart = 0;
    int32_t gripPartIndex = -1;
    uint8_t groundFound = 0;
    uint8_t armed = 0;
    Vec4 groundPoint{0, 0, 0, 1};   // world
    Vec4 gripCentre{0, 0, 0, 1};    // part frame
    Vec4 groundNormal{0, 1, 0, 0};  // world, unit
    // The sums of one probe.
    Vec4 gripSum{0, 0, 0, 0};
    Vec4 groundSum{0, 0, 0, 0};
    Vec4 normalSum{0, 0, 0, 0};
};

// Takes the gripped part: its kit body (resolved from a rigid-body controller when null), its controller,
// its hash and the controller's index of it.
void ArmGripListener(CCarryPhysListener& listener, kit::Body* body, oxPhysController* controller,
                     uint64_t part);
// The grip points: a capsule across the box's first axis swept along its second, on the side of the box
// farther from its frame's origin (and back on the other pass with both sides); at most two new points per
// pass and 32 in all. Then the ground probe with an extra 0.2.
void ComputeGripPoints(CCarryPhysListener& listener, bool bothSides);
// A sphere of 0.1 cast down the probe axis from 0.75 above each grip point over 0.75 + extra: the first
// hit within 30 degrees of vertical is ground. The averages are taken at once after a probe without
// ground, else approached at 4.0 per second (the normal at 0.4).
void UpdateGripProbe(CCarryPhysListener& listener, float extra);

// The grip sweeps' filter: hits on the gripped part only (on any part of its body when it has a single
// one).
class CCarryCastFilter : public CPhysicsHitFilter {
  public:
    explicit CCarryCastFilter(const CCarryPhysListener& l) : listener(&l) {}
    bool Accept(const CPhysicsHitOwner& owner) const override;
    const CCarryPhysListener* listener;
};

// What the body-drag controller answers its listener.
class ICarryReference {
  public:
    virtual ~ICarryReference() = default;
    // Whether the point lies inside the dragged body's reference sphere (false while it has none).
    virtual bool IsInsideReference(const Vec4& point) const = 0;
};

class CCarryPhysListenerC : public oxPhysControllerListener {
  public:
    bool OnContactPointAdded(oxPhysCollisionInfo& info) override { return AcceptContactPoint(info); }
    uint32_t GetEventMask() const override { return kPhysEventContactAdded; }
    // While the controller drags an entity with a physics controller: a contact of a body of another
    // controller inside the reference sphere is dropped.
    virtual bool AcceptContactPoint(const oxPhysCollisionInfo& info) const;
    // The back reference to the controller that embeds the listener (null: every contact is kept); the
    // controller's reference test when it has one.
    void PointAt(CCarryPhysController* owner);

    CCarryPhysController* controller = nullptr;

  private:
    const ICarryReference* reference_ = nullptr;
};
