#include "tools/content/animation/gait_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "engine/anim/clip/anm_animation.h"
#include "engine/anim/clip/anm_transform.h"
#include "support/outside_tools.h"
#include "support/test_paths.h"
#include "support/test_support.h"
#include "tests/tools/content/content_tool_run.h"
#include "tools/content/animation/clip_builder.h"
#include "tools/content/graphics/model_import.h"
#include "tools/content/json.h"

namespace zorva::test {
namespace {

const char kHeroFile[] = "/usr/share/assimp/models/X/BCN_Epileptic.X";

JsonValue Parse(const std::string& text) {
    JsonValue v;
    std::string why;
    EXPECT_TRUE(ParseJson(text, &v, &why)) << why;
    return v;
}

// The game's bone id of a name (the low word of its bone hash).
uint32_t BoneId(const std::string& name) {
    uint8_t lanes[4] = {};
    for (size_t i = 0; i < name.size(); ++i)
        lanes[i & 3] = static_cast<uint8_t>(lanes[i & 3] + static_cast<uint8_t>(name[i]));
    return uint32_t{lanes[3]} << 24 | uint32_t{lanes[2]} << 16 | uint32_t{lanes[1]} << 8 | lanes[0];
}

// The "DATA" contents of a clip item.
std::vector<uint8_t> ClipData(const std::vector<uint8_t>& item) {
    uint32_t header = 0, size = 0;
    std::memcpy(&header, item.data() + 4, 4);
    std::memcpy(&size, item.data() + 12 + header, 4);
    return std::vector<uint8_t>(item.data() + 16 + header, item.data() + 16 + header + size);
}

// A HMOV velocity as the demo's main bank gives it.
float BankVelocity(const JsonValue& v, const std::string& key) {
    const JsonValue* name = v.Find("name");
    const JsonValue* value = v.Find("value");
    if (name && value && name->text == key) return std::strtof(value->text.c_str(), nullptr);
    for (const JsonValue& item : v.items)
        if (const float f = BankVelocity(item, key); f > 0) return f;
    for (const JsonMember& m : v.members)
        if (const float f = BankVelocity(m.value, key); f > 0) return f;
    return 0;
}

// The demo's hero as the content build imports him (the shipped bone map and its gait), his clips built
// into the game's records and posed as the game decodes them.
class HeroGait : public ::testing::Test {
  protected:
    void SetUp() override {
        ZORVA_REQUIRE_OUTSIDE(std::filesystem::exists(kHeroFile), kHeroFile, "assimp-testmodels");
        const std::string map = SourceDir() + "/content/models/hero_bones.json";
        const std::string out = dir_ / "out";
        const ToolRun run =
            RunTool({"model", "import", kHeroFile, out, "--name", "HERO", "--clips", "--bone-map", map});
        ASSERT_EQ(run.code, 0) << run.err;
        tools::ModelImportOptions options;
        options.clips = true;
        options.boneMapPath = map;
        std::string why;
        ASSERT_TRUE(tools::ImportModelFile(kHeroFile, options, &model_, &why)) << why;
        manifest_ = Parse(ReadFile(out + "/HERO.json"));
    }

    // The clip item of that name, built.
    std::vector<uint8_t> Clip(const std::string& name) {
        for (const JsonValue& e : manifest_.Find("entries")->items)
            if (e.Find("clip") && e.Find("name")->text == "Data\\Build\\Anims\\HERO_" + name + ".ANM") {
                std::vector<uint8_t> item;
                std::string why;
                EXPECT_TRUE(BuildClip(*e.Find("clip"), &item, &why)) << why;
                return ClipData(item);
            }
        ADD_FAILURE() << "no clip " << name;
        return {};
    }

    int32_t Node(const std::string& name) const {
        for (size_t i = 0; i < model_.nodes.size(); ++i)
            if (model_.nodes[i].name == name) return static_cast<int32_t>(i);
        return -1;
    }

