/*
 * Finds the closest points between a held object, swept as a list of capsules, and the world
 * around it. A query first settles the phantom's filter word, then compares the shape's bounds
 * with the phantom's box. If they meet, the overlapping objects are sorted into two candidate
 * arrays and tested child by child; if not, the world is queried directly for each child. Both
 * routes tag points with the child index and respect the caller's early-out distance. The shape
 * must be built and the phantom be in a world beforehand, and candidates last for one query only.
 */
#include "game/hero/hands/hand_sweep.h"

#include <algorithm>
#include <cmath>

#include "engine/physics/controllers/phys_controller.h"
#include "engine/platform/contract.h"
#include "game/objects/registry/object_host.h"

bool CHandSweepShape::Build(const Vec4& h, float margin) {
    ZORVA_ASSERT_MAIN_THREAD();
    // An existing list is never resized; a new size needs Release first.
    if (list) return false;
    const float r = std::max(h.x, h.z);
    // A box lower than it is wide gives a capsule of no segment, a sphere of the box's width.
    const float half = std::max(h.y - r, 0.0f);
    // The margin widens the radius only after the segment is worked out, so it adds the same
    // amount on every side. Half extents (0.1, 0.3, 0.2) with margin 0.05 give r = 0.2, a segment
    // from -0.1 to 0.1 and a capsule radius of 0.25.
    kit::Shape* capsule = kit::CreateCapsule({0, -half, 0, 0}, {0, half, 0, 0}, r + margin);
    if (!capsule) return false;
    kit::Shape* children[kChildren] = {};
    bool made = true;
    for (kit::Shape*& child : children) {
        child = kit::CreateConvexTransformShape(capsule, kit::Transform());
        // One refused child spoils the set, but the loop goes on. The array may then mix shapes
        // and nulls, which is why the clean-up tests each entry.
        made = made && child;
    }
    if (made) list = kit::CreateList(children, nullptr, kChildren);
    // The list holds what it needs: the builder's references go.
    for (kit::Shape* child : children)
        if (child) child->RemoveReference();
    // Runs on success and failure alike. On success the children keep the capsule alive; on
    // failure nothing of the attempt is left.
    capsule->RemoveReference();
    if (!list) return false;
    // From here on the list exists. A refused build returns earlier and leaves the sizes and
    // transforms as they were.
    activeChildren = kChildren;
    // Release does not touch these, so a rebuilt shape would otherwise begin with the last sweep's
    // placements.
    for (kit::Transform& t : childTransforms)
        t = kit::Transform();
    radius = r + margin;
    halfSegment = half;
    return true;
}

void CHandSweepShape::Release() {
    // Can be called repeatedly, and the destructor relies on that. Only this object's reference is
    // dropped; another holder of the list keeps it alive.
    if (list) list->RemoveReference();
    list = nullptr;
    radius = halfSegment = 0.0f;
}

void CHandSweepShape::SetActiveChildren(int32_t count) {
    // The lower bound of one matters to the bounds calculation, which takes its first box from
    // child 0 and would leave its outputs unset with no children.
    activeChildren = std::clamp(count, 1, kChildren);
}

kit::Transform ComposeTransforms(const kit::Transform& child, const kit::Transform& frame) {
    kit::Transform out;
    for (int r = 0; r < 4; ++r) {
        const kit::Vector4& a = child.rows[r];
        // The fourth component is decided by the row, not read from the input: axes take 0 and
        // ignore the frame's translation, the last row takes 1 and gets it added. A child offset
        // of (2, 0, 0) in a frame whose first row is (0, 0, 1) and whose translation is (5, 0, 0)
        // lands at (5, 0, 2).
        const float w = r == 3 ? 1.0f : 0.0f;
        kit::Vector4 v;
        v.x = a.x * frame.rows[0].x + a.y * frame.rows[1].x + a.z * frame.rows[2].x + w * frame.rows[3].x;
        v.y = a.x * frame.rows[0].y + a.y * frame.rows[1].y + a.z * frame.rows[2].y + w * frame.rows[3].y;
        v.z = a.x * frame.rows[0].z + a.y * frame.rows[1].z + a.z * frame.rows[2].z + w * frame.rows[3].z;
        v.w = w;
        out.rows[r] = v;
    }
    return out;
}

