/*
 * Follows a hit from the physical contact to the message. A receiver listens to the contacts of
 * its body, picks a damage description by the speed of the part and fills a slot of its
 * dispatcher; Dispatch then sends the slot to the struck entity, informs the striker and frees the
 * slot. A cool-down table keeps the same entity from being struck again too soon. HitTest fills
 * the slots by hand, while ReceiverContactTest raises contact events and so covers the whole way.
 * The recording actor and world keep what arrives.
 */
#include "game/objects/messages/hit_info.h"

#include <gtest/gtest.h>

#include <vector>

#include "compat/physics/kit.h"
#include "engine/physics/kit/phys_events.h"
#include "game/objects/hashes.h"
#include "game/objects/messages/entity_messages.h"
#include "game/resources/descriptors.h"
#include "tests/game/objects/actors/actor_fakes.h"
#include "tests/game/objects/objects_fixture.h"

namespace {

using zorva::test::FakeBanks;
using zorva::test::FakeController;
using zorva::test::ItemTree;
using zorva::test::Root;

// An actor that records the hit messages it receives.
class RecordingActor : public CActorEntity {
  public:
    // The descriptor can be chosen, so that a test can present the same recorder as another entity
    // class, such as an NPC or a held object.
    explicit RecordingActor(const CEntityClassDesc* desc = &CActorEntity::s_ClassDesc) { classDesc = desc; }
    int32_t OnMsgHit(CEntity* sender, CMsgEntHit& message) override {
        hits.push_back({sender, message.damage.damageValue});
        impulses.push_back(message.impulse);
        // Negative means leave the message alone. Otherwise the value written here travels back to
        // the dispatcher, which plays the impact with it.
        if (setImpact >= 0.0f) message.impactIntensity = setImpact;
        return 0;
    }
    int32_t OnMsgEHII(CEntity* sender, CMsgEHII& message) override {
        infos.push_back({sender, message.struckPartId});
        return 0;
    }
    int32_t OnMsgSEHI(CEntity* sender, CMsgSEHI&) override {
        sehi.push_back(sender);
        return 0;
    }
    std::vector<std::pair<CEntity*, float>> hits;
    std::vector<Vec4> impulses;
    std::vector<std::pair<CEntity*, uint64_t>> infos;
    int32_t GetHitGroup() const override { return hitGroup; }
    std::vector<CEntity*> sehi;
    float setImpact = -1.0f;
    int32_t hitGroup = -1;
};

// The impacts played.
class RecordingHitWorld : public CHitWorld {
  public:
    // Registers itself as the global hit world and clears that pointer when destroyed, so that no
    // later dispatch calls a dead object. Two of them alive at once would replace each other.
    RecordingHitWorld() { SetHitWorld(this); }
    ~RecordingHitWorld() override { SetHitWorld(nullptr); }
    void PlayImpact(CHitInfoPair& pair, const CHitSlot& slot) override {
        impacts.push_back(pair.intensity);
        codes.push_back(slot.struckContactCode);
    }
    bool HeroHandles(const CEntity&) override { return heroHandles; }
    bool heroHandles = false;
    std::vector<float> impacts;
    std::vector<uint32_t> codes;
};

class HitTest : public zorva::test::ObjectModelTest {
  protected:
    // Fills a free slot the way a contact would and returns it for further changes, or null when
    // all eight are taken. Tests that write through the result without a check rely on an earlier
    // Dispatch having emptied the slots.
    CHitSlot* Record(CEntity* striker, CEntity* struck, float damage = 5.0f) {
        CHitSlot* slot = dispatcher.FindFreeHitSlot();
        if (!slot) return nullptr;
        slot->striker = striker;
        slot->struck = struck;
        slot->struckPart = 42;
        slot->hit.damageValue = damage;
        slot->used = 1;
        return slot;
    }
    // Declared before the dispatcher, so it is registered while the dispatcher is built and still
    // there when the dispatcher is destroyed.
    RecordingHitWorld world;
    CHitDispatcher dispatcher;
    RecordingActor striker, struck;
};

TEST_F(HitTest, NinthHitOfAFrameFindsNoSlot) {
    for (int i = 0; i < 8; ++i)
        ASSERT_NE(Record(&striker, &struck), nullptr);
    EXPECT_EQ(Record(&striker, &struck), nullptr);
    dispatcher.Dispatch();
    EXPECT_EQ(struck.hits.size(), 8u);
    EXPECT_NE(dispatcher.FindFreeHitSlot(), nullptr);  // every slot freed
}

TEST_F(HitTest, DispatchSendsTheHitAndTheInformationBack) {
    Record(&striker, &struck, 7.0f);
    dispatcher.Dispatch();
    ASSERT_EQ(struck.hits.size(), 1u);
    EXPECT_EQ(struck.hits[0].first, &striker);
    EXPECT_FLOAT_EQ(struck.hits[0].second, 7.0f);
    ASSERT_EQ(striker.infos.size(), 1u);
    // The roles are swapped on the way back: the striker gets the information with the struck
    // entity as sender, and with the part number 42 that Record put in the slot.
    EXPECT_EQ(striker.infos[0].first, &struck);
    EXPECT_EQ(striker.infos[0].second, 42u);
}

TEST_F(HitTest, PendingRequestIsSentWithoutSender) {
    // The pending request is kept apart from the eight slots and has its own used flag, which
    // Dispatch clears after sending.
    dispatcher.pending.used = 1;
    dispatcher.pending.struck = &struck;
    dispatcher.Dispatch();
    ASSERT_EQ(struck.sehi.size(), 1u);
    EXPECT_EQ(struck.sehi[0], nullptr);
    EXPECT_EQ(dispatcher.pending.used, 0);
}

TEST_F(HitTest, GroupTableDecidesWhenBothGroupsAreKnown) {
    // Each pair gives the striker's group first, and the order matters: 3 on 2 goes through, 2 on
    // 3 does not. A group of -1 on either side means unknown, and the hit passes without the
    // table.
    const struct {
        int32_t striker, struck;
        bool through;
    } cases[] = {{1, 1, false}, {0, 1, true},  {3, 2, true}, {3, 0, false},
                 {-1, 1, true}, {1, -1, true}, {2, 3, false}};
    for (const auto& c : cases) {
        striker.hitGroup = c.striker;
        struck.hitGroup = c.struck;
        struck.hits.clear();
        striker.infos.clear();
        Record(&striker, &struck);
        dispatcher.Dispatch();
        // Also shows that a refused hit leaves its slot. Both actors stay the same throughout, so
        // if the refused 1 on 1 were kept, it would go out together with the allowed 0 on 1 and
        // make two hits.
        EXPECT_EQ(struck.hits.size(), c.through ? 1u : 0u) << c.striker << " on " << c.struck;
        EXPECT_EQ(striker.infos.size(), c.through ? 1u : 0u);
        EXPECT_NE(dispatcher.FindFreeHitSlot(), nullptr);
    }
}

TEST_F(HitTest, ImpactsPlayFromTheSecondDispatchWithTheirIntensity) {
    CHitSlot* slot = Record(&striker, &struck);
    slot->hit.hitType = 3;
    dispatcher.Dispatch();
    EXPECT_TRUE(world.impacts.empty());  // a fresh dispatcher's first pass plays nothing

    Record(&striker, &struck)->hit.hitType = 3;
    dispatcher.Dispatch();
    slot = Record(&striker, &struck);
    slot->hit.effectIntensity = 4.0f;
    dispatcher.Dispatch();
    struck.setImpact = 9.0f;
    Record(&striker, &struck)->hit.hitType = 3;
    dispatcher.Dispatch();
    // Three sources of intensity, one for each dispatch after the first. Hit type 3 alone gives
    // 30, an effectIntensity of 4 is taken as it is, and the 9 that the struck actor writes into
    // the message wins over the 30 of its hit type.
    EXPECT_EQ(world.impacts, (std::vector<float>{30.0f, 4.0f, 9.0f}));
}

TEST_F(HitTest, NpcStrikingWhatTheHeroHandlesPlaysTheHeldContact) {
    // The actors keep pointers to these two descriptors, so the descriptors are declared first and
    // outlive them.
    CEntityClassDesc npc = {.code = MakeClassCode("ANPC"), .parent = &CActorEntity::s_ClassDesc};
    CEntityClassDesc held = {.code = MakeClassCode("AOBJ"),
                             .kindMask = kEntityKindHeldByHero,
                             .parent = &CActorEntity::s_ClassDesc};
    RecordingActor guard(&npc), crate(&held);
    // After Reset even the first Dispatch plays its impacts, unlike with a fresh dispatcher; that
    // is why three codes are expected below for three hits.
    dispatcher.Reset();
    Record(&guard, &crate);
    dispatcher.Dispatch();
    world.heroHandles = true;
    Record(&guard, &crate);
    Record(&striker, &crate);  // not an NPC
    dispatcher.Dispatch();
    // Only the second hit meets all the conditions for code 13: an NPC strikes, the struck class
    // is of the held kind and the hero handles it. The first comes before the hero handles
    // anything, and the third has a striker that is no NPC.
    EXPECT_EQ(world.codes, (std::vector<uint32_t>{0, 13, 0}));
}

TEST_F(HitTest, CooldownRefusesRepeatsZeroAndAFullTable) {
    CHitCooldownTable table;
    // Zero is no valid id, so it is refused and takes up no entry.
    EXPECT_FALSE(table.Add(0));
    EXPECT_EQ(table.Count(), 0u);
    EXPECT_TRUE(table.Add(HitCooldownId(&struck)));
    EXPECT_FALSE(table.Add(HitCooldownId(&struck)));
    // The struck actor's id is already in the table, so the 63 ids from 1 to 63 fill it to exactly
    // 64 entries.
    for (uint64_t id = 1; id < 64; ++id)
        EXPECT_TRUE(table.Add(id));
    EXPECT_FALSE(table.Add(1000));  // the 65th distinct id
    EXPECT_EQ(table.Count(), 64u);
    // Ids that share their low 32 bits are still different entities.
    table.Clear();
    EXPECT_TRUE(table.Add(0x1'00000007));
    EXPECT_TRUE(table.Add(0x2'00000007));
}

TEST_F(HitTest, CooldownRunsOnGameTimeOnly) {
    CHitCooldownTable table;
    table.Add(5);
    // Update advances the entries by the frame time, so a hundred updates of 0 s add up to
    // nothing.
    frameTime = 0.0f;  // paused: entries never expire
    for (int i = 0; i < 100; ++i)
        table.Update();
    EXPECT_TRUE(table.Contains(5));
    frameTime = 0.3f;
    table.Update();
    // The refused Add does not restart the cool-down. After the next update 0.6 s have passed
    // since the first Add, more than the 0.5 s needed, but only 0.3 s since this one, and the
    // entry is gone.
    EXPECT_FALSE(table.Add(5));  // 0.3 s: still cooling down
    table.Update();
    EXPECT_FALSE(table.Contains(5));
    EXPECT_TRUE(table.Add(5));
}

TEST(DamageDescTest, ReadsKeysAndNormalisesTheOrientation) {
    auto image = ItemTree(R"({"name": "DamageValue", "type": "FLOAT", "value": 12},
        {"name": "HitType", "type": "SINT32", "value": 2},
        {"name": "FixedQuat_Hidden", "type": "FLOAT", "array": true, "values": [0, 0, 2, 0]},
        {"name": "HitAddDamageType", "type": "SINT32", "array": true, "values": [6, 9]})");
    CDamageDesc desc;
    ReadDamageDesc(desc, Root(image));
    EXPECT_FLOAT_EQ(desc.damageValue, 12.0f);
    EXPECT_EQ(desc.hitType, 2);
    // The stored quaternion 0, 0, 2, 0 has length 2 and is divided by it, which turns z into 1.
    EXPECT_FLOAT_EQ(desc.fixedOrientation.z, 1.0f);
    // The key holds an array, of which the first value, 6, ends up in this field.
    EXPECT_EQ(desc.additionalDamageType, 6);
    // A missing key leaves this field at -1, whereas a missing orientation is replaced, as the
    // empty node below shows.
    EXPECT_FLOAT_EQ(desc.effectIntensity, -1.0f);
    CDamageDesc empty;
    ReadDamageDesc(empty, oxXMBNode());
    EXPECT_FLOAT_EQ(empty.fixedOrientation.w, 1.0f);  // too short: the identity
}

class ReceiverTest : public zorva::test::ObjectModelTest {
  protected:
    ReceiverTest() {
        // Two ranges, entered above a linear speed of 2 with damage 1 and above 5 with damage 2.
        // The angular minimum of 100 is far out of reach, so that the linear speed alone decides
        // in the tests.
        image = ItemTree(R"({"name": "HitRanges", "type": "Range", "array": true, "values": [
            {"children": [{"name": "LinearVelocityMin", "type": "FLOAT", "value": 2},
                          {"name": "AngularVelocityMin", "type": "FLOAT", "value": 100},
                          {"name": "HitInfo", "type": "Hit", "children": [
                              {"name": "DamageValue", "type": "FLOAT", "value": 1}]}]},
            {"children": [{"name": "LinearVelocityMin", "type": "FLOAT", "value": 5},
                          {"name": "AngularVelocityMin", "type": "FLOAT", "value": 100},
                          {"name": "HitInfo", "type": "Hit", "children": [
                              {"name": "DamageValue", "type": "FLOAT", "value": 2}]}]}]})");
        receiver.Read(nullptr, Root(image));
    }
    ~ReceiverTest() override { receiver.Term(); }

    FakeBanks banks;
    // Declared before the receiver, so the data the receiver was read from stays alive until the
    // receiver is gone.
    std::vector<uint8_t> image;
    CPhysHitReceiver receiver;
};

TEST_F(ReceiverTest, FastestExceededRangeGivesTheDescription) {
    ASSERT_EQ(receiver.rangeCount, 2u);
    FakeController body(kPhysKindRigid, {kPartMotionFixed});
    receiver.SetBody(&body);
    // The speed must exceed the minimum, not just reach it: exactly 2 gives no damage, and exactly
    // 5 still falls into the lower range with damage 1. Of two exceeded ranges the faster one
    // counts, so 6 gives 2.
    const struct { float speed, damage; } cases[] = {{6, 2}, {3, 1}, {1, 0}, {2, 0}, {5, 1}};
    for (const auto& c : cases) {
        body.partLinear[0] = {c.speed, 0, 0, 0};
        EXPECT_FLOAT_EQ(receiver.GetHitDesc(0).damageValue, c.damage) << c.speed;
    }
    EXPECT_FLOAT_EQ(receiver.ComputeContactHitInfo(7, 0).effectIntensity, -1.0f);  // unknown part: empty
}

TEST_F(ReceiverTest, HitPartsTurnDynamicAndComeBack) {
    CEntity vehicle, crate;
    CEntityClassDesc vehicleClass = {.code = MakeClassCode("AVHC")};
    vehicle.classDesc = &vehicleClass;
    crate.classDesc = &CEntity::s_ClassDesc;
    for (CEntity* owner : {&vehicle, &crate}) {
        // One part of each kind: the fixed and the keyframed one must change when they move fast
        // enough, while the one that is already dynamic must stay as it is.
        FakeController body(kPhysKindRigid,
                            {kPartMotionFixed, kPartMotionDynamic, kPartMotionKeyframedLimited});
        receiver.owner = owner;
        receiver.SetBody(&body);
        for (int part = 0; part < 3; ++part)
            body.partLinear[part] = {6, 0, 0, 0};
        receiver.UpdateParts(false);
        // The class of the owner picks the type for the moving parts: an AVHC entity gets the
        // vehicle type, others the plain dynamic one.
        const int32_t dynamic = owner == &vehicle ? kPartMotionVehicle : kPartMotionDynamic;
        EXPECT_EQ(body.partTypes, (std::vector<int32_t>{dynamic, kPartMotionDynamic, dynamic}));
        for (int part = 0; part < 3; ++part)
            body.partLinear[part] = {0, 0, 0, 0};
        receiver.UpdateParts(false);
        // Once the parts are slow again, each gets back the type it had before and not a common
        // default.
        EXPECT_EQ(body.partTypes,
                  (std::vector<int32_t>{kPartMotionFixed, kPartMotionDynamic, kPartMotionKeyframedLimited}));
        // The body ends with this pass of the loop but the receiver lives on, so it has to let go
        // of the body here.
        receiver.SetBody(nullptr);
    }
}

TEST_F(ReceiverTest, HitStateDrivesTheWholeBodyUntilItSlowsDown) {
    FakeController body(kPhysKindRigid, {kPartMotionFixed});
    receiver.SetBody(&body);
    CDamageDesc hit;
    hit.damageValue = 9.0f;
    body.partLinear[0] = {3, 0, 0, 0};
    receiver.SetHitInfo(hit, 1, 77);
    EXPECT_EQ(body.allPartsType, kPartMotionDynamic);
    // The former type is remembered before the whole body is switched to dynamic.
    EXPECT_EQ(receiver.partStates[0], kPartMotionFixed);
    // While the hit state is active, its own description replaces the ranges, which would give
    // damage 1 at this speed of 3.
    EXPECT_FLOAT_EQ(receiver.GetHitDesc(0).damageValue, 9.0f);
    body.partLinear[0] = {0.5f, 0, 0, 0};
    // GetHitDesc is more than a query: finding the body slowed to 0.5, it ends the hit state
    // itself and clears the hitter, as the next checks show.
    EXPECT_FLOAT_EQ(receiver.GetHitDesc(0).damageValue, 0.0f);  // auto-end
    EXPECT_EQ(receiver.hitActive, 0);
    EXPECT_EQ(receiver.hitter, 0u);
    receiver.Reset();
    // Here -1 stands for no remembered type.
    EXPECT_EQ(receiver.partStates[0], -1);
}

// The receiver's body strikes bodies of other entities: a contact point of a part whose speed gives a
// description with damage becomes one hit per struck entity every 0.5 s, carrying the striking velocity
// times a hundredth of the damage as its impulse; the dispatch hands that impulse to the struck entity.
class ReceiverContactTest : public ReceiverTest {
  protected:
    ReceiverContactTest() {
        shape = kit::CreateBox({0.5f, 0.5f, 0.5f, 0}, 0);
        kit::BodyInfo info;
        info.shape = shape;
        for (kit::Body*& b : bodies)
            b = kit::Body::Create(info);
        Own(bodies[0], &crateBody);
        Own(bodies[1], &ownBody);
        Own(bodies[2], &loneBody);  // a body no entity moves
        crateBody.ownerEntity = &crate;
        ownBody.ownerEntity = &striker;
        receiver.owner = &striker;
        receiver.SetBody(&body);
        ownBody.ownerEntity = &striker;
    }
    // The receiver belongs to the base class and outlives this class's body, so it is detached
    // here, before the body is destroyed and the base destructor calls Term.
    ~ReceiverContactTest() override {
        receiver.SetBody(nullptr);
        for (kit::Body* b : bodies)
            b->RemoveReference();
        shape->RemoveReference();
    }
    static void Own(kit::Body* b, oxPhysController* c) {
        // The physics body stores its controller as an integer property. The receiver goes from
        // the struck body to this controller and on to its ownerEntity to learn who was struck; if
        // either link is missing, there is no hit.
        b->SetProperty(kPhysPropertyController, reinterpret_cast<uintptr_t>(c));
    }
    // A contact of the receiver's part 0 with the other body, delivered as the physics layer does.
    void Touch(kit::Body* other) {
        oxPhysCollisionInfo info;
        info.position = {1, 2, 3, 1};
        info.normal = {0, 1, 0, 0};
        info.other = other;
        info.part = 0;
        info.otherPart = 0x55;
        // The low half of this value, 7, arrives in the slot as strikerContactCode.
        info.materialIds = 0x00030007;
        body.DispatchEvent(kPhysEventContactAccepted, &info);
    }
    uint32_t UsedSlots() const {
        uint32_t used = 0;
        for (const CHitSlot& slot : receiver.dispatcher.slots)
            used += slot.used;
        return used;
    }

    FakeController body{kPhysKindRigid, {kPartMotionDynamic}};
    FakeController crateBody, ownBody, loneBody;
    RecordingActor striker, crate;
    kit::Shape* shape = nullptr;
    kit::Body* bodies[3] = {};
};

TEST_F(ReceiverContactTest, AFastStrikeHitsWithTheStrikingVelocityTimesTheDamageShare) {
    EXPECT_TRUE(body.HasListener(&receiver.contactListener));
    body.partLinear[0] = {2, -6, 3, 0};  // 7 m/s, above the second range: damage 2
    Touch(bodies[0]);
    ASSERT_EQ(UsedSlots(), 1u);
    const CHitSlot& slot = receiver.dispatcher.slots[0];
    EXPECT_EQ(slot.striker, &striker);
    EXPECT_EQ(slot.struck, &crate);
    EXPECT_EQ(slot.strikerBody, &body);
    EXPECT_EQ(slot.struckBody, &crateBody);
    EXPECT_EQ(slot.struckPart, 0x55u);
    EXPECT_EQ(slot.strikerContactCode, 7u);
    EXPECT_FLOAT_EQ(slot.contactPoint.z, 3.0f);
    EXPECT_FLOAT_EQ(slot.hit.damageValue, 2.0f);
    const float share = 2.0f * kHitImpulsePerDamage;
    EXPECT_FLOAT_EQ(slot.impulse.x, 2.0f * share);
    EXPECT_FLOAT_EQ(slot.impulse.y, -6.0f * share);
    EXPECT_FLOAT_EQ(slot.impulse.z, 3.0f * share);
    // The fourth component carries the length of the impulse: the speed is the root of 4 + 36 + 9,
    // which is 7, and 7 times the share of 0.02 gives 0.14.
    EXPECT_FLOAT_EQ(slot.impulse.w, 7.0f * share);

    // The same entity struck again within the cool-down makes no second hit.
    Touch(bodies[0]);
    EXPECT_EQ(UsedSlots(), 1u);

    receiver.dispatcher.Dispatch();
    ASSERT_EQ(crate.hits.size(), 1u);
    EXPECT_EQ(crate.hits[0].first, &striker);
    EXPECT_FLOAT_EQ(crate.impulses[0].x, 0.04f);
    EXPECT_FLOAT_EQ(crate.impulses[0].y, -0.12f);
    EXPECT_FLOAT_EQ(crate.impulses[0].z, 0.06f);
    EXPECT_FLOAT_EQ(crate.impulses[0].w, 0.14f);
}

TEST_F(ReceiverContactTest, NoHitWithoutDamageOwnerOrStruckEntity) {
    const struct Case {
        const char* what;
        float speed;
        int other;  // index into bodies
        bool owned;
    } cases[] = {
        {"too slow for any range", 1.5f, 0, true},
        {"a body no entity moves", 6.0f, 2, true},
        {"the owner's own entity", 6.0f, 1, true},
        {"a receiver without owner", 6.0f, 0, false},
    };
    for (const Case& c : cases) {
        // Without this, a refusal by the cool-down could be mistaken for the refusal that the case
        // is about.
        receiver.cooldowns.Clear();
        receiver.owner = c.owned ? &striker : nullptr;
        body.partLinear[0] = {c.speed, 0, 0, 0};
        Touch(bodies[c.other]);
        EXPECT_EQ(UsedSlots(), 0u) << c.what;
    }
    // A body with no controller at all.
    receiver.owner = &striker;
    // One link less than with loneBody, which had a controller but no entity. The speed is still 6
    // from the last case, so slowness does not explain the missing hit.
    bodies[2]->RemoveProperty(kPhysPropertyController);
    Touch(bodies[2]);
    EXPECT_EQ(UsedSlots(), 0u);
}

TEST_F(ReceiverContactTest, TheListenerFollowsTheBody) {
    FakeController other{kPhysKindRigid, {kPartMotionDynamic}};
    receiver.SetBody(&other);
    EXPECT_FALSE(body.HasListener(&receiver.contactListener));
    EXPECT_TRUE(other.HasListener(&receiver.contactListener));
    receiver.SetBody(&other);  // the same body again: still one listener
    other.RemoveListener(&receiver.contactListener);
    EXPECT_FALSE(other.HasListener(&receiver.contactListener));
    receiver.SetBody(nullptr);
    // At speed 6 this contact would make a hit if the receiver were still listening.
    body.partLinear[0] = {0, -6, 0, 0};
    Touch(bodies[0]);  // the old body's contacts no longer reach the receiver
    EXPECT_EQ(UsedSlots(), 0u);
    receiver.SetBody(&body);
}

// A part index the body does not have makes no hit, however fast the body says it moves.
TEST_F(ReceiverContactTest, APartPastTheBodysPartsMakesNoHit) {
    class PastTheEnd : public FakeController {
      public:
        PastTheEnd() : FakeController(kPhysKindRigid, {kPartMotionDynamic}) {}
        // The body has a single part with index 0, so 1 is the first index past the end. The speed
        // of 9 below would give damage 2, which leaves the index as the reason for the refusal.
        int32_t FindContactPart(uint64_t, uint32_t) const override { return 1; }
        Vec4 GetPartLinearVelocity(uint32_t) const override { return {9, 0, 0, 0}; }
        Vec4 GetPartAngularVelocity(uint32_t) const override { return {0, 0, 0, 0}; }
    } past;
    receiver.SetBody(&past);
    oxPhysCollisionInfo info;
    info.other = bodies[0];
    past.DispatchEvent(kPhysEventContactAccepted, &info);
    EXPECT_EQ(UsedSlots(), 0u);
    // Moves the receiver back to the fixture's body, because the local one ends with the test
    // while the receiver lives on.
    receiver.SetBody(&body);
}

// A body whose eight listener places are taken says so, also for a receiver without owner.
TEST_F(ReceiverContactTest, ABodyWithoutRoomForTheListenerIsLogged) {
    class Deaf : public oxPhysControllerListener {
      public:
        // Asks for no events; these listeners only take up places.
        uint32_t GetEventMask() const override { return 0; }
    } others[8];
    FakeController full{kPhysKindRigid, {kPartMotionDynamic}};
    for (Deaf& l : others)
        ASSERT_TRUE(full.AddListener(&l));
    // Without an owner there is no name to print, hence the question mark in the expected text.
    receiver.owner = nullptr;
    // Drops earlier log lines, so that the count of one below belongs to this SetBody alone.
    sink.texts.clear();
    receiver.SetBody(&full);
    EXPECT_FALSE(full.HasListener(&receiver.contactListener));
    ASSERT_EQ(sink.texts.size(), 1u);
    EXPECT_NE(sink.texts[0].find("Actor ?: its body has no room for the hit listener"), std::string::npos)
        << sink.texts[0];
    receiver.SetBody(&body);
}

// A slot without an impulse of its own carries the contact data in the message's impulse item.
TEST_F(HitTest, ASlotWithoutImpulseSendsItsContactData) {
    CHitSlot* slot = Record(&striker, &struck);
    slot->contact.damageScale = 4.0f;
    CHitSlot* pushed = Record(&striker, &struck);
    pushed->impulse = {1, 2, 2, 3};
    dispatcher.Dispatch();
    ASSERT_EQ(struck.impulses.size(), 2u);
    // The message has one item of four floats for both uses. Without an impulse it holds the
    // contact data, with damageScale in z and 0 in w; the second slot sends its impulse unchanged,
    // where 3 is the length of 1, 2, 2.
    EXPECT_FLOAT_EQ(struck.impulses[0].z, 4.0f);
    EXPECT_FLOAT_EQ(struck.impulses[0].w, 0.0f);
    EXPECT_FLOAT_EQ(struck.impulses[1].y, 2.0f);
    EXPECT_FLOAT_EQ(struck.impulses[1].w, 3.0f);
}

}  // namespace
