#include "support/game_run.h"

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cstdio>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>
#include <zlib.h>

extern char** environ;

namespace zorva::test {
namespace fs = std::filesystem;

namespace {

// The value of one cache entry ("NAME:TYPE=value") of CMakeCache.txt.
std::string CacheValue(const fs::path& cache, const std::string& name) {
    std::ifstream in(cache);
    std::string line;
    while (std::getline(in, line)) {
        if (line.compare(0, name.size() + 1, name + ":") != 0) continue;
        size_t equals = line.find('=');
        if (equals != std::string::npos) return line.substr(equals + 1);
    }
    return {};
}

BuildPaths FindBuild() {
    BuildPaths paths;
    if (const char* given = std::getenv("ZORVA_BINARY_DIR"); given && *given) {
        paths.binaryDir = given;
    } else {
        std::error_code ec;
        fs::path at = fs::read_symlink("/proc/self/exe", ec).parent_path();
        while (!at.empty() && at != at.root_path() && !fs::exists(at / "CMakeCache.txt"))
            at = at.parent_path();
        paths.binaryDir = at;
    }
    fs::path cache = paths.binaryDir / "CMakeCache.txt";
    if (!fs::exists(cache))
        throw std::runtime_error(
            "game-run tests: no CMakeCache.txt above the test program; set ZORVA_BINARY_DIR");
    paths.sourceDir = CacheValue(cache, "zorva_SOURCE_DIR");
    paths.game = paths.binaryDir / "game" / "zorva";
    paths.contentTool = paths.binaryDir / "tools" / "content" / "zorva-content";
    paths.gameRoot = paths.binaryDir / "game-root";
    paths.keyScript = paths.binaryDir / "tests" / "libzorva_sdl_key_script.so";
    return paths;
}

// 64-bit FNV-1a: the bank cache's fingerprint of a file's bytes and the name of an entry.
uint64_t Fnv1a(const std::string& bytes, uint64_t hash = 0xcbf29ce484222325ull) {
    for (unsigned char c : bytes)
        hash = (hash ^ c) * 0x100000001b3ull;
    return hash;
}

std::string Hex(uint64_t value) {
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
    return text;
}

// A build output's path, size and change time: files the build made (the imported models, the content
// tool) change their time whenever they are made again, and reading them whole (the hero's model is
// over 100 MB) would cost what the cache saves.
std::string Stamp(const fs::path& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return path.string() + " missing\n";
    return path.string() + " " + std::to_string(st.st_size) + " " + std::to_string(st.st_mtim.tv_sec) + "." +
           std::to_string(st.st_mtim.tv_nsec) + "\n";
}

// Every regular file of a folder, by name and the hash of its bytes (`stamp`: by its Stamp instead),
// in name order; sub-folders too when `deep`.
std::string FolderKey(const fs::path& folder, bool stamp, bool deep, const std::string& label = {}) {
    std::vector<fs::path> files;
    std::error_code ec;
    if (deep) {
        for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::end(it);
             it.increment(ec))
            if (it->is_regular_file()) files.push_back(it->path());
    } else {
        for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::end(it); it.increment(ec))
            if (it->is_regular_file()) files.push_back(it->path());
    }
    std::sort(files.begin(), files.end());
    std::string key = "folder " + (label.empty() ? folder.string() : label) + "\n";
    for (const fs::path& file : files)
        key += stamp ? Stamp(file)
                     : fs::relative(file, folder).string() + " " + Hex(Fnv1a(ReadFile(file.string()))) + "\n";
    return key;
}

// The string values of a JSON text that may name a file outside the manifest's folder (an absolute
// path, or one that climbs out with ".."): a bank built from it depends on those files too.
std::vector<std::string> OutsidePaths(const std::string& json) {
    std::vector<std::string> found;
    for (size_t i = 0; i < json.size(); ++i) {
        if (json[i] != '"') continue;
        std::string value;
        size_t j = i + 1;
        for (; j < json.size() && json[j] != '"'; ++j) {
            if (json[j] == '\\' && j + 1 < json.size()) ++j;
            value += json[j];
        }
        if (value.starts_with("/") || value.find("..") != std::string::npos) found.push_back(value);
        i = j;
    }
    return found;
}

// Built banks kept for builds with the same inputs, under the build tree; the oldest used go first when
// the cache outgrows this.
constexpr uintmax_t kBankCacheBytes = 500ull << 20;

// A cache entry's bytes: the bank's size (8 bytes, least significant first) and the bank through zlib at
// its fastest; a built bank shrinks some twenty times over, so that the cache holds every bank a run of
// the game-run tests builds.
std::string PackBank(const std::string& bank) {
    uLongf size = compressBound(static_cast<uLong>(bank.size()));
    std::string packed(8 + size, '\0');
    for (int i = 0; i < 8; ++i)
        packed[i] = static_cast<char>((static_cast<uint64_t>(bank.size()) >> (8 * i)) & 0xff);
    if (compress2(reinterpret_cast<Bytef*>(packed.data() + 8), &size,
                  reinterpret_cast<const Bytef*>(bank.data()), static_cast<uLong>(bank.size()), 1) != Z_OK)
        return {};
    packed.resize(8 + size);
    return packed;
}

// The bank of an entry PackBank wrote; false when it is no such entry.
bool UnpackBank(const std::string& packed, std::string* bank) {
    if (packed.size() < 8) return false;
    uint64_t length = 0;
    for (int i = 0; i < 8; ++i)
        length |= static_cast<uint64_t>(static_cast<unsigned char>(packed[i])) << (8 * i);
    if (length > (1ull << 32)) return false;
    bank->assign(length, '\0');
    uLongf size = static_cast<uLongf>(length);
    return uncompress(reinterpret_cast<Bytef*>(bank->data()), &size,
                      reinterpret_cast<const Bytef*>(packed.data() + 8),
                      static_cast<uLong>(packed.size() - 8)) == Z_OK &&
           size == length;
}

bool BankCacheOn() {
    const char* given = std::getenv("ZORVA_GAMERUN_BANK_CACHE");
    return !(given && std::string(given) == "0");
}

void TrimBankCache(const fs::path& cache) {
    std::vector<std::pair<fs::file_time_type, fs::path>> entries;
    uintmax_t total = 0;
    std::error_code ec;
    for (auto it = fs::directory_iterator(cache, ec); !ec && it != fs::end(it); it.increment(ec)) {
        if (it->path().extension() != ".bnk") continue;
        std::error_code e;
        const uintmax_t size = fs::file_size(it->path(), e);
        if (e) continue;
        total += size;
        entries.emplace_back(fs::last_write_time(it->path(), e), it->path());
    }
    std::sort(entries.begin(), entries.end());
    for (const auto& [when, path] : entries) {
        if (total <= kBankCacheBytes) break;
        std::error_code e;
        const uintmax_t size = fs::file_size(path, e);
        fs::remove(path, e);
        fs::path key = path;
        fs::remove(key.replace_extension(".key"), e);
        total -= std::min(total, size);
    }
}

// Writes `bytes` to `path` whole or not at all: builds of several tests may store the same entry at once.
bool WriteWhole(const fs::path& path, const std::string& bytes) {
    static std::atomic<unsigned> count{0};
    fs::path part = path;
    part += "." + std::to_string(getpid()) + "." + std::to_string(count.fetch_add(1)) + ".part";
    {
        std::ofstream out(part, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out) {
            std::error_code ec;
            fs::remove(part, ec);
            return false;
        }
    }
    std::error_code ec;
    fs::rename(part, path, ec);
    if (ec) fs::remove(part, ec);
    return !ec;
}

std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// The render library's log: its file when it wrote one, and its lines on standard output, where the game
// sends it (each line starts with its level).
std::vector<std::string> ReadRenderLog(const std::string& out, const std::string& file) {
    std::vector<std::string> lines = SplitLines(file);
    for (std::string& line : SplitLines(out))
        if (line.starts_with("INFO : ") || line.starts_with("WARNING : ") || line.starts_with("ERROR : "))
            lines.push_back(std::move(line));
    return lines;
}

std::string Tail(const std::vector<std::string>& lines, size_t count) {
    std::string text;
    for (size_t i = lines.size() > count ? lines.size() - count : 0; i < lines.size(); ++i)
        text += "  " + lines[i] + "\n";
    return text;
}

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// A log's text; nothing when a test put something other than a file at its path (a device never ends).
std::string ReadLog(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec) ? ReadFile(path.string()) : std::string();
}

// Watches a growing file for a text, reading only what was appended since the last look: a run is polled
// every few milliseconds and its logs grow to megabytes, which read whole at every poll would make the test
// program one of the busiest processes of an instrumented test run.
class FileWatch {
  public:
    FileWatch(fs::path path, std::string text) : path_(std::move(path)), text_(std::move(text)) {}

