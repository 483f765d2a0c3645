/*
 * Scans the array from the front, stepping over null entries and unnamed objects, until strcasecmp
 * reports equality with 0.
 */
#include "game/world/visibility/named_list.h"

#include <strings.h>

CNamedObject* CNamedList::FindByName(const char* name) const {
    if (!name || !objects_) return nullptr;
    for (uint32_t i = 0; i < count_; ++i) {
        CNamedObject* object = objects_[i];
        if (object && object->name && strcasecmp(object->name, name) == 0) return object;
    }
    return nullptr;
}
