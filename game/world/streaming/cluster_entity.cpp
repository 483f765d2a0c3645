/*
 * Reads a cluster from its level bank, resolves what it refers to and turns its kind into bank
 * requests. Load stores ids and boxes in the bank's arena, Init looks up the objects behind them,
 * and Register either requests record 0 or lists the cluster for the manager to rank. Requests are
 * parked as pending while the host suspends them. The bank layer answers through SetClusterBank,
 * OnRecordLoaded and OnRecordReleased; the last two update loaded, which ApplyDisplayState
 * combines with the manager's wanted flag to switch the replacement objects.
 */
#include <algorithm>
#include <cmath>
#include <new>

#include "engine/platform/xmb/xmb_node.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/core/config/game_config.h"
#include "game/objects/hashes.h"
#include "game/objects/registry/object_banks.h"
#include "game/objects/registry/object_host.h"
#include "game/resources/array_data.h"
#include "game/resources/banks/resource_bank.h"
#include "game/resources/banks/type_table.h"
#include "game/world/streaming/cluster_streaming.h"
#include "game/world/visibility/scenery_manager.h"
#include "game/world/zones/zone.h"

CEntityClassDesc CClusterEntity::s_ClassDesc =
    EntityClassDescOf<CClusterEntity>(MakeClassCode("_CLT"), &g_ClusterManager, 0x4, &CEntity::s_ClassDesc);

// A second call does nothing, so the class cannot be registered twice.
void RegisterClusterClasses() {
    static bool registered = false;
    if (registered) return;
    registered = true;
    RegisterEntityClass(CClusterEntity::s_ClassDesc);
}

namespace {

// Gives raw arena memory in which no constructor has run: the caller must fill the elements or
// construct them in place. Zero elements give null, the same answer as a failed allocation, so
// callers rule out an empty array first.
template <class T>
T* ArenaArray(CResourceBank* bank, uint32_t count) {
    return count ? static_cast<T*>(ArenaAllocAligned(bank, sizeof(T) * count, alignof(T))) : nullptr;
}

// A counted array of 64-bit ids, resolved at Init.
template <class T>
void ReadIdArray(CResourceBank* bank, const oxXMBNode& node, const char* key, TIdArray<T>& out,
                 const char* who) {
    out = {};
    const oxXMBNode array = node.GetChildByName(key);
    const int32_t stored = array.IsArray() ? ArrayElementCount(array) : 0;
    if (stored <= 0) return;
    out.items = ArenaArray<TIdSlot<T>>(bank, uint32_t(stored));
    // The count is still zero here, so after a failed allocation the list reads as empty and the
    // loops over it do nothing.
    if (!out.items) {
        ObjectLog().Error("Cluster %s: no memory in the bank for %d entries of %s\n", who, stored, key);
        return;
    }
    // Only the ids are written; the object pointers get their values, null included, from
    // ResolveIdArray.
    for (int32_t i = 0; i < stored; ++i)
        out.items[i].id = array.GetArrayItem(i).GetUInt64();
    out.count = uint32_t(stored);
}

// T must be the type that the named table stores, because the result is cast without a check. An
// id of 0, an unknown table or an id that is not found leaves a null object, which the display
// methods skip.
template <class T>
void ResolveIdArray(CResourceBank* bank, TIdArray<T>& list, const char* table) {
    const int32_t index = TypeTableIndex(table);
    for (uint32_t i = 0; i < list.count; ++i) {
        const uint64_t id = list.items[i].id;
        CResource* found =
            id && index >= 0 ? CResourceBank::FindTypeObject(bank, size_t(index), id) : nullptr;
        list.items[i].object = static_cast<T*>(found);
    }
}

// Drops the pointers but keeps the ids, so a later Init can resolve the same list again.
template <class T>
void ForgetIdArray(TIdArray<T>& list) {
    for (uint32_t i = 0; i < list.count; ++i)
        list.items[i].object = nullptr;
}

}  // namespace

// The manager's lists hold plain pointers to clusters, so a destroyed cluster must leave all three
// of them before the next ranking or pending pass walks them.
CClusterEntity::~CClusterEntity() {
    g_ClusterManager.RemoveFromLists(*this);
    g_ClusterManager.RemoveEnabled(*this);
}

// ---- Entity operations -------------------------------------------------------------------------------

