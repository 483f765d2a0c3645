/*
 * Runs the player's choice of objects in the inventory: highlighting a pocket, taking objects in
 * hand, combining two, dropping one, paging through tips, and moving the view camera with the
 * choice. Load reads the settings, Resolve binds the host and picks a configuration, and Update
 * then runs the handler of the current state each frame. The active configuration turns input into
 * a pick and button answers, while the host owns the pockets and carries out the effects. Numbered
 * events go out to the host, and the menu's answers come back through OnMenuRequest. The selected,
 * previous and source slots and the two side lists are shared by these steps, so a change to the
 * lists is followed by a resync of the pick.
 */
#include "game/inventory/selection/inventory_selection.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <limits>
#include <new>

#include "engine/platform/contract.h"
#include "engine/platform/math/gameplay_math.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/core/input/input_actions.h"
#include "game/core/input/input_config.h"
#include "game/objects/registry/object_banks.h"

namespace {

// Object flags the selection reads: undroppable, shown not combinable.
constexpr uint32_t kFlagUndroppable = 0x1;
constexpr uint32_t kFlagNotCombinable = 0x400;

// At this rate the top weight goes from 0 to 1 in about 0.6 seconds of game time.
constexpr float kTopWeightRate = 1.666f;

// The step is clamped at the target: 0.9 towards 1.0 by 0.3 gives 1.0, so callers may compare for
// equality with the target afterwards. The step must not be negative, or the value would move
// away.
float MoveTowards(float value, float target, float step) {
    if (value < target) return std::fmin(value + step, target);
    if (value > target) return std::fmax(value - step, target);
    return value;
}

// Without an arena, room comes from one static block that is handed out in order and not given
// back. A request that no longer fits gets null.
void* Allocate(CResourceBank* arena, size_t bytes, size_t align) {
    if (arena) return ArenaAllocAligned(arena, bytes, align);
    alignas(16) static unsigned char block[16 * 1024];
    static size_t used = 0;
    // Rounds the offset up to the alignment: with 5 bytes used and an alignment of 4, the room
    // starts at 8. The block itself is aligned to 16, which covers alignments up to that.
    const size_t at = (used + align - 1) / align * align;
    if (at + bytes > sizeof(block)) return nullptr;
    used = at + bytes;
    return block + at;
}

}  // namespace

void ReadSelectableSlots(const oxXMBNode& node, CResourceBank* arena, CDataArray<int32_t>& out,
                         const char* key) {
    out = {};
    const oxXMBNode list = node.GetChildByName(key);
    const int32_t n = list.GetArraySize();
    if (n <= 0) return;
    // Room is taken for the full number of slots whatever the length of the list, so the count
    // check below is enough to keep writes inside.
    out.items = static_cast<int32_t*>(Allocate(arena, sizeof(int32_t) * kSelectionSlots, alignof(int32_t)));
    if (!out.items) return;
    out.capacity = kSelectionSlots;
    for (int32_t i = 0; i < n; ++i) {
        const int32_t slot = list.GetArrayItem(i).GetInt32();
        // A list of 3, 12, 5 keeps 3 and 5: a bad entry is reported and passed over, and reading
        // goes on with the next.
        if (slot < 0 || slot >= kSelectionSlots || out.count >= kSelectionSlots) {
            std::fprintf(stderr, "Inventory selection: %s drops slot %d (slots are 0 to 11, at most 12)\n",
                         key, slot);
            continue;
        }
        out.items[out.count++] = slot;
    }
}

// ---- Loading cycle --------------------------------------------------------------------------------------

void CInventorySelection::Load(CResourceBank* arena, const oxXMBNode& node) {
    ZORVA_ASSERT_MAIN_THREAD();
    ReadSelectableSlots(node, arena, configuredLeft, "LeftSelectableSlots");
    ReadSelectableSlots(node, arena, configuredRight, "RightSelectableSlots");
    defaultCameraData = {};
    defaultCameraData.Load(node.GetChildByName("DefaultCameraData"));
    slots = {};
    const oxXMBNode configs = node.GetChildByName("SelectionConfigs");
    if (const int32_t n = configs.IsArray() ? configs.GetArraySize() : 0; n > 0) {
        slots.items = static_cast<CSelectionConfigSlot*>(
            Allocate(arena, sizeof(CSelectionConfigSlot) * size_t(n), alignof(CSelectionConfigSlot)));
        if (slots.items) {
            slots.capacity = slots.count = n;
            for (int32_t i = 0; i < n; ++i) {
                // The allocated room is raw memory, so a slot is constructed in place before its
                // Load touches any member.
                new (&slots.items[i]) CSelectionConfigSlot();
                slots.items[i].Load(arena, configs.GetArrayItem(i));
            }
        }
    }
    autoDetectionSetting = ReadPropertyBool(node, "UseConfigAutoDetection", 0);
    defaultSlot = XmbReadInt(node, "DefaultSelectedSlot", 9);
    // An index outside the pockets becomes "no slot", so later code has to handle that one special
    // value and no other bad number.
    if (defaultSlot < 0 || defaultSlot >= kSelectionSlots) defaultSlot = kSelectionNoSlot;
    dropSpeed = XmbReadFloat(node, "DropSpeed", 4.0f);
    dropRotationSpeed = XmbReadFloat(node, "DropRotationSpeed", 2.0f);
    // The configurations keep a plain pointer back to this object, so it must stay at the same
    // address while they are loaded.
    for (int32_t i = 0; i < slots.count; ++i)
        if (slots.items[i].config) slots.items[i].config->owner = this;
    current = nullptr;
    mouseConfig = nullptr;
    mouseIndex = -1;
}

void CInventorySelection::Unload() {
    configuredLeft = {};
    configuredRight = {};
    defaultCameraData.Unload();
    CDataArray<CSelectionConfigSlot>::UnloadAll(slots);
    current = mouseConfig = nullptr;
    mouseIndex = -1;
}

