#include "game/core/config/game_config.h"

#include <algorithm>
#include <type_traits>

#include "game/core/config/game_config_keys.h"
#include "game/core/config/ini_file.h"

static_assert(sizeof(ConfigString) == CIniFile::kValueSize);

CGameConfig g_GameConfig;
CIniFile g_ConfigIni;

bool LoadConfigIni(std::string* why) {
    if (g_ConfigIni.Load("../../CONF.INI")) return true;
    std::string first = g_ConfigIni.LoadFailure();
    if (g_ConfigIni.Load("CONF.INI")) return true;
    if (why) *why = "../../CONF.INI: " + first + "; CONF.INI: " + g_ConfigIni.LoadFailure();
    return false;
}

void LoadGameConfig(CGameConfig& config) {
    LoadGameConfig(config, g_ConfigIni);
}

void LoadGameConfig(CGameConfig& config, const CIniFile& ini) {
    config = CGameConfig{};
    VisitConfigKeys(config, [&ini](const char* section, const char* key, auto& field) {
        using Field = std::remove_reference_t<decltype(field)>;
        if constexpr (std::is_same_v<Field, ConfigString>)
            ini.GetString(section, key, field);
        else if constexpr (std::is_same_v<Field, int32_t>)
            ini.GetInt(section, key, field);
        else if constexpr (std::is_same_v<Field, bool>)
            ini.GetBool(section, key, field);
        else {
            static_assert(std::is_same_v<Field, float>);
            ini.GetFloat(section, key, field);
        }
    });

    // Each lookup stands alone, so the values derived from others are set once every key is read.
    CGameConfig::SVideo& video = config.Video;
    video.ActiveResolutionWidth = video.ResolutionWidth;
    video.ActiveResolutionHeight = video.ResolutionHeight;
    video.ShadowSize = std::min({video.ShadowSize, video.ResolutionWidth, video.ResolutionHeight});
}
