// Where a constraint break reaches its controller within a world step: with additional threads it waits
// in the break queue and is handed over after the step, before phase 1; without them it arrives inside the
// step from the kit's own callback, at the step's end (after the phases its hooks ran).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/physics/oxphys.h"
#include "engine/physics/phys_events.h"
#include "engine/platform/memory/memlib.h"
#include "engine/platform/oxsys.h"
#include "game/core/config/game_config.h"
#include "game/objects/hashes.h"
#include "game/physics/bank_physics.h"
#include "game/physics/physics_manager.h"
#include "game/resources/banks/resource_bank.h"
#include "tools/content/json.h"
#include "tools/content/physics_tool.h"

namespace {

// A box hanging from a fixed one on a stiff spring that its weight breaks at once.
const char kHangingBox[] = R"({
  "shapes": [{"name": "Cube", "type": "box", "halfExtents": [0.5, 0.5, 0.5], "radius": 0}],
  "bodies": [{"name": "Hook", "shape": "Cube", "position": [0, 10, 0], "motion": 7},
             {"name": "Weight", "shape": "Cube", "position": [0, 7, 0], "mass": 10}],
  "constraints": [{"name": "Rope", "bodyA": "Hook", "bodyB": "Weight", "kind": 6,
                   "params": [0, 9.5, 0, 1, 0, 7.5, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0],
                   "threshold": 0.001, "breakable": true}],
  "systems": [{"name": "Hanging", "bodies": ["Hook", "Weight"], "constraints": ["Rope"]}]
})";

// Null except between the listener's registration and its removal, so a break during loading,
// attaching or teardown adds nothing to the list.
std::vector<std::string>* s_orderCalls = nullptr;
float s_orderFrameTime = 1.0f / 60;
// Gives the manager a fixed frame of 1/60 s instead of the real clock, so the order seen does not
// depend on the machine's speed.
float OrderFrameTime() {
    return s_orderFrameTime;
}

// Notes the break at the moment it reaches the controller, then passes it to the base class and
// returns the base's answer, so the event is still handled as usual.
class OrderController : public oxPhysControllerPureDyn {
  public:
    bool DispatchBreakEvent(uint32_t kind, void* data) override {
        if (kind == kPhysEventConstraintBroken && s_orderCalls) s_orderCalls->push_back("break");
        return oxPhysControllerPureDyn::DispatchBreakEvent(kind, data);
    }
};

// The controller appends to this same vector, so its element order is the order of both kinds of
// call. Phase ends add nothing, and the expected lists therefore hold phase begins only.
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

TEST_P(PhysicsStepOrderTest, ABreakIsHandedOverAfterTheStepOrArrivesInsideIt) {
    // The parameter is the number of additional threads: 1 selects the queued path, 0 the direct
    // callback.
    const bool threads = GetParam() > 0;
    ASSERT_TRUE(TimerInit());
    ASSERT_TRUE(g_MemoryLib.Init());
    g_GameConfig.Physics = CGameConfig::SPhysics{};
    g_GameConfig.Physics.NbAdditionalThreadsPC = GetParam();
    g_GameConfig.Physics.EnableRopeMultithread = false;
    g_oxPhys.multiThreaded = threads;
    g_oxPhys.lockPool = nullptr;  // the queues run unlocked here: one thread
    // This is the value the constraint listener's capacity is compared with after the step: 4000
    // with threads, 0 without.
    g_oxPhys.queueCapacity = threads ? 4000 : 0;
    static_cast<void>(g_oxPhys.Init());  // no pool: non-zero with threads, the queues still work
    {
        // The inner scope destroys the manager and the other locals before g_oxPhys.Term() runs.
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
        // The controller is rooted at the body of mass 10, found by the hash of its name; this
        // string must match the body's name in kHangingBox.
        const uint64_t root = HashString("Weight");
        ASSERT_TRUE(controller.AttachToSystem(package->tables[0].get(), &root, oxPhysAttachParams{}));
        OrderRecorder recorder;
        // Recording starts only now, after the attachment, so the list covers the world step
        // alone.
        s_orderCalls = &recorder.calls;
        manager.AddStepListener(&recorder);
        // The sub-steps are worked out from the frame time before the world is stepped. The
        // expected lists hold one PreStep and one PostStep, so this frame must come out as a
        // single step.
        manager.ComputeSubSteps();
        manager.StepWorld();
        manager.RemoveStepListener(&recorder);
        s_orderCalls = nullptr;
        // Both lists hold the same five listener calls, and only the break moves: index 2 with
        // threads, index 4 without. Comparing whole vectors also fails on a missing break or on a
        // second one.
        const std::vector<std::string> expected =
            threads
                ? std::vector<std::string>{"PreStep", "phase 0", "break", "phase 1", "phase 2", "PostStep"}
                : std::vector<std::string>{"PreStep", "phase 0", "phase 1", "phase 2", "break", "PostStep"};
        EXPECT_EQ(recorder.calls, expected);
        EXPECT_EQ(g_oxPhys.constraintListener->capacity, threads ? 4000 : 0);
        // The controller lets go of the system before the data set that holds it is released; the
        // bank and the manager follow.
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
