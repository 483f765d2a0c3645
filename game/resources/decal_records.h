// Decal, trajectory and map-position records: the skid and splash decal tuning of the global game data
// (with the effects they start), the aiming trajectory's drawing, fire brush patterns, and the records
// that place a zone on the in-game map. Lists come from the arena of the bank being loaded.
#pragma once

#include <cstdint>

#include "engine/platform/math/geometry.h"
#include "engine/platform/math/mathlib.h"
#include "engine/platform/xmb/vector_readers.h"
#include "game/resources/descriptors.h"
#include "game/resources/ref_lists.h"

class CResourceBank;

template <class Element>
struct ElementList {
    int32_t count = 0;
    Element* elements = nullptr;
};

struct SkidDecalContact {
    int32_t contactType = 0;
    ResourceRefList decalMaterial;
    CResourceBank* bank = nullptr;
    float zBias = 0.5f, durationTime = 3.0f;
    float sizeMin = 0, sizeMax = 0, length = 0, scaleCoeff = 0;
    float alphaMin = 1, alphaMax = 1, correspondingValueForAlphaMax = 100.0f;
    float alphaDuration = -1.0f, strechDuration = -1.0f;
};

struct SplashMaterialEntry {
    ResourceRefList splashMaterial;
    CResourceBank* bank = nullptr;
    float width = 0, length = 0, sizeMin = 0.1f, sizeMax = 0.4f;
};

struct SplashDecalContact {
    int32_t contactType = 0;
    ElementList<SplashMaterialEntry> materials;
    float zBias = 0.5f, durationTime = 3.0f, alphaDuration = -1.0f, strechDuration = -1.0f;
};

// The effect ids a decal row starts, bound to the bank's "Fx" records.
struct DecalEffects {
    BoundRef fx, fxIncrease, fxBurning, fxDecrease;
    BoundRef audioFirePreset;  // the bank's "AudioFirePreset" record
};

struct SkidDecalConfig {
    int32_t decalType = 1;
    ElementList<SkidDecalContact> contacts;
    int32_t decalCapacity = 0;
    float quantityValue = 0, speedForDelay = -1.0f, timeLaunchFxBeforeCreation = 0;
    DecalEffects effects;
    float fireParams[12] = {100.0f, 0, 0, 10.0f, 20.0f, 50.0f, 6000.0f, 1.5f, 0.21f, 0, 20.0f, 100.0f};
};

struct SplashDecalConfig {
    int32_t decalType = 0;
    ElementList<SplashDecalContact> contacts;
    int32_t decalCapacity = 0;
    DecalEffects effects;
    float fireParams[12] = {100.0f, 0, 0, 10.0f, 20.0f, 50.0f, 6000.0f, 1.5f, 0.21f, 0, 20.0f, 100.0f};
};

// The twelve numbers of how a material burns ("MaxPower" … "MaxHumidity", each with its default), with the
// two durations (places 3 and 4) turned into rates: MaxPower / IncreaseDuration and / DecreaseDuration.
void ReadFireMaterialParams(const oxXMBNode& node, float out[12]);

// The global tables the decal and fire code search; the global game data fills and empties them.
extern ElementList<SkidDecalConfig> g_SkidDecalConfigs;
extern ElementList<SplashDecalConfig> g_SplashDecalConfigs;

void ReadSkidDecalConfigList(ElementList<SkidDecalConfig>& out, CResourceBank* bank, const oxXMBNode& array);
void ReadSplashDecalConfigList(ElementList<SplashDecalConfig>& out, CResourceBank* bank,
                               const oxXMBNode& array);
void ResolveSkidDecalConfigs(ElementList<SkidDecalConfig>& list, const CResourceBank* bank);
void ResolveSplashDecalConfigs(ElementList<SplashDecalConfig>& list, const CResourceBank* bank);
void UnbindSkidDecalConfigs(ElementList<SkidDecalConfig>& list);
void UnbindSplashDecalConfigs(ElementList<SplashDecalConfig>& list);
void ClearSkidDecalContacts(ElementList<SkidDecalConfig>& list);
void ClearSplashDecalContacts(ElementList<SplashDecalConfig>& list);
// The first row of the type in the global tables, or null.
SkidDecalConfig* FindDecalConfigByType(int32_t type);
SplashDecalConfig* FindDecalTypeDescByType(int32_t type);

