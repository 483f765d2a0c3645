// A quadtree over the horizontal plane (x and z) that sorts objects by their bounding boxes. An object that
// straddles cell borders is entered in every cell it overlaps; each node keeps the vertical range of what
// it holds so that a visitor can cull in three dimensions and choose which cells to walk.
#pragma once

#include <cstdint>

#include "engine/platform/math/geometry.h"
#include "engine/platform/math/mathlib.h"

// What the tree sorts. The tree marks an object reported (kQuadTreeReported in flags) after a visitor has
// seen it in a query; the visitor uses the mark to report each object once.
class CQuadTreeObject {
  public:
    static constexpr uint32_t kQuadTreeReported = 2;

    virtual ~CQuadTreeObject() = default;
    virtual void GetBounds(Vec4& min, Vec4& max) const = 0;

    uint32_t flags = 0;
};

// One entry of an object in one cell.
struct CQuadTreeItem {
    CQuadTreeItem* next;
    CQuadTreeObject* object;
};

class CQuadTreeNode {
  public:
    CQuadTreeNode() = default;
    CQuadTreeNode(const CQuadTreeNode&) = delete;
    CQuadTreeNode& operator=(const CQuadTreeNode&) = delete;
    virtual ~CQuadTreeNode() = default;

    // Appends a null-terminated item list at the end of this node's list.
    void AppendItems(CQuadTreeItem* first);

    CQuadTreeItem* head = nullptr;
    CQuadTreeItem** tail = &head;  // the last item's next field
    int32_t itemCount = 0;
    // Quadrants (-x, +z), (+x, +z), (-x, -z), (+x, -z); null when absent.
    CQuadTreeNode* children[4] = {};
    float minY = 0.0f;
    float maxY = 1.0f;
};

// Nodes and items from the global allocator, counted against limits that bound the tree.
class CQuadTreeAllocator {
  public:
    virtual ~CQuadTreeAllocator() = default;
    virtual CQuadTreeNode* AllocNode();
    virtual void FreeNode(CQuadTreeNode* node);
    virtual CQuadTreeItem* AllocItem();
    virtual void FreeItem(CQuadTreeItem* item);

    uint32_t nodeCount = 0;
    uint32_t itemCount = 0;
    uint32_t nodeLimit = 10000;
    uint32_t itemLimit = 10000;
};

class CQuadTreeVisitor {
  public:
    virtual ~CQuadTreeVisitor() = default;
    // Bit i set: enter child i.
    virtual uint32_t SelectChildren(const CQuadTreeNode& node, const Aabb& box) = 0;
    // The objects of a node, from its first item.
    virtual void VisitItems(const CQuadTreeItem* first) = 0;
    // A node that holds no items (it may still have children).
    virtual void VisitEmptyNode(const CQuadTreeNode& node, const Aabb& box) = 0;
};

class CQuadTree {
  public:
    CQuadTree() = default;
    CQuadTree(const CQuadTree&) = delete;
    CQuadTree& operator=(const CQuadTree&) = delete;
    virtual ~CQuadTree();

    // False without a root; otherwise clears the marks and walks from the query box.
    virtual bool Query(CQuadTreeVisitor& visitor);
    virtual void QueryNode(CQuadTreeNode* node, const Aabb& box, CQuadTreeVisitor& visitor, uint32_t depth);

    // Stores the root box and the allocator (null selects the embedded one). The owner allocates the root
    // and builds it from its object list.
    bool Init(const Vec4& rootMin, const Vec4& rootMax, CQuadTreeAllocator* nodeAllocator);
    // Sorts a list of count items (the allocator's) into node and below.
    void Build(CQuadTreeNode* node, const Aabb& box, CQuadTreeItem* items, int32_t count, uint32_t depth);
    // Frees a node, its children and their items.
    void Destroy(CQuadTreeNode* node);
    static void ClearMarks(CQuadTreeNode* node);
    // The four quadrant boxes of box (transformed first at depth 0).
    void ChildBoxes(Aabb out[4], const Aabb& box, uint32_t depth) const;

    Aabb rootBox = {};
    Aabb queryBox = {{0, 0, 0, 1}, {0, 0, 0, 1}};
    uint32_t minDepth = 3;        // the leaf-count rule applies from here
    uint32_t maxDepth = 5;        // deeper nodes are leaves
    uint32_t maxLeafObjects = 1;  // a node at minDepth or deeper with this many or fewer is a leaf
    Mat44 transform = kMat44Identity;
    CQuadTreeAllocator* allocator = &ownAllocator;
    CQuadTreeAllocator ownAllocator;
    CQuadTreeNode* root = nullptr;
};
