// Fuzzes the banks' physics data blocks: any bytes bound as a block (entries, areas A, B and C, the
// element arrays), the kit objects of area C built and put into a world, the tables made from the
// elements looked up, the world stepped, and everything released again.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/platform/memory/memlib.h"
#include "engine/platform/oxsys.h"
#include "game/physics/data/bank_physics.h"
#include "game/resources/banks/resource_bank.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool started = [] {
        TimerInit();
        return g_MemoryLib.Init();
    }();
    if (!started || size > (1u << 20)) return 0;
    static CResourceBank* bank = [] {
        auto* b = new CResourceBank;
        b->Begin("fuzz.bnk", 1, nullptr, false);
        b->Step(false, 0);
        return b;
    }();
    kit::WorldInfo info;
    kit::World* world = kit::World::Create(info);
    g_BankPhysics.SetWorld(world);
    SetBankPhysics(&g_BankPhysics);
    // The block is bound in place: a copy the binder may write into.
    std::vector<uint8_t> block(data, data + size);
    CPhysicsDataSet set;
    LoadPhysicsDataSet(set, bank, block.data(), static_cast<uint32_t>(block.size()));
    if (CPhysicsPackage* package = g_BankPhysics.FindPackage(set)) {
        for (auto& table : package->tables) {
            for (const oxPhysDataIndexEntry& entry : table->bodies.index) {
                table->GetObjectByHash(entry.name);
                table->GetTypedObjectByHash(entry.name);
            }
            // Climb each body's parent records as a ragdoll's bone look-up does (bounded by the count).
            for (int32_t body = 0; body < table->GetBodyCount(); ++body)
                for (int32_t r = body, guard = 0; r >= 0 && guard <= table->GetBodyCount(); ++guard)
                    r = table->GetBodyParent(r);
            table->AreAllBreakablesBroken();
            table->RestoreInitialState(false);
        }
    }
    for (int i = 0; i < 2; ++i)
        world->Step(1.0f / 60);
    ReleasePhysicsDataSet(set);
    SetBankPhysics(nullptr);
    g_BankPhysics.SetWorld(nullptr);
    world->RemoveReference();
    return 0;
}
