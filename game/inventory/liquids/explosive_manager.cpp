/*
 * Decides whether a container's contents explode and how strongly, from tables read out of the
 * data. The main explosive is found first, then the values of the contents, the attached
 * containers and the storage bonus are added up, and the sum picks a category whose setup goes to
 * the explosion service. Tables and setups live in the bank's arena, while the single manager is
 * on the heap. The service is only borrowed, and the contents' address serves as the key by which
 * a playing explosion is found again.
 */
#include "game/inventory/liquids/explosive_manager.h"

#include <algorithm>
#include <new>

#include "engine/platform/contract.h"
#include "engine/platform/oxlib.h"
#include "engine/platform/xmb/xmb_node.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/inventory/contents/content_kinds.h"
#include "game/inventory/objects/inventory_object.h"
#include "game/objects/registry/object_banks.h"
#include "game/objects/registry/object_host.h"
#include "game/props/explosions/explosion_desc.h"
#include "game/world/scenario/object_type_condition.h"

namespace {

CExplosiveContainerManager* g_Manager = nullptr;
// Not owned: set from outside and possibly null, so each use tests it.
IExplosionService* g_ExplosionService = nullptr;

// The condition reader is borrowed for its type and sub-type; nothing else it reads is kept.
CContentKey ReadKey(const oxXMBNode& node, const char* name) {
    CObjectTypeCondition condition;
    condition.ReadProperties(node.GetChildByName(name));
    return CContentKey{condition.type, condition.subtype};
}

// Null contents, no content of the type and an empty content all give null, so callers need one
// test.
const CObjectContent* FirstNonEmpty(const CObjectContents* contents, int32_t type) {
    const CObjectContent* content = contents ? contents->FindByType(type) : nullptr;
    return content && !content->IsEmpty() ? content : nullptr;
}

// The first content of the type whose key's sub-type matches wins; an entry of the type's none sub-type is
// the fallback (the last one seen).
template <typename Entry, typename Accept>
const Entry* ChooseByKey(const CContentArray<Entry>& entries, CContentKey key, Accept accept,
                         CContentKey Entry::*field) {
    // The sub-type count doubles as the none value, one past the real sub-types. With a count of
    // 5, an entry of sub-type 5 is the fallback, yet an exact match later in the table still wins.
    // A negative count allows no fallback.
    const int32_t none = GetSubTypeCount(key.type);
    const Entry* fallback = nullptr;
    for (const Entry& entry : entries) {
        const CContentKey& entryKey = entry.*field;
        // The accept test applies to exact entries too, so an exact match it turns down can lose
        // to a fallback it accepts.
        if (entryKey.type != key.type || !accept(entry)) continue;
        if (entryKey.subType == key.subType) return &entry;
        if (none >= 0 && entryKey.subType == none) fallback = &entry;
    }
    return fallback;
}

}  // namespace

void CExplosionRange::Read(const oxXMBNode& node) {
    Min = XmbReadFloat(node, "Min", 0.0f);
    Max = XmbReadFloat(node, "Max", 0.0f);
    Value = XmbReadFloat(node, "Value", 0.0f);
}

void CExplosionSetupDesc::Read(CResourceBank* owner, const oxXMBNode& node) {
    Radius = XmbReadFloat(node, "Radius", 5.0f);
    Strength = XmbReadFloat(node, "Strength", 1.0f);
    // The blast is read from the same node as the radius and strength. If there is no room it
    // stays null, which the other methods test for.
    Blast = CExplosionDesc::Create(owner);
    if (!Blast) {
        ObjectLog().Error("Explosive containers: no room for an explosion's blast\n");
        return;
    }
    Blast->Load(owner, node);
}

void CExplosionSetupDesc::Resolve(CResourceBank* bank) {
    if (Blast) Blast->Resolve(bank);
}

void CExplosionSetupDesc::Unbind() {
    if (Blast) Blast->Unbind();
}

