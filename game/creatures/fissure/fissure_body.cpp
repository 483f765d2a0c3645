/*
 * Lays the burning trail behind a moving head out of pieces borrowed from a pool, and takes it
 * back in. The list runs from the oldest piece at the rear to the newest at the front. In the grow
 * modes Update records the surface edges the head has crossed, turns the head's advance into steps
 * that open or lay pieces, and closes the rear when the body is too long or the pool runs low. In
 * shrink mode it closes both ends towards one chosen piece. AdvanceHead sets the grow mode and,
 * while no piece lies, the frame the first one starts from, so it comes before Update. The queries
 * at the end measure along the chords between the pieces' end bones.
 */
#include "game/creatures/fissure/fissure_body.h"

#include <algorithm>
#include <cmath>

#include "engine/platform/math/gameplay_math.h"

namespace {

// One threshold for several quantities: metres, speeds, seconds, piece fill and some squared
// lengths. As a squared length it stands for about 0.03 m, so a change here shifts all these tests
// at once.
constexpr float kBodyStill = 0.001f;

// Takes out the part of d along n. This holds only for a unit n, and the result is not normalised:
// it is close to zero when d runs along n.
Vec4 ProjectOnPlaneDir(const Vec4& d, const Vec4& n) {
    return Vec4SubXYZ(d, Vec4ScaleXYZ(n, Vec4DotXYZ(d, n)));
}

// d made square to n and normalised; false when too short (squared length `threshold` or less).
bool SquareTo(const Vec4& d, const Vec4& n, float threshold, Vec4& out) {
    const Vec4 e = ProjectOnPlaneDir(d, n);
    // The threshold is a squared length. With 0.001 a unit direction within about 1.8 degrees of
    // the normal is refused, and `out` is then left untouched.
    if (Vec4DotXYZ(e, e) <= threshold) return false;
    out = Vec4NormalizedXYZ(e);
    return true;
}

// World x made square to the up, or world z when x is (nearly) along it.
Vec4 FallbackAxis(const Vec4& u) {
    const Vec4 x = {1, 0, 0, 0};
    // 0.999 is a cosine of about 2.6 degrees. Past it the projection of x would be too short to
    // normalise well, so z takes its place.
    const Vec4 axis = std::fabs(Vec4DotXYZ(x, u)) >= 0.999f ? Vec4{0, 0, 1, 0} : x;
    return Vec4NormalizedXYZ(ProjectOnPlaneDir(axis, u));
}

// Works for a point on either side of the origin, since the part along the line is dropped;
// unitDir has to be of length one.
float DistanceToLine(const Vec4& p, const Vec4& origin, const Vec4& unitDir) {
    const Vec4 d = Vec4SubXYZ(p, origin);
    return Vec4LengthXYZ(ProjectOnPlaneDir(d, unitDir));
}

}  // namespace

// Gives the point nearest to `near` on the line where two planes meet. For a floor through the
// origin with normal (0,1,0), a wall through (5,0,0) with normal (-1,0,0) and near (5,2,3), the
// line is x=5, y=0 and the result (5,0,3).
bool IntersectFoldPlanes(const Vec4& p1, const Vec4& n1, const Vec4& p2, const Vec4& n2, const Vec4& near,
                         Vec4& out) {
    const Vec4 u = Vec4CrossXYZ(n1, n2);
    const float uu = Vec4DotXYZ(u, u);
    // For unit normals uu is the squared sine of the angle between the planes. Parallel planes,
    // facing the same or opposite ways, have no common line, and the divisions below would blow
    // up.
    if (uu < 1e-8f) return false;
    const float d1 = Vec4DotXYZ(n1, p1), d2 = Vec4DotXYZ(n2, p2);
    // p0 is the point of the line closest to the world origin; the step after it slides along the
    // line to the foot of `near`.
    const Vec4 p0 = Vec4ScaleXYZ(
        Vec4AddXYZ(Vec4ScaleXYZ(Vec4CrossXYZ(n2, u), d1), Vec4ScaleXYZ(Vec4CrossXYZ(u, n1), d2)), 1.0f / uu);
    const Vec4 un = Vec4ScaleXYZ(u, 1.0f / std::sqrt(uu));
    out = Vec4PointXYZ(Vec4AddXYZ(p0, Vec4ScaleXYZ(un, Vec4DotXYZ(Vec4SubXYZ(near, p0), un))));
    return true;
}

void CFissureBody::Reset() {
    // Each piece goes back to the pool it was taken from, before the list that holds the pointers
    // is cleared.
    for (Node& node : pieces)
        if (node.pool) node.pool->ReleaseTrail(node.trail);
    pieces.clear();
    pieces.reserve(64);
    folds.clear();
    folds.reserve(kFoldCapacity);
    mode = kIdle;
    headFrame = kMat44Identity;
    // While this is set the first growth step takes its up from the surface normal instead of the
    // identity frame.
    headFrameUnset = 1;
    groundCheck = 0;
    updatedThisFrame = 0;
    grew = pieceAppended = retracting = 0;
    imprecision = 0.8f;
    reach = 0.8f;
    retractSpeed = -1.0f;
    advanceSpeed = speedTarget1 = speed1 = 0.0f;
    sampledShrinkSpeed = shrinkSampleTimer = 0.0f;
    shrinkCentre_ = nullptr;
    // A negative value means the length must be summed again; code that opens, closes or drops
    // pieces sets it.
    cachedLength_ = -1.0f;
    newFolds_ = 0;
    motionFrameSet_ = 0;
}

