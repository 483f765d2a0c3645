// The depth-first walk below a Composite root, stopping at the nodes of a wanted type.
#include "engine/fx/effects/fx_types.h"

namespace {

bool Matches(const oxFxIterator& it) {
    return it.node && (it.wantedType == 0 || it.node->GetTypeId() == it.wantedType);
}

oxFxFx* NodeOf(const oxFxHandle* h) {
    return h && h->IsValidChild() ? h->instance : nullptr;
}

bool IsComposite(const oxFxFx* node) {
    return node && node->GetTypeId() == oxFxComposite::s_Type.typeId;
}

void Clear(oxFxIterator& it) {
    const uint32_t wanted = it.wantedType;
    it = oxFxIterator{};
    it.wantedType = wanted;
}

// Up one level: the handle that owns the current parent becomes the current handle.
bool Ascend(oxFxIterator& it) {
    if (!it.root || !it.handle || !it.parent || it.parent == it.root) return false;
    oxFxFx* up = it.parent->parent;
    oxFxHandle* owner = it.parent->handle;
    if (!up || !owner) return false;
    oxFxHandle* handles = up->GetChildHandles();
    const uint32_t total = up->GetChildCount();
    uint32_t i = 0;
    while (i < total && handles + i != owner)
        ++i;
    if (!handles || i == total) return false;
    it.handle = owner;
    it.node = it.parent;
    it.parent = up;
    it.total = total;
    it.remaining = total - i;
    return true;
}

// To the next handle of the current parent, ascending as long as the parent's handles are used up.
bool Advance(oxFxIterator& it) {
    for (;;) {
        if (it.remaining > 1) {
            --it.remaining;
            ++it.handle;
            it.node = NodeOf(it.handle);
            return true;
        }
        if (!Ascend(it)) return false;
    }
}

}  // namespace

void oxFxIterator::Begin(oxFxIterator& it, oxFxFx* root, uint32_t wantedType) {
    it = oxFxIterator{};
    it.wantedType = wantedType;
    if (!root) return;
    it.root = it.parent = root;
    it.handle = root->GetChildHandles();
    it.remaining = it.total = root->GetChildCount();
    if (!it.handle || it.total == 0) {
        Clear(it);
        return;
    }
    it.node = NodeOf(it.handle);
    if (!Matches(it)) Next(it);
}

void oxFxIterator::Next(oxFxIterator& it) {
    for (;;) {
        if (!it.root || !it.handle) {
            Clear(it);
            return;
        }
        if (IsComposite(it.node) && it.node->GetChildCount() > 0 && it.node->GetChildHandles()) {
            it.parent = it.node;
            it.total = it.remaining = it.node->GetChildCount();
            it.handle = it.node->GetChildHandles();
            it.node = NodeOf(it.handle);
        } else if (!Advance(it)) {
            Clear(it);
            return;
        }
        if (Matches(it)) return;
    }
}
