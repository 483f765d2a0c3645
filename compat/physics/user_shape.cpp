// User shapes: a concave shape type of the rigid-body library whose bounds come from the caller, and a
// collision agent that meets convex shapes with it as spheres answered by the caller.
#include <BulletCollision/CollisionDispatch/btActivatingCollisionAlgorithm.h>
#include <BulletCollision/CollisionDispatch/btCollisionObjectWrapper.h>
#include <BulletCollision/CollisionDispatch/btManifoldResult.h>
#include <BulletCollision/CollisionShapes/btConcaveShape.h>

#include <algorithm>

#include "compat/physics/internal.h"

namespace kit {

namespace {

// Adapts the caller's queries to a library shape. Only bounds pass through here; contacts are made
// by UserShapeAgent, which gets the queries back through Queries().
class LibraryUserShape : public btConcaveShape {
  public:
    explicit LibraryUserShape(UserShapeQueries* queries) : queries_(queries) {
        // The dispatcher picks an agent by this type, so it must stay the one
        // RegisterUserShapeAgent registers.
        m_shapeType = CUSTOM_CONCAVE_SHAPE_TYPE;
    }
    void getAabb(const btTransform& t, btVector3& aabbMin, btVector3& aabbMax) const override {
        Vector4 lo, hi;
        queries_->GetAabb(lo, hi);
        // The box of the eight corners under the transform.
        const btVector3 centre = 0.5f * (ToBt(hi) + ToBt(lo));
        const btVector3 half = 0.5f * (ToBt(hi) - ToBt(lo));
        // The absolute rotation gives the extents of the turned box without visiting its corners:
        // half (1, 2, 3) turned 90 degrees about z becomes (2, 1, 3).
        const btMatrix3x3 abs = t.getBasis().absolute();
        const btVector3 c = t(centre);
        const btVector3 e(abs[0].dot(half), abs[1].dot(half), abs[2].dot(half));
        aabbMin = c - e;
        aabbMax = c + e;
    }
    // Collisions go to the sphere agent and rays to the queries: the library sees no triangles.
    void processAllTriangles(btTriangleCallback*, const btVector3&, const btVector3&) const override {}
    // Bullet takes a zero inertia as an inverse inertia of zero, so torques do not turn a body
    // with this shape.
    void calculateLocalInertia(btScalar, btVector3& inertia) const override { inertia.setValue(0, 0, 0); }
    void setLocalScaling(const btVector3& scaling) override { scaling_ = scaling; }
    const btVector3& getLocalScaling() const override { return scaling_; }
    const char* getName() const override { return "KitUserShape"; }
    UserShapeQueries* Queries() const { return queries_; }

