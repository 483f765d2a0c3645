// The ragdoll and point-to-path constraints: the library's own cone-twist joint limits symmetrically and
// knows no paths, so both write their solver rows themselves.
#include <cmath>

#include "compat/physics/internal.h"

namespace kit {
namespace {

// Writes the rows of one step, one after the other.
class RowWriter {
  public:
    explicit RowWriter(btTypedConstraint::btConstraintInfo2* info) : info_(info) {}

    // (velocity of A's point - velocity of B's point) . dir, with the points at ra and rb from the centres.
    void Linear(const btVector3& dir, const btVector3& ra, const btVector3& rb, btScalar rhs,
                btScalar lo = -SIMD_INFINITY, btScalar hi = SIMD_INFINITY) {
        const int s = row_ * info_->rowskip;
        const btVector3 aa = ra.cross(dir), ab = rb.cross(dir);
        for (int i = 0; i < 3; ++i) {
            info_->m_J1linearAxis[s + i] = dir[i];
            info_->m_J1angularAxis[s + i] = aa[i];
            if (info_->m_J2linearAxis) info_->m_J2linearAxis[s + i] = -dir[i];
            info_->m_J2angularAxis[s + i] = -ab[i];
        }
        Finish(s, rhs, lo, hi);
    }

    // (angular velocity of A - angular velocity of B) . axis.
    void Angular(const btVector3& axis, btScalar rhs, btScalar lo = -SIMD_INFINITY,
                 btScalar hi = SIMD_INFINITY) {
        const int s = row_ * info_->rowskip;
        for (int i = 0; i < 3; ++i) {
            info_->m_J1angularAxis[s + i] = axis[i];
            info_->m_J2angularAxis[s + i] = -axis[i];
        }
        Finish(s, rhs, lo, hi);
    }

    // The three rows that hold the two points together.
    void Point(const btVector3& pa, const btVector3& pb, const btVector3& comA, const btVector3& comB,
               btScalar k) {
        for (int i = 0; i < 3; ++i) {
            btVector3 dir(0, 0, 0);
            dir[i] = 1;
            Linear(dir, pa - comA, pb - comB, k * (pb[i] - pa[i]));
        }
    }

    // Three rows that resist relative turning with at most the torque.
    void AngularFriction(btScalar torque) {
        const btScalar impulse = torque / info_->fps;
        for (int i = 0; i < 3; ++i) {
            btVector3 axis(0, 0, 0);
            axis[i] = 1;
            Angular(axis, 0, -impulse, impulse);
        }
    }

  private:
    void Finish(int s, btScalar rhs, btScalar lo, btScalar hi) {
        info_->m_constraintError[s] = rhs;
        info_->m_lowerLimit[s] = lo;
        info_->m_upperLimit[s] = hi;
        ++row_;
    }

    btTypedConstraint::btConstraintInfo2* info_;
    int row_ = 0;
};

btVector3 UnitOr(const btVector3& v, const btVector3& fallback) {
    const btScalar length = v.length();
    return length > SIMD_EPSILON ? v / length : fallback;
}

// A limit row's state: 0 inside, +1 past the maximum, -1 below the minimum, 2 held at one value.
int LimitState(btScalar value, btScalar min, btScalar max) {
    if (min == max) return 2;
    if (value > max) return 1;
    if (value < min) return -1;
    return 0;
}

class RagdollRows : public btTypedConstraint {
  public:
    RagdollRows(btRigidBody& a, btRigidBody& b, const RagdollConstraintInfo& info)
        : btTypedConstraint(D6_CONSTRAINT_TYPE, a, b), info_(info) {
        const btTransform ia = a.getCenterOfMassTransform().inverse();
        const btTransform ib = b.getCenterOfMassTransform().inverse();
        const btVector3 pivot = ToBt(info.pivot);
        const btVector3 twist = UnitOr(ToBt(info.twistAxis), btVector3(1, 0, 0));
        const btVector3 plane = UnitOr(ToBt(info.planeAxis), btVector3(0, 1, 0));
        pivotA_ = ia * pivot;
        pivotB_ = ib * pivot;
        twistA_ = ia.getBasis() * twist;
        twistB_ = ib.getBasis() * twist;
        planeA_ = ia.getBasis() * plane;
        planeB_ = ib.getBasis() * plane;
    }

    void getInfo1(btConstraintInfo1* info) override {
        Measure();
        info->m_numConstraintRows = 3 + (coneState_ ? 1 : 0) + (planeState_ ? 1 : 0) + (twistState_ ? 1 : 0) +
                                    (info_.friction > 0 ? 3 : 0);
        info->nub = 0;
    }