void CFissureBody::AdvanceHead(const Mat44& frame) {
    grew = 0;
    shrinkCentre_ = nullptr;
    mode = kGrow;
    // Once a piece lies, the given frame is ignored: the head frame then follows the newest
    // piece's last bone, and this call just drops the pieces that have closed.
    if (!pieces.empty()) {
        ReleaseClosed();
        return;
    }
    headFrame = frame;
    // The same lift along the up that Grow gives the head's position, so that start and target of
    // the first piece stand equally far off the surface.
    headFrame.r[3] = Vec4PointXYZ(Vec4AddXYZ(frame.r[3], Vec4ScaleXYZ(frame.r[1], drawingOffset)));
    headFrame.r[1].w = 0.0f;
    headFrameUnset = 0;
}

void CFissureBody::UpdateHeadMotion(const Vec4& headPosition, const Vec4& headUp, const Vec4& velocity) {
    // The head's frame: its up the surface's, its front the head's motion across the surface, the previous
    // front made square to the new up otherwise.
    const Vec4 up = Vec4NormalizedXYZ(headUp);
    Vec4 front;
    // The previous front is tried only when the velocity across the surface is 0.001 or less. If
    // that one too runs along the new up, the whole old frame is kept, position included.
    if (!SquareTo(velocity, up, 1e-6f, front) && !SquareTo(motionFrame_.r[2], up, 1e-6f, front)) return;
    motionFrame_ = Mat44FromAxesAndPosition(Vec4CrossXYZ(up, front), up, front, Vec4PointXYZ(headPosition));
    motionFrameSet_ = 1;
}

bool CFissureBody::GetHeadMotionFrame(Mat44& out) const {
    // False after a Reset until UpdateHeadMotion has found a front; `out` is then not written.
    if (!motionFrameSet_) return false;
    out = motionFrame_;
    return true;
}

void CFissureBody::Update(const Input& input, float dt, CFissureTrailPool* pool) {
    updatedThisFrame = 1;
    pieceAppended = 0;
    speedTarget1 = 0.0f;
    // The time step and the pool are stored first because the growth and retraction steps below
    // read them from the members.
    frameTime = dt;
    pool_ = pool;
    if (mode == kGrow || mode == kGrowSmooth) {
        grew = Grow(input) ? 1 : 0;
    } else if (mode == kShrink) {
        Shrink(input.shrinkSpeed, input.length);
        grew = 1;
    }
    // Moves speed1 towards the frame's target by the share dt / 0.2. With dt 0.05, speed1 4 and a
    // target of 8 it becomes (0.15 * 4 + 0.05 * 8) * 5 = 5. A frame of 0.2 s or more would give
    // the old value a negative weight, so it is skipped.
    if (dt > 0.0f && dt < 0.2f) speed1 = ((0.2f - dt) * speed1 + dt * speedTarget1) * 5.0f;
}

// ---- Growth -----------------------------------------------------------------------------------------

bool CFissureBody::Grow(const Input& input) {
    const float dt = frameTime;
    const Vec4 n = Vec4DirXYZ(input.headNormal);
    const Vec4 p = Vec4PointXYZ(Vec4AddXYZ(input.headPosition, Vec4ScaleXYZ(n, drawingOffset)));
    // Edges are recorded before the advance is measured, because the measured way runs through
    // them.
    if (!pieces.empty()) RecordFold(p, n);
    float d = MeasureAdvance(p, input.velocity);
    // Written as a negation so that a NaN becomes zero as well as a head that has moved back or is
    // still within reach.
    if (!(d > 0.0f)) d = 0.0f;
    const float v = (d > kBodyStill && dt > kBodyStill) ? d / dt : 0.0f;
    advanceSpeed = v;
    bool grewNow = false;
    if (folds.empty() || dt < kBodyStill) grewNow = d <= std::max(v * dt, 2.0f * scale * reach);
    ConsumeAdvance(v, p, n, input.velocity);
    // ConsumeAdvance may have opened a piece without laying a new one, so the length must be
    // summed afresh.
    cachedLength_ = -1.0f;
    const float length = GetBodyLength();
    // The same limit at which GrowStep refuses to grow. Closing the rear hands pieces back to the
    // pool, so growth can go on in a later frame.
    const bool forced = !pool_ || pool_->CountIdleTrails() < 2;
    if (forced) retracting = 1;
    // The window keeps the rear from switching on and off. With a length of 20 and a tolerance of
    // 0.1, closing starts above 22 and goes on until the body is under 18.
    const float lmax = input.length * (1.0f + input.tolerance);
    const float lmin = input.length * (1.0f - input.tolerance);
    if (!retracting) {
        retractSpeed = 0.0f;
        if (length > lmax) retracting = 1;
    }
    if (retracting) {
        retractSpeed = WindowRetractSpeed(length, lmin, lmax, v, forced);
        RetractRear(retractSpeed);
        // Tests the length from before this frame's retraction, so closing ends one frame after
        // the body has dropped below the window.
        if (length < lmin) retracting = 0;
    }
    cachedLength_ = -1.0f;
    return grewNow;
}

float CFissureBody::WindowRetractSpeed(float length, float lmin, float lmax, float v, bool forced) {
    // Too long or short of pieces: the rear closes at twice the head's speed, and at 8 or more
    // even when the head stands still.
    if (length > lmax || forced) return std::max(2.0f * v, 8.0f);
    if (length <= lmin) return 0.0f;
    // Inside the window the speed rises from v to 2v. With v 3 and a window of 18 to 22, a length
    // of 20 gives 4.5.
    return RemapClamped(length, lmin, lmax, v, 2.0f * v);
}

void CFissureBody::PushFold(const Vec4& point, const Vec4& normal) {
    // A full queue records no more edges: the body then bends at the next piece instead.
    if (int32_t(folds.size()) >= kFoldCapacity) return;
    folds.push_back({Vec4PointXYZ(point), Vec4DirXYZ(normal)});
    // Counts the folds at the end of the queue that TakeNewFolds has not handed out yet.
    ++newFolds_;
}

