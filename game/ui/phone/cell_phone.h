// The hero's cell phone: one movie ("CellPhone") with two faces, the small head-up map while the phone is
// put away and the full-screen phone with its six pages (home, GPS map, messages, parameters, dialler,
// contact index). g_CellPhoneManager (manager 37, running while the game is paused) drives the movie and
// the calls: incoming voice calls ring (pad rumble), are answered and play their cinematic; outgoing calls
// are dialled from a typed number or a contact; text messages arrive with a short notification and are
// read on the phone. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "game/objects/registry/manager.h"
#include "game/objects/weak_ref.h"
#include "game/ui/flash/flash_manager.h"
#include "game/ui/flash/lists/scroll_list.h"
#include "game/ui/phone/mini_map.h"
#include "game/ui/phone/phone_data.h"
#include "game/ui/phone/phone_movie.h"

class CCellPhoneManager;
class CEntity;
class CStimulusFx;
class oxLogChannel;

// The phone's screen object: the movie's commands and the drawing hooks.
class CCellPhoneScreen final : public CFlashScreen {
  public:
    static constexpr int32_t kCommandCount = 20;
    enum Command : int32_t {
        kTelExit,
        kHomeOut,
        kHomeStop,
        kAnalogik,
        kMsgList,
        kIndList,
        kPhoneIn,
        kReadMsg,
        kPrevMsg,
        kNextMsg,
        kExitRead,
        kNumIndex,
        kCalling,
        kInputOff,
        kInputOn,
        kParam,
        kValParam,
        kMapAlpha,
        kInGauge,
        kOutGauge,
    };

    explicit CCellPhoneScreen(CCellPhoneManager& phone) : phone_(phone) {}
    // The command names packed by their first eight characters.
    void BuildCommandTable();
    int32_t FindCommand(uint64_t id) const;
    // The text-scroll state back to none.
    void ResetScroll();
    bool OnCommand(CFlashMovie* movie, uint64_t id, const char* text) override;
    // The map's drawing: the movie's placeholder bitmap "lure" becomes the GPS bitmap while the head-up
    // map or the GPS page shows, drawn through the map's texture transform, on the head-up map with the
    // map-alpha option's alpha.
    void OnBeginDrawClip(CFlashMovie* movie, const char* clip, int32_t level) override;
    void OnEndDrawClip(CFlashMovie* movie, const char* clip, int32_t level) override;
    uintptr_t MapTexture(CFlashMovie* movie, uintptr_t texture) override;
    void FilterColor(uint8_t rgba[4]) override;
    void TransformVertex(float vertex[4]) override;
    // Handles a command by its text (the packed id is made from it); what OnCommand reports.
    bool HandleCommand(const char* text);

    uint64_t commands[kCommandCount] = {};
    bool bitmapSubstituted = false;
    bool scrollingMarked = false;

  private:
    CCellPhoneManager& phone_;
};

// The message list of the messages page: the selected contact's received messages, greatest sort key
// first.
class CCellPhoneMessageList final : public CFlashScrollList {
  public:
    int32_t ItemCount() const override { return int32_t(items.size()); }
    void RefreshLine(int32_t item, int32_t line) override;
    // Placed before the first message whose key is not greater.
    void Insert(CCellPhoneCall* call);
    void Fill(const CCellPhoneContact* contact);
    void Clear() { items.clear(); }

    std::vector<CCellPhoneCall*> items;
};

class CCellPhoneManager final : public CManagerInterface, public ICellPhoneOwner, public IScriptCellPhone {
  public:
    static constexpr uint32_t kManagerId = 37;
    static constexpr uint32_t kPhonePauseBit = 1u << 3;  // the game flow's pause request word
    static constexpr uint32_t kInputModePhone = 8;
    static constexpr int32_t kNumberSize = 64;
    static constexpr int32_t kMessageTextSize = 2048;
    static constexpr float kNoticeDuration = 3.0f;
    static constexpr float kOutgoingTimeout = 5.0f;
    // The ring's rumble on motor 1.
    static constexpr float kRumbleStrength = 1.0f;
    static constexpr float kRumbleAttack = 0.2f;
    static constexpr float kRumbleSustain = 0.5f;
    static constexpr float kRumbleRelease = 0.3f;

