// The scheme constraint: its rows come from a list of commands (pivots, ball, angular bases and limit,
// linear directions held or limited) read again at every solver step, so that its parameters can be
// rewritten while it runs. A strength scales the rows after it, which lets a grip grow from nothing.
#include <algorithm>
#include <cmath>

#include "compat/physics/internal.h"

namespace kit {

// ---- The scheme ---------------------------------------------------------------------------------------

bool ConstraintScheme::Add(Command command, int32_t index, const Vector4* values, int32_t count,
                           int32_t& parameter) {
    parameter = -1;
    if (ended_) return false;
    if (count > 0) {
        parameter = static_cast<int32_t>(offsets_.size());
        offsets_.push_back(static_cast<int32_t>(values_.size()));
        sizes_.push_back(count);
        values_.insert(values_.end(), values, values + count);
    }
    steps_.push_back({command, index, parameter});
    if (command == Command::kEnd) ended_ = true;
    return true;
}

int32_t ConstraintScheme::SetStrength(float strength) {
    const Vector4 v{strength, strength, strength, 0};
    int32_t parameter;
    Add(Command::kStrength, 0, &v, 1, parameter);
    return parameter;
}

void ConstraintScheme::RestoreStrength() {
    int32_t unused;
    Add(Command::kRestoreStrength, 0, nullptr, 0, unused);
}

int32_t ConstraintScheme::SetPivots(const Vector4& inA, const Vector4& inB) {
    const Vector4 v[2] = {inA, inB};
    int32_t parameter;
    Add(Command::kPivots, 0, v, 2, parameter);
    return parameter;
}

void ConstraintScheme::ConstrainBall() {
    int32_t unused;
    Add(Command::kBall, 0, nullptr, 0, unused);
}

void ConstraintScheme::SetAngularBasisABodyFrame() {
    int32_t unused;
    Add(Command::kBasisABodyFrame, 0, nullptr, 0, unused);
}

int32_t ConstraintScheme::SetAngularBasisB(const Transform& basis) {
    int32_t parameter;
    Add(Command::kBasisB, 0, basis.rows, 3, parameter);
    return parameter;
}

int32_t ConstraintScheme::LimitAngularAxis0(float min, float max) {
    const Vector4 v{min, max, 0, 0};
    int32_t parameter;
    Add(Command::kAngularLimit0, 0, &v, 1, parameter);
    return parameter;
}

int32_t ConstraintScheme::SetLinearDirection(int32_t index, const Vector4& direction) {
    if (index < 0 || index > 2) return -1;
    int32_t parameter;
    Add(Command::kLinearDirection, index, &direction, 1, parameter);
    return parameter;
}

void ConstraintScheme::ConstrainLinear(int32_t index) {
    int32_t unused;
    if (index >= 0 && index <= 2) Add(Command::kLinearConstrained, index, nullptr, 0, unused);
}

int32_t ConstraintScheme::LimitLinear(int32_t index, float min, float max) {
    if (index < 0 || index > 2) return -1;
    const Vector4 v{min, max, 0, 0};
    int32_t parameter;
    Add(Command::kLinearLimit, index, &v, 1, parameter);
    return parameter;
}

void ConstraintScheme::End() {
    int32_t unused;
    Add(Command::kEnd, 0, nullptr, 0, unused);
}

int32_t ConstraintScheme::ParameterOffset(int32_t parameter) const {
    return parameter >= 0 && parameter < ParameterCount() ? offsets_[static_cast<size_t>(parameter)] : 0;
}

int32_t ConstraintScheme::ParameterSize(int32_t parameter) const {
    return parameter >= 0 && parameter < ParameterCount() ? sizes_[static_cast<size_t>(parameter)] : 0;
}

// ---- The rows -----------------------------------------------------------------------------------------

namespace {

// A row of full strength changes its velocity by at most this in one step once the strength is below 1
// (scaled by the strength): a weak grip pulls gently, a strength of 1 has no bound at all.
constexpr btScalar kSchemeFullRowSpeed = 10.0f;

// A limit's rows start this far short of it (metres or radians), and further by the speed towards it times
// the look-ahead (seconds).
constexpr btScalar kSchemeLimitMargin = 0.1f;
constexpr btScalar kSchemeLimitLookAhead = 0.1f;

struct SchemeRow {
    enum Kind : uint8_t { kLinear, kLinearAbove, kLinearBelow, kAngularAbove, kAngularBelow };
    Kind kind;
    btVector3 dir, ra, rb;
    btScalar error;     // the value less its target or limit (a limit row's is negative short of it)
    btScalar strength;  // in (0, 1]
};

class SchemeRows : public btTypedConstraint {
  public:
    SchemeRows(btRigidBody& a, btRigidBody& b, const ConstraintScheme& scheme, const btVector3& centerOfMassA,
               const btVector3& centerOfMassB)
        : btTypedConstraint(D6_CONSTRAINT_TYPE, a, b),
          scheme_(scheme),
          centerOfMassA_(centerOfMassA),
          centerOfMassB_(centerOfMassB) {
        // At most three rows per command: the rows of a step never allocate.
        rows_.reserve(scheme.Steps().size() * 3);
    }

