/*
 * Lets the compressed-file codecs read through an open file handle: CompressedFormatRead wraps the
 * handle for each call and forwards the codec, offset and capacity that Prepare stored, so Prepare
 * has to come first.
 */
#include "game/resources/readers/handle_file.h"

#include "engine/platform/file/filedevice.h"
#include "engine/platform/file/filehandle.h"
#include "game/resources/readers/compressed_file.h"

uint64_t HandleResourceFile::Size() const {
    uint64_t size = 0;
    oxFileDevice* device = handle_.Device();
    // A missing device or a failed query also gives 0, and ReadHeader then rejects the file.
    return device && device->GetSize(&handle_, &size) ? size : 0;
}

bool HandleResourceFile::ReadAt(uint64_t offset, void* buffer, size_t size) {
    oxFileDevice* device = handle_.Device();
    // The device counts bytes in 32 bits, so a larger size is refused rather than cut.
    if (!device || size > UINT32_MAX || !device->Seek(&handle_, static_cast<int64_t>(offset), 1))
        return false;
    uint32_t count = 0;
    return device->Read(&handle_, buffer, static_cast<uint32_t>(size), &count) && count == size;
}

bool CompressedFormatRead::DecompressTo(oxFileHandle* handle, void* buffer) {
    if (!codec_ || !handle) return false;
    HandleResourceFile file(*handle);
    return codec_->DecompressTo(file, start_, buffer, capacity_);
}

bool CompressedFormatRead::DecompressStreamed(oxFileHandle* handle, uint32_t pieceSize, void* buffer) {
    if (inPlace_) return DecompressTo(handle, buffer);
    if (!codec_ || !handle) return false;
    HandleResourceFile file(*handle);
    return codec_->DecompressStreamed(file, start_, pieceSize, buffer, capacity_);
}
