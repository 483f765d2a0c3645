/*
 * Builds the ember grid from a burning brush and keeps its alphas in step with the fire through
 * two CPU copies. The builder makes the positions and the tangent frame, and Setup puts them into
 * both copies. After that Update writes alphas into the copy under the selector, Flip swaps the
 * copies and hands over the ember values, and Render takes the other copy to the device. The flip
 * has to fall between the two sides' work, since it changes the selector and flags that both of
 * them read.
 */
#include "engine/render/pipelines/fire/embermesh.h"

#include <algorithm>
#include <cmath>

namespace {

// A zero vector comes back unchanged, so two coincident points give a zero tangent rather than
// NaN.
Vec4 Normalised4(const Vec4& v) {
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z + v.w * v.w);
    if (length <= 0.0f) return v;
    return {v.x / length, v.y / length, v.z / length, v.w / length};
}

void Store(float out[4], const Vec4& v) {
    out[0] = v.x, out[1] = v.y, out[2] = v.z, out[3] = v.w;
}

}  // namespace

// All refusals come before the first member is written, so a failed build leaves the earlier
// contents as they were.
uint32_t oxGfxEmberMeshBuilder::Build(IFireBrushRenderView& view) {
    const oxGfxFireBrushDesc* desc = view.Desc();
    if (!desc) return 1;
    const uint32_t R = desc->rows, C = desc->columns;
    if (R < 2 || C < 2 || !oxGfxBurningGridFits(R, C)) return 1;
    // Widened to 64 bits before multiplying, so the product cannot wrap. The 64 bytes are the four
    // vectors kept per point.
    if (oxGfxIsSystemMemoryShort(uint64_t(R) * C * 64u)) return 1;
    rows = R, columns = C;
    const size_t points = size_t(R) * C;
    positions.assign(points, Vec4{});
    normals.assign(points, Vec4{});
    tangents.assign(points, Vec4{});
    binormals.assign(points, Vec4{});
    const float d = desc->offsetBias;
    for (uint32_t r = 0; r < R; ++r)
        for (uint32_t c = 0; c < C; ++c) {
            // Each point takes a corner of the cell it starts, or of the last cell for the last row and
            // column.
            const uint32_t cr = std::min(r, R - 2), cc = std::min(c, C - 2);
            // Bit 0 picks the cell's next column and bit 1 its next row. In a 3 x 3 grid, point
            // (1, 1) is corner 0 of cell (1, 1) and point (2, 2) is corner 3 of the same cell.
            const uint32_t k = (r > cr ? 2u : 0u) + (c > cc ? 1u : 0u);
            const Vec4 corner = view.CellCorner(cr, cc, k);
            const Vec4 n = view.CellNormal(cr, cc);
            const size_t i = size_t(r) * C + c;
            normals[i] = n;
            // Moves the point along its cell's normal by the bias, in all four components.
            positions[i] = {corner.x + n.x * d, corner.y + n.y * d, corner.z + n.z * d, corner.w + n.w * d};
        }
    // One tangent frame serves the whole grid, taken from the first edge of row 0 and the first
    // cell's normal. At least two columns are needed for positions[1] to lie on that row.
    const Vec4 p0 = positions[0], p1 = positions[1], n = normals[0];
    const Vec4 t = Normalised4({p1.x - p0.x, p1.y - p0.y, p1.z - p0.z, p1.w - p0.w});
    const Vec4 b = Normalised4({t.y * n.z - t.z * n.y, t.z * n.x - t.x * n.z, t.x * n.y - t.y * n.x, t.w});
    std::fill(tangents.begin(), tangents.end(), t);
    std::fill(binormals.begin(), binormals.end(), b);
    material = desc->emberMaterial;
    enabled = material != 0;
    brush = &view;
    return 0;
}

