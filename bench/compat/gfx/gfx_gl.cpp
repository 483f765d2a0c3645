// The OpenGL backend on Mesa's software rasteriser (llvmpipe), headless.
//
// BM_LitFrame: frames per second of a 1280x720 frame of textured, lit draws of the kind the pipelines
// issue: a mesh from vertex and index buffers, its world-view-projection and world matrices and a light in
// shader constants, a texture, depth testing (the argument is the number of meshes). The game's own demo
// scene is measured by bench/tools/snapshot/demo_frame_gl.cpp.
//
// BM_DrawCall: the CPU time one draw call (a constant update and an indexed draw of one triangle) costs
// the calling thread, on the gl backend and on the recording backend, which keeps the same state and
// checks and draws nothing: the difference is what drawing below the device interface costs.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "compat/gfx/gfx.h"
#include "compat/gfx/gl/gl.h"
#include "compat/gfx/recording.h"
#include "tools/content/graphics/shader_cache_tool.h"

namespace {

using namespace compat::gfx;

constexpr char kLitVs[] =
    "vs_3_0\n"
    "dcl_position v0\n"
    "dcl_normal v1\n"
    "dcl_texcoord0 v2\n"
    "dcl_position o0\n"
    "dcl_texcoord0 o1\n"
    "dcl_texcoord1 o2\n"
    "dp4 o0.x, v0, c0\n"
    "dp4 o0.y, v0, c1\n"
    "dp4 o0.z, v0, c2\n"
    "dp4 o0.w, v0, c3\n"
    "dp3 o2.x, v1, c4\n"
    "dp3 o2.y, v1, c5\n"
    "dp3 o2.z, v1, c6\n"
    "mov o1, v2\n";

// The texture times the ambient light plus a directional light (c0 its direction, c1 its colour, c2 the
// ambient colour).
constexpr char kLitPs[] =
    "ps_3_0\n"
    "dcl_texcoord0 v0\n"
    "dcl_texcoord1 v1\n"
    "dcl_2d s0\n"
    "texld r0, v0, s0\n"
    "nrm r1.xyz, v1\n"
    "dp3_sat r2.x, r1, c0\n"
    "mad r2, c1, r2.x, c2\n"
    "mul oC0, r0, r2\n";

struct Vertex {
    float position[3];
    float normal[3];
    float uv[2];
};

// Row-major 4x4 matrices; a vertex is a column (the shader's dp4 takes the rows).
struct Mat {
    float m[4][4];
};

Mat Multiply(const Mat& a, const Mat& b) {
    Mat r{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            for (int k = 0; k < 4; ++k)
                r.m[i][j] += a.m[i][k] * b.m[k][j];
    return r;
}

Mat World(float x, float y, float z, float angle) {
    const float c = std::cos(angle), s = std::sin(angle);
    return Mat{{{c, 0, s, x}, {0, 1, 0, y}, {-s, 0, c, z}, {0, 0, 0, 1}}};
}

// A perspective projection looking down +z, depth 0..1 from 1 to 100.
Mat Projection(float aspect) {
    const float f = 1.0f / std::tan(0.5f);
    const float n = 1.0f, far = 100.0f;
    return Mat{
        {{f / aspect, 0, 0, 0}, {0, f, 0, 0}, {0, 0, far / (far - n), -n * far / (far - n)}, {0, 0, 1, 0}}};
}

class Scene {
  public:
    // `slices` and `stacks` shape the sphere every draw draws (16 x 12: 221 vertices, 384 triangles).
    bool Create(const char* backend, uint32_t width, uint32_t height, uint32_t slices, uint32_t stacks,
                std::string* error) {
        RegisterGlBackend();
        PresentParameters params;
        params.backBufferWidth = width;
        params.backBufferHeight = height;
        params.backBufferFormat = Format::X8R8G8B8;
        params.windowed = true;
        params.enableAutoDepthStencil = true;
        params.autoDepthStencilFormat = Format::D24S8;
        params.presentationInterval = kPresentIntervalImmediate;
        if (Failed(CreateDevice(backend, &params, &device)) || device == nullptr) {
            *error = std::string("no ") + backend + " device here";
            return false;
        }
        if (RecordingDevice* recording = AsRecording(device)) recording->Log().SetEnabled(false);
        width_ = width;
        height_ = height;
        std::vector<uint32_t> tokens;
        if (!AssembleShader(kLitVs, &tokens, error)) return false;
        device->CreateVertexShader(tokens.data(), static_cast<uint32_t>(tokens.size()), &vs);
        if (!AssembleShader(kLitPs, &tokens, error)) return false;
        device->CreatePixelShader(tokens.data(), static_cast<uint32_t>(tokens.size()), &ps);
        const VertexElement elements[] = {
            {0, 0, DeclType::Float3, DeclMethod::Default, DeclUsage::Position, 0},
            {0, 12, DeclType::Float3, DeclMethod::Default, DeclUsage::Normal, 0},
            {0, 24, DeclType::Float2, DeclMethod::Default, DeclUsage::TexCoord, 0},
            kDeclEnd};
        device->CreateVertexDeclaration(elements, &declaration);
        MakeSphere(slices, stacks);
        MakeTexture(256);
        device->SetVertexShader(vs);
        device->SetPixelShader(ps);
        device->SetVertexDeclaration(declaration);
        device->SetStreamSource(0, vertices, 0, sizeof(Vertex));
        device->SetIndices(indices);
        device->SetTexture(0, texture);
        device->SetSamplerState(0, SamplerState::MinFilter, kTexFilterLinear);
        device->SetSamplerState(0, SamplerState::MagFilter, kTexFilterLinear);
        device->SetRenderState(RenderState::ZEnable, kZbTrue);
        device->SetRenderState(RenderState::CullMode, kCullNone);
        const float light[3][4] = {{0.5f, 0.7f, -0.5f, 0}, {0.9f, 0.85f, 0.7f, 1}, {0.15f, 0.15f, 0.2f, 1}};
        device->SetPixelShaderConstantF(0, &light[0][0], 3);
        return device->BeginScene() == kOk;
    }

    ~Scene() {
        if (device == nullptr) return;
        device->EndScene();
        for (IObject* o : std::initializer_list<IObject*>{vs, ps, declaration, vertices, indices, texture})
            if (o != nullptr) o->Release();
        device->Release();
    }

    // One mesh: its matrices in c0-c6, then the draw.
    bool DrawMesh(float x, float y, float z, float angle) {
        const Mat world = World(x, y, z, angle);
        const Mat wvp = Multiply(Projection(static_cast<float>(width_) / static_cast<float>(height_)), world);
        float constants[7][4];
        std::memcpy(constants, wvp.m, sizeof wvp.m);
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 4; ++c)
                constants[4 + r][c] = c < 3 ? world.m[r][c] : 0.0f;
        device->SetVertexShaderConstantF(0, &constants[0][0], 7);
        return device->DrawIndexedPrimitive(PrimitiveType::TriangleList, 0, 0, vertexCount_, 0,
                                            triangleCount_) == kOk;
    }

    void Clear() { device->Clear(0, nullptr, kClearTarget | kClearZBuffer, 0xFF203040, 1.0f, 0); }

    bool Present() {
        device->EndScene();
        const bool ok = device->Present(nullptr, nullptr, nullptr, nullptr) == kOk;
        device->BeginScene();
        return ok;
    }

    uint32_t Triangles() const { return triangleCount_; }

    IDevice* device = nullptr;

  private:
    void MakeSphere(uint32_t slices, uint32_t stacks) {
        std::vector<Vertex> v;
        for (uint32_t j = 0; j <= stacks; ++j)
            for (uint32_t i = 0; i <= slices; ++i) {
                const float theta = 3.14159265f * static_cast<float>(j) / static_cast<float>(stacks);
                const float phi = 6.2831853f * static_cast<float>(i) / static_cast<float>(slices);
                const float n[3] = {std::sin(theta) * std::cos(phi), std::cos(theta),
                                    std::sin(theta) * std::sin(phi)};
                v.push_back({{n[0] * 0.4f, n[1] * 0.4f, n[2] * 0.4f},
                             {n[0], n[1], n[2]},
                             {static_cast<float>(i) / static_cast<float>(slices),
                              static_cast<float>(j) / static_cast<float>(stacks)}});
            }
        std::vector<uint16_t> idx;
        for (uint32_t j = 0; j < stacks; ++j)
            for (uint32_t i = 0; i < slices; ++i) {
                const auto a = static_cast<uint16_t>(j * (slices + 1) + i);
                const auto b = static_cast<uint16_t>(a + slices + 1);
                idx.insert(idx.end(), {a, b, static_cast<uint16_t>(a + 1), static_cast<uint16_t>(a + 1), b,
                                       static_cast<uint16_t>(b + 1)});
            }
        vertexCount_ = static_cast<uint32_t>(v.size());
        triangleCount_ = static_cast<uint32_t>(idx.size() / 3);
        const auto vbytes = static_cast<uint32_t>(v.size() * sizeof(Vertex));
        const auto ibytes = static_cast<uint32_t>(idx.size() * 2);
        device->CreateVertexBuffer(vbytes, kUsageWriteOnly, 0, Pool::Managed, &vertices, nullptr);
        device->CreateIndexBuffer(ibytes, kUsageWriteOnly, Format::Index16, Pool::Managed, &indices, nullptr);
        void* p = nullptr;
        if (vertices->Lock(0, vbytes, &p, 0) == kOk) {
            std::memcpy(p, v.data(), vbytes);
            vertices->Unlock();
        }
        if (indices->Lock(0, ibytes, &p, 0) == kOk) {
            std::memcpy(p, idx.data(), ibytes);
            indices->Unlock();
        }
    }

    void MakeTexture(uint32_t size) {
        device->CreateTexture(size, size, 1, 0, Format::A8R8G8B8, Pool::Managed, &texture, nullptr);
        LockedRect locked;
        if (texture->LockRect(0, &locked, nullptr, 0) != kOk) return;
        for (uint32_t y = 0; y < size; ++y)
            for (uint32_t x = 0; x < size; ++x) {
                const uint32_t texel = ((x / 32 + y / 32) % 2) != 0 ? 0xFFE0C080 : 0xFF406080;
                std::memcpy(static_cast<uint8_t*>(locked.bits) + y * locked.pitch + x * 4, &texel, 4);
            }
        texture->UnlockRect(0);
    }

    uint32_t width_ = 0, height_ = 0;
    uint32_t vertexCount_ = 0, triangleCount_ = 0;
    IVertexShader* vs = nullptr;
    IPixelShader* ps = nullptr;
    IVertexDeclaration* declaration = nullptr;
    IVertexBuffer* vertices = nullptr;
    IIndexBuffer* indices = nullptr;
    ITexture* texture = nullptr;
};

void BM_LitFrame(benchmark::State& state) {
    Scene scene;
    std::string error;
    if (!scene.Create("gl", 1280, 720, 16, 12, &error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    state.SetLabel(GlRendererOf(scene.device));
    const auto meshes = static_cast<int>(state.range(0));
    float spin = 0.0f;
    // A grid of meshes filling the view, 20 across and 10 down, each further layer 2 units away.
    auto frame = [&] {
        scene.Clear();
        for (int i = 0; i < meshes; ++i) {
            const float x = static_cast<float>(i % 20) * 0.9f - 8.55f;
            const float y = static_cast<float>((i / 20) % 10) * 0.9f - 4.05f;
            const float z = 6.0f + static_cast<float>(i / 200) * 2.0f;
            if (!scene.DrawMesh(x, y, z, spin + static_cast<float>(i))) return false;
        }
        spin += 0.01f;
        return scene.Present();
    };
    // The first frame compiles the shaders and their rasteriser variants: it is not counted.
    if (!frame()) {
        state.SkipWithError("a draw or the present failed");
        return;
    }
    for (auto _ : state) {
        if (!frame()) {
            state.SkipWithError("a draw or the present failed");
            return;
        }
    }
    state.counters["fps"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["triangles"] = static_cast<double>(meshes) * scene.Triangles();
}
BENCHMARK(BM_LitFrame)->Arg(200)->Unit(benchmark::kMillisecond)->UseRealTime();

// Batches of 1000 draws of a small mesh (12 vertices, 12 triangles) into a 64x64 frame, presented after
// each batch so that OpenGL's queue does not grow; the time per draw is the calling thread's processor
// time, which includes the driver's vertex work (llvmpipe shades vertices on the drawing thread).
void DrawCalls(benchmark::State& state, const char* backend) {
    Scene scene;
    std::string error;
    if (!scene.Create(backend, 64, 64, 3, 2, &error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    constexpr int kBatch = 1000;
    auto batch = [&] {
        for (int i = 0; i < kBatch; ++i)
            scene.DrawMesh(0.0f, 0.0f, 6.0f, static_cast<float>(i) * 0.001f);
        scene.Present();
    };
    batch();  // compiles the shaders and their variants
    for (auto _ : state)
        batch();
    state.counters["ns_per_draw"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kBatch * 1e-9,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_DrawCallGl(benchmark::State& state) {
    DrawCalls(state, "gl");
}
BENCHMARK(BM_DrawCallGl)->Unit(benchmark::kMicrosecond);

void BM_DrawCallRecording(benchmark::State& state) {
    DrawCalls(state, "recording");
}
BENCHMARK(BM_DrawCallRecording)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
