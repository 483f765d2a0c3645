/*
 * Builds a bank's entities from their class descriptors and visits them in manager order. Creation
 * records the descriptor in the entity, Add files the entity by manager id and sort key, and the
 * passes and phases then walk the lists through RunPass, which can stop and resume, or ForEach,
 * which runs to the end. A step must not unlink its own entity, because both walks read the node's
 * link after the step.
 */
#include "game/objects/entities/entity_types.h"

#include <unordered_map>

#include "engine/platform/memory/arena.h"
#include "engine/platform/oxsys.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/objects/behaviors/behavior.h"
#include "game/objects/entities/entity.h"

namespace {

CEntity* EntityOf(const PooledListNode* node) {
    return static_cast<CEntity*>(node->object);
}

}  // namespace

CEntity* CreateEntityByClassId(CArena& arena, const oxXMBNode& node) {
    CEntityClassDesc** slot = FindEntityClass(ReadXmbInt(node, "ClassId", kNoClassCode));
    if (!slot) return nullptr;
    const CEntityClassDesc* desc = *slot;
    if (desc->size == 0 || !desc->factory) return nullptr;
    CEntity* entity = desc->factory(arena.Alloc(desc->size));
    if (entity) {
        // DestroyEntityByClassId finds the destroy function through this pointer and passes over
        // an entity without it.
        entity->classDesc = desc;
        entity->SetManager(desc->manager);
    }
    return entity;
}

void DestroyEntityByClassId(CEntity* entity) {
    if (entity && entity->classDesc && entity->classDesc->destroy) entity->classDesc->destroy(entity);
}

bool CEntityBankLists::Add(CEntity& entity) {
    PooledListNode* node = AllocListNode();
    if (!node) return false;
    node->object = &entity;
    PooledList& list = lists_[EntityManagerId(entity)];
    PooledListNode* before = list.head;
    // The strict comparison stops at the first equal key: adding 5 to keys 9, 5, 2 puts it after
    // the 9, ahead of the older 5.
    while (before && EntityOf(before)->ListSortKey() > entity.ListSortKey())
        before = before->next;
    list.InsertBefore(node, before);
    return true;
}

template <class Step>
int32_t CEntityBankLists::RunPass(int32_t start, uint64_t budget, uint64_t passStart, bool reverse,
                                  Step step) {
    if (start < 0) return -1;
    uint32_t skip = static_cast<uint32_t>(start);
    int32_t index = start;
    for (uint32_t i = 0; i < kManagerSlots; ++i) {
        const PooledList& list = lists_[reverse ? kManagerSlots - 1 - i : i];
        // An empty list is passed over even at skip 0, so the walk below has a node to start from.
        // With counts 3, 0 and 4, start 4 leaves skip at 1 and resumes at the third list's second
        // entity.
        if (skip >= list.count) {
            skip -= list.count;
            continue;
        }
        PooledListNode* node = reverse ? list.tail : list.head;
        for (; skip > 0; --skip)
            node = reverse ? node->prev : node->next;
        for (; node; node = reverse ? node->prev : node->next) {
            step(*EntityOf(node));
            ++index;
            // Testing after the step lets a call advance by one entity even when the time is
            // already spent. After the last entity the index equals the total, and the next call
            // returns -1.
            if (TimerReadTicks() - passStart >= budget) return index;
        }
    }
    return -1;
}

int32_t CEntityBankLists::InitPass(int32_t start, uint64_t budget, uint64_t passStart) {
    return RunPass(start, budget, passStart, false, [](CEntity& entity) { entity.Bind(); });
}

int32_t CEntityBankLists::TermPass(int32_t start, uint64_t budget, uint64_t passStart) {
    return RunPass(start, budget, passStart, true, [](CEntity& entity) { entity.Unbind(); });
}

template <class Step>
void CEntityBankLists::ForEach(bool reverse, Step step) {
    for (uint32_t i = 0; i < kManagerSlots; ++i) {
        const PooledList& list = lists_[reverse ? kManagerSlots - 1 - i : i];
        for (PooledListNode* node = reverse ? list.tail : list.head; node;
             node = reverse ? node->prev : node->next)
            step(*EntityOf(node));
    }
}

void CEntityBankLists::EnableAll() {
    ForEach(false, [](CEntity& entity) { entity.Enable(); });
}

void CEntityBankLists::DisableAll() {
    ForEach(true, [](CEntity& entity) {
        // Set first so that code run by Disable can see it; LeaveMainCinematic also reads it and
        // then leaves the entity out of its group.
        entity.stateFlags |= kEntityBankDisabled;
        entity.Disable();
    });
}

void CEntityBankLists::RespawnAll() {
    ForEach(false, [](CEntity& entity) { entity.Respawn(); });
}

void CEntityBankLists::ResetAll() {
    ForEach(false, [](CEntity& entity) { entity.Reset(); });
}

void CEntityBankLists::UpdateActivationAll(bool force) {
    ForEach(false, [force](CEntity& entity) { entity.UpdateActivation(force); });
}

std::vector<std::string> CEntityBankLists::BreakGroupCycles() {
    enum : uint8_t { kOnPath = 1, kDone = 2 };
    std::unordered_map<const CEntity*, uint8_t> seen;
    std::vector<std::string> cycles;
    std::vector<CEntity*> path;
    ForEach(false, [&](CEntity& start) {
        path.clear();
        CEntity* member = &start;
        for (; member && seen[member] == 0; member = member->parentGroup) {
            seen[member] = kOnPath;
            path.push_back(member);
        }
        // Meeting kOnPath means this walk ran into itself; kDone means an earlier walk already
        // dealt with the rest of the chain.
        if (member && seen[member] == kOnPath) {
            std::string names;
            // A walk can enter a loop from outside: for A to B to C to B, first becomes 1, so B
            // and C are named and cut while A keeps its link to B.
            size_t first = 0;
            while (path[first] != member)
                ++first;
            for (size_t i = first; i < path.size(); ++i) {
                if (!names.empty()) names += ", ";
                names += path[i]->name && *path[i]->name ? path[i]->name : "(unnamed)";
            }
            for (size_t i = first; i < path.size(); ++i)
                path[i]->parentGroup = nullptr;
            cycles.push_back(std::move(names));
        }
        for (CEntity* visited : path)
            seen[visited] = kDone;
    });
    return cycles;
}

void CEntityBankLists::Clear() {
    for (PooledList& list : lists_)
        list.Clear();
}
