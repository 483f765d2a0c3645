/*
 * Connects the audio record types and the game data's routings to the bank loader.
 * InstallAudioRecordBankTypes registers a table maker for each type name and a reader for the
 * routings; the loader later calls these back to build tables and to read, bind and release the
 * routing set. That set is one static object shared by the reader and AudioRoutings().
 * RemoveAudioRecordBankTypes takes the same registrations out again.
 */
#include "game/audio/audio_bank_types.h"

#include <memory>
#include <new>

#include "engine/audio/oxaudio.h"
#include "game/audio/fire/audio_fire.h"
#include "game/audio/manager/audio_manager.h"
#include "game/audio/mixing/audio_controller.h"
#include "game/audio/mixing/audio_mix_preset.h"
#include "game/audio/mixing/audio_reverb_preset.h"
#include "game/resources/banks/resource_bank.h"
#include "game/resources/banks/type_table.h"
#include "game/resources/global_game_data.h"

namespace {

int32_t TableCount(const CResourceBank* bank, const char* type) {
    return bank->Table(size_t(TypeTableIndex(type))).Count();
}

const char* Plural(int32_t n) {
    return n == 1 ? "" : "s";
}

// The controllers' table tells, once a bank with audio records activates, what the bank brought.
class CAudioControllerTable final : public CAudioResourceTable<CAudioController> {
  public:
    using CAudioResourceTable::CAudioResourceTable;
    // The base activation runs first, then the bank's tables are counted. The other three counts
    // are looked up by type name in the same bank.
    void Activate(CResourceBank* bank) override {
        CAudioResourceTable::Activate(bank);
        const int32_t controllers = Count();
        const int32_t mixes = TableCount(bank, "AudioMixPreset");
        const int32_t reverbs = TableCount(bank, "AudioReverbPreset");
        const int32_t fires = TableCount(bank, "AudioFirePreset");
        // A bank without audio records prints nothing.
        if (controllers + mixes + reverbs + fires == 0) return;
        g_oxAudio.Message(
            "Audio records of %s: %d controller%s, %d mix preset%s, %d reverb preset%s, %d fire "
            "preset%s\n",
            bank->GetCurrentFileName(), controllers, Plural(controllers), mixes, Plural(mixes), reverbs,
            Plural(reverbs), fires, Plural(fires));
    }
};

CAudioRoutingSet s_Routings;

// The game data's routings follow its steps.
class CRoutingsReader final : public IGameDataAudioRoutings {
  public:
    void Read(CResourceBank* owner, const oxXMBNode& gameData) override {
        // Releasing first makes a repeated read replace the earlier routings instead of adding to
        // them.
        s_Routings.Release();
        s_Routings.Read(owner, gameData);
    }
    // Bound with the game data: the routing for the output's channel count is chosen.
    void Init(CResourceBank* owner) override {
        // The set is resolved before the audio manager selects from it.
        s_Routings.Resolve(owner);
        g_AudioManager.SelectRoutingSet(s_Routings);
    }
    void Deinit() override { s_Routings.Unresolve(); }
    void Release() override { s_Routings.Release(); }
};

CRoutingsReader s_RoutingsReader;

// Each instantiation is a plain function, so its address can be registered as the maker for one
// table type.
template <class Table>
std::unique_ptr<CResourceTypeTable> Make(const char* name) {
    return std::make_unique<Table>(name);
}

}  // namespace

CAudioRoutingSet& AudioRoutings() {
    return s_Routings;
}

void InstallAudioRecordBankTypes() {
    // The reader is registered by address, which stays valid because it is a static object.
    SetGameDataAudioRoutings(&s_RoutingsReader);
    RegisterTypeTableMaker("AudioController", Make<CAudioControllerTable>);
    RegisterTypeTableMaker("AudioMixPreset", Make<CAudioResourceTable<CAudioMixPreset>>);
    RegisterTypeTableMaker("AudioReverbPreset", Make<CAudioResourceTable<CAudioReverbPreset>>);
    RegisterTypeTableMaker("AudioFirePreset", Make<CAudioResourceTable<CAudioFirePreset>>);
}

void RemoveAudioRecordBankTypes() {
    SetGameDataAudioRoutings(nullptr);
    // These names must match the installed ones; a type missing here would keep its maker.
    for (const char* type : {"AudioController", "AudioMixPreset", "AudioReverbPreset", "AudioFirePreset"})
        RegisterTypeTableMaker(type, nullptr);
}
