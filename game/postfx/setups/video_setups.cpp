/*
 * Loads video setups, each holding at most one entry per effect type, and decides each frame which
 * entry drives each type. The manager stacks the default setup, the numbered layers and the
 * camera's setup. In DrivePass it picks a candidate entry per type, starts a transition where the
 * candidate differs from the current entry, advances the clocks, then blends and drives. Those
 * steps share the candidates and transitions arrays, so their order matters. The blended numbers
 * go into a record the manager owns, so a setup's own records are not overwritten by a blend.
 */
#include "game/postfx/setups/video_setups.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/platform/contract.h"
#include "engine/platform/oxlib.h"
#include "engine/platform/xmb/xmb_node.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/objects/registry/object_host.h"
#include "game/resources/banks/type_table.h"

CVideoSetupManager g_VideoSetupManager;
// The bottom of the stack, or null for none. ResolveCandidates applies it first and with a blend
// of 0, so a layer above it can replace both its entries and its blend times.
CVideoSetup* g_pDefaultVideoSetup = nullptr;

namespace {

// Serves two comparisons: times in seconds that count as equal, and a blend that counts as the -1
// mark.
constexpr float kEpsilon = 1e-5f;
// Exclusive bound: 59999 is read and 60000 is refused.
constexpr int32_t kMaxEntryIndex = 60000;

// An underscore counts as well as a dot or bracket, so a path may be written "EffectType_then" as
// well as "EffectType.then".
bool IsSeparator(char c, bool endToo) {
    return c == '.' || c == '[' || c == '_' || (endToo && c == '\0');
}

// The word at the cursor followed by a separator (or the end when allowed); the cursor moves past both.
bool ReadWord(const char*& cursor, const char* word, bool endToo) {
    const size_t n = std::strlen(word);
    // The character after the word must be a separator, so "FxEntriesX" does not pass for
    // "FxEntries". It is read once all n characters have matched, so the read stays within the
    // string.
    if (std::strncmp(cursor, word, n) != 0 || !IsSeparator(cursor[n], endToo)) return false;
    cursor += n;
    // At the end of the string the cursor stays on the terminator instead of stepping past it.
    if (*cursor) ++cursor;
    return true;
}

// "[n]" or "_n_" at the cursor, n from 0 to 59999; the cursor moves past the next ".".
bool ReadIndex(const char*& cursor, int32_t& index) {
    const char open = *cursor;
    if (open != '[' && open != '_') return false;
    const char close = open == '[' ? ']' : '_';
    const char* p = cursor + 1;
    if (*p < '0' || *p > '9') return false;
    long n = 0;
    // The test on n stops the loop as soon as the bound is reached, so a long run of digits cannot
    // overflow. For "600001" it stops at 60000 with a digit still unread, and the closing test
    // refuses it.
    while (*p >= '0' && *p <= '9' && n < kMaxEntryIndex)
        n = n * 10 + (*p++ - '0');
    if (*p != close || n >= kMaxEntryIndex) return false;
    // Whatever stands between the closing mark and the next dot is skipped. With no dot there is
    // no field to go on to, and both cursor and index are left as they were.
    const char* dot = std::strchr(p, '.');
    if (!dot) return false;
    cursor = dot + 1;
    index = static_cast<int32_t>(n);
    return true;
}

// The largest magnitude a video setup's real value may have: thresholds, distances and spreads of a level
// stay far below it, and a value beyond it (or not a number) would drive the passes with no picture.
constexpr float kMaxSetupValue = 1e6f;

// The first real value of the record (searched through its sub-records) that no effect can use: its name
// and value; null when all are usable.
const char* UnusableValue(const oxXMBNode& record, float& value, int depth = 0) {
    const int32_t count = record.GetChildCount();
    // The depth test lets the record and three levels of sub-records be searched, which also
    // bounds the recursion. Arrays are passed over.
    for (int32_t i = 0; i < count && depth < 4; ++i) {
        const oxXMBNode child = record.GetChild(i);
        if (child.IsArray()) continue;
        // Reals stored in double precision are read through the same float conversion.
        if (child.GetType() == kXmbFloat || child.GetType() == kXmbDouble) {
            const float v = child.GetFloat();
            // Written as a negated "<=" because each comparison with a NaN is false: a NaN is
            // caught here, where a plain ">" would let it through.
            if (!(std::fabs(v) <= kMaxSetupValue)) {
                value = v;
                return child.GetName();
            }
        } else if (child.GetChildCount() > 0) {
            if (const char* name = UnusableValue(child, value, depth + 1)) return name;
        }
    }
    return nullptr;
}

// The passes a count drives (blur passes, kernel taps, star branches): each count is a loop of the render
// thread's frame, and no level draws more than a few; a damaged count in the millions would hold every
// frame.
constexpr int32_t kMaxSetupCount = 64;
constexpr const char* kCountKeys[] = {"NbPass", "KernelSize", "BranchCount"};

// The first count of the record beyond kMaxSetupCount: its name and value; null when all are usable.
const char* UnusableCount(const oxXMBNode& record, int32_t& value) {
    for (const char* key : kCountKeys) {
        // Read as the records read it.
        const int32_t v = XmbReadInt(record, key, 0);
        if (v > kMaxSetupCount) {
            value = v;
            return key;
        }
    }
    return nullptr;
}

// Gives the log a word for a type that loses its entry, so a null entry is allowed.
const char* SetupName(const CFxEntry* entry) {
    return entry ? entry->setupName : "nothing";
}

}  // namespace

