// A set of instances of one effect, all driven by a single running effect: each slot is a spawn source of
// every particle emitter of that effect, at the slot's position. An inactive slot emits nothing; a slot's
// alpha byte scales the alpha of the particles it makes. The set owns its effect handle and its arrays,
// which it takes once when created; nothing is allocated per frame. Main thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/fx/effects/fx_types.h"
#include "engine/fx/fx_handle.h"
#include "engine/fx/particles/prt_effect.h"
#include "engine/platform/math/geometry.h"
#include "engine/platform/math/mathlib.h"

class CFxResource;

// What the set hands its owner's callbacks (kind and sub-kind name the owner's use of the set).
struct SFxSetCallback {
    int32_t kind = 0;
    int32_t subKind = 0;
};

class CFxInstanceSet {
  public:
    // The kind whose count is the number of instances.
    static constexpr int32_t kKindInstanceCount = 7;

    CFxInstanceSet() = default;
    ~CFxInstanceSet() { Release(); }
    CFxInstanceSet(const CFxInstanceSet&) = delete;
    CFxInstanceSet& operator=(const CFxInstanceSet&) = delete;

    // The empty state: no instances, no effect, no arrays.
    void Init();
    // Takes the arrays for `count` instances (kind 7: the count is the instance count; other kinds and a
    // count below 1 are refused). False, with the set left empty, when refused or memory is short.
    bool Create(int32_t count, const Aabb& bounds, int32_t kind, float scale, bool flag);
    void SetCallbacks(const SFxSetCallback& first, const SFxSetCallback& second);
    // Starts the effect of the resource unless one is running; true when an effect runs afterwards.
    bool Start(const CFxResource* fx);
    // Instance i at the position, active or not, with the alpha byte; i + 1 slots are then in use. False,
    // placing nothing, when i is not below the capacity.
    bool Place(int32_t i, const Vec4& position, bool active, uint8_t alpha);
    // Hands the slots in use to the effect's particle emitters as spawn sources.
    void Update();
    // Writes the slots in use into their spawn sources (Update's first half).
    void WriteSources();
    // Gives one particle effect's emitters the slots in use as their spawn sources, with the callback that
    // scales their particles' alpha (Update's second half, for each particle effect of the running one).
    void AttachTo(oxPrtEffect& effect) const;
    // No slot in use, every instance reset (inactive, at the origin, alpha 255).
    void ClearInstances();
    // Stops the running effect with its fade; its emitters forget the set's sources. The handle is kept
    // while the effect fades out (so that its stopping can be seen) and dropped once it has ended.
    void StopEffect();
    // Ends the effect at once (its emitters forget the set's sources) and drops the handle.
    void EndEffect();
    // For an effect already stopping: it is released once it has ended; the instances are cleared.
    void StopWhenDone();
    // The largest minimum and the largest maximum particle lifetime over the effect's particle emitters
    // (both -1 without any); true when the minimum is positive.
    bool GetLifeRange(float& lifeMin, float& lifeMax) const;
    // The lifetimes one emitter's distribution can draw (its effect's lifetime factor not applied).
    static void EmitterLifeRange(const oxPrtEmitter& emitter, float& low, float& high);
    // Clears the instances, ends the effect at once and gives the arrays back.
    void Release();

    // Whether the effect is running (its handle designates a node that has not ended).
    bool IsRunning() const { return handle_.IsActive(); }
    // Whether the running effect is in its stopping state.
    bool IsStopping() const { return handle_.IsStopping(); }
    oxFxHandle& Handle() { return handle_; }
    int32_t Capacity() const { return capacity_; }
    int32_t Used() const { return used_; }
    // Marks the first n slots (at most the capacity) in use.
    void SetUsed(int32_t n);
    const Vec4& Position(int32_t i) const { return slots_[i].position; }
    bool Active(int32_t i) const { return slots_[i].active != 0; }
    uint8_t Alpha(int32_t i) const { return slots_[i].alpha; }
    const SFxSetCallback& Callback(int32_t i) const { return callbacks_[i & 1]; }
    // The spawn sources handed to the emitters (Capacity of them).
    const oxPrtSpawnSource* Sources() const;
    // Calls f(position) for each sprite the effect's particle renderers prepared in their last draw;
    // returns their number.
    template <class F>
    int32_t ForEachDrawnSprite(F&& f) const {
        int32_t n = 0;
        ForEachParticleEffect([&](oxPrtEffect& effect) {
            const int32_t renderers = effect.Root() ? effect.Root()->renderers.count : 0;
            for (int32_t r = 0; r < renderers; ++r) {
                const oxGfxParticleDrawRecord& record = effect.DrawRecord(r);
                for (int32_t i = 0; record.vertices && i < record.count; ++i, ++n)
                    f(record.vertices[i]);
            }
        });
        return n;
    }

  private:
    struct Slot {
        Vec4 position = {0, 0, 0, 1};
        uint8_t active = 0;
        uint8_t alpha = 255;
    };
    // Walks the particle effects of the running effect's tree.
    template <class F>
    void ForEachParticleEffect(F&& f) const {
        oxFxFx* root = handle_.Get();
        if (!root) return;
        const uint32_t type = oxFxParticles::s_Type.typeId;
        if (root->GetTypeId() == type) {
            if (oxPrtEffect* effect = static_cast<oxFxParticles*>(root)->Effect()) f(*effect);
            return;
        }
        oxFxIterator it;
        for (oxFxIterator::Begin(it, root, type); it.Valid(); oxFxIterator::Next(it))
            if (oxPrtEffect* effect = static_cast<oxFxParticles*>(it.node)->Effect()) f(*effect);
    }
    void AttachSources();

    std::unique_ptr<Slot[]> slots_;
    // The sources block: the set's address, then the sources, so that the emitters' callback finds the
    // alpha of the slot a particle came from.
    std::unique_ptr<unsigned char[]> block_;
    oxPrtSpawnSource* sources_ = nullptr;
    int32_t capacity_ = 0;
    int32_t used_ = 0;
    float scale_ = 1.0f;
    Aabb bounds_ = {};
    oxFxHandle handle_;
    SFxSetCallback callbacks_[2];

    friend struct FxInstanceSetAccess;
};
