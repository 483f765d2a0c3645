// The render library with the post-effect library on a recording device of 1280 x 720, a frame target,
// the post-effect manager started, and shaders made from assembly that the effects find by name.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "compat/gfx/recording.h"
#include "engine/render/core/device/pcdevice.h"
#include "engine/render/core/library/genericlib.h"
#include "engine/render/core/library/gfxlog.h"
#include "engine/render/core/library/initparams.h"
#include "engine/render/core/resources/resourcemanager.h"
#include "engine/render/core/resources/resourcetypes.h"
#include "engine/render/core/shaders/specmanager.h"
#include "engine/render/core/textures/texture.h"
#include "engine/render/postfx/catalogue.h"
#include "engine/render/postfx/manager.h"
#include "engine/render/shaders/constants.h"
#include "support/test_support.h"
#include "tools/content/graphics/shader_cache_tool.h"

namespace postfxtest {

using compat::gfx::Call;
using compat::gfx::CallId;

inline oxGfxHashcode H(const char* name) {
    return oxGfxHashcode::FromString(name);
}

// A symbol of a shader's constant table: a sampler or a float4 constant.
inline ShaderSymbol Sampler(const char* name, uint32_t reg) {
    // The 3 marks a sampler: Define looks for this register set when it writes the declarations of
    // the pixel shader.
    return {name, 3, reg, 1, 4, 12};
}
// The count spans consecutive registers: a start of 16 and a count of 16 cover c16 to c31.
inline ShaderSymbol Constant(const char* name, uint32_t reg, uint32_t count = 1) {
    return {name, 2, reg, count, 1, 3};
}

// Shader pairs the effects find by name, whatever their option set.
inline std::map<uint64_t, oxGfxPostFxShaders>& Shaders() {
    // One map serves the whole test program, so Stop has to empty it; otherwise the next test
    // would find pairs whose shaders are already released.
    static std::map<uint64_t, oxGfxPostFxShaders> shaders;
    return shaders;
}
// Counts the calls of FindTestShaders since the last Start, which sets it back to zero.
inline uint32_t& Lookups() {
    static uint32_t lookups = 0;
    return lookups;
}
inline uint32_t FindTestShaders(oxGfxHashcode name, uint64_t, oxGfxPostFxShaders* out) {
    ++Lookups();
    // An unknown name still writes an empty pair to the output, so the caller does not keep an old
    // one. The result is 0 only when both halves are there.
    auto found = Shaders().find(name.value);
    *out = found == Shaders().end() ? oxGfxPostFxShaders{} : found->second;
    return out->vertex && out->pixel ? 0 : 1;
}

// Start runs in the constructor and Stop in the destructor, so a test body finds everything ready.
// Both change globals of the render library, so two of these fixtures cannot live side by side.
class PostFxTest : public testing::Test {
  protected:
    static constexpr uint32_t kWidth = 1280, kHeight = 720;

    PostFxTest() { Start(kWidth, kHeight); }
    ~PostFxTest() override { Stop(); }

    // The order matters: libraries are registered before PreInit, the device exists before the
    // resources and targets made on it, and the manager's Init comes last.
    void Start(uint32_t width, uint32_t height) {
        oxGfxRegisterShaderLibrary();
        oxGfxRegisterPostFxLibrary();
        EXPECT_EQ(oxGfxGenericLib::PreInit(), 0u);
        GetGfxConfig()->logFileName = logPath.c_str();
        EXPECT_EQ(g_GfxLog->Open(logPath.c_str()), 0u);
        compat::gfx::PresentParameters params;
        params.backBufferWidth = width;
        params.backBufferHeight = height;
        params.backBufferFormat = compat::gfx::Format::X8R8G8B8;
        params.enableAutoDepthStencil = true;
        params.autoDepthStencilFormat = compat::gfx::Format::D24S8;
        EXPECT_EQ(compat::gfx::CreateDevice("recording", &params, &raw), compat::gfx::kOk);
        wrapper.WrapDevice(raw);
        // The wrapper now keeps the device alive. The raw pointer is only borrowed and serves
        // until Stop releases the wrapped device.
        raw->Release();
        oxGfxSetResourceDevice(raw);
        oxGfxConstantManager::SetRenderContext(&wrapper);
        EXPECT_EQ(g_GfxRenderTargetManager->CreateMainTargets(width, height, false), 0u);
        // Replaces the library's own lookup, which Stop puts back.
        g_GfxPostFxShaderLookup = &FindTestShaders;
        Lookups() = 0;
        manager = g_GfxPostFxManager;
        EXPECT_NE(manager, nullptr);
        manager->Quad().device = &wrapper;
        // These three pairs are in the map before Init, so that a lookup made during start-up can
        // find them.
        Define("VEXO_PostFXComputeLuminanceInitial", {Constant("g_ScreenQuadUVOffset", 0)},
               {Sampler("ColorMap", 0), Constant("SamplingOffsets", 0, 8)});
        Define("VEXO_PostFXDownSampling", {Constant("g_ScreenQuadUVOffset", 0)},
               {Sampler("ColorMap", 0), Constant("SamplingOffsets", 0, 8)});
        Define("VEXO_PostFXLuminanceAdaptation", {},
               {Sampler("AdaptationSource", 0), Sampler("AdaptationTarget", 1),
                Constant("AdaptationElapsedTime", 0)});
        EXPECT_EQ(manager->Init(), 0u);
        context.device = &wrapper;
        // Drops the calls made by the set-up, so a test counts only its own.
        Log().Clear();
    }

