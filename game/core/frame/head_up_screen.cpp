#include "game/core/frame/head_up_screen.h"

#include <SDL2/SDL.h>
#include <cstdio>

#include "engine/flash/oxcflash.h"
#include "engine/platform/input/oxdev.h"
#include "game/core/bridges/flow/menus_bridge.h"
#include "game/core/bridges/flow/phone_bridge.h"
#include "game/core/bridges/flow/tips_bridge.h"
#include "game/core/debug/debug_draw.h"
#include "game/core/frame/frame_timer.h"
#include "game/core/frame/game_flow.h"
#include "game/core/progress/options.h"
#include "game/core/startup/log_channels.h"
#include "game/objects/hashes.h"
#include "game/resources/banks/kind_list.h"
#include "game/resources/banks/resource_bank.h"
#include "game/resources/banks/ui_settings/bank_ui_settings.h"
#include "game/ui/flash/flash_manager.h"
#include "game/ui/flash/general/general_ui.h"
#include "game/ui/markup/command_markup.h"
#include "game/ui/movie_draw.h"
#include "game/ui/movie_host.h"
#include "game/world/language/language_file.h"

namespace {

constexpr uint32_t kMovieKind = 1678;

static_assert(kOptionFlagPad == 1u << 4 && kOptionFlagJoystick == 1u << 5,
              "the command markup reads the layout from these option bits");

// The command markup reads the game's options and language files.
class CGameMarkupSource final : public CCommandMarkupSource {
  public:
    uint32_t LayoutFlags() const override { return g_Options.flags; }
    // The language files name the descriptive texts "HELP_PAD_<name>" and "HELP_PC_<name>".
    const char* GetRowText(const char* name, bool pad) const override {
        char key[64];
        std::snprintf(key, sizeof key, "%s%s", pad ? "HELP_PAD_" : "HELP_PC_", name);
        return g_LanguageFileManager.GetText(HashString(key));
    }
};
CGameMarkupSource s_markup;

class CHeadUpScreen final : public CFlashScreen {
  public:
    // The movie host keeps the head-up display's view and the drawing mapping current.
    void OnPostUpdate(CFlashMovie*) override { MovieHost().AfterUpdate(); }

    CFlashMovie* movie = nullptr;
};
CHeadUpScreen s_screen;

// The language file of a bank's common texts (a text table record of kind 1683), or null.
LanguageFile* CommonTextsOf(const CBankUiSettings& settings) {
    const auto* record = static_cast<const CTextTableRecord*>(settings.commonTexts);
    return record ? static_cast<LanguageFile*>(record->table) : nullptr;
}

bool IsMainBank(const CResourceBank* bank) {
    return bank && !bank->Parent();
}

// The head-up movie's field that names the pause key.
void ShowPauseKey(CFlashMovie* movie) {
    char text[256];
    ExpandCommandMarkup(text, sizeof text, "#command:PAUSE_TOGGLE#");
    flash::Player::SetPathVariableString(movie->player, "/:pause_key", text);
}

// What the language made of the movie: its text scale, its wide text and its title's text.
void LogLanguage(CFlashMovie* movie) {
    const flash::Player* player = *movie->player;
    char title[128];
    if (!flash::Player::GetVariableText(movie->player, "/:title", title, sizeof title)) title[0] = 0;
    g_GameLogChannel.Message("Movie %s: language %d, text scale %.1f, wide text %u, title \"%s\"\n",
                             movie->name, g_LanguageFileManager.Language(),
                             static_cast<double>(player->config.scale), unsigned(player->config.wideText),
                             title);
}

void OnBankLoaded(CResourceBank* bank) {
    if (!IsMainBank(bank)) return;
    uint32_t size = 0;
    const uint8_t* data = FindMainBankMovie(bank, &size);
    if (!data) {
        bank->RefuseRecord(
            "DEMOHUD1", "the head-up movie is missing from the bank's movies: no head-up display is shown");
        return;
    }
    CFlashMovieSource source;
    source.data = data;
    source.size = size;
    if (s_screen.movie) {
        MovieHost().Stop();
        g_FlashManager.DestroyMovie(s_screen.movie);
    }
    s_screen.movie = g_FlashManager.CreateMovie("DEMOHUD1", bank, source, true);
    if (!s_screen.movie) return;
    s_screen.movie->controller = &s_screen;
    MovieHost().Show(s_screen.movie->player, bank->HashPath(), s_screen.movie);
    CFlashManager::Play(s_screen.movie, nullptr, true);
    ShowPauseKey(s_screen.movie);
    LogLanguage(s_screen.movie);
}

// Before the bank's data goes: the movie is read in place.
void OnBankUnloading(CResourceBank* bank) {
    if (!IsMainBank(bank) || !s_screen.movie) return;
    MovieHost().Stop();
    g_FlashManager.DestroyMovie(s_screen.movie);
    s_screen.movie = nullptr;
}

// Last of the frame's updates, before the movies are drawn; it goes on while the game is paused.
void UpdateScreens() {
    float x, y;
    uint32_t buttons;
    if (oxDevReadPointer(&x, &y, &buttons)) CMovieHost::SetPointer(x, y, buttons);
    g_FlashManager.UpdateInput(s_screen.movie, false);
}

}  // namespace

