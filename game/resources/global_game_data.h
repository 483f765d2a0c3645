// The global game data: the one record of the bank type "GameData" with the game-wide settings and
// references no level owns (the global script, default video setups, fire and bloom parameters, the
// hero's fight-lock tuning, the stick filters, tips and notification entities). It is read when the main
// bank loads, bound to the bank's resources and entities, and unbound and cleared with the bank; the
// record itself outlives every bank. It also saves and restores the global script's saved-data table.
#pragma once

#include <cstdint>

#include "engine/platform/math/gameplay_math.h"
#include "game/objects/behaviors/behavior_services.h"
#include "game/objects/resource.h"
#include "game/resources/decal_records.h"
#include "game/resources/descriptors.h"
#include "game/resources/game_data_arrays.h"
#include "game/resources/ref_lists.h"

class CChunkWriter;

// The global script binding ("luaRsc", "luaHandler").

struct FireGlobalParameters {
    bool read = false;
    int32_t bloomNbPass = 1;
    float bloomThresholdMin = 0;
    float bloomThresholdMax = 1;
    float bloomAlphaFactor = 1;
    float bloomAlphaFix = 0;
    float bloomBoostRed = 0;
    float bloomBoostGreen = 0;
    float bloomBoostBlue = 0;
    float heatDecalXAxis = 0.02f;
    float heatDecalYAxis = 0.02f;
    float burnSpeedCoef = 0;
    float maxEmberTime = 0;
    Vec4 fireRTColor = {0, 0, 0, 1};
    Vec4 smokeRTColor = {0, 0, 0, 1};
    float bboxSpeedCoefIncrease = 0;
    float bboxSpeedCoefDecrease = 0;
};

// How a thrown object's predicted path is shown while the hero aims and while it flies: the path's time
// span and look, the impact marker's. A game-wide record, read with the game data
// ("TrajectoryDisplaySettings"; defaults when absent), back to its defaults at each read.
struct CTrajectoryDisplaySettings {
    int32_t TrajectorySegmentsCount = 40;
    float MaxTrajectoryDuration = 1.0f;
    float WidthFrom = 0.1f, WidthTo = 0.1f;
    float FadeFrom = 0.1f, FadeTo = 0.1f;
    float MaxV = 1.0f;
    float CursorWidth = 0.1f;
    float CursorFullTrajDuration = 1.0f;
    float ImpactOffset = 0.0f;
    float CenterRadius = 0.3f;
    float CenterRotationSpeed = 1.0f;
    float SidesRadiusMax = 0.3f, SidesRadiusMin = 0.3f, SidesWidth = 0.3f;
    int32_t SidesSubdivision = 10;
    float EyeDistanceRadiusGrowthFactor = 3.0f, EyeDistanceWidthGrowthFactor = 3.0f;
    float EyeDistanceStartGrowth = 0.0f, EyeDistanceEndGrowth = 0.0f;
    Vec4 ColorFrom = {0, 0, 0, 1}, ColorTo = {0, 0, 0, 1}, CursorColor = {0, 0, 0, 1};
    Vec4 CenterColor = {0, 0, 0, 1}, SidesColor = {0, 0, 0, 1};
};
extern CTrajectoryDisplaySettings g_TrajectoryDisplaySettings;
// The preview's three materials, bound with the game data.
struct CTrajectoryDisplayMaterials {
    TrajectoryMaterial trajMaterial, centerMaterial, sidesMaterial;
};
extern CTrajectoryDisplayMaterials g_TrajectoryDisplayMaterials;
// Reads the record's keys from the block; keys it lacks keep their defaults. A count below 1 or above
// 1000 segments, or a duration that is not above 0, is refused (logged) for its default.
void ReadTrajectoryDisplaySettings(CTrajectoryDisplaySettings& out, const oxXMBNode& node);

struct FightLockTuning {
    int32_t maximumAttackersOnVoskar = 1;
    float maximumFightTicketCostSumOnVoskar = 4;
    float costDistanceRange = 15;
    float costAngleRange = 1.5707964f;
    float costPointWithDistance = 10;
    float costPointWithAngle = 8;
    float costCurrentTargetBonus = 3;
    float costCurrentAttackerBonus = 2;
    float stayOnPreviousAttackerDuration = 1;
    float npcNotVisibleDurationToReject = 2;
    float costFactorForLivingDead = 0.05f;
    float costFactorForRatz = 0.01f;
    float invalidateCostFactor = 0.9f;
    float invalidateDecreaseSpeed = 0.5f;
    float distanceToAcceptNpc = 18;
    float distanceToRejectNpc = 22;
    float maximumYDeltaToAcceptNpc = 8;
    float targetChangeFxFadeSpeed = 0.8f;
    float npcAngleRangeInFront = 1.5707964f;
    float npcAngleGridInFront = 0.5235988f;
    float npcMaxAngleToAttackInLock = 0.5235988f;
    float npcShortRangeDistanceInLock = 3;
    float npcShortRangeMaxAngleToAttackInLock = 1.134464f;
};

// Sixteen floats, in data order.
struct OilLiquidProperties {
    float minStartSize = 0.05f, maxStartSize = 0.1f;
    float minLifeSize = 0.2f, maxLifeSize = 0.3f;
    float minTimeToAppear = 2.0f, maxTimeToAppear = 4.0f;
    float minLifeDuration = 50.0f, maxLifeDuration = 60.0f;
    float minTimeToDisappear = 2.0f, maxTimeToDisappear = 4.0f;
    float maxPower = 100.0f;
    float increaseDuration = 1.0f, decreaseDuration = 1.0f;
    float inflammabilityTreshold = 5.0f;
    float fuelQuantity = 200.0f;
    float visualFxSize = 1.0f;
};
void ReadOilLiquidProperties(OilLiquidProperties& out, const oxXMBNode& node);

