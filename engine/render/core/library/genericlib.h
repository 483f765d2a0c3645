// The render library's central object ("LIBS"): the render thread and the events of its frame hand-shake
// with the main thread, the window state the game reads, and the library's start and end.
//
// The main thread owns each frame from BeginFrame, which waits for "zuDidozuvo EOF Event" (the render
// thread has consumed the previous frame's messages), to EndFrame, which sets "Game Event" and posts the
// end-of-frame message; the render thread then executes the frame's messages while the main thread builds
// the next one.
//
// It also holds the graphics system ("Direct3D object") with the list of its adapters, the device wrapper,
// and the render window with its state flags and the game's callbacks. The window belongs to the render
// thread, which reports its changes through the flags (which the main thread reads) and the callbacks
// (which run on the render thread; each flag's callback runs only when the flag changes).
#pragma once

#include <atomic>
#include <cstdint>

#include "compat/gfx/gfx.h"
#include "engine/platform/memory/gfxobject.h"
#include "engine/render/core/device/adapters.h"
#include "engine/render/core/library/threadmanager.h"

class oxGfxBaseLoop;
class oxGfxMessage;
class oxGfxPCDevice;
class oxGfxDeviceLostHandler;
struct oxGfxDeviceSettings;
union SDL_Event;

// errorCode when the graphics system could make no context to draw with (as opposed to a card it refused).
constexpr int32_t kGfxErrorNoGraphicsContext = 7;

class oxGfxGenericLib : public oxGfxTaggedObject {
  public:
    static constexpr uint32_t kTag = MemoryOrderFourCC("LIBS");

    oxGfxGenericLib() : oxGfxTaggedObject(kTag) {}
    ~oxGfxGenericLib() override;  // gives its thread (waiting for its end), events and mutex back

    using FlagCallback = void (*)(uint8_t value);
    using Callback = void (*)();
    // True when the hook has taken care of the event.
    using EventHook = bool (*)(const SDL_Event& event);

    // Creates the library's singletons once, in a fixed order, and records them for Term. 0, or 2 when
    // one of them could not be allocated (it stays null).
    static uint32_t PreInit();
    // Releases the graphics system and empties the adapter list, deletes the recorded singletons in
    // reverse order, then the record types and the pool mutex. 1 when the system still had references,
    // else 0.
    static uint32_t Term();
    // The module list as PreInit recorded it (null entries for modules that could not be allocated).
    static uint32_t ModuleCount();
    static const oxGfxTaggedObject* Module(uint32_t index);

    // Main thread: starts the record types, opens the render log, starts the render thread and waits for
    // the end of its initialisation. 0, 1 when the library could not start, 3 when the log file cannot be
    // opened.
    uint32_t Init(oxGfxBaseLoop* loop, const char* logFileName, compat::gfx::IDevice* externalDevice);
    // The graphics system (unless one was given) with its adapters, the video, the message types, the
    // events and the render thread. 0, or 1 when the system cannot be had or the render thread cannot run.
    uint32_t InitDirect3D(compat::gfx::IDevice* device, oxGfxBaseLoop* loop);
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

    // Render thread: replaces the device wrapper by one whose device is made for the adapter's mode, or
    // wraps the external device. 0; the references the old device kept; or the device set-up's code
    // (also kept as the error code).
    uint32_t CreateDevice(const oxGfxAdapter& adapter, uint32_t mode, oxGfxDepthFormat depth,
                          const oxGfxDeviceSettings& settings);

    // SDL's video for the window and the displays, held from InitDirect3D to Term. False (reported) when
    // it cannot start.
    bool StartVideo();
    void StopVideo();
    bool VideoStarted() const { return videoStarted_; }
    // Main thread: gives the window the keyboard focus. False (reported) when the video driver cannot.
    bool FocusWindow();

    // Changes a window flag; the callback runs only when the value changes.
    void SetWindowFlag(std::atomic<uint8_t>& flag, uint8_t value, FlagCallback callback);

