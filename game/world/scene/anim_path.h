// Animated paths: curves of the bank table "Path", authored with keys, with a position track (key times,
// cumulative distances, points, optional tension/continuity/bias values) and a rotation track (key times,
// quaternions, optional TCB values). Cameras on rails, things moved along a path and roads sample them by
// time or by distance, ask for the matrix at a time, the nearest key or the closest point of the curve.
//
// A wrap mode maps any time or distance into the track first: 0 clamps, 1 and 2 loop (2 is a closed curve
// whose last key repeats the first), 3 goes back and forth; other values leave the argument as it is.
// Spline segments are cubic Hermite segments with Kochanek-Bartels tangents; distances along them go
// through 32-chord arc tables built at each call (engine/platform/math/curve.h).
//
// The arrays are read in place in the bank's loaded data tree, which loading and linking write to (the
// last key time becomes the total duration; consecutive rotation keys are put in one hemisphere). A
// track uses the smallest of its arrays' counts, so a short array is never read past its end; TCB values
// shorter than the points make that track linear. Road paths add the road's half-widths at each key.
// Main thread only; sampling keeps no state.
#pragma once

#include <cstdint>

#include "engine/platform/math/curve.h"
#include "engine/platform/math/mathlib.h"
#include "game/objects/entities/entity_links.h"
#include "game/objects/resource.h"

struct AnimatedProps;
class CResourceBank;
class oxXMBNode;

// An array read in place: count elements of `stride` floats from data (unaligned; null when empty).
struct CPathArray {
    int32_t count = 0;
    int32_t capacity = 0;
    uint8_t* data = nullptr;

    float At(int32_t i, int32_t component = 0, int32_t stride = 1) const;
    void Set(int32_t i, float value, int32_t component = 0, int32_t stride = 1);
    Vec4 Vec4At(int32_t i) const;
    void SetVec4(int32_t i, const Vec4& v);
};

class CAnimPath : public CResource, public CCarriedPlacement {
  public:
    // A place on a track: between key i0 and i1 at the fraction of the segment's parameter; fraction 0
    // with i0 = i1 stands exactly on key i0.
    struct KeyRef {
        int32_t i0 = 0;
        int32_t i1 = 0;
        float fraction = 0.0f;
    };

    enum EWrap : int32_t { kClamp = 0, kLoop = 1, kClosedLoop = 2, kPingPong = 3 };

    ~CAnimPath() override;
    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    void Clear() override;
    void Bind() override { Link(); }
    void Unbind() override { Unlink(); }

    // Reads the fields from a path node (the common resource fields are read by Load first).
    void LoadPath(CResourceBank* owner, const oxXMBNode& node);
    // Puts every rotation key in the hemisphere of the one before it; a second call changes nothing.
    void Link();
    // Releases the script handle.
    void Unlink();

    float WrapPositionTime(float t) const { return Wrap(t, totalDuration); }
    float WrapDistance(float d) const { return Wrap(d, totalLength); }
    // The rotation track's duration (its last key time) and a time mapped onto it by the wrap mode.
    float RotationDuration() const;
    float WrapRotationTime(float t) const { return Wrap(t, RotationDuration()); }
    // The rotation track read as one float a key (its keys' first components, interpolated linearly at
    // the time): ropes lay their particles at the spline parameter it gives. Without rotation keys, the
    // time itself.
    float SampleRotation(float t) const;

    KeyRef FindKeyByTime(float t) const { return SearchTime(positionTimes, PositionKeyCount(), t); }
    KeyRef FindKeyByDistance(float d) const { return KeyAtTrackDistance(WrapDistance(d)); }
    KeyRef KeyAtTrackDistance(float d) const;
    float TimeAtDistance(float d) const { return TimeAtTrackDistance(WrapDistance(d)); }
    float TimeAtTrackDistance(float d) const;
    float DistanceAtTrackTime(float t) const;
    float DistanceAtKey(const KeyRef& key) const;

    Vec4 EvaluateSpline(const KeyRef& key, Vec4* direction = nullptr) const;
    Vec4 SampleSplinePosition(float t, Vec4* direction = nullptr) const {
        return EvaluateSpline(FindKeyByTime(t), direction);
    }
    Quat RotationAtKey(const KeyRef& key) const;
    Quat RotationAtTime(float t) const;
    void EvaluateMatrix(float t, Mat44& out, Vec4* direction = nullptr) const;

