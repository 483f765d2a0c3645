#include "game/inventory/tools/lighter_object.h"

#include <gtest/gtest.h>

#include <vector>

#include "game/inventory/tools/ignition.h"
#include "game/inventory/tools/weapon_object.h"
#include "tests/game/inventory/tools/tools_test_support.h"

namespace {

using zorva::test::FakeLight;

std::vector<CIgnitionRequest> s_requests;
void Record(const CIgnitionRequest& request) {
    s_requests.push_back(request);
}

class LighterTest : public zorva::test::ToolsTest {
  protected:
    LighterTest() {
        s_requests.clear();
        SetIgnitionSink(&Record);
    }
    ~LighterTest() override { SetIgnitionSink(nullptr); }
    CLighterObject& MakeLighter(const char* radius) {
        behaviors.entities[0x4C49] = &light;
        CLighterObject& lighter = Make<CLighterObject>(
            0x4C48, std::string(R"({"name": "FireRadius", "type": "FLOAT", "value": )") + radius + R"(},
            {"name": "Light", "type": "LightRef", "children": [
                {"name": "LightFlags", "type": "LightFlags", "children": [{"name": "Flags", "type": "UINT32", "value": 0}]},
                {"name": "Light", "type": "UINT64", "value": "0x0000000000004C49"}]})");
        lighter.Init();
        lighter.worldMatrix.r[3] = {1, 2, 3, 1};
        return lighter;
    }
    FakeLight light;
};

TEST_F(LighterTest, HeroActionTwoLightsItAtOnceAndThreePutsItOut) {
    CLighterObject& lighter = MakeLighter("0.1");
    EXPECT_FALSE(lighter.IsLit());
    CMsgAHPA strike(2);
    lighter.OnMsgAHPA(nullptr, strike);
    EXPECT_TRUE(lighter.IsLit());
    EXPECT_EQ(light.enabled, 1);
    EXPECT_EQ(lighter.state, CLighterObject::kClosed) << "no animation was played";
    CMsgAHPA out(3);
    lighter.OnMsgAHPA(nullptr, out);
    EXPECT_FALSE(lighter.IsLit());
    EXPECT_EQ(light.enabled, 0);
}

TEST_F(LighterTest, StartLightingOpensStrikesThenBurnsAndLeavingTheFlameStatePutsItOut) {
    CLighterObject& lighter = MakeLighter("0.1");
    lighter.StartLighting();
    const int expected[] = {CLighterObject::kStriking, CLighterObject::kBurning, CLighterObject::kBurning};
    for (int state : expected) {
        EXPECT_FALSE(lighter.IsLit() && state != CLighterObject::kBurning);
        lighter.Step();
        EXPECT_EQ(lighter.state, state);
    }
    EXPECT_TRUE(lighter.IsLit());
    lighter.StartLighting();
    EXPECT_EQ(lighter.state, CLighterObject::kBurning) << "already burning";
    lighter.StartClosing();
    EXPECT_FALSE(lighter.IsLit()) << "leaving state 3 puts it out";
    lighter.Step();
    lighter.Step();
    EXPECT_EQ(lighter.state, CLighterObject::kClosed);
}

TEST_F(LighterTest, WhileLitEveryFrameAsksForABoxOfItsFireRadiusEvenAZeroOne) {
    CLighterObject& lighter = MakeLighter("0.1");
    lighter.Step();
    EXPECT_TRUE(s_requests.empty()) << "not lit";
    lighter.Ignite();
    lighter.Step();
    lighter.Step();
    ASSERT_EQ(s_requests.size(), 2u);
    EXPECT_FLOAT_EQ(s_requests[0].low.x, 0.9f);
    EXPECT_FLOAT_EQ(s_requests[0].high.z, 3.1f);
    EXPECT_FLOAT_EQ(s_requests[0].power, 100.0f);
    lighter.fireRadius = 0.0f;
    lighter.Step();
    ASSERT_EQ(s_requests.size(), 3u);
    EXPECT_FLOAT_EQ(s_requests[2].low.y, 2.0f);
    EXPECT_FLOAT_EQ(s_requests[2].high.y, 2.0f);
}

TEST_F(LighterTest, AFireBulletsBoxReachesTheSinkWithItsCentre) {
    CWeaponWorld world;
    world.Ignite({0, 1, 2, 1}, {2, 3, 6, 1}, 500.0f);
    ASSERT_EQ(s_requests.size(), 1u);
    EXPECT_FLOAT_EQ(s_requests[0].centre.x, 1.0f);
    EXPECT_FLOAT_EQ(s_requests[0].centre.y, 2.0f);
    EXPECT_FLOAT_EQ(s_requests[0].centre.z, 4.0f);
    EXPECT_FLOAT_EQ(s_requests[0].power, 500.0f);
}

}  // namespace
