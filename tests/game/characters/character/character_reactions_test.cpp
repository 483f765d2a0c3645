// A character's hit reactions on a recording ragdoll: the kind the hit is taken as, the partial reaction's
// timer and chain kind, the full reaction's impulse and its one projection, the flags that stop a second
// reaction, the fight state's record of every hit, and the health kept in the save chunk 'ACH'.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "game/characters/body/life/actor_life.h"
#include "game/characters/body/ragdoll/character_ragdoll.h"
#include "game/characters/character/character.h"
#include "game/characters/character/reaction_body.h"
#include "game/core/progress/chunk_stream.h"
#include "game/objects/hashes.h"
#include "game/objects/messages/actor_messages.h"
#include "game/objects/messages/entity_messages.h"
#include "game/objects/registry/object_host.h"
#include "tests/game/objects/fake_physics.h"

namespace character_reactions_test {
namespace {

// A ragdoll that answers from its fields and records what the reaction does to it.
class RecordingRagdoll : public CReactionBody {
  public:
    int32_t State() const override { return state; }
    bool Owns(const oxPhysController* hit) const override { return hit == self; }
    int32_t BodyCount() const override { return bodyCount; }
    float BlendWeight() const override { return blend; }
    int32_t Mode() const override { return mode; }
    void EnterPartialMode() override { mode = 2, calls.push_back("partial mode"); }
    bool HasBody(uint64_t bone) const override { return bodies.count(bone) != 0; }
    bool HasPhysBone(uint64_t bone) const override { return HasBody(bone); }
    Mat44 BodyMatrix(uint64_t bone) const override {
        Mat44 m = kMat44Identity;
        m.r[3] = {0, bone == HashName64("HEAD") ? 1.7f : 1.0f, 0, 1};
        if (bone == HashName64("TRUNK")) m.r[2] = trunkForward;
        return m;
    }
    int32_t ChainCount() const override { return static_cast<int32_t>(chains.size()); }
    uint64_t ChainName(int32_t chain) const override { return chains[chain].first; }
    bool ChainHolds(int32_t chain, uint64_t bone) const override { return chains[chain].second == bone; }
    int32_t FindChain(uint64_t name) const override {
        for (size_t i = 0; i < chains.size(); ++i)
            if (chains[i].first == name) return static_cast<int32_t>(i);
        return -1;
    }
    void SetChainCollision(int32_t chain, bool on) override {
        calls.push_back(std::string(on ? "collide " : "no collision ") + std::to_string(chain));
    }
    void ReleaseChain(int32_t chain) override { calls.push_back("release " + std::to_string(chain)); }
    int32_t TakeReactionEntry() override { return 7; }
    void RestoreEntryCollision(int32_t entry) override { restored.push_back(entry); }
    void SetAnchorBone(uint64_t) override {}
    void StopBodies() override { ++stops; }
    void StopBody(uint64_t) override {}
    void SetBodyMode(uint64_t bone, int32_t mode) override { bodyModes.push_back({bone, mode}); }
    void ApplyImpulse(uint64_t bone, const Vec4& impulse, const Vec4& point) override {
        impulses.push_back({bone, impulse});
        points.push_back(point);
    }
    int32_t HitZonePoints(Vec4*, int32_t) const override { return 0; }

