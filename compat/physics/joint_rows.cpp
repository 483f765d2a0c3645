// The ragdoll and point-to-path constraints: the library's own cone-twist joint limits symmetrically and
// knows no paths, so both write their solver rows themselves.
#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "compat/physics/internal.h"
#include "compat/physics/stable_sort.h"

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

// Constraints writing their own rows that want to know what impulse each row took: the solver hands the
// rows back after each solve (KitSolver below), identified by this user type.
constexpr int kRecordedRowsType = 0x6b726f77;

class RecordedRows : public btTypedConstraint {
  public:
    RecordedRows(btRigidBody& a, btRigidBody& b) : btTypedConstraint(D6_CONSTRAINT_TYPE, a, b) {
        setUserConstraintType(kRecordedRowsType);
    }
    virtual void RecordRow(int row, btScalar impulse) = 0;
};

class RagdollRows : public RecordedRows {
  public:
    RagdollRows(btRigidBody& a, btRigidBody& b, const RagdollConstraintInfo& info) : RecordedRows(a, b) {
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
        limits_.coneAngle = info.coneAngle;
        limits_.planeMin = info.planeMin;
        limits_.planeMax = info.planeMax;
        limits_.twistMin = info.twistMin;
        limits_.twistMax = info.twistMax;
        friction_ = info.friction;
    }

    void getInfo1(btConstraintInfo1* info) override {
        Measure();
        info->m_numConstraintRows = 3 + (coneState_ ? 1 : 0) + (planeState_ ? 1 : 0) + (twistState_ ? 1 : 0) +
                                    (friction_ > 0 ? 3 : 0);
        info->nub = 0;
    }

    void getInfo2(btConstraintInfo2* info) override {
        const btTransform& ta = m_rbA.getCenterOfMassTransform();
        const btTransform& tb = m_rbB.getCenterOfMassTransform();
        const btScalar k = info->fps * info->erp;
        const btScalar kc = k * coneStrength_, kp = k * planeStrength_, kt = k * twistStrength_;
        RowWriter rows(info);
        rows.Point(ta * pivotA_, tb * pivotB_, ta.getOrigin(), tb.getOrigin(), k);
        coneRow_ = planeRow_ = twistRow_ = -1;
        coneImpulse_ = planeImpulse_ = twistImpulse_ = 0;
        int row = 3;
        // Each limit's axis is the one about which B's turn grows the measured angle.
        if (coneState_) {
            coneRow_ = row++;
            rows.Angular(coneAxis_, kc * (cone_ - limits_.coneAngle), 0);
        }
        if (planeState_) planeRow_ = row++;
        if (planeState_ > 0) rows.Angular(planeAxis_, kp * (plane_ - limits_.planeMax), 0);
        if (planeState_ < 0) rows.Angular(-planeAxis_, kp * (limits_.planeMin - plane_), 0);
        if (twistState_) twistRow_ = row++;
        if (twistState_ == 2) rows.Angular(twistAxis_, kt * (twist_ - limits_.twistMin));
        if (twistState_ == 1) rows.Angular(twistAxis_, kt * (twist_ - limits_.twistMax), 0);
        if (twistState_ == -1) rows.Angular(-twistAxis_, kt * (limits_.twistMin - twist_), 0);
        if (friction_ > 0) rows.AngularFriction(friction_);
    }

    // The plane and twist impulses take the sign of the limit met: positive at the maximum, negative at
    // the minimum.
    void RecordRow(int row, btScalar impulse) override {
        if (row == coneRow_) coneImpulse_ = impulse;
        if (row == planeRow_) planeImpulse_ = planeState_ < 0 ? -impulse : impulse;
        if (row == twistRow_) twistImpulse_ = twistState_ == -1 ? -impulse : impulse;
    }

    void setParam(int, btScalar, int) override {}
    btScalar getParam(int, int) const override { return 0; }

