/*
 * Creates, finds, updates, draws and frees the world's decals, all of which live in fixed pools
 * sized at engine start. A request is cast into a hit, the hit becomes a template, and the store
 * or a path turns that template into a live decal. The yearly rhythm is the frame: the ignition
 * target is moved first, then the update retires fire blocks, runs delayed requests, paths, store
 * and one raycast job, and drawing comes last. Lists link elements that lie inside the pools, so
 * contents must be removed before the pools are destroyed.
 */
#include "game/effects/decals/decal_manager.h"

#include <cfloat>
#include <new>

#include "engine/physics/queries/phys_query.h"
#include "engine/platform/contract.h"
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

// A pool that cannot be made is logged and start-up goes on with the remaining ones, so code that
// takes an element has to cope with getting none.
template <class T>
void CreateChecked(DecalPool<T>& pool, const char* key, int32_t size) {
    if (!pool.Create(CheckedSize(key, size)))
        ObjectLog().Error("Decal manager: no memory for %d elements of %s\n", size, key);
}

// Squared distance over all four components; two points with the same w differ only in x, y and z.
// It serves comparisons, where the root would not change the order.
float DecalDist2(const Vec4& a, const Vec4& b) {
    const Vec4 d = Vec4Sub(a, b);
    return Vec4Dot(d, d);
}

}  // namespace

void DetachDecalListener(CDecalListener* listener) {
    g_DecalManager.DetachListener(listener);
}

// The store is given the addresses of the three entity pools while they are still empty. They are
// members of the manager, so the addresses stay good when the pools are destroyed and created
// again.
CDecalManager::CDecalManager() : CManagerInterface(kManagerId, "g_DecalManager", true) {
    store_.SetPools({&entity_, &entityFire_, &entityStimulus_});
}

CDecalManager::~CDecalManager() {
    store_.RemoveAll();
    DestroyPools();
}

void CDecalManager::OnEngineStart() {
    ZORVA_ASSERT_MAIN_THREAD();
    CreatePools(DecalWorld().PoolSizes());
}

// Starts by tearing down whatever exists, so it may be called again with other sizes; decals alive
// at that moment are lost.
void CDecalManager::CreatePools(const DecalPoolSizes& sizes) {
    ZORVA_ASSERT_MAIN_THREAD();
    DestroyPools();
    CreateChecked(entity_, "MaxDecalSplash", sizes.entity);
    CreateChecked(entityFire_, "MaxDecalSplashFire", sizes.entityFire);
    CreateChecked(entityStimulus_, "MaxDecalSplashStimulis", sizes.entityStimulus);
    CreateChecked(segments_, "MaxDecals", sizes.segments);
    CreateChecked(segmentsFire_, "MaxDecalEntityFire", sizes.segmentsFire);
    CreateChecked(segmentsStimulus_, "MaxDecalEntityStimulis", sizes.segmentsStimulus);
    CreateChecked(skids_, "MaxDecalSkid", sizes.skids);
    CreateChecked(skidsFire_, "MaxDecalSkidFire", sizes.skidsFire);
    CreateChecked(skidsStimulus_, "MaxDecalSkidStimulis", sizes.skidsStimulus);
    CreateChecked(paths_, "MaxDecalPath", sizes.paths);
    CreateChecked(pathsFire_, "MaxDecalPathFire", sizes.pathsFire);
    CreateChecked(pathsStimulus_, "MaxDecalPathStimulis", sizes.pathsStimulus);
    // The reclaim's list of the oldest segments: a third of the largest segment pool.
    int32_t largest = segments_.capacity;
    if (segmentsFire_.capacity > largest) largest = segmentsFire_.capacity;
    if (segmentsStimulus_.capacity > largest) largest = segmentsStimulus_.capacity;
    // With segment pools of 300, 90 and 60 elements the list holds 100 entries, enough for a third
    // of whichever pool is being reclaimed.
    reclaimCapacity_ = largest / 3;
    reclaimBuffer_.reset(reclaimCapacity_ > 0 ? new (std::nothrow) CDecalSegment*[size_t(reclaimCapacity_)]
                                              : nullptr);
    // Without the buffer the capacity has to be 0 as well: ReclaimTrailSegments then wants no
    // entries and never indexes the null array.
    if (!reclaimBuffer_) reclaimCapacity_ = 0;
    CreateChecked(fireBlocks_, "MaxDecalFireBrush", sizes.fireBlocks);
    CreateChecked(delayed_, "MaxDelayedDecal", sizes.delayed);
    CreateChecked(jobs_, "MaxDecalExplosion", sizes.jobs);
    // A budget of 0 or less becomes 1, so the job served in a frame is always handed at least one
    // ray.
    rayBudget_ = sizes.rayBudget > 0 ? sizes.rayBudget : 1;
    // Every fire block gets its brush now; one the fire system's pool cannot give is counted all the same.
    IFireBrushHost& fire = FireBrushHost();
    for (int32_t i = 0; i < fireBlocks_.capacity; ++i) {
        fireBlocks_.array[i].brush = fire.AllocFireBrushState();
        ++brushesMade_;
    }
    ObjectLog().Message(
        "Decal manager: entity decals %d/%d/%d, segments %d/%d/%d, trails %d/%d/%d, paths %d/%d/%d, fire "
        "blocks %d, delayed %d, jobs %d, ray budget %d\n",
        entity_.capacity, entityFire_.capacity, entityStimulus_.capacity, segments_.capacity,
        segmentsFire_.capacity, segmentsStimulus_.capacity, skids_.capacity, skidsFire_.capacity,
        skidsStimulus_.capacity, paths_.capacity, pathsFire_.capacity, pathsStimulus_.capacity,
        fireBlocks_.capacity, delayed_.capacity, jobs_.capacity, rayBudget_);
}