void CInventorySelection::Resolve(SelectionEntityFinder find, void* context, ISelectionHost* owner,
                                  int32_t* configUsed) {
    ZORVA_ASSERT_MAIN_THREAD();
    defaultCameraData.Resolve(find, context);
    CDataArray<CSelectionConfigSlot>::ResolveAll(slots, find, context);
    host = owner;
    // Cleared first: SwitchConfiguration returns early for the configuration already current, and
    // a leftover pointer would keep Activate from running.
    current = nullptr;
    if (slots.count > 0) {
        int32_t index = configUsed ? *configUsed : 0;
        // A stored index that no longer fits falls back to the first configuration and is
        // corrected for the caller: 5 with three configurations becomes 0.
        if (index < 0 || index >= slots.count) {
            index = 0;
            if (configUsed) *configUsed = 0;
        }
        SwitchConfiguration(slots.items[index].config, index);
    }
    mouseConfig = nullptr;
    mouseIndex = -1;
    for (int32_t i = 0; i < slots.count; ++i)
        if (slots.items[i].kind == kSelectionMouse) {
            // The first mouse configuration in the list is the one kept; auto-detection can switch
            // to it without asking it for input.
            mouseConfig = slots.items[i].config;
            mouseIndex = i;
            break;
        }
    // Runs after the host and the configuration are bound, because it messages objects through the
    // one and resets the pick of the other.
    ResetSelection(true);
    dropDone = dropSoundPlayed = favouritesShown = waitB = 0;
    dropTarget = dropProgress = 0.0f;
    // 4 stands for no tips page: CurrentTipsPage looks up 0 to 3 and nothing else.
    tipsPage = 4;
    if (current) LogLine("Inventory selection: configuration %d kind %d", currentIndex, current->kind);
}

void CInventorySelection::FlagResultCameras(uint32_t* (*flagsOf)(CEntity* camera)) {
    if (!flagsOf) return;
    auto flag = [&](const CInventoryCameraData* data) {
        if (!data || !data->result.entity) return;
        if (uint32_t* flags = flagsOf(data->result.entity)) *flags |= 1u;
    };
    flag(&defaultCameraData);
    for (int32_t i = 0; i < slots.count; ++i)
        if (slots.items[i].config) flag(slots.items[i].config->cameraData);
}

void CInventorySelection::Unresolve() {
    // The configuration is told to stop while its resolved data is still there; afterwards the
    // host is dropped and slot lookups give null.
    if (current) current->Deactivate();
    current = nullptr;
    defaultCameraData.Unresolve();
    CDataArray<CSelectionConfigSlot>::UnresolveAll(slots);
    host = nullptr;
}

void CInventorySelection::SwitchConfiguration(CSelectionConfig* config, int32_t index) {
    // The index is noted even when the same configuration stays current, as two entries could lead
    // to it.
    currentIndex = index;
    if (config == current) return;
    if (!config) {
        current = nullptr;
        return;
    }
    // The old configuration lets go before the new one takes over, and the pick is resynced last
    // so that the new one starts from the slot already selected.
    if (current) current->Deactivate();
    current = config;
    current->Activate();
    current->ResyncPick();
}

void CInventorySelection::Reset() {
    ResetSelection(true);
    dropTarget = dropProgress = 0.0f;
    dropDone = dropSoundPlayed = favouritesShown = waitB = 0;
    tipsPage = 4;
}

// ---- Helpers --------------------------------------------------------------------------------------------

CEntity* CInventorySelection::SlotObject(int32_t slot) const {
    // Gives null for a missing host, for "no slot" and for an empty pocket alike, which lets
    // callers pass a slot without testing it first.
    return host && slot >= 0 && slot < kSelectionSlots ? host->PocketObject(slot) : nullptr;
}

void CInventorySelection::Message(int32_t slot, int32_t id) {
    // A non-null object implies a host, since SlotObject returns null without one; the same holds
    // for the host calls after SlotObject elsewhere.
    if (CEntity* object = SlotObject(slot)) host->SendObjectMessage(object, id);
}

void CInventorySelection::Event(int32_t event, CEntity* object, const void* value, bool sound) {
    if (host) host->OnEvent(event, object, value, sound);
}

void CInventorySelection::LogLine(const char* format, ...) {
    if (!logSelection || !host) return;
    char line[160];
    va_list args;
    va_start(args, format);
    // The buffer holds 159 characters and the terminator; longer text is cut, not overrun.
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    host->Log(line);
}

void CInventorySelection::LogHands() {
    LogLine("Inventory selection: hands %d %d", leftHandSlot, rightHandSlot);
}

int32_t CInventorySelection::GetSlotSide(int32_t slot) const {
    // Looks in the configured lists, not the selectable ones, so a slot keeps its side even while
    // its pocket is empty. The left list wins if both name the slot.
    for (int32_t i = 0; i < configuredLeft.count; ++i)
        if (configuredLeft.items[i] == slot) return kLeft;
    for (int32_t i = 0; i < configuredRight.count; ++i)
        if (configuredRight.items[i] == slot) return kRight;
    return kNoSide;
}

bool CInventorySelection::GetObjectScreenPosition(CEntity* object, float* x, float* y) const {
    if (!object || !host || !x || !y) return false;
    for (int32_t pocket = 0; pocket < kSelectionSlots; ++pocket)
        if (host->PocketObject(pocket) == object) return host->PocketScreenPosition(pocket, x, y);
    return false;
}

int32_t CInventorySelection::FindSideIndex(int32_t slot) const {
    // The index counts within the slot's own list, so it means something only together with the
    // side.
    for (int32_t i = 0; i < leftCount; ++i)
        if (left[i] == slot) return i;
    for (int32_t i = 0; i < rightCount; ++i)
        if (right[i] == slot) return i;
    return -1;
}

int32_t CInventorySelection::RestSlot() const {
    // The default slot is used for resting only while it is in a selectable list; otherwise
    // nothing is selected.
    for (int32_t i = 0; i < leftCount; ++i)
        if (left[i] == defaultSlot) return defaultSlot;
    for (int32_t i = 0; i < rightCount; ++i)
        if (right[i] == defaultSlot) return defaultSlot;
    return kSelectionNoSlot;
}

void CInventorySelection::FirstSelectableSlot(int32_t* slot, int32_t* sideOut, int32_t* index) const {
    int32_t s = kSelectionNoSlot, sd = kNoSide, i = -1;
    if (leftCount > 0) {
        s = left[0], sd = kLeft, i = 0;
    } else if (rightCount > 0) {
        s = right[0], sd = kRight, i = 0;
    }
    if (slot) *slot = s;
    if (sideOut) *sideOut = sd;
    if (index) *index = i;
}

