/*
 * Holds the phone's contacts and calls as bank records, from loading to saving. The two type
 * tables create the records in a bank's arena; Load reads ids and values, Bind turns ids into
 * pointers and works out the starting state, and Activate links the record in. A call becomes
 * received through its chapter block, the spectro meter, taken objects or by being answered, and
 * that makes its contact known. A running call goes through Start, Poll, Answer, Poll and End.
 * World queries go through one replaceable object, notices through an owner that may be null.
 */
#include "game/ui/phone/phone_data.h"

#include <algorithm>
#include <memory>
#include <new>

#include "engine/platform/contract.h"
#include "engine/platform/xmb/xmb_node.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/core/progress/chunk_stream.h"
#include "game/objects/registry/object_host.h"
#include "game/resources/array_data.h"
#include "game/resources/banks/resource_bank.h"
#include "game/resources/banks/type_table.h"

namespace {

// Looked up once at start-up; FindCellPhoneContact searches this table.
const size_t kContactTable = size_t(TypeTableIndex("CellPhoneContact"));
// Saving and restoring share these tags and versions, so a change here affects both sides.
constexpr uint32_t kContactsTag = ChunkTag("CTS");
constexpr uint32_t kContactTag = ChunkTag("CNT");
constexpr uint8_t kContactsVersion = 2;
constexpr uint8_t kContactVersion = 1;
constexpr uint32_t kCallsTag = ChunkTag("CLS");
constexpr uint32_t kCallTag = ChunkTag("CLL");
constexpr uint8_t kCallsVersion = 2;
constexpr uint8_t kCallVersion = 1;
// The saved call flags: bit 0 run (received), bit 1 read.
constexpr uint32_t kSavedRun = 0x1;
constexpr uint32_t kSavedRead = 0x2;

// s_world points to this default until another world is set and is not null, so CellPhoneWorld can
// return a reference. s_owner can be null, and its users test it.
ICellPhoneWorld s_defaultWorld;
ICellPhoneWorld* s_world = &s_defaultWorld;
ICellPhoneOwner* s_owner = nullptr;

// "Props" is an array whose first element holds the flags; a plain value is read as it stands.
uint32_t ReadProps(const oxXMBNode& node) {
    const oxXMBNode props = node.GetChildByName("Props");
    // A missing value and an empty array both read as no flags.
    if (!props.HasValue()) return 0;
    if (props.IsArray()) return props.GetArraySize() > 0 ? props.GetArrayItem(0).GetUInt32() : 0;
    return props.GetUInt32();
}

// Tells a record with chapter rules from one with none. ValidNow asks this, so a record without
// rules is not handed out by chapter.
bool HasBlock(const ChapterValidity& validity) {
    return validity.validIn.count > 0 || validity.exceptIn.count > 0 || validity.restoredChapterId != 0;
}

// Turns the chapter ids into pointers through the world. This must come before ValidNow is asked
// about the block; UnbindValidity takes the pointers away again.
void BindValidity(ChapterValidity& validity, CResourceBank* bank) {
    ICellPhoneWorld& world = CellPhoneWorld();
    auto find = [&](uint64_t id) -> void* { return world.FindEntity(bank, id); };
    BindIdArray(validity.validIn, find);
    BindIdArray(validity.exceptIn, find);
    validity.restoredChapter = validity.restoredChapterId ? find(validity.restoredChapterId) : nullptr;
}

void UnbindValidity(ChapterValidity& validity) {
    UnbindIdArray(validity.validIn);
    UnbindIdArray(validity.exceptIn);
    validity.restoredChapter = nullptr;
}

// The block holds for the current chapter of a loaded chapter.
bool ValidNow(const ChapterValidity& validity) {
    // The cheap conditions come first, so the block is compared with the current chapter only when
    // there is one.
    const ICellPhoneWorld& world = CellPhoneWorld();
    return world.ChapterLoaded() && HasBlock(validity) && world.HasCurrentChapter() &&
           IsValidInCurrentChapter(validity);
}

// Limits a date field to one byte so that it cannot spill into its neighbour in SortKey: -5
// becomes 0 and 300 becomes 255.
uint64_t Clamped(int32_t field) {
    return uint64_t(std::clamp(field, 0, 255));
}

}  // namespace

