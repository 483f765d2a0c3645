// The key: which senders and codes put it into a vehicle's keeping and out again, the hero's actions in
// that state, and when it offers its action there.
#include "game/inventory/tools/key_object.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "game/inventory/objects/inventory_behavior.h"
#include "game/objects/behaviors/behavior_services.h"
#include "game/objects/behaviors/hero_action_offer.h"
#include "game/objects/messages/actor_messages.h"
#include "game/objects/registry/class_registry.h"
#include "game/objects/registry/object_managers.h"
#include "tests/game/inventory/tools/tools_test_support.h"
#include "tests/game/objects/actors/actor_fakes.h"
#include "tests/game/objects/objects_fixture.h"

namespace {

using zorva::test::ItemTree;
using zorva::test::Root;

using KeyWorld = zorva::test::MapBehaviorWorld;

// Counts an update only while enabled, and starts disabled, so a count above 0 shows both that the
// state enabled its action and that Manage updated it.
class KeyCountingOffer : public CHeroActionOffer {
  public:
    void Read(CResourceBank*, CEntity*, const oxXMBNode&) override {}
    void Clear() override {}
    void Resolve(CResourceBank*) override {}
    void Unresolve() override {}
    void UpdateOffer(CEntity*) override {
        if (enabled) ++updates;
    }
    CCamera* PossibleActionCamera() const override { return nullptr; }
    void SetEnabled(bool on) override { enabled = on; }
    bool IsEnabled() const override { return enabled; }
    int updates = 0;
    bool enabled = false;
};

// Classes the game does not build yet, made here with the codes by which the key knows them: a vehicle,
// a vehicle's child class, and a container.
CEntityClassDesc s_Vehicle =
    EntityClassDescOf<CActorEntity>(MakeClassCode("AVHC"), &g_ActorManager, 0, &CActorEntity::s_ClassDesc);
// Has its own code but s_Vehicle as parent, so the key can know it as a vehicle only by walking up
// the parents, not by comparing codes.
CEntityClassDesc s_VehicleChild =
    EntityClassDescOf<CActorEntity>(MakeClassCode("AVFL"), &g_ActorManager, 0, &s_Vehicle);
// A sibling of the vehicle under the plain actor class, so a check for vehicles must turn it down.
CEntityClassDesc s_Container =
    EntityClassDescOf<CActorEntity>(MakeClassCode("CTNR"), &g_ActorManager, 0, &CActorEntity::s_ClassDesc);

// A key that carries a light, so that the views its light draws it in show.
class LitKey : public CKeyObject {
  public:
    // Null unless a test sets it, so the other tests run with a key that has no light.
    IScriptLight* DisplayLight() const override { return light; }
    IScriptLight* light = nullptr;
};

// Builds a key with one instance of each state it can enter here, all loaded from an empty data
// tree. The world finds a state by its class code, so a message that asks for a code ends in one
// of these members, and the tests read the outcome from the running code and the linked object.
class KeyObjectTest : public zorva::test::ObjectModelTest {
  protected:
    KeyObjectTest() {
        SetBehaviorWorld(&world);
        empty = ItemTree("");
        key.classDesc = &CKeyObject::s_ClassDesc;
        key.Load(nullptr, Root(empty));
        key.id = 0x100;
        for (CObjectBehavior* b :
             std::initializer_list<CObjectBehavior*>{&lying, &taken, &inVehicle, &leaving, &stored}) {
            b->Load(nullptr, Root(empty));
            b->owner = &key;
        }
        lying.classDesc = &CObjectStaticBehavior::s_ClassDesc;
        taken.classDesc = &CKeyTakenBehavior::s_ClassDesc;
        inVehicle.classDesc = &CKeyVehicleBehavior::s_ClassDesc;
        leaving.classDesc = &CObjectExitBehavior::s_ClassDesc;
        stored.classDesc = &CObjectInventoryBehavior::s_ClassDesc;
        // Runs after the class descriptions are set, since each code is read from them.
        for (CObjectBehavior* b :
             std::initializer_list<CObjectBehavior*>{&lying, &taken, &inVehicle, &leaving, &stored})
            world.behaviors[b->classDesc->code] = b;
        // The offer belongs to the fixture, not to the behaviour that points at it; the destructor
        // takes it back.
        inVehicle.action = &offer;
        key.beginBehavior = &lying;
        vehicle.classDesc = &s_Vehicle;
        vehicleChild.classDesc = &s_VehicleChild;
        container.classDesc = &s_Container;
        hero.classDesc = &CActorEntity::s_ClassDesc;
    }
    ~KeyObjectTest() override {
        // Members are destroyed in reverse order, so the offer goes before inVehicle. Clearing the
        // pointer first keeps the state from reaching it while it ends or is destroyed.
        inVehicle.action = nullptr;
        // The key is declared before its behaviours and so outlives them; it has to leave its
        // state while they still exist. The world is cleared last because these steps may still
        // use it.
        key.SetBehavior(nullptr, -1);
        key.ClearRuntime();
        SetBehaviorWorld(nullptr);
    }
    // Calls the key's handler directly and returns its answer, whereas Hero sends a message to the
    // key, so that one passes through the dispatch to the running state.
    int32_t Acta(CEntity* sender, int32_t code) {
        CMsgACTA message;
        message.code = code;
        return key.OnMsgACTA(sender, message);
    }
    void Hero(CEntity* sender, int32_t code) {
        CMsgAHPA message(code);
        message.Send(sender, &key);
    }
    uint32_t Running() const { return key.RunningBehaviorCode(); }