    void getInfo2(btConstraintInfo2* info) override {
        const btTransform& ta = m_rbA.getCenterOfMassTransform();
        const btTransform& tb = m_rbB.getCenterOfMassTransform();
        const btScalar k = info->fps * info->erp;
        RowWriter rows(info);
        rows.Point(ta * pivotA_, tb * pivotB_, ta.getOrigin(), tb.getOrigin(), k);
        // Each limit's axis is the one about which B's turn grows the measured angle.
        if (coneState_) rows.Angular(coneAxis_, k * (cone_ - info_.coneAngle), 0);
        if (planeState_ > 0) rows.Angular(planeAxis_, k * (plane_ - info_.planeMax), 0);
        if (planeState_ < 0) rows.Angular(-planeAxis_, k * (info_.planeMin - plane_), 0);
        if (twistState_ == 2) rows.Angular(twistAxis_, k * (twist_ - info_.twistMin));
        if (twistState_ == 1) rows.Angular(twistAxis_, k * (twist_ - info_.twistMax), 0);
        if (twistState_ == -1) rows.Angular(-twistAxis_, k * (info_.twistMin - twist_), 0);
        if (info_.friction > 0) rows.AngularFriction(info_.friction);
    }

    void setParam(int, btScalar, int) override {}
    btScalar getParam(int, int) const override { return 0; }

  private:
    void Measure() {
        const btMatrix3x3& ra = m_rbA.getCenterOfMassTransform().getBasis();
        const btMatrix3x3& rb = m_rbB.getCenterOfMassTransform().getBasis();
        const btVector3 ta = ra * twistA_, tb = rb * twistB_;
        const btVector3 pa = ra * planeA_, pb = rb * planeB_;
        btVector3 perpendicular, unused;
        btPlaneSpace1(ta, perpendicular, unused);
        // Cone: the angle between the twist axes.
        cone_ = btAcos(btClamped(ta.dot(tb), btScalar(-1), btScalar(1)));
        coneAxis_ = UnitOr(ta.cross(tb), perpendicular);
        coneState_ = cone_ > info_.coneAngle;
        // Plane: how far B's twist axis leans out of the plane normal to A's plane axis.
        plane_ = btAsin(btClamped(tb.dot(pa), btScalar(-1), btScalar(1)));
        const btVector3 m = tb.cross(pa);
        planeAxis_ = m.length() > SIMD_EPSILON ? m / m.length() : btVector3(0, 0, 0);
        planeState_ = 0;
        if (!planeAxis_.isZero())
            planeState_ = plane_ > info_.planeMax ? 1 : (plane_ < info_.planeMin ? -1 : 0);
        // Twist: B's plane axis carried by the shortest turn of B's twist axis onto A's, measured about A's.
        btVector3 from = tb, to = ta;
        const btQuaternion swing = shortestArcQuatNormalize2(from, to);
        const btVector3 carried = quatRotate(swing, pb);
        twist_ = btAtan2(pa.cross(carried).dot(ta), pa.dot(carried));
        twistAxis_ = UnitOr(ta + tb, ta);
        twistState_ = LimitState(twist_, info_.twistMin, info_.twistMax);
    }

    RagdollConstraintInfo info_;
    btVector3 pivotA_, pivotB_, twistA_, twistB_, planeA_, planeB_;
    btScalar cone_ = 0, plane_ = 0, twist_ = 0;
    btVector3 coneAxis_, planeAxis_, twistAxis_;
    bool coneState_ = false;
    int planeState_ = 0, twistState_ = 0;
};

class PathRows : public btTypedConstraint {
  public:
    PathRows(btRigidBody& a, btRigidBody& b, const btVector3& pivot, const PathCurve& path,
             const btTransform& pathToWorld, btScalar friction)
        : btTypedConstraint(D6_CONSTRAINT_TYPE, a, b), path_(path), friction_(friction) {
        const btTransform& ta = a.getCenterOfMassTransform();
        pivotA_ = ta.inverse() * pivot;
        pathToB_ = b.getCenterOfMassTransform().inverse() * pathToWorld;
        parameter_ = path.GetStart();
        Measure();
        // A's rotation in the path's frame, held from now on.
        relative_ = frame_.transpose() * ta.getBasis();
    }

    void getInfo1(btConstraintInfo1* info) override {
        Measure();
        info->m_numConstraintRows = 2 + (tangentRow_ ? 1 : 0) + 3;
        info->nub = 0;
    }

