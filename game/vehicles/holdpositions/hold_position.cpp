/*
 * Reads hold positions and their sets from XMB data and moves them between a loaded and a bound
 * state. Loading stores ids and records; Bind and Resolve then look up places, cameras and graphs
 * in the bank and load the animations, and Unbind and Unresolve let go of them. Lookups by
 * category share one rule: 0 means the hero's own data, another value the first NPC record of that
 * category, or null. Places live in the bank's arena, while a set holds bare pointers to them,
 * null where an id found nothing.
 */
#include "game/vehicles/holdpositions/hold_position.h"

#include "game/vehicles/holdpositions/hold_link_command.h"

#include <cstring>
#include <new>

#include "engine/platform/contract.h"
#include "engine/platform/xmb/xmb_node.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/objects/actors/anim_ref.h"
#include "game/objects/behaviors/behavior_services.h"
#include "game/objects/hashes.h"
#include "game/objects/registry/object_banks.h"
#include "game/resources/banks/resource_bank.h"
#include "game/resources/banks/type_table.h"

namespace {

constexpr size_t kHoldPositionTable = static_cast<size_t>(TypeTableIndex("HoldPosition"));
constexpr char kGenericGraphName[] = "ANMID_CHR_VCL_GENERIC";

const char* TextOf(const oxXMBNode& node) {
    // Null for a node that is not a string, so callers test the pointer before the text.
    return node.GetType() == kXmbString ? reinterpret_cast<const char*>(node.GetValue()) : nullptr;
}

// Splits the id with the low half first: 0x1122334455667788 gives ids[0] = 0x55667788 and ids[1] =
// 0x11223344.
void SetAnimId(CAnimRef& ref, uint64_t id) {
    ref.ids[0] = static_cast<int32_t>(static_cast<uint32_t>(id));
    ref.ids[1] = static_cast<int32_t>(static_cast<uint32_t>(id >> 32));
}

void ReadFloats(const oxXMBNode& node, const char* key, float* out, int32_t count) {
    const oxXMBNode values = node.GetChildByName(key);
    const int32_t stored = values.GetArraySize();
    // Stops at the shorter of the two lengths: surplus items are ignored, and floats the data
    // lacks keep the caller's value, so set defaults first. `out` must point at `count` floats in
    // a row, such as the x, y, z of a vector.
    for (int32_t i = 0; i < count && i < stored; ++i)
        out[i] = values.GetArrayItem(i).GetFloat();
}

// The first item of an array (a plain value as it is); 0 without one.
uint32_t FirstWord(const oxXMBNode& node) {
    if (!node.HasValue()) return 0;
    if (!node.IsArray()) return node.GetUInt32();
    return node.GetArraySize() > 0 ? node.GetArrayItem(0).GetUInt32() : 0;
}

// A node that is no array gives an empty list. Ids of 0 are kept, so that an item's index stays
// the same in the lists made from these ids.
std::vector<uint64_t> ReadIds(const oxXMBNode& node) {
    std::vector<uint64_t> ids;
    const int32_t count = node.IsArray() ? node.GetArraySize() : 0;
    for (int32_t i = 0; i < count; ++i)
        ids.push_back(node.GetArrayItem(i).GetUInt64());
    return ids;
}

template <class Record>
std::vector<Record> ReadRecords(const oxXMBNode& node) {
    std::vector<Record> records;
    const int32_t count = node.IsArray() ? node.GetArraySize() : 0;
    records.resize(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i)
        records[size_t(i)].Read(node.GetArrayItem(i));
    return records;
}

void LoadOverloads(std::vector<COverloadedAnim>& overloads, CResourceBank* bank) {
    for (COverloadedAnim& o : overloads)
        o.anim.Load(bank);
}

void ReleaseOverloads(std::vector<COverloadedAnim>& overloads) {
    for (COverloadedAnim& o : overloads)
        o.anim.Release();
}

const void* FindGraph(CResourceBank* bank, uint64_t id) {
    return id ? ObjectBanks().FindKindObject(bank, kKindAnimGraph, id) : nullptr;
}

CEntity* FindCamera(CResourceBank* bank, uint64_t id) {
    return id ? BehaviorWorld().FindEntity(bank, id) : nullptr;
}

CHoldPosition* FindPlace(CResourceBank* bank, uint64_t id) {
    // Id 0 means no place. An object of another type under the id also gives null, through the
    // cast.
    if (id == 0) return nullptr;
    return dynamic_cast<CHoldPosition*>(CResourceBank::FindTypeObject(bank, kHoldPositionTable, id));
}

const CCategoryAnim* FirstOfCategory(const std::vector<CCategoryAnim>& list, int32_t category) {
    for (const CCategoryAnim& entry : list)
        if (entry.category == category) return &entry;
    return nullptr;
}

template <class Field>
const Field* ByCategory(int32_t category, const Field& hero, const std::vector<CCategoryAnim>& npcs,
                        Field CCategoryAnim::*field) {
    // The hero's field is always there, so category 0 never gives null. Another category without a
    // record does, and does not fall back to the hero's. The member pointer lets one search serve
    // both animations and offsets.
    if (category == 0) return &hero;
    const CCategoryAnim* entry = FirstOfCategory(npcs, category);
    return entry ? &(entry->*field) : nullptr;
}

const CCategoryAnimOverloads* FirstOverloadsOf(const std::vector<CCategoryAnimOverloads>& list,
                                               int32_t category) {
    for (const CCategoryAnimOverloads& entry : list)
        if (entry.category == category) return &entry;
    return nullptr;
}

class CHoldPositionTable final : public CResourceTypeTable {
  public:
    using CResourceTypeTable::CResourceTypeTable;
    CResource* Create(CResourceBank* bank, const oxXMBNode&, int32_t) override {
        // The object is built in memory of the bank's arena, which is why it must not be deleted;
        // a failed allocation gives null.
        void* memory = ArenaAllocAligned(bank, sizeof(CHoldPosition), alignof(CHoldPosition));
        return memory ? new (memory) CHoldPosition : nullptr;
    }
    // The arena keeps the memory: only the destructor runs.
    void DestroyObject(CResource* object) override {
        if (object) object->~CResource();
    }
};

std::unique_ptr<CResourceTypeTable> MakeHoldPositionTable(const char* name) {
    return std::make_unique<CHoldPositionTable>(name);
}

}  // namespace

