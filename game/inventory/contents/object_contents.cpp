/*
 * Reads, runs, saves and restores the contents of an object, keeping each content's amount in step
 * with a volume counter shared by the container. Data is read first; Resolve then links the
 * contents to their container, fills them with their starting units and recounts the used volume.
 * From there, units move through AddUnits and RemoveUnits, which adjust the counter as they go,
 * while code that writes amounts directly, such as a restore, relies on RecomputeUsedVolume
 * afterwards. Breaking and exploding are one-way steps held in runtimeFlags, and they reach
 * effects and explosions through two installed interfaces that may be null.
 */
#include "game/inventory/contents/object_contents.h"

#include <algorithm>
#include <new>

#include "engine/platform/contract.h"
#include "engine/platform/oxlib.h"
#include "engine/platform/xmb/xmb_node.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/core/progress/chunk_stream.h"
#include "game/inventory/contents/content_kinds.h"
#include "game/objects/registry/object_banks.h"
#include "game/objects/registry/object_host.h"

namespace {

// Borrowed pointers, null until a setter installs something; the uses below test them first, so
// contents also work with neither installed.
IContentsExplosives* g_Explosives = nullptr;
IContentsEffects* g_Effects = nullptr;

// Only the first array item is read, and an absent or empty array gives 0, which means no flag is
// set.
int32_t FirstArrayInt(const oxXMBNode& node) {
    return node.GetArraySize() > 0 ? int32_t(node.GetArrayItem(0).GetUInt32()) : 0;
}

CContentKey KeyOf(const CObjectTypeCondition& condition) {
    return CContentKey{condition.type, condition.subtype};
}

}  // namespace

void SetContentsExplosives(IContentsExplosives* explosives) {
    g_Explosives = explosives;
}
void SetContentsEffects(IContentsEffects* effects) {
    g_Effects = effects;
}
IContentsEffects* ContentsEffects() {
    return g_Effects;
}

int32_t GetSubTypeCount(int32_t type) {
    // Indexed by EContentType, so the order must follow the enum. Type 0 gives 3: liquids use
    // sub-types 0 to 2, and 3 is their none value.
    static constexpr int32_t kCounts[kContentTypeCount] = {3, 2, 1, 1, 2, 2, 2, 1, 1};
    return type >= 0 && type < kContentTypeCount ? kCounts[type] : -1;
}

// ---- Counter, records ---------------------------------------------------------------------------------

void CMaxNumCounter::Read(const oxXMBNode& node) {
    maxNum = XmbReadInt(node, "MaxNum", 0);
    current = XmbReadInt(node, "StartNum", 0);
}

// Volume above the maximum is dropped: with a maximum of 10, adding 5 to 8 gives 10. The counter
// can therefore stand below the sum of the amounts until RecomputeUsedVolume runs.
void CMaxNumCounter::Add(int32_t volume) {
    current = std::min(current + volume, maxNum);
}

void CMaxNumCounter::Remove(int32_t volume) {
    current = std::max(current - volume, 0);
}

void CContentSpec::Read(const oxXMBNode& node) {
    CObjectTypeCondition condition;
    condition.ReadProperties(node.GetChildByName("ContentType"));
    ContentType = KeyOf(condition);
    NumUnits = XmbReadInt(node, "NumUnits", 0);
}

// ---- One content --------------------------------------------------------------------------------------

void CObjectContent::Read(CResourceBank* owner, const oxXMBNode& node) {
    // The none sub-type as the default means no restriction here and, for StartingSubType, a
    // content that starts empty.
    SubTypeRequired = XmbReadInt(node, "SubTypeRequired", noneSubType_);
    StartingSubType = XmbReadInt(node, "StartingSubType", noneSubType_);
    StartingNumUnits = XmbReadInt(node, "StartingNumUnits", 0);
    SpawnObjectType.ReadProperties(node.GetChildByName("SpawnObjectType"));
    const oxXMBNode volumes = node.GetChildByName("UnitSlotVolumes");
    UnitSlotVolumes =
        NewContentArray<CUnitSlotVolume>(owner, volumes.GetArraySize(), "Object contents", "unit volumes");
    // Loops over the allocated count, not the node's array size, because the array is empty when
    // the arena had no room.
    for (uint32_t i = 0; i < UnitSlotVolumes.count; ++i) {
        const oxXMBNode item = volumes.GetArrayItem(int32_t(i));
        UnitSlotVolumes.items[i].SubType = XmbReadInt(item, "SubType", -1);
        UnitSlotVolumes.items[i].NumSlotsNeeded = XmbReadInt(item, "NumSlotsNeeded", 1);
    }
    ContentFlags = FirstArrayInt(node.GetChildByName("ContentFlags"));
    AddToInventoryType = XmbReadInt(node, "AddToInventoryType", 3);
    const oxXMBNode fx = node.GetChildByName("BreakFxDescs");
    BreakFxDescs =
        NewContentArray<CBreakFxDesc>(owner, fx.GetArraySize(), "Object contents", "break effects");
    for (uint32_t i = 0; i < BreakFxDescs.count; ++i) {
        const oxXMBNode item = fx.GetArrayItem(int32_t(i));
        BreakFxDescs.items[i].SubType = XmbReadInt(item, "SubType", -1);
        BreakFxDescs.items[i].Fx = ReadPropertyU64(item, "Fx");
        BreakFxDescs.items[i].FxOnFire = ReadPropertyU64(item, "FxOnFire");
    }
}

