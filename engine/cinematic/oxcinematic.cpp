/*
 * Plays a cinematic: it checks the file and its scenes, creates the cameras, actors and resources
 * they name, then turns a time into calls that carry sampled states. Load comes first, Update may
 * then be given times in any order, and Release ends the use. The checks run before anything else
 * because evaluation follows offsets and counts in the buffers without testing them again. Handles
 * live in the caller's work area, and a scene object is a short-lived view over a scene buffer and
 * its block there. Update goes from shot key to scene time to scene, then to the events.
 */
#include "engine/cinematic/oxcinematic.h"

#include <cstring>
#include <new>

namespace {

// Fixed parts at the start of a cinematic's DATA chunk, a scene's DATA chunk and a scene object.
// Items and objects follow directly behind the first two, while an object stores the offset of its
// first property.
constexpr uint32_t kCinHeaderSize = 0x3C;
constexpr uint32_t kSceneHeaderSize = 0x68;
constexpr uint32_t kObjectHeaderSize = 0x3C;
// Strides in bytes of whole keys. The checks size a track with them and the evaluation steps by
// them, so a change has to reach both, or keys are read past their record.
constexpr uint32_t kShotKeyBytes = 60;
constexpr uint32_t kMessageKeyBytes = 8;
constexpr uint32_t kEffectKeyBytes = 84;
constexpr uint32_t kAnimKeyBytes = 40;

// These are compared with Record::Ident(). kTrackFx and kTrackMessage serve twice, as event tracks
// of the cinematic and as properties of an actor.
constexpr uint32_t kTrackFx = 0x00007846;
constexpr uint32_t kTrackMessage = 0x73D8CCAE;
constexpr uint32_t kPropPosition = 0xD7E2D8C4;
constexpr uint32_t kPropHeading = 0x64C8D3B1;
constexpr uint32_t kPropUp = 0x00007055;
constexpr uint32_t kPropFov = 0x00766F46;
constexpr uint32_t kPropExtra = 0xD3593709;
constexpr uint32_t kPropScale = 0x6C6163B8;
constexpr uint32_t kPropFlag = 0xD2DF4B2C;
constexpr uint32_t kPropMorph = 0x70726FB5;
constexpr uint32_t kPropSubtitle = 0xD9CEE9BC;
constexpr uint32_t kPropAnimation = 0xDCD2E210;

uint16_t L16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

// A record of a track list: subtype, count, size, identifier, key track at 12.
struct Record {
    const uint8_t* at;
    uint16_t Subtype() const { return L16(at); }
    uint16_t Count() const { return L16(at + 2); }
    // The size counts the 12-byte head, so the next record starts at at + Size(). The list walks
    // rely on this, and a size under 12 is refused at load.
    uint32_t Size() const { return oxCinLoad32(at + 4); }
    uint32_t Ident() const { return oxCinLoad32(at + 8); }
    oxCinKeyTrack Track() const { return {at + 12}; }
};

// A key track of `keyBytes`-byte keys that fits `bytes`, with at least one key and float times.
bool TrackFits(const uint8_t* track, size_t bytes, uint32_t keyBytes, size_t* used = nullptr) {
    if (bytes < 8) return false;
    const oxCinKeyTrack t{track};
    // An empty track is refused because the key search answers with key 0 even then, and that key
    // would be read.
    if (t.Count() == 0 || (t.Flags() & 1)) return false;
    // Head, times, then keys: three shot keys need 8 + (4 + 60) * 3 = 200 bytes. The count has 16
    // bits, so the 32-bit sum cannot overflow with the key sizes used here.
    const size_t need = oxCinKeyTrack::Bytes(t.Count(), keyBytes);
    if (need > bytes) return false;
    if (used) *used = need;
    return true;
}

// The key size of a scene property, 0 when it has no single key track this check knows.
uint32_t PropertyKeyBytes(const Record& r) {
    // The subtype matters where layouts differ: a position of subtype 1 is three floats, 12 bytes,
    // and one of subtype 2 has a reference index in front, 16 bytes. The sizes must match what
    // EvaluateCamera, EvaluateActor and SampleAnimation read, since a 0 here leaves the keys
    // unchecked.
    switch (r.Ident()) {
        case kPropPosition:
            return r.Subtype() == 1 ? 12 : (r.Subtype() == 2 ? 16 : 0);
        case kPropHeading:
            return r.Subtype() == 0 || r.Subtype() == 2 ? 16 : 0;
        case kPropUp:
        case kPropScale:
            return 12;
        case kPropFov:
            return 4;
        case kPropFlag:
            return 1;
        case kTrackMessage:
            return kMessageKeyBytes;
        case kPropMorph:
        case kPropSubtitle:
            return 16;
        case kPropAnimation:
            return kAnimKeyBytes;
        default:
            return 0;
    }
}

const char* ValidateProperty(const Record& r) {
    // This cannot wrap, since the caller has refused sizes under 12.
    const size_t body = r.Size() - 12;
    if (r.Ident() == kTrackFx) {
        const uint8_t* track = r.at + 12;
        size_t left = body;
        // An effect property holds Count() key tracks back to back, each with its own key count,
        // so the length of one has to be known before the next can be found.
        for (uint32_t k = 0; k < r.Count(); ++k) {
            size_t used = 0;
            if (!TrackFits(track, left, kEffectKeyBytes, &used))
                return "an effect key track past its property";
            track += used;
            left -= used;
        }
        return nullptr;
    }
    if (r.Ident() == kPropExtra) {
        // Dividing the room by 128 instead of multiplying the count keeps a huge count from
        // overflowing. A body of 260 bytes has a 4-byte count and room for (260 - 4) / 128 = 2
        // blocks.
        if (body < 4 || (body - 4) / 128 < oxCinLoad32(r.at + 12)) return "an extra block past its property";
        return nullptr;
    }
    const uint32_t keyBytes = PropertyKeyBytes(r);
    if (keyBytes && !TrackFits(r.at + 12, body, keyBytes)) return "a property's keys past its record";
    return nullptr;
}

// Track records from `at`: each inside the chunk, with the keys of the kinds the library reads.
const char* ValidateTracks(const uint8_t*& at, const uint8_t* end, uint32_t count, bool shots) {
    // The reference parameter ends up behind the last record, which is how ValidateCinematicData
    // starts the second list where the first one ended.
    for (uint32_t i = 0; i < count; ++i) {
        if (end - at < 12) return "a track record past the chunk";
        const Record r{at};
        if (r.Size() < 12 || r.Size() > static_cast<size_t>(end - at))
            return "a track record size past the chunk";
        uint32_t keyBytes = 0;
        // Update skips shot tracks of other subtypes, so only their outer size is checked. An
        // event record holds one key track, whereas the effect property of an actor can hold
        // several.
        if (shots && r.Subtype() == 1) keyBytes = kShotKeyBytes;
        if (!shots && r.Ident() == kTrackFx) keyBytes = kEffectKeyBytes;
        if (!shots && r.Ident() == kTrackMessage) keyBytes = kMessageKeyBytes;
        if (keyBytes && !TrackFits(at + 12, r.Size() - 12, keyBytes)) return "a track's keys past its record";
        at += r.Size();
    }
    return nullptr;
}

const char* ValidateCinematicData(const uint8_t* data, uint32_t size) {
    if (size < kCinHeaderSize) return "a DATA chunk shorter than its header";
    const uint32_t items = oxCinLoad32(data + 0x0C);
    // The division avoids an overflow of 8 * items. For a chunk of 100 bytes, (100 - 60) / 8
    // allows 5 items.
    if ((size - kCinHeaderSize) / 8 < items) return "items past the DATA chunk";
    const uint8_t* at = data + kCinHeaderSize + 8 * size_t{items};
    // Shot records follow the items and event records follow the shots. Update and UpdateEvents
    // walk the same order, so both lists have to pass here.
    if (const char* why = ValidateTracks(at, data + size, oxCinLoad32(data + 0x10), true)) return why;
    return ValidateTracks(at, data + size, oxCinLoad32(data + 0x14), false);
}

const char* ValidateSceneData(const uint8_t* data, uint32_t size) {
    if (size < kSceneHeaderSize) return "a DATA chunk shorter than its header";
    const uint32_t objects = oxCinLoad32(data + 4);
    const uint8_t* at = data + kSceneHeaderSize;
    const uint8_t* end = data + size;
    for (uint32_t o = 0; o < objects; ++o) {
        if (end - at < kObjectHeaderSize) return "an object past the DATA chunk";
        const uint32_t objectSize = oxCinLoad32(at);
        const uint32_t first = oxCinLoad32(at + 4);
        // ForEachObject later adds this size without a test, so it is bounded here. The minimum
        // keeps the whole header inside the object.
        if (objectSize < kObjectHeaderSize || objectSize > static_cast<size_t>(end - at))
            return "an object size past the DATA chunk";
        const uint8_t* objectEnd = at + objectSize;
        // Objects of other classes are never read past their header's size: their body is not checked.
        const uint32_t cls = oxCinLoad32(at + 8);
        if (cls != kCinClassCamera && cls != kCinClassActor) {
            at = objectEnd;
            continue;
        }
        // An offset equal to the object size is accepted: it fits an object without properties,
        // and with a property count above 0 the loop below refuses it.
        if (first < kObjectHeaderSize || first > objectSize) return "a property offset outside its object";
        if (!std::memchr(at + 0x14, 0, 32)) return "an object name not ended in its 32 bytes";
        const uint8_t* p = at + first;
        for (uint32_t k = 0; k < oxCinLoad32(at + 0x10); ++k) {
            if (objectEnd - p < 12) return "a property past its object";
            const Record r{p};
            if (r.Size() < 12 || r.Size() > static_cast<size_t>(objectEnd - p))
                return "a property size past its object";
            if (const char* why = ValidateProperty(r)) return why;
            p += r.Size();
        }
        at = objectEnd;
    }
    return nullptr;
}

// Visits objects of all classes in file order, so the visitor has to test the class itself. The
// second argument is the position in the file, which is also the object's slot among the scene's
// handles.
template <class Visit>
void ForEachObject(const uint8_t* data, Visit visit) {
    const uint32_t objects = oxCinLoad32(data + 4);
    const uint8_t* at = data + kSceneHeaderSize;
    for (uint32_t o = 0; o < objects; ++o) {
        visit(at, o);
        at += oxCinLoad32(at);
    }
}

// Meant for cameras and actors: the property offset and sizes of other classes were not checked at
// load and must not be followed.
template <class Visit>
void ForEachProperty(const uint8_t* object, Visit visit) {
    const uint8_t* p = object + oxCinLoad32(object + 4);
    for (uint32_t k = 0; k < oxCinLoad32(object + 0x10); ++k) {
        const Record r{p};
        visit(r);
        p += r.Size();
    }
}

// A template because camera and actor states are separate types that share these field names.
// Creation, evaluation and release fill the head alike, so the receiver sees the same name and ids
// each time.
template <class State>
void FillHead(State& state, const uint8_t* object) {
    std::memcpy(state.name, object + 0x14, 32);
    // The name array needs at least 33 elements for this terminator behind the 32 copied bytes.
    state.name[32] = '\0';
    state.objectId = oxCinLoad32(object + 0x0C);
    std::memcpy(&state.id, object + 0x34, 8);
}

Vec4 LoadVec4(const uint8_t* p) {
    return {oxCinLoadF(p), oxCinLoadF(p + 4), oxCinLoadF(p + 8), oxCinLoadF(p + 12)};
}

void Report(const char* source, const char* text) {
    // The text goes in as an argument, so a percent sign in it stays literal.
    oxCinReport(0, source, 0, "%s", text);
}

}  // namespace

