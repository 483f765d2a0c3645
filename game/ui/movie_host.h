// Plays the main bank's head-up movie ("DEMOHUD1", a kind-1678 object) until the Flash manager with its
// screens takes over: one player, in a block taken with MemAlloc (handle word, player, arena), created when
// the main bank has loaded and destroyed before the bank lets its data go. The game updates it once a frame
// with the frame's time, the key of the menu actions (Return is FLASH_ENTER's, 13) and the pointer; its
// FSCommand words are logged when the settings ask for it. While the movie holds a clip "/chrono", countdowns
// show through it (g_ChronoHudMovie). Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/flash/player/player.h"
#include "game/ui/hud.h"

class IMovieDrawHooks;
class oxLogChannel;
class oxGfxMaterial;
class oxGfxResource;
class CGenericDisplayList;
class CMovieDrawBridge;
class IDisplayListManager;
struct oxGfxDisplayListEntry;

// The head-up display's view of a player's clip: its flags are the clip's own.
class CPlayerHudClip final : public CHudClip {
  public:
    void GotoLabel(const char* label, bool play) override { clip.GotoLabel(label, play); }
    uint32_t Flags() const override { return clip.IsEmpty() ? 0 : clip.clip->flags; }
    void SetFlags(uint32_t value) override {
        if (!clip.IsEmpty()) clip.clip->flags = value;
    }

    flash::ClipRef clip;
};

// The head-up display's view of a player.
class CPlayerHudMovie final : public CHudMovie {
  public:
    bool IsLoaded() const override { return handle && *handle; }
    // The same clip object serves every look-up of a path; a few paths are kept.
    CHudClip* FindTarget(const char* path) override;
    // Sets the variable and the text-changed flag of its clip.
    void SetVariableString(const char* path, const char* text) override;
    void Forget();

    flash::PlayerHandle handle = nullptr;

  private:
    static constexpr int kClips = 4;
    CPlayerHudClip clips_[kClips];
    int next_ = 0;
};

class CMovieHost {
  public:
    static constexpr uint64_t kDemoHudId = 0x44454D4F48554431ull;  // "DEMOHUD1"

    // Where its lines go (null: nowhere).
    void SetLog(oxLogChannel* log) { log_ = log; }
    // Whether each FSCommand word is logged.
    void SetLogFsCommands(bool log) { logFsCommands_ = log; }
    // The main bank's movie (null: the bank has none, and nothing happens). Logs the movie's frames and
    // arena, or its refusal. A movie already playing is destroyed first.
    // `bankNamespace` is the graphics namespace of the bank holding the movie's textures.
    void Play(const uint8_t* movie, uint32_t size, uint64_t bankNamespace = 0);
    // Shows a player made elsewhere (a Flash manager's movie), which the host neither updates nor destroys;
    // the movie's controller sees its drawing.
    void Show(flash::PlayerHandle handle, uint64_t bankNamespace, IMovieDrawHooks* movie = nullptr);
    // Destroys the player and frees its block when the host made it, else forgets it; nothing when none
    // plays.
    void Stop();
    // One frame: the pointer record gets its per-update marks, then the movie advances by the frame time
    // with the key pressed in this frame (0 for none).
    void Update(float frameSeconds, float timeSeconds, uint32_t key);
    // After the movie advanced: without a bridge the screen mapping and the clips' boxes are kept current,
    // and countdowns see the movie while it holds "/chrono".
    void AfterUpdate();
    // Draws the movie as the last update left it over the whole screen (0..1 units, the pointer's), through
    // the bridge into the display-list frame just begun: called right after each frame hand-over, so the
    // movie's geometry comes first in the frame, whatever else writes there later. Nothing without a bridge.
    void Draw();
    // The system pointer in screen units (0..1) and its buttons (bit 0 left, 1 right, 2 middle), as the
    // movies' buttons read it.
    static void SetPointer(float x, float y, uint32_t buttons);

    // Movies of the Flash manager drawn over the main one: a slot is drawn while it is shown. Setting a slot
    // again replaces its movie (null empties it and hides it). Slots 0 to 2 are the menus', 3 and 4 the HUD
    // helpers' (the action helper, the tip popup), 5 the phone's (its head-up map or the open phone), 6 the
    // hero's quick-time prompt, 7 the hero inventory's menu. The phone is drawn first, beneath the others,
    // then the inventory menu, then slot 0 on, the prompt last.
    static constexpr int kOverlays = 8;
    static constexpr int kPhoneSlot = 5;
    static constexpr int kQuickTimeSlot = 6;
    static constexpr int kInventorySlot = 7;
    void SetOverlay(int slot, flash::PlayerHandle handle, IMovieDrawHooks* movie);
    void SetOverlayShown(int slot, bool shown);
    flash::PlayerHandle Overlay(int slot) const {
        return slot >= 0 && slot < kOverlays ? overlays_[slot].handle : nullptr;
    }

    // The playing movie's handle; null when none plays.
    flash::PlayerHandle Movie() const { return handle_; }

    // From now on the movie is drawn every update: written through a drawing bridge into the display-list
    // manager's frames and handed to the batch (whose scene draws it), every primitive with the material,
    // solid colours on the debug drawing's white texture. The movie's bitmaps are bound to the bank textures
    // named "<movie>_<character id>.png" when it starts to play.
    void StartDrawing(IDisplayListManager& lists, CGenericDisplayList* batch, oxGfxMaterial* material);
    void StopDrawing();
    // The bridge the movie draws through; null when the movie is not drawn.
    CMovieDrawBridge* Bridge() const { return bridge_; }

  private:
    struct OverlaySlot {
        flash::PlayerHandle handle = nullptr;
        IMovieDrawHooks* movie = nullptr;
        bool shown = false;
    };
    // One movie through the bridge into the batch.
    void DrawMovie(flash::PlayerHandle handle, IMovieDrawHooks* movie);

    static void OnFsCommand(const char* command, uintptr_t user);
    void BindBitmaps();
    void ReleaseTextures();
    // The primitives written for the frame being edited stop drawing (their textures may go with the bank).
    void DropWrittenPrimitives();

    oxLogChannel* log_ = nullptr;
    bool logFsCommands_ = false;
    void* block_ = nullptr;  // null for a player shown
    flash::PlayerHandle handle_ = nullptr;
    IMovieDrawHooks* movie_ = nullptr;  // the Flash manager's movie shown, or null
    CPlayerHudMovie hud_;
    uint32_t listFlags_ = 1;  // the bridge's lists may always be edited
    CMovieDrawBridge* bridge_ = nullptr;
    CGenericDisplayList* batch_ = nullptr;
    static constexpr int kMaxTextures = 16;
    oxGfxResource* textures_[kMaxTextures] = {};
    int textureCount_ = 0;
    uint64_t bankNamespace_ = 0;
    // What the movies wrote since the last draw, all of it handed to the batch: the display-list manager's
    // entries are the only bound on a frame's primitives (it reports a frame that runs out of them).
    std::vector<oxGfxDisplayListEntry*> written_;
    OverlaySlot overlays_[kOverlays];
};

CMovieHost& MovieHost();
