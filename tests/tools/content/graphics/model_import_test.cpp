// The model importer on a small glTF file the test writes: a strip of two quads skinned to two bones, the
// upper bone turning a quarter turn about z in one second. What the importer makes of it is checked
// against what the file says: the vertices, the weights, the bind pose against the inverse binds, and
// the clip's keys as the game decodes them.
#include "tools/content/graphics/model_import.h"

#include <assimp/scene.h>
#include <gtest/gtest.h>

#include <jpeglib.h>
#include <assimp/Importer.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/anim/clip/anm_transform.h"
#include "engine/platform/strings/name_hash.h"
#include "support/outside_tools.h"
#include "support/test_paths.h"
#include "support/test_support.h"
#include "tests/tools/content/content_tool_run.h"
#include "tools/content/animation/clip_builder.h"
#include "tools/content/data/container_builder.h"
#include "tools/content/json.h"

namespace zorva::test {
namespace {

namespace fs = std::filesystem;
using tools::ImportedModel;
using tools::ModelImportOptions;

std::string Base64(const std::vector<uint8_t>& bytes) {
    static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        const uint32_t n = uint32_t{bytes[i]} << 16 |
                           (i + 1 < bytes.size() ? uint32_t{bytes[i + 1]} << 8 : 0) |
                           (i + 2 < bytes.size() ? bytes[i + 2] : 0);
        out += kDigits[n >> 18];
        out += kDigits[(n >> 12) & 63];
        out += i + 1 < bytes.size() ? kDigits[(n >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? kDigits[n & 63] : '=';
    }
    return out;
}

template <class T>
void Append(std::vector<uint8_t>& out, std::initializer_list<T> values) {
    for (T v : values) {
        const size_t at = out.size();
        out.resize(at + sizeof(T));
        std::memcpy(out.data() + at, &v, sizeof(T));
    }
}

const float kS45 = static_cast<float>(std::sqrt(0.5));

// The strip: vertices at y = 0, 1, 2 (x = 0 and 1); the bottom pair on "Lower", the middle pair half and
// half, the top pair on "Upper", which stands one unit above "Lower". With a picture, the strip's
// material has that picture as its colour map and the vertices texture coordinates. `lastRotation` is the
// upper bone's last rotation key (x, y, z, w), at one second; with shortTurn at half a second, while a
// translation track runs on to one second. The skin was bound with "Upper" at y = upperBindY.
std::string StripGltf(const std::string& picture = "", std::array<float, 4> lastRotation = {0, 0, kS45, kS45},
                      bool shortTurn = false, float upperBindY = 1.0f) {
    std::vector<uint8_t> buffer;
    Append<float>(buffer, {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0, 0, 2, 0, 1, 2, 0});  // 0: 72 bytes
    Append<uint16_t>(buffer, {0, 1, 2, 2, 1, 3, 2, 3, 4, 4, 3, 5});                 // 72: 24 bytes
    Append<uint8_t>(buffer,
                    {0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0});  // 96: 24
    Append<float>(buffer, {1,    0,    0, 0, 1, 0, 0, 0, 0.5f, 0.5f, 0, 0,
                           0.5f, 0.5f, 0, 0, 1, 0, 0, 0, 1,    0,    0, 0});          // 120: 96
    Append<float>(buffer, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0,           0, 1,  // 216: 128
                           1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, -upperBindY, 0, 1});
    Append<float>(buffer, {0, 1});  // 344: 8, key times
    Append<float>(buffer, {0, 0, 0, 1, lastRotation[0], lastRotation[1], lastRotation[2],
                           lastRotation[3]});      // 352: 32, rotations
    Append<float>(buffer, {0, 0.5f});              // 384: 8, the short turn's key times
    Append<float>(buffer, {0, 1, 0, 0, 1.5f, 0});  // 392: 24, translations
    const size_t total = buffer.size();
    return R"({"asset": {"version": "2.0"}, "scene": 0, "scenes": [{"nodes": [0, 1]}],
  "nodes": [{"name": "Strip", "mesh": 0, "skin": 0}, {"name": "Lower", "children": [2]},
            {"name": "Upper", "translation": [0, 1, 0]}],
  "skins": [{"joints": [1, 2], "inverseBindMatrices": 4}],
  "meshes": [{"name": "Strip", "primitives": [{"attributes": {"POSITION": 0, "JOINTS_0": 2, "WEIGHTS_0": 3)" +
           std::string(picture.empty() ? "" : R"(, "TEXCOORD_0": 7)") + R"(},
                                               "indices": 1)" +
           std::string(picture.empty() ? "" : R"(, "material": 0)") + R"(}]}],
  "animations": [{"name": "Bend", "channels": [{"sampler": 0, "target": {"node": 2, "path": "rotation"}})" +
           std::string(shortTurn ? R"(, {"sampler": 1, "target": {"node": 2, "path": "translation"}})" : "") +
           R"(],
                  "samplers": [{"input": )" +
           std::string(shortTurn ? "8" : "5") + R"(, "output": 6, "interpolation": "LINEAR"},
                               {"input": 5, "output": 9, "interpolation": "LINEAR"}]}],
  "buffers": [{"byteLength": )" +
           std::to_string(total) + R"(, "uri": "data:application/octet-stream;base64,)" + Base64(buffer) +
           R"("}],
  "bufferViews": [{"buffer": 0, "byteOffset": 0, "byteLength": 72}, {"buffer": 0, "byteOffset": 72, "byteLength": 24},
                  {"buffer": 0, "byteOffset": 96, "byteLength": 24}, {"buffer": 0, "byteOffset": 120, "byteLength": 96},
                  {"buffer": 0, "byteOffset": 216, "byteLength": 128}, {"buffer": 0, "byteOffset": 344, "byteLength": 8},
                  {"buffer": 0, "byteOffset": 352, "byteLength": 32}, {"buffer": 0, "byteOffset": 0, "byteLength": 72, "byteStride": 12},
                  {"buffer": 0, "byteOffset": 384, "byteLength": 8}, {"buffer": 0, "byteOffset": 392, "byteLength": 24}],
  "accessors": [
    {"bufferView": 0, "componentType": 5126, "count": 6, "type": "VEC3", "min": [0, 0, 0], "max": [1, 2, 0]},
    {"bufferView": 1, "componentType": 5123, "count": 12, "type": "SCALAR"},
    {"bufferView": 2, "componentType": 5121, "count": 6, "type": "VEC4"},
    {"bufferView": 3, "componentType": 5126, "count": 6, "type": "VEC4"},
    {"bufferView": 4, "componentType": 5126, "count": 2, "type": "MAT4"},
    {"bufferView": 5, "componentType": 5126, "count": 2, "type": "SCALAR", "min": [0], "max": [1]},
    {"bufferView": 6, "componentType": 5126, "count": 2, "type": "VEC4"},
    {"bufferView": 7, "componentType": 5126, "count": 6, "type": "VEC2"},
    {"bufferView": 8, "componentType": 5126, "count": 2, "type": "SCALAR", "min": [0], "max": [0.5]},
    {"bufferView": 9, "componentType": 5126, "count": 2, "type": "VEC3"}])" +
           (picture.empty() ? std::string()
                            : R"(, "images": [{"uri": ")" + picture + R"("}], "textures": [{"source": 0}],
                                 "materials": [{"pbrMetallicRoughness": {"baseColorTexture": {"index": 0}}}])") +
           "}";
}

int32_t NodeNamed(const ImportedModel& model, const std::string& name) {
    for (size_t i = 0; i < model.nodes.size(); ++i)
        if (model.nodes[i].name == name) return static_cast<int32_t>(i);
    return -1;
}

// Row-vector products, as the game composes its matrices.
void Multiply(const float* a, const float* b, float* out) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            float s = 0;
            for (int k = 0; k < 4; ++k)
                s += a[r * 4 + k] * b[k * 4 + c];
            out[r * 4 + c] = s;
        }
}

