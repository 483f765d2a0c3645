// Fuzzes the content tool's builders from JSON: the input (after its first byte, which chooses the command)
// written as the description file of a build command, and built into a file of the target's folder. Each
// command writes its output or answers 1 (bad input, with a message). A description naming an absolute
// path or a parent folder is only parsed: a device such as /dev/zero would be read for ever.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/content_tool_fuzz.h"
#include "fuzz/json_paths_fuzz.h"
#include "tools/content/content_tool.h"
#include "tools/content/json.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::vector<std::vector<std::string>> kCommands = {
        {"xmb", "build"},       {"particles", "build"}, {"effect", "build"},    {"effect", "track"},
        {"physics", "build"},   {"liquid", "build"},    {"cinematic", "build"}, {"clip", "build"},
        {"animgraph", "build"}, {"wav", "build"},
    };
    if (size == 0) return 0;
    JsonValue json;
    std::string error;
    if (!ParseJson(std::string(reinterpret_cast<const char*>(data + 1), size - 1), &json, &error) ||
        !zorva::fuzz::PathsStayInside(json))
        return 0;
    std::vector<std::string> args = kCommands[data[0] % kCommands.size()];
    args.push_back(zorva::fuzz::WriteToolFile("input.json", data + 1, size - 1));
    args.push_back(zorva::fuzz::ToolFolder() + "/output");
    const int rc = RunContentTool(args, zorva::fuzz::Sink(), zorva::fuzz::Sink());
    if (rc != 0 && rc != 1) std::abort();
    return 0;
}