// Null means the file is accepted, otherwise the text says why not. The version is compared before
// the DATA chunk is looked into, because the checks there assume the layout of this version. A
// missing REFS chunk is accepted here, but Load refuses such a file once one of its items names a
// scene.
const char* oxCinValidateCinematicFile(const uint8_t* buffer, size_t size) {
    const oxCinChunks chunks = oxCinWalkChunks(buffer, size, oxCinTag("CIN!"));
    if (!chunks.head.data || chunks.head.size < 4) return "no \"CIN!\" chunk";
    if (oxCinLoad32(chunks.head.data) != kCinVersion) return "another version than 160";
    if (!chunks.data.data) return "no \"DATA\" chunk";
    if (const char* why = ValidateCinematicData(chunks.data.data, chunks.data.size)) return why;
    return chunks.hasRefs ? oxResCollection::Validate(chunks.refs.data, chunks.refs.size) : nullptr;
}

// Works like the check of a cinematic file, with the scene's own tag, version and DATA layout. It
// creates nothing and reports nothing, so it can run without an oxCinematic.
const char* oxCinValidateSceneFile(const uint8_t* buffer, size_t size) {
    const oxCinChunks chunks = oxCinWalkChunks(buffer, size, oxCinTag("SCE!"));
    if (!chunks.head.data || chunks.head.size < 4) return "no \"SCE!\" chunk";
    if (oxCinLoad32(chunks.head.data) != kCinSceneVersion) return "another version than 260";
    if (!chunks.data.data) return "no \"DATA\" chunk";
    if (const char* why = ValidateSceneData(chunks.data.data, chunks.data.size)) return why;
    return chunks.hasRefs ? oxResCollection::Validate(chunks.refs.data, chunks.refs.size) : nullptr;
}