std::vector<float> Global(const ImportedModel& model, size_t node) {
    std::vector<float> m(model.nodes[node].local, model.nodes[node].local + 16);
    for (int32_t p = model.nodes[node].parent; p >= 0; p = model.nodes[static_cast<size_t>(p)].parent) {
        std::vector<float> next(16);
        Multiply(m.data(), model.nodes[static_cast<size_t>(p)].local, next.data());
        m = next;
    }
    return m;
}

ImportedModel ImportStrip(const TempDir& dir, ModelImportOptions options = {},
                          const std::string& text = StripGltf()) {
    ImportedModel model;
    std::string why;
    const std::string path = dir.Write("strip.gltf", text);
    EXPECT_TRUE(tools::ImportModelFile(path, options, &model, &why)) << why;
    return model;
}

TEST(ModelImport, StripKeepsItsVerticesAndTrianglesWithWeightsOfOneAtMostFourAVertex) {
    TempDir dir;
    const ImportedModel model = ImportStrip(dir);
    ASSERT_EQ(model.meshes.size(), 1u);
    const tools::ModelMesh& mesh = model.meshes[0];
    EXPECT_EQ(mesh.vertices.size(), 6u);
    EXPECT_EQ(mesh.indices.size(), 12u);
    EXPECT_TRUE(mesh.skinned);
    EXPECT_TRUE(model.hasSkeleton);
    // The bounding sphere: the box's centre and its half diagonal.
    EXPECT_NEAR(mesh.centre[0], 0.5f, 1e-6f);
    EXPECT_NEAR(mesh.centre[1], 1.0f, 1e-6f);
    EXPECT_NEAR(mesh.radius, std::sqrt(1.25f), 1e-6f);
    ASSERT_EQ(mesh.palette.size(), 2u);
    const int32_t lower = NodeNamed(model, "Lower"), upper = NodeNamed(model, "Upper");
    ASSERT_GE(lower, 0);
    ASSERT_GE(upper, 0);
    for (const tools::ModelVertex& v : mesh.vertices) {
        float sum = 0;
        int used = 0;
        float onUpper = 0;
        for (int k = 0; k < 4; ++k) {
            sum += v.weights[k];
            used += v.weights[k] > 0;
            ASSERT_LT(v.bones[k], mesh.palette.size());
            if (v.weights[k] > 0 && mesh.palette[v.bones[k]] == static_cast<uint32_t>(upper))
                onUpper += v.weights[k];
        }
        EXPECT_NEAR(sum, 1.0f, 1e-6f);
        EXPECT_LE(used, 4);
        // The file's weights: the upper bone's share grows with y (0, one half, 1).
        EXPECT_NEAR(onUpper, v.position[1] / 2.0f, 1e-6f) << "vertex at y " << v.position[1];
    }
}

TEST(ModelImport, EveryBonesBindPoseTimesItsInverseBindIsIdentity) {
    TempDir dir;
    const ImportedModel model = ImportStrip(dir);
    ASSERT_FALSE(model.nodes.empty());
    for (size_t i = 0; i < model.nodes.size(); ++i) {
        const std::vector<float> global = Global(model, i);
        float product[16];
        Multiply(model.nodes[i].inverseBind, global.data(), product);
        for (int k = 0; k < 16; ++k)
            EXPECT_NEAR(product[k], k % 5 == 0 ? 1.0f : 0.0f, 1e-5f)
                << model.nodes[i].name << " element " << k;
    }
    const int32_t upper = NodeNamed(model, "Upper");
    ASSERT_GE(upper, 0);
    // The file's inverse bind of "Upper": one unit down (the last row of a row-major matrix).
    EXPECT_NEAR(model.nodes[static_cast<size_t>(upper)].inverseBind[13], -1.0f, 1e-6f);
}

// The clip's keys as the game decodes them: bone id -> the rotation track's keys (time, quaternion).
std::vector<std::pair<float, std::vector<float>>> RotationKeys(const JsonValue& manifest, uint32_t boneId) {
    std::vector<std::pair<float, std::vector<float>>> out;
    for (const JsonValue& e : manifest.Find("entries")->items) {
        const JsonValue* clip = e.Find("clip");
        if (!clip) continue;
        std::vector<uint8_t> item;
        JsonValue dumped;
        std::string why;
        EXPECT_TRUE(BuildClip(*clip, &item, &why)) << why;
        EXPECT_TRUE(DumpClip(item, &dumped, &why)) << why;
        for (const JsonValue& channel : dumped.Find("channels")->items) {
            if (std::strtoul(channel.Find("bone")->text.c_str(), nullptr, 0) != boneId) continue;
            for (const JsonValue& key : channel.Find("rotation")->Find("keys")->items) {
                std::vector<float> q;
                for (const JsonValue& v : key.Find("value")->items)
                    q.push_back(std::strtof(v.text.c_str(), nullptr));
                out.push_back({std::strtof(key.Find("t")->text.c_str(), nullptr), q});
            }
        }
    }
    return out;
}

// A skin bound in another pose than the nodes' rest pose keeps the file's inverse bind, not the rest
// pose's inverse.
TEST(ModelImport, InverseBindComesFromTheSkinWhereTheRestPoseDiffers) {
    TempDir dir;
    const ImportedModel model = ImportStrip(dir, {}, StripGltf("", {0, 0, kS45, kS45}, false, 1.5f));
    const int32_t upper = NodeNamed(model, "Upper");
    ASSERT_GE(upper, 0);
    EXPECT_NEAR(model.nodes[static_cast<size_t>(upper)].inverseBind[13], -1.5f, 1e-6f);
    EXPECT_NEAR(Global(model, static_cast<size_t>(upper))[13], 1.0f, 1e-6f);
}

TEST(ModelImport, ClipKeysReproduceTheFilesRotationAtItsKeysAndBetween) {
    TempDir dir;
    ModelImportOptions options;
    options.clips = true;
    const ImportedModel model = ImportStrip(dir, options);
    ASSERT_EQ(model.clips.size(), 1u);
    EXPECT_NEAR(model.clips[0].duration, 1.0f, 1e-6f);
    tools::ModelOutput output;
    std::string why;
    ASSERT_TRUE(tools::BuildModelOutput(model, "strip", &output, &why)) << why;
    ASSERT_GE(NodeNamed(model, "Upper"), 0);
    // Bones are named by their names' ids: "Upper" is 0x72 + 0x55, 0x70, 0x70, 0x65 in its four lanes.
    const auto keys = RotationKeys(output.manifest, 0x65707055u + 0x72u);
    // Resampled at the clip rate: 31 keys over one second.
    ASSERT_EQ(keys.size(), tools::kModelClipKeyRate + 1);
    // The file turns "Upper" about z from none to a quarter turn: the x axis goes towards y. The game's
    // matrix of each key (applied to row vectors) turns the x axis as the file's turn does at that time.
    const float c45 = static_cast<float>(std::cos(M_PI / 4)), s45 = static_cast<float>(std::sin(M_PI / 4));
    const struct {
        float t;
        float x[3];
    } expected[] = {{0.0f, {1, 0, 0}}, {0.5f, {c45, s45, 0}}, {1.0f, {0, 1, 0}}};
    for (const auto& e : expected) {
        bool found = false;
        for (const auto& [t, q] : keys) {
            if (std::fabs(t - e.t) > 1e-4f) continue;
            found = true;
            ASSERT_EQ(q.size(), 4u);
            const Mat44 m = Mat44FromQuat({q[0], q[1], q[2], q[3]});
            const Vec4 x = Vec4MulMat44({1, 0, 0, 0}, m);
            EXPECT_NEAR(x.x, e.x[0], 1e-4f) << "t " << e.t;
            EXPECT_NEAR(x.y, e.x[1], 1e-4f) << "t " << e.t;
            EXPECT_NEAR(x.z, e.x[2], 1e-4f) << "t " << e.t;
        }
        EXPECT_TRUE(found) << "no key at " << e.t;
    }
}