void CClusterEntity::Load(CResourceBank* owner, const oxXMBNode& node) {
    ReadProperties(owner, node);
    kind = XmbReadInt(node, "OfType", kClusterLanguage);
    clusterProps = ReadXmbInt(node, "ClusterProps", 0);
    validLanguages = ReadXmbInt(node, "ValidForLanguages", 0x3fff);
    // Bit 0 brings bits 12 and 13 with it: a stored mask of 0x0001 becomes 0x3001 here, and 0x3801
    // once Init has added bit 11.
    if (validLanguages & 1) validLanguages |= (1u << 12) | (1u << 13);
    validPlatforms = ReadXmbInt(node, "ValidForPlatforms", 7);
    const oxXMBNode banks = node.GetChildByName("Banks");
    // Records that hold no data are not checked against the image: such an array counts as empty.
    const int32_t stored = banks.IsArray() ? ArrayElementCount(banks) : 0;
    records = nullptr;
    recordCount = 0;
    if (stored > 0) {
        records = ArenaArray<ClusterRecord>(owner, uint32_t(stored));
        if (!records) {
            ObjectLog().Error("Cluster %s: no memory in the bank for %d records\n", name, stored);
        } else {
            for (int32_t i = 0; i < stored; ++i) {
                const oxXMBNode item = banks.GetArrayItem(i);
                // Arena memory is not constructed, so placement new runs the member initialisers:
                // the bank and zone pointers start null, and both box corners hold values before
                // they are passed to ReadArrayVector.
                ClusterRecord* record = new (&records[i]) ClusterRecord;
                const oxXMBNode box = item.GetChildByName("AABBox");
                record->boxMin = ReadArrayVector(box.GetChildByName("min"), record->boxMin);
                record->boxMax = ReadArrayVector(box.GetChildByName("max"), record->boxMax);
                record->loadingZoneId = IdChild(item, "LoadingZone");
                record->safeZoneId = IdChild(item, "SafeZone");
                record->bankId = IdChild(item, "Bank");
                record->fileName = NodeText(item.GetChildByName("FileName"));
            }
            recordCount = uint32_t(stored);
        }
    }
    ReadIdArray(owner, node, "ExclusiveSceneries", exclusiveSceneries, name);
    ReadIdArray(owner, node, "LowResStaticObjects", lowResObjects, name);
    ReadIdArray(owner, node, "MidResStaticObjects", midResObjects, name);
}

// Forgets the arrays without freeing them, because they lie in the bank's arena and not on the
// heap.
void CClusterEntity::ClearRuntime() {
    records = nullptr;
    recordCount = 0;
    exclusiveSceneries = {};
    lowResObjects = {};
    midResObjects = {};
    CEntity::ClearRuntime();
}

// Turns the ids that Load stored into pointers, starting the search from the cluster's own bank. A
// zone pointer may end up null, so the code that uses zones tests for it.
void CClusterEntity::Init() {
    CEntity::Init();
    for (uint32_t i = 0; i < recordCount; ++i) {
        records[i].loadingZone = FindZone(bank, records[i].loadingZoneId);
        records[i].safeZone = FindZone(bank, records[i].safeZoneId);
    }
    ResolveIdArray(bank, exclusiveSceneries, "Scenery");
    ResolveIdArray(bank, lowResObjects, "Scenery");
    ResolveIdArray(bank, midResObjects, "StaticObject");
    if (validLanguages & 1) validLanguages |= 1u << 11;
}

// Undoes Init in reverse order, the cluster's own pointers first and the base last. Records and
// ids stay, so Init can run again.
void CClusterEntity::Term() {
    for (uint32_t i = 0; i < recordCount; ++i)
        records[i].loadingZone = records[i].safeZone = nullptr;
    ForgetIdArray(exclusiveSceneries);
    ForgetIdArray(lowResObjects);
    ForgetIdArray(midResObjects);
    CEntity::Term();
}

// Membership of the enabled list is what lets ProcessPendingRequests and ApplyLanguage reach this
// cluster, whatever its kind.
void CClusterEntity::Enable() {
    CEntity::Enable();
    g_ClusterManager.AddEnabled(*this);
}

void CClusterEntity::Disable() {
    g_ClusterManager.RemoveEnabled(*this);
    ReleaseAll();
    CEntity::Disable();
}

