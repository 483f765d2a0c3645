// The physics kit: rigid bodies, shapes, phantoms, constraints, queries and contact events in the form
// the game's physics layer drives them. The rigid-body library underneath stays inside this folder's
// sources; nothing here names it.
//
// Conventions: transforms are row-vector matrices (rows 0..2 are the rotated axes, row 3 the
// translation), the same layout as the engine's 4x4 matrix; vectors carry a fourth component that the
// kit ignores unless said otherwise. The world steps on one thread: every callback runs on the thread
// that calls World::Step (or that adds, removes or moves objects).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kit {

struct Vector4 {
    float x = 0, y = 0, z = 0, w = 0;
};

struct Transform {
    Vector4 rows[4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    static Transform Translation(float x, float y, float z) {
        Transform t;
        t.rows[3] = {x, y, z, 1};
        return t;
    }
};

// ---- Memory ------------------------------------------------------------------------------------------

// Where the kit takes its memory. Every allocation of the kit (the rigid-body library's own and the
// kit's objects) goes through one counted hook that forwards to these; null functions mean the C heap.
// It can change only while the kit holds no memory (false otherwise).
using AllocFunction = void* (*)(size_t size);
using FreeFunction = void (*)(void* block);
bool SetMemoryHook(AllocFunction alloc, FreeFunction free);
// Bytes and blocks the kit holds now.
size_t MemoryInUse();
size_t BlocksInUse();

// ---- Reference counting ------------------------------------------------------------------------------

// Kit objects start with one reference (their creator's) and are destroyed when the last is removed.
class ReferencedObject {
  public:
    ReferencedObject(const ReferencedObject&) = delete;
    ReferencedObject& operator=(const ReferencedObject&) = delete;

    void AddReference();
    void RemoveReference();
    uint16_t GetReferenceCount() const { return references_; }

    static void* operator new(size_t size);
    static void operator delete(void* block);

  protected:
    ReferencedObject() = default;
    virtual ~ReferencedObject() = default;

  private:
    uint16_t references_ = 1;
};

// ---- Shapes ------------------------------------------------------------------------------------------

enum class ShapeType : uint32_t {
    kSphere,
    kCapsule,
    kBox,
    kTriangle,
    kConvexHull,
    kList,             // children with a filter word each
    kConvexList,       // convex children with a filter word each, treated as one convex piece by queries
    kTransform,        // one child moved by a transform
    kConvexTransform,  // one convex child moved by a transform
    kBvTree,           // a bounding-volume tree over a collection (a list or a mesh)
    kMesh,
    kHeightField,
    kUser,  // a concave shape whose queries the caller answers (UserShapeQueries)
};

// Whether a shape type is convex (it can be swept, and can be the child of a convex list).
bool IsConvex(ShapeType type);

// Bit 30 of a list child's filter word: the child takes its owner's filter word.
constexpr uint32_t kUseOwnerFilterInfo = 1u << 30;

struct MassProperties {
    float volume = 0;
    float mass = 0;
    Vector4 centerOfMass;
    Vector4 inertia[3];  // inertia tensor rows about the centre of mass
};

MassProperties ComputeSphereMassProperties(float radius, float mass);
MassProperties ComputeCapsuleMassProperties(const Vector4& a, const Vector4& b, float radius, float mass);
MassProperties ComputeBoxMassProperties(const Vector4& halfExtents, float mass);

class Shape : public ReferencedObject {
  public:
    ShapeType GetType() const { return type_; }
    uint64_t userData = 0;

    // Bounds of the shape placed at a transform (including its convex radius).
    void GetAabb(const Transform& transform, Vector4& min, Vector4& max) const;
    // Convex radius of a convex shape; 0 for others.
    float GetConvexRadius() const;
    // A sphere's new radius (bodies and phantoms already placed with it keep their bounds until they move);
    // false for another shape or an unreasonable radius.
    bool SetSphereRadius(float radius);

    // Collections (lists, convex lists): children, their transforms inside the list are identity.
    int GetChildCount() const;
    Shape* GetChild(int index) const;
    uint32_t GetChildFilterInfo(int index) const;
    void SetChildFilterInfo(int index, uint32_t info);
    // Wrappers (transform, convex transform, tree): the wrapped shape; null for others.
    Shape* GetWrapped() const;
    // Transform wrappers: the child's transform.
    Transform GetWrapperTransform() const;
    // Capsules: the two end points of the segment (false for other shapes).
    bool GetCapsuleSegment(Vector4& a, Vector4& b) const;

    struct Impl;
    Impl* impl() const { return impl_; }

  protected:
    Shape(ShapeType type, Impl* impl) : type_(type), impl_(impl) {}
    ~Shape() override;

