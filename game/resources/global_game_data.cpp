/*
 * Fills the single global game-data record from a bank's node and takes it through its life with
 * that bank. Read stores values, ids and reference lists; Bind turns ids into objects of the bank
 * or its ancestors and hands the stick set-ups to the input configuration; Unbind drops those
 * pointers, and Clear lets go of what was read. Trajectory settings, trajectory materials and
 * decal configurations live in globals of their own but follow the same steps. A custom type table
 * gives the record to the bank system and saves its script data.
 */
#include "game/resources/global_game_data.h"

#include <memory>

#include "engine/platform/file/container.h"
#include "engine/platform/xmb/vector_readers.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/core/input/input_config.h"
#include "game/core/progress/chunk_stream.h"
#include "game/objects/motions/curve.h"
#include "game/objects/registry/object_host.h"
#include "game/resources/array_data.h"
#include "game/resources/banks/finders.h"
#include "game/resources/banks/resource_bank.h"
#include "game/resources/banks/type_table.h"
#include "game/script/script_constants.h"

// The one record that every "GameData" table hands out. It has static storage, so a bank may drop
// it but must never delete it.
GameData g_GameData;

namespace {

constexpr uint32_t kGameDataTag = ChunkTag("GMD");
constexpr uint8_t kGameDataVersion = 1;
// Blend-in times up to and including this give a rate of 0 instead of a division by zero or a huge
// rate.
constexpr float kSmallestBlendInTime = 0.001f;

// The stick set-ups' curves: the objects of the "Curve" tables of the bank and its parents.
class CBankCurves final : public IStickCurveSource {
  public:
    // Keeps only the pointer, so the bank must outlive this source.
    explicit CBankCurves(const CResourceBank* bank) : bank_(bank) {}
    const CCurveKeys* FindCurve(uint64_t id) const override {
        constexpr size_t kCurveTable = static_cast<size_t>(TypeTableIndex("Curve"));
        // The cast gives null both for an id that was not found and for an object that is no
        // CCurve. The result points inside the curve object and is good only as long as that
        // object.
        const auto* curve =
            dynamic_cast<const CCurve*>(CResourceBank::FindTypeObject(bank_, kCurveTable, id));
        return curve ? &curve->curve : nullptr;
    }

