/*
 * Joined bodies are held together by finding, row by row, the impulse that removes the drift since
 * they were joined. SetupConnection records the joint as one angular and one point row. Solve
 * rebuilds the rows from the bodies' present state, passes over them repeatedly, and leaves summed
 * impulses in the connections and constraint forces in the bodies for Integrate to use up. Records
 * live in fixed pools, so the pointers between them hold until Destroy; per-row arrays go by a
 * row's slot in its pool, per-body arrays by the body's index.
 */
#include "engine/physics/breakables/phys_break_solver.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kAnchorEpsilon = 1e-6f;
constexpr float kRotationEpsilon = 1e-12f;
constexpr float kMassEpsilon = 1e-12f;
constexpr float kAngularSpeedEpsilon = 1e-4f;
constexpr float kValidW = 1e-5f;
constexpr float kPointErrorFactor = 2.0f;
constexpr float kPointVelocityFactor = 0.8f;
constexpr float kAngularErrorFactor = 0.2f;
constexpr float kTwoPi = 6.28318531f;

Vec4 Dir(float x, float y, float z) {
    return {x, y, z, 0};
}

// Row vector times the matrix's 3 x 3 part.
Vec4 Rotate(const Vec4& v, const Mat44& m) {
    return Dir(v.x * m.r[0].x + v.y * m.r[1].x + v.z * m.r[2].x,
               v.x * m.r[0].y + v.y * m.r[1].y + v.z * m.r[2].y,
               v.x * m.r[0].z + v.y * m.r[1].z + v.z * m.r[2].z);
}

// The 3 x 3 parts multiplied, a x b (rows 3 of the result: identity).
Mat44 Mul3(const Mat44& a, const Mat44& b) {
    Mat44 out = kMat44Identity;
    for (int i = 0; i < 3; ++i)
        out.r[i] = Rotate(a.r[i], b);
    return out;
}

// For a pure rotation the transpose is the inverse, which is how the solver undoes a body's
// rotation; a matrix with scale would not be undone this way.
Mat44 Transpose3(const Mat44& m) {
    Mat44 out = kMat44Identity;
    out.r[0] = Dir(m.r[0].x, m.r[1].x, m.r[2].x);
    out.r[1] = Dir(m.r[0].y, m.r[1].y, m.r[2].y);
    out.r[2] = Dir(m.r[0].z, m.r[1].z, m.r[2].z);
    return out;
}

// The rotation by `angle` about the unit axis, for row vectors.
Mat44 Turn(const Vec4& k, float angle) {
    // Row i is where axis i ends up: a quarter turn about z makes row 0 (0, 1, 0). The axis must
    // have length 1, or the result is no rotation.
    const float c = std::cos(angle), s = std::sin(angle), t = 1.0f - c;
    Mat44 m = kMat44Identity;
    m.r[0] = Dir(t * k.x * k.x + c, t * k.x * k.y + s * k.z, t * k.x * k.z - s * k.y);
    m.r[1] = Dir(t * k.x * k.y - s * k.z, t * k.y * k.y + c, t * k.y * k.z + s * k.x);
    m.r[2] = Dir(t * k.x * k.z + s * k.y, t * k.y * k.z - s * k.x, t * k.z * k.z + c);
    return m;
}