  private:
    friend struct ShapeFactory;
    ShapeType type_;
    Impl* impl_;
};

// Shape factories. Each returns a new shape with one reference, or null when the input is refused
// (negative or non-finite sizes, empty lists, too few points). Children are referenced by their parent.
Shape* CreateSphere(float radius);
Shape* CreateCapsule(const Vector4& a, const Vector4& b, float radius);
// A box whose surface lies at halfExtents + convexRadius.
Shape* CreateBox(const Vector4& halfExtents, float convexRadius);
Shape* CreateTriangle(const Vector4& a, const Vector4& b, const Vector4& c, float convexRadius);
Shape* CreateConvexHull(const Vector4* points, int count, float convexRadius);
Shape* CreateList(Shape* const* children, const uint32_t* filterInfo, int count);
Shape* CreateConvexList(Shape* const* children, const uint32_t* filterInfo, int count);
// A list (kList or kConvexList) with room for `capacity` children and none yet, made to be reused: its
// children are set and released in place. A convex one starts with the convex radius -1.
Shape* CreateEmptyList(ShapeType type, int capacity);
// Gives such a list the children (each referenced), releasing those it had. False, nothing changed, for no
// children, a list not made by CreateEmptyList, or a child that a convex list cannot hold.
bool SetListChildren(Shape* list, Shape* const* children, const uint32_t* filterInfo, int count);
// Gives up the list's references to its children; the list is empty again.
void ReleaseListChildren(Shape* list);
void SetListConvexRadius(Shape* list, float radius);
Shape* CreateTransformShape(Shape* child, const Transform& transform);
Shape* CreateConvexTransformShape(Shape* child, const Transform& transform);
Shape* CreateBvTree(Shape* collection);
// A triangle mesh over copies of the caller's arrays (three indices per triangle).
Shape* CreateMesh(const Vector4* vertices, int vertexCount, const uint32_t* indices, int triangleCount);

// Heights of a sampled height field, read on demand from the caller's storage: the sampler must outlive
// every shape made over it.
class HeightFieldSampler {
  public:
    virtual ~HeightFieldSampler() = default;
    virtual float GetHeight(int x, int z) const = 0;
};
// A grid of resolutionX x resolutionZ samples, `scale` apart in x and z (at least 1 mm), heights between
// minHeight and maxHeight; sample (0, 0) lies at the shape's origin, x and z grow with the sample indices.
Shape* CreateHeightField(const HeightFieldSampler* sampler, int resolutionX, int resolutionZ, float scale,
                         float minHeight, float maxHeight);

// What a user shape answers, in the shape's own space. Rays and contacts of bodies with a user shape go to
// these instead of the rigid-body library.
class UserShapeQueries {
  public:
    virtual ~UserShapeQueries() = default;
    virtual void GetAabb(Vector4& min, Vector4& max) const = 0;
    // The segment from `from` to `to` swept with `radius` (0 for a ray): true with the hit fraction and
    // the surface normal when it hits below `best`.
    virtual bool CastSegment(const Vector4& from, const Vector4& to, float radius, float best,
                             float& fraction, Vector4& normal) const = 0;
    // One answer per sphere (centre x, y, z, radius w): the surface normal (x, y, z) and the separation
    // (w; negative inside); a separation above `tolerance` means no contact. `pairState` is what
    // CreatePairState made for the pair of bodies asking (null for one-off queries).
    virtual void CollideSpheres(const Vector4* spheres, int count, float tolerance, Vector4* out,
                                void* pairState) const = 0;
    // State kept by a (convex, user) pair from its first contact test to its end, given the box of the
    // convex shape in the user shape's space; null for none.
    virtual void* CreatePairState(const Vector4& convexMin, const Vector4& convexMax) const {
        (void)convexMin;
        (void)convexMax;
        return nullptr;
    }
    virtual void DestroyPairState(void* state) const { (void)state; }
};
// A user shape over the caller's queries, which must outlive it. Convex shapes meet it as spheres: a
// sphere its centre, a capsule its two ends, a box or hull its corners, anything else its box's corners.
Shape* CreateUserShape(UserShapeQueries* queries);
// The queries of a user shape (null for other shapes).
UserShapeQueries* GetUserShapeQueries(const Shape& shape);
// The spheres a convex shape meets a user shape with, in the space the transform maps to.
void GetCollisionSpheres(const Shape& shape, const Transform& transform, std::vector<Vector4>& spheres);
// The same with each sphere's shape key in `keys`: the index of the list child it belongs to (0 for shapes
// that are no list).
void GetCollisionSpheres(const Shape& shape, const Transform& transform, std::vector<Vector4>& spheres,
                         std::vector<uint32_t>& keys);

// ---- World objects -----------------------------------------------------------------------------------

class World;

// Rigid bodies and phantoms: a property list and a filter word each.
class WorldObject : public ReferencedObject {
  public:
    enum class Kind : uint8_t { kBody, kPhantom };
    Kind GetKind() const { return kind_; }

    // Property list (u32 key -> u64 value). Set edits the value or adds the key; Edit changes an existing
    // key only (false when absent); Get answers 0 for an absent key.
    void SetProperty(uint32_t key, uint64_t value);
    bool EditProperty(uint32_t key, uint64_t value);
    uint64_t GetProperty(uint32_t key) const;
    bool HasProperty(uint32_t key) const;
    bool RemoveProperty(uint32_t key);

    // The collision filter word of the object's root collidable. Changing it re-filters nothing: call
    // World::UpdateCollisionFilter.
    uint32_t GetFilterInfo() const { return filterInfo_; }
    void SetFilterInfo(uint32_t info) { filterInfo_ = info; }

    Shape* GetShape() const { return shape_; }
    World* GetWorld() const { return world_; }

  protected:
    WorldObject(Kind kind, Shape* shape);
    ~WorldObject() override;
    // Takes a reference on the new shape and gives up the old one.
    void ReplaceShape(Shape* shape);

  private:
    friend class World;
    friend struct WorldInternals;
    struct Property {
        uint32_t key;
        uint64_t value;
    };
    Kind kind_;
    uint32_t filterInfo_ = 0;
    Shape* shape_ = nullptr;
    World* world_ = nullptr;
    std::vector<Property> properties_;  // short lists: searched linearly
};

// Motion types: 1-5 dynamic (box inertia, sphere inertia, stabilised variants, thin box; all simulated
// alike), 6 keyframed, 7 fixed.
enum MotionType : uint32_t {
    kMotionDynamic = 1,
    kMotionSphereInertia = 2,
    kMotionBoxInertia = 3,
    kMotionStabilized = 4,
    kMotionThinBox = 5,
    kMotionKeyframed = 6,
    kMotionFixed = 7,
};

// Collidable qualities that the kit knows.
enum Quality : uint32_t {
    kQualityDebris = 3,
    kQualityMoving = 4,
    kQualityCritical = 5,
    kQualityKeyframed = 8,
};

enum class Deactivator : uint8_t { kNever, kSpatial };

struct BodyInfo {
    Shape* shape = nullptr;
    Transform transform;
    uint32_t motionType = kMotionDynamic;
    float mass = 1;
    Vector4 centerOfMass;         // local
    Vector4 inertia{1, 1, 1, 0};  // principal moments about the centre of mass (local axes)
    float friction = 0.5f;
    float restitution = 0.4f;
    float linearDamping = 0;
    float angularDamping = 0.05f;
    float maxLinearSpeed = 200;
    float maxAngularSpeed = 200;
    uint32_t quality = kQualityMoving;
    uint32_t filterInfo = 0;
    Deactivator deactivator = Deactivator::kSpatial;
};

class CollisionListener;
class ActivationListener;

class Body : public WorldObject {
  public:
    static Body* Create(const BodyInfo& info);

    uint32_t GetMotionType() const;
    // Fixed and keyframed bodies keep the dynamic mass and inertia for a later return to a dynamic type.
    void SetMotionType(uint32_t type);
    bool IsFixedOrKeyframed() const;

    float GetMass() const;         // the dynamic mass, kept while fixed or keyframed
    float GetInverseMass() const;  // 0 while fixed or keyframed
    // A new dynamic mass and inertia (the centre of mass stays where the body was made with it).
    void SetMassProperties(float mass, const Vector4& inertia);
    // A new collision shape with its centre of mass (local); the body keeps its transform. Inside a world
    // its pairs lose their agents and contacts, made again for the new shape by the next step. False
    // (nothing changed) for a null shape.
    bool SetShape(Shape* shape, const Vector4& centerOfMass);
    Vector4 GetInertiaLocal() const;  // the principal moments of the dynamic mass
    // New principal moments for the dynamic mass, which stays (ignored when not finite or negative).
    void SetInertiaLocal(const Vector4& inertia);
    Vector4 GetCenterOfMassLocal() const;
    Vector4 GetCenterOfMassWorld() const;
    // The inverse inertia tensor in world axes (symmetric), rows 0..2; zero while fixed or keyframed.
    void GetInverseInertiaWorld(Vector4 rows[3]) const;

    Transform GetTransform() const;
    Vector4 GetPosition() const;
    void SetTransform(const Transform& transform);
    void SetPosition(const Vector4& position);
    // The transform at a world time between the last two steps (approximated by interpolation); the
    // current transform outside that interval.
    Transform GetTransformAtTime(double time) const;

