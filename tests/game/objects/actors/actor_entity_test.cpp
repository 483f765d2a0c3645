/*
 * Runs a real CActorEntity against a fake world, which supplies models, skeletons, bodies and
 * cells and records what the actor asks of it. A test sets up the world first, then calls Load,
 * Init and often JoinList, and finally checks both the actor's fields and the world's records.
 * That order matters, because Init takes the model and skeleton the world offers at that moment.
 * Several fixtures and tests lend the actor objects they own and take them back before the shared
 * teardown runs Term and ClearRuntime. Config values are global, so tests that change them set
 * them back.
 */
#include "game/objects/actors/actor_entity.h"

#include <gtest/gtest.h>

#include <deque>

#include <vector>

#include "game/core/config/game_config.h"
#include "game/objects/behaviors/behavior.h"
#include "game/objects/entities/entity_links.h"
#include "game/objects/hashes.h"
#include "game/objects/messages/hit_info.h"
#include "game/objects/motions/cinematic_props.h"
#include "tests/game/objects/actors/actor_fakes.h"
#include "tests/game/objects/objects_fixture.h"

namespace {

using zorva::test::FakeActorWorld;
using zorva::test::FakeBanks;
using zorva::test::FakeController;
using zorva::test::ItemTree;
using zorva::test::Root;

// Owns one actor, its manager and the fake world. Teardown runs Term before ClearRuntime, so the
// actor stops using its components before the runtime state is given back.
class ActorTest : public zorva::test::ObjectModelTest {
  protected:
    ActorTest() { actor.classDesc = &CActorEntity::s_ClassDesc; }
    ~ActorTest() override {
        actor.Term();
        actor.ClearRuntime();
    }

    // Builds the item tree from the JSON fields and loads the actor from it. The tree is kept in a
    // member, so its bytes outlive this call. The class descriptor is set after loading, which
    // lets a test point desc at its own descriptor beforehand. Manager and enabled flag are set by
    // hand here.
    void Load(const std::string& fields) {
        image = ItemTree(fields);
        actor.Load(nullptr, Root(image));
        actor.classDesc = desc;
        actor.SetManager(&manager);
        actor.stateFlags |= kEntityEnabled;
    }
    // A model of one sub-instance of the tag.
    void Model(uint32_t tag) {
        // The geometry is read before the new instance is added, since back() then means the new
        // one. A test can therefore put geometry on the last instance first and have Model carry
        // it over.
        oxGfxResource* geometry = instances.back().geometry;
        instances.emplace_back(tag).geometry = geometry;
        subs[0] = &instances.back();
        world.display.subInstanceCount = 1;
        world.display.subInstances = subs;
    }

    FakeBanks banks;
    FakeActorWorld world;
    CManager manager{100, "actors"};
    CActorEntity actor;
    const CEntityClassDesc* desc = &CActorEntity::s_ClassDesc;
    std::vector<uint8_t> image;
    // A deque keeps its elements in place when one is added at the end, so pointers to earlier
    // instances stay valid across calls of Model.
    std::deque<oxGfxInstance> instances{1};  // the model's sub-instance is the last one
    oxGfxInstance* subs[1] = {};
};

// A non-empty "MaterialsModifier" array gets the actor its holders, named by the actor: activated at Init,
// updated in pass 3 after the actor's own work, holder i set to 1 by a material modification, deactivated
// at Term and given back with the runtime state.
TEST_F(ActorTest, MaterialModifiersAreActivatedAtInitUpdatedEachFrameAndSetByIndex) {
    // Two array elements give two holders, so index 1 used below is the last valid one.
    Load(R"({"name": "ActorName", "type": "STRING", "value": "Door"},
            {"name": "MaterialsModifier", "type": "G", "array": true, "values": [{"children": [
              {"name": "MaterialModifier", "type": "C", "children": []}]}, {"children": [
              {"name": "MaterialModifier", "type": "C", "children": []}]}]})");
    ASSERT_EQ(actor.materialModifiers, &world.modifiers);
    EXPECT_EQ(world.modifiersOwner, "Door");
    EXPECT_EQ(world.modifiers.count, 2);
    actor.Init();
    actor.ModifyMaterial(1);
    actor.Manage();
    actor.Term();
    // One log shows the order: the factor comes before the update because ModifyMaterial ran
    // before Manage, and deactivation has happened by the end of Term, ahead of the destruction in
    // ClearRuntime.
    EXPECT_EQ(world.modifiers.calls,
              (std::vector<std::string>{"activate", "factor 1 1.000000", "update", "deactivate"}));
    actor.ClearRuntime();
    EXPECT_EQ(world.destroyedModifiers, &world.modifiers);
    EXPECT_EQ(actor.materialModifiers, nullptr);
}

// An empty array is treated like a missing one: the pointer stays null, and ModifyMaterial has to
// cope with that.
TEST_F(ActorTest, AnActorWithoutMaterialModifiersAsksForNone) {
    Load(R"({"name": "MaterialsModifier", "type": "G", "array": true, "values": []})");
    EXPECT_EQ(actor.materialModifiers, nullptr);
    actor.ModifyMaterial(0);  // nothing to set
}

TEST_F(ActorTest, LoadsItsKeys) {
    Load(R"({"name": "ActorName", "type": "STRING", "value": "Guard"},
            {"name": "DisplayProps", "type": "Props", "children": [{"name": "v", "type": "UINT32", "value": 128}]},
            {"name": "SpectroMeterMinValue", "type": "FLOAT", "value": 0.5},
            {"name": "AnimGraph", "type": "UINT64", "value": 31},
            {"name": "LODDistances", "type": "FLOAT", "array": true, "values": [10, 20]},
            {"name": "AnimTracks", "type": "Pair", "array": true, "values": [{"children": [
                {"name": "Anim", "type": "Ref", "array": true, "values": [{"children": [
                    {"name": "rsc", "type": "UINT64", "value": 5}, {"name": "rscType", "type": "UINT32", "value": 1673}]}]},
                {"name": "Anim_trk", "type": "Ref", "array": true, "values": [{"children": [
                    {"name": "rsc", "type": "UINT64", "value": 6}, {"name": "rscType", "type": "UINT32", "value": 1684}]}]}]}]},
            {"name": "Life", "type": "Life", "array": true, "values": [{"children": [
                {"name": "Health_Max", "type": "FLOAT", "value": 50}]}]},
            {"name": "DynDamage", "type": "Dyn", "array": true, "values": [{"children": [
                {"name": "LinearVelocityMin", "type": "FLOAT", "value": 3}]}]})");
    EXPECT_STREQ(actor.actorName, "Guard");
    EXPECT_EQ(actor.actorNameHash, HashString("Guard"));
    // The upper-case spelling must give the same hash as the loaded "Guard", so finding an actor
    // by name hash does not depend on letter case.
    EXPECT_EQ(actor.GetActorNameHash(), HashString("GUARD"));
    EXPECT_EQ(actor.displayProps, 128u);
    EXPECT_FLOAT_EQ(actor.spectroMeterMinValue, 0.5f);
    // The value is also read through the script interface, which must agree with the field.
    EXPECT_FLOAT_EQ(static_cast<IScriptSpectroMeter&>(actor).SpectroMeterMin(), 0.5f);
    EXPECT_EQ(actor.animGraphId, 31u);
    EXPECT_EQ(actor.lodDistances.count, 2u);
    ASSERT_EQ(actor.animTrackCount, 1u);
    // The "rsc" of "Anim" and the "rsc" of "Anim_trk" inside one array element end up side by side
    // in one pair, here 5 and 6.
    EXPECT_EQ(actor.animTracks[0].animationId, 5u);
    EXPECT_EQ(actor.animTracks[0].trackId, 6u);
    EXPECT_FLOAT_EQ(actor.scale.x, 0.0f);  // a missing "Scale" reads as zero
    // No box is given, yet the corner has w = 1, so a matrix transforms it as a point, translation
    // included.
    EXPECT_FLOAT_EQ(actor.boundingBox.min.w, 1.0f);
    ASSERT_NE(actor.life, nullptr);
    EXPECT_FLOAT_EQ(actor.life->maxHealth, 50.0f);
    ASSERT_NE(actor.dynDamage, nullptr);
    EXPECT_FLOAT_EQ(actor.dynDamage->linearVelocityMin, 3.0f);
}

// Of two "DynDamage" elements the first is read; an empty array gives the actor no receiver.
TEST_F(ActorTest, OnlyTheFirstDynDamageElementIsRead) {
    Load(R"({"name": "DynDamage", "type": "Dyn", "array": true, "values": [
                {"children": [{"name": "LinearVelocityMin", "type": "FLOAT", "value": 3}]},
                {"children": [{"name": "LinearVelocityMin", "type": "FLOAT", "value": 7}]}]})");
    ASSERT_NE(actor.dynDamage, nullptr);
    EXPECT_FLOAT_EQ(actor.dynDamage->linearVelocityMin, 3.0f);
    // The receiver points back at the actor that loaded it.
    EXPECT_EQ(actor.dynDamage->owner, &actor);
}

