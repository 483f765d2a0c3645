// The player's options: volumes and audio quality, languages, picture and detail levels, control
// inversion, vibration, sensitivities and the input bindings, and a few gameplay choices. Their defaults
// come from CONF.INI and the system's interface language; the options menus change them; they are saved
// as one 'GST' container in the options stream and read back from it; applying them writes derived values
// into g_GameConfig and into the audio, render, world and input systems.
//
// 'GST' v2 holds, in this order (every field a 32-bit word):
//   'FLG' v2  the flags
//   'AUD' v2  volume, music on, audio mode
//   'LNG' v1  written language, spoken language
//   'DSP' v1  picture level, three balances, six levels
//   'CLP' v2  gameplay choice, level, flag, mini-map rotation
//   'CTR' v1  sensitivity 1, sensitivity 2, then the active binding set: its capacity and count, then
//             per action entry its combine, toggle and capacity words and its binding count, and per
//             binding the device and channel names (strings) and the device's product identity (four
//             words)
//
// Main thread only.
#pragma once

#include <cstdint>

#include "game/core/progress/chunk_stream.h"

// Option flags: the input configuration reads them as its kOption bits.
enum : uint32_t {
    kOptionFlagInvertVertical = 1u << 0,
    kOptionFlagInvertHorizontal = 1u << 1,
    kOptionFlagVibration = 1u << 2,
    kOptionFlagCameraOnMouse = 1u << 3,  // cleared when the camera actions are not on the mouse's axes
    kOptionFlagPad = 1u << 4,            // the active device is a pad ("X360PAD")
    kOptionFlagJoystick = 1u << 5,       // the active device is a joystick ("JOYSTICK")
    kOptionFlagKept = 1u << 6,           // survives the defaults
};

struct CAudioOptions {
    float volume = 0.75f;
    bool musicOn = true;
    int32_t mode = 1;            // 0 to 2, interpreted by the menus
    int32_t quality = 2;         // 0: 32000 Hz, 1: 44100 Hz, 2: 48000 Hz
    uint8_t qualityChanged = 0;  // the quality was changed: the next save writes the audio-quality file
};

// Indices into the language codes "EN", "FR", "GE", "SP", "IT", "RU", "PL", "JP", "KR", "CH", "CS", "CZ".
struct CLanguageOptions {
    int32_t written = 0;
    int32_t spoken = 0;
};

struct CDisplayOptions {
    static constexpr int32_t kLevelCount = 6;
    enum Level { kFirst, kEffects, kTextures, kScenery, kLights, kLast };

    float pictureLevel = 0.7f;
    float balances[3] = {0.5f, 0.5f, 0.5f};
    int32_t levels[kLevelCount] = {1, 1, 2, 5, 6, 0};
    int32_t spare = -1;
    int32_t resolutionWidth = 800;
    int32_t resolutionHeight = 600;
    bool resolutionChanged = false;
};

struct CGameplayOptions {
    int32_t choice = 0;  // 0 to 2, interpreted by the menus
    float level = 0.5f;
    bool flag = true;
    bool miniMapRotation = true;
};

struct CControlOptions {
    uint8_t invertVertical = 0;
    uint8_t invertHorizontal = 0;
    uint8_t vibration = 0;
    float sensitivity1 = 0.5f;  // the input code scales it by 21
    float sensitivity2 = 0.5f;
};

struct COptions {
    uint32_t flags = 0;
    CAudioOptions audio;
    CLanguageOptions language;
    CDisplayOptions display;
    CGameplayOptions gameplay;
    CControlOptions controls;
    // Set by applying the display options: the last level is 1.
    bool lastLevelOn = false;
};

extern COptions g_Options;

// The spoken language in use, set by applying the language options.
int32_t CurrentSpokenLanguage();

// What applying the options drives in the systems around them. The game installs its own with
// SetOptionsSystems; until then applying only updates the options and g_GameConfig.
class IOptionsSystems {
  public:
    virtual ~IOptionsSystems() = default;

    // ---- Audio: the first mixer channel of the type; false when there is none.
    virtual bool SetChannelVolume(int32_t channelType, float volume) = 0;
    virtual void SetGlobalVolume(float volume) = 0;

