// The engine's side of the resource banks: the bank hooks go to the engine, the banks learn from the
// game flow whether a world runs and whether the game is quitting, keep their saved states in the working
// save stream across an unload, and read the language files of the player's spoken language. Installed by the
// engine's creation and removed by its destruction, together with the game's "Entity" and "behavior" bank
// types and the object model's "Curve" and "AnimGraph" types and bank service.
#pragma once

void InstallBankServices();
void RemoveBankServices();
