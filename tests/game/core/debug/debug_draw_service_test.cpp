#include "game/core/debug/debug_draw_service.h"

#include <gtest/gtest.h>

#include <vector>

#include "compat/gfx/recording.h"
#include "engine/render/core/device/pcdevice.h"
#include "engine/render/core/displaylists/displaylist.h"
#include "engine/render/core/library/gfx.h"
#include "game/core/debug/display_list_recorder.h"

namespace {

float NoFrameTime() {
    return 0.0f;
}

TEST(DebugDrawService, TextsBecomeOneStripOfCellsWhoseIndicesStayInsideTheVertices) {
    CRecordingDisplayListManager manager(4096, 256, 8);
    CDebugDrawService service(manager, &NoFrameTime);
    service.DrawText(100, 50, 0xFF0000FFu, "AB C");
    ASSERT_EQ(manager.Primitives().size(), 1u);
    const GenericPrimitiveDesc& p = manager.Primitives()[0];
    EXPECT_EQ(p.type, uint32_t(kPrimitiveTriangleStrip));
    EXPECT_EQ(p.vertexCount, 12u);  // three cells: the space takes its place but draws nothing
    EXPECT_EQ(manager.Indices(p), (std::vector<uint16_t>{0, 1, 2, 3, 3, 4, 4, 5, 6, 7, 7, 8, 8, 9, 10, 11}));
    std::vector<DebugVertex> v = manager.Vertices(p);
    EXPECT_EQ(v[0].x, 100.0f);
    EXPECT_EQ(v[0].y, 50.0f);
    EXPECT_EQ(v[3].x, 107.0f);
    EXPECT_EQ(v[3].y, 63.0f);
    EXPECT_EQ(v[8].x, 124.0f);            // "C" after the space
    EXPECT_EQ(v[0].colour, 0xFFFF0000u);  // palette red in the render order
}

TEST(DebugDrawService, InstallTakesTheHostAndTheDebugLibrarysTextOutputUntilDestroyed) {
    CRecordingDisplayListManager manager(4096, 256, 8);
    const oxDebug::TextOutFunc before = g_oxDebug.textOut;
    {
        CDebugDrawService service(manager, &NoFrameTime);
        service.Install();
        EXPECT_EQ(GetDebugDrawHost(), &service);
        g_oxDebug.PrintfAt(10, 20, "HI");
        ASSERT_EQ(manager.Primitives().size(), 1u);
        EXPECT_EQ(manager.Primitives()[0].vertexCount, 8u);
    }
    EXPECT_EQ(GetDebugDrawHost(), nullptr);
    EXPECT_EQ(g_oxDebug.textOut, before);
}

// The run's set-up: the render library on a recording device, debug drawing on its display-list manager,
// and frames that draw the timed texts before they are handed over.
class RunFrames : public testing::Test {
  protected:
    RunFrames() {
        EXPECT_EQ(oxGfxPreInit(), 0u);
        oxGfxInitParams* config = GetGfxConfig();
        config->logFileName = nullptr;
        config->recordDeviceCalls = 1;
        config->maxDisplayLists = 64;
        config->displayListVertexBufferBytes = 65536;
        config->displayListIndexBufferBytes = 8192;
        EXPECT_EQ(oxGfxInit(), 0u);
        StartDebugDrawing(&NoFrameTime);
    }
    ~RunFrames() override {
        StopDebugDrawing();
        RequestRenderStop();
        BeginFrameHandshake();
        EndFrameHandshake();
        oxGfxTerm();
    }

    void Frame() {
        DrawTimedTexts();
        BeginFrameHandshake();
        EndFrameHandshake();
    }

    compat::gfx::CallLog& DeviceLog() {
        return compat::gfx::AsRecording(g_GfxGenericLib->deviceWrapper->Cache()->Device())->Log();
    }
};

TEST_F(RunFrames, TimedTextsAreDrawnThroughDisplayListsOnTheRecordingDevice) {
    AddTimedText(0, "HELLO", 5.0f, kDebugPalette[kDebugRed]);
    Frame();
    Frame();
    ASSERT_EQ(BeginFrameHandshake(), 0u);  // the render thread has drawn the frame with the text
    uint32_t textDraws = 0;
    for (const compat::gfx::Call& call : DeviceLog().Calls()) {
        if (call.id() != compat::gfx::CallId::DrawIndexedPrimitive) continue;
        // Five cells joined into one strip: 5 * 4 + 4 * 2 indices, two fewer triangles.
        if (call.U32At(call.ArgCount() - 1) == 26u) ++textDraws;
    }
    EXPECT_GE(textDraws, 1u);
    EndFrameHandshake();
}

}  // namespace
