// Visible shots: what a firearm's bullet looks like on its way from the muzzle to the impact. A shot runs
// at its look's speed, then fades for the look's longest fade and returns to the pool; a look whose owner
// is gone finishes its shots at the next update. The shots live in one pool sized at start-up ([System]
// MaxBulletProxies); the scene manager's frame advances, draws and clears them. Main thread only.
#pragma once

#include <cstdint>

#include "engine/platform/math/mathlib.h"
#include "game/effects/ribbons/ribbons.h"
#include "game/objects/weak_ref.h"
#include "game/resources/ref_lists.h"

class CEntity;
class CGenericDisplayList;
class CResourceBank;
class oxXMBNode;

// A material with a flip-book animation.
struct CSpriteAnim {
    void Read(CResourceBank* bank, const oxXMBNode& node);
    bool HasMaterial() const { return present; }

    bool present = false;  // the look's data names a material
    ResourceRefList material;
    uint8_t frameCount = 0;
    uint8_t framesInARow = 1;
    uint8_t rowCount = 1;
    float animDuration = 0.0f;
    float timeOffset = 0.0f;
    uint8_t alpha = 255;
};

// The look of a shot, owned by the weapon that fires it.
struct CProjectileLook {
    void Read(CResourceBank* bank, const oxXMBNode& node);
    void Clear();
    // The materials bound and the longest fade computed.
    void Resolve(CResourceBank* bank);
    void Unresolve();
    bool HasCoreOrSmoke() const {
        return core.HasMaterial() || coreFacing.HasMaterial() || smoke.HasMaterial() ||
               smokeFacing.HasMaterial();
    }

    float speed = 1.0f;
    CSpriteAnim core;
    float coreLength = 1.0f;
    float coreRadius = 1.0f;
    CSpriteAnim coreFacing;
    float coreFadeDuration = 0.2f;
    CSpriteAnim smoke;
    float smokeRadius = 1.0f;
    float smokeRadiusGrowth = 1.0f;
    CSpriteAnim smokeFacing;
    float smokeFadeDuration = 0.5f;
    uint64_t carriedFxId = 0;
    float carriedFxFadeDuration = 0.2f;
    bool hasRibbon = false;
    CRibbonDesc ribbon;
    float longestFade = 0.0f;
    CEntity* owner = nullptr;
};

struct CShot {
    Vec4 origin{0, 0, 0, 1};
    Vec4 direction{0, 0, 1, 0};
    float length = 0.0f;
    CRibbon* ribbon = nullptr;
    CWeakRef owner;  // the look's owner
    const CProjectileLook* look = nullptr;
    float travelled = 0.0f;
    uint8_t finished = 0;
    uint8_t arrived = 0;
    float sinceArrival = 0.0f;
    CShot* next = nullptr;
    CShot* previous = nullptr;

    Vec4 Head() const {
        return {origin.x + direction.x * travelled, origin.y + direction.y * travelled,
                origin.z + direction.z * travelled, 1.0f};
    }
};

// The pool: a capacity of 0 frees it. A second call with another capacity makes it again, empty.
void InitShots(int32_t capacity);
void TermShots();
// A shot from a point to another in the look; none for a look without core or smoke, for points within
// 0.00001 of each other, or when the pool is exhausted.
void SpawnShot(const Vec4& from, const Vec4& to, const CProjectileLook& look);
void UpdateShots(float dt);
void DrawShots(CGenericDisplayList& batch, const Mat44& camera);
void ClearShots();
// Frees the shots whose look belongs to the owner (an owner going away).
void ClearShotsOf(const CEntity* owner);
// The active shots, newest first, and how many there are.
const CShot* FirstShot();
int32_t ShotCount();
int32_t ShotCapacity();
// The scene manager's frame calls the three above (pass 3, pass 4, stop).
void InstallShotsInScene();
