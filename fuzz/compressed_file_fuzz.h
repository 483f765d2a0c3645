// Shared by the two decompressor targets: the input is decoded as one raw block, then as a
// compressed file, streamed and in place.
#pragma once

#include <cstdint>
#include <vector>

#include "game/resources/readers/compressed_file.h"

inline void FuzzCompressedFile(oxFileCompressedFileFormat& codec, const uint8_t* data, size_t size) {
    static std::vector<uint8_t> block(kCompressedPieceSize);
    uint32_t produced = 0;
    codec.DecompressBlock(data, static_cast<uint32_t>(size), block.data(), 0x10000, &produced);

    MemoryResourceFile file(std::vector<uint8_t>(data, data + size));
    oxCompressedFileHeader header;
    if (!oxFileCompressedFileFormat::ReadHeader(file, 0, &header) || header.InPlaceBufferSize() > (64u << 20))
        return;
    std::vector<uint8_t> out(static_cast<size_t>(header.InPlaceBufferSize()));
    codec.DecompressStreamed(file, 0, kCompressedPieceSize, out.data(),
                             static_cast<size_t>(header.uncompressedSize));
    codec.DecompressTo(file, 0, out.data(), out.size());
}
