// Bodies held on keyed paths: the curve over a path (its parameter, frame and samples), the rows the path
// constraint data writes, and boxes held on paths in a stepping world.
#include "game/physics/entities/path_constraint.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "game/world/scene/anim_path.h"

namespace {

CPathArray Array(std::vector<float>& values, int32_t stride) {
    CPathArray a;
    a.count = a.capacity = static_cast<int32_t>(values.size()) / stride;
    a.data = reinterpret_cast<uint8_t*>(values.data());
    return a;
}

// A path of straight segments through the keys at the given times, its rotation the identity.
class TestPath {
  public:
    TestPath(int32_t wrap, const std::vector<Vec4>& keys, const std::vector<float>& keyTimes)
        : times_(keyTimes), quatTimes_{0.0f, keyTimes.empty() ? 0.0f : keyTimes.back()} {
        float distance = 0.0f;
        for (size_t i = 0; i < keys.size(); ++i) {
            if (i) {
                const Vec4 d = Vec4Sub(keys[i], keys[i - 1]);
                distance += std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
            }
            distances_.push_back(distance);
            points_.insert(points_.end(), {keys[i].x, keys[i].y, keys[i].z, 1.0f});
        }
        quats_ = {0, 0, 0, 1, 0, 0, 0, 1};
        path.wrapMode = wrap;
        path.totalDuration = quatTimes_[1];
        path.totalLength = distance;
        path.positionTimes = Array(times_, 1);
        path.positionDistances = Array(distances_, 1);
        path.positions = Array(points_, 4);
        path.rotationTimes = Array(quatTimes_, 1);
        path.rotations = Array(quats_, 4);
    }
    TestPath(const TestPath&) = delete;
    TestPath& operator=(const TestPath&) = delete;

    CAnimPath path;