    bool Seen() {
        if (seen_) return true;
        std::ifstream in(path_, std::ios::binary);
        if (!in) return false;
        in.seekg(0, std::ios::end);
        const std::streamoff size = in.tellg();
        // A file written afresh starts the watch again.
        if (size < read_) read_ = 0, tail_.clear();
        if (size == read_) return false;
        in.seekg(read_);
        std::string chunk(size_t(size - read_), '\0');
        in.read(chunk.data(), std::streamsize(chunk.size()));
        chunk.resize(size_t(in.gcount()));
        read_ += std::streamoff(chunk.size());
        // The text may straddle two reads: keep its length less one of what came before.
        tail_ += chunk;
        seen_ = tail_.find(text_) != std::string::npos;
        if (tail_.size() >= text_.size()) tail_.erase(0, tail_.size() - (text_.size() - 1));
        return seen_;
    }

  private:
    fs::path path_;
    std::string text_;
    std::streamoff read_ = 0;
    std::string tail_;
    bool seen_ = false;
};

struct Process {
    int exitCode = -1;
    int signal = 0;
    bool timedOut = false;
    std::chrono::milliseconds duration{0};
    std::chrono::milliseconds processorTime{0};
    fs::file_time_type started;
};

std::chrono::milliseconds Milliseconds(const timeval& t) {
    return std::chrono::milliseconds(t.tv_sec * 1000 + t.tv_usec / 1000);
}

// Two threads that keep one processor busy for as long as the object lives (see StarvedRuns).
class StarvedProcessor {
  public:
    explicit StarvedProcessor(int cpu) : cpu_(cpu) {
        if (cpu_ < 0) return;
        for (auto& t : busy_)
            t = std::thread([this] {
                cpu_set_t set;
                CPU_ZERO(&set);
                CPU_SET(cpu_, &set);
                pthread_setaffinity_np(pthread_self(), sizeof(set), &set);
                while (!stop_.load(std::memory_order_relaxed)) {
                }
            });
    }
    ~StarvedProcessor() {
        stop_.store(true);
        for (auto& t : busy_)
            if (t.joinable()) t.join();
    }
    StarvedProcessor(const StarvedProcessor&) = delete;
    StarvedProcessor& operator=(const StarvedProcessor&) = delete;

  private:
    int cpu_;
    std::atomic<bool> stop_{false};
    std::thread busy_[2];
};

// The processor a starved run takes: the runs of parallel tests spread over those the tests may use.
int ProcessorForStarvedRun() {
    if (!StarvedRuns()) return -1;
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof(allowed), &allowed) != 0 || CPU_COUNT(&allowed) == 0) return -1;
    static std::atomic<unsigned> next{0};
    const unsigned pick =
        (static_cast<unsigned>(getpid()) + next.fetch_add(1)) % static_cast<unsigned>(CPU_COUNT(&allowed));
    for (int cpu = 0, seen = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &allowed) && static_cast<unsigned>(seen++) == pick) return cpu;
    return -1;
}

// Runs `exe` with `args` in `cwd`, its output going to two files, its environment `env` (NAME=value),
// killed when `timeout` passes. `poll` is called while it runs and may send it a signal. A non-zero
// `fileSizeLimit` limits the size of every file the process writes (RLIMIT_FSIZE). In starved runs the
// process runs on one processor beside two busy threads.
template <class Poll>
Process Spawn(const fs::path& exe, const std::vector<std::string>& args, const fs::path& cwd,
              const std::vector<std::string>& env, const fs::path& out, const fs::path& err,
              std::chrono::milliseconds timeout, Poll poll, uint64_t fileSizeLimit = 0) {
    const int cpu = ProcessorForStarvedRun();
    cpu_set_t pinned;
    CPU_ZERO(&pinned);
    if (cpu >= 0) CPU_SET(cpu, &pinned);
    StarvedProcessor starve(cpu);
    // Everything the child needs is built before the fork: after it, only async-signal-safe calls.
    std::vector<std::string> argvStore{exe.string()};
    argvStore.insert(argvStore.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argvStore)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> envStore = env;
    std::vector<char*> envp;
    for (auto& e : envStore)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string cwdText = cwd.string(), outText = out.string(), errText = err.string();

    const fs::file_time_type started = fs::file_time_type::clock::now();
    auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
    if (pid == 0) {
        int in = open("/dev/null", O_RDONLY);
        int o = open(outText.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int e = open(errText.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || o < 0 || e < 0 || dup2(in, 0) < 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0) _exit(126);
        if (chdir(cwdText.c_str()) != 0) _exit(126);
        if (fileSizeLimit != 0) {
            struct rlimit limit = {rlim_t(fileSizeLimit), rlim_t(fileSizeLimit)};
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
        }
        setpgid(0, 0);
        if (cpu >= 0 && sched_setaffinity(0, sizeof(pinned), &pinned) != 0) _exit(126);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    Process result;
    result.started = started;
    int status = 0;
    struct rusage usage {};
    for (;;) {
        pid_t done = wait4(pid, &status, WNOHANG, &usage);
        if (done == pid) break;
        auto elapsed = std::chrono::steady_clock::now() - start;
        if (elapsed > timeout && !result.timedOut) {
            result.timedOut = true;
            kill(pid, SIGKILL);
        }
        if (!result.timedOut) poll(pid, std::chrono::duration_cast<std::chrono::milliseconds>(elapsed));
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    result.duration =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    result.processorTime = Milliseconds(usage.ru_utime) + Milliseconds(usage.ru_stime);
    if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    return result;
}

// ZORVA_GAMERUN_TIMES=FILE appends a line for each program a test starts: the test, the program, its
// wall and processor milliseconds and its arguments, to see where a run of the tests spends its time.
void RecordTime(const fs::path& program, const std::vector<std::string>& args, const Process& p) {
    const char* file = std::getenv("ZORVA_GAMERUN_TIMES");
    if (!file || !*file) return;
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string line = test ? std::string(test->test_suite_name()) + "." + test->name() : "-";
    line += "\t" + program.filename().string() + "\t" + std::to_string(p.duration.count()) + "\t" +
            std::to_string(p.processorTime.count()) + "\t";
    for (const std::string& arg : args)
        line += arg + " ";
    line += "\n";
    // One write of a whole line: the tests run side by side append to the same file.
    const int fd = ::open(file, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return;
    [[maybe_unused]] const ssize_t written = ::write(fd, line.data(), line.size());
    ::close(fd);
}

// The environment of a run: this process's, without a display, with the dummy video and audio drivers and
// with temporary and home folders of the run's own (the single-instance lock lives in the temporary one,
// so tests running side by side never meet it).
std::vector<std::string> RunEnvironment(const fs::path& tmp, const fs::path& home,
                                        const std::vector<std::pair<std::string, std::string>>& extra) {
    // Without XDG_RUNTIME_DIR the game keeps its lock below TMPDIR.
    std::vector<std::pair<std::string, std::string>> vars = {
        {"SDL_VIDEODRIVER", "dummy"},
        {"SDL_AUDIODRIVER", "dummy"},
        {"DISPLAY", ""},
        {"WAYLAND_DISPLAY", ""},
        {"TMPDIR", tmp.string()},
        {"HOME", home.string()},
        {"XDG_DATA_HOME", ""},
        {"XDG_RUNTIME_DIR", ""},
        // Mesa keeps the programs it compiles in a store on disk. Compiling them took two thirds of the
        // processor time of an OpenGL run's start (about 2.5 s of every run), so the runs of one build tree
        // share a store of their own: never the account's, which every program on the machine fills
        // (`GameRunGlFrame.AProgramFromMesasShaderCacheDrawsTheSamePicture` checks that a stored program
        // draws what a compiled one does).
        {"MESA_SHADER_CACHE_DISABLE", "false"},
        {"MESA_SHADER_CACHE_DIR", (Build().binaryDir / "tests" / "mesa-cache").string()},
        // The software OpenGL device rasterises on threads of its own, one per processor: beside the other
        // runs that fill every processor they only add hand-offs (a Playground walk took a quarter more
        // processor time with them, for the same pictures).
        {"LP_NUM_THREADS", "0"}};
    vars.insert(vars.end(), extra.begin(), extra.end());
    std::vector<std::pair<std::string, std::string>> merged;
    auto set = [&](const std::string& name, const std::string& value) {
        auto it = std::find_if(merged.begin(), merged.end(), [&](auto& v) { return v.first == name; });
        if (it != merged.end())
            it->second = value;
        else
            merged.emplace_back(name, value);
    };
    for (char** e = environ; *e; ++e) {
        std::string entry(*e);
        size_t equals = entry.find('=');
        if (equals != std::string::npos) set(entry.substr(0, equals), entry.substr(equals + 1));
    }
    for (auto& [name, value] : vars)  // later settings win
        set(name, value);
    std::vector<std::string> env;
    for (auto& [name, value] : merged)
        if (!value.empty()) env.push_back(name + "=" + value);
    return env;
}

}  // namespace

double GameRunTimeScale() {
    static const double scale = [] {
        const char* text = std::getenv("ZORVA_GAMERUN_TIME_SCALE");
        if (!text || !*text) return 1.0;
        char* end = nullptr;
        const double value = std::strtod(text, &end);
        if (*end != '\0' || !(value >= 1.0 && value <= 100.0))
            throw std::runtime_error(std::string("ZORVA_GAMERUN_TIME_SCALE=") + text +
                                     " is no factor of 1 to 100");
        return value;
    }();
    return scale;
}

bool StarvedRuns() {
    const char* text = std::getenv("ZORVA_GAMERUN_STARVE");
    return text && std::strcmp(text, "1") == 0;
}

bool SanitizedBuild() {
#if defined(ZORVA_SANITIZED)
    return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
    return true;
#else
    return false;
#endif
#elif defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return true;
#else
    return false;
#endif
}

const BuildPaths& Build() {
    static const BuildPaths paths = FindBuild();
    return paths;
}

std::vector<std::string> GameRun::LogLines(std::string_view text) const {
    std::vector<std::string> found;
    for (const auto& line : log)
        if (line.find(text) != std::string::npos) found.push_back(line);
    return found;
}

std::vector<std::string> GameRun::RenderLogLines(std::string_view text) const {
    std::vector<std::string> found;
    for (const auto& line : renderLog)
        if (line.find(text) != std::string::npos) found.push_back(line);
    return found;
}

namespace {

bool HasInOrder(const std::vector<std::string>& log, std::initializer_list<std::string_view> texts) {
    size_t line = 0, column = 0;
    for (std::string_view text : texts) {
        bool found = false;
        for (; line < log.size(); ++line, column = 0) {
            size_t at = log[line].find(text, column);
            if (at != std::string::npos) {
                column = at + text.size();
                found = true;
                break;
            }
        }
        if (!found) return false;
    }
    return true;
}

}  // namespace

bool GameRun::LogHasInOrder(std::initializer_list<std::string_view> texts) const {
    return HasInOrder(log, texts);
}

bool GameRun::RenderLogHasInOrder(std::initializer_list<std::string_view> texts) const {
    return HasInOrder(renderLog, texts);
}

std::string GameRun::Describe() const {
    std::ostringstream text;
    text << "\n-- zorva ";
    if (timedOut)
        text << "timed out";
    else if (signal)
        text << "ended by signal " << signal;
    else
        text << "exited with " << exitCode;
    text << " after " << duration.count() << " ms";
    if (signalledAt.count() >= 0) text << " (signalled at " << signalledAt.count() << " ms)";
    text << "\n";
    if (!out.empty()) text << "-- standard output (end):\n" << Tail(SplitLines(out), 15);
    if (!err.empty()) {
        // A sanitizer's report starts with the stack that matters: all of it, not the end of a long one.
        const std::vector<std::string> lines = SplitLines(err);
        auto report = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
            return line.find("ERROR: AddressSanitizer") != std::string::npos ||
                   line.find("WARNING: ThreadSanitizer") != std::string::npos ||
                   line.find("runtime error:") != std::string::npos;
        });
        if (report != lines.end())
            text << "-- standard error (sanitizer report):\n"
                 << Tail(std::vector<std::string>(report, std::min(report + 120, lines.end())), 120);
        else
            text << "-- standard error (end):\n" << Tail(lines, 30);
    }
    text << "-- Zorva.log (end):\n" << (wroteLog ? Tail(log, 40) : "  (not written)\n");
    text << "-- render log (end):\n" << Tail(renderLog, 10);
    return text.str();
}

GameFolder::GameFolder() : GameFolder(false) {}

fs::path GameFolder::TempFolder() const {
    return root_ / "tmp";
}

GameFolder::GameFolder(bool empty) : root_(dir_.Path() / "run"), game_(root_ / "game") {
    fs::create_directories(game_);
    fs::create_directories(root_ / "tmp");
    fs::create_directories(root_ / "home");
    if (empty) return;
    const fs::path& root = Build().gameRoot;
    if (!fs::is_directory(root)) throw std::runtime_error("no demo game folder at " + root.string());
    for (const auto& entry : fs::directory_iterator(root)) {
        std::string name = entry.path().filename().string();
        if (entry.is_directory()) {
            fs::copy(entry.path(), game_ / name, fs::copy_options::recursive);
            continue;
        }
        if (!entry.is_regular_file() || name.ends_with(".log")) continue;
        fs::copy_file(entry.path(), game_ / name);
    }
    // Runs keep the device calls without drawing unless a test asks for the OpenGL backend.
    SetIni("Video", "PCGraphicsDevice", "\"recording\"");
    // Frames at the processor's speed: a test of real-time behaviour asks for the real clock.
    UseGameClock(*this, GameClock::kStepped);
}

std::string GameFolder::Ini() const {
    return Read("CONF.INI");
}

void GameFolder::WriteIni(const std::string& text) {
    Write("CONF.INI", text);
}

namespace {

// The key of an INI line ("Key = value", "Key=value"), or empty for other lines.
std::string KeyOf(const std::string& line) {
    size_t begin = line.find_first_not_of(" \t");
    if (begin == std::string::npos || line[begin] == '[' || line.compare(begin, 2, "//") == 0) return {};
    size_t end = line.find_first_of(" \t=", begin);
    if (end == std::string::npos) return {};
    return line.substr(begin, end - begin);
}

// The section a "[Name]" line opens, or empty.
std::string SectionOf(const std::string& line) {
    size_t begin = line.find_first_not_of(" \t");
    if (begin == std::string::npos || line[begin] != '[') return {};
    size_t end = line.find(']', begin);
    return end == std::string::npos ? std::string{} : line.substr(begin + 1, end - begin - 1);
}

std::string JoinIni(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines)
        text += line + "\r\n";
    return text;
}

}  // namespace

