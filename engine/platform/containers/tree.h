// Ordered maps and sets: red-black trees whose nodes come from a safe pool.
//
// Every empty link of every tree of one instantiation points at that instantiation's sentinel, which is
// also the end position and the parent of the root. The sentinel is never written, so trees that share it
// may be changed on different threads at the same time (each tree itself is not synchronised).
#pragma once

#include <cstdint>
#include <functional>
#include <utility>

#include "engine/platform/sync/lfpool.h"

struct oxTreeNoValue {};

// The integer argument distinguishes instantiations that share key and value types; nothing reads it.
template <class K, class V, class Less = std::less<K>, int kVariant = 0>
struct oxMapTraits {
    using Key = K;
    using Value = V;
    using Compare = Less;
};

template <class K, class Less = std::less<K>, int kVariant = 0>
struct oxSetTraits {
    using Key = K;
    using Value = oxTreeNoValue;
    using Compare = Less;
};

// The node pool of a node type shared through the library's pool registry (defined in poolregistry.h);
// null while there is no registry.
template <class NodeT>
oxGfxPCLFPool<NodeT>* oxGfxAcquireSharedPool();
template <class NodeT>
void oxGfxReleaseSharedPool();

template <class Traits>
class oxTree {
  public:
    using Key = typename Traits::Key;
    using Value = typename Traits::Value;

    struct Node {
        Key key;
        [[no_unique_address]] Value value;
        Node* right;
        Node* left;
        uintptr_t parentAndColour;  // the parent's address, bit 0 set when the node is red
    };
    using Pool = oxGfxPCLFPool<Node>;

    // Nodes from the registry's pool of this node type, shared by every tree of the instantiation.
    oxTree() : pool_(oxGfxAcquireSharedPool<Node>()), sharedPool_(pool_ != nullptr) {}
    // Nodes from a pool the caller keeps alive for the tree's lifetime.
    explicit oxTree(Pool* pool) : pool_(pool) {}
    ~oxTree() {
        Clear();
        if (sharedPool_) oxGfxReleaseSharedPool<Node>();
    }
    oxTree(const oxTree&) = delete;
    oxTree& operator=(const oxTree&) = delete;

    static Node* End() { return &s_sentinel; }
    Node* Begin() const { return root_ == End() ? End() : Leftmost(root_); }
    uint32_t Count() const { return count_; }

    // The node holding key, or End().
    Node* Find(const Key& key) const {
        Node* candidate = End();
        for (Node* x = root_; x != End();) {
            if (Less(x->key, key)) {
                x = x->right;
            } else {
                candidate = x;
                x = x->left;
            }
        }
        return candidate != End() && !Less(key, candidate->key) ? candidate : End();
    }

    // (new node, true), or (the node already holding key, false), or (End(), false) when the pool
    // cannot supply a node.
    std::pair<Node*, bool> InsertUnique(const Key& key, Value value = Value()) {
        Node* parent = End();
        bool left = true;
        for (Node* x = root_; x != End(); x = left ? x->left : x->right) {
            parent = x;
            left = Less(key, x->key);
        }
        if (left) {
            if (parent != End() && parent != Begin()) {
                Node* previous = Prev(parent);
                if (!Less(previous->key, key)) return {previous, false};
            }
        } else if (!Less(parent->key, key)) {
            return {parent, false};
        }
        Node* node = pool_ ? pool_->Allocate() : nullptr;
        if (!node) return {End(), false};
        node->key = key;
        node->value = std::move(value);
        node->left = node->right = End();
        node->parentAndColour = reinterpret_cast<uintptr_t>(parent) | 1;
        if (parent == End())
            root_ = node;
        else if (left)
            parent->left = node;
        else
            parent->right = node;
        FixAfterInsert(node);
        ++count_;
        return {node, true};
    }

    // The first node whose key is not less than key, or End().
    Node* LowerBound(const Key& key) const {
        Node* candidate = End();
        for (Node* x = root_; x != End();) {
            if (Less(x->key, key)) {
                x = x->right;
            } else {
                candidate = x;
                x = x->left;
            }
        }
        return candidate;
    }

    // The value of key, inserted with its default when absent; null when no node can be had.
    Value* FindOrInsert(const Key& key) {
        Node* node = Find(key);
        if (node == End()) node = InsertUnique(key).first;
        return node == End() ? nullptr : &node->value;
    }

    // Removes z's entry. A node with two children stays in the tree and takes over its successor's key
    // and value (the successor's node is released), so pointers to the successor's value go stale.
    void Erase(Node* z) {
        if (z == End()) return;
        Node* y = z->left == End() || z->right == End() ? z : Leftmost(z->right);
        Node* x = y->left != End() ? y->left : y->right;
        Node* xParent = Parent(y);
        if (x != End()) SetParent(x, xParent);
        if (xParent == End())
            root_ = x;
        else if (y == xParent->left)
            xParent->left = x;
        else
            xParent->right = x;
        if (y != z) {
            z->key = std::move(y->key);
            z->value = std::move(y->value);
        }
        if (!IsRed(y)) FixAfterErase(x, xParent);
        pool_->Release(y);
        --count_;
    }

    void Clear() {
        ReleaseSubtree(root_);
        root_ = End();
        count_ = 0;
    }

    // Makes this tree a deep copy of source: same shape and colours, values copied. False when the pool
    // runs out; the tree is then empty.
    bool CopyFrom(const oxTree& source) {
        Clear();
        bool ok = true;
        root_ = CopySubtree(source.root_, End(), ok);
        if (!ok) {
            Clear();
            return false;
        }
        count_ = source.count_;
        return true;
    }