TEST_F(ActorTest, AnEmptyDynDamageArrayGivesNoReceiver) {
    Load(R"({"name": "DynDamage", "type": "Dyn", "array": true, "values": []})");
    EXPECT_EQ(actor.dynDamage, nullptr);
}

// A fresh receiver: its eight hit slots and its pending request free, and no hit playing.
TEST(PhysHitReceiver, AFreshReceiverHasEightFreeSlotsAndNoCurrentHit) {
    CPhysHitReceiver receiver;
    for (const CHitSlot& slot : receiver.dispatcher.slots)
        EXPECT_EQ(slot.used, 0);
    EXPECT_EQ(receiver.dispatcher.pending.used, 0);
    // The search starts at the front, so on a fresh receiver it returns slot 0.
    EXPECT_EQ(receiver.dispatcher.FindFreeHitSlot(), &receiver.dispatcher.slots[0]);
    const CDamageDesc& current = receiver.current;
    EXPECT_EQ(current.damageValue, 0.0f);
    EXPECT_EQ(current.damageType, 0);
    EXPECT_EQ(current.hitType, 0);
    EXPECT_EQ(current.fixedOrientation.x, 0.0f);
    EXPECT_EQ(current.fixedOrientation.y, 0.0f);
    EXPECT_EQ(current.fixedOrientation.z, 0.0f);
    // This and the effect intensity below start at -1, so filling the struct with zeros is not a
    // valid way to reset it.
    EXPECT_EQ(current.fixedOrientation.w, -1.0f);
    EXPECT_EQ(current.additionalDamageType, 0);
    EXPECT_EQ(current.effectIntensity, -1.0f);
    EXPECT_EQ(receiver.partStates, nullptr);
}

// Which lists an actor may join depends on what Init found. Without a model it has neither display
// nor animation, and lists 1 and 4 refuse it. With a model but no skeleton list 4 opens, while
// list 1 still needs the animation.
TEST_F(ActorTest, WithoutSkeletonNoAnimationAndNoListsOneAndFour) {
    world.hasModel = false;
    Load("");
    actor.Init();
    EXPECT_EQ(actor.display, nullptr);
    EXPECT_EQ(actor.animation, nullptr);
    EXPECT_FALSE(actor.JoinList(1));
    EXPECT_FALSE(actor.JoinList(4));
    EXPECT_TRUE(actor.JoinList(2));
    actor.LeaveList(2);

    world.hasModel = true;  // a model without skeleton
    ActorTest::Model(kGfxTagInstance);
    // The display is obtained in Init, so the changed world is seen only after a Term and a new
    // Init.
    actor.Term();
    actor.Init();
    EXPECT_NE(actor.display, nullptr);
    EXPECT_EQ(actor.animation, nullptr);
    EXPECT_FALSE(actor.JoinList(1));
    EXPECT_TRUE(actor.JoinList(4));
    actor.LeaveList(4);
}

TEST_F(ActorTest, LayerRecordsFollowTheClassAndTheMainLayerIsNamed) {
    CEntityClassDesc hero = {
        .code = MakeClassCode("AHRO"), .parent = &CActorEntity::s_ClassDesc, .layerCount = 6};
    // Has to come before Load, which copies desc into the actor. Init then takes the layer count
    // from that descriptor.
    desc = &hero;
    world.hasSkeleton = true;
    Load("");
    actor.Init();
    ASSERT_EQ(world.anims.size(), 1u);
    {
        auto* anim = world.anims[0];
        EXPECT_EQ(anim->kind, kAnimPlayer);
        EXPECT_EQ(anim->initLayers, 6u);
        EXPECT_NE(anim->initLayerRecords, nullptr);
        EXPECT_STREQ(anim->mainLayerName, "$Main");
        EXPECT_EQ(actor.GetSkeletonIfAnimated(), anim);
    }
    EXPECT_TRUE(actor.JoinList(1));
    // The player runs while the actor is in list 1: joining resumes it and leaving pauses it.
    EXPECT_EQ(world.anims[0]->resumes, 1);
    actor.LeaveList(1);
    EXPECT_EQ(world.anims[0]->pauses, 1);
    actor.Term();
    EXPECT_FALSE(world.animAlive[0]);  // shut down in place
}