  private:
    std::vector<float> times_, distances_, points_, quatTimes_, quats_;
};

void ExpectNear(const kit::Vector4& v, float x, float y, float z, float tolerance = 1e-4f) {
    EXPECT_NEAR(v.x, x, tolerance);
    EXPECT_NEAR(v.y, y, tolerance);
    EXPECT_NEAR(v.z, z, tolerance);
}

float Length(const Vec4& v) {
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

// ---- Curve ------------------------------------------------------------------------------------------

// t walks the position track's duration, twice it for a path that goes back and forth; only a clamped path
// has ends.
TEST(PhysicsPathCurve, TheParameterWalksThePositionTrackTwiceForABackAndForthPath) {
    struct Case {
        int32_t wrap;
        float length;
        bool loops;
        float halfwayX;  // where t = 0.5 is
        float endX;      // where t = 1 is
    } cases[] = {
        {0, 4.0f, false, 5.0f, 10.0f},
        {1, 4.0f, true, 5.0f, 0.0f},  // a loop's end is its start again
        {2, 4.0f, true, 5.0f, 0.0f},
        {3, 8.0f, true, 10.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wrap);
        TestPath p(c.wrap, {{0, 0, 0, 1}, {10, 0, 0, 1}}, {0, 4});
        auto* curve = new CPhysicsPathCurve(&p.path);
        EXPECT_FLOAT_EQ(curve->GetDuration(), c.length);
        EXPECT_EQ(curve->GetStart(), 0.0f);
        EXPECT_EQ(curve->GetEnd(), 1.0f);
        EXPECT_FLOAT_EQ(curve->GetLengthFromStart(1.0f), c.length);
        EXPECT_FLOAT_EQ(curve->GetLengthFromStart(0.25f), 0.25f * c.length);
        EXPECT_EQ(curve->IsClosedLoop(), c.loops);
        ExpectNear(curve->GetPoint(0.5f), c.halfwayX, 0, 0);
        ExpectNear(curve->GetPoint(1.0f), c.endX, 0, 0);
        // The nearest point of (2.5, 3, 0) is a quarter of the way along the track: u = 1.
        kit::Vector4 point;
        EXPECT_FLOAT_EQ(curve->GetNearestPoint(0.0f, {2.5f, 3, 0, 1}, point), 1.0f / c.length);
        ExpectNear(point, 2.5f, 0, 0);
        curve->RemoveReference();
    }
}

// A track of no length has one place: every point is nearest to its start, t = 0 and never a division by 0.
TEST(PhysicsPathCurve, ATrackOfNoLengthAnswersItsStart) {
    TestPath one(0, {{1, 2, 3, 1}}, {0});
    TestPath still(0, {{1, 2, 3, 1}, {5, 2, 3, 1}}, {0, 0});
    for (CAnimPath* path : {&one.path, &still.path}) {
        auto* curve = new CPhysicsPathCurve(path);
        EXPECT_EQ(curve->GetDuration(), 0.0f);
        kit::Vector4 point;
        const float t = curve->GetNearestPoint(0.7f, {9, 9, 9, 1}, point);
        EXPECT_EQ(t, 0.0f);
        EXPECT_TRUE(std::isfinite(point.x) && std::isfinite(point.y) && std::isfinite(point.z));
        curve->RemoveReference();
    }
}

// The path is evaluated in the curve's local frame: points, the nearest-point search, tangent and binormal.
TEST(PhysicsPathCurve, ThePathIsEvaluatedInTheLocalFrame) {
    TestPath p(0, {{0, 0, 0, 1}, {10, 0, 0, 1}}, {0, 4});
    auto* curve = new CPhysicsPathCurve(&p.path);
    // A quarter turn about +Y (x goes to -z), then up 5.
    Mat44 frame = Mat44RotationY(1.5707963f);
    frame.r[3] = {0, 5, 0, 1};
    curve->SetLocalFrame(frame);
    const Vec4 along = Vec4MulMat44({1, 0, 0, 0}, frame);
    const Vec4 side = Vec4MulMat44({1, 0, 0, 0}, frame);  // the path's own X axis, turned the same way
    ExpectNear(curve->GetPoint(0.5f), 5 * along.x, 5, 5 * along.z);
    ExpectNear(curve->GetTangent(0.5f), along.x, along.y, along.z);
    ExpectNear(curve->GetBinormal(0.5f), side.x, side.y, side.z);
    kit::Vector4 point;
    const float t = curve->GetNearestPoint(0, {7.5f * along.x, 6, 7.5f * along.z, 1}, point);
    EXPECT_NEAR(t, 0.75f, 1e-5f);
    ExpectNear(point, 7.5f * along.x, 5, 7.5f * along.z);
    curve->RemoveReference();
}

// Every question leaves the path's own frame as it found it, also the nearest-point search, which
// evaluates the path inside its own evaluation; and the frame lent meanwhile is the curve's.
TEST(PhysicsPathCurve, EvaluationsInsideEvaluationsLeaveThePathsFrameAsItWas) {
    TestPath p(0, {{0, 0, 0, 1}, {10, 0, 0, 1}}, {0, 4});
    const Mat44 carried = Mat44SetTranslation({100, 0, 0, 1});
    p.path.placement = &carried;
    auto* curve = new CPhysicsPathCurve(&p.path);
    curve->SetLocalFrame(Mat44SetTranslation({0, 0, 3, 1}));
    kit::Vector4 point;
    std::vector<kit::Vector4> points;
    curve->GetPoint(0.5f);
    EXPECT_EQ(p.path.placement, &carried);
    EXPECT_NEAR(curve->GetNearestPoint(0, {5, 0, 3, 1}, point), 0.5f, 1e-6f);
    ExpectNear(point, 5, 0, 3);
    EXPECT_EQ(p.path.placement, &carried);
    curve->GetTangent(0.5f);
    curve->GetBinormal(0.5f);
    curve->GetPointsToDraw(points);
    EXPECT_EQ(p.path.placement, &carried);
    // The path itself still answers through its carrier.
    EXPECT_FLOAT_EQ(p.path.PointAtTime(0).x, 100.0f);
    curve->RemoveReference();
}

// 32 samples per key, evenly spaced from the walk's start to its end, each on its segment.
TEST(PhysicsPathCurve, ItDrawsThirtyTwoSamplesPerKeyEvenlyOverTheWalk) {
    TestPath p(0, {{0, 0, 0, 1}, {4, 0, 0, 1}, {4, 0, 8, 1}}, {0, 1, 3});
    auto* curve = new CPhysicsPathCurve(&p.path);
    curve->SetLocalFrame(Mat44SetTranslation({0, 1, 0, 1}));
    std::vector<kit::Vector4> points;
    curve->GetPointsToDraw(points);
    ASSERT_EQ(points.size(), 3u * 32u);
    ExpectNear(points.front(), 0, 1, 0);
    ExpectNear(points.back(), 4, 1, 8);
    for (size_t i = 0; i < points.size(); ++i) {
        const float u = 3.0f * static_cast<float>(i) / 95.0f;
        SCOPED_TRACE(u);
        if (u <= 1.0f)
            ExpectNear(points[i], 4 * u, 1, 0);
        else
            ExpectNear(points[i], 4, 1, 4 * (u - 1));
    }
    TestPath none(0, {}, {});
    auto* empty = new CPhysicsPathCurve(&none.path);
    empty->GetPointsToDraw(points);
    EXPECT_TRUE(points.empty());
    empty->RemoveReference();
    curve->RemoveReference();
}

// ---- Frame axes -------------------------------------------------------------------------------------

TEST(PhysicsPathFrameAxes, TheNormalTakesTheTangentsTwoLargestComponentsSwappedAndTheBinormalCompletesThem) {
    const Vec4 tangents[] = {{3, 0, 0, 0}, {0, -2, 0, 0}, {0, 0, 1, 0},
                             {1, 2, 3, 0}, {-3, 1, 2, 0}, {0.943f, -0.333f, 0, 0}};
    for (const Vec4& t : tangents) {
        SCOPED_TRACE(std::to_string(t.x) + " " + std::to_string(t.y) + " " + std::to_string(t.z));
        Vec4 axes[3];
        ASSERT_TRUE(PhysPathFrameAxes(t, axes));
        const float length = Length(t);
        EXPECT_NEAR(axes[0].x, t.x / length, 1e-6f);
        EXPECT_NEAR(axes[0].y, t.y / length, 1e-6f);
        EXPECT_NEAR(axes[0].z, t.z / length, 1e-6f);
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(Length(axes[i]), 1.0f, 1e-5f);
            for (int j = i + 1; j < 3; ++j)
                EXPECT_NEAR(Vec4DotXYZ(axes[i], axes[j]), 0.0f, 1e-5f);
        }
        // Right-handed: tangent x normal = binormal.
        const Vec4 cross = Vec3Cross(axes[0], axes[1]);
        EXPECT_NEAR(Vec4DotXYZ(cross, axes[2]), 1.0f, 1e-5f);
        // The normal is 0 where the tangent is smallest.
        const float m[3] = {std::fabs(t.x), std::fabs(t.y), std::fabs(t.z)};
        const int smallest = m[0] <= m[1] && m[0] <= m[2] ? 0 : (m[1] <= m[2] ? 1 : 2);
        const float n[3] = {axes[1].x, axes[1].y, axes[1].z};
        EXPECT_EQ(n[smallest], 0.0f);
    }
    Vec4 kept[3] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
    EXPECT_FALSE(PhysPathFrameAxes({0, 0, 0, 0}, kept));
    EXPECT_FALSE(PhysPathFrameAxes({1e-9f, 0, 0, 0}, kept));
    EXPECT_EQ(kept[1].y, 1.0f);
}

// ---- Rows -------------------------------------------------------------------------------------------

struct Row {
    std::string kind;
    kit::Vector4 dir;
    float value = 0, min = 0, max = 0;
};

class RecordedRows : public kit::ConstraintRowWriter {
  public:
    void Linear(const kit::Vector4& dir, const kit::Vector4& a, const kit::Vector4& b) override {
        rows.push_back({"linear", dir, (b.x - a.x) * dir.x + (b.y - a.y) * dir.y + (b.z - a.z) * dir.z});
    }
    void LinearFriction(const kit::Vector4& dir, const kit::Vector4&, const kit::Vector4&,
                        float force) override {
        rows.push_back({"friction", dir, force});
    }
    void LinearLimit(const kit::Vector4& dir, const kit::Vector4&, const kit::Vector4&, float value,
                     float min, float max) override {
        rows.push_back({"limit", dir, value, min, max});
    }
    void Angular(const kit::Vector4& axis, float error) override { rows.push_back({"angular", axis, error}); }

