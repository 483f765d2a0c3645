#include "engine/render/core/library/shadow.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "engine/render/core/resources/resourcemanager.h"
#include "engine/render/core/resources/resourcetypes.h"
#include "tests/engine/render/core/device/device_fixture.h"

namespace {

using compat::gfx::Call;
using compat::gfx::CallId;

// "Full" 4, "Half" 1 and one additional slot, divisor 1, on a recording device.
class ShadowTest : public WrappedDeviceTest {
  protected:
    ShadowTest() {
        settings.hardShadows[0] = 4;
        settings.hardShadows[1] = 1;
        settings.additionalSlots = 1;
        manager.Init(settings, raw);
        for (oxGfxShadowLight& light : lights)
            EXPECT_EQ(manager.AddLight(&light), 0u);
    }

    void RequestAll() {
        for (uint32_t i = 0; i < 6; ++i) {
            oxGfxShadowUpdate update;
            update.slot = i;
            EXPECT_EQ(manager.UpdateLight(&lights[i], update), 0u);
        }
    }

    oxGfxShadowSettings settings;
    oxGfxShadowManager manager;
    oxGfxShadowLight lights[6];
};

TEST_F(ShadowTest, AcceptedLightsTakeTheLargestFreeRenderTargets) {
    EXPECT_EQ(manager.SlotCapacity(), 6u);
    EXPECT_NE(manager.DepthTarget(), nullptr);
    EXPECT_EQ(manager.MapFormat(), oxGfxShadowManager::kFloatFormat);
    Log().Clear();
    RequestAll();
    EXPECT_EQ(manager.PrepareFrame(), 0u);
    const uint32_t sizes[] = {1024, 1024, 1024, 1024, 512};
    for (uint32_t i = 0; i < 5; ++i) {
        const oxGfxShadow* record = manager.FindShadow(&lights[i]);
        ASSERT_NE(record->map, nullptr) << i;
        EXPECT_NE(record->map->texture, nullptr) << i;
        EXPECT_EQ(record->mapSize, sizes[i]) << i;
        EXPECT_EQ(record->viewport.width, sizes[i]) << i;
        EXPECT_NE(lights[i].frameFlags.load() & oxGfxShadowLight::kReadyBit, 0u) << i;
    }
    EXPECT_EQ(lights[5].frameFlags.load() & oxGfxShadowLight::kSlotBit, 0u);
    EXPECT_EQ(manager.FindShadow(&lights[5])->map, nullptr);
    std::vector<Call> targets = Calls({CallId::CreateTexture});
    ASSERT_EQ(targets.size(), 5u);
    EXPECT_EQ(targets[0].U32At(0), 1024u);
    EXPECT_EQ(targets[0].U32At(3), compat::gfx::kUsageRenderTarget);
    EXPECT_EQ(targets[4].U32At(0), 512u);

    // The next frame finds the maps again without making any.
    manager.ResetFrame();
    for (const oxGfxShadowLight& light : lights)
        EXPECT_EQ(light.frameFlags.load() & oxGfxShadowLight::kSlotBit, 0u);
    EXPECT_EQ(manager.FindShadow(&lights[0])->map, nullptr);
    Log().Clear();
    RequestAll();
    manager.PrepareFrame();
    EXPECT_EQ(manager.FindShadow(&lights[4])->mapSize, 512u);
    EXPECT_TRUE(Calls({CallId::CreateTexture}).empty());
}

// The frame's slot and ready bits live in the render thread's own word: the game side's word of a light,
// shadow-only ones included, is never written by the manager, so a game-thread change to it between two
// frames is kept whole.
TEST_F(ShadowTest, TheFrameBitsLeaveTheGameSidesWordAlone) {
    const uint32_t game[] = {oxGfxShadowLight::kTakesMap | 2u | 1u << 13,
                             oxGfxShadowLight::kTakesMap | 1u << 14, oxGfxShadowLight::kTakesMap};
    for (uint32_t i = 0; i < 3; ++i)
        lights[i].flags = game[i];
    RequestAll();
    ASSERT_EQ(manager.PrepareFrame(), 0u);
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(lights[i].flags, game[i]) << i;
        EXPECT_EQ(lights[i].frameFlags.load(), oxGfxShadowLight::kSlotBit | oxGfxShadowLight::kReadyBit) << i;
        EXPECT_EQ(lights[i].CurrentFlags(),
                  game[i] | oxGfxShadowLight::kSlotBit | oxGfxShadowLight::kReadyBit);
    }
    // The game side hides a light's ambient term meanwhile: the frame's end keeps it.
    lights[1].flags &= ~(1u << 14);
    manager.ResetFrame();
    EXPECT_EQ(lights[0].flags, game[0]);
    EXPECT_EQ(lights[1].flags, oxGfxShadowLight::kTakesMap);
    // A shadow-only light loses its ready bit with its slot; the others keep theirs.
    EXPECT_EQ(lights[0].frameFlags.load(), 0u);
    EXPECT_EQ(lights[1].frameFlags.load(), oxGfxShadowLight::kReadyBit);
}

