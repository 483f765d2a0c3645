/*
 * Keeps the hero's carried objects in a fixed set of typed pockets and writes them to saves and
 * back. Load reads the setup into the bank's arena, Init resolves the pools and makes this
 * inventory the current one, and Term undoes that. StoreObject has SearchPocket choose a pocket
 * and Place merge the object, exchange it for a pool instance or keep it; RemoveObject clears the
 * pocket and then destroys, drops or just marks the object. The pointer to the current inventory
 * also serves the combinations' instance source, and the hand entries on the hero side must be
 * kept in step with the pockets.
 */
#include "game/inventory/hero/hero_inventory.h"

#include "game/inventory/liquids/liquid_classes.h"

#include <cmath>
#include <cstring>

#include "engine/platform/contract.h"
#include "engine/platform/oxlib.h"
#include "engine/platform/xmb/xmb_node.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/core/config/game_config.h"
#include "game/hero/entity/hero_entity.h"
#include "game/inventory/hero/inventory_menu_behavior.h"
#include "game/objects/behaviors/actor_behavior.h"
#include "game/objects/entities/entity_parts.h"
#include "game/objects/entities/pool_entity.h"
#include "game/objects/hashes.h"
#include "game/objects/messages/actor_messages.h"
#include "game/objects/messages/hit_info.h"
#include "game/objects/registry/class_registry.h"
#include "game/objects/registry/object_banks.h"
#include "game/objects/registry/object_host.h"
#include "game/objects/registry/object_managers.h"

CEntityClassDesc CHeroInventory::s_ClassDesc = EntityClassDescOf<CHeroInventory>(
    MakeClassCode("AHIV"), &g_ActorManager, kEntityKindActor, &CActorEntity::s_ClassDesc);

CBehaviorClassDesc CHeroInventory::s_BehaviorClassDesc = {
    .stateRecordSize = sizeof(CActorBehaviorStateRecord),
    .code = MakeClassCode("BHHI"),
    .defaultStartState = -1,
    .parent = &CActorBehavior::s_ClassDesc,
    .entityClass = &CHeroInventory::s_ClassDesc,
};

namespace {

CHeroInventory* s_inventory = nullptr;
CInventoryHeroSide s_defaultSide;
// Never null: SetHeroSide puts the default side back when given null, so HeroSide can dereference
// it unchecked.
CInventoryHeroSide* s_side = &s_defaultSide;

// The combinations' instances made from a content come from the pools of the current inventory.
class CPoolContentInstances final : public IContentInstanceSource {
  public:
    // The source stays registered while inventories come and go, so it answers null as long as no
    // inventory with data is current.
    CInventoryObject* Take(uint32_t typeKey, CInventoryObject* from) override {
        return s_inventory && s_inventory->data ? s_inventory->data->TakeContentInstance(typeKey, from, -1)
                                                : nullptr;
    }
    void Release(CInventoryObject* instance) override {
        if (s_inventory && s_inventory->data) s_inventory->data->ReleaseToPool(instance);
    }
};
CPoolContentInstances s_contentInstances;

// The key packs the type in its low 16 bits and the subtype in the high 16; a subtype of -1 in the
// key matches them all. So 0xFFFF0005 fits type 5 with whatever subtype, 0x00020005 only type 5
// with subtype 2.
bool KeyMatches(const CInventoryObject& object, uint32_t key) {
    const int16_t type = int16_t(key & 0xFFFF);
    const int16_t subType = int16_t(key >> 16);
    return object.objectType == type && (subType == -1 || object.subType == subType);
}

}  // namespace

// The kind mask of the class is what allows the downcast. Null, or an entity whose class lacks the
// held-by-hero bit, gives null, so the result of a lookup can be passed straight in, as
// RestorePockets does.
CInventoryObject* AsInventoryObject(CEntity* entity) {
    if (!entity || !entity->classDesc || !(entity->classDesc->kindMask & kEntityKindHeldByHero))
        return nullptr;
    return static_cast<CInventoryObject*>(entity);
}

CHeroInventory* TheHeroInventory() {
    return s_inventory;
}

void CHeroInventory::SetHeroSide(CInventoryHeroSide* side) {
    ZORVA_ASSERT_MAIN_THREAD();
    s_side = side ? side : &s_defaultSide;
}

CInventoryHeroSide& CHeroInventory::HeroSide() {
    return *s_side;
}

