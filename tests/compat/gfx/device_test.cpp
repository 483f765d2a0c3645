// Reference counts, device loss and reset, memory budget, and the rules the recording device
// enforces on scenes, draws and state.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "tests/compat/gfx/gfx_fixture.h"

namespace {

using namespace compat::gfx;
using gfxtest::RecordingDeviceTest;

using GfxReferences = RecordingDeviceTest;

// The device's count without changing it.
uint32_t CountOf(IObject* object) {
    // Release returns the count that remains, so the pair yields the count as it stood. The caller
    // must hold a reference, or this Release would be the last one.
    object->AddRef();
    return object->Release();
}

// Counts on the device are compared with a base taken first, so the test does not depend on how
// many references the fixture holds. The texture adds one to the device, and that one lasts until
// the level surface, the final holder, is released.
TEST_F(GfxReferences, ObjectsCountTheirHoldersAndKeepTheirDevice) {
    const uint32_t deviceBase = CountOf(device);
    ITexture* texture = nullptr;
    ASSERT_EQ(device->CreateTexture(8, 8, 2, 0, Format::A8R8G8B8, Pool::Managed, &texture, nullptr), kOk);
    EXPECT_EQ(CountOf(texture), 1u);
    EXPECT_EQ(CountOf(device), deviceBase + 1);  // the texture holds its device
    EXPECT_EQ(texture->AddRef(), 2u);
    EXPECT_EQ(texture->Release(), 1u);

    // A level surface shares the texture's count and keeps it alive.
    ISurface* level = nullptr;
    ASSERT_EQ(texture->GetSurfaceLevel(1, &level), kOk);
    EXPECT_EQ(CountOf(texture), 2u);
    // Only the caller's own reference goes here; the remaining one belongs to the level, and
    // locking it next shows that the storage is still there.
    EXPECT_EQ(texture->Release(), 1u);
    LockedRect locked{};
    ASSERT_EQ(level->LockRect(&locked, nullptr, 0), kOk);
    // Level 1 of an 8 by 8 texture is 4 by 4, so four rows of pitch bytes cover it.
    std::memset(locked.bits, 1, 4 * locked.pitch);
    ASSERT_EQ(level->UnlockRect(), kOk);
    IDevice* owner = nullptr;
    ASSERT_EQ(level->GetDevice(&owner), kOk);
    EXPECT_EQ(owner, device);
    // GetDevice added a reference for the caller. Dropping it leaves the base plus the one that
    // the texture still holds.
    EXPECT_EQ(owner->Release(), deviceBase + 1);
    EXPECT_EQ(level->Release(), 0u);
    EXPECT_EQ(CountOf(device), deviceBase);
}

// A count of zero destroys an object only when no slot of the device has it bound. The memory
// figure is the witness: it stays at its level while the texture is bound and drops to 0 at the
// unbinding.
TEST_F(GfxReferences, BoundObjectsLiveUntilUnbound) {
    ITexture* texture = nullptr;
    ASSERT_EQ(device->CreateTexture(64, 64, 1, kUsageRenderTarget, Format::A8R8G8B8, Pool::Default, &texture,
                                    nullptr),
              kOk);
    const uint64_t used = recording->VideoMemoryUsed();
    // 64 by 64 pixels of 4 bytes are 16384. The device's own back buffer and depth surface are not
    // part of the figure.
    EXPECT_EQ(used, 64u * 64 * 4);
    ASSERT_EQ(device->SetTexture(3, texture), kOk);
    EXPECT_EQ(CountOf(texture), 1u);  // binding does not count
    EXPECT_EQ(texture->Release(), 0u);

    // Still bound, so still there: the device hands it out again.
    IBaseTexture* bound = nullptr;
    // The getter adds a reference, raising the count from 0 to 1; the Release below brings it back
    // to 0 and the binding alone keeps the texture again.
    ASSERT_EQ(device->GetTexture(3, &bound), kOk);
    ASSERT_EQ(bound, texture);
    EXPECT_EQ(bound->GetLevelCount(), 1u);
    EXPECT_EQ(bound->Release(), 0u);
    EXPECT_EQ(recording->VideoMemoryUsed(), used);
    ASSERT_EQ(device->SetTexture(3, nullptr), kOk);
    EXPECT_EQ(recording->VideoMemoryUsed(), 0u);  // destroyed with its last binding

    // Get... of an empty slot gives null and no failure; a bound target, an added reference.
    ASSERT_EQ(device->GetTexture(3, &bound), kOk);
    EXPECT_EQ(bound, nullptr);
    ISurface* target = nullptr;
    ASSERT_EQ(device->GetRenderTarget(0, &target), kOk);
    EXPECT_EQ(CountOf(target), 1u);
    EXPECT_EQ(target->Release(), 0u);
    // An empty render target slot is reported as a failure, whereas the empty texture slot above
    // gave kOk and null.
    EXPECT_EQ(device->GetRenderTarget(1, &target), kErrNotFound);
}

// Creates its own device because the test gives up the creator's reference while other objects
// still hold the device, which then has to live until the last of them goes.
TEST(GfxDeviceRelease, ReportsReferencesLeftByOtherHolders) {
    PresentParameters params = gfxtest::Windowed();
    IDevice* device = nullptr;
    ASSERT_EQ(CreateDevice("recording", &params, &device), kOk);
    IVertexBuffer* buffer = nullptr;
    ASSERT_EQ(device->CreateVertexBuffer(16, 0, 0, Pool::Managed, &buffer, nullptr), kOk);
    ISurface* back = nullptr;
    ASSERT_EQ(device->GetBackBuffer(0, 0, BackBufferType::Mono, &back), kOk);
    // The caller's release leaves the references of the buffer and the back buffer.
    EXPECT_EQ(device->Release(), 2u);
    EXPECT_EQ(back->Release(), 0u);
    // The count stays at 0 without wrapping around, and the buffer must still find its device on
    // the next line.
    EXPECT_EQ(back->Release(), 0u);    // a second release of an implicit surface is ignored
    EXPECT_EQ(buffer->Release(), 0u);  // the last holder: the device goes with it
}

using GfxDeviceLoss = RecordingDeviceTest;

TEST_F(GfxDeviceLoss, ScriptedPresentsAndCooperativeLevelsMoveTheDeviceThroughALoss) {
    // Scripted results are used up one per call, in order. A scripted loss is more than a return
    // value: it also moves the device into the Lost state.
    recording->ScriptPresentResults({kOk, kErrDeviceLost});
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), kOk);
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), kErrDeviceLost);
    EXPECT_EQ(recording->GetLossState(), LossState::Lost);
    // The second answer takes the device on to NotReset, the state from which the Reset below can
    // succeed.
    recording->ScriptCooperativeLevels({kErrDeviceLost, kErrDeviceNotReset});
    EXPECT_EQ(device->TestCooperativeLevel(), kErrDeviceLost);
    EXPECT_EQ(device->TestCooperativeLevel(), kErrDeviceNotReset);
    EXPECT_EQ(recording->GetLossState(), LossState::NotReset);
    PresentParameters params = gfxtest::Windowed(800, 600);
    EXPECT_EQ(device->Reset(&params), kOk);
    EXPECT_EQ(device->TestCooperativeLevel(), kOk);  // the script is used up: the device's own state
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), kOk);
}