TEST_F(ShadowTest, MoreUpdatesThanSlotsStayInsideTheSlotArray) {
    RequestAll();
    RequestAll();  // twelve updates for six slots
    oxGfxShadowUpdate outside;
    outside.slot = 6;
    EXPECT_EQ(manager.UpdateLight(&lights[0], outside), 0u);  // out of range: parameters only
    EXPECT_EQ(manager.PrepareFrame(), 0u);
    EXPECT_EQ(lights[5].frameFlags.load() & oxGfxShadowLight::kSlotBit, 0u);
    EXPECT_EQ(manager.FindShadow(&lights[4])->mapSize, 512u);
}

TEST_F(ShadowTest, LightRegistrationResultsAndReferences) {
    EXPECT_EQ(lights[0].refCount.load(), 1);
    EXPECT_EQ(manager.AddLight(&lights[0]), 4u);
    oxGfxShadowLight point, unknown;
    point.type = oxGfxShadowLight::kPointType;
    EXPECT_EQ(manager.AddLight(&point), 1u);
    EXPECT_EQ(manager.RemoveLight(&unknown), 1u);
    EXPECT_EQ(manager.AddLight(nullptr), 6u);
    EXPECT_EQ(manager.UpdateLight(&unknown, {}), 4u);
    EXPECT_EQ(manager.SetLightMatrices(&unknown, &kMat44Identity.r[0].x, &kMat44Identity.r[0].x), 1u);
    EXPECT_EQ(manager.RemoveLight(&lights[0]), 0u);
    EXPECT_EQ(manager.FindShadow(&lights[0]), nullptr);
    EXPECT_EQ(lights[0].refCount.load(), 0);
    manager.Term();
    EXPECT_EQ(lights[1].refCount.load(), 0);
}

TEST_F(ShadowTest, QualityLevelsRebuildThePages) {
    manager.SetSizeDivisor(4);
    oxGfxShadowMessage message;
    message.command = kShadowSetQuality;
    message.level = 1;
    EXPECT_EQ(manager.HandleMessage(&message), 0u);
    EXPECT_EQ(manager.LargestMapSize(), 64u);
    for (int i = 0; i < 5; ++i) {
        oxGfxShadowMap* map = manager.AcquireShadowMap(256);
        ASSERT_NE(map, nullptr);
        EXPECT_EQ(map->size, 256u);
    }
    EXPECT_EQ(manager.AcquireShadowMap(256), nullptr);
    EXPECT_EQ(manager.Page(0)->Count(), 0u);

    message.level = 3;
    manager.SetSizeDivisor(2);
    EXPECT_EQ(manager.HandleMessage(&message), 0u);
    oxGfxShadowMap* map = manager.AcquireShadowMap(512);  // skips the 1024 page
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->size, 512u);
}

TEST_F(ShadowTest, LightMatricesGiveTheFrustumDepth) {
    Mat44 projection = kMat44Identity;
    projection.r[2].z = 0.1f;  // clip depth 1 is ten units away
    ASSERT_EQ(manager.SetLightMatrices(&lights[0], &kMat44Identity.r[0].x, &projection.r[0].x), 0u);
    RequestAll();
    manager.PrepareFrame();
    const oxGfxShadow* record = manager.FindShadow(&lights[0]);
    EXPECT_TRUE(record->matricesSet);
    EXPECT_FLOAT_EQ(record->frustumDepth, 10.0f);
}

struct CasterResource : oxGfxCoreResource {
    explicit CasterResource(uint32_t type) : oxGfxCoreResource(type) { AddRef(); }
};

struct TestCollection : CasterResource, oxGfxShadowCasterCollection {
    TestCollection() : CasterResource(MemoryOrderFourCC("COLL")) {}
    uint32_t ChildCount() const override { return 3; }
    oxGfxResource* Child(uint32_t i) const override { return children[i]; }
    oxGfxResource* children[3] = {};
};