void RegisterHeroInventoryClasses() {
    ZORVA_ASSERT_MAIN_THREAD();
    static bool registered = false;
    if (registered) return;
    registered = true;
    // A pool of inventory objects hands out its first entity's type key.
    SetPoolSlotFiller([](const CEntity& first, CPoolSlotRecord& record) {
        const auto& object = static_cast<const CInventoryObject&>(first);
        record.kinds[0] = object.objectType;
        record.kinds[1] = object.subType;
        record.slot = object.slotType;
    });
    SetContentInstanceSource(&s_contentInstances);
    RegisterEntityClass(CHeroInventory::s_ClassDesc);
    RegisterBehaviorClass(CHeroInventory::s_BehaviorClassDesc);
    RegisterHeroInventoryBehaviorClass();
}

// ---- Data ---------------------------------------------------------------------------------------------

// The tips pages: one record per tip the inventory can choose (0, 1 and 2), each {"PageKind", "Duration"}.
void CInventoryData::ReadTipsPages(CResourceBank* owner, const oxXMBNode& node) {
    constexpr int32_t kMostPages = 4;
    tipsPages = nullptr;
    tipsPageCount = 0;
    int32_t count = node.GetArraySize();
    if (count <= 0) return;
    if (count > kMostPages) {
        ObjectLog().Error("Hero inventory: \"TipsPages\" holds %d pages, the tips use %d\n", count,
                          kMostPages);
        count = kMostPages;
    }
    tipsPages = static_cast<CTipsPageRecord*>(
        ArenaAllocAligned(owner, sizeof(CTipsPageRecord) * size_t(count), alignof(CTipsPageRecord)));
    if (!tipsPages) return;
    for (int32_t i = 0; i < count; ++i) {
        const oxXMBNode item = node.GetArrayItem(i);
        CTipsPageRecord* page = new (&tipsPages[i]) CTipsPageRecord();
        page->kind = XmbReadInt(item, "PageKind", i);
        const float duration = XmbReadFloat(item, "Duration", 0.0f);
        // A negative, infinite or NaN duration is stored as 0, so what is kept is finite and not
        // negative.
        page->duration = std::isfinite(duration) && duration > 0.0f ? duration : 0.0f;
        if (page->kind < 0 || page->kind > 3) {
            ObjectLog().Error("Hero inventory: tips page %d has kind %d, not 0 to 3\n", i, page->kind);
            // The index is itself a legal kind, because the count was capped at 4 and i runs from
            // 0 to 3.
            page->kind = i;
        }
    }
    // Set last: a failed allocation above leaves the count at 0 beside the null table.
    tipsPageCount = count;
}

void CInventoryData::Read(CResourceBank* owner, const oxXMBNode& node) {
    const oxXMBNode pools = node.GetChildByName("ObjectsPools");
    const int32_t count = pools.GetArraySize();
    poolCount = 0;
    poolIds = nullptr;
    if (count > 0) {
        poolIds = static_cast<uint64_t*>(ArenaAllocAligned(owner, sizeof(uint64_t) * size_t(count), 8));
        this->pools = static_cast<CPoolEntity**>(
            ArenaAllocAligned(owner, sizeof(CPoolEntity*) * size_t(count), alignof(CPoolEntity*)));
        // Both arrays must exist before the count is raised, so a failed allocation leaves no
        // pools to walk. Only the ids are known here; the entity slots stay null until Init has
        // ResolvePools run. The member needs "this->" because the local node has the same name.
        if (poolIds && this->pools) {
            poolCount = uint32_t(count);
            for (int32_t i = 0; i < count; ++i) {
                poolIds[i] = pools.GetArrayItem(i).GetUInt64();
                this->pools[i] = nullptr;
            }
        }
    }
    const CCombinationRuleList list = LoadCombinationRules(owner, node.GetChildByName("Combinations"));
    rules = list.items;
    ruleCount = list.count;
    ruleCapacity = list.capacity;
    ReadTipsPages(owner, node.GetChildByName("TipsPages"));
    // The slot types are the pockets' own, whatever the data says.
    for (int32_t i = 0; i < kInventoryPockets; ++i)
        pockets[i].slotType = kPocketSlotTypes[i];
}

CInventoryObject* CInventoryData::PocketObject(int32_t pocket) const {
    if (pocket < 0 || pocket >= kInventoryPockets) return nullptr;
    return static_cast<CInventoryObject*>(pockets[pocket].object.value);
}

// Each object goes back to its pool before the slot forgets it. EmptyPockets differs: it gives
// nothing back to the pools and only ends the carrying.
void CInventoryData::ClearPockets() {
    for (CInventoryPocket& pocket : pockets) {
        if (auto* object = static_cast<CInventoryObject*>(pocket.object.value)) ReleaseToPool(object);
        pocket.object.Reset();
    }
}

