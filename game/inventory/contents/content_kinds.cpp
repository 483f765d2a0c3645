/*
 * Builds content objects in a bank's arena and gives ammunition, ammo boxes, batteries, gas,
 * sticks and blood packs the state they need beyond a plain unit count. The overrides lean on the
 * base content for amount and sub-type, then bring their own list, mask, charge or bullet total
 * into step with it. Units pass between contents through AddUnits, which reads per-unit state from
 * the source when the source is of a matching kind. Saving and restoring are paired field by
 * field, so a change to the order in one must be made in the other. The bullet pool and the
 * scatter seed are shared by all contents.
 */
#include "game/inventory/contents/content_kinds.h"

#include "game/inventory/contents/liquid_content.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "engine/platform/contract.h"
#include "engine/platform/oxlib.h"
#include "engine/platform/xmb/xmb_node.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/core/progress/chunk_stream.h"
#include "game/objects/registry/object_banks.h"
#include "game/objects/registry/object_host.h"

// The RestoreRecord methods below call this only once their whole record has been read, then set
// their own state on top of it.
void RestoreAmountAndSubType(CObjectContent& content, int32_t amount, int32_t subType);

namespace {

// Not owned here: whoever sets the pool keeps it alive until it is replaced or set to null.
ILooseBulletPool* g_LooseBullets = nullptr;
uint32_t g_ScatterSeed = 1;

// 0 to 32767, as the classic generator gives them.
int32_t ScatterRandom() {
    // The unsigned arithmetic is meant to wrap. From seed 1 the first step gives 2745024, whose
    // upper half is 41, so the sequence is the same on each run.
    g_ScatterSeed = g_ScatterSeed * 214013u + 2531011u;
    return int32_t((g_ScatterSeed >> 16) & 0x7FFF);
}

float ScatterOffset() {
    // Gives -0.2 up to just under 0.2: a draw of 0 gives -0.2, and 16384 gives 0.
    return float(ScatterRandom()) * (1.0f / 32768.0f) * 0.4f - 0.2f;
}

// Constructs the content in place in arena memory, so the result must not be passed to delete. A
// full arena is logged and gives null, which the caller has to check.
template <typename T>
CObjectContent* NewKind(CResourceBank* owner) {
    void* room = ArenaAllocAligned(owner, sizeof(T), alignof(T));
    if (!room) {
        ObjectLog().Error("Object contents: no room for a content in the bank's arena\n");
        return nullptr;
    }
    return new (room) T();
}

// The event is dropped without a word when the content has no owner or the owner does not listen.
void SendToOwner(const CObjectContent& content, int32_t code) {
    IContentsOwner* owner = content.GetOwnerObject();
    if (owner && owner->HearsContentEvents()) owner->OnContentEvent(code);
}

}  // namespace

void SetLooseBulletPool(ILooseBulletPool* pool) {
    g_LooseBullets = pool;
}

// An unknown type gives null without a log line, while a full arena logs an error first, so the
// log tells the two apart.
CObjectContent* NewContentOfType(CResourceBank* owner, int32_t type) {
    ZORVA_ASSERT_MAIN_THREAD();
    switch (type) {
        case ECONTENT_TYPE_Liquid:
            return NewKind<CLiquidContent>(owner);
        case ECONTENT_TYPE_Ammo:
            return NewKind<CAmmoContent>(owner);
        case ECONTENT_TYPE_Cloth:
            return NewKind<CClothContent>(owner);
        case ECONTENT_TYPE_Battery:
            return NewKind<CBatteryContent>(owner);
        case ECONTENT_TYPE_Tape:
            return NewKind<CTapeContent>(owner);
        case ECONTENT_TYPE_Gas:
            return NewKind<CGasContent>(owner);
        case ECONTENT_TYPE_Stick:
            return NewKind<CStickContent>(owner);
        case ECONTENT_TYPE_BloodPack:
            return NewKind<CBloodPackContent>(owner);
        case ECONTENT_TYPE_AmmoBox:
            return NewKind<CAmmoBoxContent>(owner);
        default:
            return nullptr;
    }
}

