/*
 * Turns data-tree nodes into decal, trajectory, brush and map-position records, and ties the ids
 * in them to objects of a bank. Reading comes first: it stores ids, numbers and arena-allocated
 * lists, with bank pointers kept beside the material lists. A resolve or init pass then looks the
 * ids up and fills the object pointers; an unbind or deinit pass nulls those pointers but keeps
 * the ids, so the records can be bound again. The clear functions come last, because they drop the
 * lists that the unbind pass has to walk. Two global lists hold the skid and splash rows that the
 * lookups by type search.
 */
#include "game/resources/decal_records.h"

#include <new>

#include "engine/platform/file/container.h"
#include "engine/platform/xmb/vector_readers.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/core/progress/progress_state.h"
#include "game/resources/array_data.h"
#include "game/resources/banks/finders.h"
#include "game/resources/banks/resource_bank.h"

// Both lists start empty, so the lookups by type return null until rows have been read into them.
ElementList<SkidDecalConfig> g_SkidDecalConfigs;
ElementList<SplashDecalConfig> g_SplashDecalConfigs;

namespace {

constexpr size_t kAudioFirePresetTable = static_cast<size_t>(TypeTableIndex("AudioFirePreset"));

// One default-constructed element per array element, from the bank's arena; read(element, node) each.
template <class Element, class Read>
void ReadList(ElementList<Element>& out, CResourceBank* bank, const oxXMBNode& array, Read read) {
    out = {};
    int32_t n = ArrayElementCount(array);
    // The count must be above zero before it is multiplied: a negative n would convert to a huge
    // size_t in the allocation size.
    if (n <= 0 || !bank) return;
    auto* elements = static_cast<Element*>(bank->ArenaAlloc(sizeof(Element) * n));
    if (!elements) return;
    // The arena gives raw memory, so each element is constructed in place before it is read. The
    // readers depend on this, since many take the member initialisers as their defaults. Reads may
    // nest: a contact list allocates from the same bank while its row is being filled.
    for (int32_t i = 0; i < n; ++i)
        read(*new (&elements[i]) Element(), array.GetArrayItem(i));
    out = {n, elements};
}

// Pairs a data key with the float member it fills, so a record's plain floats can be read from a
// table.
template <class Record>
struct FloatKey {
    const char* name;
    float Record::*field;
};

// The field's current value is passed as the default, so an absent key leaves the member as it
// was: a fresh SkidDecalContact without "DurationTime" keeps 3.0. A record that is read a second
// time would therefore start from its earlier values, not from the initialisers.
template <class Record, size_t N>
void ReadFloats(Record& record, const oxXMBNode& node, const FloatKey<Record> (&keys)[N]) {
    for (const FloatKey<Record>& key : keys)
        record.*key.field = XmbReadFloat(node, key.name, record.*key.field);
}

// Stores the ids only; the object pointers stay as they are until BindEffects runs.
void ReadEffects(DecalEffects& effects, const oxXMBNode& node) {
    effects.fx.id = IdChild(node, "Fx");
    effects.fxIncrease.id = IdChild(node, "FxIncrease");
    effects.fxBurning.id = IdChild(node, "FxBurning");
    effects.fxDecrease.id = IdChild(node, "FxDecrease");
    effects.audioFirePreset.id = IdChild(node, "AudioFirePreset");
}

// Id 0 means no effect and gives null without a lookup. Every pointer is overwritten, so binding
// again leaves nothing from an earlier bank. The four effects go through FindFx, while the audio
// preset has its own type table and is searched there.
void BindEffects(DecalEffects& effects, const CResourceBank* bank) {
    for (BoundRef* ref : {&effects.fx, &effects.fxIncrease, &effects.fxBurning, &effects.fxDecrease})
        ref->object = ref->id ? FindFx(bank, ref->id) : nullptr;
    effects.audioFirePreset.object =
        effects.audioFirePreset.id
            ? CResourceBank::FindTypeObject(bank, kAudioFirePresetTable, effects.audioFirePreset.id)
            : nullptr;
}

// The ids are left in place, which is what lets BindEffects restore the pointers later.
void UnbindEffects(DecalEffects& effects) {
    for (BoundRef* ref : {&effects.fx, &effects.fxIncrease, &effects.fxBurning, &effects.fxDecrease,
                          &effects.audioFirePreset})
        ref->object = nullptr;
}

// The material list is only read here and gets bound by ResolveSkidDecalConfigs. The eleven floats
// default to the contact's initialisers, so the contact has to be freshly constructed.
void ReadSkidContact(SkidDecalContact& c, CResourceBank* bank, const oxXMBNode& node) {
    static constexpr FloatKey<SkidDecalContact> kKeys[] = {
        {"ZBias", &SkidDecalContact::zBias},
        {"DurationTime", &SkidDecalContact::durationTime},
        {"SizeMin", &SkidDecalContact::sizeMin},
        {"SizeMax", &SkidDecalContact::sizeMax},
        {"Length", &SkidDecalContact::length},
        {"ScaleCoeff", &SkidDecalContact::scaleCoeff},
        {"AlphaMin", &SkidDecalContact::alphaMin},
        {"AlphaMax", &SkidDecalContact::alphaMax},
        {"CorrespondingValueForAlphaMax", &SkidDecalContact::correspondingValueForAlphaMax},
        {"AlphaDuration", &SkidDecalContact::alphaDuration},
        {"StrechDuration", &SkidDecalContact::strechDuration},
    };
    c.contactType = XmbReadInt(node, "ContactType", 0);
    ReadResourceRefList(c.decalMaterial, bank, node.GetChildByName("DecalMaterial"));
    c.bank = bank;
    ReadFloats(c, node, kKeys);
}

// Splash data is one level deeper than skid data: each contact owns a list of material entries,
// and each entry has its own sizes and reference list.
void ReadSplashContact(SplashDecalContact& c, CResourceBank* bank, const oxXMBNode& node) {
    static constexpr FloatKey<SplashDecalContact> kKeys[] = {
        {"ZBias", &SplashDecalContact::zBias},
        {"DurationTime", &SplashDecalContact::durationTime},
        {"AlphaDuration", &SplashDecalContact::alphaDuration},
        {"StrechDuration", &SplashDecalContact::strechDuration},
    };
    // Static storage lets the lambda below use the table without capturing it.
    static constexpr FloatKey<SplashMaterialEntry> kMaterialKeys[] = {
        {"Width", &SplashMaterialEntry::width},
        {"Length", &SplashMaterialEntry::length},
        {"SizeMin", &SplashMaterialEntry::sizeMin},
        {"SizeMax", &SplashMaterialEntry::sizeMax},
    };
    c.contactType = XmbReadInt(node, "ContactType", 0);
    ReadList(c.materials, bank, node.GetChildByName("MaterialArray"),
             [bank](SplashMaterialEntry& entry, const oxXMBNode& element) {
                 ReadResourceRefList(entry.splashMaterial, bank, element.GetChildByName("SplashMaterial"));
                 entry.bank = bank;
                 ReadFloats(entry, element, kMaterialKeys);
             });
    ReadFloats(c, node, kKeys);
}

// A linear search in data order: when two rows share a type, the earlier one wins and the later is
// never returned. The result points into the list's own elements, so it must not be kept once the
// list is cleared or read again.
template <class Row>
Row* FindByType(ElementList<Row>& list, int32_t type) {
    for (int32_t i = 0; i < list.count; ++i)
        if (list.elements[i].decalType == type) return &list.elements[i];
    return nullptr;
}

// Leaves the material's first pointer alone; ResolveTrajectoryMaterials sets it once the list is
// bound.
void ReadMaterial(TrajectoryMaterial& material, CResourceBank* bank, const oxXMBNode& node, const char* key) {
    ReadResourceRefList(material.list, bank, node.GetChildByName(key));
    material.bank = bank;
}

// The presence test keeps the colour already in the record when the key is absent, for example the
// initial 0, 0, 0, 1.
void ReadColour(Vec4& colour, const oxXMBNode& node, const char* key) {
    if (node.FindChild(key) >= 0) ReadXmbVector4(node.GetChildByName(key), &colour.x);
}

}  // namespace