void InstallHeadUpScreen() {
    SetCommandMarkupSource(&s_markup);
    g_FlashManager.log = &g_GameLogChannel;
    MovieHost().SetLog(&g_GameLogChannel);
    // The movies' Trace lines go where the game's own lines go.
    g_oxCFlash.reportSink = g_GameLogChannel.Sink();
    CFlashManager::Hooks& hooks = g_FlashManager.hooks;
    hooks.frameSeconds = [] { return g_FrameTimer.realFrameTime; };
    hooks.timeSeconds = [] { return g_FrameTimer.realTime; };
    hooks.quitRequested = [] { return g_GameFlow.state == CGameFlow::kExit; };
    hooks.bankLoaded = OnBankLoaded;
    hooks.bankUnloading = OnBankUnloading;
    hooks.updateScreens = UpdateScreens;
    hooks.screenPixels = [](uint32_t* width, uint32_t* height) {
        IDebugDrawHost* host = GetDebugDrawHost();
        if (!host) return false;
        *width = host->ScreenWidth();
        *height = host->ScreenHeight();
        return true;
    };
    // The General movie's cursor: the system cursor and the mouse over the game window; its texts.
    CGeneralUi::Hooks& general = g_GeneralUi.hooks;
    general.showSystemCursor = [](bool show) { SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE); };
    general.mousePosition = [](float* x, float* y) {
        SDL_Window* window = SDL_GetMouseFocus();
        int width = 0, height = 0, px = 0, py = 0;
        if (window) SDL_GetWindowSize(window, &width, &height);
        if (width <= 0 || height <= 0) return false;
        SDL_GetMouseState(&px, &py);
        *x = float(px) / float(width);
        *y = float(py) / float(height);
        return true;
    };
    general.text = [](uint64_t id) -> const char* { return g_LanguageFileManager.GetText(id); };
    // The banks' FlashBitmaps lists are searched for the bitmaps the movies' texts name while their banks
    // are active.
    SetUiGroupSetup(kUiFlashBitmaps, [](CBankUiSettings& settings, UiGroup) {
        g_FlashManager.RegisterMovieLists(&settings.flashBitmaps, nullptr);
        // Each set-up names a bitmap the texts may show: what it is found as.
        for (int32_t i = 0; i < settings.bitmapSetupCount; ++i) {
            const BitmapFontSetup& setup = settings.bitmapSetups[i];
            MovieBitmapInfo info;
            if (CMovieDrawBridge::GetBitmapInfo(setup.bitmapName, &info))
                g_GameLogChannel.Message("Flash bitmap %s: %u x %u, relative width %.2f, base line %.2f\n",
                                         setup.bitmapName, info.width, info.height,
                                         static_cast<double>(setup.relativeWidth),
                                         static_cast<double>(setup.baseLine));
            else
                g_GameLogChannel.Error("Flash bitmap %s: no texture of that name in the bitmap lists\n",
                                       setup.bitmapName);
        }
    });
    // A bank's common texts are bound into every movie, in the current language, while the bank is active.
    SetUiGroupSetup(kUiCommonTexts, [](CBankUiSettings& settings, UiGroup) {
        g_FlashManager.SetTextBank(CommonTextsOf(settings));
    });
    // A bank's Unicode font movie is the font bank of every movie while the bank is active: it draws the
    // texts (Cyrillic ones) that the movies' own 8-bit fonts cannot hold.
    SetUiGroupSetup(kUiUnicodeFont, [](CBankUiSettings& settings, UiGroup) {
        if (g_FlashManager.SetFontBank(&settings.unicodeFont, settings.bank))
            g_GameLogChannel.Message("Flash font bank: the Unicode font movie of %s\n",
                                     settings.bank ? settings.bank->path : "?");
    });
    SetUiSettingsRelease([](CBankUiSettings& settings) {
        LanguageFile* texts = CommonTextsOf(settings);
        if (texts && g_FlashManager.TextBank() == texts) g_FlashManager.SetTextBank(nullptr);
        if (g_FlashManager.FontBank() == &settings.unicodeFont) g_FlashManager.SetFontBank(nullptr, nullptr);
        g_FlashManager.UnregisterMovieLists(&settings.flashBitmaps, nullptr);
        ReleaseMenuMovies(settings);
        ReleaseTipsAndHelperMovies(settings);
        ReleaseCellPhoneMovie(settings);
    });
    CMovieDrawBridge::SetResourceFinder(
        [](const char* name) { return g_FlashManager.FindMovieResource(name); });
    // The movies' own sounds play on the manager's front-end voices.
    CMovieDrawBridge::SetFrontEndSoundPlayer([](uintptr_t sound, const char* name) {
        if (name)
            g_FlashManager.PlayFrontEndSound(name);
        else
            g_FlashManager.PlayMovieSound(reinterpret_cast<const void*>(sound));
    });
}

const uint8_t* FindMainBankMovie(const CResourceBank* bank, uint32_t* size) {
    *size = 0;
    const int32_t list = KindListIndex(kMovieKind);
    if (!bank || list < 0) return nullptr;
    return static_cast<const uint8_t*>(
        bank->KindList(static_cast<size_t>(list)).FindSized(CMovieHost::kDemoHudId, size));
}

CFlashMovie* HeadUpMovie() {
    return s_screen.movie;
}