// ---- Scenes ----------------------------------------------------------------------------------------------

bool oxCinScene::Load(oxCinematic& owner, const uint8_t* buffer, size_t size, uint32_t* block,
                      uint32_t blockWords, oxCinChunks* chunks, uint32_t* usedWords) {
    *chunks = oxCinWalkChunks(buffer, size, oxCinTag("SCE!"));
    // Each refusal comes before the first Create call, so a false return leaves no camera, actor
    // or resource behind. A new check belongs above the creation loops for the same reason.
    if (!chunks->head.data || chunks->head.size < 4) return false;
    const uint32_t version = oxCinLoad32(chunks->head.data);
    if (version != kCinSceneVersion) {
        oxCinReport(0, kCinSourceScene, 47, "Wrong file version: is '%d', should be '%d'",
                    static_cast<int>(version), static_cast<int>(kCinSceneVersion));
        return false;
    }
    if (!chunks->data.data) return false;
    const char* why = ValidateSceneData(chunks->data.data, chunks->data.size);
    if (!why && chunks->hasRefs) why = oxResCollection::Validate(chunks->refs.data, chunks->refs.size);
    if (why) {
        oxCinReport(0, kCinSourceScene, 0, "Scene file refused: %s", why);
        return false;
    }
    const oxResCollection collection =
        chunks->hasRefs ? oxResCollection(chunks->refs.data, chunks->refs.size) : oxResCollection();
    const uint64_t objects = oxCinLoad32(chunks->data.data + 4);
    // Summed in 64 bits so that it cannot wrap. The block takes one word for the offset of the
    // DATA contents, one handle per object and an index and handle pair per reference: 5 objects
    // and 4 references need 1 + 5 + 8 = 14 words.
    const uint64_t words = 1 + objects + 2 * uint64_t{collection.NbRes()};
    if (words > blockWords) {
        oxCinReport(0, kCinSourceScene, 0,
                    "Scene file refused: more objects and references than the work area holds");
        return false;
    }
    *usedWords = static_cast<uint32_t>(words);
    block[0] = static_cast<uint32_t>(chunks->data.data - buffer);
    uint32_t* handles = block + 1;
    uint32_t* refs = handles + objects;
    // The handle slot follows the object's position in the file, and classes other than camera and
    // actor keep 0 there. Evaluation and Release index the handles the same way, so slots may not
    // be packed.
    ForEachObject(chunks->data.data, [&](const uint8_t* object, uint32_t o) {
        const uint32_t cls = oxCinLoad32(object + 8);
        handles[o] = 0;
        if (cls == kCinClassCamera) {
            oxCinCamState state;
            FillHead(state, object);
            handles[o] = owner.CreateCamera(state);
        } else if (cls == kCinClassActor) {
            oxCinActorState state;
            FillHead(state, object);
            handles[o] = owner.CreateActor(state);
        }
    });
    for (uint32_t i = 0; i < collection.NbRes(); ++i) {
        const oxResEntry entry = collection.GetEntry(static_cast<int32_t>(i));
        const uint64_t id = entry.Id();
        // The first word of a pair is the entry's index, the second its handle, which Reference
        // reads. Without a stored id the pointer passed is null, so CreateResource can tell that
        // case from an id that Id() really found.
        refs[2 * i] = i;
        refs[2 * i + 1] =
            owner.CreateResource(entry.GetType(), entry.Text(), entry.HasId() ? &id : nullptr, 0);
    }
    return true;
}

// This count comes from the scene header, not from the collection. Actor properties are tested
// against it first, and GetEntry still tests against the collection's own count.
uint32_t oxCinScene::NbRefs() const {
    return oxCinLoad32(data_ + 0x1C);
}

uint32_t oxCinScene::ObjectCount() const {
    return oxCinLoad32(data_ + 4);
}

// The handle is read only for a valid entry, because the pair of an index outside the collection
// would lie outside the scene's references. A bad index yields kCinUnresolvedHandle, and GetEntry
// has already reported it.
oxResEntry oxCinScene::Reference(int32_t index, uint32_t* handle) const {
    const oxResEntry entry = collection_.GetEntry(index);
    *handle = entry.Valid() ? refs_[2 * index + 1] : kCinUnresolvedHandle;
    return entry;
}

// The globals go out before the objects. Then, in file order, each actor is evaluated, but only a
// camera whose object id equals cameraId. The 16 floats run from 0x28 to 0x68, the end of the
// scene header.
void oxCinScene::Update(float sceneTime, uint32_t cameraId) {
    oxCinSceneGlobals globals;
    for (int i = 0; i < 16; ++i)
        globals.values[i] = oxCinLoadF(data_ + 0x28 + 4 * i);
    globals.sceneTime = sceneTime;
    owner_.UpdateSceneGlobals(globals);
    ForEachObject(data_, [&](const uint8_t* object, uint32_t o) {
        const uint32_t cls = oxCinLoad32(object + 8);
        if (cls == kCinClassCamera && oxCinLoad32(object + 0x0C) == cameraId)
            EvaluateCamera(object, o, sceneTime);
        if (cls == kCinClassActor) EvaluateActor(object, o, sceneTime);
    });
}