void CExplosionSetupDesc::Clear() {
    // The blast lives in the bank's arena: it is cleared, never freed here.
    if (g_ExplosionService) g_ExplosionService->StopUsing(*this);
    // The blast is cleared only after the service has let go of this setup, because a playing
    // explosion points straight at it.
    if (Blast) Blast->Clear();
    Blast = nullptr;
}

void SetExplosionService(IExplosionService* service) {
    g_ExplosionService = service;
}

IExplosionService* ExplosionService() {
    return g_ExplosionService;
}

// The one way an explosion reaches the service. Without a service it is logged and reported as not
// played, so callers need no test of their own.
bool GoOff(const void* key, CEntity* owner, const char* who, const CExplosionSetupDesc& setup,
           const Vec4& where) {
    if (g_ExplosionService) return g_ExplosionService->Explode(key, owner, who, setup, where);
    ObjectLog().Message(
        "Explosion of %s: setup radius %.2f, strength %.2f at (%.2f, %.2f, %.2f) goes off nowhere "
        "(no explosion service)\n",
        who ? who : "?", setup.Radius, setup.Strength, where.x, where.y, where.z);
    return false;
}

// ---- The manager --------------------------------------------------------------------------------------

CExplosiveContainerManager::~CExplosiveContainerManager() {
    Clear();
}

void CExplosiveContainerManager::Read(CResourceBank* owner, const oxXMBNode& node) {
    const oxXMBNode contents = node.GetChildByName("ExplosiveContents");
    ExplosiveContents = NewContentArray<CExplosiveContent>(owner, contents.GetArraySize(),
                                                           "Explosive containers", "explosive contents");
    // The loops run to the count of the array actually made and not to the size in the data, so
    // they stay within the room that was given.
    for (uint32_t i = 0; i < ExplosiveContents.count; ++i) {
        const oxXMBNode item = contents.GetArrayItem(int32_t(i));
        CExplosiveContent& entry = ExplosiveContents.items[i];
        entry.ContentType = ReadKey(item, "ContentType");
        entry.StorageType = XmbReadInt(item, "StorageType", kStorageEither);
        const oxXMBNode ranges = item.GetChildByName("ExplosionRanges");
        entry.ExplosionRanges = NewContentArray<CExplosionRange>(owner, ranges.GetArraySize(),
                                                                 "Explosive containers", "explosion ranges");
        for (uint32_t r = 0; r < entry.ExplosionRanges.count; ++r)
            entry.ExplosionRanges.items[r].Read(ranges.GetArrayItem(int32_t(r)));
    }
    const oxXMBNode bonus = node.GetChildByName("StorageExplosiveBonus");
    StorageExplosiveBonus = NewContentArray<CStorageExplosiveBonus>(
        owner, bonus.GetArraySize(), "Explosive containers", "storage bonuses");
    for (uint32_t i = 0; i < StorageExplosiveBonus.count; ++i) {
        const oxXMBNode item = bonus.GetArrayItem(int32_t(i));
        StorageExplosiveBonus.items[i].range.Read(item);
        StorageExplosiveBonus.items[i].StorageType = XmbReadInt(item, "StorageType", kStorageEither);
    }
    const oxXMBNode categories = node.GetChildByName("ExplosionCategories");
    ExplosionCategories = NewContentArray<CExplosionCategory>(owner, categories.GetArraySize(),
                                                              "Explosive containers", "explosion categories");
    for (uint32_t i = 0; i < ExplosionCategories.count; ++i) {
        const oxXMBNode item = categories.GetArrayItem(int32_t(i));
        CExplosionCategory& category = ExplosionCategories.items[i];
        category.MainExplosiveContentType = ReadKey(item, "MainExplosiveContentType");
        category.CategoryRange.Read(item.GetChildByName("CategoryRange"));
        // The setup is built in place in arena memory, so it must never be deleted; Clear runs its
        // destructor by hand.
        void* room = ArenaAllocAligned(owner, sizeof(CExplosionSetupDesc), alignof(CExplosionSetupDesc));
        if (!room) {
            ObjectLog().Error("Explosive containers: no room for category %u's explosion setup\n", i);
            // The category stays in the table without a setup, so the loops over categories test
            // the pointer.
            continue;
        }
        category.ExplosionSetupDesc = new (room) CExplosionSetupDesc();
        category.ExplosionSetupDesc->Read(owner, item.GetChildByName("ExplosionSetupDesc"));
    }
    impulseCount_ = 0;
}

