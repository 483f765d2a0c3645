#include "game/effects/fx_instance_set.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <new>

#include "engine/fx/effects/fx_types.h"
#include "engine/fx/particles/prt_records.h"
#include "engine/platform/contract.h"
#include "game/objects/fx_resource.h"

namespace {

// The sources block starts with the owning set, padded to the sources' alignment.
constexpr size_t kBlockHeader = 16;
static_assert(kBlockHeader >= sizeof(void*) && kBlockHeader % alignof(oxPrtSpawnSource) == 0);

}  // namespace

void CFxInstanceSet::EmitterLifeRange(const oxPrtEmitter& e, float& low, float& high) {
    const float base = e.lifetime[0], spread = std::fabs(e.lifetime[1]);
    switch (e.lifetimeDistribution) {
        case 1:
        case 3:
            low = base - spread;
            high = base + spread;
            break;
        case 2:
            // -log(0.1 + 0.9u) runs from 0 to -log(0.1).
            low = std::min(base, base + e.lifetime[1] * 2.3025851f);
            high = std::max(base, base + e.lifetime[1] * 2.3025851f);
            break;
        default:
            low = high = 0.0f;
            break;
    }
}

namespace {

// Each particle a set's source makes: its alpha scaled by the slot's byte. The scale goes into the tint
// alpha, which the colour pass multiplies into the drawn colour: the colour's own alpha belongs to the
// effect's colour keys, which write it again at each draw.
void ScaleNewbornAlpha(oxPrtEffect& effect, oxPrtEmitter& emitter) {
    const int32_t index = effect.IndexOf(emitter);
    const oxPrtEffect::EmitterSide& side = effect.EmitterRuntime(index);
    if (!side.sources || !effect.Particles()) return;
    // The newborn particle is the last live one of the system that lists this emitter.
    for (int32_t s = 0; s < effect.SystemCount(); ++s) {
        const oxPrtSystem& system = effect.System(s);
        const uint32_t* emitters = effect.ListIndices(system.emitters);
        bool lists = false;
        for (int32_t k = 0; k < system.emitters.count && !lists; ++k)
            lists = emitters && int32_t(emitters[k]) == index;
        if (!lists || system.live <= 0) continue;
        oxPrtParticle& p = effect.Particles()[system.live - 1];
        if (p.source == 0 || int32_t(p.source) > side.sourceCount) return;
        const auto* header = reinterpret_cast<const unsigned char*>(side.sources) - kBlockHeader;
        const CFxInstanceSet* set;
        std::memcpy(&set, header, sizeof(set));
        const uint32_t alpha = set->Alpha(int32_t(p.source) - 1);
        p.tint[3] = uint8_t(uint32_t(p.tint[3]) * alpha / 255u);
        return;
    }
}

}  // namespace

void CFxInstanceSet::Init() {
    ZORVA_ASSERT_MAIN_THREAD();
    Release();
    callbacks_[0] = callbacks_[1] = SFxSetCallback{};
}

bool CFxInstanceSet::Create(int32_t count, const Aabb& bounds, int32_t kind, float scale, bool flag) {
    (void)flag;
    Release();
    if (kind != kKindInstanceCount || count < 1) return false;
    std::unique_ptr<Slot[]> slots(new (std::nothrow) Slot[size_t(count)]);
    std::unique_ptr<unsigned char[]> block(
        new (std::nothrow) unsigned char[kBlockHeader + sizeof(oxPrtSpawnSource) * size_t(count)]);
    if (!slots || !block) return false;
    slots_ = std::move(slots);
    block_ = std::move(block);
    const CFxInstanceSet* self = this;
    std::memcpy(block_.get(), &self, sizeof(self));
    sources_ = reinterpret_cast<oxPrtSpawnSource*>(block_.get() + kBlockHeader);
    capacity_ = count;
    scale_ = scale;
    bounds_ = bounds;
    ClearInstances();
    return true;
}

void CFxInstanceSet::SetCallbacks(const SFxSetCallback& first, const SFxSetCallback& second) {
    callbacks_[0] = first;
    callbacks_[1] = second;
}

const oxPrtSpawnSource* CFxInstanceSet::Sources() const {
    return sources_;
}

bool CFxInstanceSet::Start(const CFxResource* fx) {
    ZORVA_ASSERT_MAIN_THREAD();
    if (handle_.IsActive()) return true;
    // A node that ended (or was asked to end when done) makes room for the new one.
    if (handle_.instance) handle_.Release();
    oxFxManager* manager = FxManager();
    if (!fx || !manager || !manager->CreateInstance(*fx, handle_) || !handle_.IsValid()) {
        handle_ = oxFxHandle{};
        return false;
    }
    handle_.Start(0.0f);
    AttachSources();
    return handle_.IsActive();
}

