#include "game/core/bridges/world/banks_bridge.h"

#include "game/resources/banks/cluster_bank_manager.h"
#include "game/resources/banks/resource_bank.h"

uint64_t BankPathHash(const CResourceBank* bank) {
    return bank ? bank->HashPath() : 0;
}

bool IsBankManagerIdle() {
    return g_ClusterBankManager.IsIdle();
}
