/*
 * Reads a bank's interface settings from its data tree, resolves the ids in them to objects and
 * passes the results to the screens, the sound list and the AI manager. Load stores ids, plain
 * values and arena arrays; Bind turns ids into pointers; Activate hands bound groups to registered
 * callbacks. Deactivate and Unbind withdraw what was published but keep the ids and arrays. The
 * file-level state holds raw pointers to settings objects, so Clear, Unbind and Deactivate must
 * drop the entries of their own object. No lock guards that state; activation and deactivation
 * assert the main thread.
 */
#include "game/resources/banks/ui_settings/bank_ui_settings.h"

#include <algorithm>
#include <new>
#include <vector>

#include "engine/platform/contract.h"
#include "engine/platform/file/container.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/ai/manager/ai_manager.h"
#include "game/objects/registry/object_banks.h"
#include "game/resources/array_data.h"
#include "game/resources/banks/resource_bank.h"

namespace {

// Indexed by UiGroup. Activate reads the slot on each call, so a callback set after a bank was
// activated is first used at the next activation.
UiGroupSetup g_Setups[kUiGroupCount] = {};
UiSettingsRelease g_Release = nullptr;

// This pointer and its owner are set together and cleared together. The group belongs to the
// owner's settings, so it must be dropped before those are emptied.
RefGroup* g_ChapterBitmaps = nullptr;
const CBankUiSettings* g_ChapterBitmapsOwner = nullptr;
// Non-owning pointers. The bitmapsRegistered_ flag of each object keeps Bind from adding it twice.
std::vector<const CBankUiSettings*> g_BitmapLists;

constexpr uint32_t kChapterBitmapKind = 1669;

// An id of 0 means that no texts were named: the lookup is skipped and a pointer left from an
// earlier bind is replaced by null.
void BindTextsAndFlash(TextsAndFlashRefs& block, const CResourceBank* bank) {
    block.texts = block.textsId ? CResourceBank::FindKindObject(bank, kRefKindTexts, block.textsId) : nullptr;
    ResolveRefListUiKinds(block.flash, bank);
}

// textsId is kept, so a later bind can find the texts again without reading the tree.
void UnbindTextsAndFlash(TextsAndFlashRefs& block) {
    block.texts = nullptr;
    UnbindRefListUiKinds(block.flash);
}

void BindId(BoundRef& ref, const CResourceBank* bank) {
    ref.object = ref.id ? CResourceBank::FindInTypeTables(bank, ref.id) : nullptr;
}

// Returns raw arena memory and runs no constructors, so the default member values of T do not
// apply and callers must assign the fields themselves. Null stands for an empty array, a missing
// bank or a failed allocation; only the last is logged.
template <class T>
T* AllocArray(CResourceBank* bank, int32_t count, const char* key) {
    if (count <= 0 || !bank) return nullptr;
    auto* items = static_cast<T*>(bank->ArenaAlloc(sizeof(T) * static_cast<size_t>(count)));
    if (!items)
        g_oxBank.Error("Bank %s: interface settings: no memory for %d entries of \"%s\"\n", bank->path, count,
                       key);
    return items;
}

void ReadFrontEndSounds(NamedRefArray& out, CResourceBank* bank, const oxXMBNode& array) {
    const int32_t n = ArrayElementCount(array);
    auto* elements = AllocArray<NamedRefElement>(bank, n, "FlashSounds");
    if (!elements) return;
    for (int32_t i = 0; i < n; ++i) {
        oxXMBNode item = array.GetArrayItem(i);
        elements[i].name = NodeText(item.GetChildByName("FlashName"));
        elements[i].word = 0;
        // Emptied before the search below, as the element has no initial values of its own in
        // arena memory.
        elements[i].ref = {};
        FindXmbRefIdOfKind1676(elements[i].ref.id, item.GetChildByName("SoundFile"));
    }
    // Count and pointer are stored together after the loop. An early return leaves the array as
    // Clear made it, so a count above 0 means that the elements exist.
    out.count = n;
    out.elements = elements;
}

void ReadBitmapSetups(CBankUiSettings& settings, CResourceBank* bank, const oxXMBNode& array) {
    const int32_t n = ArrayElementCount(array);
    auto* setups = AllocArray<BitmapFontSetup>(bank, n, "FlashBitmapsSetups");
    if (!setups) return;
    for (int32_t i = 0; i < n; ++i) {
        oxXMBNode item = array.GetArrayItem(i);
        setups[i].bitmapName = NodeText(item.GetChildByName("BitmapName"));
        setups[i].relativeWidth = XmbReadFloat(item, "RelativeWidth", 1.3f);
        setups[i].baseLine = XmbReadFloat(item, "BaseLine", 0.0f);
    }
    settings.bitmapSetupCount = n;
    settings.bitmapSetups = setups;
}

void ReadPathData(CBankUiSettings& settings, CResourceBank* bank, const oxXMBNode& array) {
    const int32_t n = ArrayElementCount(array);
    auto* entries = AllocArray<PathDataEntry>(bank, n, "PathDataEntries");
    if (!entries) return;
    for (int32_t i = 0; i < n; ++i) {
        oxXMBNode item = array.GetArrayItem(i);
        entries[i].family = XmbReadInt(item, "PathDataFamily", -1);
        entries[i].objId = ReadXmbInt(item, "ObjId", 0);
        // 0 stands for no reference: FindPathData answers null for it, so an entry without a file
        // stays unbound and is not announced.
        entries[i].dataId = 0;
        FindXmbRefIdOfKind(kUiKindPathData, entries[i].dataId, item.GetChildByName("ObjBinaryFile"));
        // Has to start as null, because Deactivate and Unbind take a non-null pointer as the sign
        // that the entry was announced and must be retired.
        entries[i].data = nullptr;
    }
    settings.pathDataCount = n;
    settings.pathData = entries;
}

// Does nothing for settings that are not registered, so the teardown steps may each call it. The
// remaining lists keep their relative order, but those behind the removed one move down by one
// index.
void Unregister(const CBankUiSettings* settings) {
    g_BitmapLists.erase(std::remove(g_BitmapLists.begin(), g_BitmapLists.end(), settings),
                        g_BitmapLists.end());
    if (g_ChapterBitmapsOwner == settings) {
        g_ChapterBitmaps = nullptr;
        g_ChapterBitmapsOwner = nullptr;
    }
}

// Takes the front-end sounds out of the global list without touching their elements (whose memory may
// already be gone when a bank is reset).
void UnlinkSounds(NamedRefArray& array) {
    // An array that is alone in the list has neither neighbour, so only the head pointer shows
    // that it is linked.
    const bool linked = array.prev || array.next || g_NamedRefArraysHead == &array;
    if (!linked) return;
    (array.prev ? array.prev->next : g_NamedRefArraysHead) = array.next;
    (array.next ? array.next->prev : g_NamedRefArraysTail) = array.prev;
    // With both links null and the head moved on, a second call finds the array unlinked and
    // returns.
    array.prev = array.next = nullptr;
}

// A prompt in the bank's memory, only for a node with data; null otherwise or when the arena is full.
CQTEPrompt* ReadPrompt(CResourceBank* owner, const oxXMBNode& node) {
    if (!node.HasValue() || !owner) return nullptr;
    // The placement new below needs storage with the alignment of CQTEPrompt, hence the aligned
    // allocation.
    void* memory = ArenaAllocAligned(owner, sizeof(CQTEPrompt), alignof(CQTEPrompt));
    if (!memory) {
        g_oxBank.Error("Bank %s: interface settings: no memory for a quick-time prompt\n", owner->path);
        return nullptr;
    }
    // Constructed first, so that the prompt holds its default values before Read works on it.
    auto* prompt = new (memory) CQTEPrompt();
    CQTEPrompt::Read(*prompt, node);
    return prompt;
}

// A noise block, given as the node itself or as the first item of an array; null when it holds none.
CStimulusFx* ReadNoise(CStimulusFx& record, const oxXMBNode& node) {
    // Reset even when the node turns out to hold nothing, so no values of an earlier noise remain
    // in the record.
    record = CStimulusFx{};
    if (node.IsArray()) {
        if (node.GetArraySize() < 1) return nullptr;
        record.Load(node.GetArrayItem(0));
        // The result is the address of the caller's record, not a copy. Null is what tells an
        // absent noise from one with default values.
        return &record;
    }
    if (node.GetChildCount() < 1) return nullptr;
    record.Load(node);
    return &record;
}

}  // namespace

