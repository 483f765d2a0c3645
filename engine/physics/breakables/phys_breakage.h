// The tools the breakage of bodies rebuilds its pieces with, all sized once at library start so that a
// break allocates nothing: lists of child shapes handed out from pools of reusable lists, the child,
// fragment and piece records of the bodies being rebuilt, and the pair table that limits how often two
// bodies are paired. A full pool refuses (null or false) and logs.
#pragma once

#include <cstdint>
#include <vector>

#include "compat/physics/kit.h"
#include "engine/platform/contract.h"
#include "engine/platform/math/mathlib.h"

// Hands out list shapes over a shared child table; Reset takes every handed-out list back (their children
// released) for the next breakage pass.
class oxPhysInPlaceListShapesProvider {
  public:
    virtual ~oxPhysInPlaceListShapesProvider();
    // Makes the child table and the pool of lists; false when either capacity is not positive.
    virtual bool Init(int childCapacity, int shapeCapacity) = 0;
    virtual void Reset();
    int GetChildCount() const { return childCount_; }
    int GetShapesUsed() const { return shapesUsed_; }

  protected:
    // The next pool list with the children [first, first + count) of the table; null (logged) when the
    // pool is used up or the range is not in the table.
    kit::Shape* NextList(int first, int count);

    std::vector<kit::Shape*> children_;
    std::vector<uint32_t> filters_;
    int childCapacity_ = 0;
    int childCount_ = 0;
    std::vector<kit::Shape*> pool_;
    int shapesUsed_ = 0;
};

class oxPhysInPlaceListShapesProviderConvex final : public oxPhysInPlaceListShapesProvider {
  public:
    bool Init(int childCapacity, int shapeCapacity) override;
    // False (logged) when the table is full.
    bool AddChild(kit::Shape* shape);
    // A convex list of the children with the convex radius.
    kit::Shape* CreateShape(int first, int count, float radius);
};

class oxPhysInPlaceListShapesProviderConcave final : public oxPhysInPlaceListShapesProvider {
  public:
    ~oxPhysInPlaceListShapesProviderConcave() override;
    bool Init(int childCapacity, int shapeCapacity) override {
        return Init(childCapacity, shapeCapacity, false);
    }
    // With `trees`, lists of more than 4 children are handed out inside a bounding-volume tree.
    bool Init(int childCapacity, int shapeCapacity, bool trees);
    bool AddChild(kit::Shape* shape, uint32_t filterInfo);
    kit::Shape* CreateShape(int first, int count);

  private:
    std::vector<kit::Shape*> trees_;  // one per pool list, made on first use
};

// A child record of the fragments' lists: the shape (referenced while the record is used) and its filter.
struct oxPhysBreakChild {
    kit::Shape* shape = nullptr;
    uint32_t filterInfo = 0;
    uint32_t words[2] = {};
};

// One body to be built from pieces.
struct oxPhysBreakFragment {
    Mat44 transform = kMat44Identity;
    Vec4 vectors[2] = {};
    Vec4 weightedCentre{0, 0, 0, 0};
    float mass = 0;
    int32_t firstPiece = 0;
    int32_t lastPiece = -1;
    float extent = 0;
    uint32_t mode = 0;  // 0, 1 or 2
    uint32_t level = 0;
    uint64_t user = 0;
};

// One shape of a fragment.
struct oxPhysBreakPiece {
    static constexpr uint32_t kList = 0x1;
    static constexpr uint32_t kHasShape = 0x2;
    static constexpr uint32_t kOwnTransform = 0x4;
    uint32_t flags = 0;
    kit::Shape* shape = nullptr;
    uint64_t key = 0;
    float mass = 0;
    Vec4 centre{0, 0, 0, 1};
    Mat44 transform = kMat44Identity;  // with kOwnTransform
};

class oxPhysBreakagePools {
  public:
    // Makes each table that is not there yet; false when a capacity is 0.
    bool Create(uint32_t childCapacity, uint32_t fragmentCapacity, uint32_t pieceCapacity);
    void Free();
    bool IsCreated() const { return childCapacity_ != 0; }
    // Empties the tables (the child records give up their shapes) and the pair table.
    void Reset();

    oxPhysBreakFragment* AddFragment(const Mat44& transform, const Vec4& a, const Vec4& b, uint64_t extra);
    oxPhysBreakPiece* AddPiece(oxPhysBreakFragment& fragment, kit::Shape* shape, uint64_t key, bool list,
                               uint32_t mode, uint32_t level, const Mat44* transform = nullptr);
    // One piece: its centre; more: the mass-weighted mean of their centres (each through the piece's own
    // transform when it has one).
    Vec4 FragmentCentre(const oxPhysBreakFragment& fragment) const;

    // The body's shape as child records (transform-wrapped; a list's children one each), appended to the
    // child table; its motion class (1 fixed, 2 keyframed, 0 otherwise) and level. False for shapes that
    // are neither convex nor a list, or when the table is full.
    bool DescribeBody(const kit::Body& body, int& firstChild, int& childCount, uint32_t& motionClass,
                      uint32_t& level);

    // The same two bodies (in either order) are paired at most twice: true while allowed.
    bool RequestPair(const void* a, const void* b);

    uint32_t FragmentCount() const { return fragmentCount_; }
    uint32_t PieceCount() const { return pieceCount_; }
    uint32_t ChildCount() const { return childCount_; }
    const oxPhysBreakChild& Child(uint32_t i) const {
        ZORVA_ASSERT(i < children_.size(), "Child(i %u) of %zu", unsigned(i), size_t(children_.size()));
        return children_[i];
    }
    const oxPhysBreakPiece& Piece(uint32_t i) const {
        ZORVA_ASSERT(i < pieces_.size(), "Piece(i %u) of %zu", unsigned(i), size_t(pieces_.size()));
        return pieces_[i];
    }

  private:
    bool AddChild(kit::Shape* wrapped, uint32_t filterInfo);

    struct Pair {
        const void* a;
        const void* b;
        uint32_t count;
    };
    std::vector<oxPhysBreakChild> children_;
    std::vector<oxPhysBreakFragment> fragments_;
    std::vector<oxPhysBreakPiece> pieces_;
    std::vector<Pair> pairs_;
    uint32_t childCapacity_ = 0, fragmentCapacity_ = 0, pieceCapacity_ = 0;
    uint32_t childCount_ = 0, fragmentCount_ = 0, pieceCount_ = 0;
};
