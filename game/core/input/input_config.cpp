/*
 * Turns binding texts into action records of the input library and runs the player's input each
 * frame. ReadBindings fills a set from an INI section; SelectBindings copies the user's set, or
 * else the default, into the active set and marks it pending; Update waits until the bindings
 * validate before ApplyBindings links the channels. The sets are file-level objects shared by all
 * CInputConfig instances, while an instance drives its own range of records. Init comes first, and
 * End has to run before the sets are freed, because ClearBindings takes the number of records from
 * the set.
 */
#include "game/core/input/input_config.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "engine/platform/contract.h"
#include "engine/platform/debug.h"
#include "engine/platform/memory/memalloc.h"
#include "game/core/config/ini_file.h"
#include "game/core/debug/debug_draw.h"
#include "game/core/input/binding_texts.h"

CInputConfig g_InputConfig;

namespace {

// Null until SetActiveInputConfig is called. The config is not owned here.
CInputConfig* g_active = nullptr;
CBindingSet g_builtIn[CInputConfig::kBuiltInSetCount];
CBindingSet g_user;
// The working copy that a live config's set points to, so that it can change without touching the
// user's or the built-in sets.
CBindingSet g_activeSet;
// Points into g_builtIn and owns nothing, so it is set to null on release and not freed.
CBindingSet* g_default = nullptr;

constexpr int32_t kMessageColour = 7;
constexpr int32_t kMessageCharWidth = 12;
constexpr int32_t kMessageBottomGap = 40;
constexpr int32_t kMaxDeviceIndex = 3;  // a device index in a binding text is one digit, 0 to 3

// Keeps at most 31 characters, and snprintf ends the text with a zero within the buffer, so a long
// token is shortened and does not overrun.
void CopyToken(char (&out)[kDevNameSize], const char* token) {
    std::snprintf(out, sizeof(out), "%.31s", token);
}

// Ignores case, unlike the strcmp tests for OR, AND and TOGGLE.
bool SameName(const char* a, const char* b) {
    return strncasecmp(a, b, kDevNameSize) == 0;
}

// A message drawn for the frame in which it is asked, centred, 40 pixels above the bottom of the screen.
void DrawMessage(const char* text) {
    IDebugDrawHost* host = GetDebugDrawHost();
    if (!host) return;
    int32_t length = int32_t(std::strlen(text));
    // Half the text's width to the left of the middle: a width of 1280 and 20 characters give 640
    // - 10 * 12 = 520. An odd length is rounded down, which puts the text half a character to the
    // right.
    int32_t x = int32_t(host->ScreenWidth() / 2) - (length / 2) * kMessageCharWidth;
    g_oxDebug.SetColourIndex(kMessageColour);
    g_oxDebug.PrintfAt(x, int32_t(host->ScreenHeight()) - kMessageBottomGap, "%s", text);
}

// ---- Reading binding texts ----

struct ReadContext {
    CBindingSet* set;
    const CIniFile* ini;
};

// Accepts a single digit and nothing after it, so "4" and "12" are not indexes and are taken as
// channel names.
bool IsDeviceIndex(const char* token) {
    return token[0] >= '0' && token[0] <= '0' + kMaxDeviceIndex && token[1] == '\0';
}

// One "SetAction" line: the action, optionally "OR" or "AND", optionally "TOGGLE", then bindings of a
// device, an optional device index and a channel. A line whose action is unknown or whose last binding
// is cut short is dropped; bindings past six are read and dropped.
void ReadActionLine(const char* shortName, int32_t, void* userdata, const char* position) {
    auto& context = *static_cast<ReadContext*>(userdata);
    int32_t action = FindActionByShortName(shortName);
    if (action < 0 || action >= context.set->capacity) return;
    // Every call of next reads into this one buffer, so a token has to be copied or tested before
    // the next one is read.
    char token[CIniFile::kValueSize];
    auto next = [&](const char* at) { return at ? context.ini->NextQuotedToken(at, token) : nullptr; };
    const char* at = next(position);
    if (!at) return;

    CActionEntry entry = {};
    entry.capacity = CActionEntry::kCapacity;
    if (std::strcmp(token, "OR") == 0 || std::strcmp(token, "AND") == 0) {
        entry.combine = token[0] == 'A' ? kCombineAnd : kCombineOr;
        at = next(at);
    }
    if (at && std::strcmp(token, "TOGGLE") == 0) {
        entry.toggle = 1;
        at = next(at);
    }
    while (at) {
        CBinding binding = {};
        CopyToken(binding.device, token);
        // -1 means that the text names no index; Resolve then puts in the default it is given.
        binding.index = -1;
        at = next(at);
        if (!at) return;  // a device without a channel
        if (IsDeviceIndex(token)) {
            // Saved because reading on overwrites token. "X360PAD" "1" "BUTTON_0" gives index 1
            // and channel BUTTON_0, while "KEYBOARD" "1" at the end of a line gives the key 1 and
            // leaves the index at -1.
            char digit[2] = {token[0], '\0'};
            at = next(at);
            if (at) {
                binding.index = digit[0] - '0';
                CopyToken(binding.channel, token);
            } else if (std::strcmp(binding.device, "KEYBOARD") == 0) {
                CopyToken(binding.channel, digit);  // the keys "0" to "3"
            } else {
                return;
            }
        } else {
            CopyToken(binding.channel, token);
        }
        // A binding without an index is looked up as device 0. The GUID found now is stored with
        // it, and ValidateBindings later compares it with the device that answers then.
        int32_t device = oxDevFindDeviceIndexByName(binding.device, std::max(binding.index, 0));
        binding.deviceGuid = device >= 0 ? g_oxDev.devices[device]->GetGuid(true) : kGuidUnknown;
        if (entry.count < CActionEntry::kCapacity) entry.bindings[entry.count++] = binding;
        at = next(at);
    }
    // Stored only after the whole line has been read, so a line dropped on the way leaves the
    // earlier entry as it was, and a second complete line for an action replaces the first.
    context.set->entries[action] = entry;
}

// The number of actions bound: the set's count is kept by action, never by line, so that a text binding
// only some actions, or one action twice, is copied and applied whole.
int32_t CountBoundActions(const CBindingSet& set) {
    int32_t count = 0;
    for (int32_t i = 0; i < set.capacity; ++i)
        count += set.entries[i].count > 0;
    return count;
}

// A device and a channel of a binding, resolved with the default device index.
struct Resolved {
    oxDevice* device;
    oxDevChannel* channel;
};

// With index -1 and a default of 1 it looks for device 1 of that name. A missing device gives two
// nulls; a device that lacks the channel gives the device and a null channel, so callers can tell
// the cases apart.
Resolved Resolve(const CBinding& binding, int32_t defaultIndex) {
    int32_t index =
        oxDevFindDeviceIndexByName(binding.device, binding.index < 0 ? defaultIndex : binding.index);
    if (index < 0) return {nullptr, nullptr};
    oxDevice* device = g_oxDev.devices[index];
    int32_t channel = oxDevFindChannelByName(device, binding.channel);
    return {device, channel < 0 ? nullptr : &device->channels[channel]};
}

// A mouse without a third button cannot drop from the inventory: the Delete key does it then.
void RepairDropBinding(CBindingSet& set) {
    // A smaller set has no entry for this action, and the index below would lie outside it.
    if (set.capacity <= PL_ACTION_INV_DROP) return;
    CActionEntry& entry = set.entries[PL_ACTION_INV_DROP];
    bool resolves = true;
    for (int32_t i = 0; i < entry.count; ++i)
        resolves &= Resolve(entry.bindings[i], 0).channel != nullptr;
    // An entry without bindings leaves resolves true, so an unbound action is not given a key.
    if (resolves) return;
    CBinding& binding = entry.bindings[0];
    CopyToken(binding.device, "KEYBOARD");
    CopyToken(binding.channel, "SUP");
    binding.index = -1;
    int32_t keyboard = oxDevFindDeviceIndexByName("KEYBOARD", 0);
    binding.deviceGuid = keyboard >= 0 ? g_oxDev.devices[keyboard]->GetGuid(true) : kGuidUnknown;
}

// Compares the channel with the first binding of the other actions, the one SetBindingChannel
// writes. With countAll the result is the number of conflicts, 0 for none; without it, the first
// conflicting action, -1 for none.
int32_t ScanConflicts(const CBindingSet& set, int32_t action, const oxDevChannel* channel, bool countAll) {
    if (!channel || !channel->device) return countAll ? 0 : -1;
    int32_t count = 0;
    for (int32_t other = 0; other < set.capacity; ++other) {
        if (other == action || set.entries[other].count == 0) continue;
        const CBinding& binding = set.entries[other].bindings[0];
        if (!SameName(binding.channel, channel->name) || !SameName(binding.device, channel->device->name))
            continue;
        if (!InConflictClasses(action, other)) continue;
        if (!countAll) return other;
        ++count;
    }
    return countAll ? count : -1;
}

}  // namespace

