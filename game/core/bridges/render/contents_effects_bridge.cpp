/*
 * Starts, tracks and stops the effects of object contents, handing out numeric ids in place of
 * handles. Start makes a standing effect at a given matrix and Link one carried by the owner's
 * entity; both prune finished records first and store the new handle with Keep. IsRunning and Stop
 * find the record again by its id, where 0 means no effect.
 */
#include "game/core/bridges/render/contents_effects_bridge.h"

#include <algorithm>
#include <cstring>

#include "engine/platform/contract.h"
#include "game/objects/entities/entity.h"
#include "game/objects/entities/entity_links.h"
#include "game/objects/entities/entity_world.h"
#include "game/objects/fx_resource.h"
#include "game/objects/registry/object_host.h"

namespace {

CContentsEffectsBridge s_bridge;

}  // namespace

const CFxResource* CContentsEffectsBridge::Find(uint64_t fx, IContentsOwner& owner, const char* what) const {
    CEntity* entity = owner.ContentsEntity();
    // A zero id or an owner without an entity is passed over silently; only an id missing from the
    // bank is logged.
    if (!fx || !entity) return nullptr;
    const CFxResource* effect = EntityWorld().FindFxResource(entity->bank, fx);
    if (!effect)
        ObjectLog().Error("Contents of %s: %s effect %016llX is not in its bank\n", owner.ContentsName(),
                          what, static_cast<unsigned long long>(fx));
    return effect;
}

// The pointer goes into records_, so it holds only until the next Keep, Prune or erase.
CContentsEffectsBridge::Record* CContentsEffectsBridge::FindRecord(uint64_t instance) {
    for (Record& record : records_)
        if (record.id == instance) return &record;
    return nullptr;
}

void CContentsEffectsBridge::Prune() {
    auto over = [](Record& record) {
        // A linked record stays until its handle turns invalid, even if the effect is inactive,
        // because the instance is given back through the entity. A standing one goes as soon as it
        // is inactive, and its instance is released here.
        if (record.carrier) return !record.handle.IsValid();
        if (record.handle.IsActive()) return false;
        if (record.handle.IsValid()) record.handle.Release();
        return true;
    };
    records_.erase(std::remove_if(records_.begin(), records_.end(), over), records_.end());
}

uint64_t CContentsEffectsBridge::Keep(const oxFxHandle& handle, CEntity* carrier) {
    Record record;
    // Counted up before use, so the first id is 1 and 0 stays free for failure. Forget does not
    // reset the counter, so an old id cannot find a newer effect.
    record.id = ++next_;
    record.handle = handle;
    record.carrier = carrier;
    records_.push_back(record);
    return record.id;
}

uint64_t CContentsEffectsBridge::Start(uint64_t fx, const Mat44& where, IContentsOwner& owner) {
    ZORVA_ASSERT_MAIN_THREAD();
    Prune();
    const CFxResource* effect = Find(fx, owner, "break");
    if (!effect || !FxManager()) return 0;
    oxFxHandle handle;
    if (!FxManager()->CreateInstance(*effect, handle) || !handle.IsValid()) return 0;
    handle.Start(0.0f);
    float values[16];
    std::memcpy(values, &where, sizeof(values));
    handle.SetWorldMatrix(values);
    ObjectLog().Message("Contents of %s: effect %s started\n", owner.ContentsName(), effect->name);
    return Keep(handle, nullptr);
}

uint64_t CContentsEffectsBridge::Link(uint64_t fx, IContentsOwner& owner) {
    ZORVA_ASSERT_MAIN_THREAD();
    Prune();
    const CFxResource* effect = Find(fx, owner, "flow");
    CEntity* entity = owner.ContentsEntity();
    if (!effect || !entity) return 0;
    // Carried at the entity's own origin, following it as the hand moves it.
    CFxStartParams params;
    params.local = &kMat44Identity;
    const oxFxHandle handle = entity->LinkFxInstance(effect, params);
    if (!handle.IsValid()) return 0;
    // Read for the log line only; the link itself uses the identity offset.
    const Mat44 at = owner.ContentsWorldMatrix();
    ObjectLog().Message("Contents of %s: effect %s linked at (%.2f, %.2f, %.2f)\n", owner.ContentsName(),
                        effect->name, at.r[3].x, at.r[3].y, at.r[3].z);
    return Keep(handle, entity);
}

bool CContentsEffectsBridge::IsRunning(uint64_t instance) {
    const Record* record = instance ? FindRecord(instance) : nullptr;
    return record && record->handle.IsActive();
}

void CContentsEffectsBridge::Stop(uint64_t instance) {
    ZORVA_ASSERT_MAIN_THREAD();
    Record* record = instance ? FindRecord(instance) : nullptr;
    if (!record) return;
    if (record->handle.IsValid()) {
        // The carrier decides who gives the instance back: the entity for a linked effect, the
        // bridge for a standing one. The record is erased even when the handle is already invalid.
        if (record->carrier) {
            record->carrier->ReleaseFxLink(record->handle);
        } else {
            record->handle.Finish();
            record->handle.Release();
        }
    }
    records_.erase(records_.begin() + (record - records_.data()));
}

void InstallContentsEffects() {
    s_bridge.Forget();
    SetContentsEffects(&s_bridge);
}

void RemoveContentsEffects() {
    // A service installed by someone else in the meantime is left in place.
    if (ContentsEffects() == &s_bridge) SetContentsEffects(nullptr);
    s_bridge.Forget();
}

CContentsEffectsBridge& ContentsEffectsBridge() {
    return s_bridge;
}
