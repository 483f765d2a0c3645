// Carried entities, zones and paths, and the effects attached to an entity: the link pools, when links
// are made and released, their update each frame, and the holds on effects outside update list 3.
#include <cstring>
#include <initializer_list>
#include <new>

#include "engine/physics/controllers/phys_puredyn.h"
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

// Keeps carried entities, zones, paths and effects attached to an entity through link records
// taken from four fixed pools that entities share, so CreateAttachmentPools has to run before
// links can be made. The Read functions store ids, ResolveCarriedObjects turns those ids into
// pointers, and AttachAll makes links from the pointers it finds. UpdateCarriedLinks then walks
// the entity's link lists and gives back effect records whose update returns false. DetachAll
// works from the resolved pointers and so must come before ForgetCarriedObjects, while
// ReleaseAttachments empties the link lists themselves.
constexpr uint32_t kListThree = 3;
constexpr uint32_t kAttachmentsDueFlag = 0x4;
constexpr float kWeatherUpFacing = 0.25f;  // how upright a weather effect must stand to keep playing

// The values index s_pools and both size arrays in CreateAttachmentPools, so a new kind goes
// before kPools and needs an entry at the same position in each array.
enum EPool : uint32_t { kEntityLinks, kZoneLinks, kPathLinks, kEffects, kPools };

CFixedPool s_pools[kPools];
// While this is null, UpdateWeatherFx takes it as no rain.
RainQuery s_rainQuery = nullptr;

// Constructs the element in raw pool storage. It returns null when the pool hands out nothing, so
// callers check the result before they touch any list.
template <class T>
T* TakeFromPool(EPool pool) {
    void* element = s_pools[pool].Alloc();
    return element ? new (element) T : nullptr;
}

// The pool deals in raw memory, so the destructor has to run here before the storage goes back.
// The element must already be out of its list, and the pool must be the one it came from.
template <class T>
void ReturnToPool(EPool pool, T* element) {
    element->~T();
    s_pools[pool].Free(element);
}

void SetIntensity(oxFxHandle& handle, float intensity) {
    handle.SetParameters(&intensity, 1);
}

// Stops a linked effect and gives its record back.
void ReleaseFxRecord(CLinkList<CLinkedFxInstance>& list, CLinkedFxInstance* record) {
    // The list runs through the record's own next pointer, so the record leaves the list while its
    // memory still belongs to it.
    list.Unlink(record);
    CLinkedFxInstance::Stop(*record);
    ReturnToPool(kEffects, record);
}

