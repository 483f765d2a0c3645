// The demo scene's game folder for the benchmarks that run the real game: a copy of the build's game
// folder whose CONF.INI starts the demo chapter.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>

namespace bench {

// The build's game folder: beside this program's build tree (build/<preset>/game-root).
inline std::filesystem::path GameRootOfThisBuild() {
    std::error_code error;
    std::filesystem::path dir = std::filesystem::read_symlink("/proc/self/exe", error).parent_path();
    for (; !dir.empty() && dir != dir.root_path(); dir = dir.parent_path())
        if (std::filesystem::exists(dir / "game-root" / "CONF.INI")) return dir / "game-root";
    return {};
}

// A copy of the game folder whose CONF.INI starts the demo chapter.
inline bool MakeDemoFolder(const std::filesystem::path& from, const std::filesystem::path& to,
                           std::string* error) {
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
        text << (line.rfind("StartChapter", 0) == 0 ? "StartChapter = \"DemoChapter\"" : line) << '\n';
    in.close();
    std::ofstream(to / "CONF.INI") << text.str();
    return true;
}

}  // namespace bench
