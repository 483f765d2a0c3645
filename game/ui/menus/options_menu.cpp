/*
 * Drives the options screen of a Flash movie, from the movie's commands to the stored options in
 * g_Options. HandleCommand routes a packed command to the open page and Update runs that page once
 * per frame; both record the movie first, because the helpers read and write its variables through
 * that member. Audio, display, brightness and control values are edited in page copies, which
 * ClosePage stores when validated and leaves out when cancelled. The audio and brightness pages
 * also preview their copy live, so closing them applies the stored options again. The display and
 * controls resets write to g_Options at once, so a later cancel does not bring the old values
 * back.
 */
#include "game/ui/menus/options_menu.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/flash/player/player.h"
#include "engine/platform/contract.h"
#include "engine/platform/oxlib.h"
#include "engine/render/core/device/adapters.h"
#include "game/core/config/game_config.h"
#include "game/objects/shared_records.h"
#include "game/ui/flash/flash_manager.h"
#include "game/ui/flash/general/general_ui.h"
#include "game/ui/markup/command_markup.h"
#include "game/ui/menus/options_texts.h"
#include "game/ui/user_files/user_files.h"
#include "game/world/language/language_file.h"

namespace {

// The order must match kCommandNames, since the constructor packs the names by index and
// HandleCommand switches on that index. A new command needs an entry at the same place in both
// lists.
enum Command : int32_t {
    kAudioIn,
    kLanguagesIn,
    kDisplayIn,
    kBrightnessIn,
    kDifficultyIn,
    kConfigurationIn,
    kValid,
    kCancel,
    kResetAll,
    kInGauge,
    kOutGauge,
    kVolumeMaster,
    kResetAudio,
    kNewParam,
    kBrightA,
    kBrightB,
    kBrightC,
    kBrightD,
    kGrass,
    kLighting,
    kResetDisplay,
    kSensitivity1,
    kSensitivity2,
    kResetConfig,
    kTestConfig,
};
// Every brightness gauge command packs to the same eight characters.
constexpr const char* kCommandNames[COptionsMenu::kCommandCount] = {
    "audioin",   "languain",  "displain",     "brghgain",  "difficin", "configin",    "opvalid",
    "opcancel",  "rstallpu",  "ingauge",      "outgauge",  "vmast",    "reset:audio", "newparam",
    "bright_ga", "bright_gb", "bright_gc",    "bright_gd", "vege",     "licd",        "reset:display",
    "sens",      "senh",      "reset:config", "testcfg"};

// The detail levels a preset writes over the display copy. Each value is zero-based, while the
// movie's num_param and num_level count from one.
struct PresetRow {
    int32_t effects, textures, grass, lighting, option7;
};
// Indexed by the preset choice. Row 3 is the custom preset; it has values of its own, so choosing
// custom also overwrites the detail levels before they are unlocked for editing.
constexpr PresetRow kPresets[4] = {{0, 0, 0, 3, 0}, {1, 2, 5, 6, 0}, {2, 3, 10, 10, 1}, {0, 1, 4, 5, 0}};
constexpr int32_t kCustomPreset = 3;
// The floor for both sensitivities when the controls page is stored: a gauge left at 0 is saved as
// 0.05. The gauges themselves may still show less while the page is open.
constexpr float kMinSensitivity = 0.05f;

// Never returns null, so the result can go straight to the movie; a missing text shows as an empty
// one.
const char* OptionText(uint64_t id) {
    const char* text = g_GeneralUi.Text(id);
    return text ? text : "";
}

// A language text of a choice, "ErrorId" outside the list.
const char* ChoiceText(uint64_t first, int32_t value, int32_t count) {
    // Relies on the texts of a choice having consecutive ids in the order of its values: with
    // first = kRate32000 and value 1 it asks for the id right after kRate32000. A value of -1 or
    // one equal to count gives "ErrorId".
    return value >= 0 && value < count ? OptionText(first + uint64_t(value)) : "ErrorId";
}

// The text after the first run of ':' (null when there is none).
const char* AfterColons(const char* text) {
    if (!text) return nullptr;
    const char* colon = std::strchr(text, ':');
    if (!colon) return nullptr;
    // Skips the whole run, so "slid:up" and "slid::up" both give "up". Text that ends in colons
    // gives an empty string rather than null, which callers have to test separately.
    while (*colon == ':')
        ++colon;
    return colon;
}

// The resolution comes from the game configuration; the other members keep the values a new
// CDisplayOptions starts with.
CDisplayOptions DefaultDisplay() {
    CDisplayOptions display;
    display.resolutionWidth = g_GameConfig.Video.ResolutionWidth;
    display.resolutionHeight = g_GameConfig.Video.ResolutionHeight;
    return display;
}

// Applies a page copy for a live preview, leaving the stored options as they are.
template <class Group, class Apply>
void Preview(Group& stored, const Group& copy, Apply apply) {
    // The apply functions take no arguments and work from g_Options, so the copy has to sit there
    // while apply runs. Putting the kept value back afterwards is what lets a later cancel simply
    // apply the stored options again.
    const Group kept = stored;
    stored = copy;
    apply();
    stored = kept;
}

}  // namespace

COptionsMenu::COptionsMenu() {
    for (int32_t i = 0; i < kCommandCount; ++i)
        commands[i] = PackString8ToU64(kCommandNames[i]);
}

// ---- Helpers --------------------------------------------------------------------------------------------

void COptionsMenu::SetInt(const char* path, int32_t value) {
    // Without a movie or player the write is dropped, so page code can run without checking for
    // one.
    if (movie && movie->player) flash::Player::SetVariableInt(movie->player, path, value);
}

void COptionsMenu::SetText(const char* path, const char* text) {
    SetMovieText(movie, path, text);
}

// Gives 0 without a movie or player. As the movie's choices and levels count from one, callers
// that subtract one then get -1, which they clamp or have to treat as no choice.
int32_t COptionsMenu::GetInt(const char* path) const {
    return movie && movie->player ? flash::Player::GetVariableInt(movie->player, path) : 0;
}