void CInventorySelection::ReturnToRest(CSelectionConfig& config) {
    // While the second object is being chosen, something selectable must stay picked, so the first
    // entry is taken, left before right. In other states the pick goes to the default slot or to
    // none.
    if (state == kSecondObject) {
        FirstSelectableSlot(&selectedSlot, &side, nullptr);
    } else {
        selectedSlot = RestSlot();
        side = GetSlotSide(selectedSlot);
    }
    // Slot, side and index describe one pick and are renewed together; -1 means that no list holds
    // the slot.
    config.sideIndex = FindSideIndex(selectedSlot);
}

int32_t CInventorySelection::HandSlotOf(CEntity* object) const {
    if (!object || !host) return kSelectionNoSlot;
    for (int32_t slot = 0; slot < kSelectionSlots; ++slot)
        if (host->PocketObject(slot) == object) return slot;
    return kSelectionNoSlot;
}

bool CInventorySelection::GetHandForObject(CEntity* object, int32_t* hand) const {
    return host && object && host->HandForObject(object, hand);
}

bool CInventorySelection::IsDroppable(CEntity* object) const {
    // Needs the undroppable flag clear and the hero present; a null object is never droppable.
    return host && object && !(host->ObjectFlags(object) & kFlagUndroppable) && host->HeroPresent();
}

const CInventoryCameraData& CInventorySelection::CameraData() const {
    // Falls back to the shared default when the configuration brings no camera data of its own, so
    // callers get a valid reference either way.
    return current && current->cameraData ? *current->cameraData : defaultCameraData;
}

// ---- Per frame ------------------------------------------------------------------------------------------

bool CInventorySelection::OpenRequested() const {
    if (!host) return false;
    const CInputConfig* input = host->Input();
    // The press counts only while neither the left nor the right inventory action is down and the
    // inventory is not already open.
    return input && input->IsActionPressed(PL_ACTION_INV_USE) &&
           !input->GetAction(PL_ACTION_INV_LEFT).IsDown() &&
           !input->GetAction(PL_ACTION_INV_RIGHT).IsDown() && !host->InventoryOpen();
}

void CInventorySelection::OpenSelection(int32_t page) {
    autoDetectionOn = autoDetectionSetting;
    if (page == 4) {
        if (current) {
            current->Activate();
            // The pick is settled before the highlight, which compares the selected slot with the
            // previous one; previousSlot is brought level only after that.
            current->UpdatePick();
        }
        UpdateHighlight();
        previousSlot = selectedSlot;
    } else {
        tipsPage = page;
        state = kTips;
        // A page shown again (the inventory closed on it) starts over.
        if (CTipsPageRecord* record = CurrentTipsPage()) {
            record->timer = 0.0f;
            record->waiting = record->nextPageFollows = 0;
        }
        // A tips page starts with nothing selected, so the hands are the only objects messaged on
        // this path.
        previousSlot = selectedSlot = sourceSlot = kSelectionNoSlot;
        requestKind = 4;
        requestRecord = nullptr;
        side = kNoSide;
    }
    // The objects already in hand get the same message that EquipSelected sends to a newly taken
    // one; empty hands are skipped inside Message.
    Message(leftHandSlot, 16);
    Message(rightHandSlot, 16);
}

void CInventorySelection::Update() {
    ZORVA_ASSERT_MAIN_THREAD();
    // Detection runs before the state handler, so input on a new device is handled in the same
    // frame by the configuration it belongs to.
    if (autoDetectionOn) AutoDetectConfig();
    // From here on the configuration is known to exist, which is why the handlers below use it
    // without a test.
    if (!current || waitA) return;
    switch (state) {
        case kTips:
            UpdateTips();
            break;
        case kBrowse:
            UpdateBrowse();
            break;
        case kSecondObject:
            UpdateSecondObject();
            break;
        case kCombinationScreen:
            UpdateCombinationScreen();
            break;
        case kDropping:
            UpdateDrop();
            break;
        default:
            break;
    }
}

void CInventorySelection::ResetSelection(bool releaseHands) {
    // Sent before the selection changes: afterwards the slot of the highlighted object would be
    // lost and it would stay highlighted.
    Message(selectedSlot, 19);
    previousSlot = kSelectionNoSlot;
    selectedSlot = host ? RestSlot() : kSelectionNoSlot;
    sourceSlot = kSelectionNoSlot;
    // The hands are emptied only on request; ending the tips or dropping an object goes through
    // here and keeps what is held.
    if (releaseHands) {
        Message(leftHandSlot, 17);
        Message(rightHandSlot, 17);
        leftHandSlot = rightHandSlot = kSelectionNoSlot;
    }
    requestKind = 4;
    requestRecord = nullptr;
    state = kBrowse;
    side = GetSlotSide(selectedSlot);
    dropProgress = 0.0f;
    favouritesShown = 0;
    if (current) current->ResetPick();
}

void CInventorySelection::UpdateHighlight() {
    // Works on changes only and leaves previousSlot as it is. The caller must copy the selected
    // slot into it afterwards, or the same events would go out again next frame.
    if (selectedSlot == previousSlot) return;
    if (CEntity* object = SlotObject(selectedSlot)) {
        host->SendObjectMessage(object, 18);
        // Event 10 goes out while a source object is already chosen, 6 otherwise; no slot at all
        // gives 4 and an empty pocket gives 5.
        Event(SlotObject(sourceSlot) ? 10 : 6, object);
    } else if (selectedSlot == kSelectionNoSlot) {
        Event(4);
    } else {
        Event(5);
    }
    Message(previousSlot, 19);
    LogLine("Inventory selection: slot %d side %d index %d", selectedSlot, side,
            current ? current->sideIndex : -1);
}