// Properties are applied in file order to one state, which goes to UpdateCamera once at the end; a
// property the file lacks leaves the state's initial value. The position property sets
// TransformType, so it has to come before heading and up. A mismatch is reported, yet the value is
// still sampled.
void oxCinScene::EvaluateCamera(const uint8_t* object, uint32_t index, float time) {
    oxCinCamState state;
    FillHead(state, object);
    state.handle = handles_[index];
    state.time = time;
    // A reference of a camera's position or target: a named reference, or none for -1.
    auto takeReference = [&](int32_t ref, const char** text, uint32_t* handle) {
        *text = nullptr;
        *handle = kCinUnresolvedHandle;
        // An index of -1 is the ordinary case of no reference and passes silently; another index
        // outside the collection is reported by GetEntry.
        if (ref == -1) return;
        const oxResEntry entry = Reference(ref, handle);
        if (!entry.Valid()) return;
        if (entry.GetType() != oxResCollection::REF)
            Report(kCinSourceScene, "res.GetType()==oxResCollection::REF");
        if (!entry.HasStringID())
            Report(kCinSourceScene, "res.HasStringID()");
        else
            *text = entry.Text();
    };
    ForEachProperty(object, [&](const Record& r) {
        const oxCinKeyTrack track = r.Track();
        switch (r.Ident()) {
            case kPropPosition:
                if (r.Subtype() == 1) {
                    state.TransformType = oxCinCamState::POSITION_HEADING;
                    state.position = oxCinSampleVector(track, time);
                } else if (r.Subtype() == 2) {
                    state.TransformType = oxCinCamState::RELATIVE_POSITION_TARGET_UP;
                    int32_t ref = -1;
                    state.relativePosition = oxCinSampleRefVector(track, time, &ref);
                    takeReference(ref, &state.positionRefText, &state.positionRefHandle);
                } else {
                    Report(kCinSourceScene, "Position Property Type Unknown !");
                }
                break;
            case kPropHeading:
                if (r.Subtype() == 0) {
                    if (state.TransformType != oxCinCamState::POSITION_HEADING)
                        Report(kCinSourceScene, "state.TransformType==oxCinCamState::POSITION_HEADING");
                    state.heading = oxCinSampleQuaternion(track, time);
                } else if (r.Subtype() == 2) {
                    if (state.TransformType != oxCinCamState::RELATIVE_POSITION_TARGET_UP)
                        Report(kCinSourceScene,
                               "state.TransformType==oxCinCamState::RELATIVE_POSITION_TARGET_UP");
                    int32_t ref = -1;
                    state.target = oxCinSampleRefVector(track, time, &ref);
                    takeReference(ref, &state.targetRefText, &state.targetRefHandle);
                } else {
                    Report(kCinSourceScene, "Heading Property Type Unknown !");
                }
                break;
            case kPropUp:
                if (state.TransformType != oxCinCamState::RELATIVE_POSITION_TARGET_UP)
                    Report(kCinSourceScene,
                           "state.TransformType==oxCinCamState::RELATIVE_POSITION_TARGET_UP");
                state.up = oxCinSampleVector(track, time);
                break;
            case kPropFov:
                oxPropertySampleFloat(track, time, &state.fov);
                break;
            case kPropExtra:
                // The pointers lead into the scene buffer and are no copy. The block count lies at
                // byte 12 and the blocks start at byte 16, so 2 blocks end at byte 272. extraLimit
                // is the end of the record, which can lie behind extraEnd.
                state.extraBegin = r.at + 16;
                state.extraEnd = state.extraBegin + 128 * size_t{oxCinLoad32(r.at + 12)};
                state.extraLimit = r.at + r.Size();
                break;
            default:
                break;
        }
    });
    owner_.UpdateCamera(state);
}

namespace {

// The key of a track in force at the time, active when 0 <= dt and (dt < duration, or a negative
// duration when `openEnded`).
bool ActiveKey(const oxCinKeyTrack& track, float time, uint32_t keyBytes, uint32_t durationAt, bool openEnded,
               uint32_t* k, float* dt) {
    *k = oxCinKeyAt(track, time);
    *dt = time - track.Time(*k);
    const float duration = oxCinLoadF(track.Key(*k, keyBytes) + durationAt);
    // Before the first key the search still returns key 0, and the negative dt is what rules it
    // out. A key at time 2 with duration 3 is active from 2 up to, but not including, 5. An
    // open-ended key lasts until the search moves on to the next one.
    return *dt >= 0.0f && (*dt < duration || (openEnded && duration < 0.0f));
}

// The reference index at byte 0 is left to the caller, which resolves it into the handle and id
// passed in. The four vectors fill bytes 20 to 84, the end of the key.
void FillEffect(oxCinEffectRecord& e, const uint8_t* key, uint32_t k, float dt, uint32_t handle,
                uint64_t id) {
    e.handle = handle;
    e.id = id;
    e.key = k;
    e.time = dt;
    e.word1 = oxCinLoad32(key + 4);
    e.value = oxCinLoadF(key + 8);
    e.duration = oxCinLoadF(key + 12);
    e.word4 = oxCinLoad32(key + 16);
    for (int v = 0; v < 4; ++v)
        e.vectors[v] = LoadVec4(key + 20 + 16 * v);
}

}  // namespace