    // A copy of the subtree under n hung below parent, with nodes from this tree's pool; End() copies to
    // End(). ok turns false when a node cannot be had (the nodes copied so far stay linked).
    Node* CopySubtree(const Node* n, Node* parent, bool& ok) {
        if (n == End()) return End();
        Node* copy = pool_ ? pool_->Allocate() : nullptr;
        if (!copy) {
            ok = false;
            return End();
        }
        copy->key = n->key;
        copy->value = n->value;
        copy->parentAndColour = reinterpret_cast<uintptr_t>(parent) | (n->parentAndColour & 1);
        copy->left = copy->right = End();
        copy->left = CopySubtree(n->left, copy, ok);
        if (ok) copy->right = CopySubtree(n->right, copy, ok);
        return copy;
    }

    // The next node in key order; End() after the last.
    static Node* Next(Node* n) {
        if (n == End()) return n;
        if (n->right != End()) return Leftmost(n->right);
        Node* p = Parent(n);
        while (p != End() && n == p->right) {
            n = p;
            p = Parent(p);
        }
        return p;
    }

    // The previous node in key order; End() before the first. Null and End() stay as they are.
    static Node* Prev(Node* n) {
        if (!n || n == End()) return n;
        if (n->left != End()) return Rightmost(n->left);
        Node* p = Parent(n);
        while (p != End() && n == p->left) {
            n = p;
            p = Parent(p);
        }
        return p;
    }

  private:
    static bool Less(const Key& a, const Key& b) { return typename Traits::Compare{}(a, b); }
    static Node* Parent(const Node* n) { return reinterpret_cast<Node*>(n->parentAndColour & ~uintptr_t{1}); }
    static void SetParent(Node* n, Node* p) {
        n->parentAndColour = reinterpret_cast<uintptr_t>(p) | (n->parentAndColour & 1);
    }
    static bool IsRed(const Node* n) { return n->parentAndColour & 1; }
    static void SetRed(Node* n) { n->parentAndColour |= 1; }
    static void SetBlack(Node* n) { n->parentAndColour &= ~uintptr_t{1}; }
    static void SetColour(Node* n, bool red) { red ? SetRed(n) : SetBlack(n); }
    static Node* Leftmost(Node* n) {
        while (n->left != End())
            n = n->left;
        return n;
    }
    static Node* Rightmost(Node* n) {
        while (n->right != End())
            n = n->right;
        return n;
    }

    // Puts y (a child of x) in x's place; colours stay with their nodes.
    void Replace(Node* x, Node* y) {
        Node* p = Parent(x);
        SetParent(y, p);
        if (p == End())
            root_ = y;
        else if (x == p->left)
            p->left = y;
        else
            p->right = y;
        SetParent(x, y);
    }
    void RotateLeft(Node* x) {
        Node* y = x->right;
        x->right = y->left;
        if (y->left != End()) SetParent(y->left, x);
        Replace(x, y);
        y->left = x;
    }
    void RotateRight(Node* x) {
        Node* y = x->left;
        x->left = y->right;
        if (y->right != End()) SetParent(y->right, x);
        Replace(x, y);
        y->right = x;
    }

    void FixAfterInsert(Node* z) {
        while (IsRed(Parent(z))) {  // the root's parent is the black sentinel
            Node* p = Parent(z);
            Node* g = Parent(p);
            bool parentIsLeft = p == g->left;
            Node* uncle = parentIsLeft ? g->right : g->left;
            if (IsRed(uncle)) {
                SetBlack(p);
                SetBlack(uncle);
                SetRed(g);
                z = g;
                continue;
            }
            if (z == (parentIsLeft ? p->right : p->left)) {
                z = p;
                parentIsLeft ? RotateLeft(z) : RotateRight(z);
                p = Parent(z);
            }
            SetBlack(p);
            SetRed(g);
            parentIsLeft ? RotateRight(g) : RotateLeft(g);
        }
        SetBlack(root_);
    }

    // x took the place of a removed black node; xParent is x's parent (x may be the sentinel, whose
    // parent link is never written).
    void FixAfterErase(Node* x, Node* xParent) {
        while (x != root_ && !IsRed(x)) {
            bool isLeft = x == xParent->left;
            Node* w = isLeft ? xParent->right : xParent->left;
            if (IsRed(w)) {
                SetBlack(w);
                SetRed(xParent);
                isLeft ? RotateLeft(xParent) : RotateRight(xParent);
                w = isLeft ? xParent->right : xParent->left;
            }
            Node* nearChild = isLeft ? w->left : w->right;
            Node* farChild = isLeft ? w->right : w->left;
            if (!IsRed(nearChild) && !IsRed(farChild)) {
                SetRed(w);
                x = xParent;
                xParent = Parent(xParent);
                continue;
            }
            if (!IsRed(farChild)) {
                SetBlack(nearChild);
                SetRed(w);
                isLeft ? RotateRight(w) : RotateLeft(w);
                w = isLeft ? xParent->right : xParent->left;
                farChild = isLeft ? w->right : w->left;
            }
            SetColour(w, IsRed(xParent));
            SetBlack(xParent);
            SetBlack(farChild);
            isLeft ? RotateLeft(xParent) : RotateRight(xParent);
            x = root_;
        }
        if (x != End()) SetBlack(x);
    }

    void ReleaseSubtree(Node* n) {
        if (n == End()) return;
        ReleaseSubtree(n->left);
        ReleaseSubtree(n->right);
        pool_->Release(n);
    }

    static Node s_sentinel;

    Node* root_ = End();
    uint32_t count_ = 0;
    Pool* pool_;
    bool sharedPool_ = false;
};

template <class Traits>
constinit
    typename oxTree<Traits>::Node oxTree<Traits>::s_sentinel{Key{}, Value{}, &s_sentinel, &s_sentinel, 0};

#include "engine/platform/containers/poolregistry.h"  // the shared node pools used by the default constructor
