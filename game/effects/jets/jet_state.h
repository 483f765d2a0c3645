// The state record of a particle jet of the world effects, and its reset. Only the reset values are
// settled here: two levels at 1.0, a run of three words at 0, 1, 0, and every counter, flag and pointer
// at 0; the jet code that reads and advances them gives them their meaning.
#pragma once

#include <cstdint>

struct CJetState {
    float levels[2] = {1.0f, 1.0f};
    uint32_t words[3] = {0u, 1u, 0u};
    uint32_t counters[2] = {};
    uint32_t flags = 0;
    void* pointers[2] = {};
};

// Puts the record back to the values above, whatever it held.
void ResetJetState(CJetState& record);
