// The tracing device over the recording backend: its lines, the objects it hands out, and that the wrapped
// device receives its own objects.
#include "compat/gfx/trace.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <bit>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "compat/gfx/recording.h"
#include "tests/compat/gfx/gfx_fixture.h"

namespace {

using namespace compat::gfx;

// A tracing device over a recording one, its lines kept in memory.
struct TrcDevice {
    explicit TrcDevice(uint32_t pitchPadding = 0) {
        ISystem* inner = nullptr;
        EXPECT_EQ(CreateSystem("recording", &inner), kOk);
        EXPECT_EQ(CreateTracingSystem(inner, "", &system), kOk);
        PresentParameters params = gfxtest::Windowed(64, 32);
        EXPECT_EQ(system->CreateDevice(0, DeviceType::Hal, nullptr, kCreateHardwareVertexProcessing, &params,
                                       &device),
                  kOk);
        recording = AsRecording(TracedDevice(device));
        EXPECT_NE(recording, nullptr);
        if (recording != nullptr) recording->SetPitchPadding(pitchPadding);
    }
    ~TrcDevice() {
        if (device != nullptr) {
            EXPECT_EQ(device->Release(), 0u) << "a test left device objects alive";
        }
        if (system != nullptr) {
            EXPECT_EQ(system->Release(), 0u);
        }
    }
    // The lines after the device's creation.
    std::vector<std::string> Lines() const {
        std::vector<std::string> lines = TraceLines(device);
        if (!lines.empty()) lines.erase(lines.begin());
        return lines;
    }

    ISystem* system = nullptr;
    IDevice* device = nullptr;
    RecordingDevice* recording = nullptr;
};

// Writes a 4 × 2 A8R8G8B8 texture through a lock, row by row as the pitch says.
void TrcFillTexture(ITexture* texture, uint32_t seed) {
    LockedRect locked{};
    ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), kOk);
    for (uint32_t y = 0; y < 2; ++y)
        for (uint32_t x = 0; x < 4; ++x) {
            const uint32_t texel = seed + y * 4 + x;
            std::memcpy(static_cast<uint8_t*>(locked.bits) + y * locked.pitch + x * 4, &texel, 4);
        }
    ASSERT_EQ(texture->UnlockRect(0), kOk);
}

TEST(GfxTrace, CallsAreWrittenWithObjectsNumberedInCreationOrder) {
    TrcDevice t;
    ASSERT_NE(t.device, nullptr);
    const std::vector<std::string> first = TraceLines(t.device);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].rfind("CreateDevice(0, 1, null, 64, ", 0), 0u) << first[0];
    EXPECT_NE(first[0].find(") = ok"), std::string::npos) << first[0];

    ITexture* texture = nullptr;
    IVertexBuffer* buffer = nullptr;
    ASSERT_EQ(t.device->CreateTexture(4, 2, 1, 0, Format::A8R8G8B8, Pool::Managed, &texture, nullptr), kOk);
    ASSERT_EQ(t.device->CreateVertexBuffer(48, 0, 0, Pool::Managed, &buffer, nullptr), kOk);
    TrcFillTexture(texture, 0x10);
    EXPECT_EQ(t.device->SetTexture(3, texture), kOk);
    EXPECT_EQ(t.device->SetRenderState(RenderState::ZEnable, 0), kOk);
    EXPECT_EQ(t.device->SetStreamSource(0, buffer, 0, 16), kOk);
    const float fog = 0.25f;
    EXPECT_EQ(t.device->SetRenderState(RenderState::FogStart, std::bit_cast<uint32_t>(fog)), kOk);
    const float constants[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(t.device->SetPixelShaderConstantF(2, constants, 2), kOk);
    EXPECT_EQ(t.device->DrawPrimitive(PrimitiveType::TriangleList, 0, 1), kErrInvalidCall);  // no scene
    EXPECT_EQ(t.device->SetTexture(3, nullptr), kOk);
    EXPECT_EQ(t.device->SetStreamSource(0, nullptr, 0, 0), kOk);
    texture->Release();
    buffer->Release();

    const std::vector<std::string> lines = t.Lines();
    ASSERT_EQ(lines.size(), 12u);
    const char* expected[] = {
        "CreateTexture(4, 2, 1, 0, 21, 1, null) -> #1 = ok",
        "CreateVertexBuffer(48, 0, 0, 1, null) -> #2 = ok",
        "#1.LockRect(0, null, 0) = ok",
        nullptr,  // the unlock, with the hash of the bytes written (checked below)
        "SetTexture(3, #1) = ok",
        "SetRenderState(7, 0) = ok",
        "SetStreamSource(0, #2, 0, 16) = ok",
        "SetRenderState(36, 1048576000) = ok",
        nullptr,  // the constants, with their hash
        "DrawPrimitive(4, 0, 1) = 0x8876086c",
        "SetTexture(3, null) = ok",
        "SetStreamSource(0, null, 0, 0) = ok",
    };
    for (size_t i = 0; i < lines.size(); ++i)
        if (expected[i] != nullptr) {
            EXPECT_EQ(lines[i], expected[i]) << "line " << i;
        }
    EXPECT_EQ(lines[3].rfind("#1.UnlockRect(0, data=32:", 0), 0u) << lines[3];
    EXPECT_EQ(lines[8].rfind("SetPixelShaderConstantF(2, 32:", 0), 0u) << lines[8];
    EXPECT_EQ(lines[8].substr(lines[8].size() - 9), ", 2) = ok") << lines[8];

    // The wrapped device was given its own objects: the texture it holds bound is the one it made.
    const std::vector<Call>& calls = t.recording->Log().Calls();
    size_t setTextures = 0;
    for (const Call& call : calls)
        if (call.id() == CallId::SetTexture && call.ArgAt(1).kind == ArgKind::Object) {
            EXPECT_NE(call.ObjectAt(1), static_cast<const void*>(texture));
            ++setTextures;
        }
    EXPECT_EQ(setTextures, 1u);
}