void CFissureBody::RecordFold(const Vec4& p, const Vec4& n) {
    Vec4 prevPoint, prevNormal;
    // The new normal is compared with the surface recorded last: the newest queued edge or, with
    // an empty queue, the front of the body. A head that stays on one surface therefore adds its
    // edge once.
    if (!folds.empty()) {
        prevPoint = folds.back().point;
        prevNormal = folds.back().normal;
    } else {
        Mat44 front;
        if (!GetFrontFrame(front)) front = headFrame;
        prevPoint = front.r[3];
        prevNormal = Vec4DirXYZ(front.r[1]);
    }
    const float c = Vec4DotXYZ(prevNormal, n);
    // A float's cosine of 5 degrees lands a hair either side of it: compare with a small allowance so that
    // 5 degrees always counts as an edge.
    const bool turned = c <= -1.0f || std::acos(std::clamp(c, -1.0f, 1.0f)) >= kFoldAngle - 1e-5f;
    Vec4 point;
    // Exactly opposite normals count as turned but have no common line, so no edge is pushed for
    // them. The edge point is the one nearest to the head, and the fold carries the normal of the
    // surface being entered.
    if (c < 1.0f && turned && IntersectFoldPlanes(prevPoint, prevNormal, p, n, p, point)) PushFold(point, n);
    CleanFolds();
}

void CFissureBody::CleanFolds() {
    // Two edges close together that bring the body back onto the surface it was on (a bump crossed and
    // left) are no edges at all: both go, and the edge after them is re-cut against the surface before.
    Mat44 front;
    if (!GetFrontFrame(front)) front = headFrame;
    // The reference is the surface before the pair under test: the body's front for the first
    // pair, the fold before it for later ones.
    Vec4 refPoint = front.r[3], refNormal = Vec4DirXYZ(front.r[1]);
    size_t i = 0;
    while (i + 1 < folds.size()) {
        const Fold& cur = folds[i];
        const Fold& next = folds[i + 1];
        const bool close = Vec4LengthXYZ(Vec4SubXYZ(next.point, cur.point)) < 0.5f;
        const bool back = Vec4DotXYZ(next.normal, refNormal) > 0.999f;
        // Measured along the reference normal. Crossing a 0.1 m kerb gives one edge at its foot
        // and one at its top; the top faces as the floor does and lies under 0.2 m, so both edges
        // go.
        const bool low = Vec4DotXYZ(Vec4SubXYZ(next.point, refPoint), refNormal) < 0.2f;
        if (close && back && low) {
            if (i + 2 < folds.size()) {
                // The edge after the pair is moved before the erase, since erasing shifts the
                // queue and makes these references invalid.
                Fold& after = folds[i + 2];
                Vec4 q;
                if (IntersectFoldPlanes(next.point, next.normal, after.point, after.normal, after.point, q))
                    after.point = q;
            }
            folds.erase(folds.begin() + long(i), folds.begin() + long(i) + 2);
            refPoint = front.r[3];
            refNormal = Vec4DirXYZ(front.r[1]);
            // Dropping a pair brings new neighbours together that may form another pair, so the
            // scan starts again from the front.
            i = 0;
            continue;
        }
        refPoint = cur.point;
        refNormal = cur.normal;
        ++i;
    }
    // The count must not exceed the queue, or TakeNewFolds would compute a start index below zero.
    newFolds_ = std::min(newFolds_, int32_t(folds.size()));
}

// Copies the unreported folds, oldest first, without taking them from the queue, where growth
// still needs them. With a capacity smaller than their number the remainder is dropped from the
// report, as the count is cleared either way.
int32_t CFissureBody::TakeNewFolds(Fold* out, int32_t capacity) {
    const int32_t n = std::min(newFolds_, capacity);
    const size_t first = folds.size() - size_t(newFolds_);
    for (int32_t i = 0; i < n; ++i)
        out[i] = folds[first + size_t(i)];
    newFolds_ = 0;
    return n;
}

// Length of the way from the body's front over the queued edges to p, less the gap kept behind the
// head. With the front 3 m from a wall, the head 1 m up it and moving up, scale 1 and reach 0.8,
// the result is 3 + 1 - 0.8 = 3.2.
float CFissureBody::MeasureAdvance(const Vec4& p, const Vec4& velocity) const {
    Vec4 x = GetFrontPoint();
    float d = 0.0f;
    for (const Fold& fold : folds) {
        // Distance to the plane of the surface being entered, not to the edge point, so a sideways
        // offset along the edge does not count.
        d += std::fabs(Vec4DotXYZ(Vec4SubXYZ(x, fold.point), fold.normal));
        x = fold.point;
    }
    const Vec4 toP = Vec4SubXYZ(p, x);
    // Along the velocity this part can be negative, when p lies behind the last point; Grow turns
    // a negative total into zero.
    if (Vec4LengthXYZ(velocity) > kBodyStill)
        d += Vec4DotXYZ(Vec4NormalizedXYZ(velocity), toP);
    else
        d += Vec4LengthXYZ(toP);
    return d - scale * reach;
}

void CFissureBody::ConsumeAdvance(float v, const Vec4& p, const Vec4& n, const Vec4& velocity) {
    const float dt = frameTime;
    float remaining = v * dt;
    CFissureTrailPiece* current = Newest();
    // Lays the first piece. This uses up none of the distance, so the loop below then opens that
    // piece with all of it.
    if (pieces.empty() && v > kBodyStill) GrowStep(remaining, current, p, n, v, velocity);
    // Each step either opens the current piece or lays the next one: at most two steps per piece's length
    // and a few for folds, so the bound only guards against a piece that can neither open nor close.
    for (int32_t guard = 0; remaining > kBodyStill && guard < 64; ++guard) {
        const bool more = GrowStep(remaining, current, p, n, v, velocity);
        if (const CFissureTrailPiece* newest = Newest()) {
            // Refreshed after each step, since the bend of the next step is measured against the
            // head frame's forward axis.
            const Mat44 bone = newest->GetBoneMatrix(CFissureTrailPiece::kBoneCount - 1);
            headFrame = bone;
            headFrameUnset = 0;
        }
        if (!more) break;
    }
    // The speed the body really grew at: distance that could not be used, for instance because the
    // pool ran low, is left out.
    if (!pieces.empty() && dt > 0.0f) speedTarget1 = (v * dt - remaining) / dt;
}