// Setups are cleared and destroyed before the arrays are emptied, as afterwards nothing points at
// them. The memory belongs to the bank and is not freed here.
void CExplosiveContainerManager::Clear() {
    for (CExplosionCategory& category : ExplosionCategories)
        if (category.ExplosionSetupDesc) {
            category.ExplosionSetupDesc->Clear();
            category.ExplosionSetupDesc->~CExplosionSetupDesc();
        }
    ExplosiveContents = {};
    StorageExplosiveBonus = {};
    ExplosionCategories = {};
    impulseCount_ = 0;
}

void CExplosiveContainerManager::Resolve(CResourceBank* owner) {
    for (CExplosionCategory& category : ExplosionCategories)
        if (category.ExplosionSetupDesc) category.ExplosionSetupDesc->Resolve(owner);
}

void CExplosiveContainerManager::Unresolve() {
    for (CExplosionCategory& category : ExplosionCategories)
        if (category.ExplosionSetupDesc) {
            // A blast still playing lets go of the setup before its references go.
            if (g_ExplosionService) g_ExplosionService->StopUsing(*category.ExplosionSetupDesc);
            category.ExplosionSetupDesc->Unbind();
        }
}

// Only running impulses count down. A finished one keeps its place and the count does not shrink;
// AddWaterImpulse takes such places again.
void CExplosiveContainerManager::Update(float dt) {
    for (uint32_t i = 0; i < impulseCount_; ++i)
        if (impulses_[i].time > 0.0f) impulses_[i].time -= dt;
}

bool CExplosiveContainerManager::IsExplosive(const CObjectContents* contents) {
    CContentKey key;
    return GetMainExplosiveKey(contents, key);
}

// A flammable liquid comes before a gas, and a gas of any sub-type counts. Other liquids do not,
// so a container with only those is not explosive. When the result is false the key is not
// written.
bool CExplosiveContainerManager::GetMainExplosiveKey(const CObjectContents* contents, CContentKey& outKey) {
    const CObjectContent* liquid = FirstNonEmpty(contents, ECONTENT_TYPE_Liquid);
    if (liquid && liquid->subType == kLiquidFlammable) {
        outKey = CContentKey{ECONTENT_TYPE_Liquid, kLiquidFlammable};
        return true;
    }
    if (const CObjectContent* gas = FirstNonEmpty(contents, ECONTENT_TYPE_Gas)) {
        outKey = CContentKey{ECONTENT_TYPE_Gas, gas->subType};
        return true;
    }
    return false;
}

// The value one content adds: its table entry is chosen by key and storage, then the first range
// that holds the fill ratio gives the value. Where ranges overlap, their order in the data
// decides. No entry or no range adds 0.
float CExplosiveContainerManager::ContributionOf(const CObjectContent& content, int32_t storage) const {
    const CContentKey key{content.type, content.subType};
    const CExplosiveContent* entry = ChooseByKey(
        ExplosiveContents, key,
        [storage](const CExplosiveContent& e) {
            return e.StorageType == storage || e.StorageType == kStorageEither;
        },
        &CExplosiveContent::ContentType);
    if (!entry) return 0.0f;
    // A content without a container has no fill to measure and counts as full.
    const float ratio = content.container ? content.container->GetFillRatio(key) : 1.0f;
    for (const CExplosionRange& range : entry->ExplosionRanges)
        if (range.Holds(ratio)) return range.Value;
    return 0.0f;
}

