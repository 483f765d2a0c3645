/*
 * Holds the player's options in one global record and moves them between three places:
 * configuration defaults, the saved options stream and the running systems. SetDefaults fills the
 * record, Write and Read store and restore it, and the Apply functions push it into g_GameConfig,
 * the language files, the input configuration and the installed IOptionsSystems. Reading checks
 * saved data first and ends by applying, whereas SetDefaults leaves most of that to a later Apply.
 * Inversion and vibration exist twice, as control bytes and as flag bits: ApplyControls copies
 * bytes to bits, and Read copies bits back to bytes.
 */
#include "game/core/progress/options.h"
#include "game/world/language/language_file.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <string>

#include "compat/sys/locale.h"
#include "engine/platform/contract.h"
#include "game/core/config/game_config.h"
#include "game/core/config/ini_file.h"
#include "game/core/input/input_config.h"

// The one live copy of the options. Changing a field here has no effect on the systems until the
// matching Apply function runs.
COptions g_Options;

namespace {

// Binding GUIDs are saved and read as raw bytes, so another size would shift everything that
// follows them in a saved binding set.
static_assert(sizeof(oxGuid) == 16);

constexpr int32_t kMusicChannel = 1;
constexpr int32_t kVoiceChannel = 0;  // the first channel of type 0 carries the player's volume
constexpr float kDefaultVolume = 0.75f;
constexpr float kDefaultSensitivity = 0.5f;
constexpr int32_t kDefaultAudioMode = 1;
// This and the level below replace an out-of-range saved value in ReadGameplay. SetDefaults uses
// the initializers of CGameplayOptions instead, which are 0 and 0.5.
constexpr int32_t kDefaultGameplayChoice = 1;
constexpr float kDefaultGameplayLevel = 1.0f;
constexpr int32_t kEntryWords = 4;  // combine, toggle, capacity, binding count

// The order defines the saved language indices, so an entry can't move without changing what
// existing saves mean. In this code the table supplies the count; the lookup itself goes through
// CLanguageFileManager.
constexpr const char* kLanguageCodes[] = {"EN", "FR", "GE", "SP", "IT", "RU",
                                          "PL", "JP", "KR", "CH", "CS", "CZ"};
constexpr int32_t kLanguageCount = int32_t(std::size(kLanguageCodes));

// Kept apart from g_Options.language.spoken so that a changed option doesn't show through
// CurrentSpokenLanguage until ApplyLanguage runs.
int32_t g_spokenLanguage = 0;

class CNoOptionsSystems final : public IOptionsSystems {
  public:
    bool SetChannelVolume(int32_t, float) override { return false; }
    void SetGlobalVolume(float) override {}
    void RunLanguageCallback() override {}
    void RefreshInterfaceLanguage() override {}
    void RefreshClusterLanguageBanks() override {}
    bool HasDisplayDevice() const override { return false; }
    void SetDisplayDeviceLevels(int32_t, int32_t, int32_t, int32_t) override {}
    bool HasFireSystem() const override { return false; }
    void SetFireMode(int32_t) override {}
    void RestartAtmosphericEmitters() override {}
    void RemoveKind17Decals() override {}
    void SetTextureDivisor(int32_t) override {}
    void RefreshSceneryLevelsOfDetail() override {}
    void SetControlVariables(uint32_t) override {}
};

CNoOptionsSystems g_noSystems;
// Never null: SetOptionsSystems turns null into g_noSystems, so callers use it unchecked. The
// pointer is not owned, and an installed object must outlive its use here.
IOptionsSystems* g_systems = &g_noSystems;

IOptionsSystems& Systems() {
    return *g_systems;
}

bool InUnitRange(float value) {
    return value >= 0.0f && value <= 1.0f;  // false for NaN
}

// value truncated toward zero and limited to [low, high]; NaN gives low.
int32_t TruncateLimited(float value, int32_t low, int32_t high) {
    // The negated comparison is what catches NaN; value < low would let it through to the cast.
    // Both limits are tested before converting because casting a float outside the int32_t range
    // is undefined. With limits -10 and 10, 4.6 gives 4, -4.6 gives -4 and 37 gives 10.
    if (!(value >= float(low))) return low;
    if (value >= float(high)) return high;
    return int32_t(value);
}

// Inverse of the quality table in ApplyAudio. Any rate other than 32000 and 44100 counts as
// quality 2, so a configured 22050 becomes 48000 once the audio options are applied.
int32_t AudioQualityOf(int32_t sampleRate) {
    if (sampleRate == 32000) return 0;
    if (sampleRate == 44100) return 1;
    return 2;
}

// The index of a language code, ignoring case; 0 when it is not one of the twelve player languages.
int32_t LanguageIndexOf(const char* code) {
    const int32_t index = CLanguageFileManager::GetLanguageIndex(code);
    // The language file manager may know more languages than the player can choose; an index of 12
    // or above falls back to 0, "EN".
    return index < kLanguageCount ? index : 0;
}

// A code CONF.INI itself gives (not the record's default), at least two characters long.
bool ConfigLanguage(const char* key, const char* code, int32_t& index) {
    // The text read into value is not used; the lookup just tells whether the key is present. The
    // language comes from code, the configuration record's copy. On false, index is left alone, so
    // the caller's earlier choice stands.
    char value[CIniFile::kValueSize];
    if (!g_ConfigIni.GetString("System", key, value) || std::strlen(code) < 2) return false;
    index = LanguageIndexOf(code);
    return true;
}

CInputConfig* ActiveConfig() {
    return GetActiveInputConfig();
}

// Asks the configuration to apply its set again at its next update.
void ReactivateBindings() {
    // Does nothing when no input configuration is active. Clearing comes with the pending flag,
    // which makes the configuration build its bindings again from the active set.
    if (CInputConfig* config = ActiveConfig()) {
        config->ClearBindings();
        config->flags |= CInputConfig::kPending;
    }
}

// Bits 3 to 5 from the device and channel that the camera's up action is bound to first.
void UpdateDeviceFlags() {
    const CBindingSet& active = CInputConfig::ActiveBindings();
    // The set may be empty or too short to hold the camera action, and then the flags stay as the
    // caller left them.
    if (active.capacity <= PL_ACTION_CAM_UP) return;
    const CBinding& binding = active.entries[PL_ACTION_CAM_UP].bindings[0];
    // This function clears the camera bit but never sets it, and sets the pad and joystick bits
    // but never clears them. DefaultControls therefore puts all three in their starting state
    // first. The comparisons are bounded by kDevNameSize because a name may fill its whole array
    // with no terminator.
    if (strncasecmp(binding.channel, "UP", kDevNameSize) != 0) g_Options.flags &= ~kOptionFlagCameraOnMouse;
    if (strncasecmp(binding.device, "X360PAD", kDevNameSize) == 0)
        g_Options.flags |= kOptionFlagPad;
    else if (strncasecmp(binding.device, "JOYSTICK", kDevNameSize) == 0)
        g_Options.flags |= kOptionFlagJoystick;
}

// ---- Writing ---------------------------------------------------------------------------------------------

void WriteName(CChunkWriter& stream, const char (&name)[kDevNameSize]) {
    // The extra zero byte terminates a name that uses all kDevNameSize characters, since
    // WriteString is given no length.
    char text[kDevNameSize + 1] = {};
    std::memcpy(text, name, kDevNameSize);
    stream.WriteString(text);
}

// Writes every entry up to the capacity, not just the bound ones, because ReadBindings walks the
// same number of entries. The layout must match SavedEntry and ReadBinding field for field.
void WriteBindings(CChunkWriter& stream) {
    const CBindingSet& set = CInputConfig::ActiveBindings();
    stream.WriteInt(set.capacity);
    stream.WriteInt(set.count);
    for (int32_t i = 0; i < set.capacity; ++i) {
        const CActionEntry& entry = set.entries[i];
        // The limited count is both saved and used for the loop below, so the number in the header
        // always equals the number of bindings that follow it.
        int32_t count = std::clamp(entry.count, 0, CActionEntry::kCapacity);
        int32_t words[kEntryWords] = {entry.combine, entry.toggle, entry.capacity, count};
        stream.WriteBytes(words, sizeof(words));
        for (int32_t b = 0; b < count; ++b) {
            const CBinding& binding = entry.bindings[b];
            WriteName(stream, binding.device);
            WriteName(stream, binding.channel);
            stream.WriteBytes(&binding.deviceGuid, sizeof(binding.deviceGuid));
        }
    }
}

// Wraps one group of options in its own chunk. The callback writes the payload alone and must
// leave the stream inside the chunk that was begun here.
template <class Write>
void WriteChild(CChunkWriter& stream, uint32_t tag, uint8_t version, Write write) {
    stream.BeginChunk(tag, version, true);
    write();
    stream.EndChunk();
}

// ---- Reading ---------------------------------------------------------------------------------------------

template <class Read>
void ReadChild(CChunkWriter& stream, uint32_t tag, uint8_t version, Read read) {
    // An absent child is skipped and its options keep their present values. LeaveChunk pairs with
    // a successful EnterChunk, so it must not run on this path.
    if (!stream.EnterChunk(tag, version)) return;
    read(stream.Payload());
    stream.LeaveChunk();
}

// One action entry's header words.
struct SavedEntry {
    // Filled straight from the stream's bytes, so the order and the size, four 32-bit words, must
    // stay equal to the words array in WriteBindings.
    int32_t combine, toggle, capacity, count;