    Vector4 GetLinearVelocity() const;
    Vector4 GetAngularVelocity() const;
    void SetLinearVelocity(const Vector4& velocity);
    void SetAngularVelocity(const Vector4& velocity);
    Vector4 GetPointVelocity(const Vector4& point) const;
    void ApplyLinearImpulse(const Vector4& impulse);
    void ApplyPointImpulse(const Vector4& impulse, const Vector4& point);
    void ApplyAngularImpulse(const Vector4& impulse);
    // A force (or torque) applied over the next step only.
    void ApplyForce(const Vector4& force);
    void ApplyForceAtPoint(const Vector4& force, const Vector4& point);
    void ApplyTorque(const Vector4& torque);

    float GetLinearDamping() const;
    float GetAngularDamping() const;
    void SetLinearDamping(float damping);
    void SetAngularDamping(float damping);
    float GetMaxLinearSpeed() const;
    float GetMaxAngularSpeed() const;
    void SetMaxLinearSpeed(float speed);
    void SetMaxAngularSpeed(float speed);
    float GetFriction() const;
    float GetRestitution() const;
    void SetFriction(float friction);
    void SetRestitution(float restitution);

    uint32_t GetQuality() const { return quality_; }
    void SetQuality(uint32_t quality);
    Deactivator GetDeactivator() const { return deactivator_; }
    void SetDeactivator(Deactivator deactivator);
    bool IsActive() const;
    void Activate();
    void RequestDeactivation();

    // Per-body listeners, called after the world's (body A's before body B's).
    void AddCollisionListener(CollisionListener* listener);
    void RemoveCollisionListener(CollisionListener* listener);
    bool HasCollisionListener(const CollisionListener* listener) const;
    void AddActivationListener(ActivationListener* listener);
    void RemoveActivationListener(ActivationListener* listener);
    bool HasActivationListener(const ActivationListener* listener) const;

    struct Impl;
    Impl* impl() const { return impl_; }

  private:
    friend class World;
    friend struct WorldInternals;
    Body(const BodyInfo& info);
    ~Body() override;

    Impl* impl_ = nullptr;
    uint32_t quality_ = kQualityMoving;
    Deactivator deactivator_ = Deactivator::kSpatial;
    std::vector<CollisionListener*> collisionListeners_;
    std::vector<ActivationListener*> activationListeners_;
};

// The transform of a body (its current one), for callers that only hold the world object.
Transform GetPhysicsBodyTransform(const Body& body);

class PhantomOverlapListener;

// A phantom reports what overlaps it. An AABB phantom tests bounds only; a shape phantom tests its shape.
class Phantom : public WorldObject {
  public:
    static Phantom* CreateAabb(const Vector4& min, const Vector4& max, uint32_t filterInfo);
    static Phantom* CreateShape(Shape* shape, const Transform& transform, uint32_t filterInfo);

    bool IsShapePhantom() const { return GetShape() != nullptr; }
    void SetAabb(const Vector4& min, const Vector4& max);
    void SetTransform(const Transform& transform);
    Transform GetTransform() const;
    // What overlaps the phantom now (updated by every step and by moves of the phantom). A shape phantom
    // without overlap listeners finds it when asked: its steps and moves only mark it out of date.
    const std::vector<WorldObject*>& GetOverlapping() const;

    void AddOverlapListener(PhantomOverlapListener* listener);
    void RemoveOverlapListener(PhantomOverlapListener* listener);

    struct Impl;
    Impl* impl() const { return impl_; }

  private:
    friend class World;
    friend struct WorldInternals;
    Phantom(Shape* shape);
    ~Phantom() override;

