// A character's smaller parts: its reference positions, its blood trails, the block its pass 2 runs, the
// legs' ground probe, the AI record's body points, its body in and out of the physics world, and the
// "FlyEyes" cheat on a pose.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/platform/math/mathlib.h"
#include "engine/platform/xmb/xmb_node.h"
#include "game/ai/proxies/ai_proxy.h"
#include "game/characters/body/ik/limb_rig.h"
#include "game/characters/body/ragdoll/character_ragdoll.h"
#include "game/characters/character/character.h"
#include "game/characters/character/escort/escort.h"
#include "game/core/config/game_config.h"
#include "game/objects/hashes.h"
#include "game/objects/registry/object_banks.h"
#include "game/objects/registry/object_host.h"
#include "tests/engine/anim/anm_builders.h"
#include "tools/content/data/xmb_tree.h"
#include "tools/content/json.h"

namespace character_parts_test {
namespace {

// Zeroed heap blocks for the bank's arena (none while full), freed at the end.
class PartsBanks : public CObjectBanks {
  public:
    // Registers itself as the global object banks, so whatever a load asks of them comes here. The
    // fixture holds it as a member: it is in place before a test's body starts and goes after the
    // characters local to that body. The destructor takes the registration back before it frees
    // the blocks, so the global never points at a bank whose memory is gone.
    PartsBanks() { SetObjectBanks(this); }
    ~PartsBanks() override {
        SetObjectBanks(nullptr);
        for (void* b : blocks)
            std::free(b);
    }
    void* FindKindObject(const CResourceBank*, uint32_t, uint64_t) override { return nullptr; }
    // The flag is looked at on each call, so a test can load one character normally, set "full",
    // and load the next from a bank with no room. Blocks are zeroed by calloc, which is what lets
    // a test expect zero words in a fresh block. The requested bank is ignored.
    void* ArenaAlloc(CResourceBank*, size_t bytes) override {
        if (full) return nullptr;
        blocks.push_back(std::calloc(1, bytes));
        return blocks.back();
    }
    std::vector<void*> blocks;
    bool full = false;
};

// Wraps the children, a comma-separated list of JSON objects, in a "Character" item and turns the
// text into a binary image: text to JSON value, value to tree, tree to bytes. The checks are
// EXPECT because ASSERT needs a void function; a failed step is therefore reported and the next
// one still runs.
std::vector<uint8_t> Image(const std::string& children) {
    JsonValue value;
    XmbTree tree;
    std::vector<uint8_t> image;
    std::string error;
    EXPECT_TRUE(ParseJson(R"({"name": "Character", "type": "CharacterItem", "children": [)" + children + "]}",
                          &value, &error))
        << error;
    EXPECT_TRUE(XmbTreeFromJson(value, &tree, &error)) << error;
    EXPECT_TRUE(WriteXmbImage(tree, false, &image, &error)) << error;
    return image;
}

// Builds one position whose "if" part holds Type 1 and whose "then" part holds the absolute
// coordinates, the fourth value being w = 1. std::to_string writes six decimals, so 1.7f becomes
// "1.700000", well inside the 1e-5 tolerance the test compares with.
std::string AbsolutePosition(const char* key, float x, float y, float z) {
    return std::string(R"({"name": ")") + key + R"(", "type": "PositionRef", "children": [
        {"name": "Position", "type": "PositionChoice", "children": [
            {"name": "if", "type": "PositionKind", "children": [{"name": "Type", "type": "SINT32", "value": 1}]},
            {"name": "then", "type": "PositionAbsolute", "children": [{"name": "FromRM", "type": "RotPos",
                "children": [{"name": "Pos", "type": "FLOAT", "array": true, "values": [)" +
           std::to_string(x) + ", " + std::to_string(y) + ", " + std::to_string(z) + ", 1.0]}]}]}]}]}";
}

class CharacterParts : public ::testing::Test {
  protected:
    // The host gets the addresses of fixture members, not their values, so a test may change them
    // between calls. TearDown has to unbind them, since the members die with the fixture.
    void SetUp() override { BindObjectHost(&frameTime_, &paused_, nullptr); }
    void TearDown() override {
        // Reset here and not at the end of the ragdoll test, because gtest runs TearDown even when
        // an ASSERT leaves the test early. Otherwise the global would stay set for the tests that
        // follow.
        g_GameConfig.Physics.EnableDebugAutoTuneRagdolls = false;
        BindObjectHost(nullptr, nullptr, nullptr);
    }
    void Load(CCharacter& character, const std::string& children) {
        // The image is kept in a member so that its bytes outlive this call. The next Load
        // replaces them, which ends the life of any pointer into the earlier image.
        image_ = Image(children);
        character.Load(nullptr, oxXMBNode::InitFromBuffer(image_.data(), image_.size()));
    }
    float frameTime_ = 0.1f;
    bool paused_ = false;
    PartsBanks banks_;
    std::vector<uint8_t> image_;
};

TEST_F(CharacterParts, TheReferencePointsAreTheirPositionsTranslations) {
    CCharacter character;
    Load(character, AbsolutePosition("HeadPosition", 0.0f, 1.7f, 0.1f) + "," +
                        AbsolutePosition("ShouldersPosition", 0.0f, 1.4f, 0.0f));
    character.Init();
    struct Case {
        int32_t which;
        Vec4 expected;
    };
    // No position in the table has these coordinates, so a 9 that survives the call proves the
    // output was not written. Without it, an index out of range could not be told from one that
    // gives the origin.
    const Vec4 untouched = {9, 9, 9, 9};
    const Case cases[] = {
        {0, {0.0f, 1.7f, 0.1f, 1.0f}}, {1, {0, 0, 0, 1}},  // no "BodyPosition": the identity's origin
        {2, {0.0f, 1.4f, 0.0f, 1.0f}}, {3, untouched},    {-1, untouched},
    };
    for (const Case& c : cases) {
        Vec4 out = untouched;
        character.GetReferencePoint(c.which, out);
        EXPECT_NEAR(out.x, c.expected.x, 1e-5f) << c.which;
        EXPECT_NEAR(out.y, c.expected.y, 1e-5f) << c.which;
        EXPECT_NEAR(out.z, c.expected.z, 1e-5f) << c.which;
        EXPECT_NEAR(out.w, c.expected.w, 1e-5f) << c.which;
    }
    character.Term();
    character.ClearRuntime();
    // The output starts at 9 again, so the expected 0 shows that a released position still writes
    // a result: y goes from 9 to 0, neither left alone nor still at the loaded 1.7.
    Vec4 out = untouched;
    character.GetReferencePoint(0, out);
    EXPECT_FLOAT_EQ(out.y, 0.0f);  // released: the identity again
}

TEST_F(CharacterParts, ABloodTrailReadsItsRibbonFromAnArrayOrAPlainNodeAndHasNoneWithout) {
    struct Case {
        const char* ribbon;  // the trail's "BloodRibbonDesc" child, or none
        uint8_t hasRibbon;
        float lifeTime;
    } cases[] = {
        {R"({"name": "BloodRibbonDesc", "type": "RibbonDesc", "array": true, "values": [
             {"children": [{"name": "LifeTime", "type": "FLOAT", "value": 0.3}]}]},)",
         1, 0.3f},
        {R"({"name": "BloodRibbonDesc", "type": "RibbonDesc", "children": [
             {"name": "LifeTime", "type": "FLOAT", "value": 0.4}]},)",
         1, 0.4f},
        {R"({"name": "BloodRibbonDesc", "type": "RibbonDesc", "array": true, "values": []},)", 0, 1.0f},
        {"", 0, 1.0f},
    };
    // Each ribbon text ends with its own comma, so it can stand before "DecalType" and the empty
    // text still leaves valid JSON. The life times 0.3 and 0.4 differ from the default 1.0, so a
    // ribbon that was skipped shows up in the value as well as in the flag.
    for (const Case& c : cases) {
        CCharacter character;
        Load(character,
             std::string(R"({"name": "BloodTrails", "type": "BloodTrail", "array": true, "values": [
            {"children": [)") +
                 c.ribbon + R"({"name": "DecalType", "type": "SINT32", "value": 1}]}]})");
        // An ASSERT, because the next line takes the first entry, which does not exist when the
        // count is 0.
        ASSERT_EQ(character.m_BloodTrails.count, 1) << c.ribbon;
        const CBloodTrail& t = character.m_BloodTrails.entries[0];
        EXPECT_EQ(t.hasRibbon, c.hasRibbon) << c.ribbon;
        EXPECT_FLOAT_EQ(t.ribbon.lifeTime, c.lifeTime) << c.ribbon;
        EXPECT_EQ(t.decalType, 1);
        character.ClearRuntime();
    }
}

TEST_F(CharacterParts, BloodTrailsKeepTheirDecalTypesAndAnythingButAnArrayGivesNone) {
    CCharacter character;
    Load(character, R"({"name": "BloodTrails", "type": "BloodTrail", "array": true, "values": [
        {"children": [{"name": "DecalType", "type": "SINT32", "value": 3}]},
        {"children": [{"name": "DecalType", "type": "SINT32", "value": 5}]}]})");
    ASSERT_EQ(character.m_BloodTrails.count, 2);
    EXPECT_EQ(character.m_BloodTrails.capacity, 2);
    EXPECT_EQ(character.m_BloodTrails.entries[0].decalType, 3);
    EXPECT_EQ(character.m_BloodTrails.entries[1].decalType, 5);
    // A made-up address that is just stored and compared; nothing here may follow it. The check
    // looks at the second entry, so an Init that handed the bank to the first one alone would
    // fail.
    CResourceBank* bank = reinterpret_cast<CResourceBank*>(0x10);
    character.m_BloodTrails.Init(bank);
    EXPECT_EQ(character.m_BloodTrails.entries[1].bank, bank);
    // Reading into a separate set leaves the character's own count at 2, so the checks after
    // ClearRuntime below still have something to see emptied.
    CBloodTrailSet again = character.m_BloodTrails;
    again.Read(nullptr, oxXMBNode());  // read again from nothing: the old entries go
    EXPECT_EQ(again.count, 0);
    EXPECT_EQ(again.entries, nullptr);
    character.ClearRuntime();
    EXPECT_EQ(character.m_BloodTrails.count, 0);
    EXPECT_EQ(character.m_BloodTrails.entries, nullptr);
    CCharacter plain;
    Load(plain,
         R"({"name": "BloodTrails", "type": "BloodTrail", "array": true, "values": [{"children": []}]})");
    ASSERT_EQ(plain.m_BloodTrails.count, 1);
    EXPECT_EQ(plain.m_BloodTrails.entries[0].decalType, 0);  // no "DecalType": 0

    // Two ways to have no trails: the right key holding a plain number, and no such key at all.
    // Both must leave a zero count with a null array, so that a loop over the count never touches
    // the pointer.
    for (const char* node : {R"({"name": "BloodTrails", "type": "SINT32", "value": 4})",
                             R"({"name": "ChrCategory", "type": "SINT32", "value": 2})"}) {
        CCharacter other;
        Load(other, node);
        EXPECT_EQ(other.m_BloodTrails.count, 0) << node;
        EXPECT_EQ(other.m_BloodTrails.entries, nullptr) << node;
    }
    // From here the arena returns null. The count must follow the failed allocation down to 0
    // although the data lists one trail, as a count of 1 over a null array would send a reader
    // through the null pointer.
    banks_.full = true;
    CCharacter starved;
    Load(starved,
         R"({"name": "BloodTrails", "type": "BloodTrail", "array": true, "values": [{"children": []}]})");
    EXPECT_EQ(starved.m_BloodTrails.count, 0);
    EXPECT_EQ(starved.m_AuxBlock, nullptr);
}

// The escort roles come from "CompLeader" and "CompFollowed": read at Load, tied to the character at Init,
// the formation kept by his Manage (its frame re-anchors on him once he is more than "EscortCenterMinDiff"
// from its origin), the leaders' list emptied by ResetBody, both gone at ClearRuntime; a character without
// the keys, or whose bank has no room, has neither.
TEST_F(CharacterParts, TheEscortRolesAreReadTiedToTheCharacterAndKeptByHisManage) {
    const std::string keys =
        R"({"name": "CompLeader", "type": "EscortLeader", "array": true, "values": [{"children": [
               {"name": "EscortDistance", "type": "FLOAT", "value": 4.0},
               {"name": "EscortCenterMinDiff", "type": "FLOAT", "value": 2.0}]}]},
           {"name": "CompFollowed", "type": "EscortFollowed", "array": true, "values": [{"children": [
               {"name": "MaxFollowers", "type": "SINT32", "value": 3}]}]})";
    CCharacter character;
    Load(character, keys);
    ASSERT_NE(character.m_EscortLeader, nullptr);
    ASSERT_NE(character.m_EscortFollowed, nullptr);
    EXPECT_FLOAT_EQ(character.m_EscortLeader->m_EscortDistance, 4.0f);
    EXPECT_FLOAT_EQ(character.m_EscortLeader->m_EscortCenterMinDiff, 2.0f);
    EXPECT_EQ(character.m_EscortFollowed->m_MaxFollowers, 3);
    // Added between Load and Init to show that the order matters: Init starts the list afresh, so
    // a leader entered before it is lost and has to be added again afterwards.
    CCharacter early;
    ASSERT_TRUE(character.m_EscortFollowed->AddLeader(&early));
    character.Init();
    EXPECT_EQ(character.m_EscortFollowed->m_LeaderCount, 0) << "Init empties the leaders' list";
    EXPECT_EQ(character.m_EscortLeader->m_Owner, &character);
    EXPECT_EQ(character.m_EscortLeader->m_Mode, 2);
    EXPECT_EQ(character.m_EscortFollowed->m_Owner, &character);
    character.worldMatrix.r[3] = {5, 0, 0, 1};
    // Origin (0, 0, 0) at Init, 5 m off: the first Manage anchors on him.
    character.Manage();
    EXPECT_FLOAT_EQ(character.m_EscortLeader->m_Frame.r[3].x, 5.0f);
    character.worldMatrix.r[3] = {6.5f, 0, 0, 1};  // 1.5 m: the standing formation stays
    character.Manage();
    EXPECT_FLOAT_EQ(character.m_EscortLeader->m_Frame.r[3].x, 5.0f);
    // The distance is measured from the formation's origin, not from where he stood last. He moved
    // 1.0 since the previous pass, but 7.5 is 2.5 away from the origin at 5, which is over the
    // limit of 2, so the frame follows.
    character.worldMatrix.r[3] = {7.5f, 0, 0, 1};  // 2.5 m: it jumps to him
    character.Manage();
    EXPECT_FLOAT_EQ(character.m_EscortLeader->m_Frame.r[3].x, 7.5f);
    // A follower gets his post in the same pass.
    CCharacter follower;
    // Joining and getting a post are two steps. Until the next Manage the follower is on the list
    // with post -1; the pass then hands out post 0, although the character has not moved and the
    // frame stays put.
    ASSERT_TRUE(character.m_EscortLeader->AddFollower(&follower));
    EXPECT_EQ(character.m_EscortLeader->PostOf(&follower), -1);
    character.Manage();
    EXPECT_EQ(character.m_EscortLeader->PostOf(&follower), 0);
    CCharacter leader;
    ASSERT_TRUE(character.m_EscortFollowed->AddLeader(&leader));
    character.ResetBody();
    EXPECT_EQ(character.m_EscortFollowed->m_LeaderCount, 0);
    // The teardown has an order. Term unties the owner but leaves the role objects in place, so
    // their fields can still be read here; ClearRuntime then drops the pointers, after which
    // neither role may be used.
    character.Term();
    EXPECT_EQ(character.m_EscortFollowed->m_Owner, nullptr);
    character.ClearRuntime();
    EXPECT_EQ(character.m_EscortLeader, nullptr);
    EXPECT_EQ(character.m_EscortFollowed, nullptr);

    CCharacter plain;
    Load(plain, R"({"name": "ChrCategory", "type": "SINT32", "value": 2})");
    EXPECT_EQ(plain.m_EscortLeader, nullptr);
    EXPECT_EQ(plain.m_EscortFollowed, nullptr);
    plain.ClearRuntime();
    banks_.full = true;
    CCharacter starved;
    Load(starved, keys);
    EXPECT_EQ(starved.m_EscortLeader, nullptr);
    EXPECT_EQ(starved.m_EscortFollowed, nullptr);
}