// Only drops the references; the arrays belong to the bank's arena, so there is nothing to free
// here.
void CObjectContent::Clear() {
    UnitSlotVolumes = {};
    BreakFxDescs = {};
}

// Stops the break effects that PlayBreakFx left running. Clearing the instance makes a second call
// harmless, and Start relies on that by calling this each time.
void CObjectContent::Unresolve() {
    for (CBreakFxDesc& desc : BreakFxDescs) {
        if (desc.instance && g_Effects) g_Effects->Stop(desc.instance);
        desc.instance = 0;
    }
}

void CObjectContent::Start() {
    // AddUnits does nothing for an unlimited content, so its sub-type has to be set directly; its
    // amount stays as it is.
    if (IsUnlimited()) {
        SetCurrentSubType(StartingSubType);
    } else if (Accepts(StartingSubType)) {
        AddUnits(StartingNumUnits, StartingSubType, nullptr);
    } else {
        // A starting sub-type the content refuses starts it empty rather than holding units of none.
        ResetSubType();
    }
    Unresolve();
}

// The type is stored first because the container finds contents and checks keys by it. Emptying
// before Start matters too: Accepts refuses any other sub-type while units are still held.
void CObjectContent::Resolve(IContentsOwner*, int32_t contentType) {
    type = int16_t(contentType);
    Empty();
    Start();
    AfterReset();
}

// Does not empty the content itself. CObjectContents::Reset calls EmptyAll beforehand, without
// which the starting units would be added on top of those held.
void CObjectContent::Reset() {
    Start();
    AfterReset();
}

IContentsOwner* CObjectContent::GetOwnerObject() const {
    return container ? container->owner : nullptr;
}

// Leaves the counter alone, since CObjectContents::CopyFrom copies it whole; counting here as well
// would add the volume twice.
void CObjectContent::CopyFrom(const CObjectContent& other) {
    subType = other.subType;
    amount = other.amount;
    if (amount > 0) OnFilled();
}

// An unlimited content is not empty even with an amount of 0.
bool CObjectContent::IsEmpty() const {
    return !IsUnlimited() && amount < 1;
}

// Own-capacity and unlimited contents are filtered out here, as is a content with no container, so
// callers can report every change without checking.
void CObjectContent::CountUp(int32_t volume) {
    if (container && container->counter && IsCounted() && volume > 0) container->counter->Add(volume);
}

void CObjectContent::CountDown(int32_t volume) {
    if (container && container->counter && IsCounted() && volume > 0) container->counter->Remove(volume);
}

// The amount and sub-type are cleared before OnEmptied runs, so the hook sees an empty content and
// gets the old sub-type as its argument. The hook also runs when the content was already empty.
void CObjectContent::Empty() {
    const int32_t previous = subType;
    const int32_t old = amount;
    amount = 0;
    ResetSubType();
    CountDown(old);
    OnEmptied(previous);
}

// An exact entry wins, then an entry for the none sub-type serves as the default, then 1. For a
// liquid (none is 3) with entries 1 -> 2 and 3 -> 4, sub-type 1 takes 2, sub-type 0 takes 4, and
// none itself takes 0.
int32_t CObjectContent::GetUnitVolume(int32_t s) const {
    if (s == noneSubType_) return 0;
    for (const CUnitSlotVolume& volume : UnitSlotVolumes)
        if (volume.SubType == s) return volume.NumSlotsNeeded;
    for (const CUnitSlotVolume& volume : UnitSlotVolumes)
        if (volume.SubType == noneSubType_) return volume.NumSlotsNeeded;
    return 1;
}