// Collision mode 5 gives the actor a ragdoll. Normally the skeleton is then a mere pose driven by
// the body, and GetSkeletonIfAnimated returns null. With the auto-tune option on, the same data
// gives a full animation player instead.
TEST_F(ActorTest, RagdollCollisionGivesASkeletonPoseAndARagdoll) {
    world.hasSkeleton = true;
    for (bool autoTune : {false, true}) {
        g_GameConfig.Physics.EnableDebugAutoTuneRagdolls = autoTune;
        Load(R"({"name": "CollisionNew", "type": "C", "children": [{"name": "if", "type": "C2", "children": [
                 {"name": "k", "type": "UINT32", "value": 5}]}]})");
        ASSERT_EQ(actor.collisionMode, 5u);
        actor.Init();
        ASSERT_NE(actor.animation, nullptr);
        EXPECT_EQ(actor.animation->kind, autoTune ? kAnimPlayer : kSkeletonPose);
        EXPECT_EQ(actor.GetSkeletonIfAnimated() != nullptr, autoTune);
        ASSERT_NE(actor.GetRagdollBody(), nullptr);
        // The body field holds whichever kind of controller the actor has, while the two getters
        // filter by kind. A ragdoll is therefore visible through GetRagdollBody and the field, but
        // not here.
        EXPECT_EQ(actor.GetRigidBody(), nullptr);
        EXPECT_EQ(actor.body, world.bodies.back());  // the entity's own body
        // A pose takes its bones from the bodies during the early pass, so the pose must have been
        // handed exactly the actor's own body.
        if (!autoTune) {
            actor.EarlyUpdate();
            EXPECT_EQ(world.anims.back()->poseBodies, std::vector<oxPhysController*>{actor.body});
        }
        actor.Term();
        // Detaches the body so that the second round starts without the one from the first.
        actor.SetBody(nullptr);
    }
    g_GameConfig.Physics.EnableDebugAutoTuneRagdolls = false;
}

TEST_F(ActorTest, OnlyARigidBodyReachesTheDamageComponent) {
    Load("");
    // The receiver lives on this stack and is lent to the actor. It is taken back at the end of
    // the test, before the fixture's teardown touches the actor.
    CPhysHitReceiver receiver;
    actor.dynDamage = &receiver;
    FakeController rigid(kPhysKindRigid, {kPartMotionFixed, kPartMotionKeyframed});
    FakeController ragdoll(kPhysKindRagdoll);
    actor.SetBody(&rigid);
    EXPECT_EQ(actor.body, &rigid);
    EXPECT_EQ(actor.GetRigidBody(), &rigid);
    EXPECT_EQ(receiver.body, &rigid);
    // One state per part: the rigid controller was made with two motions, so the table has two
    // entries.
    ASSERT_EQ(receiver.partCount, 2u);
    receiver.partStates[0] = kPartMotionFixed;
    actor.SetBody(&rigid);  // unchanged: the part table is kept
    EXPECT_EQ(receiver.partStates[0], kPartMotionFixed);
    // Replacing the rigid body by a ragdoll clears the receiver's body and drops its part table,
    // although the actor itself does have a body.
    actor.SetBody(&ragdoll);
    EXPECT_EQ(actor.body, &ragdoll);
    EXPECT_EQ(actor.GetRagdollBody(), &ragdoll);
    EXPECT_EQ(actor.GetRigidBody(), nullptr);
    EXPECT_EQ(receiver.body, nullptr);
    EXPECT_EQ(receiver.partStates, nullptr);
    actor.SetBody(nullptr);
    actor.dynDamage = nullptr;
}

TEST_F(ActorTest, LifeQueriesAndDamage) {
    Load("");
    actor.Init();
    EXPECT_FALSE(actor.TakeLifeDamage(0, 5.0f));
    // An actor without a life component counts as over, with 0 percent, and takes no damage.
    // Callers need no null check of their own.
    EXPECT_TRUE(actor.IsLifeOver());
    EXPECT_FLOAT_EQ(actor.GetLifePercent(), 0.0f);

    world.life.maxHealth = 40.0f;
    actor.life = &world.life;
    // The second Init fills the health up to the maximum of 40. Damage of 10 then leaves 30, and
    // 30 / 40 is 75 percent.
    actor.Init();
    EXPECT_FALSE(actor.IsLifeOver());
    EXPECT_TRUE(actor.TakeLifeDamage(0, 10.0f));
    EXPECT_FLOAT_EQ(actor.GetLifePercent(), 75.0f);
    EXPECT_FALSE(actor.TakeLifeDamage(0, 0.05f));  // below what the life takes
    // About 30 health is left at this point, so the dead flag alone is enough to end the life.
    world.life.dead = 1;
    EXPECT_TRUE(actor.IsLifeOver());
}

TEST_F(ActorTest, HitReceptionConsultsFightRulesOnceAndCountsDamage) {
    int rules = 0;
    // Just the address of rules matters. It lets the test recognise the pointer the actor stored.
    world.fightRules = &rules;
    world.life.maxHealth = 10.0f;
    Load(R"({"name": "ActorName", "type": "STRING", "value": "Guard"})");
    actor.life = &world.life;
    actor.Init();
    EXPECT_EQ(actor.fightRules.value, &rules);
    // The fake's answer to a consultation. Its 0.25 must turn up as the reaction of the first hit
    // and must not appear in the second.
    world.answer = {&rules, 0.25f, {}};

    CActorEntity sender;
    sender.classDesc = &CActorEntity::s_ClassDesc;
    CDamageDesc lethal;
    // 20 damage against 10 health is more than the actor has, which selects the lethal hit type.
    lethal.damageValue = 20.0f;
    CMsgEntHit hit(lethal);
    EXPECT_EQ(hit.Send(&sender, &actor), 1);  // the entity's own reaction handles it
    EXPECT_EQ(hit.damage.hitType, 200);       // the lethal variant
    EXPECT_FLOAT_EQ(hit.reaction, 0.25f);
    EXPECT_EQ(hit.flags, CMsgEntHit::kFightRulesConsulted | CMsgEntHit::kDamageCounted);

    EXPECT_TRUE(actor.IsLifeOver());
    actor.life->Refill();  // at 0 health any graze would be lethal
    CDamageDesc tiny;
    // Too small for the life to take. The hit type therefore stays 0 and the damage-counted flag
    // stays clear.
    tiny.damageValue = 0.01f;
    CMsgEntHit graze(tiny);
    graze.flags = CMsgEntHit::kFightRulesConsulted;  // already consulted: the rules stay out
    graze.Send(&sender, &actor);
    EXPECT_EQ(graze.damage.hitType, 0);
    // The reaction keeps its starting value of -1, although the fake would still answer 0.25,
    // because the flag set beforehand suppressed the consultation.
    EXPECT_FLOAT_EQ(graze.reaction, -1.0f);
    EXPECT_EQ(graze.flags & CMsgEntHit::kDamageCounted, 0u);
}

