// The input library over an injected backend, with its device-memory block.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "engine/platform/input/oxdev.h"
#include "engine/platform/input/oxdev_injected.h"

namespace zorva::test {

// Owns the backend and the memory block that the global g_oxDev works on. Tests add devices to
// backend first, then call Start().
class InputLibraryTest : public ::testing::Test {
  protected:
    ~InputLibraryTest() override {
        // Term() runs while the backend and the block still exist; members are destroyed after
        // this body.
        if (g_oxDev.initialised) g_oxDev.Term();
        oxDevSetBackend(nullptr);
    }

    // Estimates, sizes the block as the game does (unless a size is given) and starts the library.
    uint32_t Start(int32_t mice = 1, int32_t keyboards = 1, int32_t joysticks = 1, int32_t pads = 1,
                   uint32_t blockSize = 0) {
        oxDevSetBackend(&backend);
        oxDevInitParams& params = g_oxDev.params;
        params = {};
        params.mice = mice;
        params.keyboards = keyboards;
        params.joysticks = joysticks;
        params.pads = pads;
        params.actionCount = 115;
        params.linkCount = 690;
        // Must come before Init(): the estimate also lowers the device maxima in params to what is
        // present.
        uint32_t estimate = oxDevEstimateMemory(params);
        if (blockSize == 0) blockSize = (estimate + 115 * sizeof(oxDevAction) + 690 * sizeof(oxDevLink)) * 20;
        // aligned_alloc gets a multiple of the alignment, so 100 bytes become 112, while
        // memorySize keeps the exact 100.
        block.reset(static_cast<uint8_t*>(std::aligned_alloc(16, (blockSize + 15) / 16 * 16)));
        params.memory = block.get();
        params.memorySize = blockSize;
        return g_oxDev.Init();
    }

    oxDevice* Device(const char* name, int32_t n = 0) {
        int32_t index = oxDevFindDeviceIndexByName(name, n);
        return index < 0 ? nullptr : g_oxDev.devices[index];
    }

    static oxDevChannel& Channel(oxDevice* device, const char* name) {
        int32_t index = oxDevFindChannelByName(device, name);
        EXPECT_GE(index, 0) << name;
        // A missing name fails the test, then falls back to channel 0 so that the reference stays
        // valid.
        return device->channels[index < 0 ? 0 : index];
    }

    // One frame of the library: read, update, outputs.
    static void Frame(float dt) {
        // The update works on what this read brought in, so the order matters.
        oxDevReadAll();
        oxDevUpdate(dt);
        oxDevOutputAll();
    }

    struct FreeBlock {
        void operator()(uint8_t* p) const { std::free(p); }
    };

    oxDevInjectedBackend backend;
    std::unique_ptr<uint8_t, FreeBlock> block;
};

}  // namespace zorva::test