void SetCellPhoneWorld(ICellPhoneWorld* world) {
    ZORVA_ASSERT_MAIN_THREAD();
    // Null puts the default world back.
    s_world = world ? world : &s_defaultWorld;
}

ICellPhoneWorld& CellPhoneWorld() {
    return *s_world;
}

void SetCellPhoneOwner(ICellPhoneOwner* owner) {
    ZORVA_ASSERT_MAIN_THREAD();
    s_owner = owner;
}

ICellPhoneOwner* CellPhoneOwner() {
    return s_owner;
}

// ---- Contacts --------------------------------------------------------------------------------------------

void CCellPhoneContact::Load(CResourceBank* owner, const oxXMBNode& node) {
    ReadNameAndHash(owner, node);
    props = ReadProps(node);
    flashId = NodeText(node.GetChildByName("FlashId"));
    flashIndex = XmbReadInt(node, "FlashIndex", 0);
    phoneNumber = NodeText(node.GetChildByName("PhoneNumber"));
    // Only ids are read here; Bind looks the chapters up.
    ReadChapterValidity(validity, owner, node.GetChildByName("AlwaysInPhoneInChapters"));
}

void CCellPhoneContact::Clear() {
    ClearChapterValidity(validity);
}

void CCellPhoneContact::Bind() {
    // Comes first because UpdateChapterAvailability reads the bound block.
    BindValidity(validity, bank);
    // Assigned, not added, so flags from an earlier state are dropped. The mask carries the start
    // bit over at its own position.
    contactFlags = props & kKnownAtStart;
    UpdateChapterAvailability(true);
}

void CCellPhoneContact::Unbind() {
    UnbindValidity(validity);
}

void CCellPhoneContact::Activate() {
    ZORVA_ASSERT_MAIN_THREAD();
    // Without an owner there is no list to join, and the contact stays unlinked.
    if (ICellPhoneOwner* owner = CellPhoneOwner()) owner->LinkContact(*this);
}

void CCellPhoneContact::Deactivate() {
    ZORVA_ASSERT_MAIN_THREAD();
    if (ICellPhoneOwner* owner = CellPhoneOwner()) owner->UnlinkContact(*this);
}

void CCellPhoneContact::ResetState() {
    // The same start as in Bind, with the pointers kept.
    contactFlags = props & kKnownAtStart;
    UpdateChapterAvailability(true);
}

// Works in one direction: a block that holds makes the contact known, and one that does not
// changes nothing. A contact has no notice to send, so the argument has no effect.
void CCellPhoneContact::UpdateChapterAvailability(bool) {
    ZORVA_ASSERT_MAIN_THREAD();
    if (ValidNow(validity)) MakeKnown();
}

// ---- Calls -----------------------------------------------------------------------------------------------

CCellPhoneCall::~CCellPhoneCall() {
    cinematic.Reset();
}