// The switch works per kind of call: index buffers can still be created while vertex buffers fail.
// It holds for repeated calls, unlike FailNextCreate, and is turned off by setting kOk.
TEST_F(GfxDeviceLoss, AFailureSwitchFailsEveryCallOfItsKindUntilSwitchedOff) {
    recording->FailCalls(CallId::CreateVertexBuffer, kErrOutOfVideoMemory);
    IVertexBuffer* buffer = nullptr;
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(device->CreateVertexBuffer(16, 0, 0, Pool::Managed, &buffer, nullptr),
                  kErrOutOfVideoMemory);
    IIndexBuffer* indices = nullptr;
    ASSERT_EQ(device->CreateIndexBuffer(16, 0, Format::Index16, Pool::Managed, &indices, nullptr), kOk);
    recording->FailCalls(CallId::Present, kErrDriverInternalError);
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), kErrDriverInternalError);
    // The refused Present is the only one so far, so a count of 1 means that failing calls enter
    // the log too.
    EXPECT_EQ(recording->Log().Count(CallId::Present), 1u);  // still recorded
    recording->FailCalls(CallId::CreateVertexBuffer, kOk);
    recording->FailCalls(CallId::Present, kOk);
    ASSERT_EQ(device->CreateVertexBuffer(16, 0, 0, Pool::Managed, &buffer, nullptr), kOk);
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), kOk);
    buffer->Release();
    indices->Release();
}

