// What the AI step makes of the requests in a running AI manager: posted and impact stimuli and the
// hero's presence become free-standing stimulus entities of the pool, and AI entities are made under
// names that never repeat.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/ai/class_registry.h"
#include "engine/ai/world.h"
#include "game/ai/entities/ai_entities.h"
#include "game/ai/manager/ai_manager.h"
#include "game/ai/proxies/ai_proxy.h"
#include "game/ai/registry/ai_classes.h"
#include "game/core/config/game_config.h"
#include "game/objects/entities/entity.h"

namespace {
namespace ai_realise {

// A fixed step in place of a clock, so that what an Update does in these tests does not hang on
// the machine's speed.
float FrameTime() {
    return 0.05f;
}
bool NotPaused() {
    return false;
}

// Brings a whole manager up before each test and down after it. Test bodies take the manager's
// lock in locals, which are gone before TearDown runs, so Stop is not called with the lock held by
// this thread.
struct AiRealiseTest : ::testing::Test {
    CAiManager manager;
    int32_t savedPool = 0;
    void SetUp() override {
        savedPool = g_GameConfig.System.MaxAiStimEntityNode;
        // Set before Init and Start so that the pool they bring up has four entities; the tests
        // below count on that number. The configuration is global, hence the saved value put back
        // in TearDown.
        g_GameConfig.System.MaxAiStimEntityNode = 4;
        manager.frameTime = &FrameTime;
        manager.gamePaused = &NotPaused;
        ASSERT_TRUE(Kaim::InitClassRegistries());
        ASSERT_EQ(RegisterGameAiClasses(), kGameAiClassCount);
        manager.Init();
        manager.Start();
        ASSERT_TRUE(manager.HasThread());
        ASSERT_NE(manager.StimulusPool(), nullptr);
        manager.Update();
    }
    void TearDown() override {
        manager.Stop();
        manager.Shutdown();
        manager.Term();
        g_GameConfig.System.MaxAiStimEntityNode = savedPool;
    }
    // The record is reset first, so a test that changes one field leaves the others at their
    // defaults rather than undefined.
    AiStimulusRecord Noise(float x, uint32_t hearing, float radius) {
        AiStimulusRecord r;
        ResetPositionUpRecord(r);
        r.position = {x, 0, 0, 1};
        r.hearingFlags = hearing;
        r.radius = radius;
        r.intensity = 1.0f;
        return r;
    }
};

TEST_F(AiRealiseTest, AStimulusTakesAPooledEntityWithItsPlaceSideAndSenses) {
    CEntity source;
    AiStimulusRecord r = Noise(1, 0x1, 10.0f);
    r.position = {1, 2, 3, 1};
    r.direction = {1, 0, 0, 0};
    r.speed = 0.00005f;
    r.duration = 2.0f;
    r.side = 2;
    r.source = &source;
    // The manager runs a thread of its own, so stimuli are realised and the pool's nodes read
    // under its lock, here until the end of the test.
    compat::ScopedLock hold(manager.Lock());
    ASSERT_TRUE(manager.RealiseStimulus(r));
    const CAiStimNode* node = manager.StimulusPool()->Head();
    ASSERT_NE(node, nullptr);
    const CZorvaAiStimEntity& e = *node->entity;
    EXPECT_EQ(manager.World()->FindEntity(e.Name()), &e) << "in the world";
    EXPECT_EQ(e.position.z, 3.0f);
    // The direction +x comes back as a yaw of 90: degrees, not radians.
    EXPECT_NEAR(e.Yaw(), 90.0f, 1e-4f);
    EXPECT_EQ(e.side, 2);
    EXPECT_EQ(e.Width(), 0.0f);
    const CAiGoal& heard = *e.stimuli.records[1];
    EXPECT_EQ(heard.flags, 0x1u);
    EXPECT_EQ(heard.radius, 10.0f);
    // The record's speed was 0.00005, yet exactly zero is expected: a speed this small is dropped,
    // not copied.
    EXPECT_EQ(heard.speed, 0.0f);
    EXPECT_EQ(heard.duration, 2.0f);
    EXPECT_EQ(heard.entity, &source);
    EXPECT_EQ(e.stimuli.records[0]->flags, 0u) << "no sight of it";
    // A sense without flags is given no source either; only the hearing record names it.
    EXPECT_EQ(e.stimuli.records[0]->entity, nullptr);
    // Four entities in the pool: the fifth stimulus finds none.
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(manager.RealiseStimulus(r)) << i;
    // One entity before the loop and three in it use up the pool. The same record was realised
    // each time at the same place, so for it nearness to its like is no ground for refusal.
    EXPECT_FALSE(manager.RealiseStimulus(r));
}

TEST_F(AiRealiseTest, ANoiseNearASpecialSoundRefusesAnImpactAndAPresenceNearAnotherIsRefused) {
    compat::ScopedLock hold(manager.Lock());
    ASSERT_TRUE(manager.RealiseStimulus(Noise(0, 0x201, 2.0f)));
    const struct {
        float x;
        uint8_t cancelled;
        bool realised;
    } impacts[] = {{2.5f, 0, false}, {3.5f, 1, false}, {3.5f, 0, true}};
    // The noise at 0 has radius 2 and an impact radius 1, so they touch up to 3: 2.5 is refused
    // and 3.5 is not. The middle row is refused at 3.5 for its cancelled mark alone, as the last
    // row passes at the same place.
    for (const auto& c : impacts) {
        AiStimulusRecord impact = Noise(c.x, 0x261, 1.0f);
        impact.cancelled = c.cancelled;
        EXPECT_EQ(manager.RealiseImpactStimulus(impact), c.realised) << c.x << " " << int(c.cancelled);
    }
    ASSERT_TRUE(manager.EmitPresenceStimulus({10, 0, 0, 0}));
    // The pool lists its entities in the order they were made: the noise, the one impact realised,
    // then this presence, two links from the head.
    const CZorvaAiStimEntity& seen = *manager.StimulusPool()->Head()->next->next->entity;
    EXPECT_EQ(seen.stimuli.records[0]->flags, 0x10071u);
    EXPECT_EQ(seen.stimuli.records[0]->radius, 1.0f);
    EXPECT_EQ(seen.stimuli.records[0]->intensity, 100.0f);
    EXPECT_EQ(seen.stimuli.records[0]->duration, 3.0f);
    EXPECT_EQ(seen.side, -1);
    EXPECT_FALSE(manager.EmitPresenceStimulus({11.5f, 0, 0, 0})) << "within 1 + 1 m of the first";
    // 2.5 from the first presence, beyond 1 + 1. It takes the fourth and last entity, which is
    // there only because the refused requests took none.
    EXPECT_TRUE(manager.EmitPresenceStimulus({12.5f, 0, 0, 0}));
}

TEST_F(AiRealiseTest, AThousandEntitiesOfOwnersOfOneNameAreAllMadeUnderNamesOfTheirOwn) {
    // Owners are declared before the proxies that point at them, so they are destroyed after them.
    // Both are held by pointer, which keeps their addresses fixed while the vectors grow.
    std::vector<std::unique_ptr<CEntity>> owners;
    std::vector<std::unique_ptr<CAiEntity>> proxies;
    for (int i = 0; i < 1000; ++i) {
        owners.push_back(std::make_unique<CEntity>());
        owners.back()->name = const_cast<char*>("Twin");
        proxies.push_back(std::make_unique<CAiEntity>());
        proxies.back()->typeName = "VoskarEntity";
        proxies.back()->owner = owners.back().get();
    }
    // 200 a frame: the creation table holds 256.
    for (int i = 0; i < 1000; i += 200) {
        for (int j = i; j < i + 200; ++j)
            manager.CreateAiEntity(proxies[j].get());
        manager.Update();
    }
    manager.Update();
    compat::ScopedLock hold(manager.Lock());
    std::set<std::string> names;
    for (const auto& proxy : proxies) {
        ASSERT_NE(proxy->current, nullptr);
        // A set drops duplicates, so a repeated name would show as a size below 1000.
        names.insert(proxy->current->Name());
        EXPECT_TRUE(manager.DeactivatedEntities().Holds(proxy->current)) << "made out of the world";
    }
    EXPECT_EQ(names.size(), 1000u);
    // A name is the serial, counted from 1, then the owner's name in brackets; the serial alone
    // tells the twins apart.
    EXPECT_EQ(names.count("1 (Twin)"), 1u);
    EXPECT_EQ(names.count("1000 (Twin)"), 1u);
    EXPECT_EQ(manager.EntitySerial(), 1000u);
    // Owners that go tell the manager first, as the hero does.
    for (const auto& proxy : proxies)
        manager.ForgetAiEntity(proxy.get());
}

// An owner that answers its proxy, as the hero and the NPCs do.
class ProxiedOwner : public CEntity {
  public:
    // The index is ignored: whichever proxy is asked for, the answer is the same one, or null
    // until the test sets it.
    CAiEntity* GetAiProxy(int32_t) const override { return proxy; }
    CAiEntity* proxy = nullptr;
};

// A world reset takes the AI entities but not their owners, which a restart at a checkpoint only resets:
// each proxy it leaves is made a new entity, in the world again when it was active, out of it otherwise.
TEST_F(AiRealiseTest, AWorldResetAsksAgainForTheEntitiesOfTheProxiesItTakes) {
    ProxiedOwner owners[2];
    CAiEntity proxies[2];
    for (int i = 0; i < 2; ++i) {
        owners[i].name = const_cast<char*>(i == 0 ? "Active" : "Parked");
        owners[i].proxy = &proxies[i];
        proxies[i].typeName = "VoskarEntity";
        proxies[i].owner = &owners[i];
        manager.CreateAiEntity(&proxies[i]);
    }
    // The flag stays on the proxy through the reset, and it alone decides which of the two new
    // entities goes back into the world.
    proxies[0].active = 1;
    manager.ActivateAiEntity(&proxies[0]);
    // Compares addresses only and does not look into the entity, so it can be asked about any
    // pointer.
    const auto inWorld = [&](const Kaim::CEntity* entity) {
        const auto& all = manager.World()->Entities();
        return std::find(all.begin(), all.end(), entity) != all.end();
    };
    for (int i = 0; i < 3; ++i)
        manager.Update();
    {
        // The inner scope gives the lock back before the next updates. The reset must clear both
        // pointers at once, before any update has run.
        compat::ScopedLock hold(manager.Lock());
        ASSERT_NE(proxies[0].current, nullptr);
        ASSERT_TRUE(inWorld(proxies[0].current));
        manager.Reset();
        EXPECT_EQ(proxies[0].current, nullptr) << "the old entity is named no more";
        EXPECT_EQ(proxies[1].current, nullptr);
    }
    for (int i = 0; i < 3; ++i)
        manager.Update();
    compat::ScopedLock hold(manager.Lock());
    ASSERT_NE(proxies[0].current, nullptr);
    EXPECT_TRUE(inWorld(proxies[0].current)) << "active, it is in the world again";
    ASSERT_NE(proxies[1].current, nullptr);
    EXPECT_FALSE(inWorld(proxies[1].current));
    EXPECT_TRUE(manager.DeactivatedEntities().Holds(proxies[1].current));
    // Two entities before the reset and two after it. The serial is not restarted, so a new entity
    // does not take the name of an old one.
    EXPECT_EQ(manager.EntitySerial(), 4u) << "made once more each, not more";
    for (CAiEntity& proxy : proxies)
        manager.ForgetAiEntity(&proxy);
}

}  // namespace ai_realise
}  // namespace