void CCellPhoneCall::Load(CResourceBank* owner, const oxXMBNode& node) {
    ReadNameAndHash(owner, node);
    callType = XmbReadInt(node, "CallType", 3);
    props = ReadProps(node);
    contactId = IdChild(node, "Contact");
    // Missing date fields get fixed values, so SortKey has a complete date to work with.
    year = XmbReadInt(node, "Year", 1777);
    month = XmbReadInt(node, "Month", 7);
    day = XmbReadInt(node, "Day", 7);
    hour = XmbReadInt(node, "Hour", 7);
    minute = XmbReadInt(node, "Minute", 7);
    // Voice calls read a cinematic, messages read texts, a chapter block and the auto-send rules.
    // No other type reads anything further.
    if (callType == kVoice) {
        maxRingDuration = XmbReadFloat(node, "MaxRingDuration", 15.0f);
        cinematicBankId = IdChild(node, "CinematicBank");
        cinematicName = NodeText(node.GetChildByName("CinematicName"));
    } else if (callType == kMessage) {
        titleId = IdChild(node, "Title");
        textId = IdChild(node, "Text");
        ReadChapterValidity(validity, owner, node.GetChildByName("AlwaysInPhoneInChapters"));
        // The default of -1 turns this rule off, as does the -1 of the object type below.
        autoSendSpectro = XmbReadFloat(node, "AutoSendWhenSpectroMeterReaches", -1.0f);
        autoSendObjectType = XmbReadInt(node, "AutoSendWhenObjectTypeFirstTaken", -1);
        const oxXMBNode list = node.GetChildByName("AutoSendWhenObjectComplexTypesFirstTaken");
        // A child that is not an array counts as an empty list.
        const int32_t count = list.IsArray() ? ArrayElementCount(list) : 0;
        if (count > kMaxComplexConditions)
            ObjectLog().Error("CellPhoneCall %s: %d object-type conditions, the first %d are kept\n", name,
                              count, kMaxComplexConditions);
        // The conditions go into a fixed array, so surplus ones are reported and dropped.
        conditionCount = std::min(count, kMaxComplexConditions);
        for (int32_t i = 0; i < conditionCount; ++i)
            conditions[i].ReadProperties(list.GetArrayItem(i));
    }
}

void CCellPhoneCall::Clear() {
    ClearChapterValidity(validity);
    // With a count of 0 AutoSendDue looks at no conditions.
    conditionCount = 0;
}

void CCellPhoneCall::Bind() {
    // The contact is found first, since the steps below make it known when the call is already
    // received. The checks run silently: what is due at this point arrives as received and read,
    // without a notice to the owner.
    contact = FindCellPhoneContact(bank, contactId);
    BindValidity(validity, bank);
    cinematicBank = cinematicBankId ? CellPhoneWorld().FindEntity(bank, cinematicBankId) : nullptr;
    ApplyReceivedAtStart();
    UpdateChapterAvailability(true);
    // Called separately because CheckAutoSend leaves at once when no chapter is loaded, while the
    // meter test does not ask for one.
    SpectroMeterTest(false);
    CheckAutoSend(false);
}

void CCellPhoneCall::Unbind() {
    UnbindValidity(validity);
}

void CCellPhoneCall::Activate() {
    ZORVA_ASSERT_MAIN_THREAD();
    // callType comes from data and indexes the contact's lists, so it is checked against their
    // number. A call without a contact is in no list.
    if (!contact || callType < 0 || callType >= CCellPhoneContact::kCallLists) return;
    CCellPhoneCallList& list = contact->calls[callType];
    // Appended at the tail, so a list keeps the order of activation. A linked call must go through
    // Deactivate before it is activated again.
    prev = list.tail;
    next = nullptr;
    (list.tail ? list.tail->next : list.head) = this;
    list.tail = this;
    ++list.count;
}

void CCellPhoneCall::Deactivate() {
    ZORVA_ASSERT_MAIN_THREAD();
    if (!contact || callType < 0 || callType >= CCellPhoneContact::kCallLists) return;
    CCellPhoneCallList& list = contact->calls[callType];
    // An unlinked call has no prev and is not the head. This makes a second Deactivate, or one
    // without an Activate, do nothing.
    bool linked = list.head == this || prev;
    if (!linked) return;
    (prev ? prev->next : list.head) = next;
    (next ? next->prev : list.tail) = prev;
    // Cleared so that the test above sees the call as unlinked from now on.
    prev = next = nullptr;
    --list.count;
}

void CCellPhoneCall::ApplyReceivedAtStart() {
    if (!(props & kReceivedAtStart)) return;
    // Set as read too, so a call present from the start does not count as new.
    callFlags |= kReceived | kRead;
    if (contact) contact->MakeKnown();
}

