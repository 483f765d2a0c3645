/*
 * Keeps trees of nodes whose matrices live in arrays owned by their hierarchy, and brings changes
 * from the game's set to the render thread's. Every node holds one link per set, giving its slot
 * and hierarchy: set 1 is written by the game, set 0 is filled from it by SyncRenderSet. A changed
 * local matrix marks its slot dirty and queues the hierarchy with the manager; UpdateWorldMatrices
 * then recomputes dirty slots from parent to child, and the sync copies the result over. Trees are
 * loaded from records, set by hand or cloned, and links must exist before matrices can be reached
 * through a node.
 */
#include "engine/render/scene/hierarchy.h"

#include <cmath>
#include <cstring>

#include "engine/render/core/library/gfxlog.h"
#include "engine/render/core/records/record.h"
#include "engine/render/core/resources/resourcemanager.h"
#include "engine/render/core/shaders/specmanager.h"

// Set by the first manager constructed and cleared when that one ends. Code here must cope with
// null: matrices then come from the allocator and traversal stacks from thread-local storage.
oxGfxHierarchyManager* g_GfxHierarchyManager = nullptr;

namespace {

constexpr uint32_t kHierarchyOneMatrixPool = 4096;
constexpr uint32_t kHierarchyTwoMatrixPool = 2048;
constexpr uint32_t kHierarchyStackReserve = 64;
constexpr uint32_t kHierarchyDirtyReserve = 512;

// Children come in the order of the set's keys, which are addresses, so a tree and its copy may be
// walked in different orders. The visitor must not erase the child it is given, because the walk
// steps on from that entry.
template <class Visit>
void ForEachChildNode(const oxGfxNode& node, Visit visit) {
    for (auto* it = node.children.Begin(); it != oxGfxNodeSet::End(); it = oxGfxNodeSet::Next(it))
        visit(it->key);
}

// A traversal stack for callers without a manager (tests of game code build trees by hand).
oxGfxAlignedVector<oxGfxNode*>& HierarchyStack(uint32_t set) {
    // The stack is shared by every walk of the same set on a thread, and callers clear it first. A
    // walk must not start another one on the same set before it has finished.
    if (g_GfxHierarchyManager) return g_GfxHierarchyManager->Stack(set);
    thread_local oxGfxAlignedVector<oxGfxNode*> local[2];
    return local[set & 1];
}

void FillBits(oxGfxBitArray& bits, bool value) {
    for (uint32_t i = 0, n = bits.Count(); i < n; ++i)
        bits.Set(i, value);
}

// The elements of a node record's "Childreen" array (0 for anything else).
int32_t NodeChildCount(const oxXMBNode& list) {
    return list.IsArray() ? list.GetArraySize() : 0;
}

// The most nodes a hierarchy may declare: far above any model or level, low enough that a damaged count
// cannot make the loader walk or allocate for long.
constexpr uint32_t kMaxNodes = 1u << 20;

// The node records of a tree, counted up to `limit` (a damaged tree may loop back on itself).
uint32_t CountNodeRecords(const oxXMBNode& root, uint32_t limit) {
    // A result equal to limit means at least that many. The explicit stack keeps a deep tree from
    // exhausting the call stack.
    uint32_t counted = 0;
    oxGfxAlignedVector<oxXMBNode> stack;
    stack.PushBack(root);
    while (stack.Count() != 0 && counted < limit) {
        const oxXMBNode record = stack[stack.Count() - 1];
        stack.Resize(stack.Count() - 1);
        ++counted;
        const oxXMBNode list = record.GetChildByName("Childreen");
        for (int32_t i = 0, k = NodeChildCount(list); i < k; ++i)
            stack.PushBack(list.GetArrayItem(i).GetChildByName("Node"));
    }
    return counted;
}

bool CopyBits(oxGfxBitArray& to, const oxGfxBitArray& from) {
    if (to.Count() != from.Count() && !to.Resize(from.Count(), false)) return false;
    for (uint32_t i = 0, n = from.Count(); i < n; ++i)
        to.Set(i, from.Get(i));
    return true;
}

}  // namespace

// ---- Nodes ------------------------------------------------------------------------------------------------

oxGfxNode::oxGfxNode() : oxGfxResource(kType) {
    // A node has no data it must wait for, and SetParent, CloneTree and ReleaseChildren refuse
    // nodes that are not loaded.
    SetStateBits(kGfxResourceLoaded);
}

oxGfxNode::oxGfxNode(oxGfxNodeSet::Pool* pool) : oxGfxResource(kType), children(pool) {
    SetStateBits(kGfxResourceLoaded);
}

oxGfxNode::~oxGfxNode() {
    // Children made by hand (no generator) are the caller's; counted ones are released.
    if (Generator()) ReleaseChildren();
}

uint32_t oxGfxNode::Unload(oxGfxResourceManager&) {
    return ReleaseChildren();
}

