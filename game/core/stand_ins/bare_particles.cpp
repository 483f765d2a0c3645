#include "game/core/stand_ins/bare_particles.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/fx/particles/prt_effect.h"
#include "engine/fx/particles/prt_images.h"
#include "engine/fx/particles/prt_manager.h"
#include "engine/render/scene/scene.h"
#include "game/core/bridges/scene_frame_bridge.h"
#include "game/core/config/game_config.h"
#include "game/core/render/render_scenes.h"
#include "game/core/startup/log_channels.h"

namespace {

// The most frames caught up at once (a first bind long after the start).
constexpr uint32_t kMostCatchUp = 600;

struct BareInstance {
    const void* image = nullptr;
    const void* bank = nullptr;
    std::vector<uint64_t> copy;       // the instance's image, 8-byte aligned
    std::vector<uint64_t> particles;  // 2 x capacity records
    oxPrtEffect effect;
    uint32_t framesRun = 0;
    uint32_t playBase = 0;  // the first frame of play when bound in play, else 0
};

std::unique_ptr<BareInstance> s_Bare;
const void* s_Refused = nullptr;  // an image the checks refused
bool s_Reported = false;          // the sprites drawn are told once, however often the instance starts

}  // namespace

void RunBareParticles() {
    oxParticlesManager::useFramework.store(g_GameConfig.Fx.UseoxFramework ? 1 : 0, std::memory_order_relaxed);
    // In play the sparks count the play's frames, as the play's animations do: a frame of play shows the
    // same sparks however many frames the loading before it took. Sparks begun before play start again.
    const uint32_t firstPlay = FirstPlayFrame();
    if (s_Bare && s_Bare->playBase != firstPlay) s_Bare.reset();
    if (!s_Bare) {
        oxPrtImageEntry entry;
        if (!oxPrtFirstImage(&entry) || entry.image == s_Refused) return;
        if (!ValidatePrtImage(entry.image, entry.size)) {
            // Binding says why, once; the image is not tried again.
            std::vector<uint64_t> copy(entry.size / 8 + 2);
            std::memcpy(copy.data(), entry.image, entry.size);
            oxPrtEffect refused;
            static_cast<void>(refused.Bind(reinterpret_cast<uint8_t*>(copy.data()), entry.size, entry.image));
            s_Refused = entry.image;
            return;
        }
        // Bound only once its renderer has a material: bound before, it would never draw.
        if (!oxPrtEffect::BoundMaterial(entry.image, 0)) return;
        auto bare = std::make_unique<BareInstance>();
        bare->playBase = firstPlay;
        bare->image = entry.image;
        bare->bank = entry.owner;
        bare->copy.resize(entry.size / 8 + 2);
        std::memcpy(bare->copy.data(), entry.image, entry.size);
        if (!bare->effect.Bind(reinterpret_cast<uint8_t*>(bare->copy.data()), entry.size, entry.image))
            return;
        const int32_t capacity = std::max(1, bare->effect.Root()->storedCapacity);
        bare->particles.resize(size_t(capacity) * 2 * sizeof(oxPrtParticle) / 8);
        bare->effect.SetParticleBuffer(bare->particles.data(), capacity);
        s_Bare = std::move(bare);
    }
    BareInstance& bare = *s_Bare;
    oxGfxSceneManager* scenes = g_GfxSceneManager;
    uint32_t target = scenes ? scenes->GameCounter() : bare.framesRun + 1;
    if (scenes && bare.playBase && target >= bare.playBase) target = target - bare.playBase + 1;
    if (target > bare.framesRun + kMostCatchUp) bare.framesRun = target - kMostCatchUp;
    oxPrtEffect::SetCurrent(&bare.effect);
    while (bare.framesRun < target) {
        bare.effect.Update(kBareParticleStep);
        ++bare.framesRun;
    }
    const oxPrtView view;
    bare.effect.DrawImmediate(view);
    bare.effect.Submit(Game3DScene());
    oxPrtEffect::SetCurrent(nullptr);
    if (!s_Reported && bare.effect.DrawRecord(0).count > 0) {
        s_Reported = true;
        g_GameLogChannel.Message("Particles: the demo image runs bare, %d sprites drawn\n",
                                 bare.effect.DrawRecord(0).count);
    }
}

void StopBareParticles(const void* bank) {
    if (s_Bare && (!bank || s_Bare->bank == bank)) s_Bare.reset();
    s_Refused = nullptr;
    oxPrtForgetImages(bank);
}

void StopAllBareParticles() {
    s_Bare.reset();
    s_Refused = nullptr;
}