void CCellPhoneCall::ResetState() {
    cinematic.Reset();
    // The flags are emptied first, because the checks below skip a call that is already received.
    // They then repeat the silent part of Bind.
    callFlags = 0;
    ApplyReceivedAtStart();
    UpdateChapterAvailability(true);
    SpectroMeterTest(false);
    CheckAutoSend(false);
    status = kIdle;
}

// Delivers a call whose chapter block holds. Silent delivery marks it received and read; otherwise
// the owner takes it. With no owner nothing is marked, so a later check can still deliver it.
void CCellPhoneCall::UpdateChapterAvailability(bool silent) {
    ZORVA_ASSERT_MAIN_THREAD();
    if (IsReceived() || !ValidNow(validity)) return;
    if (silent) {
        MarkReceived();
        callFlags |= kRead;
    } else if (ICellPhoneOwner* owner = CellPhoneOwner()) {
        owner->ReceiveCall(*this);
    }
}

// Begins a call. A message has nothing to load and is ready at once; a voice call waits in
// kLoading until Poll finds its bank loaded. When it returns false the status is unchanged and no
// bank has been requested.
bool CCellPhoneCall::Start() {
    ZORVA_ASSERT_MAIN_THREAD();
    if (callType == kMessage) {
        status = kReady;
        return true;
    }
    if (callType != kVoice || !cinematicBank || !*cinematicName) return false;
    // End releases this request.
    CellPhoneWorld().RequestCinematicBank(*cinematicBank);
    status = kLoading;
    return true;
}

void CCellPhoneCall::Poll() {
    ICellPhoneWorld& world = CellPhoneWorld();
    // Once the bank is loaded the call becomes ready even if the cinematic is not found; Answer
    // then finishes it straight away.
    if (status == kLoading) {
        if (!cinematicBank || !world.CinematicBankLoaded(*cinematicBank)) return;
        CWeakRefAnchor* anchor = nullptr;
        if (void* found = world.FindPlayableCinematic(*cinematicBank, cinematicName, &anchor))
            cinematic.Set(anchor, found);
        status = kReady;
    } else if (status == kPlaying) {
        void* cin = cinematic.value;
        // The play request counts as playing, so the call does not end between Answer and the
        // moment the cinematic really begins. A cinematic that has gone away ends it too.
        if (!cin || !(world.CinematicFlags(cin) & (kCinPlayRequest | kCinPlaying))) status = kFinished;
    }
}

void CCellPhoneCall::Answer() {
    // Only a ready call can be answered, so a repeated Answer does nothing.
    if (status != kReady) return;
    ICellPhoneWorld& world = CellPhoneWorld();
    if (void* cin = cinematic.value) {
        const uint32_t flags = world.CinematicFlags(cin);
        // A cinematic already played runs again only if it is locked or bit 0 of its entity flags
        // is clear. When it may not run, the status still becomes kPlaying and the next Poll,
        // finding neither flag, finishes the call.
        const bool mayPlay =
            (flags & kCinLocked) || !(world.CinematicEntityFlags(cin) & 0x1) || !(flags & kCinPlayed);
        if (!(flags & kCinPlaying) && mayPlay) world.SetCinematicFlags(cin, flags | kCinPlayRequest);
        status = kPlaying;
    } else {
        status = kFinished;
    }
    // Reached with or without a cinematic: answering is what counts.
    MarkReceived();
}

void CCellPhoneCall::End() {
    ZORVA_ASSERT_MAIN_THREAD();
    ICellPhoneWorld& world = CellPhoneWorld();
    if (void* cin = cinematic.value) {
        uint32_t flags = world.CinematicFlags(cin);
        // A locked cinematic is left to run. Otherwise the pending request is withdrawn, and a
        // stop is asked for only if it is already playing.
        if (!(flags & kCinLocked)) {
            flags &= ~kCinPlayRequest;
            if (flags & kCinPlaying) flags |= kCinStopRequest;
            world.SetCinematicFlags(cin, flags);
        }
    }
    // The reference is dropped before the bank that holds the cinematic is released.
    cinematic.Reset();
    if (cinematicBank) world.ReleaseCinematicBank(*cinematicBank);
    status = kIdle;
}

