/*
 * Passes questions about banks and file reads on to their owners and keeps no state.
 */
#include "game/core/bridges/world/banks_bridge.h"

#include "engine/platform/file/devicemanager.h"
#include "engine/platform/file/filedevice.h"
#include "engine/platform/file/filelib.h"
#include "game/resources/banks/cluster_bank_manager.h"
#include "game/resources/banks/resource_bank.h"

// No bank gives hash 0.
uint64_t BankPathHash(const CResourceBank* bank) {
    return bank ? bank->HashPath() : 0;
}

bool IsBankManagerIdle() {
    return g_ClusterBankManager.IsIdle();
}

bool GameWaitsForRealTimeWork() {
    // Before the file library is up the device list is not walked, and the caller is not made to
    // wait.
    if (!g_oxFile.IsInitialised()) return false;
    for (oxFileDevice* device = oxFileDeviceManager::FirstDevice(); device; device = device->next)
        if (device->IsBusy()) return true;
    return false;
}
