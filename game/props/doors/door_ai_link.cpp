/*
 * Puts a door on the AI's path data and opens it when a character asks. RegisterAiLink builds a
 * record from the door's seed edges, UpdateAiLink posts that record to the AI manager and serves
 * the pending open request, SyncAiLink exchanges state with the AI's object, and UnregisterAiLink
 * withdraws and deletes the record. The service holds no state of its own: the record, the posted
 * flag and the last logged values live in the door. A record with a null owner stands for a door
 * that could not be placed.
 */
#include "game/props/doors/door_ai_link.h"

#include <cmath>

#include "engine/platform/contract.h"
#include "game/ai/manager/ai_manager.h"
#include "game/ai/pathobjects/ai_path_objects.h"
#include "game/ai/registry/ai_classes.h"
#include "game/objects/doors/door_sets.h"
#include "game/objects/doors/phys_door.h"
#include "game/objects/registry/object_host.h"

namespace {

const char* DoorName(const CDoor& door) {
    return door.actorName ? door.actorName : (door.name ? door.name : "?");
}

const char* EntityName(const void* entity) {
    const auto* e = static_cast<const CEntity*>(entity);
    if (!e) return "none";
    return e->name ? e->name : "?";
}

CAiDoorPathObjectProxy* RecordOf(const CDoor& door) {
    return static_cast<CAiDoorPathObjectProxy*>(door.aiRecord);
}

CPhysDoor* FirstLeaf(CDoor& door) {
    CPhysDoorSet* set = DoorSetIfMade(&door);
    return set ? set->Leaf(0) : nullptr;
}

CDoorAiLinkService g_DoorAiLinkService;

}  // namespace

// The owner is written before the steps that can fail, so false may leave a half-filled record.
// RegisterAiLink then sets the owner back to null.
bool CDoorAiLinkService::FillRecord(const CDoor& door, CAiDoorPathObjectProxy& r) {
    const std::vector<CDoorSeedEdge>& edges = door.aiInfo.seedEdges;
    if (edges.empty()) return false;
    r.owner = const_cast<CDoor*>(&door);
    r.pathObjectClass = GameAiClass(Kaim::EClassKind::kEntity, "CAiDoorPathObject");
    r.family = 0;
    const Vec4& c = door.aiInfo.seedCentre;
    r.position = {c.x, c.y, c.z};
    // A seed radius of 0.4 becomes 1.0, while 2.5 is kept.
    r.radius = door.aiInfo.seedRadius > kMinRadius ? door.aiInfo.seedRadius : kMinRadius;
    const int32_t n = static_cast<int32_t>(edges.size());
    if (!r.seeds.Allocate(1, n, 1 + n, DoorName(door))) return false;
    CAiPathObjectSeed& seed = r.seeds.seeds[0];
    // The edges are the world's: the seed's frame stays the identity. Every family's graph may carry it.
    seed.familyMask = -1;
    seed.rotation = kQuatIdentity;
    seed.position = Vec4{0, 0, 0, 1};
    seed.validityZone = nullptr;
    seed.edges.clear();
    for (const CDoorSeedEdge& e : edges)
        seed.edges.push_back(CAiSeedEdge{Vec4{e.a.x, e.a.y, e.a.z, 1.0f}, Vec4{e.b.x, e.b.y, e.b.z, 1.0f}});
    r.seeds.Place();
    // The sides: the first edge's ends, each facing across the doorway to the other.
    const CDoorSeedEdge& first = edges.front();
    // The facings are flat, so height is left out. With a = (0, 0, 0) and b = (3, 0, 4) the length
    // is 5, side A faces (0.6, 0, 0.8) and side B the opposite way.
    float dx = first.b.x - first.a.x, dz = first.b.z - first.a.z;
    const float len = std::sqrt(dx * dx + dz * dz);
    // A vertical edge, or one whose ends coincide, has no flat length and would divide by zero
    // below. The negated test also catches NaN.
    if (!(len > 0.0f)) {
        r.seeds.Clear();
        return false;
    }
    dx /= len;
    dz /= len;
    r.sideA = {first.a.x, first.a.y, first.a.z};
    r.sideB = {first.b.x, first.b.y, first.b.z};
    r.sideAFacing = {dx, 0.0f, dz};
    r.sideBFacing = {-dx, 0.0f, -dz};
    return true;
}

float CDoorAiLinkService::OpeningAwayFrom(const CPhysDoor& leaf, const CDoor& door, const Vec4& position) {
    (void)door;
    // The side whose swung leaf centre ends farther from the character.
    float best = 1.0f, bestDistance = -1.0f;
    // For a leaf of width 1 hinged at the origin that swings to +z or -z, the centres end at z 0.5
    // and -0.5. A character at z 2 is 2.25 and 6.25 away, squared, so the -z opening wins.
    for (const float opening : {1.0f, -1.0f}) {
        const CDoorPoint d = leaf.DirectionAt(leaf.RatioToAngle(opening));
        const float cx = leaf.hingePivot.x + d.x * leaf.width * 0.5f - position.x;
        const float cz = leaf.hingePivot.z + d.z * leaf.width * 0.5f - position.z;
        const float distance = cx * cx + cz * cz;
        // Strictly greater, so a tie keeps +1.
        if (distance > bestDistance) {
            bestDistance = distance;
            best = opening;
        }
    }
    return best;
}