uint32_t oxGfxNode::ReleaseChildren() {
    if (!IsLoaded()) return kGfxFailed;
    // The first entry is fetched anew each time because erasing it ends any iterator to it. The
    // child leaves the set and loses its parent pointer before its release, so a child kept alive
    // by another reference does not point at a node that may be gone.
    while (children.Count() != 0) {
        oxGfxNodeSet::Node* first = children.Begin();
        oxGfxNode* child = first->key;
        children.Erase(first);
        if (child->parent == this) child->parent = nullptr;
        if (child->Generator()) ReleaseGfxResource(child);
    }
    return kGfxOk;
}

namespace {
// The order matters: LoadFromNode reads NodeName as field 2 and LTM as field 3 by position.
constexpr oxGfxRecordField kNodeRecordFields[] = {{"FourCC", kGfxTypeUInt32},
                                                  {"Name", kGfxTypeUInt64},
                                                  {"NodeName", kGfxTypeUInt64},
                                                  {"LTM", kGfxTypeObject, "oxGfxMat4"},
                                                  {"Childreen", kGfxTypeObject, "ARRAY_OF_oxGfxNode::Child"}};
oxGfxRecordKind s_NodeRecordKind("oxGfxNode", kNodeRecordFields);
constexpr oxGfxRecordField kNodeChildRecordFields[] = {{"Node", kGfxTypeVirtual}};
oxGfxRecordKind s_NodeChildRecordKind("oxGfxNode::Child", kNodeChildRecordFields);
constexpr oxGfxRecordField kHierarchyRecordFields[] = {{"FourCC", kGfxTypeUInt32},
                                                       {"Name", kGfxTypeUInt64},
                                                       {"NodeCount", kGfxTypeUInt32},
                                                       {"Root", kGfxTypeVirtual}};
oxGfxRecordKind s_HierarchyRecordKind("oxGfxHierarchy", kHierarchyRecordFields);

// A node's record and, nested in its "Childreen", its children's in ascending address order. Null when
// a record cannot be made (the registry is down, memory is short).
oxGfxTypeInstance* ExportNodeTree(const oxGfxNode& node) {
    // Registered ahead of the node record, whose "Childreen" field names this type as its element.
    s_NodeChildRecordKind.RegisterType();
    oxGfxTypeInstance* record = s_NodeRecordKind.CreateInstance();
    if (!record) return nullptr;
    record->SetUInt32("FourCC", node.Type());
    record->SetUInt64("Name", node.Name().value);
    record->SetUInt64("NodeName", node.name);
    // The game side's current local matrix, which is what a reload should start from.
    const oxGfxNodeLink& l = node.link[1];
    // A node without a usable slot in the game's set is written with the identity matrix.
    const Mat44* local = &kMat44Identity;
    if (l.hierarchy && l.hierarchy->local[1] && l.index < l.hierarchy->NodeCount())
        local = &l.hierarchy->local[1][l.index];
    // The record takes over the matrix instance only when the field accepts it; otherwise it is
    // still ours to delete.
    if (oxGfxTypeInstance* ltm = oxGfxMat4::ToInstance(&local->r[0].x))
        if (!record->SetFieldInstance("LTM", ltm)) delete ltm;
    oxGfxTypeInstance* array = record->Field("Childreen");
    bool ok = array != nullptr;
    ForEachChildNode(node, [&](oxGfxNode* child) {
        if (!ok) return;
        oxGfxTypeInstance* entry = s_NodeChildRecordKind.CreateInstance();
        oxGfxTypeInstance* childRecord = entry ? ExportNodeTree(*child) : nullptr;
        if (!childRecord || !entry->SetFieldInstance("Node", childRecord) || !array->AppendElement(entry)) {
            delete childRecord;
            delete entry;
            ok = false;
        }
    });
    // A child that cannot be exported gives up the whole branch, so a caller gets either a
    // complete tree or null.
    if (!ok) {
        delete record;
        return nullptr;
    }
    return record;
}

}  // namespace

oxGfxTypeInstance* oxGfxNode::Export() const {
    return ExportNodeTree(*this);
}

oxGfxResourceDescription* oxGfxNode::CreateDescription(oxGfxResourceManager&) {
    return Export();
}

uint32_t oxGfxNode::LoadFromNode(const oxXMBNode& node, oxGfxResourceManager&) {
    oxGfxRecordReader record(node, s_NodeRecordKind);
    float m[16];
    // Without a matrix nothing of the node is changed, not even its name.
    if (!record.Mat4(3, m)) return kGfxFailed;
    std::memcpy(&ltm, m, sizeof(m));
    SetStateBits(kGfxResourceLoaded);
    name = record.UInt64(2);
    // The matrix goes to the slot in link[1], so the hierarchy must number the node before calling
    // this. The slot is marked dirty but the hierarchy is not queued; its own load does the first
    // sync itself. An unlinked node keeps the matrix in ltm and reports failure.
    if (link[1].hierarchy) {
        link[1].hierarchy->SetLocalMatrixInSet(1, link[1].index, ltm);
        return kGfxOk;
    }
    return kGfxFailed;
}