    Impl* impl_ = nullptr;
    Vector4 min_, max_;
    Transform transform_;
    mutable std::vector<WorldObject*> overlapping_;
    mutable bool overlapStale_ = false;
    std::vector<PhantomOverlapListener*> listeners_;
};

// ---- Events ------------------------------------------------------------------------------------------

// Contact properties in the kit's packed form.
struct ContactProperties {
    uint16_t friction = 0;    // 8.8 fixed point
    uint8_t restitution = 0;  // in 1/128
    uint32_t userData = 0;
};

constexpr uint16_t kNoContactId = 0xFFFF;

// One contact point. The normal points from body B towards body A and lies on B's surface at `position`;
// `distance` is the separation (negative while the bodies interpenetrate): position + normal x distance
// is the point on A.
struct ContactPointEvent {
    Body* bodyA = nullptr;
    Body* bodyB = nullptr;
    Body* callbackBody = nullptr;  // the body whose listener is called; null for world listeners
    Vector4 position;
    Vector4 normal;
    float distance = 0;
    float projectedVelocity = 0;  // relative velocity of A against B along the normal
    uint16_t contactId = kNoContactId;
    uint32_t shapeKeyA = 0;  // child index in a collection, triangle index in a mesh, 0 otherwise
    uint32_t shapeKeyB = 0;
    ContactProperties* properties = nullptr;
    bool toi = false;  // a time-of-impact contact (the kit reports none at present)
    float toiTime = -1;
    bool rejected = false;  // added events: set by a listener to refuse the point
};

struct ContactRemovedEvent {
    Body* bodyA = nullptr;
    Body* bodyB = nullptr;
    Body* callbackBody = nullptr;
    uint16_t contactId = kNoContactId;
    ContactProperties* properties = nullptr;
};

struct ManifoldPoint {
    Vector4 position;
    Vector4 normal;
    float distance = 0;
    uint16_t contactId = kNoContactId;
    ContactProperties* properties = nullptr;
};

struct ContactProcessEvent {
    Body* bodyA = nullptr;
    Body* bodyB = nullptr;
    Body* callbackBody = nullptr;
    const ManifoldPoint* points = nullptr;
    int count = 0;
};

class CollisionListener {
  public:
    virtual ~CollisionListener() = default;
    // Called once for a new point during collision detection; setting `rejected` refuses it (the solver
    // never sees it and no confirmation follows).
    virtual void ContactPointAdded(ContactPointEvent& event) = 0;
    // Called once for each accepted point, after the detection of the step that added it.
    virtual void ContactPointConfirmed(ContactPointEvent& event) = 0;
    virtual void ContactPointRemoved(ContactRemovedEvent& event) = 0;
    // Called every step for every pair with contact points.
    virtual void ContactProcess(ContactProcessEvent& event) = 0;
};

class ActivationListener {
  public:
    virtual ~ActivationListener() = default;
    virtual void EntityDeactivated(Body& body) = 0;
    virtual void EntityActivated(Body& body) = 0;
};

class PhantomOverlapListener {
  public:
    virtual ~PhantomOverlapListener() = default;
    virtual void CollidableAdded(Phantom& phantom, WorldObject& object) = 0;
    virtual void CollidableRemoved(Phantom& phantom, WorldObject& object) = 0;
};

class Constraint;

struct BreakEvent {
    Constraint* constraint = nullptr;
    float impulse = 0;         // the impulse that broke it
    uint32_t systemIndex = 0;  // the breakable's index in its owner's tables
};

class BreakListener {
  public:
    virtual ~BreakListener() = default;
    virtual void ConstraintBroken(const BreakEvent& event) = 0;
};

// Told when an object's bounds leave the world's broad-phase box (once per leaving).
class WorldBorderListener {
  public:
    virtual ~WorldBorderListener() = default;
    virtual void ObjectLeftBroadPhase(WorldObject& object) = 0;
};

// ---- Collision filter --------------------------------------------------------------------------------

// The world's collision filter: four questions about filter words and the objects that carry them.
class CollisionFilter {
  public:
    virtual ~CollisionFilter() = default;
    virtual bool IsCollisionEnabled(const WorldObject& a, const WorldObject& b) const = 0;
    // Child `childKey` of `collection` (the shape of object `a` or a shape inside it) against object `b`.
    virtual bool IsCollisionEnabled(const WorldObject& a, const Shape& collection, uint32_t childKey,
                                    const WorldObject& b) const = 0;
    virtual bool IsRayEnabled(uint32_t rayFilterInfo, const Shape& collection, uint32_t childKey) const = 0;
    virtual bool IsRayEnabled(uint32_t rayFilterInfo, const WorldObject& object) const = 0;
};

// How the world's collision agents take a pair in which at least one body's shape is a convex list:
// the list as one convex piece (the convex hull of its children), or child by child.
enum class ConvexListCollisionType : int32_t { kTreatAsNormal = 0, kTreatAsList = 1 };

// Chooses per pair, once, when the pair's agent is made. Without one every convex list goes child by child.
class ConvexListFilter {
  public:
    virtual ~ConvexListFilter() = default;
    virtual ConvexListCollisionType GetConvexListCollisionType(const WorldObject& a,
                                                               const WorldObject& b) const = 0;
};

// ---- Constraints -------------------------------------------------------------------------------------

enum class ConstraintType : uint8_t {
    kBallAndSocket,
    kStiffSpring,
    kFixed,
    kGeneric,
    kLimitedHinge,
    kPrismatic,
    kRagdoll,
    kPointToPath,
    kPoweredChainLink,  // a link of a powered chain (made by PoweredChain only)
    kGenericScheme,     // rows from a list of commands (ConstraintScheme)
};

// A generic constraint: one frame (a pivot and three axes, world space) and per degree of freedom (linear
// 0..2, angular 3..5 about the frame's axes) a range: min > max leaves it free, min == max locks it, else
// it is limited to [min, max]. Friction (force or torque, 0 for none) resists motion of free or limited
// degrees.
struct GenericConstraintInfo {
    Transform frame;
    float min[6] = {};
    float max[6] = {};
    float friction[6] = {};
};

// A ragdoll joint: the bodies share the pivot; body B's twist axis stays within the cone angle of body A's,
// leans out of the plane normal to A's plane axis by an angle within [planeMin, planeMax], and turns about
// the twist axis by an angle within [twistMin, twistMax] (equal limits hold it there). Friction is a torque
// (0 for none). Axes and pivot are given in world space at the bodies' current transforms.
struct RagdollConstraintInfo {
    Vector4 pivot;
    Vector4 twistAxis{1, 0, 0, 0};
    Vector4 planeAxis{0, 1, 0, 0};
    float coneAngle = 0;
    float planeMin = 0, planeMax = 0;
    float twistMin = 0, twistMax = 0;
    float friction = 0;
};

// What of a ragdoll joint can change while it runs: the limits, and each body's twist and plane axes in
// that body's space (A's frame first).
struct RagdollLimits {
    float coneAngle = 0;
    float planeMin = 0, planeMax = 0;
    float twistMin = 0, twistMax = 0;
};
struct RagdollFrame {
    Vector4 twist{1, 0, 0, 0};
    Vector4 plane{0, 1, 0, 0};
};

// A path through space, walked by a parameter from GetStart to GetEnd. Points and directions are in the
// path's own space.
class PathCurve : public ReferencedObject {
  public:
    virtual Vector4 GetPoint(float t) const = 0;
    // The parameter of the path's point nearest to `near` (searched from `t`), and that point.
    virtual float GetNearestPoint(float t, const Vector4& near, Vector4& point) const = 0;
    virtual Vector4 GetTangent(float t) const = 0;
    virtual float GetStart() const = 0;
    virtual float GetEnd() const = 0;
    virtual float GetLengthFromStart(float t) const = 0;
    virtual Vector4 GetBinormal(float t) const = 0;
    virtual bool IsClosedLoop() const = 0;
    virtual void GetPointsToDraw(std::vector<Vector4>& points) const = 0;

  protected:
    PathCurve() = default;
};

// The rows a constraint's own data writes for one solver step. Points and directions are in world space; a
// row drives its error to 0 over the solver's usual share of a step.
class ConstraintRowWriter {
  public:
    virtual ~ConstraintRowWriter() = default;
    // Keeps (pointB - pointA) . dir at 0.
    virtual void Linear(const Vector4& dir, const Vector4& pointA, const Vector4& pointB) = 0;
    // Resists B's point sliding against A's along dir with at most the force.
    virtual void LinearFriction(const Vector4& dir, const Vector4& pointA, const Vector4& pointB,
                                float maxForce) = 0;
    // Keeps `value`, which grows as B's point moves along dir against A's, within [min, max]: no row while
    // it is inside, a one-sided row pushing it back once it is out.
    virtual void LinearLimit(const Vector4& dir, const Vector4& pointA, const Vector4& pointB, float value,
                             float min, float max) = 0;
    // Keeps B's turn against A about the unit axis at 0; `error` is how far B is turned past it now.
    virtual void Angular(const Vector4& axis, float error) = 0;
};

// The data of a point-to-path constraint written by its user: with it set, the constraint's rows are the
// ones this data writes, and the kit's own rows are not used.
class PointToPathData : public ReferencedObject {
  public:
    // Bytes of state each constraint using the data keeps (zero when the data is set on it).
    virtual size_t RuntimeSize() const = 0;
    // Writes one step's rows for bodies A and B at these transforms (a missing body's is the identity).
    virtual void BuildRows(const Transform& a, const Transform& b, void* runtime,
                           ConstraintRowWriter& rows) const = 0;