// The order of the table fixes the meaning of each place in out, so the entries can't be reordered
// without changing the code below and whoever reads the array. With MaxPower 200, IncreaseDuration
// 8 and DecreaseDuration 0, place 3 becomes 200 / 8 = 25; the zero is logged and replaced by 5, so
// place 4 becomes 200 / 5 = 40.
void ReadFireMaterialParams(const oxXMBNode& node, float out[12]) {
    static const struct {
        const char* key;
        float value;
    } kKeys[12] = {{"MaxPower", 100.0f},
                   {"PowerResistance", 0.0f},
                   {"PowerLoss", 0.0f},
                   {"IncreaseDuration", 10.0f},
                   {"DecreaseDuration", 5.0f},
                   {"InflammabilityTreshold", 50.0f},
                   {"FuelQuantity", 6000.0f},
                   {"UpPropagationFactor", 1.5f},
                   {"DownPropagationFactor", 0.21f},
                   {"AdditionnalVerticalTransfer", 0.0f},
                   {"HumidityLossPerSecond", 20.0f},
                   {"MaxHumidity", 100.0f}};
    for (int32_t i = 0; i < 12; ++i)
        out[i] = XmbReadFloat(node, kKeys[i].key, kKeys[i].value);
    // The durations become rates of MaxPower: a duration that is not above zero would give an
    // infinite or negative rate, so it is refused and the key's default duration taken instead.
    for (int32_t i = 3; i <= 4; ++i) {
        // Written as a negated comparison so that NaN, which fails every comparison, is refused
        // along with zero and negative values.
        if (!(out[i] > 0.0f)) {
            OX_LOG_AT(g_oxBank, kLogError,
                      "ERROR Fire material: %s %g is not a duration above 0 s: %g is used", kKeys[i].key,
                      double(out[i]), double(kKeys[i].value));
            out[i] = kKeys[i].value;
        }
        // Place 0 must already hold MaxPower, which is why all twelve values are read before any
        // is converted. With the defaults the rates are 100 / 10 = 10 and 100 / 5 = 20, the same
        // numbers as the rows' initialisers.
        out[i] = out[0] / out[i];
    }
}