bool CFissureBody::GrowStep(float& remaining, CFissureTrailPiece*& current, const Vec4& p, const Vec4& n,
                            float /*v: a piece opens at its own pace*/, const Vec4& velocity) {
    CFissureTrailPiece* newest = Newest();
    if (!pool_ || pool_->CountIdleTrails() < 2) {
        // With the pool nearly empty the newest piece is held at half fill, the point where it
        // already counts at full length, and growth stops for this frame.
        if (newest && newest->fill > 0.5f) newest->SetFill(0.5f);
        return false;
    }
    float step = remaining;
    // One step covers at most one piece length, so a long advance is split over several steps.
    if (newest && newest->Length() <= step) step = newest->Length();
    // The step's frame: the newest piece's front, or the head frame.
    Mat44 from = newest ? newest->GetBoneMatrix(CFissureTrailPiece::kBoneCount - 1) : headFrame;
    Vec4 u = (!newest && headFrameUnset) ? n : Vec4DirXYZ(from.r[1]);
    const Vec4 frontPoint = from.r[3];
    const Vec4 forward = Vec4DirXYZ(from.r[2]);
    Vec4 d = Vec4DirXYZ(velocity);
    bool crossed = false;
    if (!folds.empty()) {
        const Fold& fold = folds.front();
        const float denom = Vec4DotXYZ(forward, fold.normal);
        if (std::fabs(denom) > 1e-6f) {
            // Distance along the front's forward axis to the plane of the next edge. With the edge
            // 0.3 ahead and a step of 0.5, the step is cut to 0.3 and the other 0.2 goes on over
            // the new surface.
            const float t = Vec4DotXYZ(Vec4SubXYZ(fold.point, frontPoint), fold.normal) / denom;
            const bool alsoNewest = folds.size() == 1;
            const Vec4 at = Vec4AddXYZ(frontPoint, Vec4ScaleXYZ(forward, t));
            // The last queued edge is not crossed while the crossing point coincides with the
            // head, as there would be no way beyond it to lay a piece along.
            if (t >= 0.0f && t < step && (!alsoNewest || Vec4LengthXYZ(Vec4SubXYZ(at, p)) > kBodyStill)) {
                step = t;
                // Read before the erase, which makes the `fold` reference invalid.
                u = fold.normal;
                folds.erase(folds.begin());
                newFolds_ = std::min(newFolds_, int32_t(folds.size()));
                crossed = true;
            }
        }
    }
    Vec4 target = p;
    // While edges remain the piece heads for the next one instead of the head. The head's velocity
    // belongs to a later surface, so the direction is cleared and the target decides.
    if (!folds.empty()) {
        target = folds.front().point;
        d = kVec4Zero;
    }
    Vec4 squared;
    d = SquareTo(d, u, kBodyStill, squared) ? squared : ProjectOnPlaneDir(d, u);
    const int32_t kind = ClassifyStep(target, d, crossed);
    const Shape shape = ChoosePieceShape(kind, target, d);
    if (current && current->closing) return false;
    if (kind == kExtend || kind == kFoldStep) {
        if (!current) return false;
        // Takes off what the piece really opened by, which may be less than the step. A fold step
        // first opens the old piece up to the edge and then lays the next piece in the switch
        // below.
        remaining -= current->Extend(step);
        // The older pieces open ahead of the newest by half a piece: each half-open piece behind the newest
        // follows its newer neighbour's fill + 0.5, up to the first that does not.
        for (size_t i = pieces.size(); i-- > 1;) {
            CFissureTrailPiece& older = *pieces[i - 1].trail;
            const CFissureTrailPiece& newer = *pieces[i].trail;
            const bool opening = older.state == CFissureTrailPiece::kFull ||
                                 (older.state == CFissureTrailPiece::kOpening && older.direction == 2);
            if (!opening || older.closing || older.folded || older.fill < 0.5f) break;
            // With the newest piece at 0.2 the one behind it is set to 0.7.
            older.SetFill(newer.fill + 0.5f);
        }
    }
    switch (kind) {
        case kExtend:
            return true;
        case kStart:
            // Laying a piece leaves `remaining` as it was; the next step opens the new piece with
            // it. The same holds for the append and close cases.
            if (!AppendPiece(kind, 0, shape, target, u, d)) return false;
            current = Newest();
            pieceAppended = 1;
            return true;
        case kAppend:
            if (!AppendPiece(kind, 0, shape, target, u, d)) return false;
            if (current) current->closing = 0;
            current = Newest();
            return true;
        case kClose:
            if (!AppendPiece(kind, 0, shape, target, u, d)) return false;
            current = Newest();
            pieceAppended = 1;
            return true;
        case kFoldStep:
            // The mark ends the chain above at this piece, so newer pieces beyond the edge no
            // longer open it.
            if (current) current->folded = 1;
            if (!AppendPiece(kind, 0, shape, target, u, d)) return false;
            current = Newest();
            return true;
        default:
            return false;
    }
}

// The order matters: a crossed edge wins over a sharp bend, and a bend over the regular next
// piece. With no piece and a target within kFirstStep the answer is kExtend, which GrowStep
// refuses for want of a piece, so nothing is laid yet.
int32_t CFissureBody::ClassifyStep(const Vec4& t, const Vec4& d, bool crossed) const {
    const CFissureTrailPiece* newest = Newest();
    if (!newest) {
        if (Vec4LengthXYZ(Vec4SubXYZ(t, headFrame.r[3])) > kFirstStep) return kStart;
        return kExtend;
    }
    if (crossed) return kFoldStep;
    if (MustClosePiece(t, d)) return kClose;
    if (!newest->IsAnim29BeforeHalf()) return kAppend;
    return kExtend;
}