  protected:
    PointToPathData() = default;
};

// The commands of a scheme constraint, read in order at every solver step, and the parameters they read.
// Parameters are numbered in the order the commands that take one were added; a constraint made from the
// scheme keeps its own copy of them, which Constraint::SetSchemeParameter rewrites while it runs. Body A's
// pivot and basis are in A's own frame; B's pivot, basis and the linear directions are in B's space (world
// space when B is the world's fixed body). A command added after End, or with an index out of range,
// is refused (-1, nothing added).
class ConstraintScheme {
  public:
    // The strength s of the rows that follow until the next strength command: each one's error correction
    // and impulse bound are scaled by s (0 exerts nothing, 1 is rigid; clamped to [0, 1]). Parameter:
    // (s, s, s, 0), of which x is read.
    int32_t SetStrength(float strength);
    // Back to strength 1 for the rows that follow.
    void RestoreStrength();
    // The pivots (parameter: A's in A's frame, then B's in B's space).
    int32_t SetPivots(const Vector4& inA, const Vector4& inB);
    // The pivots held together along B's three axes.
    void ConstrainBall();
    // A's angular basis: its own axes.
    void SetAngularBasisABodyFrame();
    // B's angular basis (parameter: its three axes, in B's space).
    int32_t SetAngularBasisB(const Transform& basis);
    // A's turn against B about the first axis of B's basis, measured as the angle of A's second axis in
    // the plane of B's second and third, kept within [min, max] radians (parameter: (min, max, 0, 0)).
    int32_t LimitAngularAxis0(float min, float max);
    // Linear direction 0..2 (parameter: the direction in B's space, normalised when used).
    int32_t SetLinearDirection(int32_t index, const Vector4& direction);
    // (A's pivot - B's pivot) . direction held at 0.
    void ConstrainLinear(int32_t index);
    // (A's pivot - B's pivot) . direction kept within [min, max] (parameter: (min, max, 0, 0)).
    int32_t LimitLinear(int32_t index, float min, float max);
    void End();

    enum class Command : uint8_t {
        kStrength,
        kRestoreStrength,
        kPivots,
        kBall,
        kBasisABodyFrame,
        kBasisB,
        kAngularLimit0,
        kLinearDirection,
        kLinearConstrained,
        kLinearLimit,
        kEnd,
    };
    struct Step {
        Command command;
        int32_t index;      // the linear direction of the direction commands
        int32_t parameter;  // -1 for commands without one
    };
    const std::vector<Step>& Steps() const { return steps_; }
    int32_t ParameterCount() const { return static_cast<int32_t>(offsets_.size()); }
    // The first value of a parameter and how many it has (0 for an unknown index).
    int32_t ParameterOffset(int32_t parameter) const;
    int32_t ParameterSize(int32_t parameter) const;
    std::vector<Vector4>& Values() { return values_; }
    const std::vector<Vector4>& Values() const { return values_; }
    bool IsEnded() const { return ended_; }

  private:
    bool Add(Command command, int32_t index, const Vector4* values, int32_t count, int32_t& parameter);
    std::vector<Step> steps_;
    std::vector<Vector4> values_;
    std::vector<int32_t> offsets_;  // where each parameter begins in values_
    std::vector<int32_t> sizes_;
    bool ended_ = false;
};

class Constraint : public ReferencedObject {
  public:
    // A null body stands for the world's fixed body. Pivots and frames are given in world space at the
    // bodies' current transforms.
    static Constraint* CreateBallAndSocket(Body* a, Body* b, const Vector4& pivot);
    static Constraint* CreateStiffSpring(Body* a, Body* b, const Vector4& pivotA, const Vector4& pivotB);
    static Constraint* CreateFixed(Body* a, Body* b, const Transform& frame);
    static Constraint* CreateGeneric(Body* a, Body* b, const GenericConstraintInfo& info);
    // Rotation about the axis through the pivot within [min, max] radians of where the bodies are now;
    // friction is a torque (0 for none).
    static Constraint* CreateLimitedHinge(Body* a, Body* b, const Vector4& pivot, const Vector4& axis,
                                          float min, float max, float friction);
    // Sliding along the axis through the pivot within [min, max] of where the bodies are now, no rotation;
    // friction is a force (0 for none).
    static Constraint* CreatePrismatic(Body* a, Body* b, const Vector4& pivot, const Vector4& axis, float min,
                                       float max, float friction);
    static Constraint* CreateRagdoll(Body* a, Body* b, const RagdollConstraintInfo& info);
    // Body A's point at the pivot slides along the path, which moves with body B (`pathToWorld` places it
    // in the world at B's current transform); past the path's ends it stops unless the path loops. A's
    // rotation is held to the path's frame (tangent, binormal, normal) as it is now. Friction is a force
    // along the path (0 for none). The constraint holds a reference to the path.
    static Constraint* CreatePointToPath(Body* a, Body* b, const Vector4& pivot, PathCurve* path,
                                         const Transform& pathToWorld, float friction);
    // The path of a point-to-path constraint (null for other kinds).
    PathCurve* GetPath() const { return path_; }
    // Point-to-path constraints only (false for other kinds): its rows come from the data from now on (a
    // reference is held, the old data's released, the state zeroed); null goes back to the kit's own rows.
    bool SetPointToPathData(PointToPathData* data);
    PointToPathData* GetPointToPathData() const;
    // The state the data keeps for this constraint (null without data).
    void* GetPointToPathRuntime() const;
    // Rows from the scheme's commands (copied, parameters included); a scheme without End is refused.
    static Constraint* CreateGenericScheme(Body* a, Body* b, const ConstraintScheme& scheme);
    // Scheme constraints only (false for other kinds, an unknown index, more values than the parameter
    // holds or values that are not finite): the parameter's first `count` values from now on; body A wakes.
    bool SetSchemeParameter(int32_t index, const Vector4* values, int32_t count);
    // The parameter's first `count` values as they are now (false as above).
    bool GetSchemeParameter(int32_t index, Vector4* out, int32_t count) const;
    // Solved before the constraints of lower priority (1 by default).
    void SetPriority(uint8_t priority) { priority_ = priority; }
    uint8_t GetPriority() const { return priority_; }
    // The limits of a limited hinge or prismatic constraint (0, 0 for other kinds).
    void GetLimits(float& min, float& max) const;
    // Ragdoll joints only (false for other kinds): the limits, the frames, the pivots in each body's space,
    // the strength of each limit (1 after creation: the share of a limit's error corrected per step), and the
    // impulse each limit row took in the last solve (0 for a row that was not active).
    bool GetRagdollLimits(RagdollLimits& out) const;
    bool SetRagdollLimits(const RagdollLimits& limits);
    bool GetRagdollFrames(RagdollFrame& a, RagdollFrame& b) const;
    bool SetRagdollFrames(const RagdollFrame& a, const RagdollFrame& b);
    bool GetRagdollPivots(Vector4& inA, Vector4& inB) const;
    // Each body's pivot in its own space (a fixed side's in world space) from now on; body A wakes. False,
    // nothing changed, for other kinds or a pivot out of the kit's range.
    bool SetRagdollPivots(const Vector4& inA, const Vector4& inB);
    bool SetRagdollLimitStrength(float twist, float cone, float plane);
    bool GetRagdollLimitStrength(float& twist, float& cone, float& plane) const;
    bool GetRagdollLimitImpulses(float& cone, float& plane, float& twist) const;
    // Where the joint's two pivots are in the world now, each carried by its body: ball-and-socket,
    // ragdoll, fixed, generic, hinge and prismatic joints; false for the others.
    bool GetWorldPivots(Vector4& a, Vector4& b) const;
    // Where the joint's two frames lie in the world now, each carried by its body (a pivot side has the
    // world's axes; a ragdoll side's first two axes are its twist and plane axes): ball-and-socket, stiff
    // spring, fixed, generic, hinge, prismatic and ragdoll joints; false for path and chain joints.
    bool GetWorldFrames(Transform& a, Transform& b) const;
    // Moves the joint onto other bodies (null: the world's fixed body), its frames at the given world
    // transforms as the new bodies lie now. Kind, limits, motors, friction, breakability, broken state,
    // priority and world stay; the library joint is made again in its own storage, so that nothing is
    // allocated. False, nothing changed, for kinds GetWorldFrames refuses or two missing bodies. A joint
    // whose two sides are one body must be kept out of the world.
    bool Rebind(Body* a, Body* b, const Transform& frameA, const Transform& frameB);