uint32_t oxGfxNode::SetParent(oxGfxNode* newParent) {
    if (!IsLoaded() || !newParent || newParent == parent) return kGfxFailed;
    // Once a node is numbered by a hierarchy its place in the tree is fixed here, so the loader
    // calls this before it assigns the link.
    if (link[0].hierarchy || link[1].hierarchy) return kGfxNotSupported;
    // The parent's set holds one reference per child, taken only when the child was really
    // inserted.
    if (newParent->children.InsertUnique(this).second) AddRef();
    parent = newParent;
    return kGfxOk;
}

void oxGfxNode::AddChild(oxGfxNode* child) {
    // Takes no reference, unlike SetParent: nodes joined this way belong to whoever built them.
    children.InsertUnique(child);
    child->parent = this;
}

bool oxGfxNode::IsSplit() const {
    return link[1].hierarchy && link[1].index < link[1].hierarchy->absolute[1].Count() &&
           link[1].hierarchy->absolute[1].Get(link[1].index);
}

const Mat44& oxGfxNode::World(uint32_t set) const {
    // The reference points into the hierarchy's array and lasts only until that set is resized or
    // freed. A node without a valid slot counts as standing at the origin.
    const oxGfxNodeLink& l = link[set & 1];
    if (!l.hierarchy || !l.hierarchy->world[set & 1] || l.index >= l.hierarchy->NodeCount())
        return kMat44Identity;
    return l.hierarchy->world[set & 1][l.index];
}

uint32_t oxGfxNode::CloneTree(const oxGfxNode* source, oxGfxHierarchy* h,
                              oxGfxAlignedVector<std::pair<const oxGfxNode*, oxGfxNode*>>* pairs) {
    if (!IsLoaded() || !source) return kGfxFailed;
    // Each pair is recorded before its children's, so a caller can look up the copy that stands
    // for a source node.
    if (pairs) pairs->PushBack({source, this});
    for (uint32_t s = 0; s < 2; ++s) {
        // Slot numbers are taken over, not assigned anew: Clone copies the matrix arrays slot for
        // slot, and numbering by the copies' addresses could give another order.
        link[s].index = source->link[s].index;
        link[s].hierarchy = h;
    }
    ltm = source->ltm;
    flags = source->flags;
    localPosition = source->localPosition;
    bool ok = true;
    ForEachChildNode(*source, [&](oxGfxNode* child) {
        oxGfxResource* made = g_GfxResourceManager ? g_GfxResourceManager->CreateNamedResource(
                                                         kGfxNullHashcode, Context(), kType)
                                                   : nullptr;
        auto* copy = static_cast<oxGfxNode*>(made);
        // A child that cannot be made is left out and the call reports failure, but its siblings
        // are still copied.
        if (!copy) {
            ok = false;
            return;
        }
        copy->parent = this;
        // This is the reference the parent's set holds, as SetParent would take it.
        copy->AddRef();
        copy->CloneTree(child, h, pairs);
        children.InsertUnique(copy);
    });
    name = source->name;
    return ok ? kGfxOk : kGfxFailed;
}

// ---- Hierarchies ------------------------------------------------------------------------------------------

oxGfxHierarchy::oxGfxHierarchy() : oxGfxResource(kType) {}

oxGfxHierarchy::~oxGfxHierarchy() {
    // The manager's list holds bare pointers, so the hierarchy must leave it before it goes. The
    // nodes may outlive it too, and their links are cleared for the same reason.
    if (g_GfxHierarchyManager && queued) g_GfxHierarchyManager->Unqueue(this);
    UnlinkNodes();
    FreeSet(0);
    FreeSet(1);
}

void oxGfxHierarchy::FreeSet(uint32_t s) {
    // The count of the dirty bits tells which pool a block came from, so a set must be freed
    // before its bits are resized. A block for two nodes freed at count 0 would go to the pool of
    // single matrices.
    const uint32_t n = dirty[s].Count();
    for (Mat44** array : {&local[s], &world[s]}) {
        if (!*array) continue;
        // Pool blocks go back to the manager's pools; once the manager has ended they ended with it.
        if (pooled_[s] && g_GfxHierarchyManager)
            g_GfxHierarchyManager->FreeMatrices(*array, n);
        else if (!pooled_[s])
            oxGfxAllocator::Free(*array);
        *array = nullptr;
    }
    pooled_[s] = false;
}