// The category values the AI reads, and the progressive mesh's error the actor keeps for the character.
TEST_F(CharacterParts, CategoryValuesAndTheMeshErrorHaveTheirDefaults) {
    struct Case {
        std::string keys;
        int32_t category;
        float dangerosity, ticketCost, meshError;
    };
    // The first case has a child, but none of the four keys, so it shows the defaults. In the
    // second each value differs from its default and from the other three, so a key read into the
    // wrong field is caught.
    const Case cases[] = {
        {R"({"name": "Unrelated", "type": "SINT32", "value": 7})", 1, 100.0f, 0.0f, 3.0f},
        {R"({"name": "ChrCategory", "type": "SINT32", "value": 4},
            {"name": "Dangerosity", "type": "FLOAT", "value": 35.5},
            {"name": "FightTicketCost", "type": "FLOAT", "value": 2.5},
            {"name": "ProgressiveMeshMaxError", "type": "FLOAT", "value": 1.5})",
         4, 35.5f, 2.5f, 1.5f},
    };
    for (const Case& c : cases) {
        CCharacter character;
        Load(character, c.keys);
        EXPECT_EQ(character.m_Category, c.category) << c.keys;
        EXPECT_FLOAT_EQ(character.m_Dangerosity, c.dangerosity) << c.keys;
        EXPECT_FLOAT_EQ(character.m_FightTicketCost, c.ticketCost) << c.keys;
        EXPECT_FLOAT_EQ(character.progressiveMesh.maxError, c.meshError) << c.keys;
        EXPECT_EQ(character.progressiveMesh.curveId, 0u) << c.keys;
        character.ClearRuntime();
    }
}

