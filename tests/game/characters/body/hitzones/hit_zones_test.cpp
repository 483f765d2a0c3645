// A ragdoll's hit zones: the "BonesInfos" and "Desc" readers, striking data and the collision layers that
// follow it, the two hit-zone boxes, the hit impulse and the vehicle rule, and the character rule that turns
// a strike into a pending hit with a 0.5 s cool-down per victim, guarded against a second producer thread.
#include "game/characters/body/hitzones/hit_zones.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "engine/platform/xmb/xmb_node.h"
#include "game/objects/entities/entity.h"
#include "game/objects/registry/object_host.h"
#include "tests/engine/physics/physics_fixture.h"
#include "tests/support/json_tree.h"

namespace {

using zorva::test::TreeImage;

using physics_test::MakeBox;

// The "RagDoll" block holding the zones' array.
std::vector<uint8_t> ZonesImage(const std::string& zones) {
    return TreeImage(R"({"name": "RagDoll", "type": "RagDoll", "children": [
        {"name": "BonesInfos", "type": "BoneInfo", "array": true, "values": [)" +
                     zones + "]}]}");
}

oxXMBNode BonesInfos(std::vector<uint8_t>& image) {
    return oxXMBNode::InitFromBuffer(image.data(), image.size()).GetChildByName("BonesInfos");
}

std::string Zone(const char* bone, const std::string& more = "") {
    return std::string(R"({"children": [{"name": "physBone", "type": "UINT64", "value": ")") + bone + "\"}" +
           more + "]}";
}

// A ragdoll of three boxes keyed 0xA1 (root), 0xA2 and 0xA3, side by side along x.
class TestRagdoll final : public IHitZoneRagdoll {
  public:
    TestRagdoll() {
        for (uint64_t key : {0xA1u, 0xA2u, 0xA3u}) {
            const float x = static_cast<float>(key - 0xA1) * 2.0f;
            system.AddBody(MakeBox(nullptr, x, 1, 0, 0.5f), key);
        }
        EXPECT_TRUE(controller.AttachToSystem(&system, nullptr, {}));
        for (uint64_t key : {0xA1u, 0xA2u, 0xA3u})
            controller.SetBodyCollisionLayer(kRagdollDefaultLayer, key, 0);
    }
    ~TestRagdoll() override { controller.Detach(); }
    oxPhysControllerPureDyn& HitZoneBodies() override { return controller; }
    int32_t RagdollMode() const override { return mode; }
    bool ForcesRagdollCollision() const override { return force; }
    uint32_t DefaultCollisionLayer() const override { return kRagdollDefaultLayer; }
    Mat44 CharacterWorldMatrix() const override { return world; }
    uint64_t BoneIdOfBody(uint64_t key) const override { return key == 0xA3 && shareBone ? 0xA2 : key; }
    bool HasBoneMapping() const override { return mapped; }
    bool PosedBodyOffset(uint64_t key, Mat44& out) override {
        if (!posedOffset || key == 0xA3) return false;
        out = Mat44SetTranslation(*posedOffset);
        return true;
    }

    physics_test::TableSystem system;
    oxPhysControllerPureDyn controller;
    int32_t mode = 0;
    bool force = false;
    Mat44 world = kMat44Identity;
    bool shareBone = false;
    bool mapped = true;
    const Vec4* posedOffset = nullptr;  // where the pose holds bodies 0xA1 and 0xA2 from where they lie
};

class HitZonesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        for (TestRagdoll* r : {&strikerRagdoll, &victimRagdoll}) {
            CRagDollHitZones& z = r == &strikerRagdoll ? striker : victim;
            z.zones.zones.resize(3);
            z.zones.zones[0].physBone = 0xA1;
            z.zones.zones[1].physBone = 0xA2;
            z.zones.zones[2].physBone = 0xA3;
        }
        victim.zones.zones[1].defaultFactor = 0.5f;
        victim.zones.zones[1].bulletFactor = 2.0f;
    }
    // A fist on body 0xA2 of the striker: amount, kind, strength and a direction along +x.
    // Without `aimed` the fist has no direction of its own: the push follows the striking body.
    void Fist(float amount, int32_t kind, int32_t strength = 3, bool aimed = true) {
        CDamageDesc fist;
        fist.damageValue = amount;
        fist.damageType = kind;
        fist.hitType = strength;
        fist.fixedOrientation = aimed ? Quat{1, 0, 0, 0} : Quat{0, 0, 0, 0};
        striker.SetStrike(0xA2, fist);
    }
    CHitContact Touch(CEntity* who = nullptr) {
        CHitContact c;
        c.striker = {&strikerEntity, 0xA2, &strikerRagdoll.controller, 0, {0, 0, 0, 0}};
        c.victim = {who ? who : &victimEntity, 0xA2, &victimRagdoll.controller, 0, {0, 0, 0, 0}};
        c.point = {1, 1, 0, 1};
        c.normal = {-1, 0, 0, 0};
        return c;
    }

