// The rope's tube: the snapshot of its particles, the spline tangents, the frame carried along the spine,
// the rings inserted where the curve bends sharply, and the vertices and indices written for them.
#include <algorithm>
#include <cmath>

#include "engine/platform/math/halffloat.h"
#include "engine/render/core/library/gfxlog.h"
#include "engine/render/core/records/hashcode.h"
#include "game/ropes/render/rope_renderer.h"

namespace {

// Point on the cubic between p0 and p1 for t from 0 to 1, with the tangents scaled to that whole
// range. At t = 0.5 the weights are 0.5 for each point, 0.125 for m0 and -0.125 for m1, so equal
// tangents cancel and leave the middle of the chord.
Vec4 Hermite(const Vec4& p0, const Vec4& m0, const Vec4& p1, const Vec4& m1, float t) {
    const float t2 = t * t, t3 = t2 * t;
    const float h00 = 2 * t3 - 3 * t2 + 1, h10 = t3 - 2 * t2 + t, h01 = -2 * t3 + 3 * t2, h11 = t3 - t2;
    return Vec4Add(Vec4Add(Vec4Scale(p0, h00), Vec4Scale(m0, h10)),
                   Vec4Add(Vec4Scale(p1, h01), Vec4Scale(m1, h11)));
}

// The derivative of Hermite by t, not of unit length. It gives m0 at t = 0 and m1 at t = 1. At t =
// 0.5 it is 1.5 * (p1 - p0) - 0.25 * (m0 + m1).
Vec4 HermiteDerivative(const Vec4& p0, const Vec4& m0, const Vec4& p1, const Vec4& m1, float t) {
    const float t2 = t * t;
    const float d00 = 6 * t2 - 6 * t, d10 = 3 * t2 - 4 * t + 1, d01 = -6 * t2 + 6 * t, d11 = 3 * t2 - 2 * t;
    return Vec4Add(Vec4Add(Vec4Scale(p0, d00), Vec4Scale(m0, d10)),
                   Vec4Add(Vec4Scale(p1, d01), Vec4Scale(m1, d11)));
}

// A direction of no length stays as it is (zero).
Vec4 Normalized(const Vec4& v) {
    const float length = Vec4LengthXYZW(v);
    return length > 0.0f ? Vec4Scale(v, 1.0f / length) : v;
}

void SetHalf4(uint16_t out[4], const Vec4& v) {
    out[0] = FloatToHalfFast(v.x);
    out[1] = FloatToHalfFast(v.y);
    out[2] = FloatToHalfFast(v.z);
    out[3] = FloatToHalfFast(1.0f);
}

// Kochanek–Bartels tangents at `p` between `prev` and `next` on the parameters t0 < t1 < t2 (or equal).
void KochanekBartels(const Vec4& prev, const Vec4& p, const Vec4& next, float t0, float t1, float t2, float T,
                     float C, float B, Vec4& incoming, Vec4& outgoing) {
    // Equal outer parameters would make the span zero and the divisions below invalid, so the
    // curve gets no tangents here.
    if (t0 == t2) {
        incoming = outgoing = kVec4Zero;
        return;
    }
    const Vec4 d0 = Vec4Sub(p, prev), d1 = Vec4Sub(next, p);
    const float absC = std::fabs(C);
    const float span = t2 - t0;
    // Allows for uneven spacing: each tangent is scaled by its own side's share of the span. For
    // parameters 0, 0.25 and 1 with C = 0, the outgoing scale is 0.75 and the incoming 0.25. As C
    // nears 1 or -1 both go to 0.5. With T, C and B at 0 and even spacing, both tangents are half
    // of next - prev.
    const float outScale = absC * 0.5f + (1 - absC) * (t2 - t1) / span;
    const float inScale = absC * 0.5f + (1 - absC) * (t1 - t0) / span;
    outgoing = Vec4Scale(
        Vec4Add(Vec4Scale(d0, (1 + C) * (1 + B) * (1 - T)), Vec4Scale(d1, (1 - C) * (1 - B) * (1 - T))),
        outScale);
    incoming = Vec4Scale(
        Vec4Add(Vec4Scale(d0, (1 - C) * (1 + B) * (1 - T)), Vec4Scale(d1, (1 + C) * (1 - B) * (1 - T))),
        inScale);
}

}  // namespace