    // Each bone's world position at time t of the clip, the figure carried forward by the clip's root.
    std::vector<Vec4> Pose(const std::vector<uint8_t>& clip, float t) const {
        std::map<uint32_t, const uint8_t*> channels;
        const uint8_t* root = nullptr;
        const oxAnmAnimation a{clip.data()};
        const uint8_t* c = a.FirstChannel();
        for (uint32_t i = 0; i < a.ChannelCount(); ++i) {
            const oxAnmChannel channel{c};
            if (channel.Type() == kAnmChannelRoot) root = c;
            if (channel.Type() == kAnmChannelBone) channels[channel.BoneId()] = c;
            c = channel.Next();
        }
        oxAnmTransform travel;
        travel.translation = {0, 0, 0, 0};
        if (root) oxAnmEvaluateChannel(root, travel, t);
        std::vector<Mat44> world(model_.nodes.size());
        std::vector<Vec4> out;
        for (size_t i = 0; i < model_.nodes.size(); ++i) {
            const tools::ModelNode& n = model_.nodes[i];
            oxAnmTransform bone;
            bone.rotation = {n.rotation[0], n.rotation[1], n.rotation[2], n.rotation[3]};
            bone.scale = {n.scale[0], n.scale[1], n.scale[2], 0};
            bone.translation = {n.translation[0], n.translation[1], n.translation[2], 0};
            if (auto it = channels.find(BoneId(n.name)); it != channels.end())
                oxAnmEvaluateChannel(it->second, bone, t);
            const Mat44 local = oxAnmBoneToMatrix(bone);
            world[i] = n.parent < 0 ? local : Mat44Mul(local, world[static_cast<size_t>(n.parent)]);
            const Vec4 p = world[i].r[3];
            out.push_back(
                {p.x + travel.translation.x, p.y + travel.translation.y, p.z + travel.translation.z, 1});
        }
        return out;
    }

