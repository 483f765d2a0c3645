/*
 * Runs the render library against a recording graphics system and checks which calls reach the
 * device, in what order, and which result codes come back. The fixture starts the library, puts in
 * the recording system and makes the device through CreateDevice; tests then script capabilities,
 * present results or cooperative levels and read the call log. Present failures are driven through
 * EndFrame, which runs the whole recovery before it returns. Hooks are mostly lambdas without
 * captures, so what they see is kept in static members that outlive a test and have to be cleared
 * at its start. The gamma and aspect tests need no device and use plain objects.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "compat/gfx/recording.h"
#include "engine/render/core/device/pcdevice.h"
#include "engine/render/core/geometry/buffers.h"
#include "engine/render/core/library/genericlib.h"
#include "engine/render/core/library/gfx.h"
#include "engine/render/core/library/gfxlog.h"
#include "engine/render/core/library/initparams.h"
#include "engine/render/core/library/messages.h"
#include "engine/render/core/resources/resourcemanager.h"
#include "engine/render/core/textures/texture.h"
#include "support/test_support.h"
#include "tests/engine/render/core/capture.h"

namespace {

using namespace compat::gfx;

// The library with a recording graphics system whose capabilities the test scripts; the device is made by
// the library's own CreateDevice, as the render thread makes it.
class DeviceStartupTest : public testing::Test {
  protected:
    // Order matters here: oxGfxPreInit comes before the configuration and the library object are
    // used, and the recording system gets its one adapter before the adapter list is built from
    // it. An adapter set after Build would not be in the list that Create reads with Get(0).
    DeviceStartupTest() {
        EXPECT_EQ(oxGfxPreInit(), 0u);
        config = GetGfxConfig();
        // The configuration holds a pointer into logPath, not a copy made here, so logPath must
        // not be reassigned while the library is up.
        config->logFileName = logPath.c_str();
        config->recordDeviceCalls = 1;
        lib = g_GfxGenericLib;
        EXPECT_EQ(CreateRecordingSystem(&lib->direct3D), kOk);
        AsRecording(lib->direct3D)->SetAdapters({DefaultRecordingAdapter()});
        EXPECT_EQ(g_GfxLog->Open(logPath.c_str()), 0u);
        lib->adapters.Build(*lib->direct3D, 16.0f / 9.0f);
    }
    // Runs before the members are destroyed, so the log path and its directory still exist while
    // oxGfxTerm shuts the library down.
    ~DeviceStartupTest() override {
        g_GfxSceneHooks.sceneMessage = nullptr;
        // The wrapper is taken out of the library before it is released and deleted, so oxGfxTerm
        // finds a null pointer instead of a deleted object. When the card was refused the pointer
        // is already null and the block is skipped.
        if (oxGfxPCDevice* wrapper = std::exchange(lib->deviceWrapper, nullptr)) {
            wrapper->ReleaseWrappedDevice();
            delete wrapper;
        }
        oxGfxTerm();
    }

    RecordingSystem& System() { return *AsRecording(lib->direct3D); }
    // 0, or CreateDevice's result; the device (when made) in `device`.
    uint32_t Create(uint32_t width = 1280, uint32_t height = 720) {
        // The size is looked up among the modes of the first adapter, so a test may ask only for a
        // size the recording adapter offers. FindMode also fills a depth format, but the device is
        // made with the fixed 24 and 8 bit pair.
        oxGfxAdapter& adapter = *lib->adapters.Get(0);
        uint32_t mode = oxGfxAdapter::kNoMode;
        oxGfxDepthFormat depth;
        EXPECT_EQ(adapter.FindMode(width, height, 32, false, mode, depth), 0u);
        const uint32_t result = lib->CreateDevice(adapter, mode, {24, 8}, {0, 1});
        // Copied on failure as well, so after a refusal `device` is null and does not keep the
        // pointer from an earlier call.
        device = lib->deviceWrapper;
        return result;
    }
    // Goes through the device's cache, so it can be used only after Create has returned 0. Log and
    // Calls depend on it too.
    RecordingDevice& Recording() { return *AsRecording(device->Cache()->Device()); }
    // The device's own log. Calls made on the system, such as CreateDevice, are in System().Log()
    // instead.
    CallLog& Log() { return Recording().Log(); }
    // Picks out the logged calls with one of the given ids. The outer loop walks the log, so the
    // result keeps the order of the calls, whatever the order of the ids. An id listed twice would
    // give each of its calls twice.
    std::vector<Call> Calls(std::initializer_list<CallId> ids) {
        std::vector<Call> calls;
        for (const Call& call : Log().Calls())
            for (CallId id : ids)
                if (call.id() == id) calls.push_back(call);
        return calls;
    }
    std::string RenderLog() const { return zorva::test::ReadFile(logPath); }

    // Declared before logPath, whose initialiser uses it; members are initialised in the order
    // they are declared.
    zorva::test::TempDir dir;
    std::string logPath = dir / "zuDidozuvo.log";
    ChannelCapture capture;
    oxGfxInitParams* config = nullptr;
    oxGfxGenericLib* lib = nullptr;
    oxGfxPCDevice* device = nullptr;
};

// ---- Capabilities ----------------------------------------------------------------------------------------

TEST_F(DeviceStartupTest, CapabilitiesDecideWhetherTheCardRunsTheGame) {
    // `created` is Create's result: 0 for a device, 1 for a refusal. `reason` is compared with the
    // device's failureReason when there is a device, and with the library's errorCode when there
    // is none; in a refused case 0xFFFFFFFF means that the code is not compared.
    struct Case {
        const char* what;
        void (*change)(Caps&);
        Format missingFormat;
        uint32_t created, reason;
    };
    // A missing capability does not have to refuse the card: without FLOAT16_4 or the four-frame
    // interval the device is still made, with 4 as its failureReason. The primitive cases bracket
    // the limit: 65536 is refused and 65636 accepted, so the smallest accepted count lies from
    // 65537 to 65636.
    const Case cases[] = {
        {"everything", [](Caps&) {}, Format::Unknown, 0, 0xFFFFFFFF},
        {"only DXT4 missing", [](Caps&) {}, Format::Dxt4, 1, 2},
        {"only FLOAT16_4 missing", [](Caps& c) { c.declTypes &= ~kDeclTypeCapsFloat16x4; }, Format::Unknown,
         0, 4},
        {"65535 primitives", [](Caps& c) { c.maxPrimitiveCount = 65535; }, Format::Unknown, 1, 0xFFFFFFFF},
        {"65536 primitives", [](Caps& c) { c.maxPrimitiveCount = 65536; }, Format::Unknown, 1, 0xFFFFFFFF},
        {"65636 primitives", [](Caps& c) { c.maxPrimitiveCount = 65636; }, Format::Unknown, 0, 0xFFFFFFFF},
        {"pixel shader 2.0", [](Caps& c) { c.pixelShaderVersion = PixelShaderVersion(2, 0); },
         Format::Unknown, 1, 0},
        {"no scissor test", [](Caps& c) { c.rasterCaps &= ~kRasterCapsScissorTest; }, Format::Unknown, 1,
         0xFFFFFFFF},
        {"no four-frame interval", [](Caps& c) { c.presentationIntervals &= ~kPresentIntervalFour; },
         Format::Unknown, 0, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts again from the default capabilities, and the DXT4 support below is set
        // to true or false each time, so nothing carries over from the case before.
        Caps caps = DefaultRecordingCaps();
        c.change(caps);
        System().SetCaps(caps);
        System().SetFormatSupport(Format::Dxt4, c.missingFormat != Format::Dxt4);
        EXPECT_EQ(Create(), c.created);
        if (c.created == 0) {
            // A fatal check, because the lines after it dereference the device.
            ASSERT_NE(device, nullptr);
            EXPECT_EQ(device->failureReason, c.reason);
            EXPECT_EQ(device->vendor, 2u);
            EXPECT_EQ(device->capabilities[kGfxCapDxt5], 1);
            EXPECT_EQ(device->CanFilterG16R16F, 0) << "the recording card cannot filter G16R16F";
        } else {
            EXPECT_EQ(device, nullptr);  // a refused card leaves no device
            if (c.reason != 0xFFFFFFFF) {
                EXPECT_EQ(lib->errorCode, static_cast<int32_t>(c.reason));
            }
        }
    }
}

TEST_F(DeviceStartupTest, TheDeviceIsCreatedForAWindowAndShowsBlackBeforeTheDefaultStates) {
    ASSERT_EQ(Create(), 0u);
    // Device creation is a call on the system, so it is looked up in the system's log. The
    // arguments are read by position: 1 is the device type, 3 the behaviour flags and 4 the
    // present parameters.
    const std::vector<Call>& calls = System().Log().Calls();
    const auto created = std::find_if(calls.begin(), calls.end(),
                                      [](const Call& c) { return c.id() == CallId::CreateDevice; });
    ASSERT_NE(created, calls.end());
    EXPECT_EQ(created->U32At(1), static_cast<uint32_t>(DeviceType::Hal));
    EXPECT_EQ(created->U32At(3), 0x44u);  // hardware vertex processing, multithreaded
    const PresentParameters params = created->ValueAt<PresentParameters>(4);
    EXPECT_EQ(params.backBufferWidth, 1280u);
    EXPECT_EQ(params.backBufferHeight, 720u);
    EXPECT_EQ(static_cast<uint32_t>(params.backBufferFormat), 22u);        // X8R8G8B8
    EXPECT_EQ(static_cast<uint32_t>(params.swapEffect), 3u);               // copy
    EXPECT_EQ(params.presentationInterval, 0x80000000u);                   // immediate in a window
    EXPECT_EQ(static_cast<uint32_t>(params.autoDepthStencilFormat), 75u);  // D24S8
    EXPECT_TRUE(params.windowed);

    // The device's first calls: one black clear and one present, then the default states.
    const std::vector<Call>& deviceCalls = Log().Calls();
    // Only clears, presents and render states are collected, so other start-up calls may lie
    // between them without failing the test. What counts is that the first state comes after the
    // black frame has been shown.
    std::vector<CallId> first;
    for (const Call& call : deviceCalls)
        if (call.id() == CallId::Clear || call.id() == CallId::Present || call.id() == CallId::SetRenderState)
            first.push_back(call.id());
    ASSERT_GE(first.size(), 3u);
    EXPECT_EQ(first[0], CallId::Clear);
    EXPECT_EQ(first[1], CallId::Present);
    EXPECT_EQ(first[2], CallId::SetRenderState);
    const auto clear = std::find_if(deviceCalls.begin(), deviceCalls.end(),
                                    [](const Call& c) { return c.id() == CallId::Clear; });
    EXPECT_EQ(clear->U32At(2), kClearTarget);
    EXPECT_EQ(clear->U32At(3), 0u);  // black
}

TEST_F(DeviceStartupTest, AFreshCacheGetsTheDefaultStatesInTableOrderOnce) {
    ASSERT_EQ(Create(), 0u);
    // Forgets what the cache believes the device holds. Start-up has already applied these states,
    // and without the reset the cache would drop the repeated values, leaving too few calls in the
    // log.
    device->Cache()->ResetStateCache();
    Log().Clear();
    device->ApplyDefaultRenderStates();
    const std::vector<Call> states = Calls({CallId::SetRenderState});
    const uint32_t expected[][2] = {
        {7, 1},  {8, 3},  {9, 2},           {14, 1},  {15, 0},  {19, 2},  {20, 1},  {22, 3}, {23, 4},
        {24, 0}, {25, 8}, {26, 0},          {27, 0},  {28, 0},  {52, 0},  {53, 1},  {54, 1}, {55, 1},
        {56, 8}, {57, 0}, {58, 0xFFFFFFFF}, {137, 0}, {143, 0}, {152, 0}, {168, 15}};
    // Fatal, so that the loop cannot index past the 25 rows of the table when more states than
    // that were sent.
    ASSERT_EQ(states.size(), 25u);
    for (size_t i = 0; i < states.size(); ++i) {
        EXPECT_EQ(states[i].U32At(0), expected[i][0]) << i;
        EXPECT_EQ(states[i].U32At(1), expected[i][1]) << i;
    }
    // The second time the cache already holds all 25 values, so no render state may reach the
    // device.
    Log().Clear();
    device->ApplyDefaultRenderStates();
    EXPECT_TRUE(Calls({CallId::SetRenderState}).empty());
}

// ---- Gamma -----------------------------------------------------------------------------------------------

TEST(GammaRampTest, LevelsFollowTheBaseAndOffsetsClampedToTenSteps) {
    // With zero settings the base is level 5. The exponent is 1 / (level * 0.14 + 0.6), here 1 /
    // 1.3, so entry 128 is (128 / 255) ^ 0.769 * 65535, about 38567. The tolerance of 1 leaves
    // room for float rounding.
    oxGfxPCDevice device;
    device.InitGammaSettings(0, 0, 0, 0);
    // A reference to the ramp inside the device: later calls to ComputeGammaRamp refill it, and
    // the checks below read the new values through the same name.
    const GammaRamp& ramp = *device.ComputeGammaRamp();  // base 5: exponent 1 / 1.3
    for (const uint16_t* channel : {ramp.red, ramp.green, ramp.blue}) {
        EXPECT_EQ(channel[0], 0);
        EXPECT_NEAR(channel[128], 38567, 1);
        EXPECT_NEAR(channel[254], 65337, 1);
        EXPECT_EQ(channel[255], 65535);
    }
    // The curve worked out separately for a level that is already clamped. At index 100, level 10
    // gives exponent 1 / 2, about 41039, and level 0 gives exponent 1 / 0.6, about 13769.
    auto expected = [](int i, float level) {
        return static_cast<uint16_t>(std::pow(i / 255.0f, 1.0f / (level * 0.14f + 0.6f)) * 65535.0f);
    };
    device.gammaBase = 10;
    // Base 10 plus offset 10 would be 20, which is clamped to 10, so red has to match green, whose
    // offset is 0.
    device.gammaRed = 10;  // stays at level 10
    device.ComputeGammaRamp();
    EXPECT_NEAR(ramp.red[100], expected(100, 10), 1);
    EXPECT_NEAR(ramp.green[100], expected(100, 10), 1);
    device.gammaBase = 0;
    device.gammaRed = 0;
    device.gammaGreen = -10;  // level 0, the darkest curve: exponent 1 / 0.6
    device.ComputeGammaRamp();
    EXPECT_NEAR(ramp.green[100], expected(100, 0), 1);
    // Red is at level 0 too, from base 0 and offset 0, so the two entries are equal; adding 1
    // turns the strict comparison into "not above".
    EXPECT_LT(ramp.green[100], ramp.red[100] + 1);
}

// Guards the shortcut that skips the work when the levels have not changed. Levels of 0, 0, 0 must
// not be taken for a ramp that was already computed.
TEST(GammaRampTest, TheSameSettingsComputeTheRampOnceAndAllZeroLevelsAreFilledToo) {
    oxGfxPCDevice device;
    device.gammaBase = 0;  // all three levels 0: the first call of the program must still fill the ramp
    device.ComputeGammaRamp();
    // The counter is static and shared by all devices in the process, so the test compares it with
    // this starting value and not with a fixed number.
    const uint32_t computed = oxGfxPCDevice::GammaRampComputations();
    // The last entry is 65535 at every level, since 1 to any power is 1, so it shows that the ramp
    // was filled.
    EXPECT_EQ(device.gammaRamp.red[255], 65535);
    device.ComputeGammaRamp();
    EXPECT_EQ(oxGfxPCDevice::GammaRampComputations(), computed);
    device.gammaBase = 3;
    device.ComputeGammaRamp();
    device.ComputeGammaRamp();
    EXPECT_EQ(oxGfxPCDevice::GammaRampComputations(), computed + 1);
}

// ---- Viewport --------------------------------------------------------------------------------------------

TEST(FitAspectTest, TheViewKeepsTheGameAspectInsideTheMode) {
    // `factor` is the aspect the game wants and `screen` that of the display. In the first case
    // the width stays and the height becomes 1280 / (16 / 9) = 720; in the second the height stays
    // and the width becomes 720 * 4 / 3 = 960. Equal aspects leave the mode as it is.
    struct Case {
        uint32_t w, h;
        float factor, screen;
        uint32_t viewW, viewH;
    };
    const Case cases[] = {
        {1280, 1024, 16.0f / 9.0f, 1.25f, 1280, 720},
        {1280, 720, 4.0f / 3.0f, 16.0f / 9.0f, 960, 720},
        {1920, 1080, 16.0f / 9.0f, 16.0f / 9.0f, 1920, 1080},
    };
    for (const Case& c : cases) {
        oxGfxDisplayMode mode;
        mode.backBufferWidth = c.w;
        mode.backBufferHeight = c.h;
        mode.aspectRatio = c.factor;
        uint32_t w = 0, h = 0;
        oxGfxDisplayMode::FitAspect(mode, c.screen, w, h);
        EXPECT_EQ(w, c.viewW) << c.w << "x" << c.h;
        EXPECT_EQ(h, c.viewH) << c.w << "x" << c.h;
    }
}

// The view is 720 lines high in a mode of 1024, so it starts at (1024 - 720) / 2 = 152, with equal
// bars above and below.
TEST_F(DeviceStartupTest, TheFirstViewportIsCentredWhenTheAspectIsKept) {
    ASSERT_EQ(Create(), 0u);
    oxGfxDisplayMode mode;
    mode.backBufferWidth = 1280;
    mode.backBufferHeight = 1024;
    mode.aspectRatio = 16.0f / 9.0f;
    device->displayMode = &mode;
    config->screenAspectRatio = 1.25f;
    device->UpdateViewport();
    EXPECT_EQ(device->viewports[0].x, 0u);
    EXPECT_EQ(device->viewports[0].y, 152u);
    EXPECT_EQ(device->viewports[0].width, 1280u);
    EXPECT_EQ(device->viewports[0].height, 720u);
    config->screenAspectRatio = 0.0f;  // a window shows the whole mode
    device->UpdateViewport();
    EXPECT_EQ(device->viewports[0].y, 0u);
    EXPECT_EQ(device->viewports[0].height, 1024u);
    // The mode is a local of this test and is gone before the fixture's destructor runs, so the
    // device must not keep pointing at it.
    device->displayMode = nullptr;
}

TEST_F(DeviceStartupTest, TheMemoryProbeStopsAtItsBudgetAndReleasesEverySurface) {
    ASSERT_EQ(Create(), 0u);
    // Far more memory than the probe may take, so it has to end at its own limit and not at a
    // failed allocation. The 64-bit operand is needed because 8 << 30 does not fit in 32 bits.
    Recording().SetVideoMemoryBudget(uint64_t{8} << 30);
    const uint64_t before = Recording().VideoMemoryUsed();
    const uint32_t probed = device->ProbeVideoMemory();
    EXPECT_GT(probed, 0u);
    EXPECT_LE(probed, oxGfxPCDevice::kProbeBudgetBytes);
    // The same use as before the probe shows that its surfaces were released.
    EXPECT_EQ(Recording().VideoMemoryUsed(), before);
    EXPECT_NE(RenderLog().find("stopped at the probe's budget"), std::string::npos);
    // Now the card runs out first. The room is set relative to what the device already uses, so
    // exactly 20 MiB are free, and the answer must lie between 20 and 21 MiB.
    Recording().SetVideoMemoryBudget(before + (uint64_t{20} << 20));  // 5 targets of 4 MiB, then smaller ones
    const uint32_t small = device->ProbeVideoMemory();
    EXPECT_GE(small, 20u << 20);
    EXPECT_LE(small, 21u << 20);
    EXPECT_EQ(Recording().VideoMemoryUsed(), before);
}

// ---- Frame end and device loss ----------------------------------------------------------------------------

TEST_F(DeviceStartupTest, EndFrameSetsTheClosingStatesThenTheGammaRampThenPresents) {
    ASSERT_EQ(Create(), 0u);
    // The quad made at start-up is replaced by one EndFrame can draw here. This is done before the
    // log is cleared, so its calls are not counted with the frame's.
    device->screenQuad.Release();
    ASSERT_EQ(device->screenQuad.Init(false, 0, 0), 0u);  // a quad that can draw without a shader
    // With the cache forgotten, closing states that equal the current values are sent as well, and
    // the whole list can be compared.
    device->Cache()->ResetStateCache();
    Log().Clear();
    EXPECT_EQ(device->EndFrame(), 0u);
    std::vector<std::string> order;
    for (const Call& call : Calls({CallId::SetRenderState, CallId::SetGammaRamp, CallId::Present}))
        order.push_back(ToString(call));
    const std::vector<std::string> closing = {
        "SetRenderState(15, 0)", "SetRenderState(7, 0)",  "SetRenderState(52, 0)", "SetRenderState(174, 0)",
        "SetRenderState(27, 0)", "SetRenderState(22, 1)", "SetRenderState(8, 3)"};
    // Seven states, one gamma ramp and one present. The size is checked fatally because the next
    // line takes the first seven entries by iterator.
    ASSERT_EQ(order.size(), closing.size() + 2);
    EXPECT_EQ(std::vector<std::string>(order.begin(), order.begin() + 7), closing);
    const std::vector<Call> tail = Calls({CallId::SetGammaRamp, CallId::Present});
    ASSERT_EQ(tail.size(), 2u);
    EXPECT_EQ(tail[0].U32At(0), 0u);  // swap chain 0
    EXPECT_EQ(tail[0].ValueAt<GammaRamp>(2).red[255], 65535);
    // Compares the whole call: no source or target rectangle, no other window and no dirty region.
    EXPECT_EQ(tail[1],
              Call(CallId::Present).Bytes(nullptr, 0).Bytes(nullptr, 0).Object(nullptr).Object(nullptr));
}

// A frame whose window is gone counts as a success: EndFrame returns 0, so the caller does not see
// an error, but nothing is presented.
TEST_F(DeviceStartupTest, AFrameForADestroyedWindowPresentsNothing) {
    ASSERT_EQ(Create(), 0u);
    // Only the address matters: it differs from the library's window. The pointer is set back to
    // null below, before this local goes away.
    int window = 0;
    device->window = &window;  // not the library's window: destroyed
    Log().Clear();
    EXPECT_EQ(device->EndFrame(), 0u);
    EXPECT_EQ(Log().Count(CallId::Present), 0u);
    device->window = nullptr;
}

// Each failure other than a lost device has its own code, and the closing kOk case shows that a
// failure does not stick to the next frame.
TEST_F(DeviceStartupTest, PresentFailuresBecomeTheLoopsResultCodes) {
    ASSERT_EQ(Create(), 0u);
    const std::pair<Result, uint32_t> cases[] = {
        {kErrOutOfMemory, 2}, {kErrInvalidCall, 4}, {kErrDriverInternalError, 1}, {kOk, 0}};
    for (const auto& [presented, code] : cases) {
        // One result is scripted per pass and used up by the single present of that EndFrame.
        Recording().ScriptPresentResults({presented});
        EXPECT_EQ(device->EndFrame(), code);
    }
}

// What the device-loss test watches from outside.
struct LossWatch {
    // Static, because the callbacks that fill these members capture nothing. The values survive
    // the test, so the test resets them before it installs the callbacks.
    static inline std::vector<uint8_t> activations;
    struct Seen {
        uint32_t type, command, width, height;
    };
    static inline std::vector<Seen> messages;
    static inline int pumps = 0;
    static inline RecordingDevice* device = nullptr;
    static inline bool resetWhileUnfocused = false;
};

// Drives one loss from the failed present to the working device: wait for the focus, poll the
// cooperative level, reset once, remake the default-pool buffers, announce the view size and clear
// the lost flag. All of it happens inside a single EndFrame call.
TEST_F(DeviceStartupTest, ALostDeviceWaitsForTheFocusResetsAndRestoresInOrder) {
    ASSERT_EQ(Create(), 0u);
    oxGfxResourceManager& resources = *g_GfxResourceManager;
    // Makes a loaded buffer in the given pool, 0 for default and 1 for managed. The reference
    // added here is given back by ReleaseGfxResource at the end of the test.
    auto makeBuffer = [&](uint32_t type, uint32_t pool) {
        oxGfxResource* r = resources.CreateNamedResource(kGfxNullHashcode, kGfxNullHashcode, type);
        r->AddRef();
        r->SetStateBits(kGfxResourceLoaded);
        if (type == oxGfxPCVertexBuffer::kType)
            EXPECT_EQ(static_cast<oxGfxPCVertexBuffer*>(r)->Create(256, 8, pool), 0u);
        else
            EXPECT_EQ(
                static_cast<oxGfxPCIndexBuffer*>(r)->Create(256, 8, oxGfxPCIndexBuffer::kFormat16, pool), 0u);
        return r;
    };
    auto* defaultVertices = static_cast<oxGfxPCVertexBuffer*>(makeBuffer(oxGfxPCVertexBuffer::kType, 0));
    auto* managedVertices = static_cast<oxGfxPCVertexBuffer*>(makeBuffer(oxGfxPCVertexBuffer::kType, 1));
    auto* defaultIndices = static_cast<oxGfxPCIndexBuffer*>(makeBuffer(oxGfxPCIndexBuffer::kType, 0));
    // Kept to prove that the managed buffer is the same object afterwards and was not made again
    // with equal contents.
    IVertexBuffer* managedBefore = managedVertices->DeviceBuffer();
    // Gives sampler 3 a known word, so the check after the recovery can tell a word that was reset
    // from one that was never touched.
    device->ApplySamplerWord(3, 0x1234);

    LossWatch::activations.clear();
    LossWatch::messages.clear();
    LossWatch::pumps = 0;
    LossWatch::device = &Recording();
    LossWatch::resetWhileUnfocused = false;
    lib->onActivationChanged = [](uint8_t value) { LossWatch::activations.push_back(value); };
    g_GfxSceneHooks.sceneMessage = [](oxGfxMessage* message) {
        auto* scene = static_cast<oxGfxSceneMessage*>(message);
        LossWatch::messages.push_back(
            {message->Type(), scene->command, scene->parameters[1], scene->parameters[2]});
        return 0u;
    };
    // Without the focus the handler has to wait, and the callback below is what gives the focus
    // back.
    lib->focus = 0;
    lib->lostHandler->pumpMessages = [] {
        // Three passes without the focus; no reset may be tried meanwhile.
        if (!g_GfxGenericLib->focus.load()) {
            if (LossWatch::device->Log().Count(CallId::Reset) != 0 ||
                LossWatch::device->Log().Count(CallId::TestCooperativeLevel) != 0)
                LossWatch::resetWhileUnfocused = true;
            // The third pass returns the focus and ends the wait. Nothing else in this test sets
            // it.
            if (++LossWatch::pumps == 3) g_GfxGenericLib->focus = 1;
        }
        return false;
    };
    Recording().ScriptPresentResults({static_cast<Result>(kErrDeviceLost)});
    // The first poll says the device is still lost and the second that it may be reset, hence two
    // polls and one reset in the counts below.
    Recording().ScriptCooperativeLevels({kErrDeviceLost, kErrDeviceNotReset});
    // The counts below, and the check in the callback that nothing was tried without the focus,
    // rely on a log that starts empty here.
    Log().Clear();

    EXPECT_EQ(device->EndFrame(), 0u);

    EXPECT_EQ(LossWatch::pumps, 3);
    EXPECT_FALSE(LossWatch::resetWhileUnfocused);
    EXPECT_EQ(Log().Count(CallId::TestCooperativeLevel), 2u);
    EXPECT_EQ(Log().Count(CallId::Reset), 1u);
    EXPECT_EQ(Recording().GetLossState(), LossState::Operational);
    const std::string log = RenderLog();
    const size_t lost = log.find("device is lost, waiting for focus");
    const size_t regained = log.find("focus regained, reset resources");
    ASSERT_NE(lost, std::string::npos);
    ASSERT_NE(regained, std::string::npos);
    EXPECT_LT(lost, regained);
    // The default-pool buffers were made again after the reset; the managed one kept its device buffer.
    EXPECT_NE(defaultVertices->DeviceBuffer(), nullptr);
    EXPECT_NE(defaultIndices->DeviceBuffer(), nullptr);
    EXPECT_EQ(managedVertices->DeviceBuffer(), managedBefore);
    ASSERT_EQ(LossWatch::messages.size(), 1u);
    EXPECT_EQ(LossWatch::messages[0].type, kGfxMsgScene);
    EXPECT_EQ(LossWatch::messages[0].command, 5u);
    EXPECT_EQ(LossWatch::messages[0].width, device->viewports[0].width);
    EXPECT_EQ(LossWatch::messages[0].height, device->viewports[0].height);
    // Sampler 3 held 0x1234 before the loss; the recovery sets it to 0x3FFFF like the other
    // samplers tested.
    for (uint32_t sampler : {0u, 3u, 15u, 257u})
        EXPECT_EQ(device->SamplerWord(sampler), 0x3FFFFu) << sampler;
    // Told once that the device went inactive and once that it is active again, in that order.
    EXPECT_EQ(LossWatch::activations, (std::vector<uint8_t>{0, 1}));
    EXPECT_EQ(lib->deviceLost.load(), 0);

    // The fixture's destructor clears the scene hook but not this one.
    lib->onActivationChanged = nullptr;
    for (oxGfxResource* r :
         {static_cast<oxGfxResource*>(defaultVertices), static_cast<oxGfxResource*>(managedVertices),
          static_cast<oxGfxResource*>(defaultIndices)})
        ReleaseGfxResource(r);
}

// A reset that fails must leave the state that lets a later frame try again: the lost flag stays
// 1, active stays 0, and EndFrame reports 1.
TEST_F(DeviceStartupTest, AFailedResetLeavesTheDeviceLostAndTheFrameFails) {
    ASSERT_EQ(Create(), 0u);
    Recording().ScriptPresentResults({static_cast<Result>(kErrDeviceLost)});
    Recording().ScriptCooperativeLevels({kErrDeviceNotReset});
    // Applies to one reset only, so the second recovery below goes through without any further
    // setup.
    Recording().FailNextReset(kErrDriverInternalError);
    EXPECT_EQ(device->EndFrame(), 1u);
    EXPECT_EQ(lib->deviceLost.load(), 1);
    EXPECT_EQ(lib->active.load(), 0);
    // The next lost present runs the handler again, and this time it comes back.
    Recording().ScriptPresentResults({static_cast<Result>(kErrDeviceLost)});
    Recording().ScriptCooperativeLevels({kErrDeviceNotReset});
    EXPECT_EQ(device->EndFrame(), 0u);
    EXPECT_EQ(lib->deviceLost.load(), 0);
    EXPECT_EQ(lib->active.load(), 1);
}

// A new size takes the same path as a lost device, which is why a cooperative level that allows a
// reset is scripted first.
TEST_F(DeviceStartupTest, ADisplayModeChangeResetsTheDeviceForTheNewSize) {
    ASSERT_EQ(Create(), 0u);
    Recording().ScriptCooperativeLevels({kErrDeviceNotReset});
    EXPECT_EQ(device->ChangeDisplayMode(1024, 768), 0u);
    // The log has not been cleared since Create, so the single entry also shows that start-up
    // makes no Reset call.
    const std::vector<Call> resets = Calls({CallId::Reset});
    ASSERT_EQ(resets.size(), 1u);
    EXPECT_EQ(resets[0].ValueAt<PresentParameters>(0).backBufferWidth, 1024u);
    EXPECT_EQ(device->viewports[1].width, 1024u);
    EXPECT_EQ(device->viewports[1].height, 768u);
    // The handler is taken away to show that the change fails with 1 when there is nothing to run
    // the reset, and is put back so the device is torn down as it was made.
    oxGfxDeviceLostHandler* handler = std::exchange(device->lostHandler, nullptr);
    EXPECT_EQ(device->ChangeDisplayMode(800, 600), 1u);  // no handler
    device->lostHandler = handler;
}

// ---- Start-up targets, present hook, frame statistics, query pass, the rest of a reset
// ---------------------

TEST_F(DeviceStartupTest, TheDeviceMakesItsMainTargetsAtStartUp) {
    // The fatal null checks guard the dereferences after them: manager first, then target, then
    // texture.
    ASSERT_EQ(Create(1280, 720), 0u);
    oxGfxRenderTargetManager* targets = g_GfxRenderTargetManager;
    ASSERT_NE(targets, nullptr);
    ASSERT_NE(targets->MainTarget(), nullptr);
    ASSERT_NE(targets->MainTarget()->Texture(), nullptr);
    EXPECT_EQ(targets->MainTarget()->Texture()->width, 1280u);
    EXPECT_EQ(targets->MainTarget()->Texture()->height, 720u);
    ASSERT_NE(targets->BackBufferTarget(), nullptr);
    EXPECT_NE(targets->BackBufferTarget()->Surface(), nullptr);
    ASSERT_NE(targets->DepthBufferTarget(), nullptr);
    EXPECT_NE(targets->DepthBufferTarget()->Surface(), nullptr);
    EXPECT_NE(RenderLog().find("Render targets created: main 1280x720, back buffer held, depth buffer held"),
              std::string::npos);
    // A second device start keeps the targets it finds.
    oxGfxPCRenderTarget* main = targets->MainTarget();
    // The same pointer must come back, since a target made anew would leave holders of the old one
    // behind.
    EXPECT_EQ(targets->CreateMainTargets(1280, 720, false), 0u);
    EXPECT_EQ(targets->MainTarget(), main);
}

// What the present hook saw, in order, with the device's calls around it.
struct DeviceHookWatch : oxGfxPresentHook {
    // Notes how many presents the device has logged so far. "frame at 0" therefore means the hook
    // ran before the first present, and "frame at 1" between the first and the second.
    void Frame() override {
        seen.push_back("frame at " + std::to_string(device->Log().Count(CallId::Present)));
    }
    void Release() override { seen.push_back("release"); }
    // A negative result tells the recovery that the hook could not come back.
    int32_t Restore() override {
        seen.push_back("restore");
        return restoreResult;
    }
    ~DeviceHookWatch() override { seen.push_back("deleted"); }
    // Static, so the entry written by the destructor can still be read once the hook is gone.
    static inline std::vector<std::string> seen;
    RecordingDevice* device = nullptr;
    int32_t restoreResult = 0;
};

TEST_F(DeviceStartupTest, ThePresentHookSeesEachFrameBeforePresentAndFollowsTheDevice) {
    ASSERT_EQ(Create(), 0u);
    DeviceHookWatch::seen.clear();
    // The device owns the hook from SetPresentHook on: it calls Release and then deletes it, so
    // the test must not delete it.
    auto* hook = new DeviceHookWatch;
    hook->device = &Recording();
    device->SetPresentHook(hook);
    Log().Clear();
    ASSERT_EQ(device->EndFrame(), 0u);
    ASSERT_EQ(device->EndFrame(), 0u);
    EXPECT_EQ(DeviceHookWatch::seen, (std::vector<std::string>{"frame at 0", "frame at 1"}));
    // Before the gamma ramp of its frame.
    const std::vector<Call> order = Calls({CallId::SetGammaRamp, CallId::Present});
    ASSERT_EQ(order.size(), 4u);
    EXPECT_EQ(order[0].id(), CallId::SetGammaRamp);

    // Around a lost device: the hook comes back after the reset; one that cannot fails the recovery.
    for (int32_t restored : {0, -3}) {
        SCOPED_TRACE(restored);
        DeviceHookWatch::seen.clear();
        hook->restoreResult = restored;
        Recording().ScriptPresentResults({static_cast<Result>(kErrDeviceLost)});
        Recording().ScriptCooperativeLevels({kErrDeviceNotReset});
        // The log keeps growing from pass to pass, so the expected text is built from the count
        // just before the frame.
        const uint32_t presents = Log().Count(CallId::Present);
        EXPECT_EQ(device->EndFrame(), restored < 0 ? 1u : 0u);
        EXPECT_EQ(DeviceHookWatch::seen,
                  (std::vector<std::string>{"frame at " + std::to_string(presents), "restore"}));
    }

    DeviceHookWatch::seen.clear();
    // Lets go of the hook but leaves the wrapper alive, which is why PresentHook can still be
    // asked and the fixture can still delete the wrapper.
    device->Release();
    EXPECT_EQ(DeviceHookWatch::seen, (std::vector<std::string>{"release", "deleted"}));
    EXPECT_EQ(device->PresentHook(), nullptr);
}

// Two frames more than there are slots, so slots 0 and 1 are written a second time and the index
// is seen to wrap.
TEST_F(DeviceStartupTest, FrameStatisticsFillOneSlotPerFrameAndWrap) {
    ASSERT_EQ(Create(), 0u);
    // Static, so the lambda below can read it without a capture.
    static uint64_t bytes = 0;
    oxGfxPCDevice::memoryInUseBytes = [] { return bytes; };
    // Starting from slot 0 makes frame % slots the slot that each sample should fill.
    device->frameSlot = 0;
    // A pattern other than 0, so a flag cleared by RecordFrameSample can be told from one nobody
    // wrote.
    for (uint8_t& flag : device->slotFlags)
        flag = 0xAA;
    const uint32_t slots = oxGfxPCDevice::kFrameSlots;
    for (uint32_t frame = 0; frame < slots + 2; ++frame) {
        // The sample is stored in MiB: frame 3 reports 3 << 20 = 3145728 bytes and is kept as 3.0.
        bytes = uint64_t{frame} << 20;
        device->RecordFrameSample();
        const uint32_t slot = frame % slots;
        EXPECT_EQ(device->frameSlot, (slot + 1) % slots);
        EXPECT_EQ(device->frameStartValues[slot], 4.0f);
        EXPECT_EQ(device->memoryInUse[slot], static_cast<float>(frame));
        EXPECT_EQ(device->slotFlags[device->frameSlot], 0);  // the slot entered next starts clear
        // Tests the frame and not the slot: when the index wraps back to slot 0 there is an
        // earlier frame, and the rate must be above zero.
        if (frame == 0) {
            EXPECT_EQ(device->framesPerSecond[0], 0.0f);  // no frame before the first
        } else {
            EXPECT_GT(device->framesPerSecond[slot], 0.0f);
            // The samples follow each other closely, so the time between them can be tiny; the
            // rate must still be a finite number.
            EXPECT_TRUE(std::isfinite(device->framesPerSecond[slot]));
        }
    }
    // The callback is a static member shared by all devices, so it is removed before the next
    // test.
    oxGfxPCDevice::memoryInUseBytes = nullptr;
}

TEST_F(DeviceStartupTest, TheQueryPassWritesNoColourAndTestsDepthWithoutWritingIt) {
    ASSERT_EQ(Create(), 0u);
    // Makes each state of the pass reach the log even when the device already has that value.
    device->Cache()->ResetStateCache();
    Log().Clear();
    const Viewport view{10, 20, 300, 200, 0.0f, 1.0f};
    device->BeginQueryPass(nullptr, view);
    EXPECT_EQ(Log().Count(CallId::SetDepthStencilSurface), 1u);
    EXPECT_EQ(device->CurrentViewport().width, 300u);
    EXPECT_EQ(device->CurrentViewport().y, 20u);
    std::vector<std::string> states;
    for (const Call& call : Calls({CallId::SetRenderState}))
        states.push_back(ToString(call));
    EXPECT_EQ(states, (std::vector<std::string>{"SetRenderState(168, 0)", "SetRenderState(7, 1)",
                                                "SetRenderState(52, 0)", "SetRenderState(14, 0)",
                                                "SetRenderState(137, 0)", "SetRenderState(15, 0)",
                                                "SetRenderState(27, 0)"}));
    Log().Clear();
    // Three states are sent on the way out: 168, 14 and 137. States 7, 52, 15 and 27 stay as the
    // pass set them, so whatever draws next has to set them itself if it needs other values.
    device->EndQueryPass();
    states.clear();
    for (const Call& call : Calls({CallId::SetRenderState}))
        states.push_back(ToString(call));
    EXPECT_EQ(states, (std::vector<std::string>{"SetRenderState(168, 15)", "SetRenderState(14, 1)",
                                                "SetRenderState(137, 1)"}));
}

// One list shared by three callbacks, so that their order relative to each other can be checked.
struct DeviceResetWatch {
    static inline std::vector<std::string> seen;
};

// Covers the rest of the recovery: default-pool textures are made again, the new view size is
// announced, then the camera sets are copied and the luminance is restarted, all before the lost
// flag is cleared.
TEST_F(DeviceStartupTest, ALostDeviceRemakesDefaultPoolTexturesAndTheFramesCameras) {
    ASSERT_EQ(Create(), 0u);
    auto makeTexture = [&](uint32_t pool) {
        auto* t = static_cast<oxGfxPCTexture*>(g_GfxResourceManager->CreateNamedResource(
            kGfxNullHashcode, kGfxNullHashcode, oxGfxPCTexture::kType));
        t->AddRef();
        t->SetStateBits(kGfxResourceLoaded);
        EXPECT_EQ(t->Create(0, 0, pool, 1, 64, 64, 0, kGfxTexture2D, 0), 0u);
        return t;
    };
    oxGfxPCTexture* defaultPool = makeTexture(0);
    oxGfxPCTexture* managed = makeTexture(1);
    EXPECT_FALSE(defaultPool->SurvivesReset());
    EXPECT_TRUE(managed->SurvivesReset());
    // Compared after the reset: a managed texture keeps its device object, while the default-pool
    // one only has to have one again.
    compat::gfx::IBaseTexture* managedBefore = managed->DeviceTexture();
    DeviceResetWatch::seen.clear();
    g_GfxSceneHooks.sceneMessage = [](oxGfxMessage*) {
        DeviceResetWatch::seen.push_back("view size");
        return 0u;
    };
    g_GfxDeviceResetHooks.copyCameraSets = [] { DeviceResetWatch::seen.push_back("cameras"); };
    g_GfxDeviceResetHooks.restartLuminance = [] {
        // Still inside the recovery: the lost byte is cleared last.
        DeviceResetWatch::seen.push_back(g_GfxGenericLib->deviceLost.load() ? "luminance, lost"
                                                                            : "luminance");
    };
    Recording().ScriptPresentResults({static_cast<Result>(kErrDeviceLost)});
    Recording().ScriptCooperativeLevels({kErrDeviceNotReset});
    EXPECT_EQ(device->EndFrame(), 0u);
    EXPECT_EQ(DeviceResetWatch::seen, (std::vector<std::string>{"view size", "cameras", "luminance, lost"}));
    EXPECT_NE(defaultPool->DeviceTexture(), nullptr);  // made again, empty
    EXPECT_EQ(managed->DeviceTexture(), managedBefore);
    // These hooks are global and the fixture does not clear them, so a later device loss would
    // otherwise still call the lambdas of this test.
    g_GfxDeviceResetHooks = {};
    ReleaseGfxResource(defaultPool);
    ReleaseGfxResource(managed);
}

}  // namespace