// ---- Ammunition ---------------------------------------------------------------------------------------

void CAmmoContent::Resolve(IContentsOwner* owner, int32_t contentType) {
    // Cleared before the base call, so bullets which that call might add are not wiped. Empty does
    // it the other way round, since there nothing may remain.
    bulletCount = 0;
    CObjectContent::Resolve(owner, contentType);
}

void CAmmoContent::Reset() {
    bulletCount = 0;
    CObjectContent::Reset();
}

void CAmmoContent::Empty() {
    CObjectContent::Empty();
    bulletCount = 0;
}

// Setting state 1 also winds each timer back to the full burning time. Other states leave the
// timer alone, as Update counts it only for burning bullets.
void CAmmoContent::SetAllBulletStates(int32_t state) {
    for (uint32_t i = 0; i < bulletCount; ++i) {
        bullets[i].state = state;
        if (state == 1) bullets[i].timer = kFireSeconds;
    }
}

// No bullets counts as false, so an empty clip is not reported as a burning one.
bool CAmmoContent::AreAllFireBullets() const {
    if (bulletCount == 0) return false;
    for (uint32_t i = 0; i < bulletCount; ++i)
        if (bullets[i].state != 1) return false;
    return true;
}

void CAmmoContent::Update(float dt, bool paused) {
    if (!container) return;
    // The flammable liquid is tested first and wins if both tests would pass. While it is there
    // the timers are rewound on each update, so the 30 seconds only start to run once it is gone.
    // Pausing stops the countdown but neither of the liquid tests.
    if (container->HasLiquidUnits(kLiquidFlammable)) {
        SetAllBulletStates(1);
    } else if (container->HasLiquidUnits(3)) {
        SetAllBulletStates(0);
    } else if (!paused) {
        for (uint32_t i = 0; i < bulletCount; ++i) {
            if (bullets[i].state != 1) continue;
            bullets[i].timer -= dt;
            if (bullets[i].timer <= 0.0f) {
                bullets[i].state = 0;
                bullets[i].timer = 0.0f;
            }
        }
    }
}

int32_t CAmmoContent::AddUnits(int32_t n, int32_t s, CObjectContent* source) {
    const int32_t added = CObjectContent::AddUnits(n, s, source);
    if (n <= 0 || IsUnlimited()) return added;
    const CAmmoContent* from =
        source && source->type == ECONTENT_TYPE_Ammo ? static_cast<const CAmmoContent*>(source) : nullptr;
    for (int32_t k = 0; k < n && bulletCount < kMaxBullets; ++k) {
        // The source's list is read from its end: with 5 bullets there and n = 2, entries 4 and 3
        // are appended in that order. Once the source's entries run out, or without an ammunition
        // source, the new bullets are plain. Units beyond kMaxBullets get no entry.
        const int32_t at = from ? int32_t(from->bulletCount) - 1 - k : -1;
        bullets[bulletCount++] = at >= 0 ? from->bullets[at] : CBulletState{0, 0.0f};
    }
    return added;
}

// Bullets leave from the end of the list. The count is made signed before subtracting, because 3 -
// 5 in unsigned arithmetic would wrap to a huge count instead of stopping at 0.
void CAmmoContent::RemoveUnits(int32_t n) {
    CObjectContent::RemoveUnits(n);
    if (n <= 0 || IsUnlimited()) return;
    bulletCount = uint32_t(std::max(int32_t(bulletCount) - n, 0));
}

void CAmmoContent::TakeFrom(CObjectContent& source, int32_t) {
    if (!source.IsAmmoBox()) return;
    const auto& box = static_cast<const CAmmoBoxContent&>(source);
    // One box's worth at most, and less from a nearly empty box: 25 bullets held at 40 per box
    // give 25. The box is only read here; its own bullets are not reduced.
    const int32_t n = std::min(box.MaxAmmoPerBox, box.bulletsHeld);
    if (n > 0) AddUnits(n, box.subType == 0 ? 0 : 2, nullptr);
}