  private:
    const CResourceBank* bank_;
};

// A colour is four floats, as an array or as its named components; an absent key keeps its value.
template <typename Colour>
void ReadColour(const oxXMBNode& node, const char* key, Colour* colour) {
    // Returns before touching the colour, so the caller's present value acts as the default.
    if (node.FindChild(key) < 0) return;
    const oxXMBNode child = node.GetChildByName(key);
    if (child.IsArray()) {
        // Elements past the fourth are ignored, and a shorter array changes only the leading
        // components: two elements set x and y and leave the rest. Indexing from x needs the four
        // floats to lie next to each other.
        for (int32_t i = 0; i < child.GetArraySize() && i < 4; ++i)
            (&colour->x)[i] = child.GetArrayItem(i).GetFloat();
    } else {
        ReadXmbVector4(child, &colour->x);
    }
}

// Absent numbers fall back to the defaults given here, even if an earlier read had set them. The
// read flag is raised last and tells that a block has been taken in.
void ReadFireParameters(FireGlobalParameters& fire, const oxXMBNode& node) {
    fire.bloomNbPass = XmbReadInt(node, "BloomNbPass", 1);
    fire.bloomThresholdMin = XmbReadFloat(node, "BloomThresholdMin", 0);
    fire.bloomThresholdMax = XmbReadFloat(node, "BloomThresholdMax", 1);
    fire.bloomAlphaFactor = XmbReadFloat(node, "BloomAlphaFactor", 1);
    fire.bloomAlphaFix = XmbReadFloat(node, "BloomAlphaFix", 0);
    fire.bloomBoostRed = XmbReadFloat(node, "BloomBoostRed", 1.1f);
    fire.bloomBoostGreen = XmbReadFloat(node, "BloomBoostGreen", 1);
    fire.bloomBoostBlue = XmbReadFloat(node, "BloomBoostBlue", 1);
    fire.heatDecalXAxis = XmbReadFloat(node, "HeatDecalXAxis", 0.02f);
    fire.heatDecalYAxis = XmbReadFloat(node, "HeatDecalYAxis", 0.02f);
    fire.burnSpeedCoef = XmbReadFloat(node, "BurnSpeedCoef", 1);
    fire.maxEmberTime = XmbReadFloat(node, "MaxEmberTime", 40);
    // The colours keep their value when absent.
    for (auto [key, colour] :
         {std::pair{"FireRTColor", &fire.fireRTColor}, {"SmokeRTColor", &fire.smokeRTColor}}) {
        ReadColour(node, key, colour);
    }
    fire.bboxSpeedCoefIncrease = XmbReadFloat(node, "BBoxSpeedCoefIncrease", 0.5f);
    fire.bboxSpeedCoefDecrease = XmbReadFloat(node, "BBoxSpeedCoefDecrease", 0.5f);
    fire.read = true;
}

void ReadFightLock(FightLockTuning& f, const oxXMBNode& node) {
    oxXMBNode lock = node.GetChildByName("FightLock");
    // This limit is an integer, so it cannot go through the table of float members below.
    f.maximumAttackersOnVoskar = XmbReadInt(lock, "Maximum_Attackers_On_Voskar", 1);
    f.maximumFightTicketCostSumOnVoskar = XmbReadFloat(lock, "Maximum_Fight_Ticket_Cost_Sum_On_Voskar", 4);
    struct Key {
        const char* name;
        float FightLockTuning::*field;
        float fallback;
    };
    // Ties each data key to a float member and its default, so a new float setting needs only one
    // more row. The defaults here are the ones used when a key is absent, whatever the member held
    // before.
    static constexpr Key kKeys[] = {
        {"Lock_Cost_Distance_Range", &FightLockTuning::costDistanceRange, 15},
        {"Lock_Cost_Angle_Range", &FightLockTuning::costAngleRange, 1.5707964f},
        {"Lock_Cost_Point_With_Distance", &FightLockTuning::costPointWithDistance, 10},
        {"Lock_Cost_Point_With_Angle", &FightLockTuning::costPointWithAngle, 8},
        {"Lock_Cost_Current_Target_Bonus", &FightLockTuning::costCurrentTargetBonus, 3},
        {"Lock_Cost_Current_Attacker_Bonus", &FightLockTuning::costCurrentAttackerBonus, 2},
        {"Lock_Stay_On_Previous_Voskar_Attacker_Duration", &FightLockTuning::stayOnPreviousAttackerDuration,
         1},
        {"Lock_NPC_Not_Visible_Duration_To_Reject", &FightLockTuning::npcNotVisibleDurationToReject, 2},
        {"Lock_Cost_Factor_For_Living_Dead", &FightLockTuning::costFactorForLivingDead, 0.05f},
        {"Lock_Cost_Factor_For_Ratz", &FightLockTuning::costFactorForRatz, 0.01f},
        {"Lock_Invalidate_Cost_Factor", &FightLockTuning::invalidateCostFactor, 0.9f},
        {"Lock_Invalidate_Decrease_Speed", &FightLockTuning::invalidateDecreaseSpeed, 0.5f},
        {"Lock_Distance_To_Accept_NPC", &FightLockTuning::distanceToAcceptNpc, 18},
        {"Lock_Distance_To_Reject_NPC", &FightLockTuning::distanceToRejectNpc, 22},
        {"Lock_Maximum_Y_Delta_To_Accept_NPC", &FightLockTuning::maximumYDeltaToAcceptNpc, 8},
        {"Lock_Target_Change_Fx_Fade_Speed", &FightLockTuning::targetChangeFxFadeSpeed, 0.8f},
        {"NPC_Angle_Range_In_Front_Of_Voskar", &FightLockTuning::npcAngleRangeInFront, 1.5707964f},
        {"NPC_Angle_Grid_In_Front_Of_Voskar", &FightLockTuning::npcAngleGridInFront, 0.5235988f},
        {"NPC_Max_Angle_To_Attack_Voskar_In_Lock", &FightLockTuning::npcMaxAngleToAttackInLock, 0.5235988f},
        {"NPC_Short_Range_Distance_In_Lock", &FightLockTuning::npcShortRangeDistanceInLock, 3},
        {"NPC_Short_Range_Max_Angle_To_Attack_Voskar_In_Lock",
         &FightLockTuning::npcShortRangeMaxAngleToAttackInLock, 1.134464f},
    };
    for (const Key& key : kKeys)
        f.*key.field = XmbReadFloat(node, key.name, key.fallback);
}

// Only the pointer changes; the id stays, so the reference can be bound again after an unbind.
void BindEntity(EntityRef& ref, const CResourceBank* bank) {
    ref.entity = FindEntity(bank, ref.id);
}

// The type table for "GameData" records. It creates no objects: it lends out the global record,
// and passes save and restore on to it only when this table holds it.
class CGameDataTable final : public CResourceTypeTable {
  public:
    using CResourceTypeTable::CResourceTypeTable;
    // The node is not read here; filling the record is left to its Read.
    CResource* Create(CResourceBank*, const oxXMBNode&, int32_t) override { return &g_GameData; }
    void DestroyObject(CResource*) override {}  // the record outlives every bank
    // The global script's saved data goes with the bank that holds the game data.
    void SaveStates(CChunkWriter* stream) override {
        if (stream && HoldsGameData()) g_GameData.SaveScriptData(*stream);
    }
    void RestoreStates(CChunkWriter* stream) override {
        if (stream && HoldsGameData()) g_GameData.RestoreScriptData(*stream);
    }