// A block that counts its runs.
class CountingBlock : public CCharacterAuxBlock {
  public:
    void Run() override { ++runs; }
    int32_t runs = 0;
};
class CountingCharacter : public CCharacter {
  public:
    // Replaces the block from the arena by a member, so the test can count its runs. Load reaches
    // this override, which is why the tests below need no further setup.
    void CreateAuxBlock() override { m_AuxBlock = &block; }
    CountingBlock block;
};

TEST_F(CharacterParts, PassTwoRunsTheAuxiliaryBlockOnceAFrameButNotWhilePaused) {
    CCharacter plain;
    Load(plain, R"({"name": "ChrCategory", "type": "SINT32", "value": 2})");
    ASSERT_NE(plain.m_AuxBlock, nullptr);  // made at Load, eight zero words
    for (uint32_t word : plain.m_AuxBlock->words)
        EXPECT_EQ(word, 0u);
    plain.ClearRuntime();
    EXPECT_EQ(plain.m_AuxBlock, nullptr);

    CountingCharacter character;
    Load(character, R"({"name": "ChrCategory", "type": "SINT32", "value": 2})");
    character.MidUpdate();
    character.MidUpdate();
    EXPECT_EQ(character.block.runs, 2);
    character.MidUpdatePaused();
    EXPECT_EQ(character.block.runs, 2);
    // The block is a member of the derived class and is destroyed before the base class's
    // destructor runs. Clearing the pointer first keeps the base from being left with the address
    // of a dead block.
    character.m_AuxBlock = nullptr;
}