bool oxGfxHierarchy::SizeSet(uint32_t s, uint32_t n) {
    // Bounds are kept by slot number and mean nothing once the game's set has another size.
    if (s == 1 && n != dirty[1].Count()) nodeBounds_.clear();
    // With an unchanged size the arrays and their matrices stay; only a new size gives fresh ones
    // filled with identity. The bits below are reset in both cases.
    if (dirty[s].Count() != n || !local[s] || !world[s]) {
        FreeSet(s);
        dirty[s].Resize(0, false);
        // Only sets of up to two matrices come from the pools; larger ones come from the allocator
        // even when the manager hands them out.
        pooled_[s] = g_GfxHierarchyManager && n <= 2;
        for (Mat44** array : {&local[s], &world[s]}) {
            *array = g_GfxHierarchyManager
                         ? g_GfxHierarchyManager->AllocMatrices(n)
                         : static_cast<Mat44*>(oxGfxAllocator::Alloc(sizeof(Mat44) * (n ? n : 1)));
            if (!*array) return false;
            // An empty set still holds one matrix, so its array pointers are not null.
            for (uint32_t i = 0; i < (n ? n : 1); ++i)
                (*array)[i] = kMat44Identity;
        }
    }
    if (!dirty[s].Resize(n, true) || !absolute[s].Resize(n, false)) return false;
    // Everything starts dirty, so the first update computes every world matrix reachable from the
    // root.
    FillBits(dirty[s], true);
    FillBits(absolute[s], false);
    return true;
}

uint32_t oxGfxHierarchy::Unload(oxGfxResourceManager&) {
    if (g_GfxHierarchyManager && queued) g_GfxHierarchyManager->Unqueue(this);
    queued = 0;
    nodeBounds_.clear();
    for (uint32_t s = 0; s < 2; ++s) {
        FreeSet(s);
        dirty[s].Resize(0, false);
        absolute[s].Resize(0, false);
    }
    // The links are found by walking from root_, so this has to run before root_ is cleared and
    // its tree released.
    UnlinkNodes();
    oxGfxNode* old = root_;
    root_ = nullptr;
    ReleaseGfxResource(old);
    return kGfxOk;
}

void oxGfxHierarchy::UnlinkNodes() {
    if (!root_) return;
    // A stack of its own leaves the shared traversal stacks untouched.
    oxGfxAlignedVector<oxGfxNode*> pending;
    pending.PushBack(root_);
    while (pending.Count() != 0) {
        oxGfxNode* node = pending[pending.Count() - 1];
        pending.Resize(pending.Count() - 1);
        // A model hung below one of these nodes has links to its own hierarchy, and those stay.
        for (oxGfxNodeLink& link : node->link)
            if (link.hierarchy == this) link = {};
        ForEachChildNode(*node, [&](oxGfxNode* child) { pending.PushBack(child); });
    }
}

bool oxGfxHierarchy::Allocate(uint32_t n) {
    const bool ok = SizeSet(0, n) && SizeSet(1, n);
    SetStateBits(kGfxResourceLoaded);
    return ok;
}

// Counts the whole tree below the node, including nodes that another hierarchy has numbered.
uint32_t oxGfxHierarchy::CountNodes(const oxGfxNode* node) {
    if (!node) return 0;
    uint32_t n = 1;
    ForEachChildNode(*node, [&](oxGfxNode* child) { n += CountNodes(child); });
    return n;
}

uint32_t oxGfxHierarchy::SetRoot(oxGfxNode* node) {
    if (!node) return kGfxFailed;
    // The new root is referenced before the old one is released, so setting the same root again
    // does not destroy it.
    node->AddRef();
    oxGfxNode* old = root_;
    root_ = node;
    ReleaseGfxResource(old);
    nodeBounds_.clear();
    const uint32_t n = CountNodes(node);
    for (uint32_t s = 0; s < 2; ++s)
        if (!SizeSet(s, n)) return kGfxOutOfMemory;
    // CommitNodeSlots refuses a hierarchy that has been synced, and an unsynced one makes the next
    // sync mark the whole render set dirty.
    synced = 0;
    if (queued && g_GfxHierarchyManager) g_GfxHierarchyManager->Unqueue(this);
    queued = 0;
    // Both slot functions below return at once while the hierarchy is not loaded.
    SetStateBits(kGfxResourceLoaded);
    AssignNodeSlots(node);
    CommitNodeSlots();
    return kGfxOk;
}

uint32_t oxGfxHierarchy::AssignNodeSlots(oxGfxNode* start) {
    if (!IsLoaded() || !start) return kGfxFailed;
    oxGfxAlignedVector<oxGfxNode*>& stack = HierarchyStack(1);
    stack.Clear();
    stack.PushBack(start);
    // Numbers a node when it is popped, then its leaf children at once, and pushes children that
    // have children. For a root with children A (leaf), B (one child C) and D (leaf), visited in
    // that order, the slots are root 0, A 1, D 2, B 3 and C 4. Numbering starts at 0 wherever the
    // walk starts, so start should be the root.
    uint32_t counter = 0;
    const uint32_t limit = NodeCount();
    while (stack.Count() != 0) {
        oxGfxNode* m = stack[stack.Count() - 1];
        stack.Resize(stack.Count() - 1);
        // The limit keeps slots within the arrays; nodes past it keep whatever link they had.
        if (m->IsLoaded() && counter < limit) m->link[1] = {counter++, this};
        ForEachChildNode(*m, [&](oxGfxNode* child) {
            if (child->children.Count() == 0) {
                if (counter < limit) child->link[1] = {counter++, this};
            } else {
                stack.PushBack(child);
            }
        });
    }
    return kGfxOk;
}