  private:
    // Looks for the global record by address among this table's objects, so a table without it
    // neither saves nor restores the script data.
    bool HoldsGameData() const {
        for (int32_t i = 0; i < Count(); ++i)
            if (Objects()[i] == &g_GameData) return true;
        return false;
    }
};

std::unique_ptr<CResourceTypeTable> MakeGameDataTable(const char* name) {
    return std::make_unique<CGameDataTable>(name);
}

}  // namespace

// Fills the structure as a plain run of floats, pairing the key at each index with the member at
// the same position. The order of the keys must therefore match the order of the members.
void ReadOilLiquidProperties(OilLiquidProperties& out, const oxXMBNode& node) {
    static constexpr const char* kKeys[] = {
        "MinStartSize",       "MaxStartSize",           "MinLifeSize",     "MaxLifeSize",
        "MinTimeToAppear",    "MaxTimeToAppear",        "MinLifeDuration", "MaxLifeDuration",
        "MinTimeToDisappear", "MaxTimeToDisappear",     "MaxPower",        "IncreaseDuration",
        "DecreaseDuration",   "InflammabilityTreshold", "FuelQuantity",    "VisualFxSize"};
    // Catches a member or key added on one side only, as 16 keys need exactly 16 floats. It cannot
    // notice two keys that have changed places.
    static_assert(sizeof(OilLiquidProperties) == sizeof(kKeys) / sizeof(kKeys[0]) * sizeof(float));
    // The defaults come from the structure's own initialisers, read at the same index as the key.
    const OilLiquidProperties defaults;
    float* fields = &out.minStartSize;
    const float* fallbacks = &defaults.minStartSize;
    for (size_t i = 0; i < sizeof(kKeys) / sizeof(kKeys[0]); ++i)
        fields[i] = XmbReadFloat(node, kKeys[i], fallbacks[i]);
}

float GameData::BlendInRate(float time) {
    return time > kSmallestBlendInTime ? 1.0f / time : 0.0f;
}

// Rewritten as a whole by each GameData::Read; it is not part of the record and stays as it is
// through Unbind and Clear.
CTrajectoryDisplaySettings g_TrajectoryDisplaySettings;