void CAmmoContent::CopyFrom(const CObjectContent& other) {
    CObjectContent::CopyFrom(other);
    if (other.type != ECONTENT_TYPE_Ammo) return;
    const auto& ammo = static_cast<const CAmmoContent&>(other);
    // The clamp keeps the copy inside the array. Entries past the count keep their old values,
    // which the loops over bulletCount do not read.
    bulletCount = std::min(ammo.bulletCount, kMaxBullets);
    std::copy(ammo.bullets, ammo.bullets + bulletCount, bullets);
}

void CAmmoContent::PlayBreakFx(const CContentBreakContext& context) {
    CObjectContent::PlayBreakFx(context);
    if (context.quiet) return;
    const int32_t units = GetUnitCount();
    if (units <= 0) return;
    if (!g_LooseBullets) {
        // The missing pool is reported once per run, not at each break.
        static bool told = false;
        if (!told)
            ObjectLog().Message(
                "Object contents: a broken ammunition content scatters no loose bullets, as no pool gives "
                "them\n");
        told = true;
        return;
    }
    // One bullet for each unit, with its own offset on each axis. The first refusal ends the loop,
    // as the pool has none left to give.
    for (int32_t i = 0; i < units; ++i) {
        Vec4 at = context.position;
        at.x += ScatterOffset();
        at.y += ScatterOffset();
        at.z += ScatterOffset();
        if (!g_LooseBullets->SpawnLooseBullet(at)) break;
    }
}

// Writes all kMaxBullets entries whatever the count, so the record has a fixed length and the
// count can follow the entries.
void CAmmoContent::SaveRecord(CChunkWriter& stream) const {
    stream.WriteInt(amount);
    for (const CBulletState& bullet : bullets) {
        stream.WriteInt(bullet.state);
        stream.WriteFloat(bullet.timer);
    }
    stream.WriteWord(bulletCount);
    stream.WriteInt(subType);
}

bool CAmmoContent::RestoreRecord(CChunkReader& reader) {
    int32_t saved = 0, s = 0;
    uint32_t count = 0;
    // Read into locals first, so a record that ends early returns false with the content still
    // unchanged.
    CBulletState states[kMaxBullets];
    if (!reader.ReadInt(saved)) return false;
    for (CBulletState& state : states)
        if (!reader.ReadInt(state.state) || !reader.ReadFloat(state.timer)) return false;
    if (!reader.ReadWord(count) || !reader.ReadInt(s)) return false;
    RestoreAmountAndSubType(*this, saved, s);
    // The list is rebuilt from the record alone, whatever the helper above did to it. A saved
    // count beyond kMaxBullets is cut to it.
    bulletCount = 0;
    for (uint32_t i = 0; i < std::min(count, kMaxBullets); ++i) {
        CBulletState state = states[i];
        // A NaN timer would never compare as run out and the bullet would burn on forever; at 0 a
        // burning bullet goes out on the next unpaused countdown.
        if (!std::isfinite(state.timer)) state.timer = 0.0f;
        bullets[bulletCount++] = state;
    }
    return true;
}

// ---- Ammo boxes ---------------------------------------------------------------------------------------

void CAmmoBoxContent::Read(CResourceBank* owner, const oxXMBNode& node) {
    CObjectContent::Read(owner, node);
    MaxAmmoPerBox = XmbReadInt(node, "MaxAmmoPerBox", 40);
}

void CAmmoBoxContent::Resolve(IContentsOwner* owner, int32_t contentType) {
    bulletsHeld = 0;
    CObjectContent::Resolve(owner, contentType);
}

void CAmmoBoxContent::Reset() {
    bulletsHeld = 0;
    CObjectContent::Reset();
}

void CAmmoBoxContent::Empty() {
    CObjectContent::Empty();
    bulletsHeld = 0;
}

void CAmmoBoxContent::CopyFrom(const CObjectContent& other) {
    CObjectContent::CopyFrom(other);
    if (!other.IsAmmoBox()) return;
    const auto& box = static_cast<const CAmmoBoxContent&>(other);
    MaxAmmoPerBox = box.MaxAmmoPerBox;
    bulletsHeld = box.bulletsHeld;
}