    enum Page : int32_t { kHome, kGps, kMessages, kParameters, kDialler, kIndex };
    enum CallState : int32_t {
        kNoCall,
        kCallLoading,
        kRinging,
        kRingingOpen,
        kInCallOpen,
        kAnswerClosed,
        kInCallClosed,
    };

    // What the phone asks of the game; the game installs them. Null hooks answer false, 0 or nothing.
    struct Hooks {
        void (*frameStart)() = nullptr;  // before each frame's update
        float (*now)() = nullptr;        // real seconds
        bool (*worldRunning)() = nullptr;
        bool (*chapterLoaded)() = nullptr;
        bool (*inputAllowed)() = nullptr;   // the game flow takes input and no other screen holds it
        bool (*togglePressed)() = nullptr;  // input action 75
        bool (*heroRefuses)() = nullptr;    // the hero's interaction query (kind 8) or its state
        bool (*vibrationOn)() = nullptr;    // the options' vibration flag
        bool (*motorRunning)(int32_t motor) = nullptr;
        void (*startMotor)(int32_t motor, float elapsed, float strength, float attack, float sustain,
                           float release) = nullptr;
        void (*endMotors)() = nullptr;  // the running rumbles end at once
        void (*setPaused)(bool paused) = nullptr;
        void (*setInputMode)(bool phone) = nullptr;
        void (*setCursorShown)(bool shown) = nullptr;
        void (*phoneProp)(bool on) = nullptr;  // the hero's phone prop
        CEntity* (*noiseSource)() = nullptr;   // the entity a ringing phone's noise sounds from (the hero)
        float (*spectroMeter)() = nullptr;
        const char* (*text)(uint64_t id) = nullptr;  // a language text
        void (*sendOutgoing)(CEntity* manager, CCellPhoneContact* contact) = nullptr;
        void (*saveOptions)() = nullptr;
        // The head-up and page steps may run: the game plays, is not paused, no other screen holds the
        // interface.
        bool (*screenStepAllowed)() = nullptr;
        bool (*inNoMiniMapZone)() = nullptr;  // the hero stands where the mini-map shows its interior
        void (*menuStick)(float* x, float* y) = nullptr;  // the menu actions' stick
        void (*selectSound)() = nullptr;                  // the front end's selection sound
        void (*screenInput)() = nullptr;                  // the screen's input update: its movie's frame
    };

    // The global options the parameters page edits.
    struct Options {
        int32_t ringMode = 0;  // 0..2; 2 rings without the pad
        float mapAlpha = 0.0f;
        bool miniMapShown = true;
        bool mapRotation = false;
        bool changed = false;
    };

    CCellPhoneManager();
    ~CCellPhoneManager() override;

    // The movie, or none: without one the phone closes, its head-up map hides and the instance goes.
    void SetUp(ICellPhoneMovie* movie);
    // Manager slots: 7 Reset, 11 Update, 17 HideRootMarkers.
    void OnEngineQuit() override { Reset(); }
    void UpdatePass3() override { Update(); }
    void OnCheckpoint(bool) override { HideRootMarkers(); }
    void Reset();
    void Update();
    void HideRootMarkers();
    // A burn flag was set: the head-up map's roots that it completes play their burn.
    void OnRootBurned(uint32_t flag);

    void OpenPhone();
    void ClosePhone();
    void ShowHud();
    void HideHud();
    void SwitchPage(int32_t page);

    bool ReceiveCall(CCellPhoneCall& call) override;
    bool ReceiveCall(IScriptPhoneCall& call) override;
    bool SendCall(IScriptPhoneCall& call) override;
    void LinkContact(CCellPhoneContact& contact) override;
    void UnlinkContact(CCellPhoneContact& contact) override;
    void OnMessageArrived() override;
    void OnSpectroMeterChanged();
    void CheckAutoSendAll(bool notify);
    void SetRingingProp(CEntity* entity);
    void SetCallingText(const char* text);
    void RefreshNewMessageCount();

    // Commands and pages, as the screen calls them.
    void OnCommand(int32_t command, const char* text);
    void OnListCommand(const char* word);
    void Dial();  // page 4 or 5: the typed number or the selected contact
    void StartCalling();
    void HangUp();
    void AnswerIncoming();
    void StopRinging();
    void ReadSelectedMessage();
    void FillParameters();
    void AcceptParameters();
    void RefreshContactIcons(const char* menu, bool badges);
    void SelectIconByStick(const char* menu, int32_t icons, float stickX, float stickY);
    // The interior variant of the mini-map: the no-mini-map zone, or the mini-map switched off.
    bool MiniMapInterior() const;