// The hash covers what the caller wrote, not how the backend lays rows out, nor reads.
TEST(GfxTrace, UnlockHashesTheWrittenBytesWhateverThePitch) {
    struct Case {
        uint32_t padding;
        uint32_t seed;
    };
    std::vector<std::string> unlocks;
    for (const Case& c : {Case{0, 0x10}, Case{16, 0x10}, Case{0, 0x11}}) {
        TrcDevice t(c.padding);
        ITexture* texture = nullptr;
        ASSERT_EQ(t.device->CreateTexture(4, 2, 1, 0, Format::A8R8G8B8, Pool::Managed, &texture, nullptr),
                  kOk);
        TrcFillTexture(texture, c.seed);
        LockedRect locked{};
        ASSERT_EQ(texture->LockRect(0, &locked, nullptr, kLockReadOnly), kOk);
        ASSERT_EQ(texture->UnlockRect(0), kOk);
        texture->Release();
        const std::vector<std::string> lines = t.Lines();
        ASSERT_EQ(lines.size(), 5u);
        unlocks.push_back(lines[2]);
        EXPECT_EQ(lines[4], "#1.UnlockRect(0) = ok") << "a read-only lock tells no data";
    }
    EXPECT_EQ(unlocks[0], unlocks[1]) << "row padding changed the hash";
    EXPECT_NE(unlocks[0], unlocks[2]) << "other texels, same hash";
}