uint32_t oxGfxHierarchy::CommitNodeSlots() {
    // Allowed only before the first sync, as later on the render thread's links are in use.
    if (synced || !IsLoaded() || !root_) return kGfxFailed;
    oxGfxAlignedVector<oxGfxNode*>& stack = HierarchyStack(0);
    stack.Clear();
    stack.PushBack(root_);
    while (stack.Count() != 0) {
        oxGfxNode* m = stack[stack.Count() - 1];
        stack.Resize(stack.Count() - 1);
        // Nodes numbered by another hierarchy keep their render link.
        if (m->IsLoaded())
            m->link[0] = m->link[1].hierarchy == this ? oxGfxNodeLink{m->link[1].index, this} : m->link[0];
        ForEachChildNode(*m, [&](oxGfxNode* child) { stack.PushBack(child); });
    }
    return kGfxOk;
}

void oxGfxHierarchy::UpdateWorldMatrices(uint32_t s, oxGfxNode* start) {
    s &= 1;
    if (!start || !world[s] || !local[s]) return;
    // A node is pushed only after its parent was handled, so the parent's world matrix is final
    // when the child reads it.
    const uint32_t count = NodeCount();
    oxGfxAlignedVector<oxGfxNode*>& stack = HierarchyStack(s);
    stack.Clear();
    stack.PushBack(start);
    while (stack.Count() != 0) {
        oxGfxNode* m = stack[stack.Count() - 1];
        stack.Resize(stack.Count() - 1);
        const uint32_t i = m->link[s].index;
        // A node numbered by another hierarchy (a model hung below this one's node) is passed through.
        const bool mine = m->link[s].hierarchy == this && i < count;
        // A clean node is not recomputed, but its children are still visited, since one deeper
        // down may be dirty by itself.
        if (!mine || !dirty[s].Get(i)) {
            ForEachChildNode(*m, [&](oxGfxNode* child) { stack.PushBack(child); });
            continue;
        }
        // A root or a node with its absolute bit set takes its local matrix as the world matrix.
        // Otherwise the local matrix stands on the left of the product, as row vectors require.
        if (!m->parent || absolute[s].Get(i))
            world[s][i] = local[s][i];
        else
            world[s][i] = Mat44Mul(local[s][i], m->parent->World(s));
        // A moved parent moves its children, so the mark is passed down. It stops at nodes of
        // another hierarchy, whose bits are not ours to set.
        ForEachChildNode(*m, [&](oxGfxNode* child) {
            stack.PushBack(child);
            const uint32_t c = child->link[s].index;
            if (child->link[s].hierarchy == this && c < count) dirty[s].Set(c, true);
        });
    }
    // Clears the bits of the whole set, not just those below start. Starting at an inner node
    // would drop the pending marks of everything outside its branch, which is why the callers here
    // pass the root.
    FillBits(dirty[s], false);
}

uint32_t oxGfxHierarchy::UpdateFromRoot(uint32_t s) {
    if (!IsLoaded()) return kGfxFailed;
    if (root_) UpdateWorldMatrices(s, root_);
    return kGfxOk;
}

// Writes and marks the slot without queueing. A change that should reach the render thread goes
// through SetLocalMatrix, which also queues.
void oxGfxHierarchy::SetLocalMatrixInSet(uint32_t s, uint32_t slot, const Mat44& m) {
    s &= 1;
    if (slot >= dirty[s].Count() || !local[s]) return;
    local[s][slot] = m;
    dirty[s].Set(slot, true);
}

void oxGfxHierarchy::SetLocalMatrix(uint32_t slot, const Mat44& m) {
    if (slot >= dirty[1].Count() || !local[1]) return;
    SetLocalMatrixInSet(1, slot, m);
    QueueForSync();
}

void oxGfxHierarchy::SetNodeFlag(uint32_t slot, bool value) {
    if (slot >= dirty[1].Count()) return;
    absolute[1].Set(slot, value);
    // The bit decides whether the parent's matrix is applied, so the world matrix must be
    // recomputed although the local one is unchanged.
    dirty[1].Set(slot, true);
    QueueForSync();
}

void oxGfxHierarchy::QueueForSync() {
    // The flag keeps a hierarchy in the manager's list once, however many slots change before the
    // next sync.
    if (queued) return;
    queued = 1;
    if (g_GfxHierarchyManager) g_GfxHierarchyManager->Queue(this);
}

