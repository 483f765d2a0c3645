// The file library started over a temporary game folder, with its reports recorded.
#pragma once

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "compat/file/disk.h"
#include "engine/platform/file/devicemanager.h"
#include "engine/platform/file/filedevicepc.h"
#include "engine/platform/file/filelib.h"
#include "support/test_support.h"

namespace filetest {

struct Report {
    int level;
    std::string location;
    std::string text;
};

class RecordingSink : public oxLogSink {
  public:
    uint32_t Output(int level, const char*, const char* location, int, const char* text) override {
        std::lock_guard<std::mutex> lock(mutex_);
        reports_.push_back({level, location, text});
        return 0;
    }
    std::vector<Report> Take() {
        std::lock_guard<std::mutex> lock(mutex_);
        return std::move(reports_);
    }

  private:
    std::mutex mutex_;
    std::vector<Report> reports_;
};

class FileLibrary : public ::testing::Test {
  protected:
    void SetUp() override {
        savedRoot_ = compat::GameRoot();
        compat::SetGameRoot(root_.Path().c_str());
        oxFileDeviceManager::InitPathTable();
        g_oxFile.SetSink(&sink_);
        ASSERT_EQ(g_oxFile.Init(), 0u);
        device_ = &g_oxFileDevicePC;
    }
    void TearDown() override {
        g_oxFile.Term();
        g_oxFile.SetSink(nullptr);
        oxFileSetDefaultErrorHandler(nullptr);
        compat::SetGameRoot(savedRoot_.c_str());
    }

    // Writes a file under the game root; returns its game path "C:\<RELATIVE>" upper-cased the way the
    // game names it.
    std::string GameFile(const std::string& relative, const std::string& bytes) {
        root_.Write(relative, bytes);
        std::string game = "C:\\";
        for (char c : relative)
            game += c == '/' ? '\\' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return game;
    }

    // Every report whose text contains the given text.
    size_t Reported(const std::vector<Report>& reports, const std::string& text) {
        size_t n = 0;
        for (const Report& r : reports)
            n += r.text.find(text) != std::string::npos;
        return n;
    }

    zorva::test::TempDir root_;
    RecordingSink sink_;
    oxFileDevice* device_ = nullptr;
    std::string savedRoot_;
};

}  // namespace filetest