    bool IsValid() const {
        // The count limit keeps later writes inside the bindings array. A count of 0 is refused
        // too, and one refused entry rejects the whole saved set.
        return capacity == CActionEntry::kCapacity && count >= 1 && count <= CActionEntry::kCapacity &&
               (combine == 0 || combine == 1) && (toggle == 0 || toggle == 1);
    }
};

bool ReadEntry(CChunkReader& reader, SavedEntry& entry) {
    return reader.ReadBytes(&entry, sizeof(entry));
}

bool ReadBinding(CChunkReader& reader, CBinding& binding) {
    return reader.ReadString(binding.device, sizeof(binding.device)) &&
           reader.ReadString(binding.channel, sizeof(binding.channel)) &&
           reader.ReadBytes(&binding.deviceGuid, sizeof(binding.deviceGuid));
}

// The whole set checked first: a saved set is taken complete or not at all.
bool SavedBindingsValid(CChunkReader reader, int32_t entries) {
    // Walks a by-value copy of the reader, so the caller's reader is still at the first entry
    // afterwards and can read the same data again.
    for (int32_t i = 0; i < entries; ++i) {
        SavedEntry entry;
        if (!ReadEntry(reader, entry) || !entry.IsValid()) return false;
        for (int32_t b = 0; b < entry.count; ++b) {
            CBinding binding;
            if (!ReadBinding(reader, binding)) return false;
        }
    }
    return true;
}

void ReadBindings(CChunkReader reader) {
    CBindingSet& active = CInputConfig::ActiveBindings();
    int32_t capacity, count;
    // Capacity and count must equal those of the set now active, which also keeps the index below
    // within active.entries. On any mismatch or damaged entry the active bindings stay untouched.
    if (!reader.ReadInt(capacity) || !reader.ReadInt(count) || capacity != active.capacity ||
        count != active.count || !SavedBindingsValid(reader, capacity))
        return;
    for (int32_t i = 0; i < capacity; ++i) {
        SavedEntry saved;
        // The results of this second pass are not tested because SavedBindingsValid has already
        // read the same bytes successfully.
        ReadEntry(reader, saved);
        CActionEntry& entry = active.entries[i];
        // Resetting the entry first removes old bindings beyond the saved count: going from three
        // bindings to one must not leave the other two behind.
        entry = CActionEntry{};
        entry.combine = saved.combine;
        entry.toggle = saved.toggle;
        entry.capacity = CActionEntry::kCapacity;
        entry.count = saved.count;
        for (int32_t b = 0; b < saved.count; ++b) {
            ReadBinding(reader, entry.bindings[b]);
            entry.bindings[b].index = -1;  // the configuration's default device
        }
    }
    CInputConfig* config = ActiveConfig();
    // Well-formed data can still hold bindings the configuration refuses. DefaultControls then
    // replaces the whole set and also resets the sensitivities that ReadControls has just stored.
    if (config && !config->ValidateBindings()) Options::DefaultControls();
}

void ReadControls(CChunkReader reader) {
    CControlOptions& controls = g_Options.controls;
    float sensitivity1, sensitivity2;
    // Both values are read before either is stored, so a short chunk changes nothing. A value
    // outside 0 to 1, or NaN, becomes 0.5 without affecting the other one.
    if (!reader.ReadFloat(sensitivity1) || !reader.ReadFloat(sensitivity2)) return;
    controls.sensitivity1 = InUnitRange(sensitivity1) ? sensitivity1 : kDefaultSensitivity;
    controls.sensitivity2 = InUnitRange(sensitivity2) ? sensitivity2 : kDefaultSensitivity;
    ReadBindings(reader);
}

void ReadAudio(CChunkReader reader) {
    // Works on a copy so that a failed read leaves the live options whole. Starting from the
    // current record also preserves quality and qualityChanged, which are not in the chunk.
    CAudioOptions audio = g_Options.audio;
    if (!reader.ReadFloat(audio.volume) || !reader.ReadBool(audio.musicOn) || !reader.ReadInt(audio.mode))
        return;
    if (!InUnitRange(audio.volume)) audio.volume = kDefaultVolume;
    if (audio.mode < 0 || audio.mode > 2) audio.mode = kDefaultAudioMode;
    g_Options.audio = audio;
}

void ReadLanguages(CChunkReader reader) {
    CLanguageOptions language;
    if (!reader.ReadInt(language.written) || !reader.ReadInt(language.spoken)) return;
    // Each index is corrected separately: a saved pair of 12 and 3 becomes 0 and 3.
    for (int32_t* index : {&language.written, &language.spoken})
        if (*index < 0 || *index >= kLanguageCount) *index = 0;
    g_Options.language = language;
}

void ReadDisplay(CChunkReader reader) {
    CDisplayOptions display = g_Options.display;
    if (!reader.ReadFloat(display.pictureLevel) ||
        !reader.ReadBytes(display.balances, sizeof(display.balances)) ||
        !reader.ReadBytes(display.levels, sizeof(display.levels)))
        return;
    // The resolution is not part of the saved chunk and is taken from the configuration instead.
    // Picture level, balances and detail levels are stored as read; ApplyDisplay limits the first
    // two, and the effects and texture steps ignore levels outside their range.
    display.spare = -1;
    display.resolutionWidth = g_GameConfig.Video.ResolutionWidth;
    display.resolutionHeight = g_GameConfig.Video.ResolutionHeight;
    g_Options.display = display;
}

void ReadGameplay(CChunkReader reader) {
    CGameplayOptions gameplay;
    if (!reader.ReadInt(gameplay.choice) || !reader.ReadFloat(gameplay.level) ||
        !reader.ReadBool(gameplay.flag) || !reader.ReadBool(gameplay.miniMapRotation))
        return;
    if (gameplay.choice < 0 || gameplay.choice > 2) gameplay.choice = kDefaultGameplayChoice;
    if (!InUnitRange(gameplay.level)) gameplay.level = kDefaultGameplayLevel;
    g_Options.gameplay = gameplay;
}

// ---- Applying the display options --------------------------------------------------------------------

void ApplyEffectsQuality(int32_t quality) {
    IOptionsSystems& systems = Systems();
    // An unknown quality, or a missing fire system, leaves all the settings below as they are,
    // including the fog, leaves, water and tyre mark switches.
    if (!systems.HasFireSystem() || quality < 0 || quality > 2) return;
    CGameConfig& config = g_GameConfig;
    config.FireSystem.CheapestFire = quality < 2;
    // Quality 0 uses fire mode 2, while 1 and 2 share mode 1. Qualities 0 and 1 both take the
    // cheapest fire and differ in this mode and in WaterDyn, which stays on for 1.
    systems.SetFireMode(quality == 0 ? 2 : 1);
    if (quality < 2) {
        config.AtmoFXes.WaterDyn = quality == 1;
        config.AtmoFXes.HandleFogPatches = false;
        config.AtmoFXes.HandleLeaves = false;
        config.TyreMarks.Enable = false;
        // Called after the switches above are written, so the restarted emitters can start from
        // the new settings.
        systems.RestartAtmosphericEmitters();
        systems.RemoveKind17Decals();
    } else {
        config.AtmoFXes.HandleFogPatches = true;
        config.AtmoFXes.HandleLeaves = true;
        config.AtmoFXes.WaterDyn = true;
        config.TyreMarks.Enable = true;
    }
}

void ApplyTextureDetail(int32_t detail) {
    static constexpr int32_t kDivisors[] = {4, 2, 1};
    // Detail 1 divides by 4, detail 2 by 2 and detail 3 by 1. Any other value keeps the divisor
    // already in force.
    if (detail >= 1 && detail <= 3) Systems().SetTextureDivisor(kDivisors[detail - 1]);
}

void ApplySceneryDetail(int32_t detail) {
    float q = float(detail);
    CGameConfig& config = g_GameConfig;
    // Linear scales: the default detail 5 gives a far visibility of 30, a scale range of 20 and a
    // level-of-detail multiplier of about 0.7. Detail 0 still sets distances but turns grass
    // rendering off.
    config.GrassSystem.FarVisibility = 4.0f * q + 10.0f;
    config.GrassSystem.ScaleRange = 3.0f * q + 5.0f;
    config.GrassSystem.EnableRendering = detail != 0;
    float lod = 0.1f * q + 0.2f;
    // The multiplier is capped at 1, which the formula reaches at detail 8. The refresh has to
    // follow, since it recomputes levels of detail from the value stored here.
    config.System.LodDistanceMultiplicator = std::min(lod == 0.0f ? 0.25f : lod, 1.0f);
    Systems().RefreshSceneryLevelsOfDetail();
}

void ApplyLightQuality(int32_t quality) {
    float l = float(quality);
    CGameConfig::SVideo& video = g_GameConfig.Video;
    // The default quality 6 gives specular distances of 34 and 55 and light distances of 66 and
    // 76. The drop-off stays below its cut-off for every quality from 0 up to 14 in the specular
    // pair.
    video.SpecularLightDropOff = 4.0f * l + 10.0f;
    video.SpecularLightCutOff = 5.0f * (l + 5.0f);
    video.LightDropOff = 6.0f * (l + 5.0f);
    video.LightCutOff = 6.0f * l + 40.0f;
}

}  // namespace