void CHoldOffset::Read(const oxXMBNode& node) {
    *this = CHoldOffset();
    // The assignment above has already set the defaults, so an absent node means the default
    // offset and nothing of an earlier read survives.
    if (!node.HasValue()) return;
    ReadFloats(node, "Rot", &rotation.x, 4);
    ReadFloats(node, "Pos", &position.x, 3);
}

uint64_t GenericVehicleAnimGraphId() {
    // The size of the array counts the closing zero; minus 1 leaves the characters alone to be
    // hashed.
    return HashStringUpper64(kGenericGraphName, int32_t(sizeof kGenericGraphName - 1));
}

void ReadAnimWithGraphId(CAnimRef& ref, const oxXMBNode& node, const char* animKey, const char* graphKey) {
    ref.Read(node.GetChildByName(animKey));
    const char* text = TextOf(node.GetChildByName(graphKey));
    // Runs after ref.Read so that the named graph id replaces the ids read there. Missing, empty
    // or non-string text leaves them as they were.
    if (text && *text) SetAnimId(ref, HashStringUpper64(text, int32_t(std::strlen(text))));
}

void COverloadedAnim::Read(const oxXMBNode& node) {
    anim.Read(node.GetChildByName("Anim"));
    offset.Read(node.GetChildByName("OffsetWld"));
}

void CCategoryAnim::Read(const oxXMBNode& node) {
    *this = CCategoryAnim();
    category = XmbReadInt(node, "ForCategory", 0);
    anim.Read(node.GetChildByName("Anim"));
    const char* text = TextOf(node.GetChildByName("AnimIdForGraph"));
    // Unlike ReadAnimWithGraphId, an id is always written here: without a text of its own the
    // record takes the generic vehicle graph id.
    const uint64_t id =
        text && *text ? HashStringUpper64(text, int32_t(std::strlen(text))) : GenericVehicleAnimGraphId();
    SetAnimId(anim, id);
    offset.Read(node.GetChildByName("OffsetWld"));
    if (!node.HasValue()) return;
    struct Variant {
        const char* animKey;
        CAnimRef* ref;
        const char* offsetKey;
        CHoldOffset* placement;
    };
    const Variant variants[] = {{"AnimWithDoor", &animWithDoor, "OffsetWldWithDoor", &offsetWithDoor},
                                {"AnimTry", &animTry, "OffsetWldTry", &offsetTry},
                                {"AnimUnlock", &animUnlock, "OffsetWldUnlock", &offsetUnlock}};
    // A variant's animation and offset are tested apart, so data may give one without the other;
    // what is absent keeps its default.
    for (const Variant& v : variants) {
        if (node.FindChild(v.animKey) >= 0) {
            v.ref->Read(node.GetChildByName(v.animKey));
            // The variants have no id text of their own and share the record's, so the same graph
            // id leads to each of them.
            SetAnimId(*v.ref, id);
        }
        if (node.FindChild(v.offsetKey) >= 0) v.placement->Read(node.GetChildByName(v.offsetKey));
    }
}

