// Draw checks for benchmarks on the recording device: a benchmark whose draws the device refuses (outside
// BeginScene/EndScene, without a declaration, ...) measures nothing, so it fails instead of reporting.
#pragma once

#include <benchmark/benchmark.h>

#include <atomic>
#include <string>

#include "compat/gfx/recording.h"

namespace bench {

inline std::atomic<uint32_t>& RefusedCalls() {
    static std::atomic<uint32_t> refused{0};
    return refused;
}

inline std::string& FirstRefusal() {
    static std::string first;
    return first;
}

// Counts the calls the recording backend refuses while alive (it reports each kind once per device).
class DrawCheck {
  public:
    explicit DrawCheck(compat::gfx::IDevice* device) : device_(compat::gfx::AsRecording(device)) {
        RefusedCalls().store(0);
        FirstRefusal().clear();
        compat::gfx::SetRecordingLogSink([](const char* line) {
            if (RefusedCalls().fetch_add(1) == 0) FirstRefusal() = line;
        });
    }
    ~DrawCheck() { compat::gfx::SetRecordingLogSink(nullptr); }
    DrawCheck(const DrawCheck&) = delete;
    DrawCheck& operator=(const DrawCheck&) = delete;

    // Runs one frame with the device's log on and fails the benchmark when the frame drew nothing or a
    // call was refused. True when the benchmark may go on.
    template <class Frame>
    bool FrameDraws(benchmark::State& state, Frame&& frame) {
        using compat::gfx::CallId;
        compat::gfx::CallLog& log = device_->Log();
        const bool enabled = log.Enabled();
        log.Clear();
        log.SetEnabled(true);
        frame();
        const size_t draws = log.Count(CallId::DrawPrimitive) + log.Count(CallId::DrawIndexedPrimitive) +
                             log.Count(CallId::DrawPrimitiveUP) + log.Count(CallId::DrawIndexedPrimitiveUP);
        log.Clear();
        log.SetEnabled(enabled);
        if (RefusedCalls().load() != 0) {
            state.SkipWithError(("the device refused a call: " + FirstRefusal()).c_str());
            return false;
        }
        if (draws == 0) {
            state.SkipWithError("the frame drew nothing");
            return false;
        }
        return true;
    }

  private:
    compat::gfx::RecordingDevice* device_;
};

}  // namespace bench
