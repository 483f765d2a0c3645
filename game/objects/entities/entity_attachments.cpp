// Carried entities, zones and paths, and the effects attached to an entity: the link pools, when links
// are made and released, their update each frame, and the holds on effects outside update list 3.
#include <cstring>
#include <initializer_list>
#include <new>

#include "engine/platform/memory/pool.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/core/config/game_config.h"
#include "game/objects/entities/entity.h"
#include "game/objects/entities/entity_world.h"
#include "game/objects/fx_resource.h"
#include "game/objects/hashes.h"
#include "game/objects/registry/object_banks.h"
#include "game/objects/registry/object_host.h"
#include "game/resources/banks/resource_bank.h"  // the bank is the anchor of references to its objects

namespace {

constexpr uint32_t kListThree = 3;
constexpr uint32_t kAttachmentsDueFlag = 0x4;
constexpr float kWeatherUpFacing = 0.25f;  // how upright a weather effect must stand to keep playing

enum EPool : uint32_t { kEntityLinks, kZoneLinks, kPathLinks, kEffects, kPools };

CFixedPool s_pools[kPools];
RainQuery s_rainQuery = nullptr;

template <class T>
T* TakeFromPool(EPool pool) {
    void* element = s_pools[pool].Alloc();
    return element ? new (element) T : nullptr;
}

template <class T>
void ReturnToPool(EPool pool, T* element) {
    element->~T();
    s_pools[pool].Free(element);
}

// The placement in the carrier's frame.
Mat44 RelativeTo(const Mat44& placement, const Mat44& frame) {
    return Mat44Mul(placement, Mat44InverseRigid(frame));
}

void Hold(oxFxHandle& handle, bool hold) {
    handle.SetHoldA(hold);
    handle.SetHoldB(hold);
}

void SetIntensity(oxFxHandle& handle, float intensity) {
    handle.SetParameters(&intensity, 1);
}

// Stops a running effect and lets go of it.
void Terminate(CAttachedFx& record) {
    record.handle.Finish();
    record.handle = {};
    record.owner.Reset();
}

template <class Item>
void ReadLinkPlacement(Item& item, const oxXMBNode& node) {
    item.bone = XmbReadInt(node, "LinkToBone", 0);
    item.hierarchyNode = ReadPropertyU64(node, "LinkToHierarchy");
    item.linkValue = XmbReadFloat(node, "LinkAtValue", -1.0f);
}

void ReadCarriedObject(CCarriedObject& item, const oxXMBNode& node, const char* idKey) {
    item.id = ReadPropertyU64(node, idKey);
    ReadLinkPlacement(item, node);
    item.flags = XmbReadFirstIntDefault(node.GetChildByName("Flags"), 0);
}

// Up to four floats of the key's array; each keeps its value where the array stops.
void ReadFloatArray(const oxXMBNode& node, const char* key, float* out, int32_t count) {
    const oxXMBNode values = node.GetChildByName(key);
    const int32_t stored = values.GetArraySize();
    for (int32_t i = 0; i < count && i < stored; ++i)
        out[i] = values.GetArrayItem(i).GetFloat();
}

CCarriedObjectLink* FindObjectLink(const CLinkList<CCarriedObjectLink>& list,
                                   const CCarriedPlacement& object) {
    for (CCarriedObjectLink* link = list.head; link; link = link->next)
        if (link->object == &object) return link;
    return nullptr;
}

}  // namespace

// ---- Items and pools --------------------------------------------------------------------------------

void CCarriedEntity::Read(CCarriedEntity& item, const oxXMBNode& node) {
    item.entityFlags = XmbReadFirstIntDefault(node.GetChildByName("EntityFlags"), 0);
    item.entityId = ReadPropertyU64(node, "Entity");
    ReadLinkPlacement(item, node);
    item.draggedBody = ReadPropertyU64(node, "DraggedBody");
    item.flags = XmbReadFirstIntDefault(node.GetChildByName("Flags"), 0);
}

void CCarriedZone::Read(CCarriedZone& item, const oxXMBNode& node) {
    ReadCarriedObject(item, node, "Zone");
}

void CCarriedPath::Read(CCarriedPath& item, const oxXMBNode& node) {
    ReadCarriedObject(item, node, "Path");
}