void CCategoryAnim::Load(CResourceBank* bank) {
    for (CAnimRef* ref : {&anim, &animWithDoor, &animTry, &animUnlock})
        ref->Load(bank);
}

void CCategoryAnim::Unload() {
    for (CAnimRef* ref : {&anim, &animWithDoor, &animTry, &animUnlock}) {
        ref->Release();
        ref->ids[0] = ref->ids[1] = -1;
    }
}

void CCategoryAnimOverloads::Read(const oxXMBNode& node) {
    category = XmbReadInt(node, "ForCategory", 0);
    overloads = ReadRecords<COverloadedAnim>(node.GetChildByName("OverloadedAnims"));
    overloadedGraphId = ReadPropertyU64(node, "OverloadedAnimGraph");
    positionsGraphId = ReadPropertyU64(node, "PositionsAnimGraph");
    // The graphs are looked up by CHoldPositionSet::Resolve. CHoldPosition::Bind loads only the
    // animations of its overloads, so in a place's own records these two stay null.
    overloadedGraph = positionsGraph = nullptr;
}

const COverloadedAnim* FindCategoryOverload(const std::vector<COverloadedAnim>& hero,
                                            const std::vector<CCategoryAnimOverloads>& npcs, int32_t category,
                                            uint64_t id) {
    const std::vector<COverloadedAnim>* list = &hero;
    if (category != 0) {
        const CCategoryAnimOverloads* entry = FirstOverloadsOf(npcs, category);
        // No record for the category means no overload; the hero's list is not used instead.
        if (!entry) return nullptr;
        list = &entry->overloads;
    }
    return FindVehicleRecordById(uint32_t(list->size()), list->data(), id);
}

// ---- The place -----------------------------------------------------------------------------------------

CHoldPosition::CHoldPosition() {
    g_HoldExitDirectionHeld = 0;
}

void CHoldPosition::Load(CResourceBank* owner, const oxXMBNode& node) {
    ReadNameAndHash(owner, node);
    // A null validity stands for a place without a condition, and the reset keeps an earlier
    // load's condition from staying when the new data has none.
    validity.reset();
    if (node.FindChild("Validity") >= 0) {
        validity = std::make_unique<CLinkCondition>();
        CLinkCondition::Read(*validity, owner, node.GetChildByName("Validity"));
    }
    props = FirstWord(node.GetChildByName("Props"));
    ReadAnimWithGraphId(standAnim, node, "StandAnim", "StandAnimIdForGraph");
    standOffset.Read(node.GetChildByName("OffsetWld"));
    npcStandAnims = ReadRecords<CCategoryAnim>(node.GetChildByName("NPCsStandAnims"));
    ReadAnimWithGraphId(deathAnim, node, "DeathAnim", "DeathAnimIdForGraph");
    deathOffset.Read(node.GetChildByName("DeathOffsetWld"));
    npcDeathAnims = ReadRecords<CCategoryAnim>(node.GetChildByName("NPCsDeathAnims"));
    ReadAnimWithGraphId(hitAnim, node, "HitAnim", "HitAnimIdForGraph");
    hitOffset.Read(node.GetChildByName("HitOffsetWld"));
    npcHitAnims = ReadRecords<CCategoryAnim>(node.GetChildByName("NPCsHitAnims"));
    heroOverloads = ReadRecords<COverloadedAnim>(node.GetChildByName("OverloadedHeroAnims"));
    npcOverloads = ReadRecords<CCategoryAnimOverloads>(node.GetChildByName("OverloadedNPCsAnims"));
    bodyToHitOnLanding = ReadPropertyU64(node, "BodyToHitOnLanding");
    bodyToBreakOnLanding = ReadPropertyU64(node, "BodyToBreakOnLanding");
    // ReadFloats leaves alone what the data lacks, so zeroing first keeps an old position from
    // showing through. The w stays 0.
    position = {0.0f, 0.0f, 0.0f, 0.0f};
    ReadFloats(node, "Pos", &position.x, 3);
    cameraId = ReadPropertyU64(node, "Camera");
    lockIds = ReadIds(node.GetChildByName("AdditionnalHoldPosToLock"));
    inventoryExtraYaw = XmbReadFloat(node, "InventoryExtraYaw", 0.0f);
    // The links are loaded with the place but come to life in Bind, which needs the bank to find
    // the places they lead into.
    LoadHoldPositionLinks(*this, owner, node);
}