// Covers how the message text is read. Both the long and the short message name are known, and
// letter case does not matter. "TM t=3;trigger=4" offers 3, not 4. A trigger message without a
// number is still handled but offers nothing. A number under an unknown name, as in "Other t=1",
// is ignored.
TEST_F(ActorTest, TriggerMessagesOfferTheirNumberAndAreForwarded) {
    Load("");
    const struct {
        const char* text;
        int32_t handled;
        std::vector<int32_t> offered;
    } cases[] = {{"TRIGGERMSG trigger=12", 1, {12}},
                 {"TM t=3;trigger=4", 1, {3}},
                 {"TriggerMsg", 1, {}},
                 {"SetFacialMood Mood=Angry", 0, {}},
                 {"Other t=1", 0, {}}};
    for (const auto& c : cases) {
        world.triggers.clear();
        world.forwarded = 0;
        CMsgEntCustom message(c.text, 0, 0);
        EXPECT_EQ(actor.OnMsgCustom(nullptr, message), c.handled) << c.text;
        EXPECT_EQ(world.triggers, c.offered) << c.text;
        // Forwarding goes with the number: one forward for a message that offered one, none
        // otherwise, even if the message was handled.
        EXPECT_EQ(world.forwarded, c.offered.size()) << c.text;
    }
}

// ---- Track cache -------------------------------------------------------------------------------------

class TrackCacheTest : public ActorTest {
  protected:
    TrackCacheTest() {
        Load("");
        pair.animation = &anims[0];
        pair.track = &tracks[0];
        actor.animTracks = &pair;
        actor.animTrackCount = 1;
    }
    ~TrackCacheTest() override {
        actor.animTracks = nullptr;
        actor.animTrackCount = 0;
    }
    // The array elements serve as distinct addresses. Animations and tracks are compared by
    // pointer, and the contents are not used.
    int anims[10] = {};
    int tracks[10] = {};
    CAnimTrackPair pair;
};

TEST_F(TrackCacheTest, NinthDistinctAnimationReplacesTheFirstEntry) {
    EXPECT_EQ(actor.FindAnimTrack(&anims[0]), &tracks[0]);
    // Misses take up cache entries just as hits do: one hit and seven misses fill all eight.
    for (int i = 1; i < 8; ++i)
        EXPECT_EQ(actor.FindAnimTrack(&anims[i]), nullptr);
    EXPECT_EQ(actor.trackCache.count, 8u);
    EXPECT_NE(actor.trackCache.Find(&anims[0]), nullptr);
    actor.FindAnimTrack(&anims[8]);
    EXPECT_EQ(actor.trackCache.count, 8u);
    // Find looks in the cache alone, while FindAnimTrack searches the sets and the actor's list on
    // a miss. Null here therefore shows that the entry is gone, not that the track is.
    EXPECT_EQ(actor.trackCache.Find(&anims[0]), nullptr);
    EXPECT_EQ(actor.trackCache.entries[0].animation, &anims[8]);
    EXPECT_EQ(actor.FindAnimTrack(&anims[0]), &tracks[0]);  // searched again, replaces the second entry
    // Replacement goes round in order: the ninth animation took entry 0, so the next one takes
    // entry 1, regardless of which entry was used last.
    EXPECT_EQ(actor.trackCache.entries[1].animation, &anims[0]);
}

// The cache remembers misses too, so it has to be emptied whenever the set list changes. Changing
// the actor's own list directly does not empty it.
TEST_F(TrackCacheTest, MissIsCachedUntilASetIsAddedOrRemoved) {
    EXPECT_EQ(actor.FindAnimTrack(&anims[3]), nullptr);
    pair.animation = &anims[3];  // now the actor's own list has it, but the miss is cached
    EXPECT_EQ(actor.FindAnimTrack(&anims[3]), nullptr);

    const CAnimSubstitution swaps[] = {{&anims[3], &tracks[7]}};
    CAnimSubstitutionSet set;
    // A set has more than one map. This test fills index 1 and others fill index 0, and lookups
    // must find substitutions in both.
    set.mapCount[1] = 1;
    set.maps[1] = swaps;
    CEntity& entity = actor;  // the entity's listener list holds the actor's sets
    entity.AddAttachmentListener(set);
    // Were the cache not emptied, the remembered miss for anims[3] would hide the new set.
    EXPECT_EQ(actor.trackCache.count, 0u);
    EXPECT_EQ(actor.attachmentListeners.head, &set);
    EXPECT_EQ(actor.FindAnimTrack(&anims[3]), &tracks[7]);  // the set comes before the own list
    entity.RemoveAttachmentListener(set);
    EXPECT_EQ(actor.trackCache.count, 0u);
    // With the set gone the search reaches the own list again. Its pair now names anims[3] but
    // still carries tracks[0].
    EXPECT_EQ(actor.FindAnimTrack(&anims[3]), &tracks[0]);
    EXPECT_EQ(actor.attachmentListeners.head, nullptr);
    // A removed set keeps no link into the list it came from.
    EXPECT_EQ(set.next, nullptr);
}

TEST_F(TrackCacheTest, ASetOfNoListIsNotRemoved) {
    const CAnimSubstitution swaps[] = {{&anims[3], &tracks[7]}};
    CAnimSubstitutionSet kept, stranger;
    // Both sets have identical contents, so removal can tell them apart by address alone.
    kept.mapCount[1] = stranger.mapCount[1] = 1;
    kept.maps[1] = stranger.maps[1] = swaps;
    actor.AddAttachmentListener(kept);
    EXPECT_EQ(actor.FindAnimTrack(&anims[3]), &tracks[7]);
    actor.RemoveAttachmentListener(stranger);
    EXPECT_EQ(actor.attachmentListeners.head, &kept);
    EXPECT_EQ(actor.trackCache.count, 1u);  // nothing changed: the cache stays
    // The set is a local that the actor links to, so it has to leave the list before it goes out
    // of scope.
    actor.RemoveAttachmentListener(kept);
}

// Both sets replace anims[1]. The one added first wins with tracks[1], and the later one is
// reached just for anims[2], which the first does not know.
TEST_F(TrackCacheTest, SetsAreSearchedOldestFirst) {
    const CAnimSubstitution older[] = {{&anims[1], &tracks[1]}};
    const CAnimSubstitution newer[] = {{&anims[1], &tracks[2]}, {&anims[2], &tracks[3]}};
    CAnimSubstitutionSet a, b;
    a.mapCount[0] = 1;
    a.maps[0] = older;
    b.mapCount[0] = 2;
    b.maps[0] = newer;
    actor.AddAttachmentListener(a);
    actor.AddAttachmentListener(b);
    EXPECT_EQ(actor.FindAnimTrack(&anims[1]), &tracks[1]);
    EXPECT_EQ(actor.FindAnimTrack(&anims[2]), &tracks[3]);
    actor.RemoveAttachmentListener(a);
    EXPECT_EQ(actor.attachmentListeners.head, &b);
    // The remaining set becomes a proper head, with no pointer back to the removed one.
    EXPECT_EQ(b.prev, nullptr);
    actor.RemoveAttachmentListener(b);
}

