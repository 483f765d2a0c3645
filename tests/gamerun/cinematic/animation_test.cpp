// Animation in the running game: the demo door's model names a two-bone skeleton and its actor a looping
// clip; the actor's animation player loops the clip on its layer 0 from the first frame of play, turns the
// model's nodes of the bones' names and hands the skinned instance its matrices when the frame ends. With
// its graph, the door's player instantiates the graph at its first layer request, and the door's script
// reads layer 0's length and time. A clip that does not hold its channels is refused when the bank loads,
// and the door then keeps its bind pose.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "support/game_run.h"

namespace zorva::test {
namespace {

RunOptions PlayUntilLogged(const std::string& line) {
    RunOptions options;
    options.signal = SIGTERM;
    options.signalOnLog = line;
    return options;
}

// The demo bank without the door's graph and its graph behaviour: the door plays its first clip.
std::string WithoutDoorGraph(std::string manifest) {
    for (const std::string line :
         {R"({"name": "AnimGraph", "type": "UINT64", "value": "0x4752415000000001"},)",
          R"({"name": "BeginBehavior", "type": "UINT64", "value": "0x4248560000000003"},)"}) {
        const size_t at = manifest.find(line);
        EXPECT_NE(at, std::string::npos);
        if (at != std::string::npos) manifest.erase(at, line.size());
    }
    return manifest;
}

TEST(AnimationInGame, TheDemoDoorLoopsItsClipOnItsSkeletonInPlay) {
    GameFolder folder;
    folder.SetIni("Banks", "StartChapter", "\"Demo\"");
    ASSERT_EQ(folder.BuildBank(WithoutDoorGraph(GameFolder::DemoBankManifest()), "zorva.bnk"), 0);
    GameRun run = folder.Run(PlayUntilLogged("Animation: Door samples its clip"));
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_EQ(run.exitCode, kNormal) << run.Describe();
    EXPECT_TRUE(run.LogHasInOrder({"Actor Door: model 4D4F444C00000001 shown in the 3-D scene",
                                   "Animation: Door loops clip 414E494D00000001 on 2 bones",
                                   "Animation: Door samples its clip", "Entity Door: first update"}))
        << run.Describe();
    EXPECT_EQ(run.LogLines("Animation: Door loops clip").size(), 1u) << run.Describe();
    EXPECT_FALSE(run.LogHas("its animation 414E494D00000001 is left out")) << run.Describe();
    // The door's model has a skeleton, so its instance is skinned and takes the pose's matrices.
    EXPECT_TRUE(run.LogHas("Animation: Door hands 2 skinning matrices to 1 instances")) << run.Describe();
}

// The demo bank with the door's clip replaced (the clip's JSON form, up to the next entry), and without
// the door's graph.
std::string WithDoorClip(const std::string& entry) {
    std::string manifest = WithoutDoorGraph(GameFolder::DemoBankManifest());
    const size_t from = manifest.find(R"("clip":)");
    const size_t to = manifest.find(R"({"name": "Data\\Build\\Particles)");
    EXPECT_NE(from, std::string::npos);
    EXPECT_NE(to, std::string::npos);
    if (from != std::string::npos && to != std::string::npos) manifest.replace(from, to - from, entry);
    return manifest;
}

// Held keys make the first pose exact: the root turned a quarter about z and moved 1 along x, the second
// bone 2 up from it, which the turn lays along x: its model-space position is (3, 0, 0).
TEST(AnimationInGame, TheFirstSampledPosePlacesTheBonesThroughTheirParents) {
    GameFolder folder;
    folder.SetIni("Banks", "StartChapter", "\"Demo\"");
    const std::string clip =
        R"("clip": {"id": "0x414E494D00000001", "once": 2.0, "loop": 2.0, "channels": [)"
        R"({"type": "bone", "bone": 1, "rotation": {"duration": 2.0, "times": "16bit", "encoding": 2, "keys": [)"
        R"({"t": 0.0, "value": [0, 0, 0.707107, 0.707107]}]},)"
        R"("translation": {"duration": 2.0, "keys": [{"t": 0.0, "value": [1, 0, 0]}]}},)"
        R"({"type": "bone", "bone": 2, "translation": {"duration": 2.0, "keys": [{"t": 0.0, "value": [0, 2, 0]}]}}]}},
    )";
    ASSERT_EQ(folder.BuildBank(WithDoorClip(clip), "zorva.bnk"), 0);
    GameRun run = folder.Run(PlayUntilLogged("Animation: Door samples its clip"));
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_EQ(run.exitCode, kNormal) << run.Describe();
    EXPECT_TRUE(run.LogHas("Animation: Door samples its clip at")) << run.Describe();
    const std::vector<std::string> lines = run.LogLines("Animation: Door samples its clip at");
    ASSERT_EQ(lines.size(), 1u) << run.Describe();
    float x = 0, y = 0, z = 0;
    const size_t at = lines[0].find("last bone at (");
    ASSERT_NE(at, std::string::npos) << lines[0];
    ASSERT_EQ(std::sscanf(lines[0].c_str() + at, "last bone at (%f, %f, %f)", &x, &y, &z), 3) << lines[0];
    EXPECT_NEAR(x, 3.0f, 0.01f) << lines[0];
    EXPECT_NEAR(y, 0.0f, 0.01f) << lines[0];
    EXPECT_NEAR(z, 0.0f, 0.01f) << lines[0];
}

// The sign of a stored rotation is its w's: a quarter turn about z stored with w negative is the turn the
// other way. The root holds it at 0 s and turns back to rest (stored as w = -1) by 1.5 s; at the logged
// time t the turn is -90 (1 - t / 1.5) degrees, and the second bone, 2 up from the root moved 1 along x,
// lies at (1 + 2 sin a, 2 cos a, 0). Read without the sign, the root would turn the positive way.
TEST(AnimationInGame, AStoredRotationKeepsTheSignOfItsW) {
    GameFolder folder;
    folder.SetIni("Banks", "StartChapter", "\"Demo\"");
    const std::string clip =
        R"("clip": {"id": "0x414E494D00000001", "once": 2.0, "loop": 2.0, "channels": [)"
        R"({"type": "bone", "bone": 1, "rotation": {"duration": 2.0, "times": "16bit", "encoding": 2, "keys": [)"
        R"({"t": 0.0, "value": [0, 0, 0.707107, -0.707107]}, {"t": 1.5, "value": [0, 0, 0, -1]}]},)"
        R"("translation": {"duration": 2.0, "keys": [{"t": 0.0, "value": [1, 0, 0]}]}},)"
        R"({"type": "bone", "bone": 2, "translation": {"duration": 2.0, "keys": [{"t": 0.0, "value": [0, 2, 0]}]}}]}},
    )";
    ASSERT_EQ(folder.BuildBank(WithDoorClip(clip), "zorva.bnk"), 0);
    GameRun run = folder.Run(PlayUntilLogged("Animation: Door samples its clip"));
    ASSERT_FALSE(run.timedOut) << run.Describe();
    const std::vector<std::string> lines = run.LogLines("Animation: Door samples its clip at");
    ASSERT_EQ(lines.size(), 1u) << run.Describe();
    float t = 0, x = 0, y = 0, z = 0;
    ASSERT_EQ(std::sscanf(lines[0].c_str() + lines[0].find("samples its clip at"),
                          "samples its clip at %f s: last bone at (%f, %f, %f)", &t, &x, &y, &z),
              4)
        << lines[0];
    ASSERT_LT(t, 1.2f) << "the turn is still well away from rest: " << lines[0];
    const float a = -1.5707963f * (1.0f - t / 1.5f);
    EXPECT_NEAR(x, 1.0f + 2.0f * std::sin(a), 0.05f) << lines[0];
    EXPECT_NEAR(y, 2.0f * std::cos(a), 0.05f) << lines[0];
    EXPECT_NEAR(z, 0.0f, 0.02f) << lines[0];
}