// A bone that holds still through part of a clip keeps only the keys where its value changes, and the
// track the game reads gives, at every sampled time, the value the importer sampled there.
TEST(ModelImport, HeldKeysAreDroppedAndTheTrackStillGivesEverySampledValue) {
    TempDir dir;
    ModelImportOptions options;
    options.clips = true;
    // "Upper" turns until half a second and holds its turn to the clip's end at one second.
    const ImportedModel model = ImportStrip(dir, options, StripGltf("", {0, 0, -kS45, -kS45}, true));
    ASSERT_EQ(model.clips.size(), 1u);
    tools::ModelOutput output;
    std::string why;
    ASSERT_TRUE(tools::BuildModelOutput(model, "strip", &output, &why)) << why;
    const int32_t upper = NodeNamed(model, "Upper");
    ASSERT_GE(upper, 0);
    const tools::ModelChannel* sampled = nullptr;
    for (const tools::ModelChannel& channel : model.clips[0].channels)
        if (channel.node == static_cast<uint32_t>(upper)) sampled = &channel;
    ASSERT_NE(sampled, nullptr);
    ASSERT_EQ(sampled->rotation.size(), tools::kModelClipKeyRate + 1);
    const auto kept = RotationKeys(output.manifest, 0x65707055u + 0x72u);
    // Sixteen keys while it turns (0 to 0.5 s), then only the last of those that hold.
    ASSERT_EQ(kept.size(), tools::kModelClipKeyRate / 2 + 2);
    EXPECT_NEAR(kept.back().first, 1.0f, 1e-5f);
    for (const tools::ModelKey& key : sampled->rotation) {
        size_t after = 0;
        while (after + 1 < kept.size() && kept[after].first < key.t - 1e-6f)
            ++after;
        const size_t before = after > 0 && kept[after].first > key.t + 1e-6f ? after - 1 : after;
        const float span = kept[after].first - kept[before].first;
        const float f = span > 0 ? (key.t - kept[before].first) / span : 0.0f;
        for (int i = 0; i < 4; ++i) {
            const float value = kept[before].second[i] + (kept[after].second[i] - kept[before].second[i]) * f;
            EXPECT_NEAR(value, key.value[i], 1e-6f) << "t " << key.t << " lane " << i;
        }
    }
    // Every other bone of the strip holds still: its tracks keep their two ends.
    for (const JsonValue& e : output.manifest.Find("entries")->items) {
        const JsonValue* clip = e.Find("clip");
        if (!clip) continue;
        for (const JsonValue& channel : clip->Find("channels")->items) {
            if (std::strtoul(channel.Find("bone")->text.c_str(), nullptr, 0) == 0x65707055u + 0x72u) continue;
            EXPECT_EQ(channel.Find("rotation")->Find("keys")->items.size(), 2u);
        }
    }
}

// ---- The demo's hero against the library's own pose ------------------------------------------------------

// Where each named node stands, as the asset library itself poses its scene at `tick` (its own keys,
// interpolated linearly and by its own slerp; a negative tick: the rest pose), in the file's space.
void LibraryPose(const aiNode* node, const aiMatrix4x4& parent, const aiAnimation* clip, double tick,
                 std::map<std::string, aiVector3D>* out) {
    aiMatrix4x4 local = node->mTransformation;
    for (unsigned c = 0; clip && tick >= 0 && c < clip->mNumChannels; ++c) {
        const aiNodeAnim* ch = clip->mChannels[c];
        if (ch->mNodeName != node->mName) continue;
        const auto vector = [tick](const aiVectorKey* keys, unsigned n) {
            for (unsigned i = 0; i + 1 < n; ++i)
                if (tick <= keys[i + 1].mTime) {
                    const double f =
                        std::max(0.0, (tick - keys[i].mTime) / (keys[i + 1].mTime - keys[i].mTime));
                    return keys[i].mValue + (keys[i + 1].mValue - keys[i].mValue) * static_cast<float>(f);
                }
            return keys[n - 1].mValue;
        };
        aiQuaternion turn = ch->mRotationKeys[ch->mNumRotationKeys - 1].mValue;
        for (unsigned i = 0; i + 1 < ch->mNumRotationKeys; ++i)
            if (tick <= ch->mRotationKeys[i + 1].mTime) {
                const aiQuatKey &a = ch->mRotationKeys[i], &b = ch->mRotationKeys[i + 1];
                const double f = std::max(0.0, (tick - a.mTime) / (b.mTime - a.mTime));
                aiQuaternion::Interpolate(turn, a.mValue, b.mValue, static_cast<float>(f));
                break;
            }
        local = aiMatrix4x4(vector(ch->mScalingKeys, ch->mNumScalingKeys), turn,
                            vector(ch->mPositionKeys, ch->mNumPositionKeys));
    }
    const aiMatrix4x4 world = parent * local;
    (*out)[node->mName.C_Str()] = aiVector3D(world.a4, world.b4, world.c4);
    for (unsigned i = 0; i < node->mNumChildren; ++i)
        LibraryPose(node->mChildren[i], world, clip, tick, out);
}

// Where each bone stands as the game builds the pose from the records: each bone's rotation, scale and
// translation made a matrix by the animation library, times its parent's. With a clip, the bones it moves
// take its keys at `key`.
std::vector<Vec4> GamePose(const ImportedModel& model, const tools::ModelClip* clip, size_t key) {
    std::vector<Mat44> world(model.nodes.size());
    std::vector<Vec4> out;
    for (size_t i = 0; i < model.nodes.size(); ++i) {
        const tools::ModelNode& n = model.nodes[i];
        oxAnmTransform t;
        t.rotation = {n.rotation[0], n.rotation[1], n.rotation[2], n.rotation[3]};
        t.scale = {n.scale[0], n.scale[1], n.scale[2], 0};
        t.translation = {n.translation[0], n.translation[1], n.translation[2], 0};
        for (const tools::ModelChannel& c : clip ? clip->channels : std::vector<tools::ModelChannel>{}) {
            if (c.node != i) continue;
            const float* q = c.rotation.at(key).value;
            t.rotation = {q[0], q[1], q[2], q[3]};
            const float* p = c.translation.at(key).value;
            t.translation = {p[0], p[1], p[2], 0};
            if (!c.scale.empty())
                t.scale = {c.scale[key].value[0], c.scale[key].value[1], c.scale[key].value[2], 0};
        }
        const Mat44 local = oxAnmBoneToMatrix(t);
        world[i] = n.parent < 0 ? local : Mat44Mul(local, world[static_cast<size_t>(n.parent)]);
        out.push_back(world[i].r[3]);
    }
    return out;
}

