// The subtitle the interface shows: what an animation track's subtitle key last asked for. The display
// reads the record each frame and sets the shown flag once it has put the text up.
#pragma once

#include <cstdint>

struct CSubtitleRecord {
    float remaining = 0.0f;  // seconds the text stays up
    uint64_t textId = 0;
    const void* text = nullptr;  // the display's record of the text, once it has looked the id up
    bool shown = false;
};

extern CSubtitleRecord g_Subtitle;
