// The gameplay tips and the HUD helpers in the game: the "TipsStack" bank type, what the tips-stack manager
// and the helper manager ask of the hero, the progress, the input and the frame, the interface settings'
// Helper and Tips groups, the pause manager's step of their movies, and the hero's prompts, refused
// actions, used actions and hand events.
#pragma once

class CBankUiSettings;

void InstallTipsAndHelpers();
// The movies made from the settings' groups are destroyed.
void ReleaseTipsAndHelperMovies(const CBankUiSettings& settings);
