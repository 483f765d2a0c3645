/*
 * Reads blows, combos and combo lists from their bank, resolves their ids and measures how far the
 * blows reach. Load keeps ids and numbers, Bind turns ids into pointers and animation events into
 * windows, and ProcessComboList then poses a fighter along the clips to fill the boxes, samples
 * and reach that combos are chosen by. The order matters: sampling reads the markers Bind has set
 * and then shifts them, and Unbind frees the samples so that the next processing measures again.
 * Samples come from one pool and transition entries from one fixed table, both shared by all
 * blows.
 */
#include "game/npc/combat/melee_combo_data.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <new>

#include "engine/anim/clip/anm_animation.h"
#include "engine/anim/clip/anm_transform.h"
#include "engine/platform/contract.h"
#include "engine/platform/memory/pool.h"
#include "engine/platform/xmb/xmb_node.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/characters/animation/tracks/anim_track.h"
#include "game/npc/combat/melee_combo.h"
#include "game/objects/registry/object_banks.h"
#include "game/objects/registry/object_host.h"
#include "game/resources/banks/resource_bank.h"
#include "game/resources/banks/type_table.h"

namespace {

const size_t kBlowTable = size_t(TypeTableIndex("BlowDef"));
const size_t kComboTable = size_t(TypeTableIndex("ComboDef"));
const size_t kComboListTable = size_t(TypeTableIndex("ComboList"));

template <class T>
class CMeleeTable final : public CResourceTypeTable {
  public:
    using CResourceTypeTable::CResourceTypeTable;
    CResource* Create(CResourceBank*, const oxXMBNode&, int32_t) override { return new (std::nothrow) T; }
    void DestroyObject(CResource* object) override { delete object; }
};

template <class T>
std::unique_ptr<CResourceTypeTable> MakeMeleeTable(const char* name) {
    return std::make_unique<CMeleeTable<T>>(name);
}

// ---- Reach samples -------------------------------------------------------------------------------------

constexpr float kSampleScale = 2048.0f;
constexpr float kSampleLimit = 32767.0f / kSampleScale;  // just under 16 m

CDynPoolBase& SamplePool() {
    static CDynPoolBase pool(sizeof(CReachSample));
    static bool ready = [] {
        CAllocatorParams params;
        params.kind = 1;
        return pool.Init("ReachSamples", params);
    }();
    (void)ready;
    return pool;
}

// NaN becomes 0 and anything beyond the limit is clamped, since converting an out-of-range float
// to int16_t is undefined. One step is 1/2048 m, about half a millimetre: 1.5 m is stored as 3072.
int16_t ToSample(float metres) {
    if (!(metres == metres)) return 0;
    if (metres > kSampleLimit) metres = kSampleLimit;
    if (metres < -kSampleLimit) metres = -kSampleLimit;
    return static_cast<int16_t>(metres * kSampleScale);  // toward zero
}

// ---- Transition table ----------------------------------------------------------------------------------

CComboTransitionEntry s_transitions[kComboTransitionCapacity];
// Only counts up, so the capacity is one budget for the whole run, shared by all blows.
int32_t s_transitionsUsed = 0;
bool s_transitionsReady = false;

// ---- Boxes ---------------------------------------------------------------------------------------------

constexpr float kHuge = 3.4e38f;

// Starts inside out, so the first Merge takes over whatever it is given and Empty needs to look at
// one axis only. fmin and fmax pass over a NaN bound and keep the other value.
struct Box {
    Vec4 min = {kHuge, kHuge, kHuge, 1};
    Vec4 max = {-kHuge, -kHuge, -kHuge, 1};
    bool Empty() const { return min.x > max.x; }
    void Merge(const Vec4& lo, const Vec4& hi) {
        min = {std::fmin(min.x, lo.x), std::fmin(min.y, lo.y), std::fmin(min.z, lo.z), 1};
        max = {std::fmax(max.x, hi.x), std::fmax(max.y, hi.y), std::fmax(max.z, hi.z), 1};
    }
    void Merge(const Box& other) {
        if (!other.Empty()) Merge(other.min, other.max);
    }
};

// 5 % of the extent off each side.
Box ShrinkBoxTenPercent(const Box& box) {
    const Vec4 e = Vec4Scale(Vec4Sub(box.max, box.min), 0.05f);
    Box out;
    out.min = {box.min.x + e.x, box.min.y + e.y, box.min.z + e.z, 1};
    out.max = {box.max.x - e.x, box.max.y - e.y, box.max.z - e.z, 1};
    return out;
}

float HorizontalCentreLength(const Vec4& min, const Vec4& max) {
    const float x = (min.x + max.x) * 0.5f, z = (min.z + max.z) * 0.5f;
    return std::sqrt(x * x + z * z);
}

void AppendSample(CReachSample*& list, const Box& box, float time) {
    CReachSample* sample = AllocReachSample();
    if (!sample) return;  // the step still counted for the boxes
    EncodeReachSample(box.min, box.max, time, *sample);
    sample->next = nullptr;
    CReachSample** tail = &list;
    while (*tail)
        tail = &(*tail)->next;
    *tail = sample;
}

// A negative time stands for a missing marker; a shift must not turn it into a real one.
void ShiftIfSet(float& time, float by) {
    if (time >= 0.0f) time += by;
}

// The window and fixed methods move every marker the animation library's time shift moves.
void ShiftMarkers(BlowDef& blow, float d) {
    for (float* time : {&blow.startBlow, &blow.endBlow, &blow.refTime, &blow.startJump, &blow.endJump,
                        &blow.startProject, &blow.endProject, &blow.startNoDodge, &blow.endNoDodge,
                        &blow.startUnbreakable, &blow.endUnbreakable, &blow.canLookat, &blow.canBreak})
        ShiftIfSet(*time, d);
}

// The zones are posed about the fighter's own origin; where the blow's root motion has carried him by then
// moves them with it (w 0: an offset).
Vec4 RootOffset(const IMeleeFighter& fighter, const CAnimRef& animation, float t) {
    Vec4 offset = {0, 0, 0, 0};
    if (!fighter.RootOffsetAt(animation, t, offset)) return {0, 0, 0, 0};
    return {offset.x, offset.y, offset.z, 0};
}

int32_t FindZone(IMeleeFighter& fighter, uint64_t hash) {
    for (int32_t i = 0; i < fighter.HitZoneCount(); ++i)
        if (fighter.HitZoneHash(i) == hash) return i;
    return -1;
}

// Walks the blow's window in steps of 1/30 s: 0.5 to 0.59 is posed at 0.5, 0.533 and 0.567. Each
// time is computed from the step number, so rounding does not build up. Poses use unshifted times,
// while the stored samples and, at the end, the markers get the offset d between the two track
// times; shifting the markers earlier would pose the wrong moments.
void SampleWindow(BlowDef& blow, IMeleeFighter& fighter) {
    float t0 = 0, t1 = 0;
    fighter.TrackTimes(blow.AnimFile, t0, t1);
    const float d = t1 - t0;
    Box volume, previous;
    bool first = true, refTaken = false;
    for (int32_t step = 0;; ++step) {
        const float t = blow.startBlow + float(step) / 30.0f;
        if (!(t <= blow.endBlow)) break;
        Box stepBox;
        const Vec4 root = RootOffset(fighter, blow.AnimFile, t);
        if (fighter.PoseAt(blow.AnimFile, t))
            for (int32_t v = 0; v < blow.volumeCount; ++v) {
                const int32_t zone = FindZone(fighter, blow.volumes[v]);
                Vec4 lo, hi;
                if (zone < 0 || !fighter.ZoneBounds(zone, lo, hi)) continue;
                lo = Vec4Add(lo, root);
                hi = Vec4Add(hi, root);
                volume.Merge(lo, hi);
                stepBox.Merge(lo, hi);
            }
        // A step with no pose or no placed zone leaves previous alone, so the next sample bridges
        // the gap.
        if (stepBox.Empty()) continue;
        const Box shrunk = ShrinkBoxTenPercent(stepBox);
        Box swept = shrunk;
        // Joining the box of the step before covers the path between two poses. previous keeps the
        // single step's box, not the joined one, or the boxes would grow all through the window.
        if (!first) swept.Merge(previous);
        previous = shrunk;
        first = false;
        AppendSample(blow.rootSamples, swept, t + d);
        // The first sample at or after refTime gives the reference box and the reach: with steps
        // at 0.533 and 0.567, a refTime of 0.55 takes the one at 0.567.
        if (!refTaken && !(t < blow.refTime)) {
            refTaken = true;
            blow.refMin = swept.min;
            blow.refMax = swept.max;
            blow.reach = HorizontalCentreLength(swept.min, swept.max);
        }
    }
    blow.volumeMin = volume.min;
    blow.volumeMax = volume.max;
    ShiftMarkers(blow, d);
    // Only a time above 0 is moved; exactly 0 becomes a flag, and a negative one stays as no
    // marker.
    if (blow.endOrient > 0.0f)
        blow.endOrient += d;
    else if (blow.endOrient == 0.0f)
        blow.Flags |= kBlowOrientStopsAtOnce;
    // Set even when nothing could be posed, so the work is not repeated until Unbind clears the
    // flag.
    blow.Flags |= kBlowSampled;
}

// Poses the clip from 0 to t0 every 0.05 s instead of the marked window and takes all the
// fighter's zones, each into zoneSamples and their union into rootSamples, both stamped 0.1 s
// later than the pose. The last step with a box gives the reference box and the reach; nothing is
// shrunk or joined to its neighbour.
void SampleWholeAnimation(BlowDef& blow, IMeleeFighter& fighter) {
    float t0 = 0, t1 = 0;
    fighter.TrackTimes(blow.AnimFile, t0, t1);
    Box volume, last;
    for (int32_t step = 0;; ++step) {
        const float t = float(step) * 0.05f;
        if (t > t0) break;
        Box all;
        const Vec4 root = RootOffset(fighter, blow.AnimFile, t);
        if (fighter.PoseAt(blow.AnimFile, t))
            for (int32_t zone = 0; zone < fighter.HitZoneCount(); ++zone) {
                Vec4 lo, hi;
                if (!fighter.ZoneBounds(zone, lo, hi)) continue;
                lo = Vec4Add(lo, root);
                hi = Vec4Add(hi, root);
                Box one;
                one.Merge(lo, hi);
                AppendSample(blow.zoneSamples, one, t + 0.1f);
                all.Merge(one);
            }
        if (all.Empty()) continue;
        AppendSample(blow.rootSamples, all, t + 0.1f);
        volume.Merge(all);
        last = all;
    }
    blow.volumeMin = volume.min;
    blow.volumeMax = volume.max;
    if (!last.Empty()) {
        blow.refMin = last.min;
        blow.refMax = last.max;
        blow.reach = HorizontalCentreLength(last.min, last.max);
    }
    // Replaces any ref_time marker. The blow, jump and orient markers keep their times here; only
    // those in the list below are moved.
    blow.refTime = t1;
    for (float* time : {&blow.startProject, &blow.endProject, &blow.startNoDodge, &blow.endNoDodge,
                        &blow.startUnbreakable, &blow.endUnbreakable, &blow.canLookat, &blow.canBreak})
        ShiftIfSet(*time, 0.1f);
    blow.Flags |= kBlowSampled;
}

// Needs no pose: the box is 1.2 m wide and runs from 1.5 to 3.2 m ahead, so its centre gives a
// reach of 2.35. It serves as full volume and reference box alike.
void SampleFixedBox(BlowDef& blow, IMeleeFighter& fighter) {
    float t0 = 0, t1 = 0;
    fighter.TrackTimes(blow.AnimFile, t0, t1);
    const float d = t1 - t0;
    Box box;
    box.Merge(Vec4{-0.6f, -3.2f, 1.5f, 1}, Vec4{0.6f, 3.2f, 3.2f, 1});
    blow.volumeMin = blow.refMin = box.min;
    blow.volumeMax = blow.refMax = box.max;
    // Taken before ShiftMarkers, which moves refTime itself; the other way round d would count
    // twice.
    AppendSample(blow.rootSamples, box, blow.refTime + d);
    blow.reach = HorizontalCentreLength(box.min, box.max);
    ShiftMarkers(blow, d);
    blow.endOrient = 0.0f;
    blow.Flags |= kBlowOrientStopsAtOnce | kBlowSampled;
}

// Gives the blow one unbroken run of entries, once: -1 means not yet registered, -2 refused. A run
// that does not fit is refused whole rather than cut. The blows must be bound, as the clips of
// this blow and of its followers are read.
void RegisterTransitions(BlowDef& blow) {
    if (blow.firstTransitionEntry != -1 || blow.transitionCount <= 0) return;
    if (s_transitionsUsed + blow.transitionCount > kComboTransitionCapacity) {
        blow.firstTransitionEntry = -2;  // refused once: the blow plays without overrides
        blow.transitionEntryCount = 0;
        ObjectLog().Error("Blow %s: %d transition entries refused, the table's %d are taken\n", blow.name,
                          blow.transitionCount, s_transitionsUsed);
        return;
    }
    // Has to come before the first write, because the first call clears the table; later calls do
    // nothing.
    InitComboTransitionTable();
    blow.transitionEntryCount = blow.transitionCount;
    blow.firstTransitionEntry = s_transitionsUsed;
    const float length = blow.AnimFile.length;
    for (int32_t i = 0; i < blow.transitionCount; ++i) {
        const CBlowTransition& record = blow.transitions[i];
        CComboTransitionEntry& entry = s_transitions[s_transitionsUsed++];
        const BlowDef* next = record.nextBlow;
        entry.animation = next ? next->AnimFile.animation : nullptr;
        entry.blend = record.transDuration;
        // Times become fractions of a clip: an end at 0.6 s in a clip of 1.2 s is stored as 0.5. A
        // time of 0 leaves the entry's default, and the length tests avoid a division by zero.
        if (record.currEndsAtTime != 0.0f && length > 0.0f) entry.endPhase = record.currEndsAtTime / length;
        if (record.nextStartsAtTime != 0.0f && next && next->AnimFile.length > 0.0f)
            entry.startPhase = record.nextStartsAtTime / next->AnimFile.length;
    }
}

}  // namespace

