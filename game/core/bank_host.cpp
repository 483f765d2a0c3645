#include "game/core/bank_host.h"

#include "game/core/engine.h"
#include "game/core/entity_bank_types.h"
#include "game/core/game_flow.h"
#include "game/core/object_bank_types.h"
#include "game/core/progress/chunk_stream.h"
#include "game/core/progress/options.h"
#include "game/core/progress/progress_state.h"
#include "game/resources/banks/bank_services.h"
#include "game/resources/banks/resource_bank.h"

namespace {

class CGameBankServices final : public CBankServices {
  public:
    void OnBankLoaded(CResourceBank* bank) override { g_Engine.OnBankLoaded(bank); }
    void OnBankUnloading(CResourceBank* bank) override { g_Engine.OnBankUnloading(bank); }
    void OnBankUnloaded(CResourceBank* bank) override { g_Engine.OnBankUnloaded(bank); }
    bool IsQuitting() const override { return g_GameFlow.state == CGameFlow::kUnloading; }
    bool IsGameRunning() const override { return g_GameFlow.IsRunning(); }
    // A bank's state lives in the working save stream between an unload and the next load of the bank.
    void SaveBankState(CResourceBank* bank) override {
        Progress::SaveBankState(g_SaveStream, bank, bank->id);
        g_oxBank.Message("Bank %s: state saved\n", bank->path);
    }
    void RestoreBankState(CResourceBank* bank) override {
        if (Progress::RestoreBankState(g_SaveStream, bank, bank->id))
            g_oxBank.Message("Bank %s: saved state restored\n", bank->path);
    }
    int32_t SpokenLanguageIndex() const override { return CurrentSpokenLanguage(); }
};

CGameBankServices g_GameBankServices;

}  // namespace

void InstallBankServices() {
    SetBankServices(&g_GameBankServices);
    InstallEntityBankTypes();
    InstallObjectBankTypes();
}

void RemoveBankServices() {
    RemoveObjectBankTypes();
    RemoveEntityBankTypes();
    SetBankServices(nullptr);
}
