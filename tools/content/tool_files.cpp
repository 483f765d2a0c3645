#include "tools/content/tool_files.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>* bytes, std::string* error) {
    PosixResourceFile file;
    if (!file.Open(path.c_str(), PosixResourceFile::Mode::kRead)) {
        *error = "cannot open " + path + ": " + std::strerror(errno);
        return false;
    }
    bytes->resize(file.Size());
    if (!file.ReadAt(0, bytes->data(), bytes->size())) {
        *error = "cannot read " + path;
        return false;
    }
    return true;
}

bool WriteWholeFile(const std::string& path, const void* data, size_t size, std::string* error) {
    std::error_code ec;
    std::filesystem::path parent = std::filesystem::path(path).parent_path();
    if (!parent.empty()) std::filesystem::create_directories(parent, ec);
    PosixResourceFile file;
    if (!file.Open(path.c_str(), PosixResourceFile::Mode::kWrite) || !file.WriteAt(0, data, size)) {
        *error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

std::unique_ptr<oxFileCompressedFileFormat> MakeCodec(const std::string& name) {
    RegisterCodecTasks();
    std::unique_ptr<oxFileCompressedFileFormat> codec;
    if (name == "lzo") codec = std::make_unique<oxLZOCodecPC>();
    if (name == "lz77") codec = std::make_unique<oxLZ77CodecPC>();
    if (codec && !codec->Init()) codec.reset();
    return codec;
}

bool CompressBytes(const std::vector<uint8_t>& data, const CompressionOptions& options,
                   std::vector<uint8_t>* out, std::string* error) {
    auto codec = MakeCodec(options.codec);
    if (!codec) {
        *error = "unknown codec \"" + options.codec + "\" (lz77 or lzo)";
        return false;
    }
    if (options.version != 1 && options.version != 2) {
        *error = "the version is 1 or 2";
        return false;
    }
    MemoryResourceFile source(data), destination;
    bool ok = options.version == 1
                  ? codec->CompressFile(source, destination, options.blockSize)
                  : codec->CompressFileGrouped(source, destination, options.blockSize, options.groupLimit);
    if (!ok) {
        *error =
            "cannot compress with block size " + std::to_string(options.blockSize) + " and group limit " +
            std::to_string(options.groupLimit) +
            " (the block size is a multiple of 16 up to 262144; the group limit is at least the block size)";
        return false;
    }
    *out = destination.Bytes();
    return true;
}