// What stays the same through the recursion over one span. The start and end remain the span's own
// sections at each depth, because t0 and t1 are always measured on the whole span; only the
// sub-range, depth and budget travel as arguments.
struct CRopeRenderer::SplitContext {
    const RopeRenderSection* start;
    const RopeRenderSection* end;
    uint32_t maxDepth;
    float minSpan;
    float cosStart, cosEnd;
    const RopePrimitive* primitive;
    uint32_t sides;
    uint32_t* inserted;
};

uint64_t CRopeRenderer::NormalMapShaderHash() {
    static const uint64_t hash = oxGfxHashcode::FromString("VEXO_NormalMapTS").value;
    return hash;
}

const CRopeRenderer::CircleEntry* CRopeRenderer::Circle(uint32_t sides) const {
    // A null result means no ring can be written for that side count. FillPrimitive clamps the
    // count so that a filled primitive doesn't end up here.
    if (sides < kRopeMinSides || sides > kRopeMaxSides) return nullptr;
    return circles_[sides].data();
}

void CRopeRenderer::FillPrimitive(RopePrimitive& primitive, RopeInstance& instance) const {
    primitive.material = instance.renderMaterial;
    primitive.vertexShader = instance.vertexShader;
    primitive.pixelShader = instance.pixelShader;
    primitive.layout = instance.layout;
    const IRopeRenderSource& rope = *instance.owner;
    const IRopeRenderSource::Values values = rope.RopeValues();
    // A rope asking for 12 sides gets 8 and one asking for 0 gets 3. The primitive records the
    // clamp each time, while the instance remembers that it was logged.
    const int32_t sides = std::clamp<int32_t>(values.sideCount, kRopeMinSides, kRopeMaxSides);
    primitive.sidesClamped = sides != values.sideCount;
    // The tables hold circles of 3 to 8 sides: a rope asking for others is drawn with the nearest, said once.
    if (primitive.sidesClamped && !instance.sidesClampLogged) {
        instance.sidesClampLogged = true;
        oxGfxLogPrintf(kGfxLogError, "Rope instance: %d sides asked for, drawn with %d (3 to 8 are drawn)\n",
                       static_cast<int>(values.sideCount), static_cast<int>(sides));
    }
    primitive.sideCount = static_cast<uint32_t>(sides);
    primitive.radius = values.radius;
    primitive.tilingU = values.tilingU;
    const void* first = rope.FirstParticle();
    const float length = first ? rope.ChainLength(first, rope.LastParticle()) : 0.0f;
    // Scaling by the chain's length keeps the texture's density the same on short and long ropes.
    // With a tiling of 2 and a length of 5, the coordinate runs from 0 to 10 along the rope.
    primitive.tilingVScaled = values.tilingV * length;
    primitive.mipBias = values.mipBias;
    primitive.tension = values.tension;
    primitive.continuity = values.continuity;
    primitive.bias = values.bias;
    // Cleared before CollectPoints, which only ever sets it.
    primitive.truncated = false;
    CollectPoints(primitive, rope, length);
}

void CRopeRenderer::CollectPoints(RopePrimitive& primitive, const IRopeRenderSource& rope, float length) {
    primitive.sectionCount = 0;
    const void* first = rope.FirstParticle();
    if (!first) return;
    // FillPrimitive passes the length it has measured; the chain is measured again only when that
    // is not positive.
    if (length <= 0.0f) length = rope.ChainLength(first, rope.LastParticle());
    // A chain of no length gives each section the ratio 0 instead of dividing by zero.
    const float invLength = length > 0.0f ? 1.0f / length : 0.0f;
    const uint32_t stop = rope.RenderEndId();
    const Vec4 offset = rope.RenderOffset();
    float accumulated = 0.0f;
    // Particles past kRopeMaxSections are left out. The ratios still refer to the whole chain, so
    // the last one kept may then be below 1.
    for (const void* p = first; p && primitive.sectionCount < kRopeMaxSections; p = rope.NextParticle(p)) {
        RopeRenderSection& section = primitive.sections[primitive.sectionCount++];
        // The ratio is taken before this particle's own segment is added, so it measures the
        // distance up to the particle. Segments of 1 and 3 give 0, 0.25 and 1.
        section.ratio = std::clamp(accumulated * invLength, 0.0f, 1.0f);
        const void* next = rope.NextParticle(p);
        accumulated += rope.ChainLength(p, next ? next : rope.LastParticle());
        section.position = Vec4Add(rope.ParticlePosition(p), offset);
        // An end id of 0 means the whole chain is drawn, which is what CPhysRope returns.
        // Otherwise the matching particle is still collected before the loop stops, and
        // GenerateRings uses it to shape the curve without drawing up to it.
        if (stop != 0) {
            const uint32_t id = rope.ParticleId(p);
            if (id != 0 && id == stop) {
                primitive.truncated = true;
                break;
            }
        }
    }
}

