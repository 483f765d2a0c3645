#include <BulletCollision/CollisionShapes/btEmptyShape.h>
#include <BulletCollision/CollisionShapes/btHeightfieldTerrainShape.h>
#include <BulletCollision/CollisionShapes/btTriangleShape.h>

#include <algorithm>
#include <climits>
#include <cmath>

#include "compat/physics/internal.h"

namespace kit {

Shape* ShapeFactory::Make(ShapeType type, Shape::Impl* impl) {
    Shape* shape = new Shape(type, impl);
    if (impl->shape && impl->ownsShape) impl->shape->setUserPointer(shape);
    return shape;
}

namespace {

bool ValidRadius(float r) {
    return Reasonable(r) && r >= 0;
}

// A capsule: two spheres of one radius whose margin is that radius, so that the core the pair tests meet is
// the segment between the centres. The segment's support point is its end farther along the direction,
// found without the general shape's loop over its sphere list (the pair tests ask for it most of their
// time). Scaled, or with another margin, it answers as the general shape.
class SegmentCapsuleShape : public btMultiSphereShape {
  public:
    SegmentCapsuleShape(const btVector3* points, const btScalar* radii)
        : btMultiSphereShape(points, radii, 2) {}

    btVector3 localGetSupportingVertexWithoutMargin(const btVector3& direction) const override {
        if (!IsSegmentCore()) return btMultiSphereShape::localGetSupportingVertexWithoutMargin(direction);
        return FartherEnd(direction);
    }
    void batchedUnitVectorGetSupportingVertexWithoutMargin(const btVector3* directions, btVector3* out,
                                                           int count) const override {
        if (!IsSegmentCore()) {
            btMultiSphereShape::batchedUnitVectorGetSupportingVertexWithoutMargin(directions, out, count);
            return;
        }
        for (int i = 0; i < count; ++i)
            out[i] = FartherEnd(directions[i]);
    }

  private:
    bool IsSegmentCore() const {
        return getLocalScaling() == btVector3(1, 1, 1) && getMargin() == getSphereRadius(0) &&
               getSphereRadius(0) == getSphereRadius(1);
    }
    btVector3 FartherEnd(const btVector3& direction) const {
        const btVector3& a = getSpherePosition(0);
        const btVector3& b = getSpherePosition(1);
        return direction.dot(b - a) > 0 ? b : a;
    }
};

Shape* MakeConvex(ShapeType type, btCollisionShape* bt, float radius) {
    auto* impl = new Shape::Impl;
    impl->shape = bt;
    impl->convexRadius = radius;
    return ShapeFactory::Make(type, impl);
}

// Heights read from the caller's sampler instead of a copied array.
class SampledHeightField : public btHeightfieldTerrainShape {
  public:
    SampledHeightField(const HeightFieldSampler* sampler, int width, int length, float minHeight,
                       float maxHeight)
        : btHeightfieldTerrainShape(width, length, static_cast<const float*>(nullptr), minHeight, maxHeight,
                                    1, false),
          sampler_(sampler) {}
    // Samples outside the declared range are held to it: the field's bounds promise that range.
    btScalar getRawHeightFieldValue(int x, int y) const override {
        const float h = sampler_->GetHeight(x, y);
        if (!std::isfinite(h)) return m_minHeight;
        return std::min(std::max(h, m_minHeight), m_maxHeight);
    }

