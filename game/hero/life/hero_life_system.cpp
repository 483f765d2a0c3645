/*
 * Turns hits into wounds on body zones, derives the hero's health from those wounds and runs the
 * bleeding countdown that can kill him. A hit passes through the damage table to a kind, then to a
 * zone choice, then past the acceptance hooks before the zone takes it. Wounding, treatment and
 * growth all end in UpdateHealth, which recomputes health, picks the open wound whose countdown
 * runs and tells the health listeners. That pending wound is a raw pointer into the zone vector,
 * so the vector must not be resized while it is set. Read fills the zones and settings, and Init
 * must follow it to link the zones back to this system.
 */
#include "game/hero/life/hero_life_system.h"

#include <algorithm>
#include <cfloat>

#include "engine/platform/contract.h"
#include "engine/platform/oxlib.h"
#include "engine/platform/xmb/xmb_node.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/core/progress/cheats.h"
#include "game/core/progress/chunk_stream.h"
#include "game/objects/actors/actor_entity.h"
#include "game/objects/registry/object_host.h"
#include "game/world/chapters/chapter.h"

// A key's position here is the position of its id in effectIds, so reordering the keys moves the
// ids that EffectSlot's results point at.
const char* const CHeroLifeSystem::kEffectKeys[kEffectCount] = {
    "MinorWoundsReliefFxSound",
    "MinorWoundsCuredFxSound",
    "SeriousWoundsFeedbackMustBandageFxSound",
    "SeriousWoundsFeedbackNotBandagedIncresingWoundFxSound",
    "SeriousWoundsPainFxSound",
    "SeriousWoundsReliefFxSound",
    "SeriousWoundsCuredFxSound",
    "SeriousBandageFxSound",
    "BleedingEnterLifeSystemFxSound",
    "BleedingBandageFxSound",
    "BleedingWoundPainFxSound",
    "BleedingWoundsFeedbackFxSound",
};

// The order gives the list numbers that the selection code relies on: 0 to 2 form the upper group,
// 3 and 4 the lower.
const char* const CHeroLifeSystem::kInjuryListKeys[kInjuryLists] = {
    "RightArmInjuries", "TorsoInjuries", "LeftArmInjuries", "RightLegInjuries", "LeftLegInjuries"};

// ---- Reading and the life cycle ------------------------------------------------------------------------

void CHeroLifeSystem::Read(CResourceBank* bank, const oxXMBNode& node) {
    // The injury lists are filled by appending, so a second read without this would add to the old
    // entries.
    Release();
    const oxXMBNode injuries = node.GetChildByName("Injuries");
    const int32_t count = injuries.IsArray() ? injuries.GetArraySize() : 0;
    if (count > kMaxBodyZones)
        ObjectLog().Error("Hero life: %d body zones read, the first %d kept\n", count, kMaxBodyZones);
    zones.resize(static_cast<size_t>(std::min(count, kMaxBodyZones)));
    for (size_t i = 0; i < zones.size(); ++i)
        zones[i].Read(bank, injuries.GetArrayItem(static_cast<int32_t>(i)));
    minorMaximum = XmbReadFloat(node, "MinorWoundsMaxAmmount", 25.0f);
    minorDecaySpeed = XmbReadFloat(node, "MinorWoundsDecaySpeed", 5.0f);
    const oxXMBNode table = node.GetChildByName("DamageTable");
    // The table may be stored as an array, whose first element is then used, or directly as a
    // node.
    damageTable.Read(table.IsArray() ? table.GetArrayItem(0) : table);
    fleshRatio = XmbReadFloat(node, "FleshWoundRatio", 0.1f);
    seriousRatio = XmbReadFloat(node, "SeriousWoundRatio", 0.3f);
    openRatio = XmbReadFloat(node, "OpenWoundRatio", 0.5f);
    deathTime = XmbReadFloat(node, "OpenWoundDeathTime", 60.0f);
    countdownDelay = XmbReadFloat(node, "CountdownDelay", 2.0f);
    bandageHealTime = XmbReadFloat(node, "OpenWoundBandageTimeToHeal", 20.0f);
    aggravationDelay = XmbReadFloat(node, "TimeBeforeWoundAggravation", 5.0f);
    aggravationSpeed = XmbReadFloat(node, "WoundAggravationSpeed", 0.05f);
    for (int32_t i = 0; i < kEffectCount; ++i)
        effectIds[i] = ReadPropertyU64(node, kEffectKeys[i]);
    for (int32_t list = 0; list < kInjuryLists; ++list) {
        const oxXMBNode ids = node.GetChildByName(kInjuryListKeys[list]);
        for (int32_t i = 0; ids.IsArray() && i < ids.GetArraySize(); ++i)
            injuryLists[list].push_back(ids.GetArrayItem(i).GetUInt32());
    }
}