// ---- Video setup ---------------------------------------------------------------------------------------

CVideoSetup::~CVideoSetup() {
    DestroyEntries();
}

// Each list item carries its effect type as the first element of "if" and its parameters under
// "then". A bad item is logged and skipped and the others still load. When two items name the same
// type, the later one replaces the earlier.
void CVideoSetup::Load(CResourceBank* owner, const oxXMBNode& node) {
    ReadNameAndHash(owner, node);
    edited = 0;
    const oxXMBNode list = node.GetChildByName("FxEntries");
    const int32_t count = list.IsArray() ? list.GetArraySize() : 0;
    for (int32_t i = 0; i < count; ++i) {
        const oxXMBNode effect = list.GetArrayItem(i).GetChildByName("EffectType");
        const oxXMBNode condition = effect.GetChildByName("if");
        int32_t code = kNoVideoEffectType;
        if (condition.IsArray() && condition.GetArraySize() > 0) code = condition.GetArrayItem(0).GetInt32();
        if (code < 0 || code >= kVideoEffectTypes) {
            g_VideoSetupManager.Log().Error(
                "Video setup %s: entry %d has effect type %d, which names no effect: it is left out\n", name,
                i, code);
            continue;
        }
        float value = 0.0f;
        if (const char* key = UnusableValue(effect.GetChildByName("then"), value)) {
            g_VideoSetupManager.Log().Error(
                "Video setup %s: entry %d (%s) has %s %g, not finite or beyond %g: the entry is left "
                "out\n",
                name, i, VideoEffectTypeName(code), key, double(value), double(kMaxSetupValue));
            continue;
        }
        int32_t count = 0;
        if (const char* key = UnusableCount(effect.GetChildByName("then"), count)) {
            g_VideoSetupManager.Log().Error(
                "Video setup %s: entry %d (%s) has %s %d, beyond %d: the entry is left out\n", name, i,
                VideoEffectTypeName(code), key, count, kMaxSetupCount);
            continue;
        }
        std::unique_ptr<CFxEntry> entry = CFxEntryFactory(code);
        // A type inside the range for which the factory makes nothing is passed over without a
        // message.
        if (!entry) continue;
        // A replaced entry gives its instances back before it goes, so reloading never fills the table.
        if (entries[code]) {
            entries[code]->Unload();
            entries[code].reset();
        }
        entry->setupName = name;
        entry->Load(owner, effect.GetChildByName("then"));
        entries[code] = std::move(entry);
        // The position in the data's list, counted with the items left out, so paths keep matching
        // the data: if item 1 is refused, item 2 is still reached as "FxEntries[2]".
        entryIndices[code] = i;
    }
}