// The gauge at a movie path: its level variable, clip and steps (":max_level" - 1), then the value.
void COptionsMenu::BindGauge(CFlashGauge& gauge, const char* path, float value) {
    // The position in this list picks the gauge's own pair of name buffers in gaugePaths_. The
    // gauge must be one of these nine members, and the path must not be empty because its last
    // character is looked at.
    CFlashGauge* all[] = {&volumeGauge,         &sensitivityGauges[0], &sensitivityGauges[1],
                          &brightnessGauges[0], &brightnessGauges[1],  &brightnessGauges[2],
                          &brightnessGauges[3], &displayGauges[0],     &displayGauges[1]};
    int32_t slot = 0;
    while (slot < int32_t(std::size(all)) && all[slot] != &gauge)
        ++slot;
    // The gauge keeps pointers to these names and uses them after this call, ReadBrightness among
    // others, so they live in the menu object and not on the stack. Binding the same gauge again
    // rewrites its own pair.
    char(&names)[2][112] = gaugePaths_[slot];
    // Paths ending in "/" take their variables as "/:name".
    const bool slash = path[std::strlen(path) - 1] == '/';
    std::snprintf(names[0], sizeof names[0], "%s%s", path, slash ? ":num_level" : ":num_level");
    // Adds the slash only when the path lacks one, so "/a/gauge" and "/a/gauge/" both name the
    // clip "/a/gauge/gauge".
    std::snprintf(names[1], sizeof names[1], "%s%s", path, slash ? "gauge" : "/gauge");
    char maxLevel[128];
    std::snprintf(maxLevel, sizeof maxLevel, "%s:max_level", path);
    gauge.movie = movie;
    gauge.levelVariable = names[0];
    gauge.gaugeClip = names[1];
    gauge.minimum = 0.0f;
    gauge.maximum = 1.0f;
    // A max_level of 11 gives 10 steps, so level 1 is value 0.0 and level 11 is value 1.0. The
    // lower bound of 1 keeps later divisions by steps defined when the movie has no such variable.
    gauge.steps = float(std::max(1, GetInt(maxLevel) - 1));
    gauge.ShowGauge(true);
    // The value comes last, once the movie, names, range and steps it is shown with are in place.
    gauge.SetGaugeValue(value);
}

// Sets the flag ClosePage uses to find out whether the page changed anything, and requests the
// write of the record that keeps the options.
void COptionsMenu::MarkModified() {
    modified = true;
    RequestGstRecordWrite();
}

// Counts the available languages up to and including the given one, then makes it zero-based. With
// languages 1, 2 and 4 available (mask 0x16), language 4 is at position 2. A language that is not
// available gets the position of the nearest available one below it, or -1 when there is none.
int32_t COptionsMenu::LanguagePosition(uint32_t available, int32_t language) {
    int32_t count = 0;
    for (int32_t id = 0; id < kLanguageBits && id <= language; ++id)
        count += (available >> id) & 1u;
    return count - 1;
}

// The inverse of LanguagePosition: with mask 0x16, position 2 gives language 4. The position
// counts down only on available languages, because the && tests the bit first. A negative
// position, or one past the last language, gives 0.
int32_t COptionsMenu::LanguageAt(uint32_t available, int32_t position) {
    for (int32_t id = 0; id < kLanguageBits; ++id)
        if ((available >> id) & 1u && position-- == 0) return id;
    return 0;
}

// Compares an estimate in bytes with the video memory, which must be strictly larger. 1920 x 1080
// without shadows needs (2073600 * 316 + 5505024) / 8 = 82595328 bytes. Each shadow unit adds
// 65536 bytes, and a full shadow counts as 64 units, a half one as 16, a quarter one as 4. The
// sums are 64-bit because the pixel term alone passes 32 bits at larger sizes.
bool COptionsMenu::ModeFits(uint32_t width, uint32_t height, uint64_t videoMemory) {
    const CGameConfig::SVideo& video = g_GameConfig.Video;
    const int64_t shadows = 64 * int64_t{video.MaxHardShadows_Full} +
                            16 * int64_t{video.MaxHardShadows_Half} +
                            4 * int64_t{video.MaxHardShadows_Quarter} + int64_t{video.MaxHardShadows_Safe};
    const int64_t need = (int64_t{width} * height * 316 + 5505024 + 524288 * shadows) / 8;
    // A negative need, possible only with negative shadow settings, counts as fitting; cast to
    // unsigned it would look enormous.
    return need < 0 || uint64_t(need) < videoMemory;
}

// ---- Commands -------------------------------------------------------------------------------------------

