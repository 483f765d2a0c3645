// The chapter "Playground", for people: it starts from [Banks] StartChapter and from the Chapters menu, puts
// the hero at its lit start under the game camera alone, and a walk with a turn, typed key by key at a fixed
// frame rate on the OpenGL device, passes its stations (content/layout/demo_layout.json, the entries with a
// "station"). At each station's marker the frame shows the station's feature: it differs from the same frame
// of a second run whose banks are placed from a layout without the stations' entities, and under the sky no
// frame is black where no geometry is.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "gamerun/world/playground_walk.h"
#include "support/game_run.h"
#include "support/png.h"
#include "support/test_paths.h"
#include "support/test_support.h"
#include "tools/content/json.h"

namespace zorva::test {
namespace {

// The walk: north to the lamp's marker (stations that name a walk of their own are another test's) (the turns
// and strafes of the game camera have their own runs); the script starts once the game camera looks, and the
// run ends at kLastFrame.
constexpr const char* kRoute = "W*86";
constexpr int kLastFrame = 140;
// A station's feature (a lamp's light) must change kFeaturePixels of its frame.
using playground::kFeaturePixels;

struct Station {
    std::string name;
    float x = 0.0f, z = 0.0f;  // the marker the hero stands at
    int frame = 0;             // the frame of the walk at which he does
};

using playground::Frame;
using playground::Layout;
using playground::Number;

std::vector<Station> Stations(const JsonValue& layout) {
    std::vector<Station> stations;
    for (const JsonValue& entity : layout.Find("entities")->items)
        if (const JsonValue* station = entity.Find("station"); station && !station->Find("walk")) {
            const JsonValue* marker = station->Find("marker");
            stations.push_back({station->Find("name")->text, Number(marker->items[0]),
                                Number(marker->items[1]), int(Number(*station->Find("frame")))});
        }
    return stations;
}

// The layout without the entities the stations copy into the playground.
std::string LayoutWithoutStations(JsonValue layout) {
    JsonValue* entities = nullptr;
    for (JsonMember& m : layout.members)
        if (m.key == "entities") entities = &m.value;
    // The copies go, and with them the bodies they own (a copy's own system's pieces): placed without their
    // owner they would have no actor to draw them.
    // So do the entries that draw a copy's companions (a cupboard copy's leaf).
    std::vector<std::string> copies, companions;
    for (const JsonValue& e : entities->items) {
        const JsonValue* kind = e.Find("kind");
        if (!kind || kind->text != "clone") continue;
        copies.push_back(e.Find("name")->text);
        if (const JsonValue* with = e.Find("with"))
            for (const JsonValue& w : with->items)
                companions.push_back(w.Find("name")->text);
    }
    std::vector<JsonValue> kept;
    for (JsonValue& e : entities->items) {
        const JsonValue* kind = e.Find("kind");
        const JsonValue* owner = e.Find("owner");
        const bool copy = kind && kind->text == "clone";
        const bool owned = owner && std::find(copies.begin(), copies.end(), owner->text) != copies.end();
        const bool companion =
            std::find(companions.begin(), companions.end(), e.Find("name")->text) != companions.end();
        if (!copy && !owned && !companion) kept.push_back(e);
    }
    entities->items = kept;
    return WriteJson(layout);
}

void StartInPlayground(GameFolder& folder) {
    folder.SetIni("Banks", "StartChapter", "\"Playground\"");
    folder.SetIni("Debug", "LogHeroStates", "1");
}

const char kPlaced[] = "Hero: placed at chapter Playground's start (200.00, 0.00, 190.00)";

TEST(GameRunPlayground, TheStartChapterShowsItsTitleAndPlacesTheHeroUnderTheGameCameraAlone) {
    struct Case {
        const char* language;
        const char* line;
    } cases[] = {{"EN", "Chapter Playground current: 1.3 \"Playground\""},
                 {"FR", "Chapter Playground current: 1.3 \"Terrain de jeu\""}};
    for (const Case& c : cases) {
        GameFolder folder;
        StartInPlayground(folder);
        folder.SetIni("System", "DefaultWrittenLanguage", std::string("\"") + c.language + "\"");
        RunOptions options;
        options.signal = SIGTERM;
        options.signalOnLog = "Character Hero: on the ground at";
        const GameRun run = folder.Run(options);
        ASSERT_FALSE(run.timedOut) << c.language << run.Describe();
        EXPECT_TRUE(run.LogHasInOrder({c.line, kPlaced})) << c.language << run.Describe();
        // Where he stands when his body is made: the chapter's start, not the bank's.
        EXPECT_TRUE(run.LogHas("Character Hero: on the ground at (200.00, 0.02, 190.00)")) << run.Describe();
        EXPECT_FALSE(run.LogHas("Camera CamStart current")) << run.Describe();
        EXPECT_FALSE(run.LogHas("Camera CamWide current")) << run.Describe();
        EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    }
}

// The demo chapter keeps the hero where his bank puts him: only a chapter that gives a start moves him.
TEST(GameRunPlayground, TheDemoChapterKeepsTheHeroWhereHisBankPutsHim) {
    GameFolder folder;
    folder.SetIni("Banks", "StartChapter", "\"DemoChapter\"");
    RunOptions options;
    options.signal = SIGTERM;
    options.signalOnLog = "Character Hero: on the ground at";
    const GameRun run = folder.Run(options);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_FALSE(run.LogHas("Hero: placed at chapter")) << run.Describe();
    EXPECT_TRUE(run.LogHas("Character Hero: on the ground at (0.45, 0.02, 2.00)")) << run.Describe();
}

// A chapter whose hero start is no place in the world (a value beyond any level) is told once and leaves
// the hero where his bank puts him.
TEST(GameRunPlayground, AHeroStartBeyondTheWorldIsToldAndLeavesTheHeroWhereHisBankPutsHim) {
    GameFolder folder;
    StartInPlayground(folder);
    ASSERT_EQ(
        folder.BuildBank(ReplaceOnce(GameFolder::DemoBankManifest(), R"("values": [200.0, 0.0, 190.0, 1.0])",
                                     R"("values": [3e38, 0.0, 190.0, 1.0])"),
                         "zorva.bnk"),
        0);
    RunOptions options;
    options.signal = SIGTERM;
    options.signalOnLog = "Character Hero: on the ground at";
    const GameRun run = folder.Run(options);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_EQ(
        run.LogLines("Chapter Playground: its hero start (HeroMat) is not a place in the world: ignored")
            .size(),
        1u)
        << run.Describe();
    EXPECT_FALSE(run.LogHas("Hero: placed at chapter")) << run.Describe();
    EXPECT_TRUE(run.LogHas("Character Hero: on the ground at (0.45, 0.02, 2.00)")) << run.Describe();
}

// Down twice and Return open the Chapters page; the chapter select lists the episode's sequences after its
// title, Down moving one line a press: the third is the Playground.
TEST(GameRunPlayground, TheChaptersMenuStartsThePlaygroundByKeys) {
    GameFolder folder;
    folder.SetIni("Debug", "LogHeroStates", "1");
    RunOptions options;
    options.stayAtMenu = true;
    options.keys =
        std::string(kPastStartScreen) + "Down*2 Return Left_Shift*20 Down*2 Left_Shift*4 Down*2 Return";
    options.keysAfter = "Menus: front end open";
    options.signal = SIGTERM;
    options.signalOnLog = "Character Hero: on the ground at";
    options.timeout = std::chrono::milliseconds(120000);
    const GameRun run = folder.Run(options);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_TRUE(run.LogHasInOrder(
        {"Main menu: chapter Playground chosen", "Chapter Playground current: 1.3 \"Playground\"", kPlaced}))
        << run.Describe();
    EXPECT_TRUE(run.LogHas("Character Hero: on the ground at (200.00, 0.02, 190.00)")) << run.Describe();
}

// One run of the walk on the OpenGL device, keeping the stations' frames as walk-FRAME.png.
GameRun Walk(GameFolder& folder, const std::vector<Station>& stations) {
    std::vector<int> frames;
    for (const Station& s : stations)
        frames.push_back(s.frame);
    return playground::Walk(folder, kRoute, kLastFrame, playground::FrameList(frames));
}

// The hero's place when the run ends, from his movement's last line.
bool EndPlace(const GameRun& run, float* x, float* z) {
    const std::vector<std::string> lines = run.LogLines("Hero HMOV: at (");
    if (lines.empty()) return false;
    float y = 0.0f;
    const std::string& line = lines.back();
    return std::sscanf(line.c_str() + line.find("at ("), "at (%f, %f, %f)", x, &y, z) == 3;
}

TEST(GameRunPlayground, AWalkShowsEachStationsFeatureAtItsMarkerUnderTheSkyAndALevelCamera) {
    const JsonValue layout = Layout();
    const std::vector<Station> stations = Stations(layout);
    ASSERT_GE(stations.size(), 1u);
    GameFolder full, bare;
    ASSERT_EQ(bare.BuildBank(GameFolder::DemoBankManifest(), "zorva.bnk", {}, LayoutWithoutStations(layout)),
              0);
    const GameRun run = Walk(full, stations);
    ASSERT_EQ(run.exitCode, 0) << run.Describe();
    ASSERT_TRUE(run.RenderLogHas("gl device") || run.RenderLogHas("OpenGL")) << run.Describe();
    const GameRun without = Walk(bare, stations);
    ASSERT_EQ(without.exitCode, 0) << without.Describe();
    EXPECT_FALSE(run.LogHas("Camera CamStart current")) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();

    // The walk went where the stations' markers say, the same in both runs: the frames compare.
    float x = 0, z = 0, bareX = 0, bareZ = 0;
    ASSERT_TRUE(EndPlace(run, &x, &z)) << run.Describe();
    ASSERT_TRUE(EndPlace(without, &bareX, &bareZ)) << without.Describe();
    const Station& last = stations.back();
    EXPECT_LT(std::hypot(x - last.x, z - last.z), 2.5f) << x << ", " << z;
    EXPECT_LT(std::hypot(x - bareX, z - bareZ), 0.05f)
        << x << ", " << z << " against " << bareX << ", " << bareZ;

    // Every frame of the walk, from the game camera's logged view: its side axis level (no roll beyond
    // 0.5 degrees) and its eye outside the hero's capsule.
    size_t views = 0;
    double worstRoll = 0.0, nearest = 1e9;
    playground::ViewChecks(run, &views, &worstRoll, &nearest);
    EXPECT_GT(views, size_t{kLastFrame / 2}) << "the game camera's views were not logged";
    EXPECT_LE(worstRoll, 0.5) << "the camera rolled";
    EXPECT_GT(nearest, 0.0) << "the camera's eye came inside the hero's capsule";
    std::printf("camera: %zu views, roll at most %.3f degrees, eye at least %.2f m outside the capsule\n",
                views, worstRoll, nearest);

    for (const Station& s : stations) {
        const Image a = Frame(full, s.frame), b = Frame(bare, s.frame);
        ASSERT_EQ(a.width, playground::kWalkWidth) << s.name;
        ASSERT_EQ(a.height, playground::kWalkHeight) << s.name;
        ASSERT_EQ(b.width, a.width) << s.name;
        size_t black = 0, differing = 0;
        for (uint32_t py = 0; py < a.height; ++py)
            for (uint32_t px = 0; px < a.width; ++px) {
                const uint32_t p = a.At(px, py), q = b.At(px, py);
                black += (p >> 8) == 0;
                int most = 0;
                for (int shift : {8, 16, 24})
                    most = std::max(most, std::abs(int((p >> shift) & 0xFF) - int((q >> shift) & 0xFF)));
                differing += most > 12;
            }
        const size_t pixels = size_t{a.width} * a.height;
        EXPECT_LE(black * 50, pixels) << s.name << ": " << black << " pure black pixels at frame " << s.frame;
        EXPECT_GE(differing, kFeaturePixels)
            << s.name << ": its feature changes " << differing << " pixels of frame " << s.frame;
        std::printf("station %s, frame %d: %zu pixels differ without the stations, %zu black\n",
                    s.name.c_str(), s.frame, differing, black);
    }
}

}  // namespace
}  // namespace zorva::test