    physics_test::PhysicsLibrary library{0};
    TestRagdoll strikerRagdoll, victimRagdoll;
    CRagDollHitZones striker{strikerRagdoll}, victim{victimRagdoll};
    CEntity strikerEntity, victimEntity;
    float frameTime = 0.0f;
};

// ---- Readers --------------------------------------------------------------------------------------------

TEST(HitZoneList, ReadsEachEntryWithItsDefaults) {
    std::vector<uint8_t> image = ZonesImage(Zone("0xB1"));
    CHitZoneList list;
    list.Read(BonesInfos(image));
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list.zones[0].physBone, 0xB1u);
    EXPECT_FLOAT_EQ(list.zones[0].bulletFactor, 1.0f);
    EXPECT_FLOAT_EQ(list.zones[0].defaultFactor, 1.0f);
    EXPECT_EQ(list.zones[0].flags, 0u);
    EXPECT_FALSE(list.zones[0].IsStriking());
    EXPECT_FLOAT_EQ(list.zones[0].strike.fixedOrientation.w, -1.0f);
    EXPECT_FLOAT_EQ(list.zones[0].strike.effectIntensity, -1.0f);

    const std::string keys = R"(, {"name": "Damage_Factor_Bullet", "type": "FLOAT", "value": 3},
                        {"name": "Damage_Factor_Default", "type": "FLOAT", "value": 0.5},
                        {"name": "Flags", "type": "UINT32", "array": true, "values": [1, 7]})";
    image = ZonesImage(Zone("0xB2", keys) + "," + Zone("0xB3", keys));
    list.Read(BonesInfos(image));
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list.zones[0].physBone, 0xB2u);
    EXPECT_EQ(list.zones[1].physBone, 0xB3u);
    EXPECT_FLOAT_EQ(list.zones[1].bulletFactor, 3.0f);
    EXPECT_FLOAT_EQ(list.zones[1].defaultFactor, 0.5f);
    EXPECT_EQ(list.zones[1].flags, 1u);
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
}

