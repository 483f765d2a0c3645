/*
 * Runs entities through their lifecycle against a real manager: initialising, enabling, updating,
 * deactivating, respawning and dying. Scripts, world lookups and behaviours are replaced by
 * classes that note calls as text, and behaviours write into the same log as scripts so that their
 * relative order can be checked. A test usually places an entity, starts it and then runs update
 * passes, because joining the lists takes the manager's first pass. List membership is read as a
 * bit mask in which bit n stands for list n, so 0b1101 means lists 0, 2 and 3.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "game/core/config/game_config.h"
#include "game/objects/behaviors/behavior.h"
#include "game/objects/entities/entity.h"
#include "game/objects/entities/entity_types.h"
#include "game/objects/entities/entity_world.h"
#include "game/objects/hashes.h"
#include "game/objects/messages/entity_messages.h"
#include "tests/game/objects/objects_fixture.h"

namespace zorva::test {
namespace {

using Calls = std::vector<std::string>;

// Handlers with a resource id bind; every event is noted as "<id> <event>".
class EventScripts : public CScriptHandlers {
  public:
    // Registration is global and tied to this object's lifetime: the constructor sets the pointer
    // and the destructor clears it, so only one such object should be alive at a time.
    EventScripts() { SetScriptHandlers(this); }
    ~EventScripts() override { SetScriptHandlers(nullptr); }

    void Read(CScriptHandler&, const oxXMBNode&) override {}
    void Bind(CScriptHandler& handler, CResourceBank*, CEntity* owner) override {
        // The owner merely serves as a non-null mark of a bound handler. With a resource id of 0
        // the handler stays unbound.
        handler.instance = handler.resourceId ? owner : nullptr;
    }
    void Release(CScriptHandler& handler) override { handler.instance = nullptr; }
    void CallEvent(CScriptHandler& handler, EScriptEvent event) override {
        // Indexed directly by the event's value, so the names must keep the enum's order. A ninth
        // event would read past the end.
        static const char* const kNames[] = {"Init",  "Term",        "Begin",          "End",
                                             "Reset", "SaveContext", "RestoreContext", "OnManage"};
        calls.push_back(std::to_string(handler.resourceId) + " " + kNames[event]);
    }
    void SaveData(CScriptHandler&, CChunkWriter&, const char*) override {}
    void RestoreData(CScriptHandler&, CChunkWriter&, const char*) override {}
    // Proxies come from the global operator new and must go back through FreeProxy, which uses the
    // matching delete.
    void* AllocProxy(size_t size) override { return ::operator new(size); }
    void FreeProxy(void* block) override { ::operator delete(block); }

    Calls calls;
};

// Entities and behaviours by id, chapters by what the test sets.
class LifecycleWorld : public CBehaviorWorld, public CEntityWorld {
  public:
    LifecycleWorld() {
        SetBehaviorWorld(this);
        SetEntityWorld(this);
    }
    ~LifecycleWorld() override {
        SetEntityWorld(nullptr);
        SetBehaviorWorld(nullptr);
    }

    // Id 0 means no entity and skips the map. An unknown id is inserted with null, so it also
    // comes back as null.
    CEntity* FindEntity(CResourceBank*, uint64_t id) override { return id ? entities[id] : nullptr; }
    // Asks the owner's own components, so a system behaviour can be found only once the owner has
    // resolved its ids.
    CBehavior* FindSystemBehavior(CEntity* owner, uint32_t code) override {
        return owner ? owner->FindComponentByTag(code) : nullptr;
    }
    void ActivateCamera(CEntity*, float) override {}
    void DeactivateCamera(CEntity*, float) override {}
    bool IsCameraActive(CEntity*) override { return false; }

    CBehavior* FindBehavior(CResourceBank*, uint64_t id) override { return id ? behaviors[id] : nullptr; }
    // The same entry is returned whatever entity asks. A test that needs it for one entity only
    // has to change the field between entities.
    const CChapterEntry* FindChapterEntry(const CEntity&) override { return entry; }
    // Presence in the map decides and the stored bool is not read. To make a chapter inactive,
    // leave it out or erase it.
    bool IsChapterActive(const CEntity& chapter) override { return activeChapters.count(&chapter) != 0; }
    bool IsChapterRestored() override { return restored; }
    void AddToGroup(CEntity& group, CEntity& member) override {
        calls.push_back(std::string("add ") + member.name + " to " + group.name);
    }
    // The flag only changes the verb in the log, which lets a test tell a respawn from an ordinary
    // removal.
    void RemoveFromGroup(CEntity& group, CEntity& member, bool respawning) override {
        calls.push_back(std::string(respawning ? "respawn " : "remove ") + member.name + " from " +
                        group.name);
    }
    void RegisterCrossingLink(CEntity& entity) override { calls.push_back(std::string("ai ") + entity.name); }

    std::map<uint64_t, CEntity*> entities;
    std::map<uint64_t, CBehavior*> behaviors;
    std::map<const CEntity*, bool> activeChapters;
    const CChapterEntry* entry = nullptr;
    bool restored = false;
    Calls calls;
};

// Notes its state machine and Begin/End calls.
class NotingBehavior : public CBehavior {
  public:
    // The log is held by reference, so it must outlive the behaviour. The tests pass the fixture's
    // script log.
    explicit NotingBehavior(const char* tag, Calls& calls) : tag_(tag), calls_(calls) {}
    // The note is written before the base runs, so it shows the start state as the entity handed
    // it over, with a default already filled in.
    void Begin(CBehavior* previous, int32_t& startState, int32_t (&arguments)[2]) override {
        calls_.push_back(tag_ + " begin " + std::to_string(startState));
        CBehavior::Begin(previous, startState, arguments);
    }
    void End(CBehavior* next) override {
        calls_.push_back(tag_ + " end");
        CBehavior::End(next);
    }
    // Noted before the base changes the state, so a stop appears as "state -1" ahead of the "end"
    // line.
    void SetState(int32_t next) override {
        calls_.push_back(tag_ + " state " + std::to_string(next));
        CBehavior::SetState(next);
    }
    // The base is not called; the note alone proves that the entity reached its behaviour.
    void Manage() override { calls_.push_back(tag_ + " manage"); }

  private:
    std::string tag_;
    Calls& calls_;
};

// Its Manage deactivates another entity: a change of lists in the middle of pass 3.
class DeactivatingEntity : public CEntity {
  public:
    void Manage() override {
        if (victim) victim->Deactivate();
    }
    // The same for pass 2. Both pointers start as null, so the entity does nothing to others until
    // a test names a victim.
    void MidUpdate() override {
        if (victimInPass2) victimInPass2->Deactivate();
    }
    CEntity* victim = nullptr;
    CEntity* victimInPass2 = nullptr;
};

class EntityLifecycleTest : public ObjectModelTest {
  protected:
    // The managers are filled in here because the descriptors' initialisers do not name one. Only
    // the group descriptor has the group kind, which an entity needs here to act as a parent
    // group.
    EntityLifecycleTest() {
        plain.manager = &manager;
        group.manager = &manager;
        group.kindMask = kEntityKindGroup;
    }

    // Without a descriptor the entity becomes a plain one. Tests in which two entities must have a
    // fixed order pass sort keys well apart, such as 0.9 and 0.1, instead of the shared default of
    // 0.5.
    template <class Entity>
    void Place(Entity& entity, const char* name, float priority = 0.5f,
               const CEntityClassDesc* desc = nullptr) {
        entity.name = name;
        entity.classDesc = desc ? desc : &plain;
        entity.SetManager(&manager);
        entity.SetListSortKey(priority);
    }
    // Init and Enable, then the frame's first pass lets it into its lists.
    static void Start(CEntity& entity) {
        entity.Init();
        entity.Enable();
    }
    // Passes run in ascending order, since pass 0 admits entities to the lists that later passes
    // walk. The flush comes last and applies list changes that were put off during a pass.
    void Frame() {
        manager.UpdatePass0();
        manager.UpdatePass1();
        manager.UpdatePass2();
        manager.UpdatePass3();
        manager.UpdatePass4();
        manager.FlushPending();
    }

    // Members are destroyed in reverse order, so the manager goes before the world and script
    // classes that it may still reach.
    EventScripts scripts;
    LifecycleWorld world;
    CManager manager{17, "test entities"};
    CEntityClassDesc plain{.code = MakeClassCode("EPLN"), .parent = &CEntity::s_ClassDesc};
    CEntityClassDesc group{.code = MakeClassCode("EGRP")};
};

TEST_F(EntityLifecycleTest, EnabledEntityJoinsListsZeroTwoAndThreeOverItsFirstFrame) {
    CEntity e;
    Place(e, "e");
    Start(e);
    EXPECT_TRUE(e.stateFlags & kEntityEnabled);
    EXPECT_EQ(e.ActiveLists(), 0u);  // list 0 waits for the manager's check
    manager.UpdatePass0();
    EXPECT_EQ(e.ActiveLists(), 0b1101u);
    EXPECT_EQ(manager.ClientList(3).count, 1u);
}

// The first update of each entity is written down once, with its manager, its lists and its carrier.
TEST_F(EntityLifecycleTest, FirstUpdateIsNotedOncePerEntity) {
    // The pools are created before anything is carried and destroyed only after the link has been
    // undone at the end.
    CreateAttachmentPools();
    CEntity carrier, carried;
    Place(carrier, "Crate", 0.9f);
    Place(carried, "Lamp", 0.1f);
    Start(carrier);
    Start(carried);
    ASSERT_TRUE(carrier.CarryEntity(carried, nullptr));
    // Three frames, although one would produce the notes: the extra two would reveal an entity
    // that is noted again.
    for (int frame = 0; frame < 3; ++frame)
        Frame();
    std::vector<std::string> notes;
    for (const std::string& text : sink.texts)
        if (text.find("first update") != std::string::npos) notes.push_back(text);
    EXPECT_EQ(notes, (std::vector<std::string>{"Entity Crate: first update by test entities in lists 0 2 3\n",
                                               "Entity Lamp: first update by test entities in lists 0 2 3, "
                                               "carried by Crate\n"}));
    carrier.UncarryEntity(carried);
    DestroyAttachmentPools();
}

TEST_F(EntityLifecycleTest, DeactivatingDuringPassThreeKeepsListThreeUntilTheFlush) {
    CEntity victim;
    DeactivatingEntity killer;
    Place(victim, "victim", 0.9f);
    Place(killer, "killer", 0.1f);
    Start(victim);
    Start(killer);
    manager.UpdatePass0();
    ASSERT_EQ(victim.ActiveLists(), 0b1101u);

    // The victim is named only after pass 0, so both entities are in their lists before the
    // deactivation happens.
    killer.victim = &victim;
    manager.UpdatePass3();
    // From 0b1101 bits 0 and 2 go at once. List 3 is being walked, so its removal waits, leaving
    // 0b1000.
    EXPECT_EQ(victim.ActiveLists(), 0b1000u);  // out of 0 and 2 at once, still in 3
    EXPECT_FALSE(victim.stateFlags & kEntityEnabled);
    manager.FlushPending();
    EXPECT_EQ(victim.ActiveLists(), 0u);
    EXPECT_EQ(manager.ClientList(3).count, 1u);
}

TEST_F(EntityLifecycleTest, DeactivatingDuringPassTwoQueuesNothingForListTwo) {
    CEntity victim;
    DeactivatingEntity killer;
    Place(victim, "victim", 0.1f);
    Place(killer, "killer", 0.9f);
    Start(victim);
    Start(killer);
    manager.UpdatePass0();
    killer.victimInPass2 = &victim;
    manager.UpdatePass2();
    // From 0b1101 bits 0 and 3 go and bit 2 stays. The flush changes nothing afterwards, which
    // shows that no removal was queued for list 2.
    EXPECT_EQ(victim.ActiveLists(), 0b0100u);
    manager.FlushPending();
    EXPECT_EQ(victim.ActiveLists(), 0b0100u);
}

TEST_F(EntityLifecycleTest, OptionsKeepTheEntityOutOfLists) {
    struct Case {
        uint32_t options;
        uint32_t lists;
    };
    const Case cases[] = {
        {0, 0b1101},
        {kEntityOptionNoLists, 0},              // enabled, in no list
        {kEntityOptionCinematicLists, 0b0001},  // list 0 only outside its cinematic
    };
    for (const Case& c : cases) {
        CEntity e;
        Place(e, "e");
        e.options = c.options;
        Start(e);
        Frame();
        // Granting the default lists again must not override the options: the entity without lists
        // still ends at 0, and the cinematic one at 0b0001.
        e.AllowDefaultLists();
        Frame();
        EXPECT_TRUE(e.stateFlags & kEntityEnabled) << c.options;
        EXPECT_EQ(e.ActiveLists(), c.lists) << c.options;
    }
}

TEST_F(EntityLifecycleTest, DormantChapterEntryOfARestoredChapterKeepsAPlainEntityInListZero) {
    // The second flag lets the entry count without a forced activation, so a plain start is enough
    // to apply the dormant bit.
    CChapterEntry entry{.flags = CChapterEntry::kDormant | CChapterEntry::kWithoutForce};
    world.entry = &entry;
    world.restored = true;
    CEntity e;
    Place(e, "e");
    Start(e);
    Frame();
    // Mask 0b11110 covers lists 1 to 4. Those permissions must be gone, while list 0 stays open.
    EXPECT_EQ(e.permissionsB & 0b11110u, 0u);
    EXPECT_EQ(e.ActiveLists(), 0b0001u);

    world.restored = false;  // not restored: the dormant bit does nothing
    // A fresh entity is used because the first one has already lost its permissions.
    CEntity awake;
    Place(awake, "awake");
    Start(awake);
    Frame();
    EXPECT_EQ(awake.ActiveLists(), 0b1101u);
}

TEST_F(EntityLifecycleTest, ChapterEntryWithoutItsForceBitCountsOnlyWhenForced) {
    NotingBehavior begin("begin", scripts.calls), chapter("chapter", scripts.calls);
    world.behaviors[7] = &begin;
    // The entry names a behaviour but sets no flags, so an unforced activation must ignore it.
    CChapterEntry entry{.behavior = &chapter};
    world.entry = &entry;
    CEntity e;
    Place(e, "e");
    e.beginBehaviorId = 7;
    e.Init();
    e.UpdateActivation(false);  // the entry needs force: the begin behaviour starts
    EXPECT_EQ(e.runningBehavior, &begin);
    e.UpdateActivation(true);
    EXPECT_EQ(e.runningBehavior, &chapter);
}

TEST_F(EntityLifecycleTest, InvalidParentGroupKeepsTheMemberDeactivated) {
    CEntity chapter, parent, member;
    Place(chapter, "chapter");
    Place(parent, "group", 0.5f, &group);
    Place(member, "member");
    // The ids tie the pieces together: the group is valid in chapter 1, and the member names
    // entity 2 as its parent.
    world.entities = {{1, &chapter}, {2, &parent}};
    TIdSlot<CEntity> chapters[1] = {{1}};
    parent.validity.validIn = {chapters, 1};  // valid only while chapter 1 is active
    member.parentGroupId = 2;
    parent.Init();
    member.Init();
    member.Enable();
    // The member joins its group even though the group is invalid; only enabling is held back.
    EXPECT_EQ(world.calls, (Calls{"add member to group"}));
    // The middle of the three tries is forced, which shows that force does not get round an
    // invalid group.
    for (int i = 0; i < 3; ++i) {
        member.UpdateActivation(i == 1);
        EXPECT_FALSE(member.stateFlags & kEntityEnabled);
    }
    world.activeChapters[&chapter] = true;
    member.UpdateActivation(false);
    EXPECT_TRUE(member.stateFlags & kEntityEnabled);
}

TEST_F(EntityLifecycleTest, ScriptEventsGoInPrimaryFirstAndOutSecondaryFirst) {
    CEntity e;
    Place(e, "e");
    e.primaryScript.resourceId = 1;
    e.secondaryScript.resourceId = 2;
    Start(e);
    e.Deactivate();
    e.Term();
    // Events nest like brackets: the secondary script begins last and ends first, and the same
    // holds for Init and Term.
    EXPECT_EQ(scripts.calls,
              (Calls{"1 Init", "2 Init", "1 Begin", "2 Begin", "2 End", "1 End", "2 Term", "1 Term"}));

    scripts.calls.clear();
    // With this setting on, neither starting nor managing the entity may raise script events. It
    // is global, so it is switched off again before the check and cannot leak into later tests.
    g_GameConfig.Physics.EnableDebugAutoTuneRagdolls = true;
    Start(e);
    e.Manage();
    g_GameConfig.Physics.EnableDebugAutoTuneRagdolls = false;
    EXPECT_TRUE(scripts.calls.empty());
}

TEST_F(EntityLifecycleTest, SettingTheRunningBehaviourAgainCallsNothing) {
    NotingBehavior walk("walk", scripts.calls), run("run", scripts.calls);
    CBehaviorClassDesc walkClass{.code = MakeClassCode("BWLK"), .defaultStartState = 2};
    walk.classDesc = &walkClass;
    CEntity e;
    Place(e, "e");
    ASSERT_TRUE(e.SetBehavior(&walk, -1));
    // A start state of -1 asks for the class default, so Begin already receives 2.
    EXPECT_EQ(scripts.calls, (Calls{"walk begin 2", "walk state 2"}));
    EXPECT_EQ(walk.state, 2);

    scripts.calls.clear();
    EXPECT_TRUE(e.SetBehavior(&walk, 2));
    // Here -1 resolves to 2, the state already running, so it counts as the same request as the
    // explicit 2 before it.
    EXPECT_TRUE(e.SetBehavior(&walk, -1));
    EXPECT_TRUE(scripts.calls.empty());

    EXPECT_TRUE(e.SetBehavior(&run, 4));
    // The old behaviour is put into state -1 and ended before the new one begins, so the two never
    // overlap.
    EXPECT_EQ(scripts.calls, (Calls{"walk state -1", "walk end", "run begin 4", "run state 4"}));
    EXPECT_EQ(e.previousBehavior, &walk);
    EXPECT_EQ(e.behaviorTime, 0.0f);

    e.stateFlags |= kEntityBankDisabled;
    EXPECT_FALSE(e.SetBehavior(&walk, -1));
    EXPECT_TRUE(e.SetBehavior(nullptr, -1));  // stopping is still allowed
    EXPECT_EQ(e.runningBehavior, nullptr);
}

TEST_F(EntityLifecycleTest, SystemBehavioursAreFoundByClassCodeOnceResolved) {
    NotingBehavior walk("walk", scripts.calls);
    CBehaviorClassDesc walkClass{.code = MakeClassCode("BWLK")};
    walk.classDesc = &walkClass;
    world.behaviors[9] = &walk;
    TIdSlot<CBehavior> slots[1] = {{9}};
    CEntity e;
    Place(e, "e");
    // The entity only views the array, so the slots are declared first and outlive it.
    e.systemBehaviors = {slots, 1};
    EXPECT_EQ(e.FindComponentByTag(MakeClassCode("BWLK")), nullptr);  // ids until Init
    e.Init();
    EXPECT_EQ(e.FindComponentByTag(MakeClassCode("BWLK")), &walk);
    EXPECT_EQ(e.FindComponentByTag(kNoClassCode), nullptr);
    EXPECT_TRUE(e.SetBehaviorByCode(MakeClassCode("BWLK"), -1));
    // An unknown code fails, whereas the "no class" code below is a valid request to stop and
    // succeeds.
    EXPECT_FALSE(e.SetBehaviorByCode(MakeClassCode("BNON"), -1));
    EXPECT_TRUE(e.SetBehaviorByCode(kNoClassCode, -1));
    EXPECT_EQ(e.runningBehavior, nullptr);
}

TEST_F(EntityLifecycleTest, ManageRunsTheBehaviourAndAdvancesTheTimers) {
    NotingBehavior walk("walk", scripts.calls);
    walk.primaryScript.resourceId = 5;
    // The behaviour is never initialised here, so its script instance is set by hand; otherwise
    // its handler would count as unbound. The entity's own script is bound by Init.
    walk.primaryScript.instance = &walk;
    CEntity e;
    Place(e, "e");
    e.primaryScript.resourceId = 1;
    e.Init();
    e.SetBehavior(&walk, -1);
    scripts.calls.clear();
    frameTime = 0.25f;
    e.stateFlags |= kEntityAttachmentsDue | kEntityMoved;
    e.Manage();
    // The entity's script runs first, then the behaviour, then the behaviour's script.
    EXPECT_EQ(scripts.calls, (Calls{"1 OnManage", "walk manage", "5 OnManage"}));
    EXPECT_FLOAT_EQ(e.behaviorTime, 0.25f);
    EXPECT_FLOAT_EQ(e.genericFxTimer, 0.25f);
    EXPECT_FLOAT_EQ(e.timers[3], 0.25f);
    // Both flags are used up by a single Manage, so they have to be raised again for the next one.
    EXPECT_EQ(e.stateFlags & (kEntityAttachmentsDue | kEntityMoved), 0u);
}

TEST_F(EntityLifecycleTest, DisableAndRespawnLeaveTheGroupAndRestoreTheLists) {
    CEntity parent, e;
    Place(parent, "group", 0.5f, &group);
    Place(e, "e");
    world.entities[2] = &parent;
    e.parentGroupId = 2;
    // Being saved depends on the parent too, so the group needs the flag before the entity can
    // report it.
    parent.stateFlags |= kEntitySaved;
    e.options = kEntityOptionSaved;
    Start(e);
    Frame();
    EXPECT_TRUE(e.IsSaved());
    e.stateFlags |= kEntityTellAiOnDisable;
    e.Disable();
    EXPECT_EQ(e.ActiveLists(), 0u);
    EXPECT_FALSE(e.stateFlags & (kEntityEnabled | kEntityGrouped));

    Start(e);
    e.stateFlags |= kEntityDead;
    // The dead flag is set and the permissions are emptied first, so the checks below can only
    // pass if Respawn restores them.
    e.ClearListPermissions();
    e.Respawn();
    // One log covers both rounds. The AI note follows the removal in Disable, and the second round
    // ends with the respawn form of removal.
    EXPECT_EQ(world.calls, (Calls{"add e to group", "remove e from group", "ai e", "add e to group",
                                  "respawn e from group"}));
    EXPECT_FALSE(e.stateFlags & kEntityDead);
    EXPECT_EQ(e.permissionsC, 0b1101u);
    EXPECT_EQ(e.permissionsA, kAllClientLists);
}

TEST_F(EntityLifecycleTest, AGroupChainThatIsNotSavedKeepsItsMembersOut) {
    CEntity parent, e;
    Place(parent, "group", 0.5f, &group);
    Place(e, "e");
    world.entities[2] = &parent;
    e.parentGroupId = 2;
    e.options = kEntityOptionSaved;
    Start(e);
    // The entity's option sets its own flag, but IsSaved also asks the group, so the two answers
    // differ until the parent is saved.
    EXPECT_TRUE(e.stateFlags & kEntitySaved);
    EXPECT_FALSE(e.IsSaved());
    parent.stateFlags |= kEntitySaved;
    EXPECT_TRUE(e.IsSaved());
}

// The entity base's handlers reach the lifecycle and the carrier through the default parts.
TEST_F(EntityLifecycleTest, BaseHandlersDriveTheLifecycle) {
    // No recorder is installed here, so the messages change the real carrier, lists and flags.
    CEntity e, carrier;
    Place(e, "e");
    Place(carrier, "carrier");
    Start(e);
    Frame();
    ASSERT_EQ(e.ActiveLists(), 0b1101u);

    CMsgEntCarriedBegin().Send(&carrier, &e);
    EXPECT_EQ(e.carrier.value, &carrier);
    CMsgEntCarriedEnd().Send(&carrier, &e);
    EXPECT_EQ(e.carrier.value, nullptr);

    CMsgEPAD().Send(nullptr, &e);  // parked: out of every list but 0, whose check follows
    EXPECT_TRUE(e.stateFlags & kEntityParked);
    Frame();
    EXPECT_EQ(e.ActiveLists(), 0u);
    CMsgEPRM().Send(nullptr, &e);
    // A frame has to pass after the release, because list 0 is joined only through the manager's
    // check.
    Frame();
    EXPECT_EQ(e.ActiveLists(), 0b1101u);

    e.stateFlags &= ~kEntityParked;  // a parked entity's death leaves its lists to its pool
    CMsgEntDie().Send(nullptr, &e);
    EXPECT_TRUE(e.stateFlags & kEntityDead);
    Frame();
    EXPECT_EQ(e.ActiveLists(), 0u);
}

// The bank's phases run over its lists: enable in manager order, disable backwards with the bank's mark.
TEST_F(EntityLifecycleTest, BankPhasesWalkTheListsAndMarkDisabledEntities) {
    CManager other{18, "test actors"};
    CEntityClassDesc actors{.code = MakeClassCode("EACT"), .manager = &other};
    CEntity a, b, c;
    Place(a, "a", 0.9f);
    Place(b, "b", 0.2f);
    Place(c, "c", 0.5f, &actors);
    // Placing put the third entity under the fixture's manager, so it is moved to the one its
    // class descriptor names.
    c.SetManager(&other);
    CEntityBankLists lists;
    // Added in the order c, b, a, across two managers, so the lists cannot rely on being handed
    // entities in update order.
    for (CEntity* e : {&c, &b, &a})
        ASSERT_TRUE(lists.Add(*e));
    world.entities = {{1, &a}};
    for (CEntity* e : {&a, &b, &c})
        e->Init();
    lists.EnableAll();
    for (CEntity* e : {&a, &b, &c})
        EXPECT_TRUE(e->stateFlags & kEntityEnabled) << e->name;
    lists.DisableAll();
    for (CEntity* e : {&a, &b, &c}) {
        // Both bits are masked together: the enabled flag must be gone and the bank's mark
        // present, and that mark alone must keep the entity out of list 0.
        EXPECT_EQ(e->stateFlags & (kEntityEnabled | kEntityBankDisabled), kEntityBankDisabled) << e->name;
        EXPECT_FALSE(e->CanJoinList(0));
    }
    lists.Clear();
}

}  // namespace
}  // namespace zorva::test
