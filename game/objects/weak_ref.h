// Weak references to objects loaded by a bank. A reference is anchored at the bank that owns its
// target; the bank's unload step resets every reference anchored at it, and readers test the value for
// null before use.
//
// A bank keeps two lists of the references anchored at it: the plain list, written by Set on the main
// thread only, and the locked list, written only under the resource lock (SetLocked and the unload),
// for references that other threads also walk. References are embedded in their owners, which reset
// them before their memory goes.
#pragma once

#include "compat/sys/sync.h"

struct CWeakRefAnchor;

struct CWeakRef {
    void* value = nullptr;             // the target (a reference list's node yields the node)
    CWeakRefAnchor* anchor = nullptr;  // the bank whose list holds the reference; null when not linked
    CWeakRef* next = nullptr;          // the newer neighbour in the anchor's list
    CWeakRef* prev = nullptr;          // the older neighbour

    // Moves the reference to the anchor's plain list when the anchor changes (a null anchor unlinks it),
    // then stores the value. A null anchor with a value is a plain pointer that nothing clears; a closed
    // anchor makes the empty reference.
    void Set(CWeakRefAnchor* newAnchor, void* newValue);
    // The same on the locked lists, under the resource lock; nothing changes, not even the anchor, when
    // the value is the one held.
    void SetLocked(CWeakRefAnchor* newAnchor, void* newValue);
    void Reset() { Set(nullptr, nullptr); }
    void ResetLocked() { SetLocked(nullptr, nullptr); }
    // Points at the object, anchored at its owning bank (its `bank`); a reset for null.
    template <class Object>
    void Assign(Object* object) {
        if (object)
            Set(object->bank, object);
        else
            Reset();
    }
};

// An intrusive list of references, oldest to newest.
struct CWeakRefList {
    CWeakRef* newest = nullptr;
    CWeakRef* oldest = nullptr;
};

// The anchor side, kept by every bank: the plain list (main thread only) and the locked list (changed
// only under the resource lock). A closed anchor is a bank past its unload step: its objects are about to
// go, so a reference set to one of them afterwards is stored empty (nothing would ever reset it).
struct CWeakRefAnchor {
    CWeakRefList plain;
    CWeakRefList locked;
    bool closed = false;  // written on the main thread, and under the resource lock
};

// The resource lock: guards every bank's locked list. It is held with no other lock.
compat::CriticalSection& ResourceLock();

// The bank's unload step: empties both lists, resetting every reference on them to the empty reference.
void ResetAnchoredRefs(CWeakRefAnchor& anchor);
// The same, and the anchor takes no new reference until it is opened again (a bank made free).
void CloseAnchor(CWeakRefAnchor& anchor);
void OpenAnchor(CWeakRefAnchor& anchor);
