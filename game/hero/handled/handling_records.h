// The handled-object data of the banks: "PureDynHandlingHandler", one per kind of object the hero swings
// or throws, and "PureDynHandlingMovement", the movements a handler strings together. Each is loaded
// from its data node into the bank's arena, its ids bound to pointers when the bank binds its tables
// (Resolve) and cleared when it unbinds them (Unresolve).
#pragma once

#include <cstdint>

#include "engine/platform/math/mathlib.h"
#include "game/hero/handled/pure_dyn_records.h"
#include "game/objects/resource.h"

class CCurve;
class CEntity;
class CResourceBank;

// The common part of a movement.
class CPureDynHandlingMovement : public CResource {
  public:
    enum Kind : int32_t {
        kInput = 0,
        kKeep = 1,
        kAnalogic = 2,
        kThrow = 3,
        kBlow = 4,
        kAction = 5,
        kKindCount
    };

    explicit CPureDynHandlingMovement(int32_t kind) : type(kind) {}

    // ReadNameAndHash, then the fields from the node into the bank's arena.
    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    void Clear() override { Release(); }
    void Bind() override { Resolve(bank); }
    void Unbind() override { Unresolve(); }

    // The fields, the arrays taken from the arena.
    virtual void Read(CArena& arena, const oxXMBNode& node);
    virtual void Release() {}
    virtual void Resolve(CResourceBank* owner);
    virtual void Unresolve();

    int32_t type;
    uint32_t flags = 1;  // 1 until loaded
    uint64_t anim = ~0ull;
    int32_t animRootIndex = 0;
    float sampleStartRatio = 0.0f;
    float sampleLengthRatio = 1.0f;
    float duration = -1.0f;  // none given: the preparing behaviour fills in the animation's length
    uint64_t cameraId = 0;
    CEntity* camera = nullptr;
};

class CPureDynInputMovement : public CPureDynHandlingMovement {
  public:
    CPureDynInputMovement() : CPureDynHandlingMovement(kInput) {}
    void Read(CArena& arena, const oxXMBNode& node) override;
    void Release() override;
    void Resolve(CResourceBank* owner) override;
    void Unresolve() override;

    PureDynArray<PureDynInputSwitch> onInput;
};

class CPureDynKeepMovement : public CPureDynHandlingMovement {
  public:
    CPureDynKeepMovement() : CPureDynHandlingMovement(kKeep) {}
    void Read(CArena& arena, const oxXMBNode& node) override;
    void Release() override;
    void Resolve(CResourceBank* owner) override;
    void Unresolve() override;

    uint32_t keepInput = 0;
    PureDynSwitchDesc keepTimeOut;
    PureDynArray<PureDynInputSwitch> onInput;
};

class CPureDynAnalogicMovement : public CPureDynHandlingMovement {
  public:
    CPureDynAnalogicMovement() : CPureDynHandlingMovement(kAnalogic) {}
    void Read(CArena& arena, const oxXMBNode& node) override;
    void Release() override;
    void Resolve(CResourceBank* owner) override;
    void Unresolve() override;

    float angularVelocityMax = 10.0f;
    float linearVelocityIncrease = 2.0f;
    float linearVelocityDecrease = 0.5f;
    uint32_t keepOctanZone = 0;
    PureDynSwitchDesc keepFailure;
    uint32_t inOutForbiddenOctanZone = 0;
    PureDynArray<PureDynOctanInputSwitch> onInput;
    PureDynArray<PureDynOverloadCam> overloadCams;
};

class CPureDynThrowMovement : public CPureDynHandlingMovement {
  public:
    CPureDynThrowMovement() : CPureDynHandlingMovement(kThrow) {}
    void Read(CArena& arena, const oxXMBNode& node) override;
    void Release() override;
    void Resolve(CResourceBank* owner) override;

    float startTimeRatio = 0.0f;
    bool enableAimingHelp = false;
    Vec4 initialDir = kVec4Zero;
    float dist = 10.0f;
    float timeToReachDist = 1.0f;
    PureDynArray<PureDynObjectHitInfo> objectHitInfos;
    // A "TimeToReachDist" of 0 or less gives no speed: the record is refused at resolve and its throw
    // lets the object fall without a launch.
    bool launchRefused = false;
};