    std::string Kinds() const {
        std::string kinds;
        for (const Row& r : rows)
            kinds += (kinds.empty() ? "" : " ") + r.kind;
        return kinds;
    }
    std::vector<Row> rows;
};

struct RowsRun {
    std::vector<Row> rows;
    std::string kinds;
    CPhysicsPathConstraintData::Runtime state;
};

// One step's rows of data over the curve for B at `b` (A the world), from `state` (fresh when null).
RowsRun Step(const CPhysicsPathConstraintData& data, const kit::Transform& b,
             const CPhysicsPathConstraintData::Runtime* state = nullptr) {
    RowsRun run{};
    if (state) run.state = *state;
    RecordedRows rows;
    data.BuildRows(kit::Transform{}, b, &run.state, rows);
    run.rows = rows.rows;
    run.kinds = rows.Kinds();
    return run;
}

// In the order: friction (only with a friction force), the two linear rows, three angular rows, and the
// limit of a curve that does not loop and has a length.
TEST(PhysicsPathConstraintData, RowsComeInOrderWithFrictionAndLimitOnlyWhereTheyApply) {
    struct Case {
        int32_t wrap;
        float duration;
        float friction;
        const char* kinds;
    } cases[] = {
        {0, 4.0f, 0.0f, "linear linear angular angular angular limit"},
        {0, 4.0f, 15.0f, "friction linear linear angular angular angular limit"},
        {1, 4.0f, 15.0f, "friction linear linear angular angular angular"},
        {3, 4.0f, 0.0f, "linear linear angular angular angular"},
        {0, 0.0f, 0.0f, "linear linear angular angular angular"},  // no length: no ends
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kinds);
        TestPath p(c.wrap, {{0, 0, 0, 1}, {10, 0, 0, 1}}, {0, c.duration});
        auto* curve = new CPhysicsPathCurve(&p.path);
        auto* data = new CPhysicsPathConstraintData;
        data->SetMaxFrictionForce(c.friction);
        data->SetInBodySpace(kMat44Identity, {0, 0, 0, 1}, curve);
        const RowsRun run = Step(*data, kit::Transform::Translation(2.5f, 0.25f, -0.5f));
        EXPECT_EQ(run.kinds, c.kinds);
        for (const Row& r : run.rows) {
            if (r.kind == "friction") {
                ExpectNear(r.dir, 1, 0, 0);
                EXPECT_EQ(r.value, c.friction);
            }
            if (r.kind == "limit") {
                ExpectNear(r.dir, 1, 0, 0);
                EXPECT_FLOAT_EQ(r.value, 1.0f);  // a quarter of the way, 0.25 x 4
                EXPECT_EQ(r.min, 0.0f);
                EXPECT_EQ(r.max, c.duration);
            }
        }
        // The linear rows see the pivot 0.25 up and 0.5 back from the path, along the normal and binormal.
        float offsets = 0;
        for (const Row& r : run.rows)
            if (r.kind == "linear") offsets += r.value * r.value;
        EXPECT_NEAR(offsets, 0.25f * 0.25f + 0.5f * 0.5f, 1e-5f);
        if (c.duration > 0) {
            // A quarter of the track is an eighth of a walk there and back.
            EXPECT_FLOAT_EQ(run.state.parameter, c.wrap == 3 ? 0.125f : 0.25f);
        }
        data->RemoveReference();
        curve->RemoveReference();
    }
}

