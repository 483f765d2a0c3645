/*
 * Sorts objects into quadrants of x and z and walks the result for a visitor. Build either leaves
 * its items on the node or deals them out to four child boxes and recurses, and height ranges come
 * back up as the recursion returns. Nodes store no x or z extent: QueryNode derives the boxes
 * again through ChildBoxes, so transform and the starting box must match those of the build.
 */
#include "engine/platform/math/quadtree.h"

#include <cfloat>
#include <new>

#include "engine/platform/memory/memalloc.h"

namespace {

Vec4 TransformCorner(const Vec4& v, const Mat44& m) {
    return Vec4MulMat44({v.x, v.y, v.z, 1.0f}, m);
}

// Borders count as overlap, so boxes that only touch pass. Height is tested as well: an object
// wholly above or below the box lands in no quadrant.
bool Overlaps(const Aabb& a, const Aabb& b) {
    return a.min.x <= b.max.x && b.min.x <= a.max.x && a.min.y <= b.max.y && b.min.y <= a.max.y &&
           a.min.z <= b.max.z && b.min.z <= a.max.z;
}

// Items gathered for one quadrant while a node is split.
struct ChildList {
    CQuadTreeItem* head = nullptr;
    // Points into this very object while the list is empty, so a ChildList must not be copied.
    CQuadTreeItem** tail = &head;
    int32_t count = 0;
    float minY = FLT_MAX;
    float maxY = -FLT_MAX;

    void Add(CQuadTreeItem* item, float low, float high) {
        item->next = nullptr;
        *tail = item;
        tail = &item->next;
        ++count;
        if (low < minY) minY = low;
        if (high > maxY) maxY = high;
    }
};

}  // namespace

void CQuadTreeNode::AppendItems(CQuadTreeItem* first) {
    *tail = first;
    for (CQuadTreeItem* item = first; item; item = item->next) {
        tail = &item->next;
        ++itemCount;
    }
}

CQuadTreeNode* CQuadTreeAllocator::AllocNode() {
    void* memory = MemAlloc(sizeof(CQuadTreeNode));
    if (!memory) return nullptr;
    ++nodeCount;
    return new (memory) CQuadTreeNode();
}

void CQuadTreeAllocator::FreeNode(CQuadTreeNode* node) {
    if (!node) return;
    // The node was constructed in raw memory with placement new, so its destructor is run by hand
    // before the memory goes.
    node->~CQuadTreeNode();
    MemFree(node);
    --nodeCount;
}

CQuadTreeItem* CQuadTreeAllocator::AllocItem() {
    void* memory = MemAlloc(sizeof(CQuadTreeItem));
    if (!memory) return nullptr;
    ++itemCount;
    return new (memory) CQuadTreeItem{nullptr, nullptr};
}

void CQuadTreeAllocator::FreeItem(CQuadTreeItem* item) {
    if (!item) return;
    MemFree(item);
    --itemCount;
}

CQuadTree::~CQuadTree() {
    Destroy(root);
}

// Leaves root alone. A tree built earlier has to be destroyed first, since Destroy frees through
// whichever allocator is set at that time.
bool CQuadTree::Init(const Vec4& rootMin, const Vec4& rootMax, CQuadTreeAllocator* nodeAllocator) {
    rootBox = {rootMin, rootMax};
    allocator = nodeAllocator ? nodeAllocator : &ownAllocator;
    return true;
}

// The transform applies at depth 0 only, because deeper boxes derive from one already transformed.
// Each quadrant's centre lies a quarter of the extent from the middle: for x from 0 to 8, dx is 2
// and cx is 4, giving 0 to 4 and 4 to 8. Quadrants inherit the full height.
void CQuadTree::ChildBoxes(Aabb out[4], const Aabb& box, uint32_t depth) const {
    Aabb b = box;
    if (depth == 0) b = {TransformCorner(box.min, transform), TransformCorner(box.max, transform)};
    float dx = (b.max.x - b.min.x) * 0.25f;
    float dz = (b.max.z - b.min.z) * 0.25f;
    float cx = (b.min.x + b.max.x) * 0.5f;
    float cz = (b.min.z + b.max.z) * 0.5f;
    const float offsets[4][2] = {{-dx, dz}, {dx, dz}, {-dx, -dz}, {dx, -dz}};
    for (int i = 0; i < 4; ++i) {
        float x = cx + offsets[i][0];
        float z = cz + offsets[i][1];
        out[i].min = {x - dx, b.min.y, z - dz, b.min.w};
        out[i].max = {x + dx, b.max.y, z + dz, b.max.w};
    }
}