// The unit quaternion (x, y, z, w) of a rotation given for row vectors.
Vec4 QuaternionOf(const Mat44& m) {
    // The same rotation for column vectors is the transpose: R[i][j] = m[j][i].
    auto R = [&m](int i, int j) { return (&m.r[j].x)[i]; };
    const float trace = R(0, 0) + R(1, 1) + R(2, 2);
    Vec4 q;
    // Each branch divides by four times one component, so the tests pick one well away from zero.
    // A half turn about x has trace -1 and w = 0; the x branch then divides by 4.
    if (trace > 0) {
        const float s = std::sqrt(trace + 1.0f) * 2.0f;
        q = {(R(2, 1) - R(1, 2)) / s, (R(0, 2) - R(2, 0)) / s, (R(1, 0) - R(0, 1)) / s, 0.25f * s};
    } else if (R(0, 0) > R(1, 1) && R(0, 0) > R(2, 2)) {
        const float s = std::sqrt(1.0f + R(0, 0) - R(1, 1) - R(2, 2)) * 2.0f;
        q = {0.25f * s, (R(0, 1) + R(1, 0)) / s, (R(0, 2) + R(2, 0)) / s, (R(2, 1) - R(1, 2)) / s};
    } else if (R(1, 1) > R(2, 2)) {
        const float s = std::sqrt(1.0f + R(1, 1) - R(0, 0) - R(2, 2)) * 2.0f;
        q = {(R(0, 1) + R(1, 0)) / s, 0.25f * s, (R(1, 2) + R(2, 1)) / s, (R(0, 2) - R(2, 0)) / s};
    } else {
        const float s = std::sqrt(1.0f + R(2, 2) - R(0, 0) - R(1, 1)) * 2.0f;
        q = {(R(0, 2) + R(2, 0)) / s, (R(1, 2) + R(2, 1)) / s, 0.25f * s, (R(1, 0) - R(0, 1)) / s};
    }
    return q;
}

bool Finite(const Vec4& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z) && std::isfinite(v.w);
}

oxPhysSpatialVector Premultiplied(const oxPhysSpatialVector& j, const oxPhysBreakBody& body) {
    oxPhysSpatialVector out;
    out.linear = Vec4Scale(j.linear, body.inverseMass);
    out.angular = Rotate(j.angular, body.inverseInertia);
    out.Validate();
    return out;
}

// The velocity change the body's forces give it over one step.
oxPhysSpatialVector ForceVelocity(const oxPhysSpatialVector& force, const oxPhysBreakBody& body) {
    oxPhysSpatialVector out;
    out.linear = Vec4Scale(force.linear, body.inverseMass * oxPhysBreakSolver::kStep);
    out.angular = Vec4Scale(Rotate(force.angular, body.inverseInertia), oxPhysBreakSolver::kStep);
    return out;
}

}  // namespace

// ---- Spatial vectors -------------------------------------------------------------------------------------

oxPhysSpatialVector oxPhysSpatialVector::Scaled(float s) const {
    return {Vec4Scale(linear, s), Vec4Scale(angular, s)};
}

oxPhysSpatialVector oxPhysSpatialVector::operator+(const oxPhysSpatialVector& o) const {
    return {Vec4Add(linear, o.linear), Vec4Add(angular, o.angular)};
}

float oxPhysSpatialVector::Dot(const oxPhysSpatialVector& o) const {
    return Vec4DotXYZ(linear, o.linear) + Vec4DotXYZ(angular, o.angular);
}

float oxPhysSpatialVector::LengthSquared() const {
    return Vec4Dot(linear, linear) + Vec4Dot(angular, angular);
}

void oxPhysSpatialVector::Validate() {
    // Only the offending part is cleared; the other keeps its value.
    for (Vec4* part : {&linear, &angular})
        if (!Finite(*part) || std::fabs(part->w) > kValidW) *part = kVec4Zero;
}

// ---- Pools -----------------------------------------------------------------------------------------------

template <typename T>
void oxPhysRecordPool<T>::Append(T*& head, T*& tail, T* record) {
    record->links.prev = tail;
    record->links.next = nullptr;
    if (tail)
        tail->links.next = record;
    else
        head = record;
    tail = record;
}

template <typename T>
void oxPhysRecordPool<T>::Unlink(T*& head, T*& tail, T* record) {
    T* prev = static_cast<T*>(record->links.prev);
    T* next = static_cast<T*>(record->links.next);
    if (prev)
        prev->links.next = next;
    else
        head = next;
    if (next)
        next->links.prev = prev;
    else
        tail = prev;
    record->links = oxPhysPoolLinks{};
}

