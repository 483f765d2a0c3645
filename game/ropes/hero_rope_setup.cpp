/*
 * Loads, resolves and queries the rope data a hero uses: lists of zones with payloads, and tuning
 * numbers for the tied and untied states. Read stores ids from the data tree, Resolve swaps them
 * for pointers in the same storage, and Unresolve drops them before the bank goes away. Point
 * queries walk a list in data order and ask each entry's zone, so they find nothing until Resolve
 * has run. The angle functions turn a rope length into a swing limit, using a reach that
 * UpdateMaxHoriDist can override.
 */
#include "game/ropes/hero_rope_setup.h"

#include <cmath>
#include <new>

#include "engine/platform/contract.h"
#include "engine/platform/xmb/xmb_node.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/objects/hashes.h"
#include "game/objects/motions/curve.h"
#include "game/objects/registry/object_banks.h"
#include "game/resources/banks/finders.h"
#include "game/world/zones/zone.h"

namespace {

// Factor from degrees to radians: the data holds 45 and the field gets about 0.785.
constexpr float kDegrees = 0.017453292f;

// Gives null for a zero id, a null bank or an object that is not a CCurve, so callers must accept
// a missing curve.
const CCurve* FindRopeCurve(CResourceBank* bank, uint64_t id) {
    if (!id || !bank) return nullptr;
    constexpr size_t kCurveTable = static_cast<size_t>(TypeTableIndex("Curve"));
    return dynamic_cast<const CCurve*>(CResourceBank::FindTypeObject(bank, kCurveTable, id));
}

}  // namespace

// ---- Zone entries ---------------------------------------------------------------------------------------

void CRopeZoneEntry::ReadZone(const oxXMBNode& node) {
    // Writing the id overwrites any zone pointer, since both share one union; the flag must be
    // cleared with it so that the bits are read as an id again.
    zoneId = ReadPropertyU64(node, "Zone");
    resolved = false;
}

void CRopeZoneEntry::Read(CResourceBank*, const oxXMBNode& node) {
    ReadZone(node);
}

void CRopeZoneEntry::Resolve(CResourceBank* bank) {
    // Once resolved, the union holds a pointer. A second pass would look that pointer up as if it
    // were an id.
    if (resolved) return;
    // Copied out first because the assignment to zone overwrites the same storage.
    const uint64_t id = zoneId;
    zone = id ? dynamic_cast<CZone*>(FindZone(bank, id)) : nullptr;
    resolved = true;
}

// The id is not restored: a later Resolve without a new Read sees 0 and gives a null zone, which
// contains no point.
void CRopeZoneEntry::Unresolve() {
    zoneId = 0;
    resolved = false;
}

bool CRopeZoneEntry::ContainsPoint(const Vec4& point) const {
    // Before Resolve the field holds an id: no zone to ask.
    return resolved && zone && zone->ContainsPoint(point);
}

void CRopeZoneFlagsEntry::Read(CResourceBank*, const oxXMBNode& node) {
    const oxXMBNode array = node.GetChildByName("Flags");
    // Only the first array item counts; an empty array gives no flags.
    flags = array.GetArraySize() > 0 ? array.GetArrayItem(0).GetInt32() : 0;
    ReadZone(node);
}

void CRopeZoneTakeTypeEntry::Read(CResourceBank*, const oxXMBNode& node) {
    takeType = XmbReadInt(node, "TakeType", 0);
    ReadZone(node);
}

void CRopeZonePositionEntry::Read(CResourceBank* bank, const oxXMBNode& node) {
    position.Read(bank, node.GetChildByName(key_));
    // Virtual hook for a kind's extra values; the imperative kind reads its speed here.
    ReadAfterPosition(node);
    ReadZone(node);
}

void CRopeZonePositionEntry::Resolve(CResourceBank* bank) {
    // The position and the zone are resolved separately, and both need the bank. The base call is
    // qualified so that it does not dispatch back to this override.
    position.Resolve(bank);
    CRopeZoneEntry::Resolve(bank);
}

void CRopeZonePositionEntry::Unresolve() {
    position.Unresolve();
    CRopeZoneEntry::Unresolve();
}

// The result is true for every position kind, which is how the list queries tell them from entries
// without a matrix.
bool CRopeZonePositionEntry::Matrix(Mat44& out) const {
    position.GetMatrix(out);
    return true;
}

void CRopeZoneImperativeEntry::ReadAfterPosition(const oxXMBNode& node) {
    speed = XmbReadFloat(node, "speed", 5.0f);
}

// ---- Zone lists -------------------------------------------------------------------------------------------