TEST(RagDollDesc, ReadsTheInertiaFactorAndTheBoneChains) {
    std::vector<uint8_t> image = TreeImage(R"({"name": "Desc", "type": "RagDollDesc", "children": [
        {"name": "bonesChains", "type": "EntityLink", "array": true, "values": [
          {"children": [{"name": "Entity", "type": "UINT64", "value": "0x454E540000000009"}]}]}]})");
    CRagDollDesc desc;
    desc.Read(oxXMBNode::InitFromBuffer(image.data(), image.size()));
    EXPECT_FLOAT_EQ(desc.inertiaFactor, 1.2f);
    ASSERT_EQ(desc.boneChains.size(), 1u);
    EXPECT_EQ(desc.boneChains[0], 0x454E540000000009u);
    image = TreeImage(R"({"name": "Desc", "type": "RagDollDesc", "children": [
        {"name": "increasedInertiaFactor", "type": "FLOAT", "value": 2.5}]})");
    desc.Read(oxXMBNode::InitFromBuffer(image.data(), image.size()));
    EXPECT_FLOAT_EQ(desc.inertiaFactor, 2.5f);
    EXPECT_TRUE(desc.boneChains.empty());
    // Chains given as plain ids.
    image = TreeImage(R"({"name": "Desc", "type": "RagDollDesc", "children": [
        {"name": "bonesChains", "type": "UINT64", "array": true, "values": ["0x454E54000000000A"]}]})");
    desc.Read(oxXMBNode::InitFromBuffer(image.data(), image.size()));
    ASSERT_EQ(desc.boneChains.size(), 1u);
    EXPECT_EQ(desc.boneChains[0], 0x454E54000000000Au);
}

// ---- Layers ---------------------------------------------------------------------------------------------

TEST_F(HitZonesTest, AStrikingZoneMovesToTheStrikersLayerAndClearStrikeTakesItBack) {
    struct Case {
        int32_t mode;
        bool force;
        uint32_t resting;
    };
    for (const Case& c : {Case{0, false, 3}, Case{6, false, 12}, Case{6, true, 3}, Case{5, false, 3}}) {
        SCOPED_TRACE(c.mode * 10 + c.force);
        strikerRagdoll.mode = c.mode;
        strikerRagdoll.force = c.force;
        striker.ApplyAllZoneLayers();
        EXPECT_EQ(strikerRagdoll.controller.GetBodyCollisionLayer(0xA2), c.resting);
        Fist(20, 0);
        EXPECT_EQ(strikerRagdoll.controller.GetBodyCollisionLayer(0xA2), kRagdollStrikerLayer);
        EXPECT_EQ(strikerRagdoll.controller.GetBodyQuality(0xA2), kCollisionQualityHigh);
        EXPECT_EQ(strikerRagdoll.controller.GetBodyCollisionLayer(0xA3), c.resting);  // only that body
        striker.ClearStrike(0xA2);
        EXPECT_FALSE(striker.zones.zones[1].IsStriking());
        EXPECT_EQ(strikerRagdoll.controller.GetBodyCollisionLayer(0xA2), c.resting);
        EXPECT_EQ(strikerRagdoll.controller.GetBodyQuality(0xA2), kCollisionQualityNormal);
    }
}

TEST_F(HitZonesTest, FindZoneNeedsAKeyABodyAndAZone) {
    EXPECT_EQ(striker.FindZone(0), nullptr);
    EXPECT_EQ(striker.FindZone(0xFF), nullptr);  // no such body
    EXPECT_EQ(striker.FindZone(0xA3), &striker.zones.zones[2]);
    striker.zones.zones.pop_back();
    EXPECT_EQ(striker.FindZone(0xA3), nullptr);  // a body without a zone
}

// ---- Boxes ----------------------------------------------------------------------------------------------

TEST_F(HitZonesTest, ZonesWithFlagBitZeroAreInBoxAOnly) {
    strikerRagdoll.world = Mat44SetTranslation({10, 0, 3, 1});
    striker.zones.zones[2].flags = 1;
    Obb a, b;
    striker.ComputeHitZoneBoxes(a, b);
    // In the character's space the boxes lie at x -10.5..-5.5 (all three) and -10.5..-7.5 (the first two).
    EXPECT_NEAR(a.frame.r[3].x, -8.0f, 1e-4f);
    EXPECT_NEAR(a.halfExtents.x, 2.5f, 1e-4f);
    EXPECT_NEAR(b.frame.r[3].x, -9.0f, 1e-4f);
    EXPECT_NEAR(b.halfExtents.x, 1.5f, 1e-4f);
    EXPECT_NEAR(a.frame.r[3].y, 1.0f, 1e-4f);
    EXPECT_NEAR(a.frame.r[3].z, -3.0f, 1e-4f);
    EXPECT_NEAR(b.frame.r[3].z, -3.0f, 1e-4f);
    EXPECT_NEAR(a.halfExtents.y, 0.5f, 1e-4f);
    EXPECT_FLOAT_EQ(a.frame.r[0].x, 1.0f);  // the character's rotation
}