namespace {

bool BoxesMeet(const kit::Vector4& aMin, const kit::Vector4& aMax, const kit::Vector4& bMin,
               const kit::Vector4& bMax) {
    // Inclusive on all three axes, so boxes that merely touch count as meeting. The fourth
    // component plays no part.
    return aMin.x <= bMax.x && aMax.x >= bMin.x && aMin.y <= bMax.y && aMax.y >= bMin.y && aMin.z <= bMax.z &&
           aMax.z >= bMin.z;
}

// The bounds of what an object occupies now: a body's shape where it is; a phantom's box or shape.
bool ObjectBounds(const kit::WorldObject& object, kit::Vector4& min, kit::Vector4& max) {
    const kit::Shape* shape = object.GetShape();
    // The outputs stay unwritten here, so callers must test the result before using them.
    if (!shape) return false;
    kit::Transform at;
    // The kind picks the cast: whatever is not a body is treated as a phantom.
    if (object.GetKind() == kit::WorldObject::Kind::kBody)
        at = static_cast<const kit::Body&>(object).GetTransform();
    else
        at = static_cast<const kit::Phantom&>(object).GetTransform();
    shape->GetAabb(at, min, max);
    return true;
}

// The active children's bounds placed at the query's transform.
void ActiveChildrenBounds(const CHandSweepShape& shape, const kit::Transform& at, kit::Vector4& min,
                          kit::Vector4& max) {
    const int32_t n = shape.ActiveChildren();
    for (int32_t k = 0; k < n; ++k) {
        kit::Vector4 lo, hi;
        shape.Shape()->GetChild(k)->GetAabb(ComposeTransforms(shape.childTransforms[k], at), lo, hi);
        // The first child sets both corners outright. Merging it with the caller's unset values
        // could stretch the box.
        if (k == 0) {
            min = lo;
            max = hi;
            continue;
        }
        min = {std::min(min.x, lo.x), std::min(min.y, lo.y), std::min(min.z, lo.z), 0};
        max = {std::max(max.x, hi.x), std::max(max.y, hi.y), std::max(max.z, hi.z), 0};
    }
}

// Passes a found point on with the child that found it.
void Forward(const kit::CdPoint& point, int32_t child, kit::CdPointCollector& collector) {
    // A point exactly at the early-out distance still passes; only those farther away are dropped.
    if (point.distance > collector.earlyOutDistance) return;
    kit::CdPoint out = point;
    out.shapeKey = static_cast<uint32_t>(child);
    collector.AddPoint(out);
}

// Hands the found points on with the child that found them.
class ChildCollector : public kit::CdPointCollector {
  public:
    ChildCollector(kit::CdPointCollector& target, int32_t child) : target_(target), child_(child) {
        // Starts from the limit the target has now, so a later child benefits from what earlier
        // children already found.
        earlyOutDistance = target.earlyOutDistance;
    }
    void AddPoint(const kit::CdPoint& point) override {
        Forward(point, child_, target_);
        // The target may have tightened its limit on taking the point. Copying it back lets the
        // running query skip farther points too.
        earlyOutDistance = target_.earlyOutDistance;
    }

  private:
    kit::CdPointCollector& target_;
    int32_t child_;
};

bool FiniteBox(const Vec4& min, const Vec4& max) {
    // Infinities and NaN are refused before the corners are compared. Equal corners pass, so a
    // flat or point-sized box is accepted.
    return std::isfinite(min.x) && std::isfinite(min.y) && std::isfinite(min.z) && std::isfinite(max.x) &&
           std::isfinite(max.y) && std::isfinite(max.z) && min.x <= max.x && min.y <= max.y && min.z <= max.z;
}

}  // namespace