// Filters one configured list into the slots that can be picked now. Outside a combination these
// are the pockets with an object; during one, the source itself and the pockets that can take it.
void CInventorySelection::BuildSelectableList(const CDataArray<int32_t>& configured, int32_t* list,
                                              int32_t* count, bool combination) {
    *count = 0;
    CEntity* source = SlotObject(sourceSlot);
    for (int32_t i = 0; i < configured.count; ++i) {
        const int32_t slot = configured.items[i];
        if (slot < 0 || slot >= kSelectionSlots) continue;
        CEntity* object = SlotObject(slot);
        bool add = false;
        if (!combination) {
            add = object != nullptr;
        } else if (!object) {
            // An empty pocket can still be a target when the host says that its content rule
            // accepts the source.
            add = host && host->ContentAccepts(source, slot);
        } else if (slot == sourceSlot ||
                   (host && (host->ContentAccepts(source, slot) || host->FindRule(source, object)))) {
            add = true;
        } else {
            // An object that cannot join the source is left out and marked, so it shows as not
            // combinable.
            host->SetObjectFlags(object, host->ObjectFlags(object) | kFlagNotCombinable);
        }
        if (!add || *count >= kSelectionSlots) continue;
        // Clearing the mark on the objects that stay in is also what undoes a combination's marks
        // when the lists are rebuilt for browsing.
        if (object) host->SetObjectFlags(object, host->ObjectFlags(object) & ~kFlagNotCombinable);
        list[(*count)++] = slot;
    }
}

void CInventorySelection::RebuildSelectableLists(bool combination) {
    BuildSelectableList(configuredLeft, left, &leftCount, combination);
    BuildSelectableList(configuredRight, right, &rightCount, combination);
    // The pick's index belonged to the old lists and may now point at another slot or past the
    // end.
    if (current) current->ResyncPick();
}

void CInventorySelection::RemoveFromSelectableLists(int32_t slot) {
    auto remove = [&](int32_t* list, int32_t& count, int32_t sideOf) {
        for (int32_t i = 0; i < count; ++i) {
            if (list[i] != slot) continue;
            for (int32_t j = i; j + 1 < count; ++j)
                list[j] = list[j + 1];
            --count;
            // Keeps the index on the same slot: removing 5 from 2, 5, 7 moves 7 from place 1 after
            // the gap to its new place, so index 2 becomes 1. An index at or before the gap, or on
            // the other side, is unchanged.
            if (side == sideOf && current && current->sideIndex > i) --current->sideIndex;
            return true;
        }
        return false;
    };
    // The right list is searched only if the left one did not hold the slot.
    if (!remove(left, leftCount, kLeft)) remove(right, rightCount, kRight);
}

CTipsPageRecord* CInventorySelection::CurrentTipsPage() const {
    return host && tipsPage >= 0 && tipsPage < 4 ? host->TipsPage(tipsPage) : nullptr;
}

void CInventorySelection::EndTips() {
    state = kBrowse;
    // Called with false so that the objects in hand survive the tips; the hero's input is released
    // after the state is browsing again.
    ResetSelection(false);
    if (host) host->ReleaseHeroInput();
}

void CInventorySelection::UpdateTips() {
    CTipsPageRecord* page = CurrentTipsPage();
    if (!page) {
        // A page the inventory data does not describe can never be passed: browsing starts at once.
        LogLine("Inventory selection: tips page %d has no record", tipsPage);
        tipsPage = 4;
        EndTips();
        return;
    }
    // A page of kind 2 has no timer: it asks the player to store a favourite, so it runs the
    // favourites bar and is marked seen once one has been stored.
    if (page->kind == 2) {
        UpdateFavouritesBar(true);
        if (host->UseFavorites() && favouritesShown && CheckFavouritePressed()) SaveTipSeen();
        return;
    }
    if (page->waiting) {
        if (!current->SelectPressed()) return;
        // The event carries the address of the flag, so it is sent before the page's state is
        // changed.
        Event(36, nullptr, &page->nextPageFollows);
        page->waiting = 0;
        page->timer = 0.0f;
        // When another page follows, the state stays on tips and the timer has been cleared, so
        // the wait starts over; otherwise the page is marked seen and browsing begins.
        if (!page->nextPageFollows) {
            LogLine("Inventory selection: tips page %d seen", tipsPage);
            host->MarkTipSeen(page->kind);
            EndTips();
        }
        return;
    }
    // A page of no duration is skippable at its first frame of time.
    if (page->timer < page->duration || (page->duration <= 0.0f && page->timer <= 0.0f)) {
        page->timer += host->RealStep();
        // Sent once: when the timer reaches the duration the branch is no longer entered. With a
        // duration of 2.0 and steps of 0.5 it goes out on the fourth frame.
        if (page->timer >= page->duration && page->timer > 0.0f) Event(35);
    }
}

void CInventorySelection::SetTipsNextFlag(bool nextPageFollows) {
    CTipsPageRecord* page = CurrentTipsPage();
    if (!page) return;
    // From here UpdateTips reads the select button; until this is set, pressing it on a timed page
    // does nothing.
    page->waiting = 1;
    page->nextPageFollows = nextPageFollows ? 1 : 0;
}

void CInventorySelection::EndFavouritesStep() {
    CTipsPageRecord* page = CurrentTipsPage();
    // Does nothing unless the favourites page is up and SaveTipSeen has already put it into
    // waiting, so an early or repeated call is harmless.
    if (tipsPage != 2 || !page || !page->waiting) return;
    tipsPage = 4;
    EndTips();
}

void CInventorySelection::SaveTipSeen() {
    CTipsPageRecord* page = CurrentTipsPage();
    if (!page || page->kind != 2) return;
    // The page is not closed here: it is marked waiting, and EndFavouritesStep finishes it later.
    page->waiting = 1;
    host->TipsStep();
    LogLine("Inventory selection: tips page %d seen", tipsPage);
    host->MarkTipSeen(page->kind);
}

void CInventorySelection::UpdateFavouritesBar(bool tips) {
    // Kept in a member because the events below pass its address.
    favouritesTipsFlag = tips ? 1 : 0;
    if (favouritesShown) {
        // The bar closes as soon as its button is let go or waitB is set. A held side button
        // prevents opening but does not close a bar already shown.
        if (!(current->FavouritesHeld() && !waitB)) {
            favouritesShown = 0;
            Event(30, nullptr, &favouritesTipsFlag);
        }
    } else if (current->FavouritesHeld() && !waitB && !current->SideHeld()) {
        favouritesShown = 1;
        Event(29, nullptr, &favouritesTipsFlag);
    }
}

bool CInventorySelection::CheckFavouritePressed() {
    int32_t index = -1;
    return current && current->FavouritePressed(&index) && ValidateFavourite(index);
}