    Vec4 TransformPoint(const Vec4& p) const;
    Vec4 InverseTransformPoint(const Vec4& p) const;
    // Through the placement matrix when there is one; with the flag, then turned by Rx(pi/2), Rz(pi).
    void ApplyPlacement(Mat44& m, bool flip) const;

    Vec4 PointAtTime(float t, Vec4* direction = nullptr) const;
    Vec4 PointAtDistance(float d) const;
    void MatrixAtDistance(float d, Mat44& out, Vec4* direction, bool flip) const;

    // The index of the position key nearest to the point (the first of equal ones; 0 without keys).
    int32_t FindNearestKey(const Vec4& point) const;
    // The closest point of the curve to `point`: its time, distance along the path, key reference and
    // distance to the curve, each when asked for.
    void FindClosestPoint(const Vec4& point, float* time, float* distance, KeyRef* key,
                          float* distanceToCurve) const;

    // The script proxy's payload (a block holding this path's address), made on first request; null when
    // the script heap has no room.
    void* GetScriptHandle();
    static uint32_t LiveScriptHandles();

    // Carried by an entity: the carrier sets the placement matrix that points leave the path through.
    Mat44 GetCarriedMatrix() const override { return placement ? *placement : kMat44Identity; }
    void SetCarriedMatrix(const Mat44& matrix) override {
        placementStore = matrix;
        placement = &placementStore;
    }

    // The key counts the tracks evaluate with: the smallest count of the track's arrays.
    int32_t PositionKeyCount() const;
    int32_t RotationKeyCount() const;
    bool PositionSpline() const;
    bool RotationSpline() const;
    Vec4 PositionKey(int32_t i) const { return positions.Vec4At(i); }
    // Spline segment i of the position track, with its Kochanek-Bartels tangents.
    HermiteSegment PositionSegment(int32_t i) const;

    int32_t wrapMode = 0;        // "OfType"
    float totalDuration = 0.0f;  // "TotalDuration"
    float totalLength = 0.0f;    // "TotalLength"
    const Mat44* placement = nullptr;
    CPathArray positionTimes;                // "PosTimeArray_"
    CPathArray positionDistances;            // "PosDistArray_"
    CPathArray positions;                    // "PosArray_", four floats a key
    CPathArray positionTcb;                  // "PosTCBArray_", four floats a key
    CPathArray rotationTimes;                // "QuatTimeArray_"
    CPathArray rotations;                    // "QuatArray_", four floats a key
    CPathArray rotationTcb;                  // "QuatTCBArray_", four floats a key
    AnimatedProps* animatedProps = nullptr;  // "AnimatedProps", in the bank's arena
    void* scriptHandle = nullptr;

  protected:
    float Wrap(float x, float range) const;
    KeyRef SearchTime(const CPathArray& times, int32_t count, float t) const;

  private:
    struct SegmentTangents {
        Vec4 out0, in1;
    };
    SegmentTangents PositionTangents(int32_t i) const;
    void RotationTangents(int32_t i, Quat& out0, Quat& in1) const;
    float SegmentLength(int32_t i) const;

    Mat44 placementStore = kMat44Identity;
};

// A path that knows the road's half-widths on each side at each key ("RoadWidth": "wl", "wr").
class CRoadPath final : public CAnimPath {
  public:
    struct Width {
        float left, right;
    };

    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    void Clear() override;

    float LeftWidthAt(float d) const { return WidthAt(d, false); }
    float RightWidthAt(float d) const { return WidthAt(d, true); }
    Vec4 LeftEdgeAt(float d) const { return EdgeAt(d, false); }
    Vec4 RightEdgeAt(float d) const { return EdgeAt(d, true); }

    int32_t widthCount = 0;
    Width* widths = nullptr;  // in the bank's arena

  private:
    float WidthAt(float d, bool right) const;
    Vec4 EdgeAt(float d, bool right) const;
};

// The "Path" and "RoadPath" bank tables.
void InstallPathBankTypes();
void RemovePathBankTypes();
CAnimPath* FindAnimPath(CResourceBank* bank, uint64_t id);