bool COptionsMenu::HandleCommand(CFlashMovie* screen, uint64_t id, const char* text) {
    movie = screen;
    int32_t command = 0;
    // An unknown id ends at kCommandCount and takes the default case. The four brightness commands
    // share one packed id, so the search stops at kBrightA for all of them, and the gauge meant is
    // the one kInGauge recorded in currentBrightness.
    while (command < kCommandCount && commands[command] != id)
        ++command;
    switch (command) {
        case kAudioIn:
            OpenPage(kAudioPage);
            return true;
        case kLanguagesIn:
            OpenPage(kLanguagesPage);
            return true;
        case kDisplayIn:
            OpenPage(kDisplayPage);
            return true;
        case kBrightnessIn:
            OpenPage(kBrightnessPage);
            return true;
        // This page has no open or close routine and no per-frame work here, so only the page
        // number is set.
        case kDifficultyIn:
            page = kDifficultyPage;
            return true;
        case kConfigurationIn:
            OpenPage(kConfigurationPage);
            return true;
        case kValid:
            ClosePage(true);
            return true;
        case kCancel:
            ClosePage(false);
            return true;
        case kResetAll:
            g_UserSysInterface.SetState(17);
            return true;
        // Records which gauge is held, so that the frame updates and slider commands reach that
        // one. In the display and configuration pages parameters 3 and 4 are the gauges, giving
        // index 0 and 1; another parameter gives -1, no gauge.
        case kInGauge:
            if (page == kAudioPage) {
                volumeGrabbed = true;
            } else if (page == kDisplayPage) {
                const int32_t parameter = GetInt("/options/display/:num_param");
                grabbedDisplay = parameter == 3 ? 0 : parameter == 4 ? 1 : -1;
            } else if (page == kBrightnessPage) {
                const int32_t gauge = GetInt("/mire/gamma:num_gauge");
                // The movie numbers the gauges 1 to 4 and the array 0 to 3; a number outside that
                // range, such as the 0 read without a player, selects none.
                currentBrightness = gauge >= 1 && gauge <= 4 ? gauge - 1 : kNoGauge;
            } else if (page == kConfigurationPage) {
                const int32_t parameter = GetInt("/options/configuration/:num_param");
                grabbedSensitivity = parameter == 3 ? 0 : parameter == 4 ? 1 : -1;
            }
            return true;
        // Lets go of the gauges whichever page is open. The brightness selection is cleared only
        // on its own page.
        case kOutGauge:
            volumeGrabbed = false;
            grabbedDisplay = grabbedSensitivity = -1;
            if (page == kBrightnessPage) currentBrightness = kNoGauge;
            return true;
        case kVolumeMaster:
            if (page == kAudioPage) {
                const int32_t level = GetInt("/options/audio/param_1/reglage/gauge:num_level");
                // The movie's level counts from one: level 6 of a gauge with 10 steps gives 0.5.
                // The clamp turns a level of 0 into value 0 and not a negative one.
                volumeGauge.SetGaugeValue(std::clamp(float(level - 1) / volumeGauge.steps, 0.0f, 1.0f));
                audio.volume = volumeGauge.value;
            }
            return true;
        case kResetAudio:
            // Only raises a flag; UpdateAudio does the reset in its next frame, and opening the
            // audio page clears a request still waiting.
            audioReset = true;
            return true;
        case kNewParam:
            if (page == kAudioPage) {
                ReadAudio();
                ShowAudio();
            } else if (page == kLanguagesPage) {
                ShowLanguageText();
            } else if (page == kDisplayPage) {
                DisplayChoiceChanged();
            } else if (page == kConfigurationPage) {
                char path[96];
                uint8_t* switches[3] = {&controls.invertVertical, &controls.invertHorizontal,
                                        &controls.vibration};
                // The switches are parameters 1, 2 and 5 of the page; 3 and 4 are the sensitivity
                // gauges. A switch is on at num_param 2, the reverse of the music choice, where 1
                // is on.
                const int32_t parameters[3] = {1, 2, 5};
                for (int32_t i = 0; i < 3; ++i) {
                    std::snprintf(path, sizeof path,
                                  "/options/configuration/param_%d/reglage/param/:num_param", parameters[i]);
                    *switches[i] = GetInt(path) == 2 ? 1 : 0;
                }
                ShowControlChoices();
            }
            return true;
        case kBrightA:
        case kBrightB:
        case kBrightC:
        case kBrightD:
            if (page == kBrightnessPage && currentBrightness != kNoGauge) ReadBrightness();
            return true;
        case kGrass:
        case kLighting:
            if (page == kDisplayPage) {
                // Brings the gauge object in line with the movie first; DisplayChoiceChanged then
                // stores the level of the parameter the movie has selected.
                ReadDisplayGauge(command == kGrass ? 0 : 1);
                DisplayChoiceChanged();
            }
            return true;
        case kResetDisplay:
            ResetDisplay();
            return true;
        case kSensitivity1:
        case kSensitivity2:
            if (page == kConfigurationPage) {
                const int32_t g = command == kSensitivity1 ? 0 : 1;
                char path[96];
                std::snprintf(path, sizeof path, "/options/configuration/param_%d/reglage/gauge/:num_level",
                              3 + g);
                CFlashGauge& gauge = sensitivityGauges[g];
                gauge.SetGaugeValue(std::clamp(float(GetInt(path) - 1) / gauge.steps, 0.0f, 1.0f));
                (g == 0 ? controls.sensitivity1 : controls.sensitivity2) = gauge.value;
            }
            return true;
        case kResetConfig:
            ResetControls();
            return true;
        case kTestConfig:
            TestControls();
            return true;
        default:
            break;
    }
    // A gauge command for the page's grabbed gauge, then the controls list's command.
    const char* first = AfterColons(text);
    // For "slid:b:c" the grabbed gauge receives "b:c", everything after the first run of colons,
    // and the controls list below receives "c".
    if (text && std::strncmp(text, "slid", 4) == 0 && first) {
        if (page == kAudioPage && volumeGrabbed) volumeGauge.OnGaugeCommand(first);
        if (page == kDisplayPage && grabbedDisplay >= 0) displayGauges[grabbedDisplay].OnGaugeCommand(first);
        if (page == kBrightnessPage)
            for (CFlashGauge& gauge : brightnessGauges)
                gauge.OnGaugeCommand(first);
        if (page == kConfigurationPage && grabbedSensitivity >= 0)
            sensitivityGauges[grabbedSensitivity].OnGaugeCommand(first);
    }
    const char* second = AfterColons(first);
    // The list may get a command whichever page is open, and the text need not begin with "slid".
    // The call still returns false, as true is kept for the commands of the table above.
    if (second && *second) list.HandleCommand(second);
    return false;
}

void COptionsMenu::Update(CFlashMovie* screen, float seconds) {
    ZORVA_ASSERT_MAIN_THREAD();
    movie = screen;
    char key[32] = {};
    // A failed read empties the buffer, so it matches none of the keys below and the texts in the
    // movie stay as they are.
    if (movie && movie->player && !flash::Player::GetVariableText(movie->player, "/:key", key, sizeof key))
        key[0] = '\0';
    struct KeyTexts {
        const char* key;
        uint64_t title, text;
    };
    // Help texts for the keys shared by the pages. UpdateControls reads the same variable again
    // for the keys of the controls page, and the two sets have no key in common.
    static constexpr KeyTexts kTexts[] = {{"reset", options_text::kResetTitle, options_text::kResetText},
                                          {"ok", options_text::kOkTitle, options_text::kOkText},
                                          {"cancel", options_text::kCancelTitle, options_text::kCancelText}};
    for (const KeyTexts& texts : kTexts) {
        if (std::strcmp(key, texts.key) != 0) continue;
        SetText("/:title_warning", OptionText(texts.title));
        SetText("/:txt_warning", OptionText(texts.text));
    }
    if (page == kAudioPage) UpdateAudio(seconds);
    if (page == kDisplayPage) UpdateDisplay(seconds);
    if (page == kBrightnessPage) UpdateBrightness(seconds);
    if (page == kConfigurationPage) UpdateControls(seconds);
}