// Counts whole units only: an amount of 5 at a volume of 2 is 2 units. The volume test avoids
// dividing by zero when the data gives a volume of 0.
int32_t CObjectContent::GetUnitCount() const {
    if (subType == noneSubType_) return 0;
    const int32_t volume = GetUnitVolume(subType);
    return volume > 0 ? amount / volume : 0;
}

// A sub-type out of range, or other than the required one, becomes none instead of being kept.
void CObjectContent::SetCurrentSubType(int32_t s) {
    if (s < 0 || s > noneSubType_ || (SubTypeRequired != noneSubType_ && s != SubTypeRequired))
        subType = int16_t(noneSubType_);
    else
        subType = int16_t(s);
}

// A content that holds something takes only more of the same sub-type; an empty one takes any real
// sub-type its data allows. An unlimited content counts as holding something, so it accepts only
// its current sub-type.
bool CObjectContent::Accepts(int32_t s) const {
    if (s < 0 || s >= noneSubType_) return false;
    if (!IsEmpty()) return s == subType;
    return SubTypeRequired == noneSubType_ || SubTypeRequired == s;
}

// Asking for 5 units with room for 3 succeeds and gives 3, so callers must add outN, not the count
// they asked for. outN is written only on success. Without a container there is no capacity to
// check and the count passes unchanged.
bool CObjectContent::CanAdd(int32_t s, int32_t count, int32_t* outN) const {
    if (!Accepts(s)) return false;
    const int32_t n =
        container ? std::min(count, container->GetFreeUnits(CContentKey{type, int16_t(s)}, this)) : count;
    if (n <= 0) return false;
    if (outN) *outN = n;
    return true;
}

// Checks neither the room nor whether the sub-type fits what is held; settle both beforehand, as
// SetFromSpec does through CanAdd.
int32_t CObjectContent::AddUnits(int32_t n, int32_t s, CObjectContent*) {
    if (n <= 0) return 0;
    if (IsUnlimited()) return n;
    // Must be read before the amount changes, as it decides whether the sub-type is set and
    // OnFilled called. The sub-type is set first so the hook can read it.
    const bool wasEmpty = IsEmpty();
    const int32_t volume = GetUnitVolume(s) * n;
    amount += volume;
    if (wasEmpty) {
        SetCurrentSubType(s);
        OnFilled();
    }
    CountUp(volume);
    return volume;
}

// With 5 held at a volume of 2, removing 3 units asks for 6 but takes 5. Once nothing is left the
// sub-type returns to none, which lets the content accept another one.
void CObjectContent::RemoveUnits(int32_t n) {
    if (IsUnlimited() || n <= 0) return;
    // Never more than is held, so the counter gets back only what the content had.
    const int32_t volume = std::min(GetUnitVolume(subType) * n, amount);
    amount -= volume;
    CountDown(volume);
    if (IsEmpty()) {
        const int32_t previous = subType;
        ResetSubType();
        OnEmptied(previous);
    }
}

// Replaces what is held, and only the difference reaches the counter: going from 3 to 5 units at a
// volume of 2 changes the amount from 6 to 10 and counts up 4.
void CObjectContent::SetUnits(int32_t n, int32_t s) {
    if (IsUnlimited()) return;
    if (n < 1) {
        const int32_t previous = subType;
        CountDown(amount);
        amount = 0;
        ResetSubType();
        OnEmptied(previous);
        return;
    }
    const int32_t old = amount;
    const bool wasEmpty = IsEmpty();
    amount = GetUnitVolume(s) * n;
    SetCurrentSubType(s);
    if (wasEmpty) OnFilled();
    if (amount > old)
        CountUp(amount - old);
    else
        CountDown(old - amount);
}

// Emptying first frees the content's own volume and lifts the tie to its old sub-type, so CanAdd
// judges the spec against the room that really remains. A spec for another type changes no units,
// yet AfterReset still runs.
void CObjectContent::SetFromSpec(const CContentSpec& spec) {
    if (spec.ContentType.type == type) {
        Empty();
        int32_t n = 0;
        if (CanAdd(spec.ContentType.subType, spec.NumUnits, &n)) AddUnitsOf(spec.ContentType.subType, n);
    }
    AfterReset();
}

