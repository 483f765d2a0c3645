// The object pools of the hero's inventory: every carried object is an instance handed out by the pool of
// its type, given back when it is used up; the instances made from a content's units; the units the
// pockets hold; and the combination rules over pairs of pocket objects.
#include <cstdlib>

#include "game/inventory/contents/content_kinds.h"
#include "game/inventory/hero/hero_inventory.h"
#include "game/inventory/objects/object_messages.h"
#include "game/objects/entities/pool_entity.h"
#include "game/objects/registry/object_host.h"

namespace {

uint32_t SpawnedKey(const CObjectContent& content) {
    return MakeObjectTypeKey(int16_t(content.SpawnObjectType.type), int16_t(content.SpawnObjectType.subtype));
}

// The unit count of a content, 0 when it holds its none sub-type.
int32_t UnitsOf(const CObjectContent& content) {
    return content.IsEmpty() ? 0 : content.GetUnitCount();
}

int32_t ObjectUnits(const CInventoryObject& object, CContentKey key, bool withAttached, int32_t depth) {
    int32_t units = 0;
    if (object.contents) {
        const CObjectContent* content = object.contents->FindByType(key.type);
        if (content && content->subType == key.subType && !content->IsEmpty()) {
            units = content->GetUnitCount();
        } else if (key.type == ECONTENT_TYPE_Ammo) {
            if (const auto* box =
                    dynamic_cast<const CAmmoBoxContent*>(object.contents->FindByType(ECONTENT_TYPE_AmmoBox)))
                units = box->bulletsHeld;
        }
    }
    // Attached objects of attached objects count too; a ring of links is cut at a depth no model reaches.
    if (withAttached && depth < 8)
        for (int32_t type = 0; type <= 6; ++type)
            if (const CInventoryObject* attached = object.GetAttachedByType(type, nullptr, false))
                units += ObjectUnits(*attached, key, true, depth + 1);
    return units;
}

}  // namespace

uint32_t PoolTypeKey(const CPoolEntity& pool) {
    return MakeObjectTypeKey(pool.slotRecord.kinds[0], pool.slotRecord.kinds[1]);
}

void CInventoryData::ResolvePools(CResourceBank* bank) {
    for (uint32_t i = 0; i < poolCount && pools; ++i) {
        CEntity* entity = poolIds[i] ? BehaviorWorld().FindEntity(bank, poolIds[i]) : nullptr;
        pools[i] = dynamic_cast<CPoolEntity*>(entity);
        if (poolIds[i] && !pools[i])
            ObjectLog().Error("Hero inventory: the object pool 0x%016llX is no pool entity of its banks\n",
                              static_cast<unsigned long long>(poolIds[i]));
    }
    for (uint32_t i = 0; i < ruleCount; ++i)
        if (rules[i] && rules[i]->condition) rules[i]->condition->owner = this;
}

CPoolEntity* CInventoryData::FindPool(uint32_t typeKey) const {
    const int16_t type = ObjectTypeOfKey(typeKey), subType = ObjectSubTypeOfKey(typeKey);
    CPoolEntity* fallback = nullptr;
    for (uint32_t i = 0; i < poolCount && pools; ++i) {
        CPoolEntity* pool = pools[i];
        if (!pool || pool->slotRecord.kinds[0] != type) continue;
        if (subType == -1 || pool->slotRecord.kinds[1] == subType) return pool;
        if (pool->slotRecord.kinds[1] == -1 && !fallback) fallback = pool;
    }
    return fallback;
}

CPoolEntity* CInventoryData::FindPoolByCode(uint32_t code) const {
    for (uint32_t i = 0; i < poolCount && pools; ++i)
        if (pools[i] && pools[i]->poolClassCode == code) return pools[i];
    return nullptr;
}

CInventoryObject* CInventoryData::SpawnFromPool(uint32_t typeKey) const {
    if (ObjectTypeOfKey(typeKey) == -1) return nullptr;
    CPoolEntity* pool = FindPool(typeKey);
    CInventoryObject* object = pool ? AsInventoryObject(pool->TakeAny()) : nullptr;
    if (!object) return nullptr;
    object->Disable();
    object->Reset();
    return object;
}