void GameFolder::SetIni(const std::string& section, const std::string& key, const std::string& value) {
    std::vector<std::string> lines = SplitLines(Ini());
    std::string wanted = Lower(section), wantedKey = Lower(key);
    std::string current;
    long lastInSection = -1;
    for (size_t i = 0; i < lines.size(); ++i) {
        std::string opened = SectionOf(lines[i]);
        if (!opened.empty()) {
            current = Lower(opened);
            if (current == wanted) lastInSection = static_cast<long>(i);
            continue;
        }
        if (current != wanted) continue;
        if (Lower(KeyOf(lines[i])) == wantedKey) {
            lines[i] = key + " = " + value;
            WriteIni(JoinIni(lines));
            return;
        }
        if (!lines[i].empty()) lastInSection = static_cast<long>(i);
    }
    if (lastInSection >= 0) {
        lines.insert(lines.begin() + lastInSection + 1, key + " = " + value);
    } else {
        lines.push_back("[" + section + "]");
        lines.push_back(key + " = " + value);
    }
    WriteIni(JoinIni(lines));
}

void GameFolder::RemoveIniKey(const std::string& section, const std::string& key) {
    std::vector<std::string> lines = SplitLines(Ini()), kept;
    std::string wanted = Lower(section), wantedKey = Lower(key), current;
    for (const auto& line : lines) {
        std::string opened = SectionOf(line);
        if (!opened.empty()) current = Lower(opened);
        if (opened.empty() && current == wanted && Lower(KeyOf(line)) == wantedKey) continue;
        kept.push_back(line);
    }
    WriteIni(JoinIni(kept));
}

std::string GameFolder::Write(const std::string& relative, const std::string& bytes) const {
    fs::path full = game_ / relative;
    fs::create_directories(full.parent_path());
    std::ofstream out(full, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + full.string());
    return full.string();
}

std::string GameFolder::Read(const std::string& relative) const {
    return ReadFile((game_ / relative).string());
}

bool GameFolder::Exists(const std::string& relative) const {
    return fs::exists(game_ / relative);
}

void GameFolder::Remove(const std::string& relative) const {
    fs::remove_all(game_ / relative);
}

void GameFolder::Truncate(const std::string& relative, uintmax_t size) const {
    fs::resize_file(game_ / relative, size);
}

void GameFolder::FlipByte(const std::string& relative, uintmax_t offset) const {
    std::string bytes = Read(relative);
    if (offset >= bytes.size()) throw std::runtime_error("FlipByte past the end of " + relative);
    bytes[offset] = static_cast<char>(~bytes[offset]);
    Write(relative, bytes);
}

std::string GameFolder::DemoBankManifest() {
    return ReadFile((Build().sourceDir / "content" / "banks" / "zorva" / "zorva.json").string());
}

