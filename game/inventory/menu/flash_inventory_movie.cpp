/*
 * Puts the menu's movie interface on top of the Flash player: each call checks the bound movie and
 * its player, turns the clip path into the player's form and passes the work on. Calls on a
 * missing movie or clip do nothing and answer false, zero or an empty text. Only IsActive also
 * asks that the movie is playing, so variables can be set before Start. Text tables and screen
 * size come from the shared Flash manager, not from the movie.
 */
#include "game/inventory/menu/flash_inventory_movie.h"

#include "engine/platform/contract.h"
#include "game/ui/flash/flash_manager.h"
#include "game/world/language/language_file.h"

namespace {

// Clip paths of the menu are written from the root without its "/".
const char* Path(const char* path) {
    // "/hemo" becomes "hemo"; "/" and null both become the empty path, which names the root.
    return path && path[0] == '/' ? path + 1 : (path ? path : "");
}

}  // namespace

bool CFlashInventoryMovie::IsActive() const {
    return movie_ && movie_->player && movie_->playing;
}

void CFlashInventoryMovie::Start(const char* label) {
    ZORVA_ASSERT_MAIN_THREAD();
    if (!movie_ || !movie_->player) return;
    CFlashManager::Play(movie_, "/", true);
    // A null label leaves the movie where Play put it.
    if (label) CFlashManager::RestartMovie(movie_, label);
}

void CFlashInventoryMovie::RestartRoot(const char* label) {
    ZORVA_ASSERT_MAIN_THREAD();
    if (!movie_ || !movie_->player) return;
    if (label)
        CFlashManager::RestartMovie(movie_, label);
    else
        flash::Player::GotoFrame(movie_->player, "", 0, true);
    // The jump lands now, not at the next frame: the page's clips are there for the calls that follow.
    flash::Player::Update(movie_->player, 0, 0.0f, 0.0f);
}

bool CFlashInventoryMovie::HasClip(const char* path) const {
    return movie_ && movie_->player && flash::Player::ClipExists(movie_->player, Path(path));
}

// True tells that the clip exists, not that the label was found in it.
bool CFlashInventoryMovie::GotoLabel(const char* path, const char* label, bool play) {
    if (!HasClip(path)) return false;
    flash::Player::GotoClipLabel(movie_->player, Path(path), label, play);
    return true;
}

bool CFlashInventoryMovie::Rewind(const char* path) {
    flash::ClipRef clip;
    if (!movie_ || !movie_->player || !flash::Player::FindTarget(movie_->player, Path(path), &clip))
        return false;
    clip.Rewind();
    return true;
}

bool CFlashInventoryMovie::SetVisible(const char* path, bool visible) {
    flash::ClipRef clip;
    if (!movie_ || !movie_->player || !flash::Player::FindTarget(movie_->player, Path(path), &clip))
        return false;
    clip.SetVisible(visible);
    return true;
}

bool CFlashInventoryMovie::SetPosition(const char* path, float x, float y) {
    flash::ClipRef clip;
    if (!movie_ || !movie_->player || !flash::Player::FindTarget(movie_->player, Path(path), &clip))
        return false;
    // Properties 0 and 1 are x and y, the same pair GetPosition reads back.
    clip.SetProperty(0, x);
    clip.SetProperty(1, y);
    return true;
}

void CFlashInventoryMovie::SetText(const char* variable, const char* text) {
    if (movie_ && movie_->player) flash::Player::SetPathVariableString(movie_->player, variable, text);
}

void CFlashInventoryMovie::SetInt(const char* variable, int32_t value) {
    if (movie_ && movie_->player) flash::Player::SetVariableInt(movie_->player, variable, value);
}

void CFlashInventoryMovie::LinkText(const char* variable, const char* text) {
    if (movie_ && movie_->player) flash::Player::LinkVariable(movie_->player, variable, text);
}

int32_t CFlashInventoryMovie::GetInt(const char* variable) const {
    return movie_ && movie_->player ? flash::Player::GetVariableInt(movie_->player, variable) : 0;
}

// The answer points into this object's one buffer, so the next GetText overwrites it; copy it to
// keep it. A failed read clears whatever was partly written.
const char* CFlashInventoryMovie::GetText(const char* variable) const {
    text_[0] = '\0';
    if (movie_ && movie_->player &&
        !flash::Player::GetVariableText(movie_->player, variable, text_, sizeof text_))
        text_[0] = '\0';
    return text_;
}

// On false, x and y are left as the caller had them; the same holds for GetGlobalPosition.
bool CFlashInventoryMovie::GetPosition(const char* path, float* x, float* y) const {
    flash::ClipRef clip;
    if (!movie_ || !movie_->player || !flash::Player::FindTarget(movie_->player, Path(path), &clip))
        return false;
    *x = clip.GetProperty(0);
    *y = clip.GetProperty(1);
    return true;
}

bool CFlashInventoryMovie::GetGlobalPosition(const char* path, float* x, float* y) const {
    flash::ClipRef clip;
    if (!movie_ || !movie_->player || !flash::Player::FindTarget(movie_->player, Path(path), &clip))
        return false;
    // The player places the movie in normalised screen units (its viewport): the origin comes out in them,
    // and the screen's size makes it pixels. Without a screen size there is no place to give.
    uint32_t width = 0, height = 0;
    // Both sizes must be known and not zero. On a screen 1280 wide, an origin at 0.5 gives x =
    // 640.
    if (!g_FlashManager.hooks.screenPixels || !g_FlashManager.hooks.screenPixels(&width, &height) || !width ||
        !height)
        return false;
    *x = clip.GetProperty(50) * float(width);
    *y = clip.GetProperty(51) * float(height);
    return true;
}

float CFlashInventoryMovie::StageCentreX() const {
    if (!movie_ || !movie_->player) return 0.0f;
    // The header holds the stage in twips, 20 to a pixel: 12800 is 640 pixels and the centre is
    // 320. The cast drops a fraction of a pixel before the halving.
    return 0.5f * float(int32_t((*movie_->player)->header.stageWidth / 20));
}

// The name is looked up in the language set at the time of the call, so a caller that wants to
// follow a language change must ask again. Null without a text bank.
const char* CFlashInventoryMovie::MovieText(const char* name) const {
    const LanguageFile* bank = g_FlashManager.TextBank();
    return bank ? bank->GetFlashText(g_LanguageFileManager.Language(), name) : nullptr;
}

bool CFlashInventoryMovie::HasTextTable() const {
    return g_FlashManager.TextBank() != nullptr;
}

void CFlashInventoryMovie::ScreenToMovie(float* x, float* y) const {
    g_FlashManager.ScreenToMovie(movie_, x, y);
}

void CFlashInventoryMovie::UpdateInput(bool inputEnabled) {
    ZORVA_ASSERT_MAIN_THREAD();
    if (!movie_) return;
    // While a cinematic plays the movie runs on without the frame's key.
    if (!inputEnabled) movie_->keyAnswered = true;
    g_FlashManager.UpdateInput(movie_, true);
}

void CFlashInventoryMovie::Stop() {
    if (movie_) CFlashManager::Stop(movie_);
}