int32_t CurrentSpokenLanguage() {
    return g_spokenLanguage;
}

void SetOptionsSystems(IOptionsSystems* systems) {
    ZORVA_ASSERT_MAIN_THREAD();
    g_systems = systems ? systems : &g_noSystems;
}

IOptionsSystems& GetOptionsSystems() {
    return *g_systems;
}

int32_t SystemLanguageIndex() {
    static constexpr struct {
        const char* code;
        int32_t index;
    } kSystemLanguages[] = {{"fr", 1}, {"de", 2}, {"es", 3}, {"it", 4}, {"ru", 5},
                            {"pl", 6}, {"ja", 7}, {"ko", 8}, {"zh", 9}};
    std::string code = compat::UserLanguageCode();
    // Codes must match exactly, and the indices follow kLanguageCodes, where "de" is "GE" at 2.
    // "EN", "CS" and "CZ" have no row, so a system set to Czech gets 0.
    for (const auto& language : kSystemLanguages)
        if (code == language.code) return language.index;
    return 0;
}

namespace Options {

// Refills the record from initializers and configuration without applying audio, language or
// display; the caller has to run Apply for those.
void SetDefaults() {
    g_Options.audio = CAudioOptions{};
    g_Options.audio.quality = AudioQualityOf(g_GameConfig.Audio.SampleRate);
    // Clears everything but the kept bit. DefaultControls then restores the device bits, while the
    // inversion and vibration bits stay clear until ApplyControls derives them from the control
    // bytes.
    g_Options.flags &= kOptionFlagKept;
    DefaultLanguages();
    g_Options.display = CDisplayOptions{};
    g_Options.display.resolutionWidth = g_GameConfig.Video.ResolutionWidth;
    g_Options.display.resolutionHeight = g_GameConfig.Video.ResolutionHeight;
    g_Options.gameplay = CGameplayOptions{};
    g_Options.gameplay.miniMapRotation = g_GameConfig.Flash.EnableGPSMiniMapRotation;
    DefaultControls();
    Systems().SetControlVariables(g_Options.flags);
}

void DefaultLanguages() {
    CLanguageOptions& language = g_Options.language;
    // The system language goes in first as the fallback, because ConfigLanguage writes its result
    // just when CONF.INI supplies a usable code. Written and spoken language can therefore end up
    // different.
    language.written = language.spoken = SystemLanguageIndex();
    const CGameConfig::SSystem& system = g_GameConfig.System;
    ConfigLanguage("DefaultWrittenLanguage", system.DefaultWrittenLanguage, language.written);
    ConfigLanguage("DefaultSpokenLanguage", system.DefaultSpokenLanguage, language.spoken);
}

void DefaultControls() {
    CControlOptions& controls = g_Options.controls;
    controls.invertVertical = g_GameConfig.SubjView.ForceInvertUpDown;
    controls.invertHorizontal = g_GameConfig.SubjView.ForceInvertLeftRight;
    controls.vibration = !g_GameConfig.System.DisableVibration;
    controls.sensitivity1 = controls.sensitivity2 = kDefaultSensitivity;
    // Starting state for UpdateDeviceFlags: camera on the mouse, no pad, no joystick.
    g_Options.flags = (g_Options.flags | kOptionFlagCameraOnMouse) & ~(kOptionFlagPad | kOptionFlagJoystick);
    // The configuration's own set: CONF.INI's device configuration when it binds anything.
    CBindingSet& active = CInputConfig::ActiveBindings();
    const CBindingSet& user = CInputConfig::UserBindings();
    const CBindingSet* source = user.count > 0 ? &user : CInputConfig::DefaultBindings();
    // The copy must come before UpdateDeviceFlags, which reads the active set. It is skipped when
    // there is no source or the active set has no entries to copy into.
    if (source && active.entries) CInputConfig::CopyBindingSet(active, *source);
    ReactivateBindings();
    UpdateDeviceFlags();
}

// Field order and types here must mirror the Read functions. Audio quality, resolution and the
// control bytes are not written as such; inversion and vibration are saved through their flag
// bits, so ApplyControls must have run after a change to them.
void Write(CChunkWriter& stream) {
    const COptions& o = g_Options;
    stream.BeginReplacingChunk(kOptionsTag, kOptionsVersion, false);
    WriteChild(stream, kFlagsTag, kFlagsVersion, [&] { stream.WriteWord(o.flags); });
    WriteChild(stream, kAudioTag, kAudioVersion, [&] {
        stream.WriteFloat(o.audio.volume);
        stream.WriteBool(o.audio.musicOn);
        stream.WriteInt(o.audio.mode);
    });
    WriteChild(stream, kLanguageTag, kLanguageVersion, [&] {
        stream.WriteInt(o.language.written);
        stream.WriteInt(o.language.spoken);
    });
    WriteChild(stream, kDisplayTag, kDisplayVersion, [&] {
        stream.WriteFloat(o.display.pictureLevel);
        stream.WriteBytes(o.display.balances, sizeof(o.display.balances));
        stream.WriteBytes(o.display.levels, sizeof(o.display.levels));
    });
    WriteChild(stream, kGameplayTag, kGameplayVersion, [&] {
        stream.WriteInt(o.gameplay.choice);
        stream.WriteFloat(o.gameplay.level);
        stream.WriteBool(o.gameplay.flag);
        stream.WriteBool(o.gameplay.miniMapRotation);
    });
    WriteChild(stream, kControlsTag, kControlsVersion, [&] {
        stream.WriteFloat(o.controls.sensitivity1);
        stream.WriteFloat(o.controls.sensitivity2);
        WriteBindings(stream);
    });
    stream.EndChunk();
}

void Read(CChunkWriter& stream) {
    if (stream.EnterChunk(kOptionsTag, kOptionsVersion)) {
        // The flags are read before the controls because a refused binding set makes
        // DefaultControls rewrite the device bits, which a later read of the flag word would undo.
        ReadChild(stream, kFlagsTag, kFlagsVersion,
                  [](CChunkReader reader) { reader.ReadWord(g_Options.flags); });
        ReadChild(stream, kAudioTag, kAudioVersion, ReadAudio);
        ReadChild(stream, kLanguageTag, kLanguageVersion, ReadLanguages);
        ReadChild(stream, kDisplayTag, kDisplayVersion, ReadDisplay);
        ReadChild(stream, kControlsTag, kControlsVersion, ReadControls);
        ReadChild(stream, kGameplayTag, kGameplayVersion, ReadGameplay);
        stream.LeaveChunk();
        CControlOptions& controls = g_Options.controls;
        // Rebuilt from the flag word after all children are read, so these values also replace any
        // control bytes DefaultControls set during the read. With no flags child, the flags
        // already in memory are used.
        controls.invertVertical = (g_Options.flags & kOptionFlagInvertVertical) != 0;
        controls.invertHorizontal = (g_Options.flags & kOptionFlagInvertHorizontal) != 0;
        controls.vibration = (g_Options.flags & kOptionFlagVibration) != 0;
    }
    // Runs even when the stream has no options chunk, so the systems then receive the values
    // already in the record.
    Apply();
}

void Apply() {
    ZORVA_ASSERT_MAIN_THREAD();
    ApplyAudio();
    ApplyLanguage();
    ApplyDisplay();
    ApplyControls();
}

void ApplyAudio() {
    IOptionsSystems& systems = Systems();
    const CAudioOptions& audio = g_Options.audio;
    // The music switch is sent as full or zero volume on its own channel type; the player's volume
    // goes to the other channel.
    systems.SetChannelVolume(kMusicChannel, audio.musicOn ? 1.0f : 0.0f);
    if (systems.SetChannelVolume(kVoiceChannel, audio.volume))
        systems.SetGlobalVolume(std::clamp(audio.volume, 0.0f, 1.0f));
    static constexpr struct {
        int32_t sampleRate, reverbComplexity;
    } kQualities[] = {{32000, 8}, {44100, 10}, {48000, 12}};
    // Clamping keeps the table index valid for any stored quality. Quality 1, for example, selects
    // 44100 Hz and a reverb complexity of 10.
    const auto& quality = kQualities[std::clamp(audio.quality, 0, 2)];
    g_GameConfig.Audio.SampleRate = quality.sampleRate;
    g_GameConfig.Audio.ReverbComplexity = quality.reverbComplexity;
}

void ApplyLanguage() {
    IOptionsSystems& systems = Systems();
    systems.RunLanguageCallback();
    g_spokenLanguage = g_Options.language.spoken;
    g_LanguageFileManager.SetLanguage(g_Options.language.written);
    // Both refreshes come after the spoken index and the written language are set, so what they
    // reload matches the new choice.
    systems.RefreshInterfaceLanguage();
    systems.RefreshClusterLanguageBanks();
}

void ApplyDisplay() {
    IOptionsSystems& systems = Systems();
    const CDisplayOptions& display = g_Options.display;
    if (systems.HasDisplayDevice()) {
        // A balance of 0.5 is neutral and gives 0; 0.75 gives 5, 0 gives -10 and 1 gives 10.
        auto balance = [&](int i) { return TruncateLimited((display.balances[i] - 0.5f) * 20.0f, -10, 10); };
        systems.SetDisplayDeviceLevels(TruncateLimited(display.pictureLevel * 10.0f, 0, 10), balance(0),
                                       balance(2), balance(1));
    }
    ApplyEffectsQuality(display.levels[CDisplayOptions::kEffects]);
    ApplyTextureDetail(display.levels[CDisplayOptions::kTextures]);
    ApplySceneryDetail(display.levels[CDisplayOptions::kScenery]);
    ApplyLightQuality(display.levels[CDisplayOptions::kLights]);
    g_Options.lastLevelOn = display.levels[CDisplayOptions::kLast] == 1;
    systems.SetToneMappingAllowed(display.levels[CDisplayOptions::kEffects] == 1);
}

void ApplyControls() {
    const CControlOptions& controls = g_Options.controls;
    uint32_t& flags = g_Options.flags;
    // The three bits are cleared and built again from the control bytes, while the device bits and
    // the kept bit pass through unchanged.
    flags &= ~(kOptionFlagInvertVertical | kOptionFlagInvertHorizontal | kOptionFlagVibration);
    if (controls.invertVertical) flags |= kOptionFlagInvertVertical;
    if (controls.invertHorizontal) flags |= kOptionFlagInvertHorizontal;
    if (controls.vibration) flags |= kOptionFlagVibration;
    CInputConfig* config = ActiveConfig();
    // Switching vibration off must also end rumbles that are already running.
    if (config && !controls.vibration) config->EndRumbles();
    ReactivateBindings();
    Systems().SetControlVariables(flags);
}

bool DisplayOptionsEqual(const CDisplayOptions& a, const CDisplayOptions& b) {
    // Floats are compared exactly, so the smallest change counts as a difference. The spare word
    // and the resolutionChanged mark are left out of the comparison.
    return a.pictureLevel == b.pictureLevel &&
           std::equal(std::begin(a.balances), std::end(a.balances), b.balances) &&
           std::equal(std::begin(a.levels), std::end(a.levels), b.levels) &&
           a.resolutionWidth == b.resolutionWidth && a.resolutionHeight == b.resolutionHeight;
}

void CopyDisplayOptions(CDisplayOptions& active, const CDisplayOptions& source) {
    // The sizes must be compared before the assignment overwrites the active ones. Going from
    // 800x600 to 1024x768 sets the mark; with equal sizes the mark is whatever the source carries.
    bool resized = active.resolutionWidth != source.resolutionWidth ||
                   active.resolutionHeight != source.resolutionHeight;
    active = source;
    if (resized) active.resolutionChanged = true;
}

bool GameplayOptionsEqual(const CGameplayOptions& a, const CGameplayOptions& b) {
    return a.choice == b.choice && a.level == b.level && a.flag == b.flag &&
           a.miniMapRotation == b.miniMapRotation;
}

}  // namespace Options