    void getInfo2(btConstraintInfo2* info) override {
        const btTransform& ta = m_rbA.getCenterOfMassTransform();
        const btVector3 ra = pivot_ - ta.getOrigin();
        const btVector3 rb = pivot_ - m_rbB.getCenterOfMassTransform().getOrigin();
        const btScalar k = info->fps * info->erp;
        RowWriter rows(info);
        const btVector3 toPath = nearest_ - pivot_;
        for (int i = 1; i < 3; ++i) {
            const btVector3 dir = frame_.getColumn(i);
            rows.Linear(dir, ra, rb, k * toPath.dot(dir));
        }
        const btVector3 tangent = frame_.getColumn(0);
        const btScalar along = -toPath.dot(tangent);  // how far past the nearest point the pivot is
        // An end stop: short of the end the pivot may close the gap within the step, past it it is pushed
        // back; so it meets the end without going through and bouncing off.
        if (tangentRow_ == 1) rows.Linear(tangent, ra, rb, along > 0 ? -along * info->fps : k * -along, 0);
        if (tangentRow_ == -1)
            rows.Linear(tangent, ra, rb, along < 0 ? -along * info->fps : k * -along, -SIMD_INFINITY, 0);
        if (tangentRow_ == 2) rows.Linear(tangent, ra, rb, 0, -friction_ / info->fps, friction_ / info->fps);
        // The rotation that brings A to where the path's frame holds it.
        const btMatrix3x3 error = frame_ * relative_ * ta.getBasis().transpose();
        btQuaternion q;
        error.getRotation(q);
        if (q.w() < 0) q = -q;
        const btScalar angle = q.getAngle();
        const btVector3 turn = angle > SIMD_EPSILON ? q.getAxis() * angle : btVector3(0, 0, 0);
        for (int i = 0; i < 3; ++i) {
            btVector3 axis(0, 0, 0);
            axis[i] = 1;
            rows.Angular(axis, k * turn[i]);
        }
    }

    void setParam(int, btScalar, int) override {}
    btScalar getParam(int, int) const override { return 0; }

  private:
    // The pivot, its nearest path point, the path's frame there (columns tangent, binormal, normal) and
    // which row the tangent needs: 1 at the start, -1 at the end, 2 friction, 0 none.
    void Measure() {
        const btTransform pathToWorld = m_rbB.getCenterOfMassTransform() * pathToB_;
        pivot_ = m_rbA.getCenterOfMassTransform() * pivotA_;
        Vector4 near;
        parameter_ = path_.GetNearestPoint(parameter_, FromBt(pathToWorld.inverse() * pivot_, 1), near);
        nearest_ = pathToWorld * ToBt(near);
        const btVector3 t =
            UnitOr(pathToWorld.getBasis() * ToBt(path_.GetTangent(parameter_)), btVector3(0, 0, 1));
        btVector3 b = pathToWorld.getBasis() * ToBt(path_.GetBinormal(parameter_));
        btVector3 fallback, unused;
        btPlaneSpace1(t, fallback, unused);
        b = UnitOr(b - t * t.dot(b), fallback);
        const btVector3 n = t.cross(b);
        frame_.setValue(t.x(), b.x(), n.x(), t.y(), b.y(), n.y(), t.z(), b.z(), n.z());
        tangentRow_ = 0;
        if (!path_.IsClosedLoop() && parameter_ <= path_.GetStart())
            tangentRow_ = 1;
        else if (!path_.IsClosedLoop() && parameter_ >= path_.GetEnd())
            tangentRow_ = -1;
        else if (friction_ > 0)
            tangentRow_ = 2;
    }

    const PathCurve& path_;
    btScalar friction_;
    btVector3 pivotA_;
    btTransform pathToB_;
    btScalar parameter_ = 0;
    btMatrix3x3 relative_;
    btVector3 pivot_, nearest_;
    btMatrix3x3 frame_;
    int tangentRow_ = 0;
};

// The library needs a body on both sides: a missing one is a fixed body of the constraint's own.
btRigidBody* RigidOrOwn(Body* body, btRigidBody*& own) {
    if (body) return body->impl()->body;
    if (!own) own = new btRigidBody(0, nullptr, nullptr);
    return own;
}

}  // namespace

Constraint* Constraint::CreateRagdoll(Body* a, Body* b, const RagdollConstraintInfo& info) {
    if (!a && !b) return nullptr;
    InstallMemoryHook();
    auto* c = new Constraint(ConstraintType::kRagdoll, a, b);
    btRigidBody* ra = RigidOrOwn(a, c->impl_->ownFixed);
    btRigidBody* rb = RigidOrOwn(b, c->impl_->ownFixed);
    c->impl_->constraint = new RagdollRows(*ra, *rb, info);
    return c;
}

Constraint* Constraint::CreatePointToPath(Body* a, Body* b, const Vector4& pivot, PathCurve* path,
                                          const Transform& pathToWorld, float friction) {
    if ((!a && !b) || !path) return nullptr;
    InstallMemoryHook();
    auto* c = new Constraint(ConstraintType::kPointToPath, a, b);
    btRigidBody* ra = RigidOrOwn(a, c->impl_->ownFixed);
    btRigidBody* rb = RigidOrOwn(b, c->impl_->ownFixed);
    path->AddReference();
    c->path_ = path;
    c->impl_->constraint = new PathRows(*ra, *rb, ToBt(pivot), *path, ToBt(pathToWorld), friction);
    return c;
}

}  // namespace kit
