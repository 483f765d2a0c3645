// Weak references to objects loaded by a bank. A reference is anchored at the bank that owns its
// target; the bank's unload step resets every reference anchored at it, and readers test the value for
// null before use.
#pragma once

#include "compat/sys/sync.h"

struct CWeakRefAnchor;

struct CWeakRef {
    void* value = nullptr;             // the target (a reference list's node yields the node)
    CWeakRefAnchor* anchor = nullptr;  // the bank whose list holds the reference; null when not linked
    CWeakRef* next = nullptr;          // the newer neighbour in the anchor's list
    CWeakRef* prev = nullptr;          // the older neighbour
};

// An intrusive list of references, oldest to newest.
struct CWeakRefList {
    CWeakRef* newest = nullptr;
    CWeakRef* oldest = nullptr;
};

// The anchor side, kept by every bank: the plain list (main thread only) and the locked list (changed
// only under the resource lock).
struct CWeakRefAnchor {
    CWeakRefList plain;
    CWeakRefList locked;
};

// The resource lock: guards every bank's locked list. It is held with no other lock.
compat::CriticalSection& ResourceLock();

// The bank's unload step: empties both lists, resetting every reference on them to the empty reference.
void ResetAnchoredRefs(CWeakRefAnchor& anchor);