bool CObjectContent::AbsorbObject(IContentsOwner& object, int32_t* outUnits) {
    // A type of -1 means that no object stands for a unit of this content.
    if (SpawnObjectType.type == -1 ||
        !SpawnObjectType.Matches(object.ContentsObjectType(), object.ContentsObjectSubType()))
        return false;
    const int32_t n = AddUnits(1, object.ContentsObjectSubType(), nullptr);
    if (outUnits) *outUnits = n;
    return n > 0;
}

int32_t CObjectContent::AddFrom(CObjectContent& source, int32_t n, bool removeFromSource) {
    // Added before removal, because taking the source's last unit resets its sub-type to none.
    const int32_t added = AddUnits(n, source.subType, &source);
    if (removeFromSource) source.RemoveUnits(n);
    return added;
}

int32_t CObjectContent::TransferTo(int32_t n, CObjectContent* target) {
    // Limits the request to the whole units held; an unlimited content gives whatever is asked.
    if (!IsUnlimited()) n = std::min(n, GetUnitCount());
    if (n <= 0) return 0;
    // Kept aside because RemoveUnits may reset the sub-type. With no target the units are simply
    // discarded.
    const int32_t held = subType;
    RemoveUnits(n);
    if (target) {
        target->type = type;
        target->subType = int16_t(held);
        // Detaches the target so that AddUnits leaves every container's counter untouched.
        target->container = nullptr;
        target->AddUnits(n, held, nullptr);
    }
    return n;
}

// The first entry for the held sub-type, or for none as a catch-all, ends the search even if its
// effect id is 0. Order in the data therefore matters: a catch-all placed first hides the entries
// after it.
void CObjectContent::PlayBreakFx(const CContentBreakContext& context) {
    if (context.quiet) return;
    for (CBreakFxDesc& desc : BreakFxDescs) {
        if (desc.SubType != subType && desc.SubType != noneSubType_) continue;
        const uint64_t fx = context.burning ? desc.FxOnFire : desc.Fx;
        IContentsOwner* owner = GetOwnerObject();
        if (fx && g_Effects && owner) desc.instance = g_Effects->Start(fx, context.matrix, *owner);
        return;
    }
}

// Must agree with what SaveRecord writes for the type, since RestorePayload measures and skips
// records by it. The base record is two words, amount and sub-type; a liquid adds its flag word.
// Unknown types and the none type have no record and give 0.
uint32_t CObjectContent::RecordWords(int32_t contentType) {
    switch (contentType) {
        case ECONTENT_TYPE_Liquid:
        case ECONTENT_TYPE_Battery:
        case ECONTENT_TYPE_Stick:
        case ECONTENT_TYPE_BloodPack:
        case ECONTENT_TYPE_AmmoBox:
            return 3;
        case ECONTENT_TYPE_Ammo:
            return 3 + 2 * CAmmoContent::kMaxBullets;
        case ECONTENT_TYPE_Cloth:
        case ECONTENT_TYPE_Tape:
        case ECONTENT_TYPE_Gas:
            return 2;
        default:
            return 0;
    }
}

void CObjectContent::SaveRecord(CChunkWriter& stream) const {
    stream.WriteInt(amount);
    stream.WriteInt(subType);
    // A liquid's flag word; a plain liquid has none set.
    if (type == ECONTENT_TYPE_Liquid) stream.WriteWord(0);
}

// A saved amount and sub-type made consistent: a sub-type out of range is none, and none holds nothing.
void RestoreAmountAndSubType(CObjectContent& content, int32_t amount, int32_t subType) {
    const int32_t none = content.GetNoneSubType();
    if (subType < 0 || subType > none) subType = none;
    // With none equal to 3, a saved amount of 4 with sub-type 7 ends as 0 of none. An unlimited
    // content may keep its sub-type at amount 0. The counter is not touched here.
    if (amount < 0 || subType == none) amount = 0;
    if (amount == 0 && !content.IsUnlimited()) subType = none;
    content.amount = amount;
    content.subType = int16_t(subType);
}

// Every word is read before anything is stored, so a record that ends early leaves the content
// unchanged. A liquid's flag word is read only to move past it.
bool CObjectContent::RestoreRecord(CChunkReader& reader) {
    int32_t saved = 0, s = 0;
    uint32_t flags = 0;
    if (!reader.ReadInt(saved) || !reader.ReadInt(s)) return false;
    if (type == ECONTENT_TYPE_Liquid && !reader.ReadWord(flags)) return false;
    RestoreAmountAndSubType(*this, saved, s);
    return true;
}

// ---- Slots --------------------------------------------------------------------------------------------