void ReadTrajectoryDisplaySettings(CTrajectoryDisplaySettings& out, const oxXMBNode& node) {
    const CTrajectoryDisplaySettings defaults;
    // Starting from the defaults keeps values of an earlier read from showing through, and gives
    // the refused values and absent colours below something valid to fall back on.
    out = defaults;
    const int32_t segments = XmbReadInt(node, "TrajectorySegmentsCount", defaults.TrajectorySegmentsCount);
    // Accepts 1 to 1000 with both ends included. A value of 0 or 1001 is logged and the default
    // stays, since out already holds it.
    if (segments >= 1 && segments <= 1000)
        out.TrajectorySegmentsCount = segments;
    else
        ObjectLog().Error("Trajectory display: %d segments refused, %d kept\n", segments,
                          defaults.TrajectorySegmentsCount);
    const float duration = XmbReadFloat(node, "MaxTrajectoryDuration", defaults.MaxTrajectoryDuration);
    // Both ends are excluded here, so 0 and 1000 are refused. A NaN fails both comparisons and is
    // refused as well.
    if (duration > 0.0f && duration < 1000.0f)
        out.MaxTrajectoryDuration = duration;
    else
        ObjectLog().Error("Trajectory display: a duration of %g s refused, %g s kept\n", double(duration),
                          double(defaults.MaxTrajectoryDuration));
    struct Key {
        const char* name;
        float CTrajectoryDisplaySettings::*field;
    };
    // These floats are taken as they come, without a range check; the checked values and the
    // colours are handled apart from this table.
    static constexpr Key kKeys[] = {
        {"WidthFrom", &CTrajectoryDisplaySettings::WidthFrom},
        {"WidthTo", &CTrajectoryDisplaySettings::WidthTo},
        {"FadeFrom", &CTrajectoryDisplaySettings::FadeFrom},
        {"FadeTo", &CTrajectoryDisplaySettings::FadeTo},
        {"MaxV", &CTrajectoryDisplaySettings::MaxV},
        {"CursorWidth", &CTrajectoryDisplaySettings::CursorWidth},
        {"CursorFullTrajDuration", &CTrajectoryDisplaySettings::CursorFullTrajDuration},
        {"ImpactOffset", &CTrajectoryDisplaySettings::ImpactOffset},
        {"CenterRadius", &CTrajectoryDisplaySettings::CenterRadius},
        {"CenterRotationSpeed", &CTrajectoryDisplaySettings::CenterRotationSpeed},
        {"SidesRadiusMax", &CTrajectoryDisplaySettings::SidesRadiusMax},
        {"SidesRadiusMin", &CTrajectoryDisplaySettings::SidesRadiusMin},
        {"SidesWidth", &CTrajectoryDisplaySettings::SidesWidth},
        {"EyeDistanceRadiusGrowthFactor", &CTrajectoryDisplaySettings::EyeDistanceRadiusGrowthFactor},
        {"EyeDistanceWidthGrowthFactor", &CTrajectoryDisplaySettings::EyeDistanceWidthGrowthFactor},
        {"EyeDistanceStartGrowth", &CTrajectoryDisplaySettings::EyeDistanceStartGrowth},
        {"EyeDistanceEndGrowth", &CTrajectoryDisplaySettings::EyeDistanceEndGrowth},
    };
    for (const Key& key : kKeys)
        out.*key.field = XmbReadFloat(node, key.name, defaults.*key.field);
    const int32_t subdivision = XmbReadInt(node, "SidesSubdivision", defaults.SidesSubdivision);
    // Three segments are the fewest that can close a ring, so 2 is refused and 3 accepted; the
    // upper end, 256, is accepted too.
    if (subdivision >= 3 && subdivision <= 256)
        out.SidesSubdivision = subdivision;
    else
        ObjectLog().Error("Trajectory display: %d ring segments refused, %d kept\n", subdivision,
                          defaults.SidesSubdivision);
    // Each pointer refers to a colour that already holds its default, which ReadColour keeps when
    // the key is absent.
    for (auto [key, colour] :
         {std::pair{"ColorFrom", &out.ColorFrom}, std::pair{"ColorTo", &out.ColorTo},
          std::pair{"CursorColor", &out.CursorColor}, std::pair{"CenterColor", &out.CenterColor},
          std::pair{"SidesColor", &out.SidesColor}}) {
        ReadColour(node, key, colour);
    }
}

// Kept outside the record but driven by it: lists are filled in Read, resolved in Bind, unbound in
// Unbind and emptied in Clear.
CTrajectoryDisplayMaterials g_TrajectoryDisplayMaterials;

namespace {

// Three optional helpers behind one interface, each skipped while null. They are borrowed, never
// deleted here. The record calls Read, Init, Deinit and Release on them at its own matching steps,
// so a helper should be installed before the game data is read and stay until it is cleared; one
// installed later would get Init without Read.
IGameDataAudioRoutings* s_AudioRoutings = nullptr;
IGameDataAudioRoutings* s_Explosives = nullptr;
IGameDataAudioRoutings* s_SurfaceMaterials = nullptr;

}  // namespace