// Turns the previous frame by the smallest rotation that brings its row 1, the direction of the
// spine, onto the new direction. Carrying frames on like this keeps the tube from twisting between
// rings. Row 3 is not meaningful on return: each caller writes the position there afterwards.
void CRopeRenderer::TransportFrame(const Mat44& previous, const Vec4& direction, Mat44& out) {
    const float c = Vec4Dot(direction, previous.r[1]);
    // Near a reversal, beyond about 134 degrees, the cross product gives a poor axis. Negating
    // rows 1 and 2 together is a half turn about row 0, so the frame keeps its handedness and row
    // 0 keeps its place.
    if (c < -0.7f) {
        out = previous;
        Vec4NegateInPlace(out.r[1]);
        Vec4NegateInPlace(out.r[2]);
        return;
    }
    Vec4 axis = Vec3Cross(previous.r[1], direction);
    axis.w = previous.r[1].w;
    const float length = Vec4LengthXYZW(axis);
    out = previous;
    // For unit directions this length is the sine of the angle. Nearly parallel directions keep
    // the frame as it is, and so does the zero direction that coincident points give, which avoids
    // dividing by almost nothing.
    if (length <= 0.0001f) return;
    axis = Vec4Scale(axis, 1.0f / length);
    axis.w = 0.0f;
    // Rounding can push the dot product slightly past 1, where acos would return NaN.
    const float angle = c >= 1.0f ? 0.0f : (c <= -1.0f ? 3.14159265f : std::acos(c));
    MatrixPostRotateAxis(out, axis, angle);
}

// Must run from the first section to the last, since each frame is carried on from the one before.
// The end sections have only one neighbour, so their tangents are the plain chord to it.
void CRopeRenderer::ComputeSections(RopePrimitive& primitive) {
    const uint32_t n = primitive.sectionCount;
    if (n < 2) return;
    RopeRenderSection* s = primitive.sections;
    const Mat44 identity = Mat44SetIdentity();
    {
        const Vec4 d = Vec4Sub(s[1].position, s[0].position);
        s[0].incoming = s[0].outgoing = d;
        // The first frame is carried from the identity, whose row 1 is +Y. A rope that starts
        // straight down has a dot product of -1 and takes the half-turn branch.
        TransportFrame(identity, Normalized(d), s[0].frame);
        s[0].frame.r[3] = s[0].position;
    }
    for (uint32_t i = 1; i + 1 < n; ++i) {
        const float t0 = s[i - 1].ratio, t1 = s[i].ratio, t2 = s[i + 1].ratio;
        if (t1 > t2) {
            // Ratios that run backwards: the neighbours change roles and the tangents turn round.
            KochanekBartels(s[i + 1].position, s[i].position, s[i - 1].position, t2, t1, t0,
                            primitive.tension, primitive.continuity, primitive.bias, s[i].incoming,
                            s[i].outgoing);
            Vec4NegateInPlace(s[i].incoming);
            Vec4NegateInPlace(s[i].outgoing);
        } else {
            KochanekBartels(s[i - 1].position, s[i].position, s[i + 1].position, t0, t1, t2,
                            primitive.tension, primitive.continuity, primitive.bias, s[i].incoming,
                            s[i].outgoing);
        }
        TransportFrame(s[i - 1].frame, Normalized(s[i].outgoing), s[i].frame);
        s[i].frame.r[3] = s[i].position;
    }
    {
        const Vec4 d = Vec4Sub(s[n - 1].position, s[n - 2].position);
        s[n - 1].incoming = s[n - 1].outgoing = d;
        TransportFrame(s[n - 2].frame, Normalized(d), s[n - 1].frame);
        s[n - 1].frame.r[3] = s[n - 1].position;
    }
}