  private:
    const HeightFieldSampler* sampler_;
};

// Bounds of a convex list's hull: lists nested in lists could otherwise multiply their points level by
// level. A list beyond them has no hull and always meets other bodies child by child.
constexpr size_t kMaxHullPoints = 1024;
constexpr int kMaxHullDepth = 16;

// The points whose convex hull is a convex shape at a transform: a box's corners and a hull's points
// exactly, any other shape by its extreme points along 26 directions. `margin` grows to the largest
// margin of the exact ones, which the hull keeps around its points. False past the bounds above.
bool GatherHullPoints(const btCollisionShape* shape, const btTransform& at, int depth,
                      std::vector<btVector3>& points, btScalar& margin) {
    if (depth > kMaxHullDepth || points.size() > kMaxHullPoints) return false;
    if (shape->isCompound()) {
        const auto* compound = static_cast<const btCompoundShape*>(shape);
        for (int i = 0; i < compound->getNumChildShapes(); ++i) {
            if (!GatherHullPoints(compound->getChildShape(i), at * compound->getChildTransform(i), depth + 1,
                                  points, margin))
                return false;
        }
        return true;
    }
    if (!shape->isConvex()) return true;
    if (shape->getShapeType() == BOX_SHAPE_PROXYTYPE) {
        const auto* box = static_cast<const btBoxShape*>(shape);
        const btVector3 h = box->getHalfExtentsWithoutMargin();
        for (int c = 0; c < 8; ++c)
            points.push_back(
                at * btVector3(c & 1 ? h.x() : -h.x(), c & 2 ? h.y() : -h.y(), c & 4 ? h.z() : -h.z()));
        margin = std::max(margin, box->getMargin());
        return true;
    }
    if (shape->getShapeType() == CONVEX_HULL_SHAPE_PROXYTYPE) {
        const auto* hull = static_cast<const btConvexHullShape*>(shape);
        for (int i = 0; i < hull->getNumPoints(); ++i)
            points.push_back(at * hull->getScaledPoint(i));
        margin = std::max(margin, hull->getMargin());
        return true;
    }
    const auto* convex = static_cast<const btConvexShape*>(shape);
    for (int x = -1; x <= 1; ++x) {
        for (int y = -1; y <= 1; ++y) {
            for (int z = -1; z <= 1; ++z) {
                if (x == 0 && y == 0 && z == 0) continue;
                const btVector3 local = btVector3(btScalar(x), btScalar(y), btScalar(z)).normalized();
                const btVector3 direction = at.getBasis().transpose() * local;
                points.push_back(at * convex->localGetSupportingVertex(direction));
            }
        }
    }
    return true;
}

btConvexHullShape* MakeConvexListHull(const btCompoundShape* compound) {
    std::vector<btVector3> points;
    btScalar margin = 0;
    if (!GatherHullPoints(compound, btTransform::getIdentity(), 0, points, margin) || points.empty() ||
        points.size() > kMaxHullPoints)
        return nullptr;
    for (const btVector3& p : points) {
        if (!std::isfinite(p.x()) || !std::isfinite(p.y()) || !std::isfinite(p.z())) return nullptr;
    }
    auto* hull = new btConvexHullShape();
    for (const btVector3& p : points)
        hull->addPoint(p, false);
    hull->recalcLocalAabb();
    hull->setMargin(margin);
    return hull;
}

// The compound of a pooled list. A refill replaces its children slot by slot, so that a list refilled with
// no more children than it held keeps its bounding tree's nodes and takes no memory; a released list keeps
// its slots on an empty shape until then.
class InPlaceCompound final : public btCompoundShape {
  public:
    explicit InPlaceCompound(int capacity) : btCompoundShape(true, capacity) {}

