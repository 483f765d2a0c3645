// The post-effect chain the demo runs every frame (the frame -> bright parts -> large blur -> tone mapping
// with the adapted luminance -> the frame) drawn by one RenderEffects call on the recording device at
// 1280 x 720: its CPU cost per frame and the heap allocations a warm frame makes (none).
#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

#include "bench/draw_check.h"
#include "bench/malloc_count.h"
#include "compat/gfx/recording.h"
#include "engine/render/core/device/pcdevice.h"
#include "engine/render/core/library/genericlib.h"
#include "engine/render/core/resources/resourcemanager.h"
#include "engine/render/core/resources/resourcetypes.h"
#include "engine/render/core/shaders/specmanager.h"
#include "engine/render/core/textures/texture.h"
#include "engine/render/postfx/catalogue.h"
#include "engine/render/postfx/manager.h"
#include "engine/render/shaders/constants.h"
#include "tools/content/graphics/shader_cache_tool.h"

namespace {

// Times a small graph of linked post effects drawn through one RenderEffects call. BenchDefine
// assembles a minimal vertex and pixel shader for an effect name and stores the pair in
// g_BenchShaders, and BenchFindShaders, installed as the manager's look-up, serves the pairs by
// hashed name. The benchmark registers the libraries, makes the device and targets, defines the
// shaders, and only then initialises the manager and links the effects. A warm frame and a checked
// frame come before the timed ones. Teardown releases the shaders and puts the library's own
// look-up back before the device wrapper goes.
std::map<uint64_t, oxGfxPostFxShaders> g_BenchShaders;

// Returns 0 when both halves of the pair exist and 1 otherwise. The output is written either way:
// an unknown name, or one whose assembly failed, never leaves an old pair in it. The 64-bit
// argument is ignored, so a name gets the same pair whatever is passed there.
uint32_t BenchFindShaders(oxGfxHashcode name, uint64_t, oxGfxPostFxShaders* out) {
    auto found = g_BenchShaders.find(name.value);
    *out = found == g_BenchShaders.end() ? oxGfxPostFxShaders{} : found->second;
    return out->vertex && out->pixel ? 0 : 1;
}

// Returns null when the source does not assemble or the resource cannot be made, and
// BenchFindShaders later reports such a pair as not found. A shader that is returned carries one
// reference, which the benchmark gives back at its end.
oxGfxResource* BenchShader(uint32_t type, const std::string& source,
                           const std::vector<ShaderSymbol>& symbols) {
    // Numbers the resource names ("bench shader 1", "bench shader 2"), since BenchDefine builds
    // the same vertex source for each effect and the name's hash identifies the resource.
    static uint32_t serial = 0;
    std::vector<uint32_t> tokens;
    std::string error;
    if (!AssembleShader(source, symbols, &tokens, &error)) return nullptr;
    const std::string name = "bench shader " + std::to_string(++serial);
    oxGfxResource* shader = g_GfxResourceManager->CreateNamedResource(oxGfxHashcode::FromString(name.c_str()),
                                                                      kGfxNullHashcode, type);
    if (!shader) return nullptr;
    shader->AddRef();
    // Any type other than the vertex shader's is cast to a pixel shader, so callers must pass one
    // of these two types.
    if (type == oxGfxD3DVertexShader::kType)
        static_cast<oxGfxD3DVertexShader*>(shader)->CreateFromTokens(tokens.data(),
                                                                     static_cast<uint32_t>(tokens.size()));
    else
        static_cast<oxGfxD3DPixelShader*>(shader)->CreateFromTokens(tokens.data(),
                                                                    static_cast<uint32_t>(tokens.size()));
    return shader;
}

// The symbols serve twice: they give the pixel shader its named registers, and those in register
// set 3 also become sampler declarations in the source.
void BenchDefine(const char* name, std::vector<ShaderSymbol> pixel) {
    std::string ps = "ps_3_0\n";
    // The tone mapping's three samplers give dcl_2d s0, s1 and s2; its constant fToneParams is in
    // set 2 and is passed over.
    for (const ShaderSymbol& s : pixel)
        if (s.registerSet == 3) ps += "dcl_2d s" + std::to_string(s.registerIndex) + "\n";
    // The shader writes opaque red and samples nothing. Its constant sits at c200, clear of the
    // registers the symbols name, which reach c7 at most.
    ps += "def c200, 1, 0, 0, 1\nmov oC0, c200\n";
    oxGfxPostFxShaders pair;
    // The position passes through unchanged. The two symbols take c0 and then c1 to c2, so they do
    // not overlap.
    pair.vertex =
        BenchShader(oxGfxD3DVertexShader::kType, "vs_3_0\ndcl_position v0\ndcl_position o0\nmov o0, v0\n",
                    {{"g_ScreenQuadUVOffset", 2, 0, 1, 1, 3}, {"uv_offsets", 2, 1, 2, 1, 3}});
    pair.pixel = BenchShader(oxGfxD3DPixelShader::kType, ps, pixel);
    g_BenchShaders[oxGfxHashcode::FromString(name).value] = pair;
}

// The 3 here is the register set BenchDefine tests for; the two must stay equal or the samplers go
// undeclared.
ShaderSymbol BenchSampler(const char* name, uint32_t reg) {
    return {name, 3, reg, 1, 4, 12};
}
// The count is in registers starting at reg: SamplingOffsets with 0 and 8 covers c0 to c7.
ShaderSymbol BenchConstant(const char* name, uint32_t reg, uint32_t count = 1) {
    return {name, 2, reg, count, 1, 3};
}

void BM_DemoChainRenderEffects(benchmark::State& state) {
    oxGfxRegisterShaderLibrary();
    oxGfxRegisterPostFxLibrary();
    oxGfxGenericLib::PreInit();
    compat::gfx::PresentParameters params;
    params.backBufferWidth = 1280;
    params.backBufferHeight = 720;
    params.backBufferFormat = compat::gfx::Format::X8R8G8B8;
    compat::gfx::IDevice* raw = nullptr;
    compat::gfx::CreateDevice("recording", &params, &raw);
    // Switched off before anything is drawn, so that writing the log is not part of the measured
    // frame.
    compat::gfx::AsRecording(raw)->Log().SetEnabled(false);
    {
        // The block ends the wrapper's life before the libraries are unregistered below it.
        oxGfxPCDevice device;
        device.WrapDevice(raw);
        // Drops the reference CreateDevice gave; from here raw is used only while the wrapper
        // exists.
        raw->Release();
        oxGfxSetResourceDevice(raw);
        g_GfxRenderTargetManager->CreateMainTargets(1280, 720, false);
        g_GfxPostFxShaderLookup = &BenchFindShaders;
        BenchDefine("VEXO_PostFXLuminanceFilter",
                    {BenchSampler("ColorMap", 0), BenchConstant("threshold_minmax", 0)});
        BenchDefine("VEXO_PostFXLargeBlur", {BenchSampler("ColorMap", 0)});
        BenchDefine("VEXO_PostFXToneMapping_HDR",
                    {BenchSampler("ColorMap", 0), BenchSampler("LuminanceMap", 1),
                     BenchSampler("BloomMap", 2), BenchConstant("fToneParams", 0)});
        BenchDefine("VEXO_PostFXBackBufferHdr", {BenchSampler("ColorMap", 0)});
        BenchDefine("VEXO_PostFXComputeLuminanceInitial",
                    {BenchSampler("ColorMap", 0), BenchConstant("SamplingOffsets", 0, 8)});
        BenchDefine("VEXO_PostFXDownSampling",
                    {BenchSampler("ColorMap", 0), BenchConstant("SamplingOffsets", 0, 8)});
        BenchDefine("VEXO_PostFXLuminanceAdaptation",
                    {BenchSampler("AdaptationSource", 0), BenchSampler("AdaptationTarget", 1),
                     BenchConstant("AdaptationElapsedTime", 0)});
        oxGfxPostFxManager& manager = *g_GfxPostFxManager;
        manager.Quad().device = &device;
        manager.Init();

        namespace code = oxGfxPostFxTypeCode;
        // The start of the graph: an effect whose texture is the manager's own frame target.
        oxGfxPostFxShader* source = manager.CreateEffect(code::kSourceTexture);
        source->GetParam(kGfxPostFxConstant, 0)->value.texture = manager.FrameTarget()->Texture();
        oxGfxPostFxShader* bright = manager.CreateEffect(code::kLuminanceFilter);
        bright->SetOutputSpec(0, 1, 0);
        oxGfxPostFxShader* blur = manager.CreateEffect(code::kLargeBlur);
        blur->SetOutputSpec(0, 1, 0);
        blur->FindParam("PassNumber")->Word() = 1;
        blur->FindParam("KernelSize")->Word() = 5;
        blur->FindParam("SampleSpread")->Float() = 1.0f;
        // No input is linked to this effect here; its result goes to the tone mapping's
        // LuminanceMap.
        oxGfxPostFxShader* luminance = manager.CreateEffect(code::kSourceLuminance);
        oxGfxPostFxShader* tone = manager.CreateEffect(code::kToneMapping);
        tone->SetOutputSpec(0, 0, 0);
        tone->FindParam("MergeBloom")->Word() = 1;
        oxGfxPostFxShader* output = manager.CreateEffect(code::kOutputFrameBuffer);
        const uint32_t linear[6] = {2, 2, 0, 2, 2, 2};
        // Each link names the reading effect, its input and the effect that feeds it. The input
        // names are the sampler names given to BenchDefine. The source feeds both the bright
        // filter and the tone mapping, so the graph splits there and joins again at the tone
        // mapping.
        LinkEffectInput(bright, oxGfxHashcode::FromString("ColorMap"), source, linear);
        LinkEffectInput(blur, oxGfxHashcode::FromString("ColorMap"), bright, linear);
        LinkEffectInput(tone, oxGfxHashcode::FromString("ColorMap"), source, linear);
        LinkEffectInput(tone, oxGfxHashcode::FromString("LuminanceMap"), luminance, linear);
        LinkEffectInput(tone, oxGfxHashcode::FromString("BloomMap"), blur, linear);
        LinkEffectInput(output, oxGfxHashcode::FromString("ColorMap"), tone, linear);

        oxGfxPostFxContext context;
        context.device = &device;
        // Only the last effect is listed; the others are reached through its links.
        oxGfxPostFxShader* list[] = {output};
        // Adds up over the warm, checked and timed frames alike, so a zero at the end means that
        // no frame failed.
        uint32_t failures = 0;
        // The chain draws as the render thread does: inside the device's scene.
        auto frame = [&] {
            raw->BeginScene();
            manager.BeginFrame();
            failures += manager.RenderEffects(context, list, 1);
            raw->EndScene();
        };
        bench::DrawCheck check(raw);
        frame();  // warm: targets, option sets and shader look-ups made
        // Done before the first allocation count is read, so whatever the check itself allocates
        // is left out of the result.
        bool draws = check.FrameDraws(state, frame);
        if (draws && failures != 0) {
            state.SkipWithError("RenderEffects failed");
            draws = false;
        }
        const uint64_t before = bench::MallocCount();
        for (auto _ : state) {
            if (!draws) break;
            frame();
        }
        // Read straight after the loop, before the counters below are set, because adding a
        // counter can itself allocate.
        const uint64_t allocations = bench::MallocCount() - before;
        // A fraction shows allocations that do not happen every frame: 5 over 1000 frames gives
        // 0.005.
        state.counters["allocations/frame"] = double(allocations) / double(state.iterations());
        state.counters["failures"] = double(failures);
        state.SetItemsProcessed(state.iterations());
        // Gives back the references taken in BenchShader. The map is cleared afterwards, so that
        // no released shader can be found and another run of this function starts empty.
        for (auto& [name, pair] : g_BenchShaders) {
            ReleaseGfxResource(pair.vertex);
            ReleaseGfxResource(pair.pixel);
        }
        g_BenchShaders.clear();
        g_GfxPostFxShaderLookup = &oxGfxPostFxLibraryShaderLookup;
        // Cleared while the wrapper still exists, so the resources are not left with a pointer to
        // a device that has gone.
        oxGfxSetResourceDevice(nullptr);
        oxGfxGenericLib::Term();
    }
    // Unregistered in the reverse of the order of registration.
    oxGfxUnregisterPostFxLibrary();
    oxGfxUnregisterShaderLibrary();
}
BENCHMARK(BM_DemoChainRenderEffects);

}  // namespace

BENCHMARK_MAIN();