// Writes sides + 1 vertices starting at the given vertex. Row 1 of the frame points along the
// spine, so the ring lies in the plane of rows 0 and 2. Callers move their vertex counter on
// themselves, and GenerateRings checks that the circle exists before the first ring.
void CRopeRenderer::WriteRing(uint32_t sides, float radius, float tilingU, float ratio, RopeVertex* data,
                              uint32_t vertex, const Mat44& frame, float tilingVScaled) const {
    const CircleEntry* circle = Circle(sides);
    if (!circle) return;
    const float along = tilingVScaled * ratio;
    RopeVertex* out = data + vertex;
    for (uint32_t i = 0; i < sides; ++i) {
        const CircleEntry& e = circle[i];
        // The rows 0 and 2 of the entry's rotation times the frame: (c, 0, s) and (-s, 0, c) over rows 0
        // and 2.
        const Vec4 normal = Vec4Add(Vec4Scale(frame.r[0], e.c), Vec4Scale(frame.r[2], e.s));
        // The normal turned a quarter turn about the spine, so it runs round the ring.
        const Vec4 tangent = Vec4Sub(Vec4Scale(frame.r[2], e.c), Vec4Scale(frame.r[0], e.s));
        const Vec4 offset = Vec4Scale(normal, radius);
        out[i].position[0] = frame.r[3].x + offset.x;
        out[i].position[1] = frame.r[3].y + offset.y;
        out[i].position[2] = frame.r[3].z + offset.z;
        SetHalf4(out[i].normal, normal);
        SetHalf4(out[i].tangent, tangent);
        out[i].uv[0] = FloatToHalfFast(along);
        out[i].uv[1] = FloatToHalfFast(static_cast<float>(i) / static_cast<float>(sides) * tilingU);
    }
    // The seam vertex repeats the first position with the full tiling. With 4 sides and a tiling
    // of 1, the coordinates are 0, 0.25, 0.5, 0.75 and 1; without it the last face would run from
    // 0.75 back to 0.
    out[sides] = out[0];
    out[sides].uv[1] = FloatToHalfFast(tilingU);
}

// Joins segments + 1 consecutive rings and closes both ends. It writes 6 * sides indices per
// segment and 3 * (sides - 2) per cap. The indices are 16 bits wide and count from the start of
// the whole vertex buffer, so the rope's last vertex has to stay below 65536.
uint32_t CRopeRenderer::WriteIndices(uint32_t sides, uint32_t segments, uint32_t firstVertex,
                                     uint32_t firstIndex, uint16_t* data, uint32_t* outCount) {
    uint16_t* out = data + firstIndex;
    uint32_t written = 0;
    uint32_t v = firstVertex;
    const uint32_t s = sides;
    for (uint32_t segment = 0; segment < segments; ++segment) {
        for (uint32_t k = 0; k < s; ++k) {
            // a and c lie on this ring, b and d at the same places on the next one. With 3 sides
            // and a first vertex of 0, the first face is 0, 4, 1 and 1, 4, 5.
            const uint16_t a = static_cast<uint16_t>(v), b = static_cast<uint16_t>(v + s + 1),
                           c = static_cast<uint16_t>(v + 1), d = static_cast<uint16_t>(v + s + 2);
            out[written++] = a;
            out[written++] = b;
            out[written++] = c;
            out[written++] = c;
            out[written++] = b;
            out[written++] = d;
            ++v;
        }
        ++v;  // the seam vertex
    }
    // The cap is a fan round the ring's first vertex and leaves out the seam vertex, which shares
    // its position.
    for (uint32_t k = 1; k + 1 < s; ++k) {
        out[written++] = static_cast<uint16_t>(firstVertex);
        out[written++] = static_cast<uint16_t>(firstVertex + k);
        out[written++] = static_cast<uint16_t>(firstVertex + k + 1);
    }
    // The first vertex of the last ring. The fan below swaps its second and third corners, since
    // this cap faces the other way.
    const uint32_t base = firstVertex + (s + 1) * segments;
    for (uint32_t k = 1; k + 1 < s; ++k) {
        out[written++] = static_cast<uint16_t>(base);
        out[written++] = static_cast<uint16_t>(base + k + 1);
        out[written++] = static_cast<uint16_t>(base + k);
    }
    if (outCount) *outCount = written;
    return written;
}

