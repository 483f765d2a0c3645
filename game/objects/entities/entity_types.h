// What a bank's "Entity" type does with its objects: creates each by the class its node's "ClassId"
// names, keeps them grouped by the id of their class's manager, each group ordered by priority, and runs
// the time-sliced init and term passes over them in manager-table order (reversed for termination), so
// that a bank's entities meet their managers in the order the managers update.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "game/objects/pooled_list.h"
#include "game/objects/registry/manager.h"

class CArena;
class CEntity;
class oxXMBNode;

// The entity of the node's "ClassId" class, built in the arena and handed to its class's manager. Null
// for a missing or unknown class, a class that cannot be built (no size or factory) or a full arena.
CEntity* CreateEntityByClassId(CArena& arena, const oxXMBNode& node);
// Runs the destructor of the class that built it; the memory stays with the arena.
void DestroyEntityByClassId(CEntity* entity);

class CEntityBankLists {
  public:
    CEntityBankLists() = default;
    ~CEntityBankLists() { Clear(); }
    CEntityBankLists(const CEntityBankLists&) = delete;
    CEntityBankLists& operator=(const CEntityBankLists&) = delete;

    // Inserts the entity into its manager's list after the entities of higher priority and before those
    // of the same or lower priority. False, the entity unlisted, when the pointer-node pool is exhausted.
    bool Add(CEntity& entity);

    // Calls the init (resp. term) step of each entity from the start index on, counted in pass order,
    // and after each one returns the next index once the high-resolution time since passStart reaches
    // the budget (ticks); -1 when every entity has been handled. The lists must not change between the
    // calls of one pass.
    int32_t InitPass(int32_t start, uint64_t budget, uint64_t passStart);
    int32_t TermPass(int32_t start, uint64_t budget, uint64_t passStart);

    // The bank's phases over every entity: lists 0 to 57, each head to tail, or for DisableAll 57 down to
    // 0, each tail to head, marking each entity as disabled by its bank before disabling it.
    void EnableAll();
    void DisableAll();
    void RespawnAll();
    void ResetAll();
    void UpdateActivationAll(bool force);

    // Every chain of "ParentGroup" links from the listed entities that closes on itself (an entity its own
    // group, or groups that hold one another) has its links cut, so that no walk up the groups runs for
    // ever: one text per chain, the names of its entities in link order, comma separated.
    std::vector<std::string> BreakGroupCycles();

    // Returns every node to the pool.
    void Clear();

    const PooledList& List(uint32_t managerId) const { return lists_[managerId]; }

  private:
    template <class Step>
    void ForEach(bool reverse, Step step);
    template <class Step>
    int32_t RunPass(int32_t start, uint64_t budget, uint64_t passStart, bool reverse, Step step);

    PooledList lists_[kManagerSlots];
};