    void Refill(const Shape::Impl& impl) {
        const int count = static_cast<int>(impl.children.size());
        while (getNumChildShapes() > count)
            removeChildShapeByIndex(getNumChildShapes() - 1);
        for (int i = 0; i < count; ++i) {
            btTransform transform;
            btCollisionShape* shape = ChildShape(*impl.children[static_cast<size_t>(i)], transform);
            if (i >= getNumChildShapes()) {
                addChildShape(transform, shape);
                continue;
            }
            btCompoundShapeChild& child = m_children[i];
            child.m_childShape = shape;
            child.m_childShapeType = shape->getShapeType();
            child.m_childMargin = shape->getMargin();
            updateChildTransform(i, transform, false);
        }
        recalculateLocalAabb();
        ++m_updateRevision;
    }
    void Release() {
        static btEmptyShape empty;
        for (int i = 0; i < getNumChildShapes(); ++i) {
            m_children[i].m_childShape = &empty;
            m_children[i].m_childShapeType = empty.getShapeType();
        }
        ++m_updateRevision;
    }
    // A transform wrapper's child goes in directly at its transform: the list's own child index is then
    // what queries and contacts report for it.
    static btCollisionShape* ChildShape(const Shape& child, btTransform& transform) {
        const Shape::Impl* impl = child.impl();
        const ShapeType type = child.GetType();
        if ((type == ShapeType::kTransform || type == ShapeType::kConvexTransform) && impl->wrapped) {
            transform = impl->wrapperTransform;
            return impl->wrapped->impl()->shape;
        }
        transform = btTransform::getIdentity();
        return impl->shape;
    }
};

bool AcceptableChildren(ShapeType type, Shape* const* children, int count) {
    if (!children || count <= 0) return false;
    for (int i = 0; i < count; ++i) {
        if (!children[i]) return false;
        if (type == ShapeType::kConvexList && !IsConvex(children[i]->GetType())) return false;
    }
    return true;
}

void AddChildren(Shape::Impl* impl, btCompoundShape* compound, Shape* const* children,
                 const uint32_t* filterInfo, int count) {
    for (int i = 0; i < count; ++i) {
        children[i]->AddReference();
        impl->children.push_back(children[i]);
        impl->childFilter.push_back(filterInfo ? filterInfo[i] : kUseOwnerFilterInfo);
        // A transform wrapper's child goes in directly at its transform: the list's own child index is
        // then what queries and contacts report for it.
        const Shape::Impl* child = children[i]->impl();
        const ShapeType childType = children[i]->GetType();
        if ((childType == ShapeType::kTransform || childType == ShapeType::kConvexTransform) &&
            child->wrapped) {
            compound->addChildShape(child->wrapperTransform, child->wrapped->impl()->shape);
        } else {
            compound->addChildShape(btTransform::getIdentity(), child->shape);
        }
    }
}

Shape* MakeCollection(ShapeType type, Shape* const* children, const uint32_t* filterInfo, int count) {
    if (!AcceptableChildren(type, children, count)) return nullptr;
    auto* impl = new Shape::Impl;
    auto* compound = new btCompoundShape(true, count);
    AddChildren(impl, compound, children, filterInfo, count);
    impl->shape = compound;
    if (type == ShapeType::kConvexList) impl->convexListHull = MakeConvexListHull(compound);
    Shape* shape = ShapeFactory::Make(type, impl);
    // The hull answers for the list: what meets it sees the list.
    if (impl->convexListHull) impl->convexListHull->setUserPointer(shape);
    return shape;
}

Shape* MakeTransformWrapper(ShapeType type, Shape* child, const Transform& transform) {
    if (!child) return nullptr;
    if (type == ShapeType::kConvexTransform && !IsConvex(child->GetType())) return nullptr;
    auto* impl = new Shape::Impl;
    child->AddReference();
    impl->wrapped = child;
    impl->wrapperTransform = ToBt(transform);
    auto* compound = new btCompoundShape(false, 1);
    compound->addChildShape(impl->wrapperTransform, child->impl()->shape);
    impl->shape = compound;
    impl->convexRadius = child->GetConvexRadius();
    return ShapeFactory::Make(type, impl);
}

}  // namespace

bool IsConvex(ShapeType type) {
    switch (type) {
        case ShapeType::kSphere:
        case ShapeType::kCapsule:
        case ShapeType::kBox:
        case ShapeType::kTriangle:
        case ShapeType::kConvexHull:
        case ShapeType::kConvexList:
        case ShapeType::kConvexTransform:
            return true;
        default:
            return false;
    }
}

Shape::~Shape() {
    if (!impl_) return;
    if (impl_->ownsShape) delete impl_->shape;
    delete impl_->heightField;
    delete impl_->convexListHull;
    delete impl_->queryShape;
    delete impl_->meshArrays;
    for (Shape* child : impl_->children)
        child->RemoveReference();
    if (impl_->wrapped) impl_->wrapped->RemoveReference();
    delete impl_;
}

void Shape::GetAabb(const Transform& transform, Vector4& min, Vector4& max) const {
    btVector3 lo, hi;
    impl_->shape->getAabb(ToBt(transform), lo, hi);
    min = FromBt(lo, 1);
    max = FromBt(hi, 1);
}

float Shape::GetConvexRadius() const {
    return IsConvex(type_) ? impl_->convexRadius : 0.0f;
}

bool Shape::SetSphereRadius(float radius) {
    if (type_ != ShapeType::kSphere || !ValidRadius(radius)) return false;
    static_cast<btSphereShape*>(impl_->shape)->setUnscaledRadius(radius);
    impl_->convexRadius = radius;
    return true;
}

int Shape::GetChildCount() const {
    return static_cast<int>(impl_->children.size());
}

Shape* Shape::GetChild(int index) const {
    return index >= 0 && index < GetChildCount() ? impl_->children[index] : nullptr;
}

uint32_t Shape::GetChildFilterInfo(int index) const {
    return index >= 0 && index < GetChildCount() ? impl_->childFilter[index] : 0;
}

void Shape::SetChildFilterInfo(int index, uint32_t info) {
    if (index >= 0 && index < GetChildCount()) impl_->childFilter[index] = info;
}

Shape* Shape::GetWrapped() const {
    return impl_->wrapped;
}

Transform Shape::GetWrapperTransform() const {
    return FromBt(impl_->wrapperTransform);
}

bool Shape::GetCapsuleSegment(Vector4& a, Vector4& b) const {
    if (type_ != ShapeType::kCapsule) return false;
    const auto* capsule = static_cast<const btMultiSphereShape*>(impl_->shape);
    a = FromBt(capsule->getSpherePosition(0));
    b = FromBt(capsule->getSpherePosition(1));
    return true;
}

Shape* CreateSphere(float radius) {
    if (!ValidRadius(radius)) return nullptr;
    InstallMemoryHook();
    return MakeConvex(ShapeType::kSphere, new btSphereShape(radius), radius);
}

Shape* CreateCapsule(const Vector4& a, const Vector4& b, float radius) {
    if (!ValidRadius(radius) || !FiniteVector(a) || !FiniteVector(b)) return nullptr;
    InstallMemoryHook();
    const btVector3 points[2] = {ToBt(a), ToBt(b)};
    const btScalar radii[2] = {radius, radius};
    Shape* shape = MakeConvex(ShapeType::kCapsule, new btMultiSphereShape(points, radii, 2), radius);
    // For phantoms and queries, the whole radius as the margin leaves the segment as the core the pair
    // tests meet: a few steps of the distance algorithm find the exact closest points, and the penetration
    // solver is needed only once the segment itself enters the other shape. With the library's small
    // default margin the core is two slightly smaller spheres, which the distance algorithm only approaches
    // in many steps and which the penetration solver must settle as soon as the capsule touches anything.
    // Bodies keep the library's shape: their contacts stay as the rigid-body scenes were tuned with.
    auto* query = new SegmentCapsuleShape(points, radii);
    query->setMargin(radius);
    query->recalcLocalAabb();
    query->setUserPointer(shape);
    shape->impl()->queryShape = query;
    return shape;
}

Shape* CreateBox(const Vector4& halfExtents, float convexRadius) {
    if (!ValidRadius(convexRadius) || !FiniteVector(halfExtents) || halfExtents.x < 0 || halfExtents.y < 0 ||
        halfExtents.z < 0) {
        return nullptr;
    }
    InstallMemoryHook();
    // The library's box keeps its surface where it was built when its margin changes.
    auto* box = new btBoxShape(ToBt(halfExtents) + btVector3(convexRadius, convexRadius, convexRadius));
    box->setMargin(convexRadius);
    return MakeConvex(ShapeType::kBox, box, convexRadius);
}

Shape* CreateTriangle(const Vector4& a, const Vector4& b, const Vector4& c, float convexRadius) {
    if (!ValidRadius(convexRadius) || !FiniteVector(a) || !FiniteVector(b) || !FiniteVector(c))
        return nullptr;
    InstallMemoryHook();
    auto* triangle = new btTriangleShape(ToBt(a), ToBt(b), ToBt(c));
    triangle->setMargin(convexRadius);
    return MakeConvex(ShapeType::kTriangle, triangle, convexRadius);
}

Shape* CreateConvexHull(const Vector4* points, int count, float convexRadius) {
    if (!points || count < 1 || !ValidRadius(convexRadius)) return nullptr;
    for (int i = 0; i < count; ++i) {
        if (!FiniteVector(points[i])) return nullptr;
    }
    InstallMemoryHook();
    auto* hull = new btConvexHullShape();
    for (int i = 0; i < count; ++i)
        hull->addPoint(ToBt(points[i]), false);
    hull->recalcLocalAabb();
    hull->setMargin(convexRadius);
    return MakeConvex(ShapeType::kConvexHull, hull, convexRadius);
}

Shape* CreateList(Shape* const* children, const uint32_t* filterInfo, int count) {
    InstallMemoryHook();
    return MakeCollection(ShapeType::kList, children, filterInfo, count);
}

Shape* CreateConvexList(Shape* const* children, const uint32_t* filterInfo, int count) {
    InstallMemoryHook();
    return MakeCollection(ShapeType::kConvexList, children, filterInfo, count);
}

Shape* CreateEmptyList(ShapeType type, int capacity) {
    if ((type != ShapeType::kList && type != ShapeType::kConvexList) || capacity < 0) return nullptr;
    InstallMemoryHook();
    auto* impl = new Shape::Impl;
    impl->shape = new InPlaceCompound(capacity);
    impl->inPlace = true;
    if (type == ShapeType::kConvexList) impl->convexRadius = -1.0f;
    impl->children.reserve(static_cast<size_t>(capacity));
    impl->childFilter.reserve(static_cast<size_t>(capacity));
    Shape* shape = ShapeFactory::Make(type, impl);
    return shape;
}

bool SetListChildren(Shape* list, Shape* const* children, const uint32_t* filterInfo, int count) {
    if (!list || !list->impl()->inPlace || !AcceptableChildren(list->GetType(), children, count))
        return false;
    // The new children first: one of them may be held only by the list now.
    for (int i = 0; i < count; ++i)
        children[i]->AddReference();
    ReleaseListChildren(list);
    Shape::Impl* impl = list->impl();
    auto* compound = static_cast<InPlaceCompound*>(impl->shape);
    for (int i = 0; i < count; ++i) {
        children[i]->AddReference();
        impl->children.push_back(children[i]);
        impl->childFilter.push_back(filterInfo ? filterInfo[i] : kUseOwnerFilterInfo);
    }
    compound->Refill(*impl);
    for (int i = 0; i < count; ++i)
        children[i]->RemoveReference();
    if (list->GetType() == ShapeType::kConvexList) {
        impl->convexListHull = MakeConvexListHull(compound);
        if (impl->convexListHull) impl->convexListHull->setUserPointer(list);
    }
    return true;
}

void ReleaseListChildren(Shape* list) {
    if (!list || !list->impl()->inPlace) return;
    Shape::Impl* impl = list->impl();
    static_cast<InPlaceCompound*>(impl->shape)->Release();
    delete impl->convexListHull;
    impl->convexListHull = nullptr;
    for (Shape* child : impl->children)
        child->RemoveReference();
    impl->children.clear();
    impl->childFilter.clear();
}

void SetListConvexRadius(Shape* list, float radius) {
    if (list && list->GetType() == ShapeType::kConvexList && list->impl()->inPlace)
        list->impl()->convexRadius = radius;
}

Shape* CreateTransformShape(Shape* child, const Transform& transform) {
    InstallMemoryHook();
    return MakeTransformWrapper(ShapeType::kTransform, child, transform);
}

Shape* CreateConvexTransformShape(Shape* child, const Transform& transform) {
    InstallMemoryHook();
    return MakeTransformWrapper(ShapeType::kConvexTransform, child, transform);
}

Shape* CreateBvTree(Shape* collection) {
    if (!collection) return nullptr;
    const ShapeType type = collection->GetType();
    if (type != ShapeType::kList && type != ShapeType::kConvexList && type != ShapeType::kMesh)
        return nullptr;
    InstallMemoryHook();
    // Collections already keep a bounding-volume tree: the wrapper shares the collection's shape.
    auto* impl = new Shape::Impl;
    collection->AddReference();
    impl->wrapped = collection;
    impl->shape = collection->impl()->shape;
    impl->ownsShape = false;
    return ShapeFactory::Make(ShapeType::kBvTree, impl);
}

Shape* CreateMesh(const Vector4* vertices, int vertexCount, const uint32_t* indices, int triangleCount) {
    if (!vertices || !indices || vertexCount < 3 || triangleCount < 1 || triangleCount > INT_MAX / 3)
        return nullptr;
    for (int i = 0; i < vertexCount; ++i) {
        if (!FiniteVector(vertices[i])) return nullptr;
    }
    for (int i = 0; i < triangleCount * 3; ++i) {
        if (indices[i] >= static_cast<uint32_t>(vertexCount)) return nullptr;
    }
    InstallMemoryHook();
    auto* impl = new Shape::Impl;
    impl->vertices.reserve(vertexCount);
    for (int i = 0; i < vertexCount; ++i)
        impl->vertices.push_back(ToBt(vertices[i]));
    impl->indices.assign(indices, indices + triangleCount * 3);
    impl->meshArrays =
        new btTriangleIndexVertexArray(triangleCount, impl->indices.data(), 3 * sizeof(int), vertexCount,
                                       &impl->vertices[0].m_floats[0], sizeof(btVector3));
    impl->shape = new btBvhTriangleMeshShape(impl->meshArrays, true);
    return ShapeFactory::Make(ShapeType::kMesh, impl);
}

Shape* CreateHeightField(const HeightFieldSampler* sampler, int resolutionX, int resolutionZ, float scale,
                         float minHeight, float maxHeight) {
    // A ray walks the field cell by cell over its whole length: below a millimetre apart the cells of one
    // ray grow past counting (a spacing near the float's smallest turns the walk endless).
    constexpr float kSmallestSpacing = 1e-3f;
    if (!sampler || resolutionX < 2 || resolutionZ < 2 || !(scale >= kSmallestSpacing) ||
        !Reasonable(scale) || !Reasonable(minHeight) || !Reasonable(maxHeight) || minHeight > maxHeight) {
        return nullptr;
    }
    InstallMemoryHook();
    auto* impl = new Shape::Impl;
    auto* field = new SampledHeightField(sampler, resolutionX, resolutionZ, minHeight, maxHeight);
    field->setLocalScaling(btVector3(scale, 1, scale));
    // The library centres the field on its bounds; the kit puts sample (0, 0) at the origin.
    auto* placed = new btCompoundShape(false, 1);
    const btVector3 offset(0.5f * (resolutionX - 1) * scale, 0.5f * (minHeight + maxHeight),
                           0.5f * (resolutionZ - 1) * scale);
    placed->addChildShape(btTransform(btMatrix3x3::getIdentity(), offset), field);
    impl->heightField = field;
    impl->shape = placed;
    return ShapeFactory::Make(ShapeType::kHeightField, impl);
}

MassProperties ComputeSphereMassProperties(float radius, float mass) {
    MassProperties m;
    m.volume = 4.0f / 3.0f * float(M_PI) * radius * radius * radius;
    m.mass = mass;
    m.centerOfMass = {0, 0, 0, 0};
    const float i = 0.4f * mass * radius * radius;
    m.inertia[0] = {i, 0, 0, 0};
    m.inertia[1] = {0, i, 0, 0};
    m.inertia[2] = {0, 0, i, 0};
    return m;
}

MassProperties ComputeBoxMassProperties(const Vector4& h, float mass) {
    MassProperties m;
    m.volume = 8.0f * h.x * h.y * h.z;
    m.mass = mass;
    const float k = mass / 3.0f;
    m.inertia[0] = {k * (h.y * h.y + h.z * h.z), 0, 0, 0};
    m.inertia[1] = {0, k * (h.x * h.x + h.z * h.z), 0, 0};
    m.inertia[2] = {0, 0, k * (h.x * h.x + h.y * h.y), 0};
    return m;
}

// A cylinder of length l between the points and two hemispheres, the mass shared by volume; the tensor is
// built about the axis and rotated into place.
MassProperties ComputeCapsuleMassProperties(const Vector4& a, const Vector4& b, float r, float mass) {
    MassProperties m;
    const btVector3 pa = ToBt(a), pb = ToBt(b);
    btVector3 axis = pb - pa;
    const float l = axis.length();
    const float cylinderVolume = float(M_PI) * r * r * l;
    const float sphereVolume = 4.0f / 3.0f * float(M_PI) * r * r * r;
    m.volume = cylinderVolume + sphereVolume;
    m.mass = mass;
    m.centerOfMass = FromBt((pa + pb) * 0.5f);
    if (m.volume <= 0) return m;
    const float mc = mass * cylinderVolume / m.volume;
    const float ms = mass - mc;
    // About the axis.
    const float along = mc * r * r * 0.5f + ms * 0.4f * r * r;
    // About a perpendicular through the centre: the cylinder's own, plus the hemispheres' with their
    // centres of mass 3r/8 beyond the cylinder's ends (parallel axes).
    const float d = 0.5f * l + 3.0f * r / 8.0f;
    const float across =
        mc * (3.0f * r * r + l * l) / 12.0f + ms * (0.4f * r * r - (9.0f / 64.0f) * r * r) + ms * d * d;
    if (l < 1e-6f) {
        axis = btVector3(0, 1, 0);
    } else {
        axis /= l;
    }
    // I = across * Id + (along - across) * axis axis^T
    for (int i = 0; i < 3; ++i) {
        float row[3];
        for (int j = 0; j < 3; ++j)
            row[j] = (i == j ? across : 0.0f) + (along - across) * axis[i] * axis[j];
        m.inertia[i] = {row[0], row[1], row[2], 0};
    }
    return m;
}

}  // namespace kit
