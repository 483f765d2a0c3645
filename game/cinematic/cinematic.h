// In-engine cinematics. A cinematic is a world entity (class "_CIN") placed in a level: it owns a cinematic
// file played by the cinematic library, the entities and cinematic cameras the file's scenes drive, and the
// rules that say when it starts, whether it may be skipped, whether it loops and what it starts when it
// ends. The cinematic manager owns every cinematic entity, stops those whose stop was asked for at the
// start of the frame and shows the cinematic screen fade at its end.
//
// The state word tells where a cinematic is: a start request is taken at the next per-frame update whose
// start succeeds; a stop request (skip, script, the end of the file, a looping cinematic's trigger leaving
// its zone) is carried out by the manager at its next pass 0, with the end actions.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/cinematic/oxcinematic.h"
#include "engine/fx/fx_handle.h"
#include "engine/platform/math/mathlib.h"
#include "game/cinematic/cinematic_props.h"
#include "game/objects/entities/entity.h"
#include "game/objects/motions/cinematic_props.h"
#include "game/objects/registry/manager.h"

class CAudioGroupPipeline;
class CCamera;
class CCinematic;

// State word bits.
enum ECinematicState : uint32_t {
    kCinStartRequested = 0x001,
    kCinStopRequested = 0x002,
    kCinPlaying = 0x004,
    kCinHasBeenPlayed = 0x008,
    kCinTriggerInside = 0x010,
    kCinPausedByScript = 0x020,
    kCinGuarded = 0x040,  // may start again although played, and ignores scripts' stops
    kCinSlowMotion = 0x080,
    kCinStartedThisFrame = 0x100,
    kCinStoppedThisFrame = 0x200,
    kCinLoopedThisFrame = 0x400,
    kCinFrozenByPause = 0x800,
};

// What cinematics read of the game around them: clocks, pause, the skip input, the time scale, the screen
// overlay. The game installs its own at start-up; the default stands still and skips nothing.
class CSubjectiveViewParams;

class CCinematicHost {
  public:
    virtual ~CCinematicHost() = default;
    virtual float UnscaledClock() const { return 0.0f; }
    virtual float UnscaledFrameTime() const { return 0.0f; }
    virtual float GameFrameTime() const { return 0.0f; }
    // Bits 0 to 3 of the game's pause word.
    virtual uint32_t PauseFlags() const { return 0; }
    // The skip action held, or Escape, Space or Enter pressed on the first keyboard.
    virtual bool SkipPressed() const { return false; }
    virtual void SetTimeScale(float speed, float duration) { (void)speed, (void)duration; }
    // "StopSlowMotion": back to 1.0 over the duration (at once for 0 or less).
    virtual void RestoreTimeScale(float duration) { (void)duration; }
    virtual void ShowOverlay(uint32_t argb) { (void)argb; }
    // [Flash] CheckpointFadeDuration.
    virtual float CheckpointFadeDuration() const { return 2.0f; }
    // The entity whose position drives cluster streaming (null: none).
    virtual CEntity* StreamingReference() const { return nullptr; }
    virtual void SetStreamingReference(CEntity* entity) { (void)entity; }
    // Game-flow request 1: restart at the last checkpoint once the screen has faded over the duration.
    virtual void RequestRestart(float duration) { (void)duration; }
    // The chapter entity becomes the game's next chapter (the second flag follows its own options).
    virtual void RequestChapter(CEntity& chapter, bool firstFlag) { (void)chapter, (void)firstFlag; }
    // Hands the hero's aim layer first-person view parameters while a cinematic plays (null: its own back);
    // nothing without a hero or an aim layer.
    virtual void SetHeroSubjectiveView(const CSubjectiveViewParams* params) { (void)params; }
};
void SetCinematicHost(CCinematicHost* host);
CCinematicHost& CinematicHost();

// Set while a cinematic with props flag 0x80 plays: the user interface holds its head-up map back.
bool InCinematicFlag();
void SetInCinematicFlag(bool set);

// The game's side of the cinematic library for one cinematic: finds the file's resources in the
// cinematic's bank, binds its cameras and entities, moves them and passes on fades, messages and effects.
class CCinematicSceneListener final : public oxCinematic {
  public:
    static constexpr uint32_t kMessageIds = 16;

    explicit CCinematicSceneListener(CCinematic& owner) : cinematic(owner) {}

    uint32_t CreateResource(uint32_t type, const char* text, const uint64_t* id, uint32_t zero) override;
    const uint8_t* LoadScene(const char* text, const uint64_t* id, uint32_t* size) override;
    void ReleaseScene(const uint8_t*) override {}
    void UpdateSceneGlobals(const oxCinSceneGlobals&) override {}
    uint32_t CreateCamera(const oxCinCamState& state) override;
    void ReleaseCamera(const oxCinCamState&) override {}
    void UpdateCamera(const oxCinCamState& state) override;
    uint32_t CreateActor(const oxCinActorState& state) override;
    void ReleaseActor(const oxCinActorState&) override {}
    void UpdateActor(const oxCinActorState& state) override;
    void UpdateShot(const oxCinShotRecord& shot) override;
    void OnMessage(const oxCinMessageRecord& message) override;
    void OnEffect(const oxCinEffectRecord& effect) override;

    // The per-run message tables, cleared at each start and stop.
    void ClearRunTables();
    // The two message lists swap: the current list becomes the previous one.
    void EndFrame();
    // What a resource handle given to the library designates: an animation, an effect or a name; null
    // for 0 or a handle this listener never gave.
    const void* Resource(uint32_t handle) const;
    // Forgets the resources of the file; done when the file is loaded again or released.
    void ForgetResources() { resources.clear(); }

