// Spectral material entities ("ABCB") and the spectral roots. Such an actor is seen only with the eyes
// closed: a clone of its model drawn with a spectral material shows once the spectrometer has reached the
// actor's "SpectroMeterMinValue". While uncollected it can distort the screen through a video setup (layer
// 19) more strongly the nearer the hero comes. Fire destroys it: its behaviour ("BCBS") watches the burner
// and ends in collection, which raises the spectrometer and, for a numbered root (1 to 62), marks the root
// burned in the persistent game state.
//
// Main thread only, as every entity.
#pragma once

#include <cstdint>

#include "engine/platform/math/geometry.h"
#include "game/hero/attached/attached_gfx_instance.h"
#include "game/objects/actors/actor_entity.h"
#include "game/objects/behaviors/actor_behavior.h"
#include "game/resources/ref_lists.h"

class CVideoSetup;
class oxGfxInstance;
class oxGfxMaterial;
struct oxGfxDisplayInstance;

// The clone of a model drawn with the "MaterialSpectral" material: a copy of the model's instance on the
// same node, re-skinned with a private copy of the first spectral material, which only the eye-closed
// pass draws. A source whose geometry or spectral material is still loading gets its clone at a later
// pass-4 update; without a spectral material no clone is made.
class CSpectralInstance {
  public:
    virtual ~CSpectralInstance() = default;
    // Makes the clone of the instance with a private copy of the first spectral material.
    virtual void Attach(oxGfxInstance* instance);
    virtual void Detach();

    // Binds the list; with a hierarchy, attaches to its first "INST" or "ROPI" child.
    void Init(CResourceBank* bank, const oxGfxDisplayInstance* hierarchy);
    // Each pass-4 update: the clone shows while visible, the hero has his spectral view and the meter is at
    // least the minimum (any meter for a negative minimum), with the source's skinning of the frame.
    void UpdateVisibility(bool visible, float minimum);
    // Unbinds the list.
    void Unbind();

    ResourceRefList materialSpectral;
    CResourceBank* owner = nullptr;
    oxGfxInstance* source = nullptr;
    oxGfxInstance* clone = nullptr;
    oxGfxMaterial* privateMaterial = nullptr;
    bool cloneVisible = false;
    // What makes the clone and hangs it on the scene; its skin is the spectral material.
    CAttachedGfxInstance attached;

  private:
    // The clone once the source's geometry and the spectral material are loaded.
    void MakeClone();
};

class CSpectralMaterialEntity final : public CActorEntity {
  public:
    static CEntityClassDesc s_ClassDesc;  // "ABCB"
    static constexpr int32_t kSetupLayer = 19;
    static constexpr uint32_t kSaveTag = 0x424342;  // "BCB"

    ~CSpectralMaterialEntity() override;
    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    void ClearRuntime() override;
    void Init() override;
    void Term() override;
    // The disabling with the body: the actor's, then the collected flag from the root's bit.
    void Disable() override;
    void Reset() override;
    void Manage() override;
    void PostUpdate() override;
    void SaveContext(CChunkWriter& stream) override;
    void RestoreContext(CChunkWriter& stream) override;
    int32_t OnMsgHit(CEntity* sender, CMsgEntHit& message) override;
    int32_t OnMsgEntDie(CEntity* sender, CMsgEntDie& message) override;

    // The spectrometer rises by the increase (with the hero's view); a numbered root is marked burned.
    void SpectralMaterialCollect();
    // 1 at or below the start distance, 0 beyond the end, linear between.
    float DistanceFactor() const;
    bool DistortionWanted() const;
    void UpdateDistortion();
    bool BurnerConsumed() const;
    // The root's persistent bit (false outside 1 to 62).
    bool RootBitSet() const;

    uint8_t distortionActive = 0;
    float baseMainFactor = 0.0f;
    float baseDetailFactor = 0.0f;
    CSpectralInstance spectralInstance;
    float increaseValue = 0.0f;
    uint8_t useDistortion = 0;
    uint64_t distortionVideoSetupId = 0;
    CVideoSetup* distortionVideoSetup = nullptr;
    float distanceStart = 5.0f;
    float distanceEnd = 15.0f;
    bool hasBasePosition = false;
    Vec4 basePosition = {0, 0, 0, 1};
    uint8_t collected = 0;
    uint64_t ambienceIds[2] = {};
    void* ambiences[2] = {};
    int32_t rootId = 0;
    bool displayHidden = false;
};

class CSpectralMaterialBehavior final : public CActorBehavior {
  public:
    static CBehaviorClassDesc s_ClassDesc;  // "BCBS"
    void Begin(CBehavior* previous, int32_t& startState, int32_t (&arguments)[2]) override;
    void EnterState(int32_t state, int32_t previous) override;
    void Manage() override;

    CSpectralMaterialEntity* Entity() const { return dynamic_cast<CSpectralMaterialEntity*>(owner); }
};

inline constexpr int32_t kSpectralRootSlots = 64;
extern CSpectralMaterialEntity* g_SpectralRoots[kSpectralRootSlots];

// True when the point lies within 0.2828 of the bounding sphere of a registered root that is neither
// collected nor burnt out.
bool SpectralRootFindNear(const Vec4& point);

// The debug switches: draw the roots' spheres; force the behaviour's target state.
struct SpectralMaterialDebug {
    uint8_t drawRoots = 0;
    uint8_t overrideTarget = 0;
    int32_t targetState = 0;
};
SpectralMaterialDebug& SpectralMaterialDebugSettings();

// Registers "ABCB" (a child of "_ACT") and "BCBS". Once.
void RegisterSpectralMaterialClasses();