// Order matters here. Paths and store go first because removing their decals hands elements back
// to pools that must still exist; the fire blocks follow, once the decals using them are gone, and
// the memory goes last.
void CDecalManager::DestroyPools() {
    ZORVA_ASSERT_MAIN_THREAD();
    DestroyAllPaths();
    store_.RemoveAll();
    if (fireBlocks_.array) ReleaseFireBlocks();
    // The pending and job entries are pool elements about to be destroyed, so the lists are simply
    // forgotten instead of being unlinked one by one.
    pendingHead_ = pendingTail_ = nullptr;
    jobHead_ = jobTail_ = nullptr;
    entity_.Destroy();
    entityFire_.Destroy();
    entityStimulus_.Destroy();
    segments_.Destroy();
    segmentsFire_.Destroy();
    segmentsStimulus_.Destroy();
    skids_.Destroy();
    skidsFire_.Destroy();
    skidsStimulus_.Destroy();
    paths_.Destroy();
    pathsFire_.Destroy();
    pathsStimulus_.Destroy();
    reclaimBuffer_.reset();
    reclaimCapacity_ = 0;
    nextPathId_ = 0;
    delayed_.Destroy();
    jobs_.Destroy();
}

// ---- Entity decals --------------------------------------------------------------------------------------

CDecal* CDecalManager::TryAddDecal(DecalHitRequest& request) {
    if (!CastHitRequest(request)) return nullptr;
    return AddDecal(request);
}

// Fills request.hit from a ray along the normalised direction. A zero direction is passed on as it
// is, which avoids a division by zero.
bool CDecalManager::CastHitRequest(DecalHitRequest& request) {
    DecalRay ray;
    const float length = Vec4LengthXYZW(request.direction);
    ray.origin = request.origin;
    ray.direction = length > 0.0f ? Vec4Scale(request.direction, 1.0f / length) : request.direction;
    ray.length = request.length;
    if (request.layer == 1) ray.rayLayer = 7;
    ray.filterLayer = request.layer;
    // Both ends of the ray are checked before the physics query; if they are refused, no cast is
    // made.
    if (!PhysQueryPointsUsable("Decal manager", ray.origin,
                               Vec4Add(ray.origin, Vec4Scale(ray.direction, ray.length))))
        return false;
    return DecalWorld().CastRay(ray, request.hit);
}