namespace {

// The cache key of the graphics file built beside a main bank placed from a crafted layout.
constexpr const char* kCompanionKey = "its graphics file\n";

// The bank cached under `key` written to `to`; false when the cache holds no such bank.
bool FromBankCache(const fs::path& cache, const std::string& key, const fs::path& to) {
    const fs::path entry = cache / (Hex(Fnv1a(key)) + ".bnk"), entryKey = cache / (Hex(Fnv1a(key)) + ".key");
    std::error_code ec;
    if (!fs::is_regular_file(entry, ec) || !fs::is_regular_file(entryKey, ec) ||
        ReadFile(entryKey.string()) != key)
        return false;
    std::string bytes;
    if (!UnpackBank(ReadFile(entry.string()), &bytes)) return false;
    fs::create_directories(to.parent_path());
    std::ofstream out(to, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) return false;
    fs::last_write_time(entry, fs::file_time_type::clock::now(), ec);
    return true;
}

// The bank at `from` kept in the cache under `key`; false when it could not be written.
bool ToBankCache(const fs::path& cache, const std::string& key, const fs::path& from) {
    std::error_code ec;
    fs::create_directories(cache, ec);
    const std::string name = Hex(Fnv1a(key));
    // The key goes first: an entry counts only once its bank stands beside a key that matches.
    const std::string packed = PackBank(ReadFile(from.string()));
    return !packed.empty() && WriteWhole(cache / (name + ".key"), key) &&
           WriteWhole(cache / (name + ".bnk"), packed);
}

}  // namespace

int GameFolder::BuildBank(const std::string& manifestJson, const std::string& relative,
                          const fs::path& sources, const std::string& layoutJson) const {
    // The manifest names its files relative to its own folder: it is written beside copies of them, the
    // descriptions its entries are written from (particle images, sounds, physics data) among them.
    fs::path from = sources.empty() ? Build().sourceDir / "content" / "banks" / "zorva" : sources;
    fs::path stage = root_ / ("bank-" + fs::path(relative).filename().string());
    fs::remove_all(stage);
    fs::create_directories(stage);
    for (const auto& entry : fs::directory_iterator(from))
        if (entry.is_regular_file()) fs::copy_file(entry.path(), stage / entry.path().filename());
    {
        std::ofstream out(stage / "manifest.json", std::ios::binary);
        out << manifestJson;
    }
    fs::path manifest = stage / "manifest.json";
    const fs::path demoFolder = Build().sourceDir / "content" / "banks" / "zorva";
    const std::string file = fs::path(relative).filename().string();
    const bool place = (file == "zorva.bnk" || file == "zorva__gfx.bnk") && fs::equivalent(from, demoFolder);
    // A bank is a function of what it is built from: the staged files (the manifest among them), the
    // generated files, the tool, and for the demo's banks the layout table, its script and the imported
    // models. A build with the same inputs as an earlier one copies that one's bank: building the main bank
    // again costs seconds of processor time, most of it in placing the hero's model.
    const fs::path cache = Build().binaryDir / "tests" / "bank-cache";
    // A main bank placed from a crafted layout numbers its bodies' models by that layout's owners: the
    // graphics file beside it must come from the same placing, or a later owner draws another's model.
    const fs::path companion = place && file == "zorva.bnk" && !layoutJson.empty()
                                   ? fs::path(relative).parent_path() / "zorva__gfx.bnk"
                                   : fs::path();
    std::string key;
    if (BankCacheOn()) {
        key = "bank " + file + (place ? " placed with path data\n" : "\n") +
              FolderKey(stage, false, false, "stage") +
              FolderKey(Build().binaryDir / "content" / "generated", true, true) + Stamp(Build().contentTool);
        if (place)
            key += FolderKey(Build().sourceDir / "content" / "layout", false, false) +
                   Stamp("/usr/bin/python3") +
                   (layoutJson.empty() ? "" : "layout " + Hex(Fnv1a(layoutJson)) + "\n");
        for (const std::string& path : OutsidePaths(manifestJson)) {
            std::error_code ec;
            const fs::path named = fs::path(path).is_absolute() ? fs::path(path) : stage / path;
            if (fs::is_regular_file(named, ec))
                key += "outside " + path + " " + Hex(Fnv1a(ReadFile(named.string()))) + "\n";
            else if (fs::is_directory(named, ec))
                key += FolderKey(named, false, true);
            else
                key += "outside " + path + " none\n";
        }
        if (FromBankCache(cache, key, game_ / relative) &&
            (companion.empty() || FromBankCache(cache, key + kCompanionKey, game_ / companion)))
            return 0;
    }
    // The demo's main bank and its graphics file carry the imported models the layout table places (the
    // hero's actor, clip and graph; the models' records), as the content build gives them to the shipped
    // ones: they join the test's edited manifest here, so a rebuilt bank holds what the demo holds.
    if (place) {
        const bool main = file == "zorva.bnk";
        const fs::path layout = Build().sourceDir / "content" / "layout";
        const fs::path placed = stage / "placed.json", other = stage / "placed_other.json";
        fs::path table = layout / "demo_layout.json";
        if (!layoutJson.empty()) {
            table = stage / "layout.json";
            std::ofstream(table, std::ios::binary) << layoutJson;
        }
        // The main bank carries the human family's path-data blocks, as the content build adds them to the
        // shipped one: without them its graph holds no tile, and no NPC's position search finds a node. The
        // placing adds them in its own run (as add_path_data.py would), sparing a second interpreter that
        // reads and writes the whole placed manifest again.
        const fs::path blocks =
            Build().binaryDir / "content" / "generated" / "pathdata" / "zorvaEPDFHUMAN.blocks.json";
        std::vector<std::string> placeArgs = {
            (layout / "place_models.py").string(),
            table.string(),
            (Build().binaryDir / "content" / "generated" / "models").string(),
            (main ? manifest : demoFolder / "zorva.json").string(),
            (main ? demoFolder / "zorva__gfx.json" : manifest).string(),
            (main ? placed : other).string(),
            (main ? other : placed).string()};
        if (main && fs::exists(blocks)) {
            placeArgs.push_back("--path-data");
            placeArgs.push_back(blocks.string());
        }
        Process p =
            Spawn("/usr/bin/python3", placeArgs, stage, RunEnvironment(root_ / "tmp", root_ / "home", {}),
                  stage / "place.out", stage / "place.err", std::chrono::seconds(120),
                  [](pid_t, std::chrono::milliseconds) {});
        if (p.timedOut || p.signal || p.exitCode != 0) {
            std::fprintf(stderr, "placing the demo models into %s: exit %d\n%s", relative.c_str(), p.exitCode,
                         ReadFile((stage / "place.err").string()).c_str());
            return p.timedOut || p.signal ? -1 : p.exitCode;
        }
        manifest = placed;
    }
    fs::create_directories((game_ / relative).parent_path());
    // Files the content build generates (compiled movies and their textures) are the second source.
    std::string output;
    std::vector<std::string> build = {
        "container",       "build",
        manifest.string(), (game_ / relative).string(),
        "--source",        (Build().binaryDir / "content" / "generated").string()};
    if (place) {
        build.push_back("--source");
        build.push_back((Build().binaryDir / "content" / "generated" / "pathdata").string());
    }
    int rc = Tool(build, &output);
    // What the tool said goes with the test's output, so that a manifest a test made wrongly shows why.
    if (rc != 0)
        std::fprintf(stderr, "container build of %s: exit %d\n%s", relative.c_str(), rc, output.c_str());
    if (rc == 0 && !companion.empty()) {
        build[2] = (stage / "placed_other.json").string();
        build[3] = (game_ / companion).string();
        rc = Tool(build, &output);
        if (rc != 0)
            std::fprintf(stderr, "container build of %s: exit %d\n%s", companion.string().c_str(), rc,
                         output.c_str());
    }
    if (rc == 0 && !key.empty()) {
        if (ToBankCache(cache, key, game_ / relative) &&
            (companion.empty() || ToBankCache(cache, key + kCompanionKey, game_ / companion)))
            TrimBankCache(cache);
    }
    return rc;
}

int GameFolder::Tool(const std::vector<std::string>& args, std::string* output,
                     uint64_t fileSizeLimit) const {
    fs::path out = root_ / "tool.out", err = root_ / "tool.err";
    Process p = Spawn(
        Build().contentTool, args, game_, RunEnvironment(root_ / "tmp", root_ / "home", {}), out, err,
        std::chrono::seconds(120), [](pid_t, std::chrono::milliseconds) {}, fileSizeLimit);
    RecordTime(Build().contentTool, args, p);
    if (output) *output = ReadFile(out.string()) + ReadFile(err.string());
    return p.timedOut || p.signal ? -1 : p.exitCode;
}

GameRun GameFolder::Run(std::initializer_list<std::string> args) const {
    RunOptions options;
    options.args = args;
    return Run(options);
}