TEST_F(ActorTest, BoneMatrixFallsBackToIdentity) {
    Load("");
    bool alive = false;
    // The comparison gives 0 when the matrices match.
    EXPECT_EQ(Mat44NearlyEqual(actor.GetBoneMatrix(0), Mat44SetIdentity()), 0);
    zorva::test::FakeAnim pose(kSkeletonPose, &alive);
    Mat44 bones[1] = {Mat44SetTranslation({1, 2, 3, 1})};
    // A row of zeros would make the matrix unusable for directions. GetBoneMatrix puts the unit
    // axis back in its place, hence r[1].y = 1 below, and leaves the translation as it was.
    bones[0].r[1] = {0, 0, 0, 0};  // a collapsed axis
    pose.pose = bones;
    pose.boneCount = 1;
    actor.animation = &pose;
    const Mat44 m = actor.GetBoneMatrix(0);
    EXPECT_FLOAT_EQ(m.r[1].y, 1.0f);
    EXPECT_FLOAT_EQ(m.r[3].z, 3.0f);
    actor.worldMatrix = Mat44SetTranslation({10, 0, 0, 1});
    // The bone at x = 1 on an actor at x = 10 gives 11, so the result is in world space.
    EXPECT_FLOAT_EQ(actor.GetBoneVector(0, false).x, 11.0f);
    // The pose is a local, so the actor must let go of it before the fixture's teardown.
    actor.animation = nullptr;
}

TEST_F(ActorTest, LodDistancesAreAppliedSquaredAndCanBeDisabled) {
    oxGfxGenericLod lodSet;
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(lodSet.AddLevel(nullptr, 7));
    auto distances = [&](uint32_t level) { return lodSet.LevelAt(level).popDistance; };
    // Set before Model, which copies the geometry of the last instance to the new one.
    instances.back().geometry = &lodSet;
    Model(kGfxTagInstance);
    Load(R"({"name": "LODDistances", "type": "FLOAT", "array": true, "values": [10, 20]})");
    g_GameConfig.System.LodDistanceMultiplicator = 2.0f;
    actor.Init();
    // The multiplier is applied before squaring: (10 * 2)^2 = 400 and (20 * 2)^2 = 1600. Squaring
    // first and then doubling would give 200 and 800.
    EXPECT_FLOAT_EQ(distances(0), 400.0f);
    EXPECT_FLOAT_EQ(distances(1), 1600.0f);
    EXPECT_FLOAT_EQ(distances(2), 7.0f);  // beyond the actor's distances
    actor.DisableLodSwitching();
    // Disabling reaches even the level the actor has no distance for, with a value far beyond the
    // others. Restoring then computes 1600 again from the actor's own distances.
    EXPECT_FLOAT_EQ(distances(2), 1e20f);
    actor.RestoreLodDistances();
    EXPECT_FLOAT_EQ(distances(1), 1600.0f);
    g_GameConfig.System.LodDistanceMultiplicator = 1.0f;
}

// ---- Cells -------------------------------------------------------------------------------------------

TEST_F(ActorTest, OnlyInstOrRopeModelsRegister) {
    // An instance with another tag still gives the actor a display, so it may join list 4, but
    // nothing is registered in cells or scenery.
    Model(MemoryOrderFourCC("LITE"));
    Load("");
    actor.Init();
    ASSERT_TRUE(actor.JoinList(4));
    EXPECT_EQ(actor.cellRegistrations.count, 0u);
    EXPECT_TRUE(world.scenery.empty());
    actor.LeaveList(4);

    actor.Term();
    Model(kGfxTagRopeInstance);
    // Clears the cell state left from the first half, so that the rope model starts afresh.
    actor.cellFlags = 0;
    actor.Init();
    ASSERT_TRUE(actor.JoinList(4));
    EXPECT_EQ(actor.cellRegistrations.count, 1u);
    EXPECT_EQ(world.placements.size(), 1u);
    actor.LeaveList(4);
    EXPECT_EQ(actor.cellRegistrations.count, 0u);
    EXPECT_EQ(world.released.size(), 1u);
}

// Withdrawal is a state that lasts, not a single action. It survives leaving and rejoining the
// list and ends with ShowInCells, which registers at once because the actor is in list 4.
TEST_F(ActorTest, HidingTwiceEqualsOnceAndShowingRegistersAgain) {
    Model(kGfxTagInstance);
    Load("");
    actor.Init();
    ASSERT_TRUE(actor.JoinList(4));
    actor.HideFromCells();
    EXPECT_EQ(actor.cellRegistrations.count, 0u);
    EXPECT_EQ(actor.cellFlags, uint32_t{kCellsWithdrawn});
    actor.HideFromCells();
    EXPECT_EQ(actor.cellFlags, uint32_t{kCellsWithdrawn});
    // The second hide must not release again what the first already released.
    EXPECT_EQ(world.released.size(), 1u);

    actor.LeaveList(4);
    actor.JoinList(4);  // withdrawn: joining does not register
    EXPECT_EQ(actor.cellRegistrations.count, 0u);
    actor.ShowInCells();
    EXPECT_EQ(actor.cellRegistrations.count, 1u);
    EXPECT_EQ(actor.cellFlags, uint32_t{kCellsRegistered});
    actor.LeaveList(4);
}

TEST_F(ActorTest, ConstraintCellTakesTheOnlyRegistration) {
    Model(kGfxTagInstance);
    Load("");
    actor.Init();
    int cell = 0;
    // Must be set before joining, since JoinList does the registering. The actor then goes
    // straight into this cell, and no placement by position is asked for.
    actor.constraintPortalCell = &cell;
    ASSERT_TRUE(actor.JoinList(4));
    ASSERT_EQ(world.cellRegistrations.size(), 1u);
    EXPECT_EQ(world.cellRegistrations[0].second, &cell);
    EXPECT_TRUE(world.placements.empty());
    actor.LeaveList(4);
}

TEST_F(ActorTest, PositionOutsideItsBoundsUsesTheSphereCentre) {
    Model(kGfxTagInstance);
    Load("");
    actor.Init();
    actor.worldMatrix = Mat44SetTranslation({100, 0, 0, 1});
    ASSERT_TRUE(actor.JoinList(4));
    // Sphere, squared radius and box are written together because they describe one volume and
    // must agree. They are set after joining, so the update below uses them as they stand.
    actor.worldSphere = {{0, 0, 0, 0}, 1};
    actor.worldRadiusSq = 1;
    actor.worldBox = {{-1, -1, -1, 1}, {1, 1, 1, 1}};
    actor.UpdateCellRegistration();
    // The actor stands at x = 100, far outside a sphere of radius 1 round the origin, so the
    // centre is used as the reference point. Its w is 0 in the sphere but must be 1 in the
    // reference.
    EXPECT_FLOAT_EQ(world.placements.back().reference.x, 0.0f);
    EXPECT_FLOAT_EQ(world.placements.back().reference.w, 1.0f);
    actor.worldMatrix = Mat44SetTranslation({0.5f, 0, 0, 1});
    actor.UpdateCellRegistration();
    // At x = 0.5 the position lies inside the bounds and is used itself.
    EXPECT_FLOAT_EQ(world.placements.back().reference.x, 0.5f);
    actor.LeaveList(4);
}