class CPureDynBlowMovement : public CPureDynHandlingMovement {
  public:
    CPureDynBlowMovement() : CPureDynHandlingMovement(kBlow) {}
    void Read(CArena& arena, const oxXMBNode& node) override;
    void Release() override;
    void Resolve(CResourceBank* owner) override;
    void Unresolve() override;

    PureDynArray<PureDynBlowTransition> transitions;
    PureDynArray<PureDynTimedEvent> events;
    float minPlayRatioBeforeImpact = 0.0f;
    PureDynImpactDesc onImpactOnStatic;
    PureDynImpactDesc onImpactOnDynamic;
    PureDynArray<PureDynImpactDesc> onImpactOverloads;
    PureDynArray<PureDynObjectHitInfo> objectHitInfos;
    bool specialised = true;
    float blowExecutionStartRatio = 0.0f;
    float blowExecutionEndRatio = 1.0f;
    int32_t blowType = 0;
    int32_t currentTransition = -1;
    int32_t currentEvent = -1;
};

class CPureDynActionMovement : public CPureDynHandlingMovement {
  public:
    CPureDynActionMovement() : CPureDynHandlingMovement(kAction) {}
    void Read(CArena& arena, const oxXMBNode& node) override;

    bool autoApplyOnHandled = false;
    float actionTimeRatio = 0.0f;
};

// The hero's speeds while he holds the object; angular speeds in radians per second.
struct PureDynMovingParams {
    int32_t movingDynType = 0;
    float linVelocityFwd = 1.5f;
    float angVelocityFwd = 2.0f * kPi;
    float linVelocityBck = 1.0f;
    float angVelocityBck = 2.0f * kPi;
    float linVelocityRun = 2.5f;
    float angVelocityRun = kPi;
    float linVelocityLock = 3.0f;
    float angVelocityLock = 3.0f * kPi;
};

// A movement reference: the id read, the record it resolves to.
struct PureDynMovementRef {
    uint64_t id = 0;
    CPureDynHandlingMovement* movement = nullptr;
};

class CPureDynHandlingHandler : public CResource {
  public:
    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    void Clear() override { Release(); }
    void Bind() override { Resolve(bank); }
    void Unbind() override { Unresolve(); }

    virtual void Read(CArena& arena, const oxXMBNode& node);
    virtual void Release();
    virtual void Resolve(CResourceBank* owner);
    virtual void Unresolve();

    // With [Debug] LogHandlingRecords: the movements the handler reaches, its speeds and its history size.
    void LogResolved();

    PureDynMovingParams moving;
    CPureDynHitReactions hitReactions;
    int32_t boneLink = 0;
    int32_t boneLinkAlt = 0;
    int32_t activeBoneLink = 0;
    PureDynMovementRef root;
    PureDynMovementRef action;
    PureDynMovementRef autoDrop;
    PureDynMovementRef fireDrop;
    PureDynArray<PureDynMovementRef> supports;
    PureDynArray<PureDynMovementRef> analogics;
    PureDynArray<PureDynMovementRef> transitions;
    PureDynArray<PureDynMovementRef> throws;
    uint64_t inertiaId = 0;
    const CCurve* inertia = nullptr;
    float inputSamplingPeriod = 0.15f;
    int32_t cursor = -1;
};

// The next movement of the handler's iteration (the caller sets the cursor to 0 first): the present
// singles Root, Action, AutoDrop, FireDrop, then the present elements of Supports, Analogics,
// Transitions and Throws; null at the end, with the cursor back at -1.
CPureDynHandlingMovement* NextHandlerMovement(CPureDynHandlingHandler& handler);

// The movement of the data node's "Type", built in the bank's arena (in `arena` when the bank is null);
// null for a Type outside 0 to 5 or when the arena has no memory.
CPureDynHandlingMovement* CreatePureDynHandlingMovement(CArena& arena, const oxXMBNode& node);
void DestroyPureDynHandlingMovement(CResource* movement);
CPureDynHandlingHandler* CreatePureDynHandlingHandler(CArena& arena);
void DestroyPureDynHandlingHandler(CResource* handler);
