// Group entities: which lists their members may join, exclusive sub-groups chosen by Priority, removal,
// the hero's active zone, and messages fanned out to the members.
#include "game/lighting/groups/group_entity.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "game/objects/hashes.h"
#include "game/objects/messages/entity_messages.h"
#include "game/objects/objects_fixture.h"
#include "game/objects/registry/manager.h"

namespace {

using zorva::test::ItemTree;

// A zone the hero stands in or not.
class HeroZoneWorld final : public CGroupWorld {
  public:
    // The world hands itself out as the zone: a non-null token for id 0x5A and null for other ids.
    // HeroInZone ignores the pointer, so the token's identity does not matter.
    const void* ResolveZone(CResourceBank*, uint64_t id) override { return id == 0x5A ? this : nullptr; }
    // Two answers in one call: the return value says whether there is a hero, and `in` says
    // whether that hero is inside. `in` is written even without a hero, so a test can check that
    // the group ignores it then.
    bool HeroInZone(const void*, bool& in) override {
        in = inside;
        return hero;
    }
    void RefreshTeam(CEntity&) override { ++teamRefreshes; }
    bool hero = false;
    bool inside = false;
    int teamRefreshes = 0;
};

// Counts the messages it handles, in a shared order log.
class CountingEntity final : public CEntity {
  public:
    // Logs the entity's name instead of running a handler. With `order` null the entity stays
    // silent, so a test gives the log just to the members it wants to follow.
    int32_t HandleMessage(CEntity* sender, CMsg& message, EntityMsgThunk entityHandler,
                          BehaviorMsgThunk behaviorHandler) override {
        (void)sender, (void)message, (void)entityHandler, (void)behaviorHandler;
        if (order) order->push_back(name);
        return 7;  // what a member answers never reaches the sender
    }
    std::vector<const char*>* order = nullptr;
};

// Fixture that builds groups and plain members by hand and owns them. Both are held through
// unique_ptr, so the references MakeGroup and MakeMember return stay valid while the vectors grow.
class GroupEntityTest : public zorva::test::ObjectModelTest {
  protected:
    GroupEntityTest() { SetGroupWorld(&world); }
    // Unhooks everything while all entities still exist. LeaveList also changes the masks of the
    // members, so it runs before the member lists are cleared, and the group world is uninstalled
    // last because the groups may still ask it until then.
    ~GroupEntityTest() override {
        for (auto& group : groups) {
            for (uint32_t k = 0; k < kClientLists; ++k)
                group->LeaveList(k);
            group->members.Clear();
            group->subGroups.Clear();
            group->SetManager(nullptr);
        }
        for (auto& entity : plain)
            entity->SetManager(nullptr);
        SetGroupWorld(nullptr);
    }
    // Builds an enabled, managed group that starts inactive: its permissionsC holds none of
    // kUpdateLists until a test turns the group on. A zone of 0 means no active zone.
    CGroupEntity& MakeGroup(uint32_t options, float priority, uint64_t zone = 0) {
        // The fixture keeps the image so that its bytes outlive the load. When the outer vector
        // grows, the inner vectors are moved and their data stays at the same address.
        images.push_back(ItemTree(
            R"({"name": "GroupOptions", "type": "SINT32", "value": )" + std::to_string(options) +
            R"(}, {"name": "ActiveZone", "type": "UINT64", "value": )" + std::to_string(zone) + "}"));
        groups.push_back(std::make_unique<CGroupEntity>());
        CGroupEntity& group = *groups.back();
        group.classDesc = &CGroupEntity::s_ClassDesc;
        group.Load(nullptr, oxXMBNode::InitFromBuffer(images.back().data(), images.back().size()));
        // Priority is not among the image's keys, so it is set by hand once the load is over.
        group.priority = priority;
        group.SetManager(&manager);
        group.stateFlags |= kEntityEnabled;
        // The load got no resource bank, so the zone is resolved here through the test world.
        group.activeZone = zone ? world.ResolveZone(nullptr, zone) : nullptr;
        group.ApplyActiveState();
        return group;
    }
    // The class descriptor is that of a plain CEntity although the C++ type is CountingEntity, so
    // a check by descriptor sees an ordinary entity.
    CountingEntity& MakeMember(const char* name) {
        plain.push_back(std::make_unique<CountingEntity>());
        CountingEntity& entity = *plain.back();
        entity.classDesc = &CEntity::s_ClassDesc;
        entity.name = name;
        entity.SetManager(&manager);
        entity.stateFlags |= kEntityEnabled;
        return entity;
    }
    // The sub-group filed in its parent as the entity world files it.
    static void File(CGroupEntity& parent, CEntity& member) {
        // The back reference and the grouped flag come first, so AddMember receives an entity that
        // already names this group as its parent.
        member.parentGroup = &parent;
        member.stateFlags |= kEntityGrouped;
        parent.AddMember(member);
    }

