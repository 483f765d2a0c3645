// The outside corpus of the model importer: every model file of Debian's assimp-testmodels package under
// its glTF2, X, FBX, Collada, MD5, SMD and IQM folders, imported with its clips into records, each in a
// child process with a time limit. Each is imported or refused with a one-line reason; none crashes
// (a signal, or the sanitizers' report in the sanitizer build) or hangs. The closing note gives the counts
// by reason.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tools/content/graphics/model_import.h"

namespace zorva::test {
namespace {

namespace fs = std::filesystem;

const fs::path kModels = "/usr/share/assimp/models";
constexpr int kImported = 0;
constexpr int kRefused = 3;
constexpr auto kLimit = std::chrono::seconds(300);

std::vector<fs::path> ModelCorpusFiles() {
    const char* folders[] = {"glTF2", "X", "FBX", "Collada", "MD5", "SMD", "IQM"};
    const char* extensions[] = {".gltf", ".glb", ".x", ".fbx", ".dae", ".zae", ".md5mesh", ".smd", ".iqm"};
    std::vector<fs::path> files;
    for (const char* folder : folders) {
        std::error_code ec;
        for (fs::recursive_directory_iterator it(kModels / folder, ec), end; !ec && it != end;
             it.increment(ec)) {
            if (!it->is_regular_file()) continue;
            std::string ext = it->path().extension().string();
            std::transform(ext.begin(), ext.end(), ext.begin(),
                           [](unsigned char c) { return std::tolower(c); });
            if (std::find(std::begin(extensions), std::end(extensions), ext) != std::end(extensions))
                files.push_back(it->path());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

struct Outcome {
    enum Kind { kImport, kRefusal, kCrash, kHang } kind;
    std::string text;  // the refusal's reason, or how it ended
};

// The import and the records, in a child: exit code kImported, or kRefused with the reason on the pipe.
[[noreturn]] void ImportInChild(const fs::path& file, int out) {
    tools::ModelImportOptions options;
    options.clips = true;
    tools::ImportedModel model;
    tools::ModelOutput output;
    std::string why;
    const bool ok = tools::ImportModelFile(file.string(), options, &model, &why) &&
                    tools::BuildModelOutput(model, file.stem().string(), &output, &why);
    if (!ok && write(out, why.data(), why.size()) < 0) _exit(kRefused);
    _exit(ok ? kImported : kRefused);
}

Outcome ImportIsolated(const fs::path& file) {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) return {Outcome::kCrash, "no pipe"};
    std::fflush(nullptr);  // or the child would print what the parent has not yet
    const pid_t child = fork();
    if (child == 0) {
        close(pipeEnds[0]);
        ImportInChild(file, pipeEnds[1]);
    }
    close(pipeEnds[1]);
    std::string text;
    const auto start = std::chrono::steady_clock::now();
    int status = 0;
    bool done = false;
    // Reads what the child says while waiting for it (a long reason must not fill the pipe and stall it).
    while (!done) {
        pollfd p{pipeEnds[0], POLLIN, 0};
        if (poll(&p, 1, 100) > 0) {
            char buffer[4096];
            const ssize_t n = read(pipeEnds[0], buffer, sizeof buffer);
            if (n > 0) text.append(buffer, static_cast<size_t>(n));
        }
        done = waitpid(child, &status, WNOHANG) == child;
        if (!done && std::chrono::steady_clock::now() - start > kLimit) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            close(pipeEnds[0]);
            return {Outcome::kHang, "still running after 300 s"};
        }
    }
    char buffer[4096];
    for (ssize_t n; (n = read(pipeEnds[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<size_t>(n));
    close(pipeEnds[0]);
    if (WIFEXITED(status) && WEXITSTATUS(status) == kImported) return {Outcome::kImport, ""};
    if (WIFEXITED(status) && WEXITSTATUS(status) == kRefused) return {Outcome::kRefusal, text};
    return {Outcome::kCrash, WIFSIGNALED(status) ? "signal " + std::to_string(WTERMSIG(status))
                                                 : "exit code " + std::to_string(WEXITSTATUS(status))};
}

// The kind of a reason, for the counts: the words before the first quote or colon ("cannot be read",
// "mesh", "no triangle mesh in the file").
std::string ReasonKind(const std::string& reason) {
    const size_t cut = std::min(reason.find(':'), reason.find('"'));
    std::string kind = reason.substr(0, cut);
    while (!kind.empty() && kind.back() == ' ')
        kind.pop_back();
    if (kind == "mesh" || kind == "animation") kind += reason.substr(reason.find('"', cut + 1) + 1);
    return kind.substr(0, 60);
}

TEST(ModelCorpus, EveryFileIsImportedOrRefusedWithAReasonAndNoneCrashesOrHangs) {
    const std::vector<fs::path> files = ModelCorpusFiles();
    ASSERT_GT(files.size(), 50u) << "the assimp-testmodels package is not installed";
    std::map<std::string, int> byReason;
    int imported = 0, refused = 0;
    for (const fs::path& file : files) {
        const Outcome o = ImportIsolated(file);
        const std::string name = fs::relative(file, kModels).string();
        switch (o.kind) {
            case Outcome::kImport:
                ++imported;
                break;
            case Outcome::kRefusal:
                ++refused;
                EXPECT_FALSE(o.text.empty()) << name << ": refused without a reason";
                EXPECT_EQ(o.text.find('\n'), std::string::npos) << name << ": " << o.text;
                ++byReason[ReasonKind(o.text)];
                std::printf("refused %s: %s\n", name.c_str(), o.text.c_str());
                break;
            case Outcome::kCrash:
            case Outcome::kHang:
                ADD_FAILURE() << name << ": " << o.text;
                break;
        }
    }
    std::printf("Model corpus: %zu files, %d imported, %d refused", files.size(), imported, refused);
    for (const auto& [reason, count] : byReason)
        std::printf("; %s: %d", reason.c_str(), count);
    std::printf("\n");
    // The demo's models and most of the package's files are readable ones.
    EXPECT_GT(imported, refused);
}

}  // namespace
}  // namespace zorva::test
