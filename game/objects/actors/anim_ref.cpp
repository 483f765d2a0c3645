/*
 * Turns animation references in XMB data into playable clips in two steps: Read takes ids and
 * flags and leaves the reference unbound, then Load looks the ids up in a bank and fills in
 * animation, track, values, markers and length. The play descriptor, marker search and root
 * sampling work on that bound state and give empty answers without an animation. Values, markers
 * and list entries lie in the bank's arena, so releasing drops pointers and frees nothing.
 */
#include "game/objects/actors/anim_ref.h"

#include <cstring>
#include <new>

#include "engine/anim/clip/anm_animation.h"
#include "engine/anim/clip/anm_transform.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/objects/actors/actor_world.h"
#include "game/objects/registry/object_banks.h"
#include "game/objects/registry/object_host.h"

namespace {

// The id words of a reference or list: the "Id" key's value with a high word 0, or (-1, -1) without it.
void ReadIdWords(const oxXMBNode& node, int32_t (&ids)[2]) {
    const bool present = node.GetChildByName("Id").HasValue();
    ids[0] = present ? XmbReadInt(node, "Id", -1) : -1;
    ids[1] = present ? 0 : -1;
}

}  // namespace

void CAnimRef::Read(const oxXMBNode& item) {
    ReadIdWords(item, ids);
    anmFlags = ReadXmbInt(item, "AnmFlags", 0);
    animationId = FirstReferenceOfKind(item.GetChildByName("File"), kKindAnimation);
    trackId = FirstReferenceOfKind(item.GetChildByName("File_trk"), kKindAnimTrack);
    // New ids make any earlier binding stale, so it is dropped until the next Load.
    Release();
    length = 0.0f;
}

void CAnimRef::Load(CResourceBank* bank) {
    CObjectBanks& banks = ObjectBanks();
    animation = animationId ? banks.FindKindObject(bank, kKindAnimation, animationId) : nullptr;
    track = trackId ? banks.FindKindObject(bank, kKindAnimTrack, trackId) : nullptr;
    values = nullptr;
    markers = nullptr;
    markerCount = 0;
    if (animation) {
        const oxAnmAnimation a{static_cast<const uint8_t*>(animation)};
        // The reference gets its own copy of the clip's default values, so SetValues changes this
        // reference and not the clip other references share.
        if (const uint32_t n = a.ValueCount()) {
            values = static_cast<uint32_t*>(ArenaAllocAligned(bank, sizeof(uint32_t) * n, alignof(uint32_t)));
            if (values) std::memcpy(values, a.Defaults(), sizeof(uint32_t) * n);
        }
        // The markers name their following animations by clip id: bound here, in the same bank, so that
        // they compare with other references' animations as objects.
        if (const uint32_t n = a.MarkerCount()) {
            markers = static_cast<CAnimMarker*>(
                ArenaAllocAligned(bank, sizeof(CAnimMarker) * n, alignof(CAnimMarker)));
            for (uint32_t i = 0; markers && i < n; ++i) {
                const uint64_t next = a.MarkerNextId(i);
                // Id 0 means no following animation. Its null never matches in FindMarker, which
                // turns away an unbound reference first.
                markers[i].next = next ? banks.FindKindObject(bank, kKindAnimation, next) : nullptr;
                markers[i].time = a.MarkerTime(i);
                markers[i].reserved = 0;
            }
            // Stays 0 when the arena had no room, so the count never promises entries the table
            // lacks.
            markerCount = markers ? n : 0;
        }
        // Logged but not fatal: the animation stays bound and plays without the part that found no
        // memory.
        if ((a.ValueCount() && !values) || (a.MarkerCount() && !markers))
            ObjectLog().Error("Animation %016llX: no bank memory for its %u values and %u markers\n",
                              static_cast<unsigned long long>(animationId), a.ValueCount(), a.MarkerCount());
    }
    // Has to follow the binding, because the length is read from the animation.
    length = ComputeLength();
}

// Bit 0 of the flags picks the play-once length, otherwise the loop length counts. The result is 0
// without an animation or with a root type above 3.
float CAnimRef::ComputeLength() const {
    if (!animation) return 0.0f;
    const oxAnmAnimation a{static_cast<const uint8_t*>(animation)};
    if (a.RootType() > 3) return 0.0f;
    return (anmFlags & 1u) ? a.OnceLength() : a.LoopLength();
}

// The new track takes the source reference's length when one is given, else the length of this
// reference's own animation.
void CAnimRef::SetTrack(const void* newTrack, const CAnimRef* source) {
    track = newTrack;
    length = source ? source->length : ComputeLength();
}

uint32_t CAnimRef::ValueCount() const {
    return animation ? oxAnmAnimation{static_cast<const uint8_t*>(animation)}.ValueCount() : 0;
}

void CAnimRef::SetValues(const uint32_t* newValues, uint32_t count) {
    if (!animation || !values || !newValues) return;
    // Clamped to the clip's count, which is the size of the block: with 4 values, a count of 6
    // copies 4, and a count of 2 leaves the last two as they were.
    const uint32_t n = count < ValueCount() ? count : ValueCount();
    std::memcpy(values, newValues, sizeof(uint32_t) * n);
}