// Past the end the limit's value is the walk's length plus how far past the end's point the pivot is.
TEST(PhysicsPathConstraintData, PastTheEndTheLimitMeasuresTheOvershoot) {
    TestPath p(0, {{0, 0, 0, 1}, {10, 0, 0, 1}}, {0, 4});
    auto* curve = new CPhysicsPathCurve(&p.path);
    auto* data = new CPhysicsPathConstraintData;
    data->SetInBodySpace(kMat44Identity, {0, 0, 0, 1}, curve);
    const RowsRun past = Step(*data, kit::Transform::Translation(10.3f, 0, 0));
    ASSERT_EQ(past.rows.back().kind, "limit");
    EXPECT_NEAR(past.rows.back().value, 4.3f, 1e-5f);
    const RowsRun before = Step(*data, kit::Transform::Translation(-0.2f, 0, 0));
    EXPECT_NEAR(before.rows.back().value, -0.2f, 1e-5f);
    data->RemoveReference();
    curve->RemoveReference();
}

// A curve that loses its direction: the rows keep the axes of the last step that had one instead of
// normalising a zero vector.
class StallingCurve final : public kit::PathCurve {
  public:
    kit::Vector4 GetPoint(float t) const override { return {10 * t, 0, 0, 1}; }
    float GetNearestPoint(float, const kit::Vector4& near, kit::Vector4& point) const override {
        const float t = std::fmin(std::fmax(near.x / 10, 0.0f), 1.0f);
        point = GetPoint(t);
        return t;
    }
    // Along a quarter turn about +Y from the direction of +X up to the middle; none past it.
    kit::Vector4 GetTangent(float t) const override {
        if (t > 0.5f) return {0, 0, 0, 0};
        return {std::cos(t), 0, -std::sin(t), 0};
    }
    float GetStart() const override { return 0; }
    float GetEnd() const override { return 1; }
    float GetLengthFromStart(float t) const override { return 10 * t; }
    kit::Vector4 GetBinormal(float) const override { return {0, 0, 1, 0}; }
    bool IsClosedLoop() const override { return false; }
    void GetPointsToDraw(std::vector<kit::Vector4>& points) const override { points.clear(); }
};