float CExplosiveContainerManager::StorageBonus(const CObjectContents& contents, int32_t storage) const {
    const CMaxNumCounter* counter = contents.counter;
    // The fill is a share of the counter: 3 of 12 gives 0.25. A missing counter or a largest
    // number of 0 gives 0, which also avoids dividing by zero.
    const float fill =
        counter && counter->maxNum > 0 ? float(counter->current) / float(counter->maxNum) : 0.0f;
    for (const CStorageExplosiveBonus& bonus : StorageExplosiveBonus)
        if (bonus.StorageType == storage && bonus.range.Holds(fill)) return bonus.range.Value;
    return 0.0f;
}

float CExplosiveContainerManager::ContentsValue(const CObjectContents& contents, int32_t storage) const {
    float value = 0.0f;
    // Takes the one content FindByType gives for each type, then adds the storage bonus a single
    // time for the whole container.
    for (int32_t type = 0; type < kContentTypeCount; ++type)
        if (const CObjectContent* content = contents.FindByType(type))
            value += ContributionOf(*content, storage);
    return value + StorageBonus(contents, storage);
}

float CExplosiveContainerManager::ComputeExplosiveValue(IExplosiveObject& object) const {
    const CObjectContents* contents = object.ExplosiveContents();
    // The object's own contents must be explosive. Attached ones add to the value but cannot make
    // it explode by themselves: 2.0 of its own and 1.5 attached give 3.5, while nothing explosive
    // of its own gives 0.
    if (!contents || !IsExplosive(contents)) return 0.0f;
    float value = ContentsValue(*contents, kStorageOwn);
    for (int32_t linkType = 0; linkType <= 6; ++linkType)
        if (const CObjectContents* attached = object.AttachedContents(linkType))
            value += ContentsValue(*attached, kStorageAttached);
    return value;
}

const CExplosionSetupDesc* CExplosiveContainerManager::FindExplosionSetup(IExplosiveObject& object,
                                                                          int32_t* outCategory,
                                                                          float* outValue) const {
    // The outputs are set before any early return. A caller can therefore get a value with
    // category -1, when the contents are explosive but no category's range holds the sum.
    if (outCategory) *outCategory = -1;
    if (outValue) *outValue = 0.0f;
    CContentKey key;
    if (!GetMainExplosiveKey(object.ExplosiveContents(), key)) return nullptr;
    const float value = ComputeExplosiveValue(object);
    if (outValue) *outValue = value;
    const CExplosionCategory* category = ChooseByKey(
        ExplosionCategories, key,
        [value](const CExplosionCategory& c) { return c.CategoryRange.Holds(value); },
        &CExplosionCategory::MainExplosiveContentType);
    if (!category) return nullptr;
    // The chosen entry lies inside the table, so its distance from the start is its index: the
    // third category gives 2.
    if (outCategory) *outCategory = int32_t(category - ExplosionCategories.items);
    return category->ExplosionSetupDesc;
}

bool CExplosiveContainerManager::AddWaterImpulse(const Vec4& position, float halfSize, float power,
                                                 float time) {
    CWaterImpulse* slot = nullptr;
    // New places are used up to the capacity; after that the first finished impulse is
    // overwritten. If all are still running, nothing is stored and the result is false.
    if (impulseCount_ < kWaterImpulseCapacity) {
        slot = &impulses_[impulseCount_++];
    } else {
        for (CWaterImpulse& impulse : impulses_)
            if (impulse.time <= 0.0f) {
                slot = &impulse;
                break;
            }
    }
    if (!slot) return false;
    // The impulse is kept as a cube around the position: x of 10 with a half size of 2 reaches
    // from 8 to 12.
    slot->minCorner = Vec4{position.x - halfSize, position.y - halfSize, position.z - halfSize, 0.0f};
    slot->maxCorner = Vec4{position.x + halfSize, position.y + halfSize, position.z + halfSize, 0.0f};
    slot->power = power;
    slot->time = time;
    return true;
}