    // State, readable by the game and the tests.
    ICellPhoneMovie* movie = nullptr;
    CCellPhoneScreen screen;
    CCellPhoneMessageList messageList;
    bool listInput = true;
    Hooks hooks;
    Options options;
    oxLogChannel* log = nullptr;  // where arriving messages are reported

    CCellPhoneContact* contactsHead = nullptr;
    CCellPhoneContact* contactsTail = nullptr;
    CWeakRef directMessage, incoming, outgoing, selectedContact, readMessage, ringingProp, callsManager;
    int32_t ringMode = 0;
    float mapAlpha = 0.0f;
    bool miniMapShown = true;
    bool mapRotation = false;
    bool stickLatch = false;
    bool outgoingCalling = false;
    bool phoneOpen = false;
    bool openRequest = false;
    bool closeRequest = false;
    bool hudShown = false;
    bool hudShowRequest = false;
    bool hudHideRequest = false;
    int32_t page = kHome;
    int32_t subPage = 0;
    int32_t callState = kNoCall;
    float callStartTime = 0.0f;
    float smsRingStartTime = 0.0f;
    // The noises of a ringing call and of an arriving message (null: the phone rings silently for the AI).
    CStimulusFx* ringNoise = nullptr;
    CStimulusFx* smsRingNoise = nullptr;
    CStimulusFx* ringingNoise = nullptr;  // the one running
    bool ringing = false;
    char dialledNumber[kNumberSize] = {};
    char messageText[kMessageTextSize] = {};
    int32_t newMessageCount = 0;
    bool callsEnabled = true;
    CMiniMap miniMap;
    // [Flash] keys of the map, given before SetUp.
    bool miniMapEnabled = true;
    float gpsZoomMax = 2.2f;
    float miniMapZoom = 3.0f;
    float mapAlphaMin = 0.3f;
    float mapAlphaMax = 1.0f;

  private:
    float Now() const { return hooks.now ? hooks.now() : 0.0f; }
    bool Hook(bool (*hook)()) const { return hook && hook(); }
    CCellPhoneCall* Incoming() const { return static_cast<CCellPhoneCall*>(incoming.value); }
    CCellPhoneCall* Outgoing() const { return static_cast<CCellPhoneCall*>(outgoing.value); }
    CCellPhoneContact* Selected() const { return static_cast<CCellPhoneContact*>(selectedContact.value); }
    void SetRef(CWeakRef& ref, CResource* object);
    void StartRinging(bool message);
    void Rumble();
    void IncomingStep();
    void OutgoingStep();
    void BecomeReady(CCellPhoneCall& call);
    void ShowCallingScreen(const CCellPhoneContact* contact, bool outgoingCall);
    void RewindRoot();
    void PageStep();

    float lastStickX_ = 0.0f, lastStickY_ = 0.0f;
    bool markerReported_ = false;
};

extern CCellPhoneManager g_CellPhoneManager;

// The game's adapter of a Flash movie to the phone's movie.
class CFlashCellPhoneMovie final : public ICellPhoneMovie {
  public:
    explicit CFlashCellPhoneMovie(CFlashMovie* movie) : movie_(movie) {}
    void SetText(const char* path, const char* text) override;
    void SetInt(const char* path, int32_t value) override;
    int32_t GetInt(const char* path) const override;
    void GetText(const char* path, char* out, uint32_t size) const override;
    void GotoLabel(const char* path, const char* label, bool play) override;
    void SetVisible(bool visible) override;
    bool IsVisible() const override { return visible_; }
    void SetMouseInput(bool enabled) override { mouse_ = enabled; }
    CFlashMovie* Movie() const override { return movie_; }
    bool ClipExists(const char* path) const override;
    float GetProperty(const char* path, int32_t index) const override;
    void SetProperty(const char* path, int32_t index, float value) override;
    void SetClipVisible(const char* path, bool visible) override;
    bool StageSize(int32_t* width, int32_t* height) const override;
    void ScreenToMovie(float* x, float* y) const override;

  private:
    CFlashMovie* movie_;
    bool visible_ = false;
    bool mouse_ = false;
};