// The clip's DATA block: one channel whose size runs past the block.
std::string DamagedClipItem() {
    std::string data(20 + 12, '\0');
    const uint32_t one = 1, tooLong = 4096, bone = 1;
    std::memcpy(&data[0], &one, 4);
    std::memcpy(&data[20 + 4], &tooLong, 4);
    std::memcpy(&data[20 + 8], &bone, 4);
    std::string item = "ANM!";
    const uint32_t eight = 8, size = static_cast<uint32_t>(data.size());
    item.append(reinterpret_cast<const char*>(&eight), 4);
    item.append(8, '\0');
    item += "DATA";
    item.append(reinterpret_cast<const char*>(&size), 4);
    return item + data;
}

TEST(AnimationInGame, AClipThatDoesNotHoldItsChannelsIsRefusedAndTheDoorKeepsItsBindPose) {
    GameFolder folder;
    folder.SetIni("Banks", "StartChapter", "\"Demo\"");
    const std::string path = folder.Write("DOOR_BAD.ANM", DamagedClipItem());
    ASSERT_EQ(folder.BuildBank(WithDoorClip(R"("file": ")" + path + "\"},\n    "), "zorva.bnk"), 0);
    GameRun run = folder.Run(PlayUntilLogged("Entity Door: first update"));
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_EQ(run.exitCode, kNormal) << run.Describe();
    EXPECT_TRUE(
        run.LogHas("Bank zorva.bnk: record Data\\Build\\Anims\\DOOR.ANM refused: its animation "
                   "414E494D00000001 is left out: a channel size past the block"))
        << run.Describe();
    EXPECT_FALSE(run.LogHas("Animation: Door loops clip")) << run.Describe();
    EXPECT_TRUE(run.LogHas("Bank zorva.bnk loaded")) << run.Describe();
}

