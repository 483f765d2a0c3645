// Wall grids: the climbable wall surfaces of the small swarming creatures ("RatzWall" records). A wall is a
// regular grid of vertices lying on a plane, placed by a matrix, with a depth. Its users convert between
// world points and wall coordinates (u across the columns, v along the rows, both 0 to 1 over the wall),
// clamp points onto the wall and align their matrices with the wall's normal.
#pragma once

#include <cstdint>

#include "engine/platform/math/mathlib.h"
#include "game/objects/resource.h"

class CRatzWall : public CResource {
  public:
    // The coordinates a wall without a grid gives for every point.
    static constexpr float kNoCoordinate = -24.1077f;

    // The name and hash, then "Vertices_", "Mat" ("Rot", "Pos"), "NbColumns", "NbRows", "WallDepth".
    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    // The grid's axes from its vertices, when it has columns and rows (and the vertices they need).
    void Bind() override;

    // O + u U + v V; the zero vector without a grid.
    Vec4 GetPoint(float u, float v) const;
    // (((p - O) . U) / |U|², ((p - O) . V) / |V|²) over all four components; both kNoCoordinate without a
    // grid.
    void GetCoordinates(const Vec4& point, float& u, float& v) const;
    // The wall point at the point's coordinates, each clamped to [0, 1].
    Vec4 ClampToWall(const Vec4& point) const;
    // The point projected onto the wall's plane (the plane through the centre, normal to the matrix's
    // third row).
    Vec4 ProjectOnPlane(const Vec4& point) const;
    // The matrix turned so that its second row lies along the wall's normal, its translation projected
    // onto the wall's plane.
    Mat44 AlignMatrix(const Mat44& matrix) const;
    bool HasGrid() const { return valid_; }

    const uint8_t* vertices = nullptr;  // four floats a vertex, in the bank's data (not aligned)
    uint32_t vertexCount = 0;
    Mat44 matrix = kMat44Identity;
    int32_t columns = 1, rows = 1;
    float depth = 0.0f;
    // Derived at Bind.
    Vec4 origin = {0, 0, 0, 1}, axisU = {0, 0, 0, 0}, axisV = {0, 0, 0, 0}, last = {0, 0, 0, 1};
    Vec4 diagonal = {0, 0, 0, 0}, centre = {0, 0, 0, 1};
    float lengthU = 0, invLengthU = 0, lengthV = 0, invLengthV = 0, ratioUV = 0, ratioVU = 0, lengthD = 0;

  private:
    Vec4 Vertex(uint32_t i) const;
    bool valid_ = false;
};

// The "RatzWall" table of the banks.
void InstallWallBankType();
void RemoveWallBankType();