    TempDir dir_;
    tools::ImportedModel model_;
    JsonValue manifest_;
};

// The walk (the clip the walk state's node plays, and the plain one) and the run: the root travels at HMOV's
// walk and run velocities as the demo's main bank gives them; each foot's stance (the frames it stands
// within 1 cm of its lowest) lasts a good part of the cycle, and through it the foot's world position moves
// less than a tenth of the distance the hero covers meanwhile; the feet stand well apart mid-stride.
TEST_F(HeroGait, TheWalkAndRunKeepEachFootPlantedThroughItsStanceWhileTheRootGoesAtTheBanksSpeed) {
    const JsonValue bank = Parse(ReadFile(SourceDir() + "/content/banks/zorva/zorva.json"));
    const float walk = BankVelocity(bank, "WalkVelocity"), run = BankVelocity(bank, "RunVelocity");
    ASSERT_GT(walk, 0.0f);
    ASSERT_GT(run, walk);
    const int32_t feet[2] = {Node("FOOT_1_L"), Node("FOOT_1_R")};
    ASSERT_GE(feet[0], 0);
    ASSERT_GE(feet[1], 0);
    for (const auto& [name, speed] : std::vector<std::pair<std::string, float>>{
             {"MOVE1100", walk}, {"WALK", walk}, {"MOVE1104", walk}, {"RUN", run}}) {
        SCOPED_TRACE(name);
        const std::vector<uint8_t> clip = Clip(name);
        ASSERT_FALSE(clip.empty());
        ASSERT_EQ(oxAnmValidateAnimation(clip.data(), clip.size()), nullptr);
        const float length = oxAnmAnimation{clip.data()}.OnceLength();
        ASSERT_GT(length, 0.0f);
        constexpr int kSteps = 120;
        std::vector<std::vector<Vec4>> poses;
        for (int k = 0; k < kSteps; ++k)
            poses.push_back(Pose(clip, length * static_cast<float>(k) / kSteps));
        // The root: at the bank's velocity from start to end.
        const float travelled = Pose(clip, length)[0].z - Pose(clip, 0)[0].z;
        EXPECT_NEAR(travelled / length, speed, 0.01f * speed);
        float widest = 0;
        for (int k = 0; k < kSteps; ++k) {
            const Vec4 l = poses[static_cast<size_t>(k)][static_cast<size_t>(feet[0])],
                       r = poses[static_cast<size_t>(k)][static_cast<size_t>(feet[1])];
            widest = std::max(widest, std::fabs(l.z - r.z));
        }
        EXPECT_GT(widest, 0.3f * speed * length / 2.0f) << "the feet stay together";
        for (const int32_t foot : feet) {
            SCOPED_TRACE(model_.nodes[static_cast<size_t>(foot)].name);
            float lowest = 1e9f;
            for (const auto& pose : poses)
                lowest = std::min(lowest, pose[static_cast<size_t>(foot)].y);
            std::vector<bool> stance;
            for (const auto& pose : poses)
                stance.push_back(pose[static_cast<size_t>(foot)].y < lowest + 0.01f);
            // The stance, from its first frame after a swing (the cycle wraps).
            int start = 0;
            while (start < kSteps && !(stance[static_cast<size_t>(start)] &&
                                       !stance[static_cast<size_t>((start + kSteps - 1) % kSteps)]))
                ++start;
            ASSERT_LT(start, kSteps) << "no swing";
            int frames = 0;
            float moved = 0;
            // Positions past the cycle's end are one cycle's travel further on.
            const auto at = [&](int k) {
                Vec4 p = poses[static_cast<size_t>(k % kSteps)][static_cast<size_t>(foot)];
                if (k >= kSteps) p.z += travelled;
                return p;
            };
            const Vec4 first = at(start);
            while (frames < kSteps && stance[static_cast<size_t>((start + frames) % kSteps)]) {
                const Vec4 p = at(start + frames);
                moved = std::max(
                    moved, std::sqrt((p.x - first.x) * (p.x - first.x) + (p.y - first.y) * (p.y - first.y) +
                                     (p.z - first.z) * (p.z - first.z)));
                ++frames;
            }
            EXPECT_GE(frames, kSteps / 4) << "a stance too short to carry him";
            const float covered = speed * length * static_cast<float>(frames - 1) / kSteps;
            std::printf("%s %s: stance %d of %d frames, foot moved %.3f m while he covered %.3f m\n",
                        name.c_str(), model_.nodes[static_cast<size_t>(foot)].name.c_str(), frames, kSteps,
                        moved, covered);
            EXPECT_LT(moved, 0.1f * covered);
        }
    }
}

// The turn, jump and fall cycles are clips of their own, and no clip the gait made is a copy of the model's
// own animation (the figure's fit), which stays the standing clip.
TEST_F(HeroGait, TurnJumpAndFallAreTheGaitsOwnClips) {
    for (const char* name : {"MOVE1101", "MOVE1113", "MOVE1114", "MOVE1117", "MOVE1118", "MOVE1125"}) {
        SCOPED_TRACE(name);
        const std::vector<uint8_t> clip = Clip(name);
        ASSERT_FALSE(clip.empty());
        const float length = oxAnmAnimation{clip.data()}.OnceLength();
        const std::vector<Vec4> rest = Pose(clip, 0), later = Pose(clip, length * 0.5f);
        const std::vector<uint8_t> stand = Clip("STAND");
        const std::vector<Vec4> fit = Pose(stand, 0);
        float apart = 0;
        for (size_t i = 0; i < rest.size(); ++i)
            apart = std::max(apart, std::fabs(rest[i].y - fit[i].y) + std::fabs(rest[i].z - fit[i].z));
        EXPECT_GT(apart, 0.05f) << "the clip poses him as the standing clip does";
        (void)later;
    }
}

// Descriptions the gait cannot make are refused with a reason.
TEST(GaitBuilder, DescriptionsItCannotMakeAreRefused) {
    const std::vector<GaitBone> bones = {{"hip", -1, {0, 1, 0}},
                                         {"knee", 0, {0, 0.5f, 0.05f}},
                                         {"ankle", 1, {0, 0.05f, 0}},
                                         {"arm", -1, {0.2f, 1.4f, 0}}};
    const char* legs = R"("legs": [{"hip": "hip", "knee": "knee", "ankle": "ankle"}])";
    const struct {
        std::string text, message;
    } cases[] = {
        {R"({"cycles": {}})", "\"legs\""},
        {R"({"legs": [{"hip": "hip", "knee": "ankle", "ankle": "knee"}], "cycles": {}})", "hangs from"},
        {R"({"legs": [{"hip": "hip", "knee": "knee", "ankle": "toe"}], "cycles": {}})",
         "bones of the skeleton"},
        {std::string("{") + legs + R"(, "cycles": {"w": {"speed": 2}}})", "\"seconds\" is missing"},
        {std::string("{") + legs + R"(, "cycles": {"w": {"seconds": 0}}})", "\"seconds\" must be"},
        {std::string("{") + legs + R"(, "cycles": {"w": {"seconds": 1, "stance": 1}}})",
         "\"stance\" must be"},
        {std::string("{") + legs + R"(, "cycles": {"w": {"seconds": 1, "strides": 1}}})", "unknown key"},
        {std::string("{") + legs + R"(, "cycles": {"w": {"seconds": 1, "loop": 1}}})", "\"loop\""},
        {std::string("{") + legs + R"(, "pelvis": "spine", "cycles": {}})", "\"pelvis\""},
        {std::string("{") + legs + R"(, "cycles": {"k": {"seconds": 1, "kick": 0.5, "stance": 0.5}}})",
         "a \"kick\" stands"},
        {std::string("{") + legs + R"(, "cycles": {"k": {"seconds": 1, "kick": 3}}})", "\"kick\" must be"},
    };
    for (const auto& c : cases) {
        std::vector<GaitCycle> cycles;
        std::string why;
        EXPECT_FALSE(PlanGaitCycles(Parse(c.text), bones, 30, &cycles, &why)) << c.text;
        EXPECT_NE(why.find(c.message), std::string::npos) << why;
    }
}

// On a small leg: a planted foot's model-space place goes back at the cycle's speed, the knee bends forward,
// and the pelvis sinks where the stride would stretch the leg past its reach.
TEST(GaitBuilder, APlantedFootGoesBackAtTheCyclesSpeedUnderASinkingPelvis) {
    const std::vector<GaitBone> bones = {{"pelvis", -1, {0, 1, 0}},
                                         {"hip", 0, {0, 1, 0}},
                                         {"knee", 1, {0, 0.55f, 0}},
                                         {"ankle", 2, {0, 0.1f, 0}}};
    const JsonValue gait =
        Parse(R"({"legs": [{"hip": "hip", "knee": "knee", "ankle": "ankle"}], "pelvis": "pelvis",
      "cycles": {"w": {"seconds": 1, "speed": 2, "stance": 0.5}}})");
    std::vector<GaitCycle> cycles;
    std::string why;
    ASSERT_TRUE(PlanGaitCycles(gait, bones, 10, &cycles, &why)) << why;
    ASSERT_EQ(cycles.size(), 1u);
    const GaitCycle& w = cycles[0];
    ASSERT_EQ(w.times.size(), 11u);
    EXPECT_TRUE(w.loops);
    EXPECT_FLOAT_EQ(w.advance[10], 2.0f);
    // Heel strike (stride 1 m, foot half a metre ahead): the thigh forward, the knee back, the pelvis low.
    EXPECT_GT(w.side[0][1], 20.0f);
    EXPECT_LT(w.side[0][2], 0.0f);
    EXPECT_LT(w.pelvis[0][1], -0.05f);
    // Near mid-stance the pelvis stands higher than at heel strike.
    EXPECT_GT(w.pelvis[2][1], w.pelvis[0][1] + 0.03f);
    // The ankle undoes the leg's turns: the foot keeps its pitch on the ground.
    for (size_t k = 0; k <= 5; ++k)
        EXPECT_NEAR(w.side[k][1] + w.side[k][2] + w.side[k][3], 0.0f, 1e-3f) << k;
}

// Airborne (no stance): the two legs reach their feet "spread" apart front and back, as far each way, and
// drawn up by "tuck" (the knees bend).
TEST(GaitBuilder, AnAirborneCycleSpreadsTheFeetEvenlyFrontAndBack) {
    const std::vector<GaitBone> bones = {{"a", -1, {0.1f, 1, 0}},      {"ak", 0, {0.1f, 0.55f, 0}},
                                         {"aa", 1, {0.1f, 0.1f, 0}},   {"b", -1, {-0.1f, 1, 0}},
                                         {"bk", 3, {-0.1f, 0.55f, 0}}, {"ba", 4, {-0.1f, 0.1f, 0}}};
    const JsonValue gait = Parse(R"({"legs": [{"hip": "a", "knee": "ak", "ankle": "aa", "phase": 0},
      {"hip": "b", "knee": "bk", "ankle": "ba", "phase": 0.5}],
      "cycles": {"air": {"seconds": 1, "spread": 0.4, "tuck": 0.2, "loop": false}}})");
    std::vector<GaitCycle> cycles;
    std::string why;
    ASSERT_TRUE(PlanGaitCycles(gait, bones, 10, &cycles, &why)) << why;
    ASSERT_EQ(cycles.size(), 1u);
    const GaitCycle& air = cycles[0];
    EXPECT_FALSE(air.loops);
    EXPECT_FLOAT_EQ(air.advance.back(), 0.0f);
    EXPECT_GT(air.side[0][0], 5.0f) << "the first foot goes forward";
    // Each foot's place ahead of its hip from the thigh's and shin's turns (both hang straight at rest).
    const auto ahead = [&air](size_t hip) {
        const float thigh = air.side[0][hip] * 0.0174533f, shin = thigh + air.side[0][hip + 1] * 0.0174533f;
        return 0.45f * std::sin(thigh) + 0.45f * std::sin(shin);
    };
    EXPECT_NEAR(ahead(0), 0.2f, 0.01f);
    EXPECT_NEAR(ahead(3), -0.2f, 0.01f);
    EXPECT_LT(air.side[0][1], -10.0f) << "the tuck bends no knee";
}