// Builds a template on the stack from request.hit, which must already be filled, and gives it to
// the store. A configuration looked up by decal type is written back into the request, so using
// the request again skips the lookup. Null is returned as soon as one condition fails, before the
// store is touched.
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
    // A body the object made itself (an actor's, a board's) has no physics package behind it: the
    // object carrying it names the bank instead.
    const CResourceBank* bank = request.hit.body ? world.SurfaceOwner(request.hit.body) : nullptr;
    if (!bank && request.hit.carrier) bank = world.CarrierBank(request.hit.carrier);
    if (!bank || !world.BankLoaded(bank)) return nullptr;
    if (templ.surfaceFlags & kDecalSurfaceNoDecal) return nullptr;
    // The contact row depends on the contact type of the surface, so the hit has to be copied into
    // the template before this lookup.
    const SplashDecalContact* row = FindSplashContactRow(request.config, templ.contactType);
    templ.zBias = row ? row->zBias : 0.0f;
    // The count is tested first so that a random index is never asked of an empty list. Without a
    // row or materials a null entry goes to InitFromVariant, whose answer decides whether the
    // decal is made.
    const SplashMaterialEntry* entry = row && row->materials.count > 0
                                           ? &row->materials.elements[RandomDecalIndex(row->materials.count)]
                                           : nullptr;
    if (!templ.InitFromVariant(entry)) return nullptr;
    // The request's overrides are applied after the variant has set up the template, so they act
    // on its values and are not overwritten by it.
    templ.ApplyOverrides(request.overrides);
    templ.owner = request.owner;
    return store_.Add(templ);
}

// Returns the first match, not the nearest. Trail segments are searched before entity decals, so a
// segment wins where both cover the point.
CDecal* CDecalManager::FindDecalAt(const Vec4& point) {
    for (CDecalPath* path = pathHead_; path; path = path->next)
        for (CDecalSkid* trail = path->trailHead; trail; trail = trail->next)
            if (CDecalSegment* segment = trail->FindSegmentAt(point)) return segment;
    for (CDecalEntity* d = store_.Head(); d; d = d->liveNext)
        if (ContainsPoint(*d, point)) return d;
    return nullptr;
}

// Compares squared distances over two sources: segments of paths with type code 13 and entity
// decals with type code 7. Decals whose countdown has reached 0 are passed over. The comparison is
// strict, so at equal distance the one found first stays, and a segment beats an entity decal.
// Null means none qualifies.
CDecal* CDecalManager::FindNearestStimulusDecal(const Vec4& point) {
    CDecal* best = nullptr;
    float bestDistance = FLT_MAX;
    for (CDecalPath* path = pathHead_; path; path = path->next) {
        if (path->GetType() != 13) continue;
        for (CDecalSkid* trail = path->trailHead; trail; trail = trail->next)
            for (CDecalSegment* s = trail->firstSegment; s; s = s->next) {
                if (s->GetStimulusCountdown() <= 0.0f) continue;
                const float distance = DecalDist2(point, *s->GetPosition(true));
                if (distance < bestDistance) {
                    bestDistance = distance;
                    best = s;
                }
            }
    }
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

// A stimulus decal must be accepted by every path of type code 13, and the first refusal ends the
// search. An entity decal needs the store's consent too; other decals need only the paths'.
bool CDecalManager::RegisterStimulusDecal(CDecal* decal) {
    ZORVA_ASSERT_MAIN_THREAD();
    if (!decal) return false;
    decal->GetPosition(true);
    for (CDecalPath* path = pathHead_; path; path = path->next)
        if (path->GetType() == 13 && !path->OfferStimulusDecal(decal)) return false;
    return !decal->IsEntityDecal() || store_.CanPlaceStimulus(static_cast<CDecalEntity*>(decal));
}

// The type code chooses the pool, and it must be the one the decal was taken from, because each
// pool holds elements of its own class. The decal must already be out of its list or trail;
// nothing is unlinked here.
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
    // The taker is the first user, which the count expresses as 0. Null means the pool has no
    // block left.
    CDecalFireBlock* block = fireBlocks_.Take();
    if (block) block->users = 0;
    return block;
}

