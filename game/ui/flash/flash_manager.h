// The Flash manager and its screens: every screen of the interface is a movie of the Flash player, made and
// destroyed by g_FlashManager (slot 7 of the manager table, running while the game is paused). The manager
// keeps the live movies, binds the language texts into them, feeds them the pad keys and the frame time,
// plays the front-end sounds ("sndp:<name>" from a movie) on 16 voices of the "SFX_FRONT_END" pipeline and
// hands every other FSCommand word, packed into an id, to the movie's controller and its listeners.
// A CFlashMovie is one block: the record, the player's handle word, the player and its arena.
// Main thread only.
#pragma once

#include <cstdint>

#include "engine/flash/player/player.h"
#include "game/objects/registry/manager.h"
#include "game/ui/movie_draw.h"
#include "game/ui/pad_keys/pad_key_source.h"

class CFlashMovie;
class CResourceBank;
class LanguageFile;
class oxAudioModule;
class oxAudioSourceBase;
class oxLogChannel;
struct NamedRefElement;
struct NamedRefArray;
struct ResourceRefList;

// The controller of a movie: the hooks through which the movie tells its screen what happens.
class CFlashScreen {
  public:
    virtual ~CFlashScreen() = default;
    virtual void OnOpen(CFlashMovie* movie) { (void)movie; }
    virtual void OnClose(CFlashMovie* movie) { (void)movie; }
    virtual void OnPreUpdate(CFlashMovie* movie) { (void)movie; }
    virtual void OnPostUpdate(CFlashMovie* movie) { (void)movie; }
    virtual bool OnCommand(CFlashMovie* movie, uint64_t id, const char* text) {
        (void)movie, (void)id, (void)text;
        return false;
    }
    virtual uintptr_t MapTexture(CFlashMovie* movie, uintptr_t texture) {
        (void)movie;
        return texture;
    }
    virtual void OnBeginDrawClip(CFlashMovie* movie, const char* clip, int32_t id) {
        (void)movie, (void)clip, (void)id;
    }
    virtual void OnEndDrawClip(CFlashMovie* movie, const char* clip, int32_t id) {
        (void)movie, (void)clip, (void)id;
    }
    virtual void FilterColor(uint8_t rgba[4]) { (void)rgba; }
    virtual void TransformVertex(float vertex[4]) { (void)vertex; }
    virtual bool AdjustTextRect(float* top, float* bottom, float lineHeight) {
        (void)top, (void)bottom, (void)lineHeight;
        return false;
    }
    virtual void OnTextLaidOut(int32_t lines) { (void)lines; }
};

// One movie instance; what it draws reaches its controller through the drawing hooks.
class CFlashMovie final : public IMovieDrawHooks {
  public:
    static constexpr int kListeners = 4;

    void OnBeginDrawClip(const char* clip, int32_t level) override {
        if (controller) controller->OnBeginDrawClip(this, clip, level);
    }
    void OnEndDrawClip(const char* clip, int32_t level) override {
        if (controller) controller->OnEndDrawClip(this, clip, level);
    }
    uintptr_t MapTexture(uintptr_t texture) override {
        return controller ? controller->MapTexture(this, texture) : texture;
    }
    bool AdjustTextRect(float* top, float* bottom, float lineHeight) override {
        return controller && controller->AdjustTextRect(top, bottom, lineHeight);
    }
    void OnTextLaidOut(int32_t lines) override {
        if (controller) controller->OnTextLaidOut(lines);
    }
    bool FiltersDrawing() const override { return filtersDrawing && controller; }
    void FilterColor(uint8_t rgba[4]) override { controller->FilterColor(rgba); }
    void TransformVertex(float vertex[4]) override { controller->TransformVertex(vertex); }

