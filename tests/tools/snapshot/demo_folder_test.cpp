// The benchmarks' game folder: several runs of the game in one process, each from its own copy.
#include "bench/demo_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "compat/file/disk.h"

namespace {

// Where the game finds its CONF.INI ("C:\" is the game root).
std::string GameConfigPath() {
    char host[compat::kHostPathMax];
    return compat::HostPath("C:\\CONF.INI", host, sizeof(host)) ? host : "";
}

TEST(DemoFolder, EachRunInOneProcessReadsItsOwnCopyAndTheRootIsGivenBack) {
    const std::string before = compat::GameRoot();
    std::filesystem::path first;
    {
        bench::DemoRun run("root-first");
        ASSERT_EQ(run.Error(), "");
        first = std::filesystem::current_path();
        EXPECT_EQ(GameConfigPath(), (first / "CONF.INI").string());
    }
    EXPECT_FALSE(std::filesystem::exists(first));
    {
        // The first copy is gone: a root left on it would start this run without its banks.
        bench::DemoRun run("root-second");
        ASSERT_EQ(run.Error(), "");
        const std::filesystem::path second = std::filesystem::current_path();
        EXPECT_NE(second, first);
        EXPECT_EQ(GameConfigPath(), (second / "CONF.INI").string());
        EXPECT_TRUE(std::filesystem::exists(GameConfigPath()));
        EXPECT_TRUE(std::filesystem::exists(second / "zorva.bnk"));
    }
    EXPECT_EQ(compat::GameRoot(), before);
}

}  // namespace