// The count is one less than the number of users. With two users it goes from 1 to 0 and the block
// lives on; the second release takes it to -1 and puts it on the retire list, where Update frees
// it later.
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

// Runs at engine termination and again from DestroyPools if the array still exists. A registered
// brush is unregistered before its state is freed, since the fire system would otherwise keep a
// pointer to freed memory.
void CDecalManager::ReleaseFireBlocks() {
    IFireBrushHost& fire = FireBrushHost();
    for (int32_t i = 0; i < fireBlocks_.capacity; ++i) {
        CDecalFireBlock& block = fireBlocks_.array[i];
        if (!block.brush) continue;
        if (block.registered) fire.UnregisterBrush(block.brush, true);
        block.registered = block.companion = 0;
        fire.FreeFireBrushState(block.brush);
        block.brush = nullptr;
        // Counts only blocks that had a brush, whereas the made count includes failed allocations,
        // so the two totals can differ by that number.
        ++brushesReleased_;
    }
    if (fireBlocks_.array)
        ObjectLog().Message("Decal manager: %u fire brushes made, %u released\n", brushesMade_,
                            brushesReleased_);
    // Retired blocks lie in the array destroyed next, so the list must not outlive it.
    retireHead_ = retireTail_ = nullptr;
    fireBlocks_.Destroy();
}

// ---- Passes ---------------------------------------------------------------------------------------------

void CDecalManager::UpdateIgnitionTarget() {
    ZORVA_ASSERT_MAIN_THREAD();
    Vec4 hero;
    if (!ignitionTarget || !DecalWorld().HeroPosition(hero)) return;
    // The target gives its radius squared; the root is needed because the sphere test below adds
    // it to the trail's radius.
    const float radius = SqrtF(ignitionTarget->IgnitionRadiusSquared());
    ignitionTarget->MoveIgnitionTarget(hero);
    ignitionTarget->SetIgnitionDecal(nullptr);
    // The nearest reachable segment of a burning trail near the hero whose fire is out with fuel left.
    CDecalSegment* best = nullptr;
    float bestDistance = 0.0f;
    for (CDecalPath* path = pathHead_; path; path = path->next)
        for (CDecalSkid* trail = path->trailHead; trail; trail = trail->next) {
            if (trail->GetType() != 9) continue;
            const Vec4 centre = MatrixTransformPoint(
                Vec4{trail->sphereCentre.x, trail->sphereCentre.y, trail->sphereCentre.z, 1.0f},
                trail->matrix);
            const Vec4 offset = Vec4Sub(centre, hero);
            // Skips trails whose bounding sphere cannot touch the target's reach. With a sphere
            // radius of 3 and a reach of 2, a trail centred 5.5 from the hero is skipped and one
            // at 4.5 is examined.
            if (SqrtF(Vec4DotXYZ(offset, offset)) > trail->sphereRadius + radius) continue;
            for (CDecalSegment* s = trail->firstSegment; s; s = s->next) {
                const Vec4 at = *s->GetPosition(true);
                // The target is placed on the candidate and told of it before being asked whether
                // it can reach the point, so the question is answered from that state.
                ignitionTarget->MoveIgnitionTarget(at);
                ignitionTarget->SetIgnitionDecal(s);
                float distance = 0.0f;
                if (s->IsOutWithFuel() && ignitionTarget->ReachIgnitionPoint(at, distance) &&
                    (!best || distance < bestDistance)) {
                    best = s;
                    bestDistance = distance;
                }
            }
        }
    if (best) {
        // The final position lies 0.05 along the second row of the segment's placement, the row
        // TryLink uses as the surface normal.
        ignitionTarget->MoveIgnitionTarget(DecalMadd(*best->GetPosition(true), best->placement.r[1], 0.05f));
        ignitionTarget->SetIgnitionDecal(best);
    } else {
        // The search leaves the target on the last segment it tried, so it has to be sent back to
        // the hero when none was suitable.
        ignitionTarget->MoveIgnitionTarget(hero);
        ignitionTarget->SetIgnitionDecal(nullptr);
    }
}

