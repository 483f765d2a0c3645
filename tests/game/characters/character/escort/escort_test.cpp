// The escort formation: its frame on the leader, posts by angle, targets from the pattern's places (the
// places' positions given by a small table through the escort's hooks), the 32-post limit and the follower
// counts no pattern covers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/platform/xmb/xmb_node.h"
#include "game/characters/character/character.h"
#include "game/characters/character/escort/escort.h"
#include "game/objects/registry/object_banks.h"
#include "game/objects/registry/object_host.h"
#include "tools/content/data/xmb_tree.h"
#include "tools/content/json.h"

namespace escort_test {
namespace {

// Stands in for the game's object banks while a test runs. It registers itself globally on
// construction, answers every object lookup with null, and hands out heap blocks that it keeps
// until it is destroyed, so arena pointers stay valid for the whole test.
class TestBanks final : public CObjectBanks {
  public:
    TestBanks() { SetObjectBanks(this); }
    ~TestBanks() override {
        // Unregister before freeing, so the global pointer never refers to banks whose blocks are
        // already gone.
        SetObjectBanks(nullptr);
        for (void* block : blocks_)
            std::free(block);
    }
    void* FindKindObject(const CResourceBank*, uint32_t, uint64_t) override { return nullptr; }
    void* ArenaAlloc(CResourceBank*, size_t bytes) override {
        // calloc gives zero-filled memory, so fields that a reader leaves alone start as zero or
        // null. Each block is recorded because nothing else frees it.
        void* block = std::calloc(1, bytes);
        blocks_.push_back(block);
        return block;
    }

  private:
    std::vector<void*> blocks_;
};

// The places' positions by id: a local matrix each.
std::map<uint64_t, Mat44>& Places() {
    // One map is shared by all tests, hence the clear in SetUp. std::map never moves its elements,
    // so the address of a matrix can serve as the place's resolved pointer.
    static std::map<uint64_t, Mat44> places;
    return places;
}

Mat44 At(float x, float z) {
    Mat44 m = kMat44Identity;
    m.r[3] = {x, 0, z, 1};
    return m;
}

class EscortTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The clock is bound by address: a test advances game time simply by changing now_.
        BindGameAbsoluteTime(&now_);
        Places().clear();
        Places()[0x50] = At(1, 0);   // one unit to the leader's side
        Places()[0x51] = At(0, -1);  // one unit behind him
        // The hooks capture nothing and reach their data through Places(). An unknown id gives
        // null; a known one gives the address of its matrix as an opaque pointer.
        EscortHooks().findPosition = [](CResourceBank*, uint64_t id) -> const void* {
            auto it = Places().find(id);
            return it == Places().end() ? nullptr : &it->second;
        };
        // The cast holds only because findPosition above returns pointers to Mat44; the two hooks
        // must change together.
        EscortHooks().positionMatrix = [](const void* position, Mat44& out) {
            out = *static_cast<const Mat44*>(position);
            return true;
        };
    }
    void TearDown() override {
        BindGameAbsoluteTime(nullptr);
        // Restores default hooks and, with the unbinding above, leaves no pointer to now_ for the
        // next test.
        EscortHooks() = CEscortHooks{};
    }

    // A leader read from patterns for one follower (place 0x50) and two (0x50 and 0x51), with the given
    // place fields added to every place.
    void ReadLeader(CEscortLeader& leader, const std::string& more = "") {
        const std::string place =
            R"({"children": [{"name": "EscortPos", "type": "UINT64", "value": "0x%ID"},)"
            R"( {"name": "VariationAimMaxAngle", "type": "FLOAT", "value": 90})" +
            more + "]}";
        auto with = [&](const char* id) {
            std::string p = place;
            // Swaps the three characters %ID for the digits, so "0x%ID" becomes "0x50".
            p.replace(p.find("%ID"), 3, id);
            return p;
        };
        const std::string text =
            R"({"name": "Leader", "type": "CompLeader", "children": [{"name": "Patterns", "type": "EscortPattern", "array": true, "values": [)"
            R"({"children": [{"name": "PatternFor", "type": "EscortPosition", "array": true, "values": [)" +
            with("50") +
            R"(]}]}, {"children": [{"name": "PatternFor", "type": "EscortPosition", "array": true, "values": [)" +
            with("50") + ", " + with("51") +
            R"(]}]}]}, {"name": "EscortDistance", "type": "FLOAT", "value": 2.0}]})";
        JsonValue json;
        std::string error;
        ASSERT_TRUE(ParseJson(text, &json, &error)) << error;
        XmbTree tree;
        ASSERT_TRUE(XmbTreeFromJson(json, &tree, &error)) << error;
        image_.clear();
        ASSERT_TRUE(WriteXmbImage(tree, false, &image_, &error)) << error;
        leader.Read(nullptr, oxXMBNode::InitFromBuffer(image_.data(), image_.size()));
        leader.Init(nullptr, &leaderCharacter_);
    }