void CInventoryDebugData::Read(const oxXMBNode& node) {
    size = XmbReadFloat(node, "Size", 0.15f);
    angularSpeed = XmbReadFloat(node, "AngularSpeed", 3.1415927f);
    auto color = [&node](const char* key) {
        const oxXMBNode c = node.GetChildByName(key);
        // A missing colour, or one with fewer than four numbers, becomes opaque black.
        if (!c.HasValue() || c.GetArraySize() < 4) return Vec4{0, 0, 0, 1};
        return Vec4{c.GetArrayItem(0).GetFloat(), c.GetArrayItem(1).GetFloat(), c.GetArrayItem(2).GetFloat(),
                    c.GetArrayItem(3).GetFloat()};
    };
    colorSelection = color("ColorSelection");
    colorCurrentCombin = color("ColorCurrentCombin");
    colorPossibleCombin = color("ColorPossibleCombin");
}

// ---- Entity slots -------------------------------------------------------------------------------------

CHeroInventory::CHeroInventory() = default;

CHeroInventory::~CHeroInventory() {
    // Only the current inventory clears the pointer, here and in Term, so one that ends after
    // another's Init leaves the newer one in place.
    if (s_inventory == this) s_inventory = nullptr;
}

// The drop offset and event tables start as null with a count of 0 and get their count only once
// the allocation has succeeded, so loops over them run zero times when the node is missing or the
// arena is full. The memory belongs to the owner bank's arena, which is why ClearRuntime drops the
// pointers without freeing them.
void CHeroInventory::Load(CResourceBank* owner, const oxXMBNode& node) {
    CActorEntity::Load(owner, node);
    data = nullptr;
    const oxXMBNode inventory = node.GetChildByName("Inventory");
    if (inventory.HasValue()) {
        void* room = ArenaAllocAligned(owner, sizeof(CInventoryData), alignof(CInventoryData));
        if (room) {
            data = new (room) CInventoryData();
            data->Read(owner, inventory);
        } else {
            ObjectLog().Error("Hero inventory %s: no room for its pockets in the bank's arena\n",
                              actorName ? actorName : "?");
        }
    }
    debugData.Read(node.GetChildByName("DebugData"));
    const oxXMBNode drops = node.GetChildByName("BoneData").GetChildByName("DropOffsetData");
    dropOffsets = nullptr;
    dropOffsetCount = 0;
    if (const int32_t n = drops.GetArraySize(); n > 0) {
        dropOffsets = static_cast<CInventoryDropOffset*>(ArenaAllocAligned(
            owner, sizeof(CInventoryDropOffset) * size_t(n), alignof(CInventoryDropOffset)));
        if (dropOffsets) {
            dropOffsetCount = uint32_t(n);
            for (int32_t i = 0; i < n; ++i) {
                const oxXMBNode item = drops.GetArrayItem(i);
                CInventoryDropOffset* record = new (&dropOffsets[i]) CInventoryDropOffset();
                record->slot = XmbReadInt(item, "Slot", kNoPocket);
                const oxXMBNode offset = item.GetChildByName("Offset").GetChildByName("Pos");
                // Row 3 of the matrix is its translation. A position with fewer than three numbers
                // leaves the record's default offset as it is.
                if (offset.GetArraySize() >= 3)
                    record->offset.r[3] = {offset.GetArrayItem(0).GetFloat(),
                                           offset.GetArrayItem(1).GetFloat(),
                                           offset.GetArrayItem(2).GetFloat(), 1.0f};
            }
        }
    }
    associatedLightId = ReadPropertyU64(node, "AssociatedLight");
    hasFlash = node.GetChildByName("Flash").HasValue() ? 1 : 0;
    menuFlash = ResourceRefList{};
    menuBank = owner;
    if (hasFlash) ReadResourceRefList(menuFlash, owner, node.GetChildByName("Flash"));
    const oxXMBNode events = node.GetChildByName("EventSounds");
    eventFx = nullptr;
    eventFxCount = 0;
    if (const int32_t n = events.GetArraySize(); n > 0) {
        eventFx = static_cast<CInventoryEventFx*>(
            ArenaAllocAligned(owner, sizeof(CInventoryEventFx) * size_t(n), alignof(CInventoryEventFx)));
        if (eventFx) {
            eventFxCount = uint32_t(n);
            for (int32_t i = 0; i < n; ++i) {
                const oxXMBNode item = events.GetArrayItem(i);
                eventFx[i].type = XmbReadInt(item, "Type", 50);
                eventFx[i].fx = ReadPropertyU64(item, "Fx");
            }
        }
    }
    LoadSelection(owner, node);
    dropObjectForce = XmbReadFloat(node, "DropObjectForce", 35.0f);
    objectTextsId = ReadPropertyU64(node, "ObjectTexts");
}

