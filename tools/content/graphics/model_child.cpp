// The model import's reading: the library reads the file in a child process, which hands the scene back
// in the library's own binary form, so that a file the library cannot survive ends the child, never the tool.
#include "tools/content/graphics/model_import_parts.h"

#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <assimp/Exporter.hpp>
#include <assimp/Importer.hpp>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "tools/content/tool_files.h"

namespace zorva::tools::model_parts {
namespace {

namespace fs = std::filesystem;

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

}  // namespace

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

}  // namespace zorva::tools::model_parts
