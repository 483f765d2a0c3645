#include "game/core/bank_host.h"

#include "game/core/engine.h"
#include "game/core/entity_bank_types.h"
#include "game/core/game_flow.h"
#include "game/core/object_bank_types.h"
#include "game/resources/banks/bank_services.h"

namespace {

class CGameBankServices final : public CBankServices {
  public:
    void OnBankLoaded(CResourceBank* bank) override { g_Engine.OnBankLoaded(bank); }
    void OnBankUnloading(CResourceBank* bank) override { g_Engine.OnBankUnloading(bank); }
    void OnBankUnloaded(CResourceBank* bank) override { g_Engine.OnBankUnloaded(bank); }
    bool IsQuitting() const override { return g_GameFlow.state == CGameFlow::kUnloading; }
    bool IsGameRunning() const override { return g_GameFlow.IsRunning(); }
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
