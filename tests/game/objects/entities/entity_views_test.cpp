/*
 * Takes one entity through entering, updating and leaving cinematic views and checks what is
 * captured, changed and put back on its body, behaviour, lists, group and carrier. A test places
 * records or look-at targets on the view, calls OnCinematicEnter, feeds per-frame actor data to
 * OnCinematicUpdate and ends with OnCinematicLeave. View 0 is the main one and alters the entity;
 * a layer view such as 2 just sends its messages. While a view is open its state hangs in the
 * entity's cinViews, and it is null again after leaving. Fakes stand in for physics, effects and
 * the group world, and log or count what reaches them.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/objects/entities/entity.h"
#include "game/objects/entities/entity_parts.h"
#include "game/objects/entities/entity_world.h"
#include "game/objects/fx_resource.h"
#include "game/objects/messages/entity_messages.h"
#include "game/objects/motions/cinematic_props.h"
#include "tests/game/objects/fake_fx.h"
#include "tests/game/objects/fake_physics.h"
#include "tests/game/objects/objects_fixture.h"

namespace {

using zorva::test::FakeController;
using zorva::test::FakeFxManager;
using zorva::test::FakeWall;
using zorva::test::FakeWorld;

// The entity handlers' parts: the cinematic side forwards to the properties, behaviour switches are
// written down.
class CinematicParts : public CEntityParts {
  public:
    void SetBehaviorByCode(CEntity&, uint32_t code, int32_t) override { codes.push_back(code); }
    void SetBehavior(CEntity&, CBehavior* behavior, int32_t) override { restarted.push_back(behavior); }
    void SetInCinematic(CEntity& entity) override { MarkInCinematic(entity); }
    CBehavior* CinematicSavedBehavior(CEntity& entity) override { return SavedCinematicBehavior(entity); }

    // Codes and restarted behaviours are kept apart, so a test can tell a switch by class code
    // from one that hands back a behaviour object.
    std::vector<uint32_t> codes;
    std::vector<CBehavior*> restarted;
};

// Writes down the messages of cinematics that reach it.
class CinEntity : public CEntity {
  public:
    CinEntity() { classDesc = &CEntity::s_ClassDesc; }
    int32_t OnMsgEnterLayerCinematic(CEntity*, CMsgEntEnterLayerCinematic& m) override {
        log.push_back("ELCE " + std::to_string(m.layer));
        return 1;
    }
    int32_t OnMsgLeaveLayerCinematic(CEntity*, CMsgEntLeaveLayerCinematic& m) override {
        log.push_back("ELCL " + std::to_string(m.layer));
        return 1;
    }
    // Unlike the layer messages above, which end here, the main-view messages are logged and then
    // passed on to CEntity, so its own handling still runs.
    int32_t OnMsgEnterCinematic(CEntity* sender, CMsgEntEnterCinematic& m) override {
        log.push_back("ECNE");
        return CEntity::OnMsgEnterCinematic(sender, m);
    }
    int32_t OnMsgLeaveCinematic(CEntity* sender, CMsgEntLeaveCinematic& m) override {
        log.push_back("ECNL");
        return CEntity::OnMsgLeaveCinematic(sender, m);
    }
    int32_t OnMsgCustom(CEntity*, CMsgEntCustom& m) override {
        // Just the name is logged, not the parameters: "Open door=3" becomes "custom Open".
        log.push_back(std::string("custom ") + m.params.Name());
        return 1;
    }
    std::vector<std::string> log;
};

class CinematicTest : public zorva::test::ObjectModelTest {
  protected:
    CinematicTest() {
        SetEntityParts(&parts);
        // The pools must exist before a view is entered and outlast the last one left, so they are
        // made here and destroyed only after the destructor has closed the open views.
        CreateCinEntityStatePool(4);
        CreateAttachmentPools();
        entity.body = &body;
        // Start values that differ from the 1 and 2 a keyed body gets, so that both the change and
        // the return to 5 and 4 can be seen.
        body.quality = 5;
        body.motionType = 4;
        frameTime = 0.5f;
    }
    ~CinematicTest() override {
        // A test may end with a view still open. It is left here while the parts and the pools are
        // still in place.
        for (uint32_t view = 0; view < CEntity::kCinematicViews; ++view)
            if (entity.cinViews[view]) entity.OnCinematicLeave(cinematic, view);
        DestroyAttachmentPools();
        DestroyCinEntityStatePool();
        SetEntityParts(nullptr);
    }

    // Valid only while the main view is open; before entering and after leaving, the pointer
    // behind it is null.
    CCinEntityState& Main() { return *entity.cinViews[0]; }

    CinematicParts parts;
    FakeWorld world;
    FakeFxManager effects;
    FakeController body;
    CinEntity entity;
    CCinematicView cinematic;
    // A record for a test that leaves its view open: the destructor leaves it, and reads the record then.
    CCinEntityRecord openRecord;
};

TEST_F(CinematicTest, EnteringTheMainViewStopsTheBehaviourAndKeysTheBody) {
    CCinEntityRecord record;
    record.entity = &entity;
    // Record flags are not stored as they are: 0x1 becomes 0x8 and 0x4 becomes 0x100 in the
    // state's flags, as checked below.
    record.flags = 0x1 | 0x4;
    cinematic.records = &record;
    cinematic.recordCount = 1;
    body.linear = {1, 2, 3, 0};
    entity.OnCinematicEnter(cinematic, 0);
    EXPECT_EQ(entity.log, std::vector<std::string>{"ECNE"});
    // Exactly one switch, to the code for no class: entering stops the running behaviour.
    EXPECT_EQ(parts.codes, std::vector<uint32_t>{kNoClassCode});
    ASSERT_TRUE(entity.IsViewActive(0));
    EXPECT_EQ(Main().flags & (0x8 | 0x100 | kCinInCinematic), 0x8u | 0x100 | kCinInCinematic);
    // 0x100 keeps the physics untouched.
    EXPECT_EQ(body.quality, 5);
    EXPECT_EQ(entity.stateFlags & 0x2, 0u);
    entity.OnCinematicLeave(cinematic, 0);
    EXPECT_EQ(entity.log.back(), "ECNL");

    // The view still points at this record, so the second entry reads the cleared flags. Without
    // 0x100 the body is now keyed: quality 5 becomes 1, motion type 4 becomes 2 and the velocity
    // left from above drops to zero.
    record.flags = 0;
    entity.OnCinematicEnter(cinematic, 0);
    EXPECT_EQ(body.quality, 1);
    EXPECT_EQ(body.motionType, 2);
    EXPECT_EQ(body.linear.x, 0.0f);
    EXPECT_EQ(entity.stateFlags & 0x2, 0x2u);
    EXPECT_EQ(Main().savedQuality, 5);  // captured before the body was keyed
    EXPECT_EQ(Main().savedMotionType, 4);
    entity.OnCinematicLeave(cinematic, 0);
    EXPECT_EQ(body.quality, 5);
    EXPECT_EQ(body.motionType, 4);
    EXPECT_EQ(entity.stateFlags & 0x2, 0u);
    EXPECT_EQ(entity.cinViews[0], nullptr);
}

TEST_F(CinematicTest, LeavingRestoresTheBodyAndAppliesTheEndTransform) {
    const Mat44 end = Mat44SetTranslation({3, 0, 0, 1});
    CCinEntityRecord record{&entity, nullptr, 0, &end};
    cinematic.records = &record;
    cinematic.recordCount = 1;
    // Holds back the quality change alone; the motion type still goes to 2 for the length of the
    // cinematic.
    entity.keepCollisionInCinematic = 1;
    entity.OnCinematicEnter(cinematic, 0);
    EXPECT_EQ(body.quality, 5);  // collisions kept
    EXPECT_EQ(body.motionType, 2);
    entity.OnCinematicLeave(cinematic, 0);
    EXPECT_EQ(body.motionType, 4);
    // The record's end matrix is applied on leaving to the entity and to its body, so the two do
    // not drift apart.
    EXPECT_EQ(entity.worldMatrix.r[3].x, 3.0f);
    EXPECT_EQ(body.matrix.r[3].x, 3.0f);
}

TEST_F(CinematicTest, WithoutARecordACharacterLeavesUpright) {
    FakeController character(kPhysKindCharacter);
    // This body is local to the test, so the view is left below while it still exists rather than
    // in the fixture's destructor.
    entity.body = &character;
    entity.worldMatrix = Mat44RotationX(0.4f);
    entity.OnCinematicEnter(cinematic, 0);
    EXPECT_EQ(character.characterValue, 0xA8);
    entity.OnCinematicLeave(cinematic, 0);
    // The tilt of 0.4 radians had brought this element down to about 0.92; 1 means the up axis is
    // vertical again.
    EXPECT_EQ(entity.worldMatrix.r[1].y, 1.0f);
    EXPECT_EQ(entity.stateFlags & 0x800, 0x800u);
    // The entity's matrix changed, but nothing was written to the body: flag 0x800 on the entity
    // is the trace the change leaves.
    EXPECT_EQ(character.matrixSets, 0);
}

TEST_F(CinematicTest, LayerViewsOnlySendTheirMessages) {
    entity.OnCinematicEnter(cinematic, 2);
    EXPECT_EQ(entity.log, std::vector<std::string>{"ELCE 2"});
    EXPECT_TRUE(parts.codes.empty());
    EXPECT_EQ(body.quality, 5);
    // Views are tracked one by one, so an open layer view does not make the main view active.
    EXPECT_TRUE(entity.IsViewActive(2));
    EXPECT_FALSE(entity.IsViewActive(0));
    entity.OnCinematicLeave(cinematic, 2);
    EXPECT_EQ(entity.log.back(), "ELCL 2");
    EXPECT_EQ(entity.cinViews[2], nullptr);
}

TEST_F(CinematicTest, TheDefaultPartsMarkTheMainViewInCinematic) {
    // Null selects the built-in parts. The fixture's own are put back at the end, before its
    // destructor leaves any view still open.
    SetEntityParts(nullptr);
    entity.OnCinematicEnter(cinematic, 0);
    EXPECT_EQ(Main().flags & kCinInCinematic, kCinInCinematic);
    entity.OnCinematicLeave(cinematic, 0);
    SetEntityParts(&parts);
}

TEST_F(CinematicTest, AnInactiveViewIsInactive) {
    // A new state starts inactive, and a null one counts as inactive too, so an empty cinViews
    // entry can be passed without a check of its own.
    CCinEntityState state;
    EXPECT_TRUE(entity.IsViewInactive(&state));
    EXPECT_TRUE(entity.IsViewInactive(nullptr));
    state.active = 1;
    EXPECT_FALSE(entity.IsViewInactive(&state));
}

TEST_F(CinematicTest, CarriedEntitiesStopFollowingTheirCarrier) {
    CEntity carrier;
    carrier.CarryEntity(entity, nullptr);
    entity.OnCinematicEnter(cinematic, 0);
    // The link stays in the carrier's list for the whole cinematic and is merely marked, which
    // lets leaving undo it by clearing the flag.
    EXPECT_EQ(carrier.carriedEntityLinks.head->State & kCarryHidden, kCarryHidden);
    entity.OnCinematicLeave(cinematic, 0);
    EXPECT_EQ(carrier.carriedEntityLinks.head->State & kCarryHidden, 0u);
    // The carrier dies with this test while the entity lives on in the fixture, so the link
    // between them is undone first.
    carrier.UncarryEntity(entity);
}

TEST_F(CinematicTest, CustomPropsFireOnceWhileOnTheTrack) {
    entity.OnCinematicEnter(cinematic, 0);
    // Drops the "ECNE" logged on entering, so the comparisons below see custom messages alone.
    entity.log.clear();
    // The second prop has 0 as its middle value and is never sent, though it stays on the track as
    // long as the first.
    const CCinProp props[] = {{7, 1, "Open door=3"}, {8, 0, "NoParams"}};
    CCinActorData data;
    data.props = props;
    data.propCount = 2;
    entity.OnCinematicUpdate(cinematic, data, 0);
    entity.OnCinematicUpdate(cinematic, data, 0);
    EXPECT_EQ(entity.log, std::vector<std::string>{"custom Open"});
    // An update without the props makes the state forget them, so the same prop fires a second
    // time once it is back on the track.
    data.propCount = 0;
    entity.OnCinematicUpdate(cinematic, data, 0);
    data.propCount = 2;
    entity.OnCinematicUpdate(cinematic, data, 0);
    EXPECT_EQ(entity.log, (std::vector<std::string>{"custom Open", "custom Open"}));
}

TEST_F(CinematicTest, LookAtTakesItsTransitions) {
    const CCinLookAtTarget targets[] = {{"t", {1, 2, 3, 1}}};
    cinematic.targets = targets;
    cinematic.targetCount = 1;
    entity.OnCinematicEnter(cinematic, 0);
    struct Case {
        const char* text;
        float in, out;
        bool found;
    } cases[] = {
        {"CinLookAt Target=elsewhere", 0.2f, 0.2f, false},  // not found: nothing changes
        {"CinLookAt Target=t TransitionIn=0.5", 0.5f, 0.2f, true},
        {"cinlookat Target=t TransitionOut=x", 0.2f, 0.0f, true},
    };
    // All cases run in one open view, so each starts from what the one before left. The third
    // expects 0.2 for the way in although the second set 0.5: a target that is found first resets
    // both times to 0.2 and then reads its parameters. A value that is no number, such as x, reads
    // as 0, and the name matches in lower case too.
    for (const Case& c : cases) {
        // The id is 1 in every case, yet each text takes effect: the rule that a prop acts once
        // while on the track does not hold for look-at props.
        const CCinProp prop{1, 2, c.text};
        CCinActorData data;
        data.props = &prop;
        data.propCount = 1;
        entity.OnCinematicUpdate(cinematic, data, 0);
        EXPECT_EQ(Main().transitionIn, c.in) << c.text;
        EXPECT_EQ(Main().transitionOut, c.out) << c.text;
        EXPECT_EQ(Main().lookAtTarget, c.found ? &targets[0].point : nullptr) << c.text;
        EXPECT_EQ((Main().flags & kCinLookAt) != 0, c.found) << c.text;
    }
    // A look-at prop is used up by the entity itself and must not go out as a custom message as
    // well.
    EXPECT_TRUE(std::find(entity.log.begin(), entity.log.end(), "custom CinLookAt") == entity.log.end());
}

TEST_F(CinematicTest, EffectEventsTakeAtMostSixteenSlots) {
    entity.OnCinematicEnter(cinematic, 0);
    const CFxResource resource;
    const CFxResource* effect = &resource;
    std::vector<CCinFxEvent> events(17);
    // Ids run from 100 to 116, so slot 15 ends up with 115 and event 116 is the one left waiting.
    for (int32_t i = 0; i < 17; ++i)
        events[i] = {effect, 100 + i, 0.0f, 0, 0.0f, 0.0f, kMat44Identity};
    CCinActorData data;
    data.fxEvents = events.data();
    data.fxEventCount = 17;
    entity.OnCinematicUpdate(cinematic, data, 0);
    EXPECT_EQ(effects.effects.size(), 16u);
    EXPECT_EQ(Main().fxSlots[15].id, 115);
    entity.OnCinematicUpdate(cinematic, data, 0);  // the slots are kept, the 17th still has none
    EXPECT_EQ(effects.effects.size(), 16u);
    // An event that leaves the track releases its slot, and the waiting one takes it.
    data.fxEvents = events.data() + 1;
    // The events now run from 101 to 116. Id 100 is gone, so its effect is stopped and slot 0 is
    // freed and given to 116 in the same update; the 15 others keep their slots. The count of 17
    // covers every effect ever started, including the stopped one.
    data.fxEventCount = 16;
    entity.OnCinematicUpdate(cinematic, data, 0);
    EXPECT_EQ(effects.effects[0]->stops, 1);
    EXPECT_EQ(Main().fxSlots[0].id, 116);
    EXPECT_EQ(effects.effects.size(), 17u);
}

TEST_F(CinematicTest, TransformFollowsTheGroundAndDrivesTheBody) {
    world.walls.push_back(FakeWall{{0, 1, 0, 0}, 0.0f});  // the ground y = 0
    body.inWorld = true;
    openRecord = {&entity, nullptr, 0x1, nullptr};
    cinematic.records = &openRecord;
    cinematic.recordCount = 1;
    entity.OnCinematicEnter(cinematic, 0);
    CCinActorData data;
    // The actor is placed 0.1 above the ground, and the entity is expected at height 0: the ground
    // found below it overrides the height on the track.
    data.matrix = Mat44SetTranslation({2, 0.1f, 0, 1});
    entity.OnCinematicUpdate(cinematic, data, 0);
    EXPECT_EQ(entity.worldMatrix.r[3].y, 0.0f);
    EXPECT_FLOAT_EQ(body.linear.x, 4.0f);  // 2 units over the 0.5 s frame
    EXPECT_EQ(entity.stateFlags & 0x800, 0x800u);
    // During the update the body is moved by velocity alone. Its matrix is written later, in the
    // pose step, and exactly once.
    EXPECT_EQ(body.matrixSets, 0);
    entity.OnCinematicPose(0);
    EXPECT_EQ(body.matrixSets, 1);
}

// Writes down the group calls.
class GroupWorld : public CEntityWorld {
  public:
    // Installs itself as the entity world for as long as it lives, so a test needs no more than a
    // local, and just one at a time.
    GroupWorld() { SetEntityWorld(this); }
    ~GroupWorld() override { SetEntityWorld(nullptr); }
    void AddToGroup(CEntity& group, CEntity& member) override {
        calls.push_back(std::string("add ") + member.name + " to " + group.name);
    }
    void RemoveFromGroup(CEntity& group, CEntity& member, bool) override {
        calls.push_back(std::string("remove ") + member.name + " from " + group.name);
    }
    std::vector<std::string> calls;
};

// An entity that may join lists 2 and 3 only in its main-view cinematic holds list 0 outside it, lists
// 0, 2 and 3 during it, and list 0 again after it: the mask the cinematic captured.
TEST_F(CinematicTest, TheCinematicOpensListsAndLeavingRestoresTheCapturedMask) {
    // The option is what opens lists 2 and 3: bits 0, 2 and 3 make the 0xD expected during the
    // cinematic.
    entity.options = kEntityOptionCinematicLists;
    entity.AllowDefaultLists();
    ASSERT_EQ(entity.permissionsC, 0x1u);
    entity.OnCinematicEnter(cinematic, 0);
    EXPECT_EQ(Main().savedListMask, 0x1u);
    EXPECT_EQ(entity.permissionsC, 0xDu);
    entity.OnCinematicLeave(cinematic, 0);
    EXPECT_EQ(entity.permissionsC, 0x1u);

    // Lists given meanwhile by others than the cinematic go as well; the other bits of the mask stay.
    entity.options = 0;
    // Bit 0x20 stands for the part of the mask outside the lists. List 4 turns 0x21 into 0x31, and
    // leaving puts the list bits back to the captured 0x1 while 0x20 is left alone.
    entity.permissionsC = 0x1 | 0x20;
    entity.OnCinematicEnter(cinematic, 0);
    entity.AllowListC(4);
    entity.OnCinematicLeave(cinematic, 0);
    EXPECT_EQ(entity.permissionsC, 0x1u | 0x20);
}

TEST_F(CinematicTest, AGroupedEntityLeavesItsGroupAndComesBackUnlessItsBankDisabledIt) {
    GroupWorld groups;
    CinEntity group;
    group.name = "Group";
    entity.name = "Crate";
    entity.parentGroup = &group;
    for (bool bankDisabled : {false, true}) {
        groups.calls.clear();
        // Both rounds start from the same flags, since the bank-disabled bit of one round would
        // otherwise carry over.
        entity.stateFlags = kEntityGrouped;
        entity.OnCinematicEnter(cinematic, 0);
        EXPECT_EQ(entity.stateFlags & kEntityGrouped, 0u);
        // Set while the cinematic runs, as the choice to rejoin the group is made on leaving and
        // not on entering.
        if (bankDisabled) entity.stateFlags |= kEntityBankDisabled;
        entity.OnCinematicLeave(cinematic, 0);
        const std::vector<std::string> expected =
            bankDisabled ? std::vector<std::string>{"remove Crate from Group"}
                         : std::vector<std::string>{"remove Crate from Group", "add Crate to Group"};
        EXPECT_EQ(groups.calls, expected) << bankDisabled;
        EXPECT_EQ((entity.stateFlags & kEntityGrouped) != 0, !bankDisabled);
    }
    // An entity outside any group is not put into one.
    groups.calls.clear();
    // parentGroup still points at the group. The cleared flag alone makes the entity count as
    // outside, so neither a removal nor an addition is expected.
    entity.stateFlags = 0;
    entity.OnCinematicEnter(cinematic, 0);
    entity.OnCinematicLeave(cinematic, 0);
    EXPECT_TRUE(groups.calls.empty());
}

TEST(CinEntityState, RecordFlagsMapToPropertyFlags) {
    EXPECT_EQ(CinStateFlagsFromRecord(0x1), 0x8u);
    EXPECT_EQ(CinStateFlagsFromRecord(0x2), 0u);
    // 0xFD is the low eight bits without 0x2, the one that maps to nothing, so seven record flags
    // give seven state flags.
    EXPECT_EQ(CinStateFlagsFromRecord(0xFD), 0x8u | 0x100 | 0x200 | 0x400 | 0x800 | 0x1000 | 0x2000);
}

TEST(CinEntityState, ConstructedAtItsStartValues) {
    const CCinEntityState state;
    EXPECT_EQ(state.savedQuality, -1);
    EXPECT_EQ(state.savedMotionType, 0);
    EXPECT_EQ(state.savedCharacterValue, -1);
    EXPECT_EQ(state.transitionIn, 0.2f);
    // The last element is checked, so a start value that reached only the front of the array would
    // show up here and in the slot below.
    EXPECT_EQ(state.processedIds[15], -1);
    EXPECT_EQ(state.fxSlots[15].id, -1);
    EXPECT_EQ(state.scale.w, 0.0f);
}

}  // namespace