void oxGfxHierarchy::SyncRenderSet() {
    const uint32_t n = dirty[1].Count();
    if (!synced) {
        if (dirty[0].Count() != n || !local[0] || !world[0]) SizeSet(0, n);
        // On the first hand-over the world matrices are not copied; with every slot dirty, the
        // next update of set 0 computes them from the locals.
        FillBits(dirty[0], true);
    } else {
        // Later hand-overs copy the worlds together with the marks. If the game's set was updated
        // first, its bits are clear and nothing is left to compute; if not, the marks tell the
        // render set which slots are stale.
        CopyBits(dirty[0], dirty[1]);
        CopyBits(absolute[0], absolute[1]);
        if (world[0] && world[1] && dirty[0].Count() == n)
            std::memcpy(world[0], world[1], sizeof(Mat44) * (n ? n : 1));
    }
    synced = 1;
    // Copied on both paths. The size check keeps the copy within set 0 should its resize have
    // failed.
    if (local[0] && local[1] && dirty[0].Count() == n)
        std::memcpy(local[0], local[1], sizeof(Mat44) * (n ? n : 1));
}

uint32_t oxGfxHierarchy::CopyFrom(const oxGfxResource* source) {
    if (!source || source->Type() != kType) return kGfxFailed;
    return Clone(static_cast<const oxGfxHierarchy*>(source));
}

uint32_t oxGfxHierarchy::Clone(const oxGfxHierarchy* source,
                               oxGfxAlignedVector<std::pair<const oxGfxNode*, oxGfxNode*>>* pairs) {
    if (!source) return kGfxFailed;
    for (uint32_t s = 0; s < 2; ++s) {
        const uint32_t n = source->dirty[s].Count();
        // Resizing resets both bit arrays, so the source's bits are copied after it.
        if (!SizeSet(s, n)) return kGfxOutOfMemory;
        if (source->local[s] && local[s])
            std::memcpy(local[s], source->local[s], sizeof(Mat44) * (n ? n : 1));
        if (source->world[s] && world[s])
            std::memcpy(world[s], source->world[s], sizeof(Mat44) * (n ? n : 1));
        CopyBits(dirty[s], source->dirty[s]);
        CopyBits(absolute[s], source->absolute[s]);
    }
    nodeBounds_ = source->nodeBounds_;
    // Without a source root or a resource manager only the matrices, bits and bounds are copied,
    // and the present root stays.
    if (source->root_ && g_GfxResourceManager) {
        auto* copy = static_cast<oxGfxNode*>(
            g_GfxResourceManager->CreateNamedResource(kGfxNullHashcode, Context(), oxGfxNode::kType));
        if (!copy) return kGfxFailed;
        copy->AddRef();
        oxGfxNode* old = root_;
        root_ = copy;
        ReleaseGfxResource(old);
        if (copy->CloneTree(source->root_, this, pairs) != kGfxOk) return kGfxFailed;
    }
    // Both sets and both links of every copied node are already filled, so no first hand-over is
    // needed.
    synced = 1;
    queued = 0;
    SetStateBits(kGfxResourceLoaded);
    return kGfxOk;
}

