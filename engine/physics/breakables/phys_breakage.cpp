/*
 * Breakable objects get their collision shapes and bookkeeping from storage sized once by Init or
 * Create, which must come first. The providers gather child shapes in a table and turn ranges of
 * it into list shapes from a pool, until Reset frees the whole pool for reuse. The breakage pools
 * hold fragments, the run of pieces belonging to each, child records read from bodies, and a count
 * of requests per pair. A full table or pool is reported through g_oxPhys and answered with null
 * or false.
 */
#include "engine/physics/breakables/phys_breakage.h"

#include <cmath>

#include "engine/physics/oxphys.h"

namespace {

// Lists of more children than this go inside a bounding-volume tree (when the provider makes trees).
constexpr int kMaxPlainListChildren = 4;
constexpr float kIdentityTolerance = 0.00001f;

bool IsIdentity(const Mat44& m) {
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            if (std::fabs((&m.r[i].x)[j] - (&kMat44Identity.r[i].x)[j]) > kIdentityTolerance) return false;
    return true;
}

// Half the diagonal of the shape's box: the radius of a sphere about its origin that holds it.
float ShapeRadius(const kit::Shape& shape) {
    kit::Vector4 min, max;
    shape.GetAabb(kit::Transform{}, min, max);
    // The farther side counts on each axis, so a box off the origin is still covered: x from -1 to
    // 3, y from -4 to 4 and no depth in z give sqrt(9 + 16) = 5.
    const float x = std::fmax(std::fabs(min.x), std::fabs(max.x));
    const float y = std::fmax(std::fabs(min.y), std::fabs(max.y));
    const float z = std::fmax(std::fabs(min.z), std::fabs(max.z));
    return std::sqrt(x * x + y * y + z * z);
}

}  // namespace

// ---- Providers -------------------------------------------------------------------------------------------

oxPhysInPlaceListShapesProvider::~oxPhysInPlaceListShapesProvider() {
    for (kit::Shape* shape : pool_)
        if (shape) shape->RemoveReference();
}

void oxPhysInPlaceListShapesProvider::Reset() {
    // Only lists handed out since the last Reset are emptied, so this runs before shapesUsed_ is
    // zeroed. Shapes returned earlier will be refilled and must no longer be in use.
    for (int i = 0; i < shapesUsed_; ++i)
        kit::ReleaseListChildren(pool_[static_cast<size_t>(i)]);
    childCount_ = 0;
    shapesUsed_ = 0;
}

kit::Shape* oxPhysInPlaceListShapesProvider::NextList(int first, int count) {
    if (shapesUsed_ >= static_cast<int>(pool_.size())) {
        g_oxPhys.Error("Physics breakage: all %zu list shapes of the pool are in use\n", pool_.size());
        return nullptr;
    }
    // The subtraction avoids an overflow in first + count. With 10 children, first 8 and count 2
    // pass, as 8 > 8 is false; count 3 fails, as 8 > 7.
    if (first < 0 || count <= 0 || first > childCount_ - count) {
        g_oxPhys.Error("Physics breakage: a list of children %d to %d, but the table holds %d\n", first,
                       first + count - 1, childCount_);
        return nullptr;
    }
    kit::Shape* list = pool_[static_cast<size_t>(shapesUsed_)];
    const size_t at = static_cast<size_t>(first);
    if (!kit::SetListChildren(list, children_.data() + at, filters_.data() + at, count)) {
        g_oxPhys.Error("Physics breakage: children %d to %d cannot make a list\n", first, first + count - 1);
        return nullptr;
    }
    // The slot is used up only on success; after a failure the next call tries the same list
    // again. No reference is added for the caller.
    ++shapesUsed_;
    return list;
}

bool oxPhysInPlaceListShapesProviderConvex::Init(int childCapacity, int shapeCapacity) {
    if (childCapacity <= 0 || shapeCapacity <= 0 || !pool_.empty()) return false;
    childCapacity_ = childCapacity;
    children_.assign(static_cast<size_t>(childCapacity), nullptr);
    // This provider's AddChild writes no filter, so the value stays in force for all its children.
    filters_.assign(static_cast<size_t>(childCapacity), kit::kUseOwnerFilterInfo);
    for (int i = 0; i < shapeCapacity; ++i)
        pool_.push_back(kit::CreateEmptyList(kit::ShapeType::kConvexList, childCapacity));
    return true;
}