    void getInfo1(btConstraintInfo1* info) override {
        Evaluate();
        info->m_numConstraintRows = static_cast<int>(rows_.size());
        info->nub = 0;
    }

    void getInfo2(btConstraintInfo2* info) override {
        const btScalar k = info->fps * info->erp;
        int row = 0;
        for (const SchemeRow& r : rows_) {
            const int s = row++ * info->rowskip;
            const bool linear = r.kind == SchemeRow::kLinear || r.kind == SchemeRow::kLinearAbove ||
                                r.kind == SchemeRow::kLinearBelow;
            const btVector3 aa = linear ? r.ra.cross(r.dir) : r.dir;
            const btVector3 ab = linear ? r.rb.cross(r.dir) : r.dir;
            for (int i = 0; i < 3; ++i) {
                if (linear) {
                    info->m_J1linearAxis[s + i] = r.dir[i];
                    if (info->m_J2linearAxis) info->m_J2linearAxis[s + i] = -r.dir[i];
                }
                info->m_J1angularAxis[s + i] = aa[i];
                info->m_J2angularAxis[s + i] = -ab[i];
            }
            const btScalar bound = Bound(r, linear, aa, ab);
            // The row's velocity is A's against B's along the direction: it is driven to undo the error.
            // A limit row stays out of the way inside its range, where it lets the gap close within the
            // step and no further, so that a limit stops what meets it without throwing it back.
            switch (r.kind) {
                case SchemeRow::kLinear:
                    info->m_constraintError[s] = -k * r.strength * r.error;
                    info->m_lowerLimit[s] = -bound;
                    info->m_upperLimit[s] = bound;
                    break;
                // Past the maximum A is only ever pushed back, below the minimum only forwards.
                case SchemeRow::kLinearAbove:
                case SchemeRow::kAngularAbove:
                    info->m_constraintError[s] =
                        r.error < 0 ? -r.error * info->fps : -k * r.strength * r.error;
                    info->m_lowerLimit[s] = -bound;
                    info->m_upperLimit[s] = 0;
                    break;
                case SchemeRow::kLinearBelow:
                case SchemeRow::kAngularBelow:
                    info->m_constraintError[s] =
                        r.error > 0 ? -r.error * info->fps : -k * r.strength * r.error;
                    info->m_lowerLimit[s] = 0;
                    info->m_upperLimit[s] = bound;
                    break;
            }
        }
    }

    void setParam(int, btScalar, int) override {}
    btScalar getParam(int, int) const override { return 0; }

    ConstraintScheme scheme_;

  private:
    // A body's own frame: its centre-of-mass frame moved back by the centre of mass.
    static btTransform BodyFrame(const btRigidBody& body, const btVector3& centerOfMass) {
        btTransform t = body.getCenterOfMassTransform();
        t.setOrigin(t * -centerOfMass);
        return t;
    }

    const Vector4& Value(int32_t parameter, int32_t i) const {
        return scheme_.Values()[static_cast<size_t>(scheme_.ParameterOffset(parameter) + i)];
    }

