// What the scenario's acting triggers ask of the game: audio presets through the banks, reverb units and
// the mix preset through the audio manager. Later owners (hero, video setups) extend the same class.
#pragma once

// Makes the game's actions the triggers' actions.
void InstallScenarioActions();
