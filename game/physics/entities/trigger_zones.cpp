/*
 * Turns selected zones of a resource bank into physics volumes that log what enters them. The bank
 * callbacks drive it: an added bank has its zone table scanned and each matching zone gets a
 * volume, registered with the physics manager and owned by volumes_, and a removed bank has its
 * volumes released. Each volume points at its zone without owning it, so it must go before the
 * zone's bank is freed.
 */
#include "game/physics/entities/trigger_zones.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/physics/oxphys.h"
#include "game/objects/entities/entity.h"
#include "game/resources/banks/resource_bank.h"
#include "game/resources/banks/type_table.h"
#include "game/world/zones/zone.h"

CTriggerZones g_TriggerZones;

namespace {

constexpr size_t kZoneTableIndex = size_t(TypeTableIndex("Zone"));
constexpr char kTriggerPrefix[] = "Trigger";

// Never returns null or an empty string, so the result can go straight into a %s.
const char* OwnerName(const oxPhysController* controller) {
    const auto* entity = controller ? static_cast<const CEntity*>(controller->ownerEntity) : nullptr;
    return entity && entity->name && entity->name[0] ? entity->name : "an unnamed object";
}

// The array size counts the terminator, hence the minus one: seven characters are compared, with
// case, so "Trigger" and "Trigger_02" match and "trigger" does not.
bool IsTriggerZone(const CZone& zone) {
    return zone.name && std::strncmp(zone.name, kTriggerPrefix, sizeof(kTriggerPrefix) - 1) == 0;
}

}  // namespace

// ---- The volume

void CTriggerZoneEffector::BoxTest(oxPhysControllerEffector* effector, const kit::Vector4& s,
                                   kit::Vector4& out) {
    const float h[3] = {effector->halfExtents[0], effector->halfExtents[1], effector->halfExtents[2]};
    const float c[3] = {s.x, s.y, s.z};
    // q: how far the centre lies beyond each pair of faces (negative inside).
    float q[3], outside[3];
    float outsideSq = 0;
    for (int i = 0; i < 3; ++i) {
        q[i] = std::fabs(c[i]) - h[i];
        outside[i] = std::max(q[i], 0.0f);
        outsideSq += outside[i] * outside[i];
    }
    // The centre is outside, so the nearest box point gives the normal. With half extents of 1,
    // centre (4, 5, 1) and radius 6, outside is (3, 4, 0), length 5, normal (0.6, 0.8, 0) and
    // distance -1. A centre exactly on a face takes the branch below, which avoids dividing by a
    // zero length.
    if (outsideSq > 0) {
        const float length = std::sqrt(outsideSq);
        const float distance = length - s.w;
        if (distance > 0) {
            out = {0, 1, 0, kEffectorNoContact};
            return;
        }
        out = {std::copysign(outside[0], c[0]) / length, std::copysign(outside[1], c[1]) / length,
               std::copysign(outside[2], c[2]) / length, distance};
        return;
    }
    // Inside: out through the nearest face.
    int axis = 0;
    // The largest q is the nearest face. With half extents of 1, centre (0.2, -0.7, 0) and radius
    // 0.5, q is (-0.8, -0.3, -1), so the normal is -Y and the distance -0.8.
    for (int i = 1; i < 3; ++i)
        if (q[i] > q[axis]) axis = i;
    float n[3] = {0, 0, 0};
    n[axis] = c[axis] < 0 ? -1.0f : 1.0f;
    out = {n[0], n[1], n[2], q[axis] - s.w};
}

void CTriggerZoneEffector::OnBodyInside(oxPhysController* body, uint64_t, const Vec4&, const Vec4&, float) {
    g_oxPhys.Message("Trigger %s: body of %s inside\n", zone_->name, OwnerName(body));
}

void CTriggerZoneEffector::OnCharacterInside(oxPhysController* character, const Vec4&, const Vec4&, float) {
    g_oxPhys.Message("Trigger %s: character %s inside\n", zone_->name, OwnerName(character));
}

