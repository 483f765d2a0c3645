// File and codec helpers shared by the content tool's commands.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "game/resources/compressed_file.h"

// Sets the error message and returns false, for the one-line failures of the commands.
inline bool Fail(std::string* error, const std::string& what) {
    *error = what;
    return false;
}

// Reads a whole file; false with a message naming the path when it cannot.
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>* bytes, std::string* error);
// Writes a whole file, creating its folder; false with a message naming the path when it cannot.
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