// Gives 0 to 255 and may change the cell: with flag 8, reaching full alpha sets its value to the
// maximum and reports it. In that mode a value of 50 with maximum 100 and factor 1 gives 127,
// while a value above the maximum counts as 0 before the minimum is applied.
uint32_t oxGfxEmberDecalMesh::PointAlpha(oxGfxFireCellView& cell, float factor, float k, uint32_t flags,
                                         bool* reachedMaximum) {
    if (reachedMaximum) *reachedMaximum = false;
    if (flags & 8u) {
        // The alpha follows the value between the cell's bounds.
        float t = cell.value > cell.maximum ? 0.0f : cell.value;
        t = std::max(t, cell.minimum);
        const float a = cell.maximum > 0.0f ? t / cell.maximum * factor * 255.0f : 0.0f;
        if (a >= 255.0f) {
            cell.value = cell.maximum;
            if (reachedMaximum) *reachedMaximum = true;
            return 255;
        }
        return a > 0.0f ? uint32_t(a) : 0u;
    }
    // These two states take their alpha from the factor alone, whatever the cell's value.
    if (cell.state == 3 || cell.state == 5) {
        const float a = factor * 255.0f;
        return a <= 0.0f ? 0u : a >= 255.0f ? 255u : uint32_t(a);
    }
    // No reference, or a value beyond it, gives no glow rather than a wrapped alpha.
    if (cell.reference <= 0.0f) return 0;
    // With value 25, reference 100 and both factors 1 this gives 191. The range is tested before
    // the cast because converting a negative float to unsigned is undefined.
    const float a = (1.0f - cell.value / cell.reference) * k * factor * 255.0f;
    return a <= 0.0f ? 0u : a >= 255.0f ? 255u : uint32_t(a);
}

// With 30 burnt of 120 the remaining share is 0.75. Zero totals count as nothing burnt and nothing
// covered, which gives 1 for both values.
void oxGfxEmberDecalMesh::EmberValues(IFireBrushRenderView& brush, const oxGfxFireBrushDesc& desc,
                                      float* remaining, float* fade) {
    const float duration = desc.maxEmberTime >= 0.0f ? desc.maxEmberTime : desc.globalMaxEmberTime;
    const oxGfxFireBrushStats s = brush.Stats();
    const float burnt = s.totalAmount > 0.0f ? s.burnt / s.totalAmount * 100.0f : 0.0f;
    const float covered = s.totalCount > 0.0f ? s.count / s.totalCount * 100.0f : 0.0f;
    *remaining = (100.0f - burnt) * 0.01f;
    // The fade starts with the first frame the fire covers more than 0.95 % of the brush.
    if (covered > 0.95f) {
        // A reference into the brush, so the start time lasts across calls; zero or less means not
        // started. If the cover falls back the fade reads 1 again, but the start is kept.
        float& start = brush.FadeStart();
        const float now = brush.GameTime();
        if (start <= 0.0f) start = now;
        // Five units into a duration of 20 leave a fade of 0.75; a duration of zero or less gives
        // 0 at once.
        const float elapsed = now - start;
        *fade = elapsed < duration && duration > 0.0f ? 1.0f - elapsed / duration : 0.0f;
    } else {
        *fade = 1.0f;
    }
}

// With 3 columns the first cell gives 4, 1, 3 and 3, 1, 0: two triangles sharing the diagonal 1 to
// 3. Indices are cut to 16 bits, so the caller must keep rows x columns within 65536.
std::vector<uint16_t> oxGfxEmberDecalMesh::GridIndices(uint32_t rows, uint32_t columns) {
    std::vector<uint16_t> indices;
    if (rows < 2 || columns < 2) return indices;
    indices.reserve(size_t(rows - 1) * (columns - 1) * 6);
    for (uint32_t r = 0; r + 1 < rows; ++r)
        for (uint32_t c = 0; c + 1 < columns; ++c) {
            const uint32_t v = r * columns + c;
            for (uint32_t i : {v + columns + 1, v + 1, v + columns, v + columns, v + 1, v})
                indices.push_back(uint16_t(i));
        }
    return indices;
}

// The cast is unchecked: the builder has to be an oxGfxEmberMeshBuilder.
uint32_t oxGfxEmberDecalMesh::Setup(oxGfxBurningMeshBuilder& base) {
    auto& builder = static_cast<oxGfxEmberMeshBuilder&>(base);
    if (!builder.enabled) {
        // Without its material the mesh joins the map and never shows.
        hasMaterial = 0;
        return 0;
    }
    if (builder.rows == 0 || builder.columns == 0) return 1;
    rows = builder.rows, columns = builder.columns;
    if (!oxGfxBurningGridFits(rows, columns) || GetVertexCount() == 0) return 1;
    indices_ = GridIndices(rows, columns);
    material = builder.material;
    hasMaterial = 1;
    const size_t points = size_t(rows) * columns;
    // Both copies need the full geometry, because Update writes only texture coordinates and
    // colours afterwards.
    for (auto& copy : cpu_) {
        copy.assign(GetVertexCount(), oxGfxEmberVertex{});
        for (size_t i = 0; i < points; ++i) {
            Store(copy[i].position, builder.positions[i]);
            Store(copy[i].tangent, builder.tangents[i]);
            Store(copy[i].normal, builder.normals[i]);
            copy[i].colour = 0;
        }
    }
    device_ = cpu_[selector_];
    return 0;
}