    compat::gfx::IDevice* externalDevice = nullptr;
    compat::gfx::ISystem* direct3D = nullptr;  // the graphics system; a test may give one before Init
    oxGfxAdapterList adapters;
    oxGfxPCDevice* deviceWrapper = nullptr;
    oxGfxDeviceLostHandler* lostHandler = nullptr;
    oxGfxPCThread* renderThread = nullptr;
    bool renderThreadEnded = false;  // the render thread ran and has ended: no message runs any more
    oxGfxMutex* mutex = nullptr;     // "zuDidozuvo Mutex"
    oxGfxEvent* gameEvent = nullptr;
    oxGfxEvent* gameExitEvent = nullptr;
    oxGfxEvent* engineExitEvent = nullptr;
    oxGfxEvent* endOfFrameEvent = nullptr;
    oxGfxEvent* engineReadyEvent = nullptr;
    oxGfxEvent* messagesProcessedEvent = nullptr;
    oxGfxBaseLoop* baseLoop = nullptr;
    std::atomic<uint8_t> inGame{1};  // chooses the loading time slice
    int32_t errorCode = 5;           // the last start-up error
    // Why no device could be made when the graphics system cannot make a context at all (errorCode
    // kGfxErrorNoGraphicsContext): for the player's message.
    char errorDetail[256] = {};
    void* window = nullptr;
    void* instance = nullptr;
    std::atomic<uint8_t> focus{1};
    std::atomic<uint8_t> minimised{0};
    std::atomic<uint8_t> maximised{0};
    std::atomic<uint8_t> active{1};
    std::atomic<uint8_t> deviceLost{0};  // set while the device is lost
    Callback onClose = nullptr;
    FlagCallback onFocusChanged = nullptr;
    FlagCallback onMinimisedChanged = nullptr;
    FlagCallback onMaximisedChanged = nullptr;
    FlagCallback onActivationChanged = nullptr;
    Callback onSizeChanged = nullptr;
    EventHook windowProcHook = nullptr;   // sees each event of the window before the library
    EventHook messagePumpHook = nullptr;  // sees each event before it is dispatched
    double loadTimeSliceInGame = 0.0;
    double loadTimeSliceOutOfGame = 0.0;
    // Main thread, each frame before the hand-over: the game time and this frame's step of it.
    struct FrameTime {
        float gameTime = 0.0f;
        float delta = 0.0f;
    } frameTime;
    // The current camera's two state words, as the scenes leave them; the checkpoint message carries them.
    uint32_t cameraState[2] = {};

  private:
    static uint32_t RenderThreadMain();
    uint32_t CreateSystem();
    uint32_t ReleaseDirect3D();

    bool videoStarted_ = false;
};

extern oxGfxGenericLib* g_GfxGenericLib;

// The scene library's steps in the frame hand-shake and the render loop, installed by its registration
// before the library starts; a missing step is skipped.
struct oxGfxSceneHooks {
    void (*beforeWait)() = nullptr;    // main thread, before the wait: the game side's world matrices
    void (*afterCollect)() = nullptr;  // main thread, render thread idle: what crosses to the render side
    void (*endFrame)() = nullptr;      // main thread, after the hand-over
    void (*initVideo)() = nullptr;     // render thread, once the device exists
    void (*renderScenes)() = nullptr;  // render thread, each frame: streaming, then every scene drawn
    // Render thread, each frame after the post-effect chain: the scenes drawn over the finished frame.
    void (*renderOverlayScenes)() = nullptr;
    void (*shutdown)() = nullptr;  // render thread, before the services are freed
    // Render thread: a scene message it makes itself (the view size after a device reset), handed to
    // every scene under the scene manager's lock; while null such messages reach no scene.
    uint32_t (*sceneMessage)(oxGfxMessage* message) = nullptr;
};
extern oxGfxSceneHooks g_GfxSceneHooks;

// The post-effect library's steps in the render loop, installed by its registration; a missing step is
// skipped.
struct oxGfxPostFxHooks {
    void (*initVideo)() = nullptr;                  // once the device exists
    void (*renderFrame)(oxGfxPCDevice&) = nullptr;  // each frame, after the frame's drawing, in its scene
    void (*shutdown)() = nullptr;                   // before the render targets are released
};
extern oxGfxPostFxHooks g_GfxPostFxHooks;

// Makes the module of a tag whose class lives outside the core library; PreInit calls it in the tag's
// place in the start-up order. Null restores the plain placeholder.
using oxGfxModuleFactory = oxGfxTaggedObject* (*)();
void oxGfxSetModuleFactory(uint32_t tag, oxGfxModuleFactory factory);

// Makes the library's constant manager ("CSTM") at PreInit; installed by the shader library's
// registration, before PreInit. Without it the slot holds a placeholder of that tag.
extern oxGfxTaggedObject* (*g_GfxConstantManagerFactory)();