void COptionsMenu::OpenPage(int32_t which) {
    page = which;
    if (log) log->Message("Options: page %d open\n", which);
    switch (which) {
        case kAudioPage:
            OpenAudio();
            break;
        case kLanguagesPage:
            OpenLanguages();
            break;
        case kDisplayPage:
            OpenDisplay();
            break;
        case kBrightnessPage:
            OpenBrightness();
            break;
        case kConfigurationPage:
            OpenControls();
            break;
        default:
            break;
    }
}

void COptionsMenu::ClosePage(bool apply) {
    // The flag is cleared so that after the switch it tells whether this page's close changed
    // anything; the earlier state is merged back below. If an earlier page had changed options and
    // this one is cancelled, options_modified is not set again, yet modified ends up true.
    const bool before = modified;
    modified = false;
    switch (page) {
        case kAudioPage:
            CloseAudio(apply);
            break;
        case kLanguagesPage:
            CloseLanguages(apply);
            break;
        case kDisplayPage:
            CloseDisplay(apply);
            break;
        case kBrightnessPage:
            CloseBrightness(apply);
            break;
        case kConfigurationPage:
            CloseControls(apply);
            break;
        default:
            break;
    }
    if (log)
        log->Message("Options: page %d %s%s\n", page, apply ? "validated" : "cancelled",
                     modified ? ", options changed" : "");
    if (modified) SetInt("/:options_modified", 1);
    modified = modified || before;
    // Cleared last, because the switch and the log message still need the page number.
    page = kNoPage;
}

// ---- Audio ----------------------------------------------------------------------------------------------

void COptionsMenu::ShowAudio() {
    // The choices count from one in the movie: music is 1 for on and 2 for off, and quality 0 to 2
    // is shown as 1 to 3. ReadAudio reverses exactly this mapping, so the two must change
    // together.
    SetInt("/options/audio/param_2/reglage/param:nb_param", 2);
    SetInt("/options/audio/param_2/reglage/param:num_param", audio.musicOn ? 1 : 2);
    SetInt("/options/audio/param_3/reglage/param:nb_param", 3);
    SetInt("/options/audio/param_3/reglage/param:num_param", audio.quality + 1);
    SetText("/options/audio/param_2/reglage/param:param_txt",
            OptionText(audio.musicOn ? options_text::kMusicOn : options_text::kMusicOff));
    SetText("/options/audio/param_3/reglage/param:param_txt",
            ChoiceText(options_text::kRate32000, audio.quality, 3));
}

void COptionsMenu::OpenAudio() {
    audioReset = false;
    volumeGrabbed = false;
    // Must come before the copy is refreshed: it compares the quality left from the previous visit
    // with the stored one, and after the next line the two would be equal.
    rateDiffers = audio.quality != g_Options.audio.quality;
    audio = g_Options.audio;
    BindGauge(volumeGauge, "/options/audio/param_1/reglage/gauge", audio.volume);
    ShowAudio();
}

// Takes the volume from the gauge object and the choices from the movie. The clamp keeps quality
// within 0 to 2 even when the movie gives 0. The mode is not read, so it keeps the value copied at
// opening or set by a reset.
void COptionsMenu::ReadAudio() {
    audio.volume = volumeGauge.value;
    audio.musicOn = GetInt("/options/audio/param_2/reglage/param:num_param") == 1;
    audio.quality = std::clamp(GetInt("/options/audio/param_3/reglage/param:num_param") - 1, 0, 2);
}

void COptionsMenu::UpdateAudio(float seconds) {
    ZORVA_ASSERT_MAIN_THREAD();
    // The reset has to reach the gauge and the movie before ReadAudio runs below, which would
    // otherwise read the old choices back over it.
    if (audioReset) {
        const int32_t rate = g_GameConfig.Audio.SampleRate;
        audio.volume = 0.75f;
        audio.musicOn = true;
        audio.mode = 1;
        // Quality is the index of the configured sample rate: 32000 gives 0, 44100 gives 1 and any
        // other rate gives 2.
        audio.quality = rate == 32000 ? 0 : rate == 44100 ? 1 : 2;
        volumeGauge.SetGaugeValue(audio.volume);
        ShowAudio();
        audioReset = false;
    }
    if (volumeGrabbed) volumeGauge.UpdateGauge(seconds);
    ReadAudio();
    Preview(g_Options.audio, audio, Options::ApplyAudio);
}

void COptionsMenu::CloseAudio(bool apply) {
    // Picks up a choice made since the last frame, so that validating compares what the movie
    // shows now.
    ReadAudio();
    volumeGrabbed = false;
    CAudioOptions& stored = g_Options.audio;
    if (apply && (audio.volume != stored.volume || audio.musicOn != stored.musicOn ||
                  audio.mode != stored.mode || audio.quality != stored.quality)) {
        const bool rateChanged = audio.quality != stored.quality;
        // Copying the whole page copy would overwrite this flag, so it is saved and merged back.
        // Once set it stays set here, even if a later change returns to the first rate.
        const uint8_t qualityChanged = stored.qualityChanged;
        stored = audio;
        stored.qualityChanged = qualityChanged || rateChanged;
        MarkModified();
        if (rateChanged) {
            g_UserSysInterface.SetState(45);
            g_UserSysInterface.step = true;
        }
    }
    // Runs on cancel too: the last preview is still in effect, and applying the stored options
    // undoes it.
    Options::ApplyAudio();
}

// ---- Languages -----------------------------------------------------------------------------------------

void COptionsMenu::OpenLanguages() {
    // Keeps the bits below kLanguageBits, the range LanguagePosition and LanguageAt walk, so the
    // count shown matches the positions they use.
    const uint32_t available = g_LanguageFileManager.AvailableMask() & ((1u << kLanguageBits) - 1);
    // Wide text is switched on as soon as language 5, 6 or 11 is available, not just when it is
    // chosen, since its name may have to be shown while browsing the list.
    if (available & ((1u << 5) | (1u << 6) | (1u << 11)))
        if (movie && movie->player) (*movie->player)->config.wideText = 1;
    int32_t count = 0;
    for (int32_t id = 0; id < kLanguageBits; ++id)
        count += (available >> id) & 1u;
    SetInt("/options/languages/param:nb_param", count);
    // The movie's number is one more than the position, so 0 appears when no available language
    // lies at or below the spoken one.
    SetInt("/options/languages/param:num_param", LanguagePosition(available, g_Options.language.spoken) + 1);
    ShowLanguageText();
}