void CClusterEntity::Reset() {
    CEntity::Reset();
    // The pending requests are cleared before the calls below, because with requests suspended
    // those calls store new pending ones that must survive.
    pendingLoad = pendingRelease = -1;
    pendingLoadFlag = false;
    pendingReleaseFlag = 0;
    if (kind == kClusterLanguage) Register();
    if (kind == kClusterOnDemand) ReleaseAll();
}

void CClusterEntity::Manage() {
    CEntity::Manage();
    ManageZoneRecords();
}

void CClusterEntity::AllowDefaultLists() {
    CEntity::AllowDefaultLists();
    // These two kinds keep bits 0 and 3 in any case. The others lose them only when they have no
    // replacement objects and neither script is bound.
    if (kind == kClusterZoneSwitched || kind == kClusterOnDemand) return;
    if (exclusiveSceneries.count == 0 && lowResObjects.count == 0 && midResObjects.count == 0 &&
        !primaryScript.IsBound() && !secondaryScript.IsBound())
        permissionsC &= ~((1u << 0) | (1u << 3));
}

void CClusterEntity::Activate() {
    CEntity::Activate();
    Register();
}

void CClusterEntity::Deactivate() {
    ReleaseAll();
    CEntity::Deactivate();
}

// ---- Requests ----------------------------------------------------------------------------------------

bool CClusterEntity::ValidForLanguage() const {
    const int32_t language = g_ClusterManager.Host().LanguageIndex();
    // The range test comes first because a shift by a negative count or by 32 and more is
    // undefined. For language 12 and mask 0x3001 the shift leaves 3, whose low bit is set, so the
    // cluster is valid; for language 11 it leaves 6, so it is not.
    return language >= 0 && language < 32 && (validLanguages >> language & 1) != 0;
}

// Areas and sectors request nothing here: they join a list, and RankClusters decides when record 0
// loads. Zone-switched and on-demand clusters fall to the default, the former being driven by
// ManageZoneRecords.
void CClusterEntity::Register() {
    switch (kind) {
        case kClusterLanguage:
        case kClusterPermanent:
            RequestRecordLoad(0, (clusterProps & kClusterLoadFlag) != 0);
            break;
        case kClusterArea:
            if (!listed) g_ClusterManager.AddArea(*this);
            break;
        case kClusterSector:
            if (!listed) g_ClusterManager.AddSector(*this);
            break;
        default:
            break;
    }
}

// Asks the host to load one record's bank, or quietly does nothing when a condition fails. Callers
// need not check the language, the index or a bank already held. The conditions are tested when
// the request is issued, not when it is parked.
void CClusterEntity::RequestRecordLoad(int32_t index, bool flag) {
    CStreamingHost& host = g_ClusterManager.Host();
    if (host.RequestsSuspended()) {
        // One request fits in the pending fields, so the latest replaces an earlier load or
        // release. ProcessPendingRequests issues it later.
        pendingLoad = index;
        pendingRelease = -1;
        pendingReleaseFlag = 0;
        pendingLoadFlag = flag;
        return;
    }
    if (!HasBegun() || !ValidForLanguage() || !(validPlatforms & 1)) return;
    if (bank && BankReleasing(bank->state)) return;
    if (index < 0 || index >= int32_t(recordCount)) return;
    ClusterRecord& record = records[index];
    // A bank that is present or on its way needs no request. One that is being released passes,
    // because the host can revive it.
    if (record.bank && !BankReleasing(record.bank->state)) return;
    // Only a new bank needs a free place in the table; reviving one does not. The record's bank
    // stays null after this return, so the ranking and zone passes ask again in a later update.
    if (!record.bank && host.BankTableFull()) return;
    ObjectLog().Message("Cluster %s: load of %s requested\n", name, record.fileName);
    host.RequestBankLoad(record.fileName, record.bankId, this, flag);
}

void CClusterEntity::RequestRecordRelease(int32_t index, uint32_t flag) {
    if (g_ClusterManager.Host().RequestsSuspended()) {
        pendingLoad = -1;
        pendingRelease = index;
        pendingReleaseFlag = flag;
        pendingLoadFlag = false;
        return;
    }
    ReleaseRecordBank(index, flag);
}