    RagdollLimits limits_;
    btScalar friction_ = 0;
    btVector3 pivotA_, pivotB_, twistA_, twistB_, planeA_, planeB_;
    btScalar twistStrength_ = 1, coneStrength_ = 1, planeStrength_ = 1;
    btScalar coneImpulse_ = 0, planeImpulse_ = 0, twistImpulse_ = 0;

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
        coneState_ = cone_ > limits_.coneAngle;
        // Plane: how far B's twist axis leans out of the plane normal to A's plane axis.
        plane_ = btAsin(btClamped(tb.dot(pa), btScalar(-1), btScalar(1)));
        const btVector3 m = tb.cross(pa);
        planeAxis_ = m.length() > SIMD_EPSILON ? m / m.length() : btVector3(0, 0, 0);
        planeState_ = 0;
        if (!planeAxis_.isZero())
            planeState_ = plane_ > limits_.planeMax ? 1 : (plane_ < limits_.planeMin ? -1 : 0);
        // Twist: B's plane axis carried by the shortest turn of B's twist axis onto A's, measured about A's.
        btVector3 from = tb, to = ta;
        const btQuaternion swing = shortestArcQuatNormalize2(from, to);
        const btVector3 carried = quatRotate(swing, pb);
        twist_ = btAtan2(pa.cross(carried).dot(ta), pa.dot(carried));
        twistAxis_ = UnitOr(ta + tb, ta);
        twistState_ = LimitState(twist_, limits_.twistMin, limits_.twistMax);
    }

    btScalar cone_ = 0, plane_ = 0, twist_ = 0;
    btVector3 coneAxis_, planeAxis_, twistAxis_;
    bool coneState_ = false;
    int planeState_ = 0, twistState_ = 0;
    int coneRow_ = -1, planeRow_ = -1, twistRow_ = -1;
};

// The three motors of a powered chain's link, about the axes of body A.
class ChainLinkRows : public btTypedConstraint {
  public:
    ChainLinkRows(btRigidBody& a, btRigidBody& b, PoweredChain::Link& link)
        : btTypedConstraint(D6_CONSTRAINT_TYPE, a, b), link_(link) {}

    void getInfo1(btConstraintInfo1* info) override;
    void getInfo2(btConstraintInfo2* info) override;
    void setParam(int, btScalar, int) override {}
    btScalar getParam(int, int) const override { return 0; }

  private:
    PoweredChain::Link& link_;
};

// The rows a point-to-path data writes in a step, kept between the row count and the rows.
struct DataRow {
    enum Kind : uint8_t { kLinear, kFriction, kLimitAbove, kLimitBelow, kAngular };
    Kind kind;
    btVector3 dir, ra, rb;
    btScalar value;  // the error, or the friction force
};

class DataRowRecorder : public ConstraintRowWriter {
  public:
    DataRowRecorder(std::vector<DataRow>& rows, const btVector3& comA, const btVector3& comB)
        : rows_(rows), comA_(comA), comB_(comB) {}

    void Linear(const Vector4& dir, const Vector4& pointA, const Vector4& pointB) override {
        const btVector3 d = ToBt(dir), pa = ToBt(pointA), pb = ToBt(pointB);
        Add(DataRow::kLinear, d, pa, pb, (pb - pa).dot(d));
    }
    void LinearFriction(const Vector4& dir, const Vector4& pointA, const Vector4& pointB,
                        float maxForce) override {
        if (maxForce > 0) Add(DataRow::kFriction, ToBt(dir), ToBt(pointA), ToBt(pointB), maxForce);
    }
    void LinearLimit(const Vector4& dir, const Vector4& pointA, const Vector4& pointB, float value, float min,
                     float max) override {
        if (!(min <= max)) return;
        if (value > max) Add(DataRow::kLimitAbove, ToBt(dir), ToBt(pointA), ToBt(pointB), value - max);
        if (value < min) Add(DataRow::kLimitBelow, ToBt(dir), ToBt(pointA), ToBt(pointB), value - min);
    }
    void Angular(const Vector4& axis, float error) override {
        Add(DataRow::kAngular, ToBt(axis), btVector3(0, 0, 0), btVector3(0, 0, 0), error);
    }

  private:
    void Add(DataRow::Kind kind, const btVector3& dir, const btVector3& pa, const btVector3& pb,
             btScalar value) {
        // A row of anything not finite would poison the solve: it is left out.
        if (!std::isfinite(value) || !std::isfinite(dir.length2()) || !std::isfinite(pa.length2()) ||
            !std::isfinite(pb.length2()))
            return;
        rows_.push_back({kind, dir, pa - comA_, pb - comB_, value});
    }

    std::vector<DataRow>& rows_;
    btVector3 comA_, comB_;
};

// Storage for a data's per-constraint state, aligned for any of its members.
struct alignas(16) RuntimeBlock {
    unsigned char bytes[16];
};

