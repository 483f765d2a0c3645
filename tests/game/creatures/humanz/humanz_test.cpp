// The HumanZ on plain objects: its fissures' burning (flames, burn value, the intact count), the hit rules
// that ignite them, its claws and keys, and the human NPC's steering and cadaver flag.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "game/creatures/humanz/humanz.h"
#include "game/objects/messages/actor_messages.h"
#include "game/objects/messages/entity_messages.h"
#include "tests/game/objects/objects_fixture.h"

namespace humanz_test {
namespace {

using zorva::test::ItemTree;

// The cast drops const because InitFromBuffer takes a writable pointer; the tests keep the image
// const on their side.
oxXMBNode Root(const std::vector<uint8_t>& image) {
    return oxXMBNode::InitFromBuffer(const_cast<uint8_t*>(image.data()), image.size());
}

std::string Float(const char* key, float v) {
    return std::string(R"({"name": ")") + key + R"(", "type": "FLOAT", "value": )" + std::to_string(v) + "}";
}

// A point block at (x, y, z) in the owner's frame, facing +z (or -z).
std::string Point(float x, float y, float z, float facing = 1.0f) {
    // The Up vector is the crack's outward normal, not the vertical: facing 1 points it along +z
    // and -1 along -z, and blows are later matched against it.
    return R"({"children": [{"name": "Position", "type": "FLOAT", "array": true, "values": [)" +
           std::to_string(x) + ", " + std::to_string(y) + ", " + std::to_string(z) +
           R"(]}, {"name": "Up", "type": "FLOAT", "array": true, "values": [0, 0, )" +
           std::to_string(facing) + "]}]}";
}

// A straight fissure along x from x0 to x1 at height y, on the front (z 0.2) of its owner.
std::string Fissure(float x0, float x1, float y, const std::string& more = "") {
    // Two points make a single segment, so on a crack from 0 to 1 the x of a hit is also its
    // fraction along the path. Whatever is passed in more becomes further children beside the
    // points, such as the burn times.
    return R"({"children": [{"name": "FissurePos", "type": "P", "array": true, "values": [)" +
           Point(x0, y, 0.2f) + ", " + Point(x1, y, 0.2f) + "]}" + (more.empty() ? "" : ", " + more) + "]}";
}

// Joins the blocks with commas, none before the first, so an empty list still yields a valid empty
// array.
std::string Fissures(const std::vector<std::string>& list) {
    std::string joined;
    for (const std::string& f : list)
        joined += (joined.empty() ? "" : ", ") + f;
    return R"({"name": "FissuresDescription", "type": "F", "array": true, "values": [)" + joined + "]}";
}

class HumanZFissuresTest : public zorva::test::ObjectModelTest {
  protected:
    // Reads into the one shared set and returns it, so a second call in the same test works on the
    // same object and needs a reset first. The images are kept in the fixture; when the outer
    // vector grows, the inner buffers move without changing address. The name Test is what the log
    // lines carry.
    CHumanZFissures& Make(const std::vector<std::string>& list) {
        images.push_back(ItemTree(Fissures(list)));
        set.Read(Root(images.back()), "Test");
        return set;
    }
    std::vector<std::vector<uint8_t>> images;
    CHumanZFissures set;
    Mat44 owner = kMat44Identity;
};

// TimeToFire is the 1 s in which the flames run and the burn value climbs to 0.5; TimeToBurn is
// the 3 s in which the glow climbs from 0.5 to 1.
TEST_F(HumanZFissuresTest, AFissureIgnitedAtAQuarterBurnsItsFlamesOutToBothEndsThenGlows) {
    CHumanZFissures& f =
        Make({Fissure(0.0f, 1.0f, 1.0f, Float("TimeToFire", 1.0f) + ", " + Float("TimeToBurn", 3.0f))});
    CHumanZFissure& crack = f.fissures[0];
    crack.Ignite(owner, {0.25f, 1.0f, 0.2f, 1.0f});
    EXPECT_FLOAT_EQ(crack.ignitionFraction, 0.25f);
    EXPECT_EQ(crack.state, CHumanZFissure::kBurning);
    EXPECT_EQ(f.IntactCount(), 0) << "the count drops on ignition, not at the end of burning";
    for (int i = 0; i < 5; ++i)
        f.Update(0.1f);
    // Half of TimeToFire has passed, so the burn value is half of 0.5. The flame towards the far
    // end had 0.75 to run and has done half: 0.25 + 0.375 = 0.625. The other had just 0.25 to go,
    // and a negative position marks it as ended.
    EXPECT_NEAR(crack.burnValue, 0.25f, 1e-5f);
    EXPECT_LT(crack.headFlame, 0.0f) << "the flame to the head reached point 0 and ended";
    EXPECT_NEAR(crack.queueFlame, 0.625f, 1e-5f);
    for (int i = 0; i < 5; ++i)
        f.Update(0.1f);
    EXPECT_EQ(crack.state, CHumanZFissure::kBurnt);
    EXPECT_LT(crack.queueFlame, 0.0f);
    EXPECT_LT(crack.headFlame, 0.0f);
    struct Step {
        float seconds, burn;
    } glow[] = {{0.0f, 0.5f}, {1.5f, 0.75f}, {1.5f, 1.0f}, {2.0f, 1.0f}};
    // The steps add up. The first, of 0 s, reads the value left by the flames, 1.5 s is half of
    // TimeToBurn and adds 0.25, and the last 2 s show that the value stops at 1.
    for (const Step& s : glow) {
        f.Update(s.seconds);
        EXPECT_NEAR(crack.burnValue, s.burn, 1e-5f) << "after " << s.seconds;
    }
    // A burnt crack ignited again burns again.
    crack.Ignite(owner, {1.0f, 1.0f, 0.2f, 1.0f});
    EXPECT_EQ(crack.state, CHumanZFissure::kBurning);
}

TEST_F(HumanZFissuresTest, PathMeasuresOfShortAndZeroLengthPaths) {
    // A path needs two points to have a length. The two points of still share one default
    // position, which gives a total length of zero that must not be divided by.
    std::vector<CHumanZFissure::Point> none, one(1), still(2), bent(3);
    bent[0].position = {0, 0, 0, 1};
    bent[1].position = {1, 0, 0, 1};
    bent[2].position = {1, 1, 0, 1};
    const Vec4 p = {1.0f, 0.5f, 0.3f, 1.0f};
    EXPECT_FLOAT_EQ(CHumanZFissure::DistanceTo(none, p), -1.0f);
    EXPECT_FLOAT_EQ(CHumanZFissure::DistanceTo(one, p), -1.0f);
    EXPECT_FLOAT_EQ(CHumanZFissure::FractionOf(one, p), 0.0f);
    EXPECT_FLOAT_EQ(CHumanZFissure::FractionOf(still, p), 0.0f) << "a zero-length path gives fraction 0";
    // The path is two legs of 1 m. The nearest spot to p lies half way up the second, so the
    // fraction is (1 + 0.5) / 2 = 0.75, and the distance is what remains in z, 0.3.
    EXPECT_FLOAT_EQ(CHumanZFissure::FractionOf(bent, p), 0.75f);
    EXPECT_NEAR(CHumanZFissure::DistanceTo(bent, p), 0.3f, 1e-6f);
}

TEST_F(HumanZFissuresTest, OverFourFissuresAreReadAsFourAndLogged) {
    // The heights differ so that the five are separate cracks. The surplus one is dropped and the
    // first four stay usable, and the log line gives the count found in the data, not the count
    // kept.
    CHumanZFissures& f = Make({Fissure(0, 1, 1), Fissure(0, 1, 1.1f), Fissure(0, 1, 1.2f),
                               Fissure(0, 1, 1.3f), Fissure(0, 1, 1.4f)});
    EXPECT_EQ(f.Count(), 4);
    EXPECT_EQ(f.IntactCount(), 4);
    bool logged = false;
    for (const std::string& line : sink.texts)
        logged = logged || line.find("HumanZ Test: 5 fissures, the first 4 are kept") != std::string::npos;
    EXPECT_TRUE(logged);
}

// Two fissures: one on the front at 1.0 m (facing +z), one on the back at 1.5 m (facing -z).
std::string BackFissure() {
    return R"({"children": [{"name": "FissurePos", "type": "P", "array": true, "values": [)" +
           Point(0.0f, 1.5f, -0.2f, -1.0f) + ", " + Point(0.4f, 1.5f, -0.2f, -1.0f) + "]}]}";
}

// The front crack runs from x 0 to 1 at height 1.0, the back one from 0 to 0.4 at 1.5. Each case
// checks how many stay intact, which of the two burn, and whether the hit is passed on.
TEST_F(HumanZFissuresTest, TheHitRulesIgniteWhatEachHitReaches) {
    // In the table type 4 is a bullet, 5 an explosion and 3 a blow, and added 1 makes the hit a
    // burning one. State 0 is intact and 1 burning. A push along -z comes from the front, against
    // the front crack's normal.
    struct Case {
        const char* what;
        uint32_t flags;
        int32_t type;
        int32_t added;
        float damage;
        Vec4 at;
        Vec4 push;
        Vec4 sender;  // w 0: none
        float thrown;
        int32_t intactAfter;
        int32_t front, back;  // states after
        int32_t bulletImpacts, fireImpacts;
    } cases[] = {
        {"fire on the body: all",
         CMsgEntHit::kFire,
         3,
         0,
         5.0f,
         {0.1f, 1.0f, 0.2f, 1},
         {0, 0, -1, 0},
         {0, 0, 0, 0},
         0.0f,
         0,
         1,
         1,
         0,
         0},
        {"fire bullet on the front crack",
         0,
         4,
         1,
         5.0f,
         {0.5f, 1.0f, 0.2f, 1},
         {0, 0, -1, 0},
         {0, 1, 5, 1},
         0.0f,
         1,
         1,
         0,
         0,
         1},
        {"fire bullet beside every crack",
         0,
         4,
         1,
         5.0f,
         {0.5f, 0.5f, 0.2f, 1},
         {0, 0, -1, 0},
         {0, 1, 5, 1},
         0.0f,
         2,
         0,
         0,
         0,
         0},
        {"plain bullet on the front crack: impact only",
         0,
         4,
         0,
         5.0f,
         {0.5f, 1.0f, 0.2f, 1},
         {0, 0, -1, 0},
         {0, 1, 5, 1},
         0.0f,
         2,
         0,
         0,
         1,
         0},
        {"explosion 1.5 m off: all",
         0,
         5,
         1,
         5.0f,
         {0.0f, 1.0f, 0.2f, 1},
         {0, 0, -1, 0},
         {0, 1, 1.7f, 1},
         0.0f,
         0,
         1,
         1,
         0,
         0},
        {"explosion 2.5 m off from behind: the back crack",
         0,
         5,
         1,
         5.0f,
         {0.0f, 1.5f, -0.2f, 1},
         {0, 0, 1, 0},
         {0, 1.5f, -2.7f, 1},
         0.0f,
         1,
         0,
         1,
         0,
         0},
        {"explosion of no damage: none",
         0,
         5,
         1,
         0.0f,
         {0.0f, 1.0f, 0.2f, 1},
         {0, 0, -1, 0},
         {0, 1, 1.7f, 1},
         0.0f,
         2,
         0,
         0,
         0,
         0},
        {"a burning hit from the front: the front crack",
         0,
         3,
         1,
         5.0f,
         {0.0f, 1.0f, 0.2f, 1},
         {0, 0, -1, 0},
         {0, 1, 5, 1},
         0.0f,
         1,
         1,
         0,
         0,
         0},
        {"a burning hit while thrown for 1 s: all",
         0,
         3,
         1,
         5.0f,
         {0.0f, 1.0f, 0.2f, 1},
         {0, 0, -1, 0},
         {0, 1, 5, 1},
         1.0f,
         0,
         1,
         1,
         0,
         0},
        {"a plain kick: none",
         0,
         3,
         0,
         5.0f,
         {0.0f, 1.0f, 0.2f, 1},
         {0, 0, -1, 0},
         {0, 1, 5, 1},
         0.0f,
         2,
         0,
         0,
         0,
         0},
    };
    for (const Case& c : cases) {
        // The previous case may have left cracks burning, and a burning crack is no longer found
        // by hits, so every case starts from a new set.
        set = CHumanZFissures();
        CHumanZFissures& f = Make({Fissure(0.0f, 1.0f, 1.0f), BackFissure()});
        CMsgEntHit hit(c.type, 2, c.added, c.damage);
        hit.flags = c.flags;
        hit.hitPoint = c.at;
        hit.impulse = c.push;
        // The 2.0 lies between the two explosions' distances, measured from sender to hit point:
        // 1.7 - 0.2 = 1.5 m ignites both cracks, while 2.7 - 0.2 = 2.5 m ignites just the one
        // facing the blast.
        f.ApplyHit(owner, c.sender, 2.0f, c.thrown, hit);
        EXPECT_EQ(f.IntactCount(), c.intactAfter) << c.what;
        EXPECT_EQ(f.fissures[0].state, c.front) << c.what;
        EXPECT_EQ(f.fissures[1].state, c.back) << c.what;
        EXPECT_EQ(f.bulletImpacts, c.bulletImpacts) << c.what;
        EXPECT_EQ(f.fireBulletImpacts, c.fireImpacts) << c.what;
        // A hit flagged as fire is used up by the fissures: its damage, types and orientation are
        // cleared and the intensity set to -1, so whoever handles the message next finds no damage
        // in it. Other hits keep theirs, even when they ignite a crack.
        if (c.flags & CMsgEntHit::kFire) {
            EXPECT_EQ(hit.damage.damageValue, 0.0f);
            EXPECT_EQ(hit.damage.damageType, 0);
            EXPECT_EQ(hit.damage.hitType, 0);
            EXPECT_EQ(hit.damage.additionalDamageType, 0);
            EXPECT_EQ(hit.damage.fixedOrientation.w, 0.0f);
            EXPECT_EQ(hit.damage.effectIntensity, -1.0f);
        } else {
            EXPECT_EQ(hit.damage.damageValue, c.damage) << c.what << ": the hit goes on unchanged";
        }
    }
}

TEST_F(HumanZFissuresTest, ABurningCrackIsNoLongerFoundByHitsAndAMovedOwnerMovesItsCracks) {
    CHumanZFissures& f = Make({Fissure(0.0f, 1.0f, 1.0f)});
    Mat44 moved = kMat44Identity;
    // The crack's points are stored in the owner's frame, so moving the owner by 10 puts the crack
    // at world x 10 to 11 and its old place no longer answers.
    moved.r[3] = {10.0f, 0.0f, 0.0f, 1.0f};
    EXPECT_EQ(f.FindNear(moved, {10.5f, 1.0f, 0.2f, 1.0f}, 0.0f), 0);
    EXPECT_EQ(f.FindNear(moved, {0.5f, 1.0f, 0.2f, 1.0f}, 0.0f), -1);
    // A blow finds a crack when it runs against the crack's normal. Both searches return the
    // crack's index, or -1 for none, so 0 is a find here.
    EXPECT_EQ(f.FindByBlow(moved, {0, 0, -1, 0}), 0) << "struck from the front";
    EXPECT_EQ(f.FindByBlow(moved, {0, 0, 1, 0}), -1) << "struck from behind";
    f.fissures[0].Ignite(moved, {10.5f, 1.0f, 0.2f, 1.0f});
    EXPECT_EQ(f.FindNear(moved, {10.5f, 1.0f, 0.2f, 1.0f}, 0.0f), -1);
    EXPECT_EQ(f.FindByBlow(moved, {0, 0, -1, 0}), -1);
}

// ---- The HumanZ and the human NPC

TEST(HumanZSteering, SpeedsAndDirections) {
    struct Case {
        // Speeds near zero and NaN come out as 0 and are not raised to the minimum. From there the
        // speed is held between the limits, and a maximum of 0 means no limit: 5 stays 5.
        float speed, minimum, maximum, expected;
    } speeds[] = {{0.005f, 1.0f, 3.0f, 0.0f}, {0.5f, 1.0f, 3.0f, 1.0f}, {2.0f, 1.0f, 3.0f, 2.0f},
                  {5.0f, 1.0f, 3.0f, 3.0f},   {5.0f, 0.0f, 0.0f, 5.0f}, {NAN, 1.0f, 3.0f, 0.0f}};
    for (const Case& c : speeds)
        EXPECT_FLOAT_EQ(CNPCHuman::SteeringSpeed(c.speed, c.minimum, c.maximum), c.expected) << c.speed;
    const Vec4 previous = {0, 0, 1, 0};
    const Vec4 up = CNPCHuman::SteeringDirection({0, 3, 0, 0}, previous);
    EXPECT_EQ(up.z, 1.0f) << "a direction with no horizontal part keeps the last one";
    // The height is dropped before scaling: (3, 4) has length 5, which gives 0.6 and 0.8. Had y
    // stayed in, the length would be sqrt(29) and the horizontal part shorter than 1.
    const Vec4 d = CNPCHuman::SteeringDirection({3, 2, 4, 0}, previous);
    EXPECT_FLOAT_EQ(d.x, 0.6f);
    EXPECT_FLOAT_EQ(d.y, 0.0f);
    EXPECT_FLOAT_EQ(d.z, 0.8f);
}

TEST(HumanZCadaver, HeroActionsFourAndFiveMarkTheBodyHandledAndAreNeverConsumed) {
    CHumanZ z;
    struct Case {
        int32_t action;
        // The steps share one HumanZ, so their order matters: 4 sets the mark, 5 clears it, and 7
        // and 3 show that other actions leave it as it was, once set and once cleared.
        bool handled;
    } steps[] = {{4, true}, {7, true}, {5, false}, {3, false}, {4, true}};
    for (const Case& c : steps) {
        CMsgAHPA message(c.action);
        EXPECT_EQ(z.OnMsgAHPA(nullptr, message), 0);
        EXPECT_EQ(z.cadaverHandled, c.handled) << c.action;
    }
}

TEST(HumanZClaws, TheNextClawGoesInArrayOrderAndAnEmptyHandGivesTheIdentity) {
    CHumanZ z;
    z.worldMatrix = kMat44Identity;
    z.worldMatrix.r[3] = {5, 0, 7, 1};
    z.leftClaws.resize(2);
    z.leftClawsRemaining = 2;
    const Mat44 first = z.GetLeftClawMatrix();
    // Applying the entity's matrix twice would give 10 and 14 here in place of 5 and 7.
    EXPECT_FLOAT_EQ(first.r[3].x, 5.0f) << "the bone in the world, through the entity's matrix once";
    EXPECT_FLOAT_EQ(first.r[3].z, 7.0f);
    z.ClawThrown(true);
    EXPECT_EQ(z.leftClawsRemaining, 1);
    // One claw is left and two throws follow, so the second must leave the count at 0 and not wrap
    // or go negative.
    z.ClawThrown(true);
    z.ClawThrown(true);
    EXPECT_EQ(z.leftClawsRemaining, 0) << "never below zero";
    // An identity sits at the origin, so x 0 tells it apart from the entity's own matrix at 5.
    const Mat44 none = z.GetLeftClawMatrix();
    EXPECT_FLOAT_EQ(none.r[3].x, 0.0f);
    EXPECT_FLOAT_EQ(none.r[0].x, 1.0f);
    EXPECT_EQ(z.GetRightClawMatrix().r[3].x, 0.0f) << "no right claws";
}

class Receiver : public CEntity {
  public:
    Receiver() { classDesc = &CEntity::s_ClassDesc; }
    // Counts just the first-knock-out message, but notes the sender of any message, so the test
    // can check both how often it was told and by whom.
    int32_t OnMsgCustom(CEntity* sender, CMsgEntCustom& message) override {
        if (message.IsId("AI=FirstKO")) ++notices;
        from = sender;
        return 1;
    }
    int32_t notices = 0;
    CEntity* from = nullptr;
};

TEST(HumanZKnockOut, TheFirstKnockOutIsToldOncePerLifeAndOnlyWhenItemsMaySpawn) {
    Receiver receiver;
    CHumanZ::s_FirstKnockOutReceiver = &receiver;
    CHumanZ z;
    // Refused while items may not spawn, and without using up the one notice: once the flag is on,
    // the next call still sends it.
    z.OnFirstKnockOut();
    EXPECT_EQ(receiver.notices, 0) << "items may not spawn";
    z.spawnItemsOnKo = true;
    z.OnFirstKnockOut();
    z.OnFirstKnockOut();
    EXPECT_EQ(receiver.notices, 1);
    EXPECT_EQ(receiver.from, &z);
    z.firstKoSent = false;  // a new life
    z.OnFirstKnockOut();
    EXPECT_EQ(receiver.notices, 2);
    // The receiver is a local behind a static pointer, so the pointer must be cleared before the
    // test ends. The last part also needs it null, to show a HumanZ that has nobody to tell.
    CHumanZ::s_FirstKnockOutReceiver = nullptr;
    CHumanZ lonely;
    lonely.spawnItemsOnKo = true;
    lonely.OnFirstKnockOut();
    EXPECT_TRUE(lonely.firstKoSent) << "sent or not, the first knock-out is behind it";
}

TEST(HumanZReaction, BurningFissuresChooseTheFissureBurnReaction) {
    CHumanZ z;
    const char* given = "Given";
    EXPECT_EQ(z.SelectHitReaction(given), given) << "no fissures";
    CHumanZFissures set;
    set.fissures.resize(2);
    // Resizing gives the cracks no defined start for the test; Reset marks them intact and brings
    // the count in line.
    set.Reset();
    z.fissures = &set;
    EXPECT_EQ(z.SelectHitReaction(given), given) << "all intact";
    set.fissures[0].state = CHumanZFissure::kBurning;
    // The reaction goes by the stored intact count, so writing a state directly has no effect
    // until the count is taken again. Two intact keep the given reaction, one gives FissureBurn,
    // and none gives no reaction at all.
    set.CountIntact();
    EXPECT_STREQ(z.SelectHitReaction(given), "FissureBurn");
    set.fissures[1].state = CHumanZFissure::kBurnt;
    set.CountIntact();
    EXPECT_EQ(z.SelectHitReaction(given), nullptr);
    // The set was declared after the HumanZ and is destroyed first, so the HumanZ must not keep
    // pointing to it.
    z.fissures = nullptr;
}

}  // namespace
}  // namespace humanz_test