// The pending pointer refers to a zone that is destroyed here, so it is cleared along with the
// vector.
void CHeroLifeSystem::Release() {
    for (size_t i = zones.size(); i-- > 0;)
        zones[i].Release();
    zones.clear();
    pendingOpenWound = nullptr;
    damageTable.Release();
    for (std::vector<uint32_t>& list : injuryLists)
        list.clear();
}

void CHeroLifeSystem::Init(CResourceBank* bank) {
    ZORVA_ASSERT_MAIN_THREAD();
    // Zones are initialised before lifeSystem is set on them, so a zone's Init must not depend on
    // that link.
    for (CBodyZone& zone : zones)
        zone.Init(bank);
    for (CBodyZone& zone : zones)
        zone.lifeSystem = this;
    ResolveEffectsAndModels(bank);
    damageTable.Init();
    minorAmount = 0.0f;
    countdown = 0.0f;
    hemoAsked = 0;
    acceptanceHooks.Add(LifeHealthFloorHook);
    // The hero registers his handicap manager's notifications (CHeroHandicapManager::ListenTo).
    currentList = currentRow = 0;
}

void CHeroLifeSystem::UpdateVisibility() {
    ZORVA_ASSERT_MAIN_THREAD();
    for (CBodyZone& zone : zones)
        zone.UpdateVisibility();
}

void CHeroLifeSystem::Term() {
    ZORVA_ASSERT_MAIN_THREAD();
    for (size_t i = zones.size(); i-- > 0;)
        zones[i].Term();
    damageTable.Term();
    // Effects are stopped before ReleaseEffectsAndModels lets go of their resources.
    for (int32_t i = 0; i < kStoppableEffects; ++i)
        StopEffect(i);
    ReleaseEffectsAndModels();
}

void CHeroLifeSystem::Reset() {
    ZORVA_ASSERT_MAIN_THREAD();
    dead = 0;
    health = 1.0f;
    pendingOpenWound = nullptr;
    for (int32_t i = 0; i < kStoppableEffects; ++i)
        StopEffect(i);
    selectedZone = defaultZone;
    selectionFlag = 1;
    for (CBodyZone& zone : zones)
        zone.Reset();
    minorAmount = 0.0f;
    countdown = 0.0f;
    hemoAsked = 0;
}

// Only the zones are stored, as a count followed by three words each: kind, amount and bandage.
// RestoreContext must read the same layout; health is left out because it is computed again from
// the wounds.
void CHeroLifeSystem::SaveContext(CChunkWriter& stream) const {
    if (stream.BeginChunk(kSaveTag, kSaveVersion, true)) {
        stream.WriteInt(static_cast<int32_t>(zones.size()));
        for (const CBodyZone& zone : zones) {
            CBodyZoneState state;
            zone.GetState(state);
            stream.WriteInt(state.kind);
            stream.WriteFloat(state.amount);
            // The byte and three zero fillers.
            stream.WriteWord(state.bandaged);
        }
    }
    stream.EndChunk();
}