// MarkerCount and Markers test the same override count, so table and count always come from the
// same source. An override count of 0 means the clip's own markers.
int32_t CAnimRef::MarkerCount() const {
    return markerOverrideCount ? markerOverrideCount : static_cast<int32_t>(markerCount);
}

const CAnimMarker* CAnimRef::Markers() const {
    return markerOverrideCount ? markerOverride : markers;
}

// The descriptor points at this reference's values and markers instead of owning them, so it must
// not be used after they are gone.
CAnimPlayDescriptor CAnimRef::BuildPlayDescriptor(int32_t layer) const {
    CAnimPlayDescriptor d;
    d.layer = layer;
    d.animation = animation;
    if (animation) {
        const oxAnmAnimation a{static_cast<const uint8_t*>(animation)};
        d.rootType = a.RootType();
        d.rootEntry = a.RootEntry();
        d.flags = a.RootFlags();
    }
    // The reference decides about looping, whatever the clip's root flags say: low bits 0 loop,
    // while 1, 2 and 3 do not.
    d.flags = (anmFlags & 3u) == 0 ? d.flags | kAnimPlayLoop : d.flags & ~kAnimPlayLoop;
    if (values) d.flags |= kAnimPlayWithValues;
    d.markerCount = MarkerCount();
    d.markers = Markers();
    d.values = values;
    return d;
}

// Compares bound animation objects, not ids, so both references must be loaded first. The first
// match wins.
const CAnimMarker* CAnimRef::FindMarker(const CAnimRef* other) const {
    if (!other || !other->animation) return nullptr;
    const CAnimMarker* table = Markers();
    for (int32_t i = 0, n = MarkerCount(); table && i < n; ++i)
        if (table[i].next == other->animation) return &table[i];
    return nullptr;
}

// Walks the channels in stored order and evaluates the first root channel at the given time.
// Without one the result is false and out is untouched.
bool CAnimRef::SampleRoot(float time, oxAnmTransform* out) const {
    if (!animation || !out) return false;
    const oxAnmAnimation a{static_cast<const uint8_t*>(animation)};
    const uint8_t* data = a.FirstChannel();
    for (uint32_t i = 0, n = a.ChannelCount(); i < n; ++i) {
        const oxAnmChannel channel{data};
        if (channel.Type() == kAnmChannelRoot) {
            oxAnmTransform transform;
            oxAnmEvaluateChannel(channel.data, transform, time);
            *out = transform;
            return true;
        }
        // A channel's position is known only from the one before it, so the walk cannot skip
        // ahead.
        data = channel.Next();
    }
    return false;
}

bool CAnimRef::SampleRootMatrix(float time, Mat44* out) const {
    oxAnmTransform transform;
    if (!out || !SampleRoot(time, &transform)) return false;
    *out = oxAnmChannelMatrix(transform);
    return true;
}

// Drops the binding but keeps ids, flags, length and the marker override, so Load can bind again.
void CAnimRef::Release() {
    animation = nullptr;
    track = nullptr;
    values = nullptr;
    markers = nullptr;
    markerCount = 0;
}

// Reads every entry without binding it; LoadAll does that. A missing or empty array, or a full
// arena, leaves an empty list.
void CAnimList::Read(CResourceBank* bank, const oxXMBNode& node) {
    ReadIdWords(node, ids);
    anmFlags = ReadXmbInt(node, "AnmFlags", 0);
    const oxXMBNode list = node.GetChildByName("Anims");
    const int32_t n = list.GetArraySize();
    refs = n > 0 ? static_cast<CAnimRef*>(
                       ObjectBanks().ArenaAlloc(bank, sizeof(CAnimRef) * static_cast<uint32_t>(n)))
                 : nullptr;
    // Arena memory is raw, so each entry is constructed before Read touches its members.
    for (int32_t i = 0; refs && i < n; ++i)
        new (&refs[i]) CAnimRef();
    capacity = count = refs ? static_cast<uint32_t>(n) : 0;
    for (uint32_t i = 0; i < count; ++i)
        refs[i].Read(list.GetArrayItem(static_cast<int32_t>(i)));
}

CAnimRef* CAnimList::FindById(uint64_t id) const {
    // All ones is what a missing "Id" key leaves, so this id would match any unnamed entry.
    if (id == ~uint64_t{0}) return nullptr;
    for (uint32_t i = 0; i < count; ++i)
        if (AnimRefIdOf(refs[i]) == id) return &refs[i];
    return nullptr;
}

void CAnimList::LoadAll(CResourceBank* bank) {
    for (uint32_t i = 0; i < count; ++i)
        refs[i].Load(bank);
}

// Unbinds from last to first; the entries themselves stay, ready for another LoadAll.
void CAnimList::ReleaseAll() {
    for (uint32_t i = count; i-- > 0;)
        refs[i].Release();
}

void CActorWorld::ReadAnimRef(CAnimRef& ref, const oxXMBNode& item) {
    ref.Read(item);
}

// Values and markers come from the actor's own bank, which must stay loaded as long as the
// reference is in use.
void CActorWorld::BindAnimRef(CActorEntity& actor, CAnimRef& ref) {
    ref.Load(actor.bank);
}