namespace {

// An exploding container's view for the tables: its contents and, through its owner, what it holds.
class CContainerView final : public IExplosiveObject {
  public:
    // Keeps only references, so the view must not outlive the contents and owner; TryExplode uses
    // it as a local.
    CContainerView(CObjectContents& contents, IContentsOwner& owner) : contents_(contents), owner_(owner) {}
    CObjectContents* ExplosiveContents() override { return &contents_; }
    CObjectContents* AttachedContents(int32_t linkType) override {
        // An owner that is not an inventory object has no link points and so reports nothing
        // attached.
        auto* object = dynamic_cast<CInventoryObject*>(&owner_);
        return object ? AttachedContentsOf(*object, linkType) : nullptr;
    }

  private:
    CObjectContents& contents_;
    IContentsOwner& owner_;
};

}  // namespace

// True means a setup was chosen, not that a blast is playing, since the result of GoOff is not
// passed on.
bool CExplosiveContainerManager::TryExplode(CObjectContents& contents, IContentsOwner& owner) {
    CContainerView view(contents, owner);
    int32_t category = -1;
    float value = 0.0f;
    const CExplosionSetupDesc* setup = FindExplosionSetup(view, &category, &value);
    if (!setup) return false;
    const char* who = owner.ContentsName();
    ObjectLog().Message("Explosive container %s: category %d, value %.2f\n", who, category, value);
    // Known by its contents while it plays; the frame's update plays it. The choice is made even when
    // nothing can play it: the contents are spent either way.
    GoOff(&contents, owner.ContentsEntity(), who, *setup, owner.ContentsWorldMatrix().r[3]);
    return true;
}

bool CExplosiveContainerManager::UpdateExplosion(CObjectContents& contents) {
    return g_ExplosionService && g_ExplosionService->IsExploding(&contents);
}

// The key is an address, so contents about to go should be forgotten first; otherwise new contents
// at the same address would count as exploding until the old blast ends.
void CExplosiveContainerManager::ForgetExplosion(CObjectContents& contents) {
    if (g_ExplosionService) g_ExplosionService->Stop(&contents);
}

// ---- The game-wide manager ----------------------------------------------------------------------------

CObjectContents* AttachedContentsOf(CInventoryObject& object, int32_t linkType) {
    for (const CObjectLinkPoint& point : object.linkPoints) {
        if (point.linkType != linkType) continue;
        // Only the first point of the type counts.
        return point.attached ? point.attached->contents : nullptr;
    }
    return nullptr;
}

CExplosiveContainerManager* ExplosiveContainerManager() {
    return g_Manager;
}

float GetExplosivePower(IExplosiveObject& object) {
    return g_Manager ? g_Manager->ComputeExplosiveValue(object) : 0.0f;
}

// Replaces any earlier manager. The tables are read before the contents system is given the
// manager, so it never sees them half filled. The pointer returned stays owned here and must not
// be deleted by the caller.
CExplosiveContainerManager* MakeExplosiveContainerManager(CResourceBank* owner, const oxXMBNode& node) {
    ZORVA_ASSERT_MAIN_THREAD();
    DestroyExplosiveContainerManager();
    g_Manager = new CExplosiveContainerManager();
    g_Manager->Read(owner, node);
    SetContentsExplosives(g_Manager);
    return g_Manager;
}

void DestroyExplosiveContainerManager() {
    ZORVA_ASSERT_MAIN_THREAD();
    // The contents system lets go before the delete. The destructor then clears the setups, which
    // reaches the explosion service and the bank's memory, so both must still be there, or the
    // service already set to null.
    if (g_Manager) SetContentsExplosives(nullptr);
    delete g_Manager;
    g_Manager = nullptr;
}