// Rounds up, so a part-filled box counts as a box: at 40 per box, 80 bullets make 2 boxes and 81
// make 3. A box size of 0 or less gives no boxes and avoids the division by zero.
void CAmmoBoxContent::RecomputeBoxes(int32_t s) {
    const int32_t boxes =
        bulletsHeld <= 0 || MaxAmmoPerBox <= 0 ? 0 : (bulletsHeld + MaxAmmoPerBox - 1) / MaxAmmoPerBox;
    SetUnits(boxes, s);
}

int32_t CAmmoBoxContent::AddUnits(int32_t n, int32_t s, CObjectContent* source) {
    const int32_t added = CObjectContent::AddUnits(n, s, source);
    if (added <= 0 || IsUnlimited()) return added;
    // A full box for every box added; from another box no more than it held.
    const int32_t full = MaxAmmoPerBox * n;
    // Two boxes of 40 from a source holding 55 bullets bring 55, not 80.
    bulletsHeld += source && source->IsAmmoBox()
                       ? std::min(static_cast<const CAmmoBoxContent*>(source)->bulletsHeld, full)
                       : full;
    // Replaces the unit count the base call set with the one the bullets make, so part-filled
    // boxes merge. A sub-type already in place is kept; s is used only when there is none.
    RecomputeBoxes(subType != GetNoneSubType() ? subType : s);
    return added;
}

void CAmmoBoxContent::RemoveUnits(int32_t n) {
    // Read before the base call, so that the remaining boxes keep their sub-type even if that call
    // changes it.
    const int32_t held = subType;
    CObjectContent::RemoveUnits(n);
    if (n <= 0 || IsUnlimited()) return;
    // Full boxes go first: 50 bullets at 40 per box are 2 boxes, and removing one leaves 10
    // bullets in 1 box.
    bulletsHeld = std::max(bulletsHeld - MaxAmmoPerBox * n, 0);
    RecomputeBoxes(held);
}

// An object without ammunition goes the base content's way. Otherwise its bullets join the total,
// and a sub-type that differs from the one held is refused with nothing changed and outUnits
// unwritten.
bool CAmmoBoxContent::AbsorbObject(IContentsOwner& object, int32_t* outUnits) {
    CObjectContents* contents = object.OwnContents();
    const CObjectContent* ammo = contents ? contents->FindByType(ECONTENT_TYPE_Ammo) : nullptr;
    if (!ammo || ammo->IsEmpty()) return CObjectContent::AbsorbObject(object, outUnits);
    const int32_t s = static_cast<const CAmmoContent*>(ammo)->bulletCount > 0 && ammo->subType == 0 ? 0 : 1;
    if (!IsEmpty() && subType != s) return false;
    const int32_t before = GetUnitCount();
    bulletsHeld += ammo->GetUnitCount();
    RecomputeBoxes(s);
    // Reports boxes gained, not bullets, so it can be 0 on success: 10 bullets joined by 20 still
    // fill one box of 40. The object's ammunition is only read here, not emptied.
    if (outUnits) *outUnits = GetUnitCount() - before;
    return true;
}

void CAmmoBoxContent::SaveRecord(CChunkWriter& stream) const {
    stream.WriteInt(amount);
    stream.WriteInt(subType);
    stream.WriteInt(bulletsHeld);
}

bool CAmmoBoxContent::RestoreRecord(CChunkReader& reader) {
    int32_t saved = 0, s = 0, held = 0;
    if (!reader.ReadInt(saved) || !reader.ReadInt(s) || !reader.ReadInt(held)) return false;
    RestoreAmountAndSubType(*this, saved, s);
    // Uses the amount the helper has just restored: without boxes there are no bullets, and a
    // negative saved total becomes 0.
    bulletsHeld = amount > 0 ? std::max(held, 0) : 0;
    return true;
}

// ---- Batteries ----------------------------------------------------------------------------------------

