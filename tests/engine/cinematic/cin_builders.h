// Cinematic and scene files for the cinematic library's tests, written from the format's tables, and a
// host that records every callback.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/cinematic/oxcinematic.h"

namespace zorva::test {

// Growing buffer the builders write into. Values are copied with memcpy, so they keep the
// machine's byte order and need no alignment; the appending calls return the buffer, so fields
// chain in file order.
class CinBytes {
  public:
    template <class T>
    CinBytes& Put(T v) {
        const size_t at = bytes.size();
        bytes.resize(at + sizeof(T));
        std::memcpy(bytes.data() + at, &v, sizeof(T));
        return *this;
    }
    CinBytes& Append(const std::vector<uint8_t>& more) {
        bytes.insert(bytes.end(), more.begin(), more.end());
        return *this;
    }
    CinBytes& Zeros(size_t n) {
        bytes.resize(bytes.size() + n, 0);
        return *this;
    }
    // Overwrites four bytes already written and does not grow the buffer, so at + 4 must not
    // exceed its size. It fills in zeroed headers and sizes known only at the end.
    void Set32(size_t at, uint32_t v) { std::memcpy(bytes.data() + at, &v, 4); }
    void SetF(size_t at, float v) { std::memcpy(bytes.data() + at, &v, 4); }
    std::vector<uint8_t> bytes;
};

// The stored size counts the contents alone, not the eight bytes of tag and size: three bytes of
// contents give an 11-byte chunk whose size reads 3. The tag must have at least four characters;
// no terminator is written.
inline std::vector<uint8_t> Chunk(const char* tag, const std::vector<uint8_t>& contents) {
    CinBytes c;
    c.bytes.assign(tag, tag + 4);
    c.Put<uint32_t>(static_cast<uint32_t>(contents.size())).Append(contents);
    return c.bytes;
}

struct ResSpec {
    uint8_t type;
    uint64_t id = 0;   // with flag 0x1 when not 0
    std::string text;  // with flag 0x2 when not empty
};

// An entry's size covers its own 4-byte head and the text's terminator. Type 12 with id 0x1234 and
// text WithId gets flags 3 and size 4 + 8 + 7 = 19; Plain without an id gets flags 2 and size 4 +
// 6 = 10.
inline std::vector<uint8_t> Collection(const std::vector<ResSpec>& entries) {
    CinBytes c;
    c.Put<uint32_t>(static_cast<uint32_t>(entries.size()));
    for (const ResSpec& e : entries) {
        const uint8_t flags = (e.id ? 1 : 0) | (e.text.empty() ? 0 : 2);
        const uint16_t size =
            static_cast<uint16_t>(4 + (e.id ? 8 : 0) + (e.text.empty() ? 0 : e.text.size() + 1));
        c.Put<uint8_t>(e.type).Put<uint8_t>(flags).Put<uint16_t>(size);
        if (e.id) c.Put<uint64_t>(e.id);
        if (!e.text.empty()) {
            c.bytes.insert(c.bytes.end(), e.text.begin(), e.text.end());
            c.bytes.push_back(0);
        }
    }
    return c.bytes;
}

// A track record: subtype, count, size, identifier, then key tracks of (time, key bytes) pairs.
struct KeySpec {
    float time;
    std::vector<uint8_t> key;
};
// All times come first and all keys after them, following an 8-byte head. Two position keys of
// three floats make 8 + 2 * 4 + 2 * 12 = 40 bytes. Keys are written in the order given, unsorted.
inline std::vector<uint8_t> KeyTrack(const std::vector<KeySpec>& keys) {
    CinBytes t;
    t.Put<uint16_t>(static_cast<uint16_t>(keys.size())).Put<uint16_t>(0).Put<uint32_t>(0);
    for (const KeySpec& k : keys)
        t.Put<float>(k.time);
    for (const KeySpec& k : keys)
        t.Append(k.key);
    return t.bytes;
}
inline std::vector<uint8_t> TrackRecord(uint16_t subtype, uint32_t ident,
                                        const std::vector<std::vector<uint8_t>>& tracks) {
    CinBytes r;
    r.Put<uint16_t>(subtype)
        .Put<uint16_t>(static_cast<uint16_t>(tracks.size()))
        .Put<uint32_t>(0)
        .Put<uint32_t>(ident);
    for (const auto& t : tracks)
        r.Append(t);
    // The size covers the 12-byte head too, so it can be set only once every track is in.
    r.Set32(4, static_cast<uint32_t>(r.bytes.size()));
    return r.bytes;
}
inline std::vector<uint8_t> Floats(std::initializer_list<float> values) {
    CinBytes b;
    for (float v : values)
        b.Put<float>(v);
    return b.bytes;
}
// Each argument's own type sets its width, and the comma fold writes them left to right. Hence
// uint32_t{1} and 0.5f at the calls: a plain 0.5 is a double and would take eight bytes.
template <class... Words>
inline std::vector<uint8_t> Key(Words... words) {
    CinBytes b;
    (b.Put(words), ...);
    return b.bytes;
}

// Shot key: length, item, camera, scene start, scene end, then fades.
inline std::vector<uint8_t> ShotKey(float length, uint32_t item, uint32_t camera, float start, float end) {
    CinBytes b;
    b.Put<float>(length).Put<uint32_t>(item).Put<uint32_t>(camera).Put<float>(start).Put<float>(end).Zeros(
        40);
    return b.bytes;
}
// fx is an index into a reference collection, not an id: an actor's effect with fx 0 comes out
// with the id of its scene's first entry.
inline std::vector<uint8_t> EffectKey(uint32_t fx, float duration) {
    CinBytes b;
    b.Put<uint32_t>(fx).Put<uint32_t>(7).Put<float>(0.5f).Put<float>(duration).Put<uint32_t>(9).Zeros(64);
    return b.bytes;
}

// The totals are written as given, since the objects and some of the references sit in scene files
// this builder does not see. The standard cinematic passes 4 objects and 5 references: two in its
// scene, three of its own.
inline std::vector<uint8_t> CinematicFile(uint32_t version, float duration,
                                          const std::vector<uint32_t>& sceneItems, uint32_t totalObjects,
                                          uint32_t totalRefs, const std::vector<std::vector<uint8_t>>& shots,
                                          const std::vector<std::vector<uint8_t>>& events,
                                          const std::vector<ResSpec>* refs) {
    CinBytes data;
    data.Zeros(0x3C);
    data.SetF(0, duration);
    data.Set32(0x0C, static_cast<uint32_t>(sceneItems.size()));
    data.Set32(0x10, static_cast<uint32_t>(shots.size()));
    data.Set32(0x14, static_cast<uint32_t>(events.size()));
    data.Set32(0x18, totalObjects);
    data.Set32(0x38, totalRefs);
    for (uint32_t index : sceneItems)
        data.Put<uint32_t>(1).Put<uint32_t>(index);
    for (const auto& s : shots)
        data.Append(s);
    for (const auto& e : events)
        data.Append(e);
    CinBytes file;
    file.Append(Chunk("CIN!", Key(version, uint32_t{0xABCD})));
    file.Append(Chunk("DATA", data.bytes));
    // A null refs leaves the chunk out altogether, while an empty list still writes a chunk with a
    // count of 0.
    if (refs) file.Append(Chunk("REFS", Collection(*refs)));
    return file.bytes;
}

struct ObjectSpec {
    uint32_t cls;
    uint32_t id;
    std::string name;
    std::vector<std::vector<uint8_t>> properties;
};

inline std::vector<uint8_t> SceneFile(uint32_t version, const std::vector<ObjectSpec>& objects,
                                      const std::vector<ResSpec>& refs) {
    CinBytes data;
    data.Zeros(0x68);
    data.Set32(0x04, static_cast<uint32_t>(objects.size()));
    data.Set32(0x1C, static_cast<uint32_t>(refs.size()));
    // Sixteen different values, so a test can tell which one it reads: index 5 holds 5. They fill
    // 0x28 up to the header's end at 0x68.
    for (int i = 0; i < 16; ++i)
        data.SetF(0x28 + 4 * i, static_cast<float>(i));
    for (const ObjectSpec& o : objects) {
        CinBytes object;
        object.Zeros(0x3C);
        object.Set32(4, 0x3C);
        object.Set32(8, o.cls);
        object.Set32(0x0C, o.id);
        object.Set32(0x10, static_cast<uint32_t>(o.properties.size()));
        // The name field is 32 bytes and already zeroed; copying at most 31 keeps a terminator
        // before 0x34.
        std::memcpy(object.bytes.data() + 0x14, o.name.c_str(), std::min<size_t>(o.name.size(), 31));
        object.Set32(0x34, o.id * 100);
        for (const auto& p : o.properties)
            object.Append(p);
        object.Set32(0, static_cast<uint32_t>(object.bytes.size()));
        data.Append(object.bytes);
    }
    CinBytes file;
    file.Append(Chunk("SCE!", Key(version)));
    file.Append(Chunk("DATA", data.bytes));
    file.Append(Chunk("REFS", Collection(refs)));
    return file.bytes;
}

// A host that keeps every callback and serves scene buffers by name.
class RecordingCinematic : public oxCinematic {
  public:
    // LoadScene hands out pointers into these buffers, so leave the list alone from a load until
    // the scene is released.
    std::vector<std::vector<uint8_t>> scenes;  // served in order of the scene loads
    size_t nextScene = 0;
    std::vector<std::string> calls;
    std::vector<oxCinShotRecord> shots;
    std::vector<oxCinCamState> cameras;
    std::vector<oxCinActorState> actors;
    std::vector<oxCinMessageRecord> messages;
    std::vector<oxCinEffectRecord> effects;
    std::vector<oxCinSceneGlobals> globals;
    // One counter for resources, cameras and actors, so a handle tells the order of creation: the
    // third thing created gets 102.
    uint32_t nextHandle = 100;