    ConstraintType GetType() const { return type_; }
    Body* GetBodyA() const { return bodyA_; }
    Body* GetBodyB() const { return bodyB_; }
    World* GetWorld() const { return world_; }
    uint64_t userData = 0;
    int32_t dataIndex = -1;  // the entry of the physics data that made it; -1 for none

    // The breakable wrapper: broken when a sub-step's impulse passes threshold x step.
    void MakeBreakable(float threshold, bool removeWhenBroken, uint32_t systemIndex);
    bool IsBreakable() const { return breakable_; }
    float GetBreakThreshold() const { return threshold_; }
    void SetBreakThreshold(float threshold) { threshold_ = threshold; }
    bool GetRemoveWhenBroken() const { return removeWhenBroken_; }
    uint32_t GetSystemIndex() const { return systemIndex_; }
    bool IsBroken() const { return broken_; }
    // Breaks or repairs it by hand (no break event).
    void SetBroken(bool broken);
    void SetBreakListener(BreakListener* listener) { breakListener_ = listener; }
    BreakListener* GetBreakListener() const { return breakListener_; }

    struct Impl;
    Impl* impl() const { return impl_; }

  private:
    friend class World;
    friend struct WorldInternals;
    friend class PoweredChain;
    Constraint(ConstraintType type, Body* a, Body* b);
    ~Constraint() override;

    ConstraintType type_;
    Body* bodyA_;
    Body* bodyB_;
    World* world_ = nullptr;
    Impl* impl_ = nullptr;
    bool breakable_ = false;
    bool removeWhenBroken_ = false;
    bool broken_ = false;
    float threshold_ = 0;
    uint32_t systemIndex_ = 0;
    uint8_t priority_ = 1;
    float min_ = 0, max_ = 0;
    BreakListener* breakListener_ = nullptr;
    PathCurve* path_ = nullptr;
};

// ---- Powered chains ----------------------------------------------------------------------------------

// One angular motor of a chain link: each step it asks the relative turn about its axis for
// tau x error / h - damping x relative angular velocity, with an impulse within +-maxForce x h.
struct ChainMotor {
    float tau = 0.1f;
    float damping = 0.7f;
    float maxForce = 100.0f;
    uint8_t state = 0;  // 0 on, 2 off
};
constexpr uint8_t kChainMotorOn = 0;
constexpr uint8_t kChainMotorOff = 2;

// A chain of bodies (the root, then one per link) whose links turn towards target rotations by three
// motors each, about the axes of the link's first body. A link's rotation is B's orientation in A's space;
// its target is a turn from the initial rotation (identity: hold the rotation the link was made with).
// Rotations are quaternions (x, y, z, w). The joints' limits and pivots are other constraints' work.
class PoweredChain : public ReferencedObject {
  public:
    static PoweredChain* Create();
    // Entity 0 is the root; link i joins entity i to entity i + 1. AddLink before the link's body.
    void AddEntity(Body* body);
    void AddLink(const Vector4& pivotInA, const Vector4& pivotInB, const Vector4& initialRotation);
    int32_t GetEntityCount() const { return static_cast<int32_t>(entities_.size()); }
    Body* GetEntity(int32_t i) const;
    int32_t GetLinkCount() const { return static_cast<int32_t>(links_.size()); }
    // Null for a link out of range or an axis beyond 2.
    ChainMotor* GetMotor(int32_t link, int32_t axis);
    void SetTarget(int32_t link, const Vector4& rotation);
    Vector4 GetTarget(int32_t link) const;
    Vector4 GetInitialRotation(int32_t link) const;
    // The links whose two bodies are present go into the world together; false when already in one.
    bool AddToWorld(World* world);
    void RemoveFromWorld();
    World* GetWorld() const { return world_; }

    struct Link;

