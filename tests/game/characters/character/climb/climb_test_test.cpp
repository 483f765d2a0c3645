// The climb test and its probe on a scripted world: each sweep and ray answers the next scripted hit (or
// none), so every branch of the probe can be reached with the geometry of a crate in front of a character
// running along +x. The levels are read from a data tree as the climb behaviour reads "ClimbData".
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "engine/platform/xmb/xmb_node.h"
#include "game/characters/character/climb/climb_levels.h"
#include "game/characters/character/climb/climb_probe.h"
#include "game/objects/registry/object_banks.h"
#include "tools/content/data/xmb_tree.h"
#include "tools/content/json.h"

namespace climb_test {
namespace {

class TestBanks final : public CObjectBanks {
  public:
    TestBanks() { SetObjectBanks(this); }
    ~TestBanks() override {
        SetObjectBanks(nullptr);
        for (void* block : blocks_)
            std::free(block);
    }
    void* FindKindObject(const CResourceBank*, uint32_t, uint64_t) override { return nullptr; }
    void* ArenaAlloc(CResourceBank*, size_t bytes) override {
        if (bytes > budget) return nullptr;
        budget -= bytes;
        void* block = std::calloc(1, bytes);
        blocks_.push_back(block);
        return block;
    }
    size_t budget = 1 << 20;

  private:
    std::vector<void*> blocks_;
};

struct Call {
    bool sweep = false;
    CClimbShape shape;
    Vec4 from, to;
};

// Answers the calls in order from its script; past its end nothing is hit.
class ScriptedWorld final : public IClimbWorld {
  public:
    bool Sweep(const CClimbShape& shape, const Mat44&, const Vec4& from, const Vec4& to,
               CClimbHit* hit) override {
        calls.push_back({true, shape, from, to});
        return Next(hit);
    }
    bool Ray(const Vec4& from, const Vec4& to, CClimbHit* hit) override {
        calls.push_back({false, {}, from, to});
        return Next(hit);
    }
    void DebugText(const char* text) override { texts.emplace_back(text); }
    void DebugSphere(const Vec4& position, uint32_t colour, float) override {
        spheres.push_back(position);
        colours.push_back(colour);
    }
    bool Next(CClimbHit* hit) {
        if (next >= script.size()) return false;
        const std::optional<CClimbHit>& answer = script[next++];
        if (answer && hit) *hit = *answer;
        return answer.has_value();
    }

    std::vector<std::optional<CClimbHit>> script;
    size_t next = 0;
    std::vector<Call> calls;
    std::vector<std::string> texts;
    std::vector<Vec4> spheres;
    std::vector<uint32_t> colours;
};

CClimbHit Hit(float x, float y, float z, Vec4 normal = {0, 1, 0, 0}) {
    CClimbHit h;
    h.point = {x, y, z, 1};
    h.normal = normal;
    return h;
}

// A crate of the height whose near face is `face` metres ahead of a character at the origin: both tops,
// the wall just under its top edge, room above him and on the top, and (when `groundBehind`) the crate's own
// top met behind the face, which makes it an obstacle to climb onto rather than over.
struct Crate {
    float height = 0.6f;
    float face = 1.0f;
    Vec4 wallNormal = {-1, 0, 0, 0};
    bool groundBehind = true;
    bool table = false;
    bool roomUp = true;
    bool roomOnTop = true;

    std::vector<std::optional<CClimbHit>> Script() const {
        std::vector<std::optional<CClimbHit>> s;
        s.push_back(Hit(face + 0.1f, height, 0.15f));
        s.push_back(Hit(face + 0.1f, height, -0.15f));
        CClimbHit wall = Hit(face, height - 0.01f, 0.0f, wallNormal);
        wall.table = table ? 1 : 0;
        s.push_back(wall);
        s.push_back(roomUp ? std::nullopt : std::optional<CClimbHit>(Hit(0, 1.5f, 0)));
        s.push_back(roomOnTop ? std::nullopt : std::optional<CClimbHit>(Hit(face + 0.3f, 1.2f, 0)));
        s.push_back(groundBehind ? std::optional<CClimbHit>(Hit(face + 0.5f, height, 0)) : std::nullopt);
        return s;
    }
};

// A character at the origin facing +x (his side axis -z), his controller where he stands.
CClimbSubject Runner(float speed) {
    CClimbSubject s;
    s.world = kMat44Identity;
    s.world.r[0] = {0, 0, -1, 0};
    s.world.r[2] = {1, 0, 0, 0};
    s.hasController = true;
    s.velocity = {speed, 0, 0, 0};
    s.controllerTransform = s.world;
    return s;
}

class ClimbTest : public ::testing::Test {
  protected:
    CClimbLevelSet Levels(const std::string& elements) {
        const std::string text =
            R"({"name": "Record", "type": "ClimbItem", "children": [{"name": "ClimbData", "type": "ClimbLevel", )"
            R"("array": true, "values": [)" +
            elements + "]}]}";
        JsonValue json;
        std::string error;
        EXPECT_TRUE(ParseJson(text, &json, &error)) << error;
        XmbTree tree;
        EXPECT_TRUE(XmbTreeFromJson(json, &tree, &error)) << error;
        images_.emplace_back();
        EXPECT_TRUE(WriteXmbImage(tree, false, &images_.back(), &error)) << error;
        CClimbLevelSet set;
        const oxXMBNode root = oxXMBNode::InitFromBuffer(images_.back().data(), images_.back().size());
        set.Read(nullptr, root.GetChildByName("ClimbData"));
        set.InitLevels();
        return set;
    }
    static std::string Level(float minHeight, float maxHeight, uint32_t flags, const std::string& more = "") {
        return R"({"children": [{"name": "MinHeight", "type": "FLOAT", "value": )" +
               std::to_string(minHeight) + R"(}, {"name": "MaxHeight", "type": "FLOAT", "value": )" +
               std::to_string(maxHeight) +
               R"(}, {"name": "Flags", "type": "UINT32", "array": true, "values": [)" +
               std::to_string(flags) + "]}" + more + "]}";
    }

