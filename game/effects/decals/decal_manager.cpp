#include "game/effects/decals/decal_manager.h"

#include <cfloat>

#include "game/effects/decals/decal_world.h"
#include "game/fire/fire_brush.h"
#include "game/fire/fire_scheduling_lock.h"
#include "game/objects/registry/object_host.h"

CDecalManager g_DecalManager;

namespace {

// A pool size from the configuration: a negative one is taken as 0, a huge one is clamped.
int32_t CheckedSize(const char* key, int32_t value) {
    if (value < 0) {
        ObjectLog().Error("Decal manager: [System] %s %d is negative, no %s pool\n", key, value, key);
        return 0;
    }
    if (value > CDecalManager::kMaxPool) {
        ObjectLog().Error("Decal manager: [System] %s %d is too large, %d taken\n", key, value,
                          CDecalManager::kMaxPool);
        return CDecalManager::kMaxPool;
    }
    return value;
}

template <class T>
void CreateChecked(DecalPool<T>& pool, const char* key, int32_t size) {
    if (!pool.Create(CheckedSize(key, size)))
        ObjectLog().Error("Decal manager: no memory for %d elements of %s\n", size, key);
}

float DecalDist2(const Vec4& a, const Vec4& b) {
    const Vec4 d = Vec4Sub(a, b);
    return Vec4Dot(d, d);
}

}  // namespace

void DetachDecalListener(CDecalListener* listener) {
    g_DecalManager.DetachListener(listener);
}

CDecalManager::CDecalManager() : CManagerInterface(kManagerId, "g_DecalManager", true) {
    store_.SetPools({&entity_, &entityFire_, &entityStimulus_});
}

CDecalManager::~CDecalManager() {
    store_.RemoveAll();
    DestroyPools();
}

void CDecalManager::OnEngineStart() {
    CreatePools(DecalWorld().PoolSizes());
}

void CDecalManager::CreatePools(const DecalPoolSizes& sizes) {
    DestroyPools();
    CreateChecked(entity_, "MaxDecalSplash", sizes.entity);
    CreateChecked(entityFire_, "MaxDecalSplashFire", sizes.entityFire);
    CreateChecked(entityStimulus_, "MaxDecalSplashStimulis", sizes.entityStimulus);
    CreateChecked(segments_, "MaxDecals", sizes.segments);
    CreateChecked(segmentsFire_, "MaxDecalEntityFire", sizes.segmentsFire);
    CreateChecked(segmentsStimulus_, "MaxDecalEntityStimulis", sizes.segmentsStimulus);
    CreateChecked(fireBlocks_, "MaxDecalFireBrush", sizes.fireBlocks);
    CreateChecked(delayed_, "MaxDelayedDecal", sizes.delayed);
    CreateChecked(jobs_, "MaxDecalExplosion", sizes.jobs);
    rayBudget_ = sizes.rayBudget > 0 ? sizes.rayBudget : 1;
    // Every fire block gets its brush now; one the fire system's pool cannot give is counted all the same.
    IFireBrushHost& fire = FireBrushHost();
    for (int32_t i = 0; i < fireBlocks_.capacity; ++i) {
        fireBlocks_.array[i].brush = fire.AllocFireBrushState();
        ++brushesMade_;
    }
    ObjectLog().Message(
        "Decal manager: entity decals %d/%d/%d, segments %d/%d/%d, fire blocks %d, delayed %d, jobs %d, "
        "ray budget %d\n",
        entity_.capacity, entityFire_.capacity, entityStimulus_.capacity, segments_.capacity,
        segmentsFire_.capacity, segmentsStimulus_.capacity, fireBlocks_.capacity, delayed_.capacity,
        jobs_.capacity, rayBudget_);
}

void CDecalManager::DestroyPools() {
    store_.RemoveAll();
    if (fireBlocks_.array) ReleaseFireBlocks();
    pendingHead_ = pendingTail_ = nullptr;
    jobHead_ = jobTail_ = nullptr;
    entity_.Destroy();
    entityFire_.Destroy();
    entityStimulus_.Destroy();
    segments_.Destroy();
    segmentsFire_.Destroy();
    segmentsStimulus_.Destroy();
    delayed_.Destroy();
    jobs_.Destroy();
}