void CCarriedFx::ReadProperties(CCarriedFx& item, const oxXMBNode& node) {
    item.fxFlags = XmbReadFirstIntDefault(node.GetChildByName("FxFlags"), 0);
    item.fxId = ReadPropertyU64(node, "Fx");
    ReadLinkPlacement(item, node);
    item.fireBoneStarter = XmbReadInt(node, "FireBoneStarter", 0);
    item.carryFlags = XmbReadFirstIntDefault(node.GetChildByName("CarryFlags"), 0);
    ReadFloatArray(node, "Rot", &item.rotation.x, 4);
    ReadFloatArray(node, "Pos", &item.position.x, 3);
    item.fadeInTime = XmbReadFloat(node, "FadeInTime", 0.0f);
    item.fadeOutTime = XmbReadFloat(node, "FadeOutTime", 0.0f);
    item.triggerDelay = XmbReadFloat(node, "TriggerDelayTime", 0.0f);
}

void ReadAimOffsets(float (&offsets)[6], const oxXMBNode& node) {
    static const char* const kKeys[6] = {"TargetOffsetLeft",    "TargetOffsetUp",
                                         "TargetOffsetFront",   "DebugTargetOffsetLeft",
                                         "DebugTargetOffsetUp", "DebugTargetOffsetFront"};
    for (int i = 0; i < 6; ++i)
        offsets[i] = XmbReadFloat(node, kKeys[i], 0.0f);
}

void CBoneChain::Read(CBoneChain& chain, CResourceBank* bank, const oxXMBNode& node) {
    const oxXMBNode name = node.GetChildByName("name");
    const bool text = name.GetType() == kXmbString && !name.IsArray() && name.GetData();
    chain.nameHash = text ? HashString(reinterpret_cast<const char*>(name.GetData())) : 0;
    chain.rootBone = ReadPropertyU64(node, "chainRoot");
    chain.bones = nullptr;
    chain.boneCount = 0;
    const oxXMBNode items = node.GetChildByName("chainBones");
    const int32_t count = items.GetArraySize();
    if (count <= 0) return;
    auto* bones = static_cast<uint64_t*>(ObjectBanks().ArenaAlloc(bank, sizeof(uint64_t) * size_t(count)));
    if (!bones) return;
    for (int32_t i = 0; i < count; ++i)
        bones[i] = ReadPropertyU64(items.GetArrayItem(i), "physBone");
    chain.bones = bones;
    chain.boneCount = uint32_t(count);
}

void CreateAttachmentPools() {
    const auto& system = g_GameConfig.System;
    const int32_t sizes[kPools] = {system.MaxCarriedEntities, system.MaxCarriedZones, system.MaxCarriedPaths,
                                   system.MaxCarriedFxes};
    const uint32_t elementSizes[kPools] = {sizeof(CCarriedEntityLink), sizeof(CCarriedObjectLink),
                                           sizeof(CCarriedObjectLink), sizeof(CAttachedFx)};
    for (uint32_t i = 0; i < kPools; ++i)
        s_pools[i].Create(sizes[i] > 0 ? static_cast<uint32_t>(sizes[i]) : 0, elementSizes[i]);
}

void DestroyAttachmentPools() {
    for (CFixedPool& pool : s_pools)
        pool.Destroy();
}

uint32_t AttachmentPoolUsed(uint32_t pool) {
    return pool < kPools ? s_pools[pool].Used() : 0;
}

void SetRainQuery(RainQuery query) {
    s_rainQuery = query;
}

// ---- Carried entities, zones and paths --------------------------------------------------------------

bool CEntity::CarryEntity(CEntity& entity, const CCarriedEntity* params) {
    if (carrier.value) return false;
    auto* link = TakeFromPool<CCarriedEntityLink>(kEntityLinks);
    if (!link) return false;
    link->carrier.Assign(this);
    link->carried.Assign(&entity);
    link->params = params;
    link->offset = RelativeTo(entity.worldMatrix, worldMatrix);
    entity.SetCarrier(this);
    carriedEntityLinks.Append(link);
    return true;
}

void CEntity::UncarryEntity(CEntity& entity) {
    for (CCarriedEntityLink* link = carriedEntityLinks.head; link; link = link->next) {
        if (link->carried.value != &entity) continue;
        carriedEntityLinks.Unlink(link);
        if (entity.carrier.value == this) entity.carrier.Reset();
        link->carrier.Reset();
        link->carried.Reset();
        ReturnToPool(kEntityLinks, link);
        return;
    }
}

void CEntity::SuspendCarry(CEntity& entity) {
    for (CCarriedEntityLink* link = carriedEntityLinks.head; link; link = link->next)
        if (link->carried.value == &entity) link->flags |= kCarrySuspended;
}

void CEntity::ResumeCarry(CEntity& entity) {
    for (CCarriedEntityLink* link = carriedEntityLinks.head; link; link = link->next) {
        if (link->carried.value != &entity) continue;
        link->flags &= ~kCarrySuspended;
        link->offset = RelativeTo(entity.worldMatrix, worldMatrix);
    }
}