// A property that cannot be used is reported and left by returning from the visitor alone, so the
// other properties still apply and UpdateActor is called in any case. Unlike a camera, an actor
// takes no position relative to a reference.
void oxCinScene::EvaluateActor(const uint8_t* object, uint32_t index, float time) {
    oxCinActorState state;
    FillHead(state, object);
    state.handle = handles_[index];
    state.time = time;
    ForEachProperty(object, [&](const Record& r) {
        const oxCinKeyTrack track = r.Track();
        uint32_t k = 0;
        float dt = 0;
        switch (r.Ident()) {
            case kPropPosition:
                if (r.Subtype() != 1) return Report(kCinSourceScene, "Position Property Type Unknown !");
                state.position = oxCinSampleVector(track, time);
                state.positionProperty = r.at;
                return;
            case kPropHeading:
                if (r.Subtype() != 0) return Report(kCinSourceScene, "Heading Property Subtype Unknown !");
                state.heading = oxCinSampleQuaternion(track, time);
                state.headingProperty = r.at;
                return;
            case kPropScale:
                if (r.Subtype() != 1) return Report(kCinSourceScene, "Scale Property Subtype Unknown !");
                state.scale = oxCinSampleVector(track, time);
                return;
            case kPropFlag:
                // A flag steps instead of blending: the byte of the key in force counts until the
                // next key time, reduced to 0 or 1.
                state.flag = *track.Key(oxCinKeyAt(track, time), 1) != 0 ? 1 : 0;
                return;
            case kTrackFx: {
                // A copy that can move along the consecutive tracks of the record. Each track adds
                // one effect at most, so several effects can be active at once.
                oxCinKeyTrack t = track;
                for (uint32_t n = 0; n < r.Count(); ++n) {
                    if (ActiveKey(t, time, kEffectKeyBytes, 12, true, &k, &dt)) {
                        const uint8_t* key = t.Key(k, kEffectKeyBytes);
                        const int32_t fx = static_cast<int32_t>(oxCinLoad32(key));
                        uint32_t handle = 0;
                        // The last slot of the array stays free: with a size of 8, an effect is
                        // stored while FxCount is 6 or less. Further ones are reported and
                        // dropped.
                        if (state.FxCount + 1 >= fx_array_size) {
                            Report(kCinSourceScene, "state.FxCount+1<fx_array_size");
                        } else if (fx < 0 || static_cast<uint32_t>(fx) >= NbRefs()) {
                            Report(kCinSourceScene,
                                   "(ptr->FxResIndex>=0)&&(ptr->FxResIndex<mParentScene->NbRefs())");
                        } else if (const oxResEntry entry = Reference(fx, &handle); entry.Valid()) {
                            if (entry.GetType() != oxResCollection::FX)
                                Report(kCinSourceScene, "res.GetType()==oxResCollection::FX");
                            else
                                FillEffect(state.effects[state.FxCount++], key, k, dt, handle, entry.Id());
                        }
                    }
                    // The step is taken for inactive and refused keys too, otherwise the next
                    // round would read the same track again. It depends on this track's own key
                    // count.
                    t.at += oxCinKeyTrack::Bytes(t.Count(), kEffectKeyBytes);
                }
                return;
            }
            case kTrackMessage: {
                // The duration is the float at byte 4 of the message key, behind the reference
                // index. A negative one keeps the message active until the next key.
                if (!ActiveKey(track, time, kMessageKeyBytes, 4, true, &k, &dt)) return;
                const uint8_t* key = track.Key(k, kMessageKeyBytes);
                uint32_t handle = 0;
                if (state.MsgCount + 1 >= msg_array_size)
                    return Report(kCinSourceScene, "state.MsgCount+1<msg_array_size");
                // No range test is needed before this, since Reference returns an invalid entry
                // for a bad index. The byte count stored below includes the text's terminator and
                // whatever follows it in the entry.
                const oxResEntry entry = Reference(static_cast<int32_t>(oxCinLoad32(key)), &handle);
                if (!entry.Valid()) return;
                if (entry.GetType() != oxResCollection::MSG)
                    return Report(kCinSourceScene, "res.GetType()==oxResCollection::MSG");
                if (!entry.HasStringID()) return Report(kCinSourceScene, "res.HasStringID()");
                state.messages[state.MsgCount++] = {
                    handle, k, entry.Text(), entry.TextBytes(), oxCinLoadF(key + 4), dt};
                return;
            }
            case kPropMorph:
            case kPropSubtitle: {
                // Both kinds share a 16-byte key: reference index, 8 bytes of values, duration at
                // byte 12. The flag picks the expected resource type and the fields to fill. If
                // the actor has several active properties of one kind, the last in the file wins.
                const bool morph = r.Ident() == kPropMorph;
                if (!ActiveKey(track, time, 16, 12, true, &k, &dt)) return;
                const uint8_t* key = track.Key(k, 16);
                const int32_t ref = static_cast<int32_t>(oxCinLoad32(key));
                uint32_t handle = 0;
                if (ref < 0 || static_cast<uint32_t>(ref) >= NbRefs())
                    return Report(kCinSourceScene,
                                  morph
                                      ? "(ptr->MorphResIndex>=0)&&(ptr->MorphResIndex<mParentScene->NbRefs())"
                                      : "(ptr->SubResIndex>=0)&&(ptr->SubResIndex<mParentScene->NbRefs())");
                const oxResEntry entry = Reference(ref, &handle);
                if (!entry.Valid()) return;
                if (entry.GetType() != (morph ? oxResCollection::MORPH : oxResCollection::SUB))
                    return Report(kCinSourceScene, morph ? "res.GetType()==oxResCollection::MORPH"
                                                         : "res.GetType()==oxResCollection::SUB");
                (morph ? state.morphHandle : state.subtitleHandle) = handle;
                (morph ? state.morphTime : state.subtitleTime) = dt;
                std::memcpy(morph ? state.morphValue : state.subtitleValue, key + 4, 8);
                return;
            }
            case kPropAnimation:
                SampleAnimation(track, time, state);
                return;
            case kPropExtra:
                state.extraBegin = r.at + 16;
                state.extraEnd = state.extraBegin + 128 * size_t{oxCinLoad32(r.at + 12)};
                state.extraLimit = r.at + r.Size();
                return;
            default:
                return;
        }
    });
    owner_.UpdateActor(state);
}

