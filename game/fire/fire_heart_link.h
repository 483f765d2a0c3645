// The link from the fire step to the fire hearts (game/fire/lights), which light the scene with the
// burning objects inside the active heart's zone. The start-up installs the heart manager's link; without
// one no heart is ever active and every hook is skipped.
//
// Threads: ActiveHeart, SwapSides, UpdateLights and ClearClusters run on the main thread under the fire
// lock; ClearWriteSide, GetCluster and RunClusterJobs on the fire thread inside the step.
#pragma once

#include <cstdint>

#include "game/fire/fire_handler.h"
#include "game/fire/fire_object_handler.h"

// One side's input of a fire cluster: flame points appended while count < capacity; found counts every
// burning element published, kept or not.
struct CFireClusterInput {
    uint32_t capacity = 0;
    uint32_t count = 0;
    CFireFlamePoint* data = nullptr;
    uint32_t found = 0;

    bool Append(const CFireFlamePoint& point) {
        ++found;
        if (count >= capacity || !data) return false;
        data[count++] = point;
        return true;
    }
};

class IFireHeartLink {
  public:
    virtual ~IFireHeartLink() = default;
    // The heart whose zone holds the camera (or the second reference point); null when none does.
    virtual void* ActiveHeart() = 0;
    virtual void SwapSides(void* heart) = 0;
    virtual void UpdateLights(void* heart, const CFireNodeList& registered) = 0;
    virtual void ClearWriteSide(void* heart) = 0;
    // The write side's input of the light pool's cluster, made when missing; null when the side is full.
    virtual CFireClusterInput* GetCluster(void* heart, int32_t sideOffset, void* lightPool, void* spotPool,
                                          float minSpotHeight) = 0;
    virtual void RunClusterJobs(void* heart) = 0;
    // Every heart forgets its clusters (a resource bank is going).
    virtual void ClearClusters() = 0;
};

void SetFireHeartLink(IFireHeartLink* link);  // null: no heart
IFireHeartLink* FireHeartLink();