    // ---- Language, in this order after the spoken-language index is set.
    virtual void RunLanguageCallback() = 0;       // the effect library's hook, when one is registered
    virtual void RefreshInterfaceLanguage() = 0;  // every language-dependent user-interface object
    virtual void RefreshClusterLanguageBanks() = 0;

    // ---- Display
    virtual bool HasDisplayDevice() const = 0;
    // The device's picture level (0 to 10) and its second, third and fourth settings (-10 to 10).
    virtual void SetDisplayDeviceLevels(int32_t picture, int32_t second, int32_t third, int32_t fourth) = 0;
    // The effects quality decides whether the video setups may show tone mapping (on for quality 1).
    virtual void SetToneMappingAllowed(bool allowed) { (void)allowed; }
    // Both fire system objects exist.
    virtual bool HasFireSystem() const = 0;
    // The fire system's mode (1 or 2); the second fire object's counter is reset and both render caches
    // are cleared.
    virtual void SetFireMode(int32_t mode) = 0;
    virtual void RestartAtmosphericEmitters() = 0;
    virtual void RemoveKind17Decals() = 0;
    // The render library's texture divisor, posted to the render thread with the render settings.
    virtual void SetTextureDivisor(int32_t divisor) = 0;
    // The static scenery of every active bank in state 9, then each of its entities, recompute their
    // levels of detail.
    virtual void RefreshSceneryLevelsOfDetail() = 0;

    // ---- Controls: the movies' "/:pc_config_xbox" and "/:pc_pgen" variables from the flags.
    virtual void SetControlVariables(uint32_t flags) = 0;
};

// Null restores the systems that do nothing.
void SetOptionsSystems(IOptionsSystems* systems);
IOptionsSystems& GetOptionsSystems();

// Language indices of the system's interface language: Chinese 9, French 1, German 2, Spanish 3,
// Italian 4, Russian 5, Polish 6, Japanese 7, Korean 8, any other 0.
int32_t SystemLanguageIndex();

namespace Options {

constexpr uint32_t kOptionsTag = ChunkTag("GST");
constexpr uint32_t kFlagsTag = ChunkTag("FLG");
constexpr uint32_t kAudioTag = ChunkTag("AUD");
constexpr uint32_t kLanguageTag = ChunkTag("LNG");
constexpr uint32_t kDisplayTag = ChunkTag("DSP");
constexpr uint32_t kGameplayTag = ChunkTag("CLP");
constexpr uint32_t kControlsTag = ChunkTag("CTR");
constexpr uint8_t kOptionsVersion = 2;
constexpr uint8_t kFlagsVersion = 2;
constexpr uint8_t kAudioVersion = 2;
constexpr uint8_t kLanguageVersion = 1;
constexpr uint8_t kDisplayVersion = 1;
constexpr uint8_t kGameplayVersion = 2;
constexpr uint8_t kControlsVersion = 1;

void SetDefaults();
// Written and spoken language: the system's interface language, then the [System] DefaultWrittenLanguage
// and DefaultSpokenLanguage codes where CONF.INI gives them.
void DefaultLanguages();
// Control bytes and sensitivities, the input flags, and the active binding set rebuilt from the
// configuration's own set (CONF.INI's device configuration, else the default set) and applied anew.
void DefaultControls();

// 'GST' with its six children into the current chunk of the stream, replacing an older 'GST'.
void Write(CChunkWriter& stream);
// Reads 'GST' when present (absent children keep their values, and values out of range are replaced),
// then applies the options.
void Read(CChunkWriter& stream);

void Apply();
void ApplyAudio();
void ApplyLanguage();
void ApplyDisplay();
void ApplyControls();

// Used by the menus.
bool DisplayOptionsEqual(const CDisplayOptions& a, const CDisplayOptions& b);
// Marks the resolution changed when it differs from the active one.
void CopyDisplayOptions(CDisplayOptions& active, const CDisplayOptions& source);
bool GameplayOptionsEqual(const CGameplayOptions& a, const CGameplayOptions& b);

}  // namespace Options
