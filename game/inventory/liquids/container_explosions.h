// The explosions of exploding containers and liquid springs: the blast of each chosen setup goes off as an
// explosion of the exploding entity (its blast wave, hits, fire, stimulus and effect) and plays out over
// the following frames. A few play at once; one more than that is refused and logged. Main thread only.
#pragma once

#include <memory>

#include "game/inventory/liquids/explosive_manager.h"

class CExplosion;

class CContainerExplosions final : public IExplosionService {
  public:
    static constexpr int kSlots = 4;

    CContainerExplosions();
    ~CContainerExplosions() override;

    bool Explode(const void* key, CEntity* owner, const char* who, const CExplosionSetupDesc& setup,
                 const Vec4& where) override;
    bool IsExploding(const void* key) const override;
    void Stop(const void* key) override;
    void StopUsing(const CExplosionSetupDesc& setup) override;
    void Update() override;
    // Every explosion ends and its room goes (the game's end; a second start begins clean).
    void StopAll();
    int Playing() const;

  private:
    struct Slot {
        const void* key = nullptr;
        const CExplosionSetupDesc* setup = nullptr;
        std::unique_ptr<CExplosion> explosion;
    };
    void Free(Slot& slot);
    Slot slots_[kSlots];
};
