#include "game/physics/entities/path_constraint.h"

#include <cmath>

#include "engine/physics/kit/kit_convert.h"
#include "game/world/scene/anim_path.h"

namespace {

// A tangent shorter than this gives no direction.
constexpr float kMinTangentLength = 1e-6f;
// Below this sine the turn between two frames is taken as none.
constexpr float kMinTurnSine = 1e-7f;

float Length3(const Vec4& v) {
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

// The curve evaluates the path in its own frame: the path's frame pointer is lent to it for one call and
// given back as it was, so that a call made inside another one leaves the outer call's frame in place.
class LentFrame {
  public:
    LentFrame(CAnimPath& path, const Mat44& frame) : path_(path), saved_(path.placement) {
        path_.placement = &frame;
    }
    ~LentFrame() { path_.placement = saved_; }
    LentFrame(const LentFrame&) = delete;
    LentFrame& operator=(const LentFrame&) = delete;

  private:
    CAnimPath& path_;
    const Mat44* saved_;
};

// The rotation part of a transform with the translation dropped.
Mat44 Rotation(const Mat44& m) {
    Mat44 r = m;
    r.r[0].w = r.r[1].w = r.r[2].w = 0.0f;
    r.r[3] = {0, 0, 0, 1};
    return r;
}

Mat44 Transposed(const Mat44& m) {
    Mat44 t = Rotation(m);
    Mat44TransposeInPlace(t);
    return t;
}

Mat44 AxesMatrix(const Vec4 axes[3], const Vec4& origin) {
    Mat44 m;
    for (int i = 0; i < 3; ++i)
        m.r[i] = {axes[i].x, axes[i].y, axes[i].z, 0.0f};
    m.r[3] = {origin.x, origin.y, origin.z, 1.0f};
    return m;
}

// The turn (axis times angle, world space) that a rotation of row vectors makes.
Vec4 TurnOf(const Mat44& d) {
    const Vec4 twiceSine = {d.r[1].z - d.r[2].y, d.r[2].x - d.r[0].z, d.r[0].y - d.r[1].x, 0.0f};
    const float s = 0.5f * Length3(twiceSine);
    const float c = 0.5f * (d.r[0].x + d.r[1].y + d.r[2].z - 1.0f);
    if (s < kMinTurnSine) return {0, 0, 0, 0};
    const float angle = std::atan2(s, c);
    return Vec4Scale(twiceSine, angle / (2.0f * s));
}

// The curve's frame at t in the curve's space: its axes from the tangent, its origin the point; a curve
// without a tangent there keeps the axes of the identity.
Mat44 CurveFrame(const kit::PathCurve& curve, float t) {
    Vec4 axes[3] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
    PhysPathFrameAxes(PhysFromKit(curve.GetTangent(t), 0.0f), axes);
    return AxesMatrix(axes, PhysFromKit(curve.GetPoint(t), 1.0f));
}

}  // namespace

bool PhysPathFrameAxes(const Vec4& tangent, Vec4 axes[3]) {
    const float length = Length3(tangent);
    if (!(length > kMinTangentLength) || !std::isfinite(length)) return false;
    const Vec4 t = Vec4Scale({tangent.x, tangent.y, tangent.z, 0.0f}, 1.0f / length);
    const float ax = std::fabs(t.x), ay = std::fabs(t.y), az = std::fabs(t.z);
    Vec4 n;
    if (ax <= ay && ax <= az)
        n = {0.0f, -t.z, t.y, 0.0f};
    else if (ay <= az)
        n = {t.z, 0.0f, -t.x, 0.0f};
    else
        n = {-t.y, t.x, 0.0f, 0.0f};
    n = Vec4Scale(n, 1.0f / Length3(n));
    axes[0] = t;
    axes[1] = n;
    axes[2] = Vec3Cross(t, n);
    axes[2].w = 0.0f;
    return true;
}

// ---- Curve --------------------------------------------------------------------------------------------

CPhysicsPathCurve::CPhysicsPathCurve(CAnimPath* path) : path_(path) {}

float CPhysicsPathCurve::GetDuration() const {
    if (!path_) return 0.0f;
    const int32_t keys = path_->PositionKeyCount();
    const float duration = keys > 0 ? path_->positionTimes.At(keys - 1) : 0.0f;
    const float length = path_->wrapMode == CAnimPath::kPingPong ? 2.0f * duration : duration;
    return std::isfinite(length) && length > 0.0f ? length : 0.0f;
}

kit::Vector4 CPhysicsPathCurve::GetPoint(float t) const {
    if (!path_) return {0, 0, 0, 1};
    LentFrame lent(*path_, localFrame_);
    return PhysToKit(path_->PointAtTime(t * GetDuration()));
}

float CPhysicsPathCurve::GetNearestPoint(float, const kit::Vector4& near, kit::Vector4& point) const {
    if (!path_) {
        point = {0, 0, 0, 1};
        return 0.0f;
    }
    LentFrame lent(*path_, localFrame_);
    float time = 0.0f;
    CAnimPath::KeyRef key;
    path_->FindClosestPoint(PhysFromKit(near, 1.0f), &time, nullptr, &key, nullptr);
    // The point found, not the point at t: a looping walk's end is its start again.
    point = PhysToKit(path_->TransformPoint(path_->EvaluateSpline(key)));
    // A track of no length has one place: its start.
    const float duration = GetDuration();
    return duration > 0.0f && std::isfinite(time) ? time / duration : 0.0f;
}

kit::Vector4 CPhysicsPathCurve::GetTangent(float t) const {
    if (!path_) return {0, 0, 1, 0};
    LentFrame lent(*path_, localFrame_);
    Vec4 direction = {0, 0, 1, 0};
    path_->PointAtTime(t * GetDuration(), &direction);
    direction.w = 0.0f;
    return PhysToKit(Vec4MulMat44(direction, localFrame_));
}

kit::Vector4 CPhysicsPathCurve::GetBinormal(float t) const {
    if (!path_) return {1, 0, 0, 0};
    LentFrame lent(*path_, localFrame_);
    Mat44 frame;
    path_->EvaluateMatrix(path_->WrapPositionTime(t * GetDuration()), frame);
    Vec4 side = frame.r[0];
    side.w = 0.0f;
    return PhysToKit(Vec4MulMat44(side, localFrame_));
}

bool CPhysicsPathCurve::IsClosedLoop() const {
    return path_ && path_->wrapMode != CAnimPath::kClamp;
}

void CPhysicsPathCurve::GetPointsToDraw(std::vector<kit::Vector4>& points) const {
    points.clear();
    if (!path_) return;
    LentFrame lent(*path_, localFrame_);
    const int32_t count = path_->PositionKeyCount() * kSamplesPerKey;
    const float duration = GetDuration();
    points.reserve(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        const float u = count > 1 ? duration * static_cast<float>(i) / static_cast<float>(count - 1) : 0.0f;
        // Each sample between the two keys around its time.
        const float time = path_->WrapPositionTime(u);
        points.push_back(PhysToKit(path_->TransformPoint(path_->EvaluateSpline(path_->FindKeyByTime(time)))));
    }
}

// ---- Constraint data ----------------------------------------------------------------------------------

CPhysicsPathConstraintData::~CPhysicsPathConstraintData() {
    if (curve_) curve_->RemoveReference();
}

void CPhysicsPathConstraintData::SetInBodySpace(const Mat44& frameOfA, const Vec4& pivotInB,
                                                kit::PathCurve* curve) {
    if (curve) curve->AddReference();
    if (curve_) curve_->RemoveReference();
    curve_ = curve;
    frameOfA_ = frameOfA;
    pivotInB_ = {pivotInB.x, pivotInB.y, pivotInB.z, 1.0f};
    constraintFrame_ = curve ? Mat44Mul(CurveFrame(*curve, curve->GetStart()), frameOfA) : frameOfA;
}

void CPhysicsPathConstraintData::BuildRows(const kit::Transform& a, const kit::Transform& b, void* runtime,
                                           kit::ConstraintRowWriter& rows) const {
    if (!curve_ || !runtime) return;
    Runtime& state = *static_cast<Runtime*>(runtime);
    const Mat44 bodyA = PhysFromKit(a), bodyB = PhysFromKit(b);
    const Mat44 curveToWorld = Mat44Mul(frameOfA_, bodyA);
    const Mat44 startFrame = Mat44Mul(constraintFrame_, bodyA);
    if (!state.started) {
        state.started = 1;
        state.parameter = curve_->GetStart();
        for (int i = 0; i < 3; ++i)
            state.axes[i] =
                Vec4NormalizedCopy({startFrame.r[i].x, startFrame.r[i].y, startFrame.r[i].z, 0.0f});
        // B keeps the turn it has against the curve's start frame.
        state.relative = Mat44Mul(Rotation(bodyB), Transposed(startFrame));
    }

    // 1. The parameter nearest to B's pivot, found in the curve's space from the last one.
    const Vec4 pivot = Vec4MulMat44(pivotInB_, bodyB);
    Mat44 worldToCurve;
    if (!Mat44Inverse(curveToWorld, worldToCurve)) return;
    kit::Vector4 nearInCurve;
    const float t =
        curve_->GetNearestPoint(state.parameter, PhysToKit(Vec4MulMat44(pivot, worldToCurve)), nearInCurve);
    if (std::isfinite(t)) state.parameter = t;
    const Vec4 nearest = Vec4MulMat44(PhysFromKit(nearInCurve, 1.0f), curveToWorld);

    // 2. The tangent there, in the world, and the normal and binormal made from it. A curve with no
    // direction there leaves the last step's axes in place.
    const Vec4 tangentInCurve = PhysFromKit(curve_->GetTangent(state.parameter), 0.0f);
    Vec4 axes[3];
    if (PhysPathFrameAxes(Vec4MulMat44(tangentInCurve, curveToWorld), axes))
        for (int i = 0; i < 3; ++i)
            state.axes[i] = axes[i];
    const Vec4& tangent = state.axes[0];
    const Vec4& normal = state.axes[1];
    const Vec4& binormal = state.axes[2];

    // 3. Friction along the curve.
    if (maxFrictionForce_ > 0.0f)
        rows.LinearFriction(PhysToKit(tangent), PhysToKit(nearest), PhysToKit(pivot), maxFrictionForce_);

    // 4. The pivot held on the curve.
    rows.Linear(PhysToKit(normal), PhysToKit(nearest), PhysToKit(pivot));
    rows.Linear(PhysToKit(binormal), PhysToKit(nearest), PhysToKit(pivot));

    // 5. B's rotation held to the curve's frame here, as it sat against the start frame.
    const Mat44 target = Mat44Mul(state.relative, AxesMatrix(state.axes, nearest));
    const Vec4 turn = TurnOf(Mat44Mul(Transposed(bodyB), Rotation(target)));
    for (int i = 0; i < 3; ++i)
        rows.Angular(PhysToKit(state.axes[i]), -Vec4DotXYZ(turn, state.axes[i]));

    // 6. The ends of the walk, measured along the tangent from the current parameter's place on it.
    if (curve_->IsClosedLoop()) return;
    const float start = curve_->GetLengthFromStart(curve_->GetStart());
    const float end = curve_->GetLengthFromStart(curve_->GetEnd());
    if (!(end > start)) return;  // a walk of no length has no ends to stop at
    const float along = Vec4DotXYZ(Vec4Sub(pivot, nearest), tangent);
    rows.LinearLimit(PhysToKit(tangent), PhysToKit(nearest), PhysToKit(pivot),
                     curve_->GetLengthFromStart(state.parameter) + along, start, end);
}

const CPhysicsPathConstraintData::Runtime* CPhysicsPathConstraintData::RuntimeOf(
    const kit::Constraint& constraint) {
    if (!dynamic_cast<const CPhysicsPathConstraintData*>(constraint.GetPointToPathData())) return nullptr;
    return static_cast<const Runtime*>(constraint.GetPointToPathRuntime());
}