TEST_F(ActorTest, SpectrometerHidesBelowTheActorsMinimum) {
    Model(kGfxTagInstance);
    Load("");
    // Written after Load, which sets these fields from the data.
    actor.displayProps = kDisplaySpectrometerHidden;
    actor.spectroMeterMinValue = 0.5f;
    actor.Init();
    ASSERT_TRUE(actor.JoinList(4));
    CSceneryInstance& scenery = *world.scenery[0];
    int object = 0;
    // Gives the scenery something to draw and makes it visible, so that the spectrometer value
    // alone decides about submission.
    scenery.displayObject = &object;
    scenery.visible = 1;
    world.spectrometerOn = true;
    world.spectrometer = 0.4f;
    actor.PostUpdate();
    EXPECT_TRUE(world.submitted.empty());
    // A hidden actor must not be marked as submitted, or the second call in the same frame would
    // be skipped.
    EXPECT_EQ(scenery.submitted, 0);
    // A value equal to the minimum is enough: 0.4 hides the actor and 0.5 shows it.
    world.spectrometer = 0.5f;
    actor.PostUpdate();
    EXPECT_EQ(world.submitted.size(), 1u);
    actor.PostUpdate();  // once a frame
    EXPECT_EQ(world.submitted.size(), 1u);
    actor.LeaveList(4);
}

}  // namespace

namespace {

// Logs the calls a behaviour receives during a switch. Begin and End also pass on to the base
// class, which keeps the state. Begin logs first, since the base gets the start state and
// arguments by reference and could change them.
class StateBehavior : public CBehavior {
  public:
    explicit StateBehavior(std::vector<std::string>* log, const char* name) : log(log), name(name) {}
    void Begin(CBehavior* previous, int32_t& startState, int32_t (&arguments)[2]) override {
        log->push_back(std::string(name) + " begin " + std::to_string(startState) + " " +
                       std::to_string(arguments[0]));
        CBehavior::Begin(previous, startState, arguments);
    }
    void End(CBehavior* next) override {
        log->push_back(std::string(name) + " end");
        CBehavior::End(next);
    }
    void TakeOverFrom(CBehavior*) override { log->push_back(std::string(name) + " takes over"); }
    std::vector<std::string>* log;
    const char* name;
};

CBehaviorClassDesc s_plainBehaviors = {.code = MakeClassCode("BPLN"), .defaultStartState = 4};

// Uses a bare actor with no Load, Init or fake world, since switching behaviours needs none of
// them.
class BehaviorSwitchTest : public zorva::test::ObjectModelTest {
  protected:
    BehaviorSwitchTest() {
        walk.classDesc = &s_plainBehaviors;
        run.classDesc = &s_plainBehaviors;
    }
    std::vector<std::string> log;
    StateBehavior walk{&log, "walk"}, run{&log, "run"};
    // Declared last and so destroyed first, while the behaviours it points to still exist.
    CActorEntity actor;
};

TEST_F(BehaviorSwitchTest, SwitchesEndTheOldAndBeginTheNew) {
    EXPECT_TRUE(actor.SetBehavior(&walk, -1));
    EXPECT_EQ(walk.state, 4);                           // the class's default state
    EXPECT_TRUE(actor.SetBehaviorEx(&walk, -1, 7, 0));  // same behaviour, state -1: nothing
    EXPECT_EQ(walk.state, 4);
    // The same behaviour with a real state just changes state. The log below has no second "walk
    // begin" for it.
    EXPECT_TRUE(actor.SetBehaviorEx(&walk, 2, -1, -1));
    EXPECT_EQ(walk.state, 2);
    EXPECT_TRUE(actor.SetBehaviorEx(&run, 1, 9, -1));
    // An ended behaviour goes back to state -1, meaning no state.
    EXPECT_EQ(walk.state, -1);
    EXPECT_EQ(run.state, 1);
    EXPECT_EQ(actor.runningBehavior, &run);
    EXPECT_EQ(actor.previousBehavior, &walk);
    // The old behaviour ends before the new one takes over, and taking over comes before
    // beginning. SetBehavior passes -1 for the argument it does not take, hence "4 -1".
    EXPECT_EQ(log,
              (std::vector<std::string>{"walk begin 4 -1", "walk end", "run takes over", "run begin 1 9"}));
    EXPECT_TRUE(actor.SetBehavior(nullptr, -1));
    EXPECT_EQ(actor.runningBehavior, nullptr);
}

TEST_F(BehaviorSwitchTest, BankDisabledActorsRefuseBehaviours) {
    actor.stateFlags = kEntityBankDisabled;
    EXPECT_FALSE(actor.SetBehavior(&walk, -1));
    // Clearing the behaviour is still allowed in this state, so a disabled actor can be emptied.
    EXPECT_TRUE(actor.SetBehavior(nullptr, -1));
    EXPECT_FALSE(actor.SetBehaviorByCode(MakeClassCode("NONE"), -1));  // no such behaviour
}

}  // namespace

namespace {

// An actor whose model has a root instance and a door that moves on its own.
class SplitModelTest : public ActorTest {
  protected:
    SplitModelTest() {
        // The nodes are built on this pool, so it gets its capacity before AddChild needs it.
        pool.SetCapacity(16);
        hierarchy.Allocate(2);
        hierarchy.world[1][1] = Mat44SetTranslation({10, 0, 0, 1});
        root.link[1] = {0, &hierarchy};
        door.link[1] = {1, &hierarchy};
        root.AddChild(&door);
        // Marks node 1, the door, as moving on its own. This flag is what splits the model into
        // two registrations.
        hierarchy.SetNodeFlag(1, true);
        const float center[3] = {0, 0, 0};
        // Both instances share this sphere of radius 1. Their world bounds differ just by the node
        // each belongs to.
        geometry.SetBoundingSphere(center, 1);
        rootInstance.node = &root;
        rootInstance.geometry = &geometry;
        doorInstance.node = &door;
        doorInstance.geometry = &geometry;
        root.instance = &rootInstance;
        door.instance = &doorInstance;
        parts[0] = &rootInstance;
        parts[1] = &doorInstance;
        world.display = {2, parts, &root};
    }
    ~SplitModelTest() override {
        // Leaves the list while nodes and instances still exist. By the time the base destructor
        // runs Term, these members are gone. It also runs for tests that never joined.
        actor.LeaveList(4);
        root.children.Clear();
    }