// A probe whose ground is a plane at the height, with its normal.
class PlaneProbe : public CLimbGroundProbe {
  public:
    bool CastGround(const Vec4& start, const Vec4& direction, float length, Vec4& point,
                    Vec4& normal) const override {
        // Recorded before any early return, so a ray that misses is counted too and an empty list
        // means that no ray was cast. The lists are mutable because the cast is a const method.
        starts.push_back(start);
        lengths.push_back(length);
        // A ray that is level or climbs never meets the plane from above. The test also keeps the
        // division below away from zero.
        if (!ground || !(direction.y < 0.0f)) return false;
        // Solves start.y + direction.y * t = height. With a start at 0.1, a direction of -1 and
        // the ground at 0, t is (0 - 0.1) / -1 = 0.1, within a length of 0.15. A negative t means
        // the plane lies above the start. For a unit direction t is the distance itself.
        const float t = (height - start.y) / direction.y;
        if (t < 0.0f || t > length) return false;
        point = {start.x + direction.x * t, height, start.z + direction.z * t, 1.0f};
        normal = groundNormal;
        return true;
    }
    bool ground = true;
    float height = 0.0f;
    Vec4 groundNormal = {0, 1, 0, 0};
    mutable std::vector<Vec4> starts;
    mutable std::vector<float> lengths;
};

