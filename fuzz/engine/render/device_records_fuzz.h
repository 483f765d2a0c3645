// Shared set-up of the device-record fuzz targets: the render library's modules with a recording device
// for the resources, made once; each input is adopted as a tree image, loaded into a fresh resource of
// the class, linked as the render thread would, and exported again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "compat/gfx/gfx.h"
#include "compat/gfx/recording.h"
#include "engine/platform/xmb/xmb_node.h"
#include "engine/render/core/library/genericlib.h"
#include "engine/render/core/records/typeregistry.h"
#include "engine/render/core/resources/resourcemanager.h"

namespace fuzzdevice {

inline oxGfxResourceManager& Library() {
    static oxGfxResourceManager* manager = [] {
        oxGfxGenericLib::PreInit();
        oxGfxTypeRegistry::Init();
        compat::gfx::PresentParameters params;
        params.backBufferWidth = 64;
        params.backBufferHeight = 64;
        params.backBufferFormat = compat::gfx::Format::X8R8G8B8;
        params.windowed = true;
        compat::gfx::IDevice* device = nullptr;
        compat::gfx::CreateDevice("recording", &params, &device);
        // Millions of inputs: the device keeps no call log.
        if (compat::gfx::RecordingDevice* recording = compat::gfx::AsRecording(device))
            recording->Log().SetEnabled(false);
        oxGfxSetResourceDevice(device);
        g_GfxResourceManager->SetStreamingBudgets(100.0, 100.0);
        return g_GfxResourceManager;
    }();
    return *manager;
}

// Loads the input into a T, lets `before` adjust what was read, runs its queued link step and hands it
// to `after`.
template <class T, class Before, class After>
void LoadRecord(const uint8_t* data, size_t size, Before before, After after) {
    oxGfxResourceManager& manager = Library();
    std::vector<uint8_t> image(data, data + size);
    const oxXMBNode root = oxXMBNode::InitFromBuffer(image.data(), image.size());
    auto resource = std::make_unique<T>();
    if (resource->LoadFromNode(root, manager) == 7) {
        before(*resource);
        manager.ProcessLinkRequests();
    }
    after(*resource);
    resource->Unload(manager);
}

template <class T, class After>
void LoadRecord(const uint8_t* data, size_t size, After after) {
    LoadRecord<T>(
        data, size, [](T&) {}, after);
}

}  // namespace fuzzdevice
