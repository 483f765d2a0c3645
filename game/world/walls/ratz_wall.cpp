/*
 * Turns a wall record into an origin and two edge axes, then answers geometric queries from them.
 * Load reads the raw record and Bind derives the axes from the corner vertices, so Bind must
 * follow Load before any coordinate query. GetPoint and GetCoordinates depend on the valid_ flag
 * that Bind sets, and ClampToWall is built from the two. ProjectOnPlane and AlignMatrix take the
 * wall's normal from its matrix instead and do not consult valid_.
 */
#include "game/world/walls/ratz_wall.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "engine/platform/xmb/xmb_node.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/objects/registry/object_host.h"
#include "game/resources/array_data.h"
#include "game/resources/banks/type_table.h"

namespace {

// Walls live on the heap, so the new in Create pairs with the delete in DestroyObject.
class CRatzWallTable final : public CResourceTypeTable {
  public:
    using CResourceTypeTable::CResourceTypeTable;
    CResource* Create(CResourceBank*, const oxXMBNode&, int32_t) override { return new CRatzWall; }
    void DestroyObject(CResource* object) override { delete object; }
};

std::unique_ptr<CResourceTypeTable> MakeWallTable(const char* name) {
    return std::make_unique<CRatzWallTable>(name);
}

}  // namespace

void CRatzWall::Load(CResourceBank* owner, const oxXMBNode& node) {
    ReadNameAndHash(owner, node);
    const oxXMBNode array = node.GetChildByName("Vertices_");
    vertices = WordArrayData(array);
    // The count is in words, four to a vertex: 48 words make 12 vertices, enough for 3 x 2 cells.
    vertexCount = uint32_t(WordArrayCount(array)) / 4;
    const oxXMBNode mat = node.GetChildByName("Mat");
    const Vec4 rotation = ReadArrayVector(mat.GetChildByName("Rot"), {0, 0, 0, 1});
    const Vec4 position = ReadArrayVector(mat.GetChildByName("Pos"), {0, 0, 0, 1});
    matrix = MatrixFromQuatPos(Vec4AsQuat(rotation), position);
    columns = XmbReadInt(node, "NbColumns", 1);
    rows = XmbReadInt(node, "NbRows", 1);
    depth = XmbReadFloat(node, "WallDepth", 0.0f);
}

Vec4 CRatzWall::Vertex(uint32_t i) const {
    Vec4 v;
    std::memcpy(&v, vertices + size_t{i} * 16, sizeof(v));
    return v;
}

void CRatzWall::Bind() {
    // Cleared first, so a Bind that returns early leaves no earlier grid in force.
    valid_ = false;
    if (columns == 0 || rows == 0) return;
    // The grid's vertices must be there: a wall claiming more than its array holds has no grid.
    const int64_t needed = (int64_t{columns} + 1) * (int64_t{rows} + 1);
    if (columns < 0 || rows < 0 || !vertices || needed > int64_t{vertexCount}) {
        ObjectLog().Error("Wall grid %s: %d x %d cells need %lld vertices, it has %u\n", name, columns, rows,
                          static_cast<long long>(needed), vertexCount);
        return;
    }
    origin = Vertex(0);
    // Vertices run row by row, columns + 1 to a row. With 4 columns and 2 rows, vertex 4 ends the
    // first row, vertex 10 starts the last one and vertex 14 is the far corner.
    axisU = Vec4Sub(Vertex(uint32_t(columns)), origin);
    axisV = Vec4Sub(Vertex(uint32_t((columns + 1) * rows)), origin);
    last = Vertex(uint32_t(needed - 1));
    diagonal = Vec4Sub(last, origin);
    centre = Vec4Add(origin, Vec4Scale(diagonal, 0.5f));
    lengthU = std::sqrt(Vec4DotXYZ(axisU, axisU));
    lengthV = std::sqrt(Vec4DotXYZ(axisV, axisV));
    lengthD = std::sqrt(Vec4DotXYZ(diagonal, diagonal));
    // A side without length gets an inverse of 0, which keeps infinities out of the ratios below.
    invLengthU = lengthU > 0 ? 1.0f / lengthU : 0.0f;
    invLengthV = lengthV > 0 ? 1.0f / lengthV : 0.0f;
    ratioUV = lengthU * invLengthV;
    ratioVU = lengthV * invLengthU;
    // A wall whose rows or columns have no length gives no coordinates.
    valid_ = Vec4Dot(axisU, axisU) > 0.0f && Vec4Dot(axisV, axisV) > 0.0f;
    ObjectLog().Message("Wall grid %s: %d x %d cells, %g by %g\n", name, columns, rows, lengthU, lengthV);
}