CInputConfig* GetActiveInputConfig() {
    return g_active;
}

void SetActiveInputConfig(CInputConfig* config) {
    g_active = config;
}

// ---- Binding sets ------------------------------------------------------------------------------------

CBindingSet& CInputConfig::BuiltInBindings(int32_t set) {
    // An index out of range is pulled to the nearest set, so the reference is good for any
    // argument.
    return g_builtIn[std::clamp(set, 0, kBuiltInSetCount - 1)];
}

CBindingSet& CInputConfig::UserBindings() {
    return g_user;
}

CBindingSet& CInputConfig::ActiveBindings() {
    return g_activeSet;
}

CBindingSet* CInputConfig::DefaultBindings() {
    return g_default;
}

// Frees the old entries first, so a filled set may be passed again, but a failed allocation leaves
// it empty and not as it was. The names are kept by address and must outlive the set.
bool CInputConfig::AllocBindingSet(CBindingSet& set, const CActionNames& names) {
    FreeBindingSet(set);
    set.names = &names;
    auto* entries = static_cast<CActionEntry*>(MemAlloc(size_t(names.count) * sizeof(CActionEntry)));
    if (!entries) return false;
    for (int32_t i = 0; i < names.count; ++i) {
        // MemAlloc returns plain memory, so each entry is constructed in place before anything is
        // assigned to it.
        new (entries + i) CActionEntry{};
        entries[i].capacity = CActionEntry::kCapacity;
    }
    set.entries = entries;
    set.capacity = names.count;
    return true;
}