CInventoryObject* CInventoryData::SpawnWithUnits(uint32_t typeKey, const CContentSpec* records,
                                                 int32_t count) const {
    CInventoryObject* object = SpawnFromPool(typeKey);
    if (!object || !records || !object->contents) return object;
    object->contents->EmptyAll();
    for (int32_t r = 0; r < count; ++r)
        if (CObjectContent* content = object->contents->FindByType(records[r].ContentType.type))
            content->SetFromSpec(records[r]);
    return object;
}

CInventoryObject* CInventoryData::SpawnAt(uint32_t typeKey, const CContentSpec* records, int32_t count,
                                          const Mat44& at) const {
    CInventoryObject* object = SpawnWithUnits(typeKey, records, count);
    if (!object) return nullptr;
    Mat44 offset = kMat44Identity;
    object->spawningOffset.GetMatrix(offset);
    object->SetMatrix(Mat44Mul(Mat44InverseRigid(offset), at), true);
    return object;
}

CInventoryObject* CInventoryData::ReturnToPool(CInventoryObject* object) const {
    if (!object) return nullptr;
    CPoolEntity* pool = FindPool(object->GetTypeKey());
    if (!pool || !pool->inUse.Remove(object)) return nullptr;
    pool->available.Add(object);
    object->Disable();
    object->Reset();
    return object;
}

void CInventoryData::ReleaseToPool(CInventoryObject* object) const {
    if (!object) return;
    for (uint32_t i = 0; i < poolCount && pools; ++i)
        if (pools[i] && PoolTypeKey(*pools[i]) == object->GetTypeKey()) {
            pools[i]->ReleaseEntity(object);
            return;
        }
}

bool CInventoryData::IsPoolInstance(const CInventoryObject* object) const {
    CPoolEntity* pool = object ? FindPool(object->GetTypeKey()) : nullptr;
    if (!pool) return false;
    for (uint32_t i = 0; i < pool->PoolCount(); ++i)
        if (pool->PoolEntity(i) == object) return true;
    return false;
}

CInventoryObject* CInventoryData::ExchangeForPoolInstance(CInventoryObject* object) const {
    if (!object) return nullptr;
    CInventoryObject* instance = SpawnFromPool(object->GetTypeKey());
    if (!instance) return nullptr;
    if (instance->contents && object->contents) instance->contents->CopyFrom(*object->contents);
    instance->objectFlags = object->objectFlags;
    instance->SetMatrix(object->worldMatrix, true);
    if (object->stateFlags & 0x8) {
        ReleaseToPool(object);
        return instance;
    }
    object->SetLinkedObject(nullptr, true);
    object->SetBehavior(nullptr, -1);
    object->ClearListPermissions();
    object->inactive = 1;
    object->stateFlags |= kEntityDead;
    return instance;
}

bool CInventoryData::CanPoolProvide(uint32_t typeKey, uint32_t* outPoolKey) const {
    CPoolEntity* pool = FindPool(typeKey);
    if (!pool || !pool->HasAvailable(true)) return false;
    if (outPoolKey) *outPoolKey = PoolTypeKey(*pool);
    return true;
}

CInventoryObject* CInventoryData::TakeContentInstance(uint32_t typeKey, CInventoryObject* from,
                                                      int32_t unitIndex) const {
    if (!from || !from->contents) return nullptr;
    for (uint32_t i = 0; i < from->contents->SlotCount(); ++i) {
        CObjectContent* content = from->contents->GetContentAt(i);
        if (!content || content->SpawnObjectType.type < 0 || SpawnedKey(*content) != typeKey) continue;
        CInventoryObject* instance = SpawnFromPool(typeKey);
        if (!instance) continue;
        if (instance->contents) instance->contents->EmptyAll();
        CObjectMadeFromUnit made{content, unitIndex};
        CMsgObjectEvent event(15, &made);
        DispatchObjectMessage(event, from, instance);
        return instance;
    }
    return nullptr;
}

CInventoryObject* CInventoryData::TakeContentInstanceFromPockets(uint32_t typeKey) const {
    for (int32_t pocket = 0; pocket < kInventoryPockets; ++pocket)
        if (CInventoryObject* holder = PocketObject(pocket))
            if (CInventoryObject* instance = TakeContentInstance(typeKey, holder, -1)) {
                instance->SetSourceObject(holder);
                return instance;
            }
    return nullptr;
}