// ---- Reach samples -------------------------------------------------------------------------------------

void EncodeReachSample(const Vec4& min, const Vec4& max, float time, CReachSample& out) {
    out.min[0] = ToSample(min.x), out.min[1] = ToSample(min.y), out.min[2] = ToSample(min.z);
    out.max[0] = ToSample(max.x), out.max[1] = ToSample(max.y), out.max[2] = ToSample(max.z);
    out.time = time;
}

void DecodeReachSample(const CReachSample& sample, Vec4& min, Vec4& max) {
    min = {sample.min[0] / kSampleScale, sample.min[1] / kSampleScale, sample.min[2] / kSampleScale, 1};
    max = {sample.max[0] / kSampleScale, sample.max[1] / kSampleScale, sample.max[2] / kSampleScale, 1};
}

CReachSample* AllocReachSample() {
    void* block = SamplePool().Alloc();
    return block ? new (block) CReachSample() : nullptr;
}

void FreeReachSample(CReachSample* sample) {
    if (sample) SamplePool().Free(sample);
}

uint32_t ReachSamplesInUse() {
    return SamplePool().GetCount(2);
}

// ---- Transition table ----------------------------------------------------------------------------------

const CComboTransitionEntry* ComboTransitionTable() {
    return s_transitions;
}

int32_t ComboTransitionsUsed() {
    return s_transitionsUsed;
}