    void Stop() {
        // Shaders go first, while the resource library still runs. The hooks are reset before
        // Term, and the two libraries are unregistered in the reverse of their registration order.
        for (oxGfxResource* shader : made_)
            ReleaseGfxResource(shader);
        made_.clear();
        Shaders().clear();
        g_GfxPostFxShaderLookup = &oxGfxPostFxLibraryShaderLookup;
        oxGfxSetResourceDevice(nullptr);
        oxGfxConstantManager::SetRenderContext(nullptr);
        oxGfxGenericLib::Term();
        wrapper.ReleaseWrappedDevice();
        oxGfxUnregisterPostFxLibrary();
        oxGfxUnregisterShaderLibrary();
    }

    // Makes the pair a shader name finds: its vertex and pixel shaders with the given tables.
    void Define(const char* name, const std::vector<ShaderSymbol>& vertex,
                const std::vector<ShaderSymbol>& pixel) {
        // The vertex shader passes the position through and the pixel shader writes a constant
        // colour. These tests check calls and registers, not pixels.
        std::string vs = "vs_3_0\ndcl_position v0\ndcl_position o0\nmov o0, v0\n";
        std::string ps = "ps_3_0\n";
        // Samplers in the table need a declaration in the assembly; float constants do not. The
        // colour sits in c200, far above the registers that the tests name.
        for (const ShaderSymbol& s : pixel)
            if (s.registerSet == 3) ps += "dcl_2d s" + std::to_string(s.registerIndex) + "\n";
        ps += "def c200, 1, 0, 0, 1\nmov oC0, c200\n";
        std::vector<uint32_t> vt, pt;
        std::string error;
        // A failed ASSERT leaves only this function, not the calling test; the name then stays
        // undefined and its lookup returns 1.
        ASSERT_TRUE(AssembleShader(vs, vertex, &vt, &error)) << error;
        ASSERT_TRUE(AssembleShader(ps, pixel, &pt, &error)) << error;
        oxGfxPostFxShaders pair;
        pair.vertex = MakeShader(oxGfxD3DVertexShader::kType, vt);
        pair.pixel = MakeShader(oxGfxD3DPixelShader::kType, pt);
        // The map holds plain pointers; made_ owns the shaders. Defining a name again replaces the
        // pair, and the old shaders live on until Stop.
        Shaders()[H(name).value] = pair;
    }

    oxGfxPostFxShader* Create(uint32_t type) {
        oxGfxPostFxShader* effect = manager->CreateEffect(type);
        EXPECT_NE(effect, nullptr);
        return effect;
    }
    void Link(oxGfxPostFxShader* consumer, const char* input, oxGfxPostFxShader* producer) {
        EXPECT_EQ(LinkEffectInput(consumer, H(input), producer, {2, 2, 0, 2, 2, 2}), 0u);
    }

    compat::gfx::CallLog& Log() { return compat::gfx::AsRecording(raw)->Log(); }
    // Only indexed draws are counted, so drawing by another call would not show up here.
    size_t Draws() { return Log().Count(CallId::DrawIndexedPrimitive); }
    // The calls keep their recorded order, which lets a test replay register uploads.
    std::vector<Call> Calls(CallId id) {
        std::vector<Call> calls;
        for (const Call& call : Log().Calls())
            if (call.id() == id) calls.push_back(call);
        return calls;
    }
    std::string RenderLog() const { return zorva::test::ReadFile(logPath); }

    // Declared before logPath, whose initial value is built from it; members are initialised in
    // declaration order.
    zorva::test::TempDir dir;
    std::string logPath = dir / "postfx.log";
    compat::gfx::IDevice* raw = nullptr;
    oxGfxPCDevice wrapper;
    oxGfxPostFxManager* manager = nullptr;
    oxGfxPostFxContext context;

  private:
    oxGfxResource* MakeShader(uint32_t type, const std::vector<uint32_t>& tokens) {
        // The serial runs on across all tests of the program, so no two shaders share a name.
        static uint32_t serial = 0;
        const std::string name = "postfx test shader " + std::to_string(++serial);
        oxGfxResource* shader =
            g_GfxResourceManager->CreateNamedResource(H(name.c_str()), kGfxNullHashcode, type);
        EXPECT_NE(shader, nullptr);
        if (!shader) return nullptr;
        // This reference belongs to made_ and is the one that Stop releases.
        shader->AddRef();
        made_.push_back(shader);
        if (type == oxGfxD3DVertexShader::kType)
            EXPECT_EQ(static_cast<oxGfxD3DVertexShader*>(shader)->CreateFromTokens(
                          tokens.data(), static_cast<uint32_t>(tokens.size())),
                      0u);
        else
            EXPECT_EQ(static_cast<oxGfxD3DPixelShader*>(shader)->CreateFromTokens(
                          tokens.data(), static_cast<uint32_t>(tokens.size())),
                      0u);
        return shader;
    }
    std::vector<oxGfxResource*> made_;
};

}  // namespace postfxtest
