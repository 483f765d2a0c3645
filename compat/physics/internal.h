// What the kit's sources share: the rigid-body library's headers, conversions and the private halves of
// the kit's objects. Included by compat/physics sources only.
#pragma once

#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "compat/physics/kit.h"

namespace kit {

// A copy of a listener list, taken before the first call because a listener may add or remove listeners.
// Lists are short: up to kInline pointers stay on the stack, so the copy takes no memory.
template <typename T>
class ListenerCopy {
  public:
    explicit ListenerCopy(const std::vector<T>& from) : count_(from.size()) {
        if (count_ <= kInline) {
            std::copy(from.begin(), from.end(), inline_.begin());
        } else {
            heap_ = from;
        }
    }
    const T* begin() const { return count_ <= kInline ? inline_.data() : heap_.data(); }
    const T* end() const { return begin() + count_; }

  private:
    static constexpr size_t kInline = 16;
    size_t count_;
    std::array<T, kInline> inline_{};
    std::vector<T> heap_;
};

// The world's solver: the library's sequential-impulse solver that also tells the constraints writing
// their own rows what impulse each row took.
btSequentialImpulseConstraintSolver* NewKitSolver();

// Makes the counted hook the rigid-body library's allocator (once; every factory calls it).
void InstallMemoryHook();
void* KitAlloc(size_t size);
void KitFree(void* block);

// Private objects of the kit take their memory from the counted hook as well.
struct KitAllocated {
    static void* operator new(size_t size) { return KitAlloc(size); }
    static void operator delete(void* block) { KitFree(block); }
};

// The kit refuses sizes, positions and velocities beyond this: the library's arithmetic overflows long
// before a float does, and a body there would poison the broad phase.
constexpr float kLargestValue = 1e6f;

inline bool Reasonable(float f) {
    return std::isfinite(f) && std::fabs(f) <= kLargestValue;
}
inline bool FiniteVector(const Vector4& v) {
    return Reasonable(v.x) && Reasonable(v.y) && Reasonable(v.z);
}
inline bool ReasonableTransform(const Transform& t) {
    for (const Vector4& r : t.rows) {
        if (!FiniteVector(r)) return false;
    }
    return true;
}

inline btVector3 ToBt(const Vector4& v) {
    return btVector3(v.x, v.y, v.z);
}
inline Vector4 FromBt(const btVector3& v, float w = 0) {
    return Vector4{v.x(), v.y(), v.z(), w};
}
// Row i of the kit's transform is the image of axis i, which is column i of the library's basis.
inline btTransform ToBt(const Transform& t) {
    const Vector4* r = t.rows;
    btMatrix3x3 basis(r[0].x, r[1].x, r[2].x, r[0].y, r[1].y, r[2].y, r[0].z, r[1].z, r[2].z);
    return btTransform(basis, btVector3(r[3].x, r[3].y, r[3].z));
}
inline Transform FromBt(const btTransform& t) {
    Transform out;
    for (int i = 0; i < 3; ++i)
        out.rows[i] = FromBt(t.getBasis().getColumn(i));
    out.rows[3] = FromBt(t.getOrigin(), 1);
    return out;
}

// Listener lists: each listener once, in the order added.
template <typename T>
inline void AddOnce(std::vector<T*>& list, T* item) {
    if (!item) return;
    for (T* x : list) {
        if (x == item) return;
    }
    list.push_back(item);
}
template <typename T>
inline void RemoveItem(std::vector<T*>& list, T* item) {
    for (size_t i = 0; i < list.size(); ++i) {
        if (list[i] == item) {
            list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
            return;
        }
    }
}
template <typename T>
inline bool Contains(const std::vector<T*>& list, const T* item) {
    for (T* x : list) {
        if (x == item) return true;
    }
    return false;
}

struct Shape::Impl : KitAllocated {
    btCollisionShape* shape = nullptr;
    bool ownsShape = true;
    std::vector<Shape*> children;
    std::vector<uint32_t> childFilter;
    Shape* wrapped = nullptr;
    btTransform wrapperTransform = btTransform::getIdentity();
    float convexRadius = 0;
    // Storage of meshes.
    std::vector<btVector3> vertices;
    std::vector<int> indices;
    btTriangleIndexVertexArray* meshArrays = nullptr;
    btCollisionShape* heightField = nullptr;  // inside the offset compound of a height field
    UserShapeQueries* user = nullptr;
    // A convex list's children as one convex piece, for the pairs that take the list whole.
    btConvexHullShape* convexListHull = nullptr;
    bool inPlace = false;  // a list whose children are set and released in place
    // A capsule's second library shape for phantoms and queries: the same capsule with its segment as
    // the core (see CreateCapsule). Bodies keep the first, so that the rigid-body contacts stay as they
    // were tuned.
    btCollisionShape* queryShape = nullptr;
};

// A ragdoll joint's frames in its bodies' spaces (columns: twist axis, plane axis, none; origin: pivot), and
// the joint made again in its own storage on other bodies with frames in their spaces (limits, friction
// and strengths kept).
void GetRagdollLocalFrames(const btTypedConstraint& c, btTransform& a, btTransform& b);
void RebuildRagdollInPlace(btTypedConstraint* c, btRigidBody& a, btRigidBody& b, const btTransform& frameA,
                           const btTransform& frameB);

// The library shape phantoms and queries use for a kit shape.
inline btCollisionShape* QueryShapeOf(const Shape::Impl& impl) {
    return impl.queryShape ? impl.queryShape : impl.shape;
}

// A capsule whose library shape has its segment as the core (a phantom's or a query's) against a box body:
// the point on the box's surface, the normal from the box towards the capsule and the distance between
// the surfaces, worked out exactly (capsule_box.cpp).
struct CapsuleBoxPoint {
    btVector3 onBox, normal;
    btScalar distance = 0;
};
// False when the pair is not of that kind, or when the segment itself touches the box: the library's
// general algorithms answer those.
bool CapsuleBoxClosest(const btCollisionShape* capsule, const btTransform& capsuleAt,
                       const btCollisionObject& other, CapsuleBoxPoint& out);
enum class CapsuleBoxSweep { kAskTheLibrary, kMiss, kHit };
// The capsule moved without turning from `from` to the position `to`: where along the way (0 to 1) it
// comes within a millimetre of the box while closing in on it, as the library's sweep would find it.
CapsuleBoxSweep SweepCapsuleAgainstBox(const btCollisionShape* capsule, const btTransform& from,
                                       const btVector3& to, const btCollisionObject& other,
                                       CapsuleBoxPoint& hit, btScalar& fraction);

// Makes kit shapes around the library's.
struct ShapeFactory {
    static Shape* Make(ShapeType type, Shape::Impl* impl);
};

// Makes the dispatcher send (convex, user shape) pairs to the kit's sphere agent.
void RegisterUserShapeAgent(btCollisionDispatcher* dispatcher);

// The kit shape a library shape was made for (null for shapes the kit made internally).
inline Shape* KitShapeOf(const btCollisionShape* shape) {
    return shape ? static_cast<Shape*>(shape->getUserPointer()) : nullptr;
}
inline WorldObject* KitObjectOf(const btCollisionObject* object) {
    return object ? static_cast<WorldObject*>(object->getUserPointer()) : nullptr;
}

struct Body::Impl : KitAllocated {
    btRigidBody* body = nullptr;
    btCompoundShape* centerWrapper = nullptr;  // moves the shape by -centre of mass when that is not 0
    btVector3 centerOfMass{0, 0, 0};
    uint32_t motionType = kMotionDynamic;
    float mass = 1;
    btVector3 inertia{1, 1, 1};
    float maxLinearSpeed = 200;
    float maxAngularSpeed = 200;
    btTransform previous = btTransform::getIdentity();  // centre-of-mass transform at the last step's start
    double previousTime = 0;
    bool wasActive = false;
    bool entityPairsDisabled = false;
    bool outsideBroadPhase = false;
};

struct Phantom::Impl : KitAllocated {
    btCollisionObject* object = nullptr;  // shape phantoms: the shape at the phantom's transform
    // The overlap update's lists, kept from step to step so that an update takes no memory.
    std::vector<WorldObject*> now, before;
};

struct Constraint::Impl : KitAllocated {
    btTypedConstraint* constraint = nullptr;
    btJointFeedback feedback;
    btRigidBody* ownFixed = nullptr;  // stands in for a missing body
    bool inBulletWorld = false;
};

}  // namespace kit