uint32_t oxGfxHierarchy::LoadFromNode(const oxXMBNode& node, oxGfxResourceManager& manager) {
    const uint32_t declared = node.GetChildByName("NodeCount").GetUInt32();
    uint32_t count = declared;
    if (count > kMaxNodes) {
        oxGfxLogPrintf(kGfxLogError, "oxGfxHierarchy::Load() - Hierarchy %llX: NodeCount %u is above %u",
                       static_cast<unsigned long long>(Name().value), count, kMaxNodes);
        return kGfxFailed;
    }
    const int32_t rootAt = node.FindChild("Root");
    // The matrix arrays are sized by NodeCount: a count above the node records the tree holds would take
    // memory for nodes that do not exist, so it is cut to them.
    const uint32_t records = rootAt < 0 ? 0 : CountNodeRecords(node.GetChild(rootAt), count);
    if (records < count) {
        oxGfxLogPrintf(kGfxLogWarning,
                       "oxGfxHierarchy::Load() - Hierarchy %llX: NodeCount %u, but the tree holds %u nodes",
                       static_cast<unsigned long long>(Name().value), count, records);
        count = records;
    }
    nodeBounds_.clear();
    for (uint32_t s = 0; s < 2; ++s)
        if (!SizeSet(s, count)) return kGfxOutOfMemory;
    // Needed for CommitNodeSlots further down, which only works on an unsynced hierarchy.
    synced = 0;
    queued = 0;
    const int32_t rootIndex = node.FindChild("Root");
    if (rootIndex < 0) return kGfxFailed;
    struct Pending {
        oxXMBNode record;
        oxGfxNode* parent;
    };
    oxGfxAlignedVector<Pending> stack;
    stack.PushBack({node.GetChild(rootIndex), nullptr});
    uint32_t counter = 0;
    bool refused = false;
    // Makes the node of a record, hangs it below its parent, numbers it and reads its record.
    auto make = [&](const oxXMBNode& r, oxGfxNode* p) -> oxGfxNode* {
        // A record without a type code is taken as a plain node; a resource of any other type
        // stops the load.
        const uint32_t type = r.GetChildByName("FourCC").GetUInt32();
        const oxGfxHashcode name{r.GetChildByName("Name").GetUInt64()};
        auto* made = manager.CreateNamedResource(name, Context(), type ? type : oxGfxNode::kType);
        if (!made || made->Type() != oxGfxNode::kType) {
            refused = true;
            return nullptr;
        }
        auto* n = static_cast<oxGfxNode*>(made);
        n->SetStateBits(kGfxResourceLoaded);
        if (!p) {
            // The root's reference is held by the hierarchy; other nodes get theirs from
            // SetParent.
            n->AddRef();
            root_ = n;
        } else {
            n->SetParent(p);
        }
        // The arrays hold NodeCount slots: a tree with more nodes is refused rather than overrun.
        if (counter >= count) {
            refused = true;
            return n;
        }
        // The link comes after SetParent, which turns away numbered nodes, and before
        // LoadFromNode, which stores the matrix through it. A record without a matrix leaves its
        // slot as it was and does not stop the load.
        n->link[1] = {counter++, this};
        n->LoadFromNode(r, manager);
        return n;
    };
    // Follows the numbering scheme of AssignNodeSlots: a node, its leaf children at once, then the
    // branches. Records that loop back on themselves end here as well, because the counter reaches
    // count.
    while (stack.Count() != 0 && !refused) {
        Pending top = stack[stack.Count() - 1];
        stack.Resize(stack.Count() - 1);
        oxGfxNode* n = make(top.record, top.parent);
        if (!n) break;
        const oxXMBNode list = top.record.GetChildByName("Childreen");
        for (int32_t i = 0, k = NodeChildCount(list); i < k && !refused; ++i) {
            const oxXMBNode child = list.GetArrayItem(i).GetChildByName("Node");
            if (NodeChildCount(child.GetChildByName("Childreen")) > 0)
                stack.PushBack({child, n});
            else
                make(child, n);
        }
    }
    if (refused) {
        oxGfxLogPrintf(kGfxLogError,
                       "oxGfxHierarchy::Load() - Hierarchy %llX holds more nodes than its NodeCount %u, or a "
                       "node could not be made",
                       static_cast<unsigned long long>(Name().value), declared);
        return kGfxFailed;
    }
    // Set before the calls below because CommitNodeSlots fails on a hierarchy that is not loaded.
    SetStateBits(kGfxResourceLoaded);
    if (root_) {
        // The order is fixed: the game's worlds first, then the render links while still unsynced,
        // then the sync that copies the locals and marks set 0 dirty. The last update needs both
        // the links and the locals of set 0.
        UpdateWorldMatrices(1, root_);
        CommitNodeSlots();
        SyncRenderSet();
        UpdateWorldMatrices(0, root_);
    }
    return kGfxOk;
}

oxGfxTypeInstance* oxGfxHierarchy::Export() const {
    if (!root_) return nullptr;
    oxGfxTypeInstance* rootRecord = ExportNodeTree(*root_);
    if (!rootRecord) return nullptr;
    oxGfxTypeInstance* record = s_HierarchyRecordKind.CreateInstance();
    // Once the field accepts it, the root record belongs to the hierarchy's record and must not be
    // deleted separately.
    if (!record || !record->SetFieldInstance("Root", rootRecord)) {
        delete rootRecord;
        delete record;
        return nullptr;
    }
    record->SetUInt32("FourCC", Type());
    record->SetUInt64("Name", Name().value);
    // Counted from the tree, not taken from the array size, so it agrees with the node records
    // just written.
    record->SetUInt32("NodeCount", CountNodes(root_));
    return record;
}

oxGfxResourceDescription* oxGfxHierarchy::CreateDescription(oxGfxResourceManager&) {
    return Export();
}

float Mat44MaxAxisScale(const Mat44& m) {
    // The length of the longest of the first three rows: a matrix scaling by 2, 3 and 1 gives 3.
    // Squares are compared so that one root is enough.
    float best = 0.0f;
    for (uint32_t i = 0; i < 3; ++i) {
        const Vec4& r = m.r[i];
        const float sq = r.x * r.x + r.y * r.y + r.z * r.z + r.w * r.w;
        if (sq > best) best = sq;
    }
    return std::sqrt(best);
}

// ---- The manager ------------------------------------------------------------------------------------------