namespace {

bool CarryObject(CLinkList<CCarriedObjectLink>& list, EPool pool, CCarriedPlacement& object,
                 const Mat44& offset, const CCarriedObject* params) {
    auto* link = TakeFromPool<CCarriedObjectLink>(pool);
    if (!link) return false;
    link->object = &object;
    link->offset = offset;
    link->params = params;
    list.Append(link);
    return true;
}

void UncarryObject(CLinkList<CCarriedObjectLink>& list, EPool pool, CCarriedPlacement& object) {
    if (CCarriedObjectLink* link = FindObjectLink(list, object)) {
        list.Unlink(link);
        ReturnToPool(pool, link);
    }
}

void UpdateObjectLinks(CLinkList<CCarriedObjectLink>& list, const Mat44& frame) {
    for (CCarriedObjectLink* link = list.head; link; link = link->next) {
        if (link->flags & kCarrySuspended) continue;
        link->matrix = Mat44Mul(link->offset, frame);
        link->object->SetCarriedMatrix(link->matrix);
    }
}

}  // namespace

bool CEntity::CarryZone(CCarriedPlacement& zone, const Mat44& offset, const CCarriedObject* params) {
    return CarryObject(carriedZoneLinks, kZoneLinks, zone, offset, params);
}

void CEntity::UncarryZone(CCarriedPlacement& zone) {
    UncarryObject(carriedZoneLinks, kZoneLinks, zone);
}

bool CEntity::CarryPath(CCarriedPlacement& path, const Mat44& offset, const CCarriedObject* params) {
    return CarryObject(carriedPathLinks, kPathLinks, path, offset, params);
}

void CEntity::UncarryPath(CCarriedPlacement& path) {
    UncarryObject(carriedPathLinks, kPathLinks, path);
}

uint32_t CEntity::CollectCarriedTree(CEntity** array, uint32_t count, uint32_t capacity) {
    if (count >= capacity) return count;
    array[count++] = this;
    for (CCarriedEntityLink* link = carriedEntityLinks.head; link; link = link->next)
        if (auto* carried = static_cast<CEntity*>(link->carried.value))
            count = carried->CollectCarriedTree(array, count, capacity);
    return count;
}

// ---- Attached effects -------------------------------------------------------------------------------

oxFxHandle CEntity::SpawnAttachedFx(const CFxResource* effect, const CFxStartParams& params) {
    oxFxManager* manager = FxManager();
    if (!effect || !manager) return {};
    auto* record = TakeFromPool<CAttachedFx>(kEffects);
    if (!record) return {};
    if (!manager->CreateInstance(*effect, record->handle)) {
        ReturnToPool(kEffects, record);
        return {};
    }
    float matrix[16];
    std::memcpy(matrix, &params.matrix, sizeof matrix);
    record->handle.SetMatrix(matrix);
    if (params.scale != 1.0f) SetIntensity(record->handle, params.scale);
    // A new instance waits to be started: the effect plays from its beginning.
    record->handle.Start(0.0f);
    if (!IsInList(kListThree) && record->handle.IsEnabled()) Hold(record->handle, true);
    record->owner.Assign(this);
    attachedFx.Append(record);
    return record->handle;
}

void CEntity::ReleaseFxLink(const oxFxHandle& handle) {
    for (CAttachedFx* record = attachedFx.head; record; record = record->next) {
        if (record->handle.serial != handle.serial || record->handle.instance != handle.instance) continue;
        attachedFx.Unlink(record);
        Terminate(*record);
        ReturnToPool(kEffects, record);
        return;
    }
}

void CEntity::HoldAttachedFx(bool hold) {
    for (CAttachedFx* record = attachedFx.head; record; record = record->next)
        if (record->handle.IsEnabled()) Hold(record->handle, hold);
}

namespace {

// Lets go of a link's effect: stopped and its record released.
void DropFxLink(CEntity& entity, CCarriedFx& record) {
    entity.ReleaseFxLink(record.handle);
    record.handle = {};
    record.fxFlags &= ~kFxLinkFadedOut;
}

// Plays a link's effect again from its start with the link's intensity and fade time.
void RestartFxLink(CEntity& entity, CCarriedFx& record) {
    SetIntensity(record.handle, record.intensity);
    record.handle.SetFadeTime(record.fadeOutTime);
    record.handle.Restart(0.0f);
    if (!entity.IsInList(kListThree) && record.handle.IsEnabled()) Hold(record.handle, true);
}

}  // namespace

