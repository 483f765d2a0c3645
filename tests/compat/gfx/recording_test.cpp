// The recording backend's call log, its system object and device creation.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "tests/compat/gfx/gfx_fixture.h"

namespace {

using namespace compat::gfx;
using gfxtest::RecordingDeviceTest;
using gfxtest::Windowed;

// The name is matched exactly: only the lower-case spelling is accepted here, and a capital
// letter, a name with no backend behind it or a null pointer ends in kErrNotAvailable.
TEST(GfxFactory, CreatesBackendsByName) {
    ISystem* system = nullptr;
    ASSERT_EQ(CreateSystem("recording", &system), kOk);
    ASSERT_NE(system, nullptr);
    EXPECT_STREQ(system->BackendName(), "recording");
    // AsRecording turns the interface pointer into the recording class. Later tests call through
    // its result without checking it, so it has to be non-null for a system made under this name.
    EXPECT_NE(AsRecording(system), nullptr);
    // Release returns the references that are left, so 0 shows that CreateSystem handed out
    // exactly one.
    EXPECT_EQ(system->Release(), 0u);

    for (const char* name : {"gl", "", "Recording"}) {
        // The out pointer starts as a non-null junk value, so the null check after the call proves
        // that a failing CreateSystem writes null itself rather than leaving the argument alone.
        system = reinterpret_cast<ISystem*>(1);
        EXPECT_EQ(CreateSystem(name, &system), kErrNotAvailable) << name;
        EXPECT_EQ(system, nullptr);
    }
    EXPECT_EQ(CreateSystem(nullptr, &system), kErrNotAvailable);

    IDevice* device = nullptr;
    // Both the name and the parameters are unusable here, and the answer is the one for the name.
    // A caller can therefore tell a missing backend from bad parameters.
    EXPECT_EQ(CreateDevice("gl", nullptr, &device), kErrNotAvailable);
    EXPECT_EQ(device, nullptr);
}

// CreateDevice builds a system on its own and gives the caller just the device. The device must
// therefore keep that system alive, and GetSystem is the way to reach it.
TEST(GfxFactory, DeviceKeepsItsSystemAndCreationParameters) {
    PresentParameters params = Windowed();
    IDevice* device = nullptr;
    ASSERT_EQ(CreateDevice("recording", &params, &device), kOk);
    DeviceCreationParameters creation{};
    ASSERT_EQ(device->GetCreationParameters(&creation), kOk);
    EXPECT_EQ(creation.adapterOrdinal, 0u);
    EXPECT_EQ(creation.deviceType, DeviceType::Hal);
    // The caller passed no adapter, device type or flags, so the three values read back are those
    // CreateDevice chose by itself.
    EXPECT_EQ(creation.behaviorFlags, 0x44u);

    ISystem* system = nullptr;
    // GetSystem adds a reference that the caller has to give back: the count goes from 1, held by
    // the device, to 2 and back to 1 with the Release below.
    ASSERT_EQ(device->GetSystem(&system), kOk);
    EXPECT_STREQ(system->BackendName(), "recording");
    EXPECT_EQ(system->Release(), 1u);  // the device's own reference remains
    EXPECT_EQ(device->Release(), 0u);
}

// The run has three parts: create the objects, empty the log, then make twelve calls and compare
// the whole log with a list written by hand. A missing, extra or swapped call fails the comparison
// as much as a wrong argument does.
TEST_F(RecordingDeviceTest, KeepsEveryCallInOrderWithItsArguments) {
    ITexture* texture = nullptr;
    IVertexBuffer* vertices = nullptr;
    IIndexBuffer* indices = nullptr;
    ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, Format::A8R8G8B8, Pool::Managed, &texture, nullptr), kOk);
    ASSERT_EQ(device->CreateVertexBuffer(64, kUsageWriteOnly, 0, Pool::Managed, &vertices, nullptr), kOk);
    ASSERT_EQ(device->CreateIndexBuffer(12, 0, Format::Index16, Pool::Managed, &indices, nullptr), kOk);
    // CreateVertexDeclaration gets no element count, so the list has to be closed by kDeclEnd.
    const VertexElement elements[] = {{0, 0, DeclType::Float3, DeclMethod::Default, DeclUsage::Position, 0},
                                      kDeclEnd};
    IVertexDeclaration* declaration = nullptr;
    ASSERT_EQ(device->CreateVertexDeclaration(elements, &declaration), kOk);
    // Creation calls are logged too. Without this Clear the log would begin with the four
    // creations above and the list below would not match.
    recording->Log().Clear();

    EXPECT_EQ(device->SetRenderState(RenderState::AlphaBlendEnable, 1), kOk);
    EXPECT_EQ(device->SetRenderState(RenderState::SrcBlend, kBlendSrcAlpha), kOk);
    EXPECT_EQ(device->SetTexture(kVertexTextureSampler0, texture), kOk);
    EXPECT_EQ(device->SetSamplerState(0, SamplerState::AddressU, kTexAddressClamp), kOk);
    EXPECT_EQ(device->BeginScene(), kOk);
    EXPECT_EQ(device->Clear(0, nullptr, kClearTarget | kClearZBuffer, 0x44112233, 1.0f, 0), kOk);
    EXPECT_EQ(device->SetVertexDeclaration(declaration), kOk);
    EXPECT_EQ(device->SetStreamSource(0, vertices, 0, 16), kOk);
    EXPECT_EQ(device->SetIndices(indices), kOk);
    EXPECT_EQ(device->DrawIndexedPrimitive(PrimitiveType::TriangleList, 0, 0, 4, 0, 2), kOk);
    EXPECT_EQ(device->EndScene(), kOk);
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), kOk);

    // Arguments appear in the order of the call, each with its kind: U32, I32, F32 or Object.
    // Enumerators are written as plain numbers, so a changed enumerator value fails here too;
    // AlphaBlendEnable must be 27, kBlendSrcAlpha 5 and kVertexTextureSampler0 257. The base
    // vertex of the indexed draw is the one signed argument.
    const std::vector<Call> expected = {
        Call(CallId::SetRenderState).U32(27).U32(1),
        Call(CallId::SetRenderState).U32(19).U32(5),
        Call(CallId::SetTexture).U32(257).Object(texture),
        Call(CallId::SetSamplerState).U32(0).U32(1).U32(3),
        Call(CallId::BeginScene),
        Call(CallId::Clear).U32(0).Object(nullptr).U32(3).U32(0x44112233).F32(1.0f).U32(0),
        Call(CallId::SetVertexDeclaration).Object(declaration),
        Call(CallId::SetStreamSource).U32(0).Object(vertices).U32(0).U32(16),
        Call(CallId::SetIndices).Object(indices),
        Call(CallId::DrawIndexedPrimitive).U32(4).I32(0).U32(0).U32(4).U32(0).U32(2),
        Call(CallId::EndScene),
        Call(CallId::Present).Object(nullptr).Object(nullptr).Object(nullptr).Object(nullptr),
    };
    EXPECT_EQ(Calls(), expected);
    // Count looks at the call's id alone, so the two SetRenderState calls add up although their
    // arguments differ.
    EXPECT_EQ(recording->Log().Count(CallId::SetRenderState), 2u);

    // Nothing stays bound past the test.
    device->SetTexture(kVertexTextureSampler0, nullptr);
    device->SetStreamSource(0, nullptr, 0, 0);
    device->SetIndices(nullptr);
    device->SetVertexDeclaration(nullptr);
    // The log still names these four objects, yet each count drops to 0, so a logged call holds no
    // reference to the objects among its arguments.
    for (IObject* object : std::initializer_list<IObject*>{texture, vertices, indices, declaration}) {
        EXPECT_EQ(object->Release(), 0u);
    }
}