    CFlashMovie* next = nullptr;
    CFlashMovie* prev = nullptr;
    LanguageFile* ownTextBank = nullptr;
    CFlashScreen* controller = nullptr;
    CFlashScreen* listeners[kListeners] = {};
    const char* name = "";
    flash::PlayerHandle player = nullptr;
    float viewport[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    void* savedVariables = nullptr;
    uint32_t savedBytes = 0;
    bool takesPrimaryKeys = false;
    bool playing = false;
    bool restartPending = false;
    bool filtersDrawing = false;
    bool inputWhileModal = false;
    // The key of this frame belongs to a press already answered elsewhere: the next update takes none.
    bool keyAnswered = false;
};

// What a movie is made from: its data, the text bank its reference names and the reference's groups: the
// textures (kind 1670) bind onto the bitmaps and the sounds (kind 1676) onto the sound characters that
// their file names in the bank give. Only data is required.
struct CFlashMovieSource {
    const uint8_t* data = nullptr;
    uint32_t size = 0;
    LanguageFile* textBank = nullptr;
    const ResourceRefList* refs = nullptr;
};

class CFlashManager final : public CManagerInterface {
  public:
    static constexpr uint32_t kManagerId = 7;
    static constexpr int kVoices = 16;
    static constexpr int kVoiceNameSize = 32;  // 31 characters and the NUL

    CFlashManager();
    ~CFlashManager() override;

    // Null when the data is missing or refused, or no memory is left; "Movie %s: %u frames, arena %u bytes"
    // is logged for a movie made.
    CFlashMovie* CreateMovie(const char* name, CResourceBank* bank, const CFlashMovieSource& source,
                             bool takesPrimaryKeys);
    // The movie a resource's references name: the first reference of the movie kind (1678), read in place
    // with the size its kind list keeps in the bank or the nearest ancestor that holds it, made with the
    // references as its companions. Null when the references name no bound movie or no bank holds it.
    CFlashMovie* CreateMovieFromRefs(const char* name, CResourceBank* bank, const ResourceRefList* refs,
                                     bool takesPrimaryKeys);
    void DestroyMovie(CFlashMovie* movie);
    CFlashMovie* FirstMovie() const { return head_; }
    uint32_t MovieCount() const;

    void RegisterMovieLists(const ResourceRefList* movies, const ResourceRefList* companions);
    void UnregisterMovieLists(const ResourceRefList* movies, const ResourceRefList* companions);
    // A list pair registered again is kept once.
    // The first bound object of the name's id (HashStringUpper64) in the registered lists, in order.
    void* FindMovieResource(const char* name) const;

    void SetTextBank(LanguageFile* bank);
    LanguageFile* TextBank() const { return textBank_; }
    // The font bank: the font movie of a bank's reference list (its first movie and first texture) goes
    // beside every live movie and each one made later, which draw with it the texts their own fonts cannot
    // hold. Null (or a list without a movie) takes it away from them all. False when the list gives no
    // movie.
    bool SetFontBank(const ResourceRefList* refs, const CResourceBank* bank);
    const ResourceRefList* FontBank() const { return fontBankRefs_; }
    // Gives the movie the font bank (or takes it away when there is none).
    void AttachFontBank(CFlashMovie* movie) const;
    // The font movie's glyph texture: the first bound texture of its list; 0 when none.
    uintptr_t FontBankTexture() const;
    // Binds the texts of the current language and sets the player's wide text (languages 5, 6, 11) and
    // text scale (2 for language 5).
    void ApplyLanguage(CFlashMovie* movie);
    // ApplyLanguage on every live movie.
    void RefreshLanguage();
    // "/:pc_config_xbox" and "/:pc_pgen" of every live movie from option bits 4 and 5.
    void ApplyPadLayout();

    static void Play(CFlashMovie* movie, const char* target, bool play);
    static void Stop(CFlashMovie* movie);
    static void RestartMovie(CFlashMovie* movie, const char* label);
    // One frame of a playing movie: the hooks around the player's advance with the frame's times and key.
    void UpdateInput(CFlashMovie* movie, bool draw);
    static void AddListener(CFlashMovie* movie, CFlashScreen* screen);
    // Normalised screen coordinates to the movie's pixels.
    static void ViewportToMovie(const CFlashMovie* movie, float* x, float* y);
    // Screen pixels to the movie's pixels: divided by the screen's size (hooks.screenPixels), then
    // ViewportToMovie. Without a screen size (or an empty one) both become 0.
    void ScreenToMovie(const CFlashMovie* movie, float* x, float* y) const;

