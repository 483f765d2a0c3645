// A deferred-pipeline scene on the recording device, for the benchmarks: `records` opaque records of
// one triangle each over 16 materials, one directional light and `pointLights` point lights (each marked
// in the stencil buffer and lit by its quad), seen by one camera at 1280x720. The shaders are stand-ins
// compiled into a shader cache in a temporary folder.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "compat/gfx/recording.h"
#include "engine/render/core/device/pcdevice.h"
#include "engine/render/core/geometry/buffers.h"
#include "engine/render/core/geometry/material.h"
#include "engine/render/core/geometry/primitive.h"
#include "engine/render/core/library/genericlib.h"
#include "engine/render/core/library/gfxlog.h"
#include "engine/render/core/resources/resourcemanager.h"
#include "engine/render/core/shaders/shadermanager.h"
#include "engine/render/pipelines/deferred/deferred.h"
#include "engine/render/pipelines/meta/primitive.h"
#include "engine/render/pipelines/meta/viewcontext.h"
#include "engine/render/scene/camera.h"
#include "engine/render/scene/light.h"
#include "tools/content/graphics/shader_cache_tool.h"
#include "tools/content/json.h"

namespace bench {

// Inline, so that all sources including this header share one definition, as the inline
// BenchManifest that uses it requires. Each doubled backslash reaches the JSON text as an escape,
// and the line breaks appear only once the manifest is parsed.
inline const char* const kBenchQuadVs =
    "vs_3_0\\ndcl_position v0\\ndcl_texcoord0 v1\\ndcl_position o0\\ndcl_texcoord0 o1\\nmov o0, v0\\nmov o1, "
    "v1\\n";
inline const char* const kBenchPs = "ps_3_0\\ndef c0, 1, 1, 1, 1\\nmov oC0, c0\\n";

// Writes two lists that must agree: a name with shader entries of kind 0 and 1 has 3 as its kinds
// value, and LGShader, with kind 0 alone, has 1. A change to the kinds loop therefore needs a
// matching change to that value.
inline std::string BenchManifest() {
    const char* names[] = {"InvalidShader",           "VEXO_DeferredFinalize", "VEXO_DeferredLightNormalMap",
                           "VEXO_DeferredShadowOnly", "VEXO_Gouraud",          "VEXO_Half_Position_Map"};
    std::string shaders, kinds;
    for (const char* name : names) {
        for (int kind = 0; kind < 2; ++kind) {
            // The separator is added only when the list already has text, so the first entry gets
            // no comma before it.
            if (!shaders.empty()) shaders += ",";
            shaders += std::string("{\"name\": \"") + name + "\", \"kind\": " + std::to_string(kind) +
                       ", \"vs\": \"" + kBenchQuadVs + "\", \"ps\": \"" + kBenchPs + "\"}";
        }
        if (!kinds.empty()) kinds += ",";
        kinds += std::string("{\"name\": \"") + name + "\", \"kinds\": 3}";
    }
    shaders += std::string(", {\"name\": \"LGShader\", \"kind\": 0, \"vs\": \"") + kBenchQuadVs +
               "\", \"ps\": \"" + kBenchPs + "\"}";
    kinds += ", {\"name\": \"LGShader\", \"kinds\": 1}";
    return "{\"offline\": {\"shaders\": [" + shaders + "], \"kinds\": [" + kinds + "]}}";
}

struct DeferredScene {
    // With pointLights at 0 the directional light is the only one added. Everything is built here,
    // outside Frame, so a benchmark that constructs the scene ahead of its timed loop measures
    // frames alone.
    explicit DeferredScene(uint32_t records, uint32_t pointLights = 100) {
        // Unique per process, not per scene: scenes in one process have to live one after another,
        // since each destructor removes this folder.
        folder =
            std::filesystem::temp_directory_path() / ("zorva-bench-deferred-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        oxGfxGenericLib::PreInit();
        compat::gfx::PresentParameters params;
        params.backBufferWidth = 1280;
        params.backBufferHeight = 720;
        params.backBufferFormat = compat::gfx::Format::X8R8G8B8;
        params.enableAutoDepthStencil = true;
        params.autoDepthStencilFormat = compat::gfx::Format::D24S8;
        params.windowed = true;
        compat::gfx::CreateDevice("recording", &params, &raw);
        // Turned off before the first call through the wrapper, so frames are measured without the
        // device's log.
        compat::gfx::AsRecording(raw)->Log().SetEnabled(false);
        wrapper.WrapDevice(raw);
        // Has to come before the resource manager creates the vertex buffer below; the destructor
        // sets it back to null before the device is released.
        oxGfxSetResourceDevice(raw);
        g_GfxResourceManager->Init(oxGfxAlignedVector<oxGfxInitParams::PoolSize>());
        JsonValue json;
        std::string error;
        ParseJson(BenchManifest(), &json, &error);
        BuildShaderCache(json, "", (folder / "ShaderCache").string(), &error);
        g_GfxShaderManager->ReadShaderFromCache(folder.string().c_str(), 0);

        pipeline = new oxGfxGenericPipelineDeferred;
        pipeline->SetDevice(&wrapper);
        pipeline->Init();
        vertexBuffer = static_cast<oxGfxPCVertexBuffer*>(g_GfxResourceManager->CreateNamedResource(
            kGfxNullHashcode, kGfxNullHashcode, oxGfxPCVertexBuffer::kType));
        vertexBuffer->AddRef();
        vertexBuffer->Create(3 * 32, 8, 1);
        vertexBuffer->Blocks().push_back({0, 32, {}});
        for (uint32_t m = 0; m < 16; ++m) {
            oxGfxMaterial* material = oxGfxMaterialPool::Acquire();
            material->shaderName = oxGfxHashcode::FromString("VEXO_Gouraud");
            // Gives each of the 16 materials its own name (4096, 12015, 19934 and so on) under one
            // common shader name, so the records differ by material but not by shader.
            material->materialName = oxGfxHashcode{0x1000u + m * 7919u};
            materials.push_back(material);
        }
        for (uint32_t i = 0; i < records; ++i) {
            // Each element is allocated on its own, so the raw pointers handed to the records and
            // the pipeline stay valid while the vectors grow.
            subs.push_back(std::make_unique<oxGfxGenericPrimitive>());
            subs.back()->AttachVertexBuffer(vertexBuffer, 0);
            subs.back()->indexCount = 3;
            subs.back()->maxIndex = 2;
            subs.back()->sphereRadius = 1.0f;
            primitives.push_back(std::make_unique<oxGfxPipelinePrimitiveGeometry>());
            // Steps through the materials as 0, 13, 10, 7 and so on, so records in a row always
            // differ in material. With 1000 records, each material gets 62 or 63 of them.
            primitives.back()->material = materials[(i * 13) % materials.size()];
            primitives.back()->subGeometry = subs.back().get();
            pipeline->AddPrimitive(primitives.back().get());
        }
        pipeline->AddLight(&sun);
        for (uint32_t i = 0; i < pointLights; ++i) {
            lamps.push_back(std::make_unique<oxGfxPointLight>());
            pipeline->AddLight(lamps.back().get());
        }
        context.viewport.width = 1280;
        context.viewport.height = 720;
        context.camera = &camera;
    }
    // Runs the setup backwards where it matters: records leave the pipeline before it is deleted,
    // geometry is cleared before the shared buffer is released, and the device goes after the
    // library's Term.
    ~DeferredScene() {
        for (auto& p : primitives)
            pipeline->RemovePrimitive(p.get());
        delete pipeline;
        for (oxGfxMaterial* material : materials)
            oxGfxMaterialPool::Release(material);
        for (auto& sub : subs)
            sub->Clear();
        ReleaseGfxResource(vertexBuffer);
        oxGfxGenericLib::Term();
        oxGfxSetResourceDevice(nullptr);
        raw->Release();
        std::filesystem::remove_all(folder);
    }
    // Runs one whole frame: submit all records, prepare, render between BeginScene and EndScene,
    // then finish. A non-zero PreRender skips the rest, so such a call costs far less than a drawn
    // frame and should not be read as one.
    void Frame() {
        for (auto& p : primitives)
            pipeline->Submit(context, p.get());
        if (pipeline->PreRender(context) != 0) return;
        wrapper.BeginScene();
        pipeline->Render(context);
        wrapper.EndScene();
        pipeline->PostRender(context);
    }

    std::filesystem::path folder;
    compat::gfx::IDevice* raw = nullptr;
    oxGfxPCDevice wrapper;
    oxGfxGenericPipelineDeferred* pipeline = nullptr;
    oxGfxPCVertexBuffer* vertexBuffer = nullptr;
    // Acquired from oxGfxMaterialPool and given back to it in the destructor, hence plain pointers
    // that are never deleted here.
    std::vector<oxGfxMaterial*> materials;
    // Declared before the records that point at these, so the records are destroyed first.
    std::vector<std::unique_ptr<oxGfxGenericPrimitive>> subs;
    std::vector<std::unique_ptr<oxGfxPipelinePrimitiveGeometry>> primitives;
    oxGfxDirectionalLight sun;
    std::vector<std::unique_ptr<oxGfxPointLight>> lamps;
    // Holds the address of the camera member and is passed to each pipeline call in Frame, so
    // changes made to either between frames apply to the next one.
    oxGfxViewContext context;
    oxGfxCamera camera;
};

}  // namespace bench
