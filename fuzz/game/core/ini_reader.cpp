// Fuzzes the INI reader on in-memory texts: the check for any setting, every getter, the enumeration and the
// token reader over a few sections and keys, with and without a section.
#include <cstddef>
#include <cstdint>

#include "game/core/config/ini_file.h"

namespace {

struct Walk {
    const CIniFile* ini;
    uint32_t tokens;
};

void ReadLine(const char*, int32_t, void* userdata, const char* position) {
    auto* walk = static_cast<Walk*>(userdata);
    char token[CIniFile::kValueSize];
    while (position && walk->tokens++ < 64)
        position = walk->ini->NextQuotedToken(position, token);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CIniFile ini;
    ini.LoadFromMemory(reinterpret_cast<const char*>(data), uint32_t(size));
    (void)ini.HoldsAnySetting();
    static const char* const kSections[] = {"Video", "S", "DeviceConfig_Keys", nullptr};
    static const char* const kKeys[] = {"MaxFPS", "K", "SetAction"};
    for (const char* section : kSections) {
        for (const char* key : kKeys) {
            char text[CIniFile::kValueSize];
            int32_t integer = 0;
            float real = 0;
            bool flag = false;
            ini.GetString(section, key, text);
            ini.GetString(section, key, text, true);
            ini.GetInt(section, key, integer);
            ini.GetInt(section, key, integer, -5, 5);
            ini.GetFloat(section, key, real);
            ini.GetBool(section, key, flag);
            Walk walk{&ini, 0};
            ini.CountValues(section, key, ReadLine, &walk);
        }
    }
    return 0;
}
