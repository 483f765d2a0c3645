// The Fissure's body controller (`CFissureBody`): the chain of trail pieces laid behind the head, the
// queue of folds where the head crossed from one surface to the next, and its mode.
//
// Growing (mode 2): each frame the head's advance since the body's front point is measured, the newest
// piece opens further along the head's path and, once it is half open, the next piece is laid at its front;
// where the head crossed an edge a fold is recorded and the piece that reaches it stops there while the
// next one starts on the new surface. When the body is longer than its allowed window
// ("Length" x (1 +- "PercentOfLengthModif")) its rear retracts, faster than the head advances, until it is
// short enough again; a pool with fewer than two idle pieces stops growth and retracts at once.
//
// Threads: main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/platform/math/mathlib.h"
#include "game/creatures/fissure/fissure_trail.h"

class CFissureBody {
  public:
    enum EMode : int32_t { kIdle = 0, kGrowSmooth = 1, kGrow = 2, kShrink = 3, kBurn = 4 };
    // Growth steps.
    enum EStepKind : int32_t { kExtend = 0, kStart = 1, kAppend = 2, kClose = 3, kFoldStep = 4 };
    static constexpr int32_t kFoldCapacity = 50;
    // A normal change of 5 degrees or more between two surfaces is an edge.
    static constexpr float kFoldAngle = 0.0872665f;
    static constexpr float kFirstStep = 0.05f;

    struct Fold {
        Vec4 point;   // on the edge line of both surfaces
        Vec4 normal;  // the new surface's
    };
    struct Input {
        Vec4 headPosition = {0, 0, 0, 1};
        Vec4 headNormal = {0, 1, 0, 0};
        Vec4 velocity = {0, 0, 0, 0};
        float headSpeed = 0.0f;
        float shrinkSpeed = 0.0f;
        float length = 30.0f;
        float tolerance = 0.1f;
    };
    struct Shape {
        int32_t variant;    // the wanted "MeshType"
        int32_t bendClass;  // the wanted "MeshAngle"
    };

    // Releases every piece, empties the fold queue; idle, no head frame, the two imprecision distances 0.8,
    // no retract speed (-1).
    void Reset();
    // Starts the body at a head frame (lifted by the drawing offset) while it has no piece; it grows.
    void AdvanceHead(const Mat44& frame);
    // The frame's step of the current mode. `pool` is the current material's trail pool (null: none).
    void Update(const Input& input, float dt, CFissureTrailPool* pool);
    // The head's own frame (position on the surface, up the surface's normal, front its motion), kept for
    // the Fissure's placement whatever the body does.
    void UpdateHeadMotion(const Vec4& headPosition, const Vec4& headUp, const Vec4& velocity);
    bool GetHeadMotionFrame(Mat44& out) const;

    // ---- Growth
    bool Grow(const Input& input);
    void RecordFold(const Vec4& p, const Vec4& n);
    float MeasureAdvance(const Vec4& p, const Vec4& velocity) const;
    void ConsumeAdvance(float v, const Vec4& p, const Vec4& n, const Vec4& velocity);
    bool GrowStep(float& remaining, CFissureTrailPiece*& current, const Vec4& p, const Vec4& n, float v,
                  const Vec4& velocity);
    int32_t ClassifyStep(const Vec4& t, const Vec4& d, bool crossed) const;
    bool MustClosePiece(const Vec4& t, const Vec4& d) const;
    Shape ChoosePieceShape(int32_t kind, const Vec4& t, const Vec4& d) const;
    float BendAngle(const Mat44& frame, const Vec4& t, const Vec4& d) const;
    bool AppendPiece(int32_t kind, int32_t first, const Shape& shape, const Vec4& t, const Vec4& u,
                     const Vec4& d);
    void LayPiece(CFissureTrailPiece& piece, int32_t kind, int32_t first, const Vec4& t, const Vec4& u,
                  const Vec4& d) const;
    bool FollowDirection(const Vec4& s, const Vec4& t, const Vec4& u, const Vec4& d, Vec4& out) const;
    // The rear end closes at `speed` m/s (half of it in fill of the oldest piece); closed pieces go back to
    // their pool. False when pieces exist and none could be retracted.
    bool RetractRear(float speed);
    // The front end closes at `speed` m/s (fill measured in the oldest piece's length, like the rear).
    bool RetractFront(float speed);

    // ---- Shrink (mode 3): both ends close towards the piece nearest a point.
    // No effect on a body without pieces.
    void EnterShrink(const Vec4& point);
    // The mode's step: nothing while the body is no longer than `minLength`; the speed is sampled at once
    // after EnterShrink, then every kShrinkSamplePeriod.
    void Shrink(float speed, float minLength);
    static constexpr float kShrinkSamplePeriod = 0.5f;
    const CFissureTrailPiece* ShrinkCentre() const { return shrinkCentre_; }
    float sampledShrinkSpeed = 0.0f;
    float shrinkSampleTimer = 0.0f;

