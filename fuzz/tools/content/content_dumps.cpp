// Fuzzes the content tool's dump and list commands: the input written to a file and read by the command its
// first byte chooses, as a user runs the tool on a damaged file. Each command prints its dump or answers 1
// (bad input, with a message); a damaged file is never taken for a wrong command line.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/content_tool_fuzz.h"
#include "tools/content/content_tool.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::vector<std::vector<std::string>> kCommands = {
        {"xmb", "dump"},    {"particles", "dump"}, {"effect", "dump"}, {"physics", "dump"},
        {"liquid", "dump"}, {"cinematic", "dump"}, {"clip", "dump"},   {"animgraph", "dump"},
        {"vmf", "dump"},    {"container", "list"}, {"portals", "obj"},
    };
    if (size == 0) return 0;
    std::vector<std::string> args = kCommands[data[0] % kCommands.size()];
    args.push_back(zorva::fuzz::WriteToolFile("input", data + 1, size - 1));
    const int rc = RunContentTool(args, zorva::fuzz::Sink(), zorva::fuzz::Sink());
    if (rc != 0 && rc != 1) std::abort();
    return 0;
}
