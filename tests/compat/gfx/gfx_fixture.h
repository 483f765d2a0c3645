// A recording device for the tests of the graphics device layer.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "compat/gfx/recording.h"

namespace gfxtest {

// A windowed 640 × 480 X8R8G8B8 device with a D24S8 depth buffer.
inline compat::gfx::PresentParameters Windowed(uint32_t width = 640, uint32_t height = 480) {
    compat::gfx::PresentParameters params;
    params.backBufferWidth = width;
    params.backBufferHeight = height;
    params.backBufferFormat = compat::gfx::Format::X8R8G8B8;
    params.windowed = true;
    params.enableAutoDepthStencil = true;
    params.autoDepthStencilFormat = compat::gfx::Format::D24S8;
    params.presentationInterval = compat::gfx::kPresentIntervalImmediate;
    return params;
}

// Creates the device before each test and checks after it that nothing the test made is still held
// (the device's last release finds no other reference).
class RecordingDeviceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        compat::gfx::PresentParameters params = Windowed();
        ASSERT_EQ(compat::gfx::CreateDevice("recording", &params, &device), compat::gfx::kOk);
        recording = compat::gfx::AsRecording(device);
        ASSERT_NE(recording, nullptr);
        recording->Log().Clear();
    }

    void TearDown() override {
        if (device != nullptr) {
            EXPECT_EQ(device->Release(), 0u) << "a test left device objects alive";
        }
    }

    const std::vector<compat::gfx::Call>& Calls() const { return recording->Log().Calls(); }

    compat::gfx::IDevice* device = nullptr;
    compat::gfx::RecordingDevice* recording = nullptr;
};

}  // namespace gfxtest