void CHandSweepCandidates::AddOverlapping(kit::WorldObject& object) {
    // Stays false for anything but a body, so phantoms go to the general array without their
    // controller property being read.
    bool filtered = false;
    if (object.GetKind() == kit::WorldObject::Kind::kBody) {
        const auto* owner =
            reinterpret_cast<const oxPhysController*>(object.GetProperty(kPhysPropertyController));
        filtered = !owner || (owner->flags & kHandSweepGeneralQueryOwner) == 0;
    }
    (filtered ? first : second).push_back(&object);
}

void CHandSweepCandidates::Clear() {
    first.clear();
    second.clear();
}

void CHandSweepCandidates::Release() {
    // Swapping with an empty temporary frees the storage, which clear() alone keeps. An array that
    // still holds entries is left alone, so Clear has to come first to free everything.
    if (first.empty()) std::vector<kit::WorldObject*>().swap(first);
    if (second.empty()) std::vector<kit::WorldObject*>().swap(second);
}

bool CHandSweepPhantom::Create(kit::World* world, uint64_t owner, const Vec4& min, const Vec4& max,
                               uint32_t filterInfo) {
    ZORVA_ASSERT_MAIN_THREAD();
    // Checked before Destroy, so bad arguments leave an existing phantom in place and working.
    if (!world || !FiniteBox(min, max)) {
        ObjectLog().Error("Hand sweep: no phantom without a world and a box\n");
        return false;
    }
    Destroy();
    phantom = kit::Phantom::CreateAabb({min.x, min.y, min.z, 0}, {max.x, max.y, max.z, 0}, filterInfo);
    if (!phantom) return false;
    boxMin = {min.x, min.y, min.z, 0};
    boxMax = {max.x, max.y, max.z, 0};
    // The owner is attached before the phantom joins the world, so it is already there when the
    // world first handles the phantom.
    SetOwner(owner);
    world->AddPhantom(phantom);
    return true;
}

void CHandSweepPhantom::Destroy() {
    if (!phantom) return;
    // Leaves the world before the reference goes, so the world is not left holding a phantom this
    // object has given up.
    if (kit::World* world = phantom->GetWorld()) world->RemovePhantom(phantom);
    phantom->RemoveReference();
    phantom = nullptr;
    candidates.Clear();
    candidates.Release();
}

void CHandSweepPhantom::SetOwner(uint64_t owner) {
    if (!phantom) return;
    if (!phantom->EditProperty(kOwnerProperty, owner)) phantom->SetProperty(kOwnerProperty, owner);
}

void CHandSweepPhantom::SetAabb(const Vec4& min, const Vec4& max) {
    if (!phantom) return;
    if (!FiniteBox(min, max)) {
        ObjectLog().Error("Hand sweep: the phantom keeps its box, not a box (%g %g %g)-(%g %g %g)\n", min.x,
                          min.y, min.z, max.x, max.y, max.z);
        return;
    }
    // These copies must follow the phantom's own box, because the query compares the shape's
    // bounds with them when it chooses its route.
    boxMin = {min.x, min.y, min.z, 0};
    boxMax = {max.x, max.y, max.z, 0};
    phantom->SetAabb(boxMin, boxMax);
}

bool CHandSweepPhantom::GetClosestPoints(const CHandSweepShape& shape, const kit::Transform& at,
                                         uint32_t collidableFilterInfo, uint32_t layer,
                                         CHandClosestPointInput& input, kit::CdPointCollector* collector) {
    ZORVA_ASSERT_MAIN_THREAD();
    if (!shape.Shape() || !phantom || !collector || !InWorld()) return false;
    input.tolerance = kInputTolerance;
    input.maxExtraPenetration = kInputTolerance;
    // Only the low five bits come from the layer: word 0x12345 with layer 7 gives 0x12347, and a
    // layer of 35 wraps to 3.
    const uint32_t info = (collidableFilterInfo & ~0x1fu) | (layer & 0x1fu);
    // Re-filtering is skipped while the word stays the same. When it changes, the update must
    // precede the query, which reads the phantom's overlap list and filter word.
    if (info != phantom->GetFilterInfo()) {
        phantom->SetFilterInfo(info);
        phantom->GetWorld()->UpdateCollisionFilter(phantom, kit::FilterUpdateMode::kFull);
    }
    CollectClosestPoints(shape, at, input, *collector);
    return true;
}