bool CInventorySelection::ValidateFavourite(int32_t index) {
    if (!host || index < 0 || index > 3) return false;
    CEntity* leftObject = SlotObject(leftHandSlot);
    CEntity* rightObject = SlotObject(rightHandSlot);
    // A favourite stores what the two hands hold; one object is enough, but two empty hands are
    // refused.
    if (!leftObject && !rightObject) return false;
    if (!host->StoreFavourite(index, leftObject, rightObject)) return false;
    LogLine("Inventory selection: favourite %d stores hands %d %d", index, leftHandSlot, rightHandSlot);
    favouriteIndex = index;
    // The index is copied to a member first, so the event's pointer still refers to live storage
    // after this returns.
    Event(33, nullptr, &favouriteIndex);
    return true;
}

void CInventorySelection::UpdateBrowse() {
    UpdateFavouritesBar(false);
    // While the bar is shown the pick stands still, unless the configuration allows selecting at
    // the same time.
    if (!(favouritesShown && !current->selectDuringFavourites)) {
        current->UpdatePick();
        UpdateHighlight();
    }
    previousSlot = selectedSlot;
    bool analog = false;
    // The first use of any input in browsing ends the page number left over from the tips, and
    // event 37 is sent that one time.
    if (tipsPage != 4 && current->DetectUse(&analog)) {
        Event(37);
        tipsPage = 4;
    }
    // With the bar up, the number choices go to favourites, and combining and dropping are not
    // looked at.
    if (favouritesShown) {
        CheckFavouritePressed();
        if (current->selectDuringFavourites && current->SelectPressed()) EquipSelected();
        return;
    }
    // One action is taken per frame, in this order: equip, combine, drop.
    if (current->SelectPressed()) {
        EquipSelected();
    } else if (current->CombinePressed()) {
        CEntity* object = SlotObject(selectedSlot);
        if (object && host->AcceptsCombinationSource(object)) {
            state = kSecondObject;
            // Without the menu the source is fixed at once and the lists are narrowed to its
            // partners. With it, the same work waits for the menu's request 0.
            if (host->WithoutMenu()) {
                sourceSlot = selectedSlot;
                selectedSlot = kSelectionNoSlot;
                RebuildSelectableLists(true);
            }
            Event(11, object);
        }
    } else if (current->DropPressed()) {
        CEntity* object = SlotObject(selectedSlot);
        // dropDone blocks a new drop until the button from the last one has been let go.
        if (!dropDone && IsDroppable(object)) {
            dropProgress = 0.0f;
            dropTarget = 1.0f;
            state = kDropping;
            dropConfirmation = 1;
            dropSoundPlayed = 0;
            // The two modes with a progress message the object now; mode 0 is a yes or no question
            // and moves nothing.
            if (current->currentDropMode == 1 || current->currentDropMode == 2)
                host->SendObjectMessage(object, 11);
            Event(26, object);
        }
    }
    // The latch opens once the drop button is neither pressed nor held, so holding it on after a
    // drop does not begin the next.
    if (!current->Pressed(PL_ACTION_INV_DROP) && !current->DropHeld()) dropDone = 0;
}

void CInventorySelection::ReleaseHands() {
    Message(leftHandSlot, 17);
    Message(rightHandSlot, 17);
    leftHandSlot = rightHandSlot = kSelectionNoSlot;
    Event(9);
}

void CInventorySelection::EquipSelected() {
    // Selecting nothing and confirming empties both hands.
    if (selectedSlot == kSelectionNoSlot) {
        ReleaseHands();
        LogHands();
        return;
    }
    CEntity* object = SlotObject(selectedSlot);
    int32_t hand = -1;
    // An empty pocket or an object that fits no hand changes nothing.
    if (!GetHandForObject(object, &hand)) return;
    int32_t& handSlot = hand == 1 ? rightHandSlot : leftHandSlot;
    const int32_t event = hand == 1 ? 8 : 7;
    if (hand != 0 && hand != 1) return;
    // Selecting works as a switch. With slot 3 in the left hand, choosing 5 sends 17 to the object
    // in 3 and 16 to the one in 5; choosing 5 again sends 17 and leaves the hand empty, reported
    // as a null object.
    if (handSlot != selectedSlot) {
        Message(handSlot, 17);
        handSlot = selectedSlot;
        host->SendObjectMessage(object, 16);
        Event(event, object);
    } else {
        host->SendObjectMessage(object, 17);
        handSlot = kSelectionNoSlot;
        Event(event, nullptr);
    }
    LogHands();
}

void CInventorySelection::UpdateSecondObject() {
    current->UpdatePick();
    UpdateHighlight();
    previousSlot = selectedSlot;
    // Once the pick has left the source, the source drops out of the lists and is marked, so the
    // player cannot come back to it. Later frames find it already gone.
    if (selectedSlot != sourceSlot) {
        RemoveFromSelectableLists(sourceSlot);
        if (CEntity* source = SlotObject(sourceSlot))
            host->SetObjectFlags(source, host->ObjectFlags(source) | kFlagNotCombinable);
    }
    if (current->CombinePressed()) {
        // Pressing combine while still on the source is ignored, as an object is not joined with
        // itself.
        if (selectedSlot != sourceSlot) Combine();
    } else if (current->CancelPressed()) {
        Event(15);
    }
}

