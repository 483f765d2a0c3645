/*
 * Keeps one main movie and a set of overlay slots, and draws them through a single bridge into one
 * batch. Play owns the player it makes, in block_; Show borrows one and leaves block_ null, which
 * is how Stop tells them apart. Drawing may be started before or after a movie is set, as
 * whichever comes second binds the bitmaps. Entries handed to the batch stay in written_ until the
 * next Draw, so that Stop and StopDrawing can blank them before the textures go.
 */
#include "game/ui/movie_host.h"

#include <cstdio>
#include <cstring>
#include <mutex>

#include "engine/flash/oxcflash.h"
#include "engine/platform/contract.h"
#include "engine/platform/memory/memalloc.h"
#include "engine/platform/oxlib.h"
#include "engine/render/core/displaylists/batch.h"
#include "engine/render/core/displaylists/displaylist.h"
#include "engine/render/core/resources/resourcemanager.h"
#include "engine/render/core/textures/texture.h"
#include "game/ui/movie_draw.h"

namespace {
constexpr const char* kChronoClip = "/chrono";
}  // namespace

CMovieHost& MovieHost() {
    static CMovieHost host;
    return host;
}

// Slots are matched by the clip found, not by the path, so two paths to one clip give the same
// object. When none matches, the four slots are reused in turn: a fifth clip takes the first slot,
// and a pointer handed out earlier for that slot then acts on the new clip.
CHudClip* CPlayerHudMovie::FindTarget(const char* path) {
    flash::ClipRef ref;
    if (!flash::Player::FindTarget(handle, path, &ref)) return nullptr;
    for (CPlayerHudClip& c : clips_)
        if (c.clip.clip == ref.clip && c.clip.player == ref.player) return &c;
    CPlayerHudClip& slot = clips_[next_];
    next_ = (next_ + 1) % kClips;
    slot.clip = ref;
    return &slot;
}

void CPlayerHudMovie::SetVariableString(const char* path, const char* text) {
    flash::Player::SetPathVariableString(handle, path, text);
}

void CPlayerHudMovie::Forget() {
    handle = nullptr;
    for (CPlayerHudClip& c : clips_)
        c.clip = flash::ClipRef{};
    next_ = 0;
}

void CMovieHost::Play(const uint8_t* movie, uint32_t size, uint64_t bankNamespace) {
    Stop();
    bankNamespace_ = bankNamespace;
    if (!movie) return;
    flash::MovieHeader header;
    // A resource too short for a header still goes to Create, which refuses it with the others.
    const bool hasHeader = flash::ReadMovieHeader(movie, size, &header);
    const uint32_t arena = hasHeader ? flash::Player::ComputeArenaSize(g_oxCFlash.config, header) : 0;
    const size_t blockSize = sizeof(flash::Player*) + sizeof(flash::Player) + arena;
    block_ = MemAlloc(blockSize);
    if (block_) handle_ = flash::Player::Create(block_, blockSize, movie, size);
    // Reached for a failed allocation and a refused movie alike, as Stop has left handle_ null.
    // block_ is cleared after the free because the next Stop would otherwise free it again.
    if (!handle_) {
        if (log_) log_->Error("Movie DEMOHUD1 refused\n");
        if (block_) MemFree(block_);
        block_ = nullptr;
        return;
    }
    flash::Player::SetFsCommand(handle_, &CMovieHost::OnFsCommand);
    hud_.Forget();
    hud_.handle = handle_;
    if (log_)
        log_->Message("Movie DEMOHUD1: %u frames, arena %u bytes\n", (*handle_)->root.frameCount, arena);
    if (bridge_) BindBitmaps();
}

void CMovieHost::Show(flash::PlayerHandle handle, uint64_t bankNamespace, IMovieDrawHooks* movie) {
    Stop();
    bankNamespace_ = bankNamespace;
    handle_ = handle;
    movie_ = handle ? movie : nullptr;
    if (!handle_) return;
    hud_.handle = handle_;
    if (bridge_) BindBitmaps();
}