bool CInventoryData::HasTakeableContent(const CInventoryObject* object, uint32_t* outPoolKey,
                                        CObjectContent** outContent) const {
    if (!object || !object->contents) return false;
    for (uint32_t i = 0; i < object->contents->SlotCount(); ++i) {
        CObjectContent* content = object->contents->GetContentAt(i);
        if (!content || content->IsEmpty() || content->SpawnObjectType.type < 0) continue;
        if (!CanPoolProvide(SpawnedKey(*content), outPoolKey)) continue;
        if (outContent) *outContent = content;
        return true;
    }
    return false;
}

int32_t CInventoryData::CountStoredUnits(CContentKey key, bool withAttached) const {
    int32_t units = 0;
    for (int32_t pocket = 0; pocket < kInventoryPockets; ++pocket)
        if (const CInventoryObject* object = PocketObject(pocket))
            units += ObjectUnits(*object, key, withAttached, 0);
    return units;
}

// ---- Combinations -------------------------------------------------------------------------------------

bool CInventoryData::FindCombination(CInventoryObject* first, CInventoryObject* second,
                                     CCombinationHandlerBase** outHandler, const CCombinationRule** outRule) {
    if (outHandler) *outHandler = nullptr;
    if (outRule) *outRule = nullptr;
    if (!first || !second || first == second) return false;
    const CCombinationRule* best[CCombinationCandidates::kCapacity] = {};
    int32_t tied = 0;
    int32_t bestPriority = INT32_MIN;
    for (uint32_t i = 0; i < ruleCount && tied < CCombinationCandidates::kCapacity; ++i) {
        const CCombinationRule* rule = rules[i];
        if (!rule || !rule->first.Accepts(*first) || !rule->second.Accepts(*second)) continue;
        if (rule->condition && !rule->condition->Holds(*first, *second)) continue;
        if (tied == 0 || rule->priority > bestPriority) {
            bestPriority = rule->priority;
            tied = 0;
        } else if (rule->priority < bestPriority) {
            continue;
        }
        best[tied++] = rule;
    }
    if (tied == 0) return false;
    if (outRule) *outRule = best[0];
    CCombinationHandlerBase* handler = nullptr;
    if (tied == 1) {
        int32_t kind = best[0]->handlerKind;
        if (kind == 2 && first->objectType == 22) kind = 3;
        switch (kind) {
            case 0:
                handler = &candidates;
                break;
            case 1:
                handler = &simpleHandlers[0];
                break;
            case 2:
                handler = &simpleHandlers[1];
                break;
            case 3:
                handler = &grid;
                break;
            default:
                break;
        }
    } else {
        candidates.Clear();
        for (int32_t i = 0; i < tied; ++i)
            candidates.Add(best[i]);
        handler = &candidates;
    }
    if (handler) handler->rule = best[0];
    if (outHandler) *outHandler = handler;
    return true;
}

bool CInventoryData::CanCombineWithAny(CInventoryObject* object) {
    for (int32_t pocket = 0; pocket < kInventoryPockets; ++pocket)
        if (CInventoryObject* held = PocketObject(pocket); held && held != object)
            if (FindCombination(object, held, nullptr, nullptr) ||
                FindCombination(held, object, nullptr, nullptr))
                return true;
    return false;
}

bool CInventoryData::CanTransferToPocket(int32_t pocket, CInventoryObject* object,
                                         CInventoryTransfer* out) const {
    if (!object || pocket < 0 || pocket >= kInventoryPockets) return false;
    CInventoryObject* held = PocketObject(pocket);
    for (int32_t type = 0; type <= 6; ++type) {
        CInventoryObject* attached = object->GetAttachedByType(type, nullptr, false);
        if (!attached || !attached->IsAvailable()) continue;
        const bool fits = held ? held->contents && held->contents->AbsorbObject(*attached) != nullptr
                               : pockets[pocket].slotType == attached->slotType;
        if (!fits) continue;
        if (out)
            *out = held ? CInventoryTransfer{1, type, held->contents, nullptr} : CInventoryTransfer{0, type};
        return true;
    }
    if (held || pockets[pocket].slotType != object->slotType || !object->contents) return false;
    for (uint32_t i = 0; i < object->contents->Contents.count; ++i) {
        CContentSlot& item = object->contents->Contents.items[i];
        const CObjectContent* content = item.content;
        if (!content || content->IsEmpty() || content->amount <= 0 || UnitsOf(*content) <= 0) continue;
        if (out) *out = {2, -1, object->contents, &item};
        return true;
    }
    return false;
}