    // The retract speed of the length window for a body of `length` (see Grow).
    static float WindowRetractSpeed(float length, float lmin, float lmax, float v, bool forced);

    // ---- Queries
    // The newest piece's last-bone frame; false without a piece.
    bool GetFrontFrame(Mat44& out) const;
    Vec4 GetFrontPoint() const;
    Vec4 GetRearPoint() const;
    // The piece's distance from a point (to the laid part of its length).
    static float DistanceTo(const CFissureTrailPiece& piece, const Vec4& point);
    bool CachedLengthValid() const { return cachedLength_ >= 0.0f; }
    // Sum over the open pieces of (fill < 0.5 ? 2 x fill : 1) x length; closed and idle pieces count 0.
    float GetBodyLength();
    bool IsGrowing() const { return mode == kGrowSmooth || mode == kGrow; }
    int32_t PieceCount() const { return int32_t(pieces.size()); }
    const CFissureTrailPiece* Piece(int32_t i) const { return pieces[size_t(i)].trail; }
    const std::vector<Fold>& Folds() const { return folds; }
    // ---- Path queries. A node is a piece's index, 0 the oldest (the rear), -1 none.
    // Moves a frame along the chain towards the front by `distance`; `pending` says the frame stands at the
    // end of the returned node's piece, so that the next call goes on with the newer one.
    int32_t RideAlong(const Mat44& frameIn, Mat44& frame, int32_t node, bool& pending, float distance) const;
    // The length along the chain from the node's start to the first newer piece whose up turns more than
    // 0.05 rad from the node's (frame: that piece's); 0 when none does.
    float FindNextSurfaceChange(Mat44& frame, int32_t node, const Vec4& startPoint) const;
    int32_t FindNearestNode(const Vec4& point) const;
    bool GetNearestPointOnBody(const Vec4& point, Vec4& out) const;
    float LengthToFront(const Vec4& point, int32_t node) const;
    // From startPoint through the first bones of the pieces after fromNode up to toNode; 0 unless toNode
    // is newer than fromNode.
    float PathLength(int32_t fromNode, const Vec4& startPoint, int32_t toNode) const;
    float PathDistance(int32_t fromNode, const Vec4& a, int32_t toNode, const Vec4& b) const;
    // Whether a sphere of radiusA at the point touches a piece grown radiusB wide; dist the nearest piece's.
    bool Touches(const Vec4& point, float radiusA, float radiusB, float* dist);
    bool GetShrinkCentreFrame(Mat44& frame) const;
    bool GetShrinkCentrePoint(Vec4& point) const;

    // The folds recorded since the last call (for the Fissure's log), oldest first.
    int32_t TakeNewFolds(Fold* out, int32_t capacity);

    int32_t mode = kIdle;
    Mat44 headFrame = kMat44Identity;
    // The head frame is not set yet (after Reset): growth takes the surface's normal as its up.
    uint8_t headFrameUnset = 1;
    uint8_t groundCheck = 0;
    uint8_t updatedThisFrame = 0;
    uint8_t grew = 0;
    uint8_t pieceAppended = 0;
    uint8_t retracting = 0;
    float imprecision = 0.8f;
    float reach = 0.8f;
    float retractSpeed = -1.0f;
    float scale = 1.0f;           // the owner's "TrailScale"
    float drawingOffset = 0.03f;  // "DrawingOffset"
    float maxSmoothTurn = 1.0471976f;
    float advanceSpeed = 0.0f;  // this frame's advance v
    float speedTarget1 = 0.0f;
    float speed1 = 0.0f;
    float frameTime = 0.0f;

  private:
    struct Node {
        CFissureTrailPool* pool;
        CFissureTrailPiece* trail;
    };
    CFissureTrailPiece* Newest() const { return pieces.empty() ? nullptr : pieces.back().trail; }
    void ReleaseClosed();
    void ReleaseAt(size_t index);
    void PushFold(const Vec4& point, const Vec4& normal);
    void CleanFolds();

    std::vector<Node> pieces;  // oldest first
    std::vector<Fold> folds;   // oldest first, at most kFoldCapacity
    CFissureTrailPool* pool_ = nullptr;
    CFissureTrailPiece* shrinkCentre_ = nullptr;
    float cachedLength_ = -1.0f;
    int32_t newFolds_ = 0;
    Mat44 motionFrame_ = kMat44Identity;
    uint8_t motionFrameSet_ = 0;
};

// The point on the edge line of two planes (normal n1 through p1, n2 through p2) nearest `near`; false when
// the planes are parallel.
bool IntersectFoldPlanes(const Vec4& p1, const Vec4& n1, const Vec4& p2, const Vec4& n2, const Vec4& near,
                         Vec4& out);
