// The ShaderZ surface: each displayed frame an element writes its power field as triangle strips of
// 44-byte vertices, pushed out along the normals by their power, into the swarm's batch.
#include <cmath>
#include <cstring>

#include "engine/platform/math/halffloat.h"
#include "engine/render/core/displaylists/batch.h"
#include "engine/render/core/geometry/material.h"
#include "game/lighting/lights/light_shaft.h"
#include "game/lighting/shaderz/shaderz_system.h"
#include "game/lighting/shaderz_element.h"

namespace {

Vec4 Average2(const Vec4& a, const Vec4& b) {
    return {(a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f, (a.z + b.z) * 0.5f, (a.w + b.w) * 0.5f};
}

Vec4 Average4(const Vec4& a, const Vec4& b, const Vec4& c, const Vec4& d) {
    return {(a.x + b.x + c.x + d.x) * 0.25f, (a.y + b.y + c.y + d.y) * 0.25f, (a.z + b.z + c.z + d.z) * 0.25f,
            (a.w + b.w + c.w + d.w) * 0.25f};
}

// difference^power with the sign of the difference where the power is not a whole number (a negative
// base has no real power then).
float RaisedDifference(float difference, float power) {
    // For example -0.25 to the power 0.5 gives -0.5 here, where std::pow alone would give NaN. A
    // whole power goes straight to std::pow, so -0.25 squared is +0.0625 and loses its sign.
    if (difference < 0.0f && power != std::floor(power)) return -std::pow(-difference, power);
    return std::pow(difference, power);
}

uint16_t Half(float value) {
    return FloatToHalfFast(value);
}

// truncate(value / strongest x 255), kept to its low 8 bits; 0 without a strongest power.
uint8_t PowerByte(float value, float strongest) {
    if (strongest == 0.0f) return 0;
    float scaled = value / strongest * 255.0f;
    // Only NaN differs from itself. It is caught here, and huge values are clamped below, because
    // converting either to an integer is undefined.
    if (!(scaled == scaled)) return 0;
    if (scaled > 1.0e9f) scaled = 1.0e9f;
    if (scaled < -1.0e9f) scaled = -1.0e9f;
    // Values past the strongest wrap instead of saturating: a ratio of 1.5 scales to 382, whose
    // low 8 bits are 126.
    return uint8_t(int64_t(scaled) & 0xFF);
}

}  // namespace

CShaderZSample CShaderZElement::SampleOf(int32_t row, int32_t column) const {
    // Cells are stored row by row and the indices are not checked, so callers keep both inside the
    // grid.
    const CShaderZCell& cell = cells[row * columns + column];
    CShaderZSample sample;
    sample.position = cell.position;
    sample.t1 = cell.tangent1;
    sample.t2 = cell.tangent2;
    sample.normal = cell.normal;
    sample.value = cell.displayedPower;
    return sample;
}

void CShaderZElement::UpdateTangentFrames(int32_t columnCount, int32_t rowCount) {
    // The caller's grid size must match the element's own; otherwise the tangents stay as they
    // were.
    if (!usable || columnCount != columns || rowCount != rows) return;
    auto displaced = [this](int32_t row, int32_t column) {
        const CShaderZCell& cell = cells[row * columns + column];
        // Power 0.5 leaves the point on the surface, and power 1.0 lifts it 0.025 along the
        // normal.
        const float h = (cell.currentPower - 0.5f) * 0.05f;
        return Vec4{cell.position.x + cell.normal.x * h, cell.position.y + cell.normal.y * h,
                    cell.position.z + cell.normal.z * h, cell.position.w + cell.normal.w * h};
    };
    for (int32_t row = 0; row < rows; ++row)
        for (int32_t column = 0; column < columns; ++column) {
            CShaderZCell& cell = cells[row * columns + column];
            const bool interior = row >= 1 && row < rows - 1 && column >= 1 && column < columns - 1;
            // A border cell lacks a neighbour on one side, so the differences below would read
            // outside the grid. Cells weaker than 0.5 take the default tangents too.
            if (!interior || cell.currentPower < 0.5f) {
                cell.tangent1 = defaultT1;
                cell.tangent2 = defaultT2;
                continue;
            }
            const Vec4 t2 = Vec4Sub(displaced(row + 1, column), displaced(row - 1, column));
            const Vec4 across = Vec4Sub(displaced(row, column + 1), displaced(row, column - 1));
            // The cross product is perpendicular to both differences, so t1 follows the displaced
            // surface's normal while t2 runs along the rows. Neither is normalised.
            Vec4 t1 = Vec3Cross(t2, across);
            t1.w = t2.w;
            cell.tangent1 = t1;
            cell.tangent2 = t2;
        }
}

void CShaderZElement::MakeVertex(const CShaderZSample& s, CShaderZVertex& out) const {
    // Power 0.5 is the rest height: with a heightRatio of 2, a value of 0.75 moves the vertex 0.5
    // along its normal.
    const float h = (s.value - 0.5f) * heightRatio;
    const float x = s.position.x + s.normal.x * h;
    const float y = s.position.y + s.normal.y * h;
    const float z = s.position.z + s.normal.z * h;
    out.position[0] = x;
    out.position[1] = y;
    out.position[2] = z;
    // Texture coordinates count from the corner of the whole swarm's box, so neighbouring elements
    // continue one mapping. The smaller numbers also suit half floats, which lose precision as
    // they grow.
    const Vec4 boxMin = system ? system->box.min : Vec4{0, 0, 0, 1};
    out.texture[0] = Half(x - boxMin.x);
    out.texture[1] = Half(z - boxMin.z);
    out.scroll = scroll;
    const float strongest = system ? system->strongestDisplayed : 0.0f;
    out.strongest = strongest;
    out.colour[0] = 0;
    out.colour[1] = PowerByte(system ? system->meanAgitation : 0.0f, strongest);
    out.colour[2] = PowerByte(s.value, strongest);
    out.colour[3] = 0;
    const float one = 1.0f;
    const uint16_t halfOne = Half(one);
    out.tangent1[0] = Half(s.t1.x);
    out.tangent1[1] = Half(s.t1.y);
    out.tangent1[2] = Half(s.t1.z);
    out.tangent1[3] = halfOne;
    out.tangent2[0] = Half(s.t2.x);
    out.tangent2[1] = Half(s.t2.y);
    out.tangent2[2] = Half(s.t2.z);
    out.tangent2[3] = halfOne;
}

// Draws one quad, or splits it into four while an edge's end powers differ by more than the stop
// value and depth is below maxRecursion. A limit of 3 allows up to 64 quads per cell. Corners b
// and d lie one row after a and c, and c and d one column after a and b; this order has to hold at
// every depth.
void CShaderZElement::Polygonise(CGenericDisplayList& batch, int32_t depth, const CShaderZSample& a,
                                 const CShaderZSample& b, const CShaderZSample& c, const CShaderZSample& d) {
    const float stop = powerDeltaToStopRecursion;
    const float differences[4] = {std::fabs(a.value - b.value), std::fabs(a.value - c.value),
                                  std::fabs(b.value - d.value), std::fabs(c.value - d.value)};
    float largest = 0.0f;
    for (float v : differences)
        largest = v > largest ? v : largest;
    const bool flat = largest <= stop;
    if (depth < maxRecursion && !flat) {
        auto mid = [&](const CShaderZSample& p, const CShaderZSample& q) {
            CShaderZSample m;
            m.position = Average2(p.position, q.position);
            m.t1 = Average2(p.t1, q.t1);
            m.t2 = Average2(p.t2, q.t2);
            m.normal = Average2(p.normal, q.normal);
            m.value = (p.value + q.value) * 0.5f;
            const float difference = p.value - q.value;
            // With ends 1 and 0, power 2 and a multiplier of 0.1, the middle becomes 0.5 + 0.1 =
            // 0.6.
            if (std::fabs(difference) > stop)
                m.value += RaisedDifference(difference, deltaRaisedPower) * deltaMultiply;
            return m;
        };
        CShaderZSample s[3][3];
        s[0][0] = a;
        s[2][0] = b;
        s[0][2] = c;
        s[2][2] = d;
        // The argument order matters, since the raised difference can carry a sign. This quad's
        // mid(c, d) is mid(a, b) for the quad in the next column, so both place the shared point
        // alike.
        s[1][0] = mid(a, b);
        s[0][1] = mid(a, c);
        s[1][2] = mid(c, d);
        s[2][1] = mid(b, d);
        CShaderZSample& centre = s[1][1];
        centre.position = Average4(a.position, b.position, c.position, d.position);
        centre.t1 = Average4(a.t1, b.t1, c.t1, d.t1);
        centre.t2 = Average4(a.t2, b.t2, c.t2, d.t2);
        centre.normal = Average4(a.normal, b.normal, c.normal, d.normal);
        centre.value = (a.value + b.value + c.value + d.value) * 0.25f;
        // The centre takes its raised difference from the a to d diagonal alone.
        if (std::fabs(a.value - d.value) > stop)
            centre.value += RaisedDifference(a.value - d.value, deltaRaisedPower) * deltaMultiply;
        for (int32_t i = 0; i < 2; ++i)
            for (int32_t j = 0; j < 2; ++j)
                Polygonise(batch, depth + 1, s[i][j], s[i + 1][j], s[i][j + 1], s[i + 1][j + 1]);
        return;
    }
    if (a.value <= 0.0f && b.value <= 0.0f && c.value <= 0.0f && d.value <= 0.0f) return;
    // The staged vertex is fetched once and refilled for each corner, so it must be complete
    // before each AddShaderZVertex and must keep its address across the four calls.
    auto* staged = reinterpret_cast<CShaderZVertex*>(batch.StagedVertex());
    for (const CShaderZSample* sample : {&a, &b, &c, &d}) {
        MakeVertex(*sample, *staged);
        batch.AddShaderZVertex();
    }
    batch.AddDegenerateIndices();
}

uint32_t CShaderZElement::Draw(CGenericDisplayList& batch, int32_t columnCount, int32_t rowCount,
                               float frameTime) {
    if (!usable || !system || columnCount != columns || rowCount != rows) return 0;
    batch.Reset();
    // Staged bytes that MakeVertex does not write go out as zero.
    std::memset(batch.StagedVertex(), 0, CGenericDisplayList::kStagedBytes);
    if (oxGfxMaterial* material = FirstBoundMaterial(system->material)) {
        // Prepared for immediate drawing, each change marked.
        material->flags |= 0x20000u;
        material->MarkChanged();
        material->flags = (material->flags & ~0x2u) | 0x1u;
        material->MarkChanged();
        batch.SetMaterial(material);
    }
    // An agitation of 0.5 with a factor of 4 gives speed 2, so a 0.02 s frame adds 0.06 to the
    // scroll. The cap holds the rate at 11 per second.
    float speed = system->meanAgitation * system->perturbationToScrollFactor;
    if (speed > 10.0f) speed = 10.0f;
    scroll += (speed + 1.0f) * frameTime;
    // A batch that does not start ends the draw with no vertices, though the scroll has already
    // advanced.
    if (batch.BeginParticleBatch() != 0) return 0;
    // Quads lie between neighbouring cells, so a grid with a single row or column draws nothing.
    for (int32_t row = 0; row + 1 < rows; ++row)
        for (int32_t column = 0; column + 1 < columns; ++column) {
            const CShaderZSample a = SampleOf(row, column), b = SampleOf(row + 1, column);
            const CShaderZSample c = SampleOf(row, column + 1), d = SampleOf(row + 1, column + 1);
            // Cells weak at all four corners are dropped before any recursion; Polygonise itself
            // drops only quads with no corner above 0.
            if (a.value < 0.1f && b.value < 0.1f && c.value < 0.1f && d.value < 0.1f) continue;
            Polygonise(batch, 0, a, b, c, d);
        }
    // Read before the strip is closed, so the result is the count as the quads left it.
    const uint32_t written = batch.VertexCount();
    batch.CloseShaderZStrip();
    return written;
}