Vec4 CRatzWall::GetPoint(float u, float v) const {
    if (!valid_) return {0, 0, 0, 0};
    return Vec4Add(Vec4Add(origin, Vec4Scale(axisU, u)), Vec4Scale(axisV, v));
}

void CRatzWall::GetCoordinates(const Vec4& point, float& u, float& v) const {
    if (!valid_) {
        u = v = kNoCoordinate;
        return;
    }
    const Vec4 d = Vec4Sub(point, origin);
    // Dividing by the squared length makes u a fraction of the side: on an axis 4 long, a point 1
    // along it gives 4 / 16 = 0.25.
    u = Vec4Dot(d, axisU) / Vec4Dot(axisU, axisU);
    v = Vec4Dot(d, axisV) / Vec4Dot(axisV, axisV);
}

Vec4 CRatzWall::ClampToWall(const Vec4& point) const {
    float u, v;
    GetCoordinates(point, u, v);
    // Without a grid both coordinates clamp to 0 and GetPoint still returns the zero vector.
    return GetPoint(std::clamp(u, 0.0f, 1.0f), std::clamp(v, 0.0f, 1.0f));
}

Vec4 CRatzWall::ProjectOnPlane(const Vec4& point) const {
    const Vec4 normal = Vec4NormalizedCopy({matrix.r[2].x, matrix.r[2].y, matrix.r[2].z, 0.0f});
    const float distance = Vec4DotXYZ(Vec4Sub(point, centre), normal);
    return {point.x - normal.x * distance, point.y - normal.y * distance, point.z - normal.z * distance,
            point.w};
}

Mat44 CRatzWall::AlignMatrix(const Mat44& m) const {
    const Vec4 normal = Vec4NormalizedCopy({matrix.r[2].x, matrix.r[2].y, matrix.r[2].z, 0.0f});
    const Vec4 up = Vec4NormalizedCopy({m.r[1].x, m.r[1].y, m.r[1].z, 0.0f});
    const float cosine = Vec4DotXYZ(up, normal);
    // Rounding can push the cosine just past 1 or -1, where acos returns NaN.
    const float angle = cosine >= 1.0f ? 0.0f : (cosine <= -1.0f ? 3.14159265f : std::acos(cosine));
    Mat44 out = m;
    Vec4 axis = Vec3Cross(up, normal);
    if (angle != 0.0f && Vec4DotXYZ(axis, axis) > 1e-12f) {
        axis = Vec4NormalizedCopy({axis.x, axis.y, axis.z, 0.0f});
        // The turn is applied after the matrix, so it would also swing the position around the
        // world origin; the translation is lifted out and put back.
        const Vec4 translation = out.r[3];
        out.r[3] = {0, 0, 0, 1};
        out = Mat44Mul(out, Mat44FromAxisAngle(axis, angle));
        out.r[3] = translation;
    }
    out.r[3] = ProjectOnPlane(out.r[3]);
    return out;
}

void InstallWallBankType() {
    RegisterTypeTableMaker("RatzWall", MakeWallTable);
}

void RemoveWallBankType() {
    RegisterTypeTableMaker("RatzWall", nullptr);
}