// Each player's constructor calls this too; the flag keeps a later call from wiping entries
// already registered.
void InitComboTransitionTable() {
    if (s_transitionsReady) return;
    s_transitionsReady = true;
    for (CComboTransitionEntry& entry : s_transitions)
        entry = CComboTransitionEntry();
}

// ---- BlowDef -------------------------------------------------------------------------------------------

void BlowDef::Load(CResourceBank* owner, const oxXMBNode& node) {
    ReadNameAndHash(owner, node);
    Flags = ReadXmbInt(node, "Flags", 0);
    ValidWithDynamic = ReadXmbInt(node, "ValidWithDynamic", 0);
    Duration = XmbReadFloat(node, "Duration", 0.0f);
    AnimFile.Read(node.GetChildByName("AnimFile"));
    transitionCount = 0;
    transitions = nullptr;
    const oxXMBNode overload = node.GetChildByName("TransitionOverload");
    if (const int32_t n = overload.GetArraySize(); n > 0) {
        // The memory comes from the bank's arena and is not freed by the blow. If there is none,
        // the count stays 0 and the blow loads without its overrides.
        void* block = ObjectBanks().ArenaAlloc(owner, sizeof(CBlowTransition) * size_t(n));
        if (!block) {
            ObjectLog().Error("Blow %s: no room for its %d transition records\n", name, n);
        } else {
            transitions = static_cast<CBlowTransition*>(block);
            for (int32_t i = 0; i < n; ++i) {
                const oxXMBNode item = overload.GetArrayItem(i);
                CBlowTransition* record = new (transitions + i) CBlowTransition();
                record->nextBlowId = ReadPropertyU64(item, "NextBlow");
                record->currEndsAtTime = XmbReadFloat(item, "CurrEndsAtTime", 0.0f);
                // A record that names no blend time gives 0.2 s, whereas a pair of blows with no
                // record at all blends over 0 s.
                record->transDuration = XmbReadFloat(item, "TransDuration", 0.2f);
                record->nextStartsAtTime = XmbReadFloat(item, "NextStartsAtTime", 0.0f);
            }
            transitionCount = n;
        }
    }
    AlwaysDangerous = ReadPropertyBool(node, "AlwaysDangerous", 0) != 0;
    // damageRead keeps the values as read; Bind copies them to Damage again, undoing anything
    // changed there in between.
    damageRead = CDamageDesc();
    damageRead.Read(node.GetChildByName("Damage"));
    Damage = damageRead;
    volumeCount = 0;
    volumes = nullptr;
    const oxXMBNode validity = node.GetChildByName("VolumeValidity");
    if (const int32_t n = validity.GetArraySize(); n > 0) {
        auto* hashes = static_cast<uint64_t*>(ObjectBanks().ArenaAlloc(owner, sizeof(uint64_t) * size_t(n)));
        if (!hashes) {
            ObjectLog().Error("Blow %s: no room for its %d volumes\n", name, n);
        } else {
            for (int32_t i = 0; i < n; ++i)
                hashes[i] = ReadPropertyU64(validity.GetArrayItem(i), "Volume");
            volumes = hashes;
            volumeCount = n;
        }
    }
    reach = refTime = endOrient = -1.0f;
    startJump = endJump = startProject = endProject = -1.0f;
    startNoDodge = endNoDodge = startUnbreakable = endUnbreakable = -1.0f;
    canLookat = canBreak = startBlow = endBlow = -1.0f;
    rootSamples = zoneSamples = nullptr;
    transitionEntryCount = 0;
    firstTransitionEntry = -1;
}