// Binds each bitmap character to a texture in the bank's namespace, character 12 to
// "DEMOHUD1_12.png". A character whose resource is not found, is not a texture or comes once
// kMaxTextures are held takes no reference and counts as missing.
void CMovieHost::BindBitmaps() {
    ReleaseTextures();
    oxGfxResourceManager* manager = g_GfxResourceManager;
    flash::Player* player = handle_ ? *handle_ : nullptr;
    if (!manager || !player) return;
    int bound = 0, missing = 0;
    for (uint32_t id = 0; id < player->dictionarySize; ++id) {
        const flash::TagState* tag = player->Character(id);
        if (!tag || !tag->tag || tag->tag->GetType() != flash::kTypeBitmap) continue;
        char name[64];
        std::snprintf(name, sizeof name, "DEMOHUD1_%u.png", id);
        oxGfxResource* found = nullptr;
        {
            // The reference is taken under the same lock as the look-up, so the resource is held
            // before the lock is let go.
            std::lock_guard<oxGfxMutex> hold(manager->LoadLock());
            if (!manager->LookupResource(oxGfxHashcode::FromString(name), &found,
                                         oxGfxHashcode{bankNamespace_}, true))
                found = nullptr;
            if (found && !found->IsType(oxGfxPCTexture::kType)) found = nullptr;
            if (found && textureCount_ < kMaxTextures) found->AddRef();
        }
        if (!found || textureCount_ >= kMaxTextures) {
            ++missing;
            continue;
        }
        textures_[textureCount_++] = found;
        flash::Player::BindBitmap(handle_, id, reinterpret_cast<uintptr_t>(found));
        ++bound;
    }
    if (log_) log_->Message("Movie DEMOHUD1: %d bitmaps bound to textures, %d without one\n", bound, missing);
}

// The batch already has these entries, so they are emptied in place rather than removed. This
// covers every movie written since the last draw, overlays included.
void CMovieHost::DropWrittenPrimitives() {
    for (oxGfxDisplayListEntry* entry : written_) {
        entry->indexCount = 0;
        entry->desc.texture = 0;
    }
    written_.clear();
}

void CMovieHost::ReleaseTextures() {
    for (int i = 0; i < textureCount_; ++i)
        ReleaseGfxResource(textures_[i]);
    textureCount_ = 0;
}

void CMovieHost::StartDrawing(IDisplayListManager& lists, CGenericDisplayList* batch,
                              oxGfxMaterial* material) {
    StopDrawing();
    bridge_ = new CMovieDrawBridge(lists, &listFlags_);
    bridge_->SetMaterial(material);
    bridge_->SetLog(log_);
    batch_ = batch;
    written_.reserve(256);  // a frame's usual share; more grows the table once
    if (handle_) BindBitmaps();
}

// The order matters: written entries lose their textures before those are released, and the
// players, overlays too, are detached before the bridge they draw through is deleted.
void CMovieHost::StopDrawing() {
    DropWrittenPrimitives();
    if (handle_) flash::Player::SetHost(handle_, nullptr);
    for (const OverlaySlot& slot : overlays_)
        if (slot.handle) flash::Player::SetHost(slot.handle, nullptr);
    delete bridge_;
    bridge_ = nullptr;
    batch_ = nullptr;
    ReleaseTextures();
}

// Ends the main movie only; the bridge and the overlay slots stay, though overlay primitives
// already written are blanked with the rest. The countdown pointer goes first, so nothing reaches
// hud_ through it once the player is gone.
void CMovieHost::Stop() {
    ZORVA_ASSERT_MAIN_THREAD();
    if (g_ChronoHudMovie == &hud_) g_ChronoHudMovie = nullptr;
    movie_ = nullptr;
    if (bridge_) bridge_->SetMovie(nullptr);
    hud_.Forget();
    DropWrittenPrimitives();
    ReleaseTextures();
    if (handle_ && block_) flash::Player::Destroy(handle_);
    if (handle_ && !block_) flash::Player::SetHost(handle_, nullptr);
    handle_ = nullptr;
    if (block_) MemFree(block_);
    block_ = nullptr;
}

void CMovieHost::Update(float frameSeconds, float timeSeconds, uint32_t key) {
    ZORVA_ASSERT_MAIN_THREAD();
    if (!handle_) return;
    // The game marks the pointer record before each update; the player never does.
    g_oxCFlash.pointer.noHitYet = 1;
    g_oxCFlash.pointer.hitButton = nullptr;
    flash::Player::Update(handle_, key, frameSeconds, timeSeconds);
    AfterUpdate();
}