void CContentSlot::Read(CResourceBank* owner, const oxXMBNode& node) {
    const oxXMBNode content = node.GetChildByName("Content");
    const oxXMBNode condition = content.GetChildByName("if");
    // The first child of the condition holds the content type. A type out of range leaves the slot
    // without a content, but the slot keeps its place, so later slots keep their index.
    type = condition.GetChildCount() > 0 ? condition.GetChild(0).GetInt32() : kContentTypeNone;
    this->content = nullptr;
    if (type < 0 || type >= kContentTypeCount) return;
    this->content = NewContentOfType(owner, type);
    if (!this->content) return;
    this->content->Read(owner, content.GetChildByName("then"));
}

void CContentSlot::Clear() {
    if (content) content->Clear();
}

void CContentSlot::Resolve(IContentsOwner* owner) {
    if (content) content->Resolve(owner, type);
}

void CContentSlot::CopyFrom(const CContentSlot& other) {
    if (content && other.content) content->CopyFrom(*other.content);
}

// ---- The container ------------------------------------------------------------------------------------

void CObjectContents::Read(CResourceBank* bank, const oxXMBNode& node) {
    ZORVA_ASSERT_MAIN_THREAD();
    const oxXMBNode contents = node.GetChildByName("Contents");
    Contents =
        NewContentArray<CContentSlot>(bank, contents.GetArraySize(), "Object contents", "content slots");
    for (uint32_t i = 0; i < Contents.count; ++i)
        Contents.items[i].Read(bank, contents.GetArrayItem(int32_t(i)));
    SlotCapacity = XmbReadInt(node, "SlotCapacity", 0);
    FxBreak = ReadPropertyU64(node, "FxBreak");
    Flags = FirstArrayInt(node.GetChildByName("Flags"));
    runtimeFlags = Flags;
    counter = static_cast<CMaxNumCounter*>(
        ArenaAllocAligned(bank, sizeof(CMaxNumCounter), alignof(CMaxNumCounter)));
    // Both counts stay 0 until Resolve sets them from SlotCapacity. If the arena had no room the
    // pointer is null, and the container then reports itself empty and offers no free units.
    if (counter)
        new (counter) CMaxNumCounter();
    else
        ObjectLog().Error("Object contents: no room for the volume counter in the bank's arena\n");
}

void CObjectContents::Clear() {
    // The explosion is ended while the contents are still there, as ForgetExplosion receives this
    // container.
    if ((runtimeFlags & kContentsExploding) && g_Explosives) g_Explosives->ForgetExplosion(*this);
    for (CContentSlot& slot : Contents)
        slot.Clear();
    Contents = {};
    counter = nullptr;
}

void CObjectContents::StopBreakFx() {
    if (breakFxInstance && g_Effects) g_Effects->Stop(breakFxInstance);
    breakFxInstance = 0;
}

// The maximum and the container links must be in place before the slots resolve: their starting
// units are counted through the link and clamped to the maximum. The recount at the end then
// replaces that clamped value with the true sum.
void CObjectContents::Resolve(IContentsOwner* objectOwner) {
    owner = objectOwner;
    runtimeFlags = Flags;
    if (counter) {
        counter->maxNum = SlotCapacity;
        counter->current = 0;
    }
    for (CContentSlot& slot : Contents)
        if (slot.content) slot.content->container = this;
    for (CContentSlot& slot : Contents)
        slot.Resolve(objectOwner);
    RecomputeUsedVolume();
    StopBreakFx();
}

void CObjectContents::Unresolve() {
    if ((runtimeFlags & kContentsExploding) && g_Explosives) g_Explosives->ForgetExplosion(*this);
    for (CContentSlot& slot : Contents)
        if (slot.content) slot.content->Unresolve();
    StopBreakFx();
}

void CObjectContents::Reset() {
    runtimeFlags = Flags;
    // Empties every content before any refills, so the starting units of one are not counted on
    // top of another's old volume.
    EmptyAll();
    for (CContentSlot& slot : Contents)
        if (slot.content) slot.content->Reset();
    RecomputeUsedVolume();
    StopBreakFx();
}

// Moves each running state to its finished one. With no interface installed, or no effect
// instance, the state ends at the next update instead of staying set.
void CObjectContents::Update(float dt, bool paused) {
    if (runtimeFlags & kContentsExploding) {
        if (!g_Explosives || !g_Explosives->UpdateExplosion(*this)) {
            runtimeFlags &= ~kContentsExploding;
            runtimeFlags |= kContentsExplosionOver;
        }
    }
    if (runtimeFlags & kContentsBreakFxRunning) {
        if (!breakFxInstance || !g_Effects || !g_Effects->IsRunning(breakFxInstance)) {
            breakFxInstance = 0;
            runtimeFlags &= ~kContentsBreakFxRunning;
            runtimeFlags |= kContentsBroken;
        }
    }
    for (CContentSlot& slot : Contents)
        if (slot.content) slot.content->Update(dt, paused);
}

