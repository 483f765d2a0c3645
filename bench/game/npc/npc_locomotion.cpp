// The locomotion module's frame cost, quiet and oversubscribed: 50 NPCs' 'NPSD' frames (the move request
// handed over, the direction classified, the stand or move step with its speed integration and turn, the walk
// blend weighed) on plain objects without bodies, against the same speeds integrated by a plain Euler step
// towards the requested velocity.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "bench/settings.h"
#include "engine/platform/memory/memlib.h"
#include "game/npc/base/npc.h"
#include "game/npc/behaviors/npc_standard_behavior.h"
#include "game/objects/pooled_list.h"
#include "game/objects/registry/object_host.h"

namespace {

constexpr int kNpcs = 50;
constexpr float kFrame = 0.05f;

struct Host {
    float frameTime = kFrame;
    bool paused = false;
    oxLogChannel log{"bench", 1, 0, 0};
    Host() {
        g_MemoryLib.Init();
        PointerNodePool().Create(256, sizeof(PooledListNode));
        BindObjectHost(&frameTime, &paused, &log);
    }
};

// Points into itself once set up: the config set at row, row at steps, and locomotion at npc. It
// must therefore stay at one address, which is why the walkers are held by unique_ptr.
struct Walker {
    CNpc npc;
    CNpcStandardBehavior locomotion;
    CNpcLocomotionConfig row;
    CNpcStep steps[2] = {{1.4f, 0.0f, 0.0f}, {3.5f, 0.0f, 0.5f}};
};

std::vector<std::unique_ptr<Walker>> MakeWalkers() {
    // Constructed on the first call, ahead of any Walker, and kept for the rest of the program.
    static Host host;
    std::vector<std::unique_ptr<Walker>> walkers;
    for (int i = 0; i < kNpcs; ++i) {
        auto w = std::make_unique<Walker>();
        w->npc.classDesc = &CNpc::s_ClassDesc;
        w->npc.worldMatrix = kMat44Identity;
        w->npc.worldMatrix.r[3] = {float(i % 10), 0.0f, float(i / 10), 1.0f};
        w->row.m_Directions[kDirFront].m_Steps = w->steps;
        // Must match the length of steps, which is passed as a bare pointer.
        w->row.m_Directions[kDirFront].count = 2;
        w->locomotion.classDesc = &CNpcStandardBehavior::s_ClassDesc;
        w->locomotion.owner = &w->npc;
        w->locomotion.m_ConfigSet.m_Configs = &w->row;
        w->locomotion.m_ConfigSet.count = 1;
        // Begin is handed start as a variable and SetState then takes whatever it holds, so the
        // two calls must keep this order. Both start and the arguments begin at -1.
        int32_t start = -1, arguments[2] = {-1, -1};
        w->locomotion.Begin(nullptr, start, arguments);
        w->locomotion.SetState(start);
        // Moves only the pointer; the Walker itself stays put, so the addresses stored in it
        // remain good.
        walkers.push_back(std::move(w));
    }
    return walkers;
}

void BM_LocomotionFrames(benchmark::State& state) {
    auto walkers = MakeWalkers();
    int frame = 0;
    for (auto _ : state) {
        // Half of them asked to walk at 2 m/s, half to stand, turning over every 40 frames.
        const bool walk = (frame++ / 40) % 2 == 0;
        for (int i = 0; i < kNpcs; ++i) {
            CNpcStandardBehavior& l = walkers[size_t(i)]->locomotion;
            // Each NPC has its own fixed heading: NPC 0 looks along +z, NPC 10 along about (0.84,
            // 0, 0.54).
            const float a = 0.1f * float(i);
            const Vec4 dir = {std::sin(a), 0.0f, std::cos(a), 0.0f};
            // Even NPCs walk while walk is true and odd ones while it is false. In frames 0 to 39
            // the even 25 are asked for 2 m/s, in frames 40 to 79 the odd 25.
            l.FollowMoveRequest(dir, dir, (i % 2 == 0) == walk ? 2.0f : 0.0f);
            // Follows the request, so the frame being timed runs with the speed and direction just
            // asked for.
            l.Manage();
        }
        benchmark::DoNotOptimize(walkers.front()->locomotion.m_Move.m_Speed);
    }
    state.SetItemsProcessed(state.iterations() * kNpcs);
}

void BM_EulerSpeeds(benchmark::State& state) {
    struct Plain {
        Vec4 velocity = {0, 0, 0, 0};
    };
    std::vector<Plain> plain(kNpcs);
    int frame = 0;
    for (auto _ : state) {
        const bool walk = (frame++ / 40) % 2 == 0;
        for (int i = 0; i < kNpcs; ++i) {
            const float a = 0.1f * float(i);
            // The same headings, speeds and 40-frame turnover as in the locomotion benchmark, so
            // both sides chase the same targets.
            const float speed = (i % 2 == 0) == walk ? 2.0f : 0.0f;
            const Vec4 target = {std::sin(a) * speed, 0.0f, std::cos(a) * speed, 0.0f};
            Vec4& v = plain[size_t(i)].velocity;
            const Vec4 d = Vec4Sub(target, v);
            const float length = std::sqrt(Vec4Dot(d, d));
            // The velocity may change by 8 * 0.05 = 0.4 a frame, so going from rest to 2 m/s takes
            // about five frames and the rest of the 40 hold the target.
            const float step = 8.0f * kFrame;
            // Within one step of the target the velocity snaps to it, which prevents overshoot. It
            // also covers a length of 0, where the division is never reached.
            v = step < length ? Vec4Add(v, Vec4Scale(d, step / length)) : target;
        }
        benchmark::DoNotOptimize(plain.front().velocity);
    }
    state.SetItemsProcessed(state.iterations() * kNpcs);
}

BENCHMARK(BM_LocomotionFrames);
BENCHMARK(BM_EulerSpeeds);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    bench::RunBothSettings({{"BM_LocomotionFrames", "BM_EulerSpeeds"}}, {"npcs/frame"});
    benchmark::Shutdown();
    return 0;
}