TEST_F(ShadowTest, MessagesDispatchTheirCommandsAndDropTheirResourceReference) {
    CasterResource instance(MemoryOrderFourCC("INST")), rope(MemoryOrderFourCC("ROPI")),
        texture(MemoryOrderFourCC("TEXT"));
    TestCollection collection;
    collection.children[0] = &instance;
    collection.children[1] = &texture;
    collection.children[2] = &rope;

    oxGfxShadowMessage message;
    message.command = kShadowAddCasters;
    EXPECT_EQ(manager.HandleMessage(&message), 0u);  // no resource: nothing done
    collection.AddRef();                             // the poster's reference
    message.object = static_cast<oxGfxResource*>(&collection);
    EXPECT_EQ(manager.HandleMessage(&message), 0u);
    EXPECT_EQ(collection.RefCount(), 1);
    EXPECT_TRUE(manager.IsCaster(&instance));
    EXPECT_TRUE(manager.IsCaster(&rope));
    EXPECT_FALSE(manager.IsCaster(&texture));

    message.command = kShadowRemoveCaster;
    instance.AddRef();
    message.object = static_cast<oxGfxResource*>(&instance);
    EXPECT_EQ(manager.HandleMessage(&message), 0u);
    EXPECT_FALSE(manager.IsCaster(&instance));
    EXPECT_EQ(instance.RefCount(), 1);

    // A light's flag bits under the mask change on the thread that handles the message, and the light
    // held for it is given back.
    oxGfxShadowLight flagged;
    flagged.flags = 0x0F;
    message.command = kShadowSetLightFlags;
    message.object = &flagged;
    message.flagMask = 0x0C;
    message.flagBits = 0x34;
    instance.AddRef();
    message.holder = &instance;
    EXPECT_EQ(manager.HandleMessage(&message), 0u);
    EXPECT_EQ(flagged.flags, 0x07u);
    EXPECT_EQ(instance.RefCount(), 1);
    message.holder = nullptr;

    message.command = 10;
    EXPECT_EQ(manager.HandleMessage(&message), 6u);
    oxGfxCreationFailedMessage other;
    EXPECT_EQ(manager.HandleMessage(&other), 0u);
    EXPECT_EQ(manager.HandleMessage(nullptr), 1u);

    // Posting needs the library's message queue.
    EXPECT_EQ(manager.PostAddLight(nullptr), 6u);
    EXPECT_EQ(manager.PostAddLight(&lights[0]), 2u);

    // The rope lives on this test's stack: it leaves the casters before the manager ends.
    message.command = kShadowRemoveCaster;
    rope.AddRef();
    message.object = static_cast<oxGfxResource*>(&rope);
    EXPECT_EQ(manager.HandleMessage(&message), 0u);
    EXPECT_FALSE(manager.IsCaster(&rope));
}

// A load in progress holds the resource manager's lock; the handlers and the frame reset wait for it to
// end before they touch lights and resources.
TEST_F(ShadowTest, HandlersWaitForALoadInProgress) {
    oxGfxResourceManager resources;
    oxGfxResourceManager* saved = g_GfxResourceManager;
    g_GfxResourceManager = &resources;
    oxGfxShadowLight extra;
    oxGfxShadowMessage quality;
    quality.command = kShadowSetQuality;
    quality.level = 3;
    const std::pair<const char*, std::function<uint32_t()>> operations[] = {
        {"HandleMessage", [&] { return manager.HandleMessage(&quality); }},
        {"AddLight", [&] { return manager.AddLight(&extra); }},
        {"RemoveLight", [&] { return manager.RemoveLight(&extra); }},
        {"ResetFrame", [&] { return manager.ResetFrame(); }},
    };
    for (const auto& [name, operation] : operations) {
        std::atomic<bool> holding{false}, loaded{false};
        std::thread loader([&] {
            std::lock_guard<oxGfxMutex> load(resources.LoadLock());
            holding = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            loaded = true;
        });
        while (!holding)
            std::this_thread::yield();
        EXPECT_EQ(operation(), 0u) << name;
        EXPECT_TRUE(loaded) << name << " went ahead during the load";
        loader.join();
    }
    g_GfxResourceManager = saved;
}

TEST_F(WrappedDeviceTest, HardwareShadowMapsOnTheDefaultTextureType) {
    oxGfxShadowSettings settings;
    settings.hardShadows[2] = 2;
    settings.useHardware = 1;
    oxGfxShadowManager manager;
    manager.Init(settings, raw);
    EXPECT_EQ(manager.MapFormat(), oxGfxShadowManager::kHardwareFormat);
    EXPECT_EQ(manager.LargestMapSize(), 256u);
    oxGfxShadowMap* map = manager.AcquireShadowMap(1024);
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->size, 256u);
}

