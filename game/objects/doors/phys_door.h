// A physical door leaf (`CPhysDoor`) and the set of leaves an entity owns (`CPhysDoorSet`): what the
// characters' opening behaviours need of a door. The leaf turns about its hinge between its lower and upper
// limits; its opening is read as a ratio in -1..1 (the angle over the limit on its side). A latch holds a
// closed leaf shut until it is unlatched; a locked leaf cannot be opened at all. The leaf's own update
// carries out the drives it was given (reach a ratio within a time, or a timed move) and restores a saved
// controller mode once its delayed restore time has passed.
// A leaf is used by one thread at a time (the main thread in the game).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/physics/controllers/phys_controller.h"

class CStimulusFx;
class CEntity;
class CResourceBank;
class oxXMBNode;
class CPhysDoorSet;

struct CDoorPoint {
    float x = 0, y = 0, z = 0;
};
inline float DoorDot(const CDoorPoint& a, const CDoorPoint& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
inline CDoorPoint DoorCross(const CDoorPoint& a, const CDoorPoint& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

class CPhysDoor {
  public:
    // A move the leaf makes by itself over a given time (a cupboard leaf brought back to its widest opening).
    struct CTimedMove {
        bool active = false;
        float targetRatio = 0;
        float duration = 0;
        float startRatio = 0;
        float rate = 0;
        float elapsed = 0;
        bool second = false;
    };

    // ---- Life: read from one element of "Parts", then started and ended with the entity that owns it.
    // Reads the hinge and latch names, "IsLocked", "RelativeOpeningAngle" and the four noises (their
    // records are made by the owning set, which keeps them).
    void Load(CResourceBank* bank, const oxXMBNode& node);
    // Forgets the noises.
    void Clear();
    // Finds the noises' effects for the entity the leaf belongs to.
    void Init(CEntity& entity, CResourceBank* bank);
    // Stops every playing noise.
    void Term();
    // Back to the state it was loaded in: the noises restart when they run for good, drives and pending
    // resets end, the lock is the loaded one, and the leaf takes its closed pose again.
    void Reset();
    // A constraint of the door's body broke: its hinge's costs the latch for good.
    void OnConstraintBroken(const void* constraint);

    // ---- Description (set once when the leaf is built)
    CPhysDoorSet* owner = nullptr;  // the set the leaf belongs to
    std::string name;
    uint64_t bodyHash = 0;
    uint64_t linkedHinge = 0;
    uint64_t linkedLatch = 0;
    CDoorPoint hingePivot;                // world position of the hinge
    CDoorPoint hingeAxis{0, 1, 0};        // unit axis the leaf turns about
    CDoorPoint closedDirection{1, 0, 0};  // horizontal unit direction from the hinge to the handles, closed
    float width = 1.0f;                   // hinge to the leaf's far edge
    float handleHeight = 1.0f;            // above the hinge pivot
    float handleInset = 0.1f;             // handles stand this far from the far edge
    float thickness = 0.05f;
    float lowerLimit = -1.5707964f;  // radians, <= 0
    float upperLimit = 1.5707964f;   // radians, >= 0
    float closedAngle = 0;
    bool hasHinge = true;
    // The body constraints of the hinge and the latch, when the door's body has them (null for a leaf
    // that turns by itself).
    const void* hingeConstraint = nullptr;
    const void* latchConstraint = nullptr;

    // The noises ("NoiseOnMove", "NoiseOnOpen", "NoiseOnClose", "NoiseOnSlam"); owned by the set's owner.
    CStimulusFx* moveNoise = nullptr;
    CStimulusFx* openNoise = nullptr;
    CStimulusFx* closeNoise = nullptr;
    CStimulusFx* slamNoise = nullptr;
    CEntity* noiseEntity = nullptr;  // the entity the noises sound from
    float relativeOpeningAngle = 0;  // degrees: the leaf starts this far open from its captured closed angle

    // ---- State
    static constexpr float kNoRestore = 3.4028235e38f;
    bool isLocked = false;
    bool isLockedInitial = false;  // as loaded; `Reset` brings it back
    // The entity's physics controller runs the leaf's steps; the leaf's own `Update` then does nothing.
    bool steppedByBody = false;
    bool latchArmed = true;
    bool enabled = true;
    bool handledByCharacter = false;
    float delayedRestoreTime = -1.0f;  // game time at which the saved mode comes back (-1: none)
    float restoreTime = kNoRestore;    // the same, kept as the largest float while nothing is pending
    int32_t savedControllerMode = -1;
    int32_t controllerMode = 0;
    CTimedMove timedMove;

    // Angle (radians) -> normalised opening in -1..1: over the upper limit for angles >= 0 (at most 1), minus
    // the angle over the lower limit below 0 (at least -1). A zero limit gives 0 on its side.
    float AngleToOpening(float angle) const;
    float AngleToRatio(float angle) const { return AngleToOpening(angle); }
    // The inverse on each side.
    float RatioToAngle(float ratio) const;
    // The hinge angle; the closed angle while latched.
    float GetAngle() const;
    float GetOpening() const;
    float GetOpenRatio() const { return GetOpening(); }
    bool IsLatched() const { return latched_; }
    bool IsClosed() const;
    bool IsClosedAndLocked() const { return IsClosed() && isLocked; }
    // The leaf has a working latch (`enabled` is its flag): lost for good to a broken hinge or a
    // displaced handle.
    bool HasLatch() const { return enabled; }
    bool HasHinge() const { return hasHinge; }
    // Closed, with a working latch.
    bool IsClosedAndEnabled() const { return IsClosed() && HasLatch(); }
    // The latch's flag: true for a leaf without a latch, else whether its latch is armed.
    bool LatchTest() const { return linkedLatch == 0 || latchArmed; }
    // A working latch, armed, and a hinge. The lock is not part of it: callers test `IsClosedAndLocked`.
    bool CanLatch() const;
    bool CanOpen() const { return CanLatch(); }
    // Disengages the latch (an engaged latch only).
    void ReleaseLatch();
    void Unlatch() { ReleaseLatch(); }
    // Engages or releases the latch of a leaf that has one; engaging plays the close noise when asked and
    // the latch was free. Engaging puts the leaf at its closed angle.
    void SetLatch(bool engage, bool playNoise);
    // Arming a leaf with a latch within 0.01 rad of its closed angle latches it at once with the close
    // noise; elsewhere the side it stands open on is kept, and the latch engages when the leaf comes back
    // through its closed angle.
    void SetAutoLatch(bool armed);
    void SetLatchArmed(bool armed) { SetAutoLatch(armed); }
    // The leaf moves so that it reaches the opening in `dt` seconds. A paused frame (dt 0) or a value that
    // is not finite gives the leaf no motion. A latched leaf or one without a hinge does not move.
    void DriveToOpening(float opening, float dt);
    void DriveToRatio(float ratio, float time) { DriveToOpening(ratio, time); }
    void StartTimedMove(float targetRatio, float duration);
    void StartTimedDrive(float targetOpening, float duration) { StartTimedMove(targetOpening, duration); }
    // The controller mode `mode` comes back once the game clock has passed `time`.
    void ScheduleMotionModeRestore(float time, int32_t mode);
    // The leaf's velocity is zeroed at the end of its next update.
    void RequestVelocityReset() { velocityResetPending_ = true; }
    // The hinge breaks: the leaf loses its latch for good and hangs free.
    void BreakHinge();
    // Takes the leaf's current angle as its closed angle; a leaf with a relative opening angle is then
    // placed that far open (armed, free), any other leaf with a latch starts latched.
    void CaptureClosedState();
    bool Captured() const { return captured_; }
    // The front handle as it stood when the closed state was captured, against where it stands now (both
    // relative to the door's owner: the three axes and the position). Moved by more than 0.1 m or turned
    // by more than 3 degrees about any axis, the latch is lost for good. True while intact.
    bool CheckLatchDisplaced(const float capturedAxes[3][3], const float capturedPos[3],
                             const float nowAxes[3][3], const float nowPos[3]);
    // The same for the front handle of the closed leaf where its hinge stands now, against where it stood
    // when the closed state was captured (a leaf whose frame was knocked out of place).
    bool CheckLatchDisplaced();
    // Starts the move and the open noises, each when present.
    void PlayOpenNoises();
    void StartOpenNoises() { PlayOpenNoises(); }
    // -1, 0 or +1: the side of the closed angle the free leaf was last seen on (0: not yet seen).
    int32_t LatchSide() const { return openSide_; }
    // Sets the angle at once (clamped to the limits): building and tests.
    void SetAngle(float angle);
    // Angular velocity the last update gave the leaf (radians per second), zeroed by `Stop`.
    float AngularVelocity() const { return angularVelocity_; }
    void Stop();
    // One step of the leaf: its drive or timed move, the latch, the delayed restore at `gameTime`. The
    // same as the three steps below in order (nothing for a leaf its body steps).
    void Update(float dt, float gameTime);
    // The delayed restore, then the drive or timed move.
    void StepPreUpdate(float dt, float gameTime);
    // An armed latch catches the leaf coming back to its closed angle.
    void StepAutoLatch();
    // A requested velocity reset.
    void StepPostUpdate();

    // ---- Hinge queries and the handles' places
    // The horizontal unit direction from the hinge to the handles at an angle.
    CDoorPoint DirectionAt(float angle) const;
    // The leaf's normal at its current angle (from its rear face to its front face).
    CDoorPoint Normal() const;
    // The front and rear handles' world positions at the current angle.
    CDoorPoint HandleFront() const;
    CDoorPoint HandleRear() const;
    // The centre of the leaf at the current angle.
    CDoorPoint LeafCentre() const;

  private:
    CDoorPoint HandleAt(float side) const;
    void ClosedHandlePose(float axes[3][3], float pos[3]) const;
    float loadedClosedAngle_ = 0;
    float capturedHandleAxes_[3][3] = {};
    float capturedHandlePos_[3] = {};
    bool captured_ = false;
    float angle_ = 0;
    float angularVelocity_ = 0;
    float driveTarget_ = 0;
    float driveTime_ = 0;
    bool driving_ = false;
    bool latched_ = false;
    bool velocityResetPending_ = false;
    int8_t openSide_ = 0;  // side the armed leaf stands open on (+1, -1; 0 closed)
};

class CPhysDoorSet;

// The set's hook into its entity's physics controller: the controller's steps in phases 0, 1 and 2.
class COpenableStepCallback final : public oxPhysUpdateHook {
  public:
    explicit COpenableStepCallback(CPhysDoorSet* set) : set_(set) {}
    void Update(oxPhysController* controller, uint32_t phase, const oxPhysStepInfo& step,
                uint32_t extra) override {
        (void)controller;
        OnPhase(phase, step, extra);
    }
    // Phase 0 runs the doors' pre-update with the step, 1 their latches, 2 their post-update; any other
    // phase reaches no door.
    void OnPhase(uint32_t phase, const oxPhysStepInfo& frame, uint32_t extra);

  private:
    CPhysDoorSet* set_;
};

// Breakage (a link broken by an impact) makes every door with a latch check its handle; a broken
// constraint goes to every door.
class COpenableListener final : public oxPhysControllerListener {
  public:
    explicit COpenableListener(CPhysDoorSet* set) : set_(set) {}
    uint32_t GetEventMask() const override { return kPhysLinkBroken | kPhysLinkBrokenByImpact; }
    void OnLinkBrokenByImpact(const oxPhysLinkEvent& event) override;
    void OnConstraintBroken(const oxPhysConstraintBreakInfo& info) override;

  private:
    CPhysDoorSet* set_;
};

// The physics-effect listener an entity with doors hands out: everything goes to the game's own effect
// listener, except a broken latch of one of the doors, which plays no breakage effect (unlatching breaks
// it).
class COpenableFxListener final : public oxPhysControllerListener {
  public:
    static constexpr uint32_t kEventMask = 58;
    explicit COpenableFxListener(CPhysDoorSet* set) : set_(set) {}
    uint32_t GetEventMask() const override { return kEventMask; }
    void OnContactPointAccepted(oxPhysCollisionInfo& info) override;
    void OnContactPointRemoved(oxPhysCollisionInfo& info) override;
    void OnContact(oxPhysCollisionInfo& info) override;
    void OnLinkBroken(const oxPhysLinkEvent& event) override;
    void OnConstraintBroken(const oxPhysConstraintBreakInfo& info) override;
    // The game's physics-effect listener (set at start-up; null: effects are dropped).
    static void SetEffectListener(oxPhysControllerListener* listener);
    static oxPhysControllerListener* EffectListener();

  private:
    bool IsLatchOfDoor(const void* constraint) const;
    CPhysDoorSet* set_;
};

// The doors an entity owns ("Openable", one leaf per element of its "Parts"). The entity loads it, starts
// it, steps it through its physics controller (when it has one), runs its noises every frame and ends it.
class CPhysDoorSet {
  public:
    CPhysDoorSet() = default;
    CPhysDoorSet(const CPhysDoorSet&) = delete;
    CPhysDoorSet& operator=(const CPhysDoorSet&) = delete;
    virtual ~CPhysDoorSet();

    // One leaf per element of "Parts" (none when the key holds no array), in order.
    virtual void Load(CResourceBank* bank, const oxXMBNode& node);
    // Forgets the leaves, last to first.
    virtual void Clear();
    // Hooks the entity's physics controller (its step callback and listener) and starts every leaf.
    virtual void Init(CEntity& entity);
    virtual void Unused() {}
    // Ends the leaves, last to first, then unhooks and deletes the callback and both listeners.
    virtual void Term();
    // Runs the slam, close, open and move noises of every leaf, each when present.
    virtual void UpdateNoises();
    // `CPhysDoor::Reset` on every leaf.
    virtual void ResetDoors();
    // The controller's phases: the leaves' pre-update, latch and post-update steps.
    virtual void StepPhase0(const oxPhysStepInfo& frame);
    virtual void StepPhase1();
    virtual void StepPhase2();

    // A noise record that lives as long as the set (made for its leaves as they load).
    CStimulusFx* NewNoiseRecord();

    uint64_t ownerHash = 0;
    std::string ownerName;
    std::vector<CPhysDoor> leaves;
    int32_t LeafCount() const { return static_cast<int32_t>(leaves.size()); }
    CPhysDoor* Leaf(int32_t index) {
        return index >= 0 && index < LeafCount() ? &leaves[static_cast<size_t>(index)] : nullptr;
    }
    // The lock of the set's doors: the first one's, any one's (false for no doors), and all of them at once
    // (the locks read from the data stay as they were).
    bool IsFirstDoorClosedAndLocked() const { return !leaves.empty() && leaves.front().IsClosedAndLocked(); }
    bool IsAnyDoorClosedAndLocked() const {
        for (const CPhysDoor& leaf : leaves)
            if (leaf.IsClosedAndLocked()) return true;
        return false;
    }
    void SetAllLocked(bool locked) {
        for (CPhysDoor& leaf : leaves)
            leaf.isLocked = locked;
    }

    CEntity* Entity() const { return entity_; }
    CResourceBank* Bank() const { return bank_; }
    oxPhysController* HookedController() const { return controller_; }
    COpenableStepCallback* StepCallback() const { return stepCallback_; }
    COpenableListener* Listener() const { return listener_; }
    COpenableFxListener* FxListener() const { return fxListener_; }

  private:
    CEntity* entity_ = nullptr;
    CResourceBank* bank_ = nullptr;
    oxPhysController* controller_ = nullptr;
    COpenableStepCallback* stepCallback_ = nullptr;
    COpenableListener* listener_ = nullptr;
    COpenableFxListener* fxListener_ = nullptr;
    std::vector<std::unique_ptr<CStimulusFx>> noiseRecords_;
};
