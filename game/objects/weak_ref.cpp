#include "game/objects/weak_ref.h"

namespace {

void ResetList(CWeakRefList& list) {
    for (CWeakRef* ref = list.oldest; ref;) {
        CWeakRef* newer = ref->next;
        *ref = CWeakRef{};
        ref = newer;
    }
    list = CWeakRefList{};
}

}  // namespace

compat::CriticalSection& ResourceLock() {
    static compat::CriticalSection lock;
    return lock;
}

void ResetAnchoredRefs(CWeakRefAnchor& anchor) {
    ResetList(anchor.plain);
    compat::ScopedLock hold(ResourceLock());
    ResetList(anchor.locked);
}
