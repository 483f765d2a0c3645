/*
 * Makes and removes scratch directories and moves whole files to and from memory, in binary mode
 * so that bytes pass unchanged.
 */
#include "support/test_support.h"

#include <unistd.h>

#include <fstream>
#include <iterator>
#include <random>
#include <sstream>

namespace zorva::test {

TempDir::TempDir() {
    std::random_device rd;
    auto base = std::filesystem::temp_directory_path();
    for (;;) {
        auto candidate = base / ("zorva-test-" + std::to_string(getpid()) + "-" + std::to_string(rd()));
        // False means the directory already exists, so the loop draws another number; other
        // failures throw and end it.
        if (std::filesystem::create_directory(candidate)) {
            path_ = candidate;
            break;
        }
    }
}

TempDir::~TempDir() {
    // With an error_code, a failed removal is ignored rather than thrown out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

std::string TempDir::Write(const std::string& relative, const std::string& bytes) const {
    auto full = path_ / relative;
    std::filesystem::create_directories(full.parent_path());
    std::ofstream out(full, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return full.string();
}

std::string ReadFile(const std::string& path) {
    // A file that cannot be opened reads as an empty string, without an error.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::vector<unsigned char> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace zorva::test