// Forgets the arena arrays without freeing them. The samples come from the pool and are not
// touched here, so Unbind has to run first; it also needs transitionCount to reach the records.
void BlowDef::Clear() {
    volumes = nullptr;
    volumeCount = 0;
    transitions = nullptr;
    transitionCount = 0;
}

void BlowDef::Bind() {
    Damage = damageRead;
    for (int32_t i = 0; i < transitionCount; ++i) {
        CBlowTransition& record = transitions[i];
        record.nextBlow =
            record.nextBlowId
                ? static_cast<BlowDef*>(CResourceBank::FindTypeObject(bank, kBlowTable, record.nextBlowId))
                : nullptr;
    }
    AnimFile.Load(bank);
    const float length = AnimFile.animation ? AnimFile.length : 0.0f;
    CBlowMarkerEvent events[64];
    int32_t count = 0;
    if (const auto* track = static_cast<const CEventRecord*>(AnimFile.track)) {
        uint32_t cursor = 0;
        const char* text = nullptr;
        float time = 0;
        bool more = false;
        while (ReadNextAnimMessageEvent(track, cursor, &text, &time)) {
            if (!text) continue;
            // Tested only when another event with text turns up, so exactly 64 raise no error.
            if (count == 64) {
                more = true;
                break;
            }
            events[count++] = {text, time};
        }
        if (more)
            ObjectLog().Error(
                "Blow %s: its animation has more than 64 events; the first 64 set its windows\n", name);
    }
    LinkMarkers(length, events, count);
    // A clip that plays for no time (a clip of once length read as a loop, without AnmFlags bit 0) ends the
    // blow in the frame it starts: its window never opens.
    if (AnimFile.animation && !(length > 0.0f))
        ObjectLog().Error("Blow %s: its animation plays for 0 s (AnmFlags %u): the blow ends as it starts\n",
                          name, AnimFile.anmFlags);
}