// A key holds a reference index, six floats and three lengths. During its first length it blends
// from the previous key's animation into its own, during the second it plays alone, and after that
// it sets nothing. Before the first key time nothing is set either.
void oxCinScene::SampleAnimation(const oxCinKeyTrack& track, float time, oxCinActorState& state) {
    const uint32_t k = oxCinKeyAt(track, time);
    const float dt = time - track.Time(k);
    if (dt < 0.0f) return;
    const uint8_t* key = track.Key(k, kAnimKeyBytes);
    const auto f = [](const uint8_t* at, int i) { return oxCinLoadF(at + 4 + 4 * i); };  // a .. f
    const float length[3] = {oxCinLoadF(key + 28), oxCinLoadF(key + 32), oxCinLoadF(key + 36)};
    // The negated tests catch NaN as well. A bad length is only reported, and the sampling goes on
    // with it.
    if (!(length[0] >= 0.0f)) oxCinReport(0, kCinSourceProperty, 0, "val.Length[0]>=0.f");
    if (!(length[1] >= 0.0f)) oxCinReport(0, kCinSourceProperty, 0, "val.Length[1]>=0.f");
    if (!(length[2] >= 0.0f)) oxCinReport(0, kCinSourceProperty, 0, "val.Length[2]>=0.f");
    auto handleOf = [&](int32_t ref) {
        uint32_t handle = 0;
        // An index of -1 gives handle 0 without a report. A failed lookup gives 0 too, instead of
        // the unresolved handle that Reference would store.
        if (ref == -1) return 0u;
        return Reference(ref, &handle).Valid() ? handle : 0u;
    };
    // With a key time of 10, a first length of 2 and time 11, r is 0.5: the old animation is
    // halfway from its c to its f, the new one halfway from its a to its d. The test k > 0 is
    // needed because the first key has no previous one to read.
    if (dt < length[0] && k > 0) {
        const float r = length[0] > 0.0f ? dt / length[0] : 0.0f;
        const uint8_t* previous = track.Key(k - 1, kAnimKeyBytes);
        state.animA = static_cast<int32_t>(oxCinLoad32(previous));
        state.animATime = f(previous, 2) + (f(previous, 5) - f(previous, 2)) * r;
        state.animAHandle = handleOf(state.animA);
        state.animB = static_cast<int32_t>(oxCinLoad32(key));
        state.animBTime = f(key, 0) + (f(key, 3) - f(key, 0)) * r;
        state.animBHandle = handleOf(state.animB);
        state.blendRatio = r;
        return;
    }
    // For the same key with a second length of 4, time 13 gives (3 - 2) / 4 = 0.25, a quarter of
    // the way from b to e. A second length of 0 gives r = 0, which holds the animation at b.
    float r = length[1] > 0.0f ? (dt - length[0]) / length[1] : 0.0f;
    if (r < 0.0f) {
        // The first key has no blend-in: it plays from b during what would have been one.
        if (k > 0) oxCinReport(0, kCinSourceProperty, 0, "ratio>=0.f");
        r = 0.0f;
    }
    // The key has played out, so the animation fields keep the values the state came with.
    if (r >= 1.0f) return;
    state.animA = static_cast<int32_t>(oxCinLoad32(key));
    state.animATime = f(key, 1) + (f(key, 4) - f(key, 1)) * r;
    state.animAHandle = handleOf(state.animA);
    state.animB = -1;
    state.animBHandle = 0;
    state.blendRatio = 0.0f;
}

// Passes each camera and actor the same head it was created with, plus its handle, and samples no
// properties. The objects are read from the scene buffer, so this has to run before that buffer is
// given back.
void oxCinScene::Release() {
    ForEachObject(data_, [&](const uint8_t* object, uint32_t o) {
        const uint32_t cls = oxCinLoad32(object + 8);
        if (cls == kCinClassCamera) {
            oxCinCamState state;
            FillHead(state, object);
            state.handle = handles_[o];
            owner_.ReleaseCamera(state);
        } else if (cls == kCinClassActor) {
            oxCinActorState state;
            FillHead(state, object);
            state.handle = handles_[o];
            owner_.ReleaseActor(state);
        }
    });
}

// ---- Cinematics ------------------------------------------------------------------------------------------

bool oxCinematic::QuerySizes(const uint8_t* buffer, size_t size, uint32_t* version, uint32_t* word,
                             uint32_t* workSize) {
    // The version is handed out without being compared, so a caller can learn it even from a file
    // that Load would refuse.
    const oxCinChunks chunks = oxCinWalkChunks(buffer, size, oxCinTag("CIN!"));
    if (!chunks.head.data || chunks.head.size < 4 || !chunks.data.data || chunks.data.size < kCinHeaderSize)
        return false;
    *version = oxCinLoad32(chunks.head.data);
    *word = chunks.head.size >= 8 ? oxCinLoad32(chunks.head.data + 4) : 0;
    // The products are formed in 64 bits so that they cannot wrap, and a total above 32 bits is
    // refused. Counts of 50, 3 and 2, in the order of the terms, give 200 + 24 + 16 = 240 bytes.
    const uint64_t bytes = 4 * uint64_t{oxCinLoad32(chunks.data.data + 0x18)} +
                           8 * uint64_t{oxCinLoad32(chunks.data.data + 0x38)} +
                           8 * uint64_t{oxCinLoad32(chunks.data.data + 0x0C)};
    if (bytes > UINT32_MAX) return false;
    *workSize = static_cast<uint32_t>(bytes);
    return true;
}

