/*
 * Reads a door's radius, opening time and seeds from its node, offers them to the AI as a path
 * object and trades state with the AI's door at each sync. Load fills fixed arrays in the door,
 * and Init then builds a record from them in the bank's arena, looking up spots and zones by id.
 * Manage posts the record once the AI's game side exists, SyncWithAi refreshes it, and Term
 * withdraws it. The record's owner doubles as the mark that it is usable: Init clears it when the
 * seeds fail, and Manage then posts nothing.
 */
#include "game/ai/demo/ai_demo_door.h"

#include <cmath>
#include <cstring>
#include <new>

#include "engine/platform/contract.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/ai/manager/ai_manager.h"
#include "game/ai/registry/ai_classes.h"
#include "game/objects/registry/class_registry.h"
#include "game/objects/registry/object_banks.h"
#include "game/objects/registry/object_host.h"
#include "game/objects/registry/object_managers.h"
#include "game/resources/array_data.h"
#include "game/resources/banks/finders.h"
#include "game/script/script_proxies.h"
#include "game/world/zones/zone.h"

namespace {

// Falls back from the actor's name to the object's and then to an empty string, so the result can
// go straight into a %s.
const char* DoorName(const CAiDemoDoor& door) {
    return door.actorName ? door.actorName : (door.name ? door.name : "");
}

// The pointer must have been stored from a CEntity pointer, since the cast from void* cannot check
// it. The log tells no entity ("none") from one without a name ("?").
const char* EntityName(const void* entity) {
    const auto* e = static_cast<const CEntity*>(entity);
    if (!e) return "none";
    return e->name ? e->name : "?";
}

bool Finite(const Vec4& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z) && std::isfinite(v.w);
}

// A side spot's place and the third axis of its frame (the way a creature faces the door from it).
bool SideOf(CResourceBank* bank, uint64_t id, Kaim::CVec3& place, Kaim::CVec3& facing) {
    // An id of 0, an id not found and an object that is no script position all end as null. The
    // outputs are then left as they were.
    const auto* spot = id ? dynamic_cast<const IScriptPosition*>(FindPosition(bank, id)) : nullptr;
    if (!spot) return false;
    Mat44 m = kMat44Identity;
    spot->WriteTransform(m);
    place = {m.r[3].x, m.r[3].y, m.r[3].z};
    facing = {m.r[2].x, m.r[2].y, m.r[2].z};
    return true;
}

}  // namespace

CEntityClassDesc CAiDemoDoor::s_ClassDesc =
    EntityClassDescOf<CAiDemoDoor>(MakeClassCode("AIDD"), &g_ActorManager, 0x10, &CActorEntity::s_ClassDesc);

void RegisterAiDemoDoorClasses() {
    ZORVA_ASSERT_MAIN_THREAD();
    RegisterEntityClass(CAiDemoDoor::s_ClassDesc);
}

CAiDemoDoor::~CAiDemoDoor() {
    // The record's memory goes with the bank's arena, but its seed lists are the heap's.
    if (record) record->~CAiDoorPathObjectProxy();
}

void CAiDemoDoor::Load(CResourceBank* owner, const oxXMBNode& node) {
    CActorEntity::Load(owner, node);
    radius = XmbReadFloat(node, "Radius", 1.0f);
    // The finite test is needed beside the sign test because a NaN is not <= 0 and would slip
    // through. The message comes before the replacement so that it shows the rejected number.
    if (!std::isfinite(radius) || radius <= 0.0f) {
        ObjectLog().Error("AI door %s: Radius %g is no usable value, 1 is used\n", DoorName(*this),
                          static_cast<double>(radius));
        radius = 1.0f;
    }
    openAfter = XmbReadFloat(node, "OpenAfter", 0.0f);
    // Negative times are kept: SyncWithAi compares with >=, so they only mean that the door is
    // open as soon as the clock has reached them.
    if (!std::isfinite(openAfter)) {
        ObjectLog().Error("AI door %s: OpenAfter is no usable value, 0 is used\n", DoorName(*this));
        openAfter = 0.0f;
    }
    ReadSeeds(node.GetChildByName("Seeds"));
}