// The demo's hero (the test models' epileptic figure, as the content build imports it): every bone of
// the pose the game builds from the records stands where the library poses it, at rest and at frame 20
// of its clip (30 frames a second, the clip's own key rate), and its neck stands well above its pelvis.
TEST(ModelImport, TheHerosPoseFromTheRecordsIsTheLibrarysAtRestAndInItsClip) {
    const std::string file = "/usr/share/assimp/models/X/BCN_Epileptic.X";
    ZORVA_REQUIRE_OUTSIDE(std::filesystem::exists(file), file, "assimp-testmodels");
    ModelImportOptions options;
    options.clips = true;
    ImportedModel model;
    std::string why;
    ASSERT_TRUE(tools::ImportModelFile(file, options, &model, &why)) << why;
    ASSERT_EQ(model.clips.size(), 1u);
    Assimp::Importer library;
    const aiScene* scene = library.ReadFile(file, 0);
    ASSERT_TRUE(scene && scene->mNumAnimations == 1) << library.GetErrorString();
    const aiAnimation* clip = scene->mAnimations[0];
    const double rate = clip->mTicksPerSecond > 0 ? clip->mTicksPerSecond : 25.0;
    constexpr size_t kFrame = 20;
    ASSERT_EQ(tools::kModelClipKeyRate, 30u);
    for (const bool moving : {false, true}) {
        std::map<std::string, aiVector3D> expected;
        LibraryPose(scene->mRootNode, aiMatrix4x4(), clip, moving ? kFrame / 30.0 * rate : -1.0, &expected);
        const std::vector<Vec4> pose = GamePose(model, moving ? &model.clips[0] : nullptr, kFrame);
        size_t compared = 0;
        for (size_t i = 0; i < model.nodes.size(); ++i) {
            const auto found = expected.find(model.nodes[i].name);
            if (found == expected.end()) continue;
            ++compared;
            EXPECT_NEAR(pose[i].x, found->second.x, 1e-3f)
                << model.nodes[i].name << (moving ? " at frame 20" : "");
            EXPECT_NEAR(pose[i].y, found->second.y, 1e-3f)
                << model.nodes[i].name << (moving ? " at frame 20" : "");
            EXPECT_NEAR(pose[i].z, found->second.z, 1e-3f)
                << model.nodes[i].name << (moving ? " at frame 20" : "");
        }
        EXPECT_EQ(compared, model.nodes.size());
        const int32_t neck = NodeNamed(model, "B_Neck"), pelvis = NodeNamed(model, "B_LowerPelvis");
        ASSERT_GE(neck, 0);
        ASSERT_GE(pelvis, 0);
        EXPECT_GT(pose[static_cast<size_t>(neck)].y, pose[static_cast<size_t>(pelvis)].y + 0.3f)
            << (moving ? "at frame 20" : "at rest");
    }
}

// The skeleton record's name pairs follow its sorted ids, as its bone indices do: the name at sorted place
// k is the name of bone IDRedirs[k] (the game finds a bone by its name pair through that table). The
// hero's seventy bones do not sort in their file's order.
TEST(ModelImport, TheSkeletonsNamePairsFollowItsSortedIds) {
    const std::string file = "/usr/share/assimp/models/X/BCN_Epileptic.X";
    ZORVA_REQUIRE_OUTSIDE(std::filesystem::exists(file), file, "assimp-testmodels");
    TempDir dir;
    const std::string out = dir / "out";
    const ToolRun run = RunTool({"model", "import", file, out, "--name", "HERO"});
    ASSERT_EQ(run.code, 0) << run.err;
    JsonValue manifest;
    std::string error;
    ASSERT_TRUE(ParseJson(ReadFile(out + "/HERO.json"), &manifest, &error)) << error;
    ImportedModel model;
    ASSERT_TRUE(tools::ImportModelFile(file, ModelImportOptions{}, &model, &error)) << error;
    const JsonValue* skeleton = nullptr;
    for (const JsonValue& entry : manifest.Find("entries")->items) {
        const JsonValue* tree = entry.Find("tree");
        const JsonValue* type = tree ? tree->Find("type") : nullptr;
        if (type && type->text == "oxGfxSkeleton") skeleton = tree;
    }
    ASSERT_NE(skeleton, nullptr);
    std::map<std::string, const JsonValue*> fields;
    for (const JsonValue& field : skeleton->Find("children")->items)
        fields[field.Find("name")->text] = field.Find("values");
    const JsonValue* redirs = fields["IDRedirs"];
    const JsonValue* hashes = fields["Hashcodes"];
    ASSERT_TRUE(redirs && hashes);
    ASSERT_EQ(hashes->items.size(), model.nodes.size());
    size_t moved = 0;
    for (size_t k = 0; k < redirs->items.size(); ++k) {
        const size_t bone = std::strtoul(redirs->items[k].text.c_str(), nullptr, 10);
        ASSERT_LT(bone, model.nodes.size());
        moved += bone != k ? 1 : 0;
        const std::string& name = model.nodes[bone].name;
        const uint64_t expected = HashNameCrc64(name.data(), static_cast<int32_t>(name.size()), true);
        EXPECT_EQ(std::strtoull(hashes->items[k].text.c_str() + 2, nullptr, 16), expected)
            << name << " at " << k;
    }
    EXPECT_GT(moved, 0u) << "a skeleton whose order the sort keeps shows nothing";
}

// The turn's last key stored as -q (the same turn), reached at half a second while the clip runs on to one:
// every key of the clip stays in the hemisphere of the key before it, so that blending neighbours never
// swings the long way round.
TEST(ModelImport, ClipQuaternionsStayInOneHemisphere) {
    TempDir dir;
    ModelImportOptions options;
    options.clips = true;
    const ImportedModel model = ImportStrip(dir, options, StripGltf("", {0, 0, -kS45, -kS45}, true));
    ASSERT_EQ(model.clips.size(), 1u);
    const int32_t upper = NodeNamed(model, "Upper");
    for (const tools::ModelChannel& channel : model.clips[0].channels) {
        if (channel.node != static_cast<uint32_t>(upper)) continue;
        ASSERT_EQ(channel.rotation.size(), tools::kModelClipKeyRate + 1);
        for (size_t k = 1; k < channel.rotation.size(); ++k) {
            float dot = 0;
            for (int i = 0; i < 4; ++i)
                dot += channel.rotation[k].value[i] * channel.rotation[k - 1].value[i];
            EXPECT_GT(dot, 0.0f) << "key " << k;
        }
        // The last key is the file's turn, up to the sign.
        EXPECT_NEAR(std::fabs(channel.rotation.back().value[2]), kS45, 1e-4f);
        // The translation track runs on to one second: y from 1 to 1.5, halfway at half a second.
        ASSERT_EQ(channel.translation.size(), tools::kModelClipKeyRate + 1);
        EXPECT_NEAR(channel.translation[15].value[1], 1.25f, 1e-5f);
        EXPECT_NEAR(channel.translation.back().value[1], 1.5f, 1e-5f);
    }
}