// A clip carrying animation data after its channels (markers, a root entry, parameter defaults) plays as
// the same clip without it: the first pose is the held keys' (second bone at (3, 0, 0)). A clip whose header
// counts one default more than its data holds is refused when the bank loads, with the reason.
TEST(AnimationInGame, AClipsAnimationDataIsReadAndALyingOneIsRefused) {
    GameFolder good;
    good.SetIni("Banks", "StartChapter", "\"Demo\"");
    const std::string clip =
        R"("clip": {"id": "0x414E494D00000001", "once": 2.0, "loop": 2.0, "channels": [)"
        R"({"type": "bone", "bone": 1, "rotation": {"duration": 2.0, "keys": [)"
        R"({"t": 0.0, "value": [0, 0, 0.707107, 0.707107]}]},)"
        R"("translation": {"duration": 2.0, "keys": [{"t": 0.0, "value": [1, 0, 0]}]}},)"
        R"({"type": "bone", "bone": 2, "translation": {"duration": 2.0, "keys": [{"t": 0.0, "value": [0, 2, 0]}]}}],)"
        R"("markers": [{"next": "0x414E494D00000002", "at": 0.6}], "root": {"flags": 0, "type": 0},)"
        R"("values": [0.25, 0.75]}},
    )";
    ASSERT_EQ(good.BuildBank(WithDoorClip(clip), "zorva.bnk"), 0);
    GameRun run = good.Run(PlayUntilLogged("Animation: Door samples its clip"));
    ASSERT_FALSE(run.timedOut) << run.Describe();
    const std::vector<std::string> lines = run.LogLines("Animation: Door samples its clip at");
    ASSERT_EQ(lines.size(), 1u) << run.Describe();
    float x = 0, y = 0, z = 0;
    ASSERT_EQ(std::sscanf(lines[0].c_str() + lines[0].find("last bone at ("), "last bone at (%f, %f, %f)", &x,
                          &y, &z),
              3)
        << lines[0];
    EXPECT_NEAR(x, 3.0f, 0.01f) << lines[0];
    EXPECT_NEAR(y, 0.0f, 0.01f) << lines[0];

    // No channel; three values counted, the data at byte 20: layer, no marker, the root entry, two defaults.
    std::string data(20 + 8 + 16 + 8, '\0');
    const uint32_t three = 3, dataAt = 20;
    std::memcpy(&data[12], &three, 4);
    std::memcpy(&data[16], &dataAt, 4);
    std::string item = "ANM!";
    const uint32_t eight = 8, size = static_cast<uint32_t>(data.size());
    item.append(reinterpret_cast<const char*>(&eight), 4);
    item.append(8, '\0');
    item += "DATA";
    item.append(reinterpret_cast<const char*>(&size), 4);
    GameFolder bad;
    bad.SetIni("Banks", "StartChapter", "\"Demo\"");
    const std::string path = bad.Write("DOOR_LIES.ANM", item + data);
    ASSERT_EQ(bad.BuildBank(WithDoorClip(R"("file": ")" + path + "\"},\n    "), "zorva.bnk"), 0);
    run = bad.Run(PlayUntilLogged("Entity Door: first update"));
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_EQ(run.exitCode, kNormal) << run.Describe();
    EXPECT_TRUE(
        run.LogHas("Bank zorva.bnk: record Data\\Build\\Anims\\DOOR.ANM refused: its animation "
                   "414E494D00000001 is left out: animation data past the block"))
        << run.Describe();
    EXPECT_FALSE(run.LogHas("Animation: Door loops clip")) << run.Describe();
}

