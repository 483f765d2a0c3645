// What a cinematic keeps per entity and view while it has the entity, and the per-frame props and
// effect events it plays on it. The cinematic itself is the cinematic library's; CCinematicView is what
// entities read of a playing one.
#pragma once

#include <cstdint>

#include "engine/fx/fx_handle.h"
#include "engine/platform/math/mathlib.h"
#include "game/objects/weak_ref.h"

class CBehavior;
class CEntity;
class CFxResource;

// A prop of the current frame: a text event, its name first and then its key=value parameters
// ("CinLookAt Target=door TransitionIn=0.5").
struct CCinProp {
    int32_t id;
    int32_t paramCount;
    const char* text;
};

// An effect the cinematic plays on the entity.
struct CCinFxEvent {
    const CFxResource* effect;
    int32_t id;
    float startTime;
    uint32_t flags;
    float timeOffset;
    float parameter;
    Mat44 placement;
};

// The cinematic's data for one actor this frame.
struct CCinActorData {
    Mat44 matrix = kMat44Identity;  // the transform the cinematic gives the entity
    Vec4 scale = {1, 1, 1, 0};
    uint8_t visible = 1;
    uint32_t propCount = 0;
    const CCinProp* props = nullptr;
    uint32_t fxEventCount = 0;
    const CCinFxEvent* fxEvents = nullptr;
};

// The cinematic's record of one of its entities.
struct CCinEntityRecord {
    CEntity* entity = nullptr;
    CBehavior* behavior = nullptr;        // the behaviour to restart it in; null for the saved one
    uint8_t flags = 0;                    // see the properties' record bits
    const Mat44* endTransform = nullptr;  // where the entity is left; null to keep it
};

struct CCinLookAtTarget {
    const char* name;
    Vec4 point;
};

class CCinematicView {
  public:
    const CCinEntityRecord* FindRecord(const CEntity& entity) const;
    // The look-at point of that name, or null.
    const Vec4* FindLookAtTarget(const char* name) const;

    const CCinEntityRecord* records = nullptr;
    uint32_t recordCount = 0;
    const CCinLookAtTarget* targets = nullptr;
    uint32_t targetCount = 0;
};

// What scripts do with a cinematic entity: read its state word, time and loop count, set its time and
// relocation entity, and ask it to start, stop, pause or resume. The cinematic entity implements it.
class CCinematicScriptControl {
  public:
    // State word bits scripts read.
    static constexpr uint32_t kStartRequested = 0x001, kPlaying = 0x004, kHasBeenPlayed = 0x008,
                              kPausedByScript = 0x020, kGuarded = 0x040, kStartedThisFrame = 0x100,
                              kStoppedThisFrame = 0x200, kLoopedThisFrame = 0x400;

    virtual ~CCinematicScriptControl() = default;
    virtual uint32_t ScriptState() const = 0;
    virtual float ScriptTime() const = 0;
    virtual void ScriptSetTime(float seconds) = 0;
    virtual uint32_t ScriptLoop() const = 0;
    // A start is asked for when not playing and when guarded, not played yet or not a play-once
    // cinematic; a stop is refused while guarded.
    virtual void ScriptStart() = 0;
    virtual void ScriptStop() = 0;
    virtual void ScriptPause() = 0;
    virtual void ScriptResume() = 0;
    virtual void ScriptReplayRelativeTo(CEntity* entity) = 0;
};

// The animation a cinematic plays on an actor through its main view: the animation (null for none), its
// speed, and the current (-1: the start) and end times.
struct CCinAnimation {
    const void* animation = nullptr;
    float speed = 0.0f;
    float currentTime = 0.0f;
    float endTime = 0.0f;
};

// Flag bits of the properties.
enum ECinStateFlags : uint32_t {
    kCinGrouped = 0x1,  // the entity was grouped: re-attached on leaving
    kCinKeepFrozen = 0x2,
    kCinWithdrawnFromCells = 0x4,
    kCinFollowGround = 0x8,  // with 0x10: the transform follows the ground
    kCinStickToCollisions = 0x10,
    kCinFacialAnimation = 0x20,
    kCinLookAt = 0x40,
    kCinInCinematic = 0x80,
    kCinNoPhysics = 0x100,
    kCinLightOff = 0x4000,
};

// The flag bits a cinematic's entity record gives the properties.
uint32_t CinStateFlagsFromRecord(uint8_t recordFlags);

class CCinEntityState {
  public:
    static constexpr uint32_t kMaxProps = 16;
    static constexpr uint32_t kFxSlots = 16;
    static constexpr float kDefaultTransition = 0.2f;

    struct FxSlot {
        int32_t id = -1;  // -1: free
        oxFxHandle handle;
    };

    // Prepares the record when the cinematic takes the entity.
    void Begin(CCinematicView* cinematic, CEntity& entity);
    // Saves what the entity is doing: its matrix, its body's settings and its state flags.
    void Capture(CEntity& entity);
    // Runs the props of the current frame: stick to collisions, look-at, custom messages (once while a
    // prop stays on the track).
    void ApplyProps(CEntity& entity, const CCinematicView* cinematic, const CCinActorData& data);
    // Keeps the effect slots in step with the cinematic's effect events.
    void UpdateEffects(CEntity& entity, const CCinActorData& data);
    // Lets go of the cinematic and the slots' effects.
    void Term(CEntity& entity);

    CWeakRef cinematic;
    uint32_t savedListMask = 0;
    int32_t savedQuality = -1;
    int32_t savedMotionType = 0;
    int32_t savedCharacterValue = -1;
    uint32_t flags = 0;
    CBehavior* savedBehavior = nullptr;
    Mat44 cinematicMatrix = kMat44Identity;
    Mat44 savedWorldMatrix = kMat44Identity;
    Vec4 scale = {1, 1, 1, 0};
    uint32_t processedCount = 0;
    int32_t processedIds[kMaxProps] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    FxSlot fxSlots[kFxSlots];
    const Vec4* lookAtTarget = nullptr;
    float transitionIn = kDefaultTransition;
    float transitionOut = kDefaultTransition;
    CCinAnimation animation;
    uint8_t active = 0;
};

// The main view's side of the entity's own cinematic handlers: the in-cinematic bit, and the behaviour
// saved on entering (null without a main view).
void MarkInCinematic(CEntity& entity);
CBehavior* SavedCinematicBehavior(const CEntity& entity);

// The shared pool of properties records, created at start-up.
void CreateCinEntityStatePool(uint32_t count);
void DestroyCinEntityStatePool();
// A constructed record, or null when the pool is empty.
CCinEntityState* TakeCinEntityState();
void ReturnCinEntityState(CCinEntityState* state);
