/*
 * Builds debug-draw calls one argument at a time. The setters share the cursor that Next moves
 * through the slots and return the object, so a call reads as one chain ended by Submit.
 */
#include "game/audio/manager/audio_debug_primitive.h"

#include <algorithm>

// The clamp keeps Next inside the array: 12 slots become 8, and a negative count becomes 0.
CAudioDebugPrimitive::CAudioDebugPrimitive(const char* primitiveName, int slots)
    : name(primitiveName), slotCount(std::clamp(slots, 0, kMaxSlots)) {}

DebugPrimitiveArg* CAudioDebugPrimitive::Next() {
    return written < slotCount ? &args[written++] : nullptr;
}

CAudioDebugPrimitive& CAudioDebugPrimitive::Float(float value) {
    if (DebugPrimitiveArg* arg = Next()) {
        arg->type = kDebugArgFloat;
        arg->value.f = value;
    }
    return *this;
}

CAudioDebugPrimitive& CAudioDebugPrimitive::String(const char* value) {
    if (DebugPrimitiveArg* arg = Next()) {
        arg->type = kDebugArgString;
        // Just the pointer is stored, so the text must stay alive until Submit has run.
        arg->value.s = value;
    }
    return *this;
}

CAudioDebugPrimitive& CAudioDebugPrimitive::Vector(const oxAudioVector& value) {
    if (DebugPrimitiveArg* arg = Next()) {
        arg->type = kDebugArgVector;
        arg->value.v[0] = value.x;
        arg->value.v[1] = value.y;
        arg->value.v[2] = value.z;
        arg->value.v[3] = value.w;
    }
    return *this;
}

CAudioDebugPrimitive& CAudioDebugPrimitive::Bool(bool value) {
    if (DebugPrimitiveArg* arg = Next()) {
        arg->type = kDebugArgBool;
        arg->value.b = value ? 1 : 0;
    }
    return *this;
}

CAudioDebugPrimitive& CAudioDebugPrimitive::Colour(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    if (DebugPrimitiveArg* arg = Next()) {
        arg->type = kDebugArgColour;
        arg->value.colour[0] = r;
        arg->value.colour[1] = g;
        arg->value.colour[2] = b;
        arg->value.colour[3] = a;
    }
    return *this;
}

bool CAudioDebugPrimitive::Submit() {
    // The flag, not the pointer, records the lookup, so a name without a handler is searched for
    // once.
    if (!lookedUp) {
        handler = FindDebugPrimitiveHandler(name);
        lookedUp = true;
    }
    const int count = written;
    written = 0;
    return handler && handler(args, count);
}