    CCharacter* Follower(float x, float z) {
        // Each character has its own allocation, so the raw pointers already given to a leader
        // survive when the vector grows.
        followers_.push_back(std::make_unique<CCharacter>());
        followers_.back()->worldMatrix.r[3] = {x, 0, z, 1};
        return followers_.back().get();
    }

    float now_ = 1.0f;
    // Declared ahead of the characters, so the banks exist before them and are destroyed after
    // them.
    TestBanks banks_;
    std::vector<uint8_t> image_;
    CCharacter leaderCharacter_;
    std::vector<std::unique_ptr<CCharacter>> followers_;
};

TEST_F(EscortTest, TheLeaderReadsItsPatternsAndResolvesEachPlaceBesideItsId) {
    CEscortLeader leader;
    ReadLeader(leader);
    ASSERT_EQ(leader.m_PatternCount, 2);
    ASSERT_EQ(leader.m_Patterns[1].m_Count, 2);
    // This reference is read again after Term, which must therefore clear the resolved pointer but
    // leave the place's id and storage in place.
    const CEscortPosition& place = leader.m_Patterns[1].m_Positions[1];
    EXPECT_EQ(place.m_Position, 0x51u) << "the whole id is kept";
    EXPECT_EQ(place.m_Object, &Places()[0x51]) << "and the whole pointer beside it";
    EXPECT_NEAR(place.m_VarAimMaxAngle, 3.14159265f / 2, 1e-6f) << "degrees read as radians";
    // The JSON sets neither this field nor the speed and minimum distance below, so these are the
    // values a leader has when its data omits them.
    EXPECT_FLOAT_EQ(place.m_NoVelDistToRun, 10.0f);
    EXPECT_FLOAT_EQ(place.m_NoVelMaxSpeed, 1.39f);
    EXPECT_FLOAT_EQ(leader.m_EscortDistance, 2.0f);
    EXPECT_FLOAT_EQ(leader.m_EscortCenterMinDiff, 3.0f);
    EXPECT_EQ(leader.m_Mode, 2);
    EXPECT_FLOAT_EQ(leader.m_AnchorTime, -10.0f);
    // Index 31 is the last of the 32 posts; its time equals the clock's starting value.
    EXPECT_FLOAT_EQ(leader.m_PostPosTime[31], 1.0f);
    leader.Term();
    EXPECT_EQ(place.m_Object, nullptr);
    EXPECT_EQ(place.m_Position, 0x51u);
}

TEST_F(EscortTest, ALeaderThatNeverMovedGivesTheZeroTargetFacingW) {
    CEscortLeader leader;
    ReadLeader(leader);
    leader.AddFollower(Follower(5, 5));
    leader.AssignPosts();
    // Filled with 9 so that the zeros expected below can only come from ComputeTarget writing
    // them. UpdateFrame is deliberately not called here.
    Vec4 position = {9, 9, 9, 9}, direction = {9, 9, 9, 9};
    leader.ComputeTarget(0, position, direction);
    EXPECT_EQ(position.x, 0.0f);
    EXPECT_EQ(position.y, 0.0f);
    EXPECT_EQ(position.z, 0.0f);
    EXPECT_EQ(position.w, 0.0f);
    EXPECT_EQ(direction.x, 0.0f);
    EXPECT_EQ(direction.z, 0.0f);
    EXPECT_EQ(direction.w, 1.0f);
}