// Adds rings where the curve bends within t0 to t1 and returns how many. The left half is written
// first, then the middle ring, then the right half, so rings lie in the buffer in order along the
// rope, as WriteIndices needs.
uint32_t CRopeRenderer::SplitSpan(const SplitContext& context, float t0, float t1, const Vec4& startPosition,
                                  const Vec4& endPosition, const Vec4& startDirection,
                                  const Vec4& endDirection, uint32_t& vertex, RopeVertex* data,
                                  uint32_t depth, int32_t budget) const {
    // Each stop is enough by itself. A depth limit of 3 allows at most 7 rings in a span. With a
    // smallest span of 0.3, the whole span and its halves can be split, but quarters of 0.25
    // can't.
    if (depth >= context.maxDepth || budget <= 0 || t1 - t0 < context.minSpan) return 0;
    const float tm = t0 + (t1 - t0) * 0.5f;
    const RopeRenderSection& a = *context.start;
    const RopeRenderSection& b = *context.end;
    const Vec4 derivative = HermiteDerivative(a.position, a.outgoing, b.position, b.incoming, tm);
    const Vec4 dir = Normalized(derivative);
    const float dA = Vec4Dot(dir, startDirection), dB = Vec4Dot(dir, endDirection);
    // Each half is judged separately. With a threshold of 0.95 and dot products of 0.9 and 0.99, a
    // ring goes in the middle and only the left half is looked at further.
    const bool splitLeft = dA < context.cosStart, splitRight = dB < context.cosStart;
    if (!splitLeft && !splitRight) return 0;
    const float m = std::min(dA, dB);
    const Vec4 onCurve = Hermite(a.position, a.outgoing, b.position, b.incoming, tm);
    Vec4 position = onCurve;
    // Blends from the chord to the curve as the bend sharpens, so a ring doesn't jump when it
    // first appears. At cosStart the weight is 0 and the ring sits on the chord; at cosEnd it is 1
    // and the ring is on the curve.
    if (m > context.cosEnd) {
        const float w = (context.cosStart - m) / (context.cosStart - context.cosEnd);
        const Vec4 chord = Vec4Scale(Vec4Add(startPosition, endPosition), 0.5f);
        position = Vec4Add(Vec4Scale(onCurve, w), Vec4Scale(chord, 1 - w));
    }
    RopeRenderSection added;
    added.position = position;
    added.incoming = added.outgoing = derivative;
    // The middle parameter refers to the whole span, so the span's own ratios are used at any
    // depth: between 0.2 and 0.4, a parameter of 0.25 gives 0.25.
    added.ratio = a.ratio + (b.ratio - a.ratio) * tm;
    TransportFrame(a.frame, dir, added.frame);
    added.frame.r[3] = position;
    uint32_t count = 1;
    if (splitLeft)
        count += SplitSpan(context, t0, tm, startPosition, position, startDirection, dir, vertex, data,
                           depth + 1, budget - 1);
    const RopePrimitive& p = *context.primitive;
    WriteRing(p.sideCount, p.radius, p.tilingU, added.ratio, data, vertex, added.frame, p.tilingVScaled);
    vertex += p.sideCount + 1;
    // The count already includes the middle ring and the left half, so the right half gets only
    // what is left and the total can't exceed the budget passed in.
    if (splitRight)
        count += SplitSpan(context, tm, t1, position, endPosition, dir, endDirection, vertex, data, depth + 1,
                           budget - static_cast<int32_t>(count));
    return count;
}