// Unload comes before the reset, so an entry hands back what it holds while it still exists. Empty
// types are skipped, so a second call does nothing.
void CVideoSetup::DestroyEntries() {
    for (int32_t type = kVideoEffectTypes - 1; type >= 0; --type) {
        if (!entries[type]) continue;
        entries[type]->Unload();
        entries[type].reset();
    }
}

void CVideoSetup::Resolve() {
    edited = 0;
    for (int32_t type = 0; type < kVideoEffectTypes; ++type) {
        CFxEntry* entry = entries[type].get();
        if (!entry) continue;
        // Must come before the MissingReference test below, which reports what this step could not
        // find.
        entry->Resolve(bank);
        // An id no bank holds leaves its effect without what it names (no target, an identity curve).
        uint64_t id = 0;
        if (const char* key = entry->live->MissingReference(id))
            g_VideoSetupManager.Log().Error(
                "Video setup %s: entry %d (%s) has %s 0x%016llX, which no bank holds: the effect goes on "
                "without it\n",
                name, entryIndices[type], VideoEffectTypeName(type), key,
                static_cast<unsigned long long>(id));
    }
}

// Keeps the entry objects, unlike DestroyEntries, and drops their parameters. With the indices at
// -1, SetFieldByPath matches no entry, since ReadIndex yields nothing below 0.
void CVideoSetup::Release() {
    for (int32_t type = kVideoEffectTypes - 1; type >= 0; --type) {
        if (entries[type]) {
            entries[type]->Disable();
            entries[type]->ReleaseParams();
        }
        entryIndices[type] = -1;
    }
}

void CVideoSetup::Revert() {
    editLock = 0;
    ResetParams();
}

// Follows a path such as "FxEntries[2].EffectType.then.Alpha": the index picks the entry loaded
// from item 2, and "Alpha" is handed to that entry. A locked setup, a null name or a path of
// another shape gives false.
bool CVideoSetup::SetFieldByPath(CFxParamValue& request) {
    if (editLock || !request.name) return false;
    const char* saved = request.saved;
    // The full path is parked in `saved` while `name` is cut down to its tail for the entry. Both
    // fields are put back at the end whether or not the path matched, so the caller gets its
    // request back with the same pointers.
    request.saved = request.name;
    const char* cursor = request.name;
    int32_t index = -1;
    bool result = false;
    if (ReadWord(cursor, "FxEntries", false)) {
        // The separator after "FxEntries" may itself open the index ("[2]", "_2_").
        if (cursor[-1] == '[' || cursor[-1] == '_') --cursor;
        if (ReadIndex(cursor, index) && ReadWord(cursor, "EffectType", true) &&
            ReadWord(cursor, "then", true)) {
            for (int32_t type = 0; type < kVideoEffectTypes; ++type) {
                if (!entries[type] || entryIndices[type] != index) continue;
                request.name = cursor;
                result = entries[type]->SetParamByName(request);
                // From here ResetParams leaves this setup alone, which keeps the edit from being
                // undone by the next ResetPass. Load and Resolve clear the mark.
                edited = 1;
                break;
            }
        }
    }
    request.name = request.saved;
    request.saved = saved;
    return result;
}

// Puts the entries' parameters back, unless a field was edited by path.
void CVideoSetup::ResetParams() {
    if (edited) return;
    for (auto& entry : entries)
        if (entry) entry->RestoreParams();
}

// ---- Manager -------------------------------------------------------------------------------------------