void CInventorySelection::UpdateCombinationScreen() {
    // The screen cannot work without its request, so the combination is ended through event 15
    // instead of waiting on input with no meaning.
    if (requestKind < 0 || requestKind > 3 || !requestRecord) {
        Event(15);
        return;
    }
    CEntity* source = SlotObject(sourceSlot);
    const int32_t kind = requestKind;
    const void* record = requestRecord;
    // Kind 0 is a choice between left and right; 1 and 2 set an amount with up and down; 3 moves
    // in four directions. The step codes are 0 up, 1 down, 2 left and 3 right.
    if (kind == 0) {
        if (current->SelectPressed()) {
            Event(20, nullptr, record);
            Combine();
        } else if (current->CancelPressed()) {
            Event(21);
        } else if (current->LeftPressed() || current->RightPressed()) {
            if (host->StepRequest(kind, current->LeftPressed() ? 2 : 3)) Event(17, source, record);
        }
        return;
    }
    if (current->SelectPressed()) {
        Event(kind == 3 ? 24 : 22, nullptr, record);
        Combine();
        return;
    }
    if (current->CancelPressed()) {
        Event(kind == 3 ? 25 : 23);
        Event(15);
        return;
    }
    if (kind == 1 || kind == 2) {
        // The amount moves by one within 0 and the maximum; a refused step only sounds.
        const bool up = current->UpPressed();
        if (!up && !current->DownPressed()) return;
        if (host->StepRequest(kind, up ? 0 : 1)) {
            host->PlaySound(up ? 7 : 8);
            Event(18, source, record);
        } else {
            host->PlaySound(9);
        }
        return;
    }
    int32_t move = -1;
    if (current->UpPressed())
        move = 0;
    else if (current->DownPressed())
        move = 1;
    else if (current->LeftPressed())
        move = 2;
    else if (current->RightPressed())
        move = 3;
    // The directions are tested in a fixed order, so two pressed in one frame give a single move,
    // up first.
    if (move < 0) return;
    if (host->StepRequest(kind, move))
        Event(19, source, record);
    else
        host->PlaySound(11);
}

bool CInventorySelection::Combine() {
    CEntity* source = SlotObject(sourceSlot);
    CEntity* target = SlotObject(selectedSlot);
    // The source is required, but the target may be null: an empty pocket can be a legal target.
    if (!source || !host) {
        Event(15);
        return false;
    }
    // Called from the combination screen: the request made earlier is carried out. On the first
    // call for a pair this is skipped and the code below decides whether a screen is needed.
    if (requestKind >= 0 && requestKind <= 3 && requestRecord) {
        // The screen's choice carried out: the request's rule with the amount the player chose.
        if (!host->ValidateRequest(requestKind)) {
            Event(15);
            return false;
        }
        Event(13, source, nullptr, false);
        const bool ok = host->CombineRequest(requestKind, source, target);
        Event(14);
        if (!ok) Event(15);
        return ok;
    }
    if (!host->WithoutMenu()) {
        const void* record = nullptr;
        const int32_t kind = host->OpenRequest(source, target, &record);
        // Without a valid kind and record there is nothing to ask the player, and the pair is
        // combined directly below.
        if (kind >= 0 && kind <= 3 && record) {
            requestKind = kind;
            requestRecord = record;
            // Read before the state is overwritten, because it decides which event opens the
            // screen.
            const bool fromSecond = state == kSecondObject;
            state = kCombinationScreen;
            Event(13, source, nullptr, false);
            if (fromSecond) {
                // The pair's end plays first; the menu's request 1 at its end opens the screen.
                static const CombinationResult kScreenFollows{2, nullptr};
                host->PlaySound(12);
                Event(12, source, &kScreenFollows, false);
            } else {
                Event(16, source, record);
            }
            return true;
        }
    }
    Event(13, source, nullptr, false);
    // The slot is passed along with the target because it is the only thing that names the place
    // when the pocket is empty.
    const bool ok = host->CombinePair(source, target, selectedSlot);
    if (state == kSecondObject) {
        host->PlaySound(12);
        if (host->WithoutMenu()) {
            // Without the menu the combination's end is reported at once.
            CancelCombination();
            CEntity* selected = SlotObject(selectedSlot);
            Event(selected ? 6 : 4, selected);
        } else {
            // The menu plays the pair's end (the rule's own animation when it has one); its request 1
            // ends the combination.
            const CombinationResult done{0, host->CombinedRule()};
            Event(12, source, &done, false);
        }
    } else {
        Event(14);
    }
    // A failure is reported in addition to the events above, so whoever listens sees the end of
    // the attempt and then event 15.
    if (!ok) Event(15);
    return ok;
}

void CInventorySelection::CancelCombination() {
    sourceSlot = kSelectionNoSlot;
    requestKind = 4;
    requestRecord = nullptr;
    state = kBrowse;
    // Rebuilding for browsing brings back the pockets that were left out and clears the not
    // combinable marks; the source must already be forgotten.
    RebuildSelectableLists(false);
    if (current) current->ResyncPick();
}

void CInventorySelection::DropSelected() {
    CEntity* object = SlotObject(selectedSlot);
    const int32_t slot = selectedSlot;
    // When the host refuses to remove the object, nothing is changed and no event goes out.
    if (!object || !host->RemoveObject(object)) return;
    Event(28);
    // A dropped object may also be in hand; that hand is emptied and reported with no object,
    // while the other keeps its own.
    if (slot == leftHandSlot) {
        leftHandSlot = kSelectionNoSlot;
        Event(7);
    } else if (slot == rightHandSlot) {
        rightHandSlot = kSelectionNoSlot;
        Event(8);
    }
    ResetSelection(false);
    RebuildSelectableLists(false);
    // The pick is read again on the new lists, as the slot that was selected is now empty.
    current->UpdatePick();
}

void CInventorySelection::UpdateDrop() {
    const int32_t mode = current->currentDropMode;
    if (mode == 0) {
        // Left sets yes and right sets no; the answer starts at yes, set when the drop began.
        if (current->LeftPressed()) dropConfirmation = 1;
        if (current->RightPressed()) dropConfirmation = 0;
        if (current->SelectPressed()) {
            if (dropConfirmation) {
                DropSelected();
                state = kBrowse;
            } else {
                Event(15);
                Event(27);
                host->PlaySound(15);
                state = kBrowse;
            }
        }
        return;
    }
    if (mode == 1) {
        // Mode 1 needs the button held. Letting go turns the drop back for good: dropSoundPlayed
        // stays set, so pressing again during the way back does not resume it.
        if (current->DropHeld() && !dropSoundPlayed) {
            dropTarget = 1.0f;
        } else {
            dropTarget = 0.0f;
            if (!dropSoundPlayed) {
                host->PlaySound(15);
                dropSoundPlayed = 1;
            }
        }
    } else if (mode == 2) {
        // Mode 2 turns around at each press, between going forward and going back; cancel always
        // goes back.
        if (current->DropPressed()) {
            if (dropTarget != 1.0f) {
                dropTarget = 1.0f;
            } else {
                dropTarget = 0.0f;
                host->PlaySound(15);
            }
        }
        if (current->CancelPressed()) {
            dropTarget = 0.0f;
            host->PlaySound(15);
        }
    }
    // Must come before the test for 0, since a drop starts at 0 and would otherwise end on its
    // first frame. With a speed of 4 and a step of 0.05 seconds it gains 0.2 a frame and is full
    // after five.
    dropProgress = MoveTowards(dropProgress, dropTarget, dropSpeed * host->GameStep());
    host->AnimateDrop(dropProgress, dropRotationSpeed);
    // Back at 0 the drop is given up and the object told so; above 0, select carries it out.
    if (dropProgress <= 0.0f) {
        Message(selectedSlot, 12);
        state = kBrowse;
        Event(27);
    } else if (current->SelectPressed()) {
        DropSelected();
        state = kBrowse;
        dropDone = 1;
    }
}