    CCinematic& cinematic;
    // The library keeps 32-bit handles: resource i is handle i + 1.
    std::vector<const void*> resources;
    uint32_t listIndex = 0;
    int32_t messageCounts[2] = {0, 0};
    uint32_t messageIds[2][kMessageIds] = {};
};

// An effect the cinematic's file started, by the key of its event; a link whose event is not reported
// in a frame is released after that frame's playback.
struct CCinematicFxLink {
    uint32_t key = ~0u;  // ~0: free
    oxFxHandle handle;
    uint8_t used = 0;
};

class CCinematic final : public CEntity, public CCinematicView, public CCinematicScriptControl {
  public:
    static constexpr uint32_t kFxLinks = 16;

    static CEntityClassDesc s_ClassDesc;            // "_CIN"
    static CBehaviorClassDesc s_BehaviorClassDesc;  // "_CIN"

    CCinematic();
    ~CCinematic() override;

    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    void ClearRuntime() override;
    void Init() override;
    void Term() override;
    void Enable() override;
    void Disable() override;
    void Reset() override;
    void PreUpdate() override;
    bool JoinList(uint32_t k) override;
    bool LeaveList(uint32_t k) override;
    void OnPauseChanged(bool paused) override;
    int32_t OnMsgCustom(CEntity* sender, CMsgEntCustom& message) override;
    // After the entity's own chunks, "CIN" version 1 with whether it has been played.
    void SaveContext(CChunkWriter& stream) override;
    void RestoreContext(CChunkWriter& stream) override;

    void RequestStart();
    void RequestStop();
    // Played once already and meant to play once (and not guarded): every start request is refused.
    bool RefusesReplay() const;

    // ---- Scripts
    uint32_t ScriptState() const override { return state; }
    float ScriptTime() const override { return time; }
    // A clock-driven cinematic goes on from the new time.
    void ScriptSetTime(float seconds) override;
    uint32_t ScriptLoop() const override { return loopCount; }
    void ScriptStart() override;
    void ScriptStop() override;
    // Time stands still until the resume, which goes on from the time reached.
    void ScriptPause() override;
    void ScriptResume() override;
    void ScriptReplayRelativeTo(CEntity* entity) override { relocateOn = entity; }
    void SetPaused(bool paused);
    bool IsPlaying() const { return (state & kCinPlaying) != 0; }
    // The whole file's length in seconds (0 without a file).
    float Duration() const;

    // An effect event of the file: the link of its key is kept for this frame, or the effect is started
    // on a free link (nothing when all are in use). Flag bits 0 and 1 choose the play mode.
    void OnEffectEvent(const CFxResource* effect, uint32_t key, float startTime, uint32_t flags,
                       float timeOffset, uint32_t parameter, const Mat44& transform);
    static uint32_t PlayModeOf(uint32_t flags);
    void ReleaseUnusedFxLinks();
    void ReleaseFxLinks();

    // Start's steps; false (the request stays) without a file or while an entity is busy elsewhere.
    bool Start();
    void UpdatePlayback();
    void ComputeRelocation();

    CCinematicProps props;
    CCinematicSceneListener listener;
    std::vector<uint32_t> sceneBuffer;
    bool sceneLoaded = false;
    std::vector<CEntity*> participants;
    std::vector<CCamera*> cameras;
    float time = 0.0f;
    float speed = 1.0f;
    uint32_t loopCount = 0;
    float clockStart = 0.0f;
    uint32_t state = 0;
    CEntity* relocateOn = nullptr;
    Mat44 relocation = kMat44Identity;
    Mat44 cameraLocal = kMat44Identity;
    CCamera* currentCamera = nullptr;
    // The streaming reference from before the start, given back at the stop (props 0x40).
    CEntity* savedStreamingReference = nullptr;
    Vec4 fadeColour = {0, 0, 0, 1};
    float fadeAlpha = 0.0f;
    CCinematicFxLink fxLinks[kFxLinks];
    std::vector<CCinEntityRecord> entityRecords;
    std::vector<CCinLookAtTarget> lookAtTargets;
};

class CCinematicManager final : public CManager {
  public:
    static constexpr uint32_t kId = 16;
    CCinematicManager();

    // The cinematics' sound group: its pipeline is held from engine creation to engine destruction.
    void OnEngineCreate() override;
    void OnEngineDestroy() override;
    void UpdatePass0() override;
    void UpdatePass4() override;
    void OnBankUnloading(CResourceBank* bank) override;

    // Stops a playing cinematic at once; nothing when it is not playing.
    void StopCinematic(CCinematic& cinematic, bool runEndActions);
    // Every cinematic of update list 3, without end actions (leaving the world).
    void StopAll();
    // Clock-driven cinematics go on from the time they had reached.
    void ResyncClocks();
    void SetFade(const Vec4& colour, float alpha) {
        fadeColour = colour;
        fadeAlpha = alpha;
    }

    float fadeAlpha = 0.0f;
    Vec4 fadeColour = {0, 0, 0, 1};
    // The "SFX_CINEMATIC" pipeline; null when none could be made.
    CAudioGroupPipeline* soundPipeline = nullptr;
};

extern CCinematicManager g_CinematicManager;

// Registers "_CIN" (entity and behaviour classes).
void RegisterCinematicClasses();