template <typename T>
void CRopeZoneListOf<T>::Read(CResourceBank* bank, const oxXMBNode& node) {
    // Drops the entries of an earlier Read and resets the heap flag, so the list can be read
    // again.
    Clear();
    const oxXMBNode zones = node.GetChildByName("Zones");
    const int32_t n = zones.GetArraySize();
    if (n <= 0) return;
    void* room = nullptr;
    if (bank) {
        room = ArenaAllocAligned(bank, sizeof(T) * size_t(n), alignof(T));
    } else {
        // Aligned, non-throwing allocation: failure gives null instead of an exception, and Clear
        // must free the block with the matching aligned delete.
        room = ::operator new(sizeof(T) * size_t(n), std::align_val_t(alignof(T)), std::nothrow);
        onHeap_ = room != nullptr;
    }
    if (!room) return;  // no memory: the list stays empty
    entries = static_cast<T*>(room);
    // The memory is raw, so all entries are constructed before count is published. From then on
    // Clear can destroy the whole range.
    for (int32_t i = 0; i < n; ++i)
        new (&entries[i]) T();
    capacity = count = n;
    for (int32_t i = 0; i < n; ++i)
        entries[i].Read(bank, zones.GetArrayItem(i));
}

template <typename T>
void CRopeZoneListOf<T>::Clear() {
    if (entries) {
        // Entries release what they hold first, then their destructors run, both from last to
        // first. Entries in a bank's arena are destroyed too, but their memory stays with the
        // bank.
        for (int32_t i = count; i-- > 0;)
            entries[i].Clear();
        for (int32_t i = count; i-- > 0;)
            entries[i].~T();
        if (onHeap_) ::operator delete(entries, std::align_val_t(alignof(T)));
    }
    entries = nullptr;
    onHeap_ = false;
    capacity = count = 0;
}

// The template bodies live in this source file, so each entry type used in a list must be
// instantiated here. A new kind left out would fail at link time.
template class CRopeZoneListOf<CRopeZoneEntry>;
template class CRopeZoneListOf<CRopeZoneFlagsEntry>;
template class CRopeZoneListOf<CRopeZoneTakeTypeEntry>;
template class CRopeZoneListOf<CRopeZoneRefDirEntry>;
template class CRopeZoneListOf<CRopeZoneAttractorEntry>;
template class CRopeZoneListOf<CRopeZoneImperativeEntry>;

void CRopeZoneList::Resolve(CResourceBank* bank) {
    for (int32_t i = 0; i < count; ++i)
        At(i).Resolve(bank);
}

void CRopeZoneList::Unresolve() {
    for (int32_t i = count; i-- > 0;)
        At(i).Unresolve();
}

// Where zones overlap, the lowest index wins, so the order in the data is a priority. Null for an
// empty list or when no resolved zone holds the point.
const CRopeZoneEntry* CRopeZoneList::FirstContaining(const Vec4& point) const {
    for (int32_t i = 0; i < count; ++i)
        if (At(i).ContainsPoint(point)) return &At(i);
    return nullptr;
}

bool CRopeZoneList::IsPointFree(const Vec4& point) const {
    return FirstContaining(point) == nullptr;
}

bool CRopeZoneList::ContainsPoint(const Vec4& point) const {
    return FirstContaining(point) != nullptr;
}

bool CRopeZoneList::HasFlagAtPoint(const Vec4& point, int32_t bit) const {
    // Shifting a 32-bit value by a negative count or by 32 and more is undefined, hence the range
    // check. Bit 31 is usable because the shift is unsigned.
    if (bit < 0 || bit > 31) return false;
    // Unlike the other queries this one looks past the first containing entry: with overlapping
    // zones of flags 1 and 4, bits 0 and 2 are both reported as set.
    for (int32_t i = 0; i < count; ++i) {
        const CRopeZoneEntry& e = At(i);
        if (e.ContainsPoint(point) && (uint32_t(e.IntPayload()) & (1u << bit))) return true;
    }
    return false;
}

// A result of 0 can mean either no zone at the point or a zone whose payload is 0.
int32_t CRopeZoneList::FindIntPayload(const Vec4& point) const {
    const CRopeZoneEntry* e = FirstContaining(point);
    return e ? e->IntPayload() : 0;
}

bool CRopeZoneList::FindReferenceDir(const Vec4& point, Vec4& outDirection) const {
    const CRopeZoneEntry* e = FirstContaining(point);
    Mat44 m;
    // Fails for a kind without a position as well, and leaves outDirection untouched.
    if (!e || !e->Matrix(m)) return false;
    outDirection = m.r[2];
    return true;
}

bool CRopeZoneList::FindAttractionPoint(const Vec4& point, Vec4& outPoint) const {
    const CRopeZoneEntry* e = FirstContaining(point);
    Mat44 m;
    if (!e || !e->Matrix(m)) return false;
    outPoint = m.r[3];
    return true;
}