class PathRows : public btTypedConstraint {
  public:
    PathRows(btRigidBody& a, btRigidBody& b, const btVector3& pivot, const PathCurve& path,
             const btTransform& pathToWorld, btScalar friction, const btVector3& centerOfMassA,
             const btVector3& centerOfMassB)
        : btTypedConstraint(D6_CONSTRAINT_TYPE, a, b),
          path_(path),
          friction_(friction),
          centerOfMassA_(centerOfMassA),
          centerOfMassB_(centerOfMassB) {
        const btTransform& ta = a.getCenterOfMassTransform();
        pivotA_ = ta.inverse() * pivot;
        pathToB_ = b.getCenterOfMassTransform().inverse() * pathToWorld;
        parameter_ = path.GetStart();
        Measure();
        // A's rotation in the path's frame, held from now on.
        relative_ = frame_.transpose() * ta.getBasis();
    }
    ~PathRows() override {
        if (data_) data_->RemoveReference();
    }

    void SetData(PointToPathData* data) {
        if (data) data->AddReference();
        if (data_) data_->RemoveReference();
        data_ = data;
        runtime_.assign(data ? (data->RuntimeSize() + sizeof(RuntimeBlock) - 1) / sizeof(RuntimeBlock) : 0,
                        RuntimeBlock{});
        dataRows_.clear();
    }
    PointToPathData* Data() const { return data_; }
    void* Runtime() { return data_ ? runtime_.data() : nullptr; }

    void getInfo1(btConstraintInfo1* info) override {
        info->nub = 0;
        if (data_) {
            dataRows_.clear();
            DataRowRecorder recorder(dataRows_, m_rbA.getCenterOfMassPosition(),
                                     m_rbB.getCenterOfMassPosition());
            data_->BuildRows(BodyTransform(m_rbA, centerOfMassA_), BodyTransform(m_rbB, centerOfMassB_),
                             runtime_.data(), recorder);
            info->m_numConstraintRows = static_cast<int>(dataRows_.size());
            return;
        }
        Measure();
        info->m_numConstraintRows = 2 + (tangentRow_ ? 1 : 0) + 3;
    }

