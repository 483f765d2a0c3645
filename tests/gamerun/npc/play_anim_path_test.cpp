// Play-anim paths in the running program: the demo's DemoHopPath ("AAPO") links (102, 0, 30) and
// (102, 0, 32.4) for the human family, crossed by an animation. A walker sent from (102, 28.5) to (102, 34)
// is taken by the link's passage at its near end, waits there until the link asks it to cross ("EUPA"),
// hops over the link and walks on from its far end.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "gamerun/ai/bank_records.h"
#include "support/game_run.h"
#include "support/png.h"
#include "support/test_support.h"
#include "tools/content/json.h"

namespace zorva::test {
namespace {
namespace play_anim_paths {

using bank_records::Member;
using bank_records::NamedEntity;
using namespace std::chrono_literals;

constexpr float kX = 102.0f, kNearZ = 30.0f, kFarZ = 32.4f;

struct Spot {
    float x = 0, y = 0, z = 0;
};

JsonValue* FieldNamed(JsonValue& value, const std::string& name) {
    const JsonValue* n = value.Find("name");
    if (n && n->text == name && value.Find("type")) return &value;
    for (JsonValue& item : value.items)
        if (JsonValue* found = FieldNamed(item, name)) return found;
    for (JsonMember& member : value.members)
        if (member.key != "name")
            if (JsonValue* found = FieldNamed(member.value, name)) return found;
    return nullptr;
}

// The demo's main bank with AiWalkerA moved to (102, 0, 28.5), sent to (102, 34) over DemoHopPath, free of
// the yard's zone.
std::string Number(double v) {
    char text[40];
    std::snprintf(text, sizeof text, "%.9g", v);
    return text;
}

// With `view`, the start camera looks from the east at the link, level with it, for the whole run.
void WalkerOverTheHop(GameFolder& folder, bool view = false) {
    const std::filesystem::path generated = Build().binaryDir / "content" / "generated";
    JsonValue bank;
    std::string error;
    ASSERT_TRUE(ParseJson(ReadFile((generated / "placed" / "zorva_paths.json").string()), &bank, &error))
        << error;
    JsonValue* walker = NamedEntity(bank, "AiWalkerA");
    ASSERT_TRUE(walker && NamedEntity(bank, "DemoHopPath"));
    JsonValue *pos = FieldNamed(*walker, "Pos"), *goal = FieldNamed(*walker, "Goal"),
              *zone = FieldNamed(*walker, "ActiveZone");
    ASSERT_TRUE(pos && goal && zone);
    JsonValue* values = Member(*pos, "values");
    ASSERT_TRUE(values && values->items.size() >= 3);
    values->items[0].text = "102.0";
    values->items[2].text = "28.5";
    JsonValue* goalFields = Member(*goal, "children");
    ASSERT_TRUE(goalFields && goalFields->items.size() == 3);
    Member(goalFields->items[0], "value")->text = "102.0";
    Member(goalFields->items[2], "value")->text = "34.0";
    Member(*zone, "value")->text = "0x0000000000000000";
    if (view) {
        JsonValue* camera = NamedEntity(bank, "CamStart");
        ASSERT_TRUE(camera);
        JsonValue *cpos = FieldNamed(*camera, "Pos"), *rot = FieldNamed(*camera, "Rot"),
                  *priority = FieldNamed(*camera, "CamPriority"), *life = FieldNamed(*camera, "LifeTime");
        ASSERT_TRUE(cpos && rot && priority && life);
        JsonValue *posValues = Member(*cpos, "values"), *rotValues = Member(*rot, "values");
        ASSERT_TRUE(posValues && rotValues && posValues->items.size() >= 3 && rotValues->items.size() == 4);
        const double at[3] = {108.0, 1.2, 31.2}, turn[4] = {0.0, 0.70710678, 0.0, 0.70710678};
        for (int k = 0; k < 3; ++k)
            posValues->items[k].text = Number(at[k]);
        for (int k = 0; k < 4; ++k)
            rotValues->items[k].text = Number(turn[k]);
        Member(*priority, "value")->text = "1000.0";
        Member(*life, "value")->text = "600.0";
    }
    folder.Write("hop_bank.json", WriteJson(bank));
    std::string out;
    ASSERT_EQ(folder.Tool(
                  {"container", "build", (folder / "hop_bank.json").string(), (folder / "zorva.bnk").string(),
                   "--source", (Build().sourceDir / "content" / "banks" / "zorva").string(), "--source",
                   generated.string(), "--source", (generated / "pathdata").string()},
                  &out),
              0)
        << out;
}

// The places of the lines "AI walker AiWalkerA: <what> (x, y, z)", in order.
std::vector<Spot> Spots(const GameRun& run, const std::string& what) {
    std::vector<Spot> spots;
    const std::string at = "AI walker AiWalkerA: " + what + " (";
    for (const std::string& line : run.log) {
        const size_t k = line.find(at);
        Spot s;
        if (k != std::string::npos &&
            std::sscanf(line.c_str() + k + at.size(), "%f, %f, %f", &s.x, &s.y, &s.z) == 3)
            spots.push_back(s);
    }
    return spots;
}

// The index of the first log line holding `text`; the log's size when none does.
size_t HopLineOf(const GameRun& run, const std::string& text) {
    for (size_t i = 0; i < run.log.size(); ++i)
        if (run.log[i].find(text) != std::string::npos) return i;
    return run.log.size();
}

TEST(GameRunPlayAnimPaths, AWalkerWaitsAtTheNearEndIsAskedToCrossHopsOverTheLinkAndWalksOn) {
    GameFolder folder;
    WalkerOverTheHop(folder);
    SetFixedRateDemo(folder);
    folder.SetIni("Debug", "LogAiPaths", "1");
    std::string demo = folder.Read("DEMO.LUA");
    demo +=
        "\ng_HopRun = LuaThread()\ng_HopRun:Create(nil, function()\n"
        "  while not (GetInGameAbsoluteTime and GetInGameAbsoluteTime() >= 12) do\n    ThreadIdle()\n  end\n"
        "  DebugPrint(\"Hop run: done\")\nend)\ng_HopRun:Start()\n";
    folder.Write("DEMO.LUA", demo);
    RunOptions options;
    options.signal = SIGTERM;
    options.timeout = 200s;
    options.signalOnLog = "Hop run: done";
    const GameRun run = folder.Run(options);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << JoinLines(run.LogLines("ERROR"));
    EXPECT_TRUE(run.LogHas("Seed graph DemoHopPath: 1 edges")) << run.Describe();
    // Asked by the link, once, from its near side spot to its far one (the crossing of a category row).
    const std::vector<std::string> asked = run.LogLines("AI walker AiWalkerA: asked by DemoHopPath to cross");
    ASSERT_EQ(asked.size(), 1u) << JoinLines(run.LogLines("AI walker AiWalkerA"));
    EXPECT_NE(asked[0].find("from (102.00, 0.00, 30.00) to (102.00, 0.00, 32.40), flags 0x80"),
              std::string::npos)
        << asked[0];
    // Before the hop it walked up to the near end and no farther.
    const size_t hopLine = HopLineOf(run, "AI walker AiWalkerA: hops from");
    ASSERT_LT(hopLine, run.log.size()) << JoinLines(run.LogLines("AI walker AiWalkerA"));
    GameRun before = run;
    before.log.resize(hopLine);
    const std::vector<Spot> approach = Spots(before, "at");
    ASSERT_FALSE(approach.empty());
    for (const Spot& s : approach)
        EXPECT_LT(s.z, kNearZ + 0.25f) << s.x << ", " << s.z;
    EXPECT_LT(std::hypot(approach.back().x - kX, approach.back().z - kNearZ), 0.6f)
        << approach.back().x << ", " << approach.back().z;
    // The hop: off the ground over the middle of the link, then down on its far end.
    const std::vector<Spot> hop = Spots(run, "hop at");
    ASSERT_GE(hop.size(), 3u) << JoinLines(run.LogLines("AI walker AiWalkerA"));
    float highest = 0.0f;
    for (const Spot& s : hop) {
        EXPECT_NEAR(s.x, kX, 0.01f);
        EXPECT_GE(s.z, kNearZ - 0.01f);
        EXPECT_LE(s.z, kFarZ + 0.01f);
        if (s.y > highest) highest = s.y;
    }
    EXPECT_GT(highest, 0.6f);
    const std::vector<Spot> landed = Spots(run, "landed at");
    ASSERT_EQ(landed.size(), 1u);
    EXPECT_NEAR(landed[0].z, kFarZ, 0.01f);
    EXPECT_NEAR(landed[0].y, 0.0f, 0.01f);
    // Then on to its goal beyond the link.
    GameRun after = run;
    after.log.erase(after.log.begin(), after.log.begin() + static_cast<long>(hopLine));
    std::vector<Spot> onward = Spots(after, "at");
    const std::vector<Spot> arrived = Spots(after, "arrived at");
    onward.insert(onward.end(), arrived.begin(), arrived.end());
    ASSERT_FALSE(onward.empty());
    EXPECT_LT(std::hypot(arrived.empty() ? 99.0f : arrived.back().x - kX,
                         arrived.empty() ? 0.0f : arrived.back().z - 34.0f),
              0.6f)
        << JoinLines(run.LogLines("AI walker AiWalkerA"));
}

// The lowest picture row in columns x0 to x1 where the walker's textured box (white and blue: blue at least
// 120 and as strong as green) shows in five pixels or more; -1 for none.
int LowestBoxRow(const Image& image, uint32_t x0, uint32_t x1) {
    int lowest = -1;
    for (uint32_t y = 300; y < image.height; ++y) {
        int n = 0;
        for (uint32_t x = x0; x < x1 && x < image.width; ++x) {
            const uint32_t rgba = image.At(x, y);
            const int g = static_cast<int>((rgba >> 16) & 0xFF), b = static_cast<int>((rgba >> 8) & 0xFF);
            n += b >= 120 && b >= g;
        }
        if (n >= 5) lowest = static_cast<int>(y);
    }
    return lowest;
}

// What a player sees, drawn on the OpenGL backend at the fixed rate (20 frames a second) from 6 m east of
// the link, the view level at 1.2 m: in the middle of the hop (frame 36) the walker's box is off the
// ground, its lowest row well above where the feet of a walker standing there are drawn (row 493); once it
// has landed and walked on to its goal (frame 70, 2.8 m to the left of the link in the picture) its box
// stands on the ground again. The columns are those of the walker's box at that frame.
TEST(GameRunPlayAnimPaths, TheWalkersBoxIsSeenOffTheGroundInTheMiddleOfTheHopOnly) {
    struct Case {
        const char* frame;
        bool inTheAir;
        uint32_t x0, x1;
    } cases[] = {{"36", true, 660, 780}, {"70", false, 400, 520}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frame);
        GameFolder folder;
        WithoutToneMapping(folder);
        SetFixedRateDemo(folder);
        folder.SetIni("Video", "PCGraphicsDevice", "\"gl\"");
        folder.SetIni("Flash", "EnableTips", "0");
        folder.SetIni("Flash", "EnableHelpers", "0");
        folder.SetIni("Flash", "EnableMiniMap", "0");
        WalkerOverTheHop(folder, true);
        RunOptions options;
        options.program = Build().binaryDir / "tools" / "snapshot" / "zorva-snapshot";
        const std::string shot = std::string("hop-") + c.frame;
        options.args = {"--out=" + (folder / (shot + ".png")).string(), std::string("--frame=") + c.frame,
                        kDrawNearKeptFrames};
        options.timeout = std::chrono::seconds(900);
        const GameRun run = folder.Run(options);
        ASSERT_FALSE(run.timedOut) << run.Describe();
        ASSERT_EQ(run.exitCode, 0) << run.Describe();
        EXPECT_TRUE(run.LogLines("ERROR").empty()) << run.Describe();
        if (const char* keep = std::getenv("ZORVA_PLAYGROUND_SHOTS"); keep && *keep) {
            std::filesystem::create_directories(keep);
            std::filesystem::copy_file(folder / (shot + ".png"),
                                       std::filesystem::path(keep) / (shot + ".png"),
                                       std::filesystem::copy_options::overwrite_existing);
        }
        Image image;
        std::string error;
        ASSERT_TRUE(ReadPng((folder / (shot + ".png")).string(), &image, &error)) << error;
        const int lowest = LowestBoxRow(image, c.x0, c.x1);
        ASSERT_GT(lowest, 368) << "no walker box below the horizon";
        if (c.inTheAir)
            EXPECT_LT(lowest, 465) << "the box stands on the ground in the middle of the hop";
        else
            EXPECT_GT(lowest, 475) << "the box is still off the ground after the landing";
    }
}

}  // namespace play_anim_paths
}  // namespace
}  // namespace zorva::test