void CEntity::StartFxLink(CCarriedFx& record, bool restart, bool detach, float scale) {
    if (!record.effect) return;
    if (restart && record.handle.instance && !record.handle.IsEnabled()) DropFxLink(*this, record);
    if (!record.handle.IsValid()) {
        record.fxFlags &= ~kFxLinkFadedOut;
        CFxStartParams params;
        Mat44 start;
        GetStartMatrix(start, false);
        params.matrix = Mat44Mul(MatrixFromQuatPos(record.rotation, record.position), start);
        params.attachToDisplay = (record.fxFlags & kFxLinkAttachToDisplay) != 0;
        params.scale = scale;
        record.handle = SpawnAttachedFx(record.effect, params);
        if (record.handle.IsValid())
            ObjectLog().Message("Entity %s: effect %s started\n", name, record.effect->name);
        if (detach) record.handle = {};
        return;
    }
    if (record.fxFlags & kFxLinkFadedOut) {
        RestartFxLink(*this, record);
        record.fxFlags &= ~kFxLinkFadedOut;
    } else if (record.handle.IsFading() || !record.handle.IsEnabled()) {
        RestartFxLink(*this, record);
    }
}

void CEntity::RefreshFxLink(CCarriedFx& record) {
    if (!record.handle.IsEnabled()) return;
    record.handle.SetFadeTime(record.fadeOutTime);
    record.handle.StopWithFade();
    record.fxFlags &= ~kFxLinkFadedOut;
}

void CEntity::FadeOutFxLink(CCarriedFx& record) {
    if (record.fxFlags & kFxLinkFadedOut) return;
    record.fxFlags |= kFxLinkFadedOut;
    record.handle.SetFadeTime(record.fadeOutTime);
    record.handle.StopWithFade();
}

void CEntity::RefadeFxLinks() {
    for (uint32_t i = 0; i < fxLinkCount; ++i) {
        CCarriedFx& record = fxLinks[i];
        if (!(record.fxFlags & kFxLinkFadedOut)) continue;
        record.fxFlags &= ~kFxLinkFadedOut;
        if (record.handle.instance) FadeOutFxLink(record);
    }
}

bool CEntity::StartFxLinkAt(uint32_t index) {
    if (index >= fxLinkCount) return false;
    StartFxLink(fxLinks[index], false, false, 1.0f);
    return true;
}

bool CEntity::RefreshFxLinkAt(uint32_t index) {
    if (index >= fxLinkCount) return false;
    RefreshFxLink(fxLinks[index]);
    return true;
}

bool CEntity::IsFxLinkRunning(uint32_t index) const {
    return index < fxLinkCount && fxLinks[index].handle.IsEnabled();
}

// ---- Whole sets -------------------------------------------------------------------------------------

void CEntity::AttachAll() {
    for (uint32_t i = 0; i < carriedEntityCount; ++i) {
        const CCarriedEntity& item = carriedEntities[i];
        if (!(item.flags & kCarriedNotAtAttach) && item.entity) CarryEntity(*item.entity, &item);
    }
    for (uint32_t i = 0; i < carriedZoneCount; ++i)
        if (CCarriedPlacement* zone = carriedZones[i].object)
            CarryZone(*zone, RelativeTo(zone->GetCarriedMatrix(), worldMatrix), &carriedZones[i]);
    for (uint32_t i = 0; i < carriedPathCount; ++i)
        if (CCarriedPlacement* path = carriedPaths[i].object)
            CarryPath(*path, RelativeTo(path->GetCarriedMatrix(), worldMatrix), &carriedPaths[i]);
    for (uint32_t i = 0; i < fxLinkCount; ++i)
        if (fxLinks[i].fxFlags & kFxLinkStartWithEntity) StartFxLink(fxLinks[i], false, false, 1.0f);
}

void CEntity::ResolveCarriedObjects() {
    CEntityWorld& world = EntityWorld();
    for (uint32_t i = 0; i < carriedEntityCount; ++i)
        carriedEntities[i].entity = BehaviorWorld().FindEntity(bank, carriedEntities[i].entityId);
    for (uint32_t i = 0; i < carriedZoneCount; ++i)
        carriedZones[i].object = world.FindCarriedZone(bank, carriedZones[i].id);
    for (uint32_t i = 0; i < carriedPathCount; ++i)
        carriedPaths[i].object = world.FindCarriedPath(bank, carriedPaths[i].id);
    for (uint32_t i = 0; i < fxLinkCount; ++i) {
        fxLinks[i].effect = world.FindFxResource(bank, fxLinks[i].fxId);
        if (!fxLinks[i].effect && fxLinks[i].fxId != 0)
            ObjectLog().Error("Entity %s: effect %016llX of an effect link is not in its bank\n", name,
                              static_cast<unsigned long long>(fxLinks[i].fxId));
    }
}

