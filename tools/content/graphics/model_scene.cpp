// The model import's scene: the library's scene read into the game's terms (hierarchy, meshes, materials,
// textures, skeleton and clips), with the bone map's renames, added bones, root offset and made clips.
#include "tools/content/graphics/model_import_parts.h"

#include <assimp/scene.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <set>

#include "tools/content/animation/clip_builder.h"
#include "tools/content/animation/gait_builder.h"
#include "tools/content/tool_files.h"

namespace zorva::tools::model_parts {
namespace {

namespace fs = std::filesystem;

// Animations longer than this are refused: their keys would not fit a clip the game loads whole.
constexpr double kMaxClipSeconds = 600.0;
// Nodes of a hierarchy: the skeleton's bone count is 16 bits wide.
constexpr size_t kMaxNodes = 0xFFFF;

// Guards the mesh and animation data: std::isfinite is false for NaN and for both infinities, so
// one bad component rejects the whole vector. Callers differ in what they do then: positions and
// keys fail the import, while normals and tangents fall back to a fixed direction.
bool Finite(const aiVector3D& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// aiMatrix4x4 maps column vectors; the game's matrices are row-major and map row vectors (translation in
// the last row): the transpose.
void ToGame(const aiMatrix4x4& m, float out[16]) {
    // Transpose() changes the matrix it is called on, so it works on a copy and the caller's m
    // stays as it was. The sixteen floats lie row by row from a1, which lets one memcpy take them.
    // A translation (5, 6, 7), held in a4, b4 and c4, lands in out[12], out[13] and out[14], the
    // slots ApplyBoneMap also writes offsets to.
    const aiMatrix4x4 t = aiMatrix4x4(m).Transpose();
    std::memcpy(out, &t.a1, sizeof(float) * 16);
}

// The game's rotation (x, y, z, w) of a library quaternion. The game turns a quaternion into the matrix
// whose rows are the columns of the library's matrix of it, and applies that matrix to row vectors: the
// same quaternion would turn the other way. Its conjugate gives the transpose, so the game's matrix of the
// result is ToGame of the library's.
void ToGameRotation(const aiQuaternion& q, float out[4]) {
    // A quarter turn about z, (0, 0, 0.7071, 0.7071) in x, y, z, w order, becomes (0, 0, -0.7071,
    // 0.7071). The components are written in the game's order with w last, while aiQuaternion's
    // constructor takes w first; mixing the two gives a valid-looking but wrong rotation.
    out[0] = -q.x;
    out[1] = -q.y;
    out[2] = -q.z;
    out[3] = q.w;
}

// The parsed bone map, plain data with no tie to a scene yet. ReadBoneMap checks the shape of its
// entries, but whether a named bone or animation exists is found out only in ApplyBoneMap, once
// the hierarchy is known.
struct BoneMap {
    // Keyed by the name in the file, with the new name as the value. A key given twice in the JSON
    // keeps its last value.
    std::map<std::string, std::string> rename;
    struct Added {
        std::string name, parent;
        float offset[3] = {0, 0, 0};
    };
    // Kept in the order of the JSON array, because a bone may name one added before it as its
    // parent.
    std::vector<Added> added;
    // Tells a root of [0, 0, 0] from no root at all: the first replaces the offset given in the
    // options with zero, the second leaves that offset alone.
    bool hasRoot = false;
    float root[3] = {0, 0, 0};
    std::vector<std::pair<std::string, std::string>> clips;  // new name, the file's animation
    // Clips made here: bones swung to and fro about an axis of the model's space, the rest at rest.
    struct Swing {
        std::string bone;
        // The peak of the swing, not its full width: 30 swings from +30 to -30 degrees, or from 0
        // to +30 when bend is set. A negative value starts the swing the other way.
        float degrees = 0;
        float phase = 0;    // in periods
        bool bend = false;  // only the positive half of the wave
    };
    struct SwingClip {
        std::string name;
        float seconds = 1;
        // ReadBoneMap scales a given axis to length 1, and the default already has that length;
        // the rotation matrix AddSwingClip builds from it needs a unit axis.
        float axis[3] = {1, 0, 0};
        std::vector<Swing> bones;
    };
    std::vector<SwingClip> swings;
    // The gait description whose cycles are clips (walk, run, turn, jump, fall), when there is one.
    bool hasGaits = false;
    // Held as raw JSON: its contents are checked by PlanGaitCycles when the clips are made, since
    // that needs the finished bones.
    JsonValue gaits;
};

// Three finite numbers.
bool ReadVector3(const JsonValue* value, float out[3]) {
    // The count is tested before the loop indexes items, so a missing, short or long array fails
    // here. On a later failure out may hold the components read so far; the callers give up on the
    // whole map or clip then, so a half-written vector is not used.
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

// Reads the sections in a fixed order and stops at the first bad one, with the reason in why. Each
// section is optional, and an absent one leaves its part of the map at the defaults. After a
// failure the map may be partly filled, and Import returns without using it.
bool ReadBoneMap(const std::string& path, BoneMap* map, std::string* why) {
    std::vector<uint8_t> bytes;
    JsonValue json;
    std::string reason;
    if (!ReadWholeFile(path, &bytes, &reason)) return Fail(why, "bone map: " + reason);
    // reason stays empty when the text parsed but its top level is something other than an object,
    // and this is how the message tells the two failures apart.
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
            // The offset may be left out, which puts the new bone exactly on its parent. The
            // parent's name is not looked up yet, because it may be a renamed bone or another
            // added one.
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
    // The key is the new clip's name and the value the animation it copies, so one animation can
    // serve several clips under different names.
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
            // Zero must be refused as well as negative lengths, since AddSwingClip divides by
            // seconds. The upper bound keeps the number of keys made from it within the same limit
            // as the file's own animations.
            if (seconds) {
                const double d = std::strtod(seconds->text.c_str(), nullptr);
                if (!seconds->Is(JsonValue::Kind::kNumber) || !std::isfinite(d) || d <= 0 ||
                    d > kMaxClipSeconds)
                    return Fail(why, what + ": \"seconds\" must be above 0 and at most 600");
                clip.seconds = static_cast<float>(d);
            }
            if (axis) {
                // An axis that cannot be read counts as length 0, so one test below refuses both a
                // malformed axis and a zero one. Written as !(length > 1e-6f), it also refuses a
                // NaN length. For [0, 3, 4] the length is 5 and the stored axis becomes [0, 0.6,
                // 0.8].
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
                // A missing degrees becomes NAN and so fails the finite test, as the amplitude has
                // no sensible default. A missing phase means 0, a swing that starts at rest and
                // moves toward its positive side.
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
    if (const JsonValue* gaits = json.Find("gaits")) {
        // Taken without a look at its kind or fields; errors in it surface from AddGaitClips,
        // after the model has been read.
        map->gaits = *gaits;
        map->hasGaits = true;
    }
    return true;
}

// Turns one aiScene into one ImportedModel. Node indices tie the steps together: a node's place in
// model_.nodes is also its place in locals_ and globals_, and meshes, bone palettes and animation
// channels refer to nodes by that number. The reader keeps references to the scene, the options
// and the model, so all three must outlive it.
class SceneReader {
  public:
    SceneReader(const aiScene& scene, const ModelImportOptions& options, const fs::path& folder,
                ImportedModel* model)
        : scene_(scene), options_(options), folder_(folder), model_(*model) {}

    // The order matters. AddNodes fills the transforms, the name lookup and the mesh uses that the
    // later steps read. ReadMeshes gathers the bind matrices that ComputeInverseBinds hands out,
    // and ReadMaterials settles the tangent flag on meshes that must already exist. On failure the
    // model may be left partly filled.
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
    // The offset is in the root's own space, since the globals multiply the root's matrix on the
    // left. With an otherwise identity root and a scale of 0.01, an offset of 100 along y moves
    // the children by 1 in model space.
    aiMatrix4x4 RootOffset() const {
        aiMatrix4x4 offset;
        aiMatrix4x4::Translation(
            aiVector3D(options_.rootOffset[0], options_.rootOffset[1], options_.rootOffset[2]), offset);
        return offset;
    }

    // Flattens the hierarchy into model_.nodes so that a parent's index is lower than its
    // children's. Later code relies on this to build global transforms in one forward pass, and on
    // the root being node 0.
    bool AddNodes(std::string* why) {
        // Depth first, parents before children, without recursion (a file may nest deeply).
        std::vector<std::pair<const aiNode*, int32_t>> stack{{scene_.mRootNode, -1}};
        // A node reached twice means a cycle or a shared child. Without this check a cycle would
        // keep the loop going until the node limit, and a shared child would be given two indices.
        std::set<const aiNode*> seen;
        while (!stack.empty()) {
            auto [node, parent] = stack.back();
            stack.pop_back();
            if (!node || !seen.insert(node).second) return Fail(why, "the node hierarchy is not a tree");
            if (model_.nodes.size() >= kMaxNodes)
                return Fail(why, "more than 65535 nodes (a skeleton's bone count is 16 bits wide)");
            const int32_t index = static_cast<int32_t>(model_.nodes.size());
            ModelNode out;
            // A nameless node is given its index as a name, such as node7, so that messages and
            // the bone map have something to refer to it by.
            out.name = node->mName.length ? std::string(node->mName.C_Str()) : "node" + std::to_string(index);
            out.parent = parent;
            aiMatrix4x4 local = node->mTransformation;
            if (parent < 0) {
                // The root takes the file's up axis and the scale.
                aiMatrix4x4 fix;
                // Maps (x, y, z) to (x, z, -y): the file's up vector (0, 0, 1) becomes (0, 1, 0),
                // and (0, 1, 0) becomes (0, 0, -1). It is a pure rotation, so triangles keep their
                // winding.
                if (options_.zUp) fix = aiMatrix4x4(1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1);
                aiMatrix4x4 scale;
                aiMatrix4x4::Scaling(aiVector3D(options_.scale), scale);
                // Column vectors apply the rightmost matrix first: the root's own transform, then
                // the axis change, then the scale. Putting both into the root alone is enough, as
                // the other nodes inherit them through their globals.
                local = scale * fix * local;
            } else if (parent == 0) {
                // The root's offset moves its children: the root itself stays where the game's display
                // puts the model, so that the offset reaches the nodes and the skinned vertices once.
                local = RootOffset() * local;
            }
            // Indexing from &local.a1 walks the sixteen consecutive floats of the matrix. One NaN
            // here would spread to the globals of the whole subtree, so the import stops and names
            // the node instead.
            for (unsigned i = 0; i < 16; ++i)
                if (!std::isfinite((&local.a1)[i]))
                    return Fail(why, "node \"" + out.name + "\" has a non-finite transform");
            // locals_, globals_ and model_.nodes grow by one entry together and must stay in step.
            // The parent was handled earlier, so its global is already there to multiply by.
            locals_.push_back(local);
            globals_.push_back(parent < 0 ? local : globals_[static_cast<size_t>(parent)] * local);
            index_[node] = index;
            // Where names repeat, the first node in depth-first order keeps the entry, and bones
            // and animation channels with that name resolve to it.
            if (!byName_.count(out.name)) byName_[out.name] = index;
            model_.nodes.push_back(out);
            // Pushed last to first, so that the first child is popped next and nodes keep the
            // file's order. A missing child is pushed as null and fails the tree check when
            // popped.
            for (unsigned c = node->mNumChildren; c-- > 0;)
                stack.push_back({node->mChildren ? node->mChildren[c] : nullptr, index});
            // One entry for each use, not for each mesh: a mesh hung on two nodes is read twice,
            // with a different node each time. Reading waits until the whole hierarchy is known,
            // because a skin may name bones that come later in it.
            for (unsigned k = 0; k < node->mNumMeshes; ++k)
                if (node->mMeshes) meshUses_.push_back({node->mMeshes[k], index});
        }
        return true;
    }

    bool ReadMeshes(std::string* why) {
        for (const auto& [meshIndex, node] : meshUses_) {
            // A bad index fails the import even if that mesh would have been skipped for holding
            // no triangles.
            if (meshIndex >= scene_.mNumMeshes || !scene_.mMeshes[meshIndex])
                return Fail(why, "a node names mesh " + std::to_string(meshIndex) + ", which the file lacks");
            const aiMesh& mesh = *scene_.mMeshes[meshIndex];
            // Meshes of points or lines alone are passed over without a warning. A mesh that mixes
            // them with triangles goes on, and ReadMesh drops its other faces.
            if (!(mesh.mPrimitiveTypes & aiPrimitiveType_TRIANGLE) || mesh.mNumFaces == 0) continue;
            ModelMesh out;
            if (!ReadMesh(mesh, node, &out, why)) return false;
            model_.meshes.push_back(std::move(out));
        }
        return true;
    }

    // Reads one use of a mesh by one node. A rigid mesh keeps its vertices in its own space and is
    // placed by its node, whereas a skinned one is moved into model space here, because its bones
    // place it from then on.
    bool ReadMesh(const aiMesh& mesh, int32_t node, ModelMesh* out, std::string* why) {
        const std::string label = "mesh \"" + std::string(mesh.mName.C_Str()) + "\"";
        out->name = mesh.mName.length ? mesh.mName.C_Str() : "mesh" + std::to_string(model_.meshes.size());
        if (mesh.mNumVertices == 0 || !mesh.mVertices) return Fail(why, label + " has no vertices");
        if (mesh.mNumVertices > kModelMaxVertices)
            return Fail(why, label + " has " + std::to_string(mesh.mNumVertices) +
                                 " vertices, more than the 65535 of a 16-bit index buffer");
        // Checked here so that ReadMaterials can index model_.materials with mesh.material without
        // a test of its own; that list gets one entry for each material of the scene, in the same
        // order.
        if (mesh.mMaterialIndex >= scene_.mNumMaterials)
            return Fail(why, label + " names a material the file lacks");
        out->material = mesh.mMaterialIndex;
        out->skinned = mesh.mNumBones > 0 && mesh.mBones;
        // A skinned mesh is tied to the root: its vertices already include the mesh node's global
        // transform, and naming that node again would apply it twice.
        out->node = out->skinned ? 0 : node;
        out->hasUv = mesh.mTextureCoords[0] != nullptr;
        out->hasTangents = mesh.mTangents != nullptr && mesh.mNormals != nullptr;
        const aiMatrix4x4 toModel = globals_[static_cast<size_t>(node)];
        aiMatrix3x3 normalMatrix(toModel);
        // Normals need the inverse transpose to stay perpendicular under uneven scaling. Under a
        // scale of (2, 1, 1) the surface direction (1, -1, 0) becomes (2, -1, 0), and its normal
        // (1, 1, 0) becomes (0.5, 1, 0): the dot product is still 0. Tangents lie in the surface,
        // so they take the plain matrix.
        normalMatrix.Inverse().Transpose();
        out->vertices.resize(mesh.mNumVertices);
        for (unsigned v = 0; v < mesh.mNumVertices; ++v) {
            ModelVertex& vertex = out->vertices[v];
            aiVector3D p = mesh.mVertices[v];
            aiVector3D n = mesh.mNormals ? mesh.mNormals[v] : aiVector3D(0, 1, 0);
            aiVector3D t = mesh.mTangents ? mesh.mTangents[v] : aiVector3D(1, 0, 0);
            if (!Finite(p)) return Fail(why, label + " has a non-finite vertex position");
            // A bad normal or tangent costs only shading, so a fixed direction replaces it, while
            // a bad position, which would spoil the bounds as well, ends the import.
            if (!Finite(n)) n = aiVector3D(0, 1, 0);
            if (!Finite(t)) t = aiVector3D(1, 0, 0);
            if (out->skinned) {
                // Skinned vertices live in model space, where the bones' inverse binds take them.
                p = toModel * p;
                n = normalMatrix * n;
                t = aiMatrix3x3(toModel) * t;
                // Tested again because finite positions can overflow, or turn into NaN, in the
                // multiplication.
                if (!Finite(p)) return Fail(why, label + " has a non-finite vertex position");
            }
            // The length test keeps a zero vector from being divided by its own length, which
            // would turn it into NaN.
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
                // Tested before the index is stored, because Bound and the later users of the mesh
                // read vertices through it with no check of their own.
                if (face.mIndices[k] >= mesh.mNumVertices)
                    return Fail(why, label + ": face " + std::to_string(f) + " names vertex " +
                                         std::to_string(face.mIndices[k]) + " of " +
                                         std::to_string(mesh.mNumVertices));
                out->indices.push_back(face.mIndices[k]);
            }
        }
        // Reached when the mesh claims triangles but its faces all have another number of indices.
        // Bound needs at least one index too: with none, its limits would stay infinite.
        if (out->indices.empty()) return Fail(why, label + " has no triangle");
        if (out->skinned && !ReadWeights(mesh, node, label, out, why)) return false;
        Bound(out);
        return true;
    }

    // Inverts the file's layout, which lists vertices under each bone, into a short bone list for
    // each vertex. Bones are stored as slots of the mesh's palette, not as node indices, so the
    // palette decides which nodes the skin uses.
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
                // Read from the right: a model-space vertex goes back to the mesh's space, then
                // the file's offset takes it to the bone's. This matches ReadMesh, which has
                // already moved the vertices into model space.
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
                // Zero, negative and non-finite weights are dropped here, so the sum used for
                // renormalising is made of positive terms and the sort never compares a NaN.
                if (std::isfinite(weight.mWeight) && weight.mWeight > 0)
                    influences[weight.mVertexId].push_back({weight.mWeight, slot});
            }
        }
        for (unsigned v = 0; v < mesh.mNumVertices; ++v) {
            auto& list = influences[v];
            // The four heaviest, renormalised; a vertex no bone weighs follows the mesh's node.
            std::sort(list.begin(), list.end(),
                      [](const auto& a, const auto& b) { return a.first > b.first; });
            // With weights 0.4, 0.2, 0.1, 0.1, 0.1 and 0.1 the first four are kept. They sum to
            // 0.8, and dividing by that gives 0.5, 0.25, 0.125 and 0.125, which add up to 1 again;
            // without it the vertex would be pulled toward the origin.
            if (list.size() > kModelMaxWeights) list.resize(kModelMaxWeights);
            // The mesh's node may not be a bone of the file, in which case it takes a palette slot
            // of its own here, with the inverse of its global transform as its inverse bind.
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
        // Checked after the vertex loop, not before it, because unweighted vertices can still add
        // the mesh's node to the palette.
        if (out->palette.size() > kModelPaletteBones)
            return Fail(why, label + " uses " + std::to_string(out->palette.size()) +
                                 " bones, more than the " + std::to_string(kModelPaletteBones) +
                                 " a skinned primitive takes");
        model_.hasSkeleton = true;
        return true;
    }

    // Gives the node's position in the palette, adding it at the end when it is new. Slots already
    // handed out stay valid, since entries are neither removed nor reordered.
    static uint32_t Slot(ModelMesh* mesh, uint32_t node) {
        auto it = std::find(mesh->palette.begin(), mesh->palette.end(), node);
        if (it != mesh->palette.end()) return static_cast<uint32_t>(it - mesh->palette.begin());
        mesh->palette.push_back(node);
        return static_cast<uint32_t>(mesh->palette.size() - 1);
    }

    // A sphere around the middle of the bounding box, as wide as the farthest vertex: not the
    // smallest possible sphere, but one that holds the whole mesh. Going through the indices
    // leaves out vertices that no triangle uses. For a skinned mesh it describes the bind pose in
    // model space.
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
                // Squares are summed in double, so that large coordinates neither overflow nor
                // lose the small differences before the square root.
                const double d = double{mesh->vertices[i].position[c]} - mesh->centre[c];
                d2 += d * d;
            }
            r2 = std::max(r2, d2);
        }
        mesh->radius = static_cast<float>(std::sqrt(r2));
    }

    bool ReadMaterials(std::string* why) {
        // Shared by the colour and normal maps of all materials, so a path used several times is
        // loaded once and gives one texture index.
        std::map<std::string, int32_t> pictures;
        for (unsigned m = 0; m < scene_.mNumMaterials; ++m) {
            const aiMaterial* material = scene_.mMaterials[m];
            ModelMaterial out;
            aiString name;
            if (material && material->Get(AI_MATKEY_NAME, name) == AI_SUCCESS) out.name = name.C_Str();
            aiColor4D colour(1, 1, 1, 1);
            // The base colour wins, and the diffuse colour is asked for only when there is none.
            // With neither, the material keeps the default colour of ModelMaterial.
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
            // Done once the materials are known, since only then is it clear whether a normal map
            // exists. The flag ends up true only if the file gave tangents and normals, the mesh
            // has texture coordinates and its material has a normal map.
            mesh.hasTangents = mesh.hasTangents && mesh.hasUv && material.normalMap >= 0;
        }
        (void)why;
        return true;
    }

    // Tries the types in the order given and takes the first texture of the first type that has
    // one. Returns its index in model_.textures, or -1 when the material has none, which
    // ReadMaterials relies on when it tests normalMap >= 0.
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
        // A picture that cannot be loaded does not fail the import. The replacement is recorded
        // under the same path, so further materials using it get the same index and the warning is
        // given once.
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

    // Looks inside the scene first and on disk second. Failing returns false with the reason in
    // why, which Picture puts into its warning.
    bool LoadPicture(const std::string& source, ArgbImage* image, std::string* why) {
        if (const aiTexture* embedded = scene_.GetEmbeddedTexture(source.c_str())) {
            if (!embedded->pcData) return Fail(why, "an embedded picture without data");
            // Assimp marks a compressed picture, such as a whole PNG file, by a height of 0, and
            // its width is then the size in bytes. Otherwise the data is a plain array of width x
            // height texels.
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
                // Packs alpha into the top byte, then red, green and blue: a = 255, r = 16, g =
                // 32, b = 48 gives 0xFF102030. The channels are widened to 32 bits first, because
                // shifting an alpha of 128 or more by 24 would overflow a signed int.
                image->texels[i] = uint32_t{t.a} << 24 | uint32_t{t.r} << 16 | uint32_t{t.g} << 8 | t.b;
            }
            return true;
        }
        // Assimp refers to embedded pictures by a star and a number, such as *0. Such a name that
        // was not found above cannot be a file, so the disk is not searched for it.
        if (source.empty() || source[0] == '*') return Fail(why, "the embedded picture is missing");
        if (folder_.empty()) return Fail(why, "pictures outside the file are not looked for");
        std::string relative = source;
        // Exporters on Windows write backslashes, which other platforms take for ordinary
        // characters of a name; the path would then not split into folders and file.
        std::replace(relative.begin(), relative.end(), '\\', '/');
        // First the path as the model gives it, then the bare file name beside the model, which
        // finds pictures whose stored folder exists only on the machine that exported them. The
        // first file that exists decides: if it cannot be read or decoded, the second is not
        // tried.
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

    // Besides the inverse binds, this fills each node's local transform twice over: as the game's
    // matrix, and split into rotation, scale and translation. It must run after ReadMeshes, which
    // collects the binds the file gives.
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
            // A bind from the file wins, as the skin may have been bound in a pose other than the
            // one the nodes are in. Nodes without one are taken as bound where they stand.
            aiMatrix4x4 inverse =
                inverseBindSet_.count(index) ? inverseBind_[index] : aiMatrix4x4(globals_[i]).Inverse();
            // Assimp gives a matrix of NaN for the inverse of a singular one, for example under a
            // node scaled to zero on an axis. The identity replaces it, so that no NaN reaches the
            // skinning.
            for (unsigned k = 0; k < 16; ++k)
                if (!std::isfinite((&inverse.a1)[k])) inverse = aiMatrix4x4();
            ToGame(inverse, node.inverseBind);
        }
    }

    // Resamples the animations at a fixed key rate, so that rotation and translation, and scale
    // where kept, share the same times in a channel whatever keys the file had. An animation
    // without length or without a matching node is left out with a warning, but one that is too
    // long or has a non-finite key fails the import.
    bool ReadClips(std::string* why) {
        for (unsigned a = 0; a < scene_.mNumAnimations; ++a) {
            const aiAnimation* animation = scene_.mAnimations[a];
            if (!animation) continue;
            // Files may leave the tick rate at 0, and 25 ticks a second is assumed then: a
            // duration of 30 ticks lasts 1.2 seconds.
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
            // The small addition keeps a whole number of steps from being lost to rounding, as
            // when a product that should be 30 comes out as 29.9999999. The length limit above
            // also keeps the value small enough for the cast.
            const uint32_t steps = static_cast<uint32_t>(std::floor(seconds * kModelClipKeyRate + 1e-6));
            std::vector<double> times;
            for (uint32_t k = 0; k <= steps; ++k)
                times.push_back(static_cast<double>(k) / kModelClipKeyRate);
            // Adds a last key at the very end when the length is not a whole number of steps. At
            // 30 keys a second, 1.01 seconds gives 31 keys from 0 to 1.0 and one more at 1.01. An
            // exact length gets no second key at the same time.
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
                    // locals_[0] is scale * axis change * the file's root transform. Multiplying
                    // by the inverse of that transform cancels it and leaves scale * axis change *
                    // the sampled key, the same correction AddNodes made to the resting root.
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
                // A track that stays at 1 on every axis, within 1e-5, says nothing and is dropped.
                // A single key away from 1 keeps the whole track.
                if (!anyScale) out.scale.clear();
                clip.channels.push_back(std::move(out));
            }
            // Orders the channels by node, which std::unique needs, as it removes only neighbours
            // that are equal. Two channels of the file can lead to one node, and a clip keeps a
            // single channel for each.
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
        // Clips need a skeleton to play on, so a model of rigid meshes gets one as soon as it has
        // an animation.
        if (!model_.clips.empty()) model_.hasSkeleton = true;
        return true;
    }

    // Keys may come unsorted from a damaged file: the search assumes nothing beyond the count.
    static aiVector3D SampleVector(const aiVectorKey* keys, unsigned count, double tick,
                                   const aiVector3D& rest) {
        // Linear interpolation between the keys around tick, holding the first value before the
        // first key and the last value after the last. With keys of 0 at tick 0 and 4 at tick 10,
        // tick 5 gives 2. A track without keys gives rest.
        if (!keys || count == 0) return rest;
        size_t next = 0;
        while (next < count && keys[next].mTime < tick)
            ++next;
        if (next == 0) return keys[0].mValue;
        if (next == count) return keys[count - 1].mValue;
        const aiVectorKey& a = keys[next - 1];
        const aiVectorKey& b = keys[next];
        const double span = b.mTime - a.mTime;
        // The scan stops with a's time below tick and b's time not below it, so span is normally
        // positive. A NaN time also stops the scan; its span fails the test, and the value of a is
        // used as it is.
        const float f = span > 0 ? static_cast<float>((tick - a.mTime) / span) : 0.0f;
        return a.mValue + (b.mValue - a.mValue) * f;
    }

    // The same search and the same holding at both ends as SampleVector, but the blend between two
    // keys is Assimp's spherical one, which keeps the result a rotation and turns at an even pace.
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
    // Refers to the copy made in Import, whose root offset may come from the bone map.
    const ModelImportOptions& options_;
    fs::path folder_;
    ImportedModel& model_;
    // The transforms as column-vector matrices, axis change, scale and root offset included. They
    // are kept because the nodes hold theirs transposed, for row vectors.
    std::vector<aiMatrix4x4> locals_, globals_;
    std::map<const aiNode*, int32_t> index_;
    std::map<std::string, int32_t> byName_;
    // Mesh index first, node index second.
    std::vector<std::pair<unsigned, int32_t>> meshUses_;
    std::map<int32_t, aiMatrix4x4> inverseBind_;
    // Says which entries of inverseBind_ count. Testing here first matters, since operator[] on
    // the map would create an entry for a node that has none.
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
    // One forward pass is enough because a parent comes before its children in nodes, which also
    // holds for added bones, as they are appended after their parent.
    for (size_t i = 0; i < count; ++i) {
        const int32_t parent = model->nodes[i].parent;
        global[i] = parent < 0 ? LibraryLocal(model->nodes[i])
                               : global[static_cast<size_t>(parent)] * LibraryLocal(model->nodes[i]);
    }
    // One entry for each node, null for a bone that stays at rest. The pointers lead into
    // swing.bones, which does not change during the call.
    std::vector<const BoneMap::Swing*> swung(count, nullptr);
    for (const BoneMap::Swing& bone : swing.bones) {
        size_t i = 0;
        // Names are matched after renaming, so the map must use the new names here. The first node
        // of that name is taken, and an unknown one fails the import, not just this clip.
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
    // A channel is made for every node, moving or not, so the clip states the whole pose and
    // nothing is left over from another clip.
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
                // One full period over the clip, so the first and last keys agree and it can loop.
                // With 40 degrees, phase 0 and 2 seconds, the angle is 40 at 0.5 s and -40 at 1.5
                // s; a bending bone has 0 at 1.5 s. A phase of 0.25 starts at the peak.
                double wave = std::sin(kTwoPi * (t / swing.seconds + bone->phase));
                if (bone->bend) wave = std::max(0.0, wave);
                const float angle = static_cast<float>(bone->degrees * wave * kTwoPi / 360.0);
                const aiVector3D origin(global[i].a4, global[i].b4, global[i].c4);
                aiMatrix4x4 to, rotation, back;
                aiMatrix4x4::Translation(origin, to);
                aiMatrix4x4::Rotation(angle, axis, rotation);
                aiMatrix4x4::Translation(-origin, back);
                // From the right: the bone's rest transform, then its origin moved to zero, the
                // turn, and the origin moved back. Without the two translations the bone would
                // circle the model's origin instead of turning in place.
                aiMatrix4x4 local = to * rotation * back * global[i];
                // Back into the parent's space, using the parent's rest transform and not its
                // swung one. The parent's own swing arrives through the hierarchy during play, and
                // taking it into account here would cancel it.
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
            // The rest translation holds even for a swung bone: the turn is about the bone's own
            // origin, so that point does not move within the parent. This is why the decomposed
            // position above is not needed.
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

// The gait's cycles as clips: each bone turned about the model's side axis and about y through its own rest
// origin (the pelvis bone moved by its offset as well), its subtree with it, bones below one another adding
// their turns; each clip's root travels forward at the cycle's speed.
bool AddGaitClips(const JsonValue& gaits, ImportedModel* model, std::string* why) {
    const size_t count = model->nodes.size();
    std::vector<aiMatrix4x4> global(count);
    std::vector<GaitBone> bones(count);
    for (size_t i = 0; i < count; ++i) {
        const int32_t parent = model->nodes[i].parent;
        global[i] = parent < 0 ? LibraryLocal(model->nodes[i])
                               : global[static_cast<size_t>(parent)] * LibraryLocal(model->nodes[i]);
        // The bones go to the planner in node order, so the bone index in cycle.side, cycle.up and
        // cycle.pelvisBone is also the index into model->nodes. The origins are rest positions in
        // model space.
        bones[i].name = model->nodes[i].name;
        bones[i].parent = parent;
        bones[i].origin[0] = global[i].a4;
        bones[i].origin[1] = global[i].b4;
        bones[i].origin[2] = global[i].c4;
    }
    std::vector<GaitCycle> cycles;
    std::string reason;
    if (!PlanGaitCycles(gaits, bones, kModelClipKeyRate, &cycles, &reason))
        return Fail(why, "bone map: " + reason);
    constexpr float kToRadians = 3.14159265358979f / 180.0f;
    for (const GaitCycle& cycle : cycles) {
        ModelClip clip;
        clip.name = cycle.name;
        clip.duration = cycle.seconds;
        clip.cycle = cycle.loops;
        for (size_t i = 0; i < count; ++i) {
            const ModelNode& node = model->nodes[i];
            ModelChannel channel;
            channel.node = static_cast<uint32_t>(i);
            const bool scaled = std::fabs(node.scale[0] - 1) > 1e-5f ||
                                std::fabs(node.scale[1] - 1) > 1e-5f || std::fabs(node.scale[2] - 1) > 1e-5f;
            float previous[4] = {0, 0, 0, 1};
            for (size_t k = 0; k < cycle.times.size(); ++k) {
                const float t = cycle.times[k];
                float turn[4] = {node.rotation[0], node.rotation[1], node.rotation[2], node.rotation[3]};
                float position[3] = {node.translation[0], node.translation[1], node.translation[2]};
                const float side = cycle.side[k][i], up = cycle.up[k][i];
                const bool moved = static_cast<int32_t>(i) == cycle.pelvisBone;
                // Bones with no turn and no shift skip the matrix work and keep their exact rest
                // values, free of rounding. The pelvis goes through it even with zero angles,
                // since its offset may still move it.
                if (side != 0.0f || up != 0.0f || moved) {
                    const aiVector3D origin(global[i].a4, global[i].b4, global[i].c4);
                    aiVector3D shift(0, 0, 0);
                    if (moved) shift = aiVector3D(cycle.pelvis[k][0], cycle.pelvis[k][1], cycle.pelvis[k][2]);
                    aiMatrix4x4 to, sideTurn, upTurn, back;
                    // The shift goes only into the translation back, so the bone turns about its
                    // rest origin and then ends up displaced by the pelvis offset, in model space.
                    aiMatrix4x4::Translation(origin + shift, to);
                    // About -x, a positive angle swings a hanging bone forward: at 90 degrees the
                    // direction (0, -1, 0) becomes (0, 0, 1), the way the clip's root advances.
                    // Turning about +x would send it backward.
                    aiMatrix4x4::Rotation(side * kToRadians, aiVector3D(-1, 0, 0), sideTurn);
                    aiMatrix4x4::Rotation(up * kToRadians, aiVector3D(0, 1, 0), upTurn);
                    aiMatrix4x4::Translation(-origin, back);
                    // The side turn is applied before the turn about y. Swapping them would tilt
                    // the side axis along with the bone and give another pose whenever both angles
                    // are set.
                    aiMatrix4x4 local = to * upTurn * sideTurn * back * global[i];
                    if (node.parent >= 0)
                        local = aiMatrix4x4(global[static_cast<size_t>(node.parent)]).Inverse() * local;
                    aiVector3D scale, p;
                    aiQuaternion q;
                    local.Decompose(scale, q, p);
                    q.Normalize();
                    ToGameRotation(q, turn);
                    // Unlike in a swing clip the position is taken from the result, because the
                    // pelvis really moves within its parent. For the other bones it comes out as
                    // the rest translation, up to rounding.
                    position[0] = p.x;
                    position[1] = p.y;
                    position[2] = p.z;
                }
                // Keeps neighbouring keys in one hemisphere, as in AddSwingClip, so that blending
                // between them takes the short way.
                if (k > 0 && turn[0] * previous[0] + turn[1] * previous[1] + turn[2] * previous[2] +
                                     turn[3] * previous[3] <
                                 0)
                    for (float& c : turn)
                        c = -c;
                std::copy(turn, turn + 4, previous);
                channel.rotation.push_back({t, {turn[0], turn[1], turn[2], turn[3]}});
                channel.translation.push_back({t, {position[0], position[1], position[2], 0}});
                if (scaled) channel.scale.push_back({t, {node.scale[0], node.scale[1], node.scale[2], 0}});
            }
            clip.channels.push_back(std::move(channel));
        }
        for (size_t k = 0; k < cycle.times.size(); ++k)
            clip.root.push_back({cycle.times[k], {0, 0, cycle.advance[k], 0}});
        // A clip of that name already made (a copy or a swing) gives way to the cycle.
        model->clips.erase(std::remove_if(model->clips.begin(), model->clips.end(),
                                          [&clip](const ModelClip& c) { return c.name == clip.name; }),
                           model->clips.end());
        // Added only after the removal above, which goes by name alone and would otherwise take
        // the new clip out too. An animation of the file with the cycle's name is replaced in the
        // same way.
        model->clips.push_back(std::move(clip));
    }
    model->hasSkeleton = true;
    return true;
}

// Applies the map to a finished model, in an order the later steps depend on: new names first,
// then added bones, which may hang from renamed ones, then copied clips, swings and gaits. The
// clip makers can therefore use both new names and added bones.
bool ApplyBoneMap(const BoneMap& map, ImportedModel* model, std::string* why) {
    // Each node is looked up once, by its name from the file, so a new name is not renamed again.
    // A map of A to B and B to A swaps the two names.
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
        // The transform is stored both as a matrix and as rotation, scale and translation, and the
        // two forms must describe the same pose: here no turn, a scale of 1 and the offset as
        // translation.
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
        // push_back may move the whole array and leave p dangling, so the parent's bind is copied
        // before this line. Appending also leaves existing indices valid and keeps the parent
        // ahead of the child.
        model->nodes.push_back(node);
    }
    // A copy, for two reasons: a clip can be made only from the file's animations and not from one
    // made in this loop, and found stays valid while model->clips grows. The source animation
    // stays in the model under its old name.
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
    if (map.hasGaits && !AddGaitClips(map.gaits, model, why)) return false;
    std::set<std::string> names;
    for (const ModelNode& node : model->nodes)
        if (!names.insert(node.name).second && model->hasSkeleton)
            model->warnings.push_back("two bones are named \"" + node.name + "\"; the game finds the first");
    return true;
}

}  // namespace

// Checks the scale and the bone map before touching the model, so a failure in either leaves the
// caller's model as it was. After that the model is reset, and a later failure leaves it partly
// built.
bool Import(const aiScene& scene, const ModelImportOptions& options, const fs::path& folder,
            ImportedModel* model, std::string* why) {
    // Zero would flatten the model to a point with no inverse transforms, and a negative scale
    // would mirror it. NaN is caught by the finite test, as it would pass the comparison with 0.
    if (!std::isfinite(options.scale) || options.scale <= 0)
        return Fail(why, "the scale must be a positive number");
    BoneMap map;
    if (!options.boneMapPath.empty() && !ReadBoneMap(options.boneMapPath, &map, why)) return false;
    // The options are const and the bone map may override the root offset, so the reader gets a
    // copy. It is declared before the reader, which holds a reference to it, and so outlives it.
    ModelImportOptions used = options;
    if (map.hasRoot) std::copy(map.root, map.root + 3, used.rootOffset);
    *model = ImportedModel();
    SceneReader reader(scene, used, folder, model);
    if (!reader.Read(why)) return false;
    return ApplyBoneMap(map, model, why);
}

}  // namespace zorva::tools::model_parts