// The demo door runs its animation graph: a layers command over a play command and, after a set-variable
// node and a weights-from-variable command, a weighted play of its two clips; the compiled list holds
// four commands and needs three pool poses, and the door does not fall back to its first clip.
TEST(AnimationGraphInGame, TheDemoDoorCompilesAndRunsItsGraph) {
    GameFolder folder;
    folder.SetIni("Banks", "StartChapter", "\"Demo\"");
    GameRun run = folder.Run(PlayUntilLogged("Entity Door: first update"));
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_EQ(run.exitCode, kNormal) << run.Describe();
    EXPECT_TRUE(run.LogHasInOrder({"Animation graph of Door: 4 commands, 3 poses",
                                   "Animation graph of Door evaluated: last bone at (",
                                   "Animation: Door hands 2 skinning matrices to 1 instances"}))
        << run.Describe();
    EXPECT_EQ(run.LogLines("Animation graph of Door: ").size(), 1u) << run.Describe();
    EXPECT_FALSE(run.LogHas("Animation: Door loops clip")) << run.Describe();
}

// The door's script asks the door's animation player, a second into play, how long layer 0's animation is
// and where it stands: the graph's plays on layer 0 loop the two-second clips, so the length is 2 and the
// time lies inside it, past its start.
TEST(AnimationPlayerInGame, TheDoorsScriptReadsLayerZerosLengthAndTime) {
    GameFolder folder;
    folder.SetIni("Video", "PCGraphicsDevice", "\"recording\"");
    folder.SetIni("Banks", "StartChapter", "\"DemoChapter\"");
    GameRun run = folder.Run(PlayUntilLogged("[SCRIPT]: door animation "));
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_EQ(run.exitCode, kNormal) << run.Describe();
    const std::vector<std::string> lines = run.LogLines("[SCRIPT]: door animation ");
    ASSERT_EQ(lines.size(), 1u) << run.Describe();
    float length = -1, time = -1;
    ASSERT_EQ(std::sscanf(lines[0].c_str() + lines[0].find("door animation "),
                          "door animation %f s long, at %f s", &length, &time),
              2)
        << lines[0];
    EXPECT_NEAR(length, 2.0f, 1e-4f) << lines[0];
    EXPECT_GT(time, 0.0f) << lines[0];
    EXPECT_LT(time, length) << lines[0];
    EXPECT_EQ(run.LogLines("Animation graph of Door: 4 commands, 3 poses").size(), 1u) << run.Describe();
}

// The demo graph with its text replaced (the graph's JSON form between two markers of the manifest).
std::string WithGraphText(const std::string& from, const std::string& to) {
    std::string manifest = GameFolder::DemoBankManifest();
    const size_t at = manifest.find(from);
    EXPECT_NE(at, std::string::npos);
    if (at != std::string::npos) manifest.replace(at, from.size(), to);
    return manifest;
}

// A graph whose weights read a variable nobody sets does not compile: the error names the variable, and
// the door loops its first clip instead.
TEST(AnimationGraphInGame, AGraphReadingAMissingVariableIsLoggedAndTheDoorLoopsItsClip) {
    GameFolder folder;
    folder.SetIni("Banks", "StartChapter", "\"Demo\"");
    ASSERT_EQ(folder.BuildBank(
                  WithGraphText(R"("inputs": [{"var": "DoorOpen"}])", R"("inputs": [{"var": "DoorAjar"}])"),
                  "zorva.bnk"),
              0);
    GameRun run = folder.Run(PlayUntilLogged("Entity Door: first update"));
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_TRUE(run.LogHasInOrder({"Animation graph of Door does not compile: no variable DoorAjar",
                                   "Animation: Door loops clip 414E494D00000001 on 2 bones"}))
        << run.Describe();
    EXPECT_FALSE(run.LogHas("Animation graph of Door: ")) << run.Describe();
}

