// The demo scene's game folder for the benchmarks that run the real game: a copy of the build's game
// folder whose CONF.INI starts the demo chapter.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "compat/file/disk.h"
#include "game/core/startup/entry.h"

namespace bench {

// The build's game folder: beside this program's build tree (build/<preset>/game-root).
inline std::filesystem::path GameRootOfThisBuild() {
    std::error_code error;
    std::filesystem::path dir = std::filesystem::read_symlink("/proc/self/exe", error).parent_path();
    for (; !dir.empty() && dir != dir.root_path(); dir = dir.parent_path())
        if (std::filesystem::exists(dir / "game-root" / "CONF.INI")) return dir / "game-root";
    return {};
}

// A copy of the game folder whose CONF.INI starts the chapter (the demo chapter unless told).
inline bool MakeDemoFolder(const std::filesystem::path& from, const std::filesystem::path& to,
                           std::string* error, const std::string& chapter = "DemoChapter") {
    std::error_code code;
    std::filesystem::copy(from, to, std::filesystem::copy_options::recursive, code);
    if (code) {
        *error = "cannot copy " + from.string() + ": " + code.message();
        return false;
    }
    std::ifstream in(to / "CONF.INI");
    std::ostringstream text;
    std::string line;
    while (std::getline(in, line))
        text << (line.rfind("StartChapter", 0) == 0 ? "StartChapter = \"" + chapter + "\"" : line) << '\n';
    in.close();
    std::ofstream(to / "CONF.INI") << text.str();
    return true;
}

// One benchmark's run of the real game: a temporary copy of the demo folder is the current folder, with
// the display-less video and audio drivers, until the run ends and the copy goes. The run's temporary and
// home folders are its own too: the game's single-instance lock lives below them, and benchmarks that run
// the game side by side must not find each other's copy running (nor write into the user's saves).
class DemoRun {
  public:
    explicit DemoRun(const std::string& name, const std::string& chapter = "DemoChapter") {
        const std::filesystem::path root = GameRootOfThisBuild();
        if (root.empty()) {
            error_ = "no game-root folder above this program";
            return;
        }
        std::string pattern = "/tmp/zorva-" + name + "-XXXXXX";
        if (!mkdtemp(pattern.data())) {
            error_ = "cannot make a temporary folder";
            return;
        }
        temp_ = pattern;
        if (!MakeDemoFolder(root, temp_ / "game", &error_, chapter)) return;
        std::error_code code;
        for (const char* folder : {"tmp", "home"})
            if (!std::filesystem::create_directory(temp_ / folder, code) || code) {
                error_ = "cannot make " + (temp_ / folder).string() + ": " + code.message();
                return;
            }
        before_ = std::filesystem::current_path();
        std::filesystem::current_path(temp_ / "game");
        // The game root is taken once, at the first file the process opens: a later run in this process
        // would read the first run's copy (gone by then) and start without its banks.
        savedRoot_ = compat::GameRoot();
        compat::SetGameRoot((temp_ / "game").c_str());
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        // Without XDG_RUNTIME_DIR the game keeps its lock below TMPDIR.
        Set("TMPDIR", (temp_ / "tmp").c_str());
        Set("HOME", (temp_ / "home").c_str());
        Set("XDG_RUNTIME_DIR", nullptr);
        Set("XDG_DATA_HOME", nullptr);
    }
    ~DemoRun() {
        std::error_code ignored;
        if (!before_.empty()) std::filesystem::current_path(before_, ignored);
        if (!savedRoot_.empty()) compat::SetGameRoot(savedRoot_.c_str());
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it)
            it->had ? setenv(it->name.c_str(), it->value.c_str(), 1) : unsetenv(it->name.c_str());
        if (!temp_.empty()) std::filesystem::remove_all(temp_, ignored);
    }
    DemoRun(const DemoRun&) = delete;
    DemoRun& operator=(const DemoRun&) = delete;

    // Empty when the folder is ready.
    const std::string& Error() const { return error_; }

    // The game on the given device ("-gfx=recording", "-gfx=gl"); its exit code.
    static int Play(const char* device) {
        std::vector<std::string> args = {"zorva", device};
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        return ProgramEntry(static_cast<int>(args.size()), argv.data());
    }

  private:
    struct Saved {
        std::string name, value;
        bool had;
    };
    // Sets (or with nullptr unsets) a variable for the run, keeping what it was.
    void Set(const char* name, const char* value) {
        const char* was = getenv(name);
        saved_.push_back({name, was ? was : "", was != nullptr});
        value ? setenv(name, value, 1) : unsetenv(name);
    }

    std::filesystem::path temp_, before_;
    std::string savedRoot_;
    std::vector<Saved> saved_;
    std::string error_;
};

}  // namespace bench
