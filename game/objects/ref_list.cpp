/*
 * Moves a fixed set of embedded nodes between a free stack and a doubly linked live list. Add pops
 * the stack and links at the tail; FreeNode unlinks and pushes back, and the removal paths all go
 * through it. One resolver, shared by all lists, supplies the bank a record is tied to and decides
 * which controllers can be matched. Update purges dead nodes before it ages the rest.
 */
#include "game/objects/ref_list.h"

#include "engine/platform/contract.h"

namespace {

class CNoPhysics : public CRefRecordResolver {
  public:
    CWeakRefAnchor* AnchorOf(const CRefRecord&) override { return nullptr; }
    bool IsDynamicController(const void*) override { return false; }
};

CNoPhysics s_noPhysics;
CRefRecordResolver* s_resolver = &s_noPhysics;

bool Matches(const CRefNode& node, const CRefRecord& key) {
    // A node with a controller never falls back to its body, so while its controller is not
    // dynamic no key finds it, not even its own record.
    if (const void* controller = node.record.Controller())
        return key.Controller() == controller && s_resolver->IsDynamicController(controller);
    return !key.Controller() && key.Body() == node.record.Body();
}

}  // namespace

void SetRefRecordResolver(CRefRecordResolver* resolver) {
    s_resolver = resolver ? resolver : &s_noPhysics;
}

CRefNode* CRefList::NextFree(const CRefNode* node) {
    return reinterpret_cast<CRefNode*>(node->record.word[0]);
}

// The link overwrites the record's body word: the node Remove returns has lost its body.
void CRefList::SetNextFree(CRefNode* node, CRefNode* next) {
    node->record.word[0] = reinterpret_cast<uintptr_t>(next);
}

CRefList::CRefList() {
    // Pushing from the last index down leaves nodes_[0] on top, so nodes are first handed out in
    // array order.
    for (uint32_t i = kCapacity; i-- > 0;)
        PushFree(&nodes_[i]);
}

CRefList::~CRefList() {
    for (CRefNode& node : nodes_)
        node.ref.Reset();
    while (CRefNode* node = free_) {
        free_ = NextFree(node);
        SetNextFree(node, nullptr);
    }
    head_ = tail_ = nullptr;
    used_ = 0;
}

void CRefList::PushFree(CRefNode* node) {
    SetNextFree(node, free_);
    free_ = node;
}

CRefNode* CRefList::Add(const CRefRecord& record, float lifetime) {
    if (used_ >= kCapacity || !free_) return nullptr;
    CRefNode* node = free_;
    free_ = NextFree(node);
    ++used_;
    node->record = record;
    node->lifetime = lifetime;
    node->fresh = 1;
    node->ref.Set(s_resolver->AnchorOf(record), node);
    node->next = nullptr;
    node->prev = tail_;
    (tail_ ? tail_->next : head_) = node;
    tail_ = node;
    return node;
}

CRefNode* CRefList::Find(const CRefRecord& key) {
    for (CRefNode* node = head_; node; node = node->next)
        if (Matches(*node, key)) return node;
    return nullptr;
}

CRefNode* CRefList::Remove(const CRefRecord& key) {
    CRefNode* node = Find(key);
    if (node) FreeNode(node);
    return node;
}

void CRefList::FreeNode(CRefNode* node) {
    (node->prev ? node->prev->next : head_) = node->next;
    (node->next ? node->next->prev : tail_) = node->prev;
    node->prev = node->next = nullptr;
    node->ref.Reset();
    PushFree(node);
    --used_;
}

void CRefList::PurgeDead() {
    for (CRefNode* node = head_; node;) {
        CRefNode* next = node->next;
        if (!node->ref.value) FreeNode(node);
        node = next;
    }
}

void CRefList::RemoveAll() {
    while (head_)
        FreeNode(head_);
}

void CRefList::Update(float dt) {
    ZORVA_ASSERT_MAIN_THREAD();
    PurgeDead();
    // Written as a negated test so that a NaN step returns here too.
    if (!(dt > 0.0f)) return;
    for (CRefNode* node = head_; node;) {
        CRefNode* next = node->next;
        node->fresh = 0;
        if (node->lifetime != kRefNeverExpires) {
            // With 0.05 left and steps of 0.03, the first leaves 0.02 and the second frees the
            // node.
            node->lifetime -= dt;
            if (node->lifetime <= 0.0f) FreeNode(node);
        }
        node = next;
    }
}