// Slots are paired by index up to the shorter list. The effect instance is not copied, so a copied
// break-running flag turns into broken at the next Update if this container has no effect of its
// own playing.
void CObjectContents::CopyFrom(const CObjectContents& other) {
    SlotCapacity = other.SlotCapacity;
    if (counter && other.counter) *counter = *other.counter;
    for (uint32_t i = 0; i < std::min(Contents.count, other.Contents.count); ++i)
        Contents.items[i].CopyFrom(other.Contents.items[i]);
    runtimeFlags = other.runtimeFlags;
}

uint32_t CObjectContents::Type() const {
    const CObjectContent* first = GetContentAt(0);
    return first ? uint32_t(first->type) : uint32_t(kContentTypeNone);
}

uint32_t CObjectContents::SubType() const {
    const CObjectContent* first = GetContentAt(0);
    // Cast through 16 bits so a missing content and a sub-type of -1 both read as 65535.
    return first ? uint32_t(uint16_t(first->subType)) : uint32_t(uint16_t(-1));
}

// With a maximum of 0 the container is full and empty at once. The counter ignores own-capacity
// and unlimited contents, so IsEmpty can be true while one of those holds something.
bool CObjectContents::IsFull() const {
    return counter && counter->current >= counter->maxNum;
}

bool CObjectContents::IsEmpty() const {
    return !counter || counter->current == 0;
}

float CObjectContents::TransferAmount(const CObjectContents& target) const {
    const CObjectContent* content = FindByType(int32_t(target.Type()));
    return content ? float(content->amount) : 0.0f;
}

CObjectContent* CObjectContents::FindByType(int32_t contentType) const {
    for (const CContentSlot& slot : Contents)
        if (slot.content && slot.content->type == contentType) return slot.content;
    return nullptr;
}

CObjectContent* CObjectContents::GetContentAt(uint32_t i) const {
    return i < Contents.count ? Contents.items[i].content : nullptr;
}

// With a maximum of 10, 7 used and a volume of 2, 3 are free and 1 unit fits. An own-capacity
// content holding 4 ignores the shared use: 6 are free, so 3 units fit.
int32_t CObjectContents::GetFreeUnits(CContentKey key, const CObjectContent* content) const {
    if (!content || content->type != key.type || key.subType == content->GetNoneSubType()) return 0;
    if (!content->Accepts(key.subType) || !counter) return 0;
    const int32_t free = (content->ContentFlags & kContentOwnCapacity) ? counter->maxNum - content->amount
                                                                       : counter->maxNum - counter->current;
    const int32_t volume = content->GetUnitVolume(key.subType);
    if (free < 1 || volume < 1) return 0;
    return free / volume;
}

float CObjectContents::GetFillRatio(CContentKey key) const {
    const CObjectContent* content = FindByType(key.type);
    if (!content || !counter || counter->maxNum <= 0) return 0.0f;
    // A sub-type of -1 in the key matches whatever is held.
    if (key.subType != -1 && content->subType != key.subType) return 0.0f;
    return float(content->amount) / float(counter->maxNum);
}

// Both outputs are written even when the answer is false, so outContent may name a content that
// has no room.
bool CObjectContents::CanAccept(CContentKey key, int32_t* outUnits, CObjectContent** outContent) const {
    CObjectContent* content = FindByType(key.type);
    const int32_t units = GetFreeUnits(key, content);
    if (outUnits) *outUnits = units;
    if (outContent) *outContent = content;
    return units > 0;
}

// Capacity as if the container were empty: a maximum of 10 at a volume of 3 gives 3 units,
// whatever is held now.
int32_t CObjectContents::GetCapacityUnits(CContentKey key) const {
    const CObjectContent* content = FindByType(key.type);
    if (!content || !counter) return 0;
    const int32_t none = content->GetNoneSubType();
    if (key.subType < 0 || key.subType >= none) return 0;
    if (content->SubTypeRequired != none && content->SubTypeRequired != key.subType) return 0;
    const int32_t volume = content->GetUnitVolume(key.subType);
    return volume > 0 ? counter->maxNum / volume : 0;
}