bool CFissureBody::MustClosePiece(const Vec4& t, const Vec4& d) const {
    const CFissureTrailPiece* newest = Newest();
    // A piece under 0.4 fill is not cut short, however sharp the bend.
    if (!newest || newest->fill < 0.4f) return false;
    const Mat44 frame = newest->GetBoneMatrix(CFissureTrailPiece::kBoneCount - 1);
    return std::fabs(BendAngle(frame, t, d)) > maxSmoothTurn + kBodyStill;
}

// Signed angle in radians from the head's forward axis to the way ahead. With up y and forward z,
// a target towards x gives +90 degrees.
float CFissureBody::BendAngle(const Mat44& frame, const Vec4& t, const Vec4& d) const {
    const Vec4 up = Vec4DirXYZ(frame.r[1]);
    const Vec4 pos = frame.r[3];
    Vec4 chosen;
    bool have = false;
    const Vec4 u = Vec4SubXYZ(t, pos);
    // A target more than about 0.03 m away gives the direction itself. Nearer than that its
    // direction is mostly noise, and d, laid flat on the surface, is used instead.
    if (Vec4DotXYZ(u, u) > kBodyStill) {
        chosen = Vec4NormalizedXYZ(u);
        have = true;
    } else {
        Vec4 e = Vec4DirXYZ(d);
        if (Vec4DotXYZ(e, e) > kBodyStill) e = Vec4NormalizedXYZ(e);
        e = ProjectOnPlaneDir(e, up);
        if (Vec4DotXYZ(e, e) > kBodyStill) e = Vec4NormalizedXYZ(e);
        const bool nearLine = Vec4DotXYZ(e, e) > kBodyStill && DistanceToLine(pos, t, e) <= 1.0f;
        if (nearLine || Vec4LengthXYZ(u) < scale * reach) {
            chosen = e;
            have = Vec4DotXYZ(e, e) > kBodyStill;
        }
    }
    // Without a usable direction the way counts as straight, so no piece is closed and the
    // straight shape is chosen.
    if (!have) return 0.0f;
    // Measured from the head frame's forward axis, about the frame's up: positive when forward x chosen
    // points along the up.
    const Vec4 forward = Vec4DirXYZ(headFrame.r[2]);
    const float s = Vec4DotXYZ(Vec4CrossXYZ(forward, chosen), up);
    const float c = Vec4DotXYZ(forward, chosen);
    return std::atan2(s, c);
}

CFissureBody::Shape CFissureBody::ChoosePieceShape(int32_t kind, const Vec4& t, const Vec4& d) const {
    const CFissureTrailPiece* newest = Newest();
    // Bend class 3 is the straight one and stays for all kinds but kAppend.
    Shape shape{0, 3};
    // Neighbouring pieces alternate between mesh types 0 and 1; a piece that replaces a closing
    // one keeps its type.
    if (newest) shape.variant = kind == kClose ? newest->meshType : (newest->meshType + 1) % 2;
    if (kind != kAppend) return shape;
    const float a = BendAngle(headFrame, t, d);
    // The limits are 7.5, 22.5 and 45 degrees to either side. A bend of +30 degrees (0.524) gives
    // class 5, -30 degrees class 1, and 5 degrees stays at 3.
    if (a > 0.785398f)
        shape.bendClass = 6;
    else if (a > 0.392699f)
        shape.bendClass = 5;
    else if (a > 0.1309f)
        shape.bendClass = 4;
    else if (a < -0.785398f)
        shape.bendClass = 0;
    else if (a < -0.392699f)
        shape.bendClass = 1;
    else if (a < -0.1309f)
        shape.bendClass = 2;
    return shape;
}

bool CFissureBody::AppendPiece(int32_t kind, int32_t first, const Shape& shape, const Vec4& t, const Vec4& u,
                               const Vec4& d) {
    if (!pool_) return false;
    CFissureTrailPiece* piece = pool_->AcquireTrail(shape.variant, shape.bendClass, scale);
    // When no piece is to be had the list and the newest piece are unchanged, and the caller ends
    // the growth.
    if (!piece) return false;
    piece->StartOpening(first == 1 && (kind == kStart || kind == kClose || kind == kFoldStep) ? 1 : 2);
    CFissureTrailPiece* newest = Newest();
    if (kind == kClose && newest && newest->IsAnim29Early()) {
        newest->closing = 1;
        // The piece being cut off keeps at most its first half; the new one starts at its middle
        // bone.
        newest->fill = std::min(newest->fill, 0.5f);
    }
    // Must come before the push: LayPiece reads the newest piece as the one to continue from.
    LayPiece(*piece, kind, first, t, u, d);
    // The pool is kept with the piece because Update may be given a different pool later.
    pieces.push_back({pool_, piece});
    cachedLength_ = -1.0f;
    return true;
}

bool CFissureBody::FollowDirection(const Vec4& s, const Vec4& t, const Vec4& u, const Vec4& d,
                                   Vec4& out) const {
    if (Vec4LengthXYZ(d) <= kBodyStill) return false;
    Vec4 e = ProjectOnPlaneDir(Vec4NormalizedXYZ(d), u);
    if (Vec4DotXYZ(e, e) <= kBodyStill) return false;
    e = Vec4NormalizedXYZ(e);
    const float lateral = DistanceToLine(s, t, e);
    // A start less than 1 m beside the line through t along d, or close to t, follows the
    // direction. Farther off, the caller aims at the target instead.
    if (lateral < 1.0f || Vec4LengthXYZ(Vec4SubXYZ(t, s)) < scale * reach) {
        out = e;
        return true;
    }
    return false;
}