    // Fields are destroyed in reverse order: the entities go first, then the images, and last the
    // manager and the world they were attached to.
    HeroZoneWorld world;
    CManager manager{18, "groups test"};
    std::vector<std::vector<uint8_t>> images;
    std::vector<std::unique_ptr<CGroupEntity>> groups;
    std::vector<std::unique_ptr<CountingEntity>> plain;
};

TEST_F(GroupEntityTest, MembersFollowTheListsTheirGroupJoinsAndLeaves) {
    CGroupEntity& group = MakeGroup(0, 0.5f);
    CountingEntity& lamp = MakeMember("lamp");
    File(group, lamp);
    // Bit k of a permissions mask stands for list k. A grouped member keeps bit 0, and its other
    // bits follow the lists its group is in, here none, so the mask is 1.
    EXPECT_EQ(lamp.permissionsA, 1u) << "the group has joined nothing yet";
    EXPECT_EQ(group.permissionsC & CGroupEntity::kUpdateLists, 0u) << "inactive at construction";

    group.EnableGroup();
    EXPECT_EQ(group.GroupEnabledByte(), 1);
    group.PreUpdate();  // joins lists 1 to 4 as its masks now allow (list 0 waits for the manager's check)
    EXPECT_EQ(group.ActiveLists(), CGroupEntity::kUpdateLists);
    // Lists 1 to 4 give 2 + 4 + 8 + 16 = 30, and the member's own bit 0 makes 31.
    EXPECT_EQ(lamp.permissionsA, 31u);

    group.DeactivateGroup();
    group.PreUpdate();
    EXPECT_FALSE(group.IsInList(3));
    EXPECT_EQ(lamp.permissionsA, 1u) << "the member leaves with its group";

    // The group is in none of the update lists at this point, so the 31 checked next comes from
    // the removal itself and not from the group's lists.
    group.RemoveMember(lamp);
    EXPECT_EQ(lamp.permissionsA, 31u) << "removed, it joins lists on its own again";
    EXPECT_FALSE(group.HoldsMember(lamp));
}

TEST_F(GroupEntityTest, AnExclusiveGroupLetsOnlyItsActiveSubGroupOfHighestPriorityFollow) {
    CGroupEntity& parent = MakeGroup(CGroupEntity::kOptionExclusiveSubGroups, 0.5f);
    parent.EnableGroup();
    parent.PreUpdate();
    const uint32_t parentLists = parent.ActiveLists();
    ASSERT_EQ(parentLists, CGroupEntity::kUpdateLists);  // list 0 waits for the manager's check
    CGroupEntity& low = MakeGroup(0, 1.0f);
    CGroupEntity& high = MakeGroup(0, 2.0f);
    low.EnableGroup();
    high.EnableGroup();
    // Filing low first makes it the active sub-group, so filing high must displace it (2 > 1) and
    // push its mask back to 1.
    File(parent, low);
    File(parent, high);
    EXPECT_EQ(parent.ActiveSubGroup(), &high);
    EXPECT_EQ(high.permissionsA, parentLists | 1u);
    EXPECT_EQ(low.permissionsA, 1u);

    // A lower candidate does not displace the current one.
    parent.OfferSubGroup(low);
    EXPECT_EQ(parent.ActiveSubGroup(), &high);

    // The Priority 2 group goes off: the Priority 1 group takes over.
    high.DeactivateGroup();
    // DeactivateGroup on the child reaches the parent by itself; no RefreshGroupMembers call is
    // needed, unlike after a direct write to the enabled byte.
    EXPECT_EQ(parent.ActiveSubGroup(), &low);
    EXPECT_EQ(low.permissionsA, parentLists | 1u);
    EXPECT_EQ(high.permissionsA, 1u);

    // The parent's lists reach only the active sub-group.
    parent.LeaveList(3);
    // List 3 is bit 8: 30 without 8 is 22, and bit 0 makes 23.
    EXPECT_EQ(low.permissionsA, (parentLists & ~8u) | 1u);
    EXPECT_EQ(high.permissionsA, 1u);
    parent.JoinList(3);
    EXPECT_EQ(low.permissionsA, parentLists | 1u);

    // Removing the active sub-group, still active, never hands the place back to itself.
    high.ActivateGroup();
    // Turning high on again offers it to the parent, and its 2 beats low's 1.
    ASSERT_EQ(parent.ActiveSubGroup(), &high);
    // At this moment high is still enabled and still has the top Priority, so the search for a
    // successor has to leave out the group being removed.
    parent.RemoveMember(high);
    EXPECT_EQ(parent.ActiveSubGroup(), &low);
    EXPECT_EQ(high.permissionsA, 31u);
}

TEST_F(GroupEntityTest, AnInactiveSubGroupIsHeldBackAndWithdrawingAnotherThanTheActiveOneChangesNothing) {
    CGroupEntity& parent = MakeGroup(CGroupEntity::kOptionExclusiveSubGroups, 0.5f);
    parent.RefreshGroupMembers();  // no active sub-group: nothing to hand over
    EXPECT_EQ(parent.ActiveSubGroup(), nullptr);
    CGroupEntity& first = MakeGroup(0, 1.0f);
    CGroupEntity& idle = MakeGroup(0, 5.0f);
    first.EnableGroup();
    File(parent, first);
    // Priority 5 would beat 1, but idle is not enabled and so does not compete.
    File(parent, idle);
    EXPECT_EQ(idle.permissionsA, 1u) << "an inactive sub-group joins list 0 only";
    EXPECT_EQ(parent.ActiveSubGroup(), &first);
    // Active without being offered (its byte set as a script's enable leaves it before the offer): the
    // withdrawal of a group that is not the active one chooses nothing anew.
    idle.GroupEnabledByte() = 1;
    CountingEntity& stranger = MakeMember("stranger");
    // A fresh choice here would pick idle, which now counts as enabled and has Priority 5. That
    // `first` stays shows that no choice was made.
    parent.WithdrawSubGroup(stranger);
    EXPECT_EQ(parent.ActiveSubGroup(), &first);
}

TEST_F(GroupEntityTest, OnEqualPriorityTheFirstActiveSubGroupTakesOver) {
    CGroupEntity& parent = MakeGroup(CGroupEntity::kOptionExclusiveSubGroups, 0.5f);
    CGroupEntity& a = MakeGroup(0, 1.0f);
    CGroupEntity& b = MakeGroup(0, 1.0f);
    CGroupEntity& top = MakeGroup(0, 2.0f);
    // Filed in the order a, b, top. Once top is off, a and b tie at 1, and the tie does not let
    // the later b replace a.
    for (CGroupEntity* g : {&a, &b, &top}) {
        g->EnableGroup();
        File(parent, *g);
    }
    ASSERT_EQ(parent.ActiveSubGroup(), &top);
    top.DeactivateGroup();
    EXPECT_EQ(parent.ActiveSubGroup(), &a);
}

TEST_F(GroupEntityTest, AnExclusiveGroupRemovesAPlainMemberFromItsMembers) {
    CGroupEntity& parent = MakeGroup(CGroupEntity::kOptionExclusiveSubGroups, 0.5f);
    CountingEntity& member = MakeMember("member");
    // A plain entity is kept among the members even when the group is exclusive, and takes no part
    // in the contest by Priority.
    File(parent, member);
    ASSERT_TRUE(parent.HoldsMember(member));
    parent.RemoveMember(member);
    EXPECT_FALSE(parent.HoldsMember(member));
    EXPECT_EQ(member.permissionsA, 31u);
}

TEST_F(GroupEntityTest, InitWithdrawsTheUpdateListsOfAnInactiveGroupAndClearRuntimeForgetsEverything) {
    CGroupEntity& group = MakeGroup(0, 0.5f);
    group.Init();
    EXPECT_EQ(group.permissionsC & CGroupEntity::kUpdateLists, 0u) << "the base allowed lists 2 and 3";
    EXPECT_NE(group.permissionsC & 1u, 0u);
    CountingEntity& member = MakeMember("member");
    File(group, member);
    // Any non-null entity will do here; it just gives ClearRuntime a reference to forget.
    group.parentGroup = &member;
    group.ClearRuntime();
    EXPECT_FALSE(group.HoldsMember(member));
    EXPECT_EQ(group.parentGroup, nullptr) << "the base's references are forgotten too";
}

TEST_F(GroupEntityTest, AScriptDisabledSubGroupHandsOverThroughItsParentsRefresh) {
    CGroupEntity& parent = MakeGroup(CGroupEntity::kOptionExclusiveSubGroups, 0.5f);
    CGroupEntity& a = MakeGroup(0, 1.0f);
    CGroupEntity& b = MakeGroup(0, 3.0f);
    a.EnableGroup();
    b.EnableGroup();
    File(parent, a);
    File(parent, b);
    ASSERT_EQ(parent.ActiveSubGroup(), &b);
    // Writing the byte directly tells the parent nothing, so b remains its active sub-group until
    // the refresh finds it off and picks a.
    b.GroupEnabledByte() = 0;  // as the script's disable leaves it
    parent.RefreshGroupMembers();
    EXPECT_EQ(parent.ActiveSubGroup(), &a);
}

TEST_F(GroupEntityTest, TheHerosPresenceInTheActiveZoneDecidesTheStateEachFirstPass) {
    struct Case {
        bool hero, inside;
        uint8_t before, after;
    };
    // With a hero the state becomes `inside`, whatever it was before. Without one it stays as it
    // was: the last two rows set `inside` against the prior state, so a group that read it anyway
    // would flip and fail.
    const Case cases[] = {{true, true, 0, 1}, {true, false, 1, 0}, {false, false, 1, 1}, {false, true, 0, 0}};
    for (const Case& c : cases) {
        CGroupEntity& group = MakeGroup(0, 0.5f, 0x5A);
        if (c.before) group.ActivateGroup();
        world.hero = c.hero;
        world.inside = c.inside;
        group.PreUpdate();
        EXPECT_EQ(group.active, c.after) << "hero " << c.hero << " inside " << c.inside;
    }
    // No zone: a hero inside changes nothing.
    CGroupEntity& free = MakeGroup(0, 0.5f);
    world.hero = world.inside = true;
    free.PreUpdate();
    EXPECT_EQ(free.active, 0);
}

TEST_F(GroupEntityTest, SleepKeepsTheActiveStateAndWakeRestoresIt) {
    CGroupEntity& group = MakeGroup(0, 0.5f);
    group.ActivateGroup();
    // Deactivate puts the whole entity to sleep, while DeactivateGroup just turns the group off.
    // Sleeping moves `active` into `wasActive`; Activate moves it back and clears `wasActive`.
    group.Deactivate();
    EXPECT_EQ(group.active, 0);
    EXPECT_EQ(group.stateFlags & kEntityEnabled, 0u) << "the base sleeps too";
    EXPECT_EQ(group.wasActive, 1);
    EXPECT_EQ(group.permissionsC & CGroupEntity::kUpdateLists, 0u);
    group.Activate();
    EXPECT_EQ(group.active, 1);
    EXPECT_EQ(group.wasActive, 0);
    EXPECT_EQ(group.permissionsC & CGroupEntity::kUpdateLists, CGroupEntity::kUpdateLists);
}

TEST_F(GroupEntityTest, MembersHearAMessageBeforeSubGroupsAndTheSenderGetsTheGroupsAnswer) {
    CGroupEntity& parent = MakeGroup(CGroupEntity::kOptionExclusiveSubGroups, 0.5f);
    std::vector<const char*> order;
    CountingEntity& first = MakeMember("first");
    CountingEntity& second = MakeMember("second");
    first.order = second.order = &order;
    CGroupEntity& sub = MakeGroup(0, 1.0f);
    // The sub-group is filed first: the members still hear the message before it.
    File(parent, sub);
    File(parent, first);
    File(parent, second);
    CountingEntity& subMember = MakeMember("sub member");
    subMember.order = &order;
    // This member is filed in sub and not in parent, so its entry in the log proves that the
    // sub-group passes the message on to its own members.
    File(sub, subMember);
    CMsgEntHit hit;
    const int32_t answer = hit.Dispatch(nullptr, &parent);
    EXPECT_NE(answer, 7) << "the group's own answer, not its members'";
    EXPECT_EQ(order, (std::vector<const char*>{"first", "second", "sub member"}));
}

TEST_F(GroupEntityTest, TeamMembersAreToldToRefreshWhenTheGroupJoinsAList) {
    // Static because the fixture's entity still points to this descriptor after the test body has
    // returned.
    static CEntityClassDesc teamClass =
        EntityClassDescOf<CountingEntity>(MakeClassCode("ATEA"), nullptr, 0, &CEntity::s_ClassDesc);
    CGroupEntity& group = MakeGroup(0, 0.5f);
    CountingEntity& plainMember = MakeMember("plain");
    CountingEntity& team = MakeMember("team");
    // Both members have the same C++ type; the descriptor alone marks this one as a team.
    team.classDesc = &teamClass;
    File(group, plainMember);
    File(group, team);
    group.ActivateGroup();
    group.PreUpdate();
    // If the plain member were refreshed too, the count would be 8.
    EXPECT_EQ(world.teamRefreshes, 4) << "the team alone, once for each of lists 1 to 4";
}

}  // namespace