// Three nested reads: rows, their contacts, then each contact's material list. A row without
// "DecalType" becomes type 1 here, whereas a splash row becomes type 0.
void ReadSkidDecalConfigList(ElementList<SkidDecalConfig>& out, CResourceBank* bank, const oxXMBNode& array) {
    ReadList(out, bank, array, [bank](SkidDecalConfig& row, const oxXMBNode& node) {
        row.decalType = XmbReadInt(node, "DecalType", 1);
        ReadList(row.contacts, bank, node.GetChildByName("ContactArray"),
                 [bank](SkidDecalContact& c, const oxXMBNode& n) { ReadSkidContact(c, bank, n); });
        row.decalCapacity = XmbReadInt(node, "DecalCapacity", 0);
        row.quantityValue = XmbReadFloat(node, "QuantityValue", 0);
        row.speedForDelay = XmbReadFloat(node, "SpeedForDelay", -1.0f);
        row.timeLaunchFxBeforeCreation = XmbReadFloat(node, "TimeLaunchFxBeforeCreation", 0);
        ReadEffects(row.effects, node);
        ReadFireMaterialParams(node.GetChildByName("FireParams"), row.fireParams);
    });
}

void ReadSplashDecalConfigList(ElementList<SplashDecalConfig>& out, CResourceBank* bank,
                               const oxXMBNode& array) {
    ReadList(out, bank, array, [bank](SplashDecalConfig& row, const oxXMBNode& node) {
        row.decalType = XmbReadInt(node, "DecalType", 0);
        ReadList(row.contacts, bank, node.GetChildByName("ContactArray"),
                 [bank](SplashDecalContact& c, const oxXMBNode& n) { ReadSplashContact(c, bank, n); });
        row.decalCapacity = XmbReadInt(node, "DecalCapacity", 0);
        ReadEffects(row.effects, node);
        ReadFireMaterialParams(node.GetChildByName("FireParams"), row.fireParams);
    });
}

