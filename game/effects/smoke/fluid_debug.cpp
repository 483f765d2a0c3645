// The grids' debug view: lattice lines, velocity lines and solid cells.
#include "game/core/debug/debug_draw.h"
#include "game/effects/smoke/fluid_grid.h"

namespace {

// Colours in the list's alpha, red, green, blue order.
constexpr uint32_t kLatticeColour = 0x80FF0000u;
constexpr uint32_t kVelocityFromColour = 0xFF000000u;
constexpr uint32_t kVelocityToColour = 0xFFC0C000u;
constexpr uint32_t kSolidColour = 0xFF000000u;  // black reads the same in either byte order

// A null result is possible when there is neither a list nor a host, so the caller has to test it.
CDebugDisplayList* ListOrDefault(CDebugDisplayList* list) {
    if (list) return list;
    IDebugDrawHost* host = GetDebugDrawHost();
    return host ? host->Default3DList() : nullptr;
}

}  // namespace

void CFluidGrid::DrawDebug(bool lattice, bool velocities, bool solids, CDebugDisplayList* target) const {
    CDebugDisplayList* list = ListOrDefault(target);
    // A refused grid has sizes of zero, and the corner and centre mappings below divide by the
    // sizes.
    if (!list || !IsUsable()) return;
    if (lattice) {
        // CornerToWorld already gives world positions, so the list must not transform them a
        // second time.
        list->worldTransform = kMat44Identity;
        list->SetVertexColour(kLatticeColour);
        // Begin returns 0 when the list accepts the group, and End is called just in that case.
        if (list->Begin(kPrimitiveLineList) == 0) {
            // The loops include the size itself because there is one more corner than cells: 4
            // cells have 5 corners. One line spans the whole grid, so a 4 x 4 x 4 grid takes 25
            // lines per direction.
            for (int32_t x = 0; x <= sizeX; ++x)
                for (int32_t y = 0; y <= sizeY; ++y) {
                    list->AddVertex3D(CornerToWorld(x, y, 0));
                    list->AddVertex3D(CornerToWorld(x, y, sizeZ));
                }
            for (int32_t y = 0; y <= sizeY; ++y)
                for (int32_t z = 0; z <= sizeZ; ++z) {
                    list->AddVertex3D(CornerToWorld(0, y, z));
                    list->AddVertex3D(CornerToWorld(sizeX, y, z));
                }
            for (int32_t x = 0; x <= sizeX; ++x)
                for (int32_t z = 0; z <= sizeZ; ++z) {
                    list->AddVertex3D(CornerToWorld(x, 0, z));
                    list->AddVertex3D(CornerToWorld(x, sizeY, z));
                }
            list->End();
        }
    }
    if (velocities) {
        list->worldTransform = kMat44Identity;
        // From a corner to the centre of the same cell is half its diagonal in world units. A cell
        // of 2 x 2 x 2 gives (1, 1, 1), a scale of about 1.73.
        const Vec4 d = Vec4Sub(CellCentreToWorld(0, 0, 0), CornerToWorld(0, 0, 0));
        const float scale = SqrtF(Vec4Dot(d, d));
        if (list->Begin(kPrimitiveLineList) == 0) {
            for (int32_t z = 0; z < sizeZ; ++z)
                for (int32_t y = 0; y < sizeY; ++y)
                    for (int32_t x = 0; x < sizeX; ++x) {
                        const Vec4 centre = CellCentreToWorld(x, y, z);
                        Vec4 v;
                        GetCellVelocity(v, x, y, z);
                        v = Vec4Scale(v, scale);
                        // With w at 0 the world matrix turns and scales the velocity but adds no
                        // translation; that comes from the centre alone.
                        v.w = 0.0f;
                        // The colour is set again before the second vertex, so the two ends differ
                        // and the line shows which way the air moves.
                        list->SetVertexColour(kVelocityFromColour);
                        list->AddVertex3D(centre);
                        list->SetVertexColour(kVelocityToColour);
                        list->AddVertex3D(Vec4Add(centre, Vec4MulMat44(v, worldMatrix)));
                    }
            list->End();
        }
    }
    if (solids) {
        // The size of one cell within the unit cube, used to shrink the debug box.
        const Vec4 cell = {1.0f / static_cast<float>(sizeX), 1.0f / static_cast<float>(sizeY),
                           1.0f / static_cast<float>(sizeZ), 1.0f};
        for (int32_t z = 0; z < sizeZ; ++z)
            for (int32_t y = 0; y < sizeY; ++y)
                for (int32_t x = 0; x < sizeX; ++x) {
                    if (!IsSolid(x, y, z)) continue;
                    Mat44 box = Mat44SetScale(cell);
                    // The cell's centre in the unit cube, placed in the translation row. With 4
                    // cells, x = 0 gives 0.5 x 0.25 - 0.5 = -0.375.
                    box.r[3] = {(static_cast<float>(x) + 0.5f) * cell.x - 0.5f,
                                (static_cast<float>(y) + 0.5f) * cell.y - 0.5f,
                                (static_cast<float>(z) + 0.5f) * cell.z - 0.5f, 1.0f};
                    const DebugMesh& mesh = DebugBoxMesh();
                    // The box matrix comes first in the product: the mesh is scaled and placed in
                    // the unit cube, then carried into the world.
                    DrawDebugMesh(Mat44Mul(box, worldMatrix), kSolidColour, mesh.points, mesh.faces,
                                  mesh.faceCount, kDebugMeshOutline, list);
                }
    }
}
