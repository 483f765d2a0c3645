/*
 * Keeps the live decals in one doubly linked list and moves each between that list and its pool.
 * Add makes room with Reclaim, takes a pooled decal and lets Insert place it beside its own kind.
 * Draw depends on that order, because it opens a new strip wherever the group changes. Removals go
 * through Remove, which moves head_ on before the decal returns to its pool. Reclaim mostly
 * shortens lives by moving birthTime back, so the actual removal often happens later, in Update.
 */
#include "game/effects/decals/decal_store.h"

#include "engine/platform/contract.h"
#include "engine/render/core/displaylists/batch.h"
#include "game/effects/decals/decal_world.h"

namespace {

bool IsFlat(const CDecal& decal) {
    return (decal.surfaceFlags & kDecalSurfaceFlat) != 0;
}

bool SameGroup(const CDecal& a, const CDecal& b) {
    return a.material == b.material && IsFlat(a) == IsFlat(b);
}

}  // namespace

int32_t CDecalStore::Count() const {
    int32_t n = 0;
    for (const CDecalEntity* d = head_; d; d = d->liveNext)
        ++n;
    return n;
}

CDecalEntity* CDecalStore::Add(CDecalEntity& templ) {
    // A template without a configuration counts as class 0 and draws on the plain pool, as does
    // any class other than 1 or 2.
    const int32_t capacityClass = templ.config ? templ.config->decalCapacity : 0;
    const float now = DecalWorld().Now();
    CDecalEntity* decal = nullptr;
    switch (capacityClass) {
        case 1:
            if (!pools_.fire) return nullptr;
            Reclaim(pools_.fire->capacity, pools_.fire->used, now);
            decal = pools_.fire->Take();
            break;
        case 2:
            if (!pools_.stimulus) return nullptr;
            Reclaim(pools_.stimulus->capacity, pools_.stimulus->used, now);
            decal = pools_.stimulus->Take();
            break;
        default:
            if (!pools_.plain) return nullptr;
            Reclaim(pools_.plain->capacity, pools_.plain->used, now);
            decal = pools_.plain->Take();
            break;
    }
    if (!decal) return nullptr;
    Insert(decal, templ);
    // Ignite follows Insert because it needs the placement and carrier matrix prepared there. It
    // is handed the address of the decal's own carrierMatrix, and the type test guards the
    // downcast.
    if (decal->GetType() == 6 && decal->config)
        static_cast<CDecalEntityFire*>(decal)->fireLink.Ignite(
            decal, decal->placement, decal->config->fireParams, &decal->carrierMatrix);
    if (decal->listener) decal->listener->OnDecalCreated(decal);
    return decal;
}

// The number to shorten comes from one pool's capacity, but the candidates come from the whole
// list, whichever pool they belong to.
void CDecalStore::Reclaim(int32_t capacity, int32_t used, float now) {
    const int32_t third = capacity / 3;
    const int32_t freeCount = capacity - used;
    // For a capacity below 3, third is 0 and this returns, which keeps the division below from
    // meeting a zero.
    if (freeCount >= third) return;
    // For a capacity of 256, third is 85 and third / 3 is 28: 56 free slots give 28 / 56.67, about
    // 0.49, and 28 free slots give 0.
    const float ratio = float(freeCount - third / 3) / (2.0f * float(third) / 3.0f);
    // The third oldest, oldest first, in a bounded list through the reclaim links.
    CDecalEntity* first = nullptr;
    CDecalEntity* last = nullptr;
    int32_t count = 0;
    for (CDecalEntity* d = head_; d; d = d->liveNext) {
        d->hastened = 0;
        d->reclaimNext = d->reclaimPrevious = nullptr;
        const float age = now - d->birthTime;
        // It goes after the last entry that is not younger than it, searched from the youngest end: the
        // store lists its decals mostly oldest first, so this is usually the end itself.
        CDecalEntity* after = last;
        while (after && now - after->birthTime < age)
            after = after->reclaimPrevious;
        if (after == last && count >= third) continue;  // younger than every entry of a full list
        d->reclaimPrevious = after;
        d->reclaimNext = after ? after->reclaimNext : first;
        if (d->reclaimNext)
            d->reclaimNext->reclaimPrevious = d;
        else
            last = d;
        if (after)
            after->reclaimNext = d;
        else
            first = d;
        if (++count > third) {
            CDecalEntity* dropped = last;
            last = dropped->reclaimPrevious;
            if (last) last->reclaimNext = nullptr;
            // The loop below clears the links of kept entries only, so a dropped one is cleared
            // here.
            dropped->reclaimPrevious = nullptr;
            --count;
        }
    }
    for (CDecalEntity* d = first; d;) {
        CDecalEntity* next = d->reclaimNext;
        d->reclaimNext = d->reclaimPrevious = nullptr;
        const float life = d->GetLifeTime(d->contactType);
        const float age = now - d->birthTime;
        const float cut = (life - age) * ratio;
        if (life > 0.0f && cut > 0.0f) {
            // The age becomes life - cut, leaving exactly cut to live. With life 10, age 4 and
            // ratio 0.5, cut is 3 and the birth time moves to now - 7.
            d->birthTime = now - (life - cut);
            d->hastened = 1;
        } else {
            Remove(d);
        }
        d = next;
    }
}