void SetGameDataSurfaceMaterials(IGameDataAudioRoutings* reader) {
    s_SurfaceMaterials = reader;
}

void SetGameDataExplosiveContainers(IGameDataAudioRoutings* reader) {
    s_Explosives = reader;
}

void SetGameDataAudioRoutings(IGameDataAudioRoutings* routings) {
    s_AudioRoutings = routings;
}

// Takes in everything the node holds but looks up no bank objects: references stay as ids or
// unresolved lists until Bind. Most absent numbers get the defaults given here.
void GameData::Read(CResourceBank* owner, const oxXMBNode& node) {
    ReadNameAndHash(owner, node);
    // Starts from a fresh handler, so nothing of a previously read script is carried over.
    globalsScript = CScriptHandler{};
    ScriptHandlers().Read(globalsScript, node.GetChildByName("GlobalsScript"));
    physicsFxConfigId = ReadFirstRefOfKind1685(node.GetChildByName("_PhysicsFxConfigRes_"));
    ReadResourceIdArray(usefulCurves, owner, node.GetChildByName("UsefulCurves"));
    tips3DPad.id = IdChild(node, "Tips3DPad");
    glassFadeCurveId = IdChild(node, "GlassFadeCurve");
    glassPushCurveId = IdChild(node, "GlassPushCurve");
    ReadMarkerModels(debugMarkerModels, owner, node.GetChildByName("DebugMarkerModels"));
    ReadTextsAndFlashRefs(debugMarkerFlash, owner, node.GetChildByName("DebugMarkerFlash"));
    defaultVideoSetupId = IdChild(node, "DefaultVideoSetup");
    pauseVideoSetupId = IdChild(node, "PauseVideoSetup");
    pauseVideoSetupFadeOut = XmbReadFloat(node, "PauseVideoSetupFadeOut", 0.1f);
    ReadOilLiquidProperties(oilLiquidProperties, node.GetChildByName("OilLiquidProperties"));
    ReadResourceRefList(oilLiquidMaterial, owner, node.GetChildByName("OilLiquidMaterial"));
    ReadResourceRefList(oilLiquidMaterialGround, owner, node.GetChildByName("OilLiquidMaterialGround"));
    // Without the block the fire parameters are left alone, read flag included, instead of being
    // reset to defaults.
    if (node.FindChild("FireGlobalParameters") >= 0)
        ReadFireParameters(fire, node.GetChildByName("FireGlobalParameters"));
    ReadFightLock(fightLock, node);
    ReadTrajectoryDisplaySettings(g_TrajectoryDisplaySettings,
                                  node.GetChildByName("TrajectoryDisplaySettings"));
    {
        const oxXMBNode display = node.GetChildByName("TrajectoryDisplaySettings");
        CTrajectoryDisplayMaterials& m = g_TrajectoryDisplayMaterials;
        for (auto [key, material] :
             {std::pair{"TrajMaterial", &m.trajMaterial}, std::pair{"CenterMaterial", &m.centerMaterial},
              std::pair{"SidesMaterial", &m.sidesMaterial}}) {
            // These materials are globals that may still hold an earlier read's lists, so each
            // list and its cached first object are emptied before reading.
            ClearResourceRefList(material->list);
            material->first = nullptr;
            ReadResourceRefList(material->list, owner, display.GetChildByName(key));
            material->bank = owner;
        }
    }
    ReadResourceIdArray(defaultCharacterLights, owner, node.GetChildByName("DefaultCharacterLights"));
    defaultCharacterLightBlendInTime = XmbReadFloat(node, "DefaultCharacterLightBlendInTime", 0.5f);
    // Derived from the time just read and kept beside it: the default of 0.5 gives a rate of 2.
    // Any change to the time must be followed by this step.
    defaultCharacterLightBlendInRate = BlendInRate(defaultCharacterLightBlendInTime);
    ratzSpitLightPool.id = IdChild(node, "RatZSpitLightPool");
    ReadFightTemporization(fightTemporization, owner, node.GetChildByName("Fight_Temporization"));
    const char* stickKeys[4] = {"StickLeftSmooth", "StickRightSmooth", "StickLeftFiltered",
                                "StickLeftFiltered"};
    for (int i = 0; i < 4; ++i) {
        // An absent key leaves the slot as it is, which is null after a Clear. A failed arena
        // allocation also gives null, so users of the slots check for it.
        if (node.FindChild(stickKeys[i]) >= 0)
            stickSetups[i] = ReadStickSetup(owner, node.GetChildByName(stickKeys[i]));
    }
    ReadSkidDecalConfigList(g_SkidDecalConfigs, owner, node.GetChildByName("SkidDecalsConfig"));
    ReadSplashDecalConfigList(g_SplashDecalConfigs, owner, node.GetChildByName("SplashDecalsConfig"));
    ReadBrushPatterns(brushPatterns, owner, node.GetChildByName("DecalFireBrushPattern"));
    ReadTrajectoryRenderData(trajectory, owner, node.GetChildByName("TrajectoryRenderData"));
    ReadResourceRefList(screenCornersMaterial, owner, node.GetChildByName("ScreenCornersMaterial"));
    // The helpers get the whole game-data node, not a child, and find their own keys in it.
    if (s_AudioRoutings) s_AudioRoutings->Read(owner, node);
    if (s_Explosives) s_Explosives->Read(owner, node);
    if (s_SurfaceMaterials) s_SurfaceMaterials->Read(owner, node);
    ReadMapPositions(rootsInfluenceZones, owner, node.GetChildByName("RootsInluenceZones"));
    rootsIconsScale = XmbReadFloat(node, "RootsIconsScale", 0.5f);
    tipsEntityToNotify.id = IdChild(node, "TipsEntityToNotify");
    knockoutSpawnerEntityToNotify.id = IdChild(node, "KnockoutSpawnerEntityToNotify");
    // Set last, as IsReady relies on it to tell that the record has been filled.
    isRead = true;
}