// Skips a record without a bank and a bank already on its way out, so callers may repeat the
// request in each update. The record's pointer is not cleared here; that is left to
// SetClusterBank.
void CClusterEntity::ReleaseRecordBank(int32_t index, uint32_t flag) {
    if (index < 0 || index >= int32_t(recordCount) || !records[index].bank) return;
    if (BankReleasing(records[index].bank->state)) return;
    ObjectLog().Message("Cluster %s: release of %s requested\n", name, records[index].fileName);
    g_ClusterManager.Host().ReleaseBank(records[index].bankId, flag);
}

void CClusterEntity::ReleaseAll() {
    // The cluster leaves the ranking lists first, otherwise the next RankClusters could request
    // the bank again.
    if (listed) g_ClusterManager.RemoveFromLists(*this);
    const bool suspended = g_ClusterManager.Host().RequestsSuspended();
    for (int32_t i = int32_t(recordCount); i-- > 0;) {
        if (suspended) {
            pendingLoad = -1;
            pendingRelease = i;
        } else {
            ReleaseRecordBank(i, 0);
        }
    }
}

// For zone-switched clusters, chooses the record whose bank should be resident from the reference
// position and requests the difference. Without a reference nothing is selected, so the banks held
// are released. For kinds other than area and sector it also reports a part that is not ready.
void CClusterEntity::ManageZoneRecords() {
    CEntity* reference = g_ClusterManager.Reference();
    if (kind == kClusterZoneSwitched) {
        std::vector<bool> selected(recordCount, false);
        if (reference) {
            const Vec4 position = reference->worldMatrix.r[3];
            bool found = false;
            int32_t stop = -1;
            // Walks from the last record down while the reference is inside the loading zones,
            // skipping records without a zone, and stops at the first zone that does not contain
            // it. With four records and a reference inside zones 3 and 2 but not 1, stop is 1 and
            // record 2 is chosen. Inside all four, stop stays -1 and record 0 is chosen.
            for (int32_t i = int32_t(recordCount); i-- > 0;) {
                const CZone* zone = records[i].loadingZone;
                if (!zone) continue;
                if (zone->ContainsPoint(position)) {
                    found = true;
                    continue;
                }
                stop = i;
                break;
            }
            const int32_t k = stop + 1;
            // Outside the last zone of four, k is 4 and nothing is chosen. The found flag covers a
            // trailing record without a zone: outside record 0's zone, k would be 1 although no
            // zone was entered.
            if (k < int32_t(recordCount) && found) {
                selected[size_t(k)] = true;
                const CResourceBank* held = records[k].bank;
                if (!held || (held->state != 9 && held->state != 10)) {
                    // Until the chosen bank reaches state 9 or 10, one other bank in such a state
                    // stays selected as well, so the old content is not released before the new
                    // one has arrived.
                    for (uint32_t i = 0; i < recordCount; ++i) {
                        const CResourceBank* other = records[i].bank;
                        if (other && (other->state == 9 || other->state == 10)) {
                            selected[i] = true;
                            break;
                        }
                    }
                }
            }
        }
        for (uint32_t i = 0; i < recordCount; ++i) {
            // A selected record whose old bank is still being released gets no request, since its
            // pointer is set; the load follows once the pointer is null.
            if (records[i].bank && !selected[i])
                RequestRecordRelease(int32_t(i), 0);
            else if (!records[i].bank && selected[i])
                RequestRecordLoad(int32_t(i), (clusterProps & kClusterLoadFlag) != 0);
        }
    }
    // Areas and sectors are left out because RankClusters tests them through TestStreamingError.
    if (!IsAreaOrSector() && reference && !IsClearOfUnreadyParts(reference->worldMatrix.r[3]))
        g_ClusterManager.ReportStreamingError(*this);
}

// ---- Readiness and priority --------------------------------------------------------------------------

bool CClusterEntity::IsClearOfUnreadyParts(const Vec4& point) const {
    return IsClearOfUnreadyParts(point, g_ClusterManager.Host().IsWorldRunning());
}