    uint32_t CreateResource(uint32_t type, const char* text, const uint64_t*, uint32_t) override {
        calls.push_back("resource " + std::to_string(type) + (text ? std::string(" ") + text : ""));
        return nextHandle++;
    }
    const uint8_t* LoadScene(const char* text, const uint64_t*, uint32_t* size) override {
        calls.push_back(std::string("scene ") + (text ? text : "-"));
        if (nextScene >= scenes.size()) return nullptr;
        const std::vector<uint8_t>& s = scenes[nextScene++];
        *size = static_cast<uint32_t>(s.size());
        return s.data();
    }
    void ReleaseScene(const uint8_t*) override { calls.push_back("release scene"); }
    void UpdateSceneGlobals(const oxCinSceneGlobals& g) override { globals.push_back(g); }
    uint32_t CreateCamera(const oxCinCamState& s) override {
        calls.push_back(std::string("camera ") + s.name);
        return nextHandle++;
    }
    void ReleaseCamera(const oxCinCamState& s) override {
        calls.push_back(std::string("release camera ") + s.name);
    }
    // Per-update states go to their own lists, so calls holds just loads, creations and releases
    // and can be compared whole.
    void UpdateCamera(const oxCinCamState& s) override { cameras.push_back(s); }
    uint32_t CreateActor(const oxCinActorState& s) override {
        calls.push_back(std::string("actor ") + s.name);
        return nextHandle++;
    }
    void ReleaseActor(const oxCinActorState& s) override {
        calls.push_back(std::string("release actor ") + s.name);
    }
    void UpdateActor(const oxCinActorState& s) override { actors.push_back(s); }
    void UpdateShot(const oxCinShotRecord& s) override { shots.push_back(s); }
    void OnMessage(const oxCinMessageRecord& m) override { messages.push_back(m); }
    void OnEffect(const oxCinEffectRecord& e) override { effects.push_back(e); }
};

}  // namespace zorva::test