// With a capacity of 0 the loops over the set do nothing, so an emptied set can still be passed
// around.
void CInputConfig::FreeBindingSet(CBindingSet& set) {
    MemFree(set.entries);
    set.entries = nullptr;
    set.capacity = 0;
    set.count = 0;
}

// The result rests on the lines met, not on the bindings kept: a section whose lines were all
// dropped can still give true. set.count tells whether anything was bound.
bool CInputConfig::ReadBindings(CBindingSet& set, const CIniFile& ini, const char* section) {
    if (!AllocBindingSet(set, kActionNames)) return false;
    ReadContext context = {&set, &ini};
    int32_t lines = 0;
    ini.ForEachValue(lines, section, "SetAction", ReadActionLine, &context);
    set.count = CountBoundActions(set);
    return lines > 0;
}

// The INI object ends with this call. The set stays valid because CopyToken has copied the names
// into its entries.
static bool ReadText(int32_t text, CBindingSet& set) {
    uint32_t size = 0;
    const char* body = BuiltInBindingText(text, size);
    CIniFile ini;
    ini.LoadFromMemory(body, size);
    return CInputConfig::ReadBindings(set, ini, kBuiltInSection);
}

// Takes a row of kKnownControllers, as FindGuid delivers it, and not a text number. An unknown
// controller's row of -1 falls back to row 0, the generic joystick.
bool CInputConfig::ReadBuiltInText(int32_t row, CBindingSet& set) {
    if (row < 0 || row >= kKnownControllerCount) row = 0;
    return ReadText(kKnownControllers[row].text, set);
}

void CInputConfig::LoadBuiltInBindings() {
    ReadText(kTextKeyboardMouse, g_builtIn[kKeyboardMouseSet]);
    ReadText(kTextPad, g_builtIn[kPadSet]);
    ReadText(kTextJoystick, g_builtIn[kJoystickSet]);
    // Has to follow the reading above, which would otherwise overwrite the repaired entry.
    RepairDropBinding(g_builtIn[kKeyboardMouseSet]);
    g_default = &g_builtIn[kKeyboardMouseSet];
}

// Call End on a live config before this. Its set points to g_activeSet, whose capacity is 0
// afterwards, so ClearBindings would find no records and release no links.
void CInputConfig::ReleaseBindingSets() {
    FreeBindingSet(g_user);
    for (CBindingSet& set : g_builtIn)
        FreeBindingSet(set);
    FreeBindingSet(g_activeSet);
    g_default = nullptr;
}