bool CObjectContents::HasLiquidUnits(int32_t s) const {
    const CObjectContent* liquid = FindByType(ECONTENT_TYPE_Liquid);
    // 3 is the liquids' none sub-type and stands for any liquid here. At least one whole unit is
    // needed, so an amount of 1 at a volume of 2 does not count.
    return liquid && liquid->GetUnitCount() >= 1 && (s == 3 || s == liquid->subType);
}

bool CObjectContents::HasFuel() const {
    const CObjectContent* liquid = FindByType(ECONTENT_TYPE_Liquid);
    if (liquid && !liquid->IsEmpty() && liquid->subType == kLiquidFlammable) return true;
    const CObjectContent* gas = FindByType(ECONTENT_TYPE_Gas);
    return gas && !gas->IsEmpty();
}

namespace {

// The only non-empty content of an object that may be poured out as one; null otherwise.
CObjectContent* SingleContentOf(IContentsOwner& object) {
    if (!(object.ContentsObjectFlags() & kObjectFlagPoursAsContent)) return nullptr;
    CObjectContents* contents = object.OwnContents();
    if (!contents) return nullptr;
    CObjectContent* single = nullptr;
    for (const CContentSlot& slot : contents->Contents) {
        if (!slot.content || slot.content->IsEmpty()) continue;
        // A second non-empty content makes the object a mixture, which cannot be poured as one.
        if (single) return nullptr;
        single = slot.content;
    }
    return single;
}

}  // namespace

// Only picks the receiving content; TakeFromObject moves the units. An object that stands for a
// unit is matched by type first, unless the container is full, and only then is the object's own
// single content tried.
CObjectContent* CObjectContents::AbsorbObject(IContentsOwner& object, CObjectContent** outContent) {
    CObjectContent* found = nullptr;
    if (!counter || !IsFull()) {
        for (const CContentSlot& slot : Contents) {
            CObjectContent* content = slot.content;
            if (content && content->SpawnObjectType.type != -1 &&
                content->SpawnObjectType.type == object.ContentsObjectType()) {
                found = content;
                break;
            }
        }
    }
    if (!found) {
        if (CObjectContent* single = SingleContentOf(object)) {
            CObjectContent* receiver = nullptr;
            if (CanAccept(CContentKey{single->type, single->subType}, nullptr, &receiver)) found = receiver;
        }
    }
    if (outContent) *outContent = found;
    return found;
}

bool CObjectContents::TakeFromObject(IContentsOwner& object, CObjectContent* content, int32_t* units) {
    if (units) *units = 0;
    if (!content) return false;
    if (content->SpawnObjectType.type != -1 &&
        content->SpawnObjectType.Matches(object.ContentsObjectType(), object.ContentsObjectSubType()))
        return content->AbsorbObject(object, units);
    CObjectContent* single = SingleContentOf(object);
    if (!single) return false;
    // Bounded by the room here and the units there: 4 units poured into room for 3 move 3, and the
    // result is false because one unit remains in the object.
    const int32_t n =
        std::min(GetFreeUnits(CContentKey{single->type, single->subType}, content), single->GetUnitCount());
    if (n > 0) content->AddFrom(*single, n, true);
    if (units) *units = std::max(n, 0);
    return single->IsEmpty();
}

void CObjectContents::EmptyAll() {
    for (CContentSlot& slot : Contents)
        if (slot.content) slot.content->Empty();
}

bool CObjectContents::Break(bool quiet, bool hit, bool burning, const Vec4& hitPoint, void* hitter) {
    // A break happens once; setting the flags back, as Reset does, allows another.
    if (runtimeFlags & (kContentsBreakFxRunning | kContentsBroken)) return false;
    Mat44 matrix = kMat44Identity;
    if (owner) {
        matrix = owner->ContentsWorldMatrix();
        CContentBreakContext context;
        context.matrix = matrix;
        context.position = matrix.r[3];
        context.quiet = quiet;
        context.hit = hit;
        context.burning = burning;
        context.hitPoint = hitPoint;
        context.hitter = hitter;
        for (CContentSlot& slot : Contents)
            if (slot.content) slot.content->PlayBreakFx(context);
    }
    Mat44 at = kMat44Identity;
    // Takes only the owner's position, so the container's effect plays unrotated, while the
    // contents' effects get the full matrix.
    at.r[3] = matrix.r[3];
    breakFxInstance = owner && FxBreak && g_Effects ? g_Effects->Start(FxBreak, at, *owner) : 0;
    // With no effect started there is nothing to wait for, so the container counts as broken at
    // once.
    runtimeFlags |= breakFxInstance ? kContentsBreakFxRunning : kContentsBroken;
    return true;
}

