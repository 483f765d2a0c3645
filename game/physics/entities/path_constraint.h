// Bodies held on keyed paths: the path curve answers the physics kit's curve questions from a `CAnimPath`,
// and the path constraint data writes the rows that keep a point of body B on that curve, carried by body
// A, with or without friction along it, turned with the curve, and stopped at its ends unless it loops.
//
// Parameters: the kit walks a curve by t in [0, 1]; the path is walked by its time u = t x L, L being the
// duration of its position track (twice that for a path that goes back and forth, whose walk there and
// back is one curve).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "compat/physics/kit.h"
#include "engine/platform/math/mathlib.h"

class CAnimPath;

class CPhysicsPathCurve final : public kit::PathCurve {
  public:
    static constexpr int32_t kSamplesPerKey = 32;

    // The path must outlive the curve (both belong to one bank's content).
    explicit CPhysicsPathCurve(CAnimPath* path);

    CAnimPath* GetAnimPath() const { return path_; }
    // The frame the path is evaluated in (identity at construction).
    void SetLocalFrame(const Mat44& frame) { localFrame_ = frame; }
    const Mat44& GetLocalFrame() const { return localFrame_; }
    // L: the walk's duration in path time.
    float GetDuration() const;

    kit::Vector4 GetPoint(float t) const override;
    // The nearest point by the path's own closest-point search; the hint is not needed by it.
    float GetNearestPoint(float t, const kit::Vector4& near, kit::Vector4& point) const override;
    kit::Vector4 GetTangent(float t) const override;
    float GetStart() const override { return 0.0f; }
    float GetEnd() const override { return 1.0f; }
    float GetLengthFromStart(float t) const override { return t * GetDuration(); }
    // The side axis (X) of the path's frame, turned by the local frame.
    kit::Vector4 GetBinormal(float t) const override;
    bool IsClosedLoop() const override;
    // kSamplesPerKey samples per key, evenly spaced over the walk from its start to its end.
    void GetPointsToDraw(std::vector<kit::Vector4>& points) const override;

  private:
    CAnimPath* path_;
    Mat44 localFrame_ = kMat44Identity;
};

class CPhysicsPathConstraintData final : public kit::PointToPathData {
  public:
    // What each constraint using the data keeps between steps.
    struct Runtime {
        float parameter;   // the curve parameter nearest to the pivot at the last step
        uint32_t started;  // 0 until the first step
        Vec4 axes[3];      // tangent, normal, binormal of the last step that had a tangent (world)
        Mat44 relative;    // B's rotation against the curve's frame, held from the first step
    };

    CPhysicsPathConstraintData() = default;
    ~CPhysicsPathConstraintData() override;

    // The curve is placed in A's space by `frameOfA` and B's point is `pivotInB`; the new curve's
    // reference is taken before the old one's is given up. The constraint frame is the curve's frame at
    // its start, in A's space.
    void SetInBodySpace(const Mat44& frameOfA, const Vec4& pivotInB, kit::PathCurve* curve);
    // The force friction along the curve resists with at most (0: none, the body slides freely).
    void SetMaxFrictionForce(float force) { maxFrictionForce_ = force > 0.0f ? force : 0.0f; }
    float GetMaxFrictionForce() const { return maxFrictionForce_; }

    kit::PathCurve* GetCurve() const { return curve_; }
    const Mat44& GetFrameOfA() const { return frameOfA_; }
    const Mat44& GetConstraintFrame() const { return constraintFrame_; }
    const Vec4& GetPivotInB() const { return pivotInB_; }

    size_t RuntimeSize() const override { return sizeof(Runtime); }
    // In order: the parameter nearest to B's pivot, the tangent there, a normal and a binormal; friction
    // along the tangent when there is any; the pivot held on the curve along the normal and the binormal;
    // B's turn held to the curve's frame; and, unless the curve loops, the walk's ends.
    void BuildRows(const kit::Transform& a, const kit::Transform& b, void* runtime,
                   kit::ConstraintRowWriter& rows) const override;

    // A constraint's state, null when its data is not a path constraint data.
    static const Runtime* RuntimeOf(const kit::Constraint& constraint);

  private:
    kit::PathCurve* curve_ = nullptr;
    Mat44 frameOfA_ = kMat44Identity;
    Mat44 constraintFrame_ = kMat44Identity;
    Vec4 pivotInB_ = {0, 0, 0, 1};
    float maxFrictionForce_ = 0.0f;
};

// The axes of a curve frame from its tangent: the normal is the tangent with its smallest component
// zeroed and the other two swapped, one negated; the binormal is tangent x normal. False (axes untouched)
// for a tangent too short to give a direction.
bool PhysPathFrameAxes(const Vec4& tangent, Vec4 axes[3]);