void CFissureBody::LayPiece(CFissureTrailPiece& piece, int32_t kind, int32_t first, const Vec4& t,
                            const Vec4& u, const Vec4& d) const {
    piece.scale = scale;
    const CFissureTrailPiece* newest = Newest();
    Mat44 front;
    if (!GetFrontFrame(front)) front = headFrame;
    // The start for a first piece; the other kinds replace it below.
    Vec4 s = headFrame.r[3];
    if (kind == kAppend) {
        s = GetFrontPoint();
    } else if (kind == kClose) {
        if (newest) s = newest->GetBoneMatrix(CFissureTrailPiece::kBoneCount / 2).r[3];
    } else if (kind == kFoldStep) {
        // Starts on the edge, at the point nearest to the old front; if the two planes are
        // parallel it starts at the target.
        if (!IntersectFoldPlanes(front.r[3], Vec4DirXYZ(front.r[1]), t, u, front.r[3], s)) s = t;
    }
    // Drops the start onto the plane through the target square to u, so the whole piece lies on
    // the new surface.
    s = Vec4PointXYZ(Vec4SubXYZ(s, Vec4ScaleXYZ(u, Vec4DotXYZ(Vec4SubXYZ(s, t), u))));
    Vec4 f;
    const Vec4 toT = Vec4SubXYZ(t, s);
    if (kind == kAppend) {
        // A regular next piece goes straight on from the front; the turn comes from the mesh's
        // bend class, not from its frame.
        if (!SquareTo(front.r[2], u, kBodyStill, f)) f = FallbackAxis(u);
    } else if (!FollowDirection(s, t, u, d, f) && !SquareTo(toT, u, 1e-6f, f) &&
               !(kind == kClose && SquareTo(Vec4SubXYZ(t, front.r[3]), u, 1e-6f, f))) {
        f = FallbackAxis(u);
    }
    // Set back by one length, so that the far end of the piece falls on the start point.
    if (kind == kStart && first == 1) s = Vec4PointXYZ(Vec4SubXYZ(s, Vec4ScaleXYZ(f, piece.Length())));
    piece.frame = Mat44FromAxesAndPosition(Vec4CrossXYZ(u, f), Vec4DirXYZ(u), f, s);
}

bool CFissureBody::RetractRear(float speed) {
    if (pieces.empty()) return true;
    const float len = pieces.front().trail->Length();
    // Half a unit of fill stands for one whole piece length, as in GetBodyLength. Speed 8, length
    // 2 and dt 0.05 give 0.4 m, a fifth of the piece, so df is 0.1.
    float df = len > 1e-6f ? speed / len * 0.5f * frameTime : 0.0f;
    bool any = false;
    while (df > kBodyStill && !pieces.empty()) {
        CFissureTrailPiece& rear = *pieces.front().trail;
        // The shrink centre is never closed from the rear.
        if (&rear == shrinkCentre_) break;
        // The rear closes towards its last end.
        rear.StartOpening(1);
        const float removed = rear.Retract(df);
        df -= removed;
        any = any || removed > 0.0f;
        // A closed piece goes back to its pool and what is left of df carries on into the next
        // one, so one frame can close several pieces.
        if (rear.state == CFissureTrailPiece::kClosed) {
            ReleaseAt(0);
        } else if (removed <= 0.0f) {
            break;
        }
    }
    cachedLength_ = -1.0f;
    // False means there was something to close but no piece gave way.
    return any || df <= kBodyStill;
}

bool CFissureBody::RetractFront(float speed) {
    if (pieces.empty()) return true;
    const float len = pieces.front().trail->Length();
    float df = len > 1e-6f ? speed / len * 0.5f * frameTime : 0.0f;
    bool any = false;
    while (df > kBodyStill && !pieces.empty()) {
        const size_t last = pieces.size() - 1;
        CFissureTrailPiece& front = *pieces[last].trail;
        // The front closes the centre too once fewer than two pieces lie behind it.
        if (&front == shrinkCentre_ && last >= 2) break;
        // The front closes towards its first end.
        front.StartOpening(2);
        const float removed = front.Retract(df);
        df -= removed;
        any = any || removed > 0.0f;
        if (front.state == CFissureTrailPiece::kClosed)
            ReleaseAt(last);
        else if (removed <= 0.0f)
            break;
    }
    cachedLength_ = -1.0f;
    return any || df <= kBodyStill;
}

void CFissureBody::EnterShrink(const Vec4& point) {
    // With no pieces the mode stays as it was.
    if (pieces.empty()) return;
    mode = kShrink;
    grew = 0;
    shrinkCentre_ = nullptr;
    float best = 0.0f;
    for (const Node& node : pieces) {
        const float d = DistanceTo(*node.trail, point);
        // The null test makes the first piece the initial best; on a tie the piece nearer the rear
        // stays.
        if (!shrinkCentre_ || d < best) {
            shrinkCentre_ = node.trail;
            best = d;
        }
    }
    // A timer at zero makes the first Shrink call sample its speed at once.
    shrinkSampleTimer = 0.0f;
    sampledShrinkSpeed = 0.0f;
}

void CFissureBody::Shrink(float speed, float minLength) {
    // At or under the wanted length nothing more closes. The sampled speed is cleared but the
    // timer is not, so if the wanted length drops again the old period runs out first.
    if (GetBodyLength() <= minLength) {
        sampledShrinkSpeed = 0.0f;
        return;
    }
    shrinkSampleTimer -= frameTime;
    if (shrinkSampleTimer <= 0.0f) {
        sampledShrinkSpeed = speed;
        shrinkSampleTimer = kShrinkSamplePeriod;
    }
    // A speed of about zero stops the shrinking at once; other changes wait for the next sample.
    const float v = speed < kBodyStill ? 0.0f : sampledShrinkSpeed;
    RetractRear(v);
    RetractFront(v);
    cachedLength_ = -1.0f;
}