// Takes a device through a whole loss. While it is Lost, Reset is refused; once NotReset, Reset
// still fails until the default-pool texture and the held depth surface have been released; after
// it succeeds, states, bindings and viewport have their defaults for the new size.
TEST_F(GfxDeviceLoss, LostThenResettableThenResetToDefaults) {
    // Changed from its default so that the check after the reset can tell whether the state was
    // put back. Binding the managed texture serves the same purpose.
    ASSERT_EQ(device->SetRenderState(RenderState::CullMode, kCullNone), kOk);
    ITexture* managed = nullptr;
    ITexture* renderTexture = nullptr;
    ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, Format::A8R8G8B8, Pool::Managed, &managed, nullptr), kOk);
    ASSERT_EQ(device->CreateTexture(4, 4, 1, kUsageRenderTarget, Format::A8R8G8B8, Pool::Default,
                                    &renderTexture, nullptr),
              kOk);
    ASSERT_EQ(device->SetTexture(0, managed), kOk);
    PresentParameters params = gfxtest::Windowed(800, 600);

    recording->SetLossState(LossState::Lost);
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), kErrDeviceLost);
    EXPECT_EQ(device->TestCooperativeLevel(), kErrDeviceLost);
    EXPECT_EQ(device->Reset(&params), kErrDeviceLost);

    recording->SetLossState(LossState::NotReset);
    EXPECT_EQ(device->TestCooperativeLevel(), kErrDeviceNotReset);
    // Default-pool resources and held implicit surfaces keep Reset from succeeding.
    EXPECT_EQ(device->Reset(&params), kErrInvalidCall);
    // The texture is bound nowhere, so this release destroys it and removes the first obstacle.
    // The depth surface fetched next is the second.
    EXPECT_EQ(renderTexture->Release(), 0u);
    ISurface* depth = nullptr;
    ASSERT_EQ(device->GetDepthStencilSurface(&depth), kOk);
    EXPECT_EQ(device->Reset(&params), kErrInvalidCall);
    EXPECT_EQ(depth->Release(), 0u);
    // A reset that fails inside the driver leaves the device in NotReset, so the same call can
    // simply be tried again.
    recording->FailNextReset(kErrDriverInternalError);
    EXPECT_EQ(device->Reset(&params), kErrDriverInternalError);
    EXPECT_EQ(recording->GetLossState(), LossState::NotReset);

    ASSERT_EQ(device->Reset(&params), kOk);
    EXPECT_EQ(device->TestCooperativeLevel(), kOk);
    EXPECT_EQ(recording->GetLossState(), LossState::Operational);
    uint32_t cull = 0;
    ASSERT_EQ(device->GetRenderState(RenderState::CullMode, &cull), kOk);
    EXPECT_EQ(cull, kCullCcw);
    // Starts as a non-null value that is never followed, so that null afterwards proves the getter
    // wrote it.
    IBaseTexture* bound = reinterpret_cast<IBaseTexture*>(1);
    ASSERT_EQ(device->GetTexture(0, &bound), kOk);
    EXPECT_EQ(bound, nullptr);
    Viewport viewport{};
    ASSERT_EQ(device->GetViewport(&viewport), kOk);
    // The new back buffer is 800 by 600, and the viewport follows it without a SetViewport call.
    EXPECT_EQ(viewport.width, 800u);
    ISurface* back = nullptr;
    ASSERT_EQ(device->GetRenderTarget(0, &back), kOk);
    SurfaceDesc desc{};
    ASSERT_EQ(back->GetDesc(&desc), kOk);
    EXPECT_EQ(desc.width, 800u);
    EXPECT_EQ(desc.height, 600u);
    EXPECT_EQ(back->Release(), 0u);

    // Managed resources survive a reset with their data.
    LockedRect locked{};
    EXPECT_EQ(managed->LockRect(0, &locked, nullptr, 0), kOk);
    EXPECT_EQ(managed->UnlockRect(0), kOk);
    // The reset removed the texture from slot 0, so no binding is left to keep it after this
    // release.
    EXPECT_EQ(managed->Release(), 0u);
    // Release itself is not logged, so the unlock is still the last entry.
    EXPECT_EQ(Calls().back(), Call(CallId::TextureUnlockRect).Object(managed).U32(0));
}