// Keeps all seeds or none: any failure puts seedCount back to 0, even when earlier seeds were
// good. A node that is no array gives no seeds and no message here; ResolveSeeds reports it.
void CAiDemoDoor::ReadSeeds(const oxXMBNode& seeds) {
    seedCount = 0;
    const int32_t count = seeds.IsArray() ? seeds.GetArraySize() : 0;
    if (count > kMaxSeeds) {
        ObjectLog().Error("AI door %s: %d seeds do not fit its data (%d), no seeds kept\n", DoorName(*this),
                          count, kMaxSeeds);
        return;
    }
    for (int32_t i = 0; i < count; ++i) {
        const oxXMBNode s = seeds.GetArrayItem(i);
        CSeedData& d = seedData[i];
        // Clears what an earlier load may have left, which matters because the family mask below
        // is only ever added to.
        d = CSeedData();
        const oxXMBNode families = s.GetChildByName("Famille");
        // Each entry is taken as a ready mask, not as a bit number: entries 1 and 4 give mask 5.
        for (int32_t f = 0; families.IsArray() && f < families.GetArraySize(); ++f)
            d.familyMask |= families.GetArrayItem(f).GetInt32();
        d.sideA = ReadPropertyU64(s, "refSideAPosition");
        d.sideB = ReadPropertyU64(s, "refSideBPosition");
        d.validityZone = ReadPropertyU64(s, "refValidityZone");
        const oxXMBNode mat = s.GetChildByName("SeedEdgesMat");
        const Vec4 rot = ReadArrayVector(mat.GetChildByName("Rot"), {0, 0, 0, 1});
        d.rotation = {rot.x, rot.y, rot.z, rot.w};
        d.position = ReadArrayVector(mat.GetChildByName("Pos"), {0, 0, 0, 1});
        const oxXMBNode edges = s.GetChildByName("Edges");
        const int32_t n = edges.IsArray() ? edges.GetArraySize() : 0;
        // Checked before the edge loop, which writes into an array of kMaxSeedEdges entries.
        if (n > kMaxSeedEdges) {
            ObjectLog().Error("AI door %s: %d seed edges do not fit its data (%d), no seeds kept\n",
                              DoorName(*this), n, kMaxSeedEdges);
            seedCount = 0;
            return;
        }
        for (int32_t e = 0; e < n; ++e) {
            const oxXMBNode edge = edges.GetArrayItem(e);
            d.edges[e].a = ReadArrayVector(edge.GetChildByName("v1"), {0, 0, 0, 1});
            d.edges[e].b = ReadArrayVector(edge.GetChildByName("v2"), {0, 0, 0, 1});
        }
        d.edgeCount = n;
        // The rotation must be a unit quaternion, within 0.01 on its squared length: (0, 0, 0,
        // 1.1) gives 1.21 and is refused, (0, 0, 0, 1.004) gives about 1.008 and passes. The
        // finite test has to stay, because a NaN length would compare as false and be let through.
        if (!Finite(d.position) || !Finite(rot) ||
            std::fabs(rot.x * rot.x + rot.y * rot.y + rot.z * rot.z + rot.w * rot.w - 1.0f) > 0.01f) {
            ObjectLog().Error("AI door %s: seed %d has no usable frame, no seeds kept\n", DoorName(*this), i);
            seedCount = 0;
            return;
        }
        // Raised only after the seed has passed its checks, so the count never covers a half-read
        // seed.
        seedCount = i + 1;
    }
}

// Needs a record, which Init makes first. On false, Init clears the record's owner, so the door is
// not posted.
bool CAiDemoDoor::ResolveSeeds() {
    CAiDoorPathObjectProxy& r = *record;
    if (seedCount == 0) {
        ObjectLog().Error("AI door %s: no seed, the door is on no edge\n", DoorName(*this));
        return false;
    }
    if (!r.seeds.Allocate(seedCount, seedData[0].edgeCount, kMaxSeeds * (1 + kMaxSeedEdges), DoorName(*this)))
        return false;
    for (int32_t i = 0; i < seedCount; ++i) {
        CAiPathObjectSeed& seed = r.seeds.seeds[static_cast<size_t>(i)];
        seed.familyMask = seedData[i].familyMask;
        seed.rotation = seedData[i].rotation;
        seed.position = seedData[i].position;
        // Copies just the edges that were read; the entries after edgeCount hold no data of this
        // seed.
        seed.edges.assign(seedData[i].edges, seedData[i].edges + seedData[i].edgeCount);
        // A zone the bank does not hold leaves the seed valid everywhere, said once here.
        zoneTests[i].zone = nullptr;
        seed.validityZone = nullptr;
        // An id of 0 means that no zone was asked for, so there is neither a search nor a message.
        if (const uint64_t id = seedData[i].validityZone) {
            zoneTests[i].zone = dynamic_cast<const CZone*>(FindZone(bank, id));
            // The seed gets a pointer into the door's own zoneTests array, so the door must stay
            // in place for as long as the seeds are in use.
            if (zoneTests[i].zone)
                seed.validityZone = &zoneTests[i];
            else
                ObjectLog().Error("AI door %s: seed %d names no zone 0x%016llX, it holds everywhere\n",
                                  DoorName(*this), i, static_cast<unsigned long long>(id));
        }
    }
    r.seeds.Place();
    // The door's sides: those of its first seed.
    if (!SideOf(bank, seedData[0].sideA, r.sideA, r.sideAFacing) ||
        !SideOf(bank, seedData[0].sideB, r.sideB, r.sideBFacing)) {
        ObjectLog().Error("AI door %s: a side spot of its seed is missing, the door is on no edge\n",
                          DoorName(*this));
        // Drops the seeds already built, along with their pointers into zoneTests, so that the
        // failed record keeps none of them.
        r.seeds.Clear();
        return false;
    }
    return true;
}

