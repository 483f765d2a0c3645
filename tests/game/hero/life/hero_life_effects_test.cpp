// The wound display: the feedback effects found by their keys and played once, the stops that spare
// effects 7-10, the wounded model each kind shows, and the bleeding an open wound asks for.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/render/scene/display/display_model.h"
#include "game/hero/life/hero_life_system.h"
#include "game/objects/actors/actor_entity.h"
#include "game/objects/actors/blood_fire/actor_blood.h"
#include "game/objects/entities/entity_world.h"
#include "game/objects/fx_resource.h"
#include "life_fixture.h"
#include "tests/game/objects/fake_fx.h"
#include "tests/game/resources/record_fixture.h"

namespace life_test {
namespace {

// A display instance without geometry that keeps its attachment tags in the order they were added.
// RemoveAttachment drops the newest tag whatever tag it is given, so it needs an earlier add and
// suits removals in reverse order.
struct FakeInstance final : IDisplayInstance {
    bool IsGeometryReady() const override { return false; }
    int32_t DetailLevelCount() const override { return 0; }
    float DetailSwitchDistanceSq(int32_t) const override { return 0; }
    void SetDetailSwitchDistanceSq(int32_t, float) override {}
    void AddAttachment(uint32_t tag) override { attachments.push_back(tag); }
    void RemoveAttachment(uint32_t) override { attachments.pop_back(); }
    std::vector<uint32_t> attachments;
};

// The single instance is a member, so Instance returns the same address for any index and that
// address lasts as long as the model.
struct FakeModel final : IDisplayModel {
    int32_t InstanceCount() const override { return 1; }
    IDisplayInstance* Instance(int32_t) override { return &instance; }
    FakeInstance instance;
    void* resource = nullptr;
};

// Models by resource; the last show or hide each was told.
class FakeScene final : public IDisplayScene {
  public:
    // The constructor registers the fake globally and the destructor clears it, so holding one as
    // a fixture member covers the whole test.
    FakeScene() { SetDisplayScene(this); }
    ~FakeScene() override { SetDisplayScene(nullptr); }
    // A resource asked for twice gives two models. The unique_ptr keeps each model's address fixed
    // while the vector grows, which the map keyed by model pointer relies on.
    IDisplayModel* AcquireModelInstance(void* resource) override {
        models.push_back(std::make_unique<FakeModel>());
        models.back()->resource = resource;
        return models.back().get();
    }
    void PostSceneAdd(IDisplayModel*, void*) override {}
    void PostSceneMessage(uint32_t operation, IDisplayModel* model, IDisplayInstance*) override {
        last[model] = operation;
    }
    void PostShadowMessage(uint32_t, IDisplayModel*) override {}
    // Released models stay in the vector, so pointers a test still holds remain valid until the
    // scene goes.
    void ReleaseModelInstance(IDisplayModel*) override {}
    std::vector<std::unique_ptr<FakeModel>> models;
    std::map<IDisplayModel*, uint32_t> last;
};

// Effect resources by id, each a resource of its own.
class FxWorld final : public CEntityWorld {
  public:
    FxWorld() { SetEntityWorld(this); }
    ~FxWorld() override { SetEntityWorld(nullptr); }
    // The map makes the resource on the first request and never moves it, so tests can compare
    // addresses with &resources[100]. Id 0 would get a resource too.
    const CFxResource* FindFxResource(CResourceBank*, uint64_t id) override { return &resources[id]; }
    std::map<uint64_t, CFxResource> resources;
};

// The manager's instances, with the resource each was made from.
class RecordingFx final : public zorva::test::FakeFxManager {
  public:
    // The resource is noted before the base class runs, so the count covers each attempt,
    // including one that fails.
    bool CreateInstance(const CFxResource& resource, oxFxHandle& handle) override {
        made.push_back(&resource);
        return FakeFxManager::CreateInstance(resource, handle);
    }
    std::vector<const CFxResource*> made;
};

std::string U64(const char* name, uint64_t value) {
    return std::string(R"({"name": ")") + name + R"(", "type": "UINT64", "value": )" + std::to_string(value) +
           "}";
}

// One array holding one reference. The sub type 1667 must agree with the kind under which Make
// registers the models in the bank.
std::string RefList(const char* name, uint64_t id) {
    return std::string(R"({"name": ")") + name +
           R"(", "type": "Ref", "array": true, "values": [{"children": [{"name": "rsc", "type": "UINT64", "value": )" +
           std::to_string(id) +
           R"(}, {"name": "rscType", "type": "UINT32", "value": 0}, {"name": "rscSubType", "type": "UINT32", "value": 1667}]}]})";
}

// A zone of the fixture with its three models (ids 10 z + 1, 2, 3: bandage, serious, light).
std::string ModelledZone(const ZoneSpec& spec) {
    // The zone text is reopened by cutting its last two characters, the closing "]}", which the
    // return line puts back after the three lists. Zone 3 gets base 30 and so the ids 31, 32 and
    // 33.
    std::string zone = Zone(spec);
    zone.resize(zone.size() - 2);
    const uint64_t base = 10u * static_cast<uint64_t>(spec.id);
    return zone + ", " + RefList("BandageWoundedModel", base + 1) + ", " +
           RefList("SeriousWoundedModel", base + 2) + ", " + RefList("LightWoundedModel", base + 3) + "]}";
}

class LifeDisplay : public ::testing::Test {
  protected:
    // The host receives the addresses of dt and paused, not their values, so TearDown has to
    // unbind them before the members die.
    void SetUp() override {
        ASSERT_TRUE(TimerInit());
        ASSERT_TRUE(g_MemoryLib.Init());
        bank = std::make_unique<recordtest::TestBank>("LIFE");
        BindObjectHost(&dt, &paused, nullptr);
    }
    // Term and Release run while the scene, world and effect fakes are still registered, because
    // members are destroyed after TearDown. The system and the bank go before the memory library
    // is closed. A test that never called Make has no system, hence the check.
    void TearDown() override {
        if (life) {
            life->Term();
            life->Release();
        }
        life.reset();
        bank.reset();
        BindObjectHost(nullptr, nullptr, nullptr);
        EXPECT_TRUE(g_MemoryLib.Term());
    }
    // Zones 1 and 3; the two effects whose read and play orders differ get ids 100 (pain) and 200 (the
    // growing wound), effect 8 id 300.
    CHeroLifeSystem& Make() {
        // The bank lists the six models.
        std::vector<void*> objects;
        // Only the addresses of these integers matter. They stand in the order of the ids below:
        // the first belongs to 11, the fourth to 31.
        for (int& model : modelStore)
            objects.push_back(&model);
        bank->SetKind(1667, {11, 12, 13, 31, 32, 33}, objects);
        hero.classDesc = &CActorEntity::s_ClassDesc;
        // Row 3 is the translation. Its x is element 3 * 4 + 0 = 12 of the flat matrix, where the
        // effect test looks for 7.
        hero.worldMatrix.r[3] = {7, 0, 0, 1};
        std::string zones = R"({"name": "Injuries", "type": "BodyZone", "array": true, "values": [)" +
                            ModelledZone({1, 1.0f}) + ", " + ModelledZone({3, 3.0f}) + "]}";
        image =
            Image(zones + ", " + U64("SeriousWoundsPainFxSound", 100) + ", " +
                  U64("SeriousWoundsFeedbackNotBandagedIncresingWoundFxSound", 200) + ", " +
                  U64("BleedingEnterLifeSystemFxSound", 300) + ", " + U64("MinorWoundsReliefFxSound", 400));
        life = std::make_unique<CHeroLifeSystem>();
        // The image is a member, so its bytes outlive this call. The owner is set before Init and
        // Reset, so both run with the hero in place.
        life->Read(&bank->bank, oxXMBNode::InitFromBuffer(image.data(), image.size()));
        life->owner = &hero;
        life->Init(&bank->bank);
        life->Reset();
        return *life;
    }
    // Which of the zone's models is shown: "bandage", "serious", "light" or "none".
    std::string Shown(const CBodyZone& zone) {
        // The names are joined instead of returning the first hit, so two models shown at once
        // give "bandageserious" and fail the comparison.
        std::string out;
        if (zone.bandageModel.IsVisible()) out += "bandage";
        if (zone.seriousModel.IsVisible()) out += "serious";
        if (zone.lightModel.IsVisible()) out += "light";
        return out.empty() ? "none" : out;
    }

    HeapArena arena;
    std::unique_ptr<recordtest::TestBank> bank;
    int modelStore[6] = {};
    TestChapterWorld chapters;
    FakeScene scene;
    FxWorld world;
    RecordingFx fx;
    CActorEntity hero;
    float dt = 0.05f;
    bool paused = false;
    std::vector<uint8_t> image;
    std::unique_ptr<CHeroLifeSystem> life;
};

TEST_F(LifeDisplay, EachPlayIndexFindsItsEffectByKeyAndPlaysItOnceAtTheOwner) {
    CHeroLifeSystem& life = Make();
    // Play index and read slot are different numbers: index 3 lives in slot 4, while slot 3
    // belongs to the growing wound. Using the index as a slot would play the wrong effect. An
    // index out of range gives -1.
    EXPECT_EQ(CHeroLifeSystem::EffectSlot(3), 4) << "pain: read fifth";
    EXPECT_EQ(CHeroLifeSystem::EffectSlot(6), 3) << "the growing wound: read fourth";
    EXPECT_EQ(CHeroLifeSystem::EffectSlot(9), 10);
    EXPECT_EQ(CHeroLifeSystem::EffectSlot(11), -1);
    EXPECT_EQ(CHeroLifeSystem::EffectSlot(-1), -1);
    life.PlayEffect(3);
    ASSERT_EQ(fx.made.size(), 1u);
    EXPECT_EQ(fx.made[0], &world.resources[100]);
    EXPECT_EQ(fx.Last().restarts, 1);
    EXPECT_FLOAT_EQ(fx.Last().world[12], 7.0f) << "placed at the hero";
    life.PlayEffect(3);
    EXPECT_EQ(fx.made.size(), 1u) << "still playing: not restarted";
    // Ends the pain effect, so the next request for index 3 makes a new instance. Index 6 goes
    // first to show by the order of made that each index finds its own resource.
    fx.Last().Finish();
    life.PlayEffect(6);
    life.PlayEffect(3);
    ASSERT_EQ(fx.made.size(), 3u);
    EXPECT_EQ(fx.made[1], &world.resources[200]);
    EXPECT_EQ(fx.made[2], &world.resources[100]) << "ended: played again";
    // The record has no key for this effect. FxWorld would hand out a resource even for id 0, so
    // the unchanged count shows that no instance was asked for.
    life.PlayEffect(1);
    EXPECT_EQ(fx.made.size(), 3u) << "no id, no effect";
    // Counted by play index, and per request: the call made while the effect was still playing is
    // one of the three.
    EXPECT_EQ(life.effectPlays[3], 3u);
}

TEST_F(LifeDisplay, AResetStopsEffectsZeroToSixButNotTheBleedingEntry) {
    CHeroLifeSystem& life = Make();
    life.PlayEffect(3);
    // The reference is taken right after the play, since Last moves on with the next instance.
    zorva::test::FakeFx& pain = fx.Last();
    life.PlayEffect(8);
    zorva::test::FakeFx& entry = fx.Last();
    life.PlayEffect(0);
    zorva::test::FakeFx& relief = fx.Last();
    life.Reset();
    EXPECT_EQ(pain.fadeStops, 1);
    EXPECT_EQ(relief.fadeStops, 1);
    EXPECT_EQ(entry.fadeStops, 0);
    // The handles are stored by slot, so the play index has to go through EffectSlot first.
    EXPECT_TRUE(life.effectHandles[CHeroLifeSystem::EffectSlot(8)].IsEnabled());
}

// Visibility follows the kind: flesh the light model, serious the serious one, open the serious one until
// bandaged; a healed wound keeps its model, and a freeze of the wounds still updates what they show.
TEST_F(LifeDisplay, EachKindShowsItsModelAndAHealedWoundKeepsIt) {
    CHeroLifeSystem& life = Make();
    CBodyZone& arm = *life.FindWoundInZone(1);
    life.UpdateVisibility();
    EXPECT_EQ(Shown(arm), "none");
    EXPECT_EQ(scene.last[arm.lightModel.instance], kSceneOpHide) << "a new instance is hidden at once";
    ASSERT_NE(arm.bandageModel.instance, nullptr);
    EXPECT_EQ(static_cast<FakeInstance*>(arm.lightModel.instance->Instance(0))->attachments,
              std::vector<uint32_t>{CWoundedModel::kAmountAttachment});
    // The kinds are applied from mild to bad because a zone refuses a wound no worse than the one
    // it has. No reset is needed in between.
    ASSERT_TRUE(life.ApplyWoundToZone(1, kWoundFlesh));
    life.UpdateVisibility();
    EXPECT_EQ(Shown(arm), "light");
    EXPECT_EQ(scene.last[arm.lightModel.instance], kSceneOpShow);
    ASSERT_TRUE(life.ApplyWoundToZone(1, kWoundSerious));
    life.UpdateVisibility();
    EXPECT_EQ(Shown(arm), "serious");
    ASSERT_TRUE(life.ApplyWoundToZone(1, kWoundOpen));
    life.UpdateVisibility();
    EXPECT_EQ(Shown(arm), "serious");
    life.selectedZone = 1;
    // Mode 1 is the bandage, and it acts on selectedZone, which therefore has to be set first.
    ASSERT_TRUE(life.TreatSelectedWound(1, 1.0f));
    // A stopping camera (as a cinematic) freezes the wounds, not what they show.
    life.cameraStopsWounds = [] { return true; };
    life.Update();
    EXPECT_EQ(Shown(arm), "bandage") << "healed by the bandage, still shown";
    life.cameraStopsWounds = nullptr;
    life.UpdateModels();
    EXPECT_FLOAT_EQ(arm.bandageModel.amount, arm.amount);
    life.Reset();
    life.UpdateVisibility();
    EXPECT_EQ(Shown(arm), "none");
}

// Stopped is a plain function and cannot capture, so its answer sits at file scope. The value
// outlives a test, which is why the test sets it before use.
bool s_stopped = false;
bool Stopped(const CActorEntity&) {
    return s_stopped;
}

// An unbandaged open wound bleeds at its zone once its aggravation delay is over; the owner's statuses stop
// the bleeding; a bandage ends it.
TEST_F(LifeDisplay, AnUnbandagedOpenWoundBleedsAtItsZoneUnlessTheOwnerStopsIt) {
    CBloodDesc blood;
    blood.bleedingDecalType = 1;
    hero.blood = &blood;
    CHeroLifeSystem& life = Make();
    life.ownerStopsBleeding = Stopped;
    s_stopped = false;
    ASSERT_TRUE(life.ApplyWoundToZone(3, kWoundOpen));
    // No time has run: a fresh open wound has no aggravation timer running, so the first update
    // already starts the bleeding.
    life.UpdateModels();
    EXPECT_EQ(blood.bleeding, 1);
    // Starting from 0 proves that the 3 below was written from the zone's place.
    Vec4 at = {0, 0, 0, 0};
    ASSERT_TRUE(blood.BleedingPoint(at));
    EXPECT_FLOAT_EQ(at.x, 3.0f);
    s_stopped = true;
    life.UpdateModels();
    EXPECT_EQ(blood.bleeding, 0);
    // The owner no longer stops the bleeding, so the 0 at the end can come only from the bandage.
    s_stopped = false;
    life.selectedZone = 3;
    ASSERT_TRUE(life.TreatSelectedWound(1, 1.0f));
    life.UpdateModels();
    EXPECT_EQ(blood.bleeding, 0) << "bandaged";
    // The descriptor is a local of this test, while the hero lives on through TearDown, so the
    // pointer must not stay.
    hero.blood = nullptr;
}

}  // namespace
}  // namespace life_test
