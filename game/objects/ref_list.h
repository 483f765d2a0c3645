// Reference lists: a fixed pool of 32 records with lifetimes that remember recently touched objects
// (contacts reported by physics listeners, objects a creature has just dealt with). Each record is tied by
// its own weak reference to the bank of the object it describes, so a record whose object's bank has
// unloaded reads null and is purged. No allocation: the nodes live in the list. Main thread only.
#pragma once

#include <cfloat>
#include <cstdint>

#include "game/objects/weak_ref.h"

// A caller's record of eight words. The list reads only word 0 (a physics body, or null) and word 2 (a
// physics controller, or null).
struct CRefRecord {
    uintptr_t word[8];

    const void* Body() const { return reinterpret_cast<const void*>(word[0]); }
    const void* Controller() const { return reinterpret_cast<const void*>(word[2]); }
};

// What a reference list asks of the physics side about the objects a record designates.
class CRefRecordResolver {
  public:
    virtual ~CRefRecordResolver() = default;
    // The bank that owns the designated object: through the controller when word 2 is set, else through
    // the body's game object; null when the record designates no object.
    virtual CWeakRefAnchor* AnchorOf(const CRefRecord& record) = 0;
    // True for a controller of dynamic bodies (ragdoll controllers count as such).
    virtual bool IsDynamicController(const void* controller) = 0;
};

// Until the physics side installs its resolver (null restores this), records anchor nowhere and no
// controller is dynamic.
void SetRefRecordResolver(CRefRecordResolver* resolver);

// A lifetime that never runs out: the record lives until its object's bank unloads.
constexpr float kRefNeverExpires = -FLT_MAX;

struct CRefNode {
    CRefRecord record;
    float lifetime;  // seconds left
    uint8_t fresh;   // set when added, cleared by every update with a positive time step
    CWeakRef ref;    // yields the node itself, anchored at the bank of the record's object
    CRefNode* prev;  // toward the head (oldest)
    CRefNode* next;  // toward the tail (newest)
};

class CRefList {
  public:
    static constexpr uint32_t kCapacity = 32;

    CRefList();
    ~CRefList();
    CRefList(const CRefList&) = delete;
    CRefList& operator=(const CRefList&) = delete;

    // Appends a copy of the record at the tail; null, and nothing changed, when all 32 nodes are in use.
    // Duplicates are not checked: callers Find first.
    CRefNode* Add(const CRefRecord& record, float lifetime);
    // The first node, from the head, whose record matches the key: by controller when the node has one
    // (and only for dynamic-body controllers), else by body when the key has no controller either.
    CRefNode* Find(const CRefRecord& key);
    // Frees the node Find gives and returns its address (the node is free again); null when none matches.
    CRefNode* Remove(const CRefRecord& key);
    // Purges the dead nodes; with a positive step also clears the fresh flags and frees the nodes whose
    // lifetime runs out.
    void Update(float dt);
    // Frees every node whose object is gone.
    void PurgeDead();
    void RemoveAll();

    CRefNode* Head() const { return head_; }
    CRefNode* Tail() const { return tail_; }
    uint32_t Used() const { return used_; }

  private:
    void FreeNode(CRefNode* node);
    void PushFree(CRefNode* node);
    static CRefNode* NextFree(const CRefNode* node);
    static void SetNextFree(CRefNode* node, CRefNode* next);

    CRefNode* head_ = nullptr;
    CRefNode* tail_ = nullptr;
    uint32_t used_ = 0;
    CRefNode* free_ = nullptr;  // linked through each free node's record word 0
    CRefNode nodes_[kCapacity] = {};
};
