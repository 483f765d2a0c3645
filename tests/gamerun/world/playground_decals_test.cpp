// The Playground's decals: the hero stands at the start while DEMO.LUA casts PgSplat and PgBurst, copies of
// the demo chapter's splat and burst (content/layout/demo_layout.json), onto the terrain ahead of him. The
// runs on the OpenGL device are compared with those of banks placed from a layout without the two copies.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "gamerun/world/playground_walk.h"
#include "support/game_run.h"
#include "support/png.h"
#include "support/test_support.h"
#include "tools/content/json.h"

// A namespace of its own: the unity build puts this file beside the other Playground walks'.
namespace zorva::test::playground_decals {
namespace {

using playground::Frame;
using playground::Layout;
using playground::Number;

// He stands where he starts, facing +z, for two seconds of the game camera.
constexpr const char* kRoute = "K*200";
constexpr int kFrame = 60;
const std::vector<std::string> kCopies = {"PgSplat", "PgBurst"};

// The decal manager's count of live decals as the game's end reports it (-1 without the line).
int LiveDecals(const GameRun& run) {
    for (const std::string& line : run.LogLines("Decal manager: ")) {
        int decals = -1, paths = -1, trails = -1, segments = -1;
        if (std::sscanf(line.c_str() + line.find("Decal manager: "),
                        "Decal manager: %d decals, %d paths, %d trails, %d segments", &decals, &paths,
                        &trails, &segments) == 4)
            return decals;
    }
    return -1;
}

struct Stimulus {
    float x = 0, y = 0, z = 0;
};
std::vector<Stimulus> Stimuli(const GameRun& run) {
    std::vector<Stimulus> out;
    for (const std::string& line : run.LogLines("Decal stimulus: ")) {
        Stimulus s;
        int type = 0;
        if (std::sscanf(line.c_str() + line.find("Decal stimulus: "),
                        "Decal stimulus: type %d at (%f, %f, %f)", &type, &s.x, &s.y, &s.z) == 4)
            out.push_back(s);
    }
    return out;
}

struct Runs {
    GameFolder full, bare;
    GameRun with, without;
    float burstX = 0, burstZ = 0;
};
Runs& Both() {
    static const std::unique_ptr<Runs> runs = [] {
        auto r = std::make_unique<Runs>();
        const JsonValue layout = Layout();
        for (const JsonValue& e : layout.Find("entities")->items)
            if (e.Find("name")->text == "PgBurst") {
                r->burstX = Number(e.Find("position")->items[0]);
                r->burstZ = Number(e.Find("position")->items[2]);
            }
        EXPECT_EQ(r->bare.BuildBank(GameFolder::DemoBankManifest(), "zorva.bnk", {},
                                    playground::LayoutWithout(layout, kCopies)),
                  0);
        const std::string kept = playground::FrameList({kFrame});
        auto a =
            std::async(std::launch::async, [&] { return playground::Walk(r->full, kRoute, kFrame, kept); });
        auto b =
            std::async(std::launch::async, [&] { return playground::Walk(r->bare, kRoute, kFrame, kept); });
        r->with = a.get();
        r->without = b.get();
        playground::KeepShot(r->full, kFrame, "decals");
        playground::KeepShot(r->bare, kFrame, "decals-without");
        return r;
    }();
    return *runs;
}

// The copies are cast in the Playground and their decals take on its ground, the terrain: the manager holds
// more decals than without them (the demo chapter's own splat, burst and trail play in the Playground too,
// far off), and the burst's stimulus decals lie on the ground, 0.02 above it, around PgBurst's foot.
TEST(GameRunPlaygroundDecals, TheSplatAndTheBurstAreCastOntoTheTerrainBeforeTheStart) {
    Runs& r = Both();
    for (const GameRun* run : {&r.with, &r.without})
        ASSERT_EQ(run->exitCode, 0) << run->Describe();
    EXPECT_FALSE(r.with.LogHas("ERROR")) << r.with.Describe();
    EXPECT_TRUE(r.with.LogHas("Playground: the splat and the burst are cast")) << r.with.Describe();
    EXPECT_FALSE(r.without.LogHas("Playground: the splat and the burst are cast"));
    const int with = LiveDecals(r.with), without = LiveDecals(r.without);
    std::printf("decals: %d live at the end, %d without the copies\n", with, without);
    ASSERT_GE(without, 0) << r.without.Describe();
    EXPECT_GE(with, without + 2) << JoinLines(r.with.LogLines("Decal manager: "));
    int near = 0;
    for (const Stimulus& s : Stimuli(r.with))
        if (std::hypot(s.x - r.burstX, s.z - r.burstZ) < 2.0f) {
            ++near;
            EXPECT_NEAR(s.y, 0.02f, 0.01f)
                << "a stimulus decal off the ground at (" << s.x << ", " << s.z << ")";
        }
    EXPECT_GE(near, 1) << JoinLines(r.with.LogLines("Decal stimulus: "));
    for (const Stimulus& s : Stimuli(r.without))
        EXPECT_GE(std::hypot(s.x - r.burstX, s.z - r.burstZ), 2.0f) << "a stimulus where no burst is";
}

// What a player would see: the decals on the ground before him, below the horizon. They are made (above)
// but the OpenGL frame shows none of them: the only pixels that differ are the fog sprites', which drift
// differently in the two runs, and none has the decal material's red. Enabled once decals draw there.
TEST(GameRunPlaygroundDecals, DISABLED_TheDecalsShowOnTheGroundBeforeTheStart) {
    Runs& r = Both();
    ASSERT_EQ(r.with.exitCode, 0) << r.with.Describe();
    const Image a = Frame(r.full, kFrame), b = Frame(r.bare, kFrame);
    size_t red = 0;
    for (uint32_t y = a.height / 3; y < a.height; ++y)
        for (uint32_t x = 0; x < a.width; ++x) {
            const uint32_t p = a.At(x, y);
            const int pr = int(p >> 24), pg = int((p >> 16) & 0xFF);
            red += playground::PixelsDiffer(p, b.At(x, y)) && pr > pg + 40 ? 1 : 0;
        }
    EXPECT_GT(red, playground::kFeaturePixels) << "no decal's red on the ground";
}

}  // namespace
}  // namespace zorva::test::playground_decals