template <typename T>
void oxPhysRecordPool<T>::Create(uint32_t capacity) {
    // The lists point into this storage, so the vector must not grow while the pool is in use.
    // With capacity 4 the free list runs 0, 1, 2, 3, and Take hands out 3 first.
    records_.assign(capacity, T{});
    used_ = 0;
    liveHead_ = liveTail_ = freeHead_ = freeTail_ = nullptr;
    for (T& record : records_)
        Append(freeHead_, freeTail_, &record);
}

template <typename T>
void oxPhysRecordPool<T>::Destroy() {
    records_.clear();
    records_.shrink_to_fit();
    used_ = 0;
    liveHead_ = liveTail_ = freeHead_ = freeTail_ = nullptr;
}

template <typename T>
T* oxPhysRecordPool<T>::Take() {
    if (used_ >= records_.size() || !freeTail_) return nullptr;
    // The free list works as a stack: the record released last is taken next.
    T* record = freeTail_;
    Unlink(freeHead_, freeTail_, record);
    Append(liveHead_, liveTail_, record);
    ++used_;
    return record;
}

template <typename T>
void oxPhysRecordPool<T>::Release(T* record) {
    // The record must be on the live list; only null and a pool with nothing live are refused.
    if (!record || used_ == 0) return;
    Unlink(liveHead_, liveTail_, record);
    Append(freeHead_, freeTail_, record);
    --used_;
}

template <typename T>
void oxPhysRecordPool<T>::ReleaseAll() {
    while (liveHead_) {
        T* record = liveHead_;
        Unlink(liveHead_, liveTail_, record);
        Append(freeHead_, freeTail_, record);
    }
    used_ = 0;
}

// The template's methods are defined here and not in the header, so a pool of another record type
// needs its own line.
template class oxPhysRecordPool<oxPhysBreakBody>;
template class oxPhysRecordPool<oxPhysBreakConnection>;
template class oxPhysRecordPool<oxPhysBreakRow>;

// ---- Solver ----------------------------------------------------------------------------------------------

bool oxPhysBreakSolver::Create(oxPhysBreakSolver& solver, const oxPhysBreakSolverConfig& config) {
    if (solver.IsCreated()) return true;
    if (config.bodyCapacity == 0 || config.connectionCapacity == 0 || config.rowCapacity == 0) return false;
    solver.config_ = config;
    solver.bodies_.Create(config.bodyCapacity);
    // The index is the body's slot and finds its entry in velocityChange_, so no two bodies may
    // share one.
    for (uint32_t i = 0; i < config.bodyCapacity; ++i)
        solver.bodies_.Records()[i].index = i;
    solver.connections_.Create(config.connectionCapacity);
    solver.rows_.Create(config.rowCapacity);
    solver.effectiveMass_.assign(config.rowCapacity, 0.0f);
    solver.velocityChange_.assign(config.bodyCapacity, oxPhysSpatialVector{});
    solver.rhs_.assign(config.rowCapacity, 0.0f);
    return true;
}

void oxPhysBreakSolver::Destroy(oxPhysBreakSolver& solver) {
    // IsCreated tests this array, so once it is empty Solve returns 0 and Create may run again.
    solver.effectiveMass_ = {};
    solver.velocityChange_ = {};
    solver.rhs_ = {};
    solver.bodies_.Destroy();
    solver.connections_.Destroy();
    solver.rows_.Destroy();
}

oxPhysBreakBody* oxPhysBreakSolver::TakeBody() {
    oxPhysBreakBody* body = bodies_.Take();
    if (!body) return nullptr;
    // A fresh body; its index and the pool's links stay.
    const uint32_t index = body->index;
    const oxPhysPoolLinks links = body->links;
    *body = oxPhysBreakBody{};
    body->index = index;
    body->links = links;
    return body;
}

oxPhysBreakConnection* oxPhysBreakSolver::TakeConnection() {
    return connections_.Take();
}

// The row keeps its old contents. It needs a connection with both bodies set before the next
// Solve, which follows those pointers.
oxPhysBreakRow* oxPhysBreakSolver::TakeRow() {
    return rows_.Take();
}

void oxPhysBreakSolver::ReleaseBodies() {
    bodies_.ReleaseAll();
}