void oxGfxEmberDecalMesh::Release() {
    ReleaseDevice();
    for (auto& copy : cpu_)
        copy.clear();
    device_.clear();
    indices_.clear();
    hasMaterial = 0;
}

// Inside the hand-shake: what the fire side wrote becomes the render side's to take up.
void oxGfxEmberDecalMesh::Flip() {
    // From here the copy just written is the one Render reads, and Update writes the other.
    selector_ ^= 1u;
    upload_ = checksum != 0 && hasMaterial && verticesChanged;
    active_ = visible && hasMaterial && totalAlpha != 0;
    // Cleared only after upload_ has taken its value.
    verticesChanged = 0;
    handed_[0] = pending_[0], handed_[1] = pending_[1];
}

void oxGfxEmberDecalMesh::Update(IFireBrushRenderView& brush, uint32_t shown) {
    visible = shown ? 1 : 0;
    const oxGfxFireBrushDesc* desc = brush.Desc();
    if (!desc) return;
    if (hasMaterial) {
        // Done for hidden meshes too, so the fade's start is not put off until the mesh is shown.
        EmberValues(brush, *desc, &pending_[0], &pending_[1]);
        emberFadeDuration = desc->maxEmberTime >= 0.0f ? desc->maxEmberTime : desc->globalMaxEmberTime;
    }
    if (!visible || !hasMaterial) return;
    std::vector<oxGfxEmberVertex>& out = cpu_[selector_];
    const uint32_t R = std::min(rows, desc->rows), C = std::min(columns, desc->columns);
    // Two rows and two columns also keep the divisions by R - 1 and C - 1 below from dividing by
    // zero.
    if (out.size() < size_t(R) * C || R < 2 || C < 2) return;
    const float k = desc->burnSpeedCoef >= 0.0f ? desc->burnSpeedCoef : desc->globalBurnSpeedCoef;
    const bool perPoint = desc->factorSelector > 4 && desc->factors;
    uint32_t sum = 0, alphas = 0;
    for (uint32_t r = 0; r < R; ++r)
        for (uint32_t c = 0; c < C; ++c) {
            const uint32_t i = r * C + c;
            oxGfxEmberVertex& v = out[i];
            v.uv[0] = float(c) / float(C - 1), v.uv[1] = float(r) / float(R - 1), v.uv[2] = 1.0f,
            v.uv[3] = 1.0f;
            oxGfxFireCellView cell = brush.PointCell(i);
            bool reached = false;
            const uint32_t alpha =
                PointAlpha(cell, perPoint ? desc->factors[i] : 1.0f, k, desc->flags, &reached);
            // Passes the value PointAlpha set to the maximum back to the brush, since cell is a
            // local.
            if (reached) brush.SetPointValue(i, cell.value);
            v.colour = alpha << 24 | 0x00FFFFFFu;
            // The extra 255 per point keeps the checksum above zero even when all alphas are 0;
            // Flip uploads nothing while it is zero.
            sum += 255u + alpha;
            alphas += alpha;
        }
    totalAlpha = alphas;
    // A change stays marked until the flip, so a second Update before it cannot hide the first.
    if (!verticesChanged) verticesChanged = sum != checksum;
    checksum = sum;
}

// A fade change alone recolours only buffers that already exist; a vertex upload may also create
// them.
uint32_t oxGfxEmberDecalMesh::Render(oxGfxViewContext* context, void* meta, uint32_t passFlags,
                                     uint32_t lowPrecision) {
    (void)context, (void)meta, (void)passFlags, (void)lowPrecision;
    // The render side takes up the copy the fire side wrote last, only when it changed.
    if (upload_) {
        device_ = cpu_[selector_ ^ 1u];
        upload_ = false;
        uploads_.fetch_add(1, std::memory_order_relaxed);
        UploadToDevice();
    } else if (OnDevice() && handed_[1] != uploadedFade_) {
        // The colours follow the fade even while the cells stay as they are.
        UploadToDevice();
    }
    current_[0] = handed_[0], current_[1] = handed_[1];
    return 0;
}
