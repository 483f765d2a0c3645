/*
 * Loads a cinematic actor resource, binds it to an entity and serves animation lookups while
 * attached. Load stores ids and builds the override records in bank memory; Bind turns the ids
 * into pointers and picks the entity; Activate hands the resource to that entity. Deactivate,
 * Unbind and Clear undo these steps in the opposite order. Lookups return pointers into the track
 * vectors, so such a pointer lasts no longer than the next Load or Clear.
 */
#include "game/cinematic/cin_actor.h"

#include <cstring>
#include <memory>
#include <new>

#include "engine/platform/xmb/xmb_node.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/objects/actors/actor_world.h"
#include "game/objects/behaviors/behavior_services.h"
#include "game/objects/entities/entity.h"
#include "game/objects/entities/entity_world.h"
#include "game/objects/registry/object_banks.h"
#include "game/objects/registry/object_host.h"
#include "game/resources/banks/type_table.h"

namespace {

CEntity* NoHero() {
    return nullptr;
}
CEntity* (*s_defaultActor)() = NoHero;

std::vector<CAnimTrackPair> ReadTracks(const oxXMBNode& list) {
    std::vector<CAnimTrackPair> tracks;
    for (int32_t i = 0, n = list.GetArraySize(); i < n; ++i) {
        const oxXMBNode item = list.GetArrayItem(i);
        CAnimTrackPair pair;
        pair.animationId = FirstReferenceOfKind(item.GetChildByName("Anim"), kKindAnimation);
        pair.trackId = FirstReferenceOfKind(item.GetChildByName("Anim_trk"), kKindAnimTrack);
        tracks.push_back(pair);
    }
    return tracks;
}

void ResolveTracks(std::vector<CAnimTrackPair>& tracks, CResourceBank* bank) {
    CObjectBanks& banks = ObjectBanks();
    for (CAnimTrackPair& pair : tracks) {
        pair.animation =
            pair.animationId ? banks.FindKindObject(bank, kKindAnimation, pair.animationId) : nullptr;
        pair.track = pair.trackId ? banks.FindKindObject(bank, kKindAnimTrack, pair.trackId) : nullptr;
    }
}

// Drops the pointers but keeps the ids, so a later Bind can resolve the same tracks again.
void UnresolveTracks(std::vector<CAnimTrackPair>& tracks) {
    for (auto it = tracks.rbegin(); it != tracks.rend(); ++it)
        it->animation = it->track = nullptr;
}

// The kind mask is tested before the downcast, since static_cast itself checks nothing; a null
// entity or one of another kind gives null.
CActorEntity* AsActor(CEntity* entity) {
    return entity && (entity->KindMask() & kEntityKindActor) ? static_cast<CActorEntity*>(entity) : nullptr;
}

// Compares the animation's id alone; the first match wins, and its track may be null.
const CAnimTrackPair* FindIn(const std::vector<CAnimTrackPair>& tracks, uint64_t nameId) {
    for (const CAnimTrackPair& pair : tracks)
        if (pair.animationId == nameId) return &pair;
    return nullptr;
}

}  // namespace

// Null puts NoHero back, so Bind can call the pointer without testing it.
void SetCinActorDefaultActor(CEntity* (*hero)()) {
    s_defaultActor = hero ? hero : NoHero;
}

CCinActor::~CCinActor() {
    // Detaching comes first: the actor was handed a reference to this resource and must let go
    // before the tracks are cleared.
    Deactivate();
    Clear();
}

void CCinActor::Load(CResourceBank* owner, const oxXMBNode& node) {
    ReadNameAndHash(owner, node);
    actorId = ReadPropertyU64(node, "actor");
    cinematicTracks = ReadTracks(node.GetChildByName("CinAnimTracks"));
    ReadFacialTracks(node.GetChildByName("FaceFxTrks"), faceTracks);
    const oxXMBNode overloaded = node.GetChildByName("OverloadedBehaviorsResources");
    const int32_t count = overloaded.GetArraySize();
    if (count > 0) {
        // Arena memory is raw: each record needs placement new here and an explicit destructor
        // call in Clear, and this class does not free it.
        void* block = ArenaAllocAligned(owner, sizeof(CCinOverloadedBehavior) * size_t(count),
                                        alignof(CCinOverloadedBehavior));
        if (!block) {
            // overloadCount is not raised on this path, so the loops in Bind, Unbind and Clear
            // touch no record that was never built.
            ObjectLog().Error("Cinematic actor %s: no bank memory for its %d overloaded behaviours\n", name,
                              count);
        } else {
            overloads = static_cast<CCinOverloadedBehavior*>(block);
            overloadCount = uint32_t(count);
            for (int32_t i = 0; i < count; ++i) {
                CCinOverloadedBehavior* record = new (&overloads[i]) CCinOverloadedBehavior();
                const oxXMBNode item = overloaded.GetArrayItem(i);
                record->behaviorId = ReadPropertyU64(item, "ForBehavior");
                const oxXMBNode anims = item.GetChildByName("OverloadedAnims");
                const int32_t animCount = anims.GetArraySize();
                // The record stays in the array with animCount 0, so its behaviour is still bound.
                if (animCount <= 0) continue;
                void* refs =
                    ArenaAllocAligned(owner, sizeof(CAnimRef) * size_t(animCount), alignof(CAnimRef));
                if (!refs) continue;
                record->anims = static_cast<CAnimRef*>(refs);
                record->animCount = uint32_t(animCount);
                for (int32_t a = 0; a < animCount; ++a) {
                    new (&record->anims[a]) CAnimRef();
                    ActorWorld().ReadAnimRef(record->anims[a], anims.GetArrayItem(a));
                }
            }
        }
    }
    const oxXMBNode ordinary = node.GetChildByName("AnimTracks");
    hasOrdinaryTracks = std::strcmp(ordinary.GetName(), "AnimTracks") == 0;  // the Empty node otherwise
    // The flag is separate from the vector: an "AnimTracks" key with no items still sets it, and
    // Bind then lets the default actor stand in.
    if (hasOrdinaryTracks) ordinaryTracks = ReadTracks(ordinary);
}

