// The particle images the banks hold, in load order, with their sizes: a bank hands the effect side bare
// image addresses, and nothing reads an image without knowing where it ends.
#pragma once

#include <cstddef>

struct oxPrtImageEntry {
    const void* image = nullptr;
    size_t size = 0;
    const void* owner = nullptr;  // the bank that holds it
};

// A bank's kind list loaded an image (again at the same address: the new size holds).
void oxPrtRegisterImage(const void* image, size_t size, const void* owner);
// The images of a bank go (a null owner: all of them).
void oxPrtForgetImages(const void* owner);
// The size of a registered image, 0 for any other address.
size_t oxPrtImageSize(const void* image);
// The first image registered and still held.
bool oxPrtFirstImage(oxPrtImageEntry* entry);