TEST(PhysicsPathConstraintData, AZeroTangentKeepsTheLastStepsAxes) {
    auto* curve = new StallingCurve;
    auto* data = new CPhysicsPathConstraintData;
    data->SetInBodySpace(kMat44Identity, {0, 0, 0, 1}, curve);
    const RowsRun first = Step(*data, kit::Transform::Translation(4, 0, 0));
    const RowsRun stalled = Step(*data, kit::Transform::Translation(8, 0, 0), &first.state);
    ASSERT_EQ(stalled.rows.size(), first.rows.size());
    for (size_t i = 0; i < first.rows.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(std::isfinite(stalled.rows[i].dir.x) && std::isfinite(stalled.rows[i].value));
        ExpectNear(stalled.rows[i].dir, first.rows[i].dir.x, first.rows[i].dir.y, first.rows[i].dir.z, 0);
    }
    // A fresh constraint that starts where there is no tangent takes the start frame's axes.
    const RowsRun fresh = Step(*data, kit::Transform::Translation(8, 0, 0));
    ExpectNear(fresh.rows[0].dir, 0, 0, -1, 1e-6f);  // the normal of +X
    data->RemoveReference();
    curve->RemoveReference();
}

// B turned about the curve's tangent against how it sat at the first step gets angular rows that turn it
// back by that much.
TEST(PhysicsPathConstraintData, AngularRowsMeasureBsTurnAgainstTheCurvesFrame) {
    TestPath p(0, {{0, 0, 0, 1}, {10, 0, 0, 1}}, {0, 4});
    auto* curve = new CPhysicsPathCurve(&p.path);
    auto* data = new CPhysicsPathConstraintData;
    data->SetInBodySpace(kMat44Identity, {0, 0, 0, 1}, curve);
    const RowsRun first = Step(*data, kit::Transform::Translation(2, 0, 0));
    for (const Row& r : first.rows)
        if (r.kind == "angular") {
            EXPECT_NEAR(r.value, 0.0f, 1e-6f);
        }
    // Turned 0.2 rad about +X, the tangent.
    const Mat44 turned = Mat44RotationX(0.2f);
    kit::Transform b;
    for (int i = 0; i < 3; ++i)
        b.rows[i] = {turned.r[i].x, turned.r[i].y, turned.r[i].z, 0};
    b.rows[3] = {3, 0, 0, 1};
    const RowsRun second = Step(*data, b, &first.state);
    float aboutTangent = 0, others = 0;
    for (const Row& r : second.rows) {
        if (r.kind != "angular") continue;
        if (std::fabs(r.dir.x) > 0.99f)
            aboutTangent = r.value * r.dir.x;
        else
            others += std::fabs(r.value);
    }
    // B is 0.2 past where it should be, in the sense the turn goes.
    EXPECT_NEAR(aboutTangent, turned.r[1].z > 0 ? 0.2f : -0.2f, 1e-4f);
    EXPECT_NEAR(others, 0.0f, 1e-5f);
    data->RemoveReference();
    curve->RemoveReference();
}

