/*
 * Turns an analog input into a hand pose by sampling a grid of poses, and fades from one grid to
 * another. The table hands out groups whose surfaces are neighbours in one pool and linked by raw
 * pointers, so the pool must keep its size while groups are in use. A selection picks a surface
 * from a group's chain by key and, during a blend, mixes two of them into a surface of its own;
 * its current surface is what the sampler is meant to read. Init must come before Select can find
 * anything, and Update needs the elapsed time for a blend to end.
 */
#include "game/hero/hands/constraint_surfaces.h"

#include <cmath>
#include <cstring>

#include "engine/platform/contract.h"

namespace {

constexpr float kTwoPi = 2.0f * kPi;

Vec4 Lerp(const Vec4& a, const Vec4& b, float t) {
    return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t, a.w + (b.w - a.w) * t};
}
Vec4 Slerp(const Vec4& a, const Vec4& b, float t) {
    return QuatAsVec4(QuatSlerp(Vec4AsQuat(a), Vec4AsQuat(b), t));
}
// A dot product of unit vectors can round to just past 1 or -1, where std::acos gives NaN; such
// values are pinned to 0 and pi.
float SurfaceAcos(float c) {
    if (c >= 1.0f) return 0.0f;
    if (c <= -1.0f) return kPi;
    return std::acos(c);
}
// Adding a half before the floor rounds halves up: 5.5 becomes 6. The cap comes last, so a maximum
// below 2 also wins over the usual least count of 2.
int32_t RoundSteps(float steps, int32_t maximum) {
    const int32_t rounded = static_cast<int32_t>(std::floor(steps + 0.5f));
    return rounded > maximum ? maximum : rounded;
}

// Writes words into a byte vector, each byte-swapped when asked.
class CWordWriter {
  public:
    CWordWriter(std::vector<uint8_t>& out, bool swap) : out_(out), swap_(swap) {}
    void Word(uint32_t value) {
        if (swap_) value = __builtin_bswap32(value);
        uint8_t bytes[4];
        std::memcpy(bytes, &value, 4);
        out_.insert(out_.end(), bytes, bytes + 4);
    }
    void Float(float value) {
        uint32_t bits = 0;
        std::memcpy(&bits, &value, 4);
        Word(bits);
    }
    void Vector(const Vec4& v) { Float(v.x), Float(v.y), Float(v.z), Float(v.w); }

  private:
    std::vector<uint8_t>& out_;
    bool swap_;
};

}  // namespace

// ---- Surfaces ------------------------------------------------------------------------------------------

bool CConstraintSurface::AllocRows(uint32_t r, uint32_t c) {
    // Existing rows are never resized, because the row headers hold pointers into sampleStore that
    // a new allocation would leave dangling.
    if (rows || r == 0 || c == 0) return false;
    rowStore.assign(r, CHandSurfaceRow{});
    sampleStore.assign(static_cast<size_t>(r) * c, CHandSample{});
    for (uint32_t k = 0; k < r; ++k) {
        // All samples lie in one array, row after row: with 8 columns, row 2 begins at sample 16.
        rowStore[k].samples = sampleStore.data() + static_cast<size_t>(k) * c;
        rowStore[k].sampleCount = c;
    }
    rows = rowStore.data();
    rowCount = r;
    columnCount = c;
    return true;
}

bool CConstraintSurface::Interpolate(CConstraintSurface& out, const CConstraintSurface& a,
                                     const CConstraintSurface& b, float t) {
    // Samples are paired by index, so grids of different shape cannot be mixed. Surfaces without
    // rows pass when their counts agree, and then just the base pose is blended.
    if (a.rowCount != b.rowCount || a.columnCount != b.columnCount || out.rowCount != a.rowCount ||
        out.columnCount != a.columnCount)
        return false;
    out.basePosition = Lerp(a.basePosition, b.basePosition, t);
    out.baseRotation = Slerp(a.baseRotation, b.baseRotation, t);
    for (uint32_t r = 0; r < a.rowCount; ++r)
        for (uint32_t c = 0; c < a.columnCount; ++c) {
            out.At(r, c).position = Lerp(a.At(r, c).position, b.At(r, c).position, t);
            out.At(r, c).rotation = Slerp(a.At(r, c).rotation, b.At(r, c).rotation, t);
        }
    return true;
}

// ---- The table -----------------------------------------------------------------------------------------