void CHeroLifeSystem::RestoreContext(CChunkWriter& stream) {
    dead = 0;
    health = 1.0f;
    pendingOpenWound = nullptr;
    countdown = 0.0f;
    hemoAsked = 0;
    const uint32_t* chunk = stream.FindTaggedChunk(nullptr, kSaveTag, stream.CurrentChunk(), kSaveVersion);
    if (!chunk || !IsDataChunk(chunk)) return;
    CChunkReader payload = ChunkPayload(chunk);
    int32_t count = 0;
    if (!payload.ReadInt(count)) {
        stream.RefuseChunk(chunk, "it does not hold the hero's zone count");
        return;
    }
    // A save made with another number of zones cannot be matched to the present ones, so its
    // wounds are left unread.
    if (count != static_cast<int32_t>(zones.size())) return;
    // Each record takes three words, so sixteen zones need 48. Checking the whole size first means
    // that no zone is restored from a record cut short.
    if (payload.Remaining() < zones.size() * 3) {
        stream.RefuseChunk(chunk, "it holds fewer zone records than its count");
        return;
    }
    for (CBodyZone& zone : zones) {
        CBodyZoneState state;
        uint32_t bandaged = 0;
        payload.ReadInt(state.kind);
        payload.ReadFloat(state.amount);
        payload.ReadWord(bandaged);
        // A kind outside the zone kinds comes from a damaged save: the zone stays without a wound.
        if (state.kind < kWoundNone || state.kind > kWoundOpen) state = CBodyZoneState();
        state.bandaged = static_cast<uint8_t>(bandaged & 0xFF);
        zone.RestoreState(state);
    }
    // Health was put back to 1 above, so the listeners hear a change only if the restored wounds
    // cost something. The null zone keeps RefreshPendingOpenWound from starting a countdown here.
    UpdateHealth(nullptr);
}

bool CHeroLifeSystem::Frozen() const {
    return (owner && owner->IsMainViewCinematicActive()) || (cameraStopsWounds && cameraStopsWounds());
}

void CHeroLifeSystem::Update() {
    ZORVA_ASSERT_MAIN_THREAD();
    // While frozen, wounds do not grow, the minor pool does not decay and the countdown stands
    // still; only the models' visibility is kept current.
    if (Frozen()) {
        UpdateVisibility();
        return;
    }
    const float dt = GameFrameTime();
    // Health is refreshed for each zone that changed, so the listeners receive the zone that
    // caused it.
    for (CBodyZone& zone : zones)
        if (zone.Update()) UpdateHealth(&zone);
    // At the default speed of 5 per second, a pool of 20 is empty after four seconds without minor
    // hits.
    minorAmount = std::max(0.0f, minorAmount - minorDecaySpeed * dt);
    BleedingCountdown(dt);
    if (health <= 0.0f) dead = 1;
}

CHeroLifeSystem::HemoGauge CHeroLifeSystem::s_hemo;

void CHeroLifeSystem::BleedingCountdown(float dt) {
    CBodyZone* bleeding = pendingOpenWound;
    const bool bleeds = bleeding && bleeding->kind == kWoundOpen && !bleeding->healed && !dead;
    if (!bleeds) {
        // Healed, bandaged or run out: the gauge goes.
        if (hemoAsked) {
            // Clearing the flag first means one request leads to at most one close. After death by
            // bleeding this happens on the next step, as the pending wound is then gone.
            hemoAsked = 0;
            if (s_hemo.shown && s_hemo.shown() && s_hemo.close) s_hemo.close();
        }
        return;
    }
    // The time stands still while the wound's aggravation timer is running and while the gauge is
    // opening.
    if (bleeding->aggravationTimer > 0.0f || (s_hemo.opening && s_hemo.opening())) return;
    const float old = countdown;
    countdown -= dt;
    // With the defaults the countdown starts at 62 and its first two seconds pass without a gauge;
    // the step that takes it to 60 or below asks for one. Since the old value must lie above
    // deathTime, this happens once per countdown, and only if it started above deathTime.
    if (old > deathTime && countdown <= deathTime) {
        // Entering the shown range brings the gauge up; from the next frame on it counts.
        if (s_hemo.request) s_hemo.request();
        hemoAsked = 1;
        return;
    }
    if (countdown > deathTime) return;
    if (countdown <= 0.0f) {
        countdown = 0.0f;
        if (s_hemo.setTime) s_hemo.setTime(0.0f);
        // Bleeding out kills whatever health is left; the other death, in Update, comes from
        // health reaching 0.
        dead = 1;
        pendingOpenWound = nullptr;
        ObjectLog().Message("Hero life: bled to death\n");
        return;
    }
    if (s_hemo.setTime) s_hemo.setTime(countdown);
}