// The new curve is referenced before the old one is let go, so giving the same curve again is safe; the
// constraint frame is the curve's start frame in A's space.
TEST(PhysicsPathConstraintData, SetInBodySpaceSwapsTheCurveByItsReferencesAndFramesItsStart) {
    TestPath p(0, {{1, 2, 3, 1}, {1, 2, 13, 1}}, {0, 4});
    auto* first = new CPhysicsPathCurve(&p.path);
    auto* second = new CPhysicsPathCurve(&p.path);
    auto* data = new CPhysicsPathConstraintData;
    data->SetInBodySpace(kMat44Identity, {0, 0, 0, 1}, first);
    EXPECT_EQ(first->GetReferenceCount(), 2);
    data->SetInBodySpace(kMat44Identity, {0, 0, 0, 1}, first);
    EXPECT_EQ(first->GetReferenceCount(), 2);
    const Mat44 frameOfA = Mat44SetTranslation({0, 10, 0, 1});
    data->SetInBodySpace(frameOfA, {0.5f, 0, 0, 1}, second);
    EXPECT_EQ(first->GetReferenceCount(), 1);
    EXPECT_EQ(second->GetReferenceCount(), 2);
    EXPECT_EQ(data->GetCurve(), second);
    EXPECT_EQ(data->GetPivotInB().x, 0.5f);
    const Mat44& k = data->GetConstraintFrame();
    EXPECT_NEAR(k.r[0].z, 1.0f, 1e-6f);  // the tangent, +Z
    EXPECT_NEAR(k.r[3].x, 1.0f, 1e-6f);
    EXPECT_NEAR(k.r[3].y, 12.0f, 1e-6f);
    EXPECT_NEAR(k.r[3].z, 3.0f, 1e-6f);
    data->RemoveReference();
    EXPECT_EQ(second->GetReferenceCount(), 1);
    first->RemoveReference();
    second->RemoveReference();
}

// ---- Bodies held on paths in a world ----------------------------------------------------------------

class PathWorld : public ::testing::Test {
  protected:
    void SetUp() override {
        kit::WorldInfo info;
        info.deactivation = false;
        world_ = kit::World::Create(info);
    }
    void TearDown() override {
        for (kit::Constraint* c : constraints_) {
            world_->RemoveConstraint(c);
            c->RemoveReference();
        }
        for (kit::Body* b : bodies_) {
            world_->RemoveBody(b);
            b->RemoveReference();
        }
        world_->RemoveReference();
    }

    // A 1 m box of 20 kg whose centre is held on the path with the friction force.
    kit::Body* HeldBox(CAnimPath& path, const kit::Vector4& at, float friction) {
        kit::BodyInfo info;
        info.shape = kit::CreateBox({0.5f, 0.5f, 0.5f, 0}, 0);
        info.transform = kit::Transform::Translation(at.x, at.y, at.z);
        info.mass = 20;
        info.inertia = {3.33f, 3.33f, 3.33f, 0};
        info.linearDamping = 0;
        info.friction = 0;
        kit::Body* box = kit::Body::Create(info);
        info.shape->RemoveReference();
        world_->AddBody(box);
        bodies_.push_back(box);
        auto* curve = new CPhysicsPathCurve(&path);
        kit::Constraint* c = kit::Constraint::CreatePointToPath(nullptr, box, at, curve, kit::Transform{}, 0);
        auto* data = new CPhysicsPathConstraintData;
        data->SetMaxFrictionForce(friction);
        data->SetInBodySpace(kMat44Identity, {0, 0, 0, 1}, curve);
        EXPECT_TRUE(c->SetPointToPathData(data));
        data->RemoveReference();
        curve->RemoveReference();
        world_->AddConstraint(c);
        constraints_.push_back(c);
        return box;
    }
    void Run(float seconds) {
        for (int i = 0; i < static_cast<int>(seconds * 60); ++i)
            world_->Step(1.0f / 60);
    }