    TestBanks banks;
    std::vector<std::vector<uint8_t>> images_;
};

TEST_F(ClimbTest, LevelsReadTheirKeysWithDefaultsAndTheSetKeepsTheOverallBand) {
    const std::string runRight = R"(, {"name": "RunRightType", "type": "SINT32", "value": )";
    const CClimbLevelSet set =
        Levels(Level(0.3f, 0.8f, 8, runRight + "4}") + ", " + Level(0.1f, 1.4f, 96, runRight + "9}"));
    ASSERT_EQ(set.m_Count, 2);
    const CClimbLevel& a = set.m_Levels[0];
    EXPECT_FLOAT_EQ(a.m_MinHeight, 0.3f);
    EXPECT_EQ(a.m_Flags, 8u) << "the first element of the array";
    EXPECT_FLOAT_EQ(a.m_MaxAngleFromWallNormal, 60.0f);
    EXPECT_FLOAT_EQ(a.m_MaxRunDistance, 1.35f);
    EXPECT_FLOAT_EQ(a.m_RunLeftFootCoeff, 33.0f / 38.0f);
    EXPECT_EQ(a.m_JoggingRightType, 16);
    EXPECT_EQ(a.m_StrafeLeftType, 17);
    EXPECT_FLOAT_EQ(a.m_HeightCompensationDuration, 0.2f);
    const CClimbLevel& b = set.m_Levels[1];
    EXPECT_EQ(b.m_Flags, 96u);
    EXPECT_EQ(b.m_RunRightType, 9);
    EXPECT_EQ(b.m_RunLeftType, 3);
    EXPECT_FLOAT_EQ(set.m_OverallMinHeight, 0.1f);
    EXPECT_FLOAT_EQ(set.m_OverallMaxHeight, 1.4f);

    // "Flags" as a single value.
    const CClimbLevelSet single = Levels(
        R"({"children": [{"name": "MinHeight", "type": "FLOAT", "value": 0.1}, {"name": "Flags", "type": "UINT32", "value": 34}]})");
    ASSERT_EQ(single.m_Count, 1);
    EXPECT_EQ(single.m_Levels[0].m_Flags, 34u);
    EXPECT_FLOAT_EQ(single.m_Levels[0].m_MaxHeight, 0.8f);

    // Not an array: no level. A bank without room: none either, and nothing written past it.
    CClimbLevelSet none;
    none.Read(nullptr, oxXMBNode::Empty());
    EXPECT_EQ(none.m_Count, 0);
    banks.budget = 10;
    const CClimbLevelSet starved = Levels(Level(0.3f, 0.8f, 0));
    EXPECT_EQ(starved.m_Count, 0);
    EXPECT_EQ(starved.m_Levels, nullptr);
}

TEST_F(ClimbTest, StandingStillOrNearlySoTestsNothing) {
    CClimbLevelSet set = Levels(Level(0.3f, 0.8f, 0));
    for (const float speed : {0.0f, 0.0999f}) {
        ScriptedWorld world;
        world.script = Crate{}.Script();
        CClimbTestResult result;
        result.m_InRangeLater = 1;
        result.m_Valid = 1;
        EXPECT_EQ(RunClimbTest(Runner(speed), set, kClimbRun, result, false, world), 0) << speed;
        EXPECT_TRUE(world.calls.empty()) << "no cast at speed " << speed;
        EXPECT_EQ(result.m_Valid, 0);
        EXPECT_EQ(result.m_InRangeLater, 0);
    }
    // Just above the limit the probe runs.
    {
        ScriptedWorld world;
        world.script = Crate{}.Script();
        CClimbTestResult result;
        RunClimbTest(Runner(0.1001f), set, kClimbRun, result, false, world);
        EXPECT_FALSE(world.calls.empty());
    }
    // Without a character controller there is no velocity either.
    ScriptedWorld world;
    world.script = Crate{}.Script();
    CClimbSubject still = Runner(5.0f);
    still.hasController = false;
    CClimbTestResult result;
    EXPECT_EQ(RunClimbTest(still, set, kClimbRun, result, false, world), 0);
    EXPECT_TRUE(world.calls.empty());
}

TEST_F(ClimbTest, ACrateAheadOfARunnerGivesTheRunTypeItsHeightAndATargetBackFromTheWall) {
    CClimbLevelSet set = Levels(Level(0.3f, 0.8f, 0));
    ScriptedWorld world;
    world.script = Crate{}.Script();
    CClimbTestResult result;
    const int32_t type = RunClimbTest(Runner(3.0f), set, kClimbRun, result, true, world);
    EXPECT_EQ(type, 3) << "the run's left type";
    EXPECT_EQ(result.m_Valid, 1);
    EXPECT_EQ(result.m_LevelIndex, 0);
    EXPECT_NEAR(result.m_Height, 0.6f, 1e-5f);
    EXPECT_EQ(result.m_Value2, 0.0f);
    EXPECT_NEAR(result.m_Direction.x, 1.0f, 1e-6f);
    // The wall point (1, 0.59, 0) back along his way by the measured 1 m, at his feet's height.
    EXPECT_NEAR(result.m_Frame.r[3].x, 0.0f, 1e-5f);
    EXPECT_NEAR(result.m_Frame.r[3].y, 0.0f, 1e-5f);
    EXPECT_EQ(result.m_Frame.r[3].w, 1.0f);
    ASSERT_EQ(world.colours.size(), 1u);
    EXPECT_EQ(world.colours[0], 0xFF00FF00u) << "a valid result is marked green";

    // The casts: six, the thin probe swept from the overall top down to the overall bottom half a step
    // ahead (a step is a third of a second at his speed) and 0.15 to either side.
    ASSERT_EQ(world.calls.size(), 6u);
    EXPECT_TRUE(world.calls[0].sweep);
    EXPECT_NEAR(world.calls[0].from.x, 0.5f, 1e-6f);
    EXPECT_NEAR(world.calls[0].from.y, 0.8f, 1e-6f);
    EXPECT_NEAR(world.calls[0].to.y, 0.3f, 1e-6f);
    EXPECT_NEAR(world.calls[0].from.z, -0.15f, 1e-6f);
    EXPECT_NEAR(world.calls[1].from.z, 0.15f, 1e-6f);
    EXPECT_NEAR(world.calls[0].shape.radius, 0.001f, 1e-7f);
    EXPECT_NEAR(world.calls[0].shape.halfLength, (1.0f - 0.002f) / 2, 1e-6f);
    EXPECT_FALSE(world.calls[2].sweep) << "the wall is found by a ray";
    EXPECT_NEAR(world.calls[2].from.y, 0.59f, 1e-6f) << "a flat top: the ray starts level with it";
    EXPECT_NEAR(world.calls[3].shape.radius, 0.3f, 1e-7f);
    EXPECT_NEAR(world.calls[3].from.y, 0.9f, 1e-6f);
    EXPECT_NEAR(world.calls[3].from.x, -0.05f, 1e-6f) << "0.05 back from the wall";
    EXPECT_NEAR(world.calls[4].to.x, 1.5f, 1e-5f) << "the distance and 0.5 into the obstacle";
    EXPECT_NEAR(world.calls[5].from.x, 1.8f, 1e-5f) << "0.8 beyond the wall";
    EXPECT_NEAR(world.calls[5].to.y, world.calls[5].from.y - 0.6f, 1e-5f);
}

// Walking (kind 0) probes twice as far ahead as running at the same velocity.
TEST_F(ClimbTest, AWalkProbesTwiceAsFarAheadAsARun) {
    CClimbLevelSet set = Levels(Level(0.3f, 0.8f, 0));
    float middles[2] = {};
    int i = 0;
    for (const int32_t kind : {kClimbRun, kClimbWalk}) {
        ScriptedWorld world;
        world.script = Crate{}.Script();
        CClimbProbe probe;
        RunClimbProbe(Runner(3.0f), set, {1, 0, 0, 0}, kind, probe, false, world);
        ASSERT_FALSE(world.calls.empty());
        middles[i++] = world.calls[0].from.x;
    }
    EXPECT_NEAR(middles[0], 0.5f, 1e-6f);
    EXPECT_NEAR(middles[1], 1.0f, 1e-6f);
}

TEST_F(ClimbTest, HeightsJustOutsideTheBandStillMatchWithinAMillimetre) {
    CClimbLevelSet set = Levels(Level(0.3f, 0.8f, 0));
    const struct {
        float height;
        bool matches;
    } cases[] = {{0.2991f, true}, {0.8009f, true}, {0.2985f, false}, {0.8015f, false}, {0.55f, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.height);
        ScriptedWorld world;
        Crate crate;
        crate.height = c.height;
        world.script = crate.Script();
        CClimbProbe probe;
        EXPECT_EQ(RunClimbProbe(Runner(3.0f), set, {1, 0, 0, 0}, kClimbRun, probe, true, world), c.matches);
        EXPECT_EQ(probe.m_LevelIndex, c.matches ? 0 : -1);
        if (!c.matches) {
            ASSERT_EQ(world.texts.size(), 1u);
            EXPECT_EQ(world.texts[0], "\nFAILED DUE TO NO MATCHING CLIMB LEVEL FOR THIS TYPE OF CLIMB");
        }
    }
}

// A table object whose top lies in an ordinary level's band is matched only by a table level; an obstacle
// with no ground behind it only by an "over" level, one with ground behind it only by one that is not.
TEST_F(ClimbTest, TablesMatchOnlyTableLevelsAndFreeGroundBehindOnlyOverLevels) {
    // Levels: 0 plain, 1 over, 2 table.
    CClimbLevelSet set =
        Levels(Level(0.3f, 0.8f, 0) + ", " + Level(0.3f, 0.8f, 0x20) + ", " + Level(0.3f, 0.8f, 0x40));
    const struct {
        const char* what;
        bool table, groundBehind;
        int32_t level;
        uint8_t over;
    } cases[] = {
        {"crate on ground", false, true, 0, 0},
        {"wall with free ground behind", false, false, 1, 1},
        {"table", true, true, 2, 0},
        {"table with nothing behind", true, false, 2, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedWorld world;
        Crate crate;
        crate.table = c.table;
        crate.groundBehind = c.groundBehind;
        world.script = crate.Script();
        CClimbProbe probe;
        ASSERT_TRUE(RunClimbProbe(Runner(3.0f), set, {1, 0, 0, 0}, kClimbRun, probe, true, world));
        EXPECT_EQ(probe.m_LevelIndex, c.level);
        EXPECT_EQ(probe.m_Over, c.over);
        EXPECT_EQ(probe.m_Table, c.table ? 1 : 0);
        EXPECT_EQ(world.texts.size(), c.table ? 1u : 0u);
        if (c.table) {
            EXPECT_EQ(world.texts[0], "\nCAN CLIMB ON TABLE OBJECT");
        }
    }
    // A table with no table level finds none.
    CClimbLevelSet plain = Levels(Level(0.3f, 0.8f, 0));
    ScriptedWorld world;
    Crate crate;
    crate.table = true;
    world.script = crate.Script();
    CClimbProbe probe;
    EXPECT_FALSE(RunClimbProbe(Runner(3.0f), plain, {1, 0, 0, 0}, kClimbRun, probe, false, world));
    EXPECT_TRUE(world.texts.empty()) << "debug texts only with the debug flag";
}

// Ground behind counts only when it lies more than half the obstacle's height above his feet.
TEST_F(ClimbTest, GroundBehindAtHalfTheHeightOrLowerLeavesTheObstacleToClimbOver) {
    CClimbLevelSet set = Levels(Level(0.3f, 0.8f, 0) + ", " + Level(0.3f, 0.8f, 0x20));
    for (const auto& [groundY, over] : {std::pair{0.29f, 1}, std::pair{0.31f, 0}}) {
        ScriptedWorld world;
        world.script = Crate{}.Script();
        world.script[5] = Hit(1.5f, groundY, 0);
        CClimbProbe probe;
        ASSERT_TRUE(RunClimbProbe(Runner(3.0f), set, {1, 0, 0, 0}, kClimbRun, probe, false, world));
        EXPECT_EQ(probe.m_Over, over) << groundY;
        EXPECT_EQ(probe.m_LevelIndex, over) << groundY;
    }
}

TEST_F(ClimbTest, TheFootPhasePicksTheLeftOrRightTypeAroundTheLeftFootCoefficient) {
    const struct {
        float coeff, phase;
        int32_t type;
    } cases[] = {{0.25f, 0.3f, 3}, {0.25f, 0.6f, 4}, {0.9f, 0.5f, 4}, {0.9f, 0.8f, 3}, {0.9f, 0.1f, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "c " << c.coeff << " p " << c.phase);
        const std::string coeff =
            R"(, {"name": "RunLeftFootCoeff", "type": "FLOAT", "value": )" + std::to_string(c.coeff) + "}";
        CClimbLevelSet phased = Levels(Level(0.3f, 0.8f, 0x08, coeff));
        CClimbLevelSet plain = Levels(Level(0.3f, 0.8f, 0, coeff));
        CClimbSubject runner = Runner(3.0f);
        runner.layerPhase = c.phase;
        for (CClimbLevelSet* set : {&phased, &plain}) {
            ScriptedWorld world;
            world.script = Crate{}.Script();
            CClimbTestResult result;
            EXPECT_EQ(RunClimbTest(runner, *set, kClimbRun, result, false, world),
                      set == &phased ? c.type : 3);
        }
    }
    // The gaits read their own fields.
    CClimbLevelSet set = Levels(Level(0.3f, 0.8f, 0));
    for (const auto& [kind, type] :
         {std::pair<int32_t, int32_t>{kClimbWalk, 1}, {kClimbJogging, 15}, {kClimbStrafe, 17}, {7, 0}}) {
        ScriptedWorld world;
        world.script = Crate{}.Script();
        world.script[0]->point.x = world.script[1]->point.x = 0.4f;  // within the strafe's reach
        world.script[2]->point.x = 0.15f;
        CClimbTestResult result;
        EXPECT_EQ(RunClimbTest(Runner(3.0f), set, kind, result, false, world), type) << kind;
    }
}

TEST_F(ClimbTest, DistanceAndAngleDecideWhetherToClimbNowOrLater) {
    CClimbLevelSet set = Levels(Level(0.3f, 0.8f, 0));
    const float diagonal = std::sqrt(0.5f);
    const struct {
        const char* what;
        float face;
        Vec4 normal;
        int32_t type;
        uint8_t later;
    } cases[] = {
        {"near, square on", 1.0f, {-1, 0, 0, 0}, 3, 0},
        {"too far, square on: later", 1.4f, {-1, 0, 0, 0}, 0, 1},
        {"near, 70 degrees off", 1.0f, {-0.342f, 0, 0.9397f, 0}, 0, 0},
        {"too far, 70 degrees off", 1.4f, {-0.342f, 0, 0.9397f, 0}, 0, 0},
        {"near, 45 degrees off", 1.0f, {-diagonal, 0, diagonal, 0}, 3, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedWorld world;
        Crate crate;
        crate.face = c.face;
        crate.wallNormal = c.normal;
        world.script = crate.Script();
        CClimbTestResult result;
        result.m_InRangeLater = 7;
        EXPECT_EQ(RunClimbTest(Runner(3.0f), set, kClimbRun, result, false, world), c.type);
        EXPECT_EQ(result.m_InRangeLater, c.type ? 7 : c.later) << "kept when the climb is found";
        EXPECT_EQ(result.m_Valid, c.type ? 1 : 0);
    }
}

TEST_F(ClimbTest, AWallThatFacesAlmostUpOrForbidsClimbingFailsTheProbe) {
    CClimbLevelSet set = Levels(Level(0.3f, 0.8f, 0));
    const struct {
        const char* what;
        int index;
        Vec4 normal;
        uint32_t material;
        bool passes;
    } cases[] = {
        {"wall up 0.96", 2, {-0.28f, 0.96f, 0, 0}, 0, false},
        {"wall up 0.95", 2, {-0.3122f, 0.95f, 0, 0}, 0, true},
        {"wall forbids", 2, {-1, 0, 0, 0}, kClimbForbiddenMaterial, false},
        {"top forbids", 0, {0, 1, 0, 0}, kClimbForbiddenMaterial, false},
        {"top too steep", 1, {0.8f, 0.49f, 0, 0}, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedWorld world;
        world.script = Crate{}.Script();
        world.script[c.index]->normal = c.normal;
        world.script[c.index]->materialFlags = c.material;
        CClimbProbe probe;
        EXPECT_EQ(RunClimbProbe(Runner(3.0f), set, {1, 0, 0, 0}, kClimbRun, probe, false, world), c.passes);
    }
    // A second top more than 0.15 above the first is no top.
    ScriptedWorld world;
    world.script = Crate{}.Script();
    world.script[1]->point.y = 0.76f;
    CClimbProbe probe;
    EXPECT_FALSE(RunClimbProbe(Runner(3.0f), set, {1, 0, 0, 0}, kClimbRun, probe, false, world));
    EXPECT_EQ(world.calls.size(), 2u);
}

TEST_F(ClimbTest, NoRoomAboveHimOrOnTheTopFailsWithItsDebugText) {
    CClimbLevelSet set = Levels(Level(0.3f, 0.8f, 0));
    for (const bool up : {true, false}) {
        ScriptedWorld world;
        Crate crate;
        (up ? crate.roomUp : crate.roomOnTop) = false;
        world.script = crate.Script();
        CClimbTestResult result;
        EXPECT_EQ(RunClimbTest(Runner(3.0f), set, kClimbRun, result, true, world), 0);
        ASSERT_EQ(world.texts.size(), 1u);
        EXPECT_EQ(world.texts[0], up ? "\nFAILED DUE TO NOT ENOUGH ROOM UP OF CHARACTER"
                                     : "\nFAILED DUE TO NOT ENOUGH ROOM ON PLATEFORM");
        ASSERT_EQ(world.colours.size(), 1u);
        EXPECT_EQ(world.colours[0], 0xFFFF0000u) << "no climb: he is marked red";
    }
}

// Flag 0x01 turns the result onto the wall and takes the target back along the wall's normal; flag 0x02 uses
// the gait's own distance and keeps the probed height even when the controller stands higher.
TEST_F(ClimbTest, TheStartFlagsTurnTheFrameOntoTheWallAndFixTheDistance) {
    const float diagonal = std::sqrt(0.5f);
    CClimbLevelSet onWall = Levels(Level(0.3f, 0.8f, 0x01));
    ScriptedWorld world;
    Crate crate;
    crate.wallNormal = {-diagonal, 0, diagonal, 0};
    world.script = crate.Script();
    CClimbTestResult result;
    ASSERT_EQ(RunClimbTest(Runner(3.0f), onWall, kClimbRun, result, false, world), 3);
    EXPECT_NEAR(result.m_Frame.r[2].x, diagonal, 1e-5f) << "facing into the wall";
    EXPECT_NEAR(result.m_Frame.r[2].z, -diagonal, 1e-5f);
    EXPECT_NEAR(result.m_Frame.r[3].x, 1.0f - diagonal, 1e-5f) << "1 m out along the normal";
    EXPECT_NEAR(result.m_Frame.r[3].z, diagonal, 1e-5f);

    CClimbLevelSet fixed = Levels(Level(0.3f, 0.8f, 0x02));
    CClimbLevelSet measured = Levels(Level(0.3f, 0.8f, 0));
    for (CClimbLevelSet* set : {&fixed, &measured}) {
        ScriptedWorld w;
        w.script = Crate{}.Script();
        CClimbSubject raised = Runner(3.0f);
        raised.controllerTransform.r[3].y = 0.4f;  // his controller 0.4 above his feet
        CClimbTestResult r;
        const int32_t type = RunClimbTest(raised, *set, kClimbRun, r, false, w);
        if (set == &fixed) {
            EXPECT_EQ(type, 3);
            EXPECT_NEAR(r.m_Height, 0.6f, 1e-5f);
            EXPECT_NEAR(r.m_Frame.r[3].x, 1.0f - 1.2f, 1e-5f) << "the run's distance";
        } else {
            EXPECT_EQ(type, 0) << "0.6 - 0.4 is below the band";
            EXPECT_NEAR(r.m_Height, 0.2f, 1e-5f);
            EXPECT_EQ(r.m_Valid, 1);
        }
    }
}

// The band's limits exactly: a level whose MinHeight - 0.001 or MaxHeight + 0.001 is the probed height
// matches; only the levels within the set's count are looked at.
TEST_F(ClimbTest, TheBandsLimitsThemselvesMatchAndLevelsPastTheCountAreNotLookedAt) {
    const float height = (0.6f - 0.01f) + 0.01f;  // what the probe makes of the scripted wall
    CClimbLevel levels[2];
    CClimbLevelSet set;
    set.m_Levels = levels;
    set.m_Count = 1;
    set.m_OverallMinHeight = 0.3f;
    set.m_OverallMaxHeight = 0.8f;
    // The largest MaxHeight whose +0.001 is still the height, and the smallest MinHeight whose -0.001 is.
    float top = height - 0.001f, bottom = height + 0.001f;
    while (top + 0.001f < height)
        top = std::nextafter(top, 1.0f);
    while (top + 0.001f >= height)
        top = std::nextafter(top, 0.0f);
    top = std::nextafter(top, 1.0f);
    while (bottom - 0.001f > height)
        bottom = std::nextafter(bottom, 0.0f);
    while (bottom - 0.001f <= height)
        bottom = std::nextafter(bottom, 1.0f);
    bottom = std::nextafter(bottom, 0.0f);
    ASSERT_EQ(top + 0.001f, height);
    ASSERT_EQ(bottom - 0.001f, height);
    const struct {
        float minHeight, maxHeight;
        bool matches;
    } cases[] = {{0.3f, top, true},
                 {0.3f, std::nextafter(top, 0.0f), false},
                 {bottom, 0.8f, true},
                 {std::nextafter(bottom, 1.0f), 0.8f, false}};
    for (const auto& c : cases) {
        levels[0].m_MinHeight = c.minHeight;
        levels[0].m_MaxHeight = c.maxHeight;
        ScriptedWorld world;
        world.script = Crate{}.Script();
        CClimbProbe probe;
        EXPECT_EQ(RunClimbProbe(Runner(3.0f), set, {1, 0, 0, 0}, kClimbRun, probe, false, world), c.matches)
            << c.minHeight << " " << c.maxHeight;
    }
    // A second level that would match, past the count.
    levels[0].m_MinHeight = 0.7f;
    levels[1].m_MinHeight = 0.3f;
    ScriptedWorld world;
    world.script = Crate{}.Script();
    CClimbProbe probe;
    EXPECT_FALSE(RunClimbProbe(Runner(3.0f), set, {1, 0, 0, 0}, kClimbRun, probe, false, world));
}

// The two tops: the second may lie up to 0.15 above the first (not more), and their normals must agree
// (a dot product of 0.5 at least).
TEST_F(ClimbTest, TheTwoTopsMustLieAndFaceAlike) {
    CClimbLevelSet set = Levels(Level(0.3f, 0.8f, 0));
    const struct {
        const char* what;
        float secondY;
        Vec4 first, second;
        bool passes;
    } cases[] = {
        {"0.15 higher", 0.6f + 0.15f, {0, 1, 0, 0}, {0, 1, 0, 0}, true},
        {"normals apart", 0.6f, {0.6f, 0.8f, 0, 0}, {-0.6f, 0.8f, 0, 0}, false},
        {"normals at 60 degrees", 0.6f, {0, 1, 0, 0}, {-0.8660254f, 0.5f, 0, 0}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedWorld world;
        world.script = Crate{}.Script();
        world.script[0]->normal = c.first;
        world.script[1]->normal = c.second;
        world.script[1]->point.y = c.secondY;
        CClimbProbe probe;
        EXPECT_EQ(RunClimbProbe(Runner(3.0f), set, {1, 0, 0, 0}, kClimbRun, probe, false, world), c.passes);
    }
}

// A top that slopes towards him moves the wall ray's origin down by the distance times cot a, a being the
// angle between his way to the top and the top's normal reversed.
TEST_F(ClimbTest, ASlopedTopLowersTheWallRaysOrigin) {
    CClimbLevelSet set = Levels(Level(0.3f, 0.8f, 0));
    ScriptedWorld world;
    world.script = Crate{}.Script();
    world.script[0]->normal = world.script[1]->normal = {-0.6f, 0.8f, 0, 0};
    CClimbProbe probe;
    ASSERT_TRUE(RunClimbProbe(Runner(3.0f), set, {1, 0, 0, 0}, kClimbRun, probe, false, world));
    // cos a 0.6, sin a 0.8, the top 1.1 ahead: 0.59 - 1.1 x 0.75.
    EXPECT_NEAR(world.calls[2].from.y, 0.59f - 1.1f * 0.75f, 1e-5f);
    EXPECT_NEAR(world.calls[2].to.y, 0.59f, 1e-5f);
}

// Ground behind at exactly half the obstacle's height is not above it: the obstacle is one to climb over.
TEST_F(ClimbTest, GroundBehindAtExactlyHalfTheHeightIsNotHigh) {
    CClimbLevelSet set = Levels(Level(0.3f, 0.8f, 0) + ", " + Level(0.3f, 0.8f, 0x20));
    ScriptedWorld world;
    world.script = Crate{}.Script();
    world.script[5] = Hit(1.5f, ((0.6f - 0.01f) + 0.01f) * 0.5f, 0);
    CClimbProbe probe;
    ASSERT_TRUE(RunClimbProbe(Runner(3.0f), set, {1, 0, 0, 0}, kClimbRun, probe, false, world));
    EXPECT_EQ(probe.m_Over, 1);
}

// A runner along +z: the step and the side follow his way, and a wall facing him square on is climbable.
TEST_F(ClimbTest, ARunnerAlongZProbesAlongZ) {
    CClimbLevelSet set = Levels(Level(0.3f, 0.8f, 0));
    CClimbSubject runner;
    runner.world = kMat44Identity;  // facing +z, his side +x
    runner.hasController = true;
    runner.velocity = {0, 0, 3, 0};
    ScriptedWorld world;
    world.script = {Hit(0.15f, 0.6f, 1.1f), Hit(-0.15f, 0.6f, 1.1f), Hit(0, 0.59f, 1.0f, {0, 0, -1, 0})};
    world.script.resize(6);
    world.script[5] = Hit(0, 0.6f, 1.5f);
    CClimbTestResult result;
    EXPECT_EQ(RunClimbTest(runner, set, kClimbRun, result, false, world), 3);
    ASSERT_GE(world.calls.size(), 2u);
    EXPECT_NEAR(world.calls[0].from.z, 0.5f, 1e-6f);
    EXPECT_NEAR(world.calls[0].from.x, 0.15f, 1e-6f);
    EXPECT_NEAR(result.m_Frame.r[3].z, 0.0f, 1e-5f) << "1 m back from the wall along his way";
}

// Heights are his: a character standing 1 m up measures the crate from his feet, and the target keeps his
// height. A top straight above him gives no way to a wall: the probe stops before the ray.
TEST_F(ClimbTest, HeightsAreMeasuredFromHisFeetAndATopAboveHimIsNone) {
    CClimbLevelSet set = Levels(Level(0.3f, 0.8f, 0));
    CClimbSubject raised = Runner(3.0f);
    raised.world.r[3].y = raised.controllerTransform.r[3].y = 1.0f;
    ScriptedWorld world;
    world.script = Crate{}.Script();
    for (auto& hit : world.script)
        if (hit) hit->point.y += 1.0f;
    CClimbTestResult result;
    EXPECT_EQ(RunClimbTest(raised, set, kClimbRun, result, false, world), 3);
    EXPECT_NEAR(result.m_Height, 0.6f, 1e-5f);
    EXPECT_NEAR(result.m_Frame.r[3].y, 1.0f, 1e-5f);
    ASSERT_GE(world.calls.size(), 3u);
    EXPECT_NEAR(world.calls[2].from.y, 1.59f, 1e-5f);

    ScriptedWorld above;
    above.script = Crate{}.Script();
    above.script[0]->point.x = above.script[1]->point.x = 0.0f;
    CClimbProbe probe;
    EXPECT_FALSE(RunClimbProbe(Runner(3.0f), set, {1, 0, 0, 0}, kClimbRun, probe, false, above));
    EXPECT_EQ(above.calls.size(), 2u);
}

TEST(ClimbCompensations, HeightCompensationFollowsTheProgressThroughTheBand) {
    CClimbLevel levels[2];
    for (CClimbLevel& level : levels) {
        level.m_MinHeight = 0.2f;
        level.m_MaxHeight = 0.8f;
        level.m_MaxAnimHeight = 0.5f;
        level.m_TransitionHighExtraHeight = 0.3f;
        level.m_TransitionLowExtraHeight = 0.1f;
    }
    levels[1].m_Flags = kClimbAnimTop;
    CClimbLevelSet set;
    set.m_Levels = levels;
    set.m_Count = 2;
    EXPECT_NEAR(CClimbLevelSet::ComputeHeightCompensation(0, set, 0.8f), 0.1f, 1e-6f);
    EXPECT_NEAR(CClimbLevelSet::ComputeHeightCompensation(0, set, 0.75f), 0.25f - 0.2f * (0.55f / 0.6f),
                1e-6f);
    EXPECT_EQ(CClimbLevelSet::ComputeHeightCompensation(0, set, 0.3f), 0.0f) << "never below 0";
    // With flag 0x04 the band ends at the animation's top: progress 1 from 0.5 up.
    EXPECT_NEAR(CClimbLevelSet::ComputeHeightCompensation(1, set, 0.8f), 0.1f, 1e-6f);
    EXPECT_NEAR(CClimbLevelSet::ComputeHeightCompensation(1, set, 0.7f), 0.0f, 1e-6f);
    EXPECT_EQ(CClimbLevelSet::ComputeHeightCompensation(5, set, 0.8f), 0.0f) << "no such level";
    // A band of no height does not divide by zero.
    levels[0].m_MaxHeight = 0.2f;
    EXPECT_TRUE(std::isfinite(CClimbLevelSet::ComputeHeightCompensation(0, set, 0.9f)));
}

TEST(ClimbCompensations, AClimbStartSetsUpTheCompensationsItsLevelAsksFor) {
    CClimbLevel level;
    level.m_MinHeight = 0.2f;
    level.m_MaxHeight = 0.8f;
    level.m_MaxAnimHeight = 0.5f;
    level.m_Length = 0.3f;
    level.m_HeightCompensationDelay = 0.1f;
    level.m_LengthCompensationDuration = 0.4f;
    CClimbLevelSet set;
    set.m_Levels = &level;
    set.m_Count = 1;
    Mat44 start = kMat44Identity;
    start.r[2] = {1, 0, 0, 0};
    const struct {
        uint32_t flags;
        uint8_t forced;
        float height;
        uint8_t startOn, heightOn, lengthOn;
    } cases[] = {
        {0, 0, 0.6f, 0, 1, 0},     {0x01, 0, 0.6f, 1, 1, 0},  {0x02, 0, 0.6f, 1, 1, 0}, {0, 1, 0.6f, 1, 1, 0},
        {0x04, 0, 0.45f, 0, 0, 0}, {0x04, 0, 0.55f, 0, 1, 0}, {0x20, 0, 0.6f, 0, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "flags " << c.flags << " height " << c.height);
        level.m_Flags = c.flags;
        CClimbStartState state;
        state.levelIndex = 0;
        state.height = c.height;
        state.distance = 1.0f;
        state.forcedStart = c.forced;
        CClimbLevelSet::SetupCompensations(state, set, start);
        EXPECT_EQ(state.startOn, c.startOn);
        EXPECT_EQ(state.heightOn, c.heightOn);
        EXPECT_EQ(state.lengthOn, c.lengthOn);
        if (c.heightOn) {
            EXPECT_NEAR(state.heightCompensation.to.r[3].y,
                        CClimbLevelSet::ComputeHeightCompensation(0, set, c.height), 1e-6f);
            EXPECT_FLOAT_EQ(state.heightCompensation.delay, 0.1f);
        }
        if (c.lengthOn) {
            EXPECT_NEAR(state.length.to.r[3].x, 0.7f, 1e-6f) << "the distance less the level's length";
            EXPECT_FLOAT_EQ(state.length.duration, 0.4f);
        }
    }
}

}  // namespace
}  // namespace climb_test
