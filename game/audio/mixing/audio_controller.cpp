#include "game/audio/mixing/audio_controller.h"

#include <cmath>
#include <new>

#include "engine/audio/oxaudio.h"
#include "game/audio/audio_manager_services.h"
#include "game/resources/banks/resource_bank.h"
#include "game/resources/banks/type_table.h"

namespace {

constexpr const char* kGroupNames[kAudioGroupCount] = {
    "MASTER",    "MUSIC",       "AMBIANCE",     "AMBIANCE_SFX",  "VOICE",           "SFX",
    "SFX_VOICE", "SFX_PHYSIC",  "SFX_SCENARIC", "SFX_CINEMATIC", "SFX_MONSTER",     "SFX_FISSURE",
    "SFX_FIRE",  "SFX_VEHICLE", "SFX_VOSKAR",   "SFX_INVENTORY", "SFX_LIFE_SYSTEM", "SFX_FRONT_END"};

// A parent chain longer than this has looped back on itself.
constexpr int kChainLimit = 64;

template <class T>
class CAudioResourceTable : public CResourceTypeTable {
  public:
    using CResourceTypeTable::CResourceTypeTable;
    CResource* Create(CResourceBank* bank, const oxXMBNode&, int32_t) override {
        void* memory = ArenaAllocAligned(bank, sizeof(T), alignof(T));
        return memory ? new (memory) T : nullptr;
    }
    // The arena keeps the memory: only the destructor runs.
    void DestroyObject(CResource* object) override {
        if (object) object->~CResource();
    }
};

int32_t TableCount(const CResourceBank* bank, const char* type) {
    return bank->Table(size_t(TypeTableIndex(type))).Count();
}

// The controllers' table tells, once a bank with audio records activates, what the bank brought.
class CAudioControllerTable final : public CAudioResourceTable<CAudioController> {
  public:
    using CAudioResourceTable::CAudioResourceTable;
    void Activate(CResourceBank* bank) override {
        CAudioResourceTable::Activate(bank);
        const int32_t controllers = Count();
        const int32_t mixes = TableCount(bank, "AudioMixPreset");
        const int32_t reverbs = TableCount(bank, "AudioReverbPreset");
        const int32_t fires = TableCount(bank, "AudioFirePreset");
        if (controllers + mixes + reverbs + fires == 0) return;
        g_oxAudio.Message(
            "Audio records of %s: %d controller%s, %d mix preset%s, %d reverb preset%s, %d fire "
            "preset%s\n",
            bank->GetCurrentFileName(), controllers, controllers == 1 ? "" : "s", mixes,
            mixes == 1 ? "" : "s", reverbs, reverbs == 1 ? "" : "s", fires, fires == 1 ? "" : "s");
    }
};

std::unique_ptr<CResourceTypeTable> MakeControllerTable(const char* name) {
    return std::make_unique<CAudioControllerTable>(name);
}

}  // namespace

const char* AudioGroupName(int32_t group) {
    return group >= 0 && group < kAudioGroupCount ? kGroupNames[group] : "UNDEFINED";
}

void CAudioController::Activate() {
    ResetProperties();
    if (IAudioManagerServices* manager = AudioManagerServices()) manager->RegisterController(this);
}

void CAudioController::Deactivate() {
    if (IAudioManagerServices* manager = AudioManagerServices()) manager->UnregisterController(this);
}

void CAudioController::ComputeGainAndPitch(float& gain, float& pitch) const {
    const CAudioController* seen[kChainLimit];
    int links = 0;
    for (const CAudioController* c = this; c && links < kChainLimit; c = c->ParentController()) {
        for (int i = 0; i < links; ++i)
            if (seen[i] == c) return;
        seen[links++] = c;
        if (c->mute)
            gain = 0.0f;
        else
            gain *= std::pow(10.0f, 0.05f * c->volume.value) * c->faderGain * c->gainFactorB * c->gainFactorC;
        pitch *= c->pitchFactorA * c->motionPitchFactor;
    }
}

void InstallAudioRecordBankTypes() {
    RegisterTypeTableMaker("AudioController", MakeControllerTable);
}

void RemoveAudioRecordBankTypes() {
    RegisterTypeTableMaker("AudioController", nullptr);
}
