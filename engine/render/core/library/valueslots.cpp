/*
 * Keeps a table of two-copy values and passes changes from front to back once per Publish. Writes
 * to a bound slot's front copy set a bit in the table's dirty array; Publish copies the slots so
 * marked, records them as pending and clears the dirty bits. Clients hold slots through the
 * module, which tracks use in a separate bit array. The marks live in the table, so a slot without
 * an owner can be written but is never dirty or pending.
 */
#include "engine/render/core/library/valueslots.h"

#include <cstring>

oxGfxSlotModule* g_GfxSlotModule = nullptr;

// ---- One slot -------------------------------------------------------------------------------------------

void oxGfxDoubleBufferedValue::MarkDirty() {
    if (owner) owner->MarkDirty(index);
}

void oxGfxDoubleBufferedValue::Reset() {
    ClearDirty();
    ClearPending();
    std::memset(front, 0, sizeof(front));
    std::memset(back, 0, sizeof(back));
}

void oxGfxDoubleBufferedValue::Commit() {
    std::memcpy(back, front, sizeof(back));
}

bool oxGfxDoubleBufferedValue::IsDirty() const {
    return owner ? owner->IsDirty(index) : false;
}

bool oxGfxDoubleBufferedValue::ClearDirty() {
    if (owner) owner->ClearDirty(index);
    return true;
}

bool oxGfxDoubleBufferedValue::IsPending() const {
    return owner ? owner->IsPending(index) : false;
}

bool oxGfxDoubleBufferedValue::ClearPending() {
    if (owner) owner->ClearPending(index);
    return true;
}

uint32_t* oxGfxDoubleBufferedValue::Get(uint32_t which) {
    // Marked even if the caller only reads, because the returned pointer allows later writes that
    // nothing else would notice.
    if (which == kFront) MarkDirty();
    return which == kBack ? back : front;
}

void oxGfxDoubleBufferedValue::SetBoth(const void* frontSource, const void* backSource) {
    MarkDirty();
    if (frontSource) std::memcpy(front, frontSource, sizeof(front));
    if (backSource) std::memcpy(back, backSource, sizeof(back));
}

void oxGfxDoubleBufferedValue::Set(const void* source, uint32_t which) {
    if (!source) return;
    if (which == kBack) {
        // Bypasses the marks; the slot's next commit overwrites this value with the front copy.
        std::memcpy(back, source, sizeof(back));
        return;
    }
    if (which == kFront) MarkDirty();
    std::memcpy(front, source, sizeof(front));
}

// ---- The table ------------------------------------------------------------------------------------------

bool oxGfxDoubleBuffer::Resize(uint32_t count, bool bind) {
    const uint32_t old = Count();
    // New marks start set, so a new slot counts as dirty until it is committed or cleared.
    if (!dirty_.Resize(count, true) || !pending_.Resize(count, true)) return false;
    if (count < old) {
        slots_.resize(count);
    } else {
        slots_.reserve(count);
        for (uint32_t i = old; i < count; ++i) {
            auto* slot = new oxGfxDoubleBufferedValue;
            if (!slot) return false;
            slots_.emplace_back(slot);
        }
    }
    if (bind)
        for (uint32_t i = 0; i < count; ++i)
            slots_[i]->Bind(i, this);
    return true;
}

void oxGfxDoubleBuffer::CommitAll() {
    for (auto& slot : slots_)
        slot->Commit();
}

void oxGfxDoubleBuffer::CommitDirty() {
    if (pending_.Count() != dirty_.Count()) pending_.Resize(dirty_.Count(), false);
    // Dirty slots are few: the words are scanned for set bits rather than every slot asked.
    for (uint32_t i = dirty_.FindFirst(true); i != oxGfxBitArray::kNotFound && i < dirty_.Count(); ++i) {
        // The search yields only the first dirty slot; from there each mark is tested. With slots
        // 5 and 9 dirty, 0 to 4 are skipped and 6 to 8 are passed over here.
        if (!dirty_.Get(i)) continue;
        // Outlives the dirty mark, which Publish clears right after the commit.
        pending_.Set(i, true);
        slots_[i]->Commit();
    }
}

void oxGfxDoubleBuffer::ClearAllDirty() {
    const uint32_t n = dirty_.Count();
    // Going through size 0 makes every bit a new one, which the second call fills with false.
    dirty_.Resize(0, false);
    dirty_.Resize(n, false);
}

