/*
 * Stores the one borrowed services pointer, null until installed, so users must test it.
 */
#include "game/audio/audio_manager_services.h"

namespace {

IAudioManagerServices* s_Services = nullptr;

}  // namespace

void SetAudioManagerServices(IAudioManagerServices* services) {
    s_Services = services;
}

IAudioManagerServices* AudioManagerServices() {
    return s_Services;
}