// A character turned 45 degrees about Z sees a body's box turned too: every corner counts.
TEST_F(HitZonesTest, TheBoxesAreTakenInTheCharactersTurnedSpace) {
    strikerRagdoll.world = Mat44RotationZ(0.7853982f);
    striker.zones.zones.resize(1);  // the body at (0, 1, 0) alone
    Obb a, b;
    striker.ComputeHitZoneBoxes(a, b);
    EXPECT_NEAR(a.halfExtents.x, 0.7071068f, 1e-4f);
    EXPECT_NEAR(a.halfExtents.y, 0.7071068f, 1e-4f);
    EXPECT_NEAR(a.halfExtents.z, 0.5f, 1e-4f);
    EXPECT_NEAR(b.halfExtents.y, 0.7071068f, 1e-4f);
}

// An animated ragdoll out of the world: its bodies lie where its activation left them, while the character
// walks on. The boxes take each body where the pose holds it (moved 80 m along x here; the third body lies
// where it stands), so that a blow meets him where he is seen, not where he was.
TEST_F(HitZonesTest, TheBoxesFollowThePoseOfBodiesNoStepMoves) {
    strikerRagdoll.world = Mat44SetTranslation({80, 0, 0, 1});
    const Vec4 walked = {80, 0, 0, 0};
    Obb a, b;
    striker.ComputeHitZoneBoxes(a, b);
    // Where they lie: x -80.5..-75.5 in his space, his boxes left 80 m behind him.
    EXPECT_NEAR(a.frame.r[3].x, -78.0f, 1e-4f);
    strikerRagdoll.posedOffset = &walked;
    striker.ComputeHitZoneBoxes(a, b);
    // On the pose the first two run from -0.5 to 2.5; the third still lies at -76.5..-75.5.
    EXPECT_NEAR(a.frame.r[3].x, (-76.5f + 2.5f) * 0.5f, 1e-4f);
    striker.zones.zones.resize(2);
    striker.ComputeHitZoneBoxes(a, b);
    EXPECT_NEAR(a.frame.r[3].x, 1.0f, 1e-4f);
    EXPECT_NEAR(a.halfExtents.x, 1.5f, 1e-4f);
    EXPECT_NEAR(a.frame.r[3].y, 1.0f, 1e-4f);
    EXPECT_NEAR(a.frame.r[3].z, 0.0f, 1e-4f);
}

// Two bodies tied to one bone: the bone's box covers both, in the frame of the ragdoll's root body; without
// the flag (or the mapping) it is the body's own box in the world.
TEST_F(HitZonesTest, TheBoxOfABoneCoversEveryBodyTiedToIt) {
    strikerRagdoll.shareBone = true;
    Vec4 min, max;
    Mat44 frame;
    striker.GetBoneBox(0xA2, 0, min, max, frame, true);
    EXPECT_NEAR(frame.r[3].y, 1.0f, 1e-4f);  // the root body at (0, 1, 0)
    EXPECT_NEAR(min.x, 1.5f, 1e-4f);
    EXPECT_NEAR(max.x, 4.5f, 1e-4f);
    EXPECT_NEAR(min.y, -0.5f, 1e-4f);
    EXPECT_NEAR(max.y, 0.5f, 1e-4f);
    striker.GetBoneBox(0, 0, min, max, frame, true);  // the root's bone alone
    EXPECT_NEAR(min.x, -0.5f, 1e-4f);
    EXPECT_NEAR(max.x, 0.5f, 1e-4f);
    for (bool mapped : {true, false}) {
        strikerRagdoll.mapped = mapped;
        striker.GetBoneBox(0xA2, 0, min, max, frame, !mapped);
        EXPECT_NEAR(min.x, 1.5f, 1e-4f);
        EXPECT_NEAR(max.x, 2.5f, 1e-4f);
        EXPECT_NEAR(min.y, 0.5f, 1e-4f);  // in the world
    }
}

