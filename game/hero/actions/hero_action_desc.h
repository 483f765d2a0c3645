// A hero action descriptor: one action an entity offers the hero (use this lever, open this door, take this
// body). The owner reads it from its data, resolves it with its bank and calls Update every frame while it
// offers the action: the descriptor tests whether the hero stands where the action can be taken (zone,
// reach, height, angle, view, line of sight, or the nearest usable handling method), hands him the request
// when the tests pass and shows or hides the owner's possible-action camera. Main thread only.
#pragma once

#include <cstdint>

#include "engine/platform/math/mathlib.h"
#include "game/hero/actions/handling_methods.h"
#include "game/hero/actions/hero_actions.h"
#include "game/objects/behaviors/hero_action_offer.h"
#include "game/world/scene/position.h"

class CCamera;
class CCinematic;
class CEntity;
class CResourceBank;
class CZone;
class oxXMBNode;

// Where or how the hero must stand for the action: an interpolation speed and a position.
struct CHeroActionTarget {
    float velocity = 0.0f;
    CPositionChoice position;
};

// What the player is shown.
struct CHeroActionHelpers {
    CEntity* owner = nullptr;
    int32_t actionIcon = 0;        // "ActionIcon"; 0: the action's own
    uint32_t additionalIcons = 0;  // "AdditionalIcons": the first item of its array
    uint64_t objectName = 0;       // "ObjectName"
    CPositionChoice helper3DTargetPos;
};

// An owner's own line-of-sight test.
class CHeroActionVisibility {
  public:
    virtual ~CHeroActionVisibility() = default;
    virtual bool IsVisible(CEntity* hero, const Mat44& target) = 0;
};

// The rays and sweeps of the default line-of-sight test, each from one point to another; true when
// something blocks the way (a static body, or a body heavier than 1 whose contact lies between the two
// points). The owner, the hero and the hero's held objects never block. The game's own cast through the
// physics world on collision layer 3; tests install fakes.
class CHeroActionSight {
  public:
    virtual ~CHeroActionSight() = default;
    virtual bool RayBlocked(const Vec4& from, const Vec4& to, const CEntity* owner, const CEntity* hero);
    virtual bool SweepBlocked(const CCapsuleDesc& shape, const Vec4& from, const Vec4& to,
                              const CEntity* owner, const CEntity* hero);
    // Whether the hero's character controller touches the owner (one of its contacts is the owner's).
    virtual bool HeroTouches(const CEntity* hero, const CEntity* owner);
};
// Null installs the game's own.
void SetHeroActionSight(CHeroActionSight* sight);
CHeroActionSight& HeroActionSight();

class CHeroActionDesc : public CHeroActionOffer {
  public:
    CHeroActionDesc() = default;
    CHeroActionDesc(const CHeroActionDesc&) = delete;
    CHeroActionDesc& operator=(const CHeroActionDesc&) = delete;
    ~CHeroActionDesc() override = default;

    // Perform: builds the request and hands it to the hero.
    virtual bool Perform(CEntity* entity, const CHeroActionDesc* descriptor, CHandlingMethod* method,
                         float squaredDistance, bool refused);
    virtual bool TestHero(const Mat44& target, CEntity* owner, CEntity* hero, bool& ok,
                          float& squaredDistance, bool withVisibility, bool withSweep);

    void Read(CResourceBank* bank, CEntity* owner, const oxXMBNode& node) override;
    void Clear() override;
    void Resolve(CResourceBank* bank) override;
    void Unresolve() override;
    void UpdateOffer(CEntity* entity) override {
        if (!owner) owner = helpers.owner = entity;
        Update(entity, nullptr);
    }
    CCamera* PossibleActionCamera() const override;
    void SetEnabled(bool on) override { enabled = on ? 1 : 0; }
    bool IsEnabled() const override { return enabled != 0; }

    void Update(CEntity* owner, const CHeroActionDesc* descriptor);
    bool EvaluateTests(CEntity* owner, bool& ok, float& squaredDistance, CHandlingMethod*& method);
    // ViewTarget's point, else Helper3DTargetPos's (true); else the origin (false).
    bool GetTargetPoint(Vec4& out) const;
    void EnableMethods();
    void DisableMethods();
    // Lines of sight from the target to the hero (without the sweep) or a sweep of the hero's shape towards
    // the target.
    bool DefaultVisibility(CEntity* hero, const Mat44& target, bool withSweep);

    int32_t idHeroAction = -1;
    union {
        uint64_t testZoneId = 0;
        CZone* testZone;
    };
    float testDistance2D = 2.0f;
    float testHeightFromPivot = 1.4f;
    float testAngle = 60.0f;
    uint8_t heroSubjViewPitchTest = 0;
    float radiusWithoutAngleTest = 0.3f;
    CPositionChoice viewTarget;
    int32_t openablePartIndex = 0;
    union {
        uint64_t cameraPossibleActionId = 0;
        CEntity* cameraPossibleAction;
    };
    union {
        uint64_t cameraDuringActionId = 0;
        CEntity* cameraDuringAction;
    };
    union {
        uint64_t cinematicToLaunchId = 0;
        CEntity* cinematicToLaunch;
    };
    CHeroActionTarget positionForPlayer;
    CHeroActionTarget orientationForPlayer;
    CHeroActionHelpers helpers;
    CHandlingMethodList methodsToHandle;
    CEntity* owner = nullptr;
    CHeroActionVisibility* customVisibilityTest = nullptr;
    uint8_t enabled = 0;

    // What the hero's prompt reads of the offer.
    CHeroActionDescInfo info;
    bool resolved = false;   // the unions hold pointers
    bool converted = false;  // the reach squared and the angle a cosine
};

// Installs the maker of the offers the entities hold ("Actionable" and the like).
void RegisterHeroActionDescriptors();