  private:
    // Not owned: nothing here deletes it, so it must outlive the shape and every agent that has
    // picked it up.
    UserShapeQueries* queries_;
    btVector3 scaling_{1, 1, 1};
};

void AddCorners(const btVector3& lo, const btVector3& hi, float radius, const btTransform& t,
                std::vector<Vector4>& out) {
    for (int i = 0; i < 8; ++i) {
        // Bits 0, 1 and 2 of i choose hi over lo in x, y and z: i = 5 gives (hi.x, lo.y, hi.z).
        const btVector3 p((i & 1) ? hi.x() : lo.x(), (i & 2) ? hi.y() : lo.y(), (i & 4) ? hi.z() : lo.z());
        Vector4 v = FromBt(t(p));
        v.w = radius;
        out.push_back(v);
    }
}

// With `keys`, every sphere added gets the key: the child index in the outermost list.
void SpheresOf(const btCollisionShape* shape, const btTransform& t, std::vector<Vector4>& out,
               std::vector<uint32_t>* keys = nullptr, uint32_t key = 0, bool top = true) {
    struct KeyFill {
        std::vector<Vector4>& out;
        std::vector<uint32_t>* keys;
        uint32_t key;
        // Runs at each return of the switch and gives the key to whatever was added since entry.
        // It relies on keys and out having equal lengths on entry. In a compound the children have
        // already filled theirs, so the outer call adds none: a sphere child then a box child
        // yield 0 followed by eight 1s.
        ~KeyFill() {
            if (keys) keys->resize(out.size(), key);
        }
    } fill{out, keys, key};
    switch (shape->getShapeType()) {
        case SPHERE_SHAPE_PROXYTYPE: {
            Vector4 c = FromBt(t.getOrigin());
            c.w = static_cast<const btSphereShape*>(shape)->getRadius();
            out.push_back(c);
            return;
        }
        case MULTI_SPHERE_SHAPE_PROXYTYPE: {
            const auto* m = static_cast<const btMultiSphereShape*>(shape);
            for (int i = 0; i < m->getSphereCount(); ++i) {
                Vector4 c = FromBt(t(m->getSpherePosition(i)));
                c.w = m->getSphereRadius(i);
                out.push_back(c);
            }
            return;
        }
        case BOX_SHAPE_PROXYTYPE: {
            const auto* box = static_cast<const btBoxShape*>(shape);
            const float margin = box->getMargin();
            // The corners are pulled in by the margin, so spheres of that radius reach the outer
            // faces again: half extent 1 with margin 0.04 puts centres at 0.96.
            const btVector3 half = box->getHalfExtentsWithMargin() - btVector3(margin, margin, margin);
            AddCorners(-half, half, margin, t, out);
            return;
        }
        case CONVEX_HULL_SHAPE_PROXYTYPE: {
            const auto* hull = static_cast<const btConvexHullShape*>(shape);
            for (int i = 0; i < hull->getNumPoints(); ++i) {
                Vector4 c = FromBt(t(hull->getUnscaledPoints()[i]));
                c.w = hull->getMargin();
                out.push_back(c);
            }
            return;
        }
        case COMPOUND_SHAPE_PROXYTYPE: {
            const auto* compound = static_cast<const btCompoundShape*>(shape);
            // Each child's spheres carry its index (the top list's index for nested lists).
            for (int i = 0; i < compound->getNumChildShapes(); ++i) {
                SpheresOf(compound->getChildShape(i), t * compound->getChildTransform(i), out, keys,
                          top ? static_cast<uint32_t>(i) : key, false);
            }
            return;
        }
        default: {
            btVector3 lo, hi;
            // The box is taken in the shape's own space and only its corners are transformed, so
            // it turns with the shape. Radius 0 makes the corners plain points.
            shape->getAabb(btTransform::getIdentity(), lo, hi);
            AddCorners(lo, hi, 0, t, out);
            return;
        }
    }
}

// The (convex, user) agent and its flipped twin: the convex shape's spheres against the user's answers.
class UserShapeAgent : public btActivatingCollisionAlgorithm {
  public:
    UserShapeAgent(const btCollisionAlgorithmConstructionInfo& ci, const btCollisionObjectWrapper* body0,
                   const btCollisionObjectWrapper* body1, bool userFirst)
        : btActivatingCollisionAlgorithm(ci, body0, body1), userFirst_(userFirst) {
        // The agent owns this manifold for its whole life, so contact points persist from step to
        // step; the destructor hands it back.
        manifold_ = m_dispatcher->getNewManifold(body0->getCollisionObject(), body1->getCollisionObject());
    }
    ~UserShapeAgent() override {
        // Uses the cached queries_, as no body is at hand here. A null state, from a pair never
        // processed or from CreatePairState itself, is not passed on.
        if (state_) queries_->DestroyPairState(state_);
        if (manifold_) m_dispatcher->releaseManifold(manifold_);
    }

    void processCollision(const btCollisionObjectWrapper* body0, const btCollisionObjectWrapper* body1,
                          const btDispatcherInfo&, btManifoldResult* result) override {
        const btCollisionObjectWrapper* user = userFirst_ ? body0 : body1;
        const btCollisionObjectWrapper* convex = userFirst_ ? body1 : body0;
        // The cast is unchecked: it holds because the agent is registered only for the custom
        // type, on the side userFirst_ names.
        const auto* shape = static_cast<const LibraryUserShape*>(user->getCollisionShape());
        // Must come before any addContactPoint, which writes into the manifold set here.
        result->setPersistentManifold(manifold_);
        // Spheres in the user shape's space.
        const btTransform toUser = user->getWorldTransform().inverse() * convex->getWorldTransform();
        spheres_.clear();
        SpheresOf(convex->getCollisionShape(), toUser, spheres_);
        // Answers match spheres by index. Resizing does not reset entries left from the previous
        // call, so CollideSpheres has to write one for every sphere.
        answers_.resize(spheres_.size());
        const float tolerance = manifold_->getContactBreakingThreshold();
        // Done once, on the first call, when the shape is first at hand. The state gets the convex
        // shape's box in user space as it is then; later calls reuse the state without a new box.
        if (!queries_) {
            queries_ = shape->Queries();
            btVector3 lo, hi;
            convex->getCollisionShape()->getAabb(toUser, lo, hi);
            state_ = queries_->CreatePairState(FromBt(lo, 1), FromBt(hi, 1));
        }
        if (!spheres_.empty())
            queries_->CollideSpheres(spheres_.data(), static_cast<int>(spheres_.size()), tolerance,
                                     answers_.data(), state_);
        const btMatrix3x3& basis = user->getWorldTransform().getBasis();
        for (size_t i = 0; i < spheres_.size(); ++i) {
            const Vector4& s = spheres_[i];
            const Vector4& a = answers_[i];
            // Written as a negation so that a NaN distance is skipped too. Negative distances,
            // meaning penetration, pass.
            if (!(a.w <= tolerance)) continue;
            const btVector3 n =
                (basis * btVector3(a.x, a.y, a.z)).safeNormalize();  // from the user shape out
            const btVector3 centre = user->getWorldTransform()(btVector3(s.x, s.y, s.z));
            // The sphere's surface point facing the user shape. With radius 0.5, centre at height
            // 0.6, n up and a.w 0.1, it lies at 0.1.
            const btVector3 onConvex = centre - n * s.w;
            if (userFirst_) {
                // B is the convex body: its normal points towards the user shape.
                result->addContactPoint(-n, onConvex, a.w);
            } else {
                // Bullet wants the point on B, here the user shape, so the distance is taken off
                // along n: 0.1 - 0.1 = 0 in the same example. At a.w -0.1 the centre is at 0.4,
                // onConvex at -0.1, and the result is again 0.
                result->addContactPoint(n, onConvex - n * a.w, a.w);
            }
        }
        // Moves kept points along with the bodies and drops those that have parted beyond the
        // breaking threshold.
        result->refreshContactPoints();
    }
    btScalar calculateTimeOfImpact(btCollisionObject*, btCollisionObject*, const btDispatcherInfo&,
                                   btManifoldResult*) override {
        // A fraction of 1 lets the whole motion through: this pair never shortens a step.
        return 1;
    }
    void getAllContactManifolds(btManifoldArray& manifolds) override {
        if (manifold_) manifolds.push_back(manifold_);
    }