    btScalar Bound(const SchemeRow& r, bool linear, const btVector3& aa, const btVector3& ab) const {
        if (r.strength >= 1) return SIMD_INFINITY;
        btScalar inverse =
            (m_rbA.getInvInertiaTensorWorld() * aa).dot(aa) + (m_rbB.getInvInertiaTensorWorld() * ab).dot(ab);
        if (linear) inverse += m_rbA.getInvMass() + m_rbB.getInvMass();
        if (!(inverse > SIMD_EPSILON)) return 0;
        return r.strength * kSchemeFullRowSpeed / inverse;
    }

    void Push(SchemeRow::Kind kind, const btVector3& dir, const btVector3& pa, const btVector3& pb,
              btScalar error, btScalar strength) {
        if (!(strength > 0) || !std::isfinite(error) || !std::isfinite(dir.length2())) return;
        rows_.push_back({kind, dir, pa - m_rbA.getCenterOfMassPosition(),
                         pb - m_rbB.getCenterOfMassPosition(), error, strength});
    }

    static btVector3 PointVelocity(const btRigidBody& body, const btVector3& point) {
        return body.getLinearVelocity() +
               body.getAngularVelocity().cross(point - body.getCenterOfMassPosition());
    }

    // The rows of a limit (min x, max y) on a value moving at the speed: one for each end the value is
    // past or may reach soon (within a margin that grows with the speed towards it).
    void Limit(SchemeRow::Kind above, SchemeRow::Kind below, const btVector3& dir, const btVector3& pa,
               const btVector3& pb, btScalar value, btScalar speed, const Vector4& limit, btScalar strength) {
        if (value > limit.y - (kSchemeLimitMargin + std::max(speed, btScalar(0)) * kSchemeLimitLookAhead))
            Push(above, dir, pa, pb, value - limit.y, strength);
        if (value < limit.x + (kSchemeLimitMargin + std::max(-speed, btScalar(0)) * kSchemeLimitLookAhead))
            Push(below, dir, pa, pb, value - limit.x, strength);
    }

    // The rows of this step, from the commands and the bodies where they are now.
    void Evaluate() {
        rows_.clear();
        const btTransform ta = BodyFrame(m_rbA, centerOfMassA_);
        const btTransform tb = BodyFrame(m_rbB, centerOfMassB_);
        btScalar strength = 1;
        btVector3 pa = ta.getOrigin(), pb = tb.getOrigin();
        btMatrix3x3 basisA = ta.getBasis(), basisB = tb.getBasis();
        btVector3 dirs[3] = {btVector3(1, 0, 0), btVector3(0, 1, 0), btVector3(0, 0, 1)};
        for (const ConstraintScheme::Step& step : scheme_.Steps()) {
            using Command = ConstraintScheme::Command;
            switch (step.command) {
                case Command::kStrength:
                    strength = btClamped(btScalar(Value(step.parameter, 0).x), btScalar(0), btScalar(1));
                    if (!std::isfinite(strength)) strength = 0;
                    break;
                case Command::kRestoreStrength:
                    strength = 1;
                    break;
                case Command::kPivots:
                    pa = ta * ToBt(Value(step.parameter, 0));
                    pb = tb * ToBt(Value(step.parameter, 1));
                    break;
                case Command::kBall:
                    for (int i = 0; i < 3; ++i) {
                        const btVector3 axis = tb.getBasis().getColumn(i);
                        Push(SchemeRow::kLinear, axis, pa, pb, (pa - pb).dot(axis), strength);
                    }
                    break;
                case Command::kBasisABodyFrame:
                    basisA = ta.getBasis();
                    break;
                case Command::kBasisB: {
                    btVector3 axes[3];
                    for (int i = 0; i < 3; ++i)
                        axes[i] = tb.getBasis() * ToBt(Value(step.parameter, i));
                    basisB.setValue(axes[0].x(), axes[1].x(), axes[2].x(), axes[0].y(), axes[1].y(),
                                    axes[2].y(), axes[0].z(), axes[1].z(), axes[2].z());
                    break;
                }
                case Command::kAngularLimit0: {
                    const Vector4& limit = Value(step.parameter, 0);
                    const btVector3 a1 = basisA.getColumn(1);
                    const btVector3 axis = basisB.getColumn(0);
                    const btScalar length = axis.length();
                    if (!(length > SIMD_EPSILON)) break;
                    const btScalar angle = btAtan2(a1.dot(basisB.getColumn(2)), a1.dot(basisB.getColumn(1)));
                    const btVector3 unit = axis / length;
                    const btScalar speed =
                        (m_rbA.getAngularVelocity() - m_rbB.getAngularVelocity()).dot(unit);
                    Limit(SchemeRow::kAngularAbove, SchemeRow::kAngularBelow, unit, pa, pb, angle, speed,
                          limit, strength);
                    break;
                }
                case Command::kLinearDirection: {
                    const btVector3 d = tb.getBasis() * ToBt(Value(step.parameter, 0));
                    const btScalar length = d.length();
                    dirs[step.index] = length > SIMD_EPSILON ? d / length : btVector3(0, 0, 0);
                    break;
                }
                case Command::kLinearConstrained: {
                    const btVector3& d = dirs[step.index];
                    if (!d.isZero()) Push(SchemeRow::kLinear, d, pa, pb, (pa - pb).dot(d), strength);
                    break;
                }
                case Command::kLinearLimit: {
                    const Vector4& limit = Value(step.parameter, 0);
                    const btVector3& d = dirs[step.index];
                    if (d.isZero()) break;
                    const btScalar speed = (PointVelocity(m_rbA, pa) - PointVelocity(m_rbB, pb)).dot(d);
                    Limit(SchemeRow::kLinearAbove, SchemeRow::kLinearBelow, d, pa, pb, (pa - pb).dot(d),
                          speed, limit, strength);
                    break;
                }
                case Command::kEnd:
                    return;
            }
        }
    }

