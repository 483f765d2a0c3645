// Where a constraint break and a contact reach their controller within a world step: with additional
// threads they wait in their queues and are handed over after the step, the break before phase 1 and the
// contact before phase 2; without them they arrive inside the step from the kit's own callbacks.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/physics/kit/phys_events.h"
#include "engine/physics/oxphys.h"
#include "engine/platform/memory/memlib.h"
#include "engine/platform/oxsys.h"
#include "game/core/config/game_config.h"
#include "game/objects/hashes.h"
#include "game/physics/data/bank_physics.h"
#include "game/physics/manager/physics_manager.h"
#include "game/resources/banks/resource_bank.h"
#include "tools/content/json.h"
#include "tools/content/physics/physics_tool.h"

namespace {

// A box hanging from a fixed one on a stiff spring that its weight breaks at once, sunk a centimetre into
// a floor it touches from the first step.
const char kHangingBox[] = R"({
  "shapes": [{"name": "Cube", "type": "box", "halfExtents": [0.5, 0.5, 0.5], "radius": 0},
             {"name": "Slab", "type": "box", "halfExtents": [5, 0.5, 5], "radius": 0}],
  "bodies": [{"name": "Hook", "shape": "Cube", "position": [0, 3.49, 0], "motion": 7},
             {"name": "Weight", "shape": "Cube", "position": [0, 0.49, 0], "mass": 10},
             {"name": "Floor", "shape": "Slab", "position": [0, -0.5, 0], "motion": 7}],
  "constraints": [{"name": "Rope", "bodyA": "Hook", "bodyB": "Weight", "kind": 6,
                   "params": [0, 2.99, 0, 1, 0, 0.99, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0],
                   "threshold": 0.001, "breakable": true}],
  "systems": [{"name": "Hanging", "bodies": ["Hook", "Weight", "Floor"], "constraints": ["Rope"]}]
})";

std::vector<std::string>* s_orderCalls = nullptr;
float s_orderFrameTime = 1.0f / 60;
float OrderFrameTime() {
    return s_orderFrameTime;
}

class OrderController : public oxPhysControllerPureDyn {
  public:
    bool DispatchBreakEvent(uint32_t kind, void* data) override {
        if (kind == kPhysEventConstraintBroken && s_orderCalls) s_orderCalls->push_back("break");
        return oxPhysControllerPureDyn::DispatchBreakEvent(kind, data);
    }
    bool DispatchEvent(uint32_t kind, void* data) override {
        // Every contact point of the step, once in the list.
        if (kind == kPhysEventContactAccepted && s_orderCalls &&
            (s_orderCalls->empty() || s_orderCalls->back() != "contact"))
            s_orderCalls->push_back("contact");
        return oxPhysControllerPureDyn::DispatchEvent(kind, data);
    }
};

class OrderRecorder : public CPhysicsStepListener {
  public:
    void PreStep(float, float, int32_t) override { calls.push_back("PreStep"); }
    void PostStep() override { calls.push_back("PostStep"); }
    void PhaseBegin(int32_t phase, const oxPhysStepInfo&, int32_t) override {
        calls.push_back("phase " + std::to_string(phase));
    }
    void PhaseEnd(int32_t, const oxPhysStepInfo&, int32_t) override {}
    std::vector<std::string> calls;
};

class PhysicsStepOrderTest : public ::testing::TestWithParam<int> {};

TEST_P(PhysicsStepOrderTest, BreaksAndContactsAreHandedOverAfterTheStepOrArriveInsideIt) {
    const bool threads = GetParam() > 0;
    ASSERT_TRUE(TimerInit());
    ASSERT_TRUE(g_MemoryLib.Init());
    g_GameConfig.Physics = CGameConfig::SPhysics{};
    g_GameConfig.Physics.NbAdditionalThreadsPC = GetParam();
    g_GameConfig.Physics.EnableRopeMultithread = false;
    g_oxPhys.multiThreaded = threads;
    g_oxPhys.lockPool = nullptr;  // the queues run unlocked here: one thread
    g_oxPhys.queueCapacity = threads ? 4000 : 0;
    static_cast<void>(g_oxPhys.Init());  // no pool: non-zero with threads, the queues still work
    {
        CPhysicsManager manager;
        ASSERT_TRUE(manager.Init());
        manager.SetFrameTimeSource(&OrderFrameTime);
        auto bank = std::make_unique<CResourceBank>();
        bank->Begin("order.bnk", 1, nullptr, false);
        bank->Step(false, 0);
        SetBankPhysics(&g_BankPhysics);
        JsonValue description;
        std::string error;
        std::vector<uint8_t> block;
        ASSERT_TRUE(ParseJson(kHangingBox, &description, &error) &&
                    BuildPhysicsBlock(description, &block, &error));
        CPhysicsDataSet set;
        LoadPhysicsDataSet(set, bank.get(), block.data(), static_cast<uint32_t>(block.size()));
        CPhysicsPackage* package = g_BankPhysics.FindPackage(set);
        ASSERT_NE(package, nullptr);
        OrderController controller;
        const uint64_t root = HashString("Weight");
        ASSERT_TRUE(controller.AttachToSystem(package->tables[0].get(), &root, oxPhysAttachParams{}));
        OrderRecorder recorder;
        s_orderCalls = &recorder.calls;
        manager.AddStepListener(&recorder);
        manager.ComputeSubSteps();
        manager.StepWorld();
        manager.RemoveStepListener(&recorder);
        s_orderCalls = nullptr;
        // With threads: the break queue's hand-over, phase 1, the contact queue's, phase 2. Without: the
        // contact arrives inside the step's detection (between its hooks' phases 1 and 2), the break at the
        // step's end.
        const std::vector<std::string> expected =
            threads ? std::vector<std::string>{"PreStep", "phase 0", "break",   "phase 1",
                                               "contact", "phase 2", "PostStep"}
                    : std::vector<std::string>{"PreStep", "phase 0", "phase 1", "contact",
                                               "phase 2", "break",   "PostStep"};
        EXPECT_EQ(recorder.calls, expected);
        EXPECT_EQ(g_oxPhys.constraintListener->capacity, threads ? 4000 : 0);
        controller.Detach();
        ReleasePhysicsDataSet(set);
        SetBankPhysics(nullptr);
        bank.reset();
        manager.Term();
    }
    g_oxPhys.Term();
    EXPECT_TRUE(g_MemoryLib.Term());
}

INSTANTIATE_TEST_SUITE_P(AdditionalThreads, PhysicsStepOrderTest, ::testing::Values(1, 0));

}  // namespace