bool CInventoryData::CanTransferAnywhere(CInventoryObject* object) const {
    for (int32_t pocket = 0; pocket < kInventoryPockets; ++pocket)
        if (CanTransferToPocket(pocket, object, nullptr)) return true;
    return false;
}

bool CInventoryData::CanUseWithInventory(CInventoryObject* object) {
    return CanCombineWithAny(object) || CanTransferAnywhere(object);
}

// ---- Rules and handlers -------------------------------------------------------------------------------

bool CCombinationProperty::Holds(const CInventoryObject& object) const {
    if (typeKey != 0xFFFFFFFFu && !ObjectTypeKeyMatches(typeKey, object.GetTypeKey())) return false;
    return (object.objectFlags & flagMask) == flagMask;
}

bool CCombinationSide::Accepts(const CInventoryObject& object) const {
    for (uint32_t i = 0; i < requirementCount; ++i)
        if (!requirements[i].Holds(object)) return false;
    for (uint32_t i = 0; i < exclusionCount; ++i)
        if (exclusions[i].Holds(object)) return false;
    return true;
}

bool CCombinationCondition::Holds(const CInventoryObject& first, const CInventoryObject& second) const {
    switch (kind) {
        case kConditionAttachable: {
            if (!second.GetLinkPointByType(linkType) || second.GetAttachedByType(linkType, nullptr, false))
                return false;
            return flag || (first.objectFlags & kObjectFlagTaped) || (second.objectFlags & kObjectFlagTaped);
        }
        case kConditionAttached:
            return second.GetAttachedByType(linkType, nullptr, true) != nullptr;
        case kConditionUnitsTransferable: {
            if (!second.contents || !first.contents) return false;
            const CObjectContent* content = first.contents->GetContentAt(0);
            if (!content) return false;
            const CContentKey key{content->type, content->subType};
            if (anyByte) return second.contents->GetCapacityUnits(key) > 0;
            return second.contents->counter && second.contents->GetFreeUnits(key, nullptr) > 0;
        }
        case kConditionContentsCompatible: {
            if (!first.contents || !second.contents) return false;
            for (uint32_t i = 0; i < first.contents->SlotCount(); ++i) {
                const CObjectContent* mine = first.contents->GetContentAt(i);
                if (!mine) continue;
                const CObjectContent* theirs = second.contents->FindByType(mine->type);
                if (theirs && theirs->Accepts(mine->subType)) return true;
            }
            return false;
        }
        default:
            return true;
    }
}

bool CCombinationHandlerBase::Apply(CInventoryObject* first, CInventoryObject* second) {
    return rule && first && first->ApplyCombination(second, rule->actions);
}

bool CCombinationHandlerBase::IsValid() const {
    return rule != nullptr;
}

bool CCombinationCandidates::Add(const CCombinationRule* item) {
    if (count + 1 >= kCapacity + 1) return false;
    items[count++] = item;
    if (count == 1) current = item;
    return true;
}

const CCombinationRule* CCombinationCandidates::Current() const {
    if (currentIndex < 0 || currentIndex >= count || currentIndex >= kCapacity) return nullptr;
    return items[currentIndex];
}

void CCombinationCandidates::Next() {
    if (currentIndex + 1 < count) ++currentIndex;
    current = Current();
}

bool CCombinationHandler::Apply(CInventoryObject* first, CInventoryObject* second) {
    if (rule && rule->condition && rule->condition->kind == kConditionUnitsTransferable)
        chosenUnits = maxUnits = rule->condition->unitAmount;
    return CCombinationHandlerBase::Apply(first, second);
}

bool CCombinationHandler::IsValid() const {
    if (!rule || !rule->condition || rule->condition->kind != kConditionUnitsTransferable || chosenUnits <= 0)
        return false;
    rule->condition->unitAmount = chosenUnits;
    return true;
}