void CHoldPosition::Clear() {
    validity.reset();
    npcStandAnims.clear();
    npcDeathAnims.clear();
    npcHitAnims.clear();
    heroOverloads.clear();
    npcOverloads.clear();
    lockIds.clear();
    locks.clear();
    ClearHoldPositionLinks(*this);
}

void CHoldPosition::Bind() {
    for (CAnimRef* ref : {&standAnim, &deathAnim, &hitAnim})
        ref->Load(bank);
    for (std::vector<CCategoryAnim>* list : {&npcStandAnims, &npcDeathAnims, &npcHitAnims})
        for (CCategoryAnim& entry : *list)
            entry.Load(bank);
    LoadOverloads(heroOverloads, bank);
    for (CCategoryAnimOverloads& entry : npcOverloads)
        LoadOverloads(entry.overloads, bank);
    camera = FindCamera(bank, cameraId);
    // Emptied first, so that binding twice does not list each lock twice.
    locks.clear();
    // Pushes a null for an id that finds no place, so locks[i] always belongs to lockIds[i];
    // whoever walks the list must test each pointer.
    for (uint64_t lockId : lockIds)
        locks.push_back(FindPlace(bank, lockId));
    // A place is a seat or a standing place: one that says neither is a seat.
    if (!(props & (kHoldPropsSeat | kHoldPropsStand))) props |= kHoldPropsSeat;
    BindHoldPositionLinks(*this, bank);
    // A freshly bound place is free: use left from before the bind is forgotten, not ended. Ending
    // it properly is the job of Unbind.
    occupant = nullptr;
    secondaryLock = 0;
    inUse = 0;
}

void CHoldPosition::Unbind() {
    // Use ends first, while the links, locks and animations are still bound; the lines below take
    // them away.
    if (inUse) EndUse(occupant, nullptr);
    UnbindHoldPositionLinks(*this);
    // Cleared again whether or not EndUse ran, so that no pointer to a character outlives the
    // binding.
    occupant = nullptr;
    secondaryLock = 0;
    inUse = 0;
    locks.clear();
    for (std::vector<CCategoryAnim>* list : {&npcStandAnims, &npcDeathAnims, &npcHitAnims})
        for (CCategoryAnim& entry : *list)
            entry.Unload();
    ReleaseOverloads(heroOverloads);
    for (CCategoryAnimOverloads& entry : npcOverloads)
        ReleaseOverloads(entry.overloads);
    for (CAnimRef* ref : {&standAnim, &deathAnim, &hitAnim})
        ref->Release();
    camera = nullptr;
}

const CAnimRef* CHoldPosition::GetStandAnim(int32_t category) const {
    // The pointer leads into the place itself or into its NPC list, so it is good only until the
    // place is loaded again or cleared.
    return ByCategory(category, standAnim, npcStandAnims, &CCategoryAnim::anim);
}

const CHoldOffset* CHoldPosition::GetStandOffset(int32_t category) const {
    return ByCategory(category, standOffset, npcStandAnims, &CCategoryAnim::offset);
}

const CAnimRef* CHoldPosition::GetDeathAnim(int32_t category) const {
    return ByCategory(category, deathAnim, npcDeathAnims, &CCategoryAnim::anim);
}

const CHoldOffset* CHoldPosition::GetDeathOffset(int32_t category) const {
    return ByCategory(category, deathOffset, npcDeathAnims, &CCategoryAnim::offset);
}

const CAnimRef* CHoldPosition::GetHitAnim(int32_t category) const {
    return ByCategory(category, hitAnim, npcHitAnims, &CCategoryAnim::anim);
}

const CHoldOffset* CHoldPosition::GetHitOffset(int32_t category) const {
    return ByCategory(category, hitOffset, npcHitAnims, &CCategoryAnim::offset);
}

const COverloadedAnim* CHoldPosition::FindOverloadedAnim(int32_t category, uint64_t overloadId) const {
    return FindCategoryOverload(heroOverloads, npcOverloads, category, overloadId);
}

// ---- The set -------------------------------------------------------------------------------------------