bool oxPhysInPlaceListShapesProviderConvex::AddChild(kit::Shape* shape) {
    if (childCount_ >= childCapacity_) {
        g_oxPhys.Error("Physics breakage: the convex child table is full (%d)\n", childCapacity_);
        return false;
    }
    // No reference is added, so the shape must stay alive at least until CreateShape has built a
    // list from it.
    children_[static_cast<size_t>(childCount_++)] = shape;
    return true;
}

kit::Shape* oxPhysInPlaceListShapesProviderConvex::CreateShape(int first, int count, float radius) {
    kit::Shape* list = NextList(first, count);
    if (list) kit::SetListConvexRadius(list, radius);
    return list;
}

// Runs before the base destructor, so the trees are let go before the lists they were made from.
oxPhysInPlaceListShapesProviderConcave::~oxPhysInPlaceListShapesProviderConcave() {
    for (kit::Shape* tree : trees_)
        if (tree) tree->RemoveReference();
}

bool oxPhysInPlaceListShapesProviderConcave::Init(int childCapacity, int shapeCapacity, bool trees) {
    if (childCapacity <= 0 || shapeCapacity <= 0 || !pool_.empty()) return false;
    childCapacity_ = childCapacity;
    children_.assign(static_cast<size_t>(childCapacity), nullptr);
    filters_.assign(static_cast<size_t>(childCapacity), 0);
    for (int i = 0; i < shapeCapacity; ++i)
        pool_.push_back(kit::CreateEmptyList(kit::ShapeType::kList, childCapacity));
    // One place per list shape, filled on demand; when trees_ is empty CreateShape returns plain
    // lists.
    if (trees) trees_.assign(static_cast<size_t>(shapeCapacity), nullptr);
    return true;
}

bool oxPhysInPlaceListShapesProviderConcave::AddChild(kit::Shape* shape, uint32_t filterInfo) {
    if (childCount_ >= childCapacity_) {
        g_oxPhys.Error("Physics breakage: the child table is full (%d)\n", childCapacity_);
        return false;
    }
    children_[static_cast<size_t>(childCount_)] = shape;
    filters_[static_cast<size_t>(childCount_++)] = filterInfo;
    return true;
}

kit::Shape* oxPhysInPlaceListShapesProviderConcave::CreateShape(int first, int count) {
    // Read before NextList, which moves shapesUsed_ on.
    const int slot = shapesUsed_;
    kit::Shape* list = NextList(first, count);
    // With trees on, four children still give a plain list and five give a tree.
    if (!list || trees_.empty() || count <= kMaxPlainListChildren) return list;
    // The slot's tree is made once; it follows its list's children from then on.
    kit::Shape*& tree = trees_[static_cast<size_t>(slot)];
    if (!tree) tree = kit::CreateBvTree(list);
    return tree;
}

// ---- Breakage pools --------------------------------------------------------------------------------------

bool oxPhysBreakagePools::Create(uint32_t childCapacity, uint32_t fragmentCapacity, uint32_t pieceCapacity) {
    if (IsCreated()) return true;
    if (childCapacity == 0 || fragmentCapacity == 0 || pieceCapacity == 0) return false;
    children_.assign(childCapacity, oxPhysBreakChild{});
    fragments_.assign(fragmentCapacity, oxPhysBreakFragment{});
    pieces_.assign(pieceCapacity, oxPhysBreakPiece{});
    pairs_.reserve(pieceCapacity);
    childCapacity_ = childCapacity;
    fragmentCapacity_ = fragmentCapacity;
    pieceCapacity_ = pieceCapacity;
    return true;
}

void oxPhysBreakagePools::Free() {
    // The child records own references, which would be lost if the vector were emptied first.
    Reset();
    children_ = {};
    fragments_ = {};
    pieces_ = {};
    pairs_ = {};
    childCapacity_ = fragmentCapacity_ = pieceCapacity_ = 0;
}