void CHeroInventory::ClearRuntime() {
    // The pools go with the banks: the pockets only forget their objects.
    if (data)
        for (CInventoryPocket& pocket : data->pockets)
            pocket.object.Reset();
    data = nullptr;
    dropOffsets = nullptr;
    dropOffsetCount = 0;
    eventFx = nullptr;
    eventFxCount = 0;
    selection.Unload();
    CActorEntity::ClearRuntime();
}

void CHeroInventory::Init() {
    CActorEntity::Init();
    if (data) {
        // The pools are resolved before ClearPockets, which hands the pocketed objects back to
        // them.
        data->ResolvePools(bank);
        data->ClearPockets();
    }
    open = openKeyHeld = tipBlocked = 0;
    requestCount = 0;
    displayAngle = 0.0f;
    shownObject.Reset();
    shownDisplay = nullptr;
    shownStored = nullptr;
    playedEventCount = 0;
    // From here TheHeroInventory and the combinations' instance source work with this inventory; a
    // later Init of another one takes over.
    s_inventory = this;
    ResolveSelection();
    // Without a Flash menu the debug inventory stands in for it until the program ends.
    if (!g_GameConfig.Inventory.UseDebugInventory && !(hasFlash && BindMenuMovie()))
        g_GameConfig.Inventory.UseDebugInventory = true;
    // Without the tutorial tips the favourites are there from the start.
    if (!g_GameConfig.Inventory.UseInventoryTips) IntroduceFavourites();
    ObjectLog().Message("Hero inventory %s: %d pockets, %s\n", actorName ? actorName : "?",
                        data ? kInventoryPockets : 0,
                        g_GameConfig.Inventory.UseDebugInventory ? "the debug inventory" : "its Flash menu");
}

// Mirrors Init: the parent's Term comes last, as its Init came first, and the pockets are emptied
// while the data is still set.
void CHeroInventory::Term() {
    UnbindMenuMovie();
    EmptyPockets();
    selection.Unresolve();
    if (data) data->UnresolveRules();
    if (s_inventory == this) s_inventory = nullptr;
    CActorEntity::Term();
}

void CHeroInventory::Enable() {
    CActorEntity::Enable();
    if (!hero) hero = static_cast<VoskarEntity*>(g_HeroRef.value);
    // The menu's behaviour runs from the start, closed.
    if (!runningBehavior) SetBehaviorByCode(CHeroInventoryBehavior::s_ClassDesc.code, 0);
}

// Ends the carrying of the pocketed objects without dropping them into the world. The pockets are
// empty afterwards, and Enable does not fill them again.
void CHeroInventory::Disable() {
    CActorEntity::Disable();
    tipBlocked = open = 0;
    requestCount = 0;
    HideSelectedObject();
    HideRestingObjects();
    EmptyPockets();
    closedObject.Reset();
    lastHandTime = 0.0f;
}

void CHeroInventory::Reset() {
    CActorEntity::Reset();
    selection.Reset();
    // The global hero reference stands in while no hero is cached yet; with neither, the matrix
    // stays as the parent's Reset left it.
    if (const VoskarEntity* owner = hero ? hero : static_cast<VoskarEntity*>(g_HeroRef.value))
        SetMatrix(owner->worldMatrix, false);
}

void CHeroInventory::Manage() {
    if (!hero) hero = static_cast<VoskarEntity*>(g_HeroRef.value);
    // The inventory follows the hips bone, so that dropped objects, which take their position from
    // this matrix, appear at the hero's body. Without an animated skeleton the last matrix is
    // kept.
    if (hero && hero->GetSkeletonIfAnimated()) {
        static const uint32_t kHips = uint32_t(HashName64("HIPS"));
        Mat44 hips;
        hero->GetBoneWorldMatrixById(kHips, hips, true);
        SetMatrix(hips, false);
    }
    UpdateHandTip();
    // The menu's behaviour may not be attached yet when the inventory is enabled: it starts closed at the
    // first update that finds it.
    if (!runningBehavior) SetBehaviorByCode(CHeroInventoryBehavior::s_ClassDesc.code, 0);
    // The explosive containers' water impulses age with the hero's frame.
    UpdateExplosiveContainers(GameFrameTime());
    CActorEntity::Manage();
}

void CHeroInventory::ManageSelectionFrame() {
    // The class is compared before the cast, as another behaviour or none may be running; the call
    // then does nothing.
    if (CBehavior* running = runningBehavior;
        running && running->classDesc == &CHeroInventoryBehavior::s_ClassDesc)
        static_cast<CHeroInventoryBehavior*>(running)->ManageSelection();
}

void CHeroInventory::EmptyPockets() {
    if (!data) return;
    for (CInventoryPocket& pocket : data->pockets) {
        // Only an object still carried by this inventory is uncarried; one that has another
        // carrier by now keeps it, and the pocket forgets it all the same.
        if (auto* object = static_cast<CInventoryObject*>(pocket.object.value))
            if (object->carrier.value == this) UncarryEntity(*object);
        pocket.object.Reset();
    }
}