// The destination keeps its own capacity. With room for 5 and a source of 3, entries 0 to 2 are
// copied and 3 and 4 emptied; with a larger source the rest is left out.
void CInputConfig::CopyBindingSet(CBindingSet& destination, const CBindingSet& source) {
    int32_t shared = std::min(destination.capacity, source.capacity);
    for (int32_t i = 0; i < destination.capacity; ++i) {
        destination.entries[i] = i < shared ? source.entries[i] : CActionEntry{};
        destination.entries[i].capacity = CActionEntry::kCapacity;
    }
    destination.count = CountBoundActions(destination);
}

void CInputConfig::SelectBindings(const CIniFile& ini) {
    char used[CIniFile::kValueSize];
    if (ini.GetString("Devices", "ConfigUsed", used, false)) {
        // The prefix has 13 characters and the value at most kValueSize - 1, so with the final
        // zero kValueSize + 13 bytes are enough and the name is not cut.
        char section[CIniFile::kValueSize + 16];
        std::snprintf(section, sizeof(section), "DeviceConfig_%s", used);
        ReadBindings(g_user, ini, section);
    }
    AllocBindingSet(g_activeSet, kActionNames);
    // A user's set without a single bound action counts as no choice, and the built-in keyboard
    // and mouse set is used.
    const CBindingSet* source = g_user.count > 0 ? &g_user : g_default;
    if (source) CopyBindingSet(g_activeSet, *source);
    // Without kLive, as before Init or after End, the active set is filled but the config does not
    // take it up.
    if (!(flags & kLive) || set == &g_activeSet) return;
    // Has to run while set still points to the old bindings, since DrivenActions reads the
    // capacity from it. The records then stay unbound until Update has validated the new set.
    ClearBindings();
    Release();
    flags |= kPending;
    set = &g_activeSet;
    // One byte per action, zeroed below. At least one byte is asked for, so that an empty set does
    // not request a block of size 0.
    toggled = static_cast<uint8_t*>(MemAlloc(size_t(std::max(set->capacity, 1))));
    if (toggled) std::memset(toggled, 0, size_t(std::max(set->capacity, 1)));
}

// ---- Options menus -----------------------------------------------------------------------------------

bool CInputConfig::AreAllActionsBound(const CBindingSet& set) {
    // Looks at the device name of the first binding, which SetBindingChannel blanks when it clears
    // one. An empty set counts as fully bound.
    for (int32_t i = 0; i < set.capacity; ++i)
        if (set.entries[i].bindings[0].device[0] == '\0') return false;
    return true;
}

// Compares the device of each action's first binding with that of action 0. A device that cannot
// be resolved ends the search with false, so false does not prove that one device serves them all.
bool CInputConfig::MixesDevices(const CBindingSet& bindings) const {
    if (bindings.capacity == 0) return false;
    oxDevice* first = GetBindingDevice(bindings.entries[0].bindings[0]);
    if (!first) return false;
    for (int32_t i = 1; i < bindings.capacity; ++i) {
        oxDevice* device = GetBindingDevice(bindings.entries[i].bindings[0]);
        if (!device) return false;
        if (first->type == kDevKeyboard || first->type == kDevMouse) {
            // Keyboard and mouse count as one device, so a set using both is not mixed; anything
            // else beside them is.
            if (device->type != kDevKeyboard && device->type != kDevMouse) return true;
        } else if (first->type == kDevController) {
            // Two controllers are told apart by GUID, not by name, since two of them can have the
            // same name.
            if (device->GetGuid(false) != first->GetGuid(false)) return true;
        } else {
            return false;
        }
    }
    return false;
}

int32_t CInputConfig::FindConflict(const CBindingSet& set, int32_t action, const oxDevChannel* channel) {
    return ScanConflicts(set, action, channel, false);
}

int32_t CInputConfig::CountConflicts(const CBindingSet& set, int32_t action, const oxDevChannel* channel) {
    return ScanConflicts(set, action, channel, true);
}

// Changes the first binding alone; further bindings of the action stay as they are. A null channel
// blanks the names and the GUID.
void CInputConfig::SetBindingChannel(CBindingSet& set, int32_t action, const oxDevChannel* channel) {
    if (action < 0 || action >= set.capacity) return;
    CActionEntry& entry = set.entries[action];
    CBinding& binding = entry.bindings[0];
    if (!channel || !channel->device) {
        binding.device[0] = binding.channel[0] = '\0';
        binding.deviceGuid = kGuidUnknown;
    } else {
        CopyToken(binding.device, channel->device->name);
        CopyToken(binding.channel, channel->name);
        binding.deviceGuid = channel->device->GetGuid(true);
        // Raises an empty entry to one binding and leaves a larger count alone.
        entry.count = std::max(entry.count, 1);
    }
    set.count = CountBoundActions(set);
}

