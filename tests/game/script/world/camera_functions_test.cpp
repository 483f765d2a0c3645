// The camera script functions, called from script text on a game camera with its follow behaviour.
#include "game/script/world/camera_functions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <lua.h>

#include "engine/script/oxlua.h"
#include "game/camera/game/game_camera.h"
#include "game/camera/level/camera_noise.h"
#include "game/script/script_proxies.h"
#include "game/script/script_registry.h"
#include "support/script_calls.h"
#include "tests/game/camera/camera_fixture.h"

namespace zorva::test {
namespace {

using C = CCamFollowVelocityConfig;

// A zone that holds the points below the plane y = 1.
class LowZone final : public IScriptZone {
  public:
    // The identity puts the zone at the origin without rotation. The containment test below does
    // not read it, so points are compared in world coordinates.
    Mat44 GetMatrix() const override { return kMat44Identity; }
    // The comparison is strict: a point at y = 0.5 is inside, and a point at exactly y = 1 is
    // outside.
    bool ContainsScriptPoint(const Vec4& point) const override { return point.y < 1.0f; }
};

// Gives each test a fresh script state with the camera functions as script globals, plus a camera
// that stays unconnected until LoadGameCamera is called. Tests that skip that call see the
// functions without a game camera.
class CameraFunctionsTest : public CameraTest {
  protected:
    void SetUp() override {
        // 1 << 20 is 1,048,576 bytes. The block gets its final size before its address is handed
        // over, because a later resize could move it away from under the script state.
        block_.resize(1 << 20);
        g_oxLua.heap = block_.data();
        g_oxLua.heapSize = static_cast<uint32_t>(block_.size());
        ASSERT_EQ(g_oxLua.Init(), kLuaInitOk);
        L = g_oxLua.state;
        RegisterScriptProxyClasses(L);
        RegisterCameraScriptFunctions();
        // Walks the linked list of script function records and makes each one a global under its
        // own name, so that test text can call it directly. The camera functions must have been
        // registered by then.
        for (ScriptFunctionRecord* r = FirstScriptFunction(); r; r = r->next)
            lua_register(L, r->name, r->function);
        // This is process-wide state that tests change, so it is set here and again in TearDown. 0
        // selects the first configuration.
        g_GameConfig.Camera.ConfigCamGameUsed = 0;
    }
    // The script state is closed while its heap is still set, since its memory lies in block_, and
    // the heap fields are cleared afterwards. The view goes back to the identity because the zone
    // test moves it.
    void TearDown() override {
        g_oxLua.Term();
        g_oxLua.heap = nullptr;
        g_oxLua.heapSize = 0;
        g_GameConfig.Camera.ConfigCamGameUsed = 0;
        g_CameraManager.view = kMat44Identity;
    }

    // A game camera read from data, following with its behaviour's three configurations (back distances
    // at rest 3, 5 and 7 tell them apart).
    void LoadGameCamera() {
        // The bytes are kept in a member declared before the camera, so they are destroyed after
        // it and outlast anything that still points into them.
        image_ = ItemTree(R"({"name": "CamPriority", "type": "FLOAT", "value": 40})");
        camera_.classDesc = &CGameCamera::s_ClassDesc;
        camera_.name = "Game";
        camera_.Load(nullptr, oxXMBNode::InitFromBuffer(image_.data(), image_.size()));
        follow_.classDesc = &CCameraGameConfig::s_ClassDesc;
        // Camera and behaviour point at each other. Both are fixture members, so neither pointer
        // carries ownership.
        follow_.owner = &camera_;
        camera_.runningBehavior = &follow_;
        // The distance is written after Read and PostLoad so that loading cannot overwrite it. For
        // i = 1 it is 3 + 2 * 1 = 5.
        for (int i = 0; i < 3; ++i) {
            follow_.configs[i].Read(oxXMBNode());
            follow_.configs[i].PostLoad();
            follow_.configs[i][C::kBackDistance] = 3.0f + 2.0f * static_cast<float>(i);
        }
        // Comes after the three configurations are filled in, so the behaviour starts from
        // finished values. The tests rely on no blend running afterwards.
        follow_.Restart();
        // The script calls take no camera argument, so the tests depend on this lookup finding
        // camera_.
        ASSERT_EQ(GameCamera(), &camera_);
    }
    // Undoes LoadGameCamera. The behaviour pointer goes first, so ClearRuntime runs without a
    // reference to follow_, which belongs to the fixture.
    void DropGameCamera() {
        camera_.runningBehavior = nullptr;
        camera_.ClearRuntime();
    }