void CHeroLifeSystem::UpdateModels() {
    ZORVA_ASSERT_MAIN_THREAD();
    for (CBodyZone& zone : zones)
        zone.UpdateModels();
}

// ---- Wounds --------------------------------------------------------------------------------------------

bool CHeroLifeSystem::ApplyDamage(const CLifeHit& hit) {
    Vec4 position = hit.position;
    // With valid bones, the weighted mean of their world positions replaces the hit's own
    // position.
    if ((hit.flags & CLifeHit::kBonesValid) && owner && owner->skeletonBlock && hit.bones) {
        Vec4 sum = {0, 0, 0, 0};
        float weights = 0.0f;
        for (int32_t i = 0; i < hit.boneCount; ++i) {
            Mat44 bone = kMat44Identity;
            owner->GetBoneWorldMatrixById(static_cast<uint32_t>(hit.bones[i].key), bone, false);
            const float w = hit.bones[i].weight;
            sum.x += bone.r[3].x * w;
            sum.y += bone.r[3].y * w;
            sum.z += bone.r[3].z * w;
            sum.w += bone.r[3].w * w;
            weights += w;
        }
        // Dividing by the sum means the weights need not add up to 1: x of 0 with weight 1 and x
        // of 2 with weight 3 give 1.5. The fourth component is averaged too, because the zone
        // distance compares all four.
        if (weights > 0.0f) position = {sum.x / weights, sum.y / weights, sum.z / weights, sum.w / weights};
    }
    lastDamageType = hit.damageType;
    const int32_t kind = damageTable.EntryFor(hit.damageType).KindFor(hit.damageValue);
    if (kind < kWoundMinor || kind > kWoundOpen) return false;
    return ApplyInjury(kind, position, hit.damageValue);
}

bool CHeroLifeSystem::ApplyInjury(int32_t kind, const Vec4& position, float value) {
    if (kind == kWoundMinor) {
        minorAmount += value;
        // A pooled hit counts as accepted although no zone is touched. With the default maximum of
        // 25, a pool of 20 and a hit of 8 reach 28: the pool is emptied, the surplus 3 is dropped
        // and a flesh wound goes on to the zone choice.
        if (minorAmount < minorMaximum) return true;
        minorAmount = 0.0f;
        kind = kWoundFlesh;
    }
    int32_t zone = kNoBodyZone;
    int32_t chosen = kind;
    if (!ChooseZone(position, kind, zone, chosen)) return false;
    return ApplyWoundToZone(zone, chosen);
}