  private:
    PoweredChain() = default;
    ~PoweredChain() override;
    std::vector<Body*> entities_;
    std::vector<Link*> links_;
    World* world_ = nullptr;
};

// ---- Plane solver --------------------------------------------------------------------------------------

// A plane a moving point may not pass: normal (x, y, z, unit) and offset w, so that n . p + w is the
// point's distance in front of it; the plane moves with `velocity`. Upward-facing planes (n . up > 0) hold
// the point by friction: it keeps still on them while its sliding speed is within staticFriction times
// the speed the plane took away, else that sliding speed loses dynamicFriction times it. Where planes ask
// for contrary velocities the one of higher priority wins.
struct SurfaceConstraint {
    Vector4 plane{0, 1, 0, 0};
    Vector4 velocity;
    float staticFriction = 0;
    float extraUpStaticFriction = 0;
    float extraDownStaticFriction = 0;
    float dynamicFriction = 0;
    int32_t priority = 0;
};

struct SurfaceSolverInput {
    Vector4 position;
    Vector4 velocity;
    Vector4 maxSurfaceVelocity{10, 10, 10, 0};
    Vector4 up{0, 1, 0, 0};
    float deltaTime = 1.0f / 60.0f;
    float minDeltaTime = 0;
    const SurfaceConstraint* constraints = nullptr;
    int32_t count = 0;
};

struct SurfaceSolverOutput {
    Vector4 position;
    Vector4 velocity;     // at the end of the time step
    float deltaTime = 0;  // the time the point moved (the whole step unless it was held everywhere)
    int32_t iterations = 0;
};

// Moves the point with its velocity for the time step, through the planes: a plane the point reaches is
// met at its time of impact, and the rest of the step goes on along it. At most 64 planes are read; plane
// velocities are held within maxSurfaceVelocity on each axis.
void SolveSurfaceConstraints(const SurfaceSolverInput& input, SurfaceSolverOutput& output);

// ---- Queries -----------------------------------------------------------------------------------------

struct RayInput {
    Vector4 from;
    Vector4 to;
    uint32_t filterInfo = 0;
};

struct RayHit {
    float fraction = 1;
    Vector4 normal;
    WorldObject* object = nullptr;
    uint32_t shapeKey = 0;
};

class RayCollector {
  public:
    virtual ~RayCollector() = default;
    virtual void AddHit(const RayHit& hit) = 0;
    // Hits farther than this are not reported (the closest collector lowers it).
    float earlyOutFraction = 1;
};

class ClosestRayCollector : public RayCollector {
  public:
    void AddHit(const RayHit& hit) override;
    bool HasHit() const { return hit.object != nullptr; }
    RayHit hit;
};

class AllRayCollector : public RayCollector {
  public:
    void AddHit(const RayHit& hit) override { hits.push_back(hit); }
    void SortByFraction();
    std::vector<RayHit> hits;
};

// A point of a shape cast or a closest-points query.
struct CdPoint {
    Vector4 position;    // on the other object
    Vector4 normal;      // from the other object towards the queried shape
    float distance = 0;  // cast: fraction of the path; closest points: separation
    WorldObject* object = nullptr;
    uint32_t shapeKey = 0;
};

class CdPointCollector {
  public:
    virtual ~CdPointCollector() = default;
    virtual void AddPoint(const CdPoint& point) = 0;
    float earlyOutDistance = 3.4028235e38f;
};

// Keeps the nearest point.
class ClosestCdPointCollector : public CdPointCollector {
  public:
    void AddPoint(const CdPoint& point) override;
    bool HasHit() const { return point.object != nullptr; }
    CdPoint point;
};

// Keeps every point.
class AllCdPointCollector : public CdPointCollector {
  public:
    void AddPoint(const CdPoint& point) override { points.push_back(point); }
    void SortByDistance();
    std::vector<CdPoint> points;
};

// ---- Character proxy -----------------------------------------------------------------------------------

class CharacterProxy;

// What a character proxy's creation fixes; the proxy moves its shape phantom.
struct CharacterProxyInfo {
    Vector4 position{0, 0, 0, 1};
    Vector4 velocity;
    float dynamicFriction = 0;
    float staticFriction = 0;
    float keepContactTolerance = 0.1f;
    Vector4 up{0, 1, 0, 0};
    float extraUpStaticFriction = 0;
    float extraDownStaticFriction = 0;
    Phantom* shapePhantom = nullptr;
    float keepDistance = 0.05f;
    float contactAngleSensitivity = 10;
    int32_t userPlanes = 4;
    float maxCharacterSpeedForSolver = 10;
    float characterStrength = 3.40282e38f;
    float characterMass = 0;
    float maxSlope = 1.5707964f;
    float penetrationRecoverySpeed = 1.0f;
    int32_t maxCastIterations = 10;
    bool refreshManifoldInCheckSupport = false;
};

class CharacterProxyListener {
  public:
    virtual ~CharacterProxyListener() = default;
    // The planes the proxy is about to solve with and the solver's input (velocity, time steps); the
    // listener may change both (the input's plane pointer and count are set after it).
    virtual void ProcessConstraints(CharacterProxy& proxy, SurfaceSolverInput& input,
                                    std::vector<SurfaceConstraint>& constraints) {
        (void)proxy, (void)input, (void)constraints;
    }
    virtual void ContactPointAdded(CharacterProxy& proxy, const CdPoint& point) { (void)proxy, (void)point; }
    virtual void ContactPointRemoved(CharacterProxy& proxy, const CdPoint& point) {
        (void)proxy, (void)point;
    }
};

// Moves a shape phantom through the world as a character: it keeps a manifold of the points around the
// phantom, solves its velocity against their planes and casts the phantom along the move, stopping at
// each new hit, up to the cast iteration count.
class CharacterProxy : public ReferencedObject {
  public:
    explicit CharacterProxy(const CharacterProxyInfo& info);
    ~CharacterProxy() override;

    // One step of dt: the manifold, the solve and the casts. Nothing without a phantom in a world.
    virtual void Integrate(float dt);
    // Whether the proxy stands on something along `down` (the planes' solve of a small move that way).
    virtual bool CheckSupport(const Vector4& down);
    // Refreshes the manifold from the points around the phantom (overridable).
    virtual void UpdateManifold();
    // The plane of a manifold point: its normal and distance (less the keep distance), the other body's
    // velocity at the point, the frictions and priority (overridable).
    virtual void ExtractSurfaceConstraint(const CdPoint& point, SurfaceConstraint& out) const;
    // Whether a point of another object takes part in the manifold and stops casts (true here).
    virtual bool FilterContact(const CdPoint& point) const { return (void)point, true; }

    Vector4 GetPosition() const;
    void SetPosition(const Vector4& position);
    Vector4 GetLinearVelocity() const { return velocity_; }
    void SetLinearVelocity(const Vector4& velocity) { velocity_ = velocity; }
    Phantom* GetShapePhantom() const { return info_.shapePhantom; }
    // Moves the proxy onto another phantom (referenced), at the proxy's position.
    void SetShapePhantom(Phantom* phantom);
    void SetMaxCastIterations(int32_t count) { info_.maxCastIterations = count; }
    const CharacterProxyInfo& GetInfo() const { return info_; }
    const std::vector<CdPoint>& GetManifold() const { return manifold_; }
    void AddListener(CharacterProxyListener* listener);
    void RemoveListener(CharacterProxyListener* listener);

  private:
    void Solve(float dt, Vector4& position, Vector4& velocity);
    // The listeners as they are now, for one round of calls that may add or remove some: the proxy's own
    // list while no other round runs (kept from step to step, so that a warm step takes nothing from the
    // heap), else `own`.
    const std::vector<CharacterProxyListener*>& ListenersForCall(std::vector<CharacterProxyListener*>& own);

    CharacterProxyInfo info_;
    Vector4 velocity_;
    std::vector<CdPoint> manifold_;
    std::vector<SurfaceConstraint> constraints_;
    std::vector<CharacterProxyListener*> listeners_;
    // Scratch kept between steps: the points round the phantom, the next manifold, the listeners called.
    AllCdPointCollector around_;
    std::vector<CdPoint> fresh_;
    std::vector<CharacterProxyListener*> calling_;
    int32_t callDepth_ = 0;
    int32_t manifoldDepth_ = 0;
};

// ---- World -------------------------------------------------------------------------------------------

struct WorldInfo {
    Vector4 gravity{0, -9.8f, 0, 0};
    Vector4 broadPhaseMin{-1000, -1000, -1000, 0};
    Vector4 broadPhaseMax{1000, 1000, 1000, 0};
    int solverIterations = 4;
    bool deactivation = true;
    // The caller's; it must outlive the world (null: every convex list collides child by child).
    const ConvexListFilter* convexListFilter = nullptr;
};

enum class FilterUpdateMode : uint8_t { kFull, kDisableEntityEntity };

// The times of one sub-step as an action sees them.
struct StepInfo {
    float startTime = 0;
    float endTime = 0;
    float deltaTime = 0;
    float invDeltaTime = 0;
};

// Work that the world runs once per sub-step, before its solver: an action pushes its bodies through
// impulses and velocities (a vehicle on its chassis). The world holds a reference while it lists one.
class Action : public ReferencedObject {
  public:
    virtual void ApplyAction(const StepInfo& step) = 0;
    // The body the action works on (may be null).
    Body* GetEntity() const { return entity_; }
    World* GetWorld() const { return world_; }

