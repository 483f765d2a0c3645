// The surface-material manager: turns a hit's physics material into a surface id and gives a surface id's
// default wheel friction, from the game data's "SurfaceMaterials" rows ({"Material", "SurfaceId",
// "fFriction"}). A material no row names has surface id -1; a surface id no row names has friction 1.0.
// Main thread only: read with the game data, cleared with it.
#pragma once

#include <cstdint>

#include "engine/platform/xmb/xmb_node.h"

class CSurfaceMaterialManager {
  public:
    static constexpr int kMaxRows = 64;
    struct Row {
        int32_t material = 0;
        int32_t surfaceId = -1;
        float friction = 1.0f;
    };

    // The rows of a game-data node (its "SurfaceMaterials" child); rows past kMaxRows, and a row whose
    // friction is no finite number of 0 or more, are left out and logged.
    void Read(const oxXMBNode& gameData);
    void Clear() { count_ = 0; }
    int32_t GetSurfaceId(int32_t material) const;
    float GetFriction(int32_t surfaceId) const;
    int Count() const { return count_; }

  private:
    Row rows_[kMaxRows];
    int count_ = 0;
};

CSurfaceMaterialManager& SurfaceMaterials();
// Installs the game data's reader of the rows (once per process, at start-up).
void InstallSurfaceMaterialReader();