    void getInfo2(btConstraintInfo2* info) override {
        if (data_) {
            WriteDataRows(info);
            return;
        }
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
    // The body's own frame: its centre-of-mass frame moved back by the centre of mass.
    static Transform BodyTransform(const btRigidBody& body, const btVector3& centerOfMass) {
        btTransform t = body.getCenterOfMassTransform();
        t.setOrigin(t * -centerOfMass);
        return FromBt(t);
    }

    void WriteDataRows(btConstraintInfo2* info) {
        const btScalar k = info->fps * info->erp;
        RowWriter rows(info);
        for (const DataRow& r : dataRows_) {
            switch (r.kind) {
                case DataRow::kLinear:
                    rows.Linear(r.dir, r.ra, r.rb, k * r.value);
                    break;
                case DataRow::kFriction:
                    rows.Linear(r.dir, r.ra, r.rb, 0, -r.value / info->fps, r.value / info->fps);
                    break;
                // Past a limit B is only ever pushed back: a positive impulse moves it against the
                // direction, a negative one along it.
                case DataRow::kLimitAbove:
                    rows.Linear(r.dir, r.ra, r.rb, k * r.value, 0, SIMD_INFINITY);
                    break;
                case DataRow::kLimitBelow:
                    rows.Linear(r.dir, r.ra, r.rb, k * r.value, -SIMD_INFINITY, 0);
                    break;
                case DataRow::kAngular:
                    rows.Angular(r.dir, k * r.value);
                    break;
            }
        }
    }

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
    btVector3 centerOfMassA_, centerOfMassB_;
    PointToPathData* data_ = nullptr;
    std::vector<RuntimeBlock> runtime_;
    std::vector<DataRow> dataRows_;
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
    const btVector3 none(0, 0, 0);
    c->impl_->constraint =
        new PathRows(*ra, *rb, ToBt(pivot), *path, ToBt(pathToWorld), friction,
                     a ? a->impl()->centerOfMass : none, b ? b->impl()->centerOfMass : none);
    return c;
}

bool Constraint::SetPointToPathData(PointToPathData* data) {
    if (type_ != ConstraintType::kPointToPath) return false;
    static_cast<PathRows*>(impl_->constraint)->SetData(data);
    return true;
}

PointToPathData* Constraint::GetPointToPathData() const {
    return type_ == ConstraintType::kPointToPath ? static_cast<PathRows*>(impl_->constraint)->Data()
                                                 : nullptr;
}

void* Constraint::GetPointToPathRuntime() const {
    return type_ == ConstraintType::kPointToPath ? static_cast<PathRows*>(impl_->constraint)->Runtime()
                                                 : nullptr;
}

void GetRagdollLocalFrames(const btTypedConstraint& c, btTransform& a, btTransform& b) {
    const auto& r = static_cast<const RagdollRows&>(c);
    auto frame = [](const btVector3& twist, const btVector3& plane, const btVector3& pivot) {
        const btMatrix3x3 basis(twist.x(), plane.x(), 0, twist.y(), plane.y(), 0, twist.z(), plane.z(), 0);
        return btTransform(basis, pivot);
    };
    a = frame(r.twistA_, r.planeA_, r.pivotA_);
    b = frame(r.twistB_, r.planeB_, r.pivotB_);
}

void RebuildRagdollInPlace(btTypedConstraint* c, btRigidBody& a, btRigidBody& b, const btTransform& frameA,
                           const btTransform& frameB) {
    auto* old = static_cast<RagdollRows*>(c);
    RagdollConstraintInfo info;
    info.coneAngle = old->limits_.coneAngle;
    info.planeMin = old->limits_.planeMin;
    info.planeMax = old->limits_.planeMax;
    info.twistMin = old->limits_.twistMin;
    info.twistMax = old->limits_.twistMax;
    info.friction = old->friction_;
    const btScalar strengths[3] = {old->twistStrength_, old->coneStrength_, old->planeStrength_};
    old->~RagdollRows();
    auto* r = new (c) RagdollRows(a, b, info);
    r->pivotA_ = frameA.getOrigin();
    r->pivotB_ = frameB.getOrigin();
    r->twistA_ = frameA.getBasis().getColumn(0);
    r->planeA_ = frameA.getBasis().getColumn(1);
    r->twistB_ = frameB.getBasis().getColumn(0);
    r->planeB_ = frameB.getBasis().getColumn(1);
    r->twistStrength_ = strengths[0];
    r->coneStrength_ = strengths[1];
    r->planeStrength_ = strengths[2];
}

// ---- Ragdoll joints at run time --------------------------------------------------------------------------

namespace {

RagdollRows* RagdollOf(const Constraint& c) {
    return c.GetType() == ConstraintType::kRagdoll ? static_cast<RagdollRows*>(c.impl()->constraint)
                                                   : nullptr;
}

bool Finite(const RagdollLimits& l) {
    return std::isfinite(l.coneAngle) && std::isfinite(l.planeMin) && std::isfinite(l.planeMax) &&
           std::isfinite(l.twistMin) && std::isfinite(l.twistMax);
}

}  // namespace

bool Constraint::GetRagdollLimits(RagdollLimits& out) const {
    const RagdollRows* r = RagdollOf(*this);
    if (r) out = r->limits_;
    return r != nullptr;
}

bool Constraint::SetRagdollLimits(const RagdollLimits& limits) {
    RagdollRows* r = RagdollOf(*this);
    if (!r || !Finite(limits)) return false;
    r->limits_ = limits;
    return true;
}

bool Constraint::GetRagdollFrames(RagdollFrame& a, RagdollFrame& b) const {
    const RagdollRows* r = RagdollOf(*this);
    if (!r) return false;
    a = {FromBt(r->twistA_), FromBt(r->planeA_)};
    b = {FromBt(r->twistB_), FromBt(r->planeB_)};
    return true;
}

bool Constraint::SetRagdollFrames(const RagdollFrame& a, const RagdollFrame& b) {
    RagdollRows* r = RagdollOf(*this);
    if (!r || !FiniteVector(a.twist) || !FiniteVector(a.plane) || !FiniteVector(b.twist) ||
        !FiniteVector(b.plane))
        return false;
    r->twistA_ = UnitOr(ToBt(a.twist), r->twistA_);
    r->planeA_ = UnitOr(ToBt(a.plane), r->planeA_);
    r->twistB_ = UnitOr(ToBt(b.twist), r->twistB_);
    r->planeB_ = UnitOr(ToBt(b.plane), r->planeB_);
    return true;
}

bool Constraint::GetRagdollPivots(Vector4& inA, Vector4& inB) const {
    const RagdollRows* r = RagdollOf(*this);
    if (!r) return false;
    inA = FromBt(r->pivotA_, 1);
    inB = FromBt(r->pivotB_, 1);
    return true;
}

bool Constraint::SetRagdollPivots(const Vector4& inA, const Vector4& inB) {
    RagdollRows* r = RagdollOf(*this);
    if (!r || !FiniteVector(inA) || !FiniteVector(inB)) return false;
    r->pivotA_ = ToBt(inA);
    r->pivotB_ = ToBt(inB);
    if (bodyA_ && bodyA_->GetWorld()) bodyA_->Activate();
    return true;
}

bool Constraint::SetRagdollLimitStrength(float twist, float cone, float plane) {
    RagdollRows* r = RagdollOf(*this);
    if (!r || !std::isfinite(twist) || !std::isfinite(cone) || !std::isfinite(plane)) return false;
    r->twistStrength_ = twist;
    r->coneStrength_ = cone;
    r->planeStrength_ = plane;
    return true;
}

bool Constraint::GetRagdollLimitStrength(float& twist, float& cone, float& plane) const {
    const RagdollRows* r = RagdollOf(*this);
    if (!r) return false;
    twist = r->twistStrength_;
    cone = r->coneStrength_;
    plane = r->planeStrength_;
    return true;
}

bool Constraint::GetRagdollLimitImpulses(float& cone, float& plane, float& twist) const {
    const RagdollRows* r = RagdollOf(*this);
    if (!r) return false;
    cone = r->coneImpulse_;
    plane = r->planeImpulse_;
    twist = r->twistImpulse_;
    return true;
}

bool Constraint::GetWorldPivots(Vector4& a, Vector4& b) const {
    const btTypedConstraint* c = impl_->constraint;
    const btTransform& ta = c->getRigidBodyA().getCenterOfMassTransform();
    const btTransform& tb = c->getRigidBodyB().getCenterOfMassTransform();
    btVector3 pa, pb;
    switch (type_) {
        case ConstraintType::kBallAndSocket: {
            const auto* p = static_cast<const btPoint2PointConstraint*>(c);
            pa = p->getPivotInA();
            pb = p->getPivotInB();
            break;
        }
        case ConstraintType::kRagdoll:
            pa = RagdollOf(*this)->pivotA_;
            pb = RagdollOf(*this)->pivotB_;
            break;
        case ConstraintType::kFixed:
        case ConstraintType::kGeneric: {
            const auto* g = static_cast<const btGeneric6DofSpring2Constraint*>(c);
            pa = g->getFrameOffsetA().getOrigin();
            pb = g->getFrameOffsetB().getOrigin();
            break;
        }
        case ConstraintType::kLimitedHinge: {
            auto* h = const_cast<btHingeConstraint*>(static_cast<const btHingeConstraint*>(c));
            pa = h->getAFrame().getOrigin();
            pb = h->getBFrame().getOrigin();
            break;
        }
        case ConstraintType::kPrismatic: {
            const auto* s = static_cast<const btSliderConstraint*>(c);
            pa = s->getFrameOffsetA().getOrigin();
            pb = s->getFrameOffsetB().getOrigin();
            break;
        }
        default:
            return false;
    }
    a = FromBt(ta * pa, 1);
    b = FromBt(tb * pb, 1);
    return true;
}

// ---- Powered chains ------------------------------------------------------------------------------------

struct PoweredChain::Link : KitAllocated {
    btVector3 pivotA, pivotB;
    btQuaternion initial = btQuaternion::getIdentity();
    btQuaternion target = btQuaternion::getIdentity();
    ChainMotor motors[3];
    Constraint* constraint = nullptr;  // while the chain is in a world
};

namespace {

btQuaternion ToBtQuat(const Vector4& q) {
    btQuaternion out(q.x, q.y, q.z, q.w);
    const btScalar length = out.length();
    return std::isfinite(length) && length > SIMD_EPSILON ? out / length : btQuaternion::getIdentity();
}

Vector4 FromBtQuat(const btQuaternion& q) {
    return {q.x(), q.y(), q.z(), q.w()};
}

}  // namespace

void ChainLinkRows::getInfo1(btConstraintInfo1* info) {
    int rows = 0;
    for (const ChainMotor& m : link_.motors)
        rows += m.state == kChainMotorOn ? 1 : 0;
    info->m_numConstraintRows = rows;
    info->nub = 0;
}

void ChainLinkRows::getInfo2(btConstraintInfo2* info) {
    const btMatrix3x3& ra = m_rbA.getCenterOfMassTransform().getBasis();
    const btMatrix3x3& rb = m_rbB.getCenterOfMassTransform().getBasis();
    btQuaternion qa, qb;
    ra.getRotation(qa);
    rb.getRotation(qb);
    // The turn that would bring B from where it is to where the target puts it, in world axes.
    btQuaternion error = qa * (link_.initial * link_.target) * qb.inverse();
    if (error.w() < 0) error = -error;
    const btScalar angle = error.getAngle();
    const btVector3 turn = angle > SIMD_EPSILON ? error.getAxis() * angle : btVector3(0, 0, 0);
    const btVector3 relative = m_rbB.getAngularVelocity() - m_rbA.getAngularVelocity();
    RowWriter rows(info);
    for (int i = 0; i < 3; ++i) {
        const ChainMotor& m = link_.motors[i];
        if (m.state != kChainMotorOn) continue;
        const btVector3 axis = ra.getColumn(i);
        const btScalar wanted = m.tau * turn.dot(axis) * info->fps - m.damping * relative.dot(axis);
        const btScalar bound = std::fabs(m.maxForce) / info->fps;
        // The row measures A's turn less B's, so B's wanted turn enters with its sign changed.
        rows.Angular(axis, -wanted, -bound, bound);
    }
}

PoweredChain* PoweredChain::Create() {
    InstallMemoryHook();
    return new PoweredChain();
}

PoweredChain::~PoweredChain() {
    RemoveFromWorld();
    for (Link* link : links_)
        delete link;
    for (Body* body : entities_)
        body->RemoveReference();
}

void PoweredChain::AddEntity(Body* body) {
    if (!body) return;
    body->AddReference();
    entities_.push_back(body);
}

void PoweredChain::AddLink(const Vector4& pivotInA, const Vector4& pivotInB, const Vector4& initialRotation) {
    auto* link = new Link;
    link->pivotA = ToBt(pivotInA);
    link->pivotB = ToBt(pivotInB);
    link->initial = ToBtQuat(initialRotation);
    links_.push_back(link);
}

Body* PoweredChain::GetEntity(int32_t i) const {
    return i >= 0 && i < GetEntityCount() ? entities_[static_cast<size_t>(i)] : nullptr;
}

ChainMotor* PoweredChain::GetMotor(int32_t link, int32_t axis) {
    if (link < 0 || link >= GetLinkCount() || axis < 0 || axis > 2) return nullptr;
    return &links_[static_cast<size_t>(link)]->motors[axis];
}

void PoweredChain::SetTarget(int32_t link, const Vector4& rotation) {
    if (link >= 0 && link < GetLinkCount()) links_[static_cast<size_t>(link)]->target = ToBtQuat(rotation);
}

Vector4 PoweredChain::GetTarget(int32_t link) const {
    return link >= 0 && link < GetLinkCount() ? FromBtQuat(links_[static_cast<size_t>(link)]->target)
                                              : Vector4{0, 0, 0, 1};
}

Vector4 PoweredChain::GetInitialRotation(int32_t link) const {
    return link >= 0 && link < GetLinkCount() ? FromBtQuat(links_[static_cast<size_t>(link)]->initial)
                                              : Vector4{0, 0, 0, 1};
}

bool PoweredChain::AddToWorld(World* world) {
    if (!world || world_) return false;
    world_ = world;
    for (int32_t i = 0; i < GetLinkCount(); ++i) {
        Body* a = GetEntity(i);
        Body* b = GetEntity(i + 1);
        if (!a || !b) break;
        Link& link = *links_[static_cast<size_t>(i)];
        auto* c = new Constraint(ConstraintType::kPoweredChainLink, a, b);
        c->impl_->constraint = new ChainLinkRows(*a->impl()->body, *b->impl()->body, link);
        world->AddConstraint(c);
        c->RemoveReference();  // the world holds it
        link.constraint = c;
    }
    return true;
}

void PoweredChain::RemoveFromWorld() {
    if (!world_) return;
    for (Link* link : links_) {
        if (link->constraint) world_->RemoveConstraint(link->constraint);
        link->constraint = nullptr;
    }
    world_ = nullptr;
}

// ---- The world's solver ---------------------------------------------------------------------------------

namespace {

// An object's place in the order of the broadphase's proxies: the order the objects entered the world in.
// Objects that entered before or after it, or left, do not change how two objects compare.
int EntryOrder(const btCollisionObject* object) {
    const btBroadphaseProxy* proxy = object ? object->getBroadphaseHandle() : nullptr;
    return proxy ? proxy->m_uniqueId : -1;
}

std::pair<int, int> PairOrder(const btCollisionObject* a, const btCollisionObject* b) {
    const int x = EntryOrder(a), y = EntryOrder(b);
    return x < y ? std::make_pair(x, y) : std::make_pair(y, x);
}

// Manifolds in the order of their pairs; a pair with several (one for each part of a collection it
// touches) by where their first points lie, which their own history alone decides.
bool ManifoldBefore(const btPersistentManifold* a, const btPersistentManifold* b) {
    const std::pair<int, int> pa = PairOrder(a->getBody0(), a->getBody1());
    const std::pair<int, int> pb = PairOrder(b->getBody0(), b->getBody1());
    if (pa != pb) return pa < pb;
    if (a->getNumContacts() != b->getNumContacts()) return a->getNumContacts() < b->getNumContacts();
    if (a->getNumContacts() == 0) return false;
    const btVector3& x = a->getContactPoint(0).m_positionWorldOnB;
    const btVector3& y = b->getContactPoint(0).m_positionWorldOnB;
    for (int k = 0; k < 3; ++k)
        if (x[k] != y[k]) return x[k] < y[k];
    return false;
}

class KitSolver : public btSequentialImpulseConstraintSolver {
  public:
    // A group's contacts and joints are solved one after the other, each on what the earlier ones left, so
    // their order decides a close case (whether a link's impulse passes its threshold). The library hands
    // them over in the order of its arrays, which an object entering or leaving anywhere in the world
    // reshuffles (they remove by moving their last item into the hole): the group is put in the order its
    // own objects entered the world in, so that what happens elsewhere does not change its result.
    btScalar solveGroup(btCollisionObject** bodies, int numBodies, btPersistentManifold** manifolds,
                        int numManifolds, btTypedConstraint** constraints, int numConstraints,
                        const btContactSolverInfo& info, btIDebugDraw* debugDrawer,
                        btDispatcher* dispatcher) override {
        if (bodies && numBodies > 1)
            StableSortWithBuffer(
                bodies, numBodies,
                [](const btCollisionObject* a, const btCollisionObject* b) {
                    return EntryOrder(a) < EntryOrder(b);
                },
                bodyBuffer_);
        if (manifolds && numManifolds > 1)
            StableSortWithBuffer(manifolds, numManifolds, ManifoldBefore, manifoldBuffer_);
        if (constraints && numConstraints > 1)
            StableSortWithBuffer(
                constraints, numConstraints,
                [](const btTypedConstraint* a, const btTypedConstraint* b) {
                    return PairOrder(&a->getRigidBodyA(), &a->getRigidBodyB()) <
                           PairOrder(&b->getRigidBodyA(), &b->getRigidBodyB());
                },
                constraintBuffer_);
        return btSequentialImpulseConstraintSolver::solveGroup(bodies, numBodies, manifolds, numManifolds,
                                                               constraints, numConstraints, info, debugDrawer,
                                                               dispatcher);
    }