void COptionsMenu::ShowLanguageText() {
    const uint32_t available = g_LanguageFileManager.AvailableMask() & ((1u << kLanguageBits) - 1);
    const int32_t language = LanguageAt(available, GetInt("/options/languages/param:num_param") - 1);
    SetText("/options/languages/param:param_txt", OptionText(options_text::LanguageName(language)));
}

void COptionsMenu::CloseLanguages(bool apply) {
    if (apply) {
        const uint32_t available = g_LanguageFileManager.AvailableMask() & ((1u << kLanguageBits) - 1);
        const int32_t language = LanguageAt(available, GetInt("/options/languages/param:num_param") - 1);
        CLanguageOptions& stored = g_Options.language;
        // Both settings follow the one choice. When they differed before, validating stores the
        // choice even if it equals one of them.
        if (language != stored.written || language != stored.spoken) {
            stored.written = stored.spoken = language;
            Options::ApplyLanguage();
            MarkModified();
        }
    }
    // Runs whether or not the choice was stored, so the movie ends up with the language in effect.
    g_FlashManager.ApplyLanguage(movie);
}

// ---- Display --------------------------------------------------------------------------------------------

void COptionsMenu::BuildModeList() {
    // Collects the display modes that reach the minimum size and fit in memory, then finds the
    // current size among them. The list holds pointers to the hook's modes, which must stay valid
    // while it is used. At most 256 modes are asked for.
    modes.clear();
    if (!hooks.displayModes) return;
    const oxGfxDisplayMode* found[256];
    const size_t count = hooks.displayModes(found, std::size(found));
    // Without the hook the memory counts as 0, so no mode with a positive need gets into the list.
    const uint64_t memory = hooks.videoMemory ? hooks.videoMemory() : 0;
    const CGameConfig::SVideo& video = g_GameConfig.Video;
    for (size_t i = 0; i < count; ++i) {
        const oxGfxDisplayMode* mode = found[i];
        // A negative minimum is raised to 0 before the cast; as an unsigned number it would be
        // huge and reject the modes.
        if (!mode || mode->width < uint32_t(std::max(0, video.MinResolutionWidth)) ||
            mode->height < uint32_t(std::max(0, video.MinResolutionHeight)))
            continue;
        if (ModeFits(mode->width, mode->height, memory)) modes.push_back(mode);
    }
    // The configured size is the fallback when no hook gives the current one.
    int32_t width = video.ResolutionWidth, height = video.ResolutionHeight;
    if (hooks.currentSize) hooks.currentSize(&width, &height);
    display.spare = -1;
    for (size_t i = 0; i < modes.size(); ++i) {
        if (int32_t(modes[i]->width) == width && int32_t(modes[i]->height) == height) {
            display.spare = int32_t(i);
            break;
        }
    }
    // The index also goes to the stored options, because OpenDisplay copies those into the page.
    // It refers to the modes list, so the two must be rebuilt together.
    g_Options.display.spare = display.spare;
}

void COptionsMenu::OpenDisplay() {
    // Closing the brightness page can leave its display copy to be used here; the flag holds for
    // one opening. Otherwise the page starts from the stored options.
    if (keepDisplayCopy)
        keepDisplayCopy = false;
    else
        display = g_Options.display;
    grabbedDisplay = -1;
    // The single details may be edited only with the custom preset.
    lockCustomDetails = display.levels[CDisplayOptions::kFirst] != kCustomPreset;
    ShowDisplay();
}

void COptionsMenu::ShowDisplay() {
    char path[112];
    if (FullScreen()) {
        // An index of -1 stands for no mode found yet, so the list is built when first needed, and
        // built again at a later showing if no mode matched the current size.
        if (display.spare == -1) BuildModeList();
        SetInt("/options/display/param_1/reglage/param/:nb_param", 0);
        if (movie && movie->player)
            flash::Player::SetVariableUnsigned(
                movie->player, "/options/display/param_1/reglage/param/:nb_param", uint32_t(modes.size()));
        SetInt("/options/display/param_1/reglage/param/:num_param", display.spare + 1);
    }
    // Ties the movie's parameter number to the number of choices and the level it edits. The same
    // pairs appear in ShowDisplayTexts and DisplayChoiceChanged and have to agree.
    static constexpr struct {
        int32_t parameter, count, level;
    } kChoices[] = {{2, 4, CDisplayOptions::kFirst},
                    {6, 4, CDisplayOptions::kTextures},
                    {5, 3, CDisplayOptions::kEffects},
                    {7, 2, CDisplayOptions::kLast}};
    for (const auto& choice : kChoices) {
        std::snprintf(path, sizeof path, "/options/display/param_%d/reglage/param/:nb_param",
                      choice.parameter);
        SetInt(path, choice.count);
        std::snprintf(path, sizeof path, "/options/display/param_%d/reglage/param/:num_param",
                      choice.parameter);
        SetInt(path, display.levels[choice.level] + 1);
    }
    const int32_t gaugeLevels[2] = {CDisplayOptions::kScenery, CDisplayOptions::kLights};
    for (int32_t g = 0; g < 2; ++g) {
        std::snprintf(path, sizeof path, "/options/display/param_%d/reglage/gauge/", 3 + g);
        char maxLevel[128];
        std::snprintf(maxLevel, sizeof maxLevel, "%s:max_level", path);
        // Worked out here as BindGauge does it, since the value must be ready before the gauge is
        // bound: level 5 with a max_level of 11 is 5 / 10 = 0.5.
        const float steps = float(std::max(1, GetInt(maxLevel) - 1));
        BindGauge(displayGauges[g], path,
                  std::clamp(float(display.levels[gaugeLevels[g]]) / steps, 0.0f, 1.0f));
    }
    SetInt("/:lock_custom_details", lockCustomDetails ? 1 : 0);
    ShowDisplayTexts();
}

