// Helpers shared by every test program.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace zorva::test {

// A fresh directory under the system's temporary folder, removed with everything in it on destruction.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& Path() const { return path_; }
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }

    // Writes a file (creating its folders) and returns its full path.
    std::string Write(const std::string& relative, const std::string& bytes) const;

  private:
    std::filesystem::path path_;
};

std::string ReadFile(const std::string& path);
std::vector<unsigned char> ReadBytes(const std::string& path);

}  // namespace zorva::test