// Distance to the straight segment between the end bones, so a bent piece is measured by its
// chord. Points past an end measure to that end, and a piece without length counts as a point.
float CFissureBody::DistanceTo(const CFissureTrailPiece& piece, const Vec4& point) {
    const Vec4 a = piece.FirstBonePosition(), b = piece.LastBonePosition();
    const Vec4 ab = Vec4SubXYZ(b, a);
    const float ll = Vec4DotXYZ(ab, ab);
    const float t = ll > 1e-12f ? std::clamp(Vec4DotXYZ(Vec4SubXYZ(point, a), ab) / ll, 0.0f, 1.0f) : 0.0f;
    return Vec4LengthXYZ(Vec4SubXYZ(point, Vec4AddXYZ(a, Vec4ScaleXYZ(ab, t))));
}

void CFissureBody::ReleaseAt(size_t index) {
    Node node = pieces[index];
    // The centre must not point at a piece that is back in the pool; with it cleared
    // GetShrinkCentreFrame returns false.
    if (node.trail == shrinkCentre_) shrinkCentre_ = nullptr;
    if (node.pool) node.pool->ReleaseTrail(node.trail);
    pieces.erase(pieces.begin() + long(index));
    cachedLength_ = -1.0f;
}

void CFissureBody::ReleaseClosed() {
    for (size_t i = 0; i < pieces.size();) {
        if (pieces[i].trail->state == CFissureTrailPiece::kClosed) {
            // The index stays put here, because the erase moves the next piece into this place.
            ReleaseAt(i);
        } else {
            ++i;
        }
    }
    cachedLength_ = -1.0f;
}

// ---- Queries ----------------------------------------------------------------------------------------

bool CFissureBody::GetFrontFrame(Mat44& out) const {
    const CFissureTrailPiece* newest = Newest();
    if (!newest) return false;
    out = newest->GetBoneMatrix(CFissureTrailPiece::kBoneCount - 1);
    return true;
}

Vec4 CFissureBody::GetFrontPoint() const {
    const CFissureTrailPiece* newest = Newest();
    return newest ? newest->LastBonePosition() : headFrame.r[3];
}

Vec4 CFissureBody::GetRearPoint() const {
    return pieces.empty() ? headFrame.r[3] : pieces.front().trail->FirstBonePosition();
}

float CFissureBody::GetBodyLength() {
    if (cachedLength_ >= 0.0f) return cachedLength_;
    float sum = 0.0f;
    for (const Node& node : pieces) {
        const CFissureTrailPiece& t = *node.trail;
        if (t.state == CFissureTrailPiece::kClosed || t.state == CFissureTrailPiece::kIdle) continue;
        // Length grows over the first half of the fill and is full from 0.5 on: a 2 m piece at
        // fill 0.2 counts 0.8 m.
        const float w = t.fill <= 0.0f ? 0.0f : t.fill < 0.5f ? 2.0f * t.fill : 1.0f;
        sum += w * t.Length();
    }
    cachedLength_ = sum;
    return sum;
}

// ---- Path queries -----------------------------------------------------------------------------------

namespace {

// Moves the frame along the piece from its projection on the laid part towards the last bone by up to
// `remaining`; true when it reached the piece's front end.
bool MoveFrameAlong(const CFissureTrailPiece& piece, Mat44& frame, float& remaining) {
    const Vec4 a = piece.FirstBonePosition(), b = piece.LastBonePosition();
    const Vec4 ab = Vec4SubXYZ(b, a);
    const float len = Vec4LengthXYZ(ab);
    const Mat44 last = piece.GetBoneMatrix(CFissureTrailPiece::kBoneCount - 1);
    if (len <= 1e-6f) {
        frame = last;
        return true;
    }
    const Vec4 dir = Vec4ScaleXYZ(ab, 1.0f / len);
    // A frame beside the piece or past its ends is first pulled onto the chord, and that shift
    // costs no distance.
    const float at = std::clamp(Vec4DotXYZ(Vec4SubXYZ(frame.r[3], a), dir), 0.0f, len);
    const float move = std::min(remaining, len - at);
    remaining -= move;
    frame = last;
    frame.r[3] = Vec4PointXYZ(Vec4AddXYZ(a, Vec4ScaleXYZ(dir, at + move)));
    return at + move >= len - 1e-6f;
}

}  // namespace

int32_t CFissureBody::RideAlong(const Mat44& frameIn, Mat44& frame, int32_t node, bool& pending,
                                float distance) const {
    frame = frameIn;
    const int32_t count = PieceCount();
    // `pending` says the last ride ended at a piece's front end, so this one begins on the
    // following node, if there is one.
    if (pending) {
        if (node < 0) return -1;
        if (node + 1 < count) ++node;
    }
    if (node < 0 || node >= count) return -1;
    float remaining = distance;
    while (remaining > kBodyStill) {
        pending = MoveFrameAlong(*pieces[size_t(node)].trail, frame, remaining);
        // On the newest piece the ride ends at its front and distance left over is dropped.
        if (remaining > kBodyStill && node + 1 < count)
            ++node;
        else
            break;
    }
    // Returns one node back to match the step forward at the next call: after reaching the end of
    // node 2 it returns 1, and the next ride starts at 2 again, at its end. Node 0 has none before
    // it, so the next ride starts at 1.
    if (pending && node > 0) return node - 1;
    return node;
}

float CFissureBody::FindNextSurfaceChange(Mat44& frame, int32_t node, const Vec4& startPoint) const {
    frame = kMat44Identity;
    if (node < 0 || node >= PieceCount()) return 0.0f;
    const CFissureTrailPiece& from = *pieces[size_t(node)].trail;
    frame = from.frame;
    for (int32_t n = node + 1; n < PieceCount(); ++n) {
        const CFissureTrailPiece& piece = *pieces[size_t(n)].trail;
        const float c = Vec4DotXYZ(piece.frame.r[1], from.frame.r[1]);
        // Compared with the start piece, not with the neighbour, so small turns add up: pieces
        // tilted by 2 and 4 degrees report the second, as 0.05 rad is about 2.9 degrees.
        if (c < 1.0f && (c <= -1.0f || std::acos(std::clamp(c, -1.0f, 1.0f)) > 0.05f)) {
            frame = piece.frame;
            return PathLength(node, startPoint, n);
        }
    }
    // No change found: the result is zero and `frame` holds the start piece's own frame.
    return 0.0f;
}