// In a table of entries keyed by their first word: the first entry with the key, else the last free one
// (key 0), else null.
template <class Entry>
Entry* FindDecalSlotByKey(Entry* entries, int32_t count, uint32_t key) {
    Entry* free = nullptr;
    for (int32_t i = 0; i < count; ++i) {
        if (entries[i].key == key) return &entries[i];
        if (entries[i].key == 0) free = &entries[i];
    }
    return free;
}

struct TrajectoryMaterial {
    ResourceRefList list;
    CResourceBank* bank = nullptr;
    void* first = nullptr;  // the first bound material
};

struct TrajectoryRenderData {
    int32_t segmentsCount = 40;
    float maxTrajectoryDuration = 1.0f;
    float widthFrom = 0.1f, widthTo = 0.1f;
    Vec4 colorFrom = {0, 0, 0, 1}, colorTo = {0, 0, 0, 1};
    float fadeFrom = 0.1f, fadeTo = 0.1f;
    float maxV = 1.0f;
    TrajectoryMaterial trajMaterial;
    Vec4 cursorColor = {0, 0, 0, 1};
    float cursorWidth = 0.1f, cursorFullTrajDuration = 1.0f;
    TrajectoryMaterial centerMaterial;
    float impactOffset = 0.02f, centerRadius = 0.3f, centerRotationSpeed = 1.0f;
    Vec4 centerColor = {0, 0, 0, 1};
    TrajectoryMaterial sidesMaterial;
    float sidesRadiusMax = 0.3f, sidesRadiusMin = 0.3f, sidesWidth = 0.3f;
    int32_t sidesSubdivision = 10;
    Vec4 sidesColor = {0, 0, 0, 1};
    float eyeDistanceRadiusGrowthFactor = 3.0f, eyeDistanceWidthGrowthFactor = 3.0f;
    float eyeDistanceStartGrowth = 4.0f, eyeDistanceEndGrowth = 8.0f;
};

void ReadTrajectoryRenderData(TrajectoryRenderData& out, CResourceBank* bank, const oxXMBNode& node);

// A fire brush pattern: its box, its positions (four floats each) and its vertex connectivity, both read
// in place from the data tree (null for a child that is no array of 4-byte values).
struct BrushPattern {
    Aabb box = {{0, 0, 0, 1}, {0, 0, 0, 1}};  // "AABBox": "min", "max"
    int32_t positionCount = 0;                // "brushpositions": element count / 4
    const uint8_t* positions = nullptr;
    int32_t connectivityCount = 0;  // "verticesconnectivity"
    const uint8_t* connectivity = nullptr;
};
void ReadBrushPattern(BrushPattern& out, const oxXMBNode& node);
void ResolveTrajectoryMaterials(TrajectoryRenderData& data, const CResourceBank* bank);
void UnbindTrajectoryMaterials(TrajectoryRenderData& data);
void ClearTrajectoryMaterials(TrajectoryRenderData& data);

// 32-bit values, one per array element (from the element's first child), from the bank's arena.
struct UintSpan {
    int32_t count = 0;
    uint32_t* values = nullptr;
};
void ReadUintArray(UintSpan& out, CResourceBank* bank, const oxXMBNode& array);

// "FromRM": its "Rot" into the rotation, its "Pos" into the position (the reader of records placed by a
// rigid transform).
void ReadFromRMTransform(XmbTransform& out, const oxXMBNode& node);

struct MapPositionRecord {
    XmbTransform placement = {{0, 0, 0, 1}, {0, 0, 0, 0}};  // "PositionOnMap"
    float influenceRadius = 40.0f;                          // "InfluenceRadius"
    bool displayOnlyZoneOnMap = false;
    ChapterValidity validity;
    UintSpan roots;
    bool valid = false;
};
void ReadMapPositionRecord(MapPositionRecord& record, CResourceBank* bank, const oxXMBNode& node);
// "RootsInluenceZones": one record per element; binding resolves the chapters and sets the validity.
void ReadMapPositions(ElementList<MapPositionRecord>& out, CResourceBank* bank, const oxXMBNode& array);
void InitMapPositions(ElementList<MapPositionRecord>& list, const CResourceBank* bank);
void DeinitMapPositions(ElementList<MapPositionRecord>& list);
// False without roots; true when every root lies in 1..62 and the player has burned it (the progress
// state's burned roots).
bool AreAllMapRootsSet(const MapPositionRecord& record);
