// The live entity decals: one list grouped by material and, inside a material, by the flat flag, so
// that each group is drawn as one strip. Decals come from the manager's three entity-decal pools (plain,
// fire, stimulus, chosen by the configuration's "DecalCapacity"); when a pool runs below a third free,
// the oldest third of the store have their remaining life shortened (all of it once only a ninth is
// free). Main thread only.
#pragma once

#include <cstdint>

#include "game/effects/decals/decal.h"
#include "game/effects/decals/decal_pool.h"

class CResourceBank;

struct DecalStorePools {
    DecalPool<CDecalEntity>* plain = nullptr;
    DecalPool<CDecalEntityFire>* fire = nullptr;
    DecalPool<CDecalEntityStimulis>* stimulus = nullptr;
};

class CDecalStore {
  public:
    void SetPools(const DecalStorePools& pools) { pools_ = pools; }

    // A pooled decal made from the template and linked; null when its pool has no free decal.
    CDecalEntity* Add(CDecalEntity& templ);
    // Initialises the decal from the template and links it after its material-and-flat group.
    void Insert(CDecalEntity* decal, CDecalEntity& templ);
    // Each decal's life step; the dead and the expired leave.
    void Update();
    // One strip per material-and-flat group into the writer.
    void Draw(CGenericDisplayList& writer);
    void RemoveOwnedBy(const CResourceBank* bank);
    void RemoveByConfig(const SplashDecalConfig* config);
    void RemoveAll();
    // False when another stimulus decal that posted a stimulus less than a second ago lies closer than 2.
    bool CanPlaceStimulus(CDecalEntity* candidate) const;
    // Unlinks, releases and gives the decal back to its pool.
    void Remove(CDecalEntity* decal);

    CDecalEntity* Head() const { return head_; }
    int32_t Count() const;

  private:
    void Reclaim(int32_t capacity, int32_t used, float now);
    void GiveBack(CDecalEntity* decal);

    CDecalEntity* head_ = nullptr;
    DecalStorePools pools_;
};