    struct CreateFunc : btCollisionAlgorithmCreateFunc {
        explicit CreateFunc(bool userFirst) : userFirst_(userFirst) {}
        btCollisionAlgorithm* CreateCollisionAlgorithm(btCollisionAlgorithmConstructionInfo& ci,
                                                       const btCollisionObjectWrapper* body0,
                                                       const btCollisionObjectWrapper* body1) override {
            // The memory comes from the dispatcher, which also takes it back after the destructor
            // has run, hence placement new and no delete.
            void* memory = ci.m_dispatcher1->allocateCollisionAlgorithm(sizeof(UserShapeAgent));
            return new (memory) UserShapeAgent(ci, body0, body1, userFirst_);
        }
        bool userFirst_;
    };

  private:
    bool userFirst_;
    UserShapeQueries* queries_ = nullptr;
    void* state_ = nullptr;
    btPersistentManifold* manifold_ = nullptr;
    std::vector<Vector4> spheres_;
    std::vector<Vector4> answers_;
};

// Static because the dispatcher keeps bare pointers to them. They hold nothing but the order flag,
// so several dispatchers can share them.
UserShapeAgent::CreateFunc s_convexUser(false);
UserShapeAgent::CreateFunc s_userConvex(true);

}  // namespace

// Call this before the dispatcher meets a pair with a user shape, since the agent is looked up in
// these tables when a pair first needs one.
void RegisterUserShapeAgent(btCollisionDispatcher* dispatcher) {
    // Both tables: the contact points of the step and the closest points of a contact test (a phantom's
    // overlap), whose default convex-concave agent would read the user shape as a shape it is not.
    for (int type = 0; type < CONCAVE_SHAPES_START_HERE; ++type) {
        dispatcher->registerCollisionCreateFunc(type, CUSTOM_CONCAVE_SHAPE_TYPE, &s_convexUser);
        dispatcher->registerCollisionCreateFunc(CUSTOM_CONCAVE_SHAPE_TYPE, type, &s_userConvex);
        dispatcher->registerClosestPointsCreateFunc(type, CUSTOM_CONCAVE_SHAPE_TYPE, &s_convexUser);
        dispatcher->registerClosestPointsCreateFunc(CUSTOM_CONCAVE_SHAPE_TYPE, type, &s_userConvex);
    }
}

// Returns null for null queries, so a user shape always has some to call. The caller keeps
// ownership of them.
Shape* CreateUserShape(UserShapeQueries* queries) {
    if (!queries) return nullptr;
    // Comes before the library shape is made, as that object's operator new draws on Bullet's own
    // allocator.
    InstallMemoryHook();
    auto* impl = new Shape::Impl;
    impl->shape = new LibraryUserShape(queries);
    impl->user = queries;
    return ShapeFactory::Make(ShapeType::kUser, impl);
}

UserShapeQueries* GetUserShapeQueries(const Shape& shape) {
    return shape.GetType() == ShapeType::kUser ? shape.impl()->user : nullptr;
}

// Appends without clearing, so spheres of several shapes can be gathered in one list. Centres are
// in the space transform leads to, with the radius in w.
void GetCollisionSpheres(const Shape& shape, const Transform& transform, std::vector<Vector4>& spheres) {
    SpheresOf(shape.impl()->shape, ToBt(transform), spheres);
}

void GetCollisionSpheres(const Shape& shape, const Transform& transform, std::vector<Vector4>& spheres,
                         std::vector<uint32_t>& keys) {
    // Evens up the lengths first, as the key filling needs: with three spheres already listed and
    // no keys, those three get 0 and new keys start at index 3. A shape that is no compound gets
    // key 0 throughout.
    keys.resize(spheres.size(), 0);
    SpheresOf(shape.impl()->shape, ToBt(transform), spheres, &keys);
}

}  // namespace kit