    KeyWorld world;
    LitKey key;
    CObjectStaticBehavior lying;
    CKeyTakenBehavior taken;
    CKeyVehicleBehavior inVehicle;
    CObjectExitBehavior leaving;
    CObjectInventoryBehavior stored;
    KeyCountingOffer offer;
    CActorEntity vehicle, vehicleChild, container, hero;
    std::vector<uint8_t> empty;
};

// The sender's class decides: code 0 from a vehicle or a class below it leads to KEYV, from others
// to OSTA. The sender becomes the holder in all four cases.
TEST_F(KeyObjectTest, AVehicleTakesTheKeyIntoItsKeepingAndOtherSendersGetTheObjectsAnswer) {
    struct Case {
        const char* what;
        CActorEntity* sender;
        uint32_t behaviour;
    };
    for (const Case c : {Case{"a vehicle", &vehicle, MakeClassCode("KEYV")},
                         Case{"a vehicle's child class", &vehicleChild, MakeClassCode("KEYV")},
                         Case{"a container: the object's own answer", &container, MakeClassCode("OSTA")},
                         Case{"the hero: the object's own answer", &hero, MakeClassCode("OSTA")}}) {
        // Each case starts taken and without a holder, a state that is none of the expected ones,
        // so both the state and the holder seen afterwards must come from the message.
        ASSERT_TRUE(key.SetBehavior(&taken, -1)) << c.what;
        key.SetLinkedObject(nullptr, false);
        EXPECT_EQ(Acta(c.sender, 0), 1) << c.what;
        EXPECT_EQ(Running(), c.behaviour) << c.what;
        EXPECT_EQ(key.LinkedObject(), c.sender) << c.what;
    }
}

// The answer is 1 for each of these messages, so it says nothing about what happened; the holder
// and the running state have to be checked.
TEST_F(KeyObjectTest, AVehicleLetsTheKeyGoWithCodeOneAndOtherCodesChangeNothing) {
    ASSERT_EQ(Acta(&vehicle, 0), 1);
    ASSERT_EQ(Running(), MakeClassCode("KEYV"));
    EXPECT_EQ(Acta(&vehicle, 7), 1) << "an unknown code goes to the object's handler, which ignores it";
    EXPECT_EQ(key.LinkedObject(), &vehicle);
    EXPECT_EQ(Running(), MakeClassCode("KEYV"));
    // Code 1 only clears the holder. The key stays in KEYV with no one holding it until another
    // message moves it.
    EXPECT_EQ(Acta(&vehicle, 1), 1);
    EXPECT_EQ(key.LinkedObject(), nullptr);
    EXPECT_EQ(Running(), MakeClassCode("KEYV")) << "letting go does not change the state";
    EXPECT_EQ(Acta(&vehicle, 1), 1) << "a second release without a holder is harmless";
    // Without a sender there is no class to look at, so code 0 is handled as for a plain object
    // and the key ends in OSTA.
    EXPECT_EQ(Acta(nullptr, 0), 1) << "no sender: the object's own answer";
    EXPECT_EQ(Running(), MakeClassCode("OSTA"));
}

TEST_F(KeyObjectTest, HeroActionsInTheVehicleStateMoveTheKeyAsEveryObjectState) {
    struct Case {
        int32_t action;
        uint32_t behaviour;
        CEntity* holder;  // null: the sender
    };
    CActorEntity* const sender = &hero;
    // Action 0 keeps the key in KEYV and only changes the holder to the hero; 6, 12 and 15 change
    // both the state and the holder; 36 drops the key, which leaves it without one.
    for (const Case c : {Case{0, MakeClassCode("KEYV"), nullptr}, Case{6, MakeClassCode("OINV"), nullptr},
                         Case{12, MakeClassCode("KEYT"), nullptr}, Case{15, MakeClassCode("OEXI"), nullptr},
                         Case{36, MakeClassCode("OSTA"), nullptr}}) {
        // Puts the key back into the vehicle's keeping each round, from whatever state the last
        // action left it in.
        ASSERT_EQ(Acta(&vehicle, 0), 1);
        ASSERT_EQ(key.LinkedObject(), &vehicle);
        Hero(sender, c.action);
        EXPECT_EQ(Running(), c.behaviour) << "action " << c.action;
        if (c.action == 36)
            EXPECT_EQ(key.LinkedObject(), nullptr) << "dropped: no holder";
        else
            EXPECT_EQ(key.LinkedObject(), sender) << "action " << c.action;
    }
}

// The offer is refreshed only if three things hold: the state has begun, the game is not paused
// and the holder is a container. The test changes one at a time.
TEST_F(KeyObjectTest, TheVehicleStateOffersItsActionOnlyWhileAContainerHoldsTheKey) {
    ASSERT_EQ(Acta(&vehicle, 0), 1);
    EXPECT_TRUE(offer.enabled) << "the state's begin enables its action";
    inVehicle.Manage();
    EXPECT_EQ(offer.updates, 0) << "held by a vehicle";
    // Changes the holder without a message, so the key stays in KEYV and only the holder differs
    // from the check before.
    key.SetLinkedObject(&container, false);
    inVehicle.Manage();
    EXPECT_EQ(offer.updates, 1);
    paused = true;
    inVehicle.Manage();
    EXPECT_EQ(offer.updates, 1) << "paused";
    // Lifted again so that the last check can fail to update only for want of a holder.
    paused = false;
    key.SetLinkedObject(nullptr, false);
    inVehicle.Manage();
    EXPECT_EQ(offer.updates, 1) << "no holder";
}

// In the vehicle's keeping, as in the hand, every view draws the key; leaving it, its light's views do again.
TEST_F(KeyObjectTest, TheVehicleStateDrawsTheKeyInEveryViewAndLeavingItGivesItBackToItsLight) {
    zorva::test::FakeLight light;
    key.light = &light;
    ASSERT_TRUE(key.SetBehavior(&lying, -1));
    // Called by hand to bring the key to its light's views first; that is the one application
    // counted here, so a later rise to 2 must come from leaving the vehicle state.
    key.ShowByLight();
    ASSERT_EQ(light.displayApplied, 1);
    ASSERT_EQ(Acta(&vehicle, 0), 1);
    EXPECT_EQ(light.fixedApplied, 1) << "the vehicle state draws it in every view";
    Hero(&hero, 36);
    ASSERT_EQ(Running(), MakeClassCode("OSTA"));
    EXPECT_EQ(light.displayApplied, 2) << "dropped: its light's views again";
    // The light is local to this test, while the fixture's destructor still ends the key's state
    // afterwards and must not meet a pointer to it.
    key.light = nullptr;
}

// The same action 0 that leaves a key in KEYV when a vehicle keeps it takes a lying key into KEYT.
// IsTaken has to accept that state although it is the key's own.
TEST_F(KeyObjectTest, TheKeyIsTakenInItsOwnBehaviourWhichIsAnObjectsTakenOne) {
    key.SetLinkedObject(nullptr, false);
    ASSERT_TRUE(key.SetBehavior(&lying, -1));
    Hero(&hero, 0);
    EXPECT_EQ(Running(), MakeClassCode("KEYT"));
    EXPECT_TRUE(key.IsTaken());
    EXPECT_EQ(key.LinkedObject(), &hero);
}

// A vehicle whose class asks to hear when an object it holds gets another holder (class flag bit 4).
class ListeningVehicle : public CActorEntity {
  public:
    // Keeps each code in order, so the test can demand exactly one message and not merely at least
    // one.
    int32_t OnMsgAOWC(CEntity*, CMsgAOWC& message) override {
        codes.push_back(message.code);
        return 1;
    }
    std::vector<int32_t> codes;
};
// 0x10 is bit 4. The code is the vehicle's own, so the key still goes into its keeping by code 0.
CEntityClassDesc s_ListeningVehicle = EntityClassDescOf<ListeningVehicle>(
    MakeClassCode("AVHC"), &g_ActorManager, 0x10, &CActorEntity::s_ClassDesc);

TEST_F(KeyObjectTest, AHolderThatAsksIsToldWhenTheHeroTakesTheKeyFromIt) {
    // Covers both ways of losing the holder: 0 passes the key on to the hero, 36 leaves it with
    // none. Either way the vehicle hears code 0 once.
    for (const int32_t action : {0, 36}) {
        ListeningVehicle listening;
        listening.classDesc = &s_ListeningVehicle;
        ASSERT_EQ(Acta(&listening, 0), 1);
        ASSERT_EQ(key.LinkedObject(), &listening);
        Hero(&hero, action);
        EXPECT_EQ(listening.codes, std::vector<int32_t>{0}) << "action " << action;
        // The vehicle lives for one round only, so the next one starts with no holder linked.
        key.SetLinkedObject(nullptr, false);
    }
}

// Needs no key object, only the class tables. Both groups are registered before the registries are
// built, as the key's classes have parents among the inventory objects.
TEST(KeyClasses, TheKeyAndItsBehavioursAreRegisteredUnderTheObjects) {
    RegisterInventoryObjectClasses();
    RegisterKeyObjectClasses();
    BuildEntityClassRegistry();
    BuildBehaviorClassRegistry();
    CEntityClassDesc** key = FindEntityClass(MakeClassCode("AKEY"));
    ASSERT_NE(key, nullptr);
    EXPECT_TRUE((*key)->IsKindOf(MakeClassCode("AOBJ")));
    EXPECT_EQ((*key)->manager, &g_ActorManager);
    CBehaviorClassDesc** family = FindBehaviorClass(MakeClassCode("_KEY"));
    CBehaviorClassDesc** held = FindBehaviorClass(MakeClassCode("KEYT"));
    CBehaviorClassDesc** inVehicle = FindBehaviorClass(MakeClassCode("KEYV"));
    ASSERT_NE(family, nullptr);
    ASSERT_NE(held, nullptr);
    ASSERT_NE(inVehicle, nullptr);
    EXPECT_EQ((*family)->size, 0u) << "abstract";
    // Being a kind of OTAK is what lets code that asks for an object's taken state accept the
    // key's own.
    EXPECT_TRUE((*held)->IsKindOf(MakeClassCode("OTAK")));
    EXPECT_EQ((*inVehicle)->parent, *family);
    EXPECT_TRUE((*inVehicle)->IsKindOf(MakeClassCode("_OBJ")));
    for (CBehaviorClassDesc** b : {held, inVehicle}) {
        EXPECT_EQ((*b)->stateCount, 1u);
        EXPECT_EQ((*b)->entityClass, &CKeyObject::s_ClassDesc);
        // With a stateCount of 1, index 0 is the whole table.
        EXPECT_EQ(static_cast<const CActorBehaviorStateRecord*>((*b)->stateTable)[0].value, -1);
    }
    // Comes last, after the checks have used what the lookups returned.
    FreeClassRegistries();
}

}  // namespace