bool CHeroLifeSystem::ChooseZone(const Vec4& point, int32_t requested, int32_t& zoneOut,
                                 int32_t& kindOut) const {
    zoneOut = kNoBodyZone;
    kindOut = requested;
    float nearest = FLT_MAX;
    int32_t n = kNoBodyZone;
    for (size_t i = 0; i < zones.size(); ++i) {
        if (!zones[i].localization.IsResolved()) continue;
        const float d = zones[i].DistanceSquaredTo(point);
        if (d < nearest) {
            nearest = d;
            // From here on the vector index is used as a zone id, so the data must hold the zones
            // in id order, starting from 0.
            n = static_cast<int32_t>(i);
        }
    }
    const CBodyZone* aimed = n < kNoBodyZone ? FindWoundInZone(n) : nullptr;
    if (!aimed) return false;
    // The nearest zone wins outright if it can take the requested kind unchanged; the wider search
    // below runs only when it cannot.
    if (aimed->TakesDirectly(requested)) {
        zoneOut = n;
        return true;
    }
    // The kept candidate: neighbour or not, direct or worsened.
    bool kept = false, keptNeighbour = false, keptDirect = false;
    float keptDistance = FLT_MAX;
    for (int32_t id = 0; id < static_cast<int32_t>(zones.size()); ++id) {
        const CBodyZone* zone = FindWoundInZone(id);
        if (!zone) continue;
        const bool direct = zone->TakesDirectly(requested);
        if (!direct && !zone->CanBeWorsened(requested)) continue;
        const bool neighbour = id == n || aimed->localization.ListsNeighbour(id);
        const float d = zone->DistanceSquaredTo(point);
        bool take = false;
        // A neighbour of the aimed zone beats any other zone. Between neighbours, one that takes
        // the kind directly beats one that must be worsened, and distance decides the rest;
        // between two zones that are not neighbours only distance counts. So a direct neighbour at
        // 0.5 replaces a worsened one at 0.1, and a farther-off zone at 0.05 that is no neighbour
        // does not displace it.
        if (!kept)
            take = true;
        else if (neighbour && !keptNeighbour)
            take = true;
        else if (neighbour && keptNeighbour)
            take = direct != keptDirect ? direct : d < keptDistance;
        else if (!neighbour && !keptNeighbour)
            take = d < keptDistance;
        if (!take) continue;
        kept = true;
        keptNeighbour = neighbour;
        keptDirect = direct;
        keptDistance = d;
        zoneOut = id;
        // A worsened zone goes one step up from its own kind, whatever was requested: a flesh
        // wound (2) becomes serious (3).
        kindOut = direct ? requested : zone->kind + 1;
    }
    return kept;
}

bool CHeroLifeSystem::ApplyWoundToZone(int32_t zoneId, int32_t kind) {
    if (kind < kWoundFlesh || kind > kWoundOpen) return false;
    CBodyZone* zone = FindWoundInZone(zoneId);
    if (!zone) return false;
    // With two unhealed serious wounds and no open one, the next serious wound becomes open. This
    // comes before the hooks so that they judge the raised kind and can lower it again.
    if (kind == kWoundSerious && CountWounds(kWoundSerious, false) >= 2 &&
        CountWounds(kWoundOpen, false) == 0)
        kind = kWoundOpen;
    // Each hook sees the kind as the previous one left it, and the first refusal ends the attempt
    // with nothing changed on the zone.
    for (AcceptanceHook hook : acceptanceHooks.slots)
        if (hook && !hook(*this, *zone, kind)) return false;
    // Applied after the hooks, so a hook cannot bring an open wound back while the cheat is on.
    if (kind == kWoundOpen && g_CheatManager.IsNoHandicapOn()) kind = kWoundSerious;
    if (!zone->ApplyWound(kind)) return false;
    // Health is brought up to date before the log line and the wound listeners, so both see the
    // new value.
    UpdateHealth(zone);
    ObjectLog().Message(kLifeWoundLog, kind, zoneId, health);
    CallListeners(woundListeners, zone, false);
    return true;
}

bool LifeHealthFloorHook(CHeroLifeSystem& life, CBodyZone& zone, int32_t& kind) {
    (void)zone;
    const CChapter* chapter = ChapterWorld().CurrentChapter();
    if (!chapter) return true;
    // The kind is lowered before the minimum is tested, so the test uses the lower ratio.
    if (kind == kWoundOpen && chapter->forbidsOpenWounds) kind = kWoundSerious;
    const float minimum = chapter->minHealthRequired;
    // With a minimum of 0.3, health 0.5 and default ratios, a serious wound would leave 0.2 and is
    // refused, while a flesh wound leaves 0.4 and passes. The full ratio is used, whatever amount
    // the wound will have. A minimum of 0 turns the test off.
    return !(minimum > 0.0f && life.health - life.RatioOf(kind) < minimum);
}

// No wound and minor damage cost nothing, so UpdateHealth can add up the zones without testing for
// a wound.
float CHeroLifeSystem::RatioOf(int32_t kind) const {
    switch (kind) {
        case kWoundFlesh:
            return fleshRatio;
        case kWoundSerious:
            return seriousRatio;
        case kWoundOpen:
            return openRatio;
        default:
            return 0.0f;
    }
}

