// Shader token streams assembled from shader assembly, and cache files written with the content tool.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "tools/content/graphics/shader_cache_tool.h"
#include "tools/content/json.h"

namespace shadertest {

inline const char* const kVertexSource = "vs_3_0\ndcl_position v0\ndcl_position o0\nmov o0, v0\n";
inline const char* const kRedSource = "ps_3_0\ndef c0, 1, 0, 0, 1\nmov oC0, c0\n";
inline const char* const kBlueSource = "ps_3_0\ndef c0, 0, 0, 1, 1\nmov oC0, c0\n";

inline std::vector<uint32_t> Assemble(const char* source) {
    std::vector<uint32_t> tokens;
    std::string error;
    EXPECT_TRUE(AssembleShader(source, &tokens, &error)) << error;
    return tokens;
}

// A shader of the manifest: {"name", "kind"} or {"key"}, with its two sources.
inline std::string Shader(const std::string& identity, const char* pixel = kRedSource) {
    auto quoted = [](const char* text) {
        std::string out = "\"";
        for (const char* c = text; *c; ++c)
            out += *c == '\n' ? std::string("\\n") : std::string(1, *c);
        return out + "\"";
    };
    return "{" + identity + ", \"vs\": " + quoted(kVertexSource) + ", \"ps\": " + quoted(pixel) + "}";
}

// Writes the cache files of a manifest into folder with the content tool.
inline void BuildCache(const std::string& manifest, const std::string& folder) {
    JsonValue json;
    std::string error;
    ASSERT_TRUE(ParseJson(manifest, &json, &error)) << error;
    ASSERT_TRUE(BuildShaderCache(json, "", folder, &error)) << error;
}

// A file read into 4-byte aligned memory.
struct AlignedFile {
    explicit AlignedFile(const std::string& path) {
        const std::vector<unsigned char> bytes = zorva::test::ReadBytes(path);
        size = bytes.size();
        words.assign((size + 3) / 4, 0);
        if (size) std::memcpy(words.data(), bytes.data(), size);
    }
    const uint8_t* data() const { return reinterpret_cast<const uint8_t*>(words.data()); }
    std::vector<uint32_t> words;
    size_t size = 0;
};

}  // namespace shadertest