// Needs a list that has been read, and binds against the bank passed in, not the one stored in
// each contact. An empty list does nothing.
void ResolveSkidDecalConfigs(ElementList<SkidDecalConfig>& list, const CResourceBank* bank) {
    for (int32_t i = 0; i < list.count; ++i) {
        SkidDecalConfig& row = list.elements[i];
        for (int32_t c = 0; c < row.contacts.count; ++c)
            ResolveRefListBasicKinds(row.contacts.elements[c].decalMaterial, bank);
        BindEffects(row.effects, bank);
    }
}

// Walks rows, contacts and material entries, since the splash reference lists sit at the third
// level; the effects belong to the row and are bound once for it.
void ResolveSplashDecalConfigs(ElementList<SplashDecalConfig>& list, const CResourceBank* bank) {
    for (int32_t i = 0; i < list.count; ++i) {
        SplashDecalConfig& row = list.elements[i];
        for (int32_t c = 0; c < row.contacts.count; ++c) {
            ElementList<SplashMaterialEntry>& materials = row.contacts.elements[c].materials;
            for (int32_t m = 0; m < materials.count; ++m)
                ResolveRefListBasicKinds(materials.elements[m].splashMaterial, bank);
        }
        BindEffects(row.effects, bank);
    }
}

// Mirrors ResolveSkidDecalConfigs. The rows and contacts stay, so the list can be resolved again,
// but it has to run before ClearSkidDecalContacts, after which there is nothing left to walk.
void UnbindSkidDecalConfigs(ElementList<SkidDecalConfig>& list) {
    for (int32_t i = 0; i < list.count; ++i) {
        SkidDecalConfig& row = list.elements[i];
        for (int32_t c = 0; c < row.contacts.count; ++c)
            UnbindRefListBasicKinds(row.contacts.elements[c].decalMaterial);
        UnbindEffects(row.effects);
    }
}

void UnbindSplashDecalConfigs(ElementList<SplashDecalConfig>& list) {
    for (int32_t i = 0; i < list.count; ++i) {
        SplashDecalConfig& row = list.elements[i];
        for (int32_t c = 0; c < row.contacts.count; ++c) {
            ElementList<SplashMaterialEntry>& materials = row.contacts.elements[c].materials;
            for (int32_t m = 0; m < materials.count; ++m)
                UnbindRefListBasicKinds(materials.elements[m].splashMaterial);
        }
        UnbindEffects(row.effects);
    }
}

// Works from the inside out, because the outer list is the only way to reach the inner ones. No
// memory is released here: the elements came from the bank's arena, and only the counts and
// pointers to them are reset.
void ClearSkidDecalContacts(ElementList<SkidDecalConfig>& list) {
    for (int32_t i = 0; i < list.count; ++i) {
        ElementList<SkidDecalContact>& contacts = list.elements[i].contacts;
        for (int32_t c = 0; c < contacts.count; ++c) {
            contacts.elements[c].bank = nullptr;
            ClearResourceRefList(contacts.elements[c].decalMaterial);
        }
        contacts = {};
    }
    list = {};
}

// The same inside-out order with one more level: the material entries are cleared before their
// list is emptied, then the contacts, then the rows.
void ClearSplashDecalContacts(ElementList<SplashDecalConfig>& list) {
    for (int32_t i = 0; i < list.count; ++i) {
        ElementList<SplashDecalContact>& contacts = list.elements[i].contacts;
        for (int32_t c = 0; c < contacts.count; ++c) {
            ElementList<SplashMaterialEntry>& materials = contacts.elements[c].materials;
            for (int32_t m = 0; m < materials.count; ++m) {
                materials.elements[m].bank = nullptr;
                ClearResourceRefList(materials.elements[m].splashMaterial);
            }
            materials = {};
        }
        contacts = {};
    }
    list = {};
}

SkidDecalConfig* FindDecalConfigByType(int32_t type) {
    return FindByType(g_SkidDecalConfigs, type);
}

SplashDecalConfig* FindDecalTypeDescByType(int32_t type) {
    return FindByType(g_SplashDecalConfigs, type);
}

