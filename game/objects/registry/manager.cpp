/*
 * Keeps each manager's clients in lists sorted by priority; an update pass walks one list and
 * calls one hook on its clients. Membership is recorded on both sides, as a node in the manager's
 * list and as a node pointer and active bit in the client, and joining, leaving and destruction
 * must keep these in step. Changes of priority, checks for list 0 and departures from list 3 can
 * be queued and are applied later, by FlushPending or, for list 0, also at the start of pass 0.
 * Managers register themselves by id in a global table.
 */
#include "game/objects/registry/manager.h"

#include "engine/platform/contract.h"
#include "engine/platform/oxlib.h"
#include "game/objects/registry/object_host.h"

CManagerInterface* g_ManagerTable[kManagerSlots] = {};

namespace {

CManagerClient* ClientOf(const PooledListNode* node) {
    return static_cast<CManagerClient*>(node->object);
}

// Before the first node whose client's priority is not above the new client's: highest first, and a
// newcomer ahead of the clients of equal priority.
void InsertByPriority(PooledList& list, PooledListNode* node) {
    float key = ClientOf(node)->ListSortKey();
    PooledListNode* before = list.head;
    // With keys 9, 5, 5 in the list, a new 5 stops at the first 5 and becomes the second node; the
    // lowest key runs off the end and goes to the tail.
    while (before && ClientOf(before)->ListSortKey() > key)
        before = before->next;
    list.InsertBefore(node, before);
}

void RemoveEvery(PooledList& list, const void* object) {
    for (PooledListNode* node = list.head; node;) {
        PooledListNode* next = node->next;
        if (node->object == object) {
            list.Unlink(node);
            FreeListNode(node);
        }
        node = next;
    }
}

}  // namespace

CManagerInterface::CManagerInterface(uint32_t id, const char* name, bool runsWhilePaused)
    : name_(name), id_(id), runsWhilePaused_(runsWhilePaused ? 1 : 0) {
    // An id beyond the table leaves the manager out of it; the destructor repeats the test because
    // there is no slot to search.
    if (id_ >= kManagerSlots) return;
    displaced_ = g_ManagerTable[id_];
    g_ManagerTable[id_] = this;
}

CManagerInterface::~CManagerInterface() {
    if (id_ >= kManagerSlots) return;
    // The managers of a slot form a chain from its holder through the ones each displaced; this one
    // leaves the chain wherever it is, so a holder that ends first never hands the slot to an ended one.
    for (CManagerInterface** link = &g_ManagerTable[id_]; *link; link = &(*link)->displaced_) {
        // If A, B and C took the slot in that order, the chain is C, B, A. Ending B links C to A,
        // and ending C then gives the slot back to A.
        if (*link == this) {
            *link = displaced_;
            return;
        }
    }
}

// ---- Clients ----------------------------------------------------------------------------------------

CManagerClient::~CManagerClient() {
    if (!manager_) return;
    for (uint32_t k = 0; k < kClientLists; ++k)
        if (PooledListNode* node = listNodes[k]) manager_->UnregisterClient(node, k);
    manager_->ForgetQueued(*this);
}

// The active bit is set last, so a client turned away by CanJoinList or by an exhausted node pool
// is not marked as listed and can try again.
bool CManagerClient::JoinList(uint32_t k) {
    if (IsInList(k) || !CanJoinList(k) || !manager_ || !manager_->RegisterClient(*this, k)) return false;
    activeLists_ |= 1u << k;
    return true;
}

bool CManagerClient::LeaveList(uint32_t k) {
    if (!IsInList(k)) return false;
    activeLists_ &= ~(1u << k);
    if (PooledListNode* node = listNodes[k]) {
        // Cleared before the node returns to the pool, where another list may take it.
        listNodes[k] = nullptr;
        manager_->UnregisterClient(node, k);
    }
    return true;
}

void CManagerClient::SetListSortKey(float key) {
    if (key == sortKey_) return;
    // The new key counts at once, but the node keeps its old place until ApplyResorts runs, so
    // changing a priority inside a hook does not reorder the list being walked.
    sortKey_ = key;
    for (uint32_t k = 0; k < kClientLists; ++k)
        if (IsInList(k) && manager_) manager_->QueueResort(*this, k);
}

// ---- Manager ----------------------------------------------------------------------------------------

CManager::CManager(uint32_t id, const char* name, bool runsWhilePaused)
    : CManagerInterface(id, name, runsWhilePaused) {}

CManager::~CManager() {
    for (uint32_t k = 0; k < kClientLists; ++k) {
        // The nodes are about to be freed, so the clients drop their pointers to them first.
        for (PooledListNode* node = lists_[k].head; node; node = node->next)
            ClientOf(node)->listNodes[k] = nullptr;
        lists_[k].Clear();
        resorts_[k].Clear();
        ++listChanges_[k];
    }
    listZeroChecks_.Clear();
    listThreeLeaves_.Clear();
}

bool CManager::RegisterClient(CManagerClient& client, uint32_t k) {
    ZORVA_ASSERT_MAIN_THREAD();
    PooledListNode* node = AllocListNode();
    client.listNodes[k] = node;
    if (!node) {
        ObjectLog().Error("%s: no free pointer node, a client stays out of list %u\n", Name(), k);
        return false;
    }
    // Must precede the insertion, which reads the sort key through the node's object.
    node->object = &client;
    InsertByPriority(lists_[k], node);
    ++listChanges_[k];
    return true;
}

