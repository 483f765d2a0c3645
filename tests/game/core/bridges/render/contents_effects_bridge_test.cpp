/*
 * Tests the bridge through which an object's contents play effects, using a fake effect manager, a
 * world that knows one effect and an owner backed by an entity. Start places an effect at a given
 * matrix, while Link hangs one on the owner's entity; both return an instance number, or 0 when
 * nothing plays. That number is then passed to IsRunning and Stop, and RecordCount shows whether
 * the bridge still keeps anything. The fixture's log sink lets the tests check the messages as
 * well.
 */
#include "game/core/bridges/render/contents_effects_bridge.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/platform/memory/memlib.h"
#include "engine/platform/memory/pool.h"
#include "engine/platform/oxlib.h"
#include "game/core/config/game_config.h"
#include "game/objects/entities/entity.h"
#include "game/objects/entities/entity_links.h"
#include "game/objects/entities/entity_world.h"
#include "game/objects/fx_resource.h"
#include "game/objects/pooled_list.h"
#include "game/objects/registry/object_host.h"
#include "tests/game/objects/fake_fx.h"

namespace {

using zorva::test::FakeFxManager;

constexpr uint64_t kKnownFx = 7, kUnknownFx = 8;
const CFxResource kEffectResource;

// A world whose banks hold one effect, under kKnownFx.
class OneEffectWorld : public CEntityWorld {
  public:
    OneEffectWorld() { SetEntityWorld(this); }
    ~OneEffectWorld() override { SetEntityWorld(nullptr); }
    // The bank is ignored and the id alone decides, so kUnknownFx gives the null that stands for
    // an effect missing from its bank.
    const CFxResource* FindFxResource(CResourceBank*, uint64_t id) override {
        return id == kKnownFx ? &kEffectResource : nullptr;
    }
};

// An owner whose contents' effects its entity carries.
class EntityOwner : public IContentsOwner {
  public:
    explicit EntityOwner(CEntity* e) : entity(e) {}
    int16_t ContentsObjectType() const override { return 2; }
    int16_t ContentsObjectSubType() const override { return 0; }
    uint32_t ContentsObjectFlags() const override { return 0; }
    CObjectContents* OwnContents() override { return nullptr; }
    Mat44 ContentsWorldMatrix() const override { return matrix; }
    bool HearsContentEvents() const override { return false; }
    void OnContentEvent(int32_t, void*) override {}
    CEntity* ContentsEntity() override { return entity; }
    const char* ContentsName() const override { return "Bottle"; }
    // Not owned, and null for an owner without an entity.
    CEntity* entity;
    Mat44 matrix = kMat44Identity;
};

// Every line the objects' log channel writes.
class LineSink : public oxLogSink {
  public:
    uint32_t Output(int, const char*, const char*, int, const char* text) override {
        texts.emplace_back(text);
        return 0;
    }
    std::vector<std::string> texts;
};

class ContentsEffectsBridgeTest : public ::testing::Test {
  protected:
    // Setup climbs from the memory library through the node pool, log and attachment pools to the
    // bridge, and the destructor undoes it in the opposite order. A new step needs its counterpart
    // at the mirrored place there.
    ContentsEffectsBridgeTest() {
        EXPECT_TRUE(g_MemoryLib.Init());
        PointerNodePool().Create(256, sizeof(PooledListNode));
        log.SetSink(&sink);
        BindObjectHost(&frameTime, &paused, &log);
        g_GameConfig.System.MaxCarriedFxes = 8;
        CreateAttachmentPools();
        InstallContentsEffects();
        // Row 3 of the matrix is its translation. The distinct values 3, 4 and 5 let the tests
        // tell the axes apart and recognise the owner's position in the log.
        owner.matrix.r[3] = Vec4{3.0f, 4.0f, 5.0f, 1.0f};
    }
    ~ContentsEffectsBridgeTest() override {
        RemoveContentsEffects();
        carrier.DetachAll();
        // Releases the head until the list is empty, which relies on each release unlinking that
        // node. It has to be done before the attachment pools are destroyed.
        while (carrier.attachedFx.head)
            carrier.ReleaseFxLink(carrier.attachedFx.head->Handle);
        DestroyAttachmentPools();
        g_GameConfig.System = {};
        BindObjectHost(nullptr, nullptr, nullptr);
        PointerNodePool().Destroy();
        EXPECT_TRUE(g_MemoryLib.Term());
    }
    // Matches any part of a line, so an expectation can leave out the rest of the message. Lines
    // pile up for the whole test, so a match may come from an earlier step.
    bool Logged(const std::string& text) const {
        for (const std::string& line : sink.texts)
            if (line.find(text) != std::string::npos) return true;
        return false;
    }

