/*
 * Turns the INI file into the game's typed configuration. LoadConfigIni fills the shared reader,
 * LoadGameConfig resets a configuration and reads each key that VisitConfigKeys names, and
 * RefuseBadConfigCounts then puts defaults back where a count that sizes memory is out of range.
 * The last step needs the same INI data as the load, because it reads the raw values again.
 */
#include "game/core/config/game_config.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <type_traits>

#include "game/core/config/game_config_keys.h"
#include "game/core/config/ini_file.h"

// A string field is passed to the reader as its whole value buffer, so the two sizes must agree.
static_assert(sizeof(ConfigString) == CIniFile::kValueSize);

CGameConfig g_GameConfig;
CIniFile g_ConfigIni;

// Both paths are relative to the working directory, and the one two levels up wins. The reason is
// written only when both fail, so a caller sees nothing in it after a successful fallback.
bool LoadConfigIni(std::string* why) {
    if (g_ConfigIni.Load("../../CONF.INI")) return true;
    // Copied before the second attempt, which can replace the reader's failure text.
    std::string first = g_ConfigIni.LoadFailure();
    if (g_ConfigIni.Load("CONF.INI")) return true;
    if (why) *why = "../../CONF.INI: " + first + "; CONF.INI: " + g_ConfigIni.LoadFailure();
    return false;
}

void LoadGameConfig(CGameConfig& config) {
    LoadGameConfig(config, g_ConfigIni);
}

void LoadGameConfig(CGameConfig& config, const CIniFile& ini) {
    // Starting from the defaults means that a key absent from the file keeps its default, and that
    // a second load carries nothing over from the first.
    config = CGameConfig{};
    VisitConfigKeys(config, [&ini](const char* section, const char* key, auto& field) {
        using Field = std::remove_reference_t<decltype(field)>;
        // The type of the field picks the reader at compile time, so a key's type is stated only
        // once, in its declaration.
        if constexpr (std::is_same_v<Field, ConfigString>)
            ini.GetString(section, key, field);
        else if constexpr (std::is_same_v<Field, int32_t>)
            ini.GetInt(section, key, field);
        else if constexpr (std::is_same_v<Field, bool>)
            ini.GetBool(section, key, field);
        else {
            // A field of some new type stops the build here instead of being read as a float.
            static_assert(std::is_same_v<Field, float>);
            ini.GetFloat(section, key, field);
        }
    });

    // Each lookup stands alone, so the values derived from others are set once every key is read.
    CGameConfig::SVideo& video = config.Video;
    video.ActiveResolutionWidth = video.ResolutionWidth;
    video.ActiveResolutionHeight = video.ResolutionHeight;
    // The shadow size is capped by the smaller side of the resolution: 2048 at 1280 by 720 becomes
    // 720.
    video.ShadowSize = std::min({video.ShadowSize, video.ResolutionWidth, video.ResolutionHeight});
}