void COptionsMenu::ShowDisplayTexts() {
    char path[112];
    // The size is shown only for an index inside the list; otherwise the movie keeps the text it
    // has.
    if (FullScreen() && display.spare >= 0 && size_t(display.spare) < modes.size()) {
        char text[32];
        std::snprintf(text, sizeof text, "%d x %d", int32_t(modes[size_t(display.spare)]->width),
                      int32_t(modes[size_t(display.spare)]->height));
        SetText("/options/display/param_1/reglage/param/:param_txt", text);
    }
    static constexpr struct {
        int32_t parameter, count, level;
        uint64_t first;
    } kTexts[] = {{2, 4, CDisplayOptions::kFirst, options_text::kPresetLow},
                  {6, 4, CDisplayOptions::kTextures, options_text::kTexturesLowest},
                  {5, 3, CDisplayOptions::kEffects, options_text::kEffectsLow},
                  {7, 2, CDisplayOptions::kLast, options_text::kOption7Off}};
    for (const auto& t : kTexts) {
        std::snprintf(path, sizeof path, "/options/display/param_%d/reglage/param/:param_txt", t.parameter);
        SetText(path, ChoiceText(t.first, display.levels[t.level], t.count));
    }
}

void COptionsMenu::ReadDisplayGauge(int32_t g) {
    char path[112];
    std::snprintf(path, sizeof path, "/options/display/param_%d/reglage/gauge/:num_level", 3 + g);
    CFlashGauge& gauge = displayGauges[g];
    gauge.SetGaugeValue(std::clamp(float(GetInt(path) - 1) / gauge.steps, 0.0f, 1.0f));
}

// Stores the change of the parameter the movie has selected in the page copy and refreshes the
// texts. Nothing is applied to the screen until the page closes.
void COptionsMenu::DisplayChoiceChanged() {
    const int32_t parameter = GetInt("/options/display/:num_param");
    char path[112];
    std::snprintf(path, sizeof path, "/options/display/param_%d/reglage/param/:num_param", parameter);
    const int32_t choice = GetInt(path) - 1;
    int32_t* levels = display.levels;
    switch (parameter) {
        case 1:
            if (FullScreen() && choice >= 0 && size_t(choice) < modes.size()) {
                display.spare = choice;
                display.resolutionWidth = int32_t(modes[size_t(choice)]->width);
                display.resolutionHeight = int32_t(modes[size_t(choice)]->height);
            }
            break;
        case 2: {
            levels[CDisplayOptions::kFirst] = choice;
            // Preset 1, for example, writes effects 1, textures 2, grass 5, lighting 6 and option7
            // 0, and the movie then shows each choice as one more than its level. A choice outside
            // the table leaves the details alone.
            if (choice >= 0 && choice < 4) {
                const PresetRow& row = kPresets[choice];
                levels[CDisplayOptions::kEffects] = row.effects;
                levels[CDisplayOptions::kTextures] = row.textures;
                levels[CDisplayOptions::kScenery] = row.grass;
                levels[CDisplayOptions::kLights] = row.lighting;
                levels[CDisplayOptions::kLast] = row.option7;
            }
            const bool lock = choice != kCustomPreset;
            // The display clip is sent back to its first frame only when the lock really changes;
            // switching between two locked presets leaves it where it is.
            if (lock != lockCustomDetails) {
                lockCustomDetails = lock;
                SetInt("/:lock_custom_details", lock ? 1 : 0);
                if (movie && movie->player)
                    flash::Player::GotoFrame(movie->player, "/options/display", 0, true);
            }
            static constexpr struct {
                int32_t parameter, level;
            } kShown[] = {{2, CDisplayOptions::kFirst},
                          {6, CDisplayOptions::kTextures},
                          {5, CDisplayOptions::kEffects},
                          {7, CDisplayOptions::kLast}};
            // The movie still holds the previous details, so the new levels are written back to
            // it; the gauges follow below with level / steps, such as 5 / 10 = 0.5.
            for (const auto& shown : kShown) {
                std::snprintf(path, sizeof path, "/options/display/param_%d/reglage/param/:num_param",
                              shown.parameter);
                SetInt(path, levels[shown.level] + 1);
            }
            for (int32_t g = 0; g < 2; ++g)
                displayGauges[g].SetGaugeValue(
                    float(levels[g == 0 ? CDisplayOptions::kScenery : CDisplayOptions::kLights]) /
                    displayGauges[g].steps);
            break;
        }
        case 3:
        case 4: {
            std::snprintf(path, sizeof path, "/options/display/param_%d/reglage/gauge/:num_level", parameter);
            // Parameters 3 and 4 are gauges, so their level comes from num_level and the choice
            // read above is not used.
            levels[parameter == 3 ? CDisplayOptions::kScenery : CDisplayOptions::kLights] = GetInt(path) - 1;
            break;
        }
        case 5:
            levels[CDisplayOptions::kEffects] = choice;
            break;
        case 6:
            levels[CDisplayOptions::kTextures] = choice;
            break;
        case 7:
            levels[CDisplayOptions::kLast] = choice;
            break;
        default:
            break;
    }
    ShowDisplayTexts();
}

void COptionsMenu::UpdateDisplay(float seconds) {
    ZORVA_ASSERT_MAIN_THREAD();
    if (grabbedDisplay < 0) return;
    CFlashGauge& gauge = displayGauges[grabbedDisplay];
    gauge.UpdateGauge(seconds);
    // The cast drops the fraction: a value of 0.57 with 10 steps gives 5.7 and is stored as level
    // 5.
    display.levels[grabbedDisplay == 0 ? CDisplayOptions::kScenery : CDisplayOptions::kLights] =
        int32_t(gauge.steps * gauge.value);
}

void COptionsMenu::CloseDisplay(bool apply) {
    grabbedDisplay = -1;
    CDisplayOptions& stored = g_Options.display;
    if (apply && !Options::DisplayOptionsEqual(display, stored)) {
        // Compared before the copy below, which would make both sizes equal.
        const bool resized = display.resolutionWidth != stored.resolutionWidth ||
                             display.resolutionHeight != stored.resolutionHeight;
        Options::CopyDisplayOptions(stored, display);
        MarkModified();
        if (resized) {
            g_UserSysInterface.SetState(40);
            g_UserSysInterface.step = true;
        }
    }
    // Applies whatever is stored now, the new options after a validated change or the old ones
    // after a cancel.
    Options::ApplyDisplay();
}