// Live rows keep pointing at the released connections, and Solve would go on solving them, so
// ReleaseRows belongs with this call.
void oxPhysBreakSolver::ReleaseConnections() {
    connections_.ReleaseAll();
}

void oxPhysBreakSolver::ReleaseRows() {
    rows_.ReleaseAll();
}

void oxPhysBreakSolver::UnlinkRow(oxPhysBreakRow* row) {
    rows_.Release(row);
}

bool oxPhysBreakSolver::SetupConnection(oxPhysBreakConnection& connection, oxPhysBreakBody& a,
                                        oxPhysBreakBody& b) {
    connection.solver = this;
    connection.a = &a;
    connection.b = &b;
    connection.threshold = -1.0f;
    connection.broken = 0;
    connection.impulseA = connection.impulseB = oxPhysSpatialVector{};
    // Checked before taking, so that a nearly full pool gives both rows or neither. With capacity
    // 1536 and 1535 in use, 1537 > 1536 fails.
    if (rows_.Used() + 2 > rows_.Capacity()) return false;
    oxPhysBreakRow* angular = rows_.Take();
    oxPhysBreakRow* point = rows_.Take();
    // Unrotated bodies at x = 0 and x = 2 meet at x = 1, giving anchors (1, 0, 0) and (-1, 0, 0).
    // Both lead back to the same world point, so the joint starts with almost no gap.
    const Vec4 middle = Vec4Scale(Vec4AddXYZ(a.position, b.position), 0.5f);
    for (oxPhysBreakRow* row : {angular, point}) {
        const oxPhysPoolLinks links = row->links;
        *row = oxPhysBreakRow{};
        row->links = links;
        row->connection = &connection;
    }
    angular->kind = oxPhysBreakRow::kAngular;
    // Chosen so that reference x A gives B's rotation; SetupRow forms that product again with A's
    // later rotation.
    angular->reference = Mul3(b.transform, Transpose3(a.transform));
    point->kind = oxPhysBreakRow::kPoint;
    // Anchors in each body's frame: (world - position) times the inverse rotation.
    point->anchorA = Rotate(Vec4SubXYZ(middle, a.position), Transpose3(a.transform));
    point->anchorB = Rotate(Vec4SubXYZ(middle, b.position), Transpose3(b.transform));
    SetupRow(*angular);
    SetupRow(*point);
    return true;
}