CVideoSetupManager::CVideoSetupManager() : CManagerInterface(kManagerId, "g_VideoSetupManager", false) {}

CVideoSetupManager::~CVideoSetupManager() {
    for (SVideoSetupLayer* stack : {previousLayers, layers})
        for (int32_t i = 0; i < kLayers; ++i)
            stack[i].setup.Reset();
    previousCameraSetup.setup.Reset();
    cameraSetup.setup.Reset();
    for (int32_t k = 0; k < kVideoEffectTypes; ++k) {
        candidates[k].entry.Reset();
        transitions[k].previous.Reset();
        transitions[k].current.Reset();
    }
}

oxLogChannel& CVideoSetupManager::Log() const {
    return log ? *log : ObjectLog();
}

// Makes one entry per type that belongs to the manager and to no setup. DriveType blends into its
// `stored` record and, after an interrupted transition, starts from its `live` record. Without it
// a type is not driven.
void CVideoSetupManager::CreateTypeEntries() {
    for (int32_t k = 0; k < kVideoEffectTypes; ++k) {
        transitions[k].own = CFxEntryFactory(k);
        if (transitions[k].own) transitions[k].own->setupName = "the blend";
    }
}

void CVideoSetupManager::DestroyTypeEntries() {
    for (SFxTypeTransition& transition : transitions)
        transition.own.reset();
}

void CVideoSetupManager::Start() {
    ZORVA_ASSERT_MAIN_THREAD();
    drive = 1;
    hardCut = 0;
    cameraSetup.setup.Reset();
    cameraSetup.blend = 0.0f;
    ResetLayers();
    // Taken after the layers are emptied, so the next pass does not see the old setups as ones
    // that have just left. Transitions are not touched here: the next DrivePass moves them to
    // whatever the stack then holds.
    SnapshotLayers();
}

void CVideoSetupManager::ResetLayers() {
    for (SVideoSetupLayer& layer : layers) {
        layer.setup.Reset();
        // -1 means that the layer asks for no blend time of its own; 0 would ask for an immediate
        // change.
        layer.blend = -1.0f;
        layer.tag = 0;
    }
    // The pause layer was emptied with the others, so the flag must follow. If the game is still
    // paused, the next UpdatePauseLayer fills the layer again.
    pauseLayerHeld_ = false;
}

// Remembers the stack as the pass just used it. ApplyLayer compares it with the next one to learn
// which types a removed setup had, and so which types its fade-out time concerns.
void CVideoSetupManager::SnapshotLayers() {
    for (int32_t i = 0; i < kLayers; ++i) {
        CVideoSetup* setup = layers[i].Setup();
        if (setup)
            previousLayers[i].setup.Set(setup->bank, setup);
        else
            previousLayers[i].setup.Reset();
        previousLayers[i].blend = layers[i].blend;
        previousLayers[i].tag = layers[i].tag;
    }
    CVideoSetup* camera = CameraSetup();
    if (camera)
        previousCameraSetup.setup.Set(camera->bank, camera);
    else
        previousCameraSetup.setup.Reset();
    previousCameraSetup.blend = cameraSetup.blend;
}

// `layer` indexes the array directly, so it must lie from 0 to kLayers - 1. A null setup empties
// the layer, and `blend` is then the fade-out time in seconds. The change shows at the next
// DrivePass, which uses the blend once.
void CVideoSetupManager::SetActiveSetup(int32_t layer, CVideoSetup* setup, uintptr_t tag, float blend) {
    SVideoSetupLayer& slot = layers[layer];
    if (setup)
        slot.setup.Set(setup->bank, setup);
    else
        slot.setup.Reset();
    slot.blend = blend;
    slot.tag = tag;
    if (setup) setup->ResetParams();
}

void CVideoSetupManager::SetCameraSetup(CVideoSetup* setup, float blend) {
    if (setup)
        cameraSetup.setup.Set(setup->bank, setup);
    else
        cameraSetup.setup.Reset();
    cameraSetup.blend = blend;
}

