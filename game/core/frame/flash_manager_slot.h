// The Flash manager's place in the manager table (slot 7): until the manager with its screens is built,
// the manager there hands the main bank's movie to the movie host when the bank has loaded, and takes it
// back before the bank unloads. Made by InstallFlashManagerSlot at engine creation.
#pragma once

#include <cstdint>

class CManagerInterface;
class CResourceBank;

constexpr uint32_t kFlashManagerSlot = 7;

// Creates the slot's manager once; later calls find it made.
CManagerInterface* InstallFlashManagerSlot();

// The main bank's head-up movie: its data and size, or null when the bank has none.
const uint8_t* FindMainBankMovie(const CResourceBank* bank, uint32_t* size);
