/*
 * Exercises what an entity can have attached: carried entities, zones and paths, running effects
 * and listeners, along with the data records that describe them. Each carried link or effect takes
 * a record from one of four global pools, so many tests read the pool counts to prove that nothing
 * leaks. Loaded arrays go through Load, which reads ids, Init, which turns them into pointers,
 * AttachAll and DetachAll, which make and break the links, and finally Term and ClearRuntime. A
 * fake effect manager records starts, stops and fades. The worlds and banks used by the tests are
 * global hooks that must be in place before loading.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/core/config/game_config.h"
#include "game/objects/entities/entity.h"
#include "game/objects/entities/entity_world.h"
#include "game/objects/fx_resource.h"
#include "game/objects/hashes.h"
#include "game/objects/messages/entity_messages.h"
#include "game/objects/registry/manager.h"
#include "game/objects/registry/object_banks.h"
#include "tests/game/objects/fake_fx.h"
#include "tests/game/objects/objects_fixture.h"
#include "tools/content/data/xmb_tree.h"
#include "tools/content/json.h"

using zorva::test::XmbImageFromJson;

namespace {

using zorva::test::FakeFx;
using zorva::test::FakeFxManager;

// Any non-null pointer names an effect resource for the fake manager.
const CFxResource kEffectResource;
const CFxResource* const kEffect = &kEffectResource;

class AttachmentTest : public zorva::test::ObjectModelTest {
  protected:
    AttachmentTest() { CreatePools(256); }
    ~AttachmentTest() override {
        // Links described by an entity's own arrays go first. The loops below then release what a
        // test attached directly, reading the head again each time because a release unlinks it.
        for (CEntity* e : {&carrier, &crate, &barrel})
            e->DetachAll();
        while (carrier.carriedEntityLinks.head)
            carrier.UncarryEntity(*static_cast<CEntity*>(carrier.carriedEntityLinks.head->carried.value));
        while (carrier.attachedFx.head)
            carrier.ReleaseFxLink(carrier.attachedFx.head->Handle);
        // The link records live in these pools, so the pools may go only after every link has been
        // given back.
        DestroyAttachmentPools();
        g_GameConfig.System = {};
    }

    // Pool sizes are read from the config at creation, so the new limit must be stored between
    // destroying the old pools and creating the new ones. Call it only while nothing is attached.
    void CreatePools(int32_t fxes) {
        DestroyAttachmentPools();
        g_GameConfig.System.MaxCarriedFxes = fxes;
        CreateAttachmentPools();
    }

    // Declared before the entities, so it is destroyed after them and can still take back effects
    // that an entity releases in its destructor.
    FakeFxManager effects;
    CEntity carrier, crate, barrel;
};

TEST_F(AttachmentTest, EffectPoolRunsOut) {
    // The limit is shared by all entities: one effect on the carrier and one on the crate use up
    // both records.
    CreatePools(2);
    EXPECT_TRUE(carrier.LinkFxInstance(kEffect, {}).IsValid());
    EXPECT_TRUE(crate.LinkFxInstance(kEffect, {}).IsValid());
    const oxFxHandle third = carrier.LinkFxInstance(kEffect, {});
    EXPECT_EQ(third.instance, nullptr);
    // Still two effects, so the failed third call left no effect behind without a link.
    EXPECT_EQ(effects.effects.size(), 2u);
    // Pool 3 holds effect links, pool 0 carried entities, pool 1 zones and pool 2 paths.
    EXPECT_EQ(AttachmentPoolUsed(3), 2u);
    EXPECT_FALSE(carrier.LinkFxInstance(nullptr, {}).IsValid());
    // The fixture's release loop walks only the carrier's effects, so the crate's own effect is
    // let go here.
    while (crate.attachedFx.head)
        crate.ReleaseFxLink(crate.attachedFx.head->Handle);
}

TEST_F(AttachmentTest, ARefusedEffectGivesItsRecordBack) {
    // This time the pool has room but the manager declines, so the record already taken must go
    // back and the count return to 0.
    effects.refuse = true;
    EXPECT_FALSE(carrier.LinkFxInstance(kEffect, {}).IsValid());
    EXPECT_EQ(AttachmentPoolUsed(3), 0u);
}

TEST_F(AttachmentTest, ACarriedEntityCarriesNothing) {
    ASSERT_TRUE(carrier.CarryEntity(crate, nullptr));
    EXPECT_EQ(crate.carrier.value, &carrier);
    // Carrying does not nest: while the crate has a carrier, its own request fails and leaves its
    // list empty.
    EXPECT_FALSE(crate.CarryEntity(barrel, nullptr));
    EXPECT_EQ(crate.carriedEntityLinks.head, nullptr);
    carrier.UncarryEntity(crate);
    EXPECT_EQ(crate.carrier.value, nullptr);
    EXPECT_EQ(AttachmentPoolUsed(0), 0u);
    // Only the carrier reference blocked it, so the same request succeeds once the crate is free.
    EXPECT_TRUE(crate.CarryEntity(barrel, nullptr));
    crate.UncarryEntity(barrel);
}

TEST_F(AttachmentTest, HoldsFollowListThree) {
    const oxFxHandle a = carrier.LinkFxInstance(kEffect, {});
    const oxFxHandle b = carrier.LinkFxInstance(kEffect, {});
    // Outside list 3 from the start: held at once.
    EXPECT_EQ(a.instance->flags & (kFxStateHoldA | kFxStateHoldB), kFxStateHoldA | kFxStateHoldB);
    carrier.HoldAttachedFx(false);
    // A hold is both bits together, set and cleared as a pair.
    EXPECT_EQ(a.instance->flags & (kFxStateHoldA | kFxStateHoldB), 0u);
    b.instance->flags |= kFxStateDisabled;  // a finished effect is left alone
    carrier.HoldAttachedFx(true);
    EXPECT_EQ(a.instance->flags & (kFxStateHoldA | kFxStateHoldB), kFxStateHoldA | kFxStateHoldB);
    EXPECT_EQ(b.instance->flags & (kFxStateHoldA | kFxStateHoldB), 0u);
}

TEST_F(AttachmentTest, LeavingListThreeHoldsTheEffectsAndJoiningReleasesThem) {
    CManager manager{17, "held effects"};
    // Joining list 3 is asserted below, so the manager, the enabled bit and the list permissions
    // are set up first.
    carrier.SetManager(&manager);
    carrier.stateFlags |= kEntityEnabled;
    carrier.permissionsC = kAllClientLists;
    ASSERT_TRUE(carrier.JoinList(3));
    const oxFxHandle fx = carrier.LinkFxInstance(kEffect, {});
    EXPECT_EQ(fx.instance->flags & (kFxStateHoldA | kFxStateHoldB), 0u);  // started inside list 3
    ASSERT_TRUE(carrier.LeaveList(3));
    // Leaving the list holds effects that are already running, and joining again lifts the hold
    // without a new start.
    EXPECT_EQ(fx.instance->flags & (kFxStateHoldA | kFxStateHoldB), kFxStateHoldA | kFxStateHoldB);
    ASSERT_TRUE(carrier.JoinList(3));
    EXPECT_EQ(fx.instance->flags & (kFxStateHoldA | kFxStateHoldB), 0u);
    // The manager is a local and dies before the fixture's carrier, so the carrier leaves the list
    // and drops its pointer first.
    carrier.LeaveList(3);
    carrier.SetManager(nullptr);
}

TEST_F(AttachmentTest, UpdateMovesCarriedObjectsAndDropsEndedEffects) {
    // Stands in for a zone that starts two units along z, so the test can tell a kept offset from
    // an overwritten position.
    struct Zone : CCarriedPlacement {
        Mat44 GetCarriedMatrix() const override { return matrix; }
        void SetCarriedMatrix(const Mat44& m) override { matrix = m; }
        Mat44 matrix = Mat44SetTranslation({0, 0, 2, 1});
    } zone;
    crate.worldMatrix = Mat44SetTranslation({1, 0, 0, 1});
    barrel.worldMatrix = Mat44SetTranslation({2, 0, 0, 1});
    // With no placement given, the link keeps the offset at which the two stand now: 1 along x for
    // the crate and 2 for the barrel.
    carrier.CarryEntity(crate, nullptr);
    carrier.CarryEntity(barrel, nullptr);
    carrier.CarryZone(zone, nullptr, nullptr);
    // Suspending hides the link but does not break it, so the barrel stays put while its offset is
    // remembered.
    carrier.SuspendCarry(barrel);
    const oxFxHandle fx = carrier.LinkFxInstance(kEffect, {});
    fx.instance->flags |= kFxStateDisabled;
    // The bit is set by hand so that the check after the update can show it cleared.
    carrier.stateFlags |= 0x4;

    carrier.worldMatrix = Mat44SetTranslation({0, 5, 0, 1});
    carrier.UpdateCarriedLinks();
    // The carrier's move to y 5 is added to the stored offset, giving (1, 5, 0).
    EXPECT_EQ(crate.worldMatrix.r[3].x, 1.0f);
    EXPECT_EQ(crate.worldMatrix.r[3].y, 5.0f);
    EXPECT_EQ(barrel.worldMatrix.r[3].y, 0.0f);  // suspended
    EXPECT_EQ(zone.matrix.r[3].y, 5.0f);
    EXPECT_EQ(zone.matrix.r[3].z, 2.0f);
    // Outside list 3 the effect's link is hidden: not updated, so kept although its effect ended.
    EXPECT_NE(carrier.attachedFx.head, nullptr);
    EXPECT_EQ(carrier.stateFlags & 0x4, 0u);
    // Lifting the hold shows the effect's link again, so the next update sees that the effect has
    // ended and frees its record.
    carrier.HoldAttachedFx(false);
    carrier.UpdateCarriedLinks();
    EXPECT_EQ(carrier.attachedFx.head, nullptr);
    EXPECT_EQ(AttachmentPoolUsed(3), 0u);

    // Resuming shows the link and places the entity at once with the placement it was linked with.
    carrier.worldMatrix = Mat44SetTranslation({0, 6, 0, 1});
    carrier.ResumeCarry(barrel);
    EXPECT_EQ(barrel.worldMatrix.r[3].x, 2.0f);
    // Offset 2 along x on a carrier at y 6 gives (2, 6, 0), with no update call in between.
    EXPECT_EQ(barrel.worldMatrix.r[3].y, 6.0f);
    // The link points at a local zone, so it must be broken before the function returns; the
    // fixture's loops cover only entities and effects.
    carrier.UncarryZone(zone);
    EXPECT_EQ(AttachmentPoolUsed(1), 0u);
}

TEST_F(AttachmentTest, CollectCarriedTreeStopsWhenFull) {
    carrier.CarryEntity(crate, nullptr);
    carrier.carrier.Reset();
    CEntity* tree[2] = {};
    // The arguments after the array are the number already filled and the capacity. The root goes
    // in first, then what it carries, and the return value is the new count.
    EXPECT_EQ(carrier.CollectCarriedTree(tree, 0, 2), 2u);
    EXPECT_EQ(tree[0], &carrier);
    EXPECT_EQ(tree[1], &crate);
    CEntity* one[1] = {};
    // With room for one, only the root is stored and nothing is written past the array.
    EXPECT_EQ(carrier.CollectCarriedTree(one, 0, 1), 1u);
}

// Gives the carrier two effect links: the first starts with the entity and has its own fade time
// and intensity, the second must be started by hand.
class FxLinkTest : public AttachmentTest {
  protected:
    FxLinkTest() {
        links[0].effect = kEffect;
        links[0].fxFlags = kFxLinkStartWithEntity;
        links[0].fadeOutTime = 0.5f;
        links[0].intensity = 0.75f;
        links[1].effect = kEffect;
        // The entity points straight into the fixture's array, with no loading and no bank memory.
        carrier.fxLinks = links;
        carrier.fxLinkCount = 2;
    }
    ~FxLinkTest() override {
        // The links array is destroyed before the base destructor runs its own DetachAll, so the
        // links are detached and the pointer and count cleared here.
        carrier.DetachAll();
        carrier.fxLinks = nullptr;
        carrier.fxLinkCount = 0;
    }

    CCarriedFx links[2];
};

TEST_F(FxLinkTest, AttachAllStartsOnlyTheLinksThatStartWithTheEntity) {
    carrier.AttachAll();
    EXPECT_TRUE(carrier.IsFxLinkRunning(0));
    EXPECT_FALSE(carrier.IsFxLinkRunning(1));
    // Index 2 is one past the last link; starting it is refused and asking about it gives false.
    EXPECT_FALSE(carrier.StartFxLinkAt(2));
    EXPECT_FALSE(carrier.IsFxLinkRunning(2));
    EXPECT_TRUE(carrier.StartFxLinkAt(1));
    EXPECT_TRUE(carrier.IsFxLinkRunning(1));
    // The effects are noted before DetachAll, because afterwards the links no longer have a handle
    // leading to them.
    std::vector<FakeFx*> started;
    for (auto& e : effects.effects)
        started.push_back(e.get());
    carrier.DetachAll();
    for (const CCarriedFx& link : links)
        EXPECT_FALSE(link.handle.IsValid());
    for (FakeFx* fx : started)
        EXPECT_EQ(fx->stops, 1);
    EXPECT_EQ(AttachmentPoolUsed(3), 0u);
}

TEST_F(FxLinkTest, FadedOutLinkResumesWithItsIntensityAndHolds) {
    carrier.StartFxLinkAt(0);
    FakeFx& fx = effects.Last();
    EXPECT_EQ(fx.restarts, 1);  // a new effect plays from its start
    carrier.FadeOutFxLink(links[0]);
    EXPECT_EQ(fx.fadeStops, 1);
    EXPECT_EQ(fx.fadeOut, 0.5f);
    // The faded-out bit on the link makes a second fade do nothing, so the count stays at 1.
    carrier.FadeOutFxLink(links[0]);  // already faded out
    EXPECT_EQ(fx.fadeStops, 1);
    // The holds are cleared by hand so that the check below proves the resume sets them again.
    fx.flags &= ~(kFxStateHoldA | kFxStateHoldB);
    carrier.StartFxLinkAt(0);
    // Starting a faded link reuses its effect: it restarts, takes the link's intensity of 0.75 and
    // drops the faded bit, and no second effect is created.
    EXPECT_EQ(fx.restarts, 2);
    EXPECT_EQ(fx.intensity, 0.75f);
    EXPECT_EQ(links[0].fxFlags & kFxLinkFadedOut, 0u);
    EXPECT_EQ(fx.flags & (kFxStateHoldA | kFxStateHoldB), kFxStateHoldA | kFxStateHoldB);  // outside list 3
    EXPECT_EQ(effects.effects.size(), 1u);
    // A running effect that is not fading is left as it is.
    carrier.StartFxLinkAt(0);
    EXPECT_EQ(fx.restarts, 2);
}

TEST_F(FxLinkTest, JoiningListThreeFadesFadedLinksAgain) {
    carrier.StartFxLinkAt(0);
    FakeFx& fx = effects.Last();
    // Setting the bit directly, without a real fade, means that the single fade counted below can
    // come only from RefadeFxLinks.
    links[0].fxFlags |= kFxLinkFadedOut;
    links[1].fxFlags |= kFxLinkFadedOut;  // no handle: the bit is only cleared
    carrier.RefadeFxLinks();
    EXPECT_EQ(fx.fadeStops, 1);
    // A plain fade skips a link whose bit is set, so the bit has to be cleared before the fade,
    // which then sets it again.
    EXPECT_EQ(links[0].fxFlags & kFxLinkFadedOut, kFxLinkFadedOut);
    EXPECT_EQ(links[1].fxFlags & kFxLinkFadedOut, 0u);
}

TEST_F(FxLinkTest, DetachedStartKeepsNoHandle) {
    carrier.StartFxLink(links[1], false, true, 1.0f);
    // The effect plays, but the link does not remember it, so it cannot later be faded or stopped
    // through that link.
    EXPECT_FALSE(links[1].handle.IsValid());
    EXPECT_EQ(effects.effects.size(), 1u);
}

TEST_F(FxLinkTest, WeatherLinksPlayOnlyWhileItRains) {
    links[1].fxFlags = kFxLinkWeather;
    // Static because the query lambda captures nothing; the test can then change the weather
    // between updates.
    static bool raining = true;
    SetRainQuery([](const CEntity&) { return raining; });
    carrier.UpdateWeatherFx();
    ASSERT_TRUE(carrier.IsFxLinkRunning(1));
    FakeFx& fx = effects.Last();
    raining = false;
    carrier.UpdateWeatherFx();
    // When the rain ends, the effect is faded rather than stopped, and the link keeps its handle
    // until ReleaseWeatherFx.
    EXPECT_EQ(fx.fadeStops, 1);
    // The query is a global hook and is removed before the test ends.
    SetRainQuery(nullptr);
    carrier.ReleaseWeatherFx();
    EXPECT_FALSE(links[1].handle.IsValid());
    EXPECT_EQ(fx.stops, 1);
}

TEST_F(FxLinkTest, DeathLetsGoOfEverythingAttached) {
    struct Dying : CEntity {
        Dying() { classDesc = &CEntity::s_ClassDesc; }
        // Counts the message, then passes it to the base handler so the usual death handling still
        // happens.
        int32_t OnMsgEntDie(CEntity* sender, CMsgEntDie& death) override {
            ++deaths;
            return CEntity::OnMsgEntDie(sender, death);
        }
        int deaths = 0;
    } crateThatDies;
    CCarriedEntity item;
    // The pointer is filled in directly, as Init would do after finding the entity by its id.
    item.entity = &crateThatDies;
    carrier.classDesc = &CEntity::s_ClassDesc;
    carrier.carriedEntities = &item;
    carrier.carriedEntityCount = 1;
    carrier.AttachAll();
    ASSERT_EQ(crateThatDies.carrier.value, &carrier);
    ASSERT_TRUE(carrier.IsFxLinkRunning(0));
    CMsgEntDie death(2);
    // Only the carrier is sent the message, so the death counted on the carried entity shows that
    // the carrier passes it on.
    death.Send(nullptr, &carrier);
    EXPECT_EQ(crateThatDies.deaths, 1);
    EXPECT_EQ(crateThatDies.carrier.value, nullptr);
    EXPECT_EQ(carrier.carriedEntityLinks.head, nullptr);
    EXPECT_FALSE(carrier.IsFxLinkRunning(0));
    EXPECT_EQ(AttachmentPoolUsed(0) + AttachmentPoolUsed(3), 0u);
    // Both the item and the entity it names are locals, so the carrier must forget them before the
    // fixture's destructor calls DetachAll.
    carrier.carriedEntities = nullptr;
    carrier.carriedEntityCount = 0;
}

// A zone or path that keeps the placements it is given.
class Placement : public CCarriedPlacement {
  public:
    Mat44 GetCarriedMatrix() const override { return matrix; }
    void SetCarriedMatrix(const Mat44& m) override { matrix = m; }
    Mat44 matrix = kMat44Identity;
};

// What an entity finds through its bank: arena memory, entities, zones, paths and effects by id.
class CarriedWorld : public CEntityWorld, public CBehaviorWorld {
  public:
    // Registers itself behind both global hooks, so it has to exist before an entity loads its
    // arrays or looks up ids.
    CarriedWorld() {
        SetEntityWorld(this);
        SetBehaviorWorld(this);
    }
    ~CarriedWorld() override {
        SetBehaviorWorld(nullptr);
        SetEntityWorld(nullptr);
    }
    void* AllocInBank(CResourceBank*, size_t bytes) override {
        // Rounds up to whole matrices, with at least one even for zero bytes. Growing the outer
        // vector moves the inner ones without moving their buffers, so addresses already handed
        // out stay valid.
        return blocks.emplace_back(bytes / sizeof(Mat44) + 1).data();
    }
    CCarriedPlacement* FindCarriedZone(CResourceBank*, uint64_t id) override {
        // Each lookup knows a single id, different for each kind, so a link resolved through the
        // wrong lookup comes back null.
        return id == 31 ? &zone : nullptr;
    }
    CCarriedPlacement* FindCarriedPath(CResourceBank*, uint64_t id) override {
        return id == 41 ? &path : nullptr;
    }
    const CFxResource* FindFxResource(CResourceBank*, uint64_t id) override {
        return id == 51 ? kEffect : nullptr;
    }
    CEntity* FindEntity(CResourceBank*, uint64_t id) override { return id == 21 ? carried : nullptr; }
    CBehavior* FindSystemBehavior(CEntity*, uint32_t) override { return nullptr; }
    void ActivateCamera(CEntity*, float) override {}
    void DeactivateCamera(CEntity*, float) override {}
    bool IsCameraActive(CEntity*) override { return false; }

    std::vector<std::vector<Mat44>> blocks;  // 16-byte aligned, as the bank's arena is
    Placement zone, path;
    CEntity* carried = nullptr;
};

TEST_F(AttachmentTest, EntityReadsItsFourArraysAndInitFindsWhatTheyName) {
    // Must come before Load, because the entity's arrays are allocated from it.
    CarriedWorld world;
    world.carried = &crate;
    auto image = XmbImageFromJson(R"({"name": "Item", "type": "EntityItem", "children": [
        {"name": "CarriedEntities", "type": "CarriedEntity", "array": true, "values": [
            {"children": [{"name": "Entity", "type": "UINT64", "value": 21},
                          {"name": "LinkToBone", "type": "SINT32", "value": 3}]},
            {"children": [{"name": "Entity", "type": "UINT64", "value": 22},
                          {"name": "LinkToBone", "type": "SINT32", "value": 0}]}]},
        {"name": "CarriedZones", "type": "CarriedZone", "array": true, "values": [
            {"children": [{"name": "Zone", "type": "UINT64", "value": 31}]}]},
        {"name": "CarriedPaths", "type": "CarriedPath", "array": true, "values": [
            {"children": [{"name": "Path", "type": "UINT64", "value": 41}]}]},
        {"name": "FXes", "type": "CarriedFx", "array": true, "values": [
            {"children": [{"name": "Fx", "type": "UINT64", "value": 51},
                          {"name": "FadeOutTime", "type": "FLOAT", "value": 2}]}]}]})");
    carrier.Load(nullptr, oxXMBNode::InitFromBuffer(image.data(), image.size()));
    ASSERT_EQ(carrier.carriedEntityCount, 2u);
    EXPECT_EQ(carrier.carriedEntities[0].entityId, 21u);
    EXPECT_EQ(carrier.carriedEntities[0].bone, 3);
    // The file gives no link value for this item, so the default of -1 applies.
    EXPECT_EQ(carrier.carriedEntities[1].linkValue, -1.0f);
    ASSERT_EQ(carrier.carriedZoneCount, 1u);
    EXPECT_EQ(carrier.carriedZones[0].id, 31u);
    ASSERT_EQ(carrier.carriedPathCount, 1u);
    EXPECT_EQ(carrier.carriedPaths[0].id, 41u);
    ASSERT_EQ(carrier.fxLinkCount, 1u);
    EXPECT_EQ(carrier.fxLinks[0].fxId, 51u);
    EXPECT_EQ(carrier.fxLinks[0].fadeOutTime, 2.0f);
    // An absent rotation becomes the identity quaternion, not four zeros.
    EXPECT_EQ(carrier.fxLinks[0].rotation.w, 1.0f);

    // Load has stored only ids; the pointers appear here. Id 21 finds the crate, while 22 is
    // unknown and stays null without disturbing the others.
    carrier.Init();
    EXPECT_EQ(carrier.carriedEntities[0].entity, &crate);
    EXPECT_EQ(carrier.carriedEntities[1].entity, nullptr);  // no entity has that id
    EXPECT_EQ(carrier.carriedZones[0].object, &world.zone);
    EXPECT_EQ(carrier.carriedPaths[0].object, &world.path);
    EXPECT_EQ(carrier.fxLinks[0].effect, kEffect);
    carrier.AttachAll();
    EXPECT_EQ(crate.carrier.value, &carrier);
    EXPECT_EQ(AttachmentPoolUsed(1), 1u);
    EXPECT_EQ(AttachmentPoolUsed(2), 1u);
    // Detaching comes before Term, which clears the very pointers that name the attached objects.
    carrier.DetachAll();

    carrier.Term();
    EXPECT_EQ(carrier.carriedEntities[0].entity, nullptr);
    EXPECT_EQ(carrier.carriedZones[0].object, nullptr);
    EXPECT_EQ(carrier.carriedPaths[0].object, nullptr);
    EXPECT_EQ(carrier.fxLinks[0].effect, nullptr);
    // Term keeps the arrays and their counts. The memory belongs to the local world, so the counts
    // must reach 0 before the fixture's DetachAll walks them.
    carrier.ClearRuntime();
    EXPECT_EQ(carrier.carriedEntityCount + carrier.carriedZoneCount + carrier.carriedPathCount +
                  carrier.fxLinkCount,
              0u);
}

TEST_F(AttachmentTest, WithoutBankMemoryTheArraysStayEmpty) {
    auto image = XmbImageFromJson(R"({"name": "Item", "type": "EntityItem", "children": [
        {"name": "FXes", "type": "CarriedFx", "array": true, "values": [
            {"children": [{"name": "Fx", "type": "UINT64", "value": 51}]}]}]})");
    // No world is registered here, so there is no arena to allocate from.
    carrier.Load(nullptr, oxXMBNode::InitFromBuffer(image.data(), image.size()));
    EXPECT_EQ(carrier.fxLinks, nullptr);
    // The count stays 0 along with the null pointer, though the file lists one effect, so a loop
    // over the links never touches the missing array.
    EXPECT_EQ(carrier.fxLinkCount, 0u);
}

// The destructor stops the attached effects and gives every link back to its pool; the entities it
// carried are free again.
TEST_F(AttachmentTest, DestructionReleasesEffectsAndCarryLinks) {
    Placement zone, path;
    // Allocated on the heap so that the test can destroy it while the crate, zone, path and effect
    // manager are still alive.
    auto* dying = new CEntity;
    dying->classDesc = &CEntity::s_ClassDesc;
    ASSERT_TRUE(dying->CarryEntity(crate, nullptr));
    ASSERT_TRUE(dying->CarryZone(zone, &kMat44Identity, nullptr));
    ASSERT_TRUE(dying->CarryPath(path, &kMat44Identity, nullptr));
    ASSERT_TRUE(dying->LinkFxInstance(kEffect, {}).IsValid());
    FakeFx& fx = effects.Last();
    for (uint32_t pool = 0; pool < 4; ++pool)
        ASSERT_EQ(AttachmentPoolUsed(pool), 1u) << pool;
    delete dying;
    for (uint32_t pool = 0; pool < 4; ++pool)
        EXPECT_EQ(AttachmentPoolUsed(pool), 0u) << pool;
    EXPECT_EQ(fx.stops, 1);
    EXPECT_EQ(crate.carrier.value, nullptr);
    // Shows the crate's carrier reference was really cleared: a carried entity would be refused
    // here.
    EXPECT_TRUE(crate.CarryEntity(barrel, nullptr));  // no longer carried, so it may carry
    crate.UncarryEntity(barrel);
}

TEST_F(AttachmentTest, OnlyAListenerOfTheEntityIsRemoved) {
    CAttachmentListener first, second, stranger, elsewhere;
    carrier.AddAttachmentListener(first);
    carrier.AddAttachmentListener(second);
    crate.AddAttachmentListener(elsewhere);
    // A listener carries its own list pointers, so removing one that belongs elsewhere must change
    // neither this list nor the other one.
    carrier.RemoveAttachmentListener(stranger);   // in no list
    carrier.RemoveAttachmentListener(elsewhere);  // in another entity's list
    EXPECT_EQ(carrier.attachmentListeners.head, &first);
    EXPECT_EQ(carrier.attachmentListeners.tail, &second);
    EXPECT_EQ(crate.attachmentListeners.head, &elsewhere);
    carrier.RemoveAttachmentListener(first);
    EXPECT_EQ(carrier.attachmentListeners.head, &second);
    // The new head must not keep pointing back at the removed listener.
    EXPECT_EQ(second.prev, nullptr);
    // The listeners are locals, while the entities belong to the fixture, so each one is taken out
    // before it goes out of scope.
    carrier.RemoveAttachmentListener(second);
    crate.RemoveAttachmentListener(elsewhere);
    EXPECT_EQ(carrier.attachmentListeners.head, nullptr);
    EXPECT_EQ(crate.attachmentListeners.tail, nullptr);
}

// Supplies arena memory to the bone chain reader and finds no objects. It registers itself
// globally, so it must outlive the chains whose bones it stores.
class BoneBanks : public CObjectBanks {
  public:
    BoneBanks() { SetObjectBanks(this); }
    ~BoneBanks() override { SetObjectBanks(nullptr); }
    void* FindKindObject(const CResourceBank*, uint32_t, uint64_t) override { return nullptr; }
    void* ArenaAlloc(CResourceBank*, size_t bytes) override {
        // Rounds up to whole 8-byte words: 20 bytes give 20 / 8 + 1 = 3 words, or 24 bytes.
        return blocks.emplace_back(bytes / sizeof(uint64_t) + 1).data();
    }
    std::vector<std::vector<uint64_t>> blocks;
};

TEST(BoneChains, ReadTheirNameRootAndBones) {
    BoneBanks banks;
    auto image = XmbImageFromJson(R"({"name": "Chain", "type": "BoneChain", "children": [
        {"name": "name", "type": "STRING", "value": "LeftArm"},
        {"name": "chainRoot", "type": "UINT64", "value": 90},
        {"name": "chainBones", "type": "ChainBone", "array": true, "values": [
            {"children": [{"name": "physBone", "type": "UINT64", "value": 91}]},
            {"children": [{"name": "physBone", "type": "UINT64", "value": 92}]}]}]})");
    CBoneChain chain;
    CBoneChain::Read(chain, nullptr, oxXMBNode::InitFromBuffer(image.data(), image.size()));
    // The name is kept only as its hash, and the bones as plain ids in file order.
    EXPECT_EQ(chain.nameHash, HashString("LeftArm"));
    EXPECT_EQ(chain.rootBone, 90u);
    ASSERT_EQ(chain.boneCount, 2u);
    EXPECT_EQ(chain.bones[0], 91u);
    EXPECT_EQ(chain.bones[1], 92u);

    auto bare = XmbImageFromJson(R"({"name": "Chain", "type": "BoneChain", "children": [
        {"name": "chainRoot", "type": "UINT64", "value": 5}]})");
    // Reads into the chain that was just filled, so the old name hash, bone count and bone pointer
    // must all be overwritten.
    CBoneChain::Read(chain, nullptr, oxXMBNode::InitFromBuffer(bare.data(), bare.size()));
    EXPECT_EQ(chain.nameHash, 0u);
    EXPECT_EQ(chain.rootBone, 5u);
    EXPECT_EQ(chain.boneCount, 0u);  // no "chainBones": no bones
    EXPECT_EQ(chain.bones, nullptr);
}

TEST(LinkItems, AbsentKeysGiveTheirDefaults) {
    auto image = XmbImageFromJson(R"({"name": "Item", "type": "Link", "children": [
        {"name": "Zone", "type": "UINT64", "value": 77},
        {"name": "Flags", "type": "Flags", "children": [{"name": "V", "type": "UINT32", "value": 3}]}]})");
    // All three readers share this node. It has a "Zone" key but no "Fx" or "Entity", so the other
    // two records fall back to defaults.
    const oxXMBNode node = oxXMBNode::InitFromBuffer(image.data(), image.size());
    CCarriedZone zone;
    CCarriedZone::Read(zone, node);
    EXPECT_EQ(zone.id, 77u);
    EXPECT_EQ(zone.bone, 0);
    EXPECT_EQ(zone.linkValue, -1.0f);
    // The inner value is named "V" here and is still read, so the reader does not depend on that
    // child's name.
    EXPECT_EQ(zone.flags, 3u);
    CCarriedFx fx;
    CCarriedFx::ReadProperties(fx, node);
    EXPECT_EQ(fx.rotation.w, 1.0f);
    EXPECT_EQ(fx.position.x, 0.0f);
    EXPECT_EQ(fx.linkValue, -1.0f);
    CCarriedEntity carried;
    CCarriedEntity::Read(carried, node);
    EXPECT_EQ(carried.entityId, 0u);
    EXPECT_EQ(carried.flags, 3u);
}

TEST(LinkItems, CarriedEffectReadsItsPlacement) {
    auto image = XmbImageFromJson(R"({"name": "Item", "type": "Fx", "children": [
        {"name": "Fx", "type": "UINT64", "value": 5},
        {"name": "LinkToBone", "type": "SINT32", "value": 12},
        {"name": "LinkAtValue", "type": "FLOAT", "value": 0.5},
        {"name": "Rot", "type": "FLOAT", "array": true, "values": [0, 1, 0, 0]},
        {"name": "Pos", "type": "FLOAT", "array": true, "values": [1, 2, 3]},
        {"name": "FadeOutTime", "type": "FLOAT", "value": 2}]})");
    CCarriedFx fx;
    CCarriedFx::ReadProperties(fx, oxXMBNode::InitFromBuffer(image.data(), image.size()));
    EXPECT_EQ(fx.fxId, 5u);
    EXPECT_EQ(fx.bone, 12);
    EXPECT_EQ(fx.linkValue, 0.5f);
    // Values come in x, y, z, w order, so the 1 lands in y and the explicit 0 replaces the default
    // w of 1.
    EXPECT_EQ(fx.rotation.y, 1.0f);
    EXPECT_EQ(fx.rotation.w, 0.0f);
    EXPECT_EQ(fx.position.z, 3.0f);
    // The file gives three numbers; the fourth is filled with 1 so the position works as a point
    // in matrix math.
    EXPECT_EQ(fx.position.w, 1.0f);
    EXPECT_EQ(fx.fadeOutTime, 2.0f);
}

TEST(LinkItems, EntityLinkStartsUnlinkedWithOptionsSix) {
    // Built with no arguments, so these are the field defaults: no flags, no effect, and an
    // identity offset.
    const CEntityLink link;
    EXPECT_EQ(link.flags, 0u);
    EXPECT_EQ(link.options, 6u);
    EXPECT_EQ(link.offsetPosition.w, 1.0f);
    EXPECT_EQ(link.offsetRotation.w, 1.0f);
    EXPECT_EQ(link.handle.instance, nullptr);
}

}  // namespace