// A graph naming a clip no bank holds is refused when the door binds it, and the door loops its clip.
TEST(AnimationGraphInGame, AGraphNamingAMissingClipIsRefused) {
    GameFolder folder;
    folder.SetIni("Banks", "StartChapter", "\"Demo\"");
    ASSERT_EQ(folder.BuildBank(WithGraphText(R"({"clip": "0x414E494D00000002", "weight")",
                                             R"({"clip": "0x414E494D000000FF", "weight")"),
                               "zorva.bnk"),
              0);
    GameRun run = folder.Run(PlayUntilLogged("Entity Door: first update"));
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_TRUE(
        run.LogHas("Animation graph 4752415000000001 of Door refused: an animation the banks do not hold"))
        << run.Describe();
    EXPECT_TRUE(run.LogHas("Animation: Door loops clip 414E494D00000001 on 2 bones")) << run.Describe();
}

// The door's graph reduced to its weighted play, over two clips that hold the root still: at 0 in the
// first and 4 along x in the second. DoorOpen = 0.25 spreads over the two outputs as DoorShut 0.75 and
// DoorWide 0.25, so the blended root stands at 1 along x, with the second bone 1 above it.
TEST(AnimationGraphInGame, TheWeightsSpreadFromTheVariableBlendTheTwoClips) {
    std::string manifest = GameFolder::DemoBankManifest();
    auto held = [](const char* id, const char* x) {
        return std::string(R"("clip": {"id": ")") + id + R"(", "once": 2.0, "loop": 2.0, "channels": [)" +
               R"({"type": "bone", "bone": 1, "translation": {"duration": 2.0, "keys": [{"t": 0.0, "value": [)" +
               x + R"(, 0, 0]}]}},)" +
               R"({"type": "bone", "bone": 2, "translation": {"duration": 2.0, "keys": [{"t": 0.0, "value": [0, 1, 0]}]}}]}},
    )";
    };
    // The two clips' entries, each from its "clip" up to the entry that follows it.
    for (const auto& [id, x, next] :
         {std::tuple<const char*, const char*, const char*>{"0x414E494D00000001", "0",
                                                            R"({"name": "Data\\Build\\Particles)"},
          {"0x414E494D00000002", "4", R"({"name": "Data\\Build\\Anims\\DOOR.GRAPH")"}}) {
        const size_t from = manifest.find(std::string(R"("clip":)") + "\n      {\"id\": \"" + id);
        const size_t to = manifest.find(next, from);
        ASSERT_NE(from, std::string::npos) << id;
        ASSERT_NE(to, std::string::npos) << id;
        manifest.replace(from, to - from, held(id, x));
    }
    const std::string root = R"({"root": {"kind": "layers", "id": 1, "layers": [)";
    const size_t graphAt = manifest.find(root);
    const size_t rulesAt = manifest.find(R"("rules": [{"record": [0.2)", graphAt);
    ASSERT_NE(graphAt, std::string::npos);
    ASSERT_NE(rulesAt, std::string::npos);
    manifest.replace(
        graphAt, rulesAt - graphAt,
        R"({"root": {"kind": "setVar", "id": 3, "assign": [{"name": "DoorOpen", "type": "float", "value": 0.25}],
            "next": {"kind": "weightsFromVar", "id": 4, "inputs": [{"var": "DoorOpen"}],
                     "outputs": ["DoorShut", "DoorWide"],
              "next": {"kind": "playWeighted", "id": 5, "key": 1, "mode": "LOOP", "clips": [
                {"clip": "0x414E494D00000001", "weight": {"var": "DoorShut"}},
                {"clip": "0x414E494D00000002", "weight": {"var": "DoorWide"}}]}}},
       )");
    GameFolder folder;
    folder.SetIni("Banks", "StartChapter", "\"Demo\"");
    ASSERT_EQ(folder.BuildBank(manifest, "zorva.bnk"), 0);
    GameRun run = folder.Run(PlayUntilLogged("Entity Door: first update"));
    ASSERT_FALSE(run.timedOut) << run.Describe();
    const std::vector<std::string> lines = run.LogLines("Animation graph of Door evaluated: last bone at (");
    ASSERT_EQ(lines.size(), 1u) << JoinLines(run.LogLines("Animation")) << run.Describe();
    float x = 0, y = 0, z = 0;
    ASSERT_EQ(std::sscanf(lines[0].c_str() + lines[0].find("last bone at ("), "last bone at (%f, %f, %f)", &x,
                          &y, &z),
              3)
        << lines[0];
    EXPECT_NEAR(x, 1.0f, 0.02f) << lines[0];
    EXPECT_NEAR(y, 1.0f, 0.02f) << lines[0];
    EXPECT_NEAR(z, 0.0f, 0.02f) << lines[0];
}

