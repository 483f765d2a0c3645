// The liquid spring: hits of the right kind inside its hit zone take its life and the third of 40 against
// 100 explodes it; outside the zone, of another kind, or on a water spring nothing happens; a leaking spring
// explodes on its first hit; the explosion empties it once; its own setup goes to the explosion service.
#include <gtest/gtest.h>

#include <new>
#include <string>
#include <vector>

#include "engine/platform/xmb/xmb_readers.h"
#include "game/inventory/liquids/liquid_spring.h"
#include "game/objects/behaviors/hero_action_offer.h"
#include "game/objects/messages/actor_messages.h"
#include "game/objects/messages/entity_messages.h"
#include "game/objects/registry/object_host.h"
#include "game/world/zones/zone.h"
#include "tests/game/inventory/contents/contents_test_support.h"
#include "tests/game/objects/actors/actor_fakes.h"
#include "tests/game/objects/fake_physics.h"

namespace zorva::test {
namespace {

// Takes the place of the real explosion service and keeps just the radius of each setup it is
// handed. The length of radii is therefore the number of explosions, and a value of 4 shows that
// the spring passed the setup given to it in Spring().
class RecordingExplosions : public IExplosionService {
  public:
    bool Explode(const void*, CEntity*, const char*, const CExplosionSetupDesc& setup, const Vec4&) override {
        radii.push_back(setup.Radius);
        return true;
    }
    // Answers no even right after Explode, so when a test sees a single radius the limit of one
    // explosion comes from the spring's own state and not from the service.
    bool IsExploding(const void*) const override { return false; }
    void Stop(const void*) override {}
    void StopUsing(const CExplosionSetupDesc&) override {}
    void Update() override {}
    std::vector<float> radii;
};

class LiquidSpringTest : public ContentsTest {
  protected:
    // The identity matrix leaves box coordinates equal to world coordinates, so the box sits on
    // the origin. The sphere of 10 m and the bounds of -10 to 10 are much wider than the 0.4 m
    // box: a hit at x = 1 passes both of them and can be turned down by the box alone.
    LiquidSpringTest() {
        SetExplosionService(&explosions);
        box.width = box.height = box.length = 0.4f;
        box.matrixInv = kMat44Identity;
        zone.inclusive = &box, zone.inclusiveCount = 1;
        zone.sphereRadius = 10.0f;
        zone.boxMin = {-10, -10, -10, 1};
        zone.boxMax = {10, 10, 10, 1};
        zone.props = kZoneActiveAtStart | kZoneActive;
    }
    ~LiquidSpringTest() override {
        // The recorder is a member of this fixture, so the service pointer is cleared before the
        // recorder dies with it.
        SetExplosionService(nullptr);
        // The zone only borrowed the address of the box member, so it is detached before the
        // members are destroyed.
        zone.inclusive = nullptr, zone.inclusiveCount = 0;
        for (CLiquidSpring* spring : springs) {
            // The liquid is cleared while its owner, the spring, still exists; deleting the spring
            // first would leave no valid pointer to reach the liquid through.
            spring->liquid->Clear();
            delete spring;
        }
    }
    // A spring of 10 units of the sub-type, with a leak point (and a spout that receives a pour, when
    // asked), MaxLife 100 and the 0.4-m zone round the origin.
    CLiquidSpring& Spring(int subType, bool spout = false) {
        // Entries of Type 0 are spouts and those of Type 1 are leaks. The optional spout goes
        // first and brings its own comma, so the array is well formed with one entry or with two.
        std::string points = R"({"name": "FlowPoints", "type": "FlowPoint", "array": true, "values": [)";
        if (spout)
            points += R"({"children": [)" + IntKey("Type", 0) + "," + FloatKey("FlowSpeed", 1.0f) + "]},";
        points += R"({"children": [)" + IntKey("Type", 1) + "," + FloatKey("FlowSpeed", 1.0f) + "]}]}";
        // The image is stored in a fixture list and not in a local, so it is still there after
        // this function returns and the spring goes on being used.
        images.push_back(ItemTree(Volumes({{subType, 1}}) + "," + IntKey("StartingSubType", subType) + "," +
                                  IntKey("StartingNumUnits", 10) + "," + points));
        auto* spring = new CLiquidSpring();
        springs.push_back(spring);
        // The cast is unchecked and relies on the type asked for in the same line; asking for
        // another content type here would make every later use of the liquid invalid.
        spring->liquid = static_cast<CLiquidContent*>(NewContentOfType(nullptr, ECONTENT_TYPE_Liquid));
        spring->liquid->Read(nullptr, Root(images.back()));
        // A spring's liquid sits in no object contents, so the spring is named as its owner
        // directly, before Resolve is called with that same spring.
        spring->liquid->ownerOverride = spring;
        spring->liquid->Resolve(spring, ECONTENT_TYPE_Liquid);
        spring->explosion.Radius = 4.0f;
        spring->hitZone = &zone;
        // Comes last, when liquid, explosion radius and zone are in place. The tests count on a
        // life of 100 and 10 units from here on.
        spring->StartState();
        return *spring;
    }
    // Returns what the spring's handler answers: 1 for a hit that counted, 0 for one it ignored.
    // The defaults describe a hit that counts, so a test has to name only the part it wants to be
    // wrong.
    static int32_t Hit(CLiquidSpring& spring, float damage, Vec4 at = {0.1f, 0.1f, 0.1f, 1.0f},
                       int kind = 2) {
        CMsgEntHit hit(kind, 0, 0, damage);
        hit.hitPoint = at;
        return spring.OnMsgHit(nullptr, hit);
    }