// Restores the parameters of each setup in the stack, except edited ones. While any of the low
// four bits of the pause word is set nothing is restored, so the values stay as they are.
void CVideoSetupManager::ResetPass() {
    if (pauseWord && (pauseWord() & 0xF)) return;
    if (g_pDefaultVideoSetup) g_pDefaultVideoSetup->ResetParams();
    if (CVideoSetup* camera = CameraSetup()) camera->ResetParams();
    for (const SVideoSetupLayer& layer : layers)
        if (CVideoSetup* setup = layer.Setup()) setup->ResetParams();
}

void CVideoSetupManager::UpdatePauseLayer() {
    ZORVA_ASSERT_MAIN_THREAD();
    if (!pauseWord) return;
    const bool paused = (pauseWord() & 0x3) != 0;
    // The flag makes this act on the change and not on each paused frame. If no setup is supplied
    // it stays false, and the next pass asks again.
    if (paused && !pauseLayerHeld_) {
        CVideoSetup* setup = pauseSetup ? pauseSetup() : nullptr;
        if (setup) {
            SetActiveSetup(kPauseLayer, setup, 0, 0.0f);
            pauseLayerHeld_ = true;
        }
    } else if (!paused && pauseLayerHeld_) {
        // Emptying the layer with a fade time lets the types the pause setup held return gradually
        // to what lies below. Without a pauseFadeOut callback they return at once.
        SetActiveSetup(kPauseLayer, nullptr, 0, pauseFadeOut ? pauseFadeOut() : 0.0f);
        pauseLayerHeld_ = false;
    }
}

// Runs once per frame. Candidates must be resolved before transitions are updated, and transitions
// advanced before any type is driven, since DriveType divides by a duration that
// AdvanceTransitions has checked.
void CVideoSetupManager::DrivePass() {
    UpdatePauseLayer();
    g_CurrentBloomOutput = nullptr;
    g_CurrentToneMapper = nullptr;
    ResolveCandidates();
    UpdateTransitions();
    // A requested blend time counts for one pass. The candidates have already copied it, so it is
    // reset here; otherwise a later, unrelated change would inherit it.
    cameraSetup.blend = -1.0f;
    for (SVideoSetupLayer& layer : layers)
        layer.blend = -1.0f;
    // A transition started in this pass already moves by this frame's time, so a blend of 0
    // completes without waiting a frame. With no frameTime callback, longer blends stand still.
    AdvanceTransitions(frameTime ? frameTime() : 0.0f);
    ++drivePasses;
    drivenMask = 0;
    // Turned off, no type is driven, but the transitions above have still moved on, so driving
    // resumes at the state the stack has reached by then.
    if (!drive) return;
    for (int32_t type : kDriveOrder)
        DriveType(type);
}

void CVideoSetupManager::ResolveCandidates() {
    for (SFxTypeCandidate& candidate : candidates) {
        candidate.entry.Reset();
        candidate.blend = 0.0f;
    }
    // Each counted pass sets the layers' blend times to 0, so a type that a layer switches changes
    // at once.
    if (hardCut) {
        for (SVideoSetupLayer& layer : layers)
            layer.blend = 0.0f;
        --hardCut;
    }
    if (g_pDefaultVideoSetup) ApplyLayer(g_pDefaultVideoSetup, g_pDefaultVideoSetup, 0.0f);
    // Later calls override earlier ones, so a higher layer wins. The camera's setup goes in just
    // before kCameraLayer: it beats the layers below that one and yields to that one and those
    // above.
    for (int32_t i = 0; i < kLayers; ++i) {
        if (i == kCameraLayer) ApplyLayer(previousCameraSetup.Setup(), CameraSetup(), cameraSetup.blend);
        ApplyLayer(previousLayers[i].Setup(), layers[i].Setup(), layers[i].blend);
    }
    SnapshotLayers();
}

