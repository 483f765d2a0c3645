// A device wrapper in front of a recording device, and the calls that reached the device.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "compat/gfx/recording.h"
#include "engine/render/core/device/pcdevice.h"

class WrappedDeviceTest : public testing::Test {
  protected:
    WrappedDeviceTest() {
        compat::gfx::PresentParameters params;
        params.backBufferWidth = 640;
        params.backBufferHeight = 480;
        params.backBufferFormat = compat::gfx::Format::X8R8G8B8;
        params.enableAutoDepthStencil = true;
        params.autoDepthStencilFormat = compat::gfx::Format::D24S8;
        EXPECT_EQ(compat::gfx::CreateDevice("recording", &params, &raw), compat::gfx::kOk);
        wrapper.WrapDevice(raw);
        raw->Release();  // the wrapper keeps the device
        Log().Clear();
    }

    compat::gfx::CallLog& Log() { return compat::gfx::AsRecording(raw)->Log(); }
    oxGfxPCCachedDevice& Cache() { return *wrapper.Cache(); }

    // The recorded calls of these operations, in order.
    std::vector<compat::gfx::Call> Calls(std::initializer_list<compat::gfx::CallId> ids) {
        std::vector<compat::gfx::Call> calls;
        for (const compat::gfx::Call& call : Log().Calls())
            for (compat::gfx::CallId id : ids)
                if (call.id() == id) calls.push_back(call);
        return calls;
    }

    compat::gfx::IDevice* raw = nullptr;
    oxGfxPCDevice wrapper;
};
