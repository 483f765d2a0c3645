// The shader files the render thread is asked to load when the engine is created: the shader
// definitions first (flags 0, 1), every [Shaders] "LoadShader" value of CONF.INI in file order below
// [Shaders] ShadersPath, and the shader definitions again last (flags 1, 0).
#pragma once

#include <cstdint>
#include <vector>

class CIniFile;

struct ShaderLoadRequest {
    char name[256];  // at most 255 characters; longer names are cut
    uint8_t first;
    uint8_t second;
};

std::vector<ShaderLoadRequest> ShaderLoadRequests(const CIniFile& ini, const char* shadersPath);