bool CDoorAiLinkService::OpenForUser(const CPhysDoor* leaf) {
    // The sign of the opening is just its direction, so -0.6 counts as open. A latched leaf never
    // does.
    return leaf && !leaf->IsLatched() && std::fabs(leaf->GetOpening()) >= kOpenForUser;
}

void CDoorAiLinkService::RegisterAiLink(CDoor& door) {
    ZORVA_ASSERT_MAIN_THREAD();
    door.aiPosted = false;
    if (door.aiInfo.seedEdges.empty()) return;
    auto* record = RecordOf(door);
    if (!record) {
        record = new CAiDoorPathObjectProxy();
        door.aiRecord = record;
    }
    if (!FillRecord(door, *record)) {
        ObjectLog().Error("AI door %s: its seed edge has no length, the door is on no edge\n",
                          DoorName(door));
        // UpdateAiLink takes the null owner as the sign not to post this record.
        record->owner = nullptr;
    }
}

void CDoorAiLinkService::UnregisterAiLink(CDoor& door) {
    ZORVA_ASSERT_MAIN_THREAD();
    auto* record = RecordOf(door);
    if (!record) return;
    // The path object goes now: its record goes with the door's time in the world.
    if (door.aiPosted) g_AiManager.ForgetPathObject(record);
    door.aiPosted = false;
    // AddPathObject gave the manager this very pointer, so the delete has to come after
    // ForgetPathObject.
    delete record;
    door.aiRecord = nullptr;
}

void CDoorAiLinkService::UpdateAiLink(CDoor& door) {
    ZORVA_ASSERT_MAIN_THREAD();
    // A request is served in the frame after it came, or dropped.
    CEntity* asker = door.aiOpenRequest;
    // Cleared before the first return, so a request to a locked or moving door does not wait for a
    // later frame.
    door.aiOpenRequest = nullptr;
    auto* record = RecordOf(door);
    if (!record || !record->owner) return;
    // Tried again on each update until the manager's game side is there, then done once.
    if (!door.aiPosted && g_AiManager.GameSide()) {
        g_AiManager.AddPathObject(record);
        door.aiPosted = true;
    }
    CPhysDoor* leaf = FirstLeaf(door);
    // A character whose AI stands at the shut door asks it open: the leaf swings away from him.
    if (!asker || !leaf || leaf->isLocked || !leaf->HasHinge() || OpenForUser(leaf) || leaf->timedMove.active)
        return;
    const float opening = OpeningAwayFrom(*leaf, door, asker->worldMatrix.r[3]);
    // The latch has to go as well as the leaf move: OpenForUser stays false for a latched leaf
    // however far it has swung.
    leaf->SetAutoLatch(false);
    leaf->ReleaseLatch();
    leaf->StartTimedDrive(opening, kOpenSeconds);
    ObjectLog().Message("AI door %s: opened for %s\n", DoorName(door), EntityName(asker));
}

bool CDoorAiLinkService::SyncAiLink(CDoor& door, void* aiObject) {
    auto* record = RecordOf(door);
    if (!record || !aiObject) return false;
    CAiDoorPathObjectProxy& r = *record;
    CPhysDoor* leaf = FirstLeaf(door);
    // The values for the AI are written before Exchange; attached, state and userGameEntity are
    // read after it.
    r.openForUser = OpenForUser(leaf) ? 1 : 0;
    // A locked leaf lets nobody through.
    r.userAllowed = leaf && leaf->isLocked ? 0 : 1;
    r.forceThrough = 0;
    r.restrictedTo = nullptr;
    // A void pointer may only be cast back to the type it was made from, so the caller must pass a
    // CHierarchicalPathObject pointer. The step down to the door's class comes second.
    auto* object =
        static_cast<CZorvaAiDoorPathObject*>(static_cast<Kaim::CHierarchicalPathObject*>(aiObject));
    object->Exchange(r);
    if (r.attached != door.aiAttached) {
        door.aiAttached = r.attached;
        ObjectLog().Message("AI door %s: %s\n", DoorName(door), r.attached ? "on its edge" : "off its edge");
    }
    // Logged on a change of state or user, not on each exchange.
    if (r.state != door.aiState || r.userGameEntity != door.aiUser) {
        door.aiState = r.state;
        door.aiUser = r.userGameEntity;
        ObjectLog().Message("AI door %s: user %s state %d\n", DoorName(door), EntityName(r.userGameEntity),
                            r.state);
    }
    return true;
}

void RegisterDoorAiLink() {
    ZORVA_ASSERT_MAIN_THREAD();
    SetDoorAiLink(&g_DoorAiLinkService);
}