void COptionsMenu::ResetDisplay() {
    display = DefaultDisplay();
    lockCustomDetails = display.levels[CDisplayOptions::kFirst] != kCustomPreset;
    ShowDisplay();
    // The stored options are reset too, not just the page copy, so cancelling the page afterwards
    // keeps the defaults.
    g_Options.display = DefaultDisplay();
    Options::ApplyDisplay();
    MarkModified();
    // ClosePage sets this variable only for changes made by the close itself, so a reset has to
    // announce its own.
    SetInt("/:options_modified", 1);
}

// ---- Brightness -----------------------------------------------------------------------------------------

void COptionsMenu::OpenBrightness() {
    currentBrightness = kNoGauge;
    display = g_Options.display;
    for (int32_t i = 0; i < 4; ++i) {
        char path[64];
        // The first gauge, for the picture level, has a path of its own; the other three are
        // "/mire/gamma/gauge_2" to "/mire/gamma/gauge_4" and show balances 0 to 2.
        if (i == 0)
            std::snprintf(path, sizeof path, "%s", "/mire/gauge_1");
        else
            std::snprintf(path, sizeof path, "%s_%i", "/mire/gamma/gauge", i + 1);
        BindGauge(brightnessGauges[i], path, i == 0 ? display.pictureLevel : display.balances[i - 1]);
    }
}

// Needs a selected gauge, as currentBrightness is used as an index; HandleCommand checks for
// kNoGauge first. The level variable is the name BindGauge stored.
void COptionsMenu::ReadBrightness() {
    CFlashGauge& gauge = brightnessGauges[currentBrightness];
    gauge.SetGaugeValue(std::clamp(float(GetInt(gauge.levelVariable) - 1) / gauge.steps, 0.0f, 1.0f));
}

void COptionsMenu::UpdateBrightness(float seconds) {
    ZORVA_ASSERT_MAIN_THREAD();
    // All four gauges are updated, selected or not, and their values then go into the copy that is
    // previewed in this frame.
    for (CFlashGauge& gauge : brightnessGauges)
        gauge.UpdateGauge(seconds);
    display.pictureLevel = brightnessGauges[0].value;
    for (int32_t i = 0; i < 3; ++i)
        display.balances[i] = brightnessGauges[i + 1].value;
    Preview(g_Options.display, display, Options::ApplyDisplay);
}

void COptionsMenu::CloseBrightness(bool apply) {
    // The gauges are read once more, so a change made since the last frame is part of the
    // comparison.
    display.pictureLevel = brightnessGauges[0].value;
    for (int32_t i = 0; i < 3; ++i)
        display.balances[i] = brightnessGauges[i + 1].value;
    if (apply && !Options::DisplayOptionsEqual(display, g_Options.display)) {
        Options::CopyDisplayOptions(g_Options.display, display);
        MarkModified();
    }
    // After a cancel this replaces the last preview with the stored options.
    Options::ApplyDisplay();
    currentBrightness = kNoGauge;
    // In interface state 3 closing leads on to state 9, with a save mode that depends on whether a
    // save file exists. In the other states the copy is kept for the display page, where
    // OpenDisplay picks it up.
    if (g_UserSysInterface.State() == 3) {
        g_UserSysInterface.SetSaveMode(g_UserSysInterface.SaveFileExists() ? 3 : 1);
        g_UserSysInterface.SetState(9);
    } else {
        keepDisplayCopy = true;
    }
}

// ---- Controls -------------------------------------------------------------------------------------------

void COptionsMenu::ShowControlChoices() {
    char path[112];
    const uint8_t switches[3] = {controls.invertVertical, controls.invertHorizontal, controls.vibration};
    const int32_t parameters[3] = {1, 2, 5};
    for (int32_t i = 0; i < 3; ++i) {
        std::snprintf(path, sizeof path, "/options/configuration/param_%d/reglage/param/:nb_param",
                      parameters[i]);
        SetInt(path, 2);
        std::snprintf(path, sizeof path, "/options/configuration/param_%d/reglage/param/:num_param",
                      parameters[i]);
        // An off switch is shown as choice 1 and an on switch as choice 2, which is what
        // HandleCommand reads back for newparam.
        SetInt(path, 1 + (switches[i] ? 1 : 0));
        std::snprintf(path, sizeof path, "/options/configuration/param_%d/reglage/param/:param_txt",
                      parameters[i]);
        SetText(path, OptionText(switches[i] ? options_text::kSwitchOn : options_text::kSwitchOff));
    }
}

void COptionsMenu::OpenControls() {
    controls = g_Options.controls;
    grabbedSensitivity = -1;
    ShowControlChoices();
    for (int32_t g = 0; g < 2; ++g) {
        char path[112];
        std::snprintf(path, sizeof path, "/options/configuration/param_%d/reglage/gauge/", 3 + g);
        BindGauge(sensitivityGauges[g], path, g == 0 ? controls.sensitivity1 : controls.sensitivity2);
    }
    for (int32_t tab = 0; tab < 4; ++tab) {
        char path[64];
        std::snprintf(path, sizeof path, "/options/configuration/o_%d:title_hinge", tab + 1);
        SetText(path, OptionText(options_text::kTabTitle1 + uint64_t(tab)));
    }
    // The list gets its movie, log and the pad and mouse flags before the "open" command at the
    // end, so it opens with the current settings.
    list.Bind(movie, CControlsList::kPath);
    list.log = log;
    const uint32_t flags = g_Options.flags;
    const int32_t pad = oxDevFindDeviceIndexByName("X360PAD", 0);
    const oxDevice* padDevice = pad >= 0 && g_oxDev.devices ? g_oxDev.devices[pad] : nullptr;
    // A pad that is not found, has no device entry or is not attached is treated the same way.
    // use_x360 is then 0; with an attached pad it is 1 when unused and 2 when used.
    if (padDevice && padDevice->IsAttached()) {
        list.x360 = (flags & kOptionFlagPad) != 0;
        SetInt("/:use_x360", 1 + (list.x360 ? 1 : 0));
    } else {
        list.x360 = false;
        SetInt("/:use_x360", 0);
    }
    list.genericPad = (flags & kOptionFlagJoystick) != 0;
    SetInt("/:use_pgen", 1 + (list.genericPad ? 1 : 0));
    list.mouseLook = (flags & kOptionFlagCameraOnMouse) != 0;
    // The value 2 marks that a pad is in use, whatever the mouse look setting is; without a pad it
    // is 1 for on and 0 for off. The two pad flags must therefore be set first.
    SetInt("/:mouse_look", list.x360 || list.genericPad ? 2 : (list.mouseLook ? 1 : 0));
    list.HandleCommand("open");
}

