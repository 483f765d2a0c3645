/*
 * Translates the actors' blood calls into requests to the decal manager. A hit becomes a raycast
 * job that spreads rays over a cone, while bleeding first obtains a path id and then lays each
 * drop on that path.
 */
#include "game/effects/decals/blood_decals.h"

#include "game/effects/decals/decal_manager.h"
#include "game/objects/actors/blood_fire/actor_blood.h"
#include "game/resources/decal_records.h"

namespace {

class CDecalManagerBlood final : public CBloodDecals {
  public:
    float QuantityPerDecal(int32_t decalType) override {
        const SkidDecalConfig* config = FindDecalConfigByType(decalType);
        // Returns -1 when the type has no configuration.
        return config ? config->quantityValue : -1.0f;
    }
    void AddHitDecal(const CBloodHitDecal& hit) override {
        DecalRaycastJob job;
        job.request.origin = hit.position;
        job.request.direction = hit.direction;
        job.request.length = hit.size;
        job.request.decalType = uint32_t(hit.decalType);
        job.spread = hit.coneAngle;
        job.rays = hit.raySubdivision;
        g_DecalManager.AddDecalByRaycast(job);
    }
    int32_t RenewBleedingDecal(int32_t decalId, int32_t decalType) override {
        // A path is kept while the manager still knows its id; a negative or forgotten id starts a
        // new one.
        if (decalId >= 0 && g_DecalManager.FindPath(decalId)) return decalId;
        return g_DecalManager.CreatePathOfType(uint32_t(decalType), 0, 3.0f);
    }
    void DropBleedingDecal(const Vec4& point, int32_t decalType, int32_t decalId) override {
        SkidDecalConfig* config = FindDecalConfigByType(decalType);
        if (!config) return;
        DecalRayRequest request;
        request.origin = point;
        // Drops fall straight down from the point.
        request.direction = {0.0f, -1.0f, 0.0f, 0.0f};
        request.pathId = decalId;
        request.config = config;
        request.decalType = uint32_t(decalType);
        g_DecalManager.PlaceRayRequest(request);
    }
};

// Lives as long as the program, so the pointer given to SetBloodDecals stays valid until it is
// removed.
CDecalManagerBlood g_DecalManagerBlood;

}  // namespace

void InstallBloodDecals() {
    SetBloodDecals(&g_DecalManagerBlood);
}

void RemoveBloodDecals() {
    SetBloodDecals(nullptr);
}
