// A debug drawing of the audio pipelines described as data: a named primitive of the debug-draw library
// and its typed argument slots, filled in order and handed to the primitive's handler, which is looked up
// by the name on first use and kept.
#pragma once

#include <cstdint>

#include "engine/audio/oxaudio.h"
#include "game/core/debug/debug_draw.h"

class CAudioDebugPrimitive {
  public:
    static constexpr int kMaxSlots = 8;

    // The primitive declares its slot count: writes past it are dropped.
    CAudioDebugPrimitive(const char* primitiveName, int slots);

    CAudioDebugPrimitive& Float(float value);
    CAudioDebugPrimitive& String(const char* value);
    CAudioDebugPrimitive& Vector(const oxAudioVector& value);
    CAudioDebugPrimitive& Bool(bool value);
    CAudioDebugPrimitive& Colour(uint8_t r, uint8_t g, uint8_t b, uint8_t a);
    // Hands the slots written to the handler and starts again at the first slot; false when the name has no
    // handler or it refused the arguments.
    bool Submit();

    const char* name;
    int slotCount;
    int written = 0;
    DebugPrimitiveArg args[kMaxSlots];
    DebugPrimitiveHandler handler = nullptr;
    bool lookedUp = false;

  private:
    DebugPrimitiveArg* Next();
};
