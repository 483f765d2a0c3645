/*
 * Moves pooled entities between an available and an in-use list and messages them at each move.
 * Load reads the ids, Init turns them into entities, and Enable fills the available list; taking,
 * releasing and the Manage poll then shift single entities. A move adds to the target list before
 * unlinking from the source, so running out of list nodes leaves the entity where it was.
 */
#include "game/objects/entities/pool_entity.h"

#include "engine/platform/memory/memalloc.h"
#include "engine/platform/xmb/xmb_node.h"
#include "game/objects/behaviors/behavior_services.h"
#include "game/objects/messages/entity_messages.h"

namespace {

constexpr uint32_t kInventoryObjectKind = 0x1000;

void (*s_slotFiller)(const CEntity&, CPoolSlotRecord&) = nullptr;

}  // namespace

void SetPoolSlotFiller(void (*filler)(const CEntity& first, CPoolSlotRecord& record)) {
    s_slotFiller = filler;
}

CPoolEntity::~CPoolEntity() {
    available.Clear();
    inUse.Clear();
    FreePool();
}

// Zeroing the count along with the pointer keeps the loops over the pool from touching freed
// entries.
void CPoolEntity::FreePool() {
    MemFree(pool_);
    pool_ = nullptr;
    poolCount_ = 0;
}

void CPoolEntity::Load(CResourceBank* owner, const oxXMBNode& node) {
    ReadProperties(owner, node);
    slotRecord = {};
    FreePool();
    const oxXMBNode ids = node.GetChildByName("Pool");
    const int32_t count = ids.GetArraySize();
    // Also keeps a negative count from turning into a huge size in the cast below.
    if (count <= 0) return;
    pool_ = static_cast<Entry*>(MemAlloc(sizeof(Entry) * static_cast<size_t>(count)));
    if (!pool_) return;
    poolCount_ = static_cast<uint32_t>(count);
    for (uint32_t i = 0; i < poolCount_; ++i)
        pool_[i].id = ids.GetArrayItem(static_cast<int32_t>(i)).GetUInt64();
}

void CPoolEntity::ClearRuntime() {
    ClearAvailable();
    FreePool();
    CEntity::ClearRuntime();
}

void CPoolEntity::Init() {
    CEntity::Init();
    for (uint32_t i = 0; i < poolCount_; ++i) {
        // The id and the pointer share storage, so the id is copied out before the pointer
        // overwrites it. Init may therefore run only once per Load: a second run would look up
        // pointers as ids.
        const uint64_t id = pool_[i].id;
        pool_[i].entity = id ? BehaviorWorld().FindEntity(bank, id) : nullptr;
    }
    // The first entry alone decides the pool's class; if its entity was not found, the class code
    // and slot record stay as they were.
    const CEntity* first = poolCount_ ? pool_[0].entity : nullptr;
    if (!first || !first->classDesc) return;
    poolClassCode = first->classDesc->code;
    if ((first->classDesc->kindMask & kInventoryObjectKind) && s_slotFiller) s_slotFiller(*first, slotRecord);
}

void CPoolEntity::Enable() {
    AnnounceToPool();
    CEntity::Enable();
}

// Every entity starts again from the available list: an entity still in use from a previous start would
// otherwise sit on both lists and be handed out twice.
void CPoolEntity::AnnounceToPool() {
    inUse.Clear();
    available.Clear();
    for (uint32_t i = 0; i < poolCount_; ++i) {
        CEntity* entity = pool_[i].entity;
        // An entity that gets no list node is left out and not told that it is available.
        if (!entity || !available.Add(entity)) continue;
        CMsgEPAD announce;
        announce.Dispatch(this, entity);
    }
}

// Stops when an entity cannot be taken (no list node left), so that the loop always ends.
void CPoolEntity::Respawn() {
    // While something is available TakeAny reclaims nothing, so each round moves one entity into
    // use and sends it EPRM.
    while (available.count && TakeAny()) {
    }
    ClearAvailable();
    CEntity::Respawn();
}

int32_t CPoolEntity::Inquire(CEntity* entity) {
    CMsgEPRI inquiry;
    // Preset so that an entity which leaves the message unanswered counts as not releasable.
    inquiry.state = kNotReleasable;
    inquiry.Dispatch(this, entity);
    return inquiry.state;
}

void CPoolEntity::Manage() {
    CEntity::Manage();
    for (PooledListNode* node = inUse.head; node;) {
        PooledListNode* next = node->next;  // releasing unlinks the node
        auto* entity = static_cast<CEntity*>(node->object);
        // Answers of 1 and 2 do not release here; they matter only when TakeAny has to reclaim.
        if (Inquire(entity) == 0) ReleaseEntity(entity);
        node = next;
    }
}

bool CPoolEntity::HasAvailable(bool ask) {
    if (available.count) return true;
    if (!ask) return false;
    for (PooledListNode* node = inUse.head; node; node = node->next)
        if (Inquire(static_cast<CEntity*>(node->object)) < kNotReleasable) return true;
    return false;
}

bool CPoolEntity::TakeSpecific(CEntity* entity) {
    PooledListNode* node = available.head;
    while (node && node->object != entity)
        node = node->next;
    // Needs a spare node although one is freed just below; on failure both lists are unchanged and
    // no message goes out.
    if (!node || !inUse.Add(entity)) return false;
    available.Unlink(node);
    FreeListNode(node);
    CMsgEPRM take;
    take.Dispatch(this, entity);
    return true;
}

CEntity* CPoolEntity::TakeAny() {
    if (available.head) {
        auto* entity = static_cast<CEntity*>(available.head->object);
        return TakeSpecific(entity) ? entity : nullptr;
    }
    CEntity* reclaimed = nullptr;
    int32_t lowest = kNotReleasable;
    for (PooledListNode* node = inUse.head; node; node = node->next) {
        auto* entity = static_cast<CEntity*>(node->object);
        const int32_t answer = Inquire(entity);
        // Strictly lower, starting from 3: answers 3, 2, 1, 1 pick the third entity, and answers
        // of 3 alone pick none.
        if (answer < lowest) {
            lowest = answer;
            reclaimed = entity;
        }
    }
    if (!reclaimed) return nullptr;
    // Through the virtual pair, so that a derived pool sees the recycling as a release and a take. A
    // release that could not move the entity (no list node left) ends here instead of asking again.
    ReleaseEntity(reclaimed);
    return available.head ? TakeAny() : nullptr;
}

void CPoolEntity::ReleaseEntity(CEntity* entity) {
    PooledListNode* node = inUse.head;
    while (node && node->object != entity)
        node = node->next;
    // An entity that is not in use stops here before Add, so it cannot be listed as available
    // twice.
    if (!node || !available.Add(entity)) return;
    inUse.Unlink(node);
    FreeListNode(node);
    CMsgEPAD release;
    release.Dispatch(this, entity);
}