// Lays one level of the stack over the candidates found so far. A type the setup has no entry for
// keeps the candidate from below. An entry that is inactive or masked clears it, so a setup can
// switch an effect off for everything under it.
void CVideoSetupManager::ApplyLayer(CVideoSetup* previous, CVideoSetup* current, float blend) {
    if (!previous && !current) return;
    // A blend of -1 leaves the time chosen lower down. A present setup sets its time on all types;
    // a removed one only on those it had. If a layer holding fog alone is emptied with a blend of
    // 2, fog returns to the lower candidate over 2 seconds and the other types keep their times.
    if (std::fabs(blend + 1.0f) >= kEpsilon)
        for (int32_t k = 0; k < kVideoEffectTypes; ++k)
            if (current || !previous || previous->Entry(k)) candidates[k].blend = blend;
    if (!current) return;
    for (int32_t k = 0; k < kVideoEffectTypes; ++k) {
        CFxEntry* entry = current->Entry(k);
        if (!entry) continue;
        if (entry->live->Active() && typeMask[k] == 1)
            candidates[k].entry.Set(entry->owner, entry);
        else
            candidates[k].entry.Reset();
    }
}

void CVideoSetupManager::LogTypeChange(int32_t type, const CFxEntry* entry, float blend) {
    Log().Message("Video setups: %s now from %s (blend %.2f s)\n", VideoEffectTypeName(type),
                  SetupName(entry), double(blend));
}

void CVideoSetupManager::UpdateTransitions() {
    ZORVA_ASSERT_MAIN_THREAD();
    for (int32_t k = 0; k < kVideoEffectTypes; ++k) {
        SFxTypeTransition& transition = transitions[k];
        CFxEntry* candidate = candidates[k].Entry();
        // Entries are compared by identity, so setting the same setup again starts nothing, and a
        // new blend time does not alter a transition already under way.
        if (candidate == transition.Current()) continue;
        // A switch during a running transition starts from the picture as it stands. Halfway from
        // A to B, a change to C blends from that mixture and not from B, which would show as a
        // jump. RestoreParams readies the manager's own live record, which DriveType then reads as
        // the start.
        if (transition.Running()) {
            if (transition.own) transition.own->RestoreParams();
            transition.fromSnapshot = 1;
        } else {
            transition.fromSnapshot = 0;
        }
        if ((!transition.Current() || hardCut != 0) && candidate) candidate->OnActivated();
        CFxEntry* old = transition.Current();
        if (old)
            transition.previous.Set(old->owner, old);
        else
            transition.previous.Reset();
        if (candidate)
            transition.current.Set(candidate->owner, candidate);
        else
            transition.current.Reset();
        transition.duration = candidates[k].blend;
        transition.time = 0.0f;
        LogTypeChange(k, candidate, candidates[k].blend);
    }
}

void CVideoSetupManager::AdvanceTransitions(float dt) {
    for (SFxTypeTransition& transition : transitions) {
        if (!transition.Running()) continue;
        // Clamped to the duration so the blend factor cannot pass 1. A 0.5 second blend at 0.016
        // seconds a frame stands at 0.496 after 31 passes and ends on the 32nd.
        transition.time = std::fmin(transition.time + dt, transition.duration);
        if (std::fabs(transition.duration - transition.time) >= kEpsilon) continue;
        // Must come before the reset below, which drops the reference to the entry that faded out.
        if (!transition.Current() && transition.Previous()) transition.Previous()->OnFadedOut();
        transition.previous.Reset();
        // The idle state: no time running and no duration, so IsEffectActive looks at the current
        // entry alone.
        transition.time = -1.0f;
        transition.duration = 0.0f;
        transition.fromSnapshot = 0;
    }
}