    // The body a hit names: a ragdoll controller of its own (hits ask it its kind).
    zorva::test::FakeController body{kPhysKindRagdoll};
    const oxPhysController* self = &body;
    int32_t state = 1;
    int32_t bodyCount = 10;
    float blend = 0.0f;
    int32_t mode = 6;
    std::set<uint64_t> bodies;
    std::vector<std::pair<uint64_t, uint64_t>> chains;  // chain name, the one bone it holds
    std::vector<std::string> calls;
    std::vector<int32_t> restored;
    int32_t stops = 0;
    std::vector<std::pair<uint64_t, Vec4>> impulses;
    std::vector<Vec4> points;
    std::vector<std::pair<uint64_t, int32_t>> bodyModes;
    Vec4 trunkForward = {0, 0, 1, 0};
};

// A character that reacts (as the hero and the NPCs do) on the recording ragdoll, with the situations and the
// controller's contacts the test sets; it counts the projections it receives and the counter during each.
class ReactingCharacter : public CCharacter {
  public:
    ReactingCharacter() { classDesc = &CCharacter::s_ClassDesc; }
    bool CanReactToHits() const override { return reacts; }
    CReactionBody* ReactionBody() override { return &ragdoll; }
    int32_t ControllerContactCount() const override { return contacts; }
    bool IsSituationOn(int32_t id, float) const override { return situations.count(id) != 0; }
    int32_t OnMsgActProjected(CEntity* sender, CMsgActProjected& message) override {
        projectionCounters.push_back(ProjectionsInProgress());
        return CCharacter::OnMsgActProjected(sender, message);
    }
    RecordingRagdoll ragdoll;
    bool reacts = true;
    int32_t contacts = 0;
    std::set<int32_t> situations;
    std::vector<int32_t> projectionCounters;
};

class CharacterReactions : public ::testing::Test {
  protected:
    void SetUp() override { BindObjectHost(&frameTime_, &paused_, nullptr); }
    void TearDown() override { BindObjectHost(nullptr, nullptr, nullptr); }
    // A hit of that kind along +x on a bone of the ragdoll.
    CMsgEntHit Hit(int32_t kind, uint64_t bone = HashName64("SPINE")) {
        CMsgEntHit hit(3, kind, 0, 10.0f);
        hit.hitBody = const_cast<oxPhysController*>(character_.ragdoll.self);
        hit.impulse = {3, 0, 0, 1};
        hit.hitPoint = {0.2f, 1.1f, 0, 1};
        hit.hitPartId = bone;
        return hit;
    }
    float frameTime_ = 0.1f;
    bool paused_ = false;
    ReactingCharacter character_;
};

struct KindCase {
    int32_t hitKind;
    int32_t contacts;
    int32_t situation;  // on, or 0
    bool partial;
    float strength;
};

// Kinds 1 to 3 bend the body for 0.35 s with 16, 18 and 20; kinds 4 to 6 throw it with 200, 400 and 600 along
// the hit's unit direction and one projection, sent while the counter is raised. Kind 5 with the controller
// touching keeps its kind; with no contact, situation 25 makes any hit a kind 4.
TEST_F(CharacterReactions, EachKindGivesItsReactionAndStrength) {
    const KindCase cases[] = {
        {1, 0, 0, true, 16.0f},    {2, 0, 0, true, 18.0f},    {3, 0, 0, true, 20.0f},
        {4, 0, 0, false, 200.0f},  {5, 0, 0, false, 400.0f},  {6, 0, 0, false, 600.0f},
        {5, 2, 25, false, 400.0f}, {5, 0, 25, false, 200.0f}, {2, 0, 3, false, 200.0f},
    };
    for (const KindCase& c : cases) {
        ReactingCharacter& ch = character_;
        ch.ResetBody();
        ch.ragdoll.impulses.clear();
        ch.projectionCounters.clear();
        ch.contacts = c.contacts;
        ch.situations.clear();
        if (c.situation) ch.situations.insert(c.situation);
        CMsgEntHit hit = Hit(c.hitKind);
        ch.ReactToHit(hit, nullptr);
        const std::string at =
            "kind " + std::to_string(c.hitKind) + " situation " + std::to_string(c.situation);
        EXPECT_TRUE(hit.flags & CCharacter::kHitReactionDecided) << at;
        if (c.partial) {
            EXPECT_FLOAT_EQ(ch.m_HitReactionTimer, 0.35f) << at;
            EXPECT_EQ(ch.m_HitReactionKind, 1) << at;
            ASSERT_EQ(ch.ragdoll.impulses.size(), 1u) << at;
            const Vec4 i = ch.ragdoll.impulses[0].second;
            EXPECT_NEAR(std::sqrt(i.x * i.x + i.y * i.y + i.z * i.z), c.strength, 1e-3f) << at;
            EXPECT_NEAR(i.y / i.x, 0.5f, 1e-4f) << at << ": a body hit is lifted to a vertical 0.5";
            EXPECT_TRUE(ch.projectionCounters.empty()) << at;
        } else {
            EXPECT_FLOAT_EQ(ch.m_HitReactionTimer, 0.0f) << at;
            EXPECT_FLOAT_EQ(ch.m_ReactionImpulse.x, c.strength) << at;
            EXPECT_FLOAT_EQ(ch.m_ReactionImpulse.y, 0.0f) << at;
            EXPECT_FLOAT_EQ(ch.m_ReactionStrength, 10.0f) << at << ": the hit's own strength";
            EXPECT_EQ(ch.m_ReactionBoneId, HashName64("SPINE")) << at;
            EXPECT_EQ(ch.projectionCounters, std::vector<int32_t>{1}) << at;
            EXPECT_EQ(ProjectionsInProgress(), 0) << at;
        }
    }
}

// Kind 0 only marks the reaction decided; a hit already decided, a ragdoll that is not active, a character
// out of action or an explosion-like hit (without situation 3) do nothing; kinds past 6 nothing either.
TEST_F(CharacterReactions, HitsThatGiveNoReaction) {
    CMsgEntHit zero = Hit(0);
    character_.ReactToHit(zero, nullptr);
    EXPECT_EQ(zero.flags & CCharacter::kHitReactionDecided, CCharacter::kHitReactionDecided);
    EXPECT_TRUE(character_.ragdoll.impulses.empty());

    CMsgEntHit decided = Hit(5);
    decided.flags |= CCharacter::kHitReactionDecided;
    character_.ReactToHit(decided, nullptr);
    CMsgEntHit explosion = Hit(5);
    explosion.flags |= CCharacter::kHitExplosionLike;
    explosion.hitBody = nullptr;
    character_.ReactToHit(explosion, nullptr);
    CMsgEntHit seven = Hit(7);
    character_.ReactToHit(seven, nullptr);
    EXPECT_EQ(seven.flags & CCharacter::kHitReactionDecided, 0u);
    character_.ragdoll.state = 0;
    CMsgEntHit off = Hit(5);
    character_.ReactToHit(off, nullptr);
    EXPECT_EQ(off.flags & CCharacter::kHitReactionDecided, 0u);
    EXPECT_TRUE(character_.projectionCounters.empty());
    EXPECT_TRUE(character_.ragdoll.impulses.empty());
    EXPECT_FLOAT_EQ(character_.m_ReactionStrength, -1.0f);
    // An explosion-like hit on a ragdoll body that is not reacting is decided: nothing else reacts to it.
    CCharacterRagDoll other;
    CMsgEntHit blast = Hit(5);
    blast.flags |= CCharacter::kHitExplosionLike;
    blast.hitBody = &other;
    character_.ReactToHit(blast, nullptr);
    EXPECT_EQ(blast.flags & CCharacter::kHitReactionDecided, CCharacter::kHitReactionDecided);
    CMsgEntHit onOther = Hit(5);
    onOther.hitBody = &other;
    onOther.flags |= CCharacter::kHitExplosionLike;
    character_.ragdoll.state = 1;
    character_.situations.insert(3);
    character_.ReactToHit(onOther, nullptr);
    EXPECT_EQ(onOther.flags & CCharacter::kHitReactionDecided, 0u)
        << "situation 3 lets it react, not on this body";
    character_.situations.clear();
    character_.ragdoll.state = 0;

    // A hit without a point, a direction or a bone, or on another body, is not the ragdoll's.
    character_.ragdoll.state = 1;
    for (int32_t way = 0; way < 4; ++way) {
        CMsgEntHit hit = Hit(5);
        if (way == 0) hit.hitPoint.w = -1.0f;
        if (way == 1) hit.impulse.w = -1.0f;
        if (way == 2) hit.hitPartId = 0;
        if (way == 3) hit.hitBody = nullptr;
        character_.ReactToHit(hit, nullptr);
        EXPECT_EQ(hit.flags & CCharacter::kHitReactionDecided, 0u) << way;
    }
    EXPECT_TRUE(character_.projectionCounters.empty());
}

// A hit on the left leg's chain is a kind-2 reaction that keeps the 0.35 s and bends nothing; a hit on an arm
// keeps its own direction. The pending collision entry comes back when the timer runs out.
TEST_F(CharacterReactions, TheChainHitGivesThePartialKindAndTheTimerGivesTheCollisionBack) {
    const uint64_t calf = HashName64("CALF_L"), forearm = HashName64("FOREARM_R");
    character_.ragdoll.chains = {{HashName64("CHAIN_LEFT_LEG"), calf},
                                 {HashName64("CHAIN_RIGHT_ARM"), forearm}};
    CMsgEntHit leg = Hit(1, calf);
    character_.ReactToHit(leg, nullptr);
    EXPECT_EQ(character_.m_HitReactionKind, 2);
    EXPECT_FLOAT_EQ(character_.m_HitReactionTimer, 0.35f);
    EXPECT_TRUE(character_.ragdoll.impulses.empty()) << "the legs are not bent";
    EXPECT_TRUE(character_.IsReacting());

    character_.ResetBody();
    CMsgEntHit arm = Hit(2, forearm);
    arm.impulse = {0, -1, 1, 1};
    character_.ReactToHit(arm, nullptr);
    EXPECT_EQ(character_.m_HitReactionKind, 1);
    ASSERT_EQ(character_.ragdoll.impulses.size(), 1u);
    EXPECT_NEAR(character_.ragdoll.impulses[0].second.y, -18.0f / std::sqrt(2.0f), 1e-3f);
    EXPECT_EQ(character_.m_PendingCollisionBone, 7);
    EXPECT_EQ(character_.ragdoll.mode, 2);
    EXPECT_EQ(character_.ragdoll.calls,
              (std::vector<std::string>{"partial mode", "no collision 1", "collide 0", "release 0"}));
    for (int32_t frame = 0; frame < 3; ++frame)
        character_.Manage();
    EXPECT_TRUE(character_.ragdoll.restored.empty()) << "0.3 s of 0.35";
    character_.Manage();
    EXPECT_EQ(character_.ragdoll.restored, std::vector<int32_t>{7});
    EXPECT_EQ(character_.m_PendingCollisionBone, -1);
    EXPECT_FALSE(character_.IsReacting());
}

// A body hit near the spine also pushes the head: along the trunk's forward axis, turned to the side the hit
// comes from against the character's facing, by 1 to 10; without a trunk body by 0.8 of the hit's impulse.
// The hips are put in body mode 2; an arm hit on its clavicle acts at the clavicle's body.
TEST_F(CharacterReactions, TheHeadIsPushedAlongTheTrunkFromTheHitsSide) {
    const uint64_t spine = HashName64("SPINE"), head = HashName64("HEAD");
    character_.ragdoll.chains = {{HashName64("CHAIN_SPINAL"), spine}};
    character_.ragdoll.bodies = {head, HashName64("TRUNK"), HashName64("HIPS")};
    character_.ragdoll.trunkForward = {0.6f, 0, 0.8f, 0};
    struct Case {
        Vec4 direction;
        float sign;  // the character faces +z
    };
    for (const Case& c : {Case{{1, 0, 1, 1}, 1.0f}, Case{{-1, 0, -1, 1}, -1.0f}}) {
        character_.ResetBody();
        character_.ragdoll.impulses.clear();
        character_.ragdoll.bodyModes.clear();
        CMsgEntHit hit = Hit(1, spine);
        hit.impulse = c.direction;
        character_.ReactToHit(hit, nullptr);
        ASSERT_EQ(character_.ragdoll.impulses.size(), 2u) << c.sign;
        EXPECT_EQ(character_.ragdoll.impulses[1].first, head);
        const Vec4 push = character_.ragdoll.impulses[1].second;
        const float f = std::sqrt(push.x * push.x + push.y * push.y + push.z * push.z);
        EXPECT_GE(f, 1.0f) << c.sign;
        EXPECT_LE(f, 10.0f) << c.sign;
        EXPECT_NEAR(push.x / push.z, 0.75f, 1e-4f) << "along the trunk's forward axis";
        EXPECT_GT(push.z * c.sign, 0.0f) << c.sign;
        EXPECT_NEAR(character_.ragdoll.points[1].y, 1.8f, 1e-5f) << "at the head raised by 0.1";
        EXPECT_EQ(character_.ragdoll.bodyModes,
                  (std::vector<std::pair<uint64_t, int32_t>>{{HashName64("HIPS"), 2}}));
    }
    // Without a trunk body: 0.8 of the hit's own impulse.
    character_.ragdoll.bodies = {head};
    character_.ResetBody();
    character_.ragdoll.impulses.clear();
    CMsgEntHit hit = Hit(1, spine);
    hit.impulse = {0, 0, 2, 1};
    character_.ReactToHit(hit, nullptr);
    ASSERT_EQ(character_.ragdoll.impulses.size(), 2u);
    const Vec4 i = character_.ragdoll.impulses[0].second, push = character_.ragdoll.impulses[1].second;
    EXPECT_NEAR(push.x, 0.8f * i.x, 1e-4f);
    EXPECT_NEAR(push.y, 0.8f * i.y, 1e-4f);
    EXPECT_NEAR(push.z, 0.8f * i.z, 1e-4f);

    // An arm hit on the clavicle acts at the clavicle's body, on another arm bone at the hit point.
    const uint64_t clavicle = HashName64("CLAVICLE_L"), hand = HashName64("HAND_L");
    for (const uint64_t bone : {clavicle, hand}) {
        character_.ragdoll.chains = {{HashName64("CHAIN_LEFT_ARM"), bone}};
        character_.ragdoll.bodies = {};
        character_.ResetBody();
        character_.ragdoll.points.clear();
        CMsgEntHit arm = Hit(1, bone);
        character_.ReactToHit(arm, nullptr);
        ASSERT_EQ(character_.ragdoll.points.size(), 1u);
        EXPECT_NEAR(character_.ragdoll.points[0].x, bone == clavicle ? 0.0f : 0.2f, 1e-5f);
        EXPECT_NEAR(character_.ragdoll.points[0].y, bone == clavicle ? 1.0f : 1.1f, 1e-5f);
    }
}

// The base character keeps no situations, and without a look-at chain its head looks straight on.
TEST(CharacterBase, NoSituationIsOnOrOffAndTheHeadOrientationIsTheIdentity) {
    CCharacter character;
    for (const int32_t id : {0, 3, 5, 25, 67, 70}) {
        EXPECT_FALSE(character.IsSituationOn(id, 0.0f)) << id;
        EXPECT_FALSE(character.IsSituationOff(id, 0.0f)) << id;
    }
    Quat q = {1, 2, 3, 4};
    EXPECT_TRUE(character.GetHeadOrientation(q));
    EXPECT_EQ(q.x, 0.0f);
    EXPECT_EQ(q.w, 1.0f);
}

// The hit handler records every hit in the fight state, a decided one too, and reacts only when the character
// can; the base character neither reacts nor records.
TEST_F(CharacterReactions, TheHitHandlerRecordsEveryHitAndReactsOnce) {
    CMsgEntHit first = Hit(5);
    character_.OnMsgHit(nullptr, first);
    EXPECT_EQ(character_.projectionCounters.size(), 1u);
    CMsgEntHit second = Hit(5);
    second.flags |= CCharacter::kHitReactionDecided;
    character_.OnMsgHit(nullptr, second);
    EXPECT_EQ(character_.projectionCounters.size(), 1u) << "no second reaction";
    EXPECT_EQ(character_.m_Fight.m_ConsecutiveHits, 2) << "both recorded, the same id";
    EXPECT_FLOAT_EQ(character_.m_Fight.m_LastHit.strength, 10.0f);

    character_.reacts = false;
    character_.m_Fight.Reset();
    CMsgEntHit third = Hit(5);
    character_.OnMsgHit(nullptr, third);
    EXPECT_EQ(character_.projectionCounters.size(), 1u);
    EXPECT_EQ(character_.m_Fight.m_ConsecutiveHits, 0);
}

// The save chunk 'ACH' keeps the health; without a life it holds 0 and restores nothing.
TEST(CharacterSave, TheHealthRoundTripsThroughItsChunk) {
    CChunkWriter stream;
    ASSERT_TRUE(stream.Create(4096));
    CActorLife life;
    life.health = 37.5f;
    CCharacter saved;
    saved.life = &life;
    ASSERT_TRUE(stream.BeginChunk(ChunkTag("TST"), 1, false));
    saved.SaveContext(stream);
    stream.EndChunk();
    saved.life = nullptr;

    const uint32_t* root = stream.FindChunk(nullptr, ChunkTag("TST"), stream.CurrentChunk());
    ASSERT_NE(root, nullptr);
    const uint32_t* chunk = stream.FindChunk(nullptr, 0x414348, root);
    ASSERT_NE(chunk, nullptr);
    EXPECT_EQ(ChunkVersionOf(chunk), 1);

    CActorLife other;
    other.health = 100.0f;
    CCharacter restored;
    restored.life = &other;
    ASSERT_TRUE(stream.EnterChunk(ChunkTag("TST"), 1));
    restored.RestoreContext(stream);
    stream.LeaveChunk();
    EXPECT_FLOAT_EQ(other.health, 37.5f);
    restored.life = nullptr;

    CChunkWriter empty;
    ASSERT_TRUE(empty.Create(4096));
    CCharacter lifeless;
    ASSERT_TRUE(empty.BeginChunk(ChunkTag("TST"), 1, false));
    lifeless.SaveContext(empty);
    empty.EndChunk();
    const uint32_t* holder = empty.FindChunk(nullptr, ChunkTag("TST"), empty.CurrentChunk());
    const uint32_t* zero = empty.FindChunk(nullptr, 0x414348, holder);
    ASSERT_NE(zero, nullptr);
    ASSERT_TRUE(empty.EnterFoundChunk(zero));
    CChunkReader payload = empty.Payload();
    float health = -1.0f;
    ASSERT_TRUE(payload.ReadFloat(health));
    EXPECT_FLOAT_EQ(health, 0.0f);
    empty.LeaveChunk();
}

}  // namespace
}  // namespace character_reactions_test