void CBankUiSettings::Load(CResourceBank* owner, const oxXMBNode& node) {
    // Runs before anything is read: it takes this object out of the global lists while its old
    // links are still intact.
    Clear();
    ReadNameAndHash(owner, node);
    FindXmbRefIdOfKind1683(commonTextsId, node.GetChildByName("FlashCommonTexts"));
    ReadResourceRefList(unicodeFont, owner, node.GetChildByName("FlashUnicodeFont"));
    ReadTextsAndFlashRefs(general, owner, node.GetChildByName("FlashGeneral"));
    ReadTextsAndFlashRefs(mainMenu, owner, node.GetChildByName("MainMenu"));
    ReadTextsAndFlashRefs(chaptersMenu, owner, node.GetChildByName("ChaptersMenu"));
    ReadResourceRefList(chaptersBitmaps, owner, node.GetChildByName("ChaptersBitmaps"));
    ReadTextsAndFlashRefs(cellPhone, owner, node.GetChildByName("CellPhone"));
    ReadResourceRefList(cellPhoneGpsBitmap, owner, node.GetChildByName("CellPhoneGPSBitmap"));
    // Points into this same object, at the record next to it, so a copy of the settings would
    // still point at the original's record.
    ringNoise = ReadNoise(ringNoiseRecord, node.GetChildByName("CellPhoneRingNoise"));
    smsRingNoise = ReadNoise(smsRingNoiseRecord, node.GetChildByName("CellPhoneSMSRingNoise"));
    noMiniMapZone.id = IdChild(node, "CellPhoneNoMiniMapZone");
    qtePrompt = ReadPrompt(owner, node.GetChildByName("CellPhoneQTE"));
    smsQtePrompt = ReadPrompt(owner, node.GetChildByName("CellPhoneSMSQTE"));
    ReadTextsAndFlashRefs(helper, owner, node.GetChildByName("Helper"));
    ReadTextsAndFlashRefs(tips, owner, node.GetChildByName("Tips"));
    ReadFrontEndSounds(flashSounds, owner, node.GetChildByName("FlashSounds"));
    ReadResourceRefList(flashBitmaps, owner, node.GetChildByName("FlashBitmaps"));
    ReadBitmapSetups(*this, owner, node.GetChildByName("FlashBitmapsSetups"));
    ReadPathData(*this, owner, node.GetChildByName("PathDataEntries"));
    // "FogPatchesSetup" and "LeavesSetup": world-effect generation set-ups, kept unread (no world effects).
    rainZone.id = IdChild(node, "RainZone");
    genericActingMaxDistance = XmbReadFloat(node, "GenericActingMaxDistance", 25.0f);
    deadRatZPool.id = IdChild(node, "DeadRatZPool");
}

