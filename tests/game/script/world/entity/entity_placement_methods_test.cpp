// The placement, orientation, effect and camera methods of entity values, called from script text.
#include "game/script/world/entity/entity_placement_methods.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include <lua.h>

#include "engine/script/oxlua.h"
#include "game/objects/registry/object_host.h"
#include "game/script/script_proxies.h"
#include "support/script_calls.h"
#include "tests/game/camera/camera_fixture.h"

namespace zorva::test {
namespace {

class PlacementMethodsTest : public CameraTest {
  protected:
    void SetUp() override {
        block_.resize(1 << 20);
        g_oxLua.heap = block_.data();
        g_oxLua.heapSize = static_cast<uint32_t>(block_.size());
        ASSERT_EQ(g_oxLua.Init(), kLuaInitOk);
        L = g_oxLua.state;
        InstallPlacementEntityMethods();
        RegisterScriptProxyClasses(L);
        BindGameAbsoluteTime(&now);
        frameTime = 0.5f;
        door.name = "Door";
        other.name = "Other";
        Bind("door", &door);
        Bind("other", &other);
    }
    void TearDown() override {
        g_oxLua.Term();
        g_oxLua.heap = nullptr;
        g_oxLua.heapSize = 0;
        BindGameAbsoluteTime(nullptr);
        g_CameraManager.view = kMat44Identity;
        g_CameraManager.linkedObject = nullptr;
    }
    void Bind(const char* global, CEntity* entity) {
        PushEntityProxy(L, entity);
        lua_setglobal(L, global);
    }
    bool Run(const std::string& chunk) { return RunScript(L, chunk); }
    int Count(const std::string& call) { return ScriptResultCount(L, call); }
    lua_Number Number(const std::string& call) { return ScriptNumber(L, call); }
    bool Bool(const std::string& call) { return ScriptBool(L, call); }
    static void Place(CEntity& entity, float x, float y, float z) {
        entity.worldMatrix = kMat44Identity;
        entity.worldMatrix.r[3] = {x, y, z, 1};
    }
    void LookAt(CEntity& entity, const CEntity& target) {
        entity.worldMatrix = Mat44LookAt(Vec4{0, 0, 0, 0}, target.worldMatrix.r[3], Vec4{0, 1, 0, 0});
    }
    static void ExpectPosition(const CEntity& entity, float x, float y, float z, const char* what) {
        EXPECT_NEAR(entity.worldMatrix.r[3].x, x, 1e-5f) << what;
        EXPECT_NEAR(entity.worldMatrix.r[3].y, y, 1e-5f) << what;
        EXPECT_NEAR(entity.worldMatrix.r[3].z, z, 1e-5f) << what;
    }