void oxPhysBreakagePools::Reset() {
    // Each child record gives back its reference here. Pieces and fragments took none, so zeroing
    // their counts is enough.
    for (uint32_t i = 0; i < childCount_; ++i) {
        if (children_[i].shape) children_[i].shape->RemoveReference();
        children_[i] = oxPhysBreakChild{};
    }
    childCount_ = fragmentCount_ = pieceCount_ = 0;
    pairs_.clear();
}

oxPhysBreakFragment* oxPhysBreakagePools::AddFragment(const Mat44& transform, const Vec4& a, const Vec4& b,
                                                      uint64_t extra) {
    if (fragmentCount_ >= fragmentCapacity_) {
        g_oxPhys.Error("Physics breakage: the fragment pool is full (%u)\n", fragmentCapacity_);
        return nullptr;
    }
    oxPhysBreakFragment& f = fragments_[fragmentCount_++];
    f = oxPhysBreakFragment{};
    f.transform = transform;
    f.vectors[0] = a;
    f.vectors[1] = b;
    // The run is empty while last lies before first. Runs are contiguous, so a fragment's pieces
    // must all be added before the next fragment's: if A holds 0 to 2 and B holds 3 and 4, a late
    // piece 5 for A would stretch A's run over B's.
    f.firstPiece = static_cast<int32_t>(pieceCount_);
    f.lastPiece = -1;
    f.user = extra;
    return &f;
}

oxPhysBreakPiece* oxPhysBreakagePools::AddPiece(oxPhysBreakFragment& fragment, kit::Shape* shape,
                                                uint64_t key, bool list, uint32_t mode, uint32_t level,
                                                const Mat44* transform) {
    if (pieceCount_ >= pieceCapacity_) {
        g_oxPhys.Error("Physics breakage: the piece pool is full (%u)\n", pieceCapacity_);
        return nullptr;
    }
    // Centre and mass are not filled in here; FragmentCentre reads both, so the caller must set
    // them first.
    oxPhysBreakPiece& p = pieces_[pieceCount_];
    p = oxPhysBreakPiece{};
    p.key = key;
    p.shape = shape;
    if (list) p.flags |= oxPhysBreakPiece::kList;
    if (shape) p.flags |= oxPhysBreakPiece::kHasShape;
    if (transform && !IsIdentity(*transform)) {
        p.flags |= oxPhysBreakPiece::kOwnTransform;
        p.transform = *transform;
    }
    if (shape) fragment.extent = std::fmax(fragment.extent, ShapeRadius(*shape));
    // The last piece with mode 1 or 2 decides for the fragment, and other values leave it alone.
    // The level only rises.
    if (mode == 1 || mode == 2) fragment.mode = mode;
    if (level > fragment.level) fragment.level = level;
    fragment.lastPiece = static_cast<int32_t>(pieceCount_);
    ++pieceCount_;
    return &p;
}

// Averages the piece centres by mass: mass 1 at x = 0 and mass 3 at x = 4 give 12 / 4 = 3. A
// single piece gives its centre whatever its mass; no pieces, or several without mass, give the
// origin.
Vec4 oxPhysBreakagePools::FragmentCentre(const oxPhysBreakFragment& fragment) const {
    if (fragment.lastPiece < fragment.firstPiece) return {0, 0, 0, 1};
    auto centreOf = [](const oxPhysBreakPiece& p) {
        return (p.flags & oxPhysBreakPiece::kOwnTransform) ? MatrixTransformPoint(p.centre, p.transform)
                                                           : p.centre;
    };
    if (fragment.lastPiece == fragment.firstPiece)
        return centreOf(pieces_[static_cast<size_t>(fragment.firstPiece)]);
    Vec4 sum{0, 0, 0, 0};
    float mass = 0;
    for (int32_t i = fragment.firstPiece; i <= fragment.lastPiece; ++i) {
        const oxPhysBreakPiece& p = pieces_[static_cast<size_t>(i)];
        sum = Vec4AddXYZ(sum, Vec4Scale(centreOf(p), p.mass));
        mass += p.mass;
    }
    if (mass <= 0) return {0, 0, 0, 1};
    Vec4 centre = Vec4Scale(sum, 1.0f / mass);
    centre.w = 1.0f;
    return centre;
}