// An argument that is a pointer to data is logged as a copy of that data. The accessors take the
// position of the argument in the call, counted from 0.
TEST_F(RecordingDeviceTest, RecordsDataArgumentsByValue) {
    const float constants[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // A constant register is four floats, so a count of 2 takes 8 floats, or 32 bytes, from the
    // array and fills registers 250 and 251.
    ASSERT_EQ(device->SetVertexShaderConstantF(250, constants, 2), kOk);
    Matrix view{};
    view.m[3][0] = 42.0f;
    ASSERT_EQ(device->SetTransform(TransformState::View, &view), kOk);
    const Rect rects[2] = {{0, 0, 8, 8}, {8, 8, 16, 16}};
    ASSERT_EQ(device->Clear(2, rects, kClearTarget, 0, 0.5f, 0), kOk);

    ASSERT_EQ(Calls().size(), 3u);
    // This refers to an element of the log's vector. A further device call would append to that
    // vector and could move its elements, so none is made while the reference is in use.
    const Call& constantsCall = Calls()[0];
    EXPECT_EQ(constantsCall.U32At(0), 250u);
    // ArrayAt reads the stored bytes as elements of the given type: 32 bytes as float give 8
    // values.
    EXPECT_EQ(constantsCall.ArrayAt<float>(1), std::vector<float>(constants, constants + 8));
    EXPECT_EQ(constantsCall.U32At(2), 2u);
    EXPECT_EQ(Calls()[1].ValueAt<Matrix>(1).m[3][0], 42.0f);
    // The number of rectangles copied comes from the call's own count argument, 2 here.
    EXPECT_EQ(Calls()[2].ArrayAt<Rect>(1).size(), 2u);
    EXPECT_EQ(Calls()[2].ArrayAt<Rect>(1)[1].right, 16);
    EXPECT_EQ(Calls()[2].F32At(4), 0.5f);

    // Equality compares data by content: the caller may reuse its buffer afterwards.
    float changed[8];
    // The copy has the same bytes at another address, so the match below can't come from comparing
    // pointers.
    std::memcpy(changed, constants, sizeof changed);
    EXPECT_EQ(constantsCall, Call(CallId::SetVertexShaderConstantF).U32(250).Bytes(changed, 32).U32(2));
    changed[7] = 9;
    // A change in the last of the eight floats is enough to make the calls differ, so the
    // comparison covers the full 32 bytes.
    EXPECT_FALSE(constantsCall == Call(CallId::SetVertexShaderConstantF).U32(250).Bytes(changed, 32).U32(2));
    // The same arguments under another call id are a different call.
    EXPECT_FALSE(constantsCall == Call(CallId::SetPixelShaderConstantF).U32(250).Bytes(constants, 32).U32(2));

    // The text form is meant for failure messages: the id by name, integers in decimal, floats
    // with an f suffix, a null object as null. A data block shows just its size, so two calls that
    // differ in their data can print alike.
    EXPECT_EQ(ToString(Call(CallId::SetRenderState).U32(27).U32(1)), "SetRenderState(27, 1)");
    EXPECT_EQ(ToString(Call(CallId::Clear).U32(0).Object(nullptr).U32(2).U32(7).F32(1.0f).I32(-3)),
              "Clear(0, null, 2, 7, 1f, -3)");
    EXPECT_EQ(ToString(constantsCall), "SetVertexShaderConstantF(250, [32 bytes], 2)");
}

// A refused call still reaches the log with the scalar arguments as they were sent. What its
// pointer leads to is left out, because the same arguments that make the call invalid also give
// the size of that data.
TEST_F(RecordingDeviceTest, RecordsRefusedCallsTooButNotTheirUnreadableData) {
    const float constants[4] = {};
    // 200 + 31 registers run past the 224 pixel registers: refused whole, nothing copied from data.
    EXPECT_EQ(device->SetPixelShaderConstantF(200, constants, 31), kErrInvalidCall);
    // 31 registers would need 124 floats and the array has 4, so copying before the range check
    // would read past its end. The log holds a null object in the place of the data.
    EXPECT_EQ(Calls().back(), Call(CallId::SetPixelShaderConstantF).U32(200).Object(nullptr).U32(31));
    // Quads have no device primitive type: the draw is recorded with the value sent, and refused.
    ASSERT_EQ(device->BeginScene(), kOk);
    // The number of vertices to read follows from the primitive type and count. An unknown type
    // gives no such number, so there is no length that could be copied.
    EXPECT_EQ(device->DrawPrimitiveUP(static_cast<PrimitiveType>(0xFFFFFFFF), 2, constants, 16),
              kErrInvalidCall);
    // Unlike the refused constants above, the vertex data is logged as a block of zero bytes and
    // not as a null object.
    EXPECT_EQ(Calls().back(),
              Call(CallId::DrawPrimitiveUP).U32(0xFFFFFFFF).U32(2).Bytes(constants, 0).U32(16));
    EXPECT_EQ(device->EndScene(), kOk);
}

TEST_F(RecordingDeviceTest, DisabledLogKeepsNothingButStateStillChanges) {
    // Switching the log off affects the recording alone; the device goes on checking and applying
    // calls.
    recording->Log().SetEnabled(false);
    EXPECT_EQ(device->SetRenderState(RenderState::ZFunc, kCmpGreater), kOk);
    EXPECT_TRUE(Calls().empty());
    // The log is switched on again before the state is read, so it then holds this one
    // GetRenderState call and nothing of the SetRenderState made earlier.
    recording->Log().SetEnabled(true);
    uint32_t value = 0;
    EXPECT_EQ(device->GetRenderState(RenderState::ZFunc, &value), kOk);
    EXPECT_EQ(value, kCmpGreater);
    // A getter is logged with its input alone. The value it returned through the pointer is not
    // part of the call.
    EXPECT_EQ(Calls(), (std::vector<Call>{Call(CallId::GetRenderState).U32(23)}));
}

TEST(GfxRecordingSystem, AnswersAdapterQueriesFromItsConfiguration) {
    ISystem* system = nullptr;
    ASSERT_EQ(CreateSystem("recording", &system), kOk);
    RecordingSystem* recordingSystem = AsRecording(system);

    EXPECT_EQ(system->GetAdapterCount(), 1u);
    DisplayMode desktop{};
    ASSERT_EQ(system->GetAdapterDisplayMode(0, &desktop), kOk);
    EXPECT_EQ(desktop.width, 1920u);
    EXPECT_EQ(desktop.format, Format::X8R8G8B8);
    // Modes are counted per display format. The default adapter lists seven for X8R8G8B8, and a
    // format with alpha gets 0 rather than an error.
    EXPECT_EQ(system->GetAdapterModeCount(0, Format::X8R8G8B8), 7u);
    EXPECT_EQ(system->GetAdapterModeCount(0, Format::A8R8G8B8), 0u);

    AdapterConfig second = DefaultRecordingAdapter();
    // The second monitor lies to the right of the first on one shared desktop: it runs from x =
    // 1920 to 3200, which is the 1280 pixels of its desktop mode.
    second.monitor = {1920, 0, 3200, 1024};
    second.desktop = {1280, 1024, 75, Format::R5G6B5};
    second.modes = {{800, 600, 60, Format::R5G6B5}, {1280, 1024, 75, Format::R5G6B5}};
    std::snprintf(second.identifier.description, sizeof second.identifier.description, "NVIDIA Test");
    // SetAdapters replaces the whole list, so the default adapter is passed again to remain
    // adapter 0.
    recordingSystem->SetAdapters({DefaultRecordingAdapter(), second});

    EXPECT_EQ(system->GetAdapterCount(), 2u);
    EXPECT_EQ(system->GetAdapterModeCount(1, Format::R5G6B5), 2u);
    DisplayMode mode{};
    // The mode index counts within the modes of the given format. With two R5G6B5 modes the valid
    // indices are 0 and 1, and index 2 is refused.
    ASSERT_EQ(system->EnumAdapterModes(1, Format::R5G6B5, 1, &mode), kOk);
    EXPECT_EQ(mode.width, 1280u);
    EXPECT_EQ(mode.refreshRate, 75u);
    EXPECT_EQ(system->EnumAdapterModes(1, Format::R5G6B5, 2, &mode), kErrInvalidCall);
    Rect monitor{};
    ASSERT_EQ(system->GetAdapterMonitorRect(1, &monitor), kOk);
    EXPECT_EQ(monitor.left, 1920);
    EXPECT_EQ(monitor.right, 3200);
    AdapterIdentifier identifier{};
    ASSERT_EQ(system->GetAdapterIdentifier(1, 0, &identifier), kOk);
    EXPECT_STREQ(identifier.description, "NVIDIA Test");
    EXPECT_EQ(system->GetAdapterDisplayMode(2, &mode), kErrInvalidCall);

    // The query for adapter 2, one past the end, was refused and is logged all the same, with the
    // adapter number and without the output pointer.
    EXPECT_EQ(recordingSystem->Log().Calls().back(), Call(CallId::GetAdapterDisplayMode).U32(2));
    EXPECT_EQ(system->Release(), 0u);
}

TEST(GfxRecordingSystem, ChecksFormatsWithTheirUsages) {
    ISystem* system = nullptr;
    ASSERT_EQ(CreateSystem("recording", &system), kOk);
    RecordingSystem* recordingSystem = AsRecording(system);
    // The adapter, device type and display format stay fixed, so a table row varies just the
    // usage, the resource type and the format.
    const auto check = [system](uint32_t usage, ResourceType type, Format format) {
        return system->CheckDeviceFormat(0, DeviceType::Hal, Format::X8R8G8B8, usage, type, format);
    };
    struct Case {
        uint32_t usage;
        ResourceType type;
        Format format;
        Result expected;
    };
    // Each usage bit asked for must be supported by the format. Depth formats are accepted as
    // depth targets and refused as render targets, colour formats the other way round, and a
    // compressed format can be sampled but not drawn to.
    const Case kCases[] = {
        {kUsageRenderTarget | kUsageQueryPostPixelShaderBlending, ResourceType::Texture,
         Format::A16B16G16R16F, kOk},
        {kUsageDepthStencil, ResourceType::Texture, Format::D24S8, kOk},
        {kUsageDepthStencil, ResourceType::Texture, Format::Df24, kOk},
        {kUsageDepthStencil, ResourceType::Texture, Format::Intz, kOk},
        {kUsageRenderTarget, ResourceType::Surface, Format::Null, kOk},
        {kUsageRenderTarget | kUsageAutoGenMipmap, ResourceType::Texture, Format::A8R8G8B8, kOk},
        {kUsageQueryFilter, ResourceType::Texture, Format::R16F, kOk},
        {0, ResourceType::Texture, Format::Dxt4, kOk},
        {kUsageRenderTarget, ResourceType::Texture, Format::Dxt1, kErrNotAvailable},
        {kUsageRenderTarget, ResourceType::Texture, Format::D24S8, kErrNotAvailable},
        {kUsageDepthStencil, ResourceType::Texture, Format::A8R8G8B8, kErrNotAvailable},
        {0, ResourceType::VertexBuffer, Format::Index16, kErrNotAvailable},
        {0, ResourceType::Texture, Format::Unknown, kErrNotAvailable},
    };
    for (const Case& c : kCases) {
        EXPECT_EQ(check(c.usage, c.type, c.format), c.expected) << static_cast<uint32_t>(c.format);
    }

    // A card that lacks a format, or one of its usages.
    recordingSystem->SetFormatSupport(Format::Dxt4, false);
    // The last argument lists the usages that the format keeps. R16F is left with render target
    // use alone, so the filter query that passed in the table now fails while the render target
    // query still succeeds.
    recordingSystem->SetFormatSupport(Format::R16F, true, kUsageRenderTarget);
    EXPECT_EQ(check(0, ResourceType::Texture, Format::Dxt4), kErrNotAvailable);
    EXPECT_EQ(check(kUsageQueryFilter, ResourceType::Texture, Format::R16F), kErrNotAvailable);
    EXPECT_EQ(check(kUsageRenderTarget, ResourceType::Texture, Format::R16F), kOk);
    EXPECT_EQ(
        system->CheckDeviceFormat(0, DeviceType::Hal, Format::A8R8G8B8, 0, ResourceType::Texture, Format::L8),
        kErrInvalidCall);  // not a display format

    // The answer for a depth format that can't be used is kErrNotAvailable, the same as for an
    // unsupported texture format. kErrInvalidCall is kept for questions that make no sense, such
    // as the display format above.
    EXPECT_EQ(
        system->CheckDepthStencilMatch(0, DeviceType::Hal, Format::X8R8G8B8, Format::X8R8G8B8, Format::D24S8),
        kOk);
    EXPECT_EQ(
        system->CheckDepthStencilMatch(0, DeviceType::Hal, Format::X8R8G8B8, Format::X8R8G8B8, Format::L8),
        kErrNotAvailable);
    uint32_t quality = 0;
    EXPECT_EQ(system->CheckDeviceMultiSampleType(0, DeviceType::Hal, Format::A8R8G8B8, true,
                                                 MultisampleType::Samples4, &quality),
              kOk);
    // quality started at 0, so the call must have written the number of quality levels, which is 1
    // for this sample type.
    EXPECT_EQ(quality, 1u);
    EXPECT_EQ(system->CheckDeviceFormatConversion(0, DeviceType::Hal, Format::X8R8G8B8, Format::A8R8G8B8),
              kOk);

    // This is the first table row as numbers: adapter 0, device type 1, display format 22, both
    // usage bits joined as 0x80001, resource type 3 and format 113.
    EXPECT_EQ(recordingSystem->Log().Calls()[0],
              Call(CallId::CheckDeviceFormat).U32(0).U32(1).U32(22).U32(0x80001).U32(3).U32(113));
    EXPECT_EQ(system->Release(), 0u);
}

TEST(GfxRecordingSystem, DefaultCapsMeetTheRendererRequirements) {
    const Caps caps = DefaultRecordingCaps();
    // Each pair is the reported limit and the smallest value accepted. Larger limits pass, so the
    // default caps may grow without a change here.
    const std::pair<uint32_t, uint32_t> kLimits[] = {
        {caps.maxTextureWidth, 2048},
        {caps.maxTextureHeight, 2048},
        {caps.maxUserClipPlanes, 6},
        {caps.maxPrimitiveCount, 65636},
        {caps.maxVertexIndex, 65636},
        {caps.maxStreams, 8},
        {caps.maxStreamStride, 255},
        {caps.maxVertexShaderConst, 256},
        {caps.numSimultaneousRTs, 4},
        {caps.maxVertexShader30InstructionSlots, 512},
        {caps.maxPixelShader30InstructionSlots, 256},
    };
    for (const auto& [value, minimum] : kLimits)
        EXPECT_GE(value, minimum);
    // The version is compared by its major part, so the other bits of the version value play no
    // role.
    EXPECT_GE(ShaderVersionMajor(caps.vertexShaderVersion), 3u);
    EXPECT_GE(ShaderVersionMajor(caps.pixelShaderVersion), 3u);
    const std::pair<uint32_t, uint32_t> kRequired[] = {
        {caps.caps2, kCaps2DynamicTextures},
        {caps.presentationIntervals, kPresentIntervalOne | kPresentIntervalImmediate},
        {caps.devCaps, kDevCapsPureDevice | kDevCapsHwRasterization | kDevCapsHwTransformAndLight},
        {caps.primitiveMiscCaps, kPrimMiscCapsColorWriteEnable | kPrimMiscCapsIndependentWriteMasks |
                                     kPrimMiscCapsSeparateAlphaBlend |
                                     kPrimMiscCapsMrtPostPixelShaderBlending},
        {caps.rasterCaps, kRasterCapsScissorTest},
        {caps.textureCaps, kTextureCapsMipmap | kTextureCapsMipCubemap | kTextureCapsMipVolumemap},
        {caps.srcBlendCaps, 0x3FFF},
        {caps.textureFilterCaps, kFilterCapsMinPoint | kFilterCapsMinLinear | kFilterCapsMipPoint |
                                     kFilterCapsMipLinear | kFilterCapsMagPoint | kFilterCapsMagLinear},
        {caps.stencilCaps, 0x1FF},
        {caps.declTypes, kDeclTypeCapsUByte4 | kDeclTypeCapsUByte4N | kDeclTypeCapsShort2N |
                             kDeclTypeCapsShort4N | kDeclTypeCapsFloat16x2 | kDeclTypeCapsFloat16x4},
    };
    // Masking and comparing with the full mask demands all the required bits and allows extra
    // ones. A plain test for non-zero would pass with a single bit of the set.
    for (const auto& [bits, required] : kRequired)
        EXPECT_EQ(bits & required, required);
}

// Each case starts from windowed parameters that are valid, makes one change and states the
// result, so a refusal can be put down to that change.
TEST(GfxRecordingSystem, ValidatesAndCompletesPresentationParameters) {
    ISystem* system = nullptr;
    ASSERT_EQ(CreateSystem("recording", &system), kOk);
    struct Case {
        const char* what;
        std::function<void(PresentParameters&)> change;
        Result expected;
    };
    const Case kCases[] = {
        {"windowed", [](PresentParameters&) {}, kOk},
        {"no size in a window", [](PresentParameters& p) { p.backBufferWidth = 0; }, kErrInvalidCall},
        {"four back buffers", [](PresentParameters& p) { p.backBufferCount = 4; }, kErrInvalidCall},
        {"copy with two back buffers",
         [](PresentParameters& p) {
             // A copying swap works from a single back buffer, so two together with Copy are
             // refused.
             p.swapEffect = SwapEffect::Copy;
             p.backBufferCount = 2;
         },
         kErrInvalidCall},
        {"interval two in a window",
         [](PresentParameters& p) { p.presentationInterval = kPresentIntervalTwo; }, kErrInvalidCall},
        {"colour depth buffer", [](PresentParameters& p) { p.autoDepthStencilFormat = Format::A8R8G8B8; },
         kErrInvalidCall},
        {"full screen on a listed mode",
         [](PresentParameters& p) {
             // The same interval of two that was refused in a window is accepted here, so the rule
             // depends on the windowed flag.
             p.windowed = false;
             p.backBufferWidth = 1280;
             p.backBufferHeight = 720;
             p.presentationInterval = kPresentIntervalTwo;
         },
         kOk},
        {"full screen on an unlisted mode",
         [](PresentParameters& p) {
             // In full screen the size has to be one of the adapter's listed modes; a width of
             // 1234 is in none of them. A window has no such limit.
             p.windowed = false;
             p.backBufferWidth = 1234;
         },
         kErrInvalidCall},
        {"full screen at an unlisted rate",
         [](PresentParameters& p) {
             // A mode is a size together with a refresh rate, so the rate has to match the list as
             // well.
             p.windowed = false;
             p.fullScreenRefreshRateInHz = 75;
         },
         kErrInvalidCall},
    };
    for (const Case& c : kCases) {
        // CreateDevice writes completed values back into the parameters, so each case needs a
        // fresh set to be independent of the one before.
        PresentParameters params = Windowed();
        c.change(params);
        IDevice* device = nullptr;
        EXPECT_EQ(system->CreateDevice(0, DeviceType::Hal, nullptr, kCreateHardwareVertexProcessing, &params,
                                       &device),
                  c.expected)
            << c.what;
        // The pointer and the result must agree: a device exactly when the call succeeded, and
        // null after a refusal.
        EXPECT_EQ(device == nullptr, c.expected != kOk) << c.what;
        if (device != nullptr) {
            EXPECT_EQ(device->Release(), 0u);
        }
    }

    // Completed in place: one back buffer, the desktop's format in a window.
    PresentParameters params = Windowed();
    // An unknown back buffer format in a window asks for the desktop's own format, which the
    // default adapter has as X8R8G8B8.
    params.backBufferFormat = Format::Unknown;
    IDevice* device = nullptr;
    ASSERT_EQ(
        system->CreateDevice(0, DeviceType::Hal, nullptr, kCreateHardwareVertexProcessing, &params, &device),
        kOk);
    EXPECT_EQ(params.backBufferCount, 1u);
    EXPECT_EQ(params.backBufferFormat, Format::X8R8G8B8);
    EXPECT_EQ(device->Release(), 0u);

    // A device type that this backend lacks gives kErrNotAvailable, while the two bad arguments
    // after it give kErrInvalidCall: flags that name no way of processing vertices, and adapter 1
    // where just adapter 0 exists.
    EXPECT_EQ(
        system->CreateDevice(0, DeviceType::Ref, nullptr, kCreateHardwareVertexProcessing, &params, &device),
        kErrNotAvailable);
    EXPECT_EQ(system->CreateDevice(0, DeviceType::Hal, nullptr, kCreateMultithreaded, &params, &device),
              kErrInvalidCall);
    EXPECT_EQ(
        system->CreateDevice(1, DeviceType::Hal, nullptr, kCreateHardwareVertexProcessing, &params, &device),
        kErrInvalidCall);
    // The planned failure is used up by one call. The same valid arguments first return the given
    // error and then succeed.
    AsRecording(system)->FailNextCreateDevice(kErrOutOfMemory);
    EXPECT_EQ(
        system->CreateDevice(0, DeviceType::Hal, nullptr, kCreateHardwareVertexProcessing, &params, &device),
        kErrOutOfMemory);
    ASSERT_EQ(
        system->CreateDevice(0, DeviceType::Hal, nullptr, kCreateHardwareVertexProcessing, &params, &device),
        kOk);
    EXPECT_EQ(device->Release(), 0u);
    EXPECT_EQ(system->Release(), 0u);
}

}  // namespace
