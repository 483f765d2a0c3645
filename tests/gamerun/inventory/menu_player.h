// The folder of a player who opens the menu inventory (not the debug one), has seen its tips and plays
// with the first control set, the menu's steps logged: the set-up the inventory menu's runs share.
#pragma once

#include "support/game_run.h"

inline void SetMenuPlayer(zorva::test::GameFolder& folder) {
    folder.SetIni("Inventory", "UseDebugInventory", "0");
    folder.SetIni("Inventory", "UseInventoryTips", "0");
    folder.SetIni("Inventory", "ConfigUsed", "1");
    folder.SetIni("Debug", "LogInventoryMenu", "1");
}
