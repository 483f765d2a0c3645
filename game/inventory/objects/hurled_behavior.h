// "OALH": an inventory object the hero has thrown. Its body does not fly freely: each physics step drives
// it along a computed path, a plain ballistic arc from the launch point and velocity, or an arc that homes
// in on a target point (blended with the free arc by the homing weight). Contacts with its own body and
// with the entity it was thrown past (the thrower) are ignored. The first contact ends the flight: a taped
// object sticks where it struck ("OSTK"), unless the struck entity's "Options" carry 0x200; any other
// object goes back to its static behaviour, where its body falls free. The same path, cast in steps
// through the world, predicts where a throw will land while the hero aims. Main thread only.
#pragma once

#include <cstdint>

#include "engine/physics/controllers/phys_controller.h"
#include "engine/physics/queries/phys_query.h"
#include "game/inventory/objects/inventory_object.h"
#include "game/inventory/objects/object_behaviors.h"
#include "game/npc/hotpoints/hot_points.h"

// A prediction's request: the time span and step of the stepped casts; start 0 or less starts one step in.
struct CPathPredictRequest {
    float maxTime = 1.0f;
    float step = 0.01f;
    float startTime = 0.0f;
};
// A prediction's result.
struct CPathPredictResult {
    bool hit = false;
    float impactTime = 0.0f;
    Vec4 point{0, 0, 0, 1};
    Vec4 normal{0, 1, 0, 0};
    CPhysicsHitOwner owner;
};

// The position and velocity of an arc under a constant acceleration.
struct CArcState {
    Vec4 position{0, 0, 0, 1};
    Vec4 velocity{0, 0, 0, 0};
};
// One step of dt: position += v dt + a dt^2 / 2, v += a dt.
void StepAcceleratedMotion(CArcState& arc, const Vec4& acceleration, float dt);
// The velocity that takes a point `offset` away in `remaining` seconds under the acceleration (a remaining
// time of 0 or less counts as dt, so that the last step still lands).
Vec4 ArcVelocityToward(const Vec4& offset, const Vec4& acceleration, float remaining);

// The time of a locked arc that rises `amplitude` above the straight line to its target (at its middle,
// g T^2 / 8 under gravity g); 0 for an amplitude or gravity that gives no arc.
float LockedArcDuration(float amplitude, const Vec4& gravity);

// What ends a flight on a contact: 1 the sticky behaviour, 0 the static one. A taped object (flag 0x10)
// sticks when a sticky behaviour exists and the struck body has no entity or one whose options lack 0x200.
int32_t HurledContactOutcome(uint32_t objectFlags, bool struckHasEntity, uint32_t struckOptions,
                             bool hasStickyBehavior);
// Whether the path's casts may stop on a body of `entity` (null for the world): not on the object itself
// nor on the exempt entity.
bool HurledPathMayHit(const void* entity, const CEntity* self, const CEntity* exempt);
// Whether the contact filter ignores a contact with `other` (owned by `otherOwner`): the object's own body,
// or a body of the exempt entity.
bool HurledContactIgnored(const oxPhysController* ownBody, const CEntity* exemptEntity,
                          const oxPhysController* other, const CEntity* otherOwner);

class CObjectHurledBehavior : public CObjectBehavior, public oxPhysUpdateHook {
  public:
    static CBehaviorClassDesc s_ClassDesc;
    static constexpr int32_t kModeBallistic = 0, kModeHoming = 1, kModeNone = 2;

    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    void Init() override;
    void Reset() override;
    // Drives the body: its motion kind keyframed, this behaviour its step hook and its contact filter, the
    // objects' contact listener on it, the thrower's collisions with it off; placed at the path's start.
    void Begin(CBehavior* previous, int32_t& startState, int32_t (&arguments)[2]) override;
    // The body back to its motion kind and quality, flying on with its last velocity; the thrower's
    // collisions back.
    void End(CBehavior* next) override;
    // A strike the step found reaches the object as its contact; then the preview while it flies.
    void Manage() override;
    bool CanBurn() const override { return false; }
    // 4: the contact ends the flight (sticky or static behaviour). 13 and 14 as the base.
    int32_t HandleObjectEvent(CEntity* sender, CMsgObjectEvent& message) override;