void CHoldPositionSet::Read(const oxXMBNode& node) {
    ZORVA_ASSERT_MAIN_THREAD();
    placeIds = ReadIds(node.GetChildByName("HoldPositions"));
    // One null slot per id, to be filled by Resolve; walking the set before then finds no places.
    places.assign(placeIds.size(), nullptr);
    cameraId = ReadPropertyU64(node, "Camera");
    heroOverloads = ReadRecords<COverloadedAnim>(node.GetChildByName("OverloadedHeroAnims"));
    heroOverloadedGraphId = ReadPropertyU64(node, "OverloadedHeroAnimGraph");
    heroPositionsGraphId = ReadPropertyU64(node, "PositionsHeroAnimGraph");
    npcOverloads = ReadRecords<CCategoryAnimOverloads>(node.GetChildByName("OverloadedNPCsAnims"));
    globalOffset.Read(node.GetChildByName("GlobalOffset"));
}

// Empties the lists and the owner but not the camera and graph pointers, which Unresolve nulls.
void CHoldPositionSet::Clear() {
    ZORVA_ASSERT_MAIN_THREAD();
    placeIds.clear();
    places.clear();
    heroOverloads.clear();
    npcOverloads.clear();
    owner = nullptr;
}

void CHoldPositionSet::Resolve(CResourceBank* bank, CEntity* ownerEntity) {
    ZORVA_ASSERT_MAIN_THREAD();
    places.resize(placeIds.size());
    // Slot i always belongs to placeIds[i]. An id that finds no place leaves null there rather
    // than shortening the list, hence the null tests in the loops over places.
    for (size_t i = 0; i < placeIds.size(); ++i)
        places[i] = FindPlace(bank, placeIds[i]);
    camera = FindCamera(bank, cameraId);
    heroOverloadedGraph = FindGraph(bank, heroOverloadedGraphId);
    heroPositionsGraph = FindGraph(bank, heroPositionsGraphId);
    LoadOverloads(heroOverloads, bank);
    for (CCategoryAnimOverloads& entry : npcOverloads) {
        LoadOverloads(entry.overloads, bank);
        entry.overloadedGraph = FindGraph(bank, entry.overloadedGraphId);
        entry.positionsGraph = FindGraph(bank, entry.positionsGraphId);
    }
    // The owner is what switches the entries on: without it Manage and ChooseHeroEntry return at
    // once. It is set when the places and graphs are already in.
    owner = ownerEntity;
}

void CHoldPositionSet::Unresolve() {
    ZORVA_ASSERT_MAIN_THREAD();
    owner = nullptr;
    // The slots are nulled but not removed, and placeIds stays, so Resolve can fill the same set
    // again.
    for (CHoldPosition*& place : places)
        place = nullptr;
    camera = nullptr;
    heroOverloadedGraph = heroPositionsGraph = nullptr;
    ReleaseOverloads(heroOverloads);
    for (CCategoryAnimOverloads& entry : npcOverloads) {
        ReleaseOverloads(entry.overloads);
        entry.overloadedGraph = entry.positionsGraph = nullptr;
    }
}

const void* CHoldPositionSet::GetOverloadedAnimGraph(int32_t category) const {
    // Category 0 reads the hero's graph and others their first record. Null can mean no record, no
    // graph id, or a set that is not resolved.
    if (category == 0) return heroOverloadedGraph;
    const CCategoryAnimOverloads* entry = FirstOverloadsOf(npcOverloads, category);
    return entry ? entry->overloadedGraph : nullptr;
}

const void* CHoldPositionSet::GetPositionsAnimGraph(int32_t category) const {
    if (category == 0) return heroPositionsGraph;
    const CCategoryAnimOverloads* entry = FirstOverloadsOf(npcOverloads, category);
    return entry ? entry->positionsGraph : nullptr;
}

const COverloadedAnim* CHoldPositionSet::FindOverloadedAnim(int32_t category, uint64_t overloadId) const {
    return FindCategoryOverload(heroOverloads, npcOverloads, category, overloadId);
}

int32_t CHoldPositionSet::PlaceCount() const {
    int32_t count = 0;
    for (const CHoldPosition* place : places)
        count += place ? 1 : 0;
    return count;
}

std::unique_ptr<CHoldPositionSet> ReadHoldPositionSet(const oxXMBNode& actorData) {
    const oxXMBNode node = actorData.GetChildByName("HoldPositions");
    // Null tells the caller that the actor has no hold positions.
    if (!node.IsArray() || node.GetArraySize() < 1) return nullptr;
    auto set = std::make_unique<CHoldPositionSet>();
    // Only the first item is read and further ones are ignored. The set comes back unresolved: its
    // places are null and it has no owner until Resolve runs.
    set->Read(node.GetArrayItem(0));
    return set;
}

void InstallHoldPositionBankType() {
    // The name must be the one kHoldPositionTable is computed from, or FindPlace would look for
    // places in a different table from the one made here.
    RegisterTypeTableMaker("HoldPosition", MakeHoldPositionTable);
}