// A foot frame whose third axis points down (the way the probe casts), its up axis forward.
Mat44 DownFoot(float x, float y, float z) {
    // The rows are the axes and the fourth row is the position. The three axes still form a proper
    // rotation: x cross z gives -y, the third row.
    Mat44 m = kMat44Identity;
    m.r[0] = {1, 0, 0, 0};
    m.r[1] = {0, 0, 1, 0};
    m.r[2] = {0, -1, 0, 0};
    m.r[3] = {x, y, z, 1};
    return m;
}

TEST(CharacterGroundProbe, TheFootIsSetOnTheGroundItsRayFinds) {
    struct Case {
        float footHeight;
        float groundHeight;
        bool ground;
        bool planted;
    };
    // The ray starts 0.1 above the foot (along its up axis, here forward) and runs 0.15.
    const Case cases[] = {
        {0.1f, 0.0f, true, true},    // the ground 0.1 below the foot
        {0.14f, 0.0f, true, true},   // at the ray's end (0.14 below its start... within 0.15)
        {0.2f, 0.0f, true, false},   // the ground beyond the ray: the foot stays
        {0.1f, 0.0f, false, false},  // no ground at all
    };
    for (const Case& c : cases) {
        PlaneProbe probe;
        probe.ground = c.ground;
        probe.height = c.groundHeight;
        const Mat44 foot = DownFoot(1.0f, c.footHeight, 2.0f);
        Mat44 out;
        probe.CastFoot(CIKLimb(), foot, out);
        // One foot costs one ray. The ASSERT also guards the indexing of both lists below.
        ASSERT_EQ(probe.lengths.size(), 1u);
        EXPECT_FLOAT_EQ(probe.lengths[0], 0.15f);
        EXPECT_NEAR(probe.starts[0].z, 2.1f, 1e-5f);  // raised along the foot's up axis
        if (c.planted) {
            // The foot is not put on the hit point itself but 0.05 off it along the ground's
            // normal. On level ground at 0, a foot at 0.1 thus comes down to 0.05.
            EXPECT_NEAR(out.r[3].y, c.groundHeight + 0.05f, 1e-5f) << c.footHeight;
            EXPECT_NEAR(out.r[1].y, 1.0f, 1e-5f) << c.footHeight;  // the ground's normal is its up axis
            EXPECT_NEAR(out.r[3].x, 1.0f, 1e-5f);
        } else {
            // Mat44NearlyEqual gives 0 for matrices that match, so 0 is the "unchanged" answer
            // here and in the checks further down.
            EXPECT_EQ(Mat44NearlyEqual(out, foot), 0) << c.footHeight;
        }
    }
    // A slope: lifted along its normal, which the foot's up axis takes; the ray raised along a foot's up
    // axis that leans to both sides.
    PlaneProbe slope;
    // A unit normal: 0.2304 + 0.36 + 0.4096 = 1. The plane itself stays level at height 0 and just
    // reports this normal, so the hit point has y = 0 and the lift alone gives the foot's y, 0.05
    // * 0.6 = 0.03.
    slope.groundNormal = {0.48f, 0.6f, 0.64f, 0};
    Mat44 leaning = DownFoot(0.0f, 0.1f, 0.0f);
    const float s = std::sqrt(0.5f);
    leaning.r[1] = {s, 0, s, 0};
    Mat44 out;
    slope.CastFoot(CIKLimb(), leaning, out);
    ASSERT_EQ(slope.starts.size(), 1u);
    EXPECT_NEAR(slope.starts[0].x, 0.1f * s, 1e-5f);
    EXPECT_NEAR(slope.starts[0].y, 0.1f, 1e-5f);
    EXPECT_NEAR(slope.starts[0].z, 0.1f * s, 1e-5f);
    const Vec4 hit = {0.1f * s, 0.0f, 0.1f * s, 1};
    EXPECT_NEAR(out.r[3].x, hit.x + 0.05f * 0.48f, 1e-5f);
    EXPECT_NEAR(out.r[3].y, hit.y + 0.05f * 0.6f, 1e-5f);
    EXPECT_NEAR(out.r[3].z, hit.z + 0.05f * 0.64f, 1e-5f);
    EXPECT_NEAR(out.r[1].x, 0.48f, 1e-5f);
    EXPECT_NEAR(out.r[1].z, 0.64f, 1e-5f);
    // A foot without a third axis casts nothing and stays.
    PlaneProbe flat;
    Mat44 degenerate = DownFoot(0.0f, 0.1f, 0.0f);
    // With no direction to cast in, the call must return before the probe is asked. The output
    // still holds the slope's result from above, so finding the foot's own matrix in it proves
    // that it was written.
    degenerate.r[2] = {0, 0, 0, 0};
    flat.CastFoot(CIKLimb(), degenerate, out);
    EXPECT_TRUE(flat.starts.empty());
    EXPECT_EQ(Mat44NearlyEqual(out, degenerate), 0);
}

