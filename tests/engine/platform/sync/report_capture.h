// Records the reports of the safe pools and byte rings while it lives: a channel of its own is named as
// their report channel, and the one named before comes back at the end.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "engine/platform/oxlib.h"
#include "engine/platform/sync/reports.h"

class ReportCapture : public oxLogSink {
  public:
    ReportCapture() : previous_(g_GfxReportChannel.exchange(&channel_)) { channel_.SetSink(this); }
    ~ReportCapture() override { g_GfxReportChannel.store(previous_); }

    uint32_t Output(int, const char*, const char*, int, const char* text) override {
        std::lock_guard<std::mutex> lock(mutex_);
        lines_.emplace_back(text);
        return 0;
    }
    std::vector<std::string> Lines() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return lines_;
    }

  private:
    oxLogChannel channel_{"reports", 0, 0, 0};
    oxLogChannel* previous_;
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};
