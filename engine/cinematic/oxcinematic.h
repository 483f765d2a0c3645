// Cinematic playback: a cinematic file (cut list of shots, cinematic-level messages and effects, the
// scenes it uses) and its scene files (cameras and actors with property tracks), played at a time the
// host gives. The library draws and moves nothing: the host derives from oxCinematic, implements its
// callbacks and receives every evaluated record through them. Files are checked when they load (sizes,
// offsets, counts against the work area); evaluation then trusts them and allocates nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/cinematic/cin_resources.h"

inline constexpr uint32_t kCinVersion = 160;
inline constexpr uint32_t kCinSceneVersion = 260;
inline constexpr uint32_t msg_array_size = 16;
inline constexpr uint32_t fx_array_size = 16;

inline constexpr uint32_t kCinClassCamera = 0x2A043536;
inline constexpr uint32_t kCinClassActor = 0xD039FA46;

struct oxCinShotRecord {
    uint32_t key = 0;
    float timeInShot = 0;
    float length = 0;
    float fadeIn[4] = {};   // duration, red, green, blue
    float fadeOut[4] = {};  // duration, red, green, blue
    float sceneTime = 0;
    float sceneStart = 0;
    float sceneEnd = 0;
};

struct oxCinMessageRecord {
    uint32_t handle = 0;
    uint32_t key = 0;
    const char* text = nullptr;
    uint32_t length = 0;
    float duration = 0;
    float time = 0;  // since the key started
};

struct oxCinEffectRecord {
    uint32_t handle = 0;
    uint64_t id = 0;
    uint32_t key = 0;
    float time = 0;  // since the key started
    uint32_t word1 = 0;
    float value = 0;
    float duration = 0;
    uint32_t word4 = 0;
    Vec4 vectors[4] = {};
};

struct oxCinSceneGlobals {
    float values[16] = {};
    float sceneTime = 0;
};

struct oxCinCamState {
    enum : uint32_t { NONE = 0, POSITION_HEADING = 1, RELATIVE_POSITION_TARGET_UP = 2 };
    char name[33] = {};
    uint32_t objectId = 0;
    uint64_t id = 0;
    uint32_t handle = 0;
    float time = 0;
    // The keyed extra tracks: their 128-byte records from extraBegin to extraEnd (the block's 16-byte
    // header just before extraBegin), their key data from extraEnd to extraLimit (the property's end).
    const uint8_t* extraBegin = nullptr;
    const uint8_t* extraEnd = nullptr;
    const uint8_t* extraLimit = nullptr;
    uint32_t zero = 0;
    float fov = 0;
    uint32_t TransformType = NONE;
    Vec4 position = {};
    Quat heading = {0, 0, 0, 1};
    Vec4 relativePosition = {};
    const char* positionRefText = nullptr;
    uint32_t positionRefHandle = 0;
    Vec4 target = {};
    const char* targetRefText = nullptr;
    uint32_t targetRefHandle = 0;
    Vec4 up = {};
};

struct oxCinActorState {
    char name[33] = {};
    uint32_t objectId = 0;
    uint64_t id = 0;
    uint32_t handle = 0;
    float time = 0;
    Vec4 position = {};
    const uint8_t* positionProperty = nullptr;
    Quat heading = {0, 0, 0, 1};
    const uint8_t* headingProperty = nullptr;
    Vec4 scale = {1, 1, 1, 0};
    uint8_t flag = 0;
    int32_t animA = -1;
    uint32_t animAHandle = 0;
    float animATime = 0;
    float blendRatio = 0;
    int32_t animB = -1;
    uint32_t animBHandle = 0;
    float animBTime = 0;
    oxCinMessageRecord messages[msg_array_size];
    uint32_t MsgCount = 0;
    oxCinEffectRecord effects[fx_array_size];
    uint32_t FxCount = 0;
    uint32_t morphHandle = 0;
    float morphTime = 0;
    uint8_t morphValue[8] = {};
    uint32_t subtitleHandle = 0;
    float subtitleTime = 0;
    uint8_t subtitleValue[8] = {};
    const uint8_t* extraBegin = nullptr;  // as in oxCinCamState
    const uint8_t* extraEnd = nullptr;
    const uint8_t* extraLimit = nullptr;
    uint32_t zero = 0;
};

class oxCinematic;