// ---- Entity decals --------------------------------------------------------------------------------------

CDecal* CDecalManager::TryAddDecal(DecalHitRequest& request) {
    if (!CastHitRequest(request)) return nullptr;
    return AddDecal(request);
}

bool CDecalManager::CastHitRequest(DecalHitRequest& request) {
    DecalRay ray;
    const float length = Vec4LengthXYZW(request.direction);
    ray.origin = request.origin;
    ray.direction = length > 0.0f ? Vec4Scale(request.direction, 1.0f / length) : request.direction;
    ray.length = request.length;
    if (request.layer == 1) ray.rayLayer = 7;
    ray.filterLayer = request.layer;
    return DecalWorld().CastRay(ray, request.hit);
}

CDecal* CDecalManager::AddDecal(DecalHitRequest& request) {
    if (!request.config && request.decalType == 0) return nullptr;
    if (!request.config) {
        request.config = FindDecalTypeDescByType(int32_t(request.decalType));
        if (!request.config) return nullptr;
    }
    CDecalWorld& world = DecalWorld();
    CDecalEntity templ;
    templ.config = request.config;
    FillFromHit(templ, request.hit);
    templ.birthTime = world.Now();
    // Only surfaces of loaded banks that allow decals take one.
    if (!request.hit.body) return nullptr;
    const CResourceBank* bank = world.SurfaceOwner(request.hit.body);
    if (!bank || !world.BankLoaded(bank)) return nullptr;
    if (templ.surfaceFlags & kDecalSurfaceNoDecal) return nullptr;
    const SplashDecalContact* row = FindSplashContactRow(request.config, templ.contactType);
    templ.zBias = row ? row->zBias : 0.0f;
    const SplashMaterialEntry* entry = row && row->materials.count > 0
                                           ? &row->materials.elements[RandomDecalIndex(row->materials.count)]
                                           : nullptr;
    if (!templ.InitFromVariant(entry)) return nullptr;
    templ.ApplyOverrides(request.overrides);
    templ.owner = request.owner;
    return store_.Add(templ);
}

CDecal* CDecalManager::FindDecalAt(const Vec4& point) {
    // No decal path holds trails yet: only the stored decals are searched.
    for (CDecalEntity* d = store_.Head(); d; d = d->liveNext)
        if (ContainsPoint(*d, point)) return d;
    return nullptr;
}

CDecal* CDecalManager::FindNearestStimulusDecal(const Vec4& point) {
    CDecal* best = nullptr;
    float bestDistance = FLT_MAX;
    // The whole store is walked: stimulus decals stand wherever their material puts them.
    for (CDecalEntity* d = store_.Head(); d; d = d->liveNext) {
        if (d->GetType() != 7 || d->GetStimulusCountdown() <= 0.0f) continue;
        const float distance = DecalDist2(point, *d->GetPosition(true));
        if (distance < bestDistance) {
            bestDistance = distance;
            best = d;
        }
    }
    return best;
}

bool CDecalManager::RegisterStimulusDecal(CDecal* decal) {
    if (!decal) return false;
    decal->GetPosition(true);
    // No stimulus path exists to refuse it; the store keeps stimuli apart.
    return !decal->IsEntityDecal() || store_.CanPlaceStimulus(static_cast<CDecalEntity*>(decal));
}

void CDecalManager::FreeDecalToPool(CDecal* decal) {
    if (!decal) return;
    switch (decal->GetType()) {
        case 2:
            segments_.Give(static_cast<CDecalSegment*>(decal));
            break;
        case 3:
            segmentsFire_.Give(static_cast<CDecalSegmentFire*>(decal));
            break;
        case 4:
            segmentsStimulus_.Give(static_cast<CDecalSegmentStimulis*>(decal));
            break;
        case 5:
            entity_.Give(static_cast<CDecalEntity*>(decal));
            break;
        case 6:
            entityFire_.Give(static_cast<CDecalEntityFire*>(decal));
            break;
        case 7:
            entityStimulus_.Give(static_cast<CDecalEntityStimulis*>(decal));
            break;
        default:
            break;
    }
}

// ---- Fire blocks ----------------------------------------------------------------------------------------

