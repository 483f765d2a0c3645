// NPC teams on plain objects: the members activated at enabling, the spawning rate and its limits, the
// spawn position draws, the locks a spawn holds, the guard's limits and sectors.
#include "game/npc/teams/npc_team.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "game/ai/manager/ai_manager.h"
#include "game/fire/fire_scheduling_lock.h"
#include "game/npc/base/npc.h"
#include "game/npc/behaviors/attacks/npc_fissure_ride_attack.h"
#include "game/npc/behaviors/npc_attack_behavior.h"
#include "game/npc/teams/team_guard.h"
#include "game/objects/behaviors/actor_behavior.h"
#include "game/objects/messages/entity_messages.h"
#include "game/objects/registry/object_managers.h"
#include "game/resources/banks/resource_bank.h"
#include "tests/game/objects/actors/actor_fakes.h"
#include "tests/game/objects/objects_fixture.h"

namespace npc_team_test {
namespace {

using zorva::test::FakeBanks;
using zorva::test::ItemTree;

constexpr float kPi = 3.14159265f;

// A pooled member that notes the requests it gets; it takes a spawn when told to.
struct Member : CEntity {
    Member() { classDesc = &CEntity::s_ClassDesc; }
    int32_t OnMsgNPCSpawn(CEntity*, CMsgNPCSpawn& spawn) override {
        ++spawns;
        // Read inside the handler because the locks are held only while the spawn is being
        // handled; by the time SpawnMember returns they are free again.
        locksHeld = FireSchedulingLock().HeldByCaller() && CAiManager::AiLock().HeldByCaller();
        // The answer travels back in the message. The return value is 1 for a refusal too, so it
        // says nothing about whether the spawn was taken.
        spawn.accepted = acceptsSpawn;
        return 1;
    }
    int32_t OnMsgNPCGuard(CEntity*, CMsgNPCGuard&) override {
        ++guards;
        return 1;
    }
    int32_t spawns = 0;
    int32_t guards = 0;
    bool locksHeld = false;
    uint8_t acceptsSpawn = 1;
};

// Frame time, draws and the overlap test the spawn asks.
class FakeTeamWorld : public CNpcTeamWorld {
  public:
    // Installs itself as the global team world for as long as the fixture lives; null in the
    // destructor brings the default world back, so no later test reaches a destroyed fake.
    FakeTeamWorld() { SetNpcTeamWorld(this); }
    ~FakeTeamWorld() override { SetNpcTeamWorld(nullptr); }
    bool BoxOverlaps(const Mat44& frame, const Vec4& half, float radius) override {
        // Counted before the answer is given, since Rand15 uses this count to choose its next
        // value.
        ++overlapTests;
        lastHalf = half;
        lastRadius = radius;
        return blocked || frame.r[3].x == blockedX;
    }
    float FrameTime() override { return dt; }
    // Indexed by the overlap tests made so far, not by the calls to this function: the first
    // attempt reads draws[0], the second draws[1], and so on, wrapping at the end. Asking twice
    // within one attempt gives the same number. An empty list always draws 0.
    int32_t Rand15() override { return draws.empty() ? 0 : draws[overlapTests % draws.size()]; }
    float dt = 0.1f;
    bool blocked = false;
    // Compared exactly with the frame's x. The default lies far from the spots used in these
    // tests, so nothing is blocked until a test sets it.
    float blockedX = -1000.0f;
    int32_t overlapTests = 0;
    Vec4 lastHalf = {};
    float lastRadius = 0.0f;
    std::vector<int32_t> draws;
};

// Builds the nested item tree of a position list. Type 1 goes with the absolute branch, which
// holds an identity rotation and a point at the given x, with y = 0 and z = 36.5. The tests
// compare against that fixed z.
std::string Positions(const char* key, const std::vector<float>& xs) {
    std::string text =
        std::string(R"({"name": ")") + key + R"(", "type": "PositionRef", "array": true, "values": [)";
    for (size_t i = 0; i < xs.size(); ++i) {
        if (i) text += ", ";
        text +=
            R"({"children": [{"name": "Position", "type": "PositionChoice", "children": [)"
            R"({"name": "if", "type": "PositionKind", "children": [{"name": "Type", "type": "SINT32", "value": 1}]}, )"
            R"({"name": "then", "type": "PositionAbsolute", "children": [{"name": "FromRM", "type": "RotPos", "children": [)"
            R"({"name": "Rot", "type": "FLOAT", "array": true, "values": [0.0, 0.0, 0.0, 1.0]}, )"
            R"({"name": "Pos", "type": "FLOAT", "array": true, "values": [)" +
            std::to_string(xs[i]) + R"(, 0.0, 36.5, 1.0]}]}]}]}]})";
    }
    return text + "]}";
}

std::string Int(const char* key, int32_t value) {
    return std::string(R"({"name": ")") + key + R"(", "type": "SINT32", "value": )" + std::to_string(value) +
           "}";
}

// std::to_string writes six decimals, so 0.5 becomes 0.500000 and anything much below a millionth
// would arrive as zero.
std::string Float(const char* key, float value) {
    return std::string(R"({"name": ")") + key + R"(", "type": "FLOAT", "value": )" + std::to_string(value) +
           "}";
}

// Ids run from 1 to count and match the keys the fixture gives its members, so id 1 is members[0].
// The fixture has six members, which makes 6 the largest pool whose ids all lead to an entity.
std::string PoolOf(int32_t count) {
    std::string text = R"({"name": "Pool", "type": "UINT64", "array": true, "values": [)";
    for (int32_t i = 0; i < count; ++i)
        text += (i ? ", " : "") + std::to_string(i + 1);
    return text + "]}";
}

class TeamTest : public zorva::test::ObjectModelTest {
  protected:
    TeamTest() {
        SetBehaviorWorld(&world);
        // The world turns pool ids into entities, so these entries must be in place before a team
        // resolves its pool.
        for (size_t i = 0; i < members.size(); ++i)
            world.entities[i + 1] = &members[i];
        team.classDesc = &CNpcTeam::s_ClassDesc;
        team.name = "DemoGuards";
    }
    ~TeamTest() override { SetBehaviorWorld(nullptr); }

    void LoadTeam(int32_t poolSize, const std::string& keys) {
        // Each call replaces the item tree and loads the same team again, which lets a test go
        // through several configurations. No member is activated here; the tests call ResetMembers
        // for that.
        teamImage = ItemTree(PoolOf(poolSize) + (keys.empty() ? "" : ", " + keys));
        team.Load(nullptr, oxXMBNode::InitFromBuffer(teamImage.data(), teamImage.size()));
        team.Init();
    }
    // The team runs the behaviour (loaded from the keys), its members sized 1 × 2 × 1.
    void Run(CBhvTeam& behavior, const std::string& keys) {
        // One buffer serves every call: a later Run replaces the bytes an earlier behaviour was
        // loaded from and also takes its place as the team's running behaviour.
        behaviorImage = ItemTree(keys);
        behavior.classDesc = &CBhvTeamGuard::s_ClassDesc;
        behavior.Load(nullptr, oxXMBNode::InitFromBuffer(behaviorImage.data(), behaviorImage.size()));
        behavior.owner = &team;
        team.runningBehavior = &behavior;
        // Set by hand because Enable, which measures the members, is not called here. Without a
        // size the team would refuse to spawn.
        team.memberSize = {1.0f, 2.0f, 1.0f, 0.0f};
        int32_t state = 0;
        int32_t arguments[2] = {-1, -1};
        // The qualified name calls the base version even when a derived guard is passed in, so all
        // behaviours start in the same way. The state is then set to 0 directly.
        behavior.CBhvTeam::Begin(nullptr, state, arguments);
        behavior.state = 0;
    }
    // Counts the spawn requests delivered, including those a member refused.
    int32_t Spawns() const {
        int32_t n = 0;
        for (const Member& m : members)
            n += m.spawns;
        return n;
    }

    zorva::test::MapBehaviorWorld world;
    FakeBanks banks;
    FakeTeamWorld teamWorld;
    // Declared before team and so destroyed after it: the pooled entities outlast the team whose
    // lists refer to them.
    std::vector<Member> members = std::vector<Member>(6);
    CNpcTeam team;
    std::vector<uint8_t> teamImage, behaviorImage;
};

TEST_F(TeamTest, StartNbActiveMembersActivatesThatManyOfThePool) {
    struct Case {
        int32_t start, active;
    };
    // A start count of -1 activates the whole pool and 3 is cut to the pool's 2. The members not
    // activated must be on the inactive list, so the two counts always add up to 2.
    for (const Case c : {Case{-1, 2}, Case{0, 0}, Case{3, 2}, Case{1, 1}}) {
        LoadTeam(2, Int("StartNbActiveMembers", c.start) + ", " + Int("Alignment", 1));
        team.ResetMembers();
        EXPECT_EQ(team.ActiveMemberCount(), c.active) << c.start;
        EXPECT_EQ(team.InactiveMemberCount(), 2 - c.active) << c.start;
        EXPECT_EQ(team.GetAlignment(), 1);
    }
}

TEST_F(TeamTest, ResettingMembersTwiceKeepsEachMemberOnOneList) {
    LoadTeam(2, Int("StartNbActiveMembers", 1));
    team.ResetMembers();
    team.ResetMembers();
    // A member left on its old list by the second reset would be counted twice and push the sum
    // above 2.
    EXPECT_EQ(team.ActiveMemberCount() + team.InactiveMemberCount(), 2);
}

TEST_F(TeamTest, AnAlignmentOutsideTheTableIsNone) {
    // A value outside the table gives the same -1 as a missing key, but it is also reported in the
    // log, while a missing key is silent.
    LoadTeam(1, Int("Alignment", 7));
    EXPECT_EQ(team.GetAlignment(), -1);
    EXPECT_FALSE(sink.texts.empty());
}

TEST_F(TeamTest, SpawningAtHalfAMemberASecondStartsJustAfterTwoSecondsThenEveryTwo) {
    LoadTeam(6, Int("StartNbActiveMembers", 0));
    team.ResetMembers();
    CBhvTeam behavior;
    Run(behavior,
        Int("Flags", 1) + ", " + Float("SpawnFrequency", 0.5f) + ", " + Positions("SpawnPositions", {94}));
    teamWorld.dt = 0.125f;  // 1/16 of a member a frame, exactly
    std::vector<int32_t> spawnFrames;
    // At frame 17 the credit is 17/16; the spawn takes 1 and leaves 1/16. The next crossing is
    // therefore 16 frames later, not 17: frames 33 and 49. The one after would be frame 65, so 55
    // frames hold exactly three.
    for (int32_t frame = 1; frame <= 55; ++frame) {
        const int32_t before = Spawns();
        behavior.SpawnStep();
        if (Spawns() != before) spawnFrames.push_back(frame);
    }
    // The credit must exceed 1: after 2 s it is exactly 1, one frame later a member spawns, then one every
    // 16 frames (2 s).
    EXPECT_EQ(spawnFrames, (std::vector<int32_t>{17, 33, 49}));
    EXPECT_EQ(team.ActiveMemberCount(), 3);
    EXPECT_FLOAT_EQ(members[0].worldMatrix.r[3].x, 94.0f);
    EXPECT_FLOAT_EQ(members[0].worldMatrix.r[3].z, 36.5f);
}

TEST_F(TeamTest, MinimalActiveMembersPausesOrStopsTheSpawning) {
    // Bit 1: spawning waits while 4 are active and goes on once one goes. Bit 2: 4 spawned, then none.
    for (const uint32_t flags : {3u, 5u}) {
        // Flags 3 starts with two members active and needs two spawns to reach four; flags 5
        // starts with none and needs four. This separates counting active members from counting
        // spawned ones.
        LoadTeam(6, Int("StartNbActiveMembers", flags == 3 ? 2 : 0));
        team.ResetMembers();
        // The members are shared by both passes, so the counts of the first must not leak into the
        // second.
        for (Member& m : members)
            m.spawns = 0;
        CBhvTeam behavior;
        Run(behavior, Int("Flags", static_cast<int32_t>(flags)) + ", " + Float("SpawnFrequency", 1.0f) +
                          ", " + Int("MinimalActiveMembers", 4) + ", " + Positions("SpawnPositions", {94}));
        // At 0.1 s a frame, 400 frames are worth about 40 members at this rate, so it is the limit
        // and not the rate that stops the team at 4.
        for (int32_t frame = 1; frame <= 400; ++frame)
            behavior.SpawnStep();
        EXPECT_EQ(team.ActiveMemberCount(), 4) << flags;
        EXPECT_EQ(Spawns(), flags == 3 ? 2 : 4) << flags;
        // Gives back the member at the head of the active list, leaving three. One frame adds only
        // 0.1 of credit, so for the single step below to spawn, the waiting team must still have
        // the credit it gathered.
        team.ReleaseEntity(static_cast<CEntity*>(team.inUse.head->object));
        behavior.SpawnStep();
        EXPECT_EQ(team.ActiveMemberCount() > 3, flags == 3) << flags;
        for (int32_t frame = 1; frame <= 400; ++frame)
            behavior.SpawnStep();
        // With bit 2 the limit counts members ever spawned, so the free place stays empty however
        // long the team runs.
        if (flags == 5) {
            EXPECT_EQ(Spawns(), 4);
        }
    }
}

TEST_F(TeamTest, ABlockedSpotFailsAfterEightDrawsAndDropsTheCredit) {
    LoadTeam(6, Int("StartNbActiveMembers", 0));
    team.ResetMembers();
    CBhvTeam behavior;
    Run(behavior,
        Int("Flags", 1) + ", " + Float("SpawnFrequency", 30.0f) + ", " + Positions("SpawnPositions", {94}));
    teamWorld.blocked = true;
    Mat44 frame;
    // Called directly first, to count the attempts of a single search; the step below then makes a
    // search of its own.
    EXPECT_FALSE(behavior.ChooseSpawnPosition(frame));
    EXPECT_EQ(teamWorld.overlapTests, 8);
    // A rate of 30 at 0.1 s a frame adds 3 to the credit, so this one step is sure to try. When
    // the search fails all the credit goes, and the team must gather it anew before it tries
    // again.
    behavior.SpawnStep();
    EXPECT_EQ(behavior.spawnCredit, 0.0f);
    EXPECT_EQ(Spawns(), 0);
    // The rounded box spans the member size: half extents less the 0.05 radius.
    EXPECT_FLOAT_EQ(teamWorld.lastRadius, 0.05f);
    // Half of the 1 x 2 x 1 member is 0.5, 1 and 0.5. The rounding is added around the box, so
    // each half extent is shortened by it.
    EXPECT_FLOAT_EQ(teamWorld.lastHalf.x, 0.45f);
    EXPECT_FLOAT_EQ(teamWorld.lastHalf.y, 0.95f);
    EXPECT_FLOAT_EQ(teamWorld.lastHalf.z, 0.45f);
}

TEST_F(TeamTest, TheDrawSkipsABlockedSpotForAFreeOne) {
    LoadTeam(6, Int("StartNbActiveMembers", 0));
    team.ResetMembers();
    CBhvTeam behavior;
    Run(behavior, Positions("SpawnPositions", {90, 94}));
    teamWorld.blockedX = 90.0f;
    // 32767 is the highest draw and must still select the last position, not an index one past it.
    teamWorld.draws = {0, 0, 32767};  // the first two land on 90, the third on 94
    Mat44 frame;
    ASSERT_TRUE(behavior.ChooseSpawnPosition(frame));
    EXPECT_FLOAT_EQ(frame.r[3].x, 94.0f);
    EXPECT_EQ(teamWorld.overlapTests, 3);
}

TEST_F(TeamTest, MembersWithoutSizeSpawnNothingAndSayItOnce) {
    LoadTeam(6, Int("StartNbActiveMembers", 0));
    team.ResetMembers();
    CBhvTeam behavior;
    Run(behavior,
        Int("Flags", 1) + ", " + Float("SpawnFrequency", 30.0f) + ", " + Positions("SpawnPositions", {94}));
    // Cleared after Run, which sets a size of its own.
    team.memberSize = {0, 0, 0, 0};
    const size_t before = sink.texts.size();
    for (int32_t frame = 0; frame < 5; ++frame)
        behavior.SpawnStep();
    EXPECT_EQ(Spawns(), 0);
    // The missing size is noticed before any spot is drawn. The credit would allow a spawn in each
    // of the five frames, yet only one line is logged.
    EXPECT_EQ(teamWorld.overlapTests, 0);
    EXPECT_EQ(sink.texts.size(), before + 1);
}

TEST_F(TeamTest, ASpawnHoldsBothLocksAndARefusalOrdersTheMemberToGuard) {
    LoadTeam(2, Int("StartNbActiveMembers", 0));
    team.ResetMembers();
    CBhvTeam behavior;
    Run(behavior, Positions("SpawnPositions", {94}));
    // TakeAny hands out members[0] first, so this is the one that has to refuse.
    members[0].acceptsSpawn = 0;
    Mat44 frame = kMat44Identity;
    frame.r[3] = {94, 0, 36.5f, 1};
    // Taking a member already moves it to the active list; SpawnMember only places it and asks it.
    // That is why a member that refuses is still active afterwards and needs a guard order
    // instead.
    CEntity* member = team.TakeAny();
    ASSERT_EQ(member, &members[0]);
    EXPECT_FALSE(behavior.SpawnMember(member, frame));
    EXPECT_TRUE(members[0].locksHeld);
    EXPECT_FALSE(FireSchedulingLock().HeldByCaller());
    EXPECT_FALSE(CAiManager::AiLock().HeldByCaller());
    EXPECT_EQ(members[0].guards, 1);  // TMSF came back, the team ordered a guard
    EXPECT_TRUE(team.IsActiveMember(&members[0]));
    members[1].acceptsSpawn = 1;
    // A member that accepts gets no guard order.
    EXPECT_TRUE(behavior.SpawnMember(team.TakeAny(), frame));
    EXPECT_EQ(members[1].guards, 0);
}

// ---- The guard --------------------------------------------------------------------------------------

class GuardTest : public TeamTest {
  protected:
    GuardTest() {
        hero.classDesc = &heroClass;
        hero.name = "Hero";
        // The members stand from x = 90 on at z = 36, more than 11 m from the hero, so the
        // exception for members beside him does not apply until a test moves one.
        hero.worldMatrix.r[3] = {80, 0, 30, 1};
        other.classDesc = &CNpc::s_ClassDesc;
        other.name = "Other";
        for (size_t i = 0; i < npcs.size(); ++i) {
            npcs[i].classDesc = &CNpc::s_ClassDesc;
            npcs[i].name = kNames[i];
            npcs[i].worldMatrix.r[3] = {90.0f + float(i), 0, 36, 1};
            attacks[i].classDesc = &CNpcAttackBehavior::s_ClassDesc;
            attacks[i].owner = &npcs[i];
            // Bound by hand, because StartGuard does not enable the team. The test of enabling
            // clears this again.
            npcs[i].team = &team;
            npcs[i].SetManager(&manager);
            // Ids from 100 on keep the NPCs apart from the plain members at 1 to 6, so a pool can
            // mix both kinds.
            world.entities[100 + i] = &npcs[i];
        }
    }
    ~GuardTest() override {
        // The NPCs leave their list and the manager drops its clients while all of them still
        // exist.
        for (CNpc& npc : npcs)
            npc.LeaveList(3);
        manager.RemoveAllClients();
    }
    // The members may be in list 3 (where a member must be to strike).
    void JoinListThree() {
        for (CNpc& npc : npcs) {
            // The enabled flag and the list permission come first, as joining is asserted to
            // succeed. A failed assertion leaves only this helper, not the test that called it.
            npc.stateFlags |= kEntityEnabled;
            npc.permissionsC = kAllClientLists;
            ASSERT_TRUE(npc.JoinList(3));
        }
    }
    void StartGuard(const std::string& keys) {
        // The pool names the four NPCs. With no start count given, ResetMembers activates all of
        // them.
        teamImage =
            ItemTree(R"({"name": "Pool", "type": "UINT64", "array": true, "values": [100, 101, 102, 103]})");
        team.Load(nullptr, oxXMBNode::InitFromBuffer(teamImage.data(), teamImage.size()));
        team.Init();
        team.ResetMembers();
        Run(guard, keys);
    }
    // The member aims at the target and strikes (or only walks at it).
    void Attack(size_t i, CEntity* target, bool striking) {
        npcs[i].runningBehavior = &attacks[i];  // taking a member from the pool stops what it ran
        // Must run while m_Target still holds the old target: it gets both old and new to move the
        // member from one group to the other. After the assignment the two would be equal and the
        // old group would never be left.
        guard.UpdateTargetGroups(&npcs[i], attacks[i].m_Target, target);
        attacks[i].m_Target = target;
        attacks[i].state = striking ? CNpcAttackBehavior::kStrike : CNpcAttackBehavior::kReposition;
    }
    static constexpr const char* kNames[4] = {"Sentry", "Marksman", "Third", "Fourth"};
    // Declared first so that it outlives the members it manages (a client leaves its manager's lists as
    // it ends).
    CManager manager{kManagerSlots, "guard test manager"};  // out of the table's walks
    // The class code is what makes this plain entity the hero for the guard; the name plays no
    // part in it.
    CEntityClassDesc heroClass{.code = MakeClassCode("AHRO")};
    CEntity hero;
    CNpc other;
    std::vector<CNpc> npcs = std::vector<CNpc>(4);
    std::vector<CNpcAttackBehavior> attacks = std::vector<CNpcAttackBehavior>(4);
    CBhvTeamGuard guard;
};

TEST_F(GuardTest, ASecondStrikerIsRefusedWhileTheFirstStrikesAndGrantedAfter) {
    StartGuard(Int("MaximumMemberAttackingSomebody", 1));
    JoinListThree();
    Attack(0, &other, true);
    Attack(1, &other, false);
    EXPECT_FALSE(guard.CanAttack(&npcs[1], &other));
    EXPECT_TRUE(guard.CanAttack(&npcs[0], &other));  // the striker does not count itself
    // Strikers are counted by their current state, so leaving the strike frees the place without
    // any call to the guard.
    attacks[0].state = CNpcAttackBehavior::kReposition;
    EXPECT_TRUE(guard.CanAttack(&npcs[1], &other));
    // A member out of list 3 never strikes.
    npcs[2].LeaveList(3);
    // Nobody is striking at this point, so the refusal can only come from the member being out of
    // the list.
    Attack(2, &other, false);
    EXPECT_FALSE(guard.CanAttack(&npcs[2], &other));
}

TEST_F(GuardTest, BesideTheHeroNoCountButALimitOfZeroStopsEveryone) {
    StartGuard(Int("MaximumMemberAttackingVoskar", 1));
    JoinListThree();
    Attack(0, &hero, true);
    Attack(1, &hero, false);
    EXPECT_FALSE(guard.CanAttack(&npcs[1], &hero));
    npcs[1].worldMatrix.r[3] = {81.5f, 0, 30, 1};  // 1.5 m away
    EXPECT_TRUE(guard.CanAttack(&npcs[1], &hero));
    // The zero limits are set with the member still 1.5 m from the hero, which shows that zero is
    // tested before the exception for closeness.
    guard.MaximumMemberAttackingVoskar = 0;
    guard.MaximumMemberTargetingVoskar = 0;
    EXPECT_FALSE(guard.CanAttack(&npcs[1], &hero));
    EXPECT_FALSE(guard.CanTarget(&hero));
}

// Asks whether one more may join: groups of 0 and 1 pass a limit of 2, a group of 2 does not.
TEST_F(GuardTest, TargetingCountsTheGroupAgainstItsLimit) {
    StartGuard(Int("MaximumMemberTargetingVoskar", 2));
    EXPECT_TRUE(guard.CanTarget(&hero));
    Attack(0, &hero, false);
    EXPECT_TRUE(guard.CanTarget(&hero));
    Attack(1, &hero, false);
    EXPECT_FALSE(guard.CanTarget(&hero));
    Attack(1, nullptr, false);  // one leaves
    EXPECT_TRUE(guard.CanTarget(&hero));
    EXPECT_FALSE(guard.CanTarget(nullptr));
    EXPECT_FALSE(guard.CanTarget(&team));  // neither the hero nor an NPC: limit 0
}

TEST_F(GuardTest, AttackersSpreadInEqualSectorsAroundTheirTarget) {
    StartGuard("");
    for (size_t i = 0; i < 4; ++i)
        Attack(i, &hero, false);
    guard.AssignSectors();
    // The circle is divided by the number in the group: 2 pi / 4 = pi / 2 each, with the sectors
    // starting at 0, pi / 2, pi and 3 pi / 2.
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_NEAR(attacks[i].m_ApproachAngleBase, float(i) * kPi / 2, 1e-5f) << i;
        EXPECT_NEAR(attacks[i].m_ApproachAngleSpread, kPi / 2, 1e-5f) << i;
    }
    // One runs no attack: the others close up, the width stays a quarter.
    npcs[1].runningBehavior = nullptr;
    guard.AssignSectors();
    EXPECT_NEAR(attacks[0].m_ApproachAngleBase, 0.0f, 1e-5f);
    EXPECT_NEAR(attacks[2].m_ApproachAngleBase, kPi / 2, 1e-5f);
    EXPECT_NEAR(attacks[3].m_ApproachAngleBase, kPi, 1e-5f);
    EXPECT_NEAR(attacks[3].m_ApproachAngleSpread, kPi / 2, 1e-5f);
}

TEST_F(GuardTest, AGroupGoesWithItsLastMember) {
    StartGuard("");
    Attack(0, &hero, false);
    Attack(1, &other, false);
    EXPECT_EQ(guard.groupCount, 2);
    // The count is global, so the test compares differences and does not expect a fixed value.
    const int32_t inUse = TeamTargetGroupsInUse();
    // The only member aiming at the other NPC changes to the hero. Its old group is empty and
    // returns to the pool, and no new one is needed because the hero already has a group.
    Attack(1, &hero, false);
    EXPECT_EQ(guard.groupCount, 1);
    EXPECT_EQ(TeamTargetGroupsInUse(), inUse - 1);
    ASSERT_NE(guard.FindGroup(&hero), nullptr);
    EXPECT_EQ(guard.FindGroup(&hero)->members.count, 2u);
    guard.DestroyAllGroups();
    EXPECT_EQ(guard.groupCount, 0);
}

TEST_F(GuardTest, WithTheGroupPoolEmptyNobodyIsGroupedAndTheLimitsSeeNoGroup) {
    StartGuard(Int("MaximumMemberTargetingVoskar", 1));
    // With no capacity a group cannot be created, and the member simply stays ungrouped. Targets
    // are counted from the groups, so the limit of 1 still lets others through although one member
    // is aiming at the hero.
    SetTeamTargetGroupCapacity(0);
    Attack(0, &hero, false);
    EXPECT_EQ(guard.groupCount, 0);
    EXPECT_TRUE(guard.CanTarget(&hero));
    // The capacity is global and outlives the fixture, so it must be restored for the tests that
    // follow.
    SetTeamTargetGroupCapacity(1024);
}

TEST_F(GuardTest, OneInspectorAtATime) {
    StartGuard("");
    CEntity thing, otherThing;
    EXPECT_TRUE(guard.CanInspect(&npcs[0], &thing));
    // Two rules are at work. The limit, 1 when no key is given, counts the other members
    // inspecting anything at all. Apart from it, a thing already under inspection is refused to a
    // second member even when the limit has room.
    npcs[0].inspecting = 1;
    npcs[0].inspectedThing = &thing;
    EXPECT_TRUE(guard.CanInspect(&npcs[0], &thing));  // itself is not counted
    EXPECT_FALSE(guard.CanInspect(&npcs[1], &thing));
    EXPECT_FALSE(guard.CanInspect(&npcs[1], &otherThing));
    guard.MaximumMemberInspecting = 2;
    EXPECT_TRUE(guard.CanInspect(&npcs[1], &otherThing));
    EXPECT_FALSE(guard.CanInspect(&npcs[1], &thing));
}

TEST_F(GuardTest, TheTeamAnswersItsMembersThroughItsGuard) {
    StartGuard(Int("MaximumMemberAttackingSomebody", 1));
    JoinListThree();
    // A member reaches its team only through this interface; the team passes the question on to
    // the behaviour it is running.
    INpcTeamLink* link = npcs[1].TeamLink();
    ASSERT_EQ(link, static_cast<INpcTeamLink*>(&team));
    Attack(0, &other, true);
    Attack(1, &other, false);
    RegisterMsgClass(CMsgTeamAttackRequest::s_ClassInfo);
    EXPECT_FALSE(link->RequestAttack(npcs[1]));
    attacks[0].state = CNpcAttackBehavior::kReposition;
    EXPECT_TRUE(link->RequestAttack(npcs[1]));
    // Without a team behaviour the team grants everything.
    team.runningBehavior = nullptr;
    EXPECT_TRUE(link->CanTarget(npcs[1], &hero));
}

}  // namespace
}  // namespace npc_team_test

namespace npc_team_test {
namespace {

TEST_F(GuardTest, EnablingBindsEveryNpcMemberAndMeasuresTheLargest) {
    // The pool mixes two NPCs with the plain member of id 5. That one counts as a pooled member
    // and stays inactive, since only two are to start active.
    teamImage = ItemTree(R"({"name": "Pool", "type": "UINT64", "array": true, "values": [100, 101, 5]}, )" +
                         Int("StartNbActiveMembers", 2) + ", " + Int("FreezeAtStartWhenNoCollision", 1) +
                         ", " + Int("Alignment", 1));
    team.Load(nullptr, oxXMBNode::InitFromBuffer(teamImage.data(), teamImage.size()));
    team.Init();
    team.name = "DemoGuards";  // the item has no name of its own
    // The fixture has already bound the members, so the binding is removed to show that Enable
    // makes it.
    npcs[0].team = npcs[1].team = nullptr;
    // Each axis takes its own maximum: the width comes from the first member, height and length
    // from the second. The result, 1.2 x 2.1 x 0.9, is a size no single member has.
    npcs[0].width = 1.2f;
    npcs[1].height = 2.1f;
    npcs[1].length = 0.9f;
    team.Enable();
    EXPECT_EQ(team.ActiveMemberCount(), 2);
    EXPECT_EQ(team.InactiveMemberCount(), 1);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(npcs[i].team, &team) << i;
        EXPECT_EQ(npcs[i].groundCheckRequest, 1) << i;
        EXPECT_EQ(npcs[i].GetAlignment(), 1) << i;
    }
    EXPECT_FLOAT_EQ(team.memberSize.x, 1.2f);
    EXPECT_FLOAT_EQ(team.memberSize.y, 2.1f);
    EXPECT_FLOAT_EQ(team.memberSize.z, 0.9f);
    // Alignment 1 against 0 is hostile, against 1 not.
    CNpc loner;  // no team: alignment 0
    EXPECT_EQ(npcs[0].GetAttitude(&loner), 1);
    EXPECT_EQ(npcs[0].GetAttitude(&npcs[1]), 0);
    EXPECT_TRUE(std::any_of(sink.texts.begin(), sink.texts.end(), [](const std::string& line) {
        return line.find("Team DemoGuards: 2 of 3 members active (alignment 1)") != std::string::npos;
    })) << ::testing::PrintToString(sink.texts);
    // Ending the team must undo the binding, or the NPCs would keep a pointer to a team that is
    // over.
    team.Term();
    EXPECT_EQ(npcs[0].team, nullptr);
}

TEST_F(GuardTest, ScriptsSpawnAGivenOrAnyMemberAndGiveOneBack) {
    teamImage = ItemTree(R"({"name": "Pool", "type": "UINT64", "array": true, "values": [1, 2, 3]}, )" +
                         Int("StartNbActiveMembers", 0));
    team.Load(nullptr, oxXMBNode::InitFromBuffer(teamImage.data(), teamImage.size()));
    team.Init();
    team.ResetMembers();
    Run(guard, "");
    Mat44 frame = kMat44Identity;
    frame.r[3] = {94, 0, 36.5f, 1};
    // Spawning takes two calls: this one checks and remembers the member, and SpawnAt then places
    // the one remembered. It must come first each time.
    ASSERT_TRUE(guard.SquadAcceptsSpawn(&members[2]));
    guard.SpawnAt(frame);
    EXPECT_EQ(members[2].spawns, 1);
    EXPECT_FLOAT_EQ(members[2].worldMatrix.r[3].z, 36.5f);
    EXPECT_FALSE(guard.SquadAcceptsSpawn(&members[2]));  // already active
    // Null asks for any member. The third is already active, so the first free one, members[0], is
    // taken.
    ASSERT_TRUE(guard.SquadAcceptsSpawn(nullptr));
    guard.SpawnAt(frame);
    EXPECT_EQ(members[0].spawns, 1);
    EXPECT_EQ(team.ActiveMemberCount(), 2);
    // Giving a member back returns it to the inactive list, so the active count drops from 2 to 1.
    guard.SquadUnspawn(&members[2]);
    EXPECT_EQ(team.ActiveMemberCount(), 1);
}

}  // namespace
}  // namespace npc_team_test

namespace npc_team_test {
namespace {

// From x = 97 the distances are 7, 1 and 11, so 98 wins. On a tie a later position must be
// strictly nearer to replace the one found, which makes the order of the list matter. With an
// empty list the answer is false.
TEST_F(TeamTest, TheNearestFallBackWinsAndTheFirstOfEquals) {
    CBhvTeam behavior;
    Run(behavior, Positions("FallBackPositions", {90, 98, 86}));
    Vec4 out = {};
    EXPECT_TRUE(behavior.NearestFallBack({97, 0, 36.5f, 1}, out));
    EXPECT_FLOAT_EQ(out.x, 98.0f);
    EXPECT_TRUE(behavior.NearestFallBack({94, 0, 36.5f, 1}, out));  // 90 and 98 both 4 m away
    EXPECT_FLOAT_EQ(out.x, 90.0f);
    CBhvTeam none;
    Run(none, "");
    EXPECT_FALSE(none.NearestFallBack({94, 0, 36.5f, 1}, out));
}

TEST_F(TeamTest, MembersAreReadByIndexWithinThePoolOnly) {
    // Reading by index works on the loaded pool, without any reset or activation. Valid indexes
    // are 0 and 1; either side of them gives null instead of a read outside the list.
    LoadTeam(2, "");
    EXPECT_EQ(team.MemberListCount(), 2);
    EXPECT_EQ(team.MemberAt(1), &members[1]);
    EXPECT_EQ(team.MemberAt(2), nullptr);
    EXPECT_EQ(team.MemberAt(-1), nullptr);
}

TEST(NpcTeamWorld, TheDefaultWorldHasNothingInTheWay) {
    // Null selects the built-in world. Its draws stay within 0 to 32767, the range the position
    // draw relies on.
    SetNpcTeamWorld(nullptr);
    EXPECT_FALSE(NpcTeamWorld().BoxOverlaps(kMat44Identity, {0.5f, 0.5f, 0.5f, 0}, 0.05f));
    const int32_t draw = NpcTeamWorld().Rand15();
    EXPECT_GE(draw, 0);
    EXPECT_LE(draw, 32767);
}

TEST_F(GuardTest, AGuardWithoutTeamSpawnsNothingAndItsEndFreesItsGroups) {
    // It has no owner and so no pool to take a member from: the answer is no.
    CBhvTeamGuard alone;
    EXPECT_FALSE(alone.SquadAcceptsSpawn(nullptr));
    StartGuard("");
    const int32_t before = TeamTargetGroupsInUse();
    Attack(0, &hero, false);
    Attack(1, &other, false);
    EXPECT_EQ(TeamTargetGroupsInUse(), before + 2);
    // Ending the behaviour returns both groups to the shared pool, though their members still have
    // targets.
    guard.Term();
    EXPECT_EQ(guard.groupCount, 0);
    EXPECT_EQ(TeamTargetGroupsInUse(), before);
}

// The fissure's call for an attack is answered by the last active member running the fissure-ride attack
// when it fights or strikes: whether it is at its spot, facing along the frame. Otherwise no one answers yes.
TEST_F(GuardTest, TheLastFissureRiderFightingAnswersWhetherItIsReadyToStrike) {
    StartGuard("");
    CBhvTeamGuardFissure fissureGuard;
    // Takes over from the guard as the team's running behaviour; the four members activated by
    // StartGuard remain active.
    Run(fissureGuard, "");
    ASSERT_EQ(team.inUse.count, 4u);
    std::vector<CNpcFissureRideAttack> riders(2);
    for (size_t i = 0; i < riders.size(); ++i) {
        riders[i].classDesc = &CNpcFissureRideAttack::s_ClassDesc;
        riders[i].owner = &npcs[i];
        npcs[i].runningBehavior = &riders[i];
        // Both riders begin at their spot and facing the right way, so in the cases below only the
        // states and the last rider's arrival make a difference.
        npcs[i].moveOrder.busy = npcs[i].facingRecord.busy = 0;
        npcs[i].moveOrder.reached = npcs[i].facingRecord.done = 1;
    }
    struct Case {
        const char* name;
        int32_t first, last;
        uint8_t lastReached;
        uint8_t accepted;
    };
    const Case cases[] = {
        {"the last fights in place", CNpcAttackBehavior::kWait, CNpcAttackBehavior::kFight, 1, 1},
        {"the last strikes", CNpcAttackBehavior::kWait, CNpcAttackBehavior::kStrike, 1, 1},
        {"the last is on its way", CNpcAttackBehavior::kFight, CNpcAttackBehavior::kFight, 0, 0},
        {"only the first is ready: the last decides", CNpcAttackBehavior::kFight, CNpcAttackBehavior::kWait,
         1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        riders[0].state = c.first;
        riders[1].state = c.last;
        npcs[1].moveOrder.reached = c.lastReached;
        CMsgTeamLaunchFissureAttack request;
        // Neither yes nor no, so a handler that left the answer unwritten would fail in every
        // case.
        request.accepted = 7;
        fissureGuard.OnMsgTeamLaunchFissureAttack(nullptr, request);
        EXPECT_EQ(request.accepted, c.accepted);
    }
    // The riders are local and end before the NPCs of the fixture, which must not be left pointing
    // at them.
    for (size_t i = 0; i < riders.size(); ++i)
        npcs[i].runningBehavior = nullptr;
}

TEST(NpcTeamClasses, StartUpRegistersTheTeamItsMessagesAndBehaviours) {
    RegisterNpcTeamClasses();
    // Lookups work on the built tables, so this has to come after the registration and before the
    // first find.
    BuildClassRegistries();
    CEntityClassDesc** team = FindEntityClass(MakeClassCode("ATEA"));
    ASSERT_NE(team, nullptr);
    EXPECT_EQ((*team)->manager, &g_EntityPoolManager);
    EXPECT_TRUE((*team)->IsKindOf(MakeClassCode("EPOO")));
    for (const char* code : {"_TEA", "ATBB", "ATBG", "ATBF"})
        EXPECT_NE(FindBehaviorClass(MakeClassCode(code)), nullptr) << code;
    for (const char* code : {"TMMD", "TMTL", "TMEF", "TMSF", "TLAF"})
        EXPECT_NE(FindMsgClass(MakeClassCode(code)), nullptr) << code;
    // The tables are global; freeing them keeps these classes out of the tests that follow.
    FreeClassRegistries();
}

}  // namespace
}  // namespace npc_team_test

namespace npc_team_test {
namespace {

TEST_F(TeamTest, SmallMembersGetAQuarterOfTheirSmallestSideAsTheBoxsRounding) {
    struct Case {
        float smallest, radius;
    };
    // The rounding is a quarter of the smallest side, at most 0.05: 0.08 gives 0.02, and 0.2 just
    // reaches the cap. A quarter always leaves a box, since half a side less a quarter is still
    // positive: 0.04 - 0.02 = 0.02.
    for (const Case c : {Case{0.08f, 0.02f}, Case{0.1f, 0.025f}, Case{0.2f, 0.05f}}) {
        CBhvTeam behavior;
        Run(behavior, Positions("SpawnPositions", {94}));
        team.memberSize = {c.smallest, 2.0f, 1.0f, 0.0f};
        Mat44 frame;
        ASSERT_TRUE(behavior.ChooseSpawnPosition(frame));
        EXPECT_FLOAT_EQ(teamWorld.lastRadius, c.radius) << c.smallest;
        EXPECT_FLOAT_EQ(teamWorld.lastHalf.x, c.smallest * 0.5f - c.radius) << c.smallest;
    }
}

TEST_F(TeamTest, NoSpawnPositionNoSpawnAndNoAlignmentKeyNoSide) {
    LoadTeam(2, "");
    EXPECT_EQ(team.GetAlignment(), -1);
    EXPECT_TRUE(sink.texts.empty()) << ::testing::PrintToString(sink.texts);  // no side is not an error
    CBhvTeam behavior;
    Run(behavior, "");
    Mat44 frame;
    // With an empty list there is nothing to draw from, so the search fails before any overlap
    // test.
    EXPECT_FALSE(behavior.ChooseSpawnPosition(frame));
    EXPECT_EQ(teamWorld.overlapTests, 0);
}

}  // namespace
}  // namespace npc_team_test