    kit::World* world_ = nullptr;
    std::vector<kit::Body*> bodies_;
    std::vector<kit::Constraint*> constraints_;
};

// On a path 6 m long sloping 2 m down, a clamped path stops the box at its lower end; sent up hard, at its
// upper end. A looping path lets it run on past the end along its last direction.
TEST_F(PathWorld, AClampedPathStopsTheBodyAtBothEndsAndALoopingOneLetsItRunOn) {
    const float run = std::sqrt(32.0f);
    TestPath clamped(0, {{0, 10, 0, 1}, {run, 8, 0, 1}}, {0, 2});
    TestPath looping(1, {{0, 10, 5, 1}, {run, 8, 5, 1}}, {0, 2});
    kit::Body* stopped = HeldBox(clamped.path, {0, 10, 0, 1}, 0);
    kit::Body* free = HeldBox(looping.path, {0, 10, 5, 1}, 0);
    Run(4);
    const kit::Vector4 end = stopped->GetPosition();
    EXPECT_NEAR(end.x, run, 0.05f);
    EXPECT_NEAR(end.y, 8, 0.05f);
    EXPECT_NEAR(end.z, 0, 0.01f);
    EXPECT_NEAR(stopped->GetLinearVelocity().x, 0, 0.1f);
    const kit::Vector4 on = free->GetPosition();
    EXPECT_GT(on.x, run + 3);
    // Still on the line of the last segment.
    EXPECT_NEAR(on.y, 10 - 2 * on.x / run, 0.05f);
    EXPECT_NEAR(on.z, 5, 0.01f);

    // Thrown up the clamped slope fast enough to climb 30 m, the box stops at the upper end.
    stopped->SetLinearVelocity({-15 * run / 6, 15 * 2 / 6.0f, 0, 0});
    float highest = 0, lowestX = run;
    for (int i = 0; i < 60; ++i) {
        world_->Step(1.0f / 60);
        highest = std::fmax(highest, stopped->GetPosition().y);
        lowestX = std::fmin(lowestX, stopped->GetPosition().x);
    }
    EXPECT_NEAR(highest, 10, 0.1f);
    EXPECT_NEAR(lowestX, 0, 0.3f);
}

// Without friction a box pushed along a level path keeps its speed; with a friction force it slows to a
// stop; either way it stays on the path, upright.
TEST_F(PathWorld, WithoutFrictionTheBodySlidesFreely) {
    TestPath slippery(0, {{0, 5, 0, 1}, {100, 5, 0, 1}}, {0, 10});
    TestPath rough(0, {{0, 5, 5, 1}, {100, 5, 5, 1}}, {0, 10});
    kit::Body* sliding = HeldBox(slippery.path, {0, 5, 0, 1}, 0);
    kit::Body* braked = HeldBox(rough.path, {0, 5, 5, 1}, 100);
    sliding->SetLinearVelocity({3, 0, 0, 0});
    sliding->SetAngularVelocity({0.5f, 2, 1, 0});  // turned back to how it sat on the path
    braked->SetLinearVelocity({3, 0, 0, 0});
    Run(2);
    EXPECT_NEAR(sliding->GetLinearVelocity().x, 3, 0.01f);
    EXPECT_NEAR(sliding->GetPosition().x, 6, 0.1f);
    EXPECT_NEAR(sliding->GetPosition().y, 5, 0.01f);
    EXPECT_NEAR(sliding->GetPosition().z, 0, 0.01f);
    // 100 N on 20 kg: 5 m/s^2 stops 3 m/s within 0.6 s, after 0.9 m.
    EXPECT_NEAR(braked->GetLinearVelocity().x, 0, 0.05f);
    EXPECT_NEAR(braked->GetPosition().x, 0.9f, 0.1f);
    EXPECT_NEAR(braked->GetPosition().y, 5, 0.01f);
    const kit::Transform t = sliding->GetTransform();
    EXPECT_NEAR(t.rows[0].x, 1, 1e-3f);
    EXPECT_NEAR(t.rows[1].y, 1, 1e-3f);
}

}  // namespace