bool CCombinationGrid::Apply(CInventoryObject* first, CInventoryObject* second) {
    const bool applied = CCombinationHandler::Apply(first, second);
    const CObjectContent* content = first && first->contents ? first->contents->GetContentAt(1) : nullptr;
    int32_t units = 0;
    if (content && !content->IsEmpty())
        if (const int32_t volume = content->GetUnitVolume(content->subType); volume > 0)
            units = content->amount / volume;
    Layout(units);
    return applied;
}

void CCombinationGrid::Layout(int32_t units) {
    rowLimit = 5;
    columnLimit = 8;
    for (uint16_t& mask : rowMasks)
        mask = 0;
    rows = columns = 0;
    // The block grows cell by cell: a full k × k square gains column k (top down), then row k (left to
    // right); a limit reached lets only the other side grow, both reached end it.
    int32_t n = 0;
    if (units > 0) {
        Mark(0, 0);
        rows = columns = 1;
        n = 1;
    }
    while (n < units) {
        const bool canColumn = columns < columnLimit, canRow = rows < rowLimit;
        if (!canColumn && !canRow) break;
        if (canColumn && (columns <= rows || !canRow)) {
            ++columns;
            for (int32_t r = 0; r < rows && n < units; ++r, ++n)
                Mark(r, columns - 1);
        } else {
            ++rows;
            for (int32_t c = 0; c < columns && n < units; ++c, ++n)
                Mark(rows - 1, c);
        }
    }
    ChooseBlock();
}

int32_t CCombinationGrid::MarkedIn(int32_t rowCount, int32_t columnCount) const {
    int32_t marked = 0;
    for (int32_t r = 0; r < rowCount && r < kMaxRows; ++r)
        for (int32_t c = 0; c < columnCount; ++c)
            marked += IsMarked(r, c) ? 1 : 0;
    return marked;
}

void CCombinationGrid::ChooseBlock() {
    int32_t bestRows = rows > 0 ? 1 : 0, bestColumns = columns > 0 ? 1 : 0;
    int32_t bestDistance = INT32_MAX, bestSkew = INT32_MAX;
    bool exact = false;
    for (int32_t r = 1; r <= rows && !exact; ++r)
        for (int32_t c = 1; c <= columns && !exact; ++c) {
            int32_t marked = MarkedIn(r, c);
            if (squareGrowth && marked > maxUnits) marked = maxUnits;
            const int32_t distance = std::abs(marked - maxUnits);
            const int32_t skew = std::abs((c - 1) - (r - 1));
            if (distance < bestDistance || (distance == bestDistance && skew < bestSkew)) {
                bestDistance = distance, bestSkew = skew;
                bestRows = r, bestColumns = c;
                exact = squareGrowth && distance == 0;
            }
        }
    chosenRows = previousRows = bestRows;
    chosenColumns = previousColumns = bestColumns;
    const int32_t marked = MarkedIn(bestRows, bestColumns);
    chosenUnits = marked >= maxUnits ? maxUnits : marked;
}

bool CCombinationGrid::GrowRows() {
    if (chosenRows >= rows) return false;
    const int32_t next = chosenRows + 1;
    int32_t amount = squareGrowth ? chosenColumns * next : MarkedIn(next, chosenColumns);
    if (squareGrowth && amount > maxUnits) amount = maxUnits;
    if (!squareGrowth && amount > maxUnits) return false;
    previousRows = chosenRows;
    chosenRows = next;
    chosenUnits = amount;
    return true;
}

bool CCombinationGrid::GrowColumns() {
    if (chosenColumns >= columns) return false;
    const int32_t next = chosenColumns + 1;
    int32_t amount = squareGrowth ? chosenRows * next : MarkedIn(chosenRows, next);
    if (squareGrowth && amount > maxUnits) amount = maxUnits;
    if (!squareGrowth && amount > maxUnits) return false;
    previousColumns = chosenColumns;
    chosenColumns = next;
    chosenUnits = amount;
    return true;
}

bool CCombinationGrid::Shrink() {
    if (chosenColumns <= 1) return false;
    previousColumns = chosenColumns--;
    const int32_t amount = chosenColumns * chosenRows;
    chosenUnits = amount > maxUnits ? maxUnits : amount;
    return true;
}