    btVector3 centerOfMassA_, centerOfMassB_;
    std::vector<SchemeRow> rows_;
};

// Limits may be as large as a float goes (a one-sided limit), but nothing may be NaN or infinite.
bool Finite4(const Vector4& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z) && std::isfinite(v.w);
}

btRigidBody* SchemeRigidOf(Body* body, btRigidBody*& own) {
    if (body) return body->impl()->body;
    if (!own) own = new btRigidBody(0, nullptr, nullptr);
    return own;
}

}  // namespace

Constraint* Constraint::CreateGenericScheme(Body* a, Body* b, const ConstraintScheme& scheme) {
    if ((!a && !b) || !scheme.IsEnded()) return nullptr;
    for (const Vector4& v : scheme.Values()) {
        if (!Finite4(v)) return nullptr;
    }
    InstallMemoryHook();
    auto* c = new Constraint(ConstraintType::kGenericScheme, a, b);
    btRigidBody* ra = SchemeRigidOf(a, c->impl_->ownFixed);
    btRigidBody* rb = SchemeRigidOf(b, c->impl_->ownFixed);
    const btVector3 none(0, 0, 0);
    c->impl_->constraint = new SchemeRows(*ra, *rb, scheme, a ? a->impl()->centerOfMass : none,
                                          b ? b->impl()->centerOfMass : none);
    return c;
}

bool Constraint::SetSchemeParameter(int32_t index, const Vector4* values, int32_t count) {
    if (type_ != ConstraintType::kGenericScheme || !values || count < 0) return false;
    ConstraintScheme& scheme = static_cast<SchemeRows*>(impl_->constraint)->scheme_;
    if (index < 0 || index >= scheme.ParameterCount() || count > scheme.ParameterSize(index)) return false;
    for (int32_t i = 0; i < count; ++i) {
        if (!Finite4(values[i])) return false;
    }
    std::copy(values, values + count, scheme.Values().begin() + scheme.ParameterOffset(index));
    if (bodyA_ && bodyA_->GetWorld()) bodyA_->Activate();
    return true;
}

bool Constraint::GetSchemeParameter(int32_t index, Vector4* out, int32_t count) const {
    if (type_ != ConstraintType::kGenericScheme || !out || count < 0) return false;
    const ConstraintScheme& scheme = static_cast<const SchemeRows*>(impl_->constraint)->scheme_;
    if (index < 0 || index >= scheme.ParameterCount() || count > scheme.ParameterSize(index)) return false;
    const auto first = scheme.Values().begin() + scheme.ParameterOffset(index);
    std::copy(first, first + count, out);
    return true;
}

}  // namespace kit