    ZoneVolume box;
    CZone zone;
    RecordingExplosions explosions;
    std::vector<CLiquidSpring*> springs;
};

TEST_F(LiquidSpringTest, ThreeHitsOf40InTheZoneExplodeAFlammableSpringOnTheThirdOnce) {
    CLiquidSpring& spring = Spring(kLiquidFlammable);
    EXPECT_TRUE(spring.CanExplode());
    EXPECT_EQ(Hit(spring, 40.0f), 1);
    EXPECT_EQ(Hit(spring, 40.0f), 1);
    // Two hits of 40 take 100 to 60 and then to 20, so the spring is one hit away from exploding.
    EXPECT_FLOAT_EQ(spring.life, 20.0f);
    EXPECT_FALSE(spring.HasExploded());
    EXPECT_TRUE(explosions.radii.empty());
    EXPECT_EQ(Hit(spring, 40.0f), 1);
    EXPECT_TRUE(spring.HasExploded());
    EXPECT_TRUE(spring.liquid->IsEmpty());
    // The third hit would bring 20 down to -20; life stops at 0.
    EXPECT_FLOAT_EQ(spring.life, 0.0f);
    EXPECT_EQ(explosions.radii, std::vector<float>{4.0f}) << "its own setup";
    // Both ways to a second explosion are tried, the direct call and another hit, and the list of
    // radii must stay at one entry.
    spring.TriggerExplosion();
    EXPECT_EQ(Hit(spring, 40.0f), 0);
    EXPECT_EQ(explosions.radii.size(), 1u) << "an exploded spring explodes no more";
}

// Each case is wrong in one respect only. Three hits of 40 make 120, more than the life of 100, so
// if the spring counted them by mistake it would also explode and not merely lose life. The point
// of the second case lies at the origin, inside the box, so it is its w of -1 that marks it as no
// hit point.
TEST_F(LiquidSpringTest, HitsOutsideTheZoneOfAnotherKindOrOnWaterChangeNothing) {
    struct Case {
        const char* what;
        int subType;
        Vec4 at;
        int kind;
    };
    for (const Case c : {Case{"outside the zone", kLiquidFlammable, {1.0f, 0, 0, 1}, 2},
                         Case{"no hit point", kLiquidFlammable, {0, 0, 0, -1}, 2},
                         Case{"kind 3", kLiquidFlammable, {0.1f, 0, 0, 1}, 3},
                         Case{"water", kLiquidWater, {0.1f, 0, 0, 1}, 2}}) {
        CLiquidSpring& spring = Spring(c.subType);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(Hit(spring, 40.0f, c.at, c.kind), 0) << c.what;
        EXPECT_FLOAT_EQ(spring.life, 100.0f) << c.what;
        EXPECT_FALSE(spring.HasExploded()) << c.what;
        EXPECT_EQ(spring.liquid->GetUnitCount(), 10) << c.what;
    }
    EXPECT_TRUE(explosions.radii.empty());
}

// The explosion empties the liquid, so the 10 units after Reset show a refill from the starting
// amount. The second trigger must reach the service again, which makes two radii in all.
TEST_F(LiquidSpringTest, AResetSpringIsFullAliveAndCanExplodeAgain) {
    CLiquidSpring& spring = Spring(kLiquidFlammable);
    spring.TriggerExplosion();
    ASSERT_TRUE(spring.HasExploded());
    spring.Reset();
    EXPECT_FALSE(spring.HasExploded());
    EXPECT_FLOAT_EQ(spring.life, 100.0f);
    EXPECT_EQ(spring.liquid->GetUnitCount(), 10);
    EXPECT_TRUE(spring.intact);
    spring.TriggerExplosion();
    EXPECT_EQ(explosions.radii.size(), 2u);
}

TEST_F(LiquidSpringTest, RegenerationRestoresLifeUpToItsMostAndASpringAtNoLifeIgnoresHits) {
    CLiquidSpring& spring = Spring(kLiquidFlammable);
    // Life comes back at this rate per second. With frames of one second, 100 - 80 = 20 grows to
    // 35 in three updates; thirty more would give 185, and the result is held at 100.
    spring.Regeneration = 5.0f;
    Hit(spring, 40.0f);
    Hit(spring, 40.0f);
    frameTime = 1.0f;
    for (int i = 0; i < 3; ++i)
        spring.Manage();
    EXPECT_FLOAT_EQ(spring.life, 35.0f);
    for (int i = 0; i < 30; ++i)
        spring.Manage();
    EXPECT_FLOAT_EQ(spring.life, 100.0f) << "never above MaxLife";
    // Drained to nothing without exploding, it takes no more hits.
    spring.Regeneration = -1000.0f;
    spring.Manage();
    EXPECT_FLOAT_EQ(spring.life, 0.0f);
    EXPECT_EQ(Hit(spring, 40.0f), 0);
    EXPECT_FALSE(spring.HasExploded());
    // A spring without liquid updates without one.
    CLiquidSpring dry;
    dry.Manage();
    EXPECT_FALSE(dry.CanExplode());
    frameTime = 0.0f;
}

TEST_F(LiquidSpringTest, OnlyHitsOfKinds2_4And5Count) {
    for (const int kind : {0, 1, 2, 3, 4, 5, 6, 7}) {
        // A new spring for each kind keeps the cases apart: life starts at 100 each time, so one
        // counted hit of 40 gives exactly 60.
        CLiquidSpring& spring = Spring(kLiquidFlammable);
        const bool counts = kind == 2 || kind == 4 || kind == 5;
        EXPECT_EQ(Hit(spring, 40.0f, {0.1f, 0.1f, 0.1f, 1.0f}, kind), counts ? 1 : 0) << kind;
        EXPECT_FLOAT_EQ(spring.life, counts ? 60.0f : 100.0f) << kind;
    }
}

TEST_F(LiquidSpringTest, ALeakingFlammableSpringExplodesOnItsFirstHit) {
    CLiquidSpring& spring = Spring(kLiquidFlammable);
    spring.Pierce();
    EXPECT_EQ(spring.liquid->GetFlowingType(), kFlowLeak);
    EXPECT_FLOAT_EQ(spring.life, 1.0f);
    // Piercing has lowered life to 1, and taking 0.5 from it would still leave 0.5. The explosion
    // therefore comes from the leak and not from life running out.
    EXPECT_EQ(Hit(spring, 0.5f), 1);
    EXPECT_TRUE(spring.HasExploded());
    EXPECT_EQ(explosions.radii.size(), 1u);
}

// An offer that counts the frames it is offered.
class CountingOffer : public CHeroActionOffer {
  public:
    void Read(CResourceBank*, CEntity*, const oxXMBNode&) override {}
    void Clear() override {}
    void Resolve(CResourceBank*) override {}
    void Unresolve() override {}
    void UpdateOffer(CEntity*) override { ++offered; }
    CCamera* PossibleActionCamera() const override { return nullptr; }
    void SetEnabled(bool) override {}
    // Stays enabled whatever SetEnabled was told, so whether it is offered depends on the spring
    // alone.
    bool IsEnabled() const override { return true; }
    int offered = 0;
};

TEST_F(LiquidSpringTest, ItOffersThePierceActionUntilPiercedThenTheFillActionWhileItLeaks) {
    CLiquidSpring& spring = Spring(kLiquidWater);
    CountingOffer pierce, fill;
    spring.pierceAction = &pierce;
    spring.fillAction = &fill;
    spring.pierceActionId = 40;
    EXPECT_EQ(spring.OfferedAction(), &pierce) << "whole and unpierced";
    // Another action of the hero, or the pierce action's id while nothing offers it, pierces nothing.
    CMsgAHPA other(41);
    // Id 41 differs from the spring's pierceActionId of 40, so the message is refused and the
    // liquid stays whole.
    EXPECT_EQ(spring.OnMsgAHPA(nullptr, other), 0);
    EXPECT_FALSE(spring.liquid->IsPierced());
    CMsgAHPA perform(40);
    EXPECT_EQ(spring.OnMsgAHPA(nullptr, perform), 1);
    EXPECT_TRUE(spring.liquid->IsPierced());
    EXPECT_EQ(spring.liquid->GetFlowingType(), kFlowLeak);
    EXPECT_EQ(spring.OfferedAction(), &fill) << "leaking: the hero may fill a container from it";
    EXPECT_EQ(spring.OnMsgAHPA(nullptr, perform), 0) << "pierced once";
    spring.liquid->Empty();
    EXPECT_EQ(spring.OfferedAction(), nullptr) << "nothing flows any more";
    // The offers are locals while the spring lives until the fixture is destroyed, so the pointers
    // are taken out before the offers go.
    spring.pierceAction = spring.fillAction = nullptr;
}

// The hero's pour sees the spring's liquid as a tank: of the liquid's type and sub-type, never full, and
// filled by the spout of the bottle linked to it until the link goes.
TEST_F(LiquidSpringTest, ItsTankTakesThePourOfALinkedBottleUntilUnlinked) {
    CLiquidSpring& spring = Spring(kLiquidWater, true);
    CObjectContents* tank = spring.TankContents();
    ASSERT_NE(tank, nullptr);
    EXPECT_EQ(tank->Type(), uint32_t(ECONTENT_TYPE_Liquid));
    EXPECT_EQ(tank->SubType(), uint32_t(kLiquidWater));
    EXPECT_FALSE(tank->IsFull());
    FakeContentsOwner holder;
    const std::string spout = R"({"name": "FlowPoints", "type": "FlowPoint", "array": true, "values": [)"
                              R"({"children": [)" +
                              IntKey("Type", 0) + "," + FloatKey("FlowSpeed", 2.0f) + "]}]}";
    // The bottle's spout runs at 2 units a second and the spring's own at 1, so the amount that
    // arrives tells which of the two speeds counts.
    CObjectContents& bottle = Make({Slot(0, Volumes({{0, 1}}) + "," + IntKey("StartingSubType", 0) + "," +
                                                IntKey("StartingNumUnits", 10) + "," + spout)},
                                   10, "", &holder);
    auto* held = dynamic_cast<CLiquidContent*>(bottle.FindByType(ECONTENT_TYPE_Liquid));
    ASSERT_NE(held, nullptr);
    // Four steps of 0.25 s make one second, in which the bottle's spout passes 2 units: the spring
    // goes from 10 to 12 and the bottle from 10 to 8. After unlinking, the same second must move
    // nothing.
    const auto run = [&bottle] {
        for (int i = 0; i < 4; ++i)
            bottle.Update(0.25f, false);
    };
    tank->SetTransferSource(&bottle);
    EXPECT_EQ(tank->transferSource, &bottle);
    run();
    EXPECT_EQ(spring.liquid->GetUnitCount(), 12) << "ten and two poured in";
    EXPECT_EQ(held->GetUnitCount(), 8);
    tank->SetTransferSource(nullptr);
    run();
    EXPECT_EQ(spring.liquid->GetUnitCount(), 12);
    EXPECT_EQ(held->GetUnitCount(), 8);
    // Emptied, its liquid has the none sub-type: the pour then takes whatever the bottle holds.
    spring.liquid->Empty();
    EXPECT_TRUE(tank->GetContentAt(0)->IsEmpty());
}

TEST_F(LiquidSpringTest, AnExplodedSpringOffersNothing) {
    CLiquidSpring& spring = Spring(kLiquidFlammable);
    CountingOffer pierce;
    spring.pierceAction = &pierce;
    spring.TriggerExplosion();
    EXPECT_EQ(spring.OfferedAction(), nullptr);
    spring.pierceAction = nullptr;
}

TEST_F(LiquidSpringTest, ItsTankIsFixedOnThePassiveLayerAndLeavesTheWorldWhenItExplodes) {
    FakeController tank;
    tank.inWorld = true;
    CLiquidSpring& spring = Spring(kLiquidFlammable);
    spring.body = &tank;
    // Spring() has already run StartState, but without a body. It runs again here so that the
    // motion type and the collision layer are set on the body just given.
    spring.StartState();
    EXPECT_EQ(tank.GetMotionType(), uint32_t(kPhysMotionKeyframed));
    EXPECT_EQ(tank.GetCollisionLayer(), CLiquidSpring::kSpringCollisionLayer);
    // One hit leaves a life of 60, so the body has to stay in the world until the explosion.
    EXPECT_EQ(Hit(spring, 40.0f), 1);
    EXPECT_TRUE(tank.inWorld) << "still whole";
    spring.TriggerExplosion();
    EXPECT_FALSE(tank.inWorld);
    EXPECT_TRUE(tank.flags & kPhysOutOfWorld);
    spring.body = nullptr;
}

// The offers a spring's data makes, through a maker as the start-up installs one: the id each read, and
// how many were destroyed.
class MadeOffer final : public CountingOffer {
  public:
    // An offer without the key gets the id -1, so a real id of 40 or 41 shows that the right node
    // was read.
    void Read(CResourceBank*, CEntity*, const oxXMBNode& node) override {
        id = XmbReadInt(node, "IdHeroAction", -1);
    }
    ~MadeOffer() override { ++destroyed; }
    int32_t id = -1;
    static int destroyed;
};
int MadeOffer::destroyed = 0;
// Room for four offers in static storage. MakeOffer builds them here with placement new, so
// whoever gives up an offer has to run its destructor and must not delete it. A slot is used again
// only after g_offersMade is set back to 0, and a fifth request gets null.
alignas(MadeOffer) unsigned char g_offerRoom[4][sizeof(MadeOffer)];
int g_offersMade = 0;
CHeroActionOffer* MakeOffer(CResourceBank*) {
    return g_offersMade < 4 ? new (g_offerRoom[g_offersMade++]) MadeOffer() : nullptr;
}

TEST_F(LiquidSpringTest, ItsDataGivesItThePierceActionAsAnArrayItemAndTheFillActionAsANode) {
    FakeActorWorld actors;
    // Has to be installed before Load, which gets its offers through this maker.
    SetHeroActionOfferMaker(&MakeOffer);
    g_offersMade = 0;
    MadeOffer::destroyed = 0;
    std::vector<uint8_t> image = ItemTree(
        R"({"name": "ActionablePierce", "type": "HeroActionDesc", "array": true, "values": [
            {"children": [{"name": "IdHeroAction", "type": "SINT32", "value": 40}]}]},
           {"name": "ActionableFill", "type": "HeroActionDesc", "children": [
            {"name": "IdHeroAction", "type": "SINT32", "value": 41}]},
           {"name": "MaxLife", "type": "FLOAT", "value": 50.0})");
    // A local spring is not in the fixture's list, so nobody cleans up after it: ClearRuntime is
    // called by hand and has to destroy both offers, as the count of 2 shows.
    CLiquidSpring spring;
    spring.Load(nullptr, Root(image));
    ASSERT_NE(spring.pierceAction, nullptr);
    ASSERT_NE(spring.fillAction, nullptr);
    EXPECT_EQ(static_cast<MadeOffer*>(spring.pierceAction)->id, 40);
    EXPECT_EQ(static_cast<MadeOffer*>(spring.fillAction)->id, 41) << "a plain node is read as it stands";
    EXPECT_EQ(spring.pierceActionId, 40);
    EXPECT_FLOAT_EQ(spring.MaxLife, 50.0f);
    spring.ClearRuntime();
    EXPECT_EQ(MadeOffer::destroyed, 2);
    EXPECT_EQ(spring.pierceAction, nullptr);
    EXPECT_EQ(spring.fillAction, nullptr);