GameRun GameFolder::Run(const RunOptions& options) const {
    auto timeout = options.timeout;
    // The limit only catches a run that hangs: a loaded machine stretches a normal run several times over.
    if (timeout.count() == 0)
        timeout = SanitizedBuild() ? std::chrono::seconds(180) : std::chrono::seconds(60);
    timeout = std::chrono::milliseconds(
        static_cast<int64_t>(static_cast<double>(timeout.count()) * GameRunTimeScale()));
    // Runs of one folder may overlap (a second copy of the game): each has output files of its own.
    static std::atomic<unsigned> runs{0};
    std::string name = "run" + std::to_string(runs.fetch_add(1));
    fs::path out = options.output.empty() ? root_ / (name + ".out") : options.output;
    fs::path err = root_ / (name + ".err");
    if (!options.keepLogs) {
        fs::remove(game_ / "Zorva.log");
        fs::remove(game_ / "zuDidozuvo.log");
    }
    std::chrono::milliseconds signalledAt{-1};
    fs::path logPath = game_ / "Zorva.log";
    FileWatch logWatch(logPath, options.signalOnLog), outWatch(out, options.signalOnLog);
    auto poll = [&](pid_t pid, std::chrono::milliseconds elapsed) {
        if (signalledAt.count() >= 0 || options.signal == 0) return;
        // A test's condition may take a while to decide (it reads the game's files): the signal's time is
        // when it is sent.
        const auto asked = std::chrono::steady_clock::now();
        bool due = false;
        if (options.signalWhen) {
            due = options.signalWhen();
        } else if (!options.signalOnLog.empty()) {
            due = logWatch.Seen() || outWatch.Seen();
        } else {
            due = elapsed >= options.signalAfter;
        }
        if (due) {
            kill(pid, options.signal);
            signalledAt = elapsed + std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::steady_clock::now() - asked);
        }
    };
    std::vector<std::pair<std::string, std::string>> env = options.env;
    const bool preload = !options.keys.empty() || !options.audioSpec.empty();
    if (preload) {
        if (!fs::exists(Build().keyScript))
            throw std::runtime_error("no key script library at " + Build().keyScript.string());
        env.insert(env.begin(), {{"LD_PRELOAD", Build().keyScript.string()},
                                 {"ZORVA_KEYS", options.keys},
                                 {"ZORVA_KEYS_AFTER", options.keysAfter},
                                 {"ZORVA_KEYS_UNTIL", options.keysUntil},
                                 {"ZORVA_AUDIO_SPEC", options.audioSpec.string()}});
    }
    if (SanitizedBuild()) {
        // A sanitizer report ends the program with an exit code of its own: with the default (1, the game's
        // own normal exit code) a leak in a run that ends normally would pass unnoticed.
        const char* given = std::getenv("ASAN_OPTIONS");
        std::string asan = given && *given ? std::string(given) + ":" : std::string();
        asan += "exitcode=" + std::to_string(kSanitizerExitCode);
        // The sanitizer runtime need not come first: the preloaded library is loaded before it.
        if (preload) asan += ":verify_asan_link_order=0";
        env.insert(env.begin(), {"ASAN_OPTIONS", asan});
        // SDL keeps a few small blocks of its own past SDL_Quit; they are not the game's leaks.
        const fs::path suppressions = root_ / "lsan.supp";
        if (FILE* f = std::fopen(suppressions.c_str(), "w")) {
            std::fputs("leak:libSDL2\n", f);
            std::fclose(f);
        }
        env.insert(env.begin(), {"LSAN_OPTIONS", "suppressions=" + suppressions.string()});
        // ThreadSanitizer: the same exit code for a report, and the suppressions of libraries outside the
        // project.
        const char* givenTsan = std::getenv("TSAN_OPTIONS");
        std::string tsan = givenTsan && *givenTsan ? std::string(givenTsan) + ":" : std::string();
        tsan += "exitcode=" + std::to_string(kSanitizerExitCode) +
                ":suppressions=" + (Build().sourceDir / "tests" / "support" / "tsan.supp").string();
        env.insert(env.begin(), {"TSAN_OPTIONS", tsan});
    }
    std::vector<std::string> args = options.args;
    if (!options.stayAtMenu && options.program.empty()) args.push_back("-quitatmenu");
    Process p = Spawn(options.program.empty() ? Build().game : options.program, args, game_,
                      RunEnvironment(root_ / "tmp", root_ / "home", env), out, err, timeout, poll);
    RecordTime(options.program.empty() ? Build().game : options.program, args, p);
    GameRun run;
    run.exitCode = p.signal || p.timedOut ? -1 : p.exitCode;
    run.signal = p.timedOut ? 0 : p.signal;
    run.timedOut = p.timedOut;
    run.duration = p.duration;
    run.processorTime = p.processorTime;
    run.signalledAt = signalledAt;
    run.started = p.started;
    run.out = ReadLog(out);
    run.err = ReadFile(err.string());
    run.wroteLog = fs::exists(logPath);
    run.log = SplitLines(ReadLog(logPath));
    run.renderLog = ReadRenderLog(run.out, ReadLog(game_ / "zuDidozuvo.log"));
    // ZORVA_GAMERUN_LOG_COPY=FOLDER keeps each run's Zorva.log there, named by its test and run: to compare
    // the logs of the same tests under another setting (ZORVA_GAMERUN_CLOCK=real), and the PNG files in the
    // game folder beside them (to compare the kept frames of two builds).
    if (const char* copies = std::getenv("ZORVA_GAMERUN_LOG_COPY"); copies && *copies && run.wroteLog) {
        const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string label = test ? std::string(test->test_suite_name()) + "." + test->name() : "run";
        std::replace(label.begin(), label.end(), '/', '_');
        std::error_code ignored;
        fs::create_directories(copies, ignored);
        fs::copy_file(logPath, fs::path(copies) / (label + "." + name + ".log"),
                      fs::copy_options::overwrite_existing, ignored);
        for (const auto& e : fs::directory_iterator(game_, ignored))
            if (e.path().extension() == ".png")
                fs::copy_file(e.path(),
                              fs::path(copies) / (label + "." + name + "." + e.path().filename().string()),
                              fs::copy_options::overwrite_existing, ignored);
    }
    return run;
}

std::string WithoutTheDemosTeleport(std::string demo) {
    const std::string teleport = "gHeroTeleportTo(5, -15, 0)";
    if (const size_t at = demo.find(teleport); at != std::string::npos) demo.erase(at, teleport.size());
    return demo;
}

std::string ReplaceOnce(std::string text, std::string_view from, std::string_view to) {
    size_t at = text.find(from);
    if (at == std::string::npos) {
        ADD_FAILURE() << "text to replace not found: " << from;
        return text;
    }
    return text.replace(at, from.size(), to);
}

std::string DemoPhysicsWith(std::span<const std::pair<std::string, std::string>> inserts) {
    std::string physics =
        ReadFile((Build().sourceDir / "content" / "banks" / "zorva" / "DEMO.PHY.json").string());
    for (const auto& [after, insert] : inserts) {
        const size_t at = physics.find(after);
        if (at == std::string::npos) return {};
        physics.insert(at + after.size(), insert);
    }
    return physics;
}

fs::path RecordedScenePath(const GameFolder& folder, int index) {
    return folder.Path() / ("scene" + std::to_string(index) + ".txt");
}

namespace {

// The script that asks for the scenes listed. The paths are the scene files' names alone, which the game
// opens in its working directory, the folder: a script of 1,500 full paths under a long temporary folder
// passes the kernel's 128 KiB bound on one environment string, and the run would not start at all.
std::string RecordedScenesScript(const GameFolder& folder, const std::vector<int>& indices) {
    std::string script;
    for (int index : indices)
        script += (script.empty() ? "" : ";") + std::string("write-scene=") + std::to_string(index) + ":" +
                  RecordedScenePath(folder, index).filename().string();
    return script;
}

std::vector<std::string> ReadRecordedScene(const fs::path& path) {
    std::vector<std::string> calls;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        calls.push_back(line);
    return calls;
}

}  // namespace

GameRun RunToRecordedScene(const GameFolder& folder, int index, std::vector<std::string>& calls) {
    const fs::path scene = RecordedScenePath(folder, index);
    RunOptions options;
    options.env = {{"ZORVA_RECORDING_SCRIPT", RecordedScenesScript(folder, {index})}};
    options.signal = SIGTERM;
    options.signalWhen = [&scene] { return fs::exists(scene); };
    GameRun run = folder.Run(options);
    calls = ReadRecordedScene(scene);
    return run;
}

GameRun RunToRecordedScenes(const GameFolder& folder, int first, int last,
                            std::vector<std::vector<std::string>>& scenes) {
    scenes.clear();
    if (last <= first) return GameRun{};
    RunOptions options;
    options.env = {{"ZORVA_RECORDING_SCRIPT", RecordedScenesScript(folder, SceneNumbers(first, last))}};
    options.signal = SIGTERM;
    const fs::path lastScene = RecordedScenePath(folder, last - 1);
    options.signalWhen = [&lastScene] { return fs::exists(lastScene); };
    GameRun run = folder.Run(options);
    for (int index = first; index < last; ++index)
        scenes.push_back(ReadRecordedScene(RecordedScenePath(folder, index)));
    return run;
}

