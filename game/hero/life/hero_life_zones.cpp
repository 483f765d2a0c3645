// The body zones of the hero's life system, their localization and the damage table.
#include <algorithm>
#include <cfloat>

#include "engine/platform/xmb/xmb_node.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/hero/life/hero_life_system.h"
#include "game/objects/actors/actor_entity.h"
#include "game/objects/actors/blood_fire/actor_blood.h"
#include "game/objects/behaviors/behavior_services.h"
#include "game/objects/registry/object_host.h"

namespace {

// Every link may be null: zones call this with their own lifeSystem, which they also test before
// other uses.
void StopBleeding(const CHeroLifeSystem* life) {
    if (life && life->owner && life->owner->blood) life->owner->blood->bleeding = 0;
}

}  // namespace

// ---- Damage table --------------------------------------------------------------------------------------

void CDamageRange::Read(const oxXMBNode& node) {
    // A node without these keys gives the range 0 to 100 with type 1.
    min = XmbReadFloat(node, "Min", 0.0f);
    max = XmbReadFloat(node, "Max", 100.0f);
    type = XmbReadInt(node, "Type", 1);
}

void CDamageTableEntry::Read(const oxXMBNode& node) {
    damageType = XmbReadInt(node, "DamageType", 0);
    defaultInjuryType = XmbReadInt(node, "DefaultInjuryType", 1);
    ranges.clear();
    const oxXMBNode list = node.GetChildByName("DamageRanges");
    for (int32_t i = 0; list.IsArray() && i < list.GetArraySize(); ++i) {
        CDamageRange range;
        range.Read(list.GetArrayItem(i));
        ranges.push_back(range);
    }
}

// Ranges are half open and the first match in list order wins. With 0 to 30 and 30 to 60, a value
// of 30 falls in the second; 60, or a value in a gap, gets defaultInjuryType.
int32_t CDamageTableEntry::KindFor(float value) const {
    for (const CDamageRange& range : ranges)
        if (range.min <= value && value < range.max) return range.type;
    return defaultInjuryType;
}

void CDamageTable::Read(const oxXMBNode& node) {
    // Emptied first, since the loop below appends and a second Read would otherwise pile up
    // entries.
    Release();
    const oxXMBNode fallback = node.GetChildByName("DefaultEntry");
    defaultEntry.Read(fallback.IsArray() ? fallback.GetArrayItem(0) : fallback);
    const oxXMBNode list = node.GetChildByName("DamageOverloadTable");
    for (int32_t i = 0; list.IsArray() && i < list.GetArraySize(); ++i) {
        overloads.emplace_back();
        overloads.back().Read(list.GetArrayItem(i));
    }
}

void CDamageTable::Release() {
    defaultEntry = CDamageTableEntry();
    overloads.clear();
}

// The first overload of the type wins, so a later duplicate is never reached. The reference points
// into the table and must not be kept across Read or Release.
const CDamageTableEntry& CDamageTable::EntryFor(int32_t damageType) const {
    for (const CDamageTableEntry& entry : overloads)
        if (entry.damageType == damageType) return entry;
    return defaultEntry;
}

// ---- Localization --------------------------------------------------------------------------------------

void CZoneLocalization::Read(CResourceBank* bank, const oxXMBNode& node) {
    Release();
    reference.Read(bank, node.GetChildByName("ReferenceLocation"));
    const oxXMBNode list = node.GetChildByName("NeighbourZones");
    for (int32_t i = 0; list.IsArray() && i < list.GetArraySize(); ++i)
        neighbours.push_back(list.GetArrayItem(i).GetUInt32());
}

void CZoneLocalization::Release() {
    reference.Release();
    neighbours.clear();
}

void CZoneLocalization::Init(CResourceBank* bank) {
    reference.Resolve(bank);
}

void CZoneLocalization::Term() {
    reference.Unresolve();
}

// A position tied to an entity counts only once that entity is found; other kinds of position need
// only exist.
bool CZoneLocalization::IsResolved() const {
    if (reference.kind == 0 || !reference.position) return false;
    const auto* withEntity = dynamic_cast<const CPositionWithEntity*>(reference.position);
    return !withEntity || withEntity->Entity();
}

// Leaves out untouched when it returns false. Row 3 of the matrix is the translation.
bool CZoneLocalization::WorldPosition(Vec4& out) const {
    if (!IsResolved()) return false;
    Mat44 matrix = kMat44Identity;
    reference.GetMatrix(matrix);
    out = matrix.r[3];
    return true;
}

bool CZoneLocalization::ListsNeighbour(int32_t zoneId) const {
    // The ids are stored unsigned, so the cast lets a negative id such as -1 match a stored
    // 0xFFFFFFFF.
    return std::find(neighbours.begin(), neighbours.end(), static_cast<uint32_t>(zoneId)) != neighbours.end();
}

// ---- Zones ---------------------------------------------------------------------------------------------

void CBodyZone::Read(CResourceBank* bank, const oxXMBNode& node) {
    zoneId = XmbReadInt(node, "ZoneId", kNoBodyZone);
    const oxXMBNode localizationNode = node.GetChildByName("LocalizationData");
    localization.Read(bank, localizationNode.IsArray() ? localizationNode.GetArrayItem(0) : localizationNode);
    cameraId = ReadPropertyU64(node, "CameraHealingSelection");
    maxKind = XmbReadInt(node, "MaxType", kWoundOpen);
    ReadModels(bank, node);
    static const char* const kLinkKeys[4] = {"UpLinkedZone", "DownLinkedZone", "LeftLinkedZone",
                                             "RightLinkedZone"};
    for (int32_t i = 0; i < 4; ++i)
        linkedZones[i] = XmbReadInt(node, kLinkKeys[i], kNoBodyZone);
}