// ---- Impulses -------------------------------------------------------------------------------------------

TEST(HitImpulse, TheDirectionTurnsWithTheStrikerOrFallsBackToTheBodysVelocity) {
    CDamageDesc d;
    d.hitType = 2;
    d.fixedOrientation = {1, 0, 0, 0};
    const Mat44 turned = Mat44RotationY(1.5707963f);
    const Vec4 along = ComputeHitImpulse(d, turned, {0, 5, 0, 0});
    const Vec4 expected = Vec4Scale(Vec4MulMat44({1, 0, 0, 0}, turned), 20.0f);
    EXPECT_NEAR(along.x, expected.x, 1e-4f);
    EXPECT_NEAR(along.z, expected.z, 1e-4f);
    EXPECT_NEAR(std::fabs(along.z), 20.0f, 1e-4f);
    d.fixedOrientation = {0.000001f, 0, 0, -1};
    const Vec4 fallback = ComputeHitImpulse(d, turned, {0, 5, 0, 0});
    EXPECT_FLOAT_EQ(fallback.y, 100.0f);
    EXPECT_FLOAT_EQ(fallback.x, 0.0f);
}

// A striker holding an object turns the push by its blow's kind: 0x400 along his forward axis (his matrix
// turned about its own z keeps it), 0x800 and 0x1000 the bone direction turned +45 and -45 degrees about y,
// any other kind the bone direction; the striking data's own direction is not used then.
const CEntity* g_HeldStriker = nullptr;
CHeldStrike g_Held;
bool FakeHeldStrike(const CEntity* striker, CHeldStrike& out) {
    if (striker != g_HeldStriker) return false;
    out = g_Held;
    return true;
}

TEST(HitImpulse, AStrikerHoldingAnObjectPushesAlongItsBlowsKind) {
    CEntity holder, other;
    g_HeldStriker = &holder;
    g_Held.boneDirection = {1, 0, 0, 0};
    g_Held.world = Mat44RotationY(1.5707963f);  // facing +x or -x: his forward row
    const Vec4 forward = g_Held.world.r[2];
    const float h = 0.70710678f;
    const struct {
        uint32_t kind;
        Vec4 direction;
    } rows[] = {{0x400, forward},
                {0x800, Vec4MulMat44({1, 0, 0, 0}, Mat44RotationY(0.7853982f))},
                {0x1000, Vec4MulMat44({1, 0, 0, 0}, Mat44RotationY(-0.7853982f))},
                {0x80, {1, 0, 0, 0}},
                {0, {1, 0, 0, 0}}};
    CDamageDesc d;
    d.hitType = 2;
    d.fixedOrientation = {0, 1, 0, 0};
    SetHeldStrikeQuery(&FakeHeldStrike);
    for (const auto& row : rows) {
        g_Held.kind = row.kind;
        const Vec4 push = ComputeHitImpulse(d, kMat44Identity, {0, 5, 0, 0}, &holder);
        EXPECT_NEAR(push.x, row.direction.x * 20.0f, 1e-4f) << std::hex << row.kind;
        EXPECT_NEAR(push.y, row.direction.y * 20.0f, 1e-4f) << std::hex << row.kind;
        EXPECT_NEAR(push.z, row.direction.z * 20.0f, 1e-4f) << std::hex << row.kind;
    }
    // The turned kinds leave the horizontal plane and lie 45 degrees off the bone direction.
    g_Held.kind = 0x800;
    const Vec4 turned = ComputeHitImpulse(d, kMat44Identity, {0, 5, 0, 0}, &holder);
    EXPECT_NEAR(std::fabs(turned.x), 20.0f * h, 1e-4f);
    EXPECT_NEAR(std::fabs(turned.z), 20.0f * h, 1e-4f);
    EXPECT_NEAR(Vec4MulMat44({1, 0, 0, 0}, Mat44RotationY(-0.7853982f)).z, -turned.z / 20.0f, 1e-4f)
        << "+45 and -45 turn to opposite sides";
    // A striker holding nothing keeps the striking data's direction.
    const Vec4 own = ComputeHitImpulse(d, kMat44Identity, {0, 5, 0, 0}, &other);
    EXPECT_NEAR(own.y, 20.0f, 1e-4f);
    EXPECT_NEAR(own.x, 0.0f, 1e-4f);
    SetHeldStrikeQuery(nullptr);
    g_HeldStriker = nullptr;
}