void CCellPhoneCall::MarkReceived() {
    // Leaves the read flag alone; silent callers set it themselves.
    callFlags |= kReceived;
    if (contact) contact->MakeKnown();
}

// True as soon as one condition is met. The single object type is looked up under both values of
// the first argument, the listed conditions only under 0.
bool CCellPhoneCall::AutoSendDue() const {
    const ICellPhoneWorld& world = CellPhoneWorld();
    if (autoSendObjectType != -1 &&
        (world.TakenCount(0, autoSendObjectType) > 0 || world.TakenCount(1, autoSendObjectType) > 0))
        return true;
    for (int32_t i = 0; i < conditionCount; ++i) {
        const CObjectTypeCondition& c = conditions[i];
        // A subtype of -1 accepts the type as a whole. Otherwise the subtype is a bit number: 5
        // tests 0x20. The range check keeps the shift within 32 bits.
        if (c.subtype == -1) {
            if (world.TakenCount(0, c.type) != 0) return true;
        } else if (c.subtype >= 0 && c.subtype < 32 && (world.TakenSubTypes(c.type) >> c.subtype & 1u)) {
            return true;
        }
    }
    return false;
}

void CCellPhoneCall::SpectroMeterTest(bool notify) {
    // Written as a negated comparison so that -1, 0 and NaN all mean no threshold.
    if (callType != kMessage || !(autoSendSpectro > 0.0f) || IsReceived()) return;
    // Reaching the value is enough: a threshold of 50 is met at exactly 50.
    if (CellPhoneWorld().SpectroMeterValue() < autoSendSpectro) return;
    if (notify) {
        if (ICellPhoneOwner* owner = CellPhoneOwner()) owner->ReceiveCall(*this);
    } else {
        MarkReceived();
        callFlags |= kRead;
    }
}

void CCellPhoneCall::CheckAutoSend(bool notify) {
    if (callType != kMessage || !CellPhoneWorld().ChapterLoaded() || IsReceived()) return;
    if (AutoSendDue()) {
        // Marked received here whether or not there is an owner, who is only told of the arrival.
        // The other two routes hand the call to ReceiveCall instead.
        MarkReceived();
        if (notify) {
            if (ICellPhoneOwner* owner = CellPhoneOwner()) owner->OnMessageArrived();
        } else {
            callFlags |= kRead;
        }
    }
    // This argument means silent, the opposite of notify. If the call has just been received, both
    // checks return at once.
    UpdateChapterAvailability(!notify);
    SpectroMeterTest(notify);
}

// Packs the date so that a plain comparison orders calls: unread in bit 56, 24 bits of year, then
// a byte each for month, day, hour and minute. A read call of 7 July 1777, 7:07, gives
// 0x000006F107070707; unread it gives 0x010006F107070707. Any unread call thus ranks above all
// read ones.
uint64_t CCellPhoneCall::SortKey() const {
    const uint64_t unread = IsRead() ? 0 : 1;
    return unread << 56 | uint64_t(uint32_t(year) & 0xFFFFFF) << 32 | Clamped(month) << 24 |
           Clamped(day) << 16 | Clamped(hour) << 8 | Clamped(minute);
}

// ---- The bank types --------------------------------------------------------------------------------------