    std::vector<unsigned char> block_;
    lua_State* L = nullptr;
    float now = 0.0f;
    CEntity door, other;
};

// Script points (x, y, z) are the engine's (x, z, -y).
TEST_F(PlacementMethodsTest, TeleportingTakesThePositionsWholeMatrixAndDistancesUseFourComponents) {
    door.worldMatrix = Mat44RotationY(1.0f);
    ASSERT_EQ(Count("door:TeleportTo(1, 2, 3)"), 0);
    ExpectPosition(door, 1, 3, -2, "teleported");
    EXPECT_EQ(Mat44NearlyEqual(Mat44RotationY(0.0f),
                               [&] {
                                   Mat44 rotation = door.worldMatrix;
                                   rotation.r[3] = {0, 0, 0, 1};
                                   return rotation;
                               }()),
              0)
        << "a point given as numbers has no rotation";
    EXPECT_EQ(Number("door:DistanceTo(1, 2, 3)"), 0.0);
    EXPECT_EQ(Number("door:DistanceTo(door)"), 0.0);
    Place(other, 4, 7, -2);
    EXPECT_NEAR(Number("door:DistanceTo(other)"), 5.0, 1e-5);
    // No position: no value, nothing moved.
    EXPECT_EQ(Count("door:DistanceTo('here')"), 0);
    EXPECT_EQ(Count("door:TeleportTo({})"), 0);
    EXPECT_EQ(Count("door:GetAngleTo()"), 0);
    ExpectPosition(door, 1, 3, -2, "after calls without a position");
}

TEST_F(PlacementMethodsTest, StepsGoAtTheSpeedAndTakeTheTargetOnceWithinOneStep) {
    Place(door, 0, 0, 0);
    // Speed 0: any distance exceeds the step, which is nothing.
    EXPECT_FALSE(Bool("door:StepPositionTo(4, 0, 0, 0)"));
    ExpectPosition(door, 0, 0, 0, "speed 0");
    // 0.5 s at speed 2 goes one unit of the four.
    EXPECT_FALSE(Bool("door:StepPositionTo(4, 0, 0, 2)"));
    ExpectPosition(door, 1, 0, 0, "one step");
    // Within a step: the target's matrix, rotation included.
    other.worldMatrix = Mat44RotationY(0.5f);
    other.worldMatrix.r[3] = {1.5f, 0, 0, 1};
    EXPECT_TRUE(Bool("door:StepPositionTo(other, 2)"));
    EXPECT_EQ(Mat44NearlyEqual(door.worldMatrix, other.worldMatrix), 0);
    // At distance 0 even speed 0 arrives.
    EXPECT_TRUE(Bool("door:StepPositionTo(other, 0)"));
}

// Degrees from the entity's front about its up axis; toward its own position the answer is 0, not NaN.
TEST_F(PlacementMethodsTest, AnglesToPointsAreSignedDegreesAndZeroTowardItself) {
    Place(door, 0, 0, 0);
    EXPECT_NEAR(Number("door:GetAngleTo(0, -5, 0)"), 0.0, 1e-3);  // straight ahead (engine +z)
    const lua_Number right = Number("door:GetAngleTo(3, 0, 0)");
    const lua_Number left = Number("door:GetAngleTo(-3, 0, 0)");
    EXPECT_NEAR(std::fabs(right), 90.0, 1e-3);
    EXPECT_NEAR(left, -right, 1e-3);
    EXPECT_NEAR(std::fabs(Number("door:GetAngleTo(0, 5, 0)")), 180.0, 1e-2);
    EXPECT_EQ(Number("door:GetAngleTo(0, 0, 0)"), 0.0);
    EXPECT_EQ(Number("door:GetAngleTo(door)"), 0.0);
}

TEST_F(PlacementMethodsTest, LookingTurnsTowardTheTargetAndTheInterpolationEndsOnTheSecondEntity) {
    Place(door, 0, 0, 0);
    Place(other, 3, 0, 0);
    ASSERT_EQ(Count("door:LookAt(other)"), 0);
    EXPECT_NEAR(door.worldMatrix.r[2].x, 1.0f, 1e-5f);
    EXPECT_NEAR(door.worldMatrix.r[1].y, 1.0f, 1e-5f);
    // With a bone name nothing turns.
    Place(door, 0, 0, 0);
    ASSERT_TRUE(Run("door:LookAt(other, 'Head')"));
    EXPECT_NEAR(door.worldMatrix.r[2].z, 1.0f, 1e-5f);
    // Looking at itself gives no direction: the door stays as it was.
    ASSERT_TRUE(Run("door:LookAt(door)"));
    EXPECT_NEAR(door.worldMatrix.r[2].z, 1.0f, 1e-5f);

    CEntity third;
    Place(third, 0, 0, 3);
    Bind("third", &third);
    now = 10.5f;  // half way from 10 over 1 s: toward (1.5, 0, 1.5)
    ASSERT_TRUE(Run("door:InterpolateLookAt(10, other, third, 1)"));
    EXPECT_NEAR(door.worldMatrix.r[2].x, std::sqrt(0.5f), 1e-4f);
    EXPECT_NEAR(door.worldMatrix.r[2].z, std::sqrt(0.5f), 1e-4f);
    now = 12.0f;  // after the duration: at the second entity
    ASSERT_TRUE(Run("door:InterpolateLookAt(10, other, third, 1)"));
    EXPECT_NEAR(door.worldMatrix.r[2].z, 1.0f, 1e-5f);
    EXPECT_NEAR(door.worldMatrix.r[2].x, 0.0f, 1e-5f);
    // A duration of 0 looks at the second entity at once, even before the start (no division by 0).
    LookAt(door, other);
    now = 11.0f;
    ASSERT_TRUE(Run("door:InterpolateLookAt(12, other, third, 0)"));
    EXPECT_NEAR(door.worldMatrix.r[2].z, 1.0f, 1e-5f);
}

TEST_F(PlacementMethodsTest, EffectIndexesOutsideTheLinksDoNothing) {
    for (const char* call : {"door:PlayFx(0)", "door:StopFx(-1)", "door:PauseFx(3)", "door:ResumeFx('x')"})
        EXPECT_EQ(Count(call), 0) << call;
}

TEST_F(PlacementMethodsTest, CameraMethodsDriveACameraEntityAndLeaveOthersAlone) {
    TestCamera camera("Cam");
    Bind("camera", &camera);
    EXPECT_FALSE(Bool("camera:CameraIsActive()"));
    ASSERT_EQ(Count("camera:CameraActivate()"), 0);
    EXPECT_TRUE(Bool("camera:CameraIsActive()"));
    ASSERT_EQ(Count("camera:CameraDeactivate()"), 0);
    EXPECT_FALSE(Bool("camera:CameraIsActive()"));
    // Not a camera: false, and nothing activated.
    EXPECT_FALSE(Bool("door:CameraIsActive()"));
    for (const char* call : {"door:CameraActivate()", "door:CameraNoiseSetPosition(1, 2, 3, 1)",
                             "door:CameraNoiseSetIntensityFov(0.5)", "camera:CameraNoiseSetTilt(5, 2)"})
        EXPECT_EQ(Count(call), 0) << call;
}

TEST_F(PlacementMethodsTest, TheCameraLinksAnObjectAndTellsWhetherOneIsAtTheViewsCentre) {
    Place(other, 0, 0, 2);
    ASSERT_EQ(Count("door:CameraLinkObject(other, 1, 2, 3, true)"), 0);
    EXPECT_EQ(g_CameraManager.linkedObject, &other);
    EXPECT_EQ(g_CameraManager.linkOffsets[2], 3.0f);
    ASSERT_EQ(Count("door:CameraLinkObject(other, 1, 2, 3, false)"), 0);
    EXPECT_EQ(g_CameraManager.linkedObject, nullptr);
    EXPECT_EQ(g_CameraManager.linkOffsets[0], 0.0f);
    ExpectPosition(other, 0, 0, 2, "unlinked in place");

    g_CameraManager.view = kMat44Identity;
    g_CameraManager.view.r[3] = {0, 0, 1, 1};  // one unit behind the object, looking along +z
    EXPECT_TRUE(Bool("door:IsObjectCentered(other)"));
    Place(other, 0, 0, 2.001f);
    EXPECT_FALSE(Bool("door:IsObjectCentered(other)"));
}

}  // namespace
}  // namespace zorva::test
