/*
 * Ties the steps of a model import together and drives the two commands built on them. A file or a
 * block of memory goes through ReadIsolated, which yields the scene as bytes, and then through
 * ImportHandedOver, which fills the ImportedModel. The commands start from the file form: one
 * writes the model's pictures and manifest into a folder, the other prints the model as JSON.
 * Reasons come up through `why` without the path, so the commands put the input's path in front
 * when a model is refused.
 */
#include "tools/content/graphics/model_import.h"

#include <filesystem>
#include <set>

#include "tools/content/graphics/model_import_parts.h"
#include "tools/content/tool_files.h"

namespace zorva::tools {

namespace fs = std::filesystem;

bool ImportModelFile(const std::string& path, const ModelImportOptions& options, ImportedModel* model,
                     std::string* why) {
    std::error_code ec;
    // With the error_code form a failed query counts as "not a regular file" instead of throwing,
    // so a folder gets the same answer as a missing path.
    if (!fs::is_regular_file(path, ec)) return Fail(why, "no such file");
    std::vector<uint8_t> scene;
    if (!model_parts::ReadIsolated(path, nullptr, 0, nullptr, &scene, why)) return false;
    return model_parts::ImportHandedOver(scene, options, fs::path(path).parent_path(), model, why);
}

bool ImportModelMemory(const uint8_t* bytes, size_t size, const char* hint, const ModelImportOptions& options,
                       ImportedModel* model, std::string* why) {
    // Must be refused here: the child takes null bytes to mean "read the path", and the path
    // passed below is empty.
    if (!bytes || size == 0) return Fail(why, "no bytes");
    std::vector<uint8_t> scene;
    if (!model_parts::ReadIsolated({}, bytes, size, hint, &scene, why)) return false;
    return model_parts::ImportHandedOver(scene, options, fs::path(), model, why);
}

bool RunModelImport(const std::string& in, const std::string& outDir, const ModelImportOptions& options,
                    std::FILE* warn, std::string* error) {
    ImportedModel model;
    std::string why;
    if (!ImportModelFile(in, options, &model, &why)) return Fail(error, in + ": " + why);
    const std::string name = options.name.empty() ? fs::path(in).stem().string() : options.name;
    ModelOutput output;
    if (!BuildModelOutput(model, name, &output, &why)) return Fail(error, in + ": " + why);
    for (const std::string& w : model.warnings)
        std::fprintf(warn, "zorva-content: warning: %s: %s\n", in.c_str(), w.c_str());
    // All or nothing: a file that cannot be written takes the ones written before it away.
    std::vector<std::pair<std::string, std::string>> files;
    for (const auto& [picture, bytes] : output.pictures)
        files.push_back({(fs::path(outDir) / picture).string(), std::string(bytes.begin(), bytes.end())});
    // The manifest goes last, after the pictures its entries name.
    files.push_back({(fs::path(outDir) / (model_parts::EntryPart(name) + ".json")).string(),
                     WriteJson(output.manifest) + "\n"});
    std::vector<std::string> written;
    for (const auto& [path, text] : files) {
        std::error_code ec;
        // Asked before the write, because afterwards the path would exist either way; just the new
        // paths are listed for removal.
        const bool existed = fs::exists(path, ec);
        if (!WriteWholeFile(path, text.data(), text.size(), &why)) {
            for (const std::string& w : written)
                fs::remove(w, ec);
            return Fail(error, why);
        }
        if (!existed) written.push_back(path);
    }
    return true;
}

bool RunModelDump(const std::string& in, std::FILE* out, std::string* error) {
    ImportedModel model;
    std::string why;
    ModelImportOptions options;
    // Clips are off by default, so the dump turns them on to show the animations too.
    options.clips = true;
    if (!ImportModelFile(in, options, &model, &why)) return Fail(error, in + ": " + why);
    std::fputs((WriteJson(model_parts::DumpForm(model)) + "\n").c_str(), out);
    return true;
}

}  // namespace zorva::tools