// An entity id and the entity it binds to.
struct EntityRef {
    uint64_t id = 0;
    CResource* entity = nullptr;
};

// The "AudioRoutings" list of the game data belongs to the audio records, whose owner installs its reader
// at start-up: read with the data (from the data's own node), resolved when it binds, dropped when it
// unbinds and released when it clears. Without one the list is not read.
class IGameDataAudioRoutings {
  public:
    virtual ~IGameDataAudioRoutings() = default;
    virtual void Read(CResourceBank* owner, const oxXMBNode& gameData) = 0;
    virtual void Init(CResourceBank* owner) = 0;
    virtual void Deinit() = 0;
    virtual void Release() = 0;
};
// Null removes the installed reader.
void SetGameDataAudioRoutings(IGameDataAudioRoutings* routings);
// The "ExplosiveContainerManager" record belongs to the inventory's explosive containers, whose owner
// installs a reader of the same four steps at start-up (read from the data's own node). Null removes it.
void SetGameDataExplosiveContainers(IGameDataAudioRoutings* reader);
// The "SurfaceMaterials" rows belong to the physics layer's surface-material manager, whose owner installs
// a reader of the same four steps at start-up. Null removes it.
void SetGameDataSurfaceMaterials(IGameDataAudioRoutings* reader);

class GameData : public CResource {
  public:
    GameData() { ConstructGameDataBlocks(blocks); }

    void Load(CResourceBank* owner, const oxXMBNode& node) override {
        Read(owner, node);
        if (onSettingsLoaded) onSettingsLoaded();
    }
    // Told once the settings are read (the post-effect passes listen); installed with the managers.
    static inline void (*onSettingsLoaded)() = nullptr;
    // Told the default video setup when the data is bound (null when it names none) and null when unbound.
    static inline void (*onVideoSetupsBound)(CResource* defaultSetup) = nullptr;
    void Bind() override;
    void Unbind() override;
    void Clear() override;
    // Read, and its bank in state 9 (loaded) or 10 (stopped).
    bool IsReady() const override;
    // Every map position record's validity in the current chapter.
    void RefreshMapValidity();

    void Read(CResourceBank* owner, const oxXMBNode& node);
    // A 'GMD' version 1 container in the current chunk with the global script's 'SCP' table; it stays
    // empty, and goes again, without a global script.
    void SaveScriptData(CChunkWriter& stream);
    void RestoreScriptData(CChunkWriter& stream);

    // The rate at which the default character lights blend in: 1 / time above 0.001, else 0.
    static float BlendInRate(float time);

    bool isRead = false;
    bool isBound = false;
    CScriptHandler globalsScript;  // "GlobalsScript": bound without owner while the data is bound
    uint64_t physicsFxConfigId = 0;
    void* physicsFxConfig = nullptr;
    IdArray usefulCurves;
    // The glass panes' curves over [0, 1]: the opacity lost as a fade runs, and the push at shattering by a
    // piece's distance from the hit ("GlassFadeCurve", "GlassPushCurve"; bound to the "Curve" objects).
    uint64_t glassFadeCurveId = 0, glassPushCurveId = 0;
    const CCurveKeys* glassFadeCurve = nullptr;
    const CCurveKeys* glassPushCurve = nullptr;
    EntityRef tips3DPad;
    RecordArray<MarkerModel> debugMarkerModels;
    TextsAndFlashRefs debugMarkerFlash;
    uint64_t defaultVideoSetupId = 0, pauseVideoSetupId = 0;
    CResource* defaultVideoSetup = nullptr;
    CResource* pauseVideoSetup = nullptr;
    float pauseVideoSetupFadeOut = 0.1f;
    OilLiquidProperties oilLiquidProperties;
    ResourceRefList oilLiquidMaterial;
    ResourceRefList oilLiquidMaterialGround;
    FireGlobalParameters fire;
    FightLockTuning fightLock;
    IdArray defaultCharacterLights;
    float defaultCharacterLightBlendInTime = 0.5f;
    float defaultCharacterLightBlendInRate = 2.0f;
    EntityRef ratzSpitLightPool;
    RecordArray<BrushPattern> brushPatterns;  // "DecalFireBrushPattern"
    RecordArray<FightTemporization> fightTemporization;
    // "StickLeftSmooth", "StickRightSmooth", then "StickLeftFiltered" read twice.
    CStickSetupHolder* stickSetups[4] = {};
    TrajectoryRenderData trajectory;
    ResourceRefList screenCornersMaterial;
    ElementList<MapPositionRecord> rootsInfluenceZones;  // "RootsInluenceZones"
    int32_t rootsTotal = 0;                              // the roots of all of them
    float rootsIconsScale = 0.5f;
    EntityRef tipsEntityToNotify;
    EntityRef knockoutSpawnerEntityToNotify;
    GameDataBlocks blocks;

  private:
    void InstallStickSetups(bool install);
};

extern GameData g_GameData;

// The "GameData" bank type: its table hands out g_GameData and never destroys it. Installed with the
// other bank types before the banks are built.
void InstallGameDataBankType();