// The loop counts in the output itself, so on success row is the index in kKnownControllers that
// ReadBuiltInText takes, and otherwise it is set to -1.
bool CInputConfig::FindGuid(const oxGuid& product, int32_t& row) {
    for (row = 0; row < kKnownControllerCount; ++row)
        if (oxDevProductGuid(kKnownControllers[row].vendor, kKnownControllers[row].product) == product)
            return true;
    row = -1;
    return false;
}

// ---- Resolving, checking, applying -------------------------------------------------------------------

oxDevice* CInputConfig::GetBindingDevice(const CBinding& binding) const {
    return Resolve(binding, defaultDeviceIndex).device;
}

oxDevChannel* CInputConfig::GetBindingChannel(const CBinding& binding) const {
    return Resolve(binding, defaultDeviceIndex).channel;
}

// One binding that fails is enough to refuse the whole set, which keeps a partly resolved set from
// being applied. Actions without bindings pass. No set at all gives false.
bool CInputConfig::ValidateBindings() const {
    if (!set) return false;
    for (int32_t i = 0; i < set->capacity; ++i) {
        const CActionEntry& entry = set->entries[i];
        for (int32_t b = 0; b < entry.count; ++b) {
            Resolved resolved = Resolve(entry.bindings[b], defaultDeviceIndex);
            if (!resolved.device || !resolved.channel) return false;
            // Pads are the same whatever their product.
            if (std::strcmp(resolved.device->name, "X360PAD") != 0 &&
                resolved.device->GetGuid(true) != entry.bindings[b].deviceGuid)
                return false;
        }
    }
    return true;
}

bool CInputConfig::AreInputDevicesPresent() const {
    // Without a set no device is missing, so the answer is true, the opposite of ValidateBindings.
    if (!set) return true;
    for (int32_t i = 0; i < set->capacity; ++i) {
        const CActionEntry& entry = set->entries[i];
        for (int32_t b = 0; b < entry.count; ++b) {
            const Resolved resolved = Resolve(entry.bindings[b], defaultDeviceIndex);
            if (!resolved.device || !resolved.channel) return false;
            // A pad keeps its slot when it is unplugged: its attached bit says whether it answers.
            if (resolved.device->type == kDevController && !resolved.device->IsAttached()) return false;
        }
    }
    return true;
}

// Writes one pair per binding that has a device, in action order, so a device bound to several
// actions appears several times. Both arrays need room for max elements.
size_t CInputConfig::BoundDevices(const oxDevice** devices, int32_t* types, size_t max) const {
    if (!set || !devices || !types) return 0;
    size_t written = 0;
    for (int32_t i = 0; i < set->capacity; ++i) {
        const CActionEntry& entry = set->entries[i];
        for (int32_t b = 0; b < entry.count; ++b) {
            const oxDevice* device = Resolve(entry.bindings[b], defaultDeviceIndex).device;
            if (!device) continue;
            // Tested before the write, so a full array ends the search and a max of 0 writes
            // nothing.
            if (written == max) return written;
            devices[written] = device;
            types[written++] = device->type;
        }
    }
    return written;
}

bool CInputConfig::IsDeviceConnected(const void* device) {
    // A stopped library has no table and no count.
    const int32_t count = device && g_oxDev.devices ? g_oxDev.deviceCount : 0;
    // The pointer is compared with the table before anything is read through it, so an old pointer
    // to a device that is gone gives false without being followed.
    for (int32_t d = 0; d < count; ++d)
        if (g_oxDev.devices[d] == device) return g_oxDev.devices[d]->IsAttached();
    return false;
}

// The number of action records the set drives.
static int32_t DrivenActions(const CInputConfig& config) {
    if (!config.set || !g_oxDev.actions) return 0;
    int32_t records = g_oxDev.params.actionCount - config.firstAction;
    // The smallest of three limits, and not below 0. With firstAction 10, endAction 50, 40 records
    // in the library and a capacity of 100, the limits are 100, 40 and 30, so 30 records are
    // driven.
    return std::max(0, std::min({config.set->capacity, config.endAction - config.firstAction, records}));
}