TEST_F(GfxDeviceLoss, CreationFailuresAndTheVideoMemoryBudget) {
    // 1 << 20 is 1048576 bytes, exactly 512 * 512 * 4. The first render target therefore uses up
    // the budget, and even a target of one pixel no longer fits.
    recording->SetVideoMemoryBudget(1 << 20);
    EXPECT_EQ(device->GetAvailableTextureMem(), 1u << 20);
    ISurface* first = nullptr;
    ISurface* second = nullptr;
    ASSERT_EQ(device->CreateRenderTarget(512, 512, Format::A8R8G8B8, MultisampleType::None, 0, false, &first,
                                         nullptr),
              kOk);
    EXPECT_EQ(device->GetAvailableTextureMem(), 0u);
    EXPECT_EQ(
        device->CreateRenderTarget(1, 1, Format::A8R8G8B8, MultisampleType::None, 0, false, &second, nullptr),
        kErrOutOfVideoMemory);
    EXPECT_EQ(second, nullptr);
    // Managed resources are not held in video memory.
    IVertexBuffer* buffer = nullptr;
    // Created while no video memory is available, so its success shows that the managed pool is
    // not charged.
    ASSERT_EQ(device->CreateVertexBuffer(4096, 0, 0, Pool::Managed, &buffer, nullptr), kOk);
    EXPECT_EQ(buffer->Release(), 0u);
    EXPECT_EQ(first->Release(), 0u);
    // Releasing the unbound render target gives its whole charge back at once.
    EXPECT_EQ(device->GetAvailableTextureMem(), 1u << 20);

    // Applies to a single creation: the call after the failed one works again.
    recording->FailNextCreate(kErrOutOfMemory);
    EXPECT_EQ(device->CreateVertexBuffer(16, 0, 0, Pool::Managed, &buffer, nullptr), kErrOutOfMemory);
    // Before the failing call the variable still held the address of the released buffer, so null
    // here shows that a failed creation overwrites it.
    EXPECT_EQ(buffer, nullptr);
    ASSERT_EQ(device->CreateVertexBuffer(16, 0, 0, Pool::Managed, &buffer, nullptr), kOk);
    EXPECT_EQ(buffer->Release(), 0u);
}

using GfxDeviceRules = RecordingDeviceTest;