bool oxCinematic::Load(const uint8_t* buffer, size_t size, void* workArea, size_t workSize) {
    // This only empties the list. Scenes of an earlier load must go through Release first, which
    // gives back their objects and buffers.
    scenes_.clear();
    const oxCinChunks chunks = oxCinWalkChunks(buffer, size, oxCinTag("CIN!"));
    if (!chunks.head.data || chunks.head.size < 4 || oxCinLoad32(chunks.head.data) != kCinVersion)
        return false;
    if (!chunks.data.data) return false;
    const char* why = ValidateCinematicData(chunks.data.data, chunks.data.size);
    if (!why && chunks.hasRefs) why = oxResCollection::Validate(chunks.refs.data, chunks.refs.size);
    uint32_t version = 0, word = 0, needed = 0;
    // The area is used as uint32_t words, hence the alignment to 4. A null area is refused even
    // when the needed size is 0.
    if (!why && (!QuerySizes(buffer, size, &version, &word, &needed) || workSize < needed || !workArea ||
                 reinterpret_cast<uintptr_t>(workArea) % 4 != 0))
        why = "the work area is smaller than its size";
    if (why) {
        oxCinReport(0, kCinSourceCinematic, 0, "Cinematic file refused: %s", why);
        return false;
    }
    // These pointers lead into the caller's buffer, which therefore has to stay in place until
    // Release.
    data_ = chunks.data.data;
    dataSize_ = chunks.data.size;
    hasRefs_ = chunks.hasRefs;
    collection_ = hasRefs_ ? oxResCollection(chunks.refs.data, chunks.refs.size) : oxResCollection();
    work_ = static_cast<uint32_t*>(workArea);
    workWords_ = needed / 4;
    const uint32_t items = oxCinLoad32(data_ + 0x0C);
    // The work area starts with an index and handle pair per reference, then one word per item,
    // then the scene blocks. With 3 references and 2 items the head takes 6 + 2 = 8 words, so an
    // area of 60 words leaves 52 for scenes.
    const uint64_t headWords = 2 * uint64_t{collection_.NbRes()} + items;
    if (headWords > workWords_) {
        oxCinReport(0, kCinSourceCinematic, 0,
                    "Cinematic file refused: more references than the work area holds");
        return false;
    }
    refs_ = work_;
    items_ = refs_ + 2 * collection_.NbRes();
    uint32_t next = static_cast<uint32_t>(headWords);
    for (uint32_t i = 0; i < collection_.NbRes(); ++i) {
        refs_[2 * i] = i;
        // Placeholder until the entry is resolved: a scene entry gets its index in scenes_,
        // another type gets its resource handle at the end. A scene entry that no item names keeps
        // this value.
        refs_[2 * i + 1] = kCinUnresolvedHandle;
    }
    for (uint32_t i = 0; i < items; ++i) {
        // Marks an item without a scene; it is replaced by the offset of the scene's block once
        // that scene has loaded.
        items_[i] = ~0u;
        const uint8_t* item = data_ + kCinHeaderSize + 8 * size_t{i};
        if (oxCinLoad32(item) != 1) continue;
        if (!hasRefs_) {
            oxCinReport(0, kCinSourceCinematic, 77, "mResCollectionPtr!=NULL");
            Release();
            return false;
        }
        const int32_t index = static_cast<int32_t>(oxCinLoad32(item + 4));
        const oxResEntry entry = collection_.GetEntry(index);
        // An index outside the collection ends the load, whereas an entry of the wrong type is
        // reported and its item skipped. A shot that uses a skipped item later fails in SceneOf.
        if (!entry.Valid()) {
            Release();
            return false;
        }
        if (entry.GetType() != oxResCollection::SCENE) {
            oxCinReport(0, kCinSourceCinematic, 0, "res.GetType()==oxResCollection::SCENE");
            continue;
        }
        const uint64_t id = entry.Id();
        uint32_t sceneSize = 0;
        // The id is passed even when the entry stores none; it is then kCinDefaultId, unlike the
        // null pointer CreateResource gets.
        const uint8_t* scene = LoadScene(entry.Text(), &id, &sceneSize);
        if (!scene) {
            oxCinReport(0, kCinSourceCinematic, 34, "in mem file scene buffer not found !\n");
            Release();
            return false;
        }
        // Added to the list before the scene is loaded, because oxCinScene::Load writes the chunk
        // positions straight into the last element. Two items that name the same entry load two
        // scenes, and the reference pair keeps the index of the later one.
        SceneBuffer loaded{i, scene, {}, work_ + next};
        scenes_.push_back(loaded);
        refs_[2 * index + 1] = static_cast<uint32_t>(scenes_.size() - 1);
        uint32_t used = 0;
        if (!oxCinScene::Load(*this, scene, sceneSize, work_ + next, workWords_ - next,
                              &scenes_.back().chunks, &used)) {
            // The refused scene made nothing; the ones before it are released with their objects.
            scenes_.pop_back();
            ReleaseScene(scene);
            Release();
            return false;
        }
        // Scene blocks follow each other without gaps. After a head of 8 words, a first scene that
        // uses 14 is stored at offset 8 and the next one starts at 22.
        items_[i] = next;
        next += used;
    }
    // Runs once the scenes are loaded, so a refused scene ends the load before the cinematic's own
    // resources are made. Scene entries are passed over because their pair already holds an index.
    for (uint32_t i = 0; i < collection_.NbRes(); ++i) {
        const oxResEntry entry = collection_.GetEntry(static_cast<int32_t>(i));
        if (entry.GetType() == oxResCollection::SCENE) continue;
        const uint64_t id = entry.Id();
        refs_[2 * i + 1] = CreateResource(entry.GetType(), entry.Text(), entry.HasId() ? &id : nullptr, 0);
    }
    return true;
}

bool oxCinematic::SceneOf(int32_t item, oxCinScene* scene) {
    // The caller supplies raw storage, and the scene is constructed in it only when the result is
    // true; the caller then has to run the destructor. The offsets 1 and 1 + objects repeat the
    // block layout that oxCinScene::Load wrote.
    for (SceneBuffer& s : scenes_) {
        if (static_cast<int32_t>(s.item) != item) continue;
        const oxResCollection collection =
            s.chunks.hasRefs ? oxResCollection(s.chunks.refs.data, s.chunks.refs.size) : oxResCollection();
        const uint32_t objects = oxCinLoad32(s.chunks.data.data + 4);
        new (scene) oxCinScene(*this, s.chunks.data.data, s.block + 1, s.block + 1 + objects, collection);
        return true;
    }
    oxCinReport(0, kCinSourceCinematic, 0, "Shot item %d is not a loaded scene", item);
    return false;
}

float oxCinematic::Duration() const {
    // The duration is the first float of the DATA chunk; with nothing loaded it is 0.
    return data_ ? oxCinLoadF(data_) : 0.0f;
}

bool oxCinematic::Prepare() {
    return true;
}

// There is nothing to rewind, since Update works from the time it is given and stores no playback
// position.
bool oxCinematic::Reset() {
    return true;
}