void oxGfxDoubleBuffer::Free() {
    slots_.clear();
    slots_.shrink_to_fit();
    dirty_.Resize(0, false);
    pending_.Resize(0, false);
}

void oxGfxDoubleBuffer::Update(uint32_t i, const void* frontSource, const void* backSource) {
    if (oxGfxDoubleBufferedValue* slot = Slot(i)) {
        slot->SetBoth(frontSource, backSource);
        // SetBoth marks through the slot's owner; this also covers slots that Resize left unbound.
        MarkDirty(i);
    }
}

uint32_t oxGfxDoubleBuffer::MemoryUse() const {
    // Counts the value copies and one mark array: 2048 slots give 2048 * 2 * 28 + 256 = 114944
    // bytes.
    return static_cast<uint32_t>(slots_.capacity()) * 2 * oxGfxDoubleBufferedValue::kValueBytes +
           dirty_.Count() / 8;
}

// ---- Clients --------------------------------------------------------------------------------------------

oxGfxSlotClient::~oxGfxSlotClient() {
    // The slot goes back here; DeleteClient itself only releases the client.
    if (module_ && slot_) module_->ReleaseSlot(slot_);
}

void oxGfxSlotClient::Take(oxGfxSlotModule& module, uint32_t index) {
    module_ = &module;
    // An index equal to the capacity fails this test, which NewClient() uses to ask for the null
    // slot.
    if (index < module.capacity_ && index < module.table_.Count()) {
        module.inUse_.Set(index, true);
        slot_ = module.table_.Slot(index);
    } else {
        slot_ = &oxGfxSlotModule::NullSlot();
    }
}

// ---- The module -----------------------------------------------------------------------------------------

oxGfxDoubleBufferedValue& oxGfxSlotModule::NullSlot() {
    static oxGfxDoubleBufferedValue s_Null;
    return s_Null;
}

oxGfxSlotModule::oxGfxSlotModule(uint32_t capacity) : oxGfxTaggedObject(kTag), capacity_(capacity) {
    // The first module becomes the global one; later ones do not replace it.
    if (!g_GfxSlotModule) g_GfxSlotModule = this;
}

oxGfxSlotModule::~oxGfxSlotModule() {
    if (g_GfxSlotModule == this) g_GfxSlotModule = nullptr;
}

uint32_t oxGfxSlotModule::Init() {
    if (capacity_ == 0) return 1;
    // An index equal to the capacity lies outside the table, and without an owner the null slot's
    // marks go nowhere.
    NullSlot().Bind(capacity_, nullptr);
    if (!inUse_.Resize(0, false) || !inUse_.Resize(capacity_, false)) return 2;
    if (!table_.Resize(capacity_, true)) return 2;
    // Resize left the new slots marked, but both copies are zero, so there is nothing to publish
    // yet.
    table_.ClearAllDirty();
    if (!clients_.SetCapacity(capacity_)) return 2;
    return 0;
}

uint32_t oxGfxSlotModule::Publish() {
    // Must come before the clearing, as the dirty marks are what selects the slots to copy.
    table_.CommitDirty();
    table_.ClearAllDirty();
    return 0;
}

oxGfxSlotClient* oxGfxSlotModule::NewClient(uint32_t index) {
    oxGfxSlotClient* client = clients_.Allocate();
    if (client) client->Take(*this, index);
    return client;
}

oxGfxSlotClient* oxGfxSlotModule::NewClient() {
    // Stays at the capacity when the scan finds no free slot.
    uint32_t free = capacity_;
    for (uint32_t i = 0; i < capacity_ && i < table_.Count(); ++i)
        if (!inUse_.Get(i)) {
            free = i;
            break;
        }
    return NewClient(free);
}

uint32_t oxGfxSlotModule::DeleteClient(oxGfxSlotClient* client) {
    if (!client) return 4;
    clients_.Release(client);
    return 0;
}

void oxGfxSlotModule::ReleaseSlot(oxGfxDoubleBufferedValue* slot) {
    // The in-use test makes a second release of the same slot do nothing.
    if (!slot || slot == &NullSlot() || slot->index >= capacity_ || !InUse(slot->index)) return;
    // Reset before the slot is marked free, so its next holder starts with zeroed copies and no
    // marks.
    slot->Reset();
    inUse_.Set(slot->index, false);
}