// Rebuilds the windows from the events, starting from -1, so a second Bind does not build on
// markers that sampling has shifted. A Duration of 0 takes the clip's length.
void BlowDef::LinkMarkers(float length, const CBlowMarkerEvent* events, int32_t eventCount) {
    const float l = length;
    if (Duration == 0.0f) Duration = l;
    reach = refTime = endOrient = -1.0f;
    startJump = endJump = startProject = endProject = -1.0f;
    startNoDodge = endNoDodge = startUnbreakable = endUnbreakable = -1.0f;
    canLookat = canBreak = startBlow = endBlow = -1.0f;
    Flags &= ~kBlowNoWindow;
    const struct {
        const char* name;
        float* field;
    } markers[] = {
        {"start_blow", &startBlow},
        {"end_blow", &endBlow},
        {"ref_time", &refTime},
        {"end_orient", &endOrient},
        {"start_jump", &startJump},
        {"end_jump", &endJump},
        {"start_project", &startProject},
        {"end_project", &endProject},
        {"start_no_dodge", &startNoDodge},
        {"end_no_dodge", &endNoDodge},
        {"start_unbreakable", &startUnbreakable},
        {"end_unbreakable", &endUnbreakable},
        {"can_lookat", &canLookat},
        {"can_break", &canBreak},
    };
    // Names must match exactly; others are passed over, and when a name occurs twice the later
    // event wins.
    for (int32_t i = 0; i < eventCount; ++i)
        for (const auto& marker : markers)
            if (events[i].name && std::strcmp(events[i].name, marker.name) == 0)
                *marker.field = events[i].time;

    // A blow set to last longer than its clip loses its window: Duration 2 with a clip of 1.2 s
    // drops even a start_blow at 0.4.
    if (Duration > l && (startBlow >= 0.0f || endBlow >= 0.0f || refTime >= 0.0f)) {
        startBlow = endBlow = refTime = -1.0f;
        Flags |= kBlowNoWindow;
    }
    if (startBlow < 0.0f && endBlow < 0.0f) {
        if (refTime >= 0.0f) refTime = 0.0f;
        Flags |= kBlowNoWindow;
    } else {
        // One missing end is filled from the clip: start_blow alone at 0.4 in 1.2 s gives 0.4 to
        // 1.2, and end_blow alone gives a window from 0. Markers in the wrong order are swapped.
        if (startBlow < 0.0f)
            startBlow = 0.0f;
        else if (endBlow < 0.0f)
            endBlow = l;
        if (startBlow > endBlow) std::swap(startBlow, endBlow);
        // The reference time is held inside the window; without a marker it is the middle, so 0.4
        // to 0.8 gives 0.6.
        if (refTime >= 0.0f) {
            if (refTime < startBlow) refTime = startBlow;
            if (refTime > endBlow) refTime = endBlow;
        } else {
            refTime = (startBlow + endBlow) * 0.5f;
        }
    }
    if (startJump < 0.0f && endJump < 0.0f) {
        Flags &= ~kBlowHasJump;
    } else {
        Flags |= kBlowHasJump;
        if (startJump < 0.0f)
            startJump = 0.0f;
        else if (endJump < 0.0f)
            endJump = l;
        if (startJump > endJump) std::swap(startJump, endJump);
    }
    // These windows are open from the blow's start when their start is missing: it stays -1.
    const struct {
        float* start;
        float* end;
        uint32_t bit;
    } open[] = {{&startProject, &endProject, kBlowHasProjection},
                {&startNoDodge, &endNoDodge, kBlowHasNoDodge},
                {&startUnbreakable, &endUnbreakable, kBlowHasUnbreakable}};
    for (const auto& w : open) {
        if (*w.start < 0.0f && *w.end < 0.0f) {
            Flags &= ~w.bit;
            continue;
        }
        Flags |= w.bit;
        if (*w.start >= 0.0f && *w.end < 0.0f) *w.end = l;
        if (*w.start > *w.end) std::swap(*w.start, *w.end);
    }
    // Has to follow the tests above, which raise the flag. The whole clip becomes the window, so
    // ChooseCombo and SampleWindow no longer pass the blow over; a clip of 1.2 s gets refTime 0.6.
    if (AlwaysDangerous && (Flags & kBlowNoWindow)) {
        Flags &= ~kBlowNoWindow;
        startBlow = 0.0f;
        endBlow = l;
        refTime = l * 0.5f;
    }
}

