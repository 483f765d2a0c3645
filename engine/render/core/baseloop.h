// The render thread's object: it runs the render loop, meets the main thread at the frame hand-shake and
// listens to the render messages of the library's own housekeeping. The device layer gives it its video
// initialisation, window and drawing.
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/render/core/message.h"

class oxGfxBaseLoop : public oxGfxMessageListener {
  public:
    static constexpr uint32_t kTag = MemoryOrderFourCC("LOOP");
    // Where the render thread is: the library's shutdown reads it to finish the stop protocol.
    enum class State : uint32_t { Starting, Running, Stopping, Freeing, Ended };

    oxGfxBaseLoop() : oxGfxMessageListener(kTag) {}

    uint32_t HandleMessage(oxGfxMessage* message) override;
    // Render thread: video mode, window, device and services. 0 on success.
    virtual uint32_t Init();
    // Render thread: announces the end of its initialisation, then runs frames until a stop is asked for
    // and completes the stop protocol. 1 when Init failed, else 0.
    virtual uint32_t Run();
    // Render thread, at the stop: runs every queued frame, then frees the services and the device. 0.
    virtual uint32_t Free();
    // Render thread, once per frame before the hand-shake: the window's messages.
    virtual void PumpMessages();

    bool Ready() const { return ready_.load(std::memory_order_acquire); }
    State RenderState() const { return state_.load(std::memory_order_acquire); }
    void SetStopFlag() { stopFlag_.exchange(1, std::memory_order_acq_rel); }
    uint32_t FrameCounter() const { return frameCounter_.load(std::memory_order_relaxed); }

  private:
    void RenderFrame();
    uint32_t Stop();

    std::atomic<uint32_t> stopFlag_{0};
    std::atomic<uint32_t> frameCounter_{0};
    std::atomic<bool> ready_{false};
    std::atomic<State> state_{State::Starting};
};