TEST(VehicleRule, TheLiftGrowsWithTheSpeedUpToFourAndSparesHumanz03) {
    const float speeds[][2] = {{0, 0}, {-1, 0}, {2, 0.075f}, {4, 0.15f}, {9, 0.15f}};
    for (const auto& s : speeds) {
        const Vec4 lift = VehicleTouchImpulse(s[0]);
        EXPECT_FLOAT_EQ(lift.y, s[1]) << s[0];
        EXPECT_FLOAT_EQ(lift.x, 0.0f);
        EXPECT_FLOAT_EQ(lift.z, 0.0f);
    }
    EXPECT_EQ(ClassifyVehicleTouch("Humanz03", 1, true), EVehicleTouch::kHandled);
    EXPECT_EQ(ClassifyVehicleTouch("Humanz01", 0, false), EVehicleTouch::kLifted);
    EXPECT_EQ(ClassifyVehicleTouch("Humanz01", 2, false), EVehicleTouch::kRefused);
    EXPECT_EQ(ClassifyVehicleTouch("Ratz", 0, true), EVehicleTouch::kRefused);
}

// ---- The character rule ---------------------------------------------------------------------------------

TEST_F(HitZonesTest, TheStrikesDamageTakesTheVictimZonesFactorOfItsKind) {
    struct Case {
        int32_t kind;
        float damage;
    };
    for (const Case& c : {Case{0, 10.0f}, Case{4, 40.0f}, Case{1, 10.0f}}) {
        SCOPED_TRACE(c.kind);
        striker.ClearAllStrikes();
        striker.DispatchHits();
        Fist(20, c.kind);
        EXPECT_TRUE(striker.StrikeCharacter(victim, Touch()));
        const std::vector<CHitSlot> hits = striker.PendingHits();
        ASSERT_EQ(hits.size(), 1u);
        EXPECT_FLOAT_EQ(hits[0].hit.damageValue, c.damage);
        EXPECT_EQ(hits[0].hit.damageType, c.kind);
        EXPECT_EQ(hits[0].striker, &strikerEntity);
        EXPECT_EQ(hits[0].struck, &victimEntity);
        EXPECT_EQ(hits[0].struckPart, 0xA2u);
        EXPECT_FLOAT_EQ(hits[0].impulse.x, 30.0f);  // direction x strength 3 x 10
        EXPECT_FLOAT_EQ(hits[0].impulse.w, 30.0f);
        EXPECT_FLOAT_EQ(hits[0].contactPoint.x, 1.0f);
        EXPECT_EQ(hits[0].contact.hitZone, &striker.zones.zones[1]);
    }
}