void CQuadTree::Build(CQuadTreeNode* node, const Aabb& box, CQuadTreeItem* items, int32_t count,
                      uint32_t depth) {
    if (!node || !items || count <= 0) return;
    // With the default settings a single object is still split at depth 2, is a leaf at depth 3,
    // and at depth 6 every node is a leaf. An item may fall into all four quadrants and then needs
    // three copies, so 100 items with 9800 already counted (9800 + 300 > 10000) stay here.
    if (depth > maxDepth || (depth >= minDepth && uint32_t(count) <= maxLeafObjects) ||
        allocator->nodeCount + 4 > allocator->nodeLimit ||
        uint64_t(allocator->itemCount) + 3 * uint64_t(count) > allocator->itemLimit) {
        node->AppendItems(items);
        return;
    }

    Aabb childBoxes[4];
    ChildBoxes(childBoxes, box, depth);
    ChildList lists[4];
    for (CQuadTreeItem* item = items; item;) {
        CQuadTreeItem* next = item->next;
        Vec4 lo, hi;
        item->object->GetBounds(lo, hi);
        lo = TransformCorner(lo, transform);
        hi = TransformCorner(hi, transform);
        // Shrunk a little about its centre, so that an object merely touching a border stays on its side.
        Vec4 centre = Vec4Scale(Vec4Add(lo, hi), 0.5f);
        // An extent of 0 to 4 becomes 0.002 to 3.998 and no longer meets a cell that starts at 4.
        Aabb bounds = {Vec4Add(centre, Vec4Scale(Vec4Sub(lo, centre), 0.999f)),
                       Vec4Add(centre, Vec4Scale(Vec4Sub(hi, centre), 0.999f))};
        CQuadTreeItem* entry = item;  // the first cell takes the item itself, further cells a copy
        for (int i = 0; i < 4; ++i) {
            if (!Overlaps(bounds, childBoxes[i])) continue;
            if (!entry) {
                entry = allocator->AllocItem();
                if (!entry) continue;
                entry->object = item->object;
            }
            lists[i].Add(entry, bounds.min.y, bounds.max.y);
            entry = nullptr;
        }
        if (entry) allocator->FreeItem(entry);  // in no cell: nothing else would free it
        item = next;
    }

    bool anyChild = false;
    float minY = FLT_MAX, maxY = -FLT_MAX;
    for (int i = 0; i < 4; ++i) {
        ChildList& list = lists[i];
        if (list.count == 0) continue;
        CQuadTreeNode* child = allocator->AllocNode();
        if (!child) {
            for (CQuadTreeItem* item = list.head; item;) {
                CQuadTreeItem* next = item->next;
                allocator->FreeItem(item);
                item = next;
            }
            continue;
        }
        child->minY = list.minY;
        child->maxY = list.maxY;
        node->children[i] = child;
        Build(child, childBoxes[i], list.head, list.count, depth + 1);
        // Read after the recursion, which may have set the child's range again from its own
        // children.
        if (child->minY < minY) minY = child->minY;
        if (child->maxY > maxY) maxY = child->maxY;
        anyChild = true;
    }
    if (anyChild) {
        node->minY = minY;
        node->maxY = maxY;
    }
}

void CQuadTree::Destroy(CQuadTreeNode* node) {
    if (!node) return;
    for (CQuadTreeNode*& child : node->children) {
        Destroy(child);
        child = nullptr;
    }
    for (CQuadTreeItem* item = node->head; item;) {
        CQuadTreeItem* next = item->next;
        allocator->FreeItem(item);
        item = next;
    }
    // Cleared so that a later Query returns false and the destructor finds nothing to free.
    if (node == root) root = nullptr;
    allocator->FreeNode(node);
}

void CQuadTree::ClearMarks(CQuadTreeNode* node) {
    if (!node) return;
    for (CQuadTreeItem* item = node->head; item; item = item->next)
        item->object->flags &= ~CQuadTreeObject::kQuadTreeReported;
    for (CQuadTreeNode* child : node->children)
        ClearMarks(child);
}

bool CQuadTree::Query(CQuadTreeVisitor& visitor) {
    if (!root) return false;
    ClearMarks(root);
    QueryNode(root, queryBox, visitor, 0);
    return true;
}

void CQuadTree::QueryNode(CQuadTreeNode* node, const Aabb& box, CQuadTreeVisitor& visitor, uint32_t depth) {
    uint32_t mask = visitor.SelectChildren(*node, box);
    if (mask != 0) {
        Aabb childBoxes[4];
        ChildBoxes(childBoxes, box, depth);
        for (int i = 0; i < 4; ++i) {
            CQuadTreeNode* child = node->children[i];
            if (!(mask & (1u << i)) || !child) continue;
            // ChildBoxes hands down the parent's height; the range stored by Build is that of the
            // child's own items.
            childBoxes[i].min.y = child->minY;
            childBoxes[i].max.y = child->maxY;
            QueryNode(child, childBoxes[i], visitor, depth + 1);
        }
    }
    if (!node->head) {
        visitor.VisitEmptyNode(*node, box);
        return;
    }
    // Marks are set after the visit, so during it a marked object is one already seen in an
    // earlier node.
    visitor.VisitItems(node->head);
    for (CQuadTreeItem* item = node->head; item; item = item->next)
        item->object->flags |= CQuadTreeObject::kQuadTreeReported;
}