void BlowDef::FreeSamples() {
    for (CReachSample** list : {&rootSamples, &zoneSamples})
        while (*list) {
            CReachSample* next = (*list)->next;
            FreeReachSample(*list);
            *list = next;
        }
}

// The sampled flag goes with the samples: Bind sets unshifted markers, and only a new sampling
// shifts them and refills the lists.
void BlowDef::Unbind() {
    FreeSamples();
    Flags &= ~kBlowSampled;
    AnimFile.Release();
    for (int32_t i = 0; i < transitionCount; ++i)
        transitions[i].nextBlow = nullptr;
}

// With a Duration of 1.2, a record ending at 0.8 gives 0.8; no record, or one with 0, gives 1.2.
float BlowDef::EndTimeToward(const BlowDef* next) const {
    const CBlowTransition* record = TransitionToward(next);
    return record && record->currEndsAtTime > 0.0f ? record->currEndsAtTime : Duration;
}

// Steps back from the frame by the reach along its flattened forward axis: a frame at z 5 facing
// +z with reach 2 gives z 3, at the same height. An unmeasured reach of -1 counts as 0, and a
// frame looking straight up or down gives its own position.
void BlowDef::GetPositioningPoint(const Mat44& frame, Vec4& out) const {
    const float back = reach > 0.0f ? reach : 0.0f;
    Vec4 ahead = frame.r[2];
    ahead.y = 0.0f;
    const float length = std::sqrt(ahead.x * ahead.x + ahead.z * ahead.z);
    const Vec4 at = frame.r[3];
    if (length <= 1e-6f) {
        out = {at.x, at.y, at.z, 1};
        return;
    }
    out = {at.x - ahead.x / length * back, at.y, at.z - ahead.z / length * back, 1};
}