void CBatteryContent::Read(CResourceBank* owner, const oxXMBNode& node) {
    CObjectContent::Read(owner, node);
    EnergyAtStart = XmbReadFloat(node, "EnergyAtStart", 900.0f);
    MaxEnergy = XmbReadFloat(node, "MaxEnergy", 900.0f);
}

// Starts a battery with its initial charge and the drain off; an empty slot has no charge.
void CBatteryContent::AfterReset() {
    energy = IsEmpty() ? 0.0f : EnergyAtStart;
    draining = 0;
    drainPaused = 0;
    drainRate = 0.0f;
}

// The drain stops for its own pause flag as well as for the caller's. At a rate of 2 a second, 900
// units of energy last 450 seconds.
void CBatteryContent::Update(float dt, bool paused) {
    if (!draining || drainPaused || paused) return;
    energy -= drainRate * dt;
    if (energy > 0.0f) return;
    energy = 0.0f;
    // The drain is switched off before the event goes out, so the event is sent once per run-down
    // and a handler that starts a new drain is not overruled afterwards.
    draining = 0;
    SendToOwner(*this, kContentEventBatteryExhausted);
}

int32_t CBatteryContent::AddUnits(int32_t n, int32_t s, CObjectContent* source) {
    const int32_t added = CObjectContent::AddUnits(n, s, source);
    if (source && source->type == ECONTENT_TYPE_Battery) {
        // The inserted battery's charge replaces the present one rather than adding to it, capped
        // at MaxEnergy. Without a battery as source the charge stays as it was.
        energy = std::min(static_cast<const CBatteryContent*>(source)->energy, MaxEnergy);
        SendToOwner(*this, kContentEventBatteryInserted);
    }
    return added;
}

void CBatteryContent::CopyFrom(const CObjectContent& other) {
    CObjectContent::CopyFrom(other);
    if (other.type != ECONTENT_TYPE_Battery) return;
    const auto& battery = static_cast<const CBatteryContent&>(other);
    EnergyAtStart = battery.EnergyAtStart;
    draining = battery.draining;
    drainRate = battery.drainRate;
    energy = battery.energy;
}

// Only the charge is stored with the amount and sub-type; the drain flags and rate are not, and
// restoring leaves them as they are.
void CBatteryContent::SaveRecord(CChunkWriter& stream) const {
    stream.WriteInt(amount);
    stream.WriteInt(subType);
    stream.WriteFloat(energy);
}

bool CBatteryContent::RestoreRecord(CChunkReader& reader) {
    int32_t saved = 0, s = 0;
    float e = 0.0f;
    if (!reader.ReadInt(saved) || !reader.ReadInt(s) || !reader.ReadFloat(e)) return false;
    RestoreAmountAndSubType(*this, saved, s);
    // The finite test comes first because clamp would let a NaN through. MaxEnergy must not be
    // negative, or the clamp's bounds would be reversed.
    energy = std::isfinite(e) ? std::clamp(e, 0.0f, MaxEnergy) : 0.0f;
    return true;
}

// ---- Gas ----------------------------------------------------------------------------------------------

void CGasContent::Read(CResourceBank* owner, const oxXMBNode& node) {
    CObjectContent::Read(owner, node);
    FlowSpeed = XmbReadFloat(node, "FlowSpeed", 1.0f);
    FlowSpeed_Burning = XmbReadFloat(node, "FlowSpeed_Burning", 1.0f);
}

void CGasContent::Resolve(IContentsOwner* owner, int32_t contentType) {
    accumulator = 0.0f;
    pendingVolume = 0;
    CObjectContent::Resolve(owner, contentType);
}

void CGasContent::Reset() {
    accumulator = 0.0f;
    pendingVolume = 0;
    CObjectContent::Reset();
}