template <class Item>
void ReadLinkPlacement(Item& item, const oxXMBNode& node) {
    item.bone = XmbReadInt(node, "LinkToBone", 0);
    item.hierarchyNode = ReadPropertyU64(node, "LinkToHierarchy");
    // A node without LinkAtValue gives -1, not zero.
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

// Compares addresses and returns the first match, or null if this list holds no link to the
// object.
CPlacementCarryLink* FindObjectLink(const CLinkList<CPlacementCarryLink>& list,
                                    const CCarriedPlacement& object) {
    for (CPlacementCarryLink* link = list.head; link; link = link->next)
        if (link->Object == &object) return link;
    return nullptr;
}

CEntityCarryLink* FindEntityLink(const CLinkList<CEntityCarryLink>& list, const CEntity& entity) {
    for (CEntityCarryLink* link = list.head; link; link = link->next)
        if (link->carried.value == &entity) return link;
    return nullptr;
}

// The link-time placement of a carried thing relative to the link's anchor.
void KeepPlacement(CCarryLink& link, const Mat44& world) {
    // Local times Reference gives the world placement back. With unrotated matrices, a thing at x
    // = 5 on an anchor at x = 2 gets a Local x of 3. Reference must be filled in first, so callers
    // start or attach the link before this.
    link.Local = Mat44Mul(world, Mat44InverseRigid(link.Reference));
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
    // Writes through the address of the first component, so x, y, z and w must lie next to each
    // other in memory. An array of two values sets x and y and leaves z and w as the item had
    // them.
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
    // Only a single string with data is hashed. A missing name, an array or another type gives the
    // hash 0.
    chain.nameHash = text ? HashString(reinterpret_cast<const char*>(name.GetData())) : 0;
    chain.rootBone = ReadPropertyU64(node, "chainRoot");
    // The chain is empty until its array has been filled, so a missing list or a failed allocation
    // leaves a null pointer together with a count of 0.
    chain.bones = nullptr;
    chain.boneCount = 0;
    const oxXMBNode items = node.GetChildByName("chainBones");
    const int32_t count = items.GetArraySize();
    if (count <= 0) return;
    // The array comes from the arena of the given bank, and the chain only points to it.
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
    const uint32_t elementSizes[kPools] = {sizeof(CEntityCarryLink), sizeof(CZoneCarryLink),
                                           sizeof(CPathCarryLink), sizeof(CLinkedFxInstance)};
    // A negative configured size would turn into a huge unsigned count, so it becomes 0: a setting
    // of -1 creates a pool of no elements.
    for (uint32_t i = 0; i < kPools; ++i)
        s_pools[i].Create(sizes[i] > 0 ? static_cast<uint32_t>(sizes[i]) : 0, elementSizes[i]);
}

// Does not touch the link lists of entities. Links still in them would point into destroyed pools,
// so entities have to release their attachments first.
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

bool CEntity::CreateLink(CEntity& entity, uint32_t flags, const Mat44* local, uint32_t boneId,
                         uint64_t subObjectId, float anchorValue, uint64_t subPartId, bool placeNow) {
    // An entity that is being carried cannot start to carry another. This keeps the links from
    // closing into a ring: if A carries B, B is refused when it tries to carry A. A deeper tree is
    // therefore built from the bottom up, B taking C before A takes B.
    if (carrier.value || entity.carrier.value || &entity == this) return false;
    auto* link = TakeFromPool<CEntityCarryLink>(kEntityLinks);
    if (!link) return false;
    carriedEntityLinks.Append(link);
    CEntityCarryLink::Start(*link, this, &entity, flags, nullptr, local, boneId, subObjectId, anchorValue,
                            subPartId, placeNow);
    entity.SetCarrier(this);
    return true;
}

bool CEntity::CarryEntity(CEntity& entity, const CCarriedEntity* params) {
    if (carrier.value || &entity == this) return false;
    auto* link = TakeFromPool<CEntityCarryLink>(kEntityLinks);
    if (!link) return false;
    carriedEntityLinks.Append(link);
    // Without params the link goes to bone 0 with no node, no dragged part and
    // kCarryNoAnchorValue.
    const uint32_t bone = params ? static_cast<uint32_t>(params->bone) : 0;
    const uint64_t node = params ? params->hierarchyNode : 0;
    const float value = params ? params->linkValue : kCarryNoAnchorValue;
    const uint64_t part = params ? params->draggedBody : 0;
    CEntityCarryLink::Start(*link, this, &entity, kCarryDefault, nullptr, nullptr, bone, node, value, part,
                            false);
    // No local matrix was given to Start, so the link is to hold the entity where it stands now,
    // and its present world matrix is the placement to keep.
    Mat44 placement = entity.worldMatrix;
    // When the link names a part of the body, the placement of that part is kept in place of the
    // entity's. The cast gives null for another kind of controller or for no body, and then the
    // entity's own matrix stays.
    if (link->subPartId)
        if (auto* pure = dynamic_cast<oxPhysControllerPureDyn*>(entity.body))
            pure->GetBodyWorldMatrix(placement, link->subPartId);
    // Has to stand between Start and Update: it needs the anchor that Start was given, and Update
    // places the entity by the Local computed here.
    KeepPlacement(*link, placement);
    CEntityCarryLink::Update(*link);
    entity.SetCarrier(this);
    return true;
}

void CEntity::UncarryEntity(CEntity& entity) {
    CEntityCarryLink* link = FindEntityLink(carriedEntityLinks, entity);
    if (!link) return;
    // The link leaves the list before Stop, so whatever Stop sets off can no longer find it there.
    carriedEntityLinks.Unlink(link);
    CEntityCarryLink::Stop(*link);
    // The carrier may have changed or been cleared by now, so it is reset only while it still
    // names this entity.
    if (entity.carrier.value == this) entity.carrier.Reset();
    ReturnToPool(kEntityLinks, link);
}

// Hides the link but keeps it in the list and out of the pool, so ResumeCarry can find it again.
// An entity that is not carried here is ignored.
void CEntity::SuspendCarry(CEntity& entity) {
    if (CEntityCarryLink* link = FindEntityLink(carriedEntityLinks, entity)) CEntityCarryLink::Hide(*link);
}

void CEntity::ResumeCarry(CEntity& entity) {
    if (CEntityCarryLink* link = FindEntityLink(carriedEntityLinks, entity)) {
        CEntityCarryLink::Show(*link);
        // Places the entity at once instead of leaving it at its old position until the next
        // UpdateCarriedLinks.
        CEntityCarryLink::Update(*link);
    }
}

namespace {

bool CarryObject(CEntity& carrier, CLinkList<CPlacementCarryLink>& list, EPool pool,
                 CCarriedPlacement& object, const Mat44* local, const CCarriedObject* params) {
    // Zone and path links have their own pools and types but share one base, which is what the
    // list and the rest of this function work with.
    CPlacementCarryLink* link = pool == kZoneLinks
                                    ? static_cast<CPlacementCarryLink*>(TakeFromPool<CZoneCarryLink>(pool))
                                    : TakeFromPool<CPathCarryLink>(pool);
    if (!link) return false;
    const uint32_t bone = params ? static_cast<uint32_t>(params->bone) : 0;
    const uint64_t node = params ? params->hierarchyNode : 0;
    const float value = params ? params->linkValue : kCarryNoAnchorValue;
    // Read before Attach, so that the placement kept is the one the object had before it was
    // linked.
    const Mat44 placement = object.GetCarriedMatrix();
    CCarryLink::Attach(&carrier, *link, kCarryDefault, nullptr, local, bone, node, value);
    // A local matrix from the caller already says where the object sits on the anchor. Only
    // without one is the present placement turned into Local.
    if (!local) KeepPlacement(*link, placement);
    // Must be set before Update, which places this object, and it is also the key by which
    // UncarryObject finds the link.
    link->Object = &object;
    CPlacementCarryLink::Update(*link);
    list.Append(link);
    return true;
}

// The pool must be the one the list's links were taken from. An object without a link in the list
// is ignored.
void UncarryObject(CLinkList<CPlacementCarryLink>& list, EPool pool, CCarriedPlacement& object) {
    if (CPlacementCarryLink* link = FindObjectLink(list, object)) {
        list.Unlink(link);
        CPlacementCarryLink::Stop(*link);
        ReturnToPool(pool, link);
    }
}

}  // namespace

bool CEntity::CarryZone(CCarriedPlacement& zone, const Mat44* local, const CCarriedObject* params) {
    return CarryObject(*this, carriedZoneLinks, kZoneLinks, zone, local, params);
}

void CEntity::UncarryZone(CCarriedPlacement& zone) {
    UncarryObject(carriedZoneLinks, kZoneLinks, zone);
}

bool CEntity::CarryPath(CCarriedPlacement& path, const Mat44* local, const CCarriedObject* params) {
    return CarryObject(*this, carriedPathLinks, kPathLinks, path, local, params);
}

void CEntity::UncarryPath(CCarriedPlacement& path) {
    UncarryObject(carriedPathLinks, kPathLinks, path);
}

// Adds this entity and then, depth first, what it carries, and returns the new count. With room
// for 3, a carrier of A and B where A carries C gives carrier, A, C, and B is left out. The result
// does not tell the caller that the array was too short.
uint32_t CEntity::CollectCarriedTree(CEntity** array, uint32_t count, uint32_t capacity) {
    if (count >= capacity) return count;
    array[count++] = this;
    for (CCarriedEntityLink* link = carriedEntityLinks.head; link; link = link->next)
        if (auto* carried = static_cast<CEntity*>(link->carried.value))
            count = carried->CollectCarriedTree(array, count, capacity);
    return count;
}

// ---- Attached effects -------------------------------------------------------------------------------

oxFxHandle CEntity::LinkFxInstance(const CFxResource* effect, const CFxStartParams& params) {
    // An empty handle is returned for a null effect, for no effect manager, for an exhausted pool
    // and for a failed start, so callers test the handle.
    if (!effect || !FxManager()) return {};
    auto* record = TakeFromPool<CLinkedFxInstance>(kEffects);
    if (!record) return {};
    CLinkedFxInstance::StartArgs args;
    args.effect = effect;
    args.placeNow = IsInList(kListThree);  // outside the display list the effect waits hidden
    args.worldDriven = true;
    args.releaseWhenDone = params.releaseWhenDone;
    args.childWorld = &params.matrix;
    args.local = params.local;
    args.flags = params.carryFlags;
    args.boneId = params.boneId;
    args.subObjectId = params.subObjectId;
    args.anchorValue = params.anchorValue;
    // Without an explicit local matrix the effect keeps its start placement relative to the anchor.
    const bool keepStart = !params.local;
    // This flag is added for Start only. The record gets the caller's own flags back below.
    if (keepStart) args.flags |= kCarryRelative;
    if (!CLinkedFxInstance::Start(*record, this, args)) {
        // The record is not in attachedFx yet, so a failed start needs Stop and the pool but no
        // Unlink.
        CLinkedFxInstance::Stop(*record);
        ReturnToPool(kEffects, record);
        return {};
    }
    if (keepStart) {
        // An effect that does not follow its anchor's position stays where it started (turned with the
        // anchor when it follows its rotation), not at the world's origin.
        record->CarryFlags = params.carryFlags;
        if (!(params.carryFlags & kCarryFollowPosition)) record->CarryFlags |= kCarryRelative;
        // The flags have just changed, so a visible effect is placed again under the new ones. A
        // hidden one is left as it is.
        if (!record->IsHidden()) CLinkedFxInstance::Update(*record);
    }
    if (params.scale != 1.0f) SetIntensity(record->Handle, params.scale);
    attachedFx.Append(record);
    return record->Handle;
}

void CEntity::ReleaseFxLink(const oxFxHandle& handle) {
    for (CLinkedFxInstance* record = attachedFx.head; record; record = record->next) {
        // Both parts must match. A handle with the same instance but another serial releases
        // nothing.
        if (record->Handle.serial != handle.serial || record->Handle.instance != handle.instance) continue;
        ReleaseFxRecord(attachedFx, record);
        // The record has gone back to the pool, so the loop must not go on to read its next
        // pointer.
        return;
    }
}

void CEntity::HoldAttachedFx(bool hold) {
    for (CLinkedFxInstance* record = attachedFx.head; record; record = record->next)
        if (hold)
            CLinkedFxInstance::Hide(*record);
        else
            CLinkedFxInstance::Show(*record);
}

namespace {

// Lets go of a link's effect: stopped and its record released.
void DropFxLink(CEntity& entity, CCarriedFx& record) {
    entity.ReleaseFxLink(record.handle);
    // Other functions take a null instance to mean that there is nothing to drop or fade.
    record.handle = {};
    record.fxFlags &= ~kFxLinkFadedOut;
}

// Plays a link's effect again from its start with the link's intensity and fade time.
void RestartFxLink(CEntity& entity, CCarriedFx& record) {
    SetIntensity(record.handle, record.intensity);
    record.handle.SetFadeTime(record.fadeOutTime);
    record.handle.Restart(0.0f);
    // A restart must not make the effect show outside update list 3. The hold covers all attached
    // effects of the entity, not only this one.
    if (!entity.IsInList(kListThree)) entity.HoldAttachedFx(true);
}

}  // namespace

void CEntity::StartFxLink(CCarriedFx& record, bool restart, bool detach, float scale) {
    if (!record.effect) return;
    // A restart drops only an effect that is no longer enabled, which makes the branch below link
    // a new one. An effect that is still running is left alone.
    if (restart && record.handle.instance && !record.handle.IsEnabled()) DropFxLink(*this, record);
    if (!record.handle.IsValid()) {
        record.fxFlags &= ~kFxLinkFadedOut;
        CFxStartParams params;
        // The link's own placement, relative to its anchor on this entity.
        const Mat44 local = MatrixFromQuatPos(record.rotation, record.position);
        // The pointer refers to a matrix on this stack frame, which lives through the
        // LinkFxInstance call. Setting it also means that the link's own placement is used and not
        // a start placement.
        params.local = &local;
        // Flags of 0 stand for kCarryDefault.
        params.carryFlags = record.carryFlags ? record.carryFlags : kCarryDefault;
        params.boneId = static_cast<uint32_t>(record.bone);
        params.subObjectId = record.hierarchyNode;
        params.anchorValue = record.linkValue;
        params.attachToDisplay = (record.fxFlags & kFxLinkAttachToDisplay) != 0;
        params.scale = scale;
        record.handle = LinkFxInstance(record.effect, params);
        if (record.handle.IsValid())
            ObjectLog().Message("Entity %s: effect %s started\n", name, record.effect->name);
        // A detached effect keeps its record in attachedFx and is still updated and released
        // there, but this link can no longer stop or restart it.
        if (detach) record.handle = {};
        return;
    }
    // A valid handle gets here. An effect marked as faded out, fading or no longer enabled is
    // played again from its start, and one in normal play is not touched.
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
    // Unlike FadeOutFxLink, this leaves the mark clear, so a later StartFxLink goes by the state
    // of the handle alone.
    record.fxFlags &= ~kFxLinkFadedOut;
}

void CEntity::FadeOutFxLink(CCarriedFx& record) {
    // The mark makes a second call do nothing, so a fade under way is not begun anew.
    if (record.fxFlags & kFxLinkFadedOut) return;
    record.fxFlags |= kFxLinkFadedOut;
    record.handle.SetFadeTime(record.fadeOutTime);
    record.handle.StopWithFade();
}

void CEntity::RefadeFxLinks() {
    for (uint32_t i = 0; i < fxLinkCount; ++i) {
        CCarriedFx& record = fxLinks[i];
        if (!(record.fxFlags & kFxLinkFadedOut)) continue;
        // FadeOutFxLink returns at once while the mark is set, so it is cleared first. A link
        // without an instance just loses its mark.
        record.fxFlags &= ~kFxLinkFadedOut;
        if (record.handle.instance) FadeOutFxLink(record);
    }
}

bool CEntity::StartFxLinkAt(uint32_t index) {
    if (index >= fxLinkCount) return false;
    // True means only that the index is in range. The effect may still have failed to start, which
    // IsFxLinkRunning can tell.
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
    // Items whose pointer was not resolved are skipped here and in the loops below. CarryEntity
    // also refuses them all while this entity is itself carried.
    for (uint32_t i = 0; i < carriedEntityCount; ++i) {
        const CCarriedEntity& item = carriedEntities[i];
        if (!(item.flags & kCarriedNotAtAttach) && item.entity) CarryEntity(*item.entity, &item);
    }
    for (uint32_t i = 0; i < carriedZoneCount; ++i)
        if (CCarriedPlacement* zone = carriedZones[i].object) CarryZone(*zone, nullptr, &carriedZones[i]);
    for (uint32_t i = 0; i < carriedPathCount; ++i)
        if (CCarriedPlacement* path = carriedPaths[i].object) CarryPath(*path, nullptr, &carriedPaths[i]);
    // An entity out of the current chapter plays no effect: a running one would draw from the sequences
    // and pools the chapter's own effects share. Its activation starts them when a chapter lets it in.
    if (!IsValidInChapter()) return;
    for (uint32_t i = 0; i < fxLinkCount; ++i)
        if (fxLinks[i].fxFlags & kFxLinkStartWithEntity) StartFxLink(fxLinks[i], false, false, 1.0f);
}

// Passes over links with a valid handle, so an effect that was faded out is not brought back here,
// as StartFxLink would do.
void CEntity::StartEffectsWithEntity() {
    for (uint32_t i = 0; i < fxLinkCount; ++i)
        if ((fxLinks[i].fxFlags & kFxLinkStartWithEntity) && !fxLinks[i].handle.IsValid())
            StartFxLink(fxLinks[i], false, false, 1.0f);
}

void CEntity::StopEffectsWithEntity() {
    // Counts down with an unsigned index: a count of 3 visits 2, 1, 0, and a count of 0 visits
    // nothing.
    for (uint32_t i = fxLinkCount; i-- > 0;)
        if ((fxLinks[i].fxFlags & kFxLinkStartWithEntity) && fxLinks[i].handle.instance)
            DropFxLink(*this, fxLinks[i]);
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
        // An id of 0 means that no effect was named, so only a nonzero id that finds nothing is
        // reported. Either way the pointer is null and StartFxLink ignores the link.
        if (!fxLinks[i].effect && fxLinks[i].fxId != 0)
            ObjectLog().Error("Entity %s: effect %016llX of an effect link is not in its bank\n", name,
                              static_cast<unsigned long long>(fxLinks[i].fxId));
    }
}