TEST(CharacterGroundProbe, OnlyTheLegsTakeTheTargetInModelSpace) {
    PlaneProbe probe;
    probe.height = 0.0f;
    Mat44 root = kMat44Identity;
    // The offset separates the two spaces. The foot at the model's origin is (10, 0.5, 0) in the
    // world, and its ray starts 0.1 higher, at 0.6. The target must come back through the root to
    // x = 0; one left in world space would read 10.
    root.r[3] = {10, 0.5f, 0, 1};  // the model stands 0.5 up at x 10
    for (const int32_t id : {0, 1, 2, 3, 4}) {
        CIKLimb limb;
        limb.limbId = id;
        // The starting values differ from what a leg is given (weight 1, blend 0), so a limb that
        // is passed over can be told from one that was set. The target of 7 serves the same
        // purpose.
        limb.positionWeight = limb.rotationWeight = 0.25f;
        limb.handleBlend = 0.7f;
        limb.targetPosition = {7, 7, 7, 0};
        probe.Target(limb, root);
        const bool leg = id == 2 || id == 3;
        EXPECT_FLOAT_EQ(limb.positionWeight, leg ? 1.0f : 0.25f) << id;
        EXPECT_FLOAT_EQ(limb.handleBlend, leg ? 0.0f : 0.7f) << id;
        if (!leg) {
            EXPECT_FLOAT_EQ(limb.targetPosition.x, 7.0f) << id;
            continue;
        }
        // The effector's key transform is the identity: the foot at the model's origin, its third axis
        // the model's +z, so the ray runs along +z and finds no ground: the foot stays where it is.
        EXPECT_NEAR(limb.targetPosition.x, 0.0f, 1e-5f) << id;
        EXPECT_NEAR(limb.targetPosition.y, 0.0f, 1e-5f) << id;
        EXPECT_FLOAT_EQ(limb.targetPosition.w, 0.0f) << id;
        ASSERT_FALSE(probe.starts.empty());
        EXPECT_NEAR(probe.starts.back().x, 10.0f, 1e-5f);  // cast in the world
        EXPECT_NEAR(probe.starts.back().y, 0.6f, 1e-5f);
    }
}

TEST_F(CharacterParts, GroundAdaptationHandsTheProbeToBothLegsAndTakesItBack) {
    CCharacter character;
    CLimbRig rig;
    const uint32_t bones[4] = {1, 2, 3, 4};
    CIKLimb* limbs[4];
    for (int32_t id = 0; id < 4; ++id) {
        limbs[id] = rig.AddLimb(bones, 0);
        ASSERT_NE(limbs[id], nullptr);
        limbs[id]->limbId = id;
    }
    // Called while the character has no rig, which must be harmless; the limbs are still unset
    // when the real call follows.
    character.SetupLimbGroundAdaptation();  // no rig: nothing
    character.limbRig = &rig;
    character.SetupLimbGroundAdaptation();
    for (int32_t id = 0; id < 4; ++id) {
        const bool leg = id >= 2;
        EXPECT_EQ(limbs[id]->state, leg ? kLimbFollowCallback : kLimbNone) << id;
        EXPECT_EQ(limbs[id]->requestedState, leg ? kLimbFollowCallback : kLimbNone) << id;
        EXPECT_EQ(limbs[id]->callback, leg ? &character.m_GroundProbe : nullptr) << id;
    }
    EXPECT_EQ(character.m_GroundProbe.owner, &character);
    // No limb was given id 7, so the lookup falls back to its dummy instead of null. A callback
    // written there would turn up for any other id that is not found.
    EXPECT_EQ(rig.FindLimb(7)->callback, nullptr);  // the shared dummy limb is left alone
    character.ClearLimbGroundAdaptation();
    for (int32_t id = 0; id < 4; ++id) {
        EXPECT_EQ(limbs[id]->state, kLimbNone) << id;
        EXPECT_EQ(limbs[id]->callback, nullptr) << id;
    }
    // The rig is declared after the character and so is destroyed first. Without this line the
    // character would reach its own destructor with a pointer to a rig that is gone.
    character.limbRig = nullptr;
}

