// The content tool run in-process, with what it prints caught: shared by the tool's test sources.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tools/content/content_tool.h"

namespace zorva::test {

struct ToolRun {
    int code;
    std::string out, err;
};

// Closing a memory stream finishes its buffer (and may move it): read it only afterwards.
inline std::string DrainMemoryStream(std::FILE* f, char** buffer, size_t* size) {
    std::fclose(f);
    std::string text(*buffer, *size);
    std::free(*buffer);
    return text;
}

inline ToolRun RunTool(const std::vector<std::string>& args) {
    char *out = nullptr, *err = nullptr;
    size_t outSize = 0, errSize = 0;
    std::FILE* o = open_memstream(&out, &outSize);
    std::FILE* e = open_memstream(&err, &errSize);
    const int code = RunContentTool(args, o, e);
    std::string outText = DrainMemoryStream(o, &out, &outSize);
    return {code, outText, DrainMemoryStream(e, &err, &errSize)};
}

inline std::string AsText(const std::vector<uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

}  // namespace zorva::test
