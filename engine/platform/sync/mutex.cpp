/*
 * Copies the lock's name into its fixed buffer, empty for null.
 */
#include "engine/platform/sync/mutex.h"

#include <cstdio>

oxGfxMutex::oxGfxMutex(const char* name) : oxGfxTaggedObject(kTag) {
    std::snprintf(name_, sizeof(name_), "%s", name ? name : "");
}