// Clears the pointers only and releases no link. DetachAll finds its zones, paths and entities by
// these pointers, so afterwards it would pass them over.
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
    // Each release unlinks the head, so the loop ends when the list is empty.
    while (CLinkedFxInstance* record = attachedFx.head)
        ReleaseFxRecord(attachedFx, record);
    // The links are released directly: a carried entity may already be gone (its reference reset), and
    // a dying carrier sends no carry messages.
    while (CEntityCarryLink* link = carriedEntityLinks.head) {
        carriedEntityLinks.Unlink(link);
        // The carried entity may be gone or have another carrier, and in the second case its
        // reference must stay.
        if (auto* carried = link->CarriedEntity(); carried && carried->carrier.value == this)
            carried->carrier.Reset();
        link->Carrier.Reset();
        link->carried.Reset();
        ReturnToPool(kEntityLinks, link);
    }
    for (CLinkList<CPlacementCarryLink>* list : {&carriedZoneLinks, &carriedPathLinks}) {
        // The list's address decides the pool, so that each link goes back to where it was taken
        // from.
        const EPool pool = list == &carriedZoneLinks ? kZoneLinks : kPathLinks;
        while (CPlacementCarryLink* link = list->head) {
            list->Unlink(link);
            CPlacementCarryLink::Stop(*link);
            ReturnToPool(pool, link);
        }
    }
}