void CDecalManager::Update() {
    ZORVA_ASSERT_MAIN_THREAD();
    ZORVA_ASSERT_MAIN_THREAD();
    // Retired fire blocks: a frame of grace, one more while the brush leaves the fire system.
    IFireBrushHost& fire = FireBrushHost();
    for (CDecalFireBlock* block = retireHead_; block;) {
        // Read first, because giving the block back clears its links.
        CDecalFireBlock* next = block->next;
        // A block arrives with -1. The first pass makes that -2, the next one asks for the removal
        // of a registered brush, and the one after that returns the block to its pool; an
        // unregistered block goes back one pass sooner.
        if (block->users >= -1) {
            --block->users;
        } else if (block->registered) {
            // A full pending-removal list keeps the block retired until a later frame has room.
            if (fire.QueueBrushRemove(block->brush)) block->registered = block->companion = 0;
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
    UpdatePaths();
    store_.Update();
    // Only the job at the tail receives rays in a frame. It stays there until ProcessRaycastJob
    // reports it finished, and the job before it then gets its turn in the next update.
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
    if (!store_.Head() && !pathHead_) return;
    CGenericDisplayList* batch = DecalWorld().DecalBatch();
    if (!batch) return;
    DrawPaths(*batch);
    store_.Draw(*batch);
}

void CDecalManager::OnEngineQuit() {
    // The totals are logged before Reset, which would bring them to zero.
    ObjectLog().Message("Decal manager: %d decals, %d paths, %d trails, %d segments\n", store_.Count(),
                        pathCount_, TrailTotal(), SegmentTotal());
    char brushes[256];
    FireBrushSummary(brushes, sizeof(brushes));
    ObjectLog().Message("%s\n", brushes);
    Reset();
}

// Empties the world but keeps the pools and their memory, unlike DestroyPools, so new decals can
// be placed straight afterwards.
void CDecalManager::Reset() {
    ZORVA_ASSERT_MAIN_THREAD();
    DestroyAllPaths();
    store_.RemoveAll();
    while (pendingHead_) {
        DelayedDecalRequest* entry = pendingHead_;
        // Unlinking moves pendingHead_ on, which ends the loop, and it has to happen before the
        // entry returns to the pool.
        UnlinkDelayed(entry);
        delayed_.Give(entry);
    }
}

// Removes the bank's trails and entity decals. A path left without trails stays in the list until
// UpdatePaths destroys it.
void CDecalManager::OnOwnerUnloaded(const CResourceBank* bank) {
    for (CDecalPath* path = pathHead_; path; path = path->next)
        path->RemoveOwnedBy(bank);
    store_.RemoveOwnedBy(bank);
}

void CDecalManager::RemovePathsOfDecalType17() {
    for (CDecalPath* path = pathHead_; path;) {
        CDecalPath* following = path->next;
        // The type comes from the first segment that has a configuration, with the path's own type
        // as the fallback. The successor is saved above because destroying the path clears its
        // links.
        if (path->FirstDecalType() == 17) DestroyPath(path);
        path = following;
    }
}

int32_t CDecalManager::TrailTotal() const {
    int32_t total = 0;
    for (const CDecalPath* path = pathHead_; path; path = path->next)
        total += path->trailCount;
    return total;
}

int32_t CDecalManager::SegmentTotal() const {
    int32_t total = 0;
    for (const CDecalPath* path = pathHead_; path; path = path->next)
        total += path->SegmentTotal();
    return total;
}

// Clears the pointer in the three places that hold one: waiting requests, entity decals and trail
// segments. The decals themselves stay.
void CDecalManager::DetachListener(CDecalListener* listener) {
    for (DelayedDecalRequest* entry = pendingHead_; entry; entry = entry->next)
        if (entry->listener == listener) entry->listener = nullptr;
    for (CDecalEntity* d = store_.Head(); d; d = d->liveNext)
        if (d->listener == listener) d->listener = nullptr;
    for (CDecalPath* path = pathHead_; path; path = path->next)
        for (CDecalSkid* trail = path->trailHead; trail; trail = trail->next)
            for (CDecalSegment* s = trail->firstSegment; s; s = s->next)
                if (s->listener == listener) s->listener = nullptr;
}