// Out of the world no contact reports a touch: the striking zone meets the victim's zones where the poses
// hold them. Where they lie the fist (0xA2, x 1.5..2.5) touches the victim's 0xA2 (factor 0.5); on the pose
// that one stands elsewhere and another zone (or none) is met.
TEST_F(HitZonesTest, ABlowMeetsTheVictimsZonesWhereThePosesHoldThem) {
    struct Case {
        Vec4 victimPosed;  // where the pose holds the victim's 0xA1 and 0xA2 from where they lie
        bool hit;
        uint64_t part;
        float damage;
        float pointX;
    };
    for (const Case& c :
         {Case{{10, 0, 0, 0}, false, 0, 0, 0}, Case{{2, 0, 0, 0}, true, 0xA1, 20.0f, 2.0f},
          Case{{0, 0, 0, 0}, true, 0xA2, 10.0f, 2.0f}, Case{{2.5f, 0, 0, 0}, true, 0xA1, 20.0f, 2.25f}}) {
        SCOPED_TRACE(c.victimPosed.x);
        striker.ClearAllStrikes();
        striker.DispatchHits();
        victimRagdoll.posedOffset = &c.victimPosed;
        EXPECT_FALSE(striker.StrikeByPose(victim, &strikerEntity, &victimEntity)) << "no zone strikes yet";
        Fist(20, 0, 3, false);
        EXPECT_EQ(striker.StrikeByPose(victim, &strikerEntity, &victimEntity), c.hit);
        const std::vector<CHitSlot> hits = striker.PendingHits();
        ASSERT_EQ(hits.size(), c.hit ? 1u : 0u);
        if (!c.hit) continue;
        EXPECT_EQ(hits[0].struckPart, c.part);
        EXPECT_EQ(hits[0].strikerPart, 0xA2u);
        EXPECT_FLOAT_EQ(hits[0].hit.damageValue, c.damage);
        EXPECT_EQ(hits[0].struck, &victimEntity);
        EXPECT_NEAR(hits[0].contactPoint.x, c.pointX, 1e-4f);
        EXPECT_NEAR(hits[0].contactPoint.y, 1.0f, 1e-4f);
        // Unaimed, the push goes from the fist's box toward the zone met (none when their centres meet),
        // strength 3 x 10.
        const float push = c.pointX > 2.0f ? 30.0f : 0.0f;
        EXPECT_NEAR(hits[0].impulse.x, push, 1e-4f);
        EXPECT_NEAR(hits[0].impulse.y, 0.0f, 1e-4f);
        EXPECT_NEAR(hits[0].impulse.z, 0.0f, 1e-4f);
        // Cooling down, the next frame meets nothing.
        EXPECT_FALSE(striker.StrikeByPose(victim, &strikerEntity, &victimEntity));
        EXPECT_EQ(striker.PendingHits().size(), 1u);
    }
    // A body that makes no hit is never met.
    striker.ClearAllStrikes();
    striker.DispatchHits();
    const Vec4 onFist = {0, 0, 0, 0};
    victimRagdoll.posedOffset = &onFist;
    victimRagdoll.controller.BodyOf(0xA2)->SetFilterInfo(kPhysFilterNoHit);
    Fist(20, 0);
    EXPECT_FALSE(striker.StrikeByPose(victim, &strikerEntity, &victimEntity));
    EXPECT_TRUE(striker.PendingHits().empty());
    victimRagdoll.posedOffset = nullptr;
}

TEST_F(HitZonesTest, ASecondTouchWithinHalfASecondMakesNoHitAfterItOneMore) {
    BindObjectHost(&frameTime, nullptr, nullptr);
    Fist(20, 0);
    EXPECT_TRUE(striker.StrikeCharacter(victim, Touch()));
    // Cooling down: no new hit, reported as a hit while the striking body is on the strikers' layer.
    EXPECT_TRUE(striker.StrikeCharacter(victim, Touch()));
    EXPECT_EQ(striker.PendingHits().size(), 1u);
    frameTime = 0.3f;
    striker.UpdateHits();
    EXPECT_TRUE(striker.IsCoolingDown(&victimEntity));
    EXPECT_TRUE(striker.StrikeCharacter(victim, Touch()));
    EXPECT_EQ(striker.PendingHits().size(), 1u);
    striker.UpdateHits();  // 0.6 s in all
    EXPECT_FALSE(striker.IsCoolingDown(&victimEntity));
    EXPECT_TRUE(striker.StrikeCharacter(victim, Touch()));
    EXPECT_EQ(striker.PendingHits().size(), 2u);
    BindObjectHost(nullptr, nullptr, nullptr);
}