// Walks through the conditions for a draw one at a time: an open scene, then a vertex declaration,
// then an index buffer for indexed draws. Each is first left out and refused, and supplied
// afterwards. Scenes do not nest, and EndScene needs an open one.
TEST_F(GfxDeviceRules, ScenesAndDraws) {
    EXPECT_EQ(device->EndScene(), kErrInvalidCall);
    const VertexElement elements[] = {{0, 0, DeclType::Float4, DeclMethod::Default, DeclUsage::Position, 0},
                                      kDeclEnd};
    IVertexDeclaration* declaration = nullptr;
    ASSERT_EQ(device->CreateVertexDeclaration(elements, &declaration), kOk);
    EXPECT_EQ(device->DrawPrimitive(PrimitiveType::LineList, 0, 1), kErrInvalidCall);  // outside a scene
    ASSERT_EQ(device->BeginScene(), kOk);
    EXPECT_EQ(device->BeginScene(), kErrInvalidCall);
    EXPECT_EQ(device->DrawPrimitive(PrimitiveType::LineList, 0, 1), kErrInvalidCall);  // no declaration
    ASSERT_EQ(device->SetVertexDeclaration(declaration), kOk);
    // Passes although no vertex buffer is bound; the device asks for the declaration only.
    EXPECT_EQ(device->DrawPrimitive(PrimitiveType::LineList, 0, 1), kOk);
    // Refused because no index buffer has been set yet.
    EXPECT_EQ(device->DrawIndexedPrimitive(PrimitiveType::TriangleList, 0, 0, 3, 0, 1), kErrInvalidCall);

    IIndexBuffer* indices = nullptr;
    IVertexBuffer* vertices = nullptr;
    // 12 bytes hold six 16-bit indices, numbered 0 to 5.
    ASSERT_EQ(device->CreateIndexBuffer(12, 0, Format::Index16, Pool::Managed, &indices, nullptr), kOk);
    ASSERT_EQ(device->CreateVertexBuffer(64, 0, 0, Pool::Managed, &vertices, nullptr), kOk);
    ASSERT_EQ(device->SetIndices(indices), kOk);
    ASSERT_EQ(device->SetStreamSource(0, vertices, 0, 16), kOk);
    // One triangle starting at index 3 reads 3, 4 and 5 and ends exactly with the buffer. Starting
    // at 4 it would need index 6, so the next call is refused.
    EXPECT_EQ(device->DrawIndexedPrimitive(PrimitiveType::TriangleList, 0, 0, 4, 3, 1), kOk);
    EXPECT_EQ(device->DrawIndexedPrimitive(PrimitiveType::TriangleList, 0, 0, 4, 4, 1), kErrInvalidCall);

    // Drawing from memory leaves stream 0 empty; the indexed form also the index buffer.
    const float quad[4][4] = {};
    ASSERT_EQ(device->DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, quad, 16), kOk);
    // A strip of 2 triangles has 4 vertices of 16 bytes, 64 in all. The log keeps the vertex data
    // itself, not just the pointer to it.
    EXPECT_EQ(Calls().back().BytesAt(2).size(), 64u);
    // The three variables start with values other than the expected ones, so an output left
    // unwritten cannot pass for an empty stream.
    IVertexBuffer* stream = reinterpret_cast<IVertexBuffer*>(1);
    uint32_t offset = 1;
    uint32_t stride = 1;
    ASSERT_EQ(device->GetStreamSource(0, &stream, &offset, &stride), kOk);
    EXPECT_EQ(stream, nullptr);
    EXPECT_EQ(stride, 0u);
    IIndexBuffer* current = nullptr;
    ASSERT_EQ(device->GetIndices(&current), kOk);
    EXPECT_EQ(current, indices);
    // Drops the reference added by GetIndices; the test's own one remains.
    EXPECT_EQ(current->Release(), 1u);
    const uint16_t strip[4] = {0, 1, 2, 3};
    ASSERT_EQ(device->DrawIndexedPrimitiveUP(PrimitiveType::TriangleStrip, 0, 4, 2, strip, Format::Index16,
                                             quad, 16),
              kOk);
    // Two triangles in a strip need 2 + 2 indices, and the log holds them by value.
    EXPECT_EQ(Calls().back().ArrayAt<uint16_t>(4), std::vector<uint16_t>(strip, strip + 4));
    ASSERT_EQ(device->GetIndices(&current), kOk);
    EXPECT_EQ(current, nullptr);
    ASSERT_EQ(device->EndScene(), kOk);

    // The draws from memory have already unbound both buffers, so only the declaration still has
    // to be taken off before the releases.
    ASSERT_EQ(device->SetVertexDeclaration(nullptr), kOk);
    EXPECT_EQ(declaration->Release(), 0u);
    EXPECT_EQ(indices->Release(), 0u);
    EXPECT_EQ(vertices->Release(), 0u);
}

// Reports of the device's refusals, collected for the test.
std::vector<std::string> g_GfxRefusalLines;