// A kick: the first leg's foot goes out "kick" ahead and half as high at mid-cycle and comes back to its
// rest place at the end, while the other foot stays planted where it stands; nothing travels.
TEST(GaitBuilder, AKickSwingsTheFirstFootOutAndBackWhileTheOtherStandsPlanted) {
    const std::vector<GaitBone> bones = {{"a", -1, {0.1f, 1, 0}},      {"ak", 0, {0.1f, 0.55f, 0}},
                                         {"aa", 1, {0.1f, 0.1f, 0}},   {"b", -1, {-0.1f, 1, 0}},
                                         {"bk", 3, {-0.1f, 0.55f, 0}}, {"ba", 4, {-0.1f, 0.1f, 0}}};
    const JsonValue gait = Parse(R"({"legs": [{"hip": "a", "knee": "ak", "ankle": "aa", "phase": 0.5},
      {"hip": "b", "knee": "bk", "ankle": "ba", "phase": 0}],
      "cycles": {"kick": {"seconds": 1, "kick": 0.4, "loop": false}}})");
    std::vector<GaitCycle> cycles;
    std::string why;
    ASSERT_TRUE(PlanGaitCycles(gait, bones, 10, &cycles, &why)) << why;
    ASSERT_EQ(cycles.size(), 1u);
    const GaitCycle& kick = cycles[0];
    ASSERT_EQ(kick.times.size(), 11u);
    EXPECT_FALSE(kick.loops);
    EXPECT_FLOAT_EQ(kick.advance.back(), 0.0f);
    // A foot's place relative to its hip, from the thigh's and shin's turns (both hang straight at rest).
    const auto foot = [&kick](size_t key, size_t hip, float* ahead, float* up) {
        const float thigh = kick.side[key][hip] * 0.0174533f;
        const float shin = thigh + kick.side[key][hip + 1] * 0.0174533f;
        *ahead = 0.45f * std::sin(thigh) + 0.45f * std::sin(shin);
        *up = 0.9f - 0.45f * std::cos(thigh) - 0.45f * std::cos(shin) + kick.pelvis[key][1];
    };
    float ahead = 0, up = 0;
    foot(5, 0, &ahead, &up);
    EXPECT_NEAR(ahead, 0.4f, 0.01f) << "the first leg kicks, whatever its phase";
    EXPECT_NEAR(up, 0.2f, 0.01f);
    foot(10, 0, &ahead, &up);
    EXPECT_NEAR(ahead, 0.0f, 0.01f) << "the foot comes back";
    EXPECT_NEAR(up, 0.0f, 0.01f);
    for (size_t k = 0; k < kick.times.size(); ++k) {
        foot(k, 3, &ahead, &up);
        EXPECT_NEAR(ahead, 0.0f, 0.01f) << "the standing foot at key " << k;
        EXPECT_NEAR(up, 0.0f, 0.01f) << "the standing foot at key " << k;
    }
}

}  // namespace
}  // namespace zorva::test