bool CFxInstanceSet::Place(int32_t i, const Vec4& position, bool active, uint8_t alpha) {
    if (i < 0 || i >= capacity_) return false;
    Slot& slot = slots_[i];
    slot.position = position;
    slot.position.w = 1.0f;
    slot.active = active ? 1 : 0;
    slot.alpha = alpha;
    used_ = i + 1;
    return true;
}

void CFxInstanceSet::SetUsed(int32_t n) {
    used_ = std::clamp(n, 0, capacity_);
}

void CFxInstanceSet::AttachTo(oxPrtEffect& effect) const {
    if (!sources_) return;
    const int32_t emitters = effect.Root() ? effect.Root()->emitters.count : 0;
    for (int32_t e = 0; e < emitters; ++e) {
        effect.SetSpawnSources(e, sources_, used_);
        // With no slot in use the emitter keeps an empty list: it emits nothing rather than at its own
        // place.
        if (used_ <= 0) effect.EmitterRuntime(e).sources = sources_;
        effect.SetEmitterCallback(e, ScaleNewbornAlpha);
    }
}

void CFxInstanceSet::AttachSources() {
    ForEachParticleEffect([&](oxPrtEffect& effect) { AttachTo(effect); });
}

void CFxInstanceSet::Update() {
    ZORVA_ASSERT_MAIN_THREAD();
    WriteSources();
    AttachSources();
}

void CFxInstanceSet::WriteSources() {
    if (!sources_) return;
    for (int32_t i = 0; i < used_; ++i) {
        const Slot& slot = slots_[i];
        oxPrtSpawnSource& s = sources_[i];
        // The emitter's running sums of the source stay; the rest is written again each frame.
        const float accumulated = s.accumulated;
        const float previous[4] = {s.previous[0], s.previous[1], s.previous[2], s.previous[3]};
        std::memset(&s, 0, sizeof(s));
        s.accumulated = accumulated;
        std::memcpy(s.previous, previous, sizeof(previous));
        for (int r = 0; r < 3; ++r)
            s.transform[r * 5] = scale_;
        s.transform[12] = slot.position.x;
        s.transform[13] = slot.position.y;
        s.transform[14] = slot.position.z;
        s.transform[15] = 1.0f;
        s.flags = 1;  // the source's transform places the particles
        s.speedFactor = 1.0f;
        s.sizeFactor = 1.0f;
        // An inactive slot waits for ever: its delay never runs out.
        if (!slot.active) {
            s.hasDelay = 1;
            s.delay = FLT_MAX;
        }
    }
}

void CFxInstanceSet::ClearInstances() {
    for (int32_t i = 0; i < capacity_; ++i)
        slots_[i] = Slot{};
    if (sources_) std::memset(static_cast<void*>(sources_), 0, sizeof(oxPrtSpawnSource) * size_t(capacity_));
    used_ = 0;
    AttachSources();
}

void CFxInstanceSet::StopEffect() {
    if (!handle_.IsValid()) {
        handle_ = oxFxHandle{};
        return;
    }
    // The emitters stop reading the set's sources, which may go before the effect has faded out; they
    // keep an empty list, so that they do not start emitting at their own place.
    static oxPrtSpawnSource s_none{};
    ForEachParticleEffect([](oxPrtEffect& effect) {
        const int32_t emitters = effect.Root() ? effect.Root()->emitters.count : 0;
        for (int32_t e = 0; e < emitters; ++e) {
            effect.SetSpawnSources(e, nullptr, 0);
            effect.EmitterRuntime(e).sources = &s_none;
            effect.SetEmitterCallback(e, nullptr);
        }
    });
    if (handle_.IsActive() && !handle_.IsStopping()) handle_.Stop();
    if (!handle_.IsActive()) handle_.Release();
}

void CFxInstanceSet::EndEffect() {
    StopEffect();
    if (handle_.instance) handle_.Release();
    handle_ = oxFxHandle{};
}

void CFxInstanceSet::StopWhenDone() {
    ClearInstances();
    if (!handle_.IsActive() && handle_.instance) handle_.Release();
}

bool CFxInstanceSet::GetLifeRange(float& lifeMin, float& lifeMax) const {
    lifeMin = lifeMax = -1.0f;
    bool any = false;
    ForEachParticleEffect([&](oxPrtEffect& effect) {
        const oxPrtEffectRecord* root = effect.Root();
        if (!root) return;
        for (int32_t e = 0; e < root->emitters.count; ++e) {
            float low, high;
            EmitterLifeRange(effect.Emitter(e), low, high);
            low *= root->lifetimeFactor;
            high *= root->lifetimeFactor;
            lifeMin = any ? std::max(lifeMin, low) : low;
            lifeMax = any ? std::max(lifeMax, high) : high;
            any = true;
        }
    });
    return lifeMin > 0.0f;
}

void CFxInstanceSet::Release() {
    if (sources_) ClearInstances();
    EndEffect();
    slots_.reset();
    block_.reset();
    sources_ = nullptr;
    capacity_ = used_ = 0;
}
