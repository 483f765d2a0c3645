// The facial-animation kit's start-up: its allocations go to the engine's allocator (under the kit's own
// lock), then the facial library builds its name tables; shutdown in the other order.
#include <cstddef>

#include "compat/facekit/facekit.h"
#include "engine/platform/memory/memalloc.h"
#include "game/characters/actor/facial_fx.h"
#include "game/core/bridges/libraries/anim_bridge.h"

namespace {

void* FaceAllocate(size_t bytes, void*) {
    return MemAlloc(bytes);
}

void FaceRelease(void* memory, void*) {
    MemFree(memory);
}

}  // namespace

void StartFacialAnimation() {
    facekit::SetMemoryCallbacks({&FaceAllocate, &FaceRelease, nullptr});
    StartFacialLibrary();
}

void StopFacialAnimation() {
    StopFacialLibrary();
    facekit::SetMemoryCallbacks({});
}