void CHandSweepPhantom::CollectClosestPoints(const CHandSweepShape& shape, const kit::Transform& at,
                                             const CHandClosestPointInput& input,
                                             kit::CdPointCollector& collector) {
    if (!phantom || !phantom->GetWorld() || !shape.Shape()) return;
    const kit::World* world = phantom->GetWorld();
    queryInProgress = world;
    kit::Vector4 min, max;
    ActiveChildrenBounds(shape, at, min, max);
    if (BoxesMeet(min, max, boxMin, boxMax)) {
        ++filteredQueries;
        for (kit::WorldObject* object : phantom->GetOverlapping()) {
            kit::Vector4 lo, hi;
            // The phantom's box can be much larger than this one query, so each overlapping object
            // is tested again against the query's own bounds.
            if (object && ObjectBounds(*object, lo, hi) && BoxesMeet(lo, hi, min, max))
                candidates.AddOverlapping(*object);
        }
        CollectListShapePoints(shape, at, input, collector);
        // AddOverlapping appends, so leftovers would be met again by the next query, possibly
        // after the objects are gone.
        candidates.Clear();
    } else {
        ++plainQueries;
        const int32_t n = shape.ActiveChildren();
        for (int32_t k = 0; k < n; ++k) {
            // One collector per child, since the child index it carries becomes the shape key of
            // each point.
            ChildCollector child(collector, k);
            world->GetClosestPoints(*shape.Shape()->GetChild(k),
                                    ComposeTransforms(shape.childTransforms[k], at), phantom->GetFilterInfo(),
                                    input.tolerance, child);
        }
    }
    queryInProgress = nullptr;
}

void CHandSweepPhantom::CollectListShapePoints(const CHandSweepShape& shape, const kit::Transform& at,
                                               const CHandClosestPointInput& input,
                                               kit::CdPointCollector& collector) {
    const kit::Shape* list = shape.Shape();
    if (!list || list->GetType() != kit::ShapeType::kList || !phantom || !phantom->GetWorld()) return;
    const kit::World* world = phantom->GetWorld();
    const kit::CollisionFilter* filter = world->GetCollisionFilter();
    const int32_t n = std::min<int32_t>(shape.ActiveChildren(), list->GetChildCount());
    for (int32_t k = 0; k < n; ++k) {
        const kit::Shape* child = list->GetChild(k);
        // A transform child meets the candidates as its capsule placed through both transforms: the same
        // points, by the exact capsule test that needs no pair agent from the library.
        const bool transformed = child->GetType() == kit::ShapeType::kConvexTransform && child->GetWrapped();
        const kit::Transform childAt =
            transformed ? ComposeTransforms(
                              ComposeTransforms(child->GetWrapperTransform(), shape.childTransforms[k]), at)
                        : at;
        // Swapped only after childAt is computed, because that reads the wrapper's own transform.
        if (transformed) child = child->GetWrapped();
        for (kit::WorldObject* candidate : candidates.first) {
            // The filter receives the list and the child index, so it can accept one child and
            // refuse another for the same body. Without a filter every pair is tested.
            if (filter && !filter->IsCollisionEnabled(*phantom, *list, static_cast<uint32_t>(k), *candidate))
                continue;
            // A fresh collector for each pair keeps one body's near hit from hiding another body.
            // At most one point per child and body is passed on, so ten children and three bodies
            // give 30 at most.
            kit::ClosestCdPointCollector nearest;
            nearest.earlyOutDistance = kCollectorStart;
            world->GetClosestPointsWith(*child, childAt, *candidate, input.tolerance, nearest);
            if (nearest.HasHit()) Forward(nearest.point, k, collector);
        }
        // The others as the phantom's own query meets them: the world's object filter decides.
        for (kit::WorldObject* candidate : candidates.second) {
            if (filter && !filter->IsCollisionEnabled(*phantom, *candidate)) continue;
            // Unlike the loop above, this passes on each point the query reports within the limit,
            // not just the nearest.
            ChildCollector each(collector, k);
            world->GetClosestPointsWith(*child, childAt, *candidate, input.tolerance, each);
        }
    }
}