namespace {

// Builds a record in the bank's arena. The block is larger by one alignment, so the address can be
// rounded up and the object still fits: with an alignment of 8, 0x1003 becomes 0x1008. A null bank
// or a full arena is logged and gives null.
template <class Object>
Object* MakeInArena(CResourceBank* bank, const char* what) {
    void* block = bank ? bank->ArenaAlloc(sizeof(Object) + alignof(Object)) : nullptr;
    if (!block) {
        ObjectLog().Error("%s: no memory in the bank for a record\n", what);
        return nullptr;
    }
    auto address = reinterpret_cast<uintptr_t>(block);
    address = (address + alignof(Object) - 1) & ~uintptr_t(alignof(Object) - 1);
    return new (reinterpret_cast<void*>(address)) Object();
}

// Creates the contacts of a bank and saves their flags, one record per contact inside a common
// chunk.
class CCellPhoneContactTable final : public CResourceTypeTable {
  public:
    using CResourceTypeTable::CResourceTypeTable;

    CResource* Create(CResourceBank* bank, const oxXMBNode&, int32_t) override {
        return MakeInArena<CCellPhoneContact>(bank, "CellPhoneContact");
    }
    // Runs the destructor only; the memory belongs to the bank's arena and must not be deleted.
    void DestroyObject(CResource* object) override { object->~CResource(); }

    void SaveStates(CChunkWriter* stream) override {
        if (!stream) return;
        // EndChunk is called even when the chunk could not be begun, here and for each record
        // below, so the calls stay paired.
        if (!stream->BeginReplacingChunk(kContactsTag, kContactsVersion, false)) {
            stream->EndChunk();
            return;
        }
        for (int32_t i = 0; i < Count(); ++i) {
            const auto* contact = static_cast<const CCellPhoneContact*>(Objects()[i]);
            if (!contact) continue;
            if (stream->BeginChunk(kContactTag, kContactVersion, true)) {
                stream->WriteU64(contact->id);
                // Only these two bits are saved; RestoreStates applies the same mask, so no other
                // bit enters from a save.
                stream->WriteWord(contact->contactFlags &
                                  (CCellPhoneContact::kKnown | CCellPhoneContact::kCalled));
            }
            stream->EndChunk();
        }
        stream->EndChunk();
    }

    void RestoreStates(CChunkWriter* stream) override {
        if (!stream || !stream->EnterChunk(kContactsTag, kContactsVersion)) return;
        const uint32_t* table = stream->CurrentChunk();
        // The search goes on behind each entry: header words plus payload length, counted in
        // 32-bit words. Starting again at the entry itself would find it forever.
        for (const uint32_t* entry = stream->FindTaggedChunk(nullptr, kContactTag, table, kContactVersion);
             entry; entry = stream->FindTaggedChunk(entry + kChunkHeaderWords + ChunkLengthOf(entry),
                                                    kContactTag, table, kContactVersion)) {
            if (!IsDataChunk(entry)) continue;
            CChunkReader payload = ChunkPayload(entry);
            uint64_t id = 0;
            uint32_t flags = 0;
            if (!payload.ReadU64(id) || !payload.ReadWord(flags)) {
                // One short record is refused and the rest are still read.
                stream->RefuseChunk(entry, "a contact's record is cut short");
                continue;
            }
            // Merged with OR, so a contact known from the start stays known when the save has the
            // bit clear. Ids without a contact here are skipped.
            if (auto* contact = static_cast<CCellPhoneContact*>(Find(id)))
                contact->contactFlags |= flags & (CCellPhoneContact::kKnown | CCellPhoneContact::kCalled);
        }
        stream->LeaveChunk();
    }
};

// The same scheme for calls, which also pass their received state on to their contact.
class CCellPhoneCallTable final : public CResourceTypeTable {
  public:
    using CResourceTypeTable::CResourceTypeTable;

    CResource* Create(CResourceBank* bank, const oxXMBNode&, int32_t) override {
        return MakeInArena<CCellPhoneCall>(bank, "CellPhoneCall");
    }
    void DestroyObject(CResource* object) override { object->~CResource(); }

    void SaveStates(CChunkWriter* stream) override { SaveFlags(stream); }
    void RestoreStates(CChunkWriter* stream) override { RestoreFlags(stream); }