// ---- Save ---------------------------------------------------------------------------------------------

void CHeroInventory::SaveContext(CChunkWriter& stream) {
    CActorEntity::SaveContext(stream);
    uint32_t words[kInventorySaveWords] = {};
    words[0] = kInventoryPockets;
    words[1] = discoveredMask;
    for (int32_t i = 0; i < kInventoryPockets; ++i) {
        const CInventoryObject* object = PocketObject(i);
        // Two header words come first, then three per pocket, so pocket 2 starts at word 8. The
        // 64-bit id is split into its low and high halves. An empty pocket, or an object without
        // live contents, leaves an id of 0, which the restore skips.
        uint32_t* record = words + 2 + 3 * i;
        if (object && object->HasLiveContents()) {
            record[0] = uint32_t(object->id);
            record[1] = uint32_t(object->id >> 32);
        }
        // RestorePockets reads this word but does not use it: the slot types come from the pocket
        // table set in Read.
        record[2] = uint32_t(PocketSlotType(i));
    }
    if (stream.BeginChunk(kInventorySaveTag, kInventorySaveVersion, true))
        stream.WriteWords(words, kInventorySaveWords);
    stream.EndChunk();
}

void CHeroInventory::RestoreContext(CChunkWriter& stream) {
    CActorEntity::RestoreContext(stream);
    // Done before the chunk is looked for, so a save without one, or with a refused one, leaves
    // the pockets empty instead of keeping those of the running game.
    EmptyPockets();
    const uint32_t* chunk =
        stream.FindTaggedChunk(nullptr, kInventorySaveTag, stream.CurrentChunk(), kInventorySaveVersion);
    if (!chunk || !IsDataChunk(chunk)) return;
    if (!RestorePockets(ChunkPayload(chunk))) stream.RefuseChunk(chunk, "its pocket count is not 12");
}

bool CHeroInventory::RestorePockets(CChunkReader reader) {
    uint32_t count = 0, mask = 0;
    // The count is checked before the records are read, because their number and layout depend on
    // it.
    if (!reader.ReadWord(count) || count != uint32_t(kInventoryPockets) || !reader.ReadWord(mask))
        return false;
    uint32_t records[3 * kInventoryPockets];
    // All words are read before a pocket is touched, so a chunk that ends early is refused whole
    // and fills no pocket.
    for (uint32_t& word : records)
        if (!reader.ReadWord(word)) return false;
    for (int32_t i = 0; i < kInventoryPockets; ++i) {
        // Low half first: the words 0x10 and 0x2 give the id 0x200000010. An id of 0 marks a
        // pocket saved as empty.
        const uint64_t saved = uint64_t(records[3 * i]) | uint64_t(records[3 * i + 1]) << 32;
        if (!saved) continue;
        CInventoryObject* object = AsInventoryObject(BehaviorWorld().FindEntity(bank, saved));
        if (!object) {
            ObjectLog().Error(
                "Hero inventory: the saved object 0x%016llX of pocket %d is no inventory object "
                "of its banks; the pocket stays empty\n",
                static_cast<unsigned long long>(saved), i);
            continue;
        }
        // What a save puts back was picked up before the save: the taken counts it restores hold it.
        restoringPockets = true;
        // Asks for the saved pocket instead of the first that fits. The pick-up flag of 0 goes
        // unused, since RecordPickUp returns at once while restoringPockets is set; that is why
        // the word must be set before this call and cleared right after it.
        StoreObject(object, i, true, 0);
        restoringPockets = false;
    }
    discoveredMask = mask;
    return true;
}

// ---- Pockets ------------------------------------------------------------------------------------------

int32_t CHeroInventory::PocketSlotType(int32_t pocket) const {
    return data && pocket >= 0 && pocket < kInventoryPockets ? data->pockets[pocket].slotType : 0;
}

CInventoryObject* CHeroInventory::PocketObject(int32_t pocket) const {
    return data ? data->PocketObject(pocket) : nullptr;
}

int32_t CHeroInventory::GetPocketOf(const CEntity* object) const {
    if (!object || !data) return kNoPocket;
    for (int32_t i = 0; i < kInventoryPockets; ++i)
        if (data->pockets[i].object.value == object) return i;
    return kNoPocket;
}

int32_t CHeroInventory::CountOccupiedPockets() const {
    int32_t n = 0;
    for (int32_t i = 0; i < kInventoryPockets; ++i)
        n += PocketObject(i) ? 1 : 0;
    return n;
}