void oxPhysBreakSolver::SetupRow(oxPhysBreakRow& row) const {
    const oxPhysBreakBody& a = *row.connection->a;
    const oxPhysBreakBody& b = *row.connection->b;
    row.jacobianA = row.jacobianB = oxPhysSpatialVector{};
    row.positionError = row.velocityTerm = 0;
    if (row.kind == oxPhysBreakRow::kPoint) {
        const Vec4 armA = Rotate(row.anchorA, a.transform);
        const Vec4 armB = Rotate(row.anchorB, b.transform);
        const Vec4 d = Vec4SubXYZ(Vec4AddXYZ(b.position, armB), Vec4AddXYZ(a.position, armA));
        const float length = std::sqrt(Vec4DotXYZ(d, d));
        // Below the limit the gap has no usable direction. The jacobians stay zero, and Solve then
        // drops the row's impulse.
        if (length > kAnchorEpsilon) {
            // n points from A's anchor to B's. Moving A along n or B against it closes the gap,
            // hence the opposite signs below.
            const Vec4 n = Vec4Scale(Dir(d.x, d.y, d.z), 1.0f / length);
            row.jacobianA = {n, Vec3Cross(armA, n)};
            row.jacobianB = {Vec4Scale(n, -1.0f), Vec4Scale(Vec3Cross(armB, n), -1.0f)};
            row.positionError = kPointErrorFactor * length;
        }
    } else {
        // B's rotation now against where its reference puts it on A: the turn that brings it back.
        const Mat44 target = Mul3(row.reference, a.transform);
        const Vec4 q = QuaternionOf(Mul3(Transpose3(target), b.transform));
        const Vec4 v = Dir(q.x, q.y, q.z);
        const float lengthSquared = Vec4DotXYZ(v, v);
        Vec4 axis = Dir(1, 0, 0);
        float angle = 0;
        if (lengthSquared > kRotationEpsilon) {
            axis = Vec4Scale(v, 1.0f / std::sqrt(lengthSquared));
            // The angle can reach two pi, and past pi the shorter way round is taken: w = -0.5
            // gives 240 degrees, which becomes 120 about the opposite axis. The clamp keeps a w
            // rounded to just above 1 from making acos return NaN.
            angle = 2.0f * std::acos(std::clamp(q.w, -1.0f, 1.0f));
            if (angle > kPi) {
                angle = kTwoPi - angle;
                axis = Vec4Scale(axis, -1.0f);
            } else if (angle < -kPi) {
                angle += kTwoPi;
            }
        }
        // Turning A along the axis or B against it shrinks the angle. Without an error the axis is
        // still (1, 0, 0), so the row acts on relative spin about x.
        row.jacobianA = {kVec4Zero, axis};
        row.jacobianB = {kVec4Zero, Vec4Scale(axis, -1.0f)};
        row.positionError = kAngularErrorFactor * angle;
    }
    row.jacobianA.Validate();
    row.jacobianB.Validate();
    // J . v: how fast the row's error shrinks.
    row.velocityTerm = row.jacobianA.Dot(a.velocity) + row.jacobianB.Dot(b.velocity);
    if (row.kind == oxPhysBreakRow::kPoint) row.velocityTerm *= kPointVelocityFactor;
    row.premultipliedA = Premultiplied(row.jacobianA, a);
    row.premultipliedB = Premultiplied(row.jacobianB, b);
}

void oxPhysBreakSolver::Integrate(oxPhysBreakBody& body) {
    const oxPhysSpatialVector force = body.external + body.constraint;
    // The velocity is updated first, and both the turn and the move below use the new value.
    body.velocity = body.velocity + ForceVelocity(force, body);
    const Vec4 w = body.velocity.angular;
    const float speed = std::sqrt(Vec4DotXYZ(w, w));
    // Almost no spin gives no reliable axis to divide out, so the orientation stays. At 6 rad/s
    // the turn is 6 / 60 = 0.1 rad.
    if (speed > kAngularSpeedEpsilon) {
        const Mat44 turn = Turn(Vec4Scale(w, 1.0f / speed), speed * kStep);
        const Mat44 turned = Mul3(body.transform, turn);
        for (int i = 0; i < 3; ++i)
            body.transform.r[i] = turned.r[i];
    }
    body.position = Vec4AddXYZ(body.position, Vec4Scale(body.velocity.linear, kStep));
    body.position.w = 1.0f;
    body.transform.r[3] = body.position;
    // Position and transform agree again here, and constraint still holds the forces just applied,
    // so the hook can read both.
    if (hook_) hook_(body, hookContext_);
    body.constraint = oxPhysSpatialVector{};
}