// Either output may be null. Success means only that a zone contains the point: an entry kind
// without a position leaves outMatrix as it was.
bool CRopeZoneList::FindImperative(const Vec4& point, Mat44* outMatrix, float* outSpeed) const {
    const CRopeZoneEntry* e = FirstContaining(point);
    if (!e) return false;
    if (outMatrix) e->Matrix(*outMatrix);
    if (outSpeed) *outSpeed = e->Speed();
    return true;
}

// ---- The hero's rope tuning ----------------------------------------------------------------------------

void CHeroRopeActionsSetup::Read(const oxXMBNode& node) {
    swingHalfDuration = XmbReadFloat(node, "SwingHalfDuration", 2.2f);
    // Angular values are converted once here, so the fields and their defaults in the class are in
    // radians.
    swingAngularLossSpeed = XmbReadFloat(node, "SwingAngularLossSpeed", 4.0f) * kDegrees;
    swingMaxGainSpeed = XmbReadFloat(node, "SwingMaxGainSpeed", 12.0f) * kDegrees;
    swingRunHardBrakeSpeedThreshold = XmbReadFloat(node, "SwingRunHardBrakeSpeedThreshold", 4.0f);
    jumpBackMaxAmplitude = XmbReadFloat(node, "JumpBackMaxAmplitude", 3.0f);
    jumpBackMaxDuration = XmbReadFloat(node, "JumpBackMaxDuration", 1.5f);
    jumpFrontAngleThreshold = XmbReadFloat(node, "JumpFrontAngleThreshold", 45.0f) * kDegrees;
    standardJumpCatchVelocityDamping = XmbReadFloat(node, "StandardJumpCatchVelocityDamping", 0.5f);
    ropeToRopeJumpCatchVelocityDamping = XmbReadFloat(node, "RopeToRopeJumpCatchVelocityDamping", 0.0f);
    jumpSideOutVelocityDamping = XmbReadFloat(node, "JumpSideOutVelocityDamping", 0.0f);
    jumpFrontVelocityDamping = XmbReadFloat(node, "JumpFrontVelocityDamping", 0.0f);
    swingingMaxHoriDist = XmbReadFloat(node, "SwingingMaxHoriDist", 3.5f);
    firstGripMaxHoriDist = XmbReadFloat(node, "FirstGripMaxHoriDist", 2.0f);
    heightForZeroDist = XmbReadFloat(node, "HeightForZeroDist", 0.1f);
    heightForMaxDist = XmbReadFloat(node, "HeightForMaxDist", 3.0f);
    swingBrakeDurationId = ReadPropertyU64(node, "SwingBrakeDuration");
    jumpBackGetDownCurveId = ReadPropertyU64(node, "JumpBackGetDownCurve");
    jumpBackMaxGetDownSpeed = XmbReadFloat(node, "JumpBackMaxGetDownSpeed", 4.5f);
    resolved = false;
}

void CHeroRopeActionsSetup::Resolve(CResourceBank* owner) {
    if (!resolved) {
        // Both ids are saved before either pointer is written over them.
        const uint64_t jump = jumpBackGetDownCurveId, brake = swingBrakeDurationId;
        jumpBackGetDownCurve = FindRopeCurve(owner, jump);
        swingBrakeDuration = FindRopeCurve(owner, brake);
        resolved = true;
    }
    // Runs even when the curves were already resolved: -1 means no override, so MaxAngle goes back
    // to the caller's reach.
    maxHoriDistOverride = -1.0f;
}

void CHeroRopeActionsSetup::Unresolve() {
    swingBrakeDurationId = 0;
    jumpBackGetDownCurveId = 0;
    resolved = false;
}

// Turns a rope length into a horizontal reach h, then into the angle asin(h / L). With the default
// heights 0.1 and 3 and a reach of 3.5, Lmax is about 4.61. A length of 2 gives h = 1.9 * 3.5 /
// 4.51 = 1.47 and an angle of about 0.83 radians. Past Lmax the reach stays at 3.5, so the angle
// shrinks as the rope gets longer.
float CHeroRopeActionsSetup::MaxAngle(float L, float fallback) const {
    const float D = maxHoriDistOverride != -1.0f ? maxHoriDistOverride : fallback;
    const float h0 = heightForZeroDist;
    // Length of a straight rope that reaches D sideways while dropping heightForMaxDist.
    const float Lmax = std::sqrt(heightForMaxDist * heightForMaxDist + D * D);
    auto inside = [&]() { return D == 0.0f || Lmax == h0 ? D : (L - h0) * D / (Lmax - h0); };
    float h;
    // The data may give the two ends in either order, so the clamps are mirrored when Lmax is not
    // above h0.
    if (Lmax > h0)
        h = L <= h0 ? 0.0f : L >= Lmax ? D : inside();
    else
        h = L >= h0 ? 0.0f : L <= Lmax ? D : inside();
    // Avoids dividing by a length near zero.
    if (L <= 0.001f) return 0.0f;
    const float s = h / L;
    // The reach can exceed the rope length, and asin would then give NaN; the angle is held at a
    // quarter turn.
    if (s >= 1.0f) return 1.5707964f;
    if (s <= -1.0f) return -1.5707964f;
    return std::asin(s);
}