void CEntity::ForgetCarriedObjects() {
    for (uint32_t i = fxLinkCount; i-- > 0;)
        fxLinks[i].effect = nullptr;
    for (uint32_t i = carriedPathCount; i-- > 0;)
        carriedPaths[i].object = nullptr;
    for (uint32_t i = carriedZoneCount; i-- > 0;)
        carriedZones[i].object = nullptr;
    for (uint32_t i = 0; i < carriedEntityCount; ++i)
        carriedEntities[i].entity = nullptr;
}

void CEntity::ReleaseAttachments() {
    while (CAttachedFx* record = attachedFx.head) {
        attachedFx.Unlink(record);
        Terminate(*record);
        ReturnToPool(kEffects, record);
    }
    // The links are released directly: a carried entity may already be gone (its reference reset).
    while (CCarriedEntityLink* link = carriedEntityLinks.head) {
        carriedEntityLinks.Unlink(link);
        if (auto* carried = static_cast<CEntity*>(link->carried.value);
            carried && carried->carrier.value == this)
            carried->carrier.Reset();
        link->carrier.Reset();
        link->carried.Reset();
        ReturnToPool(kEntityLinks, link);
    }
    for (CLinkList<CCarriedObjectLink>* list : {&carriedZoneLinks, &carriedPathLinks}) {
        const EPool pool = list == &carriedZoneLinks ? kZoneLinks : kPathLinks;
        while (CCarriedObjectLink* link = list->head) {
            list->Unlink(link);
            ReturnToPool(pool, link);
        }
    }
}

void CEntity::SetCarrier(CEntity* newCarrier) {
    carrier.Assign(newCarrier);
}

void CEntity::ReleaseFxLinks() {
    for (uint32_t i = fxLinkCount; i-- > 0;)
        if (fxLinks[i].handle.instance) DropFxLink(*this, fxLinks[i]);
}

void CEntity::UncarryZones() {
    for (uint32_t i = carriedZoneCount; i-- > 0;)
        if (carriedZones[i].object) UncarryZone(*carriedZones[i].object);
}

void CEntity::DetachAll() {
    ReleaseFxLinks();
    for (uint32_t i = carriedPathCount; i-- > 0;)
        if (carriedPaths[i].object) UncarryPath(*carriedPaths[i].object);
    UncarryZones();
    for (uint32_t i = carriedEntityCount; i-- > 0;) {
        CEntity* carried = carriedEntities[i].entity;
        if (carried && carried->carrier.value == this) UncarryEntity(*carried);
    }
}

void CEntity::UpdateAttachments() {
    for (CCarriedEntityLink* link = carriedEntityLinks.head; link; link = link->next) {
        auto* carried = static_cast<CEntity*>(link->carried.value);
        if (carried && !(link->flags & kCarrySuspended))
            carried->SetMatrixWithBody(Mat44Mul(link->offset, worldMatrix));
    }
    UpdateObjectLinks(carriedZoneLinks, worldMatrix);
    UpdateObjectLinks(carriedPathLinks, worldMatrix);

    for (CAttachedFx* record = attachedFx.head; record;) {
        CAttachedFx* next = record->next;
        if (!record->handle.IsEnabled()) {
            attachedFx.Unlink(record);
            Terminate(*record);
            ReturnToPool(kEffects, record);
        }
        record = next;
    }
    UpdateWeatherFx();
    stateFlags &= ~kAttachmentsDueFlag;
}

void CEntity::UpdateWeatherFx() {
    const bool raining = g_GameConfig.RainSystem.EnableRendering && s_rainQuery && s_rainQuery(*this);
    for (uint32_t i = 0; i < fxLinkCount; ++i) {
        CCarriedFx& record = fxLinks[i];
        if (!(record.fxFlags & kFxLinkWeather)) continue;
        if (record.handle.IsEnabled()) {
            const float upFacing = record.handle.Get()->world[5];  // up axis . world up
            if (raining && upFacing > kWeatherUpFacing)
                StartFxLink(record, false, false, 1.0f);
            else
                RefreshFxLink(record);
        } else if (raining) {
            StartFxLink(record, true, false, 1.0f);
        } else if (record.handle.instance) {
            RefreshFxLink(record);
        }
    }
}

void CEntity::ReleaseWeatherFx() {
    for (uint32_t i = 0; i < fxLinkCount; ++i)
        if ((fxLinks[i].fxFlags & kFxLinkWeather) && fxLinks[i].handle.instance)
            DropFxLink(*this, fxLinks[i]);
}
