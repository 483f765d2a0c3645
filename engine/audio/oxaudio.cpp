#include "engine/audio/oxaudio.h"

oxAudioPC g_oxAudio;

// No output is opened yet: the library starts silent.
uint32_t oxAudioPC::Init() {
    initialised = true;
    return 0;
}

void oxAudioPC::Term() {
    initialised = false;
}