bool oxCinematic::Update(float time) {
    if (!data_) return false;
    const float duration = oxCinLoadF(data_);
    bool running = true;
    // At the end the time is held back and the result becomes false, but this update is still
    // evaluated in full. For a duration of 0 the time turns slightly negative here and is raised
    // to 0 below.
    if (time > duration - 1e-6f) {
        time = duration - 1e-6f;
        running = false;
    }
    if (time < 0.0f) time = 0.0f;
    const uint32_t items = oxCinLoad32(data_ + 0x0C);
    const uint8_t* at = data_ + kCinHeaderSize + 8 * size_t{items};
    for (uint32_t i = 0; i < oxCinLoad32(data_ + 0x10); ++i, at += Record{at}.Size()) {
        const Record r{at};
        if (r.Subtype() != 1) continue;
        const oxCinKeyTrack track = r.Track();
        const uint32_t k = oxCinKeyAt(track, time);
        const uint8_t* key = track.Key(k, kShotKeyBytes);
        oxCinShotRecord shot;
        shot.key = k;
        shot.timeInShot = time - track.Time(k);
        shot.length = oxCinLoadF(key);
        // Maps the time in the shot onto the scene's range. A shot at 10 with length 4 and scene
        // range 20 to 28 gives, at time 11, a ratio of 0.25 and scene time 22. A length of 0 stays
        // at sceneStart, and an end before the start plays the scene backwards.
        const float ratio = shot.length != 0.0f ? shot.timeInShot / shot.length : 0.0f;
        shot.sceneStart = oxCinLoadF(key + 12);
        shot.sceneEnd = oxCinLoadF(key + 16);
        shot.sceneTime = shot.sceneStart + (shot.sceneEnd - shot.sceneStart) * ratio;
        // The two groups of four floats lie at bytes 24 to 40 and 44 to 60, the end of the shot
        // key.
        for (int c = 0; c < 4; ++c) {
            shot.fadeIn[c] = oxCinLoadF(key + 24 + 4 * c);
            shot.fadeOut[c] = oxCinLoadF(key + 44 + 4 * c);
        }
        // Sent before the scene is evaluated, and also when the shot's item turns out to have no
        // loaded scene.
        UpdateShot(shot);
        // The scene view lives on the stack for this one shot, so nothing is allocated. It is
        // destroyed inside the branch because a failed SceneOf constructs nothing.
        alignas(oxCinScene) unsigned char storage[sizeof(oxCinScene)];
        auto* scene = reinterpret_cast<oxCinScene*>(storage);
        if (SceneOf(static_cast<int32_t>(oxCinLoad32(key + 4)), scene)) {
            scene->Update(shot.sceneTime, oxCinLoad32(key + 8));
            scene->~oxCinScene();
        }
    }
    UpdateEvents(time);
    return running;
}

// Calls OnMessage and OnEffect at each update while a key is active, not just once when it starts;
// the key index and the time since its start go along with each call. The chunk must be present,
// which Update has tested, and the time is that of the cinematic, not of a scene.
void oxCinematic::UpdateEvents(float time) {
    const uint32_t items = oxCinLoad32(data_ + 0x0C);
    const uint8_t* at = data_ + kCinHeaderSize + 8 * size_t{items};
    // Event records lie behind the shot records, so those are stepped over by their sizes first.
    for (uint32_t i = 0; i < oxCinLoad32(data_ + 0x10); ++i)
        at += Record{at}.Size();
    for (uint32_t i = 0; i < oxCinLoad32(data_ + 0x14); ++i, at += Record{at}.Size()) {
        const Record r{at};
        const oxCinKeyTrack track = r.Track();
        uint32_t k = 0;
        float dt = 0;
        if (r.Ident() == kTrackMessage) {
            // Keys are not open ended here: a negative duration makes an event inactive, whereas
            // in an actor it lasts until the next key.
            if (!ActiveKey(track, time, kMessageKeyBytes, 4, false, &k, &dt)) continue;
            const uint8_t* key = track.Key(k, kMessageKeyBytes);
            const int32_t index = static_cast<int32_t>(oxCinLoad32(key));
            const oxResEntry entry = collection_.GetEntry(index);
            // GetEntry has reported the bad index. Leaving here also keeps refs_ from being read
            // outside its pairs further down.
            if (!entry.Valid()) continue;
            if (entry.GetType() != oxResCollection::MSG) {
                Report(kCinSourceCinematic, "res.GetType()==oxResCollection::MSG");
                continue;
            }
            if (!entry.HasStringID()) {
                Report(kCinSourceCinematic, "res.HasStringID()");
                continue;
            }
            OnMessage({refs_[2 * index + 1], k, entry.Text(), entry.TextBytes(), oxCinLoadF(key + 4), dt});
        } else if (r.Ident() == kTrackFx) {
            if (!ActiveKey(track, time, kEffectKeyBytes, 12, false, &k, &dt)) continue;
            const uint8_t* key = track.Key(k, kEffectKeyBytes);
            const int32_t index = static_cast<int32_t>(oxCinLoad32(key));
            const oxResEntry entry = collection_.GetEntry(index);
            if (!entry.Valid()) continue;
            if (entry.GetType() != oxResCollection::FX) {
                Report(kCinSourceCinematic, "res.GetType()==oxResCollection::FX");
                continue;
            }
            oxCinEffectRecord effect;
            // The effect carries the handle made for this reference at load and the id from its
            // entry, or kCinDefaultId when it stores none.
            FillEffect(effect, key, k, dt, refs_[2 * index + 1], entry.Id());
            OnEffect(effect);
        }
    }
}

bool oxCinematic::Release() {
    // Each scene first releases its cameras and actors, which it reads from its buffer, and only
    // then is the buffer given back. The list is cleared after the loop because SceneOf searches
    // it. Load also calls this when it fails partway, and just the scenes added so far are
    // visited.
    for (SceneBuffer& s : scenes_) {
        alignas(oxCinScene) unsigned char storage[sizeof(oxCinScene)];
        auto* scene = reinterpret_cast<oxCinScene*>(storage);
        if (SceneOf(static_cast<int32_t>(s.item), scene)) {
            scene->Release();
            scene->~oxCinScene();
        }
        ReleaseScene(s.buffer);
    }
    scenes_.clear();
    // From here on Update returns false and Duration gives 0. A second Release finds an empty list
    // and calls nothing.
    data_ = nullptr;
    return true;
}