void CBodyZone::Release() {
    ReleaseModels();
    localization.Release();
}

void CBodyZone::Init(CResourceBank* bank) {
    sprayedRecently = 0;
    localization.Init(bank);
    // The id comes from Read and outlives Term, so the camera can be looked up again at the next
    // Init.
    camera = cameraId ? BehaviorWorld().FindEntity(bank, cameraId) : nullptr;
    aggravationTimer = 0.0f;
}

void CBodyZone::Term() {
    TermModels();
    localization.Term();
    camera = nullptr;
}

void CBodyZone::Reset() {
    amount = 0.0f;
    healed = 0;
    kind = kWoundNone;
    bandaged = 0;
}

// A healed zone reports no wound but keeps its amount. An open wound is reported as serious, so a
// state passed on to RestoreState comes back as a wound that Update no longer aggravates.
void CBodyZone::GetState(CBodyZoneState& out) const {
    if (healed) {
        out = {kWoundNone, amount, 0};
        return;
    }
    out = {kind == kWoundOpen ? kWoundSerious : kind, amount, bandaged};
}

void CBodyZone::RestoreState(const CBodyZoneState& state) {
    kind = state.kind;
    amount = state.amount;
    bandaged = state.bandaged;
    healed = 0;
}

// Returns true only when the wound's amount changed this frame. Visibility is updated first,
// whatever the wound.
bool CBodyZone::Update() {
    UpdateVisibility();
    return kind == kWoundOpen && !healed && Aggravate();
}

// Same test as in ApplyWound. For an unhealed zone of kind 2 with maxKind 3, a wound of kind 3 is
// taken directly, while kinds 1 and 2 pass CanBeWorsened instead.
bool CBodyZone::TakesDirectly(int32_t woundKind) const {
    return (healed || kind < woundKind) && woundKind <= maxKind;
}

bool CBodyZone::CanBeWorsened(int32_t woundKind) const {
    return !healed && woundKind <= kind && kind < maxKind;
}

// Kinds above serious need care even at amount 0, because spraying alone does not heal them; a
// serious wound needs it only while some amount is left.
bool CBodyZone::NeedsCare() const {
    if (healed) return false;
    return kind > kWoundSerious || (kind > kWoundMinor && amount > 0.0f);
}

bool CBodyZone::ApplyWound(int32_t woundKind) {
    // A real wound takes the bandage off even when the zone refuses it on the next line.
    if (woundKind != kWoundNone) bandaged = 0;
    if (!((healed || woundKind > kind) && woundKind <= maxKind)) return false;
    kind = woundKind;
    amount = 1.0f;
    aggravationTimer = 0.0f;
    healed = 0;
    return true;
}

bool CBodyZone::Spray(float quantity) {
    // Written as negated comparisons so that a NaN is refused as well.
    if (!(amount > 0.0f) || bandaged || !(quantity > 0.0f)) return false;
    sprayedRecently = 1;
    // Each accepted spray restarts the delay during which Aggravate leaves the amount alone.
    aggravationTimer = lifeSystem ? lifeSystem->aggravationDelay : 0.0f;
    amount -= quantity;
    if (amount < 0.0f) {
        amount = 0.0f;
        // Spray closes wounds up to serious. A worse one only drops to amount 0 and stays unhealed
        // until Bandage.
        if (kind <= kWoundSerious) {
            if (!healed && lifeSystem) {
                lifeSystem->PlayEffect(0);
                lifeSystem->PlayEffect(1);
            }
            healed = 1;
        }
    }
    if (kind > kWoundSerious) {
        if (lifeSystem) lifeSystem->PlayEffect(3);
        StopBleeding(lifeSystem);
    }
    return true;
}

bool CBodyZone::Bandage() {
    if (kind != kWoundOpen) return false;
    // The effects play before the bandaged test, so a repeated call still plays them; only the
    // return value tells that nothing changed.
    if (lifeSystem) {
        lifeSystem->PlayEffect(4);
        lifeSystem->PlayEffect(5);
    }
    if (bandaged) return false;
    bandaged = 1;
    StopBleeding(lifeSystem);
    // Kind and amount stay as they were; healed is what makes Update, NeedsCare and GetState treat
    // the wound as gone.
    healed = 1;
    return true;
}

bool CBodyZone::Aggravate() {
    const float dt = GameFrameTime();
    // The frame that uses up the delay adds nothing: with 0.01 left and a frame of 0.03 the timer
    // ends at -0.02, and growth starts on the next frame.
    if (aggravationTimer > 0.0f) {
        aggravationTimer -= dt;
        return false;
    }
    // Cleared here so that effect 6 plays once when the delay after a spray has run out, not on
    // each frame of growth.
    if (sprayedRecently) {
        sprayedRecently = 0;
        if (lifeSystem) lifeSystem->PlayEffect(6);
    }
    aggravationTimer = 0.0f;
    const float before = amount;
    // At speed 0.1 a frame of 0.05 adds 0.005. Once the amount is at the cap of 1 nothing changes
    // and the result is false.
    amount = std::min(1.0f, amount + dt * (lifeSystem ? lifeSystem->aggravationSpeed : 1.0f));
    return amount != before;
}

// An unresolved zone gives FLT_MAX, so it loses any search for the nearest. The w difference
// counts too: points need the same w as the zone's position, normally 1.
float CBodyZone::DistanceSquaredTo(const Vec4& point) const {
    Vec4 at = {0, 0, 0, 1};
    if (!localization.WorldPosition(at)) return FLT_MAX;
    const float dx = point.x - at.x, dy = point.y - at.y, dz = point.z - at.z, dw = point.w - at.w;
    return dx * dx + dy * dy + dz * dz + dw * dw;
}