// A ragdoll whose hit-zone bodies stand at the points it is given.
class PointsBody : public CReactionBody {
  public:
    int32_t State() const override { return 1; }
    bool Owns(const oxPhysController*) const override { return false; }
    int32_t BodyCount() const override { return static_cast<int32_t>(points.size()); }
    float BlendWeight() const override { return 0.0f; }
    int32_t Mode() const override { return 0; }
    void EnterPartialMode() override {}
    bool HasBody(uint64_t) const override { return false; }
    bool HasPhysBone(uint64_t) const override { return false; }
    Mat44 BodyMatrix(uint64_t) const override { return kMat44Identity; }
    int32_t ChainCount() const override { return 0; }
    uint64_t ChainName(int32_t) const override { return 0; }
    bool ChainHolds(int32_t, uint64_t) const override { return false; }
    int32_t FindChain(uint64_t) const override { return -1; }
    void SetChainCollision(int32_t, bool) override {}
    void ReleaseChain(int32_t) override {}
    int32_t TakeReactionEntry() override { return -1; }
    void RestoreEntryCollision(int32_t) override {}
    void SetAnchorBone(uint64_t) override {}
    void StopBodies() override {}
    void StopBody(uint64_t) override {}
    void SetBodyMode(uint64_t, int32_t) override {}
    void ApplyImpulse(uint64_t, const Vec4&, const Vec4&) override {}
    // Writes at most "capacity" points and returns how many were written, not how many exist. The
    // 40 points of the test below therefore come back as the size of the caller's table.
    int32_t HitZonePoints(Vec4* out, int32_t capacity) const override {
        int32_t n = 0;
        for (const Vec4& p : points)
            if (n < capacity) out[n++] = p;
        return n;
    }
    std::vector<Vec4> points;
};
class AiCharacter : public CCharacter {
  public:
    CAiEntity* GetAiProxy(int32_t) const override { return record; }
    CReactionBody* ReactionBody() override { return hasRagdoll ? &body : nullptr; }
    CAiEntity* record = nullptr;
    bool hasRagdoll = true;
    PointsBody body;
};

TEST(CharacterAiPoints, TheRecordGetsTheHitZoneBodiesPositionsAndNoneWithoutARagdoll) {
    AiCharacter character;
    character.SyncAiBodyPoints();  // no record: nothing to do
    CAiEntity record;
    character.record = &record;
    character.body.points = {{0, 1, 0, 1}, {0.2f, 1.5f, 0, 1}, {0, 1.7f, 0.1f, 1}};
    character.SyncAiBodyPoints();
    ASSERT_EQ(record.pointCount, 3);
    EXPECT_FLOAT_EQ(record.points[1].x, 0.2f);
    EXPECT_FLOAT_EQ(record.points[2].z, 0.1f);
    // More bodies than the table holds: it is filled, no more.
    character.body.points.assign(40, Vec4{1, 2, 3, 1});
    character.SyncAiBodyPoints();
    EXPECT_EQ(record.pointCount, CAiEntity::kMaxPoints);
    // The record is full at this moment, so a count of 0 shows that losing the ragdoll clears the
    // old points instead of leaving the last ones standing.
    character.hasRagdoll = false;
    character.SyncAiBodyPoints();
    EXPECT_EQ(record.pointCount, 0);
}

const char kRagDoll[] = R"({"name": "RagDoll", "type": "RagDollDesc", "array": true, "values": [{"children": [
    {"name": "BlendTime", "type": "FLOAT", "value": 0.5}]}]})";

TEST_F(CharacterParts, TheBodyOutOfTheWorldResetsTheRagdollUnlessRagdollsAreTuned) {
    for (const bool tuning : {false, true}) {
        // Set before the load, with a fresh character for each pass, so both settings go through
        // the same steps from the same start.
        g_GameConfig.Physics.EnableDebugAutoTuneRagdolls = tuning;
        CCharacter character;
        Load(character, kRagDoll);
        ASSERT_NE(character.ragDoll, nullptr);
        character.ragDoll->state = 2;  // activation pending
        character.stateFlags |= kEntityBodyInWorld;
        character.RemoveBodyFromWorld();
        EXPECT_EQ(character.ragDoll->state, tuning ? 2 : 0) << tuning;
        EXPECT_EQ(character.stateFlags & kEntityBodyInWorld, 0u) << "the entity's own exit runs first";
        // Into the world: one blending out is stopped, one that is not is left alone.
        character.ragDoll->state = 1;
        // State 1 with no blend time left is not blending out, so entering the world keeps it with
        // either setting. Below, the same state with 0.2 on the timer is taken to 0, unless tuning
        // is on.
        character.ragDoll->blendTimer = 0.0f;
        character.AddBodyToWorld();
        EXPECT_EQ(character.ragDoll->state, 1) << tuning;
        EXPECT_NE(character.stateFlags & kEntityBodyInWorld, 0u) << "the entity's own entry runs first";
        character.ragDoll->blendTimer = 0.2f;
        character.AddBodyToWorld();
        EXPECT_EQ(character.ragDoll->state, tuning ? 1 : 0) << tuning;
        // With tuning on the state is still 1 here; setting it to 0 lets both passes release a
        // ragdoll in the same state.
        character.ragDoll->state = 0;
        character.ClearRuntime();
    }
}