// The manager's mask and a light's mask, by shadow mode, slot bit, the record's filter blocks and the
// override. The three handlers' bits are 1 (plain map), 4 (GSM) and 8 (PCF).
TEST_F(ShadowTest, TechniqueMasksFollowTheHandlersAndTheRecordsBlocks) {
    EXPECT_EQ(manager.GetTechniqueMask(), 0xDu);
    struct Case {
        uint32_t mode;
        bool slot, pcf, gsm;
        uint32_t mask;
    } cases[] = {
        {1, true, false, false, 0x1},  {1, true, true, false, 0x9}, {1, true, false, true, 0x5},
        {1, true, true, true, 0xD},    {1, false, true, true, 0x0}, {3, true, true, true, 0x1},
        {3, false, false, false, 0x0}, {0, true, true, true, 0x0},  {2, true, true, false, 0x0},
    };
    for (const Case& c : cases) {
        oxGfxShadowLight& light = lights[0];
        oxGfxShadowUpdate update;
        update.slot = 0;
        update.pcfEnabled = c.pcf;
        update.gsmEnabled = c.gsm;
        ASSERT_EQ(manager.UpdateLight(&light, update), 0u);
        light.flags = (light.flags & ~oxGfxShadowLight::kShadowModeMask) | c.mode << 2;
        light.frameFlags = c.slot ? oxGfxShadowLight::kSlotBit : 0u;
        EXPECT_EQ(manager.GetLightTechniqueMask(&light), c.mask)
            << "mode " << c.mode << " slot " << c.slot << " pcf " << c.pcf << " gsm " << c.gsm;
    }
    oxGfxShadowLight unregistered;
    unregistered.frameFlags |= oxGfxShadowLight::kSlotBit;
    EXPECT_EQ(manager.GetLightTechniqueMask(&unregistered), 0u);
    EXPECT_EQ(manager.GetLightTechniqueMask(nullptr), 0u);
    // A disabled handler leaves both masks.
    manager.Technique(oxGfxShadowTechnique::kGsm)->enabled = false;
    EXPECT_EQ(manager.GetTechniqueMask(), 0x9u);
    EXPECT_EQ(manager.GetLightTechniqueMask(&lights[0]), 0u);  // the last case left it without its slot
    // The override answers both, whatever the light.
    manager.SetTechniqueMaskOverride(true, 0x40);
    EXPECT_EQ(manager.GetTechniqueMask(), 0x40u);
    EXPECT_EQ(manager.GetLightTechniqueMask(nullptr), 0x40u);
    manager.SetTechniqueMaskOverride(false);
    EXPECT_EQ(manager.GetTechniqueMask(), 0x9u);
    // Term lets every handler go.
    manager.Term();
    EXPECT_EQ(manager.Technique(0), nullptr);
    EXPECT_EQ(manager.GetTechniqueMask(), 0u);
}

// A record's depth bias is computed when its map is set up, from the bias settings of the light's kind,
// only while automatic bias is on.
TEST_F(WrappedDeviceTest, TheDepthBiasFollowsTheSettingsWhenTheMapIsSetUp) {
    struct Case {
        uint32_t autoBias;
        uint32_t type;
        float bias;
        float depthBias;
    } cases[] = {
        {1, oxGfxShadowLight::kDirectionalType, 2.0f, 0.02f},  // 2 x 0.01
        {1, oxGfxShadowLight::kDirectionalType, 9.0f, 0.04f},  // range max 4 x 0.01
        {1, oxGfxShadowLight::kSpotType, 2.0f, 0.05f},         // 2 x 0.1 above the maximum 0.05
        {0, oxGfxShadowLight::kDirectionalType, 2.0f, 0.0f},   // left as it was
    };
    for (const Case& c : cases) {
        oxGfxShadowSettings settings;
        settings.hardShadows[0] = 1;
        settings.autoBias = c.autoBias;
        const float directional[5] = {0.01f, 0.0f, 1.0f, 0.0f, 4.0f};
        const float spot[5] = {0.1f, 0.0f, 0.05f, 0.0f, 4.0f};
        std::copy(directional, directional + 5, settings.directionalBias);
        std::copy(spot, spot + 5, settings.spotBias);
        oxGfxShadowManager manager;
        manager.Init(settings, raw);
        oxGfxShadowLight light;
        light.type = c.type;
        ASSERT_EQ(manager.AddLight(&light), 0u);
        oxGfxShadowUpdate update;
        update.bias = c.bias;
        ASSERT_EQ(manager.UpdateLight(&light, update), 0u);
        ASSERT_EQ(manager.PrepareFrame(), 0u);
        const oxGfxShadow* record = manager.FindShadow(&light);
        ASSERT_NE(record->map, nullptr);
        EXPECT_FLOAT_EQ(record->depthBias, c.depthBias) << c.autoBias << " " << c.bias;
    }
}