    float frameTime = 0.0f;
    bool paused = false;
    oxLogChannel log{"contents effects test", 1, 0, 0};
    LineSink sink;
    OneEffectWorld world;
    FakeFxManager effects;
    CEntity carrier;
    EntityOwner owner{&carrier};
    // A reference to the bridge the accessor returns; the fixture does not own it.
    CContentsEffectsBridge& bridge = ContentsEffectsBridge();
};

TEST_F(ContentsEffectsBridgeTest, InstalledItIsTheContentsServiceAndRemovedItLeavesAnotherInPlace) {
    EXPECT_EQ(ContentsEffects(), &bridge);
    RemoveContentsEffects();
    EXPECT_EQ(ContentsEffects(), nullptr);
    InstallContentsEffects();
    class Other : public IContentsEffects {
        uint64_t Start(uint64_t, const Mat44&, IContentsOwner&) override { return 0; }
        uint64_t Link(uint64_t, IContentsOwner&) override { return 0; }
        bool IsRunning(uint64_t) override { return false; }
        void Stop(uint64_t) override {}
    } other;
    SetContentsEffects(&other);
    // Removal empties the slot only while the bridge itself is in it, so the other service stays.
    RemoveContentsEffects();
    EXPECT_EQ(ContentsEffects(), &other);
    // The other service is a local, so the slot is cleared before it goes out of scope.
    SetContentsEffects(nullptr);
}

// A break effect stands where it was started and runs until it is stopped: finished and given back.
TEST_F(ContentsEffectsBridgeTest, AStandingEffectRunsAtItsMatrixUntilStoppedAndIsThenGivenBack) {
    const uint64_t instance = bridge.Start(kKnownFx, owner.matrix, owner);
    ASSERT_NE(instance, 0u);
    ASSERT_EQ(effects.effects.size(), 1u);
    zorva::test::FakeFx& fx = effects.Last();
    EXPECT_EQ(fx.restarts, 1) << "started";
    // The fake holds the matrix as 16 floats in row order, so row 3 begins at index 4 * 3 = 12 and
    // x, y and z are at 12, 13 and 14.
    EXPECT_FLOAT_EQ(fx.world[12], 3.0f);
    EXPECT_FLOAT_EQ(fx.world[13], 4.0f);
    EXPECT_FLOAT_EQ(fx.world[14], 5.0f);
    EXPECT_TRUE(bridge.IsRunning(instance));
    EXPECT_TRUE(Logged("Contents of Bottle: effect"));
    bridge.Stop(instance);
    EXPECT_EQ(fx.stops, 1) << "finished";
    EXPECT_EQ(fx.serial, 0u) << "given back to the manager";
    EXPECT_FALSE(bridge.IsRunning(instance));
    EXPECT_EQ(bridge.RecordCount(), 0u);
    bridge.Stop(instance);  // twice: nothing more
    EXPECT_EQ(fx.stops, 1);
}

// One that ended by itself no longer runs, and the next start gives it back.
TEST_F(ContentsEffectsBridgeTest, AStandingEffectThatEndedIsGivenBackByTheNextStart) {
    const uint64_t first = bridge.Start(kKnownFx, owner.matrix, owner);
    ASSERT_NE(first, 0u);
    zorva::test::FakeFx& fx = effects.Last();
    // The qualified name calls the base class's Finish without virtual dispatch. The effect ends
    // on its own, with no Stop through the bridge.
    fx.oxFxFx::Finish();
    EXPECT_FALSE(bridge.IsRunning(first));
    const uint64_t second = bridge.Start(kKnownFx, owner.matrix, owner);
    EXPECT_NE(second, 0u);
    // The numbers must differ although the first record is gone, so that a holder of the old
    // number cannot reach the new effect.
    EXPECT_NE(second, first);
    EXPECT_EQ(fx.serial, 0u) << "the ended one given back";
    // One record and not two: the ended effect's record went with it during the second Start.
    EXPECT_EQ(bridge.RecordCount(), 1u);
    EXPECT_TRUE(bridge.IsRunning(second));
}

// A flow effect is carried by the owner's entity, and stopping it releases the entity's link.
TEST_F(ContentsEffectsBridgeTest, AFlowEffectIsCarriedByTheOwnersEntityUntilStopped) {
    const uint64_t instance = bridge.Link(kKnownFx, owner);
    ASSERT_NE(instance, 0u);
    ASSERT_NE(carrier.attachedFx.head, nullptr) << "the entity carries it";
    EXPECT_TRUE(bridge.IsRunning(instance));
    EXPECT_TRUE(Logged("Contents of Bottle: effect"));
    // Link is given no matrix, so this position comes from the owner's own world matrix.
    EXPECT_TRUE(Logged("linked at (3.00, 4.00, 5.00)"));
    bridge.Stop(instance);
    EXPECT_EQ(carrier.attachedFx.head, nullptr) << "the link released";
    EXPECT_FALSE(bridge.IsRunning(instance));
    EXPECT_EQ(bridge.RecordCount(), 0u);
}

// Nothing is played for an effect the bank lacks (a logged error), an owner without an entity, or
// without an effect manager; none of them leaves a record.
TEST_F(ContentsEffectsBridgeTest, WhatCannotBePlayedGivesNoInstance) {
    EXPECT_EQ(bridge.Start(kUnknownFx, owner.matrix, owner), 0u);
    EXPECT_TRUE(Logged("Contents of Bottle: break effect 0000000000000008 is not in its bank"));
    EXPECT_EQ(bridge.Link(kUnknownFx, owner), 0u);
    EXPECT_TRUE(Logged("Contents of Bottle: flow effect 0000000000000008 is not in its bank"));
    EntityOwner bodiless{nullptr};
    // Start needs the entity too, even though it is handed a matrix of its own.
    EXPECT_EQ(bridge.Start(kKnownFx, owner.matrix, bodiless), 0u);
    EXPECT_EQ(bridge.Link(kKnownFx, bodiless), 0u);
    EXPECT_EQ(bridge.Start(0, owner.matrix, owner), 0u);
    // From here the id and the owner are both good, and the manager's refusal is the only reason
    // left for a 0.
    effects.refuse = true;
    EXPECT_EQ(bridge.Start(kKnownFx, owner.matrix, owner), 0u);
    EXPECT_EQ(bridge.Link(kKnownFx, owner), 0u);
    EXPECT_EQ(bridge.RecordCount(), 0u);
    // Also shows that the earlier failures stopped before any effect was created.
    EXPECT_TRUE(effects.effects.empty());
    EXPECT_FALSE(bridge.IsRunning(0));
    // A number the bridge did not hand out in this test is answered like the failure value 0: not
    // running.
    EXPECT_FALSE(bridge.IsRunning(12345));
}

}  // namespace