  protected:
    explicit Action(Body* entity) : entity_(entity) {}

  private:
    friend class World;
    Body* entity_;
    World* world_ = nullptr;
};

class World : public ReferencedObject {
  public:
    static World* Create(const WorldInfo& info);

    Vector4 GetGravity() const;
    void SetGravity(const Vector4& gravity);
    // The box of the broad phase: objects that leave it are reported.
    void GetBroadPhaseExtents(Vector4& min, Vector4& max) const;
    // The world's own fixed body (constraints to the world attach to it).
    Body* GetFixedBody() const { return fixedBody_; }
    double GetCurrentTime() const { return time_; }

    // One sub-step of the given length: solve on the last manifolds, integrate, clamp speed limits,
    // after-integration hook, collision detection, after-detection hook, activation update and events.
    void Step(float step);
    using StepHook = void (*)(World& world, float step, void* context);
    void SetAfterIntegrationHook(StepHook hook, void* context);
    void SetAfterCollisionDetectionHook(StepHook hook, void* context);

    // Objects: the world takes a reference and gives it back on removal.
    void AddBody(Body* body);
    void RemoveBody(Body* body);
    void AddPhantom(Phantom* phantom);
    void RemovePhantom(Phantom* phantom);
    // Batch removal: as removing each in turn.
    void RemoveBodies(Body* const* bodies, int count);
    void RemovePhantoms(Phantom* const* phantoms, int count);
    void AddConstraint(Constraint* constraint);
    void RemoveConstraint(Constraint* constraint);
    const std::vector<Body*>& GetBodies() const { return bodies_; }
    // Actions, run in the order they were added. An action is listed once, by one world only (false
    // otherwise); removing one the world does not list does nothing.
    bool AddAction(Action* action);
    void RemoveAction(Action* action);
    const std::vector<Action*>& GetActions() const { return actions_; }

    // The filter is the caller's (it must outlive the world or be replaced); null lets everything collide.
    void SetCollisionFilter(const CollisionFilter* filter) { filter_ = filter; }
    const CollisionFilter* GetCollisionFilter() const { return filter_; }
    const ConvexListFilter* GetConvexListFilter() const { return convexListFilter_; }
    // Re-runs the filter on the pairs of one object: kFull drops pairs the filter now refuses and lets
    // new ones form; kDisableEntityEntity drops every body-body pair of it until the next full update.
    void UpdateCollisionFilter(WorldObject* object, FilterUpdateMode mode);
    void UpdateCollisionFilterOnWorld();

    void AddCollisionListener(CollisionListener* listener);
    void RemoveCollisionListener(CollisionListener* listener);
    void AddActivationListener(ActivationListener* listener);
    void RemoveActivationListener(ActivationListener* listener);
    void AddBreakListener(BreakListener* listener);
    void RemoveBreakListener(BreakListener* listener);
    void AddWorldBorderListener(WorldBorderListener* listener);
    void RemoveWorldBorderListener(WorldBorderListener* listener);

    // Constraints broken so far (in the order they broke); the table empties when they are repaired.
    const std::vector<Constraint*>& GetBrokenConstraints() const { return broken_; }

    // Queries. One whose points are not finite, or lie so far out that the distances between them overflow
    // (beyond kQueryCoordinateLimit on an axis), finds nothing and is counted in RefusedQueries.
    static constexpr float kQueryCoordinateLimit = 1e18f;
    static bool IsQueryPoint(const Vector4& point);
    static bool IsQueryTransform(const Transform& transform);
    uint64_t RefusedQueries() const { return refusedQueries_.load(std::memory_order_relaxed); }
    void CastRay(const RayInput& input, RayCollector& collector) const;
    // Sweeps a convex shape from a transform to a position; `startCollector` (may be null) gets what
    // already touches the shape at the start, `castCollector` the hits along the path (distance =
    // fraction). With `self`, the object the shape stands for (a character's phantom), the world's filter
    // judges each pair with it, pair exceptions included, and the object itself is never hit; without it,
    // the filter info alone. With kBodiesAndPhantoms the path also meets the shape phantoms (a phantom
    // made from a box only stands for a region and is never met); the start points are bodies' only.
    enum class CastTargets : uint8_t { kBodies, kBodiesAndPhantoms };
    void LinearCast(const Shape& shape, const Transform& from, const Vector4& to, uint32_t filterInfo,
                    CdPointCollector* startCollector, CdPointCollector& castCollector,
                    const WorldObject* self = nullptr, CastTargets targets = CastTargets::kBodies) const;
    // Points of other objects within `tolerance` of the object's shape; a phantom's pairs are judged as
    // the pairs of the phantom itself.
    void GetClosestPoints(const WorldObject& object, float tolerance, CdPointCollector& collector) const;
    void GetClosestPoints(const Shape& shape, const Transform& transform, uint32_t filterInfo,
                          float tolerance, CdPointCollector& collector,
                          const WorldObject* self = nullptr) const;
    // The same points against one body only, which the caller has already let through its own filter (the
    // world's filter is not asked); nothing for a phantom or a body of another world.
    void GetClosestPointsWith(const Shape& shape, const Transform& transform, const WorldObject& other,
                              float tolerance, CdPointCollector& collector) const;
    // The shape phantoms of the world that the shape at the transform touches or overlaps (the queries above
    // see bodies only), in the order they were added.
    void GetOverlappingPhantoms(const Shape& shape, const Transform& transform,
                                std::vector<Phantom*>& out) const;

    struct Impl;
    Impl* impl() const { return impl_; }

  private:
    friend class Body;
    friend class Phantom;
    friend class Constraint;
    friend struct WorldInternals;
    explicit World(const WorldInfo& info);
    ~World() override;

    bool Refuse() const {
        refusedQueries_.fetch_add(1, std::memory_order_relaxed);
        return true;
    }

    Impl* impl_ = nullptr;
    mutable std::atomic<uint64_t> refusedQueries_{0};
    Body* fixedBody_ = nullptr;
    double time_ = 0;
    const CollisionFilter* filter_ = nullptr;
    const ConvexListFilter* convexListFilter_ = nullptr;
    std::vector<Body*> bodies_;
    std::vector<Phantom*> phantoms_;
    std::vector<Constraint*> constraints_;
    std::vector<Action*> actions_;
    // A copy of the list for one round of actions, kept so that a step takes nothing from the heap.
    std::vector<Action*> runningActions_;
    std::vector<Constraint*> broken_;
    std::vector<CollisionListener*> collisionListeners_;
    std::vector<ActivationListener*> activationListeners_;
    std::vector<BreakListener*> breakListeners_;
    std::vector<WorldBorderListener*> borderListeners_;
};

}  // namespace kit