// Takes over the caller's reference: it is kept until Reset, or dropped at once when the pool is
// full, so the caller must not release it in either case.
bool oxPhysBreakagePools::AddChild(kit::Shape* wrapped, uint32_t filterInfo) {
    if (!wrapped) return false;
    if (childCount_ >= childCapacity_) {
        g_oxPhys.Error("Physics breakage: the child record pool is full (%u)\n", childCapacity_);
        wrapped->RemoveReference();
        return false;
    }
    children_[childCount_++] = {wrapped, filterInfo, {0, 0}};
    return true;
}

bool oxPhysBreakagePools::DescribeBody(const kit::Body& body, int& firstChild, int& childCount,
                                       uint32_t& motionClass, uint32_t& level) {
    kit::Shape* shape = body.GetShape();
    if (!shape) return false;
    const kit::ShapeType type = shape->GetType();
    // The body's records form one run from here, returned as firstChild and childCount. On failure
    // the outputs are not written.
    const uint32_t start = childCount_;
    const bool isList = type == kit::ShapeType::kList || type == kit::ShapeType::kConvexList;
    if (isList) {
        for (int i = 0; i < shape->GetChildCount(); ++i) {
            kit::Shape* child = shape->GetChild(i);
            const kit::ShapeType childType = child->GetType();
            kit::Shape* wrapped = nullptr;
            if (childType == kit::ShapeType::kTransform || childType == kit::ShapeType::kConvexTransform) {
                // AddChild takes over a reference; without this one, Reset would drop one that
                // belongs to another owner.
                child->AddReference();  // it keeps its own transform
                wrapped = child;
            } else {
                wrapped = kit::CreateTransformShape(child, kit::Transform{});
            }
            if (!AddChild(wrapped, shape->GetChildFilterInfo(i))) {
                // AddChild has already dealt with the child that failed, so only those stored
                // since start are undone, and other bodies' records stay.
                while (childCount_ > start) {
                    --childCount_;
                    children_[childCount_].shape->RemoveReference();
                    children_[childCount_] = oxPhysBreakChild{};
                }
                return false;
            }
        }
    } else if (kit::IsConvex(type)) {
        if (!AddChild(kit::CreateTransformShape(shape, kit::Transform{}), body.GetFilterInfo())) return false;
    } else {
        return false;
    }
    firstChild = static_cast<int>(start);
    childCount = static_cast<int>(childCount_ - start);
    const uint32_t motion = body.GetMotionType();
    // A keyframed body gets class 2 and level 1 whatever its quality. A fixed body gets class 1,
    // and its level still follows its quality: debris 0, critical 2, anything else 1.
    motionClass = motion == kit::kMotionFixed ? 1 : (motion == kit::kMotionKeyframed ? 2 : 0);
    if (motion == kit::kMotionKeyframed)
        level = 1;
    else
        level = body.GetQuality() == kit::kQualityDebris
                    ? 0
                    : (body.GetQuality() == kit::kQualityCritical ? 2 : 1);
    return true;
}

// Grants a pair twice between Resets, in either order: (a, b) and then (b, a) return true, a third
// request false. The pointers are only compared.
bool oxPhysBreakagePools::RequestPair(const void* a, const void* b) {
    for (Pair& pair : pairs_) {
        if ((pair.a == a && pair.b == b) || (pair.a == b && pair.b == a)) {
            if (pair.count >= 2) return false;
            ++pair.count;
            return true;
        }
    }
    // Only a new pair needs room; a known pair can still get its second grant when the table is
    // full.
    if (pairs_.size() >= pieceCapacity_) {
        g_oxPhys.Error("Physics breakage: the pair table is full (%u)\n", pieceCapacity_);
        return false;
    }
    pairs_.push_back({a, b, 1});
    return true;
}