// Resolves what Read stored, against the owning bank. The ids remain, so after an Unbind this can
// run again.
void GameData::Bind() {
    ScriptHandlers().Bind(globalsScript, bank, nullptr);
    const CResourceBank* owner = bank;
    // An id of 0 means no reference was given, so the lookup is skipped and the pointer becomes
    // null.
    physicsFxConfig = physicsFxConfigId ? FindObjectOfKind<1685>(owner, physicsFxConfigId) : nullptr;
    BindCurveIds(usefulCurves, owner);
    BindEntity(tips3DPad, owner);
    BindMarkerModels(debugMarkerModels, owner);
    debugMarkerFlash.texts =
        debugMarkerFlash.textsId ? FindObjectOfKind<1683>(owner, debugMarkerFlash.textsId) : nullptr;
    ResolveRefListUiKinds(debugMarkerFlash.flash, owner);
    defaultVideoSetup = defaultVideoSetupId ? FindVideoSetup(owner, defaultVideoSetupId) : nullptr;
    pauseVideoSetup = pauseVideoSetupId ? FindVideoSetup(owner, pauseVideoSetupId) : nullptr;
    // Called once both set-ups are looked up, with the default one, which may be null when there
    // is no id or no match.
    if (onVideoSetupsBound) onVideoSetupsBound(defaultVideoSetup);
    ResolveRefListBasicKinds(oilLiquidMaterial, owner);
    ResolveRefListBasicKinds(oilLiquidMaterialGround, owner);
    for (TrajectoryMaterial* m :
         {&g_TrajectoryDisplayMaterials.trajMaterial, &g_TrajectoryDisplayMaterials.centerMaterial,
          &g_TrajectoryDisplayMaterials.sidesMaterial}) {
        ResolveRefListBasicKinds(m->list, owner);
        // Caches the list's first object, so it has to follow the resolving of that same list.
        m->first = GetFirstRefListObject(m->list);
    }
    ResolveSkidDecalConfigs(g_SkidDecalConfigs, owner);
    ResolveSplashDecalConfigs(g_SplashDecalConfigs, owner);
    BindIdArray(defaultCharacterLights, [owner](uint64_t id) { return FindEntity(owner, id); });
    BindEntity(ratzSpitLightPool, owner);
    // This source is a local that serves the two glass curves and the stick set-ups; nothing may
    // keep its address after Bind returns.
    const CBankCurves curves(owner);
    glassFadeCurve = glassFadeCurveId ? curves.FindCurve(glassFadeCurveId) : nullptr;
    glassPushCurve = glassPushCurveId ? curves.FindCurve(glassPushCurveId) : nullptr;
    // A slot may be empty, and a holder may have no setup, so both are checked.
    for (CStickSetupHolder* holder : stickSetups)
        if (holder && holder->setup) holder->setup->Resolve(&curves);
    // Comes after the curves are resolved, so the input configuration receives set-ups that are
    // ready for use.
    InstallStickSetups(true);
    ResolveTrajectoryMaterials(trajectory, owner);
    ResolveRefListBasicKinds(screenCornersMaterial, owner);
    if (s_AudioRoutings) s_AudioRoutings->Init(bank);
    if (s_Explosives) s_Explosives->Init(bank);
    if (s_SurfaceMaterials) s_SurfaceMaterials->Init(bank);
    InitMapPositions(rootsInfluenceZones, owner);
    // Restarted from zero so that binding again does not count the roots twice. Zones with 3, 0
    // and 4 roots give a total of 7.
    rootsTotal = 0;
    for (int32_t i = 0; i < rootsInfluenceZones.count; ++i)
        rootsTotal += rootsInfluenceZones.elements[i].roots.count;
    BindEntity(tipsEntityToNotify, owner);
    BindEntity(knockoutSpawnerEntityToNotify, owner);
    // The main bank's settings give scripts the game's constants; later banks' scripts find them.
    if (owner && !owner->Parent()) DefineScriptConstants();
    // Raised only after every pointer above has been set.
    isBound = true;
    // Each comparison adds 1 for a filled slot, so three holders and one empty slot are reported
    // as 3.
    g_oxBank.Message("Game data \"%s\" bound (%d stick set-ups, %d default lights)\n", name,
                     int(stickSetups[0] != nullptr) + int(stickSetups[1] != nullptr) +
                         int(stickSetups[2] != nullptr) + int(stickSetups[3] != nullptr),
                     defaultCharacterLights.count);
}