TEST_F(EscortTest, TheFrameFreezesWhenTheLeaderStopsAndReanchorsOnlyPastTheMinimumDistance) {
    CEscortLeader leader;
    ReadLeader(leader);
    const struct {
        float x;
        float originX;
    } steps[] = {{10, 10}, {12, 10}, {13, 10}, {13.1f, 13.1f}, {10.2f, 13.1f}, {10.0f, 10.0f}};
    for (const auto& s : steps) {
        // Each step gets its own time, so the anchor time checked at the end identifies the last
        // step and not the earlier anchor at 13.1.
        now_ += 0.1f;
        leaderCharacter_.worldMatrix.r[3] = {s.x, 0, 0, 1};
        leader.UpdateFrame();
        EXPECT_NEAR(leader.m_Frame.r[3].x, s.originX, 1e-5f) << "leader at " << s.x;
    }
    EXPECT_FLOAT_EQ(leader.m_AnchorTime, now_) << "the last step anchored";
    EXPECT_EQ(leader.m_Moving, 1);
}

TEST_F(EscortTest, PostsGoByAngleAroundTheFormationAndEqualAnglesKeepTheListOrder) {
    CEscortLeader leader;
    ReadLeader(leader);
    leaderCharacter_.worldMatrix.r[3] = {10, 0, 0, 1};
    leader.UpdateFrame();
    CCharacter* far = Follower(10, 4);   // straight ahead: angle 0
    CCharacter* near = Follower(10, 2);  // straight ahead too, later in the list
    CCharacter* side = Follower(11, 1);  // ahead and to one side
    // Added first but expected last: from the leader its offset is (1, 1), 45 degrees off, while
    // the other two are at angle 0. Between those two list order decides, not distance, so `far`
    // precedes `near`.
    leader.AddFollower(side);
    leader.AddFollower(far);
    leader.AddFollower(near);
    leader.AssignPosts();
    EXPECT_EQ(leader.m_PostFollower[0], far);
    EXPECT_EQ(leader.m_PostFollower[1], near);
    EXPECT_EQ(leader.m_PostFollower[2], side);
    EXPECT_EQ(leader.m_PostFollower[3], nullptr);
    EXPECT_EQ(leader.PostOf(near), 1);
    EXPECT_EQ(leader.PostOf(&leaderCharacter_), -1);
    EXPECT_EQ(leader.GetNoVelDistToRun(&leaderCharacter_), -1.0f) << "not a follower";
    EXPECT_EQ(leader.GetNoVelMaxSpeed(nullptr), -1.0f);
}

TEST_F(EscortTest, TargetsArePatternPlacesScaledByTheEscortDistanceAndAFollowerCountWithoutPatternGetsNone) {
    CEscortLeader leader;
    ReadLeader(leader);
    leaderCharacter_.worldMatrix.r[3] = {10, 0.5f, 0, 1};
    leader.UpdateFrame();
    leader.AddFollower(Follower(12, 0));
    leader.AssignPosts();
    Vec4 position, direction;
    leader.ComputeTarget(0, position, direction);
    // Place 0x50 one unit to the side, scaled by 2, at the origin's height.
    EXPECT_NEAR(position.x, 12.0f, 1e-5f);
    // The height comes from the leader's 0.5, since the place itself has y = 0. For x, 10 + 1 * 2
    // = 12.
    EXPECT_NEAR(position.y, 0.5f, 1e-5f);
    EXPECT_NEAR(position.z, 0.0f, 1e-5f);
    EXPECT_NEAR(direction.z, 1.0f, 1e-5f) << "the leader's forward";
    EXPECT_FLOAT_EQ(leader.GetNoVelDistToRun(leader.m_PostFollower[0]), 10.0f);

    // Three followers and patterns for one and two only: no place, the leader's own position.
    leader.AddFollower(Follower(8, 0));
    leader.AddFollower(Follower(10, -3));
    leader.AssignPosts();
    // Patterns are matched by exact follower count; three followers do not fall back to the
    // pattern for two.
    EXPECT_EQ(leader.PostPosition(0), nullptr);
    leader.ComputeTarget(2, position, direction);
    EXPECT_NEAR(position.x, 10.0f, 1e-5f);
    EXPECT_NEAR(position.z, 0.0f, 1e-5f);
    // The same query gave 10 with one follower. Without a place there is no limit to report, so it
    // returns -1 as for a stranger.
    EXPECT_EQ(leader.GetNoVelDistToRun(leader.m_PostFollower[0]), -1.0f);
}