// Tells whether the point is outside the parts whose bank is not in state 9. Areas and sectors are
// tested by record 0's box, and all kinds by the safe zones of their unready records. A world that
// does not run counts as clear, so it raises no streaming error.
bool CClusterEntity::IsClearOfUnreadyParts(const Vec4& point, bool worldRunning) const {
    if (!worldRunning) return true;
    bool clear = true;
    auto unready = [](const ClusterRecord& record) { return !record.bank || record.bank->state != 9; };
    if (IsAreaOrSector() && recordCount > 0 && unready(records[0])) {
        const ClusterRecord& r = records[0];
        const float m = kReadinessMargin;
        // The margin widens the box on all three axes: a box from 0 to 100 in x counts from -10 to
        // 110.
        const bool inside = point.x >= r.boxMin.x - m && point.x <= r.boxMax.x + m &&
                            point.y >= r.boxMin.y - m && point.y <= r.boxMax.y + m &&
                            point.z >= r.boxMin.z - m && point.z <= r.boxMax.z + m;
        clear = !inside;
    }
    for (uint32_t i = 0; i < recordCount; ++i)
        if (unready(records[i]) && records[i].safeZone)
            clear = clear && !records[i].safeZone->ContainsPoint(point);
    return clear;
}

// Climbs from the cluster's bank through the owners to the nearest bank that has no owner or
// belongs to a permanent cluster. If there is none, or it is being released, the unready part is
// not reported, because the level around it is going away.
void CClusterEntity::TestStreamingError(const Vec4& point, bool worldRunning) {
    if (IsClearOfUnreadyParts(point, worldRunning)) return;
    const CResourceBank* holder = bank;
    while (holder && holder->owner && holder->owner->StreamingState() != kClusterPermanent)
        holder = holder->owner->ParentBank();
    if (!holder) return;
    if (BankReleasing(holder->state)) return;
    if (g_ClusterManager.pauseOnStreamingError || !IsAreaOrSector())
        g_ClusterManager.ReportStreamingError(*this);
}

float CClusterEntity::LoadRadius() const {
    return kind == kClusterSector ? g_GameConfig.Streaming.DistLoadSector
                                  : g_GameConfig.Streaming.DistLoadArea;
}

// The cosine, on the ground plane, of the angle between the move direction and the way to the box
// centre, with negative values raised to 0. Moving along +x, a centre straight ahead scores 1, and
// one to the side or behind scores 0. It relies on moveDirection having unit length.
float CClusterEntity::DirectionScore(const Vec4& point) const {
    if (recordCount == 0) return 1.0f;
    const ClusterRecord& r = records[0];
    const float ux = (r.boxMin.x + r.boxMax.x) * 0.5f - point.x;
    const float uz = (r.boxMin.z + r.boxMax.z) * 0.5f - point.z;
    const float lengthSq = ux * ux + uz * uz;
    // On top of the centre there is no direction to divide out, so the cluster gets the full
    // score.
    if (lengthSq < 0.0001f) return 1.0f;
    const float length = std::sqrt(lengthSq);
    const Vec4& d = g_ClusterManager.moveDirection;
    return std::max(0.0f, (ux * d.x + uz * d.z) / length);
}

// Priority falls from 1 inside the box to 0 at the load radius, with height ignored; -1 means out
// of range or no records. With a radius of 100, a distance of 25 gives 0.75 and 150 gives -1. The
// box corners must be ordered, because std::clamp is undefined when the minimum exceeds the
// maximum.
float CClusterEntity::ComputePriority(const Vec4& point, bool useDirection) const {
    if (recordCount == 0) return -1.0f;
    const ClusterRecord& r = records[0];
    const float cx = std::clamp(point.x, r.boxMin.x, r.boxMax.x);
    const float cz = std::clamp(point.z, r.boxMin.z, r.boxMax.z);
    const float d = std::sqrt((cx - point.x) * (cx - point.x) + (cz - point.z) * (cz - point.z));
    const float radius = LoadRadius();
    // With a radius of zero, a point inside the box gets ratio 0 and priority 1, and a point
    // outside gets ratio 2 and therefore -1.
    const float ratio = radius > 0.0f ? d / radius : (d > 0.0f ? 2.0f : 0.0f);
    float priority = ratio <= 1.0f ? 1.0f - ratio : -1.0f;
    // Only in-range clusters below the configured limit are weighed by direction: 0.4 becomes 0.7
    // straight ahead and 0.2 to the side. Leaving out -1 matters, since averaging it with a score
    // of 1 would give 0 and bring the cluster back into range.
    if (useDirection && g_ClusterManager.HasDirection() &&
        priority < g_GameConfig.Streaming.DistRatioIgnoreDirection && priority >= 0.0f)
        priority = (priority + DirectionScore(point)) * 0.5f;
    return priority;
}