    // Without the keys: no offers, and no action id a hero action could match.
    std::vector<uint8_t> bare = ItemTree(R"({"name": "MaxLife", "type": "FLOAT", "value": 50.0})");
    CLiquidSpring plain;
    plain.Load(nullptr, Root(bare));
    EXPECT_EQ(plain.pierceAction, nullptr);
    EXPECT_EQ(plain.fillAction, nullptr);
    EXPECT_EQ(plain.pierceActionId, -1);
    plain.ClearRuntime();
    SetHeroActionOfferMaker(nullptr);
}

TEST_F(LiquidSpringTest, EachFramePiercedItLeaksAndOffersItsFillActionUntilItExplodes) {
    FakeActorWorld actors;
    float frame = 1.0f;
    bool paused = false;
    // The host keeps the addresses of frame and paused, so changing paused later in the test acts
    // at once. Both are locals, hence the unbinding at the end.
    BindObjectHost(&frame, &paused, nullptr);
    CLiquidSpring& spring = Spring(kLiquidFlammable);
    CountingOffer pierce, fill;
    spring.pierceAction = &pierce;
    spring.fillAction = &fill;
    spring.Manage();
    EXPECT_EQ(pierce.offered, 1);
    EXPECT_EQ(spring.liquid->GetUnitCount(), 10) << "whole: nothing leaks";
    spring.Pierce();
    // Three frames of one second through a leak of 1 unit a second take 3 of the 10 units, and
    // each of these frames offers the fill action once.
    for (int i = 0; i < 3; ++i)
        spring.Manage();
    EXPECT_EQ(spring.liquid->GetUnitCount(), 7) << "a unit a second through its leak";
    EXPECT_EQ(fill.offered, 3);
    EXPECT_EQ(pierce.offered, 1);
    paused = true;
    spring.Manage();
    EXPECT_EQ(fill.offered, 3) << "nothing is offered while the game is paused";
    paused = false;
    spring.TriggerExplosion();
    spring.Manage();
    EXPECT_EQ(fill.offered, 3) << "exploded: nothing is offered";
    BindObjectHost(nullptr, nullptr, nullptr);
    spring.pierceAction = spring.fillAction = nullptr;
}

}  // namespace
}  // namespace zorva::test