TEST(CharacterFlyEyes, TheEyesTurnOutwardsAndGrowTenTimes) {
    // The cast keeps the low 32 bits of the 64-bit name hash, and the same shortened value is used
    // to build the skeleton and to look the bone up.
    const uint32_t left = static_cast<uint32_t>(HashName64("Eye_L"));
    const uint32_t right = static_cast<uint32_t>(HashName64("Eye_R"));
    const uint32_t head = static_cast<uint32_t>(HashName64("HEAD"));
    // Each entry starts with the parent's index: the head is the root, with -1, and both eyes hang
    // from bone 0. The skeleton below is given this block's data, so the block has to outlive it.
    zorva::test::AlignedBlock block =
        zorva::test::MakeSkeleton({{-1, head, {}}, {0, left, {}}, {0, right, {}}});
    const oxAnmSkeleton skeleton{block.data()};
    Mat44 pose[3] = {kMat44Identity, kMat44Identity, kMat44Identity};
    for (Mat44& m : pose)
        m.r[3] = {0.03f, 1.7f, 0.1f, 1};
    const int32_t l = skeleton.FindBoneIndex(left), r = skeleton.FindBoneIndex(right),
                  h = skeleton.FindBoneIndex(head);
    ASSERT_GE(l, 0);
    ASSERT_GE(r, 0);
    ASSERT_GE(h, 0);
    CCharacter::ApplyFlyEyesToPose(skeleton, pose, 3);
    EXPECT_EQ(Mat44NearlyEqual(pose[h],
                               [] {
                                   Mat44 m = kMat44Identity;
                                   m.r[3] = {0.03f, 1.7f, 0.1f, 1};
                                   return m;
                               }()),
              0);  // other bones untouched
    // The two eyes turn by the same angle with opposite signs. Sine and cosine of 0.8 are about
    // 0.717 and 0.697, so after the scaling the forward axis has components of about 7.17 and 6.97
    // in size; dividing by 10 below leaves the pure rotation to compare.
    for (const auto& [index, turn] : {std::pair<int32_t, float>{l, 0.8f}, {r, -0.8f}}) {
        const Mat44& m = pose[index];
        // Each axis ten times longer, the position kept.
        for (int32_t axis = 0; axis < 3; ++axis)
            EXPECT_NEAR(
                std::sqrt(m.r[axis].x * m.r[axis].x + m.r[axis].y * m.r[axis].y + m.r[axis].z * m.r[axis].z),
                10.0f, 1e-4f);
        // Scaling must stay out of the translation row: a position multiplied along with the axes
        // would read 17 instead of 1.7.
        EXPECT_NEAR(m.r[3].y, 1.7f, 1e-5f);
        // Turned about Y by the angle: the forward axis leans to x by sin(angle).
        const Mat44 expected = Mat44RotationY(turn);
        EXPECT_NEAR(m.r[2].x / 10.0f, expected.r[2].x, 1e-5f) << turn;
        EXPECT_NEAR(m.r[2].z / 10.0f, expected.r[2].z, 1e-5f) << turn;
        EXPECT_NEAR(m.r[1].y, 10.0f, 1e-4f);
    }
    // An eye that is the skeleton's first bone is turned too.
    zorva::test::AlignedBlock rooted = zorva::test::MakeSkeleton({{-1, left, {}}});
    const oxAnmSkeleton eyeFirst{rooted.data()};
    // Index 0 is a valid find, so "not found" has to be told by a negative index. A test for
    // greater than 0 would skip this eye.
    ASSERT_EQ(eyeFirst.FindBoneIndex(left), 0);
    Mat44 single[1] = {kMat44Identity};
    CCharacter::ApplyFlyEyesToPose(eyeFirst, single, 1);
    EXPECT_NEAR(single[0].r[1].y, 10.0f, 1e-4f);
    // A pose that holds no bone: nothing is written.
    Mat44 none[3] = {kMat44Identity, kMat44Identity, kMat44Identity};
    // The skeleton still finds both eyes, but their indices lie beyond a pose of 0 bones, so the
    // count has to be checked before writing. The array really has three matrices, which makes a
    // stray write visible as a changed matrix.
    CCharacter::ApplyFlyEyesToPose(skeleton, none, 0);
    for (const Mat44& m : none)
        EXPECT_EQ(Mat44NearlyEqual(m, kMat44Identity), 0);
}

}  // namespace
}  // namespace character_parts_test