    // Answers false when the chunk raises a script error, and the message then goes to error if
    // one is given.
    bool Run(const std::string& chunk, std::string* error = nullptr) { return RunScript(L, chunk, error); }
    int Count(const std::string& call) { return ScriptResultCount(L, call); }
    lua_Number NumberResult(const std::string& call) { return ScriptNumber(L, call); }
    bool BoolResult(const std::string& call) { return ScriptBool(L, call); }

    std::vector<unsigned char> block_;
    std::vector<uint8_t> image_;
    lua_State* L = nullptr;
    CGameCamera camera_;
    CCameraGameConfig follow_;
};

// The begin call copies the configuration in use (any unknown choice the first), the setters change only
// the working copy, and the end call blends the camera to it.
TEST_F(CameraFunctionsTest, ScriptEditsReachTheCameraOnlyAtTheEndCall) {
    LoadGameCamera();
    // Valid choices are 0 to 2, so 7 must fall back to the first configuration, recognised below
    // by its back distance of 3 and not 5 or 7.
    g_GameConfig.Camera.ConfigCamGameUsed = 7;
    ASSERT_EQ(Count("gCameraGameBeginConfig()"), 0);
    EXPECT_EQ(camera_.scriptConfig[C::kBackDistance], 3.0f) << "the first configuration";
    EXPECT_EQ(camera_.scriptFlags & 1u, 1u);

    ASSERT_TRUE(Run("gCameraGameSetFovAtRest(90) gCameraGameSetLookingAtAngleLeftRight(30)"));
    // 90 degrees is pi / 2 and 30 degrees is pi / 6. The comparison is exact, so the setter's
    // conversion has to give this very float.
    EXPECT_EQ(camera_.scriptConfig[C::kFov], 1.5707963705062866f);
    // The single argument of the left-right setter goes to both sides.
    EXPECT_EQ(camera_.scriptConfig[C::kLookingAtLeft], 0.5235987901687622f);
    EXPECT_EQ(camera_.scriptConfig[C::kLookingAtRight], 0.5235987901687622f);
    EXPECT_NE(follow_.current[C::kFov], 1.5707963705062866f);
    // A negative remaining time means that no blend is running, which is also why the
    // interpolation question answers false.
    EXPECT_LT(follow_.blendRemaining, 0.0f) << "nothing applied before the end call";
    EXPECT_FALSE(BoolResult("gCameraGameGetIsInConfigInterpolation()"));

    // The end call's blend of -1 takes the configurations' own delays: the incoming one's "in" delay.
    camera_.scriptConfig[C::kDelayIn] = 0.75f;
    // The outgoing delay is made different from the incoming 0.75, so the duration checked below
    // shows which of the two was used.
    follow_.current[C::kDelayOut] = -1.0f;
    ASSERT_EQ(Count("gCameraGameEndConfig()"), 0);
    EXPECT_EQ(follow_.blendTo[C::kFov], 1.5707963705062866f);
    EXPECT_EQ(follow_.blendDuration, 0.75f);
    // Bit 0 marks an edit in progress: the begin call set it and the end call clears it.
    EXPECT_EQ(camera_.scriptFlags & 1u, 0u);
    EXPECT_TRUE(BoolResult("gCameraGameGetIsInConfigInterpolation()"));
    // No camera update has run since the blend began, so its ratio is still at the start.
    EXPECT_EQ(NumberResult("gCameraGameGetRatioInterpolation()"), 0.0);

    // A second begin call throws the applied edits away for a fresh copy of the second configuration.
    g_GameConfig.Camera.ConfigCamGameUsed = 1;
    // Index 1 has the back distance 3 + 2 * 1 = 5. The 90 degree field of view from the first edit
    // must be gone as well.
    ASSERT_TRUE(Run("gCameraGameBeginConfig()"));
    EXPECT_EQ(camera_.scriptConfig[C::kBackDistance], 5.0f);
    EXPECT_NE(camera_.scriptConfig[C::kFov], 1.5707963705062866f);
    DropGameCamera();
}

// Checks each setter both ways: the listed words take the listed values, and the other words of
// the configuration stay as they were.
TEST_F(CameraFunctionsTest, SettersWriteTheirWordsInTheirUnits) {
    LoadGameCamera();
    ASSERT_TRUE(Run("gCameraGameBeginConfig()"));
    // Radians per degree. Angle setters take degrees and store radians, while durations, distances
    // and velocities are stored unchanged.
    constexpr float kRad = 0.017453292f;
    // words and values run in parallel: words[i] must hold values[i] after the call. Numeric
    // strings count as numbers, so '2' stores 2, while 'x' stores 0 without raising an error.
    const struct {
        const char* call;
        std::vector<int32_t> words;
        std::vector<float> values;
    } cases[] = {
        {"gCameraGameSetInterpolationDurationIn(1.5)", {0}, {1.5f}},
        {"gCameraGameSetInterpolationDurationOut('2')", {1}, {2.0f}},
        {"gCameraGameSetThresholdAngleForFrontValues(10)", {4}, {10 * kRad}},
        {"gCameraGameSetThresholdVelocityFromLowToHigh(6)", {6}, {6.0f}},
        {"gCameraGameSetFrontDurationFromLowToHigh(0.25)", {10}, {0.25f}},
        {"gCameraGameSetTiltHighVelocity(-20)", {16}, {-20 * kRad}},
        {"gCameraGameSetAdditionalOffsetTargetLowVelocity(1, 2, 3)", {20, 21, 22}, {1, 2, 3}},
        {"gCameraGameSetAdditionalOffsetPositionHighVelocity(4, 5, 6)", {35, 36, 37}, {4, 5, 6}},
        {"gCameraGameSetBackDistToTargetAtRest(3)", {41}, {3.0f}},
        {"gCameraGameSetBackAngleUpDownLowVelocity(15)", {45}, {15 * kRad}},
        {"gCameraGameSetFrontDistToTargetHighVelocity(8)", {49}, {8.0f}},
        {"gCameraGameSetFrontAngleUpDownAtRest(5)", {50}, {5 * kRad}},
        {"gCameraGameSetLookingAtAngleUpDown(12)", {55, 56}, {12 * kRad, 12 * kRad}},
        {"gCameraGameSetLookingAtAngleDown(7)", {56}, {7 * kRad}},
        {"gCameraGameSetAutoLookingAtAngleLeftRightHighVelocity(40)", {59, 60}, {40 * kRad, 40 * kRad}},
        {"gCameraGameSetAutoLookingAtAngleRightLowVelocity(9)", {58}, {9 * kRad}},
        {"gCameraGameSetAutoLookingAtFrontAngleDown(11)", {64}, {11 * kRad}},
        {"gCameraGameSetAngleMaxBetweenTargetHighVelocity(60)", {66}, {60 * kRad}},
        {"gCameraGameSetRotationVelocity(180)", {67}, {180 * kRad}},
        {"gCameraGameSetDistanceVelocityUsedToClamp(4)", {68}, {4.0f}},
        {"gCameraGameSetFovLowVelocity('x')", {12}, {0.0f}},
    };
    for (const auto& c : cases) {
        // Taken anew for each case because edits pile up in the same working copy. Comparing with
        // the state just before the call isolates what that call changed.
        const CCamFollowVelocityConfig before = camera_.scriptConfig;
        ASSERT_EQ(Count(c.call), 0) << c.call;
        // Goes through the whole configuration and not just the expected words, so a setter that
        // also touches a neighbouring word fails.
        for (int32_t w = 0; w < C::kWordCount; ++w) {
            bool written = false;
            for (size_t i = 0; i < c.words.size(); ++i) {
                if (c.words[i] != w) continue;
                written = true;
                EXPECT_EQ(camera_.scriptConfig[w], c.values[i]) << c.call << " word " << w;
            }
            if (!written) {
                EXPECT_EQ(camera_.scriptConfig[w], before[w]) << c.call << " changed word " << w;
            }
        }
    }
    // The flag setters: bit values 1 and 2 of the flags word.
    camera_.scriptConfig.flags = 0x10;
    ASSERT_TRUE(Run("gCameraGameAllowFacingTarget(true) gCameraGameForceOnTop(1)"));
    // 0x10 | 1 | 2 = 0x13: both setters add their own bit and leave the unrelated bit 0x10 alone.
    // The number 1 counts as true.
    EXPECT_EQ(camera_.scriptConfig.flags, 0x13u);
    ASSERT_TRUE(Run("gCameraGameAllowFacingTarget(false) gCameraGameForceOnTop()"));
    // A missing argument counts as false, so ForceOnTop() clears its bit just as an explicit false
    // does for the other setter.
    EXPECT_EQ(camera_.scriptConfig.flags, 0x10u);
    DropGameCamera();
}

TEST_F(CameraFunctionsTest, RestoringBlendsBackToTheConfigurationInUseAndKeepsTheEditFlag) {
    LoadGameCamera();
    ASSERT_TRUE(
        Run("gCameraGameBeginConfig() gCameraGameSetBackDistToTargetAtRest(20) gCameraGameEndConfig()"));
    // Opens a second edit, so that the edit flag is set when the restore call runs.
    ASSERT_TRUE(Run("gCameraGameBeginConfig()"));
    ASSERT_EQ(Count("gCameraGameRestoreDefaultConfig(0.5)"), 0);
    // The target is the first configuration's own distance of 3, not the 20 that the script
    // applied. The argument 0.5 becomes the blend duration.
    EXPECT_EQ(follow_.blendTo[C::kBackDistance], 3.0f);
    EXPECT_EQ(follow_.blendDuration, 0.5f);
    // Unlike the end call, restoring does not close the edit.
    EXPECT_EQ(camera_.scriptFlags & 1u, 1u);
    DropGameCamera();
}

// Without a game camera or a top-noise camera every call is harmless: setters return nothing, the
// questions answer false and the ratio 0.
TEST_F(CameraFunctionsTest, WithoutCamerasTheCallsDoNothing) {
    // Precondition of the test: LoadGameCamera was not called, so both lookups must come back
    // empty.
    ASSERT_EQ(GameCamera(), nullptr);
    ASSERT_EQ(TopNoiseCamera(), nullptr);
    for (const char* call :
         {"gCameraGameBeginConfig()", "gCameraGameSetFovAtRest(90)", "gCameraGameAllowFacingTarget(true)",
          "gCameraGameEndConfig()", "gCameraGameRestoreDefaultConfig()",
          "gCameraTopNoiseSetPosition(1, 2, 3)", "gCameraTopNoiseSetTarget(1, 2, 3)",
          "gCameraTopNoiseSetTilt(5)", "gCameraTopNoiseSetFov(1)", "gCameraTopNoiseSetNoiseIntensity(0.5)"})
        EXPECT_EQ(Count(call), 0) << call;
    for (const char* call :
         {"gCameraGameIsAtRest()", "gCameraGameIsAtLowVelocity()", "gCameraGameIsAtHighVelocity()",
          "gCameraGameGetIsInConfigInterpolation()", "gCameraGameIsLookingBack()"})
        EXPECT_FALSE(BoolResult(call)) << call;
    EXPECT_EQ(NumberResult("gCameraGameGetRatioInterpolation()"), 0.0);
}

// The current view's position tested against the zone; anything but a zone is a script error.
TEST_F(CameraFunctionsTest, TheCurrentCameraIsInAZoneByTheViewsPosition) {
    LowZone zone;
    ASSERT_TRUE(PushScriptProxy(L, kZoneProxyClass, static_cast<IScriptZone*>(&zone), nullptr));
    // Takes the proxy off the stack and makes it reachable from script text. The proxy refers to
    // the local zone, so it is used within this test only.
    lua_setglobal(L, "zone");
    // Row 3 of the view matrix is the position. A height of 0.5 lies below the zone's plane at 1,
    // and the 2.0 used next lies above it.
    g_CameraManager.view.r[3] = {0, 0.5f, 0, 1};
    EXPECT_TRUE(BoolResult("gCurrentCameraIsInZone(zone)"));
    g_CameraManager.view.r[3] = {0, 2.0f, 0, 1};
    EXPECT_FALSE(BoolResult("gCurrentCameraIsInZone(zone)"));
    // No argument, a number and an empty table must each raise the error, not just answer false.
    for (const char* argument : {"", "3", "{}"}) {
        std::string error;
        EXPECT_FALSE(Run(std::string("gCurrentCameraIsInZone(") + argument + ")", &error)) << argument;
        EXPECT_NE(error.find("CZoneProxy expected, got"), std::string::npos) << error;
    }
}

}  // namespace
}  // namespace zorva::test
