// The atmospheric effects: fog patches and leaves kept alive around the player without being placed in the
// levels. Each kind is a channel owning one set of instances of a single effect; every frame the channel
// re-places the instances whose lifetime ran out at random points on the ground in a ring around the
// camera, at a random height, as long as the point lies outdoors and outside the zones that forbid it. The
// numbers come from a setup record of the level's general settings; special zones in which the hero stands
// override the ring, the count, the effect and (fog patches) the opacity.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/platform/math/mathlib.h"
#include "game/effects/fx_instance_set.h"
#include "game/objects/registry/manager.h"

class CFxResource;
class CResourceBank;
class CZone;
class oxXMBNode;

enum class EAtmoChannel : uint8_t { kFogPatches, kLeaves };

struct SAtmoFxSpecialZone {
    uint64_t zoneId = 0;  // "InZone"
    CZone* zone = nullptr;
    float minDistance = 35.0f, maxDistance = 45.0f, minAltitude = 0.5f, maxAltitude = 1.5f;
    int32_t instances = 150;  // "NbFxInstances"
    uint64_t fxId = 0;        // "Fx"
    const CFxResource* fx = nullptr;
    float alphaFactor = 1.0f;  // "AlphaFactor", fog patches only
};

struct SAtmoFxSetup {
    float minDistance = 35.0f;       // "GenerationMinDistance"
    float maxDistance = 45.0f;       // "GenerationMaxDistance"
    float minAltitude = 0.5f;        // "GenerationMinAltitude"
    float maxAltitude = 1.5f;        // "GenerationMaxAltitude"
    int32_t maxInstances = 250;      // "MaxFxInstances"
    int32_t defaultInstances = 150;  // "DefaultFxInstances"
    uint64_t fxId = 0;               // "Fx"
    const CFxResource* fx = nullptr;
    uint64_t disableZoneId = 0;  // "DisableGenerationInZone"
    CZone* disableZone = nullptr;
    uint64_t forbiddenZoneId = 0;  // "FxForbiddenInZone"
    CZone* forbiddenZone = nullptr;
    std::vector<SAtmoFxSpecialZone> specialZones;  // "SpecialZones", taken once when read

    // The keys with each channel's defaults.
    void ReadFogPatches(const oxXMBNode& node);
    void ReadLeaves(const oxXMBNode& node);
    // Ids become objects of the bank's chain; the channel takes the setup unless it has one already (a
    // second bind leaves the channel without setup).
    void BindFogPatches(CResourceBank* bank);
    void BindLeaves(CResourceBank* bank);
    void UnbindFogPatches();
    void UnbindLeaves();

    void Read(const oxXMBNode& node, EAtmoChannel channel);
    void Resolve(CResourceBank* bank);
    void ClearReferences();
};

// What the channels read of the world. The default has no hero, so nothing is spawned.
class CAtmoFxWorld {
  public:
    virtual ~CAtmoFxWorld() = default;
    // [AtmoFXes] HandleFogPatches / HandleLeaves.
    virtual bool HandleFogPatches() const { return false; }
    virtual bool HandleLeaves() const { return false; }
    // The hero's world position; false while there is no hero.
    virtual bool HeroPosition(Vec4& position) const {
        (void)position;
        return false;
    }
    virtual Vec4 CameraPosition() const { return Vec4{0, 0, 0, 1}; }
    // A physics ray on the collision layer from the point along the direction; the first hit's point.
    virtual bool CastRay(const Vec4& from, const Vec4& direction, float length, uint32_t layer,
                         Vec4& hit) const {
        (void)from, (void)direction, (void)length, (void)layer, (void)hit;
        return false;
    }
    // Whether a portal cell of the portal world holds the point.
    virtual bool InPortalCell(const Vec4& point) const {
        (void)point;
        return false;
    }
    // The scaled frame time (0 while the game does not advance).
    virtual float InGameTimeStep() const { return 0.0f; }
};
// Null installs the default.
void SetAtmoFxWorld(CAtmoFxWorld* world);
CAtmoFxWorld& AtmoFxWorld();

// What one frame asks of a channel.
struct SAtmoFxBand {
    float minDistance = 0, maxDistance = 0, minAltitude = 0, maxAltitude = 0;
    int32_t count = 0;
    const CFxResource* fx = nullptr;
    float alpha = 1.0f;
};

struct SAtmoFxChannel {
    // The layer the spawn ray hits, its start above the ring point and its length.
    static constexpr uint32_t kSpawnRayLayer = 9;
    static constexpr float kSpawnRayLift = 2.0f;
    static constexpr float kSpawnRayLength = 10.0f;

    SFxSetCallback callbacks[2];
    CFxInstanceSet set;
    const CFxResource* currentFx = nullptr;
    int32_t capacity = 0;
    float lifeMin = -1.0f, lifeMax = -1.0f;
    std::vector<float> timers;  // one per slot, taken when bound

    // The FX switch: waits until no effect runs, then starts the band's FX.
    void SetFx(const CFxResource* fx);
    void Spawn(const SAtmoFxBand& band, const SAtmoFxSetup& setup, bool blocked, bool fog);
    void PlaceActive(int32_t i, const Vec4& position, float alpha);
    void PlaceInactive(int32_t i, const Vec4& position, float alpha);
    void Tick(float step);
    // The number of slots in use placed active.
    int32_t ActiveCount() const;
};

class CAtmoFxManager final : public CManagerInterface {
  public:
    static constexpr uint32_t kManagerId = 33;
    CAtmoFxManager();

    // StopAll, then the effects end at once: the effect library goes before the level's settings do.
    void OnEngineDestroy() override;
    void UpdatePass3() override;  // spawns, fog patches first
    void UpdatePass4() override;  // ticks

    // Every bound channel: instances cleared and the effect stopped.
    void StopAll();
    void DeactivateFogPatches();
    void DeactivateLeaves();
    void UpdateFogPatches();
    void UpdateLeaves();
    // A ring point on the ground around the camera, lifted by a drawn height; false when the ray hits
    // nothing.
    static bool GenerateSpawnPoint(const SAtmoFxBand& band, Vec4& position);
    static bool IsOutsidePortalCells(const Vec4& point);
    // The band of the frame for a setup around the hero's position.
    static SAtmoFxBand MakeBand(const SAtmoFxSetup& setup, const Vec4& hero, bool fog);

    // Binding a setup to a channel (the second bind rule included).
    void Bind(SAtmoFxSetup& setup, EAtmoChannel channel);
    void Unbind(SAtmoFxSetup& setup, EAtmoChannel channel);

    SAtmoFxSetup* fogSetup = nullptr;
    SAtmoFxChannel fog;
    SAtmoFxSetup* leavesSetup = nullptr;
    SAtmoFxChannel leaves;
    bool firstFogSpawnLogged = false;
    bool firstFogSpritesLogged = false;

  private:
    void Deactivate(EAtmoChannel channel);
    void LogFirstFogSpawn() const;
    void LogFirstFogSprites();
};

extern CAtmoFxManager g_AtmoFxManager;