void CMovieHost::AfterUpdate() {
    if (!handle_) return;
    // Without a bridge nothing is drawn, but the screen mapping and the clips' boxes are kept current.
    if (!bridge_) flash::Player::Draw(handle_, 0.0f, 0.0f, 1.0f, 1.0f);
    // Looked up anew each time, as the clip can come and go. The global is cleared only while it
    // points here, leaving another movie's claim alone.
    const bool chrono = flash::Player::ClipExists(handle_, kChronoClip);
    if (chrono)
        g_ChronoHudMovie = &hud_;
    else if (g_ChronoHudMovie == &hud_)
        g_ChronoHudMovie = nullptr;
}

void CMovieHost::Draw() {
    // A frame was just handed over: what was written before belongs to it now.
    written_.clear();
    if (!bridge_) return;
    if (handle_) DrawMovie(handle_, movie_);
    // Each slot must stand here once: raising kOverlays without adding an entry would leave a
    // zero, drawing slot 0 a second time.
    static constexpr int kOrder[kOverlays] = {kPhoneSlot, kInventorySlot, 0, 1, 2, 3, 4, kQuickTimeSlot};
    for (int index : kOrder) {
        const OverlaySlot& slot = overlays_[index];
        if (slot.handle && slot.shown) DrawMovie(slot.handle, slot.movie);
    }
    bridge_->SetMovie(movie_);
}

void CMovieHost::DrawMovie(flash::PlayerHandle handle, IMovieDrawHooks* movie) {
    // The whole screen in normalised units, as the 2-D scene's camera sees it.
    bridge_->SetViewport(0.0f, 0.0f, 1.0f, 1.0f);
    // A Flash manager's movie has its controller see the drawing.
    bridge_->SetMovie(movie);
    flash::Player::SetHost(handle, bridge_);
    flash::Player::Draw(handle, 0.0f, 0.0f, 1.0f, 1.0f);
    // What the movie wrote goes to the batch, whose scene draws it in this order; the primitives are kept
    // until the next draw, so that a stop can take them back.
    for (CDebugDisplayList* list : {&bridge_->Primary(), &bridge_->Secondary()}) {
        for (uint32_t i = 0; i < list->PrimitiveCount(); ++i) {
            oxGfxDisplayListEntry* entry = list->Primitive(i);
            if (!batch_) {
                entry->indexCount = 0;  // not handed over: never drawn
                continue;
            }
            batch_->AddRecord(entry);
            written_.push_back(entry);
        }
        // All movies share these two lists, so they are emptied before the next one draws.
        list->ClearPrimitives();
    }
}

// The old player is still called here to take its host away, so a slot must be replaced or emptied
// before that player is destroyed. A replacement keeps the shown state; null clears it, and a
// movie set after that stays hidden until SetOverlayShown.
void CMovieHost::SetOverlay(int slot, flash::PlayerHandle handle, IMovieDrawHooks* movie) {
    if (slot < 0 || slot >= kOverlays) return;
    OverlaySlot& entry = overlays_[slot];
    if (entry.handle && entry.handle != handle) {
        // Its primitives may name textures that go with the movie.
        DropWrittenPrimitives();
        flash::Player::SetHost(entry.handle, nullptr);
    }
    entry.handle = handle;
    entry.movie = handle ? movie : nullptr;
    entry.shown = entry.shown && handle;
}

// An empty slot cannot be shown, so the movie has to be set first.
void CMovieHost::SetOverlayShown(int slot, bool shown) {
    if (slot >= 0 && slot < kOverlays) overlays_[slot].shown = shown && overlays_[slot].handle;
}

// Buttons 5, bits 0 and 2, gives left and third pressed and second released.
void CMovieHost::SetPointer(float x, float y, uint32_t buttons) {
    flash::PointerState& pointer = g_oxCFlash.pointer;
    pointer.x = x;
    pointer.y = y;
    pointer.left = (buttons & 1u) ? 1 : 0;
    pointer.second = (buttons & 2u) ? 1 : 0;
    pointer.third = (buttons & 4u) ? 1 : 0;
}

// A static callback without an instance, so it fetches the one host. Play installs it; Show does
// not.
void CMovieHost::OnFsCommand(const char* command, uintptr_t user) {
    (void)user;
    CMovieHost& host = MovieHost();
    if (host.logFsCommands_ && host.log_) host.log_->Message("FSCommand \"%s\"\n", command);
}