uint32_t oxPhysBreakSolver::Solve() {
    if (!IsCreated()) return 0;
    for (oxPhysBreakBody* body = bodies_.First(); body; body = bodies_.Next(body)) {
        // Only live bodies are reset, so a connected body must still be live, or old changes would
        // leak into this solve.
        velocityChange_[body->index] = oxPhysSpatialVector{};
        if (hook_) hook_(*body, hookContext_);
        body->constraint = oxPhysSpatialVector{};
    }
    for (oxPhysBreakConnection* c = connections_.First(); c; c = connections_.Next(c))
        c->impulseA = c->impulseB = oxPhysSpatialVector{};
    for (oxPhysBreakRow* row = rows_.First(); row;) {
        // Release rewrites the row's links, so the next live row is read first. The broken
        // connection itself stays on its list, with zero impulses.
        oxPhysBreakRow* next = rows_.Next(row);
        if (row->connection && row->connection->broken) rows_.Release(row);
        row = next;
    }
    oxPhysBreakRow* const base = rows_.Records();
    for (oxPhysBreakRow* row = rows_.First(); row; row = rows_.Next(row)) {
        const size_t r = static_cast<size_t>(row - base);
        const oxPhysBreakBody& a = *row->connection->a;
        const oxPhysBreakBody& b = *row->connection->b;
        SetupRow(*row);
        // The velocity change along the row that one unit of impulse brings about, from both
        // bodies together.
        effectiveMass_[r] = row->jacobianA.Dot(row->premultipliedA) + row->jacobianB.Dot(row->premultipliedB);
        oxPhysSpatialVector& da = velocityChange_[a.index];
        oxPhysSpatialVector& db = velocityChange_[b.index];
        // Warm start: the impulse kept from the last solve is applied along the new jacobian, and
        // the passes only correct it.
        da = da + row->premultipliedA.Scaled(row->impulse);
        db = db + row->premultipliedB.Scaled(row->impulse);
        // The velocity the row must reach: what the forces of the step take away from it, and the error.
        const float predicted = row->jacobianA.Dot(ForceVelocity(a.external, a)) +
                                row->jacobianB.Dot(ForceVelocity(b.external, b));
        // With default factors, bodies at rest, no forces and anchors 0.1 apart, this is 2 x 0.1 =
        // 0.2. If both inverse masses are 1 and the arms lie along the gap, the effective mass is
        // 2, so a row starting from zero gets an impulse of 0.1.
        rhs_[r] = config_.positionFactor * row->positionError - predicted -
                  config_.velocityFactor * row->velocityTerm;
    }
    uint32_t passes = 0;
    while (passes < config_.iterations) {
        ++passes;
        bool changed = false;
        for (oxPhysBreakRow* row = rows_.First(); row; row = rows_.Next(row)) {
            const size_t r = static_cast<size_t>(row - base);
            oxPhysSpatialVector& da = velocityChange_[row->connection->a->index];
            oxPhysSpatialVector& db = velocityChange_[row->connection->b->index];
            float change;
            // No impulse can move this row, so its stored one is taken back in full and the
            // division by almost zero is avoided.
            if (std::fabs(effectiveMass_[r]) <= kMassEpsilon) {
                change = -row->impulse;
            } else {
                change = (rhs_[r] - row->jacobianA.Dot(da) - row->jacobianB.Dot(db)) / effectiveMass_[r];
            }
            // Applied at once, so later rows in the same pass already see the correction; the
            // order of the list affects the result.
            da = da + row->premultipliedA.Scaled(change);
            db = db + row->premultipliedB.Scaled(change);
            row->impulse += change;
            // With a tolerance of 0 the passes end early only when no impulse changed at all.
            if (std::fabs(change) > config_.tolerance) changed = true;
        }
        if (!changed) break;
    }
    for (oxPhysBreakRow* row = rows_.First(); row; row = rows_.Next(row)) {
        oxPhysBreakConnection& c = *row->connection;
        c.impulseA = c.impulseA + row->jacobianA.Scaled(row->impulse);
        c.impulseB = c.impulseB + row->jacobianB.Scaled(row->impulse);
    }
    for (oxPhysBreakConnection* c = connections_.First(); c; c = connections_.Next(c)) {
        c->impulseA = c->impulseA.Scaled(kStep);
        c->impulseB = c->impulseB.Scaled(kStep);
        // A threshold of 0 breaks on any impulse above zero. Squares are compared, over the linear
        // and angular parts together: with threshold 5, parts of length 3 and 4 give 25, which is
        // not above 25, so the connection holds.
        if (c->threshold >= 0 && !config_.noBreak) {
            const float limit = c->threshold * c->threshold;
            if (limit < c->impulseA.LengthSquared() || limit < c->impulseB.LengthSquared()) c->broken = 1;
        }
        // A connection that broke just above still passes on its impulses this time; its rows go
        // at the start of the next Solve.
        if (c->a) c->a->constraint = c->a->constraint + c->impulseA;
        if (c->b) c->b->constraint = c->b->constraint + c->impulseB;
    }
    return passes;
}
