// The hero revives the companion: "HSRE" (`CHeroResuscitationBehavior`) is a rhythm game of heart
// massage presses on the pulse the quick-time movie reports, then a breath held and blown for a set
// time, told to the companion by custom messages ("STD1" ... "BTRR"); after a number of completed blows
// the companion is told "SUCC", past the time limit "DEAD", and the hero goes back to his locomotion.
// The companion announces itself with "MIRL". Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/fx/fx_handle.h"
#include "game/camera/subjective_view_params.h"
#include "game/hero/base/hero_behavior.h"
#include "game/objects/weak_ref.h"
#include "game/ui/flash/flash_manager.h"

class CAnimPlayer;
class VoskarEntity;

// The quick-time movie as the resuscitation drives it: its four listener slots, its root and the clips
// and variables the game names by path. A missing clip answers false and does nothing.
class IResuscitationScreen {
  public:
    virtual ~IResuscitationScreen() = default;
    // Into the first empty of the four slots; false when all are taken.
    virtual bool AddListener(CFlashScreen* listener) = 0;
    virtual void RemoveListener(CFlashScreen* listener) = 0;
    // Shown with its root rewound and playing.
    virtual void ShowRoot() = 0;
    // Hidden, marked inactive, its root timeline stopped.
    virtual void Hide() = 0;
    // The root sent to the label.
    virtual void RestartMovie(const char* label) = 0;
    // The mouse and pad input of the movie for the frame.
    virtual void UpdateInput() = 0;
    virtual bool GotoLabel(const char* clip, const char* label, bool playing) = 0;
    // Back to its first frame and stopped.
    virtual bool RewindAndStop(const char* clip) = 0;
    virtual bool Stop(const char* clip) = 0;
    virtual void SetVariableInt(const char* name, int32_t value) = 0;
    // The variable's text; empty when the movie has none.
    virtual std::string GetVariable(const char* name) = 0;
};

class CHeroResuscitationBehavior : public CHeroMainBehavior {
  public:
    static CBehaviorClassDesc s_ClassDesc;
    enum : int32_t {
        kWaitCompanion = 0,
        kMassage = 1,
        kMassageGood = 2,
        kMassageBad = 3,
        kMassageMissed = 4,
        kMassageToBreath = 5,
        kFirstMassageToBreath = 6,
        kBreathResume = 7,
        kBreathPrepare = 8,
        kBreathWait = 9,
        kBreathInhaleFree = 10,
        kBreathInhale = 11,
        kBreathHold = 12,
        kBlow = 13,
        kBlowInterrupted = 14,
        kBlowComplete = 15,
    };
    // Both mouse buttons pressed within this many seconds make one press.
    static constexpr float kButtonWindow = 0.05f;
    // How long a failure shows before the massage starts again.
    static constexpr float kFailDisplay = 1.0f;

    // The movie's events: "btnbefor", "boutonok" and "btnafter" set the pulse's zone; every event is
    // taken.
    class CFlashListener : public CFlashScreen {
      public:
        bool OnCommand(CFlashMovie* movie, uint64_t id, const char* text) override;
        CHeroResuscitationBehavior* behavior = nullptr;
    };

    CHeroResuscitationBehavior();

    // The base's reader, then "TimeLimit" (60), "BreathDuration" (3), "MassagesPerSeries" (5),
    // "CyclesToSucceed" (3), the four facial lists, "MassageCamera", "BreathCamera" and "SubjectiveView".
    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    // The view's records let go and the facial lists emptied, then the base's.
    void ClearRuntime() override;
    // The base's Init, the view resolved, the cameras found in the bank, the runtime reset.
    void Init() override;
    // The cameras forgotten, the view let go, then the base's.
    void Term() override;
    // The base's reset (the scripts told), then the runtime's.
    void Reset() override;
    // The hand layers refreshed, the quick-time screen taken and started, the massage camera; the time
    // spent, the blows done and a failed breath are kept from an earlier run.
    void Begin(CBehavior* previous, int32_t& startState, int32_t (&arguments)[2]) override;
    // The screen let go and hidden, the camera taken off, the aim layer's own view; the base's End.
    void End(CBehavior* next) override;
    void EnterState(int32_t state, int32_t previous) override;
    void LeaveState(int32_t state, int32_t next) override;
    void Manage() override;
    // "MIRL" makes the sender the companion; never consumed.
    int32_t OnMsgCustom(CEntity* sender, CMsgEntCustom& message) override;
    const char* HeroStateName(int32_t state) const override;

    void ResetRuntime();
    void UpdateMassage();
    // The companion's effect list entry started on the hero, unless the last one started still runs.
    void StartCompanionFx(int32_t index);
    void SetActiveCamera(CEntity* camera);
    bool IsMassagePressed();
    bool IsBreathHeld() const;
    bool IsBreathNotHeld() const;
    bool IsBreathReleased() const;
    void OnFlashEvent(uint64_t id);
    // One name per child of the node, its "FacialFX" text; empty for a child without one.
    static void ReadFacialTrackList(std::vector<std::string>& list, const oxXMBNode& node);

    // The quick-time screen: null until the hero reads his "HeroQTE" prompt object.
    virtual IResuscitationScreen* QteScreen() { return nullptr; }
    // The hero's main layer has reached its end.
    virtual bool AnimationEnded() const;
    // The companion's layer 0 value, through its animation player (its phase).
    virtual void SetCompanionLayerValue(float value);
    virtual CAnimPlayer* CompanionPlayer() const;
    // The hero back in his locomotion.
    virtual void SwitchToMove();

    CEntity* Companion() const { return static_cast<CEntity*>(companion.value); }

    // Parameters.
    float TimeLimit = 60.0f;
    int32_t BreathDuration = 3;
    int32_t MassagesPerSeries = 5;
    int32_t CyclesToSucceed = 3;
    std::vector<std::string> MassageFacials, FailFacials, PhaseFacials, CompanionFacials;
    uint64_t MassageCameraId = 0, BreathCameraId = 0;
    CEntity* MassageCamera = nullptr;
    CEntity* BreathCamera = nullptr;
    CSubjectiveViewParams SubjectiveView;

    // Runtime.
    CWeakRef companion;
    CEntity* ActiveCamera = nullptr;
    oxFxHandle FxHandle;
    IResuscitationScreen* Screen = nullptr;
    CFlashListener FlashListener;
    bool ZoneEarly = false, ZoneOk = false, ZoneLate = false;
    int32_t MassageCount = 0;
    int32_t BreathCyclesDone = 0;
    float BreathWaitTime = 0.0f;
    float BlowTime = 0.0f;
    float TotalTime = 0.0f;
    float FailTimer = 0.0f;
    bool ScreenShown = false;
    bool BreathFailed = false;
    bool SecondPass = false;
    float Button0Time = -1.0f, Button1Time = -1.0f;

  private:
    VoskarEntity* Hero() const;
    void Send(const char* code);
    void Outcome(const char* code);
    void PlayHeroTrack(const std::vector<std::string>& list, int32_t index);
    void PlayCompanionTrack(int32_t index);
    void PlayCompanionPassTrack() { PlayCompanionTrack(SecondPass ? 1 : 0); }
    void FailureRumble();
    void FreezeCompanionLayer();
    void ThawCompanionLayer();
    void ClearZones() { ZoneEarly = ZoneOk = ZoneLate = false; }
    void BreathNotHeld();
    void ShowFailure();
};

// Registers "HSRE".
void RegisterHeroResuscitationBehavior();
