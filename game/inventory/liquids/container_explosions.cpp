/*
 * Plays explosions in a fixed set of slots, where a non-null key marks a slot as busy. Explode
 * claims a free slot, Update moves the busy ones on and frees those that have finished, and the
 * stop methods end them early by key or by setup. A slot keeps its explosion object for the next
 * use; only StopAll gives it up.
 */
#include "game/inventory/liquids/container_explosions.h"

#include "engine/platform/contract.h"
#include "game/objects/entities/entity.h"
#include "game/objects/registry/object_host.h"
#include "game/props/explosions/explosion.h"

// Defined here and not in the header, where CExplosion is only declared and its unique_ptr could
// not be destroyed.
CContainerExplosions::CContainerExplosions() = default;

CContainerExplosions::~CContainerExplosions() {
    StopAll();
}

bool CContainerExplosions::Explode(const void* key, CEntity* owner, const char* who,
                                   const CExplosionSetupDesc& setup, const Vec4& where) {
    ZORVA_ASSERT_MAIN_THREAD();
    const char* name = who ? who : "?";
    if (!setup.Blast || !owner || !key) {
        ObjectLog().Message("Explosion of %s: no blast or no exploding entity, nothing goes off\n", name);
        return false;
    }
    Slot* free = nullptr;
    // The scan does not stop at the first free slot, as the key may be playing in a later one:
    // with slot 0 free and the key in slot 2, the call is refused.
    for (Slot& slot : slots_) {
        if (slot.key == key) {
            ObjectLog().Message("Explosion of %s: still playing, it does not go off again\n", name);
            return false;
        }
        if (!slot.key && !free) free = &slot;
    }
    if (!free) {
        ObjectLog().Message("Explosion of %s: %d explosions play already, nothing goes off\n", name, kSlots);
        return false;
    }
    if (!free->explosion) free->explosion = std::make_unique<CExplosion>();
    CExplosion& explosion = *free->explosion;
    explosion.defaultDesc = setup.Blast;
    explosion.overrideDesc = nullptr;
    explosion.Attach(owner, setup.Blast->maxDist);
    explosion.Explode(nullptr);
    // Neither bit set means the explosion did not start. The key is not yet written, so the slot
    // stays free.
    if (!(explosion.state & (CExplosion::kExploded | CExplosion::kEffectPlaying))) {
        ObjectLog().Message("Explosion of %s: its entity cannot explode now, nothing goes off\n", name);
        explosion.Stop();
        return false;
    }
    free->key = key;
    // Only the address is kept, so a setup must be passed to StopUsing before it goes.
    free->setup = &setup;
    ObjectLog().Message(
        "Explosion of %s: setup radius %.2f, strength %.2f at (%.2f, %.2f, %.2f) goes off, a blast of %.2f "
        "m\n",
        name, setup.Radius, setup.Strength, where.x, where.y, where.z, setup.Blast->maxDist);
    return true;
}

bool CContainerExplosions::IsExploding(const void* key) const {
    if (!key) return false;
    for (const Slot& slot : slots_)
        if (slot.key == key) return true;
    return false;
}

void CContainerExplosions::Free(Slot& slot) {
    // Stopped while its description and owner are still set; they are cleared afterwards so that
    // an idle explosion points at nothing.
    if (slot.explosion) {
        slot.explosion->Stop();
        slot.explosion->defaultDesc = nullptr;
        slot.explosion->owner = nullptr;
    }
    slot.key = nullptr;
    slot.setup = nullptr;
}

void CContainerExplosions::Stop(const void* key) {
    ZORVA_ASSERT_MAIN_THREAD();
    for (Slot& slot : slots_)
        if (key && slot.key == key) Free(slot);
}

void CContainerExplosions::StopUsing(const CExplosionSetupDesc& setup) {
    ZORVA_ASSERT_MAIN_THREAD();
    for (Slot& slot : slots_)
        if (slot.key && slot.setup == &setup) Free(slot);
}

void CContainerExplosions::Update() {
    ZORVA_ASSERT_MAIN_THREAD();
    for (Slot& slot : slots_) {
        if (!slot.key) continue;
        slot.explosion->UpdateBlastWave();
        // Its wave has run and its effect has finished.
        if (!(slot.explosion->state & (CExplosion::kExploded | CExplosion::kEffectPlaying))) Free(slot);
    }
}

void CContainerExplosions::StopAll() {
    for (Slot& slot : slots_) {
        Free(slot);
        slot.explosion.reset();
    }
}

int CContainerExplosions::Playing() const {
    int n = 0;
    for (const Slot& slot : slots_)
        n += slot.key ? 1 : 0;
    return n;
}