oxGfxHierarchyManager::oxGfxHierarchyManager() : oxGfxTaggedObject(kTag) {
    onePool_.SetCapacity(kHierarchyOneMatrixPool);
    twoPool_.SetCapacity(kHierarchyTwoMatrixPool);
    for (auto& bySet : stacks_)
        for (auto& stack : bySet)
            stack.Reserve(kHierarchyStackReserve);
    dirtyList_.Reserve(kHierarchyDirtyReserve);
    // A second manager does not replace the first, and its destructor leaves the global pointer
    // alone.
    if (!g_GfxHierarchyManager) g_GfxHierarchyManager = this;
}

oxGfxHierarchyManager::~oxGfxHierarchyManager() {
    if (g_GfxHierarchyManager == this) g_GfxHierarchyManager = nullptr;
}

oxGfxAlignedVector<oxGfxNode*>& oxGfxHierarchyManager::Stack(uint32_t set) {
    // Gives each of two thread slots its own stack per set, so walks of the same set on both sides
    // do not overwrite each other.
    const uint32_t slot = oxGfxGenericSpecManager::ThreadSlot() ? 1 : 0;
    return stacks_[set & 1][slot];
}

Mat44* oxGfxHierarchyManager::AllocMatrices(uint32_t n) {
    // Zero matrices still take a block of one, matching the single matrix SizeSet fills for an
    // empty set.
    if (n <= 1) {
        OneMatrix* block = onePool_.Allocate();
        return block ? block->m : nullptr;
    }
    if (n == 2) {
        TwoMatrices* block = twoPool_.Allocate();
        return block ? block->m : nullptr;
    }
    return static_cast<Mat44*>(oxGfxAllocator::Alloc(sizeof(Mat44) * n));
}

void oxGfxHierarchyManager::FreeMatrices(Mat44* block, uint32_t n) {
    // n must be the count the block was allocated with, since it alone selects the pool. The casts
    // rely on the matrices standing at the very start of a pool block.
    if (!block) return;
    if (n <= 1)
        onePool_.Release(reinterpret_cast<OneMatrix*>(block));
    else if (n == 2)
        twoPool_.Release(reinterpret_cast<TwoMatrices*>(block));
    else
        oxGfxAllocator::Free(block);
}

void oxGfxHierarchyManager::Queue(oxGfxHierarchy* h) {
    // Does not look for duplicates; QueueForSync prevents them with the queued flag.
    dirtyList_.PushBack(h);
}

void oxGfxHierarchyManager::Unqueue(oxGfxHierarchy* h) {
    // The index stays put after an erase, because another entry now occupies that position.
    for (uint32_t i = 0; i < dirtyList_.Count();)
        if (dirtyList_[i] == h)
            dirtyList_.EraseAt(i);
        else
            ++i;
}

void oxGfxHierarchyManager::UpdateQueued() {
    // Computes the game's worlds and keeps the list. Run ahead of SyncQueued, it lets finished
    // matrices with clear dirty bits go over; the other way round the list is already empty.
    for (oxGfxHierarchy* h : dirtyList_)
        if (h->IsLoaded() && h->Root()) h->UpdateWorldMatrices(1, h->Root());
}

void oxGfxHierarchyManager::SyncQueued() {
    for (oxGfxHierarchy* h : dirtyList_) {
        h->SyncRenderSet();
        // Lets the next change queue the hierarchy again; left set, QueueForSync would ignore it
        // from then on.
        h->queued = 0;
    }
    dirtyList_.Clear();
}

bool oxGfxHierarchy::AddNodeBounds(uint32_t slot, const Vec4& sphere) {
    const uint32_t n = dirty[1].Count();
    // Written as a negated comparison so that a NaN radius is refused along with negative ones.
    if (slot >= n || !(sphere.w >= 0.0f)) return false;
    // The array is made on first use, with radius -1 marking slots that have no bounds yet.
    if (nodeBounds_.size() != n) nodeBounds_.assign(n, Vec4{0, 0, 0, -1});
    Vec4& held = nodeBounds_[slot];
    if (held.w < 0.0f) {
        held = sphere;
        return true;
    }
    // The smallest sphere holding both.
    const float dx = sphere.x - held.x, dy = sphere.y - held.y, dz = sphere.z - held.z;
    const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
    // The two containment tests also cover coinciding centres, where d is 0: one sphere then holds
    // the other, and the division by d below is not reached.
    if (d + sphere.w <= held.w) return true;
    if (d + held.w <= sphere.w) {
        held = sphere;
        return true;
    }
    // For a held sphere at x 0 and a new one at x 4, both of radius 1, d is 4, the radius becomes
    // 3 and t 0.5. The centre moves to x 2 and the result spans -1 to 5.
    const float radius = (d + held.w + sphere.w) * 0.5f;
    const float t = (radius - held.w) / d;
    held = {held.x + dx * t, held.y + dy * t, held.z + dz * t, radius};
    return true;
}

Vec4 oxGfxHierarchy::NodeBounds(uint32_t slot) const {
    // A negative radius tells the caller that nothing was recorded for the slot.
    return slot < nodeBounds_.size() ? nodeBounds_[slot] : Vec4{0, 0, 0, -1};
}