CInventoryObject* CHeroInventory::FindObjectOfType(uint32_t typeKey) const {
    for (int32_t i = 0; i < kInventoryPockets; ++i)
        if (CInventoryObject* object = PocketObject(i); object && KeyMatches(*object, typeKey)) return object;
    return nullptr;
}

// Returns the number of matches even when they exceed the capacity: with four matches and room for
// two, two are written and 4 is returned. A null array just counts.
int32_t CHeroInventory::CollectObjectsOfType(uint32_t typeKey, CInventoryObject** out,
                                             int32_t capacity) const {
    int32_t n = 0;
    for (int32_t i = 0; i < kInventoryPockets; ++i) {
        CInventoryObject* object = PocketObject(i);
        if (!object || !KeyMatches(*object, typeKey)) continue;
        if (out && n < capacity) out[n] = object;
        ++n;
    }
    return n;
}

// The predicate sees each pocket in order, with null for an empty one, and the best object so far.
// Bit 1 of its answer makes this object the result, bit 2 stops the walk: 1 goes on looking for a
// better one, 3 takes this one and ends, 2 ends with the earlier result.
CInventoryObject* CHeroInventory::FindPocket(PocketPredicate predicate, void* context) const {
    CInventoryObject* result = nullptr;
    if (!data || !predicate) return nullptr;
    for (int32_t i = 0; i < kInventoryPockets; ++i) {
        CInventoryObject* object = PocketObject(i);
        const uint32_t answer = predicate(*data, object, result, context);
        if (answer & 1) result = object;
        if (answer & 2) break;
    }
    return result;
}

// Sends the action as two messages, both from the hero, or from the inventory itself while no hero
// is known.
void CHeroInventory::TellHeroAction(CEntity* object, int32_t action) {
    if (!object) return;
    CEntity* from = hero ? static_cast<CEntity*>(hero) : this;
    CMsgAHPA told(action);
    told.Send(from, object);
    CMsgActInfoHeroAction info(action);
    info.Send(from, object);
}

// Follows the same choices as StoreObject: the phone, then a merge or a free pocket, then a
// replaceable object of the same slot type. The two must change together, or an object could be
// announced as storable and then be turned down.
bool CHeroInventory::CanStore(const CInventoryObject& object) const {
    if (!data) return false;
    if (object.objectType == kObjectTypeCellPhone) return true;
    auto& item = const_cast<CInventoryObject&>(object);
    if (SearchPocket(item, kNoPocket) != kNoPocket) return true;
    for (int32_t i = 0; i < kInventoryPockets; ++i)
        if (const CInventoryObject* held = PocketObject(i);
            held && PocketSlotType(i) == object.slotType && (held->objectFlags & kObjectFlagReplaceable))
            return true;
    return false;
}

// An empty pocket asks for the object's slot type; an occupied one ignores it and needs contents
// that can absorb the object. AbsorbObject is used here as a yes or no, while the transfer itself
// is made by TakeFromObject in Place.
bool CHeroInventory::Qualifies(CInventoryObject& object, int32_t pocket) const {
    if (!object.IsAvailable()) return false;
    CInventoryObject* held = PocketObject(pocket);
    if (!held) return PocketSlotType(pocket) == object.slotType;
    return held != &object && held->contents && held->contents->AbsorbObject(object) != nullptr;
}

// A valid index is a demand: that pocket or none. Otherwise merging is tried over all pockets
// before a free one is taken, so a matching content in pocket 5 wins over an empty pocket 0.
int32_t CHeroInventory::SearchPocket(CInventoryObject& object, int32_t pocket) const {
    if (pocket >= 0 && pocket < kInventoryPockets) return Qualifies(object, pocket) ? pocket : kNoPocket;
    for (int32_t i = 0; i < kInventoryPockets; ++i) {
        CInventoryObject* held = PocketObject(i);
        if (held && held != &object && object.IsAvailable() && held->contents &&
            held->contents->AbsorbObject(object))
            return i;
    }
    for (int32_t i = 0; i < kInventoryPockets; ++i)
        if (!PocketObject(i) && object.IsAvailable() && PocketSlotType(i) == object.slotType) return i;
    return kNoPocket;
}

// A stored object is frozen in its pocket: out of its lists and the physics world, carried by the
// inventory, held by it as its linked object. Its own "inactive" word keeps it out after a restore.
void CHeroInventory::ParkInPocket(CInventoryObject& object) {
    object.SetBehavior(nullptr, -1);
    object.ClearListPermissions();
    object.inactive = 1;
    object.SetLinkedObject(this, false);
}

// Marks the object dead and frees nothing itself, which lets StoreObject still read the type key
// after Place has used the object up.
void CHeroInventory::DestroyObject(CInventoryObject* object) {
    if (!object) return;
    object->SetLinkedObject(nullptr, false);
    object->SetBehavior(nullptr, -1);
    object->ClearListPermissions();
    object->inactive = 1;
    if (object->carrier.value == this) UncarryEntity(*object);
    object->stateFlags |= kEntityDead;
}