void CGasContent::Consume(float dt, bool burning, float rate) {
    // A rate of 0 is a real rate meaning no flow; only a negative one selects the kind's own
    // speeds.
    accumulator += rate >= 0.0f ? dt * rate : (burning ? FlowSpeed_Burning : FlowSpeed) * dt;
    // Whole volume moves to pendingVolume and the fraction is carried over, so short frames lose
    // nothing: three calls adding 0.4 leave 1 pending and 0.2 in the accumulator.
    const float whole = std::floor(accumulator);
    accumulator -= whole;
    pendingVolume += int32_t(whole);
    const int32_t volume = GetUnitVolume(0);
    if (volume <= 0 || pendingVolume < volume) return;
    // With a unit volume of 100 and 250 pending, 2 units go and 50 stay pending. If just 1 unit is
    // left, only that one is removed and paid for, and 150 stay pending.
    const int32_t units = std::min(pendingVolume / volume, GetUnitCount());
    RemoveUnits(units);
    pendingVolume -= units * volume;
}

// ---- Sticks -------------------------------------------------------------------------------------------

namespace {

// Out-of-range units give an empty mask, since shifting a 32-bit value by 32 or more, or by a
// negative count, is undefined.
uint32_t BitOf(int32_t i) {
    return i >= 0 && i < 32 ? 1u << i : 0u;
}

// The bits of units 0 .. count-1 (all 32 from 32 units up).
uint32_t MaskBelow(int32_t count) {
    if (count <= 0) return 0;
    return count >= 32 ? 0xFFFFFFFFu : (1u << count) - 1;
}

}  // namespace

// Drops the bits of units that no longer exist, so that they cannot light a unit later added in
// the same place.
void CStickContent::TrimMask() {
    litMask &= MaskBelow(GetUnitCount());
}

bool CStickContent::IsUnitLit(int32_t i) const {
    return i >= 0 && i < std::min(GetUnitCount(), 32) && (litMask & BitOf(i));
}

void CStickContent::SetUnitLit(int32_t i, bool lit) {
    // An empty content makes the top-unit helpers pass -1, which is ignored here and reads as
    // unlit in IsUnitLit.
    if (i < 0 || i >= std::min(GetUnitCount(), 32)) return;
    litMask = lit ? litMask | BitOf(i) : litMask & ~BitOf(i);
}

void CStickContent::CopyFrom(const CObjectContent& other) {
    CObjectContent::CopyFrom(other);
    // The cast relies on HasUnitStates being true only for sticks and classes derived from them;
    // another kind answering true would break it here and in AddUnits.
    if (other.HasUnitStates()) litMask = static_cast<const CStickContent&>(other).litMask;
}

bool CStickContent::AbsorbObject(IContentsOwner& object, int32_t* outUnits) {
    int32_t units = 0;
    const bool absorbed = CObjectContent::AbsorbObject(object, &units);
    if (outUnits) *outUnits = units;
    // Only the new top unit takes its state from the object's lit flag; the others keep theirs. On
    // failure the caller still gets a unit count through outUnits.
    if (absorbed) SetUnitLit(GetUnitCount() - 1, (object.ContentsObjectFlags() & kObjectFlagLit) != 0);
    TrimMask();
    return absorbed;
}

int32_t CStickContent::AddUnits(int32_t n, int32_t s, CObjectContent* source) {
    const int32_t added = CObjectContent::AddUnits(n, s, source);
    if (added <= 0 || IsUnlimited()) return added;
    const int32_t count = GetUnitCount();
    const bool fromStates = source && source->HasUnitStates();
    const CStickContent* from = fromStates ? static_cast<const CStickContent*>(source) : nullptr;
    const int32_t sourceCount = from ? from->GetUnitCount() : 0;
    // The new units take the states of the source's top units, in order; from a source without states
    // they come unlit.
    for (int32_t k = 1; k <= n; ++k) {
        // Counted down from the top on both sides: taking 2 from a source of 4 into a content that
        // now has 5, units 4 and 3 get the states of source units 3 and 2. The source must still
        // hold those units at this point.
        const int32_t at = sourceCount - k;
        const bool lit = from && at >= 0 && at < 32 && (from->litMask & BitOf(at));
        const int32_t unit = count - k;
        if (unit >= 0 && unit < 32) litMask = lit ? litMask | BitOf(unit) : litMask & ~BitOf(unit);
    }
    TrimMask();
    return added;
}

