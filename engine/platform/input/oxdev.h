// The input library: keyboards, mice, game controllers and pads, turned into channels and action records.
#pragma once

#include <cstdint>

#include "engine/platform/oxlib.h"

// Settings the caller fills before oxDev::Init.
struct oxDevInitParams {
    int32_t mice = 0;
    int32_t keyboards = 0;
    int32_t joysticks = 0;
    int32_t pads = 0;
    void* window = nullptr;
    int32_t actionCount = 0;
    int32_t linkCount = 0;   // links the action records may use in all (memory estimate only)
    void* memory = nullptr;  // the device-memory block, supplied by the caller
    uint32_t memorySize = 0;
};

// One channel bound to an action record.
struct oxDevLink {
    void* channel = nullptr;  // null: free slot
    uint16_t invert = 0;
    uint16_t reserved = 0;
};

struct oxDevAction {
    int32_t combine = 0;
    int32_t valueMode = 3;
    uint8_t state = 0;
    float heldTime = 0.0f;
    int32_t capacity = 0;
    int32_t linkCount = 0;
    oxDevLink* links = nullptr;
    char name[32] = "Unamed";
};

class oxDev : public oxLib {
  public:
    oxDev() : oxLib("oxDev", 1, 0, 0) {}
    uint32_t Init() override;
    void Term() override;

    oxDevInitParams params;
    bool initialised = false;
};

extern oxDev g_oxDev;

// Bytes the devices present will need; lowers the mice, keyboards and joysticks to those present.
uint32_t oxDevEstimateMemory(oxDevInitParams& params);
