// Models from standard model files (glTF 2.0/GLB, FBX, Collada, X, OBJ, MD5, SMD, IQM and whatever else
// the Open Asset Import Library reads), turned into the banks' own graphics records: vertex buffers with
// their declaration, geometries with 16-bit index buffers, materials on the deferred pipeline's shader
// options, DXT1 colour maps, a skeleton, a hierarchy with an instance per mesh, and "ANM!" clips.
//
// The import reads the file, triangulates, joins identical vertices, keeps at most four bone weights a
// vertex (renormalised), splits meshes over 65,535 vertices or over the skinning palette's bones, and
// computes tangents. Files are outside data: every count written is checked against its record's limit,
// and a file that cannot be imported is refused with one line saying why.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/content/graphics/dxt1.h"
#include "tools/content/json.h"

namespace zorva::tools {

// Bones one skinned primitive may use: three shader registers a bone matrix within the vertex shader's
// constant space, beside the camera and material constants.
inline constexpr uint32_t kModelPaletteBones = 64;
// A 16-bit index buffer addresses this many vertices.
inline constexpr uint32_t kModelMaxVertices = 65535;
// Keys a second in the clips made from a file's animations.
inline constexpr uint32_t kModelClipKeyRate = 30;
// Bone weights kept per vertex.
inline constexpr uint32_t kModelMaxWeights = 4;

struct ModelImportOptions {
    std::string name;    // the records' base name; the file's stem (upper-cased) when empty
    float scale = 1.0f;  // applied at the root
    bool zUp = false;    // the file's up axis is z: turned to the game's y
    bool clips = false;  // write each animation as a clip
    // JSON: {"rename": {"old": "new", ...}, "add": [{"name", "parent", "offset"}], "root": [x, y, z],
    // "clips": {"new": "file's animation", ...}}. "root" moves the root's children (a figure whose feet
    // stand below its origin gets them there; the root stays at the origin, where the game's display puts
    // it); each of "clips" is a copy of one of the file's animations under a name of its own; each of
    // "swings": {"name": {"seconds": s, "axis": [x, y, z], "bones": {"bone": {"degrees", "phase", "bend"}}}}
    // is a clip of the rest pose whose bones turn about the model-space axis through their own origins;
    // "gaits" is a gait description (tools/content/animation/gait_builder.h) whose cycles become clips.
    std::string boneMapPath;
    float rootOffset[3] = {0, 0, 0};  // the bone map's "root"
};

struct ModelVertex {
    float position[3] = {0, 0, 0};
    float normal[3] = {0, 0, 0};
    float tangent[3] = {0, 0, 0};
    float uv[2] = {0, 0};
    uint8_t bones[4] = {0, 0, 0, 0};  // palette slots
    float weights[4] = {0, 0, 0, 0};
};

struct ModelMesh {
    std::string name;
    uint32_t material = 0;
    int32_t node = 0;  // the hierarchy node the mesh hangs from (the root for a skinned mesh)
    bool skinned = false;
    bool hasUv = false;
    bool hasTangents = false;
    std::vector<ModelVertex> vertices;  // a skinned mesh's in model space, at the bind pose
    std::vector<uint32_t> indices;      // triangles
    std::vector<uint32_t> palette;      // palette slot -> skeleton bone
    float centre[3] = {0, 0, 0};
    float radius = 0;
};

struct ModelTexture {
    std::string source;  // the file's name for it ("*0" for an embedded one)
    ArgbImage image;     // sides powers of two up to 1024
};

struct ModelMaterial {
    std::string name;
    float diffuse[4] = {1, 1, 1, 1};
    int32_t colourMap = -1;  // texture index
    int32_t normalMap = -1;
    bool skinned = false;
};

// Node i of the hierarchy is bone i of the skeleton: parents come before their children.
struct ModelNode {
    std::string name;
    int32_t parent = -1;
    float local[16];    // row-major, translation in the last row
    float rotation[4];  // the local transform as quaternion (x, y, z, w), scale and translation
    float scale[3];
    float translation[3];
    float inverseBind[16];  // model space to the bone's space at the bind pose (row-major, as local)
};

struct ModelKey {
    float t = 0;
    float value[4] = {0, 0, 0, 0};
};

struct ModelChannel {
    uint32_t node = 0;
    std::vector<ModelKey> rotation, translation, scale;
};

struct ModelClip {
    std::string name;
    float duration = 0;
    std::vector<ModelChannel> channels;
    // A locomotion cycle's root travel (its root channel's translation keys), and whether the clip is a
    // cycle that its graph plays looping.
    std::vector<ModelKey> root;
    bool cycle = false;
};

struct ImportedModel {
    std::vector<ModelNode> nodes;
    std::vector<ModelMesh> meshes;
    std::vector<ModelMaterial> materials;
    std::vector<ModelTexture> textures;
    std::vector<ModelClip> clips;
    bool hasSkeleton = false;
    std::vector<std::string> warnings;
};

// Imports a model file. False with the reason (one line, without the path) when it cannot be imported.
bool ImportModelFile(const std::string& path, const ModelImportOptions& options, ImportedModel* model,
                     std::string* why);
// The same for a file held in memory; `hint` is its extension ("glb", "gltf", ...). Textures outside it
// are not looked for.
bool ImportModelMemory(const uint8_t* bytes, size_t size, const char* hint, const ModelImportOptions& options,
                       ImportedModel* model, std::string* why);

// The manifest fragment of a model's records, and the pictures its texture entries name (file name,
// PNG bytes), named from `name`. The fragment is a manifest of its own ("container build" takes it) whose
// texture entries name the pictures beside it. False with a reason when a record would break its limits.
struct ModelOutput {
    JsonValue manifest;
    std::vector<std::pair<std::string, std::vector<uint8_t>>> pictures;
};
bool BuildModelOutput(const ImportedModel& model, const std::string& name, ModelOutput* output,
                      std::string* why);

// `model import` and `model dump`: false with the one-line message (naming the file) for a refusal.
// Import writes NAME.json and its pictures into outDir, all of them or none; warnings go to `warn`.
bool RunModelImport(const std::string& in, const std::string& outDir, const ModelImportOptions& options,
                    std::FILE* warn, std::string* error);
bool RunModelDump(const std::string& in, std::FILE* out, std::string* error);

}  // namespace zorva::tools
