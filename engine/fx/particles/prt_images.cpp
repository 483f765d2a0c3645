/*
 * Keeps one list of image addresses with their sizes and owners behind a single mutex, which each
 * function holds while it searches or changes the list.
 */
#include "engine/fx/particles/prt_images.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace {
std::mutex s_ImageLock;
std::vector<oxPrtImageEntry> s_Images;
}  // namespace

void oxPrtRegisterImage(const void* image, size_t size, const void* owner) {
    if (!image) return;
    std::lock_guard<std::mutex> hold(s_ImageLock);
    for (oxPrtImageEntry& e : s_Images)
        if (e.image == image) {
            // Overwriting in place keeps the entry's position, so loading an image again does not
            // change which one oxPrtFirstImage returns.
            e = {image, size, owner};
            return;
        }
    s_Images.push_back({image, size, owner});
}

void oxPrtForgetImages(const void* owner) {
    std::lock_guard<std::mutex> hold(s_ImageLock);
    std::erase_if(s_Images, [&](const oxPrtImageEntry& e) { return !owner || e.owner == owner; });
}

size_t oxPrtImageSize(const void* image) {
    std::lock_guard<std::mutex> hold(s_ImageLock);
    for (const oxPrtImageEntry& e : s_Images)
        if (e.image == image) return e.size;
    return 0;
}

bool oxPrtFirstImage(oxPrtImageEntry* entry) {
    std::lock_guard<std::mutex> hold(s_ImageLock);
    if (s_Images.empty()) return false;
    *entry = s_Images.front();
    return true;
}