    oxGfxNodeSet::Pool pool;
    oxGfxHierarchy hierarchy;
    oxGfxNode root{&pool}, door{&pool};
    oxGfxGenericGeometry geometry;
    oxGfxInstance rootInstance, doorInstance;
    oxGfxInstance* parts[2] = {};
};

TEST_F(SplitModelTest, EachMovingPartHasItsRegistrationUntilItRestsAgain) {
    Load("");
    actor.Init();
    ASSERT_TRUE(actor.JoinList(4));
    ASSERT_EQ(actor.cellRegistrations.count, 2u);
    ASSERT_EQ(world.placements.size(), 2u);
    EXPECT_EQ(world.placements[0].instance->node, &root);
    EXPECT_EQ(world.placements[1].instance->node, &door);
    // The door's sphere follows its own node at x = 10, not the actor at the origin.
    EXPECT_FLOAT_EQ(world.placements[1].sphere.centre.x, 10.0f);
    EXPECT_EQ(actor.FindCellInstanceForNode(&door), world.placements[1].instance);

    hierarchy.SetNodeFlag(1, false);  // the door is merged back
    // The update compares the parts with the registrations in place: the door's is released and
    // the root's stays.
    actor.UpdateCellRegistration();
    EXPECT_EQ(actor.cellRegistrations.count, 1u);
    EXPECT_EQ(world.released.size(), 1u);
}

TEST_F(SplitModelTest, NodeBoundsOfTheHierarchyBoundTheModel) {
    Load("");
    actor.Init();
    // Without node bounds: the sub-instances' spheres at x = 0 and x = 10.
    actor.ComputeWorldBounds();
    // Two spheres of radius 1 at x = 0 and x = 10 reach from -1 to 11, so the centre is 5 and the
    // radius 6.
    EXPECT_FLOAT_EQ(actor.worldSphere.centre.x, 5.0f);
    EXPECT_FLOAT_EQ(actor.worldSphere.radius, 6.0f);
    EXPECT_FLOAT_EQ(actor.worldBox.max.x, 0.0f);  // the empty data box at the actor

    // The fourth number is the radius: 1 for the root and 2 for the door.
    ASSERT_TRUE(hierarchy.AddNodeBounds(0, {0, 0, 0, 1}));
    ASSERT_TRUE(hierarchy.AddNodeBounds(1, {0, 0, 0, 2}));
    actor.ComputeWorldBounds();
    EXPECT_FLOAT_EQ(actor.worldBox.min.x, -1.0f);
    EXPECT_FLOAT_EQ(actor.worldBox.max.x, 12.0f);
    EXPECT_FLOAT_EQ(actor.worldBox.max.y, 2.0f);
    // The box now reaches from 0 - 1 = -1 to 10 + 2 = 12 in x. The middle is 5.5 and half the
    // length 6.5, which is then enlarged by one percent.
    EXPECT_FLOAT_EQ(actor.worldSphere.centre.x, 5.5f);
    EXPECT_FLOAT_EQ(actor.worldSphere.centre.w, 0.0f);
    EXPECT_FLOAT_EQ(actor.worldSphere.radius, 6.5f * 1.01f);
    // The squared radius is stored separately and must be renewed with the radius, enlargement
    // included.
    EXPECT_FLOAT_EQ(actor.worldRadiusSq, actor.worldSphere.radius * actor.worldSphere.radius);
}

// With nothing to measure, the bounds shrink to a point at the actor's position: box corners on it
// and radius 0.
TEST_F(ActorTest, BoundsWithoutDisplaySitOnThePosition) {
    world.hasModel = false;
    Load("");
    actor.Init();
    actor.worldMatrix = Mat44SetTranslation({1, 2, 3, 1});
    actor.ComputeWorldBounds();
    EXPECT_FLOAT_EQ(actor.worldBox.min.y, 2.0f);
    EXPECT_FLOAT_EQ(actor.worldSphere.centre.z, 3.0f);
    EXPECT_FLOAT_EQ(actor.worldSphere.centre.w, 0.0f);
    EXPECT_FLOAT_EQ(actor.worldSphere.radius, 0.0f);
}

}  // namespace