// One wrapped object is one wrapper while held; the device and system handed back are the tracing ones;
// counts are the wrapper's own, so the wrapped objects go when the caller lets them go. An object handed out
// without a creation keeps its number when handed out again (fetching the back buffer each frame does not
// move the numbers of later creations), until the resource it came from goes or the device is reset.
TEST(GfxTrace, ObjectsKeepTheirWrapperWhileHeldAndTheirNumberWhileTheyLive) {
    TrcDevice t;
    ISurface* a = nullptr;
    ISurface* b = nullptr;
    ASSERT_EQ(t.device->GetBackBuffer(0, 0, BackBufferType::Mono, &a), kOk);
    ASSERT_EQ(t.device->GetRenderTarget(0, &b), kOk);
    EXPECT_EQ(a, b);
    EXPECT_EQ(b->Release(), 1u);
    IDevice* owner = nullptr;
    ASSERT_EQ(a->GetDevice(&owner), kOk);
    EXPECT_EQ(owner, t.device);
    owner->Release();
    ISystem* system = nullptr;
    ASSERT_EQ(t.device->GetSystem(&system), kOk);
    EXPECT_EQ(system, t.system);
    system->Release();
    EXPECT_EQ(a->Release(), 0u);
    ASSERT_EQ(t.device->GetRenderTarget(0, &b), kOk);
    b->Release();

    // A texture's surface keeps the texture: after the texture's release it is still the texture bound.
    ITexture* texture = nullptr;
    ASSERT_EQ(t.device->CreateTexture(8, 8, 1, kUsageRenderTarget, Format::A8R8G8B8, Pool::Default, &texture,
                                      nullptr),
              kOk);
    ISurface* level = nullptr;
    ASSERT_EQ(texture->GetSurfaceLevel(0, &level), kOk);
    level->Release();
    ASSERT_EQ(texture->GetSurfaceLevel(0, &level), kOk);
    EXPECT_EQ(texture->Release(), 0u);
    EXPECT_EQ(t.device->SetRenderTarget(0, level), kOk);
    ISurface* bound = nullptr;
    ASSERT_EQ(t.device->GetRenderTarget(0, &bound), kOk);
    EXPECT_EQ(bound, level);
    bound->Release();
    EXPECT_EQ(t.device->Clear(0, nullptr, kClearTarget, 0xFF336699, 1.0f, 0), kOk);
    ISurface* back = nullptr;
    ASSERT_EQ(t.device->GetBackBuffer(0, 0, BackBufferType::Mono, &back), kOk);
    EXPECT_EQ(t.device->SetRenderTarget(0, back), kOk);
    back->Release();
    level->Release();

    // A reset makes the back buffer anew: a new number.
    PresentParameters params = gfxtest::Windowed(64, 32);
    EXPECT_EQ(t.device->Reset(&params), kOk);
    ASSERT_EQ(t.device->GetBackBuffer(0, 0, BackBufferType::Mono, &back), kOk);
    back->Release();

    const std::vector<std::string> lines = t.Lines();
    const std::vector<std::string> expected = {
        "GetBackBuffer(0, 0, 0) -> #1 = ok",
        "GetRenderTarget(0) -> #1 = ok",
        "GetRenderTarget(0) -> #1 = ok",
        "CreateTexture(8, 8, 1, 1, 21, 0, null) -> #2 = ok",
        "#2.GetSurfaceLevel(0) -> #3 = ok",
        "#2.GetSurfaceLevel(0) -> #3 = ok",
        "SetRenderTarget(0, #3) = ok",
        "GetRenderTarget(0) -> #3 = ok",
        "Clear(0, null, 1, 4281558681, 1, 0) = ok",
        "GetBackBuffer(0, 0, 0) -> #1 = ok",
        "SetRenderTarget(0, #1) = ok",
        lines.size() > 11 ? lines[11] : "",  // the reset, with its parameters
        "GetBackBuffer(0, 0, 0) -> #4 = ok",
    };
    EXPECT_EQ(lines, expected);
    ASSERT_GT(lines.size(), 11u);
    EXPECT_EQ(lines[11].rfind("Reset(", 0), 0u) << lines[11];
    EXPECT_EQ(lines[11].substr(lines[11].size() - 5), " = ok") << lines[11];
}

// "trace:NAME" names the tracing form of a backend; its lines go to the file ZORVA_GFX_TRACE names.
TEST(GfxTrace, TracePrefixWritesTheFileTheEnvironmentNames) {
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("gfx_trace_" + std::to_string(::getpid()) + ".txt");
    ::setenv("ZORVA_GFX_TRACE", path.c_str(), 1);
    PresentParameters params = gfxtest::Windowed(64, 32);
    IDevice* device = nullptr;
    ASSERT_EQ(CreateDevice("trace:recording", &params, &device), kOk);
    ::unsetenv("ZORVA_GFX_TRACE");
    EXPECT_EQ(device->BeginScene(), kOk);
    EXPECT_EQ(device->EndScene(), kOk);
    EXPECT_TRUE(TraceLines(device).empty()) << "lines written to a file are not also kept";
    EXPECT_EQ(device->Release(), 0u);

    std::ifstream file(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);)
        lines.push_back(line);
    std::filesystem::remove(path);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].rfind("CreateDevice(", 0), 0u);
    EXPECT_EQ(lines[1], "BeginScene() = ok");
    EXPECT_EQ(lines[2], "EndScene() = ok");

    ISystem* system = nullptr;
    EXPECT_EQ(CreateSystem("trace:nothing", &system), kErrNotAvailable);
    EXPECT_EQ(system, nullptr);
}

}  // namespace