std::unique_ptr<CTriggerZoneEffector> MakeTriggerVolume(const CZone& zone, kit::World* world) {
    const Vec4 min = zone.boxMin, max = zone.boxMax;
    // The negated comparison also refuses NaN, and one infinite or NaN coordinate spoils the whole
    // sum. A flat box, with max equal to min on an axis, passes.
    if (!(max.x >= min.x && max.y >= min.y && max.z >= min.z) ||
        !std::isfinite(max.x - min.x + max.y - min.y + max.z - min.z + min.x + min.y + min.z)) {
        g_oxPhys.Error("Trigger %s: its box is empty or not finite\n", zone.name);
        return nullptr;
    }
    oxPhysEffectorAttachInfo info;
    info.triggerKind = 0;
    info.routine = &CTriggerZoneEffector::BoxTest;
    info.transform =
        Mat44SetTranslation({(min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f, (min.z + max.z) * 0.5f, 1});
    info.halfExtents[0] = (max.x - min.x) * 0.5f;
    info.halfExtents[1] = (max.y - min.y) * 0.5f;
    info.halfExtents[2] = (max.z - min.z) * 0.5f;
    auto volume = std::make_unique<CTriggerZoneEffector>(zone);
    if (!volume->Attach(info, world, false)) return nullptr;
    volume->SetOwnerProperty();
    // Set before AddToWorld, so the volume enters the world already on its layer.
    volume->SetCollisionLayer(kTriggerZoneLayer);
    volume->AddToWorld(world);
    return volume;
}

// ---- The volumes of the banks

void CTriggerZones::OnClusterBankAdded(CResourceBank* bank) {
    kit::World* world = g_PhysicsManager.world;
    if (!bank || !world) return;
    const CResourceTypeTable& table = bank->Table(kZoneTableIndex);
    for (int32_t i = 0; i < table.Count(); ++i) {
        const auto* zone = static_cast<const CZone*>(table.Objects()[i]);
        if (!zone || !IsTriggerZone(*zone)) continue;
        // A bank announced twice does not give a zone a second volume.
        const bool made = std::any_of(volumes_.begin(), volumes_.end(),
                                      [zone](const auto& v) { return &v->Zone() == zone; });
        if (made) continue;
        std::unique_ptr<CTriggerZoneEffector> volume = MakeTriggerVolume(*zone, world);
        if (!volume) continue;
        volume->flags |= kPhysRegistered;
        g_PhysicsManager.RegisterObject(*volume);
        g_oxPhys.Message("Trigger %s: a volume of %.2f x %.2f x %.2f m\n", zone->name,
                         static_cast<double>(2 * volume->halfExtents[0]),
                         static_cast<double>(2 * volume->halfExtents[1]),
                         static_cast<double>(2 * volume->halfExtents[2]));
        volumes_.push_back(std::move(volume));
    }
}

void CTriggerZones::Release(CTriggerZoneEffector& volume) {
    // Without a world there is nothing to leave, but the volume is still deactivated.
    if (g_PhysicsManager.world) {
        g_PhysicsManager.UnregisterObject(volume);
        volume.RemoveFromWorld(g_PhysicsManager.world);
    }
    volume.Deactivate();
}

void CTriggerZones::OnClusterBankRemoved(CResourceBank* bank) {
    // Runs backwards, so erasing an element does not shift those still to be visited.
    for (size_t i = volumes_.size(); i-- > 0;) {
        if (volumes_[i]->Zone().bank != bank) continue;
        Release(*volumes_[i]);
        volumes_.erase(volumes_.begin() + static_cast<std::ptrdiff_t>(i));
    }
}

void CTriggerZones::ReleaseAll() {
    for (auto& volume : volumes_)
        Release(*volume);
    volumes_.clear();
}

void InstallTriggerZones() {
    g_PhysicsManager.AddClusterBankListener(g_TriggerZones);
}

void RemoveTriggerZones() {
    // The listener goes first, so no bank can add a volume once the release has begun.
    g_PhysicsManager.RemoveClusterBankListener(g_TriggerZones);
    g_TriggerZones.ReleaseAll();
}