void CEntity::SetCarrier(CEntity* newCarrier) {
    carrier.Assign(newCarrier);
}

// Covers the effects held by the entity's own links. Effects that were linked directly, or
// detached from their link, stay in attachedFx.
void CEntity::ReleaseFxLinks() {
    for (uint32_t i = fxLinkCount; i-- > 0;)
        if (fxLinks[i].handle.instance) DropFxLink(*this, fxLinks[i]);
}

// Goes by the resolved items, so a zone carried through a direct CarryZone call and not listed
// among them stays linked.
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
        // An entity that was never taken, or has since gone to another carrier, is left alone.
        if (carried && carried->carrier.value == this) UncarryEntity(*carried);
    }
}

void CEntity::ReportLinkedEffects() const {
    const Vec4& axis = worldMatrix.r[0];
    for (uint32_t i = 0; i < fxLinkCount; ++i) {
        const CCarriedFx& record = fxLinks[i];
        const oxFxFx* fx = record.handle.Get();
        if (!fx || !record.effect) continue;
        // The matrix is read as rows of four: elements 0 to 2 are the x axis and 12 to 14 the
        // position.
        const float* w = fx->world;
        ObjectLog().Message(
            "Linked effect %s of %s: at (%.4f, %.4f, %.4f), x axis (%.4f, %.4f, %.4f); %s x axis (%.4f, "
            "%.4f, %.4f)\n",
            record.effect->name, name, w[12], w[13], w[14], w[0], w[1], w[2], name, axis.x, axis.y, axis.z);
    }
}

