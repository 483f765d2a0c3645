// The grid handler (kind 4): the brushes of burning grids. At each exchange, under the fire lock and so
// while no step runs, it drives every listed grid's display from the brush's elements; every five frames
// it spreads the grids' update frames over the next frames; in the fire step it publishes the burning
// cells of the grids that light as flame points into the active fire heart's cluster of their omni pool.
#pragma once

#include <cstdint>

#include "game/fire/fire_handler.h"

class CBurningGridFx;

class CFireMeshBrushHandler final : public CFireBrushHandler {
  public:
    static constexpr int32_t kDistributionFrames = 5;
    static constexpr uint32_t kMaxPointsPerCall = 2048;
    static constexpr uint32_t kOwnerSkipsGather = 0x200;

    // Only kind-4 brushes owned by a ready grid are listed.
    bool OnRegister(CFireBrushState* brush) override;
    void OnUnregister(CFireBrushState* brush) override;
    void Start() override;
    void Update() override;
    void PostExchange() override;
    int32_t ThreadPublish(int32_t side, void* activeHeart, const Vec4& viewer) override;

    // The frame of each listed grid's next update, by its place in the list (-1 past the list).
    int32_t UpdateFrameOf(int32_t index) const;
    int32_t Frame() const { return frame_; }

  private:
    static CBurningGridFx* GridOf(const CFireBrushState* brush);
    int32_t frame_ = 0;
    int32_t lastDistribution_ = -1000;
    int32_t updateFrames_[CFireNodePool::kNodes] = {};
};

CFireMeshBrushHandler& FireMeshBrushHandler();