CDecalFireBlock* CDecalManager::TakeFireBlock() {
    CDecalFireBlock* block = fireBlocks_.Take();
    if (block) block->users = 0;
    return block;
}

void CDecalManager::ReleaseFireBlockUser(CDecalFireBlock* block) {
    if (!block) return;
    if (--block->users != -1) return;
    block->next = nullptr;
    block->previous = retireTail_;
    if (retireTail_)
        retireTail_->next = block;
    else
        retireHead_ = block;
    retireTail_ = block;
}

void CDecalManager::ReleaseFireBlocks() {
    IFireBrushHost& fire = FireBrushHost();
    for (int32_t i = 0; i < fireBlocks_.capacity; ++i) {
        CDecalFireBlock& block = fireBlocks_.array[i];
        if (!block.brush) continue;
        if (block.registered) fire.RemoveBrush(block.brush, true);
        block.registered = block.companion = 0;
        fire.FreeFireBrushState(block.brush);
        block.brush = nullptr;
        ++brushesReleased_;
    }
    if (fireBlocks_.array)
        ObjectLog().Message("Decal manager: %u fire brushes made, %u released\n", brushesMade_,
                            brushesReleased_);
    retireHead_ = retireTail_ = nullptr;
    fireBlocks_.Destroy();
}

// ---- Passes ---------------------------------------------------------------------------------------------

void CDecalManager::UpdateIgnitionTarget() {
    Vec4 hero;
    if (!ignitionTarget || !DecalWorld().HeroPosition(hero)) return;
    ignitionTarget->MoveIgnitionTarget(hero);
    ignitionTarget->SetIgnitionDecal(nullptr);
    // The segments it could light again belong to burning skid trails, which no path holds yet: the
    // target stays at the hero with no decal.
}

void CDecalManager::Update() {
    // Retired fire blocks: a frame of grace, one more while the brush leaves the fire system.
    IFireBrushHost& fire = FireBrushHost();
    for (CDecalFireBlock* block = retireHead_; block;) {
        CDecalFireBlock* next = block->next;
        if (block->users >= -1) {
            --block->users;
        } else if (block->registered) {
            // A full pending-removal list keeps the block retired until a later frame has room.
            if (fire.QueueRemoveBrush(block->brush)) block->registered = block->companion = 0;
        } else {
            if (block->previous)
                block->previous->next = block->next;
            else
                retireHead_ = block->next;
            if (block->next)
                block->next->previous = block->previous;
            else
                retireTail_ = block->previous;
            block->next = block->previous = nullptr;
            block->users = 0;
            fireBlocks_.Give(block);
        }
        block = next;
    }
    RunDelayed(DecalWorld().TimeStep());
    store_.Update();
    if (DecalRaycastJob* job = jobTail_) {
        if (ProcessRaycastJob(*job, rayBudget_)) {
            jobTail_ = job->previous;
            if (jobTail_)
                jobTail_->next = nullptr;
            else
                jobHead_ = nullptr;
            job->next = job->previous = nullptr;
            jobs_.Give(job);
        }
    }
}

void CDecalManager::Draw() {
    if (!store_.Head()) return;
    if (CGenericDisplayList* batch = DecalWorld().DecalBatch()) store_.Draw(*batch);
}

void CDecalManager::Reset() {
    store_.RemoveAll();
    while (pendingHead_) {
        DelayedDecalRequest* entry = pendingHead_;
        UnlinkDelayed(entry);
        delayed_.Give(entry);
    }
    pathCount_ = 0;
}

void CDecalManager::OnOwnerUnloaded(const CResourceBank* bank) {
    store_.RemoveOwnedBy(bank);
}

void CDecalManager::RemovePathsOfDecalType17() {
    // Paths are made by the skid trails, which are not part of the game yet: there is none to remove.
}

void CDecalManager::DetachListener(CDecalListener* listener) {
    for (DelayedDecalRequest* entry = pendingHead_; entry; entry = entry->next)
        if (entry->listener == listener) entry->listener = nullptr;
    for (CDecalEntity* d = store_.Head(); d; d = d->liveNext)
        if (d->listener == listener) d->listener = nullptr;
}