bool CAiDemoDoor::CZoneTest::ContainsPoint(const Vec4& point) const {
    // Turns the zone's pointer answer into a yes or no. Without a zone the answer is no, but
    // ResolveSeeds gives such a seed no test at all, so it holds everywhere.
    return zone && zone->ContainsPoint(point) != nullptr;
}

void CAiDemoDoor::Init() {
    ZORVA_ASSERT_MAIN_THREAD();
    CActorEntity::Init();
    // Starts a fresh run: the door may be posted again and its messages may appear again. A logged
    // state of -1 makes the first exchange that brings another state show up in the log.
    posted = false;
    openLogged = false;
    loggedState = -1;
    loggedUser = nullptr;
    // An existing record is used again by a later Init instead of taking more of the arena.
    if (!record) {
        void* memory =
            ArenaAllocAligned(bank, sizeof(CAiDoorPathObjectProxy), alignof(CAiDoorPathObjectProxy));
        // Must come before the placement new, which may not be given null. Without a record,
        // Manage and SyncWithAi do nothing.
        if (!memory) {
            ObjectLog().Error("AI door %s: no memory for its path object's record\n", DoorName(*this));
            return;
        }
        record = new (memory) CAiDoorPathObjectProxy();
    }
    CAiDoorPathObjectProxy& r = *record;
    r.owner = this;
    r.pathObjectClass = GameAiClass(Kaim::EClassKind::kEntity, "CAiDoorPathObject");
    r.family = 0;
    // The place is taken once here; Manage and SyncWithAi do not refresh it.
    const Vec4 p = WorldPosition();
    r.position = {p.x, p.y, p.z};
    r.radius = radius;
    if (!ResolveSeeds()) {
        r.owner = nullptr;
        return;
    }
}

void CAiDemoDoor::Term() {
    ZORVA_ASSERT_MAIN_THREAD();
    if (record) {
        // The door goes now, not at the next AI step: the record's memory goes with the bank.
        if (posted) g_AiManager.ForgetPathObject(record);
        // With the owner gone, Manage cannot post the record again until an Init has resolved the
        // seeds anew.
        record->owner = nullptr;
    }
    posted = false;
    CActorEntity::Term();
}

void CAiDemoDoor::Manage() {
    ZORVA_ASSERT_MAIN_THREAD();
    CActorEntity::Manage();
    // The AI's game side may not exist yet, so this is tried at each call until it does; posted
    // then keeps the record from being added twice.
    if (!posted && record && record->owner && g_AiManager.GameSide()) {
        g_AiManager.AddPathObject(record);
        posted = true;
    }
}

bool CAiDemoDoor::SyncWithAi(void* aiObject) {
    if (!record || !aiObject) return false;
    CAiDoorPathObjectProxy& r = *record;
    // No physical door yet: it opens on a timer, and anyone who may open doors may use it.
    r.openForUser = GameAbsoluteTime() >= openAfter ? 1 : 0;
    // These fields are the door's side of the exchange and must be set before Exchange is called.
    // An OpenAfter of 30 gives openForUser 0 at 29.9 and 1 from 30 on.
    r.userAllowed = 1;
    r.forceThrough = 0;
    r.restrictedTo = nullptr;
    // The void* has to be taken back as the CHierarchicalPathObject it was handed over as, and
    // only then cast down. Neither cast checks anything, so the object must be the door class that
    // Init names in pathObjectClass.
    auto* door = static_cast<CZorvaAiDoorPathObject*>(static_cast<Kaim::CHierarchicalPathObject*>(aiObject));
    door->Exchange(r);
    // Said once per Init, however many syncs follow.
    if (r.openForUser && !openLogged) {
        openLogged = true;
        ObjectLog().Message("AI door %s: open\n", DoorName(*this));
    }
    // Read after the exchange and compared with the last logged pair, so the log gets a line only
    // when the user or the state changes.
    if (r.state != loggedState || r.userGameEntity != loggedUser) {
        loggedState = r.state;
        loggedUser = r.userGameEntity;
        ObjectLog().Message("AI door %s: user %s state %d\n", DoorName(*this), EntityName(r.userGameEntity),
                            r.state);
    }
    return true;
}