// A light that is a render resource is held by its record as a resource too, and let go when it leaves.
TEST_F(ShadowTest, ARegisteredResourceLightIsHeldByItsRecord) {
    CasterResource owner(MemoryOrderFourCC("DLIG"));
    oxGfxShadowLight light;
    light.type = oxGfxShadowLight::kDirectionalType;
    light.resource = &owner;
    ASSERT_EQ(manager.AddLight(&light), 0u);
    EXPECT_EQ(owner.RefCount(), 2);
    ASSERT_EQ(manager.RemoveLight(&light), 0u);
    EXPECT_EQ(owner.RefCount(), 1);
    ASSERT_EQ(manager.AddLight(&light), 0u);
    manager.Term();
    EXPECT_EQ(owner.RefCount(), 1);
}

// The maps are drawn in the order the frame's requests took their slots, not in the order of the lights'
// addresses (which differ between runs): here the slots run against the addresses. A light asked for twice
// in a frame is examined, given a map and drawn at its first slot only; its second request does not count
// against the frame's maximum, so it neither takes a second map nor loses its shadow.
std::vector<const oxGfxShadowLight*>* g_drawnShadows = nullptr;

class ShadowOrderTest : public WrappedDeviceTest {
  protected:
    ShadowOrderTest() : saved_(g_GfxShadowPipelineHooks) {
        static oxGfxTaggedObject scene(MemoryOrderFourCC("META"));
        g_GfxShadowPipelineHooks = {};
        g_GfxShadowPipelineHooks.createMetaPipeline = []() { return &scene; };
        g_GfxShadowPipelineHooks.releaseMetaPipeline = [](oxGfxTaggedObject*) {};
        g_GfxShadowPipelineHooks.renderShadow = [](oxGfxTaggedObject*, oxGfxShadow& shadow) {
            g_drawnShadows->push_back(shadow.light);
            return 0u;
        };
        g_drawnShadows = &drawn;
    }
    ~ShadowOrderTest() override {
        g_drawnShadows = nullptr;
        g_GfxShadowPipelineHooks = saved_;
    }

    std::vector<const oxGfxShadowLight*> drawn;

  private:
    oxGfxShadowPipelineHooks saved_;
};

TEST_F(ShadowOrderTest, MapsAreDrawnInSlotOrderOncePerLight) {
    oxGfxShadowSettings settings;
    settings.hardShadows[0] = 4;
    settings.hardShadows[1] = 1;
    settings.additionalSlots = 1;
    oxGfxShadowManager manager;
    manager.Init(settings, raw);
    oxGfxShadowLight lights[5];
    for (oxGfxShadowLight& light : lights)
        ASSERT_EQ(manager.AddLight(&light), 0u);
    const uint32_t requested[] = {4, 3, 2, 1, 0, 2};  // slot i asks for lights[requested[i]]
    for (uint32_t slot = 0; slot < 6; ++slot) {
        oxGfxShadowUpdate update;
        update.slot = slot;
        ASSERT_EQ(manager.UpdateLight(&lights[requested[slot]], update), 0u);
    }
    ASSERT_EQ(manager.PrepareFrame(), 0u);
    ASSERT_TRUE(manager.HasShadowsToDraw());
    EXPECT_EQ(manager.RenderShadows(), 5u);
    const std::vector<const oxGfxShadowLight*> expected = {&lights[4], &lights[3], &lights[2], &lights[1],
                                                           &lights[0]};
    EXPECT_EQ(drawn, expected);
    // The maps went out in slot order too: the last slot's light has the half-size map.
    EXPECT_EQ(manager.FindShadow(&lights[0])->mapSize, 512u);
    EXPECT_EQ(manager.FindShadow(&lights[2])->mapSize, 1024u);
    manager.Term();
}

TEST(ShadowInit, NoHardShadowsMakeNoSlots) {
    oxGfxShadowManager manager;
    oxGfxShadowSettings settings;
    settings.additionalSlots = 3;
    manager.Init(settings);
    EXPECT_FALSE(manager.HasSlotArray());
    oxGfxShadowLight light;
    manager.AddLight(&light);
    oxGfxShadowUpdate update;
    update.bias = 0.5f;
    EXPECT_EQ(manager.UpdateLight(&light, update), 0u);
    EXPECT_EQ(light.frameFlags.load() & oxGfxShadowLight::kSlotBit, 0u);
    EXPECT_EQ(manager.FindShadow(&light)->bias, 0.5f);
}

}  // namespace
