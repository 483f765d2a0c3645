// The options screen's game side, a part of the pause manager: one page per group of settings (audio,
// languages, display, brightness, controls) working on a copy of the player's options. The movie shows a
// page's copy through its variables and edits it with its choice lists and gauges; the audio and
// brightness pages preview the copy at once; validating stores the copy into g_Options, applies it and
// marks the options for saving, cancelling applies the stored options again. The controls page's binding
// list is CControlsList. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "game/core/progress/options.h"
#include "game/ui/flash/general/gauge.h"
#include "game/ui/menus/controls_list.h"

class CFlashMovie;
class oxLogChannel;
struct oxGfxDisplayMode;

class COptionsMenu {
  public:
    enum Page : int32_t {
        kNoPage,
        kAudioPage,
        kLanguagesPage,
        kDisplayPage,
        kBrightnessPage,
        kDifficultyPage,
        kConfigurationPage
    };
    static constexpr int32_t kNoGauge = 4;
    static constexpr int32_t kCommandCount = 25;
    static constexpr int32_t kLanguageBits = 14;

    // What the display page needs of the render library; an empty hook answers false, 0 or nothing.
    struct Hooks {
        bool (*fullScreen)() = nullptr;
        // The current adapter's modes, in its order.
        size_t (*displayModes)(const oxGfxDisplayMode** modes, size_t max) = nullptr;
        uint64_t (*videoMemory)() = nullptr;
        // The graphics configuration's current width and height.
        void (*currentSize)(int32_t* width, int32_t* height) = nullptr;
    };

    COptionsMenu();

    // An options command; false for one this screen does not take (a "slid" gauge command and the
    // controls list's commands are handled and still reported as not handled).
    bool HandleCommand(CFlashMovie* movie, uint64_t id, const char* text);
    // Every frame while the options screen is shown: the warning popup's texts and the open page.
    void Update(CFlashMovie* movie, float seconds);

    void OpenPage(int32_t page);
    void ClosePage(bool apply);

    // Language positions on the page: the available languages are bits 0 to 13 of the set.
    static int32_t LanguagePosition(uint32_t available, int32_t language);
    static int32_t LanguageAt(uint32_t available, int32_t position);
    // A mode of width x height fits when its need is below the video memory (computed in 64 bits).
    static bool ModeFits(uint32_t width, uint32_t height, uint64_t videoMemory);

    Hooks hooks;
    oxLogChannel* log = nullptr;
    CFlashMovie* movie = nullptr;
    int32_t page = kNoPage;
    bool modified = false;  // the stored options changed since the screen opened

    // Audio page
    CAudioOptions audio;
    bool rateDiffers = false;
    CFlashGauge volumeGauge;
    bool volumeGrabbed = false;
    bool audioReset = false;

    // Controls page
    CControlOptions controls;
    CFlashGauge sensitivityGauges[2];
    int32_t grabbedSensitivity = -1;
    bool bindingMissing = false;
    bool unauthorizedMix = false;
    CControlsList list;
    // The pads the active bindings use, after a validation of the controls page.
    const oxDevice* padsInUse[2] = {};

    // Display and brightness pages
    CDisplayOptions display;
    CFlashGauge brightnessGauges[4];
    int32_t currentBrightness = kNoGauge;
    std::vector<const oxGfxDisplayMode*> modes;
    CFlashGauge displayGauges[2];  // grass and lighting levels (parameters 3 and 4)
    int32_t grabbedDisplay = -1;
    bool keepDisplayCopy = false;
    bool lockCustomDetails = false;

    uint64_t commands[kCommandCount] = {};

  private:
    void MarkModified();
    bool FullScreen() const { return hooks.fullScreen && hooks.fullScreen(); }
    void SetInt(const char* path, int32_t value);
    void SetText(const char* path, const char* text);
    int32_t GetInt(const char* path) const;
    void BindGauge(CFlashGauge& gauge, const char* path, float value);

    void OpenAudio();
    void ShowAudio();
    void ReadAudio();
    void UpdateAudio(float seconds);
    void CloseAudio(bool apply);

    void OpenLanguages();
    void ShowLanguageText();
    void CloseLanguages(bool apply);

    void OpenDisplay();
    void BuildModeList();
    void ShowDisplay();
    void ShowDisplayTexts();
    void DisplayChoiceChanged();
    void ReadDisplayGauge(int32_t gauge);
    void UpdateDisplay(float seconds);
    void CloseDisplay(bool apply);
    void ResetDisplay();

    void OpenBrightness();
    void ReadBrightness();
    void UpdateBrightness(float seconds);
    void CloseBrightness(bool apply);

    void OpenControls();
    void ShowControlChoices();
    void UpdateControls(float seconds);
    void CloseControls(bool apply);
    void ResetControls();
    void TestControls();

    char gaugePaths_[12][2][112] = {};
    int32_t gaugePathCount_ = 0;
};
