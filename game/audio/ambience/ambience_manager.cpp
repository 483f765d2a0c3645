/*
 * Holds borrowed pointers to the registered ambiences and hands them one by one to the installed
 * audio manager services in UpdatePass3, or does nothing when none is installed. Register does not
 * look for duplicates, so an ambience entered twice is updated twice. Term drops the list without
 * touching the ambiences.
 */
#include "game/audio/ambience/ambience_manager.h"

#include <algorithm>

#include "engine/platform/contract.h"
#include "game/audio/audio_manager_services.h"

CAudioAmbienceManager g_AudioAmbienceManager;

CAudioAmbienceManager::CAudioAmbienceManager()
    : CManagerInterface(kManagerId, "g_AudioAmbienceManager", true) {}

void CAudioAmbienceManager::Init() {
    ZORVA_ASSERT_MAIN_THREAD();
    ambiences_.reserve(kReserved);
}

void CAudioAmbienceManager::Term() {
    ZORVA_ASSERT_MAIN_THREAD();
    // Swapping with an empty vector also gives back the storage, which clear() may keep.
    std::vector<CAudioAmbience*>().swap(ambiences_);
}

void CAudioAmbienceManager::UpdatePass3() {
    IAudioManagerServices* manager = AudioManagerServices();
    if (!manager) return;
    // An update may register or unregister ambiences: walk by index over what is there.
    for (size_t i = 0; i < ambiences_.size(); ++i)
        manager->UpdateAmbience(ambiences_[i]);
}

void CAudioAmbienceManager::Register(CAudioAmbience* ambience) {
    ambiences_.push_back(ambience);
}

void CAudioAmbienceManager::Unregister(CAudioAmbience* ambience) {
    auto it = std::find(ambiences_.begin(), ambiences_.end(), ambience);
    if (it == ambiences_.end()) return;
    *it = ambiences_.back();
    ambiences_.pop_back();
}
