// The data of one in-engine cinematic entity: when and how it plays (the props flags), where the scene is
// replayed, what starts it, its scene file, the rules for each entity it drives, its named look-at points,
// the first-person view it gives the hero and what it starts when it ends. Read after the entity's own
// properties, resolved against the entity's bank at Init, unresolved at Term, cleared with the runtime.
#pragma once

#include <cstdint>

#include "engine/platform/math/mathlib.h"
#include "game/resources/ref_lists.h"

class CBehavior;
class CEntity;
class CPositionChoice;
class CResourceBank;
class CSubjectiveViewParams;
class CZone;
class oxXMBNode;

// Props flags ("CinProps").
enum ECinematicPropsFlags : uint32_t {
    kCinPlayOnce = 0x00001,
    kCinLoop = 0x00002,
    kCinSkippable = 0x00004,
    kCinSkippableOnceSeen = 0x00008,
    kCinEndOnLastFrame = 0x00010,
    kCinClearHeroProxy = 0x00020,
    kCinCameraStreamingReference = 0x00040,
    kCinUserInterfaceFlag = 0x00080,
    kCinKeepGameCamera = 0x00200,
    kCinKeepDrivingInput = 0x00400,
    kCinClockDriven = 0x00800,
    kCinAutoStart = 0x01000,
    kCinFadeToBlackAtEnd = 0x02000,
    kCinRealTime = 0x04000,
    kCinFixedRelocation = 0x08000,
    kCinKeepSubjectiveView = 0x10000,
    kCinHeroLeaveFlag = 0x20000,
};

// The engine resource kind of a scene file.
inline constexpr uint32_t kCinSceneFileKind = 1679;

// A conditional set-up as read: its kind from "if". What each kind does belongs to the set-up code, which
// is not built yet: the record keeps the kind and the node it would read.
struct CCinConditionalSetup {
    int32_t kind = 0;
};

struct CCinematicEntityConfig {
    union {
        uint64_t entityId;
        CEntity* entity;
    };
    union {
        uint64_t endBehaviorId;
        CBehavior* endBehavior;
    };
    uint32_t props = 0;                      // bit 0x2: with no end position, stay where the scene left it
    CPositionChoice* endPosition = nullptr;  // "EndOfCinPosition"
    CCinConditionalSetup* customSetup = nullptr;  // "CustomSetup"
};

struct CLookAtSetup {
    const char* name = "";  // "SetupName"
    CPositionChoice* lookAt = nullptr;
};

// The look-at set-up array operations other subsystems share.
void DestroyLookAtSetups(CLookAtSetup* setups, uint32_t count);
void ResolveLookAtSetups(CLookAtSetup* setups, uint32_t count, CResourceBank* bank);
void UnresolveLookAtSetups(CLookAtSetup* setups, uint32_t count);

class CCinematicProps {
  public:
    // Reads the keys from the entity's node; arrays and records come from the bank's arena (an array the
    // arena cannot give is left empty, with a logged error).
    void Read(CResourceBank* bank, const oxXMBNode& node);
    void Resolve(CResourceBank* bank);
    void Unresolve();
    void Clear();

    // The scene file's data once resolved (null without one).
    void* SceneFile() const;

    uint32_t flags = 0;
    int32_t replayLayer = 0;
    Quat relToRotation = kQuatIdentity;
    Vec4 relToPosition = {0, 0, 0, 0};
    union {
        uint64_t relocateOnId = 0;
        CEntity* relocateOn;
    };
    union {
        uint64_t triggerId = 0;
        CEntity* trigger;
    };
    union {
        uint64_t triggerZoneId = 0;
        CZone* triggerZone;
    };
    ResourceRefList sceneFile;
    float startTransition = 0.0f;
    CCinematicEntityConfig* entityConfigs = nullptr;
    uint32_t entityConfigCount = 0;
    CLookAtSetup* lookAtSetups = nullptr;
    uint32_t lookAtSetupCount = 0;
    CSubjectiveViewParams* subjectiveView = nullptr;
    union {
        uint64_t chapterAtEndId = 0;
        CEntity* chapterAtEnd;
    };
    union {
        uint64_t cinematicAtEndId = 0;
        CEntity* cinematicAtEnd;
    };
};
