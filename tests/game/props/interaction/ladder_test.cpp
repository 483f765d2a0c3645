// The ladder's behaviour sends "LADD" each frame to a hero who stands in its zone facing the ladder, and only
// while nobody climbs it; its actions are offered whether or not it has a zone.
#include "game/props/interaction/ladder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "game/objects/behaviors/hero_action_offer.h"
#include "game/objects/objects_fixture.h"
#include "game/world/zones/zone.h"

namespace zorva::test {
namespace {

class CountingOffer final : public CHeroActionOffer {
  public:
    void Read(CResourceBank*, CEntity*, const oxXMBNode&) override {}
    void Clear() override {}
    void Resolve(CResourceBank*) override {}
    void Unresolve() override {}
    void UpdateOffer(CEntity*) override { ++updates; }
    CCamera* PossibleActionCamera() const override { return nullptr; }
    void SetEnabled(bool) override {}
    bool IsEnabled() const override { return true; }
    int updates = 0;
};

// The hero's world matrix at the point, his forward axis (z) turned by the angle about y from +z.
Mat44 Facing(float angle, Vec4 at) {
    Mat44 m = kMat44Identity;
    m.r[0] = {std::cos(angle), 0, -std::sin(angle), 0};
    m.r[2] = {std::sin(angle), 0, std::cos(angle), 0};
    m.r[3] = at;
    return m;
}

class LadderTest : public ObjectModelTest {
  protected:
    LadderTest() {
        ladder.classDesc = &CLadder::s_ClassDesc;
        ladder.name = const_cast<char*>("TestLadder");
        ladder.worldMatrix = kMat44Identity;  // faces +z
        behavior.classDesc = &CLadderBehavior::s_ClassDesc;
        behavior.owner = &ladder;
        behavior.state = 0;
        behavior.bottomAction = &bottom;
        behavior.topAction = &top;
        // A 2 x 4 x 1.2 m box around (0, 2, 0.9).
        box.width = 2.0f;
        box.height = 4.0f;
        box.length = 1.2f;
        box.matrixInv.r[3] = {0.0f, -2.0f, -0.9f, 1.0f};
        zone.inclusive = &box;
        zone.inclusiveCount = 1;
        zone.sphereRadius = 100.0f;
        zone.boxMin = {-100, -100, -100, 1};
        zone.boxMax = {100, 100, 100, 1};
        zone.props = kZoneActiveAtStart | kZoneActive;
        behavior.testZone = &zone;
        hero.classDesc = &CActorEntity::s_ClassDesc;
        g_Hero = &hero;
    }
    ~LadderTest() override {
        g_Hero = nullptr;
        behavior.bottomAction = behavior.topAction = nullptr;
        behavior.testZone = nullptr;
        ladder.name = nullptr;
        zone.inclusive = nullptr;
        zone.inclusiveCount = 0;
    }
    int Sent() const {
        int n = 0;
        for (const std::string& line : sink.texts)
            if (line.find("Ladder TestLadder: LADD") != std::string::npos) ++n;
        return n;
    }

    CountingOffer bottom, top;
    ZoneVolume box;
    CZone zone;
    CLadder ladder;
    CLadderBehavior behavior;
    CActorEntity hero;
};

TEST_F(LadderTest, AHeroInTheZoneFacingTheLadderIsToldEveryFrameAndNotAtTheFacingLimit) {
    struct Case {
        float angle;
        int sent;
    } cases[] = {{3.14159f, 3}, {1.51f, 3}, {1.5f, 0}, {1.49f, 0}, {0.0f, 0}};
    for (const Case& c : cases) {
        sink.texts.clear();
        hero.worldMatrix = Facing(c.angle, {0.0f, 0.0f, 0.9f, 1.0f});
        for (int i = 0; i < 3; ++i)
            behavior.Manage();
        EXPECT_EQ(Sent(), c.sent) << c.angle;
    }
    EXPECT_EQ(bottom.updates, 15);
    EXPECT_EQ(top.updates, 15);
}

// A hero tilted up or down is judged by the angle of his whole forward axis: tilted 53 degrees up from +z
// (away from the ladder), he does not face it.
TEST_F(LadderTest, ATiltedForwardAxisIsMeasuredWhole) {
    Mat44 tilted = kMat44Identity;
    tilted.r[1] = {0.0f, 0.6f, -0.8f, 0.0f};
    tilted.r[2] = {0.0f, 0.8f, 0.6f, 0.0f};
    tilted.r[3] = {0.0f, 0.0f, 0.9f, 1.0f};
    hero.worldMatrix = tilted;
    behavior.Manage();
    EXPECT_EQ(Sent(), 0);
    tilted.r[2] = {0.0f, 0.8f, -0.6f, 0.0f};  // 127 degrees: towards the ladder
    hero.worldMatrix = tilted;
    behavior.Manage();
    EXPECT_EQ(Sent(), 1);
}

TEST_F(LadderTest, OutsideTheZoneOrWithoutOneNothingIsSentButTheActionsAreOffered) {
    hero.worldMatrix = Facing(3.0f, {0.0f, 0.0f, 3.0f, 1.0f});
    behavior.Manage();
    EXPECT_EQ(Sent(), 0);
    hero.worldMatrix = Facing(3.0f, {0.0f, 0.0f, 0.9f, 1.0f});
    behavior.testZone = nullptr;
    behavior.Manage();
    EXPECT_EQ(Sent(), 0);
    EXPECT_EQ(bottom.updates, 2);
    EXPECT_EQ(top.updates, 2);
}

TEST_F(LadderTest, AClimberStopsTheTestAndTheOffers) {
    hero.worldMatrix = Facing(3.0f, {0.0f, 0.0f, 0.9f, 1.0f});
    ladder.climber = &hero;
    behavior.Manage();
    EXPECT_EQ(Sent(), 0);
    EXPECT_EQ(bottom.updates, 0);
    ladder.climber = nullptr;
    behavior.Manage();
    EXPECT_EQ(Sent(), 1);
}

TEST(LadderClasses, TheLadderIsAPlayAnimPassageAndItsBehaviourHasOneStateWithoutAnimation) {
    EXPECT_EQ(CLadder::s_ClassDesc.parent, &CPlayAnimPathEntity::s_ClassDesc);
    EXPECT_EQ(CLadderBehavior::s_ClassDesc.stateCount, 1u);
    const auto* record =
        static_cast<const CActorBehaviorStateRecord*>(CLadderBehavior::s_ClassDesc.stateTable);
    EXPECT_EQ(record[0].value, -1);
    CLadder ladder;
    EXPECT_EQ(ladder.LadderQueryA(), -1);
    EXPECT_EQ(ladder.LadderQueryB(), -1);
}

}  // namespace
}  // namespace zorva::test