    // An FSCommand word of a movie: "sndp:<name>" plays the front-end sound; any other word goes, packed,
    // to the controller and then to every listener.
    void OnMovieCommand(const char* command, flash::PlayerHandle player);
    // The first registered front-end sound of the name (case ignored) on the first free voice; unknown
    // names and a 17th sound are dropped. False when nothing starts.
    bool PlayFrontEndSound(const char* name);
    // A movie's own sound (a bound sound character's data) on the first free voice, named "movie".
    bool PlayMovieSound(const void* data) { return data && StartVoice("movie", data); }
    int32_t VoicesInUse() const;
    const char* VoiceName(int index) const { return voiceNames_[index]; }

    // The key a movie gets this frame from the pad key sources; 0 under the modal lock.
    uint32_t KeyFor(bool takesPrimaryKeys) const { return keys_.KeyFor(takesPrimaryKeys); }
    bool IsKeyPressed(uint32_t key, bool takesPrimaryKeys) const;
    CPadKeySources& Keys() { return keys_; }

    // Manager slots.
    void OnEngineCreate() override;
    void OnEngineDestroy() override;
    void OnEngineStart() override;
    void OnCheckpoint(bool restarting) override;
    void UpdatePass3() override;
    void UpdatePass4() override;
    void OnBankLoaded(CResourceBank* bank) override;
    void OnBankUnloading(CResourceBank* bank) override;

    // Installed by the game's start-up.
    struct Hooks {
        float (*frameSeconds)() = nullptr;  // the frame's elapsed real time
        float (*timeSeconds)() = nullptr;   // the frame timer's absolute real time
        bool (*quitRequested)() = nullptr;  // the game flow is ending: movies stand still
        // The screens: their banks' movies come and go, and each frame they update their movies.
        void (*bankLoaded)(CResourceBank* bank) = nullptr;
        void (*bankUnloading)(CResourceBank* bank) = nullptr;
        void (*updateScreens)() = nullptr;
        // The screen's size in pixels; false when unknown.
        bool (*screenPixels)(uint32_t* width, uint32_t* height) = nullptr;
    };
    Hooks hooks;
    oxLogChannel* log = nullptr;
    bool logFsCommands = false;
    bool modalInputLock = false;
    uint64_t exitCommandId = 0;

  private:
    struct ListNode {
        const ResourceRefList* movies;
        const ResourceRefList* companions;
    };
    static constexpr int kMovieLists = 16;

    static constexpr uint32_t kTextureKind = 1670;
    void BindMovieBitmaps(CFlashMovie* movie, const CResourceBank* bank, const ResourceRefList& refs);
    void BindMovieSounds(CFlashMovie* movie, const CResourceBank* bank, const ResourceRefList& refs);
    void ReleaseVoice(int index, bool stop);
    bool StartVoice(const char* name, const void* data);
    void AcquirePipeline();
    void ReleasePipeline();
    const NamedRefElement* FindSound(const char* name) const;

    CFlashMovie* head_ = nullptr;
    CFlashMovie* tail_ = nullptr;
    LanguageFile* textBank_ = nullptr;
    const ResourceRefList* fontBankRefs_ = nullptr;
    const uint8_t* fontMovie_ = nullptr;
    uint32_t fontMovieSize_ = 0;
    ListNode lists_[kMovieLists] = {};
    int listCount_ = 0;
    CPadKeySources keys_;
    oxAudioModule* pipeline_ = nullptr;
    oxAudioSourceBase* voices_[kVoices] = {};
    char voiceNames_[kVoices][kVoiceNameSize] = {};
};

extern CFlashManager g_FlashManager;

// The movie of a player made by the manager; null for another player.
CFlashMovie* FindFlashMovie(flash::PlayerHandle player);
// The character id a bitmap's file name gives: the decimal number between its last "_" and its last ".",
// 0 when either is missing.
uint32_t BitmapCharacterId(const char* fileName);
// The shared key of a "common" bitmap: the hex digits between the last "\" and the last ".", two a byte,
// at most 32 bytes, the rest zero.
void CommonBitmapKey(const char* fileName, uint8_t key[32]);