// Returns the object that now stands for the stored one, which may not be the one passed in: the
// holder after a merge, a pool instance after an exchange. Null means nothing was stored. An
// object already in the pocket must have contents; SearchPocket and Qualifies check that before
// they name the pocket.
CInventoryObject* CHeroInventory::Place(CInventoryObject* object, int32_t pocket) {
    CInventoryObject* held = PocketObject(pocket);
    if (held) {
        CObjectContent* receiver = nullptr;
        held->contents->AbsorbObject(*object, &receiver);
        int32_t units = 0;
        const bool usedUp = held->contents->TakeFromObject(*object, receiver, &units);
        // No units moved and the object is not used up, so the merge did not happen.
        if (units <= 0 && !usedUp) return nullptr;
        if (usedUp) {
            DestroyObject(object);
            return held;
        }
        // Part of it is left: it looks for another pocket.
        const int32_t next = SearchPocket(*object, kNoPocket);
        // If the pocket takes 2 of 5 units, the other 3 go through Place again, into another
        // content or a free pocket. When no other pocket fits they stay in the object, and the
        // holder is still returned because part was stored.
        if (next != kNoPocket && next != pocket) Place(object, next);
        return held;
    }
    // A pocket holds its type pool's instances: the pool's own one stays under its control, a world
    // object is exchanged for a fresh one. A type no pool holds keeps the world object itself.
    if (CPoolEntity* pool = data->FindPool(object->GetTypeKey())) {
        if (data->IsPoolInstance(object)) {
            pool->TakeSpecific(object);
        } else if (CInventoryObject* instance = data->ExchangeForPoolInstance(object)) {
            object = instance;
        } else {
            return nullptr;
        }
    }
    data->pockets[pocket].object.Assign(object);
    ParkInPocket(*object);
    return object;
}

// A pocket refilled from a save is no new take.
void CHeroInventory::RecordPickUp(uint32_t typeKey, uint32_t flag) {
    if (restoringPockets) return;
    CountObjectTypeTake(int16_t(typeKey & 0xFFFF));
    HeroSide().RecordPickUp(typeKey, flag);
}

// The object is passed by reference because storing can replace it: after a merge or an exchange
// it comes back as what the pocket holds, and a caller must go on with that one. The phone is
// counted and told of the action but takes no pocket.
bool CHeroInventory::StoreObject(CInventoryObject*& object, int32_t pocket, bool leaveHands,
                                 uint32_t pickUpFlag) {
    if (!object || !data) return false;
    // An object keeps the one pocket it is in (a save naming it twice fills only the first).
    if (IsStored(object)) return false;
    if (object->objectType == kObjectTypeCellPhone) {
        RecordPickUp(object->GetTypeKey(), pickUpFlag);
        TellHeroAction(object, 6);
        return true;
    }
    const int32_t found = SearchPocket(*object, pocket);
    if (found != kNoPocket) {
        // Must be read before Place, after which the pocket is occupied in either case.
        const bool merges = PocketObject(found) != nullptr;
        const char* name = object->actorName ? object->actorName : "?";
        CInventoryObject* now = Place(object, found);
        if (!now) return false;
        RecordPickUp(object->GetTypeKey(), pickUpFlag);
        if (leaveHands) {
            // The hands are compared with the object that was passed in, not with the instance now
            // in the pocket, so the reference may be changed only after this loop.
            for (int32_t entry = 0; entry < 3; ++entry)
                if (HeroSide().HandEntry(entry) == object) HeroSide().SetHandEntry(entry, nullptr);
        }
        TellHeroAction(now, 6);
        if (!merges)
            ObjectLog().Message("Inventory: pocket %d <- %s (slot %d)\n", found, name, PocketSlotType(found));
        object = now;
        RefreshPocketParts();
        return true;
    }
    // A replaceable object of the same slot type gives up its pocket.
    for (int32_t i = 0; i < kInventoryPockets; ++i) {
        CInventoryObject* old = PocketObject(i);
        if (!old || PocketSlotType(i) != object->slotType || !(old->objectFlags & kObjectFlagReplaceable))
            continue;
        // Cleared first, so that Place finds an empty pocket and does not try to merge the new
        // object into the old one.
        data->pockets[i].object.Reset();
        old->SetBehavior(nullptr, -1);
        for (int32_t entry = 0; entry < 3; ++entry)
            if (HeroSide().HandEntry(entry) == old) HeroSide().SetHandEntry(entry, nullptr);
        object = Place(object, i);
        RecordPickUp(old->GetTypeKey(), pickUpFlag);
        if (object) {
            TellHeroAction(object, 6);
            ObjectLog().Message("Inventory: pocket %d <- %s (slot %d)\n", i,
                                object->actorName ? object->actorName : "?", PocketSlotType(i));
        }
        RefreshPocketParts();
        return true;
    }
    return false;
}