TEST_F(GfxDeviceRules, ADrawOutsideASceneIsRefusedAndReportedOncePerKindOfDraw) {
    // The list is global and keeps its lines between runs in the same process, for instance when
    // gtest repeats a test.
    g_GfxRefusalLines.clear();
    // The lambda captures nothing and can only reach the global list. The sink is not tied to this
    // device, so it is removed before the test ends; otherwise later refusals would still land in
    // the list.
    SetRecordingLogSink([](const char* line) { g_GfxRefusalLines.emplace_back(line); });
    const VertexElement elements[] = {{0, 0, DeclType::Float4, DeclMethod::Default, DeclUsage::Position, 0},
                                      kDeclEnd};
    IVertexDeclaration* declaration = nullptr;
    ASSERT_EQ(device->CreateVertexDeclaration(elements, &declaration), kOk);
    ASSERT_EQ(device->SetVertexDeclaration(declaration), kOk);
    IIndexBuffer* indices = nullptr;
    IVertexBuffer* vertices = nullptr;
    ASSERT_EQ(device->CreateIndexBuffer(12, 0, Format::Index16, Pool::Managed, &indices, nullptr), kOk);
    ASSERT_EQ(device->CreateVertexBuffer(64, 0, 0, Pool::Managed, &vertices, nullptr), kOk);
    // Everything a draw needs is bound first, so that the missing scene is the only reason left
    // for a refusal.
    ASSERT_EQ(device->SetIndices(indices), kOk);
    ASSERT_EQ(device->SetStreamSource(0, vertices, 0, 16), kOk);
    const float quad[4][4] = {};
    const uint16_t strip[4] = {0, 1, 2, 3};
    // Elements of a braced list are evaluated from left to right, so the draws run in the order
    // written, which is also the order of the expected report lines. The two draws that use the
    // bound buffers must come first, because those from memory unbind them.
    auto drawAll = [&] {
        return std::vector<Result>{device->DrawPrimitive(PrimitiveType::LineList, 0, 1),
                                   device->DrawIndexedPrimitive(PrimitiveType::TriangleList, 0, 0, 4, 0, 1),
                                   device->DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, quad, 16),
                                   device->DrawIndexedPrimitiveUP(PrimitiveType::TriangleStrip, 0, 4, 2,
                                                                  strip, Format::Index16, quad, 16)};
    };
    const std::vector<Result> refused(4, kErrInvalidCall);
    // Before the first scene and after one has ended: refused every time, reported the first time only.
    EXPECT_EQ(drawAll(), refused);
    ASSERT_EQ(device->BeginScene(), kOk);
    ASSERT_EQ(device->SetStreamSource(0, vertices, 0, 16), kOk);  // the memory draws above left it empty
    ASSERT_EQ(device->SetIndices(indices), kOk);
    // The same indexed draw passes inside a scene, which shows that the bindings were complete and
    // the scene made the difference.
    EXPECT_EQ(device->DrawIndexedPrimitive(PrimitiveType::TriangleList, 0, 0, 4, 0, 1), kOk);
    ASSERT_EQ(device->EndScene(), kOk);
    EXPECT_EQ(drawAll(), refused);
    SetRecordingLogSink(nullptr);
    // Eight draws were refused but four lines are expected: the second round, after EndScene, adds
    // none.
    EXPECT_EQ(g_GfxRefusalLines,
              (std::vector<std::string>{"gfx: DrawPrimitive outside BeginScene/EndScene refused",
                                        "gfx: DrawIndexedPrimitive outside BeginScene/EndScene refused",
                                        "gfx: DrawPrimitiveUP outside BeginScene/EndScene refused",
                                        "gfx: DrawIndexedPrimitiveUP outside BeginScene/EndScene refused"}));
    // A binding would keep these objects alive even at count 0, so they are unbound before the
    // final releases.
    ASSERT_EQ(device->SetVertexDeclaration(nullptr), kOk);
    ASSERT_EQ(device->SetIndices(nullptr), kOk);
    ASSERT_EQ(device->SetStreamSource(0, nullptr, 0, 0), kOk);
    EXPECT_EQ(declaration->Release(), 0u);
    EXPECT_EQ(indices->Release(), 0u);
    EXPECT_EQ(vertices->Release(), 0u);
}