const CBlowTransition* BlowDef::TransitionToward(const BlowDef* next) const {
    // Records whose blow was not resolved hold null, so a null argument would otherwise match one
    // of them.
    if (!next) return nullptr;
    for (int32_t i = 0; i < transitionCount; ++i)
        if (transitions[i].nextBlow == next) return &transitions[i];
    return nullptr;
}

// ---- ComboDef and ComboList ----------------------------------------------------------------------------

void ComboDef::Load(CResourceBank* owner, const oxXMBNode& node) {
    ReadNameAndHash(owner, node);
    ReadResourceIdArray(BlowList, owner, node.GetChildByName("BlowList"));
}

void ComboDef::Bind() {
    BindIdArray(BlowList,
                [this](uint64_t id) { return CResourceBank::FindTypeObject(bank, kBlowTable, id); });
}

void ComboDef::Unbind() {
    // The ids stay, so a later Bind can look the blows up again; a pointer kept here could outlive
    // its blow.
    for (int32_t i = 0; i < BlowList.count; ++i)
        BlowList.items[i].object = nullptr;
}

// Adds up the blows that open no window, each ended at its transition toward the next: a first
// blow ending at 0.8 before one with startBlow 0.3 gives 1.1. Empty slots add nothing, and -1
// means no blow has a window.
float ComboDef::TimeToFirstBlowWindow() const {
    float sum = 0.0f;
    for (int32_t i = 0; i < BlowList.count; ++i) {
        const BlowDef* blow = Blow(i);
        if (!blow) continue;
        if (blow->startBlow >= 0.0f) return sum + blow->startBlow;
        const BlowDef* next = Blow(i + 1);
        sum += next ? blow->EndTimeToward(next) : blow->Duration;
    }
    return -1.0f;
}

void ComboList::Load(CResourceBank* owner, const oxXMBNode& node) {
    ReadNameAndHash(owner, node);
    ReadResourceIdArray(Combos, owner, node.GetChildByName("ComboList"));
}

void ComboList::Bind() {
    BindIdArray(Combos, [this](uint64_t id) { return CResourceBank::FindTypeObject(bank, kComboTable, id); });
}

void ComboList::Unbind() {
    for (int32_t i = 0; i < Combos.count; ++i)
        Combos.items[i].object = nullptr;
}

// ---- Processing ----------------------------------------------------------------------------------------