    void SetBallisticLaunch(const Vec4& start, const Vec4& velocity);
    // `homing` is clamped to [0, 1]; a null target flies the free arc. trackTime > 0: the target point is
    // followed only until then.
    void SetHomingLaunch(const Vec4& start, const Vec4& offset, float duration, CEntity* target,
                         bool relative, float trackTime, float homing, bool preview);
    // The locked launch: the homing arc from `origin` to origin + offset that rises `amplitude` above the
    // straight line (its time is the lock time), following the hot point (none: the fixed point) until
    // maxLockTime (0: always), the match ratio its homing weight. Refused (false, the launch left as it
    // was) when the amplitude gives no arc.
    bool SetLockedLaunch(const Vec4& offset, const Vec4& origin, float amplitude,
                         const CHotPointHandle* point, bool relative, float maxLockTime, float matchRatio,
                         bool preview);
    bool IsLocked() const { return mode == kModeHoming && locked; }
    // startPosition + startVelocity t + gravity t^2 / 2.
    Vec4 GetBallisticPosition(float t) const;

    // The stepped casts along the path (layer 11, the contact filter); true on a hit.
    bool PredictBallistic(const CPathPredictRequest& request, CPathPredictResult& out) const;
    bool PredictHoming(const CPathPredictRequest& request, CPathPredictResult& out) const;
    // The prediction from `time` over the display settings' span; its result is kept in lastPreview.
    void UpdatePathPreview(float time);

    // One physics step of dt: the path's next point, the body's position and velocity (a strike on the
    // way is kept for Manage). Split out of the hook so that it can be driven directly.
    void StepFlight(float dt);
    // The physics step hook's Update; the behaviour's own frame Update stays visible beside it.
    using CBehavior::Update;
    void Update(oxPhysController* controller, uint32_t phase, const oxPhysStepInfo& step,
                uint32_t extra) override;
    // A homing flight's moving parts, stepped by the flight and by its prediction alike.
    struct CHomingState {
        CArcState freeArc, homingArc;
        Vec4 targetOffset;
        Vec4 previous;
        float time;
    };
    void StepHoming(CHomingState& flight, float dt, Vec4& position, Vec4& velocity) const;

    // ---- What the behaviour asks of the world (tests replace them)
    // The segment's first hit the filter lets through (layer 11); false for none.
    virtual bool CastSegment(const Vec4& from, const Vec4& to, CPathPredictResult& out) const;
    // The homing target's point; false when the target is gone.
    virtual bool TargetPoint(Vec4& out) const;
    // The physics world's gravity, (0, -9.81, 0) without a world.
    virtual Vec4 Gravity() const;

    int32_t mode = kModeNone;
    bool relative = false;
    bool preview = true;
    CEntity* exemptEntity = nullptr;
    Vec4 startPosition{0, 0, 0, 1};
    Vec4 startVelocity{0, 0, 0, 0};
    Vec4 previousPosition{0, 0, 0, 1};
    Vec4 flightVelocity{0, 0, 0, 0};
    float time = 0.0f;
    CArcState freeArc, homingArc;
    Vec4 targetOffset{0, 0, 0, 0};
    CEntity* target = nullptr;
    int32_t targetIndex = -1;
    float duration = 1.0f;
    float trackTime = 0.0f;
    float homing = 1.0f;
    int32_t savedQualityFlight = 3;
    int32_t savedMotion = -1;
    oxPhysController* driven = nullptr;
    // A strike found by the step, delivered by the next Manage.
    bool struck = false;
    CPathPredictResult strike;
    CPathPredictResult lastPreview;
    float lastPreviewEnd = 0.0f;
    // The lock: the hot point followed, the point locked on and the arc's time (kept over a free launch,
    // so that the next search is limited by it).
    bool locked = false;
    CHotPointHandle lockPoint;
    Vec4 lockTarget{0, 0, 0, 1};
    float lockTime = 0.0f;
    // The body part an aimed hand throw launched (its key and mode 3); mode -1 when none was named.
    uint64_t launchBodyKey = 0;
    int32_t launchBodyMode = -1;
};

// A hand throw's locked launch: `hurled` flies `object` along the locked arc from `origin` to origin +
// offset (the fixed point, wholly homed, no preview), the body part named by the key recorded with mode 3
// when the object's body is rigid, and the object runs it. False (nothing changed) without a behaviour or
// an object, or when the amplitude gives no arc; arcTime is the flight's time.
bool LaunchHurledObjectLocked(CObjectHurledBehavior* hurled, CEntity* object, const Vec4& offset,
                              const Vec4& origin, float amplitude, uint64_t key, float& arcTime);

// "OALH" is registered with the inventory's own classes (RegisterInventoryClasses).
// The object's "OALH" behaviour; null when it has none.
CObjectHurledBehavior* FindHurledBehavior(CInventoryObject* object);