void CBankUiSettings::Clear() {
    // Comes first because the global lists point at the members that are emptied below.
    Unregister(this);
    bitmapsRegistered_ = false;
    // Must precede the reset of flashSounds further down. That reset wipes prev and next, after
    // which the neighbours in the global list could no longer be joined.
    UnlinkSounds(flashSounds);
    commonTextsId = 0;
    commonTexts = nullptr;
    for (ResourceRefList* list : {&unicodeFont, &chaptersBitmaps, &cellPhoneGpsBitmap, &flashBitmaps})
        *list = ResourceRefList();
    for (TextsAndFlashRefs* block : {&general, &mainMenu, &chaptersMenu, &cellPhone, &helper, &tips})
        *block = TextsAndFlashRefs();
    ringNoise = smsRingNoise = nullptr;
    ringNoiseRecord = smsRingNoiseRecord = CStimulusFx{};
    fogPatchesSetup = leavesSetup = nullptr;
    qtePrompt = smsQtePrompt = nullptr;
    noMiniMapZone = rainZone = deadRatZPool = BoundRef();
    flashSounds = NamedRefArray();
    bitmapSetupCount = 0;
    bitmapSetups = nullptr;
    pathDataCount = 0;
    // Only the pointer is dropped; the entries were allocated from the bank's arena and are not
    // freed here.
    pathData = nullptr;
    genericActingMaxDistance = 25.0f;
}