// The fixed values keep the kinds apart: a sector reaches at most 0.5, an area has 0.75 and the
// other kinds 1. A sector out of range returns -0.5.
float CClusterEntity::GetLoadPriority() const {
    if (kind == kClusterArea) return 0.75f;
    if (kind == kClusterSector) {
        const CEntity* reference = g_ClusterManager.Reference();
        if (!reference) return 0.5f;
        return 0.5f * ComputePriority(reference->worldMatrix.r[3], g_ClusterManager.HasDirection());
    }
    return 1.0f;
}

// ---- Display state -----------------------------------------------------------------------------------

void CClusterEntity::ShowSceneries(TIdArray<CSceneryRecord>& list, bool show) {
    for (uint32_t i = 0; i < list.count; ++i) {
        CSceneryRecord* record = list.items[i].object;
        if (!record) continue;
        if (show)
            record->Register();
        else
            record->Unregister();
    }
}

void CClusterEntity::ShowMidRes(bool show) {
    for (uint32_t i = 0; i < midResObjects.count; ++i) {
        CStaticObjectRecord* record = midResObjects.items[i].object;
        if (!record) continue;
        if (!show)
            record->Unregister();
        else if (record->enabled)
            record->Register();
    }
    if (midResObjects.count > 0)
        ObjectLog().Message("Cluster %s: mid-resolution objects %s\n", name, show ? "shown" : "hidden");
}

// Compares the state to show with the hidden flags and acts only on a difference, so it can run in
// each update without registering an object twice. The flags start out matching a cluster that is
// neither loaded nor wanted.
void CClusterEntity::ApplyDisplayState() {
    bool hideMid, hideLow;
    if (g_GameConfig.Streaming.UseStaticObjectsProductionMode && loaded) {
        hideMid = hideLow = true;
    } else if (wanted && midResObjects.count > 0) {
        hideMid = false;
        hideLow = true;
    } else {
        hideMid = true;
        hideLow = false;
    }
    if (hideMid != midResHidden) {
        midResHidden = hideMid;
        ShowMidRes(!hideMid);
    }
    if (hideLow != lowResHidden) {
        lowResHidden = hideLow;
        ShowSceneries(lowResObjects, !hideLow);
    }
    // Exclusive sceneries stand in for the cluster's content, so they show exactly while it is not
    // loaded.
    if (loaded != exclusiveHidden) {
        exclusiveHidden = loaded;
        ShowSceneries(exclusiveSceneries, !loaded);
    }
}

// ---- Bank layer ----------------------------------------------------------------------------------------

int32_t CClusterEntity::FindClusterIndex(uint64_t bankId) const {
    return CClusterManager::FindClusterIndex(*this, bankId);
}

void CClusterEntity::SetClusterBank(int32_t index, CResourceBank* recordBank) {
    if (index >= 0 && index < int32_t(recordCount)) records[index].bank = recordBank;
}

// With exclusive records, the arrival of one bank requests the release of the others. The display
// changes before the managers hear of the bank.
void CClusterEntity::OnRecordLoaded(CResourceBank* loadedBank) {
    if (recordCount > 1 && (clusterProps & kClusterExclusiveRecords)) {
        for (uint32_t i = 0; i < recordCount; ++i)
            if (records[i].bank && records[i].bank != loadedBank) RequestRecordRelease(int32_t(i), 0);
    }
    loaded = true;
    ApplyDisplayState();
    for (CManagerInterface* manager : g_ManagerTable)
        if (manager) manager->OnClusterEntered(loadedBank);
}

void CClusterEntity::OnRecordReleased(CResourceBank* releasedBank) {
    // The managers are told in the reverse of the order used on loading, and before the
    // replacement objects return.
    for (uint32_t slot = kManagerSlots; slot-- > 0;)
        if (CManagerInterface* manager = g_ManagerTable[slot]) manager->OnClusterLeft(releasedBank);
    loaded = false;
    for (uint32_t i = 0; i < recordCount; ++i) {
        const CResourceBank* held = records[i].bank;
        // The bank that is leaving is excluded whatever its state says; the cluster stays loaded
        // only if another record's bank is in states 8 to 10.
        if (held && held != releasedBank && BankPresent(held->state)) loaded = true;
    }
    ApplyDisplayState();
}