// Blends from the swinging reach at the zero height to the measured distance at the max height, by
// the vertical drop x. With the defaults, d = 2 and l = 2.5 give x = 1.5 and 3.5 + 1.4 * (2 - 3.5)
// / 2.9 = 2.78. The result then replaces the reach for first grip and swinging alike.
void CHeroRopeActionsSetup::UpdateMaxHoriDist(float d, float l) {
    // A length shorter than the distance has no drop.
    const float x = l > d ? std::sqrt(l * l - d * d) : 0.0f;
    const float h0 = heightForZeroDist, h1 = heightForMaxDist, s = swingingMaxHoriDist;
    float result;
    // Equal heights would divide by zero below.
    if (d == s || h0 == h1)
        result = d;
    else if (h1 > h0)
        result = x <= h0 ? s : x >= h1 ? d : s + (x - h0) * (d - s) / (h1 - h0);
    else
        result = x >= h0 ? s : x <= h1 ? d : s + (x - h0) * (d - s) / (h1 - h0);
    maxHoriDistOverride = result;
}

void CHeroRopeSetup::Read(CResourceBank* owner, const oxXMBNode& node) {
    ZORVA_ASSERT_MAIN_THREAD();
    const oxXMBNode actions = node.GetChildByName("actions_setup");
    const oxXMBNode hit = node.GetChildByName("hit_setup");
    const oxXMBNode swing = node.GetChildByName("free_swing");
    untied.Read(actions.GetChildByName("untied_actions_setup"));
    tied.Read(actions.GetChildByName("tied_actions_setup"));
    slideDuration = XmbReadFloat(hit, "slide_duration", 0.6f);
    slideDist = XmbReadFloat(hit, "slide_dist", 3.0f);
    slideCatchupImpulseStrength = XmbReadFloat(hit, "slide_catchup_impulse_strength", 1.0f);
    slideCatchupImpulseDir = XmbReadFloat(hit, "slide_catchup_impulse_dir", 30.0f) * kDegrees;
    slideNoHitDuration = XmbReadFloat(hit, "slide_no_hit_duration", 0.4f);
    CQTEPrompt::Read(slideHitCatchupQTE, hit.GetChildByName("slide_hit_catchup_QTE"));
    gravityScale = XmbReadFloat(swing, "gravity_scale", 2.0f);
    freeSwingPumpStrength = XmbReadFloat(swing, "free_swing_pump_strength", 2.0f);
    ropeDampingOverload = XmbReadFloat(swing, "rope_damping_overload", 0.005f);
    subjectiveViewContext.ReadProperties(owner, node.GetChildByName("subjective_view_context"));
    wallFloorSwitchBlocker.Read(owner, node.GetChildByName("wall_floor_switch_blocker"));
    takeBlocker.Read(owner, node.GetChildByName("take_blocker"));
    refDirModifier.Read(owner, node.GetChildByName("ref_dir_modifier"));
    attracter.Read(owner, node.GetChildByName("attracter"));
    jumpTakeBlocker.Read(owner, node.GetChildByName("jump_take_blocker"));
    takeTypeForcer.Read(owner, node.GetChildByName("take_type_forcer"));
    jumpTakeImperativeSetup.Read(owner, node.GetChildByName("jump_take_imperative_setup"));
}

void CHeroRopeSetup::Resolve(CResourceBank* owner) {
    ZORVA_ASSERT_MAIN_THREAD();
    untied.Resolve(owner);
    tied.Resolve(owner);
    subjectiveViewContext.Resolve(owner);
    // Entry pointers come from the bank, so this has to run after Read and before any zone query.
    ForEachList([owner](CRopeZoneList& list) { list.Resolve(owner); });
}

void CHeroRopeSetup::Unresolve() {
    untied.Unresolve();
    tied.Unresolve();
    // Its inertia records and video set-up belong to the bank being unloaded.
    subjectiveViewContext.Release();
    ForEachList([](CRopeZoneList& list) { list.Unresolve(); });
}

// Ends the use of the lists: entries are destroyed and counts return to 0, so queries then find no
// zone. The two tuning blocks are left alone, as they hold plain numbers and curve pointers they
// do not free.
void CHeroRopeSetup::Clear() {
    subjectiveViewContext.Release();
    ForEachList([](CRopeZoneList& list) { list.Clear(); });
}
