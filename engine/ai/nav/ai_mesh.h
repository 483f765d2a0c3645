// A family's walkable mesh (its ".DMS" companion data) and the point, segment and trace tests answered
// on it through the navigation library's mesh query.
//
// Threads: loaded on the main thread under the host's AI lock; queried by the thread that steps the world
// (or any thread holding that lock).
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/ai/memory.h"

class dtNavMesh;
class dtNavMeshQuery;

namespace Kaim {

struct CMeshVec {
    float x = 0.0f, y = 0.0f, z = 0.0f;
};

// The navigation library's tile is checked before it is handed over: every count, offset and index
// within the bytes given (the library itself trusts them).
bool ValidateMeshTile(const uint8_t* data, size_t size);

class CAiMeshData : public CAllocated {
  public:
    // Half extents of the box in which a point looks for the mesh below and about it.
    static constexpr float kSearchHalfXZ = 0.5f;
    static constexpr float kSearchHalfY = 2.0f;

    CAiMeshData() = default;
    ~CAiMeshData();
    CAiMeshData(const CAiMeshData&) = delete;
    CAiMeshData& operator=(const CAiMeshData&) = delete;

    // Set when the family handles meshes: the ".DMS" is then looked for and loaded.
    bool loadFlag = false;

    // Forgets the mesh.
    void Clear();
    // Loads the ".DMS" image; false (with the reason) when it cannot be read; a tile that is refused is
    // skipped with its reason and the rest load.
    bool Load(const uint8_t* data, size_t size, const char* name);
    bool Loaded() const { return query_ != nullptr; }
    int32_t TileCount() const { return tiles_; }
    int32_t RefusedTiles() const { return refused_; }

    // A point stands on the mesh: the nearest polygon of the search box about it comes within the box's
    // half width across; `onMesh` receives that nearest point.
    bool TestPoint(const CMeshVec& point, CMeshVec* onMesh) const;
    // The segment from a to b stays on the mesh (a must stand on it): the mesh's ray cast reports no wall
    // before b (t above 1). `t` receives the fraction of the way to the wall.
    bool TestSegment(const CMeshVec& a, const CMeshVec& b, float* t) const;
    // How far a body of `radius` gets from a toward b on the mesh: the point of the wall hit, drawn back
    // by radius + 0.001 along the way; b when no wall comes first. False when a does not stand.
    bool Trace(const CMeshVec& a, const CMeshVec& b, float radius, CMeshVec* reach) const;

    const dtNavMesh* Mesh() const { return mesh_; }

  private:
    dtNavMesh* mesh_ = nullptr;
    dtNavMeshQuery* query_ = nullptr;
    int32_t tiles_ = 0;
    int32_t refused_ = 0;
};

}  // namespace Kaim