TEST(ModelImport, UpAxisAndScaleGoIntoTheRootAndTheSkinnedVertices) {
    TempDir dir;
    ModelImportOptions options;
    options.zUp = true;
    options.scale = 2.0f;
    const ImportedModel model = ImportStrip(dir, options);
    ASSERT_EQ(model.meshes.size(), 1u);
    // The file's top vertex (1, 2, 0) in a z-up file stands at y = 0 and z = -2 there; doubled.
    bool found = false;
    for (const tools::ModelVertex& v : model.meshes[0].vertices)
        if (std::fabs(v.position[0] - 2.0f) < 1e-5f && std::fabs(v.position[2] + 4.0f) < 1e-5f) found = true;
    EXPECT_TRUE(found);
    for (size_t i = 0; i < model.nodes.size(); ++i) {
        const std::vector<float> global = Global(model, i);
        float product[16];
        Multiply(model.nodes[i].inverseBind, global.data(), product);
        for (int k = 0; k < 16; ++k)
            EXPECT_NEAR(product[k], k % 5 == 0 ? 1.0f : 0.0f, 1e-5f) << model.nodes[i].name;
    }
}

TEST(ModelImport, BoneMapRenamesBonesAndAddsChildrenAtTheirOffsets) {
    TempDir dir;
    ModelImportOptions options;
    options.boneMapPath = dir.Write("map.json", R"({"rename": {"Upper": "Spine", "Lower": "Root"},
                                                   "add": [{"name": "Hand", "parent": "Spine", "offset": [0, 0.5, 0]}]})");
    const ImportedModel model = ImportStrip(dir, options);
    EXPECT_EQ(NodeNamed(model, "Upper"), -1);
    const int32_t spine = NodeNamed(model, "Spine"), hand = NodeNamed(model, "Hand");
    ASSERT_GE(spine, 0);
    ASSERT_GE(NodeNamed(model, "Root"), 0);
    ASSERT_GE(hand, 0);
    EXPECT_EQ(model.nodes[static_cast<size_t>(hand)].parent, spine);
    const std::vector<float> global = Global(model, static_cast<size_t>(hand));
    EXPECT_NEAR(global[13], 1.5f, 1e-6f);  // one unit up to Spine, half a unit more
    float product[16];
    Multiply(model.nodes[static_cast<size_t>(hand)].inverseBind, global.data(), product);
    for (int k = 0; k < 16; ++k)
        EXPECT_NEAR(product[k], k % 5 == 0 ? 1.0f : 0.0f, 1e-5f);
}

// A figure whose feet stand below its origin: the bone map's "root" raises the root, so that the skinned
// vertices, every bone and the bind pose move alike; its "clips" copy the file's one animation under the
// names the game's graph plays.
TEST(ModelImport, BoneMapMovesTheRootAndNamesCopiesOfTheFilesAnimations) {
    TempDir dir;
    ModelImportOptions options;
    options.clips = true;
    options.boneMapPath =
        dir.Write("map.json", R"({"root": [0, 0.5, 0], "clips": {"Stand": "Bend", "Walk": "Bend"}})");
    const ImportedModel model = ImportStrip(dir, options);
    ASSERT_EQ(model.meshes.size(), 1u);
    float lowest = 1e9f, highest = -1e9f;
    for (const tools::ModelVertex& v : model.meshes[0].vertices) {
        lowest = std::min(lowest, v.position[1]);
        highest = std::max(highest, v.position[1]);
    }
    EXPECT_NEAR(lowest, 0.5f, 1e-5f);  // the file's strip runs from y = 0 to 2
    EXPECT_NEAR(highest, 2.5f, 1e-5f);
    const int32_t upper = NodeNamed(model, "Upper");
    ASSERT_GE(upper, 0);
    EXPECT_NEAR(Global(model, static_cast<size_t>(upper))[13], 1.5f, 1e-6f);
    for (size_t i = 0; i < model.nodes.size(); ++i) {
        const std::vector<float> global = Global(model, i);
        float product[16];
        Multiply(model.nodes[i].inverseBind, global.data(), product);
        for (int k = 0; k < 16; ++k)
            EXPECT_NEAR(product[k], k % 5 == 0 ? 1.0f : 0.0f, 1e-5f) << model.nodes[i].name;
    }
    ASSERT_EQ(model.clips.size(), 3u);
    EXPECT_EQ(model.clips[0].name, "Bend");
    EXPECT_EQ(model.clips[1].name, "Stand");
    EXPECT_EQ(model.clips[2].name, "Walk");
    for (size_t c = 1; c < 3; ++c) {
        EXPECT_EQ(model.clips[c].duration, model.clips[0].duration);
        ASSERT_EQ(model.clips[c].channels.size(), model.clips[0].channels.size());
        ASSERT_FALSE(model.clips[c].channels.empty());
        EXPECT_EQ(model.clips[c].channels[0].rotation.size(), model.clips[0].channels[0].rotation.size());
    }
    tools::ModelOutput output;
    std::string why;
    ASSERT_TRUE(tools::BuildModelOutput(model, "HERO", &output, &why)) << why;
    std::set<std::string> names;
    for (const JsonValue& e : output.manifest.Find("entries")->items)
        if (e.Find("clip")) names.insert(e.Find("name")->text);
    EXPECT_EQ(names, (std::set<std::string>{"Data\\Build\\Anims\\HERO_BEND.ANM",
                                            "Data\\Build\\Anims\\HERO_STAND.ANM",
                                            "Data\\Build\\Anims\\HERO_WALK.ANM"}));
}