TEST_F(HitZonesTest, NoHitWithoutAmountZonesOrWithANoHitBody) {
    // Amount 0: no damage, and no cool-down that would keep the next real strike out.
    EXPECT_FALSE(striker.StrikeCharacter(victim, Touch()));
    EXPECT_FALSE(striker.IsCoolingDown(&victimEntity));
    CEntity other;
    Fist(20, 0);
    CHitContact marked = Touch(&other);
    marked.victim.filterWord = kPhysFilterNoHit;
    EXPECT_FALSE(striker.StrikeCharacter(victim, marked));
    CHitContact missing = Touch(&other);
    missing.victim.key = 0xFF;
    EXPECT_FALSE(striker.StrikeCharacter(victim, missing));
    EXPECT_TRUE(striker.PendingHits().empty());
}

TEST_F(HitZonesTest, TheNinthPendingHitIsDropped) {
    Fist(20, 0);
    std::vector<CEntity> victims(9);
    for (CEntity& v : victims)
        EXPECT_TRUE(striker.StrikeCharacter(victim, Touch(&v)));
    const std::vector<CHitSlot> hits = striker.PendingHits();
    ASSERT_EQ(hits.size(), 8u);
    for (const CHitSlot& h : hits)
        EXPECT_NE(h.struck, &victims[8]);
    EXPECT_TRUE(striker.IsCoolingDown(&victims[8]));  // offered, then dropped
}

// With 64 victims cooling down the table is full: a 65th victim gets no hit.
TEST_F(HitZonesTest, AFullCooldownTableRefusesTheNextVictim) {
    Fist(20, 0);
    std::vector<CEntity> victims(CHitCooldownTable::kCapacity + 1);
    for (uint32_t i = 0; i < CHitCooldownTable::kCapacity; ++i)
        EXPECT_TRUE(striker.StrikeCharacter(victim, Touch(&victims[i])));
    EXPECT_FALSE(striker.StrikeCharacter(victim, Touch(&victims.back())));
    EXPECT_FALSE(striker.IsCoolingDown(&victims.back()));
}

// Two producers (two physics threads touching the same striker) and the character's update read and write
// the pending hits and the cool-downs at once: every victim is hit once and no slot is lost or doubled.
TEST_F(HitZonesTest, ASecondProducerThreadSharesTheTablesSafely) {
    Fist(20, 0);
    constexpr int kVictims = 64;
    std::vector<CEntity> victims(kVictims);
    std::atomic<int> made{0};
    auto produce = [&](int first) {
        for (int round = 0; round < 2; ++round)
            for (int i = first; i < kVictims; i += 2)
                if (striker.StrikeCharacter(victim, Touch(&victims[static_cast<size_t>(i)])))
                    made.fetch_add(1);
    };
    std::atomic<bool> stop{false};
    int taken = 0;
    std::thread reader([&] {
        while (!stop.load()) {
            taken += static_cast<int>(striker.PendingHits().size());
            striker.UpdateHits();
        }
    });
    std::thread a(produce, 0), b(produce, 1);
    a.join();
    b.join();
    stop.store(true);
    reader.join();
    (void)taken;
    EXPECT_EQ(made.load(), 2 * kVictims);  // the second round reports the cooling hits
    int cooling = 0;
    for (const CEntity& v : victims)
        cooling += striker.IsCoolingDown(&v) ? 1 : 0;
    EXPECT_EQ(cooling, kVictims);
    EXPECT_EQ(striker.PendingHits().size(), CHitDispatcher::kSlots);
}

}  // namespace
