// Fuzzes the reading of binding texts as CONF.INI gives them: a "[Devices] ConfigUsed" section and its
// "SetAction" lines, selected into the active set and checked against devices that are not there.
#include <cstddef>
#include <cstdint>

#include "game/core/config/ini_file.h"
#include "game/core/input/input_config.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CIniFile ini;
    ini.LoadFromMemory(reinterpret_cast<const char*>(data), uint32_t(size));
    CInputConfig config;
    config.Init(0, PL_ACTION_COUNT);
    config.SelectBindings(ini);
    config.ValidateBindings();
    CInputConfig::AreAllActionsBound(CInputConfig::ActiveBindings());
    config.MixesDevices(CInputConfig::ActiveBindings());
    config.End();
    CInputConfig::ReleaseBindingSets();
    return 0;
}