void CHandlingConstraintSurfaces::Create() {
    ZORVA_ASSERT_MAIN_THREAD();
    // A table that already has groups or surfaces is kept, since replacing the pool would
    // invalidate the group pointers handed out.
    if (!groups.empty() || !pool.empty()) return;
    groups = std::vector<CConstraintSurfaceGroup>(kGroupRoom);
    // Surfaces can be neither copied nor moved, so the pool gets its full size here and is filled
    // by raising surfacesUsed, not by appending.
    pool = std::vector<CConstraintSurface>(kSurfaceRoom);
    groupCapacity = kGroupRoom;
    surfaceCapacity = kSurfaceRoom;
    groupCount = surfacesUsed = 0;
    inPlace = false;
}

void CHandlingConstraintSurfaces::Clear() {
    groups.clear();
    pool.clear();
    groupCapacity = groupCount = surfaceCapacity = surfacesUsed = 0;
    inPlace = false;
}

CConstraintSurfaceGroup* CHandlingConstraintSurfaces::AddGroup(int32_t n) {
    ZORVA_ASSERT_MAIN_THREAD();
    // Nothing is changed before this test passes, so a refused request uses up neither a group nor
    // surfaces.
    if (n < 0 || groupCount >= groupCapacity || surfacesUsed + n > surfaceCapacity) return nullptr;
    CConstraintSurfaceGroup& group = groups[static_cast<size_t>(groupCount)];
    group.tag = kRuntimeGroupTag;
    // The key stays 0 until the caller sets it, and until then FindGroup cannot find the group
    // under its real key.
    group.handlerKey = 0;
    group.surfaceCount = n;
    group.first = n > 0 ? &pool[static_cast<size_t>(surfacesUsed)] : nullptr;
    for (int32_t i = 0; i < n; ++i) {
        CConstraintSurface& s = pool[static_cast<size_t>(surfacesUsed + i)];
        // The last surface's null link ends the chain; without it a search by key would run on
        // into the next group's surfaces.
        s.next = i + 1 < n ? &pool[static_cast<size_t>(surfacesUsed + i + 1)] : nullptr;
    }
    ++groupCount;
    surfacesUsed += n;
    return &group;
}

CConstraintSurfaceGroup* CHandlingConstraintSurfaces::FindGroup(uint32_t key) {
    // Just the groups in use are searched, not the spare room. With duplicate keys the earliest
    // group wins.
    for (int32_t i = 0; i < groupCount; ++i)
        if (groups[static_cast<size_t>(i)].handlerKey == key) return &groups[static_cast<size_t>(i)];
    return nullptr;
}
const CConstraintSurfaceGroup* CHandlingConstraintSurfaces::FindGroup(uint32_t key) const {
    return const_cast<CHandlingConstraintSurfaces*>(this)->FindGroup(key);
}

size_t CHandlingConstraintSurfaces::WrittenSize() const {
    // Must match what Write puts out: 16 bytes for the tag and two counts, 16 per group, 64 per
    // surface, 16 per row and 32 per sample. One group with one surface of 2 rows and 8 columns
    // takes 16 + 16 + 64 + 32 + 512 = 640 bytes.
    size_t size = 16 + static_cast<size_t>(groupCount) * 16;
    for (int32_t i = 0; i < surfacesUsed; ++i) {
        const CConstraintSurface& s = pool[static_cast<size_t>(i)];
        size += 64 + static_cast<size_t>(s.rowCount) * 16;
        for (uint32_t r = 0; r < s.rowCount; ++r)
            size += static_cast<size_t>(s.rows[r].sampleCount) * 32;
    }
    return size;
}