// A clip the bone map makes: the figure (facing +z) swings its left thigh forward about the model's -x
// axis by 25 degrees x sin(2 pi t / 1.2 s) and its right thigh half a period later; its left knee bends back
// by 45 degrees over the positive half of a wave a quarter period ahead. Every other bone stays at rest,
// and each bone's subtree turns about that bone's own origin, in the pose the game builds from the keys.
TEST(ModelImport, BoneMapSwingsBonesAboutAnAxisOfTheModel) {
    const std::string file = "/usr/share/assimp/models/X/BCN_Epileptic.X";
    ZORVA_REQUIRE_OUTSIDE(std::filesystem::exists(file), file, "assimp-testmodels");
    TempDir dir;
    ModelImportOptions options;
    options.clips = true;
    options.boneMapPath = dir.Write("map.json", R"({"swings": {"Walk": {"seconds": 1.2, "axis": [-2, 0, 0],
        "bones": {"B_Hip_Left": {"degrees": 25}, "B_Hip_Right": {"degrees": 25, "phase": 0.5},
                  "B_Knee_Left": {"degrees": -45, "phase": 0.25, "bend": true}}}}})");
    ImportedModel model;
    std::string why;
    ASSERT_TRUE(tools::ImportModelFile(file, options, &model, &why)) << why;
    ASSERT_EQ(model.clips.size(), 2u);
    const tools::ModelClip& walk = model.clips[1];
    EXPECT_EQ(walk.name, "Walk");
    EXPECT_FLOAT_EQ(walk.duration, 1.2f);
    ASSERT_EQ(walk.channels.size(), model.nodes.size());
    ASSERT_EQ(walk.channels[0].rotation.size(), 37u);  // 30 keys a second, both ends
    const size_t hipL = static_cast<size_t>(NodeNamed(model, "B_Hip_Left"));
    const size_t kneeL = static_cast<size_t>(NodeNamed(model, "B_Knee_Left"));
    const size_t ankleL = static_cast<size_t>(NodeNamed(model, "B_Ankle_Left"));
    const size_t hipR = static_cast<size_t>(NodeNamed(model, "B_Hip_Right"));
    const size_t ankleR = static_cast<size_t>(NodeNamed(model, "B_Ankle_Right"));
    const size_t neck = static_cast<size_t>(NodeNamed(model, "B_Neck"));
    const std::vector<Vec4> rest = GamePose(model, nullptr, 0);
    // p turned about the -x axis through o by the angle: forward (+z) for a point below o.
    const auto turned = [](const Vec4& p, const Vec4& o, float degrees) {
        const float a = degrees * static_cast<float>(M_PI) / 180.0f;
        const float y = p.y - o.y, z = p.z - o.z;
        return Vec4{p.x, o.y + y * std::cos(a) + z * std::sin(a), o.z - y * std::sin(a) + z * std::cos(a), 1};
    };
    const auto near = [](const Vec4& a, const Vec4& b, const char* what) {
        EXPECT_NEAR(a.x, b.x, 1e-3f) << what;
        EXPECT_NEAR(a.y, b.y, 1e-3f) << what;
        EXPECT_NEAR(a.z, b.z, 1e-3f) << what;
    };
    // t = 0: the thighs at rest, the left knee bent back by its whole 45 degrees.
    const std::vector<Vec4> start = GamePose(model, &walk, 0);
    near(start[kneeL], rest[kneeL], "left knee at 0");
    near(start[ankleL], turned(rest[ankleL], rest[kneeL], -45.0f), "left ankle at 0");
    EXPECT_LT(start[ankleL].z, rest[ankleL].z - 0.2f) << "bent back";
    near(start[ankleR], rest[ankleR], "right ankle at 0");
    // t = 0.3 s, a quarter period: the left thigh 25 degrees forward, the right one 25 back, the knee's
    // wave at 0 (straight).
    const std::vector<Vec4> quarter = GamePose(model, &walk, 9);
    near(quarter[hipL], rest[hipL], "left hip");
    near(quarter[kneeL], turned(rest[kneeL], rest[hipL], 25.0f), "left knee at 0.3");
    near(quarter[ankleL], turned(rest[ankleL], rest[hipL], 25.0f), "left ankle at 0.3");
    near(quarter[ankleR], turned(rest[ankleR], rest[hipR], -25.0f), "right ankle at 0.3");
    EXPECT_GT(quarter[ankleL].z, rest[ankleL].z + 0.1f) << "the left foot ahead";
    EXPECT_LT(quarter[ankleR].z, rest[ankleR].z - 0.1f) << "the right foot behind";
    // t = 0.9 s, three quarters: the knee's wave is negative, so it stays straight.
    const std::vector<Vec4> late = GamePose(model, &walk, 27);
    near(late[ankleL], turned(rest[ankleL], rest[hipL], -25.0f), "left ankle at 0.9");
    for (const std::vector<Vec4>* pose : {&start, &quarter, &late})
        near((*pose)[neck], rest[neck], "the neck stays");
    // The clip's last key is its first again.
    const std::vector<Vec4> end = GamePose(model, &walk, 36);
    near(end[ankleL], start[ankleL], "the loop closes");
    // Each key in the hemisphere of the key before it.
    for (const tools::ModelChannel& channel : walk.channels)
        for (size_t k = 1; k < channel.rotation.size(); ++k) {
            const float* a = channel.rotation[k - 1].value;
            const float* b = channel.rotation[k].value;
            EXPECT_GE(a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3], 0.0f)
                << channel.node << " " << k;
        }
}

// Any axis of the model, of any length: the thigh turns about the unit axis along it (right-handed), here
// (0, 0.6, 0.8) by 30 degrees a quarter period in.
TEST(ModelImport, BoneMapSwingsTurnAboutTheUnitAxisAlongTheOneGiven) {
    const std::string file = "/usr/share/assimp/models/X/BCN_Epileptic.X";
    ZORVA_REQUIRE_OUTSIDE(std::filesystem::exists(file), file, "assimp-testmodels");
    TempDir dir;
    ModelImportOptions options;
    options.boneMapPath = dir.Write("map.json", R"({"swings": {"Turn": {"seconds": 1.2, "axis": [0, 3, 4],
        "bones": {"B_Hip_Left": {"degrees": 30}}}}})");
    ImportedModel model;
    std::string why;
    ASSERT_TRUE(tools::ImportModelFile(file, options, &model, &why)) << why;
    ASSERT_EQ(model.clips.size(), 1u);
    const size_t hip = static_cast<size_t>(NodeNamed(model, "B_Hip_Left"));
    const size_t ankle = static_cast<size_t>(NodeNamed(model, "B_Ankle_Left"));
    const std::vector<Vec4> rest = GamePose(model, nullptr, 0);
    const std::vector<Vec4> quarter = GamePose(model, &model.clips[0], 9);
    const float a = static_cast<float>(M_PI) / 6.0f;
    const float k[3] = {0.0f, 0.6f, 0.8f};
    const float v[3] = {rest[ankle].x - rest[hip].x, rest[ankle].y - rest[hip].y,
                        rest[ankle].z - rest[hip].z};
    const float cross[3] = {k[1] * v[2] - k[2] * v[1], k[2] * v[0] - k[0] * v[2], k[0] * v[1] - k[1] * v[0]};
    const float dot = k[0] * v[0] + k[1] * v[1] + k[2] * v[2];
    const float* o = &rest[hip].x;
    const float* got = &quarter[ankle].x;
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(got[c],
                    o[c] + v[c] * std::cos(a) + cross[c] * std::sin(a) + k[c] * dot * (1 - std::cos(a)),
                    1e-3f)
            << c;
}

TEST(ModelImport, BoneMapSwingsThatNameNoBoneOrNoAxisAreRefused) {
    TempDir dir;
    const struct {
        const char* map;
        const char* why;
    } cases[] = {
        {R"({"swings": {"Walk": {"bones": {"Nobody": {"degrees": 10}}}}})", "no bone \"Nobody\""},
        {R"({"swings": {"Walk": {"axis": [0, 0, 0], "bones": {}}}})", "\"axis\" must be [x, y, z], not zero"},
        {R"({"swings": {"Walk": {"seconds": 0, "bones": {}}}})", "\"seconds\" must be above 0"},
        {R"({"swings": {"Walk": {"bones": {"Upper": {"phase": 1}}}}})", "bone \"Upper\" is {"},
        {R"({"swings": {"Walk": {"bones": {"Upper": {"degrees": 5, "bend": 1}}}}})", "bone \"Upper\" is {"},
        {R"({"swings": ["Walk"]})", "\"swings\" must be an object"},
    };
    for (const auto& c : cases) {
        ModelImportOptions options;
        options.boneMapPath = dir.Write("map.json", c.map);
        ImportedModel model;
        std::string why;
        EXPECT_FALSE(tools::ImportModelFile(dir.Write("strip.gltf", StripGltf()), options, &model, &why))
            << c.map;
        EXPECT_NE(why.find(c.why), std::string::npos) << why;
    }
    // A swing of the strip's "Upper" bone is a clip of its own even without the file's animations.
    ModelImportOptions options;
    options.boneMapPath = dir.Write(
        "map.json", R"({"swings": {"Sway": {"seconds": 0.5, "bones": {"Upper": {"degrees": 10}}}}})");
    const ImportedModel model = ImportStrip(dir, options);
    ASSERT_EQ(model.clips.size(), 1u);
    EXPECT_EQ(model.clips[0].name, "Sway");
    EXPECT_EQ(model.clips[0].channels[0].rotation.size(), 16u);
    EXPECT_TRUE(model.hasSkeleton);
}