void CInventorySelection::OnMenuRequest(int32_t request, const void* argument) {
    switch (request) {
        case 0:
            // The menu's counterpart to what UpdateBrowse does itself when there is no menu: the
            // selected slot becomes the source.
            sourceSlot = selectedSlot;
            RebuildSelectableLists(true);
            break;
        case 1:
            // The end of the pair's animation: if a screen was prepared it is opened now,
            // otherwise the combination is over.
            if (state == kCombinationScreen && requestRecord)
                Event(16, SlotObject(sourceSlot), requestRecord);
            else
                Event(14);
            break;
        case 2:
            // Answers only when the open request matches, so a late request from the menu is
            // dropped. Here and for request 3 the refresh is sent with the sound argument off.
            if (state == kCombinationScreen && requestRecord && requestKind == 0)
                Event(17, SlotObject(sourceSlot), requestRecord, false);
            break;
        case 3:
            if (state == kCombinationScreen && requestRecord && requestKind >= 1 && requestKind <= 3)
                Event(requestKind == 3 ? 19 : 18, SlotObject(sourceSlot), requestRecord, false);
            break;
        case 4:
            if (state == kCombinationScreen && requestRecord && requestKind == 3)
                Event(19, SlotObject(sourceSlot), requestRecord);
            break;
        case 6:
            Event(15);
            break;
        case 7:
            // A favourite clicked on the menu's bar.
            if (argument) ValidateFavourite(*static_cast<const int32_t*>(argument));
            if (state == kTips && tipsPage == 2) SaveTipSeen();
            break;
        default:
            // Request 5 does nothing.
            break;
    }
}

// ---- Hands ----------------------------------------------------------------------------------------------

int32_t CInventorySelection::NextConfiguredSlot(int32_t slot, bool forwards) const {
    auto position = [&](const CDataArray<int32_t>& list) {
        for (int32_t i = 0; i < list.count; ++i)
            if (list.items[i] == slot) return i;
        return -1;
    };
    const int32_t nl = configuredLeft.count, nr = configuredRight.count;
    // The right list is searched only when the left does not hold the slot; a slot in neither has
    // no neighbour.
    const int32_t l = position(configuredLeft), r = l < 0 ? position(configuredRight) : -1;
    if (l < 0 && r < 0) return kSelectionNoSlot;
    // With left 0, 1 and right 2, 3, forwards goes 0, 1, 3, 2 and back to 0. When the other list
    // is empty the walk ends at the edge with no slot.
    if (forwards) {
        if (l >= 0) {
            if (l + 1 < nl) return configuredLeft.items[l + 1];
            return nr > 0 ? configuredRight.items[nr - 1] : kSelectionNoSlot;
        }
        if (r > 0) return configuredRight.items[r - 1];
        return nl > 0 ? configuredLeft.items[0] : kSelectionNoSlot;
    }
    // The same ring the other way: 1, 0, 2, 3 and back to 1.
    if (l >= 0) {
        if (l > 0) return configuredLeft.items[l - 1];
        return nr > 0 ? configuredRight.items[0] : kSelectionNoSlot;
    }
    if (r + 1 < nr) return configuredRight.items[r + 1];
    return nl > 0 ? configuredLeft.items[nl - 1] : kSelectionNoSlot;
}

CEntity* CInventorySelection::NextObjectForHand(bool leftHand) const {
    const int32_t handSlot = leftHand ? leftHandSlot : rightHandSlot;
    // The left hand walks the ring backwards and the right hand forwards, so the two search in
    // opposite directions.
    const bool forwards = !leftHand;
    const int32_t wanted = leftHand ? 0 : 1;
    const int32_t start =
        handSlot == kSelectionNoSlot ? (leftHand ? 11 : 9) : NextConfiguredSlot(handSlot, forwards);
    // An occupied hand ends the search on reaching its own slot again; an empty one ends at the
    // slot it started from, which has been tested by then.
    const int32_t origin = handSlot == kSelectionNoSlot ? start : handSlot;
    int32_t slot = start;
    // The count limits the walk even if the configured lists never lead back to the origin.
    for (int32_t tests = 0; tests < kSelectionSlots && slot != kSelectionNoSlot; ++tests) {
        CEntity* object = SlotObject(slot);
        int32_t hand = -1;
        if (object && GetHandForObject(object, &hand) && hand == wanted) return object;
        slot = NextConfiguredSlot(slot, forwards);
        if (slot == origin) break;
    }
    return nullptr;
}

// ---- Auto-detection -------------------------------------------------------------------------------------

bool CInventorySelection::AutoDetectConfig() {
    CSelectionConfig* candidate = nullptr;
    int32_t index = -1;
    // Without the pad option, and in states other than browsing and choosing the second object,
    // the mouse configuration is taken without asking for input.
    if (host && !host->PadOptionSet() && state != kBrowse && state != kSecondObject) {
        candidate = mouseConfig;
        index = mouseIndex;
    } else {
        int32_t best = std::numeric_limits<int32_t>::min();
        for (int32_t i = 0; i < slots.count; ++i) {
            CSelectionConfig* config = slots.items[i].config;
            if (!config || !config->autoDetectable) continue;
            bool analog = false;
            // The comparison is strict, so of two configurations in use with equal priority the
            // earlier one wins.
            if (!config->DetectUse(&analog) || !(config->detectPriority > best)) continue;
            best = config->detectPriority;
            candidate = config;
            index = i;
            auto* stick = dynamic_cast<CStickSelectionConfig*>(config);
            if (stick && config->SupportsAnalogMode() && stick->canAutoDetectAnalogMode) {
                stick->analogMode = analog ? 1 : 0;
                // Analog use forces drop mode 2; going back to digital restores the mode the
                // configuration was set up with.
                config->currentDropMode = analog ? 2 : config->dropMode;
            }
        }
    }
    // No input from any configuration keeps the current one, so idle frames do not switch.
    if (!candidate) return false;
    SwitchConfiguration(candidate, index);
    return true;
}