    // "CLS" v2 holding one "CLL" v1 per call in table order: the name hash (low word first) and the run
    // and read bits. An empty "CLS" is dropped by the writer when it closes.
    void SaveFlags(CChunkWriter* stream) {
        // A table without calls writes no chunk at all.
        if (!stream || Count() == 0) return;
        if (!stream->BeginReplacingChunk(kCallsTag, kCallsVersion, false)) {
            stream->EndChunk();
            return;
        }
        for (int32_t i = 0; i < Count(); ++i) {
            const auto* call = static_cast<const CCellPhoneCall*>(Objects()[i]);
            if (!call) continue;
            if (stream->BeginChunk(kCallTag, kCallVersion, true)) {
                stream->WriteU64(call->id);
                // The flags are translated to fixed saved bits, so the values used in memory do
                // not have to match the save. A call received but not read is stored as 1.
                stream->WriteWord((call->IsReceived() ? kSavedRun : 0u) | (call->IsRead() ? kSavedRead : 0u));
            }
            stream->EndChunk();
        }
        stream->EndChunk();
    }

    // Sets the saved bits back (a clear bit leaves the call's own as it is); a run call makes its contact
    // known. Ids this table does not hold are skipped.
    void RestoreFlags(CChunkWriter* stream) {
        if (!stream || !stream->EnterChunk(kCallsTag, kCallsVersion)) return;
        const uint32_t* table = stream->CurrentChunk();
        for (const uint32_t* entry = stream->FindTaggedChunk(nullptr, kCallTag, table, kCallVersion); entry;
             entry = stream->FindTaggedChunk(entry + kChunkHeaderWords + ChunkLengthOf(entry), kCallTag,
                                             table, kCallVersion)) {
            if (!IsDataChunk(entry)) continue;
            CChunkReader payload = ChunkPayload(entry);
            uint64_t id = 0;
            uint32_t flags = 0;
            if (!payload.ReadU64(id) || !payload.ReadWord(flags)) {
                stream->RefuseChunk(entry, "a call's record is cut short");
                continue;
            }
            // The cast holds because Create makes nothing but calls in this table.
            auto* call = static_cast<CCellPhoneCall*>(Find(id));
            if (!call) continue;
            if (flags & kSavedRun) {
                call->callFlags |= CCellPhoneCall::kReceived;
                // The contact pointer comes from Bind, so the calls must be bound before their
                // states are restored for this to reach the contact.
                if (call->contact) call->contact->contactFlags |= CCellPhoneContact::kKnown;
            }
            if (flags & kSavedRead) call->callFlags |= CCellPhoneCall::kRead;
        }
        stream->LeaveChunk();
    }
};

std::unique_ptr<CResourceTypeTable> MakeContactTable(const char* name) {
    return std::make_unique<CCellPhoneContactTable>(name);
}

std::unique_ptr<CResourceTypeTable> MakeCallTable(const char* name) {
    return std::make_unique<CCellPhoneCallTable>(name);
}

}  // namespace

// Makes both record types available to the banks. The contact name must stay the one used for
// kContactTable, or lookups would go to a different table.
void InstallCellPhoneBankTypes() {
    ZORVA_ASSERT_MAIN_THREAD();
    RegisterTypeTableMaker("CellPhoneContact", MakeContactTable);
    RegisterTypeTableMaker("CellPhoneCall", MakeCallTable);
}

void RemoveCellPhoneBankTypes() {
    // Registers null under the same two names, replacing the makers set above.
    RegisterTypeTableMaker("CellPhoneContact", nullptr);
    RegisterTypeTableMaker("CellPhoneCall", nullptr);
}

CCellPhoneContact* FindCellPhoneContact(CResourceBank* bank, uint64_t id) {
    if (!bank || id == 0) return nullptr;
    // An object of another type gives null here. CCellPhoneCall::Bind may therefore leave contact
    // null, and the call's methods test it before use.
    return dynamic_cast<CCellPhoneContact*>(CResourceBank::FindTypeObject(bank, kContactTable, id));
}
