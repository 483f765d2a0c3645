// Records what the render library writes to its log channel while it lives.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "engine/render/core/library/gfxlib.h"

class ChannelCapture : public oxLogSink {
  public:
    ChannelCapture() : previous_(g_GfxLib.Sink()) { g_GfxLib.SetSink(this); }
    ~ChannelCapture() override { g_GfxLib.SetSink(previous_); }

    uint32_t Output(int, const char*, const char*, int, const char* text) override {
        std::lock_guard<std::mutex> lock(mutex_);
        lines_.emplace_back(text);
        return 0;
    }
    std::vector<std::string> Lines() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return lines_;
    }
    // Position of the first line equal to text, or -1.
    int IndexOf(const std::string& text) const {
        std::vector<std::string> lines = Lines();
        for (size_t i = 0; i < lines.size(); ++i)
            if (lines[i] == text) return static_cast<int>(i);
        return -1;
    }

  private:
    oxLogSink* previous_;
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};