const JsonValue* EntryTree(const JsonValue& manifest, const std::string& suffix) {
    for (const JsonValue& e : manifest.Find("entries")->items) {
        const std::string& name = e.Find("name")->text;
        if (name.size() >= suffix.size() &&
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
            return e.Find("tree");
    }
    return nullptr;
}

const JsonValue* Child(const JsonValue* node, const std::string& name) {
    if (!node) return nullptr;
    const JsonValue* children = node->Find("children");
    if (!children) return nullptr;
    for (const JsonValue& c : children->items)
        if (c.Find("name") && c.Find("name")->text == name) return &c;
    return nullptr;
}

std::string Value(const JsonValue* field) {
    return field && field->Find("value") ? field->Find("value")->text : "";
}

// A stored float: four bytes, most significant first.
float StoredFloat(const JsonValue& bytes, size_t at) {
    uint32_t bits = 0;
    for (size_t i = 0; i < 4; ++i)
        bits = bits << 8 | static_cast<uint32_t>(std::stoul(bytes.items[at + i].text));
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

TEST(ModelImport, RecordsHoldTheSkinnedLayoutSixteenBitIndicesAndTheSkinningMaterial) {
    TempDir dir;
    const ImportedModel model = ImportStrip(dir);
    tools::ModelOutput output;
    std::string why;
    ASSERT_TRUE(tools::BuildModelOutput(model, "strip", &output, &why)) << why;
    const JsonValue* vb = EntryTree(output.manifest, "STRIP_0.VB");
    ASSERT_NE(vb, nullptr);
    // Position, normal (12 bytes each), four palette slots (4), four weights (16).
    const JsonValue* block = &Child(vb, "BlockArray")->Find("values")->items[0];
    EXPECT_EQ(Value(Child(block, "Stride")), "44");
    EXPECT_EQ(Value(Child(vb, "Length")), std::to_string(6 * 44));
    std::vector<std::string> usages;
    for (const JsonValue& e : Child(Child(block, "Stream"), "Elements")->Find("values")->items)
        usages.push_back(Value(Child(&e, "Usage")) + "@" + Value(Child(&e, "Offset")));
    EXPECT_EQ(usages, (std::vector<std::string>{"0@0", "3@12", "2@24", "1@28"}));
    const JsonValue& data = *Child(vb, "Data")->Find("values");
    ASSERT_EQ(data.items.size(), 6u * 44);
    for (size_t v = 0; v < 6; ++v) {
        const float y = StoredFloat(data, v * 44 + 4);
        float sum = 0;
        for (size_t k = 0; k < 4; ++k)
            sum += StoredFloat(data, v * 44 + 28 + 4 * k);
        EXPECT_NEAR(sum, 1.0f, 1e-6f) << "vertex at y " << y;
        // The palette slots as one big-endian word: slot 0 is the last byte.
        const uint8_t firstSlot = static_cast<uint8_t>(std::stoul(data.items[v * 44 + 27].text));
        EXPECT_LT(firstSlot, 2u);
    }
    const JsonValue* geo = EntryTree(output.manifest, "STRIP_0.GEO");
    ASSERT_NE(geo, nullptr);
    const JsonValue* ib = Child(geo, "IndexBuffer");
    EXPECT_EQ(Value(Child(ib, "Is16Bits")), "1");
    EXPECT_EQ(Child(ib, "Data16")->Find("values")->items.size(), 12u);
    EXPECT_EQ(Value(Child(ib, "Length")), "24");
    const JsonValue* primitive = Child(&Child(geo, "SubGeometries")->Find("values")->items[0], "Primitive");
    EXPECT_EQ(Value(Child(primitive, "PrimitiveCount")), "4");
    EXPECT_EQ(Value(Child(primitive, "MaxIndex")), "5");
    EXPECT_EQ(Child(primitive, "BoneMap")->Find("values")->items.size(), 2u);
    const JsonValue* material = EntryTree(output.manifest, "STRIP_M0S.MAT");
    ASSERT_NE(material, nullptr);
    std::vector<std::string> options;
    for (const JsonValue& e : Child(Child(material, "ShaderSpecs"), "Specs")->Find("values")->items)
        options.push_back(Value(Child(&e, "NameDebug")) + "=" + Value(Child(&e, "Value")));
    EXPECT_EQ(options, (std::vector<std::string>{"useSkinning=1"}));
    const JsonValue* skeleton = EntryTree(output.manifest, "STRIP.SKL");
    ASSERT_NE(skeleton, nullptr);
    EXPECT_EQ(Value(Child(skeleton, "NbBones")), std::to_string(model.nodes.size()));
    EXPECT_EQ(Child(skeleton, "BindPose")->Find("values")->items.size(), 3 * model.nodes.size());
}

TEST(ModelImport, CommandWritesAManifestTheContainerBuildTakes) {
    TempDir dir;
    const std::string in = dir.Write("strip.gltf", StripGltf());
    const std::string out = dir / "out";
    const ToolRun run = RunTool({"model", "import", in, out, "--clips", "--name", "Bender"});
    ASSERT_EQ(run.code, 0) << run.err;
    ASSERT_TRUE(fs::exists(out + "/BENDER.json"));
    const ToolRun build = RunTool({"container", "build", out + "/BENDER.json", dir / "bender.bnk"});
    ASSERT_EQ(build.code, 0) << build.err;
    const ToolRun list = RunTool({"container", "list", dir / "bender.bnk"});
    for (const char* entry : {"BENDER_0.VB", "BENDER_0.GEO", "BENDER_0.LOD", "BENDER.SKL", "BENDER.MDL",
                              "BENDER_M0S.MAT", "BENDER_BEND.ANM"})
        EXPECT_NE(list.out.find(entry), std::string::npos) << entry << "\n" << list.out;
}

TEST(ModelImport, CommandLineOptionsReachTheImport) {
    TempDir dir;
    const std::string in = dir.Write("strip.gltf", StripGltf());
    const ToolRun run =
        RunTool({"model", "import", in, dir / "out", "--up", "z", "--scale", "2", "--name", "Tilted"});
    ASSERT_EQ(run.code, 0) << run.err;
    JsonValue manifest;
    std::string why;
    ASSERT_TRUE(ParseJson(ReadFile(dir / "out/TILTED.json"), &manifest, &why)) << why;
    const JsonValue* mdl = EntryTree(manifest, "TILTED.MDL");
    ASSERT_NE(mdl, nullptr);
    const JsonValue* hierarchy =
        Child(&Child(mdl, "Collection")->Find("values")->items[0], "Value")->Find("value");
    const JsonValue* root = Child(hierarchy, "Root")->Find("value");
    std::vector<float> ltm;
    for (const JsonValue& v : Child(Child(root, "LTM"), "Value")->Find("values")->items)
        ltm.push_back(std::strtof(v.text.c_str(), nullptr));
    // z up turned to y up, doubled: x stays, y goes to -z, z to y (rows of the row-major matrix).
    const std::vector<float> expected = {2, 0, 0, 0, 0, 0, -2, 0, 0, 2, 0, 0, 0, 0, 0, 1};
    ASSERT_EQ(ltm.size(), 16u);
    for (size_t i = 0; i < 16; ++i)
        EXPECT_NEAR(ltm[i], expected[i], 1e-6f) << i;
    // The import's options on another command make a wrong command line.
    const ToolRun dump = RunTool({"model", "dump", in, "--clips"});
    EXPECT_EQ(dump.code, 2);
    EXPECT_NE(dump.err.find("usage"), std::string::npos) << dump.err;
}

TEST(ModelImport, MissingPictureGetsACheckerAndAWarning) {
    TempDir dir;
    const std::string in = dir.Write("strip.gltf", StripGltf("nowhere.png"));
    const ToolRun run = RunTool({"model", "import", in, dir / "out"});
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_NE(run.err.find("nowhere.png"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("checker"), std::string::npos) << run.err;
    ImportedModel model;
    std::string why;
    ASSERT_TRUE(tools::ImportModelFile(in, {}, &model, &why)) << why;
    ASSERT_EQ(model.textures.size(), 1u);
    EXPECT_EQ(model.textures[0].image.width, 64u);
    EXPECT_EQ(model.textures[0].image.texels[0], 0xFF404040u);
}

// A JPEG picture beside the file, written by libjpeg: its colour comes through the decoder channel by
// channel (within the loss of the compression).
TEST(ModelImport, JpegPictureBesideTheFileIsReadWithItsColours) {
    TempDir dir;
    std::vector<uint8_t> rgb;
    for (int i = 0; i < 16 * 16; ++i)
        rgb.insert(rgb.end(), {200, 100, 30});
    jpeg_compress_struct info;
    jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* bytes = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &bytes, &size);
    info.image_width = info.image_height = 16;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 95, TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < 16) {
        JSAMPROW row = rgb.data() + info.next_scanline * 16 * 3;
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    dir.Write("paint.jpg", std::string(reinterpret_cast<char*>(bytes), size));
    jpeg_destroy_compress(&info);
    std::free(bytes);
    const std::string in = dir.Write("strip.gltf", StripGltf("paint.jpg"));
    ImportedModel model;
    std::string why;
    ASSERT_TRUE(tools::ImportModelFile(in, {}, &model, &why)) << why;
    EXPECT_TRUE(model.warnings.empty());
    ASSERT_EQ(model.textures.size(), 1u);
    const tools::ArgbImage& image = model.textures[0].image;
    ASSERT_EQ(image.width, 16u);
    ASSERT_EQ(image.texels.size(), 256u);
    const uint32_t t = image.texels[5 * 16 + 5];
    EXPECT_EQ(t >> 24, 0xFFu);
    EXPECT_NEAR(static_cast<int>((t >> 16) & 0xFF), 200, 6);
    EXPECT_NEAR(static_cast<int>((t >> 8) & 0xFF), 100, 6);
    EXPECT_NEAR(static_cast<int>(t & 0xFF), 30, 6);
}

TEST(ModelImport, RefusalsExitWithTwoOneLineAndWriteNothing) {
    TempDir dir;
    const std::string strip = dir.Write("strip.gltf", StripGltf());
    const std::string junk =
        dir.Write("junk.gltf", "{\"asset\": {\"version\": \"2.0\"}, \"buffers\": [{\"byteLength\": 9");
    const std::string noMesh =
        dir.Write("empty.gltf", R"({"asset": {"version": "2.0"}, "scenes": [{"nodes": [0]}],
                                                           "nodes": [{"name": "Alone"}]})");
    const std::string badMap = dir.Write("map.json", R"({"add": [{"name": "Hand", "parent": "Nobody"}]})");
    const std::string badName = dir.Write("names.json", R"({"rename": {"Upper": 5}})");
    const std::string badClip = dir.Write("clips.json", R"({"clips": {"Stand": "Run"}})");
    const std::string badRoot = dir.Write("root.json", R"({"root": [0, 1]})");
    const std::string textRoot = dir.Write("textroot.json", R"({"root": [0, "up", 0]})");
    const std::string numberClip = dir.Write("numberclip.json", R"({"clips": {"Stand": 5}})");
    const struct {
        std::vector<std::string> args;
        const char* reason;
    } cases[] = {
        {{"model", "import", dir / "absent.glb", dir / "o1"}, "no such file"},
        {{"model", "import", junk, dir / "o2"}, "cannot be read"},
        {{"model", "import", noMesh, dir / "o3"}, "no triangle mesh"},
        {{"model", "import", strip, dir / "o4", "--bone-map", badMap}, "no bone \"Nobody\""},
        {{"model", "import", strip, dir / "o6", "--bone-map", badName},
         "the new name of \"Upper\" must be a text"},
        {{"model", "import", strip, dir / "o7", "--clips", "--bone-map", badClip},
         "clip \"Stand\": the file has no animation \"Run\""},
        {{"model", "import", strip, dir / "o8", "--bone-map", badRoot}, "\"root\" must be [x, y, z]"},
        {{"model", "import", strip, dir / "o9", "--bone-map", textRoot}, "\"root\" must be [x, y, z]"},
        {{"model", "import", strip, dir / "o10", "--clips", "--bone-map", numberClip},
         "clip \"Stand\" must name one of the file's animations"},
        {{"model", "dump", junk}, "cannot be read"},
    };
    for (const auto& c : cases) {
        const ToolRun run = RunTool(c.args);
        EXPECT_EQ(run.code, 2) << c.reason;
        EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(c.args[2]), std::string::npos) << "the message names the file: " << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        if (c.args[1] == "import") {
            EXPECT_FALSE(fs::exists(c.args[3])) << c.reason;
        }
    }
    // Bad options are a wrong command line.
    EXPECT_EQ(RunTool({"model", "import", strip, dir / "o5", "--up", "x"}).code, 2);
    EXPECT_EQ(RunTool({"model", "import", strip, dir / "o5", "--scale", "-1"}).code, 2);
    EXPECT_FALSE(fs::exists(dir / "o5"));
}

