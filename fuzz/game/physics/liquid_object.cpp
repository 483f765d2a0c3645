// Fuzzes the banks' liquid surface objects: any bytes bound as a "LIQS" object (elements and their
// "LIQC" grids checked), the clusters' kit objects made, a liquid surface controller run over them in a
// world for a few steps with a body falling in, and everything released again.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/physics/liquid/liquid_surface.h"
#include "engine/platform/memory/memlib.h"
#include "engine/platform/oxsys.h"
#include "game/physics/data/bank_physics.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool started = [] {
        TimerInit();
        return g_MemoryLib.Init();
    }();
    if (!started || size > (1u << 20)) return 0;
    SetBankPhysics(&g_BankPhysics);
    std::vector<uint8_t> block(data, data + size);
    CPhysicsObjectRecord record;
    LoadPhysicsObject(record, block.data(), static_cast<uint32_t>(block.size()));
    PostLoadPhysicsObject(record);
    auto* set = static_cast<LiquidSurfaceData*>(record.liquid);
    if (set && set->entryCount > 0) {
        kit::World* world = kit::World::Create({});
        {
            oxPhysControllerLiquidSurface liquid;
            LiquidSurfaceParams params;
            params.data = set;
            params.bodyPoolSize = 4;
            params.pointPoolSize = 8;
            liquid.Init(params);
            liquid.BindControllerProperty();
            liquid.AddToWorld(world);
            kit::Shape* box = kit::CreateBox({0.25f, 0.25f, 0.25f, 0}, 0);
            kit::BodyInfo info;
            info.shape = box;
            const LiquidClusterGrid& g = *set->entries[0].grid;
            info.transform =
                kit::Transform::Translation(g.origin.x + g.spacing, g.origin.y, g.origin.z + g.spacing);
            // A grid placed where no body can be (not finite) gets the steps without one.
            kit::Body* body = kit::Body::Create(info);
            if (body) world->AddBody(body);
            oxPhysStepInfo step;
            step.stepTime = 1.0f / 60.0f;
            for (int i = 0; i < 4; ++i) {
                world->Step(step.stepTime);
                liquid.Update(2, step, 0);
                liquid.DisturbSurface({g.origin.x + g.spacing, g.origin.y - 0.1f, g.origin.z + g.spacing, 1},
                                      0.5f, 3 * g.spacing, 2);
            }
            if (body) {
                world->RemoveBody(body);
                body->RemoveReference();
            }
            box->RemoveReference();
            liquid.RemoveFromWorld(world);
            liquid.Deactivate();
        }
        world->RemoveReference();
    }
    ReleasePhysicsObject(record);
    SetBankPhysics(nullptr);
    return 0;
}