// Leaves the client's pointer and active bit alone: LeaveList and RemoveAllClients clear them
// themselves, and a client being destroyed no longer needs them.
void CManager::UnregisterClient(PooledListNode* node, uint32_t k) {
    lists_[k].Unlink(node);
    FreeListNode(node);
    ++listChanges_[k];
}

void CManager::QueueListZeroCheck(CManagerClient& client) {
    listZeroChecks_.Add(&client);
}

void CManager::QueueResort(CManagerClient& client, uint32_t k) {
    resorts_[k].Add(&client);
}

void CManager::QueueLeaveListThree(CManagerClient& client) {
    listThreeLeaves_.Add(&client);
}

// The queues hold bare pointers that are dereferenced when they are applied, so a client being
// destroyed has to leave them all, however often it was queued.
void CManager::ForgetQueued(CManagerClient& client) {
    for (PooledList& queue : resorts_)
        RemoveEvery(queue, &client);
    RemoveEvery(listZeroChecks_, &client);
    RemoveEvery(listThreeLeaves_, &client);
}

void CManager::RemoveAllClients() {
    for (uint32_t k = 0; k < kClientLists; ++k) {
        while (PooledListNode* node = lists_[k].head) {
            CManagerClient* client = ClientOf(node);
            if (client->listNodes[k] == node) client->listNodes[k] = nullptr;
            // Without this the client would still count itself as listed, and a later LeaveList
            // would act on a membership that is gone.
            client->activeLists_ &= ~(1u << k);
            UnregisterClient(node, k);
        }
        resorts_[k].Clear();
    }
    listZeroChecks_.Clear();
    listThreeLeaves_.Clear();
}

void CManager::CollectListThreeClients(CClientFilter& filter, PooledList& out) {
    for (PooledListNode* node = lists_[3].head; node; node = node->next)
        if (filter.Test(*ClientOf(node))) out.Add(node->object);
}

// A client that joins this list during the pass is visited in it only if it lands behind the node
// saved as next.
void CManager::RunPass(uint32_t k, void (CManagerClient::*hook)()) {
    passState_ = k;
    for (PooledListNode* node = lists_[k].head; node;) {
        PooledListNode* next = node->next;  // the client may leave the list in its own hook
        (ClientOf(node)->*hook)();
        node = next;
    }
    passState_ = kIdle;
}

void CManager::UpdatePass0() {
    ZORVA_ASSERT_MAIN_THREAD();
    // Settled before the walk, so a client just admitted to list 0 gets its PreUpdate in this same
    // pass.
    ApplyListZeroChecks();
    RunPass(0, &CManagerClient::PreUpdate);
}

void CManager::UpdatePass1() {
    ZORVA_ASSERT_MAIN_THREAD();
    RunPass(1, &CManagerClient::EarlyUpdate);
}

void CManager::UpdatePass2() {
    ZORVA_ASSERT_MAIN_THREAD();
    // The pause state is read once, so a change made inside a hook does not mix the two hooks
    // within one pass.
    RunPass(2, IsGamePaused() ? &CManagerClient::MidUpdatePaused : &CManagerClient::MidUpdate);
}

void CManager::UpdatePass3() {
    ZORVA_ASSERT_MAIN_THREAD();
    RunPass(3, IsGamePaused() ? &CManagerClient::ManagePaused : &CManagerClient::Manage);
}

void CManager::UpdatePass4() {
    ZORVA_ASSERT_MAIN_THREAD();
    RunPass(4, &CManagerClient::PostUpdate);
}

void CManager::OnBankUnloaded(CResourceBank*) {
    FlushPending();
}

void CManager::OnPauseChanged(bool paused) {
    for (PooledListNode* node = lists_[3].head; node; node = node->next)
        ClientOf(node)->OnPauseChanged(paused);
}

// A client queued more than once is unlinked and inserted once.
void CManager::ApplyResorts(uint32_t k) {
    PooledList& list = lists_[k];
    // Counted once for the whole batch, however many clients are queued.
    if (resorts_[k].head) ++listChanges_[k];
    // All queued nodes come out before any goes back, so insertion compares against clients whose
    // places are still right. If 9, 7, 5 become 4, 7, 8, only 7 stays; 4 goes in behind it, then 8
    // in front. A client that has left the list since has a null node and is skipped.
    for (PooledListNode* queued = resorts_[k].head; queued; queued = queued->next)
        if (PooledListNode* node = ClientOf(queued)->listNodes[k]; node && list.Holds(node))
            list.Unlink(node);
    while (auto* client = static_cast<CManagerClient*>(resorts_[k].PopFront()))
        if (PooledListNode* node = client->listNodes[k]; node && !list.Holds(node))
            InsertByPriority(list, node);
}

void CManager::ApplyListZeroChecks() {
    while (auto* client = static_cast<CManagerClient*>(listZeroChecks_.PopFront())) {
        // Asked now, not when the check was queued, so the latest state decides and a second entry
        // for the same client normally changes nothing.
        bool mayJoin = client->CanJoinList(0);
        if (mayJoin && !client->IsInList(0))
            client->JoinList(0);
        else if (!mayJoin && client->IsInList(0))
            client->LeaveList(0);
    }
}

void CManager::FlushPending() {
    // Resorts go first so that the joins that follow are placed in lists already in order.
    for (uint32_t k = 0; k < kClientLists; ++k)
        ApplyResorts(k);
    ApplyListZeroChecks();
    while (auto* client = static_cast<CManagerClient*>(listThreeLeaves_.PopFront()))
        if (client->IsInList(3)) client->LeaveList(3);
}