// Lends the holders to the active input configuration, or takes them back by writing null to all
// four places. Slots 0 and 1 are the local set-ups of the move and look sticks, 2 and 3 their
// world set-ups. Without an active configuration nothing happens.
void GameData::InstallStickSetups(bool install) {
    CInputConfig* config = GetActiveInputConfig();
    if (!config) return;
    config->moveStick.localSetup = install ? stickSetups[0] : nullptr;
    config->lookStick.localSetup = install ? stickSetups[1] : nullptr;
    config->moveStick.worldSetup = install ? stickSetups[2] : nullptr;
    config->lookStick.worldSetup = install ? stickSetups[3] : nullptr;
}

// Drops the pointers into the banks but keeps the ids and plain values that were read. It must run
// before Clear on a bound record, because only here are the stick set-ups taken out of the input
// configuration.
void GameData::Unbind() {
    ScriptHandlers().Release(globalsScript);
    // Done early, so the configuration no longer points to the set-ups while their timers are
    // reset.
    InstallStickSetups(false);
    glassFadeCurve = glassPushCurve = nullptr;
    isBound = false;
    tipsEntityToNotify.entity = knockoutSpawnerEntityToNotify.entity = nullptr;
    // Visits slots 3 down to 0, skipping empty ones.
    for (int i = 4; i-- > 0;)
        if (stickSetups[i] && stickSetups[i]->setup) stickSetups[i]->setup->ResetTimers();
    UnbindIdArray(defaultCharacterLights);
    physicsFxConfig = nullptr;
    UnbindIdArray(usefulCurves);
    tips3DPad.entity = nullptr;
    UnbindMarkerModels(debugMarkerModels);
    debugMarkerFlash.texts = nullptr;
    UnbindRefListUiKinds(debugMarkerFlash.flash);
    defaultVideoSetup = pauseVideoSetup = nullptr;
    // Null tells the listener that the set-up it was given at Bind is no longer to be used.
    if (onVideoSetupsBound) onVideoSetupsBound(nullptr);
    UnbindRefListBasicKinds(oilLiquidMaterial);
    UnbindRefListBasicKinds(oilLiquidMaterialGround);
    for (TrajectoryMaterial* m :
         {&g_TrajectoryDisplayMaterials.trajMaterial, &g_TrajectoryDisplayMaterials.centerMaterial,
          &g_TrajectoryDisplayMaterials.sidesMaterial}) {
        UnbindRefListBasicKinds(m->list);
        // The cached object goes together with the list it was taken from.
        m->first = nullptr;
    }
    UnbindSkidDecalConfigs(g_SkidDecalConfigs);
    UnbindSplashDecalConfigs(g_SplashDecalConfigs);
    ratzSpitLightPool.entity = nullptr;
    UnbindTrajectoryMaterials(trajectory);
    UnbindRefListBasicKinds(screenCornersMaterial);
    if (s_AudioRoutings) s_AudioRoutings->Deinit();
    if (s_Explosives) s_Explosives->Deinit();
    if (s_SurfaceMaterials) s_SurfaceMaterials->Deinit();
    DeinitMapPositions(rootsInfluenceZones);
}

