// The game run on the demo content: CONF.INI and the main bank built from content/ with the content
// tool. Start-up loads the main bank, the log says so, and the run ends normally.
#include <string>

#include "compat/file/disk.h"
#include "game/core/startup/game_main.h"
#include "game/core/startup_fixture.h"
#include "support/test_paths.h"
#include "tools/content/content_tool.h"

namespace zorva::test {
namespace {

// The run's folder is the game's root, as it is for the game started in its folder.
class DemoRun : public GameRunTest {
  protected:
    DemoRun() : savedRoot_(compat::GameRoot()) { compat::SetGameRoot(dir_.Path().c_str()); }
    ~DemoRun() override { compat::SetGameRoot(savedRoot_.c_str()); }
    std::string savedRoot_;
};

TEST_F(DemoRun, TheRunLoadsTheDemoMainBank) {
    const std::string content = SourceDir() + "/content";
    dir_.Write("CONF.INI", ReadFile(content + "/root/CONF.INI"));
    // The head-up movie and its textures are compiled by the build, beside the checked-in content.
    ASSERT_EQ(RunContentTool({"container", "build", content + "/banks/zorva/zorva.json", dir_ / "zorva.bnk",
                              "--source", BinaryDir() + "/content/generated"},
                             stdout, stderr),
              0);
    // The demo starts at its main menu, which takes Quit by itself with this option.
    char* args[] = {const_cast<char*>(""), const_cast<char*>("-quitatmenu")};
    EXPECT_EQ(GameMain(2, args), 1);
    std::string log = ReadFile(dir_ / "Zorva.log");
    EXPECT_NE(log.find("\nBank zorva.bnk loaded (id 0x5A4F52564144454D)\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Bank zorva.bnk: 214 entities created\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Game data \"ZorvaGameData\" bound (1 stick set-ups, 1 default lights)\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("BANK LOADING FAILURE"), std::string::npos) << log;
    EXPECT_TRUE(messages_.empty());
}

}  // namespace
}  // namespace zorva::test