namespace {

constexpr int32_t kMaxElements = 1 << 20;     // far above every default: a pool of that many is still modest
constexpr int32_t kMaxBufferBytes = 1 << 26;  // 64 MiB

// Both bounds are inclusive. Section and key must be spelled exactly as VisitConfigKeys passes
// them, since a rule that matches no visited key has no effect.
constexpr ConfigCountRule kCountRules[] = {
    {"Video", "MaxDisplayList", 1, kMaxElements},
    {"Video", "MaxDisplayListPrimitives", 1, kMaxElements},
    {"Video", "DisplayListVertexBufferSize", 1, kMaxBufferBytes},
    {"Video", "DisplayListIndexBufferSize", 1, kMaxBufferBytes},
    {"Video", "MaxDebugLines", 0, kMaxElements},  // 0: no debug lines are drawn
    {"System", "MaxPointerNodes", 1, kMaxElements},
    {"System", "MaxAiEntityNodes", 1, kMaxElements},
    {"System", "MaxAiTeamNodes", 1, kMaxElements},
    {"System", "MaxAiStimuluNodes", 1, kMaxElements},
    {"System", "MaxZorvaTeamAttackInfoNodes", 1, kMaxElements},
    {"System", "MaxAiStimEntityNode", 1, kMaxElements},
    {"System", "MaxFightInfoNode", 1, kMaxElements},
    {"System", "MaxStimuluMemoryNode", 1, kMaxElements},
    {"System", "MaxComboMemoryNode", 1, kMaxElements},
    {"System", "MaxBloodTrailNode", 1, kMaxElements},
    {"System", "MaxClusterBanks", 1, 4096},
    {"System", "MaxVisibilityTestObjects", 1, kMaxElements},
    {"System", "MaxVisibilityContainers", 1, kMaxElements},
    {"System", "MaxPortalFrustumPlanes", 1, kMaxElements},
    {"System", "MaxPortalLocations", 1, kMaxElements},
    {"System", "MaxCarriedEntities", 1, kMaxElements},
    {"System", "MaxCarriedZones", 1, kMaxElements},
    {"System", "MaxCarriedPaths", 1, kMaxElements},
    {"System", "MaxCarriedFxes", 1, kMaxElements},
    // Each frame keeps 2 matrices and 4 transforms per count: 80 MiB at this bound.
    {"System", "MaxAnimMatrices", 1, 1 << 18},
    {"System", "MaxAnimTrackFxes", 1, kMaxElements},
    {"System", "MaxRatzProjectiles", 1, kMaxElements},
    {"System", "MaxBulletProxies", 1, kMaxElements},
    {"System", "MaxHiddenBones", 1, kMaxElements},
    {"System", "MaxMicroSkeletons", 1, kMaxElements},
    {"System", "MaxEntitiesInCinematic", 1, kMaxElements},
    {"System", "MaxMultipleInstances", 1, kMaxElements},
    {"Script", "MaxLuaThreadNodes", 1, kMaxElements},
    {"Script", "MaxLuaBlockingFunctionsParams", 1, kMaxElements},
    {"Streaming", "MaxSimultaneousSectors", 1, 4096},
    {"Streaming", "MaxSimultaneousAreas", 1, 4096},
    {"Flash", "NumActionVars", 1, kMaxElements},
    {"Flash", "ClipVertexCount", 1, kMaxElements},
    {"Flash", "MaxButtonInstances", 1, kMaxElements},
    {"Flash", "MaxUniqueTips", 1, kMaxElements},
    {"Fx", "MaxFxBlank", 1, kMaxElements},
    {"Fx", "MaxFxParticles", 1, kMaxElements},
    {"Fx", "MaxFxComposite", 1, kMaxElements},
    {"Fx", "MaxFxRandom", 1, kMaxElements},
    {"Fx", "MaxFxMaterialSelector", 1, kMaxElements},
    {"Fx", "MaxFxLanguageSelector", 1, kMaxElements},
    {"Fx", "MaxFxSound", 1, kMaxElements},
    {"Physics", "MaxMutex", 1, 65536},
    {"Physics", "MaxQueuedEvents", 1, kMaxElements},
    // The registry keeps one bit per pair of controllers: n (n + 1) / 2 bits, 16 MiB at this bound.
    {"Physics", "MaxRegisteredControllers", 1, 16384},
    {"Physics", "MaxCharacterCarriers", 1, kMaxElements},
    {"Physics", "MaxCharacterContacts", 1, kMaxElements},
    {"Animation", "NbCmdPlayMax", 1, kMaxElements},
    {"Animation", "NbCmdBlendNMax", 1, kMaxElements},
    {"Animation", "NbCmdMixerMax", 1, kMaxElements},
    {"Animation", "NbCmdExecMax", 1, kMaxElements},
    {"Animation", "NbCmdSetVarMax", 1, kMaxElements},
    {"Animation", "NbCmdSwitchMax", 1, kMaxElements},
    {"Animation", "NbCmdOperatorMax", 1, kMaxElements},
    {"Animation", "NbCmdFilterMax", 1, kMaxElements},
    {"Animation", "NbCmdMixTransMax", 1, kMaxElements},
};

// Null means the key has no rule, and its value is then accepted as read. The comparison is
// case-sensitive.
const ConfigCountRule* FindCountRule(const char* section, const char* key) {
    for (const ConfigCountRule& rule : kCountRules)
        if (std::strcmp(rule.section, section) == 0 && std::strcmp(rule.key, key) == 0) return &rule;
    return nullptr;
}

}  // namespace

// The count is optional, and the array is static, so the caller must not free it.
const ConfigCountRule* ConfigCountRules(size_t* count) {
    if (count) *count = std::size(kCountRules);
    return kCountRules;
}

// Returns one message for each count put back to its default; an empty list means that every ruled
// count was accepted.
std::vector<std::string> RefuseBadConfigCounts(CGameConfig& config, const CIniFile& ini) {
    std::vector<std::string> refusals;
    CGameConfig defaults;
    // The defaults' fields are visited in the same order as the config's.
    std::vector<int32_t> defaultValues;
    // Only integer fields with a rule are collected, so the list lines up with the second visit
    // solely because both apply the same two tests.
    VisitConfigKeys(defaults, [&](const char* section, const char* key, auto& field) {
        if constexpr (std::is_same_v<std::remove_reference_t<decltype(field)>, int32_t>)
            if (FindCountRule(section, key)) defaultValues.push_back(field);
    });
    size_t next = 0;
    VisitConfigKeys(config, [&](const char* section, const char* key, auto& field) {
        if constexpr (std::is_same_v<std::remove_reference_t<decltype(field)>, int32_t>) {
            const ConfigCountRule* rule = FindCountRule(section, key);
            if (!rule) return;
            // The default is taken before the value is judged, so accepted fields use up theirs
            // too. Otherwise the next refused field would receive the default of an earlier one.
            const int32_t fallback = defaultValues[next++];
            // A number beyond 32 bits is no integer to the reader, which would keep the default silently.
            int32_t asInt = 0;
            float asNumber = 0.0f;
            // For example, 3000000000 exceeds the 32-bit maximum of 2147483647, so the integer
            // read fails while the float read succeeds. The field then holds its default, which
            // would pass the range test below, so this case has to be caught first.
            const bool tooWide = !ini.GetInt(section, key, asInt) && ini.GetFloat(section, key, asNumber);
            char line[512];
            if (tooWide) {
                std::snprintf(line, sizeof line,
                              "[%s] %s %.0f is refused: the count sizes memory and must lie in %" PRId32
                              "..%" PRId32 "; the default %" PRId32 " is used",
                              section, key, double(asNumber), rule->min, rule->max, fallback);
            } else if (field < rule->min || field > rule->max) {
                // With bounds 1 to 4096, a value of 4096 is kept and 4097 is refused.
                std::snprintf(line, sizeof line,
                              "[%s] %s %" PRId32
                              " is refused: the count sizes memory and must lie in %" PRId32 "..%" PRId32
                              "; the default %" PRId32 " is used",
                              section, key, field, rule->min, rule->max, fallback);
            } else {
                return;
            }
            // Overwritten only after the message is built, because the message quotes the refused
            // value.
            field = fallback;
            refusals.emplace_back(line);
        }
    });
    return refusals;
}