// The two counts fall back to the fixed 40 and 10, whereas absent floats and colours keep what the
// record already holds. Reading into a used record therefore resets the former but not the latter.
void ReadTrajectoryRenderData(TrajectoryRenderData& out, CResourceBank* bank, const oxXMBNode& node) {
    using T = TrajectoryRenderData;
    static constexpr FloatKey<T> kKeys[] = {
        {"MaxTrajectoryDuration", &T::maxTrajectoryDuration},
        {"WidthFrom", &T::widthFrom},
        {"WidthTo", &T::widthTo},
        {"FadeFrom", &T::fadeFrom},
        {"FadeTo", &T::fadeTo},
        {"MaxV", &T::maxV},
        {"CursorWidth", &T::cursorWidth},
        {"CursorFullTrajDuration", &T::cursorFullTrajDuration},
        {"ImpactOffset", &T::impactOffset},
        {"CenterRadius", &T::centerRadius},
        {"CenterRotationSpeed", &T::centerRotationSpeed},
        {"SidesRadiusMax", &T::sidesRadiusMax},
        {"SidesRadiusMin", &T::sidesRadiusMin},
        {"SidesWidth", &T::sidesWidth},
        {"EyeDistanceRadiusGrowthFactor", &T::eyeDistanceRadiusGrowthFactor},
        {"EyeDistanceWidthGrowthFactor", &T::eyeDistanceWidthGrowthFactor},
        {"EyeDistanceStartGrowth", &T::eyeDistanceStartGrowth},
        {"EyeDistanceEndGrowth", &T::eyeDistanceEndGrowth},
    };
    out.segmentsCount = XmbReadInt(node, "TrajectorySegmentsCount", 40);
    out.sidesSubdivision = XmbReadInt(node, "SidesSubdivision", 10);
    ReadFloats(out, node, kKeys);
    ReadColour(out.colorFrom, node, "ColorFrom");
    ReadColour(out.colorTo, node, "ColorTo");
    ReadColour(out.cursorColor, node, "CursorColor");
    ReadColour(out.centerColor, node, "CenterColor");
    ReadColour(out.sidesColor, node, "SidesColor");
    ReadMaterial(out.trajMaterial, bank, node, "TrajMaterial");
    ReadMaterial(out.centerMaterial, bank, node, "CenterMaterial");
    ReadMaterial(out.sidesMaterial, bank, node, "SidesMaterial");
}

void ResolveTrajectoryMaterials(TrajectoryRenderData& data, const CResourceBank* bank) {
    for (TrajectoryMaterial* m : {&data.trajMaterial, &data.centerMaterial, &data.sidesMaterial}) {
        ResolveRefListBasicKinds(m->list, bank);
        // Taken after the list is resolved, because it is picked from the objects just bound.
        m->first = GetFirstRefListObject(m->list);
    }
}

// The cached first pointer goes together with the list's bindings; left behind, it would still
// refer to an object the list no longer holds.
void UnbindTrajectoryMaterials(TrajectoryRenderData& data) {
    for (TrajectoryMaterial* m : {&data.trajMaterial, &data.centerMaterial, &data.sidesMaterial}) {
        UnbindRefListBasicKinds(m->list);
        m->first = nullptr;
    }
}

// The numbers and colours of the record are kept; only the three material lists and their pointers
// are reset.
void ClearTrajectoryMaterials(TrajectoryRenderData& data) {
    for (TrajectoryMaterial* m : {&data.trajMaterial, &data.centerMaterial, &data.sidesMaterial}) {
        ClearResourceRefList(m->list);
        m->bank = nullptr;
        m->first = nullptr;
    }
}

// Follows the same pattern as ReadList: out stays empty on any early return and is set only when
// every value is in place.
void ReadUintArray(UintSpan& out, CResourceBank* bank, const oxXMBNode& array) {
    out = {};
    int32_t n = ArrayElementCount(array);
    if (n <= 0 || !bank) return;
    auto* values = static_cast<uint32_t*>(bank->ArenaAlloc(sizeof(uint32_t) * n));
    if (!values) return;
    // The signed value is converted modulo 2^32, so a root of -1 in the data becomes 4294967295,
    // which AreAllMapRootsSet then rejects as out of range.
    for (int32_t i = 0; i < n; ++i)
        values[i] = static_cast<uint32_t>(array.GetArrayItem(i).GetChild(0).GetInt32());
    out = {n, values};
}