// Checks a whole file as Load does before it lays anything out: chunks, version, the "DATA" chunk's
// records and keys and the "REFS" collection. Null when it would load, else why not.
const char* oxCinValidateCinematicFile(const uint8_t* buffer, size_t size);
const char* oxCinValidateSceneFile(const uint8_t* buffer, size_t size);

// A loaded scene: its "DATA" chunk, its object handles and its reference table in the work area.
class oxCinScene {
  public:
    oxCinScene(oxCinematic& owner, const uint8_t* data, uint32_t* handles, uint32_t* refs,
               oxResCollection collection)
        : owner_(owner), data_(data), handles_(handles), refs_(refs), collection_(collection) {}
    // Creates the cameras and actors and the scene's resources; false when the file is refused.
    // The scene's chunks when it is loaded, with the words of its block used.
    static bool Load(oxCinematic& owner, const uint8_t* buffer, size_t size, uint32_t* block,
                     uint32_t blockWords, oxCinChunks* chunks, uint32_t* usedWords);
    void Update(float sceneTime, uint32_t cameraId);
    void Release();
    uint32_t NbRefs() const;
    uint32_t ObjectCount() const;

  private:
    friend class oxCinematic;
    void EvaluateCamera(const uint8_t* object, uint32_t index, float time);
    void EvaluateActor(const uint8_t* object, uint32_t index, float time);
    void SampleAnimation(const oxCinKeyTrack& track, float time, oxCinActorState& state);
    // The scene entry of a reference index with its handle; invalid (reported) out of range.
    oxResEntry Reference(int32_t index, uint32_t* handle) const;

    oxCinematic& owner_;
    const uint8_t* data_;
    uint32_t* handles_;
    uint32_t* refs_;  // (entry index, handle) pairs
    oxResCollection collection_;
};

class oxCinematic {
  public:
    virtual ~oxCinematic() = default;
    // The work area's size and the "CIN!" version and second word; false without "CIN!" or "DATA".
    static bool QuerySizes(const uint8_t* buffer, size_t size, uint32_t* version, uint32_t* word,
                           uint32_t* workSize);

    // Checks and lays out the cinematic in the work area (of QuerySizes' size) and loads its scenes.
    virtual bool Load(const uint8_t* buffer, size_t size, void* workArea, size_t workSize);
    virtual bool Prepare();
    // Evaluates the cinematic at the time: true until its end.
    virtual bool Update(float time);
    virtual bool Reset();
    virtual bool Release();
    // The loaded cinematic's length in seconds; 0 when none is loaded.
    float Duration() const;

    // The host's side.
    virtual uint32_t CreateResource(uint32_t type, const char* text, const uint64_t* id, uint32_t zero) = 0;
    virtual const uint8_t* LoadScene(const char* text, const uint64_t* id, uint32_t* size) = 0;
    virtual void ReleaseScene(const uint8_t* buffer) = 0;
    virtual void UpdateSceneGlobals(const oxCinSceneGlobals& globals) = 0;
    virtual uint32_t CreateCamera(const oxCinCamState& state) = 0;
    virtual void ReleaseCamera(const oxCinCamState& state) = 0;
    virtual void UpdateCamera(const oxCinCamState& state) = 0;
    virtual uint32_t CreateActor(const oxCinActorState& state) = 0;
    virtual void ReleaseActor(const oxCinActorState& state) = 0;
    virtual void UpdateActor(const oxCinActorState& state) = 0;
    virtual void UpdateShot(const oxCinShotRecord& shot) = 0;
    virtual void OnMessage(const oxCinMessageRecord& message) = 0;
    virtual void OnEffect(const oxCinEffectRecord& effect) = 0;

  private:
    friend class oxCinScene;
    // The scene of an item, or false (reported) when the item is not a loaded scene.
    bool SceneOf(int32_t item, oxCinScene* scene);
    void UpdateEvents(float time);

    const uint8_t* data_ = nullptr;
    uint32_t dataSize_ = 0;
    oxResCollection collection_;
    bool hasRefs_ = false;
    uint32_t* work_ = nullptr;
    uint32_t workWords_ = 0;
    uint32_t* items_ = nullptr;  // per item: the word offset of its scene block, or ~0
    uint32_t* refs_ = nullptr;   // (entry index, handle) pairs
    // The loaded scenes, by item: the work area keeps 32-bit words, the buffers' addresses stay here.
    struct SceneBuffer {
        uint32_t item;
        const uint8_t* buffer;
        oxCinChunks chunks;
        uint32_t* block;
    };
    std::vector<SceneBuffer> scenes_;
};
