// The render library's central object ("LIBS"): the render thread and the events of its frame hand-shake
// with the main thread, the window state the game reads, and the library's start and end.
//
// The main thread owns each frame from BeginFrame, which waits for "zuDidozuvo EOF Event" (the render
// thread has consumed the previous frame's messages), to EndFrame, which sets "Game Event" and posts the
// end-of-frame message; the render thread then executes the frame's messages while the main thread builds
// the next one.
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/render/core/gfxobject.h"
#include "engine/render/core/threadmanager.h"

class oxGfxBaseLoop;

class oxGfxGenericLib : public oxGfxTaggedObject {
  public:
    static constexpr uint32_t kTag = MemoryOrderFourCC("LIBS");

    oxGfxGenericLib() : oxGfxTaggedObject(kTag) {}
    ~oxGfxGenericLib() override;  // gives its thread (waiting for its end), events and mutex back

    // Creates the library's singletons once, in a fixed order, and records them for Term. 0, or 2 when
    // one of them could not be allocated (it stays null).
    static uint32_t PreInit();
    // Deletes the recorded singletons in reverse order, then the pool mutex. 0.
    static uint32_t Term();

    // Main thread: opens the render log, starts the render thread and waits for the end of its
    // initialisation. 0, 1 when the library could not start, 3 when the log file cannot be opened.
    uint32_t Init(oxGfxBaseLoop* loop, const char* logFileName, void* externalDevice);
    // Message types, events and render thread. 0, or 1 when the render thread cannot run.
    uint32_t InitDirect3D(void* device, oxGfxBaseLoop* loop);
    uint32_t RegisterMessageTypes();
    uint32_t CreateSyncObjects();

    // Main thread, once per frame before the frame's messages are built: waits for the render thread. 0.
    uint32_t BeginFrame();
    // Main thread, once per frame after the messages: hands the frame over. 0, 1 when the end-of-frame
    // message could not be posted.
    uint32_t EndFrame();
    // Main thread: asks the render thread to stop after its next hand-shake.
    void RequestStop();
    // Main thread, at the library's end: completes the stop protocol when the game has not, and waits
    // for the render thread's end.
    void FinishRenderThread();

    void* externalDevice = nullptr;
    oxGfxPCThread* renderThread = nullptr;
    oxGfxMutex* mutex = nullptr;  // "zuDidozuvo Mutex"
    oxGfxEvent* gameEvent = nullptr;
    oxGfxEvent* gameExitEvent = nullptr;
    oxGfxEvent* engineExitEvent = nullptr;
    oxGfxEvent* endOfFrameEvent = nullptr;
    oxGfxEvent* engineReadyEvent = nullptr;
    oxGfxEvent* messagesProcessedEvent = nullptr;
    oxGfxBaseLoop* baseLoop = nullptr;
    std::atomic<uint8_t> inGame{1};  // chooses the loading time slice
    int32_t errorCode = 5;           // the last start-up error
    void* window = nullptr;
    void* instance = nullptr;
    std::atomic<uint8_t> focus{1};
    std::atomic<uint8_t> minimised{0};
    std::atomic<uint8_t> maximised{0};
    std::atomic<uint8_t> active{1};
    double loadTimeSliceInGame = 0.0;
    double loadTimeSliceOutOfGame = 0.0;

  private:
    static uint32_t RenderThreadMain();
};

extern oxGfxGenericLib* g_GfxGenericLib;