// Blends the two ends of the type's transition into the manager's record and hands that to the
// entry now in charge. During a fade to nothing there is no current entry, so the previous one
// goes on driving until the fade ends.
void CVideoSetupManager::DriveType(int32_t type) {
    if (type < 0 || type >= kVideoEffectTypes) return;
    SFxTypeTransition& transition = transitions[type];
    CFxEntry* previous = transition.Previous();
    CFxEntry* current = transition.Current();
    if (!IsEffectActive(type)) {
        if (previous) previous->Disable();
        if (current) current->Disable();
        return;
    }
    if (!transition.own) return;
    const CFxParams* from = transition.fromSnapshot ? transition.own->live
                            : previous              ? previous->live
                                                    : nullptr;
    const CFxParams* to = current ? current->live : nullptr;
    // 0.2 seconds into a 0.5 second transition gives 0.4. In DrivePass a transition still running
    // here has at least kEpsilon left, so the duration is not 0. With none running, -1 is passed.
    const float t = transition.Running() ? transition.time / transition.duration : -1.0f;
    transition.own->stored->Blend(from, to, t, transition.fromSnapshot != 0);
    CFxEntry* driver = current ? current : previous;
    if (driver) {
        driver->Drive(*transition.own->stored);
        // Marks that Drive was called, which does not mean that something is drawn: a blur with
        // nil strength takes itself down and is still marked.
        drivenMask |= 1u << type;
        drivenAs[type] = driver->drivenAs;
    }
}

bool CVideoSetupManager::IsEffectActive(int32_t type) const {
    if (type < 0 || type >= kVideoEffectTypes) return false;
    const SFxTypeTransition& transition = transitions[type];
    const CFxEntry* previous = transition.Previous();
    const CFxEntry* current = transition.Current();
    if (!previous && !current) return false;
    // Within a transition, the first instant of a fade from nothing and the last of a fade to
    // nothing count as inactive, since the effect has no weight there. Between them the type is
    // active even with one end missing.
    if (transition.duration > kEpsilon) {
        if (!previous && transition.time < kEpsilon) return false;
        if (!current && std::fabs(transition.time - transition.duration) < kEpsilon) return false;
        return true;
    }
    return current != nullptr;
}

// Reports the last DrivePass in drive order, one line per driven type: its name, the blended
// values if there are any, then how it was driven, such as "in the full pass" for depth of field.
void CVideoSetupManager::LogDrivenTypes() {
    Log().Message("Video setups: drive passes %u\n", drivePasses);
    for (int32_t type : kDriveOrder) {
        if (!(drivenMask >> type & 1) || !transitions[type].own) continue;
        std::string line = VideoEffectTypeName(type);
        const std::string values = transitions[type].own->stored->Summary();
        if (!values.empty()) line += " " + values;
        line += " ";
        line += drivenAs[type] ? drivenAs[type] : "driven";
        Log().Message("Video setups: %s\n", line.c_str());
    }
}

// ---- Bank type -----------------------------------------------------------------------------------------

namespace {

// Lets a resource bank make and destroy video setups: Create's `new` is matched by the `delete` in
// DestroyObject.
class CVideoSetupTable final : public CResourceTypeTable {
  public:
    using CResourceTypeTable::CResourceTypeTable;
    CResource* Create(CResourceBank*, const oxXMBNode&, int32_t) override { return new CVideoSetup; }
    void DestroyObject(CResource* object) override { delete object; }
};

std::unique_ptr<CResourceTypeTable> MakeVideoSetupTable(const char* name) {
    return std::make_unique<CVideoSetupTable>(name);
}

}  // namespace

// Ties the type name "VideoSetup" to the table above. RemoveVideoSetupBankType must use the same
// name to replace this maker.
void InstallVideoSetupBankType() {
    ZORVA_ASSERT_MAIN_THREAD();
    RegisterTypeTableMaker("VideoSetup", MakeVideoSetupTable);
}

void RemoveVideoSetupBankType() {
    RegisterTypeTableMaker("VideoSetup", nullptr);
}