// The door's clip with held keys: its last bone at (3, 0, 0) in every frame (see above).
std::string HeldPoseClip() {
    return R"("clip": {"id": "0x414E494D00000001", "once": 2.0, "loop": 2.0, "channels": [)"
           R"({"type": "bone", "bone": 1, "rotation": {"duration": 2.0, "times": "16bit", "encoding": 2, "keys": [)"
           R"({"t": 0.0, "value": [0, 0, 0.707107, 0.707107]}]},)"
           R"("translation": {"duration": 2.0, "keys": [{"t": 0.0, "value": [1, 0, 0]}]}},)"
           R"({"type": "bone", "bone": 2, "translation": {"duration": 2.0, "keys": [{"t": 0.0, "value": [0, 2, 0]}]}}]}},
    )";
}

// The door's pose comes from the animation manager's frame memory: with room for exactly its two bones
// (two matrices a frame; the skinning matrices are made from them when the frame ends) beside the
// three-bone pose of the demo's ragdoll Dummy (a pose-only actor, three matrices a frame), DemoPhysDoor's
// two and DemoCupboardLeaf's two the door is posed in every frame for four seconds of play (until the demo's
// path reaches its second key), its last bone where the clip puts it, and no frame runs out of memory.
TEST(AnimationInGame, TheDoorIsPosedFromTheFrameMemoryInEveryFrame) {
    GameFolder folder;
    folder.SetIni("Banks", "StartChapter", "\"Demo\"");
    // DemoPhysDoor's and DemoCupboardLeaf's two bones take two matrices more each.
    folder.SetIni("System", "MaxAnimMatrices", "9");
    ASSERT_EQ(folder.BuildBank(WithDoorClip(HeldPoseClip()), "zorva.bnk"), 0);
    GameRun run = folder.Run(PlayUntilLogged("Path DemoLoop: key 1 at"));
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_EQ(run.exitCode, kNormal) << run.Describe();
    const std::vector<std::string> lines = run.LogLines("Animation: Door samples its clip at");
    ASSERT_EQ(lines.size(), 1u) << run.Describe();
    float x = 0, y = 0, z = 0;
    ASSERT_EQ(std::sscanf(lines[0].c_str() + lines[0].find("last bone at ("), "last bone at (%f, %f, %f)", &x,
                          &y, &z),
              3)
        << lines[0];
    EXPECT_NEAR(x, 3.0f, 0.01f) << lines[0];
    EXPECT_NEAR(y, 0.0f, 0.01f) << lines[0];
    EXPECT_TRUE(run.LogHas("Animation: Door hands 2 skinning matrices to 1 instances")) << run.Describe();
    EXPECT_TRUE(run.LogHas("Path DemoLoop: key 1 at")) << run.Describe();
    EXPECT_FALSE(run.LogHas("Animation: Door gets no frame memory")) << run.Describe();
    EXPECT_TRUE(run.LogHas("Animation: Hero gets no frame memory")) << run.Describe();
}

// A frame memory smaller than the door's pose: the door gets no pose and its skinned instance no matrices,
// said once however many frames pass, and the game plays on and ends normally.
TEST(AnimationInGame, AFrameMemoryBelowTheDoorsBonesLeavesItUnposedSaidOnce) {
    GameFolder folder;
    folder.SetIni("Banks", "StartChapter", "\"Demo\"");
    folder.SetIni("System", "MaxAnimMatrices", "1");
    ASSERT_EQ(folder.BuildBank(WithDoorClip(HeldPoseClip()), "zorva.bnk"), 0);
    GameRun run = folder.Run(PlayUntilLogged("Path DemoLoop: key 1 at"));
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_EQ(run.exitCode, kNormal) << run.Describe();
    EXPECT_EQ(
        run.LogLines("Animation: Door gets no frame memory for its 2 bones: no pose, no skinning").size(), 1u)
        << run.Describe();
    EXPECT_FALSE(run.LogHas("Animation: Door samples its clip")) << run.Describe();
    EXPECT_FALSE(run.LogHas("Animation: Door hands 2 skinning matrices")) << run.Describe();
    EXPECT_TRUE(run.LogHas("Path DemoLoop: key 1 at")) << run.Describe();
}

}  // namespace
}  // namespace zorva::test
