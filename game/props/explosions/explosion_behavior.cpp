/*
 * Connects explosions to the object system: the installed reader turns a resource node into a
 * descriptor plus a behaviour, and the behaviour forwards its calls to the explosion it holds.
 * Init resolves the descriptor before attaching the explosion, and Term stops the explosion before
 * unbinding the descriptor.
 */
#include "game/props/explosions/explosion_behavior.h"

#include <new>

#include "game/objects/behaviors/behavior_explosion.h"
#include "game/objects/registry/object_banks.h"
#include "game/objects/registry/object_host.h"
#include "game/props/explosions/explosion.h"

namespace {

class CExplosionBehaviorLink final : public CBehaviorExplosion {
  public:
    explicit CExplosionBehaviorLink(CExplosionDesc* desc) { explosion.defaultDesc = desc; }
    ~CExplosionBehaviorLink() = default;

    void Init(CResourceBank* bank, CEntity* owner) override {
        if (explosion.defaultDesc) explosion.defaultDesc->Resolve(bank);
        // The radius comes from the descriptor's MaxDist and is 0 without a descriptor.
        explosion.Attach(owner, explosion.GetMaxDist());
    }
    void Explode(int32_t) override { explosion.Explode(nullptr); }
    void UpdateBlastWave() override { explosion.UpdateBlastWave(); }
    uint32_t State() const override { return explosion.state; }
    void ResetSlots() override { explosion.Reset(); }
    void Term() override {
        explosion.Stop();
        if (explosion.defaultDesc) explosion.defaultDesc->Unbind();
    }
    // The object sits in arena memory, so its destructor is called directly and nothing is freed
    // here; no member may be touched afterwards.
    void Destroy() override {
        CExplosionDesc* desc = explosion.defaultDesc;
        explosion.Stop();
        if (desc) desc->Clear();
        this->~CExplosionBehaviorLink();
    }

    CExplosion explosion;
};

CBehaviorExplosion* ReadExplosion(CResourceBank* bank, const oxXMBNode& node) {
    CExplosionDesc* desc = CExplosionDesc::Create(bank);
    void* memory = ArenaAllocAligned(bank, sizeof(CExplosionBehaviorLink), alignof(CExplosionBehaviorLink));
    // Both allocations are checked before Load, so a full bank never leaves a loaded descriptor
    // without its behaviour.
    if (!desc || !memory) {
        ObjectLog().Error("Explosion: no room in the bank for an explosion\n");
        return nullptr;
    }
    desc->Load(bank, node);
    return new (memory) CExplosionBehaviorLink(desc);
}

}  // namespace

void InstallExplosionReader() {
    SetExplosionReader(&ReadExplosion);
}

void RemoveExplosionReader() {
    SetExplosionReader(nullptr);
}