// Lets go of what Read took in. Arrays are simply set to empty, as their storage is the bank's
// arena; plain numbers such as the fight-lock tuning stay until the next Read.
void GameData::Clear() {
    for (int i = 4; i-- > 0;) {
        // The holder was constructed in arena memory, so it is released and forgotten, never
        // deleted. Nulling the slot keeps a second Clear from releasing it again and lets the next
        // Read start with empty slots.
        if (stickSetups[i]) stickSetups[i]->Release();
        stickSetups[i] = nullptr;
    }
    defaultCharacterLights = {};
    if (s_AudioRoutings) s_AudioRoutings->Release();
    if (s_Explosives) s_Explosives->Release();
    if (s_SurfaceMaterials) s_SurfaceMaterials->Release();
    ReleaseMarkerModels(debugMarkerModels);
    usefulCurves = {};
    ClearResourceRefList(debugMarkerFlash.flash);
    ClearResourceRefList(oilLiquidMaterial);
    ClearResourceRefList(oilLiquidMaterialGround);
    for (TrajectoryMaterial* m :
         {&g_TrajectoryDisplayMaterials.trajMaterial, &g_TrajectoryDisplayMaterials.centerMaterial,
          &g_TrajectoryDisplayMaterials.sidesMaterial}) {
        ClearResourceRefList(m->list);
        m->first = nullptr;
    }
    ClearSkidDecalContacts(g_SkidDecalConfigs);
    ClearSplashDecalContacts(g_SplashDecalConfigs);
    ReleaseBrushPatterns(brushPatterns);
    fightTemporization = {};
    ClearTrajectoryMaterials(trajectory);
    ClearResourceRefList(screenCornersMaterial);
    rootsInfluenceZones = {};
    // Comes last with the read flag; either one alone is enough to make IsReady answer false.
    bank = nullptr;
    isRead = false;
}

// Stores the answer for the chapter current at the time of the call, so it has to be repeated when
// the chapter changes. Zones must have been read first; with none, nothing happens.
void GameData::RefreshMapValidity() {
    for (int32_t i = 0; i < rootsInfluenceZones.count; ++i)
        rootsInfluenceZones.elements[i].valid =
            IsValidInCurrentChapter(rootsInfluenceZones.elements[i].validity);
}

// Needs a filled record and a bank that is loaded or stopped; the null check guards the state
// reads. It does not look at isBound.
bool GameData::IsReady() const {
    return isRead && bank && (bank->state == kBankLoaded || bank->state == kBankStopped);
}

// Wraps the global script's data in a chunk of its own, which RestoreScriptData finds by the same
// tag and version; the two must change together.
void GameData::SaveScriptData(CChunkWriter& stream) {
    stream.BeginChunk(kGameDataTag, kGameDataVersion, false);
    ScriptHandlers().SaveData(globalsScript, stream, nullptr);
    stream.EndChunk();  // an empty container is removed
}

void GameData::RestoreScriptData(CChunkWriter& stream) {
    // When the chunk cannot be entered, the script keeps its present data and no LeaveChunk is
    // made, since that call must pair with a successful EnterChunk.
    if (!stream.EnterChunk(kGameDataTag, kGameDataVersion)) return;
    ScriptHandlers().RestoreData(globalsScript, stream, nullptr);
    stream.LeaveChunk();
}

// Registers the maker only; tables are built when it is called. It therefore has to run before any
// bank that should hold "GameData" records is built.
void InstallGameDataBankType() {
    RegisterTypeTableMaker("GameData", MakeGameDataTable);
}