int RunToRecordedSceneWhere(const GameFolder& folder, const std::vector<int>& indices,
                            const std::function<bool(const std::vector<std::string>&)>& wanted,
                            std::vector<std::vector<std::string>>& scenes, GameRun& run, int after,
                            const std::string& script, std::chrono::milliseconds timeout) {
    scenes.clear();
    run = GameRun{};
    if (indices.empty()) return -1;
    auto pathOf = [&folder](int index) { return RecordedScenePath(folder, index); };
    const auto& readScene = ReadRecordedScene;
    const int count = static_cast<int>(indices.size());
    // A scene's file is whole once the next listed scene's file exists, or once it ends with its scene's
    // EndScene line (each file runs from the call after the previous EndScene to its own).
    auto whole = [&](int at) {
        if (at + 1 < count && std::filesystem::exists(pathOf(indices[at + 1]))) return true;
        std::ifstream in(pathOf(indices[at]), std::ios::binary | std::ios::ate);
        const std::streamoff size = in ? static_cast<std::streamoff>(in.tellg()) : 0;
        const std::string_view end = "EndScene()\n";
        if (size < static_cast<std::streamoff>(end.size())) return false;
        std::string tail(end.size(), '\0');
        in.seekg(size - static_cast<std::streamoff>(end.size()));
        in.read(tail.data(), static_cast<std::streamsize>(tail.size()));
        return in && tail == end;
    };
    int checked = 0, matched = -1;
    RunOptions options;
    options.env = {{"ZORVA_RECORDING_SCRIPT",
                    RecordedScenesScript(folder, indices) + (script.empty() ? "" : ";" + script)}};
    options.signal = SIGTERM;
    options.timeout = timeout;
    options.signalWhen = [&] {
        while (matched < 0 && checked < count && whole(checked)) {
            if (wanted(readScene(pathOf(indices[checked])))) matched = checked;
            ++checked;
        }
        const int stopAt = matched < 0 ? count - 1 : std::min(matched + after, count - 1);
        return std::filesystem::exists(pathOf(indices[stopAt]));
    };
    run = folder.Run(options);
    // The files are whole now: the scenes not yet looked at are, in order, until one answers (each scene is
    // looked at once).
    for (int at = 0; at < count; ++at) {
        scenes.push_back(readScene(pathOf(indices[at])));
        if (matched < 0 && at >= checked && !scenes.back().empty() && wanted(scenes.back())) matched = at;
    }
    return matched;
}

std::vector<int> SceneNumbers(int first, int last) {
    std::vector<int> numbers;
    for (int index = first; index < last; ++index)
        numbers.push_back(index);
    return numbers;
}

std::vector<float> NumbersAfter(const GameRun& run, const std::string& after) {
    std::vector<float> values;
    const std::vector<std::string> lines = run.LogLines(after);
    if (lines.empty()) return values;
    const char* p = lines[0].c_str() + lines[0].find(after) + after.size();
    while (*p) {
        char* end = nullptr;
        const float v = std::strtof(p, &end);
        if (end == p) {
            ++p;
            continue;
        }
        values.push_back(v);
        p = end;
    }
    return values;
}

int FindCall(const std::vector<std::string>& calls, std::string_view head, int from, std::string_view tail) {
    for (int i = std::max(from, 0); i < static_cast<int>(calls.size()); ++i) {
        const std::string& line = calls[i];
        if (line.rfind(head, 0) == 0 && line.size() >= tail.size() &&
            line.compare(line.size() - tail.size(), tail.size(), tail) == 0)
            return i;
    }
    return -1;
}

std::vector<std::string> LightVolumeMarks(const std::vector<std::string>& scene) {
    std::vector<std::string> draws;
    for (int at = FindCall(scene, "SetRenderState(185, 1)"); at >= 0;
         at = FindCall(scene, "SetRenderState(185, 1)", at + 1)) {
        const int draw = FindCall(scene, "DrawIndexedPrimitive(", at);
        if (draw >= 0) draws.push_back(scene[draw]);
    }
    return draws;
}

int CountCalls(const std::vector<std::string>& calls, std::string_view head, int from, int to) {
    int count = 0;
    for (int i = std::max(from, 0); i < to && i < static_cast<int>(calls.size()); ++i)
        count += calls[i].starts_with(head);
    return count;
}

bool AnyLineHas(const std::vector<std::string>& lines, std::string_view text) {
    for (const std::string& line : lines)
        if (line.find(text) != std::string::npos) return true;
    return false;
}

long LineOf(const GameRun& run, const std::string& text, long after) {
    const std::vector<std::string> lines = run.LogLines("");
    for (size_t i = size_t(after + 1); i < lines.size(); ++i)
        if (lines[i].find(text) != std::string::npos) return long(i);
    return -1;
}

std::string DemoBankWithVolumeCastTrigger() {
    return ReplaceOnce(GameFolder::DemoBankManifest(),
                       R"({"name": "Type", "type": "SINT32", "value": 7}]},
                              {"name": "then", "type": "TriggerConditionCamera", "children": [
                                {"name": "Camera", "type": "UINT64", "value": "0x454E540000000006"}]})",
                       R"({"name": "Type", "type": "SINT32", "value": 8}]},
                              {"name": "then", "type": "TriggerConditionZone", "children": [
                                {"name": "UserType", "type": "SINT32", "value": 0},
                                {"name": "Zone", "type": "UINT64", "value": "0x5A4F4E4500000001"},
                                {"name": "UseVolumeCast", "type": "BOOL", "value": true}]})");
}

bool KeepSectorCinematicIdle(GameFolder& folder) {
    const fs::path sector = Build().sourceDir / "content" / "banks" / "zorva_sector";
    const std::string manifest = ReadFile((sector / "zorva_sector.json").string());
    const std::string autoStart =
        R"({"name": "CinProps", "type": "UINT32", "array": true, "values": [4101]})";
    if (manifest.find(autoStart) == std::string::npos) return false;
    const std::string idle = R"({"name": "CinProps", "type": "UINT32", "array": true, "values": [5]})";
    return folder.BuildBank(ReplaceOnce(manifest, autoStart, idle), "zorva_sector.bnk", sector) == 0;
}

std::string WithoutDemoMusic(std::string manifest) {
    return ReplaceOnce(manifest,
                       R"({"name": "EntryStream", "type": "UINT64", "value": "0x4153430000000200"})",
                       R"({"name": "EntryStream", "type": "UINT64", "value": "0x0"})");
}

std::string WithSectorOutOfReach(std::string manifest) {
    manifest =
        ReplaceOnce(manifest, R"("values": [4.0, 0.0, 17.0, 1.0])", R"("values": [4000.0, 0.0, 17.0, 1.0])");
    return ReplaceOnce(manifest, R"("values": [6.0, 2.0, 19.0, 1.0])",
                       R"("values": [4002.0, 2.0, 19.0, 1.0])");
}

std::string WithoutDoorScript(std::string manifest) {
    const std::string from = R"({"name": "FallBackScript")";
    const std::string to = R"({"name": "luaHandler", "type": "STRING", "value": "DoorScript"}]},)";
    const size_t at = manifest.find(from);
    const size_t end = at == std::string::npos ? at : manifest.find(to, at);
    if (end == std::string::npos) {
        ADD_FAILURE() << "the manifest gives the Door no script";
        return manifest;
    }
    manifest.erase(at, end + to.size() - at);
    return manifest;
}

bool SteppedClockFor(GameClock clock) {
    // ZORVA_GAMERUN_CLOCK=real puts every run on the real clock: to see whether a test's result is the
    // stepped clock's, or to compare the logs of both.
    const char* forced = std::getenv("ZORVA_GAMERUN_CLOCK");
    const bool real = StarvedRuns() || (forced && std::string_view(forced) == "real");
    return clock == GameClock::kStepped && !real;
}

void UseGameClock(GameFolder& folder, GameClock clock) {
    folder.SetIni("Debug", "EnableSteppedClock", SteppedClockFor(clock) ? "1" : "0");
}

void SetFixedRateDemo(GameFolder& folder, GameClock clock) {
    folder.SetIni("Banks", "StartChapter", "\"DemoChapter\"");
    folder.SetIni("Video", "MinFPS", "20");
    folder.SetIni("Video", "MaxFPS", "20");
    UseGameClock(folder, clock);
}

FramesAfterLog::FramesAfterLog(fs::path log, std::vector<std::string> texts)
    : log_(std::move(log)), texts_(std::move(texts)) {}

void FramesAfterLog::FollowFrames(GameFolder& folder) {
    folder.SetIni("Debug", "LogGameCamera", "1");
}

void FramesAfterLog::ReadNewLines() {
    std::ifstream in(log_, std::ios::binary);
    if (!in) return;
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    if (size <= read_) return;
    in.seekg(read_);
    std::string chunk(size_t(size - read_), '\0');
    in.read(chunk.data(), std::streamsize(chunk.size()));
    chunk.resize(size_t(in.gcount()));
    read_ += std::streamoff(chunk.size());
    partial_ += chunk;
    // Only whole lines: the rest waits for its end.
    size_t begin = 0;
    for (size_t end; (end = partial_.find('\n', begin)) != std::string::npos; begin = end + 1) {
        const std::string_view line(partial_.data() + begin, end - begin);
        constexpr std::string_view kView = "View frame ";
        unsigned frame = 0;
        if (line.starts_with(kView) &&
            std::sscanf(std::string(line.substr(kView.size(), 12)).c_str(), "%u", &frame) == 1) {
            if (fromNext_) from_ = frame, fromNext_ = false;
            frame_ = frame;
            anyFrame_ = true;
        } else if (matched_ < texts_.size() && line.find(texts_[matched_]) != std::string_view::npos) {
            if (++matched_ == texts_.size()) {
                fromNext_ = !anyFrame_;
                from_ = frame_;
            }
        }
    }
    partial_.erase(0, begin);
}