// Overwrites the link pointers without releasing them, so the records must have been cleared
// first; SelectBindings does that before it sets kPending.
void CInputConfig::ApplyBindings() {
    int32_t count = DrivenActions(*this);
    for (int32_t i = 0; i < count; ++i) {
        const CActionEntry& entry = set->entries[i];
        oxDevAction& record = g_oxDev.actions[firstAction + i];
        record.name[0] = '\0';
        record.links = oxDevAllocLinks(entry.count);
        // If no links were given, a capacity of 0 makes the loop below add none.
        record.capacity = record.links ? entry.count : 0;
        record.linkCount = 0;
        for (int32_t b = 0; b < entry.count; ++b) {
            oxDevChannel* channel = GetBindingChannel(entry.bindings[b]);
            // A channel that does not resolve is skipped, so linkCount can end below capacity.
            if (channel && record.linkCount < record.capacity)
                record.links[record.linkCount++] = {channel, 0, 0};
        }
        record.combine = entry.combine;
        record.valueMode = kValueMaximum;
    }
}

// In reverse order of the application, so that the links' space goes back to the device block. A cleared
// record is unbound and neutral: an AND record without links would otherwise read as held.
void CInputConfig::ClearBindings() {
    for (int32_t i = DrivenActions(*this) - 1; i >= 0; --i) {
        oxDevAction& record = g_oxDev.actions[firstAction + i];
        record.name[0] = '\0';
        // Passes the capacity, the number asked for in ApplyBindings, because linkCount can be
        // smaller.
        oxDevReleaseLinks(record.links, record.capacity);
        record.links = nullptr;
        record.linkCount = 0;
        record.capacity = 0;
        record.state &= uint8_t(~kActionEdgeBits);
    }
}

// ---- Life cycle --------------------------------------------------------------------------------------

void CInputConfig::Init(int32_t first, int32_t end) {
    ZORVA_ASSERT_MAIN_THREAD();
    firstAction = first;
    endAction = end;
    set = nullptr;
    // Drops the pointer without freeing it, so a config that has been in use has to go through End
    // before another Init.
    toggled = nullptr;
    defaultDeviceIndex = 0;
    // Starts without kPending, since there is no set to apply until SelectBindings has run.
    flags = kComplete | kLive;
    for (CInputStick* stick : {&moveStick, &lookStick}) {
        stick->localSetup = stick->worldSetup = nullptr;
        ResetStick(*stick, true);
    }
    cameraAxis = {0, 0, 0, -1};
    ClearHeadingLock();
    for (CRumbleMotor& motor : motors)
        motor = {};
}

void CInputConfig::Reset() {
    ZORVA_ASSERT_MAIN_THREAD();
    AttachRumbleMotors();
    mouseX = mouseY = 0.0f;
}

// Frees the toggle bytes alone; the links and the sets are released elsewhere.
void CInputConfig::Release() {
    MemFree(toggled);
    toggled = nullptr;
}

void CInputConfig::End() {
    ZORVA_ASSERT_MAIN_THREAD();
    // Comes first because it needs set and the action range, and set is dropped further down.
    ClearBindings();
    Release();
    for (CRumbleMotor& motor : motors)
        motor = {};
    set = nullptr;
    // With kLive gone SelectBindings no longer takes up a set, and Update returns before the
    // sticks.
    flags = 0;
}

void CInputConfig::Update(float dt) {
    ZORVA_ASSERT_MAIN_THREAD();
    bool applied = false;
    if (flags & kPending) {
        // Tried again on each update while kPending stays set, so a set whose device is plugged in
        // later can still be applied without a new selection.
        if (ValidateBindings()) {
            ApplyBindings();
            flags &= ~kPending;
            applied = true;
        } else {
            // Drawn for one frame, so it has to be asked again on each update and disappears by
            // itself once the set is applied.
            DrawMessage(kIncompleteMessage);
        }
    }
    if (!(flags & kComplete)) DrawMessage(kNotConnectedMessage);
    if (applied) AttachRumbleMotors();  // onto the device that LEFT is now bound to
    // Both bits are needed. If either is missing, sticks, directions, toggles and rumble are left
    // as they are for this frame, though a pending set has already been dealt with above.
    if ((flags & (kLive | kComplete)) != (kLive | kComplete)) return;
    EvaluateMoveStick(dt);
    EvaluateLookStick(dt);
    UpdateWorldDirections(dt);
    UpdateToggles();
    UpdateRumble(dt);
}