int32_t CFissureBody::FindNearestNode(const Vec4& point) const {
    int32_t best = -1;
    float bestDistance = 0.0f;
    for (int32_t i = 0; i < PieceCount(); ++i) {
        const float d = DistanceTo(*pieces[size_t(i)].trail, point);
        if (best < 0 || d < bestDistance) {
            best = i;
            bestDistance = d;
        }
    }
    return best;
}

bool CFissureBody::GetNearestPointOnBody(const Vec4& point, Vec4& out) const {
    const int32_t node = FindNearestNode(point);
    if (node < 0) return false;
    const CFissureTrailPiece& piece = *pieces[size_t(node)].trail;
    const Vec4 a = piece.FirstBonePosition(), b = piece.LastBonePosition();
    const Vec4 ab = Vec4SubXYZ(b, a);
    const float ll = Vec4DotXYZ(ab, ab);
    // The same clamped projection as in DistanceTo, so the point returned is the one whose
    // distance picked the node.
    const float t = ll > 1e-12f ? std::clamp(Vec4DotXYZ(Vec4SubXYZ(point, a), ab) / ll, 0.0f, 1.0f) : 0.0f;
    out = Vec4PointXYZ(Vec4AddXYZ(a, Vec4ScaleXYZ(ab, t)));
    return true;
}

float CFissureBody::LengthToFront(const Vec4& point, int32_t node) const {
    if (node < 0) return 0.0f;
    float sum = 0.0f;
    Vec4 at = point;
    for (int32_t n = node; n < PieceCount(); ++n) {
        const Vec4 next = pieces[size_t(n)].trail->LastBonePosition();
        // The first leg runs straight from the point to its node's last bone; each later leg joins
        // one last bone to the next.
        sum += Vec4LengthXYZ(Vec4SubXYZ(next, at));
        at = next;
    }
    return sum;
}

float CFissureBody::PathLength(int32_t fromNode, const Vec4& startPoint, int32_t toNode) const {
    // Measures towards the front only: the same node, an older one or an index outside the list
    // gives zero.
    if (fromNode < 0 || toNode <= fromNode || toNode >= PieceCount()) return 0.0f;
    float sum = 0.0f;
    Vec4 at = startPoint;
    for (int32_t n = fromNode + 1; n <= toNode; ++n) {
        const Vec4 next = pieces[size_t(n)].trail->FirstBonePosition();
        sum += Vec4LengthXYZ(Vec4SubXYZ(next, at));
        at = next;
    }
    return sum;
}

float CFissureBody::PathDistance(int32_t fromNode, const Vec4& a, int32_t toNode, const Vec4& b) const {
    if (fromNode == toNode) return Vec4LengthXYZ(Vec4SubXYZ(a, b));
    const float d = PathLength(fromNode, a, toNode);
    if (d < 0.0f || toNode < 0 || toNode >= PieceCount()) return d;
    // The path ends at the first bone of the target piece; this adds the straight leg from there
    // to b.
    return d + Vec4LengthXYZ(Vec4SubXYZ(pieces[size_t(toNode)].trail->FirstBonePosition(), b));
}

bool CFissureBody::Touches(const Vec4& point, float radiusA, float radiusB, float* dist) {
    const float length = GetBodyLength();
    const Vec4 mid = Vec4ScaleXYZ(Vec4AddXYZ(GetFrontPoint(), GetRearPoint()), 0.5f);
    const Vec4 off = Vec4SubXYZ(point, mid);
    // A cheap test before the pieces are walked: the point must lie within one body length of the
    // middle between the two ends. An empty body has length zero and fails here.
    if (!(Vec4DotXYZ(off, off) < length * length)) return false;
    bool touched = false;
    float best = 0.0f;
    for (const Node& node : pieces) {
        const CFissureTrailPiece& t = *node.trail;
        if (t.state == CFissureTrailPiece::kClosed || t.state == CFissureTrailPiece::kIdle) continue;
        const float d = DistanceTo(t, point);
        if (d > radiusA + radiusB) continue;
        if (!touched || d < best) best = d;
        touched = true;
    }
    // `dist` gets the nearest piece's distance and is left untouched when there is no contact.
    if (touched && dist) *dist = best;
    return touched;
}

bool CFissureBody::GetShrinkCentreFrame(Mat44& frame) const {
    if (mode != kShrink || !shrinkCentre_) return false;
    const CFissureTrailPiece& piece = *shrinkCentre_;
    frame = piece.GetBoneMatrix(CFissureTrailPiece::kBoneCount / 2);
    const Vec4 origin = piece.frame.r[3];
    const Vec4 dir = Vec4NormalizedXYZ(piece.GetBoneMatrix(CFissureTrailPiece::kBoneCount - 1).r[2]);
    const float t = Vec4DotXYZ(Vec4SubXYZ(frame.r[3], origin), dir);
    // Keeps the middle bone's axes but moves its position onto the straight line through the
    // piece's origin along the last bone's forward, which takes out the sideways offset of a bent
    // piece.
    frame.r[3] = Vec4PointXYZ(Vec4AddXYZ(origin, Vec4ScaleXYZ(dir, t)));
    return true;
}

bool CFissureBody::GetShrinkCentrePoint(Vec4& point) const {
    Mat44 frame;
    if (!GetShrinkCentreFrame(frame)) return false;
    point = frame.r[3];
    return true;
}