void CEntity::UpdateCarriedLinks() {
    for (CEntityCarryLink* link = carriedEntityLinks.head; link; link = link->next)
        CEntityCarryLink::Update(*link);
    for (CPlacementCarryLink* link = carriedZoneLinks.head; link; link = link->next)
        CPlacementCarryLink::Update(*link);
    for (CPlacementCarryLink* link = carriedPathLinks.head; link; link = link->next)
        CPlacementCarryLink::Update(*link);
    for (CLinkedFxInstance* record = attachedFx.head; record;) {
        // Taken before the update, because a record whose update returns false goes back to the
        // pool and its next pointer can no longer be read.
        CLinkedFxInstance* next = record->next;
        if (!CLinkedFxInstance::Update(*record)) ReleaseFxRecord(attachedFx, record);
        record = next;
    }
    UpdateWeatherFx();
    stateFlags &= ~kAttachmentsDueFlag;
}

void CEntity::UpdateWeatherFx() {
    // The query runs only when rain rendering is on and a query is set.
    const bool raining = g_GameConfig.RainSystem.EnableRendering && s_rainQuery && s_rainQuery(*this);
    for (uint32_t i = 0; i < fxLinkCount; ++i) {
        CCarriedFx& record = fxLinks[i];
        if (!(record.fxFlags & kFxLinkWeather)) continue;
        if (record.handle.IsEnabled()) {
            // Element 5 is the y part of the second row. For an axis of unit length an upright
            // effect gives 1, and one tipped by 80 degrees gives about 0.17, which is under the
            // limit and fades it out even in rain. The limit of 0.25 lies near 75 degrees.
            const float upFacing = record.handle.Get()->world[5];  // up axis . world up
            // For an effect in normal play this call changes nothing. It matters when the effect
            // was fading, which it then plays again from its start.
            if (raining && upFacing > kWeatherUpFacing)
                StartFxLink(record, false, false, 1.0f);
            else
                RefreshFxLink(record);
        } else if (raining) {
            // With restart set, a leftover handle of an ended effect is dropped and a new effect
            // is linked.
            StartFxLink(record, true, false, 1.0f);
        } else if (record.handle.instance) {
            RefreshFxLink(record);
        }
    }
}

// Drops the weather effects through DropFxLink without a fade, and clears their handles so that
// UpdateWeatherFx can link new ones later.
void CEntity::ReleaseWeatherFx() {
    for (uint32_t i = 0; i < fxLinkCount; ++i)
        if ((fxLinks[i].fxFlags & kFxLinkWeather) && fxLinks[i].handle.instance)
            DropFxLink(*this, fxLinks[i]);
}
