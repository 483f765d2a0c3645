// Fuzzes `vmf write` and `vmf build`. The first byte chooses what the rest is: the movie source itself
// (written, then built), or a PNG image, a font file or a WAVE sound that a fixed source names (built), so
// that libpng's, FreeType's and the tool's own reading of damaged files is driven through the compiler.
// Each run writes its files or answers 1 (bad input, with a message). A source naming an absolute path
// or a parent folder is only parsed: a device such as /dev/zero would be read for ever.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/content_tool_fuzz.h"
#include "fuzz/json_paths_fuzz.h"
#include "tools/content/content_tool.h"
#include "tools/content/json.h"

namespace {

// A movie source that uses the named file, with the shapes, texts and sounds that read what it gave.
const char* SourceFor(unsigned kind) {
    switch (kind) {
        case 1:
            return R"({"name": "FUZZ", "stage": [64, 64], "frameRate": 20, "timeline": [
                {"bitmap": 1, "png": "input.png"},
                {"shape": 2, "fills": [{"bitmap": 1}], "paths": [{"fill": 1, "contours": [[[0, 0], [200, 0], [200, 200], [0, 200]]]}]},
                {"place": {"depth": 1, "character": 2}}, {"showFrame": true}]})";
        case 2:
            return R"({"name": "FUZZ", "stage": [64, 64], "frameRate": 20, "timeline": [
                {"font": 1, "atlas": 2, "file": "input.ttf", "pixels": 12, "chars": "Az09 "},
                {"text": 3, "font": 1, "size": 240, "colour": "#FFFFFFFF", "at": [0, 300], "string": "Az 09"},
                {"place": {"depth": 1, "character": 3}}, {"showFrame": true}]})";
        default:
            return R"({"name": "FUZZ", "stage": [64, 64], "frameRate": 20, "timeline": [
                {"sound": 1, "wav": "input.wav"}, {"startSound": 1}, {"showFrame": true}]})";
    }
}

void Run(const std::vector<std::string>& args) {
    const int rc = RunContentTool(args, zorva::fuzz::Sink(), zorva::fuzz::Sink());
    if (rc != 0 && rc != 1) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::string& folder = zorva::fuzz::ToolFolder();
    const unsigned kind = data[0] % 4;
    std::string source;
    if (kind == 0) {
        JsonValue json;
        std::string error;
        if (!ParseJson(std::string(reinterpret_cast<const char*>(data + 1), size - 1), &json, &error) ||
            !zorva::fuzz::PathsStayInside(json))
            return 0;
        source = zorva::fuzz::WriteToolFile("movie.json", data + 1, size - 1);
        Run({"vmf", "write", source, folder + "/written.vmf"});
    } else {
        static const char* const kNames[] = {"", "input.png", "input.ttf", "input.wav"};
        zorva::fuzz::WriteToolFile(kNames[kind], data + 1, size - 1);
        const std::string text = SourceFor(kind);
        source = zorva::fuzz::WriteToolFile("movie.json", reinterpret_cast<const uint8_t*>(text.data()),
                                            text.size());
    }
    Run({"vmf", "build", source, folder});
    return 0;
}