// Probes the limits of the device's state tables: the last valid index is accepted, the next one
// refused, and accepted values are read back. Render target 0 and the viewport are tied together
// and are checked as a pair.
TEST_F(GfxDeviceRules, StateRoundTripsAndRanges) {
    // Vertex-texture samplers and pixel samplers; nothing in between.
    EXPECT_EQ(device->SetSamplerState(260, SamplerState::MagFilter, kTexFilterLinear), kOk);
    uint32_t value = 0;
    ASSERT_EQ(device->GetSamplerState(260, SamplerState::MagFilter, &value), kOk);
    EXPECT_EQ(value, kTexFilterLinear);
    // This state was not set before, so the value read is the device's default.
    ASSERT_EQ(device->GetSamplerState(15, SamplerState::AddressV, &value), kOk);
    EXPECT_EQ(value, kTexAddressWrap);
    EXPECT_EQ(device->SetSamplerState(16, SamplerState::MagFilter, kTexFilterLinear), kErrInvalidCall);
    EXPECT_EQ(device->SetSamplerState(261, SamplerState::MagFilter, kTexFilterLinear), kErrInvalidCall);
    // The cast lets a number through that names no sampler state; the device has to refuse it at
    // run time. The render state below is the same case.
    EXPECT_EQ(device->SetSamplerState(0, static_cast<SamplerState>(14), 0), kErrInvalidCall);
    EXPECT_EQ(device->SetRenderState(static_cast<RenderState>(10), 0), kErrInvalidCall);

    // The register files: 256 vertex and 224 pixel float registers.
    float registers[6 * 4];
    for (int i = 0; i < 24; ++i)
        registers[i] = static_cast<float>(i);
    // Registers 250 to 255 are the last six. Register 255 receives floats 20 to 23, so its fourth
    // component reads 23. Starting at 251 would need register 256, and the whole call is refused.
    EXPECT_EQ(device->SetVertexShaderConstantF(250, registers, 6), kOk);
    float last[4] = {};
    ASSERT_EQ(device->GetVertexShaderConstantF(255, last, 1), kOk);
    EXPECT_EQ(last[3], 23.0f);
    EXPECT_EQ(device->SetVertexShaderConstantF(251, registers, 6), kErrInvalidCall);
    // The same limit for the pixel registers: 218 + 6 is 224 and fits, 219 + 6 does not.
    EXPECT_EQ(device->SetPixelShaderConstantF(218, registers, 6), kOk);
    EXPECT_EQ(device->SetPixelShaderConstantF(219, registers, 6), kErrInvalidCall);
    const int32_t flags[2] = {1, 0};
    // One int32_t per boolean register. Register 15 is the last, so two values from there are one
    // too many.
    EXPECT_EQ(device->SetPixelShaderConstantB(15, flags, 1), kOk);
    EXPECT_EQ(device->SetPixelShaderConstantB(15, flags, 2), kErrInvalidCall);

    // Instancing settings: refused ones leave the stored value.
    EXPECT_EQ(device->SetStreamSourceFreq(1, kStreamSourceInstanceData | 1), kOk);
    // The two flags exclude each other; below, a flag with a count of 0 and a stream number past
    // 15 are refused as well.
    EXPECT_EQ(device->SetStreamSourceFreq(1, kStreamSourceIndexedData | kStreamSourceInstanceData | 1),
              kErrInvalidCall);
    EXPECT_EQ(device->SetStreamSourceFreq(1, kStreamSourceIndexedData), kErrInvalidCall);
    EXPECT_EQ(device->SetStreamSourceFreq(16, 1), kErrInvalidCall);
    ASSERT_EQ(device->GetStreamSourceFreq(1, &value), kOk);
    // Still the setting of the first call, after two refused attempts on the same stream.
    EXPECT_EQ(value, kStreamSourceInstanceData | 1);

    // Render target 0 is never empty; setting it resets the viewport to the target.
    EXPECT_EQ(device->SetRenderTarget(0, nullptr), kErrInvalidCall);
    EXPECT_EQ(device->SetRenderTarget(1, nullptr), kOk);
    // There are four target slots, 0 to 3. Slot 1 may be emptied; slot 0 may not.
    EXPECT_EQ(device->SetRenderTarget(4, nullptr), kErrInvalidCall);
    ISurface* target = nullptr;
    ASSERT_EQ(device->CreateRenderTarget(128, 64, Format::A16B16G16R16F, MultisampleType::None, 0, false,
                                         &target, nullptr),
              kOk);
    ASSERT_EQ(device->SetRenderTarget(0, target), kOk);
    Viewport viewport{};
    ASSERT_EQ(device->GetViewport(&viewport), kOk);
    EXPECT_EQ(viewport.width, 128u);
    EXPECT_EQ(viewport.height, 64u);
    // One pixel wider than the 128 by 64 target now bound: a viewport must lie within render
    // target 0.
    const Viewport tooWide{0, 0, 129, 64, 0.0f, 1.0f};
    EXPECT_EQ(device->SetViewport(&tooWide), kErrInvalidCall);
    EXPECT_EQ(device->SetDepthStencilSurface(target), kErrInvalidCall);  // not a depth buffer
    ISurface* back = nullptr;
    ASSERT_EQ(device->GetBackBuffer(0, 0, BackBufferType::Mono, &back), kOk);
    // Slot 0 cannot be emptied, so the back buffer goes in to displace the target. Only then does
    // releasing the target destroy it.
    ASSERT_EQ(device->SetRenderTarget(0, back), kOk);
    EXPECT_EQ(back->Release(), 0u);
    EXPECT_EQ(target->Release(), 0u);

    Matrix world{};
    world.m[0][0] = 2.0f;
    world.m[1][1] = 2.0f;
    world.m[2][2] = 2.0f;
    world.m[3][3] = 1.0f;
    ASSERT_EQ(device->SetTransform(TransformState::World, &world), kOk);
    // Multiplies the stored matrix by the same scaling: 2 * 2 gives the 4 checked below.
    ASSERT_EQ(device->MultiplyTransform(TransformState::World, &world), kOk);
    Matrix result{};
    ASSERT_EQ(device->GetTransform(TransformState::World, &result), kOk);
    EXPECT_EQ(result.m[1][1], 4.0f);
    EXPECT_EQ(device->SetTransform(static_cast<TransformState>(4), &world), kErrInvalidCall);

    bool enabled = true;
    // Asking about a light that was never set up is an error, not "off".
    EXPECT_EQ(device->GetLightEnable(2, &enabled), kErrInvalidCall);
    // Enabling an undefined light creates it with default values, which GetLight then returns:
    // directional, pointing along +z.
    ASSERT_EQ(device->LightEnable(2, true), kOk);
    ASSERT_EQ(device->GetLightEnable(2, &enabled), kOk);
    EXPECT_TRUE(enabled);
    Light light{};
    ASSERT_EQ(device->GetLight(2, &light), kOk);
    EXPECT_EQ(light.type, LightType::Directional);
    EXPECT_EQ(light.direction.z, 1.0f);
}

