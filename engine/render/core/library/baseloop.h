// The render thread's object: it owns the video settings the game chose, finds the display mode on the
// chosen adapter, opens the render window ("Olvo Games") on the render thread, has the device created and
// pumps the window's events every frame; it runs the render loop, meets the main thread at the frame
// hand-shake and listens to the render messages of the library's own housekeeping. At the stop it runs
// every queued frame, then frees the services and the device.
//
// The game fills the public settings before the library starts and only reads the window flags of the
// main object afterwards; everything else here belongs to the render thread.
#pragma once

#include <atomic>
#include <cstdint>

#include "compat/gfx/types.h"
#include "engine/render/core/device/adapters.h"
#include "engine/render/core/library/message.h"
#include "engine/render/core/library/messages.h"
#include "engine/render/core/library/shadow.h"

class oxGfxPCDevice;
class oxXMBNode;
struct oxGfxDisplayListRequest;
union SDL_Event;

class oxGfxBaseLoop : public oxGfxMessageListener {
  public:
    static constexpr uint32_t kTag = MemoryOrderFourCC("LOOP");
    static constexpr uint32_t kTextSize = 64;
    // Where the render thread is: the library's shutdown reads it to finish the stop protocol.
    enum class State : uint32_t { Starting, Running, Stopping, Freeing, Ended };

    oxGfxBaseLoop() : oxGfxMessageListener(kTag) {}

    // Render messages of the library's housekeeping. 0 when handled or ignored, 1 on failure.
    uint32_t HandleMessage(oxGfxMessage* message) override;
    // Render thread: video mode, window, device and services. 0 on success, 1 on failure.
    virtual uint32_t Init();
    // Render thread: announces the end of its initialisation, then runs frames until a stop is asked for
    // and completes the stop protocol. 1 when Init failed, else 0.
    virtual uint32_t Run();
    // Render thread, at the stop: runs every queued frame, then frees the services, the device and the
    // window. 0.
    virtual uint32_t Free();
    // Render thread: the window's client area has a new size.
    virtual void Resize(uint32_t width, uint32_t height);
    // Finds the requested adapter and display mode. 0, 1 without that adapter, or the mode search's
    // failure with the main object's error code 3.
    virtual uint32_t InitVideo();
    // Opens the render window on the chosen adapter's monitor, or uses the window the game gave. 0, or 1
    // (reported) when there is no window.
    virtual uint32_t CreateAppWindow();
    // Starts the shadow manager with the shadow settings. 0.
    virtual uint32_t SetShadowSettings();
    // Render thread: the resource a data node describes, handed back in an "RRDM" reply. 0, or 1 when none
    // could be had.
    virtual uint32_t CreateResourceFromNode(const oxXMBNode* node);
    // Render thread: a display list for the request, handed back in a "DLRM" reply. 0, or 1 for a null
    // request or when the display list cannot be made.
    virtual uint32_t CreateDisplayList(oxGfxDisplayListRequest* request);
    // Render thread, once per frame: the window's events. True when a quit is waiting, else whether the
    // stop flag is set.
    virtual bool PumpMessages();

    bool Ready() const { return ready_.load(std::memory_order_acquire); }
    State RenderState() const { return state_.load(std::memory_order_acquire); }
    void SetStopFlag() { stopFlag_.exchange(1, std::memory_order_acq_rel); }
    uint32_t FrameCounter() const { return frameCounter_.load(std::memory_order_relaxed); }

    // ---- Video settings, filled by the game before the library starts. ---------------------------------
    uint32_t width = 640;  // requested size; a resized window changes it
    uint32_t height = 480;
    uint32_t adapter = 0;
    uint32_t bitsPerPixel = 32;
    float aspectRatio = 1.0f;  // kept in every enumerated mode
    uint8_t fullScreen = 0;
    uint32_t presentationInterval = 1;  // 0 immediate, 1 every retrace, 2 every second retrace
    void* givenWindow = nullptr;        // a window of the game's own (used in a window only)
    void* givenInstance = nullptr;
    oxGfxShadowSettings shadowSettings;
    uint8_t backgroundFillColour[4] = {};  // R, G, B, A
    uint8_t resizeLock = 0;                // while set, a new window size does not resize the device

    // ---- Results of the video set-up. -------------------------------------------------------------------
    oxGfxAdapter* chosenAdapter = nullptr;
    uint32_t chosenMode = oxGfxAdapter::kNoMode;
    oxGfxDepthFormat depthFormat;
    compat::gfx::Viewport viewport{0, 0, 640, 480, 0.0f, 1.0f};
    uint8_t windowActive = 0;

    // ---- The screenshot the next drawn frame takes. -----------------------------------------------------
    char screenshotFolder[kTextSize] = {};
    char screenshotName[kTextSize] = {};
    // The mode, the width and height, HiresIncreaseSize and the bits of HiresSampleMinSpace and
    // HiresPixSamplingWidth.
    uint32_t screenshotRequest[6] = {};
    uint8_t screenshotRequested = 0;

    // Render thread: the frame's image drawn again and put on the back buffer, without Present (the frames
    // of a high-resolution screenshot).
    void DrawCaptureFrame();

  private:
    void RenderFrame();
    // The scenes, the display lists and the effects drawn into the main target.
    void DrawFrameImage();
    uint32_t Stop();
    void HandleWindowEvent(const SDL_Event& event);
    void CheckClientSize(uint32_t newWidth, uint32_t newHeight);
    void DestroyAppWindow();
    void ReleaseDevice();

    std::atomic<uint32_t> stopFlag_{0};
    std::atomic<uint32_t> frameCounter_{0};
    std::atomic<bool> ready_{false};
    std::atomic<State> state_{State::Starting};
    oxGfxPCDevice* device_ = nullptr;
    void* ownWindow_ = nullptr;           // the window the loop opened itself
    oxGfxScreenShotMessage pendingShot_;  // the screenshot of the frame being drawn
};