void ReadFromRMTransform(XmbTransform& out, const oxXMBNode& node) {
    ReadXmbTransform(node.GetChildByName("FromRM"), &out);
}

// The two arrays are not copied: the pattern points into the data tree, so the tree must outlive
// it.
void ReadBrushPattern(BrushPattern& out, const oxXMBNode& node) {
    oxXMBNode box = node.GetChildByName("AABBox");
    ReadXmbVector4(box.GetChildByName("min"), &out.box.min.x);
    ReadXmbVector4(box.GetChildByName("max"), &out.box.max.x);
    oxXMBNode positions = node.GetChildByName("brushpositions");
    out.positions = WordArrayData(positions);
    // Four floats make one position and the integer division drops an incomplete tail: 10 floats
    // count as 2 positions. The connectivity count below is left as a plain element count.
    out.positionCount = WordArrayCount(positions) / 4;
    oxXMBNode connectivity = node.GetChildByName("verticesconnectivity");
    out.connectivity = WordArrayData(connectivity);
    out.connectivityCount = WordArrayCount(connectivity);
}

// The transform is nested, "FromRM" inside "PositionOnMap". The valid flag is not set here, since
// it depends on the chapter bindings made by InitMapPositions.
void ReadMapPositionRecord(MapPositionRecord& record, CResourceBank* bank, const oxXMBNode& node) {
    ReadFromRMTransform(record.placement, node.GetChildByName("PositionOnMap"));
    record.influenceRadius = XmbReadFloat(node, "InfluenceRadius", 40.0f);
    record.displayOnlyZoneOnMap = ReadPropertyBool(node, "DisplayOnlyZoneOnMap", 0) != 0;
    ReadChapterValidity(record.validity, bank, node.GetChildByName("Validity"));
    ReadUintArray(record.roots, bank, node.GetChildByName("Roots"));
}

bool AreAllMapRootsSet(const MapPositionRecord& record) {
    if (record.roots.count == 0) return false;
    for (int32_t i = 0; i < record.roots.count; ++i) {
        uint32_t root = record.roots.values[i];
        // The range is tested before the shift, because shifting a 64-bit value by 64 or more is
        // undefined. Root 3 tests mask 8. A single root that is out of range or not burned makes
        // the whole record false.
        if (root < 1 || root > 62 || (g_ProgressState.burnedRoots & (uint64_t{1} << root)) == 0) return false;
    }
    return true;
}

void ReadMapPositions(ElementList<MapPositionRecord>& out, CResourceBank* bank, const oxXMBNode& array) {
    ReadList(out, bank, array, [bank](MapPositionRecord& record, const oxXMBNode& node) {
        ReadMapPositionRecord(record, bank, node);
    });
}

// The chapters are bound before the validity is worked out from them. The flag is a snapshot of
// the current chapter at this call and is not refreshed by the other functions here, so a change
// of chapter needs another call.
void InitMapPositions(ElementList<MapPositionRecord>& list, const CResourceBank* bank) {
    auto entity = [bank](uint64_t id) { return FindEntity(bank, id); };
    for (int32_t i = 0; i < list.count; ++i) {
        ChapterValidity& validity = list.elements[i].validity;
        BindIdArray(validity.validIn, entity);
        BindIdArray(validity.exceptIn, entity);
        // An id of 0 means that no restored chapter is named, and gives null without a lookup.
        validity.restoredChapter = validity.restoredChapterId ? entity(validity.restoredChapterId) : nullptr;
        list.elements[i].valid = IsValidInCurrentChapter(validity);
    }
}

void DeinitMapPositions(ElementList<MapPositionRecord>& list) {
    // Counts down from the last record to index 0; the test comes before the decrement takes
    // effect in the body, so an empty list is skipped.
    for (int32_t i = list.count; i-- > 0;) {
        ChapterValidity& validity = list.elements[i].validity;
        UnbindIdArray(validity.validIn);
        UnbindIdArray(validity.exceptIn);
        validity.restoredChapter = nullptr;
    }
}