// Ends with the count at 0, so a second call, such as the destructor's, finds no record to
// destroy.
void CCinActor::Clear() {
    cinematicTracks.clear();
    ordinaryTracks.clear();
    faceTracks.clear();
    for (uint32_t i = overloadCount; i-- > 0;) {
        for (uint32_t a = overloads[i].animCount; a-- > 0;)
            overloads[i].anims[a].~CAnimRef();
        overloads[i].~CCinOverloadedBehavior();
    }
    overloads = nullptr;
    overloadCount = 0;
}

void CCinActor::Bind() {
    actor = actorId ? BehaviorWorld().FindEntity(bank, actorId) : nullptr;
    ResolveTracks(cinematicTracks, bank);
    ResolveTracks(ordinaryTracks, bank);
    for (CFacialTrackRef& track : faceTracks)
        track.track =
            track.trackId ? ObjectBanks().FindKindObject(bank, kKindAnimTrack, track.trackId) : nullptr;
    for (uint32_t i = 0; i < overloadCount; ++i) {
        CCinOverloadedBehavior& record = overloads[i];
        record.behavior = record.behaviorId ? EntityWorld().FindBehavior(bank, record.behaviorId) : nullptr;
    }
    // The hero plays the cinematic tracks of an actor resource that names no entity of its own.
    if (!actor && hasOrdinaryTracks) actor = s_defaultActor();
    // Comes after the default has been chosen, so overrides bind to the hero too; an entity that
    // is no actor leaves them unbound.
    if (CActorEntity* owner = AsActor(actor))
        for (uint32_t i = 0; i < overloadCount; ++i)
            for (uint32_t a = 0; a < overloads[i].animCount; ++a)
                ActorWorld().BindAnimRef(*owner, overloads[i].anims[a]);
    if (actorId && !actor)
        ObjectLog().Message("Cinematic actor %s: actor %016llX not found\n", name,
                            static_cast<unsigned long long>(actorId));
}

void CCinActor::Unbind() {
    // Must precede clearing the pointer, as Deactivate detaches through it.
    Deactivate();
    actor = nullptr;
    UnresolveTracks(cinematicTracks);
    for (uint32_t i = overloadCount; i-- > 0;) {
        overloads[i].behavior = nullptr;
        for (uint32_t a = overloads[i].animCount; a-- > 0;)
            overloads[i].anims[a].animation = nullptr;
    }
    UnresolveTracks(ordinaryTracks);
    for (CFacialTrackRef& track : faceTracks)
        track.track = nullptr;
}

void CCinActor::Activate() {
    // Without an actor, or when already attached, nothing happens, so each attach is paired with
    // one detach.
    if (!actor || attached) return;
    actor->AttachCinematicActor(*this);
    attached = true;
    ObjectLog().Message("Cinematic actor %s attached to %s\n", name, actor->name);
}

void CCinActor::Deactivate() {
    if (!attached) return;
    if (actor) actor->DetachCinematicActor(*this);
    attached = false;
}

// A cinematic track wins over an ordinary one with the same id.
const CAnimTrackPair* CCinActor::FindAnim(uint64_t nameId) const {
    if (const CAnimTrackPair* found = FindIn(cinematicTracks, nameId)) return found;
    return FindIn(ordinaryTracks, nameId);
}

const CFacialTrackRef* CCinActor::FindFacialTrack(const char* name) const {
    return ::FindFacialTrack(faceTracks, name);
}

// Half-open ranges: with 3 anims at address p, p to p + 2 belong and p + 3 does not; a record
// without anims matches nothing.
bool CCinActor::OwnsOverloadedAnim(const CAnimRef* ref) const {
    for (uint32_t i = 0; i < overloadCount; ++i)
        if (ref >= overloads[i].anims && ref < overloads[i].anims + overloads[i].animCount) return true;
    return false;
}

namespace {

class CCinActorTable final : public CResourceTypeTable {
  public:
    using CResourceTypeTable::CResourceTypeTable;
    CResource* Create(CResourceBank*, const oxXMBNode&, int32_t) override { return new CCinActor; }
    // Deleting runs Clear, which still reads the override records, so the bank's arena must
    // outlive the object.
    void DestroyObject(CResource* object) override { delete object; }
};

std::unique_ptr<CResourceTypeTable> MakeCinActorTable(const char* name) {
    return std::make_unique<CCinActorTable>(name);
}

}  // namespace

void InstallCinActorBankType() {
    RegisterTypeTableMaker("CinActor", MakeCinActorTable);
}

void RemoveCinActorBankType() {
    RegisterTypeTableMaker("CinActor", nullptr);
}