std::vector<uint8_t> CHandlingConstraintSurfaces::Write(bool swap) const {
    ZORVA_ASSERT_MAIN_THREAD();
    std::vector<uint8_t> out;
    out.reserve(WrittenSize());
    CWordWriter w(out, swap);
    // The tag is one 8-byte value: swapped, its bytes lie reversed as a whole.
    if (swap) {
        // Word swaps within four bytes only, so the high half has to go first for all eight bytes
        // to come out reversed, which is the form ReadInPlace compares with.
        w.Word(static_cast<uint32_t>(kTag >> 32));
        w.Word(static_cast<uint32_t>(kTag));
    } else {
        w.Word(static_cast<uint32_t>(kTag));
        w.Word(static_cast<uint32_t>(kTag >> 32));
    }
    w.Word(static_cast<uint32_t>(groupCount));
    w.Word(static_cast<uint32_t>(surfacesUsed));
    for (int32_t i = 0; i < groupCount; ++i) {
        const CConstraintSurfaceGroup& g = groups[static_cast<size_t>(i)];
        // The block's own group tag is written in place of g.tag, so groups made by AddGroup do
        // not carry their runtime tag into the block.
        w.Word(kGroupTag);
        w.Word(g.handlerKey);
        w.Word(static_cast<uint32_t>(g.surfaceCount));
        // Addresses mean nothing in a block, so a fixed filler holds the place of each pointer;
        // the reader skips it and builds the links anew.
        w.Word(kPointerWord);
    }
    // The surfaces in pool order, which is the groups' order.
    for (int32_t i = 0; i < surfacesUsed; ++i) {
        const CConstraintSurface& s = pool[static_cast<size_t>(i)];
        w.Vector(s.basePosition);
        w.Vector(s.baseRotation);
        w.Word(kPointerWord);
        w.Word(s.rowCount);
        w.Word(s.columnCount);
        w.Word(s.key);
        w.Word(s.flags);
        w.Word(kPointerWord);
        w.Word(s.words[0]);
        w.Word(s.words[1]);
        // All row headers of a surface come before its first sample, the order in which
        // ReadInPlace takes them.
        for (uint32_t r = 0; r < s.rowCount; ++r) {
            w.Word(kPointerWord);
            w.Word(s.rows[r].sampleCount);
            w.Word(s.rows[r].words[0]);
            w.Word(s.rows[r].words[1]);
        }
        for (uint32_t r = 0; r < s.rowCount; ++r)
            for (uint32_t c = 0; c < s.rows[r].sampleCount; ++c) {
                w.Vector(s.rows[r].samples[c].position);
                w.Vector(s.rows[r].samples[c].rotation);
            }
    }
    return out;
}

// ---- Sampling ------------------------------------------------------------------------------------------

float WrapHandAngle(float angle) {
    // At most one turn is added and one removed, so the angle passed in should lie between -2 pi
    // and 4 pi.
    if (angle < 0.0f) angle += kTwoPi;
    if (angle >= kTwoPi) angle -= kTwoPi;
    // A negative angle within rounding of 0 comes back as 2 pi: it is 0.
    return angle >= kTwoPi ? 0.0f : angle;
}

float HandDirectionAngle(const Vec4& d) {
    const float a = SurfaceAcos(d.z);
    // The arc cosine covers just half a circle, so the sign of x picks the side: +X gives pi / 2,
    // -X gives -pi / 2, which wraps to 3 pi / 2. The direction must have unit length.
    return WrapHandAngle(d.x > 0.0f ? a : -a);
}

bool SampleSurfacePose(const CConstraintSurface* s, float angle, float magnitude, Vec4* position,
                       Vec4* rotation) {
    if (!s || !s->rows || s->rowCount == 0 || s->columnCount == 0) return false;
    const uint32_t rowsR = s->rowCount, columns = s->columnCount;
    const float step = kTwoPi / static_cast<float>(columns);
    angle = WrapHandAngle(angle);
    uint32_t i = static_cast<uint32_t>(std::floor(angle / step));
    // The division can round up to the column count for an angle just below 2 pi; the last column
    // is then used.
    if (i >= columns) i = columns - 1;
    // The grid is closed in angle: with 8 columns, an angle past column 7 blends towards column 0.
    const uint32_t next = (i + 1) % columns;
    const float fa = (angle - static_cast<float>(i) * step) / step;
    const float r = static_cast<float>(rowsR);
    // Row j stands for magnitude (j + 1) / R. With 4 rows, magnitude 0.6 scales to 2.4, so j is 1
    // and fh 0.4: the pose lies 0.4 of the way from the row for 0.5 to the row for 0.75.
    if (magnitude > 1.0f / r && rowsR >= 2) {
        int32_t j;
        float fh;
        if (magnitude == 1.0f) {
            j = static_cast<int32_t>(rowsR) - 2;
            fh = 1.0f;
        } else {
            const float scaled = r * magnitude;
            j = static_cast<int32_t>(std::floor(scaled)) - 1;
            fh = scaled - std::floor(scaled);
            // From full magnitude upwards there is no row j + 1, so the last pair is taken with
            // the full weight on its upper row.
            if (j >= static_cast<int32_t>(rowsR) - 1) {
                j = static_cast<int32_t>(rowsR) - 2;
                fh = 1.0f;
            }
        }
        const CHandSample &a = s->At(j, i), &b = s->At(j, next), &c = s->At(j + 1, i),
                          &d = s->At(j + 1, next);
        if (position)
            *position = Lerp(Lerp(a.position, b.position, fa), Lerp(c.position, d.position, fa), fh);
        if (rotation)
            *rotation = Slerp(Slerp(a.rotation, b.rotation, fa), Slerp(c.rotation, d.rotation, fa), fh);
        return true;
    }
    // One row, or below the first row's magnitude: between the base pose and the first row.
    float fh = r * magnitude;
    if (fh > 1.0f) fh = 1.0f;
    if (fh < 0.0f) fh = 0.0f;
    const CHandSample &a = s->At(0, i), &b = s->At(0, next);
    if (position) *position = Lerp(s->basePosition, Lerp(a.position, b.position, fa), fh);
    if (rotation) *rotation = Slerp(s->baseRotation, Slerp(a.rotation, b.rotation, fa), fh);
    return true;
}