// Four threads share one device without any locking of their own. Each uses the stream slot of its
// own number, so their buffer bindings do not replace one another, while the render state is
// written by all four and its final value is not checked.
TEST(GfxDeviceThreads, CreatesAndLocksFromSeveralThreads) {
    PresentParameters params = gfxtest::Windowed();
    IDevice* device = nullptr;
    ASSERT_EQ(CreateDevice("recording", &params, &device), kOk);
    // Threads count their failures here and the main thread checks the sum after joining, so no
    // assertion has to leave a thread's function early.
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // t is captured by value because the loop goes on changing it; failures may be a reference
        // because the threads are joined while it still exists.
        threads.emplace_back([device, t, &failures] {
            for (int i = 0; i < 200; ++i) {
                IVertexBuffer* buffer = nullptr;
                void* data = nullptr;
                // Lock is reached only when the creation succeeded, so buffer is not used without
                // an object.
                if (device->CreateVertexBuffer(64, kUsageDynamic, 0, Pool::Default, &buffer, nullptr) !=
                        kOk ||
                    buffer->Lock(0, 0, &data, kLockDiscard) != kOk) {
                    ++failures;
                    continue;
                }
                std::memset(data, t, 64);
                buffer->Unlock();
                // The binding keeps the buffer alive after the Release below, until the next round
                // puts another in the slot.
                device->SetStreamSource(static_cast<uint32_t>(t), buffer, 0, 16);
                device->SetRenderState(RenderState::AlphaRef, static_cast<uint32_t>(i));
                buffer->Release();
            }
            // Takes off the last buffer bound by this thread; left in place, it would still be
            // charged to video memory at the check below.
            device->SetStreamSource(static_cast<uint32_t>(t), nullptr, 0, 0);
        });
    }
    // The log and the memory figure are read only after every thread has finished.
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(failures.load(), 0);
    RecordingDevice* recording = AsRecording(device);
    EXPECT_EQ(recording->VideoMemoryUsed(), 0u);
    // 4 threads times 200 rounds, so no call was lost from the log under concurrent use.
    EXPECT_EQ(recording->Log().Count(CallId::CreateVertexBuffer), 800u);
    EXPECT_EQ(device->Release(), 0u);
}

}  // namespace