// models/damaged_strip.glb: the skinned strip with one binary number changed, which ends the model library
// reading it (Debian's 5.2.5 dies of a null pointer). The library reads in a child process: the tool
// lives on and refuses the file with one line (the test, which runs the tool in its own process, would
// die with it otherwise).
TEST(ModelImport, AFileThatKillsTheLibraryIsRefusedAndTheToolLivesOn) {
    TempDir dir;
    const std::string in = SourceDir() + "/tests/tools/content/models/damaged_strip.glb";
    for (const char* command : {"import", "dump"}) {
        const ToolRun run = std::string(command) == "import" ? RunTool({"model", command, in, dir / "out"})
                                                             : RunTool({"model", command, in});
        EXPECT_EQ(run.code, 2) << run.err;
        EXPECT_NE(run.err.find("damaged_strip.glb: "), std::string::npos) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    }
    EXPECT_FALSE(fs::exists(dir / "out"));
}

TEST(ModelImport, DumpListsWhatTheImporterSees) {
    TempDir dir;
    const std::string in = dir.Write("strip.gltf", StripGltf());
    const ToolRun run = RunTool({"model", "dump", in});
    ASSERT_EQ(run.code, 0) << run.err;
    JsonValue json;
    std::string why;
    ASSERT_TRUE(ParseJson(run.out, &json, &why)) << why;
    ASSERT_EQ(json.Find("meshes")->items.size(), 1u);
    const JsonValue& mesh = json.Find("meshes")->items[0];
    EXPECT_EQ(mesh.Find("vertices")->text, "6");
    EXPECT_EQ(mesh.Find("triangles")->text, "4");
    EXPECT_EQ(mesh.Find("bones")->text, "2");
    ASSERT_EQ(json.Find("animations")->items.size(), 1u);
    EXPECT_EQ(json.Find("animations")->items[0].Find("name")->text, "Bend");
    ASSERT_EQ(json.Find("materials")->items.size(), 1u);
    EXPECT_NE(json.Find("materials")->items[0].Find("name"), nullptr);
    EXPECT_EQ(json.Find("materials")->items[0].Find("colourMap")->kind, JsonValue::Kind::kNull);
}

}  // namespace
}  // namespace zorva::test
