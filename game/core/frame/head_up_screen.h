// The head-up screen: it makes the main bank's kind-1678 movie "DEMOHUD1" when the bank has loaded, plays
// it with the primary keys, shows it through the movie host and destroys it before the bank unloads. While
// the movie holds "/chrono", countdowns show through it. Its field "/:pause_key" names the pause key.
#pragma once

#include <cstdint>

class CFlashMovie;
class CResourceBank;

// Sets up the Flash manager's hooks (frame time, the game flow's end, the screens) and the command markup's
// source; g_FlashManager is the manager of slot 7. Called once by the game's start-up.
void InstallHeadUpScreen();

// The main bank's head-up movie: its data and size, or null when the bank has none.
const uint8_t* FindMainBankMovie(const CResourceBank* bank, uint32_t* size);
// The head-up movie while it exists.
CFlashMovie* HeadUpMovie();