    btScalar solveGroupCacheFriendlyFinish(btCollisionObject** bodies, int count,
                                           const btContactSolverInfo& info) override {
        // A constraint's rows lie one after the other in the pool, in the order it wrote them.
        const btTypedConstraint* current = nullptr;
        int row = 0;
        for (int j = 0; j < m_tmpSolverNonContactConstraintPool.size(); ++j) {
            const btSolverConstraint& solved = m_tmpSolverNonContactConstraintPool[j];
            auto* c = static_cast<btTypedConstraint*>(solved.m_originalContactPoint);
            row = c == current ? row + 1 : 0;
            current = c;
            if (c && c->getUserConstraintType() == kRecordedRowsType)
                static_cast<RecordedRows*>(c)->RecordRow(row, solved.m_appliedImpulse);
        }
        return btSequentialImpulseConstraintSolver::solveGroupCacheFriendlyFinish(bodies, count, info);
    }

  private:
    // Kept from group to group and step to step.
    std::vector<btCollisionObject*> bodyBuffer_;
    std::vector<btPersistentManifold*> manifoldBuffer_;
    std::vector<btTypedConstraint*> constraintBuffer_;
};

}  // namespace

btSequentialImpulseConstraintSolver* NewKitSolver() {
    return new KitSolver();
}

}  // namespace kit