CComboListSampling ProcessComboList(ComboList* list, CMeleeCombo& player) {
    ZORVA_ASSERT_MAIN_THREAD();
    CComboListSampling result;
    IMeleeFighter* fighter = player.Fighter();
    if (!list || !fighter || !fighter->CanSampleBlows()) return result;
    static const char kOwnerKey[] = "Fonction ProcessComboList";
    // Pushing makes the player drop any running combo, and the pop at the end stops it again. The
    // key is matched by address, hence one static array for both calls.
    player.PushComboList(list, kOwnerKey);
    result.combos = list->ComboCount();
    for (int32_t c = 0; c < list->ComboCount(); ++c)
        if (const ComboDef* combo = list->Combo(c))
            for (int32_t b = 0; b < combo->BlowCount(); ++b)
                if (BlowDef* blow = combo->Blow(b)) RegisterTransitions(*blow);
    for (int32_t c = 0; c < list->ComboCount(); ++c) {
        const ComboDef* combo = list->Combo(c);
        if (!combo) continue;
        for (int32_t b = 0; b < combo->BlowCount(); ++b) {
            BlowDef* blow = combo->Blow(b);
            if (!blow) continue;
            // A blow shared between combos or lists is measured once, with the first fighter that
            // comes along, and keeps those boxes until Unbind. Whole animation goes before fixed
            // reach, and a blow with neither flag and no window stays unmeasured.
            if (!(blow->Flags & kBlowSampled)) {
                if (blow->Flags & kBlowWholeAnimation)
                    SampleWholeAnimation(*blow, *fighter);
                else if (blow->Flags & kBlowFixedReach)
                    SampleFixedBox(*blow, *fighter);
                else if (!(blow->Flags & kBlowNoWindow))
                    SampleWindow(*blow, *fighter);
                if (blow->Flags & kBlowSampled) ++result.blowsSampled;
            }
            // Outside the flag test, so blows measured by an earlier call count toward the largest
            // reach too.
            if (blow->reach > result.largestReach) result.largestReach = blow->reach;
        }
    }
    player.PopComboList(kOwnerKey);
    return result;
}

ComboDef* FindComboByName(const ComboList* list, const char* name) {
    if (!list || !name) return nullptr;
    for (int32_t i = 0; i < list->ComboCount(); ++i)
        if (ComboDef* combo = list->Combo(i); combo && std::strcmp(combo->name, name) == 0) return combo;
    return nullptr;
}

BlowDef* FindBlowByName(const ComboDef* combo, const char* name) {
    if (!combo || !name) return nullptr;
    for (int32_t i = 0; i < combo->BlowCount(); ++i)
        if (BlowDef* blow = combo->Blow(i); blow && std::strcmp(blow->name, name) == 0) return blow;
    return nullptr;
}

ComboList* FindComboList(const CResourceBank* bank, uint64_t id) {
    return static_cast<ComboList*>(CResourceBank::FindTypeObject(bank, kComboListTable, id));
}

void InstallMeleeComboBankTypes() {
    RegisterTypeTableMaker("BlowDef", MakeMeleeTable<BlowDef>);
    RegisterTypeTableMaker("ComboDef", MakeMeleeTable<ComboDef>);
    RegisterTypeTableMaker("ComboList", MakeMeleeTable<ComboList>);
}

void RemoveMeleeComboBankTypes() {
    RegisterTypeTableMaker("BlowDef", nullptr);
    RegisterTypeTableMaker("ComboDef", nullptr);
    RegisterTypeTableMaker("ComboList", nullptr);
}

// Walks the clip's channels, each found from the one before, up to the first root channel. A t
// past the end is held at the once length. length is written as soon as there is a clip, even when
// the answer is false for lack of a root channel.
bool BlowRootPositionAt(const void* animation, float t, Vec4& out, float& length) {
    if (!animation) return false;
    const oxAnmAnimation clip{static_cast<const uint8_t*>(animation)};
    length = clip.OnceLength();
    const uint8_t* data = clip.FirstChannel();
    for (uint32_t i = 0, n = clip.ChannelCount(); i < n; ++i) {
        const oxAnmChannel channel{data};
        if (channel.Type() == kAnmChannelRoot) {
            oxAnmTransform at;
            oxAnmEvaluateChannel(channel.data, at, t < length ? t : length);
            out = {at.translation.x, at.translation.y, at.translation.z, 1};
            return true;
        }
        data = channel.Next();
    }
    return false;
}