TEST_F(EscortTest, TheThirtyThirdFollowerIsRefused) {
    CEscortLeader leader;
    ReadLeader(leader);
    for (int i = 0; i < CEscortLeader::kPosts; ++i)
        ASSERT_TRUE(leader.AddFollower(Follower(static_cast<float>(i), 1)));
    CCharacter* extra = Follower(50, 50);
    EXPECT_FALSE(leader.AddFollower(extra));
    EXPECT_EQ(leader.m_FollowerCount, CEscortLeader::kPosts);
    EXPECT_FALSE(leader.AddFollower(leader.m_Followers[3])) << "already a follower";
    leader.AssignPosts();
    EXPECT_EQ(leader.PostOf(extra), -1);
    // Removing one of 32 frees a single slot, and the next follower added goes to the end of the
    // list, index 31.
    EXPECT_TRUE(leader.RemoveFollower(leader.m_Followers[0]));
    EXPECT_TRUE(leader.AddFollower(extra)) << "room again";
    EXPECT_EQ(leader.m_Followers[CEscortLeader::kPosts - 1], extra);
}

// A place variation with no time never draws; one with times draws its place once the post's time has run
// out, inside its bounds, and keeps it until its next time.
TEST_F(EscortTest, PlaceVariationsDrawOnlyWhenTheirTimeRunsOutAndStayInTheirBounds) {
    for (const bool varies : {false, true}) {
        SCOPED_TRACE(varies ? "varies" : "no time");
        CEscortLeader leader;
        ReadLeader(leader, varies ? R"(, {"name": "VariationPosMaxTime", "type": "FLOAT", "value": 2.0},)"
                                    R"( {"name": "VariationPosMaxDist", "type": "FLOAT", "value": 1.0},)"
                                    R"( {"name": "VariationPosRadius", "type": "FLOAT", "value": 0.5})"
                                  : "");
        leaderCharacter_.worldMatrix.r[3] = {10, 0, 0, 1};
        leader.UpdateFrame();
        leader.AddFollower(Follower(12, 0));
        leader.AssignPosts();
        // Moves the clock past the time at which this leader was read, so the post's time has run
        // out. The clock is not reset between passes: the varying pass reads at 1.5 and computes
        // at 2.0.
        now_ += 0.5f;
        Vec4 first, direction;
        leader.ComputeTarget(0, first, direction);
        if (!varies) {
            EXPECT_NEAR(first.x, 12.0f, 1e-5f);
            EXPECT_EQ(leader.m_PostVarDist[0], 0.0f);
            continue;
        }
        // The draws are random, so only ranges are checked. In the varying pass the next draw time
        // must lie between 2.0 and 4.0.
        EXPECT_GE(leader.m_PostVarDist[0], 0.0f);
        EXPECT_LE(leader.m_PostVarDist[0], 1.0f);
        EXPECT_LE(leader.m_PostVarRadius[0], 0.5f);
        EXPECT_GT(leader.m_PostPosTime[0], now_ - 1e-6f);
        EXPECT_LE(leader.m_PostPosTime[0], now_ + 2.0f);
        // The place pushed out by the drawn distance, then moved around it by the drawn radius.
        const float dx = first.x - 10.0f, dz = first.z;
        // If the drawn distance were 0.6, the place would sit 2.6 from the leader along x, and the
        // target would have to be within 0.5 of that point.
        EXPECT_LE(std::hypot(dx - (2.0f + leader.m_PostVarDist[0]), dz), 0.5f + 1e-5f);
        // Before its time runs out the same place comes back.
        const float kept = leader.m_PostVarDist[0];
        Vec4 again;
        // The clock has not moved since the first call, so this one must reuse the stored draw.
        leader.ComputeTarget(0, again, direction);
        EXPECT_EQ(leader.m_PostVarDist[0], kept);
        EXPECT_NEAR(again.x, first.x, 1e-6f);
        EXPECT_NEAR(again.z, first.z, 1e-6f);
    }
}

}  // namespace
}  // namespace escort_test