bool FramesAfterLog::Passed(uint32_t frames) {
    ReadNewLines();
    return matched_ == texts_.size() && !fromNext_ && (frames == 0 || frame_ - from_ >= frames);
}

GameRun RunDemoChapterRecorded(GameFolder& folder, const std::string& until, double seconds) {
    // The real clock: the recording is what SDL's disk driver takes from the mixer in real time. The run
    // ends `seconds` of the game after `until`, counted in frames: on a loaded machine the game falls
    // behind the wall clock and the recording, and a fade that the game steps would not be over yet.
    SetFixedRateDemo(folder, GameClock::kReal);
    FramesAfterLog::FollowFrames(folder);
    RunOptions options;
    options.env = {{"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", (folder / "sound.raw").string()}};
    options.signal = SIGTERM;
    options.timeout = std::chrono::milliseconds(120000);
    auto frames = std::make_shared<FramesAfterLog>(folder / "Zorva.log", std::vector<std::string>{until});
    const auto count = static_cast<uint32_t>(std::lround(seconds * 20.0));
    options.signalWhen = [frames, count] { return frames->Passed(count); };
    return folder.Run(options);
}

namespace {

// A kept run's text fields: each one as its length in bytes on a line, then its bytes.
void PutField(std::ostream& out, const std::string& text) {
    out << text.size() << '\n' << text;
}
bool GetField(std::istream& in, std::string& text) {
    size_t size = 0;
    if (!(in >> size) || in.get() != '\n') return false;
    text.resize(size);
    return static_cast<bool>(in.read(text.data(), static_cast<std::streamsize>(size)));
}
std::string JoinedLines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines)
        text += line + '\n';
    return text;
}

// What a kept run was made by: the programs' and the demo folder's banks' times of change.
std::string BuildStamp() {
    std::string stamp;
    std::error_code error;
    // The snapshot tool makes runs of its own and is linked apart from the game.
    for (const fs::path& path :
         {Build().game, Build().binaryDir / "tools" / "snapshot" / "zorva-snapshot",
          fs::read_symlink("/proc/self/exe", error), Build().gameRoot, Build().gameRoot / "zorva.bnk",
          Build().gameRoot / "zorva__gfx.bnk", Build().gameRoot / "CONF.INI"}) {
        std::error_code ignored;
        stamp += path.string() + "@" +
                 std::to_string(fs::last_write_time(path, ignored).time_since_epoch().count()) + ";";
    }
    return stamp;
}

bool LoadSharedRun(const fs::path& file, const std::string& stamp, GameRun& run) {
    std::ifstream in(file, std::ios::binary);
    std::string kept, log, renderLog, numbers;
    if (!GetField(in, kept) || kept != stamp || !GetField(in, numbers) || !GetField(in, run.out) ||
        !GetField(in, run.err) || !GetField(in, log) || !GetField(in, renderLog))
        return false;
    long long duration = 0, processor = 0, signalled = 0;
    int timedOut = 0, wroteLog = 0;
    if (std::sscanf(numbers.c_str(), "%d %d %d %lld %lld %lld %d", &run.exitCode, &run.signal, &timedOut,
                    &duration, &processor, &signalled, &wroteLog) != 7)
        return false;
    run.timedOut = timedOut != 0;
    run.wroteLog = wroteLog != 0;
    run.duration = std::chrono::milliseconds(duration);
    run.processorTime = std::chrono::milliseconds(processor);
    run.signalledAt = std::chrono::milliseconds(signalled);
    run.log = SplitLines(log);
    run.renderLog = SplitLines(renderLog);
    return true;
}

void StoreSharedRun(const fs::path& file, const std::string& stamp, const GameRun& run) {
    const fs::path part = file.string() + ".part";
    {
        std::ofstream out(part, std::ios::binary | std::ios::trunc);
        char numbers[160];
        std::snprintf(numbers, sizeof numbers, "%d %d %d %lld %lld %lld %d", run.exitCode, run.signal,
                      run.timedOut ? 1 : 0, static_cast<long long>(run.duration.count()),
                      static_cast<long long>(run.processorTime.count()),
                      static_cast<long long>(run.signalledAt.count()), run.wroteLog ? 1 : 0);
        PutField(out, stamp);
        PutField(out, numbers);
        PutField(out, run.out);
        PutField(out, run.err);
        PutField(out, JoinedLines(run.log));
        PutField(out, JoinedLines(run.renderLog));
    }
    fs::rename(part, file);
}

}  // namespace

namespace {

// This process's shared runs, once read or made; a test may ask for several from threads of its own.
std::mutex sharedRunsMutex;
std::map<std::string, SharedRun>& SharedRuns() {
    static std::map<std::string, SharedRun> runs;
    return runs;
}
bool HasSharedRun(const std::string& name) {
    std::lock_guard<std::mutex> hold(sharedRunsMutex);
    return SharedRuns().contains(name);
}

// Reads the kept run of `request` or makes it, holding its lock. With `wait` false it returns false at
// once, having done nothing, while another process holds the lock (it is making that run).
bool ReadOrMakeSharedRun(const SharedRunRequest& request, bool wait) {
    const fs::path folder = SharedRunFolder(request.name);
    fs::create_directories(folder);
    const int lock = ::open((folder / "lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (lock >= 0 && ::flock(lock, wait ? LOCK_EX : LOCK_EX | LOCK_NB) != 0) {
        ::close(lock);
        if (!wait) return false;
    }
    SharedRun shared;
    shared.files = folder / "files";
    const std::string stamp = BuildStamp();
    if (!LoadSharedRun(folder / "run", stamp, shared.run)) {
        GameFolder game;
        request.prepare(game);
        shared.run = request.run(game);
        fs::remove_all(shared.files);
        for (const std::string& relative : request.keep)
            if (game.Exists(relative)) {
                fs::create_directories((shared.files / relative).parent_path());
                fs::copy_file(game / relative, shared.files / relative, fs::copy_options::overwrite_existing);
            }
        StoreSharedRun(folder / "run", stamp, shared.run);
    }
    if (lock >= 0) ::close(lock);
    std::lock_guard<std::mutex> hold(sharedRunsMutex);
    SharedRuns().try_emplace(request.name, std::move(shared));
    return true;
}

}  // namespace

std::filesystem::path SharedRunFolder(const std::string& name) {
    // The starved runs and a time scale are other conditions than the kept run's: those make their own.
    const std::string variant =
        std::string(StarvedRuns() ? "-starved" : "") + (GameRunTimeScale() != 1.0 ? "-scaled" : "");
    return Build().binaryDir / "gamerun-shared" / (name + variant);
}

const SharedRun& SharedGameRun(const std::string& name, const std::function<void(GameFolder&)>& prepare,
                               const std::function<GameRun(GameFolder&)>& run,
                               const std::vector<std::string>& keep) {
    return *SharedGameRuns({{name, prepare, run, keep}}).front();
}

std::vector<const SharedRun*> SharedGameRuns(const std::vector<SharedRunRequest>& requests) {
    // First every run no other process is making (each made or read in turn), then a wait for the rest:
    // tests that start together and want the same runs make different ones side by side instead of one
    // making them all while the others wait.
    std::vector<const SharedRunRequest*> pending;
    for (const SharedRunRequest& request : requests)
        if (!HasSharedRun(request.name) && !ReadOrMakeSharedRun(request, false)) pending.push_back(&request);
    for (const SharedRunRequest* request : pending)
        if (!HasSharedRun(request->name)) ReadOrMakeSharedRun(*request, true);
    std::lock_guard<std::mutex> hold(sharedRunsMutex);
    std::vector<const SharedRun*> out;
    for (const SharedRunRequest& request : requests)
        out.push_back(&SharedRuns().at(request.name));
    return out;
}

std::vector<std::vector<int16_t>> RecordedChannels(const GameFolder& folder, int channels) {
    return RecordedChannels(folder / "sound.raw", channels);
}

std::vector<std::vector<int16_t>> RecordedChannels(const std::filesystem::path& raw, int channels) {
    const std::string bytes = ReadFile(raw.string());
    const size_t frames = bytes.size() / (2 * size_t(channels));
    std::vector<std::vector<int16_t>> out(size_t(channels), std::vector<int16_t>(frames, 0));
    for (size_t f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c)
            std::memcpy(&out[size_t(c)][f], bytes.data() + (f * size_t(channels) + size_t(c)) * 2, 2);
    return out;
}

GameClockOfSamples::GameClockOfSamples(const GameRun& run, int rate) : rate_(rate) {
    for (const std::string& line : run.log) {
        const size_t at = line.find("Clocks frame ");
        unsigned frame = 0;
        double game = 0.0, audio = 0.0;
        if (at == std::string::npos ||
            std::sscanf(line.c_str() + at, "Clocks frame %u: game %lf s, audio %lf s", &frame, &game,
                        &audio) != 3)
            continue;
        // A reset of the game's clock (a restart) starts the game time again: only the first run of it is
        // kept.
        if (!points_.empty() && (audio < points_.back().first || game < points_.back().second)) break;
        if (points_.empty() || audio > points_.back().first) points_.emplace_back(audio, game);
    }
}

double GameClockOfSamples::At(size_t sample) const {
    const double audio = double(sample) / double(rate_);
    if (points_.empty()) return audio;
    if (audio <= points_.front().first) return points_.front().second - (points_.front().first - audio);
    if (audio >= points_.back().first) return points_.back().second + (audio - points_.back().first);
    const auto next =
        std::upper_bound(points_.begin(), points_.end(), audio,
                         [](double a, const std::pair<double, double>& p) { return a < p.first; });
    const auto& [a1, g1] = *next;
    const auto& [a0, g0] = *(next - 1);
    return g0 + (g1 - g0) * (audio - a0) / (a1 - a0);
}

double ToneAmplitude(const std::vector<int16_t>& x, size_t from, size_t to, double hertz, int rate) {
    to = std::min(to, x.size());
    if (to <= from) return 0.0;
    const double k = 2.0 * std::cos(2.0 * M_PI * hertz / rate);
    double s1 = 0.0, s2 = 0.0;
    for (size_t i = from; i < to; ++i) {
        const double s0 = double(x[i]) + k * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return 2.0 * std::sqrt(std::max(0.0, s1 * s1 + s2 * s2 - k * s1 * s2)) / double(to - from);
}

GameRun RunDemoPhysicsUntil(GameFolder& folder, const char* threads, const std::string& until, int pollsAfter,
                            const char* alsoLogged) {
    SetFixedRateDemo(folder);
    folder.SetIni("Physics", "NbAdditionalThreadsPC", threads);
    RunOptions options;
    options.signal = SIGTERM;
    options.timeout = std::chrono::milliseconds(60000);
    int polls = 0;
    options.signalWhen = [&folder, &polls, until, pollsAfter, alsoLogged] {
        std::ifstream in(folder / "Zorva.log");
        std::stringstream text;
        text << in.rdbuf();
        const std::string log = text.str();
        if (log.find("Character Walker: on the ground at") == std::string::npos) return false;
        if (alsoLogged && log.find(alsoLogged) == std::string::npos) return false;
        ++polls;
        return polls > 2500 || (log.find(until) != std::string::npos && polls > pollsAfter);
    };
    return folder.Run(options);
}

std::string JoinLines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines)
        text.append(line).push_back('\n');
    return text;
}