void COptionsMenu::UpdateControls(float seconds) {
    ZORVA_ASSERT_MAIN_THREAD();
    for (int32_t g = 0; g < 2; ++g) {
        // Only the held gauge moves, but both values are copied below, so a level set by a
        // sensitivity command is kept as well.
        if (grabbedSensitivity == g) sensitivityGauges[g].UpdateGauge(seconds);
    }
    controls.sensitivity1 = sensitivityGauges[0].value;
    controls.sensitivity2 = sensitivityGauges[1].value;
    char key[32] = {};
    if (movie && movie->player && !flash::Player::GetVariableText(movie->player, "/:key", key, sizeof key))
        key[0] = '\0';
    if (std::strcmp(key, "key_missing") == 0) {
        // TestControls leaves the result here. When a binding is missing and devices are mixed as
        // well, the missing binding is the one explained.
        if (bindingMissing) {
            SetText("/:title_warning", OptionText(options_text::kMissingTitle));
            SetText("/:txt_warning", OptionText(options_text::kMissingText));
        } else {
            SetText("/:title_warning", "Unauthorized controls");
            SetText("/:txt_warning", "You must use either keyboard & mouse, or a single pad");
        }
    } else if (std::strcmp(key, "x360") == 0) {
        SetText("/:title_warning", OptionText(options_text::kX360Title));
        SetText("/:txt_warning", OptionText(options_text::kX360Text));
    } else if (std::strcmp(key, "x360_bind") == 0 || std::strcmp(key, "pad_gen") == 0 ||
               std::strcmp(key, "pgen_bind") == 0) {
        // The first two letters are enough to tell the three keys apart: "x360_bind" begins with
        // x, "pad_gen" has an a in second place and "pgen_bind" has a g. They share one text and
        // differ in the title.
        const uint64_t title = key[0] == 'x'   ? options_text::kX360BindTitle
                               : key[1] == 'a' ? options_text::kPadGenTitle
                                               : options_text::kPgenBindTitle;
        SetText("/:title_warning", OptionText(title));
        SetText("/:txt_warning", OptionText(options_text::kPadSharedText));
    }
    if (!list.specialTab) list.Update(seconds);
}

void COptionsMenu::CloseControls(bool apply) {
    grabbedSensitivity = -1;
    // Control changes are not previewed, so a cancel has nothing to apply again; only the list is
    // told to drop its own.
    if (!apply) {
        list.HandleCommand("canc");
        return;
    }
    CControlOptions& stored = g_Options.controls;
    const bool same =
        controls.invertVertical == stored.invertVertical &&
        controls.invertHorizontal == stored.invertHorizontal && controls.vibration == stored.vibration &&
        controls.sensitivity1 == stored.sensitivity1 && controls.sensitivity2 == stored.sensitivity2;
    // The comparison covers the switches and sensitivities, while changes in the list, including
    // its pad and mouse choices, show up only through list.modified.
    if (same && !list.modified) {
        list.HandleCommand("canc");
        return;
    }
    uint32_t& flags = g_Options.flags;
    // The three bits are cleared first so that an option switched off in the list is removed as
    // well; the other flags stay as they are.
    flags &= ~(kOptionFlagCameraOnMouse | kOptionFlagPad | kOptionFlagJoystick);
    if (list.mouseLook) flags |= kOptionFlagCameraOnMouse;
    if (list.x360) flags |= kOptionFlagPad;
    if (list.genericPad) flags |= kOptionFlagJoystick;
    list.HandleCommand("vald");
    controls.sensitivity1 = std::max(controls.sensitivity1, kMinSensitivity);
    controls.sensitivity2 = std::max(controls.sensitivity2, kMinSensitivity);
    stored = controls;
    Options::ApplyControls();
    MarkModified();
    // The pads the active bindings use: at most two, each once.
    padsInUse[0] = padsInUse[1] = nullptr;
    const CBindingSet& active = CInputConfig::ActiveBindings();
    CInputConfig* config = GetActiveInputConfig();
    size_t pads = 0;
    for (int32_t action = 0; config && action < active.capacity && pads < 2; ++action) {
        const CActionEntry& entry = active.entries[action];
        for (int32_t b = 0; b < entry.count && pads < 2; ++b) {
            const oxDevice* device = config->GetBindingDevice(entry.bindings[b]);
            if (!device || device->type == kDevKeyboard || device->type == kDevMouse) continue;
            // Comparing with the first slot is enough, since the loops end once the second is
            // filled. Bindings on pads A, A and B give A and B; with a single pad the second slot
            // stays null.
            if (device != padsInUse[0]) padsInUse[pads++] = device;
        }
    }
}

void COptionsMenu::ResetControls() {
    // The defaults go into the stored options first, because the page copy on the next line is
    // taken from there. They are applied at once, without waiting for the page to be validated.
    Options::DefaultControls();
    controls = g_Options.controls;
    ShowControlChoices();
    list.HandleCommand("dflt");
    Options::ApplyControls();
    MarkModified();
}

void COptionsMenu::TestControls() {
    // Both results are cleared first, so when a pad option is on or the list has no working
    // bindings the test reports 0, nothing wrong.
    bindingMissing = unauthorizedMix = false;
    if (!list.x360 && !list.genericPad && list.working.entries) {
        bindingMissing = !CInputConfig::AreAllActionsBound(list.working);
        CInputConfig* config = GetActiveInputConfig();
        unauthorizedMix = config && config->MixesDevices(list.working);
    }
    // The movie learns only that something is wrong; UpdateControls picks the text from
    // bindingMissing once the movie's key becomes "key_missing".
    SetInt("/:key_missing", bindingMissing || unauthorizedMix ? 1 : 0);
}