// Mode 2 marks the object used up and clears its pocket, leaving the hands and links alone; mode 1
// destroys it; another mode drops it into the world. False means that it was in no pocket.
bool CHeroInventory::RemoveObject(CInventoryObject* object, int32_t mode) {
    if (!object || !data) return false;
    // An object in storage is settled without a pocket lookup: it is marked used up, and a source
    // left without live contents is removed as well. That inner call uses mode 1, which skips this
    // branch, so it goes one level deep.
    if ((object->objectFlags & kObjectFlagInStorage) && mode == 2) {
        object->objectFlags |= kObjectFlagUsedUp;
        if (auto* source = AsInventoryObject(static_cast<CEntity*>(object->sourceObject.value)))
            if (!source->HasLiveContents()) RemoveObject(source, 1);
        object->sourceObject.Reset();
        return true;
    }
    const int32_t pocket = GetPocketOf(object);
    if (pocket == kNoPocket) return false;
    data->pockets[pocket].object.Reset();
    RefreshPocketParts();
    if (mode == 2) {
        object->objectFlags |= kObjectFlagUsedUp;
        return true;
    }
    if (object->carrier.value == this) UncarryEntity(*object);
    if (object->LinkedObject() == hero || object->LinkedObject() == this)
        object->SetLinkedObject(nullptr, true);
    for (int32_t entry = 0; entry < 3; ++entry)
        if (HeroSide().HandEntry(entry) == object) HeroSide().SetHandEntry(entry, nullptr);
    if (mode == 1) {
        DestroyObject(object);
        return true;
    }
    DropObject(object);
    return true;
}

void CHeroInventory::DropObject(CInventoryObject* object) {
    if (!object) return;
    // Takes back what ParkInPocket did: first the inactive word and the link, then the lists and
    // the static behaviour, once the object has its new position.
    object->inactive = 0;
    object->SetLinkedObject(nullptr, false);
    // Out of the pocket the object stands in the world again, at the inventory, with its lists back.
    Mat44 at = object->worldMatrix;
    // Only the position comes from the inventory; the object keeps its own rotation.
    at.r[3] = worldMatrix.r[3];
    object->SetMatrix(at, true);
    object->AllowDefaultLists();
    RejoinGroup(*object);
    object->SetBehaviorByCode(object->GetStaticBehaviorCode(), -1);
    if (oxPhysController* body = object->body) {
        const Vec4 forward = worldMatrix.r[2];
        // Force times frame step gives the impulse along the inventory's forward row: the default
        // 35 with a step of 0.02 makes 0.7. An object without a physics body is just placed.
        const float scale = dropObjectForce * HeroSide().FrameStep();
        EntityParts().ApplyImpulse(body, {forward.x * scale, forward.y * scale, forward.z * scale, 0.0f},
                                   nullptr, 0);
    }
}

// True means that the object still has live contents and stays; false means that there was none or
// that it was spent and handed to RemoveObject for destruction. After false the caller should let
// go of its pointer.
bool CHeroInventory::DestroyIfSpent(CInventoryObject* object) {
    if (!object) return false;
    if (object->HasLiveContents()) return true;
    RemoveObject(object, 1);
    return false;
}

// ---- Effects and bones --------------------------------------------------------------------------------

bool CHeroInventory::PlayEvent(int32_t event) {
    // The list keeps the last 16 events, oldest first: a 17th shifts the other 15 down and takes
    // the last place.
    if (playedEventCount == 16) {
        std::memmove(playedEvents, playedEvents + 1, sizeof(playedEvents[0]) * 15);
        --playedEventCount;
    }
    playedEvents[playedEventCount++] = event;
    // The first record of the event's type decides the answer, even if its effect id is 0 and a
    // later record has one.
    for (uint32_t i = 0; i < eventFxCount; ++i)
        if (eventFx[i].type == event) return eventFx[i].fx != 0;
    return false;
}

// The first record for the pocket wins; a pocket without one gets the identity, which is no
// offset.
Mat44 CHeroInventory::GetDropOffset(int32_t pocket) const {
    for (uint32_t i = 0; i < dropOffsetCount; ++i)
        if (dropOffsets[i].slot == pocket) return dropOffsets[i].offset;
    return kMat44Identity;
}

// The inventory shows no model of its own yet, so there is no empty-pocket part to show or hide.
void CHeroInventory::RefreshPocketParts() {}
