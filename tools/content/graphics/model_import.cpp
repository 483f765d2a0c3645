#include "tools/content/graphics/model_import.h"

#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <jpeglib.h>
#include <png.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <assimp/Exporter.hpp>
#include <assimp/Importer.hpp>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>

#include "engine/platform/strings/name_hash.h"
#include "tools/content/animation/clip_builder.h"
#include "tools/content/data/xmb_tree.h"
#include "tools/content/tool_files.h"

namespace zorva::tools {
namespace {

namespace fs = std::filesystem;

// Animations longer than this are refused: their keys would not fit a clip the game loads whole.
constexpr double kMaxClipSeconds = 600.0;
// Nodes of a hierarchy: the skeleton's bone count is 16 bits wide.
constexpr size_t kMaxNodes = 0xFFFF;

uint64_t RenderName(const std::string& text) {
    return HashNameCrc64(text.data(), static_cast<int32_t>(text.size()), true);
}

bool Finite(const aiVector3D& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// ---- Pictures --------------------------------------------------------------------------------------------

bool SideIsPowerOfTwo(uint32_t v) {
    return v != 0 && (v & (v - 1)) == 0;
}

uint32_t FloorPowerOfTwo(uint32_t v) {
    uint32_t p = 1;
    while (p * 2 <= v && p < 1024)
        p *= 2;
    return p;
}

// The picture brought to sides that are powers of two up to 1024: each texel the mean of the source
// texels it covers.
ArgbImage ToPowerOfTwo(const ArgbImage& in) {
    if (SideIsPowerOfTwo(in.width) && SideIsPowerOfTwo(in.height) && in.width <= 1024 && in.height <= 1024)
        return in;
    ArgbImage out;
    out.width = FloorPowerOfTwo(in.width);
    out.height = FloorPowerOfTwo(in.height);
    out.texels.resize(size_t{out.width} * out.height);
    for (uint32_t y = 0; y < out.height; ++y) {
        const uint32_t y0 = static_cast<uint32_t>(uint64_t{y} * in.height / out.height);
        const uint32_t y1 = std::max(y0 + 1, static_cast<uint32_t>(uint64_t{y + 1} * in.height / out.height));
        for (uint32_t x = 0; x < out.width; ++x) {
            const uint32_t x0 = static_cast<uint32_t>(uint64_t{x} * in.width / out.width);
            const uint32_t x1 =
                std::max(x0 + 1, static_cast<uint32_t>(uint64_t{x + 1} * in.width / out.width));
            uint64_t sum[4] = {0, 0, 0, 0};
            for (uint32_t sy = y0; sy < y1; ++sy)
                for (uint32_t sx = x0; sx < x1; ++sx) {
                    const uint32_t t = in.texels[size_t{sy} * in.width + sx];
                    for (int c = 0; c < 4; ++c)
                        sum[c] += (t >> (8 * c)) & 0xFF;
                }
            const uint64_t n = uint64_t{y1 - y0} * (x1 - x0);
            uint32_t texel = 0;
            for (int c = 0; c < 4; ++c)
                texel |= static_cast<uint32_t>((sum[c] + n / 2) / n) << (8 * c);
            out.texels[size_t{y} * out.width + x] = texel;
        }
    }
    return out;
}

// A 64 x 64 magenta and grey checker: the stand-in for a picture that cannot be had, plain to see.
ArgbImage CheckerImage() {
    ArgbImage image;
    image.width = image.height = 64;
    image.texels.resize(64 * 64);
    for (uint32_t y = 0; y < 64; ++y)
        for (uint32_t x = 0; x < 64; ++x)
            image.texels[y * 64 + x] = ((x / 8 + y / 8) & 1) ? 0xFFFF00FFu : 0xFF404040u;
    return image;
}

struct JpegFailure {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

void JpegExit(j_common_ptr info) {
    auto* failure = reinterpret_cast<JpegFailure*>(info->err);
    (*info->err->format_message)(info, failure->message);
    std::longjmp(failure->jump, 1);
}

// Kept out of the function that calls setjmp, so that nothing with a destructor lives across the jump.
bool DecodeJpeg(const uint8_t* bytes, size_t size, std::vector<uint8_t>* rgb, uint32_t* width,
                uint32_t* height, char* message) {
    jpeg_decompress_struct info;
    JpegFailure failure;
    info.err = jpeg_std_error(&failure.manager);
    failure.manager.error_exit = JpegExit;
    failure.message[0] = 0;
    if (setjmp(failure.jump)) {
        jpeg_destroy_decompress(&info);
        std::snprintf(message, JMSG_LENGTH_MAX, "%s", failure.message);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, bytes, static_cast<unsigned long>(size));
    jpeg_read_header(&info, TRUE);
    info.out_color_space = JCS_RGB;
    if (info.image_width == 0 || info.image_height == 0 || info.image_width > 4096 ||
        info.image_height > 4096) {
        jpeg_destroy_decompress(&info);
        std::snprintf(message, JMSG_LENGTH_MAX, "a picture of 1 to 4096 texels a side");
        return false;
    }
    jpeg_start_decompress(&info);
    *width = info.output_width;
    *height = info.output_height;
    rgb->resize(size_t{*width} * *height * 3);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = rgb->data() + size_t{info.output_scanline} * *width * 3;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

bool ReadJpegImage(const uint8_t* bytes, size_t size, ArgbImage* image, std::string* why) {
    std::vector<uint8_t> rgb;
    uint32_t width = 0, height = 0;
    char message[JMSG_LENGTH_MAX];
    if (!DecodeJpeg(bytes, size, &rgb, &width, &height, message))
        return Fail(why, std::string("not a JPEG libjpeg reads (") + message + ")");
    image->width = width;
    image->height = height;
    image->texels.resize(size_t{width} * height);
    for (size_t i = 0; i < image->texels.size(); ++i)
        image->texels[i] =
            0xFF000000u | uint32_t{rgb[3 * i]} << 16 | uint32_t{rgb[3 * i + 1]} << 8 | rgb[3 * i + 2];
    return true;
}

// PNG or JPEG bytes as a picture; false with the reason for anything else.
bool DecodePicture(const uint8_t* bytes, size_t size, ArgbImage* image, std::string* why) {
    static const uint8_t kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (size >= 8 && std::memcmp(bytes, kPng, 8) == 0) return ReadPngImageMemory(bytes, size, image, why);
    if (size >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF)
        return ReadJpegImage(bytes, size, image, why);
    return Fail(why, "neither PNG nor JPEG");
}

bool WritePng(const ArgbImage& image, std::vector<uint8_t>* out) {
    std::vector<uint8_t> rgba(image.texels.size() * 4);
    for (size_t i = 0; i < image.texels.size(); ++i) {
        const uint32_t t = image.texels[i];
        rgba[4 * i] = static_cast<uint8_t>(t >> 16);
        rgba[4 * i + 1] = static_cast<uint8_t>(t >> 8);
        rgba[4 * i + 2] = static_cast<uint8_t>(t);
        rgba[4 * i + 3] = static_cast<uint8_t>(t >> 24);
    }
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    png.width = image.width;
    png.height = image.height;
    png.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    if (!png_image_write_to_memory(&png, nullptr, &size, 0, rgba.data(), 0, nullptr)) return false;
    out->resize(size);
    return png_image_write_to_memory(&png, out->data(), &size, 0, rgba.data(), 0, nullptr) != 0;
}

// ---- The scene -------------------------------------------------------------------------------------------

// aiMatrix4x4 maps column vectors; the game's matrices are row-major and map row vectors (translation in
// the last row): the transpose.
void ToGame(const aiMatrix4x4& m, float out[16]) {
    const aiMatrix4x4 t = aiMatrix4x4(m).Transpose();
    std::memcpy(out, &t.a1, sizeof(float) * 16);
}

// The game's rotation (x, y, z, w) of a library quaternion. The game turns a quaternion into the matrix
// whose rows are the columns of the library's matrix of it, and applies that matrix to row vectors: the
// same quaternion would turn the other way. Its conjugate gives the transpose, so the game's matrix of the
// result is ToGame of the library's.
void ToGameRotation(const aiQuaternion& q, float out[4]) {
    out[0] = -q.x;
    out[1] = -q.y;
    out[2] = -q.z;
    out[3] = q.w;
}

struct BoneMap {
    std::map<std::string, std::string> rename;
    struct Added {
        std::string name, parent;
        float offset[3] = {0, 0, 0};
    };
    std::vector<Added> added;
    bool hasRoot = false;
    float root[3] = {0, 0, 0};
    std::vector<std::pair<std::string, std::string>> clips;  // new name, the file's animation
    // Clips made here: bones swung to and fro about an axis of the model's space, the rest at rest.
    struct Swing {
        std::string bone;
        float degrees = 0;
        float phase = 0;    // in periods
        bool bend = false;  // only the positive half of the wave
    };
    struct SwingClip {
        std::string name;
        float seconds = 1;
        float axis[3] = {1, 0, 0};
        std::vector<Swing> bones;
    };
    std::vector<SwingClip> swings;
};

// Three finite numbers.
bool ReadVector3(const JsonValue* value, float out[3]) {
    if (!value || !value->Is(JsonValue::Kind::kArray) || value->items.size() != 3) return false;
    for (int i = 0; i < 3; ++i) {
        const JsonValue& v = value->items[static_cast<size_t>(i)];
        char* end = nullptr;
        const double d = std::strtod(v.text.c_str(), &end);
        if (!v.Is(JsonValue::Kind::kNumber) || !std::isfinite(d)) return false;
        out[i] = static_cast<float>(d);
    }
    return true;
}

bool ReadBoneMap(const std::string& path, BoneMap* map, std::string* why) {
    std::vector<uint8_t> bytes;
    JsonValue json;
    std::string reason;
    if (!ReadWholeFile(path, &bytes, &reason)) return Fail(why, "bone map: " + reason);
    if (!ParseJson(std::string(bytes.begin(), bytes.end()), &json, &reason) ||
        !json.Is(JsonValue::Kind::kObject))
        return Fail(why, "bone map " + path + ": " + (reason.empty() ? "not an object" : reason));
    if (const JsonValue* rename = json.Find("rename")) {
        if (!rename->Is(JsonValue::Kind::kObject)) return Fail(why, "bone map: \"rename\" must be an object");
        for (const JsonMember& m : rename->members) {
            if (!m.value.Is(JsonValue::Kind::kString) || m.value.text.empty())
                return Fail(why, "bone map: the new name of \"" + m.key + "\" must be a text");
            map->rename[m.key] = m.value.text;
        }
    }
    if (const JsonValue* add = json.Find("add")) {
        if (!add->Is(JsonValue::Kind::kArray)) return Fail(why, "bone map: \"add\" must be an array");
        for (const JsonValue& a : add->items) {
            const JsonValue* name = a.Find("name");
            const JsonValue* parent = a.Find("parent");
            const JsonValue* offset = a.Find("offset");
            BoneMap::Added bone;
            if (!name || !name->Is(JsonValue::Kind::kString) || name->text.empty() || !parent ||
                !parent->Is(JsonValue::Kind::kString))
                return Fail(why, "bone map: an added bone is {\"name\", \"parent\", \"offset\": [x, y, z]}");
            bone.name = name->text;
            bone.parent = parent->text;
            if (offset && !ReadVector3(offset, bone.offset))
                return Fail(why, "bone map: the offset of \"" + bone.name + "\" must be [x, y, z]");
            map->added.push_back(bone);
        }
    }
    if (const JsonValue* root = json.Find("root")) {
        if (!ReadVector3(root, map->root)) return Fail(why, "bone map: \"root\" must be [x, y, z]");
        map->hasRoot = true;
    }
    if (const JsonValue* clips = json.Find("clips")) {
        if (!clips->Is(JsonValue::Kind::kObject)) return Fail(why, "bone map: \"clips\" must be an object");
        for (const JsonMember& m : clips->members) {
            if (m.key.empty() || !m.value.Is(JsonValue::Kind::kString))
                return Fail(why, "bone map: clip \"" + m.key + "\" must name one of the file's animations");
            map->clips.emplace_back(m.key, m.value.text);
        }
    }
    if (const JsonValue* swings = json.Find("swings")) {
        if (!swings->Is(JsonValue::Kind::kObject)) return Fail(why, "bone map: \"swings\" must be an object");
        for (const JsonMember& m : swings->members) {
            BoneMap::SwingClip clip;
            clip.name = m.key;
            const JsonValue* seconds = m.value.Find("seconds");
            const JsonValue* axis = m.value.Find("axis");
            const JsonValue* bones = m.value.Find("bones");
            const std::string what = "bone map: swing clip \"" + m.key + "\"";
            if (m.key.empty() || !m.value.Is(JsonValue::Kind::kObject) || !bones ||
                !bones->Is(JsonValue::Kind::kObject))
                return Fail(why, what + " is {\"seconds\", \"axis\": [x, y, z], \"bones\": {...}}");
            if (seconds) {
                const double d = std::strtod(seconds->text.c_str(), nullptr);
                if (!seconds->Is(JsonValue::Kind::kNumber) || !std::isfinite(d) || d <= 0 ||
                    d > kMaxClipSeconds)
                    return Fail(why, what + ": \"seconds\" must be above 0 and at most 600");
                clip.seconds = static_cast<float>(d);
            }
            if (axis) {
                const float length = ReadVector3(axis, clip.axis) ? std::sqrt(clip.axis[0] * clip.axis[0] +
                                                                              clip.axis[1] * clip.axis[1] +
                                                                              clip.axis[2] * clip.axis[2])
                                                                  : 0.0f;
                if (!(length > 1e-6f)) return Fail(why, what + ": \"axis\" must be [x, y, z], not zero");
                for (float& c : clip.axis)
                    c /= length;
            }
            for (const JsonMember& b : bones->members) {
                BoneMap::Swing swing;
                swing.bone = b.key;
                const JsonValue* degrees = b.value.Find("degrees");
                const JsonValue* phase = b.value.Find("phase");
                const JsonValue* bend = b.value.Find("bend");
                const double d = degrees ? std::strtod(degrees->text.c_str(), nullptr) : NAN;
                const double f = phase ? std::strtod(phase->text.c_str(), nullptr) : 0.0;
                if (!degrees || !degrees->Is(JsonValue::Kind::kNumber) || !std::isfinite(d) ||
                    (phase && !phase->Is(JsonValue::Kind::kNumber)) || !std::isfinite(f) ||
                    (bend && !bend->Is(JsonValue::Kind::kBool)))
                    return Fail(why,
                                what + ": bone \"" + b.key +
                                    "\" is {\"degrees\": d, \"phase\": periods, \"bend\": true or false}");
                swing.degrees = static_cast<float>(d);
                swing.phase = static_cast<float>(f);
                swing.bend = bend && bend->boolean;
                clip.bones.push_back(swing);
            }
            map->swings.push_back(std::move(clip));
        }
    }
    return true;
}

class SceneReader {
  public:
    SceneReader(const aiScene& scene, const ModelImportOptions& options, const fs::path& folder,
                ImportedModel* model)
        : scene_(scene), options_(options), folder_(folder), model_(*model) {}

    bool Read(std::string* why) {
        if (!scene_.mRootNode) return Fail(why, "the file has no node hierarchy");
        if (!AddNodes(why)) return false;
        if (!ReadMeshes(why)) return false;
        if (model_.meshes.empty()) return Fail(why, "no triangle mesh in the file");
        if (!ReadMaterials(why)) return false;
        ComputeInverseBinds();
        if (options_.clips && !ReadClips(why)) return false;
        return true;
    }

  private:
    aiMatrix4x4 RootOffset() const {
        aiMatrix4x4 offset;
        aiMatrix4x4::Translation(
            aiVector3D(options_.rootOffset[0], options_.rootOffset[1], options_.rootOffset[2]), offset);
        return offset;
    }

    bool AddNodes(std::string* why) {
        // Depth first, parents before children, without recursion (a file may nest deeply).
        std::vector<std::pair<const aiNode*, int32_t>> stack{{scene_.mRootNode, -1}};
        std::set<const aiNode*> seen;
        while (!stack.empty()) {
            auto [node, parent] = stack.back();
            stack.pop_back();
            if (!node || !seen.insert(node).second) return Fail(why, "the node hierarchy is not a tree");
            if (model_.nodes.size() >= kMaxNodes)
                return Fail(why, "more than 65535 nodes (a skeleton's bone count is 16 bits wide)");
            const int32_t index = static_cast<int32_t>(model_.nodes.size());
            ModelNode out;
            out.name = node->mName.length ? std::string(node->mName.C_Str()) : "node" + std::to_string(index);
            out.parent = parent;
            aiMatrix4x4 local = node->mTransformation;
            if (parent < 0) {
                // The root takes the file's up axis and the scale.
                aiMatrix4x4 fix;
                if (options_.zUp) fix = aiMatrix4x4(1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1);
                aiMatrix4x4 scale;
                aiMatrix4x4::Scaling(aiVector3D(options_.scale), scale);
                local = scale * fix * local;
            } else if (parent == 0) {
                // The root's offset moves its children: the root itself stays where the game's display
                // puts the model, so that the offset reaches the nodes and the skinned vertices once.
                local = RootOffset() * local;
            }
            for (unsigned i = 0; i < 16; ++i)
                if (!std::isfinite((&local.a1)[i]))
                    return Fail(why, "node \"" + out.name + "\" has a non-finite transform");
            locals_.push_back(local);
            globals_.push_back(parent < 0 ? local : globals_[static_cast<size_t>(parent)] * local);
            index_[node] = index;
            if (!byName_.count(out.name)) byName_[out.name] = index;
            model_.nodes.push_back(out);
            for (unsigned c = node->mNumChildren; c-- > 0;)
                stack.push_back({node->mChildren ? node->mChildren[c] : nullptr, index});
            for (unsigned k = 0; k < node->mNumMeshes; ++k)
                if (node->mMeshes) meshUses_.push_back({node->mMeshes[k], index});
        }
        return true;
    }

    bool ReadMeshes(std::string* why) {
        for (const auto& [meshIndex, node] : meshUses_) {
            if (meshIndex >= scene_.mNumMeshes || !scene_.mMeshes[meshIndex])
                return Fail(why, "a node names mesh " + std::to_string(meshIndex) + ", which the file lacks");
            const aiMesh& mesh = *scene_.mMeshes[meshIndex];
            if (!(mesh.mPrimitiveTypes & aiPrimitiveType_TRIANGLE) || mesh.mNumFaces == 0) continue;
            ModelMesh out;
            if (!ReadMesh(mesh, node, &out, why)) return false;
            model_.meshes.push_back(std::move(out));
        }
        return true;
    }

    bool ReadMesh(const aiMesh& mesh, int32_t node, ModelMesh* out, std::string* why) {
        const std::string label = "mesh \"" + std::string(mesh.mName.C_Str()) + "\"";
        out->name = mesh.mName.length ? mesh.mName.C_Str() : "mesh" + std::to_string(model_.meshes.size());
        if (mesh.mNumVertices == 0 || !mesh.mVertices) return Fail(why, label + " has no vertices");
        if (mesh.mNumVertices > kModelMaxVertices)
            return Fail(why, label + " has " + std::to_string(mesh.mNumVertices) +
                                 " vertices, more than the 65535 of a 16-bit index buffer");
        if (mesh.mMaterialIndex >= scene_.mNumMaterials)
            return Fail(why, label + " names a material the file lacks");
        out->material = mesh.mMaterialIndex;
        out->skinned = mesh.mNumBones > 0 && mesh.mBones;
        out->node = out->skinned ? 0 : node;
        out->hasUv = mesh.mTextureCoords[0] != nullptr;
        out->hasTangents = mesh.mTangents != nullptr && mesh.mNormals != nullptr;
        const aiMatrix4x4 toModel = globals_[static_cast<size_t>(node)];
        aiMatrix3x3 normalMatrix(toModel);
        normalMatrix.Inverse().Transpose();
        out->vertices.resize(mesh.mNumVertices);
        for (unsigned v = 0; v < mesh.mNumVertices; ++v) {
            ModelVertex& vertex = out->vertices[v];
            aiVector3D p = mesh.mVertices[v];
            aiVector3D n = mesh.mNormals ? mesh.mNormals[v] : aiVector3D(0, 1, 0);
            aiVector3D t = mesh.mTangents ? mesh.mTangents[v] : aiVector3D(1, 0, 0);
            if (!Finite(p)) return Fail(why, label + " has a non-finite vertex position");
            if (!Finite(n)) n = aiVector3D(0, 1, 0);
            if (!Finite(t)) t = aiVector3D(1, 0, 0);
            if (out->skinned) {
                // Skinned vertices live in model space, where the bones' inverse binds take them.
                p = toModel * p;
                n = normalMatrix * n;
                t = aiMatrix3x3(toModel) * t;
                if (!Finite(p)) return Fail(why, label + " has a non-finite vertex position");
            }
            if (n.SquareLength() > 0) n.Normalize();
            if (t.SquareLength() > 0) t.Normalize();
            std::memcpy(vertex.position, &p.x, sizeof vertex.position);
            std::memcpy(vertex.normal, &n.x, sizeof vertex.normal);
            std::memcpy(vertex.tangent, &t.x, sizeof vertex.tangent);
            if (out->hasUv) {
                const aiVector3D uv = mesh.mTextureCoords[0][v];
                vertex.uv[0] = std::isfinite(uv.x) ? uv.x : 0.0f;
                vertex.uv[1] = std::isfinite(uv.y) ? uv.y : 0.0f;
            }
        }
        for (unsigned f = 0; f < mesh.mNumFaces; ++f) {
            const aiFace& face = mesh.mFaces[f];
            if (face.mNumIndices != 3) continue;  // points and lines are not drawn
            for (unsigned k = 0; k < 3; ++k) {
                if (face.mIndices[k] >= mesh.mNumVertices)
                    return Fail(why, label + ": face " + std::to_string(f) + " names vertex " +
                                         std::to_string(face.mIndices[k]) + " of " +
                                         std::to_string(mesh.mNumVertices));
                out->indices.push_back(face.mIndices[k]);
            }
        }
        if (out->indices.empty()) return Fail(why, label + " has no triangle");
        if (out->skinned && !ReadWeights(mesh, node, label, out, why)) return false;
        Bound(out);
        return true;
    }

    bool ReadWeights(const aiMesh& mesh, int32_t meshNode, const std::string& label, ModelMesh* out,
                     std::string* why) {
        std::vector<std::vector<std::pair<float, uint32_t>>> influences(mesh.mNumVertices);
        for (unsigned b = 0; b < mesh.mNumBones; ++b) {
            const aiBone* bone = mesh.mBones[b];
            if (!bone) return Fail(why, label + " has a missing bone");
            auto found = byName_.find(bone->mName.C_Str());
            if (found == byName_.end())
                return Fail(why, label + ": bone \"" + std::string(bone->mName.C_Str()) + "\" has no node");
            const int32_t boneNode = found->second;
            // The inverse bind from model space: the file's offset is from the mesh's own space.
            if (!inverseBindSet_.count(boneNode)) {
                aiMatrix4x4 meshToModel = globals_[static_cast<size_t>(meshNode)];
                aiMatrix4x4 inverse = bone->mOffsetMatrix * meshToModel.Inverse();
                bool finite = true;
                for (unsigned i = 0; i < 16; ++i)
                    finite = finite && std::isfinite((&inverse.a1)[i]);
                if (finite) inverseBind_[boneNode] = inverse, inverseBindSet_.insert(boneNode);
            }
            const uint32_t slot = Slot(out, static_cast<uint32_t>(boneNode));
            for (unsigned w = 0; w < bone->mNumWeights; ++w) {
                const aiVertexWeight& weight = bone->mWeights[w];
                if (weight.mVertexId >= mesh.mNumVertices)
                    return Fail(why, label + ": bone \"" + std::string(bone->mName.C_Str()) +
                                         "\" weighs vertex " + std::to_string(weight.mVertexId) + " of " +
                                         std::to_string(mesh.mNumVertices));
                if (std::isfinite(weight.mWeight) && weight.mWeight > 0)
                    influences[weight.mVertexId].push_back({weight.mWeight, slot});
            }
        }
        for (unsigned v = 0; v < mesh.mNumVertices; ++v) {
            auto& list = influences[v];
            // The four heaviest, renormalised; a vertex no bone weighs follows the mesh's node.
            std::sort(list.begin(), list.end(),
                      [](const auto& a, const auto& b) { return a.first > b.first; });
            if (list.size() > kModelMaxWeights) list.resize(kModelMaxWeights);
            if (list.empty()) list.push_back({1.0f, Slot(out, static_cast<uint32_t>(meshNode))});
            float sum = 0;
            for (const auto& [w, s] : list)
                sum += w;
            ModelVertex& vertex = out->vertices[v];
            for (size_t k = 0; k < list.size(); ++k) {
                vertex.bones[k] = static_cast<uint8_t>(list[k].second);
                vertex.weights[k] = list[k].first / sum;
            }
        }
        if (out->palette.size() > kModelPaletteBones)
            return Fail(why, label + " uses " + std::to_string(out->palette.size()) +
                                 " bones, more than the " + std::to_string(kModelPaletteBones) +
                                 " a skinned primitive takes");
        model_.hasSkeleton = true;
        return true;
    }

    static uint32_t Slot(ModelMesh* mesh, uint32_t node) {
        auto it = std::find(mesh->palette.begin(), mesh->palette.end(), node);
        if (it != mesh->palette.end()) return static_cast<uint32_t>(it - mesh->palette.begin());
        mesh->palette.push_back(node);
        return static_cast<uint32_t>(mesh->palette.size() - 1);
    }

    static void Bound(ModelMesh* mesh) {
        float lo[3] = {HUGE_VALF, HUGE_VALF, HUGE_VALF}, hi[3] = {-HUGE_VALF, -HUGE_VALF, -HUGE_VALF};
        for (uint32_t i : mesh->indices)
            for (int c = 0; c < 3; ++c) {
                lo[c] = std::min(lo[c], mesh->vertices[i].position[c]);
                hi[c] = std::max(hi[c], mesh->vertices[i].position[c]);
            }
        for (int c = 0; c < 3; ++c)
            mesh->centre[c] = 0.5f * (lo[c] + hi[c]);
        double r2 = 0;
        for (uint32_t i : mesh->indices) {
            double d2 = 0;
            for (int c = 0; c < 3; ++c) {
                const double d = double{mesh->vertices[i].position[c]} - mesh->centre[c];
                d2 += d * d;
            }
            r2 = std::max(r2, d2);
        }
        mesh->radius = static_cast<float>(std::sqrt(r2));
    }

    bool ReadMaterials(std::string* why) {
        std::map<std::string, int32_t> pictures;
        for (unsigned m = 0; m < scene_.mNumMaterials; ++m) {
            const aiMaterial* material = scene_.mMaterials[m];
            ModelMaterial out;
            aiString name;
            if (material && material->Get(AI_MATKEY_NAME, name) == AI_SUCCESS) out.name = name.C_Str();
            aiColor4D colour(1, 1, 1, 1);
            if (material && (material->Get(AI_MATKEY_BASE_COLOR, colour) == AI_SUCCESS ||
                             material->Get(AI_MATKEY_COLOR_DIFFUSE, colour) == AI_SUCCESS)) {
                const float c[4] = {colour.r, colour.g, colour.b, colour.a};
                for (int i = 0; i < 4; ++i)
                    out.diffuse[i] = std::isfinite(c[i]) ? std::clamp(c[i], 0.0f, 1.0f) : 1.0f;
            }
            if (material) {
                out.colourMap =
                    Picture(*material, {aiTextureType_BASE_COLOR, aiTextureType_DIFFUSE}, &pictures);
                out.normalMap = Picture(*material, {aiTextureType_NORMALS}, &pictures);
            }
            model_.materials.push_back(out);
        }
        // A normal map needs the tangents; a mesh without texture coordinates has none to sample it by.
        for (ModelMesh& mesh : model_.meshes) {
            const ModelMaterial& material = model_.materials[mesh.material];
            mesh.hasTangents = mesh.hasTangents && mesh.hasUv && material.normalMap >= 0;
        }
        (void)why;
        return true;
    }

    int32_t Picture(const aiMaterial& material, std::initializer_list<aiTextureType> types,
                    std::map<std::string, int32_t>* pictures) {
        aiString path;
        bool found = false;
        for (aiTextureType type : types)
            if (material.GetTextureCount(type) > 0 && material.GetTexture(type, 0, &path) == AI_SUCCESS) {
                found = true;
                break;
            }
        if (!found) return -1;
        const std::string source = path.C_Str();
        auto known = pictures->find(source);
        if (known != pictures->end()) return known->second;
        ModelTexture texture;
        texture.source = source;
        std::string why;
        if (!LoadPicture(source, &texture.image, &why)) {
            model_.warnings.push_back("texture \"" + source + "\": " + why + "; a checker texture stands in");
            texture.image = CheckerImage();
        }
        texture.image = ToPowerOfTwo(texture.image);
        const int32_t index = static_cast<int32_t>(model_.textures.size());
        model_.textures.push_back(std::move(texture));
        (*pictures)[source] = index;
        return index;
    }

    bool LoadPicture(const std::string& source, ArgbImage* image, std::string* why) {
        if (const aiTexture* embedded = scene_.GetEmbeddedTexture(source.c_str())) {
            if (!embedded->pcData) return Fail(why, "an embedded picture without data");
            if (embedded->mHeight == 0)
                return DecodePicture(reinterpret_cast<const uint8_t*>(embedded->pcData), embedded->mWidth,
                                     image, why);
            if (embedded->mWidth == 0 || embedded->mWidth > 4096 || embedded->mHeight > 4096)
                return Fail(why, "an embedded picture of 1 to 4096 texels a side");
            image->width = embedded->mWidth;
            image->height = embedded->mHeight;
            image->texels.resize(size_t{image->width} * image->height);
            for (size_t i = 0; i < image->texels.size(); ++i) {
                const aiTexel& t = embedded->pcData[i];
                image->texels[i] = uint32_t{t.a} << 24 | uint32_t{t.r} << 16 | uint32_t{t.g} << 8 | t.b;
            }
            return true;
        }
        if (source.empty() || source[0] == '*') return Fail(why, "the embedded picture is missing");
        if (folder_.empty()) return Fail(why, "pictures outside the file are not looked for");
        std::string relative = source;
        std::replace(relative.begin(), relative.end(), '\\', '/');
        fs::path candidates[] = {folder_ / relative, folder_ / fs::path(relative).filename()};
        for (const fs::path& candidate : candidates) {
            std::error_code ec;
            if (!fs::is_regular_file(candidate, ec)) continue;
            std::vector<uint8_t> bytes;
            if (!ReadWholeFile(candidate.string(), &bytes, why)) return false;
            return DecodePicture(bytes.data(), bytes.size(), image, why);
        }
        return Fail(why, "no such file beside the model");
    }

    void ComputeInverseBinds() {
        for (size_t i = 0; i < model_.nodes.size(); ++i) {
            ModelNode& node = model_.nodes[i];
            ToGame(locals_[i], node.local);
            aiVector3D scale, position;
            aiQuaternion rotation;
            locals_[i].Decompose(scale, rotation, position);
            rotation.Normalize();
            ToGameRotation(rotation, node.rotation);
            std::memcpy(node.scale, &scale.x, sizeof node.scale);
            std::memcpy(node.translation, &position.x, sizeof node.translation);
            const int32_t index = static_cast<int32_t>(i);
            aiMatrix4x4 inverse =
                inverseBindSet_.count(index) ? inverseBind_[index] : aiMatrix4x4(globals_[i]).Inverse();
            for (unsigned k = 0; k < 16; ++k)
                if (!std::isfinite((&inverse.a1)[k])) inverse = aiMatrix4x4();
            ToGame(inverse, node.inverseBind);
        }
    }

    bool ReadClips(std::string* why) {
        for (unsigned a = 0; a < scene_.mNumAnimations; ++a) {
            const aiAnimation* animation = scene_.mAnimations[a];
            if (!animation) continue;
            const double rate = animation->mTicksPerSecond > 0 ? animation->mTicksPerSecond : 25.0;
            const double seconds = animation->mDuration / rate;
            ModelClip clip;
            clip.name = animation->mName.length ? animation->mName.C_Str() : "anim" + std::to_string(a);
            if (!std::isfinite(seconds) || seconds <= 0) {
                model_.warnings.push_back("animation \"" + clip.name + "\" has no length; left out");
                continue;
            }
            if (seconds > kMaxClipSeconds)
                return Fail(why, "animation \"" + clip.name + "\" lasts " + std::to_string(seconds) +
                                     " s, more than the 600 s a clip takes");
            clip.duration = static_cast<float>(seconds);
            const uint32_t steps = static_cast<uint32_t>(std::floor(seconds * kModelClipKeyRate + 1e-6));
            std::vector<double> times;
            for (uint32_t k = 0; k <= steps; ++k)
                times.push_back(static_cast<double>(k) / kModelClipKeyRate);
            if (seconds - times.back() > 1e-6) times.push_back(seconds);
            for (unsigned c = 0; c < animation->mNumChannels; ++c) {
                const aiNodeAnim* channel = animation->mChannels[c];
                if (!channel) continue;
                auto found = byName_.find(channel->mNodeName.C_Str());
                if (found == byName_.end()) {
                    model_.warnings.push_back("animation \"" + clip.name + "\": node \"" +
                                              std::string(channel->mNodeName.C_Str()) +
                                              "\" is not in the model");
                    continue;
                }
                ModelChannel out;
                out.node = static_cast<uint32_t>(found->second);
                const size_t node = static_cast<size_t>(found->second);
                aiVector3D restScale, restPosition;
                aiQuaternion restRotation;
                locals_[node].Decompose(restScale, restRotation, restPosition);
                aiQuaternion previous;
                bool anyScale = false;
                for (size_t k = 0; k < times.size(); ++k) {
                    const double tick = times[k] * rate;
                    aiVector3D position =
                        SampleVector(channel->mPositionKeys, channel->mNumPositionKeys, tick, restPosition);
                    aiVector3D scale =
                        SampleVector(channel->mScalingKeys, channel->mNumScalingKeys, tick, restScale);
                    aiQuaternion rotation = SampleRotation(channel, tick, restRotation);
                    if (out.node == 0) {
                        // The root's keys carry the up axis and scale the root was given.
                        aiMatrix4x4 fixed = locals_[0] *
                                            aiMatrix4x4(scene_.mRootNode->mTransformation).Inverse() *
                                            aiMatrix4x4(scale, rotation, position);
                        fixed.Decompose(scale, rotation, position);
                    } else if (model_.nodes[node].parent == 0) {
                        // Its children's keys carry the root's offset.
                        aiMatrix4x4 fixed = RootOffset() * aiMatrix4x4(scale, rotation, position);
                        fixed.Decompose(scale, rotation, position);
                    }
                    rotation.Normalize();
                    // One hemisphere: each key the nearer of q and -q to the one before it.
                    if (k > 0 && previous.x * rotation.x + previous.y * rotation.y + previous.z * rotation.z +
                                         previous.w * rotation.w <
                                     0)
                        rotation = aiQuaternion(-rotation.w, -rotation.x, -rotation.y, -rotation.z);
                    previous = rotation;
                    if (!Finite(position) || !Finite(scale) || !std::isfinite(rotation.w) ||
                        !std::isfinite(rotation.x) || !std::isfinite(rotation.y) ||
                        !std::isfinite(rotation.z))
                        return Fail(why, "animation \"" + clip.name + "\" has a non-finite key");
                    const float t = static_cast<float>(times[k]);
                    float turn[4];
                    ToGameRotation(rotation, turn);
                    out.rotation.push_back({t, {turn[0], turn[1], turn[2], turn[3]}});
                    out.translation.push_back({t, {position.x, position.y, position.z, 0}});
                    out.scale.push_back({t, {scale.x, scale.y, scale.z, 0}});
                    anyScale = anyScale || std::fabs(scale.x - 1) > 1e-5f || std::fabs(scale.y - 1) > 1e-5f ||
                               std::fabs(scale.z - 1) > 1e-5f;
                }
                if (!anyScale) out.scale.clear();
                clip.channels.push_back(std::move(out));
            }
            std::sort(clip.channels.begin(), clip.channels.end(),
                      [](const ModelChannel& x, const ModelChannel& y) { return x.node < y.node; });
            clip.channels.erase(
                std::unique(clip.channels.begin(), clip.channels.end(),
                            [](const ModelChannel& x, const ModelChannel& y) { return x.node == y.node; }),
                clip.channels.end());
            if (clip.channels.empty()) {
                model_.warnings.push_back("animation \"" + clip.name +
                                          "\" moves no node of the model; left out");
                continue;
            }
            model_.clips.push_back(std::move(clip));
        }
        if (!model_.clips.empty()) model_.hasSkeleton = true;
        return true;
    }

    // Keys may come unsorted from a damaged file: the search assumes nothing beyond the count.
    static aiVector3D SampleVector(const aiVectorKey* keys, unsigned count, double tick,
                                   const aiVector3D& rest) {
        if (!keys || count == 0) return rest;
        size_t next = 0;
        while (next < count && keys[next].mTime < tick)
            ++next;
        if (next == 0) return keys[0].mValue;
        if (next == count) return keys[count - 1].mValue;
        const aiVectorKey& a = keys[next - 1];
        const aiVectorKey& b = keys[next];
        const double span = b.mTime - a.mTime;
        const float f = span > 0 ? static_cast<float>((tick - a.mTime) / span) : 0.0f;
        return a.mValue + (b.mValue - a.mValue) * f;
    }

    static aiQuaternion SampleRotation(const aiNodeAnim* channel, double tick, const aiQuaternion& rest) {
        const aiQuatKey* keys = channel->mRotationKeys;
        const unsigned count = channel->mNumRotationKeys;
        if (!keys || count == 0) return rest;
        size_t next = 0;
        while (next < count && keys[next].mTime < tick)
            ++next;
        if (next == 0) return keys[0].mValue;
        if (next == count) return keys[count - 1].mValue;
        const aiQuatKey& a = keys[next - 1];
        const aiQuatKey& b = keys[next];
        const double span = b.mTime - a.mTime;
        const float f = span > 0 ? static_cast<float>((tick - a.mTime) / span) : 0.0f;
        aiQuaternion out;
        aiQuaternion::Interpolate(out, a.mValue, b.mValue, f);
        return out;
    }

    const aiScene& scene_;
    const ModelImportOptions& options_;
    fs::path folder_;
    ImportedModel& model_;
    std::vector<aiMatrix4x4> locals_, globals_;
    std::map<const aiNode*, int32_t> index_;
    std::map<std::string, int32_t> byName_;
    std::vector<std::pair<unsigned, int32_t>> meshUses_;
    std::map<int32_t, aiMatrix4x4> inverseBind_;
    std::set<int32_t> inverseBindSet_;
};

// The library's matrix (column vectors) of a node's local transform, which the node keeps as the game's.
aiMatrix4x4 LibraryLocal(const ModelNode& node) {
    aiMatrix4x4 m;
    std::memcpy(&m.a1, node.local, sizeof node.local);
    return m.Transpose();
}

// A clip of the rest pose in which each listed bone turns about the model-space axis through its own
// origin by degrees x sin(2 pi (t / seconds + phase)) (a bending bone only by the positive half): its subtree
// swings with it, and bones listed below one another add their turns.
bool AddSwingClip(const BoneMap::SwingClip& swing, ImportedModel* model, std::string* why) {
    const size_t count = model->nodes.size();
    std::vector<aiMatrix4x4> global(count);
    for (size_t i = 0; i < count; ++i) {
        const int32_t parent = model->nodes[i].parent;
        global[i] = parent < 0 ? LibraryLocal(model->nodes[i])
                               : global[static_cast<size_t>(parent)] * LibraryLocal(model->nodes[i]);
    }
    std::vector<const BoneMap::Swing*> swung(count, nullptr);
    for (const BoneMap::Swing& bone : swing.bones) {
        size_t i = 0;
        while (i < count && model->nodes[i].name != bone.bone)
            ++i;
        if (i == count)
            return Fail(why, "bone map: swing clip \"" + swing.name + "\": no bone \"" + bone.bone + "\"");
        swung[i] = &bone;
    }
    ModelClip clip;
    clip.name = swing.name;
    clip.duration = swing.seconds;
    const uint32_t steps = static_cast<uint32_t>(std::floor(swing.seconds * kModelClipKeyRate + 1e-6));
    std::vector<float> times;
    for (uint32_t k = 0; k <= steps; ++k)
        times.push_back(static_cast<float>(k) / kModelClipKeyRate);
    if (swing.seconds - times.back() > 1e-6f) times.push_back(swing.seconds);
    const aiVector3D axis(swing.axis[0], swing.axis[1], swing.axis[2]);
    constexpr double kTwoPi = 6.283185307179586;
    for (size_t i = 0; i < count; ++i) {
        const ModelNode& node = model->nodes[i];
        ModelChannel channel;
        channel.node = static_cast<uint32_t>(i);
        const bool scaled = std::fabs(node.scale[0] - 1) > 1e-5f || std::fabs(node.scale[1] - 1) > 1e-5f ||
                            std::fabs(node.scale[2] - 1) > 1e-5f;
        float previous[4] = {0, 0, 0, 1};
        for (size_t k = 0; k < times.size(); ++k) {
            const float t = times[k];
            float turn[4] = {node.rotation[0], node.rotation[1], node.rotation[2], node.rotation[3]};
            if (const BoneMap::Swing* bone = swung[i]) {
                double wave = std::sin(kTwoPi * (t / swing.seconds + bone->phase));
                if (bone->bend) wave = std::max(0.0, wave);
                const float angle = static_cast<float>(bone->degrees * wave * kTwoPi / 360.0);
                const aiVector3D origin(global[i].a4, global[i].b4, global[i].c4);
                aiMatrix4x4 to, rotation, back;
                aiMatrix4x4::Translation(origin, to);
                aiMatrix4x4::Rotation(angle, axis, rotation);
                aiMatrix4x4::Translation(-origin, back);
                aiMatrix4x4 local = to * rotation * back * global[i];
                if (node.parent >= 0)
                    local = aiMatrix4x4(global[static_cast<size_t>(node.parent)]).Inverse() * local;
                aiVector3D scale, position;
                aiQuaternion q;
                local.Decompose(scale, q, position);
                q.Normalize();
                ToGameRotation(q, turn);
            }
            // One hemisphere, as the file's clips keep.
            if (k > 0 && turn[0] * previous[0] + turn[1] * previous[1] + turn[2] * previous[2] +
                                 turn[3] * previous[3] <
                             0)
                for (float& c : turn)
                    c = -c;
            std::copy(turn, turn + 4, previous);
            channel.rotation.push_back({t, {turn[0], turn[1], turn[2], turn[3]}});
            channel.translation.push_back(
                {t, {node.translation[0], node.translation[1], node.translation[2], 0}});
            if (scaled) channel.scale.push_back({t, {node.scale[0], node.scale[1], node.scale[2], 0}});
        }
        clip.channels.push_back(std::move(channel));
    }
    model->clips.push_back(std::move(clip));
    model->hasSkeleton = true;
    return true;
}

bool ApplyBoneMap(const BoneMap& map, ImportedModel* model, std::string* why) {
    for (ModelNode& node : model->nodes) {
        auto it = map.rename.find(node.name);
        if (it != map.rename.end()) node.name = it->second;
    }
    for (const BoneMap::Added& added : map.added) {
        int32_t parent = -1;
        for (size_t i = 0; i < model->nodes.size(); ++i)
            if (model->nodes[i].name == added.parent) parent = static_cast<int32_t>(i);
        if (parent < 0)
            return Fail(why, "bone map: no bone \"" + added.parent + "\" to add \"" + added.name + "\" to");
        if (model->nodes.size() >= kMaxNodes) return Fail(why, "bone map: more than 65535 bones");
        ModelNode node;
        node.name = added.name;
        node.parent = parent;
        const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        std::memcpy(node.local, identity, sizeof identity);
        std::memcpy(node.local + 12, added.offset, sizeof added.offset);
        const float q[4] = {0, 0, 0, 1}, s[3] = {1, 1, 1};
        std::memcpy(node.rotation, q, sizeof q);
        std::memcpy(node.scale, s, sizeof s);
        std::memcpy(node.translation, added.offset, sizeof added.offset);
        // The parent's inverse bind, then the offset taken back off: the new bone's bind is the parent's
        // followed by the offset (row vectors: global = local * parentGlobal).
        const ModelNode& p = model->nodes[static_cast<size_t>(parent)];
        std::memcpy(node.inverseBind, p.inverseBind, sizeof node.inverseBind);
        // inverseBind(new) = inverseBind(parent) * T(-offset): the last row gains -offset.
        for (int c = 0; c < 3; ++c)
            node.inverseBind[12 + c] -= added.offset[c];
        model->nodes.push_back(node);
    }
    const std::vector<ModelClip> fileClips = model->clips;
    for (const auto& [name, source] : map.clips) {
        auto found = std::find_if(fileClips.begin(), fileClips.end(),
                                  [&source = source](const ModelClip& c) { return c.name == source; });
        if (found == fileClips.end())
            return Fail(why, "bone map: clip \"" + name + "\": the file has no animation \"" + source + "\"");
        model->clips.push_back(*found);
        model->clips.back().name = name;
    }
    for (const BoneMap::SwingClip& swing : map.swings)
        if (!AddSwingClip(swing, model, why)) return false;
    std::set<std::string> names;
    for (const ModelNode& node : model->nodes)
        if (!names.insert(node.name).second && model->hasSkeleton)
            model->warnings.push_back("two bones are named \"" + node.name + "\"; the game finds the first");
    return true;
}

bool Import(const aiScene& scene, const ModelImportOptions& options, const fs::path& folder,
            ImportedModel* model, std::string* why) {
    if (!std::isfinite(options.scale) || options.scale <= 0)
        return Fail(why, "the scale must be a positive number");
    BoneMap map;
    if (!options.boneMapPath.empty() && !ReadBoneMap(options.boneMapPath, &map, why)) return false;
    ModelImportOptions used = options;
    if (map.hasRoot) std::copy(map.root, map.root + 3, used.rootOffset);
    *model = ImportedModel();
    SceneReader reader(scene, used, folder, model);
    if (!reader.Read(why)) return false;
    return ApplyBoneMap(map, model, why);
}

constexpr unsigned kSteps =
    aiProcess_Triangulate | aiProcess_JoinIdenticalVertices | aiProcess_LimitBoneWeights |
    aiProcess_SplitLargeMeshes | aiProcess_SplitByBoneCount | aiProcess_CalcTangentSpace |
    aiProcess_GenSmoothNormals | aiProcess_SortByPType | aiProcess_FlipUVs | aiProcess_ValidateDataStructure;

void Configure(Assimp::Importer& importer) {
    importer.SetPropertyInteger(AI_CONFIG_PP_SLM_VERTEX_LIMIT, kModelMaxVertices);
    importer.SetPropertyInteger(AI_CONFIG_PP_SLM_TRIANGLE_LIMIT, 1000000);
    importer.SetPropertyInteger(AI_CONFIG_PP_SBBC_MAX_BONES, kModelPaletteBones - 1);
    importer.SetPropertyInteger(AI_CONFIG_PP_LBW_MAX_WEIGHTS, kModelMaxWeights);
    importer.SetPropertyInteger(AI_CONFIG_PP_SBP_REMOVE, aiPrimitiveType_POINT | aiPrimitiveType_LINE);
}

// ---- The library in a child process -----------------------------------------------------------------------

// The sanitizers' death callback (set by a fuzzer): the child's report is the child's own.
extern "C" void __sanitizer_set_death_callback(void (*)(void)) __attribute__((weak));

// A file the library cannot survive may end the child, never the tool.
constexpr int kReadSeconds = 300;

bool WriteAll(int fd, const void* data, size_t size) {
    const auto* p = static_cast<const uint8_t*>(data);
    while (size > 0) {
        const ssize_t n = write(fd, p, size);
        if (n <= 0) return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// The child: reads and post-processes the file, then hands the scene over in the library's own binary
// form ('S' and the bytes), or the reason it refuses ('R' and the text).
[[noreturn]] void ReadInChild(const std::string& path, const uint8_t* bytes, size_t size, const char* hint,
                              int out) {
    if (__sanitizer_set_death_callback) __sanitizer_set_death_callback(nullptr);
    std::string reply = "R";
    {
        Assimp::Importer importer;
        Configure(importer);
        const aiScene* scene = bytes ? importer.ReadFileFromMemory(bytes, size, kSteps, hint ? hint : "")
                                     : importer.ReadFile(path, kSteps);
        if (!scene) {
            std::string reason = importer.GetErrorString();
            if (reason.empty()) reason = "not a model file it reads";
            for (char& c : reason)
                if (c == '\n' || c == '\r') c = ' ';
            reply += "cannot be read: " + reason;
        } else if (scene->mNumMeshes == 0) {
            // The library marks a scene without meshes incomplete (a file of cameras or lights alone).
            reply += "no triangle mesh in the file";
        } else if (scene->mFlags & AI_SCENE_FLAGS_INCOMPLETE) {
            reply += "the file holds an incomplete scene";
        } else {
            Assimp::Exporter exporter;
            const aiExportDataBlob* blob = exporter.ExportToBlob(scene, "assbin");
            if (!blob || !blob->data || blob->size == 0) {
                reply += std::string("the scene cannot be handed over: ") + exporter.GetErrorString();
            } else {
                reply = "S";
                reply.append(static_cast<const char*>(blob->data), blob->size);
            }
        }
    }
    _exit(WriteAll(out, reply.data(), reply.size()) ? 0 : 1);
}

bool ReadIsolated(const std::string& path, const uint8_t* bytes, size_t size, const char* hint,
                  std::vector<uint8_t>* scene, std::string* why) {
    int ends[2];
    if (pipe(ends) != 0) return Fail(why, std::string("no pipe: ") + std::strerror(errno));
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child < 0) {
        close(ends[0]);
        close(ends[1]);
        return Fail(why, std::string("no child process: ") + std::strerror(errno));
    }
    if (child == 0) {
        close(ends[0]);
        ReadInChild(path, bytes, size, hint, ends[1]);
    }
    close(ends[1]);
    std::string reply;
    const auto start = std::chrono::steady_clock::now();
    bool late = false;
    for (;;) {
        pollfd p{ends[0], POLLIN, 0};
        const int ready = poll(&p, 1, 1000);
        if (ready > 0) {
            char buffer[65536];
            const ssize_t n = read(ends[0], buffer, sizeof buffer);
            if (n > 0) {
                reply.append(buffer, static_cast<size_t>(n));
                continue;
            }
            if (n == 0) break;  // the child is done with the pipe
            if (errno != EINTR) break;
        } else if (ready < 0 && errno != EINTR) {
            break;
        }
        if (std::chrono::steady_clock::now() - start > std::chrono::seconds(kReadSeconds)) {
            late = true;
            kill(child, SIGKILL);
            break;
        }
    }
    close(ends[0]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (late)
        return Fail(why,
                    "the model library was still reading it after " + std::to_string(kReadSeconds) + " s");
    if (WIFSIGNALED(status))
        return Fail(why,
                    "the model library crashed reading it (signal " + std::to_string(WTERMSIG(status)) + ")");
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || reply.empty())
        return Fail(why, "the model library failed reading it (exit code " +
                             std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1) + ")");
    if (reply[0] != 'S') return Fail(why, reply.substr(1));
    scene->assign(reply.begin() + 1, reply.end());
    return true;
}

// The scene the child handed over, read back (a form the library wrote itself) and imported.
bool ImportHandedOver(const std::vector<uint8_t>& bytes, const ModelImportOptions& options,
                      const fs::path& folder, ImportedModel* model, std::string* why) {
    Assimp::Importer importer;
    const aiScene* scene = importer.ReadFileFromMemory(bytes.data(), bytes.size(), 0, "assbin");
    if (!scene)
        return Fail(why,
                    std::string("the scene handed over cannot be read back: ") + importer.GetErrorString());
    return Import(*scene, options, folder, model, why);
}

// ---- Records ---------------------------------------------------------------------------------------------

std::string Hex(uint64_t v) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%016llX", static_cast<unsigned long long>(v));
    return text;
}

JsonValue Num(double v) {
    // Whole numbers exactly (ids, counts), others to the nine digits that bring a float back.
    char text[40];
    if (v == std::floor(v) && std::fabs(v) < 1e15)
        std::snprintf(text, sizeof text, "%.0f", v);
    else
        std::snprintf(text, sizeof text, "%.9g", v);
    return JsonValue::Number(text);
}

JsonValue Field(const char* name, const char* type, JsonValue value) {
    JsonValue f = JsonValue::Object();
    f.Add("name", JsonValue::String(name));
    f.Add("type", JsonValue::String(type));
    f.Add("value", std::move(value));
    return f;
}
JsonValue U32(const char* name, uint64_t v) {
    return Field(name, "UINT32", Num(static_cast<double>(v)));
}
JsonValue U64(const char* name, uint64_t v) {
    return Field(name, "UINT64", JsonValue::String(Hex(v)));
}
JsonValue Object(const char* name, const char* type, std::vector<JsonValue> children) {
    JsonValue o = JsonValue::Object();
    o.Add("name", JsonValue::String(name));
    o.Add("type", JsonValue::String(type));
    JsonValue list = JsonValue::Array();
    list.items = std::move(children);
    o.Add("children", std::move(list));
    return o;
}
JsonValue Array(const char* name, const char* type, std::vector<JsonValue> values,
                std::vector<JsonValue> fields = {}) {
    JsonValue o = JsonValue::Object();
    o.Add("name", JsonValue::String(name));
    o.Add("type", JsonValue::String(type));
    o.Add("array", JsonValue::Bool(true));
    JsonValue list = JsonValue::Array();
    list.items = std::move(values);
    o.Add("values", std::move(list));
    if (!fields.empty()) {
        JsonValue f = JsonValue::Array();
        f.items = std::move(fields);
        o.Add("fields", std::move(f));
    }
    return o;
}
JsonValue Element(std::vector<JsonValue> children) {
    JsonValue e = JsonValue::Object();
    JsonValue list = JsonValue::Array();
    list.items = std::move(children);
    e.Add("children", std::move(list));
    return e;
}
JsonValue Virtual(const char* name, JsonValue value) {
    JsonValue o = JsonValue::Object();
    o.Add("name", JsonValue::String(name));
    o.Add("type", JsonValue::String("VIRTUAL"));
    value.members[0].value = JsonValue::String("");
    o.Add("value", std::move(value));
    return o;
}
JsonValue Floats(const char* name, const float* v, size_t n) {
    std::vector<JsonValue> values;
    for (size_t i = 0; i < n; ++i)
        values.push_back(Num(v[i]));
    return Array(name, "FLOAT", std::move(values));
}
JsonValue Vec(const char* name, const char* type, const float* v, size_t n) {
    return Object(name, type, {Floats("Value", v, n)});
}

std::vector<JsonValue> TextureEntryFields(uint32_t filter) {
    return {U64("Texture", 0),        U64("Sampler", 0),        U32("SamplerOffset", 0),
            U32("TileU", 0),          U32("TileV", 0),          U32("TileW", 0),
            U32("MinFilter", filter), U32("MagFilter", filter), U32("MipFilter", filter),
            U32("AnisotropicMode", 0)};
}

JsonValue TextureEntry(uint64_t texture, const char* sampler) {
    std::vector<JsonValue> f = TextureEntryFields(2);
    f[0] = U64("Texture", texture);
    f[1] = U64("Sampler", RenderName(sampler));
    f[3] = U32("TileU", 1);
    f[4] = U32("TileV", 1);
    f[5] = U32("TileW", 1);
    return Element(std::move(f));
}

JsonValue Entry(const std::string& name, JsonValue tree) {
    JsonValue e = JsonValue::Object();
    e.Add("name", JsonValue::String(name));
    JsonValue codes = JsonValue::Array();
    codes.items = {Num(0), Num(0)};
    e.Add("codes", std::move(codes));
    e.Add("tree", std::move(tree));
    return e;
}

std::string LastPart(const std::string& path) {
    return path.substr(path.rfind('\\') + 1);
}

JsonValue SpecEntry(const char* option, int32_t value) {
    return Element({U64("Name", RenderName(option)), Field("NameDebug", "STRING", JsonValue::String(option)),
                    Field("Value", "SINT32", Num(value))});
}

JsonValue MaterialRecord(const ModelMaterial& m, bool skinned, uint64_t name,
                         const std::vector<uint64_t>& textures) {
    std::vector<JsonValue> specs;
    std::vector<JsonValue> entries;
    if (m.colourMap >= 0) {
        specs.push_back(SpecEntry("useColorMap", 1));
        entries.push_back(TextureEntry(textures[static_cast<size_t>(m.colourMap)], "ColorMap"));
    }
    if (m.normalMap >= 0) {
        specs.push_back(SpecEntry("useNormalMap", 1));
        entries.push_back(TextureEntry(textures[static_cast<size_t>(m.normalMap)], "NormalMap"));
    }
    if (skinned) specs.push_back(SpecEntry("useSkinning", 1));
    const float zero[4] = {0, 0, 0, 0}, black[4] = {0, 0, 0, 1};
    auto u8 = [](const char* n, uint32_t v) { return Field(n, "UINT8", Num(v)); };
    return Object(
        "Record", "oxGfxMaterial",
        {U32("FourCC", 542392653),
         U64("Name", name),
         Object(
             "ShaderSpecs", "oxGfxShaderSpec",
             {U64("Hashcode", 0), Array("Specs", "oxGfxShaderSpec::Entry", std::move(specs),
                                        {U64("Name", 0), Field("NameDebug", "STRING", JsonValue::String("")),
                                         Field("Value", "SINT32", Num(0))})}),
         Vec("Ambient", "oxGfxVec4", zero, 4),
         Vec("Diffuse", "oxGfxVec4", m.diffuse, 4),
         Vec("Emissive", "oxGfxVec4", black, 4),
         Vec("MaterialParams", "oxGfxVec4", zero, 4),
         U64("ShaderName", RenderName("VEXO_Gouraud")),
         U64("MaterialName", name),
         u8("ZTest", 1),
         u8("ZWrite", 1),
         u8("AlphaSource", 0),
         u8("AlphaBlend", 0),
         u8("CullMode", 0),
         u8("FillMode", 2),
         u8("AlphaTest", 0),
         u8("MatrixParam", 0),
         u8("IsSorted", 0),
         u8("AlphaRef", 0),
         u8("SrcBlend", 4),
         u8("DestBlend", 5),
         u8("BlendOp", 0),
         Array("Textures", "oxGfxTextureEntry", std::move(entries), TextureEntryFields(0)),
         Array("Statics", "oxGfxMaterial::StaticParam", {},
               {U32("Type", 0), U64("Name", 0), Field("NameDebug", "STRING", JsonValue::String("")), [] {
                    JsonValue v = JsonValue::Object();
                    v.Add("name", JsonValue::String("Value"));
                    v.Add("type", JsonValue::String("VIRTUAL"));
                    v.Add("layout", JsonValue::String("VIRTUAL"));
                    JsonValue inner = JsonValue::Object();
                    inner.Add("type", JsonValue::String("FLOAT"));
                    inner.Add("value", Num(0));
                    v.Add("value", std::move(inner));
                    return v;
                }()})});
}

// The vertex layout of a mesh: element words (type, usage, offset) in the order the bytes are written.
struct Element3 {
    uint32_t type, usage, offset;
};

std::vector<Element3> Layout(const ModelMesh& mesh, uint32_t* stride) {
    std::vector<Element3> e;
    uint32_t at = 0;
    auto add = [&](uint32_t type, uint32_t usage, uint32_t bytes) {
        e.push_back({type, usage, at});
        at += bytes;
    };
    add(2, 0, 12);  // position, FLOAT3
    add(2, 3, 12);  // normal
    if (mesh.hasTangents) add(2, 6, 12);
    if (mesh.hasUv) add(1, 5, 8);  // FLOAT2 texture coordinates
    if (mesh.skinned) {
        add(6, 2, 4);   // UBYTE4 palette slots
        add(3, 1, 16);  // FLOAT4 weights
    }
    *stride = at;
    return e;
}

// Stored vertex bytes: each element's units big-endian (floats as 4-byte units, the four slot bytes as one).
void PutUnit(std::vector<uint8_t>& out, const void* memory) {
    const auto* b = static_cast<const uint8_t*>(memory);
    for (int i = 3; i >= 0; --i)
        out.push_back(b[i]);
}

std::vector<uint8_t> VertexBytes(const ModelMesh& mesh) {
    std::vector<uint8_t> out;
    for (const ModelVertex& v : mesh.vertices) {
        for (float f : v.position)
            PutUnit(out, &f);
        for (float f : v.normal)
            PutUnit(out, &f);
        if (mesh.hasTangents)
            for (float f : v.tangent)
                PutUnit(out, &f);
        if (mesh.hasUv)
            for (float f : v.uv)
                PutUnit(out, &f);
        if (mesh.skinned) {
            PutUnit(out, v.bones);
            for (float f : v.weights)
                PutUnit(out, &f);
        }
    }
    return out;
}

JsonValue VertexBufferRecord(const ModelMesh& mesh, uint64_t name) {
    uint32_t stride = 0;
    const std::vector<Element3> layout = Layout(mesh, &stride);
    std::vector<JsonValue> elements;
    auto u8 = [](const char* n, uint32_t v) { return Field(n, "UINT8", Num(v)); };
    for (const Element3& e : layout)
        elements.push_back(Element({u8("Type", e.type), u8("Method", 0), u8("Usage", e.usage),
                                    u8("UsageIndex", 0), U32("Offset", e.offset)}));
    const std::vector<uint8_t> bytes = VertexBytes(mesh);
    std::vector<JsonValue> data;
    data.reserve(bytes.size());
    for (uint8_t b : bytes)
        data.push_back(Num(b));
    return Object("Record", "oxGfxVertexBuffer",
                  {U32("FourCC", 538985046), U64("Name", name), U32("Usage", 8), U32("Pool", 1),
                   U32("Length", bytes.size()),
                   Array("BlockArray", "oxGfxVertexBuffer::oxGfxVertexBlock",
                         {Element({U32("OffsetInBytes", 0), U32("Stride", stride),
                                   Object("Stream", "oxGfxStream",
                                          {Array("Elements", "oxGfxVertexElement", std::move(elements))})})}),
                   Array("Data", "UINT8", std::move(data))});
}

JsonValue GeometryRecord(const ModelMesh& mesh, uint64_t name, uint64_t material, uint64_t vertexBuffer,
                         uint64_t indexBuffer) {
    std::vector<JsonValue> palette, indices;
    for (uint32_t b : mesh.palette)
        palette.push_back(Num(b));
    for (uint32_t i : mesh.indices)
        indices.push_back(Num(i));
    auto u16 = [](const char* n, uint32_t v) { return Field(n, "UINT16", Num(v)); };
    std::vector<JsonValue> collapseFields = {
        Array("IndexChanges", "UINT16", {}), u16("CollapseToIndex", 0),    u16("SplitToIndex", 0),
        u16("NumIndicesToLose", 0),          u16("NumIndicesToChange", 0), Field("Error", "FLOAT", Num(0))};
    JsonValue primitive = Object(
        "Primitive", "oxGfxPrimitive",
        {U32("FourCC", 1296650832), U32("Type", 3), U32("PrimitiveCount", mesh.indices.size() / 3),
         U32("MinIndex", 0), U32("MaxIndex", mesh.vertices.size() - 1), U32("Offset", 0), U32("SortIndex", 0),
         Field("SphereRadius", "FLOAT", Num(mesh.radius)), Vec("SphereCenter", "oxGfxVec3", mesh.centre, 3),
         Array("Streams", "oxGfxPrimitive::Stream",
               {Element({U64("VertexBuffer", vertexBuffer), U32("StreamIndex", 0), U32("BlockIndex", 0)})}),
         Array("BoneMap", "UINT32", std::move(palette)),
         Array("Textures", "oxGfxTextureEntry", {}, TextureEntryFields(1)),
         Object("PData", "oxGfxPrimitive::Progressive",
                {Array("EdgesCollapse", "oxGfxPrimitive::Progressive::CollapseFace", {},
                       std::move(collapseFields))})});
    return Object(
        "Record", "oxGfxGeometry",
        {U32("FourCC", 1297040711), U64("Name", name),
         Array("SubGeometries", "oxGfxGeometry::oxGfxSubGeometry",
               {Element({U64("Material", material), std::move(primitive)})}),
         Object("IndexBuffer", "oxGfxIndexBuffer",
                {U32("FourCC", 538985033), U64("Name", indexBuffer), U32("Usage", 8),
                 Field("Is16Bits", "BOOL", Num(1)), U32("Pool", 1), U32("Length", 2 * mesh.indices.size()),
                 Array("Data32", "UINT32", {}), Array("Data16", "UINT16", std::move(indices))}),
         Field("SphereRadius", "FLOAT", Num(mesh.radius)), Vec("SphereCenter", "oxGfxVec3", mesh.centre, 3)});
}

JsonValue LodRecord(uint64_t name, uint64_t geometry) {
    return Object(
        "Record", "oxGfxGenericLod",
        {U32("FourCC", 1146047559), U64("Name", name), U32("NbLods", 1),
         Array("ArrayOfLod", "oxGfxGenericLod::Lod",
               {Element({U64("Geometry", geometry), Field("PopDistance", "FLOAT", Num(1000000.0))})})});
}

JsonValue NodeRecord(const ImportedModel& model, size_t index,
                     const std::vector<std::vector<size_t>>& children) {
    const uint64_t name = RenderName(model.nodes[index].name);
    std::vector<JsonValue> kids;
    for (size_t c : children[index])
        kids.push_back(Element({Virtual("Node", NodeRecord(model, c, children))}));
    return Object("", "oxGfxNode",
                  {U32("FourCC", 1162104654), U64("Name", name), U64("NodeName", name),
                   Vec("LTM", "oxGfxMat4", model.nodes[index].local, 16),
                   Array("Childreen", "oxGfxNode::Child", std::move(kids))});
}

// The game names a bone by the low word of its name's bone hash: byte i of the name, case kept, added
// modulo 256 to byte lane i mod 4.
uint32_t BoneNameId(const std::string& name) {
    uint8_t lanes[4] = {};
    for (size_t i = 0; i < name.size(); ++i)
        lanes[i & 3] = static_cast<uint8_t>(lanes[i & 3] + static_cast<uint8_t>(name[i]));
    return uint32_t{lanes[3]} << 24 | uint32_t{lanes[2]} << 16 | uint32_t{lanes[1]} << 8 | lanes[0];
}

// Each node's bone id: its name's, so that data naming bones finds them; when two names give one id (or
// one gives 0) the skeleton falls back to numbering its bones from 1.
std::vector<uint32_t> BoneIds(const ImportedModel& model) {
    std::vector<uint32_t> ids;
    std::set<uint32_t> seen;
    for (const ModelNode& n : model.nodes) {
        const uint32_t id = BoneNameId(n.name);
        if (id == 0 || !seen.insert(id).second) {
            ids.clear();
            for (size_t i = 0; i < model.nodes.size(); ++i)
                ids.push_back(static_cast<uint32_t>(i + 1));
            return ids;
        }
        ids.push_back(id);
    }
    return ids;
}

JsonValue SkeletonRecord(const ImportedModel& model, uint64_t name) {
    std::vector<JsonValue> parents, ids, redirs, hashes, pose, inverse;
    const std::vector<uint32_t> boneIds = BoneIds(model);
    std::vector<size_t> order(model.nodes.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return boneIds[a] < boneIds[b]; });
    for (size_t i = 0; i < model.nodes.size(); ++i) {
        const ModelNode& n = model.nodes[i];
        parents.push_back(Num(n.parent));
        ids.push_back(Num(static_cast<double>(boneIds[order[i]])));
        redirs.push_back(Num(static_cast<double>(order[i])));
        // The name pairs follow the sorted ids, as the ids' bone indices do.
        hashes.push_back(JsonValue::String(Hex(RenderName(model.nodes[order[i]].name))));
        const float scale[4] = {n.scale[0], n.scale[1], n.scale[2], 0};
        const float translation[4] = {n.translation[0], n.translation[1], n.translation[2], 0};
        pose.push_back(Element({Floats("Value", n.rotation, 4)}));
        pose.push_back(Element({Floats("Value", scale, 4)}));
        pose.push_back(Element({Floats("Value", translation, 4)}));
        inverse.push_back(Element({Floats("Value", n.inverseBind, 16)}));
    }
    return Object(
        "Record", "oxGfxSkeleton",
        {U32("FourCC", 1279609683), U64("Name", name),
         Field("NbBones", "UINT16", Num(static_cast<double>(model.nodes.size()))),
         // Children take their parents' scale, as the file's matrices compose.
         Field("Flags", "UINT16", Num(4)), Array("Parents", "SINT32", std::move(parents)),
         Array("SortedIDs", "UINT32", std::move(ids)), Array("IDRedirs", "UINT32", std::move(redirs)),
         Array("Hashcodes", "UINT64", std::move(hashes)), Array("BindPose", "oxGfxVec4", std::move(pose)),
         Array("InvertBindPoseVec4", "oxGfxVec4", {}, {Array("Value", "FLOAT", {})}),
         Array("InvertBindPoseMat4", "oxGfxMat4", std::move(inverse))});
}

JsonValue Track(const std::vector<ModelKey>& keys, size_t width, float duration) {
    JsonValue track = JsonValue::Object();
    track.Add("duration", Num(duration));
    JsonValue list = JsonValue::Array();
    for (const ModelKey& k : keys) {
        JsonValue key = JsonValue::Object();
        key.Add("t", Num(k.t));
        JsonValue value = JsonValue::Array();
        for (size_t i = 0; i < width; ++i)
            value.items.push_back(Num(k.value[i]));
        key.Add("value", std::move(value));
        list.items.push_back(std::move(key));
    }
    track.Add("keys", std::move(list));
    return track;
}

JsonValue ClipForm(const ModelClip& clip, uint64_t id, const std::vector<uint32_t>& boneIds) {
    JsonValue form = JsonValue::Object();
    form.Add("id", JsonValue::String(Hex(id)));
    form.Add("once", Num(clip.duration));
    form.Add("loop", Num(clip.duration));
    JsonValue channels = JsonValue::Array();
    for (const ModelChannel& c : clip.channels) {
        JsonValue channel = JsonValue::Object();
        channel.Add("type", JsonValue::String("bone"));
        channel.Add("bone", Num(static_cast<double>(boneIds[static_cast<size_t>(c.node)])));
        channel.Add("rotation", Track(c.rotation, 4, clip.duration));
        channel.Add("translation", Track(c.translation, 3, clip.duration));
        if (!c.scale.empty()) channel.Add("scale", Track(c.scale, 3, clip.duration));
        channels.items.push_back(std::move(channel));
    }
    form.Add("channels", std::move(channels));
    return form;
}

std::string EntryPart(const std::string& text) {
    std::string out;
    for (char c : text)
        out += std::isalnum(static_cast<unsigned char>(c))
                   ? static_cast<char>(std::toupper(static_cast<unsigned char>(c)))
                   : '_';
    return out.empty() ? "MODEL" : out.substr(0, 48);
}

bool CheckEntry(const JsonValue& entry, std::string* why) {
    const std::string& name = entry.Find("name")->text;
    std::vector<uint8_t> bytes;
    std::string reason;
    if (const JsonValue* tree = entry.Find("tree")) {
        XmbTree root;
        if (!XmbTreeFromJson(*tree, &root, &reason) || !WriteXmbImage(root, false, &bytes, &reason))
            return Fail(why, name + ": " + reason);
    } else if (const JsonValue* clip = entry.Find("clip")) {
        if (!BuildClip(*clip, &bytes, &reason)) return Fail(why, name + ": " + reason);
    }
    return true;
}

JsonValue DumpForm(const ImportedModel& model) {
    JsonValue out = JsonValue::Object();
    JsonValue meshes = JsonValue::Array();
    for (const ModelMesh& m : model.meshes) {
        JsonValue mesh = JsonValue::Object();
        mesh.Add("name", JsonValue::String(m.name));
        mesh.Add("vertices", Num(static_cast<double>(m.vertices.size())));
        mesh.Add("triangles", Num(static_cast<double>(m.indices.size() / 3)));
        mesh.Add("material", Num(m.material));
        mesh.Add("node", JsonValue::String(model.nodes[static_cast<size_t>(m.node)].name));
        mesh.Add("uv", JsonValue::Bool(m.hasUv));
        mesh.Add("tangents", JsonValue::Bool(m.hasTangents));
        mesh.Add("bones", Num(static_cast<double>(m.palette.size())));
        JsonValue centre = JsonValue::Array();
        for (float c : m.centre)
            centre.items.push_back(Num(c));
        mesh.Add("centre", std::move(centre));
        mesh.Add("radius", Num(m.radius));
        meshes.items.push_back(std::move(mesh));
    }
    out.Add("meshes", std::move(meshes));
    JsonValue nodes = JsonValue::Array();
    for (const ModelNode& n : model.nodes) {
        JsonValue node = JsonValue::Object();
        node.Add("name", JsonValue::String(n.name));
        node.Add("parent", Num(n.parent));
        nodes.items.push_back(std::move(node));
    }
    out.Add("skinned", JsonValue::Bool(model.hasSkeleton));
    out.Add("nodes", std::move(nodes));
    JsonValue materials = JsonValue::Array();
    for (const ModelMaterial& m : model.materials) {
        JsonValue material = JsonValue::Object();
        material.Add("name", JsonValue::String(m.name));
        JsonValue diffuse = JsonValue::Array();
        for (float c : m.diffuse)
            diffuse.items.push_back(Num(c));
        material.Add("diffuse", std::move(diffuse));
        material.Add("colourMap",
                     m.colourMap >= 0
                         ? JsonValue::String(model.textures[static_cast<size_t>(m.colourMap)].source)
                         : JsonValue::Null());
        material.Add("normalMap",
                     m.normalMap >= 0
                         ? JsonValue::String(model.textures[static_cast<size_t>(m.normalMap)].source)
                         : JsonValue::Null());
        materials.items.push_back(std::move(material));
    }
    out.Add("materials", std::move(materials));
    JsonValue clips = JsonValue::Array();
    for (const ModelClip& c : model.clips) {
        JsonValue clip = JsonValue::Object();
        clip.Add("name", JsonValue::String(c.name));
        clip.Add("seconds", Num(c.duration));
        clip.Add("channels", Num(static_cast<double>(c.channels.size())));
        clips.items.push_back(std::move(clip));
    }
    out.Add("animations", std::move(clips));
    JsonValue warnings = JsonValue::Array();
    for (const std::string& w : model.warnings)
        warnings.items.push_back(JsonValue::String(w));
    out.Add("warnings", std::move(warnings));
    return out;
}

}  // namespace

bool ImportModelFile(const std::string& path, const ModelImportOptions& options, ImportedModel* model,
                     std::string* why) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return Fail(why, "no such file");
    std::vector<uint8_t> scene;
    if (!ReadIsolated(path, nullptr, 0, nullptr, &scene, why)) return false;
    return ImportHandedOver(scene, options, fs::path(path).parent_path(), model, why);
}

bool ImportModelMemory(const uint8_t* bytes, size_t size, const char* hint, const ModelImportOptions& options,
                       ImportedModel* model, std::string* why) {
    if (!bytes || size == 0) return Fail(why, "no bytes");
    std::vector<uint8_t> scene;
    if (!ReadIsolated({}, bytes, size, hint, &scene, why)) return false;
    return ImportHandedOver(scene, options, fs::path(), model, why);
}

bool BuildModelOutput(const ImportedModel& model, const std::string& name, ModelOutput* output,
                      std::string* why) {
    const std::string base = EntryPart(name);
    JsonValue entries = JsonValue::Array();
    std::vector<uint64_t> textures;
    output->pictures.clear();
    for (size_t t = 0; t < model.textures.size(); ++t) {
        const std::string entry = "Data\\Build\\Textures\\" + base + "_T" + std::to_string(t) + ".TEX";
        const std::string picture = base + "_T" + std::to_string(t) + ".png";
        textures.push_back(RenderName(LastPart(entry)));
        std::vector<uint8_t> png;
        if (!WritePng(model.textures[t].image, &png))
            return Fail(why, "texture " + std::to_string(t) + " cannot be written as PNG");
        output->pictures.push_back({picture, std::move(png)});
        JsonValue e = JsonValue::Object();
        e.Add("name", JsonValue::String(entry));
        JsonValue codes = JsonValue::Array();
        codes.items = {Num(0), Num(0)};
        e.Add("codes", std::move(codes));
        JsonValue texture = JsonValue::Object();
        texture.Add("png", JsonValue::String(picture));
        texture.Add("name", JsonValue::String(Hex(textures.back())));
        e.Add("texture", std::move(texture));
        entries.items.push_back(std::move(e));
    }
    // A material a skinned mesh uses gets a skinned twin: the skinning option is the material's.
    std::map<std::pair<uint32_t, bool>, uint64_t> materials;
    for (const ModelMesh& mesh : model.meshes) {
        const auto key = std::make_pair(mesh.material, mesh.skinned);
        if (materials.count(key)) continue;
        const std::string entry = "Data\\Build\\Materials\\" + base + "_M" + std::to_string(mesh.material) +
                                  (mesh.skinned ? "S" : "") + ".MAT";
        const uint64_t hash = RenderName(LastPart(entry));
        materials[key] = hash;
        entries.items.push_back(
            Entry(entry, MaterialRecord(model.materials[mesh.material], mesh.skinned, hash, textures)));
    }
    std::vector<uint64_t> lods;
    for (size_t m = 0; m < model.meshes.size(); ++m) {
        const ModelMesh& mesh = model.meshes[m];
        if (mesh.vertices.empty() || mesh.vertices.size() > kModelMaxVertices)
            return Fail(why, "mesh " + std::to_string(m) + ": 1 to 65535 vertices");
        if (mesh.palette.size() > kModelPaletteBones)
            return Fail(why, "mesh " + std::to_string(m) + ": too many bones");
        for (uint32_t i : mesh.indices)
            if (i >= mesh.vertices.size())
                return Fail(why, "mesh " + std::to_string(m) + ": an index past its vertices");
        for (uint32_t b : mesh.palette)
            if (b >= model.nodes.size())
                return Fail(why, "mesh " + std::to_string(m) + ": a bone past the skeleton");
        const std::string stem = "Data\\Build\\Meshes\\" + base + "_" + std::to_string(m);
        const uint64_t vb = RenderName(LastPart(stem) + ".VB");
        const uint64_t geo = RenderName(LastPart(stem) + ".GEO");
        const uint64_t ib = RenderName(LastPart(stem) + ".IB");
        const uint64_t lod = RenderName(LastPart(stem) + ".LOD");
        entries.items.push_back(Entry(stem + ".VB", VertexBufferRecord(mesh, vb)));
        entries.items.push_back(Entry(
            stem + ".GEO", GeometryRecord(mesh, geo, materials[{mesh.material, mesh.skinned}], vb, ib)));
        entries.items.push_back(Entry(stem + ".LOD", LodRecord(lod, geo)));
        lods.push_back(lod);
    }
    std::vector<std::vector<size_t>> children(model.nodes.size());
    for (size_t i = 1; i < model.nodes.size(); ++i) {
        const int32_t p = model.nodes[i].parent;
        if (p < 0 || static_cast<size_t>(p) >= i)
            return Fail(why, "node " + std::to_string(i) + ": a parent after it");
        children[static_cast<size_t>(p)].push_back(i);
    }
    if (model.hasSkeleton) {
        const std::string entry = "Data\\Build\\Meshes\\" + base + ".SKL";
        entries.items.push_back(Entry(entry, SkeletonRecord(model, RenderName(LastPart(entry)))));
    }
    {
        // The model is one placeable group ("INSG"): placing it clones the hierarchy and puts a copy of each
        // instance on its node, so an actor showing it poses its own copy.
        const std::string entry = "Data\\Build\\Meshes\\" + base + ".MDL";
        std::vector<JsonValue> collection;
        JsonValue hierarchy =
            Object("", "oxGfxHierarchy",
                   {U32("FourCC", 1380272456), U64("Name", RenderName(base + ".HIE")),
                    U32("NodeCount", model.nodes.size()), Virtual("Root", NodeRecord(model, 0, children))});
        collection.push_back(Element({Virtual("Value", std::move(hierarchy))}));
        for (size_t m = 0; m < model.meshes.size(); ++m) {
            JsonValue instance = Object(
                "", "oxGfxInstance",
                {U32("FourCC", 1414745673), U64("Name", RenderName(base + "_" + std::to_string(m) + ".INS")),
                 U64("Node", RenderName(model.nodes[static_cast<size_t>(model.meshes[m].node)].name)),
                 U64("Geom", lods[m])});
            collection.push_back(Element({Virtual("Value", std::move(instance))}));
        }
        entries.items.push_back(
            Entry(entry, Object("Record", "oxGfxCollection",
                                {U32("FourCC", 1196641865), U64("Name", RenderName(LastPart(entry))),
                                 Array("Collection", "oxGfxCollection::Entry", std::move(collection))})));
    }
    for (size_t c = 0; c < model.clips.size(); ++c) {
        const std::string entry =
            "Data\\Build\\Anims\\" + base + "_" + EntryPart(model.clips[c].name) + ".ANM";
        JsonValue e = JsonValue::Object();
        e.Add("name", JsonValue::String(entry));
        JsonValue codes = JsonValue::Array();
        codes.items = {Num(0), Num(0)};
        e.Add("codes", std::move(codes));
        e.Add("clip", ClipForm(model.clips[c], RenderName(LastPart(entry)), BoneIds(model)));
        entries.items.push_back(std::move(e));
    }
    std::set<std::string> names;
    for (const JsonValue& e : entries.items) {
        if (!names.insert(e.Find("name")->text).second)
            return Fail(why, "two records would be named " + e.Find("name")->text);
        if (!CheckEntry(e, why)) return false;
    }
    output->manifest = JsonValue::Object();
    output->manifest.Add("baseYear", Num(2000));
    output->manifest.Add("entries", std::move(entries));
    return true;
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
    files.push_back(
        {(fs::path(outDir) / (EntryPart(name) + ".json")).string(), WriteJson(output.manifest) + "\n"});
    std::vector<std::string> written;
    for (const auto& [path, text] : files) {
        std::error_code ec;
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
    options.clips = true;
    if (!ImportModelFile(in, options, &model, &why)) return Fail(error, in + ": " + why);
    std::fputs((WriteJson(DumpForm(model)) + "\n").c_str(), out);
    return true;
}

}  // namespace zorva::tools
