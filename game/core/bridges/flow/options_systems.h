// What applying the player's options drives in the running game: the systems whose owners are built get
// the options' values; the others are listed in the stand-in table until their owners land.
#pragma once

// Installs the game's options systems (before the options are first applied); Remove puts back the
// systems that do nothing.
void InstallOptionsSystems();
void RemoveOptionsSystems();
