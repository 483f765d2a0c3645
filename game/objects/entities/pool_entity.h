// The pool entity: hands out the entities named by its "Pool" data to spawners, which take one when they
// need it and give it back when it is done. It keeps the available entities and those in use, tells an
// entity with EPAD that it is available and with EPRM that it is taken, and asks the entities in use
// with EPRI how willingly they are released: an answer of 0 releases one now, and when none is available
// the lowest answer below 3 is reclaimed. Spawners and emitters of other subsystems derive from it.
#pragma once

#include <cstdint>

#include "game/objects/entities/entity.h"
#include "game/objects/pooled_list.h"

// Filled for pools of inventory objects by the inventory side.
struct CPoolSlotRecord {
    int16_t kinds[2] = {-1, -1};
    int32_t slot = -1;
    uint32_t words[2] = {};
};

class CPoolEntity : public CEntity {
  public:
    // The EPRI answer of an entity that does not care.
    static constexpr int32_t kNotReleasable = 3;

    CPoolEntity() = default;
    ~CPoolEntity() override;

    // The entity's keys, then "Pool": the ids of the pooled entities.
    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    void ClearRuntime() override;
    // Binds the pool's ids to the bank's entities (missing ids stay empty) and notes the pool's class.
    void Init() override;
    // Announces the pool, then enables the entity.
    void Enable() override;
    // Takes every available entity, then respawns.
    void Respawn() override;
    // Asks every entity in use whether it may be released, and releases those that answer 0.
    void Manage() override;

    // An entity is available; with ask, also when an entity in use would let itself be reclaimed.
    virtual bool HasAvailable(bool ask);
    // Takes that entity into use; false when it is not available.
    virtual bool TakeSpecific(CEntity* entity);
    // The first available entity, else the entity in use that answers lowest below 3, the first met on
    // ties (given back through ReleaseEntity, then taken again through TakeAny); null when there is none.
    virtual CEntity* TakeAny();
    // Gives an entity in use back to the available ones; an entity not in use is left alone, unmessaged.
    virtual void ReleaseEntity(CEntity* entity);
    // Makes every pooled entity available (none stays in use) and tells it so.
    virtual void AnnounceToPool();
    virtual void ClearAvailable() { available.Clear(); }
    // A streaming cluster's bank was loaded or is going; the pool manager tells every NPC team, which passes
    // it on to its members. Other pools do nothing.
    virtual void OnClusterEntered(CResourceBank* cluster) { (void)cluster; }
    virtual void OnClusterLeft(CResourceBank* cluster) { (void)cluster; }

    uint32_t PoolCount() const { return poolCount_; }
    // The pooled entity of the entry; null before Init and for ids not found.
    CEntity* PoolEntity(uint32_t i) const { return pool_[i].entity; }

    uint32_t poolClassCode = 0;
    CPoolSlotRecord slotRecord;
    PooledList available;
    PooledList inUse;

  private:
    union Entry {
        uint64_t id;      // after Load
        CEntity* entity;  // after Init
    };

    int32_t Inquire(CEntity* entity);
    void FreePool();

    Entry* pool_ = nullptr;
    uint32_t poolCount_ = 0;
};

// Fills the slot record of a pool whose first entity is of an inventory-object class (kind 0x1000);
// installed by the inventory side (none: the record keeps its start value).
void SetPoolSlotFiller(void (*filler)(const CEntity& first, CPoolSlotRecord& record));
