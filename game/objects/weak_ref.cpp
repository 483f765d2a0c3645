/*
 * Links weak references into the lists of their anchor and empties them when the anchor is reset
 * or closed. Both setters pass through Reanchor, which does the unlinking and linking; the locked
 * list is touched under the resource lock.
 */
#include "game/objects/weak_ref.h"

namespace {

void ResetList(CWeakRefList& list) {
    for (CWeakRef* ref = list.oldest; ref;) {
        // The neighbour is read first, because the next line wipes the links.
        CWeakRef* newer = ref->next;
        *ref = CWeakRef{};
        ref = newer;
    }
    list = CWeakRefList{};
}

// A missing neighbour means the reference is at that end, so the list's own end pointer is moved
// instead. The reference must be on this very list.
void Unlink(CWeakRef& ref, CWeakRefList& list) {
    (ref.prev ? ref.prev->next : list.oldest) = ref.next;
    (ref.next ? ref.next->prev : list.newest) = ref.prev;
    ref.next = ref.prev = nullptr;
}

void PushNewest(CWeakRef& ref, CWeakRefList& list) {
    ref.prev = list.newest;
    ref.next = nullptr;
    (list.newest ? list.newest->next : list.oldest) = &ref;
    list.newest = &ref;
}

// Moves the reference from its anchor's list to the new anchor's (the list chosen by the member).
void Reanchor(CWeakRef& ref, CWeakRefAnchor* anchor, CWeakRefList CWeakRefAnchor::*list) {
    // With the same anchor the reference keeps its place in the list and the caller just changes
    // the value.
    if (anchor == ref.anchor) return;
    if (ref.anchor) Unlink(ref, ref.anchor->*list);
    ref.anchor = anchor;
    if (anchor) PushNewest(ref, anchor->*list);
}

}  // namespace

void CWeakRef::Set(CWeakRefAnchor* newAnchor, void* newValue) {
    if (newAnchor && newAnchor->closed) {
        newAnchor = nullptr;
        newValue = nullptr;
    }
    Reanchor(*this, newAnchor, &CWeakRefAnchor::plain);
    value = newValue;
}

// The value is compared under the lock: the unload step of another thread may be clearing it.
void CWeakRef::SetLocked(CWeakRefAnchor* newAnchor, void* newValue) {
    compat::ScopedLock hold(ResourceLock());
    if (newAnchor && newAnchor->closed) {
        newAnchor = nullptr;
        newValue = nullptr;
    }
    // Tested after the closed check, so a closed anchor compares null with the held value.
    if (newValue == value) return;
    Reanchor(*this, newAnchor, &CWeakRefAnchor::locked);
    value = newValue;
}

compat::CriticalSection& ResourceLock() {
    // Built on the first call, so it is ready for callers that run during static initialisation.
    static compat::CriticalSection lock;
    return lock;
}

void ResetAnchoredRefs(CWeakRefAnchor& anchor) {
    ResetList(anchor.plain);
    compat::ScopedLock hold(ResourceLock());
    ResetList(anchor.locked);
}

void CloseAnchor(CWeakRefAnchor& anchor) {
    {
        // The flag is raised before the lists are emptied: a SetLocked on another thread either
        // links earlier and is reset below, or sees the closed anchor. The block ends the hold
        // before ResetAnchoredRefs takes the lock itself.
        compat::ScopedLock hold(ResourceLock());
        anchor.closed = true;
    }
    ResetAnchoredRefs(anchor);
}

void OpenAnchor(CWeakRefAnchor& anchor) {
    compat::ScopedLock hold(ResourceLock());
    anchor.closed = false;
}
