// The parts of the model import, each in a source of its own: the pictures (model_pictures.cpp), the
// library's scene read into the game's terms (model_scene.cpp), the library run in a child process
// (model_child.cpp) and the records written from the model (model_records.cpp). Only the import's own
// sources include this.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/platform/strings/name_hash.h"
#include "tools/content/graphics/model_import.h"
#include "tools/content/json.h"

struct aiScene;

namespace zorva::tools::model_parts {

// A record's render name: the hash the game looks it up by.
inline uint64_t RenderName(const std::string& text) {
    return HashNameCrc64(text.data(), static_cast<int32_t>(text.size()), true);
}

// Pictures. A picture brought to sides that are powers of two (at most 1024); the checker that stands for
// a texture that cannot be read; PNG or JPEG bytes decoded; a picture written as PNG.
ArgbImage ToPowerOfTwo(const ArgbImage& in);
ArgbImage CheckerImage();
bool DecodePicture(const uint8_t* bytes, size_t size, ArgbImage* image, std::string* why);
bool WritePng(const ArgbImage& image, std::vector<uint8_t>* out);

// The scene: the library's scene as the model, with the bone map of the options applied. Textures named
// by path are read from FOLDER.
bool Import(const aiScene& scene, const ModelImportOptions& options, const std::filesystem::path& folder,
            ImportedModel* model, std::string* why);

// The library in a child process: the file at PATH (or SIZE bytes with the format HINT) read by a child,
// which hands the scene back in the library's binary form; that form read back and imported.
bool ReadIsolated(const std::string& path, const uint8_t* bytes, size_t size, const char* hint,
                  std::vector<uint8_t>* scene, std::string* why);
bool ImportHandedOver(const std::vector<uint8_t>& bytes, const ModelImportOptions& options,
                      const std::filesystem::path& folder, ImportedModel* model, std::string* why);

// Records: a text as a part of a record's entry name; the model's dump.
std::string EntryPart(const std::string& text);
JsonValue DumpForm(const ImportedModel& model);

}  // namespace zorva::tools::model_parts