int MostGBufferDraws(const GameFolder& folder, int first, int last, GameRun& run) {
    std::vector<std::vector<std::string>> recorded;
    run = RunToRecordedScenes(folder, first, last, recorded);
    if (run.timedOut) return -1;
    int most = -1, scenes = 0;
    for (size_t at = 0; at < recorded.size() && scenes < 3; ++at) {
        const std::vector<std::string>& lines = recorded[at];
        const int begin = FindCall(lines, "BeginScene()");
        if (begin < 0 || FindCall(lines, "SetRenderTarget(3, @", begin) < 0) continue;
        const int clear = FindCall(lines, "Clear(0, null, 7, 0,", begin);
        const int lighting = FindCall(lines, "SetRenderTarget(1, null)", clear);
        if (clear < 0 || lighting < 0) continue;
        int draws = 0;
        for (int i = clear; i < lighting; ++i)
            if (lines[i].rfind("DrawIndexedPrimitive(", 0) == 0) ++draws;
        most = std::max(most, draws);
        ++scenes;
    }
    return most;
}

std::string RenumberFileInfo(const std::string& manifest) {
    // An entry's record name is the first UINT64 "Name" field on its line.
    const std::string_view nameField = R"("name": "Name", "type": "UINT64", "value": ")";
    std::vector<std::string> lines;
    for (size_t at = 0; at < manifest.size();) {
        size_t end = manifest.find('\n', at);
        if (end == std::string::npos) end = manifest.size();
        lines.push_back(manifest.substr(at, end - at));
        at = end + 1;
    }
    std::map<std::string, size_t> entryOf;
    size_t entry = 0;
    std::string* fileInfo = nullptr;
    for (std::string& line : lines) {
        if (line.rfind("  {\"name\": \"", 0) != 0) continue;
        if (line.find("\"name\": \"Bank/FILEINFO\"") != std::string::npos) fileInfo = &line;
        // A record written by another tool (a compiled movie's texture) names itself with "record".
        const std::string_view recordField = R"("record": ")";
        const size_t at = line.find(nameField);
        const size_t record = line.find(recordField);
        if (at != std::string::npos) {
            const size_t from = at + nameField.size();
            entryOf.emplace(line.substr(from, line.find('"', from) - from), entry);
        } else if (record != std::string::npos) {
            const size_t from = record + recordField.size();
            entryOf.emplace(line.substr(from, line.find('"', from) - from), entry);
        }
        ++entry;
    }
    if (!fileInfo) {
        ADD_FAILURE() << "no Bank/FILEINFO line in the manifest";
        return manifest;
    }
    const std::string_view indicesKey =
        R"("name": "FileIndices", "type": "UINT32", "array": true, "values": [)";
    const std::string_view referencesKey =
        R"("name": "FileReferences", "type": "UINT64", "array": true, "values": [)";
    std::string& info = *fileInfo;
    for (size_t at = info.find(indicesKey); at != std::string::npos; at = info.find(indicesKey, at + 1)) {
        const size_t indicesFrom = at + indicesKey.size();
        const size_t indicesEnd = info.find(']', indicesFrom);
        const size_t refs = info.find(referencesKey, indicesEnd);
        if (refs == std::string::npos) break;
        const size_t refsFrom = refs + referencesKey.size();
        const size_t refsEnd = info.find(']', refsFrom);
        const std::string references = info.substr(refsFrom, refsEnd - refsFrom);
        // The group lists its files in bank order, as a bank's own index does.
        std::vector<std::pair<size_t, std::string>> files;
        for (size_t q = references.find('"'); q != std::string::npos; q = references.find('"', q + 1)) {
            const size_t close = references.find('"', q + 1);
            const std::string reference = references.substr(q + 1, close - q - 1);
            auto found = entryOf.find(reference);
            if (found == entryOf.end())
                ADD_FAILURE() << "file-info reference " << reference << " names no entry";
            else
                files.emplace_back(found->second, reference);
            q = close;
        }
        std::sort(files.begin(), files.end());
        std::string indices, sorted;
        for (const auto& [index, reference] : files) {
            indices += (indices.empty() ? "" : ", ") + std::to_string(index);
            sorted += (sorted.empty() ? "\"" : ", \"") + reference + "\"";
        }
        info.replace(refsFrom, refsEnd - refsFrom, sorted);
        info.replace(indicesFrom, indicesEnd - indicesFrom, indices);
    }
    std::string out;
    for (size_t i = 0; i < lines.size(); ++i)
        out += lines[i] + (i + 1 < lines.size() ? "\n" : "");
    return out;
}

// The folder's shader cache with the tone mapper drawing the frame as the lighting left it (a plain copy):
// the tests of the lit scene's own colours look at the frame before the exposure the post effects give it.
void WithoutToneMapping(GameFolder& folder) {
    namespace fs = std::filesystem;
    const fs::path sources = folder / "shader_sources";
    fs::create_directories(sources);
    for (const auto& entry : fs::directory_iterator(Build().sourceDir / "content" / "shaders"))
        fs::copy_file(entry.path(), sources / entry.path().filename());
    std::string manifest = ReadFile((sources / "shaders.json").string());
    int replaced = 0;
    for (const char* program : {"postfx_tonemap.psh", "postfx_tonemap_bloom.psh",
                                "postfx_tonemap_colorize.psh", "postfx_tonemap_bloom_colorize.psh"}) {
        const std::string from = std::string("\"") + program + "\"";
        for (size_t at = manifest.find(from); at != std::string::npos; at = manifest.find(from, at)) {
            manifest.replace(at, from.size(), "\"copy.psh\"");
            ++replaced;
        }
    }
    ASSERT_EQ(replaced, 8) << "the manifest's tone-mapping programs, with and without their operator";
    {
        std::FILE* out = std::fopen((sources / "shaders.json").c_str(), "wb");
        ASSERT_NE(out, nullptr);
        std::fwrite(manifest.data(), 1, manifest.size(), out);
        std::fclose(out);
    }
    fs::remove_all(folder / "ShaderCache");
    std::string output;
    ASSERT_EQ(folder.Tool({"shader-cache", "build", (sources / "shaders.json").string(),
                           (folder / "ShaderCache").string()},
                          &output),
              0)
        << output;
}

}  // namespace zorva::test