// Turns the stored ids into pointers. It may run again on bound settings: pointers are looked up
// afresh, the sounds are relinked and the bitmap list is added once.
void CBankUiSettings::Bind() {
    const CResourceBank* owner = bank;
    if (!owner) return;
    commonTexts =
        commonTextsId ? CResourceBank::FindKindObject(owner, kRefKindTexts, commonTextsId) : nullptr;
    ResolveRefListUiKinds(unicodeFont, owner);
    for (TextsAndFlashRefs* block : {&general, &mainMenu, &chaptersMenu, &cellPhone})
        BindTextsAndFlash(*block, owner);
    ResolveRefListUiKinds(chaptersBitmaps, owner);
    ResolveRefListUiKinds(cellPhoneGpsBitmap, owner);
    BindId(noMiniMapZone, owner);
    BindTextsAndFlash(helper, owner);
    BindTextsAndFlash(tips, owner);
    if (flashSounds.count > 0) {
        BindNamedRefArray(flashSounds, owner);
        // Linking an array that is already in the list would corrupt the chain, so it is taken out
        // first. On a first bind this does nothing.
        UnlinkSounds(flashSounds);
        LinkNamedRefArray(flashSounds);
    }
    ResolveRefListUiKinds(flashBitmaps, owner);
    // Settings without bitmap groups are not registered, so BitmapListCount counts only lists that
    // have at least one group.
    if (!bitmapsRegistered_ && flashBitmaps.groupCount > 0) {
        g_BitmapLists.push_back(this);
        bitmapsRegistered_ = true;
    }
    for (int32_t i = 0; i < pathDataCount; ++i) {
        pathData[i].data = FindPathData(owner, pathData[i].dataId);
        // The bank's raw path data is offered to the AI world, which the bank owns until it retires it.
        if (pathData[i].data)
            g_AiManager.AnnounceBankPathData(pathData[i].family, pathData[i].objId, pathData[i].data, owner);
    }
    BindId(rainZone, owner);
    BindId(deadRatZPool, owner);
}

// Clears pointers and keeps ids, counts and arrays, so Bind can follow without another Load.
void CBankUiSettings::Unbind() {
    commonTexts = nullptr;
    UnbindRefListUiKinds(unicodeFont);
    for (TextsAndFlashRefs* block : {&general, &mainMenu, &chaptersMenu, &cellPhone, &helper, &tips})
        UnbindTextsAndFlash(*block);
    UnbindRefListUiKinds(chaptersBitmaps);
    UnbindRefListUiKinds(cellPhoneGpsBitmap);
    noMiniMapZone.object = rainZone.object = deadRatZPool.object = nullptr;
    UnbindNamedRefArray(flashSounds);
    UnbindRefListUiKinds(flashBitmaps);
    Unregister(this);
    bitmapsRegistered_ = false;
    for (int32_t i = 0; i < pathDataCount; ++i) {
        // Entries that Deactivate already retired have null data and are skipped, so no entry is
        // retired twice when both steps run.
        if (pathData[i].data) g_AiManager.RetireBankPathData(pathData[i].family, pathData[i].objId);
        pathData[i].data = nullptr;
    }
}

// Walks the groups by rising enum value and decides for each whether it has something bound to
// hand over. Bind must have run before, since the tests look at resolved objects and not at ids.
void CBankUiSettings::Activate() {
    ZORVA_ASSERT_MAIN_THREAD();
    ReportActivation();
    for (uint32_t g = 0; g < kUiGroupCount; ++g) {
        const auto group = static_cast<UiGroup>(g);
        bool handOver = false;
        switch (group) {
            case kUiCommonTexts:
                handOver = commonTexts != nullptr;
                break;
            case kUiChaptersBitmaps:
                // A bank without such a group leaves the current chapter pictures alone, so those
                // of an earlier bank stay in force.
                if (RefGroup* pictures = chaptersBitmaps.Group(kChapterBitmapKind)) {
                    g_ChapterBitmaps = pictures;
                    g_ChapterBitmapsOwner = this;
                    handOver = true;
                }
                break;
            case kUiFlashBitmaps:
                // True only after Bind found at least one bitmap group. Deactivate clears it, so
                // this group needs a new Bind before it is handed over again.
                handOver = bitmapsRegistered_;
                break;
            default:
                // The groups that reach this case are the Unicode font and the six screens.
                // GroupList has a list for each of them, so the dereference never meets null.
                handOver = GetFlashObject(*GroupList(group)) != nullptr;
                break;
        }
        if (handOver && g_Setups[g]) g_Setups[g](*this, group);
    }
}

// Counts bound entries against named ones, so a log line with 3 of 5 sounds shows that two
// references were not resolved.
void CBankUiSettings::ReportActivation() const {
    int32_t sounds = 0;
    for (int32_t i = 0; i < flashSounds.count; ++i)
        sounds += flashSounds.elements[i].ref.object != nullptr;
    int32_t movies = 0;
    // Starts after the common texts, which have no reference list. The picture and bitmap groups
    // are looked at too and count if they hold a bound movie.
    for (uint32_t g = kUiUnicodeFont; g < kUiGroupCount; ++g)
        if (const ResourceRefList* list = GroupList(static_cast<UiGroup>(g)))
            movies += GetFlashObject(*list) != nullptr;
    int32_t paths = 0;
    for (int32_t i = 0; i < pathDataCount; ++i)
        paths += pathData[i].data != nullptr;
    // The distance counts only when it differs from the default: a bank that sets nothing but 30
    // is logged, one that sets nothing but 25 is not.
    const bool any = flashSounds.count > 0 || movies > 0 || flashBitmaps.groupCount > 0 ||
                     pathDataCount > 0 || commonTextsId != 0 || genericActingMaxDistance != 25.0f;
    if (!any || !bank) return;
    g_oxBank.Message(
        "Bank %s: interface settings: %d of %d front-end sounds bound, %d screen movies, %d of %d path data "
        "bound, acting distance %.2f\n",
        bank->path, sounds, flashSounds.count, movies, paths, pathDataCount,
        static_cast<double>(genericActingMaxDistance));
}

