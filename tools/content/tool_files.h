// File and codec helpers shared by the content tool's commands.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "game/resources/readers/compressed_file.h"
#include "game/resources/readers/resource_file.h"

// Sets the error message and returns false, for the one-line failures of the commands.
inline bool Fail(std::string* error, const std::string& what) {
    *error = what;
    return false;
}

// Reads a whole file; false with a message naming the path and saying why when it cannot (a folder, a
// device, a missing or unreadable file, a failed read).
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>* bytes, std::string* error);

struct JsonValue;
// Reads and parses a whole JSON file; false with a message naming the path and saying why when it cannot.
bool ReadJsonFile(const std::string& path, JsonValue* json, std::string* error);

// An output file written whole or not at all. A regular file (or a new one) is written to a temporary file
// beside it, which replaces it only once everything is written: a failed write (a full disk, a file-size
// limit) leaves the previous file as it was. Anything else that exists at the path (a device, a pipe) is
// written in place, front to back. Its folder is created when missing. Messages name the path and the
// system's reason.
class OutputFile final : public ResourceFile {
  public:
    OutputFile() = default;
    ~OutputFile() override;  // an output not committed is removed
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    bool Open(const std::string& path, std::string* error);
    // Writes in place go front to back: an offset other than the end so far fails.
    bool WriteAt(uint64_t offset, const void* data, size_t size) override;
    bool ReadAt(uint64_t, void*, size_t) override { return false; }
    uint64_t Size() const override { return written_; }
    // A write failed: the file is left out at Commit.
    bool Failed() const { return failure_ != 0; }
    // Finishes the file: the temporary file takes the place of the output. False with a message when a
    // write failed or the file cannot be finished.
    bool Commit(std::string* error);

  private:
    void Discard();

    std::string path_;
    std::string temporary_;  // empty when written in place
    int fd_ = -1;
    uint64_t written_ = 0;
    int failure_ = 0;  // the errno of the first failed write
};

// Writes a whole file as OutputFile does; false with a message naming the path when it cannot.
bool WriteWholeFile(const std::string& path, const void* data, size_t size, std::string* error);

// The bank codec named "lzo" or "lz77", ready to use; null for another name.
std::unique_ptr<oxFileCompressedFileFormat> MakeCodec(const std::string& name);

// Compression settings of the compress command and of compressed archives.
struct CompressionOptions {
    std::string codec = "lzo";
    uint32_t version = 2;
    uint32_t blockSize = 0x10000;
    uint32_t groupLimit = 0x40000;
};

// Compresses bytes into a compressed file image; false with a message on bad settings.
bool CompressBytes(const std::vector<uint8_t>& data, const CompressionOptions& options,
                   std::vector<uint8_t>* out, std::string* error);