// ---- The view camera ------------------------------------------------------------------------------------

void CInventorySelection::ActivateViewCamera(bool instant) {
    CEntity* camera = CameraData().result.entity;
    // A camera that is already active is not activated again, which would restart its transition.
    if (camera && host && !host->IsCameraActive(camera)) host->ActivateCamera(camera, instant ? 0.0f : -1.0f);
    // At weight 0 the view is the top camera's, at 1 the one along the three side poses. An
    // instant opening skips the move between them.
    topWeight = instant ? 1.0f : 0.0f;
    topTarget = 1.0f;
    cameraBlend = 0.0f;
}

void CInventorySelection::DeactivateViewCamera() {
    const CInventoryCameraData& data = CameraData();
    CEntity* camera = data.result.entity;
    if (camera && host) {
        Mat44 pose;
        float fov = 0.0f;
        // The result camera is placed on the centre pose before it is released, so leaving does
        // not start from a side view.
        if (data.center.entity && host->PoseOf(data.center.entity, &pose, &fov))
            host->SetCameraPose(camera, pose, fov);
        if (host->IsCameraActive(camera)) host->DeactivateCamera(camera, -1.0f);
    }
    topTarget = 0.0f;
    LogLine("Inventory view: blend %.3f, top weight %.3f", cameraBlend, topWeight);
}

bool CInventorySelection::IsViewSettled() const {
    CEntity* camera = CameraData().result.entity;
    return camera && host && host->CameraSettled(camera);
}

float CInventorySelection::CameraBlendTarget() const {
    // Gives -1 to 0 for the left and 0 to 1 for the right. When following, the second of four left
    // slots gives -0.5 and the last gives -1; otherwise any slot on a side gives the full value.
    const bool follow = current && current->followsSelection;
    for (int32_t i = 0; i < configuredLeft.count; ++i)
        if (configuredLeft.items[i] == selectedSlot)
            return follow ? -float(i + 1) / float(configuredLeft.count) : -1.0f;
    for (int32_t i = 0; i < configuredRight.count; ++i)
        if (configuredRight.items[i] == selectedSlot)
            return follow ? float(i + 1) / float(configuredRight.count) : 1.0f;
    return 0.0f;
}

void CInventorySelection::UpdateViewCamera(uint8_t follow) {
    const CInventoryCameraData& data = CameraData();
    if (!data.center.entity || !data.left.entity || !data.right.entity || !data.top.entity || !host) return;
    // An override replaces the whole update, including the advance of the top weight, unless it
    // calls ApplyViewCamera itself.
    if (current && current->cameraOverride) {
        current->cameraOverride(follow, *current);
        return;
    }
    const float target = CameraBlendTarget();
    if (cameraBlend != target) {
        // The step shrinks with the distance left, so the camera slows as it arrives: 1.0 away
        // with speed 3 and a step of 0.02 seconds moves it 0.06.
        const float step = std::fabs(target - cameraBlend) * data.blendSpeed * host->GameStep();
        cameraBlend = MoveTowards(cameraBlend, target, step);
    }
    ApplyViewCamera(follow);
}

void CInventorySelection::ApplyViewCamera(uint8_t follow) {
    if (!host) return;
    // The weight advances on each call, so calling this twice in a frame would double the speed.
    topWeight = MoveTowards(topWeight, topTarget, kTopWeightRate * host->GameStep());
    const CInventoryCameraData& data = CameraData();
    Mat44 leftPose, centrePose, rightPose, topPose;
    float leftFov = 0, centreFov = 0, rightFov = 0, topFov = 0;
    if (!host->PoseOf(data.left.entity, &leftPose, &leftFov) ||
        !host->PoseOf(data.center.entity, &centrePose, &centreFov) ||
        !host->PoseOf(data.right.entity, &rightPose, &rightFov) ||
        !host->PoseOf(data.top.entity, &topPose, &topFov))
        return;
    // Maps the blend from -1..1 to 0..1, so the middle is 0.5. Without following, the middle is
    // used and the weight of 0 leaves just the top pose.
    const float s = follow ? (cameraBlend + 1.0f) * 0.5f : 0.5f;
    const float t = follow ? topWeight : 0.0f;
    // Blending the two halves and then the results gives a curve, not two straight lines: 0 is the
    // left pose and 1 the right. At 0.5 the centre counts half and the sides a quarter each, so
    // fields of view of 40, 60 and 40 give 50.
    const Mat44 a = BlendTransforms(leftPose, centrePose, s);
    const Mat44 b = BlendTransforms(centrePose, rightPose, s);
    Mat44 pose = BlendTransforms(a, b, s);
    float fov =
        (1.0f - s) * ((1.0f - s) * leftFov + s * centreFov) + s * ((1.0f - s) * centreFov + s * rightFov);
    // At full weight the top pose has no share and the blend is skipped.
    if (t != 1.0f) {
        pose = BlendTransforms(topPose, pose, t);
        fov = (1.0f - t) * topFov + t * fov;
    }
    if (data.result.entity) host->SetCameraPose(data.result.entity, pose, fov);
}

// ---- Object records -------------------------------------------------------------------------------------

void MakeObjectRecord(CObjectRecord* out, const uint32_t* firstWord, const CObjectRecordEntry* entries,
                      int32_t entryCount, int32_t a, int32_t b, int32_t c) {
    if (!out) return;
    *out = {};
    out->firstWord = firstWord ? *firstWord : 0;
    out->a = a, out->b = b, out->c = c;
    // Copying stops once the count reaches 7, and further entries are dropped without notice. A
    // null entry list copies nothing, whatever count is given.
    for (int32_t i = 0; entries && i < entryCount && out->count + 1 < 8; ++i) {
        out->keys[out->count] = {entries[i].type, entries[i].subType, entries[i].value};
        ++out->count;
    }
}