void CBankUiSettings::Deactivate() {
    ZORVA_ASSERT_MAIN_THREAD();
    // Called while the pointers are still in place, so the hook can compare them with what the
    // screens are showing.
    if (g_Release) g_Release(*this);
    if (g_ChapterBitmapsOwner == this) {
        g_ChapterBitmaps = nullptr;
        g_ChapterBitmapsOwner = nullptr;
    }
    Unregister(this);
    bitmapsRegistered_ = false;
    for (int32_t i = 0; i < pathDataCount; ++i) {
        if (pathData[i].data) g_AiManager.RetireBankPathData(pathData[i].family, pathData[i].objId);
        // Cleared so that the later Unbind does not retire the entry a second time.
        pathData[i].data = nullptr;
    }
}

// Skips references that are named but not bound, so the result may come from a later item than the
// first.
void* CBankUiSettings::GetFlashObject(const ResourceRefList& list) {
    const RefGroup* movies = list.Group(kUiKindMovie);
    if (!movies) return nullptr;
    for (int32_t i = 0; i < movies->count; ++i)
        if (movies->items[i].object) return movies->items[i].object;
    return nullptr;
}

void* CBankUiSettings::FindPathData(const CResourceBank* owner, uint64_t id) {
    return id ? CResourceBank::FindKindObject(owner, kUiKindPathData, id) : nullptr;
}

// Anything outside the three direct cases goes through ScreenBlock, so the common texts and
// kUiGroupCount both end as null.
const ResourceRefList* CBankUiSettings::GroupList(UiGroup group) const {
    switch (group) {
        case kUiUnicodeFont:
            return &unicodeFont;
        case kUiChaptersBitmaps:
            return &chaptersBitmaps;
        case kUiFlashBitmaps:
            return &flashBitmaps;
        default: {
            const TextsAndFlashRefs* block = ScreenBlock(group);
            return block ? &block->flash : nullptr;
        }
    }
}

// Covers only the groups that pair texts with movies. Add a new screen group here, or Activate
// will dereference a null list for it.
const TextsAndFlashRefs* CBankUiSettings::ScreenBlock(UiGroup group) const {
    switch (group) {
        case kUiGeneral:
            return &general;
        case kUiMainMenu:
            return &mainMenu;
        case kUiChaptersMenu:
            return &chaptersMenu;
        case kUiCellPhone:
            return &cellPhone;
        case kUiHelper:
            return &helper;
        case kUiTips:
            return &tips;
        default:
            return nullptr;
    }
}

// A group out of range is ignored. Passing null removes the callback, as Activate tests the slot
// before calling.
void SetUiGroupSetup(UiGroup group, UiGroupSetup setup) {
    if (group < kUiGroupCount) g_Setups[group] = setup;
}

// There is one hook for all banks: a new one replaces the old, and null turns the step off.
void SetUiSettingsRelease(UiSettingsRelease release) {
    g_Release = release;
}

// Do not keep the result across a bank's deactivation, since it points into that bank's settings.
RefGroup* CurrentChapterBitmaps() {
    return g_ChapterBitmaps;
}

const CBankUiSettings* CurrentChapterBitmapsOwner() {
    return g_ChapterBitmapsOwner;
}

// Valid indices run from 0 to this count minus 1, and only until the next bank is bound, unbound,
// deactivated or cleared.
int32_t BitmapListCount() {
    return static_cast<int32_t>(g_BitmapLists.size());
}

// An index out of range gives null. The address is that of the owner's own member, so it stays
// current if the list is bound anew.
const ResourceRefList* BitmapList(int32_t index) {
    return index >= 0 && index < BitmapListCount() ? &g_BitmapLists[static_cast<size_t>(index)]->flashBitmaps
                                                   : nullptr;
}

const CBankUiSettings* BitmapListOwner(int32_t index) {
    return index >= 0 && index < BitmapListCount() ? g_BitmapLists[static_cast<size_t>(index)] : nullptr;
}
