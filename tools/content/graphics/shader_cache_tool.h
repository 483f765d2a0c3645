// Shader caches from shader assembly: the token files, their list "Shaders.lst" and the prepared archive
// "Offline.sha" of a cache folder, and a text listing of one.
//
// Manifest (JSON):
//   {"files": [{"key": "1ACA1AEB6207BD2B", "time": 0, "names": ["..."], "shaders": [SHADER, ...]}, ...],
//    "offline": {"shaders": [SHADER, ...],
//                "kinds": [{"name": "InvalidShader", "kinds": 3}, ...],
//                "aliases": [{"name": "...", "target": "..."}, ...]}}
//   SHADER: {"key": "HEX"} or {"name": "...", "kind": 0..8, "spec": "HEX"}, with "vs" and "ps" (assembly
//   text) or "vs_file" and "ps_file" (paths beside the manifest), optionally "word" (0..65535) and the
//   constant tables "vs_symbols" and "ps_symbols": [{"name", "set" (0 bool, 1 int4, 2 float4, 3 sampler),
//   "register", "count"}, ...].
// Every list line is written as count, KEY, time and names; the files follow in manifest order.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/content/json.h"

// Assembles Shader Model 3 assembly into a token stream. Pixel shaders get the usages of their input
// declarations (dcl_texcoord0 v0 ...) written into the declaration tokens, which the assembler leaves as
// POSITION. False with a message on an assembly error.
bool AssembleShader(const std::string& source, std::vector<uint32_t>* tokens, std::string* error);

// A constant of the table the assembler writes into the stream's constant-table comment ("CTAB").
struct ShaderSymbol {
    std::string name;
    uint32_t registerSet = 2;  // 0 bool, 1 int4, 2 float4, 3 sampler
    uint32_t registerIndex = 0;
    uint32_t registerCount = 1;
    uint32_t parameterClass = 1;  // 0 scalar, 1 vector, 2 and 3 matrices, 4 object
    uint32_t parameterType = 3;   // 1 bool, 2 int, 3 float, 10 sampler, 11 to 14 1-D, 2-D, 3-D, cube samplers
};
// The same, with a constant table describing the symbols.
bool AssembleShader(const std::string& source, const std::vector<ShaderSymbol>& symbols,
                    std::vector<uint32_t>* tokens, std::string* error);

// Writes the cache files a manifest describes into folder (created when missing).
bool BuildShaderCache(const JsonValue& manifest, const std::string& baseDir, const std::string& folder,
                      std::string* error);

// The list, every token file it names and the prepared archive of a cache folder, as text; false (the text
// still written, damaged files marked) when any of them is damaged.
bool DumpShaderCache(const std::string& folder, std::string* text, std::string* error);

// The commands "shader-cache build MANIFEST.json FOLDER" and "shader-cache dump FOLDER".
bool RunShaderCacheBuild(const std::string& manifestPath, const std::string& folder, std::string* error);
bool RunShaderCacheDump(const std::string& folder, std::FILE* out, std::string* error);
