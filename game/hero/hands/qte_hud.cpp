/*
 * Shows a button prompt as an overlay movie and counts the presses that answer it. Bind creates
 * the movie hidden, Open fills in its texts and shows it, Update advances movie and gauge and
 * feeds in presses, Close hides it, and Unbind destroys it. The movie pointer is shared by all
 * CQTEHud objects, so binding one replaces the movie of another. Without a movie the prompt logic
 * still runs.
 */
#include "game/hero/hands/qte_hud.h"

#include "engine/flash/player/player.h"
#include "engine/platform/contract.h"
#include "engine/platform/oxlib.h"
#include "game/core/input/input_config.h"
#include "game/hero/entity/hero_entity.h"
#include "game/objects/registry/object_host.h"
#include "game/ui/flash/lists/scroll_list.h"
#include "game/ui/markup/command_markup.h"
#include "game/ui/movie_host.h"
#include "game/world/language/language_file.h"

namespace {

// One controller serves whichever movie is current. It is static, so it outlives the movies that
// point to it.
CQTEScreenController s_controller;
CFlashMovie* s_screen = nullptr;

// Indexed by triggering action minus one: action 2 gives "b" with input action 14. An input action
// of -1, as for actions 5 and 6, means that no press is ever counted.
constexpr QteButton kButtons[] = {
    {"a", "pump", 13}, {"b", "pump", 14},    {"x", "pump", 15},
    {"y", "pump", 16}, {"back", "pump", -1}, {"lt", "default", -1},
};

}  // namespace

bool CQTEScreenController::OnCommand(CFlashMovie*, uint64_t, const char*) {
    return true;
}

// An action outside 1 to 6 gives empty strings, not null, so Open can pass them on and log them
// untested.
QteButton QteButtonFor(int32_t triggeringAction) {
    if (triggeringAction >= 1 && triggeringAction <= 6) return kButtons[triggeringAction - 1];
    return {"", "", -1};
}

CFlashMovie* QteScreen() {
    return s_screen;
}

void SetQteScreen(CFlashMovie* movie) {
    s_screen = movie;
}

CQTEHud::CQTEHud() {
    prompt.ResetGauge();
}

void CQTEHud::Read(CResourceBank* bank, const oxXMBNode& node) {
    ReadTextsAndFlashRefs(flash, bank, node.GetChildByName("flash_draw_ressource"));
}

void CQTEHud::Bind(VoskarEntity* hero, CResourceBank* bank) {
    ZORVA_ASSERT_MAIN_THREAD();
    owner = hero;
    if (s_screen) {
        // The overlay is released before the movie is destroyed, or the host would keep pointing
        // at a dead player. A slot that meanwhile shows another player is left alone.
        if (MovieHost().Overlay(CMovieHost::kQuickTimeSlot) == s_screen->player)
            MovieHost().SetOverlay(CMovieHost::kQuickTimeSlot, nullptr, nullptr);
        g_FlashManager.DestroyMovie(s_screen);
        s_screen = nullptr;
    }
    // A list naming no movie gives no screen: the prompts still open and pump, unseen.
    const bool named = flash.flash.groupCount > 0;
    if (named && bank) {
        ResolveRefListUiKinds(flash.flash, bank);
        s_screen = g_FlashManager.CreateMovieFromRefs("QTE", bank, &flash.flash, false);
    }
    flags = 0;
    if (s_screen) {
        s_screen->controller = &s_controller;
        MovieHost().SetOverlay(CMovieHost::kQuickTimeSlot, s_screen->player, s_screen);
        MovieHost().SetOverlayShown(CMovieHost::kQuickTimeSlot, false);
    } else if (named) {
        ObjectLog().Error("QTE: the hero's prompt names no movie the banks hold\n");
    }
}

void CQTEHud::Unbind() {
    ZORVA_ASSERT_MAIN_THREAD();
    if (IsOpen()) Close();
    if (s_screen) {
        if (MovieHost().Overlay(CMovieHost::kQuickTimeSlot) == s_screen->player)
            MovieHost().SetOverlay(CMovieHost::kQuickTimeSlot, nullptr, nullptr);
        g_FlashManager.DestroyMovie(s_screen);
        s_screen = nullptr;
    }
    // The references are unbound only after the movie built from them is gone.
    UnbindRefListUiKinds(flash.flash);
    flags = 0;
    owner = nullptr;
}

void CQTEHud::Open() {
    ZORVA_ASSERT_MAIN_THREAD();
    // Every opening starts from a fresh gauge and a press count of zero, even when it replaces a
    // prompt that is still open.
    prompt.ResetGauge();
    const QteButton button = QteButtonFor(prompt.triggeringAction);
    inputAction = button.inputAction;
    pressesSinceOpen = 0;
    if (CFlashMovie* screen = s_screen) {
        // A prompt replacing an open one keeps the movie where it is and only replays "open".
        if (!screen->playing) CFlashManager::Play(screen, "/", true);
        // The texts are set before "open" is replayed, so the animation starts with the new button
        // and help line.
        SetMovieText(screen, "/:btstatus", button.status);
        SetMovieText(screen, "/:what_button", button.whatButton);
        const uint64_t id = prompt.textId != 0 ? prompt.textId : kDefaultTextId;
        ExpandCommandMarkup(helpText, kHelpTextBytes, g_LanguageFileManager.GetText(id));
        SetMovieText(screen, "/:helper_txt", helpText);
        CFlashManager::RestartMovie(screen, "open");
        MovieHost().SetOverlayShown(CMovieHost::kQuickTimeSlot, true);
    }
    flags = (flags | kOpen) & ~kInputSuspended;
    ObjectLog().Message("QTE: open (action %d, \"%s\")\n", prompt.triggeringAction, button.whatButton);
}

bool CQTEHud::PressedThisFrame() const {
    return owner && owner->inputConfig && inputAction >= 0 &&
           owner->inputConfig->IsActionPressed(inputAction);
}

void CQTEHud::Update() {
    ZORVA_ASSERT_MAIN_THREAD();
    // The movie takes no keys of its own, so a suspended input leaves nothing to hold back: it advances.
    if (s_screen) g_FlashManager.UpdateInput(s_screen, false);
    prompt.gauge.Update();
    // The gauge is updated before this frame's press is added, and it runs on even while no prompt
    // is open.
    prompt.gauge.updated = 0;
    if (IsOpen() && inputAction != -1 && PressedThisFrame()) {
        prompt.gauge.OnPress();
        ++pressesSinceOpen;
    }
}

void CQTEHud::Close() {
    ZORVA_ASSERT_MAIN_THREAD();
    // The open flag is remembered before it is cleared, so closing a prompt that is not open logs
    // nothing.
    const bool wasOpen = IsOpen();
    flags &= ~kOpen;
    if (CFlashMovie* screen = s_screen) {
        if (screen->playing) CFlashManager::Stop(screen);
        MovieHost().SetOverlayShown(CMovieHost::kQuickTimeSlot, false);
    }
    helpText[0] = '\0';
    if (wasOpen)
        ObjectLog().Message("QTE: closed, level %.3f, presses %d\n", static_cast<double>(prompt.gauge.level),
                            pressesSinceOpen);
}