uint32_t CRopeRenderer::GenerateRings(uint32_t& vertex, RopeVertex* data, uint32_t extraBudget,
                                      RopePrimitive& primitive, uint32_t* inserted) const {
    const uint32_t n = primitive.sectionCount;
    const uint32_t s = primitive.sideCount;
    if (n < 2 || !Circle(s)) return 0;
    // A truncated rope ends one section early. Its last section has already shaped the tangents in
    // ComputeSections and gets no ring.
    const uint32_t spans = primitive.truncated ? n - 2 : n - 1;
    uint32_t added = 0;
    int32_t budget = static_cast<int32_t>(extraBudget);
    for (uint32_t i = 0; i < spans; ++i) {
        const RopeRenderSection& a = primitive.sections[i];
        const RopeRenderSection& b = primitive.sections[i + 1];
        WriteRing(s, primitive.radius, primitive.tilingU, a.ratio, data, vertex, a.frame,
                  primitive.tilingVScaled);
        vertex += s + 1;
        SplitContext context{&a,
                             &b,
                             static_cast<uint32_t>(std::max(config_.recursiveSplitMaxDepth, 0)),
                             config_.recursiveSplitMinSegmentRatio,
                             config_.cosSharpCurveStart,
                             config_.cosSharpCurveEnd,
                             &primitive,
                             s,
                             nullptr};
        const uint32_t rings = SplitSpan(context, 0.0f, 1.0f, a.position, b.position, a.frame.r[1],
                                         b.frame.r[1], vertex, data, 0, budget);
        added += rings;
        // Earlier spans are served first; once the budget reaches 0, later spans get only their
        // own rings.
        budget -= static_cast<int32_t>(rings);
    }
    const RopeRenderSection& last = primitive.sections[spans];
    WriteRing(s, primitive.radius, primitive.tilingU, last.ratio, data, vertex, last.frame,
              primitive.tilingVScaled);
    vertex += s + 1;
    if (inserted) *inserted = added;
    // One ring at the start of each span, the inserted ones and the closing ring. BuildInto passes
    // one less than this as the segment count.
    return spans + added + 1;
}

// Sets aside the plain rings of each drawable rope before any are written, so that inserted rings
// take only what is left over. Both buffers must have room for these plain rings, as the budget
// limits inserted rings alone.
void CRopeRenderer::PrepareSections() {
    remainingVertices_ = vertexCapacity_;
    remainingIndices_ = indexCapacity_;
    for (uint32_t i = 0; i < draw_->count; ++i) {
        RopePrimitive& p = *draw_->list[i];
        if (!Drawable(p)) continue;
        const uint32_t n = p.sectionCount, s = p.sideCount;
        // The indices are 6 * s * (n - 1) for the sides plus 6 * (s - 2) for both caps, which
        // comes to 6 * (n * s - 2). Two sections of 3 sides need 8 vertices and 24 indices. A
        // truncated rope is counted with its undrawn section, so the figure is then on the high
        // side.
        const uint32_t vertices = (s + 1) * n, indices = 6 * (n * s - 2);
        // The counters are unsigned, so the subtraction stops at 0 instead of wrapping round to a
        // huge budget.
        remainingVertices_ -= std::min(remainingVertices_, vertices);
        remainingIndices_ -= std::min(remainingIndices_, indices);
        ComputeSections(p);
    }
}

CRopeRenderer::FrameFigures CRopeRenderer::BuildInto(RopeVertex* vertices, uint16_t* indices) {
    FrameFigures figures;
    PrepareSections();
    uint32_t vertex = 0, index = 0;
    for (uint32_t i = 0; i < draw_->count; ++i) {
        RopePrimitive& p = *draw_->list[i];
        // Zeroed before the test below, so a rope that is skipped keeps no counts from an earlier
        // build.
        p.vertexCount = p.triangleCount = 0;
        p.firstVertex = vertex;
        p.firstIndex = index;
        if (!Drawable(p)) continue;
        const uint32_t s = p.sideCount;
        // An inserted ring costs 6 * s indices and s + 1 vertices, and the scarcer buffer decides.
        // With 3 sides, 100 indices and 40 vertices left, the limits are 5 and 10, so 5 rings may
        // be added.
        const uint32_t extra = std::min(remainingIndices_ / (6 * s), remainingVertices_ / (s + 1));
        uint32_t inserted = 0;
        const uint32_t first = vertex;
        const uint32_t rings = GenerateRings(vertex, vertices, extra, p, &inserted);
        // Only inserted rings are charged here, because PrepareSections has already taken off the
        // plain ones. What this rope leaves unused goes to the ropes after it in the list.
        remainingVertices_ -= std::min(remainingVertices_, inserted * (s + 1));
        remainingIndices_ -= std::min(remainingIndices_, inserted * 6 * s);
        uint32_t count = 0;
        WriteIndices(s, rings - 1, first, index, indices, &count);
        p.vertexCount = rings * (s + 1);
        p.triangleCount = count / 3;
        index += count;
        ++figures.ropes;
        figures.vertices += p.vertexCount;
        figures.indices += count;
        figures.splitRings += inserted;
    }
    return figures;
}