void CStickContent::RemoveUnitAt(int32_t i) {
    const int32_t count = GetUnitCount();
    if (i < 0 || i >= count) return;
    if (i < 32) {
        // Closes the gap left by unit i: removing unit 1 from mask 1011 keeps bit 0 and moves bits
        // 2 and 3 down, giving 101. At i = 31 nothing lies above, and the test avoids a shift by
        // 32. This must come before RemoveUnits, as the positions refer to the old units.
        const uint32_t below = MaskBelow(i);
        const uint32_t above = i + 1 < 32 ? (litMask >> (i + 1)) << i : 0u;
        litMask = (litMask & below) | above;
    }
    RemoveUnits(1);
    OnUnitRemovedAt(i);
}

void CStickContent::SaveRecord(CChunkWriter& stream) const {
    stream.WriteInt(amount);
    stream.WriteWord(litMask);
    stream.WriteInt(subType);
}

bool CStickContent::RestoreRecord(CChunkReader& reader) {
    int32_t saved = 0, s = 0;
    uint32_t mask = 0;
    if (!reader.ReadInt(saved) || !reader.ReadWord(mask) || !reader.ReadInt(s)) return false;
    RestoreAmountAndSubType(*this, saved, s);
    litMask = mask;
    // Needs the restored amount in place, because the trim is made against the current unit count.
    TrimMask();
    return true;
}

// ---- Blood packs --------------------------------------------------------------------------------------

void CBloodPackContent::CopyFrom(const CObjectContent& other) {
    CStickContent::CopyFrom(other);
    if (other.type != ECONTENT_TYPE_BloodPack) return;
    const auto& packs = static_cast<const CBloodPackContent&>(other);
    packCount = std::min(packs.packCount, kMaxPacks);
    std::copy(packs.blood, packs.blood + packCount, blood);
}

void CBloodPackContent::Empty() {
    CStickContent::Empty();
    packCount = 0;
}

bool CBloodPackContent::AbsorbObject(IContentsOwner& object, int32_t* outUnits) {
    const bool absorbed = CStickContent::AbsorbObject(object, outUnits);
    CObjectContents* contents = object.OwnContents();
    const CObjectContent* liquid = contents ? contents->FindByType(ECONTENT_TYPE_Liquid) : nullptr;
    // Only blood counts: with another liquid, or none, the last pack's entry is left as it is.
    if (absorbed && liquid && liquid->subType == kLiquidBlood && packCount > 0)
        blood[packCount - 1] = liquid->GetUnitCount();
    return absorbed;
}

int32_t CBloodPackContent::AddUnits(int32_t n, int32_t s, CObjectContent* source) {
    const int32_t added = CStickContent::AddUnits(n, s, source);
    if (added <= 0 || IsUnlimited()) return added;
    const CBloodPackContent* from = source && source->type == ECONTENT_TYPE_BloodPack
                                        ? static_cast<const CBloodPackContent*>(source)
                                        : nullptr;
    for (int32_t k = 0; k < n && packCount < kMaxPacks; ++k) {
        // As with bullets, the source's list is read from its end: from amounts 5, 3, 7 and n = 2,
        // first 7 and then 3 are appended. Packs without a source entry hold 0, and those beyond
        // kMaxPacks get no entry.
        const int32_t at = from ? int32_t(from->packCount) - 1 - k : -1;
        blood[packCount++] = at >= 0 ? from->blood[at] : 0;
    }
    return added;
}

void CBloodPackContent::RemoveUnits(int32_t n) {
    CStickContent::RemoveUnits(n);
    if (n <= 0 || IsUnlimited()) return;
    packCount = uint32_t(std::max(int32_t(packCount) - n, 0));
}

void CBloodPackContent::RemoveAt(int32_t i) {
    if (i < 0 || uint32_t(i) >= packCount) return;
    // Moves the later amounts down one place, so 5, 3, 7 without entry 0 becomes 3, 7. Only the
    // blood list changes here; the unit count and lit mask are left alone.
    std::copy(blood + i + 1, blood + packCount, blood + i);
    --packCount;
}
