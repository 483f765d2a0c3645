// The scenario music's graph, as the banks describe it: stream containers ("AudioStreamContainer", a
// master stream and further streams that start together), links between them ("AudioStreamContainerLink",
// a condition on the source container and the container to play next) and raw waves ("RawWave", sounds
// the streams take by name). A virtual container is a named jump: a link to it plays instead the
// registered container of that name. The manager g_MAR_Manager keeps the registry of containers and the
// list of raw waves, holds the "MUSIC" pipeline and updates every container once a frame.
#pragma once

#include <cstdint>

#include "game/audio/music/music_stream.h"
#include "game/objects/registry/manager.h"
#include "game/objects/resource.h"

class CAudioMusicPipeline;
class CAudioStreamContainerLink;
class CMARPlayerEntity;

class CAudioStreamContainer final : public CResource {
  public:
    enum State : int32_t {
        kStopped = 0,
        kPlayingFaded = 1,  // started with a fade
        kPlaying = 2,       // started without one
        kLeft = 3,          // fading out: its streams are updated, its links no longer
        kArmed = 4,         // an entity's entry, played on the entity's first update
    };
    static constexpr int32_t kStartTimes = 16;

    struct LinkEntry {
        uint64_t id = 0;
        CAudioStreamContainerLink* link = nullptr;  // null while unresolved
    };

    ~CAudioStreamContainer() override;

    // The bank's steps: Read, ClearRuntime, Init, Term; Enable is empty; Disable, and Halt when the game
    // quits.
    void Load(CResourceBank* owner, const oxXMBNode& node) override { Read(owner, node); }
    void Clear() override { ClearRuntime(); }
    void Bind() override { Init(); }
    void Unbind() override { Term(); }
    void Deactivate() override { Disable(); }
    void QuitPass1() override { Halt(); }

    void Read(CResourceBank* owner, const oxXMBNode& node);
    void ClearRuntime();
    void Init();
    void Term();
    void Disable();
    void Halt();

    // State 2 without a fade, 1 with one; every stream starts (start time i from the times given, 0 beyond
    // them); the owner's current container becomes this one.
    void Play(float fadeTime, bool forced, const float* startTimes = nullptr, int32_t startCount = 0);
    // The links' conditions start again, every stream stops with the fade; state 0 without a fade, else 3.
    void Stop(float fadeTime);
    void Update();
    void SendTriggerMessage(int32_t number);
    bool IsVirtual() const { return jumpName != nullptr; }
    const char* OwnerName() const;

    CAudioContainerStream* streams = nullptr;
    int32_t streamCount = 0;
    LinkEntry* links = nullptr;
    int32_t linkCount = 0;
    const char* jumpName = nullptr;  // "StreamContainerToJumpName" of a virtual container
    int32_t state = kStopped;
    CMARPlayerEntity* owner = nullptr;

  private:
    bool streamsOnHeap_ = false;
    bool linksOnHeap_ = false;
    void FreeArrays();
};

class CAudioStreamContainerLink final : public CResource, public CAudioConditionListener {
  public:
    void Load(CResourceBank* owner, const oxXMBNode& node) override { Read(owner, node); }
    void Clear() override { condition.trigger.ClearRuntime(); }
    void Bind() override { Init(); }
    void Unbind() override { Term(); }
    void Activate() override { Enable(); }

    void Read(CResourceBank* owner, const oxXMBNode& node);
    void Init();
    void Term();
    void Enable();
    // Stops the source container and plays the next one (or the container a virtual one names).
    void OnConditionFired(CAudioStreamCondition& fired) override;

    uint64_t nextId = 0;
    CAudioStreamContainer* next = nullptr;
    CAudioStreamContainer* source = nullptr;
    CAudioStreamCondition condition;
};

class CRawWave final : public CResource {
  public:
    void Load(CResourceBank* owner, const oxXMBNode& node) override { Read(owner, node); }
    void Clear() override;
    void Bind() override { Init(); }
    void Unbind() override { Term(); }
    void Deactivate() override { Disable(); }

    void Read(CResourceBank* owner, const oxXMBNode& node);
    void Init();
    void Term();
    void Disable();

    CRawWave* nextWave = nullptr;
    CRawWave* previousWave = nullptr;
    CAudioContainerStream* user = nullptr;
    uint64_t soundId = 0;
    const void* sound = nullptr;
    uint32_t soundBytes = 0;
    bool listed = false;
};

class CMARManager final : public CManagerInterface {
  public:
    static constexpr uint32_t kManagerId = 55;
    static constexpr int32_t kCapacity = 1024;

    CMARManager();

    void OnEngineCreate() override { Init(); }
    void OnEngineDestroy() override { Term(); }
    void UpdatePass3() override { Update(); }

    void Init();
    void Term();
    // The sources' queued events first, in order, then every container.
    void Update();

    // False (not registered) when the registry is full.
    bool RegisterContainer(CAudioStreamContainer* container);
    void UnregisterContainer(CAudioStreamContainer* container);
    CAudioStreamContainer* FindContainer(const char* name) const;
    void AddRawWave(CRawWave* wave);
    void RemoveRawWave(CRawWave* wave);
    CRawWave* FindRawWave(const char* name) const;
    // An actor's "TriggerMsg": every registered container.
    void SendTriggerMessage(int32_t number);

    CAudioMusicPipeline* Music() const { return music_; }
    int32_t ContainerCount() const { return count_; }
    CAudioStreamContainer* Container(int32_t i) const { return containers_[i]; }

  private:
    int32_t count_ = 0;
    CAudioStreamContainer* containers_[kCapacity] = {};
    CAudioMusicPipeline* music_ = nullptr;
    CRawWave* head_ = nullptr;
    CRawWave* tail_ = nullptr;
    bool fullLogged_ = false;
};

extern CMARManager g_MAR_Manager;

// The bank types "AudioStreamContainer", "AudioStreamContainerLink" and "RawWave", registered at start-up
// before the banks are built.
void InstallScenarioMusicBankTypes();
void RemoveScenarioMusicBankTypes();