bool CHeroLifeSystem::TreatSelectedWound(int32_t mode, float quantity) {
    CBodyZone* zone = FindWoundInZone(selectedZone);
    if (!zone) return false;
    bool result = false;
    if (mode == 0) {
        result = zone->Spray(quantity);
    } else if (mode == 1) {
        // A bandaged open wound ends the bleeding: the next countdown step closes the gauge.
        result = zone->Bandage();
    }
    UpdateHealth(zone);
    if (mode == 1 && result)
        ObjectLog().Message("Hero life: zone %d bandaged, health %.2f\n", zone->zoneId, health);
    // Treatment listeners are told of failed attempts too, with false as the result; only a
    // selection without a zone ends silently.
    CallListeners(treatmentListeners, zone, result);
    return result;
}

// Returns the zone whether or not it bears a wound, so callers must test its kind or NeedsCare.
// The pointer lasts until the zones are released or read again.
CBodyZone* CHeroLifeSystem::FindWoundInZone(int32_t zoneId) {
    for (CBodyZone& zone : zones)
        if (zone.zoneId == zoneId) return &zone;
    return nullptr;
}

const CBodyZone* CHeroLifeSystem::FindWoundInZone(int32_t zoneId) const {
    return const_cast<CHeroLifeSystem*>(this)->FindWoundInZone(zoneId);
}

CBodyZone* CHeroLifeSystem::GetSelectedWound() {
    return selectedZone < kNoBodyZone ? FindWoundInZone(selectedZone) : nullptr;
}

bool CHeroLifeSystem::GetZonePosition(int32_t zoneId, Vec4& out) const {
    const CBodyZone* zone = FindWoundInZone(zoneId);
    return zone && zone->localization.WorldPosition(out);
}

// Looks at the zones themselves, not at pendingOpenWound, and counts an open wound only once its
// aggravation timer has run out. It can be false while a pending wound is already set.
bool CHeroLifeSystem::HasPendingOpenWound() const {
    for (const CBodyZone& zone : zones)
        if (zone.kind == kWoundOpen && !zone.healed && zone.aggravationTimer <= 0.0f) return true;
    return false;
}

void CHeroLifeSystem::UpdateHealth(CBodyZone* zone) {
    ZORVA_ASSERT_MAIN_THREAD();
    float cost = 0.0f;
    for (const CBodyZone& each : zones)
        if (!each.healed) cost += RatioOf(each.kind) * each.amount;
    const float before = health;
    // Health is computed afresh each time, so healing restores it without separate bookkeeping.
    // With default ratios, a serious wound of amount 1 and a flesh wound of amount 0.5 leave 1 -
    // (0.3 + 0.05) = 0.65.
    health = std::clamp(1.0f - cost, 0.0f, 1.0f);
    // Done before the listeners are called, so they find the pending wound and countdown already
    // settled.
    RefreshPendingOpenWound(zone);
    if (health != before) CallListeners(healthListeners, zone, false);
}

void CHeroLifeSystem::RefreshPendingOpenWound(CBodyZone* zone) {
    // When the pending wound has closed, the first other open wound in zone order takes its place
    // with a full new countdown, 62 seconds by default.
    if (pendingOpenWound && (pendingOpenWound->kind != kWoundOpen || pendingOpenWound->healed)) {
        pendingOpenWound = nullptr;
        countdown = 0.0f;
        for (CBodyZone& other : zones)
            if (other.kind == kWoundOpen && !other.healed) {
                pendingOpenWound = &other;
                countdown = deathTime + countdownDelay;
                return;
            }
    }
    // A further open wound does not restart a countdown already running. The test for death keeps
    // the wound that killed the hero from becoming pending again.
    if (!pendingOpenWound && !dead && zone && zone->kind == kWoundOpen && !zone->healed) {
        pendingOpenWound = zone;
        countdown = deathTime + countdownDelay;
    }
}

void CHeroLifeSystem::CallListeners(const CLifeSlotTable<Listener>& table, CBodyZone* zone, bool restored) {
    for (Listener listener : table.slots)
        if (listener) listener(*this, zone, restored);
}