void CDecalStore::Insert(CDecalEntity* decal, CDecalEntity& templ) {
    if (!decal) return;
    decal->CopyFrom(templ);
    // Orient below works against this matrix, so it must be refreshed first.
    decal->RefreshCarrierMatrix();
    // The length axis the template was placed with, re-expressed against the carrier.
    const Vec4 direction = templ.placement.r[0];
    decal->worldPosition = *templ.GetPosition(false);
    Orient(*decal, &direction, decal->carrierMatrix);
    decal->UpdateCorners(true);
    decal->store = this;
    decal->liveNext = decal->livePrevious = nullptr;
    if (!head_) {
        head_ = decal;
        return;
    }
    // After the last decal of its material and flat flag, else after the last of its material, else at
    // the end: the groups stay whole.
    CDecalEntity* after = nullptr;
    CDecalEntity* lastOfMaterial = nullptr;
    CDecalEntity* tail = head_;
    for (CDecalEntity* d = head_; d; d = d->liveNext) {
        if (SameGroup(*d, *decal)) after = d;
        if (d->material == decal->material) lastOfMaterial = d;
        tail = d;
    }
    // With a list of flat A, flat A, B, a non-flat A finds no group of its own and goes after the
    // second A, not after B, so material A stays in one run.
    if (!after) after = lastOfMaterial ? lastOfMaterial : tail;
    decal->livePrevious = after;
    decal->liveNext = after->liveNext;
    if (after->liveNext) after->liveNext->livePrevious = decal;
    after->liveNext = decal;
}

void CDecalStore::GiveBack(CDecalEntity* decal) {
    decal->store = nullptr;
    // The type decides both the pool and the downcast; a decal of another type is detached from
    // the store but goes to no pool.
    switch (decal->GetType()) {
        case 6:
            if (pools_.fire) pools_.fire->Give(static_cast<CDecalEntityFire*>(decal));
            break;
        case 7:
            if (pools_.stimulus) pools_.stimulus->Give(static_cast<CDecalEntityStimulis*>(decal));
            break;
        case 5:
            if (pools_.plain) pools_.plain->Give(decal);
            break;
        default:
            break;
    }
}

void CDecalStore::Remove(CDecalEntity* decal) {
    if (!decal) return;
    if (decal == head_) head_ = decal->liveNext;
    decal->Release();
    GiveBack(decal);
}

void CDecalStore::Update() {
    ZORVA_ASSERT_MAIN_THREAD();
    ZORVA_ASSERT_MAIN_THREAD();
    CDecalWorld& world = DecalWorld();
    const float now = world.Now(), dt = world.TimeStep();
    for (CDecalEntity* d = head_; d;) {
        d->Update(now, dt);
        // The link is read after the decal's own step but before Remove, which hands the decal
        // back.
        CDecalEntity* next = d->liveNext;
        if (d->dead || now - d->birthTime > d->GetLifeTime(d->contactType)) Remove(d);
        d = next;
    }
}

void CDecalStore::Draw(CGenericDisplayList& writer) {
    if (!head_) return;
    writer.Reset();
    CDecalEntity* d = head_;
    while (d) {
        ApplyMaterialOptions(*d);
        CDecalEntity* groupHead = d;
        // A batch the render side has not enabled yet draws nothing this frame.
        if (writer.Begin() != 0) return;
        if (writer.Material() != groupHead->material) writer.SetMaterial(groupHead->material);
        // The group head matches itself, so each pass emits at least one quad and moves d forward.
        for (; d && SameGroup(*d, *groupHead); d = d->liveNext)
            EmitQuad(*d, writer);
        if (CloseStrip(writer) != 0) return;
    }
}

void CDecalStore::RemoveOwnedBy(const CResourceBank* bank) {
    for (CDecalEntity* d = head_; d;) {
        CDecalEntity* next = d->liveNext;
        if (d->IsOwnedBy(bank)) Remove(d);
        d = next;
    }
}

void CDecalStore::RemoveByConfig(const SplashDecalConfig* config) {
    for (CDecalEntity* d = head_; d;) {
        CDecalEntity* next = d->liveNext;
        // Configurations are compared by address, so a null argument removes the decals that have
        // none.
        if (d->config == config) Remove(d);
        d = next;
    }
}

void CDecalStore::RemoveAll() {
    while (head_)
        Remove(head_);
}

bool CDecalStore::CanPlaceStimulus(CDecalEntity* candidate) const {
    if (!candidate) return true;
    const Vec4 p = *candidate->GetPosition(false);
    for (CDecalEntity* d = head_; d; d = d->liveNext) {
        if (d == candidate || d->GetType() != 7) continue;
        const Vec4* s = d->GetStimulusPosition();
        if (d->GetStimulusCountdown() <= 0.0f || !s) continue;
        const Vec4 delta = Vec4Sub(*d->GetPosition(false), p);
        // The distance is compared squared: 1.5 apart gives 2.25 and refuses, while exactly 2
        // apart gives 4 and is allowed.
        if (Vec4Dot(delta, delta) < 4.0f) return false;
    }
    return true;
}