namespace {

CBehaviorClassDesc s_actorBehaviors = {.code = MakeClassCode("_ACT")};

// An actor that lost its animation component in the animation pass does the entity's part only.
TEST_F(ActorTest, AnimationPassWithoutAComponentDoesNothingMore) {
    Load("");
    actor.Init();
    ASSERT_EQ(actor.animation, nullptr);
    // Cleared beforehand, so the check below shows that the pass did not set it.
    actor.stateFlags &= ~kEntityAttachmentsDue;
    actor.EarlyUpdate();
    EXPECT_EQ(actor.stateFlags & kEntityAttachmentsDue, 0u);
}

TEST_F(ActorTest, AnimationPassDrivesThePlayerAndTellsTheBehaviour) {
    world.hasSkeleton = true;
    Model(kGfxTagInstance);
    Load("");
    actor.Init();
    zorva::test::FakeAnim& player = *world.anims[0];
    CBehavior behaviour;
    behaviour.classDesc = &s_actorBehaviors;
    actor.runningBehavior = &behaviour;
    frameTime = 0.25f;
    player.changed = true;
    actor.EarlyUpdate();
    EXPECT_EQ(player.updates, (std::vector<float>{0.25f}));
    // The notification has two forms. While the player has no node record the behaviour gets the
    // state id, here the fake's 99. Once there is a record, the second pass reports that instead.
    EXPECT_EQ(world.stateChanges, (std::vector<uint64_t>{99}));  // no node record: the state id
    int record = 0;
    player.nodeRecord = &record;
    actor.EarlyUpdate();
    ASSERT_EQ(world.nodeChanges.size(), 1u);
    EXPECT_EQ(world.nodeChanges[0].first, &record);
    EXPECT_EQ(world.nodeChanges[0].second, 0);
    // The pass leaves the attachments marked as due, and UpdateCarriedLinks does that work and
    // clears the mark.
    EXPECT_NE(actor.stateFlags & kEntityAttachmentsDue, 0u);
    actor.UpdateCarriedLinks();
    EXPECT_EQ(actor.stateFlags & kEntityAttachmentsDue, 0u);
    // The behaviour is a local, so it is unhooked before it is destroyed.
    actor.runningBehavior = nullptr;
}

class RecordingListener : public oxAnimListener {
  public:
    void CinematicAnimation(const void* animation, float start, float end, float speed,
                            bool restart) override {
        calls.push_back({animation, start, end, speed, restart});
    }
    struct Call {
        const void* animation;
        float start, end, speed;
        bool restart;
    };
    std::vector<Call> calls;
};

// A current time of -1 means not started: playback begins at 0 with restart set. Any other time is
// passed on unchanged, as 0.5 is. There is no call without an animation or once the start has
// reached the end, which holds for 2 of 2 and also for -1 with end 0, where the start would be 0.
TEST(CinematicAnimation, StartsOverAtMinusOneAndStopsAtTheEnd) {
    int clip = 0;
    const struct {
        const void* animation;
        float current, end;
        bool called;
        float start;
        bool restart;
    } cases[] = {
        {&clip, -1.0f, 2.0f, true, 0.0f, true}, {&clip, 0.5f, 2.0f, true, 0.5f, false},
        {&clip, 2.0f, 2.0f, false, 0, false},   {&clip, -1.0f, 0.0f, false, 0, false},
        {nullptr, 0.5f, 2.0f, false, 0, false},
    };
    for (const auto& c : cases) {
        RecordingListener listener;
        PlayCinematicAnimation({c.animation, 1.5f, c.current, c.end}, listener);
        ASSERT_EQ(listener.calls.size(), c.called ? 1u : 0u) << c.current << " to " << c.end;
        // No call was recorded, so there is no entry to look at.
        if (!c.called) continue;
        EXPECT_EQ(listener.calls[0].animation, &clip);
        EXPECT_FLOAT_EQ(listener.calls[0].start, c.start);
        EXPECT_FLOAT_EQ(listener.calls[0].end, c.end);
        EXPECT_FLOAT_EQ(listener.calls[0].speed, 1.5f);
        EXPECT_EQ(listener.calls[0].restart, c.restart);
    }
}

// Prepares an animated actor with the pools that cinematics need, created before Init. On teardown
// the actor leaves view 0 if it is still in it, then list 4, while both pools exist, and the pools
// go in reverse order of creation.
class ActorCinematicTest : public ActorTest {
  protected:
    ActorCinematicTest() {
        CreateCinEntityStatePool(2);
        CreateAttachmentPools();
        world.hasSkeleton = true;
        Model(kGfxTagInstance);
        Load("");
        actor.Init();
        frameTime = 0.25f;
    }
    ~ActorCinematicTest() override {
        if (actor.cinViews[0]) actor.OnCinematicLeave(cinematic, 0);
        actor.LeaveList(4);
        DestroyAttachmentPools();
        DestroyCinEntityStatePool();
    }
    CCinematicView cinematic;
};

TEST_F(ActorCinematicTest, MainViewStopsTheClockAndShowsTheActorUntilItLeaves) {
    ASSERT_TRUE(actor.JoinList(4));
    // Hidden and scaled to 3 first, so that the test can tell restoring the earlier state on
    // leaving from falling back to defaults.
    actor.HideFromCells();
    actor.currentScale = {3, 3, 3, 0};
    actor.OnCinematicEnter(cinematic, 0);
    ASSERT_TRUE(actor.IsMainViewCinematicActive());
    EXPECT_EQ(actor.cellRegistrations.count, 1u);  // shown for the cinematic

    CCinActorData data;
    data.scale = {2, 2, 2, 0};
    data.visible = 0;
    actor.OnCinematicUpdate(cinematic, data, 0);
    EXPECT_FLOAT_EQ(actor.currentScale.x, 2.0f);
    // Visibility in the cinematic data acts directly on the cells: 0 withdraws the registration
    // and 1 brings it back.
    EXPECT_EQ(actor.cellRegistrations.count, 0u);
    data.visible = 1;
    actor.OnCinematicUpdate(cinematic, data, 0);
    EXPECT_EQ(actor.cellRegistrations.count, 1u);

    actor.EarlyUpdate();
    EXPECT_EQ(world.anims[0]->updates, std::vector<float>{0.0f});  // the cinematic drives the clock

    actor.OnCinematicLeave(cinematic, 0);
    EXPECT_FLOAT_EQ(actor.currentScale.x, 3.0f);
    EXPECT_EQ(actor.cellRegistrations.count, 0u);  // hidden again, as it was before
    actor.EarlyUpdate();
    // After leaving, the normal frame time of 0.25 reaches the player again. The earlier 0.0 shows
    // that the player was still updated during the cinematic, just without advancing.
    EXPECT_EQ(world.anims[0]->updates, (std::vector<float>{0.0f, 0.25f}));
}

TEST_F(ActorCinematicTest, OptionKeepsTheDisplayListsForTheMainView) {
    actor.options |= kEntityOptionCinematicLists;
    actor.permissionsC = 0;
    actor.AllowDefaultLists();
    // Bits 4 and 1 stand for the lists of those numbers. With the option set, AllowDefaultLists
    // holds them back, and entering view 0 grants them.
    EXPECT_EQ(actor.permissionsC & ((1u << 4) | (1u << 1)), 0u);
    actor.OnCinematicEnter(cinematic, 0);
    EXPECT_EQ(actor.permissionsC & ((1u << 4) | (1u << 1)), (1u << 4) | (1u << 1));
}

TEST_F(ActorTest, RemovingASetDropsTheLayersThatPlayItsAnimations) {
    world.hasSkeleton = true;
    Model(kGfxTagInstance);
    Load("");
    actor.Init();
    zorva::test::FakeAnim& player = *world.anims[0];
    int anims[3] = {};
    // The set names anims[1] without a track. That is enough for removal, which goes by the
    // animation.
    const CAnimSubstitution swaps[] = {{&anims[1], nullptr}};
    CAnimSubstitutionSet set;
    set.mapCount[0] = 1;
    set.maps[0] = swaps;
    actor.AddAttachmentListener(set);
    player.layerAnims = {&anims[0], &anims[1], &anims[2]};
    actor.RemoveAttachmentListener(set);
    // Three layers play anims 0, 1 and 2. Just the one whose animation is in the removed set is
    // dropped, reported by its layer index 1.
    EXPECT_EQ(player.dropped, (std::vector<uint32_t>{1}));
}

TEST_F(ActorTest, TrackBonesAreMovedButNotSizedByTheScale) {
    Load("");
    world.trackBone = Mat44SetTranslation({1, 2, 3, 1});
    actor.worldMatrix = Mat44SetTranslation({10, 0, 0, 1});
    actor.currentScale = {2, 2, 2, 0};
    const Vec4 p = actor.GetTrackBoneWorldPosition(nullptr, 0);
    // The bone offset is scaled before the actor's position is added: 1 * 2 + 10 = 12 in x and 3 *
    // 2 = 6 in z.
    EXPECT_FLOAT_EQ(p.x, 12.0f);
    EXPECT_FLOAT_EQ(p.z, 6.0f);
    const Mat44 m = actor.GetTrackBoneWorldMatrix(nullptr, 0);
    EXPECT_FLOAT_EQ(m.r[3].y, 4.0f);
    // The axis keeps length 1 despite the scale of 2, so whatever is attached to the bone is moved
    // but not enlarged.
    EXPECT_FLOAT_EQ(m.r[0].x, 1.0f);
    actor.currentScale = {1, 1, 1, 0};
    EXPECT_FLOAT_EQ(actor.GetTrackBoneWorldMatrix(nullptr, 0).r[3].y, 2.0f);
}

}  // namespace