bool SampleSurfacePoseMatrix(const CConstraintSurface* s, float angle, float magnitude, Mat44& out) {
    Vec4 position, rotation;
    if (!SampleSurfacePose(s, angle, magnitude, &position, &rotation)) return false;
    out = Mat44FromQuat(Vec4AsQuat(rotation));
    out.r[3] = {position.x, position.y, position.z, 1.0f};
    return true;
}

int32_t SweepStepsBetween(const Vec4& s, const Vec4& eGiven, float ms, float me, int32_t maximum) {
    // An input released to the centre has no meaningful direction, so the start's is used and only
    // the magnitude change counts.
    const Vec4 e = me < 0.0001f ? s : eGiven;
    const float turn = SurfaceAcos(Vec4Dot(s, e));
    float fromTurn;
    if (turn == 0.0f)
        fromTurn = 2.0f;
    else if (turn >= kPi || maximum == 2)
        fromTurn = static_cast<float>(maximum);
    else
        fromTurn = 2.0f + static_cast<float>(maximum - 2) * turn / kPi;
    const float dm = std::fabs(me - ms);
    float fromMagnitude;
    if (dm == 0.0f)
        fromMagnitude = 2.0f;
    else if (dm >= 1.0f || maximum == 2)
        fromMagnitude = static_cast<float>(maximum);
    else
        fromMagnitude = 2.0f + static_cast<float>(maximum - 2) * dm;
    const int32_t a = RoundSteps(fromTurn, maximum), b = RoundSteps(fromMagnitude, maximum);
    return a > b ? a : b;
}

int32_t SweepStepsForDistance(float d, int32_t maximum) {
    // Written as a negated comparison so that a NaN distance also ends here, with the least count.
    if (!(d > 0.0f)) return RoundSteps(2.0f, maximum);
    if (d >= 0.5f || maximum == 2) return maximum;
    // The factor 2 makes the ramp meet the maximum at distance 0.5: with a maximum of 10, a
    // distance of 0.25 gives 2 + 2 x 8 x 0.25 = 6.
    return RoundSteps(2.0f + 2.0f * static_cast<float>(maximum - 2) * d, maximum);
}

// ---- Selection and blend -------------------------------------------------------------------------------

bool CHandSurfaceSelection::Init(const CConstraintSurfaceGroup* g) {
    if (!g || !g->first) return false;
    group = g;
    // AllocRows refuses a surface that has rows, so the old ones are dropped first when a
    // selection is set up again.
    blend.rows = nullptr;
    blend.rowStore.clear();
    blend.sampleStore.clear();
    return blend.AllocRows(g->first->rowCount, g->first->columnCount) || g->first->rowCount == 0;
}

void CHandSurfaceSelection::Select(uint32_t key, float duration) {
    const CConstraintSurface* found = group ? group->first : nullptr;
    for (const CConstraintSurface* s = found; s; s = s->next)
        if (s->key == key) {
            found = s;
            break;
        }
    // Interpolating at 0 fills the blend surface with the current pose before it becomes current,
    // so a sample taken before the first Update shows no jump. It also tests the shapes: a surface
    // whose grid differs from the blend's is switched to at once below.
    if (duration > 0.0f && current && found &&
        CConstraintSurface::Interpolate(blend, *current, *found, 0.0f)) {
        source = current;
        target = found;
        current = &blend;
        blendTime = 0.0f;
        blendDuration = duration;
        return;
    }
    current = found;
    // A duration that is not positive marks that no blend runs; Blending and Update both go by it.
    blendDuration = -1.0f;
}

void CHandSurfaceSelection::Update(float dt) {
    if (!(blendDuration > 0.0f)) return;
    blendTime += dt;
    if (blendTime >= blendDuration) {
        // The selection then points at the group's own surface again, so the end pose is exact and
        // the blend surface is free for the next blend.
        current = target;
        blendDuration = -1.0f;
        return;
    }
    float t = blendTime / blendDuration;
    t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
    if (source && target) CConstraintSurface::Interpolate(blend, *source, *target, t);
}