bool CObjectContents::TryExplode() {
    if (runtimeFlags & (kContentsExploding | kContentsExplosionOver)) return false;
    if (HasFuel() && owner && g_Explosives && g_Explosives->TryExplode(*this, *owner)) {
        runtimeFlags |= kContentsExploding;
        return true;
    }
    // A refusal is final as well: fuel added later is not considered until the flags are set back.
    runtimeFlags |= kContentsExplosionOver;
    return false;
}

void CObjectContents::RecomputeUsedVolume() {
    // Summed wide: a restored save may hold amounts whose sum leaves the 32-bit range.
    int64_t sum = 0;
    for (const CContentSlot& slot : Contents)
        if (slot.content && slot.content->IsCounted()) sum += slot.content->amount;
    const int32_t used = int32_t(std::clamp<int64_t>(sum, INT32_MIN, INT32_MAX));
    // Capacity grows to fit what is held but does not shrink: amounts summing to 12 raise a
    // capacity of 10 to 12, keeping the used volume within the maximum.
    if (used > SlotCapacity) SlotCapacity = used;
    if (counter) {
        counter->maxNum = SlotCapacity;
        counter->current = used;
    }
}

// ---- Save and restore ---------------------------------------------------------------------------------

void CObjectContents::SaveContext(CChunkWriter& stream) const {
    if (stream.BeginChunk(kContentsSaveTag, kContentsSaveVersion, true)) {
        stream.WriteWord(Contents.count);
        for (uint32_t i = 0; i < uint32_t(kContentTypeCount); ++i) {
            const CObjectContent* content = GetContentAt(i);
            stream.WriteInt(content ? content->type : kContentTypeNone);
        }
        for (uint32_t i = 0; i < std::min(Contents.count, uint32_t(kContentTypeCount)); ++i)
            if (const CObjectContent* content = GetContentAt(i)) content->SaveRecord(stream);
    }
    stream.EndChunk();
}

bool CObjectContents::RestorePayload(CChunkReader reader) {
    uint32_t count = 0;
    const uint32_t* types = nullptr;
    if (!reader.ReadWord(count) || !(types = reader.Words(kContentTypeCount))) return false;
    if (count != Contents.count) return false;
    // The whole payload must be there before anything changes.
    size_t needed = 0;
    // For a liquid and a gas this needs 3 + 2 = 5 words; the padding types add 0.
    for (int32_t i = 0; i < kContentTypeCount; ++i)
        needed += CObjectContent::RecordWords(int32_t(types[i]));
    if (reader.Remaining() < needed) return false;
    for (uint32_t i = 0; i < uint32_t(kContentTypeCount); ++i) {
        const int32_t saved = int32_t(types[i]);
        const uint32_t words = CObjectContent::RecordWords(saved);
        if (words == 0) continue;
        CObjectContent* content = GetContentAt(i);
        // A record whose type is not its slot's cannot be matched: its own type word says how long it is.
        if (!content || content->type != saved) {
            reader.Skip(words);
            continue;
        }
        content->RestoreRecord(reader);
        // The hook runs after the record is in place, so it sees the restored amount and sub-type.
        if (content->amount > 0) content->OnFilled();
    }
    return true;
}

void CObjectContents::RestoreContext(CChunkWriter& stream) {
    const uint32_t* chunk =
        stream.FindTaggedChunk(nullptr, kContentsSaveTag, stream.CurrentChunk(), kContentsSaveVersion);
    if (chunk && !IsDataChunk(chunk)) {
        stream.RefuseChunk(chunk, "the contents chunk holds no data");
    } else if (chunk && !RestorePayload(ChunkPayload(chunk))) {
        ObjectLog().Message("Object contents: the saved contents do not match the %u slots; none restored\n",
                            Contents.count);
    }
    // Runs whether or not anything was restored, because RestorePayload writes amounts without
    // updating the counter.
    RecomputeUsedVolume();
}

// Returns raw memory: the caller constructs the elements, as NewContentArray does. The count
// serves only the log message.
void* AllocContentItems(CResourceBank* owner, size_t bytes, size_t alignment, int32_t count, const char* who,
                        const char* what) {
    void* items = ArenaAllocAligned(owner, bytes, alignment);
    if (!items) ObjectLog().Error("%s: no room for %d %s in the bank's arena\n", who, count, what);
    return items;
}
